// Latency of one Execute through the provider's command against the same
// statement through the client library directly, the same real corvaned in
// the same run: a one-row INSERT with its commit, a one-row SELECT read with
// GetNextRows and GetData (EngApiCommand, describe, fetch, EngApiQend), and
// an INSERT of three markers from I4, STR and NUMERIC bindings (prepared again
// at every execution) against EngApiPrepare + EngApiExecute + EngApiCommit
// with a hand-built parameter area.
#include <benchmark/benchmark.h>

#include "bench/oledb_bench_util.h"

namespace {

// Times single statements run through an OLE DB command and through direct EngApi calls. world()
// starts the server and creates the tables on first use, and all benchmarks share it; each one
// skips with the stored reason if that setup failed. Logins, commands and accessors are made
// before the timed loop, so only the work of each execution is measured. The inserts add rows to
// `ins` and `par` for as long as they run, while the selects read the single row of `one`.
struct World : oledbbench::Server {
  World() {
    if (ok) run({"CREATE TABLE ins (i INTEGER, v VARCHAR(10))", "CREATE TABLE par (i INTEGER, v VARCHAR(10), d DECIMAL(10,2))",
                 "CREATE TABLE one (i INTEGER, v VARCHAR(10))",
                 "INSERT INTO one VALUES (1, 'one')"});
  }
};

World& world() {
  static World w;
  return w;
}

// Goes from the session to its command factory by QueryInterface. The text is only set here, so
// the server's work on it falls into the caller's timed Execute.
ComPtr<ICommandText> NewCommand(IOpenRowset* session, const char16_t* text) {
  ComPtr<IDBCreateCommand> create;
  session->QueryInterface(IID_IDBCreateCommand, create.outVoid());
  ComPtr<ICommandText> command;
  create->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(command.out()));
  command->SetCommandText(DBGUID_DEFAULT, text);
  return command;
}

