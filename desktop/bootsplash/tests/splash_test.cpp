// The splash without a display: its command line, window and picture, the
// ticks that end it for programs with and without a window, presses, the
// start failures, and the start without a picture.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bootsplash/splash.h"
#include "desktop/bootsplash/strings.h"
#include "platform/registry/registry.h"
#include "worksheet/app/testing/recordingboxes.h"
#include "platform/win/shell.h"
#include "platform/win/testing/testclock.h"

using namespace bootsplash;

namespace {


// Drives the splash through the message queue and a test clock, so its 100 ms ticks pass without
// waiting. ShowSplash makes the window, Start starts a program and then sets the timer, and
// TicksUntilQuit counts ticks until a quit is posted. The started programs are real processes that
// run in real time, so a test waits for what it needs from them before it moves the clock. All of
// them share the one state of Splash(), which has to be reset between runs. Opened takes the place
// of the service that opens targets and only records them.
class Opened final : public COpenerServiceA {
 public:
  Opened() { m_prev = AfxSetOpenerService(this); }
  // Puts back the service that was there before, so objects of this class have to end in the
  // reverse order of their making.
  ~Opened() { AfxSetOpenerService(m_prev); }
  bool Open(const std::string& target) override {
    targets.push_back(target);
    return true;
  }
  std::vector<std::string> targets;

 private:
  COpenerServiceA* m_prev;
};

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    setenv("LC_ALL", "C", 1);
    char pattern[] = "/tmp/bootsplash_splash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    setenv("CORVANE_REGISTRY", m_dir.c_str(), 1);
  }
  void TearDown() override {
    // Read before ResetSplash, which starts the state afresh and lets the program run on;
    // afterwards nobody would know which process to end.
    pid_t child = Splash().program;
    ResetSplash();
    // The state holds -1 when nothing was started, and kill with -1 would signal every process
    // this user may signal.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    // A quit left in the queue would look like the first tick's quit to the next test.
    Drain();
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(m_dir);
  }
  // Whether a quit is waiting; the other posted messages are taken too.
  static bool Drain() {
    MSG msg;
    // Does not stop at the quit: the queue has to be empty before the next tick is counted. The
    // messages are taken out and not dispatched.
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
    return quit;
  }
  // Ticks of 100 ms until a quit is posted; -1 after `most`.
  static int TicksUntilQuit(wintest::TestClock& clock, int most) {
    for (int tick = 1; tick <= most; ++tick) {
      clock.Advance(100);
      if (Drain()) return tick;
    }
    return -1;
  }
  static bool Start(const std::vector<std::string>& words) {
    if (!StartCommand(words, SW_SHOWNORMAL)) return false;
    // The period equals the step of TicksUntilQuit, so one step of the clock is one tick. A failed
    // start returns before this and leaves no timer.
    Splash().timer = SetTimer(nullptr, 0, 100, SplashTimerProc);
    return Splash().timer != 0;
  }
  static bool WaitForSocketByte() {
    pollfd p{Splash().activeSocket, POLLIN, 0};
    // Waits in real time, up to 5 seconds. poll only looks, so the byte stays in the socket for
    // the splash to read.
    return poll(&p, 1, 5000) == 1;
  }
  std::string m_dir;
};

TEST_F(SplashTest, TheCommandLine) {
  struct Case {
    std::vector<const char*> args;
    bool archive;
    std::vector<std::string> words;
  };
  // The option counts only at the start of the first argument and only in lower case. "--qel
  // corvisql" loses five characters and three blanks and leaves "corvisql"; a bare "--qel" leaves
  // nothing, so that argument goes.
  const Case cases[] = {
      {{"--qel", "corvisql", "-U", "me"}, true, {"corvisql", "-U", "me"}},
      {{"--qel   corvisql"}, true, {"corvisql"}},
      {{"--qelcorvisql", "x"}, true, {"corvisql", "x"}},
      {{"--qel"}, true, {}},
      {{"--QEL", "corvisql"}, false, {"--QEL", "corvisql"}},
      {{"--qe", "corvisql"}, false, {"--qe", "corvisql"}},
      {{"corvisql", "--qel"}, false, {"corvisql", "--qel"}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("bootsplash")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    // The ending null is in the vector but not in the count, as for main; without arguments the
    // count is 1.
    SplashCommand got = TakeCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.archive, c.archive) << shown;
    EXPECT_EQ(got.words, c.words) << shown;
  }
}

