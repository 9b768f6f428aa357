/*
 * Plays the user for modal dialogs: a hook hands each dialog window to the next step, and the
 * steps read controls or send the messages a user's action would cause. Work that is only posted
 * needs Pump or PumpUntil before its result is checked. Control, Type and Click also reach into
 * child dialogs, while the GetDlgItem helpers look at the dialog's direct children.
 */
#include "client/zephrin/testing/dialog_script.h"

#include <chrono>
#include <thread>

#include "platform/win/dlg.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

namespace {
HWND H(void* d) { return static_cast<HWND>(d); }
}  // namespace

DialogScript::DialogScript(std::vector<Step> steps) : m_steps(std::move(steps)) {
  CDialog::SetModalHook([this](CDialog& dialog) {
    char caption[256] = "";
    GetWindowTextA(dialog.m_hWnd, caption, sizeof caption);
    m_captions.push_back(caption);
    // The number is taken and raised before the step runs, so a dialog opened from within a step
    // gets the following one.
    size_t at = static_cast<size_t>(m_shown++);
    if (at < m_steps.size()) m_steps[at](dialog.m_hWnd);
    else ::EndDialog(dialog.m_hWnd, IDCANCEL);
  });
}

// The hook captured this object's address, so it must go before the object does.
DialogScript::~DialogScript() { CDialog::SetModalHook(nullptr); }

std::string DialogScript::Text(void* dialog, int id) {
  char buffer[4096] = "";
  GetDlgItemTextA(H(dialog), id, buffer, sizeof buffer);
  return buffer;
}

void DialogScript::SetText(void* dialog, int id, const std::string& text) { SetDlgItemTextA(H(dialog), id, text.c_str()); }

void DialogScript::Press(void* dialog, int id) {
  SendMessageA(H(dialog), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(H(dialog), id)));
}

void DialogScript::Choose(void* dialog, int id, int index) {
  HWND box = GetDlgItem(H(dialog), id);
  // CB_SETCURSEL by itself sends the dialog no notification, so CBN_SELCHANGE has to follow by
  // hand.
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(H(dialog), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
}

std::vector<std::string> DialogScript::Entries(void* dialog, int id) {
  std::vector<std::string> out;
  HWND box = GetDlgItem(H(dialog), id);
  int n = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char item[1024] = "";
    SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    out.push_back(item);
  }
  return out;
}

bool DialogScript::Exists(void* dialog, int id) { return GetDlgItem(H(dialog), id) != nullptr; }
bool DialogScript::Visible(void* dialog, int id) { return IsWindowVisible(GetDlgItem(H(dialog), id)) != FALSE; }
bool DialogScript::Enabled(void* dialog, int id) { return IsWindowEnabled(GetDlgItem(H(dialog), id)) != FALSE; }

int DialogScript::Height(void* dialog) {
  RECT r{};
  GetWindowRect(H(dialog), &r);
  return r.bottom - r.top;
}

bool DialogScript::PumpUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so one that already holds succeeds without pumping;
  // the sleep comes only when nothing was waiting.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void DialogScript::Pump() {
  while (AfxPumpMessages() > 0) {
  }
}

void* DialogScript::Control(void* dialog, int id) {
  struct Find {
    int id;
    HWND found;
  } f{id, nullptr};
  EnumChildWindows(
      H(dialog),
      [](HWND h, LPARAM p) -> BOOL {
        auto* find = reinterpret_cast<Find*>(p);
        // The walk goes on after a hit, so this test keeps the first match when a number occurs
        // more than once.
        if (GetDlgCtrlID(h) == find->id && find->found == nullptr) find->found = h;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

void DialogScript::Type(void* dialog, int id, const std::string& text) {
  HWND c = H(Control(dialog, id));
  SetWindowTextA(c, text.c_str());
  // For a control on a child dialog, that child dialog is told and not the outer one passed in.
  SendMessageA(GetParent(c), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(c));
}

void DialogScript::Click(void* dialog, int id) {
  HWND c = H(Control(dialog, id));
  SendMessageA(GetParent(c), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
}
