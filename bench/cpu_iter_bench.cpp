// The tuple iterator: col_scan_init and col_scan_next to the end over 10^7
// tuples of a selection, clustered (runs of 1,000) and uniform at 1/10 and
// 1/100, against a loop over a std::vector<uint64_t> of the same tuples and
// against CRoaring's iterator (roaring_init_iterator and
// roaring_advance_uint32_iterator) on the same set (target: within 4x of
// CRoaring on the clustered set).
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kTuples = 10000000;

uint32_t g_db = 0;

void mount_once() { g_db = cpu_bench_session("corvane-cpuiter"); }

struct Set {
  std::vector<uint64_t> tids;
  CID sel = 0;
  roaring_bitmap_t* r = nullptr;
};

// shape 0: runs of 1,000 with gaps of 1,000; else one tuple in `shape`
// positions at random.
Set make_set(uint64_t shape) {
  Set s;
  s.tids.reserve(kTuples);
  if (shape == 0) {
    for (uint64_t run = 0; s.tids.size() < kTuples; run++)
      for (uint64_t k = 1; k <= 1000; k++) s.tids.push_back(run * 2000 + k);
  } else {
    std::mt19937_64 rng(shape);
    for (uint64_t base = 0; s.tids.size() < kTuples; base += shape) s.tids.push_back(base + 1 + rng() % shape);
  }
  VID t = vec_gettemp(g_db);
  for (size_t i = 0; i < s.tids.size(); i += 65536) {
    const size_t n = std::min<size_t>(65536, s.tids.size() - i);
    cast_int2bit(t, s.tids.data() + i, static_cast<UINT>(n), i ? 1 : 0);
  }
  s.sel = col_create_i(g_db, 1, 17, 3);
  col_gen_logical(g_db, s.sel, t);
  vec_freetemp(t);
  s.r = roaring_bitmap_create();
  std::vector<uint32_t> v32(s.tids.begin(), s.tids.end());
  roaring_bitmap_add_many(s.r, v32.size(), v32.data());
  roaring_bitmap_run_optimize(s.r);
  return s;
}

void BM_Iterate(benchmark::State& st) {
  mount_once();
  static Set sets[3] = {make_set(0), make_set(10), make_set(100)};
  const Set& s = sets[st.range(0)];
  double t_col = 0, t_vec = 0, t_roar = 0;
  uint64_t sum = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    ITERCTX c{};
    for (uint64_t t = col_scan_init(s.sel, &c); t != 0; t = col_scan_next(&c)) sum += t;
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
