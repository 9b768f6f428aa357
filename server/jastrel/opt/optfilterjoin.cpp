// Filter nodes, the predicate classes, merge joins and their orientation.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/cost/cost.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kForceRestrictionOrder = 0x80;
constexpr XLONG kNoLowBound = 0x08, kNoHighBound = 0x80;
// Join kinds as they appear both in a predicate's eTypeOfJoin and in the semPREDEXPR_JoinOnPred
// word of an ON restriction; optJoinType and MakeMergeNode switch on them.
constexpr int64_t kLeftMatch = 2203, kLeftJoin = 2205, kFullJoin = 2208;

// Strips one clause wrapper and passes null through, so callers test the result once instead of
// the input and the result.
char* throughClause(char* e) { return e && word(e, 0) == semTAG_BOOL_EXPR ? linked(e, semBOOL_EXPR_rpExpr) : e; }
char* throughPsm(char* e) { return e && word(e, 0) == semTAG_PSM_EXPR ? linked(e, semPSM_EXPR_rpExpr) : e; }

// Gives null for a missing node or a k past the last child, which lets plan walks chain it without
// tests. k must not be negative.
QEP_t* childOf(QEP_t* n, int64_t k) { return n && k < n->nChilds ? n->apstChildNodes[k] : nullptr; }
// The caller must have seen eOpType == MERGE_JOIN, since Data holds a different struct for other
// operators.
MergeInfo_t* mergeOf(QEP_t* n) { return static_cast<MergeInfo_t*>(n->Data); }

TIN tinOfCsn(const OptimizerInfo_t* info, CSN c) { return info->astColSymTab[c].shInstanceNum; }

bool isAtTable(const OptimizerInfo_t* info, TIN t) {
  if (t < 0 || t >= info->nTables) return false;
  const TableInfo_t& e = info->astTables[t];
  // The flags come first because u also carries aTins, the member list of a meta table; TableId is
  // read only for a table that is neither a meta table nor nested.
  return !(e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) && e.u.TableId == 0;
}

// The access path of a table below at most one filter.
QEP_t* accessBelowFilter(const TableInfo_t& t) {
  QEP_t* a = t.pstAccess;
  if (a && a->eOpType == FILTER) a = childOf(a, 0);
  return a;
}

// From an outer-join meta table to the member that stands for it: its first
// member, or through a member that is itself a meta table reached by a
// pre-group semijoin, that semijoin's filtered table. pRestriction moves from
// a plain member to the instance of hiCol (the predicate's own table).
TIN throughOuterJoinMetas(const OptimizerInfo_t* info, TIN t, const semPredicate* pRestriction) {
  // The guard bounds the walk by the number of tables, so a cycle among meta tables cannot hang
  // it. For a meta table 9 with members {4, 6}, a null pRestriction gives 4, while a restriction
  // whose hiCol belongs to 6 gives 6. The loop then tests the new t again, as it may itself be a
  // meta table.
  for (int64_t guard = 0; t >= 0 && t < info->nTables && (info->astTables[t].sFlags & META_OUTERJOIN) &&
                          guard <= info->nTables;
       guard++) {
    const TableInfo_t& meta = info->astTables[t];
    XASSERT(meta.sTinCount > 0 && meta.u.aTins);
    // A meta table without members ends the walk on itself.
    if (meta.sTinCount <= 0 || !meta.u.aTins) break;
    t = meta.u.aTins[0];
    const TableInfo_t& member = info->astTables[t];
    if (member.sFlags & META_OUTERJOIN) {
      QEP_t* a = accessBelowFilter(member);
      if (a && a->eOpType == MERGE_JOIN && (mergeOf(a)->sFlags & qepSEMIJOIN) && a->bPreGroupOp)
        t = mergeOf(a)->InnerTable;
    } else if (pRestriction && pRestriction->hiCol >= 0) {
      t = tinOfCsn(info, pRestriction->hiCol);
    }
  }
  return t;
}

// The instances an operand uses, as the predicate manager's classification
// marks them (a meta column marks its meta table and its own table).
struct OperandUse {
  // One byte per instance, with at least one element so that data() points at storage even for a
  // block without tables.
  std::vector<uint8_t> marks;
  pmPredInfo s{};
  OperandUse(envblock* env, const OptimizerInfo_t* info, char* operand)
      : marks(static_cast<size_t>(info->nTables > 0 ? info->nTables : 1), 0) {
    InitPredicateInfo(env, &s, marks.data(), info->nTables, info->astColSymTab, nullptr, nullptr, 0);
    if (operand) semWalkTree(env, operand, semPSM_EXPR, ClassPred, &s, semPreOrder, semRelativePtr, nullptr);
  }
  bool uses(TIN t) const {
    // An instance outside the array, such as -1, counts as not used, so callers can ask without
    // checking the range.
    return t >= 0 && t < static_cast<TIN>(marks.size()) && marks[static_cast<size_t>(t)] == 'u';
  }
};

// The instance of join predicate id's left operand: hiTin when the operand
// reaches it, else loTin. A join-order search asks it for every candidate
// join: there it walks each predicate's operand once.
TIN leftOperandTin(envblock* env, const OptimizerInfo_t* info, PREDID id) {
  const semPredicate* p = pmGetPredicate(info->Predmgr, id);
  // The answer is kept per predicate under bit 2 of abPredRefKnown and is not computed again. The
  // predicate's expression, hiTin and loTin must therefore be settled before the first call.
  // Identifiers outside nPredRefs are worked out anew each time.
  const bool cached = id >= 0 && id < info->nPredRefs;
  if (cached && (info->abPredRefKnown[id] & 2)) return info->aPredLeftTin[id];
  char* e = throughClause(p->pcExpr);
  char* left = e ? linked(e, semPREDEXPR_rpLeftExpr) : nullptr;
  const TIN t = OperandUse(env, info, left).uses(p->hiTin) ? p->hiTin : p->loTin;
  if (cached) {
    info->aPredLeftTin[id] = t;
    info->abPredRefKnown[id] |= 2;
  }
  return t;
}

double selOf(envblock* env, PREDMGR* pm, PREDID id) { return GetPredicateSelectivity(env, pm, id); }

