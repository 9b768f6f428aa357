// Predicate simplification (pass 2 of semantic rewriting) against SQLite's
// whole statement preparation.
//
// Pass 2's time is a statement's analysis with rewriting (semQuery, flags
// 7) less the same with pass 2 replaced by a walk that does nothing, each
// from fresh call-heap memory. BM_arith_vs_sqlite: a WHERE of 50 comparisons
// with arithmetic (folds, the normal form, each merge rule's family, the
// identities, sums of 10 terms); "over_sqlite" is pass 2's time over
// sqlite3_prepare_v2 with sqlite3_finalize of the same text over the same
// table in memory (target at most 0.5). BM_arith_long/N: "c <> a - 1 - ...
// - 1" and "c <> a + b + a + b ..." of N terms; "ns_per_term", and at
// 10,000 "over_100", the time per term over that at 100 (target at most 2).
// BM_compare_vs_sqlite: a WHERE of 1,000 comparisons over four tables whose
// constants are gathered on one side or whose parts move across, in
// parenthesised groups of 50; "over_sqlite" as above (target at most 1).
// BM_dupand/N: pass 8 (duplicate conjuncts) over a WHERE of N comparisons,
// a tenth repeating an earlier one and a tenth mirroring one, in groups of
// 50; "ns_per_conjunct", "over_sqlite", and at 10,000 "over_1000", the time
// per conjunct over that at 1,000 (target at most 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/sem_request.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

semWalkDir_t noPass(char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void*) { return semStopDescent; }

std::string predicates() {
  const char* forms[] = {
      "w1 + 3 > w2",
      "w3 - 3 > w4",
      "w5 * 2 >= w6",
      "(2 + w7) + (3 + w8) > 12",
      "(w9 - 1) + (w10 - 2) < 6",
      "(w11 + 1) - (w12 - 2) > 0",
      "10 - (3 - w13) > w14",
      "(w15 - 3) - 4 > -5",
      "2 * (3 * w16) > 20",
      "(2 * w17) * (3 * w18) > 100",
      "(d1 / 2.0) * (d2 / 4.0) > 0.3",
      "6.0 / (d3 / 2.0) > 3",
      "(d4 / 2.0) / (d5 * 4.0) > 0.1",
      "(d6 + 1.25) + (d7 + 2.5) > 8",
      "w19 + 0 = w20 - 2",
      "1 * w1 < w2",
      "0 * w3 = 0",
      "w4 - 1 - 1 - 1 = 0",
      "2 + (3 * w5) > 10",
      "w6 + 1 + w7 + 2 + w8 + 3 + w9 + 4 + w10 + 5 > 50",
      "w11 - 1 + w12 - 2 + w13 - 3 + w14 - 4 + w15 - 5 <> 0",
      "d8 - 1.5 > 1",
      "w16 + 1 <> w17 - 1 + 2",
      "6.0 / (d9 / 0.0) > 1",
      "(d10 * 2.0) * (d1 * 3.0) > 20",
  };
  std::string s;
  for (int k = 0; k < 50; ++k) s += std::string(k ? " and " : "") + forms[k % (sizeof forms / sizeof forms[0])];
  return s;
}

std::string comparisons() {
  const char* forms[] = {
      "w.w1 < w.w2 + 3",          "w.w3 = w.w4 - 3",          "w.d1 < w.d2 / -2.0",
      "w.w5 + 5 > 5",             "10 - w.w6 >= 3",           "3 <= 10 - w.w7",
      "w.d3 / 2.0 <= w.d4 / -4.0", "2 - w.w8 < 5 - w.w9",      "x.a + y.b > x.b + y.a",
      "x.a + y.b = z.a",          "x.a + y.b > x.b",          "x.a - z.b > x.b",
      "x.d * y.d < x.d + z.d",    "w.w10 + 1 = x.a + 1",      "y.a + 7 = z.b + 2",
      "x.a + w.w11 > y.b - z.a",  "w.d5 / 2.0 > 3.0",         "2.0 * w.d6 = w.d7 / 4.0",
  };
  const size_t n = sizeof forms / sizeof forms[0];
  std::string s;
  for (int g = 0; g < 20; ++g) {
    s += g ? " and (" : "(";
    for (int k = 0; k < 50; ++k) s += std::string(k ? " and " : "") + forms[(g * 50 + k) % n];
    s += ")";
  }
  return s;
}

std::string conjuncts(int n) {
  std::string s = "select w1 from w where (";
  for (int k = 0; k < n; ++k) {
    if (k) s += k % 50 ? " and " : ") and (";
    const int base = k - k % 10;
    if (k % 10 == 8)
      s += "w1 * " + std::to_string(base) + " < w2";  // repeated
    else if (k % 10 == 9)
      s += "w2 > w1 * " + std::to_string(base + 1);  // mirrored
    else
      s += "w1 * " + std::to_string(k) + " < w2";
  }
  return s + ")";
}

std::string longSub(int n) {
  std::string s = "select w1 from w where w3 <> w1";
  for (int k = 0; k < n; ++k) s += " - 1";
  return s;
}
std::string longSum(int n) {
  std::string s = "select w1 from w where w3 <> w1";
  for (int k = 1; k < n; ++k) s += k % 2 ? " + w2" : " + w1";
  return s;
}

