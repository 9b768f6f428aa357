// Dialogs driven by dialog procedures, and dialog controls by number.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/afx/afxstr.h"
#include "platform/win/internal.h"

namespace {

// The messages whose answer is the procedure's own result rather than
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLOREDIT:
    case 0x0132:  // WM_CTLCOLORMSGBOX
    case 0x0134:  // WM_CTLCOLORLISTBOX
    case 0x0135:  // WM_CTLCOLORBTN
    case 0x0136:  // WM_CTLCOLORDLG
    case 0x0137:  // WM_CTLCOLORSCROLLBAR
    case 0x0138:  // WM_CTLCOLORSTATIC
    case 0x0039:  // WM_COMPAREITEM
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
    default: return false;
  }
}

// Null when the window is unknown or is not a dialog.
CDialog* DialogOf(HWND hwnd) { return dynamic_cast<CDialog*>(CWnd::FromHandle(hwnd)); }

}  // namespace

AfxProcDialog::AfxProcDialog(const AfxDlgTemplate* dialogTemplate, DLGPROC proc, LPARAM param, bool selfDelete)
    : m_proc(proc), m_param(param), m_selfDelete(selfDelete) {
  m_pIndirect = dialogTemplate;
  // The procedure is also kept in the window's words, where WindowProc looks it up for each
  // message.
  ApiWords().dlgProc = reinterpret_cast<LONG_PTR>(proc);
}

LRESULT AfxProcDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // CDialog::Create sends WM_INITDIALOG without parameters: the procedure's
  // are given here (the focus candidate and the creation parameter).
  if (message == WM_INITDIALOG) {
    // The first tab stop is offered as the focus candidate, or null if the dialog has none.
    CWnd* first = GetNextDlgTabItem(nullptr);
    wParam = reinterpret_cast<WPARAM>(first != nullptr ? first->GetSafeHwnd() : nullptr);
    lParam = m_param;
  }
  // DWLP_DLGPROC may have been replaced since creation.
  auto proc = reinterpret_cast<DLGPROC>(ApiWords().dlgProc);
  if (proc == nullptr) proc = m_proc;
  HWND self = m_hWnd;
  // Cleared for each message, so a procedure that returns nonzero without setting a result answers
  // 0 and not the result of an earlier message.
  ApiWords().dlgMsgResult = 0;
  const INT_PTR handled = proc != nullptr ? proc(self, message, wParam, lParam) : 0;
  // The procedure may have destroyed the window, and PostNcDestroy may then have freed this
  // object. From here on no member may be touched unless the window still exists, which is why the
  // handle was copied to a local first.
  if (!CWnd::IsWindow(self)) return handled;
  // The answer goes back even when it is 0, so CDialog does not get this message a second time.
  if (message == WM_INITDIALOG) return handled;
  if (handled != 0) return AnswersDirectly(message) ? handled : ApiWords().dlgMsgResult;
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL AfxProcDialog::PreTranslateMessage(MSG* msg) {
  // In a child dialog Enter and Escape are left untranslated, so CDialog's own handling of them is
  // not reached from here; other keys and top-level dialogs go on to CDialog.
  if ((GetStyle() & WS_CHILD) != 0 && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    return FALSE;
  return CDialog::PreTranslateMessage(msg);
}

void AfxProcDialog::PostNcDestroy() {
  // Only modeless dialogs that were created successfully set the flag; a modal one lives on the
  // stack of DialogBoxIndirectParamA and must not be freed here.
  if (m_selfDelete) afx_delete(this);
}

const AfxDlgTemplate* AfxFindDialogTemplate(HINSTANCE module, const char* templateName) {
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(templateName));
  if (id > 0xFFFF) return nullptr;  // templates by name are not kept
  const void* t = AfxFindResource(module, RT_DIALOG, id);
  // A template not found in the given module is looked up once more with a null module.
  if (t == nullptr && module != nullptr) t = AfxFindResource(nullptr, RT_DIALOG, id);
  return static_cast<const AfxDlgTemplate*>(t);
}