// Applies the predicates a, then b, to a profile of rows r and no time.
COST_t applyPair(envblock* env, OptimizerInfo_t* info, float r, PREDID a, PREDID b, float* afterFirst) {
  // Time starts at zero, so dExpectedTime of the result holds just what the two predicates add and
  // can be compared between the two orders. afterFirst receives the row count between them.
  COST_t c{};
  c.fRows = r;
  CostRowsAndRecostSubqsInPred(env, info->Predmgr, info->astSQT, a, &c);
  if (afterFirst) *afterFirst = c.fRows;
  CostRowsAndRecostSubqsInPred(env, info->Predmgr, info->astSQT, b, &c);
  return c;
}

}  // namespace

void MakeFilterSwapPreds(PREDID* aPreds, int64_t* aPredClass, int64_t i) {
  // Both arrays are parallel and must move together; i + 1 has to be a valid index. The caller's
  // row counts are not touched and need their own update.
  std::swap(aPreds[i], aPreds[i + 1]);
  std::swap(aPredClass[i], aPredClass[i + 1]);
}

semWalkDir_t GetSubQueryRefs(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                             void* pInfo) {
  auto* s = static_cast<SubQueries_t*>(pInfo);
  // A node is visited once per type of its resolution chain: count it as its own.
  if (eType == optPREDEXISTS || eType == optSUBQUERYREF) {
    const QSN q = word(pcNode, eType == optPREDEXISTS ? optPREDEXISTS_qsn : optSUBQUERYREF_qsn);
    // The count rises with each push because MakeFilterNode sizes the identifier array and the
    // filter's children from nCount. A subquery referenced twice is pushed twice and gets two
    // children.
    mobPush(s->envptr, s->mobQsnArray, sizeof q, &q);
    s->nCount++;
  }
  return semContinue;
}

void PushSubQueryToQEP(envblock* env, MOB Mob, int64_t lType, int64_t /*lContext*/, QEP_t** ppstQEP) {
  QEP_t* n = CreateNode(env, Mob, SUBQUERY, 1);
  auto* info = static_cast<SubQNodeInfo_t*>(mobAlloc(env, Mob, sizeof(SubQNodeInfo_t)));
  info->sFlags = lType;
  n->Data = info;
  // Read from the old root before *ppstQEP is overwritten, so the wrapper stays on the same side
  // of grouping as its input.
  n->bPreGroupOp = (*ppstQEP)->bPreGroupOp;
  n->apstChildNodes[0] = *ppstQEP;
  *ppstQEP = n;
}

bool IsTinInPlan(TIN Tin, TIN TopLevel, QEP_t* pstNode) {
  // A scan is not looked into below: its table is known to the node above, which passes it as
  // TopLevel. This test therefore comes first and holds even for a null node.
  if (Tin == TopLevel) return true;
  if (pstNode && pstNode->eOpType == FILTER) pstNode = childOf(pstNode, 0);
  if (!pstNode) return false;
  if (pstNode->eOpType == MERGE_JOIN) {
    const MergeInfo_t* m = mergeOf(pstNode);
    // The two sides are searched with their own top tables, so a left-deep tree of joins is
    // resolved one table per level.
    return IsTinInPlan(Tin, m->OuterTable, childOf(pstNode, 0)) || IsTinInPlan(Tin, m->InnerTable, childOf(pstNode, 1));
  }
  if (pstNode->eOpType == optMAT_JOIN) {
    const auto* j = static_cast<const JndxInfo_t*>(pstNode->Data);
    for (int64_t i = 0; i < j->nTins; i++)
      if (j->aTins[i] == Tin) return true;
    for (int64_t k = 0; k < pstNode->nChilds; k++)
      if (IsTinInPlan(Tin, TopLevel, pstNode->apstChildNodes[k])) return true;
  }
  return false;
}

bool IsRestrOverCPJoin(envblock* env, OptimizerInfo_t* pstInfo, PREDID* aPred, QEP_t* pstMerge) {
  MergeInfo_t* m = mergeOf(pstMerge);
  semPredicate* p = pmGetPredicate(pstInfo->Predmgr, *aPred);
  // A predicate on one table cannot join the two sides and stays in the filter. The node must be a
  // MERGE_JOIN; nothing in the merge or the predicate is changed until the last test has passed.
  if (!(m->sFlags & qepCARTESIAN) || p->nPredTins <= 1) return false;
  if (!m->aOuterKeys || !m->aInnerKeys || !m->pasOp) return false;  // a merge made without its key arrays
  char* e = throughClause(p->pcExpr);
  if (!e || word(e, 0) != semTAG_PREDEXPR) return false;
  XLONG op = word(e, semPREDEXPR_op);
  if (op < 5 || op > 10) return false;
  const OperandUse left(env, pstInfo, linked(e, semPREDEXPR_rpLeftExpr));
  const OperandUse right(env, pstInfo, linked(e, semPREDEXPR_rpRightExpr));
  // A side that reads no table would supply no column for the key.
  if (left.s.nTablesUsed == 0 || right.s.nTablesUsed == 0) return false;
  // A subquery's correlated tables are not among an operand's marks: the
  // operand could read a table of the other side, which a key never sees.
  if (left.s.shNumSubqueries > 0 || right.s.shNumSubqueries > 0) return false;
  QEP_t* c0 = childOf(pstMerge, 0);
  QEP_t* c1 = childOf(pstMerge, 1);
  // The table of the left operand's HiTin decides which input the operand is matched with; the
  // loop below then checks the rest of its tables against that choice.
  const bool leftOnOuter = IsTinInPlan(left.s.HiTin, m->OuterTable, c0);
  QEP_t* own = leftOnOuter ? c0 : c1;
  QEP_t* other = leftOnOuter ? c1 : c0;
  const TIN ownTop = leftOnOuter ? m->OuterTable : m->InnerTable;
  const TIN otherTop = leftOnOuter ? m->InnerTable : m->OuterTable;
  for (TIN t = 0; t < pstInfo->nTables; t++) {
    // Each operand must lie wholly on its own side. For a product of {1, 2} and {3}, t1.a + t2.b =
    // t3.c passes, but t1.a + t3.c = t2.b fails because the left operand needs tables from both
    // inputs before the join has run.
    if (left.uses(t) && (!IsTinInPlan(t, ownTop, own) || IsTinInPlan(t, otherTop, other))) return false;
    if (right.uses(t) && (!IsTinInPlan(t, otherTop, other) || IsTinInPlan(t, ownTop, own))) return false;
  }
  const CSN outerCol = leftOnOuter ? left.s.FirstCol : right.s.FirstCol;
  const CSN innerCol = leftOnOuter ? right.s.FirstCol : left.s.FirstCol;
  m->aOuterKeys[0] = outerCol;
  m->aInnerKeys[0] = innerCol;
  m->OuterTable = tinOfCsn(pstInfo, outerCol);
  m->InnerTable = tinOfCsn(pstInfo, innerCol);
  p->eOp = op;
  // The pointer itself is stored, so the array must live as long as the plan. That is why
  // MakeFilterNode allocates a separate element for the candidate instead of passing a slot of its
  // list, which it goes on to shift and sort.
  m->aPredIds = aPred;
  // The key pair reads outer against inner: a comparison written inner side
  // first is mirrored.
  if (!leftOnOuter) FlipOperator(&op);
  m->pasOp[0] = op;
  m->sFlags &= ~qepCARTESIAN;
  // The node was costed as a product. Clearing the mark makes CostPlan work it out again with the
  // predicate.
  pstMerge->bCosted = 0;
  CostPlan(env, pstInfo->Predmgr, pstInfo->astSQT, pstMerge);
  return true;
}

