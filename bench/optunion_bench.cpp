// The union node: EmitQep of a UNION ALL of 50 branches of 20 columns each
// with ORDER BY over hand-built scans, against semCompactTree of the same
// statement (analysed with the tree as built, then compacted). Each round
// analyses afresh, untimed, because emission writes into the compacted tree.
// BM_union: "emit_over_compact" is EmitQep's time over the compaction's
// (target at most 3); "ns_per_col" EmitQep's time per branch column.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/semcompact.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int kBranches = 50;
constexpr int kColumns = 20;
constexpr int64_t kAsBuilt = 2 | 4;

// The database slots exist before the request sets slot 0 up.
struct Slots {
  Slots() { standinTables(); }
};

struct Request : Slots, SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    for (int k = 1; k <= kColumns; ++k) col(12, "C" + std::to_string(k), integerT);
  }
  // One round: {compaction seconds, emission seconds}.
  std::pair<double, double> round(std::string& text) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 40000, 20000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &pcb);
    MOB mob = nullptr;
    char* q = reinterpret_cast<char*>(semQuery(&env, pcb.Chunkmgr, nullptr, kAsBuilt, &mob, nullptr));
    Clock::time_point t0 = Clock::now();
    semCompactTree(&env, q, mob);
    Clock::time_point t1 = Clock::now();
    double emit = 0;
    {
      PlanBuild b(&env, q);
      QEP_t* plan = optFakeUnionNode(&env, &b.st(), opt::linked(q, semQUERY_rpUnionExpr), q);
      Clock::time_point e0 = Clock::now();
      EmitQep(&env, &b.st(), plan, q);
      emit = secs(e0, Clock::now());
    }
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return {secs(t0, t1), emit};
  }
};

void BM_union(benchmark::State& state) {
  Request r;
  std::string branch = "select c1";
  for (int k = 2; k <= kColumns; ++k) branch += ", c" + std::to_string(k);
  branch += " from w";
  std::string text = branch;
  for (int i = 1; i < kBranches; ++i) text += " union all " + branch;
  text += " order by 1";
  double compact = 0, emit = 0;
  int64_t rounds = 0;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          auto [c, e] = r.round(text);
          compact += c;
          emit += e;
          ++rounds;
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  if (rounds == 0) return;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["ns_per_col"] = emit * 1e9 / static_cast<double>(rounds) / (kBranches * kColumns);
}
BENCHMARK(BM_union)->Unit(benchmark::kMicrosecond);

}  // namespace
