// Joins that filter: a semijoin or star join moved below the expensive
// predicates of the filter it reduces, those predicates lifted above a join
// that reduces their rows, and, once a plan is chosen, a cheap
// filter on one side of a join copied as a semijoin deep into the other,
// expensive side (a prefilter). A prefiltered plan is a copy of the path
// from the join to the reduced table; everything else is shared with the
// plan it came from, so no node that may be shared is changed in place.
#include <atomic>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;

namespace {

// Bits of x_lJoinOptimizations that are tested here. The wide bit has two effects: it drops the
// row ratio test in OptJoinIsFiltering and the minimum plan time in OptPrefilter.
constexpr int64_t kPushSemistarsIntoFilters = 0x20, kPrefilter = 0x8, kWideFiltering = 0x200, kNextDev = 0x8000;
constexpr int64_t kNotFiltering = qepMATCH | qepFULLOUTER | qepOUTERPRESERVED | qepCARTESIAN;

int64_t switches() { return x_lJoinOptimizations.load(std::memory_order_relaxed); }
// Gives null for a null node or an index past the last child, so walks can descend without testing
// first. The index must not be negative.
QEP_t* childOf(QEP_t* n, int64_t k) { return n && k < n->nChilds ? n->apstChildNodes[k] : nullptr; }
MergeInfo_t* mergeOf(QEP_t* n) { return static_cast<MergeInfo_t*>(n->Data); }
// A negative column number yields table -1, which isAtTable then answers with false.
TIN tinOfCsn(const OptimizerInfo_t* info, CSN c) { return c >= 0 ? info->astColSymTab[c].shInstanceNum : -1; }
TIN scanTin(const QEP_t* n) { return static_cast<const TableInfo_t*>(n->Data)->sTin; }

bool isAtTable(const OptimizerInfo_t* info, TIN t) {
  if (t < 0 || t >= info->nTables) return false;
  const TableInfo_t& e = info->astTables[t];
  return !(e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) && e.u.TableId == 0;
}

// After changing a node's children, the code here clears bCosted before calling this, so that the
// node's old cost is not taken as current.
void cost(envblock* env, OptimizerInfo_t* info, QEP_t* n) { CostPlan(env, info->Predmgr, info->astSQT, n); }

void dumpPlan(envblock* env, OptimizerInfo_t* info, QEP_t* n, const char* text) {
  if (!XTraced(OPT_TRACE)) return;
  XTracePrintf(env, "%s", text);
  optDumpOptimizerPlan(env, n, nullptr, info, nullptr, false);
}

// A single-key inner, semi- or star join on a simple equi-join.
bool simpleKeyJoin(OptimizerInfo_t* info, const MergeInfo_t* m) {
  // The flags are compared as a whole, so a join that combines the semijoin or star bit with
  // another one is refused.
  const int64_t f = m->sFlags;
  return m->sNumKeys == 1 && m->aPredIds && IsRestrSimpleEquiJoin(info, 1, m->aPredIds, false) &&
         (f == 0 || f == qepSEMIJOIN || f == qepSTARJOIN);
}

bool holdsTin(envblock* env, QEP_t* n, TIN t) {
  TABLESET s;
  TablesetInit(&s);
  OptCollectTinInQep(env, &s, n);
  return TablesetIsIn(&s, t) != 0;
}

// The time of joining r filtered rows (child index fi) with f filtering rows.
COST_t joinStep(envblock* env, OptimizerInfo_t* info, const MergeInfo_t* m, int64_t fi, float r, float f) {
  MergeInfo_t scratch = *m;  // the costing writes the record's rows
  COST_t c{};
  // The row counts go in child order: r is passed for child fi and f for the other one.
  CostJoinNode(env, &c, info->Predmgr, nullptr, fi == 0 ? r : f, nullptr, fi == 0 ? f : r, &scratch);
  return c;
}

// With no predicates the time stays zero and the rows pass through unchanged, which is what a
// split at 0 needs for its empty lower part.
COST_t applyPreds(envblock* env, OptimizerInfo_t* info, const PREDID* ids, int64_t n, float rows) {
  COST_t c{};
  c.fRows = rows;
  if (n > 0) CostFilterRowsAndSubQueries(env, info->Predmgr, info->astSQT, &c, ids, n, rows);
  return c;
}

// Where to split a filter's predicates ids[0, n) around join m, child fi
// (those before the split below the join, the rest above it): the first
// split from k on that the cost model puts below keeping them all below
// (*before), or with `best` the cheapest such; -1 when none is. *after its
// cost.
int64_t splitAroundJoin(envblock* env, OptimizerInfo_t* info, const MergeInfo_t* m, int64_t fi, const PREDID* ids,
                        int64_t k, int64_t n, float gRows, float oRows, bool best, double* before, double* after) {
  const COST_t all = applyPreds(env, info, ids, n, gRows);
  *before = all.dExpectedTime + joinStep(env, info, m, fi, all.fRows, oRows).dExpectedTime;
  int64_t win = -1;
  *after = *before;
  // With k = 1 and n = 3 the splits tried are 1 and 2: one or two predicates below the join, the
  // rest above. The upper part is never empty because s stays below n. Only a strictly lower total
  // wins, so a tie keeps the filter where it is, and since *after drops with each win, the last
  // win is the cheapest.
  for (int64_t s = k; s < n && (best || win < 0); s++) {
    const COST_t lo = applyPreds(env, info, ids, s, gRows);
    const COST_t jn = joinStep(env, info, m, fi, lo.fRows, oRows);
    const COST_t hi = applyPreds(env, info, ids + s, n - s, jn.fRows);
    const double total = lo.dExpectedTime + jn.dExpectedTime + hi.dExpectedTime;
    if (total < *after) {
      win = s;
      *after = total;
    }
  }
  return win;
}

}  // namespace

