// The cost of the ODBC driver's handle check as the number of live handles
// grows: a cheap call made directly on the driver (SQLGetDiagField of
// SQL_DIAG_NUMBER, which checks the handle and reads its area; SQLGetEnvAttr,
// which also takes and releases the handle's lock) against the same work
// behind a std::unordered_map lookup under a std::mutex. The calls cycle
// through the live connections so that the lookup sees them all. On a loaded
// machine run with --benchmark_enable_random_interleaving=true and
// repetitions, so that driver and reference share the machine's moods.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "client/odbc/odbcdriver.h"

namespace {

struct Driver {
  explicit Driver(int64_t connections) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    dbcs.resize(size_t(connections));
    for (SQLHDBC& dbc : dbcs) SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  }
  ~Driver() {
    for (SQLHDBC dbc : dbcs) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHENV env = nullptr;
  std::vector<SQLHDBC> dbcs;
};

// The reference: the same handles behind a hand-written table, an
// unordered_map under a std::mutex, each entry with a std::mutex of its own.
struct Entry {
  int32_t kind;
  std::mutex lock;
  OdbcHandleHeader* object;
};

struct Reference {
  explicit Reference(const Driver& driver) {
    add(driver.env, SQL_HANDLE_ENV);
    for (SQLHDBC dbc : driver.dbcs) add(dbc, SQL_HANDLE_DBC);
  }
  void add(void* handle, int32_t kind) {
    auto entry = std::make_unique<Entry>();
    entry->kind = kind;
    entry->object = static_cast<OdbcHandleHeader*>(handle);
    table.emplace(handle, entry.get());
    entries.push_back(std::move(entry));
  }
  Entry* check(void* handle, int32_t kind) {
    std::lock_guard<std::mutex> held(tableLock);
    auto found = table.find(handle);
    if (found == table.end() || found->second->kind != kind ||
        found->second->object->Kind != uint32_t(kind))
      return nullptr;
    return found->second;
  }
  std::mutex tableLock;
  std::unordered_map<void*, Entry*> table;
  std::vector<std::unique_ptr<Entry>> entries;
};

void BM_DriverDiagNumber(benchmark::State& state) {
  Driver driver(state.range(0));
  size_t next = 0;
  for (auto _ : state) {
    SQLINTEGER number = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_DBC, driver.dbcs[next], 0, SQL_DIAG_NUMBER, &number,
                                   0, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(number);
    if (++next == driver.dbcs.size()) next = 0;
  }
}

void BM_ReferenceDiagNumber(benchmark::State& state) {
  Driver driver(state.range(0));
  Reference ref(driver);
  size_t next = 0;
  for (auto _ : state) {
    SQLINTEGER number = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (Entry* e = ref.check(driver.dbcs[next], SQL_HANDLE_DBC)) {
      e->object->Diag.ErrorCounter = 1;
      number = e->object->Diag.RecordCount;
      length = SQL_IS_INTEGER;
      rc = SQL_SUCCESS;
    }
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(number);
    benchmark::DoNotOptimize(length);
    if (++next == driver.dbcs.size()) next = 0;
  }
}

void BM_DriverGetEnvAttr(benchmark::State& state) {
  Driver driver(state.range(0));
  for (auto _ : state) {
    SQLINTEGER version = 0, length = 0;
    SQLRETURN rc = SQLGetEnvAttr(driver.env, SQL_ATTR_ODBC_VERSION, &version, 4, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(version);
  }
}

void BM_ReferenceGetEnvAttr(benchmark::State& state) {
  Driver driver(state.range(0));
  Reference ref(driver);
  for (auto _ : state) {
    SQLINTEGER version = 0, length = 0;
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (Entry* e = ref.check(driver.env, SQL_HANDLE_ENV)) {
      std::lock_guard<std::mutex> held(e->lock);
      DiagReset(&e->object->Diag);
      version = reinterpret_cast<OdbcEnvironment*>(e->object)->OdbcVersion;
      length = 4;
      rc = SQL_SUCCESS;
      DiagSetReturnCode(&e->object->Diag, rc);
    }
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(version);
    benchmark::DoNotOptimize(length);
  }
}

BENCHMARK(BM_DriverDiagNumber)->Arg(10)->Arg(10000);
BENCHMARK(BM_ReferenceDiagNumber)->Arg(10)->Arg(10000);
BENCHMARK(BM_DriverGetEnvAttr)->Arg(10)->Arg(10000);
BENCHMARK(BM_ReferenceGetEnvAttr)->Arg(10)->Arg(10000);

}  // namespace
