// The predicate manager over one statement of 2,000 conjuncts over 50
// tables (P1..P50 of ten integer columns): per group of four, an equi-join,
// a post-join restriction (a sum of two tables' columns) and two
// restrictions (<> a constant, which the range merge of the rewriting leaves
// apart), in parenthesised groups of 500. Each round parses, analyses,
// rewrites and compacts the statement afresh, untimed.
// BM_create: "over_sort" is CreatePredMgr's time over std::sort of the same
// identifiers, in a std::vector in their starting order, with the manager's
// own order of predicates over its classified table (target at most 30);
// "preds" the predicates it collected.
// BM_queries: GetRestrictionsOnTab on every table and Get_Tab1_Tab2_Joins on
// every joined pair against std::unordered_map<uint64_t,
// std::span<int64_t>>::find on the same keys holding the same answers;
// "tab_over_map" and "pair_over_map" (targets at most 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/cost/costpm.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

constexpr int kTables = 50;
constexpr int kCols = 10;
constexpr int kConjuncts = 2000;
constexpr int64_t kRewritten = 1 | 2 | 4;

std::string statement() {
  std::string s = "select p1.c1 from p1";
  for (int t = 2; t <= kTables; ++t) s += ", p" + std::to_string(t);
  s += " where ";
  auto c = [](int t, int k) { return "p" + std::to_string(t) + ".c" + std::to_string(1 + k % kCols); };
  for (int k = 0; k < kConjuncts; ++k) {
    if (k % 500 == 0) s += k ? ") and (" : "(";
    else s += " and ";
    const int a = 1 + k % kTables;
    const int b = 1 + (a + k / kTables) % kTables;  // another table than a
    const int b2 = b == a ? 1 + a % kTables : b;
    switch (k % 4) {
      case 0: s += c(a, k) + " = " + c(b2, k / 7); break;
      case 1: s += c(a, k) + " + " + c(b2, k / 3) + " > " + std::to_string(k); break;
      default: s += c(a, k) + " <> " + std::to_string(k); break;
    }
  }
  return s + ")";
}

// The manager's order: restrictions and joins by tables then columns,
// post-join and group restrictions after them by descending qsn; ties to
// the larger identifier.
int rankOf(ePredClass c) { return c == GROUP_RESTRICT ? 2 : c == JOIN_RESTRICT ? 1 : 0; }
bool before(const semPredicate* t, PREDID x, PREDID y) {
  const semPredicate& a = t[x];
  const semPredicate& b = t[y];
  const int ra = rankOf(a.eClass), rb = rankOf(b.eClass);
  if (ra != rb) return ra < rb;
  if (ra > 0) {
    if (a.qsn != b.qsn) return a.qsn > b.qsn;
    return x > y;
  }
  if (a.loTin != b.loTin) return a.loTin < b.loTin;
  if (a.hiTin != b.hiTin) return a.hiTin < b.hiTin;
  if (a.loCol != b.loCol) return a.loCol < b.loCol;
  if (a.hiCol != b.hiCol) return a.hiCol < b.hiCol;
  return x > y;
}

// The database slots exist before the request sets slot 0 up.
struct Slots {
  Slots() { standinTables(); }
};

struct Request : Slots, SemBenchRequest {
  std::string text = statement();
  parsecb pcb{};
  XLONG* root = nullptr;

  Request() {
    for (int t = 1; t <= kTables; ++t) {
      ddFakeAddTable(&env, "SALES", ("P" + std::to_string(t)).c_str(), 'B', 100 + t, 0);
      for (int k = 1; k <= kCols; ++k) col(100 + t, "C" + std::to_string(k), integerT);
    }
  }
  // The compacted statement, from fresh call-heap memory.
  void prepare() {
    pcb = parsecb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    std::string copy = text;
    xparser(&env, copy.data(), &pcb);
    MOB mob = nullptr;
    root = reinterpret_cast<XLONG*>(semQuery(&env, pcb.Chunkmgr, nullptr, kRewritten, &mob, nullptr));
    semCompactTree(&env, reinterpret_cast<char*>(root), mob);
  }
  PREDMGR* create() {
    return CreatePredMgr(&env, reinterpret_cast<char*>(root), reinterpret_cast<semCST_t*>(semLinked(root, semQUERY_rpCST)),
                         reinterpret_cast<optAST_t*>(semLinked(root, semQUERY_rpAST)),
                         reinterpret_cast<semQST_t*>(semLinked(root, semQUERY_rpQST)), root[semQUERY_nSubqueries],
                         root[semQUERY_nTins], root[semQUERY_nCols], {GetPredicateSelectivity, cosCostExpr});
  }
  void release() {
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
  }
  // Runs fn under the request's exception frame; false when it raised.
  template <typename F>
  bool guarded(F fn) {
    excStatus_t st;
    bool failed = false;
    excTry(
        env.exceptions, st, fn,
        [&](excStatus_t& x) {
          std::fprintf(stderr, "refused: %s\n", x.peType->acMessage);
          failed = true;
          x.peType = nullptr;
        },
        excNoFinally);
    return !failed;
  }
};

