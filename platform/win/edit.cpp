/*
 * Implements the edit control: text, selection, keyboard and mouse input, clipboard, scrolling and
 * painting. DefWindowProc receives the messages and hands typing to OnCharacter and keys to OnKey;
 * user edits go through UserReplace, which applies the field's restrictions, and then Replace,
 * which changes the text and tells the parent through Changed. Positions are byte offsets into
 * UTF-8 text, and Prev and Next step over whole characters. The selection lies between m_anchor,
 * its fixed end, and m_caret, its moving end. m_first is the first visible line in a multi-line
 * field but the first visible byte offset in a single-line one.
 */
#include <algorithm>
#include <string>

#include "platform/win/ctrls.h"

IMPLEMENT_DYNAMIC(CEdit, CWnd)

namespace {
// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool Down(int vk) { return GetKeyState(vk) < 0; }

// A character's UTF-8 bytes.
std::string Utf8(UINT cp) {
  std::string s;
  // Each range takes one byte more: U+20AC falls in the third and gives E2 82 AC. A value of
  // 0x110000 or above gives an empty string.
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}
}  // namespace

// Start of the character before pos, or 0 at the start of the text. In "a\r\nb" the step from 3
// goes to 1, over both bytes of the break.
int CEdit::Prev(int pos) const {
  if (pos <= 0) return 0;
  --pos;
  // A line break is one step.
  if (pos > 0 && m_text[pos] == '\n' && m_text[pos - 1] == '\r') return pos - 1;
  while (pos > 0 && Continuation(m_text[pos])) --pos;
  return pos;
}

// The counterpart of Prev: returns the offset after the character at pos and stops at the text's
// length.
int CEdit::Next(int pos) const {
  int n = m_text.GetLength();
  if (pos >= n) return n;
  if (m_text[pos] == '\r' && pos + 1 < n && m_text[pos + 1] == '\n') return pos + 2;
  ++pos;
  while (pos < n && Continuation(m_text[pos])) ++pos;
  return pos;
}

int CEdit::GetLineCount() const {
  // Text without a break, even empty text, is one line, and a break at the very end opens another
  // empty line.
  int lines = 1;
  for (int i = 0; i < m_text.GetLength(); ++i)
    if (m_text[i] == '\n') ++lines;
  return Multi() ? lines : 1;
}

int CEdit::LineFromChar(int pos) const {
  if (!Multi()) return 0;
  pos = std::clamp(pos, 0, m_text.GetLength());
  int line = 0;
  // Only breaks before pos count, so a position on a '\n' still belongs to the line which that
  // '\n' ends.
  for (int i = 0; i < pos; ++i)
    if (m_text[i] == '\n') ++line;
  return line;
}

int CEdit::LineIndex(int line) const {
  if (line < 0 || line >= GetLineCount()) return -1;
  int at = 0;
  for (int l = 0; l < line; ++l) at = m_text.Find('\n', at) + 1;
  return at;
}

int CEdit::LineEnd(int line) const {
  int start = LineIndex(line);
  if (!Multi()) return m_text.GetLength();
  int nl = m_text.Find('\n', start);
  if (nl < 0) return m_text.GetLength();
  return nl > start && m_text[nl - 1] == '\r' ? nl - 1 : nl;
}

void CEdit::GetSel(int& start, int& end) const {
  start = std::min(m_anchor, m_caret);
  end = std::max(m_anchor, m_caret);
}

DWORD CEdit::GetSel() const {
  int s, e;
  GetSel(s, e);
  // Start in the low word and end in the high word, so 3 to 7 gives 0x00070003. Each is capped at
  // 0xFFFF; EM_GETSEL gives the full values through its pointers.
  return static_cast<DWORD>(std::min(s, 0xFFFF)) | (static_cast<DWORD>(std::min(e, 0xFFFF)) << 16);
}

