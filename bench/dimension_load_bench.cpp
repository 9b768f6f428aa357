// The load blocks of a dimension refresh: a 1,000,000-row result buffer of
// (INTEGER, VARCHAR(20), DOUBLE) as the result node holds it (identifiers,
// then texts at the display widths) prepared into load fields in place,
// against a loop that copies the same fields into a separate buffer with
// memcpy (what a copying implementation costs before any conversion). The
// DOUBLE's rewrite in "%22.14e" dominates; no target, the ratio is reported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr uint64_t kRows = 1000000;
// The display widths the result node gives these types.
constexpr uint64_t kWidths[3] = {16, 24, 88};
const int64_t kTypes[3] = {integerT, static_cast<int64_t>(varcharT | 20), double_floatT};

struct Buffer {
  std::vector<std::vector<char>> cols;
  Buffer() : cols(3) {
    for (int c = 0; c < 3; c++) cols[c].assign(kRows * (8 + kWidths[c]), 0);
  }
  // Identifiers (all non-NULL) and texts as the node retrieves them.
  void fill() {
    for (int c = 0; c < 3; c++) {
      char* ids = cols[c].data();
      char* texts = ids + kRows * 8;
      for (uint64_t r = 0; r < kRows; r++) {
        const uint64_t id = r + 1;
        memcpy(ids + r * 8, &id, 8);
        char* f = texts + r * kWidths[c];
        if (c == 0) snprintf(f, kWidths[c], "%llu", static_cast<unsigned long long>(r));
        if (c == 1) snprintf(f, kWidths[c], "name %llu", static_cast<unsigned long long>(r));
        if (c == 2) snprintf(f, kWidths[c], "%.6f", static_cast<double>(r) / 7.0);
      }
    }
  }
};

void BM_prepare_in_place(benchmark::State& state) {
  Buffer b;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    for (int c = 0; c < 3; c++) {
      char* ids = b.cols[c].data();
      char* texts = ids + kRows * 8;
      for (uint64_t r = 0; r < kRows; r++) {
        uint64_t id;
        memcpy(&id, ids + r * 8, 8);
        dimLoadPrepareField(texts + r * kWidths[c], kWidths[c], kTypes[c], id == 0);
      }
    }
    benchmark::DoNotOptimize(b.cols[2].data());
  }
}

void BM_copy_fields(benchmark::State& state) {
  Buffer b;
  b.fill();
  std::vector<std::vector<char>> out(3);
  for (int c = 0; c < 3; c++) out[c].assign(kRows * kWidths[c], 0);
  for (auto _ : state) {
    for (int c = 0; c < 3; c++) {
      const char* ids = b.cols[c].data();
      const char* texts = ids + kRows * 8;
      for (uint64_t r = 0; r < kRows; r++) {
        uint64_t id;
        memcpy(&id, ids + r * 8, 8);
        if (id) memcpy(out[c].data() + r * kWidths[c], texts + r * kWidths[c], kWidths[c]);
      }
    }
    benchmark::DoNotOptimize(out[2].data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_prepare_in_place)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_copy_fields)->Unit(benchmark::kMillisecond)->Iterations(5);
