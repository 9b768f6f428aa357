// Semantic rewriting (semOpt, with the passes built so far: the block
// rewrite with HAVING to WHERE, OR factoring, range merge and the push-down
// into nested tables, and the WHERE wrapping of sub-queries) against
// SQLite's whole statement preparation.
//
// A statement's rewriting time is its analysis with rewriting (semQuery,
// flags 7: the tree as built, neither compacted nor matched) less its
// analysis without (flags 6), each from fresh call-heap memory.
// BM_rewrite_vs_sqlite: the analysis benchmark's statements, a WHERE of 200
// comparisons over 20 columns, an OR of 100 two-conjunct branches and three
// conjuncts pushed into a derived table kept nested;
// "over_sqlite" is the rewriting's time over sqlite3_prepare_v2 with
// sqlite3_finalize of the same texts over the same tables in memory (target
// at most 1). BM_rewrite_conjuncts/N: a WHERE of N ANDed comparisons over 50
// columns in parenthesised groups of 500; "ns_per_conjunct", and at 40,000
// "over_1000", its time per conjunct over that at 1,000 (target at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

std::vector<std::string> statements() {
  std::vector<std::string> s(std::begin(kSemBenchStatements), std::end(kSemBenchStatements));
  std::string w = "select w1 from w where ";
  for (int k = 0; k < 200; ++k)
    w += (k ? " and w" : "w") + std::to_string(1 + k % 20) + (k % 2 ? " < " : " > ") + std::to_string(k);
  s.push_back(w);
  std::string o = "select w1 from w where ";
  for (int g = 0; g < 10; ++g) {
    o += g ? " or (" : "(";
    for (int k = 0; k < 10; ++k) {
      const std::string v = std::to_string(g * 10 + k);
      o += (k ? " or (w1 = " : "(w1 = ") + v + " and w2 = " + v + ")";
    }
    o += ")";
  }
  s.push_back(o);
  // Three conjuncts moved into a nested table kept for its DISTINCT.
  s.push_back(
      "select d.w1 from (select distinct w1, w2, w3 + w4 as x from w) d where d.w1 > 1 and d.w2 < 5 and d.x = 7");
  return s;
}

std::string conjuncts(int n) {
  std::string s = "select w1 from w where ";
  for (int k = 0; k < n; ++k) {
    if (k % 500 == 0) s += k ? ") and (" : "(";
    else s += " and ";
    s += "w" + std::to_string(1 + k % 50) + (k % 2 ? " < " : " > ") + std::to_string(k);
  }
  return s + ")";
}

struct Request : SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    for (int k = 1; k <= 50; ++k) col(12, "W" + std::to_string(k), integerT);
  }
  void run(std::string& text, int64_t flags) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &pcb);
    MOB mob = nullptr;
    benchmark::DoNotOptimize(semQuery(&env, pcb.Chunkmgr, nullptr, flags, &mob, nullptr));
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
  }
  bool check(std::vector<std::string>& texts) {
    excStatus_t st;
    bool failed = false;
    excTry(
        env.exceptions, st, [&] { for (std::string& s : texts) run(s, 7); },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          failed = true;
          x.peType = nullptr;
        },
        excNoFinally);
    return !failed;
  }
  // Nanoseconds of one pass over the texts with the flags, the fastest of
  // several rounds of at least `seconds` each.
  double ns(std::vector<std::string>& texts, int64_t flags, double seconds) {
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
      int64_t rounds = 0;
      Clock::time_point t0 = Clock::now(), t1 = t0;
      while (secs(t0, t1) < seconds || rounds == 0) {
        for (std::string& s : texts) run(s, flags);
        ++rounds;
        t1 = Clock::now();
      }
      best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
    }
    return best;
  }
  double rewriteNs(std::vector<std::string>& texts, double seconds) {
    return ns(texts, 7, seconds) - ns(texts, 6, seconds);
  }
};

double sqliteNs(const std::vector<std::string>& texts) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, kSemBenchSqliteTables, nullptr, nullptr, nullptr);
  std::string ddl = "create table w (w1 int";
  for (int k = 2; k <= 50; ++k) ddl += ", w" + std::to_string(k) + " int";
  ddl += ");";
  sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
  auto all = [&] {
    for (const std::string& s : texts) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, s.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite refuses: %s\n", sqlite3_errmsg(db));
        std::abort();
      }
      sqlite3_finalize(st);
    }
  };
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.3 || rounds == 0) {
      all();
      ++rounds;
      t1 = Clock::now();
    }
    best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
  }
  sqlite3_close(db);
  return best;
}

void BM_rewrite_vs_sqlite(benchmark::State& state) {
  Request rq;
  std::vector<std::string> texts = statements();
  if (!rq.check(texts)) {
    state.SkipWithError("a statement is refused");
    return;
  }
  double rewrite = 0;
  for (auto _ : state) rewrite = rq.rewriteNs(texts, 0.3);
  const double n = static_cast<double>(texts.size());
  state.counters["rewrite_ns_per_stmt"] = rewrite / n;
  state.counters["sqlite_ns_per_stmt"] = sqliteNs(texts) / n;
  state.counters["over_sqlite"] = rewrite / sqliteNs(texts);
}
BENCHMARK(BM_rewrite_vs_sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

double perConjunct(Request& rq, int n) {
  std::vector<std::string> one = {conjuncts(n)};
  return rq.rewriteNs(one, 0.3) / n;
}

void BM_rewrite_conjuncts(benchmark::State& state) {
  Request rq;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> one = {conjuncts(n)};
  if (!rq.check(one)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double per = 0;
  for (auto _ : state) per = perConjunct(rq, n);
  state.counters["ns_per_conjunct"] = per;
  if (n == 40000) state.counters["over_1000"] = per / perConjunct(rq, 1000);
}
BENCHMARK(BM_rewrite_conjuncts)->Arg(1000)->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
