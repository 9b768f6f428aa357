// Parallel sorting: the chunk sort's split, the worker limits, and many large
// sorts at once against a thread table that must never run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/sort/osort.h"
#include "engine/tst/harness/harness.h"

namespace {

// Function objects, so that the reference sorts inline their comparisons.
constexpr auto full_lt4 = [](const SORTWORK4& a, const SORTWORK4& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; };
constexpr auto eq4 = [](const SORTWORK4& a, const SORTWORK4& b) { return a.eid == b.eid && a.tid == b.tid; };
constexpr auto full_lt8 = [](const SORTWORK8& a, const SORTWORK8& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; };
constexpr auto eq8 = [](const SORTWORK8& a, const SORTWORK8& b) { return a.eid == b.eid && a.tid == b.tid; };

// A list's contents whatever their order: two sums over its elements'
// mixed bits, which a lost, doubled or changed element moves. A sorted
// output of its input's bag is the reference sort's output, found without
// sorting a reference (most of a large case's time under ThreadSanitizer).
using Bag = std::pair<uint64_t, uint64_t>;
constexpr uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}
uint64_t bits_of(uint64_t x) { return x; }
uint64_t bits_of(const SORTWORK4& w) { return uint64_t{w.eid} << 32 | w.tid; }
uint64_t bits_of(const SORTWORK8& w) { return mix(w.eid) ^ w.tid; }
template <class T>
Bag bag_of(const std::vector<T>& v) {
  Bag b{0, 0};
  for (const T& x : v) {
    const uint64_t k = bits_of(x);
    b.first += mix(k);
    b.second += mix(k ^ 0x9e3779b97f4a7c15u);
  }
  return b;
}

std::vector<SORTWORK4> random_pairs4(size_t n, uint32_t seed, uint32_t eids) {
  std::mt19937 rng(seed);
  std::vector<SORTWORK4> v(n);
  for (auto& s : v) s = SORTWORK4{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng() % eids)};
  return v;
}

TEST(ChunkSort, PlanByRecordCount) {
  const struct {
    UINT N, K, count;
    std::vector<UINT> nums;
  } cases[] = {
      {2000000, 8192, 2, {122, 122}},
      {1048575, 1000, 1, {1048}},
      {1048576, 524288, 2, {1, 1}},
      {10485760, 1000000, 3, {4, 3, 3}},
      {10485760, 5000000, 2, {1, 1}},
      {104857600, 1 << 20, 4, {25, 25, 25, 25}},
      {104857601, 10000000, 4, {3, 3, 2, 2}},
      {20, 7, 1, {2}},
      {5, 9, 1, {0}},
  };
  for (const auto& c : cases) {
    UINT nums[CORSORT_CALL_WORKERS] = {};
    UINT count = chunksort_plan(c.N, c.K, nums);
    EXPECT_EQ(count, c.count) << c.N << "/" << c.K;
    EXPECT_EQ(std::vector<UINT>(nums, nums + count), c.nums) << c.N << "/" << c.K;
  }
}

