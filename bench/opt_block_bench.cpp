// OptimizeQEP of one query block against sqlite3_prepare_v2 with
// sqlite3_finalize of the same text over the same tables (an in-memory
// database with 1,000 rows a table, analysed), in the same run.
// BM_one_table: a SELECT with three restrictions; BM_join: two tables
// joined, one restriction each; BM_group: two tables joined, grouped on two
// columns, two aggregates and a HAVING clause. "over_sqlite" is OptimizeQEP's time over
// SQLite's (target at most 2: SQLite's figure includes its parsing; ours
// starts from the compacted tree, and includes the table array and the
// predicate manager). Each round analyses and compacts the statement
// afresh, untimed; the statistics are the dictionary double's.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/opt/opt.h"

namespace {

const char* const kOneTable = "select a, b from t where a = 5 and b > 2 and id < 9";
const char* const kJoin = "select t.a from t, u where t.id = u.id and t.a = 5 and u.b > 3";
const char* const kGroup =
    "select t.a, u.b, sum(t.c), count(*) from t, u where t.id = u.id group by t.a, u.b having sum(t.c) > 10";

void run(benchmark::State& state, const char* sql) {
  runAgainstSqlite(state, sql, true, [](OptEmitRequest& r, const std::string& text, bool* planned) {
    return optimizeOnce(r, text, planned);
  });
}

void BM_one_table(benchmark::State& state) { run(state, kOneTable); }
BENCHMARK(BM_one_table)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_join(benchmark::State& state) { run(state, kJoin); }
BENCHMARK(BM_join)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_group(benchmark::State& state) { run(state, kGroup); }
BENCHMARK(BM_group)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
