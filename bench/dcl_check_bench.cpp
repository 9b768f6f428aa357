// The DCL chunk checks through DCL_ImportDomain and DCL_ImportColumn on a
// session with neither target: 1,000,000 sorted 20-byte values under
// collations 2260 and 2262 against std::is_sorted over the same slots with
// memcmp and with a weight-table comparator; 8,000,000 4-byte tokens against
// a plain min/max loop. Counter "ratio": our time over the anchor's, both
// measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"

using namespace loader;

namespace {

constexpr size_t kValues = 1000000;
constexpr size_t kSlot = 20;
constexpr size_t kTokens = 8000000;

struct Slots {
  std::vector<char> bytes;  // kValues slots of kSlot bytes, ascending under the table
};

// Random lower-case texts of 20 bytes, sorted and made distinct under the table.
Slots MakeSlots(const uint8_t* table) {
  std::mt19937 random(11);
  // The extra tenth gives 1,100,000 texts, so that dropping duplicates still leaves at least
  // kValues and the later resize only cuts down. Growing would append empty strings, too short for
  // the copy of kSlot bytes.
  std::vector<std::string> v(kValues + kValues / 10);
  for (std::string& s : v) {
    s.resize(kSlot);
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
  }
  // The length of kSlot + 1 takes in the terminator that c_str supplies after the 20 letters.
  auto less = [table](const std::string& a, const std::string& b) {
    return CollateCompare(a.c_str(), b.c_str(), kSlot + 1, table) < 0;
  };
  std::sort(v.begin(), v.end(), less);
  // After the sort a neighbour is never less than the one before it, so "not less" here means
  // equal under the table.
  v.erase(std::unique(v.begin(), v.end(), [&](const std::string& a, const std::string& b) { return !less(a, b); }),
          v.end());
  v.resize(kValues);
  Slots s;
  s.bytes.resize(kValues * kSlot);
  // Slots adjoin without terminators: value i starts at byte i * 20, value 3 at byte 60.
  for (size_t i = 0; i < kValues; i++) memcpy(s.bytes.data() + i * kSlot, v[i].data(), kSlot);
  return s;
}

// A session over a table of one domain and one column, opened by the constructor and closed by the
// destructor. The members point at each other (s to table, table to dom, dom to col), so an object
// must stay where it was built: a copy would still point into the first one.
struct Session {
  explicit Session(int32_t coll) {
    memset(&dom, 0, sizeof dom);
    memset(&col, 0, sizeof col);
    snprintf(dom.DomName, sizeof dom.DomName, "D");
    dom.DomIdx = dom.DomID = 1;
    dom.CollTab = coll;
    dom.collationTable = CollationTable(coll);
    dom.MaxLen = kSlot;
    dom.NbColumns = 1;
    dom.pColHdr = &col;
    snprintf(col.DomName, sizeof col.DomName, "D");
    snprintf(col.ColName, sizeof col.ColName, "C");
    // Matches dom.DomIdx, which ties the column to the table's single domain.
    col.DomIdx = 1;
    col.ColIdx = 1;
    col.TokenSize = 4;
    table.NbDomains = 1;
    table.NbColumns = 1;
    table.pDomHdr = &dom;
    // Must come before s.Table is set, since clearing afterwards would wipe the pointer.
    memset(&s, 0, sizeof s);
    s.Table = &table;
    DCL_PARAMS p{};
    p.Flags = kDclImport | kDclCallerTable;
    if (DCL_Begin(&s, nullptr, &p) != kDclOk) abort();
  }
  ~Session() { DCL_End(&s); }
  DOMAIN_HEADER dom;
  COLUMN_HEADER col;
  TABLE_HEADER table{};
  SESSION_PARAMS s;
};

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times the import of one sorted chunk and the anchor's std::is_sorted over the same bytes, in
// turn within each iteration.
void DomainCheck(benchmark::State& state, int32_t coll, bool weighted) {
  const uint8_t* table = CollationTable(coll);
  Slots slots = MakeSlots(table);
  Session session(coll);
  // The chunk starts as a copy of the session's domain header, so name, index and collation agree;
  // only the counts and the data pointer differ.
  DOMAIN_HEADER chunk = session.dom;
  chunk.NbEle = static_cast<int32_t>(kValues);
  chunk.ChunkSize = static_cast<int32_t>(kValues * kSlot);
  chunk.DataPtr = slots.bytes.data();
  const char* base = slots.bytes.data();
  // std::is_sorted walks these slot numbers, and the comparators turn each into an address. It
  // stops at the first descent, so it covers the full data only when the slots ascend in the
  // comparator's order.
  std::vector<uint32_t> index(kValues);
  for (size_t i = 0; i < kValues; i++) index[i] = static_cast<uint32_t>(i);
  auto slot = [base](uint32_t i) { return reinterpret_cast<const uint8_t*>(base) + size_t{i} * kSlot; };
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      // Inside the timed section, so its cost counts towards our side.
      DCL_Index(&session.s, 0);
      if (DCL_ImportDomain(&session.s, &chunk) != kDclOk) abort();
    });
    anchor += Seconds([&] {
      bool sorted;
      if (weighted) {
        sorted = std::is_sorted(index.begin(), index.end(), [&](uint32_t a, uint32_t b) {
          const uint8_t* l = slot(a);
          const uint8_t* r = slot(b);
          // The first differing weight decides; slots with equal weights throughout compare as not
          // less.
          for (size_t k = 0; k < kSlot; k++)
            if (table[l[k]] != table[r[k]]) return table[l[k]] < table[r[k]];
          return false;
        });
      } else {
        sorted = std::is_sorted(index.begin(), index.end(),
                                [&](uint32_t a, uint32_t b) { return memcmp(slot(a), slot(b), kSlot) < 0; });
      }
      benchmark::DoNotOptimize(sorted);
    });
  }
  state.counters["ratio"] = ours / anchor;
  state.counters["ours_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
}

