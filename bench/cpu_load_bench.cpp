// col_dump of a LOGICAL column of 10^7 tuples, clustered (runs of 1,000
// with gaps of 1,000) and uniform at 1/10, into a caller's array, against
// CRoaring's roaring_bitmap_to_uint32_array on the same set (run-optimized)
// into an array of its own, in one run (target: at most 3x). The dump
// writes 64-bit tuple numbers, CRoaring 32-bit ones.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "bench/cpu_benchset.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kTuples = 10000000;

uint32_t g_db = 0;

BenchSet make_set(uint64_t shape) { return bench_tuple_set(g_db, kTuples, shape); }

void BM_Dump(benchmark::State& st) {
  g_db = cpu_bench_session("corvane-cpuload");
  static BenchSet sets[2] = {make_set(0), make_set(10)};
  const BenchSet& s = sets[st.range(0)];
  std::vector<EID> out(kTuples);
  std::vector<uint32_t> rout(kTuples);
  double t_col = 0, t_roar = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    const int n = col_dump(s.col, 0, out.data(), static_cast<uint32_t>(kTuples));
    auto t1 = Clock::now();
    roaring_bitmap_to_uint32_array(s.r, rout.data());
    auto t2 = Clock::now();
    if (n != static_cast<int>(kTuples) || out.back() != s.tids.back() || rout.back() != s.tids.back()) std::abort();
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(rout.data());
    t_col += secs(t0, t1);
    t_roar += secs(t1, t2);
  }
  const double it = static_cast<double>(st.iterations());
  st.counters["col ms"] = t_col / it * 1e3;
  st.counters["roaring ms"] = t_roar / it * 1e3;
  st.counters["col/roaring"] = t_col / t_roar;
}
// 0 clustered, 1 uniform 1/10.
BENCHMARK(BM_Dump)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
