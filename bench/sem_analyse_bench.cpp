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
#include "bench/prs_request.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/dd/testing/ddfakecat.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semtype.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

const char* const kStatements[] = {
    "select a from t",
    "select a, b, c from t where a = 1",
    "select t.a, u.b from t join u on t.id = u.id where t.c > 10",
    "select a, count(*) from t group by a order by a",
    "select a, sum(b) from t where c between 1 and 10 group by a having sum(b) > 5 order by 2 desc",
    "select t.a from t left outer join u on t.a = u.a where u.b is null",
    "select a from t where b in (1, 2, 3) and d like 'x%'",
    "select a from t where exists (select b from u where u.b = t.a)",
    "select a + b * 2, d || 'x' from t order by a",
    "select distinct a from t where a <> 0 or d = 'abc'",
    "insert into t values (1, 2, 2.5, 'a', 3)",
    "insert into t (a, d) values (2, 'b')",
    "insert into t (a, d, c) values (3, 'c', null)",
    "update t set a = 1 where b = 2",
    "update t set a = a + 1, d = 'x' where c > 3",
    "delete from t where a = 1",
    "delete from t where b < 10 and d = 'z'",
    "select a, b from t where a > 5 order by b",
};
constexpr int kCount = sizeof kStatements / sizeof kStatements[0];

struct Request : PrsBenchRequest {
  Request() {
    for (const char* s : kStatements) texts.emplace_back(s);
    user.pstDiag = &diag;
    ddFakeInit(&env);
    x_dbdesc[0] = dbdesc{};
    std::snprintf(x_dbdesc[0].acLocationName, sizeof x_dbdesc[0].acLocationName, "MAINDB");
    env.curdb = 0;
    std::snprintf(user.achCurrentSqlid, sizeof user.achCurrentSqlid, "SALES");
    env.secuoff = 1;  // privileges are not checked yet: the phase would refuse
    ddFakeCatReset();
    ddFakeAddDatabase("MAINDB", 0, true);
    ddFakeAddSchema(&env, "SALES", 1, 1);
    int64_t aid = 1000;
    auto col = [&](int64_t table, const char* name, WdbDataType type) {
      ddFakeAddTypedColumn(&env, table, 0, name, type, 200 + (type >> 24), ++aid, 0x3);
    };
    ddFakeAddTable(&env, "SALES", "T", 'B', 10, 0);
    col(10, "A", integerT);
    col(10, "B", integerT);
    col(10, "C", semMakeDecimal(10, 2));
    col(10, "D", varcharT | 20);
    col(10, "ID", integerT);
    ddFakeAddTable(&env, "SALES", "U", 'B', 11, 0);
    col(11, "ID", integerT);
    col(11, "A", integerT);
    col(11, "B", integerT);
    col(11, "NAME", varcharT | 40);
  }
  ~Request() {
    ddFakeReset(&env);
    ddFakeCatReset();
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
  diagHeader diag{};
  std::vector<std::string> texts;
};

struct Sqlite {
  Sqlite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "create table t (a int, b int, c decimal(10, 2), d varchar(20), id int);"
                 "create table u (id int, a int, b int, name varchar(40));",
                 nullptr, nullptr, nullptr);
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
