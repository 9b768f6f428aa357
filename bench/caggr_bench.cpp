// Aggregates and window sums through col_aggr_i and col_olap_i:
// - SUM (777) of a NATURAL column of 10^7 tuples (values below 10^6) over a
//   group column of 10^3 groups built beforehand, against a
//   std::unordered_map<uint32_t, unsigned __int128> loop over two
//   std::vector<uint32_t> (target at most 15x); the regrouping alone, and
//   AVG into a NUMSTR destination, reported beside it, and SUM over the
//   same groups kept without block starts and positions (as a
//   linearization with bit 4 alone leaves them: made by the aggregation);
// - SUM without grouping of a full column of 10^7 tuples with 100 distinct
//   values (the per-value form) against summing the std::vector<uint32_t>
//   into an unsigned __int128 (target at most 0.5x);
// - a window SUM over ROWS 99 PRECEDING AND CURRENT ROW on 10^6 rows in 100
//   partitions against a sliding-window loop over a std::vector<uint32_t>
//   (target at most 20x), and the running frame over the same partitions;
// - the integer values of a decimal domain's 10^6 entities, the table the
//   sums by tuple of a SUM over an INTEGER column read (col_aggr_dec_ints):
//   made anew at each call (nothing kept) against given again from the
//   table kept by the domain's change stamps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "bench/cpu_groups.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"

