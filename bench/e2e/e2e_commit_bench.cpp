// Commits, parameter arrays, bulk inserts and a one-row SELECT as an
// application meets them: the ODBC API in this process (unixODBC's driver
// manager loading the driver), corvaned over the loopback with CS:4096,
// beside SQLite (a file in the server's folder, WAL, synchronous=FULL) and
// DuckDB (a file there too), in one run:
//
// BM_OneClientCommits: table tx(id, g, s) of 3,000 rows; 1,000 prepared
// single-row INSERTs, each committed; commits a second, median and p99 (the
// commit call's alone beside them), and the bytes corvaned wrote a commit
// (/proc/<pid>/io write_bytes). Target: 1,000 a second, 256 KiB a commit.
// BM_CommitsAfterDelete: tx filled to 12,000 rows (3,000 at once, 1,000
// single-row commits, 8,000 single-row INSERTs in one transaction); commits for
// CORVANE_E2E_COMMIT_SECONDS (4) seconds, then DELETE FROM tx committed,
// then commits for five times as long; the median after against the median
// before. Target: at most 1.5x.
// BM_EightClientCommits: one client, then eight, each on its own connection
// and table, committing single-row INSERTs for the same seconds. Target: 8
// clients at least 4x one, p99 at most 3x the median.
// BM_GroupCommitByClients: 1, 2, 4 and 8 clients as above, SQLite's
// connections beside each, and the commits each checkpoint made durable (the
// server's fdatasync calls a commit against one client's).
// BM_ParameterArray: 10,000 rows bound column-wise as one parameter array
// (SQL_ATTR_PARAMSET_SIZE) of a prepared INSERT, five times, each array
// committed; rows a second. Target: 100,000.
// BM_BulkInsertAgainstTheLoader: CORVANE_E2E_BULK_ROWS (10,000,000) rows of
// t5(k, a, v, d, s) through the driver's bulk insert (BULKINSERT=1, arrays
// of 10,000 rows) against corvload -b of the same rows as a CSV file, and
// DuckDB's COPY of that file. Target: within 2x corvload.
// BM_CommitFloor: what the stored format asks of a commit on this disk, in
// the server's folder: the pages of the changed records (CORVANE_E2E_FLOOR_PAGES,
// 64, scattered over 16 records) written and flushed while the CONFIG
// record's side copy (88 KiB) is written and flushed beside them, then the
// CONFIG record's first 12 KiB written and flushed: its median against
// SQLite's commit; beside it the disk's own bound: a 4 KiB page flushed
// (fsyncs a second), and two such flushes of two files in a row.
// BM_OneRowSelect: SELECT v FROM one WHERE k = 1 executed directly, and
// prepared with a marker (executed, fetched, closed); us a SELECT. Target:
// 100 us.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/e2e/proc_stats.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}
const int kSeconds = envInt("CORVANE_E2E_COMMIT_SECONDS", 4);
const int64_t kBulkRows = envInt("CORVANE_E2E_BULK_ROWS", 10000000);

e2e::Server* gServer = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "e2e_commit_bench: %s\n", what.c_str());
  if (gServer != nullptr) {
    gServer->stop(SIGKILL, 10);
    std::fprintf(stderr, "corvaned's standard error:\n%s\n", gServer->standardError().c_str());
  }
  std::abort();
}

// The server's bytes written to storage so far.
int64_t writeBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("write_bytes:", 0) == 0) return std::atoll(line.c_str() + 12);
  return -1;
}

struct Latencies {
  std::vector<double> s;
  double at(double q) {
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size())))];
  }
};

// ---- the ODBC side ----

std::string diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  return "no diagnostics";
}

