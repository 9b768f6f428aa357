// The console's row formatting: 1,000,000 rows of (INTEGER, DOUBLE,
// VARCHAR(24), DATE) from prebuilt typed fetch blocks, laid out as display
// lines and, separately, as CSV export text, written to /dev/null; against a
// loop that formats the same values with snprintf into the same layouts and
// writes them with fwrite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/isql/isql.h"

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kBlock = 4096;
constexpr int32_t kVarStride = (24 + 7) & ~3;

// One fetch block of the four columns, as the client library fills it.
struct Block {
  std::vector<int32_t> ids;
  std::vector<double> prices;
  std::vector<char> notes;  // 32-bit length, then the bytes
  std::vector<CliDate> days;
  std::vector<int32_t> indicators;
  std::vector<char> areaBytes;
  sqlda* area = nullptr;
  NETINFO session{};
  ResultColumn columns[4];

  Block() {
    ids.resize(kBlock);
    prices.resize(kBlock);
    notes.assign(static_cast<size_t>(kBlock) * kVarStride, 0);
    days.resize(kBlock);
    indicators.assign(4 * kBlock, 0);
    for (int32_t r = 0; r < kBlock; ++r) {
      ids[r] = r * 7919 - 500000;
      prices[r] = (r % 1000) * 1.25 + 0.001 * r;
      std::string note = "customer " + std::to_string(r * 31 % 100000);
      auto n = static_cast<int32_t>(note.size());
      std::memcpy(&notes[static_cast<size_t>(r) * kVarStride], &n, 4);
      std::memcpy(&notes[static_cast<size_t>(r) * kVarStride + 4], note.data(), note.size());
      days[r] = CliDate{1990 + r % 30, 1 + r % 12, 1 + r % 28};
    }
    areaBytes.assign(SQLDASIZE(4), 0);
    area = reinterpret_cast<sqlda*>(areaBytes.data());
    area->sqln = area->sqld = 4;
    const int32_t types[4] = {CORVANE_TYPE_INTEGER, CORVANE_TYPE_DOUBLE, CORVANE_TYPE_VARCHAR, CORVANE_TYPE_DATE};
    const int32_t lens[4] = {4, 8, 24, 12};
    void* data[4] = {ids.data(), prices.data(), notes.data(), days.data()};
    const char* names[4] = {"ID", "PRICE", "NOTE", "DAY"};
    for (int i = 0; i < 4; ++i) {
      area->sqlvar[i].sqltype = types[i];
      area->sqlvar[i].sqllen = lens[i];
      area->sqlvar[i].sqldata = data[i];
      area->sqlvar[i].sqlind = &indicators[static_cast<size_t>(i) * kBlock];
      std::snprintf(area->sqlvar[i].sqlname, sizeof area->sqlvar[i].sqlname, "%s", names[i]);
    }
    session.bUTF8 = 1;
    CliDatePictureSet(&session.stDatePicture, "iso");
    CliTimePictureSet(&session.stTimePicture, "");
    CliDecimalPictureSet(&session.stDecimalPicture, "");
  }
};

Block& TheBlock() {
  static Block block;
  return block;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void BM_DisplayRows(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  Block& b = TheBlock();
  int fd = open("/dev/null", O_WRONLY);
  LayoutColumns(b.area, b.columns, 4, kRows, false, &b.session);
  std::string out;
  for (auto _ : state) {
    for (int32_t done = 0; done < kRows; done += kBlock) {
      out.clear();
      FormatDisplayRows(b.columns, 4, b.area, std::min(kBlock, kRows - done), &b.session, &out);
      WriteAll(fd, out);
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DisplayRows)->Unit(benchmark::kMillisecond);

// The anchor: each row by one snprintf of the layout, written with fwrite.
void SnprintfRows(benchmark::State& state, const char* format) {
  Block& b = TheBlock();
  FILE* f = std::fopen("/dev/null", "wb");
  char line[256];
  for (auto _ : state) {
    for (int32_t done = 0; done < kRows; done += kBlock) {
      int32_t rows = std::min(kBlock, kRows - done);
      for (int32_t r = 0; r < rows; ++r) {
        int32_t n;
        std::memcpy(&n, &b.notes[static_cast<size_t>(r) * kVarStride], 4);
        const CliDate& d = b.days[r];
        int len = std::snprintf(line, sizeof line, format, b.ids[r], b.prices[r], n,
                                &b.notes[static_cast<size_t>(r) * kVarStride + 4], d.year, d.month, d.day);
        std::fwrite(line, 1, static_cast<size_t>(len), f);
      }
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DisplayRowsSnprintf(benchmark::State& state) {
  SnprintfRows(state, "%11d  %22.14e  %-24.*s  %04d-%02d-%02d  \n");
}
BENCHMARK(BM_DisplayRowsSnprintf)->Unit(benchmark::kMillisecond);

void BM_CsvRows(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  Block& b = TheBlock();
  int fd = open("/dev/null", O_WRONLY);
  LayoutColumns(b.area, b.columns, 4, kRows, true, &b.session);
  ExportSettings csv{};
  csv.mode = kExportCsv;
  csv.c1 = '"';
  csv.c2 = ',';
  csv.c3 = '\n';
  std::string out;
  for (auto _ : state) {
    for (int32_t done = 0; done < kRows; done += kBlock) {
      out.clear();
      FormatExportRows(b.columns, 4, b.area, std::min(kBlock, kRows - done), &b.session, csv, &out);
      WriteAll(fd, out);
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CsvRows)->Unit(benchmark::kMillisecond);

void BM_CsvRowsSnprintf(benchmark::State& state) { SnprintfRows(state, "%d,%.14e,%.*s,%04d-%02d-%02d\n"); }
BENCHMARK(BM_CsvRowsSnprintf)->Unit(benchmark::kMillisecond);

}  // namespace
