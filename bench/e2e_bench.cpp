// Statements through the request entry in one process, over a fresh real
// database: 100,000 rows of five columns inserted by one prepared INSERT
// executed once a row, then SELECT ... GROUP BY ... ORDER BY over them read
// by block fetch of 1,000 rows. The root executors of the plans are wrapped
// to time the traversal (which holds the engine's work of the nodes); the
// rest of each statement's time is the request entry's: dispatch, the
// front end, conversions, fetch paths, and the engine calls of prepare and
// commit. Targets: outside the traversal at most 10% of the SELECT's time
// and 20% of the INSERT's. DuckDB takes the same rows and the same SELECT
// through SQL text as a user's program sends them (its prepared INSERT by
// PREPARE and one EXECUTE a row in one transaction; the SELECT's result
// materialised), one thread; the counter "x_duckdb" is our time over its.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/exec/qep/qepexec.h"

namespace {

using Clock = std::chrono::steady_clock;
// CORVANE_E2E_ROWS sets another row count (a quick look at the growth).
const int64_t kRows = std::getenv("CORVANE_E2E_ROWS") ? std::atoll(std::getenv("CORVANE_E2E_ROWS")) : 100000;
constexpr int64_t kGroups = 1000;
constexpr int16_t kBlock = 1000;

double gTraverse = 0;
double gOurInsert = 0, gOurSelect = 0;  // seconds, for the ratios to DuckDB  // seconds inside the wrapped root executors
qepExecFn gOriginal[QEP_OP_UPD + 1] = {};
int gDepth = 0;  // a catalog plan run inside a statement's is counted once

// The DBA's session runs with system rights, as the catalog's plans do, so
// the outermost root executor is timed whatever its rights.
void timed(envblock* env, qepSo* so) {
  const int64_t op = so->pstCurNode->sOpcode;
  if (gDepth > 0) return gOriginal[op](env, so);
  gDepth++;
  const auto t0 = Clock::now();
  gOriginal[op](env, so);
  gTraverse += std::chrono::duration<double>(Clock::now() - t0).count();
  gDepth--;
}

[[noreturn]] void fail(const char* what, api_test::Session& u) {
  std::fprintf(stderr, "e2e_bench: %s: %s\n", what, u.diag().c_str());
  std::abort();
}

int64_t receipt() {
  static const int64_t r = [] {
    const int64_t dba = api_test::Server::dbaOnFreshServer();
    for (int64_t op : {QEP_OP_N2QL, QEP_OP_INSERT}) gOriginal[op] = qepSetExecutor(op, timed);
    return dba;
  }();
  return r;
}

void BM_InsertThroughTheRequestEntry(benchmark::State& st) {
  api_test::Session u(receipt());
  for (auto _ : st) {
    if (u.command("CREATE TABLE e2e (k INTEGER NOT NULL, g INTEGER, v DECIMAL(12,2), x DOUBLE PRECISION, "
                  "s VARCHAR(20))") < 0)
      fail("create", u);
    if (u.commit() < 0) fail("commit", u);
    const int64_t ins = u.prepare("INSERT INTO e2e VALUES (?, ?, ?, ?, ?)");
    if (ins < 0) fail("prepare", u);
    gTraverse = 0;
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < kRows; i++) {
      const std::string cents = std::to_string((i * 7919) % 1000003) + ".25";
      const std::vector<api_test::Param> p = {
          {2, api_test::raw<int64_t>(i)},
          {2, api_test::raw<int64_t>(i % kGroups)},
          {8, api_test::packedOf(cents.c_str(), 0x0C02), false, 0x0C02},
          {3, api_test::raw(static_cast<double>(i) / 3)},
          {9, api_test::varOf("row " + std::to_string(i % 97))}};
      if (u.execute(ins, p) < 0) fail("insert", u);
    }
    if (u.onQuery(1, ins) < 0 || u.commit() < 0) fail("commit", u);
    const double all = std::chrono::duration<double>(Clock::now() - t0).count();
    gOurInsert = all;
    st.counters["insert s"] = all;
    st.counters["us/row"] = all / kRows * 1e6;
    st.counters["outside traversal"] = (all - gTraverse) / all;
  }
}
BENCHMARK(BM_InsertThroughTheRequestEntry)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GroupedSelectByBlockFetch(benchmark::State& st) {
  api_test::Session u(receipt());
  std::vector<double> all, outside;
  for (auto _ : st) {
    gTraverse = 0;
    const auto t0 = Clock::now();
    const int64_t qd = u.command("SELECT g, SUM(v), COUNT(*), MAX(x) FROM e2e GROUP BY g ORDER BY g");
    if (qd < 0) fail("select", u);
    api_test::Area block(4);
    const int16_t types[4] = {2, 3, 2, 3};
    int64_t rows = 0;
    for (;;) {
      block.d()->sqlabc = kBlock;
      for (int c = 0; c < 4; c++) {
        block.var(c)->sqltype = types[c];
        block.var(c)->sqllen = 8;
      }
      const int64_t rc = u.onQuery(35, qd, nullptr, block.d());
      if (rc < 0) fail("block fetch", u);
      rows += block.d()->sqlabc;
      if (block.d()->sqlabc == 0 || rc == 100) break;
    }
    if (u.onQuery(1, qd) < 0) fail("close", u);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rows != std::min(kGroups, kRows)) fail("row count", u);
    all.push_back(t);
    outside.push_back((t - gTraverse) / t);
  }
  std::sort(all.begin(), all.end());
  gOurSelect = all[all.size() / 2];
  st.counters["select ms"] = gOurSelect * 1e3;
  st.counters["outside traversal"] = outside.back();
}
BENCHMARK(BM_GroupedSelectByBlockFetch)->Iterations(5)->Unit(benchmark::kMillisecond);

