// The follow-up dialogs the driver opens during a login attempt: a second
// user with its password (106), a new password (107) and a key code (108).
// Their texts are 8-bit; what they hand back is the caller's (malloc, the
// driver frees it).
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dlg.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

using namespace VornSetup;

namespace {

constexpr int kSecondUser = 1004, kSecondPassword = 1005, kNewPassword = 1006, kConfirmPassword = 1007,
              kKeyCode = 1009, kFollowUpText = 1010;
constexpr int kFollowUpLimit = 127;

constexpr DWORD kFrame = DS_MODALFRAME | WS_POPUP | WS_CAPTION;
constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kOk = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, kCancel = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

const AfxDlgItem kSecondUserItems[] = {
    {"STATIC",
     "The logon process for this user requires additional authentication.  Please enter a second username and "
     "password.",
     IDC_STATIC, 7, 7, 200, 24, WS_VISIBLE, 0},
    {"STATIC", "User name:", IDC_STATIC, 7, 38, 50, 10, WS_VISIBLE, 0},
    {"EDIT", "", kSecondUser, 60, 36, 147, 13, kField, 0},
    {"STATIC", "Password:", IDC_STATIC, 7, 56, 50, 10, WS_VISIBLE, 0},
    {"EDIT", "", kSecondPassword, 60, 54, 147, 13, kField | ES_PASSWORD, 0},
    {"BUTTON", "OK", IDOK, 100, 76, 50, 14, kOk, 0},
    {"BUTTON", "Cancel", IDCANCEL, 157, 76, 50, 14, kCancel, 0},
};
const AfxDlgItem kNewPasswordItems[] = {
    {"STATIC", "User password has expired and must be changed.  Please enter a new password:", kFollowUpText, 7, 7,
     200, 24, WS_VISIBLE, 0},
    {"STATIC", "New password:", IDC_STATIC, 7, 38, 60, 10, WS_VISIBLE, 0},
    {"EDIT", "", kNewPassword, 70, 36, 137, 13, kField | ES_PASSWORD, 0},
    {"STATIC", "Confirm password:", IDC_STATIC, 7, 56, 60, 10, WS_VISIBLE, 0},
    {"EDIT", "", kConfirmPassword, 70, 54, 137, 13, kField | ES_PASSWORD, 0},
    {"BUTTON", "OK", IDOK, 100, 76, 50, 14, kOk, 0},
    {"BUTTON", "Cancel", IDCANCEL, 157, 76, 50, 14, kCancel, 0},
};
const AfxDlgItem kKeyCodeItems[] = {
    {"STATIC",
     "The logon process for this user requires a key code.  Please enter the key code provided by the manager.",
     kFollowUpText, 7, 7, 200, 24, WS_VISIBLE, 0},
    {"STATIC", "Key code:", IDC_STATIC, 7, 38, 50, 10, WS_VISIBLE, 0},
    {"EDIT", "", kKeyCode, 60, 36, 147, 13, kField | ES_PASSWORD, 0},
    {"BUTTON", "OK", IDOK, 100, 58, 50, 14, kOk, 0},
    {"BUTTON", "Cancel", IDCANCEL, 157, 58, 50, 14, kCancel, 0},
};
const AfxDlgTemplate kSecondUserTemplate = {"Additional authentication is required", kFrame, 0, 0, 0, 214, 97,
                                            "MS Sans Serif", 8, kSecondUserItems, 7};
const AfxDlgTemplate kNewPasswordTemplate = {"Change password", kFrame, 0, 0, 0, 214, 97, "MS Sans Serif", 8,
                                             kNewPasswordItems, 7};
const AfxDlgTemplate kKeyCodeTemplate = {"Key code", kFrame | WS_SYSMENU, 0, 0, 0, 214, 79, "MS Sans Serif", 8,
                                         kKeyCodeItems, 5};

enum class FollowUp { SecondUser, NewPassword, KeyCode };

struct FollowUpRun {
  FollowUp kind;
  const char* message;  // replaces the template's text when not null
  char* first = nullptr;
  char* second = nullptr;
};

std::string fieldText(HWND dialog, int id) {
  char buffer[kFollowUpLimit + 1] = "";
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  std::string text(buffer);
  explicit_bzero(buffer, sizeof buffer);
  return text;
}

char* copyBlock(std::string& text) {
  auto* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block != nullptr) std::memcpy(block, text.c_str(), text.size() + 1);
  explicit_bzero(text.data(), text.size());
  return block;
}

