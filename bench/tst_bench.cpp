// The engine's formatter against the C library's, on the lines the engine
// prints most (trace headers and crash-report labels).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/tst/tdebug.h"

static void BM_cor_sprintf(benchmark::State& state) {
  char buf[TST_LINE];
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cor_sprintf(buf, "%c%c%u %03u %-20.20s%#x %s\n", 'M', 'C', 3u, i & 127, "Page size:", i, "frame"));
    i++;
  }
}
BENCHMARK(BM_cor_sprintf);

static void BM_snprintf(benchmark::State& state) {
  char buf[TST_LINE];
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%c%c%u %03u %-20.20s%#x %s\n", 'M', 'C', 3u, i & 127, "Page size:", i, "frame"));
    i++;
  }
}
BENCHMARK(BM_snprintf);
