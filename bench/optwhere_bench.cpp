// Emission of a statement whose WHERE clause holds n conjunctive
// restrictions on one table (c1 = 1 AND c2 = 2 AND ..., the columns
// repeating after 200), a pipeline of n restriction nodes, against
// semCompactTree of the same analysed statement; "over_compact" (target at
// most 3). "ns_per_pred" at 100 and 1,000 predicates compares the cost of
// one predicate (target: within 1.3x). Analysis hands a left-nested AND
// over as nested conjuncts, so the filter is made of the leaf comparisons,
// in order, as the optimizer will hand them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/opt_emit_request.h"

namespace {

constexpr int kCols = 200;

void BM_where(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  OptEmitRequest r(kCols);
  std::string text = "select c1 from w where ";
  for (int k = 0; k < n; ++k)
    text += (k ? " and c" : "c") + std::to_string(k % kCols + 1) + " = " + std::to_string(k + 1);
  bool flat = true;
  auto plan = [&](PlanBuild& b, char*) {
    const std::vector<PREDID> ids = b.leafPredicates(0);
    flat = flat && static_cast<int>(ids.size()) == n;
    return b.filter(b.scan(0), ids);
  };
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, plan, &compact, &emit);
  if (!flat) state.SkipWithError("not one predicate per comparison");
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["ns_per_pred"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_where)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
