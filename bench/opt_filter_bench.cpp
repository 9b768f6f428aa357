// MakeFilterNode over 1,000 restrictions of one table, against
// std::stable_sort of the same 1,000 (class, selectivity) pairs in a
// std::vector, in the same run. BM_cheap: classes 0 and 1 (single-value
// and two-bound ranges, alternating), so no exchange pass runs;
// "over_stable_sort" is the filter's time over the sort's (target at most
// 10: the filter also classifies, costs itself and its row estimates).
// BM_expensive: 1,000 class-2 comparisons, whose exchange pass considers
// every pair (quadratic in the set); its time is reported on its own.
// The statement is analysed once; its leaf comparisons are the predicates,
// with selectivities set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

constexpr int kPreds = 1000;
constexpr int kCols = 200;

// Ranges made by hand: a single value (class 0) or two bounds (class 1).
struct Ranges {
  std::vector<XLONG> w;
  size_t used = 0;
  explicit Ranges(int n) : w(static_cast<size_t>(n) * 32, 0) {}
  size_t node(std::initializer_list<XLONG> words) {
    const size_t at = used;
    for (XLONG x : words) w[used++] = x;
    return at;
  }
  void link(size_t from, size_t word, size_t to) { w[from + word] = static_cast<XLONG>((to - from) * 8); }
  size_t constant() {
    const size_t p = node({2105, 0, 0, 0, 0, 0});
    link(p, 4, node({1043, 0, 0, 0}));
    return p;
  }
  char* range(bool single) {
    const size_t lo = constant(), hi = single ? lo : constant();
    const size_t p = node({2146, 0, 0, 0, 0, 0, 0});
    link(p, 3, lo);
    link(p, 4, hi);
    return reinterpret_cast<char*>(&w[p]);
  }
};

struct FilterRun {
  OptEmitRequest r{kCols};
  excStatus_t st{};
  template <class Body>
  void run(benchmark::State& state, Body body) {
    excTry(
        r.env.exceptions, st, [&] { body(); },
        [&](excStatus_t& x) {
          state.SkipWithError(x.peType->acMessage);
          x.peType = nullptr;
        },
        excNoFinally);
  }
};

// One statement of kPreds comparisons; fn(builder, leaves) runs the rounds.
template <class Fn>
void withStatement(FilterRun& f, const std::string& text, Fn fn) {
  constexpr int64_t kAsBuilt = 2 | 4;
  std::string t = text;
  parsecb pcb{};
  envblock* env = &f.r.env;
  pcb.Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb.Chunkmgr = memCreateChunkSource(env, nullptr, nullptr, 1);
  xparser(env, t.data(), &pcb);
  MOB mob = nullptr;
  char* q = reinterpret_cast<char*>(semQuery(env, pcb.Chunkmgr, nullptr, kAsBuilt, &mob, nullptr));
  semCompactTree(env, q, mob);
  {
    PlanBuild b(env, q);
    fn(b, b.leafPredicates(0));
  }
  memDestroyChunkSource(env, pcb.Chunkmgr);
  hpFreeAll(env, x_CallHeap);
}

OptimizerInfo_t infoOf(PlanBuild& b) {
  OptimizerInfo_t info{};
  info.astTables = b.st().astTables;
  info.nTables = b.st().nTables;
  info.nColumns = b.st().nColumns;
  info.astColSymTab = b.st().astColSymTab;
  info.astSQT = b.st().astSubQTab;
  info.Predmgr = b.st().Predmgr;
  info.qsn = -1;
  return info;
}

std::string statement(const char* op) {
  std::string text = "select c1 from w where ";
  for (int k = 0; k < kPreds; ++k)
    text += (k ? " and c" : "c") + std::to_string(k % kCols + 1) + op + std::to_string(k + 1);
  return text;
}

// Selectivities spread over (0, 1) with repeats.
double selOf(int i) { return 1.0 / (2 + (i * 37) % 500); }

