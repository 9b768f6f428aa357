// What reading a result through the driver costs: 1,000,000 rows of
// (INTEGER, BIGINT, DOUBLE, VARCHAR(32)) served by the client tests' fake
// peer on the loopback from one prebuilt BLOCKFETCH reply of 4,096 rows.
// The anchor is the client library's own loop, as its user writes it:
// EngApiCommand, EngApiDescribeColumns into its own area with row buffers,
// EngApiFetch until 100. Against it, SQLExecDirect and SQLFetch through
// unixODBC's libodbc and the driver into column-bound buffers of the
// matching C types, at rowsets of 1,000 and 1. The driver manager's own
// share of a call is shown by SQLRowCount through libodbc against the same
// call made on the driver's own handle. The JDBC native methods of the same
// library read the result one JDBCFetchScroll (bind, fetch a row, unbind)
// at a time through a JNIEnv without a JVM. Run with repetitions and
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "bench/odbc_bench_settings.h"
#include "client/odbc/testing/fakejni.h"
#include "client/tests/api_peer_helpers.h"

namespace {

constexpr int64_t kTotalRows = 1000000;
constexpr uint32_t kBlockRows = 4096;
const char kQuery[] = "SELECT i, b, d, v FROM wide";
const std::vector<PeerColumn> kColumns = {{CORVANE_TYPE_INTEGER, 4, "I"},
                                          {CORVANE_TYPE_BIGINT, 8, "B"},
                                          {CORVANE_TYPE_DOUBLE, 8, "D"},
                                          {CORVANE_TYPE_VARCHAR, 32, "V"}};

// A block of `rows` rows; every block but the last holds 4,096.
std::vector<uint8_t> block(uint32_t rows, bool last) {
  WireBuilder b = StartBlockFetchReply(false, 4, rows, last ? 200 : 0);
  for (const PeerColumn& c : kColumns) b.u16(0).u16(uint16_t(c.type)).u32(uint32_t(c.len)).text("");
  for (int c = 0; c < 4; ++c) {
    b.align();
    for (uint32_t r = 0; r < rows; ++r) b.u16(0);
    b.align();
    for (uint32_t r = 0; r < rows; ++r) {
      switch (c) {
        case 0: b.u32(r * 7); break;
        case 1: b.u64(uint64_t(r) * 1000003); break;
        case 2: {
          double d = r * 0.5;
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          b.u64(bits);
          break;
        }
        default: {
          std::string v = "name-" + std::to_string(r * 31) + "-of-the-row";
          b.u16(uint16_t(v.size())).raw(std::vector<uint8_t>(v.begin(), v.end()));
        }
      }
    }
  }
  return b.finish(4);
}

// Connections in turn, each answering every query of one benchmark run.
constexpr int kConnections = 200;
std::unique_ptr<FakePeer> peer() {
  FakeScript s = Serving({});
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = {
      {EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
      {EngApiCommandCmd, kQuery, StatementReply(EngApiCommandCmd, 5, 0, 4, kTotalRows)},
      {EngApiCommandCmd, "", SimpleReply(EngApiCommandCmd, 0)},
      {EngApiDescribCmd, "", DescriptionReply(EngApiDescribCmd, kColumns)},
      {EngApiQendCmd, "", SimpleReply(EngApiQendCmd, 0)},
      {EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)},
      {EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)},
      {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
  // BLOCKFETCH asks for the rows left once fewer than a block remain: the
  // last block then holds just those.
  auto full = std::make_shared<const std::vector<uint8_t>>(block(kBlockRows, false));
  uint32_t rest = uint32_t(kTotalRows % kBlockRows);
  auto last = std::make_shared<const std::vector<uint8_t>>(block(rest, true));
  responder->unexpected = [full, last, rest](const FakePacket& p) {
    if (p.command != EngApiBlockfetchCmd) return SimpleReply(p.command, -1, "unexpected request");
    uint16_t asked = 0;  // the request's count field
    std::memcpy(&asked, p.raw.data() + 32, 2);
    return asked == rest ? *last : *full;
  };
  s.responder = responder;
  return std::make_unique<FakePeer>(std::vector<FakeScript>(kConnections, s));
}


// One peer and one set of settings for the process (a fetch buffer that
// takes a whole block; the driver for the driver manager): the driver's own
// copy of the client library reads the settings once.
struct Shared {
  Shared()
      : server(peer()),
        settings("odbc_fetch_bench", server->port(), "FETCHBUFFER=8388608\n", "",
                 std::string("[Corvane]\nDriver=") + VORNODBC_LIBRARY + "\n") {}
  std::unique_ptr<FakePeer> server;
  OdbcBenchSettings settings;
};
Shared& shared() {
  static Shared instance;
  return instance;
}

// Column-wise buffers of a rowset, the C types matching the columns.
struct Bound {
  explicit Bound(int32_t rows)
      : i(size_t(rows)), b(size_t(rows)), d(size_t(rows)), v(size_t(rows) * 33),
        lengths(size_t(rows) * 4) {}
  std::vector<SQLINTEGER> i;
  std::vector<SQLBIGINT> b;
  std::vector<SQLDOUBLE> d;
  std::vector<SQLCHAR> v;
  std::vector<SQLLEN> lengths;
};

struct Odbc {
  Odbc() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    connected = SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"Bench", SQL_NTS, nullptr, 0, nullptr, 0));
    if (!connected) {
      SQLCHAR state[6] = "", text[512] = "";
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &length);
      failure = std::string("connect failed: ") + (const char*)state + " " + (const char*)text;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  }
  ~Odbc() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  bool connected = false;
  std::string failure;
};

