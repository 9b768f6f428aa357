#include "mfc/standard/ExMaskedEdit.h"

#include <cctype>

IMPLEMENT_DYNCREATE(CMaskData, CObject)
IMPLEMENT_DYNAMIC(CExMaskedEdit, CEdit)

BEGIN_MESSAGE_MAP(CExMaskedEdit, CEdit)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_MESSAGE(WM_CUT, OnCut)
  ON_MESSAGE(WM_CLEAR, OnClear)
  ON_MESSAGE(WM_PASTE, OnPaste)
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_CONTROL_REFLECT(EN_KILLFOCUS, OnKillFocusReflect)
END_MESSAGE_MAP()

namespace {
bool Ascii(char ch) { return static_cast<unsigned char>(ch) < 0x80; }
const char kMaskChars[] = ".,:/#HA?><&";
}  // namespace

BOOL CMaskData::IsValidInput(char ch) const {
  if (!Ascii(ch)) return FALSE;
  int c = static_cast<unsigned char>(ch);
  switch (m_nType) {
    case MASK_DIGIT: return isdigit(c) != 0;
    case MASK_HEX: return isxdigit(c) != 0;
    case MASK_ALNUM: return isalnum(c) != 0;
    case MASK_ALPHA: case MASK_UPPER: case MASK_LOWER: return isalpha(c) != 0;
    case MASK_PRINT: return c >= 32 && c <= 126;
    default: return FALSE;
  }
}

char CMaskData::PreProcessChar(char ch) const {
  if (!Ascii(ch)) return ch;
  if (m_nType == MASK_UPPER) return static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  if (m_nType == MASK_LOWER) return static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return ch;
}

CExMaskedEdit::CExMaskedEdit(const char* mask) : m_locale(AfxGetLocaleFormats()) { SetMask(mask); }

BOOL CExMaskedEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CEdit::Create("EDIT", "", style, CRect(rect), parent, id)) return FALSE;
  if (HasMask()) Update(GetNextInputLocation(0));
  return TRUE;
}

void CExMaskedEdit::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
}

// --- the mask ---------------------------------------------------------------

void CExMaskedEdit::SetMask(const char* mask) {
  DeleteContents();
  const char* separators[] = {&m_locale.decimal, &m_locale.group, &m_locale.time, &m_locale.date};
  for (const char* p = mask != nullptr ? mask : ""; *p != 0; ++p) {
    CMaskData d;
    if (*p == '\\' && p[1] != 0) {
      d.m_nType = CMaskData::MASK_ESCAPED;
      d.m_chValue = *++p;
    } else if (const char* at = strchr(kMaskChars, *p); at != nullptr && *p != '\\') {
      d.m_nType = static_cast<int>(at - kMaskChars);
      d.m_chValue = d.m_nType < CMaskData::MASK_DIGIT ? *separators[d.m_nType] : m_chPrompt;
    } else {
      // A lone backslash at the end stays a literal backslash.
      d.m_nType = CMaskData::MASK_LITERAL;
      d.m_chValue = *p;
    }
    m_positions.push_back(d);
  }
  Update(GetNextInputLocation(0));
}

CString CExMaskedEdit::GetMask() const {
  std::string out;
  for (const CMaskData& d : m_positions) {
    if (d.m_nType <= CMaskData::MASK_PRINT) out += kMaskChars[d.m_nType];
    else if (d.m_nType == CMaskData::MASK_ESCAPED) out += '\\', out += d.m_chValue;
    else out += d.m_chValue;
  }
  return out.c_str();
}

CString CExMaskedEdit::ShowMask() const {
  std::string out;
  for (const CMaskData& d : m_positions) out += d.m_chValue;
  return out.c_str();
}

std::string CExMaskedEdit::InputChars() const {
  std::string out;
  for (const CMaskData& d : m_positions)
    if (d.IsInputData()) out += d.m_chValue;
  return out;
}

CString CExMaskedEdit::GetInputData() const {
  if (!HasMask()) return GetWindowText();
  return InputChars().c_str();
}