void CEdit::Select(int anchor, int caret) {
  int n = m_text.GetLength();
  anchor = std::clamp(anchor, 0, n);
  caret = std::clamp(caret, 0, n);
  // An unchanged selection causes neither scrolling nor a repaint.
  if (anchor == m_anchor && caret == m_caret) return;
  m_anchor = anchor;
  m_caret = caret;
  ScrollCaret();
  NotifyPeer(CWndPeerA::paint);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  int n = m_text.GetLength();
  // A start of -1 drops the selection and leaves the caret where it is. An end below 0 means the
  // end of the text, so SetSel(0, -1) selects everything.
  if (start == -1) {
    Select(m_caret, m_caret);
    return;
  }
  if (end < 0 || end > n) end = n;
  if (start < 0 || start > n) start = n;
  // Select scrolls to the caret, so the old scroll position is kept here and put back for
  // noScroll.
  int keep = m_first;
  Select(start, end);
  if (noScroll) m_first = keep;
}

void CEdit::ReplaceSel(const char* text, BOOL) {
  SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

BOOL CEdit::SetReadOnly(BOOL readOnly) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }

void CEdit::SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }

std::string CEdit::SelectedText() const {
  int s, e;
  GetSel(s, e);
  return m_text.str().substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

// Unlike WM_SETTEXT, this keeps the selection as far as the new text reaches and sends the parent
// no EN_UPDATE or EN_CHANGE.
void CEdit::SetTextInPlace(const char* text) {
  m_text = text != nullptr ? text : "";
  int n = m_text.GetLength();
  m_anchor = std::min(m_anchor, n);
  m_caret = std::min(m_caret, n);
  ScrollCaret();
  NotifyPeer(CWndPeerA::text | CWndPeerA::paint);
}

void CEdit::Changed() {
  NotifyPeer(CWndPeerA::paint);
  if (m_pParent == nullptr) return;
  // The parent's EN_UPDATE handler may destroy this control. The handle is copied first so that
  // IsWindow can be asked before any member is read again.
  HWND self = m_hWnd;
  m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), EN_UPDATE), reinterpret_cast<LPARAM>(self));
  if (IsWindow(self) && m_pParent != nullptr)
    m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), EN_CHANGE), reinterpret_cast<LPARAM>(self));
}

// Replaces the selection with text (cut to the limit); the caret follows it.
void CEdit::Replace(std::string_view text) {
  int s, e;
  GetSel(s, e);
  std::string body = m_text.str();
  // Room is the limit less what remains without the selection: limit 10, 8 bytes of text and 3
  // selected leave 10 - 5 = 5. Comparing before subtracting keeps the unsigned result from
  // wrapping round when the text is already over the limit.
  size_t room = m_limit > body.size() - static_cast<size_t>(e - s) ? m_limit - (body.size() - static_cast<size_t>(e - s)) : 0;
  std::string in(text.substr(0, std::min(room, text.size())));
  while (!in.empty() && in.size() < text.size() && Continuation(text[in.size()])) in.pop_back();  // no half character
  // Nothing goes in or out, so the parent is not notified.
  if (in.empty() && s == e) return;
  body.replace(static_cast<size_t>(s), static_cast<size_t>(e - s), in);
  m_text = CString(body.data(), static_cast<int>(body.size()));
  m_anchor = m_caret = s + static_cast<int>(in.size());
  ScrollCaret();
  // Comes last, when text, caret and scroll position agree, because the parent's handlers run
  // inside it and may query the control.
  Changed();
}

// The path for typing, pasting and deleting by key: a refusal beeps and returns false. WM_CUT,
// WM_CLEAR and EM_REPLACESEL call Replace directly.
bool CEdit::UserReplace(std::string_view text) {
  int s, e;
  GetSel(s, e);
  size_t after = static_cast<size_t>(m_text.GetLength() - (e - s)) + text.size();
  if ((m_style & ES_READONLY) != 0 || (text.empty() && s == e)) {
    MessageBeep(MB_OK);
    return false;
  }
  if (after > m_limit && !text.empty()) {
    // Refused with EN_MAXTEXT only when there is no room at all. Text that fits in part goes on to
    // Replace, which cuts it.
    if (static_cast<size_t>(m_text.GetLength() - (e - s)) >= m_limit) {
      MessageBeep(MB_OK);
      if (m_pParent != nullptr)
        m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), EN_MAXTEXT), reinterpret_cast<LPARAM>(m_hWnd));
      return false;
    }
  }
  // Deleting skips this test, so a field that is already too full can still be shortened.
  if (!Multi() && (m_style & ES_AUTOHSCROLL) == 0 && !text.empty()) {
    // Without horizontal scrolling a single line holds what the field shows.
    std::string body = m_text.str();
    body.replace(static_cast<size_t>(s), static_cast<size_t>(e - s), text);
    CRect r;
    GetClientRect(&r);
    if (AfxGetTextExtent(CString(body.data(), static_cast<int>(body.size()))).cx > r.Width() - 4) {
      MessageBeep(MB_OK);
      return false;
    }
  }
  Replace(text);
  return true;
}

