// The row-wise IMPORT's rate: a generated comma-separated file (two
// integers, a decimal, a date, two texts of 1 to 40 bytes) loaded through the
// load loop into a scripted server on loopback that answers every chunk
// with all rows loaded, with 1 and 4 reading threads; against, in the same
// run, the row buffer alone over the same file with the same chunks (every
// chunk taken and dropped), and the same file as a user loads it into SQLite
// (prepared INSERTs in one transaction) and into DuckDB (COPY). Reported:
// rows/s and MB/s. CORVANE_BENCH_BYTES sets the file size (default 256 MiB);
// CORVANE_BENCH_SIGNED set gives half the decimals a minus sign (a text the
// conversion's short way leaves to the general checks).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "bench/loader_textfile.h"
#include "client/library/engapi.h"
#include "client/tests/api_peer_helpers.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace {

using namespace loader;

// Four ways of loading the same text file are timed against each other. The file is generated on
// the first TheData call, which stands before the timed loops, and shared by the whole process.
// Both loader benchmarks set up their input through Open and undo it through Close; BM_Import
// leaves the chunks to LoadRows, while BM_RowBufferAlone fetches them itself. Opening, login and
// teardown lie inside the timed loops and count towards the rates. A benchmark that gets past its
// loop passes its row count to Report, which compares it with the generator's.
constexpr int64_t kChunkRows = 65536;

// Every field is non-empty and free of commas and quotes, so the plain comma split in
// BM_SqliteInsert is enough. The texts reach at most the 40 bytes that Columns gives C5 and C6.
struct Data : BenchTextFile {
  Data() : BenchTextFile("/tmp/corvimportXXXXXX", BenchFileBytes(256ll << 20), [](std::mt19937_64& next, std::string& row) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    row += std::to_string(next() % 1000000000) + ',' + std::to_string(next() % 100000) + ',';
    // Read once, at the first row; even an empty value counts as set. The extra random draw
    // happens only when it is set, so signed and unsigned files differ in more than the signs.
    static const bool signedDecimals = getenv("CORVANE_BENCH_SIGNED") != nullptr;
    if (signedDecimals && next() % 2) row += '-';
    // Adding 10 keeps the fraction at two digits without padding: a remainder of 5 gives 15, one
    // of 89 gives 99.
    row += std::to_string(next() % 1000000) + '.' + std::to_string(10 + next() % 90) + ',';
    char date[16];
    // Days stop at 28, so every month and year gives a valid date.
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

// The input name is relative, which is why both loader benchmarks first change into the file's
// directory. Fields a to e end at a comma, f at the line feed.
const char* kScript =
    "IMPORT @d.txt {\n RECORD {\n a * ,\n b * ,\n c * ,\n d * ,\n e * ,\n f * \\n\n}\n"
    "TABLE t { C1 a C2 b C3 c C4 d C5 e C6 f } }";

std::vector<LoadColumn> Columns() {
  std::vector<LoadColumn> c = {{"C1", kSqlInteger, 11}, {"C2", kSqlInteger, 11}, {"C3", kSqlDecimal, 13},
                               {"C4", kSqlDate, 10},    {"C5", kSqlChar, 40},    {"C6", kSqlChar, 40}};
  // Indexes 4 and 5 are the CHAR columns C5 and C6; a column inserted before them shifts both.
  c[4].targetLength = c[5].targetLength = 40;
  return c;
}
// Same names and order as Columns; the 10 and 2 of C3 match the DECIMAL(10,2) of the SQLite and
// DuckDB tables.
std::vector<TableHeaderColumn> Header() {
  return {{"C1", 0, 10, 0, true}, {"C2", 0, 10, 0, true}, {"C3", 0, 10, 2, true},
          {"C4", 0, -1, 0, true}, {"C5", 0, -1, 0, true}, {"C6", 0, -1, 0, true}};
}

// The loader over the file, its input open and its reader prepared.
bool Open(CDataLoader& l, const Data& data, int32_t threads) {
  l.m_ScriptText = kScript;
  l.m_bBatch = true;
  l.m_TempDrive = data.dir;
  l.m_op_code = A_IMPORT;
  if (ParseLoaderScript(l) != 0) return false;
  l.m_nBufferSize = 16ll << 20;
  l.m_nReadSize = 16ll << 20;
  l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
  // Far more than the file's rows, and one below the maximum so that adding one cannot overflow.
  l.m_nProcessRows = INT64_MAX - 1;
  l.m_nReadThreads = threads;
  return OpenInput(l) == 0 && RowReaderOf(l)->PrepareRowReading() == 0;
}

// The input is closed before the buffer allocated in Open is freed. Clearing the pointer keeps a
// freed address out of the loader when its destructor runs.
void Close(CDataLoader& l) {
  CloseInput(l);
  free(l.m_pInputBuffer);
  l.m_pInputBuffer = nullptr;
}

// The count is little-endian in bytes 18 to 21: 00 00 01 00 is 65536. A packet too short to hold
// it counts as 0 rows.
uint32_t RowCount(const FakePacket& p) {
  if (p.raw.size() < 22) return 0;
  return uint32_t{p.raw[18]} | uint32_t{p.raw[19]} << 8 | uint32_t{p.raw[20]} << 16 | uint32_t{p.raw[21]} << 24;
}

void Report(benchmark::State& state, const Data& data, int64_t rows) {
  if (rows != data.rows) state.SkipWithError("rows lost");
  // The totals are those of one pass, while kIsRate divides by the time of all iterations, so the
  // rates hold only with the Iterations(1) of the registrations.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_Import(benchmark::State& state) {
  Data& data = TheData();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data.dir);
  // Declared before the peer, whose callback refers to it, so it is destroyed after the peer.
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
    // Reset for each pass, since rows also holds the last pass alone and the two are compared at
    // the end.
    acknowledged = 0;
    if (!Open(l, data, threads) || TYLD_EngApiLogin(l) != 0) state.SkipWithError("open");
    ImportTable t;
    // The entry exists only after Open has parsed the script, and it points into l, so t must not
    // outlive l.
    t.entry = &l.m_Tables[0];
    t.columns = Columns();
    t.header = Header();
    sqlda* names = nullptr;
    sqlda* answer = nullptr;
    BuildNameSqldas(t.columns, &names, &answer);
    if (TYLD_EngApiLoadbegin(l, &t, names, answer) < 0) state.SkipWithError("load begin");
    CliSqldaFree(names, 0);
    CliSqldaFree(answer, 0);
    int32_t status = LoadRows(l, &t, kChunkRows);
    TyldDriverDone(l);
    // IndexStep runs first, as its result is an argument of FinishLoad. If LoadRows failed, both
    // are skipped and its status stays.
    if (status == 0) status = FinishLoad(l, &t, IndexStep(l, &t, status));
    if (status != 0) state.SkipWithError("load");
    rows = t.loaded;
    TYLD_EngApiLogout(l);
    Close(l);
  }
  std::filesystem::current_path(old);
  // With the check in Report, three counts must agree: the peer's, the loader's and the
  // generator's.
  if (acknowledged.load() != rows) state.SkipWithError("rows not sent");
  Report(state, data, rows);
}

