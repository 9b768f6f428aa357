// The splitter under a virtual display: a host with a splitter being
// dragged, screenshotted mid-drag (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/win/qtwin.h"
#include "platform/win/win.h"
#include "worksheet/editor/splitter.h"
#include "worksheet/editor/tests/stripes.h"

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintStripes(hwnd, 20, [](int x) { return (x / 20) % 2 == 0 ? RGB(250, 250, 240) : RGB(200, 220, 250); });
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(SplitterOnScreen, ADragShowsTheTrackingBar) {
  WNDCLASSEXA wc;
  SplitterFillClass(&wc);
  wc.style = 0;
  ASSERT_NE(RegisterClassExA(&wc), 0);
  WNDCLASSEXA host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = &HostProc;
  host.lpszClassName = "SplitterGuiHost";
  ASSERT_NE(RegisterClassExA(&host), 0);
  HWND h = CreateWindowExA(0, "SplitterGuiHost", "Splitter", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
  HWND s = CreateWindowExA(0, kSplitterClassName, "", WS_CHILD | WS_VISIBLE | SPLS_VERTICAL | SPLS_3DEDGE, 100, 0,
                           7, 280, h, nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  AfxQtProcessEvents();
  CWnd* splitter = CWnd::FromHandle(s);
  CWnd::AfxDispatchInput(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 100));
  CWnd::AfxDispatchInput(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 100));
  const char* shot = "splitter_drag.png";
  EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(h), shot));
  CWnd::AfxDispatchInput(splitter, WM_LBUTTONUP, 0, MAKELPARAM(120, 100));
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  EXPECT_GT(st.st_size, 100);
  DestroyWindow(h);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
