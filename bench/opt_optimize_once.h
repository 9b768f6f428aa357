// One round of the optimizer benchmarks: the statement parsed, analysed and
// compacted (untimed), then OptimizeQEP timed.
#pragma once

#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"

// Seconds of OptimizeQEP; *planned is cleared when it gives no plan. flat:
// each WHERE conjunct made a predicate of its own first (untimed), as the
// rewriting leaves them.
inline double optimizeOnce(OptEmitRequest& r, const std::string& sql, bool* planned, bool flat = false) {
  constexpr int64_t kAsBuilt = 2 | 4;
  std::string text = sql;
  envblock* env = &r.env;
  parsecb pcb{};
  pcb.Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb.Chunkmgr = memCreateChunkSource(env, nullptr, nullptr, 1);
  xparser(env, text.data(), &pcb);
  MOB mob = nullptr;
  char* q = reinterpret_cast<char*>(semQuery(env, pcb.Chunkmgr, nullptr, kAsBuilt, &mob, nullptr));
  semCompactTree(env, q, mob);
  if (flat) planFlattenWhere(env, mob, q);
  double t = 0;
  {
    PlanBuild b(env, q);
    auto a = Clock::now();
    QEP_t* plan = OptimizeQEP(env, &b.st(), q);
    t = secs(a, Clock::now());
    benchmark::DoNotOptimize(plan);
    *planned = *planned && plan != nullptr;
  }
  memDestroyChunkSource(env, pcb.Chunkmgr);
  hpFreeAll(env, x_CallHeap);
  return t;
}
