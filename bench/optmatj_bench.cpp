// The join planner's cost of materialized-join planning: OptimizeQEP of a
// six-table star join (fact F with foreign keys to D1 ... D5, each a key
// of its dimension whose enforcement has a join index) with join indexes
// allowed (USEJOININDEXES 1, the planner run for every candidate plan)
// against the same with join indexes off (0), in the same run; the fake
// engine answers every index question at once. "over_off" is the ratio
// (target: at most 1.5). The planner runs whatever the switch says (it only
// decides whether a join index is taken), so "over_none" also sets it
// against planning without the planner (bUseMatJoins 0); "matjoins" counts
// the join-index nodes in the plan taken with 1.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/opt_emit_request.h"
#include "bench/opt_optimize_once.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

constexpr int64_t kFact = 20, kDims = 5;

struct StarRequest : OptEmitRequest {
  StarRequest() : OptEmitRequest(1) {
    user.trncor = 1;
    ddFakeAddTable(&env, "SALES", "F", 'B', kFact, 0)->lCard = 1000000;
    col(kFact, "ID", integerT);
    for (int64_t d = 1; d <= kDims; d++) col(kFact, "D" + std::to_string(d), integerT);
    for (int64_t d = 1; d <= kDims; d++) {
      const int64_t t = kFact + d;
      ddFakeAddTable(&env, "SALES", ("D" + std::to_string(d)).c_str(), 'B', t, 0)->lCard = 1000;
      col(t, "ID", integerT);
      col(t, "A", integerT);
      // D<d>.ID (column 1) is referenced by F's column d + 1.
      const int64_t enforce = 900 + d, index = 950 + d;
      ddFakeAddParentConstraints(&env, t, 0, {{d, {1}, {{10 + d, 0, 0, 0, 0, kFact, 0, enforce, {d + 1}}}}});
      fakeSetRelInfo(static_cast<EID>(enforce), 343, index);
      fakeSetRelInfo(static_cast<EID>(index), 284, 700 + d);
    }
    fakeRecord(false);
  }
};

std::string starText() {
  std::string sql = "select f.id from f";
  for (int64_t d = 1; d <= kDims; d++) sql += ", d" + std::to_string(d);
  sql += " where d1.a > 1";
  for (int64_t d = 1; d <= kDims; d++) sql += " and f.d" + std::to_string(d) + " = d" + std::to_string(d) + ".id";
  return sql;
}

void setJoinIndexes(int64_t n) {
  x_UseJoinIndexes = n;
  if (n >= 1)
    x_lJoinOptimizations |= 0x4000;
  else
    x_lJoinOptimizations &= ~int64_t{0x4000};
}

int64_t matJoins(const QEP_t* n) {
  if (!n) return 0;
  int64_t k = n->eOpType == optMAT_JOIN ? 1 : 0;
  for (int64_t i = 0; i < n->nChilds; i++) k += matJoins(n->apstChildNodes[i]);
  return k;
}

void BM_star(benchmark::State& state) {
  StarRequest r;
  const std::string sql = starText();
  double on = 0, off = 0, none = 0;
  int64_t found = 0;
  int64_t rounds = 0;
  bool planned = true;
  excStatus_t st;
  excTry(
      r.env.exceptions, st,
      [&] {
        for (auto _ : state) {
          setJoinIndexes(1);
          const double a = optimizeTimed(
              r, sql, &planned, true, [](envblock* env, optPlanInfo_t* st, char* q) { return OptimizeQEP(env, st, q); },
              [&](envblock*, QEP_t* plan) { found = matJoins(plan); });
          setJoinIndexes(0);
          off += optimizeOnce(r, sql, &planned, true);
          none += optimizeTimed(
              r, sql, &planned, true,
              [](envblock* env, optPlanInfo_t* st, char* q) {
                st->bUseMatJoins = 0;
                return OptimizeQEP(env, st, q);
              },
              [](envblock*, QEP_t*) {});
          on += a;
          ++rounds;
          state.SetIterationTime(a);
        }
      },
      [&](excStatus_t& x) {
        state.SkipWithError(x.peType->acMessage);
        x.peType = nullptr;
      },
      excNoFinally);
  setJoinIndexes(1);
  if (rounds == 0) return;
  state.counters["over_off"] = on / off;
  state.counters["over_none"] = on / none;
  state.counters["matjoins"] = static_cast<double>(found);
  state.counters["us_on"] = on * 1e6 / static_cast<double>(rounds);
  state.counters["us_off"] = off * 1e6 / static_cast<double>(rounds);
  state.counters["planned"] = planned ? 1 : 0;
}
BENCHMARK(BM_star)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
