// svcwatch: the notification-area monitor of the remote administration
// service. One record (SvcwatchInfo) holds what the user-interface thread
// and the monitor thread share; procedure-style code over the window layer.
//
// Threads: the monitor thread only queries the service (a systemctl run)
// and posts the answer (kMonitorMessage) to the hidden window; the menu and
// the tray icon are changed on the user-interface thread, so nothing the
// two share needs a lock but the posted answer's slot (SvcwatchInfo::lock).
// The thread ends when asked (stop flag, woken at once), joined at the end.
//
// Instances: each running monitor holds a write lock on a file named by
// its process id in the user's instance folder (InstanceFolder); "/quit"
// ends every instance whose file is locked (SIGTERM: it exits with 0) and
// removes the files of instances that are gone.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/svcwatch/monitor.h"
#include "desktop/svcwatch/winsvc.h"
#include "platform/com/comtypes.h"
#include "platform/win/dlg.h"
#include "platform/win/menu.h"
#include "platform/win/shell.h"
#include "platform/win/win32.h"

namespace svcwatch {

inline constexpr UINT kNotifyId = 77;
inline constexpr UINT kNotifyMessage = 77;
inline constexpr UINT kMonitorMessage = WM_APP + 1;
inline constexpr UINT kMenuId = 101;
inline constexpr UINT kProgramIcon = 102;
inline constexpr char kInfoProperty[] = "SvcwatchInfo";
// Registry (HKLM): the common start-up folder and the installation.
inline constexpr char kShellFoldersKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kProductKey[] = "SOFTWARE\\Vorn Technology\\Vorn Analytic Server";
inline constexpr char kShortcutName[] = "Vorn Enterprise Service Monitor.desktop";
inline constexpr char kTaskName[] = "Vorn Enterprise Service Monitor";
inline constexpr char kManagerConsole[] = "Vorn Enterprise Manager.msc";
inline constexpr char kExplorerConsole[] = "Vorn Analytic Explorer.msc";
// The console host that stands for "mmc.exe".
inline constexpr char kConsoleProgram[] = "corvconsole";

struct SvcwatchInfo {
  HINSTANCE instance = nullptr;
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  CMenu menuResource;
  HMENU menu = nullptr;  // its first pop-up
  HICON icons[8] = {};   // 103 to 110
  MonitorState monitor;  // the four permissions, the items enabled
  bool startAtLogon = false;
  std::string shortcutPath;  // empty when the start-up folder is unknown
  NOTIFYICONDATAW notify{};
  HWND window = nullptr;
  bool consolesBuilt = false;
  std::vector<std::string> managerCommand, explorerCommand;

  // The monitor thread and the slot of its last answer.
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;         // under lock
  bool answered = false;     // under lock
  bool queryOk = false;      // under lock
  SERVICE_STATUS status{};   // under lock
  int pollMs = 1000;         // under lock once the thread runs

  // Restart's two waits: a status query every 100 ms, each wait bounded.
  int restartPollMs = 100;
  int restartLimitMs = 60000;
  // Starts a program (no shell, the path searched); false when it did not
  // start. Tests record instead.
  std::function<bool(const std::vector<std::string>&)> startProgram;
};

// The program: "/quit" anywhere (exact) ends the running instances (0);
// otherwise the monitor runs until Exit (0; 1 when it could not start or
// there is no display to show a notification area on).
int SvcwatchMain(int argc, char** argv);

// Start-up steps 3 to 9 (icons, menu, shortcut path, the service manager
// and the service, window, tray icon, monitor thread); a failure shows its
// message, closes what was opened and answers false. The thread is started
// only when startThread holds (tests run rounds by hand).
bool SvcwatchStart(SvcwatchInfo& info, bool startThread = true);
// Step 10: the thread stopped and joined, the handles closed, the tray icon
// deleted, the window destroyed when still there.
void SvcwatchEnd(SvcwatchInfo& info);

// One query of the monitor thread, its answer posted to the window.
void MonitorQuery(SvcwatchInfo& info);
// On the user-interface thread: the posted answer applied to the menu and
// the tray icon (tip string 12 and the state's text).
void MonitorApply(SvcwatchInfo& info);

LRESULT CALLBACK SvcwatchWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void SvcwatchCommand(SvcwatchInfo& info, UINT command);

// The common start-up folder: "Common Startup" of kShellFoldersKey, else
// the XDG common autostart folder (the first of $XDG_CONFIG_DIRS, default
// /etc/xdg, + "/autostart").
std::string StartupFolder();
// The start-up shortcut: a desktop entry (the autostart folder reads only
// those) running this program. S_OK, or E_FAIL when it cannot be written.
HRESULT CreateStartupShortcut(const std::string& path);

// The instance folder: $XDG_RUNTIME_DIR/corvane-svcwatch, else
// /tmp/corvane-svcwatch-<uid> (0700).
std::string InstanceFolder();
// Enters this process; the descriptor holding the lock (-1 on failure),
// kept for the process's life.
int RegisterInstance();
// Ends every other running instance; returns how many were told.
int QuitOtherInstances();

}  // namespace svcwatch
