// KVFIMPORT's engine: a 10,000,000-row file of 4 columns (each its own
// domain of 1,000 values) imported into a DCL session with neither target
// with 1, 4 and 8 readers; against reading every block of the file through
// CCLRF::ReadBlock on one thread, in the same run. Counters: the seconds,
// and "speedup4" = 1 reader's time over 4 readers'.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/kvfcompat.h"
#include "loader/kvfdcl/kvfdcl.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

// Builds a token-coded source file once, then times reading it back raw and importing it with
// different reader counts. Table holds the domain and column headers that both the writing session
// and the importing sessions use, so the file and the target agree on layout. WriteSource fills
// the file through a DCL session; each benchmark iteration then makes one raw pass over its blocks
// and three imports, each in a session of its own. Times add up over the iterations and are turned
// into counters at the end. A failed set-up or import call aborts the process.
constexpr int32_t kRows = 10000000;
constexpr int32_t kColumns = 4;
constexpr int32_t kValues = 1000;
constexpr int32_t kChunk = 1000000;

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The table header points at doms, and each domain header points at its entry in cols, so these
// pointers lead back into the object itself. Pass it by reference: a copy would still point at the
// first object's arrays.
struct Table {
  Table() {
    for (int32_t d = 0; d < kColumns; d++) {
      DOMAIN_HEADER& h = doms[d];
      snprintf(h.DomName, sizeof h.DomName, "D%d", d);
      h.DomIdx = h.DomID = d + 1;
      h.MaxLen = 8;
      h.NbColumns = 1;
      h.pColHdr = &cols[d];
      COLUMN_HEADER& c = cols[d];
      snprintf(c.ColName, sizeof c.ColName, "C%d", d);
      snprintf(c.DomName, sizeof c.DomName, "D%d", d);
      c.DataType = 9;
      c.DataLen = 8;
      c.Nulls = 1;
      c.DomIdx = d + 1;
      c.ColId = d;
      c.ColIdx = d + 1;
      c.TokenSize = 4;
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = kColumns;
    table.NbDomains = kColumns;
    table.pDomHdr = doms;
  }
  DOMAIN_HEADER doms[kColumns] = {};
  COLUMN_HEADER cols[kColumns] = {};
  TABLE_HEADER table{};
};

void WriteSource(Table& t, const std::string& path) {
  SESSION_PARAMS s{};
  s.Table = &t.table;
  DCL_PARAMS p{};
  p.Flags = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;
  p.szTable = "T";
  p.szKVFPath = path.c_str();
  if (DCL_Begin(&s, nullptr, &p)) abort();
  std::string slots(static_cast<size_t>(kValues) * 8, '\0');
  // Seven digits and the NUL fill each 8-byte slot exactly: value 42 becomes "0000042" at offset
  // 336. This matches the MaxLen of 8.
  for (int32_t v = 0; v < kValues; v++) snprintf(&slots[static_cast<size_t>(v) * 8], 8, "%07d", v);
  // A fixed seed gives the same tokens on every run, and the generator runs on across the columns,
  // so each column gets its own sequence.
  std::mt19937 rng(3);
  std::vector<uint32_t> tokens(kChunk);
  for (int32_t d = 0; d < kColumns; d++) {
    DOMAIN_HEADER v = t.doms[d], end = t.doms[d];
    v.NbEle = kValues;
    v.ChunkSize = static_cast<int32_t>(slots.size());
    v.DataPtr = slots.data();
    end.NbEle = end.ChunkSize = 0;
    end.DataPtr = nullptr;
    // The values go first, then a header with no elements and no data closes the domain.
    if (DCL_ImportDomain(&s, &v) || DCL_ImportDomain(&s, &end)) abort();
    // kRows must stay a multiple of kChunk, because each pass sends a full chunk; here that makes
    // ten passes.
    for (int32_t at = 0; at < kRows; at += kChunk) {
      // Tokens are 1-based: a remainder of 0 gives token 1 and 999 gives 1000, so each one falls
      // within the domain's kValues entries.
      for (uint32_t& k : tokens) k = 1 + rng() % kValues;
      COLUMN_HEADER c = t.cols[d];
      c.NbRows = kChunk;
      c.ChunkSize = kChunk * 4;
      c.DataPtr = tokens.data();
      if (DCL_ImportColumn(&s, &c)) abort();
    }
    // The untouched header has zero rows and a null pointer, which ends the column as the empty
    // header ended the domain.
    COLUMN_HEADER close = t.cols[d];
    if (DCL_ImportColumn(&s, &close)) abort();
  }
  if (DCL_Index(&s, 1) || DCL_Commit(&s)) abort();
  DCL_End(&s);
}

void BM_KvfImport(benchmark::State& state) {
  CLoaderLog::Instance().Open("", 0);
  SetKVFVerbose(0);
  // mkdtemp writes the real name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/kvfimport_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string path = std::string(tmpl) + "/src.kvf";
  Table t;
  WriteSource(t, path);
  double reference = 0, withReaders[3] = {};
  const int32_t readers[3] = {1, 4, 8};
  for (auto _ : state) {
    // The reference includes opening and closing the file and allocating the buffer, while the
    // imports below time RunKVFLoader alone.
    reference += Seconds([&] {
      CCLRF f;
      if (!f.Open(path.c_str(), nullptr)) abort();
      std::vector<char> block(kKVFBlockBufferSize);
      for (int32_t d = 0; d < kColumns; d++) {
        const int32_t nd = f.OpenDomain(d);
        for (int32_t b = 0; b < nd; b++) f.ReadBlock(b, block.data());
        f.CloseData();
        const int32_t nc = f.OpenColumn(d, 0);
        for (int32_t b = 0; b < nc; b++) f.ReadBlock(b, block.data());
        f.CloseData();
      }
      f.Close();
    });
    for (int r = 0; r < 3; r++) {
      SESSION_PARAMS s{};
      s.Table = &t.table;
      DCL_PARAMS p{};
      p.Flags = kDclImport | kDclCallerTable;
      p.szTable = "T";
      if (DCL_Begin(&s, nullptr, &p)) abort();
      CCLRF f;
      if (!f.Open(path.c_str(), nullptr)) abort();
      CColRef ref(f.Header());
      ref.MapToTarget(&t.table);
      withReaders[r] += Seconds([&] {
        if (RunKVFLoader(&s, &f, &ref, nullptr, readers[r], nullptr)) abort();
      });
      f.Close();
      DCL_End(&s);
    }
  }
  fs::remove_all(tmpl);
  const double n = static_cast<double>(state.iterations());
  state.counters["readblock_s"] = reference / n;
  state.counters["readers1_s"] = withReaders[0] / n;
  state.counters["readers4_s"] = withReaders[1] / n;
  state.counters["readers8_s"] = withReaders[2] / n;
  // Both totals cover the same iterations, so no division by n is needed: 12 s against 4 s gives
  // 3.
  state.counters["speedup4"] = withReaders[0] / withReaders[1];
  state.counters["speedup8"] = withReaders[0] / withReaders[2];
}
// With a fixed iteration count the library makes no trial runs to find one, so the costly source
// file is not rewritten for them.
BENCHMARK(BM_KvfImport)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
