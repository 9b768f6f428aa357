/*
 * Keeps the characters a user has entered (m_data) apart from the literal text around them
 * (m_left, m_right) and shows the three joined in an edit window. Typing, deleting, pasting and
 * WM_SETTEXT change m_data, ValidateInput brings it into its normal form, and Update writes the
 * joined text back to the window. A real position counts from the start of the window text, a
 * logical one from the start of the data; they differ by Left(). The numeric control overrides the
 * editing steps to regroup digits and hold the sign outside the data, and the currency control
 * puts a currency name into the literals.
 */
#include "mfc/standard/ExEdit.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

#include "mfc/standard/MsgBox.h"

IMPLEMENT_DYNCREATE(CExEdit, CEdit)
IMPLEMENT_DYNCREATE(CExNumericEdit, CExEdit)
IMPLEMENT_DYNCREATE(CExCurrencyEdit, CExNumericEdit)

BEGIN_MESSAGE_MAP(CExEdit, CEdit)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_CUT, OnCut)
  ON_MESSAGE(WM_CLEAR, OnClear)
  ON_MESSAGE(WM_PASTE, OnPaste)
  ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CExNumericEdit, CExEdit)
  ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

// A direct comparison works for negative char values too and does not depend on the C locale,
// unlike isdigit.
bool Digit(char c) { return c >= '0' && c <= '9'; }

// One brush for every edit of the process: only valid during the paint
// that asked for it.
CBrush g_brush;

}  // namespace

// --- CExEdit ------------------------------------------------------------------

CExEdit::CExEdit() : m_clrText(GetSysColor(COLOR_WINDOWTEXT)), m_clrBack(GetSysColor(COLOR_WINDOW)) { SetMask("#"); }

BOOL CExEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Set before the window exists, so that a PreSubclassWindow call during creation leaves the
  // set-up to the InitControl call below.
  m_bCreatedByCreate = TRUE;
  if (!CEdit::Create("EDIT", "", style, CRect(rect), parent, id)) return FALSE;
  return InitControl();
}

void CExEdit::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
  // A control attached to an existing window, such as one from a dialog template, does not pass
  // through Create and is set up here.
  if (!m_bCreatedByCreate) InitControl();
}

BOOL CExEdit::InitControl() {
  GetLocaleSettings();
  if (m_toolTip.GetSafeHwnd() == nullptr && m_toolTip.Create(this)) {
    CRect client;
    GetClientRect(&client);
    m_toolTip.AddTool(this, m_strToolTip, &client, 1);
  }
  if (CFont* font = GetFont(); font != nullptr) m_font = *font;
  // The text must be read before EmptyData, whose Update overwrites the window text. It then comes
  // back as data.
  CString text = GetWindowText();
  EmptyData(FALSE);
  SetInputData(text, 0);
  m_bInitialized = TRUE;
  return TRUE;
}

BOOL CExEdit::SetTextColor(COLORREF colour, BOOL redraw) {
  if (colour != m_clrText) {
    m_clrText = colour;
    if (redraw) Redraw();
  }
  return TRUE;
}

BOOL CExEdit::SetBkColor(COLORREF colour, BOOL redraw) {
  if (colour != m_clrBack) {
    m_clrBack = colour;
    if (redraw) Redraw();
  }
  return TRUE;
}

void CExEdit::Redraw() {
  if (m_hWnd != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CExEdit::SetToolTipText(const char* text) {
  if (m_toolTip.GetSafeHwnd() == nullptr) return FALSE;
  m_strToolTip = text != nullptr ? text : "";
  m_toolTip.UpdateTipText(m_strToolTip, this, 1);
  return TRUE;
}

// Splits a mask at its first single "#", the place of the data, and returns false when there is
// none. Pairs are taken from the left and stand for a literal "#": "##-#kg" gives left "#-" and
// right "kg", and "###" is a literal "#" followed by the data.
bool CExEdit::SplitMask(const std::string& m, std::string& left, std::string& right) {
  left.clear(), right.clear();
  bool found = false;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '#' && i + 1 < m.size() && m[i + 1] == '#') {
      (found ? right : left) += '#';
      ++i;
    } else if (m[i] == '#') {
      found = true;  // a second single "#" is dropped
    } else {
      (found ? right : left) += m[i];
    }
  }
  return found;
}

// Sets the literals around the data and throws away the data entered so far. A mask without any
// "#" is refused before anything changes.
BOOL CExEdit::SetMask(const char* mask) {
  std::string m = mask != nullptr ? mask : "";
  if (m.find('#') == std::string::npos) return FALSE;
  std::string left, right;
  bool found = SplitMask(m, left, right);
  if (!found) {
    // Only "##" pairs: the previous mask again.
    SetMask(m_strMask);
    return FALSE;
  }
  // DeleteContents clears the literals as well, so the new ones are assigned after it. m_strMask
  // in turn must be set before ValidateInput, because the numeric control rebuilds its literals
  // from that mask there.
  DeleteContents();
  m_left = left, m_right = right;
  m_strMask = m.c_str();
  ValidateInput();
  Update(Left());
  return TRUE;
}

CString CExEdit::GetInputData() const { return m_data.c_str(); }

CString CExEdit::GetFormattedText() const { return (m_left + m_data + m_right).c_str(); }

