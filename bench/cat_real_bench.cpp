// A cached single-row catalog query over real plans (query 5820: one integer
// input, two integer outputs over system.viewsem, 4096 rows) on a database
// made by the real creation, against SQLite's prepared statement for the
// same lookup on an in-memory table of the same rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/cat_sqlite_anchor.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kRows = 4096;
constexpr int64_t kQuery = 5820;   // select exec, execsize from system.viewsem where viewId = :obid
constexpr int64_t kInsert = 5810;  // (viewId, exec, execsize)

// The session, started at its first use and ended after the benchmarks (in
// main, before any static of the layers goes).
std::unique_ptr<RealSession> held;

RealSession& session() {
  if (held) return *held;
  held = std::make_unique<RealSession>();
  std::string up = held->start();
  if (up.empty()) {
    up = held->run([](envblock* env) {
      for (int64_t k = 1; k <= kRows; k++) {
        int64_t a = k * 3, b = k * 7;
        catRunQuery(env, kInsert, 3, integerT, &k, 8, integerT, &a, 8, integerT, &b, 8);
        hpFreeAll(env, x_CallHeap);
      }
    });
  }
  if (up.empty()) up = held->commit();
  if (!up.empty()) fprintf(stderr, "session: %s\n", up.c_str());
  return *held;
}

void BM_catRunQuery_real(benchmark::State& state) {
  RealSession& s = session();
  const std::string failed = s.run([&](envblock* env) {
    int64_t key = 1, a = 0, b = 0;
    catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8);  // maps the plan
    for (auto _ : state) {
      benchmark::DoNotOptimize(catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8));
      benchmark::DoNotOptimize(a + b);
      key = key % kRows + 1;
      hpFreeAll(env, x_CallHeap);
    }
    key = 5;
    if (catRunQuery(env, kQuery, 1, integerT, &key, 8, 2, integerT, &a, 8, integerT, &b, 8) != 1 || a != 15 || b != 35)
      state.SkipWithError("wrong row");
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
// One request each: the auto-sized run, then 500 and 40,000 runs (a
// catalog creation or a DDL statement makes thousands in one request).
BENCHMARK(BM_catRunQuery_real);
BENCHMARK(BM_catRunQuery_real)->Iterations(500);
BENCHMARK(BM_catRunQuery_real)->Iterations(40000);

// The fixed share: the bootstrap query 4 over system.catalogqeps (one row
// per stored catalog plan, about 300), found on its first row.
void BM_catRunQuery_real_bootstrap(benchmark::State& state) {
  RealSession& s = session();
  const std::string failed = s.run([&](envblock* env) {
    int64_t id = 1, qep = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(catRunQuery(env, 4, 1, integerT, &id, 8, 1, integerT, &qep, 8));
      hpFreeAll(env, x_CallHeap);
    }
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
BENCHMARK(BM_catRunQuery_real_bootstrap);
BENCHMARK(BM_catRunQuery_real_bootstrap)->Iterations(500);
BENCHMARK(BM_catRunQuery_real_bootstrap)->Iterations(40000);

void BM_sqlite_step(benchmark::State& state) { catSqliteLookup(state, kRows); }
BENCHMARK(BM_sqlite_step);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  held.reset();
  benchmark::Shutdown();
  return 0;
}