// Each chunk sorted by itself, the rest by itself, nothing merged.
TEST(ChunkSort, ChunksAndRemainderMatchStdSort) {
  const struct {
    UINT N, K;
  } cases[] = {{0, 5}, {1, 5}, {7, 7}, {5, 9}, {3 * 50 + 1, 50}, {3 * 50 + 2, 50}, {1000, 1}, {1000, 3}, {100000, 333}};
  for (const auto& c : cases) {
    for (UINT mode = 1; mode <= 3; mode++) {
      SCOPED_TRACE("N=" + std::to_string(c.N) + " K=" + std::to_string(c.K) + " mode=" + std::to_string(mode));
      auto in4 = random_pairs4(c.N, c.N + mode, 10);
      std::vector<SORTWORK8> in8(c.N);
      for (size_t i = 0; i < c.N; i++) in8[i] = SORTWORK8{uint64_t{in4[i].tid} << 20, uint64_t{in4[i].eid} << 40};
      auto a4 = in4;
      auto a8 = in8;
      chunksort_s4(a4.data(), c.N, c.K, mode);
      chunksort_s8(a8.data(), c.N, c.K, mode);
      for (size_t lo = 0; lo < c.N; lo += c.K) {
        const size_t hi = std::min<size_t>(lo + c.K, c.N);
        auto e4 = std::vector<SORTWORK4>(in4.begin() + lo, in4.begin() + hi);
        auto e8 = std::vector<SORTWORK8>(in8.begin() + lo, in8.begin() + hi);
        auto g4 = std::vector<SORTWORK4>(a4.begin() + lo, a4.begin() + hi);
        auto g8 = std::vector<SORTWORK8>(a8.begin() + lo, a8.begin() + hi);
        if (mode == 1 && hi - lo <= 32) {
          // Insertion sort: equal eids keep their input order.
          std::stable_sort(e4.begin(), e4.end(), [](auto& x, auto& y) { return x.eid < y.eid; });
          std::stable_sort(e8.begin(), e8.end(), [](auto& x, auto& y) { return x.eid < y.eid; });
        } else {
          if (mode == 1) {
            ASSERT_TRUE(std::is_sorted(g4.begin(), g4.end(), [](auto& x, auto& y) { return x.eid < y.eid; }));
            ASSERT_TRUE(std::is_sorted(g8.begin(), g8.end(), [](auto& x, auto& y) { return x.eid < y.eid; }));
            std::sort(g4.begin(), g4.end(), full_lt4);
            std::sort(g8.begin(), g8.end(), full_lt8);
          }
          std::sort(e4.begin(), e4.end(), full_lt4);
          std::sort(e8.begin(), e8.end(), full_lt8);
        }
        ASSERT_TRUE(std::equal(g4.begin(), g4.end(), e4.begin(), e4.end(), eq4)) << "chunk at " << lo;
        ASSERT_TRUE(std::equal(g8.begin(), g8.end(), e8.begin(), e8.end(), eq8)) << "chunk at " << lo;
      }
    }
  }
}

// 2,000,000 records in chunks of 8,192: two workers of 122 chunks each, the
// caller sorts the 1,152 records after the last chunk.
TEST(ChunkSort, TwoWorkersShareTwoMillionRecords) {
  const UINT N = 2000000, K = 8192;
  auto in = random_pairs4(N, 1, 1000);
  auto a = in;
  corsort_resetstats();
  chunksort_s4(a.data(), N, K, 3);
  EXPECT_EQ(corsort_getstats().started, 2u);
  for (size_t lo = 0; lo < N; lo += K) {
    const size_t hi = std::min<size_t>(lo + K, N);
    std::sort(in.begin() + lo, in.begin() + hi, full_lt4);
    ASSERT_TRUE(std::equal(a.begin() + lo, a.begin() + hi, in.begin() + lo, eq4)) << "chunk at " << lo;
  }
  EXPECT_EQ(N - 244 * K, 1152u);
}

// One large index sort would split into many parts above the parallel
// threshold; it never runs more than four workers at once.
TEST(ParallelSort, OneCallRunsAtMostFourWorkers) {
  const UINT n = 5 * QSBINI_T;
  std::vector<uint32_t> keys(n);
  uint32_t x = 5;
  for (auto& k : keys) k = x = x * 1664525u + 1013904223u;
  std::vector<UINT> ndx(n);
  std::iota(ndx.begin(), ndx.end(), 0u);
  corsort_resetstats();
  quicksort_bini_multi(keys.data(), ndx.data(), n, SORT_4I);
  auto st = corsort_getstats();
  EXPECT_GE(st.started, 2u);
  EXPECT_LE(st.peak, CORSORT_CALL_WORKERS);
  EXPECT_EQ(st.active, 0u);
  for (UINT i = 1; i < n; i++) ASSERT_LE(keys[ndx[i - 1]], keys[ndx[i]]);
}

