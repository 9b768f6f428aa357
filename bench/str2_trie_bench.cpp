// The string trie against std::map and std::unordered_map, on a mounted
// scratch database. A domain of 10^6 random strings (8 to 24 bytes,
// collation 0) is built once; each benchmark times its trie step and the
// maps' step over the same keys in the same iteration:
//   BatchInsert: str_insert (what 2) of a sorted batch of 10^5 new strings
//     into a copy of the domain (copy untimed), against map insert into a
//     copy of the map; target within 3x of std::map (the trie's figure
//     includes the value store and the unit map).
//   BatchLookup: str_insert (what 1) of a sorted batch of 10^5 strings, half
//     present, against find; target within 2x of std::map.
//   SingleSearch: 10^4 c0_search calls of present keys against find; no
//     target (a search walks one level-2 block by design: at the
//     production limits the 10^6 values are one block). SingleSearchSplit:
//     the same on a copy cut by str_split under limits lowered to K 1,000
//     (blocks of at most 1,000 entries at 2 levels, more levels above).
//   DeleteSmall: the trie part of deleting a run of 10 values from the
//     middle of a copy of the domain in place (c0_delete: only the stretch
//     around the run, located through the level-2 counters and by counting
//     within its block); unsplit (one block of 10^6 values) and split
//     under K 1,000 (blocks of at most a few thousand entries).
//   Bytes: bytes per value of the domain (depths, selectors, counters,
//     value store and unit map) against the maps' nodes and strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/vm_benchdb.h"
#include "engine/cmp/cmp.h"
#include "engine/bit/bit.h"
#include "engine/str2/c0delete.h"
#include "engine/str2/c0split.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/sops.h"

