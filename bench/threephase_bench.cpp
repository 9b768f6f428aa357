// The three-phase column loader through CDLoader: 20,000,000 rows of
// (INTEGER, CHAR(12), DATE, DECIMAL(10,2)) as the driver's converted text
// values, from prepared chunks of 500,000 rows, into a DCL session with
// neither target; rows/s of phase 0 and of phase 1. The reference, in the
// same run: every column sorted with std::sort (phase 0's work) and each
// domain's tokens built with std::unordered_map over the sorted distinct
// values (phase 1's), in memory. Counters "p0_ratio" and "p1_ratio": ours
// over it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/library/engapi.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/tabledata.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

// Generates two chunks of random rows once, then takes the loader through its calls in order:
// Init, Start, BindChunk and Accumulate for each chunk, Stop, MergeDomains, Done. Start to Stop is
// timed as p0 and MergeDomains as p1; setup and Done stay outside. The reference then works on
// string views of the same generated values, repeated to the same row count, so both sides get
// equal data.
constexpr int32_t kRows = 20000000;
constexpr int32_t kChunkRows = 500000;
constexpr int32_t kPrepared = 2;
constexpr int32_t kColumns = 4;
const int32_t kTypes[kColumns] = {CORVANE_TYPE_INTEGER, CORVANE_TYPE_CHAR, CORVANE_TYPE_DATE, CORVANE_TYPE_DECIMAL};
// Bytes per value in the prepared buffers, and the stride between rows. Value's longest texts fit:
// 7, 12, 10 and 9 characters.
const int32_t kLens[kColumns] = {11, 12, 10, 12};
const int32_t kWidths[kColumns] = {65, 13, 10, 65};  // the loader's value slots

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The ranges set how often values repeat: up to 2,000,000 integers, 500,000 keys, 35 * 12 * 28 =
// 11,760 dates and 100,000,000 decimals. Days stop at 28, so every month gets valid dates.
std::string Value(std::mt19937& g, int32_t c) {
  auto u = [&](uint32_t m) { return static_cast<unsigned>(g() % m); };
  char b[32];
  switch (c) {
    case 0: snprintf(b, sizeof b, "%u", u(2000000)); break;
    case 1: snprintf(b, sizeof b, "K%011u", u(500000)); break;
    case 2: snprintf(b, sizeof b, "%04u-%02u-%02u", 1990 + u(35), 1 + u(12), 1 + u(28)); break;
    default: snprintf(b, sizeof b, "%u.%02u", u(1000000), u(100)); break;
  }
  return b;
}