TEST_F(SplashTest, TheWindowPictureAndNotice) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "product");
    HWND w = ShowSplash(archive);
    ASSERT_NE(w, nullptr);
    char name[32] = {};
    GetClassNameA(w, name, sizeof name);
    EXPECT_STREQ(name, "Doduv\xE9Vevir");
    CWnd* wnd = CWnd::FromHandle(w);
    // Of the three styles only the pop-up may be set: neither a caption nor a child window.
    EXPECT_EQ(wnd->GetStyle() & (WS_POPUP | WS_CAPTION | WS_CHILD), WS_POPUP);
    EXPECT_NE(wnd->GetExStyle() & WS_EX_TOPMOST, 0u);
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetWindowRect(w, &r);
    // Centred on the full-screen area of the 1024 x 768 headless screen.
    EXPECT_EQ(r.left, (1024 - 570) / 2);
    // The full-screen area is 20 pixels lower than the screen, so the top is 251; the left edge is
    // 227.
    EXPECT_EQ(r.top, (768 - 20 - 246) / 2);
    EXPECT_EQ(r.right - r.left, 570);
    EXPECT_EQ(r.bottom - r.top, 246);

    // WM_PRINTCLIENT lays the picture and makes the notice's window once.
    CBitmap target;
    ASSERT_TRUE(target.CreateBitmap(570, 246, 1, 32, nullptr));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, target.GetSafeHandle());
    EXPECT_EQ(SendMessageA(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0), 0);
    HWND text = Splash().text;
    ASSERT_NE(text, nullptr);
    // Printing again must find the notice's window and not make another, or each paint would add
    // one.
    EXPECT_EQ(SendMessageA(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(Splash().text, text);
    DeleteDC(dc);
    HBITMAP picture = LoadSplashPicture(archive);
    ASSERT_NE(picture, nullptr);
    // Equal in every pixel, so the notice is not drawn into the picture; its text lives in its own
    // window.
    EXPECT_EQ(AfxBitmapFromHandle(picture)->pixels, target.Data()->pixels);
    DeleteObject(picture);

    char notice[256] = {};
    GetWindowTextA(text, notice, sizeof notice);
    char expected[256];
    // The text is itself the printf format, with one %d for the year; tm_year counts from 1900.
    snprintf(expected, sizeof expected, Text(archive ? kStringArchiveNotice : kStringNotice), local.tm_year + 1900);
    EXPECT_STREQ(notice, expected);
    EXPECT_EQ(std::strstr(notice, "Archive") != nullptr, archive);
    CWnd* label = CWnd::FromHandle(text);
    EXPECT_EQ(label->GetParent(), wnd);
    EXPECT_NE(label->GetExStyle() & WS_EX_TRANSPARENT, 0u);
    RECT lr;
    GetWindowRect(text, &lr);
    EXPECT_EQ(lr.left - r.left, 145);
    EXPECT_EQ(lr.top - r.top, 165);
    CFont* font = label->GetFont();
    ASSERT_NE(font, nullptr);
    LOGFONT lf;
    font->GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, "Verdana");
    // 8 * 96 / 72 is 10.67, rounded to 11; the minus sign asks for the height of the characters
    // and not of the cell.
    EXPECT_EQ(lf.lfHeight, -11);  // 8 points at 96 dots per inch
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    ResetSplash();
  }
  HBITMAP a = LoadSplashPicture(false), b = LoadSplashPicture(true);
  // The checks above load the expected picture with the same function, so only this shows that the
  // two products have different ones.
  EXPECT_NE(AfxBitmapFromHandle(a)->pixels, AfxBitmapFromHandle(b)->pixels);
  DeleteObject(a);
  DeleteObject(b);
}

TEST_F(SplashTest, NoCommandClosesAtTheFirstTick) {
  wintest::TestClock clock;
  ShowSplash(false);
  ASSERT_TRUE(Start({}));
  // Nothing was started, yet the start counts as successful; this mark makes the first tick close
  // the splash and stop its timer.
  EXPECT_TRUE(Splash().noCommand);
  EXPECT_EQ(TicksUntilQuit(clock, 5), 1);
  EXPECT_EQ(Splash().timer, 0u);
}

