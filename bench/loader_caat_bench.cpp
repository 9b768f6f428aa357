// Column-at-a-time loading's rate: a generated comma-separated file of 10
// columns (four integers, two decimals, four texts of 1 to 8 bytes; about 20
// million rows) loaded through the load loop with 8 CaaT threads, every
// column on its own session to a scripted server on loopback that
// acknowledges every call; against, in the same run, the row-wise load of the
// same file into the same server (every chunk answered with all rows
// loaded). Reported: rows/s and MB/s of both (no target: the real figure
// needs the server). CORVANE_BENCH_BYTES sets the file size.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/loader_textfile.h"
#include "client/library/engapi.h"
#include "client/tests/api_peer_helpers.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace {

using namespace loader;

constexpr int64_t kChunkRows = 65536;
constexpr int32_t kColumns = 10;
constexpr int32_t kCaatThreads = 8;

struct Data : BenchTextFile {
  Data() : BenchTextFile("/tmp/corvcaatXXXXXX", BenchFileBytes(1290ll << 20), [](std::mt19937_64& next, std::string& row) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 4; ++i) row += std::to_string(next() % 1000000) + ',';
    for (int i = 0; i < 2; ++i) row += std::to_string(next() % 100000) + '.' + std::to_string(10 + next() % 90) + ',';
    for (int t = 0; t < 4; ++t) {
      const int n = 1 + static_cast<int>(next() % 8);
      for (int i = 0; i < n; ++i) row += letters[next() % 26];
      row += t < 3 ? ',' : '\n';
    }
  }) {}
};

Data& TheData() {
  static Data d;
  return d;
}

const char* kScript =
    "IMPORT @d.txt {\n RECORD {\n a * ,\n b * ,\n c * ,\n d * ,\n e * ,\n f * ,\n g * ,\n h * ,\n i * ,\n j * \\n\n}\n"
    "TABLE t { C1 a C2 b C3 c C4 d C5 e C6 f C7 g C8 h C9 i C10 j } }";

std::vector<LoadColumn> Columns() {
  std::vector<LoadColumn> c;
  for (int i = 1; i <= kColumns; ++i) {
    const std::string name = "C" + std::to_string(i);
    if (i <= 4) c.push_back({name, kSqlInteger, 11});
    else if (i <= 6) c.push_back({name, kSqlDecimal, 13});
    else c.push_back({name, kSqlChar, 8});
  }
  for (int i = 6; i < kColumns; ++i) c[static_cast<size_t>(i)].targetLength = 8;
  return c;
}
std::vector<TableHeaderColumn> Header() {
  std::vector<TableHeaderColumn> h;
  for (int i = 1; i <= kColumns; ++i) {
    const std::string name = "C" + std::to_string(i);
    if (i <= 4) h.push_back({name, 0, 10, 0, true});
    else if (i <= 6) h.push_back({name, 0, 10, 2, true});
    else h.push_back({name, 0, -1, 0, true});
  }
  return h;
}

uint32_t RowCount(const FakePacket& p) {
  if (p.raw.size() < 22) return 0;
  return uint32_t{p.raw[18]} | uint32_t{p.raw[19]} << 8 | uint32_t{p.raw[20]} << 16 | uint32_t{p.raw[21]} << 24;
}

// One load of the file: the load begin's answer `loadThreads` chooses column
// at a time (2 or more) or the row-wise load (0). Rows the server was sent,
// every column's counted for column at a time.
int64_t LoadOnce(benchmark::State& state, const Data& data, int32_t loadThreads, int64_t* loaded) {
  std::atomic<int64_t> sent{0};
  loader::dcltesting::DclPeer peer(
      data.dir, {},
      [&sent, loadThreads](const FakePacket& p) {
        switch (p.command) {
          case EngApiCommandCmd: return loader::dcltesting::CommandReply(0);
          case EngApiLoadbeginCmd: return SimpleReply(p.command, loadThreads);
          case EngApiLoadindexCmd: return SimpleReply(p.command, 0);
          case EngApiLoadcolumnCmd: sent += RowCount(p); return SimpleReply(p.command, 0);
          case EngApiLoaddataCmd: {
            const uint32_t n = RowCount(p);
            sent += n;
            return StatusReply(std::vector<int32_t>(n, 0));
          }
          default: return loader::dcltesting::StandardReply(p);
        }
      },
      loadThreads >= 2 ? 1 + kColumns : 1);
  CDataLoader l;
  l.m_ConnectionName = "main";
  l.m_DatabaseName = "db";
  snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
  l.m_ScriptText = kScript;
  l.m_bBatch = true;
  l.m_TempDrive = data.dir;
  l.m_op_code = A_IMPORT;
  if (ParseLoaderScript(l) != 0) state.SkipWithError("parse");
  l.m_nBufferSize = 16ll << 20;
  l.m_nReadSize = 16ll << 20;
  l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
  l.m_nProcessRows = INT64_MAX - 1;
  l.m_nReadThreads = 4;
  if (OpenInput(l) != 0 || RowReaderOf(l)->PrepareRowReading() != 0 || TYLD_EngApiLogin(l) != 0)
    state.SkipWithError("open");
  ImportTable t;
  t.entry = &l.m_Tables[0];
  t.columns = Columns();
  t.header = Header();
  sqlda* names = nullptr;
  sqlda* answer = nullptr;
  BuildNameSqldas(t.columns, &names, &answer);
  if (TYLD_EngApiLoadbegin(l, &t, names, answer) < 0) state.SkipWithError("load begin");
  CliSqldaFree(names, 0);
  CliSqldaFree(answer, 0);
  if (loadThreads >= 2 && l.m_nLoadThreads != loadThreads) state.SkipWithError("not column at a time");
  int32_t status = LoadRows(l, &t, kChunkRows);
  TyldDriverDone(l);
  if (status == 0) status = FinishLoad(l, &t, IndexStep(l, &t, status));
  if (status != 0) state.SkipWithError("load");
  *loaded = t.loaded;
  TYLD_EngApiLogout(l);
  CloseInput(l);
  free(l.m_pInputBuffer);
  return sent.load();
}

void Run(benchmark::State& state, int32_t loadThreads) {
  Data& data = TheData();
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data.dir);
  // The column lines and statistics go to a file, not the bench's output.
  fflush(stdout);
  const int saved = dup(1);
  FILE* quiet = freopen((data.dir + "/out.txt").c_str(), "w", stdout);
  int64_t loaded = 0, sent = 0;
  for (auto _ : state) sent = LoadOnce(state, data, loadThreads, &loaded);
  fflush(stdout);
  if (quiet) dup2(saved, 1);
  close(saved);
  std::filesystem::current_path(old);
  const int64_t want = loadThreads >= 2 ? data.rows * kColumns : data.rows;
  if (loaded != data.rows) state.SkipWithError("rows lost");
  if (sent != want) state.SkipWithError("rows not sent");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(loaded), benchmark::Counter::kIsRate);
}

void BM_ColumnAtATime(benchmark::State& state) { Run(state, kCaatThreads); }
void BM_RowWise(benchmark::State& state) { Run(state, 0); }

}  // namespace

BENCHMARK(BM_ColumnAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RowWise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