struct Request : SemBenchRequest {
  Request() {
    ddFakeAddTable(&env, "SALES", "W", 'B', 12, 0);
    for (int k = 1; k <= 20; ++k) col(12, "W" + std::to_string(k), integerT);
    for (int k = 1; k <= 10; ++k) col(12, "D" + std::to_string(k), semMakeDecimal(10, 2));
    const char* joined[] = {"X", "Y", "Z"};
    for (int t = 0; t < 3; ++t) {
      ddFakeAddTable(&env, "SALES", joined[t], 'B', 13 + t, 0);
      col(13 + t, "A", integerT);
      col(13 + t, "B", integerT);
      col(13 + t, "D", semMakeDecimal(10, 2));
    }
  }
  ~Request() { semOptResetPasses(); }
  USER_WALK_FUN semOptPasses_t::*pass = &semOptPasses_t::pfnArith;  // the pass timed
  void run(std::string& text) {
    parsecb pcb{};
    pcb.Mob = mobInstantiate(&env, 4000, 2000, x_CallHeap);
    pcb.Headings = mobInstantiate(&env, 400, 200, x_CallHeap);
    pcb.Chunkmgr = memCreateChunkSource(&env, nullptr, nullptr, 1);
    xparser(&env, text.data(), &pcb);
    MOB mob = nullptr;
    benchmark::DoNotOptimize(semQuery(&env, pcb.Chunkmgr, nullptr, 7, &mob, nullptr));
    memDestroyChunkSource(&env, pcb.Chunkmgr);
    hpFreeAll(&env, x_CallHeap);
  }
  bool check(std::string& text) {
    excStatus_t st;
    bool failed = false;
    excTry(
        env.exceptions, st, [&] { run(text); },
        [&](excStatus_t& x) {
          std::fprintf(stderr, "statement refused: %s\n", x.peType->acMessage);
          failed = true;
          x.peType = nullptr;
        },
        excNoFinally);
    return !failed;
  }
  // The fastest of three rounds of at least `seconds` each, with pass 2 or without.
  double ns(std::string& text, bool withPass, double seconds) {
    semOptResetPasses();
    if (!withPass) x_semOptPasses.*pass = noPass;
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
      int64_t rounds = 0;
      Clock::time_point t0 = Clock::now(), t1 = t0;
      while (secs(t0, t1) < seconds || rounds == 0) {
        run(text);
        ++rounds;
        t1 = Clock::now();
      }
      best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
    }
    semOptResetPasses();
    return best;
  }
  double passNs(std::string& text, double seconds) { return ns(text, true, seconds) - ns(text, false, seconds); }
};

double sqliteNs(const std::string& text) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string ddl = "create table w (w1 int";
  for (int k = 2; k <= 20; ++k) ddl += ", w" + std::to_string(k) + " int";
  for (int k = 1; k <= 10; ++k) ddl += ", d" + std::to_string(k) + " decimal(10, 2)";
  ddl += ");";
  for (const char* t : {"x", "y", "z"}) ddl += std::string("create table ") + t + " (a int, b int, d decimal(10, 2));";
  sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    int64_t rounds = 0;
    Clock::time_point t0 = Clock::now(), t1 = t0;
    while (secs(t0, t1) < 0.3 || rounds == 0) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
      sqlite3_finalize(st);
      ++rounds;
      t1 = Clock::now();
    }
    best = std::min(best, secs(t0, t1) * 1e9 / static_cast<double>(rounds));
  }
  sqlite3_close(db);
  return best;
}

void BM_arith_vs_sqlite(benchmark::State& state) {
  Request rq;
  std::string text = "select w1 from w where " + predicates();
  if (!rq.check(text)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double pass = 0;
  for (auto _ : state) pass = rq.passNs(text, 0.3);
  state.counters["pass2_us"] = pass / 1e3;
  state.counters["over_sqlite"] = pass / sqliteNs(text);
}
BENCHMARK(BM_arith_vs_sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_compare_vs_sqlite(benchmark::State& state) {
  Request rq;
  std::string text = "select w.w1 from w, x, y, z where " + comparisons();
  if (!rq.check(text)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double pass = 0;
  for (auto _ : state) pass = rq.passNs(text, 0.3);
  state.counters["pass2_us"] = pass / 1e3;
  state.counters["over_sqlite"] = pass / sqliteNs(text);
}
BENCHMARK(BM_compare_vs_sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_dupand(benchmark::State& state) {
  Request rq;
  rq.pass = &semOptPasses_t::pfnPreds;
  const int n = static_cast<int>(state.range(0));
  std::string text = conjuncts(n);
  if (!rq.check(text)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double per = 0, whole = 0;
  for (auto _ : state) {
    whole = rq.passNs(text, 0.3);
    per = whole / n;
  }
  state.counters["ns_per_conjunct"] = per;
  state.counters["over_sqlite"] = whole / sqliteNs(text);
  if (n == 10000) {
    std::string small = conjuncts(1000);
    state.counters["over_1000"] = per / (rq.passNs(small, 0.3) / 1000);
  }
}
BENCHMARK(BM_dupand)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_arith_long(benchmark::State& state) {
  Request rq;
  const int n = static_cast<int>(state.range(0));
  std::string sub = longSub(n), sum = longSum(n);
  if (!rq.check(sub) || !rq.check(sum)) {
    state.SkipWithError("the statement is refused");
    return;
  }
  double perSub = 0, perSum = 0;
  for (auto _ : state) {
    perSub = rq.passNs(sub, 0.2) / n;
    perSum = rq.passNs(sum, 0.2) / n;
  }
  state.counters["sub_ns_per_term"] = perSub;
  state.counters["sum_ns_per_term"] = perSum;
  if (n == 10000) {
    std::string sub100 = longSub(100), sum100 = longSum(100);
    state.counters["sub_over_100"] = perSub / (rq.passNs(sub100, 0.2) / 100);
    state.counters["sum_over_100"] = perSum / (rq.passNs(sum100, 0.2) / 100);
  }
}
BENCHMARK(BM_arith_long)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
