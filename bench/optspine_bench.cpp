// The plan emission spine: EmitQep of SELECT c1, ..., cN FROM w over a
// hand-built scan against semCompactTree of the same statement (analysed
// with the tree as built, then compacted). Each round analyses afresh,
// untimed, because emission writes into the compacted tree.
// BM_emit/N: "emit_over_compact" is EmitQep's time over the compaction's
// (target at most 2 at 500 columns); "ns_per_col" EmitQep's time per result
// column, and at 500 "per_col_over_50" that over the figure at 50 (target
// at most 1.3: no step quadratic in the columns).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/semcompact.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int kColumns = 500;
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
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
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
      QEP_t* scan = b.scan(0);
      Clock::time_point e0 = Clock::now();
      EmitQep(&env, &b.st(), scan, q);
      emit = secs(e0, Clock::now());
    }
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return {secs(t0, t1), emit};
  }
};

double perColAt50 = 0;

void BM_emit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Request r;
  std::string text = "select c1";
  for (int k = 2; k <= n; ++k) text += ", c" + std::to_string(k);
  text += " from w";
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
  const double perCol = emit * 1e9 / static_cast<double>(rounds) / n;
  state.counters["emit_over_compact"] = emit / compact;
  state.counters["ns_per_col"] = perCol;
  if (n == 50) perColAt50 = perCol;
  if (n == kColumns && perColAt50 > 0) state.counters["per_col_over_50"] = perCol / perColAt50;
}
BENCHMARK(BM_emit)->Arg(50)->Arg(kColumns)->Unit(benchmark::kMicrosecond);

}  // namespace

