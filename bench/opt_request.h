// The plan emission benchmarks' request: the analysis benchmarks' request
// with the database slots set up before it, and statements analysed (not
// compacted) into memory objects that live until the round's end().
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/sem_request.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

// The database slots exist before the request sets slot 0 up.
struct OptBenchSlots {
  OptBenchSlots() { standinTables(); }
};

struct OptBenchRequest : OptBenchSlots, SemBenchRequest {
  static constexpr int64_t kAsBuilt = 2 | 4;
  char* analyse(std::string& text, MOB* mob) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    chunks.push_back(pcb.Chunkmgr);
    xparser(&env, text.data(), &pcb);
    return reinterpret_cast<char*>(semQuery(&env, pcb.Chunkmgr, nullptr, kAsBuilt, mob, nullptr));
  }
  void end() {
    for (auto* c : chunks) memDestroyChunkSource(&env, c);
    chunks.clear();
    hpFreeAll(&env, x_CallHeap);
  }
  std::vector<decltype(parsecb{}.Chunkmgr)> chunks;
};

// Runs round() once per iteration; an exception skips the benchmark with
// its message.
template <class Round>
void optBenchRun(benchmark::State& state, OptBenchRequest& r, Round round) {
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) round();
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
}
