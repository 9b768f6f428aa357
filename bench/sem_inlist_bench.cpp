// IN lists through semantic rewriting's block pass (range merge and filter
// pull-out) against std::sort plus std::unique of the same values in a
// std::vector<int64_t>, measured in the same run.
//
// A statement's rewriting time is its analysis with rewriting (semQuery,
// flags 7) less its analysis without (flags 6). BM_inlist_or_chain: a WHERE
// "w1 = v1 OR ... OR w1 = v900" of distinct values, a tenth of them
// repeated; BM_inlist_list/N: "w1 = 0 OR w1 IN (v1, ..., vN)". Counters:
// "over_sort", the rewriting's time over the sort's (target at most 50 at
// N = 10,000); at 100,000 "per_value_over_10000", its time per value over
// that at 10,000 (target at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// N distinct values in a fixed shuffled order.
std::vector<int64_t> values(int n) {
  std::vector<int64_t> v(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) v[static_cast<size_t>(k)] = 1 + 7 * static_cast<int64_t>(k);
  std::mt19937_64 rng(42);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

std::string orChain(const std::vector<int64_t>& v) {
  std::string s = "select w1 from w where ";
  for (size_t k = 0; k < v.size(); ++k) s += (k ? " or w1 = " : "w1 = ") + std::to_string(v[k]);
  return s;
}

std::string list(const std::vector<int64_t>& v) {
  std::string s = "select w1 from w where w1 = 0 or w1 in (";
  for (size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + std::to_string(v[k]);
  return s + ")";
}

struct Request : SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    col(12, "W1", integerT);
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
  bool check(std::string& text) {
    excStatus_t st;
    bool failed = false;
    excTry(
        env.exceptions, st, [&] { run(text, 7); },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          failed = true;
          x.peType = nullptr;
        },
        excNoFinally);
    return !failed;
  }
  // The fastest of three rounds of at least `seconds` each.
  double ns(std::string& text, int64_t flags, double seconds) {
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
      int64_t rounds = 0;
      Clock::time_point t0 = Clock::now(), t1 = t0;
      while (secs(t0, t1) < seconds || rounds == 0) {
        run(text, flags);
        ++rounds;
        t1 = Clock::now();
      }
      best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
    }
    return best;
  }
  double rewriteNs(std::string& text) { return ns(text, 7, 0.3) - ns(text, 6, 0.3); }
};

double sortNs(const std::vector<int64_t>& v) {
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.2 || rounds == 0) {
      std::vector<int64_t> w = v;
      std::sort(w.begin(), w.end());
      w.erase(std::unique(w.begin(), w.end()), w.end());
      benchmark::DoNotOptimize(w.data());
      ++rounds;
      t1 = Clock::now();
    }
    best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
  }
  return best;
}

void BM_inlist_or_chain(benchmark::State& state) {
  Request rq;
  std::vector<int64_t> v = values(900);
  for (size_t k = 0; k < 90; ++k) v[900 - 1 - k] = v[k * 7];  // a tenth repeated
  std::string text = orChain(v);
  if (!rq.check(text)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double rewrite = 0;
  for (auto _ : state) rewrite = rq.rewriteNs(text);
  state.counters["rewrite_us"] = rewrite / 1e3;
  state.counters["over_sort"] = rewrite / sortNs(v);
}
BENCHMARK(BM_inlist_or_chain)->Iterations(1)->Unit(benchmark::kMillisecond);

double perValue(Request& rq, int n) {
  std::string text = list(values(n));
  return rq.rewriteNs(text) / n;
}

void BM_inlist_list(benchmark::State& state) {
  Request rq;
  const int n = static_cast<int>(state.range(0));
  const std::vector<int64_t> v = values(n);
  std::string text = list(v);
  if (!rq.check(text)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double rewrite = 0;
  for (auto _ : state) rewrite = rq.rewriteNs(text);
  state.counters["rewrite_ns_per_value"] = rewrite / n;
  state.counters["over_sort"] = rewrite / sortNs(v);
  if (n == 100000) state.counters["per_value_over_10000"] = (rewrite / n) / perValue(rq, 10000);
}
BENCHMARK(BM_inlist_list)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
