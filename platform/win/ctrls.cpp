/*
 * Runs the common Win32 child controls in software: buttons, labels, rich text, list views and
 * their headers, tabs, progress bars and spin buttons. AfxMakeControl turns a window class name
 * into an object; from then on input and API messages reach the interactive controls through
 * DefWindowProc, which mostly forwards to the same methods that C++ callers use. Those methods
 * change member state and ask for a repaint, and Draw later paints from that state alone. Parents
 * hear of events through WM_COMMAND or NotifyParent, and since their handlers may destroy the
 * control or alter its rows, several methods test the handle or count again afterwards. A header
 * inside a list keeps no columns of its own but reads and edits those of the list.
 */
#include "platform/win/ctrls.h"
#include "platform/win/tree.h"
#include "platform/win/status.h"

#include "platform/win/imagelist.h"
#include "platform/win/win32.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

namespace {
// Ink for captions, marks and strong frames of enabled controls.
constexpr COLORREF kBlack = RGB(0, 0, 0);
// Shared by plain frames and by the text and marks of disabled controls, so both change together.
constexpr COLORREF kGrey = RGB(160, 160, 160);
}  // namespace

// Tries the built-in class names first, then classes registered with a procedure, then classes
// merely registered. The order matters: a program that registers a class under a built-in name
// still gets the built-in control. The caller owns the result, and an unknown name gives nullptr.
// A null name matches none of the built-in names.
std::unique_ptr<CWnd> AfxMakeControl(const char* className) {
  // Class names are compared without regard to ASCII case.
  auto is = [&](const char* name) { return className != nullptr && strcasecmp(className, name) == 0; };
  if (is("BUTTON")) return std::make_unique<CButton>();
  if (is("STATIC")) return std::make_unique<CStatic>();
  if (is("EDIT")) return std::make_unique<CEdit>();
  if (is("RICHEDIT") || is("RichEdit20A")) return std::make_unique<CRichEditCtrl>();
  if (is("SysListView32")) return std::make_unique<CListCtrl>();
  if (is("SCROLLBAR")) return std::make_unique<CScrollBar>();
  if (is("COMBOBOX")) return std::make_unique<CComboBox>();
  if (is("SysTabControl32")) return std::make_unique<CTabCtrl>();
  if (is("msctls_progress32")) return std::make_unique<CProgressCtrl>();
  if (is("msctls_updown32")) return std::make_unique<CSpinButtonCtrl>();
  if (is("msctls_statusbar32")) return std::make_unique<CStatusBarCtrl>();
  if (is("SysHeader32")) return std::make_unique<CHeaderCtrl>();
  if (is("SysTreeView32")) return std::make_unique<CTreeCtrl>();
  // A class with a procedure of its own (win32.h) runs it; one entered
  // without is a plain window a library object takes over.
  if (std::unique_ptr<CWnd> w = AfxMakeClassWindow(className)) return w;
  // Only the answer counts here; wc is filled because the call needs somewhere to write and is
  // then dropped.
  if (WNDCLASS wc; AfxGetRegisteredClass(className, &wc)) return std::make_unique<CWnd>();
  return nullptr;
}

// --- CButton --------------------------------------------------------------

void CButton::SetCheck(int check) {
  // Setting the present state again costs no repaint, which lets Click clear a whole radio group
  // without redrawing the buttons that were clear already.
  if (m_check == check) return;
  m_check = check;
  Invalidate();
}

// Performs one complete click, whether it came from the mouse, the space bar or BM_CLICK. The
// check state is changed first and BN_CLICKED is sent last, so a parent that asks for the state in
// its handler sees the new one. Only the AUTO types change themselves; for BS_CHECKBOX, BS_3STATE
// and BS_RADIOBUTTON the parent has to call SetCheck. No member is touched after the send, so a
// handler may destroy the button.
void CButton::Click() {
  if (m_hWnd == nullptr || !IsWindowEnabled()) return;
  const DWORD type = m_style & BS_TYPEMASK;
  if (type == BS_GROUPBOX) return;
  if (type == BS_AUTORADIOBUTTON) {
    SetCheck(BST_CHECKED);
    // The group can also hold push buttons or check boxes that sit between the radio buttons; the
    // type test leaves their state alone.
    for (CButton* other : RadioGroup())
      if (other != this && (other->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON) other->SetCheck(BST_UNCHECKED);
  }
  if (type == BS_AUTOCHECKBOX) SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  // Unchecked, checked, indeterminate, unchecked again.
  if (type == BS_AUTO3STATE) SetCheck(m_check == BST_UNCHECKED ? BST_CHECKED : m_check == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED);
  if (m_pParent != nullptr)
    m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), BN_CLICKED),
                           reinterpret_cast<LPARAM>(m_hWnd));
}

// Collects the buttons that share this one's group, in sibling order. A group starts at a control
// with WS_GROUP and runs up to the next one that has it. With siblings A(group) B C D(group), a
// call on C walks back to A and returns A, B and C, leaving out those that are not buttons.
// Without a parent, or when the button is not among the parent's children, the result is empty.
std::vector<CButton*> CButton::RadioGroup() {
  std::vector<CButton*> group;
  if (m_pParent == nullptr) return group;
  const auto& siblings = m_pParent->GetChildren();
  auto at = std::find(siblings.begin(), siblings.end(), this);
  if (at == siblings.end()) return group;
  // Back to the group's first control, then on to the next group's.
  while (at != siblings.begin() && ((*at)->GetStyle() & WS_GROUP) == 0) --at;
  for (auto it = at; it != siblings.end(); ++it) {
    // The first control carries WS_GROUP itself, so the test must skip it or the loop would end at
    // once.
    if (it != at && ((*it)->GetStyle() & WS_GROUP) != 0) break;
    if (auto* b = dynamic_cast<CButton*>(*it)) group.push_back(b);
  }
  return group;
}

// Packs the check state into the low bits beside the pushed and focus flags. A checked, pushed
// button without focus gives 1 | 4 = 5.
UINT CButton::GetState() const {
  return static_cast<UINT>(m_check) | (m_pushed ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0);
}

// Sets only the pressed look; no click follows from it. Any nonzero value counts as pushed, and an
// unchanged state is not repainted, so the stream of mouse moves during a press stays cheap.
void CButton::SetState(BOOL pushed) {
  if (m_pushed == (pushed != FALSE)) return;
  m_pushed = pushed != FALSE;
  Invalidate();
}

// Tells whether the point packed in a mouse message lies in the client area, with the right and
// bottom edges outside.
bool CButton::Inside(LPARAM lParam) const {
  CRect r;
  GetClientRect(&r);
  // The halves are widened as signed 16-bit numbers because a captured mouse can report places
  // left of or above the button: 0xFFFF must become -1, not 65535.
  int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))), y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Takes the parent's WM_DRAWITEM when it is handed back to the control, so a derived class can
