// col_reclaim of the first 10^6 positions of a META column of 10^7 tuples
// (positions 10^6 + 1 on) holding 10^3 entities at random, which shifts its
// RSV and every inverted list, against shifting the same tuples held as one
// std::vector<uint64_t> per entity by a hand-written loop (target: at most
// 2x). The column is rebuilt before each run, untimed; each figure is the
// median of five runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kRows = 1'000'000;
constexpr uint64_t kTuples = 10'000'000;
constexpr uint64_t kEnts = 1'000;
constexpr int kRuns = 5;

CID build(uint32_t db, const std::vector<MVAL>& eids) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_META, 1);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x0F);
  bit_mask(cs.RSV, kRows + 1, kTuples);
  map_assign(cs.EUV, eids);
  cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
  col_stats_free(&cs);
  return id;
}

void BM_Reclaim(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cpubasic");
  std::mt19937_64 rng(5);
  std::vector<MVAL> eids(kTuples);
  for (MVAL& e : eids) e = 1 + rng() % kEnts;
  std::vector<std::vector<uint64_t>> lists(kEnts + 1);
  for (uint64_t i = 0; i < kTuples; i++) lists[eids[i]].push_back(kRows + 1 + i);
  for (auto _ : st) {
    std::vector<double> t_col, t_ref;
    for (int r = 0; r < kRuns; r++) {
      const CID col = build(db, eids);
      auto t0 = Clock::now();
      if (col_reclaim(col, kRows) != 0) std::abort();
      t_col.push_back(secs(t0, Clock::now()));
      {
        CSTATS cs{};
        col_stats_get(&cs, db, col, 0x09);
        VID first = vec_get(cs.RUS, 1);
        const bool ok = bit_index2(cs.RSV, 1) == 1 && bit_index2(first, 1) == lists[1][0] - kRows;
        vec_free(first);
        col_stats_free(&cs);
        if (!ok) std::abort();
      }
      if (col_remove(col) != 0) std::abort();
      auto copy = lists;
      t0 = Clock::now();
      for (auto& l : copy)
        for (uint64_t& t : l) t -= kRows;
      t_ref.push_back(secs(t0, Clock::now()));
      benchmark::DoNotOptimize(copy.data());
      if (copy[eids[0]][0] != 1) std::abort();
    }
    std::sort(t_col.begin(), t_col.end());
    std::sort(t_ref.begin(), t_ref.end());
    st.counters["reclaim ms"] = t_col[kRuns / 2] * 1e3;
    st.counters["vectors ms"] = t_ref[kRuns / 2] * 1e3;
    st.counters["reclaim/vectors"] = t_col[kRuns / 2] / t_ref[kRuns / 2];
  }
}
BENCHMARK(BM_Reclaim)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
