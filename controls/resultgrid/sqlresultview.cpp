/*
 * Turns each property and method of the control into messages to one child window, the result
 * view, whose handle is the state these methods share. Simple values travel in the message itself,
 * options in a settings record whose mask names one field, and text as 8-bit strings converted at
 * this border. Creating the control makes the view first and then sends it the defaults. Script
 * callers reach the same methods through the dispatch table at the end.
 */
#include "controls/resultgrid/sqlresultview.h"

#include <cstring>
#include <memory>
#include <vector>

#include "explorer/kernel/xstring/xstring.h"

namespace {

using C = CSqlResultView;
// A cast from void* adjusts nothing, so `o` has to be the CSqlResultView pointer itself, not one
// of its interface pointers.
C* Of(void* o) { return static_cast<C*>(o); }

// The 8-bit text as a new BSTR through a string object.
HRESULT BstrFromAnsi(const char* text, BSTR* out) {
  IXString* s = NewXStringA(text);
  if (s == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = s->GetBStringDup(out);
  s->Release();
  return hr;
}

// The wide text in the thread's ANSI code page through a string object.
HRESULT AnsiFromBstr(BSTR text, std::string* out) {
  // The length is taken from the BSTR, but only a pointer goes on to the string object, so text is
  // handed over as null-terminated. Callers turn away a null BSTR before they get here.
  std::u16string wide(text, SysStringLen(text));
  IXString* s = NewXString(wide.c_str());
  if (s == nullptr) return E_OUTOFMEMORY;
  char* ansi = nullptr;
  HRESULT hr = s->GetAsciiString(&ansi);
  // The bytes are copied out before the string object is released. E_FAIL counts as empty text, so
  // putting an empty string succeeds and sends "".
  if (SUCCEEDED(hr)) *out = ansi != nullptr ? ansi : "";
  else if (hr == E_FAIL) {
    out->clear();  // an empty text
    hr = S_OK;
  }
  s->Release();
  return hr;
}

// Keeps the low 16 bits with their sign: 0xFFFFFFFF becomes -1 (VARIANT_TRUE), while a reply of 1
// stays 1, so callers should test for nonzero rather than compare with VARIANT_TRUE.
VARIANT_BOOL Low16(LRESULT r) { return static_cast<VARIANT_BOOL>(static_cast<int16_t>(r & 0xFFFF)); }
// Widens through signed types, so VARIANT_TRUE (-1) arrives with all bits set and not as 0xFFFF.
WPARAM SignExtended(VARIANT_BOOL v) { return static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int32_t>(v))); }

}  // namespace

// Its own interface, then the base's rows to their null row.
const ComInterfaceEntry* CSqlResultView::Interfaces() {
  // Built once, on the first call, and never changed afterwards, so the pointer returned below
  // stays valid.
  static const std::vector<ComInterfaceEntry> rows = [] {
    std::vector<ComInterfaceEntry> all{ComEntry<CSqlResultView, ISqlResultView>(IID_ISqlResultView)};
    for (const ComInterfaceEntry* b = CAxControl::Interfaces();; ++b) {
      // The row is copied before the test, so the base's null row is copied too and ends the
      // joined table.
      all.push_back(*b);
      if (b->iid == nullptr) break;
    }
    return all;
  }();
  return rows.data();
}

const AxPersistEntry* CSqlResultView::PersistList(size_t* count) {
  // The extent is the sole entry: the SQL, the connection and the view's options are not in this
  // list.
  static const AxPersistEntry list[] = {{AX_EXTENT, nullptr, VT_EMPTY}};
  *count = 1;
  return list;
}

void CSqlResultView::OnCreateControl() {
  CRect r;
  m_window->GetWindowRect(&r);
  // The rectangle is in screen coordinates, so just its size is used: (100,50)-(500,350) gives a
  // 400 by 300 child at 0,0.
  m_view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           r.Width(), r.Height(), m_window->GetSafeHwnd(), nullptr, nullptr, nullptr);
  // The defaults need the window made above, since a put without a view does nothing. They are
  // sent at each creation, so a host has to set its own values after activation.
  put_ViewType(SRVX_VIEW_GRID);
  put_History(VARIANT_FALSE);
  put_Connection(0);
  put_ContinueError(VARIANT_TRUE);
  put_BufferSize(1000);
  put_TruncateCol(0);
  put_MaxRows(0);
}