// paint itself by overriding DrawItem. Other messages go on to the base class.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK: return m_check;
    case BM_SETCHECK: SetCheck(static_cast<int>(wParam)); return 0;
    case BM_GETSTATE: return static_cast<LRESULT>(GetState());
    case BM_SETSTATE: SetState(static_cast<BOOL>(wParam)); return 0;
    case BM_CLICK: Click(); return 0;
    case WM_LBUTTONDOWN:
      if (!IsWindowEnabled()) return 0;
      m_pressing = true;
      // With the capture held, the release arrives here even when the pointer has left the button,
      // so the press always has an end.
      SetCapture();
      SetState(TRUE);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging off the button lifts it and dragging back presses it again; m_pressing stays set
      // the whole time.
      if (m_pressing) SetState(Inside(lParam));
      return 0;
    case WM_LBUTTONUP: {
      bool pressed = m_pressing;
      // Cleared before the capture is released, because releasing it brings WM_CAPTURECHANGED,
      // which would otherwise treat this as a press broken off. The capture also goes before
      // Click, so the parent's handler starts with the mouse free.
      m_pressing = false;
      SetState(FALSE);
      if (GetCapture() == this) ReleaseCapture();
      if (!pressed || Inside(lParam)) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse in the middle of a press: the button comes up and no click
      // is sent.
      if (m_pressing) m_pressing = false, SetState(FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && IsWindowEnabled()) m_spaceDown = true, SetState(TRUE);
      return 0;
    case WM_KEYUP:
      // The click happens on release, and only if the matching key-down was seen here. A space
      // pressed in another control and released after the focus moved does nothing.
      if (wParam == VK_SPACE && m_spaceDown) {
        m_spaceDown = false;
        SetState(FALSE);
        Click();
      }
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus while the space bar is held abandons the press, so the later key-up finds
      // m_spaceDown clear.
      if (m_spaceDown) m_spaceDown = false, SetState(FALSE);
      return 0;
    case WM_CHAR:
      // The space bar presses the focused button (the key's up when its down came).
      if (wParam == ' ' && !m_spaceDown) Click();
      return 0;
    case WM_GETDLGCODE: {
      UINT type = m_style & BS_TYPEMASK;
      // Dialog code uses these bits to move the default-button frame, so the default and the plain
      // push button must answer differently.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      return DLGC_BUTTON | (type == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0);
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

// Paints one of four looks in turn: owner-drawn, group box, check or radio box, and push button.
// The first three return early; what is left, including check boxes with BS_PUSHLIKE, is drawn as
// a push button.
void CButton::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  if ((m_style & BS_TYPEMASK) == BS_OWNERDRAW) {
    UINT state = (m_pushed ? ODS_SELECTED : 0) | (GetFocus() == this ? ODS_FOCUS : 0) | (IsWindowEnabled() ? 0 : ODS_DISABLED);
    // The item lives on this stack frame and points at the caller's dc, so a handler may use it
    // only during the call. A button without a parent draws itself through DrawItem.
    DRAWITEMSTRUCT item{ODT_BUTTON, m_nID, 0, ODA_DRAWENTIRE, state, m_hWnd, &dc, r, 0};
    if (m_pParent != nullptr) m_pParent->SendMessage(WM_DRAWITEM, m_nID, reinterpret_cast<LPARAM>(&item));
    else DrawItem(&item);
    return;
  }
  if ((m_style & BS_TYPEMASK) == BS_GROUPBOX) {
    // The frame starts 6 pixels down so that its top line passes behind the caption, whose filled
    // background then covers that part of the line. The caption must therefore be painted after
    // the frame.
    CRect frame(r.left, r.top + 6, r.right, r.bottom);
    dc.FrameRect(frame, kGrey);
    CSize text = AfxGetTextExtent(m_text);
    CRect caption(r.left + 8, r.top, r.left + 8 + text.cx + 4, r.top + text.cy);
    dc.FillSolidRect(caption, GetSysColor(COLOR_BTNFACE));
    dc.SetTextColor(IsWindowEnabled() ? kBlack : kGrey);
    dc.DrawText(m_text, caption, DT_CENTER | DT_SINGLELINE);
    return;
  }
  const DWORD type = m_style & BS_TYPEMASK;
  const bool box = (m_style & BS_PUSHLIKE) == 0 &&
                   (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
                    type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
  if (box) {
    // A check box or radio button: a small square, its mark (half shaded
    // while indeterminate), the caption to its right.
    const int side = std::min(12, static_cast<int>(r.Height()));
    // The square is centred vertically. In a button 20 pixels high, side is 12 and the square runs
    // from 4 to 16 below the top; the mark, 3 pixels in on each side, from 7 to 13.
    CRect square(r.left, r.top + (r.Height() - side) / 2, r.left + side, r.top + (r.Height() - side) / 2 + side);
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    dc.FillSolidRect(square, IsWindowEnabled() ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNFACE));
    dc.FrameRect(square, m_pushed ? kBlack : kGrey);
    CRect mark(square.left + 3, square.top + 3, square.right - 3, square.bottom - 3);
    if (m_check == BST_CHECKED) dc.FillSolidRect(mark, IsWindowEnabled() ? kBlack : kGrey);
    else if (m_check == BST_INDETERMINATE) dc.FillSolidRect(mark, kGrey);
    dc.SetTextColor(IsWindowEnabled() ? kBlack : kGrey);
    dc.DrawText(m_text, CRect(square.right + 4, r.top, r.right, r.bottom), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  // A push-like check box that is checked keeps the pressed look after the mouse is released.
  bool sunken = m_check == BST_CHECKED || m_pushed;
  // Indeterminate: half shaded.
  dc.FillSolidRect(r, sunken ? RGB(210, 210, 210) : m_check == BST_INDETERMINATE ? RGB(225, 225, 225) : GetSysColor(COLOR_BTNFACE));
  dc.FrameRect(r, (m_style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? kBlack : kGrey);
  // The caption's "&x" is drawn as x underlined.
  dc.SetTextColor(IsWindowEnabled() ? kBlack : kGrey);
  dc.DrawText(m_text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// --- CStatic --------------------------------------------------------------

HICON CStatic::SetIcon(HICON icon) {
  HICON old = m_icon;
  m_icon = icon;
  Invalidate();
  return old;
}

void CStatic::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  // The low five style bits hold the kind of static control; the higher bits are separate flags
  // and must be masked off before comparing.
  if ((m_style & 0x1F) == SS_ICON) {
    if (m_icon == nullptr) return;
    // System icons are drawn anew: a disc with the icon's letter.
    const char* letter = reinterpret_cast<const char*>(m_icon);
    CPoint pts[] = {{r.left + 16, r.top}, {r.left + 32, r.top + 16}, {r.left + 16, r.top + 32}, {r.left, r.top + 16}};
    dc.Polygon(pts, 4, letter[0] == '!' ? RGB(230, 180, 0) : letter[0] == 'x' ? RGB(200, 0, 0) : RGB(0, 90, 200));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.DrawText(letter, CRect(r.left, r.top, r.left + 32, r.top + 32), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    return;
  }
  // A label: "&x" is drawn as x underlined, "&&" as one "&".
  dc.SetTextColor(kBlack);
  dc.DrawText(m_text, r, DT_LEFT | DT_WORDBREAK);
}

// --- CRichEditCtrl ----------------------------------------------------------

CRichEditCtrl::CRichEditCtrl() : m_background(GetSysColor(COLOR_WINDOW)) {}

// Gives the offset in m_body at which a line starts, or -1 outside the text. Line -1 stands for
// the line that holds the start of the selection.
int CRichEditCtrl::LineIndex(int line) const {
  if (line == -1) line = LineFromChar(static_cast<int>(m_selStart));
  if (line < 0 || line >= GetLineCount()) return -1;
  return m_lines[static_cast<size_t>(line)];
}

int CRichEditCtrl::LineFromChar(int pos) const {
  if (pos < 0) pos = static_cast<int>(m_selStart);
  auto it = std::upper_bound(m_lines.begin(), m_lines.end(), pos);
  return static_cast<int>(it - m_lines.begin()) - 1;
}

int CRichEditCtrl::LineLength(int line) const {
  int start = LineIndex(line);
  if (start < 0) return 0;
  // The next line's start less one drops the '\n' from the count; the last line has no break and
  // ends with the text.
  int end = line + 1 < GetLineCount() ? m_lines[static_cast<size_t>(line) + 1] - 1 : GetTextLength();
  return end - start;
}

// Stores a selection with 0 <= m_selStart <= m_selEnd <= text length, on which Replace and
// GetTextRange rely. Start -1 puts an empty selection at the end of the text; end -1 reaches to
// the end. In a text of 10 characters, (4, -1) selects 4 to 10, and (8, 3) shrinks to an empty
// selection at 8.
void CRichEditCtrl::SetSel(long start, long end) {
  long n = GetTextLength();
  if (start == -1) {
    m_selStart = m_selEnd = n;
  } else {
    if (end == -1 || end > n) end = n;
    m_selStart = std::clamp<long>(start, 0, n);
    m_selEnd = std::clamp<long>(end, m_selStart, n);
  }
  NotifyPeer(CWndPeerA::paint);
}

// Replaces the selection, or inserts at the caret when the selection is empty. A null text counts
// as empty and so deletes the selection.
void CRichEditCtrl::ReplaceSel(const char* text, BOOL) {
  std::string_view t = text ? text : "";
  int start = static_cast<int>(m_selStart);
  Replace(start, static_cast<int>(m_selEnd), t);
}

// The one place here where m_body and the line table change together. It needs 0 <= start <= end
// <= length, and leaves an empty selection after the new text. With "ab\ncd" and "X\r\nY" put in
// at 1, the body becomes "aX\nYb\ncd", the starts become 0, 3 and 6, and the caret stands at 1 + 3
// = 4.
void CRichEditCtrl::Replace(int start, int end, std::string_view text) {
  // One break per "\r\n", "\r" or "\n".
  std::string in;
  in.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      in += '\n';
    } else {
      in += text[i];
    }
  }
  // The offsets refer to the body with single '\n' breaks, so the new text has to be converted
  // before it goes in.
  m_body.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), in);
  // Line starts up to start stay; the rest are found again from there.
  auto keep = std::upper_bound(m_lines.begin(), m_lines.end(), start);
  m_lines.erase(keep, m_lines.end());
  // A line start at or before start comes from a break before start, which the edit did not touch.
  // Scanning from start therefore finds exactly the starts that were erased, and an append costs
  // only the length of the new text.
  for (size_t i = static_cast<size_t>(start); i < m_body.size(); ++i)
    if (m_body[i] == '\n') m_lines.push_back(static_cast<int>(i) + 1);
  m_selStart = m_selEnd = start + static_cast<long>(in.size());
  // The edit may have removed the line at the top of the window; the view falls back to the last
  // line left.
  if (m_firstVisible >= GetLineCount()) m_firstVisible = std::max(0, GetLineCount() - 1);
  KeepCaretVisible();
  NotifyPeer(CWndPeerA::paint);
  // EN_CHANGE goes out only if the owner asked for it with ENM_CHANGE, and only after text, lines
  // and selection agree, because the handler may read them.
  if ((m_eventMask & ENM_CHANGE) != 0 && m_pParent != nullptr && m_hWnd != nullptr)
    m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), EN_CHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

DWORD CRichEditCtrl::SetEventMask(DWORD mask) {
  const DWORD old = m_eventMask;
  m_eventMask = mask;
  return old;
}

void CRichEditCtrl::KeepCaretVisible() {
  if ((m_options & ECO_AUTOVSCROLL) == 0) return;
  int line = LineFromChar(static_cast<int>(m_selEnd));
  int visible = GetVisibleLineCount();
  if (line < m_firstVisible) m_firstVisible = line;
  else if (line >= m_firstVisible + visible) m_firstVisible = line - visible + 1;
}

// Both ends are clamped, and the end to no less than the start, so offsets out of range give a
// shorter or empty string and substr cannot throw.
CString CRichEditCtrl::GetTextRange(int start, int end) const {
  start = std::clamp(start, 0, GetTextLength());
  end = std::clamp(end, start, GetTextLength());
  return CString(std::string_view(m_body).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

void CRichEditCtrl::SetText(const char* text) {
  m_firstVisible = 0;
  Replace(0, GetTextLength(), text ? text : "");
  // Replace leaves the caret behind the new text; a fresh text starts with it at the front.
  m_selStart = m_selEnd = 0;
  // m_text is brought up to date here but not in Replace, which is why WM_GETTEXT reads m_body
  // instead.
  m_text = CString(m_body);
}

BOOL CRichEditCtrl::SetReadOnly(BOOL readOnly) {
  if (readOnly) m_style |= ES_READONLY;
  else m_style &= ~ES_READONLY;
  return TRUE;
}

// Combines the flags as op says and returns the result, not the former options. An op other than
// set, or, and is taken as exclusive or.
UINT CRichEditCtrl::SetOptions(UINT op, UINT flags) {
  switch (op) {
    case ECOOP_SET: m_options = flags; break;
    case ECOOP_OR: m_options |= flags; break;
    case ECOOP_AND: m_options &= flags; break;
    default: m_options ^= flags; break;
  }
  return m_options;
}

COLORREF CRichEditCtrl::SetBackgroundColor(BOOL useSysColor, COLORREF colour) {
  COLORREF old = m_background;
  m_background = useSysColor ? GetSysColor(COLOR_WINDOW) : colour;
  NotifyPeer(CWndPeerA::paint);
  return old;
}

// Counts whole lines only but never gives less than 1, so scrolling still works in a window lower
// than one line.
int CRichEditCtrl::GetVisibleLineCount() const {
  CRect r;
  GetClientRect(&r);
  return std::max(1, static_cast<int>(r.Height()) / LineHeight());
}

void CRichEditCtrl::LineScroll(int lines, int) {
  m_firstVisible = std::clamp(m_firstVisible + lines, 0, std::max(0, GetLineCount() - 1));
  NotifyPeer(CWndPeerA::paint);
}

// Puts the last full page in view, unlike LineScroll, which can go on past it.
void CRichEditCtrl::ScrollToEnd() {
  m_firstVisible = std::max(0, GetLineCount() - GetVisibleLineCount());
  NotifyPeer(CWndPeerA::paint);
}

LRESULT CRichEditCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case 0x0448:  // EM_SETTARGETDEVICE: no device and width 0 wraps to the window
      m_wrap = wParam == 0 && lParam == 0;
      Invalidate();
      return TRUE;
    case WM_CREATE:
      // The edit styles are the first options (same bits).
      m_options |= m_style & (ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL | ES_READONLY | ES_SAVESEL);
      return 0;
    case WM_SETTEXT:
      SetText(reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_GETTEXTLENGTH: return GetTextLength();
    case WM_GETTEXT: {
      // The text as it stands (what was appended too), cut to the buffer.
      auto* out = reinterpret_cast<char*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // wParam counts the terminator as well. With "hello" and wParam 5, four characters and the
      // zero are written, and 4 is returned.
      size_t n = std::min(m_body.size(), static_cast<size_t>(wParam) - 1);
      memcpy(out, m_body.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    // The rich edit's messages.
    case EM_SETSEL:
      SetSel(static_cast<long>(static_cast<intptr_t>(wParam)), static_cast<long>(lParam));
      return 0;
    case EM_EXSETSEL:
      // The same CHARRANGE rules hold as in SetSel, including -1 for the end of the text.
      if (const auto* r = reinterpret_cast<const CHARRANGE*>(lParam)) SetSel(r->cpMin, r->cpMax);
      return m_selEnd;
    case EM_EXGETSEL:
      if (auto* r = reinterpret_cast<CHARRANGE*>(lParam)) r->cpMin = m_selStart, r->cpMax = m_selEnd;
      return 0;
    case EM_GETSELTEXT: {
      std::string text = GetTextRange(static_cast<int>(m_selStart), static_cast<int>(m_selEnd)).str();
      // The message carries no buffer size, so the caller must provide room for the whole
      // selection and a terminating zero.
      if (auto* out = reinterpret_cast<char*>(lParam)) memcpy(out, text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    case EM_REPLACESEL:
      ReplaceSel(reinterpret_cast<const char*>(lParam), wParam != 0);
      return 0;
    case EM_FINDTEXT: case EM_FINDTEXTEX: {
      auto* f = reinterpret_cast<FINDTEXTEXA*>(lParam);
      if (f == nullptr) return -1;
      long at = Find(static_cast<UINT>(wParam), f->chrg.cpMin, f->chrg.cpMax, f->lpstrText);
      // Both messages are read through the longer structure, whose first fields match the shorter
      // one. Only the EX form has chrgText, so writing it for the plain message would run past the
      // caller's structure.
      if (message == EM_FINDTEXTEX) {
        long n = f->lpstrText != nullptr ? static_cast<long>(strlen(f->lpstrText)) : 0;
        f->chrgText = at < 0 ? CHARRANGE{-1, -1} : CHARRANGE{static_cast<LONG>(at), static_cast<LONG>(at + n)};
      }
      return at;
    }
    case EM_GETSCROLLPOS:
      if (auto* p = reinterpret_cast<POINT*>(lParam)) *p = POINT(0, m_firstVisible * LineHeight());
      return 1;
    case EM_SETEVENTMASK: {
      UINT old = m_eventMask;
      m_eventMask = static_cast<UINT>(lParam);
      return old;
    }
    case EM_GETEVENTMASK: return m_eventMask;
    case EM_SETREADONLY: SetReadOnly(wParam != 0); return TRUE;
    case WM_COPY: {
      std::string text = GetTextRange(static_cast<int>(m_selStart), static_cast<int>(m_selEnd)).str(), out;
      // The body holds one '\n' for each break, while Windows clipboard text expects "\r\n". An
      // empty selection leaves the clipboard as it was.
      for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
      if (!out.empty()) AfxSetClipboardText(CString(out.c_str()));
      return 0;
    }
    case WM_MOUSEWHEEL:
      // The high word is the signed wheel distance. A positive value means away from the user,
      // which scrolls three lines towards the start.
      LineScroll(static_cast<int16_t>(HIWORD(wParam)) > 0 ? -3 : 3);
      return 0;
    case WM_LBUTTONDOWN: {
      int line = m_firstVisible + HIWORD(static_cast<uintptr_t>(lParam)) / LineHeight();
      // A click below the text lands on the last line. The caret goes to the start of the line, as
      // the horizontal position is not used.
      line = std::min(line, GetLineCount() - 1);
      int pos = LineIndex(line);
      SetSel(pos, pos);
      return 0;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

namespace {
// Decides what counts as part of a word for whole-word searches. Bytes from 0x80 up count as
// letters, so a UTF-8 character next to a match keeps it from being taken for a whole word.
bool WordByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
// Compares exactly n bytes, so both texts must have that many from the given place on. Without
// matchCase only A to Z are folded; other letters must match byte for byte.
bool SameText(const char* a, const char* b, size_t n, bool matchCase) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (!matchCase) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// Returns the offset of the first match in the direction asked for, or -1. A search down accepts
// matches lying wholly between from and to; a search up starts with the match that ends at from
// and moves towards the front. In "abcabc", looking up for "abc" from 6 finds 3, and from 5 finds
// 0. A negative to means the text's own end or beginning, and an empty or null text is not found.
long CRichEditCtrl::Find(UINT flags, long from, long to, const char* what) const {
  if (what == nullptr || *what == 0) return -1;
  const long n = static_cast<long>(strlen(what)), size = GetTextLength();
  const bool down = (flags & FR_DOWN) != 0, matchCase = (flags & FR_MATCHCASE) != 0;
  const bool whole = (flags & FR_WHOLEWORD) != 0;
  auto fits = [&](long at) {
    if (!SameText(m_body.data() + at, what, static_cast<size_t>(n), matchCase)) return false;
    if (!whole) return true;
    // The ends of the text serve as word borders, and testing for them first keeps the
    // neighbouring reads inside m_body.
    return (at == 0 || !WordByte(m_body[static_cast<size_t>(at) - 1])) &&
           (at + n >= size || !WordByte(m_body[static_cast<size_t>(at + n)]));
  };
  from = std::clamp<long>(from, 0, size);
  if (down) {
    long end = to < 0 || to > size ? size : to;
    for (long at = from; at + n <= end; ++at)
      if (fits(at)) return at;
    return -1;
  }
  long low = to < 0 ? 0 : std::min<long>(to, size);
  // When the text searched for is longer than the space before from, the first candidate is below
  // low and the loop does not run.
  for (long at = std::min(from, size) - n; at >= low; --at)
    if (fits(at)) return at;
  return -1;
}

// Draws whole lines from m_firstVisible down until the visible rows are used up. With m_wrap on,
// one line can take several rows, so rows and lines are counted separately.
void CRichEditCtrl::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, m_background);
  dc.SetTextColor(kBlack);
  int visible = GetVisibleLineCount();
  // Leaves 4 pixels for margins and stays at 1 or more, so the wrapping below has a usable limit
  // in a very narrow window.
  const int width = std::max(1, static_cast<int>(r.Width()) - 4);
  int row = 0;
  for (int line = m_firstVisible; row < visible && line < GetLineCount(); ++line) {
    std::string text = GetTextRange(LineIndex(line), LineIndex(line) + LineLength(line)).str();
    std::replace(text.begin(), text.end(), '\t', ' ');
    // Wrapped: rows broken after the last space that fits (a word wider
    // than the window is broken where it stops fitting).
    std::vector<std::string> rows;
    while (m_wrap && !text.empty() && dc.GetTextExtent(CString(text)).cx > width) {
      // Starting at 1 makes each row take at least one byte, without which a window narrower than
      // one character would loop forever. The second loop moves past UTF-8 continuation bytes
      // (10xxxxxx) so that no character is split between rows.
      size_t fit = 1;
      while (fit < text.size() && dc.GetTextExtent(CString(text.substr(0, fit + 1))).cx <= width) ++fit;
      while (fit < text.size() && (static_cast<unsigned char>(text[fit]) & 0xC0) == 0x80) ++fit;
      // Looks for a space up to and including position fit. If "hello w" fits of "hello world",
      // fit is 7, the space is at 5 and the cut at 6, giving "hello " and "world". A space at
      // position 0 is ignored, as it would make a row of nothing but that space.
      size_t space = text.rfind(' ', fit);
      size_t cut = space != std::string::npos && space > 0 ? space + 1 : fit;
      rows.push_back(text.substr(0, cut));
      text.erase(0, cut);
    }
    // Pushed even when empty, so a blank line still takes up a row.
    rows.push_back(text);
    for (const std::string& t : rows) {
      if (row >= visible) break;
      dc.DrawText(CString(t), CRect(r.left + 2, r.top + row * LineHeight(), r.right, r.top + (row + 1) * LineHeight()),
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      ++row;
    }
  }
}

// --- CListCtrl --------------------------------------------------------------

CListCtrl* CHeaderCtrl::List() const { return dynamic_cast<CListCtrl*>(m_pParent); }

// With a CListCtrl as parent the header shows the list's columns; otherwise it has its own
// m_items. The same split runs through the other methods of this class.
int CHeaderCtrl::GetItemCount() const {
  const CListCtrl* list = List();
  return list != nullptr ? list->GetColumnCount() : static_cast<int>(m_items.size());
}

// Only a header standing alone takes items; inside a list columns come from
// CListCtrl::InsertColumn, and this returns -1. An index past the end appends, and fields missing
// from the mask keep the defaults of Item.
int CHeaderCtrl::InsertItem(int index, const HDITEM* item) {
  if (List() != nullptr || item == nullptr || index < 0) return -1;
  index = std::min(index, GetItemCount());
  Item own;
  if ((item->mask & HDI_WIDTH) != 0) own.width = item->cxy;
  if ((item->mask & HDI_FORMAT) != 0) own.format = item->fmt;
  if ((item->mask & HDI_TEXT) != 0 && item->pszText != nullptr) own.text = item->pszText;
  m_items.insert(m_items.begin() + index, own);
  Invalidate();
  return index;
}

// The index is the item's number, not its place on screen. Inside a list the left edge comes from
// ColumnLeft, which takes column order and horizontal scrolling into account, so it can be
// negative.
BOOL CHeaderCtrl::GetItemRect(int index, CRect* rect) const {
  if (index < 0 || index >= GetItemCount() || rect == nullptr) return FALSE;
  const CListCtrl* list = List();
  if (list == nullptr) {
    int x = 0;
    for (int i = 0; i < index; ++i) x += m_items[static_cast<size_t>(i)].width;
    *rect = CRect(x, 0, x + m_items[static_cast<size_t>(index)].width, Height());
    return TRUE;
  }
  int x = list->ColumnLeft(index);
  *rect = CRect(x, 0, x + list->GetColumnWidth(index), Height());
  return TRUE;
}

BOOL CHeaderCtrl::GetItem(int index, HDITEM* item) const {
  if (index < 0 || index >= GetItemCount() || item == nullptr) return FALSE;
  const CListCtrl* list = List();
  if (list == nullptr) {
    const Item& own = m_items[static_cast<size_t>(index)];
    if ((item->mask & HDI_WIDTH) != 0) item->cxy = own.width;
    if ((item->mask & HDI_FORMAT) != 0) item->fmt = own.format;
    if ((item->mask & HDI_ORDER) != 0) item->iOrder = index;
    if ((item->mask & HDI_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
      // One place is kept for the terminator. The test above makes cchTextMax at least 1, so the
      // subtraction cannot wrap around.
      size_t n = std::min(static_cast<size_t>(own.text.GetLength()), static_cast<size_t>(item->cchTextMax) - 1);
      memcpy(item->pszText, own.text.GetString(), n);
      item->pszText[n] = '\0';
    }
    return TRUE;
  }
  const auto& column = list->m_columns[static_cast<size_t>(index)];
  if ((item->mask & HDI_WIDTH) != 0) item->cxy = column.width;
  // Alignment and header flags are stored apart in the list, because the list draws its cells by
  // the alignment alone. They are joined again here.
  if ((item->mask & HDI_FORMAT) != 0) item->fmt = column.format | column.headerKind;
  if ((item->mask & HDI_ORDER) != 0) {
    const auto& order = list->m_order;
    // The order is the column's place in m_order: with m_order {2, 0, 1}, column 0 stands at place
    // 1.
    item->iOrder = static_cast<int>(std::find(order.begin(), order.end(), index) - order.begin());
  }
  if ((item->mask & HDI_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
    const CString& text = column.heading;
    size_t n = std::min(static_cast<size_t>(text.GetLength()), static_cast<size_t>(item->cchTextMax) - 1);
    memcpy(item->pszText, text.GetString(), n);
    item->pszText[n] = '\0';
  }
  return TRUE;
}

// Looks for dividers before headers, because a divider's zone of 4 pixels on either side lies over
// the neighbouring headers. With a right edge at 100, x from 96 to 103 hits the divider. Outside
// the items the result is -1 with HHT_NOWHERE.
int CHeaderCtrl::HitTest(HDHITTESTINFO* info) const {
  if (info == nullptr) return -1;
  info->flags = HHT_NOWHERE;
  info->iItem = -1;
  if (info->pt.y < 0 || info->pt.y >= Height()) return -1;
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (info->pt.x >= r.right - 4 && info->pt.x < r.right + 4) {
      info->flags = HHT_ONDIVIDER, info->iItem = i;
      return i;
    }
  }
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (info->pt.x >= r.left && info->pt.x < r.right) {
      info->flags = HHT_ONHEADER, info->iItem = i;
      return i;
    }
  }
  return -1;
}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM || lParam == 0) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

BOOL CHeaderCtrl::SetItem(int index, const HDITEM* item) {
  if (index < 0 || index >= GetItemCount() || item == nullptr) return FALSE;
  CListCtrl* list = List();
  if (list == nullptr) {
    Item& own = m_items[static_cast<size_t>(index)];
    if ((item->mask & HDI_WIDTH) != 0) own.width = item->cxy;
    if ((item->mask & HDI_FORMAT) != 0) own.format = item->fmt;
    if ((item->mask & HDI_TEXT) != 0 && item->pszText != nullptr) own.text = item->pszText;
    Invalidate();
    return TRUE;
  }
  auto& column = list->m_columns[static_cast<size_t>(index)];
  if ((item->mask & HDI_FORMAT) != 0) {
    // Splits the format the way GetItem joins it: alignment for the cells, string and owner-draw
    // flags for the header.
    column.format = item->fmt & LVCFMT_JUSTIFYMASK;
    column.headerKind = item->fmt & (HDF_STRING | HDF_OWNERDRAW);
  }
  // Goes through the list so that the horizontal scroll is clamped to the new total width, and so
  // that the automatic widths work here too.
  if ((item->mask & HDI_WIDTH) != 0) list->SetColumnWidth(index, item->cxy);
  Invalidate();
  list->Invalidate();
  return TRUE;
}

LRESULT CHeaderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case HDM_GETITEMCOUNT: return GetItemCount();
    case HDM_INSERTITEMA: return InsertItem(static_cast<int>(wParam), reinterpret_cast<const HDITEM*>(lParam));
    case HDM_GETITEMA: return GetItem(static_cast<int>(wParam), reinterpret_cast<HDITEM*>(lParam));
    case HDM_SETITEMA: return SetItem(static_cast<int>(wParam), reinterpret_cast<const HDITEM*>(lParam));
    case HDM_HITTEST: return HitTest(reinterpret_cast<HDHITTESTINFO*>(lParam));
    case WM_LBUTTONDOWN: {
      CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      HDHITTESTINFO hit{p, 0, -1};
      HitTest(&hit);
      // Presses on a divider or on empty space are ignored.
      if (hit.flags != HHT_ONHEADER) return 0;
      m_nPressed = hit.iItem;
      SetCapture();
      Invalidate();
      // The header lies at the top left of the list: the same coordinates.
      if (CListCtrl* list = List()) list->Clicked(p, (wParam & MK_CONTROL) != 0);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (m_nPressed >= 0) {
        // Reset before the capture is released; the WM_CAPTURECHANGED this causes then finds no
        // pressed item and does nothing.
        m_nPressed = -1;
        Invalidate();
        if (message == WM_LBUTTONUP && GetCapture() == this) ReleaseCapture();
      }
      return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CHeaderCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  const CListCtrl* list = List();
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    int kind = list != nullptr ? list->m_columns[static_cast<size_t>(i)].headerKind : m_items[static_cast<size_t>(i)].format;
    if ((kind & HDF_OWNERDRAW) != 0) {
      // The owner paints the item, and the frame is added afterwards so that the owner's drawing
      // cannot cover it.
      DRAWITEMSTRUCT item{ODT_HEADER, m_nID, static_cast<UINT>(i), ODA_DRAWENTIRE,
                          i == m_nPressed ? ODS_SELECTED : 0u, m_hWnd, &dc, r, 0};
      if (m_pParent != nullptr) m_pParent->SendMessage(WM_DRAWITEM, m_nID, reinterpret_cast<LPARAM>(&item));
      else DrawItem(&item);
      dc.FrameRect(r, kGrey);
      continue;
    }
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    dc.FrameRect(r, kGrey);
    dc.SetTextColor(kBlack);
    const CString& text = list != nullptr ? list->m_columns[static_cast<size_t>(i)].heading : m_items[static_cast<size_t>(i)].text;
    dc.DrawText(text, CRect(r.left + 4, r.top, r.right, r.bottom),
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

CListCtrl::CListCtrl() : m_textColour(GetSysColor(COLOR_WINDOWTEXT)) {}

// Finds the header among the children. The remembered pointer is only compared until it turns up
// in the list, so one left over from a destroyed header is not followed. Comparing pointers also
// saves the dynamic_cast on most calls.
CHeaderCtrl* CListCtrl::Header() const {
  // Rows ask for it often: the last one found while it is still a child.
  for (CWnd* c : m_children)
    if (c == m_pHeaderSeen) return m_pHeaderSeen;
  m_pHeaderSeen = nullptr;
  for (CWnd* c : m_children)
    if (auto* h = dynamic_cast<CHeaderCtrl*>(c)) return m_pHeaderSeen = h;
  return nullptr;
}

// Creates, places, and shows or hides the header to suit the present style. It is created on first
// need and afterwards only hidden, so leaving report view keeps it. With tell set, the list is
// sent WM_PARENTNOTIFY, as for a child window made in the ordinary way.
void CListCtrl::LayoutHeader(bool tell) {
  if (m_hWnd == nullptr) return;
  bool wanted = (m_style & LVS_TYPEMASK) == LVS_REPORT && (m_style & LVS_NOCOLUMNHEADER) == 0;
  CRect client;
  GetClientRect(&client);
  CRect place(0, 0, client.right, CHeaderCtrl::Height());
  CHeaderCtrl* h = Header();
  if (h == nullptr && wanted) {
    if (!m_header.CreateEx(0, "SysHeader32", "", WS_CHILD, place, this, 0)) return;
    if (tell) {
      // The notification may run code that destroys the list. The handle is copied first, so that
      // the test below does not read a member of an object that may be gone.
      HWND self = m_hWnd;
      SendMessage(WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 0), reinterpret_cast<LPARAM>(m_header.m_hWnd));
      if (!IsWindow(self)) return;
    }
    h = Header();  // perhaps another object's by now
    if (h == nullptr) return;
  }
  if (h == nullptr) return;
  CRect now;
  h->GetWindowRect(&now);
  ScreenToClient(&now);
  // Moves the window only when its place really changes, as the layout runs on each resize and
  // column change.
  if (now != place) h->MoveWindow(place, FALSE);
  // A header without columns stays hidden, in step with HeaderHeight, which then reserves no space
  // for it.
  bool show = wanted && !m_columns.empty();
  if (show != ((h->GetStyle() & WS_VISIBLE) != 0)) h->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

// The space the header takes above the rows, or 0 when there is none. Row positions, hit tests and
// page sizes start from this value, so they must not assume that a header is there.
int CListCtrl::HeaderHeight() const {
  return (m_style & LVS_TYPEMASK) == LVS_REPORT && (m_style & LVS_NOCOLUMNHEADER) == 0 && !m_columns.empty() &&
                 Header() != nullptr
             ? CHeaderCtrl::Height()
             : 0;
}

// Rows reach past the client area to its right and bottom edges (the update
// area is cut to the client when read); rows below the window are not asked.
constexpr LONG kFar = 1 << 28;

// Repaints from a row down to the bottom, as needed when rows move up or down. A row above the
// visible part counts as the first visible one. With m_top 5 and rows 18 pixels high, row 7 starts
// 36 pixels below the header.
void CListCtrl::InvalidateFrom(int row) {
  LONG top = HeaderHeight() + std::max(0, row - m_top) * GetRowHeight();
  if (top >= m_rect.Height()) return;
  CRect r(0, top, kFar, kFar);
  InvalidateRect(&r);
}

BOOL CListCtrl::RedrawItems(int first, int last) {
  if (first < 0 || last < first || first >= GetItemCount()) return FALSE;
  last = std::min(last, GetItemCount() - 1);
  LONG top = HeaderHeight() + (first - m_top) * GetRowHeight();
  LONG bottom = HeaderHeight() + (last - m_top + 1) * GetRowHeight();
  // The rows exist but lie outside the window: nothing is repainted, yet the call succeeds.
  if (bottom <= 0 || top >= m_rect.Height()) return TRUE;
  CRect r(0, top, kFar, bottom);
  InvalidateRect(&r);
  return TRUE;
}

int CListCtrl::TotalWidth() const {
  int w = 0;
  for (const Column& c : m_columns) w += c.width;
  return w;
}

// Adds up the widths of the columns shown before this one. With widths {50, 30, 20}, order {2, 0,
// 1} and a scroll of 10, column 1 starts at -10 + 20 + 50 = 60. A number not in m_order gives the
// right edge of the last column.
int CListCtrl::ColumnLeft(int column) const {
  int x = -m_xScroll;
  for (int c : m_order) {
    if (c == column) return x;
    x += m_columns[static_cast<size_t>(c)].width;
  }
  return x;
}

// The icon's width and a gap of 2 pixels, or 0 without a small image list, in which case labels
// move left.
int CListCtrl::IconWidth() const {
  int cx = 0, cy = 0;
  return m_smallImages != nullptr && m_smallImages->GetIconSize(&cx, &cy) ? cx + 2 : 0;
}

// Inserts a column and renumbers what refers to columns by number. m_order must stay a permutation
// of 0 to count - 1. Inserting column 1 with order {2, 0, 1} first raises the later numbers to {3,
// 0, 2} and then puts 1 at place 1, giving {3, 1, 0, 2}.
int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) {
  column = std::clamp(column, 0, GetColumnCount());
  m_columns.insert(m_columns.begin() + column, Column{heading ? heading : "", width, format & LVCFMT_JUSTIFYMASK});
  for (int& c : m_order)
    if (c >= column) ++c;
  m_order.insert(m_order.begin() + std::min<size_t>(static_cast<size_t>(column), m_order.size()), column);
  // Rows hold texts only as far as they were set; shorter ones need no change, since a missing
  // text reads as empty.
  for (Row& r : m_rows)
    if (static_cast<int>(r.texts.size()) > column) r.texts.insert(r.texts.begin() + column, CString());
  LayoutHeader(false);
  Invalidate();
  return column;
}

BOOL CListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return FALSE;
  m_columns.erase(m_columns.begin() + column);
  // The column is sure to be found, as m_order holds each column number once.
  m_order.erase(std::find(m_order.begin(), m_order.end(), column));
  for (int& c : m_order)
    if (c > column) --c;
  // The column is already gone from m_columns, so GetColumnCount is the new count here. Deleting
  // column 1 of 4 copies flag 2 to 1 and 3 to 2, then clears flag 3, which no longer has a column.
  for (Row& r : m_rows) {
    if (static_cast<int>(r.texts.size()) > column) r.texts.erase(r.texts.begin() + column);
    // Callback flags of the later columns move down with them.
    for (int c = column; c < GetColumnCount(); ++c) r.SetCallback(c, r.IsCallback(c + 1));
    r.SetCallback(GetColumnCount(), false);
  }
  // The list may now be narrower than the scroll position allows.
  ClampScroll();
  LayoutHeader(false);
  Invalidate();
  return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? m_columns[static_cast<size_t>(column)].width : 0;
}

// Takes a width in pixels or one of the two automatic values. Automatic sizing measures each row
// and, for callback texts, asks the parent for each of them, which takes time in a long list.
// Other negative widths become 0.
BOOL CListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return FALSE;
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    // The widest text and the cell's margins of 6 pixels on each side.
    int widest = 0;
    for (int row = 0; row < GetItemCount(); ++row)
      widest = std::max(widest, GetStringWidth(GetItemText(row, column)));
    if (width == LVSCW_AUTOSIZE_USEHEADER)
      widest = std::max(widest, GetStringWidth(m_columns[static_cast<size_t>(column)].heading));
    width = widest + 12;
  }
  m_columns[static_cast<size_t>(column)].width = std::max(width, 0);
  ClampScroll();
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMN* info) const {
  if (column < 0 || column >= GetColumnCount() || info == nullptr) return FALSE;
  const Column& c = m_columns[static_cast<size_t>(column)];
  if ((info->mask & LVCF_FMT) != 0) info->fmt = c.format;
  if ((info->mask & LVCF_WIDTH) != 0) info->cx = c.width;
  if ((info->mask & LVCF_TEXT) != 0 && info->pszText != nullptr && info->cchTextMax > 0) {
    size_t n = std::min<size_t>(static_cast<size_t>(c.heading.GetLength()), static_cast<size_t>(info->cchTextMax - 1));
    std::memcpy(info->pszText, c.heading.GetString(), n);
    info->pszText[n] = '\0';
  }
  return TRUE;
}

// Accepts the order only if it names each column exactly once, which ColumnLeft, Draw and
// DeleteColumn depend on. The sorted copy must read 0, 1, 2 and so on: {2, 0, 1} passes, {0, 0, 2}
// is refused and nothing changes.
BOOL CListCtrl::SetColumnOrderArray(int count, const int* order) {
  if (count != GetColumnCount() || order == nullptr) return FALSE;
  std::vector<int> next(order, order + count);
  std::vector<int> sorted = next;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < count; ++i)
    if (sorted[static_cast<size_t>(i)] != i) return FALSE;
  m_order = std::move(next);
  Invalidate();
  return TRUE;
}

// count is the room in the caller's array; fewer places than columns is refused before anything is
// written.
BOOL CListCtrl::GetColumnOrderArray(int* order, int count) const {
  if (order == nullptr || count < GetColumnCount()) return FALSE;
  std::copy(m_order.begin(), m_order.end(), order);
  return TRUE;
}

int CListCtrl::GetStringWidth(const char* text) const { return AfxGetTextExtent(text != nullptr ? text : "").cx; }

// Marks whether a cell's text is asked from the parent. The first 64 columns share one 64-bit
// word, so ordinary rows need no extra memory; column 70 would use entry 6 of callbacksFar.
// Clearing a flag beyond that vector's end does nothing, as missing entries already mean off.
void CListCtrl::Row::SetCallback(int column, bool on) {
  if (column < 64) {
    callbackBits = on ? (callbackBits | (uint64_t{1} << column)) : (callbackBits & ~(uint64_t{1} << column));
    return;
  }
  auto at = static_cast<size_t>(column - 64);
  if (at >= callbacksFar.size()) {
    if (!on) return;
    callbacksFar.resize(at + 1);
  }
  callbacksFar[at] = on;
}

// Inserts a row and returns the index it really got. In a sorted list that can differ from the one
// asked for, so callers must go on with the returned value.
int CListCtrl::InsertItem(int row, const char* text, int image) {
  row = std::clamp(row, 0, GetItemCount());
  Row r;
  // LPSTR_TEXTCALLBACK is a marker value, not an address that can be read, so it must be
  // recognised before the text is used. Such a row has no label to sort by and goes where it was
  // asked to.
  bool callback = text == LPSTR_TEXTCALLBACK;
  if ((GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) != 0 && !callback) {
    // The row's place by its label, whatever index was asked for.
    const char* label = text != nullptr ? text : "";
    auto compare = [label](const CString& other) {
      auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
      const auto* a = reinterpret_cast<const unsigned char*>(label);
      const auto* b = reinterpret_cast<const unsigned char*>(other.GetString());
      for (size_t i = 0;; ++i) {
        // Letters are compared without case first. Labels equal in that way are then ordered by
        // strcmp, so "Apple" comes before "apple" in an ascending list.
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
        if (a[i] == 0) break;
      }
      return strcmp(label, other);
    };
    bool descending = (GetStyle() & LVS_SORTASCENDING) == 0;
    row = 0;
    // Walks down to the first row that belongs after the new one, so equal labels are added behind
    // those already there. Between "apple" and "Cherry", "banana" passes the first, stops at the
    // second and becomes row 1. The search is linear and expects the rows to be in order already.
    while (row < GetItemCount()) {
      int c = compare(GetItemText(row, 0));
      if (descending ? c > 0 : c < 0) break;
      ++row;
    }
  }
  r.texts.push_back(text != nullptr && !callback ? text : "");
  r.SetCallback(0, callback);
  r.image = image;
  // State image 1 is the empty check box and 2 the ticked one.
  if ((m_exListStyle & LVS_EX_CHECKBOXES) != 0) r.state = INDEXTOSTATEIMAGEMASK(1);
  m_rows.insert(m_rows.begin() + row, std::move(r));
  InvalidateFrom(row);
  return row;
}

// Stores a cell's text, lengthening the row's texts when needed. A null text empties the cell, and
// LPSTR_TEXTCALLBACK marks it to be asked for; a normal text set later removes that mark.
BOOL CListCtrl::SetItemText(int row, int column, const char* text) {
  if (row < 0 || row >= GetItemCount() || column < 0) return FALSE;
  Row& r = m_rows[static_cast<size_t>(row)];
  auto& texts = r.texts;
  if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
  bool callback = text == LPSTR_TEXTCALLBACK;
  r.SetCallback(column, callback);
  texts[static_cast<size_t>(column)] = text != nullptr && !callback ? text : "";
  Invalidate();
  return TRUE;
}

// Returns the stored text or, for a callback cell, what the parent answers to LVN_GETDISPINFO. The
// parent is asked anew on each call, painting included, so its handler has to be quick. A row or
// column out of range gives an empty string.
CString CListCtrl::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0) return CString();
  const Row& r = m_rows[static_cast<size_t>(row)];
  if (r.IsCallback(column)) {
    char buffer[1024] = "";
    NMLVDISPINFO info{};
    info.hdr.code = LVN_GETDISPINFO;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(sizeof buffer);
    info.item.lParam = static_cast<LPARAM>(r.data);
    const_cast<CListCtrl*>(this)->NotifyParent(info.hdr);
    // The parent may point at a text of its own instead of filling ours.
    const char* text = info.item.pszText != nullptr && info.item.pszText != LPSTR_TEXTCALLBACK ? info.item.pszText : "";
    // The length is bounded because the text comes from the parent: at most 1023 characters in our
    // buffer, and 1 MiB through a pointer of the parent's own. The result is a copy, so the parent
    // may reuse its memory afterwards.
    return CString(text, static_cast<int>(strnlen(text, text == buffer ? sizeof buffer - 1 : 1u << 20)));
  }
  return column < static_cast<int>(r.texts.size()) ? r.texts[static_cast<size_t>(column)] : CString();
}

int CListCtrl::InsertItem(const LVITEM* item) {
  if (item == nullptr) return -1;
  // Without LVIF_IMAGE the row gets -1, which Draw takes to mean no icon.
  int row = InsertItem(item->iItem, (item->mask & LVIF_TEXT) != 0 ? item->pszText : "",
                       (item->mask & LVIF_IMAGE) != 0 ? item->iImage : -1);
  Row& r = m_rows[static_cast<size_t>(row)];
  if ((item->mask & LVIF_PARAM) != 0) r.data = static_cast<DWORD_PTR>(item->lParam);
  // Written straight into the new row, so no LVN_ITEMCHANGING or LVN_ITEMCHANGED is sent. Bits
  // outside the mask stay, among them the check box image set on insertion.
  if ((item->mask & LVIF_STATE) != 0) r.state = (r.state & ~item->stateMask) | (item->state & item->stateMask);
  return row;
}

BOOL CListCtrl::SetItem(const LVITEM* item) {
  if (item == nullptr || item->iItem < 0 || item->iItem >= GetItemCount() || item->iSubItem < 0) return FALSE;
  if ((item->mask & LVIF_TEXT) != 0) SetItemText(item->iItem, item->iSubItem, item->pszText);
  Row& r = m_rows[static_cast<size_t>(item->iItem)];
  if ((item->mask & LVIF_IMAGE) != 0 && item->iSubItem == 0) r.image = item->iImage;
  if ((item->mask & LVIF_PARAM) != 0) r.data = static_cast<DWORD_PTR>(item->lParam);
  // Unlike on insertion, the change goes through SetItemState, so the parent is told and may
  // refuse it. It comes last, once text, image and data are in place.
  if ((item->mask & LVIF_STATE) != 0) SetItemState(item->iItem, item->state, item->stateMask);
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::GetItem(LVITEM* item) const {
  if (item == nullptr || item->iItem < 0 || item->iItem >= GetItemCount() || item->iSubItem < 0) return FALSE;
  const Row& r = m_rows[static_cast<size_t>(item->iItem)];
  if ((item->mask & LVIF_STATE) != 0) item->state = r.state & item->stateMask;
  if ((item->mask & LVIF_IMAGE) != 0) item->iImage = r.image;
  if ((item->mask & LVIF_PARAM) != 0) item->lParam = static_cast<LPARAM>(r.data);
  if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
    CString text = GetItemText(item->iItem, item->iSubItem);
    size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), static_cast<size_t>(item->cchTextMax - 1));
    std::memcpy(item->pszText, text.GetString(), n);
    item->pszText[n] = '\0';
  }
  return TRUE;
}

// Tells the parent first and removes the row afterwards, so that the handler can still read the
// row and free what its data refers to.
BOOL CListCtrl::DeleteItem(int row) {
  if (row < 0 || row >= GetItemCount()) return FALSE;
  NMLISTVIEW nm{};
  nm.hdr.code = LVN_DELETEITEM;
  nm.iItem = row;
  nm.lParam = static_cast<LPARAM>(m_rows[static_cast<size_t>(row)].data);
  NotifyParent(nm.hdr);
  if (row >= GetItemCount()) return FALSE;  // the parent took it already
  m_rows.erase(m_rows.begin() + row);
  // Fewer rows can force the view to scroll back. If the top row stays, only the part from the
  // deleted row down has moved; otherwise the whole list has.
  int top = m_top;
  ClampScroll();
  if (top == m_top) InvalidateFrom(row);
  else Invalidate();
  return TRUE;
}

// Deletes a run of rows with a single erase, so that the rows behind them move once instead of
// once for each deleted row. LVN_DELETEITEM is sent from the last row to the first while all of
// them are still in place, so the row numbers it carries remain correct. If a handler changes the
// number of rows, nothing is erased here and FALSE is returned.
BOOL CListCtrl::DeleteItems(int first, int count) {
  if (first < 0 || count < 0 || first + count > GetItemCount()) return FALSE;
  const int total = GetItemCount();
  for (int row = first + count - 1; row >= first; --row) {
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_DELETEITEM;
    nm.iItem = row;
    nm.lParam = static_cast<LPARAM>(m_rows[static_cast<size_t>(row)].data);
    NotifyParent(nm.hdr);
    if (GetItemCount() != total) return FALSE;  // the parent changed the rows
  }
  m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
  int top = m_top;
  ClampScroll();
  if (top == m_top) InvalidateFrom(first);
  else Invalidate();
  return TRUE;
}

// Sends a mouse notification with the row and column under the point. The parent is told of clicks
// on empty space too, with iItem -1 and no data.
void CListCtrl::Notify(UINT code, CPoint point) {
  NMITEMACTIVATE nm{};
  nm.hdr.code = code;
  nm.iItem = HitTest(point, &nm.iSubItem);
  nm.ptAction = point;
  nm.lParam = nm.iItem >= 0 ? static_cast<LPARAM>(m_rows[static_cast<size_t>(nm.iItem)].data) : 0;
  NotifyParent(nm.hdr);
}

BOOL CListCtrl::SetBkColor(COLORREF colour) {
  m_bkColour = colour;
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::SetTextBkColor(COLORREF colour) {
  m_textBkColour = colour;
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  m_rows.clear();
  m_top = 0;
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::SetItemData(int row, DWORD_PTR data) {
  if (row < 0 || row >= GetItemCount()) return FALSE;
  m_rows[static_cast<size_t>(row)].data = data;
  return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int row) const {
  return row >= 0 && row < GetItemCount() ? m_rows[static_cast<size_t>(row)].data : 0;
}

// Changes the state bits chosen by mask, asking the parent first and telling it afterwards. A
// focused row (1) set to state 2 with mask 3 becomes (1 & ~3) | (2 & 3) = 2, selected only. Row -1
// applies the change to each row, and a change that alters nothing sends no notification.
BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
  if (row < -1 || row >= GetItemCount()) return FALSE;
  if (row == -1) {
    for (int i = 0; i < GetItemCount(); ++i) SetItemState(i, state, mask);
    return TRUE;
  }
  UINT old = m_rows[static_cast<size_t>(row)].state;
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return TRUE;
  // Captures old and now by reference, so the second notification carries the values worked out
  // again after the parent's first answer.
  auto tell = [&](UINT code) {
    NMLISTVIEW nm{};
    nm.hdr.code = code;
    nm.iItem = row;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = static_cast<LPARAM>(m_rows[static_cast<size_t>(row)].data);
    return NotifyParent(nm.hdr);
  };
  // The parent may refuse the change (a nonzero answer to LVN_ITEMCHANGING).
  if (tell(LVN_ITEMCHANGING) != 0 || row >= GetItemCount()) return FALSE;
  old = m_rows[static_cast<size_t>(row)].state;  // the parent may have changed it meanwhile
  now = (old & ~mask) | (state & mask);
  if (now == old) return TRUE;
  // One item at most has the focus.
  if ((now & ~old & LVIS_FOCUSED) != 0)
    for (int i = 0; i < GetItemCount(); ++i)
      if (i != row && (m_rows[static_cast<size_t>(i)].state & LVIS_FOCUSED) != 0) SetItemState(i, 0, LVIS_FOCUSED);
  // A single-selection list keeps one selected row.
  if ((now & ~old & LVIS_SELECTED) != 0 && (m_style & LVS_SINGLESEL) != 0)
    for (int i = 0; i < GetItemCount(); ++i)
      if (i != row && (m_rows[static_cast<size_t>(i)].state & LVIS_SELECTED) != 0) SetItemState(i, 0, LVIS_SELECTED);
  // Stored only after the other rows have given up focus or selection, so the parent does not see
  // two of them at once. Those inner calls only clear bits and so go no deeper.
  m_rows[static_cast<size_t>(row)].state = now;
  RedrawItems(row, row);
  tell(LVN_ITEMCHANGED);
  return TRUE;
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
  return row >= 0 && row < GetItemCount() ? m_rows[static_cast<size_t>(row)].state & mask : 0;
}

// Searches after start for a row that has all the bits asked for; start itself is left out, so -1
// begins at row 0 and a loop can pass in the last result. With no state flag given, want is 0 and
// the next row matches.
int CListCtrl::GetNextItem(int start, UINT flags) const {
  UINT want = ((flags & LVNI_SELECTED) != 0 ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) != 0 ? LVIS_FOCUSED : 0) |
              ((flags & LVNI_CUT) != 0 ? LVIS_CUT : 0) | ((flags & LVNI_DROPHILITED) != 0 ? LVIS_DROPHILITED : 0);
  for (int i = std::max(start + 1, 0); i < GetItemCount(); ++i)
    if ((m_rows[static_cast<size_t>(i)].state & want) == want) return i;
  return -1;
}

// The check mark is state image 2 or 1, held in bits 12 to 15: 0x2000 for ticked, 0x1000 for
// empty. It goes through SetItemState, so the parent can veto a tick.
BOOL CListCtrl::SetCheck(int row, BOOL check) {
  return SetItemState(row, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::GetCheck(int row) const { return (GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2; }

// Starts behind start, so -1 searches from the first row. LVFI_PARAM compares the rows' data;
// otherwise the label must be equal in full.
int CListCtrl::FindItem(const LVFINDINFO* info, int start) const {
  if (info == nullptr) return -1;
  for (int i = start + 1; i < GetItemCount(); ++i) {
    const Row& r = m_rows[static_cast<size_t>(i)];
    if ((info->flags & LVFI_PARAM) != 0 ? r.data == static_cast<DWORD_PTR>(info->lParam)
                                         : (info->psz != nullptr && r.texts[0] == info->psz))
      return i;
  }
  return -1;
}

// The callback receives the data values of two rows, not their indexes, so rows need distinct data
// for it to tell them apart. Rows that compare equal keep their order, which allows sorting by one
// column and then by another.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  if (compare == nullptr) return FALSE;
  // The comparison sees the rows where they stood before the sort.
  std::vector<Row> rows = m_rows;
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    return compare(static_cast<LPARAM>(a.data), static_cast<LPARAM>(b.data), static_cast<LPARAM>(data)) < 0;
  });
  m_rows = std::move(rows);
  Invalidate();
  return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  DWORD old = m_exListStyle;
  m_exListStyle = style;
  // Rows added before check boxes were turned on have no state image yet. They start unticked,
  // while rows that have one keep it, so switching the style off and on again preserves the ticks.
  if ((style & LVS_EX_CHECKBOXES) != 0 && (old & LVS_EX_CHECKBOXES) == 0)
    for (Row& r : m_rows)
      if ((r.state & LVIS_STATEIMAGEMASK) == 0) r.state |= INDEXTOSTATEIMAGEMASK(1);
  Invalidate();
  return old;
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() { return HeaderHeight() != 0 ? Header() : nullptr; }

// Counts only rows that fit completely: 110 pixels below the header with rows of 18 give 6. The
// result can be 0, so callers that scroll by it raise it to 1.
int CListCtrl::GetCountPerPage() const {
  CRect client;
  GetClientRect(&client);
  return std::max(0, static_cast<int>(client.bottom) - HeaderHeight()) / GetRowHeight();
}

// Gives the rectangle of a row, its icon or its label in client coordinates, for rows outside the
// visible part as well. Without columns the row spans the client width, whichever part was asked
// for.
BOOL CListCtrl::GetItemRect(int row, CRect* rect, int code) const {
  if (row < 0 || row >= GetItemCount() || rect == nullptr) return FALSE;
  int top = HeaderHeight() + (row - m_top) * GetRowHeight();
  if (m_columns.empty()) {
    CRect client;
    GetClientRect(&client);
    *rect = CRect(0, top, client.right, top + GetRowHeight());
    return TRUE;
  }
  int left = -m_xScroll;
  if (code == LVIR_BOUNDS) {
    *rect = CRect(left, top, left + TotalWidth(), top + GetRowHeight());
    return TRUE;
  }
  if (code != LVIR_ICON && code != LVIR_LABEL) return FALSE;
  // Across column 0 lie the check box (16 pixels, if used), the icon and the label, which runs to
  // the column's right edge. Draw, HitTest and the label editor share this layout. In a column too
  // narrow for box and icon the label's width becomes 0, not negative.
  int x0 = ColumnLeft(0);
  int icon = x0 + ((m_exListStyle & LVS_EX_CHECKBOXES) != 0 ? 16 : 0);
  int label = icon + IconWidth();
  if (code == LVIR_ICON) *rect = CRect(icon, top, label, top + GetRowHeight());
  else *rect = CRect(label, top, std::max(label, x0 + GetColumnWidth(0)), top + GetRowHeight());
  return TRUE;
}

// Brings both scroll positions back into range and has to follow whatever changes the rows,
// columns or size. With 50 rows and 10 to a page, m_top is at most 40, so the last page stays
// full. LVS_NOSCROLL holds both at 0.
void CListCtrl::ClampScroll() {
  if ((m_style & LVS_NOSCROLL) != 0) {
    m_xScroll = m_top = 0;
    return;
  }
  CRect client;
  GetClientRect(&client);
  m_xScroll = std::clamp(m_xScroll, 0, std::max(0, TotalWidth() - static_cast<int>(client.Width())));
  m_top = std::clamp(m_top, 0, std::max(0, GetItemCount() - std::max(1, GetCountPerPage())));
}

BOOL CListCtrl::Scroll(CSize size) {
  m_xScroll += size.cx;
  // Vertical scrolling moves by whole rows and drops the rest: 40 pixels with rows of 18 move the
  // list by 2.
  m_top += size.cy / GetRowHeight();
  ClampScroll();
  Invalidate();
  return TRUE;
}

// Scrolls just far enough to show a row. With a page of 10 and row 0 on top, row 14 gives a new
// top of 14 - 10 + 1 = 5. With partialOk, the row right after the last full one already counts as
// shown.
BOOL CListCtrl::EnsureVisible(int row, BOOL partialOk) {
  if (row < 0 || row >= GetItemCount()) return FALSE;
  int page = std::max(1, GetCountPerPage());
  if (row < m_top) m_top = row;
  else if (row >= m_top + page && !(partialOk && row == m_top + page)) m_top = row - page + 1;
  ClampScroll();
  Invalidate();
  return TRUE;
}

BOOL CListCtrl::SetTextColor(COLORREF colour) {
  m_textColour = colour;
  Invalidate();
  return TRUE;
}

// LVSIL_STATE picks the state images, and other values the small ones. Only pointers are
// exchanged, and the old one goes back to the caller.
CImageList* CListCtrl::SetImageList(CImageList* images, int which) {
  CImageList*& slot = which == LVSIL_STATE ? m_stateImages : m_smallImages;
  CImageList* old = slot;
  slot = images;
  Invalidate();
  return old;
}

CImageList* CListCtrl::GetImageList(int which) const { return which == LVSIL_STATE ? m_stateImages : m_smallImages; }

// Finds the row under a point and, if asked, the column. The column is worked out before the row
// and is reported even when the row is -1; Clicked relies on that for points on the header.
int CListCtrl::HitTest(CPoint p, int* column) const {
  int col = -1;
  int x = -m_xScroll;
  for (int c : m_order) {
    int w = m_columns[static_cast<size_t>(c)].width;
    if (p.x >= x && p.x < x + w) col = c;
    // Walks the columns in display order, as they are seen, while col receives the column's own
    // number.
    x += w;
  }
  if (column != nullptr) *column = col;
  int top = HeaderHeight();
  if (p.y < top) return -1;
  int row = m_top + (p.y - top) / GetRowHeight();
  return row < GetItemCount() ? row : -1;
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const {
  if (info == nullptr) return -1;
  CPoint p = info->pt;
  info->iItem = HitTest(p, &info->iSubItem);
  info->flags = 0;
  CRect client;
  GetClientRect(&client);
  if (info->iItem >= 0 && p.x >= 0 && p.x < client.right) {
    CRect icon;
    GetItemRect(info->iItem, &icon, LVIR_ICON);
    bool checks = (m_exListStyle & LVS_EX_CHECKBOXES) != 0;
    // The check box is tested first because it stands left of the icon. With no image list the
    // icon has no width, and the point falls through to the label.
    if (checks && p.x >= ColumnLeft(0) && p.x < ColumnLeft(0) + 16) info->flags = LVHT_ONITEMSTATEICON;
    else if (p.x >= icon.left && p.x < icon.right) info->flags = LVHT_ONITEMICON;
    else info->flags = LVHT_ONITEMLABEL;
    return info->iItem;
  }
  info->iItem = -1;
  // Outside the rows, the flags say on which sides the point left the client area, and two can be
  // set at a corner. Inside the client area but below the last row it is LVHT_NOWHERE.
  if (p.y < 0) info->flags |= LVHT_ABOVE;
  if (p.y >= client.bottom) info->flags |= LVHT_BELOW;
  if (p.x < 0) info->flags |= LVHT_TOLEFT;
  if (p.x >= client.right) info->flags |= LVHT_TORIGHT;
  if (info->flags == 0) info->flags = LVHT_NOWHERE;
  return -1;
}

// Acts on a press at p, called both by the list and by its header. On the header it sends
// LVN_COLUMNCLICK and leaves the selection alone; sorting is up to the parent.
void CListCtrl::Clicked(CPoint p, bool ctrl) {
  int column = -1;
  int row = HitTest(p, &column);
  bool header = HeaderHeight() != 0 && p.y < CHeaderCtrl::Height();
  if (header) {
    if (column < 0) return;
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    NotifyParent(nm.hdr);
    return;
  }
  if (row < 0) return;
  if ((m_exListStyle & LVS_EX_CHECKBOXES) != 0 && p.x - ColumnLeft(0) < 16) {
    // A press on the box only turns the tick over and returns, leaving selection and focus where
    // they were.
    SetCheck(row, !GetCheck(row));
    return;
  }
  // The row pressed takes the focus mark (and the keys' place) with it.
  if (ctrl && (m_style & LVS_SINGLESEL) == 0) {
    // Turns the selection of this row over and gives it the focus; the other rows stay as they
    // are, so single rows can be added or removed.
    SetItemState(row, (GetItemState(row, LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return;
  }
  // The others are cleared first, each through SetItemState, so the parent gets a notification for
  // each row that loses its selection.
  for (int i = 0; i < GetItemCount(); ++i)
    if (i != row) SetItemState(i, 0, LVIS_SELECTED);
  SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Moves the selection by key and returns true if the key was used. An empty list still swallows
// the movement keys. Moves stop at the first and last row: PAGE DOWN from row 45 of 50 with a page
// of 10 ends at 49.
bool CListCtrl::KeyDown(UINT key) {
  int count = GetItemCount();
  if (count == 0) return key == VK_DOWN || key == VK_UP || key == VK_HOME || key == VK_END || key == VK_NEXT ||
                         key == VK_PRIOR;
  // The move starts from the focused row, else from the first selected one. With neither, the
  // arrow and page keys go to row 0.
  int cur = GetNextItem(-1, LVNI_FOCUSED);
  if (cur < 0) cur = GetNextItem(-1, LVNI_SELECTED);
  int page = std::max(1, GetCountPerPage());
  int next;
  switch (key) {
    case VK_DOWN: next = cur < 0 ? 0 : cur + 1; break;
    case VK_UP: next = cur < 0 ? 0 : cur - 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    case VK_NEXT: next = cur < 0 ? 0 : cur + page; break;
    case VK_PRIOR: next = cur < 0 ? 0 : cur - page; break;
    default: return false;
  }
  next = std::clamp(next, 0, count - 1);
  for (int i = 0; i < count; ++i)
    if (i != next && GetItemState(i, LVIS_SELECTED) != 0) SetItemState(i, 0, LVIS_SELECTED);
  SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EnsureVisible(next, FALSE);
  return true;
}

// Asks for the row height of an owner-drawn list, from the parent or, without one, from
// MeasureItem. The present height is passed in, so a handler that does nothing changes nothing.
void CListCtrl::Measure() {
  if ((m_style & LVS_OWNERDRAWFIXED) == 0) return;
  MEASUREITEMSTRUCT item{ODT_LISTVIEW, m_nID, 0, 0, static_cast<UINT>(m_rowHeight), 0};
  if (m_pParent != nullptr) m_pParent->SendMessage(WM_MEASUREITEM, m_nID, reinterpret_cast<LPARAM>(&item));
  else MeasureItem(&item);
  // A height of 0 is ignored, since scrolling and hit tests divide by the row height.
  if (item.itemHeight > 0 && static_cast<int>(item.itemHeight) != m_rowHeight) {
    m_rowHeight = static_cast<int>(item.itemHeight);
    ClampScroll();
    Invalidate();
  }
}

// Finds the open label editor by its id among the children instead of using m_labelEdit, as
// another CEdit object may have taken over the window in the meantime. Returns nullptr when no
// label is being edited.
CEdit* CListCtrl::GetEditControl() const {
  if (m_labelRow < 0) return nullptr;
  for (CWnd* c : m_children)
    if (c->GetDlgCtrlID() == static_cast<int>(kLabelEditId) && c->GetSafeHwnd() != nullptr)
      if (auto* e = dynamic_cast<CEdit*>(c)) return e;
  return nullptr;
}

// Opens an edit box over a row's label and returns it, or nullptr if the row is invalid, the
// window cannot be made or the parent refuses.
CEdit* CListCtrl::EditLabel(int row) {
  if (m_hWnd == nullptr) return nullptr;
  // An edit still open is stored first. If m_labelRow is still set after that, the earlier edit is
  // in the middle of ending, and no new one may start.
  if (m_labelRow >= 0) EndLabelEdit(true);
  if (row < 0 || row >= GetItemCount() || m_labelRow >= 0) return nullptr;
  // Scrolling has to come before GetItemRect, or the editor would be placed where the row used to
  // be.
  EnsureVisible(row, FALSE);
  CRect label;
  GetItemRect(row, &label, LVIR_LABEL);
  CString text = GetItemText(row, 0);
  m_labelEdit = std::make_unique<CEdit>();
  if (!m_labelEdit->Create("Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, label, this,
                           kLabelEditId))
    return nullptr;
  // Set before the parent is asked, because GetEditControl answers only while a row is being
  // edited and the handler may want to set up the editor.
  m_labelRow = row;
  NMLVDISPINFO nm{};
  nm.hdr.code = LVN_BEGINLABELEDITA;
  nm.item.mask = LVIF_TEXT;
  nm.item.iItem = row;
  nm.item.pszText = text.GetBuffer();
  nm.item.cchTextMax = text.GetLength();
  if (NotifyParent(nm.hdr) != 0 || m_hWnd == nullptr) {
    m_labelRow = -1;
    // Works on a copy of the children, as DestroyWindow takes windows out of m_children during the
    // loop.
    for (CWnd* c : std::vector<CWnd*>(m_children))
      if (c->GetDlgCtrlID() == static_cast<int>(kLabelEditId)) c->DestroyWindow();
    return nullptr;
  }
  CEdit* edit = GetEditControl();
  if (edit == nullptr) {
    m_labelRow = -1;
    return nullptr;
  }
  edit->SetFocus();
  // Selects the whole label, so typing replaces it.
  edit->SetSel(0, -1);
  return edit;
}

// Ends label editing: commit true offers the text to the parent, false reports a cancelled edit.
// The text is stored only if the parent answers LVN_ENDLABELEDIT with a nonzero value.
void CListCtrl::EndLabelEdit(bool commit) {
  if (m_labelRow < 0 || m_labelEnding) return;
  // The parent's handler can move the focus, for instance with a message box. The editor then
  // sends EN_KILLFOCUS, which leads back into this method while m_labelRow is still set; the flag
  // stops that second run.
  m_labelEnding = true;
  CEdit* edit = GetEditControl();
  CString text = edit != nullptr ? edit->GetWindowText() : CString();
  const int row = m_labelRow;
  NMLVDISPINFO nm{};
  nm.hdr.code = LVN_ENDLABELEDITA;
  nm.item.mask = LVIF_TEXT;
  nm.item.iItem = row;
  // A null text is how the parent learns that the edit was cancelled.
  nm.item.pszText = commit ? text.GetBuffer() : nullptr;
  nm.item.cchTextMax = commit ? text.GetLength() : 0;
  LRESULT accepted = NotifyParent(nm.hdr);
  if (m_hWnd == nullptr) return;
  if (commit && accepted != 0 && row < GetItemCount()) SetItemText(row, 0, text);
  // Cleared before the editor is destroyed, so the focus loss caused by that is no longer taken
  // for the end of an edit.
  m_labelRow = -1;
  edit = nullptr;
  bool hadFocus = false;
  for (CWnd* c : std::vector<CWnd*>(m_children))
    if (c->GetDlgCtrlID() == static_cast<int>(kLabelEditId)) {
      // Has to be read before the window goes. The list takes the focus back only if the editor
      // had it, and so does not steal it from a control the user has clicked.
      hadFocus = hadFocus || GetFocus() == c;
      c->DestroyWindow();
    }
  if (hadFocus) SetFocus();
  m_labelEnding = false;
}

BOOL CListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Leaving the editor counts as accepting the text.
  if (HIWORD(wParam) == EN_KILLFOCUS && LOWORD(wParam) == kLabelEditId && m_labelRow >= 0) EndLabelEdit(true);
  // The editor grows with its text (at least the label's width).
  if (HIWORD(wParam) == EN_UPDATE && LOWORD(wParam) == kLabelEditId && m_labelRow >= 0)
    if (CEdit* edit = GetEditControl()) {
      CRect label, now;
      GetItemRect(m_labelRow, &label, LVIR_LABEL);
      edit->GetWindowRect(&now);
      // The 8 extra pixels leave room for the border and the caret. A label 60 pixels wide whose
      // text has grown to 90 gets an editor of 98.
      int width = std::max<int>(label.Width(), AfxGetTextExtent(edit->GetWindowText()).cx + 8);
      edit->SetWindowPos(nullptr, 0, 0, width, now.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  return CWnd::OnCommand(wParam, lParam);
}

// Catches Enter and Escape before a dialog can take them as OK or Cancel. Enter stores the label
// and Escape drops it; keys meant for other windows pass through.
BOOL CListCtrl::PreTranslateMessage(MSG* msg) {
  if (m_labelRow >= 0 && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    CEdit* edit = GetEditControl();
    if (edit != nullptr && edit->GetSafeHwnd() == msg->hwnd) {
      EndLabelEdit(msg->wParam == VK_RETURN);
      return TRUE;
    }
  }
  return CWnd::PreTranslateMessage(msg);
}

// Takes owner-draw requests that the parent hands back, so a derived list can override DrawItem
// and MeasureItem without help from the parent.
BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM && lParam != 0) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  if (message == WM_MEASUREITEM && lParam != 0) {
    MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CListCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Measure();
      LayoutHeader(false);
      return 0;
    case WM_STYLECHANGED:
      if (static_cast<int>(wParam) == GWL_STYLE) {
        // The change may have switched to report view and so create the header now; true has its
        // creation announced through WM_PARENTNOTIFY. Scrolling is clamped afterwards, because the
        // header alters how many rows fit.
        LayoutHeader(true);
        ClampScroll();
        Invalidate();
      }
      return 0;
    case LVM_GETHEADER: {
      CHeaderCtrl* h = Header();
      return reinterpret_cast<LRESULT>(h != nullptr ? h->m_hWnd : nullptr);
    }
    case LVM_REDRAWITEMS: return RedrawItems(static_cast<int>(wParam), static_cast<int>(lParam));
    case LVM_GETITEMCOUNT: return GetItemCount();
    case LVM_INSERTITEMA:
      return lParam != 0 ? InsertItem(reinterpret_cast<const LVITEM*>(lParam)) : -1;
    case LVM_SETITEMA: return lParam != 0 && SetItem(reinterpret_cast<const LVITEM*>(lParam));
    case LVM_GETITEMA: return lParam != 0 && GetItem(reinterpret_cast<LVITEM*>(lParam));
    case LVM_DELETEITEM: return DeleteItem(static_cast<int>(wParam));
    case LVM_DELETEALLITEMS: return DeleteAllItems();
    case LVM_GETNEXTITEM: return GetNextItem(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<UINT>(lParam));
    case LVM_SETITEMSTATE: {
      // Row -1: every row.
      const auto* item = reinterpret_cast<const LVITEM*>(lParam);
      if (item == nullptr) return FALSE;
      int row = static_cast<int>(static_cast<intptr_t>(wParam));
      if (row >= 0) return SetItemState(row, item->state, item->stateMask);
      for (int i = 0; i < GetItemCount(); ++i) SetItemState(i, item->state, item->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: return GetItemState(static_cast<int>(wParam), static_cast<UINT>(lParam));
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEM*>(lParam);
      if (item == nullptr || item->pszText == nullptr || item->cchTextMax <= 0) return 0;
      CString text = GetItemText(static_cast<int>(wParam), item->iSubItem);
      size_t n = std::min(static_cast<size_t>(text.GetLength()), static_cast<size_t>(item->cchTextMax) - 1);
      memcpy(item->pszText, text.GetString(), n);
      item->pszText[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case LVM_SETITEMTEXTA: {
      const auto* item = reinterpret_cast<const LVITEM*>(lParam);
      return item != nullptr && SetItemText(static_cast<int>(wParam), item->iSubItem, item->pszText);
    }
    case LVM_INSERTCOLUMNA: {
      const auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
      if (c == nullptr) return -1;
      // Fields left out of the mask get defaults: no heading, left alignment and a width of 80
      // pixels.
      return InsertColumn(static_cast<int>(wParam), (c->mask & LVCF_TEXT) != 0 ? c->pszText : "",
                          (c->mask & LVCF_FMT) != 0 ? c->fmt : LVCFMT_LEFT, (c->mask & LVCF_WIDTH) != 0 ? c->cx : 80);
    }
    // The width is read as a signed 16-bit number so that the automatic sizes, which are negative,
    // arrive unchanged.
    case LVM_SETCOLUMNWIDTH: return SetColumnWidth(static_cast<int>(wParam), static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))));
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 means that the whole style is replaced. Otherwise only the masked bits change:
      // old 0x21, mask 0x04 and value 0x04 give 0x25.
      DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      DWORD old = GetExtendedStyle();
      SetExtendedStyle((old & ~mask) | (static_cast<DWORD>(lParam) & mask));
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return GetExtendedStyle();
    case LVM_EDITLABEL: {
      CEdit* e = EditLabel(static_cast<int>(wParam));
      return reinterpret_cast<LRESULT>(e != nullptr ? e->GetSafeHwnd() : nullptr);
    }
    case LVM_GETEDITCONTROL: {
      CEdit* e = GetEditControl();
      return reinterpret_cast<LRESULT>(e != nullptr ? e->GetSafeHwnd() : nullptr);
    }
    // An owner-drawn list asks for its row height again on each change of position or size, which
    // gives the parent a way to alter it later.
    case WM_WINDOWPOSCHANGED: Measure(); return 0;
    case WM_LBUTTONDOWN: {
      CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      // Clicked sends notifications, and a handler may destroy the list. Testing the saved handle
      // keeps the lines below from writing to an object that is gone.
      HWND self = m_hWnd;
      Clicked(p, (wParam & MK_CONTROL) != 0);
      if (!IsWindow(self)) return 0;
      // Remembers the row as the possible start of a drag. It is looked up after Clicked, so it
      // fits the rows as the parent left them.
      m_pressRow = p.y >= HeaderHeight() ? HitTest(p) : -1;
      m_pressPoint = p;
      return 0;
    }
    case WM_MOUSEMOVE: {
      CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      // A move of more than the drag distance (4 pixels) with the button
      // still down starts a drag of the pressed row, once.
      if ((wParam & MK_LBUTTON) == 0) m_pressRow = -1;
      if (m_pressRow >= 0 && (std::abs(p.x - m_pressPoint.x) > 4 || std::abs(p.y - m_pressPoint.y) > 4)) {
        NMLISTVIEW nm{};
        nm.hdr.code = LVN_BEGINDRAG;
        nm.iItem = m_pressRow;
        nm.ptAction = m_pressPoint;
        nm.lParam = static_cast<LPARAM>(GetItemData(m_pressRow));
        // Cleared before the parent is told, because a drag handler may run its own message loop
        // and further moves must not start a second drag.
        m_pressRow = -1;
        NotifyParent(nm.hdr);
      }
      return 0;
    }
    case WM_RBUTTONUP:
      Notify(NM_RCLICK, CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))));
      return 0;
    case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
      m_pressRow = -1;
      Notify(message == WM_LBUTTONUP ? NM_CLICK : NM_DBLCLK,
             CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                    static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))));
      return 0;
    case WM_KEYDOWN: {
      HWND self = m_hWnd;
      NMLVKEYDOWN nm{};
      nm.hdr.code = LVN_KEYDOWN;
      nm.wVKey = static_cast<WORD>(wParam);
      // The parent sees the key before the list acts on it, and may close the list in reply, hence
      // the test of the saved handle.
      NotifyParent(nm.hdr);
      if (!IsWindow(self)) return 0;
      // Keys that do not move the selection go on to the base class.
      if (KeyDown(static_cast<UINT>(wParam))) return 0;
      break;
    }
    // Keeps a dialog from using the arrow keys to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      // Both the focus frame and, without LVS_SHOWSELALWAYS, the selection depend on the focus, so
      // either change needs a repaint.
      Invalidate();
      NMHDR nm{};
      nm.code = message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS;
      NotifyParent(nm);
      return 0;
    }
    case LVM_GETBKCOLOR: return static_cast<LRESULT>(GetBkColor());
    case LVM_SETBKCOLOR: return SetBkColor(static_cast<COLORREF>(lParam));
    case LVM_GETTEXTBKCOLOR: return static_cast<LRESULT>(GetTextBkColor());
    case LVM_SETTEXTBKCOLOR: return SetTextBkColor(static_cast<COLORREF>(lParam));
    case WM_SIZE:
      ClampScroll();
      LayoutHeader(false);
      break;
    case LVM_GETTOPINDEX: return GetTopIndex();
    case LVM_GETCOUNTPERPAGE: return GetCountPerPage();
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return FALSE;
      CRect out;
      // The caller puts the wanted part (LVIR_BOUNDS, LVIR_ICON or LVIR_LABEL) into the left
      // field, which the result then overwrites. It must be read before the rectangle is stored.
      if (!GetItemRect(static_cast<int>(wParam), &out, r->left)) return FALSE;
      *r = out;
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return GetColumnWidth(static_cast<int>(wParam));
    case LVM_GETCOLUMNA: return GetColumn(static_cast<int>(wParam), reinterpret_cast<LVCOLUMN*>(lParam));
    case LVM_SETCOLUMNORDERARRAY: return SetColumnOrderArray(static_cast<int>(wParam), reinterpret_cast<const int*>(lParam));
    case LVM_GETCOLUMNORDERARRAY: return GetColumnOrderArray(reinterpret_cast<int*>(lParam), static_cast<int>(wParam));
    case LVM_GETTEXTCOLOR: return static_cast<LRESULT>(GetTextColor());
    case LVM_SETTEXTCOLOR: return SetTextColor(static_cast<COLORREF>(lParam));
    case LVM_SCROLL: return Scroll(CSize(static_cast<int>(wParam), static_cast<int>(lParam)));
    case LVM_ENSUREVISIBLE: return EnsureVisible(static_cast<int>(wParam), lParam != 0);
    case LVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(GetImageList(static_cast<int>(wParam)));
    case LVM_SETIMAGELIST:
      return reinterpret_cast<LRESULT>(SetImageList(reinterpret_cast<CImageList*>(lParam), static_cast<int>(wParam)));
    default: break;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

// Paints the background and then the rows from m_top down to the bottom edge, including one cut
// off there. Owner-drawn rows are handed out whole; the others are painted cell by cell in display
// order.
void CListCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, m_bkColour != CLR_NONE ? m_bkColour : GetSysColor(COLOR_WINDOW));
  int top = HeaderHeight();
  bool checks = (m_exListStyle & LVS_EX_CHECKBOXES) != 0;
  // A list without columns is drawn as if it had one as wide as the client area, so its labels
  // still show.
  int cols = std::max(1, GetColumnCount());
  bool ownerDrawn = (m_style & LVS_OWNERDRAWFIXED) != 0;
  // Without LVS_SHOWSELALWAYS the selection shows only while the list has the focus.
  bool showSelection = (m_style & LVS_SHOWSELALWAYS) != 0 || GetFocus() == this;
  for (int row = m_top; row < GetItemCount() && top + (row - m_top) * GetRowHeight() < client.bottom; ++row) {
    const Row& rw = m_rows[static_cast<size_t>(row)];
    if (ownerDrawn) {
      CRect bounds;
      GetItemRect(row, &bounds, LVIR_BOUNDS);
      // The selected flag follows the same rule as normal painting, so an owner need not test
      // LVS_SHOWSELALWAYS itself.
      UINT state = ((rw.state & LVIS_SELECTED) != 0 && showSelection ? ODS_SELECTED : 0) |
                   ((rw.state & LVIS_FOCUSED) != 0 && GetFocus() == this ? ODS_FOCUS : 0);
      DRAWITEMSTRUCT item{ODT_LISTVIEW, m_nID, static_cast<UINT>(row), ODA_DRAWENTIRE, state, m_hWnd, &dc, bounds,
                          rw.data};
      if (m_pParent != nullptr) m_pParent->SendMessage(WM_DRAWITEM, m_nID, reinterpret_cast<LPARAM>(&item));
      else DrawItem(&item);
      continue;
    }
    CRect line(0, top + (row - m_top) * GetRowHeight(), client.right, top + (row - m_top + 1) * GetRowHeight());
    // The row under a drag is highlighted even when the list lacks the focus.
    bool selected = ((rw.state & LVIS_SELECTED) != 0 && showSelection) || (rw.state & LVIS_DROPHILITED) != 0;
    if (selected) dc.FillSolidRect(line, GetSysColor(COLOR_HIGHLIGHT));
    else if (m_textBkColour != CLR_NONE) dc.FillSolidRect(line, m_textBkColour);
    dc.SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : m_textColour);
    for (int pos = 0; pos < cols; ++pos) {
      // pos counts places on screen and c is the column's own number, which texts, widths and
      // formats go by.
      int c = GetColumnCount() ? m_order[static_cast<size_t>(pos)] : 0;
      int x = GetColumnCount() ? ColumnLeft(c) : 0;
      int w = GetColumnCount() ? GetColumnWidth(c) : client.Width();
      CRect text(x + 6, line.top, x + w - 6, line.bottom);
      if (c == 0) {
        if (checks) {
          CRect box(x + 2, line.top + 2, x + 15, line.top + 15);
          dc.FrameRect(box, kBlack);
          if (GetCheck(row)) dc.FillSolidRect(CRect(box.left + 3, box.top + 3, box.right - 3, box.bottom - 3), kBlack);
        }
        CRect icon, label;
        GetItemRect(row, &icon, LVIR_ICON);
        GetItemRect(row, &label, LVIR_LABEL);
        if (m_smallImages != nullptr && rw.image >= 0)
          m_smallImages->Draw(&dc, rw.image, CPoint(icon.left, icon.top), ILD_TRANSPARENT);
        // Column 0 gives up part of its cell to the check box and icon, so its text starts at the
        // label rectangle instead of the usual margin of 6 pixels.
        text = CRect(label.left + 2, line.top, label.right - 2, line.bottom);
      }
      int fmt = GetColumnCount() ? m_columns[static_cast<size_t>(c)].format : LVCFMT_LEFT;
      UINT align = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
      dc.DrawText(GetItemText(row, c), text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The frame ends with the last column even if the window is wider.
    if ((rw.state & LVIS_FOCUSED) != 0 && GetFocus() == this)
      dc.DrawFocusRect(CRect(line.left, line.top, std::min<LONG>(line.right, TotalWidth() - m_xScroll), line.bottom));
  }
  // Columns and scrolling change what the header shows.
  if (CHeaderCtrl* h = GetHeaderCtrl()) h->Invalidate();
}

// --- CScrollBar -------------------------------------------------------------

void CScrollBar::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  if ((m_style & SBS_SIZEBOX) == 0) {
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    return;
  }
  // The size grip: three diagonal strokes in the lower right corner.
  for (int i = 1; i <= 3; ++i) {
    // The strokes lie at one, two and three quarters of the width: 4, 8 and 12 pixels from the
    // corner in a grip 16 wide.
    int d = i * r.Width() / 4;
    dc.Line(CPoint(r.right - d, r.bottom - 1), CPoint(r.right - 1, r.bottom - d), kGrey);
  }
}

