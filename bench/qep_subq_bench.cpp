// The correlated scalar subquery SELECT d.g, (SELECT MAX(v) FROM t WHERE
// t.g = d.g) FROM d from SQL text through the request entry, over a fresh
// real database (one column-layer thread, MC:1): t of 10,000,000 rows (g =
// i mod 1000, v = 7919 i mod 1000003) and d of 1,000 rows (g, x = 37 g mod
// 1000), built by SQL (prepared inserts of the first 1,000 rows of each,
// then INSERT ... SELECT with MOD for the later blocks of t). One iteration
// prepares and opens the statement, reads its 1,000 rows by block fetch and
// closes it; beside it DuckDB's same query on one thread over the same rows,
// every value materialised (goal 1x). The plan's traversal is timed apart
// (the root executor wrapped), so the rest is the request entry's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qep_duck.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/exec/qep/qepexec.h"

namespace {

constexpr int64_t kFacts = 10000000, kBlockRows = 10000, kDims = 1000, kPrime = 1000003;
constexpr int16_t kFetchBlock = 1000;

double gTraverse = 0;  // seconds inside the wrapped root executor
qepExecFn gOriginal = nullptr;
int gDepth = 0;

void timed(envblock* env, qepSo* so) {
  if (gDepth > 0) return gOriginal(env, so);
  gDepth++;
  const auto t0 = std::chrono::steady_clock::now();
  gOriginal(env, so);
  gTraverse += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  gDepth--;
}

[[noreturn]] void fail(const char* what, api_test::Session& u) {
  std::fprintf(stderr, "qep_subq_bench: %s: %s\n", what, u.diag().c_str());
  std::abort();
}

void run(api_test::Session& u, const std::string& sql) {
  if (u.command(sql) < 0) fail(sql.c_str(), u);
}

// The session over the loaded tables, made once.
api_test::Session& session() {
  static api_test::Session* s = [] {
    const int64_t dba = api_test::Server::dbaOnFreshServer();
    gOriginal = qepSetExecutor(QEP_OP_N2QL, timed);
    auto* u = new api_test::Session(dba);
    run(*u, "CREATE TABLE t (g INTEGER, v INTEGER)");
    run(*u, "CREATE TABLE t0 (g INTEGER, v INTEGER)");
    run(*u, "CREATE TABLE b (g INTEGER, v INTEGER)");
    run(*u, "CREATE TABLE d (g INTEGER, x INTEGER)");
    if (u->commit() < 0) fail("commit", *u);
    const int64_t intoT0 = u->prepare("INSERT INTO b VALUES (?, ?)"), intoD = u->prepare("INSERT INTO d VALUES (?, ?)");
    if (intoT0 < 0 || intoD < 0) fail("prepare", *u);
    for (int64_t i = 0; i < kDims; i++) {
      if (u->execute(intoT0, {{2, api_test::raw<int64_t>(i % 1000)}, {2, api_test::raw<int64_t>(7919 * i % kPrime)}}) < 0)
        fail("insert b", *u);
      if (u->execute(intoD, {{2, api_test::raw<int64_t>(i)}, {2, api_test::raw<int64_t>(37 * i % 1000)}}) < 0) fail("insert d", *u);
    }
    // Row i = 1000 k + j holds v = (v_j + 7919 * 1000 k) mod p: t0 its first
    // 10,000 rows from b, t every row from t0.
    for (int64_t k = 0; k < kBlockRows / kDims; k++)
      run(*u, "INSERT INTO t0 SELECT g, MOD(v + " + std::to_string(7919 * kDims * k % kPrime) + ", " + std::to_string(kPrime) +
                  ") FROM b");
    for (int64_t k = 0; k < kFacts / kBlockRows; k++)
      run(*u, "INSERT INTO t SELECT g, MOD(v + " + std::to_string(7919 * kBlockRows * k % kPrime) + ", " +
                  std::to_string(kPrime) + ") FROM t0");
    if (u->commit() < 0) fail("commit", *u);
    const std::vector<std::string> n = u->rows("SELECT COUNT(*), MAX(v), SUM(g) FROM t");
    if (n.empty() || n[0].rfind(std::to_string(kFacts) + "|", 0) != 0) {
      std::fprintf(stderr, "t holds %s\n", n.empty() ? "nothing" : n[0].c_str());
      std::abort();
    }
    return u;
  }();
  return *s;
}

const char kQuery[] = "SELECT d.g, (SELECT MAX(v) FROM t WHERE t.g = d.g) FROM d";

// One run: prepare and open, block fetch of every row, close.
double ours() {
  api_test::Session& u = session();
  const double secs = qepduck::seconds([&] {
    const int64_t qd = u.command(kQuery);
    if (qd < 0) fail("select", u);
    api_test::Area block(2);
    int64_t rows = 0;
    for (;;) {
      block.d()->sqlabc = kFetchBlock;
      for (int c = 0; c < 2; c++) {
        block.var(c)->sqltype = 2;
        block.var(c)->sqllen = 8;
      }
      const int64_t rc = u.onQuery(35, qd, nullptr, block.d());
      if (rc < 0) fail("block fetch", u);
      rows += block.d()->sqlabc;
      if (block.d()->sqlabc == 0 || rc == 100) break;
    }
    if (u.onQuery(1, qd) < 0) fail("close", u);
    if (rows != kDims) fail("row count", u);
  });
  return secs;
}

void BM_CorrelatedScalarSubqueryVsDuckDB(benchmark::State& state) {
  session();
  duckanchor::DuckDb* duck = qepduck::duck(1, kFacts);
  gTraverse = 0;
  qepduck::versus(state, duck, [] { return ours(); },
                  [&] {
                    return qepduck::rowsQuery(duck, "SELECT d.g, (SELECT max(v) FROM t WHERE t.g = d.g) FROM d", kDims);
                  });
  if (state.iterations() > 0) {
    const double all = state.counters["ours_ms"] * static_cast<double>(state.iterations()) / 1e3;
    state.counters["traversal_share"] = gTraverse / all;
  }
}

}  // namespace

BENCHMARK(BM_CorrelatedScalarSubqueryVsDuckDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