void CSqlResultView::OnResize(int width, int height) {
  // The position is relative to the control's window, hence 0,0. The flags keep a resize from
  // changing the stacking order or activating the view.
  if (m_view != nullptr) SetWindowPos(m_view, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSqlResultView::FocusChild() {
  if (m_view != nullptr) ::SetFocus(m_view);
}

HRESULT CSqlResultView::get_Window(intptr_t* window) {
  if (window == nullptr) return E_POINTER;
  *window = reinterpret_cast<intptr_t>(m_view);
  return S_OK;
}

HRESULT CSqlResultView::get_Connection(intptr_t* connection) {
  if (connection == nullptr) return E_POINTER;
  *connection = static_cast<intptr_t>(Send(SRVM_GETCONNECTION));
  return S_OK;
}

HRESULT CSqlResultView::put_Connection(intptr_t connection) {
  Send(SRVM_SETCONNECTION, 0, static_cast<LPARAM>(connection));
  return S_OK;
}

HRESULT CSqlResultView::get_Sql(BSTR* sql) {
  if (sql == nullptr) return E_POINTER;
  *sql = nullptr;
  // Asked without a buffer, the view answers with the text's size; the second call fills the
  // buffer and has to answer 0. A size of 8 gives a 9-byte buffer, whose last byte is forced to
  // zero before the conversion.
  LRESULT size = Send(SRVM_GETSQL);
  if (size <= 0) return S_FALSE;
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  if (Send(SRVM_GETSQL, buffer.size(), reinterpret_cast<LPARAM>(buffer.data())) != 0) return S_FALSE;
  buffer.back() = '\0';
  HRESULT hr = BstrFromAnsi(buffer.data(), sql);
  // Other success codes become S_OK, which leaves S_FALSE to mean that there is no text.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CSqlResultView::put_Sql(BSTR sql) {
  if (sql == nullptr) return E_POINTER;
  std::string text;
  HRESULT hr = AnsiFromBstr(sql, &text);
  if (FAILED(hr)) return hr;
  // The pointer leads into a local string, valid only until this synchronous send returns; a
  // posted message would outlive it.
  Send(SRVM_SETSQL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  return S_OK;
}

HRESULT CSqlResultView::get_ViewType(SRVX_VIEWTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = static_cast<SRVX_VIEWTYPE>(Send(SRVM_GETVIEWTYPE));
  return S_OK;
}

HRESULT CSqlResultView::put_ViewType(SRVX_VIEWTYPE type) {
  Send(SRVM_SETVIEWTYPE, static_cast<WPARAM>(type));
  return S_OK;
}

HRESULT CSqlResultView::get_History(VARIANT_BOOL* history) {
  if (history == nullptr) return E_POINTER;
  *history = Low16(Send(SRVM_GETHISTORY));
  return S_OK;
}

HRESULT CSqlResultView::put_History(VARIANT_BOOL history) {
  Send(SRVM_SETHISTORY, SignExtended(history));
  return S_OK;
}

HRESULT CSqlResultView::get_State(SRVX_STATE* state) {
  // Without a view the 0 reads as SRVX_STATE_IDLE.
  if (state == nullptr) return E_POINTER;
  *state = static_cast<SRVX_STATE>(Send(SRVM_GETSTATE));
  return S_OK;
}

HRESULT CSqlResultView::get_ContinueError(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  LONG v = 0;
  GetViewOption(RVS_CONTINUEONERROR, &v);
  *value = Low16(v);
  return S_OK;
}

HRESULT CSqlResultView::put_ContinueError(VARIANT_BOOL value) {
  // VARIANT_TRUE is stored as 0xFFFFFFFF; the getter's Low16 turns that back into -1.
  return SetViewOption(RVS_CONTINUEONERROR, static_cast<LONG>(value));
}

HRESULT CSqlResultView::GetViewOption(uint32_t bit, LONG* value) {
  if (value == nullptr) return E_POINTER;
  // The record starts zeroed, so a field that the view does not fill reads as 0; that is how an
  // option answers 0 before activation.
  auto settings = std::make_unique<ResultViewSettings>();
  settings->mask = bit;
  Send(SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(settings.get()));
  // The bit is compared whole, not tested: a mask of 4 | 8 = 12 matches no case and leaves *value
  // as it was, still with S_OK.
  switch (bit) {
    case RVS_CONTINUEONERROR: *value = static_cast<LONG>(settings->ContinueOnError); break;
    case RVS_TRUNCATECOL: *value = static_cast<LONG>(settings->TruncateCol); break;
    case RVS_MAXROWS: *value = static_cast<LONG>(settings->MaxRows); break;
    case RVS_BUFFERSIZE: *value = static_cast<LONG>(settings->BufferSize); break;
    default: break;
  }
  return S_OK;
}

HRESULT CSqlResultView::SetViewOption(uint32_t bit, LONG value) {
  auto settings = std::make_unique<ResultViewSettings>();
  settings->mask = bit;
  // A negative value keeps its bits: -1 travels as 4294967295 and GetViewOption casts it back to
  // -1.
  uint32_t v = static_cast<uint32_t>(value);
  switch (bit) {
    case RVS_CONTINUEONERROR: settings->ContinueOnError = v; break;
    case RVS_TRUNCATECOL: settings->TruncateCol = v; break;
    case RVS_MAXROWS: settings->MaxRows = v; break;
    case RVS_BUFFERSIZE: settings->BufferSize = v; break;
    default: break;
  }
  Send(SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(settings.get()));
  return S_OK;
}

HRESULT CSqlResultView::get_NullValue(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  auto settings = std::make_unique<ResultViewSettings>();
  settings->mask = RVS_NULLVALUE;
  Send(SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(settings.get()));
  // Ends the text even if the view filled the whole array.
  settings->NullValue[sizeof settings->NullValue - 1] = '\0';
  return BstrFromAnsi(settings->NullValue, text);
}

// Copied as plain text, never a format.
HRESULT CSqlResultView::put_NullValue(BSTR text) {
  if (text == nullptr) return E_POINTER;
  std::string ansi;
  HRESULT hr = AnsiFromBstr(text, &ansi);
  if (FAILED(hr)) return hr;
  auto settings = std::make_unique<ResultViewSettings>();
  settings->mask = RVS_NULLVALUE;
  // The limit counts bytes of the converted text: 200 bytes are cut to 128, while a 4-byte text is
  // followed by the record's zeros.
  std::memcpy(settings->NullValue, ansi.data(), std::min<size_t>(ansi.size(), 128));
  Send(SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(settings.get()));
  return S_OK;
}

HRESULT CSqlResultView::get_ClientEdges(VARIANT_BOOL* edges) {
  if (edges == nullptr) return E_POINTER;
  *edges = Low16(Send(SRVM_GETCLIENTEDGES));
  return S_OK;
}

HRESULT CSqlResultView::put_ClientEdges(VARIANT_BOOL edges) {
  Send(SRVM_SETCLIENTEDGES, SignExtended(edges));
  return S_OK;
}

HRESULT CSqlResultView::Execute() {
  // S_OK says nothing about the batch. The host learns of its end by reading State, and has to
  // keep serving messages meanwhile, because the worker reports by sends to the view's thread.
  Send(SRVM_EXECUTE);
  return S_OK;
}

HRESULT CSqlResultView::Parse() {
  Send(SRVM_PARSE);
  return S_OK;
}

HRESULT CSqlResultView::Cancel() {
  // Can be called from inside a progress notification while rows are still being fetched.
  Send(SRVM_CANCEL);
  return S_OK;
}

// The method is a template argument, so each use yields a plain function of the type the table's
// rows hold.
template <HRESULT (C::*method)()>
HRESULT Call(void* o, VARIANT*, VARIANT*) {
  return (Of(o)->*method)();
}

std::pair<const DispMember*, size_t> CSqlResultView::DispatchMembers() {
  constexpr WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  // Get and put rows share an id and differ by flag; State has a get row alone, which makes it
  // read-only. Handlers read the argument field that matches the type declared in their row, such
  // as llVal for VT_I8, so the two have to change together.
  static const DispMember members[] = {
      {DISPID_SRV_CONNECTION, "Connection", G, VT_I8, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         intptr_t c = 0;
         HRESULT hr = Of(o)->get_Connection(&c);
         r->llVal = c;
         return hr;
       }},
      {DISPID_SRV_CONNECTION, "Connection", P, VT_EMPTY, 1, {VT_I8},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_Connection(static_cast<intptr_t>(a[0].llVal)); }},
      {DISPID_SRV_SQL, "Sql", G, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return Of(o)->get_Sql(&r->bstrVal); }},
      {DISPID_SRV_SQL, "Sql", P, VT_EMPTY, 1, {VT_BSTR},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_Sql(a[0].bstrVal); }},
      {DISPID_SRV_VIEWTYPE, "ViewType", G, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         // The getter needs a variable of the enum type; its value is then copied to the LONG
         // field.
         SRVX_VIEWTYPE t = SRVX_VIEW_RESULTS;
         HRESULT hr = Of(o)->get_ViewType(&t);
         r->lVal = t;
         return hr;
       }},
      {DISPID_SRV_VIEWTYPE, "ViewType", P, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_ViewType(static_cast<SRVX_VIEWTYPE>(a[0].lVal)); }},
      {DISPID_SRV_HISTORY, "History", G, VT_BOOL, 0, {}, DispGet<&C::get_History>},
      {DISPID_SRV_HISTORY, "History", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_History>},
      {DISPID_SRV_STATE, "State", G, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         SRVX_STATE s = SRVX_STATE_IDLE;
         HRESULT hr = Of(o)->get_State(&s);
         r->lVal = s;
         return hr;
       }},
      {DISPID_SRV_CONTINUEERROR, "ContinueError", G, VT_BOOL, 0, {}, DispGet<&C::get_ContinueError>},
      {DISPID_SRV_CONTINUEERROR, "ContinueError", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_ContinueError>},
      {DISPID_SRV_TRUNCATECOL, "TruncateCol", G, VT_I4, 0, {}, DispGet<&C::get_TruncateCol>},
      {DISPID_SRV_TRUNCATECOL, "TruncateCol", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_TruncateCol>},
      {DISPID_SRV_MAXROWS, "MaxRows", G, VT_I4, 0, {}, DispGet<&C::get_MaxRows>},
      {DISPID_SRV_MAXROWS, "MaxRows", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_MaxRows>},
      {DISPID_SRV_BUFFERSIZE, "BufferSize", G, VT_I4, 0, {}, DispGet<&C::get_BufferSize>},
      {DISPID_SRV_BUFFERSIZE, "BufferSize", P, VT_EMPTY, 1, {VT_I4}, DispPut<&C::put_BufferSize>},
      {DISPID_SRV_NULLVALUE, "NullValue", G, VT_BSTR, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return Of(o)->get_NullValue(&r->bstrVal); }},
      {DISPID_SRV_NULLVALUE, "NullValue", P, VT_EMPTY, 1, {VT_BSTR},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->put_NullValue(a[0].bstrVal); }},
      {DISPID_SRV_CLIENTEDGES, "ClientEdges", G, VT_BOOL, 0, {}, DispGet<&C::get_ClientEdges>},
      {DISPID_SRV_CLIENTEDGES, "ClientEdges", P, VT_EMPTY, 1, {VT_BOOL}, DispPut<&C::put_ClientEdges>},
      {DISPID_SRV_EXECUTE, "Execute", M, VT_EMPTY, 0, {}, Call<&C::Execute>},
      {DISPID_SRV_PARSE, "Parse", M, VT_EMPTY, 0, {}, Call<&C::Parse>},
      {DISPID_SRV_CANCEL, "Cancel", M, VT_EMPTY, 0, {}, Call<&C::Cancel>},
  };
  return {members, std::size(members)};
}
