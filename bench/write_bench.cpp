// Writes through the request entry in one process, over a fresh real
// database, beside SQLite (a file database on the same disk, WAL,
// synchronous=FULL, its prepared statements) and DuckDB (in process, one
// thread, its prepared statements through SQL text) in the same run.
//
// BM_SingleRowInsert/keyed/rows: a table of two INTEGER columns (keyed: k
// the primary key) grown to rows rows by INSERT ... SELECT, then kInserts
// single-row prepared INSERTs in one transaction, timed without the commit
// (us/row by the wall clock, cpu_us/row by the inserting thread's
// processor time). The tables share the database's number domain, so a
// keyed run finds its k values held already by the unkeyed run before it.
// Targets: a keyed row costs the same at 10,000 and 10,000,000 rows
// (within 1.5x) and at most 2x an unkeyed one.
//
// BM_InsertCommit, BM_CommitBytesBound, BM_SqliteInsertCommit: one client's
// single-row INSERT and COMMIT, against the time of writing and syncing
// the bytes our commit writes, and against SQLite's same loop.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using Clock = std::chrono::steady_clock;
// CORVANE_WRITE_INSERTS sets another count of timed rows (a profile's).
const int64_t kInserts = std::getenv("CORVANE_WRITE_INSERTS") ? std::atoll(std::getenv("CORVANE_WRITE_INSERTS")) : 200;

double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// This thread's processor time: the inserts run on it, and on a shared
// machine it moves less than the wall clock.
double threadSecs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

std::map<std::pair<bool, int64_t>, double> gOurs, gOursCpu;

void BM_SingleRowInsert(benchmark::State& st) {
  const bool keyed = st.range(0) != 0;
  const int64_t rows = st.range(1);
  api_test::Session u(receipt());
  for (auto _ : st) {
    const std::string t = grownTable(u, keyed, rows);
    const int64_t ins = u.prepare("INSERT INTO " + t + " VALUES (?, ?)");
    if (ins < 0) fail("prepare", u);
    const auto t0 = Clock::now();
    const double c0 = threadSecs();
    for (int64_t i = 0; i < kInserts; i++) {
      const std::vector<api_test::Param> p = {{2, api_test::raw<int64_t>(rows + i)}, {2, api_test::raw<int64_t>(i)}};
      if (u.execute(ins, p) < 0) fail("insert", u);
    }
    const double s = secs(t0, Clock::now());
    const double cpu = threadSecs() - c0;
    st.counters["cpu_us/row"] = cpu / kInserts * 1e6;
    if (u.onQuery(1, ins) < 0 || u.commit() < 0) fail("commit", u);
    gOurs[{keyed, rows}] = s;
    gOursCpu[{keyed, rows}] = cpu;
    st.counters["us/row"] = s / kInserts * 1e6;
    if (keyed && gOurs.count({false, rows})) st.counters["x_unkeyed"] = s / gOurs[{false, rows}];
    if (rows != 10000 && gOurs.count({keyed, 10000})) {
      st.counters["x_10k"] = s / gOurs[{keyed, 10000}];
      st.counters["cpu_x_10k"] = cpu / gOursCpu[{keyed, 10000}];
    }
  }
}
BENCHMARK(BM_SingleRowInsert)
    ->ArgNames({"keyed", "rows"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 1000000})
    ->Args({1, 1000000})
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

// Bytes this process has had written to storage so far.
int64_t writtenBytes() {
  std::ifstream io("/proc/self/io");
  std::string k;
  int64_t v = 0;
  while (io >> k >> v)
    if (k == "write_bytes:") return v;
  return 0;
}

constexpr double kCommitSecs = 3.0;
double gOurCommits = 0, gOurBytes = 0;