void BM_DomainCheck2260VsMemcmp(benchmark::State& state) { DomainCheck(state, kCollBinary, false); }
void BM_DomainCheck2260VsWeights(benchmark::State& state) { DomainCheck(state, kCollBinary, true); }
void BM_DomainCheck2262VsMemcmp(benchmark::State& state) { DomainCheck(state, kCollLatin01, false); }
void BM_DomainCheck2262VsWeights(benchmark::State& state) { DomainCheck(state, kCollLatin01, true); }

void BM_ColumnCheckVsMinMax(benchmark::State& state) {
  Session session(kCollBinary);
  std::vector<char> values(kValues * kSlot);
  // 19 digits and the terminator fill a slot exactly, and the leading zeros make byte order follow
  // numeric order.
  for (size_t i = 0; i < kValues; i++) snprintf(values.data() + i * kSlot, kSlot, "%019zu", i);
  DOMAIN_HEADER dchunk = session.dom;
  dchunk.NbEle = static_cast<int32_t>(kValues);
  dchunk.ChunkSize = static_cast<int32_t>(kValues * kSlot);
  dchunk.DataPtr = values.data();
  // Imported once, untimed, so that the column's tokens have a domain of kValues entries.
  if (DCL_ImportDomain(&session.s, &dchunk) != kDclOk) abort();
  std::mt19937 random(5);
  std::vector<int32_t> tokens(kTokens);
  // Tokens count from 1: a remainder of 0 gives 1 and 999,999 gives 1,000,000, the bounds the
  // anchor tests.
  for (int32_t& t : tokens) t = 1 + static_cast<int32_t>(random() % kValues);
  COLUMN_HEADER chunk = session.col;
  chunk.NbRows = static_cast<int32_t>(kTokens);
  chunk.ChunkSize = static_cast<int32_t>(kTokens * 4);
  chunk.DataPtr = tokens.data();
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      if (DCL_ImportColumn(&session.s, &chunk) != kDclOk) abort();
    });
    anchor += Seconds([&] {
      int32_t mn = tokens[0], mx = tokens[0];
      for (int32_t t : tokens) {
        mn = std::min(mn, t);
        mx = std::max(mx, t);
      }
      bool ok = mn >= 1 && mx <= static_cast<int32_t>(kValues);
      benchmark::DoNotOptimize(ok);
    });
  }
  state.counters["ratio"] = ours / anchor;
  state.counters["ours_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
}

}  // namespace

// A fixed iteration count spares the library's trial runs, each of which would repeat the costly
// setup.
BENCHMARK(BM_DomainCheck2260VsMemcmp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DomainCheck2260VsWeights)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DomainCheck2262VsMemcmp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DomainCheck2262VsWeights)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ColumnCheckVsMinMax)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
