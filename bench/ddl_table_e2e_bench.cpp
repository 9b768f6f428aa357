// Table DDL end to end through the request entry, in one process over a
// fresh real database (the DBA's session), each statement committed:
// - CREATE TABLE and DROP TABLE of a 20-column table with a primary key,
//   against DuckDB's own CREATE and DROP of the same table in a database
//   file (each statement its own transaction there). The ratio is reported;
//   without DuckDB's library its side prints why and skips.
// - CREATE TABLE t2 AS SELECT * FROM src of 1,000,000 rows, against
//   CREATE TABLE t2 (...) then INSERT INTO t2 SELECT * FROM src (target
//   at most 1.1x: the fill is the INSERT's own work).
// - ALTER TABLE src ADD COLUMN c INTEGER DEFAULT 5 over those rows,
//   against UPDATE src SET c = 5 after adding c without a default (target
//   at most 1.2x); the same over 10 and 1,000 rows shows the statement's
//   fixed part.
// - REFRESH SNAPSHOT TABLE of a snapshot of SELECT * FROM src (1,000,000
//   rows), against DELETE FROM the snapshot and INSERT INTO it SELECT * FROM
//   src issued by hand, one commit after both (target at most 1.1x).
// Only the compared statements are timed; each round's new table or column
// is dropped outside the timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/duckdb_anchor.h"
#include "server/jastrel/api/testing/realdb.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kRows = 1'000'000;

[[noreturn]] void fail(const std::string& what, api_test::Session& u) {
  std::fprintf(stderr, "ddl_table_e2e_bench: %s: %s\n", what.c_str(), u.diag().c_str());
  std::abort();
}

api_test::Session& session() {
  static api_test::Session* s = new api_test::Session(api_test::Server::dbaOnFreshServer());
  return *s;
}

void run(api_test::Session& u, const std::string& sql) {
  if (u.command(sql) < 0) fail(sql, u);
  if (u.commit() < 0) fail("commit after " + sql, u);
}

// The statement's and its commit's seconds, summed into *commit when given.
double timed(api_test::Session& u, const std::string& sql, double* commit = nullptr) {
  const auto t0 = Clock::now();
  if (u.command(sql) < 0) fail(sql, u);
  const auto t1 = Clock::now();
  if (u.commit() < 0) fail("commit after " + sql, u);
  const auto t2 = Clock::now();
  if (commit) *commit += std::chrono::duration<double>(t2 - t1).count();
  return std::chrono::duration<double>(t2 - t0).count();
}

// The 20 columns: a key and 19 of five types.
std::string columns20() {
  std::string c = "k INTEGER NOT NULL PRIMARY KEY";
  const char* types[] = {"INTEGER", "DECIMAL(12,2)", "VARCHAR(20)", "DATE", "DOUBLE PRECISION"};
  for (int i = 1; i < 20; i++) c += ", c" + std::to_string(i) + " " + types[i % 5];
  return c;
}

void BM_CreateDropTable20(benchmark::State& st) {
  api_test::Session& u = session();
  const std::string create = "CREATE TABLE cd (" + columns20() + ")";
  double phase[4] = {};
  for (auto _ : st) {
    const auto t0 = Clock::now();
    if (u.command(create) < 0) fail(create, u);
    const auto t1 = Clock::now();
    if (u.commit() < 0) fail("commit", u);
    const auto t2 = Clock::now();
    if (u.command("DROP TABLE cd") < 0) fail("drop", u);
    const auto t3 = Clock::now();
    if (u.commit() < 0) fail("commit", u);
    const auto t4 = Clock::now();
    phase[0] += std::chrono::duration<double>(t1 - t0).count();
    phase[1] += std::chrono::duration<double>(t2 - t1).count();
    phase[2] += std::chrono::duration<double>(t3 - t2).count();
    phase[3] += std::chrono::duration<double>(t4 - t3).count();
  }
  const double n = static_cast<double>(st.iterations()) / 1e6;
  st.counters["create us"] = phase[0] / n;
  st.counters["commit us"] = phase[1] / n;
  st.counters["drop us"] = phase[2] / n;
  st.counters["commit2 us"] = phase[3] / n;
}
BENCHMARK(BM_CreateDropTable20)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_DuckDbCreateDropTable20(benchmark::State& st) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ddl_table_e2e_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "anchor.duckdb").string();
  std::unique_ptr<duckanchor::DuckDb> d = duckanchor::duckOpen(file.c_str(), 1);
  if (!d) {
    st.SkipWithError(("DuckDB: " + duckanchor::duckWhy()).c_str());
    std::filesystem::remove_all(dir);
    return;
  }
  const std::string create = "CREATE TABLE cd (" + columns20() + ")";
  std::string err;
  for (auto _ : st) {
    if (!d->exec(create, &err) || !d->exec("DROP TABLE cd", &err)) {
      st.SkipWithError(err.c_str());
      break;
    }
  }
  d.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DuckDbCreateDropTable20)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The source table of kRows rows: the cross product of a thousand numbers
