// Star joins and semijoins of the merge joins the optimizer builds: which
// tables of a plan keep their rows at most once, which join keys are unique,
// which join side only filters the other (its columns are not needed above
// and its duplicates do not matter), the left outer joins that can change
// nothing, semijoins carried down into a filtering side, and the post-group
// semijoin that answers an EXISTS subquery on its at-table.
#include <atomic>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kFindSemiJoin = 0x2;
constexpr XLONG kProjExprTag = semTAG_PROJEXPR;

// Null for a null node as well as for a child the node does not have.
QEP_t* childOf(QEP_t* n, int64_t k) { return n && k < n->nChilds ? n->apstChildNodes[k] : nullptr; }
MergeInfo_t* mergeOf(QEP_t* n) { return static_cast<MergeInfo_t*>(n->Data); }
TIN tinOfCsn(const OptimizerInfo_t* info, CSN c) { return c >= 0 ? info->astColSymTab[c].shInstanceNum : -1; }
// Strips a single clause layer; a clause directly inside another would come back as it is.
char* throughClause(char* e) { return e && word(e, 0) == semTAG_BOOL_EXPR ? linked(e, semBOOL_EXPR_rpExpr) : e; }

void walkOperand(envblock* env, char* e, USER_WALK_FUN fn, void* s) {
  if (e) semWalkTree(env, e, semPSM_EXPR, fn, s, semPreOrder, semRelativePtr, nullptr);
}

// The operand references exactly one instance, and it is tin.
bool onlyTin(envblock* env, const OptimizerInfo_t* info, char* operand, TIN tin) {
  // A null operand is not walked and a constant counts no instance, so both leave the count at 0
  // and the answer is false.
  stTablesCounter c{0, -1, info->astColSymTab};
  walkOperand(env, operand, CountTables, &c);
  return c.nTables == 1 && c.sTin == tin;
}

// The operand references tin (a meta column counts for its meta table).
bool usesTin(envblock* env, const OptimizerInfo_t* info, char* operand, TIN tin) {
  stExpression s{env, info->astAggTab, info->astColSymTab, tin, 0, 1};
  walkOperand(env, operand, IsTinInExpr, &s);
  return s.bTinInExpr != 0;
}

bool isAtTable(const OptimizerInfo_t* info, TIN t) {
  if (t < 0 || t >= info->nTables) return false;
  const TableInfo_t& e = info->astTables[t];
  // The flags are tested before u is read as a TableId, because for a meta table the same union
  // holds the pointer to its members.
  return !(e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) && e.u.TableId == 0;
}

// The range test also turns away the -1 that tinOfCsn gives for a key without a column.
bool ordinaryBaseTable(const OptimizerInfo_t* info, TIN t) {
  if (t < 0 || t >= info->nTables) return false;
  const TableInfo_t& e = info->astTables[t];
  return !(e.sFlags & (META_OUTERJOIN | NESTEDTABLE | REMOTE_LINK)) && e.u.TableId != 0;
}

// A table's access path is shared by every candidate plan that reaches it:
// nothing may change it in place.
bool isAccessPath(const OptimizerInfo_t* info, const QEP_t* n) {
  // Only the top node of an access path is matched: a TABLE_SCAN below its FILTER is not found
  // here. Callers therefore have to test from the top down, before they step into a node's
  // children.
  for (TIN t = 0; t < info->nTables; t++)
    if (info->astTables[t].pstAccess == n) return true;
  return false;
}

// The semijoin's emitter orients each comparison itself: a semijoin's key
// operators are its predicates' own, never mirrored to the key order.
void ownOperators(OptimizerInfo_t* info, MergeInfo_t* m) {
  // A cartesian product has no predicates, and its operators stay as they are.
  if (m->aPredIds) GetJoinOp(info->Predmgr, m->aPredIds, m->sNumKeys, m->pasOp);
}

template <typename T>
T* mobNew(envblock* env, MOB mob) {
  auto* p = static_cast<T*>(mobAlloc(env, mob, static_cast<int64_t>(sizeof(T))));
  *p = T{};
  return p;
}

}  // namespace