// With no worker to be had the calling thread sorts everything.
TEST(ParallelSort, NoWorkerLeftSortsOnCaller) {
  const UINT n = 200000;
  std::mt19937 rng(9);
  std::vector<uint32_t> a(n);
  for (auto& k : a) k = rng() % 1000;
  auto e = a;
  std::sort(e.begin(), e.end());
  auto chunks = random_pairs4(1100000, 4, 50);
  auto chunks_want = chunks;
  for (size_t lo = 0; lo < chunks.size(); lo += 100000)
    std::sort(chunks_want.begin() + lo, chunks_want.begin() + std::min<size_t>(lo + 100000, chunks.size()), full_lt4);
  const UINT old = corsort_set_worker_limit(0);
  corsort_resetstats();
  auto b = a;
  corsort_4(a.data(), n);
  quicksort_bin_multi(b.data(), n, SORT_4, 0);
  chunksort_s4(chunks.data(), static_cast<UINT>(chunks.size()), 100000, 2);
  corsort_set_worker_limit(old);
  EXPECT_EQ(a, e);
  EXPECT_EQ(b, e);
  EXPECT_TRUE(std::equal(chunks.begin(), chunks.end(), chunks_want.begin(), chunks_want.end(), eq4));
  EXPECT_EQ(corsort_getstats().started, 0u);
  EXPECT_GE(corsort_getstats().refused, 3u);
}

// Large element sorts run as a pool (a shared first partition by blocks, then
// parts from a common stack): every shape, with four workers and with none,
// at the pool's threshold and at a size whose last block is short.
const char* const kShapes[] = {"random", "sorted", "reverse", "equal", "organ-pipe", "100 values"};

// n keys of shape sh (an index into kShapes).
std::vector<uint64_t> shaped(UINT n, int sh, std::mt19937_64& rng) {
  std::vector<uint64_t> v(n);
  for (UINT i = 0; i < n; i++) {
    const uint64_t r = rng();
    v[i] = sh == 0 ? r : sh == 1 ? i : sh == 2 ? n - i : sh == 3 ? 7 : sh == 4 ? (i < n / 2 ? i : n - i) : r % 100;
  }
  return v;
}

// Every shape at each of the sizes, sorted with four workers and with none
// (with none only random and equal keys unless `every`, and never under
// ThreadSanitizer: the serial run has no other thread).
void pool_sorts_like_std_sort(std::initializer_list<UINT> sizes, bool every) {
  for (UINT n : sizes) {
    for (int sh = 0; sh < 6; sh++) {
      std::mt19937_64 rng(n + sh);
      const std::vector<uint64_t> v = shaped(n, sh, rng);
      const std::vector<uint32_t> v4(v.begin(), v.end());
      std::vector<SORTWORK8> q8(n);
      for (UINT i = 0; i < n; i++) q8[i] = SORTWORK8{rng() % 1000, v[i] % 5000};
      std::vector<SORTWORK4> q4(n);
      for (UINT i = 0; i < n; i++) q4[i] = SORTWORK4{static_cast<uint32_t>(rng()), static_cast<uint32_t>(v[i] % 5000)};
      const Bag b8 = bag_of(v), b4 = bag_of(v4), bq8 = bag_of(q8), bq4 = bag_of(q4);
      for (UINT workers : {4u, 0u}) {
        if (workers == 0 && ((!every && sh != 0 && sh != 3) || kUnderTsan)) continue;
        SCOPED_TRACE(std::string(kShapes[sh]) + " n=" + std::to_string(n) + " workers=" + std::to_string(workers));
        std::vector<uint64_t> k8 = v;
        quicksort_bin_multi(k8.data(), n, SORT_8, workers);
        EXPECT_TRUE(std::is_sorted(k8.begin(), k8.end()));
        EXPECT_EQ(bag_of(k8), b8);
        std::vector<uint32_t> k4 = v4;
        quicksort_bin_multi(k4.data(), n, SORT_4, workers);
        EXPECT_TRUE(std::is_sorted(k4.begin(), k4.end()));
        EXPECT_EQ(bag_of(k4), b4);
        auto p8 = q8;
        quicksort_bin_multi(p8.data(), n, SORT_S8_2, workers);
        EXPECT_TRUE(std::is_sorted(p8.begin(), p8.end(), full_lt8));
        EXPECT_EQ(bag_of(p8), bq8);
        // Mode 1 leaves equal eids in no defined order: sorted by eid.
        auto p4 = q4;
        quicksort_bin_multi(p4.data(), n, SORT_S4_1, workers);
        EXPECT_TRUE(std::is_sorted(p4.begin(), p4.end(), [](const SORTWORK4& a, const SORTWORK4& b) { return a.eid < b.eid; }));
        EXPECT_EQ(bag_of(p4), bq4);
      }
    }
  }
}

