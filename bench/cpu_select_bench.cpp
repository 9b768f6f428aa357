// col_number of a selection of 10^6 tuples within a LOGICAL column of 10^7
// (tuples 1..10^7, or drawn at random from 1..2 x 10^7: a run per tuple
// pair), the selection clustered (10^6 consecutive tuples of the column) or
// uniform (each tuple of the column at 1/10), against a hand-written merge walk over the two sorted
// std::vector<uint64_t> writing the ordinals into a third (target: at most
// 3x); and col_count of a window of 10^6 ordinals of the same column against
// slicing the std::vector (the ratio reported). Each figure is the median of
// five runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/cpuint.h"

namespace {

constexpr uint64_t kTuples = 10'000'000;
constexpr uint64_t kSel = 1'000'000;
constexpr int kRuns = 5;

// Both callers pass ascending tuple ids. The count is narrowed to UINT, which holds the 10^7 used
// here. The caller owns the returned column and must remove it.
CID logical(uint32_t db, const std::vector<uint64_t>& tids) {
  const CID id = col_create_i(db, OBJ_COLUMN, CT_LOGICAL, 1);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x01);
  cast_int2bit(cs.RSV, tids.data(), static_cast<UINT>(tids.size()), 0);
  col_stats_free(&cs);
  return id;
}

// The first call builds both lists, whichever one is asked for, and they stay for the life of the
// process, so the returned reference remains valid across benchmarks.
const std::vector<uint64_t>& column_tids(bool sparse) {
  static const std::vector<uint64_t> tids[2] = {[] {
                                                  std::vector<uint64_t> t(kTuples);
                                                  for (uint64_t i = 0; i < kTuples; i++) t[i] = i + 1;
                                                  return t;
                                                }(),
                                                [] {
                                                  std::mt19937_64 rng(11);
                                                  std::vector<uint64_t> t;
                                                  t.reserve(kTuples);
                                                  // Each position is kept on a coin flip, or by force
                                                  // once the positions after p are fewer than the
                                                  // tuples still needed. With p = 19,999,999 and two
                                                  // tuples to go, one position is left after it, 1 <
                                                  // 2, so p is taken. The list therefore reaches
                                                  // exactly kTuples ascending, distinct ids without p
                                                  // passing 2 * kTuples.
                                                  for (uint64_t p = 1; t.size() < kTuples; p++)
                                                    if (rng() % 2 == 0 || 2 * kTuples - p < kTuples - t.size())
                                                      t.push_back(p);
                                                  return t;
                                                }()};
  return tids[sparse ? 1 : 0];
}

// Called after the clock has been read, so the check adds nothing to the timings.
BITS ones_of(uint32_t db, CID id) {
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x01);
  const BITS n = bit_ones(cs.RSV);
  col_stats_free(&cs);
  return n;
}

// Takes a copy because it sorts, leaving the caller's timings in run order. The vector must not be
// empty; five runs give element 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Number(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cpuselect");
  const auto& col = column_tids(st.range(1) != 0);
  std::vector<uint64_t> sel;
  if (st.range(0) == 0) {
    // Consecutive entries of the column, not consecutive ids: they are 4,000,001 to 5,000,000 in
    // the dense column but have gaps in the sparse one.
    sel.assign(col.begin() + 4'000'000, col.begin() + 4'000'000 + kSel);
  } else {
    std::mt19937_64 rng(3);
    // The size is only near 10^6, so the checks below compare with sel.size() rather than kSel.
    for (uint64_t t : col)
      if (rng() % 10 == 0) sel.push_back(t);
  }
  const CID src = logical(db, col), s = logical(db, sel), dst = col_create(1);
  for (auto _ : st) {
    std::vector<double> t_col, t_ref;
    for (int r = 0; r < kRuns; r++) {
      auto t0 = Clock::now();
      if (col_number(dst, src, s) != 0) std::abort();
      t_col.push_back(secs(t0, Clock::now()));
      if (ones_of(db, dst) != sel.size()) std::abort();
      std::vector<uint64_t> out;
      t0 = Clock::now();
      // Reserving after the clock starts charges the allocation to the merge, and the pushes never
      // reallocate.
      out.reserve(sel.size());
      size_t i = 0;
      // Both lists ascend, so i never moves back. The inner loop needs no end test because sel is
      // drawn from col. Ordinals count from 1: index 4,000,000 is written as 4,000,001.
      for (uint64_t t : sel) {
        while (col[i] < t) i++;
        if (col[i] == t) out.push_back(i + 1);
      }
      t_ref.push_back(secs(t0, Clock::now()));
      benchmark::DoNotOptimize(out.data());
      if (out.size() != sel.size()) std::abort();
    }
    st.counters["sel"] = static_cast<double>(sel.size());
    st.counters["col_number ms"] = median(t_col) * 1e3;
    st.counters["merge ms"] = median(t_ref) * 1e3;
    st.counters["number/merge"] = median(t_col) / median(t_ref);
  }
  col_remove(src);
  col_remove(s);
  col_remove(dst);
}
BENCHMARK(BM_Number)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"uniform", "sparse"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cpuselect");
  const auto& col = column_tids(st.range(0) != 0);
  const CID src = logical(db, col), dst = col_create(1);
  // A 1-based ordinal, hence the minus one when slicing: the window covers indexes 4,000,000 to
  // 4,999,999, well inside the column, so exactly kSel ones are expected.
  constexpr TID kStart = 4'000'001;
  for (auto _ : st) {
    std::vector<double> t_col, t_ref;
    for (int r = 0; r < kRuns; r++) {
      auto t0 = Clock::now();
      if (col_count(dst, src, kStart, kSel) != 0) std::abort();
      t_col.push_back(secs(t0, Clock::now()));
      if (ones_of(db, dst) != kSel) std::abort();
      t0 = Clock::now();
      std::vector<uint64_t> out(col.begin() + (kStart - 1), col.begin() + (kStart - 1 + kSel));
      t_ref.push_back(secs(t0, Clock::now()));
      benchmark::DoNotOptimize(out.data());
    }
    st.counters["col_count ms"] = median(t_col) * 1e3;
    st.counters["slice ms"] = median(t_ref) * 1e3;
    st.counters["count/slice"] = median(t_col) / median(t_ref);
  }
  col_remove(src);
  col_remove(dst);
}
BENCHMARK(BM_Count)->Arg(0)->Arg(1)->ArgName("sparse")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
