// The KVF file I/O layer against stdio on the same files: writing 256 MiB in
// 1 MiB calls through CFRW against fwrite with a 1 MiB buffer; reading it back
// through COneThrIORef in 1 MiB reads at increasing positions and in 4-byte
// reads against fread of the same sizes. Files in KVF_BENCH_DIR (default: the
// current folder), page cache warm for both sides. Opening (which truncates
// the last round's file and waits for its write-back) and closing are left out
// of the writers' times: whole 1 MiB writes leave neither side anything
// buffered to write at the close. On a loaded machine run with
// --benchmark_enable_random_interleaving=true: the fixed order favours one side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/kvfdcl/io/vio.h"

using namespace loader;

namespace {

constexpr int32_t kChunk = 1 << 20;
constexpr int64_t kTotal = int64_t{256} << 20;

std::string BenchPath(const char* name) {
  const char* dir = getenv("KVF_BENCH_DIR");
  return std::string(dir && *dir ? dir : ".") + "/" + name;
}

const std::vector<char>& Chunk() {
  static std::vector<char> bytes = [] {
    std::vector<char> b(kChunk);
    uint32_t s = 1;
    for (char& c : b) {
      s = s * 1103515245u + 12345u;
      c = static_cast<char>(s >> 16);
    }
    return b;
  }();
  return bytes;
}

// The file both readers read: written once, then read once to warm the cache.
const std::string& ReadFile() {
  static std::string path = [] {
    std::string p = BenchPath("kvf_io_bench.read");
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) abort();
    for (int64_t done = 0; done < kTotal; done += kChunk) fwrite(Chunk().data(), 1, kChunk, f);
    fclose(f);
    f = fopen(p.c_str(), "rb");
    std::vector<char> buf(kChunk);
    while (fread(buf.data(), 1, kChunk, f) == static_cast<size_t>(kChunk)) {
    }
    fclose(f);
    return p;
  }();
  return path;
}

void BM_WriteCFRW(benchmark::State& state) {
  std::string path = BenchPath("kvf_io_bench.cfrw");
  const char* data = Chunk().data();
  for (auto _ : state) {
    state.PauseTiming();
    CFRW w;
    if (!w.Open(path.c_str(), OpenMode::Write)) state.SkipWithError(w.GetMessage());
    state.ResumeTiming();
    for (int64_t done = 0; done < kTotal; done += kChunk)
      if (w.Write(data, kChunk) != kChunk) state.SkipWithError(w.GetMessage());
    state.PauseTiming();
    if (w.Close() != 0) state.SkipWithError(w.GetMessage());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  unlink(path.c_str());
}

void BM_WriteFwrite(benchmark::State& state) {
  std::string path = BenchPath("kvf_io_bench.stdio");
  const char* data = Chunk().data();
  std::vector<char> stdioBuffer(kChunk);
  for (auto _ : state) {
    state.PauseTiming();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) state.SkipWithError("fopen");
    setvbuf(f, stdioBuffer.data(), _IOFBF, stdioBuffer.size());
    state.ResumeTiming();
    for (int64_t done = 0; done < kTotal; done += kChunk)
      if (fwrite(data, 1, kChunk, f) != static_cast<size_t>(kChunk)) state.SkipWithError("fwrite");
    state.PauseTiming();
    if (fclose(f) != 0) state.SkipWithError("fclose");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  unlink(path.c_str());
}

// Arg: bytes per read.
void BM_ReadRef(benchmark::State& state) {
  const std::string& path = ReadFile();
  int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<char> buf(static_cast<size_t>(n));
  for (auto _ : state) {
    COneThrIORef ref;
    if (!ref.Open(path.c_str(), OpenMode::Read)) state.SkipWithError(ref.GetMessage());
    for (int64_t done = 0; done < kTotal; done += n)
      if (ref.Read(buf.data(), n) != n) state.SkipWithError(ref.GetMessage());
    benchmark::DoNotOptimize(buf.data());
    ref.Close();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_ReadFread(benchmark::State& state) {
  const std::string& path = ReadFile();
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> buf(n);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) state.SkipWithError("fopen");
    for (int64_t done = 0; done < kTotal; done += static_cast<int64_t>(n))
      if (fread(buf.data(), 1, n, f) != n) state.SkipWithError("fread");
    benchmark::DoNotOptimize(buf.data());
    fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

BENCHMARK(BM_WriteCFRW)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFwrite)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRef)->Arg(kChunk)->Arg(4)->Iterations(2)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFread)->Arg(kChunk)->Arg(4)->Iterations(2)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
