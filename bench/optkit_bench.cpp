// The plan emission kit's two hot steps, each against an anchor timed in the
// same round. Statements are analysed afresh each round, untimed, since
// compaction and emission write into the analysed tree.
// BM_colref: optGetMapColRef over the 2,000 columns of a select over 10
// joined instances (each joined since its columns were last mapped, so every
// reference emits a map node), against a std::vector<int64_t> loop writing
// the node's words into as many heap blocks; "over_anchor" (target at most 3);
// "cell_ns_per_col" the call-heap allocation of one map-list cell, which each
// reference makes, timed alone, and "over_anchor_less_cells" the ratio
// without it; "members_ns_per_col" the node's four segment members (node,
// statistics buffer, state object, attribute word) appended alone.
// BM_expr: expEmitExpr of c1 + ... + c100 (a 200-node tree with its header)
// against semCompactExpression of the same analysed expression (its column
// symbols numbered by the statement's compaction);
// "over_compact" (target at most 2).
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
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

using opt::linked;

constexpr int kTables = 10;
constexpr int kColsPerTable = 200;
constexpr int kSumTerms = 100;
constexpr int64_t kAsBuilt = 2 | 4;
constexpr int64_t kMapWords = 14;

// The database slots exist before the request sets slot 0 up.
struct Slots {
  Slots() { standinTables(); }
};

