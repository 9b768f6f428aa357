// The plan emission spine: EmitQep of SELECT c1, ..., cN FROM w over a
// hand-built scan against semCompactTree of the same statement (analysed
// with the tree as built, then compacted). Each round analyses afresh,
// untimed, because emission writes into the compacted tree.
// BM_emit/N: "emit_over_compact" is EmitQep's time over the compaction's
// (target at most 2 at 500 columns); "ns_per_col" EmitQep's time per result
// column, and at 500 "per_col_over_50" that over the figure at 50 (target
// at most 1.3: no step quadratic in the columns).
#include <string>

#include "bench/opt_emit_request.h"

namespace {

constexpr int kColumns = 500;

double perColAt50 = 0;

void BM_emit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OptEmitRequest r(kColumns);
  std::string text = "select c1";
  for (int k = 2; k <= n; ++k) text += ", c" + std::to_string(k);
  text += " from w";
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, [](PlanBuild& b, char*) { return b.scan(0); }, &compact, &emit);
  if (rounds == 0) return;
  const double perCol = emit * 1e9 / static_cast<double>(rounds) / n;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["ns_per_col"] = perCol;
  if (n == 50) perColAt50 = perCol;
  if (n == kColumns && perColAt50 > 0) state.counters["per_col_over_50"] = perCol / perColAt50;
}
BENCHMARK(BM_emit)->Arg(50)->Arg(kColumns)->Unit(benchmark::kMicrosecond);

}  // namespace

