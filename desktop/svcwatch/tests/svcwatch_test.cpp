// The monitor without a display, over a scripted systemctl: start-up and
// its failures, read-only access, rounds shown in the tray and the menu,
// the tray's menu and its commands, Restart's bounded waits, the start-up
// shortcut, the consoles, and "/quit" ending other instances.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/svcwatch/strings.h"
#include "desktop/svcwatch/svcwatch.h"
#include "desktop/svcwatch/testing/scriptedsystemctl.h"
#include "platform/afx/afxproc.h"
#include "platform/afx/afxstr.h"
#include "platform/registry/registry.h"
#include "worksheet/app/testing/recordingboxes.h"

using namespace svcwatch;

namespace {

// Runs the monitor inside the test process, with a scripted systemctl for the service,
// RecordingBoxes for the messages and Chooser for the user at the menu. The fixture points the
// registry, start-up folder and runtime folder at a scratch directory, which has to happen before
// SvcwatchStart. Tests set a unit's state, call Round or SvcwatchCommand, and then read the tray
// icon, the menu and the commands the script received. The last part starts the built program as a
// child process and checks its exit code and standard error.
constexpr char kMonitoredUnit[] = "CorvaneEnterpriseService.service";

std::string Str(UINT id) { return AfxUtf8FromUtf16(LoadStringCached(SvcwatchModule(), id)); }


// Chooses a command from the tracked menu, as the user would.
class Chooser final : public CMenuServiceA {
 public:
  // Installed for the object's lifetime, with the previous service put back at the end, so a test
  // gets it by declaring a local.
  Chooser() { m_prev = AfxSetMenuService(this); }
  ~Chooser() { AfxSetMenuService(m_prev); }
  // A grayed item gives 0, no choice, as a real menu would. The call is counted either way, so a
  // test can tell a menu that opened without effect from one that never opened.
  UINT Track(CMenu& menu, CPoint, CWnd*) override {
    ++tracked;
    return (menu.GetMenuState(choose, MF_BYCOMMAND) & MF_GRAYED) != 0 ? 0 : choose;
  }
  UINT choose = 0;
  int tracked = 0;

