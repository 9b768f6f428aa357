// Under a virtual display (smoke tests with screenshots): the about box
// and a status bar with every part filled.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/win/qtwin.h"
#include "platform/win/win.h"
#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsstatus.h"

namespace {

// The 100-byte floor tells a written image from an empty or barely started file; the picture
// itself is not compared.
bool Saved(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_size > 100;
}

bool g_grabbed = false;

// Runs while ShowAboutBox is still waiting: a timer tick finds the box by class name, grabs it and
// closes it. If the box is not up yet, the timer stays set and the next tick looks again.
LRESULT CALLBACK GuiOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    for (CWnd* w : AfxGetTopLevelWindows()) {
      char name[64] = {};
      GetClassNameA(w->GetSafeHwnd(), name, sizeof name);
      if (std::string(name) != "TccAboutBoxClass") continue;
      // Stopped before events are pumped, or another tick could enter this branch again during the
      // grab.
      KillTimer(hwnd, 3);
      AfxQtProcessEvents();
      g_grabbed = AfxQtGrab(w, "about_box.png");
      // Without this close ShowAboutBox would not return and the test would hang.
      SendMessageA(w->GetSafeHwnd(), WM_CLOSE, 0, 0);
      break;
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(WorksheetOnScreen, TheAboutBoxAndAFullStatusBar) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &GuiOwnerProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "WorksheetGuiOwner";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND owner = CreateWindowExA(0, "WorksheetGuiOwner", "Vorn SQL Worksheet", WS_POPUP | WS_CAPTION | WS_VISIBLE, 30,
                               30, 640, 200, nullptr, nullptr, nullptr, nullptr);
  StatusBar bar;
  ASSERT_TRUE(bar.Create(owner));
  bar.SetConnection("DBA", "localhost", "corvane");
  bar.SetProgress(2, 5);
  bar.SetRows(1234);
  bar.StartTimer();
  bar.SetCaret(3, 7);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(owner), "status_bar.png"));
  EXPECT_TRUE(Saved("status_bar.png"));
  // Has to be set before the about box opens, because the call that shows it does not come back
  // until the box is closed.
  SetTimer(owner, 3, 200, nullptr);
  const char* text = GetString(WorksheetModule(), 99);
  char about[512];
  // The stand-by format also takes three integers, so the arguments fit whichever text is used.
  snprintf(about, sizeof about, text != nullptr ? text : "%d %d %d", 8, 1, 3498);
  ShowAboutBox(owner, about, GetString(WorksheetModule(), 98), false);
  EXPECT_TRUE(g_grabbed);
  EXPECT_TRUE(Saved("about_box.png"));
  bar.Destroy();
  DestroyWindow(owner);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