int64_t OptCheckForColOrConst(envblock*, char* pcExpr) {
  const char* e = throughPsm(pcExpr);
  if (!e) return 0;
  const XLONG tag = word(e, 0);
  return tag == semTAG_PCOL || tag == semTAG_METACOL || tag == semTAG_PCON ? 1 : 0;
}

bool OptMatchWithLeadingWildCard(envblock*, char*) { return false; }

// Gives 0, 1 or 2, a higher class being placed later in a filter. One clause wrapper, one NOT and
// one PSM wrapper are looked through first, so a negated predicate gets the class of the predicate
// it negates. A missing expression is class 0.
int64_t OptClassifyOneColPred(envblock* env, char* pcExpr) {
  char* e = throughClause(pcExpr);
  if (e && word(e, 0) == semTAG_NOT) e = linked(e, semPNOT_rpExpr);
  e = throughPsm(e);
  if (!e) return 0;
  // A missing operand counts as simple, so it does not raise the class by itself.
  auto colOrConst = [&](char* operand) { return !operand || OptCheckForColOrConst(env, operand) == 1; };
  switch (word(e, 0)) {
    case semTAG_PREDSUBQUERY:
      return colOrConst(linked(e, semPREDEXPR_rpLeftExpr)) && colOrConst(linked(e, semPREDEXPR_rpRightExpr)) ? 0 : 2;
    case semTAG_PREDEXPR:
      switch (word(e, semPREDEXPR_op)) {
        case 1: case 2: case 8: case 1056: case 1057:
          return colOrConst(linked(e, semPREDEXPR_rpLeftExpr)) && colOrConst(linked(e, semPREDEXPR_rpRightExpr)) ? 0
                                                                                                                 : 2;
        case 11: case 12:
          return OptMatchWithLeadingWildCard(env, e) ? 1 : 2;
        default:
          return 2;
      }
    case semTAG_OR:
      // A disjunction is as expensive as its worse branch: classes 0 and 2 give 2.
      return std::max(OptClassifyOneColPred(env, linked(e, 1)), OptClassifyOneColPred(env, linked(e, 2)));
    case semTAG_PREDINLIST:
      return colOrConst(linked(e, semPREDEXPR_rpLeftExpr)) ? 0 : 2;
    case semTAG_PREDRANGE: {
      const XLONG flags = word(e, semPREDRANGE_flags);
      // The bounds are compared as nodes, not as values. A range whose two links reach the same
      // node, with neither bound flagged absent, is class 0; two separate nodes holding equal
      // constants still make it class 1.
      const bool single = linked(e, semPREDRANGE_rpLoValue) == linked(e, semPREDRANGE_rpHiValue) &&
                          !(flags & kNoLowBound) && !(flags & kNoHighBound);
      return single ? 0 : 1;
    }
    default:
      return 0;
  }
}

bool OptSubqueryIsFilteringJoin(QSN qsn, OptimizerInfo_t* pstInfo) {
  // Without a subquery table or with a number outside it, the answer is false, so OptClassifyPred
  // falls back to the more expensive class 4.
  if (!pstInfo->astSQT || qsn < 0 || qsn >= pstInfo->nSubqueries) return false;
  QEP_t* top = reinterpret_cast<QEP_t*>(pstInfo->astSQT[qsn].pcPlan);
  if (top && top->eOpType == SUBQUERY) top = childOf(top, 0);
  if (!top || top->eOpType != MERGE_JOIN) return false;
  const MergeInfo_t* m = mergeOf(top);
  const bool atOuter = isAtTable(pstInfo, m->OuterTable), atInner = isAtTable(pstInfo, m->InnerTable);
  if (!atOuter && !atInner) return false;
  if (m->sFlags & qepSEMIJOIN) return true;
  // With a star join the side facing the at table has to be the unique one: bRightUnique goes with
  // atOuter and bLeftUnique with atInner.
  return (m->sFlags & qepSTARJOIN) && ((atOuter && m->bRightUnique) || (atInner && m->bLeftUnique));
}

bool OptPredStickToTable(PREDMGR*, PREDID) { return false; }

bool OptFilterOnlyHasFilteringPreds(const optPredInfo_t* pstPredInfo) {
  if (pstPredInfo->sPreds <= 0) return true;
  // The last class speaks for the whole list as long as the classes ascend, as sorting by class
  // leaves them. MakeFilterNode's later exchanges involve only entries of class 2 and above, so
  // they do not change this answer. An empty filter gives true, one without classes false.
  return pstPredInfo->aPredClass && pstPredInfo->aPredClass[pstPredInfo->sPreds - 1] < 2;
}

int64_t OptClassifyPred(envblock* env, OptimizerInfo_t* pstInfo, PREDID Pid, PREDMGR* PredMgr) {
  const semPredicate* p = pmGetPredicate(PredMgr, Pid);
  // The number of subqueries is decided before the columns: one subquery gives 3 or 4, several
  // give 5, whatever else the predicate compares. Without subqueries, two different columns give
  // 2; a predicate with loCol equal to hiCol, or with one of them -1, is classified by its shape.
  if (p->nSubqueries > 1) return 5;
  if (p->nSubqueries == 1) return OptSubqueryIsFilteringJoin(p->pSubqueryList[0], pstInfo) ? 3 : 4;
  if (p->loCol != -1 && p->hiCol != -1 && p->loCol != p->hiCol) return 2;
  return OptClassifyOneColPred(env, p->pcExpr);
}