HWND CreateDialogIndirectParamA(HINSTANCE, const AfxDlgTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
  if (dialogTemplate == nullptr) return nullptr;
  // Frees itself only once made: a creation that fails leaves it here.
  auto* d = afx_new<AfxProcDialog>(dialogTemplate, proc, param, false);
  // The self-delete flag is still off here, so DestroyWindow on the failure path leaves the object
  // alive for the single afx_delete below. A procedure that destroys its window during
  // WM_INITDIALOG also ends up here, with a null handle.
  if (!d->Create(0, CWnd::FromHandle(parent)) || d->GetSafeHwnd() == nullptr) {
    if (d->GetSafeHwnd() != nullptr) d->DestroyWindow();
    afx_delete(d);
    return nullptr;
  }
  // From this point the window owns the object: destroying the window frees it.
  d->SetSelfDelete();
  return d->GetSafeHwnd();
}

HWND CreateDialogParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogIndirectParamA(module, AfxFindDialogTemplate(module, templateName), parent, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE, const AfxDlgTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
  if (dialogTemplate == nullptr) return -1;
  AfxProcDialog d(dialogTemplate, proc, param, false);
  // Without a known parent the dialog keeps the template its constructor stored and runs without
  // InitModalIndirect.
  if (CWnd* p = CWnd::FromHandle(parent)) d.InitModalIndirect(dialogTemplate, p);
  return d.DoModal();
}

INT_PTR DialogBoxParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxIndirectParamA(module, AfxFindDialogTemplate(module, templateName), parent, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  CDialog* d = DialogOf(dialog);
  if (d == nullptr) return FALSE;
  d->EndDialog(static_cast<int>(result));
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  CWnd* d = CWnd::FromHandle(dialog);
  CWnd* c = d != nullptr ? d->GetDlgItem(id) : nullptr;
  return c != nullptr ? c->GetSafeHwnd() : nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr && SetWindowTextA(c, text != nullptr ? text : "");
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) {
    // A missing control leaves an empty string in the buffer rather than old content.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
  const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

// Returns 0 for failure as well as for a real zero, so callers tell them apart by translated,
// which turns TRUE only once the whole text has passed.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  CWnd* d = CWnd::FromHandle(dialog);
  CWnd* c = d != nullptr ? d->GetDlgItem(id) : nullptr;
  if (c == nullptr) return 0;
  const std::string text = c->GetWindowText().str();
  // Leading spaces are skipped, but a space after the digits fails the digit test below, as any
  // other character does.
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  bool negative = false;
  if (isSigned && text[at] == '-') {
    negative = true;
    ++at;
  }
  // A minus sign with nothing after it is not a number.
  if (at >= text.size()) return 0;
  unsigned long long v = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so v never exceeds 32 bits before the next multiplication and the
    // 64-bit sum cannot wrap, however long the text.
    if (v > 0xFFFFFFFFull) return 0;
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated != nullptr) *translated = TRUE;
  // Negation wraps in unsigned arithmetic: "-5" gives 0xFFFFFFFB, which a caller reads back as -5
  // by casting to int.
  return negative ? static_cast<UINT>(0u - static_cast<UINT>(v)) : static_cast<UINT>(v);
}

// Tries three sources in turn: the module's string blocks, its single UTF-8 strings, then
// CString::LoadString. An empty entry in the first two counts as not found and falls through to
// the next.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  std::string text;
  bool found = false;
  // Strings sit in blocks of 16, numbered from 1: id 35 is in block 3, at position 3.
  if (const auto* units = static_cast<const char16_t*>(AfxFindResource(module, RT_STRING_BLOCK, id / 16 + 1))) {
    // Each entry is a length unit followed by that many characters, so skipping one means stepping
    // over its length plus one. Empty entries still take their one unit.
    for (UINT i = 0; i < id % 16; ++i) units += *units + 1;
    if (const size_t n = *units; n > 0) {
      text = AfxUtf8FromUtf16(std::u16string_view(units + 1, n));
      found = true;
    }
  }
  if (!found) {
    if (const auto* utf8 = static_cast<const char*>(AfxFindResource(module, RT_STRING, id)); utf8 != nullptr && *utf8 != 0) {
      text = utf8;
      found = true;
    }
  }
  if (!found) {
    CString s;
    if (!s.LoadString(id)) return 0;
    text = s.str();
  }
  // One byte is kept for the terminator: with a size of 5, "Options" becomes "Opti" and 4 is
  // returned.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
