// Case nodes: EmitQep of SELECT CASE WHEN c1 = 1 THEN 1 ... (200 WHEN
// branches over one column) ELSE 0 END FROM w over a hand-built scan,
// against semCompactTree of the same analysed statement. "over_compact" is
// EmitQep's time over the compaction's (target at most 3); "ns_per_branch"
// EmitQep's time per WHEN branch.
#include <string>

#include "bench/opt_emit_request.h"

namespace {

constexpr int kBranches = 200;

void BM_case(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OptEmitRequest r(1);
  std::string text = "select case";
  for (int k = 1; k <= n; ++k) text += " when c1 = " + std::to_string(k) + " then " + std::to_string(k);
  text += " else 0 end from w";
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, [](PlanBuild& b, char*) { return b.scan(0); }, &compact, &emit);
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["ns_per_branch"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_case)->Arg(kBranches)->Unit(benchmark::kMicrosecond);

}  // namespace
