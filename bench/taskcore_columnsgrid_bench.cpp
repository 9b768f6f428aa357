// The columns grid's paint of 2,000 relations scrolled to the middle (cells
// and statuses built for the rows in view only), against building those
// rows' cell descriptions directly in a loop plus the base grid's painting
// of the same cells (the pixels cost the same either way).
#include <benchmark/benchmark.h>

#include "bench/bench_clock.h"
#include "tasks/taskcore/testing/mappingdata.h"

namespace {

constexpr int kRelates = 2000, kFirst = 1000;

void BM_ColumnsGridPaintAgainstVisibleRows(benchmark::State& state) {
  AfxWinInit();
  MappingDataDouble data;
  for (int i = 3; i < kRelates; ++i) data.AddColumnRelate(CColumnRelate(i % 3, i % 3));
  CWnd host;
  host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 900, 540), nullptr, 0);
  CColumnsGridCtrl grid;
  grid.SetData(&data);
  grid.CreateCtrl(&host, 32000);
  grid.MoveWindow(CRect(0, 0, 900, 540));
  grid.SetScrollPos(SB_VERT, kFirst);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, 900, 540);
  dc.SelectObject(&bitmap);
  grid.PaintTo(dc);
  const int rows = data.statusCalls;  // the rows one paint builds
  double ours = 0, reference = 0, describe = 0;
  for (auto _ : state) {
    for (int i = kFirst; i < kFirst + rows; ++i) data.UpdateColumnRelateStatus(i);
    auto t0 = Clock::now();
    grid.PaintTo(dc);
    auto t1 = Clock::now();
    for (int i = kFirst; i < kFirst + rows; ++i) data.UpdateColumnRelateStatus(i);
    auto t2 = Clock::now();
    for (int i = kFirst; i < kFirst + rows; ++i) benchmark::DoNotOptimize(grid.DescribeRow(i));
    auto t3 = Clock::now();
    grid.PaintInto(dc);
    auto t4 = Clock::now();
    ours += secs(t0, t1);
    reference += secs(t2, t4);
    describe += secs(t2, t3);
    state.SetIterationTime(secs(t0, t1));
  }
  if (grid.GetCell(1, 0) != nullptr || grid.GetCell(kFirst + 1, 0) == nullptr) state.SkipWithError("rows outside the view built");
  state.counters["rows"] = rows;
  state.counters["ratio"] = ours / reference;
  state.counters["direct_us"] = reference * 1e6 / static_cast<double>(state.iterations());
  state.counters["describe_us"] = describe * 1e6 / static_cast<double>(state.iterations());
  host.DestroyWindow();
}
BENCHMARK(BM_ColumnsGridPaintAgainstVisibleRows)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
