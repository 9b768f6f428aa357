// The merge slots' carving: 1,000,000 CAllocManager::Allocate of 8 to 64
// bytes (each piece written once, as a caller does) against a bump
// allocator over one std::vector<char> doing the same, both in this run.
// Cold: a new manager each round, so its piece list grows from nothing;
// warm: the same manager after CMemorySlot::Clear. Counter "ratio": our
// time over the bump allocator's; "clear_ms": the Clear with its guard check.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "loader/columnload/engine.h"

using namespace loader;

namespace {

constexpr int32_t kPieces = 1000000;
constexpr int32_t kBytes = 80 << 20;

std::vector<int32_t> Sizes() {
  std::mt19937 random(3);
  std::vector<int32_t> v(kPieces);
  for (int32_t& s : v) s = 8 + static_cast<int32_t>(random() % 57);
  return v;
}

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Carve(benchmark::State& state, bool warm) {
  const std::vector<int32_t> sizes = Sizes();
  CMemoryManagerMT mt;
  if (mt.Init(kBytes, 1) != 0) abort();
  memset(mt.GetBlock(), 0, kBytes);  // both sides start on touched pages
  CMemorySlot* slot = mt.GetSlot(0);
  std::vector<char> bump(kBytes);
  double ours = 0, anchor = 0, clear = 0;
  for (auto _ : state) {
    CAllocManager fresh;
    CAllocManager* a = warm ? slot->GetAllocManager() : &fresh;
    if (!warm) fresh.Attach(mt.GetBlock(), mt.GetSlotSize());
    ours += Seconds([&] {
      for (int32_t i = 0; i < kPieces; i++) {
        char* p = a->Allocate(sizes[i]);
        if (!p) abort();
        uint64_t v = static_cast<uint64_t>(i);
        memcpy(p, &v, sizeof v);
      }
    });
    anchor += Seconds([&] {
      char* base = bump.data();
      int64_t used = 0;
      for (int32_t i = 0; i < kPieces; i++) {
        int64_t n = (sizes[i] + 7) & ~7;
        if (used + n > kBytes) abort();
        char* p = base + used;
        used += n;
        uint64_t v = static_cast<uint64_t>(i);
        memcpy(p, &v, sizeof v);
      }
      benchmark::DoNotOptimize(base);
      benchmark::ClobberMemory();
    });
    clear += Seconds([&] {
      if (warm ? slot->Clear() != 0 : fresh.CheckIntegrity() != 0) abort();
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / anchor;
  state.counters["ours_ms"] = ours * 1e3 / n;
  state.counters["bump_ms"] = anchor * 1e3 / n;
  state.counters["clear_ms"] = clear * 1e3 / n;
}

void BM_AllocateColdVsBump(benchmark::State& state) { Carve(state, false); }
void BM_AllocateWarmVsBump(benchmark::State& state) { Carve(state, true); }

}  // namespace

BENCHMARK(BM_AllocateColdVsBump)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AllocateWarmVsBump)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
