// The structure tree against corvaned through unixODBC and the product
// driver: a table made by the test shows under the schema the driver
// reports for it, with the column the driver describes.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win/imagelist.h"
#include "platform/win/tree.h"
#include "platform/win/win.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/app/wstrees.h"

// Checks the structure tree against a running server, using what the driver itself reports as the
// expected result. A table is created over an ODBC connection, its schema and column are
// described, and the tree must then show labels built from those same answers, so no spelling of
// schema or type is fixed here. Fills run in the background, so each one is settled before its
// items are read. Teardown goes from the inside out: tree, window, connection, server.
void* PaneOpenConnection(const char* dsn);
void PaneCloseConnection(void* connection);
bool PaneExecute(void* connection, const char* sql);
bool PaneDescribe(void* connection, const char* table, std::string* schema,
                  std::vector<std::tuple<std::string, std::string, int>>* columns);

namespace {

std::string Label(HWND tree, HTREEITEM item) {
  char text[1024] = {};
  TVITEM it{TVIF_TEXT, item, 0, 0, text, sizeof text, 0, 0, 0, 0};
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return text;
}
std::vector<HTREEITEM> Children(HWND tree, HTREEITEM item) {
  std::vector<HTREEITEM> out;
  for (auto c = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
       c != nullptr; c = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c))))
    out.push_back(c);
  return out;
}
// Looks at direct children only and returns the first match, or null, so a caller walks down one
// level at a time.
HTREEITEM Find(HWND tree, HTREEITEM under, const std::string& label) {
  for (HTREEITEM c : Children(tree, under))
    if (Label(tree, c) == label) return c;
  return nullptr;
}
void Settle(CatalogTree& t) {
  // The deadline keeps a fill that hangs from holding the wait for ever. EndBusy follows in either
  // case, so the fill's thread has ended before items are read.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  AfxWaitServing([&] { return t.IsBusy() == 0 || std::chrono::steady_clock::now() > until; });
  t.EndBusy();
}

TEST(StructureTreeServer, ATableAndItsColumnAsTheDriverDescribesThem) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  e2e::LayOdbcSettings(folder, VORNODBC_PATH);
  // The driver manager takes its configuration places from the environment, so these must be set
  // before the connection is opened.
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  void* dbc = PaneOpenConnection("corvane");
  ASSERT_NE(dbc, nullptr);
  ASSERT_TRUE(PaneExecute(dbc, "create table t (a integer)"));
  std::string schema;
  std::vector<std::tuple<std::string, std::string, int>> columns;
  // The table was created with an unquoted name, which a server may fold to upper case, so both
  // spellings are tried.
  ASSERT_TRUE(PaneDescribe(dbc, "T", &schema, &columns) || PaneDescribe(dbc, "t", &schema, &columns));
  ASSERT_EQ(columns.size(), 1u);
  {
    AfxWinInit();
    CImageList images;
    images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
    HWND tree = CreateWindowExA(0, "SysTreeView32", "Datasource Structure", WS_POPUP, 0, 0, 300, 400, nullptr, nullptr,
                                nullptr, nullptr);
    {
      // The inner scope ends the tree object before its window is destroyed, while the image list
      // lives on past both.
      StructureTree t(tree, 0, &images);
      t.AttachConnection(dbc, true);
      Settle(t);
      HTREEITEM s = Find(tree, t.Root(), schema);
      ASSERT_NE(s, nullptr) << schema;
      // Tables are read when their schema is expanded; before this call and the settle there would
      // be nothing to find under it.
      t.OnItemExpanding(s, TVE_EXPAND);
      Settle(t);
      std::vector<HTREEITEM> tables = Children(tree, s);
      HTREEITEM table = nullptr;
      for (HTREEITEM c : tables)
        if (Label(tree, c) == "T" || Label(tree, c) == "t") table = c;
      ASSERT_NE(table, nullptr);
      t.OnItemExpanding(table, TVE_EXPAND);
      Settle(t);
      const auto& [name, type, nullable] = columns[0];
      EXPECT_EQ(Children(tree, table).size(), 1u);
      EXPECT_NE(Find(tree, table, ColumnLabel(name.c_str(), type.c_str(), nullable)), nullptr)
          << ColumnLabel(name.c_str(), type.c_str(), nullable);
      // An attach is refused while a fill runs, so the tree is made idle first. It must let go of
      // the connection before that is closed below.
      t.EndBusy();
      t.AttachConnection(nullptr, true);
    }
    DestroyWindow(tree);
  }
  PaneCloseConnection(dbc);
  server.stop(SIGTERM);
}

}  // namespace
