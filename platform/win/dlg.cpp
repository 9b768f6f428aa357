/*
 * Builds dialogs from templates, runs them modal or modeless, and moves values between controls
 * and variables. Create makes the window and its controls, then sends WM_INITDIALOG, whose handler
 * fills the controls through UpdateData(FALSE). DoModal calls Create and runs the GUI loop until
 * EndDialog sets m_bEnded. OnOK reads the controls back with UpdateData(TRUE) and ends the dialog
 * only if that succeeds: a failed check throws CUserException out of DoDataExchange, and
 * UpdateData turns it into FALSE. PreTranslateMessage handles mnemonics, Tab, Enter and Escape
 * before the focused control gets them.
 */
#include "platform/win/dlg.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <algorithm>

#include <mutex>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

std::mutex g_hookLock;
CDialog::ModalHook g_hook;

}  // namespace

HACCEL LoadAccelerators(HINSTANCE module, UINT id) {
  return static_cast<HACCEL>(const_cast<void*>(AfxFindResource(module, RT_ACCELERATOR, id)));
}

// Entries are tried in table order and the first match wins. Shift, Ctrl and Alt must each be
// exactly as the entry says, so an entry for Ctrl+S does not fire on Ctrl+Shift+S. A match returns
// 1 even when hwnd has no CWnd to take the command.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (table == nullptr || msg == nullptr || msg->message != WM_KEYDOWN) return 0;
  const auto* t = reinterpret_cast<const AfxAccelTable*>(table);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (int i = 0; i < t->count; ++i) {
    const ACCEL& a = t->entries[i];
    if (a.key != msg->wParam || ((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
        ((a.fVirt & FALT) != 0) != alt)
      continue;
    if (CWnd* w = CWnd::FromHandle(hwnd)) w->SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

// The handle is a pointer to a static one-letter string, so it stays valid for the whole run and
// there is nothing to free.
HICON AfxLoadSysIcon(UINT id) {
  static const char error[] = "x", question[] = "?", warning[] = "!", information[] = "i";
  switch (id) {
    case IDI_ERROR: return reinterpret_cast<HICON>(const_cast<char*>(error));
    case IDI_QUESTION: return reinterpret_cast<HICON>(const_cast<char*>(question));
    case IDI_WARNING: return reinterpret_cast<HICON>(const_cast<char*>(warning));
    case IDI_INFORMATION: return reinterpret_cast<HICON>(const_cast<char*>(information));
    default: return nullptr;
  }
}

HICON LoadIcon(HINSTANCE module, UINT id) {
  return reinterpret_cast<HICON>(const_cast<void*>(AfxFindResource(module, RT_ICON, id)));
}

// --- Data exchange ------------------------------------------------------------

void CDataExchange::Fail() { AfxThrowUserException(); }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  dx->m_idLastControl = id;
  // A control that already has a window is left alone, so the exchange can run again and again. A
  // failed attach is not a failed validation: UpdateData catches only CUserException.
  if (control.GetSafeHwnd() == nullptr && !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd))
    AfxThrowNotSupportedException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  // Noted before the lookup because FailAt and a DDV check after this call use it to find the
  // control. A missing control leaves value unchanged.
  dx->m_idLastControl = id;
  CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
  if (c == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    auto* edit = dynamic_cast<CRichEditCtrl*>(c);
    value = edit ? edit->GetText() : c->GetWindowText();
  } else {
    c->SetWindowText(value);
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  dx->m_idLastControl = id;
  CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
  if (c == nullptr) return;
  // The value is the raw check state, so a three-state box can give 2 (BST_INDETERMINATE) besides
  // 0 and 1.
  if (dx->m_bSaveAndValidate) value = static_cast<int>(c->SendMessage(BM_GETCHECK));
  else c->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}

namespace {
// Refuses the exchange at the last control: a box, the focus there.
[[noreturn]] void FailAt(CDataExchange* dx, const CString& text) {
  dx->m_pDlgWnd->MessageBox(text, nullptr, MB_ICONEXCLAMATION);
  if (CWnd* c = dx->m_pDlgWnd->GetDlgItem(dx->m_idLastControl)) {
    c->SetFocus();
    // Selects the whole entry, so that typing replaces it.
    if (auto* edit = dynamic_cast<CEdit*>(c)) edit->SetSel(0, -1);
  }
  // Throws, so a caller of FailAt never goes on to store the refused value.
  dx->Fail();
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  dx->m_idLastControl = id;
  CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
  if (c == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    CString text;
    text.Format("%d", value);
    c->SetWindowText(text);
    return;
  }
  const std::string text = c->GetWindowText().str();
  size_t at = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  // Blanks around the number are allowed: "  42 " becomes "42". A field with nothing but blanks
  // becomes an empty string, which is refused below.
  const std::string digits = at == std::string::npos ? std::string() : text.substr(at, end - at + 1);
  char* stop = nullptr;
  errno = 0;
  const long v = digits.empty() ? 0 : std::strtol(digits.c_str(), &stop, 10);
  // The number must reach the end of the text, so "12x" is refused. ERANGE catches what does not
  // fit a long; the INT_MIN and INT_MAX tests catch the rest where long is wider than int, such as
  // 3000000000 with a 64-bit long.
  if (digits.empty() || stop == nullptr || *stop != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    FailAt(dx, "Enter an integer.");
  value = static_cast<int>(v);
}

// Call it right after the DDX call for the same control, since FailAt goes to the last exchanged
// one. Both bounds are accepted, and nothing is checked while values are being shown.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
  if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
  CString text;
  text.Format("Enter an integer between %d and %d.", minimum, maximum);
  FailAt(dx, text);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  dx->m_idLastControl = id;
  auto* first = dynamic_cast<CButton*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (first == nullptr) return;
  const std::vector<CButton*> group = first->RadioGroup();
  // Stays -1 if no button turns out to be checked. When showing, a value of -1 equals no index and
  // so clears the whole group.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (CButton* b : group) {
    const DWORD type = b->GetStyle() & BS_TYPEMASK;
    // Other buttons in the group do not count: radio, check box, radio gives the indexes 0 and 1.
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (b->GetCheck() == BST_CHECKED) value = index;
    } else {
      b->SetCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
    }
    ++index;
  }
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
  if (!dx->m_bSaveAndValidate || value.GetLength() <= count) return;
  CString text;
  text.Format("Enter no more than %d characters.", count);
  dx->m_pDlgWnd->MessageBox(text, nullptr, MB_ICONEXCLAMATION);
  dx->Fail();
}

// --- CDialog ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

bool CDialog::HasModalHook() {
  std::lock_guard<std::mutex> g(g_hookLock);
  return static_cast<bool>(g_hook);
}

CDialog::ModalHook CDialog::SetModalHook(ModalHook hook) {
  std::lock_guard<std::mutex> g(g_hookLock);
  // After the swap hook holds the previous function, which the caller can set again later. An
  // empty function removes the hook.
  std::swap(hook, g_hook);
  return hook;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  if (parent != nullptr) m_pParentWnd = parent;
  // Once m_pIndirect is set it wins over templateId, which is why CreateIndirect can pass 0.
  const auto* t = m_pIndirect != nullptr ? m_pIndirect
                                          : static_cast<const AfxDlgTemplate*>(AfxFindResource(nullptr, RT_DIALOG, templateId));
  if (t == nullptr) return FALSE;
  // Reset before WM_INITDIALOG is sent: if OnInitDialog calls EndDialog, DoModal must still find
  // m_bEnded set and skip the loop.
  m_bEnded = FALSE;
  m_nModalResult = -1;
  // The frame depends on the style: set it first so the client gets the
  // template's size.
  m_style = t->style;
  m_exStyle = t->exStyle;
  CRect client(0, 0, t->cx, t->cy);
  // Template sizes are in dialog units; this turns them into pixels of the client area, and the
  // frame is added after.
  MapDialogRect(&client);
  CSize extra = GetFrameExtra();
  CRect rect;
  if ((t->style & WS_CHILD) != 0) {
    CRect at(t->x, t->y, 0, 0);
    MapDialogRect(&at);
    rect = CRect(at.left, at.top, at.left + client.Width() + extra.cx, at.top + client.Height() + extra.cy);
  } else {
    CRect d = AfxGetScreenMetrics().desktop;
    int w = client.Width() + extra.cx, h = client.Height() + extra.cy;
    // A dialog that is no child is centred and the template's x and y are ignored: on a desktop
    // 1920 wide from 0, a 400 wide window starts at (1920 - 400) / 2 = 760.
    rect = CRect(d.left + (d.Width() - w) / 2, d.top + (d.Height() - h) / 2, 0, 0);
    rect.right = rect.left + w, rect.bottom = rect.top + h;
  }
  // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so the window does
  // not appear half filled.
  if (!CreateEx(t->exStyle, "#32770", t->caption, t->style & ~WS_VISIBLE, rect, m_pParentWnd, 0)) return FALSE;
  for (int i = 0; i < t->count; ++i) {
    const AfxDlgItem& item = t->items[i];
    std::unique_ptr<CWnd> c = AfxMakeControl(item.className);
    // An item whose class gives no control is left out; the rest of the dialog is still made.
    if (!c) continue;
    CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
    MapDialogRect(&r);
    // The pointer is taken before the move, because the control's window is created only after the
    // dialog has adopted it.
    CWnd* raw = c.get();
    AdoptChild(std::move(c));
    raw->CreateEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, r, this, item.id);
  }
  // TRUE from WM_INITDIALOG: the focus goes to the first tab stop.
  if (SendMessage(WM_INITDIALOG) != 0 && m_hWnd != nullptr)
    if (CWnd* first = GetNextDlgTabItem(nullptr); first != nullptr) first->SetFocus();
  // The WM_INITDIALOG handler may have destroyed the window, so the handle is tested again here
  // and for the result.
  if ((t->style & WS_VISIBLE) != 0 && m_hWnd != nullptr) ShowWindow(SW_SHOW);
  return m_hWnd != nullptr;
}

