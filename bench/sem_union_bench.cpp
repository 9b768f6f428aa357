// A block over a view that is a UNION ALL of 32 members of 200 columns
// each (the parser's limit of 32 query blocks a text): SELECT c7, c130,
// SUM(c42) FROM uv GROUP BY c7, c130 through parse, analysis and rewriting
// (semQuery, flags 7: the tree as built, its grouping folded into the
// members and the members narrowed to four fields), against
// sqlite3_prepare_v2 with sqlite3_finalize of the same statement over the
// same view in an in-memory database. "over_sqlite" is the ratio (target at
// most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int kMembers = 32, kColumns = 200;
constexpr int64_t kTable = 13, kView = 70;

std::string memberText(int m) {
  std::string s = "select ";
  for (int c = 1; c <= kColumns; ++c) s += (c > 1 ? ", c" : "c") + std::to_string(c);
  return s + " from w where c1 > " + std::to_string(m);
}

std::string viewText() {
  std::string s;
  for (int m = 0; m < kMembers; ++m) s += (m ? " union all " : "") + memberText(m);
  return s;
}

const char* const kStatement = "select c7, c130, sum(c42) from uv group by c7, c130";

struct Request : SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', kTable, 0);
    for (int c = 1; c <= kColumns; ++c) col(kTable, "C" + std::to_string(c), integerT);
  }
  // One statement parsed and analysed with the flags; the tree and its MOB
  // stay until the call heap is freed.
  XLONG* analyse(std::string& text, int64_t flags, MOB* mob, parsecb* pcb) {
    *pcb = parsecb{};
    pcb->Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb->Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb->Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), pcb);
    *mob = nullptr;
    return reinterpret_cast<XLONG*>(semQuery(&env, pcb->Chunkmgr, nullptr, flags, mob, nullptr));
  }
  // The view as CREATE VIEW stores it: analysed as built, swizzled, its
  // bytes the catalog's blob, its columns the union's headings.
  bool storeView() {
    std::string text = viewText();
    bool ok = true;
    excStatus_t st;
    excTry(
        env.exceptions, st,
        [&] {
          MOB mob = nullptr;
          parsecb pcb{};
          XLONG* q = analyse(text, 4, &mob, &pcb);
          semSwizzleTree(&env, reinterpret_cast<char*>(q), mob);
          std::string bytes(static_cast<size_t>(mobVirtualSize(mob)), '\0');
          mobCopy(&env, mob, bytes.data());
          ddFakeAddTable(&env, "SALES", "UV", 'R', kView, 0);
          for (int c = 1; c <= kColumns; ++c) col(kView, "C" + std::to_string(c), integerT);
          standinBlobPut(kView + 5000, bytes);
          ddFakeCatRow(5820, {kView}, {kView + 5000, static_cast<int64_t>(bytes.size())});
          memDestroyChunkSource(&env, pcb.Chunkmgr);
        },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "view refused: %s\n", x.peType->acMessage);
          ok = false;
          x.peType = nullptr;
        },
        excNoFinally);
    hpFreeAll(&env, x_CallHeap);
    return ok;
  }
  void run(std::string& text) {
    MOB mob = nullptr;
    parsecb pcb{};
    benchmark::DoNotOptimize(analyse(text, 7, &mob, &pcb));
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
  }
  bool check(std::string& text) {
    bool ok = true;
    excStatus_t st;
    excTry(
        env.exceptions, st, [&] { run(text); },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          ok = false;
          x.peType = nullptr;
        },
        excNoFinally);
    return ok;
  }
};

// Nanoseconds of fn, the fastest of three rounds of at least 0.3 s.
template <class Fn>
double fastestNs(Fn&& fn) {
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.3 || rounds == 0) {
      fn();
      ++rounds;
      t1 = Clock::now();
    }
    best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
  }
  return best;
}

double sqliteNs() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string ddl = "create table w (c1 int";
  for (int c = 2; c <= kColumns; ++c) ddl += ", c" + std::to_string(c) + " int";
  sqlite3_exec(db, (ddl + ");").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, ("create view uv as " + viewText() + ";").c_str(), nullptr, nullptr, nullptr);
  const double ns = fastestNs([&] {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, kStatement, -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite refuses: %s\n", sqlite3_errmsg(db));
      std::abort();
    }
    sqlite3_finalize(st);
  });
  sqlite3_close(db);
  return ns;
}

void BM_union_fold_vs_sqlite(benchmark::State& state) {
  Request rq;
  std::string text = kStatement;
  if (!rq.storeView() || !rq.check(text)) {
    state.SkipWithError("the view or the statement is refused");
    return;
  }
  double ours = 0;
  for (auto _ : state) ours = fastestNs([&] { rq.run(text); });
  const double theirs = sqliteNs();
  state.counters["ns_per_stmt"] = ours;
  state.counters["sqlite_ns_per_stmt"] = theirs;
  state.counters["over_sqlite"] = ours / theirs;
}
BENCHMARK(BM_union_fold_vs_sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