CString CExMaskedEdit::GetInputData(const char* text) const {
  std::string in = text != nullptr ? text : "";
  std::vector<bool> drop(in.size(), false);
  for (int i = 0; i < Count();) {
    if (m_positions[static_cast<size_t>(i)].IsInputData()) {
      ++i;
      continue;
    }
    int end = i;
    while (end < Count() && !m_positions[static_cast<size_t>(end)].IsInputData()) ++end;
    bool followed = end < Count();
    bool stands = static_cast<size_t>(end) <= in.size();
    for (int k = i; stands && k < end; ++k) stands = in[static_cast<size_t>(k)] == m_positions[static_cast<size_t>(k)].m_chValue;
    if (followed && stands)
      for (int k = i; k < end; ++k) drop[static_cast<size_t>(k)] = true;
    i = end;
  }
  std::string out;
  for (size_t k = 0; k < in.size(); ++k)
    if (!drop[k]) out += in[k];
  return out.c_str();
}

BOOL CExMaskedEdit::SetInputData(const char* text, int position, BOOL keepPrompts) {
  std::string data = InputChars();
  data = data.substr(0, static_cast<size_t>(std::clamp<int>(position, 0, static_cast<int>(data.size()))));
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p)
    if (keepPrompts || *p != m_chPrompt) data += *p;
  BOOL all = TRUE;
  size_t at = 0;
  for (CMaskData& d : m_positions) {
    if (!d.IsInputData()) continue;
    char taken = m_chPrompt;
    while (at < data.size()) {
      char c = data[at++];
      if (c == m_chPrompt || d.IsValidInput(c)) {
        taken = d.PreProcessChar(c);
        break;
      }
      all = FALSE;
    }
    d.m_chValue = taken;
  }
  Update(GetNextInputLocation(0));
  return all;
}

void CExMaskedEdit::EmptyData(BOOL dataOnly) {
  if (!HasMask()) {
    SetWindowText("");
    return;
  }
  if (dataOnly) {
    for (CMaskData& d : m_positions)
      if (d.IsInputData()) d.m_chValue = m_chPrompt;
  } else {
    DeleteContents();
  }
  Update(GetNextInputLocation(0));
}

BOOL CExMaskedEdit::IsInputEmpty() const {
  if (!HasMask()) return GetWindowTextLength() == 0;
  for (const CMaskData& d : m_positions)
    if (d.IsInputData() && d.m_chValue != m_chPrompt) return FALSE;
  return TRUE;
}

void CExMaskedEdit::SetPromptSymbol(char prompt) {
  if (prompt == 0 || prompt == '\n' || prompt == '\r' || prompt == 0x7F) return;
  for (CMaskData& d : m_positions)
    if (d.IsInputData() && d.m_chValue == m_chPrompt) d.m_chValue = prompt;
  m_chPrompt = prompt;
  Update(-1);
}

int CExMaskedEdit::RPtoLP(int real) const {
  if (real < 0 || real >= Count() || !m_positions[static_cast<size_t>(real)].IsInputData()) return -1;
  int n = 0;
  for (int i = 0; i < real; ++i) n += m_positions[static_cast<size_t>(i)].IsInputData() ? 1 : 0;
  return n;
}

int CExMaskedEdit::LPtoRP(int logical) const {
  if (logical < 0) return -1;
  for (int i = 0, n = 0; i < Count(); ++i)
    if (m_positions[static_cast<size_t>(i)].IsInputData() && n++ == logical) return i;
  return -1;
}

BOOL CExMaskedEdit::NotifyParent(UINT code) {
  CWnd* parent = GetParent();
  if (parent == nullptr) return FALSE;
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(m_hWnd));
  return TRUE;
}

// --- positions ------------------------------------------------------------------

BOOL CExMaskedEdit::IsInputData(int position) const {
  if (!HasMask()) return TRUE;
  return position >= 0 && position < Count() && m_positions[static_cast<size_t>(position)].IsInputData();
}

int CExMaskedEdit::GetNextInputLocation(int position) const {
  for (int i = std::max(position, 0); i < Count(); ++i)
    if (m_positions[static_cast<size_t>(i)].IsInputData()) return i;
  return Count();
}