namespace {

constexpr uint64_t kTuples = 10000000;
constexpr uint32_t kGroups = 1000;
constexpr uint64_t kRows = 1000000;
constexpr uint32_t kPartitions = 100;

uint32_t db() { return cpu_bench_session("corvane-caggr"); }

CID make_column(const std::vector<MVAL>& ents, uint32_t type) { return bench_column(db(), ents, type); }
CID make_groups(const std::vector<uint32_t>& key, uint32_t nkeys, const std::vector<bool>& first) {
  return bench_groups(db(), key, nkeys, first);
}

struct AggrData {
  std::vector<uint32_t> key = uniform(3, kTuples, kGroups), val = uniform(5, kTuples, 1000000);
  CID grps = make_groups(key, kGroups, {});
  CID src = make_column(plus1(val), CT_META_F);
};
AggrData& aggr_data() {
  static AggrData d;
  return d;
}

// The groups of aggr_data without their block starts and positions.
CID bare_groups() {
  static const CID id = [] {
    const CID g = make_groups(aggr_data().key, kGroups, {});
    CSTATS cs;
    col_stats_get(&cs, db(), g, 0x7F);
    vec_atomic(cs.NSV, 0);
    vec_remove(cs.EUV, 2);
    map_create(cs.EUV, 0, 4);
    col_stats_free(&cs);
    return g;
  }();
  return id;
}

int aggr(uint32_t op, CID src, CID grps, CID ddom, uint32_t ddtype, uint32_t stype) {
  return bench_aggr(db(), op, src, grps, ddom, ddtype, stype);
}

void BM_GroupSum(benchmark::State& st) {
  AggrData& d = aggr_data();
  for (auto _ : st)
    if (aggr(777, d.src, d.grps, 0, 0, CT_META_F) != 0) std::abort();
}

void BM_GroupSumNoPositions(benchmark::State& st) {
  const CID grps = bare_groups();
  for (auto _ : st)
    if (aggr(777, aggr_data().src, grps, 0, 0, CT_META_F) != 0) std::abort();
}

// The regrouping alone of src into the group order of grps for op.
void regroup(benchmark::State& st, CID grps, CID src, uint32_t op) {
  VID R = vec_gettemp(db());
  CSTATS gs;
  col_stats_get(&gs, db(), grps, 0x7F);
  for (auto _ : st) {
    CSTATS vs;
    col_stats_get(&vs, db(), src, 0x05);
    col_aggr_genids(R, gs.RSV, gs.EUV, &vs, 0, op);
    col_stats_free(&vs);
  }
  col_stats_free(&gs);
  vec_freetemp(R);
}

void BM_GroupSumRegroup(benchmark::State& st) { regroup(st, aggr_data().grps, aggr_data().src, 777); }

void BM_GroupAvgNumstr(benchmark::State& st) {
  AggrData& d = aggr_data();
  const CID num = col_create_i(db(), 2, DT_NUMSTR, 3);
  for (auto _ : st)
    if (aggr(779, d.src, d.grps, num, DT_NUMSTR, CT_META_F) != 0) std::abort();
  col_remove_i(db(), num, 0);
}

void BM_GroupSumAnchor(benchmark::State& st) {
  AggrData& d = aggr_data();
  for (auto _ : st) {
    std::unordered_map<uint32_t, unsigned __int128> sums;
    for (size_t i = 0; i < kTuples; i++) sums[d.key[i]] += d.val[i];
    benchmark::DoNotOptimize(sums);
  }
}

struct FullData {
  std::vector<uint32_t> val = uniform(7, kTuples, 100);
  CID src = make_column(plus1(val), CT_META);
};
FullData& full_data() {
  static FullData d;
  return d;
}

void BM_FullSum(benchmark::State& st) {
  FullData& d = full_data();
  for (auto _ : st)
    if (aggr(777, d.src, 0, 0, 0, CT_META) != 0) std::abort();
}

void BM_FullSumAnchor(benchmark::State& st) {
  FullData& d = full_data();
  for (auto _ : st) {
    unsigned __int128 s = 0;
    for (uint32_t v : d.val) s += v;
    benchmark::DoNotOptimize(s);
  }
}

struct WinData {
  std::vector<uint32_t> part = uniform(9, kRows, kPartitions), val = uniform(11, kRows, 1000000);
  CID grps, src = make_column(plus1(val), CT_META_F);
  std::vector<uint32_t> ordered;  // the values in partition order
  std::vector<uint64_t> starts;
  WinData() {
    // Ordered by partition, then tuple: one peer group per row.
    std::vector<uint32_t> key(kRows);
    std::vector<uint64_t> cnt(kPartitions + 1, 0);
    for (uint32_t p : part) cnt[p + 1]++;
    starts.assign(kPartitions + 1, 0);
    for (uint32_t p = 0; p < kPartitions; p++) starts[p + 1] = starts[p] + cnt[p + 1];
    std::vector<uint64_t> at(starts.begin(), starts.end() - 1);
    ordered.resize(kRows);
    for (uint64_t t = 0; t < kRows; t++) {
      key[t] = static_cast<uint32_t>(at[part[t]]);
      ordered[at[part[t]]++] = val[t];
    }
    std::vector<bool> first(kRows, false);
    for (uint32_t p = 0; p < kPartitions; p++) first[starts[p]] = true;
    grps = make_groups(key, kRows, first);
  }
};
WinData& win_data() {
  static WinData d;
  return d;
}

void olap_sum(int32_t lower) {
  WinData& d = win_data();
  VID E = vec_gettemp(db()), T = vec_gettemp(db());
  CAP cap{};
  cap.olapop = 1035;
  cap.wframe = CWF{290, lower, 0};
  AIV a{};
  a.dbcnum = db();
  a.aggrop = 1035;
  a.stype = CT_META_F;
  a.sdtype = DT_NATURAL;
  a.base = d.src;
  a.grps = d.grps;
  a.cap = &cap;
  a.E_s = E;
  a.T_s = T;
  if (col_olap_i(&a) != 0) std::abort();
  vec_freetemp(T);
  vec_freetemp(E);
}

void BM_WindowSum100(benchmark::State& st) {
  win_data();
  for (auto _ : st) olap_sum(-99);
}

void BM_WindowRunningSum(benchmark::State& st) {
  win_data();
  for (auto _ : st) olap_sum(-static_cast<int32_t>(kRows));
}

void BM_WindowRegroup(benchmark::State& st) { regroup(st, win_data().grps, win_data().src, 1035); }

void BM_WindowSum100Anchor(benchmark::State& st) {
  WinData& d = win_data();
  std::vector<uint64_t> out(kRows);
  for (auto _ : st) {
    for (uint32_t p = 0; p < kPartitions; p++) {
      uint64_t s = 0;
      for (uint64_t i = d.starts[p]; i < d.starts[p + 1]; i++) {
        s += d.ordered[i];
        if (i >= d.starts[p] + 100) s -= d.ordered[i - 100];
        out[i] = s;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// A permanent decimal domain holding the texts of 0 .. 10^6 - 1 (in a
// scattered order), loaded and indexed as SQL's INSERT stores them.
CID dec_domain() {
  static const CID num = [] {
    db();  // the session the calls below run on
    const CID d = dom_create(1, DT_NUMSTR);
    std::vector<std::string> texts(kRows);
    for (uint64_t i = 0; i < kRows; i++) texts[i] = std::to_string(i * 7919 % kRows);
    std::vector<uint64_t> mem(2 + 2 * kRows);
    auto* v = reinterpret_cast<VALS*>(mem.data());
    v->argc = static_cast<uint32_t>(kRows);
    v->arytype = 257;
    v->coldom = 0;
    for (uint64_t i = 0; i < kRows; i++) v->u.vals[i] = VAL{texts[i].size(), reinterpret_cast<const uint8_t*>(texts[i].data())};
    if (const int rc = dom_load(0, d, v); rc != 0) {
      std::fprintf(stderr, "dom_load: %d\n", rc);
      std::abort();
    }
    if (const int rc = dom_index(d); rc != 0) {
      std::fprintf(stderr, "dom_index: %d\n", rc);
      std::abort();
    }
    return d;
  }();
  return num;
}

void dec_ints(benchmark::State& st, uint64_t keep) {
  const CID num = dec_domain();
  ColLimits lim;
  lim.kept_ints = keep;
  col_set_limits(&lim);
  DecInts ints;
  if (!col_aggr_dec_ints(db(), num, 0, kRows, &ints)) {
    std::fprintf(stderr, "col_aggr_dec_ints refused\n");
    std::abort();
  }
  for (auto _ : st) {
    if (!col_aggr_dec_ints(db(), num, 0, kRows, &ints) || ints[1] < 0) std::abort();
    benchmark::DoNotOptimize(ints.narrow);
  }
  col_set_limits(nullptr);
}

void BM_DecIntsMade(benchmark::State& st) { dec_ints(st, 0); }
void BM_DecIntsKept(benchmark::State& st) { dec_ints(st, ColLimits{}.kept_ints); }

}  // namespace

BENCHMARK(BM_GroupSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupSumRegroup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupSumNoPositions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupAvgNumstr)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupSumAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullSumAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowSum100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowRunningSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowRegroup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowSum100Anchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecIntsMade)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecIntsKept)->Unit(benchmark::kMicrosecond)->Iterations(1000);

BENCHMARK_MAIN();