// A size past the threshold whose last block is short; the twin also at
// the threshold, and every shape with no workers.
TEST(ParallelSort, PoolSortsEveryShapeLikeStdSort) { pool_sorts_like_std_sort({QSBIN_POOL + 37}, false); }

TEST(ParallelSort, PoolSortsEveryShapeLikeStdSortLong) {
  SKIP_UNLESS_LONG();
  pool_sorts_like_std_sort({QSBIN_POOL, QSBIN_POOL + 37}, true);
}

// Index and value sorts run as a pool from QSBINI_POOL entries on: every
// shape, with four workers and with none (with four only under
// ThreadSanitizer: the pool's serial run has no other thread), at the threshold and past the
// element pool's size with a short last block; values also under a
// collation table (letters folded to one case, so most keys tie).
TEST(ParallelSort, IndexAndValuePoolsSortEveryShape) {
  std::vector<uint8_t> fold(256);
  std::iota(fold.begin(), fold.end(), 0);
  for (int c = 'a'; c <= 'z'; c++) fold[c] = static_cast<uint8_t>(c - 32);
  auto is_perm = [](const std::vector<UINT>& x) {
    std::vector<bool> seen(x.size());
    for (UINT i : x) {
      if (i >= x.size() || seen[i]) return false;
      seen[i] = true;
    }
    return true;
  };
  for (UINT n : {QSBINI_POOL, QSBINI_POOL + 37, QSBIN_POOL + 37}) {
    for (int sh = 0; sh < 6; sh++) {
      std::mt19937_64 rng(n + sh);
      const std::vector<uint64_t> k8 = shaped(n, sh, rng);
      std::vector<UHINT> k16(n);
      for (UINT i = 0; i < n; i++) k16[i] = UHINT{rng() % 3, k8[i] % 1000};
      for (UINT workers : {4u, 0u}) {
        if (workers == 0 && kUnderTsan) continue;
        SCOPED_TRACE(std::string(kShapes[sh]) + " n=" + std::to_string(n) + " workers=" + std::to_string(workers));
        corsort_resetstats();
        std::vector<UINT> ndx(n);
        std::iota(ndx.begin(), ndx.end(), 0u);
        quicksort_bini_multi(k8.data(), ndx.data(), n, SORT_8I, workers);
        EXPECT_TRUE(is_perm(ndx));
        for (UINT i = 1; i < n; i++) ASSERT_LE(k8[ndx[i - 1]], k8[ndx[i]]);
        const UINT want = workers == 0 ? 0u : sh == 0 ? 4u : corsort_getstats().started;
        EXPECT_EQ(corsort_getstats().started, want);
        std::iota(ndx.begin(), ndx.end(), 0u);
        quicksort_bini_multi(k16.data(), ndx.data(), n, SORT_16I, workers);
        EXPECT_TRUE(is_perm(ndx));
        for (UINT i = 1; i < n; i++)
          ASSERT_TRUE(k16[ndx[i - 1]].hi < k16[ndx[i]].hi || (k16[ndx[i - 1]].hi == k16[ndx[i]].hi && k16[ndx[i - 1]].lo <= k16[ndx[i]].lo));
        if (n > QSBINI_POOL + 37) continue;  // values cost too much to compare at the larger size
        std::vector<std::string> strs(n);
        for (UINT i = 0; i < n; i++) {
          strs[i] = std::to_string(k8[i] % 100000);
          strs[i].push_back("aAbB"[rng() % 4]);
        }
        std::vector<VAL> vals(n);
        for (UINT i = 0; i < n; i++) vals[i] = VAL{strs[i].size(), reinterpret_cast<const uint8_t*>(strs[i].data())};
        for (const uint8_t* ct : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(fold.data())}) {
          std::iota(ndx.begin(), ndx.end(), 0u);
          quicksort_vals_multi(vals.data(), ndx.data(), n, ct, workers);
          EXPECT_TRUE(is_perm(ndx));
          for (UINT i = 1; i < n; i++) ASSERT_LE(compare_vals(vals[ndx[i - 1]], vals[ndx[i]], ct), 0);
        }
      }
    }
  }
}

