// The list casts of the column layer on 10^7-tuple columns (no reference
// library does this; the figures are absolute):
//   T2E: cast_T2E of a list of n random tuples (10% repeats of the previous
//     one, 5% outside RSV) through RSV and EUV, for n at the top of each
//     chunk-size band up to 10^7, over a dense RSV (one run: one block) and
//     a sparse one (density 1/2 over 2 x 10^7: segmented). Counter: ns per
//     tuple, the chunk size used.
//   Map2rus: cast_map2rus (iterf 0) of all tuples of a dense 10^7-tuple
//     column with 10^3 or 10^6 random entities into empty ESV and RUS.
//     Counter: ns per tuple.
//   Map2rusLone: cast_map2rus of 10^6 tuples, each its own entity, in one
//     batch of the big buffer, through the list writer (arg 1) or the
//     register writer it replaced (arg 0, rus_list_writer_old_set).
//   Map2bitScattered: map2bit of a map of n scattered entities in
//     1..4n (the collector's deletion rebuilds a column's entity set so)
//     into a stored vector, for n = 10^6 (8 batches) and 9 x 10^5 (7, the
//     last, dense as the union, joined in its bitmap), the union apart
//     coded from its words (arg 1) or run by run (arg 0,
//     map2bit_union_runs_set). Counter: ns per element.
//   RankScattered: bit_cntndx rank of a deletion's entities (those of every
//     tenth of 10^6 tuples of scattered entities in 1..4 x 10^6) among the
//     column's entity set, both stored, into a stored vector: src's ones
//     counted in windows of words (arg 1) or unit by unit (arg 0,
//     bit_cntndx_windows_set). Counter: ns per entity asked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/vm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mm.h"
#include "engine/vm/vm.h"