// Puts a filter over *ppstQEP in stages that depend on each other: a cartesian input may absorb
// one predicate, the subqueries become children, the predicates are sorted and costed, and
// neighbours may change places before the final costing. *ppstQEP is replaced at the end, except
// when the join absorbed the sole predicate and no filter is needed.
void MakeFilterNode(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob, const PREDID* aPreds,
                    int64_t nPreds, QEP_t** ppstQEP, TIN sTin) {
  XCHECK(env, nPreds >= 1 && "nPreds > 0");
  if (nPreds < 1) return;
  PREDMGR* pm = pstInfo->Predmgr;
  const bool forced = (x_lJoinOptimizations.load(std::memory_order_relaxed) & kForceRestrictionOrder) != 0;
  auto* ids = static_cast<PREDID*>(mobAlloc(env, Mob, nPreds * 8));
  // The list is shortened and reordered below, so it works on a copy and the caller's aPreds stays
  // as it was.
  memcpy(ids, aPreds, static_cast<size_t>(nPreds) * 8);
  auto* classes = static_cast<int64_t*>(mobAlloc(env, Mob, nPreds * 8));
  int64_t n = nPreds;

  // A predicate comparing the two sides of a cartesian product joins them.
  if ((*ppstQEP)->eOpType == MERGE_JOIN) {
    for (int64_t i = 0; i < n; i++) {
      auto* one = static_cast<PREDID*>(mobAlloc(env, Mob, 8));
      *one = ids[i];
      if (!IsRestrOverCPJoin(env, pstInfo, one, *ppstQEP)) continue;
      // Closes the gap left by the absorbed predicate. With n = 3 and i = 1, {7, 8, 9} becomes {7,
      // 9}. The search stops here because the merge has lost qepCARTESIAN and would refuse further
      // predicates.
      memmove(ids + i, ids + i + 1, static_cast<size_t>(n - i - 1) * 8);
      n--;
      break;
    }
    // The join took the one predicate there was; *ppstQEP still points at it, already costed
    // again.
    if (n == 0) return;
  }

  // A predicate the manager found no subquery in has no reference to walk for.
  SubQueries_t sq{env, mobInstantiate(env, 32, 32, x_CallHeap), -1, 0};
  bool anySubquery = false;
  for (int64_t i = 0; i < n; i++) {
    const semPredicate* p = pmGetPredicate(pm, ids[i]);
    if (p->nSubqueries == 0) continue;
    anySubquery = true;
    semWalkTree(env, p->pcExpr, semBOOLEANOP, GetSubQueryRefs, &sq, semPreOrder, semRelativePtr, nullptr);
  }
  auto* info = static_cast<optPredInfo_t*>(mobAlloc(env, Mob, sizeof(optPredInfo_t)));
  *info = optPredInfo_t{};
  if (sq.nCount > 0) {
    info->aQSNs = static_cast<QSN*>(mobAlloc(env, Mob, sq.nCount * 8));
    mobCopy(env, sq.mobQsnArray, info->aQSNs);
  }
  // The identifiers have been copied into the plan's pool by now, so the scratch array can go.
  mobFree(env, sq.mobQsnArray, false);

  QEP_t* input = *ppstQEP;
  // Child 0 is the input; the plan of the k-th collected subquery goes to child k + 1.
  QEP_t* f = CreateNode(env, Mob, FILTER, sq.nCount + 1);
  f->Data = info;
  f->bPreGroupOp = input->bPreGroupOp;
  info->sPreds = n;
  info->aPredIds = ids;
  info->aPredClass = classes;
  // The first predicate stands for the whole list when the HAVING flag and the table are chosen.
  // It is picked before the sort, so the result depends on the caller's order, not on the
  // evaluation order.
  const semPredicate* first = pmGetPredicate(pm, ids[0]);
  if (first->eClass == GROUP_RESTRICT) {
    info->sFlags = PRED_IS_HAVING;
    f->bPreGroupOp = 0;
  }
  // An explicit sTin wins; otherwise the first table of the first predicate is taken, or -1 if it
  // lists none, which throughOuterJoinMetas returns unchanged.
  TIN t = sTin != -1 ? sTin : (first->nPredTins > 0 ? first->pTinList[0] : -1);
  // A restriction that reads no column has a hiCol only as classification
  // lends it the block's first (perhaps of a side an outer join drops): it
  // stays on the outer join's first member.
  bool readsColumn = false;
  // The predicate is walked again to count the tables it really reads, since hiCol alone cannot
  // tell a column that is read from a lent one.
  if (first->eClass == RESTRICTION) {
    std::vector<uint8_t> marks(static_cast<size_t>(pstInfo->nTables > 0 ? pstInfo->nTables : 1), 0);
    pmPredInfo use{};
    InitPredicateInfo(env, &use, marks.data(), pstInfo->nTables, pstInfo->astColSymTab, nullptr, nullptr, 0);
    semWalkTree(env, first->pcExpr, semBOOLEANOP, ClassPred, &use, semPreOrder, semRelativePtr, nullptr);
    readsColumn = use.nTablesUsed > 0;
  }
  info->sTin = throughOuterJoinMetas(pstInfo, t, readsColumn ? first : nullptr);
  f->apstChildNodes[0] = input;
  for (int64_t k = 0; k < sq.nCount; k++)
    f->apstChildNodes[k + 1] = reinterpret_cast<QEP_t*>(pstInfo->astSQT[info->aQSNs[k]].pcPlan);

  // Evaluation order: the stable order by class, then selectivity (by
  // identifier when forced).
  for (int64_t i = n - 1; i >= 0; i--) classes[i] = OptClassifyPred(env, pstInfo, ids[i], pm);
  struct Entry {
    PREDID id;
    int64_t cls;
    double sel;
  };
  std::vector<Entry> order(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++)
    order[static_cast<size_t>(i)] = {ids[i], classes[i], forced ? 0.0 : selOf(env, pm, ids[i])};
  // Class outranks selectivity: (class 0, 0.5), (class 2, 0.01), (class 0, 0.1) are ordered as
  // 0.1, 0.5, 0.01. When the order is forced the selectivity is not computed, as the comparison
  // does not look at it.
  std::stable_sort(order.begin(), order.end(), [forced](const Entry& a, const Entry& b) {
    if (forced) return a.id < b.id;
    return a.cls != b.cls ? a.cls < b.cls : a.sel < b.sel;
  });
  for (int64_t i = 0; i < n; i++) {
    ids[i] = order[static_cast<size_t>(i)].id;
    classes[i] = order[static_cast<size_t>(i)].cls;
  }

  // Costing the filter also recosts the subqueries' plans for their rows and
  // fixes an EXISTS test's selectivity; without subqueries only the input's
  // rows are needed yet.
  CostPlan(env, pm, pstInfo->astSQT, anySubquery ? f : input);

  // Rows before each predicate (entry k) and after the last (entry n).
  std::vector<float> rows(static_cast<size_t>(n + 1));
  // With 1000 input rows and selectivities 0.1 and 0.5, rows becomes {1000, 100, 50}. Entry k is
  // what predicate k has to process, which the exchange step below relies on.
  rows[0] = input->stCost.fRows;
  for (int64_t k = 0; k < n; k++) {
    const auto ku = static_cast<size_t>(k);
    rows[ku + 1] = static_cast<float>(rows[ku] * selOf(env, pm, ids[k]));
    // Without StaticMob no prefilter is tried and the plain product stands.
    if (!StaticMob) continue;
    const semPredicate* p = pmGetPredicate(pm, ids[k]);
    bool changed = false;
    for (int64_t s = 0; s < p->nSubqueries; s++) {
      semQST_t& q = pstInfo->astSQT[p->pSubqueryList[s]];
      if (OptPrefilter(env, StaticMob, pstInfo, linked(&q, semQST_rpSubquery), reinterpret_cast<QEP_t*>(q.pcPlan)))
        changed = true;
    }
    // A prefilter altered a subquery's plan, so the row count just derived may no longer fit; the
    // predicate is applied again to the rows that reach it.
    if (!changed) continue;
    COST_t c{};
    c.fRows = rows[ku];
    CostRowsAndRecostSubqsInPred(env, pm, pstInfo->astSQT, ids[k], &c);
    rows[ku + 1] = c.fRows;
  }

  // Expensive neighbours change places when the second one first is cheaper.
  if (n >= 2 && !forced) {
    // Works from the back and carries an entry forward past cheaper successors. Classes 0 and 1
    // are passed over as i and so keep their place at the front.
    for (int64_t i = n - 2; i >= 0; i--) {
      if (classes[i] <= 1) continue;
      for (int64_t j = i + 1; j < n; j++) {
        // A predicate of class 3 or higher is not moved ahead of one of another class: with
        // classes {2, 4} the pair is left alone, while {4, 4} is compared by time.
        if (classes[j] != classes[i] && classes[j] > 2) continue;
        const auto ju = static_cast<size_t>(j);
        // Both orders start from the same rows[ju - 1], the count before the pair, so the
        // difference in time comes from the order alone.
        const COST_t a = applyPair(env, pstInfo, rows[ju - 1], ids[j - 1], ids[j], nullptr);
        float r = 0.0f;
        const COST_t b = applyPair(env, pstInfo, rows[ju - 1], ids[j], ids[j - 1], &r);
        if (b.dExpectedTime < a.dExpectedTime) {
          MakeFilterSwapPreds(ids, classes, j - 1);
          // Only the counts after the first and after the second of the pair change; rows[ju - 1]
          // stays valid, and rows[ju] is the starting count for the next j.
          rows[ju + 1] = b.fRows;
          rows[ju] = r;
        }
      }
    }
  }

  // With subqueries the filter was already costed above in its earlier order, so the mark must be
  // cleared or the exchange would not show in its cost.
  f->bCosted = 0;
  CostPlan(env, pm, pstInfo->astSQT, f);
  *ppstQEP = f;
}