BOOL CDialog::InitModalIndirect(const AfxDlgTemplate* dialogTemplate, CWnd* parent) {
  if (dialogTemplate == nullptr) return FALSE;
  m_pIndirect = dialogTemplate;
  if (parent != nullptr) m_pParentWnd = parent;
  return TRUE;
}

BOOL CDialog::CreateIndirect(const AfxDlgTemplate* dialogTemplate, CWnd* parent) {
  if (dialogTemplate == nullptr) return FALSE;
  m_pIndirect = dialogTemplate;
  return Create(0, parent);
}

INT_PTR CDialog::DoModal() {
  // Set before Create, so that an EndDialog from OnInitDialog leaves the window to DoModal instead
  // of hiding it.
  m_bModal = TRUE;
  if (!Create(m_nIDTemplate, m_pParentWnd)) {
    m_bModal = FALSE;
    return -1;
  }
  if (!m_bEnded) {
    ShowWindow(SW_SHOW);
    ModalHook hook;
    {
      std::lock_guard<std::mutex> g(g_hookLock);
      // Copied under the lock and called outside it: a hook that calls SetModalHook or
      // HasModalHook would otherwise wait for a lock its own thread holds.
      hook = g_hook;
    }
    if (hook) hook(*this);
  }
  // The hook may already have ended the dialog. The loop also stops when the window goes away
  // without EndDialog, and the result is then IDCANCEL.
  if (!m_bEnded) AfxGetGuiLoop()->RunUntil([this] { return m_bEnded || m_hWnd == nullptr; });
  DestroyWindow();
  m_bModal = FALSE;
  return m_bEnded ? m_nModalResult : IDCANCEL;
}

