// The engine bridge's frame against a direct engine call: al_col_info with
// tracing off, without and with a statement time-out, against col_info on
// the same fake engine (lean mode: an unordered_map lookup, no lock); and
// al_rel_info for a user that has a transaction, without time-out, against
// rel_info on the same fake. The admission of a parallel section's workers
// (utlParaThreadBegin and utlParaThreadEnd) against std::counting_semaphore:
// one thread with room to spare, and four threads against a limit of two (30
// of the section's 32 places taken beforehand).
#include <benchmark/benchmark.h>

#include <semaphore>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr CID kCols = 1024;

struct Request {
  Request() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    fakeLean(true);
    for (CID c = 1; c <= kCols; c++) {
      fakeSetInfo(c, 39, static_cast<int64_t>(c * 3));
      fakeSetRelInfo(c, 258, static_cast<int64_t>(c * 5));
    }
    user.trncor = 1;
    user.lIsoLevel = 1001;
    xTraceLevel = 0;
    xSuppressTrace = 0;
    if (x_startup.maxusers < 1) x_startup.maxusers = 1;
    utlCreateGlobalHeaps(&env, false);
  }
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
};

Request& request() {
  static Request r;
  return r;
}

void BM_direct_col_info(benchmark::State& state) {
  request();
  CID c = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(col_info(c, 39));
    c = c % kCols + 1;
  }
}
BENCHMARK(BM_direct_col_info);

void BM_al_col_info(benchmark::State& state) {
  Request& r = request();
  r.env.lTimeout = state.range(0);
  CID c = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(al_col_info(&r.env, c, 39));
    c = c % kCols + 1;
  }
  r.env.lTimeout = 0;
}
// 0: no time-out; a day: clock reads, time-out handed over and switched off,
// duration check.
BENCHMARK(BM_al_col_info)->Arg(0)->Arg(86400);

void BM_direct_rel_info(benchmark::State& state) {
  request();
  EID d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rel_info(d, 258));
    d = d % kCols + 1;
  }
}
BENCHMARK(BM_direct_rel_info);

void BM_al_rel_info(benchmark::State& state) {
  Request& r = request();
  EID d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(al_rel_info(&r.env, d, 258));
    d = d % kCols + 1;
  }
}
BENCHMARK(BM_al_rel_info);

// What two of the time-out path's clock reads cost by themselves.
void BM_clock_gettime_pair(benchmark::State& state) {
  for (auto _ : state) {
    alTime a{}, b{};
    alGetTime(&a);
    alGetTime(&b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_clock_gettime_pair);

// ---- Admission of workers ----------------------------------------------------

// The request's section, opened once; `taken` places held by nobody.
void openSection(Request& r, int taken) {
  if (!r.env.pParaCtrl) {
    fakeRecord(false);
    r.user.hCtx = 1;
    utlBeginParallel(&r.env);
  }
  for (int i = 0; i < taken; i++) utlParaThreadBegin(&r.env);
}
void giveBack(Request& r, int taken) {
  for (int i = 0; i < taken; i++) utlParaThreadEnd(&r.env);
}

void BM_para_admit(benchmark::State& state) {
  Request& r = request();
  openSection(r, 0);
  for (auto _ : state) {
    utlParaThreadBegin(&r.env);
    utlParaThreadEnd(&r.env);
  }
}
BENCHMARK(BM_para_admit);

void BM_semaphore_admit(benchmark::State& state) {
  static std::counting_semaphore<32> sem(32);
  for (auto _ : state) {
    sem.acquire();
    sem.release();
  }
}
BENCHMARK(BM_semaphore_admit);

constexpr int kTakenForTwo = 30;

void BM_para_admit_limit2(benchmark::State& state) {
  Request& r = request();
  if (state.thread_index() == 0) openSection(r, kTakenForTwo);
  for (auto _ : state) {
    utlParaThreadBegin(&r.env);
    utlParaThreadEnd(&r.env);
  }
  if (state.thread_index() == 0) giveBack(r, kTakenForTwo);
}
BENCHMARK(BM_para_admit_limit2)->Threads(4)->UseRealTime();

void BM_semaphore_admit_limit2(benchmark::State& state) {
  static std::counting_semaphore<32> sem(2);
  for (auto _ : state) {
    sem.acquire();
    sem.release();
  }
}
BENCHMARK(BM_semaphore_admit_limit2)->Threads(4)->UseRealTime();

}  // namespace
