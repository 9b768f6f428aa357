// The catalog benchmarks' anchor: SQLite's prepared statement for a lookup
// of two integers by an integer key, on an in-memory table of `rows` rows
// (k, 3k, 7k), the keys cycling through the table.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>

inline void catSqliteLookup(benchmark::State& state, int64_t rows) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, a INTEGER, b INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr);
  for (int64_t k = 1; k <= rows; k++) {
    sqlite3_bind_int64(ins, 1, k);
    sqlite3_bind_int64(ins, 2, k * 3);
    sqlite3_bind_int64(ins, 3, k * 7);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT a, b FROM t WHERE k = ?", -1, &st, nullptr);
  int64_t key = 1;
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, key);
    if (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1));
    }
    sqlite3_reset(st);
    key = key % rows + 1;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
