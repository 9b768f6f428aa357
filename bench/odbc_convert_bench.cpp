// What the conversion of fetched values costs: ConvertColumnToC over a
// 1,000-row result area into column-wise bound arrays, per column type
// (INTEGER into SQL_C_SLONG, DOUBLE into SQL_C_DOUBLE, VARCHAR(32) into
// SQL_C_CHAR in a UTF-8 session whose ANSI code set is UTF-8, TIMESTAMP into
// SQL_C_TYPE_TIMESTAMP) and all four together, against hand-written loops
// over std::vectors doing the same copies, the text with its terminator.
// DECIMAL(12,2) into SQL_C_CHAR through the decimal picture is reported on
// its own. Run with --benchmark_enable_random_interleaving=true and
// repetitions on a loaded machine.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/odbc_bench_statement.h"

namespace {

constexpr int32_t kRows = 1000;
constexpr int32_t kText = 32;

enum Column { kInteger = 1, kDouble, kVarchar, kTimestamp, kDecimal, kColumns };

// One statement with a described, filled result area and its bindings.
struct Driver : OdbcBenchStatement {
  Driver() {
    CliDecimalPictureSet(&connection->Netinfo.stDecimalPicture, "us");
    sqlda* a = SqldaNew(kColumns);
    a->sqld = kColumns;
    int32_t types[kColumns][2] = {{CORVANE_TYPE_INTEGER, 4},
                                  {CORVANE_TYPE_INTEGER, 4},
                                  {CORVANE_TYPE_DOUBLE, 8},
                                  {CORVANE_TYPE_VARCHAR, kText},
                                  {CORVANE_TYPE_TIMESTAMP, 28},
                                  {CORVANE_TYPE_DECIMAL, 12 * 256 + 2}};
    for (int32_t i = 0; i < kColumns; ++i) {
      a->sqlvar[i].sqltype = types[i][0];
      a->sqlvar[i].sqllen = types[i][1];
    }
    IrdFromSqlda(&s->Header.Diag, s, s->Ird, a);
    SqldaSetRowCapacity(&s->Header.Diag, a, kRows);
    s->ResultSqlda = a;
    s->RowsHeld = s->RowsFetched = kRows;
    s->CurrentRow = 0;
    for (int32_t u = 0; u < kRows; ++u) {
      integers.push_back(u * 7 - 300);
      doubles.push_back(u * 1.25);
      char text[40];
      texts.emplace_back(text, size_t(std::snprintf(text, sizeof text, "customer name %d", u)));
      stamps.push_back({2024, 1 + u % 12, 1 + u % 28, u % 24, u % 60, u % 60, u * 997 % 1000000});
      std::memcpy(row(kInteger, u), &integers.back(), 4);
      std::memcpy(row(kDouble, u), &doubles.back(), 8);
      auto n = int32_t(texts.back().size());
      std::memcpy(row(kVarchar, u), &n, 4);
      std::memcpy(row(kVarchar, u) + 4, texts.back().data(), size_t(n));
      std::memcpy(row(kTimestamp, u), stamps.back().data(), 28);
      std::snprintf(reinterpret_cast<char*>(row(kDecimal, u)), 14, "%d.%02d", u * 1234 - 50000,
                    u % 100);
    }
    outIntegers.resize(kRows);
    outDoubles.resize(kRows);
    outTexts.resize(size_t(kRows) * (kText + 1));
    outStamps.resize(kRows);
    outDecimals.resize(size_t(kRows) * 24);
    for (auto& l : lengths) l.resize(kRows);
    SQLBindCol(stmt, kInteger, SQL_C_SLONG, outIntegers.data(), 0, lengths[kInteger].data());
    SQLBindCol(stmt, kDouble, SQL_C_DOUBLE, outDoubles.data(), 0, lengths[kDouble].data());
    SQLBindCol(stmt, kVarchar, SQL_C_CHAR, outTexts.data(), kText + 1, lengths[kVarchar].data());
    SQLBindCol(stmt, kTimestamp, SQL_C_TYPE_TIMESTAMP, outStamps.data(), 0,
               lengths[kTimestamp].data());
    SQLBindCol(stmt, kDecimal, SQL_C_CHAR, outDecimals.data(), 24, lengths[kDecimal].data());
  }
  uint8_t* row(int32_t column, int32_t u) {
    const sqlvar& v = s->ResultSqlda->sqlvar[column];
    return static_cast<uint8_t*>(v.sqldata) + int64_t(u) * SqldaRowWidth(v.sqltype, v.sqllen);
  }
  SQLRETURN convert(int32_t column) {
    return ConvertColumnToC(&s->Header.Diag, s, column, 0, kRows);
  }
  // The same values as plain vectors, for the reference.
  std::vector<int32_t> integers;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  std::vector<std::vector<int32_t>> stamps;
  std::vector<int32_t> outIntegers;
  std::vector<double> outDoubles;
  std::vector<char> outTexts;
  std::vector<SQL_TIMESTAMP_STRUCT> outStamps;
  std::vector<char> outDecimals;
  std::vector<SQLLEN> lengths[kColumns];
};

Driver& driver() {
  static Driver d;
  return d;
}

// The reference: the same copies from vectors, written by hand.
__attribute__((noinline)) void referenceColumn(Driver& d, int32_t column) {
  SQLLEN* lengths = d.lengths[column].data();
  switch (column) {
    case kInteger:
      for (int32_t u = 0; u < kRows; ++u) {
        d.outIntegers[size_t(u)] = d.integers[size_t(u)];
        lengths[u] = 4;
      }
      break;
    case kDouble:
      for (int32_t u = 0; u < kRows; ++u) {
        d.outDoubles[size_t(u)] = d.doubles[size_t(u)];
        lengths[u] = 8;
      }
      break;
    case kVarchar:
      for (int32_t u = 0; u < kRows; ++u) {
        const std::string& t = d.texts[size_t(u)];
        char* out = d.outTexts.data() + size_t(u) * (kText + 1);
        std::memcpy(out, t.data(), t.size());
        out[t.size()] = 0;
        lengths[u] = SQLLEN(t.size());
      }
      break;
    case kTimestamp:
      for (int32_t u = 0; u < kRows; ++u) {
        const int32_t* f = d.stamps[size_t(u)].data();
        d.outStamps[size_t(u)] = {SQLSMALLINT(f[0]),  SQLUSMALLINT(f[1]), SQLUSMALLINT(f[2]),
                                  SQLUSMALLINT(f[3]), SQLUSMALLINT(f[4]), SQLUSMALLINT(f[5]),
                                  SQLUINTEGER(f[6]) * 1000};
        lengths[u] = 16;
      }
      break;
    default:
      break;
  }
}

void BM_Driver(benchmark::State& state) {
  Driver& d = driver();
  auto column = int32_t(state.range(0));
  for (auto _ : state) {
    if (column == 0) {
      for (int32_t c = kInteger; c <= kTimestamp; ++c) benchmark::DoNotOptimize(d.convert(c));
    } else {
      benchmark::DoNotOptimize(d.convert(column));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Reference(benchmark::State& state) {
  Driver& d = driver();
  auto column = int32_t(state.range(0));
  for (auto _ : state) {
    if (column == 0) {
      for (int32_t c = kInteger; c <= kTimestamp; ++c) referenceColumn(d, c);
    } else {
      referenceColumn(d, column);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// 0: all four columns; then INTEGER, DOUBLE, VARCHAR, TIMESTAMP.
BENCHMARK(BM_Driver)->DenseRange(0, 4)->ArgName("column");
BENCHMARK(BM_Reference)->DenseRange(0, 4)->ArgName("column");
// DECIMAL(12,2) through the decimal picture, for the README.
BENCHMARK(BM_Driver)->Arg(kDecimal)->ArgName("column");

}  // namespace

BENCHMARK_MAIN();