// with themselves, the thousand made from ten digits the same way.
void source() {
  static bool made = false;
  if (made) return;
  made = true;
  api_test::Session& u = session();
  run(u, "CREATE TABLE digit (x INTEGER)");
  for (int i = 0; i < 10; i++) run(u, "INSERT INTO digit VALUES (" + std::to_string(i) + ")");
  run(u, "CREATE TABLE thousand (x INTEGER)");
  run(u, "INSERT INTO thousand SELECT a.x * 100 + b.x * 10 + c.x FROM digit a, digit b, digit c");
  run(u, "CREATE TABLE src (a INTEGER NOT NULL, b INTEGER, v DECIMAL(12,2), s VARCHAR(20))");
  run(u, "INSERT INTO src SELECT p.x * 1000 + q.x, q.x, p.x + 0.25, 'row text' FROM thousand p, thousand q");
  const api_test::Rows count = u.rows("SELECT COUNT(*) FROM src");
  if (count != api_test::Rows{std::to_string(kRows)}) fail("source rows " + (count.empty() ? "" : count[0]), u);
}

void BM_CreateTableAsSelect1M(benchmark::State& st) {
  source();
  api_test::Session& u = session();
  for (auto _ : st) {
    st.SetIterationTime(timed(u, "CREATE TABLE t2 AS SELECT * FROM src"));
    run(u, "DROP TABLE t2");
  }
}
BENCHMARK(BM_CreateTableAsSelect1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CreateTableThenInsertSelect1M(benchmark::State& st) {
  source();
  api_test::Session& u = session();
  for (auto _ : st) {
    const double create = timed(u, "CREATE TABLE t2 (a INTEGER NOT NULL, b INTEGER, v DECIMAL(12,2), s VARCHAR(20))");
    st.SetIterationTime(create + timed(u, "INSERT INTO t2 SELECT * FROM src"));
    run(u, "DROP TABLE t2");
  }
}
BENCHMARK(BM_CreateTableThenInsertSelect1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The tables by row count: 10, 1,000 and 1,000,000 rows.
const char* tableOf(int64_t rows) { return rows == 10 ? "digit" : rows == 1000 ? "thousand" : "src"; }

void BM_AddColumnDefault(benchmark::State& st) {
  source();
  api_test::Session& u = session();
  const std::string t = tableOf(st.range(0));
  double commit = 0, all = 0;
  for (auto _ : st) {
    const double s = timed(u, "ALTER TABLE " + t + " ADD COLUMN c INTEGER DEFAULT 5", &commit);
    st.SetIterationTime(s);
    all += s;
    run(u, "ALTER TABLE " + t + " DROP COLUMN c");
  }
  st.counters["commit ms"] = commit * 1e3 / static_cast<double>(st.iterations());
  st.counters["statement ms"] = (all - commit) * 1e3 / static_cast<double>(st.iterations());
}
BENCHMARK(BM_AddColumnDefault)->Arg(10)->Arg(1000)->Arg(kRows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AddColumnThenUpdate(benchmark::State& st) {
  source();
  api_test::Session& u = session();
  const std::string t = tableOf(st.range(0));
  double commit = 0, all = 0;
  for (auto _ : st) {
    run(u, "ALTER TABLE " + t + " ADD COLUMN c INTEGER");
    const double s = timed(u, "UPDATE " + t + " SET c = 5", &commit);
    st.SetIterationTime(s);
    all += s;
    run(u, "ALTER TABLE " + t + " DROP COLUMN c");
  }
  st.counters["commit ms"] = commit * 1e3 / static_cast<double>(st.iterations());
  st.counters["statement ms"] = (all - commit) * 1e3 / static_cast<double>(st.iterations());
}
BENCHMARK(BM_AddColumnThenUpdate)->Arg(10)->Arg(1000)->Arg(kRows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The snapshot of src, made once.
void snapshot() {
  static bool made = false;
  if (made) return;
  made = true;
  source();
  run(session(), "CREATE SNAPSHOT TABLE snap AS SELECT * FROM src");
}

void BM_RefreshSnapshot1M(benchmark::State& st) {
  snapshot();
  api_test::Session& u = session();
  for (auto _ : st) st.SetIterationTime(timed(u, "REFRESH SNAPSHOT TABLE snap"));
}
BENCHMARK(BM_RefreshSnapshot1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DeleteThenInsertSelect1M(benchmark::State& st) {
  snapshot();
  api_test::Session& u = session();
  for (auto _ : st) {
    const auto t0 = Clock::now();
    if (u.command("DELETE FROM snap") < 0) fail("DELETE FROM snap", u);
    if (u.command("INSERT INTO snap SELECT * FROM src") < 0) fail("INSERT INTO snap", u);
    if (u.commit() < 0) fail("commit after the refresh by hand", u);
    st.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_DeleteThenInsertSelect1M)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
