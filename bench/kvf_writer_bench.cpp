// A load session's table written into a KVF file through the writer (check
// level 1) against the same rows formatted as CSV and compressed with zstd
// level 3 (streaming, 1 MiB pieces), and every block read back through
// CCLRF against decompressing that CSV. 10,000,000 rows: a text column of
// 5,000 distinct values, one of 2,000,000, a QBD column and a date column as
// text. Files go to KVF_BENCH_DIR (default the current folder).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/session_feed.h"

using namespace loader;
using kvftest::DomSpec;

namespace {

constexpr size_t kRows = 10000000;

std::string BenchPath(const char* name) {
  const char* dir = getenv("KVF_BENCH_DIR");
  return std::string(dir && *dir ? dir : ".") + "/" + name;
}

// Builds a domain with one column over it. Tokens count from 1: token t stands for values[t - 1],
// so the draw gives 1..n. The formats passed in pad the index with zeros, which makes the values
// ascend. The seed makes the column the same in every run.
DomSpec Texts(const char* name, size_t n, const char* format, int32_t maxLen, uint32_t seed) {
  DomSpec d;
  d.name = name;
  d.maxLen = maxLen;
  char v[64];
  for (size_t i = 0; i < n; ++i) {
    snprintf(v, sizeof v, format, i);
    d.values.push_back(v);
  }
  kvftest::ColSpec c;
  c.name = std::string("C") + name;
  std::mt19937 random(seed);
  c.tokens.resize(kRows);
  for (uint32_t& t : c.tokens) t = 1 + random() % static_cast<uint32_t>(n);
  d.columns.push_back(std::move(c));
  return d;
}

// Built once and shared by both writers. The order is fixed, because FormatAndCompress picks the
// domains by index: 0 city, 1 customer, 2 amount, 3 day.
std::vector<DomSpec>& Table() {
  static std::vector<DomSpec> domains = [] {
    std::vector<DomSpec> s;
    s.push_back(Texts("City", 5000, "city %05zu", 16, 1));
    s.push_back(Texts("Customer", 2000000, "customer %08zu", 24, 2));
    DomSpec q;
    q.name = "Amount";
    q.type = 1;
    q.maxLen = 11;
    kvftest::ColSpec c;
    c.name = "CAmount";
    std::mt19937 random(3);
    c.tokens.resize(kRows);
    // This domain has no list of values: the token is the number itself, 0..999999, and the CSV
    // prints it directly.
    for (uint32_t& t : c.tokens) t = random() % 1000000;
    q.columns.push_back(std::move(c));
    s.push_back(std::move(q));
    DomSpec day;
    day.name = "Day";
    day.maxLen = 11;
    // Stopping at day 28 keeps every date valid in every month. The loops give 10 * 12 * 28 = 3360
    // dates in ascending order.
    for (int y = 2015; y < 2025; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int dd = 1; dd <= 28; ++dd) {
          char v[16];
          snprintf(v, sizeof v, "%04d-%02d-%02d", y, m, dd);
          day.values.push_back(v);
        }
    kvftest::ColSpec dc;
    dc.name = "CDay";
    std::mt19937 r2(4);
    dc.tokens.resize(kRows);
    for (uint32_t& t : dc.tokens) t = 1 + r2() % static_cast<uint32_t>(day.values.size());
    day.columns.push_back(std::move(dc));
    s.push_back(std::move(day));
    return s;
  }();
  return domains;
}

int64_t FileSize(const std::string& p) {
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  int64_t n = ftell(f);
  fclose(f);
  return n;
}

void BM_KvfWrite(benchmark::State& state) {
  std::vector<DomSpec>& domains = Table();
  std::string path = BenchPath("bench_writer.kvf");
  FILE* devnull = fopen("/dev/null", "w");
  for (auto _ : state) {
    kvftest::SessionTable t(domains, kRows, &t);
    // Whatever is already buffered has to reach the real stdout before descriptor 1 is pointed at
    // /dev/null.
    fflush(stdout);
    int saved = dup(1);
    dup2(fileno(devnull), 1);
    bool ok = t.Write(path, nullptr, 1);
    // Flushed before descriptor 1 is restored, or text buffered during the write would come out
    // between the benchmark's results.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (!ok) state.SkipWithError("the writer failed");
  }
  fclose(devnull);
  state.counters["bytes"] = static_cast<double>(FileSize(path));
}

// One CSV row per table row, the values as text.
void FormatAndCompress(const std::string& path) {
  std::vector<DomSpec>& s = Table();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  std::vector<char> in(1 << 20), out(ZSTD_CStreamOutSize());
  FILE* f = fopen(path.c_str(), "wb");
  size_t used = 0;
  // Compresses the used bytes of in and empties it. With ZSTD_e_continue it is done once the input
  // is consumed; with ZSTD_e_end it goes on until zstd reports nothing left, since the end of the
  // frame may need more than one output buffer.
  auto flush = [&](ZSTD_EndDirective mode) {
    ZSTD_inBuffer ib{in.data(), used, 0};
    size_t left;
    do {
      ZSTD_outBuffer ob{out.data(), out.size(), 0};
      left = ZSTD_compressStream2(cctx, &ob, &ib, mode);
      fwrite(out.data(), 1, ob.pos, f);
    } while (mode == ZSTD_e_end ? left != 0 : ib.pos < ib.size);
    used = 0;
  };
  for (size_t r = 0; r < kRows; ++r) {
    // A row is at most 47 bytes: 10 for the city, 17 for the customer, 6 for the amount, 10 for
    // the day, three commas and a line end. 256 free bytes therefore hold any row, and the copies
    // below need no checks of their own.
    if (in.size() - used < 256) flush(ZSTD_e_continue);
    char* p = in.data() + used;
    // Token 5 gives values[4], "city 00004".
    const std::string& city = s[0].values[s[0].columns[0].tokens[r] - 1];
    const std::string& customer = s[1].values[s[1].columns[0].tokens[r] - 1];
    const std::string& day = s[3].values[s[3].columns[0].tokens[r] - 1];
    memcpy(p, city.data(), city.size());
    p += city.size();
    *p++ = ',';
    memcpy(p, customer.data(), customer.size());
    p += customer.size();
    *p++ = ',';
    // At most six digits go into 16 bytes, so the conversion can't fail and its ptr is the new end
    // of the row.
    p = std::to_chars(p, p + 16, s[2].columns[0].tokens[r]).ptr;
    *p++ = ',';
    memcpy(p, day.data(), day.size());
    p += day.size();
    *p++ = '\n';
    used = static_cast<size_t>(p - in.data());
  }
  // Sends the last partly filled buffer and closes the frame, so it has to run before fclose.
  flush(ZSTD_e_end);
  fclose(f);
  ZSTD_freeCCtx(cctx);
}

void BM_CsvZstdWrite(benchmark::State& state) {
  // Builds the table ahead of the timed loop, so that the first round doesn't pay for it.
  Table();
  std::string path = BenchPath("bench_writer.csv.zst");
  for (auto _ : state) FormatAndCompress(path);
  state.counters["bytes"] = static_cast<double>(FileSize(path));
}

// Reads the file BM_KvfWrite left behind. Each domain's own blocks come first, then those of its
// columns. Each is closed before the next is opened, and all blocks land in the same buffer, so
// only their byte counts are kept.
void BM_KvfRead(benchmark::State& state) {
  std::string path = BenchPath("bench_writer.kvf");
  std::vector<uint8_t> block(kKVFBlockArea);
  for (auto _ : state) {
    CCLRF f;
    if (!f.Open(path.c_str(), nullptr)) {
      state.SkipWithError("run BM_KvfWrite first");
      break;
    }
    int64_t bytes = 0;
    for (int32_t d = 0; d < f.Header()->domainCount; ++d) {
      int32_t n = f.OpenDomain(d);
      for (int32_t b = 0; b < n; ++b) bytes += f.ReadBlock(b, block.data());
      f.CloseData();
      for (int32_t c = 0; c < f.Header()->domains[static_cast<size_t>(d)].nCol; ++c) {
        n = f.OpenColumn(d, c);
        for (int32_t b = 0; b < n; ++b) bytes += f.ReadBlock(b, block.data());
        f.CloseData();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_CsvZstdRead(benchmark::State& state) {
  std::string path = BenchPath("bench_writer.csv.zst");
  std::vector<char> in(ZSTD_DStreamInSize()), out(1 << 20);
  for (auto _ : state) {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("run BM_CsvZstdWrite first");
      break;
    }
    size_t n, total = 0;
    while ((n = fread(in.data(), 1, in.size(), f)) > 0) {
      ZSTD_inBuffer ib{in.data(), n, 0};
      // One piece of input can expand to more than the 1 MiB output buffer, so the call is
      // repeated until the piece is used up. The text is overwritten each time and only counted.
      while (ib.pos < ib.size) {
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        ZSTD_decompressStream(dctx, &ob, &ib);
        total += ob.pos;
      }
    }
    fclose(f);
    ZSTD_freeDCtx(dctx);
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

// The writers are registered ahead of the readers, which need their files. One iteration per
// repetition means a single full pass is timed, three times over.
BENCHMARK(BM_KvfWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CsvZstdWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_KvfRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CsvZstdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