// Reads the row counts of the join and both children, so the join must have been costed. On false,
// *pFilteredIndex is not set.
bool OptJoinIsFiltering(QEP_t* pstPlan, MergeInfo_t* pstMergeInfo, int64_t* pFilteredIndex) {
  const MergeInfo_t* m = pstMergeInfo;
  if (m->sFlags & kNotFiltering) return false;
  if (m->sFlags & qepSEMIJOIN) {
    *pFilteredIndex = 1;
    return true;
  }
  const float L = childOf(pstPlan, 0)->stCost.fRows, R = childOf(pstPlan, 1)->stCost.fRows;
  const float J = pstPlan->stCost.fRows;
  // The join must cut the side to under a tenth: with 1000 right rows and 50 joined rows, 1000 >
  // 500 holds and the right child is the filtered one.
  if (m->bLeftUnique && R > 10.0f * J) {
    *pFilteredIndex = 1;
    return true;
  }
  if (m->bRightUnique && L > 10.0f * J) {
    *pFilteredIndex = 0;
    return true;
  }
  if (!(switches() & kWideFiltering)) return false;
  if (m->bLeftUnique && m->bRightUnique)
    *pFilteredIndex = R > L ? 0 : 1;
  else
    *pFilteredIndex = m->bLeftUnique ? 1 : 0;
  return true;
}

