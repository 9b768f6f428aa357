// Phase 1 of the column loader: 10,000,000 rows of 4 columns over 3 value
// domains (two columns share one), chunks of 1,000,000 rows written as
// phase 0 leaves them, merged and sent on two agents into a DCL session
// with neither target; against merging the same chunks (their distinct
// values and row indexes, in memory) with std::map and building every
// row's token in memory, in the same run. Counter "ratio": ours over it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/tabledata.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

// Generates each column chunk by chunk, flushing every chunk through its column's manager to files
// and keeping the same chunk in memory. The write files are then closed, and the merge of the
// domains, which reads what was flushed, is timed as ours. The anchor afterwards works on the
// in-memory copies: one sorted map per domain, then a token for every row. Generating the data is
// in neither time.
constexpr int32_t kRows = 10000000;
constexpr int32_t kChunkRows = 1000000;
constexpr int32_t kColumns = 4;
constexpr int32_t kWidth = 12;  // VARCHAR(11)
const int32_t kDomainOf[kColumns] = {0, 0, 1, 2};
const uint32_t kDistinct[3] = {100000, 1000000, 1000};

// The row's value is values[index[r]], counted from 0: rows b, a, b give values a, b and index 1,
// 0, 1.
struct Chunk {  // as phase 0 leaves it in memory: sorted distinct values, row ordinals
  std::vector<std::string> values;
  std::vector<uint32_t> index;
};

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The headers point into this object's own arrays, so it must not be copied or moved while they
// are in use.
struct Table {
  Table() {
    for (int32_t d = 0; d < 3; d++) {
      DOMAIN_HEADER& h = doms[d];
      snprintf(h.DomName, sizeof h.DomName, "D%d", d);
      h.DomIdx = d + 1;
      h.MaxLen = kWidth;
      h.NbColumns = d == 0 ? 2 : 1;
      // A domain's columns are found as a run starting here, so columns sharing a domain must be
      // neighbours: domain 0 takes columns 0 and 1, domain 1 column 2 and domain 2 column 3.
      h.pColHdr = &cols[d == 0 ? 0 : d + 1];
    }
    for (int32_t c = 0; c < kColumns; c++) {
      COLUMN_HEADER& ch = cols[c];
      snprintf(ch.ColName, sizeof ch.ColName, "C%d", c);
      snprintf(ch.DomName, sizeof ch.DomName, "D%d", kDomainOf[c]);
      ch.DataType = 9;
      ch.DataLen = kWidth - 1;
      ch.Nulls = 1;
      // Domain indexes count from 1 here, while kDomainOf counts from 0.
      ch.DomIdx = kDomainOf[c] + 1;
      ch.ColId = c;
    }
    snprintf(table.name, sizeof table.name, "T");
    table.NbColumns = kColumns;
    table.NbDomains = 3;
    table.pDomHdr = doms;
  }
  DOMAIN_HEADER doms[3] = {};
  COLUMN_HEADER cols[kColumns] = {};
  TABLE_HEADER table{};
};