// One connection through the driver manager; every failure ends the run.
class Odbc {
 public:
  // With `adhoc` off the connection has one statement only (a bulk insert
  // needs its connection's only statement), which runs everything.
  explicit Odbc(const std::string& options = "", bool adhoc = true) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string in = "DSN=corvane;UID=DBA;PWD=;AUTOCOMMIT=0" + options;
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                        sizeof out, &outLen, SQL_DRIVER_NOPROMPT)))
      fail("connect: " + diag(SQL_HANDLE_DBC, dbc_));
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    if (adhoc)
      SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &adhoc_);
    else
      adhoc_ = stmt_;
  }
  ~Odbc() {
    if (adhoc_ != stmt_) SQLFreeHandle(SQL_HANDLE_STMT, adhoc_);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Odbc(const Odbc&) = delete;
  Odbc& operator=(const Odbc&) = delete;
  SQLHSTMT stmt() const { return stmt_; }
  void check(SQLRETURN rc, const std::string& what, SQLHSTMT on = SQL_NULL_HSTMT) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(what + ": " + diag(SQL_HANDLE_STMT, on ? on : stmt_));
  }
  // Statements run directly go on a handle of their own, leaving stmt()'s
  // prepared statement as it is.
  SQLRETURN tryExec(const std::string& sql) {
    const SQLRETURN rc = SQLExecDirect(adhoc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    SQLFreeStmt(adhoc_, SQL_CLOSE);
    return rc;
  }
  void exec(const std::string& sql) { check(tryExec(sql), sql, adhoc_); }
  // Runs sql and answers the first column of its first row.
  int64_t scalar(const std::string& sql) {
    check(SQLExecDirect(adhoc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), sql, adhoc_);
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    check(SQLBindCol(adhoc_, 1, SQL_C_SBIGINT, &v, 0, &ind), "bind", adhoc_);
    check(SQLFetch(adhoc_), "fetch", adhoc_);
    SQLFreeStmt(adhoc_, SQL_CLOSE);
    SQLFreeStmt(adhoc_, SQL_UNBIND);
    return v;
  }
  void prepare(const std::string& sql) {
    check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), sql);
  }
  void commit() {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) fail("commit: " + diag(SQL_HANDLE_DBC, dbc_));
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  SQLHSTMT adhoc_ = SQL_NULL_HSTMT;
};

// A prepared INSERT INTO <table> VALUES (?, ?, ?) of (id, g, s), one row a call.
class RowInsert {
 public:
  RowInsert(Odbc& c, const std::string& table) : c_(c) {
    c.prepare("INSERT INTO " + table + " VALUES (?, ?, ?)");
    c.check(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id_, 0, nullptr), "bind");
    c.check(SQLBindParameter(c.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &g_, 0, nullptr), "bind");
    c.check(SQLBindParameter(c.stmt(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s_, sizeof s_, &sLen_),
            "bind");
  }
  void run(int32_t id) {
    id_ = id;
    g_ = id % 7;
    sLen_ = std::snprintf(s_, sizeof s_, "s%d", id);
    c_.check(SQLExecute(c_.stmt()), "insert");
  }

 private:
  Odbc& c_;
  SQLINTEGER id_ = 0, g_ = 0;
  char s_[21] = {};
  SQLLEN sLen_ = 0;
};

// ---- SQLite and DuckDB ----

void liteExec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(std::string("SQLite: ") + sql);
}

struct Lite {
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  explicit Lite(const std::string& path) {
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
    liteExec(db, "PRAGMA journal_mode=WAL");
    liteExec(db, "PRAGMA synchronous=FULL");
    liteExec(db, "CREATE TABLE tx(id INTEGER, g INTEGER, s VARCHAR(20))");
    if (sqlite3_prepare_v2(db, "INSERT INTO tx VALUES (?, ?, ?)", -1, &ins, nullptr) != SQLITE_OK) fail("prepare");
  }
  ~Lite() {
    sqlite3_finalize(ins);
    sqlite3_close(db);
  }
  void insert(int32_t id) {
    char s[21];
    const int n = std::snprintf(s, sizeof s, "s%d", id);
    sqlite3_bind_int(ins, 1, id);
    sqlite3_bind_int(ins, 2, id % 7);
    sqlite3_bind_text(ins, 3, s, n, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("SQLite insert");
    sqlite3_reset(ins);
  }
};

// ---- the server ----

struct Bench {
  e2e::ServerFolder folder;
  e2e::Server server;
  Bench() : server(folder) {
    folder.serverTokens = "CS:4096";
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    e2e::LayOdbcSettings(folder, VORNODBC_PATH);
    setenv("ODBCSYSINI", folder.path().c_str(), 1);
    setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
    std::string why;
    if (!server.start(&why)) fail("start: " + why);
    gServer = &server;
  }
  ~Bench() {
    gServer = nullptr;
    server.stop(SIGTERM, 60);
  }
  std::string dir() const { return folder.path(); }
};
Bench& bench() {
  static Bench b;
  return b;
}

// (Re)creates tx with `rows` rows, committed.
void freshTx(Odbc& c, const std::string& table, int rows) {
  if (SQL_SUCCEEDED(c.tryExec("DROP TABLE " + table))) c.commit();
  c.exec("CREATE TABLE " + table + " (id INTEGER, g INTEGER, s VARCHAR(20))");
  c.commit();
  if (rows == 0) return;
  // One parameter array.
  std::vector<SQLINTEGER> id(static_cast<size_t>(rows)), g(static_cast<size_t>(rows));
  std::vector<char> s(static_cast<size_t>(rows) * 21);
  std::vector<SQLLEN> sl(static_cast<size_t>(rows));
  for (int i = 0; i < rows; i++) {
    id[i] = i;
    g[i] = i % 7;
    sl[i] = std::snprintf(&s[static_cast<size_t>(i) * 21], 21, "s%d", i);
  }
  c.prepare("INSERT INTO " + table + " VALUES (?, ?, ?)");
  SQLSetStmtAttr(c.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0);
  c.check(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, id.data(), 0, nullptr), "b");
  c.check(SQLBindParameter(c.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, g.data(), 0, nullptr), "b");
  c.check(SQLBindParameter(c.stmt(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s.data(), 21, sl.data()), "b");
  c.check(SQLExecute(c.stmt()), "fill");
  c.commit();
  SQLFreeStmt(c.stmt(), SQL_RESET_PARAMS);
  SQLSetStmtAttr(c.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
}

// Commits single-row INSERTs for `seconds` (or `count` of them); their
// latencies into lat (those of the commit calls alone into `ends`), the
// commits made.
int commitLoop(Odbc& c, RowInsert& ins, int32_t first, double seconds, int count, Latencies* lat,
               Latencies* ends = nullptr) {
  const auto t0 = Clock::now();
  int n = 0;
  while (count > 0 ? n < count : since(t0) < seconds) {
    const auto t = Clock::now();
    ins.run(first + n);
    const auto e = Clock::now();
    c.commit();
    lat->s.push_back(since(t));
    if (ends != nullptr) ends->s.push_back(since(e));
    n++;
  }
  return n;
}

void BM_OneClientCommits(benchmark::State& st) {
  Bench& b = bench();
  for (auto _ : st) {
    Odbc c;
    freshTx(c, "tx", 3000);
    RowInsert ins(c, "tx");
    Latencies warm, lat, ends;
    commitLoop(c, ins, 100000, 0, 50, &warm);
    const int64_t w0 = writeBytes(b.server.pid());
    const double cpu0 = procstats::processCpu(b.server.pid());
    const auto t0 = Clock::now();
    const int n = commitLoop(c, ins, 200000, 0, 1000, &lat, &ends);
    const double took = since(t0);
    const int64_t w1 = writeBytes(b.server.pid());
    // The server's processor time for each INSERT and COMMIT, all threads.
    st.counters["server CPU us/commit"] = (procstats::processCpu(b.server.pid()) - cpu0) / n * 1e6;
    st.counters["commits/s"] = n / took;
    st.counters["median ms"] = lat.at(0.5) * 1e3;
    // The INSERT's execution (the driver prepares it again after each
    // commit) apart from the commit call.
    st.counters["commit call median ms"] = ends.at(0.5) * 1e3;
    st.counters["p99 ms"] = lat.at(0.99) * 1e3;
    st.counters["KiB/commit"] = static_cast<double>(w1 - w0) / n / 1024.0;
    {
      Lite lite(b.dir() + "/one.sqlite");
      for (int i = 0; i < 3000; i++) lite.insert(i);
      Latencies l;
      const auto s0 = Clock::now();
      for (int i = 0; i < 1000; i++) {
        const auto t = Clock::now();
        lite.insert(200000 + i);  // autocommit: each its own transaction
        l.s.push_back(since(t));
      }
      const double lt = since(s0);
      st.counters["SQLite commits/s"] = 1000 / lt;
      st.counters["SQLite median ms"] = l.at(0.5) * 1e3;
    }
    if (auto duck = duckanchor::duckOpen((b.dir() + "/one.duckdb").c_str(), 1)) {
      if (!duck->exec("CREATE TABLE tx(id INTEGER, g INTEGER, s VARCHAR)") ||
          !duck->exec("INSERT INTO tx SELECT i, i % 7, 's' || i FROM range(3000) r(i)"))
        fail("DuckDB set-up");
      const auto d0 = Clock::now();
      for (int i = 0; i < 1000; i++) {
        const int id = 200000 + i;
        if (!duck->exec("INSERT INTO tx VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) + ", 's" +
                        std::to_string(id) + "')"))
          fail("DuckDB insert");
      }
      st.counters["DuckDB commits/s"] = 1000 / since(d0);
    }
  }
}
BENCHMARK(BM_OneClientCommits)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CommitsAfterDelete(benchmark::State& st) {
  Bench& b = bench();
  for (auto _ : st) {
    Odbc c;
    // 12,000 rows as the run had them: a fill, single-row commits,
    // then single-row INSERTs in one transaction.
    freshTx(c, "tx", 3000);
    RowInsert ins(c, "tx");
    Latencies fill, before, after;
    commitLoop(c, ins, 3000, 0, 1000, &fill);
    for (int i = 0; i < 8000; i++) ins.run(4000 + i);
    c.commit();
    const int n0 = commitLoop(c, ins, 100000, kSeconds, 0, &before);
    c.exec("DELETE FROM tx");
    c.commit();
    const int64_t w0 = writeBytes(b.server.pid());
    const auto t0 = Clock::now();
    const int n1 = commitLoop(c, ins, 300000, 5.0 * kSeconds, 0, &after);
    const double took = since(t0);
    st.counters["before commits/s"] = n0 / static_cast<double>(kSeconds);
    st.counters["after commits/s"] = n1 / took;
    st.counters["before median ms"] = before.at(0.5) * 1e3;
    st.counters["after median ms"] = after.at(0.5) * 1e3;
    st.counters["after/before"] = after.at(0.5) / before.at(0.5);
    st.counters["after KiB/commit"] = static_cast<double>(writeBytes(b.server.pid()) - w0) / n1 / 1024.0;
    Lite lite(b.dir() + "/del.sqlite");
    for (int i = 0; i < 12000; i++) lite.insert(i);
    Latencies lb, la;
    for (int i = 0; i < 1000; i++) {
      const auto t = Clock::now();
      lite.insert(100000 + i);
      lb.s.push_back(since(t));
    }
    liteExec(lite.db, "DELETE FROM tx");
    const auto l0 = Clock::now();
    int m = 0;
    for (; since(l0) < kSeconds; m++) {
      const auto t = Clock::now();
      lite.insert(300000 + m);
      la.s.push_back(since(t));
    }
    st.counters["SQLite after commits/s"] = m / since(l0);
    st.counters["SQLite after/before"] = la.at(0.5) / lb.at(0.5);
  }
}
BENCHMARK(BM_CommitsAfterDelete)->Iterations(1)->Unit(benchmark::kMillisecond);

// `clients` connections, each on its own table, committing for kSeconds;
// the server's processor time a commit into cpu.
void clientsCommit(int clients, double* rate, Latencies* lat, double* cpu) {
  std::vector<std::unique_ptr<Odbc>> cons;
  for (int k = 0; k < clients; k++) {
    cons.push_back(std::make_unique<Odbc>());
    freshTx(*cons.back(), "c" + std::to_string(k), 100);
  }
  std::vector<Latencies> lats(static_cast<size_t>(clients));
  std::vector<int> made(static_cast<size_t>(clients));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  const pid_t server = bench().server.pid();
  const double cpu0 = procstats::processCpu(server);
  for (int k = 0; k < clients; k++)
    threads.emplace_back([&, k] {
      RowInsert ins(*cons[k], "c" + std::to_string(k));
      ready++;
      while (ready < clients) std::this_thread::yield();
      made[k] = commitLoop(*cons[k], ins, 1000000, kSeconds, 0, &lats[k]);
    });
  for (auto& t : threads) t.join();
  int total = 0;
  for (int k = 0; k < clients; k++) {
    total += made[k];
    lat->s.insert(lat->s.end(), lats[k].s.begin(), lats[k].s.end());
  }
  *rate = total / static_cast<double>(kSeconds);
  *cpu = total > 0 ? (procstats::processCpu(server) - cpu0) / total * 1e6 : 0;
}

void BM_EightClientCommits(benchmark::State& st) {
  bench();
  for (auto _ : st) {
    double one = 0, eight = 0, cpu1 = 0, cpu8 = 0;
    Latencies l1, l8;
    clientsCommit(1, &one, &l1, &cpu1);
    clientsCommit(8, &eight, &l8, &cpu8);
    st.counters["1 client server CPU us/commit"] = cpu1;
    st.counters["8 clients server CPU us/commit"] = cpu8;
    st.counters["1 client commits/s"] = one;
    st.counters["8 clients commits/s"] = eight;
    st.counters["8 over 1"] = eight / one;
    st.counters["8 median ms"] = l8.at(0.5) * 1e3;
    st.counters["8 p99 ms"] = l8.at(0.99) * 1e3;
    st.counters["8 p99/median"] = l8.at(0.99) / l8.at(0.5);
  }
}
BENCHMARK(BM_EightClientCommits)->Iterations(1)->Unit(benchmark::kMillisecond);

// SQLite's commits a second with `clients` connections to one file, each
// committing single-row INSERTs into its own table for kSeconds.
double liteClientsCommit(const std::string& path, int clients) {
  {
    Lite make(path);  // WAL, synchronous=FULL; a fresh file
    for (int k = 0; k < clients; k++)
      liteExec(make.db, ("CREATE TABLE c" + std::to_string(k) + "(id INTEGER, g INTEGER, s VARCHAR(20))").c_str());
  }
  std::vector<int> made(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; k++)
    threads.emplace_back([&, k] {
      sqlite3* db = nullptr;
      if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
      sqlite3_busy_timeout(db, 10000);
      liteExec(db, "PRAGMA synchronous=FULL");
      sqlite3_stmt* ins = nullptr;
      const std::string sql = "INSERT INTO c" + std::to_string(k) + " VALUES (?, ?, ?)";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr) != SQLITE_OK) fail("prepare");
      const auto t0 = Clock::now();
      int n = 0;
      for (; since(t0) < kSeconds; n++) {
        sqlite3_bind_int(ins, 1, n);
        sqlite3_bind_int(ins, 2, n % 7);
        sqlite3_bind_text(ins, 3, "s", 1, SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) fail("SQLite insert");
        sqlite3_reset(ins);
      }
      made[k] = n;
      sqlite3_finalize(ins);
      sqlite3_close(db);
    });
  for (auto& t : threads) t.join();
  int total = 0;
  for (int n : made) total += n;
  return total / static_cast<double>(kSeconds);
}

