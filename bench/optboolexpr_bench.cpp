// Stored boolean predicates: psmGetPredExprSize and expEmitExpr of the
// compacted WHERE of "c1 = 1 and c2 between 1 and 5 and ..." (250
// comparisons and 250 ranges, merged as a prepare's rewrite merges them),
// against semCompactExpression of the same analysed predicate;
// "over_compact" (target at most 2). Statements are analysed afresh each
// round, untimed, since compaction and emission write into the tree.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

using opt::linked;

// The table gets this many columns and the predicate one conjunct for each, so this one number
// sets the size of both.
constexpr int kColumns = 500;
constexpr int64_t kAsBuilt = 2 | 4;

// Request lists this base first because bases are constructed in that order, so standinTables()
// has run before SemBenchRequest's constructor starts.
struct Slots {
  Slots() { standinTables(); }
};

struct Request : Slots, SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W0", 'B', 20, 0);
    for (int k = 1; k <= kColumns; ++k) col(20, "C" + std::to_string(k), integerT);
  }
  // Each call makes its own chunk source and records it in chunks. The returned tree is
  // uncompacted and is to be used only until end().
  char* analyse(std::string& text, MOB* mob) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    chunks.push_back(pcb.Chunkmgr);
    xparser(&env, text.data(), &pcb);
    return reinterpret_cast<char*>(semQuery(&env, pcb.Chunkmgr, nullptr, kAsBuilt, mob, nullptr));
  }
  // Ends the round: trees, memory objects and images from the call heap are invalid afterwards.
  // Clearing the list keeps the next round from destroying the same chunk sources twice.
  void end() {
    for (auto* c : chunks) memDestroyChunkSource(&env, c);
    chunks.clear();
    hpFreeAll(&env, x_CallHeap);
  }
  std::vector<decltype(parsecb{}.Chunkmgr)> chunks;
};

// Gives the root of the predicate, stepping through a 2108 node to the expression it wraps; null
// when the query has no WHERE. The result depends on when it is called, before or after
// compaction.
char* where(char* q) {
  char* w = linked(q, semQUERY_rpWhere);
  if (w && opt::word(w, 0) == 2108) w = linked(w, semBOOL_EXPR_rpExpr);
  return w;
}

void BM_boolexpr(benchmark::State& state) {
  Request r;
  std::string text = "select c1 from w0 where c1 = 1";
  // Odd k adds an equality and even k a range: k = 2 gives "c2 between 1 and 2", k = 3 gives "c3 =
  // 3".
  for (int k = 2; k <= kColumns; ++k)
    text += " and c" + std::to_string(k) + (k % 2 ? " = " + std::to_string(k) : " between 1 and " + std::to_string(k));
  double emit = 0, compact = 0;
  int64_t rounds = 0, bytes = 0;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          MOB mob = nullptr;
          char* q = r.analyse(text, &mob);
          // Runs before either side is timed, so both work on the merged predicate.
          semOpt(&r.env, reinterpret_cast<XLONG*>(q), mob);
          // Taken before semCompactTree, since afterwards the same look-up serves the compacted
          // form that emission needs.
          char* plain = where(q);
          semCompactTree(&r.env, q, mob);
          MOB out = mobInstantiate(&r.env, 4000, 2000, x_CallHeap);
          Clock::time_point c0 = Clock::now();
          char* image = semCompactExpression(&r.env, plain, out);
          Clock::time_point c1 = Clock::now();
          benchmark::DoNotOptimize(image);
          {
            // The inner block destroys b before r.end() frees the call heap.
            PlanBuild b(&r.env, q);
            b.prepare(q, 1);
            optPlanInfo_t& s = b.st();
            char* tree = where(q);
            psmResolveInfo_t ri{};
            ri.Mob = s.mobMemSrc;
            ri.pvColumnOffsets = s.astColSymTab;
            ri.astVarSymTable = s.astVarSymTab;
            ri.astAggTable = s.astAggTab;
            ri.astSubQueryTable = s.astSubQTab;
            ri.pstCode = &s.Code;
            ri.pstData = &s.Data;
            ri.pstThread = &s.Thread;
            ri.envptr = &r.env;
            Clock::time_point e0 = Clock::now();
            // The sizing pass counts towards the emission time, as expEmitExpr needs its result.
            const int64_t size = psmGetPredExprSize(&r.env, tree);
            const int64_t off = expEmitExpr(&r.env, tree, &ri, size);
            Clock::time_point e1 = Clock::now();
            benchmark::DoNotOptimize(off);
            emit += secs(e0, e1);
            compact += secs(c0, c1);
            bytes += size;
            // Only emission is reported as iteration time; compaction shows up only in the ratio.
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
  // An exception in the first round leaves both sums at zero, with nothing to divide.
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["tree_bytes"] = static_cast<double>(bytes) / static_cast<double>(rounds);
}
BENCHMARK(BM_boolexpr)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