// On success the join is changed in place and *ppstPlan points to a new filter above it. Each
// return of false comes before the join's child is replaced.
bool OptPlaceJoinFilter(envblock* env, MOB Mob, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo) {
  QEP_t* j = *ppstPlan;
  if (!(switches() & kPushSemistarsIntoFilters) || !j || j->eOpType != MERGE_JOIN) return false;
  MergeInfo_t* m = mergeOf(j);
  if ((m->sFlags & (qepMATCH | qepFULLOUTER | qepOUTERPRESERVED)) || !m->bPreGroupJoin) return false;
  // OptJoinIsFiltering and the row counts read below depend on this costing.
  cost(env, pstInfo, j);
  int64_t fi = -1;
  if (!OptJoinIsFiltering(j, m, &fi)) return false;
  QEP_t* f = childOf(j, fi);
  if (!f || f->eOpType != FILTER) return false;
  const auto* pi = static_cast<const optPredInfo_t*>(f->Data);
  // Filters without predicate classes and HAVING filters are left alone, since the classes decide
  // what may move.
  if (pi->sPreds <= 0 || !pi->aPredClass || (pi->sFlags & PRED_IS_HAVING)) return false;
  QEP_t* g = childOf(f, 0);
  const int64_t n = pi->sPreds;
  const PREDID* ids = pi->aPredIds;
  const float gRows = g->stCost.fRows, fRows = childOf(j, 1 - fi)->stCost.fRows;

  // Walks back over the trailing predicates that are of class 2 or higher and not tied to their
  // table. For the classes 1, 1, 2, 3 with none tied, k ends at 2 and the first two stay below the
  // join. If the last predicate does not qualify, nothing can move.
  int64_t k = n;
  while (k > 0 && pi->aPredClass[k - 1] > 1 && !OptPredStickToTable(pstInfo->Predmgr, ids[k - 1])) k--;
  if (k == n) return false;
  double before = 0.0, after = 0.0;
  // Stops at the first split that pays, which leaves as few predicates as possible below the join.
  const int64_t win = splitAroundJoin(env, pstInfo, m, fi, ids, k, n, gRows, fRows, false, &before, &after);
  if (win < 0) return false;
  if (XTraced(OPT_TRACE))
    XTracePrintf(env, "Optimizer moving filtering join past expensive (cost before %f, cost after %f)\n", before,
                 after);
  dumpPlan(env, pstInfo, j, "Optimizer Placing semijoin/star join before filter:\n");
  QEP_t* lower = g;
  // With a split at 0 no predicate remains below, so the join reads the filter's input directly
  // and no empty filter is made.
  if (win > 0) {
    dumpPlan(env, pstInfo, f, "Optimizer Splitting filter node to insert Star/semi: subplan before\n");
    MakeFilterNode(env, pstInfo, Mob, nullptr, ids, win, &lower, pi->sTin);
    dumpPlan(env, pstInfo, lower, "Optimzier Split filter node to insert Star/semi: subplan after\n");
  }
  // The old filter is unhooked from the join but not altered, so another plan that still points to
  // it keeps its predicates.
  j->apstChildNodes[fi] = lower;
  j->bCosted = 0;
  // Starts as the join and is replaced by the filter that MakeFilterNode puts on top of it.
  QEP_t* upper = j;
  MakeFilterNode(env, pstInfo, Mob, nullptr, ids + win, n - win, &upper, pi->sTin);
  dumpPlan(env, pstInfo, upper, "Optimizer: moved filtering join past filter after (before costing):\n");
  upper->bCosted = 0;
  cost(env, pstInfo, upper);
  dumpPlan(env, pstInfo, upper, "Optimizer: moved filtering join past filter. after:\n");
  *ppstPlan = upper;
  return true;
}

// The counterpart of OptPlaceJoinFilter for joins that need not be filtering. It moves only
// predicates of class 3 or higher, looks for the cheapest split instead of the first one that
// pays, and tries both children unless the join is a semijoin.
bool OptLiftExpensiveFilter(envblock* env, MOB Mob, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo) {
  QEP_t* j = *ppstPlan;
  if (!(switches() & kPushSemistarsIntoFilters) || !j || j->eOpType != MERGE_JOIN) return false;
  MergeInfo_t* m = mergeOf(j);
  if (!m->bPreGroupJoin) return false;
  const int64_t kind = m->sFlags;
  if (kind != 0 && kind != qepSTARJOIN && kind != qepSEMIJOIN) return false;
  cost(env, pstInfo, j);
  // A semijoin keeps its right child's rows only: a filter of its left
  // (filtering) side stays where it is.
  for (int64_t ci = kind == qepSEMIJOIN ? 1 : 0; ci < 2; ci++) {
    QEP_t* f = childOf(j, ci);
    if (!f || f->eOpType != FILTER) continue;
    const auto* pi = static_cast<const optPredInfo_t*>(f->Data);
    if (pi->sPreds <= 0 || !pi->aPredClass || (pi->sFlags & PRED_IS_HAVING)) continue;
    const int64_t n = pi->sPreds;
    const PREDID* ids = pi->aPredIds;
    int64_t k = n;
    while (k > 0 && pi->aPredClass[k - 1] >= 3 && !OptPredStickToTable(pstInfo->Predmgr, ids[k - 1])) k--;
    if (k == n) continue;
    QEP_t* g = childOf(f, 0);
    const float gRows = g->stCost.fRows, oRows = childOf(j, 1 - ci)->stCost.fRows;
    double before = 0.0, best = 0.0;
    const int64_t win = splitAroundJoin(env, pstInfo, m, ci, ids, k, n, gRows, oRows, true, &before, &best);
    // No split pays on this side, but the other child may still have a filter worth lifting.
    if (win < 0) continue;
    if (XTraced(OPT_TRACE))
      XTracePrintf(env, "Optimizer lifting expensive predicates past join (cost before %f, cost after %f)\n", before,
                   best);
    QEP_t* lower = g;
    if (win > 0) MakeFilterNode(env, pstInfo, Mob, nullptr, ids, win, &lower, pi->sTin);
    j->apstChildNodes[ci] = lower;
    j->bCosted = 0;
    QEP_t* upper = j;
    MakeFilterNode(env, pstInfo, Mob, nullptr, ids + win, n - win, &upper, pi->sTin);
    upper->bCosted = 0;
    cost(env, pstInfo, upper);
    dumpPlan(env, pstInfo, upper, "Optimizer: expensive predicates lifted past join:\n");
    *ppstPlan = upper;
    // At most one side is lifted per call, and *ppstPlan now points to the new filter above the
    // join.
    return true;
  }
  return false;
}