// --- CTabCtrl ----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

int CTabCtrl::InsertItem(int index, const char* text) {
  if (index < 0) return -1;
  index = std::min(index, GetItemCount());
  m_items.insert(m_items.begin() + index, Item{CString(text != nullptr ? text : ""), -1, 0});
  // The selection belongs to a tab, not to a number: inserting before it moves its index up by
  // one. With nothing selected m_sel is -1, which is below any valid index and stays.
  if (m_sel >= index) ++m_sel;
  // The first tab put into an empty control becomes the selected one, without a notification.
  if (m_sel < 0 && GetItemCount() == 1) m_sel = 0;
  Invalidate();
  return index;
}

BOOL CTabCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return FALSE;
  m_items.erase(m_items.begin() + index);
  // Deleting the selected tab leaves none selected, and it is up to the parent to pick another.
  // With tab 3 selected, deleting tab 1 makes it 2.
  if (m_sel == index) m_sel = -1;
  else if (m_sel > index) --m_sel;
  Invalidate();
  return TRUE;
}

BOOL CTabCtrl::DeleteAllItems() {
  m_items.clear();
  m_sel = -1;
  Invalidate();
  return TRUE;
}

CString CTabCtrl::GetItemText(int index) const {
  return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)].text : CString();
}

BOOL CTabCtrl::SetItemText(int index, const char* text) {
  if (index < 0 || index >= GetItemCount()) return FALSE;
  m_items[static_cast<size_t>(index)].text = text != nullptr ? text : "";
  Invalidate();
  return TRUE;
}

