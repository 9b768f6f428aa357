// What connecting through the driver costs: SQLConnect of a data source in
// a temporary odbc.ini and SQLDisconnect, against EngApiLogin and
// EngApiLogout of the same login record, both against the client tests'
// fake peer on the loopback (one scripted connection per iteration). The
// driver adds the settings reads, the server check, the out string, the
// data source's LastConnectionType check and the catalog list. Run with
// --benchmark_enable_random_interleaving=true and repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/odbc/odbcdriver.h"
#include "bench/odbc_bench_settings.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/wire_helpers.h"

namespace {

constexpr int64_t kConnects = 200;

std::vector<uint8_t> reply(int32_t command, int64_t long1 = 0) {
  ReplyFixed f;
  f.command = command;
  f.long1 = long1;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, "");
  return b.finish(4, 0);
}

// One login and one logout per connection.
std::unique_ptr<FakePeer> peerFor(int64_t connections) {
  std::vector<FakeScript> scripts;
  for (int64_t i = 0; i < connections; ++i) {
    FakeScript s;
    for (int k = 0; k < 16; ++k) s.token[size_t(k)] = uint8_t('A' + k);
    s.answer = reply(EngApiLoginCmd, 4242);
    s.more = {reply(EngApiLogoutCmd)};
    scripts.push_back(s);
  }
  return std::make_unique<FakePeer>(scripts);
}


void BM_DriverConnect(benchmark::State& state) {
  auto peer = peerFor(kConnects);
  OdbcBenchSettings settings("odbc_connect_bench", peer->port());
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  for (auto _ : state) {
    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)"Bench", SQL_NTS, nullptr, 0, nullptr, 0);
    if (rc != SQL_SUCCESS) state.SkipWithError("connect failed");
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  peer->finish();
}

void BM_EngApiLogin(benchmark::State& state) {
  auto peer = peerFor(kConnects);
  OdbcBenchSettings settings("odbc_connect_bench", peer->port());
  OdbcStartUp();
  for (auto _ : state) {
    uint32_t receipt = OdbcBenchLogin();
    if (receipt == 0) state.SkipWithError("login failed");
    engapica out{};
    out.Receipt = receipt;
    EngApiLogout(&out);
  }
  peer->finish();
}

}  // namespace

BENCHMARK(BM_DriverConnect)->Iterations(kConnects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngApiLogin)->Iterations(kConnects)->Unit(benchmark::kMicrosecond);
