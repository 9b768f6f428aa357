// The desktop's opener and ShellExecuteA.
#include "platform/win/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// Starts the desktop's opener for a file or address, and keeps the notification area's icons. An
// opening runs from ShellExecuteA through AfxOpenWithDesktop to the installed opener service, or
// to g_xdg when none is set. Shell_NotifyIconW keeps icons in g_tray under g_trayLock and has the
// tray service show them on the GUI thread; presses come back through AfxNotifyTrayEvent as
// messages posted to the icon's window.
extern char** environ;

namespace {

class XdgOpener final : public COpenerServiceA {
 public:
  bool Open(const std::string& target) override {
    if (target.empty()) return false;
    char opener[] = "xdg-open";
    std::string arg = target;
    // A leading dash would be read as an option, so "-a.txt" is passed as "./-a.txt", which names
    // the same file.
    if (arg[0] == '-') arg.insert(0, "./");
    char* argv[] = {opener, arg.data(), nullptr};
    pid_t pid;
    // Gives an error number rather than -1, hence the test against 0. Success means started only:
    // the exit status is collected later and dropped.
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
    // Reaped aside: the GUI thread never waits for a browser.
    std::thread([pid] {
      int status;
      waitpid(pid, &status, 0);
    }).detach();
    return true;
  }
};

XdgOpener g_xdg;
std::atomic<COpenerServiceA*> g_opener{nullptr};

}  // namespace

COpenerServiceA* AfxSetOpenerService(COpenerServiceA* service) { return g_opener.exchange(service); }

bool AfxOpenWithDesktop(const std::string& target) {
  COpenerServiceA* s = g_opener.load();
  return (s != nullptr ? s : &g_xdg)->Open(target);
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char*, int) {
  // The handle carries a plain number: 42 is above 32 and so reads as success, 2 and 31 as
  // failures.
  auto code = [](intptr_t value) { return reinterpret_cast<HINSTANCE>(value); };
  if (verb != nullptr && strcmp(verb, "open") != 0) return code(SE_ERR_NOASSOC);
  if (file == nullptr || *file == 0) return code(SE_ERR_FNF);
  return AfxOpenWithDesktop(file) ? code(42) : code(SE_ERR_NOASSOC);
}

// --- the notification area -----------------------------------------------------------

namespace {

std::mutex g_trayLock;
std::map<std::pair<HWND, UINT>, AfxTrayIcon> g_tray;  // under g_trayLock
std::atomic<CTrayServiceA*> g_trayService{nullptr};

std::u16string TipOf(const NOTIFYICONDATAW& d) {
  // A tip that fills the whole array has no terminator, so the array's size bounds the scan as
  // well.
  size_t n = 0;
  while (n < std::size(d.szTip) && d.szTip[n] != 0) ++n;
  return std::u16string(d.szTip, n);
}

bool ShowOnGui(HWND hwnd, UINT id, const AfxTrayIcon& icon) {
  CTrayServiceA* s = g_trayService.load();
  // Without a service the icon counts as shown, so the caller still records it.
  if (s == nullptr) return true;
  bool shown = false;
  CString tip(AfxUtf8FromUtf16(icon.tip).c_str());
  // The lambda writes to a local by reference and the result is read on the next line, so the call
  // must have finished when it returns.
  AfxCallOnGuiThread([&] { shown = s->Show(hwnd, id, icon.icon, tip); });
  return shown;
}

}  // namespace

CTrayServiceA* AfxSetTrayService(CTrayServiceA* service) { return g_trayService.exchange(service); }

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (data == nullptr) return FALSE;
  auto key = std::make_pair(data->hWnd, data->uID);
  AfxTrayIcon now;
  {
    std::lock_guard<std::mutex> g(g_trayLock);
    auto at = g_tray.find(key);
    switch (message) {
      case NIM_ADD:
        if (at != g_tray.end() || !IsWindow(data->hWnd)) return FALSE;
        break;
      case NIM_MODIFY:
        if (at == g_tray.end()) return FALSE;
        // Starting from the kept entry preserves what uFlags leaves out: with NIF_TIP alone the
        // icon and callback message stay.
        now = at->second;
        break;
      case NIM_DELETE: {
        if (at == g_tray.end()) return FALSE;
        g_tray.erase(at);
        if (CTrayServiceA* s = g_trayService.load()) AfxCallOnGuiThread([&] { s->Remove(key.first, key.second); });
        return TRUE;
      }
      default:
        return FALSE;
    }
  }
  if ((data->uFlags & NIF_MESSAGE) != 0) now.callbackMessage = data->uCallbackMessage;
  if ((data->uFlags & NIF_ICON) != 0) now.icon = data->hIcon;
  if ((data->uFlags & NIF_TIP) != 0) now.tip = TipOf(*data);
  // A refusal returns before the map is written: a new icon is not recorded, a modified one keeps
  // its former values.
  if (!ShowOnGui(key.first, key.second, now)) return FALSE;
  std::lock_guard<std::mutex> g(g_trayLock);
  g_tray[key] = now;
  return TRUE;
}

void AfxNotifyTrayEvent(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard<std::mutex> g(g_trayLock);
    auto at = g_tray.find(std::make_pair(hwnd, id));
    // An icon added without NIF_MESSAGE has callback 0 and posts nothing.
    if (at == g_tray.end() || at->second.callbackMessage == 0) return;
    callback = at->second.callbackMessage;
  }
  PostMessageA(hwnd, callback, id, static_cast<LPARAM>(mouseMessage));
}

bool AfxGetTrayIcon(HWND hwnd, UINT id, AfxTrayIcon* icon) {
  std::lock_guard<std::mutex> g(g_trayLock);
  auto at = g_tray.find(std::make_pair(hwnd, id));
  if (at == g_tray.end()) return false;
  if (icon != nullptr) *icon = at->second;
  return true;
}
