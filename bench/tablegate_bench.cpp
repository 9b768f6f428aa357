// The catalogue library's reads against the same reads made directly: a
// corvaned of its own on the loopback holding schema B of 200 tables of 20
// columns; through unixODBC and the product's driver, once
// CDBClient::Open with the catalogue (schemas, tables, type information,
// domains) and GetTableProperties of each table of B, and once the same
// SQLTables, SQLGetTypeInfo and SQLColumns calls into std::vectors, the two
// interleaved in one run. Target: ours within 1.5x.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/tablegate_direct.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/tablegate/tablegate.h"

namespace {

constexpr int kTables = 200;
constexpr int kColumns = 20;

struct Database {
  Database() : server(folder) {
    std::string why;
    if (!server.start(&why)) {
      std::fprintf(stderr, "corvaned: %s\n", why.c_str());
      return;
    }
    e2e::LayOdbcSettings(folder, VORNODBC_PATH);
    setenv("ODBCSYSINI", folder.path().c_str(), 1);
    setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    login.m_strDriver = VORNODBC_PATH;
    login.m_strConnection = "CORVANE";
    login.m_strDatabase = "corvane";
    login.m_strUser = "DBA";
    CDBClient client(&g_DBManager);
    if (!client.Open(login, false, nullptr) || !client.ExecuteSQL("CREATE SCHEMA B", nullptr, true)) return;
    for (int t = 0; t < kTables; ++t) {
      std::string sql = "CREATE TABLE B.T" + std::to_string(t) + " (";
      for (int c = 0; c < kColumns; ++c)
        sql += (c ? ", C" : "C") + std::to_string(c) + (c % 3 == 0 ? " INTEGER" : c % 3 == 1 ? " VARCHAR(40)" : " DECIMAL(12,2)");
      if (!client.ExecuteSQL((sql + ")").c_str(), nullptr, true)) return;
    }
    ready = true;
  }
  ~Database() { server.stop(SIGTERM); }
  e2e::ServerFolder folder;
  e2e::Server server;
  CDBConnectInfo login;
  bool ready = false;
};

Database& Db() {
  static Database db;
  return db;
}

void BM_OpenWithCatalogue(benchmark::State& state) {
  Database& db = Db();
  if (!db.ready) return state.SkipWithError("no database");
  size_t columns = 0;
  for (auto _ : state) {
    CDBClient client(&g_DBManager);
    if (!client.Open(db.login, true, nullptr)) return state.SkipWithError("open failed");
    columns = 0;
    for (const auto& [key, table] : client.GetTables()->Items()) {
      if (table.GetSchemaName() != "B") continue;
      CTableFullInfo info;
      if (!client.GetTableProperties(CTableKey(key), &info)) return state.SkipWithError("columns failed");
      columns += static_cast<size_t>(info.m_arrColumns.GetSize());
    }
    client.Close(true);
  }
  if (columns != kTables * kColumns) state.SkipWithError("wrong column count");
  state.counters["columns"] = static_cast<double>(columns);
}

void BM_DirectReads(benchmark::State& state) {
  Database& db = Db();
  if (!db.ready) return state.SkipWithError("no database");
  size_t columns = 0;
  for (auto _ : state) columns = DirectCatalogueRead(db.login.GetConnectionString().str(), "B");
  if (columns != kTables * kColumns) state.SkipWithError("wrong column count");
  state.counters["columns"] = static_cast<double>(columns);
}

BENCHMARK(BM_OpenWithCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace
