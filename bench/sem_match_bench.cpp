// Expression matching over a compacted block against SQLite's whole statement
// preparation of the same text: a SELECT of 50 projected expressions of
// depth 3 to 6 built over five shared sub-expressions. Each round parses,
// analyses and compacts afresh; only the matching call is timed.
// "over_sqlite" is its time over sqlite3_prepare_v2 with sqlite3_finalize
// (target at most 0.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/util/heap.h"

namespace {

// Sets two fastest times against each other: the matching call alone, run on a newly compacted
// tree, and SQLite's prepare and finalize of the same text. One generated SELECT feeds both sides.
// The request adds a table W of 50 integer columns to the dictionary fake, SQLite gets a table of
// the same column names, and the text names no column above w49. The tree is rebuilt from the text
// for each sample, so no sample matches a tree that an earlier one has already been through.
std::string statement() {
  std::string s = "select ";
  for (int k = 0; k < 50; ++k) {
    // Only a selects the shared part: k = 2 and k = 7 both give a = 3 and start from (w3 * w8 +
    // w13).
    const int a = 1 + k % 5;
    std::string e = "(w" + std::to_string(a) + " * w" + std::to_string(a + 5) + " + w" + std::to_string(a + 10) + ")";
    // Wraps the shared part k % 4 times, so not at all when k is a multiple of 4. For k = 7 it
    // appends - w27, * w27 and - w27, each in its own parentheses.
    for (int d = 3; d < 3 + k % 4; ++d) e = "(" + e + (d % 2 ? " - w" : " * w") + std::to_string(20 + k % 30) + ")";
    // Adding k keeps the projections distinct: k = 0 and k = 20 have the same e and differ only
    // here.
    s += (k ? ", " : "") + e + " + " + std::to_string(k);
  }
  return s + " from w";
}

struct Request : SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    for (int k = 1; k <= 50; ++k) col(12, "W" + std::to_string(k), integerT);
  }
  // Nanoseconds of one matching of the statement, parsed, analysed and
  // compacted as the semantic phase does first.
  double once(std::string& text) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &pcb);
    memBeginReadingChunks(&env, pcb.Chunkmgr);
    void* buffer = nullptr;
    prsChunkHdr* hdr = nullptr;
    prsReadChunk(&env, pcb.Chunkmgr, &buffer, &hdr);
    semTreeInfo parse{};
    // Shifts the base so that the chunk's offsets can be added to it directly. With rpBase 64 and
    // rpRoot 200, the root lies 136 bytes into the buffer.
    parse.pcBase = static_cast<char*>(buffer) - hdr->rpBase;
    parse.ePtrType = semBasedPtr;
    parse.pcRoot = parse.pcBase + hdr->rpRoot;
    const int64_t largest = memGetMaxChunkSize(pcb.Chunkmgr);
    semTreeInfo tree{};
    // Both sizes grow with the largest parse chunk: 10,000 gives 96,000 and 24,000.
    tree.Mob = mobInstantiate(&env, (largest + 2000) * 8, largest * 2 + 4000, x_CallHeap);
    tree.ePtrType = semRelativePtr;
    XLONG* q = semBuildIntermediateTree(&env, &parse, 0, nullptr, &tree, nullptr);
    char* root = semCompactTree(&env, reinterpret_cast<char*>(q), tree.Mob);
    const Clock::time_point t0 = Clock::now();
    semOptExpressionMatch(&env, root, tree.Mob);
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(root);
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    // The tree's memory object comes from the call heap too, so root must not be used after this.
    hpFreeAll(&env, x_CallHeap);
    return secs(t0, t1) * 1e9;
  }
};

double sqliteNs(const std::string& text) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string ddl = "create table w (w1 int";
  for (int k = 2; k <= 50; ++k) ddl += ", w" + std::to_string(k) + " int";
  sqlite3_exec(db, (ddl + ");").c_str(), nullptr, nullptr, nullptr);
  double best = 1e300;
  for (int r = 0; r < 200; ++r) {
    const Clock::time_point t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    // A refused text would time only SQLite's error path, so the run stops instead of reporting a
    // ratio.
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite refuses: %s\n", sqlite3_errmsg(db));
      std::abort();
    }
    sqlite3_finalize(st);
    best = std::min(best, secs(t0, Clock::now()) * 1e9);
  }
  sqlite3_close(db);
  return best;
}

void BM_match_vs_sqlite(benchmark::State& state) {
  Request rq;
  std::string text = statement();
  double best = 1e300;
  for (auto _ : state)
    for (int r = 0; r < 200; ++r) best = std::min(best, rq.once(text));
  const double sqlite = sqliteNs(text);
  state.counters["match_ns"] = best;
  state.counters["sqlite_ns"] = sqlite;
  state.counters["over_sqlite"] = best / sqlite;
}
// One iteration is enough, as the body takes its own 200 samples, the same number as for SQLite.
// The result is in the counters, since the framework's own time also covers parsing and
// compaction.
BENCHMARK(BM_match_vs_sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
