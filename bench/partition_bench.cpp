// The partitioned load: 50,000,000 tokens of one column split over 4
// destinations (DCL sessions with neither target) by the destination index
// of a HASH rule, queues and send threads included; against appending each
// token to one of 4 std::vectors by the same index, in the same run.
// Counter "ratio": ours over it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

// Draws one token and one destination per row from a fixed seed, then in each iteration times the
// same split twice over that data. Setup writes the destination index to a file, hands it with the
// destinations to the partitioner and sends the domain's values; only the column chunks, the
// closing header and the commit count as ours. The reference follows at once, so both sums cover
// the same iterations.
constexpr int32_t kRows = 50000000;
constexpr int32_t kChunkRows = 8388608;
constexpr int32_t kDest = 4;
constexpr int32_t kValues = 1000;

template <typename F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Partition(benchmark::State& state) {
  CLoaderLog::Instance().Open("", 0);
  char tmpl[] = "/tmp/partition_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  std::mt19937 rng(5);
  std::vector<uint32_t> tokens(kRows);
  std::vector<uint8_t> dest(kRows);
  for (int32_t r = 0; r < kRows; r++) {
    // Tokens run from 1 to 1000, one for each value of the domain; 0 never occurs. The destination
    // comes from a separate draw, so it does not follow from the token.
    tokens[static_cast<size_t>(r)] = 1 + rng() % kValues;
    dest[static_cast<size_t>(r)] = static_cast<uint8_t>(PartHashInt(rng()) % kDest);
  }
  // Each slot is 8 bytes, seven digits and the terminator: 42 becomes 0000042. The zero padding
  // makes text order equal to numeric order.
  std::string slots(static_cast<size_t>(kValues) * 8, '\0');
  for (int32_t v = 0; v < kValues; v++) snprintf(&slots[static_cast<size_t>(v) * 8], 8, "%07d", v);

  DOMAIN_HEADER dom{};
  COLUMN_HEADER col{};
  snprintf(dom.DomName, sizeof dom.DomName, "D");
  dom.DomIdx = dom.DomID = 1;
  dom.MaxLen = 8;
  dom.NbColumns = 1;
  dom.pColHdr = &col;
  snprintf(col.DomName, sizeof col.DomName, "D");
  snprintf(col.ColName, sizeof col.ColName, "K");
  col.DataType = 9;
  col.DataLen = 7;
  col.Nulls = 1;
  col.DomIdx = 1;
  col.ColIdx = 1;
  col.TokenSize = 4;
  TABLE_HEADER table{};
  snprintf(table.name, sizeof table.name, "T");
  table.NbColumns = 1;
  table.NbDomains = 1;
  table.pDomHdr = &dom;

  double ours = 0, reference = 0;
  int run = 0;
  for (auto _ : state) {
    const std::string indexPath = std::string(tmpl) + "/partindex" + std::to_string(run++) + ".tmp";
    auto index = std::make_unique<CPartDestIdx>();
    if (!index->StartSetIdx(indexPath.c_str())) abort();
    for (uint8_t d : dest) index->SetIdx(d);
    if (index->StopSetIdx() < 0) abort();
    auto dests = std::make_unique<CPartDestination[]>(kDest);
    for (int32_t i = 0; i < kDest; i++) {
      dests[i].m_nDest = i;
      dests[i].m_nKind = kPartDestKvf;
      dests[i].m_Session.Table = &table;
    }
    CDataPartitioner p(GetProcessorCount());
    p.SetDclFlags(kDclImport | kDclCallerTable);
    // Ownership of the destinations and the index moves into the partitioner, so both are built
    // anew in each iteration.
    p.SetDestinations(std::move(dests), kDest, std::move(index));
    if (p.Begin(0, nullptr, nullptr)) abort();
    DOMAIN_HEADER v = dom, end = dom;
    v.NbEle = kValues;
    v.ChunkSize = static_cast<int32_t>(slots.size());
    v.DataPtr = slots.data();
    end.NbEle = end.ChunkSize = 0;
    end.DataPtr = nullptr;
    if (p.ImportDom(&v) || p.ImportDom(&end)) abort();
    ours += Seconds([&] {
      for (int32_t at = 0; at < kRows; at += kChunkRows) {
        COLUMN_HEADER c = col;
        // Five chunks are full and the sixth takes the remaining 8,056,960 rows.
        c.NbRows = std::min(kChunkRows, kRows - at);
        c.ChunkSize = c.NbRows * 4;
        c.DataPtr = tokens.data() + at;
        if (p.ImportCol(&c)) abort();
      }
      // The chunk fields were set on copies only, so this header still has no rows and a null data
      // pointer.
      COLUMN_HEADER close = col;
      if (p.ImportCol(&close)) abort();
      if (p.IndexAndCommit(1)) abort();
    });
    p.End();
    reference += Seconds([&] {
      // The vectors start empty and die inside the lambda, so their growth and release are part of
      // the reference time.
      std::vector<uint32_t> out[kDest];
      for (int32_t r = 0; r < kRows; r++) out[dest[static_cast<size_t>(r)]].push_back(tokens[static_cast<size_t>(r)]);
      benchmark::DoNotOptimize(out[0].data());
    });
  }
  fs::remove_all(tmpl);
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["reference_s"] = reference / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_Partition)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