// ---- Merge joins ----------------------------------------------------------------------

bool IsTinElem(TIN tin, const TableInfo_t* pstTable, const TableInfo_t* astTables) {
  // A meta table matches itself or, through the recursion, a member at any depth. For other tables
  // u is not read as a member list.
  if (tin == pstTable->sTin) return true;
  if (!(pstTable->sFlags & META_OUTERJOIN)) return false;
  for (int64_t i = 0; i < pstTable->sTinCount; i++)
    if (IsTinElem(tin, &astTables[pstTable->u.aTins[i]], astTables)) return true;
  return false;
}

// Direct membership is one bit test and settles most of the simple cases; the scan is for a table
// hidden inside an outer-join meta table of the set. Bit 3 of word 1 stands for table 64 + 3 = 67,
// and bits &= bits - 1 drops the lowest set bit to reach the next member.
bool IsTinPlanElem(const TABLESET* Tables, TIN Tin, const TableInfo_t* astTables) {
  if (TablesetIsIn(Tables, Tin)) return true;
  // The set's members in ascending order, a word's set bits at a time.
  for (int64_t k = 0; k < SEM_MAX_TAB_REFS / 64; k++)
    for (uint64_t bits = Tables->aWords[k]; bits; bits &= bits - 1)
      if (IsTinElem(Tin, &astTables[64 * k + std::countr_zero(bits)], astTables)) return true;
  return false;
}

int64_t optJoinType(PREDMGR* PredMgr, const PREDID* aJoinPreds, int64_t nJoinPreds) {
  // The first predicate decides for the whole join. The results are the bits optInitMergeInfo
  // tests in sKeyFlags: 2203 gives 1 and then qepMATCH, 2205 gives 2 and qepOUTERPRESERVED, 2208
  // gives 4 and qepFULLOUTER. No predicates, or -1 as the first, give 0.
  if (!aJoinPreds || nJoinPreds <= 0 || aJoinPreds[0] < 0) return 0;
  switch (pmGetPredicate(PredMgr, aJoinPreds[0])->eTypeOfJoin) {
    case kLeftMatch:
      return 1;
    case kLeftJoin:
      return 2;
    case kFullJoin:
      return 4;
    case 2204:
    case 2206:
      XASSERT(0 && "0");
      return 0;
    default:
      return 0;
  }
}

