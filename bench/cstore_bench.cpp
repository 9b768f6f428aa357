// Storing into columns: col_assign_meta appending 10^7 entities (4-byte, no
// nulls) after the last tuple of a function column, against
// std::vector<uint32_t>::insert of the same values at the end (target at
// most 3x); col_delete_meta of 1 % of the tuples (random) of a full column
// of 10^7 tuples over 10^3 entities, against the same deletion on the
// column held as a std::vector<uint32_t> of entities (std::remove_if) plus
// one CRoaring bitmap per entity (roaring_bitmap_andnot_inplace with the
// deleted tuples; target at most 10x); col_delete_meta of every tenth tuple
// of a column of 10^6 scattered entities (no target).
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"

namespace {

constexpr uint64_t kTuples = 10000000;
constexpr uint64_t kHave = 1000000;  // tuples the destination holds before the append
constexpr uint32_t kEnts = 1000;

uint32_t db() { return cpu_bench_session("corvane-cstore"); }

void put_set(CVID v, const std::vector<BITS>& pos) {
  vec_atomic(v, 0);
  for (size_t i = 0; i < pos.size(); i += 65536)
    cast_int2bit(v, pos.data() + i, static_cast<UINT>(std::min<size_t>(65536, pos.size() - i)), i ? 1 : 0);
}

// A column of the type over tuples 1..n holding vals, built in place.
CID make_column(uint32_t type, const std::vector<MVAL>& vals) {
  const CID id = col_create_i(db(), 1, type, 3);
  CSTATS cs;
  col_stats_get(&cs, db(), id, type2mask[type - CT_EMPTY]);
  bit_mask(cs.RSV, 1, vals.size());
  map_assign(cs.EUV, vals);
  if (type == CT_META) cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
  col_stats_free(&cs);
  return id;
}

void BM_AssignAppend(benchmark::State& st) {
  std::mt19937 rng(3);
  std::vector<MVAL> src(kTuples), have(kHave);
  for (MVAL& v : src) v = 1 + rng() % 100000;
  for (MVAL& v : have) v = 1 + rng() % 100000;
  const CID s = make_column(CT_META_F, src);
  const CID d = make_column(CT_META_F, have);
  VID dsel = vec_gettemp(db());
  bit_mask(dsel, kHave + 1, kTuples);
  for (auto _ : st) {
    st.PauseTiming();
    CSTATS od, os;
    col_stats_get(&od, db(), d, 0x15);
    col_reshape(db(), &od, CT_META_F);
    bit_mask(od.RSV, 1, kHave);
    map_assign(od.EUV, have);
    col_stats_get(&os, db(), s, 0x15);
    st.ResumeTiming();
    if (col_assign_meta(&od, dsel, nullptr, &os, nullptr) != 0) std::abort();
    st.PauseTiming();
    col_stats_free(&os);
    col_stats_free(&od);
    st.ResumeTiming();
  }
  vec_freetemp(dsel);
}

void BM_AssignAppendAnchor(benchmark::State& st) {
  std::mt19937 rng(3);
  std::vector<uint32_t> src(kTuples), have(kHave);
  for (uint32_t& v : src) v = 1 + rng() % 100000;
  for (uint32_t& v : have) v = 1 + rng() % 100000;
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<uint32_t> dst = have;
    st.ResumeTiming();
    dst.insert(dst.end(), src.begin(), src.end());
    benchmark::DoNotOptimize(dst.data());
    st.PauseTiming();
    dst = {};
    st.ResumeTiming();
  }
}

struct DelData {
  std::vector<MVAL> ents;
  std::vector<BITS> dels;  // 1 % of the tuples, ascending
};

const DelData& del_data() {
  static DelData d = [] {
    DelData k;
    std::mt19937 rng(7);
    k.ents.resize(kTuples);
    for (MVAL& v : k.ents) v = 1 + rng() % kEnts;
    std::vector<uint8_t> pick(kTuples + 1, 0);
    for (uint64_t i = 0; i < kTuples / 100;) {
      const BITS t = 1 + rng() % kTuples;
      if (!pick[t]) {
        pick[t] = 1;
        i++;
      }
    }
    for (BITS t = 1; t <= kTuples; t++)
      if (pick[t]) k.dels.push_back(t);
    return k;
  }();
  return d;
}

