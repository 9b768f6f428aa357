// The parser entry over short statements that both grammars read (queries
// with joins, WHERE, GROUP BY and ORDER BY; INSERT VALUES; UPDATE; DELETE;
// CREATE TABLE), the call heap given back after each statement, against
// libpg_query's statement splitter on the same texts: a whole LALR parse of
// each statement that returns only its bounds.
//
// "ns_per_stmt" is the time of one statement; "x_ref" of BM_xparser is its
// time divided by the reference's, measured in the same run.
#include <benchmark/benchmark.h>
#include <pg_query.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/prs_request.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

const char* const kStatements[] = {
    "select a from t",
    "select a, b, c from t where a = 1",
    "select t.a, u.b from t join u on t.id = u.id where t.c > 10",
    "select a, count(*) from t group by a order by a",
    "select a, sum(b) from t where c between 1 and 10 group by a having sum(b) > 5 order by 2 desc",
    "select t.a from t left outer join u on t.a = u.a where u.b is null",
    "select a from t where b in (1, 2, 3) and c like 'x%'",
    "select a from t where exists (select b from u where u.b = t.a)",
    "select a + b * 2, c || 'x' from t order by a",
    "select distinct a from t where a <> 0 or b = 'abc'",
    "insert into t values (1, 'a', 2.5)",
    "insert into t (a, b) values (2, 'b')",
    "insert into t (a, b, c) values (3, 'c', null)",
    "update t set a = 1 where b = 2",
    "update t set a = a + 1, b = 'x' where c > 3",
    "delete from t where a = 1",
    "delete from t where b < 10 and c = 'z'",
    "create table t (a int not null, b char(10), c decimal(10, 2))",
    "create table u (id int primary key, name varchar(40), d date)",
    "select a, b from t where a > 5 order by b",
};
constexpr int kCount = sizeof kStatements / sizeof kStatements[0];

struct Request : PrsBenchRequest {
  Request() {
    for (const char* s : kStatements) texts.emplace_back(s);
  }
  // One statement from fresh call-heap memory to its statement kind.
  int64_t parse(std::string& text) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    int64_t kind = xparser(&env, text.data(), &pcb);
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
    return kind;
  }
  std::vector<std::string> texts;
};

int64_t splitAll() {
  int64_t n = 0;
  for (const char* s : kStatements) {
    PgQuerySplitResult r = pg_query_split_with_parser(s);
    n += r.n_stmts;
    pg_query_free_split_result(r);
  }
  return n;
}

// The reference's nanoseconds per statement, measured once on first use.
double referenceNs() {
  static const double ns = [] {
    if (splitAll() != kCount) {
      std::fprintf(stderr, "the reference does not read every statement\n");
      std::abort();
    }
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.5) {
      benchmark::DoNotOptimize(splitAll());
      ++rounds;
      t1 = Clock::now();
    }
    return secs(t0, t1) * 1e9 / static_cast<double>(rounds * kCount);
  }();
  return ns;
}

void BM_xparser(benchmark::State& state) {
  Request rq;
  // Every statement must parse: a failure raises, and there is no frame here.
  excStatus_t st;
  bool failed = false;
  excTry(
      rq.env.exceptions, st,
      [&] {
        for (std::string& s : rq.texts) rq.parse(s);
      },
      [&](excStatus_t& x) {
        std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
        failed = true;
        x.peType = nullptr;
      },
      excNoFinally);
  if (failed) {
    state.SkipWithError("a statement does not parse");
    return;
  }
  double ref = referenceNs();
  Clock::time_point t0 = Clock::now();
  for (auto _ : state)
    for (std::string& s : rq.texts) benchmark::DoNotOptimize(rq.parse(s));
  double ns = secs(t0, Clock::now()) * 1e9 / static_cast<double>(state.iterations() * kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["ns_per_stmt"] = ns;
  state.counters["x_ref"] = ns / ref;
}
BENCHMARK(BM_xparser);

void BM_pg_query_split(benchmark::State& state) {
  Clock::time_point t0 = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(splitAll());
  double ns = secs(t0, Clock::now()) * 1e9 / static_cast<double>(state.iterations() * kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["ns_per_stmt"] = ns;
}
BENCHMARK(BM_pg_query_split);

}  // namespace
