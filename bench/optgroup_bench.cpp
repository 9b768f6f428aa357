// Grouping emission: EmitQep of a block grouping by g columns with a
// aggregates over them and a HAVING of h conditions (a HAVING filter over a
// grouping node over a scan, made by hand), against semCompactTree of the
// same analysed statement. BM_group: 50 columns, 100 aggregates, 20
// conditions; "over_compact" (target at most 3). BM_items: 10 grouping
// columns and n result items, most of them aggregates over expressions
// that the in-place searches walk; "ns_per_item" at 100 and 1,000 items
// (target: within 1.5x).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/opt_emit_request.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

constexpr int kCols = 200;
const char* const kFuns[] = {"sum", "max", "min", "count", "avg"};

std::string statement(int groups, int aggs, int conditions, bool exprs) {
  std::string text = "select ";
  for (int k = 1; k <= groups; ++k) text += (k > 1 ? ", c" : "c") + std::to_string(k);
  for (int k = 0; k < aggs; ++k) {
    text += ", ";
    text += kFuns[k % 5];
    text += "(c";
    text += std::to_string(k % kCols + 1);
    if (exprs) {
      text += " + ";
      text += std::to_string(k + 1);
    }
    text += ")";
  }
  text += " from w group by ";
  for (int k = 1; k <= groups; ++k) text += (k > 1 ? ", c" : "c") + std::to_string(k);
  for (int k = 0; k < conditions; ++k)
    text += (k ? " and sum(c" : " having sum(c") + std::to_string(k % kCols + 1) + ") > " + std::to_string(k);
  return text;
}

// HAVING filter over a grouping node over the scan.
QEP_t* groupPlan(PlanBuild& b, char*) {
  const std::vector<PREDID> ids = b.havingPredicates();
  QEP_t* scan = b.scan(0);
  scan->stCost.fRows = 100000;
  QEP_t* g = b.node(GROUP_NODE, nullptr, {scan});
  g->stCost.fRows = 1000;
  if (ids.empty()) return g;
  QEP_t* f = b.filter(g, ids);
  static_cast<optPredInfo_t*>(f->Data)->sFlags = PRED_IS_HAVING;
  f->bPreGroupOp = 0;
  return f;
}

void BM_group(benchmark::State& state) {
  OptEmitRequest r(kCols);
  r.user.trncor = 1;  // the result domains' look-ups run in the user's transaction
  fakeLean(true);
  fakeRecord(false);
  std::string text = statement(50, 100, 20, false);
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, groupPlan, &compact, &emit);
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
}
BENCHMARK(BM_group)->Unit(benchmark::kMicrosecond);

void BM_items(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  OptEmitRequest r(kCols);
  r.user.trncor = 1;
  fakeLean(true);
  fakeRecord(false);
  std::string text = statement(10, n - 10, 0, true);
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(state, text, groupPlan, &compact, &emit);
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["ns_per_item"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_items)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