void BM_ProviderInsert(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  oledbbench::Session opened;
  ComPtr<ICommandText> command = NewCommand(opened.session.get(), u"INSERT INTO ins VALUES (1, 'a')");
  for (auto _ : state) {
    DBROWCOUNT affected = 0;
    // IID_NULL says that no rowset is wanted, which is why the last argument may be null.
    if (command->Execute(nullptr, IID_NULL, nullptr, &affected, nullptr) != S_OK || affected != 1)
      return state.SkipWithError("Execute failed");
  }
}
BENCHMARK(BM_ProviderInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientLibraryInsert(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  NETINFO net{};
  SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net);
  for (auto _ : state) {
    // The commit is inside the loop because the provider's Execute is timed with its commit as
    // well.
    if (EngApiCommand(&ca, "INSERT INTO ins VALUES (1, 'a')") < 0 || EngApiCommit(&ca) < 0)
      return state.SkipWithError("EngApiCommand failed");
  }
  EngApiLogout(&ca);
}
BENCHMARK(BM_ClientLibraryInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The accessor addresses this struct by offsetof. v takes the ten characters of VARCHAR(10) and a
// terminator.
struct Row {
  int32_t i;
  char v[12];
};

void BM_ProviderSelect(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  oledbbench::Session opened;
  ComPtr<ICommandText> command = NewCommand(opened.session.get(), u"SELECT i, v FROM one");
  ComPtr<IAccessor> accessor;
  command->QueryInterface(IID_IAccessor, accessor.outVoid());
  DBBINDING bindings[] = {oledbbench::Bind(1, DBTYPE_I4, 4, offsetof(Row, i)),
                          oledbbench::Bind(2, DBTYPE_STR, sizeof(Row::v), offsetof(Row, v))};
  HACCESSOR h = 0;
  // Made on the command, yet used on its rowsets: a rowset inherits the accessors of the command
  // that created it.
  accessor->CreateAccessor(DBACCESSOR_ROWDATA, 2, bindings, sizeof(Row), &h, nullptr);
  for (auto _ : state) {
    // Declared inside the loop so that each pass releases its rowset before the next Execute.
    ComPtr<IRowset> rowset;
    DBROWCOUNT affected = 0;
    command->Execute(nullptr, IID_IRowset, nullptr, &affected, reinterpret_cast<IUnknown**>(rowset.out()));
    DBCOUNTITEM got = 0;
    // A null array asks the provider to allocate the row handles. The caller then owns that
    // memory: ReleaseRows gives up the rows, CoTaskMemFree the array.
    HROW* handles = nullptr;
    rowset->GetNextRows(0, 0, 1, &got, &handles);
    Row row{};
    if (got != 1 || rowset->GetData(handles[0], h, &row) != S_OK) return state.SkipWithError("no row");
    benchmark::DoNotOptimize(row);
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
  }
}
BENCHMARK(BM_ProviderSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientLibrarySelect(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  NETINFO net{};
  SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net);
  for (auto _ : state) {
    int32_t q = EngApiCommand(&ca, "SELECT i, v FROM one");
    sqlda* area = nullptr;
    int64_t block = 0;
    DescribeResultSet(uint32_t(q), &ca, 1, &area, &block);
    if (EngApiFetch(&ca, uint32_t(q), area, 0, 0, 1) < 0 || area->sqlrows != 1) return state.SkipWithError("no row");
    Row row{};
    memcpy(&row.i, area->sqlvar[0].sqldata, 4);
    // A fetched VARCHAR starts with its 4-byte length: for 'one' n is 3 and the text begins at
    // offset 4. No terminator is copied; row{} has already zeroed v.
    int32_t n;
    memcpy(&n, area->sqlvar[1].sqldata, 4);
    memcpy(row.v, static_cast<const char*>(area->sqlvar[1].sqldata) + 4, size_t(n));
    benchmark::DoNotOptimize(row);
    // The area is allocated anew by each describe, so it is freed, and the query ended, in every
    // pass.
    DescribeResultSetFree(area);
    EngApiQend(&ca, uint32_t(q));
  }
  EngApiLogout(&ca);
}
BENCHMARK(BM_ClientLibrarySelect)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct ParamRow {
  int32_t i;
  char v[12];
  DB_NUMERIC d;
};

void BM_ProviderInsertParameters(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  oledbbench::Session opened;
  ComPtr<ICommandText> command = NewCommand(opened.session.get(), u"INSERT INTO par VALUES (?, ?, ?)");
  ComPtr<IAccessor> accessor;
  command->QueryInterface(IID_IAccessor, accessor.outVoid());
  DBBINDING bindings[] = {oledbbench::Bind(1, DBTYPE_I4, 4, offsetof(ParamRow, i)),
                          oledbbench::Bind(2, DBTYPE_STR, sizeof(ParamRow::v), offsetof(ParamRow, v)),
                          oledbbench::Bind(3, DBTYPE_NUMERIC, 19, offsetof(ParamRow, d))};
  // Bind leaves precision and scale at zero, so the NUMERIC binding gets those of the
  // DECIMAL(10,2) column here.
  bindings[2].bPrecision = 10;
  bindings[2].bScale = 2;
  HACCESSOR h = 0;
  accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, 3, bindings, sizeof(ParamRow), &h, nullptr);
  // The magnitude is stored low byte first: 0x39, 0x30 is 0x3039 = 12345, which at scale 2 and
  // sign 1 (positive) is 123.45.
  ParamRow row{7, "seven", DB_NUMERIC{10, 2, 1, {0x39, 0x30}}};
  DBPARAMS params{&row, 1, h};
  for (auto _ : state) {
    DBROWCOUNT affected = 0;
    if (command->Execute(nullptr, IID_NULL, &params, &affected, nullptr) != S_OK || affected != 1)
      return state.SkipWithError("Execute failed");
  }
}
BENCHMARK(BM_ProviderInsertParameters)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientLibraryInsertParameters(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  NETINFO net{};
  SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net);
  alignas(8) BYTE storage[SQLDASIZE(3)] = {};
  auto* area = reinterpret_cast<sqlda*>(storage);
  int32_t i = 7, indicators[3] = {};
  // The wire form of the VARCHAR: n = 5 in the first four bytes, then the five letters without a
  // terminator.
  alignas(4) char v[16] = {};
  int32_t n = 5;
  memcpy(v, &n, 4);
  memcpy(v + 4, "seven", 5);
  // The decimal travels as text here, the same 123.45 that the provider's benchmark passes as
  // DB_NUMERIC.
  char d[12] = "123.45";
  for (auto _ : state) {
    int32_t q = EngApiPrepare(&ca, "INSERT INTO par VALUES (?, ?, ?)");
    area->sqln = area->sqld = 3;
    EngApiDescribeParameter(&ca, uint32_t(q), area);
    area->sqlrows = 1;
    // Only the data and indicator pointers are set by hand; types and lengths come from the
    // describe just above. Setting them after it keeps anything it writes to the entries from
    // replacing them.
    void* data[] = {&i, v, d};
    for (int k = 0; k < 3; ++k) {
      area->sqlvar[k].sqldata = data[k];
      area->sqlvar[k].sqlind = &indicators[k];
    }
    if (EngApiExecute(&ca, uint32_t(q), area) < 0 || EngApiCommit(&ca) < 0) return state.SkipWithError("failed");
    // Each pass prepares a new query, so each must end its own or they would pile up on the
    // session.
    EngApiQend(&ca, uint32_t(q));
  }
  EngApiLogout(&ca);
}
BENCHMARK(BM_ClientLibraryInsertParameters)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
