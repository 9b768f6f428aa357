// The row pipeline of the column-expression node's value-by-value functions
// over 1,000,000 rows of one integer-width text column, with an identity row
// function, against a hand-written loop making the same bridge calls and
// copying the same bytes (target: within 1.2x).
#include <benchmark/benchmark.h>

#include "bench/qep_row_loop.h"

namespace {

using namespace qep_bench;

void fill(char* f, uint64_t i) {
  memcpy(f, "1234567", 8);
  f[7] = static_cast<char>('0' + i % 10);
  f[8] = '\0';
}

Request& request() {
  static Request r(fill);
  return r;
}

const uint64_t kW = static_cast<uint64_t>(utlGetDispSize(integerT));

int64_t identity(envblock*, void*, const char* const* texts, char* slot) {
  const size_t n = strlen(texts[0]);
  memcpy(slot, texts[0], n);
  return static_cast<int64_t>(n);
}

void BM_row_pipeline(benchmark::State& state) {
  Request& r = request();
  const qepRowCol col{kSrc, kSrcDom, kW};
  const qepRowJob job{&col, 1, 0, kDst, kDstDom, kW, 0, false, false, identity, nullptr};
  for (auto _ : state) {
    inFrame(r, [&] { qepRowRun(&r.env, job); });
    TempPoolReset(&r.env);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_row_pipeline)->Unit(benchmark::kMillisecond);

// The same calls and bytes written out by hand for this one case.
void BM_hand_loop(benchmark::State& state) {
  Request& r = request();
  for (auto _ : state) {
    inFrame(r, [&] {
      handLoop(&r.env, kW, kW, [](const char* text, char* slot) {
        const size_t len = strlen(text);
        memcpy(slot, text, len);
        return static_cast<int64_t>(len);
      });
    });
    TempPoolReset(&r.env);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_hand_loop)->Unit(benchmark::kMillisecond);

}  // namespace
