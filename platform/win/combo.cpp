/*
 * Runs a combo box as one window that grows downward when its list is dropped. Messages arrive in
 * DefWindowProc, which edits the item list itself and leaves selection to Choose and opening and
 * closing to Drop. Unless the box is of the list style, an edit child holds the text; its
 * notifications return through OnCommand, which keeps m_text equal to it. Changes made by code and
 * by the user share these paths, so flags for setting text, focus and dropped state decide what
 * the parent is told.
 */
#include <algorithm>
#include <cctype>

#include "platform/win/ctrls.h"

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {
constexpr int kButton = 16;
constexpr UINT kEditId = 1001;

// An empty prefix matches every text. The casts are needed because tolower is undefined for
// negative char values.
bool PrefixNoCase(const CString& text, const char* prefix) {
  size_t n = strlen(prefix);
  if (static_cast<size_t>(text.GetLength()) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower(static_cast<unsigned char>(text.GetString()[i])) != tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}
}  // namespace

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("COMBOBOX", "", style, CRect(rect), parent, id);
}

// Null also means the list style, so callers use the result to tell the two kinds apart.
CWnd* CComboBox::EditChild() const {
  CWnd* c = GetWindow(GW_CHILD);
  char name[16];
  if (c == nullptr || GetClassName(c->m_hWnd, name, sizeof name) == 0) return nullptr;
  return strcmp(name, "Edit") == 0 ? c : nullptr;
}

int CComboBox::FindString(int start, const char* text) const {
  int n = GetCount();
  if (text == nullptr || n == 0) return static_cast<int>(CB_ERR);
  // The search starts after start and wraps, testing start itself last: with 5 items and start 3
  // the order is 4, 0, 1, 2, 3.
  int from = start < 0 || start >= n ? 0 : start + 1;
  for (int i = 0; i < n; ++i) {
    int at = (from + i) % n;
    if (PrefixNoCase(m_items[static_cast<size_t>(at)].text, text)) return at;
  }
  return static_cast<int>(CB_ERR);
}

DWORD_PTR CComboBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return static_cast<DWORD_PTR>(CB_ERR);
  return m_items[static_cast<size_t>(index)].data;
}

// An index out of range, -1 included, gives an empty text; Choose(-1) clears the field this way.
CString CComboBox::GetLBText(int index) const {
  if (index < 0 || index >= GetCount()) return CString();
  return m_items[static_cast<size_t>(index)].text;
}

// Sent, not posted: the parent's handler runs before this returns and may change the box
// meanwhile.
void CComboBox::Notify(UINT code) {
  if (m_pParent != nullptr)
    m_pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), static_cast<WORD>(code)),
                           reinterpret_cast<LPARAM>(m_hWnd));
}

// Index -1 clears the selection. The parent hears of it last, when m_cur, the text and the scroll
// position already agree, so its handler reads the new state.
void CComboBox::Choose(int index, bool notify) {
  if (index < -1 || index >= GetCount()) return;
  m_cur = index;
  CString text = GetLBText(index);
  if (CWnd* edit = EditChild()) {
    // Setting the edit's text raises EN_CHANGE; the flag keeps OnCommand from reporting that as
    // typing.
    m_settingText = true;
    edit->SetWindowText(text);
    m_settingText = false;
  }
  m_text = text;
  KeepChoiceInView();
  NotifyPeer(CWndPeerA::text | CWndPeerA::paint);
  if (notify) Notify(CBN_SELCHANGE);
}

void CComboBox::KeepChoiceInView() {
  // The 2 is the list's frame, top and bottom. With a list height of 102 and items of 20, 5 rows
  // fit; choosing item 7 with m_top 0 then moves m_top to 3.
  int visible = std::max(1, (m_listHeight - 2) / ItemHeight());
  m_top = std::clamp(m_top, 0, std::max(0, GetCount() - visible));
  if (m_cur >= 0 && m_cur < m_top) m_top = m_cur;
  if (m_cur >= m_top + visible) m_top = m_cur - visible + 1;
}

void CComboBox::Drop(bool show) {
  if (show == m_dropped || m_hWnd == nullptr) return;
  // The parent is told first, so it can still fill the list before the choice is scrolled into
  // view.
  if (show) Notify(CBN_DROPDOWN), KeepChoiceInView();
  // Must be set before MoveWindow: WM_SIZE would otherwise take the opened height for a new list
  // height and shrink the window again.
  m_dropped = show;
  MoveWindow(m_rect.left, m_rect.top, m_rect.Width(), BoxHeight() + (show ? m_listHeight : 0));
  if (!show) Notify(CBN_CLOSEUP);
  Invalidate();
}

