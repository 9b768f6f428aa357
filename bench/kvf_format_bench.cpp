// Widening packed KVF tokens (widths 1, 2 and 3, and version 4's swapped
// forms) to 4-byte tokens, against memcpy writing the same 4-byte output from
// a source of that size, in the same run. Input: 1 MiB of packed tokens.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "loader/kvfdcl/lrf.h"

using namespace loader;

namespace {

constexpr int32_t kPacked = 1 << 20;

const std::vector<uint8_t>& Packed() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kPacked);
    uint32_t s = 1;
    for (uint8_t& c : b) {
      s = s * 1103515245u + 12345u;
      c = static_cast<uint8_t>(s >> 16);
    }
    return b;
  }();
  return bytes;
}

void BM_Memcpy(benchmark::State& state) {
  int32_t width = static_cast<int32_t>(state.range(0));
  size_t out = static_cast<size_t>(kPacked / width) * 4;
  std::vector<uint8_t> src(out, 1), dst(out);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), out);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out));
}

void BM_ExpandTokens(benchmark::State& state) {
  int32_t width = static_cast<int32_t>(state.range(0));
  bool swap = state.range(1) != 0;
  int32_t bytes = kPacked / width * width;
  std::vector<uint32_t> dst(static_cast<size_t>(kPacked / width));
  for (auto _ : state) {
    ExpandTokens(dst.data(), Packed().data(), bytes, width, swap);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dst.size()) * 4);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_ExpandTokens)->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({1, 1})->Args({2, 1})
    ->Args({3, 1})->Args({4, 1});
BENCHMARK_MAIN();
