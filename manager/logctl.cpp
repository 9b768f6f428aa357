// The message log control: rows of coloured runs, fed by a node's receiver.
#include "manager/logctl.h"

#include <cstdlib>
#include <string>

namespace {

using C = CMessageLogCtrl;
// Keeps a log as rows of coloured runs and paints the newest ones, while a receiver supplies the
// text. SetReceiver swaps the source: it leaves the old receiver, stores the new one and registers
// with it. Text then comes in through AddLine, which splits it into rows, drops the oldest beyond
// the limit and asks for a repaint that OnDraw carries out. The control and its receiver refer to
// each other, so Leave must run before the control can go away.
C* Of(void* o) { return static_cast<C*>(o); }

// The receiver number of a location hash: hex after its last "#"; 0 for none.
DWORD ReceiverNumber(const std::u16string& location) {
  // Without a "#" the whole string is parsed. For example, "page#1A" leaves "1A", which gives 26.
  size_t hash = location.find_last_of(u'#');
  std::string digits;
  for (char16_t c : location.substr(hash == std::u16string::npos ? 0 : hash + 1)) {
    if (c > 0x7F) return 0;
    digits.push_back(static_cast<char>(c));
  }
  // Eight hex digits are the most a 32-bit DWORD can hold, so longer text counts as no receiver.
  if (digits.empty() || digits.size() > 8) return 0;
  char* end = nullptr;
  unsigned long n = std::strtoul(digits.c_str(), &end, 16);
  // The parse must stop at the terminator: "1G" stops at "G" and gives 0.
  return *end == 0 ? static_cast<DWORD>(n) : 0;
}

std::u16string TextOf(BSTR text) { return std::u16string(text != nullptr ? text : u"", SysStringLen(text)); }

}  // namespace

const ComInterfaceEntry* CMessageLogCtrl::Interfaces() {
  static const std::vector<ComInterfaceEntry> rows = [] {
    std::vector<ComInterfaceEntry> all{ComEntry<CMessageLogCtrl, IMessageLog>(IID_IMessageLog)};
    for (const ComInterfaceEntry* b = CAxControl::Interfaces();; ++b) {
      // The base table's closing row, the one with a null iid, is copied before the loop ends, so
      // the joined table stays terminated.
      all.push_back(*b);
      if (b->iid == nullptr) break;
    }
    return all;
  }();
  return rows.data();
}

std::pair<const DispMember*, size_t> CMessageLogCtrl::DispatchMembers() {
  constexpr WORD G = DISPATCH_PROPERTYGET, M = DISPATCH_METHOD;
  // The thunks index their arguments in the order of the declared types, so a changed signature
  // needs both its type list and its lambda edited.
  static const DispMember members[] = {
      {DISPID_LOG_SETRECEIVER, "SetReceiver", M, VT_EMPTY, 1, {VT_BSTR},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->SetReceiver(a[0].bstrVal); }},
      {DISPID_LOG_ADDLINE, "AddLine", M, VT_EMPTY, 2, {VT_BSTR, VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return Of(o)->AddLine(a[0].bstrVal, static_cast<OLE_COLOR>(a[1].lVal)); }},
      {DISPID_LOG_LINECOUNT, "LineCount", G, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return Of(o)->get_LineCount(&r->lVal); }},
      {DISPID_LOG_CLEAR, "Clear", M, VT_EMPTY, 0, {}, [](void* o, VARIANT*, VARIANT*) { return Of(o)->Clear(); }},
  };
  return {members, std::size(members)};
}

const AxPersistEntry* CMessageLogCtrl::PersistList(size_t* count) {
  static const AxPersistEntry list[] = {{AX_EXTENT, nullptr, VT_EMPTY}};
  *count = 1;
  return list;
}

void CMessageLogCtrl::Leave() {
  // The receiver holds the control as its listener: leaving breaks the cycle.
  ComPtr<IXReceiver> old = std::move(m_receiver);
  // The member is emptied before the call, so code re-entering through RegisterLog finds no
  // receiver, while the local reference keeps the object alive.
  m_receiver = ComPtr<IXReceiver>();
  if (old) old->RegisterLog(0, -1, ControllingUnknown());
}

HRESULT CMessageLogCtrl::SetReceiver(BSTR location) {
  ComPtr<IXReceiver> next;
  DWORD number = ReceiverNumber(TextOf(location));
  if (number != 0) MmcFindReceiver(number, next.out());
  if (!next) {
    m_receiver = ComPtr<IXReceiver>();
    return S_OK;
  }
  // Registering again with the same receiver would replay its stored lines into rows that already
  // show them.
  if (next.get() == m_receiver.get()) return S_OK;
  Leave();
  m_receiver = next;
  return next->RegisterLog(1, -1, ControllingUnknown());
}

// An empty control given "a\nb\n" ends with three rows: "a", "b" and an empty one, which the next
// call continues.
HRESULT CMessageLogCtrl::AddLine(BSTR text, OLE_COLOR colour) {
  COLORREF rgb = 0;
  // A colour that cannot be translated falls back to black instead of losing the text.
  if (FAILED(OleTranslateColor(colour, nullptr, &rgb))) rgb = 0;
  const std::u16string all = TextOf(text);
  if (m_rows.empty()) m_rows.emplace_back();
  size_t from = 0;
  for (;;) {
    size_t nl = all.find(u'\n', from);
    std::u16string part = all.substr(from, nl == std::u16string::npos ? std::u16string::npos : nl - from);
    if (!part.empty()) m_rows.back().push_back({part, rgb});
    if (nl == std::u16string::npos) break;
    m_rows.emplace_back();
    from = nl + 1;
  }
  while (m_rows.size() > kMaxRows) m_rows.pop_front();
  FireViewChange();
  return S_OK;
}

HRESULT CMessageLogCtrl::get_LineCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(m_rows.size());
  return S_OK;
}

HRESULT CMessageLogCtrl::Clear() {
  m_rows.clear();
  FireViewChange();
  return m_receiver ? m_receiver->RegisterLog(3, -1, ControllingUnknown()) : S_OK;
}

void CMessageLogCtrl::OnDestroyControl() { Leave(); }

// The last rows that fit, the newest at the bottom.
void CMessageLogCtrl::OnDraw(CDC* dc, const CRect& bounds) {
  dc->FillSolidRect(bounds, RGB(255, 255, 255));
  // At least 1, because the height is a divisor below.
  const int height = std::max(1, dc->GetLineHeight());
  const size_t fit = static_cast<size_t>(std::max(0, bounds.Height() / height));
  // With 10 rows and room for 6, drawing starts at index 4. The comparison comes first because the
  // unsigned subtraction would wrap.
  const size_t first = m_rows.size() > fit ? m_rows.size() - fit : 0;
  int y = bounds.top;
  for (size_t i = first; i < m_rows.size(); ++i, y += height) {
    int x = bounds.left + 2;
    for (const Run& run : m_rows[i]) {
      CString text(AfxUtf8FromUtf16(run.text).c_str());
      const int width = dc->GetTextExtent(text).cx;
      dc->SetTextColor(run.colour);
      dc->DrawText(text, CRect(x, y, x + width, y + height), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      x += width;
    }
  }
}
