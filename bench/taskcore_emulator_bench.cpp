// The loader-script emulator's row loop: 1,000,000 rows of five columns
// from the scripted driver through CTYLDEmulator::GetNextRow, against a
// loop that copies the same driver's values into std::strings.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

constexpr long kRows = 1000000;

class Settings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "IMPORT";
    return true;
  }
  bool GetShownScript(CString& s) override { return GetScript(s); }
  bool IsRecordSection() override { return false; }
};

void Prepare(FakeDriver& fake) {
  fake.names = {"id", "name", "price", "day", "code"};
  fake.kinds = {2, 1, 3, 1, 1};
  fake.rows = {{0, {"1234567", "Widget, large, blue", "1234.5678", "2026-12-18", "ABC"}}};
  fake.repeat = kRows;
}

long EmulatorRows() {
  Settings settings;
  CTYLDEmulator em;
  em.SetData(&settings);
  if (!em.Init()) return -1;
  long rows = 0;
  while (em.GetNextRow() == tnrRow) {
    benchmark::DoNotOptimize(em.GetTYLDERow()->m_Columns[4].m_Value.GetSize());
    ++rows;
  }
  em.Done();
  return rows;
}

long CopyLoopRows() {
  const TYLDDriverCalls& calls = TYLD_GetDriverCalls();
  SD_PARAMS p{};
  calls.sdInit("", &p);
  std::vector<std::string> values(5);
  long rows = 0;
  while (calls.sdGetRow() == 0) {
    int32_t n = 0;
    const SD_COLUMN* c = calls.sdGetColumns(&n);
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)].assign(c[i].pData, static_cast<size_t>(c[i].nLength));
    benchmark::DoNotOptimize(values[4].size());
    ++rows;
  }
  calls.sdDone();
  return rows;
}

void BM_EmulatorAgainstCopyLoop1M(benchmark::State& state) {
  FakeDriver fake;
  Prepare(fake);
  double emulator = 0, loop = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const long a = EmulatorRows();
    auto t1 = Clock::now();
    const long b = CopyLoopRows();
    auto t2 = Clock::now();
    emulator += secs(t0, t1);
    loop += secs(t1, t2);
    state.SetIterationTime(secs(t0, t1));
    if (a != kRows || b != kRows) state.SkipWithError("rows lost");
  }
  state.counters["ratio"] = emulator / loop;
  state.counters["loop_ms"] = loop * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmulatorAgainstCopyLoop1M)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