// ---- Copies of a filtering side -------------------------------------------------------------

void OptCopyNode(envblock* env, MOB Mob, QEP_t* pstQep, QEP_t** ppstQepCopy, int64_t Index) {
  // *ppstQepCopy is passed in as the new child and comes back as a copy of pstQep holding that
  // child at Index. A null child stays null, so callers can pass on a failed search without
  // testing it.
  if (!*ppstQepCopy) return;
  QEP_t* c = CreateNode(env, Mob, pstQep->eOpType, pstQep->nChilds);
  c->Data = pstQep->Data;
  // Costing a merge writes its record's rows, which the emitter reads: a
  // copied merge has a record of its own.
  if (pstQep->eOpType == MERGE_JOIN) {
    auto* m = static_cast<MergeInfo_t*>(mobAlloc(env, Mob, sizeof(MergeInfo_t)));
    *m = *mergeOf(pstQep);
    c->Data = m;
  }
  // The copy has a different child, so the original's cost does not carry over.
  c->bCosted = 0;
  c->bPreGroupOp = pstQep->bPreGroupOp;
  // Children other than the one at Index are shared with the original by pointer, not copied.
  for (int64_t i = 0; i < pstQep->nChilds; i++) c->apstChildNodes[i] = pstQep->apstChildNodes[i];
  c->apstChildNodes[Index] = *ppstQepCopy;
  *ppstQepCopy = c;
}

