// Under a virtual display, screenshotted: the virtual grid with a selected
// rectangle and a selected header column; the result view's three tab
// layouts (the program's placeholder worker ends each run at once).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/win/qtwin.h"
#include "platform/win/win.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/vgrid.h"

namespace {

TEST(VirtualGridOnScreen, ASelectedRectangleAndColumn) {
  WNDCLASSEXA wc;
  VirtualGridFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  WNDCLASSEXA host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = &DefWindowProcA;
  host.lpszClassName = "GridGuiHost";
  ASSERT_NE(RegisterClassExA(&host), 0);
  HWND h = CreateWindowExA(0, "GridGuiHost", "Grid", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 520, 260, nullptr,
                           nullptr, nullptr, nullptr);
  HWND grid = CreateWindowExA(0, kVirtualGridExClass, "", WS_CHILD | WS_VISIBLE | VGS_MULTISELECT, 0, 0, 500, 220, h,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(grid, nullptr);
  SendMessageA(grid, VGM_SETSIZE, 4, 30);
  SendMessageA(grid, VGM_SETCOLWIDTH, 0, 40);
  SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 30));
  SendMessageA(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 80));
  SendMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
  SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(400, 5));
  SendMessageA(grid, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(400, 5));
  AfxQtProcessEvents();
  const char* shot = "vgrid.png";
  EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(h), shot));
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  EXPECT_GT(st.st_size, 100);
  DestroyWindow(h);
}

TEST(ResultViewOnScreen, TheThreeTabLayouts) {
  WNDCLASSEXA wc;
  ResultViewFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  WNDCLASSEXA host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = &DefWindowProcA;
  host.lpszClassName = "ResultViewGuiHost";
  ASSERT_NE(RegisterClassExA(&host), 0);
  HWND h = CreateWindowExA(0, "ResultViewGuiHost", "Results", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 520, 260,
                           nullptr, nullptr, nullptr, nullptr);
  HWND view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 220, h, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(view, nullptr);
  const char* shots[3] = {"resultview_text.png", "resultview_grid.png", "resultview_file.png"};
  for (int type = 1; type <= 3; ++type) {
    SendMessageA(view, SRVM_SETVIEWTYPE, static_cast<WPARAM>(type), 0);
    SendMessageA(view, SRVM_EXECUTE, 0, 0);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(CWnd::FromHandle(h), shots[type - 1]));
    struct stat st;
    EXPECT_EQ(stat(shots[type - 1], &st), 0);
  }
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