MergeInfo_t* optInitMergeInfo(envblock* env, MOB Mob, JoinPlan* pstJoinPlan, CSN* ashLeftKeys, CSN* ashRightKeys,
                              int64_t nKeys, int64_t sKeyFlags, PREDID* aPreds, OptimizerInfo_t* pstInfo,
                              int64_t* pasOp, int64_t nOnIds, PREDID* aOnPreds) {
  auto* m = static_cast<MergeInfo_t*>(mobAlloc(env, Mob, sizeof(MergeInfo_t)));
  *m = MergeInfo_t{};
  // The key, operator and predicate arrays are stored by pointer, so the caller must allocate them
  // where they live as long as the node.
  m->pasOp = pasOp;
  m->sNumKeys = nKeys;
  m->aPredIds = aPreds;
  m->aOuterKeys = ashLeftKeys;
  m->aInnerKeys = ashRightKeys;
  m->pstColSymTab = pstInfo->astColSymTab;
  // At most one kind is set, tested in this order. A join without predicates is marked cartesian
  // only if none of the three bits is given; 0x08 is independent and adds the star flag to
  // whatever was chosen.
  if (sKeyFlags & 0x01)
    m->sFlags = qepMATCH;
  else if (sKeyFlags & 0x04)
    m->sFlags = qepFULLOUTER;
  else if (sKeyFlags & 0x02)
    m->sFlags = qepOUTERPRESERVED;
  else if (!aPreds)
    m->sFlags = qepCARTESIAN;
  if (sKeyFlags & 0x08) m->sFlags |= qepSTARJOIN;
  // Key 0 is read even for a cartesian product, so both key arrays need at least one entry;
  // GetMJKeys provides it.
  m->OuterTable = tinOfCsn(pstInfo, ashLeftKeys[0]);
  m->InnerTable = tinOfCsn(pstInfo, ashRightKeys[0]);
  if (pstJoinPlan) {
    m->bLeftUnreferenced = pstJoinPlan->bLeftUnreferenced;
    m->bRightUnreferenced = pstJoinPlan->bRightUnreferenced;
  }
  m->nOnIds = nOnIds;
  m->aOnPreds = aOnPreds;
  m->sPrefilteredIndex = -1;
  m->bPreGroupJoin = 1;
  TablesetInit(&m->TabsWithoutDupRows);
  return m;
}

QEP_t* MakeMergeNode(envblock* env, MOB Mob, JoinPlan* pstJoinPlan, QEP_t* pstOuter, QEP_t* pstInner,
                     CSN* ashLeftKeys, CSN* ashRightKeys, int64_t nKeys, int64_t sKeyFlags, PREDID* aPreds,
                     OptimizerInfo_t* pstInfo, int64_t* pasOp, bool bForceSemijoin, int64_t nOnIds,
                     PREDID* aOnPreds) {
  QEP_t* n = CreateNode(env, Mob, MERGE_JOIN, 2);
  MergeInfo_t* m = optInitMergeInfo(env, Mob, pstJoinPlan, ashLeftKeys, ashRightKeys, nKeys, sKeyFlags, aPreds,
                                    pstInfo, pasOp, nOnIds, aOnPreds);
  // A cartesian product's outer-join kind is its ON restrictions'.
  if ((m->sFlags & qepCARTESIAN) && nOnIds > 0) {
    XCHECK(env, !bForceSemijoin && "!bForceSemijoin");
    char* e = throughClause(pmGetPredicate(pstInfo->Predmgr, aOnPreds[0])->pcExpr);
    // Goes down the first branch of each AND or OR to a leaf, whose JoinOnPred word gives the
    // kind. One leaf is enough for that, as the word is read from the first ON restriction alone.
    while (e && word(e, 0) != semTAG_PREDEXPR && word(e, 0) != semTAG_PREDINLIST) {
      const XLONG tag = word(e, 0);
      if (tag == semTAG_AND) {
        e = linked(e, semPANDN_rpFirst);
      } else if (tag == semTAG_OR) {
        e = linked(e, 1);
      } else {
        XCHECK(env, false && "(GET_TAG(pcExpr) == PREDEXPR) || (GET_TAG(pcExpr) == PREDINLST)");
        e = nullptr;
      }
    }
    switch (e ? word(e, semPREDEXPR_JoinOnPred) : 0) {
      case kLeftJoin:
        m->sFlags |= qepOUTERPRESERVED;
        break;
      case kFullJoin:
        m->sFlags |= qepFULLOUTER;
        break;
      case kLeftMatch:
        m->sFlags |= qepMATCH;
        break;
      default:
        XCHECK(env, false && "an ON restriction of no outer join");
    }
  }
  // The join counts as a pre-group operation only if both inputs do.
  n->bPreGroupOp = pstOuter->bPreGroupOp && pstInner->bPreGroupOp ? 1 : 0;
  n->apstChildNodes[0] = pstOuter;
  n->apstChildNodes[1] = pstInner;
  n->Data = m;
  IsMergeStar(env, pstOuter, pstInner, aPreds, nKeys, pstInfo, m, bForceSemijoin);
  // IsMergeSemi receives the address of slot and may put another node there. From here on the
  // result is slot, not n.
  QEP_t* slot = n;
  IsMergeSemi(env, pstJoinPlan, &slot, pstInfo, false, bForceSemijoin);
  if ((m->sFlags & qepSEMIJOIN) && slot->bPreGroupOp && !bForceSemijoin)
    CascadeSemijoins(env, &slot->apstChildNodes[0], pstInfo);
  return slot;
}

int64_t GetOnRestrs(PREDMGR* PredMgr, int64_t nPreds, PREDID* aPreds, JoinPlan* pstJoinPlan) {
  std::vector<PREDID> rest;
  int64_t kept = 0;
  for (int64_t i = 0; i < nPreds; i++) {
    const semPredicate* p = pmGetPredicate(PredMgr, aPreds[i]);
    // Writing in place is possible because kept does not run ahead of i, and the rejected entries
    // are saved in rest. If b and c of {a, b, c} qualify, the array becomes {b, c, a} and 2 is
    // returned; both groups keep their order.
    if (p->nPredTins == 1 && TablesetIsIn(&pstJoinPlan->Tables, p->pTinList[0]) && p->JoinOnPred != 0)
      aPreds[kept++] = aPreds[i];
    else
      rest.push_back(aPreds[i]);
  }
  std::copy(rest.begin(), rest.end(), aPreds + kept);
  return kept;
}

CSN GetCPColRef(envblock* env, JoinPlan* pstPlan, OptimizerInfo_t* pstInfo) {
  JoinPlan* p = pstPlan;
  while (p->SubplanL && p->SubplanR) p = p->bLeftUnreferenced ? p->SubplanR : p->SubplanL;
  const TIN t = throughOuterJoinMetas(pstInfo, p->Table, nullptr);
  for (CSN c = 0; c < pstInfo->nColumns; c++)
    if (pstInfo->astColSymTab[c].shInstanceNum == t) return c;
  static constexpr char kText[] = "a table of a cartesian product has no column to join on";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, kText);
  // Does not return: a merge needs a column on both sides, and a table without one gives nothing
  // to put there.
  excJump(env->exceptions, excError(env, -213, kText));
  __builtin_unreachable();
}