// Enters text at a logical position, 0 to Count(); any other position is refused. In overwrite
// mode characters are replaced until the data ends and the rest is appended: "XY" at 1 turns
// "abcd" into "aXYd", "XYZ" at 3 turns it into "abcXYZ". Null counts as empty text, but validation
// and the window update still run.
BOOL CExEdit::SetInputData(const char* text, int position) {
  if (position < 0 || position > Count()) return FALSE;
  int at = position;
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) continue;  // one byte a position
    if (m_bInsertMode || at >= Count()) m_data.insert(static_cast<size_t>(at), 1, *p);
    else m_data[static_cast<size_t>(at)] = *p;
    ++at;
  }
  ValidateInput();
  Update(-1);
  return TRUE;
}

// With dataOnly the literals stay. ValidateInput is not run, so a numeric field holds no digits at
// all, not even its padding, until data is entered again.
void CExEdit::EmptyData(BOOL dataOnly) {
  if (dataOnly) m_data.clear();
  else DeleteContents();
  Update(Left());
}

void CExEdit::ValidationError() { MessageBeep(MB_ICONWARNING); }

void CExEdit::DeleteContents() {
  m_left.clear();
  m_right.clear();
  m_data.clear();
}

// The place behind the last character is valid too: with Left() 1 and Count() 3, the real
// positions 1 to 4 map to 0 to 3 and all others to -1.
int CExEdit::RPtoLP(int real) const { return real >= Left() && real <= Left() + Count() ? real - Left() : -1; }

int CExEdit::LPtoRP(int logical) const { return logical >= 0 && logical <= Count() ? logical + Left() : -1; }

BOOL CExEdit::NotifyParent(UINT code) {
  CWnd* parent = GetParent();
  if (parent == nullptr) return FALSE;
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(m_hWnd));
  return TRUE;
}

BOOL CExEdit::IsInputData(int p) const { return p >= Left() && p < Left() + Count(); }

// A caret place, as opposed to the character that IsInputData asks about: the end of the data is a
// place but has no character to overwrite or delete.
BOOL CExEdit::IsInputPosition(int p) const { return p >= Left() && p <= Left() + Count(); }

// Clamps a caret place to the data: inside the left literal it becomes the start of the data,
// inside the right literal its end.
int CExEdit::GetNextInputLocation(int p) const {
  if (IsInputPosition(p)) return p;
  if (p < Left()) return Left();
  return Left() + Count();
}

// Gives the same place as GetNextInputLocation for every p.
int CExEdit::GetPreviousInputLocation(int p) const {
  if (IsInputPosition(p)) return p;
  if (p < Left()) return Left();
  return Left() + Count();
}

// Returns where the character ended up, counting the change of length made by ValidateInput. The
// caller puts the caret one behind it and takes a negative result as a refusal.
int CExEdit::InsertAt(int p, char ch) {
  if (!IsInputPosition(p)) p = GetNextInputLocation(p + 1);
  m_data.insert(static_cast<size_t>(p - Left()), 1, ch);
  int change = ValidateInput();
  Redraw();
  return p + change;
}

int CExEdit::SetAt(int p, char ch) {
  if (!IsInputData(p)) {
    // From within the left literal this moves to the first data character. At the end of the data
    // there is nothing to overwrite, so the result is -1 and nothing is appended.
    p = GetNextInputLocation(p + 1);
    if (!IsInputData(p)) return -1;
  }
  m_data[static_cast<size_t>(p - Left())] = ch;
  int change = ValidateInput();
  Redraw();
  return p + change;
}

// Removes the data characters in the real range from start up to, but not including, end and
// returns their number. Literals, and whatever else IsInputData turns down, are passed over. The
// window text is not rewritten here; callers follow with Update.
int CExEdit::DeleteRange(int start, int end) {
  int removed = 0;
  // Walking backwards keeps the positions still to be visited unchanged by each erase.
  for (int p = std::min(end, Left() + Count()) - 1; p >= start && p >= Left(); --p)
    if (IsInputData(p)) {
      m_data.erase(static_cast<size_t>(p - Left()), 1);
      ++removed;
    }
  if (removed > 0) Redraw();
  return removed;
}

// Writes the joined text to the window; a negative position leaves the caret alone. The nesting
// count tells OnSetText that the text comes from here. Without it the formatted text, literals
// included, would be entered again as new data.
void CExEdit::Update(int position) {
  if (m_hWnd == nullptr) return;
  ++m_nUpdateNesting;
  SetWindowText(GetFormattedText());
  --m_nUpdateNesting;
  if (position >= 0) UpdateInsertionPointForward(position);
}

void CExEdit::UpdateInsertionPointForward(int position) {
  int q = GetNextInputLocation(position);
  SetSel(q, q);
  SendMessage(EM_SCROLLCARET);
}

void CExEdit::UpdateInsertionPointBackward(int position) {
  int q = GetPreviousInputLocation(position);
  SetSel(q, q);
  SendMessage(EM_SCROLLCARET);
}

// Deletes in the given range or, when it holds no data characters, moves it by step until
// something goes or the text ends. Backspace behind the comma of "1,234.00" tries the comma, then
// removes the 1, leaving "234.00". step must not be 0, or the loop would not end.
bool CExEdit::DeleteSearching(int start, int end, int step) {
  while (true) {
    if (DeleteRange(start, end) > 0) {
      Update(start);
      return true;
    }
    start += step, end += step;
    if (step < 0 && start < 0) return false;
    if (step > 0 && end > Left() + Count()) return false;
  }
}

void CExEdit::EnterNewData(const char* text) {
  if (!AcceptsData(text)) {
    // Data the field cannot hold: the previous data stays.
    ValidationError();
    // After a paste the window already shows the refused text; this writes the held text back over
    // it.
    Update(-1);
    return;
  }
  EmptyData(TRUE);
  SetInputData(text, 0);
}