void CEdit::OnCharacter(UINT ch) {
  bool ctrl = Down(VK_CONTROL);
  switch (ch) {
    // With Ctrl held, letters arrive as control characters: 0x01 is Ctrl+A, 0x03 Ctrl+C, 0x16
    // Ctrl+V and 0x18 Ctrl+X. 0x08 is Backspace.
    case 0x01: Select(0, m_text.GetLength()); return;  // Ctrl+A
    case 0x03: SendMessage(WM_COPY); return;
    case 0x16: SendMessage(WM_PASTE); return;
    case 0x18: SendMessage(WM_CUT); return;
    case 0x08:
      // Tested here as well as in UserReplace, because the anchor is moved below and a read-only
      // field must keep its selection.
      if ((m_style & ES_READONLY) != 0) {
        MessageBeep(MB_OK);
        return;
      }
      if (m_anchor == m_caret) {
        if (m_caret == 0) {
          MessageBeep(MB_OK);
          return;
        }
        // Selects the character before the caret, so the empty replacement below removes it.
        m_anchor = Prev(m_caret);
      }
      UserReplace("");
      return;
    case '\r':
      if (Multi() && !ctrl) UserReplace("\r\n");
      return;
    default: break;
  }
  // The remaining control characters and DEL insert nothing.
  if (ch < 0x20 || ch == 0x7F) return;
  if ((m_style & ES_NUMBER) != 0 && (ch < '0' || ch > '9')) {
    MessageBeep(MB_OK);
    return;
  }
  UserReplace(Utf8(ch));
}

void CEdit::OnKey(UINT key) {
  bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
  int s, e;
  GetSel(s, e);
  // With Shift the anchor stays and the caret goes to the new place. Without it an existing
  // selection collapses to its edge instead of moving: with 2 to 5 selected, Left gives 2 and
  // Right gives 5.
  auto move = [&](int to, int collapsed) {
    if (shift) Select(m_anchor, to);
    else Select(s != e ? collapsed : to, s != e ? collapsed : to);
  };
  int line = LineFromChar(m_caret);
  switch (key) {
    case VK_LEFT: move(Prev(m_caret), s); break;
    case VK_RIGHT: move(Next(m_caret), e); break;
    case VK_HOME: {
      int to = ctrl || !Multi() ? 0 : LineIndex(line);
      if (shift) Select(m_anchor, to);
      else Select(to, to);
      break;
    }
    case VK_END: {
      int to = ctrl || !Multi() ? m_text.GetLength() : LineEnd(line);
      if (shift) Select(m_anchor, to);
      else Select(to, to);
      break;
    }
    case VK_UP: case VK_DOWN: {
      if (!Multi()) {
        move(key == VK_UP ? Prev(m_caret) : Next(m_caret), key == VK_UP ? s : e);
        break;
      }
      int target = line + (key == VK_UP ? -1 : 1);
      if (target < 0 || target >= GetLineCount()) break;
      // The column is a byte count from the line's start. On a shorter line the caret stops at the
      // end, and the loop below backs out of the middle of a character.
      int column = m_caret - LineIndex(line);
      int to = std::min(LineIndex(target) + column, LineEnd(target));
      while (to > LineIndex(target) && to < m_text.GetLength() && Continuation(m_text[to])) --to;
      if (shift) Select(m_anchor, to);
      else Select(to, to);
      break;
    }
    case VK_DELETE:
      if (shift) {
        SendMessage(WM_CUT);
        break;
      }
      // Checked before the selection is widened, so that Delete in a read-only field changes
      // nothing.
      if ((m_style & ES_READONLY) != 0) {
        MessageBeep(MB_OK);
        break;
      }
      if (s == e) {
        if (m_caret >= m_text.GetLength()) break;
        // Selects the character after the caret, or a whole line break, for the replacement below
        // to remove.
        Select(m_caret, Next(m_caret));
      }
      UserReplace("");
      break;
    case VK_INSERT:
      if (ctrl) SendMessage(WM_COPY);
      else if (shift) SendMessage(WM_PASTE);
      break;
    default: break;
  }
}