int64_t GetMJKeys(envblock* env, JoinPlan* pstJoinPlan, const PREDID* aJoinPreds, int64_t nJoinPreds, MOB Mob,
                  OptimizerInfo_t* pstInfo, CSN** pashOuterKeys, CSN** pashInnerKeys) {
  // At least one pair is made even without predicates, and the result tells the caller how many
  // entries to allocate for the operators. Both arrays share one block, outer first.
  const int64_t n = nJoinPreds > 1 ? nJoinPreds : 1;
  auto* block = static_cast<CSN*>(mobAlloc(env, Mob, 2 * n * 8));
  CSN* outer = block;
  CSN* inner = block + n;
  PREDMGR* pm = pstInfo->Predmgr;
  for (int64_t k = 0; k < nJoinPreds; k++) {
    const CSN hi = pmGetPredicate(pm, aJoinPreds[k])->hiCol;
    const CSN other = GetJoinCol(pm, aJoinPreds[k], hi);
    const TIN t = tinOfCsn(pstInfo, hi);
    // hiCol says nothing about the side, so it is looked up. For a predicate on columns 7 and 9,
    // hiCol is 9: if its table lies in the right subplan the pair is outer 7, inner 9, otherwise
    // outer 9, inner 7. Members of meta tables are found as well.
    if (IsTinPlanElem(&pstJoinPlan->SubplanR->Tables, t, pstInfo->astTables)) {
      inner[k] = hi;
      outer[k] = other;
    } else {
      XCHECK(env, IsTinPlanElem(&pstJoinPlan->SubplanL->Tables, t, pstInfo->astTables));
      outer[k] = hi;
      inner[k] = other;
    }
  }
  if (nJoinPreds <= 0) {
    inner[0] = GetCPColRef(env, pstJoinPlan->SubplanR, pstInfo);
    outer[0] = GetCPColRef(env, pstJoinPlan->SubplanL, pstInfo);
    pstInfo->astColSymTab[inner[0]].sRefs++;
    pstInfo->astColSymTab[outer[0]].sRefs++;
  }
  *pashOuterKeys = outer;
  *pashInnerKeys = inner;
  return n;
}

QEP_t* BuildMergeJoin(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstLeftQEP, QEP_t* pstRightQEP,
                      const PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType, MOB Mob,
                      OptimizerInfo_t* pstInfo, bool bForceSemijoin) {
  PREDMGR* pm = pstInfo->Predmgr;
  // An empty predicate list is turned into null here, and the tests below on joins treat that as
  // the cartesian case whatever pointer was passed.
  const PREDID* joins = nJoinPreds > 0 ? aJoinPreds : nullptr;
  // The left subplan holds the first predicate's left operand: a caller
  // that has not oriented the pair gets it oriented here.
  if (!bForceSemijoin) BuildPlanCheckAndSwapLeftAndRight(env, pstJoinPlan, &pstLeftQEP, &pstRightQEP, joins, pstInfo);
  // The keys are taken after the orientation step, since GetMJKeys assigns outer and inner by
  // SubplanL and SubplanR, which that step may exchange.
  CSN* outer = nullptr;
  CSN* inner = nullptr;
  const int64_t nKeys = GetMJKeys(env, pstJoinPlan, joins, nJoinPreds, Mob, pstInfo, &outer, &inner);
  auto* ops = static_cast<int64_t*>(mobAlloc(env, Mob, nKeys * 8));
  XCHECK(env, pstLeftQEP->eOpType && pstRightQEP->eOpType && "pstLeftQEP->eOpType && pstRightQEP->eOpType");
  PREDID* preds = nullptr;
  if (joins) {
    GetJoinOp(pm, joins, nJoinPreds, ops);
    preds = static_cast<PREDID*>(mobAlloc(env, Mob, nJoinPreds * 8));
    // The merge keeps its own copy, so the caller may reuse aJoinPreds.
    memcpy(preds, joins, static_cast<size_t>(nJoinPreds) * 8);
    // Each key pair reads outer against inner: a comparison written with
    // its right subplan's side first is mirrored.
    for (int64_t k = 0; k < nJoinPreds; k++)
      if (IsTinPlanElem(&pstJoinPlan->SubplanR->Tables, leftOperandTin(env, pstInfo, joins[k]),
                        pstInfo->astTables))
        FlipOperator(&ops[k]);
    // Marks the join predicates as not yet covered by passing false along with the list; the ON
    // restrictions below are treated the same way.
    SetCovered(pm, nJoinPreds, joins, false);
  } else {
    // A product has no comparison; the entry fills the one key pair until IsRestrOverCPJoin writes
    // a real operator there.
    ops[0] = 5;
  }
  int64_t nOn = 0;
  PREDID* on = nullptr;
  if (!bForceSemijoin) {
    // An upper bound on the restrictions GetPostJoinsInQuery can return, used to size the array
    // before the number is known.
    const int64_t room = pm->lastPostJoinRestr - pm->lastJoinPred;
    if (room >= 1) {
      on = static_cast<PREDID*>(mobAlloc(env, Mob, room * 8));
      const int64_t n = GetPostJoinsInQuery(pm, on, pstInfo->qsn, pmUNCOVERED);
      nOn = GetOnRestrs(pm, n, on, pstJoinPlan);
      SetCovered(pm, nOn, on, false);
      // The most selective restriction comes first; equal ones keep their order. Entries past nOn
      // are left out, as GetOnRestrs moved the ones that do not belong to this join there.
      std::stable_sort(on, on + nOn, [&](PREDID a, PREDID b) { return selOf(env, pm, a) < selOf(env, pm, b); });
    }
  }
  // Computed for the final orientation and before MakeMergeNode, because optInitMergeInfo copies
  // both flags into the merge.
  pstJoinPlan->bLeftUnreferenced = TinsAreReferencedAbove(env, &pstJoinPlan->SubplanL->Tables, pstInfo) ? 0 : 1;
  pstJoinPlan->bRightUnreferenced = TinsAreReferencedAbove(env, &pstJoinPlan->SubplanR->Tables, pstInfo) ? 0 : 1;
  return MakeMergeNode(env, Mob, pstJoinPlan, pstLeftQEP, pstRightQEP, outer, inner, nKeys, sJoinType, preds, pstInfo,
                       ops, bForceSemijoin, nOn, on);
}

