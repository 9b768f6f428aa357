// Child output capture: a child writes 256 MB to its standard output;
// CRedirectSTDOUT with a stream that only counts against a hand-written loop
// that reads the same child's pipe in 2,048-byte blocks. And the line array
// of the text streams over 50 MB of log text in 2,048-byte pieces against a
// loop that splits the same pieces into a vector of lines.
//
// The capture runs as wall-clock time (its work is on its reader thread).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "mfc/standard/standard.h"

namespace {

const std::vector<CString> kChild = {"head", "-c", "268435456", "/dev/zero"};
constexpr int64_t kChildBytes = 268435456;

class CountingCapture final : public CRedirectSTDOUT {
 public:
  int64_t bytes = 0;

 protected:
  bool RedirectedStream(BYTE*, int length) override {
    bytes += length;
    return true;
  }
};

int64_t CaptureOnce() {
  CountingCapture capture;
  capture.Init();
  CChildProcess child;
  child.Start(kChild, -1, capture.GetSTDOUTHandle(), capture.GetSTDOUTHandle());
  capture.CloseHandle();
  child.Wait(INFINITE);
  capture.Done();
  return capture.bytes;
}

int64_t HandLoopOnce() {
  int r, w;
  AfxCreatePipe(r, w);
  CChildProcess child;
  child.Start(kChild, -1, w, w);
  ::close(w);
  char buffer[2048];
  int64_t bytes = 0;
  ssize_t n;
  while ((n = ::read(r, buffer, sizeof buffer)) > 0) bytes += n;
  ::close(r);
  child.Wait(INFINITE);
  return bytes;
}

// Each iteration runs both, one after the other, so that both meet the same
// load; the time is the capture's, `ratio` the capture's over the loop's.
void BM_CaptureAgainstHandLoop256MB(benchmark::State& state) {
  double capture = 0, loop = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    int64_t a = CaptureOnce();
    auto t1 = Clock::now();
    int64_t b = HandLoopOnce();
    auto t2 = Clock::now();
    capture += secs(t0, t1);
    loop += secs(t1, t2);
    state.SetIterationTime(secs(t0, t1));
    if (a != kChildBytes || b != kChildBytes) state.SkipWithError("bytes lost");
  }
  state.counters["ratio"] = capture / loop;
  state.counters["loop_ms"] = loop * 1000 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kChildBytes);
}
BENCHMARK(BM_CaptureAgainstHandLoop256MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Log lines cut across 2,048-byte pieces.
std::vector<std::string> LogPieces(size_t total) {
  std::string text;
  for (int row = 0; text.size() < total; ++row)
    text += "2026-12-18 11:00:00 table ORDERS: row " + std::to_string(row) + " loaded, " +
            std::string(static_cast<size_t>(row % 40), '.') + "\n";
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size(); at += 2048) pieces.push_back(text.substr(at, 2048));
  return pieces;
}

void BM_ArrayTextStream50MB(benchmark::State& state) {
  const std::vector<std::string> pieces = LogPieces(50u << 20);
  std::vector<CString> texts(pieces.begin(), pieces.end());
  for (auto _ : state) {
    CArrayTextStream stream;
    stream.Init(1024);
    for (const CString& t : texts) stream.AddString(t);
    benchmark::DoNotOptimize(stream.GetStringArray()->GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_ArrayTextStream50MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_VectorOfLines50MB(benchmark::State& state) {
  const std::vector<std::string> pieces = LogPieces(50u << 20);
  for (auto _ : state) {
    std::vector<std::string> lines;
    bool open = false;
    for (const std::string& p : pieces) {
      size_t cut = 0;
      for (size_t nl; (nl = p.find('\n', cut)) != std::string::npos; cut = nl + 1) {
        if (open) lines.back().append(p, cut, nl + 1 - cut);
        else lines.emplace_back(p, cut, nl + 1 - cut);
        open = false;
      }
      if (cut < p.size()) {
        lines.emplace_back(p, cut, std::string::npos);
        open = true;
      }
    }
    benchmark::DoNotOptimize(lines.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_VectorOfLines50MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
