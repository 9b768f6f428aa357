// Join nodes: EmitQep of a left-deep join of n instances of W (one key each,
// t1.c1 = t2.c1, t2.c1 = t3.c1, ..., five columns read per instance) over a
// hand-built left-deep plan of merge joins keyed by those predicates,
// against semCompactTree of the same analysed statement. "over_compact" is
// EmitQep's time over the compaction's (target at most 3 at 30 instances);
// "ns_per_join" EmitQep's time per join (10 against 30 instances: within 4x).
#include <string>

#include "bench/opt_emit_request.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

constexpr int kColumns = 5;

std::string statement(int n) {
  std::string text = "select";
  for (int t = 1; t <= n; ++t)
    for (int c = 1; c <= kColumns; ++c)
      text += std::string(t == 1 && c == 1 ? " " : ", ") + "t" + std::to_string(t) + ".c" + std::to_string(c);
  text += " from w t1";
  for (int t = 2; t <= n; ++t) text += ", w t" + std::to_string(t);
  for (int t = 2; t <= n; ++t)
    text += std::string(t == 2 ? " where " : " and ") + "t" + std::to_string(t - 1) + ".c1 = t" +
            std::to_string(t) + ".c1";
  return text;
}

// The left-deep plan: instance k joins the group of 0 to k-1 on the
// predicate over k-1 and k.
QEP_t* leftDeep(envblock* env, PlanBuild& b, int n) {
  optPlanInfo_t& st = b.st();
  QEP_t* plan = b.scan(0);
  for (TIN k = 1; k < n; ++k) {
    PREDID key = -1;
    for (PREDID id = 0; id < pmGetNumPreds(st.Predmgr) && key < 0; ++id) {
      const semPredicate* p = pmGetPredicate(st.Predmgr, id);
      if (p->nPredTins == 2 && ((p->hiTin == k && p->loTin == k - 1) || (p->hiTin == k - 1 && p->loTin == k)))
        key = id;
    }
    if (key < 0) return nullptr;
    auto* cols = static_cast<CSN*>(mobAlloc(env, st.mobMemSrc, 2 * sizeof(CSN)));
    auto* ids = static_cast<PREDID*>(mobAlloc(env, st.mobMemSrc, sizeof(PREDID)));
    auto* ops = static_cast<int64_t*>(mobAlloc(env, st.mobMemSrc, sizeof(int64_t)));
    cols[0] = GetCSN(st.astColSymTab, st.nColumns, 1, k - 1);
    cols[1] = GetCSN(st.astColSymTab, st.nColumns, 1, k);
    *ids = key;
    *ops = 5;
    QEP_t* j = b.join(plan, b.scan(k), 0, 1000);
    auto* m = static_cast<MergeInfo_t*>(j->Data);
    m->sNumKeys = 1;
    m->aOuterKeys = cols;
    m->aInnerKeys = cols + 1;
    m->aPredIds = ids;
    m->pasOp = ops;
    m->fRows = 1000;
    plan = j;
  }
  return plan;
}

void BM_join(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OptEmitRequest r(kColumns);
  std::string text = statement(n);
  double compact = 0, emit = 0;
  // Each predicate of the WHERE clause one of the manager's: the AND made
  // flat before the builder makes the manager (untimed).
  const int64_t rounds = r.rounds(
      state, text,
      [&](PlanBuild& b, char*) {
        QEP_t* p = leftDeep(&r.env, b, n);
        if (!p) state.SkipWithError("a join predicate is missing");
        return p ? p : b.scan(0);
      },
      &compact, &emit, [&](char* q, MOB mob) { planFlattenWhere(&r.env, mob, q); });
  if (rounds == 0) return;
  state.counters["over_compact"] = emit / compact;
  state.counters["ns_per_join"] = emit * 1e9 / static_cast<double>(rounds) / (n - 1);
}
BENCHMARK(BM_join)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
