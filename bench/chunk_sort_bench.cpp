// The column loader's chunk sort: SortVals then WriteInSortedOrder (into a
// CVFS file) of 8 million 12-byte values, 30 % of them duplicates, under
// collations 2260 and 2262, against std::sort of the same index array with
// the same comparator and a std::unique pass, in the same run. Counter
// "ratio": our time over the reference's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"

using namespace loader;

namespace {

constexpr int32_t kRows = 8'000'000;
constexpr int32_t kWidth = 12;

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Built on the first call and shared by later runs, so both collations sort identical bytes; the
// fixed seed keeps the data the same between processes.
const std::vector<char>& Records() {
  static const std::vector<char> recs = [] {
    std::mt19937_64 rng(42);
    // 8,000,000 / 10 * 7 gives 5,600,000 pool values; the other 2,400,000 rows repeat some of
    // them.
    const int32_t distinct = kRows / 10 * 7;
    std::vector<char> pool(static_cast<size_t>(distinct) * kWidth);
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The modulus 62 leaves out the array's terminating zero.
    for (char& c : pool) c = letters[rng() % 62];
    std::vector<int32_t> pick(kRows);
    // Picks every pool value once before the random repeats are added, and the shuffle then
    // spreads those repeats among the rest.
    std::iota(pick.begin(), pick.begin() + distinct, 0);
    for (int32_t i = distinct; i < kRows; i++) pick[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % distinct);
    std::shuffle(pick.begin(), pick.end(), rng);
    std::vector<char> r(static_cast<size_t>(kRows) * kWidth);
    for (int32_t i = 0; i < kRows; i++)
      memcpy(&r[static_cast<size_t>(i) * kWidth], &pool[static_cast<size_t>(pick[static_cast<size_t>(i)]) * kWidth], kWidth);
    return r;
  }();
  return recs;
}

// The value order over the index array.
int Compare(const char* recs, const uint32_t* lengths, const uint8_t* table, uint32_t a, uint32_t b) {
  const auto* x = reinterpret_cast<const uint8_t*>(recs) + size_t{a} * kWidth;
  const auto* y = reinterpret_cast<const uint8_t*>(recs) + size_t{b} * kWidth;
  const uint32_t la = lengths[a], lb = lengths[b], n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; i++)
    if (int c = int{table[x[i]]} - int{table[y[i]]}) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

void BM_ChunkSort(benchmark::State& state) {
  const uint8_t* table = CollationTable(static_cast<int32_t>(state.range(0)));
  if (!table) abort();
  const std::vector<char>& recs = Records();
  char tmpl[] = "/tmp/chunk_sort_bench_XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl must be a writable array; from here on it holds the
  // directory name that Init and remove_all use.
  if (!mkdtemp(tmpl)) abort();
  CreateErrorManager(nullptr);
  double ours = 0, reference = 0;
  int32_t distinct = 0;
  std::vector<uint32_t> order(kRows), lengths(kRows), index(kRows);
  {
    // The inner scope destroys the cache, then the file manager it is bound to, before the error
    // manager goes and the directory is removed.
    CFileManager files;
    if (files.Init(int64_t{1} << 30, tmpl) != 0 || files.CreateReadTable(1) != 0) abort();
    CCache cache;
    cache.Bind(files.GetVFS());
    if (cache.Init(kChunkCacheBytes) != 0) abort();
    for (auto _ : state) {
      int32_t fd = -1;
      if (!files.SrcUnit(0).OpenRO(&fd, kUnitCreate)) abort();
      cache.SetHandle(fd);
      ours += Seconds([&] {
        // Must come first: the write takes its order and lengths arrays, and the reference below
        // reads the same lengths.
        SortVals(recs.data(), order.data(), lengths.data(), kRows, kWidth, table);
        if (cache.WriteInSortedOrder(recs.data(), order.data(), lengths.data(), kWidth, kRows, &distinct, table)) abort();
      });
      files.SrcUnit(0).Close(fd);
      // Restores the unsorted index outside the timed part; otherwise later iterations would sort
      // an already ordered array.
      std::iota(index.begin(), index.end(), 0u);
      size_t unique = 0;
      reference += Seconds([&] {
        const char* r = recs.data();
        const uint32_t* l = lengths.data();
        std::sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return Compare(r, l, table, a, b) < 0; });
        // std::unique drops only adjacent equals, so it relies on the sort above; the distance to
        // its new end is the distinct count.
        unique = static_cast<size_t>(
            std::unique(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return Compare(r, l, table, a, b) == 0; }) -
            index.begin());
      });
      // Both methods must agree on the number of distinct values, or the ratio would compare
      // different work.
      if (unique != static_cast<size_t>(distinct)) abort();
    }
  }
  DestroyErrorManager();
  std::filesystem::remove_all(tmpl);
  state.counters["ratio"] = ours / reference;
  state.counters["distinct"] = distinct;
}
// The reported time covers the whole loop body, reference sort included, so the ratio counter is
// the figure that isolates the loader's share.
BENCHMARK(BM_ChunkSort)->Arg(2260)->Arg(2262)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
