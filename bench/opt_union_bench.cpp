// The UNION and data-change optimizers through the driver's dispatch
// (optOptimizeKind) against sqlite3_prepare_v2 with sqlite3_finalize of the
// same text over the same tables (an in-memory database with 1,000 rows a
// table, analysed), in the same run. BM_union_all/n: a UNION ALL of n
// single-table branches; BM_insert_join: INSERT INTO t SELECT over a
// two-table join. "over_sqlite" is our time over SQLite's (target at most
// 3: SQLite's figure includes its parsing; ours starts from the compacted
// tree and includes the table array, the predicate manager and the
// dictionary look-ups). Each round analyses and compacts the statement
// afresh, untimed; the statistics are the dictionary double's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"

namespace {

struct Sqlite {
  sqlite3* db = nullptr;
  Sqlite() {
    sqlite3_open(":memory:", &db);
    exec("create table t (a integer, b integer, c decimal(10, 2), d varchar(20), id integer)");
    exec("create table u (id integer, a integer, b integer, name varchar(40))");
    exec("begin");
    for (int i = 0; i < 1000; i++) {
      const std::string n = std::to_string(i);
      exec("insert into t values (" + n + ", " + n + ", 1.5, 'x', " + n + ")");
      exec("insert into u values (" + n + ", " + n + ", " + n + ", 'n')");
    }
    exec("commit");
    exec("analyze");
  }
  ~Sqlite() { sqlite3_close(db); }
  void exec(const std::string& s) { sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr); }
  double prepare(const std::string& text) {
    sqlite3_stmt* st = nullptr;
    auto a = Clock::now();
    sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    return secs(a, Clock::now());
  }
};

double optimizeOnce(OptEmitRequest& r, const std::string& sql, bool* planned) {
  constexpr int64_t kAsBuilt = 2 | 4;
  std::string text = sql;
  envblock* env = &r.env;
  parsecb pcb{};
  pcb.Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb.Chunkmgr = memCreateChunkSource(env, nullptr, nullptr, 1);
  xparser(env, text.data(), &pcb);
  MOB mob = nullptr;
  char* q = reinterpret_cast<char*>(semQuery(env, pcb.Chunkmgr, nullptr, kAsBuilt, &mob, nullptr));
  semCompactTree(env, q, mob);
  double t = 0;
  {
    PlanBuild b(env, q);
    char* result = nullptr;
    auto a = Clock::now();
    QEP_t* plan = optOptimizeKind(env, &b.st(), q, &result);
    t = secs(a, Clock::now());
    benchmark::DoNotOptimize(plan);
    *planned = *planned && plan != nullptr;
    if (plan) optReleaseChangeRecords(env, plan);
  }
  memDestroyChunkSource(env, pcb.Chunkmgr);
  hpFreeAll(env, x_CallHeap);
  return t;
}

void run(benchmark::State& state, const std::string& sql) {
  OptEmitRequest r{1};
  Sqlite lite;
  double ours = 0, theirs = 0;
  int64_t rounds = 0;
  bool planned = true;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          const double o = optimizeOnce(r, sql, &planned);
          const double s = lite.prepare(sql);
          ours += o;
          theirs += s;
          ++rounds;
          state.SetIterationTime(o);
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  if (rounds == 0) return;
  state.counters["over_sqlite"] = ours / theirs;
  state.counters["us_optimize"] = ours * 1e6 / static_cast<double>(rounds);
  state.counters["us_sqlite"] = theirs * 1e6 / static_cast<double>(rounds);
  state.counters["planned"] = planned ? 1 : 0;
}

void BM_union_all(benchmark::State& state) {
  std::string sql = "select a from t where a = 0";
  for (int64_t i = 1; i < state.range(0); i++)
    sql += " union all select " + std::string(i % 2 ? "b from u" : "a from t") + " where id = " + std::to_string(i);
  run(state, sql);
}
BENCHMARK(BM_union_all)->Arg(2)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_insert_join(benchmark::State& state) {
  run(state, "insert into t (a, b) select t.a, u.b from t, u where t.id = u.id and u.a > 3");
}
BENCHMARK(BM_insert_join)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
