// Under a virtual display, screenshotted: the virtual grid with a selected
// rectangle and a selected header column; the result view's three tab
// layouts (the program's worker, without a connection, ends each run at
// once); the Grid pane with three stacked grids from the scripted worker,
// and the Results pane printed to a PDF file through Qt's printer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/qtwin.h"
#include "platform/win/tests/gui_main.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/testing/scriptedworker.h"
#include "worksheet/results/vgrid.h"

namespace {

// The steps leave a dragged rectangle and a Ctrl-clicked column selected together, so the picture
// shows both kinds of selection at once.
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
  // A drag is press, move and release. The move and release carry the same end point, (200, 80),
  // so the rectangle is settled before the next click.
  SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 30));
  SendMessageA(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 80));
  SendMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
  // The click at y 5 falls in the header. Ctrl is in the message's key flags so that the column is
  // added and the rectangle drawn before stays selected.
  SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(400, 5));
  SendMessageA(grid, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(400, 5));
  // Pending Qt events are handled first, so that the picture is taken of the painted state.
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
  // View types run from 1 to 3 while the array starts at 0, so type 2 saves to shots[1],
  // resultview_grid.png.
  for (int type = 1; type <= 3; ++type) {
    SendMessageA(view, SRVM_SETVIEWTYPE, static_cast<WPARAM>(type), 0);
    SendMessageA(view, SRVM_EXECUTE, 0, 0);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxGuiTestShot(h, shots[type - 1]));
  }
  DestroyWindow(h);
}

TEST(ResultViewOnScreen, ThreeStackedGridsAndThePrintedResults) {
  ScriptedWorker worker;
  // Declared after the worker and so destroyed before it; the scope never outlives the object it
  // points to.
  ScriptedWorkerScope scope(&worker);
  HWND h = AfxGuiTestFrame("GridContainerGuiHost", "Grids", 520, 360);
  ASSERT_NE(h, nullptr);
  // The view's class was registered by TheThreeTabLayouts. A window class lasts for the whole
  // process, so that test has to run before this one.
  HWND view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 320, h, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(view, nullptr);
  // The row counts 2, 30 and 3 have to agree with the cells given to the three grids below, which
  // stand in the same order as the statements.
  worker.statements = {{"select", false, 2, "", 0, 0}, {"select", false, 30, "", 0, 0}, {"select", false, 3, "", 0, 0}};
  worker.grids = {{{"ID", "NAME"}, {{"1", "alpha"}, {"2", "beta"}}}, {{"N", "SQUARE", "NOTE"}, {}},
                  {{"DAY"}, {{"monday"}, {"tuesday"}, {"(null)"}}}};
  // Fills the second grid, left without cells above. Row 4 becomes "4", "16", "(null)", and so
  // does each further fourth row with its own numbers.
  for (int i = 1; i <= 30; ++i)
    worker.grids[1].cells.push_back({std::to_string(i), std::to_string(i * i), i % 4 == 0 ? "(null)" : "even odd"});
  SendMessageA(view, SRVM_SETVIEWTYPE, 2, 0);
  SendMessageA(view, SRVM_EXECUTE, 0, 0);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxGuiTestShot(h, "gridcontainer.png"));
  // The Results pane printed to a PDF file: 200 lines, on more than one page.
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "printed line " + std::to_string(i) + "\tafter a tab\r\n";
  HWND results = CWnd::FromHandle(view)->GetDlgItem(kRvResults)->GetSafeHwnd();
  SendMessageA(results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  const char* pdf = "resultview_print.pdf";
  // A PDF left by an earlier run would satisfy the checks below even if nothing were printed now.
  std::remove(pdf);
  // Printing goes to this file until the call with null, so the print command has to be sent
  // between the two.
  AfxQtPrintToPdf(pdf);
  SendMessageA(view, WM_COMMAND, 247, 0);
  AfxQtPrintToPdf(nullptr);
  std::ifstream in(pdf, std::ios::binary);
  // A file that is missing gives an empty string here, and the header check then fails without
  // throwing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
  size_t pages = 0;
  // The line feed in the pattern keeps the page tree's "/Type /Pages" out of the count. Stepping
  // one past each match keeps the search from finding it again.
  for (size_t at = 0; (at = bytes.find("/Type /Page\n", at)) != std::string::npos; ++at) ++pages;
  EXPECT_GE(pages, 2u);
  DestroyWindow(h);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
