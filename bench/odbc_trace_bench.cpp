// What the call trace costs a cheap ODBC call: SQLGetDescField of an
// explicit descriptor's SQL_DESC_COUNT made directly on the driver with the
// trace off (its entry then costs one check of the trace record before and
// after the call), against the same read done by a hand-written function
// behind one mutex; the implementation called without its entry wrapper;
// and the same driver call with the trace at level 3,
// writing every block to a file. Run on a loaded machine with
// --benchmark_enable_random_interleaving=true and repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "client/library/support/cliinternal.h"
#include "client/odbc/odbcdriver.h"

namespace {

constexpr int64_t kCalls = 10'000'000;

struct Driver {
  Driver() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc);
    SQLSetDescField(desc, 0, SQL_DESC_COUNT, SQLPOINTER(3), 0);
  }
  ~Driver() {
    SQLFreeHandle(SQL_HANDLE_DESC, desc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHDESC desc = nullptr;
};

// The reference: a descriptor of its own behind one std::mutex, read by a
// function the compiler may not fold into the loop.
struct Reference {
  std::mutex lock;
  int32_t count = 3;
};

__attribute__((noinline)) SQLRETURN referenceGetDescField(Reference* d, SQLSMALLINT field,
                                                           SQLPOINTER value,
                                                           SQLINTEGER* length) {
  std::lock_guard<std::mutex> held(d->lock);
  if (!value) return SQL_ERROR;
  if (field != SQL_DESC_COUNT) return SQL_ERROR;
  *static_cast<SQLSMALLINT*>(value) = SQLSMALLINT(d->count);
  if (length) *length = 2;
  return SQL_SUCCESS;
}

// The trace switched at `level` into a fresh folder for the life of the object.
struct TraceAt {
  explicit TraceAt(int level) {
    folder = std::filesystem::temp_directory_path() / ("odbc_trace_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "corvane.ini")
        << "[Trace]\nODBCTrace=" << level << "\nTraceDestination=" << folder.string() << "\n";
    setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
    CliConfigCacheReset();
    OdbcStartUp();
    OdbcTraceRestart();
  }
  ~TraceAt() {
    unsetenv("CORVANE");
    CliConfigCacheReset();
    OdbcTraceRestart();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
};

void BM_DriverTraceOff(benchmark::State& state) {
  Driver driver;
  for (auto _ : state) {
    SQLSMALLINT count = 0;
    SQLINTEGER length = 0;
    SQLRETURN rc = SQLGetDescField(driver.desc, 0, SQL_DESC_COUNT, &count, 0, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(count);
  }
}

// The implementation alone, without the entry wrapper and its two tests of
// the trace: what the trace costs when it is off.
void BM_ImplementationOnly(benchmark::State& state) {
  Driver driver;
  for (auto _ : state) {
    SQLSMALLINT count = 0;
    SQLINTEGER length = 0;
    SQLRETURN rc = OdbcGetDescField(0, driver.desc, 0, SQL_DESC_COUNT, &count, 0, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(count);
  }
}

void BM_ReferenceMutex(benchmark::State& state) {
  Reference reference;
  for (auto _ : state) {
    SQLSMALLINT count = 0;
    SQLINTEGER length = 0;
    SQLRETURN rc = referenceGetDescField(&reference, SQL_DESC_COUNT, &count, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(count);
  }
}

void BM_DriverTraceLevel3(benchmark::State& state) {
  TraceAt trace(3);
  Driver driver;
  for (auto _ : state) {
    SQLSMALLINT count = 0;
    SQLINTEGER length = 0;
    SQLRETURN rc = SQLGetDescField(driver.desc, 0, SQL_DESC_COUNT, &count, 0, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(count);
  }
}

BENCHMARK(BM_DriverTraceOff)->Iterations(kCalls);
BENCHMARK(BM_ImplementationOnly)->Iterations(kCalls);
BENCHMARK(BM_ReferenceMutex)->Iterations(kCalls);
BENCHMARK(BM_DriverTraceLevel3)->Iterations(200'000);

}  // namespace