struct Request : Slots, SemBenchRequest {
  Request() {
    for (int t = 0; t < kTables; ++t) {
      ddFakeAddTable(&env, "SALES", ("W" + std::to_string(t)).c_str(), 'B', 20 + t, 0);
      for (int k = 1; k <= kColsPerTable; ++k) col(20 + t, "C" + std::to_string(k), integerT);
    }
  }
  // The analysed statement (not compacted), in a memory object that lives
  // until the round's end().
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

template <class Round>
void run(benchmark::State& state, Request& r, Round round) {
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

void BM_colref(benchmark::State& state) {
  Request r;
  std::string text = "select ";
  for (int t = 0; t < kTables; ++t)
    for (int k = 1; k <= kColsPerTable; ++k)
      text += (t || k > 1 ? ", w" : "w") + std::to_string(t) + ".c" + std::to_string(k);
  text += " from w0";
  for (int t = 1; t < kTables; ++t) text += ", w" + std::to_string(t);
  double emit = 0, anchor = 0, cellTime = 0, memberTime = 0;
  int64_t rounds = 0, maps = 0;
  run(state, r, [&] {
    MOB mob = nullptr;
    char* q = r.analyse(text, &mob);
    semCompactTree(&r.env, q, mob);
    {
      PlanBuild b(&r.env, q);
      b.prepare(q, kTables * kColsPerTable);
      optPlanInfo_t& s = b.st();
      for (int64_t t = 0; t < s.nTables; ++t) {
        s.astTables[t].sJoin = 1;
        s.astTables[t].lMetaAttOff = 8 * t;
        s.astTables[t].lFkAttOff = 8 * t + 4;
      }
      const int64_t n = s.nColumns;
      std::vector<optNcol> cols(static_cast<size_t>(n));
      const int64_t code = s.Code.lNextOffset;
      Clock::time_point t0 = Clock::now();
      for (int64_t c = 0; c < n; ++c) optGetMapColRef(&r.env, &s, c, &cols[static_cast<size_t>(c)]);
      Clock::time_point t1 = Clock::now();
      benchmark::DoNotOptimize(cols.data());
      maps += (s.Code.lNextOffset - code) / (8 * kMapWords);
      // The anchor: the same words into one new heap block per column.
      std::vector<std::vector<int64_t>> blocks(static_cast<size_t>(n));
      Clock::time_point a0 = Clock::now();
      for (int64_t c = 0; c < n; ++c) {
        const semCST_t& cs = s.astColSymTab[c];
        const TableInfo_t& ti = s.astTables[cs.shInstanceNum];
        std::vector<int64_t>& w = blocks[static_cast<size_t>(c)];
        w.reserve(kMapWords);
        w.insert(w.end(), {34, 8 * kMapWords, 1, 8 * c, 0, 98, cs.lBaseAttOff, ti.lMetaAttOff, ti.lFkAttOff,
                           ti.lCurSel, 8 * (n + c), cs.lDomId, s.lQryRidOff, 0});
      }
      Clock::time_point a1 = Clock::now();
      benchmark::DoNotOptimize(blocks.data());
      benchmark::ClobberMemory();
      // The map list's cells alone: one call-heap block per column, as the
      // list's entries must be (its pruning frees them there).
      std::vector<void*> cells(static_cast<size_t>(n));
      Clock::time_point c0 = Clock::now();
      for (int64_t c = 0; c < n; ++c) cells[static_cast<size_t>(c)] = hpAlloc(&r.env, x_CallHeap, sizeof(optColMap));
      Clock::time_point c1 = Clock::now();
      for (void* c : cells) hpFree(&r.env, x_CallHeap, c);
      // The node's members alone, as the map appends them (after the plan's).
      Clock::time_point m0 = Clock::now();
      for (int64_t c = 0; c < n; ++c) {
        int64_t off = 0;
        optSegMem_t* m = psmAppendMember(&r.env, s.mobMemSrc, &s.Code, QEP_OP_MAP, 8 * kMapWords, &off);
        psmReservation run[] = {
            {SEGMEM_BUFFER, QEP_STATS_SIZE, 0}, {QEP_OP_MAP, qepStateObjSize(QEP_OP_MAP, 1), 0}, {SEGMEM_BUFFER, 8, 0}};
        psmEmitReservations(&r.env, s.mobMemSrc, &s.Thread, run, 3);
        benchmark::DoNotOptimize(m);
      }
      Clock::time_point m1 = Clock::now();
      memberTime += secs(m0, m1);
      emit += secs(t0, t1);
      anchor += secs(a0, a1);
      cellTime += secs(c0, c1);
      state.SetIterationTime(secs(t0, t1));
    }
    r.end();
    ++rounds;
  });
  if (rounds == 0) return;
  state.counters["over_anchor"] = emit / anchor;
  state.counters["maps_per_round"] = static_cast<double>(maps) / static_cast<double>(rounds);
  state.counters["ns_per_col"] = emit * 1e9 / static_cast<double>(rounds) / (kTables * kColsPerTable);
  state.counters["cell_ns_per_col"] = cellTime * 1e9 / static_cast<double>(rounds) / (kTables * kColsPerTable);
  state.counters["over_anchor_less_cells"] = (emit - cellTime) / anchor;
  state.counters["members_ns_per_col"] = memberTime * 1e9 / static_cast<double>(rounds) / (kTables * kColsPerTable);
}
BENCHMARK(BM_colref)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The PSM_EXPR of the first projection item.
char* firstExpr(char* q) { return linked(linked(q, semQUERY_rpProj), semPROJNODE_rpArg); }

void BM_expr(benchmark::State& state) {
  Request r;
  std::string text = "select w0.c1";
  for (int k = 2; k <= kSumTerms; ++k) text += " + w0.c" + std::to_string(k);
  text += " from w0";
  double emit = 0, compact = 0;
  int64_t rounds = 0, bytes = 0;
  run(state, r, [&] {
    MOB mob = nullptr;
    char* q = r.analyse(text, &mob);
    char* plain = firstExpr(q);
    // The statement's compaction numbers the column symbols the analysed
    // expression's column nodes point at; the expression itself stays.
    semCompactTree(&r.env, q, mob);
    MOB out = mobInstantiate(&r.env, 4000, 2000, x_CallHeap);
    Clock::time_point c0 = Clock::now();
    char* image = semCompactExpression(&r.env, plain, out);
    Clock::time_point c1 = Clock::now();
    benchmark::DoNotOptimize(image);
    {
      PlanBuild b(&r.env, q);
      b.prepare(q, 1);
      optPlanInfo_t& s = b.st();
      char* tree = firstExpr(q);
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
      const int64_t size = 48 + opt::word(tree, semPSM_EXPR_exprSize);
      if (opt::word(image, semPSM_EXPR_exprSize) != opt::word(tree, semPSM_EXPR_exprSize))
        state.SkipWithError("the two compactions differ");
      Clock::time_point e0 = Clock::now();
      const int64_t off = expEmitExpr(&r.env, tree, &ri, size);
      Clock::time_point e1 = Clock::now();
      benchmark::DoNotOptimize(off);
      emit += secs(e0, e1);
      compact += secs(c0, c1);
      bytes += size;
      state.SetIterationTime(secs(e0, e1));
    }
    r.end();
    ++rounds;
  });
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["tree_bytes"] = static_cast<double>(bytes) / static_cast<double>(rounds);
}
BENCHMARK(BM_expr)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