namespace {

constexpr size_t NBASE = 1000000, NBATCH = 100000, NSINGLE = 10000;

// Bytes the maps allocate, counted by their allocator.
size_t g_alloc = 0;
template <class T>
struct CountAlloc {
  using value_type = T;
  CountAlloc() = default;
  template <class U>
  CountAlloc(const CountAlloc<U>&) {}
  T* allocate(size_t n) {
    g_alloc += n * sizeof(T);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    g_alloc -= n * sizeof(T);
    std::allocator<T>().deallocate(p, n);
  }
  bool operator==(const CountAlloc&) const { return true; }
};
using Map = std::map<std::string, uint64_t, std::less<>, CountAlloc<std::pair<const std::string, uint64_t>>>;
using UMap = std::unordered_map<std::string, uint64_t, std::hash<std::string>, std::equal_to<>,
                                CountAlloc<std::pair<const std::string, uint64_t>>>;

std::string rand_string(std::mt19937_64& rng) {
  std::string s(8 + rng() % 17, ' ');
  for (char& c : s) c = static_cast<char>('!' + rng() % 90);
  return s;
}

struct Fixture {
  UINT conn;
  VID holder, vsv, vxv, wsv, wxv;
  std::vector<std::string> base;       // the domain's values
  std::vector<std::string> fresh;      // sorted, none in the domain
  std::vector<std::string> probe;      // sorted, half present
  std::vector<std::string> single;     // present, random order
  Map map;
  UMap umap;
  size_t map_bytes = 0, umap_bytes = 0;
};

void insert_sorted(int64_t* ids, VID vsv, VID vxv, const std::vector<std::string>& keys, UINT what) {
  std::vector<VAL> vals(keys.size());
  for (size_t i = 0; i < keys.size(); i++) vals[i] = VAL{keys[i].size(), reinterpret_cast<const uint8_t*>(keys[i].data())};
  std::vector<UINT> ndx(keys.size());
  std::iota(ndx.begin(), ndx.end(), 0u);
  str_insert(ids, vsv, vxv, vals.data(), ndx.data(), static_cast<UINT>(keys.size()), what);
}

Fixture& fx() {
  static Fixture* f = [] {
    auto* s = new Fixture;
    s->conn = vm_bench_connection("CP:1024", "corvane-trie");
    s->holder = vec_get1(vec_getroot(s->conn), 2);
    c_create(s->holder, 4);
    s->vsv = vec_get(s->holder, 1);
    s->vxv = vec_get(s->holder, 2);
    s->wsv = vec_get(s->holder, 3);
    s->wxv = vec_get(s->holder, 4);
    str_create(s->vsv, s->vxv, 0, 0);
    std::mt19937_64 rng(2026);
    std::vector<std::string> all;
    while (all.size() < NBASE + NBATCH + NBATCH / 2) {
      all.push_back(rand_string(rng));
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::shuffle(all.begin(), all.end(), rng);
    s->base.assign(all.begin(), all.begin() + NBASE);
    s->fresh.assign(all.begin() + NBASE, all.begin() + NBASE + NBATCH);
    std::vector<std::string> absent(all.begin() + NBASE + NBATCH, all.end());
    absent.resize(NBATCH / 2);
    s->probe.assign(s->base.begin(), s->base.begin() + NBATCH / 2);
    s->probe.insert(s->probe.end(), absent.begin(), absent.end());
    s->single.assign(s->base.begin() + NBATCH, s->base.begin() + NBATCH + NSINGLE);
    std::sort(s->fresh.begin(), s->fresh.end());
    std::sort(s->probe.begin(), s->probe.end());
    // The domain in sorted batches of 10^5.
    std::vector<std::string> sorted = s->base;
    std::vector<int64_t> ids(NBATCH);
    for (size_t i = 0; i < NBASE; i += NBATCH) {
      std::vector<std::string> part(sorted.begin() + i, sorted.begin() + std::min(NBASE, i + NBATCH));
      std::sort(part.begin(), part.end());
      insert_sorted(ids.data(), s->vsv, s->vxv, part, 2);
    }
    g_alloc = 0;
    for (size_t i = 0; i < NBASE; i++) s->map.emplace(s->base[i], i + 1);
    s->map_bytes = g_alloc;
    for (const auto& [k, v] : s->map) s->map_bytes += k.capacity() > 15 ? k.capacity() + 1 : 0;
    g_alloc = 0;
    for (size_t i = 0; i < NBASE; i++) s->umap.emplace(s->base[i], i + 1);
    s->umap_bytes = g_alloc;
    for (const auto& [k, v] : s->umap) s->umap_bytes += k.capacity() > 15 ? k.capacity() + 1 : 0;
    return s;
  }();
  return *f;
}

// Per-key times of one batch operation and the trie's ratio to each map.
void report_batch(benchmark::State& st, double t_trie, double t_map, double t_umap) {
  const double n = static_cast<double>(st.iterations()) * NBATCH;
  st.counters["trie ns"] = t_trie / n * 1e9;
  st.counters["map ns"] = t_map / n * 1e9;
  st.counters["umap ns"] = t_umap / n * 1e9;
  st.counters["ratio map"] = t_trie / t_map;
  st.counters["ratio umap"] = t_trie / t_umap;
}

void BM_BatchInsert(benchmark::State& st) {
  Fixture& f = fx();
  std::vector<int64_t> ids(NBATCH);
  double t_trie = 0, t_map = 0, t_umap = 0;
  for (auto _ : st) {
    vec_copy(f.wsv, f.vsv);
    vec_copy(f.wxv, f.vxv);
    Map m = f.map;
    UMap u = f.umap;
    auto t0 = Clock::now();
    insert_sorted(ids.data(), f.wsv, f.wxv, f.fresh, 2);
    auto t1 = Clock::now();
    for (size_t i = 0; i < NBATCH; i++) m.emplace(f.fresh[i], i);
    auto t2 = Clock::now();
    for (size_t i = 0; i < NBATCH; i++) u.emplace(f.fresh[i], i);
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(ids.data());
    t_trie += secs(t0, t1);
    t_map += secs(t1, t2);
    t_umap += secs(t2, t3);
    vec_remove(f.wsv, 2);
    vec_remove(f.wxv, 2);
  }
  report_batch(st, t_trie, t_map, t_umap);
}
BENCHMARK(BM_BatchInsert)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BatchLookup(benchmark::State& st) {
  Fixture& f = fx();
  std::vector<int64_t> ids(NBATCH);
  double t_trie = 0, t_map = 0, t_umap = 0;
  uint64_t sum = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    insert_sorted(ids.data(), f.vsv, f.vxv, f.probe, 1);
    auto t1 = Clock::now();
    for (const auto& k : f.probe) {
      auto it = f.map.find(k);
      sum += it == f.map.end() ? 0 : it->second;
    }
    auto t2 = Clock::now();
    for (const auto& k : f.probe) {
      auto it = f.umap.find(k);
      sum += it == f.umap.end() ? 0 : it->second;
    }
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(sum);
    t_trie += secs(t0, t1);
    t_map += secs(t1, t2);
    t_umap += secs(t2, t3);
  }
  report_batch(st, t_trie, t_map, t_umap);
}
BENCHMARK(BM_BatchLookup)->Iterations(5)->Unit(benchmark::kMillisecond);

double search_all(Fixture& f, VID vsv, VID vxv, uint64_t* sum) {
  OGEN gen;
  c0_ctx_init(&gen, nullptr, vsv, vxv);
  auto t0 = Clock::now();
  for (const auto& k : f.single) {
    OSRCH s{};
    int64_t lid = 0;
    s.key.valp = reinterpret_cast<const uint8_t*>(k.data());
    s.key.len = static_cast<UINT>(k.size());
    s.key.key_bit = 1;
    s.key.key_bit_offset = -2;
    s.ELIDs = &lid;
    *sum += c0_search(&gen, &s) + static_cast<uint64_t>(lid);
  }
  auto t1 = Clock::now();
  c0_ctx_fini(&gen, nullptr);
  return secs(t0, t1);
}

// The domain copied into wsv/wxv, split under K 1,000 when asked.
void work_copy(Fixture& f, bool split) {
  vec_copy(f.wsv, f.vsv);
  vec_copy(f.wxv, f.vxv);
  if (!split) return;
  c0_set_limits(1000, 0, 0);
  VID all = vec_gettemp(f.conn);
  bit_mask(all, 1, NBASE);
  str_split(f.wsv, f.wxv, all);
  vec_freetemp(all);
}

void single_search(benchmark::State& st, bool split) {
  Fixture& f = fx();
  double t_trie = 0, t_map = 0;
  uint64_t sum = 0;
  UINT levels = 2;
  if (split) {
    work_copy(f, true);
    VSET v;
    str_get(&v, nullptr, f.wxv);
    levels = static_cast<UINT>(c_length(v.SELparent));
    str_free(&v);
  }
  for (auto _ : st) {
    t_trie += search_all(f, split ? f.wsv : f.vsv, split ? f.wxv : f.vxv, &sum);
    auto t1 = Clock::now();
    for (const auto& k : f.single) sum += f.map.find(k)->second;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(sum);
    t_map += secs(t1, t2);
  }
  if (split) {
    c0_set_limits(0, 0, 0);
    vec_remove(f.wsv, 2);
    vec_remove(f.wxv, 2);
  }
  const double n = static_cast<double>(st.iterations()) * NSINGLE;
  st.counters["levels"] = levels;
  st.counters["trie us"] = t_trie / n * 1e6;
  st.counters["map us"] = t_map / n * 1e6;
  st.counters["ratio map"] = t_trie / t_map;
}

void BM_SingleSearch(benchmark::State& st) { single_search(st, false); }
BENCHMARK(BM_SingleSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_SingleSearchSplit(benchmark::State& st) { single_search(st, true); }
BENCHMARK(BM_SingleSearchSplit)->Iterations(3)->Unit(benchmark::kMillisecond);

void delete_small(benchmark::State& st, bool split) {
  Fixture& f = fx();
  std::vector<uint64_t> keys;
  for (uint64_t k = NBASE / 2; k < NBASE / 2 + 10; k++) keys.push_back(k);
  double t = 0;
  for (auto _ : st) {
    work_copy(f, split);
    VSET v;
    str_get(&v, f.wsv, f.wxv);
    auto t0 = Clock::now();
    OGEN gen;
    c0_ctx_init(&gen, &v, f.wsv, f.wxv);
    c0_delete(&gen, keys);
    c0_ctx_fini(&gen, &v);
    auto t1 = Clock::now();
    t += secs(t0, t1);
    str_free(&v);
    vec_remove(f.wsv, 2);
    vec_remove(f.wxv, 2);
  }
  if (split) c0_set_limits(0, 0, 0);
  st.counters["trie ms"] = t / static_cast<double>(st.iterations()) * 1e3;
}

void BM_DeleteSmall(benchmark::State& st) { delete_small(st, false); }
BENCHMARK(BM_DeleteSmall)->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_DeleteSmallSplit(benchmark::State& st) { delete_small(st, true); }
BENCHMARK(BM_DeleteSmallSplit)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Bytes(benchmark::State& st) {
  Fixture& f = fx();
  for (auto _ : st) benchmark::DoNotOptimize(f.map.size());
  VSET v;
  str_get(&v, f.vsv, f.vxv);
  const double trie = static_cast<double>(vec_size(v.depths) + vec_size(v.SELparent) + vec_size(v.CTRparent));
  const double store = static_cast<double>(vec_size(v.VUV) + vec_size(v.LOV) + vec_size(v.SDV));
  str_free(&v);
  st.counters["trie B/value"] = trie / NBASE;
  st.counters["store B/value"] = store / NBASE;
  st.counters["map B/value"] = static_cast<double>(f.map_bytes) / NBASE;
  st.counters["umap B/value"] = static_cast<double>(f.umap_bytes) / NBASE;
}
BENCHMARK(BM_Bytes)->Iterations(1);

}  // namespace
