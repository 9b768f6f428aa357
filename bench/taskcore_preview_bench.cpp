// The script result preview's fill: UpdateCtrl of a grid with a maximum of
// 10,000 rows over the scripted driver delivering 10,000 rows of five
// columns, against filling the same grid directly with the same texts and
// status pictures.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

// Fills two grids under one host window in turn: the preview through UpdateCtrl, then the other
// through FillDirectly. Their times are summed apart over the iterations; only the preview's is
// given to the framework as iteration time, while the direct fill shows up in the counters.
constexpr int kRows = 10000;

class Settings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "IMPORT";
    return true;
  }
  bool GetShownScript(CString& s) override { return GetScript(s); }
  bool IsRecordSection() override { return false; }
};

const std::vector<std::string> kNames = {"id", "name", "price", "day", "code"};
const std::vector<std::string> kValues = {"1234567", "Widget, large, blue", "1234.5678", "2026-12-18", "ABC"};

// What UpdateCtrl puts into the grid, put there directly.
void FillDirectly(CTYLDResultPreviewGridCtrl& grid) {
  // Going to zero first drops the cells of the previous iteration, so each pass builds the whole
  // grid again.
  grid.SetRowCount(0);
  grid.SetColCount(0);
  // One row and one column more than the data, 10,001 by 6: row 0 takes the column names, column 0
  // the status pictures.
  grid.SetRowCount(kRows + 1);
  grid.SetColCount(static_cast<int>(kNames.size()) + 1);
  grid.SetFixedRowCount(1);
  grid.SetFixedColCount(1);
  grid.SetCenteredText(0, 0, "    ", FALSE);
  for (size_t c = 0; c < kNames.size(); ++c) grid.SetCenteredText(0, static_cast<int>(c) + 1, kNames[c].c_str(), FALSE);
  for (int r = 1; r <= kRows; ++r) {
    grid.SetBitmapCell(r, 0, IDB_TYLD_ROW_OK, EBMP_CENTER, RGB(255, 0, 255), FALSE);
    for (size_t c = 0; c < kValues.size(); ++c) grid.SetLeftText(r, static_cast<int>(c) + 1, kValues[c].c_str(), FALSE);
  }
  grid.AutoSizeAllCols();
}

void BM_PreviewGridAgainstDirectFill10k(benchmark::State& state) {
  AfxWinInit();
  FakeDriver fake;
  fake.names = kNames;
  fake.kinds = {2, 1, 3, 1, 1};
  // One stored row, repeated 10,000 times by the line below, matches FillDirectly, which writes
  // kValues into every data row.
  fake.rows = {{0, kValues}};
  fake.repeat = kRows;
  CWnd host;
  host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 800, 600), nullptr, 0);
  CTYLDResultPreviewGridCtrl preview, direct;
  preview.Create(CRect(0, 0, 780, 580), &host, 1);
  direct.Create(CRect(0, 0, 780, 580), &host, 2);
  Settings settings;
  preview.SetData(&settings, false);
  preview.SetSourceLineMaxCount(kRows, false);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const bool ok = preview.UpdateCtrl();
    auto t1 = Clock::now();
    FillDirectly(direct);
    auto t2 = Clock::now();
    ours += secs(t0, t1);
    reference += secs(t1, t2);
    state.SetIterationTime(secs(t0, t1));
    // Checked after t2, outside both timed spans: a fill that lost rows would otherwise pass as a
    // fast one.
    if (!ok || preview.GetStatusStr() != "10000 rows were loaded successfully.") state.SkipWithError("rows lost");
  }
  state.counters["ratio"] = ours / reference;
  state.counters["direct_ms"] = reference * 1000 / static_cast<double>(state.iterations());
  host.DestroyWindow();
}
// Manual time, because the loop body also holds the direct fill. 5 repetitions of 5 iterations
// make 25 fills of each grid.
BENCHMARK(BM_PreviewGridAgainstDirectFill10k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
