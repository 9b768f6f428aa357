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
#include <sqlite3.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/opt/opt.h"

namespace {

const char* const kOneTable = "select a, b from t where a = 5 and b > 2 and id < 9";
const char* const kJoin = "select t.a from t, u where t.id = u.id and t.a = 5 and u.b > 3";
const char* const kGroup =
    "select t.a, u.b, sum(t.c), count(*) from t, u where t.id = u.id group by t.a, u.b having sum(t.c) > 10";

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
  // One prepare and finalize; seconds.
  double prepare(const char* text) {
    sqlite3_stmt* st = nullptr;
    auto a = Clock::now();
    sqlite3_prepare_v2(db, text, -1, &st, nullptr);
    sqlite3_finalize(st);
    return secs(a, Clock::now());
  }
};

void run(benchmark::State& state, const char* sql) {
  OptEmitRequest r{1};
  r.user.trncor = 1;  // the key look-ups of grouping ask the engine in the user's transaction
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

void BM_one_table(benchmark::State& state) { run(state, kOneTable); }
BENCHMARK(BM_one_table)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_join(benchmark::State& state) { run(state, kJoin); }
BENCHMARK(BM_join)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_group(benchmark::State& state) { run(state, kGroup); }
BENCHMARK(BM_group)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
