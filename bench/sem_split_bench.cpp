// The aggregate-query split: a lineitem-style statement (four aggregates,
// one GROUP BY column, one extra grouping column chosen by the dictionary
// double's statistics) through parse, analysis, rewriting and compaction,
// against sqlite3_prepare_v2 with sqlite3_finalize of the same statement in
// the same run (the anchor of opt_optimize_once.h, with the same table).
// BM_split: "over_sqlite" our time over SQLite's (target at most 3: the
// split parses and analyses a second query); "over_unsplit" our time over
// the same statement's with the split switched off; "split" 1 when every
// round split the block.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

const char* const kSql =
    "select flag, sum(qty), sum(price * (1 - disc)), sum(price * (1 - disc) * (1 + tax)), count(*) "
    "from lineitem where qty > 1 group by flag";

struct Lineitem : OptEmitRequest {
  Lineitem() : OptEmitRequest(1) {
    constexpr int64_t kId = 20, kMask = 8001, kRows = 6000000;
    user.lIsoLevel = 1001;  // the default transaction kind, for the engine's domain look-ups
    user.trncor = 1;
    ddFakeAddTable(&env, "SALES", "LINEITEM", 'B', kId, 0);
    const std::pair<const char*, double> cols[] = {
        {"FLAG", 1.0 / 3}, {"QTY", 1.0 / 50}, {"PRICE", 1.0 / 900000}, {"DISC", 1.0 / 11}, {"TAX", 1.0 / 9}};
    int64_t n = 0;
    for (const auto& [name, sel] : cols) {
      col(kId, name, integerT);
      ddFakeAddStats(&env, kId, 0, ++n, sel, 0.0);
    }
    ddFakeSetRowCount(&env, kId, 0, kRows);
    fakeSetRelInfo(static_cast<EID>(kId), 276, kMask);
    fakeSetInfo(kMask, 39, kRows);
  }
  // Seconds of one statement from text to the compacted tree.
  double once(const std::string& sql, bool* split = nullptr) {
    std::string text = sql;
    auto a = Clock::now();
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &pcb);
    MOB mob = nullptr;
    char* q = reinterpret_cast<char*>(semQuery(&env, pcb.Chunkmgr, nullptr, 2 | 4 | 1, &mob, nullptr));
    if (split) *split = *split && reinterpret_cast<XLONG*>(q)[semQUERY_rpFrom] == 0;
    semCompactTree(&env, q, mob);
    const double t = secs(a, Clock::now());
    benchmark::DoNotOptimize(q);
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return t;
  }
};

void BM_split(benchmark::State& state) {
  Lineitem r;
  OptSqlite lite(true);
  lite.exec("create table lineitem (flag int, qty int, price int, disc int, tax int)");
  const int64_t saved = x_lJoinOptimizations.load();
  double ours = 0, theirs = 0, unsplit = 0;
  int64_t rounds = 0;
  bool split = true;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          x_lJoinOptimizations = saved | 0x2000;
          const double o = r.once(kSql, &split);
          x_lJoinOptimizations = saved & ~int64_t{0x2000};
          unsplit += r.once(kSql);
          theirs += lite.prepare(kSql);
          ours += o;
          ++rounds;
          state.SetIterationTime(o);
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  x_lJoinOptimizations = saved;
  if (rounds == 0) return;
  state.counters["split"] = split ? 1 : 0;
  state.counters["over_sqlite"] = ours / theirs;
  state.counters["over_unsplit"] = ours / unsplit;
  state.counters["us_split"] = ours * 1e6 / static_cast<double>(rounds);
  state.counters["us_sqlite"] = theirs * 1e6 / static_cast<double>(rounds);
}
BENCHMARK(BM_split)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
