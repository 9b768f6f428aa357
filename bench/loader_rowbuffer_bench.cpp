// The loader's parse rate: a generated file of 10 comma-separated columns
// (two integers, two decimals, two dates, four texts of 1 to 40 bytes) read
// through the row buffer with 1, 4 and 8 reading threads into the column
// layout, every chunk taken and dropped; against, in the same run, a memchr
// line splitter with field splitting on ',' over the same file with the same
// threads (each thread reads its own byte range with pread). Reported: MB/s
// and rows/s of both. CORVANE_BENCH_BYTES sets the file size (default 1 GiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/loader_textfile.h"
#include "client/library/clisupport.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace {

using namespace loader;

// Both benchmarks read one file, generated on the first TheData call before a timed loop starts,
// and must count as many rows as the generator wrote. BM_RowBuffer sets up a loader step by step
// and takes chunks until an empty one comes. BM_SplitterAnchor moves the range limits to line
// starts, lets one thread work on each range and adds up their line counts. The generated values
// fit the column list: texts have at most 40 letters, fractions at most two digits, and days stop
// at 28.
struct Data : BenchTextFile {
  Data() : BenchTextFile("/tmp/corvrowbufXXXXXX", BenchFileBytes(1ll << 30), [](std::mt19937_64& next, std::string& row) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    row += std::to_string(next() % 1000000000) + ',' + std::to_string(next() % 100000) + ',';
    row += std::to_string(next() % 100000) + '.' + std::to_string(next() % 100) + ',';
    row += std::to_string(next() % 1000) + '.' + std::to_string(next() % 10) + ',';
    for (int d = 0; d < 2; ++d) {
      char date[16];
      snprintf(date, sizeof date, "%02d.%02d.%04d", 1 + static_cast<int>(next() % 28),
               1 + static_cast<int>(next() % 12), 1900 + static_cast<int>(next() % 200));
      row += date;
      row += ',';
    }
    for (int t = 0; t < 4; ++t) {
      int n = 1 + static_cast<int>(next() % 40);
      for (int i = 0; i < n; ++i) row += letters[next() % 26];
      row += t < 3 ? ',' : '\n';
    }
  }) {}
};

Data& TheData() {
  static Data d;
  return d;
}