// Returns the former selection, or -1 for a bad index, which changes nothing. It sends no
// notification; TCN_SELCHANGING and TCN_SELCHANGE come only from a mouse press.
int CTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return -1;
  const int old = m_sel;
  m_sel = index;
  Invalidate();
  return old;
}

CImageList* CTabCtrl::SetImageList(CImageList* images) {
  CImageList* old = m_images;
  m_images = images;
  Invalidate();
  return old;
}

// Text width plus 12 pixels of padding, and the icon with a gap of 3 if the tab has one. A changed
// text or image list therefore moves the tabs to the right of it.
int CTabCtrl::ItemWidth(const Item& item) const {
  int w = AfxGetTextExtent(item.text).cx + 12;
  int cx = 0, cy = 0;
  if (m_images != nullptr && item.image >= 0 && m_images->GetIconSize(&cx, &cy)) w += cx + 3;
  return w;
}

// Tabs stand side by side from x = 2. With widths 40 and 50, tab 1 covers 42 to 92. With
// TCS_BOTTOM the row lies along the lower edge.
BOOL CTabCtrl::GetItemRect(int index, CRect* rect) const {
  if (rect == nullptr || index < 0 || index >= GetItemCount()) return FALSE;
  int x = 2;
  for (int i = 0; i < index; ++i) x += ItemWidth(m_items[static_cast<size_t>(i)]);
  int w = ItemWidth(m_items[static_cast<size_t>(index)]);
  if ((m_style & TCS_BOTTOM) != 0) {
    CRect client;
    GetClientRect(&client);
    *rect = CRect(x, client.bottom - TabHeight(), x + w, client.bottom - 2);
  } else {
    *rect = CRect(x, 2, x + w, TabHeight());
  }
  return TRUE;
}