// Adds to Tables and never clears it, so the caller initializes the set. For a merge join it
// relies on the set IsMergeStar recorded in the node, which means joins must be analysed from the
// bottom up.
void FindTabsWithoutDupRows(envblock* env, QEP_t* pstPlan, TABLESET* Tables) {
  if (!pstPlan) return;
  switch (pstPlan->eOpType) {
    case TABLE_SCAN:
      TablesetSetTable(Tables, static_cast<TableInfo_t*>(pstPlan->Data)->sTin);
      return;
    case MERGE_JOIN: {
      const MergeInfo_t* m = mergeOf(pstPlan);
      // A semijoin passes each row of child 1 at most once and uses child 0 only as a filter, so
      // child 1 alone can contribute instances.
      if (m->sFlags & qepSEMIJOIN)
        FindTabsWithoutDupRows(env, childOf(pstPlan, 1), Tables);
      else
        TablesetUnion(Tables, Tables, &m->TabsWithoutDupRows);
      return;
    }
    // A filter removes rows but never repeats one, so what holds for its input holds for it.
    case FILTER:
      FindTabsWithoutDupRows(env, childOf(pstPlan, 0), Tables);
      return;
    default:
      // A materialized join's members are not claimed: a set too small only
      // costs a star join, one too large would give wrong results.
      return;
  }
}

// Looks at both keys of the first nJoins pairs and returns whether at least one is unique. The
// flags are only ever raised, so the caller zeroes them first; either may be null when just the
// answer is wanted. One unique key among several pairs is enough to raise its side's flag.
bool MergeArgIsUnique(envblock* env, int32_t* pbLeftUnique, int32_t* pbRightUnique, const TABLESET* TabsWDL,
                      const TABLESET* TabsWDR, OptimizerInfo_t* pstInfo, MergeInfo_t* pstMergeInfo, int64_t nJoins) {
  bool any = false;
  for (int64_t i = 0; i < nJoins; i++) {
    const struct {
      CSN col;
      const TABLESET* side;
      int32_t* flag;
    } keys[] = {{pstMergeInfo->aOuterKeys[i], TabsWDL, pbLeftUnique},
                {pstMergeInfo->aInnerKeys[i], TabsWDR, pbRightUnique}};
    for (const auto& k : keys) {
      const TIN t = tinOfCsn(pstInfo, k.col);
      // Being unique in its table is not enough: the side's plan must not have repeated the
      // table's rows. If a row with id 7 met three partners in a join below, 7 arrives here three
      // times, and the table is then absent from the side's set.
      if (!ordinaryBaseTable(pstInfo, t) || !TablesetIsIn(k.side, t)) continue;
      if (CheckUniqueCSN(env, pstInfo->astColSymTab, k.col) != 1) continue;
      if (k.flag) *k.flag = 1;
      any = true;
    }
  }
  return any;
}

// Records which keys are unique and which instances the join leaves unduplicated, then decides on
// the star flag. Anything but a simple equijoin returns before a field is written. When neither
// side is unique, TabsWithoutDupRows keeps the value it had.
void IsMergeStar(envblock* env, QEP_t* pstLeftQEP, QEP_t* pstRightQEP, PREDID* aJoinPreds, int64_t nJoins,
                 OptimizerInfo_t* pstInfo, MergeInfo_t* pstMergeInfo, bool bForceSemijoin) {
  if (!aJoinPreds || nJoins <= 0 || !IsRestrSimpleEquiJoin(pstInfo, nJoins, aJoinPreds, false)) return;
  TABLESET wl, wr;
  TablesetInit(&wl);
  TablesetInit(&wr);
  FindTabsWithoutDupRows(env, pstLeftQEP, &wl);
  FindTabsWithoutDupRows(env, pstRightQEP, &wr);
  MergeInfo_t* m = pstMergeInfo;
  int32_t lu = 0, ru = 0;
  MergeArgIsUnique(env, &lu, &ru, &wl, &wr, pstInfo, m, nJoins);
  m->bLeftUnique = lu;
  m->bRightUnique = ru;
  // A unique left key meets each right row at most once, and the reverse.
  if (lu && ru)
    TablesetUnion(&m->TabsWithoutDupRows, &wl, &wr);
  else if (lu)
    m->TabsWithoutDupRows = wr;
  else if (ru)
    m->TabsWithoutDupRows = wl;
  // A forced semijoin still needs the uniqueness recorded above, but does not get the star flag.
  if (bForceSemijoin) return;
  // With several pairs only the first one counts for a star join. If nJoins is 2 and just the
  // second inner key is unique, bRightUnique is 1, yet the call for one pair returns false and the
  // flag stays off. The null flags keep that call from changing the recorded answers.
  if (nJoins == 1 ? (lu || ru) : MergeArgIsUnique(env, nullptr, nullptr, &wl, &wr, pstInfo, m, 1))
    m->sFlags |= qepSTARJOIN;
}