namespace {

constexpr UBINT kTuples = 10000000;

UINT conn() {
  static UINT c = vm_bench_connection("CP:1024", "corvane-cast");
  return c;
}

// A column: RSV (dense 1..10^7 or half of 1..2 x 10^7) and EUV.
struct Column {
  VID RSV = nullptr, EUV = nullptr;
  std::vector<UBINT> tuples;
};

Column& column(bool sparse) {
  static Column cols[2];
  Column& c = cols[sparse];
  if (c.RSV) return c;
  std::mt19937_64 rng(sparse ? 2 : 1);
  for (UBINT t = 1; c.tuples.size() < kTuples; t++)
    if (!sparse || rng() % 2) c.tuples.push_back(t);
  c.RSV = vec_gettemp(conn());
  c.EUV = vec_gettemp(conn());
  cast_int2bit(c.RSV, c.tuples.data(), static_cast<UINT>(c.tuples.size()), 0);
  std::vector<MVAL> ents(kTuples);
  for (MVAL& e : ents) e = 1 + rng() % 1000000;
  map_create(c.EUV, 0, 4);
  map_append(c.EUV, ents.data(), static_cast<UINT>(ents.size()));
  return c;
}

void T2E(benchmark::State& state) {
  const bool sparse = state.range(0);
  const UBINT n = static_cast<UBINT>(state.range(1));
  Column& c = column(sparse);
  std::mt19937_64 rng(7);
  std::vector<MVAL> list(n);
  for (UBINT i = 0; i < n; i++) {
    const int k = static_cast<int>(rng() % 100);
    list[i] = k < 10 && i ? list[i - 1] : k < 15 ? c.tuples.back() + 1 + rng() % 100 : c.tuples[rng() % kTuples];
  }
  VID X = vec_gettemp(conn());
  double total = 0;
  for (auto _ : state) {
    map_create(X, 0, 8);
    map_append(X, list.data(), static_cast<UINT>(n));
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(cast_T2E(X, c.RSV, c.EUV));
    const double s = secs(t0, Clock::now());
    total += s;
    state.SetIterationTime(s);
  }
  vec_freetemp(X);
  state.counters["ns_per_tuple"] = total * 1e9 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
  state.counters["chunk"] = t2e_chunk(n, c.RSV->vtype == CONNECT_TYPE);
  state.SetLabel(std::string(sparse ? "sparse RSV" : "dense RSV") + (c.RSV->vtype == CONNECT_TYPE ? ", segmented" : ", one block"));
}

void Map2rus(benchmark::State& state) {
  const UBINT ents = static_cast<UBINT>(state.range(0));
  std::mt19937_64 rng(3);
  VID RSV = vec_gettemp(conn()), EUV = vec_gettemp(conn()), sel = vec_gettemp(conn());
  VID ESV = vec_gettemp(conn()), RUS = vec_gettemp(conn());
  bit_mask(RSV, 1, kTuples);
  bit_mask(sel, 1, kTuples);
  std::vector<MVAL> e(kTuples);
  for (MVAL& v : e) v = 1 + rng() % ents;
  map_create(EUV, 0, 4);
  map_append(EUV, e.data(), static_cast<UINT>(e.size()));
  double total = 0;
  for (auto _ : state) {
    vec_atomic(ESV, 0);
    vec_remove(RUS, 1);
    vec_atomic(RUS, 0);
    c_create(RUS, 0);
    const auto t0 = Clock::now();
    cast_map2rus(ESV, RUS, RSV, EUV, sel, 0);
    const double s = secs(t0, Clock::now());
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["ns_per_tuple"] =
      total * 1e9 / (static_cast<double>(kTuples) * static_cast<double>(state.iterations()));
  vec_freetemp(RUS);
  vec_freetemp(ESV);
  vec_freetemp(sel);
  vec_freetemp(EUV);
  vec_freetemp(RSV);
}

void Map2rusLone(benchmark::State& state) {
  constexpr UBINT n = 1000000;
  VID RSV = vec_gettemp(conn()), EUV = vec_gettemp(conn()), sel = vec_gettemp(conn());
  VID ESV = vec_gettemp(conn()), RUS = vec_gettemp(conn());
  bit_mask(RSV, 1, n);
  bit_mask(sel, 1, n);
  std::vector<MVAL> e(n);
  for (UBINT i = 0; i < n; i++) e[i] = 1 + (i * 2654435761u) % n;
  map_create(EUV, 0, 4);
  map_append(EUV, e.data(), static_cast<UINT>(e.size()));
  vec_bigbuf_alloc(conn(), n + 1);
  const bool was = rus_list_writer_old_set(state.range(0) == 0);
  for (auto _ : state) {
    vec_atomic(ESV, 0);
    vec_remove(RUS, 1);
    vec_atomic(RUS, 0);
    c_create(RUS, 0);
    const auto t0 = Clock::now();
    cast_map2rus(ESV, RUS, RSV, EUV, sel, 0);
    state.SetIterationTime(secs(t0, Clock::now()));
  }
  rus_list_writer_old_set(was);
  vec_bigbuf_free(conn());
  vec_freetemp(RUS);
  vec_freetemp(ESV);
  vec_freetemp(sel);
  vec_freetemp(EUV);
  vec_freetemp(RSV);
}

void Map2bitScattered(benchmark::State& state) {
  const ELT n = static_cast<ELT>(state.range(0));
  VID top = vec_get1(vec_getroot(conn()), 2);
  c_create(top, 2);
  VID bit = vec_get(top, 1), map = vec_get(top, 2);
  const std::vector<MVAL> e = vm_bench_scattered(n);
  map_create(map, 0, 4);
  map_append(map, e.data(), static_cast<UINT>(n));
  const bool was = map2bit_union_runs_set(state.range(1) == 0);
  double total = 0;
  for (auto _ : state) {
    vec_atomic(bit, 0);
    const auto t0 = Clock::now();
    map2bit(bit, map);
    const double s = secs(t0, Clock::now());
    total += s;
    state.SetIterationTime(s);
  }
  map2bit_union_runs_set(was);
  // 9 x 10^5 takes 7 batches, whose last joins the union in its bitmap.
  if (map2bit_route() != (n == 900000 ? 2u : 1u)) std::abort();
  state.counters["ns_per_elt"] = total * 1e9 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
  vec_free(map);
  vec_free(bit);
  vec_atomic(top, 0);
  top->inuse--;
}

void RankScattered(benchmark::State& state) {
  constexpr UBINT n = 1000000;
  VID top = vec_get1(vec_getroot(conn()), 2);
  c_create(top, 3);
  VID src = vec_get(top, 1), req = vec_get(top, 2), dst = vec_get(top, 3);
  std::vector<BITS> all, asked;
  uint64_t x = 88172645463325252ull;
  for (UBINT t = 1; t <= n; t++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    all.push_back(1 + x % (4 * n));
    if (t % 10 == 0) asked.push_back(all.back());
  }
  for (std::vector<BITS>* v : {&all, &asked}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  cast_int2bit(src, all.data(), static_cast<UINT>(all.size()), 0);
  cast_int2bit(req, asked.data(), static_cast<UINT>(asked.size()), 0);
  const bool was = bit_cntndx_windows_set(state.range(0) == 1);
  double total = 0;
  for (auto _ : state) {
    vec_atomic(dst, 0);
    const auto t0 = Clock::now();
    bit_cntndx(dst, src, req, 0);
    const double s = secs(t0, Clock::now());
    total += s;
    state.SetIterationTime(s);
  }
  bit_cntndx_windows_set(was);
  if (bit_ones(dst) != asked.size()) std::abort();
  state.counters["ns_per_asked"] =
      total * 1e9 / (static_cast<double>(asked.size()) * static_cast<double>(state.iterations()));
  for (VID v : {dst, req, src}) vec_free(v);
  vec_atomic(top, 0);
  top->inuse--;
}

}  // namespace

BENCHMARK(T2E)
    ->ArgsProduct({{0, 1}, {0x40000, 0x100000, 0x400000, 10000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(Map2rus)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Map2rusLone)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Map2bitScattered)
    ->ArgsProduct({{1000000, 900000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK(RankScattered)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