void BM_create(benchmark::State& state) {
  Request r;
  double create = 0, sort = 0;
  int64_t rounds = 0, preds = 0;
  std::vector<int64_t> ids;
  const bool ok = r.guarded([&] {
    for (auto _ : state) {
      r.prepare();
      Clock::time_point t0 = Clock::now();
      PREDMGR* pm = r.create();
      benchmark::DoNotOptimize(pm);
      Clock::time_point t1 = Clock::now();
      preds = pmGetNumPreds(pm);
      ids.resize(static_cast<size_t>(preds));
      for (PREDID i = 0; i < preds; i++) ids[static_cast<size_t>(i)] = i;
      const semPredicate* t = pm->aPredInfoTable;
      Clock::time_point s0 = Clock::now();
      std::sort(ids.begin(), ids.end(), [t](int64_t x, int64_t y) { return before(t, x, y); });
      benchmark::DoNotOptimize(ids.data());
      Clock::time_point s1 = Clock::now();
      create += secs(t0, t1);
      sort += secs(s0, s1);
      rounds++;
      r.release();
    }
  });
  if (!ok) {
    state.SkipWithError("the statement is refused");
    return;
  }
  state.counters["preds"] = static_cast<double>(preds);
  state.counters["create_us"] = create / static_cast<double>(rounds) * 1e6;
  state.counters["sort_us"] = sort / static_cast<double>(rounds) * 1e6;
  state.counters["over_sort"] = create / sort;
}
BENCHMARK(BM_create)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_queries(benchmark::State& state) {
  Request r;
  double tab = 0, tabMap = 0, pair = 0, pairMap = 0;
  int64_t tabKeys = 0, pairKeys = 0, sink = 0;
  const bool ok = r.guarded([&] {
    r.prepare();
    PREDMGR* pm = r.create();
    const TIN n = pm->maxTIN;
    std::vector<TIN> tins;
    std::vector<std::pair<TIN, TIN>> pairs;
    std::unordered_map<uint64_t, std::span<int64_t>> onTab, onPair;
    for (TIN t = 0; t < n; t++) {
      int64_t* run = nullptr;
      const int64_t k = GetRestrictionsOnTab(pm, t, &run, 0);
      tins.push_back(t);
      if (k) onTab.emplace(static_cast<uint64_t>(t), std::span<int64_t>(run, static_cast<size_t>(k)));
      for (TIN u = t + 1; u < n; u++) {
        const int64_t j = Get_Tab1_Tab2_Joins(pm, t, u, &run, 0);
        if (!j) continue;
        pairs.emplace_back(t, u);
        onPair.emplace(static_cast<uint64_t>(t) << 32 | static_cast<uint64_t>(u),
                       std::span<int64_t>(run, static_cast<size_t>(j)));
      }
    }
    constexpr int kPasses = 2000;
    for (auto _ : state) {
      Clock::time_point a = Clock::now();
      for (int p = 0; p < kPasses; p++)
        for (TIN t : tins) {
          int64_t* run = nullptr;
          sink += GetRestrictionsOnTab(pm, t, &run, 0);
          benchmark::DoNotOptimize(run);
        }
      Clock::time_point b = Clock::now();
      for (int p = 0; p < kPasses; p++)
        for (TIN t : tins) {
          auto it = onTab.find(static_cast<uint64_t>(t));
          if (it != onTab.end()) {
            sink += static_cast<int64_t>(it->second.size());
            benchmark::DoNotOptimize(it->second.data());
          }
        }
      Clock::time_point c = Clock::now();
      for (int p = 0; p < kPasses; p++)
        for (auto [t, u] : pairs) {
          int64_t* run = nullptr;
          sink += Get_Tab1_Tab2_Joins(pm, t, u, &run, 0);
          benchmark::DoNotOptimize(run);
        }
      Clock::time_point d = Clock::now();
      for (int p = 0; p < kPasses; p++)
        for (auto [t, u] : pairs) {
          auto it = onPair.find(static_cast<uint64_t>(t) << 32 | static_cast<uint64_t>(u));
          if (it != onPair.end()) {
            sink += static_cast<int64_t>(it->second.size());
            benchmark::DoNotOptimize(it->second.data());
          }
        }
      Clock::time_point e = Clock::now();
      tab += secs(a, b);
      tabMap += secs(b, c);
      pair += secs(c, d);
      pairMap += secs(d, e);
      tabKeys += kPasses * static_cast<int64_t>(tins.size());
      pairKeys += kPasses * static_cast<int64_t>(pairs.size());
    }
    r.release();
  });
  if (!ok) {
    state.SkipWithError("the statement is refused");
    return;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["tab_ns"] = tab / static_cast<double>(tabKeys) * 1e9;
  state.counters["tab_map_ns"] = tabMap / static_cast<double>(tabKeys) * 1e9;
  state.counters["pair_ns"] = pair / static_cast<double>(pairKeys) * 1e9;
  state.counters["pair_map_ns"] = pairMap / static_cast<double>(pairKeys) * 1e9;
  state.counters["pairs"] = static_cast<double>(pairKeys) / static_cast<double>(state.iterations()) / 2000.0;
  state.counters["tab_over_map"] = tab / tabMap;
  state.counters["pair_over_map"] = pair / pairMap;
}
BENCHMARK(BM_queries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