void BM_ThreePhase(benchmark::State& state) {
  char tmpl[] = "/tmp/threephase_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string root = tmpl;
  // A fixed seed, so repeated runs of the same program load the same values.
  std::mt19937 g(17);
  // The prepared chunks: per column the values one after another.
  std::vector<std::vector<std::string>> slots(kPrepared, std::vector<std::string>(kColumns));
  std::vector<std::vector<std::string>> values(kColumns);
  for (int32_t k = 0; k < kPrepared; k++)
    for (int32_t c = 0; c < kColumns; c++) {
      std::string& s = slots[k][c];
      // Zero bytes fill the rest of a slot after a shorter text. A text of full length, such as a
      // key or a date, has no terminator.
      s.assign(static_cast<size_t>(kChunkRows) * kLens[c], '\0');
      for (int32_t r = 0; r < kChunkRows; r++) {
        std::string v = Value(g, c);
        memcpy(&s[static_cast<size_t>(r) * kLens[c]], v.data(), v.size());
        // Moved only after the copy above has read it. The reference's views point into these
        // strings, so values must stay unchanged from here on.
        values[c].push_back(std::move(v));
      }
    }
  double p0 = 0, p1 = 0, sortRef = 0, tokenRef = 0;
  for (auto _ : state) {
    DOMAIN_HEADER doms[kColumns] = {};
    COLUMN_HEADER cols[kColumns] = {};
    TABLE_HEADER table{};
    for (int32_t c = 0; c < kColumns; c++) {
      snprintf(doms[c].DomName, sizeof doms[c].DomName, "D%d", c);
      // Domain indexes count from 1, column ids from 0: column C2 has ColId 2 and belongs to D2
      // with DomIdx 3. No two columns share a domain.
      doms[c].DomIdx = c + 1;
      doms[c].MaxLen = kWidths[c];
      doms[c].NbColumns = 1;
      doms[c].pColHdr = &cols[c];
      snprintf(cols[c].ColName, sizeof cols[c].ColName, "C%d", c);
      snprintf(cols[c].DomName, sizeof cols[c].DomName, "D%d", c);
      cols[c].DataType = kTypes[c];
      cols[c].DataLen = kLens[c];
      cols[c].Nulls = 1;
      cols[c].DomIdx = c + 1;
      cols[c].ColId = c;
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = kColumns;
    table.NbDomains = kColumns;
    table.pDomHdr = doms;
    // The descriptor ends in a variable number of sqlvar entries, so it lives in a zeroed byte
    // buffer sized for four; the vector owns the memory and must outlive the loader's use of it.
    std::vector<char> area(SQLDASIZE(kColumns), 0);
    auto* in = reinterpret_cast<sqlda*>(area.data());
    in->sqln = in->sqld = kColumns;
    for (int32_t c = 0; c < kColumns; c++) {
      snprintf(in->sqlvar[c].sqlname, sizeof in->sqlvar[c].sqlname, "C%d", c);
      in->sqlvar[c].sqllen = kLens[c];
    }
    LOAD_CONNECTION conn{"cn", "db", "DBA", "", -1, &table, in};
    LOAD_PARAMS p{};
    p.Connection = &conn;
    p.TempLocation = root.c_str();
    p.ChunkRows = kChunkRows;
    p.Threads = -1;
    p.QbdKind = 2;
    CDLoader l;
    // Init returns true on success, whereas Start, Stop, MergeDomains and Done return nonzero on
    // failure, hence the opposite tests.
    if (!l.Init(&p, nullptr, nullptr, nullptr)) abort();
    l.SetQuiet(1);
    BOUND_COLUMN bound[kColumns];
    BOUND_CHUNK chunk{0, 0, bound};
    p0 = Seconds([&] {
      if (l.Start()) abort();
      // 20,000,000 / 500,000 = 40 chunks, with k alternating 0, 1, 0, 1, so each prepared chunk
      // goes in 20 times.
      for (int32_t at = 0, k = 0; at < kRows; at += kChunkRows, k = (k + 1) % kPrepared) {
        // Only pointers change between chunks; generating and laying out the texts is not part of
        // the timed work.
        for (int32_t c = 0; c < kColumns; c++) in->sqlvar[c].sqldata = slots[k][c].data();
        in->sqlrows = kChunkRows;
        l.BindChunk(in, &chunk);
        l.Accumulate(&chunk, kChunkRows);
        l.AddInputRows(kChunkRows);
      }
      if (l.Stop()) abort();
    });
    p1 = Seconds([&] {
      if (l.MergeDomains()) abort();
    });
    if (l.Done(nullptr)) abort();

    // The reference over the same rows (the prepared chunks repeated).
    const int32_t repeat = kRows / (kChunkRows * kPrepared);
    // Views instead of strings keep the repeated rows small: with repeat = 20, each column gets 20
    // * 1,000,000 entries over one set of texts.
    std::vector<std::vector<std::string_view>> cols2(kColumns);
    for (int32_t c = 0; c < kColumns; c++)
      for (int32_t k = 0; k < repeat; k++)
        for (const std::string& v : values[c]) cols2[c].push_back(v);
    sortRef = Seconds([&] {
      for (auto& col : cols2) {
        // Sorts a copy, since the token reference below needs cols2 still in row order; the
        // copying counts in the time.
        std::vector<std::string_view> s = col;
        std::sort(s.begin(), s.end());
        benchmark::DoNotOptimize(s.data());
      }
    });
    tokenRef = Seconds([&] {
      for (auto& col : cols2) {
        std::vector<std::string_view> s = col;
        // Sorted again inside this span, so sort_tokens_s, and with it the divisor of p1_ratio,
        // includes a full sort. std::unique needs it too, as it drops only adjacent duplicates.
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        std::unordered_map<std::string_view, uint32_t> tok;
        tok.reserve(s.size());
        // A token is the value's rank among the distinct ones, from 1: sorted a, b, c get 1, 2, 3.
        for (size_t i = 0; i < s.size(); i++) tok.emplace(s[i], static_cast<uint32_t>(i + 1));
        std::vector<uint32_t> tokens;
        tokens.reserve(col.size());
        // The lookup cannot miss, because s was made from this same column, so the result is used
        // without a check.
        for (std::string_view v : col) tokens.push_back(tok.find(v)->second);
        benchmark::DoNotOptimize(tokens.data());
      }
    });
    state.SetIterationTime(p0 + p1);
  }
  // The counters use the times of the last iteration, not a sum; with the single iteration
  // registered below that is the whole run.
  state.counters["p0_rows_per_s"] = kRows / p0;
  state.counters["p1_rows_per_s"] = kRows / p1;
  state.counters["p0_s"] = p0;
  state.counters["p1_s"] = p1;
  state.counters["sort_s"] = sortRef;
  state.counters["sort_tokens_s"] = tokenRef;
  state.counters["p0_ratio"] = p0 / sortRef;
  state.counters["p1_ratio"] = p1 / tokenRef;
  fs::remove_all(root);
}
BENCHMARK(BM_ThreePhase)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