// Holds a thread slot, asleep, until released.
std::atomic<bool> g_release;
void* idle_worker(void*) {
  g_release.wait(false);
  return nullptr;
}

// Many callers on thread slots of their own (as connection threads are),
// each sorting enough to want workers, all at once: the table would overflow
// if every sort took its workers; here sorts share what is left and the rest
// runs on the callers.
TEST(ParallelSort, ManySortsAtOnceNeverExhaustTheTable) {
  const int callers = 300;
  const UINT n = 30000;
  std::atomic<int> ready{0};
  std::atomic<int> bad{0};
  corsort_resetstats();
  std::vector<std::thread> ts;
  for (int t = 0; t < callers; t++) {
    ts.emplace_back([&, t] {
      corthr_bind();
      std::mt19937 rng(t);
      std::vector<uint32_t> keys(n);
      for (auto& k : keys) k = rng();
      std::vector<UINT> ndx(n);
      std::iota(ndx.begin(), ndx.end(), 0u);
      std::vector<uint64_t> plain(keys.begin(), keys.end());
      ready++;
      while (ready.load() < callers) std::this_thread::yield();
      corsort_8(plain.data(), n);
      quicksort_bini_multi(keys.data(), ndx.data(), n, SORT_4I);
      if (!std::is_sorted(plain.begin(), plain.end())) bad++;
      for (UINT i = 1; i < n; i++)
        if (keys[ndx[i - 1]] > keys[ndx[i]]) bad++;
      corthr_free(0);
    });
  }
  for (auto& t : ts) t.join();
  auto st = corsort_getstats();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(st.started, 1u);
  EXPECT_LE(st.peak, CORSORT_ENGINE_WORKERS);
  EXPECT_EQ(st.active, 0u);
}

// A table that is nearly full keeps its last slots: sorts then start no
// worker at all.
TEST(ParallelSort, NearlyFullTableStartsNoWorker) {
  g_release = false;
  std::vector<UINT> idle;
  const auto busy = [] { return std::count_if(corthrs + 1, corthrs + COR_MAXTHR + 1, [](const corthr& s) { return s.busyf != 0; }); };
  while (busy() < COR_MAXTHR - CORSORT_SLOT_RESERVE + 2) idle.push_back(corthr_create(0, idle_worker, nullptr));
  corsort_resetstats();
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int t = 0; t < 24; t++) {
    ts.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<uint32_t> a(20000);
      for (auto& k : a) k = rng();
      corsort_4(a.data(), static_cast<UINT>(a.size()));
      if (!std::is_sorted(a.begin(), a.end())) bad++;
    });
  }
  for (auto& t : ts) t.join();
  g_release = true;
  g_release.notify_all();
  for (UINT s : idle) corthr_join(s, nullptr);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(corsort_getstats().started, 0u);
  EXPECT_GE(corsort_getstats().refused, 24u);
}

// The reserve is exactly the last 16 slots: with 17 free a sort starts a
// worker, with 16 free it starts none.
TEST(ParallelSort, ReserveIsTheLastSixteenSlots) {
  g_release = false;
  std::vector<UINT> idle;
  const auto free_slots = [] {
    return COR_MAXTHR - static_cast<UINT>(std::count_if(corthrs + 1, corthrs + COR_MAXTHR + 1,
                                                        [](const corthr& s) { return s.busyf != 0; }));
  };
  std::mt19937 rng(5);
  std::vector<uint32_t> a(20000);
  for (UINT want : {17u, 16u}) {
    while (free_slots() > want) idle.push_back(corthr_create(0, idle_worker, nullptr));
    ASSERT_EQ(free_slots(), want);
    for (auto& k : a) k = rng();
    corsort_resetstats();
    corsort_4(a.data(), static_cast<UINT>(a.size()));
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end())) << want;
    if (want == 17)
      EXPECT_GE(corsort_getstats().started, 1u) << want;
    else
      EXPECT_EQ(corsort_getstats().started, 0u) << want;
  }
  g_release = true;
  g_release.notify_all();
  for (UINT s : idle) corthr_join(s, nullptr);
}

