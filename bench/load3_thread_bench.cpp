// The three-phase load's hand-over: sets of 8 token slots of 65,536 tokens
// handed to the load thread, which loads each set with one multi-column
// call, against the same slots set up and loaded one by one on the calling
// thread (NSLOTS 1, inline). The fake engine charges a fixed cost per load
// call and per slot loaded, so the ratio shows what the multi call saves
// when the engine's cost per call dominates.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "server/jastrel/load/load3.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int kSlots = 8;
constexpr uint32_t kTokens = 65536;
constexpr auto kCallCost = std::chrono::microseconds(400);
constexpr auto kSlotCost = std::chrono::microseconds(25);

void spin(std::chrono::microseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
  }
}

struct Load3Session {
  excStack_t stack;
  envblock env{};
  userctrl user{};
  LoadGlobals3 g{};
  LoadColInfo3 cols[kSlots] = {};
  int64_t sent[kSlots] = {};
  int32_t tokensSent[kSlots] = {};
  std::vector<VALS*> vals;
  explicit Load3Session(int64_t slots) {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.curdb = -1;
    env.xactive = &user;
    user.hCtx = 1;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    fakeLean(true);
    fakeRecord(false);
    fakeOnCall([](const std::string& name) {
      if (name == "col_load_multi")
        spin(kCallCost + kSlotCost * kSlots);
      else if (name == "col_load")
        spin(kCallCost + kSlotCost);
    });
    for (int c = 0; c < kSlots; c++) {
      cols[c].ulAttr = static_cast<AID>(1001 + c);
      cols[c].lDomainId = static_cast<DID>(70 + c);
      cols[c].lColNo = c + 1;
      cols[c].siNullable = 1;
      cols[c].bDomainSkipped = 1;
      auto* v = static_cast<VALS*>(std::calloc(1, offsetof(VALS, u) + kTokens * 4));
      v->argc = kTokens;
      v->arytype = LOAD3_VALS_TOKENS;
      vals.push_back(v);
    }
    g.hCtx = -1;
    g.nMulti = slots;
    g.lNumCols = kSlots;
    g.pstLoadInfo = cols;
    g.plSentValues = sent;
    g.pbTokensSent = tokensSent;
    g.ulRel = 30;
    InitThreadInfo(&g.pstFillThreadInfo, slots);
    InitThreadInfo(&g.pstLoadThreadInfo, slots);
    WdbMutexCreate(&g.hLoadMutex, nullptr, false);
    WdbEventCreate(&g.hLoadEvent, nullptr, false);
    WdbEventCreate(&g.hReadyEvent, nullptr, false);
    user.p3Phaze = &g;
  }
  ~Load3Session() {
    WaitLoadThread(&env);
    user.p3Phaze = nullptr;
    // The slots' arrays are this session's.
    for (LoadThreadInfo3* set : {g.pstFillThreadInfo, g.pstLoadThreadInfo})
      for (int64_t i = 0; i < set->nSlots; i++) set->pSlots[i].pstVals = nullptr;
    FreeThreadInfo(g.pstFillThreadInfo, g.nMulti);
    FreeThreadInfo(g.pstLoadThreadInfo, g.nMulti);
    WdbMutexClose(&g.hLoadMutex);
    WdbEventClose(&g.hLoadEvent);
    WdbEventClose(&g.hReadyEvent);
    for (VALS* v : vals) std::free(v);
    fakeOnCall(nullptr);
    utlDestroyGlobalHeaps(&env);
  }
  // The fill set's slot i holds column i's tokens.
  void fill(LoadSlotInfo3& s, int c) {
    s.iLoadState = LOAD3_SLOT_TOKENS;
    s.pstInfo = &cols[c];
    s.pstVals = vals[static_cast<size_t>(c)];
    s.pstVals->argc = kTokens;
  }
};

void BM_HandOverSets(benchmark::State& state) {
  Load3Session s(kSlots);
  for (auto _ : state) {
    LoadThreadInfo3* set = s.g.pstFillThreadInfo;
    for (int c = 0; c < kSlots; c++) s.fill(set->pSlots[c], c);
    set->nCurrentSlot = kSlots;
    if (MultiLoad(&s.env) < 0) state.SkipWithError("hand-over failed");
  }
  // The last set is loaded before the clock stops.
  if (WaitLoadThread(&s.env) < 0) state.SkipWithError("load failed");
  state.SetItemsProcessed(state.iterations() * kSlots * kTokens);
}
BENCHMARK(BM_HandOverSets)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: each slot set up, loaded and cleaned up by the caller.
void BM_InlineSlots(benchmark::State& state) {
  Load3Session s(1);
  LoadSlotInfo3 slot{};
  char err[144];
  for (auto _ : state) {
    for (int c = 0; c < kSlots; c++) {
      s.fill(slot, c);
      CID col = 0, dom = 0, sel = 0;
      if (SetupColumnData(&s.env, &s.g, err, &slot, &col, &dom, &sel) < 0) state.SkipWithError("set-up failed");
      if (load3::ld_col_load(&s.env, col, sel, dom, slot.pstVals) < 0) state.SkipWithError("load failed");
      CleanupColumnData(&s.env, &s.g, err, &slot.ulSelector, &slot.ulNewSelector);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSlots * kTokens);
}
BENCHMARK(BM_InlineSlots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