duckanchor::DuckDb* duck() {
  static const std::unique_ptr<duckanchor::DuckDb> d = duckanchor::duckOpen();
  return d.get();
}

[[noreturn]] void duckFail(const char* what, const std::string& err) {
  std::fprintf(stderr, "e2e_bench: DuckDB %s: %s\n", what, err.c_str());
  std::abort();
}

void BM_DuckDbPreparedInsert(benchmark::State& st) {
  duckanchor::DuckDb* d = duck();
  if (d == nullptr) return st.SkipWithError(("DuckDB absent: " + duckanchor::duckWhy()).c_str());
  std::string err;
  for (auto _ : st) {
    if (!d->exec("CREATE TABLE e2e (k INTEGER NOT NULL, g INTEGER, v DECIMAL(12,2), x DOUBLE PRECISION, "
                 "s VARCHAR(20))",
                 &err) ||
        !d->exec("PREPARE ins AS INSERT INTO e2e VALUES ($1, $2, $3, $4, $5)", &err))
      duckFail("create", err);
    const auto t0 = Clock::now();
    if (!d->exec("BEGIN TRANSACTION", &err)) duckFail("begin", err);
    char x[40];
    for (int64_t i = 0; i < kRows; i++) {
      std::snprintf(x, sizeof x, "%.17g", static_cast<double>(i) / 3);
      if (!d->exec("EXECUTE ins(" + std::to_string(i) + ", " + std::to_string(i % kGroups) + ", " +
                       std::to_string((i * 7919) % 1000003) + ".25, " + x + ", 'row " + std::to_string(i % 97) + "')",
                   &err))
        duckFail("insert", err);
    }
    if (!d->exec("COMMIT", &err)) duckFail("commit", err);
    const double all = std::chrono::duration<double>(Clock::now() - t0).count();
    st.counters["insert s"] = all;
    st.counters["us/row"] = all / kRows * 1e6;
    if (gOurInsert > 0) st.counters["x_duckdb"] = gOurInsert / all;
  }
}
BENCHMARK(BM_DuckDbPreparedInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DuckDbGroupedSelect(benchmark::State& st) {
  duckanchor::DuckDb* d = duck();
  if (d == nullptr) return st.SkipWithError(("DuckDB absent: " + duckanchor::duckWhy()).c_str());
  std::vector<double> all;
  std::string err;
  for (auto _ : st) {
    duckanchor::Rows rows;
    const auto t0 = Clock::now();
    if (!d->rows("SELECT g, SUM(v), COUNT(*), MAX(x) FROM e2e GROUP BY g ORDER BY g", &rows, &err))
      duckFail("select", err);
    all.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (static_cast<int64_t>(rows.size()) != std::min(kGroups, kRows)) duckFail("row count", "");
  }
  std::sort(all.begin(), all.end());
  st.counters["select ms"] = all[all.size() / 2] * 1e3;
  if (gOurSelect > 0) st.counters["x_duckdb"] = gOurSelect / all[all.size() / 2];
}
BENCHMARK(BM_DuckDbGroupedSelect)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
