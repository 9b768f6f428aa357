// The drop of a column's emptied lists from its RUS: delete_runs of a
// selection of the RUS's elements, against erase-remove with a
// std::vector<bool> mask over a std::vector<uint64_t> of as many elements
// (what a user would write). The RUS is built as the column layer builds
// one (cast_map2rus of 10^6 tuples over scattered entities in 1..4 x 10^6:
// about 880,000 8-byte elements, a connect compound vector), and the
// dropped elements are emptied first (atomic 0), as the lists' edit leaves
// them. Selections: scattered (every element with probability 0.087, about
// 77,000) and clustered (about as many in runs of 1 to 64). The routes:
// arg 0 the selection read unit by unit and a segment's kids freed before
// its moves (delete_runs_one_pass_set and deletepelt_runs_one_pass_set
// false), arg 1 the runs read in batches and each segment compacted in
// one pass. Counters: ms of the drop, and of the erase-remove beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/vm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/vm/vm.h"

namespace {

constexpr UBINT kTuples = 1000000;

UINT conn() {
  static UINT c = vm_bench_connection("CP:1024", "corvane-delruns");
  return c;
}

// The master RUS, copied before every drop.
VID master() {
  static VID rus = nullptr;
  if (rus) return rus;
  rus = vec_gettemp(conn());
  VID RSV = vec_gettemp(conn()), EUV = vec_gettemp(conn()), sel = vec_gettemp(conn()), ESV = vec_gettemp(conn());
  bit_mask(RSV, 1, kTuples);
  bit_mask(sel, 1, kTuples);
  const std::vector<MVAL> e = vm_bench_scattered(kTuples);
  map_create(EUV, 0, 4);
  map_append(EUV, e.data(), static_cast<UINT>(e.size()));
  c_create(rus, 0);
  cast_map2rus(ESV, rus, RSV, EUV, sel, 0);
  if (rus->vtype != CONNECT_TYPE) std::abort();
  for (VID v : {ESV, sel, EUV, RSV}) vec_freetemp(v);
  return rus;
}

std::vector<BITS> selection(ELT n, bool clustered) {
  std::mt19937_64 rng(clustered ? 5 : 4);
  std::vector<BITS> s;
  for (BITS p = 1; p <= n; p++) {
    if (!clustered) {
      if (rng() % 1000 < 87) s.push_back(p);
      continue;
    }
    // Runs of 1 to 64 at the same density.
    if (rng() % (1000 * 32) >= 87) continue;
    for (BITS e = p + rng() % 64; p <= e && p <= n; p++) s.push_back(p);
  }
  return s;
}

void DeleteRuns(benchmark::State& state) {
  const bool clustered = state.range(0);
  const bool one_pass = state.range(1);
  VID src = master();
  const ELT n = c_length(src);
  const std::vector<BITS> s = selection(n, clustered);
  VID sel = vec_gettemp(conn()), work = vec_gettemp(conn());
  cast_int2bit(sel, s.data(), static_cast<UINT>(s.size()), 0);
  std::vector<uint64_t> vals(n), copy;
  std::vector<bool> mask(n + 1);
  for (BITS p : s) mask[p] = true;
  for (ELT i = 1; i <= n; i++) vals[i - 1] = i;
  const bool was = delete_runs_one_pass_set(one_pass), was_vm = deletepelt_runs_one_pass_set(one_pass);
  double drop = 0, anchor = 0;
  for (auto _ : state) {
    vec_copy(work, src);
    for (BITS p : s) {
      VID kid = vec_get(work, p);
      vec_atomic(kid, 0);
      vec_free(kid);
    }
    vec_freefamily(work, 1);
    auto t0 = Clock::now();
    delete_runs(work, sel);
    const double d = secs(t0, Clock::now());
    drop += d;
    state.SetIterationTime(d);
    if (c_length(work) != n - s.size()) std::abort();
    copy = vals;
    t0 = Clock::now();
    size_t at = 0;
    copy.erase(std::remove_if(copy.begin(), copy.end(), [&](const uint64_t&) { return mask[++at]; }), copy.end());
    anchor += secs(t0, Clock::now());
    benchmark::DoNotOptimize(copy.data());
    if (copy.size() != n - s.size()) std::abort();
  }
  delete_runs_one_pass_set(was);
  deletepelt_runs_one_pass_set(was_vm);
  const double it = static_cast<double>(state.iterations());
  state.counters["drop ms"] = drop * 1e3 / it;
  state.counters["erase-remove ms"] = anchor * 1e3 / it;
  state.counters["ratio"] = drop / anchor;
  state.counters["elts"] = static_cast<double>(n);
  state.counters["dropped"] = static_cast<double>(s.size());
  vec_remove(work, 1);
  vec_freetemp(work);
  vec_freetemp(sel);
}

}  // namespace

BENCHMARK(DeleteRuns)->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
