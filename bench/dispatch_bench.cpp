// The entry's own cost: command 13 for a bound user through xeng_wdbres,
// against what any entry must do (clear a request context, take and release
// two uncontended locks, call a handler indirectly).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "bench/api_bench_user.h"

namespace {

void BM_Dispatch13(benchmark::State& state) {
  apiBenchUser();
  ApiRequest r(13, kBenchReceipt);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.run());
  }
}
BENCHMARK(BM_Dispatch13);

std::mutex m1, m2;
int64_t anchorHandler(unsigned char* p) { return p[7]; }
int64_t (*volatile handler)(unsigned char*) = anchorHandler;

void BM_Anchor(benchmark::State& state) {
  alignas(8) unsigned char block[216];
  for (auto _ : state) {
    memset(block, 0, sizeof block);
    benchmark::ClobberMemory();
    m1.lock();
    m1.unlock();
    m2.lock();
    m2.unlock();
    benchmark::DoNotOptimize(handler(block));
  }
}
BENCHMARK(BM_Anchor);

}  // namespace
