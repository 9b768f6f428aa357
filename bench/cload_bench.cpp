// Bulk loads of domains on a mounted scratch database with one session:
// - 10^6 random strings (8 to 24 bytes, 30 % of them repeats) in arrival
//   order into an empty string domain with col_loaddom, then the index step
//   col_RUS2EUV, against the same values inserted into a
//   std::map<std::string, uint64_t> (new values numbered in arrival order)
//   followed by one walk of the map giving each value its rank (target at
//   most 3x);
// - 10^7 decimal texts into an INTEGER domain with col_loaddom against
//   std::from_chars of the same texts into a std::vector<int32_t> plus a
//   std::vector<bool> of the values seen (target at most 4x).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/cpu2/cvalues.h"

namespace {

constexpr int32_t kRange = 1000000;  // integer texts from -kRange to kRange

// A value array over texts kept in one pool.
struct Texts {
  std::string pool;
  std::vector<size_t> off, len;
  std::vector<uint64_t> mem;
  VALS* vals = nullptr;
  void finish() {
    mem.assign(2 + 2 * off.size(), 0);
    vals = reinterpret_cast<VALS*>(mem.data());
    vals->argc = static_cast<uint32_t>(off.size());
    vals->arytype = 257;
    for (size_t i = 0; i < off.size(); i++)
      vals->u.vals[i] = VAL{len[i], reinterpret_cast<const uint8_t*>(pool.data() + off[i])};
  }
  void add(const std::string& s) {
    off.push_back(pool.size());
    len.push_back(s.size());
    pool += s;
  }
};

Texts& strings() {
  static Texts t = [] {
    Texts k;
    std::mt19937 rng(21);
    std::vector<std::string> fresh;
    for (int i = 0; i < 1000000; i++) {
      if (!fresh.empty() && rng() % 100 < 30) {
        k.add(fresh[rng() % fresh.size()]);
        continue;
      }
      std::string s(8 + rng() % 17, 'a');
      for (char& c : s) c = static_cast<char>('a' + rng() % 26);
      fresh.push_back(s);
      k.add(s);
    }
    k.finish();
    return k;
  }();
  return t;
}

Texts& numbers() {
  static Texts t = [] {
    Texts k;
    std::mt19937 rng(22);
    for (int i = 0; i < 10000000; i++) k.add(std::to_string(static_cast<int32_t>(rng() % (2 * kRange + 1)) - kRange));
    k.finish();
    return k;
  }();
  return t;
}

// One load into a fresh temporary domain of the type; the seconds of the
// load (and the index step) alone.
double load_once(uint32_t db, uint32_t type, VALS* vals) {
  const CID dom = col_create_i(db, 2, type, 3);
  VID res = vec_gettemp(db);
  vec_atomic(res, 0);
  CSTATS cs;
  col_stats_get(&cs, db, dom, type == DT_INTEGER ? 0x01 : 0x7D);
  auto t0 = Clock::now();
  if (col_loaddom(db, res, &cs, vals) < 0) std::abort();
  col_RUS2EUV(db, &cs);
  auto t1 = Clock::now();
  col_stats_free(&cs);
  vec_freetemp(res);
  if (col_remove_i(db, dom, 2) != 0) std::abort();
  return secs(t0, t1);
}

void BM_LoadStrings(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cload");
  Texts& t = strings();
  double t_dom = 0, t_map = 0;
  for (auto _ : st) {
    t_dom += load_once(db, 169, t.vals);
    auto t0 = Clock::now();
    std::map<std::string, uint64_t> m;
    std::vector<uint64_t> ent(t.off.size());
    for (size_t i = 0; i < t.off.size(); i++) {
      auto [it, fresh] = m.try_emplace(t.pool.substr(t.off[i], t.len[i]), m.size() + 1);
      ent[i] = it->second;
    }
    std::vector<uint64_t> rank(m.size() + 1);
    uint64_t r = 0;
    for (auto& [s, e] : m) rank[e] = ++r;
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(rank.data());
    t_map += secs(t0, t1);
  }
  st.counters["dom ms"] = t_dom / st.iterations() * 1e3;
  st.counters["map ms"] = t_map / st.iterations() * 1e3;
  st.counters["dom/map"] = t_dom / t_map;
}
BENCHMARK(BM_LoadStrings)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadIntegers(benchmark::State& st) {
  const uint32_t db = cpu_bench_session("corvane-cload");
  Texts& t = numbers();
  double t_dom = 0, t_ref = 0;
  for (auto _ : st) {
    t_dom += load_once(db, DT_INTEGER, t.vals);
    auto t0 = Clock::now();
    std::vector<int32_t> v(t.off.size());
    // Seen flags over the range of the texts' values.
    std::vector<bool> seen(2 * kRange + 1);
    for (size_t i = 0; i < t.off.size(); i++) {
      const char* p = t.pool.data() + t.off[i];
      std::from_chars(p, p + t.len[i], v[i]);
      seen[static_cast<size_t>(v[i] + kRange)] = true;
    }
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(v.data());
    t_ref += secs(t0, t1);
  }
  st.counters["dom ms"] = t_dom / st.iterations() * 1e3;
  st.counters["ref ms"] = t_ref / st.iterations() * 1e3;
  st.counters["dom/ref"] = t_dom / t_ref;
}
BENCHMARK(BM_LoadIntegers)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
