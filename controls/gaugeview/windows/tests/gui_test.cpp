// A graph and a linked meter in a frame under a virtual display after 40
// samples, screenshotted (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>

#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/win/tests/gui_main.h"

namespace {

TEST(GaugesOnScreen, AGraphAndItsMeterAfterFortySamples) {
  WNDCLASSEXA graph = GraphWindowClass(), meter = MeterWindowClass();
  ASSERT_NE(RegisterClassExA(&graph), 0);
  ASSERT_NE(RegisterClassExA(&meter), 0);
  HWND frame = AfxGuiTestFrame("GaugeGuiHost", "Gauges", 320, 180);
  ASSERT_NE(frame, nullptr);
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
  EXPECT_TRUE(AfxGuiTestShot(frame, "gauges.png"));
  DestroyWindow(frame);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