// BM_InsertCommit: one client, a single-row prepared INSERT and COMMIT
// after another into a small table, for kCommitSecs; commits a second and
// the bytes written to storage per commit. Target: SQLite's rate with the
// same durability (the commit is on disk when it returns), or the bound of
// writing and syncing those bytes (BM_CommitBytesBound).
void BM_InsertCommit(benchmark::State& st) {
  api_test::Session u(receipt());
  for (auto _ : st) {
    run(u, "CREATE TABLE ic (k INTEGER, v INTEGER)");
    if (u.commit() < 0) fail("commit", u);
    const int64_t ins = u.prepare("INSERT INTO ic VALUES (?, ?)");
    if (ins < 0) fail("prepare", u);
    const int64_t b0 = writtenBytes();
    const auto t0 = Clock::now();
    int64_t n = 0;
    while (secs(t0, Clock::now()) < kCommitSecs) {
      if (u.execute(ins, {{2, api_test::raw<int64_t>(n)}, {2, api_test::raw<int64_t>(n)}}) < 0) fail("insert", u);
      if (u.commit() < 0) fail("commit", u);
      n++;
    }
    const double s = secs(t0, Clock::now());
    gOurCommits = n / s;
    gOurBytes = static_cast<double>(writtenBytes() - b0) / static_cast<double>(n);
    if (u.onQuery(1, ins) < 0) fail("close", u);
    st.counters["commits/s"] = gOurCommits;
    st.counters["KiB/commit"] = gOurBytes / 1024;
  }
}
BENCHMARK(BM_InsertCommit)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bound of a commit that writes gOurBytes: those bytes written at the
// same block-aligned places of a file on the same disk in as many parts
// as syncs, each part synced (CORVANE_WRITE_SYNCS, default 2: the syncs a
// commit's checkpoint waits for one after the other, its records' with the
// CONFIG side copy's beside them, then the CONFIG record's; strace), per
// commit.
void BM_CommitBytesBound(benchmark::State& st) {
  const int syncs = std::getenv("CORVANE_WRITE_SYNCS") ? std::atoi(std::getenv("CORVANE_WRITE_SYNCS")) : 2;
  const size_t bytes = gOurBytes > 0 ? static_cast<size_t>(gOurBytes) : size_t{4} << 20;
  const std::string path = liteDir() + "/bound.dat";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("open", path);
  std::vector<char> buf((bytes + 4095) / 4096 * 4096, 'x');
  for (auto _ : st) {
    const auto t0 = Clock::now();
    int64_t n = 0;
    while (secs(t0, Clock::now()) < kCommitSecs) {
      const size_t per = buf.size() / static_cast<size_t>(syncs);
      for (int i = 0; i < syncs; i++) {
        const size_t len = i + 1 == syncs ? buf.size() - per * static_cast<size_t>(i) : per;
        if (::pwrite(fd, buf.data() + per * static_cast<size_t>(i), len, static_cast<off_t>(per * static_cast<size_t>(i))) !=
            static_cast<ssize_t>(len))
          fail("pwrite", path);
        if (::fdatasync(fd) != 0) fail("fdatasync", path);
      }
      n++;
    }
    const double rate = n / secs(t0, Clock::now());
    st.counters["commits/s"] = rate;
    st.counters["KiB/commit"] = static_cast<double>(buf.size()) / 1024;
    if (gOurCommits > 0) st.counters["ours/bound"] = gOurCommits / rate;
  }
  ::close(fd);
}
BENCHMARK(BM_CommitBytesBound)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteInsertCommit(benchmark::State& st) {
  for (auto _ : st) {
    sqlite3* db = liteOpen("commit");
    liteExec(db, "CREATE TABLE ic (k INTEGER, v INTEGER)");
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO ic VALUES (?, ?)", -1, &ins, nullptr) != SQLITE_OK) fail("prepare", "");
    const int64_t b0 = writtenBytes();
    const auto t0 = Clock::now();
    int64_t n = 0;
    while (secs(t0, Clock::now()) < kCommitSecs) {
      liteExec(db, "BEGIN");
      sqlite3_bind_int64(ins, 1, n);
      sqlite3_bind_int64(ins, 2, n);
      if (sqlite3_step(ins) != SQLITE_DONE) fail("insert", sqlite3_errmsg(db));
      sqlite3_reset(ins);
      liteExec(db, "COMMIT");
      n++;
    }
    const double rate = n / secs(t0, Clock::now());
    st.counters["KiB/commit"] = static_cast<double>(writtenBytes() - b0) / static_cast<double>(n) / 1024;
    sqlite3_finalize(ins);
    sqlite3_close(db);
    st.counters["commits/s"] = rate;
    if (gOurCommits > 0) st.counters["ours_x"] = gOurCommits / rate;
  }
}
BENCHMARK(BM_SqliteInsertCommit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