BOOL CExEdit::PreTranslateMessage(MSG* msg) {
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    m_toolTip.Activate(TRUE);
    m_toolTip.RelayEvent(msg);
  }
  return CEdit::PreTranslateMessage(msg);
}

LRESULT CExEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = CEdit::WindowProc(message, wParam, lParam);
  if (message == WM_SETTINGCHANGE && m_hWnd != nullptr) {
    GetLocaleSettings();
    CString old = GetInputData();
    EmptyData(TRUE);
    SetInputData(old, 0);
  } else if (message == WM_SETFONT) {
    // Read after the base class has handled the message, so that GetFont returns the new font.
    if (CFont* font = GetFont(); font != nullptr) m_font = *font;
  }
  return r;
}

// --- messages ---------------------------------------------------------------------

CBrush* CExEdit::CtlColor(CDC* dc, UINT) {
  dc->SetTextColor(m_clrText);
  dc->SetBkColor(m_clrBack);
  if (m_font.GetSafeHandle() != nullptr) dc->SelectObject(&m_font);
  g_brush.DeleteObject();
  g_brush.CreateSolidBrush(m_clrBack);
  return &g_brush;
}

void CExEdit::OnKeyDown(UINT key, UINT, UINT) {
  if ((GetStyle() & ES_READONLY) != 0) {
    Default();
    return;
  }
  // The high bit of GetAsyncKeyState says that the key is down now.
  bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
  int s = 0, e = 0;
  switch (key) {
    case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
      // The edit control moves the caret first; afterwards it is pulled back into the data, so
      // Home stops behind the left literal and End before the right one. With Shift the selection
      // is left as the control made it.
      Default();
      if (shift) return;
      GetSel(s, e);
      if (key == VK_END || key == VK_LEFT || key == VK_UP) UpdateInsertionPointBackward(s);
      else UpdateInsertionPointForward(s);
      return;
    case VK_INSERT:
      // Shift+Insert and Ctrl+Insert are paste and copy, so they go to the default handling and do
      // not switch the mode. Shift+Delete below is likewise left alone as cut.
      if (shift || ctrl) break;
      m_bInsertMode = !m_bInsertMode;
      return;
    case VK_DELETE:
      if (shift) break;
      GetSel(s, e);
      // Without a selection this is the character behind the caret. Searching forward lets Delete
      // in front of the comma of "1,234.00" remove the 2.
      DeleteSearching(s, s == e ? s + 1 : e, 1);
      return;
    default: break;
  }
  Default();
}

void CExEdit::OnChar(UINT ch, UINT, UINT) {
  if ((GetStyle() & ES_READONLY) != 0) {
    Default();
    return;
  }
  int s = 0, e = 0;
  GetSel(s, e);
  if (ch == 0x08) {
    if (s == e) {
      if (s > 0) DeleteSearching(s - 1, s, -1);
    } else if (DeleteRange(s, e) > 0) {
      Update(s);
    } else {
      // The selection held no data characters, such as a literal or a separator alone; the range
      // moves left to the nearest one.
      DeleteSearching(s - 1, e - 1, -1);
    }
    return;
  }
  // Control characters such as Ctrl+C also arrive as WM_CHAR and belong to the edit control.
  if (ch < 32) {
    Default();
    return;
  }
  if ((GetStyle() & ES_NUMBER) != 0 && (ch < '0' || ch > '9')) {
    Default();
    return;
  }
  if (ch > 0x7F) {
    // One byte a position: nothing above ASCII fits.
    ValidationError();
    return;
  }
  char c = static_cast<char>(ch);
  // Takes the place returned by InsertAt or SetAt: the caret goes behind the character, or back to
  // where it was, with a beep, when the result is negative.
  auto place = [&](int r) {
    if (r >= 0) {
      Update(r + 1);
    } else {
      ValidationError();
      Update(s);
    }
  };
  if (s == e) {
    if (!IsInputPosition(s)) {
      ValidationError();
      UpdateInsertionPointForward(s);
      return;
    }
    place(m_bInsertMode ? InsertAt(s, c) : SetAt(s, c));
    return;
  }
  // A selection is replaced by the typed character in overwrite mode too, hence InsertAt below.
  // One without data characters is refused as a whole.
  if (DeleteRange(s, e) == 0) {
    ValidationError();
    UpdateInsertionPointForward(s);
    return;
  }
  place(InsertAt(s, c));
}

void CExEdit::OnSetFocus(CWnd*) {
  Default();
  int s = 0, e = 0;
  GetSel(s, e);
  // Moving into a field with Tab selects all of its text, literals included; the selection is
  // dropped and the caret set at the start of the data.
  if (s == 0 && e == GetWindowTextLength()) UpdateInsertionPointForward(Left());
}

void CExEdit::OnLButtonDown(UINT, CPoint) {
  Default();
  int s = 0, e = 0;
  GetSel(s, e);
  if (s == e && !IsInputPosition(s)) UpdateInsertionPointForward(Left());
}

void CExEdit::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.SetToolRect(this, 1, CRect(0, 0, cx, cy));
}

void CExEdit::OnDestroy() {
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    m_toolTip.DelTool(this, 1);
    m_toolTip.DestroyWindow();
  }
  Default();
}