// True only when the merge became a semijoin. False does not mean that nothing happened: a left
// outer join may have been replaced in *ppstMerge by its left input, so a caller has to compare
// the pointer too.
bool IsMergeSemi(envblock* env, JoinPlan* pstJoinPlan, QEP_t** ppstMerge, OptimizerInfo_t* pstInfo,
                 bool bAreCascading, bool bForceSemijoin) {
  QEP_t* n = *ppstMerge;
  MergeInfo_t* m = mergeOf(n);
  if (m->sFlags & qepSEMIJOIN) return false;
  // The forced path skips every test and never flips the children: the caller must already have
  // put the filtering side left, and it sets bPreGroupJoin itself.
  if (bForceSemijoin) {
    m->sFlags |= qepSEMIJOIN;
    ownOperators(pstInfo, m);
    n->bCosted = 0;
    return true;
  }
  if (m->sFlags & qepMATCH) return false;
  if (m->sNumKeys > 1) {
    // Several keys go on only when no flag is set and every operator is 5 ("="). Even then the
    // join is not converted, only reported in the trace further down.
    if (m->sFlags != 0) return false;
    for (int64_t k = 0; k < m->sNumKeys; k++)
      if (m->pasOp[k] != 5) return false;
  }
  // With this bit clear, none but forced semijoins are made.
  if (!(x_lJoinOptimizations.load(std::memory_order_relaxed) & kFindSemiJoin)) return false;

  // In a cascade the caller vouches that duplicates do not matter on either side, so only the
  // unreferenced flags decide.
  bool leftFree = bAreCascading, rightFree = bAreCascading;
  if (!bAreCascading) {
    // A cartesian product's key is made up: it proves nothing unique.
    const bool oneEq = m->sNumKeys == 1 && m->aPredIds && m->pasOp[0] == 5;
    // leftFree says that the left rows may be passed once each. That holds when the right key is
    // unique, since a left row then meets at most one partner, or when no left table is in
    // PreserveDupTup. Without a join plan only the first reason is available. rightFree is the
    // mirror image.
    leftFree = (oneEq && m->bRightUnique) ||
               (pstJoinPlan && !TablesetIntersect(&pstJoinPlan->SubplanL->Tables, &pstInfo->PreserveDupTup));
    rightFree = (oneEq && m->bLeftUnique) ||
                (pstJoinPlan && !TablesetIntersect(&pstJoinPlan->SubplanR->Tables, &pstInfo->PreserveDupTup));
  }
  // A side can filter when the other side's rows are free and none of its own tables is needed
  // above. With customer on the right, its key unique and no customer column used higher up,
  // filterRight is true.
  const bool filterRight = leftFree && m->bRightUnreferenced, filterLeft = rightFree && m->bLeftUnreferenced;
  if (!filterRight && !filterLeft) {
    BuildPlanAssertLeftAndRight(env, pstJoinPlan, n, pstInfo);
    return false;
  }
  // A left outer join keeps every left row, and here the right side adds neither columns nor
  // duplicates that matter, so the left input alone gives the same result. This must be tested
  // before the general refusal of outer joins below.
  if ((m->sFlags & qepOUTERPRESERVED) && filterRight) {
    if (XTraced(OPT_TRACE))
      XTracePrintf(env, "%ld Left outer join %ld can potentially disappear, since semijoin (needs qep surgery)\n",
                   static_cast<long>(m->OuterTable), static_cast<long>(m->InnerTable));
    *ppstMerge = childOf(n, 0);
    return false;
  }
  // These joins also keep rows without a partner, which a semijoin would drop.
  if (m->sFlags & (qepOUTERPRESERVED | qepFULLOUTER)) {
    if (XTraced(OPT_TRACE)) XTracePrintf(env, "Outer join semijoin potential, requires execution mod.\n");
    return false;
  }
  if (m->sNumKeys > 1) {
    if (XTraced(OPT_TRACE)) XTracePrintf(env, "Multi-key semijoin potential, requires execution mod.\n");
    return false;
  }
  // The old cost belongs to the plain join, so the caller has to cost the node again.
  n->bCosted = 0;
  // The star flag gives way to the semijoin flag: 0x20 becomes 0x10.
  m->sFlags = (m->sFlags | qepSEMIJOIN) & ~qepSTARJOIN;
  ownOperators(pstInfo, m);
  m->bPreGroupJoin = 1;
  // The unreferenced side filters: it goes left.
  if (!filterLeft) JoinNodeFlipChildren(env, pstJoinPlan, n, pstInfo, m);
  BuildPlanAssertLeftAndRight(env, pstJoinPlan, n, pstInfo);
  return true;
}

