// The loader's decimal path of a number field (parse, fit to a column of
// precision 12 and scale 2, text) against strtod and "%.2f" of the same
// texts; the engine's own text parse beside it for context.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "loader/script/enf.h"

namespace {

// Four loops run over one shared list of number texts, so their times can be set side by side. Two
// cover the whole way from text to number and back to text with two decimals, and two stop after
// the parse. Each loop adds one element of every result to a sum passed to DoNotOptimize, which
// keeps the conversions from being removed.
constexpr int kTexts = 1000000;

// Texts of 1 to 15 digits, half of them with a fraction of 1 to 4 digits.
const std::vector<std::string>& Texts() {
  // Built on first use and then shared; the fixed seed gives every benchmark and every run the
  // same texts.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    t.reserve(kTexts);
    std::mt19937_64 next(20261219);
    for (int i = 0; i < kTexts; ++i) {
      const int digits = 1 + static_cast<int>(next() % 15);
      const int fraction = next() % 2 ? 1 + static_cast<int>(next() % 4) : 0;
      // At least one digit precedes the point. With digits = 7 and fraction = 2 the text has 5 + 2
      // digits; with digits = 3 and fraction = 4 the whole part is held at 1, giving 1 + 4.
      const int whole = digits > fraction ? digits - fraction : 1;
      std::string s;
      if (next() % 4 == 0) s += '-';
      for (int k = 0; k < whole; ++k) s += static_cast<char>('0' + (k == 0 ? 1 + next() % 9 : next() % 10));
      if (fraction) {
        s += '.';
        for (int k = 0; k < fraction; ++k) s += static_cast<char>('0' + next() % 10);
      }
      t.push_back(std::move(s));
    }
    return t;
  }();
  return texts;
}

void BM_EnfFromTextFitToText(benchmark::State& state) {
  const auto& texts = Texts();
  CNUM x[loader::kEnfSize];
  char out[32];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& t : texts) {
      loader::EnfFromText(x, t.c_str());
      // The fit is done in place, x being both source and target. Precision 12 with scale 2 leaves
      // ten digits before the point, while the texts can have up to 15.
      loader::EnfFit(x, x, 12, 2);
      loader::EnfToTextChecked(out, x, 12, 2);
      sum += static_cast<unsigned char>(out[10]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_EnfFromTextFitToText)->Unit(benchmark::kMillisecond);

void BM_StrtodPrintf(benchmark::State& state) {
  const auto& texts = Texts();
  char out[64];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& t : texts) {
      const double d = strtod(t.c_str(), nullptr);
      snprintf(out, sizeof out, "%.2f", d);
      // Even the shortest result, such as "7.00", has a second character, so this position is
      // always written.
      sum += static_cast<unsigned char>(out[1]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_StrtodPrintf)->Unit(benchmark::kMillisecond);

// The parse on its own; set against the full path above, the difference is the cost of the fit and
// the output text.
void BM_EnfFromText(benchmark::State& state) {
  const auto& texts = Texts();
  CNUM x[loader::kEnfSize];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& t : texts) {
      loader::EnfFromText(x, t.c_str());
      sum += x[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_EnfFromText)->Unit(benchmark::kMillisecond);

void BM_EngineAsc2ctml(benchmark::State& state) {
  const auto& texts = Texts();
  CNUM x[loader::kEnfSize];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& t : texts) {
      asc2ctml(x, t.c_str());
      sum += x[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_EngineAsc2ctml)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand at global scope, outside the unnamed namespace.
BENCHMARK_MAIN();