LRESULT CExEdit::OnCut(WPARAM, LPARAM) {
  int s = 0, e = 0;
  GetSel(s, e);
  // The selection goes to the clipboard as shown; only data characters go.
  Default();
  // The range was read before Default, which takes the selection away from the window. m_data
  // still has the old characters, so the range fits it, and Update restores any literal the cut
  // removed.
  DeleteRange(s, e);
  Update(s);
  return 0;
}

LRESULT CExEdit::OnClear(WPARAM, LPARAM) {
  int s = 0, e = 0;
  GetSel(s, e);
  int removed = DeleteRange(s, e);
  Default();
  if (removed > 0) Update(s);
  return 0;
}

// The edit control pastes into the shown text, then the literals are stripped from both ends and
// the rest is entered as the whole data. Pasting "5" behind the 1 of "$12.00" shows "$152.00", of
// which "152.00" is entered and formatted again.
LRESULT CExEdit::OnPaste(WPARAM, LPARAM) {
  int s = 0, e = 0;
  GetSel(s, e);
  std::string before = GetFormattedText().str();
  Default();
  std::string text = GetWindowText().str();
  if (text == before) return 0;  // nothing pasted
  if (!m_left.empty() && text.compare(0, m_left.size(), m_left) == 0) text.erase(0, m_left.size());
  if (!m_right.empty()) {
    size_t at = text.find(m_right);
    if (at != std::string::npos && at + m_right.size() == text.size()) text.erase(at);
  }
  EnterNewData(text.c_str());
  UpdateInsertionPointForward(s);
  return 0;
}

// Receives both the control's own updates and text set from outside. Its own go straight into the
// window, with the parent notifications sent by hand; outside text is treated as new data and
// leads back here through Update.
LRESULT CExEdit::OnSetText(WPARAM, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (m_nUpdateNesting > 0) {
    SetTextInPlace(text);
    NotifyParent(EN_UPDATE);
    if (m_bNotifyChange) NotifyParent(EN_CHANGE);
    return TRUE;
  }
  // Text set by the program still sends EN_UPDATE from the nested updates, but no EN_CHANGE.
  m_bNotifyChange = FALSE;
  EnterNewData(text);
  m_bNotifyChange = TRUE;
  return TRUE;
}

// --- CExNumericEdit -------------------------------------------------------------

CExNumericEdit::CExNumericEdit() : m_clrNegativeText(m_clrText) {
  GetLocaleSettings();
  ValidateInput();
}

BOOL CExNumericEdit::InitControl() { return CExEdit::InitControl(); }

// Sets fallback values, then what the locale gives. The integer digit limit returns to -1, no
// limit, and the counts, separators and negative format set through the setters are lost, as
// happens on a settings change.
BOOL CExNumericEdit::GetLocaleSettings() {
  m_nDecimalDigitCount = -1;
  m_chGroupSeparator = ',';
  m_nGroupLength = 3;
  m_chDecimalSeparator = '.';
  m_bShowLeadingZero = TRUE;
  m_nFractionalDigitCount = 2;
  m_strNegativeFormat = "-1.1";
  m_strPositiveFormat = "1.1";
  AfxLocaleFormats f = AfxGetLocaleFormats();
  m_chDecimalSeparator = f.decimal;
  m_chGroupSeparator = f.group;
  m_bShowLeadingZero = f.leadingZero;
  if (f.grouping > 0) m_nGroupLength = f.grouping;
  m_nFractionalDigitCount = f.digits;
  // "1.1" stands for the number. The order is that of the system's negative number format, 0 to 4.
  static const char* const negatives[] = {"(1.1)", "-1.1", "- 1.1", "1.1-", "1.1 -"};
  if (f.negativeNumber >= 0 && f.negativeNumber <= 4) m_strNegativeFormat = negatives[f.negativeNumber];
  return TRUE;
}

// Returns the data without group separators. The sign is not part of it, since ValidateInput moves
// it into m_bNegative.
CString CExNumericEdit::GetInputData() const {
  std::string out;
  for (char c : m_data)
    if (m_nGroupLength <= 0 || c != m_chGroupSeparator) out += c;
  return out.c_str();
}

// Separators do not count as data, so deletion passes over them and a search moves on to the next
// digit.
BOOL CExNumericEdit::IsInputData(int p) const {
  if (!CExEdit::IsInputData(p)) return FALSE;
  char c = m_data[static_cast<size_t>(p - Left())];
  return c != m_chDecimalSeparator && c != m_chGroupSeparator;
}

void CExNumericEdit::DeleteContents() {
  CExEdit::DeleteContents();
  m_dValue = 0.0;
}

int CExNumericEdit::IntegerDigitsOf(const char* text) const {
  // Steps 1 to 3 of the normalisation: digits before the right-most
  // separator, without leading zeros but one.
  std::string s = text != nullptr ? text : "";
  // Group separators are passed over: "1,234.56" gives 4, "007.5" gives 1 and ".5" gives 0.
  size_t sep = s.rfind(m_chDecimalSeparator);
  std::string digits;
  for (size_t i = 0; i < (sep == std::string::npos ? s.size() : sep); ++i)
    if (Digit(s[i])) digits += s[i];
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  return static_cast<int>(digits.size() - lead);
}

BOOL CExNumericEdit::AcceptsData(const char* text) const {
  return m_nDecimalDigitCount < 0 || IntegerDigitsOf(text) <= m_nDecimalDigitCount;
}