void OptCopyAsFilterHelper(envblock* env, QEP_t** ppstQepOpSCopy, bool* pbIsFiltering, bool* pbCanCopy, TIN TinS,
                           QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo) {
  *pbIsFiltering = *pbCanCopy = false;
  // A null ppstQepOpSCopy makes the same walk answer the two flags without building nodes.
  // *pbCanCopy says that the subtree can supply the rows of TinS, *pbIsFiltering that it is also
  // expected to reduce a join partner.
  if (ppstQepOpSCopy) *ppstQepOpSCopy = nullptr;
  QEP_t* s = pstQepOpS;
  if (!s) return;
  switch (s->eOpType) {
    case TABLE_SCAN:
      if (scanTin(s) != TinS) return;
      *pbCanCopy = true;
      *pbIsFiltering = isAtTable(pstInfo, TinS);
      // A scan is handed back as it stands, not copied, so it is shared with the plan it came
      // from.
      if (ppstQepOpSCopy) *ppstQepOpSCopy = s;
      return;
    case FILTER: {
      QEP_t* in = childOf(s, 0);
      const auto* pi = static_cast<const optPredInfo_t*>(s->Data);
      // Only a filter directly on the scan of TinS qualifies, and only if it is no HAVING filter
      // and its predicates are all of the filtering kind. Anything else leaves both flags false.
      if (!in || in->eOpType != TABLE_SCAN || scanTin(in) != TinS || (pi->sFlags & PRED_IS_HAVING) ||
          pi->sPreds <= 0 || !OptFilterOnlyHasFilteringPreds(pi))
        return;
      *pbCanCopy = *pbIsFiltering = true;
      if (ppstQepOpSCopy) {
        *ppstQepOpSCopy = in;
        OptCopyNode(env, Mob, s, ppstQepOpSCopy, 0);
      }
      return;
    }
    case MERGE_JOIN: {
      MergeInfo_t* m = mergeOf(s);
      if (!simpleKeyJoin(pstInfo, m)) return;
      const TIN lt = tinOfCsn(pstInfo, m->aOuterKeys[0]), rt = tinOfCsn(pstInfo, m->aInnerKeys[0]);
      int64_t sSide;
      // If TinS is one of the two key tables, its side follows from the key. Otherwise the left
      // subtree is searched for it, and the right one is assumed when it is not there.
      if (TinS == lt)
        sSide = 0;
      else if (TinS == rt)
        sSide = 1;
      else
        sSide = holdsTin(env, childOf(s, 0), TinS) ? 0 : 1;
      QEP_t* holderS = childOf(s, sSide);
      if (TinS == lt || TinS == rt) {
        const TIN o = sSide == 0 ? rt : lt;
        QEP_t* oCopy = nullptr;
        bool oFilters = false, oCan = false;
        OptCopyAsFilterHelper(env, ppstQepOpSCopy ? &oCopy : nullptr, &oFilters, &oCan, o, childOf(s, 1 - sSide),
                              Mob, pstInfo);
        // The other side must filter by itself to be worth a semijoin. The side of TinS only needs
        // to be copyable, so even a bare scan of TinS becomes a filtering source when its partner
        // filters.
        if (oCan && oFilters) {
          QEP_t* sCopy = nullptr;
          bool sFilters = false, sCan = false;
          OptCopyAsFilterHelper(env, ppstQepOpSCopy ? &sCopy : nullptr, &sFilters, &sCan, TinS, holderS, Mob,
                                pstInfo);
          if (sCan) {
            *pbCanCopy = *pbIsFiltering = true;
            if (ppstQepOpSCopy)
              *ppstQepOpSCopy =
                  BuildSemiJoinFromTins(env, TinS, o, sCopy, oCopy, m->aPredIds, 1, 0, Mob, pstInfo);
            return;
          }
        }
      }
      // Here the join with the other side is left out of the copy. The source may then hold more
      // rows than the original, which can only make the prefilter keep more: the original join
      // still decides the result.
      OptCopyAsFilterHelper(env, ppstQepOpSCopy, pbIsFiltering, pbCanCopy, TinS, holderS, Mob, pstInfo);
      return;
    }
    default:
      return;
  }
}

// Gives null unless the subtree is both copyable and filtering, so a source that would not reduce
// anything is not used.
QEP_t* OptCopyAsFilter(envblock* env, TIN TinS, QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo) {
  QEP_t* copy = nullptr;
  bool filtering = false, can = false;
  OptCopyAsFilterHelper(env, &copy, &filtering, &can, TinS, pstQepOpS, Mob, pstInfo);
  return can && filtering ? copy : nullptr;
}

// Runs the same walk as OptCopyAsFilter in its test-only form, so a caller can rule out a source
// before searching for the target table.
bool OptCanCopyAsFilter(envblock* env, TIN TinS, QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo) {
  bool filtering = false, can = false;
  OptCopyAsFilterHelper(env, nullptr, &filtering, &can, TinS, pstQepOpS, Mob, pstInfo);
  return can && filtering;
}

// ---- Prefilters ----------------------------------------------------------------------------

void AddAPrefilterSemijoin(envblock* env, TIN TinT, TIN TinS, QEP_t* pstQepOpS, QEP_t** ppstQepCopy,
                           PREDID JoinPreds, MOB Mob, OptimizerInfo_t* pstInfo) {
  // *ppstQepCopy comes in as the subtree to reduce and leaves as the semijoin over it, or as null
  // if there is no usable source or no gain. It is cleared first so that the early return reports
  // failure.
  QEP_t* target = *ppstQepCopy;
  *ppstQepCopy = nullptr;
  cost(env, pstInfo, target);
  const float before = target->stCost.fRows;
  QEP_t* source = OptCopyAsFilter(env, TinS, pstQepOpS, Mob, pstInfo);
  if (!source) return;
  // The join predicate is the chosen plan's already: building the copy
  // must not mark it as a candidate's.
  PREDMGR* pm = pstInfo->Predmgr;
  int64_t& slot = pm->aUncoveredPreds[pmGetPredicate(pm, JoinPreds)->location];
  const int64_t saved = slot;
  PREDID pred = JoinPreds;
  QEP_t* semi = BuildSemiJoinFromTins(env, TinT, TinS, target, source, &pred, 1, 0, Mob, pstInfo);
  slot = saved;
  cost(env, pstInfo, semi);
  // The semijoin is kept only if it is estimated to give fewer rows than the target alone; equal
  // counts mean that it filters nothing.
  if (semi->stCost.fRows < before) *ppstQepCopy = semi;
}

