// The temporary file system's page cache: random 4 KiB reads over a
// 256 MiB file through a CVFS with a 64 MiB cache (and a writer behind it),
// against the same reads through a CVFS without a cache, in the same run.
// Counter "ratio": the cached reads' time over the uncached ones'.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/vfs.h"

using namespace loader;

namespace {

constexpr int32_t kPage = 4096;
constexpr int64_t kFileBytes = int64_t{256} << 20;
constexpr int64_t kCacheBytes = int64_t{64} << 20;
constexpr int32_t kReads = 200000;

struct Vfs {
  Vfs(const std::string& dir, int64_t cache) : vfs(dir.c_str(), 16, kFileBytes + (int64_t{1} << 20), kPage, 0, cache,
                                                   cache ? kCacheBytes / 8 : 0) {
    if (!vfs.IsReady()) abort();
    fd = vfs.Open("f", kVfsCreate | kVfsTruncate | kVfsReadWrite | kVfsBinary, kVfsDenyNone,
                  kVfsPermRead | kVfsPermWrite);
    std::vector<char> piece(1 << 20);
    for (int64_t at = 0; at < kFileBytes; at += piece.size()) {
      for (size_t i = 0; i < piece.size(); i += kPage) piece[i] = static_cast<char>((at + i) / kPage);
      if (vfs.Write(fd, piece.data(), static_cast<int32_t>(piece.size())) != static_cast<int32_t>(piece.size()))
        abort();
    }
  }
  double RandomReads(uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<char> buf(kPage);
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kReads; i++) {
      const int64_t page = static_cast<int64_t>(rng() % (kFileBytes / kPage));
      if (vfs.LSeek(fd, page * kPage, 0) != page * kPage || vfs.Read(fd, buf.data(), kPage) != kPage) abort();
      if (buf[0] != static_cast<char>(page)) abort();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  CVFS vfs;
  int32_t fd;
};

void BM_CachedRandomReads(benchmark::State& state) {
  char tmpl[] = "/tmp/vfscache_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string root = tmpl;
  double cached = 0, plain = 0;
  {
    Vfs withCache(root, kCacheBytes);
    Vfs without(root, 0);
    withCache.RandomReads(1);  // warm the cache as a steady load would
    uint32_t seed = 2;
    for (auto _ : state) {
      cached += withCache.RandomReads(seed);
      plain += without.RandomReads(seed);
      seed++;
    }
  }
  std::filesystem::remove_all(root);
  state.counters["cached_us_per_read"] = cached * 1e6 / (double(kReads) * double(state.iterations()));
  state.counters["plain_us_per_read"] = plain * 1e6 / (double(kReads) * double(state.iterations()));
  state.counters["ratio"] = cached / plain;
}
BENCHMARK(BM_CachedRandomReads)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
