// The tuple iterator: col_scan_init and col_scan_next to the end over 10^7
// tuples of a selection, clustered (runs of 1,000) and uniform at 1/10 and
// 1/100, against a loop over a std::vector<uint64_t> of the same tuples and
// against CRoaring's iterator (roaring_init_iterator and
// roaring_advance_uint32_iterator) on the same set (target: within 4x of
// CRoaring on the clustered set).
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "bench/cpu_benchset.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kTuples = 10000000;

uint32_t g_db = 0;

void mount_once() { g_db = cpu_bench_session("corvane-cpuiter"); }

BenchSet make_set(uint64_t shape) { return bench_tuple_set(g_db, kTuples, shape); }

void BM_Iterate(benchmark::State& st) {
  mount_once();
  static BenchSet sets[3] = {make_set(0), make_set(10), make_set(100)};
  const BenchSet& s = sets[st.range(0)];
  double t_col = 0, t_vec = 0, t_roar = 0;
  uint64_t sum = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    ITERCTX c{};
    for (uint64_t t = col_scan_init(s.col, &c); t != 0; t = col_scan_next(&c)) sum += t;
    if (col_scan_fini(&c) != 0) std::abort();
    auto t1 = Clock::now();
    for (uint64_t t : s.tids) sum -= t;
    benchmark::DoNotOptimize(sum);
    auto t2 = Clock::now();
    roaring_uint32_iterator_t it;
    roaring_init_iterator(s.r, &it);
    uint64_t rsum = 0;
    while (it.has_value) {
      rsum += it.current_value;
      roaring_advance_uint32_iterator(&it);
    }
    auto t3 = Clock::now();
    if (sum != 0) std::abort();  // the iterator gave exactly the tuples
    benchmark::DoNotOptimize(rsum);
    t_col += secs(t0, t1);
    t_vec += secs(t1, t2);
    t_roar += secs(t2, t3);
  }
  const double n = static_cast<double>(st.iterations()) * kTuples;
  st.counters["col ns"] = t_col / n * 1e9;
  st.counters["vec ns"] = t_vec / n * 1e9;
  st.counters["roaring ns"] = t_roar / n * 1e9;
  st.counters["col/roaring"] = t_col / t_roar;
  st.counters["col/vec"] = t_col / t_vec;
}
// 0 clustered, 1 uniform 1/10, 2 uniform 1/100.
BENCHMARK(BM_Iterate)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