// True only if each predicate compares two plain columns of two tables with operator 5, or 8 when
// bNequalsOk is set. A non-null array with a count of 0 also gives true, so a caller that needs a
// join has to test the count itself.
bool IsRestrSimpleEquiJoin(OptimizerInfo_t* pstInfo, int64_t nJoinPreds, const PREDID* aJoins, bool bNequalsOk) {
  if (!aJoins) return false;
  auto column = [](char* operand) {
    const char* e = throughPsm(operand);
    return e && (word(e, 0) == semTAG_PCOL || word(e, 0) == semTAG_METACOL);
  };
  for (int64_t i = 0; i < nJoinPreds; i++) {
    if (aJoins[i] == -1) return false;
    const semPredicate* p = pmGetPredicate(pstInfo->Predmgr, aJoins[i]);
    if (p->nPredTins != 2) return false;
    char* e = throughClause(p->pcExpr);
    if (!e || word(e, 0) != semTAG_PREDEXPR) return false;
    const XLONG op = word(e, semPREDEXPR_op);
    if (op != 5 && !(op == 8 && bNequalsOk)) return false;
    if (!column(linked(e, semPREDEXPR_rpLeftExpr)) || !column(linked(e, semPREDEXPR_rpRightExpr))) return false;
  }
  return true;
}

// ---- Join orientation ---------------------------------------------------------------------

bool BuildPlanCheckLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, const PREDID* aJoinPreds,
                                OptimizerInfo_t* pstInfo) {
  // Without a predicate there is no left operand to place, and either orientation is accepted.
  if (!aJoinPreds || aJoinPreds[0] < 0) return true;
  const TIN t = leftOperandTin(env, pstInfo, aJoinPreds[0]);
  const bool inRight = IsTinPlanElem(&pstJoinPlan->SubplanR->Tables, t, pstInfo->astTables);
  XCHECK(env, (inRight || IsTinPlanElem(&pstJoinPlan->SubplanL->Tables, t, pstInfo->astTables)) &&
          "the first join predicate's left operand lies in neither subtree");
  return !inRight;
}

void BuildPlanCheckAndSwapLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, QEP_t** ppstLeftQEP,
                                       QEP_t** ppstRightQEP, const PREDID* aJoinPreds, OptimizerInfo_t* pstInfo) {
  if (BuildPlanCheckLeftAndRight(env, pstJoinPlan, aJoinPreds, pstInfo)) return;
  // The plans and the subplans must change sides together, or GetMJKeys would take the outer keys
  // from the plan that is now the inner one. No merge exists yet, so null is passed for it.
  std::swap(*ppstLeftQEP, *ppstRightQEP);
  JoinNodeFlipChildren(env, pstJoinPlan, nullptr, pstInfo, nullptr);
}

void JoinNodeFlipChildren(envblock*, JoinPlan* pstJoinPlan, QEP_t* pstMerge, OptimizerInfo_t*,
                          MergeInfo_t* pstMergeInfo) {
  MergeInfo_t* m = pstMergeInfo ? pstMergeInfo : pstMerge ? mergeOf(pstMerge) : nullptr;
  // The left side of an outer-preserving or match join is the preserved one.
  if (m && (m->sFlags & (qepOUTERPRESERVED | qepMATCH))) return;
  if (m) {
    std::swap(m->aOuterKeys, m->aInnerKeys);
    std::swap(m->OuterTable, m->InnerTable);
    std::swap(m->bLeftUnique, m->bRightUnique);
    std::swap(m->bLeftUnreferenced, m->bRightUnreferenced);
  }
  // The children move along with the keys and table numbers above, as child 0 is the outer input
  // throughout.
  if (pstMerge) std::swap(pstMerge->apstChildNodes[0], pstMerge->apstChildNodes[1]);
  if (pstJoinPlan) {
    std::swap(pstJoinPlan->bLeftUnreferenced, pstJoinPlan->bRightUnreferenced);
    std::swap(pstJoinPlan->SubplanL, pstJoinPlan->SubplanR);
  }
}

void BuildPlanAssertQepTabs(envblock* env, QEP_t* pstQEP, const TABLESET* Tables, const TABLESET* OtherSideTables) {
  if (!pstQEP) return;
  switch (pstQEP->eOpType) {
    case TABLE_SCAN:
      // The test is against the other side's set, not for membership in Tables, so a scan that
      // belongs to neither set passes.
      XCHECK(env, !TablesetIsIn(OtherSideTables, static_cast<TableInfo_t*>(pstQEP->Data)->sTin) &&
              "a scan of the other side's table");
      return;
    case MERGE_JOIN:
      BuildPlanAssertQepTabs(env, childOf(pstQEP, 1), Tables, OtherSideTables);
      // Below a semijoin only the inner input is checked; the outer input may contain tables that
      // are not in this side's set.
      if (!(mergeOf(pstQEP)->sFlags & qepSEMIJOIN))
        BuildPlanAssertQepTabs(env, childOf(pstQEP, 0), Tables, OtherSideTables);
      return;
    case FILTER:
    case GROUP_NODE:
      // Stops at the input: the subquery plans a filter holds as further children are not part of
      // the join's sides.
      BuildPlanAssertQepTabs(env, childOf(pstQEP, 0), Tables, OtherSideTables);
      return;
    default:
      return;
  }
}

void BuildPlanAssertLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstMergeQEP, OptimizerInfo_t* pstInfo) {
  if (!pstMergeQEP || pstMergeQEP->eOpType != MERGE_JOIN) return;
  const MergeInfo_t* m = mergeOf(pstMergeQEP);
  if (m->aPredIds && m->sNumKeys > 0) {
    const TIN l = tinOfCsn(pstInfo, m->aOuterKeys[0]), r = tinOfCsn(pstInfo, m->aInnerKeys[0]);
    // At tables are exempt on either end of the comparison, since a key may then name a different
    // instance from the one recorded in the merge.
    XCHECK(env, (l == m->OuterTable || isAtTable(pstInfo, l) || isAtTable(pstInfo, m->OuterTable)) &&
            "the first left key belongs to OuterTable");
    XCHECK(env, (r == m->InnerTable || isAtTable(pstInfo, r) || isAtTable(pstInfo, m->InnerTable)) &&
            "the first right key belongs to InnerTable");
  }
  if (!pstJoinPlan || !pstJoinPlan->SubplanL || !pstJoinPlan->SubplanR) return;
  // The two calls mirror each other: child 0 must not scan tables of SubplanR, nor child 1 those
  // of SubplanL. This catches a plan whose children were swapped without its subplans.
  BuildPlanAssertQepTabs(env, childOf(pstMergeQEP, 0), &pstJoinPlan->SubplanL->Tables, &pstJoinPlan->SubplanR->Tables);
  BuildPlanAssertQepTabs(env, childOf(pstMergeQEP, 1), &pstJoinPlan->SubplanR->Tables, &pstJoinPlan->SubplanL->Tables);
}
