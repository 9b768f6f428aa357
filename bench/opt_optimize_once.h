// One round of the optimizer benchmarks: the statement parsed, analysed and
// compacted (untimed), then the optimizer's step timed; and the SQLite
// anchor they are measured against: sqlite3_prepare_v2 with
// sqlite3_finalize of the same text over the same tables (an in-memory
// database with 1,000 rows a table, analysed).
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"

// Seconds of optimize(env, &st, q) -> plan; release(env, plan) runs after
// the timing. *planned is cleared when no plan comes. flat: each WHERE
// conjunct made a predicate of its own first (untimed), as the rewriting
// leaves them.
template <class Optimize, class Release>
double optimizeTimed(OptEmitRequest& r, const std::string& sql, bool* planned, bool flat, Optimize&& optimize,
                     Release&& release) {
  constexpr int64_t kAsBuilt = 2 | 4;
  std::string text = sql;
  envblock* env = &r.env;
  parsecb pcb{};
  pcb.Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb.Chunkmgr = memCreateChunkSource(env, nullptr, nullptr, 1);
  xparser(env, text.data(), &pcb);
  MOB mob = nullptr;
  char* q = reinterpret_cast<char*>(semQuery(env, pcb.Chunkmgr, nullptr, kAsBuilt, &mob, nullptr));
  semCompactTree(env, q, mob);
  if (flat) planFlattenWhere(env, mob, q);
  double t = 0;
  {
    PlanBuild b(env, q);
    auto a = Clock::now();
    QEP_t* plan = optimize(env, &b.st(), q);
    t = secs(a, Clock::now());
    benchmark::DoNotOptimize(plan);
    *planned = *planned && plan != nullptr;
    if (plan) release(env, plan);
  }
  memDestroyChunkSource(env, pcb.Chunkmgr);
  hpFreeAll(env, x_CallHeap);
  return t;
}

// Seconds of OptimizeQEP.
inline double optimizeOnce(OptEmitRequest& r, const std::string& sql, bool* planned, bool flat = false) {
  return optimizeTimed(
      r, sql, planned, flat, [](envblock* env, optPlanInfo_t* st, char* q) { return OptimizeQEP(env, st, q); },
      [](envblock*, QEP_t*) {});
}

// The anchor's tables: t, and u unless onlyT.
struct OptSqlite {
  sqlite3* db = nullptr;
  explicit OptSqlite(bool onlyT = false) {
    sqlite3_open(":memory:", &db);
    exec("create table t (a integer, b integer, c decimal(10, 2), d varchar(20), id integer)");
    if (!onlyT) exec("create table u (id integer, a integer, b integer, name varchar(40))");
    exec("begin");
    for (int i = 0; i < 1000; i++) {
      const std::string n = std::to_string(i);
      exec("insert into t values (" + n + ", " + n + ", 1.5, 'x', " + n + ")");
      if (!onlyT) exec("insert into u values (" + n + ", " + n + ", " + n + ", 'n')");
    }
    exec("commit");
    exec("analyze");
  }
  ~OptSqlite() { sqlite3_close(db); }
  OptSqlite(const OptSqlite&) = delete;
  OptSqlite& operator=(const OptSqlite&) = delete;
  void exec(const std::string& s) { sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr); }
  // One prepare and finalize; seconds. *ok (when given) says it compiled.
  double prepare(const char* text, bool* ok = nullptr) {
    sqlite3_stmt* st = nullptr;
    auto a = Clock::now();
    const bool good = sqlite3_prepare_v2(db, text, -1, &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    const double t = secs(a, Clock::now());
    if (ok) *ok = *ok && good;
    return t;
  }
};

// Rounds of once(r, sql, &planned) beside the anchor's prepare of the same
// text; the counters over_sqlite, us_optimize, us_sqlite and planned.
// inTransaction: the user's transaction open (grouping's key look-ups ask the
// engine in it).
template <class Once>
void runAgainstSqlite(benchmark::State& state, const std::string& sql, bool inTransaction, Once&& once) {
  OptEmitRequest r{1};
  if (inTransaction) r.user.trncor = 1;
  OptSqlite lite;
  double ours = 0, theirs = 0;
  int64_t rounds = 0;
  bool planned = true;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          const double o = once(r, sql, &planned);
          const double s = lite.prepare(sql.c_str());
          ours += o;
          theirs += s;
          ++rounds;
          state.SetIterationTime(o);
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  if (rounds == 0) return;
  state.counters["over_sqlite"] = ours / theirs;
  state.counters["us_optimize"] = ours * 1e6 / static_cast<double>(rounds);
  state.counters["us_sqlite"] = theirs * 1e6 / static_cast<double>(rounds);
  state.counters["planned"] = planned ? 1 : 0;
}
