// The three-phase IMPORT's rate (-k 8): the import benchmark's generated
// file (two integers, a decimal, a date, two texts) through the column
// loader into a compressed column file described from a DDL file (no
// server); against, in the same run, the same rows through the row-wise
// load into a scripted server on loopback that takes every chunk. Reported:
// rows/s and MB/s. CORVANE_BENCH_BYTES sets the file size (default 256 MiB).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/loader_textfile.h"
#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/api_peer_helpers.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace {

using namespace loader;

struct Data : BenchTextFile {
  Data() : BenchTextFile("/tmp/corvthreephaseXXXXXX", BenchFileBytes(256ll << 20), [](std::mt19937_64& next, std::string& row) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    row += std::to_string(next() % 1000000000) + ',' + std::to_string(next() % 100000) + ',';
    row += std::to_string(next() % 1000000) + '.' + std::to_string(10 + next() % 90) + ',';
    char date[16];
    snprintf(date, sizeof date, "%04d-%02d-%02d", 1900 + static_cast<int>(next() % 200),
             1 + static_cast<int>(next() % 12), 1 + static_cast<int>(next() % 28));
    row += date;
    for (int t = 0; t < 2; ++t) {
      row += ',';
      int n = 1 + static_cast<int>(next() % 40);
      for (int i = 0; i < n; ++i) row += letters[next() % 26];
    }
    row += '\n';
  }) {}
};

Data& TheData() {
  static Data d;
  return d;
}

const char* kScript =
    "IMPORT @d.txt {\n RECORD {\n a * ,\n b * ,\n c * ,\n d * ,\n e * ,\n f * \\n\n}\n"
    "TABLE T { C1 a C2 b C3 c C4 d C5 e C6 f } }";
const char* kDdl =
    "CREATE DOMAIN D1 INTEGER; CREATE DOMAIN D2 INTEGER; CREATE DOMAIN D3 DECIMAL(10,2); CREATE DOMAIN D4 DATE;"
    " CREATE DOMAIN D5 VARCHAR(40); CREATE DOMAIN D6 VARCHAR(40);"
    " CREATE TABLE T (C1 D1, C2 D2, C3 D3, C4 D4, C5 D5, C6 D6);";

void Prepare(CDataLoader& l, const Data& data) {
  l.m_ScriptText = kScript;
  l.m_bBatch = true;
  l.m_TempDrive = data.dir;
  l.m_nBufferSize = 16ll << 20;
  l.m_nReadSize = 16ll << 20;
  l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
  l.m_nProcessRows = INT64_MAX - 1;
}

void Close(CDataLoader& l) {
  CloseInput(l);
  free(l.m_pInputBuffer);
  l.m_pInputBuffer = nullptr;
}

uint32_t RowCount(const FakePacket& p) {
  if (p.raw.size() < 22) return 0;
  return uint32_t{p.raw[18]} | uint32_t{p.raw[19]} << 8 | uint32_t{p.raw[20]} << 16 | uint32_t{p.raw[21]} << 24;
}

void Report(benchmark::State& state, const Data& data, int64_t rows) {
  if (rows != data.rows) state.SkipWithError("rows lost");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_ThreePhaseIntoKvf(benchmark::State& state) {
  Data& data = TheData();
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data.dir);
  std::ofstream("t.ddl") << kDdl;
  std::ofstream("corvane.ini") << "[Client]\nTEMPDRIVE=" << data.dir << "\n";
  setenv("CORVANE", ("SUPPORT: " + data.dir).c_str(), 1);
  CliConfigCacheReset();
  int64_t rows = 0;
  for (auto _ : state) {
    std::filesystem::remove(data.dir + "/out.kvf");
    CDataLoader l;
    Prepare(l, data);
    l.m_nFuncCode = 1;
    l.m_nLoadThreads = 8;
    l.m_ddl_filename = data.dir + "/t.ddl";
    l.m_target_filename = data.dir + "/out.kvf";
    int32_t status = ParseLoaderScript(l);
    if (status == 0) status = OpenInput(l);
    if (status == 0) status = Import(l);
    if (status != 0) state.SkipWithError("load");
    rows = l.m_nRowsLoaded;
    Close(l);
  }
  std::filesystem::current_path(old);
  Report(state, data, rows);
}

// The reference: the same rows row-wise into the scripted server.
void BM_RowWiseIntoScriptedServer(benchmark::State& state) {
  Data& data = TheData();
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data.dir);
  std::atomic<int64_t> acknowledged{0};
  loader::dcltesting::DclPeer peer(data.dir, {}, [&acknowledged](const FakePacket& p) {
    switch (p.command) {
      case EngApiCommandCmd: return loader::dcltesting::CommandReply(0);
      case EngApiLoadbeginCmd:
      case EngApiLoadindexCmd: return SimpleReply(p.command, 0);
      case EngApiLoaddataCmd: {
        const uint32_t n = RowCount(p);
        acknowledged += n;
        return StatusReply(std::vector<int32_t>(n, 0));
      }
      default: return loader::dcltesting::StandardReply(p);
    }
  });
  int64_t rows = 0;
  for (auto _ : state) {
    CDataLoader l;
    l.m_ConnectionName = "main";
    l.m_DatabaseName = "db";
    snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
    Prepare(l, data);
    l.m_op_code = A_IMPORT;
    acknowledged = 0;
    if (ParseLoaderScript(l) != 0 || OpenInput(l) != 0 || RowReaderOf(l)->PrepareRowReading() != 0 ||
        TYLD_EngApiLogin(l) != 0)
      state.SkipWithError("open");
    ImportTable t;
    t.entry = &l.m_Tables[0];
    t.columns = {{"C1", kSqlInteger, 11}, {"C2", kSqlInteger, 11}, {"C3", kSqlDecimal, 13},
                 {"C4", kSqlDate, 10},    {"C5", kSqlChar, 40},    {"C6", kSqlChar, 40}};
    t.columns[4].targetLength = t.columns[5].targetLength = 40;
    t.header = {{"C1", 0, 10, 0, true}, {"C2", 0, 10, 0, true}, {"C3", 0, 10, 2, true},
                {"C4", 0, -1, 0, true}, {"C5", 0, -1, 0, true}, {"C6", 0, -1, 0, true}};
    sqlda* names = nullptr;
    sqlda* answer = nullptr;
    BuildNameSqldas(t.columns, &names, &answer);
    if (TYLD_EngApiLoadbegin(l, &t, names, answer) < 0) state.SkipWithError("load begin");
    CliSqldaFree(names, 0);
    CliSqldaFree(answer, 0);
    int32_t status = LoadRows(l, &t, 65536);
    TyldDriverDone(l);
    if (status == 0) status = FinishLoad(l, &t, IndexStep(l, &t, status));
    if (status != 0) state.SkipWithError("load");
    rows = t.loaded;
    TYLD_EngApiLogout(l);
    Close(l);
  }
  std::filesystem::current_path(old);
  if (acknowledged.load() != rows) state.SkipWithError("rows not sent");
  Report(state, data, rows);
}

}  // namespace

BENCHMARK(BM_ThreePhaseIntoKvf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RowWiseIntoScriptedServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
