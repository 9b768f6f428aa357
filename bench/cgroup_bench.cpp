// Grouping steps on 10^7 tuples of a function column holding 10^3 distinct
// values (uniform): the grouping built by refinement without a minor, then
// linearized into block starts and each tuple's position (bits 2 and 16),
// against one std::unordered_map<uint32_t, uint32_t> loop over two
// std::vector<uint32_t> computing each group's minimum of a second column
// (target at most 15x for the whole group build: refinement, linearization
// and the regrouping of a second column for a minimum, each reported); and
// a descending ordering with nulls last (dense ranks) against std::sort +
// std::unique + a std::lower_bound per element on a copy (target at most 4x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"

namespace {

constexpr uint64_t kTuples = 10000000;
constexpr uint32_t kVals = 1000;

uint32_t db() { return cpu_bench_session("corvane-cgroup"); }

std::vector<MVAL> values(uint32_t seed, uint32_t range) {
  std::mt19937 rng(seed);
  std::vector<MVAL> v(kTuples);
  for (MVAL& x : v) x = 1 + rng() % range;
  return v;
}

CID make_func(const std::vector<MVAL>& vals) {
  const CID id = col_create_i(db(), 1, CT_META_F, 3);
  CSTATS cs;
  col_stats_get(&cs, db(), id, type2mask[CT_META_F - CT_EMPTY]);
  bit_mask(cs.RSV, 1, vals.size());
  map_assign(cs.EUV, vals);
  col_stats_free(&cs);
  return id;
}

CID src_column() {
  static CID id = make_func(values(3, kVals));
  return id;
}

void refine_into(CID dst) {
  CSTATS od, os;
  col_stats_get(&od, db(), dst, 0x1F);
  col_stats_get(&os, db(), src_column(), 0x15);
  if (col_map_refine(db(), &od, nullptr, &os, nullptr, nullptr, nullptr, 100) != 0) std::abort();
  col_stats_free(&os);
  col_stats_free(&od);
}

void BM_Refine(benchmark::State& st) {
  src_column();  // made once, outside the timing, as the anchor's vectors are
  const CID dst = col_create_i(db(), 1, CT_EMPTY, 3);
  for (auto _ : st) refine_into(dst);
  col_remove_i(db(), dst, 0);
}

void BM_Linearize(benchmark::State& st) {
  const CID g = col_create_i(db(), 1, CT_EMPTY, 3);
  refine_into(g);
  VID P = vec_gettemp(db()), O = vec_gettemp(db()), E = vec_gettemp(db());
  for (auto _ : st) {
    CSTATS cs;
    col_stats_get(&cs, db(), g, 0x0B);
    if (col_linearize_i(P, O, E, &cs, 2 | 16) <= 0) std::abort();
    col_stats_free(&cs);
  }
  vec_freetemp(E);
  vec_freetemp(O);
  vec_freetemp(P);
  col_remove_i(db(), g, 0);
}

// The second column regrouped into the group order of the grouping (the
// positions map of a group column) for a minimum (773).
void BM_Regroup(benchmark::State& st) {
  const CID g = col_create_i(db(), 1, CT_EMPTY, 3);
  refine_into(g);
  const CID vals = make_func(values(5, 1000000));
  VID P = vec_gettemp(db()), O = vec_gettemp(db()), E = vec_gettemp(db()), R = vec_gettemp(db());
  CSTATS gs;
  col_stats_get(&gs, db(), g, 0x0B);
  if (col_linearize_i(P, O, E, &gs, 2 | 16) <= 0) std::abort();
  for (auto _ : st) {
    CSTATS vs;
    col_stats_get(&vs, db(), vals, 0x05);
    col_aggr_genids(R, gs.RSV, E, &vs, 0, 773);
    col_stats_free(&vs);
  }
  col_stats_free(&gs);
  vec_freetemp(R);
  vec_freetemp(E);
  vec_freetemp(O);
  vec_freetemp(P);
  col_remove_i(db(), vals, 0);
  col_remove_i(db(), g, 0);
}

void BM_GroupMinAnchor(benchmark::State& st) {
  std::vector<uint32_t> key(kTuples), val(kTuples);
  const auto k = values(3, kVals), v = values(5, 1000000);
  std::copy(k.begin(), k.end(), key.begin());
  std::copy(v.begin(), v.end(), val.begin());
  for (auto _ : st) {
    std::unordered_map<uint32_t, uint32_t> mins;
    for (size_t i = 0; i < kTuples; i++) {
      auto [it, fresh] = mins.try_emplace(key[i], val[i]);
      if (!fresh && val[i] < it->second) it->second = val[i];
    }
    benchmark::DoNotOptimize(mins);
  }
}

void BM_OrderDesc(benchmark::State& st) {
  const CID dst = col_create_i(db(), 1, CT_EMPTY, 3);
  for (auto _ : st) {
    CSTATS od, os;
    col_stats_get(&od, db(), dst, 0x1F);
    col_stats_get(&os, db(), src_column(), 0x15);
    if (col_order_i(db(), &od, nullptr, &os, nullptr, nullptr, 116) != 0) std::abort();
    col_stats_free(&os);
    col_stats_free(&od);
  }
  col_remove_i(db(), dst, 0);
}

void BM_OrderDescAnchor(benchmark::State& st) {
  const auto k = values(3, kVals);
  const std::vector<uint32_t> src(k.begin(), k.end());
  for (auto _ : st) {
    std::vector<uint32_t> d = src;
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    std::vector<uint32_t> rank(src.size());
    const uint32_t b = static_cast<uint32_t>(d.size());
    for (size_t i = 0; i < src.size(); i++)
      rank[i] = b - static_cast<uint32_t>(std::lower_bound(d.begin(), d.end(), src[i]) - d.begin());
    benchmark::DoNotOptimize(rank);
  }
}

}  // namespace

BENCHMARK(BM_Refine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Linearize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Regroup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GroupMinAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrderDesc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrderDescAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