void BM_Phase1(benchmark::State& state) {
  CreateErrorManager(nullptr);
  std::mt19937 rng(11);
  char tmpl[] = "/tmp/phase1_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  const std::string root = tmpl;
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    // Declared first and so destroyed last: the table data and the session hold pointers to these
    // headers.
    Table t;
    CFileManager files;
    files.Init(kTempCapacity, root.c_str());
    files.CreateReadTable(kColumns);
    auto columns = std::make_unique<CColumnData[]>(kColumns);
    auto managers = std::make_unique<CChunkManager[]>(kColumns);
    CTableData td;
    SESSION_PARAMS s{};
    s.Table = &t.table;
    DCL_PARAMS p{};
    p.Flags = 0x20A;
    p.szTable = "T";
    // The calls run in this order and stop at the first nonzero result.
    if (td.Init(&t.table, &s, columns.get(), &files, 0, -1) || td.CreateDomains(nullptr) ||
        DCL_Begin(&s, nullptr, &p))
      abort();
    int32_t src[kColumns], ndx[kColumns];
    files.OpenReadFiles(src, ndx);
    std::vector<std::vector<Chunk>> mem(kColumns);
    std::vector<uint32_t> order(kChunkRows), lengths(kChunkRows);
    std::string slots(static_cast<size_t>(kChunkRows) * kWidth, '\0');
    for (int32_t c = 0; c < kColumns; c++) {
      managers[c].Init(&files, c);
      managers[c].SetReadHandles(src[c], ndx[c]);
      // All four managers share the order and length buffers, which works because the columns are
      // written one after another.
      managers[c].SetBuffers(kChunkRows, nullptr, order.data(), lengths.data());
      columns[c].SetChunkManager(&managers[c]);
      for (int32_t k = 0; k < kRows / kChunkRows; k++) {
        std::fill(slots.begin(), slots.end(), '\0');
        std::map<std::string, uint32_t> distinct;
        std::vector<std::string> rows(kChunkRows);
        for (int32_t r = 0; r < kChunkRows; r++) {
          // The largest value is 1000999999, so every text has ten digits and sorts as its number
          // does. It leaves two bytes of the 12-byte slot, which the fill above has set to zero;
          // memcpy adds no terminator.
          rows[r] = std::to_string(1000000000u + rng() % kDistinct[kDomainOf[c]]);
          memcpy(&slots[static_cast<size_t>(r) * kWidth], rows[r].data(), rows[r].size());
          distinct[rows[r]] = 0;
        }
        Chunk ch;
        // The map is walked in ascending order and i refers to its entry, so each value's ordinal
        // is stored back for the row lookup below.
        for (auto& [v, i] : distinct) {
          i = static_cast<uint32_t>(ch.values.size());
          ch.values.push_back(v);
        }
        for (const std::string& v : rows) ch.index.push_back(distinct[v]);
        mem[c].push_back(std::move(ch));
        CHUNK_DESC d{};
        CHUNK_SOURCE cs{c, kDomainOf[c], kWidth, slots.data(), kChunkRows, nullptr, 0, 0};
        if (managers[c].FlushAccumulatedRows(&d, cs, 0)) abort();
        // The descriptor gets its column index before it joins the column's chunk list, which the
        // merge works from.
        d.ColIdx = columns[c].Header()->ColIdx;
        columns[c].Chunks().AddChunk(d);
      }
    }
    files.CloseWriteFiles(src, ndx);
    td.SetRows(kRows);
    td.SetQuiet(1);
    // Assigned, not summed: the counters show the last iteration, and the benchmark is registered
    // for just one.
    ours = Seconds([&] {
      if (td.MergeDomains()) abort();
    });
    DCL_End(&s);
    std::vector<std::vector<uint32_t>> tokens(kColumns);
    anchor = Seconds([&] {
      for (int32_t d = 0; d < 3; d++) {
        std::map<std::string, uint32_t> domain;
        for (int32_t c = 0; c < kColumns; c++)
          if (kDomainOf[c] == d)
            for (const Chunk& ch : mem[c])
              for (const std::string& v : ch.values) domain.emplace(v, 0);
        uint32_t n = 0;
        // Tokens start at 1 and follow the sorted order of the whole domain, across all the
        // columns that share it.
        for (auto& [v, tok] : domain) tok = ++n;
        for (int32_t c = 0; c < kColumns; c++)
          if (kDomainOf[c] == d)
            for (const Chunk& ch : mem[c]) {
              // Translates chunk ordinals to domain tokens, so the map is searched once per
              // distinct value and not once per row. With a, b, c in the domain and a, c in the
              // chunk, local is 1, 3 and index 1, 0 gives tokens 3, 1.
              std::vector<uint32_t> local;
              for (const std::string& v : ch.values) local.push_back(domain.find(v)->second);
              for (uint32_t i : ch.index) tokens[c].push_back(local[i]);
            }
      }
      benchmark::DoNotOptimize(tokens.data());
    });
    state.SetIterationTime(ours);
  }
  state.counters["ours_s"] = ours;
  state.counters["std_map_s"] = anchor;
  state.counters["ratio"] = ours / anchor;
  DestroyErrorManager();
  fs::remove_all(root);
}
BENCHMARK(BM_Phase1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