int CExMaskedEdit::GetPreviousInputLocation(int position) const {
  int start = std::max(position, 0);
  for (int i = std::min(start, Count() - 1); i >= 0; --i)
    if (m_positions[static_cast<size_t>(i)].IsInputData()) return i == start ? i : i + 1;
  return GetNextInputLocation(position);
}

int CExMaskedEdit::GetEmptyInputLocation(int position) const {
  for (int i = std::max(position, 0); i < Count(); ++i)
    if (m_positions[static_cast<size_t>(i)].IsInputData() && m_positions[static_cast<size_t>(i)].m_chValue == m_chPrompt)
      return i;
  return Count();
}

void CExMaskedEdit::UpdateInsertionPointForward(int position) {
  int q = GetNextInputLocation(position);
  if (m_bAutoTab && q == Count()) {
    if (CWnd* parent = GetParent(); parent != nullptr) {
      CWnd* next = parent->GetNextDlgTabItem(this);
      if (next != nullptr && next != this) {
        next->SetFocus();
        return;
      }
    }
  }
  if (m_hWnd != nullptr) SetSel(q, q);
}

void CExMaskedEdit::UpdateInsertionPointBackward(int position) {
  int q = GetPreviousInputLocation(position);
  if (m_hWnd != nullptr) SetSel(q, q);
}

void CExMaskedEdit::Update(int position) {
  if (m_hWnd == nullptr) return;
  // The edit's own text: set in place, with EN_UPDATE and (unless a
  // programmatic text is being entered) EN_CHANGE, as a WM_SETTEXT of the
  // control itself would.
  ++m_nUpdateNesting;
  m_text = ShowMask();
  NotifyPeer(CWndPeerA::text | CWndPeerA::paint);
  if (CWnd* parent = GetParent(); parent != nullptr) {
    HWND self = m_hWnd;
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), EN_UPDATE), reinterpret_cast<LPARAM>(self));
    if (m_bNotifyChange && IsWindow(self))
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), EN_CHANGE), reinterpret_cast<LPARAM>(self));
  }
  --m_nUpdateNesting;
  if (position >= 0) UpdateInsertionPointForward(position);
}

int CExMaskedEdit::SetAt(int position, char ch) {
  if (position < 0 || position >= Count() || !m_positions[static_cast<size_t>(position)].IsInputData()) return position;
  CMaskData& d = m_positions[static_cast<size_t>(position)];
  if (ch != m_chPrompt && !d.IsValidInput(ch)) return -1;
  d.m_chValue = d.PreProcessChar(ch);
  return position;
}

int CExMaskedEdit::InsertAt(int position, char ch) {
  int q = GetNextInputLocation(position);
  if (q >= Count()) return -1;
  std::string old = InputChars(), moved = old;
  moved.insert(static_cast<size_t>(RPtoLP(q)), 1, ch);
  moved.resize(old.size());
  if (!SetInputData(moved.c_str(), 0, TRUE)) {
    SetInputData(old.c_str(), 0, TRUE);
    return -1;
  }
  return q;
}

int CExMaskedEdit::DeleteRange(int start, int end) {
  std::string kept;
  int removed = 0;
  for (int i = 0; i < Count(); ++i) {
    const CMaskData& d = m_positions[static_cast<size_t>(i)];
    if (!d.IsInputData()) continue;
    if (i >= start && i < end) ++removed;
    else kept += d.m_chValue;
  }
  if (removed > 0) SetInputData(kept.c_str(), 0, TRUE);
  return removed;
}

bool CExMaskedEdit::DeleteSearching(int start, int end, int step) {
  while (true) {
    if (DeleteRange(start, end) > 0) {
      Update(start);
      return true;
    }
    start += step, end += step;
    if (step < 0 && end <= 0) return false;
    if (step > 0 && end > Count()) return false;
  }
}

// --- messages ---------------------------------------------------------------------

