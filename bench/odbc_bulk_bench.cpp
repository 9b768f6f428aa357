// What loading through the driver's bulk insert costs: 1,000,000 rows of
// (INTEGER, VARCHAR(20), DOUBLE) with BULKINSERT on, parameter sets of
// 1,000 bound column-wise and a batch of 10,000, against the client
// library's own EngApiLoadbegin, EngApiLoaddata and EngApiLoadindex sending
// the same rows as CHAR texts from prebuilt areas, both on the client tests'
// fake peer on the loopback. The driver adds the conversion to text, which
// the prebuilt anchor leaves out; BM_ClientLibraryLoadFormatted does it too,
// as a user holding binary rows must. Run with repetitions and
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/odbc/odbcdriver.h"
#include "bench/odbc_bench_settings.h"
#include "client/tests/api_peer_helpers.h"

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kSet = 1000;
constexpr int32_t kBatch = 10000;
const std::vector<PeerColumn> kTable = {{CORVANE_TYPE_INTEGER, 4, "A"},
                                        {CORVANE_TYPE_VARCHAR, 20, "B"},
                                        {CORVANE_TYPE_DOUBLE, 8, "C"}};
// The text widths of the load columns: INTEGER 11, VARCHAR(20) 20, DOUBLE 22.
constexpr int32_t kWidths[3] = {11, 20, 22};

