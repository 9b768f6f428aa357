// The flat-file preview text against std::getline over the same file: the
// first 10,000 rows of a 100 MB CSV, each row materialised as a string in
// both (target 2x). The row delimiter guess over a 64 KiB sample is timed
// alone (seven scans, no target).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tasks/flatimporttask/flatimporttask.h"

namespace {

constexpr int kRows = 10000;

// Made on first use, removed when the program ends.
struct CsvFixture {
  CsvFixture() : path("/tmp/flatfile_bench_" + std::to_string(::getpid()) + ".csv") {
    std::ofstream out(path, std::ios::binary);
    std::string row;
    for (long written = 0, i = 0; written < 100L * 1024 * 1024; ++i) {
      row = std::to_string(i) + ",customer " + std::to_string(i * 7919 % 100003) + ",2027-01-03," +
            std::to_string(i % 977) + ".25,some free text of a comment\r\n";
      out << row;
      written += static_cast<long>(row.size());
    }
  }
  ~CsvFixture() { std::remove(path.c_str()); }
  CsvFixture(const CsvFixture&) = delete;
  CsvFixture& operator=(const CsvFixture&) = delete;
  std::string path;
};

const std::string& CsvFile() {
  static const CsvFixture fixture;
  return fixture.path;
}

void BM_GetlineReference(benchmark::State& state) {
  const std::string& path = CsvFile();
  std::vector<std::string> rows;
  for (auto _ : state) {
    rows.clear();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (static_cast<int>(rows.size()) < kRows && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      rows.push_back(line);
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_GetlineReference)->Unit(benchmark::kMillisecond);

void BM_FlatFileTextLoad(benchmark::State& state) {
  const std::string& path = CsvFile();
  CFlatFile reader;
  reader.SetFileName(path.c_str());
  CFFRowDelimiter crlf;
  crlf.Set(CString("\r\n"));
  std::vector<std::string> rows;
  for (auto _ : state) {
    reader.SetRowDelimiter(crlf, 0);
    CFlatFileText text;
    text.SetMaxLines(kRows);
    if (!text.Load(&reader, false)) state.SkipWithError("load failed");
    rows.clear();
    CStrItem row;
    for (int i = 0; i < text.GetLineCount(); ++i) {
      text.GetRow(i, row);
      rows.emplace_back(reinterpret_cast<const char*>(row.GetData()), static_cast<size_t>(row.GetSize()));
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_FlatFileTextLoad)->Unit(benchmark::kMillisecond);

void BM_DetectRowDelimiter(benchmark::State& state) {
  const std::string& path = CsvFile();
  CRowDelimiterDescArr table;
  table.Init();
  for (auto _ : state) {
    CMeasuredDelimiters m;
    benchmark::DoNotOptimize(m.Detect(path.c_str(), table));
  }
}
BENCHMARK(BM_DetectRowDelimiter)->Unit(benchmark::kMicrosecond);

}  // namespace
