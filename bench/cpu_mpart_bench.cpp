// The row-partitioned map operations: the set of values of a map of 4-byte
// elements at all of its positions and at every second one, and their
// largest value, through the worker threads at MC 1, 2 and 4 against the
// serial kernels (targets: MC 4 at least 2.5x faster than MC 1; MC 1
// within 1.15x of the serial kernel), and the values' set at MC 1 against
// a loop over a std::vector<uint32_t> setting a std::vector<bool> and
// counting its ones. The map holds 2^24 elements, with every thread-count
// divisor scaled down 16 times: 2^22 positions a partition, so 4 partitions
// of all positions at MC 4, as 2^28 elements make with the real divisors.
// Each figure is the median of five runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kLen = 1ull << 24;
constexpr uint64_t kMaxVal = 1ull << 24;
constexpr int kRuns = 5;

template <class F>
double median_secs(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; i++) {
    auto t0 = Clock::now();
    f();
    t.push_back(secs(t0, Clock::now()));
  }
  std::sort(t.begin(), t.end());
  return t[kRuns / 2];
}

void BM_MapPartitions(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cpumpart");
  const uint32_t step = static_cast<uint32_t>(st.range(0));  // 1 all positions, 2 every second
  std::mt19937_64 rng(9);
  std::vector<MVAL> vals(kLen);
  for (MVAL& v : vals) v = 1 + rng() % (kMaxVal - 1);
  VID map = vec_gettemp(db);
  map_assign(map, vals);
  VID X = vec_gettemp(db);
  if (step == 1)
    bit_mask(X, 1, kLen);
  else
    bit_pattern(X, 1, 2, 1, kLen / 2);
  // The reference: the same values at the same positions.
  std::vector<uint32_t> ref;
  for (uint64_t p = 1; p <= kLen; p += step) ref.push_back(static_cast<uint32_t>(vals[p - 1]));
  vals.clear();
  vals.shrink_to_fit();
  col_mpart_set_scale(16);
  const uint32_t mc0 = cdata.mop_cnt;
  for (auto _ : st) {
    VID B = vec_gettemp(db);
    uint64_t ref_ones = 0;
    const double t_ref = median_secs([&] {
      std::vector<bool> seen(kMaxVal);
      for (uint32_t v : ref) seen[v] = true;
      ref_ones = static_cast<uint64_t>(std::count(seen.begin(), seen.end(), true));
    });
    const double t_ser = median_secs([&] { map2bit_ndx(B, map, X); });
    if (bit_ones(B) != ref_ones) std::abort();
    CCTX c = map->ctxreg;
    mreg_open(c);
    MVAL smax = 0;
    const double t_sermax = median_secs([&] { smax = mreg_minmax(c, X, 2); });
    double t_bits[3], t_max[3];
    for (int i = 0; i < 3; i++) {
      cdata.mop_cnt = 1u << i;
      t_bits[i] = median_secs([&] {
        if (col_multi_map2bit(db, B, map, X) != 0) std::abort();
      });
      if (bit_ones(B) != ref_ones) std::abort();
      t_max[i] = median_secs([&] {
        if (col_multi_minmax(db, c, X, 2) != static_cast<int64_t>(smax)) std::abort();
      });
    }
    mreg_close(c);
    vec_remove(B, 1);
    vec_freetemp(B);
    st.counters["bits MC1/serial"] = t_bits[0] / t_ser;
    st.counters["bits MC1/MC2"] = t_bits[0] / t_bits[1];
    st.counters["bits MC1/MC4"] = t_bits[0] / t_bits[2];
    st.counters["bits MC1/vector"] = t_bits[0] / t_ref;
    st.counters["bits serial ms"] = t_ser * 1e3;
    st.counters["max MC1/serial"] = t_max[0] / t_sermax;
    st.counters["max MC1/MC2"] = t_max[0] / t_max[1];
    st.counters["max MC1/MC4"] = t_max[0] / t_max[2];
    st.counters["max serial ms"] = t_sermax * 1e3;
  }
  cdata.mop_cnt = mc0;
  col_mpart_set_scale(1);
  vec_remove(X, 1);
  vec_freetemp(X);
  vec_remove(map, 1);
  vec_freetemp(map);
}
BENCHMARK(BM_MapPartitions)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
