// Under a virtual display, screenshotted: the functions tree and the
// structure tree side by side, filled from the scripted ODBC driver, a
// category, a schema and a table expanded.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/win/imagelist.h"
#include "platform/win/tests/gui_main.h"
#include "platform/win/tree.h"
#include "worksheet/app/wstrees.h"
#include "worksheet/testing/scriptodbc/scriptconnect.h"

namespace {

// Fills a functions tree and a structure tree from one scripted ODBC connection, opens a few
// levels in each and saves a picture of the host window. Attaching a connection and expanding an
// item may leave a tree busy, so those steps are followed by Settle, which pumps until the tree is
// idle or ten seconds have passed. Step then finds items by asking the tree control itself. Both
// trees share the connection and the image list, and are detached before the connection closes.
void Settle(CatalogTree& t) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (t.IsBusy() != 0 && std::chrono::steady_clock::now() < until) {
    // The condition holds at once, so the waiting is done by the loop, which checks IsBusy and the
    // deadline again on each turn.
    AfxWaitServing([&] { return true; });
    AfxQtProcessEvents();
  }
  t.EndBusy();
}

// The code names the relation, such as TVGN_CHILD for the first child; the result is null where
// the item has no such relative.
HTREEITEM Step(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

TEST(TreePanesOnScreen, BothTreesFilled) {
  HWND h = AfxGuiTestFrame("TreePanesGuiHost", "Trees", 520, 360);
  ASSERT_NE(h, nullptr);
  const DWORD style = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_INFOTIP;
  HWND functions = CreateWindowExA(WS_EX_CLIENTEDGE, "SysTreeView32", "Datasource Functions", style, 0, 0, 250, 320, h,
                                   nullptr, nullptr, nullptr);
  HWND structure = CreateWindowExA(WS_EX_CLIENTEDGE, "SysTreeView32", "Datasource Structure", style, 255, 0, 250, 320, h,
                                   nullptr, nullptr, nullptr);
  CImageList images;
  ASSERT_TRUE(LoadTreeImages(&images));
  void* dbc = ScriptOdbcConnect(
      "info 169 0x40\ninfo 49 0x3F\ninfo 52 0\ninfo 50 0x3\n"
      "table SALES ORDERS TABLE\ntable SALES ITEMS TABLE\ntable SALES OPEN_ORDERS VIEW\ntable HR PEOPLE TABLE\n"
      "column SALES ORDERS ID INTEGER 0\ncolumn SALES ORDERS CUSTOMER VARCHAR 1\ncolumn SALES ORDERS PLACED DATE 1\n");
  ASSERT_NE(dbc, nullptr);
  {
    // The inner block ends both tree objects before the connection is dropped and their windows
    // are destroyed.
    FunctionsTree f(functions, 0, &images);
    StructureTree s(structure, 0, &images);
    f.AttachConnection(dbc, true);
    Settle(f);
    s.AttachConnection(dbc, true);
    Settle(s);
    SendMessageA(functions, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(f.Root()));
    SendMessageA(functions, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Step(functions, f.Root(), TVGN_CHILD)));
    SendMessageA(structure, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(s.Root()));
    HTREEITEM sales = Step(structure, s.Root(), TVGN_CHILD);
    // The handler is called directly, where the levels above were opened with TVM_EXPAND. The
    // Settle after it lets the load end before the first child is looked up.
    s.OnItemExpanding(sales, TVE_EXPAND);
    Settle(s);
    HTREEITEM orders = Step(structure, sales, TVGN_CHILD);
    s.OnItemExpanding(orders, TVE_EXPAND);
    Settle(s);
    SendMessageA(structure, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(orders));
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxGuiTestShot(h, "trees.png"));
    // A null connection detaches the tree, so neither of them still holds the handle when it is
    // closed below.
    s.AttachConnection(nullptr, true);
    f.AttachConnection(nullptr, true);
  }
  ScriptOdbcDisconnect(dbc);
  DestroyWindow(h);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
