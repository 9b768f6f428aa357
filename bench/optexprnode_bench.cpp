// Expression nodes: EmitQep of SELECT c1 + 1, c2 * 2, ..., c1000 * 2 FROM w
// (1,000 computed result columns, each one column-expression node deferred
// into the block's post-join multi-operation node) over a hand-built scan,
// against semCompactTree of the same analysed statement. "over_compact" is
// EmitQep's time over the compaction's (target at most 3); "ns_per_expr"
// EmitQep's time per computed column.
#include <string>

#include "bench/opt_emit_request.h"

namespace {

constexpr int kColumns = 1000;

void BM_exprnodes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OptEmitRequest r(kColumns);
  std::string text = "select ";
  for (int k = 1; k <= n; ++k)
    text += (k > 1 ? ", c" : "c") + std::to_string(k) + (k % 2 ? " + 1" : " * 2");
  text += " from w";
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, [](PlanBuild& b, char*) { return b.scan(0); }, &compact, &emit);
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["ns_per_expr"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_exprnodes)->Arg(kColumns)->Unit(benchmark::kMicrosecond);

}  // namespace
