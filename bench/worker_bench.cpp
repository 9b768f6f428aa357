// The statement worker against corvaned through unixODBC and the product
// driver: a select of 200,000 rows x 5 columns (integers and 20-character
// texts) in grid mode, against a hand-written loop with the same row-wise
// binding and block size into a vector of strings; and a one-row select
// repeated through the worker against SQLExecDirect, fetch and drop. The
// worker's body runs on the benchmark's thread (no view).
#include <benchmark/benchmark.h>

#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bigtable.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/tests/sxodbcenv.h"

size_t HandFetch(void* connection, const char* sql, uint32_t blockRows, std::vector<std::string>* cells);

namespace {

constexpr uint32_t kBlock = 1000;
constexpr char kBig[] = "select i, j, s, t, u from big";
constexpr char kOne[] = "select i from big where i = 7";

struct World {
  e2e::ServerFolder folder;
  e2e::Server server{folder};
  void* dbc = nullptr;
  bool ok = false;
  World() { ok = StartWithBigTable(folder, server, &dbc); }
  ~World() {
    CloseTestConnection(dbc);
    server.stop(SIGTERM);
  }
};

World& world() {
  static World w;
  return w;
}

ResultViewSettings Settings() {
  ResultViewSettings s;
  memset(&s, 0, sizeof s);
  s.BufferSize = kBlock;
  strcpy(s.NullValue, "NULL");
  return s;
}

uint32_t RunWorker(void* dbc, const char* sql) {
  ResultViewSettings s = Settings();
  SxBatchParams p{dbc, sql, nullptr, nullptr, nullptr, false, &s, nullptr, 0, nullptr};
  SxBatch* b = SxTheWorker()->create(&p);
  SxRunExecute(b);
  uint32_t rows = SxStatementAt(b, 0)->rows;
  SxTheWorker()->destroy(b);
  return rows;
}

void BM_WorkerGrid200k(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) benchmark::DoNotOptimize(RunWorker(w.dbc, kBig));
  state.SetItemsProcessed(state.iterations() * 200000);
}

void BM_HandOdbc200k(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) {
    std::vector<std::string> cells;
    benchmark::DoNotOptimize(HandFetch(w.dbc, kBig, kBlock, &cells));
  }
  state.SetItemsProcessed(state.iterations() * 200000);
}

void BM_WorkerOneRow(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) benchmark::DoNotOptimize(RunWorker(w.dbc, kOne));
}

void BM_HandOdbcOneRow(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) {
    std::vector<std::string> cells;
    benchmark::DoNotOptimize(HandFetch(w.dbc, kOne, kBlock, &cells));
  }
}

}  // namespace

BENCHMARK(BM_WorkerGrid200k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandOdbc200k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WorkerOneRow)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_HandOdbcOneRow)->Unit(benchmark::kMicrosecond)->Iterations(1000);
