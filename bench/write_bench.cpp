// Writes through the request entry in one process, over a fresh real
// database, beside SQLite (a file database on the same disk, WAL,
// synchronous=FULL, its prepared statements) and DuckDB (in process, one
// thread, its prepared statements through SQL text) in the same run.
//
// BM_SingleRowInsert/keyed/rows: a table of two INTEGER columns (keyed: k
// the primary key) grown to rows rows by INSERT ... SELECT, then kInserts
// single-row prepared INSERTs in one transaction, timed without the commit.
// Targets: a keyed row costs the same at 10,000 and 10,000,000 rows
// (within 1.5x) and at most 2x an unkeyed one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kInserts = 200;

double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

[[noreturn]] void fail(const char* what, api_test::Session& u) {
  std::fprintf(stderr, "write_bench: %s: %s\n", what, u.diag().c_str());
  std::abort();
}
[[noreturn]] void fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "write_bench: %s: %s\n", what, why.c_str());
  std::abort();
}

int64_t receipt() {
  static const int64_t r = api_test::Server::dbaOnFreshServer();
  return r;
}

// A folder on the disk the database is on, for SQLite's files.
const std::string& liteDir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/write_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return d;
}

void liteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) fail("sqlite", err ? err : "?");
}

sqlite3* liteOpen(const std::string& name) {
  sqlite3* db = nullptr;
  const std::string path = liteDir() + "/" + name + ".db";
  std::remove(path.c_str());
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open", path);
  liteExec(db, "PRAGMA journal_mode=WAL");
  liteExec(db, "PRAGMA synchronous=FULL");
  return db;
}

duckanchor::DuckDb* duck() {
  static const std::unique_ptr<duckanchor::DuckDb> d = duckanchor::duckOpen();
  return d.get();
}

void run(api_test::Session& u, const std::string& sql) {
  if (u.command(sql) < 0) fail(sql.c_str(), u);
}

// The numbers 0 .. 9,999 in seq(k), committed once.
void seqTable(api_test::Session& u) {
  static bool made = false;
  if (made) return;
  made = true;
  run(u, "CREATE TABLE hundred (k INTEGER)");
  const int64_t ins = u.prepare("INSERT INTO hundred VALUES (?)");
  if (ins < 0) fail("prepare", u);
  for (int64_t i = 0; i < 100; i++)
    if (u.execute(ins, {{2, api_test::raw<int64_t>(i)}}) < 0) fail("hundred", u);
  if (u.onQuery(1, ins) < 0) fail("close", u);
  run(u, "CREATE TABLE seq (k INTEGER)");
  run(u, "INSERT INTO seq SELECT a.k * 100 + b.k FROM hundred a, hundred b");
  if (u.commit() < 0) fail("commit", u);
}

// Our table of rows rows (a multiple of 10,000), k = 0 .. rows - 1,
// committed; its name. The key is enabled after the rows are in, as a
// load into a keyed table does it.
std::string grownTable(api_test::Session& u, bool keyed, int64_t rows) {
  seqTable(u);
  static int n = 0;
  const std::string t = std::string(keyed ? "kt" : "ut") + std::to_string(n++);
  run(u, "CREATE TABLE " + t + " (k INTEGER NOT NULL, v INTEGER" +
             (keyed ? ", CONSTRAINT " + t + "pk PRIMARY KEY (k))" : ")"));
  if (keyed) run(u, "ALTER TABLE " + t + " DISABLE CONSTRAINT " + t + "pk");
  if (u.commit() < 0) fail("commit", u);
  run(u, "INSERT INTO " + t + " SELECT a.k * 10000 + b.k, 0 FROM seq a, seq b WHERE a.k < " +
             std::to_string(rows / 10000));
  if (u.commit() < 0) fail("commit", u);
  if (keyed) run(u, "ALTER TABLE " + t + " ENABLE CONSTRAINT " + t + "pk");
  if (u.commit() < 0) fail("commit", u);
  return t;
}

std::map<std::pair<bool, int64_t>, double> gOurs;