// Whether the group commit groups: 1, 2, 4 and 8 clients as above, with the
// server's fdatasync calls and context switches counted (perf's; left out
// when perf cannot watch the server). One client's commits each have a
// checkpoint of their own, so its flushes a commit over another count's are
// that count's commits a checkpoint.
void BM_GroupCommitByClients(benchmark::State& st) {
  Bench& b = bench();
  for (auto _ : st) {
    double syncsOne = 0, rateOne = 0;
    for (int clients : {1, 2, 4, 8}) {
      double rate = 0, cpu = 0;
      Latencies lat;
      procstats::PerfCounts perf(b.server.pid());
      clientsCommit(clients, &rate, &lat, &cpu);
      const long flushes = perf.fdatasyncs(), switches = perf.switches();
      const std::string k = std::to_string(clients);
      st.counters[k + " commits/s"] = rate;
      st.counters[k + " server CPU us/commit"] = cpu;
      if (clients == 1) rateOne = rate;
      st.counters[k + " over 1"] = rate / rateOne;
      st.counters[k + " SQLite commits/s"] = liteClientsCommit(b.dir() + "/clients.sqlite", clients);
      if (switches >= 0 && rate > 0) st.counters[k + " switches/commit"] = switches / (rate * kSeconds);
      if (flushes <= 0 || rate <= 0) continue;
      const double perCommit = static_cast<double>(flushes) / (rate * kSeconds);
      if (clients == 1) syncsOne = perCommit;
      st.counters[k + " fdatasyncs/commit"] = perCommit;
      st.counters[k + " commits/checkpoint"] = syncsOne / perCommit;
    }
  }
}
BENCHMARK(BM_GroupCommitByClients)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParameterArray(benchmark::State& st) {
  Bench& b = bench();
  constexpr int kArray = 10000, kArrays = 5;
  for (auto _ : st) {
    Odbc c;
    freshTx(c, "pa", 0);
    std::vector<SQLINTEGER> id(kArray), g(kArray);
    std::vector<char> s(static_cast<size_t>(kArray) * 21);
    std::vector<SQLLEN> sl(kArray);
    c.prepare("INSERT INTO pa VALUES (?, ?, ?)");
    SQLSetStmtAttr(c.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kArray)), 0);
    c.check(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, id.data(), 0, nullptr), "b");
    c.check(SQLBindParameter(c.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, g.data(), 0, nullptr), "b");
    c.check(SQLBindParameter(c.stmt(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s.data(), 21, sl.data()),
            "b");
    double took = 0;
    const double cpu0 = procstats::processCpu(b.server.pid());
    for (int a = 0; a < kArrays; a++) {
      for (int i = 0; i < kArray; i++) {
        id[i] = a * kArray + i;
        g[i] = i % 7;
        sl[i] = std::snprintf(&s[static_cast<size_t>(i) * 21], 21, "s%d", id[i]);
      }
      const auto t0 = Clock::now();
      c.check(SQLExecute(c.stmt()), "array");
      c.commit();
      took += since(t0);
    }
    st.counters["rows/s"] = kArray * kArrays / took;
    // The server's processor time a row, all threads: steadier than the
    // rate on a shared machine.
    st.counters["server CPU us/row"] = (procstats::processCpu(b.server.pid()) - cpu0) / (kArray * kArrays) * 1e6;
    if (c.scalar("SELECT COUNT(*) FROM pa") != kArray * kArrays) fail("parameter array: rows missing");
    Lite lite(b.dir() + "/pa.sqlite");
    const auto l0 = Clock::now();
    for (int a = 0; a < kArrays; a++) {
      liteExec(lite.db, "BEGIN");
      for (int i = 0; i < kArray; i++) lite.insert(a * kArray + i);
      liteExec(lite.db, "COMMIT");
    }
    st.counters["SQLite rows/s"] = kArray * kArrays / since(l0);
  }
}
BENCHMARK(BM_ParameterArray)->Iterations(1)->Unit(benchmark::kMillisecond);

