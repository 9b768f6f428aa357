/*
 * Stacks named rows in one control window, a header on top of each row and a meter beside its
 * graph below. The control owns an array of item pointers and keeps no settings of its own: a put
 * becomes a window message to the meters or graphs, a get asks the first item, and the per-item
 * calls check the index first. Items outlive their windows: the handles are cleared when the
 * control's window goes and made anew at the next activation. Dispatch calls reach the same
 * methods through one static table.
 */
#include "controls/gaugeview/metergraphcombo.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr UINT kMove = SWP_NOZORDER | SWP_NOACTIVATE;

// The names are kept in the layer's 8-bit code page.
CString Narrow(BSTR name) {
  // A null BSTR is a valid empty string, so it becomes empty text rather than a null read.
  if (name == nullptr) return CString();
  // The length comes from the BSTR's own prefix, not from a search for the terminator.
  std::u16string wide(name, SysStringLen(name));
  return CString(AfxUtf8FromUtf16(wide).c_str());
}

// Rewrites the text and width of column 0, which must already have been inserted; it adds no
// column.
void SetHeaderColumn(HWND header, BSTR name, int width) {
  CString text = Narrow(name);
  HDITEM item{};
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  item.cxy = width;
  item.fmt = HDF_STRING;
  // HDITEM also serves to read text back, hence the non-const pointer; here it is input.
  // SendMessage returns after the header has handled the item, so the local text lives long
  // enough.
  item.pszText = const_cast<char*>(text.GetString());
  SendMessageA(header, HDM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

// ---------------------------------------------------------------- an item

MeterGraphItem::~MeterGraphItem() { SysFreeString(name); }

void MeterGraphItem::SetFocus() {
  // The global qualifier is needed: inside the class, the plain name finds this method instead of
  // the Windows call.
  if (meter != nullptr) ::SetFocus(meter);
}

// An item whose meter is null gets the reply 0 as well, so the send reports S_OK although nothing
// received the value.
HRESULT MeterGraphItem::SendToMeter(UINT message, LPARAM value) {
  return SendMessageA(meter, message, 0, value) == 0 ? S_OK : E_UNEXPECTED;
}

// The pointer is checked before the message goes out; a null one costs no round trip to the
// window.
HRESULT MeterGraphItem::GetFromMeter(UINT message, LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = static_cast<LONG>(SendMessageA(meter, message, 0, 0));
  return S_OK;
}

HRESULT MeterGraphItem::SendToGraph(UINT message, LPARAM value) {
  return SendMessageA(graph, message, 0, value) == 0 ? S_OK : E_UNEXPECTED;
}

HRESULT MeterGraphItem::GetFromGraph(UINT message, LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = static_cast<LONG>(SendMessageA(graph, message, 0, 0));
  return S_OK;
}

// Makes the three windows hidden, links meter and graph, then shows them. The header is optional,
// the two gauges are not. After an early return the handles made so far stay in the fields, which
// is why users of the fields test each one for null.
HRESULT MeterGraphItem::Create(HWND parent, int left, int top, int right, int bottom) {
  CString text = Narrow(name);
  if (!IsWindow(parent)) return E_FAIL;
  LOGFONT lf{};
  CDC screen;
  lf.lfHeight = -MulDiv(8, screen.GetDeviceCaps(LOGPIXELSY), 72);
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Tahoma");
  font.CreateFontIndirect(&lf);
  // The header gets no real place here; Layout gives it one.
  header = CreateWindowExA(0, "SysHeader32", text, WS_CHILD | HDS_BUTTONS, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
  if (header != nullptr) {
    HDITEM column{};
    column.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    column.cxy = static_cast<int>(0.8 * (right - left));
    column.fmt = HDF_STRING;
    column.pszText = const_cast<char*>(text.GetString());
    SendMessageA(header, HDM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageA(header, WM_SETFONT, reinterpret_cast<WPARAM>(&font), FALSE);
  }
  // Meter and graph both start on the full rectangle, one over the other, until Layout puts them
  // side by side.
  meter = CreateWindowExA(0, kMeterXClassName, text, WS_CHILD, left, top, right - left, bottom - top, parent,
                          nullptr, nullptr, nullptr);
  if (meter == nullptr) return E_FAIL;
  graph = CreateWindowExA(0, kGraphXClassName, text, WS_CHILD, left, top, right - left, bottom - top, parent,
                          nullptr, nullptr, nullptr);
  if (graph == nullptr) return E_FAIL;
  // This link lets a setting sent to the meter reach the graph too: the tests set line colour and
  // warning through the meter and read them from the graph. It must come after both windows exist.
  if (FAILED(SendToMeter(MTRM_SETGRAPH, reinterpret_cast<LPARAM>(graph)))) return E_FAIL;
  if (header != nullptr) ShowWindow(header, SW_SHOW);
  ShowWindow(meter, SW_SHOW);
  ShowWindow(graph, SW_SHOW);
  return S_OK;
}

// Splits the item's rectangle: 16 pixels of header across the top, then 72 of meter at the left
// and the rest for the graph. At width 300 and height 150 the meter is 72 by 134 and the graph 228
// by 134.
void MeterGraphItem::Layout(int x, int y, int width, int height) {
  if (header != nullptr) {
    SetWindowPos(header, nullptr, x, y, width, kItemHeaderHeight, kMove);
    // Moving the header does not resize its column, so the width is worked out again: 300 gives
    // 240.
    SetHeaderColumn(header, name, static_cast<int>(0.8 * width));
  }
  if (meter != nullptr)
    SetWindowPos(meter, nullptr, x, y + kItemHeaderHeight, kItemMeterWidth, height - kItemHeaderHeight, kMove);
  if (graph != nullptr)
    SetWindowPos(graph, nullptr, x + kItemMeterWidth, y + kItemHeaderHeight, width - kItemMeterWidth,
                 height - kItemHeaderHeight, kMove);
}

// ---------------------------------------------------------------- the control

CMeterGraphCombo::CMeterGraphCombo() {
  // The trailing parentheses set all five slots to null.
  m_items = new MeterGraphItem*[5]();
  m_capacity = 5;
}

CMeterGraphCombo::~CMeterGraphCombo() {
  // The windows go with the control's window (the base ends it).
  for (int i = 0; i < m_count; ++i) delete m_items[i];
  // Frees the pointer array itself; the items had to be deleted first, while it could still be
  // read.
  delete[] m_items;
}

// Its own interface, then the base's rows to their null row. Owned by a
// static that ends with the module: an unloaded module leaves nothing behind.
const ComInterfaceEntry* CMeterGraphCombo::Interfaces() {
  // Built at the first call and not changed afterwards, so the pointer returned from it stays
  // valid for later callers.
  static const std::vector<ComInterfaceEntry> rows = [] {
    std::vector<ComInterfaceEntry> all{ComEntry<CMeterGraphCombo, IMeterGraphCombo>(IID_IMeterGraphCombo)};
    for (const ComInterfaceEntry* b = CAxControl::Interfaces();; ++b) {
      all.push_back(*b);
      // The test follows the push, so the null row is copied too and ends the joined table for
      // whoever walks it.
      if (b->iid == nullptr) break;
    }
    return all;
  }();
  return rows.data();
}

const AxPersistEntry* CMeterGraphCombo::PersistList(size_t* count) {
  // The extent alone: the stock Window handle means nothing in a later process.
  static const AxPersistEntry list[] = {{AX_EXTENT, nullptr, VT_EMPTY}};
  *count = 1;
  return list;
}

// Every activation makes the items' windows again (the last ones ended with
// the control's window), with the gauges' defaults.
void CMeterGraphCombo::OnCreateControl() {
  // Runs at every activation, so an edge switched off during an earlier one comes back.
  put_ClientEdge(VARIANT_TRUE);
  CRect client;
  m_window->GetClientRect(&client);
  // The result is not looked at: an item that fails keeps its index, and the numbers the host uses
  // stay the same.
  for (int i = 0; i < m_count; ++i) m_items[i]->Create(m_window->GetSafeHwnd(), 0, 0, client.Width(), client.Height());
}

void CMeterGraphCombo::OnDestroyControl() {
  // The items and their names stay; without this the fields would hold handles of destroyed
  // windows, and the null tests in Layout and SetFocus would let them through.
  for (int i = 0; i < m_count; ++i) m_items[i]->header = m_items[i]->meter = m_items[i]->graph = nullptr;
}

void CMeterGraphCombo::OnResize(int width, int height) { LayoutItems(width, height); }

void CMeterGraphCombo::FocusChild() {
  if (m_count > 0) m_items[0]->SetFocus();
}

void CMeterGraphCombo::LayoutItems(int width, int height) {
  // Also guards the division below against zero.
  if (m_count == 0) return;
  // A height of 300 gives two items 150 each; four would get 75 and are raised to 100, so the last
  // one lies below the bottom edge.
  int h = std::max(height / m_count, kItemMinHeight);
  for (int i = 0; i < m_count; ++i) m_items[i]->Layout(0, i * h, width, h);
}

HRESULT CMeterGraphCombo::SetAllMeters(UINT message, LPARAM value) {
  for (int i = 0; i < m_count; ++i) m_items[i]->SendToMeter(message, value);
  return S_OK;
}

// The first meter speaks for all, since a put sends the same value to each. An item added after a
// put starts with its window's defaults and may differ from it.
HRESULT CMeterGraphCombo::GetFirstMeter(UINT message, LONG* value) {
  if (m_count == 0) return E_PENDING;
  return m_items[0]->GetFromMeter(message, value);
}

HRESULT CMeterGraphCombo::get_ClientEdge(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_window && (m_window->GetExStyle() & WS_EX_CLIENTEDGE) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CMeterGraphCombo::put_ClientEdge(VARIANT_BOOL value) {
  // Without a window there is nowhere to keep the value: the call succeeds and the value is
  // dropped.
  if (!m_window) return S_OK;
  // The frame is recomputed at the next frame change, not here.
  if (value == VARIANT_TRUE) m_window->ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  else if ((m_window->GetExStyle() & WS_EX_CLIENTEDGE) != 0) m_window->ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  return S_OK;
}

// Passes a null pointer on as null, so the result is E_PENDING without items and E_POINTER with
// them; S_OK therefore means that value can be written.
HRESULT CMeterGraphCombo::GetColour(UINT message, OLE_COLOR* value) {
  LONG v = 0;
  HRESULT hr = GetFirstMeter(message, value != nullptr ? &v : nullptr);
  if (hr == S_OK) *value = static_cast<OLE_COLOR>(v);
  return hr;
}

// The meters receive a plain RGB value, so a system colour such as 0x80000005 reads back as the
// RGB it stood for at the time of the put.
HRESULT CMeterGraphCombo::SetColour(UINT message, OLE_COLOR value) {
  COLORREF rgb = 0;
  // A colour that cannot be translated turns black instead of failing the put.
  if (FAILED(OleTranslateColor(value, nullptr, &rgb))) rgb = 0;
  return SetAllMeters(message, static_cast<LPARAM>(rgb));
}

HRESULT CMeterGraphCombo::get_BgColor(OLE_COLOR* v) { return GetColour(MTRM_GETBKCOLOR, v); }
HRESULT CMeterGraphCombo::put_BgColor(OLE_COLOR v) { return SetColour(MTRM_SETBKCOLOR, v); }
HRESULT CMeterGraphCombo::get_FgColor(OLE_COLOR* v) { return GetColour(MTRM_GETFGCOLOR, v); }
HRESULT CMeterGraphCombo::put_FgColor(OLE_COLOR v) { return SetColour(MTRM_SETFGCOLOR, v); }
HRESULT CMeterGraphCombo::get_WarningColor(OLE_COLOR* v) { return GetColour(MTRM_GETWARNINGCOLOR, v); }
HRESULT CMeterGraphCombo::put_WarningColor(OLE_COLOR v) { return SetColour(MTRM_SETWARNINGCOLOR, v); }
HRESULT CMeterGraphCombo::get_CriticalColor(OLE_COLOR* v) { return GetColour(MTRM_GETCRITICALCOLOR, v); }
HRESULT CMeterGraphCombo::put_CriticalColor(OLE_COLOR v) { return SetColour(MTRM_SETCRITICALCOLOR, v); }

HRESULT CMeterGraphCombo::get_DisplayFormat(MeterDisplayFormat* value) {
  LONG v = 0;
  // Null is handled as in GetColour; the local LONG keeps the meter's reply apart from the
  // caller's enum.
  HRESULT hr = GetFirstMeter(MTRM_GETFORMAT, value != nullptr ? &v : nullptr);
  if (hr == S_OK) *value = static_cast<MeterDisplayFormat>(v);
  return hr;
}

HRESULT CMeterGraphCombo::put_DisplayFormat(MeterDisplayFormat value) { return SetAllMeters(MTRM_SETFORMAT, value); }

// Goes straight to the graphs, unlike the other settings, which go to the meters.
HRESULT CMeterGraphCombo::put_Interval(LONG milliseconds) {
  for (int i = 0; i < m_count; ++i) m_items[i]->SendToGraph(GRPM_SETINTERVAL, milliseconds);
  return S_OK;
}

HRESULT CMeterGraphCombo::get_Interval(LONG* milliseconds) {
  if (m_count == 0) return E_PENDING;
  return m_items[0]->GetFromGraph(GRPM_GETINTERVAL, milliseconds);
}

// Adds an item at the next index. It is counted even when its windows cannot be made, for example
// before activation; OnCreateControl makes them later.
HRESULT CMeterGraphCombo::AddCombo(BSTR name) {
  if (m_count == m_capacity) {
    auto* grown = new (std::nothrow) MeterGraphItem*[static_cast<size_t>(m_capacity) + 5]();
    // The old array is still in place here, so running out of memory leaves the control as it was.
    if (grown == nullptr) return E_OUTOFMEMORY;
    // The slots are plain pointers and the items themselves do not move, so an item pointer handed
    // out earlier survives the growth from 5 to 10.
    std::memcpy(grown, m_items, sizeof(MeterGraphItem*) * static_cast<size_t>(m_count));
    delete[] m_items;
    m_items = grown;
    m_capacity += 5;
  }
  CRect client;
  if (m_window) m_window->GetClientRect(&client);
  auto* item = new (std::nothrow) MeterGraphItem(name);
  if (item == nullptr) return E_OUTOFMEMORY;
  m_items[m_count] = item;
  item->Create(m_window ? m_window->GetSafeHwnd() : nullptr, 0, 0, client.Width(), client.Height());
  // Counted after Create, so until then loops over the items do not see the new one.
  ++m_count;
  // The rectangles again at the control's place in its container, which lays the items out.
  if (m_window) {
    CRect place;
    m_window->GetWindowRect(&place);
    // GetWindowRect answers in screen coordinates, while a child's place is given in its parent's
    // client coordinates.
    if (CWnd* parent = m_window->GetParent()) parent->ScreenToClient(&place);
    SetRects(&place);
  }
  return S_OK;
}

HRESULT CMeterGraphCombo::SendToItem(LONG item, UINT message, LONG value) {
  // With two items, 0 and 1 pass; LONG is signed, so negative numbers need their own test.
  if (item < 0 || item >= m_count) return E_INVALIDARG;
  return m_items[item]->SendToMeter(message, value);
}

HRESULT CMeterGraphCombo::SetComboValue(LONG item, LONG value) { return SendToItem(item, MTRM_SETVALUE, value); }
HRESULT CMeterGraphCombo::SetComboMax(LONG item, LONG value) { return SendToItem(item, MTRM_SETMAX, value); }
HRESULT CMeterGraphCombo::SetComboMin(LONG item, LONG value) { return SendToItem(item, MTRM_SETMIN, value); }

// ---------------------------------------------------------------- dispatch

namespace {

using C = CMeterGraphCombo;
// A cast from void neither checks nor adjusts the address, so the caller must pass a pointer that
// was made from exactly this class.
C* Of(void* o) { return static_cast<C*>(o); }

// Taking the method as a template argument gives each one a plain function of the signature the
// table needs.
template <HRESULT (C::*Call)(LONG, LONG)>
HRESULT CallTwo(void* o, VARIANT* a, VARIANT*) {
  // The arguments arrive in declared order, item first, although a caller of Invoke passes the
  // last one first.
  return (Of(o)->*Call)(a[0].lVal, a[1].lVal);
}

}  // namespace

// A property has one row for get and one for put, with the same id and name and a different flag.
// The types in a row and the VARIANT field its handler reads must agree, so change them together.
std::pair<const DispMember*, size_t> CMeterGraphCombo::DispatchMembers() {
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  static const DispMember members[] = {
      {DISPID_MGC_WARNING, "Warning", G, VT_I4, 0, {}, DispGet<&C::get_Warning>},
      {DISPID_MGC_WARNING, "Warning", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_Warning>},
      {DISPID_MGC_CRITICAL, "Critical", G, VT_I4, 0, {}, DispGet<&C::get_Critical>},
      {DISPID_MGC_CRITICAL, "Critical", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_Critical>},
      {DISPID_MGC_CLIENTEDGE, "ClientEdge", G, VT_BOOL, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return Of(o)->get_ClientEdge(&r->boolVal); }},
      {DISPID_MGC_CLIENTEDGE, "ClientEdge", P, VT_EMPTY, 1, {VT_BOOL},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_ClientEdge(a[0].boolVal); }},
      {DISPID_MGC_BGCOLOR, "BgColor", G, VT_I4, 0, {}, DispGet<&C::get_BgColor>},
      {DISPID_MGC_BGCOLOR, "BgColor", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_BgColor>},
      {DISPID_MGC_FGCOLOR, "FgColor", G, VT_I4, 0, {}, DispGet<&C::get_FgColor>},
      {DISPID_MGC_FGCOLOR, "FgColor", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_FgColor>},
      {DISPID_MGC_WARNINGCOLOR, "WarningColor", G, VT_I4, 0, {}, DispGet<&C::get_WarningColor>},
      {DISPID_MGC_WARNINGCOLOR, "WarningColor", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_WarningColor>},
      {DISPID_MGC_CRITICALCOLOR, "CriticalColor", G, VT_I4, 0, {}, DispGet<&C::get_CriticalColor>},
      {DISPID_MGC_CRITICALCOLOR, "CriticalColor", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_CriticalColor>},
      {DISPID_MGC_DISPLAYFORMAT, "DisplayFormat", G, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         // The getter writes through a pointer to the enum type, so it needs a local of that type
         // before the value goes into lVal. If it fails, MdfSimple is left there and the error is
         // returned.
         MeterDisplayFormat f = MdfSimple;
         HRESULT hr = Of(o)->get_DisplayFormat(&f);
         r->lVal = f;
         return hr;
       }},
      {DISPID_MGC_DISPLAYFORMAT, "DisplayFormat", P, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_DisplayFormat(static_cast<MeterDisplayFormat>(a[0].lVal)); }},
      {DISPID_MGC_INTERVAL, "Interval", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_Interval>},
      {DISPID_MGC_INTERVAL, "Interval", G, VT_I4, 0, {}, DispGet<&C::get_Interval>},
      {DISPID_MGC_ADDCOMBO, "AddCombo", M, VT_EMPTY, 1, {VT_BSTR},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->AddCombo(a[0].bstrVal); }},
      {DISPID_MGC_SETCOMBOVALUE, "SetComboValue", M, VT_EMPTY, 2, {VT_I4, VT_I4}, CallTwo<&C::SetComboValue>},
      {DISPID_MGC_SETCOMBOMAX, "SetComboMax", M, VT_EMPTY, 2, {VT_I4, VT_I4}, CallTwo<&C::SetComboMax>},
      {DISPID_MGC_SETCOMBOMIN, "SetComboMin", M, VT_EMPTY, 2, {VT_I4, VT_I4}, CallTwo<&C::SetComboMin>},
  };
  return {members, sizeof members / sizeof members[0]};
}