void onOk(HWND dialog, FollowUpRun* run) {
  switch (run->kind) {
    case FollowUp::SecondUser: {
      std::string user = fieldText(dialog, kSecondUser);
      if (user.empty()) return;
      std::string password = fieldText(dialog, kSecondPassword);
      run->first = copyBlock(user);
      run->second = copyBlock(password);
      break;
    }
    case FollowUp::NewPassword: {
      std::string one = fieldText(dialog, kNewPassword), two = fieldText(dialog, kConfirmPassword);
      bool same = one == two;
      explicit_bzero(two.data(), two.size());
      if (!same) {
        explicit_bzero(one.data(), one.size());
        ShowBox(dialog,
                "The new password and password confirmation do not match.  Please enter a new password again.",
                "Password confirmation failed", MB_ICONERROR);
        SetDlgItemTextA(dialog, kNewPassword, "");
        SetDlgItemTextA(dialog, kConfirmPassword, "");
        return;
      }
      run->second = copyBlock(one);
      break;
    }
    case FollowUp::KeyCode: {
      std::string code = fieldText(dialog, kKeyCode);
      if (code.empty()) return;
      run->first = copyBlock(code);
      break;
    }
  }
  EndDialog(dialog, 1);
}

INT_PTR CALLBACK followUpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<FollowUpRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      run = reinterpret_cast<FollowUpRun*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      if (run->message != nullptr) SetDlgItemTextA(dialog, kFollowUpText, run->message);
      for (int id : {kSecondUser, kSecondPassword, kNewPassword, kConfirmPassword, kKeyCode})
        if (HWND field = GetDlgItem(dialog, id)) SendMessageA(field, EM_LIMITTEXT, kFollowUpLimit, 0);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && run != nullptr) onOk(dialog, run);
      else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default: return FALSE;
  }
}

bool runFollowUp(void* owner, const AfxDlgTemplate* dialogTemplate, FollowUpRun* run) {
  if (!DialogsCanRun()) return false;
  INT_PTR result = 0;
  RunOnGuiThread([&] {
    result = DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), dialogTemplate, static_cast<HWND>(owner),
                                     followUpProc, reinterpret_cast<LPARAM>(run));
  });
  return result == 1;
}

}  // namespace

SETUP_EXPORT int32_t MoreLoginWindowA(void* owner, int32_t kind, MoreLoginBlock* block) {
  if (block == nullptr) return 0;
  block->secondUser = nullptr;
  block->password = nullptr;
  if (kind < 0) return 0;
  FollowUpRun run{kind == 0 ? FollowUp::SecondUser : FollowUp::NewPassword, kind >= 2 ? block->message : nullptr};
  bool ok = runFollowUp(owner, kind == 0 ? &kSecondUserTemplate : &kNewPasswordTemplate, &run);
  block->secondUser = run.first;
  block->password = run.second;
  return ok ? 1 : 0;
}

SETUP_EXPORT int32_t LoginKeyCodeA(void* owner, int32_t kind, KeyCodeBlock* block) {
  if (block == nullptr) return 0;
  block->keyCode = nullptr;
  if (kind < 0) return 0;
  FollowUpRun run{FollowUp::KeyCode, kind >= 1 ? block->message : nullptr};
  bool ok = runFollowUp(owner, &kKeyCodeTemplate, &run);
  block->keyCode = run.first;
  return ok ? 1 : 0;
}