// Rebuilds m_data in its normal form, then the literals, the window text and m_dValue from it, and
// returns the change of length. With "," and ".", groups of 3 and 2 fractional digits,
// "-0012345.6" becomes "12,345.60" with the sign held apart and the value -12345.6.
int CExNumericEdit::ValidateInput() {
  int before = Count();
  std::string d;
  bool sep = false, negative = false, signFound = false;
  // Read from the right, so the right-most decimal separator wins: "1.2.3" becomes "12.3" before
  // padding. A minus sign counts in the first place alone.
  for (int i = Count() - 1; i >= 0; --i) {
    char c = m_data[static_cast<size_t>(i)];
    if (Digit(c)) {
      d.insert(d.begin(), c);
    } else if (c == m_chDecimalSeparator && !sep) {
      d.insert(d.begin(), c);
      sep = true;
    } else if (c == '-' && i == 0) {
      negative = signFound = true;
    }
  }
  size_t at = d.find(m_chDecimalSeparator);
  auto integers = [&] { return static_cast<int>(at == std::string::npos ? d.size() : at); };
  while (integers() > 1 && d[0] == '0') {
    d.erase(0, 1);
    if (at != std::string::npos) --at;
  }
  if (at != std::string::npos) {
    size_t fraction = d.size() - at - 1;
    // Surplus fractional digits are cut, not rounded: "1.999" becomes "1.99" with two digits.
    if (fraction > static_cast<size_t>(m_nFractionalDigitCount)) d.resize(at + 1 + static_cast<size_t>(m_nFractionalDigitCount));
  }
  // Integer digits beyond the decimal digit count never get here: data
  // carrying them is refused where it comes in.
  if (m_nFractionalDigitCount > 0) {
    if (at == std::string::npos) {
      at = d.size();
      d += m_chDecimalSeparator;
    }
    while (d.size() - at - 1 < static_cast<size_t>(m_nFractionalDigitCount)) d += '0';
    // ".5" becomes "0.50" when leading zeros are shown; in the other case "0.5" becomes ".50".
    if (at == 0 && m_bShowLeadingZero) {
      d.insert(d.begin(), '0');
      ++at;
    } else if (at == 1 && d[0] == '0' && !m_bShowLeadingZero) {
      d.erase(0, 1);
      --at;
    }
  } else {
    if (at != std::string::npos) d.erase(at);
    if (d.empty() && m_bShowLeadingZero) d = "0";
    at = std::string::npos;
  }
  if (m_nGroupLength > 0) {
    int end = static_cast<int>(at == std::string::npos ? d.size() : at);
    // Inserting from the right keeps the places further left valid, and p > 0 keeps a separator
    // from standing in front: "123456" becomes "123,456".
    for (int p = end - m_nGroupLength; p > 0; p -= m_nGroupLength) d.insert(static_cast<size_t>(p), 1, m_chGroupSeparator);
  }
  m_data = d;
  // Data without a minus sign keeps the sign already held, so re-entering the result of
  // GetInputData leaves a negative number negative.
  ChangeSign(signFound ? negative : m_bNegative);
  std::string plain;
  for (char c : d) {
    if (c == m_chGroupSeparator && m_nGroupLength > 0) continue;
    plain += c == m_chDecimalSeparator ? '.' : c;
  }
  double v = strtod(plain.c_str(), nullptr);
  // The digits are read without a sign and negated afterwards, so a negative zero stays -0.0 and
  // agrees with m_bNegative.
  m_dValue = m_bNegative ? -v : v;
  return Count() - before;
}

void CExNumericEdit::SetLiteralsFor(const CString& format) {
  // The mask's parts as SetMask reads them ("##" a literal "#").
  std::string f = format.str(), left, right;
  size_t k = f.find("1.1");
  if (!SplitMask(m_strMask.str(), left, right) || k == std::string::npos) return;
  // The format goes inside the mask's literals: mask "#kg" with format "-1.1" gives left "-" and
  // right "kg".
  m_left = left + f.substr(0, k);
  m_right = f.substr(k + 3) + right;
}

// Rebuilds the literals for the sign and returns by how much the left one grew, so that callers
// can move the caret along: from "1.1" to "-1.1" it is 1. UpdateMask has to run between
// SetLiteralsFor and Update, or a currency field would show the bare "$".
int CExNumericEdit::ChangeSign(BOOL negative) {
  int old = Left();
  m_bNegative = negative;
  SetLiteralsFor(negative ? m_strNegativeFormat : m_strPositiveFormat);
  UpdateMask();
  Update(-1);
  // signbit also tells -0.0 from 0.0, which a comparison with 0 would not.
  if (negative != std::signbit(m_dValue)) m_dValue = -m_dValue;
  return Left() - old;
}

// Writes a digit at a logical position and returns its real place after regrouping, or -1 with the
// data unchanged when there would be too many integer digits. Typing 4 behind the 3 of "123.00"
// gives "1,234.00"; three characters precede it, so the search passes the comma and finds it at
// index 4.
int CExNumericEdit::WriteDigit(int logical, char ch, bool overwrite) {
  std::string old = m_data;
  int before = 0;
  for (int i = 0; i < logical; ++i)
    if (m_data[static_cast<size_t>(i)] != m_chGroupSeparator) ++before;
  if (overwrite) m_data[static_cast<size_t>(logical)] = ch;
  else m_data.insert(static_cast<size_t>(logical), 1, ch);
  if (m_nDecimalDigitCount >= 0 && IntegerDigitsOf(m_data.c_str()) > m_nDecimalDigitCount) {
    m_data = old;
    return -1;
  }
  ValidateInput();
  // The digit's place after regrouping: the same count of characters
  // (group separators aside) before it.
  int n = 0;
  for (int i = 0; i < Count(); ++i) {
    if (m_data[static_cast<size_t>(i)] == m_chGroupSeparator) continue;
    if (n++ == before) return Left() + i;
  }
  return Left() + Count();
}

