// The routine executor's own cost: a routine looping 100,000 times over an
// integer increment into a variable and a loop condition (two `eval`s, a
// `test` and a `jump` per round) against a C++ loop calling
// expEvalExpression on the same two trees as often (target: within 1.3x);
// and calls per second of an empty procedure through rtnCallRoutine with
// its blob cached.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/prs_request.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/psm/testing/psmfakes.h"
#include "server/jastrel/exec/psm/testing/rtntrees.h"

namespace {

constexpr int64_t kRounds = 100000;
constexpr int64_t kLoop = 700, kEmpty = 701;
constexpr int64_t LT = 7;
// i at 0, n at 16, the truth word at 32, the comparison's scratch at 40.
constexpr int64_t kI = 0, kN = 16, kTruth = 32, kThread = 72;

struct Setup {
  PrsBenchRequest r;
  Trees trees{&r.env};
  const XLONG* incr = nullptr;
  const XLONG* cond = nullptr;
  Setup() {
    psmFakeStart(&r.env);
    rtnGlobalAlloc(&r.env);
    incr = trees.header(trees.add(trees.var(kI), trees.integer(1)));
    cond = trees.compare(kI, LT, kN, 40);
    // LOOP: i := i + 1; w := i < n; IF NOT w THEN LEAVE; END LOOP
    Prog p(kLoop, trees);
    p.a.code({W(rtnOP_ALLOC), W(kThread)});
    p.eval(incr, kI);
    p.eval(cond, kTruth, rtnWHILE);
    p.a.code({W(rtnOP_TEST), AtCode(16 + 2 * 32 + 24 + 16), W(kTruth)});
    p.a.code({W(rtnOP_JUMP), AtCode(16)});
    p.a.code({W(rtnOP_RETURN)});
    psmFakePutBlob(&r.env, p.build());
    RtnAsm e(kEmpty);
    e.code({W(rtnOP_ALLOC), W(0)});
    e.code({W(rtnOP_RETURN)});
    psmFakePutBlob(&r.env, e.build());
  }
  ~Setup() {
    rtnDiagFree(&r.env);
    rtnGlobalFree(&r.env);
    psmFakeStop(&r.env);
  }
};

void BM_LoopThroughTheExecutor(benchmark::State& state) {
  Setup s;
  alignas(8) char mem[32];
  rtnPent entries[2] = {intAt(0), intAt(16)};
  rtnParms parms{2, mem, entries};
  for (auto _ : state) {
    setInt(mem, 0);
    setInt(mem + 16, kRounds);
    rtnCallRoutine(&s.r.env, kLoop, &parms, nullptr);
    if (valueAt(mem) != kRounds) state.SkipWithError("wrong count");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

void BM_LoopByHand(benchmark::State& state) {
  Setup s;
  alignas(8) char thread[kThread];
  const char* incr = reinterpret_cast<const char*>(s.incr);
  const char* cond = reinterpret_cast<const char*>(s.cond);
  for (auto _ : state) {
    setInt(thread + kI, 0);
    setInt(thread + kN, kRounds);
    for (;;) {
      expEvalExpression(&s.r.env, incr, thread + kI, thread);
      expEvalExpression(&s.r.env, cond, thread + kTruth, thread);
      if (rtnGetWord(thread + kTruth) != 1) break;
    }
    if (valueAt(thread) != kRounds) state.SkipWithError("wrong count");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

void BM_EmptyProcedureCall(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(rtnCallRoutine(&s.r.env, kEmpty, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LoopThroughTheExecutor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopByHand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyProcedureCall);

}  // namespace