// Descends to the scan of TinT, puts the semijoin there and copies the nodes of the path on the
// way back up. For a group over a join over a filter on TinT, those three are copied and the
// join's other child is shared. *ppstQepPF stays null if the table is not reached or the result
// does not pay.
void OptFindTableAndPrefilter(envblock* env, TIN TinT, TIN TinS, QEP_t* pstQep, QEP_t* pstQepOpS, PREDID JoinPreds,
                              MOB Mob, OptimizerInfo_t* pstInfo, QEP_t** ppstQepPF, double dRefCost) {
  *ppstQepPF = nullptr;
  QEP_t* t = pstQep;
  if (!t) return;
  QEP_t* copy = nullptr;
  switch (t->eOpType) {
    case TABLE_SCAN:
      if (scanTin(t) != TinT) return;
      copy = t;
      AddAPrefilterSemijoin(env, TinT, TinS, pstQepOpS, &copy, JoinPreds, Mob, pstInfo);
      break;
    case MERGE_JOIN: {
      const MergeInfo_t* m = mergeOf(t);
      if ((m->sFlags & kNotFiltering) || !m->aPredIds || !IsRestrSimpleEquiJoin(pstInfo, m->sNumKeys, m->aPredIds, false))
        return;
      // A merge that already has TinS as one of its own tables is not searched further.
      if (m->OuterTable == TinS || m->InnerTable == TinS) return;
      // A semijoin's filtering side gives no columns to join the source on.
      const int64_t order[2] = {(m->sFlags & qepSEMIJOIN) ? 1 : 0, (m->sFlags & qepSEMIJOIN) ? -1 : 1};
      // The first child that yields a prefiltered copy ends the search, so at most one side of the
      // merge is replaced.
      for (int64_t idx : order) {
        if (idx < 0) break;
        OptFindTableAndPrefilter(env, TinT, TinS, childOf(t, idx), pstQepOpS, JoinPreds, Mob, pstInfo, &copy,
                                 dRefCost);
        if (!copy) continue;
        OptCopyNode(env, Mob, t, &copy, idx);
        break;
      }
      break;
    }
    case FILTER: {
      QEP_t* in = childOf(t, 0);
      if (in && in->eOpType == TABLE_SCAN && scanTin(in) == TinT) {
        // The filter is copied over the shared scan and the semijoin goes on top of the copy, so
        // the cheap predicates run first.
        copy = in;
        OptCopyNode(env, Mob, t, &copy, 0);
        AddAPrefilterSemijoin(env, TinT, TinS, pstQepOpS, &copy, JoinPreds, Mob, pstInfo);
        // May move the new semijoin below the filter's expensive predicates. That changes the join
        // in place, which is possible because it was built just now for this copy.
        if (copy) OptPlaceJoinFilter(env, Mob, &copy, pstInfo);
      } else {
        OptFindTableAndPrefilter(env, TinT, TinS, in, pstQepOpS, JoinPreds, Mob, pstInfo, &copy, dRefCost);
        OptCopyNode(env, Mob, t, &copy, 0);
      }
      break;
    }
    case GROUP_NODE:
      // The search goes on below the grouping, so the semijoin reduces rows before they are
      // grouped.
      OptFindTableAndPrefilter(env, TinT, TinS, childOf(t, 0), pstQepOpS, JoinPreds, Mob, pstInfo, &copy, dRefCost);
      OptCopyNode(env, Mob, t, &copy, 0);
      break;
    default:
      return;
  }
  if (!copy) return;
  cost(env, pstInfo, copy);
  // dRefCost is the time of the whole original join. A subtree that alone takes longer cannot lead
  // to a cheaper plan, so the search gives it up at this level.
  if (copy->stCost.dExpectedTime > dRefCost) return;
  *ppstQepPF = copy;
}

