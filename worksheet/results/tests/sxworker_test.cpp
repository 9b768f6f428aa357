// The statement worker against corvaned through unixODBC and the product
// driver: a batch's statements, their kinds and result messages, the text
// output, ContinueOnError, parse, the grid store and cancel. The workers'
// bodies run on the test's thread into edit windows it owns.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "platform/win/wnd.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/sxodbc.h"
#include "worksheet/results/tests/sxodbcenv.h"

namespace {

// Shares one server and one connection between tests, and gives each test its own two edit windows
// and settings. Run creates a batch over them and carries it out on the calling thread, so
// statements, messages and window texts are final when it returns. The batch is held in batch_
// until the next Run or TearDown destroys it.
class SxWorkerTest : public ::testing::Test {
 protected:
  // One server for every suite of the program, stopped at its end.
  static void SetUpTestSuite() {
    // FileMode calls this as well for its own suite, and whichever suite comes second finds the
    // server running and its tables filled.
    if (server_) return;
    ::testing::AddGlobalTestEnvironment(new ServerStop);
    // The folder comes before the server, which is built on it, and Stop takes them down in the
    // opposite order.
    folder_ = std::make_unique<e2e::ServerFolder>();
    server_ = std::make_unique<e2e::Server>(*folder_);
    std::string why;
    ASSERT_TRUE(server_->start(&why)) << why;
    e2e::LayOdbcSettings(*folder_, VORNODBC_PATH);
    // These variables have to be in place before the first connection, because they tell the ODBC
    // driver manager where its settings files are.
    setenv("ODBCSYSINI", folder_->path().c_str(), 1);
    setenv("ODBCINI", (folder_->path() + "/odbc.ini").c_str(), 1);
    setenv("CORVANE", folder_->corvaneVariable().c_str(), 1);
    dbc_ = OpenTestConnection("corvane");
    ASSERT_NE(dbc_, nullptr);
    // Any count but -2 will do, since drivers differ in what they answer for a statement that
    // creates a table.
    ASSERT_EQ(RunForRowCount(dbc_, "create table t (a integer, b varchar(10))") == -2, false);
    ASSERT_EQ(RunForRowCount(dbc_, "insert into t values (1, 'x')"), 1);
    AfxWinInit();
  }
  // Runs after the last suite. A teardown of this suite alone would stop the server while FileMode
  // may still need it.
  struct ServerStop : ::testing::Environment {
    void TearDown() override { Stop(); }
  };
  // The connection is closed while the server is still up to answer, then the server is stopped,
  // and the folder goes last.
  static void Stop() {
    CloseTestConnection(dbc_);
    dbc_ = nullptr;
    if (server_) server_->stop(SIGTERM);
    server_.reset();
    folder_.reset();
  }
  void SetUp() override {
    text_ = CreateWindowExA(0, "RichEdit20A", "", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    messages_ = CreateWindowExA(0, "RichEdit20A", "", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
    memset(&settings_, 0, sizeof settings_);
    // Blocks of 100 rows are what the cancel test relies on when it expects a total that is a
    // multiple of 100.
    settings_.BufferSize = 100;
    strcpy(settings_.NullValue, "(null)");
  }
  void TearDown() override {
    // The batch goes before the windows, whose handles it was given.
    if (batch_ != nullptr) SxTheWorker()->destroy(batch_);
    batch_ = nullptr;
    DestroyWindow(text_);
    DestroyWindow(messages_);
  }
  // A batch over the shared connection, run on this thread.
  SxBatch* Run(const std::string& sql, bool textMode = true, bool parse = false) {
    // Destroys the batch of an earlier Run, so statement and cell pointers taken from that one
    // must not be used after this call.
    if (batch_ != nullptr) SxTheWorker()->destroy(batch_);
    // The batch gets the shared connection, the two windows and the address of settings_. Settings
    // therefore have to be changed before Run is called.
    SxBatchParams p{dbc_, sql.c_str(), nullptr, text_, messages_, textMode, &settings_, nullptr, 0, nullptr};
    batch_ = SxTheWorker()->create(&p);
    if (parse) SxRunParse(batch_);
    else SxRunExecute(batch_);
    return batch_;
  }
  static std::string Text(HWND w) {
    // WM_GETTEXT also writes a terminator, so one byte more than the length is reserved and then
    // trimmed off again.
    std::string s(static_cast<size_t>(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    SendMessageA(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
    s.resize(strlen(s.c_str()));
    return s;
  }
  // The edit control keeps a line break as one LF.
  static std::string Lines(std::string s) {
    std::erase(s, '\r');
    return s;
  }
  // Refers to the batch held at present and counts statements from 0.
  static std::string Message(size_t i) { return SxStatementAt(batch_, i)->message; }
  // What the driver answers to SQLRowCount for a statement of its own.
  static int64_t DriverRowCount(const char* sql) { return RunForRowCount(dbc_, sql); }

  // big: 20,000 rows of a number and a 19-character text.
  static void MakeBig() {
    // The tables stay in the shared database, so they are built once for the process and later
    // calls return at once.
    static bool made = false;
    if (made) return;
    made = true;
    for (const char* sql : {"create table d (n integer)", "create table big (n integer, s varchar(20))"})
      ASSERT_NE(DriverRowCount(sql), -2) << sql;
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(DriverRowCount(("insert into d values (" + std::to_string(i) + ")").c_str()), 1);
    // Each copy of d supplies one decimal digit. The first is limited to 0 and 1, so there are 2 *
    // 10 * 10 * 10 * 10 = 20000 rows, with n running from 0 to 19999 without gaps.
    ASSERT_EQ(DriverRowCount("insert into big select a.n * 10000 + b.n * 1000 + c.n * 100 + e.n * 10 + f.n, "
                             "'twenty characters..' from d a, d b, d c, d e, d f where a.n < 2"),
              20000);
  }

  static std::unique_ptr<e2e::ServerFolder> folder_;
  static std::unique_ptr<e2e::Server> server_;
  static void* dbc_;
  // Static, so that the static Message and the worker thread's lambda can reach it without an
  // object.
  static SxBatch* batch_;
  HWND text_ = nullptr, messages_ = nullptr;
  ResultViewSettings settings_;
};

std::unique_ptr<e2e::ServerFolder> SxWorkerTest::folder_;
std::unique_ptr<e2e::Server> SxWorkerTest::server_;
void* SxWorkerTest::dbc_ = nullptr;
SxBatch* SxWorkerTest::batch_ = nullptr;

TEST_F(SxWorkerTest, MixedBatchInTextMode) {
  settings_.ContinueOnError = 1;
  SxBatch* b = Run("create table m (a integer, b varchar(10));\ninsert into m values (1, 'x');\n"
                   "select * from m;\nselect * from nosuch");
  // The last statement has no semicolon and counts all the same.
  ASSERT_EQ(SxStatementCount(b), 4u);
  // What a driver counts for a create is its own affair, so the expected message is worked out
  // from its answer to a similar statement: -1 means the plain completion text, anything else a
  // row count.
  int64_t createCount = DriverRowCount("create table t2 (a integer)");
  EXPECT_EQ(Message(0), createCount == -1 ? "\r\n(The command completed succesfully)\r\n\r\n"
                                          : "\r\n(" + std::to_string(createCount) + " row(s) affected)\r\n\r\n");
  EXPECT_EQ(Message(1), "\r\n(1 row(s) affected)\r\n\r\n");
  EXPECT_EQ(Message(2), "\r\n(1 row(s) returned)\r\n\r\n");
  EXPECT_EQ(SxKind(SxStatementAt(b, 2)), kSxResultSet);
  std::string m3 = Message(3);
  EXPECT_EQ(SxStatementAt(b, 3)->failed, 1u);
  EXPECT_EQ(m3.substr(0, 2), "\r\n");
  // The leading CR LF and the two trailing ones take six characters, so more than six means that
  // there is an error text between them.
  EXPECT_GT(m3.size(), 6u);
  EXPECT_EQ(m3.substr(m3.size() - 4), "\r\n\r\n");
  EXPECT_EQ(m3.find("unspecified"), std::string::npos) << m3;
  std::string text = Text(text_);
  // The header, the dashes, then 1 right-aligned and x left-aligned.
  size_t first = text.find('\n'), second = text.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 1), "A") << text;
  EXPECT_EQ(text[first + 1], '-');
  std::string row = text.substr(second + 1);
  // The number is the first thing in the row that is not a blank, and the next check wants at
  // least one blank before it. Together they show right alignment.
  EXPECT_EQ(row.find_first_not_of(' '), row.find('1')) << row;
  EXPECT_GT(row.find('1'), 0u) << row;
  EXPECT_NE(row.find(" x"), std::string::npos) << row;
  EXPECT_EQ(row.back(), '\n');
  // The messages pane holds the four messages in statement order, with nothing between them.
  EXPECT_EQ(Text(messages_), Lines(Message(0) + Message(1) + Message(2) + m3));
  ResultViewBatchSummary s = SxSummary(*b);
  EXPECT_EQ(s.error, 1u);
  // Only returned rows are totalled: the one row of the select counts, the one inserted does not.
  EXPECT_EQ(s.totalRows, 1u);
  EXPECT_EQ(s.cancelled, 0u);
}

TEST_F(SxWorkerTest, ContinueOnErrorDecidesWhetherTheRestRuns) {
  for (uint32_t continueOnError : {0u, 1u}) {
    settings_.ContinueOnError = continueOnError;
    SxBatch* b = Run("select 1 from t; select * from nosuch; select 2 from t");
    ASSERT_EQ(SxStatementCount(b), 3u);
    // A start time of 0 marks a statement that was never reached. With ContinueOnError at 0 the
    // failure of the second statement leaves the third like that, with an empty message.
    EXPECT_EQ(SxStatementAt(b, 2)->start != 0, continueOnError == 1) << continueOnError;
    EXPECT_EQ(Message(2).empty(), continueOnError == 0);
    // The batch reports an error in both cases, whether or not the rest was run.
    EXPECT_EQ(SxSummary(*b).error, 1u);
  }
}

TEST_F(SxWorkerTest, ParsePreparesWithoutRunning) {
  SxBatch* b = Run("insert into t values (2, 'y'); select * from nosuch", true, true);
  EXPECT_EQ(SxKind(SxStatementAt(b, 0)), kSxPrepared);
  EXPECT_EQ(Message(0), "\r\n(The command completed succesfully)\r\n\r\n");
  // The missing table is already noticed when the statement is prepared.
  EXPECT_EQ(SxStatementAt(b, 1)->failed, 1u);
  // A count of 0 shows that the insert was only prepared: had it run, there would be a row to
  // delete.
  EXPECT_EQ(DriverRowCount("delete from t where a = 2"), 0);
}

TEST_F(SxWorkerTest, UnrecognizedDirectiveFails) {
  SxBatch* b = Run(".run x");
  // The text quoted in the message is that of the split piece, with the semicolon that the
  // splitter added.
  EXPECT_EQ(Message(0), "[LIB][SqlResultView][SxStatement]Unrecognized directive: '.run x;'");
  EXPECT_EQ(SxSummary(*b).error, 1u);
}

TEST_F(SxWorkerTest, GridModeStoresCellsWithNullValue) {
  // Sorted by b, "longer" comes before "x", so the row with the null is row 0 and the original row
  // is row 1.
  DriverRowCount("insert into t values (null, 'longer')");
  SxBatch* b = Run("select a, b from t order by b", false);
  const SxStatement* s = SxStatementAt(b, 0);
  ASSERT_EQ(s->rows, 2u) << s->message;
  EXPECT_EQ(SxColumnCount(s), 2);
  EXPECT_STREQ(SxColumnLabel(s, 1), "b");
  uint32_t length = 0;
  // The arguments are the column, then the row, both from 0. The length comes back separately and
  // is used to build the string.
  const char* cell = SxCellText(s, 0, 0, &length);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(std::string(cell, length), "(null)");
  cell = SxCellText(s, 1, 1, &length);
  EXPECT_EQ(std::string(cell, length), "x");
  // Row 2 is one past the end of the two rows and gives null.
  EXPECT_EQ(SxCellText(s, 0, 2, &length), nullptr);
  EXPECT_TRUE(Text(text_).empty());
  // Other tests count on t holding just its first row, so the added one is removed.
  DriverRowCount("delete from t where a is null");
}

// Blocks of BufferSize rows into the grid store; TruncateCol cuts text output.
TEST_F(SxWorkerTest, LongResultsInBlocksGridAndTruncatedText) {
  ASSERT_NO_FATAL_FAILURE(MakeBig());
  SxBatch* b = Run("select n, s from big order by n", false);
  const SxStatement* s = SxStatementAt(b, 0);
  ASSERT_EQ(s->rows, 20000u) << s->message;
  uint32_t length = 0;
  // The last row lies in the last of 200 blocks, so reading it shows that the earlier blocks did
  // not displace or shift it.
  const char* cell = SxCellText(s, 1, 19999, &length);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(std::string(cell, length), "twenty characters..");
  cell = SxCellText(s, 0, 19999, &length);
  EXPECT_EQ(std::string(cell, length), "19999");
  settings_.TruncateCol = 5;
  strcpy(settings_.NullValue, "-");  // "(null)" would widen the column to 7
  // This Run destroys the batch that s points into.
  b = Run("select s from big where n = 7", true);
  EXPECT_EQ(Message(0), "\r\n(1 row(s) returned)\r\n\r\n");
  std::string text = Text(text_);
  // The search starts before the final line feed, so it finds the one that ends the line above and
  // leaves the last row. Five places hold "twen" and the star.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "twen*\n") << text;
}

TEST_F(SxWorkerTest, CancelAfterTheLastStatementReportsCancelled) {
  std::string trace = folder_->path() + "/cancel.trace";
  TraceTestConnection(dbc_, trace.c_str());
  SxBatch* b = Run("select 1 from t");
  EXPECT_TRUE(SxRunCancel(b));  // the handle is dropped: nothing to cancel
  // Tracing is switched off before the file is read, so that nothing more is written to it
  // meanwhile.
  TraceTestConnection(dbc_, nullptr);
  // The request is recorded in the summary even though it came after the work was done.
  EXPECT_EQ(SxSummary(*b).cancelled, 1u);
  std::ifstream in(trace);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A trace that holds the fetch proves that tracing worked. Without this check an empty file
  // would pass the search for SQLCancel.
  EXPECT_NE(all.find("SQLExtendedFetch"), std::string::npos) << "no trace";
  EXPECT_EQ(all.find("SQLCancel"), std::string::npos);
}

// The view's host: records SRVN_DONE and, once asked, posts SRVM_CANCEL
// at the first rows fetched.
struct HostLog {
  bool done = false, cancelOnRows = false, cancelPosted = false;
  ResultViewBatchSummary summary{};
  uint32_t rowsAtCancel = 0;
};
HostLog g_host;

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const ResultViewNotify*>(lParam);
    if (n->hdr.code == SRVN_DONE) {
      // The summary is copied before done is set, and the waiting loops look only at done.
      g_host.summary = *static_cast<const ResultViewBatchSummary*>(n->data);
      g_host.done = true;
    }
    if (n->hdr.code == SRVN_PROGRESS && g_host.cancelOnRows && !g_host.cancelPosted) {
      const auto* p = static_cast<const ResultViewProgress*>(n->data);
      // Kind 2 is the progress note about rows, so the request is made while a result set is being
      // fetched.
      if (p->kind == 2) {
        g_host.rowsAtCancel = p->total;
        // Posted and not sent, so the view handles the cancel after this notification has
        // returned. The flag records whether posting worked and keeps later notes from asking
        // again.
        g_host.cancelPosted = PostMessageA(n->hdr.hwndFrom, SRVM_CANCEL, 0, 0) != 0;
      }
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A directive's target is posted its code and parameter and ends the
// wait by the event; the statement after it runs then.
LRESULT CALLBACK TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const SxDirectiveNotify*>(lParam);
    // Packs both values into one number that the test can check: code 7 and parameter 42 give
    // 7042.
    g_host.rowsAtCancel = n->hdr.code * 1000 + n->parameter;
    // The worker waits for this event before it goes on to the next statement.
    SxSetEvent(n->event);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(SxWorkerTest, ADirectiveWaitsForItsTarget) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &TargetProc;
  wc.lpszClassName = "SxWorkerTestTarget";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND target = CreateWindowExA(0, "SxWorkerTestTarget", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ResultViewDirective d{};
  strcpy(d.name, "run");
  d.target = target;
  d.code = 7;
  d.parameter = 42;
  g_host = HostLog{};
  std::string sql = ".RUN now; select 1 from t";
  // Built by hand and not through Run, which passes no directives. SetUp starts with no batch
  // held, and TearDown destroys this one.
  SxBatchParams p{dbc_, sql.c_str(), nullptr, text_, messages_, true, &settings_, &d, 1, nullptr};
  batch_ = SxTheWorker()->create(&p);
  std::atomic<bool> ended{false};
  // The batch needs a thread of its own, because it waits for a target whose messages are handled
  // on the test's thread. Run here directly, it would wait for a message that nobody dispatches.
  std::thread worker([&ended] {
    SxRunExecute(batch_);
    ended = true;
  });
  // The worker writes into this thread's windows: served until it ends.
  while (!ended) {
    // Sleeps only when there was nothing to handle, so waiting messages are served without delay.
    if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  // Shows that the target was reached with the right values; the message of statement 1 further
  // down shows that the batch went on afterwards.
  EXPECT_EQ(g_host.rowsAtCancel, 7042u);
  EXPECT_EQ(SxKind(SxStatementAt(batch_, 0)), kSxDirective);
  EXPECT_STREQ(SxStatementAt(batch_, 0)->text, ".RUN now;");
  EXPECT_EQ(Message(0), "\r\n(The command completed succesfully)\r\n\r\n");
  EXPECT_EQ(Message(1), "\r\n(1 row(s) returned)\r\n\r\n");
  DestroyWindow(target);
}

// A view run on its worker thread, this thread serving it until SRVN_DONE.
// A result view under a host that keeps its end (g_host).
HWND MakeView(HWND* host) {
  // Registers both classes once for the process. A failed registration is accepted if the class is
  // already known, as it is after FileMode has run first.
  static bool registered = [] {
    WNDCLASSEXA wc;
    ResultViewFillClass(&wc);
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &HostProc;
    host.lpszClassName = "SxWorkerTestHost";
    return (RegisterClassExA(&wc) != 0 || GetClassInfoExA(nullptr, kResultViewClass, &wc) != 0) &&
           (RegisterClassExA(&host) != 0 || GetClassInfoExA(nullptr, "SxWorkerTestHost", &host) != 0);
  }();
  // The caller gets null and *host stays as it was, so tests check the returned view before they
  // use either window.
  if (!registered) return nullptr;
  *host = CreateWindowExA(0, "SxWorkerTestHost", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  return CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 300, *host,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(11)), nullptr, nullptr);
}

// Pumps until the view's batch ended and its threads are gone.
void AwaitDone(std::chrono::steady_clock::time_point until) {
  // Gives up at the deadline without reporting it, so callers check g_host.done themselves.
  while (!g_host.done && std::chrono::steady_clock::now() < until) {
    if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
void AwaitThreads(std::chrono::steady_clock::time_point until) {
  // Messages are still served while waiting, since a thread that is ending may need this one to
  // answer for its windows.
  while (SxRunningThreads() != 0 && std::chrono::steady_clock::now() < until) {
    if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Grid mode through the view: a grid per result set, stacked, whose
// corner copy gives the statement's labels, row numbers and cells.
TEST_F(SxWorkerTest, GridModeThroughTheViewGivesAGridPerResultSet) {
  HWND host = nullptr;
  HWND view = MakeView(&host);
  ASSERT_NE(view, nullptr);
  SendMessageA(view, SRVM_SETVIEWTYPE, 2, 0);
  SendMessageA(view, SRVM_SETCONNECTION, 0, reinterpret_cast<LPARAM>(dbc_));
  SendMessageA(view, SRVM_SETSQL, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>("select a, b from t; update t set a = 1 where a = 1; select b from t"));
  // Cleared before the run is started, so that the done flag found later belongs to this run.
  g_host = HostLog{};
  SendMessageA(view, SRVM_EXECUTE, 0, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  AwaitDone(until);
  ASSERT_TRUE(g_host.done);
  EXPECT_EQ(g_host.summary.error, 0u);
  HWND container = CWnd::FromHandle(view)->GetDlgItem(kRvGrid)->GetSafeHwnd();
  // Three statements give two grids, since the update has no result set. Each grid has a header
  // and one row of 17 and takes 10 more, 44 in all, so the positions are 0, 44 and 88.
  EXPECT_EQ(GridContainerBottoms(container), (std::vector<int32_t>{0, 2 * 17 + 10, 2 * (2 * 17 + 10)}));
  EXPECT_EQ(SendMessageA(view, SRVM_GETACTIVEPANE, 0, 0), reinterpret_cast<LRESULT>(container));
  HWND first = CWnd::FromHandle(container)->GetDlgItem(1)->GetSafeHwnd();
  // The focus picks the grid that the two commands below act on, here the first of the stack.
  SetFocus(first);
  SendMessageA(view, WM_COMMAND, 248, 0);
  SendMessageA(view, WM_COMMAND, 242, 0);
  CString copied;
  AfxGetClipboardText(copied);
  // The header line starts with a tab because the row number column has no label; in the data line
  // the first 1 is the row number and the second the value of a.
  EXPECT_EQ(copied.str(), "\ta\tb\r\n1\t1\tx\r\n");
  // Destroying the host takes the view with it. The wait that follows keeps the worker's threads
  // from running on into the next test.
  DestroyWindow(host);
  AwaitThreads(until);
  EXPECT_EQ(SxRunningThreads(), 0);
}

TEST_F(SxWorkerTest, CancelThroughTheViewStopsALongFetchAfterABlock) {
  ASSERT_NO_FATAL_FAILURE(MakeBig());
  HWND host = nullptr;
  HWND view = MakeView(&host);
  ASSERT_NE(view, nullptr);
  // Only the fields named by the mask are passed on to the view, here the block size and
  // ContinueOnError.
  settings_.mask = RVS_BUFFERSIZE | RVS_CONTINUEONERROR;
  SendMessageA(view, SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(&settings_));
  SendMessageA(view, SRVM_SETVIEWTYPE, 1, 0);
  SendMessageA(view, SRVM_SETCONNECTION, 0, reinterpret_cast<LPARAM>(dbc_));
  SendMessageA(view, SRVM_SETSQL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("select n, s from big; select 1 from d"));
  g_host = HostLog{};
  // Set after g_host was cleared and before the run starts, as the host looks at it from the first
  // progress note on.
  g_host.cancelOnRows = true;
  SendMessageA(view, SRVM_EXECUTE, 0, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  AwaitDone(until);
  ASSERT_TRUE(g_host.done);
  EXPECT_TRUE(g_host.cancelPosted);
  EXPECT_EQ(g_host.summary.cancelled, 1u);
  // The total lies between what had been fetched at the request and the full 20000. It is a
  // multiple of 100 because the fetch stops between blocks and not inside one.
  EXPECT_LT(g_host.summary.totalRows, 20000u);
  EXPECT_GE(g_host.summary.totalRows, g_host.rowsAtCancel);
  EXPECT_EQ(g_host.summary.totalRows % 100, 0u);
  EXPECT_EQ(SendMessageA(view, SRVM_GETSTATE, 0, 0), 0);
  std::string results = Text(CWnd::FromHandle(view)->GetDlgItem(kRvResults)->GetSafeHwnd());
  EXPECT_NE(results.find("\n(query cancelled by user)\n"), std::string::npos);
  // Neither the cancelled select nor the statement after it leaves a count, so the batch did not
  // go on to the second one.
  EXPECT_EQ(results.find("row(s) returned"), std::string::npos);
  DestroyWindow(host);
  AwaitThreads(until);
  EXPECT_EQ(SxRunningThreads(), 0);
}

// Results to a file through a view in view type 3, the real worker on its
// thread: the delimited formats, the header, the scripts beside the file.
class FileMode : public SxWorkerTest {
 protected:
  // Adds a table with a null in the number column m of row 1 and another in the text column s of
  // row 2, so that both kinds can be seen in the files.
  static void SetUpTestSuite() {
    SxWorkerTest::SetUpTestSuite();
    for (const char* sql : {"create table e (n integer, s varchar(10), m integer)",
                            "insert into e values (1, 'abc', null)", "insert into e values (2, null, 3)"})
      ASSERT_NE(DriverRowCount(sql), -2) << sql;
  }
  void SetUp() override {
    SxWorkerTest::SetUp();
    char pattern[] = "/tmp/filemodeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    settings_.mask = 0xFFFFF;
    // No log handle is open at the start, which these settings write as -1.
    settings_.historyHandle = settings_.tempHandle = -1;
    settings_.UseCodepage = 3;
  }
  void TearDown() override {
    std::error_code ignored;
    // Passing an error code keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(dir_, ignored);
    SxWorkerTest::TearDown();
  }
  // Runs the batch into dir_/name; the Messages pane's text after it.
  std::string RunToFile(const std::string& sql, const std::string& name) {
    WNDCLASSEXA wc;
    ResultViewFillClass(&wc);
    // The class may already be known from an earlier call or from MakeView, so a failed
    // registration is no error here.
    if (RegisterClassExA(&wc) == 0) GetClassInfoExA(nullptr, kResultViewClass, &wc);
    WNDCLASSEXA host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = &HostProc;
    host.lpszClassName = "SxWorkerTestHost";
    RegisterClassExA(&host);
    HWND owner = CreateWindowExA(0, "SxWorkerTestHost", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    HWND view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD, 0, 0, 600, 300, owner,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(11)), nullptr, nullptr);
    // Options, view type, connection, result file and text are all given before the execute, which
    // takes no arguments of its own.
    SendMessageA(view, SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(&settings_));
    SendMessageA(view, SRVM_SETVIEWTYPE, 3, 0);
    SendMessageA(view, SRVM_SETCONNECTION, 0, reinterpret_cast<LPARAM>(dbc_));
    const std::string path = dir_ + "/" + name;
    SendMessageA(view, SRVM_SETRESULTFILE, 0, reinterpret_cast<LPARAM>(path.c_str()));
    SendMessageA(view, SRVM_SETSQL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(sql.c_str()));
    g_host = HostLog{};
    SendMessageA(view, SRVM_EXECUTE, 0, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_host.done && std::chrono::steady_clock::now() < until)
      if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g_host.done);
    // Read before the owner is destroyed, because the pane goes with it.
    std::string messages = Text(CWnd::FromHandle(view)->GetDlgItem(kRvMessages)->GetSafeHwnd());
    DestroyWindow(owner);
    // Pumps until the threads are gone, so that the file is read and the directory removed with no
    // worker still running.
    while (SxRunningThreads() != 0 && std::chrono::steady_clock::now() < until)
      if (AfxPumpMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return messages;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    // A marker text, so that a file that was never written can be told from an empty one.
    if (!in) return "(missing)";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sets up the user-defined format, number 6, the one in which a test chooses the delimiter,
  // qualifier, line end and null text itself.
  void User(const char* delimiter, const char* qualifier, const char* eol, const char* null, bool names) {
    settings_.ExportFormat = 6;
    strcpy(settings_.ExportDelimiter, delimiter);
    strcpy(settings_.ExportQualifier, qualifier);
    strcpy(settings_.ExportEOL, eol);
    strcpy(settings_.ExportNULL, null);
    settings_.ExportFieldName = names;
  }
  std::string dir_;
};

TEST_F(FileMode, CsvWithANullInATextColumnAndTheSuccessLine) {
  settings_.ExportFormat = 1;
  const std::string messages = RunToFile("select n, s, m from e order by n", "out.csv");
  // Each field is followed by a comma, the last one too. The lines are 15 and 13 bytes long with
  // their CR LF, which gives the 28 bytes named in the message below.
  EXPECT_EQ(Read("out.csv"), "1,abc,(null),\r\n2,(null),3,\r\n");
  EXPECT_NE(messages.find("Results succesfully saved in file: \n" + dir_ + "/out.csv 28 bytes\n"), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("(2 row(s) returned)"), std::string::npos);
  // No script was asked for, so none may appear beside the data file.
  EXPECT_EQ(Read("out.ddl"), "(missing)");
}

TEST_F(FileMode, UserDefinedWithQualifierHeaderAndScripts) {
  User("|", "\"", "\r\n", "", true);
  settings_.GenerateDDL = settings_.GenerateTyld = 1;
  RunToFile("select n, s, m from e order by n", "out.txt");
  // Only the text column is put in qualifiers, in the header as well as in the rows. With an empty
  // null text, the null in m leaves nothing between its delimiters, while the null in s leaves an
  // empty pair of quotes.
  EXPECT_EQ(Read("out.txt"), "n|\"s\"|m|\r\n1|\"abc\"||\r\n2|\"\"|3|\r\n");
  const std::string ddl = Read("out.ddl");
  // The type names are the driver's local type names with FULL DESCRIBE on.
  EXPECT_EQ(ddl.substr(0, ddl.find("(\r\n") + 3),
            "--This is data definition language file was generated by\r\n--Vorn SQL Worksheet.\r\n\r\n"
            "create table out\r\n(\r\n");
  EXPECT_NE(ddl.find("\tn\tINTEGER,\r\n\ts\tVARCHAR,\r\n\tm\tINTEGER\r\n);\r\ncommit;\r\n"),
            std::string::npos)
      << ddl;
  const std::string tyld = Read("out.tyld");
  // The script skips one line because the data file starts with a header.
  EXPECT_NE(tyld.find("import@out.txt\r\n{\r\n\tSKIP 1\r\n\r\n\trecord\r\n"), std::string::npos) << tyld;
  // The text field is matched inside quotes and the number without them. The last field's
  // delimiter is followed by the line end, written as backslash escapes and not as real CR LF
  // characters.
  EXPECT_NE(tyld.find("\t\tfld2\t\"*\"|\r\n\t\tfld3\t*|\\r\\n\r\n"), std::string::npos) << tyld;
}

// What the product driver answers as local type names, with the session's
// FULL DESCRIBE on and off: the same names, without lengths.
TEST_F(FileMode, LocalTypeNamesWithFullDescribeOnAndOff) {
  for (const char* mode : {"ON", "OFF"}) {
    SCOPED_TRACE(mode);
    void* h = nullptr;
    // A handle of its own on the shared connection, used for the session setting first and then
    // for the query, and dropped at the end of each round.
    ASSERT_TRUE(SxOdbcAllocStatement(dbc_, &h));
    SxOdbcRunIgnored(h, (std::string("ALTER SESSION SET FULL DESCRIBE ") + mode).c_str());
    int64_t count = 0;
    int16_t columns = 0;
    ASSERT_TRUE(SxOdbcExecute(h, "select n, s, m from e", &count, &columns));
    std::vector<std::string> seen;
    // ODBC counts result columns from 1.
    for (int c = 1; c <= columns; ++c) {
      std::string type, name;
      EXPECT_TRUE(SxOdbcLocalTypeName(h, c, &type));
      EXPECT_TRUE(SxOdbcColumnName(h, c, &name));
      seen.push_back(name + " " + type);
    }
    SxOdbcDrop(h);
    EXPECT_EQ(seen, (std::vector<std::string>{"n INTEGER", "s VARCHAR", "m INTEGER"}));
  }
}

TEST_F(FileMode, TwoResultSetsLeaveTheScriptOfTheLastWithRows) {
  settings_.ExportFormat = 2;
  settings_.GenerateDDL = 1;
  // No row of e has n above 5, so the second result set is empty and the script still describes n
  // and s from the first.
  RunToFile("select n, s from e; select m from e where n > 5", "first.txt");
  const std::string first = Read("first.ddl");
  EXPECT_NE(first.find("\tn\t"), std::string::npos) << first;
  EXPECT_NE(first.find("\ts\t"), std::string::npos) << first;
  EXPECT_EQ(first.find("\tm\t"), std::string::npos) << first;
  // The other way round: the empty result set comes first, and the script describes s and m.
  RunToFile("select n from e where n > 5; select s, m from e", "second.txt");
  const std::string second = Read("second.ddl");
  EXPECT_EQ(second.find("\tn\t"), std::string::npos) << second;
  EXPECT_NE(second.find("\tm\t"), std::string::npos) << second;
  // The empty result set leaves no trace in the data file, which holds just the two rows of the
  // second, with a tab after each field.
  EXPECT_EQ(Read("second.txt"), "abc\t(null)\t\r\n(null)\t3\t\r\n");
}

}  // namespace

