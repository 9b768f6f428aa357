// The plan emission benchmarks' request: table W of n integer columns in the
// dictionary fake, and one round of a statement's analysis (untimed),
// compaction and emission over a plan made by hand; emission writes into
// the compacted tree, so every round analyses afresh.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

// The database slots exist before the request sets slot 0 up.
struct OptEmitSlots {
  OptEmitSlots() { standinTables(); }
};

struct OptEmitRequest : OptEmitSlots, SemBenchRequest {
  explicit OptEmitRequest(int columns) {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    for (int k = 1; k <= columns; ++k) col(12, "C" + std::to_string(k), integerT);
  }
  // One round: {compaction seconds, emission seconds}; plan(builder, root)
  // gives the optimizer plan; before(root, mob), untimed, runs between the
  // compaction and the builder.
  template <class Plan, class Before>
  std::pair<double, double> round(std::string& text, Plan plan, Before before) {
    constexpr int64_t kAsBuilt = 2 | 4;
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
    before(q, mob);
    double emit = 0;
    {
      PlanBuild b(&env, q);
      QEP_t* p = plan(b, q);
      Clock::time_point e0 = Clock::now();
      EmitQep(&env, &b.st(), p, q);
      emit = secs(e0, Clock::now());
    }
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return {secs(t0, t1), emit};
  }
  // Rounds while the state runs, summed into compact and emit; a raised
  // error skips the benchmark. The rounds run.
  template <class Plan, class Before = void (*)(char*, MOB)>
  int64_t rounds(benchmark::State& state, std::string& text, Plan plan, double* compact, double* emit,
                 Before before = [](char*, MOB) {}) {
    int64_t n = 0;
    excStatus_t st;
    excTry(
        env.exceptions, st,
        [&] {
          for (auto _ : state) {
            auto [c, e] = round(text, plan, before);
            *compact += c;
            *emit += e;
            ++n;
          }
        },
        [&](excStatus_t& x) {
          state.SkipWithError(x.peType->acMessage);
          x.peType = nullptr;
        },
        excNoFinally);
    return n;
  }
};