void BM_RowBuffer(benchmark::State& state) {
  Data& data = TheData();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  std::filesystem::path old = std::filesystem::current_path();
  // The script names its input relatively, so the process has to stand in the file's directory
  // while the loader runs.
  std::filesystem::current_path(data.dir);
  int64_t rows = 0;
  for (auto _ : state) {
    CDataLoader l;
    // Must match the dd.mm.yyyy form in which the generator writes its dates.
    CliDatePictureSet(&l.m_DatePicture, "dd.mm.yyyy");
    l.m_ScriptText =
        "IMPORT @d.txt {\n RECORD {\n a * ,\n b * ,\n c * ,\n d * ,\n e * ,\n f * ,\n g * ,\n h * ,\n i * ,\n j * \\n\n}\n"
        "TABLE t { c1 a c2 b c3 c c4 d c5 e c6 f c7 g c8 h c9 i c10 j } }";
    l.m_bBatch = true;
    l.m_TempDrive = data.dir;
    if (ParseLoaderScript(l) != 0) state.SkipWithError("parse");
    l.m_nBufferSize = 16ll << 20;
    l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
    if (OpenInput(l) != 0) state.SkipWithError("open");
    BindWireSession(l);
    l.m_nReadThreads = threads;
    std::vector<LoadColumn> cols = {{"c1", kSqlInteger, 11}, {"c2", kSqlInteger, 11}, {"c3", kSqlDecimal, 12},
                                    {"c4", kSqlDecimal, 12}, {"c5", kSqlDate, 10},    {"c6", kSqlDate, 10},
                                    {"c7", kSqlChar, 40},    {"c8", kSqlChar, 40},    {"c9", kSqlChar, 40},
                                    {"c10", kSqlChar, 40}};
    std::vector<TableHeaderColumn> table;
    // The header is derived from cols so that names and order agree: both number types get 10, the
    // rest -1, and only decimals get a scale of 2.
    for (const LoadColumn& c : cols)
      table.push_back({c.name, 0, c.type == kSqlDecimal ? 10 : c.type == kSqlInteger ? 10 : -1,
                       c.type == kSqlDecimal ? 2 : 0, true});
    if (RowReaderOf(l)->PrepareRowReading() != 0 || TyldApiInit(l, 8192, cols, &table, true, false) != 0)
      state.SkipWithError("init");
    rows = 0;
    for (;;) {
      std::vector<const char*> got;
      int32_t status = 0;
      int32_t n = TyldApiGetChunk(l, nullptr, &got, &status);
      rows += n;
      // The count is added before this test, so a short last chunk is included and the empty one
      // after it ends the loop.
      if (n == 0 || status != 0) break;
    }
    TyldDriverDone(l);
    CloseInput(l);
    free(l.m_pInputBuffer);
  }
  std::filesystem::current_path(old);
  if (rows != data.rows) state.SkipWithError("rows lost");
  // One pass's bytes over the time of all iterations: right only while the registration asks for a
  // single iteration.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The anchor: ranges cut at line feeds, each thread splitting its lines and
// fields.
void BM_SplitterAnchor(benchmark::State& state) {
  Data& data = TheData();
  const int threads = static_cast<int>(state.range(0));
  int64_t rows = 0;
  for (auto _ : state) {
    int fd = open(data.path.c_str(), O_RDONLY);
    std::vector<int64_t> starts(static_cast<size_t>(threads) + 1);
    for (int t = 0; t <= threads; ++t) {
      int64_t at = data.bytes * t / threads;
      // The outer limits stay at 0 and the file size; inner ones move behind the next line feed.
      // With 1000 bytes and 4 threads, limit 1 starts at 250; a line feed at 262 moves it to 263.
      // A limit already at a line start skips that line, which then belongs to the range before,
      // so no line is lost or counted twice.
      if (t > 0 && t < threads) {
        char c[256];
        for (;;) {
          ssize_t n = pread(fd, c, sizeof c, at);
          const void* lf = n > 0 ? memchr(c, '\n', static_cast<size_t>(n)) : nullptr;
          if (!lf) {
            // No line feed in this piece: go on behind it, or at the end of the file keep the
            // limit there.
            at += n > 0 ? n : 0;
            if (n <= 0) break;
            continue;
          }
          at += static_cast<const char*>(lf) - c + 1;
          break;
        }
      }
      starts[static_cast<size_t>(t)] = at;
    }
    std::vector<int64_t> counts(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        std::vector<char> buf(16u << 20);
        int64_t at = starts[static_cast<size_t>(t)], end = starts[static_cast<size_t>(t) + 1], lines = 0, fields = 0;
        size_t tail = 0;
        while (at < end) {
          // New bytes go behind the unfinished line kept from the last turn, and the read stops at
          // the range's end. The threads can share fd because pread takes its own offset and
          // leaves the file position alone.
          ssize_t n = pread(fd, buf.data() + tail, std::min<int64_t>(static_cast<int64_t>(buf.size() - tail), end - at), at);
          if (n <= 0) break;
          at += n;
          const char* p = buf.data();
          const char* stop = buf.data() + tail + static_cast<size_t>(n);
          for (;;) {
            const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(stop - p)));
            if (!lf) break;
            for (const char* f = p; f < lf;) {
              const char* c = static_cast<const char*>(memchr(f, ',', static_cast<size_t>(lf - f)));
              ++fields;
              // The last field has no comma before the line feed, so f jumps to lf and the loop
              // ends.
              f = c ? c + 1 : lf;
            }
            ++lines;
            p = lf + 1;
          }
          tail = static_cast<size_t>(stop - p);
          // The cut-off line moves to the front to be completed by the next read; memmove allows
          // the two places to overlap.
          memmove(buf.data(), p, tail);
        }
        // Keeps the field splitting from being optimized away, as the count is not used otherwise.
        benchmark::DoNotOptimize(fields);
        // Each thread writes only its own slot, and the sum is taken after all joins, so no lock
        // is needed.
        counts[static_cast<size_t>(t)] = lines;
      });
    for (auto& th : pool) th.join();
    close(fd);
    rows = 0;
    for (int64_t c : counts) rows += c;
  }
  if (rows != data.rows) state.SkipWithError("rows lost");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RowBuffer)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SplitterAnchor)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