void CExMaskedEdit::OnKeyDown(UINT key, UINT, UINT) {
  if (!HasMask()) {
    Default();
    return;
  }
  bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  int s = 0, e = 0;
  switch (key) {
    case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
      Default();
      if (shift) return;
      GetSel(s, e);
      if (key == VK_LEFT || key == VK_UP) UpdateInsertionPointBackward(s);
      else UpdateInsertionPointForward(s);
      return;
    case VK_INSERT:
      m_bInsertMode = !m_bInsertMode;
      return;
    case VK_DELETE:
      GetSel(s, e);
      DeleteSearching(s, s == e ? s + 1 : e, 1);
      return;
    default:
      Default();
  }
}

void CExMaskedEdit::OnChar(UINT ch, UINT, UINT) {
  if (!HasMask()) {
    Default();
    return;
  }
  int s = 0, e = 0;
  GetSel(s, e);
  if (ch == 0x08) {
    if (s != e) {
      if (DeleteRange(s, e) > 0) Update(s);
      else if (s > 0) DeleteSearching(s - 1, e - 1, -1);
    } else if (s > 0) {
      DeleteSearching(s - 1, s, -1);
    }
    return;
  }
  if (ch < 32) {
    Default();
    return;
  }
  if (ch > 0xFF) {
    ValidationError();
    return;
  }
  char c = static_cast<char>(ch);
  auto place = [&](int r) {
    if (r >= 0) {
      Update(r + 1);
    } else {
      ValidationError();
      Update(s);
    }
  };
  if (s == e) {
    if (IsInputData(s)) {
      place(m_bInsertMode ? InsertAt(s, c) : SetAt(s, c) >= 0 ? s : -1);
    } else {
      ValidationError();
      UpdateInsertionPointForward(s);
    }
    return;
  }
  if (DeleteRange(s, e) == 0) {
    ValidationError();
    UpdateInsertionPointForward(s);
    return;
  }
  place(InsertAt(s, c));
}

void CExMaskedEdit::OnSetFocus(CWnd*) {
  Default();
  int s = 0, e = 0;
  GetSel(s, e);
  if (HasMask() && s == 0 && e == GetWindowTextLength() && e > 0) UpdateInsertionPointForward(0);
}

void CExMaskedEdit::OnLButtonDown(UINT, CPoint) {
  if (HasMask() && CWnd::GetFocus() != this && IsInputEmpty()) {
    SetFocus();
    UpdateInsertionPointForward(0);
    return;
  }
  Default();
}

LRESULT CExMaskedEdit::OnCut(WPARAM, LPARAM) {
  if (!HasMask()) return Default();
  int s = 0, e = 0;
  GetSel(s, e);
  // The selection goes to the clipboard before the positions change.
  Default();
  DeleteRange(s, e);
  Update(s);
  return 0;
}

LRESULT CExMaskedEdit::OnClear(WPARAM, LPARAM) {
  if (!HasMask()) return Default();
  int s = 0, e = 0;
  GetSel(s, e);
  DeleteRange(s, e);
  Update(s);
  return 0;
}

LRESULT CExMaskedEdit::OnPaste(WPARAM, LPARAM) {
  if (!HasMask()) return Default();
  int s = 0, e = 0;
  GetSel(s, e);
  Default();
  CString text = GetWindowText();
  SetInputData(text, 0, FALSE);
  int at = GetEmptyInputLocation(s);
  SetSel(at, at);
  return 0;
}

LRESULT CExMaskedEdit::OnSetText(WPARAM, LPARAM lParam) {
  if (!HasMask() || m_nUpdateNesting > 0) return Default();
  m_bNotifyChange = FALSE;
  CString reduced = GetInputData(reinterpret_cast<const char*>(lParam));
  SetInputData(reduced, 0, TRUE);
  m_bNotifyChange = TRUE;
  return TRUE;
}

void CExMaskedEdit::OnKillFocusReflect() {
  CWnd* parent = GetParent();
  if (parent == nullptr) return;
  NMEXMASKEDEDIT nm{{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), EXMEN_VALIDATE}, TRUE, TRUE, 0};
  parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
  if (!nm.bValid || (nm.bDefaultValidation && !OnValidate())) {
    SetFocus();
    ValidationError();
    UpdateInsertionPointForward(nm.iCaretPos);
  }
}