void CEdit::ScrollCaret() {
  CRect r;
  GetClientRect(&r);
  if (Multi()) {
    int line = LineFromChar(m_caret);
    int visible = std::max(1, static_cast<int>(r.Height()) / AfxGetTextExtent("x").cy);
    if (line < m_first) m_first = line;
    else if (line >= m_first + visible) m_first = line - visible + 1;
    return;
  }
  if (m_caret < m_first) m_first = m_caret;
  // Shows the caret with a quarter of the field after it where it can.
  int width = std::max<int>(1, static_cast<int>(r.Width()) - 4);
  auto extent = [&](int from, int to) { return AfxGetTextExtent(m_text.Mid(from, to - from)).cx; };
  while (m_first < m_caret && extent(m_first, m_caret) > width) m_first = Next(m_first);
  if ((m_style & ES_AUTOHSCROLL) == 0) m_first = 0;
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      // Null counts as empty text. The caret and scroll position go back to the start before the
      // parent is told, and the length limit is not applied here.
      m_text = reinterpret_cast<const char*>(lParam) ? reinterpret_cast<const char*>(lParam) : "";
      m_anchor = m_caret = 0;
      m_first = 0;
      NotifyPeer(CWndPeerA::text);
      Changed();
      return TRUE;
    case WM_GETDLGCODE: {
      // In a dialog Tab and Escape stay the dialog's; a multi-line field
      // with ES_WANTRETURN takes Enter for a line break.
      LRESULT code = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
      // CDialog::PreTranslateMessage passes the message here; another sender may pass null. Both
      // the key press and its character are claimed, since the line break is inserted on WM_CHAR.
      const MSG* msg = reinterpret_cast<const MSG*>(lParam);
      if (Multi() && (m_style & ES_WANTRETURN) != 0 && msg != nullptr && msg->wParam == VK_RETURN &&
          (msg->message == WM_KEYDOWN || msg->message == WM_CHAR))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS: case WM_KILLFOCUS:
      // The caret, and the selection without ES_NOHIDESEL, are drawn only with the focus, so
      // either change needs a repaint.
      NotifyPeer(CWndPeerA::paint);
      if (m_pParent != nullptr)
        m_pParent->SendMessage(WM_COMMAND,
                               MAKEWPARAM(static_cast<WORD>(m_nID), message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS),
                               reinterpret_cast<LPARAM>(m_hWnd));
      return 0;
    case WM_CHAR: OnCharacter(static_cast<UINT>(wParam)); return 0;
    case WM_KEYDOWN: OnKey(static_cast<UINT>(wParam)); return 0;
    case WM_SIZE:
      // A line scrolled while the field was narrower starts again where it fits.
      if (!Multi()) m_first = 0, ScrollCaret();
      return 0;
    case WM_LBUTTONDOWN: {
      // The caret goes to the character boundary nearest the click.
      int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))) - 2;
      int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      int line = Multi() ? std::clamp(m_first + y / AfxGetTextExtent("x").cy, 0, GetLineCount() - 1) : 0;
      int from = Multi() ? LineIndex(line) : m_first, end = LineEnd(line), at = from;
      while (at < end) {
        int next = Next(at);
        // The middle of the character decides: if it spans 10 to 18, x = 13 puts the caret before
        // it and x = 14 after it.
        int mid = (AfxGetTextExtent(m_text.Mid(from, at - from)).cx + AfxGetTextExtent(m_text.Mid(from, next - from)).cx) / 2;
        if (x < mid) break;
        at = next;
      }
      if (Down(VK_SHIFT)) Select(m_anchor, at);
      else Select(at, at);
      return 0;
    }
    case WM_CUT:
      // A password field gives nothing to the clipboard, neither here nor in WM_COPY.
      if ((m_style & (ES_READONLY | ES_PASSWORD)) != 0 || m_anchor == m_caret) return 0;
      AfxSetClipboardText(SelectedText().c_str());
      Replace("");
      return 0;
    case WM_COPY:
      if (m_anchor != m_caret && (m_style & ES_PASSWORD) == 0) AfxSetClipboardText(SelectedText().c_str());
      return 0;
    case WM_PASTE: {
      CString text;
      if ((m_style & ES_READONLY) != 0 || !AfxGetClipboardText(text)) return 0;
      std::string in = text.str();
      // "ab\r\ncd" gives "ab". Without a break, find_first_of returns npos and the whole text is
      // kept.
      if (!Multi()) in = in.substr(0, in.find_first_of("\r\n"));  // one line takes the first line
      if (!in.empty()) UserReplace(in);
      return 0;
    }
    case WM_CLEAR:
      if ((m_style & ES_READONLY) == 0 && m_anchor != m_caret) Replace("");
      return 0;
    case EM_GETSEL: {
      int s, e;
      GetSel(s, e);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(e);
      return static_cast<LRESULT>(GetSel());
    }
    case EM_SETSEL:
      SetSel(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
      return 0;
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      Replace(text != nullptr ? text : "");
      return 0;
    }
    case EM_SCROLLCARET: ScrollCaret(); NotifyPeer(CWndPeerA::paint); return TRUE;
    // Zero sets the largest limit rather than forbidding input. Text already longer than a new
    // limit is not cut.
    case EM_LIMITTEXT: m_limit = wParam == 0 ? 0x7FFFFFFE : static_cast<UINT>(wParam); return 0;
    case EM_SETREADONLY:
      // The style bit is the only record of the state; the input and painting code reads it
      // directly.
      if (wParam) m_style |= ES_READONLY;
      else m_style &= ~ES_READONLY;
      NotifyPeer(CWndPeerA::paint);
      return TRUE;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CEdit::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  bool grey = (m_style & ES_READONLY) != 0 || !IsWindowEnabled();
  dc.SetTextColor(IsWindowEnabled() ? RGB(0, 0, 0) : RGB(160, 160, 160));
  dc.SetBkColor(GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
  // The parent may colour the field (text and background of the DC).
  if (m_pParent != nullptr) m_pParent->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(m_hWnd));
  // Filled only after the parent has had its say, with whatever background colour the DC has by
  // then.
  dc.FillSolidRect(r, dc.GetBkColor());
  bool focused = GetFocus() == this;
  bool showSel = focused || (m_style & ES_NOHIDESEL) != 0;
  int lineHeight = dc.GetLineHeight();
  int s, e;
  GetSel(s, e);
  int first = Multi() ? m_first : 0;
  // A password field shows one "*" a character.
  const CString shown =
      (m_style & ES_PASSWORD) != 0 ? CString(std::string(static_cast<size_t>(m_text.GetLength()), '*').c_str()) : m_text;
  for (int line = first; line < GetLineCount(); ++line) {
    int y = r.top + (line - first) * lineHeight;
    if (y >= r.bottom) break;
    int from = Multi() ? LineIndex(line) : m_first, to = LineEnd(line);
    CString text = shown.Mid(from, to - from);
    int x = r.left + 2;
    int width = dc.GetTextExtent(text).cx;
    // Centring and right alignment apply only while the text fits; longer text starts at the left
    // margin.
    if ((m_style & ES_CENTER) != 0 && width < r.Width() - 4) x = r.left + (r.Width() - width) / 2;
    else if ((m_style & ES_RIGHT) != 0 && width < r.Width() - 4) x = r.right - 2 - width;
    // The x of a text position on this line. shown has the same length as m_text, so the same
    // offsets serve for both, also in a password field.
    auto at = [&](int pos) { return x + dc.GetTextExtent(shown.Mid(from, pos - from)).cx; };
    if (showSel && s != e && e >= from && s <= to) {
      int a = at(std::max(s, from)), b = at(std::min(e, to));
      // Drawn before the text, which would otherwise be covered. The width of at least 2 keeps the
      // selection visible on an empty line.
      dc.FillSolidRect(CRect(a, y, std::max(b, a + 2), y + lineHeight), GetSysColor(COLOR_HIGHLIGHT));
    }
    dc.DrawText(text, CRect(x, y, r.right, y + lineHeight), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    // Both ends are included, so the caret can stand after the last character. The next line
    // starts beyond the break, so only one line draws it.
    if (focused && m_caret >= from && m_caret <= to) {
      int cx = at(m_caret);
      dc.Line(CPoint(cx, y + 1), CPoint(cx, y + lineHeight - 1), RGB(0, 0, 0));
    }
  }
}