// Works on the slot that holds the node, so that IsMergeSemi can replace a join in its parent.
// Returns true when something changed below, and *ppstQEP has then been costed again. The descent
// ends at access paths, at existing semijoins and at nodes other than filters and merge joins.
bool CascadeSemijoins(envblock* env, QEP_t** ppstQEP, OptimizerInfo_t* pstInfo) {
  QEP_t** slot = ppstQEP;
  while (*slot && (*slot)->eOpType == FILTER && !isAccessPath(pstInfo, *slot)) slot = &(*slot)->apstChildNodes[0];
  QEP_t* n = *slot;
  // The access path test comes before the first write, because other candidate plans point at the
  // same node.
  if (!n || n->eOpType != MERGE_JOIN || isAccessPath(pstInfo, n)) return false;
  if (mergeOf(n)->sFlags & qepSEMIJOIN) return false;
  const bool became = IsMergeSemi(env, nullptr, slot, pstInfo, true, false);
  bool changed;
  // The outer join was dropped and its left input now stands in the slot, so the search starts
  // again there. The nested result is ignored, as a change is already certain.
  if (*slot != n) {
    CascadeSemijoins(env, slot, pstInfo);
    changed = true;
  } else {
    // Two separate statements: joined by || in one expression, a change on the left would keep the
    // right side from being visited.
    const bool l = CascadeSemijoins(env, &n->apstChildNodes[0], pstInfo);
    const bool r = CascadeSemijoins(env, &n->apstChildNodes[1], pstInfo);
    changed = l || r || became;
  }
  if (!changed) return false;
  // The filters passed on the way hold the old profile too.
  for (QEP_t** s = ppstQEP; *s; s = &(*s)->apstChildNodes[0]) {
    (*s)->bCosted = 0;
    // Below the slot the nested calls have already reset and costed what they changed.
    if (s == slot) break;
  }
  // Costing runs from the top of the given plan, after all marks on the way have been cleared.
  CostPlan(env, pstInfo->Predmgr, pstInfo->astSQT, *ppstQEP);
  return true;
}

// ---- Post-group semijoins ---------------------------------------------------------------

bool FindTinInPredicate(PREDMGR* PredMgr, PREDID PredID, TIN Tin) {
  const semPredicate* p = pmGetPredicate(PredMgr, PredID);
  // A predicate with -1 in aUncoveredPreds counts as not naming Tin even if its list holds it, so
  // every scan built on this function passes over it.
  if (PredMgr->aUncoveredPreds[p->location] == -1) return false;
  for (int64_t i = 0; i < p->nPredTins; i++)
    if (p->pTinList[i] == Tin) return true;
  return false;
}

// Tests whether a comparison can filter Tin by another instance: one operand must stand on Tin
// alone and the other must not use it. eOp of the predicate and *pOuterTin are written before the
// operands are tested, so the outer instance means something only when the result is true.
bool IsRestrSemiJoin(envblock* env, OptimizerInfo_t* pstInfo, PREDID PredID, TIN Tin, TIN* pOuterTin) {
  semPredicate* p = pmGetPredicate(pstInfo->Predmgr, PredID);
  if (p->nPredTins < 2) return false;
  char* e = throughClause(p->pcExpr);
  if (!e || word(e, 0) != semTAG_PREDEXPR) return false;
  p->eOp = word(e, semPREDEXPR_op);
  *pOuterTin = Tin == p->hiTin ? p->loTin : p->hiTin;
  char* left = linked(e, semPREDEXPR_rpLeftExpr);
  char* right = linked(e, semPREDEXPR_rpRightExpr);
  // With Tin as T, T.a = U.b passes. T.a + U.c = U.b fails because its left operand names two
  // instances, and T.a = T.b + U.c fails because T is on both sides.
  if (onlyTin(env, pstInfo, left, Tin) && !usesTin(env, pstInfo, right, Tin)) return true;
  return onlyTin(env, pstInfo, right, Tin) && !usesTin(env, pstInfo, left, Tin);
}

// A grouping element is either a plain column, settled by the column's instance, or a projection
// expression, found by its position in the projection list and searched for Tin.
bool IsTinInGroupBy(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, char* pcGroupBy, char* pcStmt) {
  auto* proj = reinterpret_cast<XLONG*>(linked(pcStmt, semQUERY_rpProj));
  for (char* g = pcGroupBy; g; g = linked(g, semGROUPBY_next)) {
    const CSN c = optGroupingByCol(reinterpret_cast<const XLONG*>(g), proj);
    if (c >= 0) {
      if (tinOfCsn(pstInfo, c) == Tin) return true;
      // A column of another instance settles this element, so the expression path is not tried.
      continue;
    }
    if (word(g, semGROUPBY_colSpecd) != semTAG_PROJEXPR) continue;
    XLONG* item = GetProjItem(proj, word(g, semGROUPBY_projPos));
    // Constants and projection items other than expressions cannot bring Tin in.
    if (!item || optProjIsCon(item) || item[semPROJNODE_tag] != kProjExprTag) continue;
    if (usesTin(env, pstInfo, linked(item, semPROJEXPR_rpExpr), Tin)) return true;
  }
  return false;
}

// Entry k also writes slot k + 1, so aSemiTins needs one slot more than there are semijoins. The
// next call overwrites that slot with its own Tin: after (3, outer 1) the list is 3, 1, and after
// (4, outer 1) it is 3, 4, 1. AddPostGroupSemiJoins reads these neighbours as the leaves of each
// join.
void FillSemiJoin(TIN Tin, TIN* aTins, int64_t* pnTables, TIN* aSemiTins, PREDID* aSemiPreds, PREDID PredID,
                  int64_t* pnSemiJoins, TIN OuterTin) {
  const int64_t k = *pnSemiJoins;
  aSemiTins[k] = Tin;
  aSemiTins[k + 1] = OuterTin;
  aSemiPreds[k] = PredID;
  (*pnSemiJoins)++;
  // Compacts the list in place and keeps its order: 1, 3, 2 without 3 becomes 1, 2 with a count of
  // 2.
  int64_t kept = 0;
  for (int64_t i = 0; i < *pnTables; i++)
    if (aTins[i] != Tin) aTins[kept++] = aTins[i];
  *pnTables = kept;
}

// Takes the at-table Tin out of the join list and notes a semijoin for it, to be put above the
// joins. Every early return comes before FillSemiJoin and leaves the lists and counts unchanged.
// At most one predicate from the three lists together may name Tin; with none, the semijoin has no
// key and pred stays -1.
void FindPostGroupSemiJoins(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, TIN* aTins, int64_t* pnTables,
                            TIN* aSemiTins, PREDID* aSemiPreds, int64_t nJoins, PREDID* aJoinPreds,
                            int64_t nPostJoins, PREDID* aPostJoinPreds, int64_t nGroupRestrs, PREDID* aGroupPreds,
                            int64_t* pnSemiJoins, char* pcStmt) {
  PREDMGR* pm = pstInfo->Predmgr;
  char* groupBy = linked(pcStmt, semQUERY_rpGroupBy);
  // A block without correlation has no at-table to filter.
  if (*pnTables < 2 || !isAtTable(pstInfo, Tin) || (groupBy && IsTinInGroupBy(env, pstInfo, Tin, groupBy, pcStmt)))
    return;
  // Aggregates without GROUP BY make one row whatever the at-table's row
  // finds: the test holds for every row, a semijoin would drop those
  // without partners.
  if (!groupBy)
    for (int64_t a = 0; pstInfo->astAggTab && a < pstInfo->sNumAggs; a++)
      if (pstInfo->astAggTab[a].lQsn == pstInfo->qsn) return;
  PREDID pred = -1;
  TIN outer = -1;
  // Shared by all three scans: one grouping restriction and one join predicate on Tin already make
  // 2 and end the attempt.
  int64_t found = 0;
  // False: a second predicate of the at-table, or one that cannot filter it.
  auto scanRestrictions = [&](int64_t n, const PREDID* ids) {
    for (int64_t i = 0; i < n; i++) {
      if (!FindTinInPredicate(pm, ids[i], Tin)) continue;
      TIN o = -1;
      if (++found > 1 || !IsRestrSemiJoin(env, pstInfo, ids[i], Tin, &o)) return false;
      // Taken over only after IsRestrSemiJoin agreed, since it writes its output on failure as
      // well.
      pred = ids[i];
      outer = o;
    }
    return true;
  };
  if (!scanRestrictions(nGroupRestrs, aGroupPreds)) return;
  // Grouping restrictions can rule the semijoin out even when no single one of them is unsuitable:
  // without GROUP BY at least one must name Tin, and with a restriction that does not name it the
  // first grouping element must not be a constant.
  if (nGroupRestrs > 0) {
    bool someRef = false, someNot = false;
    for (int64_t i = 0; i < nGroupRestrs; i++) {
      const semPredicate* p = pmGetPredicate(pm, aGroupPreds[i]);
      bool ref = false;
      for (int64_t k = 0; k < p->nPredTins && !ref; k++) ref = p->pTinList[k] == Tin;
      (ref ? someRef : someNot) = true;
    }
    if (!someRef && !groupBy) return;
    if (someNot && groupBy && word(groupBy, semGROUPBY_colSpecd) == semTAG_PROJEXPR) {
      const XLONG* item = GetProjItem(reinterpret_cast<XLONG*>(linked(pcStmt, semQUERY_rpProj)),
                                      word(groupBy, semGROUPBY_projPos));
      if (item && optProjIsCon(item)) return;
    }
  }
  if (!scanRestrictions(nPostJoins, aPostJoinPreds)) return;
  // Join predicates are not put through IsRestrSemiJoin; here the count and the instance at the
  // other end are enough.
  for (int64_t i = 0; i < nJoins; i++) {
    if (!FindTinInPredicate(pm, aJoinPreds[i], Tin)) continue;
    if (++found > 1) return;
    const semPredicate* p = pmGetPredicate(pm, aJoinPreds[i]);
    pred = aJoinPreds[i];
    outer = p->hiTin == Tin ? p->loTin : p->hiTin;
  }
  if (pred != -1) {
    // The merge keys on the predicate's two columns: without one there is
    // nothing to join on.
    const semPredicate* p = pmGetPredicate(pm, pred);
    if (p->hiCol < 0 || GetJoinCol(pm, pred, p->hiCol) < 0) return;
  } else {
    // No predicate names the at-table, so some other instance has to stand in as partner. The
    // first one named by fewer than two predicates is taken; if there is none, the last one looked
    // at remains.
    for (int64_t i = 0; i < *pnTables; i++) {
      if (aTins[i] == Tin) continue;
      outer = aTins[i];
      int64_t refs = 0;
      for (PREDID pos = 0; pos < pm->NumPreds && refs < 2; pos++)
        if (FindTinInPredicate(pm, pm->aAllPreds[pos], aTins[i])) refs++;
      if (refs < 2) break;
    }
  }
  FillSemiJoin(Tin, aTins, pnTables, aSemiTins, aSemiPreds, pred, pnSemiJoins, outer);
  stExpression2 work{env, pstInfo, {}, 1};
  TablesetInit(&work.Objects);
  if (pred != -1) {
    // Marked once the semijoin owns it, since the predicate is evaluated there.
    SetCovered(pm, 1, &pred, true);
    // The semijoin runs above the joins, so the instances its predicate uses go into RefsInPGH.
    // Otherwise a join below could treat its partner as unreferenced and reduce it to a mere
    // filter.
    semWalkTree(env, pmGetPredicate(pm, pred)->pcExpr, semANYTHING, CollectTinsInNode, &work, semPreOrder,
                semRelativePtr, nullptr);
  } else {
    TablesetCollectBaseTablesForTable(env, outer, &work);
  }
  TablesetUnion(&pstInfo->RefsInPGH, &pstInfo->RefsInPGH, &work.Objects);
  XCHECK(env, TablesetIsIn(&pstInfo->RefsInPGH, Tin) && "the at-table is referenced above the joins");
}

// The parameters name the filtered plan first, but BuildMergeJoin gets the filtering plan as its
// left input, the order the rest of the semijoin code relies on.
QEP_t* BuildSemiJoin(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstFilteredQEP, QEP_t* pstFilteringQEP,
                     PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType, MOB Mob, OptimizerInfo_t* pstInfo,
                     bool bOldSJ) {
  // A null list, a count of 0 or a first id of -1 all mean that there is no key to join on.
  const bool cartesian = !aJoinPreds || nJoinPreds <= 0 || aJoinPreds[0] == -1;
  QEP_t* n = BuildMergeJoin(env, pstJoinPlan, pstFilteringQEP, pstFilteredQEP, cartesian ? nullptr : aJoinPreds,
                            cartesian ? 0 : nJoinPreds, sJoinType, Mob, pstInfo, true);
  XCHECK(env, n->eOpType == MERGE_JOIN && (mergeOf(n)->sFlags & qepSEMIJOIN) && !n->bCosted &&
          "a forced merge comes back as an uncosted semijoin");
  MergeInfo_t* m = mergeOf(n);
  // Overrides whatever the build left here: bOldSJ marks a semijoin placed after the grouping, so
  // both pre-group marks are cleared for it.
  m->bPreGroupJoin = bOldSJ ? 0 : 1;
  n->bPreGroupOp = bOldSJ ? 0 : 1;
  // Set before CostPlan, so that the costing sees the join as a cartesian product.
  if (cartesian) m->sFlags |= qepCARTESIAN;
  n->bCosted = 0;
  CostPlan(env, pstInfo->Predmgr, pstInfo->astSQT, n);
  BuildPlanAssertLeftAndRight(env, pstJoinPlan, n, pstInfo);
  return n;
}

// Wraps two single instances in a small join plan, for callers that have no search node at hand.
// The filtering leaf goes left, to agree with the child order BuildSemiJoin produces.
QEP_t* BuildSemiJoinFromTins(envblock* env, TIN FilteredTin, TIN FilteringTin, QEP_t* pstFilteredQEP,
                             QEP_t* pstFilteringQEP, PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType,
                             MOB Mob, OptimizerInfo_t* pstInfo) {
  auto* l = mobNew<JoinPlan>(env, Mob);
  auto* r = mobNew<JoinPlan>(env, Mob);
  auto* j = mobNew<JoinPlan>(env, Mob);
  MakeJoinPlanLeaf(l, FilteringTin);
  MakeJoinPlanLeaf(r, FilteredTin);
  MakeJoinPlan(j, l, r);
  return BuildSemiJoin(env, j, pstFilteredQEP, pstFilteringQEP, aJoinPreds, nJoinPreds, sJoinType, Mob, pstInfo,
                       false);
}

QEP_t* AddPostGroupSemiJoins(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQEP, int64_t nSemiJoins,
                             TIN* aSemiTins, PREDID* aSemiPreds) {
  PREDMGR* pm = pstInfo->Predmgr;
  QEP_t* plan = pstQEP;
  // Runs backwards because the last entry's neighbour is the outer instance inside the finished
  // plan. With 3, 4, 1 and two semijoins, k = 1 filters 4 by the plan holding 1, then k = 0
  // filters 3 by that result. With no semijoins the plan comes back unchanged.
  for (int64_t k = nSemiJoins - 1; k >= 0; k--) {
    auto* l = mobNew<JoinPlan>(env, Mob);
    auto* r = mobNew<JoinPlan>(env, Mob);
    auto* j = mobNew<JoinPlan>(env, Mob);
    MakeJoinPlanLeaf(l, aSemiTins[k + 1]);
    MakeJoinPlanLeaf(r, aSemiTins[k]);
    MakeJoinPlan(j, l, r);
    // Has to run before pstAccess is read in the next line.
    GetTabAccMethod(env, Mob, pstInfo, aSemiTins[k]);
    QEP_t* filtered = pstInfo->astTables[aSemiTins[k]].pstAccess;
    PREDID* pred = &aSemiPreds[k];
    // The type stays 0 without a predicate and for a grouping restriction; only other predicates
    // are asked for their join type.
    int64_t type = 0;
    if (*pred != -1 && pmGetPredicate(pm, *pred)->eClass != GROUP_RESTRICT) type = optJoinType(pm, pred, 1);
    // The plan built so far becomes the filtering side, and the at-table's rows are what comes
    // out.
    plan = BuildSemiJoin(env, j, filtered, plan, *pred == -1 ? nullptr : pred, *pred == -1 ? 0 : 1, type, Mob,
                         pstInfo, true);
    plan->bCosted = 0;
    CostPlan(env, pm, pstInfo->astSQT, plan);
  }
  return plan;
}
