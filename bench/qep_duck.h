// DuckDB's side of the plan executor's benchmarks: the same tables built
// in DuckDB from range() (t: g = i mod 1000, v = 7919 i mod 1000003 for i
// below the fact count; d: g below 1000, x = 37 g mod 1000), one connection
// per thread count, and a timing of one query whose answer is checked.
// The node's case and DuckDB's run in the same benchmark, one after the
// other in each iteration, so both meet the same load; the ratio is the
// node's time over DuckDB's. Without the library the cases skip, saying why.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/duckdb_anchor.h"

namespace qepduck {

// The connection with `threads` worker threads holding t of facts rows and
// d; extra adds columns of t as select-list items over i (", ... AS w").
// Null when DuckDB is absent (the reason in duckanchor::duckWhy()).
inline duckanchor::DuckDb* duck(int threads, int64_t facts, const std::string& extra = "") {
  static std::map<std::string, std::unique_ptr<duckanchor::DuckDb>> open;
  auto& slot = open[std::to_string(threads) + "/" + std::to_string(facts) + extra];
  if (slot) return slot.get();
  slot = duckanchor::duckOpen(nullptr, threads);
  if (!slot) return nullptr;
  const std::string n = std::to_string(facts);
  std::string err;
  if (!slot->exec("CREATE TABLE t AS SELECT CAST(i % 1000 AS INTEGER) AS g, CAST(i * 7919 % 1000003 AS INTEGER) AS v" + extra +
                  " FROM range(" + n + ") r(i)", &err) ||
      !slot->exec("CREATE TABLE d AS SELECT CAST(i AS INTEGER) AS g, CAST(i * 37 % 1000 AS INTEGER) AS x FROM range(1000) r(i)",
                  &err)) {
    fprintf(stderr, "duckdb: %s\n", err.c_str());
    std::abort();
  }
  return slot.get();
}

// Seconds of wall time f takes.
template <class F>
double seconds(F&& f) {
  const auto a = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// One run of a counting query; aborts when its answer is not want.
inline double countQuery(duckanchor::DuckDb* db, const std::string& sql, int64_t want) {
  int64_t got = 0;
  const double s = seconds([&] { got = db->scalar(sql); });
  if (got != want) {
    fprintf(stderr, "duckdb: %s gave %ld, not %ld\n", sql.c_str(), static_cast<long>(got), static_cast<long>(want));
    std::abort();
  }
  return s;
}

// A query whose every row is materialised as our client would; aborts when
// the row count is not want.
inline double rowsQuery(duckanchor::DuckDb* db, const std::string& sql, uint64_t want) {
  duckanchor::Rows rows;
  std::string err;
  bool ok = false;
  const double s = seconds([&] { ok = db->rows(sql, &rows, &err); });
  if (!ok || rows.size() != want) {
    fprintf(stderr, "duckdb: %s gave %zu rows (%s), not %lu\n", sql.c_str(), rows.size(), err.c_str(),
            static_cast<unsigned long>(want));
    std::abort();
  }
  return s;
}

// Runs ours (seconds of one run) and DuckDB's (seconds of one run) in each
// iteration; reports ours as the iteration time, both means in
// milliseconds, the ratio of the means and the ratio of the best runs as
// counters. The benchmark must use manual time.
template <class Ours, class Theirs>
void versus(benchmark::State& state, duckanchor::DuckDb* db, Ours&& ours, Theirs&& theirs) {
  if (db == nullptr) {
    state.SkipWithError(("DuckDB anchor skipped: " + duckanchor::duckWhy()).c_str());
    return;
  }
  theirs();  // DuckDB's first run reads its table in; not timed
  double a = 0, b = 0, bestA = 1e30, bestB = 1e30;
  for (auto _ : state) {
    const double x = ours();
    const double y = theirs();
    a += x;
    b += y;
    bestA = std::min(bestA, x);
    bestB = std::min(bestB, y);
    state.SetIterationTime(x);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = a / n * 1e3;
  state.counters["duck_ms"] = b / n * 1e3;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  state.counters["best_ratio"] = bestA / bestB;
}

}  // namespace qepduck