// Handles one typed character for InsertAt and SetAt. The result is the real place of the
// character, or -1 when it is refused.
int CExNumericEdit::TranslateSymbol(int position, char ch, BOOL overwrite) {
  if (ch == '.' && m_bForceToUsePeriod) ch = m_chDecimalSeparator;
  if (!Digit(ch) && ch != m_chDecimalSeparator && ch != '-') return -1;
  // The caller adds 1 to the result, so the 1 taken off here leaves the caret before the same
  // digit.
  if (ch == '-') return position + ChangeSign(!m_bNegative) - 1;
  int logical = std::clamp(position - Left(), 0, Count());
  size_t sep = m_data.find(m_chDecimalSeparator);
  if (ch == m_chDecimalSeparator) {
    if (m_nFractionalDigitCount == 0) return -1;
    // A separator that is already there is not doubled; the caret just moves behind it.
    if (sep != std::string::npos) return Left() + static_cast<int>(sep);
    m_data += m_chDecimalSeparator;
    ValidateInput();
    sep = m_data.find(m_chDecimalSeparator);
    return sep == std::string::npos ? -1 : Left() + static_cast<int>(sep);
  }
  // The character an overwrite writes over: group separators are passed,
  // the decimal separator and the end take nothing.
  auto under = [&](int at) {
    while (at < Count() && m_data[static_cast<size_t>(at)] == m_chGroupSeparator) ++at;
    return at < Count() && m_data[static_cast<size_t>(at)] != m_chDecimalSeparator ? at : -1;
  };
  // A 0 in front of a digit would be stripped again, so inserting it is refused. Overwriting
  // removes the first digit instead: "7.00" becomes ".00", then "0.00" when leading zeros are
  // shown.
  if (logical == 0 && Count() > 0 && ch == '0' && Digit(m_data[0])) {
    if (!overwrite) return -1;
    m_data.erase(0, 1);
    ValidateInput();
    return Count() > 0 && (m_data[0] == '0' || m_data[0] == m_chDecimalSeparator) ? position : -1;
  }
  if (logical == 0) {
    if (overwrite) return WriteDigit(0, ch, Count() > 0 && m_data[0] != m_chDecimalSeparator);
    // The 0 before the decimal separator gives way: typing 5 in front of "0.00" gives "5.00", not
    // "50.00".
    if (Count() > 0 && m_data[0] == '0') return WriteDigit(0, ch, true);
  } else if (overwrite) {
    // Overwriting at the comma of "1,234.00" replaces the 2.
    int at = under(logical);
    if (at < 0) {
      // Behind the separator an overwrite at the end takes nothing either.
      return -1;
    }
    return WriteDigit(at, ch, true);
  }
  int integers = GetDecimalDigitsInserted();
  if (sep != std::string::npos && logical > static_cast<int>(sep)) {
    if (GetFractionalDigitsInserted() < m_nFractionalDigitCount) return WriteDigit(logical, ch, false);
    // The fraction is normally padded to its full length, so digits typed there write over it even
    // in insert mode: 5 behind the separator of "1.00" gives "1.50".
    return logical < Count() ? WriteDigit(logical, ch, true) : -1;
  }
  // Inserted behind the lone 0, the digit would be looked for one place too far once the leading 0
  // is dropped.
  if (sep == std::string::npos && m_data == "0") return WriteDigit(0, ch, true);
  if (m_nDecimalDigitCount < 0 || integers < m_nDecimalDigitCount) return WriteDigit(logical, ch, false);
  // With all integer digits used, the next one is overwritten: with a limit of 3, typing 9 behind
  // the 1 of "123.00" gives "193.00". Directly before the separator the digit is refused.
  int at = under(logical);
  return at < 0 ? -1 : WriteDigit(at, ch, true);
}

void CExNumericEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
  int s = 0, e = 0;
  GetSel(s, e);
  // The sign is switched here because InsertAt cannot report it in every place: at position 1 of
  // "-5.00" its result would be 1 - 1 - 1 = -1, which means a refusal.
  if (ch == '-' && s == e && (GetStyle() & (ES_READONLY | ES_NUMBER)) == 0 && IsInputPosition(s)) {
    // The caret keeps its place in the digits.
    Update(s + ChangeSign(!m_bNegative));
    return;
  }
  CExEdit::OnChar(ch, repeat, flags);
}

int CExNumericEdit::InsertAt(int position, char ch) { return TranslateSymbol(position, ch, FALSE); }

int CExNumericEdit::SetAt(int position, char ch) { return TranslateSymbol(position, ch, TRUE); }

int CExNumericEdit::DeleteRange(int start, int end) {
  // The separators are no data characters: a range across the decimal
  // separator loses the digits on both sides and keeps it.
  int removed = CExEdit::DeleteRange(start, end);
  // Regroups and pads what is left: deleting from the 4 through the 5 of "1,234.50" leaves
  // "1,23.0", which becomes "123.00".
  if (removed > 0) ValidateInput();
  return removed;
}

int CExNumericEdit::FindSymbol(char ch) const {
  size_t at = m_data.find(ch);
  return at == std::string::npos ? -1 : Left() + static_cast<int>(at);
}

