// The result-view control's Execute of a select of 100,000 rows x 4 columns
// (2 integers, 2 texts of 20) in grid mode, its host reading State until the
// run ends: on the product's driver against corvaned, against the same rows
// in SQLite through SQLite's ODBC driver, and against a hand-written
// SQLExecDirect + SQLExtendedFetch loop over the same connection (the
// worker's cost: the grid store and the messages to the view).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/resultgrid/sqlresultview.h"
#include "controls/resultgrid/tests/litesource.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/tests/sxodbcenv.h"

// Times one 100,000-row select through the result-view control and through a plain fetch loop,
// each against two ODBC connections. A single lazily built World owns the server, both connections
// and the hosted control, and sets its flag only when every setup step succeeded; the benchmarks
// check that flag first. A control run swaps the connection, executes and waits for idle, while a
// hand run calls HandFetch on the same handle. Both kinds check the row count, so a short run is
// skipped with an error instead of being reported as fast.
size_t HandFetch(void* connection, const char* sql, uint32_t blockRows, std::vector<std::string>* cells);

namespace {

// With 100,000 rows this makes 100 full blocks per select. Both fetch paths need the same block
// size for their times to be comparable.
constexpr uint32_t kBlock = 1000;  // the control's BufferSize at activation
constexpr char kSelect[] = "SELECT * FROM t";
constexpr int64_t kRows = 100000;

// The server is declared first and so destroyed last, after the destructor body has closed the
// connections that talk to it.
struct World {
  e2e::OdbcServer server;
  void* corvane = nullptr;
  void* sqlite = nullptr;
  bool ok = false;
  CAxContainerWnd host;
  SqlResultViewObject* control = nullptr;

  World() {
    std::string why;
    if (!server.start(VORNODBC_PATH, &why) || !SqliteOdbcInstalled()) return;
    AddSqliteSource(server.folder().path(), server.folder().path() + "/lite.db");
    corvane = OpenTestConnection("corvane");
    sqlite = OpenTestConnection("sqlite");
    if (corvane == nullptr || sqlite == nullptr) return;
    // Ten digits joined with themselves five times give 10^5 rows. Digits 4, 2, 0, 1, 7 make i =
    // 42017 and j = 4.
    RunForRowCount(corvane, "create table d (n integer)");
    for (int i = 0; i < 10; ++i) RunForRowCount(corvane, ("insert into d values (" + std::to_string(i) + ")").c_str());
    RunForRowCount(corvane, "create table t (i integer, j integer, s varchar(20), u varchar(20))");
    if (RunForRowCount(corvane, "insert into t select a.n * 10000 + b.n * 1000 + c.n * 100 + e.n * 10 + f.n, a.n, "
                                "'twenty characters ab', 'twenty characters cd' from d a, d b, d c, d e, d f") != kRows)
      return;
    RunForRowCount(sqlite, "create table t (i integer, j integer, s varchar(20), u varchar(20))");
    // The recursion emits 0 to 99999, since the row 99999 fails the where and adds no successor.
    // Integer division gives the same j as on the other side: 42017 / 10000 = 4.
    if (RunForRowCount(sqlite, "insert into t with recursive c(x) as (select 0 union all select x + 1 from c "
                               "where x < 99999) select x, x / 10000, 'twenty characters ab', "
                               "'twenty characters cd' from c") != kRows)
      return;
    AfxWinInit();
    if (!ResultgridRegisterClass(nullptr)) return;
    if (!host.CreateEx(0, nullptr, "bench", WS_POPUP, CRect(0, 0, 640, 480), nullptr, 0)) return;
    if (SqlResultViewObject::New(nullptr, nullptr, &control) != S_OK) return;
    if (host.AttachControl(static_cast<IOleObject*>(control)) != S_OK || host.Activate() != S_OK) return;
    // The same statement as kSelect, in UTF-16 for the BSTR; change both together or the two loops
    // no longer fetch the same data.
    BSTR sql = SysAllocString(u"SELECT * FROM t");
    static_cast<ISqlResultView*>(control)->put_Sql(sql);
    SysFreeString(sql);
    // Each early return above leaves this false, which turns the benchmarks into skips.
    ok = true;
  }
  // Order matters: the control goes first, then the wait lets running threads finish, and only
  // then are the connections they may be using closed.
  ~World() {
    if (control != nullptr) {
      host.Deactivate();
      host.DestroyWindow();
      static_cast<IOleObject*>(control)->Release();
      AfxWaitServing([] { return SxRunningThreads() == 0; });
    }
    CloseTestConnection(sqlite);
    CloseTestConnection(corvane);
  }
  // Execute on `dbc`, State read until idle; the rows the grid got, from
  // the Messages pane's count.
  bool Run(void* dbc) {
    ISqlResultView* view = control;
    view->put_Connection(reinterpret_cast<intptr_t>(dbc));
    view->Execute();
    // The state starts as running, so a get_State that writes nothing keeps the wait going instead
    // of ending it early.
    AfxWaitServing([view] {
      SRVX_STATE state = SRVX_STATE_RUNNING;
      view->get_State(&state);
      return state == SRVX_STATE_IDLE;
    });
    HWND messages = CWnd::FromHandle(control->View())->GetDlgItem(kRvMessages)->GetSafeHwnd();
    // WM_GETTEXTLENGTH leaves out the terminating null, hence the extra byte.
    std::string text(static_cast<size_t>(SendMessageA(messages, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    SendMessageA(messages, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    // The number in this text is kRows written out; a changed row count must be changed here too.
    return text.find("(100000 row(s) returned)") != std::string::npos;
  }
};

// Built on the first call, which the benchmarks make ahead of their timed loops, so setup is not
// measured.
World& world() {
  static World w;
  return w;
}

void ControlRun(benchmark::State& state, bool onSqlite) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server, no SQLite driver or no table");
  for (auto _ : state)
    if (!w.Run(onSqlite ? w.sqlite : w.corvane)) return state.SkipWithError("the run did not return every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void HandRun(benchmark::State& state, bool onSqlite) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server, no SQLite driver or no table");
  for (auto _ : state) {
    // Fresh for each iteration, so growing and freeing the cell store counts towards the loop's
    // time.
    std::vector<std::string> cells;
    if (HandFetch(onSqlite ? w.sqlite : w.corvane, kSelect, kBlock, &cells) != static_cast<size_t>(kRows))
      return state.SkipWithError("the loop did not fetch every row");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ControlCorvane100k(benchmark::State& state) { ControlRun(state, false); }
void BM_ControlSqlite100k(benchmark::State& state) { ControlRun(state, true); }
void BM_HandCorvane100k(benchmark::State& state) { HandRun(state, false); }
void BM_HandSqlite100k(benchmark::State& state) { HandRun(state, true); }

}  // namespace

// Wall time is used because work done on other threads or in the server would not show in this
// thread's processor time. Five fixed iterations make 500,000 rows per benchmark.
BENCHMARK(BM_ControlCorvane100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ControlSqlite100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HandCorvane100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HandSqlite100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
