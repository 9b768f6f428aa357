// The union node: EmitQep of a UNION ALL of 50 branches of 20 columns each
// with ORDER BY over hand-built scans, against semCompactTree of the same
// statement (analysed with the tree as built, then compacted). Each round
// analyses afresh, untimed, because emission writes into the compacted tree.
// BM_union: "emit_over_compact" is EmitQep's time over the compaction's
// (target at most 3); "ns_per_col" EmitQep's time per branch column.
#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"

namespace {

constexpr int kBranches = 50;
constexpr int kColumns = 20;

void BM_union(benchmark::State& state) {
  OptEmitRequest r(kColumns);
  std::string branch = "select c1";
  for (int k = 2; k <= kColumns; ++k) branch += ", c" + std::to_string(k);
  branch += " from w";
  std::string text = branch;
  for (int i = 1; i < kBranches; ++i) text += " union all " + branch;
  text += " order by 1";
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(
      state, text,
      [&](PlanBuild& b, char* q) { return optFakeUnionNode(&r.env, &b.st(), opt::linked(q, semQUERY_rpUnionExpr), q); },
      &compact, &emit);
  if (rounds == 0) return;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["ns_per_col"] = emit * 1e9 / static_cast<double>(rounds) / (kBranches * kColumns);
}
BENCHMARK(BM_union)->Unit(benchmark::kMicrosecond);

}  // namespace