// A large sort splits its parts until four workers sort at once: the thread
// table shows at least four more busy slots while it runs. With the table
// full down to its reserve the same sort runs on the caller alone: no slot
// is taken, and the result is the same.
TEST(ParallelSort, LargeSortTakesFourWorkersOrTheCallerAlone) {
  const UINT n = 1u << 21;
  std::mt19937_64 rng(11);
  std::vector<uint64_t> keys(n);
  for (auto& k : keys) k = rng();
  auto want = keys;
  std::sort(want.begin(), want.end());
  const auto busy = [] { return std::count_if(corthrs + 1, corthrs + COR_MAXTHR + 1, [](const corthr& s) { return s.busyf != 0; }); };
  g_release = false;
  std::vector<UINT> idle;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "table full" : "table free");
    if (full)
      while (busy() < COR_MAXTHR - CORSORT_SLOT_RESERVE + 2) idle.push_back(corthr_create(0, idle_worker, nullptr));
    const auto base = busy();
    std::atomic<bool> done{false};
    std::atomic<long> most{0};
    std::thread watch([&] {
      while (!done) {
        const long b = busy() - base;
        if (b > most) most = b;
        std::this_thread::yield();
      }
    });
    corsort_resetstats();
    auto a = keys;
    quicksort_bin_multi(a.data(), n, SORT_8);
    done = true;
    watch.join();
    EXPECT_EQ(a, want);
    const auto st = corsort_getstats();
    if (full) {
      EXPECT_EQ(st.started, 0u);
      EXPECT_GE(st.refused, 1u);
      EXPECT_EQ(most.load(), 0);
    } else {
      EXPECT_EQ(st.peak, CORSORT_CALL_WORKERS);
      EXPECT_GE(st.started, CORSORT_CALL_WORKERS);
      EXPECT_GE(most.load(), static_cast<long>(CORSORT_CALL_WORKERS));
    }
  }
  g_release = true;
  g_release.notify_all();
  for (UINT s : idle) corthr_join(s, nullptr);
}

// Workers sort the left parts while the caller sorts the right: a 129-value
// sort on 8-byte keys uses one worker.
TEST(ParallelSort, ValueSortAbove128UsesAWorker) {
  std::mt19937 rng(3);
  std::vector<std::string> s(129);
  for (auto& x : s) {
    x.resize(5);
    for (auto& c : x) c = static_cast<char>('a' + rng() % 26);
  }
  std::vector<VAL> v;
  for (auto& x : s) v.push_back(VAL{x.size(), reinterpret_cast<const uint8_t*>(x.data())});
  std::vector<UINT> ndx(129);
  std::iota(ndx.begin(), ndx.end(), 0u);
  std::vector<uint64_t> keys(129);
  corsort_resetstats();
  corsort_vals(v.data(), ndx.data(), keys.data(), 129, 5, nullptr);
  EXPECT_EQ(corsort_getstats().started, 1u);
  for (UINT i = 1; i < 129; i++) ASSERT_LE(s[ndx[i - 1]], s[ndx[i]]);
  EXPECT_EQ(keys[0], (uint64_t{static_cast<uint8_t>(s[0][0])} << 56) | (uint64_t{static_cast<uint8_t>(s[0][1])} << 48) |
                         (uint64_t{static_cast<uint8_t>(s[0][2])} << 40) | (uint64_t{static_cast<uint8_t>(s[0][3])} << 32) |
                         (uint64_t{static_cast<uint8_t>(s[0][4])} << 24));
}

