// Building and reading a COLUMNS schema rowset with no restriction (one fetch
// call per catalog row, as specified) against the same catalog query through
// the client library directly, once with one-row fetches and once with block
// fetches: a real corvaned with 2,000 tables of 10 columns, the same run.
#include <benchmark/benchmark.h>

#include "bench/oledb_bench_util.h"

namespace {

// Creates 2,000 tables, then times how fast their column descriptions can be listed, through the
// provider's schema rowset and through the client library running the catalog query itself. The
// shared World does the creating once, before any loop. Both paths count rows until the end is
// signalled, and the client library path is run with blocks of 1 and of 1,000 to show what the
// number of fetch calls costs.
constexpr int kTables = 2000;

struct World : oledbbench::Server {
  World() {
    if (!ok) return;
    std::vector<std::string> statements;
    // Table 0 becomes "CREATE TABLE c0 (k0 INTEGER, k1 INTEGER, ...)"; 2,000 tables of 10 columns
    // put 20,000 rows in the listing.
    for (int t = 0; t < kTables; ++t) {
      std::string s = "CREATE TABLE c" + std::to_string(t) + " (";
      for (int c = 0; c < 10; ++c) s += (c ? ", k" : "k") + std::to_string(c) + " INTEGER";
      statements.push_back(s + ")");
    }
    run(statements);
  }
};

World& world() {
  static World w;
  return w;
}

constexpr const char* kQuery =
    "select 'corvane' TABLE_CATALOG, S.Name AS TABLE_SCHEMA, T.Name AS TABLE_NAME,C.Name AS COLUMN_NAME, C.ColNo AS "
    "ORDINAL_POSITION, C.Datatype AS DATA_TYPE,C.Length AS COLUMN_LENGTH, C.Scale AS DATA_SCALE, S.Name AS "
    "DOMAIN_SCHEMA,'' DOMAIN_NAME, C.Remarks  AS REMARKS from system.schemas S, system.tables T, system.columns C "
    "where T.TableId = C.TableId and S.SchemaId = T.SchemaId   ORDER BY 1, 2, 3";

void BM_ProviderColumnsRowset(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  oledbbench::Session opened;
  ComPtr<IDBSchemaRowset> schemas;
  opened.session->QueryInterface(IID_IDBSchemaRowset, schemas.outVoid());
  int64_t rows = 0;
  for (auto _ : state) {
    ComPtr<IRowset> rowset;
    // Zero restrictions ask for the columns of all tables, to match kQuery, which has join
    // conditions but no filter.
    if (schemas->GetRowset(nullptr, DBSCHEMA_COLUMNS, 0, nullptr, IID_IRowset, 0, nullptr,
                           reinterpret_cast<IUnknown**>(rowset.out())) != S_OK)
      return state.SkipWithError("GetRowset failed");
    for (;;) {
      DBCOUNTITEM got = 0;
      // Reset to null for each block, so the provider allocates a new array each time and it is
      // freed below; CoTaskMemFree accepts null if none came.
      HROW* handles = nullptr;
      HRESULT hr = rowset->GetNextRows(0, 0, 1000, &got, &handles);
      rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
      CoTaskMemFree(handles);
      rows += int64_t(got);
      if (hr != S_OK) break;
    }
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ProviderColumnsRowset)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// block sizes the area and is also the row count of each fetch; the two must agree, or a fetch
// could bring more rows than the area holds.
void ClientLibraryColumns(benchmark::State& state, uint32_t block) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  NETINFO net{};
  SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net);
  int64_t rows = 0;
  for (auto _ : state) {
    // The flag is raised for the command alone and cleared before the fetches.
    ca.bMetadataQuery = 1;
    int32_t q = EngApiCommand(&ca, kQuery);
    ca.bMetadataQuery = 0;
    sqlda* area = oledbbench::BlockArea(&ca, uint32_t(q), int32_t(block));
    for (;;) {
      // For 20,000 rows, a block of 1 means at least 20,000 calls and a block of 1,000 at least
      // 20.
      int32_t rc = EngApiFetch(&ca, uint32_t(q), area, 0, 0, block);
      if (rc < 0) break;
      rows += area->sqlrows;
      benchmark::DoNotOptimize(area->sqlvar[0].sqldata);
      if (rc == 100) break;
    }
    DescribeResultSetFree(area);
    EngApiQend(&ca, uint32_t(q));
  }
  state.SetItemsProcessed(rows);
  EngApiLogout(&ca);
}

void BM_ClientLibraryColumnsOneRowFetches(benchmark::State& state) { ClientLibraryColumns(state, 1); }
BENCHMARK(BM_ClientLibraryColumnsOneRowFetches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_ClientLibraryColumnsBlockFetches(benchmark::State& state) { ClientLibraryColumns(state, 1000); }
BENCHMARK(BM_ClientLibraryColumnsBlockFetches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
