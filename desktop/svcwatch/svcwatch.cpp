// The monitor: start-up, the hidden window, the monitor thread, commands.
#include "desktop/svcwatch/svcwatch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "desktop/svcwatch/strings.h"
#include "platform/afx/afxstr.h"
#include "platform/registry/registry.h"
#include "platform/win/qtwin.h"

extern char** environ;

namespace svcwatch {

namespace {

std::string Text(UINT id) {
  const char16_t* t = LoadStringCached(SvcwatchModule(), id);
  return t != nullptr ? AfxUtf8FromUtf16(t) : std::string();
}

void Box(HWND owner, UINT text, UINT icon) {
  AfxShowMessageBox(CWnd::FromHandle(owner), Text(text).c_str(), Text(kStringTitle).c_str(), MB_OK | icon);
}

// A string value of HKLM of up to 520 bytes; empty when it cannot be read.
std::string MachineString(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char value[521] = {};
  DWORD size = 520, type = 0;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  return std::string(value, strnlen(value, size));
}

bool SpawnDetached(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Reaped aside; the console outlives nothing of ours.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

void SetTip(NOTIFYICONDATAW& n, const std::string& utf8) {
  std::u16string tip = AfxUtf16FromUtf8(utf8);
  size_t count = std::min(tip.size(), std::size(n.szTip) - 1);
  std::copy(tip.begin(), tip.begin() + static_cast<std::ptrdiff_t>(count), n.szTip);
  n.szTip[count] = 0;
}

void Enable(SvcwatchInfo& info, UINT id, bool on) {
  if (info.menu != nullptr) EnableMenuItem(info.menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void SetCheck(SvcwatchInfo& info) {
  if (info.menu != nullptr)
    CMenu::FromHandle(info.menu)->CheckMenuItem(kCmdRunOnStartup, MF_BYCOMMAND | (info.startAtLogon ? MF_CHECKED : MF_UNCHECKED));
}

void CloseHandles(SvcwatchInfo& info) {
  if (info.service != nullptr) CloseServiceHandle(info.service);
  if (info.manager != nullptr) CloseServiceHandle(info.manager);
  info.service = info.manager = nullptr;
}

bool Fail(SvcwatchInfo& info, UINT text) {
  CloseHandles(info);
  if (info.window != nullptr && IsWindow(info.window)) DestroyWindow(info.window);
  info.window = nullptr;
  Box(nullptr, text, MB_ICONERROR);
  return false;
}

void MonitorLoop(SvcwatchInfo* info) {
  std::unique_lock<std::mutex> g(info->lock);
  while (!info->stop) {
    g.unlock();
    MonitorQuery(*info);
    g.lock();
    info->wake.wait_for(g, std::chrono::milliseconds(info->pollMs), [&] { return info->stop; });
  }
}

// Waits (every restartPollMs) until the service reports `state` or a query
// fails, at most restartLimitMs.
void WaitFor(SvcwatchInfo& info, DWORD state) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(info.restartLimitMs);
  for (;;) {
    SERVICE_STATUS s;
    if (!QueryServiceStatus(info.service, &s) || s.dwCurrentState == state) return;
    if (std::chrono::steady_clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(info.restartPollMs));
  }
}

void LaunchConsole(SvcwatchInfo& info, UINT command) {
  if (!info.consolesBuilt) {
    std::string version = MachineString(kProductKey, "CurrentVersion");
    std::string folder = version.empty() ? "" : MachineString(std::string(kProductKey) + "\\" + version, "Folder");
    info.managerCommand = {kConsoleProgram, folder + kManagerConsole};
    info.explorerCommand = {kConsoleProgram, folder + kExplorerConsole};
    info.consolesBuilt = true;
  }
  const auto& words = command == kCmdLaunchManager ? info.managerCommand : info.explorerCommand;
  bool started = info.startProgram ? info.startProgram(words) : SpawnDetached(words);
  if (!started) Box(nullptr, kStringNoManager, MB_ICONWARNING);
}

void ToggleShortcut(SvcwatchInfo& info) {
  if (info.startAtLogon) {
    if (unlink(info.shortcutPath.c_str()) == 0 || errno == ENOENT) {
      info.startAtLogon = false;
      SetCheck(info);
    } else {
      Box(info.window, kStringCannotDeleteShortcut, MB_ICONERROR);
    }
    return;
  }
  if (info.shortcutPath.empty() || CreateStartupShortcut(info.shortcutPath) != S_OK) {
    Box(info.window, kStringCannotCreateShortcut, MB_ICONERROR);
    return;
  }
  info.startAtLogon = true;
  SetCheck(info);
}

const AfxMenuItemTemplate kPopupItems[] = {
    {AFX_MENU_ITEM, "Launch Vorn Enterprise Manager...", kCmdLaunchManager, nullptr, 0},
    {AFX_MENU_ITEM, "Launch Vorn Analytic Explorer...", kCmdLaunchExplorer, nullptr, 0},
    {AFX_MENU_SEPARATOR, nullptr, 0, nullptr, 0},
    {AFX_MENU_ITEM, "Start Service", kCmdStart, nullptr, 0},
    {AFX_MENU_ITEM, "Stop", kCmdStop, nullptr, 0},
    {AFX_MENU_ITEM, "Pause", kCmdPause, nullptr, 0},
    {AFX_MENU_ITEM, "Resume", kCmdResume, nullptr, 0},
    {AFX_MENU_ITEM, "Restart", kCmdRestart, nullptr, 0},
    {AFX_MENU_SEPARATOR, nullptr, 0, nullptr, 0},
    {AFX_MENU_ITEM, "Run this application on startup", kCmdRunOnStartup, nullptr, 0},
    {AFX_MENU_SEPARATOR, nullptr, 0, nullptr, 0},
    {AFX_MENU_ITEM, "Exit", kCmdExit, nullptr, 0},
};
const AfxMenuItemTemplate kMenuTop[] = {{AFX_MENU_POPUP, "Popup", 0, kPopupItems, 12}};
const AfxMenuTemplate kMenu{kMenuTop, 1};
const AfxResource kMenuEntry(SvcwatchModule(), RT_MENU, kMenuId, &kMenu);

// Icons are the layer's art: the first letter picks the colour (x red,
// ! amber, others blue).
const char* const kIconArt[9] = {"S", "x", "?", "!r", "!p", "!P", "R", "!s", "!t"};
const AfxResource kIconEntries[9] = {
    {SvcwatchModule(), RT_ICON, 102, kIconArt[0]}, {SvcwatchModule(), RT_ICON, 103, kIconArt[1]},
    {SvcwatchModule(), RT_ICON, 104, kIconArt[2]}, {SvcwatchModule(), RT_ICON, 105, kIconArt[3]},
    {SvcwatchModule(), RT_ICON, 106, kIconArt[4]}, {SvcwatchModule(), RT_ICON, 107, kIconArt[5]},
    {SvcwatchModule(), RT_ICON, 108, kIconArt[6]}, {SvcwatchModule(), RT_ICON, 109, kIconArt[7]},
    {SvcwatchModule(), RT_ICON, 110, kIconArt[8]},
};

}  // namespace

std::string StartupFolder() {
  std::string folder = MachineString(kShellFoldersKey, "Common Startup");
  if (!folder.empty()) return folder;
  const char* dirs = getenv("XDG_CONFIG_DIRS");
  std::string first = dirs != nullptr && *dirs != 0 ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
  return (first.empty() ? std::string("/etc/xdg") : first) + "/autostart";
}

bool SvcwatchStart(SvcwatchInfo& info, bool startThread) {
  info.instance = SvcwatchModule();
  for (UINT i = 0; i < 8; ++i) info.icons[i] = LoadIcon(info.instance, kIconStopped + i);
  if (info.menuResource.LoadMenu(info.instance, kMenuId)) info.menu = GetSubMenu(info.menuResource.GetSafeHmenu(), 0);

  std::string folder = StartupFolder();
  if (!folder.empty()) {
    info.shortcutPath = folder + (folder.back() == '/' ? "" : "/") + kShortcutName;
    if (info.shortcutPath.size() > 259) info.shortcutPath.clear();
    info.startAtLogon = !info.shortcutPath.empty() && access(info.shortcutPath.c_str(), F_OK) == 0;
  }

  info.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (info.manager == nullptr) return Fail(info, kStringNoServiceManager);
  const char16_t* name = LoadStringCached(info.instance, kStringServiceName);
  info.service = OpenServiceW(info.manager, name, GENERIC_READ | GENERIC_EXECUTE);
  if (info.service == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    info.service = OpenServiceW(info.manager, name, GENERIC_READ);
    if (info.service != nullptr) {
      Box(nullptr, kStringNoExecuteRights, MB_ICONWARNING);
      RevokeControl(info.monitor, [&](UINT id, bool on) { Enable(info, id, on); });
    }
  }
  if (info.service == nullptr) return Fail(info, kStringNoService);

  std::string title = Text(kStringTitle);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SvcwatchWndProc;
  wc.hInstance = info.instance;
  wc.hIcon = LoadIcon(info.instance, kProgramIcon);
  wc.lpszClassName = title.c_str();
  WNDCLASSEXA known;
  if (!GetClassInfoExA(info.instance, title.c_str(), &known) && RegisterClassExA(&wc) == 0)
    return Fail(info, kStringNoWindowClass);
  info.window = CreateWindowExA(0, title.c_str(), title.c_str(), 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, info.instance, &info);
  if (info.window == nullptr) return Fail(info, kStringNoWindow);

  info.notify = NOTIFYICONDATAW{};
  info.notify.cbSize = sizeof info.notify;
  info.notify.hWnd = info.window;
  info.notify.uID = kNotifyId;
  info.notify.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  info.notify.uCallbackMessage = kNotifyMessage;
  info.notify.hIcon = info.icons[kIconStarting - kIconStopped];
  SetTip(info.notify, title);
  if (!Shell_NotifyIconW(NIM_ADD, &info.notify)) return Fail(info, kStringNoNotifyIcon);

  if (startThread) {
    try {
      info.thread = std::thread(MonitorLoop, &info);
    } catch (const std::system_error&) {
      Shell_NotifyIconW(NIM_DELETE, &info.notify);
      return Fail(info, kStringNoMonitorThread);
    }
  }
  return true;
}

void SvcwatchEnd(SvcwatchInfo& info) {
  {
    std::lock_guard<std::mutex> g(info.lock);
    info.stop = true;
  }
  info.wake.notify_all();
  if (info.thread.joinable()) info.thread.join();
  CloseHandles(info);
  Shell_NotifyIconW(NIM_DELETE, &info.notify);
  if (info.window != nullptr && IsWindow(info.window)) DestroyWindow(info.window);
  info.window = nullptr;
}

void MonitorQuery(SvcwatchInfo& info) {
  SERVICE_STATUS s{};
  bool ok = QueryServiceStatus(info.service, &s) != FALSE;
  {
    std::lock_guard<std::mutex> g(info.lock);
    info.queryOk = ok;
    info.status = s;
    info.answered = true;
  }
  PostMessageA(info.window, kMonitorMessage, 0, 0);
}

void MonitorApply(SvcwatchInfo& info) {
  bool ok;
  SERVICE_STATUS s;
  {
    std::lock_guard<std::mutex> g(info.lock);
    if (!info.answered) return;
    info.answered = false;
    ok = info.queryOk;
    s = info.status;
  }
  MonitorView view = MonitorStep(info.monitor, ok ? &s : nullptr, [&](UINT id, bool on) { Enable(info, id, on); });
  info.notify.hIcon = info.icons[view.icon - kIconStopped];
  SetTip(info.notify, Text(kStringTipPrefix) + Text(view.text));
  NOTIFYICONDATAW change = info.notify;
  change.uFlags = NIF_ICON | NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &change);
}

LRESULT CALLBACK SvcwatchWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* info = static_cast<SvcwatchInfo*>(GetPropA(hwnd, kInfoProperty));
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      info = create != nullptr ? static_cast<SvcwatchInfo*>(create->lpCreateParams) : nullptr;
      if (info == nullptr) return -1;
      SetCheck(*info);
      SetPropA(hwnd, kInfoProperty, info);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case kMonitorMessage:
      if (info != nullptr) MonitorApply(*info);
      return 0;
    case kNotifyMessage: {
      if (info == nullptr || (lParam != WM_LBUTTONDBLCLK && lParam != WM_RBUTTONUP)) return 0;
      CPoint at;
      GetCursorPos(&at);
      UINT command = static_cast<UINT>(TrackPopupMenu(
          info->menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, 0, hwnd, nullptr));
      if (command != 0) SvcwatchCommand(*info, command);
      if (IsWindow(hwnd)) PostMessageA(hwnd, WM_NULL, 0, 0);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void SvcwatchCommand(SvcwatchInfo& info, UINT command) {
  SERVICE_STATUS s;
  switch (command) {
    case kCmdExit:
      DestroyWindow(info.window);
      break;
    case kCmdLaunchManager:
    case kCmdLaunchExplorer:
      LaunchConsole(info, command);
      break;
    case kCmdStart:
      StartServiceW(info.service, 0, nullptr);
      break;
    case kCmdStop:
      ControlService(info.service, SERVICE_CONTROL_STOP, &s);
      break;
    case kCmdPause:
      ControlService(info.service, SERVICE_CONTROL_PAUSE, &s);
      break;
    case kCmdResume:
      ControlService(info.service, SERVICE_CONTROL_CONTINUE, &s);
      break;
    case kCmdRestart:
      ControlService(info.service, SERVICE_CONTROL_STOP, &s);
      WaitFor(info, SERVICE_STOPPED);
      StartServiceW(info.service, 0, nullptr);
      WaitFor(info, SERVICE_RUNNING);
      break;
    case kCmdRunOnStartup:
      ToggleShortcut(info);
      break;
    default:
      break;
  }
}

int SvcwatchMain(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strstr(argv[i], "/quit") != nullptr) {
      QuitOtherInstances();
      return 0;
    }
  }
  if (!AfxQtStart(argc, argv)) {
    std::fprintf(stderr, "svcwatch: no display to show the notification area on\n");
    return 1;
  }
  int lockFd = RegisterInstance();
  SvcwatchInfo info;
  int code = 1;
  if (SvcwatchStart(info)) {
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    code = got == 0 ? static_cast<int>(msg.wParam) : 1;
    SvcwatchEnd(info);
  }
  if (lockFd >= 0) close(lockFd);
  AfxQtStop();
  return code;
}

}  // namespace svcwatch
