// The file target: 20,000,000 rows of 3 columns (each in a domain of its
// own, 10,000 CHAR(8) values) over DCL into a compressed column file, every
// chunk of 4 Mi tokens, finished by DCL_Index (1) with the METADATA check,
// against handing the same chunks to the file writer directly (KVFWriterBegin,
// ImportDomain, ImportColumn, End with the same check) in the same run.
// Counter "ratio": our time over the writer's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "loader/columnload/columnload.h"
#include "loader/kvfdcl/kvfdcl.h"

using namespace loader;

namespace {

// Builds one table in memory and pushes it through two write paths that get identical calls. Table
// owns the headers, the values and the tokens, and its feed() replays them as domain and column
// calls to whichever pair of callbacks it is given. The benchmark alternates the DCL path and the
// direct writer in each pass, writing to separate files, and sums the wall time of each. Building
// the table happens before the loop and is not timed.
constexpr int32_t kRows = 20000000;
constexpr int32_t kColumns = 3;
constexpr int32_t kValues = 10000;
constexpr int32_t kChunk = 4 * 1024 * 1024;

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The headers point at each other inside the object: table at doms, each domain at its column. A
// copied or moved Table would still point into the old one, so it has to stay where it was
// constructed.
struct Table {
  DOMAIN_HEADER doms[kColumns]{};
  COLUMN_HEADER cols[kColumns]{};
  TABLE_HEADER table{};
  std::vector<char> values;
  std::vector<std::vector<int32_t>> tokens;
  Table() {
    values.assign(static_cast<size_t>(kValues) * 8, 0);
    // Seven characters and the NUL fill each 8-byte slot exactly: entry 42 is "v000042" at offset
    // 336.
    for (int32_t i = 0; i < kValues; i++) snprintf(values.data() + i * 8, 8, "v%06d", i);
    for (int32_t d = 0; d < kColumns; d++) {
      DOMAIN_HEADER& h = doms[d];
      snprintf(h.DomName, sizeof h.DomName, "D%d", d);
      h.DomIdx = h.DomID = d + 1;
      h.CollTab = kCollBinary;
      h.MaxLen = 8;
      h.NbColumns = 1;
      h.pColHdr = &cols[d];
      COLUMN_HEADER& c = cols[d];
      snprintf(c.DomName, sizeof c.DomName, "D%d", d);
      snprintf(c.ColName, sizeof c.ColName, "C%d", d);
      c.DataType = 6;
      c.DataLen = 8;
      c.Nulls = 1;
      c.DomIdx = d + 1;
      c.ColId = d;
      c.ColIdx = d + 1;
      c.TokenSize = 4;
      std::vector<int32_t> t(kRows);
      uint32_t x = 12345u + static_cast<uint32_t>(d);
      for (int32_t r = 0; r < kRows; r++) {
        x = x * 1103515245u + 12345u;
        // The shift drops the low bits, which repeat with short periods in a generator modulo a
        // power of two. Adding 1 puts tokens in 1 to 10,000, so 0 never occurs: a shifted value of
        // 12,345 gives 2,345 and then token 2,346.
        t[r] = static_cast<int32_t>((x >> 8) % kValues) + 1;
      }
      tokens.push_back(std::move(t));
    }
    snprintf(table.name, sizeof table.name, "T");
    table.Rows = kRows;
    table.NbDomains = table.NbColumns = kColumns;
    table.pDomHdr = doms;
  }
  // Every chunk in the calling order of a file target, given to `domain` and `column`.
  template <typename D, typename C>
  void feed(D domain, C column) {
    for (int32_t d = 0; d < kColumns; d++) {
      // Works on a copy, so the header in doms keeps its column link and count for the next feed.
      DOMAIN_HEADER v = doms[d];
      v.pColHdr = nullptr;
      v.NbColumns = 0;
      v.NbEle = kValues;
      v.ChunkSize = static_cast<int32_t>(values.size());
      v.DataPtr = values.data();
      domain(&v);
      // After the values comes a second call with no entries and null data, which ends the domain
      // before its column's tokens start.
      v.NbEle = v.ChunkSize = 0;
      v.DataPtr = nullptr;
      domain(&v);
      for (int32_t at = 0; at < kRows; at += kChunk) {
        COLUMN_HEADER k = cols[d];
        // The last chunk is shorter: 20,000,000 rows make four chunks of 4,194,304 and a fifth of
        // 3,222,784.
        k.NbRows = std::min(kChunk, kRows - at);
        k.ChunkSize = k.NbRows * 4;
        k.DataPtr = tokens[static_cast<size_t>(d)].data() + at;
        column(&k);
      }
      // The stored column header never had its row count, chunk size or data pointer set, so
      // passing it unchanged is the empty call that ends the column.
      COLUMN_HEADER end = cols[d];
      column(&end);
    }
  }
};

void BM_DclToKvfFile(benchmark::State& state) {
  char folder[] = "/tmp/dclkvfbenchXXXXXX";
  if (!mkdtemp(folder)) abort();
  std::string dir = folder;
  std::ofstream(dir + "/corvane.ini") << "[DCL]\nCHECK_KVF=1\n";
  setenv("CORVANE", ("SUPPORT: " + dir).c_str(), 1);
  // Comes after setenv so that settings cached earlier in the process do not hide the new
  // corvane.ini; the same pair is undone after the loop.
  CliConfigCacheReset();
  Table t;
  std::string ours = dir + "/dcl.kvf", direct = dir + "/direct.kvf";
  double dclSeconds = 0, writerSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SESSION_PARAMS s{};
    s.Table = &t.table;
    DCL_PARAMS p{};
    p.Flags = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;
    p.szKVFPath = ours.c_str();
    if (DCL_Begin(&s, nullptr, &p) != kDclOk) abort();
    t.feed([&](DOMAIN_HEADER* d) { if (DCL_ImportDomain(&s, d) != kDclOk) abort(); },
           [&](COLUMN_HEADER* c) { if (DCL_ImportColumn(&s, c) != kDclOk) abort(); });
    if (DCL_Index(&s, 1) != kDclOk || DCL_End(&s) != kDclOk) abort();
    dclSeconds += seconds(t0);

    t0 = std::chrono::steady_clock::now();
    SESSION_PARAMS w{};
    int key = 0;
    w.Table = &t.table;
    // The direct path supplies its own handle, the address of a local that stays alive until
    // KVFWriterEnd. The writer's begin and import calls report failure as a negative result and
    // its end call as false, unlike the kDclOk tests above.
    w.Handle = &key;
    if (KVFWriterBegin(&w, direct.c_str(), nullptr) < 0) abort();
    t.feed([&](DOMAIN_HEADER* d) { if (KVFWriterImportDomain(&w, d) < 0) abort(); },
           [&](COLUMN_HEADER* c) { if (KVFWriterImportColumn(&w, c) < 0) abort(); });
    if (!KVFWriterEnd(&w, true, 1)) abort();
    writerSeconds += seconds(t0);
  }
  state.counters["ratio"] = dclSeconds / writerSeconds;
  unsetenv("CORVANE");
  CliConfigCacheReset();
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_DclToKvfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
