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
//
// BM_long_case and BM_long_coalesce: one statement with a simple CASE of n
// WHEN items or a COALESCE of n arguments, n = 1,000, 10,000 and 100,000:
// "ns_per_item" (parse and analysis) stays flat when the analysis is
// linear; "analysis_over_parse" as above; for the CASE "over_sqlite"
// against SQLite's prepare of the same text (its length limit raised;
// SQLite takes no COALESCE of that many arguments).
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
#include "server/jastrel/sem/analysis/seman.h"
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

// ---- One long list -------------------------------------------------------------------

std::string longList(bool isCase, int64_t n) {
  std::string s = isCase ? "select case a" : "select coalesce(a";
  for (int64_t i = 0; i < n; i++) {
    if (isCase)
      s += " when " + std::to_string(i) + " then " + std::to_string(i);
    else if (i > 0)
      s += ", a";
  }
  return s + (isCase ? " else -1 end from t" : ") from t");
}

double sqlitePrepareNs(const std::string& text) {
  Sqlite s;
  sqlite3_limit(s.db, SQLITE_LIMIT_SQL_LENGTH, 1 << 30);
  auto once = [&] {
    sqlite3_stmt* st = nullptr;
    const bool ok = sqlite3_prepare_v2(s.db, text.c_str(), static_cast<int>(text.size()), &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    return ok;
  };
  if (!once()) return 0;
  int64_t rounds = 0;
  Clock::time_point t0 = Clock::now(), t1 = t0;
  while (secs(t0, t1) < 0.5 || rounds < 3) {
    benchmark::DoNotOptimize(once());
    ++rounds;
    t1 = Clock::now();
  }
  return secs(t0, t1) * 1e9 / static_cast<double>(rounds);
}

void longTimed(benchmark::State& state, bool isCase) {
  const int64_t n = state.range(0);
  Request rq;
  rq.texts = {longList(isCase, n)};
  if (!rq.check(true)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  std::string& text = rq.texts[0];
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(rq.run(text, true));
  const double ns = secs(t0, Clock::now()) * 1e9 / static_cast<double>(state.iterations());
  int64_t rounds = 0;
  Clock::time_point p0 = Clock::now(), p1 = p0;
  while (secs(p0, p1) < 0.3 || rounds < 3) {
    benchmark::DoNotOptimize(rq.run(text, false));
    ++rounds;
    p1 = Clock::now();
  }
  const double parse = secs(p0, p1) * 1e9 / static_cast<double>(rounds);
  state.counters["ns_per_item"] = ns / static_cast<double>(n);
  state.counters["analysis_over_parse"] = (ns - parse) / parse;
  if (isCase)
    if (const double lite = sqlitePrepareNs(text); lite > 0) state.counters["over_sqlite"] = ns / lite;
}

void BM_long_case(benchmark::State& state) { longTimed(state, true); }
BENCHMARK(BM_long_case)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_long_coalesce(benchmark::State& state) { longTimed(state, false); }
BENCHMARK(BM_long_coalesce)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
