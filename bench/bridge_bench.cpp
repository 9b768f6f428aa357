// The engine bridge's frame against a direct engine call: al_col_info with
// tracing off, without and with a statement time-out, against col_info on
// the same fake engine (lean mode: an unordered_map lookup, no lock); and
// al_rel_info for a user that has a transaction, without time-out, against
// rel_info on the same fake.
#include <benchmark/benchmark.h>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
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

}  // namespace
