// Semantic analysis over short query and data-change statements (joins,
// WHERE, GROUP BY with HAVING, ORDER BY, IN lists, EXISTS, LEFT OUTER JOIN,
// INSERT, UPDATE, DELETE) on two tables of the dictionary fake, against the
// same statements prepared by SQLite over the same two tables in memory.
//
// BM_xparser: parsing alone. BM_parse_and_analyse: parsing, then semQuery
// with flags 2 (analysis, compaction and expression matching, no
// rewriting), the call heap given back after each statement. BM_sqlite_prepare:
// sqlite3_prepare_v2 and sqlite3_finalize (which also plans and generates
// code). "ns_per_stmt" is one statement's time; BM_parse_and_analyse also
// reports "analysis_over_parse" (its time less the parse's, over the
// parse's) and "over_sqlite" (its time over SQLite's), measured in the same
// run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

const auto& kStatements = kSemBenchStatements;
constexpr int kCount = sizeof kStatements / sizeof kStatements[0];

struct Request : SemBenchRequest {
  Request() {
    for (const char* s : kSemBenchStatements) texts.emplace_back(s);
  }
  // One statement from fresh call-heap memory; with analysis, to its tree.
  int64_t run(std::string& text, bool analyse) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    int64_t kind = xparser(&env, text.data(), &pcb);
    if (analyse) {
      MOB mob = nullptr;
      kind = reinterpret_cast<int64_t>(semQuery(&env, pcb.Chunkmgr, nullptr, 2, &mob, nullptr));
    }
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return kind;
  }
  // Every statement runs once; false (with the message) when one is refused.
  bool check(bool analyse) {
    excStatus_t st;
    bool failed = false;
    excTry(
        env.exceptions, st,
        [&] {
          for (std::string& s : texts) run(s, analyse);
        },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          failed = true;
          x.peType = nullptr;
        },
        excNoFinally);
    return !failed;
  }
  double nsPerStatement(bool analyse, double seconds) {
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < seconds) {
      for (std::string& s : texts) benchmark::DoNotOptimize(run(s, analyse));
      ++rounds;
      t1 = Clock::now();
    }
    return secs(t0, t1) * 1e9 / static_cast<double>(rounds * kCount);
  }
  std::vector<std::string> texts;
};

struct Sqlite {
  Sqlite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSemBenchSqliteTables, nullptr, nullptr, nullptr);
  }
  ~Sqlite() { sqlite3_close(db); }
  int prepareAll() {
    int ok = 0;
    for (const char* s : kStatements) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, s, -1, &st, nullptr) == SQLITE_OK) ++ok;
      sqlite3_finalize(st);
    }
    return ok;
  }
  sqlite3* db = nullptr;
};

double sqliteNs() {
  static const double ns = [] {
    Sqlite s;
    if (s.prepareAll() != kCount) {
      std::fprintf(stderr, "SQLite does not prepare every statement: %s\n", sqlite3_errmsg(s.db));
      std::abort();
    }
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.5) {
      benchmark::DoNotOptimize(s.prepareAll());
      ++rounds;
      t1 = Clock::now();
    }
    return secs(t0, t1) * 1e9 / static_cast<double>(rounds * kCount);
  }();
  return ns;
}

void timed(benchmark::State& state, bool analyse) {
  Request rq;
  if (!rq.check(analyse)) {
    state.SkipWithError("a statement is refused");
    return;
  }
  Clock::time_point t0 = Clock::now();
  for (auto _ : state)
    for (std::string& s : rq.texts) benchmark::DoNotOptimize(rq.run(s, analyse));
  const double ns = secs(t0, Clock::now()) * 1e9 / static_cast<double>(state.iterations() * kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["ns_per_stmt"] = ns;
  if (analyse) {
    const double parse = rq.nsPerStatement(false, 0.5);
    state.counters["parse_ns"] = parse;
    state.counters["analysis_over_parse"] = (ns - parse) / parse;
    state.counters["over_sqlite"] = ns / sqliteNs();
  }
}

void BM_xparser(benchmark::State& state) { timed(state, false); }
BENCHMARK(BM_xparser);

void BM_parse_and_analyse(benchmark::State& state) { timed(state, true); }
BENCHMARK(BM_parse_and_analyse);

void BM_sqlite_prepare(benchmark::State& state) {
  Sqlite s;
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(s.prepareAll());
  const double ns = secs(t0, Clock::now()) * 1e9 / static_cast<double>(state.iterations() * kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["ns_per_stmt"] = ns;
}
BENCHMARK(BM_sqlite_prepare);

}  // namespace
