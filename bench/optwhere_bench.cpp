// Emission of a WHERE clause of n conjunctive restrictions on one table
// (c1 = 1 AND c2 = 2 AND ..., the columns repeating after 200) as a
// pipeline of restriction nodes, against semCompactTree of the same analysed
// statement; "over_compact" (target at most 3). "ns_per_pred" at 100 and
// 1,000 predicates compares the cost of one predicate (target: within 1.3x).
// Analysis hands a left-nested AND over as nested conjuncts, so the set is
// made of the leaf comparisons, in order, as the optimizer will hand them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/opt_request.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/semcompact.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;

constexpr int kCols = 200;

struct Request : OptBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W0", 'B', 20, 0);
    for (int k = 1; k <= kCols; ++k) col(20, "C" + std::to_string(k), integerT);
  }
};


void BM_where(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Request r;
  std::string text = "select c1 from w0 where ";
  for (int k = 0; k < n; ++k)
    text += (k ? " and c" : "c") + std::to_string(k % kCols + 1) + " = " + std::to_string(k + 1);
  double emit = 0, compact = 0;
  int64_t rounds = 0, nodes = 0;
  optBenchRun(state, r, [&] {
    MOB mob = nullptr;
    char* q = r.analyse(text, &mob);
    Clock::time_point c0 = Clock::now();
    semCompactTree(&r.env, q, mob);
    Clock::time_point c1 = Clock::now();
    {
      PlanBuild b(&r.env, q);
      b.prepare(q, 1);
      optPlanInfo_t& s = b.st();
      const std::vector<PREDID> ids = b.leafPredicates(0);
      QEP_t* f = b.filter(b.scan(0), ids);
      const int64_t code = s.Code.lNextOffset;
      Clock::time_point e0 = Clock::now();
      const int64_t last = EmitNode(&r.env, &s, f);
      Clock::time_point e1 = Clock::now();
      benchmark::DoNotOptimize(last);
      if (static_cast<int>(ids.size()) != n) state.SkipWithError("not one predicate per comparison");
      nodes += (s.Code.lNextOffset - code) / (15 * 8);
      emit += secs(e0, e1);
      compact += secs(c0, c1);
      state.SetIterationTime(secs(e0, e1));
    }
    r.end();
    ++rounds;
  });
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["nodes_per_round"] = static_cast<double>(nodes) / static_cast<double>(rounds);
  state.counters["ns_per_pred"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_where)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