// Converts between the control's rectangle and the page inside it: larger false shrinks the
// rectangle to the page, true grows a page to the control. Both ways use the same margins with
// opposite signs, so one undoes the other. The side with the tabs gives up their height plus 4
// pixels, each other side 4.
void CTabCtrl::AdjustRect(BOOL larger, CRect* rect) const {
  if (rect == nullptr) return;
  const bool bottom = (m_style & TCS_BOTTOM) != 0;
  const int tabs = TabHeight() + 4, d = larger ? -1 : 1;
  rect->left += d * 4, rect->right -= d * 4;
  rect->top += d * (bottom ? 4 : tabs);
  rect->bottom -= d * (bottom ? tabs : 4);
}

// Uses the plain rectangles from GetItemRect; the enlargement of the selected tab in Draw does not
// count here.
int CTabCtrl::HitTest(CPoint point) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return i;
  }
  return -1;
}

LRESULT CTabCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      const CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                     static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      const int hit = HitTest(p);
      // Pressing the selected tab again sends nothing.
      if (hit < 0 || hit == m_sel) return 0;
      NMHDR changing{m_hWnd, m_nID, TCN_SELCHANGING};
      HWND self = m_hWnd;
      // A nonzero answer to TCN_SELCHANGING keeps the old tab, for example while a page holds
      // invalid input. The handle is compared as well, since the handler may have destroyed the
      // window.
      if (NotifyParent(changing) != 0 || m_hWnd != self) return 0;
      SetCurSel(hit);
      NMHDR changed{m_hWnd, m_nID, TCN_SELCHANGE};
      NotifyParent(changed);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    // The messages: items by TCITEMA, selection, image list.
    case TCM_INSERTITEMA: case TCM_SETITEMA: {
      const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
      if (item == nullptr) return -1;
      int index = static_cast<int>(wParam);
      if (message == TCM_INSERTITEMA) {
        index = InsertItem(index, (item->mask & TCIF_TEXT) != 0 ? item->pszText : "");
        if (index < 0) return -1;
      } else if (index < 0 || index >= GetItemCount()) {
        return FALSE;
      } else if ((item->mask & TCIF_TEXT) != 0) {
        SetItemText(index, item->pszText);
      }
      // Fetched after the insertion, which may move the items in memory. By now index is the place
      // where the tab really stands, even if the request was past the end.
      Item& it = m_items[static_cast<size_t>(index)];
      if ((item->mask & TCIF_IMAGE) != 0) it.image = item->iImage;
      if ((item->mask & TCIF_PARAM) != 0) it.param = item->lParam;
      Invalidate();
      return message == TCM_INSERTITEMA ? index : TRUE;
    }
    case TCM_GETITEMA: {
      auto* item = reinterpret_cast<TCITEMA*>(lParam);
      int index = static_cast<int>(wParam);
      if (item == nullptr || index < 0 || index >= GetItemCount()) return FALSE;
      const Item& it = m_items[static_cast<size_t>(index)];
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        size_t n = std::min(static_cast<size_t>(it.text.GetLength()), static_cast<size_t>(item->cchTextMax) - 1);
        memcpy(item->pszText, it.text.GetString(), n);
        item->pszText[n] = 0;
      }
      if ((item->mask & TCIF_IMAGE) != 0) item->iImage = it.image;
      if ((item->mask & TCIF_PARAM) != 0) item->lParam = it.param;
      return TRUE;
    }
    case TCM_GETITEMCOUNT: return GetItemCount();
    case TCM_DELETEITEM: return DeleteItem(static_cast<int>(wParam));
    case TCM_DELETEALLITEMS: return DeleteAllItems();
    case TCM_GETCURSEL: return GetCurSel();
    case TCM_SETCURSEL: return SetCurSel(static_cast<int>(wParam));
    case TCM_SETIMAGELIST: return reinterpret_cast<LRESULT>(SetImageList(reinterpret_cast<CImageList*>(lParam)));
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(m_images);
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CTabCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const bool bottom = (m_style & TCS_BOTTOM) != 0;
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  dc.FrameRect(bottom ? CRect(client.left, client.top, client.right, client.bottom - TabHeight())
                      : CRect(client.left, TabHeight(), client.right, client.bottom),
               kGrey);
  for (int i = 0; i < GetItemCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    // The selected tab joins the page.
    if (i == m_sel) {
      // Only this local rectangle grows, covering the frame line between tab and page so that the
      // two look joined.
      if (bottom) r.top -= 1, r.bottom += 2;
      else r.top -= 2, r.bottom += 1;
    }
    dc.FillSolidRect(r, i == m_sel ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
    dc.FrameRect(r, kGrey);
    const Item& it = m_items[static_cast<size_t>(i)];
    CRect text = r;
    int cx = 0, cy = 0;
    if (m_images != nullptr && it.image >= 0 && m_images->GetIconSize(&cx, &cy)) {
      m_images->Draw(&dc, it.image, CPoint(r.left + 6, r.top + (r.Height() - cy) / 2), ILD_TRANSPARENT);
      // The caption is centred in what the icon leaves free.
      text.left += cx + 3;
    }
    dc.SetTextColor(kBlack);
    dc.DrawText(it.text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// --- CProgressCtrl ------------------------------------------------------------

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "msctls_progress32", "", style, CRect(rect), parent, id);
}

// Swaps reversed bounds, as std::clamp needs lower <= upper, and then pulls the position into the
// new range.
void CProgressCtrl::SetRange32(int lower, int upper) {
  if (lower > upper) std::swap(lower, upper);
  m_lower = lower;
  m_upper = upper;
  m_pos = std::clamp(m_pos, m_lower, m_upper);
  if (m_hWnd != nullptr) Invalidate();
}

int CProgressCtrl::SetPos(int pos) {
  const int old = m_pos;
  m_pos = std::clamp(pos, m_lower, m_upper);
  // A bar is often set to the same value many times in a row; only a real change repaints.
  if (m_hWnd != nullptr && m_pos != old) Invalidate();
  return old;
}

int CProgressCtrl::SetStep(int step) {
  const int old = m_step;
  m_step = step;
  return old;
}

void CProgressCtrl::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  dc.FrameRect(r, kGrey);
  const int span = m_upper - m_lower;
  if (span <= 0 || m_pos <= m_lower) return;
  CRect bar = r;
  bar.DeflateRect(1, 1);
  // The product is formed in 64 bits, since width times position can pass the int range. In a
  // control 202 pixels wide the inside is 200; at 25 in a range of 0 to 100 the bar is 200 * 25 /
  // 100 = 50 pixels long.
  bar.right = bar.left + static_cast<int>(static_cast<int64_t>(bar.Width()) * (m_pos - m_lower) / span);
  dc.FillSolidRect(bar, RGB(0, 120, 215));
}