// col_delete_meta of dels from a fresh copy (untimed) of a column of ents
// with its lists, each iteration.
void time_delete(benchmark::State& st, const std::vector<MVAL>& ents, const std::vector<BITS>& dels) {
  const CID master = make_column(CT_META, ents);
  const CID col = make_column(CT_META_F, {1});
  VID sel = vec_gettemp(db());
  put_set(sel, dels);
  for (auto _ : st) {
    st.PauseTiming();
    CSTATS oc, om;
    col_stats_get(&oc, db(), col, type2mask[attr_ctype(col_get_attrval(db(), col)) - CT_EMPTY]);
    col_stats_get(&om, db(), master, 0x1F);
    if (col_copy_meta(db(), &oc, nullptr, &om, nullptr) != 0) std::abort();
    col_stats_free(&om);
    st.ResumeTiming();
    benchmark::DoNotOptimize(col_delete_meta(db(), &oc, sel, CT_META));
    st.PauseTiming();
    col_stats_free(&oc);
    st.ResumeTiming();
  }
  vec_freetemp(sel);
}

void BM_DeleteMeta(benchmark::State& st) {
  const DelData& dd = del_data();
  time_delete(st, dd.ents, dd.dels);
}

void BM_DeleteMetaAnchor(benchmark::State& st) {
  const DelData& dd = del_data();
  std::vector<uint32_t> ents(dd.ents.begin(), dd.ents.end());
  std::vector<std::vector<uint32_t>> lists(kEnts + 1);
  for (uint32_t t = 1; t <= kTuples; t++) lists[ents[t - 1]].push_back(t);
  std::vector<uint32_t> d32(dd.dels.begin(), dd.dels.end());
  roaring_bitmap_t* gone = roaring_bitmap_create();
  roaring_bitmap_add_many(gone, d32.size(), d32.data());
  std::vector<uint8_t> pick(kTuples + 1, 0);
  for (uint32_t t : d32) pick[t] = 1;
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<uint32_t> col = ents;
    std::vector<roaring_bitmap_t*> rus(kEnts + 1, nullptr);
    for (uint32_t e = 1; e <= kEnts; e++) {
      rus[e] = roaring_bitmap_create();
      roaring_bitmap_add_many(rus[e], lists[e].size(), lists[e].data());
      roaring_bitmap_run_optimize(rus[e]);
    }
    st.ResumeTiming();
    // The map loses the deleted tuples (the caller's selection as flags);
    // each entity's list loses them too.
    size_t i = 0;
    col.erase(std::remove_if(col.begin(), col.end(), [&](uint32_t) { return pick[++i] != 0; }), col.end());
    for (uint32_t e = 1; e <= kEnts; e++) roaring_bitmap_andnot_inplace(rus[e], gone);
    benchmark::DoNotOptimize(col.data());
    st.PauseTiming();
    for (uint32_t e = 1; e <= kEnts; e++) roaring_bitmap_free(rus[e]);
    st.ResumeTiming();
  }
  roaring_bitmap_free(gone);
}

// The relation collector's case: every tenth tuple of a column of 10^6
// scattered entities (no target; the erase-remove beside it in bench_rgc).
void BM_DeleteMetaTenth(benchmark::State& st) {
  constexpr uint64_t n = 1000000;
  std::vector<MVAL> ents(n);
  uint64_t x = 88172645463325252ull;
  for (MVAL& e : ents) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    e = 1 + x % (n * 4);
  }
  std::vector<BITS> dels;
  for (BITS t = 10; t <= n; t += 10) dels.push_back(t);
  time_delete(st, ents, dels);
}

BENCHMARK(BM_AssignAppend)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AssignAppendAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteMeta)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteMetaAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteMetaTenth)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
