// The loader's output capture: a child writes 256 MB of log text; the
// loader capture without a limit into a log that only counts, against the
// base capture with a counting stream on the same child.
//
// Wall-clock time: the work is on the reader thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tasks/taskcore/taskcore.h"

namespace {

constexpr int64_t kChildBytes = 268435456;
const std::vector<CString> kChild = {
    "/bin/sh", "-c", "yes '2026-12-18 11:00:00 table ORDERS: 4096 rows loaded' | head -c 268435456"};

class CountingLog final : public CTaskLog {
 public:
  explicit CountingLog(CTaskTextStreamA& sink) : CTaskLog(sink, nullptr) {}
  bool AddString(const CString& text) override {
    bytes += text.GetLength();
    return true;
  }
  int64_t bytes = 0;
};

class NoSink final : public CTaskTextStreamA {
 public:
  bool AddMsg(const CTaskMsg&) override { return true; }
};

class CountingCapture final : public CRedirectSTDOUT {
 public:
  int64_t bytes = 0;

 protected:
  bool RedirectedStream(BYTE*, int length) override {
    bytes += length;
    return true;
  }
};

template <class Capture>
void RunChild(Capture& capture) {
  capture.Init();
  CChildProcess child;
  child.Start(kChild, -1, capture.GetSTDOUTHandle(), capture.GetSTDOUTHandle());
  capture.CloseHandle();
  child.Wait(INFINITE);
  capture.Done();
}

// Each iteration runs both, one after the other, so that both meet the same
// load; the time is the loader capture's, `ratio` it over the base's.
void BM_LoaderCaptureAgainstBase256MB(benchmark::State& state) {
  double loader = 0, base = 0;
  for (auto _ : state) {
    NoSink host;
    CountingLog log(host);
    CCORVLOADRedirectSTDOUT a;
    a.m_pSink = &log;
    a.ResetCounter();
    CountingCapture b;
    auto t0 = Clock::now();
    RunChild(a);
    auto t1 = Clock::now();
    RunChild(b);
    auto t2 = Clock::now();
    loader += secs(t0, t1);
    base += secs(t1, t2);
    state.SetIterationTime(secs(t0, t1));
    if (log.bytes != kChildBytes || b.bytes != kChildBytes) state.SkipWithError("bytes lost");
  }
  state.counters["ratio"] = loader / base;
  state.counters["base_ms"] = base * 1000 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kChildBytes);
}
BENCHMARK(BM_LoaderCaptureAgainstBase256MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
