// The join-order search's time: OptimizeQEP of joins of n instances of T in
// three shapes (chain t1-t2-...-tn, star around t1, snowflake: t1 the hub,
// every other table joined to the one at half its number), each instance
// with one restriction, against sqlite3_prepare_v2 with sqlite3_finalize of
// the same text over an in-memory database whose T holds 1,000 analysed
// rows, in the same run. "over_sqlite" is OptimizeQEP's time over SQLite's
// (targets: at most 3 for 2 to 4 tables, 20 for 8, 50 for 12, 100 for 64);
// "plans" and "builds" are the search's own counts of candidate plans made
// and built. Instances beyond SQLite's 64 are timed alone. Each round
// analyses and compacts the statement afresh, untimed; the statistics are
// the dictionary double's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/opt/opt.h"

namespace {

enum Shape : int64_t { kChain = 0, kStar = 1, kSnowflake = 2 };

std::string joinText(int n, int64_t shape) {
  std::string sql = "select t1.a from t t1";
  for (int i = 2; i <= n; i++) sql += ", t t" + std::to_string(i);
  for (int i = 1; i <= n; i++) {
    sql += i == 1 ? " where " : " and ";
    sql += "t" + std::to_string(i) + ".a > " + std::to_string(i);
  }
  for (int i = 2; i <= n; i++) {
    const int to = shape == kChain ? i - 1 : shape == kStar ? 1 : i / 2;
    sql += " and t" + std::to_string(to) + ".id = t" + std::to_string(i) + ".id";
  }
  return sql;
}

void BM_join(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int64_t shape = state.range(1);
  const std::string sql = joinText(n, shape);
  OptEmitRequest r{1};
  r.user.trncor = 1;
  OptSqlite lite(true);
  const bool withSqlite = n <= 64;
  double ours = 0, theirs = 0;
  int64_t rounds = 0;
  bool planned = true, prepared = true;
  optJoinStats() = JpStats_t{};
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          const double o = optimizeOnce(r, sql, &planned, true);
          ours += o;
          if (withSqlite) theirs += lite.prepare(sql.c_str(), &prepared);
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
  const JpStats_t& js = optJoinStats();
  const auto per = [&](int64_t v) { return static_cast<double>(v) / static_cast<double>(rounds); };
  if (withSqlite) {
    state.counters["over_sqlite"] = ours / theirs;
    state.counters["us_sqlite"] = theirs * 1e6 / static_cast<double>(rounds);
    state.counters["sqlite_ok"] = prepared ? 1 : 0;
  }
  state.counters["us_optimize"] = ours * 1e6 / static_cast<double>(rounds);
  state.counters["plans"] = per(js.nPlans);
  state.counters["builds"] = per(js.nBuilds);
  state.counters["skipped"] = per(js.nSkipped);
  state.counters["planned"] = planned ? 1 : 0;
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int64_t s : {kChain, kStar, kSnowflake})
    for (int64_t n : {2, 3, 4, 6, 8, 10, 12}) b->Args({n, s});
  for (int64_t s : {kChain, kStar})
    for (int64_t n : {32, 64, 128}) b->Args({n, s});
}
BENCHMARK(BM_join)->Apply(shapes)->ArgNames({"tables", "shape"})->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
