// A range condition on a stored-value domain, on a mounted scratch database
// with one session: val_dom_find_cc with code 1289 (between, both ends
// included) on a string domain of 10^6 distinct values (12 to 20 random
// letters, entities in arrival order) selecting 1 % of them, against the
// same values in a std::map<std::string, uint64_t> (value to entity):
// lower_bound of the low end, upper_bound of the high end and a walk
// collecting the entities into a std::vector (target at most 3x). Each
// iteration asks ten windows spread over the domain; both sides answer
// the same number of entities.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cvalues.h"

namespace {

constexpr size_t kValues = 1000000;
constexpr size_t kWindow = kValues / 100;
constexpr int kWindows = 10;

struct Domain {
  uint32_t db = 0;
  CID dom = 0;
  std::vector<std::string> sorted;  // the values in byte order
  std::map<std::string, uint64_t> model;
};

Domain& domain() {
  static Domain d = [] {
    Domain k;
    k.db = cpu_bench_session("corvane-cvalues");
    std::mt19937 rng(31);
    std::vector<std::string> vals;
    while (vals.size() < kValues) {
      std::string s(12 + rng() % 9, 'a');
      for (char& c : s) c = static_cast<char>('a' + rng() % 26);
      if (k.model.emplace(s, 0).second) vals.push_back(s);
    }
    std::vector<uint64_t> mem(2 + 2 * vals.size());
    auto* v = reinterpret_cast<VALS*>(mem.data());
    v->argc = static_cast<uint32_t>(vals.size());
    v->arytype = 257;
    for (size_t i = 0; i < vals.size(); i++)
      v->u.vals[i] = VAL{vals[i].size(), reinterpret_cast<const uint8_t*>(vals[i].data())};
    k.dom = col_create_i(k.db, 2, 169, 1);
    VID res = vec_gettemp(k.db);
    vec_atomic(res, 0);
    CSTATS cs;
    col_stats_get(&cs, k.db, k.dom, 0x7D);
    if (col_loaddom(k.db, res, &cs, v) != 0) std::abort();
    col_RUS2EUV(k.db, &cs);
    col_stats_free(&cs);
    for (size_t i = 0; i < vals.size(); i++) k.model[vals[i]] = map_get(res, i + 1);
    vec_freetemp(res);
    k.sorted.reserve(vals.size());
    for (auto& [s, e] : k.model) k.sorted.push_back(s);
    return k;
  }();
  return d;
}

void BM_FindBetween(benchmark::State& st) {
  Domain& d = domain();
  CSTATS cs;
  col_stats_get(&cs, d.db, d.dom, 0x7D);
  std::vector<uint64_t> mem(2 + 2 * 2);
  auto* v = reinterpret_cast<VALS*>(mem.data());
  v->argc = 2;
  v->arytype = 257;
  VID E = vec_gettemp(d.db);
  double t_dom = 0, t_map = 0;
  uint64_t hits = 0;
  for (auto _ : st) {
    for (int w = 0; w < kWindows; w++) {
      const size_t at = (kValues - kWindow) / kWindows * static_cast<size_t>(w);
      const std::string &lo = d.sorted[at], &hi = d.sorted[at + kWindow - 1];
      v->u.vals[0] = VAL{lo.size(), reinterpret_cast<const uint8_t*>(lo.data())};
      v->u.vals[1] = VAL{hi.size(), reinterpret_cast<const uint8_t*>(hi.data())};
      auto t0 = Clock::now();
      if (val_dom_find_cc(E, &cs, nullptr, 1289, v) != 0) std::abort();
      auto t1 = Clock::now();
      std::vector<uint64_t> ids;
      for (auto it = d.model.lower_bound(lo), end = d.model.upper_bound(hi); it != end; ++it) ids.push_back(it->second);
      auto t2 = Clock::now();
      benchmark::DoNotOptimize(ids.data());
      if (bit_ones(E) != ids.size() || ids.size() != kWindow) std::abort();
      hits += ids.size();
      t_dom += secs(t0, t1);
      t_map += secs(t1, t2);
    }
  }
  vec_freetemp(E);
  col_stats_free(&cs);
  const double calls = static_cast<double>(st.iterations()) * kWindows;
  st.counters["dom us"] = t_dom / calls * 1e6;
  st.counters["map us"] = t_map / calls * 1e6;
  st.counters["dom/map"] = t_dom / t_map;
  st.counters["hits"] = static_cast<double>(hits) / calls;
}
BENCHMARK(BM_FindBetween)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