// The reference: the same row buffer and chunks, nothing sent.
void BM_RowBufferAlone(benchmark::State& state) {
  Data& data = TheData();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(data.dir);
  int64_t rows = 0;
  for (auto _ : state) {
    CDataLoader l;
    if (!Open(l, data, threads)) state.SkipWithError("open");
    // No login takes place here, so the session is bound directly before TyldApiInit.
    BindWireSession(l);
    std::vector<LoadColumn> cols = Columns();
    std::vector<TableHeaderColumn> header = Header();
    if (TyldApiInit(l, kChunkRows, cols, &header, false, true) != 0) state.SkipWithError("init");
    sqlda* values = AllocSqlda(static_cast<int32_t>(cols.size()));
    SetSqldaCounts(values, static_cast<int32_t>(cols.size()));
    rows = 0;
    for (;;) {
      std::vector<const char*> got;
      int32_t status = 0;
      int32_t n = TyldApiGetChunk(l, values, &got, &status);
      rows += n;
      // An empty chunk ends the loop only at the end of the input. After an error the count falls
      // short, which Report then marks.
      if ((n == 0 && l.m_bEndOfInput) || status != 0) break;
    }
    CliSqldaFree(values, 0);
    TyldDriverDone(l);
    Close(l);
  }
  std::filesystem::current_path(old);
  Report(state, data, rows);
}

// SQLite as a user loads a CSV from a program: a prepared INSERT per line in
// one transaction, into a database file.
void BM_SqliteInsert(benchmark::State& state) {
  Data& data = TheData();
  int64_t rows = 0;
  for (auto _ : state) {
    const std::string file = data.dir + "/s.db";
    // A database left by an earlier pass would make CREATE TABLE fail.
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The BEGIN leaves the transaction open until the COMMIT after the last row; otherwise every
    // INSERT would commit on its own.
    sqlite3_exec(db,
                 "CREATE TABLE t (c1 INTEGER, c2 INTEGER, c3 DECIMAL(10,2), c4 DATE, c5 VARCHAR(40), c6 VARCHAR(40));"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    std::ifstream in(data.path, std::ios::binary);
    std::string line;
    rows = 0;
    while (std::getline(in, line)) {
      const char* p = line.data();
      const char* end = p + line.size();
      for (int c = 1; c <= 6; ++c) {
        const char* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
        // The sixth field has no comma after it and runs to the end of the line. For a line
        // starting "7,12," the first turn binds one byte, "7", and moves p to the "1".
        const char* stop = comma ? comma : end;
        // SQLITE_STATIC makes no copy, so line must stay unchanged until the step is done; the
        // next getline comes after that.
        sqlite3_bind_text(insert, c, p, static_cast<int>(stop - p), SQLITE_STATIC);
        p = comma ? comma + 1 : end;
      }
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert");
      // A statement that has been stepped must be reset before new values can be bound.
      sqlite3_reset(insert);
      ++rows;
    }
    // The statement goes before the connection, as sqlite3_close refuses while one is still open.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  Report(state, data, rows);
}

// DuckDB's COPY of the same file into an in-memory table.
void BM_DuckdbCopy(benchmark::State& state) {
  Data& data = TheData();
  const int threads = static_cast<int>(state.range(0));
  int64_t rows = 0;
  for (auto _ : state) {
    auto db = duckanchor::duckOpen(nullptr, threads);
    if (!db) {
      state.SkipWithError(duckanchor::duckWhy().c_str());
      return;
    }
    std::string err;
    db->exec("CREATE TABLE t (c1 INTEGER, c2 INTEGER, c3 DECIMAL(10,2), c4 DATE, c5 VARCHAR(40), c6 VARCHAR(40))");
    if (!db->exec("COPY t FROM '" + data.path + "' (HEADER false, DELIMITER ',')", &err)) state.SkipWithError(err.c_str());
    rows = db->scalar("SELECT COUNT(*) FROM t");
  }
  Report(state, data, rows);
}

}  // namespace

// Real time is used because work done in other threads would be missing from the main thread's CPU
// time.
BENCHMARK(BM_Import)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RowBufferAlone)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DuckdbCopy)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
