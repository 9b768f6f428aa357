// What the conversion of bound parameters costs: 1,000 parameter sets of
// (SQL_C_SLONG into INTEGER, SQL_C_CHAR into VARCHAR(20), SQL_C_DOUBLE into
// DOUBLE, SQL_C_TYPE_TIMESTAMP into TIMESTAMP), column-wise bound, converted
// with ConvertParameterToServer one parameter over all sets at a time, as the
// execution converts several sets, against a hand-written loop over std::vectors storing the same values in
// the same row layout. Run with --benchmark_enable_random_interleaving=true
// and repetitions on a loaded machine.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/odbc_bench_statement.h"

namespace {

// Times filling one parameter area from host arrays, by the driver's conversion and by hand. A
// single Driver, built when driver() is first called, builds the area, fills the arrays and binds
// them; both benchmarks then reuse it. convert() and reference() read the same arrays and write
// the same sqldata and sqlind buffers, so a change to types, widths or row capacity has to be made
// on both paths. Throughput is counted in parameter sets, not in single values.
constexpr int32_t kSets = 1000;
constexpr int32_t kText = 20;

// The values serve both as ODBC parameter numbers and as sqlvar indexes. They start at 1 because
// slot 0 is the bookmark, so kParameters is 5 and counts that slot too.
enum Parameter { kInteger = 1, kVarchar, kDouble, kTimestamp, kParameters };

struct Driver : OdbcBenchStatement {
  Driver() {
    sqlda* a = SqldaNew(kParameters);
    a->sqld = kParameters;
    int32_t types[kParameters][2] = {{CORVANE_TYPE_BIGINT, 8},
                                     {CORVANE_TYPE_INTEGER, 4},
                                     {CORVANE_TYPE_VARCHAR, kText},
                                     {CORVANE_TYPE_DOUBLE, 8},
                                     {CORVANE_TYPE_TIMESTAMP, 28}};
    for (int32_t i = 0; i < kParameters; ++i) {
      a->sqlvar[i].sqltype = types[i][0];
      a->sqlvar[i].sqllen = types[i][1];
    }
    // Types and lengths must be in the area by now. Capacity is kSets because both paths write
    // that many values and indicators per column.
    IrdFromSqlda(&s->Header.Diag, s, s->Ipd, a);
    SqldaSetRowCapacity(&s->Header.Diag, a, kSets);
    s->ParamSqlda = a;
    s->ParamCount = kParameters;
    for (int32_t u = 0; u < kSets; ++u) {
      integers.push_back(u * 7 - 300);
      doubles.push_back(u * 1.25);
      char text[kText + 1];
      std::snprintf(text, sizeof text, "name %d", u);
      // Copies all 21 bytes, not just the string, so that set u starts at u * 21, the stride given
      // to SQLBindParameter.
      texts.insert(texts.end(), text, text + kText + 1);
      // Days stay within 1 to 28 and so exist in every month. The fraction is whole microseconds
      // in nanoseconds: u = 1 gives 997000.
      stamps.push_back({SQLSMALLINT(2024), SQLUSMALLINT(1 + u % 12), SQLUSMALLINT(1 + u % 28),
                        SQLUSMALLINT(u % 24), SQLUSMALLINT(u % 60), SQLUSMALLINT(u % 60),
                        SQLUINTEGER(u * 997 % 1000000) * 1000});
    }
    for (auto& l : lengths) l.assign(kSets, 0);
    lengths[kVarchar].assign(kSets, SQL_NTS);
    // Binding stores the array addresses and the data is read only at conversion, so the vectors
    // must be full by now and must not reallocate later.
    SQLBindParameter(stmt, kInteger, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                     integers.data(), 0, lengths[kInteger].data());
    SQLBindParameter(stmt, kVarchar, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kText, 0,
                     texts.data(), kText + 1, lengths[kVarchar].data());
    SQLBindParameter(stmt, kDouble, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                     doubles.data(), 0, lengths[kDouble].data());
    SQLBindParameter(stmt, kTimestamp, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                     26, 6, stamps.data(), 0, lengths[kTimestamp].data());
    s->CurrentApd->ArraySize = kSets;
  }
  // Every parameter over all sets in one call.
  void convert() {
    DescMarkBound(s->Ipd);
    for (int32_t k = 0; k < kParameters; ++k)
      ConvertParameterToServer(&s->Header.Diag, s, k, 0, 0, kSets);
  }
  std::vector<int32_t> integers;
  std::vector<double> doubles;
  std::vector<char> texts;
  std::vector<SQL_TIMESTAMP_STRUCT> stamps;
  std::vector<SQLLEN> lengths[kParameters];
};

Driver& driver() {
  static Driver d;
  return d;
}

// The reference: the same values into the same rows, written by hand.
__attribute__((noinline)) void reference(Driver& d) {
  sqlda* a = d.s->ParamSqlda;
  auto* bookmark = static_cast<int64_t*>(a->sqlvar[0].sqldata);
  auto* integers = static_cast<int32_t*>(a->sqlvar[kInteger].sqldata);
  auto* texts = static_cast<uint8_t*>(a->sqlvar[kVarchar].sqldata);
  auto* doubles = static_cast<double*>(a->sqlvar[kDouble].sqldata);
  auto* stamps = static_cast<int32_t*>(a->sqlvar[kTimestamp].sqldata);
  // A VARCHAR value is a 4-byte length plus the text, rounded up to a multiple of 4: (20 + 7) & ~3
  // = 24.
  constexpr int32_t textWidth = (kText + 7) & ~3;
  for (int32_t u = 0; u < kSets; ++u) {
    bookmark[u] = 0;
    integers[u] = d.integers[size_t(u)];
    a->sqlvar[kInteger].sqlind[u] = 0;
    const char* text = &d.texts[size_t(u) * (kText + 1)];
    auto n = int32_t(strnlen(text, kText));
    uint8_t* value = texts + int64_t(u) * textWidth;
    std::memcpy(value, &n, 4);
    std::memcpy(value + 4, text, size_t(n));
    // Clears the rest of the slot: "name 7" has n = 6, which leaves 14 bytes to zero.
    std::memset(value + 4 + n, 0, size_t(textWidth - 4 - n));
    a->sqlvar[kVarchar].sqlind[u] = 0;
    doubles[u] = d.doubles[size_t(u)];
    a->sqlvar[kDouble].sqlind[u] = 0;
    const SQL_TIMESTAMP_STRUCT& t = d.stamps[size_t(u)];
    // Seven int32 fields make up the 28 bytes of a timestamp.
    int32_t* f = stamps + int64_t(u) * 7;
    f[0] = t.year, f[1] = t.month, f[2] = t.day, f[3] = t.hour, f[4] = t.minute,
    f[5] = t.second, f[6] = int32_t(t.fraction / 1000);
    a->sqlvar[kTimestamp].sqlind[u] = 0;
  }
}

void BM_Driver(benchmark::State& state) {
  Driver& d = driver();
  for (auto _ : state) {
    d.convert();
    // Makes the stores count as observed, so the compiler cannot drop passes that write the same
    // values again.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSets);
}

void BM_Reference(benchmark::State& state) {
  Driver& d = driver();
  for (auto _ : state) {
    reference(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSets);
}

BENCHMARK(BM_Driver);
BENCHMARK(BM_Reference);

}  // namespace

BENCHMARK_MAIN();