// Follows first children through filters that only have filtering predicates. A group, a join or a
// filter with other predicates makes the tree complex; a plain scan, with or without such a simple
// filter, does not.
bool OptTreeIsComplexForPrefilter(envblock*, QEP_t* pstQep) {
  for (QEP_t* n = pstQep; n; n = childOf(n, 0)) {
    switch (n->eOpType) {
      case FILTER:
        if (!OptFilterOnlyHasFilteringPreds(static_cast<const optPredInfo_t*>(n->Data))) return true;
        continue;
      case GROUP_NODE:
      case MERGE_JOIN:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// IndexT names the child to reduce, and the other child supplies the source. Each join key is
// tried separately, with its own pair of tables and its own predicate.
bool OptAddPrefilter(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQep, int64_t IndexT) {
  if (!pstQep || pstQep->eOpType != MERGE_JOIN) return false;
  MergeInfo_t* m = mergeOf(pstQep);
  if (!m->aPredIds) return false;
  bool any = false;
  for (int64_t i = 0; i < m->sNumKeys; i++) {
    const TIN tinT = tinOfCsn(pstInfo, IndexT == 1 ? m->aInnerKeys[i] : m->aOuterKeys[i]);
    const TIN tinS = tinOfCsn(pstInfo, IndexT == 1 ? m->aOuterKeys[i] : m->aInnerKeys[i]);
    QEP_t* source = childOf(pstQep, 1 - IndexT);
    if (!OptCanCopyAsFilter(env, tinS, source, Mob, pstInfo)) continue;
    cost(env, pstInfo, pstQep);
    QEP_t* pf = nullptr;
    OptFindTableAndPrefilter(env, tinT, tinS, childOf(pstQep, IndexT), source, m->aPredIds[i], Mob, pstInfo, &pf,
                             pstQep->stCost.dExpectedTime);
    if (!pf) continue;
    // The reduced side is first put into a copy of the merge, so the two whole joins can be
    // compared by time while the real one stays as it is.
    QEP_t* copy = pf;
    OptCopyNode(env, Mob, pstQep, &copy, IndexT);
    cost(env, pstInfo, copy);
    if (copy->stCost.dExpectedTime >= pstQep->stCost.dExpectedTime) continue;
    const bool at = isAtTable(pstInfo, tinS);
    // Prefilters of earlier keys stay: the caller marks and recosts the merge.
    if (!at && !(switches() & kNextDev)) return any;
    if (!at && !xSuppressTrace) XTracePrintf(env, "Continuing prefiltering on non-@, still under development\n");
    // From here on later keys search the child that already holds this prefilter, so the semijoins
    // of several keys add up, and each must lower the time reached so far.
    pstQep->apstChildNodes[IndexT] = pf;
    pstQep->bCosted = 0;
    cost(env, pstInfo, pstQep);
    any = true;
  }
  return any;
}

bool OptPrefilterJoinTree(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQep) {
  MergeInfo_t* m = mergeOf(pstQep);
  if ((m->sFlags & kNotFiltering) || !m->aPredIds || !IsRestrSimpleEquiJoin(pstInfo, m->sNumKeys, m->aPredIds, false))
    return false;
  // Prefiltered once already (a subquery's plan is met again by the whole
  // statement's pass): a second copy of the same source reduces nothing.
  if (m->sPrefilteredIndex >= 0) return false;
  // An outer table that passes isAtTable makes child 1 the target, an inner one child 0: the side
  // of that table is the source. The outer table is tested first, so it decides if both qualify.
  int64_t target;
  if (isAtTable(pstInfo, m->OuterTable)) {
    target = 1;
  } else if (isAtTable(pstInfo, m->InnerTable)) {
    target = 0;
  } else {
    // Without such a table the target is picked by time, and only if one side takes more than 20
    // times as long as the other: times of 2 and 50 select the slower side, since 50 > 40. A
    // semijoin is not considered here.
    if (m->sFlags & qepSEMIJOIN) return false;
    const double l = childOf(pstQep, 0)->stCost.dExpectedTime, r = childOf(pstQep, 1)->stCost.dExpectedTime;
    if (r > 20.0 * l)
      target = 1;
    else if (l > 20.0 * r)
      target = 0;
    else
      return false;
  }
  // A side that is only a scan with cheap filters is left alone, as there is no expensive work
  // above the scan to save.
  if (!OptTreeIsComplexForPrefilter(env, childOf(pstQep, target))) return false;
  if (!OptAddPrefilter(env, Mob, pstInfo, pstQep, target)) return false;
  pstQep->bCosted = 0;
  // Marks the merge as done: a value of 0 or more makes the next call return early, so an
  // untreated merge must hold a negative one. If no prefilter was added the mark is not set, and a
  // later pass may try again.
  m->sPrefilteredIndex = static_cast<int32_t>(target);
  cost(env, pstInfo, pstQep);
  return true;
}

// Works from the bottom up and returns whether the plan below changed, so that the nodes above can
// be costed again. Changes are made inside the tree, and pstQep itself remains the root.
bool OptPrefilter(envblock* env, MOB Mob, OptimizerInfo_t* pstOptInfo, char* pcStmt, QEP_t* pstQep) {
  if (!(switches() & kPrefilter) || !pstQep) return false;
  OptimizerInfo_t* info = pstOptInfo;
  cost(env, info, pstQep);
  // Plans with an expected time under 0.1 are skipped together with everything below them, unless
  // the wide bit is set.
  if (pstQep->stCost.dExpectedTime < 0.1 && !(switches() & kWideFiltering)) return false;
  bool changed = false;
  switch (pstQep->eOpType) {
    case MERGE_JOIN: {
      // Both results are stored first so that the right child is visited even if the left one
      // changed. The join itself comes last and is compared using the new costs of its children.
      const bool l = OptPrefilter(env, Mob, info, pcStmt, childOf(pstQep, 0));
      const bool r = OptPrefilter(env, Mob, info, pcStmt, childOf(pstQep, 1));
      changed = OptPrefilterJoinTree(env, Mob, info, pstQep) || l || r;
      break;
    }
    case FILTER: {
      auto* pi = static_cast<optPredInfo_t*>(pstQep->Data);
      bool sub = false;
      for (int64_t k = 0; k < pi->sPreds; k++) {
        const semPredicate* p = pmGetPredicate(info->Predmgr, pi->aPredIds[k]);
        for (int64_t s = 0; s < p->nSubqueries; s++) {
          semQST_t& q = info->astSQT[p->pSubqueryList[s]];
          auto* plan = reinterpret_cast<QEP_t*>(q.pcPlan);
          if (!plan) continue;
          // The subquery's plan is improved in place with its own statement as context. A subquery
          // without a plan has been skipped above.
          if (OptPrefilter(env, Mob, info, linked(&q, semQST_rpSubquery), plan)) sub = true;
          pi->fSubqueriesCost += static_cast<float>(plan->stCost.dExpectedTime);
        }
      }
      if (sub) pstQep->bCosted = 0;
      // The call stands before the test of sub; the other way round, a changed subquery would keep
      // the filter's input from being visited.
      changed = OptPrefilter(env, Mob, info, pcStmt, childOf(pstQep, 0)) || sub;
      break;
    }
    case GROUP_NODE:
    case SUBQUERY:
    case INSERT_NODE:
    case DELETE_NODE:
    case UPDATE_NODE:
      changed = OptPrefilter(env, Mob, info, pcStmt, childOf(pstQep, 0));
      break;
    case UNION_NODE:
      for (int64_t i = 0; i < pstQep->nChilds; i++)
        if (OptPrefilter(env, Mob, info, pcStmt, childOf(pstQep, i))) changed = true;
      break;
    case optNESTED_LINK:
      // The nested plan belongs to another query, so the walk continues with that query in place
      // of pcStmt.
      changed = OptPrefilter(env, Mob, info, static_cast<NestTabLinkInfo_t*>(pstQep->Data)->pcQuery,
                             childOf(pstQep, 0));
      break;
    default:
      break;
  }
  // As the recursion unwinds, each node above a change is costed again, so the parent compares
  // times that already include it.
  if (changed) {
    pstQep->bCosted = 0;
    cost(env, info, pstQep);
  }
  return changed;
}
