// The status bar headless with the layer's clock moved by the test, and
// help through the layer's help control with a loader that may say it is
// missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/help.h"
#include "platform/win/status.h"
#include "platform/win/testing/testclock.h"
#include "platform/win/win.h"
#include "worksheet/app/wshelp.h"
#include "worksheet/app/wsstatus.h"

namespace {

// Reads status bar parts back with window messages and checks the help call through two recording
// services put in place of the process-wide ones. Time in the bar test is moved by adding to the
// clock and then running the due timers, so the seconds shown are exact. The help test forgets the
// cached control state before each half, because that state carries over from call to call and
// would otherwise decide the result.
std::string PartText(HWND bar, int part) {
  char text[256] = {};
  SendMessageA(bar, SB_GETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
  return text;
}

// Each value is a part's right edge, not its width: 510 followed by 600 means a last part 90 wide.
// The control writes through the raw pointer, so the vector must hold as many ints as the count
// sent with the message.
std::vector<int> Edges(HWND bar) {
  std::vector<int> edges(7);
  SendMessageA(bar, SB_GETPARTS, 7, reinterpret_cast<LPARAM>(edges.data()));
  return edges;
}

HWND MakeHost() {
  AfxWinInit();
  // A static initializer runs once per process. Registering the same class name again would fail,
  // so later calls reuse the first result.
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "StatusTestHost";
    return RegisterClassExA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  // A popup without a border has a client area as wide as the window, which makes 600 the width
  // the part edges are checked against.
  return CreateWindowExA(0, "StatusTestHost", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
}

TEST(WorksheetStatusBar, ElapsedTimeTexts) {
  // The values sit where the format changes: 59 still counts seconds, 60 turns to minutes, 86400
  // is the first full day. 90061 is 86400 + 3600 + 60 + 1, hence one day and 01:01:01.
  struct Case {
    uint32_t seconds;
    const char* text;
  } cases[] = {{1, "1 Seconds"}, {7, "7 Seconds"}, {59, "59 Seconds"}, {60, "01:00"}, {65, "01:05"},
               {3725, "01:02:05"}, {86400, "1 Days, 00:00:00"}, {90061, "1 Days, 01:01:01"}};
  for (const Case& c : cases) EXPECT_EQ(StatusBar::ElapsedText(c.seconds), c.text) << c.seconds;
}

TEST(WorksheetStatusBar, PartsTextsAndTheBatchTimer) {
  wintest::TestClock clock{5000};
  HWND host = MakeHost();
  StatusBar bar;
  ASSERT_TRUE(bar.Create(host));
  HWND h = bar.Window();
  EXPECT_EQ(GetDlgCtrlID(h), static_cast<int>(kStatusBarId));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 600);  // placed along the parent's bottom
  EXPECT_EQ(PartText(h, 0), "Ready");
  EXPECT_EQ(Edges(h), (std::vector<int>{210, 250, 290, 330, 420, 510, 600}));
  bar.SetConnection("DBA", "localhost", "corvane");
  // Parts 1 to 3 go from 40 each to 30, 90 and 70, which is 70 more in all. Part 0 gives that up,
  // shrinking from 210 to 140, and the last three keep their edges.
  EXPECT_EQ(Edges(h), (std::vector<int>{140, 170, 260, 330, 420, 510, 600}));
  EXPECT_EQ(PartText(h, 2), "localhost");
  bar.SetRows(12);
  EXPECT_EQ(PartText(h, 4), "12 Rows");
  bar.SetCaret(3, 7);
  EXPECT_EQ(PartText(h, 6), "Ln 3, Col 7");
  bar.SetProgress(2, 5);
  EXPECT_EQ(PartText(h, 0), "Processing query 2 of 5");
  // The window sized: the layout follows its new width.
  SendMessageA(h, WM_SIZE, 0, MAKELPARAM(500, 22));
  EXPECT_EQ(Edges(h).back(), 500);
  // The timer: a second at once, then one a second only while running.
  bar.StartTimer();
  EXPECT_EQ(PartText(h, 5), "1 Seconds");
  // Six steps of 1000 ms on top of the second shown at the start give 7. Timers run inside the
  // loop so that each step delivers its own tick.
  for (int i = 0; i < 6; ++i) {
    clock.now += 1000;
    AfxRunDueTimers();
  }
  EXPECT_EQ(PartText(h, 5), "7 Seconds");
  bar.StopTimer();
  // Five more seconds pass with the timer stopped, and the last text has to stay readable until
  // Clear blanks it.
  clock.now += 5000;
  AfxRunDueTimers();
  EXPECT_EQ(PartText(h, 5), "7 Seconds");
  bar.Clear();
  for (int part = 1; part <= 6; ++part) EXPECT_EQ(PartText(h, part), "") << part;
  EXPECT_EQ(PartText(h, 0), "Ready");
  // The bar goes first, since destroying the host would also destroy its child windows.
  bar.Destroy();
  DestroyWindow(host);
}

// Installs itself on construction and puts the previous service back on destruction, so the
// replacement lasts as long as the object's scope. Show returns true to report the help as
// displayed.
class RecordedHelp final : public CHtmlHelpServiceA {
 public:
  RecordedHelp() { m_prev = AfxSetHtmlHelpService(this); }
  ~RecordedHelp() { AfxSetHtmlHelpService(m_prev); }
  bool Show(HWND, const char* file, UINT command, DWORD_PTR data) override {
    shown.push_back({file, command, data});
    return true;
  }
  struct Call {
    // A copy of the name, so the record stays valid after the caller's pointer is gone.
    std::string file;
    UINT command;
    DWORD_PTR data;
  };
  std::vector<Call> shown;

 private:
  CHtmlHelpServiceA* m_prev;
};

// Answers from a flag the test can flip between calls and counts the questions, which is how
// loading once is told from loading each time.
class Loader final : public CModuleLoaderA {
 public:
  Loader() { m_prev = AfxSetModuleLoader(this); }
  ~Loader() { AfxSetModuleLoader(m_prev); }
  bool Available(const char*) override {
    ++asked;
    return available;
  }
  bool available = true;
  int asked = 0;

 private:
  CModuleLoaderA* m_prev;
};

// The help state is the process's (loaded once, failed for good).
TEST(WorksheetHelp, TheControlIsLoadedOnceOrNeverAgain) {
  char path[260] = "x";
  EXPECT_FALSE(FindHtmlHelpControl(path));
  // The module is found by its bare name even though the path lookup above reports nothing.
  // MAKEINTRESOURCE asks for the export by ordinal 14 instead of by name.
  EXPECT_EQ(GetProcAddress(LoadLibraryA("HHCTRL.OCX"), MAKEINTRESOURCE(14)), reinterpret_cast<FARPROC>(&HtmlHelpA));
  EXPECT_EQ(LoadLibraryA("other.dll"), nullptr);
  RecordedHelp help;
  Loader loader;
  ForgetHtmlHelpControl();
  ShowWorksheetHelp(nullptr);
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0].file, "CORVWORKSHEET.CHM");
  EXPECT_EQ(help.shown[0].command, HH_DISPLAY_TOC);
  EXPECT_EQ(help.shown[0].data, 0u);
  ShowWorksheetHelp(nullptr);
  EXPECT_EQ(loader.asked, 1);  // loaded once
  EXPECT_EQ(AfxHtmlHelpPage("CORVWORKSHEET.CHM", HH_DISPLAY_TOC, 0), "CORVWORKSHEET/index.html");
  // Missing: nothing now and later, the loader not asked again.
  help.shown.clear();
  // Without forgetting, the control loaded above would be reused and the loader's new answer never
  // asked for.
  ForgetHtmlHelpControl();
  loader.asked = 0;
  loader.available = false;
  ShowWorksheetHelp(nullptr);
  ShowWorksheetHelp(nullptr);
  EXPECT_EQ(loader.asked, 1);  // not asked again after the failure
  EXPECT_TRUE(help.shown.empty());
}

}  // namespace
