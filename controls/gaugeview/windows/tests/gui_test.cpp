// A graph and a linked meter in a frame under a virtual display after 40
// samples, screenshotted (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/win/qtwin.h"
#include "platform/win/win.h"

namespace {

TEST(GaugesOnScreen, AGraphAndItsMeterAfterFortySamples) {
  WNDCLASSEXA graph = GraphWindowClass(), meter = MeterWindowClass();
  ASSERT_NE(RegisterClassExA(&graph), 0);
  ASSERT_NE(RegisterClassExA(&meter), 0);
  WNDCLASSEXA host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = &DefWindowProcA;
  host.lpszClassName = "GaugeGuiHost";
  ASSERT_NE(RegisterClassExA(&host), 0);
  HWND frame = CreateWindowExA(0, "GaugeGuiHost", "Gauges", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 320, 180,
                               nullptr, nullptr, nullptr, nullptr);
  HWND g = CreateWindowExA(0, kGraphClassName, "", WS_CHILD | WS_VISIBLE, 80, 10, 220, 130, frame, nullptr, nullptr,
                           nullptr);
  HWND m = CreateWindowExA(0, kMeterClassName, "", WS_CHILD | WS_VISIBLE, 4, 10, 72, 130, frame, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(m, nullptr);
  SendMessageA(m, MTRM_SETGRAPH, 0, reinterpret_cast<LPARAM>(g));
  for (int i = 0; i < 40; ++i) {
    SendMessageA(m, MTRM_SETVALUE, 0, (i * 37) % 101);
    SendMessageA(g, WM_TIMER, kGraphTimer, 0);
    AfxQtProcessEvents();
  }
  const char* shot = "gauges.png";
  EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(frame), shot));
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  EXPECT_GT(st.st_size, 100);
  DestroyWindow(frame);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
