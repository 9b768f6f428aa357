// The machine's own bound for the grouped queries' passes, on the cores the
// benchmark is pinned to (taskset): a sequential read of 10^7 4-byte
// entries (the group build's pass over an entity map), a random read a
// tuple into a 2 x 10^7-entry table of 4-byte entries (the by-tuple sums'
// table, 80 MB) and a sequential write of 10^7 4-byte entries into pages
// already faulted in (a position map's fill), each on 1 and on 4 threads
// splitting the same work in quarters. A pass's time over 4 threads
// against 1 is the most four workers can gain on it here. The arrays are
// made and faulted in once; threads start in each iteration, as the
// workers do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr size_t kN = 10000000;
constexpr size_t kTable = 20000000;

const std::vector<uint32_t>& entries() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> e(kN);
    uint64_t x = 88172645463325252ull;
    for (auto& a : e) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      a = static_cast<uint32_t>(x % kTable);
    }
    return e;
  }();
  return v;
}

const std::vector<uint32_t>& table() {
  static const std::vector<uint32_t> t = [] {
    std::vector<uint32_t> a(kTable);
    std::iota(a.begin(), a.end(), 1u);
    return a;
  }();
  return t;
}

// body(lo, hi) over [0, kN) in `threads` equal parts, the first on this thread.
template <class Body>
void split(int threads, Body body) {
  std::vector<std::thread> ts;
  for (int k = 1; k < threads; k++) ts.emplace_back([=] { body(kN * k / threads, kN * (k + 1) / threads); });
  body(0, kN / threads);
  for (auto& t : ts) t.join();
}

void BM_SeqRead(benchmark::State& st) {
  const auto& e = entries();
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<uint64_t> sum(threads * 8);
    split(threads, [&](size_t lo, size_t hi) {
      uint64_t s = 0;
      for (size_t i = lo; i < hi; i++) s += e[i];
      sum[lo * threads / kN * 8] = s;
    });
    benchmark::DoNotOptimize(sum.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kN * sizeof(uint32_t)));
}

void BM_RandomRead(benchmark::State& st) {
  const auto& e = entries();
  const auto& t = table();
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<uint64_t> sum(threads * 8);
    split(threads, [&](size_t lo, size_t hi) {
      uint64_t s = 0;
      for (size_t i = lo; i < hi; i++) {
        if (i + 48 < hi) __builtin_prefetch(&t[e[i + 48]]);
        s += t[e[i]];
      }
      sum[lo * threads / kN * 8] = s;
    });
    benchmark::DoNotOptimize(sum.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kN));
}

void BM_SeqWrite(benchmark::State& st) {
  static std::vector<uint32_t> out(kN, 1);
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    split(threads, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; i++) out[i] = static_cast<uint32_t>(i);
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kN * sizeof(uint32_t)));
}

}  // namespace

BENCHMARK(BM_SeqRead)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomRead)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeqWrite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