// Counts the digits before the decimal separator, group separators aside.
int CExNumericEdit::GetDecimalDigitsInserted() const {
  int n = 0;
  for (char c : m_data) {
    if (c == m_chDecimalSeparator) break;
    if (Digit(c)) ++n;
  }
  return n;
}

int CExNumericEdit::GetFractionalDigitsInserted() const {
  size_t at = m_data.find(m_chDecimalSeparator);
  if (at == std::string::npos) return 0;
  int n = 0;
  for (size_t i = at + 1; i < m_data.size(); ++i) n += Digit(m_data[i]) ? 1 : 0;
  return n;
}

// Enters data again after a change of format. The setters read it with GetInputData before the
// change, because that strips group separators by the settings in force.
void CExNumericEdit::Reenter(const CString& data) {
  m_data.clear();
  SetInputData(data, 0);
}

// Rounds to the fractional digits, where typed data is cut: 1234.567 shows as "1,234.57" with two
// digits, and the value held is then read back from that text. Infinite values, NaN and numbers
// with too many integer digits are refused with the field unchanged.
BOOL CExNumericEdit::SetValue(double value) {
  if (!std::isfinite(value)) return FALSE;
  // A stream in the classic locale writes what "%.*f" writes.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(m_nFractionalDigitCount < 0 ? 6 : m_nFractionalDigitCount) << std::fabs(value);
  std::string text = out.str();
  if (size_t dot = text.find('.'); dot != std::string::npos) text[dot] = m_chDecimalSeparator;
  if (std::signbit(value)) text.insert(text.begin(), '-');
  if (!AcceptsData(text.c_str())) return FALSE;
  m_dValue = value;
  // Text without a minus sign would keep the old sign in ValidateInput, so a positive value needs
  // this flag cleared first.
  m_bNegative = std::signbit(value);
  BOOL insert = m_bInsertMode;
  m_bInsertMode = TRUE;
  EmptyData(TRUE);
  SetInputData(text.c_str(), 0);
  m_bInsertMode = insert;
  ChangeSign(std::signbit(value));
  return TRUE;
}

BOOL CExNumericEdit::SetDecimalDigitCount(int count) {
  if (count < -1) return FALSE;
  // A limit below the digits already entered is refused. A lone 0 is let through, as it may be no
  // more than the leading zero of "0.50".
  if (count >= 0 && GetDecimalDigitsInserted() > count &&
      !(GetDecimalDigitsInserted() == 1 && !m_data.empty() && m_data[0] == '0'))
    return FALSE;
  CString old = GetInputData();
  m_nDecimalDigitCount = count;
  Reenter(old);
  return TRUE;
}

// Digits beyond a smaller count are lost for good: going from 2 to 1 turns "1.29" into "1.2", and
// going back gives "1.20".
BOOL CExNumericEdit::SetFractionalDigitCount(int count) {
  if (count < 0) return FALSE;
  CString old = GetInputData();
  m_nFractionalDigitCount = count;
  Reenter(old);
  return TRUE;
}

BOOL CExNumericEdit::SetGroupLength(int length) {
  if (length < 0) return FALSE;
  CString old = GetInputData();
  m_nGroupLength = length;
  Reenter(old);
  return TRUE;
}

BOOL CExNumericEdit::SetGroupSeparator(char separator) {
  // Digits, "-" and the decimal separator already have a meaning in the data and could not be told
  // from a group separator.
  if (Digit(separator) || separator == '-' || separator == 0 || separator == m_chDecimalSeparator) return FALSE;
  CString old = GetInputData();
  m_chGroupSeparator = separator;
  Reenter(old);
  return TRUE;
}

BOOL CExNumericEdit::SetDecimalSeparator(char separator) {
  if (Digit(separator) || separator == '-' || separator == 0 || separator == m_chGroupSeparator) return FALSE;
  // Found by the old separator and replaced in place. Entering the data again would drop the old
  // character as unknown and join the fraction to the integer digits.
  size_t at = m_data.find(m_chDecimalSeparator);
  m_chDecimalSeparator = separator;
  if (at != std::string::npos) {
    m_data[at] = separator;
    Update(-1);
  }
  return TRUE;
}

void CExNumericEdit::SetShowLeadingZero(BOOL show) {
  CString old = GetInputData();
  m_bShowLeadingZero = show;
  Reenter(old);
}

BOOL CExNumericEdit::SetPositiveFormat(const char* format) {
  if (format == nullptr || strstr(format, "1.1") == nullptr) return FALSE;
  m_strPositiveFormat = format;
  // With the sign unchanged this just rebuilds the literals and the window text from the new
  // format.
  ChangeSign(m_bNegative);
  return TRUE;
}

BOOL CExNumericEdit::SetNegativeFormat(const char* format) {
  if (format == nullptr || strstr(format, "1.1") == nullptr) return FALSE;
  m_strNegativeFormat = format;
  ChangeSign(m_bNegative);
  return TRUE;
}

BOOL CExNumericEdit::SetNegativeTextColor(COLORREF colour, BOOL redraw) {
  if (colour != m_clrNegativeText) {
    m_clrNegativeText = colour;
    if (redraw && m_bNegative) Redraw();
  }
  return TRUE;
}

CBrush* CExNumericEdit::CtlColor(CDC* dc, UINT kind) {
  CBrush* brush = CExEdit::CtlColor(dc, kind);
  // Comes after the base class, which has just set the normal text colour.
  if (m_bNegative) dc->SetTextColor(m_clrNegativeText);
  return brush;
}

