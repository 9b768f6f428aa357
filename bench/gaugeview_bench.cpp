// One graph sample (WM_TIMER: the history scrolled by 2 pixels, the strip
// cleared, the newest segment drawn, the window scrolled and its strip
// invalidated) on a 400 x 200 graph, in the warning range (with the
// recolouring pass over rows 0 .. y(warning)) and below it, against a plain
// memmove of the same bitmap's rows by 2 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/win/win.h"

namespace {

HWND Graph() {
  static bool registered = [] {
    AfxWinInit();
    WNDCLASSEXA wc = GraphWindowClass();
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, kGraphClassName, "", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
}

void Samples(benchmark::State& state, int low, int high) {
  HWND g = Graph();
  int i = 0;
  for (auto _ : state) {
    SendMessageA(g, GRPM_SETVALUE, 0, (i++ & 1) != 0 ? high : low);
    SendMessageA(g, WM_TIMER, kGraphTimer, 0);
  }
  DestroyWindow(g);
}

void BM_SampleBelowWarning(benchmark::State& state) { Samples(state, 20, 60); }
void BM_SampleInWarningRange(benchmark::State& state) { Samples(state, 85, 98); }

void BM_MemmoveRows(benchmark::State& state) {
  std::vector<uint32_t> pixels(400 * 200, 0x00FF00);
  for (auto _ : state) {
    for (int y = 0; y < 200; ++y) {
      uint32_t* row = pixels.data() + static_cast<size_t>(y) * 400;
      std::memmove(row, row + 2, (400 - 2) * sizeof(uint32_t));
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_SampleBelowWarning);
BENCHMARK(BM_SampleInWarningRange);
BENCHMARK(BM_MemmoveRows);

}  // namespace