// --- CSpinButtonCtrl ------------------------------------------------------------

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "msctls_updown32", "", style, CRect(rect), parent, id);
}

// Keeps the bounds in the order given, because an upper bound below the lower one is allowed and
// reverses the direction of the arrows. Clamping therefore has to sort them first, here and in
// SetPos.
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  m_pos = std::clamp(m_pos, std::min(lower, upper), std::max(lower, upper));
}

// Sets a clamped position, writes it to the buddy and returns the one before. It does not notify
// the parent, in contrast to Step. The old value must be read before WriteBuddy replaces the
// buddy's text.
int CSpinButtonCtrl::SetPos(int pos) {
  int old = GetPos32();
  m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
  WriteBuddy();
  return old;
}

// With UDS_SETBUDDYINT the buddy's text decides, since the user may have typed a new number there.
// If the text is no number, the stored position is returned and error is set to true.
int CSpinButtonCtrl::GetPos32(BOOL* error) const {
  int pos = m_pos;
  bool bad = (m_style & UDS_SETBUDDYINT) != 0 && GetBuddy() != nullptr && !ReadBuddy(&pos);
  if (error != nullptr) *error = bad;
  return bad ? m_pos : pos;
}

// Packs the position into the low word and the error flag into the high word, so only 16 bits of
// the position get through; GetPos32 gives all of it.
int CSpinButtonCtrl::GetPos() const {
  BOOL error = FALSE;
  int pos = GetPos32(&error);
  return static_cast<int>(MAKELONG(static_cast<WORD>(pos), error ? 1 : 0));
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  CWnd* old = GetBuddy();
  m_buddy = buddy != nullptr ? buddy->m_hWnd : nullptr;
  Align();
  return old;
}