void CComboBox::FocusIn() {
  // Focus passes from the box to its edit child, and both report it; the flag makes one
  // CBN_SETFOCUS of it.
  if (m_focused) return;
  m_focused = true;
  Notify(CBN_SETFOCUS);
}

void CComboBox::FocusOut() {
  // The list closes first, so CBN_CLOSEUP reaches the parent before CBN_KILLFOCUS.
  Drop(false);
  if (!m_focused) return;
  m_focused = false;
  Notify(CBN_KILLFOCUS);
}

BOOL CComboBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  CWnd* edit = EditChild();
  if (edit == nullptr || reinterpret_cast<HWND>(lParam) != edit->m_hWnd) return CWnd::OnCommand(wParam, lParam);
  switch (HIWORD(wParam)) {
    case EN_CHANGE:
      m_text = edit->GetWindowText();
      // Only what the user typed is an edit change.
      if (!m_settingText) Notify(CBN_EDITCHANGE);
      break;
    case EN_SETFOCUS: FocusIn(); break;
    case EN_KILLFOCUS:
      // Focus moving within the box is no loss; Owns filters that out.
      if (!Owns(GetFocus())) SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(GetFocus() ? GetFocus()->m_hWnd : nullptr));
      break;
    default: break;
  }
  return TRUE;
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      if (List()) return 0;
      DWORD style = WS_CHILD | WS_VISIBLE | ((m_style & CBS_AUTOHSCROLL) != 0 ? ES_AUTOHSCROLL : 0);
      auto edit = std::make_unique<CEdit>();
      int width = cs != nullptr ? std::max(0, cs->cx - kButton - 2) : 0;
      // -1 from WM_CREATE makes the creation of the whole box fail.
      if (!edit->Create("Edit", "", style, CRect(1, 1, 1 + width, BoxHeight() - 1), this, kEditId)) return -1;
      AdoptChild(std::move(edit));
      return 0;
    }
    case WM_SIZE: {
      int w = LOWORD(static_cast<uintptr_t>(lParam)), h = HIWORD(static_cast<uintptr_t>(lParam));
      if (CWnd* edit = EditChild()) edit->MoveWindow(1, 1, std::max(0, w - kButton - 2), BoxHeight() - 2, FALSE);
      // The height given is the dropped height; closed, the box's.
      if (!m_dropped && h > BoxHeight()) {
        // With a box of 22, a height of 122 gives a list height of 100 and the window goes back to
        // 22. The WM_SIZE from that move is no higher than the box, so it ends there.
        m_listHeight = h - BoxHeight();
        MoveWindow(m_rect.left, m_rect.top, m_rect.Width(), BoxHeight(), FALSE);
      }
      return 0;
    }
    case WM_SETTEXT:
      // Goes first, so that m_text holds the new text when it is copied to the edit.
      CWnd::DefWindowProc(message, wParam, lParam);
      if (CWnd* edit = EditChild()) {
        m_settingText = true;
        edit->SetWindowText(m_text);
        m_settingText = false;
      }
      return TRUE;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      FocusIn();
      if (CWnd* edit = EditChild()) edit->SetFocus();
      return 0;
    case WM_KILLFOCUS:
      if (!Owns(FromHandle(reinterpret_cast<HWND>(wParam)))) FocusOut();
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_F4: Drop(!m_dropped); break;
        case VK_UP: if (m_cur > 0) Choose(m_cur - 1, true); break;
        // With nothing chosen, m_cur is -1, so Down picks item 0 while Up does nothing.
        case VK_DOWN: if (m_cur + 1 < GetCount()) Choose(m_cur + 1, true); break;
        case VK_HOME: if (GetCount() > 0) Choose(0, true); break;
        case VK_END: if (GetCount() > 0) Choose(GetCount() - 1, true); break;
        case VK_RETURN: case VK_ESCAPE: Drop(false); break;
        default: break;
      }
      return 0;
    case WM_CHAR:
      if (List() && wParam >= 32) {
        char prefix[2] = {static_cast<char>(wParam), 0};
        // Searching on from the current item lets the same key, pressed again, step through all
        // items with that letter.
        int at = FindString(m_cur, prefix);
        if (at != CB_ERR) Choose(at, true);
      }
      return 0;
    case WM_LBUTTONDOWN: {
      int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      if (y < BoxHeight()) {
        Drop(!m_dropped);
      } else if (m_dropped) {
        // With a box of 22, items of 16 and m_top 3, a click at y = 60 gives 3 + 38 / 16 = 5. A
        // click below the last item only closes the list.
        int at = m_top + (y - BoxHeight()) / ItemHeight();
        if (at < GetCount()) Choose(at, true);
        Drop(false);
      }
      return 0;
    }
    case CB_ADDSTRING:
      m_items.push_back({CString(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""), 0});
      NotifyPeer(CWndPeerA::paint);
      return GetCount() - 1;
    case CB_INSERTSTRING: {
      int at = static_cast<int>(wParam);
      if (at < -1 || at > GetCount()) return CB_ERR;
      if (at == -1) at = GetCount();
      m_items.insert(m_items.begin() + at, {CString(lParam != 0 ? reinterpret_cast<const char*>(lParam) : ""), 0});
      // The selection stays with its item: inserting at 1 moves a chosen 2 to 3.
      if (m_cur >= at) ++m_cur;
      NotifyPeer(CWndPeerA::paint);
      return at;
    }
    case CB_DELETESTRING: {
      const int at = static_cast<int>(wParam);
      if (at < 0 || at >= GetCount()) return CB_ERR;
      m_items.erase(m_items.begin() + at);
      // Deleting the chosen item leaves nothing selected, but the shown text stays.
      if (m_cur == at) m_cur = -1;
      else if (m_cur > at) --m_cur;
      NotifyPeer(CWndPeerA::paint);
      return GetCount();
    }
    case CB_LIMITTEXT:
      if (CWnd* edit = EditChild()) edit->SendMessage(EM_LIMITTEXT, wParam);
      return TRUE;
    case CB_GETCOUNT: return GetCount();
    case CB_GETCURSEL: return m_cur;
    case CB_GETLBTEXT: {
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= GetCount() || lParam == 0) return CB_ERR;
      const CString& t = m_items[wParam].text;
      // The message carries no buffer size; the caller's buffer must have room for the text and
      // its zero.
      memcpy(reinterpret_cast<char*>(lParam), t.GetString(), static_cast<size_t>(t.GetLength()) + 1);
      return t.GetLength();
    }
    case CB_RESETCONTENT:
      m_items.clear();
      m_cur = -1, m_top = 0;
      NotifyPeer(CWndPeerA::paint);
      return 0;
    case CB_FINDSTRING: return FindString(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam));
    case CB_SELECTSTRING: {
      int at = FindString(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam));
      if (at != CB_ERR) Choose(at, false);
      return at;
    }
    case CB_SETCURSEL: {
      int at = static_cast<int>(wParam);
      if (at < 0 || at >= GetCount()) {
        // An index out of range, -1 included, clears the selection and still returns CB_ERR.
        Choose(-1, false);
        return CB_ERR;
      }
      Choose(at, false);
      return at;
    }
    case CB_SHOWDROPDOWN: Drop(wParam != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return m_dropped;
    case CB_GETITEMDATA: return static_cast<LRESULT>(GetItemData(static_cast<int>(wParam)));
    case CB_SETITEMDATA:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= GetCount()) return CB_ERR;
      m_items[wParam].data = static_cast<DWORD_PTR>(lParam);
      return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CComboBox::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  int box = BoxHeight();
  CRect field(r.left, r.top, r.right, r.top + box);
  dc.FillSolidRect(field, GetSysColor(IsWindowEnabled() ? COLOR_WINDOW : COLOR_BTNFACE));
  dc.FrameRect(field, RGB(0, 0, 0));
  CRect button(field.right - kButton - 1, field.top + 1, field.right - 1, field.bottom - 1);
  dc.FillSolidRect(button, GetSysColor(COLOR_BTNFACE));
  int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  CPoint arrow[3] = {CPoint(cx - 4, cy - 2), CPoint(cx + 4, cy - 2), CPoint(cx, cy + 2)};
  dc.Polygon(arrow, 3, RGB(0, 0, 0));
  bool focused = GetFocus() == this;
  // In the other styles the edit child paints the text itself.
  if (List()) {
    CRect text(field.left + 1, field.top + 1, button.left, field.bottom - 1);
    if (focused) dc.FillSolidRect(text, GetSysColor(COLOR_HIGHLIGHT));
    dc.SetTextColor(focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
    text.left += 2;
    dc.DrawText(m_text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (!m_dropped) return;
  CRect list(r.left, field.bottom, r.right, r.bottom);
  dc.FillSolidRect(list, GetSysColor(COLOR_WINDOW));
  dc.FrameRect(list, RGB(0, 0, 0));
  for (int i = m_top, y = list.top + 1; i < GetCount() && y < list.bottom - 1; ++i, y += ItemHeight()) {
    // The last row is cut at the frame when it does not fit in full.
    CRect item(list.left + 1, y, list.right - 1, std::min<LONG>(y + ItemHeight(), list.bottom - 1));
    bool chosen = i == m_cur;
    if (chosen) dc.FillSolidRect(item, GetSysColor(COLOR_HIGHLIGHT));
    dc.SetTextColor(chosen ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
    item.left += 2;
    dc.DrawText(m_items[static_cast<size_t>(i)].text, item, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}
