// Link nodes: EmitQep of a statement over 20 derived tables of 10 columns
// each, joined, over the optimizer's plan, against semCompactTree of the
// same statement (analysed with the tree as built, then compacted). The
// plan is made untimed; each round analyses afresh because emission writes
// into the compacted tree. A derived table kept as a nested table (not
// merged) by FETCH FIRST, or by DISTINCT: the distinct node asks the engine
// for each column's domain, here the engine fake, which records every call.
// BM_link/0 (FETCH FIRST), BM_link/1 (DISTINCT): "emit_over_compact" is
// EmitQep's time over the compaction's (target at most 3); "ns_per_col"
// EmitQep's time per derived column.
#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/optint.h"

namespace {

constexpr int kTables = 20;
constexpr int kColumns = 10;

void BM_link(benchmark::State& state) {
  const bool distinct = state.range(0) == 1;
  OptEmitRequest r(kColumns);
  r.user.trncor = 1;  // the optimizer's domain look-ups run in the user's transaction
  std::string derived = distinct ? "(select distinct c1" : "(select c1";
  for (int k = 2; k <= kColumns; ++k) derived += ", c" + std::to_string(k);
  derived += distinct ? " from w)" : " from w fetch first 100 only)";
  std::string text = "select d1.c1";
  for (int i = 1; i <= kTables; ++i)
    for (int k = i == 1 ? 2 : 1; k <= kColumns; ++k) text += ", d" + std::to_string(i) + ".c" + std::to_string(k);
  for (int i = 1; i <= kTables; ++i) text += std::string(i == 1 ? " from " : ", ") + derived + " d" + std::to_string(i);
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(
      state, text,
      [&](PlanBuild& b, char* q) {
        return OptimizeQuery(&r.env, InitOptimizer(&r.env, &b.st(), q), q, b.st().mobMemSrc);
      },
      &compact, &emit);
  if (rounds == 0) return;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["ns_per_col"] = emit * 1e9 / static_cast<double>(rounds) / (kTables * kColumns);
}
BENCHMARK(BM_link)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