void BM_DriverFetch(benchmark::State& state) {
  shared();
  Odbc odbc;
  if (!odbc.connected) {
    state.SkipWithError(odbc.failure.c_str());
    return;
  }
  auto rowset = int32_t(state.range(0));
  Bound into(rowset);
  SQLHSTMT stmt = odbc.stmt;
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)intptr_t(rowset), 0);
  SQLBindCol(stmt, 1, SQL_C_SLONG, into.i.data(), 0, &into.lengths[0]);
  SQLBindCol(stmt, 2, SQL_C_SBIGINT, into.b.data(), 0, &into.lengths[size_t(rowset)]);
  SQLBindCol(stmt, 3, SQL_C_DOUBLE, into.d.data(), 0, &into.lengths[size_t(rowset) * 2]);
  SQLBindCol(stmt, 4, SQL_C_CHAR, into.v.data(), 33, &into.lengths[size_t(rowset) * 3]);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  int64_t rows = 0;
  std::string message;
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS))) {
      state.SkipWithError("execution failed");
      break;
    }
    rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) rows += int64_t(fetched);
    SQLCloseCursor(stmt);
    if (rc != SQL_NO_DATA || rows != kTotalRows) {
      message = "the rows did not all arrive: " + std::to_string(rows) + " rows, " + std::to_string(rc);
      state.SkipWithError(message.c_str());
      break;
    }
    benchmark::DoNotOptimize(into.i.data());
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      double(kTotalRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ClientLibraryFetch(benchmark::State& state) {
  shared();
  uint32_t receipt = OdbcBenchLogin();
  if (receipt == 0) {
    state.SkipWithError("login failed");
    return;
  }
  auto rowset = int32_t(state.range(0));
  // The result area with row buffers for a rowset, as the library's user sizes it.
  sqlda* area = CliSqldaAlloc(4);
  std::vector<std::vector<uint8_t>> data(4);
  std::vector<std::vector<int32_t>> indicators(4, std::vector<int32_t>(size_t(rowset)));
  const int32_t widths[4] = {4, 8, 8, (32 + 7) & ~3};
  int64_t rows = 0;
  std::string message;
  for (auto _ : state) {
    engapica ca{};
    ca.Receipt = receipt;
    int32_t query = EngApiCommand(&ca, kQuery);
    if (query <= 0) {
      state.SkipWithError("command failed");
      break;
    }
    ca = engapica{};
    ca.Receipt = receipt;
    if (EngApiDescribeColumns(&ca, uint32_t(query), area) < 0) {
      state.SkipWithError("describe failed");
      break;
    }
    for (int c = 0; c < 4; ++c) {
      data[size_t(c)].resize(size_t(widths[c]) * size_t(rowset));
      area->sqlvar[c].sqldata = data[size_t(c)].data();
      area->sqlvar[c].sqlind = indicators[size_t(c)].data();
    }
    area->sqlrows = rowset;
    rows = 0;
    int32_t rc;
    for (;;) {
      ca = engapica{};
      ca.Receipt = receipt;
      rc = EngApiFetch(&ca, uint32_t(query), area, 0, 0, uint32_t(rowset));
      if (rc != 0) break;
      rows += area->sqlrows;
    }
    ca = engapica{};
    ca.Receipt = receipt;
    EngApiQend(&ca, uint32_t(query));
    if (rc != 100 || rows != kTotalRows) {
      message = "the rows did not all arrive: " + std::to_string(rows) + " rows, " + std::to_string(rc) +
                " " + ca.szError;
      state.SkipWithError(message.c_str());
      break;
    }
    benchmark::DoNotOptimize(data[0].data());
  }
  for (int c = 0; c < 4; ++c) area->sqlvar[c].sqldata = nullptr, area->sqlvar[c].sqlind = nullptr;
  CliSqldaFree(area, 0);
  state.counters["ns_per_row"] = benchmark::Counter(
      double(kTotalRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  engapica out{};
  out.Receipt = receipt;
  EngApiLogout(&out);
}

// A cheap call through the driver manager, and the same call on the
// driver's own statement handle.
void BM_RowCount(benchmark::State& state) {
  shared();
  Odbc odbc;
  if (!odbc.connected) {
    state.SkipWithError(odbc.failure.c_str());
    return;
  }
  bool direct = state.range(0) != 0;
  using RowCountFn = SQLRETURN (*)(SQLHSTMT, SQLLEN*);
  RowCountFn call = SQLRowCount;
  SQLHSTMT handle = odbc.stmt;
  void* driver = nullptr;
  if (direct) {
    driver = dlopen(VORNODBC_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    call = driver ? reinterpret_cast<RowCountFn>(dlsym(driver, "SQLRowCount")) : nullptr;
    SQLGetInfo(odbc.dbc, SQL_DRIVER_HSTMT, &handle, sizeof handle, nullptr);
    if (!call) {
      state.SkipWithError("the driver's own SQLRowCount was not found");
      return;
    }
  }
  SQLLEN count = 0;
  for (auto _ : state) {
    call(handle, &count);
    benchmark::DoNotOptimize(count);
  }
  if (driver) dlclose(driver);
}

}  // namespace

// JDBCExecDirect, then JDBCFetchScroll until no data, four columns a call.
void BM_JdbcFetch(benchmark::State& state) {
  shared();
  void* library = dlopen(VORNODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto entry = reinterpret_cast<jboolean (*)(JNIEnv*, jclass)>(dlsym(library, "Java_corvane_Driver_JDBCEntry"));
  auto connect = reinterpret_cast<jint (*)(JNIEnv*, jclass, jstring, jobjectArray)>(
      dlsym(library, "Java_corvane_Driver_JDBCConnect"));
  auto disconnect =
      reinterpret_cast<jint (*)(JNIEnv*, jclass, jint)>(dlsym(library, "Java_corvane_Driver_JDBCDisconnect"));
  auto direct = reinterpret_cast<jint (*)(JNIEnv*, jclass, jint, jstring, jboolean, jint, jint, jintArray, jintArray,
                                          jintArray, jobjectArray)>(dlsym(library, "Java_corvane_Driver_JDBCExecDirect"));
  auto fetch = reinterpret_cast<jint (*)(JNIEnv*, jclass, jint, jint, jint, jintArray, jobjectArray)>(
      dlsym(library, "Java_corvane_Driver_JDBCFetchScroll"));
  auto drop =
      reinterpret_cast<jint (*)(JNIEnv*, jclass, jint, jint)>(dlsym(library, "Java_corvane_Driver_JDBCDropStmt"));
  if (!entry || !connect || !disconnect || !direct || !fetch || !drop) {
    state.SkipWithError("the JDBC methods are not exported");
    return;
  }
  FakeJni jni;
  JNIEnv* env = jni.env();
  entry(env, nullptr);
  jobjectArray message = jni.objects(1);
  jint slot = connect(env, nullptr, jni.string("DSN=Bench"), message);
  if (slot < 0) {
    std::string text = "connect failed: " + jni.textAt(message, 0);
    state.SkipWithError(text.c_str());
    return;
  }
  jstring query = jni.string(kQuery);
  jintArray kinds = jni.ints({0, 0, 0, 0});
  jobjectArray values = jni.objects(4);
  std::string failure;
  size_t kept = jni.mark();
  for (auto _ : state) {
    jint stmt = direct(env, nullptr, slot, query, JNI_TRUE, 0, 0, nullptr, nullptr, nullptr, message);
    if (stmt < 0) {
      state.SkipWithError("execution failed");
      break;
    }
    int64_t rows = 0;
    jint rc;
    while ((rc = fetch(env, nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values)) == 0) {
      ++rows;
      // The values of the last row are overwritten by the next fetch, never read.
      if ((rows & 4095) == 0) jni.dropSince(kept);
    }
    drop(env, nullptr, slot, stmt);
    if (rc != -10003 || rows != kTotalRows) {
      failure = "the rows did not all arrive: " + std::to_string(rows) + " rows, " + std::to_string(rc);
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  disconnect(env, nullptr, slot);
  state.counters["ns_per_row"] = benchmark::Counter(
      double(kTotalRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ClientLibraryFetch)->Arg(1000)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriverFetch)->Arg(1000)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowCount)->Arg(0)->Arg(1);
BENCHMARK(BM_JdbcFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
