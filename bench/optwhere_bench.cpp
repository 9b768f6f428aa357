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
#include "bench/sem_request.h"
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
constexpr int64_t kAsBuilt = 2 | 4;

struct Slots {
  Slots() { standinTables(); }
};

struct Request : Slots, SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W0", 'B', 20, 0);
    for (int k = 1; k <= kCols; ++k) col(20, "C" + std::to_string(k), integerT);
  }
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

// The leaf comparisons of the manager's restrictions on instance 0.
std::vector<char*> leaves(PREDMGR* pm) {
  int64_t* ids = nullptr;
  const int64_t n = GetRestrictionsOnTab(pm, 0, &ids, 0);
  std::vector<char*> work, out;
  for (int64_t i = n - 1; i >= 0; --i) work.push_back(pmGetPredicate(pm, ids[i])->pcExpr);
  while (!work.empty()) {
    char* e = work.back();
    work.pop_back();
    if (word(e, 0) != optTAG_PANDN) {
      out.push_back(e);
      continue;
    }
    for (int64_t i = word(e, semPANDN_nItems) - 1; i >= 0; --i) work.push_back(linked(e, semPANDN_rpFirst + i));
  }
  return out;
}

void BM_where(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Request r;
  std::string text = "select c1 from w0 where ";
  for (int k = 0; k < n; ++k)
    text += (k ? " and c" : "c") + std::to_string(k % kCols + 1) + " = " + std::to_string(k + 1);
  double emit = 0, compact = 0;
  int64_t rounds = 0, nodes = 0;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          MOB mob = nullptr;
          char* q = r.analyse(text, &mob);
          Clock::time_point c0 = Clock::now();
          semCompactTree(&r.env, q, mob);
          Clock::time_point c1 = Clock::now();
          {
            PlanBuild b(&r.env, q);
            b.prepare(q, 1);
            optPlanInfo_t& s = b.st();
            std::vector<char*> preds = leaves(s.Predmgr);
            std::vector<semPredicate> table(preds.size());
            std::vector<PREDID> ids;
            for (size_t i = 0; i < preds.size(); ++i) {
              table[i].pcExpr = preds[i];
              ids.push_back(static_cast<PREDID>(i));
            }
            s.Predmgr->aPredInfoTable = table.data();
            s.Predmgr->NumPreds = static_cast<PREDID>(table.size());
            QEP_t* f = b.filter(b.scan(0), ids);
            const int64_t code = s.Code.lNextOffset;
            Clock::time_point e0 = Clock::now();
            const int64_t last = EmitNode(&r.env, &s, f);
            Clock::time_point e1 = Clock::now();
            benchmark::DoNotOptimize(last);
            if (static_cast<int>(preds.size()) != n) state.SkipWithError("not one predicate per comparison");
            nodes += (s.Code.lNextOffset - code) / (15 * 8);
            emit += secs(e0, e1);
            compact += secs(c0, c1);
            state.SetIterationTime(secs(e0, e1));
          }
          r.end();
          ++rounds;
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["nodes_per_round"] = static_cast<double>(nodes) / static_cast<double>(rounds);
  state.counters["ns_per_pred"] = emit * 1e9 / static_cast<double>(rounds) / n;
}
BENCHMARK(BM_where)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
