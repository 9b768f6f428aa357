// Table sets and the plan hash of the join search, against std::bitset<512>
// and std::unordered_map keyed by it, timed in the same run.
// BM_tableset: 10^6 pairs of random sets (of up to 512 tables, from a pool
// of 4096 drawn once) through TablesetUnion, TablesetIntersect,
// TablesetNotSubset and TablesetCard, and the same pairs through the
// bitset's |, & with any(), & ~ with any(), count(); "<op>_ratio" is the
// table set's time over the bitset's (target at most 1.5).
// BM_plan_hash: the 4095 table sets of a 12-table search stored into an
// empty hash (HashStore) and then each found (HashFind), against
// unordered_map::emplace and find with std::hash (reserved for them);
// "store_ratio", "find_ratio" (target at most 1).
#include <benchmark/benchmark.h>

#include <bitset>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/envblock.h"

namespace {

using Bits = std::bitset<512>;
constexpr size_t kPool = 4096;
constexpr size_t kPairs = 1000000;

struct Sets {
  std::vector<TABLESET> ts = std::vector<TABLESET>(kPool);
  std::vector<Bits> bs = std::vector<Bits>(kPool);
  std::vector<uint16_t> a = std::vector<uint16_t>(kPairs), b = std::vector<uint16_t>(kPairs);
  Sets() {
    std::mt19937_64 rng(12);
    for (size_t i = 0; i < kPool; i++) {
      TablesetInit(&ts[i]);
      const uint64_t density = rng() % 64;  // from nearly empty to about half full
      for (int64_t t = 0; t < SEM_MAX_TAB_REFS; t++)
        if (rng() % 128 < density) {
          TablesetSetTable(&ts[i], t);
          bs[i].set(static_cast<size_t>(t));
        }
    }
    for (size_t i = 0; i < kPairs; i++) {
      a[i] = static_cast<uint16_t>(rng() % kPool);
      b[i] = static_cast<uint16_t>(rng() % kPool);
    }
  }
};

template <class F>
double timed(F&& f) {
  const Clock::time_point t0 = Clock::now();
  f();
  benchmark::ClobberMemory();
  return secs(t0, Clock::now());
}

void BM_tableset(benchmark::State& state) {
  static const Sets s;
  double own[4] = {}, anchor[4] = {};
  int64_t sink = 0;
  TABLESET d;
  Bits db;
  for (auto _ : state) {
    own[0] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) {
        TablesetUnion(&d, &s.ts[s.a[i]], &s.ts[s.b[i]]);
        benchmark::DoNotOptimize(d);
      }
    });
    anchor[0] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) {
        db = s.bs[s.a[i]] | s.bs[s.b[i]];
        benchmark::DoNotOptimize(db);
      }
    });
    own[1] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += TablesetIntersect(&s.ts[s.a[i]], &s.ts[s.b[i]]);
    });
    anchor[1] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += (s.bs[s.a[i]] & s.bs[s.b[i]]).any();
    });
    own[2] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += TablesetNotSubset(&s.ts[s.a[i]], &s.ts[s.b[i]]);
    });
    anchor[2] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += (s.bs[s.a[i]] & ~s.bs[s.b[i]]).any();
    });
    own[3] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += TablesetCard(&s.ts[s.a[i]]);
    });
    anchor[3] += timed([&] {
      for (size_t i = 0; i < kPairs; i++) sink += static_cast<int64_t>(s.bs[s.a[i]].count());
    });
    benchmark::DoNotOptimize(sink);
  }
  const char* names[] = {"union", "intersect", "notsubset", "card"};
  for (int k = 0; k < 4; k++) {
    state.counters[std::string(names[k]) + "_ns"] = own[k] / static_cast<double>(state.iterations()) / kPairs * 1e9;
    state.counters[std::string(names[k]) + "_ratio"] = anchor[k] > 0 ? own[k] / anchor[k] : 0;
  }
}
BENCHMARK(BM_tableset)->Unit(benchmark::kMillisecond);

struct BitsHash {
  size_t operator()(const Bits& b) const { return std::hash<Bits>()(b); }
};

void BM_plan_hash(benchmark::State& state) {
  constexpr int64_t kTables = 12;
  const size_t n = (size_t{1} << kTables) - 1;
  std::vector<JoinPlan> plans(n);
  std::vector<Bits> keys(n);
  for (size_t i = 0; i < n; i++) {
    plans[i] = JoinPlan{};
    TablesetInit(&plans[i].Tables);
    for (int64_t t = 0; t < kTables; t++)
      if ((i + 1) >> t & 1) {
        TablesetSetTable(&plans[i].Tables, t);
        keys[i].set(static_cast<size_t>(t));
      }
  }
  envblock env{};
  auto jp = std::make_unique<JpInfo_t>();
  jp->HTSize = HashTableSize(kTables, static_cast<int64_t>(n));
  std::vector<JoinPlan*> slots(static_cast<size_t>(jp->HTSize));
  jp->HashTab = slots.data();
  double store = 0, find = 0, mstore = 0, mfind = 0;
  for (auto _ : state) {
    std::fill(slots.begin(), slots.end(), nullptr);
    store += timed([&] {
      for (JoinPlan& p : plans) HashStore(&env, jp.get(), &p);
    });
    find += timed([&] {
      for (JoinPlan& p : plans) benchmark::DoNotOptimize(HashFind(&env, jp.get(), &p.Tables));
    });
    std::unordered_map<Bits, JoinPlan*, BitsHash> map;
    map.reserve(n);
    mstore += timed([&] {
      for (size_t i = 0; i < n; i++) map.emplace(keys[i], &plans[i]);
    });
    mfind += timed([&] {
      for (size_t i = 0; i < n; i++) benchmark::DoNotOptimize(map.find(keys[i]));
    });
  }
  state.counters["plans"] = static_cast<double>(n);
  state.counters["slots"] = jp->HTSize;
  state.counters["longest_run"] = jp->LongestHS;
  state.counters["store_ns"] = store / static_cast<double>(state.iterations()) / static_cast<double>(n) * 1e9;
  state.counters["find_ns"] = find / static_cast<double>(state.iterations()) / static_cast<double>(n) * 1e9;
  state.counters["store_ratio"] = mstore > 0 ? store / mstore : 0;
  state.counters["find_ratio"] = mfind > 0 ? find / mfind : 0;
}
BENCHMARK(BM_plan_hash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
