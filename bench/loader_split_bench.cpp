// The splitting of the loader's data files into byte ranges: CFileSplitter's
// Init over 8 files of 128 MiB for 16 ranges reads only the ranges' tail
// windows, against one pread of a tail window per range in the same run
// (counter bytes: what Init read). And the DATE wire text of DateToWire over
// 10 million texts against strptime and snprintf of the same texts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"

namespace {

using namespace loader;

constexpr int64_t kFileSize = 128ll << 20;
constexpr int kFiles = 8;
constexpr int kRanges = 16;
constexpr int64_t kBuffer = 16ll << 20;
constexpr int64_t kWindow = 0xFD8000;

// Sparse files with lines of text before every range end: the windows
// hold line feeds, the rest reads as zeros.
struct Files {
  std::string dir;
  std::vector<std::string> names;
  Files() {
    char tmpl[] = "/tmp/corvsplitXXXXXX";
    dir = mkdtemp(tmpl);
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line of the data file " + std::to_string(i) + "\n";
    for (int f = 0; f < kFiles; ++f) {
      names.push_back(dir + "/d" + std::to_string(f) + ".txt");
      int fd = open(names.back().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (ftruncate(fd, kFileSize) != 0) abort();
      for (int64_t at = kFileSize / 2; at <= kFileSize; at += kFileSize / 2)
        if (pwrite(fd, lines.data(), lines.size(), at - static_cast<off_t>(lines.size())) < 0) abort();
      close(fd);
    }
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_SplitterInit(benchmark::State& state) {
  Files& files = TheFiles();
  CDataLoader l;
  for (const std::string& n : files.names) {
    l.m_Inputs.push_back(InputFile{});
    l.m_Inputs.back().name = n;
  }
  l.m_nBufferSize = kBuffer;
  int64_t probed = 0;
  for (auto _ : state) {
    CFileSplitter s;
    int32_t items = 0;
    if (s.Init(l, kRanges, &items) != 0 || items != kRanges) state.SkipWithError("split failed");
    probed = s.BytesProbed();
  }
  state.counters["bytes"] = static_cast<double>(probed);
}

void BM_TailWindowPread(benchmark::State& state) {
  Files& files = TheFiles();
  std::vector<char> window(static_cast<size_t>(kWindow));
  const int64_t total = kFileSize * kFiles, d = total / kRanges;
  for (auto _ : state) {
    for (int i = 1; i <= kRanges; ++i) {
      int64_t end = d * i, file = (end - 1) / kFileSize;
      int fd = open(files.names[static_cast<size_t>(file)].c_str(), O_RDONLY);
      off_t at = static_cast<off_t>(end - file * kFileSize - kWindow);
      if (pread(fd, window.data(), window.size(), at) < 0) abort();
      close(fd);
      benchmark::DoNotOptimize(memrchr(window.data(), '\n', window.size()));
    }
  }
}

std::vector<std::string> Dates() {
  std::vector<std::string> v;
  for (int i = 0; i < 1000; ++i) {
    char t[16];
    snprintf(t, sizeof t, "%04d-%02d-%02d", 1900 + i % 200, 1 + i % 12, 1 + i % 28);
    v.push_back(t);
  }
  return v;
}
constexpr int kTexts = 10000000;

void BM_DateToWire(benchmark::State& state) {
  std::vector<std::string> dates = Dates();
  char out[kWireTextSize];
  for (auto _ : state) {
    for (int i = 0; i < kTexts; ++i) {
      const std::string& d = dates[static_cast<size_t>(i % 1000)];
      if (DateToWire(d.data(), static_cast<int32_t>(d.size()), out) != 0) abort();
      benchmark::DoNotOptimize(out);
    }
  }
}

void BM_StrptimeSnprintf(benchmark::State& state) {
  std::vector<std::string> dates = Dates();
  char out[64];
  for (auto _ : state) {
    for (int i = 0; i < kTexts; ++i) {
      struct tm t{};
      if (!strptime(dates[static_cast<size_t>(i % 1000)].c_str(), "%Y-%m-%d", &t)) abort();
      snprintf(out, sizeof out, "%+5.4ld%2.2ld%2.2ld", static_cast<long>(t.tm_year + 1900),
               static_cast<long>(t.tm_mon + 1), static_cast<long>(t.tm_mday));
      benchmark::DoNotOptimize(out);
    }
  }
}

BENCHMARK(BM_SplitterInit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailWindowPread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateToWire)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StrptimeSnprintf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

