// Under a virtual display, screenshotted: the virtual grid with a selected
// rectangle and a selected header column; the result view's three tab
// layouts (the program's placeholder worker ends each run at once).
#include <gtest/gtest.h>

#include "platform/win/tests/gui_main.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/vgrid.h"

namespace {

TEST(VirtualGridOnScreen, ASelectedRectangleAndColumn) {
  WNDCLASSEXA wc;
  VirtualGridFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND h = AfxGuiTestFrame("GridGuiHost", "Grid", 520, 260);
  ASSERT_NE(h, nullptr);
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
  EXPECT_TRUE(AfxGuiTestShot(h, "vgrid.png"));
  DestroyWindow(h);
}

TEST(ResultViewOnScreen, TheThreeTabLayouts) {
  WNDCLASSEXA wc;
  ResultViewFillClass(&wc);
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND h = AfxGuiTestFrame("ResultViewGuiHost", "Results", 520, 260);
  ASSERT_NE(h, nullptr);
  HWND view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 220, h, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(view, nullptr);
  const char* shots[3] = {"resultview_text.png", "resultview_grid.png", "resultview_file.png"};
  for (int type = 1; type <= 3; ++type) {
    SendMessageA(view, SRVM_SETVIEWTYPE, static_cast<WPARAM>(type), 0);
    SendMessageA(view, SRVM_EXECUTE, 0, 0);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxGuiTestShot(h, shots[type - 1]));
  }
  DestroyWindow(h);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
