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

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/opt/opt.h"

namespace {

// The driver's dispatch by statement kind, timed; a data-change node's
// records released after the timing.
void run(benchmark::State& state, const std::string& sql) {
  runAgainstSqlite(state, sql, false, [](OptEmitRequest& r, const std::string& text, bool* planned) {
    return optimizeTimed(
        r, text, planned, false,
        [](envblock* env, optPlanInfo_t* st, char* q) {
          char* result = nullptr;
          return optOptimizeKind(env, st, q, &result);
        },
        [](envblock* env, QEP_t* plan) { optReleaseChangeRecords(env, plan); });
  });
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
