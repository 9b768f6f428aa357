// Subquery nodes: EmitQep of a block with 50 correlated EXISTS predicates of
// one table each over the optimizer's plan (made untimed), against
// semCompactTree of the same statement (analysed with the tree as built,
// then compacted). Each round analyses afresh, untimed, because emission
// writes into the compacted tree.
// BM_subq: "emit_over_compact" is EmitQep's time over the compaction's
// (target at most 3); "us_per_subquery" EmitQep's time per subquery.
#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"

namespace {

constexpr int kSubqueries = 50;

void BM_subq(benchmark::State& state) {
  OptEmitRequest r(4);
  std::string text = "select c1 from w where";
  for (int i = 1; i <= kSubqueries; ++i) {
    const std::string s = "s" + std::to_string(i);
    text += std::string(i > 1 ? " and" : "") + " exists (select " + s + ".c2 from w " + s + " where " + s +
            ".c1 = w.c" + std::to_string(1 + i % 4) + ")";
  }
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(
      state, text,
      [&](PlanBuild& b, char* q) {
        OptimizerInfo_t* info = InitOptimizer(&r.env, &b.st(), q);
        return OptimizeQuery(&r.env, info, q, b.st().mobMemSrc);
      },
      &compact, &emit);
  if (rounds == 0) return;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["us_per_subquery"] = emit * 1e6 / static_cast<double>(rounds) / kSubqueries;
}
BENCHMARK(BM_subq)->Unit(benchmark::kMicrosecond);

}  // namespace