// The rounds of MakeFilterNode over the predicates ids, each in a memory
// object of its own over a scan of 10^7 rows; after(filter) runs untimed
// (but may time an anchor of its own). Answers the filter's seconds.
template <class After>
double filterRounds(benchmark::State& state, FilterRun& f, PlanBuild& b, const std::vector<PREDID>& ids,
                    int64_t* rounds, After after) {
  OptimizerInfo_t info = infoOf(b);
  QEP_t* scan = b.scan(0);
  scan->bCosted = 1;
  scan->stCost.fRows = 1e7f;
  double total = 0;
  for (auto _ : state) {
    MOB mob = mobInstantiate(&f.r.env, 64 * kPreds, 16 * kPreds, x_CallHeap);
    QEP_t* top = scan;
    auto a = Clock::now();
    MakeFilterNode(&f.r.env, &info, mob, nullptr, ids.data(), kPreds, &top, 0);
    auto m = Clock::now();
    benchmark::DoNotOptimize(top);
    after(top);
    mobFree(&f.r.env, mob, false);
    total += secs(a, m);
    ++*rounds;
    state.SetIterationTime(secs(a, m));
  }
  return total;
}

void BM_cheap(benchmark::State& state) {
  FilterRun f;
  Ranges ranges(kPreds);
  double filterSecs = 0, sortSecs = 0;
  int64_t rounds = 0;
  bool ordered = true;
  f.run(state, [&] {
    withStatement(f, statement(" <> "), [&](PlanBuild& b, const std::vector<PREDID>& ids) {
      if (static_cast<int>(ids.size()) != kPreds) return state.SkipWithError("not one predicate per comparison");
      std::vector<std::pair<int64_t, double>> pairs;
      for (int i = 0; i < kPreds; ++i) {
        semPredicate* p = pmGetPredicate(b.st().Predmgr, ids[static_cast<size_t>(i)]);
        p->pcExpr = ranges.range(i % 2 == 0);
        p->dSel = selOf(i);
        p->cFlags |= pmAPPLIED;
        pairs.push_back({i % 2, p->dSel});
      }
      filterSecs = filterRounds(state, f, b, ids, &rounds, [&](QEP_t* top) {
        std::vector<std::pair<int64_t, double>> v = pairs;
        auto s0 = Clock::now();
        std::stable_sort(v.begin(), v.end(), [](const auto& x, const auto& y) {
          return x.first != y.first ? x.first < y.first : x.second < y.second;
        });
        sortSecs += secs(s0, Clock::now());
        benchmark::DoNotOptimize(v.data());
        const auto* pi = static_cast<optPredInfo_t*>(top->Data);
        for (int i = 0; i < kPreds && ordered; ++i)
          ordered = pi->aPredClass[i] == v[static_cast<size_t>(i)].first &&
                    pmGetPredicate(b.st().Predmgr, pi->aPredIds[i])->dSel == v[static_cast<size_t>(i)].second;
      });
    });
  });
  if (rounds == 0) return;
  state.counters["over_stable_sort"] = filterSecs / sortSecs;
  state.counters["us_filter"] = filterSecs * 1e6 / static_cast<double>(rounds);
  state.counters["us_stable_sort"] = sortSecs * 1e6 / static_cast<double>(rounds);
  state.counters["same_order"] = ordered ? 1 : 0;
}
BENCHMARK(BM_cheap)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_expensive(benchmark::State& state) {
  FilterRun f;
  double filterSecs = 0;
  int64_t rounds = 0;
  f.run(state, [&] {
    withStatement(f, statement(" = "), [&](PlanBuild& b, const std::vector<PREDID>& ids) {
      if (static_cast<int>(ids.size()) != kPreds) return state.SkipWithError("not one predicate per comparison");
      for (int i = 0; i < kPreds; ++i) {
        semPredicate* p = pmGetPredicate(b.st().Predmgr, ids[static_cast<size_t>(i)]);
        p->dSel = selOf(i);
        p->cFlags |= pmAPPLIED;
        p->predCost.dExpectedTime = 0.001 * (1 + i % 7);
      }
      filterSecs = filterRounds(state, f, b, ids, &rounds, [](QEP_t*) {});
    });
  });
  if (rounds == 0) return;
  state.counters["ms_filter"] = filterSecs * 1e3 / static_cast<double>(rounds);
}
BENCHMARK(BM_expensive)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