 private:
  CMenuServiceA* m_prev;
};

class SvcwatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    char pattern[] = "/tmp/svcwatch_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::filesystem::create_directories(m_dir + "/xdg/autostart");
    std::filesystem::create_directories(m_dir + "/run");
    setenv("CORVANE_REGISTRY", m_dir.c_str(), 1);
    // The scratch folder stands first in the list, and that is where Shortcut() expects the file.
    setenv("XDG_CONFIG_DIRS", (m_dir + "/xdg:/etc/xdg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    // A default unit exists from the start; tests that want a missing service clear the map.
    ctl.units[kMonitoredUnit] = {};
  }
  // Runs after every test of the fixture, including those that never started info or have already
  // ended it, so SvcwatchEnd has to accept both. Drain then takes leftover messages off the queue,
  // a WM_QUIT among them, before the next test uses the same thread.
  void TearDown() override {
    SvcwatchEnd(info);
    Drain();
    unsetenv("CORVANE_REGISTRY");
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(m_dir);
  }
  // Empties the queue without waiting. WM_QUIT is only noted, not treated as the end, so messages
  // behind it are still dispatched; the result says whether one was seen.
  static bool Drain() {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      else DispatchMessageA(&msg);
    }
    return quit;
  }
  // Polls on the test's own thread and dispatches whatever that queued, so the tray and the menu
  // can be checked as soon as it returns.
  void Round() {
    MonitorQuery(info);
    Drain();
  }
  AfxTrayIcon Tray() {
    AfxTrayIcon icon;
    EXPECT_TRUE(AfxGetTrayIcon(info.window, kNotifyId, &icon));
    return icon;
  }
  std::string Tip() { return AfxUtf8FromUtf16(Tray().tip); }
  bool Grayed(UINT id) { return (CMenu::FromHandle(info.menu)->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  bool Checked() {
    return (CMenu::FromHandle(info.menu)->GetMenuState(kCmdRunOnStartup, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }
  std::string Shortcut() const { return m_dir + "/xdg/autostart/" + kShortcutName; }
  // Keeps start and stop alone, in the order sent; the "show" queries of each round would
  // otherwise drown them.
  std::vector<std::string> Controls() const {
    std::vector<std::string> out;
    for (const auto& c : ctl.commands)
      if (c[0] == "start" || c[0] == "stop") out.push_back(c[0]);
    return out;
  }

  std::string m_dir;
  svcwatch_testing::ScriptedSystemctl ctl;
  RecordingBoxes boxes;
  // Declared last and so destroyed first, while the scripted systemctl and the recorded boxes
  // still exist.
  SvcwatchInfo info;
};

TEST_F(SvcwatchTest, StartUpFailuresSayWhyAndLeaveNothing) {
  struct Case {
    const char* what;
    bool broken;
    bool unit;
    UINT text;
  };
  const Case cases[] = {
      {"no service manager", true, true, kStringNoServiceManager},
      {"no such service", false, false, kStringNoService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two cases fail at different steps: a broken systemctl already fails OpenSCManagerW,
    // while an empty unit map lets that pass and fails OpenServiceW.
    ctl.broken = c.broken;
    if (!c.unit) ctl.units.clear();
    boxes.shown.clear();
    // A separate info, so the fixture's own stays unstarted and TearDown has nothing of this test
    // to end.
    SvcwatchInfo failed;
    EXPECT_FALSE(SvcwatchStart(failed, false));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, Str(c.text));
    EXPECT_EQ(boxes.shown[0].caption, "Vorn Enterprise Service Monitor");
    EXPECT_EQ(boxes.shown[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    // No window is left after a failed start, and the message has no owner.
    EXPECT_FALSE(boxes.shown[0].owned);
    EXPECT_EQ(failed.window, nullptr);
    EXPECT_EQ(failed.service, nullptr);
    EXPECT_EQ(failed.manager, nullptr);
    // Puts the script back to a working manager with one unit, so the next case begins from the
    // same state.
    ctl.broken = false;
    ctl.units[kMonitoredUnit] = {};
  }
}

TEST_F(SvcwatchTest, StartsInTheTrayAndShowsEachRound) {
  ASSERT_TRUE(SvcwatchStart(info, false));
  EXPECT_TRUE(boxes.shown.empty());
  char name[64] = {};
  GetClassNameA(info.window, name, sizeof name);
  EXPECT_STREQ(name, "Vorn Enterprise Service Monitor");
  EXPECT_EQ(GetPropA(info.window, kInfoProperty), &info);
  EXPECT_FALSE(IsWindowVisible(info.window));
  AfxTrayIcon icon = Tray();
  EXPECT_EQ(icon.callbackMessage, kNotifyMessage);
  EXPECT_EQ(icon.icon, LoadIcon(SvcwatchModule(), kIconStarting));
  EXPECT_EQ(AfxUtf8FromUtf16(icon.tip), "Vorn Enterprise Service Monitor");
  EXPECT_FALSE(Checked());
  EXPECT_EQ(info.shortcutPath, Shortcut());

  struct Case {
    const char* active;
    const char* tip;
    UINT icon;
    bool start, stop;
  };
  // Start is offered only when stopped, Stop while starting or running, neither while stopping.
  // Restart stays available in all four.
  const Case cases[] = {
      {"inactive", "Vorn Enterprise Service - Stopped", kIconStopped, true, false},
      {"activating", "Vorn Enterprise Service - Starting", kIconStarting, false, true},
      {"active", "Vorn Enterprise Service - Running", kIconRunning, false, true},
      {"deactivating", "Vorn Enterprise Service - Stopping", kIconStopping, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    ctl.units[kMonitoredUnit].activeState = c.active;
    Round();
    EXPECT_EQ(Tip(), c.tip);
    EXPECT_EQ(Tray().icon, LoadIcon(SvcwatchModule(), c.icon));
    EXPECT_EQ(Grayed(kCmdStart), !c.start);
    EXPECT_EQ(Grayed(kCmdStop), !c.stop);
    EXPECT_FALSE(Grayed(kCmdRestart));
  }
  // Seen running without pause and continue (systemd has neither): Pause
  // and Resume stay grayed.
  EXPECT_TRUE(Grayed(kCmdPause));
  EXPECT_TRUE(Grayed(kCmdResume));
  EXPECT_FALSE(info.monitor.canPause);
  // A failed query: Unknown, every service item grayed until one succeeds.
  ctl.units.clear();
  Round();
  EXPECT_EQ(Tip(), "Vorn Enterprise Service - Unknown");
  EXPECT_EQ(Tray().icon, LoadIcon(SvcwatchModule(), kIconOther));
  for (UINT id : {kCmdStart, kCmdStop, kCmdPause, kCmdResume, kCmdRestart}) EXPECT_TRUE(Grayed(id)) << id;
  // The unit returns in its default state, and a single good round is enough to offer Start again.
  ctl.units[kMonitoredUnit] = {};
  Round();
  EXPECT_FALSE(Grayed(kCmdStart));
}

TEST_F(SvcwatchTest, TheMonitorThreadPostsRoundsAndEndsAtOnce) {
  // Set before the start, while no monitor thread exists, so no lock is needed here.
  info.pollMs = 20;
  ctl.units[kMonitoredUnit].activeState = "active";
  ASSERT_TRUE(SvcwatchStart(info, true));
  // Polls for the expected tip for at most five seconds; if it never comes, the check after the
  // loop fails instead of the test hanging.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Tip() != "Vorn Enterprise Service - Running" && std::chrono::steady_clock::now() < end) {
    AfxWaitServing([] { return true; });
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Tip(), "Vorn Enterprise Service - Running");
  {
    // The thread is running now, so pollMs is changed under info.lock.
    std::lock_guard<std::mutex> g(info.lock);
    info.pollMs = 60000;  // a long wait is cut short by the end
  }
  // Two of the old 20 ms periods, time for the thread to finish its short wait and enter the 60
  // second one.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  auto begin = std::chrono::steady_clock::now();
  SvcwatchEnd(info);
  // Two seconds is far below the 60 second wait, so passing means the wait was interrupted rather
  // than run out.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(info.thread.joinable());
}

TEST_F(SvcwatchTest, ReadOnlyAccessWarnsOnceAndStillShowsStates) {
  // With this off OpenServiceW refuses GENERIC_EXECUTE but still gives a handle for reading, so
  // the start can succeed with a warning.
  ctl.canControl = false;
  ASSERT_TRUE(SvcwatchStart(info, false));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, Str(kStringNoExecuteRights));
  EXPECT_EQ(boxes.shown[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  for (const char* state : {"inactive", "active"}) {
    ctl.units[kMonitoredUnit].activeState = state;
    Round();
    for (UINT id : {kCmdStart, kCmdStop, kCmdPause, kCmdResume, kCmdRestart}) EXPECT_TRUE(Grayed(id)) << id;
  }
  EXPECT_EQ(Tip(), "Vorn Enterprise Service - Running");
  // Still the one box from the start: the two rounds added none.
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(SvcwatchTest, TheTrayMenuRunsTheChosenCommand) {
  Chooser chooser;
  ASSERT_TRUE(SvcwatchStart(info, false));
  ctl.units[kMonitoredUnit].activeState = "active";
  Round();
  chooser.choose = kCmdStop;
  // Only a right release and a double click open the menu.
  AfxNotifyTrayEvent(info.window, kNotifyId, WM_LBUTTONUP);
  Drain();
  EXPECT_EQ(chooser.tracked, 0);
  AfxNotifyTrayEvent(info.window, kNotifyId, WM_RBUTTONUP);
  MSG msg;
  // Takes just the tray's message by its number. Drain would also swallow the WM_NULL that is
  // looked for below.
  ASSERT_TRUE(PeekMessageA(&msg, info.window, kNotifyMessage, kNotifyMessage, PM_REMOVE));
  EXPECT_EQ(msg.wParam, kNotifyId);
  DispatchMessageA(&msg);
  EXPECT_EQ(chooser.tracked, 1);
  EXPECT_EQ(Controls(), std::vector<std::string>{"stop"});
  // WM_NULL follows the menu.
  ASSERT_TRUE(PeekMessageA(&msg, info.window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_NULL);
  // A grayed item cannot be chosen: Start while running.
  chooser.choose = kCmdStart;
  // Set again because the stop above went to the script; Start is grayed only if this round sees
  // the service running.
  ctl.units[kMonitoredUnit].activeState = "active";
  Round();
  AfxNotifyTrayEvent(info.window, kNotifyId, WM_LBUTTONDBLCLK);
  Drain();
  // The menu did open a second time, yet the list of commands below has not grown.
  EXPECT_EQ(chooser.tracked, 2);
  EXPECT_EQ(Controls(), std::vector<std::string>{"stop"});
  // Exit ends the window and the loop.
  SvcwatchCommand(info, kCmdExit);
  EXPECT_FALSE(IsWindow(info.window));
  // The WM_QUIT is what ends the program's message loop, and Drain reports having met it.
  EXPECT_TRUE(Drain());
}

TEST_F(SvcwatchTest, RestartWaitsForEachStateWithinItsBound) {
  ASSERT_TRUE(SvcwatchStart(info, false));
  // Short polls keep the test quick; the scripted unit changes state as soon as it is told to.
  info.restartPollMs = 10;
  ctl.units[kMonitoredUnit].activeState = "active";
  SvcwatchCommand(info, kCmdRestart);
  EXPECT_EQ(Controls(), (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(ctl.units[kMonitoredUnit].activeState, "active");
  // A service that never gets there: each wait ends at its bound.
  ctl.commands.clear();
  // The script now accepts commands without changing the state, so the wait for "stopped" can only
  // end by its limit.
  ctl.stuck = true;
  info.restartLimitMs = 200;
  auto begin = std::chrono::steady_clock::now();
  SvcwatchCommand(info, kCmdRestart);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  // At least one full 200 ms wait must have passed. The upper bound leaves room for a slow machine
  // but not for a wait without end.
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(Controls(), (std::vector<std::string>{"stop"}));  // still running: no start sent
}

TEST_F(SvcwatchTest, TheStartUpShortcut) {
  ASSERT_TRUE(SvcwatchStart(info, false));
  // The command is a toggle: this call creates the file and the next one removes it.
  SvcwatchCommand(info, kCmdRunOnStartup);
  EXPECT_TRUE(info.startAtLogon);
  EXPECT_TRUE(Checked());
  std::ifstream in(Shortcut());
  std::stringstream text;
  text << in.rdbuf();
  // Compared whole, so a changed key, order or line end shows up. The program's path is quoted
  // because it may contain spaces.
  EXPECT_EQ(text.str(), "[Desktop Entry]\nType=Application\nName=Vorn Enterprise Service Monitor\nComment=\nExec=\"" +
                            AfxGetModuleFileName().str() + "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  SvcwatchCommand(info, kCmdRunOnStartup);
  EXPECT_FALSE(std::filesystem::exists(Shortcut()));
  EXPECT_FALSE(Checked());
  // Deleted by someone else meanwhile: unchecked without a message.
  SvcwatchCommand(info, kCmdRunOnStartup);
  // Removes the file behind the monitor's back while its flag is still set, so the next toggle
  // finds nothing to delete.
  std::filesystem::remove(Shortcut());
  SvcwatchCommand(info, kCmdRunOnStartup);
  EXPECT_FALSE(info.startAtLogon);
  EXPECT_FALSE(Checked());
  // Covers all the toggles so far, which makes the box counted below the first of this test.
  EXPECT_TRUE(boxes.shown.empty());
  // A folder that cannot take it: string 26, owned by the hidden window.
  std::filesystem::remove_all(m_dir + "/xdg/autostart");
  SvcwatchCommand(info, kCmdRunOnStartup);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, Str(kStringCannotCreateShortcut));
  EXPECT_TRUE(boxes.shown[0].owned);
  EXPECT_FALSE(Checked());

  // The flag comes from the file at start-up.
  std::filesystem::create_directories(m_dir + "/xdg/autostart");
  // The content is no desktop entry on purpose: the file's presence alone sets the flag.
  std::ofstream(Shortcut()) << "x";
  // The first instance ends before a second starts in the same process; TearDown will call this
  // for info once more.
  SvcwatchEnd(info);
  SvcwatchInfo again;
  ASSERT_TRUE(SvcwatchStart(again, false));
  EXPECT_TRUE(again.startAtLogon);
  EXPECT_TRUE((CMenu::FromHandle(again.menu)->GetMenuState(kCmdRunOnStartup, MF_BYCOMMAND) & MF_CHECKED) != 0);
  SvcwatchEnd(again);
}

TEST_F(SvcwatchTest, TheConsoles) {
  std::vector<std::vector<std::string>> started;
  bool starts = true;
  ASSERT_TRUE(SvcwatchStart(info, false));
  // Records the words instead of starting anything. It captures by reference, so changing starts
  // later changes what the same function returns.
  info.startProgram = [&](const std::vector<std::string>& words) {
    started.push_back(words);
    return starts;
  };
  // The machine-wide keys are written only as root. Otherwise the expected folder is empty and the
  // console files are named without a path.
  if (geteuid() == 0) {
    HKEY key;
    DWORD disposition;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // Four bytes: the three characters of "8.1" and the closing zero. This value names the subkey
    // that holds Folder.
    RegSetValueEx(key, "CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("8.1"), 4);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(kProductKey) + "\\8.1").c_str(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // Eleven bytes: ten characters and the closing zero. The path ends in a slash because the file
    // name is put directly behind it.
    RegSetValueEx(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>("/opt/vorn/"), 11);
    RegCloseKey(key);
  }
  std::string folder = geteuid() == 0 ? "/opt/vorn/" : "";
  SvcwatchCommand(info, kCmdLaunchManager);
  SvcwatchCommand(info, kCmdLaunchExplorer);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"corvconsole", folder + "Vorn Enterprise Manager.msc"}));
  EXPECT_EQ(started[1], (std::vector<std::string>{"corvconsole", folder + "Vorn Analytic Explorer.msc"}));
  EXPECT_TRUE(boxes.shown.empty());
  // From here the program cannot be started, and the command answers with a warning instead of
  // failing silently.
  starts = false;
  SvcwatchCommand(info, kCmdLaunchExplorer);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, Str(kStringNoManager));
  EXPECT_EQ(boxes.shown[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

TEST_F(SvcwatchTest, QuitEndsTheOtherInstances) {
  EXPECT_EQ(QuitOtherInstances(), 0);  // none running: nothing happens
  // The child reports through this pipe once it has registered. Without it the parent could look
  // for instances before there is one.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The result is sent as a character, so the parent can tell a failed registration from a child
    // that died, which gives no byte at all.
    char ok = RegisterInstance() >= 0 ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    // Stays alive until told to end. The loop matters because pause returns after any handled
    // signal.
    for (;;) pause();
  }
  // With the parent's copy closed, the read below sees the end of the pipe if the child dies
  // early, instead of blocking for good.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');
  // An instance that is gone leaves a file nobody locks: removed.
  std::string stale = InstanceFolder() + "/999999";
  std::ofstream(stale) << "Vorn Enterprise Service Monitor";
  // One, not two: the child counts, the stale file does not.
  EXPECT_EQ(QuitOtherInstances(), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child has to leave by an ordinary exit with code 0; death by a signal would fail here.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace

namespace {

// The built program with the given arguments, without a display; its exit
// code and standard error.
int RunProgram(const std::vector<std::string>& args, const std::string& runtime, std::string* err) {
  int readEnd, writeEnd;
  if (!AfxCreatePipe(readEnd, writeEnd)) return -1;
  // This is the child's whole environment. No display variable is passed on, and leak checking is
  // off so that its report cannot alter the exit code or the error text compared later.
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime, "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp, argv{const_cast<char*>(SVCWATCH_PATH)};
  // argv and envp hold pointers into these strings, so the vectors must not change until
  // posix_spawn has returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error goes into the pipe; standard output stays the test's own.
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, SVCWATCH_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Has to come before the reading: while the parent holds a write end, read would never report
  // the end.
  close(writeEnd);
  if (rc != 0) {
    close(readEnd);
    return -1;
  }
  char buffer[512];
  ssize_t n;
  while ((n = read(readEnd, buffer, sizeof buffer)) > 0) err->append(buffer, static_cast<size_t>(n));
  close(readEnd);
  int status = 0;
  // Waits only after reading to the end. The other way round, a child that filled the pipe would
  // block on writing while the parent waited for it.
  waitpid(pid, &status, 0);
  // Death by a signal gives -1, the same as a program that could not be started, so neither passes
  // for an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SvcwatchProgram, QuitWithNoneAndNoDisplay) {
  char pattern[] = "/tmp/svcwatch_program_XXXXXX";
  // A fresh runtime folder, so no instance that happens to run on the machine can be found, let
  // alone ended.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string err;
  EXPECT_EQ(RunProgram({"/quit"}, pattern, &err), 0);
  EXPECT_EQ(err, "");
  err.clear();
  EXPECT_EQ(RunProgram({}, pattern, &err), 1);
  EXPECT_EQ(err, "svcwatch: no display to show the notification area on\n");
  std::filesystem::remove_all(pattern);
}

}  // namespace