// Takes a strip from one side of the buddy and moves the spin button into it. A buddy from 0 to
// 100 with a button 16 wide ends up from 0 to 84, and the button from 84 to 100. Without an
// alignment style nothing moves.
void CSpinButtonCtrl::Align() {
  CWnd* buddy = GetBuddy();
  CWnd* parent = GetParent();
  if (buddy == nullptr || parent == nullptr || (m_style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) == 0) return;
  CRect b, self;
  buddy->GetWindowRect(&b);
  // MoveWindow expects the parent's client coordinates, while GetWindowRect gives screen
  // coordinates.
  parent->ScreenToClient(&b);
  GetWindowRect(&self);
  // The strip cannot be wider than the buddy, so the buddy's width does not go below 0.
  const int w = std::min(self.Width(), b.Width());
  if ((m_style & UDS_ALIGNRIGHT) != 0) {
    buddy->MoveWindow(b.left, b.top, b.Width() - w, b.Height());
    MoveWindow(b.right - w, b.top, w, b.Height());
  } else {
    buddy->MoveWindow(b.left + w, b.top, b.Width() - w, b.Height());
    MoveWindow(b.left, b.top, w, b.Height());
  }
}

void CSpinButtonCtrl::WriteBuddy() {
  CWnd* buddy = GetBuddy();
  if (buddy == nullptr || (m_style & UDS_SETBUDDYINT) == 0) return;
  // The sign is taken off in 64 bits, because the smallest int has no positive counterpart in 32.
  // It is put back after grouping, so -123456 becomes "-123,456".
  std::string digits = std::to_string(static_cast<int64_t>(m_pos) < 0 ? -static_cast<int64_t>(m_pos) : m_pos);
  if ((m_style & UDS_NOTHOUSANDS) == 0) {
    // Works from the right: "1234567" has 7 digits, so commas go in at 4 and then at 1, giving
    // "1,234,567". Starting on the left would shift the later places.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  }
  if (m_pos < 0) digits.insert(0, "-");
  buddy->SetWindowText(digits.c_str());
}

// Reads the buddy's text as a decimal number, ignoring the commas that WriteBuddy puts in, and
// spaces. Returns false and leaves *pos alone for an empty text, for trailing characters as in
// "12a", and for values outside 32 bits. A buddy must be present; GetPos32 checks that first.
bool CSpinButtonCtrl::ReadBuddy(int* pos) const {
  std::string text;
  for (char c : std::string(GetBuddy()->GetWindowText().GetString())) {
    if (c != ',' && c != ' ') text.push_back(c);
  }
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be mistaken for one.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *pos = static_cast<int>(v);
  return true;
}

// Moves by one, as for a press on an arrow or a key. The parent is asked with UDN_DELTAPOS before
// anything changes; after that the position is stored, written to the buddy and reported as a
// scroll message. Equal bounds or a disabled control do nothing.
void CSpinButtonCtrl::Step(bool up) {
  if (m_hWnd == nullptr || !IsWindowEnabled() || m_lower == m_upper) return;
  const int low = std::min(m_lower, m_upper), high = std::max(m_lower, m_upper);
  const int pos = GetPos32();
  // Up means towards m_upper. For a range of 0 to 10 that is +1, and for 10 to 0 it is -1.
  const int delta = (up == (m_upper > m_lower)) ? 1 : -1;
  // Added in 64 bits so that a step from the largest int does not overflow.
  int next = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(pos) + delta, INT32_MIN, INT32_MAX));
  if (next < low || next > high) {
    if ((m_style & UDS_WRAP) == 0) return;  // at the end: nothing to ask
    // With UDS_WRAP the position goes on at the other end: in 0 to 100, a step up from 100 gives
    // 101 and then 0.
    next = next < low ? high : low;
  }
  NMUPDOWN n{{m_hWnd, m_nID, UDN_DELTAPOS}, pos, delta};
  HWND self = m_hWnd;
  // The parent's nonzero answer cancels the step. If the handler destroyed the window, the handle
  // no longer matches and the step ends here.
  if (NotifyParent(n.hdr) != 0 || m_hWnd != self) return;
  m_pos = next;
  WriteBuddy();
  Invalidate();
  if (CWnd* parent = GetParent()) {
    // A scroll message has only 16 bits for the position; a parent with a larger range has to ask
    // for it with UDM_GETPOS32.
    parent->SendMessage((m_style & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL,
                        MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(m_pos)), reinterpret_cast<LPARAM>(m_hWnd));
  }
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if ((m_style & UDS_AUTOBUDDY) != 0 && GetParent() != nullptr) {
        const std::vector<CWnd*>& siblings = GetParent()->GetChildren();
        auto it = std::find(siblings.begin(), siblings.end(), this);
        // The buddy is the sibling created just before this control, so the order of creation
        // matters. As the first child it gets none.
        if (it != siblings.end() && it != siblings.begin()) SetBuddy(*(it - 1));
      }
      return 0;
    case WM_LBUTTONDOWN: {
      const CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                     static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      CRect r;
      GetClientRect(&r);
      m_pressed = true;
      // The half that was pressed gives the direction: the right half counts up in a horizontal
      // control, the upper half in a vertical one, matching the arrows Draw paints.
      Step((m_style & UDS_HORZ) != 0 ? p.x >= r.Width() / 2 : p.y < r.Height() / 2);
      return 0;
    }
    case WM_LBUTTONUP:
      // SB_ENDSCROLL closes only a press that began here; a button released after being pressed
      // elsewhere is ignored.
      if (!m_pressed) return 0;
      m_pressed = false;
      if (CWnd* parent = GetParent()) {
        parent->SendMessage((m_style & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL,
                            MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(m_pos)), reinterpret_cast<LPARAM>(m_hWnd));
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_RIGHT) Step(true);
      if (wParam == VK_DOWN || wParam == VK_LEFT) Step(false);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    // The message holds the upper bound in the low word and the lower bound in the high word. Both
    // are signed, so negative bounds work; UDM_GETRANGE packs them the same way.
    case UDM_SETRANGE: SetRange32(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))),
                                  static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(m_upper), static_cast<WORD>(m_lower));
    case UDM_SETRANGE32: SetRange32(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case UDM_GETRANGE32:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = m_lower;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = m_upper;
      return 0;
    case UDM_SETPOS: return SetPos(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
    case UDM_SETPOS32: return SetPos(static_cast<int>(lParam));
    case UDM_GETPOS: return GetPos();
    case UDM_GETPOS32: return GetPos32(reinterpret_cast<BOOL*>(lParam));
    case UDM_SETBUDDY: {
      CWnd* old = SetBuddy(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
      return reinterpret_cast<LRESULT>(old != nullptr ? old->m_hWnd : nullptr);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(m_buddy);
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CSpinButtonCtrl::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  const bool horz = (m_style & UDS_HORZ) != 0;
  CRect first = r, second = r;
  if (horz) {
    // The two halves share the middle line, so an odd width or height leaves no gap between them.
    first.right = second.left = r.left + r.Width() / 2;
  } else {
    first.bottom = second.top = r.top + r.Height() / 2;
  }
  const COLORREF ink = IsWindowEnabled() ? kBlack : kGrey;
  for (const CRect& half : {first, second}) dc.FrameRect(half, kGrey);
  // The arrows: up (or left) in the first half, down (or right) in the second.
  auto arrow = [&](const CRect& h, bool towardStart) {
    const CPoint c((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    const int s = std::max(1, std::min(h.Width(), h.Height()) / 4);
    CPoint pts[3];
    if (horz) {
      const int tip = towardStart ? -s : s;
      pts[0] = CPoint(c.x + tip, c.y), pts[1] = CPoint(c.x - tip, c.y - s), pts[2] = CPoint(c.x - tip, c.y + s);
    } else {
      const int tip = towardStart ? -s : s;
      pts[0] = CPoint(c.x, c.y + tip), pts[1] = CPoint(c.x - s, c.y - tip), pts[2] = CPoint(c.x + s, c.y - tip);
    }
    dc.Polygon(pts, 3, ink);
  };
  arrow(first, true);
  arrow(second, false);
}
