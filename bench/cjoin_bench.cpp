// Joins and comparisons of full columns through their column calls, each
// against the loop a user would write over std::vector<uint32_t>:
// - the equality join, codes 149 and 150 (both maps), of two columns of 10^6
//   tuples over 10^5 shared entities (about 10^7 rows), stored lists taken
//   whole, against a hash join (a std::unordered_multimap built on the inner
//   side, probed with the outer, pairs appended to two vectors; target at
//   most 2x) and a sort-merge join of (value, tuple) pairs;
// - col_compare 1284 of two columns of 10^7 tuples (10^6 values each, so the
//   entity maps are scanned) against a loop collecting the positions where
//   the first is smaller; target at most 8x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"

namespace {

struct Column {
  CID id = 0;
  std::vector<uint32_t> ents;
};

uint32_t session() { return cpu_bench_session("corvane-cjoin"); }

// A full temporary column of n tuples with entities 1..E drawn by rng.
Column make_column(uint64_t n, uint32_t E, uint32_t seed) {
  const uint32_t db = session();
  Column k;
  std::mt19937 rng(seed);
  k.ents.resize(n);
  std::vector<MVAL> vals(n);
  for (uint64_t i = 0; i < n; i++) vals[i] = k.ents[i] = 1 + rng() % E;
  k.id = col_create_i(db, 1, CT_META, 3);
  CSTATS cs;
  col_stats_get(&cs, db, k.id, 0x1F);
  bit_mask(cs.RSV, 1, n);
  map_assign(cs.EUV, vals);
  cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
  col_stats_free(&cs);
  return k;
}

// The tuples of a result column.
double ones_of(CID id) {
  CSTATS cs;
  col_stats_get(&cs, session(), id, 0x01);
  const double n = cs.RSV == nullptr ? 0 : static_cast<double>(bit_ones(cs.RSV));
  col_stats_free(&cs);
  return n;
}

const Column& join_side(int k) {
  static const Column o = make_column(1000000, 100000, 1), i = make_column(1000000, 100000, 2);
  return k == 0 ? o : i;
}

void BM_EquiJoinBothMaps(benchmark::State& st) {
  const Column &o = join_side(0), &i = join_side(1);
  const CID d1 = col_create(3), d2 = col_create(3);
  for (auto _ : st) {
    if (col_join(d1, o.id, i.id, 0, 0, 0, 1281, 149) != 0 || col_join(d2, o.id, i.id, 0, 0, 0, 1281, 150) != 0)
      std::abort();
  }
  st.counters["rows"] = ones_of(d1);
  col_remove(d1);
  col_remove(d2);
}
BENCHMARK(BM_EquiJoinBothMaps)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EquiJoinHashAnchor(benchmark::State& st) {
  const Column &o = join_side(0), &i = join_side(1);
  std::vector<uint32_t> otup, itup;
  for (auto _ : st) {
    std::unordered_multimap<uint32_t, uint32_t> h;
    h.reserve(i.ents.size());
    for (size_t t = 0; t < i.ents.size(); t++) h.emplace(i.ents[t], static_cast<uint32_t>(t + 1));
    otup.clear();
    itup.clear();
    for (size_t t = 0; t < o.ents.size(); t++) {
      auto [a, b] = h.equal_range(o.ents[t]);
      for (; a != b; ++a) {
        otup.push_back(static_cast<uint32_t>(t + 1));
        itup.push_back(a->second);
      }
    }
    benchmark::DoNotOptimize(otup.data());
    benchmark::DoNotOptimize(itup.data());
  }
  st.counters["rows"] = static_cast<double>(otup.size());
}
BENCHMARK(BM_EquiJoinHashAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

// A second anchor: both sides sorted by (value, tuple) and merged, the pairs
// in the join's own order.
void BM_EquiJoinSortMergeAnchor(benchmark::State& st) {
  const Column &o = join_side(0), &i = join_side(1);
  std::vector<uint32_t> otup, itup;
  std::vector<std::pair<uint32_t, uint32_t>> os(o.ents.size()), is(i.ents.size());
  for (auto _ : st) {
    for (size_t t = 0; t < os.size(); t++) os[t] = {o.ents[t], static_cast<uint32_t>(t + 1)};
    for (size_t t = 0; t < is.size(); t++) is[t] = {i.ents[t], static_cast<uint32_t>(t + 1)};
    std::sort(os.begin(), os.end());
    std::sort(is.begin(), is.end());
    otup.clear();
    itup.clear();
    for (size_t a = 0, b = 0; a < os.size() && b < is.size();) {
      if (os[a].first < is[b].first) {
        a++;
      } else if (is[b].first < os[a].first) {
        b++;
      } else {
        size_t a2 = a, b2 = b;
        while (a2 < os.size() && os[a2].first == os[a].first) a2++;
        while (b2 < is.size() && is[b2].first == is[b].first) b2++;
        for (size_t x = a; x < a2; x++)
          for (size_t y = b; y < b2; y++) {
            otup.push_back(os[x].second);
            itup.push_back(is[y].second);
          }
        a = a2;
        b = b2;
      }
    }
    benchmark::DoNotOptimize(otup.data());
    benchmark::DoNotOptimize(itup.data());
  }
  st.counters["rows"] = static_cast<double>(otup.size());
}
BENCHMARK(BM_EquiJoinSortMergeAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

const Column& cmp_side(int k) {
  static const Column a = make_column(10000000, 1000000, 3), b = make_column(10000000, 1000000, 4);
  return k == 0 ? a : b;
}

void BM_CompareLess(benchmark::State& st) {
  const Column &a = cmp_side(0), &b = cmp_side(1);
  const CID dst = col_create(3);
  for (auto _ : st)
    if (col_compare(dst, a.id, b.id, 0, 0, 1284) != 0) std::abort();
  st.counters["tuples"] = ones_of(dst);
  col_remove(dst);
}
BENCHMARK(BM_CompareLess)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompareLessLoopAnchor(benchmark::State& st) {
  const Column &a = cmp_side(0), &b = cmp_side(1);
  std::vector<uint32_t> out;
  for (auto _ : st) {
    out.clear();
    for (size_t t = 0; t < a.ents.size(); t++)
      if (a.ents[t] < b.ents[t]) out.push_back(static_cast<uint32_t>(t + 1));
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["tuples"] = static_cast<double>(out.size());
}
BENCHMARK(BM_CompareLessLoopAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
