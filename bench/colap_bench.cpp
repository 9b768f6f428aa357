// The assembly of a window function's result column: one result entity
// gathered per tuple of a group column of 10^7 tuples in 10^4 groups (each
// tuple's group position read from its entity map) and stored as a META_F
// column, against a gather through a std::vector<uint32_t> index into a
// std::vector<uint64_t> of results (target at most 3x).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cops.h"

namespace {

constexpr uint64_t kTuples = 10000000;
constexpr uint32_t kGroups = 10000;

uint32_t db() { return cpu_bench_session("corvane-colap"); }

const std::vector<MVAL>& positions() {
  static std::vector<MVAL> v = [] {
    std::mt19937 rng(7);
    std::vector<MVAL> p(kTuples);
    for (MVAL& x : p) x = 1 + rng() % kGroups;
    return p;
  }();
  return v;
}

const std::vector<MVAL>& results() {
  static std::vector<MVAL> v = [] {
    std::mt19937 rng(11);
    std::vector<MVAL> r(kGroups);
    for (MVAL& x : r) x = 1 + rng() % 1000000;
    return r;
  }();
  return v;
}

void BM_OlapGencol(benchmark::State& st) {
  const CID grps = col_create_i(db(), OBJ_COLUMN, CT_META_G, 3);
  {
    ColOpen g(db(), grps, 0x05);
    bit_mask(g.cs.RSV, 1, kTuples);
    map_assign(g.cs.EUV, positions());
  }
  const CID dst = col_create_i(db(), OBJ_COLUMN, CT_EMPTY, 3);
  VID E = vec_gettemp(db()), T = vec_gettemp(db());
  map_assign(E, results());
  vec_atomic(T, 0);
  {
    ColOpen g(db(), grps, 0x05);
    for (auto _ : st)
      if (col_olap_gencol(db(), dst, &g.cs, 1035, E, T, 0) != 0) std::abort();
  }
  vec_freetemp(T);
  vec_freetemp(E);
  col_remove_i(db(), dst, 0);
  col_remove_i(db(), grps, 0);
}

void BM_OlapGatherAnchor(benchmark::State& st) {
  std::vector<uint32_t> idx(positions().begin(), positions().end());
  for (uint32_t& i : idx) i--;
  const std::vector<uint64_t> res(results().begin(), results().end());
  for (auto _ : st) {
    std::vector<uint64_t> out(idx.size());
    for (size_t i = 0; i < idx.size(); i++) out[i] = res[idx[i]];
    benchmark::DoNotOptimize(out.data());
  }
}

// The same gather into an output vector made once, outside the loop.
void BM_OlapGatherReusedAnchor(benchmark::State& st) {
  std::vector<uint32_t> idx(positions().begin(), positions().end());
  for (uint32_t& i : idx) i--;
  const std::vector<uint64_t> res(results().begin(), results().end());
  std::vector<uint64_t> out(idx.size());
  for (auto _ : st) {
    for (size_t i = 0; i < idx.size(); i++) out[i] = res[idx[i]];
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_OlapGencol)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OlapGatherAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OlapGatherReusedAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