TEST_F(SplashTest, TheTicksThatEndIt) {
  // With exec the shell becomes the sleep, so the process number the splash holds is the sleep's,
  // and the kill at the end leaves nothing running. The second script writes its byte only if the
  // variable says 3, so the case checks the variable as well as the descriptor.
  struct Case {
    const char* script;
    int ticks;
  };
  // A program that never has a window keeps it 32 ticks; one that says at
  // once it has an active window, 17; a program that ended still answers
  // its exit code, so it stays the 32.
  const Case cases[] = {
      {"exec sleep 30", 32},
      {"test \"$CORVANE_ACTIVE_FD\" = 3 && printf 1 >&3; exec sleep 30", 17},
      {"exit 3", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    wintest::TestClock clock;
    ShowSplash(false);
    ASSERT_TRUE(Start({"sh", "-c", c.script}));
    // The 17 ticks of the test clock could pass before the shell has even started, so the byte has
    // to be there first.
    if (c.ticks == 17) {
      ASSERT_TRUE(WaitForSocketByte());
    }
    if (std::strcmp(c.script, "exit 3") == 0) {
      // Ended before the first tick, not yet reaped.
      siginfo_t info;
      // WNOWAIT leaves the ended program to be reaped, so that the splash can still fetch its exit
      // code; a plain wait here would use the code up.
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(Splash().program), &info, WEXITED | WNOWAIT), 0);
    }
    // The limit is above 32, so a splash that stays a little too long shows its real number of
    // ticks and not -1.
    EXPECT_EQ(TicksUntilQuit(clock, 40), c.ticks);
    if (std::strcmp(c.script, "exit 3") == 0) {
      int code = 0;
      EXPECT_TRUE(ProgramExitCode(&code));
      EXPECT_EQ(code, 3);
    }
    pid_t child = Splash().program;
    ResetSplash();
    // The program that exited by itself is already reaped here, and its result is not needed, so
    // neither call is checked.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

TEST_F(SplashTest, APressClosesItAndTheProgramRunsOn) {
  Opened opened;
  for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    HWND w = ShowSplash(false);
    ASSERT_TRUE(Start({"sleep", "30"}));
    SendMessageA(w, press, 0, MAKELONG(10, 10));
    EXPECT_TRUE(Drain());
    // Signal 0 is not delivered; the call only tells whether the process is still there.
    EXPECT_EQ(kill(Splash().program, 0), 0);
    pid_t child = Splash().program;
    ResetSplash();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Only the right press opens the web site.
  EXPECT_EQ(opened.targets, std::vector<std::string>{kDefaultWebSite});
}

TEST_F(SplashTest, TheWebSiteIsASetting) {
  // Comes before the skip, so the default is checked for every user; the test's new folder holds
  // no setting yet.
  EXPECT_EQ(WebSite(), kDefaultWebSite);
  HKEY key;
  DWORD disposition;
  if (geteuid() != 0) GTEST_SKIP() << "the machine's store is the superuser's";
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  const char site[] = "https://example.org/corvane";
  // sizeof counts the ending zero, which belongs to the data of a REG_SZ value.
  RegSetValueEx(key, "WebSite", 0, REG_SZ, reinterpret_cast<const BYTE*>(site), sizeof site);
  RegCloseKey(key);
  EXPECT_EQ(WebSite(), site);
}

TEST_F(SplashTest, StartFailures) {
  RecordingBoxes boxes;
  {
    // The program is not there: the system's text, no splash timer.
    EXPECT_FALSE(StartCommand({"/nonexistent/corvane-program"}, SW_SHOWNORMAL));
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The reason of the failed start has to reach this process as an error number, here the one
    // for a missing file, to become this text.
    EXPECT_EQ(boxes.shown[0].text, std::strerror(ENOENT));
    EXPECT_FALSE(boxes.shown[0].owned);
    EXPECT_EQ(boxes.shown[0].caption, "");
    EXPECT_EQ(boxes.shown[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR | MB_TOPMOST));
    EXPECT_EQ(Splash().program, -1);
  }
  // The next count of boxes must not include the first failure's.
  boxes.shown.clear();
  {
    // A process that is not ours to ask: string 1 and the splash closes.
    wintest::TestClock clock;
    ShowSplash(false);
    // The test's own process exists but is not its own child, so it cannot be waited for and its
    // exit code cannot be read.
    Splash().program = getpid();
    Splash().timer = SetTimer(nullptr, 0, 100, SplashTimerProc);
    EXPECT_EQ(TicksUntilQuit(clock, 3), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, Text(kStringCannotStart));
    EXPECT_EQ(boxes.shown[0].style, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Splash().timer, 0u);
    // TearDown kills the process the state names, which here would be the test itself.
    Splash().program = -1;
  }
}

TEST_F(SplashTest, WithoutAPictureTheCommandStillStarts) {
  // No display, and a remote session: started without a window.
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "remote session" : "no display");
    // The metrics hold for the whole process, so they are put back after each start.
    AfxScreenMetrics saved = AfxGetScreenMetrics(), remote = saved;
    // Each pass has one reason for no picture: first no display on a local session, then a display
    // on a remote one.
    remote.remoteSession = display;
    AfxSetScreenMetrics(remote);
    std::string marker = m_dir + "/started";
    std::string script = "touch '" + marker + "'";
    std::vector<char*> argv{const_cast<char*>("bootsplash"), const_cast<char*>("--qel"), const_cast<char*>("sh"),
                            const_cast<char*>("-c"), script.data(), nullptr};
    // 5 counts the words without the ending null. "--qel" is taken off, and sh, -c and the script
    // are what gets started.
    EXPECT_EQ(RunBootsplash(5, argv.data(), display), 0);
    AfxSetScreenMetrics(saved);
    EXPECT_EQ(CWnd::GetActiveWindow(), nullptr);
    // The start does not wait for the program, so the marker may come later; 500 waits of 10 ms
    // give it about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Otherwise the second pass would find the first one's marker and pass without a start.
    std::filesystem::remove(marker);
    // Reaped here: the program itself leaves it to the system.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}

}  // namespace
