// Timestamp pictures against strptime plus snprintf on the same texts, on one
// and on eight threads; positional reads against a plain pread loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "loader/base/base.h"

using namespace loader;

namespace {

// Measures text conversion over one shared list of generated timestamps, and sequential 1 MiB
// reads over one shared scratch file. Texts and BenchFile build their data on first use and keep
// it for the process; the benchmarks call them before their timing loops, so the building is not
// timed. Contenders in a pair therefore see identical input.
constexpr int kTexts = 1000000;
constexpr const char* kPicture = "dd.mm.yyyy HH:MM:SS.NNN";

const std::vector<std::string>& Texts() {
  // Initialisation of a function-local static runs once even when eight benchmark threads arrive
  // together; the others wait, then all read the same unchanging vector.
  static std::vector<std::string> texts = [] {
    std::vector<std::string> v;
    v.reserve(kTexts);
    char buf[64];
    for (int i = 0; i < kTexts; ++i) {
      // Days stop at 28, so every month is valid, February included. For i = 61 the text is
      // "06.02.2011 13:01:08.061": 1 + 61 % 28 = 6, 1 + 61 % 12 = 2, 1950 + 61 = 2011, and 61 / 7
      // = 8 seconds.
      snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%03d", 1 + i % 28, 1 + i % 12,
               1950 + i % 100, i % 24, i % 60, (i / 7) % 60, i % 1000);
      v.emplace_back(buf);
    }
    return v;
  }();
  return texts;
}

void BM_ConvertTimestampText(benchmark::State& state) {
  const auto& texts = Texts();
  const int plen = static_cast<int>(strlen(kPicture));
  char out[32];
  for (auto _ : state) {
    for (const std::string& t : texts) {
      bool ok = ConvertTimestampText(t.data(), static_cast<int>(t.size()), kPicture, plen, out);
      benchmark::DoNotOptimize(ok);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

// The anchor: what a hand-written conversion of the same texts does.
void BM_StrptimeSnprintf(benchmark::State& state) {
  const auto& texts = Texts();
  char out[96];
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // Zeroed for each text, since strptime sets only the fields it parses.
      struct tm tm{};
      const char* rest = strptime(t.c_str(), "%d.%m.%Y %H:%M:%S", &tm);
      int frac = rest && *rest == '.' ? atoi(rest + 1) : 0;
      snprintf(out, sizeof out, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", tm.tm_year + 1900,
               tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

BENCHMARK(BM_ConvertTimestampText)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_StrptimeSnprintf)->Unit(benchmark::kMillisecond)->Threads(1)->UseRealTime();

constexpr int64_t kFileSize = int64_t{256} << 20;
constexpr int32_t kPiece = 1 << 20;

const char* BenchFile() {
  static std::string path = [] {
    std::string p = "/tmp/loader_base_pread_bench.dat";
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> buf(kPiece, 'x');
    // Writes 256 pieces of 1 MiB. A short write aborts, and so does a failed open, because pwrite
    // on descriptor -1 returns -1.
    for (int64_t off = 0; off < kFileSize; off += kPiece)
      if (pwrite(fd, buf.data(), buf.size(), off) != kPiece) abort();
    close(fd);
    return p;
  }();
  return path.c_str();
}

void BM_PositionalRead(benchmark::State& state) {
  CFileSlot slot;
  if (!slot.Open(BenchFile(), O_RDONLY, kShareAll, 0)) abort();
  std::vector<char> buf(kPiece);
  for (auto _ : state)
    for (int64_t off = 0; off < kFileSize; off += kPiece)
      benchmark::DoNotOptimize(PositionalRead(&slot, buf.data(), kPiece, off));
  state.SetBytesProcessed(state.iterations() * kFileSize);
  slot.Close();
}

void BM_PlainPread(benchmark::State& state) {
  int fd = open(BenchFile(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(kPiece);
  for (auto _ : state)
    for (int64_t off = 0; off < kFileSize; off += kPiece)
      benchmark::DoNotOptimize(pread(fd, buf.data(), kPiece, off));
  state.SetBytesProcessed(state.iterations() * kFileSize);
  close(fd);
}

BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionalRead)->Unit(benchmark::kMillisecond);
// Benchmarks run in registration order, so the plain loop is measured both before and after
// PositionalRead; a gap between its two figures shows how much the machine drifted meanwhile.
BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond);

}  // namespace
