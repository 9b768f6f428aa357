// Selection kernels on a full column of 10^7 tuples over 10^4 entities
// (uniform), built once, against a hand-written loop over a
// std::vector<uint32_t> of the same entities that tests membership in a
// std::vector<uint8_t> flag table and appends the matching tuple numbers:
// col_select_i through the inverted lists (rusf 2, 10 entities; target at
// most 0.2x the loop) and through the entity map (rusf 0, half the
// entities; target at most 15x), and col_T2E on a 90 % selection by its
// all-but-a-few route against its map route.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"

namespace {

constexpr uint64_t kTuples = 10000000;
constexpr uint32_t kEnts = 10000;

struct Column {
  uint32_t db = 0;
  CID id = 0;
  std::vector<uint32_t> ents;
};

Column& column() {
  static Column c = [] {
    Column k;
    k.db = cpu_bench_session("corvane-cselect");
    std::mt19937 rng(5);
    k.ents.resize(kTuples);
    std::vector<MVAL> vals(kTuples);
    for (uint64_t i = 0; i < kTuples; i++) vals[i] = k.ents[i] = 1 + rng() % kEnts;
    k.id = col_create_i(k.db, 1, CT_META, 3);
    CSTATS cs;
    col_stats_get(&cs, k.db, k.id, 0x1F);
    bit_mask(cs.RSV, 1, kTuples);
    map_assign(cs.EUV, vals);
    cast_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV, 0);
    col_stats_free(&cs);
    return k;
  }();
  return c;
}

void put_set(CVID v, const std::vector<BITS>& pos) {
  vec_atomic(v, 0);
  for (size_t i = 0; i < pos.size(); i += 65536)
    cast_int2bit(v, pos.data() + i, static_cast<UINT>(std::min<size_t>(65536, pos.size() - i)), i ? 1 : 0);
}

// The loop the kernels are measured against.
uint64_t loop_select(const std::vector<uint32_t>& ents, const std::vector<uint8_t>& flag,
                     std::vector<uint32_t>& out) {
  out.clear();
  for (size_t i = 0; i < ents.size(); i++)
    if (flag[ents[i]]) out.push_back(static_cast<uint32_t>(i + 1));
  return out.size();
}

// Arg: 2 (10 entities, inverted lists) or 0 (half the entities, entity map).
void BM_Select(benchmark::State& st) {
  Column& c = column();
  const uint32_t rusf = static_cast<uint32_t>(st.range(0));
  const uint32_t nsel = rusf == 2 ? 10 : kEnts / 2;
  std::vector<uint8_t> flag(kEnts + 1, 0);
  std::vector<BITS> sel;
  for (uint32_t e = 1; e <= nsel; e++) {
    const uint32_t ent = rusf == 2 ? e * 997 % kEnts + 1 : 2 * e;
    flag[ent] = 1;
  }
  for (uint32_t e = 1; e <= kEnts; e++)
    if (flag[e]) sel.push_back(e);
  CSTATS cs;
  col_stats_get(&cs, c.db, c.id, 0x1F);
  VID E = vec_gettemp(c.db);
  VID T = vec_gettemp(c.db);
  put_set(E, sel);
  std::vector<uint32_t> out;
  out.reserve(kTuples);
  double t_col = 0, t_loop = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    if (col_select_i(T, nullptr, &cs, cs.RSV, E, rusf) != 0) std::abort();
    auto t1 = Clock::now();
    const uint64_t n = loop_select(c.ents, flag, out);
    auto t2 = Clock::now();
    if (bit_ones(T) != n) std::abort();
    t_col += secs(t0, t1);
    t_loop += secs(t1, t2);
  }
  vec_freetemp(T);
  vec_freetemp(E);
  col_stats_free(&cs);
  st.counters["col ms"] = t_col / st.iterations() * 1e3;
  st.counters["loop ms"] = t_loop / st.iterations() * 1e3;
  st.counters["col/loop"] = t_col / t_loop;
}
BENCHMARK(BM_Select)->Arg(2)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);

// col_T2E on 90 % of the tuples: all-but-a-few against the map route.
void BM_T2E90(benchmark::State& st) {
  Column& c = column();
  std::mt19937 rng(9);
  std::vector<BITS> pos;
  for (uint64_t t = 1; t <= kTuples; t++)
    if (rng() % 10) pos.push_back(t);
  CSTATS cs;
  col_stats_get(&cs, c.db, c.id, 0x1F);
  VID T = vec_gettemp(c.db);
  VID E = vec_gettemp(c.db);
  put_set(T, pos);
  ColLimits maponly;
  maponly.t2e_abaf = 0;
  double t_abaf = 0, t_map = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    col_T2E(E, &cs, T);
    if (col_T2E_route() != T2E_ABAF) std::abort();
    const BITS a = bit_ones(E);
    auto t1 = Clock::now();
    col_set_limits(&maponly);
    col_T2E(E, &cs, T);
    col_set_limits(nullptr);
    if (col_T2E_route() != T2E_MAP || bit_ones(E) != a) std::abort();
    auto t2 = Clock::now();
    t_abaf += secs(t0, t1);
    t_map += secs(t1, t2);
  }
  vec_freetemp(E);
  vec_freetemp(T);
  col_stats_free(&cs);
  st.counters["abaf ms"] = t_abaf / st.iterations() * 1e3;
  st.counters["map ms"] = t_map / st.iterations() * 1e3;
  st.counters["abaf/map"] = t_abaf / t_map;
}
BENCHMARK(BM_T2E90)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
