// SQL text through the real layers (parse, analysis, rewriting, optimizer,
// generator, mapper, executor) on a database made by the real creation,
// beside DuckDB's same queries on the same rows: t of QEP_SQL_ROWS rows
// (10,000,000 unless set; a multiple of 1,000), g = i mod 1000,
// v = 7919 i mod 1000003, filled by SQL: a table of i div 1000 with its
// part of v crossed with a table of i mod 1000 with its part, in two
// INSERT ... SELECT split by whether the parts' sum reaches 1000003 (the
// same rows in another order; QEP_SQL_CASE set fills it by one INSERT with
// a CASE instead). The column layer's threads and x_CpuCount from QEP_SQL_MC
// (1 unless set: run once with 1, once with 4), DuckDB's threads the same.
// Each statement is prepared once (prepare_ms, and its share of one
// execution) and executed with every row fetched in each iteration (the
// ratio, target 1x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/qep_duck.h"
#include "bench/real_session_main.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kP = 1000003;

int64_t rows() {
  const char* s = getenv("QEP_SQL_ROWS");
  return s ? strtoll(s, nullptr, 10) : 10000000;
}
int mc() {
  const char* s = getenv("QEP_SQL_MC");
  return s ? atoi(s) : 1;
}

std::unique_ptr<RealSession> held;
std::string heldWhy;

// The session with t filled and committed, or null (heldWhy says why).
RealSession* session() {
  if (held || !heldWhy.empty()) return held.get();
  auto s = std::make_unique<RealSession>();
  s->settings_ = "MC:" + std::to_string(mc());
  std::string why = s->start();
  x_CpuCount = mc();
  const int64_t hi = rows() / 1000;
  auto run = [&](const std::string& sql, bool ddl) {
    if (why.empty()) {
      why = ddl ? s->command(sql) : s->exec(sql);
      if (!why.empty()) why = sql + ": " + why;
    }
  };
  auto exec = [&](const std::string& sql) { run(sql, false); };
  run("CREATE TABLE a (i INTEGER, va INTEGER)", true);
  run("CREATE TABLE b (j INTEGER, vb INTEGER)", true);
  run("CREATE TABLE t (g INTEGER, v INTEGER)", true);
  // i = 1000 a.i + b.j: g = b.j, v = (va + vb) mod P with both parts below P.
  for (int64_t k = 0; k < hi && why.empty(); k++)
    exec("INSERT INTO a VALUES (" + std::to_string(k) + ", " + std::to_string(k * 7919000 % kP) + ")");
  for (int64_t j = 0; j < 1000 && why.empty(); j++)
    exec("INSERT INTO b VALUES (" + std::to_string(j) + ", " + std::to_string(j * 7919 % kP) + ")");
  if (getenv("QEP_SQL_CASE")) {
    exec("INSERT INTO t SELECT b.j, CASE WHEN a.va + b.vb >= 1000003 THEN a.va + b.vb - 1000003 ELSE a.va + b.vb END "
         "FROM a, b");
  } else {
    exec("INSERT INTO t SELECT b.j, a.va + b.vb FROM a, b WHERE a.va + b.vb < 1000003");
    exec("INSERT INTO t SELECT b.j, a.va + b.vb - 1000003 FROM a, b WHERE a.va + b.vb >= 1000003");
  }
  if (why.empty()) why = s->commit();
  if (!why.empty()) {
    heldWhy = why;
    fprintf(stderr, "session: %s\n", why.c_str());
    return nullptr;
  }
  held = std::move(s);
  return held.get();
}

// Executes the prepared statement qd and fetches every row; the rows.
int64_t executeAll(envblock* env, int64_t qd) {
  env->rows = 0;
  new_internal_xexecvar(env, qd, nullptr, 0);
  const qepSo* so = x_qeps[qd];
  const int64_t n = so->nProjCount;
  std::vector<values> row(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++) row[static_cast<size_t>(i)].fldnum = i + 1;
  int64_t got = 0;
  for (;;) {
    const int64_t r = new_internal_xmoveget(env, qd, QEP_FETCH_NEXT, n, row.data());
    if (r < 0) excJump(env->exceptions, excError(env, r, "fetch failed"));
    if (r != 1) break;
    got++;
  }
  return got;
}

// Ours against DuckDB's text of the same query (duckSql), both with every
// row fetched: want rows each; the first row's first value must agree
// with DuckDB's when check.
void versusSql(benchmark::State& state, const char* sql, const char* duckSql, uint64_t want, bool check) {
  RealSession* s = session();
  if (s == nullptr) return state.SkipWithError(("session: " + heldWhy).c_str());
  duckanchor::DuckDb* duck = qepduck::duck(mc(), rows());
  if (check && duck) {
    const std::vector<std::string> ours = s->textRows(sql, true);
    duckanchor::Rows theirs;
    std::string err;
    if (!duck->rows(duckSql, &theirs, &err) || theirs.empty() || theirs[0].empty() || !theirs[0][0] || ours.empty() ||
        ours[0].substr(0, ours[0].find('|')) != *theirs[0][0])
      return state.SkipWithError("answer differs from DuckDB's");
  }
  std::string failed = s->run([&](envblock* env) {
    int64_t qd = -1;
    const double prepare = qepduck::seconds([&] { qd = new_internal_WdbPrepareVar(env, sql, nullptr); });
    if (executeAll(env, qd) != static_cast<int64_t>(want)) state.SkipWithError("wrong row count");
    double executed = 0;
    qepduck::versus(
        state, duck,
        [&] {
          const double x = qepduck::seconds([&] { executeAll(env, qd); });
          executed += x;
          return x;
        },
        [&] { return qepduck::rowsQuery(duck, duckSql, want); });
    state.counters["prepare_ms"] = prepare * 1e3;
    if (executed > 0) state.counters["prepare_share"] = prepare / (executed / static_cast<double>(state.iterations()));
    apiFreeQep(env, qd, 0);
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}

void BM_GroupSumCount(benchmark::State& state) {
  versusSql(state, "SELECT g, sum(v), count(*) FROM t GROUP BY g", "SELECT g, sum(v), count(*) FROM t GROUP BY g", 1000,
            false);
}
void BM_CountLess(benchmark::State& state) {
  versusSql(state, "SELECT count(*) FROM t WHERE v < 500000", "SELECT count(*) FROM t WHERE v < 500000", 1, true);
}
void BM_TopTen(benchmark::State& state) {
  versusSql(state, "SELECT v FROM t ORDER BY v DESC FETCH FIRST 10 ONLY", "SELECT v FROM t ORDER BY v DESC LIMIT 10", 10,
            true);
}
BENCHMARK(BM_GroupSumCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountLess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TopTen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return realSessionBenchMain(argc, argv, held); }

