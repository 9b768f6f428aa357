// The SQL editor's text model: loading a 2 MB script (40,000 lines of SQL
// with literals and comments) and colouring every line, against splitting
// the same bytes into a std::vector<std::string> with one find_first_of
// pass per line over the operator set; and 10,000 typed characters each
// undone, against std::string::insert/erase at the same places.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/editor_script.h"
#include "worksheet/editor/sqllang.h"
#include "worksheet/editor/sqltext.h"

namespace {

using namespace sqleditor;

void BM_SetTextAndColourEveryLine(benchmark::State& state) {
  const std::string& script = EditorBenchScript();
  for (auto _ : state) {
    CText t;
    t.SetText(script);
    t.SetLanguage(MakeLanguage(1));
    benchmark::DoNotOptimize(t.GetLine(t.GetLineCount() - 1)->Classes()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_SetTextAndColourEveryLine)->Unit(benchmark::kMillisecond);

void BM_SplitLinesAndScanOperators(benchmark::State& state) {
  const std::string& script = EditorBenchScript();
  static const char kOperators[] = ";(){}[]*.,<>/";
  for (auto _ : state) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < script.size()) {
      size_t end = script.find_first_of("\r\n", at);
      if (end == std::string::npos) end = script.size();
      lines.emplace_back(script, at, end - at);
      at = end + (end + 1 < script.size() && script[end] == '\r' && script[end + 1] == '\n' ? 2 : 1);
    }
    size_t operators = 0;
    for (const std::string& l : lines)
      for (auto p = l.begin(); (p = std::find_first_of(p, l.end(), kOperators, kOperators + 13)) != l.end(); ++p)
        ++operators;
    benchmark::DoNotOptimize(operators);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_SplitLinesAndScanOperators)->Unit(benchmark::kMillisecond);

// The places: a 200-line text of 60-byte lines, a pseudo-random line and
// column each time.
constexpr int kEdits = 10000;

std::vector<std::pair<uint32_t, uint32_t>> Places() {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t x = 12345;
  for (int i = 0; i < kEdits; ++i) {
    x = x * 1103515245u + 12345u;
    out.emplace_back((x >> 8) % 200, (x >> 20) % 60);
  }
  return out;
}

std::string Lines200() {
  std::string out;
  for (int i = 0; i < 200; ++i) out += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
  return out;
}

void BM_InsertCharAndUndo(benchmark::State& state) {
  auto places = Places();
  CText t;
  t.SetText(Lines200());
  t.SetLanguage(MakeLanguage(1));
  for (auto _ : state) {
    for (auto [line, column] : places) {
      t.InsertChar(line, column, 'x');
      t.Undo();
    }
  }
  benchmark::DoNotOptimize(t.GetTextLength());
}
BENCHMARK(BM_InsertCharAndUndo)->Unit(benchmark::kMicrosecond);

void BM_StringInsertAndErase(benchmark::State& state) {
  auto places = Places();
  std::string text = Lines200();
  for (auto _ : state) {
    for (auto [line, column] : places) {
      size_t at = line * 62u + column;
      text.insert(at, 1, 'x');
      text.erase(at, 1);
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_StringInsertAndErase)->Unit(benchmark::kMicrosecond);

}  // namespace