void BM_SingleRowInsert(benchmark::State& st) {
  const bool keyed = st.range(0) != 0;
  const int64_t rows = st.range(1);
  api_test::Session u(receipt());
  for (auto _ : st) {
    const std::string t = grownTable(u, keyed, rows);
    const int64_t ins = u.prepare("INSERT INTO " + t + " VALUES (?, ?)");
    if (ins < 0) fail("prepare", u);
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < kInserts; i++) {
      const std::vector<api_test::Param> p = {{2, api_test::raw<int64_t>(rows + i)}, {2, api_test::raw<int64_t>(i)}};
      if (u.execute(ins, p) < 0) fail("insert", u);
    }
    const double s = secs(t0, Clock::now());
    if (u.onQuery(1, ins) < 0 || u.commit() < 0) fail("commit", u);
    gOurs[{keyed, rows}] = s;
    st.counters["us/row"] = s / kInserts * 1e6;
    if (keyed && gOurs.count({false, rows})) st.counters["x_unkeyed"] = s / gOurs[{false, rows}];
    if (keyed && rows != 10000 && gOurs.count({true, 10000})) st.counters["x_10k"] = s / gOurs[{true, 10000}];
  }
}
BENCHMARK(BM_SingleRowInsert)
    ->ArgNames({"keyed", "rows"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 10000000})
    ->Args({1, 10000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SqliteSingleRowInsert(benchmark::State& st) {
  const int64_t rows = st.range(0);
  for (auto _ : st) {
    sqlite3* db = liteOpen("single" + std::to_string(rows));
    liteExec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v INTEGER)");
    liteExec(db, "WITH RECURSIVE s(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM s WHERE k < " +
                     std::to_string(rows - 1) + ") INSERT INTO t SELECT k, 0 FROM s");
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &ins, nullptr) != SQLITE_OK) fail("prepare", "");
    const auto t0 = Clock::now();
    liteExec(db, "BEGIN");
    for (int64_t i = 0; i < kInserts; i++) {
      sqlite3_bind_int64(ins, 1, rows + i);
      sqlite3_bind_int64(ins, 2, i);
      if (sqlite3_step(ins) != SQLITE_DONE) fail("insert", sqlite3_errmsg(db));
      sqlite3_reset(ins);
    }
    const double s = secs(t0, Clock::now());
    liteExec(db, "COMMIT");
    sqlite3_finalize(ins);
    sqlite3_close(db);
    st.counters["us/row"] = s / kInserts * 1e6;
    if (gOurs.count({true, rows})) st.counters["ours_x"] = gOurs[{true, rows}] / s;
  }
}
BENCHMARK(BM_SqliteSingleRowInsert)->ArgName("rows")->Arg(10000)->Arg(10000000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

void BM_DuckDbSingleRowInsert(benchmark::State& st) {
  duckanchor::DuckDb* d = duck();
  if (d == nullptr) return st.SkipWithError(("DuckDB absent: " + duckanchor::duckWhy()).c_str());
  const int64_t rows = st.range(0);
  std::string err;
  for (auto _ : st) {
    const std::string t = "t" + std::to_string(rows);
    if (!d->exec("CREATE TABLE " + t + " (k INTEGER PRIMARY KEY, v INTEGER)", &err) ||
        !d->exec("INSERT INTO " + t + " SELECT range, 0 FROM range(" + std::to_string(rows) + ")", &err) ||
        !d->exec("PREPARE ins" + t + " AS INSERT INTO " + t + " VALUES ($1, $2)", &err))
      fail("DuckDB create", err);
    const auto t0 = Clock::now();
    if (!d->exec("BEGIN TRANSACTION", &err)) fail("DuckDB begin", err);
    for (int64_t i = 0; i < kInserts; i++)
      if (!d->exec("EXECUTE ins" + t + "(" + std::to_string(rows + i) + ", " + std::to_string(i) + ")", &err))
        fail("DuckDB insert", err);
    const double s = secs(t0, Clock::now());
    if (!d->exec("COMMIT", &err)) fail("DuckDB commit", err);
    st.counters["us/row"] = s / kInserts * 1e6;
    if (gOurs.count({true, rows})) st.counters["ours_x"] = gOurs[{true, rows}] / s;
  }
}
BENCHMARK(BM_DuckDbSingleRowInsert)->ArgName("rows")->Arg(10000)->Arg(10000000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace
