// The column loader's domain merge: 64 chunks of 131,072 sorted 16-byte
// values (each value in two chunks on average) read from a CVFS chunk file
// and merged with their tokens written to the REL file, against a
// std::priority_queue over the same chunks in memory producing the same
// distinct list, in the same run. Counter "ratio": our time over the
// reference's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/chunkstore.h"

using namespace loader;

namespace {

constexpr int32_t kChunks = 64;
constexpr int32_t kValues = 131072;
constexpr int32_t kLen = 16;
constexpr int32_t kSlot = 64 << 20;

// Runs f once and gives its wall time in seconds, including the destruction of f's locals, since
// they go out of scope before the second clock reading.
template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// chunks[c] holds kValues sorted values of kLen bytes, back to back.
const std::vector<std::vector<char>>& Chunks() {
  // Built on the first call and kept for the process. The fixed seed gives each run the same data,
  // and pointers into the chunks stay valid throughout.
  static const std::vector<std::vector<char>> chunks = [] {
    std::mt19937_64 rng(7);
    // 64 * 131,072 / 2 = 4,194,304 values for 8,388,608 picks, hence two picks per value on
    // average.
    const int32_t pool = kChunks * kValues / 2;
    std::vector<std::string> values(static_cast<size_t>(pool));
    for (std::string& v : values) {
      v.resize(kLen);
      for (char& c : v) c = static_cast<char>('a' + rng() % 26);
    }
    // With the pool sorted, index order is value order, so sorting a chunk's picked indexes below
    // is enough to sort its values.
    std::sort(values.begin(), values.end());
    std::vector<std::vector<char>> out(kChunks);
    std::vector<uint8_t> taken(static_cast<size_t>(pool));
    for (auto& chunk : out) {
      // Cleared for each chunk: an index is picked at most once within a chunk but can recur in
      // others, which gives the merge duplicates to drop.
      std::fill(taken.begin(), taken.end(), 0);
      std::vector<int32_t> pick;
      while (static_cast<int32_t>(pick.size()) < kValues) {
        int32_t i = static_cast<int32_t>(rng() % pool);
        if (!taken[static_cast<size_t>(i)]) taken[static_cast<size_t>(i)] = 1, pick.push_back(i);
      }
      std::sort(pick.begin(), pick.end());
      chunk.resize(static_cast<size_t>(kValues) * kLen);
      for (int32_t k = 0; k < kValues; k++) memcpy(&chunk[static_cast<size_t>(k) * kLen], values[static_cast<size_t>(pick[static_cast<size_t>(k)])].data(), kLen);
    }
    return out;
  }();
  return chunks;
}

// Appends each value handed over by MergeValues to the vector behind ctx. The length argument is
// ignored because every value here has kLen bytes.
void CollectValue(void* ctx, const char* v, int32_t) {
  auto* out = static_cast<std::vector<char>*>(ctx);
  out->insert(out->end(), v, v + kLen);
}

void BM_DomainMerge(benchmark::State& state) {
  const auto& chunks = Chunks();
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/domain_merge_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  CreateErrorManager(nullptr);
  double ours = 0, reference = 0;
  size_t distinct = 0;
  {
    CFileManager files;
    if (files.Init(int64_t{1} << 30, tmpl) || files.CreateReadTable(1) || files.CreateRelTable(1)) abort();
    // The chunk file, not timed.
    int32_t src = -1, ndx = -1;
    if (!files.OpenReadFiles(&src, &ndx)) abort();
    CVLFile w;
    w.Bind(files.GetVFS());
    w.SetHandle(src);
    CChunkHeader list;
    std::vector<char> page;
    for (int32_t c = 0; c < kChunks; c++) {
      CHUNK_DESC d{};
      // Taken before the write, so the descriptor holds the position where this chunk starts.
      d.SrcPos = w.Tell();
      d.Values = kValues;
      d.MaxLen = kLen;
      page.clear();
      for (int32_t k = 0; k < kValues; k++) {
        page.insert(page.end(), &chunks[static_cast<size_t>(c)][static_cast<size_t>(k) * kLen],
                    &chunks[static_cast<size_t>(c)][static_cast<size_t>(k) * kLen] + kLen);
        // Each value is followed by a zero byte in the file, so a chunk takes 131,072 * 17 =
        // 2,228,224 bytes while MaxLen stays 16.
        page.push_back(0);
      }
      if (w.Write(page.data(), static_cast<int32_t>(page.size())) < 0) abort();
      list.AddChunk(d);
    }
    // The write handles are closed first; src then receives the handle the merge reads through.
    if (!files.CloseWriteFiles(&src, &ndx) || !files.OpenSrcForRead(&src)) abort();
    CMemoryManagerMT mem;
    if (mem.Init(kSlot, 1)) abort();
    std::vector<char> ourList, refList;
    for (auto _ : state) {
      ourList.clear();
      refList.clear();
      int32_t relFd = -1;
      if (!files.OpenRel(0, &relFd, kUnitCreate)) abort();
      // The timing covers the setup of cache, buffers and queue as well as the merge, the token
      // flush and the release.
      ours += Seconds([&] {
        CCache cache;
        cache.Bind(files.GetVFS());
        if (cache.Init(0x40000)) abort();
        CCache::HandlePair pair{src, 0};
        cache.SetMultiHandles(1, &pair);
        CVLFile rel;
        rel.Bind(files.GetVFS());
        rel.SetHandle(relFd);
        CChunkHeader records(sizeof(SUBCHUNK_DESC), 1024);
        CMergeBuffers mb;
        if (mb.Init(kLen, kChunks, kValues, mem.GetSlot(0), &records)) abort();
        for (int32_t c = 0; c < kChunks; c++) mb.Chunks().Add(list.Chunk(c));
        mb.SetIO(&cache, &rel, 0);
        int32_t out = 0;
        if (!mb.AllocateForMerge(&out) || !mb.ReadAllBuffers()) abort();
        CDataPool pool;
        CPQueue queue(kChunks, kLen, nullptr);
        if (pool.Init(kChunks, kLen) || queue.Create()) abort();
        if (MergeValues(mb, pool, queue, int64_t{kChunks} * kValues, CollectValue, &ourList, nullptr)) abort();
        if (!mb.FlushTokens() || !mb.FreeMemory()) abort();
      });
      files.CloseRel(0, relFd);
      reference += Seconds([&] {
        struct Head {
          const char* value;
          int32_t chunk;
          int32_t index;
        };
        // std::priority_queue keeps the greatest element on top, so the reversed comparison brings
        // up the smallest value.
        auto greater = [](const Head& a, const Head& b) { return memcmp(a.value, b.value, kLen) > 0; };
        std::priority_queue<Head, std::vector<Head>, decltype(greater)> q(greater);
        for (int32_t c = 0; c < kChunks; c++) q.push(Head{chunks[static_cast<size_t>(c)].data(), c, 0});
        const char* last = nullptr;
        while (!q.empty()) {
          Head h = q.top();
          q.pop();
          // Equal values leave the queue one after another, so comparing with the last one
          // suffices: a value held by chunks 3 and 9 is popped twice and appended once.
          if (!last || memcmp(last, h.value, kLen) != 0) refList.insert(refList.end(), h.value, h.value + kLen);
          last = h.value;
          // A chunk with no values left is not pushed again, which is how the queue runs empty.
          if (++h.index < kValues) {
            h.value = chunks[static_cast<size_t>(h.chunk)].data() + static_cast<size_t>(h.index) * kLen;
            q.push(h);
          }
        }
      });
      // Both lists must match byte for byte, order included; the check is outside both timings.
      if (ourList != refList) abort();
      distinct = refList.size() / kLen;
    }
    files.CloseSrcRead(&src);
  }
  DestroyErrorManager();
  std::filesystem::remove_all(tmpl);
  // Summed over all iterations; below 1 the loader's merge is the faster.
  state.counters["ratio"] = ours / reference;
  state.counters["distinct"] = static_cast<double>(distinct);
}
// The library's own time spans the whole loop body, both merges and the comparison, so the counter
// is the figure to read.
BENCHMARK(BM_DomainMerge)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