LRESULT CExNumericEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SETTINGCHANGE) return CExEdit::WindowProc(message, wParam, lParam);
  // Goes past CExEdit::WindowProc, which would load the new formats before reading the data held
  // in the old one.
  LRESULT r = CEdit::WindowProc(message, wParam, lParam);
  if (m_hWnd == nullptr) return r;
  // The data is entered again in the new format: its separator becomes the
  // new one, or a "1.50" would read as 150 where "," separates.
  std::string old = GetInputData().str();
  char oldSeparator = m_chDecimalSeparator;
  BOOL negative = m_bNegative;
  GetLocaleSettings();
  if (size_t at = old.find(oldSeparator); at != std::string::npos) old[at] = m_chDecimalSeparator;
  if (negative && (old.empty() || old[0] != '-')) old.insert(old.begin(), '-');
  EmptyData(TRUE);
  SetInputData(old.c_str(), 0);
  return r;
}

// --- CExCurrencyEdit ------------------------------------------------------------

CExCurrencyEdit::CExCurrencyEdit() {
  // Both calls are repeated here: the base constructor ran the numeric versions, since the
  // overrides of this class are not in force until its own constructor runs.
  GetLocaleSettings();
  ValidateInput();
}

// Takes the monetary settings in place of the numeric ones. In the formats "$" stands for the
// currency name and "1.1" for the number; an empty name from the locale keeps "$".
BOOL CExCurrencyEdit::GetLocaleSettings() {
  CExNumericEdit::GetLocaleSettings();
  m_strNegativeFormat = "($1.1)";
  m_strPositiveFormat = "$1.1";
  m_strCurrencyName = "$";
  AfxLocaleFormats f = AfxGetLocaleFormats();
  m_chDecimalSeparator = f.monDecimal;
  m_chGroupSeparator = f.monGroup;
  m_bShowLeadingZero = f.leadingZero;
  m_nGroupLength = f.monGrouping > 0 ? f.monGrouping : 3;
  m_nFractionalDigitCount = f.monDigits;
  if (!f.currency.IsEmpty()) m_strCurrencyName = f.currency;
  static const char* const positives[] = {"$1.1", "1.1$", "$ 1.1", "1.1 $"};
  static const char* const negatives[] = {"($1.1)", "-$1.1",  "$-1.1",  "$1.1-",  "(1.1$)", "-1.1$",
                                          "1.1-$",  "1.1$-",  "-1.1 $", "-$ 1.1", "1.1 $-", "$ 1.1-",
                                          "$ -1.1", "1.1- $", "($ 1.1)", "(1.1 $)"};
  if (f.positiveCurrency >= 0 && f.positiveCurrency <= 3) m_strPositiveFormat = positives[f.positiveCurrency];
  if (f.negativeCurrency >= 0 && f.negativeCurrency <= 15) m_strNegativeFormat = negatives[f.negativeCurrency];
  return TRUE;
}

// Puts the currency name in place of the format's "$". With mask "#", format "($1.1)" and name
// "EUR", the left literal "($" becomes "(EUR". It needs literals freshly built by SetLiteralsFor,
// because a second run would replace the first letter of the name.
void CExCurrencyEdit::UpdateMask() {
  std::string f = (m_bNegative ? m_strNegativeFormat : m_strPositiveFormat).str();
  std::string left, right;
  size_t dollar = f.find('$'), k = f.find("1.1");
  if (dollar == std::string::npos || k == std::string::npos || !SplitMask(m_strMask.str(), left, right)) return;
  // The mask's own left text stands before the format's, so the "$" is that much further along. On
  // the right the format comes first and needs no such shift.
  size_t hash = left.size();
  std::string name = m_strCurrencyName.str();
  if (dollar < k) {
    size_t at = hash + dollar;
    if (at < m_left.size()) m_left.replace(at, 1, name);
  } else {
    size_t at = dollar - k - 3;
    if (at < m_right.size()) m_right.replace(at, 1, name);
  }
}

BOOL CExCurrencyEdit::SetCurrencyName(const char* name) {
  if (name == nullptr || *name == 0) return FALSE;
  CString old = GetInputData();
  m_strCurrencyName = name;
  // Leads through ValidateInput to ChangeSign, which rebuilds the literals with the new name.
  Reenter(old);
  return TRUE;
}

BOOL CExCurrencyEdit::SetPositiveFormat(const char* format) {
  // Without a "$" there would be no place for the currency name; the base class checks for "1.1".
  if (format == nullptr || strchr(format, '$') == nullptr) return FALSE;
  return CExNumericEdit::SetPositiveFormat(format);
}

BOOL CExCurrencyEdit::SetNegativeFormat(const char* format) {
  if (format == nullptr || strchr(format, '$') == nullptr) return FALSE;
  return CExNumericEdit::SetNegativeFormat(format);
}

// --- dialog data exchange ------------------------------------------------------------

void DDX_OXNumericEdit(CDataExchange* dx, int id, double& value) {
  dx->m_idLastControl = id;
  auto* edit = dynamic_cast<CExNumericEdit*>(dx->m_pDlgWnd->GetDlgItem(id));
  // Reached when the control is missing or is of another type; value is then left untouched.
  if (edit == nullptr) {
    ST_INTERNAL_ERROR("ExEdit");
    return;
  }
  // When loading, a value that SetValue refuses leaves the field as it was, and nothing is
  // reported.
  if (dx->m_bSaveAndValidate) value = edit->GetValue();
  else edit->SetValue(value);
}

void DDX_OXCurrencyEdit(CDataExchange* dx, int id, double& value) { DDX_OXNumericEdit(dx, id, value); }