// Never destroys the window: DoModal does that for a modal dialog after its loop, and a modeless
// one is only hidden.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = TRUE;
  if (!m_bModal && m_hWnd != nullptr) ShowWindow(SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    // Variables exchanged before the failing control keep their new values; there is no rollback.
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  // TRUE lets Create focus the first tab stop. An override that sets the focus itself returns
  // FALSE.
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    // Sent as the IDCANCEL command so that closing the window takes the Cancel button's path,
    // including an override of OnCancel.
    case WM_CLOSE: SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

namespace {

// Alt with a label's letter: the visible, enabled child whose caption names
// it ("&S"), in the children's order.
CWnd* MnemonicOwner(const CWnd& dialog, UINT key) {
  // Key presses carry upper-case codes while WM_CHAR carries the typed letter, so both are brought
  // to upper case.
  if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
  if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) return nullptr;
  for (CWnd* c : dialog.GetChildren()) {
    bool label = dynamic_cast<CStatic*>(c) != nullptr && (c->GetStyle() & 0x1F) != SS_ICON;
    if ((label || dynamic_cast<CButton*>(c) != nullptr) && c->IsWindowVisible() && c->IsWindowEnabled() &&
        static_cast<UINT>(static_cast<unsigned char>(AfxMnemonicOf(c->GetWindowText()))) == key)
      return c;
  }
  return nullptr;
}

}  // namespace

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN || msg->message == WM_CHAR) &&
      GetKeyState(VK_MENU) < 0) {
    CWnd* owner = MnemonicOwner(*this, static_cast<UINT>(msg->wParam));
    if (owner == nullptr) return FALSE;
    if (msg->message == WM_CHAR) return TRUE;  // its character types nothing
    // A label gives the focus to the control after it; a button is pressed.
    if (auto* button = dynamic_cast<CButton*>(owner)) {
      button->SetFocus();
      button->Click();
    } else {
      const std::vector<CWnd*>& kids = GetChildren();
      auto at = std::find(kids.begin(), kids.end(), owner);
      // The search starts at the label itself, which is passed over as long as it has no
      // WS_TABSTOP. If nothing after it can take the focus, the key still counts as used.
      for (auto it = at; it != kids.end(); ++it)
        if (((*it)->GetStyle() & WS_TABSTOP) != 0 && (*it)->IsWindowVisible() && (*it)->IsWindowEnabled()) {
          (*it)->SetFocus();
          break;
        }
    }
    return TRUE;
  }
  // These key codes equal the characters 13, 27 and 9, so one test serves both WM_KEYDOWN and
  // WM_CHAR.
  bool dialogKey = msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB;
  if ((msg->message != WM_KEYDOWN && msg->message != WM_CHAR) || !dialogKey) return FALSE;
  // A control that wants the key keeps it (Tab also with DLGC_WANTTAB).
  if (CWnd* control = CWnd::FromHandle(msg->hwnd); control != nullptr && control != this) {
    // The control gets the whole message and can decide by key: CEdit claims Enter this way for a
    // multi-line field.
    auto code = control->SendMessage(WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if ((code & DLGC_WANTALLKEYS) != 0 || (msg->wParam == VK_TAB && (code & DLGC_WANTTAB) != 0)) return FALSE;
  }
  // The key's character follows its key press: the dialog has used it.
  if (msg->message == WM_CHAR) return TRUE;
  if (msg->wParam == VK_TAB) {
    if (GetKeyState(VK_SHIFT) < 0) PrevDlgCtrl();
    else NextDlgCtrl();
    return TRUE;
  }
  // Escape sends IDCANCEL. Enter sends the id of the default push button, the last one found if
  // there are several, or IDOK if there is none.
  UINT id = IDCANCEL;
  if (msg->wParam == VK_RETURN) {
    id = IDOK;
    for (CWnd* c : GetChildren())
      if (dynamic_cast<CButton*>(c) != nullptr && (c->GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        id = static_cast<UINT>(c->GetDlgCtrlID());
  }
  // The button's own command when there is one, as a click would send it.
  CWnd* button = GetDlgItem(static_cast<int>(id));
  // A disabled button blocks its key: the press is used up and no command goes out.
  if (button != nullptr && !button->IsWindowEnabled()) return TRUE;
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
              reinterpret_cast<LPARAM>(button ? button->GetSafeHwnd() : nullptr));
  return TRUE;
}
