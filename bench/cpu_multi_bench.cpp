// col_subset_multi (half of each column's tuples) and col_assign_multi (a
// whole column onto a new one) over 64 columns of 10^6 tuples holding 10^3
// entities, at MC 1, 2 and 4, against the same single-column calls run one
// after another in one session (targets: at least 2.5x faster at 4 workers
// than at one on a quiet machine; at one worker within 1.1x of the loop).
// The destinations are made and removed around each run, untimed; each
// figure is the median of five runs.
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
constexpr uint64_t kEnts = 1'000;
constexpr uint32_t kCols = 64;
constexpr int kRuns = 5;

CID temp_column(uint32_t db, const std::vector<MVAL>& eids) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_META, 3);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x0F);
  bit_mask(cs.RSV, 1, kRows);
  map_assign(cs.EUV, eids);
  cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
  col_stats_free(&cs);
  return id;
}

CID temp_logical(uint32_t db, uint64_t step) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_LOGICAL, 3);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x01);
  if (step == 1) {
    bit_mask(cs.RSV, 1, kRows);
  } else {
    std::vector<BITS> t;
    for (uint64_t i = 1; i <= kRows; i += step) t.push_back(i);
    cast_int2bit(cs.RSV, t.data(), static_cast<UINT>(t.size()), 0);
  }
  col_stats_free(&cs);
  return id;
}

struct Data {
  uint32_t db;
  std::vector<CID> srcs;
  CID half, all;
  Data() : db(cpu_bench_session("corvane-cpumulti")) {
    std::mt19937_64 rng(9);
    std::vector<MVAL> eids(kRows);
    for (uint32_t c = 0; c < kCols; c++) {
      for (MVAL& e : eids) e = 1 + rng() % kEnts;
      srcs.push_back(temp_column(db, eids));
    }
    half = temp_logical(db, 2);
    all = temp_logical(db, 1);
  }
};
Data& data() {
  static Data d;
  return d;
}

// Mode 0: the single calls in a loop; else the many-column call at MC = mode.
double run_once(bool assign, uint32_t mode) {
  Data& d = data();
  std::vector<CID> dsts;
  for (uint32_t c = 0; c < kCols; c++) dsts.push_back(col_create(3));
  const CID dl = list_of(d.db, dsts, 3), sl = list_of(d.db, d.srcs, 3);
  const CID fl = list_of(d.db, std::vector<CID>(kCols, assign ? d.all : d.half), 3);
  cdata.mop_cnt = std::max<uint32_t>(1, mode);
  const auto t0 = Clock::now();
  if (mode == 0) {
    for (uint32_t c = 0; c < kCols; c++)
      if ((assign ? col_assign(dsts[c], d.all, d.srcs[c], 0) : col_subset(dsts[c], d.srcs[c], d.half)) < 0)
        std::abort();
  } else {
    const int rc = assign ? col_assign_multi(dl, fl, sl, 0, kRows, nullptr)
                          : col_subset_multi(dl, sl, fl, kRows, nullptr);
    if (rc != 0) std::abort();
  }
  const double t = secs(t0, Clock::now());
  if (col_info(dsts[kCols - 1], 39) != (assign ? kRows : kRows / 2)) std::abort();
  for (CID c : dsts) col_remove(c);
  for (CID l : {dl, sl, fl}) col_remove(l);
  return t;
}

void BM_Multi(benchmark::State& st) {
  const bool assign = st.range(0) != 0;
  for (auto _ : st) {
    double med[5] = {};
    for (uint32_t mode : {0u, 1u, 2u, 4u}) {
      std::vector<double> t;
      for (int r = 0; r < kRuns; r++) t.push_back(run_once(assign, mode));
      std::sort(t.begin(), t.end());
      med[mode] = t[kRuns / 2];
    }
    st.counters["loop ms"] = med[0] * 1e3;
    st.counters["MC1 ms"] = med[1] * 1e3;
    st.counters["MC2 ms"] = med[2] * 1e3;
    st.counters["MC4 ms"] = med[4] * 1e3;
    st.counters["MC1/loop"] = med[1] / med[0];
    st.counters["MC1/MC2"] = med[1] / med[2];
    st.counters["MC1/MC4"] = med[1] / med[4];
  }
}
BENCHMARK(BM_Multi)->Arg(0)->Arg(1)->ArgNames({"assign"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