// One connection per benchmark run, every load request answered.
std::unique_ptr<FakePeer> peer(int connections) {
  FakeScript s = Serving({});
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = {
      {EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
      {EngApiCommandCmd, "", SimpleReply(EngApiCommandCmd, 0)},
      {EngApiPrepareCmd, "", StatementReply(EngApiPrepareCmd, 5, 0, 3, 0)},
      {EngApiDCDescribeCmd, "", DescriptionReply(EngApiDCDescribeCmd, kTable)},
      {EngApiDescribCmd, "", DescriptionReply(EngApiDescribCmd, kTable)},
      {EngApiQendCmd, "", SimpleReply(EngApiQendCmd, 0)},
      {EngApiLoadbeginCmd, "", DescriptionReply(EngApiLoadbeginCmd, kTable, 4)},
      {EngApiLoaddataCmd, "", StatusReply(std::vector<int32_t>(kBatch, 0))},
      {EngApiLoadindexCmd, "", SimpleReply(EngApiLoadindexCmd, 0)},
      {EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)},
      {EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)},
      {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
  responder->unexpected = [](const FakePacket& p) {
    return SimpleReply(p.command, -1, "unexpected request");
  };
  s.responder = responder;
  return std::make_unique<FakePeer>(std::vector<FakeScript>(size_t(connections), s));
}


struct Shared {
  Shared()
      : server(peer(64)),
        settings("odbc_bulk_bench", server->port(), "", "BULKINSERT=1\nBULKINSERTDELAY=10000\n") {}
  std::unique_ptr<FakePeer> server;
  OdbcBenchSettings settings;
};
Shared& shared() {
  static Shared instance;
  return instance;
}

void BM_DriverBulkInsert(benchmark::State& state) {
  shared();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"Bench", SQL_NTS, nullptr, 0, nullptr, 0))) {
    state.SkipWithError("connect failed");
    return;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  // Every row's values prebuilt, as the anchor's texts are; each execution
  // binds the next 1,000.
  std::vector<SQLINTEGER> ids(kRows);
  std::vector<char> names(size_t(kRows) * 21);
  std::vector<SQLDOUBLE> values(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    ids[size_t(i)] = i;
    std::snprintf(&names[size_t(i) * 21], 21, "name-%d", i);
    values[size_t(i)] = i * 0.25;
  }
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)intptr_t(kSet), 0);
  for (auto _ : state) {
    if (SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?, ?)", SQL_NTS) != SQL_SUCCESS ||
        static_cast<OdbcStatement*>(stmt)->BulkInsertActive != 1) {
      state.SkipWithError("not a bulk insert");
      break;
    }
    for (int32_t first = 0; first < kRows; first += kSet) {
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ids[size_t(first)], 0, nullptr);
      SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, &names[size_t(first) * 21], 21,
                       nullptr);
      SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &values[size_t(first)], 0,
                       nullptr);
      if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
        state.SkipWithError("execution failed");
        break;
      }
    }
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      double(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The anchor with texts prebuilt outside the timing or, formatted, each
// batch's texts formatted inside it from the binary rows the driver gets,
// as a user of the load calls has to: std::to_chars for the numbers, the
// names copied, blanks after each text, into one reused area.
void clientLibraryLoad(benchmark::State& state, bool formatted) {
  shared();
  OdbcStartUp();
  uint32_t receipt = OdbcBenchLogin();
  if (receipt == 0) {
    state.SkipWithError("login failed");
    return;
  }
  // The load area: an index entry and three CHAR columns of the driver's
  // widths, one batch of rows; the texts the same the driver sends.
  sqlda* described = SqldaNew(4);
  sqlda* rows = SqldaNew(4);
  described->sqld = rows->sqld = 4;
  std::strcpy(described->sqlvar[0].sqlname, ".index.");
  described->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
  described->sqlvar[0].sqllen = 4;
  for (int c = 0; c < 3; ++c) {
    std::snprintf(described->sqlvar[c + 1].sqlname, sizeof described->sqlvar[c + 1].sqlname, "%s",
                  kTable[size_t(c)].name);
    described->sqlvar[c + 1].sqltype = kTable[size_t(c)].type;
    described->sqlvar[c + 1].sqllen = kTable[size_t(c)].len;
  }
  std::vector<std::vector<char>> texts(3);
  std::vector<std::vector<int32_t>> indicators(4, std::vector<int32_t>(kBatch, 0));
  std::vector<int32_t> index(kBatch);
  std::vector<int16_t> statuses(kBatch);
  for (int c = 0; c < 3; ++c) texts[size_t(c)].assign(size_t(kBatch) * size_t(kWidths[c]), ' ');
  std::vector<std::vector<std::vector<char>>> batches;  // prebuilt texts of every batch
  for (int32_t first = 0; first < kRows; first += kBatch) {
    std::vector<std::vector<char>> b = texts;
    for (int32_t i = 0; i < kBatch; ++i) {
      char text[32];
      int len = std::snprintf(text, sizeof text, "%d", first + i);
      std::memcpy(&b[0][size_t(i) * 11], text, size_t(len));
      len = std::snprintf(text, sizeof text, "name-%d", first + i);
      std::memcpy(&b[1][size_t(i) * 20], text, size_t(len));
      len = std::snprintf(text, sizeof text, "%.15g", (first + i) * 0.25);
      std::memcpy(&b[2][size_t(i) * 22], text, size_t(len));
    }
    batches.push_back(std::move(b));
  }
  std::vector<std::vector<char>> area = texts;
  std::vector<SQLINTEGER> ids(kRows);
  std::vector<char> names(size_t(kRows) * 21);
  std::vector<SQLDOUBLE> values(kRows);
  if (formatted) {
    for (int32_t i = 0; i < kRows; ++i) {
      ids[size_t(i)] = i;
      std::snprintf(&names[size_t(i) * 21], 21, "name-%d", i);
      values[size_t(i)] = i * 0.25;
    }
  }
  // One batch's texts from the binary rows from first on; false when a
  // value does not fit its width.
  auto format = [&](int32_t first) {
    for (int32_t i = 0; i < kBatch; ++i) {
      size_t row = size_t(first + i);
      char* a = &area[0][size_t(i) * 11];
      std::to_chars_result r = std::to_chars(a, a + 11, ids[row]);
      if (r.ec != std::errc()) return false;
      std::memset(r.ptr, ' ', size_t(a + 11 - r.ptr));
      char* b = &area[1][size_t(i) * 20];
      size_t n = std::strlen(&names[row * 21]);
      std::memcpy(b, &names[row * 21], n);
      std::memset(b + n, ' ', 20 - n);
      char* c = &area[2][size_t(i) * 22];
      r = std::to_chars(c, c + 22, values[row]);
      if (r.ec != std::errc()) return false;
      std::memset(r.ptr, ' ', size_t(c + 22 - r.ptr));
    }
    return true;
  };
  sqlda* answer = SqldaNew(1);
  answer->sqld = 1;
  answer->sqlvar[0].sqltype = CORVANE_TYPE_SMALLINT;
  answer->sqlvar[0].sqllen = 2;
  answer->sqlvar[0].sqldata = statuses.data();
  for (auto _ : state) {
    engapica ca{};
    ca.Receipt = receipt;
    ca.bIndex = 1;
    if (EngApiLoadbegin(&ca, "\"T\"", described, rows) < 0) {
      state.SkipWithError("load begin failed");
      break;
    }
    rows->sqld = 4;
    rows->sqlvar[0].sqldata = index.data();
    rows->sqlvar[0].sqlind = indicators[0].data();
    for (int c = 0; c < 3; ++c) {
      rows->sqlvar[c + 1].sqltype = CORVANE_TYPE_CHAR;
      rows->sqlvar[c + 1].sqllen = kWidths[c];
      rows->sqlvar[c + 1].sqlind = indicators[size_t(c) + 1].data();
    }
    for (size_t batch = 0; batch < batches.size(); ++batch) {
      const std::vector<std::vector<char>>* b = &batches[batch];
      if (formatted) {
        if (!format(int32_t(batch) * kBatch)) {
          state.SkipWithError("a value does not fit its width");
          break;
        }
        b = &area;
      }
      for (int c = 0; c < 3; ++c)
        rows->sqlvar[c + 1].sqldata = const_cast<char*>((*b)[size_t(c)].data());
      rows->sqlrows = kBatch;
      answer->sqlrows = kBatch;
      ca = engapica{};
      ca.Receipt = receipt;
      ca.bIndex = 1;
      if (EngApiLoaddata(&ca, rows, answer) < 0) {
        state.SkipWithError("load data failed");
        break;
      }
    }
    ca = engapica{};
    ca.Receipt = receipt;
    EngApiLoadindex(&ca);
    ca = engapica{};
    ca.Receipt = receipt;
    EngApiCommit(&ca);
  }
  for (int c = 0; c < 4; ++c) rows->sqlvar[c].sqldata = nullptr, rows->sqlvar[c].sqlind = nullptr;
  answer->sqlvar[0].sqldata = nullptr;
  SqldaFree(answer, false);
  SqldaFree(rows, false);
  SqldaFree(described, false);
  state.counters["ns_per_row"] = benchmark::Counter(
      double(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  engapica out{};
  out.Receipt = receipt;
  EngApiLogout(&out);
}

void BM_ClientLibraryLoad(benchmark::State& state) { clientLibraryLoad(state, false); }
void BM_ClientLibraryLoadFormatted(benchmark::State& state) { clientLibraryLoad(state, true); }

}  // namespace

BENCHMARK(BM_ClientLibraryLoadFormatted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientLibraryLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriverBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
