// col_dump of a LOGICAL column of 10^7 tuples, clustered (runs of 1,000
// with gaps of 1,000) and uniform at 1/10, into a caller's array, against
// CRoaring's roaring_bitmap_to_uint32_array on the same set (run-optimized)
// into an array of its own, in one run (target: at most 3x). The dump
// writes 64-bit tuple numbers, CRoaring 32-bit ones.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kTuples = 10000000;

uint32_t g_db = 0;

struct Set {
  std::vector<uint64_t> tids;
  CID col = 0;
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
  s.col = col_create_i(g_db, 1, 17, 3);
  col_gen_logical(g_db, s.col, t);
  vec_freetemp(t);
  s.r = roaring_bitmap_create();
  std::vector<uint32_t> v32(s.tids.begin(), s.tids.end());
  roaring_bitmap_add_many(s.r, v32.size(), v32.data());
  roaring_bitmap_run_optimize(s.r);
  return s;
}

void BM_Dump(benchmark::State& st) {
  g_db = cpu_bench_session("corvane-cpuload");
  static Set sets[2] = {make_set(0), make_set(10)};
  const Set& s = sets[st.range(0)];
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
