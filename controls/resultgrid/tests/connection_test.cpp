// The control on real connections, its host reading State as a container
// does: SQLite through its own ODBC driver and corvaned through the
// product's driver (one server for the program), and two controls side by
// side on two connections, the first cancelled during its fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "controls/resultgrid/sqlresultview.h"
#include "controls/resultgrid/tests/litesource.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/tests/sxodbcenv.h"

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return kSqliteOdbcLeaks;
}

namespace {

// The control in a container of its own, a child of `parent` at `x`.
struct Site {
  CAxContainerWnd host;
  SqlResultViewObject* control = nullptr;
  Site(CWnd* parent, int x) {
    EXPECT_TRUE(host.CreateEx(0, nullptr, "site", WS_CHILD | WS_VISIBLE, CRect(x, 0, x + 400, 300), parent, 0));
    EXPECT_EQ(SqlResultViewObject::New(nullptr, nullptr, &control), S_OK);
    EXPECT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
    EXPECT_EQ(host.Activate(), S_OK);
  }
  ~Site() {
    host.Deactivate();
    host.DestroyWindow();
    static_cast<IOleObject*>(control)->Release();
  }
  ISqlResultView* operator->() const { return static_cast<ISqlResultView*>(control); }
  void PutSql(const char16_t* text) const {
    BSTR b = SysAllocString(text);
    EXPECT_EQ((*this)->put_Sql(b), S_OK);
    SysFreeString(b);
  }
  SRVX_STATE State() const {
    SRVX_STATE state = SRVX_STATE_IDLE;
    EXPECT_EQ((*this)->get_State(&state), S_OK);
    return state;
  }
  HWND Pane(int id) const { return CWnd::FromHandle(control->View())->GetDlgItem(id)->GetSafeHwnd(); }
  std::string Messages() const {
    HWND pane = Pane(kRvMessages);
    std::string s(static_cast<size_t>(SendMessageA(pane, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    SendMessageA(pane, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
    s.resize(strlen(s.c_str()));
    return s;
  }
  // The first grid's cells as its corner copy gives them.
  std::string FirstGrid() const {
    HWND grid = CWnd::FromHandle(Pane(kRvGrid))->GetDlgItem(1)->GetSafeHwnd();
    if (grid == nullptr) return "(no grid)";
    SetFocus(grid);
    SendMessageA(control->View(), WM_COMMAND, 248, 0);
    SendMessageA(control->View(), WM_COMMAND, 242, 0);
    CString copied;
    AfxGetClipboardText(copied);
    return copied.str();
  }
};

// The host learns a run's end by reading State: served meanwhile, since
// the worker reports by sends to the view's thread.
bool AwaitIdle(std::initializer_list<const Site*> sites) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  AfxWaitServing([&] {
    if (std::chrono::steady_clock::now() > until) return true;
    for (const Site* s : sites)
      if (s->State() != SRVX_STATE_IDLE) return false;
    return true;
  });
  for (const Site* s : sites)
    if (s->State() != SRVX_STATE_IDLE) return false;
  return true;
}

class ResultgridOdbc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (server_) return;
    ::testing::AddGlobalTestEnvironment(new ServerStop);
    server_ = std::make_unique<e2e::OdbcServer>();
    std::string why;
    ASSERT_TRUE(server_->start(VORNODBC_PATH, &why)) << why;
    AddSqliteSource(server_->folder().path(), server_->folder().path() + "/lite.db");
    AfxWinInit();
    static bool registered = ResultgridRegisterClass(nullptr);
    ASSERT_TRUE(registered);
  }
  struct ServerStop : ::testing::Environment {
    void TearDown() override { server_.reset(); }
  };
  void SetUp() override {
    ASSERT_TRUE(frame.CreateEx(0, nullptr, "form", WS_POPUP | WS_VISIBLE, CRect(0, 0, 820, 300), nullptr, 0));
  }
  void TearDown() override {
    frame.DestroyWindow();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    AfxWaitServing([&] { return SxRunningThreads() == 0 || std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(SxRunningThreads(), 0);
  }
  static std::unique_ptr<e2e::OdbcServer> server_;
  CWnd frame;
};
std::unique_ptr<e2e::OdbcServer> ResultgridOdbc::server_;

// The batch a host hands in, on each driver: running at once after
// Execute, a second Execute then starting nothing, idle at the end with the
// select's row in the grid; then a statement parsed, not run.
TEST_F(ResultgridOdbc, ABatchRunsOnTheHostsConnection) {
  for (const char* dsn : {"sqlite", "corvane"}) {
    SCOPED_TRACE(dsn);
    if (strcmp(dsn, "sqlite") == 0 && !SqliteOdbcInstalled()) {
      ADD_FAILURE() << "SQLite's ODBC driver is not installed (scripts/install-deps)";
      continue;
    }
    void* dbc = OpenTestConnection(dsn);
    ASSERT_NE(dbc, nullptr);
    {
      Site site(&frame, 0);
      EXPECT_EQ(site->put_Connection(reinterpret_cast<intptr_t>(dbc)), S_OK);
      intptr_t back = 0;
      EXPECT_EQ(site->get_Connection(&back), S_OK);
      EXPECT_EQ(back, reinterpret_cast<intptr_t>(dbc));
      site.PutSql(u"create table t(a int); insert into t values(1); select a from t");
      EXPECT_EQ(site->Execute(), S_OK);
      EXPECT_EQ(site.State(), SRVX_STATE_RUNNING);
      EXPECT_EQ(site->Execute(), S_OK);
      ASSERT_TRUE(AwaitIdle({&site}));
      EXPECT_EQ(site.FirstGrid(), "\ta\r\n1\t1\r\n");
      std::string messages = site.Messages();
      EXPECT_NE(messages.find("(1 row(s) returned)"), std::string::npos) << messages;
      // Parse prepares without running.
      site.PutSql(u"insert into t values(2)");
      EXPECT_EQ(site->Parse(), S_OK);
      ASSERT_TRUE(AwaitIdle({&site}));
    }
    // The insert ran once: the second Execute started no second batch, and
    // the parsed one did not run.
    EXPECT_EQ(RunForRowCount(dbc, "delete from t"), 1);
    RunForRowCount(dbc, "drop table t");
    CloseTestConnection(dbc);
  }
}

// The first control's host cancels at its first fetched block; the second
// control's batch, running meanwhile on its own connection, keeps all rows.
struct CancelHook {
  WNDPROC earlier = nullptr;
  Site* site = nullptr;
  bool cancelled = false;
};
CancelHook g_hook;

LRESULT CALLBACK CancelAtFirstRows(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && !g_hook.cancelled) {
    const auto* n = reinterpret_cast<const ResultViewNotify*>(lParam);
    if (n->hdr.code == SRVN_PROGRESS && static_cast<const ResultViewProgress*>(n->data)->kind == 2) {
      g_hook.cancelled = true;
      EXPECT_EQ((*g_hook.site)->Cancel(), S_OK);
    }
  }
  return CallWindowProcA(g_hook.earlier, hwnd, message, wParam, lParam);
}

TEST_F(ResultgridOdbc, CancelInOneControlLeavesTheOthersRun) {
  void* setup = OpenTestConnection("corvane");
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(RunForRowCount(setup, "create table d (n integer)"), -2);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(RunForRowCount(setup, ("insert into d values (" + std::to_string(i) + ")").c_str()), 1);
  ASSERT_NE(RunForRowCount(setup, "create table big (n integer)"), -2);
  ASSERT_EQ(RunForRowCount(setup, "insert into big select a.n * 1000 + b.n * 100 + c.n * 10 + e.n "
                                  "from d a, d b, d c, d e where a.n < 5"),
            5000);
  void* first = OpenTestConnection("corvane");
  void* second = OpenTestConnection("corvane");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  {
    Site one(&frame, 0), two(&frame, 410);
    struct Run {
      Site* site;
      void* dbc;
    };
    for (const Run& r : {Run{&one, first}, Run{&two, second}}) {
      EXPECT_EQ((*r.site)->put_Connection(reinterpret_cast<intptr_t>(r.dbc)), S_OK);
      EXPECT_EQ((*r.site)->put_BufferSize(50), S_OK);
      r.site->PutSql(u"select n from big order by n");
    }
    g_hook = CancelHook{};
    g_hook.site = &one;
    g_hook.earlier = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(one.control->Window()->GetSafeHwnd(), GWLP_WNDPROC,
                                                                 reinterpret_cast<LONG_PTR>(&CancelAtFirstRows)));
    EXPECT_EQ(one->Execute(), S_OK);
    EXPECT_EQ(two->Execute(), S_OK);
    ASSERT_TRUE(AwaitIdle({&one, &two}));
    EXPECT_TRUE(g_hook.cancelled);
    std::string cancelled = one.Messages(), whole = two.Messages();
    EXPECT_NE(cancelled.find("(query cancelled by user)"), std::string::npos) << cancelled;
    EXPECT_EQ(whole.find("cancelled"), std::string::npos) << whole;
    EXPECT_NE(whole.find("(5000 row(s) returned)"), std::string::npos) << whole;
    std::string grid = two.FirstGrid();
    EXPECT_NE(grid.find("\r\n5000\t4999\r\n"), std::string::npos) << grid.substr(grid.size() > 60 ? grid.size() - 60 : 0);
  }
  CloseTestConnection(first);
  CloseTestConnection(second);
  RunForRowCount(setup, "drop table big");
  RunForRowCount(setup, "drop table d");
  CloseTestConnection(setup);
}

}  // namespace
