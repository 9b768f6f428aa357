// The loader's single-threaded reader (ReadNextRow: cut, counters, record
// numbers) over 256 MiB of delimited rows of 10 fields held in its input
// buffer, against a memchr line splitter over the same buffer in the same
// run. Reported: MB/s of both; the ratio is the row's time over the anchor's.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace {

constexpr size_t kBytes = 256u << 20;

// Fields of mixed widths: numbers of 1 to 9 digits, texts of 3 to 30
// letters, a date; the number of rows that fit in kBytes.
std::string MakeRows(int64_t* rows) {
  std::mt19937_64 next(20270102);
  std::string s;
  s.reserve(kBytes + 256);
  *rows = 0;
  std::string row;
  for (;;) {
    row.clear();
    for (int f = 0; f < 10; ++f) {
      if (f) row += ',';
      if (f % 3 == 0) {
        int digits = 1 + static_cast<int>(next() % 9);
        for (int k = 0; k < digits; ++k) row += static_cast<char>('1' + next() % 9);
      } else if (f == 5) {
        row += "2027-01-02";
      } else {
        int n = 3 + static_cast<int>(next() % 28);
        for (int k = 0; k < n; ++k) row += static_cast<char>('a' + next() % 26);
      }
    }
    row += '\n';
    if (s.size() + row.size() > kBytes) break;
    s += row;
    ++*rows;
  }
  return s;
}

struct Data {
  std::string dir, file;
  int64_t rows = 0;
  size_t bytes = 0;
  Data() {
    char tmpl[] = "/tmp/loaderreaderXXXXXX";
    dir = mkdtemp(tmpl);
    file = dir + "/rows.txt";
    std::string s = MakeRows(&rows);
    bytes = s.size();
    std::ofstream(file, std::ios::binary) << s;
  }
  ~Data() { std::filesystem::remove_all(dir); }
};

Data& Rows() {
  static Data d;
  return d;
}

void BM_LoaderReadNextRow(benchmark::State& state) {
  using namespace loader;
  Data& d = Rows();
  CDataLoader l;
  l.m_ScriptText = "EXECSQL @" + d.file + " { RECORD {\n";
  for (int f = 0; f < 10; ++f) l.m_ScriptText += " f" + std::to_string(f) + (f < 9 ? " * ,\n" : " * \\n\n");
  l.m_ScriptText += "} SQL DELETE FROM t; }";
  l.m_bBatch = true;
  if (ParseLoaderScript(l) != 0) return state.SkipWithError("parse");
  l.m_nBufferSize = static_cast<int64_t>(d.bytes) + 1;
  l.m_nReadSize = l.m_nBufferSize;
  l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
  if (OpenInput(l) != 0) return state.SkipWithError("open");
  auto* r = static_cast<RowReader*>(RowReaderOf(l));
  r->PrepareRowReading();
  // The first row fills the buffer with the whole file; afterwards the
  // input is no longer seekable, so each rewind cuts the same buffer again.
  if (r->ReadNextRow() != 0) return state.SkipWithError("first row");
  close(l.m_hInput);
  l.m_hInput = -1;
  r->Rewind();
  for (auto _ : state) {
    for (int64_t i = 0; i < d.rows; ++i)
      if (r->ReadNextRow() != 0) return state.SkipWithError("row");
    r->Rewind();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
  CloseInput(l);
}
BENCHMARK(BM_LoaderReadNextRow)->Unit(benchmark::kMillisecond);

// The record cutter alone over the same bytes: what the reader adds is the
// difference.
void BM_CutRowFieldsOnly(benchmark::State& state) {
  using namespace loader;
  Data& d = Rows();
  CDataLoader l;
  l.m_ScriptText = "EXECSQL @" + d.file + " { RECORD {\n";
  for (int f = 0; f < 10; ++f) l.m_ScriptText += " f" + std::to_string(f) + (f < 9 ? " * ,\n" : " * \\n\n");
  l.m_ScriptText += "} SQL DELETE FROM t; }";
  if (ParseLoaderScript(l) != 0) return state.SkipWithError("parse");
  CSyntBlock& s = *l.m_pScript;
  s.FieldCutterInit();
  auto scratch = s.NewCutScratch();
  std::vector<uint64_t> image(CRowImage::SizeFor(10) / 8 + 1, 0);
  auto* row = reinterpret_cast<CRowImage*>(image.data());
  std::string buf(d.bytes, '\0');
  FILE* f = fopen(d.file.c_str(), "rb");
  if (!f || fread(buf.data(), 1, d.bytes, f) != d.bytes) return state.SkipWithError("read");
  fclose(f);
  for (auto _ : state) {
    char* p = buf.data();
    char* end = p + buf.size();
    while (p < end) {
      CutStatus st;
      p = s.CutRowFields(p, end, row, &st, *scratch);
      if (st.nCode != 0) return state.SkipWithError("cut");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}
BENCHMARK(BM_CutRowFieldsOnly)->Unit(benchmark::kMillisecond);

// The anchor: lines found with memchr over the same bytes.
void BM_MemchrLines(benchmark::State& state) {
  Data& d = Rows();
  std::string buf(d.bytes, '\0');
  FILE* f = fopen(d.file.c_str(), "rb");
  if (!f || fread(buf.data(), 1, d.bytes, f) != d.bytes) return state.SkipWithError("read");
  fclose(f);
  for (auto _ : state) {
    const char* p = buf.data();
    const char* end = p + buf.size();
    int64_t lines = 0;
    while (p < end) {
      const void* nl = memchr(p, '\n', static_cast<size_t>(end - p));
      if (!nl) break;
      p = static_cast<const char*>(nl) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}
BENCHMARK(BM_MemchrLines)->Unit(benchmark::kMillisecond);

}  // namespace
