// The control in its container under a virtual display with the grid of a
// run on SQLite's ODBC driver, screenshotted (a smoke test, not a pixel
// comparison).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "controls/resultgrid/sqlresultview.h"
#include "controls/resultgrid/tests/litesource.h"
#include "platform/win/tests/gui_main.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/tests/sxodbcenv.h"

namespace {

TEST(ResultgridOnScreen, TheGridOfARun) {
  ASSERT_TRUE(SqliteOdbcInstalled()) << "SQLite's ODBC driver is not installed (scripts/install-deps)";
  char pattern[] = "/tmp/resultgridguiXXXXXX";
  // mkdtemp writes the chosen name over the X's in the array, so the pattern has to be writable
  // and dir is copied from it only afterwards.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  AddSqliteSource(dir, dir + "/lite.db");
  // ODBCSYSINI names the folder that holds odbcinst.ini and ODBCINI the DSN file itself. Both have
  // to be set before the connection is opened, because the driver manager looks up "sqlite"
  // through them.
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
  void* dbc = OpenTestConnection("sqlite");
  ASSERT_NE(dbc, nullptr);
  ASSERT_TRUE(ResultgridRegisterClass(nullptr));
  {
    CAxContainerWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Results", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 560, 340),
                              nullptr, 0));
    SqlResultViewObject* control = nullptr;
    ASSERT_EQ(SqlResultViewObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
    ASSERT_EQ(host.Activate(), S_OK);
    ISqlResultView* view = control;
    EXPECT_EQ(view->put_Connection(reinterpret_cast<intptr_t>(dbc)), S_OK);
    BSTR null = SysAllocString(u"(null)");
    EXPECT_EQ(view->put_NullValue(null), S_OK);
    SysFreeString(null);
    // Cork has a null in people, so the grid has one cell for the "(null)" text set above, beside
    // two rows with numbers.
    BSTR sql = SysAllocString(
        u"create table city(id int, name text, people int); insert into city values(1, 'Aberdeen', 198590); "
        "insert into city values(2, 'Bergen', 285911); insert into city values(3, 'Cork', null); "
        "select id, name, people from city order by id");
    EXPECT_EQ(view->put_Sql(sql), S_OK);
    SysFreeString(sql);
    EXPECT_EQ(view->Execute(), S_OK);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Starts as running, so a get_State that writes nothing cannot pass for a finished batch.
    // After 30 seconds the wait ends anyway, and the check below then reports the state last read.
    SRVX_STATE state = SRVX_STATE_RUNNING;
    AfxWaitServing([&] {
      view->get_State(&state);
      return state == SRVX_STATE_IDLE || std::chrono::steady_clock::now() > until;
    });
    EXPECT_EQ(state, SRVX_STATE_IDLE);
    // Handles the events still queued once the batch is idle, so that pending paints can reach the
    // window before the screenshot.
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxGuiTestShot(host.GetSafeHwnd(), "resultgrid.png"));
    host.Deactivate();
    host.DestroyWindow();
    static_cast<IOleObject*>(control)->Release();
  }
  // The control is gone by now, but threads of its run may still be ending. The connection is
  // closed only when their count is zero, as they could still be using it.
  AfxWaitServing([] { return SxRunningThreads() == 0; });
  CloseTestConnection(dbc);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