// Row i of t5 (k, a, v, d, s) as the CSV line and as the bound values.
struct Row5 {
  int32_t k, a;
  char v[16], d[11], s[16];
};
Row5 row5(int64_t i) {
  Row5 r{};
  const uint64_t x = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  r.k = static_cast<int32_t>(i);
  r.a = static_cast<int32_t>(x >> 44);
  std::snprintf(r.v, sizeof r.v, "%lld.%02lld", static_cast<long long>((x >> 20) % 1000000),
                static_cast<long long>((x >> 8) % 100));
  std::snprintf(r.d, sizeof r.d, "20%02u-%02u-%02u", static_cast<unsigned>(x % 30), static_cast<unsigned>(x % 12 + 1),
                static_cast<unsigned>(x % 28 + 1));
  std::snprintf(r.s, sizeof r.s, "name%u", static_cast<unsigned>((x >> 30) % 100000));
  return r;
}
constexpr const char* kT5 = "(k INTEGER NOT NULL, a INTEGER, v DECIMAL(12,2), d DATE, s VARCHAR(20))";

void BM_BulkInsertAgainstTheLoader(benchmark::State& st) {
  Bench& b = bench();
  constexpr int kSet = 10000;
  for (auto _ : st) {
    const std::string dir = b.dir() + "/bulk";
    std::filesystem::create_directories(dir);
    const std::string csv = dir + "/t5.csv";
    {
      std::FILE* out = std::fopen(csv.c_str(), "w");
      if (out == nullptr) fail("cannot write " + csv);
      for (int64_t i = 1; i <= kBulkRows; i++) {
        const Row5 r = row5(i);
        std::fprintf(out, "%d,%d,%s,%s,%s\n", r.k, r.a, r.v, r.d, r.s);
      }
      std::fclose(out);
    }
    {
      Odbc c;
      c.exec(std::string("CREATE TABLE t5l ") + kT5);
      c.exec(std::string("CREATE TABLE t5d ") + kT5);
      c.commit();
    }
    std::ofstream(dir + "/x.ctl") << "IMPORT @t5.csv { RECORD {\n k * ,\n a * ,\n v * ,\n d * ,\n s * \\n\n}\n"
                                     " TABLE t5l { k k a a v v d d s s } }\n";
    std::string out;
    const auto l0 = Clock::now();
    const int status = e2e::RunProgram(
        "/bin/sh", {"-c", "cd '" + dir + "' && exec '" CORVLOAD_PATH "' -b -r CORVANE corvane dba/ x.ctl"}, "",
        {"CORVANE=" + b.folder.corvaneVariable()}, &out, 7200);
    const double loader = since(l0);
    if (status != 0) fail("corvload: " + out.substr(0, 2000));

    // The driver's bulk insert: the same rows bound column-wise.
    double driver = 0;
    {
      Odbc c(";BULKINSERT=1;BULKINSERTDELAY=" + std::to_string(kSet), false);
      std::vector<SQLINTEGER> k(kSet), a(kSet);
      std::vector<char> v(kSet * 16), d(kSet * 11), s(kSet * 16);
      std::vector<SQLLEN> vl(kSet), dl(kSet), sl(kSet);
      const auto d0 = Clock::now();
      c.prepare("INSERT INTO t5d VALUES (?, ?, ?, ?, ?)");
      SQLSetStmtAttr(c.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kSet)), 0);
      c.check(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, k.data(), 0, nullptr), "b");
      c.check(SQLBindParameter(c.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a.data(), 0, nullptr), "b");
      c.check(SQLBindParameter(c.stmt(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 2, v.data(), 16, vl.data()), "b");
      c.check(SQLBindParameter(c.stmt(), 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, d.data(), 11, dl.data()),
              "b");
      c.check(SQLBindParameter(c.stmt(), 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s.data(), 16, sl.data()),
              "b");
      for (int64_t first = 1; first <= kBulkRows; first += kSet) {
        const int n = static_cast<int>(std::min<int64_t>(kSet, kBulkRows - first + 1));
        for (int i = 0; i < n; i++) {
          const Row5 r = row5(first + i);
          k[i] = r.k;
          a[i] = r.a;
          vl[i] = static_cast<SQLLEN>(std::strlen(std::strcpy(&v[static_cast<size_t>(i) * 16], r.v)));
          dl[i] = static_cast<SQLLEN>(std::strlen(std::strcpy(&d[static_cast<size_t>(i) * 11], r.d)));
          sl[i] = static_cast<SQLLEN>(std::strlen(std::strcpy(&s[static_cast<size_t>(i) * 16], r.s)));
        }
        if (n < kSet)
          SQLSetStmtAttr(c.stmt(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)), 0);
        c.check(SQLExecute(c.stmt()), "bulk insert");
      }
      c.commit();
      driver = since(d0);
      SQLFreeStmt(c.stmt(), SQL_RESET_PARAMS);
      if (c.scalar("SELECT COUNT(*) FROM t5d") != kBulkRows || c.scalar("SELECT COUNT(*) FROM t5l") != kBulkRows)
        fail("bulk insert: rows missing");
      // Both stored the same rows.
      if (c.scalar("SELECT SUM(a) FROM t5d") != c.scalar("SELECT SUM(a) FROM t5l")) fail("bulk insert: rows differ");
    }
    st.counters["rows"] = static_cast<double>(kBulkRows);
    st.counters["corvload s"] = loader;
    st.counters["driver s"] = driver;
    st.counters["driver/corvload"] = driver / loader;
    if (auto duck = duckanchor::duckOpen((dir + "/t5.duckdb").c_str(), 0)) {
      if (!duck->exec(std::string("CREATE TABLE t5 ") + kT5)) fail("DuckDB table");
      const auto q0 = Clock::now();
      if (!duck->exec("COPY t5 FROM '" + csv + "'")) fail("DuckDB COPY");
      st.counters["DuckDB COPY s"] = since(q0);
    }
    {
      Odbc c;
      c.exec("DROP TABLE t5l");
      c.exec("DROP TABLE t5d");
      c.commit();
    }
    std::filesystem::remove_all(dir);
  }
}
BENCHMARK(BM_BulkInsertAgainstTheLoader)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommitFloor(benchmark::State& st) {
  Bench& b = bench();
  const int pages = envInt("CORVANE_E2E_FLOOR_PAGES", 64);
  constexpr int kRounds = 500;
  for (auto _ : st) {
    const std::string data = b.dir() + "/floor.data", side = b.dir() + "/floor.side";
    const int fd = open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int sd = open(side.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || sd < 0) fail("floor files");
    std::vector<char> buf(17 << 20, 'x'), sideBuf(88 << 10, 'y');
    // Written once in 4 KiB pieces, as the records' small folios are.
    for (size_t off = 0; off < buf.size(); off += 4096)
      if (pwrite(fd, buf.data() + off, 4096, static_cast<off_t>(off)) != 4096) fail("floor fill");
    fdatasync(fd);
    Latencies lat;
    for (int r = 0; r < kRounds; r++) {
      const auto t = Clock::now();
      std::thread copy([&] {
        if (pwrite(sd, sideBuf.data(), sideBuf.size(), 0) != static_cast<ssize_t>(sideBuf.size())) fail("side");
        fdatasync(sd);
      });
      for (int k = 0; k < pages; k++) {
        const off_t off = (off_t{1} << 20) * (1 + (k * 7 + r) % 16) + off_t{4096} * ((k * 37 + r * 11) % 256);
        buf[static_cast<size_t>(off)]++;
        if (pwrite(fd, buf.data() + off, 4096, off) != 4096) fail("floor write");
      }
      fdatasync(fd);
      copy.join();
      buf[8]++;
      if (pwrite(fd, buf.data(), 12288, 0) != 12288) fail("floor config");
      fdatasync(fd);
      lat.s.push_back(since(t));
    }
    close(fd);
    close(sd);
    std::filesystem::remove(data);
    std::filesystem::remove(side);
    st.counters["pages"] = pages;
    st.counters["floor median ms"] = lat.at(0.5) * 1e3;
    Lite lite(b.dir() + "/floor.sqlite");
    Latencies l;
    for (int i = 0; i < kRounds; i++) {
      const auto t = Clock::now();
      lite.insert(i);
      l.s.push_back(since(t));
    }
    st.counters["SQLite commit median ms"] = l.at(0.5) * 1e3;
    // The disk's own bound beside it: one 4 KiB page overwritten and
    // flushed, and two such flushes of two files one after the other (the
    // least a commit point written after the records it names can take).
    const int a = open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int c = open(side.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (a < 0 || c < 0) fail("fsync files");
    std::vector<char> page(4096, 'z');
    for (int fd : {a, c})
      for (off_t off = 0; off < (off_t{1} << 20); off += 4096)
        if (pwrite(fd, page.data(), 4096, off) != 4096) fail("fsync fill");
    fdatasync(a);
    fdatasync(c);
    const auto flushed = [&](int fd, int i) {
      page[0] = static_cast<char>(i);
      if (pwrite(fd, page.data(), 4096, off_t{4096} * (i % 256)) != 4096) fail("fsync write");
      fdatasync(fd);
    };
    Latencies one, two;
    for (int i = 0; i < kRounds; i++) {
      auto t = Clock::now();
      flushed(a, i);
      one.s.push_back(since(t));
      t = Clock::now();
      flushed(a, i);
      flushed(c, i);
      two.s.push_back(since(t));
    }
    close(a);
    close(c);
    std::filesystem::remove(data);
    std::filesystem::remove(side);
    st.counters["fsync median us"] = one.at(0.5) * 1e6;
    st.counters["fsyncs/s"] = 1 / one.at(0.5);
    st.counters["two fsyncs median us"] = two.at(0.5) * 1e6;
  }
}
BENCHMARK(BM_CommitFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneRowSelect(benchmark::State& st) {
  bench();
  constexpr int kSelects = 2000;
  for (auto _ : st) {
    Odbc c;
    if (SQL_SUCCEEDED(c.tryExec("DROP TABLE one"))) c.commit();
    c.exec("CREATE TABLE one (k INTEGER NOT NULL, v INTEGER)");
    c.exec("INSERT INTO one VALUES (1, 42)");
    c.commit();
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kSelects; i++) {
      c.check(SQLExecDirect(c.stmt(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT v FROM one WHERE k = 1")),
                            SQL_NTS),
              "select");
      c.check(SQLBindCol(c.stmt(), 1, SQL_C_SLONG, &v, 0, &ind), "bind");
      c.check(SQLFetch(c.stmt()), "fetch");
      if (v != 42) fail("select: wrong value");
      SQLFreeStmt(c.stmt(), SQL_CLOSE);
    }
    st.counters["direct us"] = since(t0) / kSelects * 1e6;
    SQLFreeStmt(c.stmt(), SQL_UNBIND);
    c.prepare("SELECT v FROM one WHERE k = ?");
    SQLINTEGER key = 1;
    c.check(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr), "bind");
    c.check(SQLBindCol(c.stmt(), 1, SQL_C_SLONG, &v, 0, &ind), "bind");
    t0 = Clock::now();
    for (int i = 0; i < kSelects; i++) {
      v = 0;
      c.check(SQLExecute(c.stmt()), "execute");
      c.check(SQLFetch(c.stmt()), "fetch");
      if (v != 42) fail("prepared select: wrong value");
      SQLFreeStmt(c.stmt(), SQL_CLOSE);
    }
    st.counters["prepared us"] = since(t0) / kSelects * 1e6;
    c.commit();
    if (auto duck = duckanchor::duckOpen(nullptr, 1)) {
      if (!duck->exec("CREATE TABLE one (k INTEGER NOT NULL, v INTEGER)") || !duck->exec("INSERT INTO one VALUES (1, 42)"))
        fail("DuckDB set-up");
      duckanchor::Rows rows;
      const auto d0 = Clock::now();
      for (int i = 0; i < kSelects; i++)
        if (!duck->rows("SELECT v FROM one WHERE k = 1", &rows) || rows.size() != 1) fail("DuckDB select");
      st.counters["DuckDB in process us"] = since(d0) / kSelects * 1e6;
    }
  }
}
BENCHMARK(BM_OneRowSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