// Large values through the comparison path on several workers.
TEST(ParallelSort, ValueComparisonPathAboveThreshold) {
  const UINT n = QSBINI_T + 100000;
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes(size_t{n} * 20);
  for (auto& b : bytes) b = static_cast<uint8_t>('a' + rng() % 3);
  std::vector<VAL> v(n);
  for (UINT i = 0; i < n; i++) v[i] = VAL{17 + i % 4, bytes.data() + size_t{i} * 20};
  std::vector<UINT> ndx(n);
  std::iota(ndx.begin(), ndx.end(), 0u);
  corsort_vals(v.data(), ndx.data(), nullptr, n, 20, nullptr);
  auto str = [&](UINT i) { return std::string_view(reinterpret_cast<const char*>(v[i].val), v[i].len); };
  for (UINT i = 1; i < n; i++) ASSERT_LE(str(ndx[i - 1]), str(ndx[i]));
}

// Ends the process when a sort has not ended within its bound: a sort that
// loops would otherwise hold the test until the suite's own timeout, saying
// nothing of the case.
class SortDeadline {
 public:
  SortDeadline(std::string what, int seconds) : what_(std::move(what)) {
    watch_ = std::thread([this, seconds] {
      std::unique_lock g(mu_);
      if (!cv_.wait_for(g, std::chrono::seconds(seconds), [this] { return done_; })) {
        fprintf(stderr, "sort did not end within %d s: %s\n", seconds, what_.c_str());
        std::abort();
      }
    });
  }
  ~SortDeadline() {
    {
      std::lock_guard g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    watch_.join();
  }
  SortDeadline(const SortDeadline&) = delete;
  SortDeadline& operator=(const SortDeadline&) = delete;

 private:
  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

// Inputs made against the parallel splits, whose pivot is the median of a
// sample of 32 or 128 positions: most keys equal to the smallest (nothing is
// then less than the pivot), the smallest key on just the sample's
// positions, most keys equal to the largest, two values, one key out of
// place at either end.
enum class Adv { MinHeavy, SampledMin, MaxHeavy, ZeroOne, MinNinety, LastSmaller, FirstLarger, FewValues };
const Adv kAdvs[] = {Adv::MinHeavy, Adv::SampledMin, Adv::MaxHeavy, Adv::ZeroOne,
                     Adv::MinNinety, Adv::LastSmaller, Adv::FirstLarger, Adv::FewValues};
const char* adv_name(Adv a) {
  switch (a) {
    case Adv::MinHeavy: return "60% smallest";
    case Adv::SampledMin: return "smallest on the sample";
    case Adv::MaxHeavy: return "60% largest";
    case Adv::ZeroOne: return "zero-one";
    case Adv::MinNinety: return "90% smallest";
    case Adv::LastSmaller: return "equal, last smaller";
    case Adv::FirstLarger: return "equal, first larger";
    case Adv::FewValues: return "3 values";
  }
  return "?";
}

std::vector<uint64_t> adversarial(Adv a, UINT n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(n);
  const uint64_t top = 0xFFFFFFFFu;  // the largest key that every code keeps
  for (UINT i = 0; i < n; i++) {
    const uint64_t r = 1 + rng() % (top - 1);
    switch (a) {
      case Adv::MinHeavy: v[i] = rng() % 5 < 3 ? 0 : r; break;
      case Adv::SampledMin: v[i] = r; break;
      case Adv::MaxHeavy: v[i] = rng() % 5 < 3 ? top : r; break;
      case Adv::ZeroOne: v[i] = rng() % 2; break;
      case Adv::MinNinety: v[i] = rng() % 10 < 9 ? 5 : 5 + r % 1000; break;
      case Adv::LastSmaller: v[i] = i + 1 == n ? 1 : 9; break;
      case Adv::FirstLarger: v[i] = i == 0 ? 10 : 9; break;
      case Adv::FewValues: v[i] = rng() % 3; break;
    }
  }
  if (a == Adv::SampledMin && n > 128) {
    for (UINT k = 0; k < 128; k++) v[k * (n >> 7)] = 0;
    for (UINT k = 0; k < 32; k++) v[k * (n >> 5)] = 0;
    v[n / 2] = v[n - 1] = 0;
  }
  return v;
}

// Every adversarial shape at each size through the parallel element, index
// and value sorts (and the entry points above them), against std::sort,
// each within a bound of seconds.
void adversarial_sorts_like_std_sort(std::initializer_list<UINT> sizes, int seconds) {
  for (UINT n : sizes) {
    for (Adv a : kAdvs) {
      const std::string what = std::string(adv_name(a)) + " n=" + std::to_string(n);
      SCOPED_TRACE(what);
      const std::vector<uint64_t> v = adversarial(a, n, n + static_cast<uint32_t>(a));
      std::vector<uint64_t> want8 = v;
      std::sort(want8.begin(), want8.end());
      const std::vector<uint32_t> v4(v.begin(), v.end());
      std::vector<uint32_t> want4(want8.begin(), want8.end());
      std::vector<SORTWORK8> q8(n);
      for (UINT i = 0; i < n; i++) q8[i] = SORTWORK8{v[i] % 7, v[i]};
      auto w8 = q8;
      std::sort(w8.begin(), w8.end(), full_lt8);
      {
        SortDeadline d("plain keys, " + what, seconds);
        std::vector<uint64_t> k8 = v;
        corsort_8(k8.data(), n);
        EXPECT_EQ(k8, want8);
        std::vector<uint32_t> k4 = v4;
        corsort_4(k4.data(), n);
        EXPECT_EQ(k4, want4);
        k8 = v;
        quicksort_bin_multi(k8.data(), n, SORT_8, 0);
        EXPECT_EQ(k8, want8);
      }
      {
        SortDeadline d("pairs, " + what, seconds);
        auto p8 = q8;
        corsort_s8(p8.data(), n, 2);
        EXPECT_TRUE(std::equal(p8.begin(), p8.end(), w8.begin(), w8.end(), eq8));
      }
      {
        SortDeadline d("index, " + what, seconds);
        std::vector<UINT> ndx(n);
        std::iota(ndx.begin(), ndx.end(), 0u);
        quicksort_bini_multi(v.data(), ndx.data(), n, SORT_8I);
        std::vector<uint64_t> got(n);
        for (UINT i = 0; i < n; i++) got[i] = v[ndx[i]];
        EXPECT_EQ(got, want8);
        std::sort(ndx.begin(), ndx.end());
        for (UINT i = 0; i < n; i++) ASSERT_EQ(ndx[i], i);
      }
      if (n <= QSBINI_POOL + 37) {
        SortDeadline d("values, " + what, seconds);
        std::vector<uint8_t> bytes(size_t{n} * 8);
        std::vector<VAL> vals(n);
        for (UINT i = 0; i < n; i++) {
          for (int b = 0; b < 8; b++) bytes[size_t{i} * 8 + b] = static_cast<uint8_t>(v[i] >> (56 - 8 * b));
          vals[i] = VAL{8, bytes.data() + size_t{i} * 8};
        }
        std::vector<UINT> ndx(n);
        std::iota(ndx.begin(), ndx.end(), 0u);
        quicksort_vals_multi(vals.data(), ndx.data(), n, nullptr);
        std::vector<uint64_t> got(n);
        for (UINT i = 0; i < n; i++) got[i] = v[ndx[i]];
        EXPECT_EQ(got, want8);
      }
    }
  }
}

// Sizes above the single-thread sort, above the split grain, and the index
// pool's; the twin adds the element pool's.
TEST(ParallelSort, AdversarialShapesEndAndMatchStdSort) {
  adversarial_sorts_like_std_sort({8193, 70000, QSBINI_POOL + 37, 300000}, 60);
}

TEST(ParallelSort, AdversarialShapesEndAndMatchStdSortLong) {
  SKIP_UNLESS_LONG();
  adversarial_sorts_like_std_sort({QSBIN_POOL - 1, QSBIN_POOL + 37, 3u << 20}, 300);
}

}  // namespace
