// Materialized joins: the join planner's rewrite of a candidate join tree
// into one join-index node when an index covers its equality pairs, and the
// emission of that node. An attempt works in the join-index memory object,
// which the planner resets after each candidate; only the accepted node and
// its record are taken from the plan's memory object.
#include <cstring>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kUseJoinIndexes = 0x4000;  // bit of x_lJoinOptimizations
constexpr ARG kPlainJoin = 513;
constexpr ARG kEqual = 1281;
constexpr ARG kNdxOfKey = 343;
constexpr ARG kNdxOutdated = 280;
constexpr ARG kNdxAttribute = 284;

// What one condition introduced, and the predicate of each of its pairs.
struct MatJInfo {
  // The instance this condition was the first to bring into aTins on its left or right side, -1
  // when it was there already. This keeps an instance shared by several conditions from being
  // counted twice.
  TIN lndxtin;
  TIN rndxtin;
  PREDID* aPreds;
};

// State of one attempt. ppMJInfo runs parallel to pJoins->rpairs, and aTins, aMetas and apstPlans
// run parallel to each other. aPreds, pJoins and aTins have fixed room, which is checked before
// each addition.
struct MatTravInfo {
  PREDID* aPreds;  // residual predicates
  int64_t nPreds;
  int64_t maxPreds;
  MTJCOND* pJoins;
  uint32_t maxJoins;
  TIN* aTins;
  uint64_t* aMetas;
  int64_t nTins;
  int64_t maxTins;
  MatJInfo** ppMJInfo;
  PREDID* aJoinPreds;
  int64_t nJoinPreds;
  bool bFkIndex;
  QEP_t** apstPlans;
  OptimizerInfo_t* info;
  MOB mob;
};

template <class T>
T* scratch(envblock* env, MOB mob, int64_t n) {
  return static_cast<T*>(mobAlloc(env, mob, static_cast<int64_t>(sizeof(T)) * (n > 0 ? n : 1)));
}

char* throughClause(char* e) {
  return e && word(e, 0) == semTAG_BOOL_EXPR ? linked(e, semBOOL_EXPR_rpExpr) : e;
}

// The column symbol of an operand that is a plain column, else -1.
CSN plainColumn(char* operand) {
  if (operand && word(operand, 0) == semTAG_PSM_EXPR) operand = linked(operand, semPSM_EXPR_rpExpr);
  if (!operand) return -1;
  const int64_t tag = word(operand, 0);
  return tag == semTAG_PCOL || tag == semTAG_METACOL ? word(operand, 1) : -1;
}

bool addResidual(MatTravInfo* t, PREDID p) {
  if (t->nPreds >= t->maxPreds) return false;
  t->aPreds[t->nPreds++] = p;
  return true;
}

// Adds an instance once; true when it was new.
bool optMatAddTab(MatTravInfo* t, TIN tin) {
  for (int64_t i = 0; i < t->nTins; i++)
    if (t->aTins[i] == tin) return false;
  if (t->nTins >= t->maxTins) return false;
  t->aTins[t->nTins] = tin;
  t->aMetas[t->nTins] = 0;
  t->nTins++;
  return true;
}

QEP_t* belowFilters(QEP_t* n) {
  while (n && n->eOpType == FILTER && n->nChilds > 0) n = n->apstChildNodes[0];
  return n;
}

bool isSemi(const QEP_t* n) {
  return n->eOpType == MERGE_JOIN && n->Data && (static_cast<const MergeInfo_t*>(n->Data)->sFlags & qepSEMIJOIN);
}

// Following filters down, not a semijoin.
bool optCheckNoSemiJ(QEP_t* n) {
  n = belowFilters(n);
  return n && !isSemi(n);
}

bool optPopTravInfo(envblock* env, MatTravInfo* t, QEP_t* n, bool bRecurse, bool bTop);

// Turns the keys of one merge into one condition. A key between two plain columns becomes a pair,
// oriented with the outer side left; one with any other operand becomes a residual. c->argc
// therefore counts pairs, not keys, and mj->aPreds is indexed the same way so that a pair leads
// back to its predicate.
bool joinCondition(envblock* env, MatTravInfo* t, QEP_t* n) {
  auto* m = static_cast<MergeInfo_t*>(n->Data);
  PREDMGR* pm = t->info->Predmgr;
  const semCST_t* cst = t->info->astColSymTab;
  if (t->pJoins->argc >= t->maxJoins || m->sNumKeys <= 0 || !m->aPredIds) return false;
  auto* c = static_cast<RPAIRS*>(mobAlloc(env, t->mob, static_cast<int64_t>(rpairs_size(static_cast<ARG>(m->sNumKeys)))));
  auto* mj = static_cast<MatJInfo*>(mobAlloc(env, t->mob, sizeof(MatJInfo)));
  mj->aPreds = scratch<PREDID>(env, t->mob, m->sNumKeys);
  int64_t joinType = 0, compound = 0;
  MapJoinType(m->sFlags, &joinType, &compound);
  c->argc = 0;
  c->what = static_cast<ARG>(joinType);
  c->lndxatt = c->rndxatt = 0;
  mj->lndxtin = mj->rndxtin = -1;
  for (int64_t i = 0; i < m->sNumKeys; i++) {
    char* e = throughClause(pmGetPredicate(pm, m->aPredIds[i])->pcExpr);
    XCHECK(env, e && word(e, 0) == semTAG_PREDEXPR);
    XLONG op = word(e, semPREDEXPR_op);
    XLONG flipped = op;
    FlipOperator(&flipped);
    // The merge builder may have oriented the operator already.
    XCHECK(env, op == m->pasOp[i] || flipped == m->pasOp[i]);
    const CSN lc = plainColumn(linked(e, semPREDEXPR_rpLeftExpr));
    const CSN rc = plainColumn(linked(e, semPREDEXPR_rpRightExpr));
    if (lc < 0 || rc < 0) {
      if (!addResidual(t, m->aPredIds[i])) return false;
      continue;
    }
    // Without outer keys the left operand counts as the outer one. The instance is compared as
    // well, because the key may be a different column of the same instance than the one in the
    // predicate.
    const CSN outer = m->aOuterKeys ? m->aOuterKeys[i] : lc;
    const bool outerIsRight =
        rc == outer || (lc != outer && cst[rc].shInstanceNum == cst[outer].shInstanceNum);
    const CSN L = outerIsRight ? rc : lc;
    const CSN R = outerIsRight ? lc : rc;
    // Swapped operands need the mirrored operator: b.y < a.x with a.x as the outer key becomes a.x
    // > b.y.
    if (outerIsRight) op = flipped;
    RPAIR& p = c->pairs[c->argc];
    int64_t negated = 0;
    p.fst = static_cast<EID>(cst[L].lAid);
    p.snd = static_cast<EID>(cst[R].lAid);
    // Instances are stored one higher than their number, 0 as 1; matFindFkJoins and optAdjustaTins
    // subtract 1 again.
    p.linst = static_cast<uint32_t>(cst[L].shInstanceNum + 1);
    p.rinst = static_cast<uint32_t>(cst[R].shInstanceNum + 1);
    p.what = static_cast<ARG>(MapNCompOp(op, &negated));
    p.flag = 0;
    mj->aPreds[c->argc] = m->aPredIds[i];
    c->argc++;
    if (optMatAddTab(t, cst[L].shInstanceNum)) mj->lndxtin = cst[L].shInstanceNum;
    if (optMatAddTab(t, cst[R].shInstanceNum)) mj->rndxtin = cst[R].shInstanceNum;
  }
  // A residual is tested in a filter above the join. For an outer join that would drop rows the
  // join must keep with nulls, so there every key has to be a pair.
  const bool outerJoin = (m->sFlags & (qepOUTERPRESERVED | qepFULLOUTER)) != 0;
  if (c->argc == 0 || (outerJoin && c->argc != static_cast<ARG>(m->sNumKeys))) return false;
  t->ppMJInfo[t->pJoins->argc] = mj;
  t->pJoins->rpairs[t->pJoins->argc++] = c;
  return true;
}

// Collects conditions and residuals from the tree and answers false for a shape the rewrite cannot
// take. Children are visited before their merge, so conditions arrive bottom up and an instance is
// credited to the first one naming it. With bRecurse false only the given merge contributes and
// its inputs are not searched.
bool optPopTravInfo(envblock* env, MatTravInfo* t, QEP_t* n, bool bRecurse, bool bTop) {
  XCHECK(env, bRecurse || n->eOpType == MERGE_JOIN);
  switch (n->eOpType) {
    case TABLE_SCAN:
      return n->Data && static_cast<TableInfo_t*>(n->Data)->u.TableId != 0;
    case FILTER: {
      QEP_t* below = belowFilters(n);
      if (!below) return false;
      // A filter directly over a scan adds no residuals: it stays attached to the scan, and both
      // together later become one input of the new node.
      if (below->eOpType == TABLE_SCAN) return optPopTravInfo(env, t, below, bRecurse, bTop);
      if (below->eOpType != MERGE_JOIN && below->eOpType != optMAT_JOIN) return false;
      const auto* p = static_cast<optPredInfo_t*>(n->Data);
      if (!p || (p->sPreds == 0 && p->pcExpr)) return false;  // a filter without predicate ids
      for (int64_t i = 0; i < p->sPreds; i++)
        if (!addResidual(t, p->aPredIds[i])) return false;
      return optPopTravInfo(env, t, n->apstChildNodes[0], bRecurse, bTop);
    }
    case optMAT_JOIN:
      // A join index accepted earlier is looked through by way of the merge plan it replaced, so a
      // wider index can still be found over the same joins.
      return optPopTravInfo(env, t, static_cast<JndxInfo_t*>(n->Data)->pstMergePlan, bRecurse, bTop);
    case MERGE_JOIN: {
      const auto* m = static_cast<MergeInfo_t*>(n->Data);
      if (!m || m->nOnIds >= 1 || (m->sFlags & qepCARTESIAN)) return false;
      if ((m->sFlags & qepFULLOUTER) && !optCheckNoSemiJ(n->apstChildNodes[0])) return false;
      if ((m->sFlags & (qepOUTERPRESERVED | qepFULLOUTER)) && !optCheckNoSemiJ(n->apstChildNodes[1])) return false;
      // A semijoin yields no condition of its own; just its right child, the side whose rows it
      // delivers, is searched. It can remain as an input further down but cannot be the node to
      // replace.
      if (m->sFlags & qepSEMIJOIN) {
        if (bRecurse && !optPopTravInfo(env, t, n->apstChildNodes[1], true, false)) return false;
        return !bTop;
      }
      if (bRecurse && (!optPopTravInfo(env, t, n->apstChildNodes[0], true, false) ||
                       !optPopTravInfo(env, t, n->apstChildNodes[1], true, false)))
        return false;
      return joinCondition(env, t, n);
    }
    default:
      return false;
  }
}

// The column number of the instance's column with attribute att, or -1.
int64_t columnNumber(const OptimizerInfo_t* info, TIN tin, EID att) {
  if (tin < 0 || tin >= info->nTables) return -1;
  for (CSN s = info->astTables[tin].csnStart; s < info->nColumns && info->astColSymTab[s].shInstanceNum == tin; s++)
    if (static_cast<EID>(info->astColSymTab[s].lAid) == att) return info->astColSymTab[s].sColId;
  return -1;
}

struct EquiPairs {
  int64_t LColId;
  int64_t RColId;
  int64_t Index;
};

// A constraint set pinned by its lookup, released on every way out.
struct PinnedParents {
  envblock* env;
  ddParentConstraintsOnTable* set;
  ~PinnedParents() { release(); }
  void release() {
    if (set) caUnpin(env, set, false);
    set = nullptr;
  }
};

// The foreign key of the child table `child` on parent `parent` whose
// columns the equality list pairs (parent's number first when parentLeft);
// its pairs flagged. The child's enforcement id, or 0.
int64_t matchKey(envblock* env, const TableInfo_t& parent, const TableInfo_t& child, const EquiPairs* eq, int64_t nEq,
                 RPAIRS* c, bool parentLeft) {
  PinnedParents pin{env, ddLookupParentConstraintsOnTable(env, &parent.u.TableId)};
  if (!pin.set) return 0;
  for (int64_t k = 0; k < pin.set->NumConstraints; k++) {
    ddParentConstraint* key = pin.set->apConstraints[k];
    for (int64_t ch = 0; ch < key->NumChildren; ch++) {
      const ddParentsChildInfo& kid = key->aChildren[ch];
      if (kid.ChildTableId[0] != child.u.TableId || kid.ChildTableId[1] != child.LocId) continue;
      // A key without columns must not count as matched, which the loop alone would let through.
      // Each key column needs an equality with the child column at the same position; additional
      // equalities do not prevent a match.
      bool all = key->NumColumns > 0;
      for (int64_t l = 0; l < key->NumColumns && all; l++) {
        bool found = false;
        for (int64_t e = 0; e < nEq && !found; e++) {
          const int64_t parentCol = parentLeft ? eq[e].LColId : eq[e].RColId;
          const int64_t childCol = parentLeft ? eq[e].RColId : eq[e].LColId;
          found = parentCol == key->aColumnNumbers()[l] && childCol == kid.pColumnNumbers[l];
        }
        all = found;
      }
      if (!all) continue;
      // Pairs are flagged only after the whole key matched, so a partial match leaves no flags
      // behind. Key columns (1, 2) referenced by child columns (5, 7), with equalities 1=5, 2=7
      // and 3=9, flag the first two pairs; the third becomes a residual in optPopJoinPreds. A
      // repeated equality for the same key column stays unflagged too.
      for (int64_t l = 0; l < key->NumColumns; l++)
        for (int64_t e = 0; e < nEq; e++) {
          const int64_t parentCol = parentLeft ? eq[e].LColId : eq[e].RColId;
          const int64_t childCol = parentLeft ? eq[e].RColId : eq[e].LColId;
          if (parentCol == key->aColumnNumbers()[l] && childCol == kid.pColumnNumbers[l]) {
            c->pairs[eq[e].Index].flag = 1;
            break;
          }
        }
      // Three kinds of answer reach the caller: 0 lets it try the other direction, -1 says the key
      // matched but has no enforcement id and ends the search, anything else is that id.
      const int64_t enforce = kid.ChildEnforceId;
      return enforce != 0 ? enforce : -1;
    }
  }
  return 0;
}

}  // namespace

// Looks for an index over a foreign key: translates the attributes of the condition's equality
// pairs into column numbers, tries the left table as parent and then the right, and asks for the
// index of the key's enforcement id. On success the covered pairs are flagged and the condition's
// attributes set, which the later stages read; 0 means no usable index.
int64_t matFindFkJoins(envblock* env, OptimizerInfo_t* pstInfo, MTJCOND* pJoins) {
  if (!pstInfo->bUseFkJoins || pJoins->argc != 1) return 0;
  RPAIRS* c = pJoins->rpairs[0];
  if (c->what != kPlainJoin) return 0;
  int64_t nEq = 0;
  for (ARG i = 0; i < c->argc; i++)
    if (c->pairs[i].what == kEqual) nEq++;
  if (nEq == 0) return 0;
  // The first pair fixes the two instances; a pair on another instance gets -1 for that side, as
  // does an attribute without a column symbol.
  const TIN ltin = static_cast<TIN>(c->pairs[0].linst) - 1;
  const TIN rtin = static_cast<TIN>(c->pairs[0].rinst) - 1;
  auto* eq = static_cast<EquiPairs*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(EquiPairs)) * nEq));
  struct Freed {
    envblock* env;
    EquiPairs* eq;
    ~Freed() { hpFree(env, x_CallHeap, eq); }
  } freed{env, eq};
  int64_t k = 0;
  for (ARG i = 0; i < c->argc; i++) {
    const RPAIR& p = c->pairs[i];
    if (p.what != kEqual) continue;
    eq[k].LColId = static_cast<TIN>(p.linst) - 1 == ltin ? columnNumber(pstInfo, ltin, p.fst) : -1;
    eq[k].RColId = static_cast<TIN>(p.rinst) - 1 == rtin ? columnNumber(pstInfo, rtin, p.snd) : -1;
    eq[k].Index = i;
    k++;
  }
  const TableInfo_t& L = pstInfo->astTables[ltin];
  const TableInfo_t& R = pstInfo->astTables[rtin];
  for (const bool parentLeft : {true, false}) {
    const int64_t enforce = parentLeft ? matchKey(env, L, R, eq, nEq, c, true) : matchKey(env, R, L, eq, nEq, c, false);
    if (enforce == 0) continue;
    if (enforce < 0) return 0;
    const auto joinId = static_cast<int64_t>(al_rel_ndx_info(env, static_cast<EID>(enforce), kNdxOfKey));
    if (joinId == 0) return 0;
    if (al_rel_ndx_info(env, static_cast<EID>(joinId), kNdxOutdated) != 0) return 0;
    const EID att = al_rel_ndx_info(env, static_cast<EID>(joinId), kNdxAttribute);
    // The parent side gets the index attribute, the child side the mark QEPNJ_ATT_REF, by which
    // optFindFilteredTable and EmitNmatJoin recognise the child instance.
    c->lndxatt = parentLeft ? att : static_cast<EID>(QEPNJ_ATT_REF);
    c->rndxatt = parentLeft ? static_cast<EID>(QEPNJ_ATT_REF) : att;
    return joinId;
  }
  return 0;
}

namespace {

// Rebuilds aTins in condition order and gives each instance its attribute, known only since the
// index lookup. Tables 0, 1 and 2 joined 0-1 and 1-2 give 0 and 1 from the first condition and
// only 2 from the second, whose left side was known already. Overwriting in place works because no
// more instances are written back than were collected.
void optAdjustaTins(envblock* env, MatTravInfo* t) {
  const int64_t nTins = t->nTins;
  t->nTins = 0;
  for (uint32_t j = 0; j < t->pJoins->argc; j++) {
    const RPAIRS* c = t->pJoins->rpairs[j];
    const MatJInfo* mj = t->ppMJInfo[j];
    for (ARG i = 0; i < c->argc; i++) {
      if (!c->pairs[i].flag) continue;
      if (mj->lndxtin != -1) {
        t->aTins[t->nTins] = static_cast<TIN>(c->pairs[i].linst) - 1;
        t->aMetas[t->nTins++] = c->lndxatt;
      }
      if (mj->rndxtin != -1) {
        t->aTins[t->nTins] = static_cast<TIN>(c->pairs[i].rinst) - 1;
        t->aMetas[t->nTins++] = c->rndxatt;
      }
      break;
    }
    XCHECK(env, t->nTins <= nTins && "pTravInfo->nTins <= nTins");
  }
}

// Splits the predicates of the pairs: flagged ones are answered by the index and go to aJoinPreds,
// the others are added to the residuals. A condition without a flagged pair is not covered by the
// index, and the attempt ends. The recount of instances follows the rule of optAdjustaTins and
// must agree with it.
bool optPopJoinPreds(envblock* env, MatTravInfo* t) {
  int64_t nTins = 0;
  for (uint32_t j = 0; j < t->pJoins->argc; j++) {
    const RPAIRS* c = t->pJoins->rpairs[j];
    const MatJInfo* mj = t->ppMJInfo[j];
    bool covered = false;
    for (ARG i = 0; i < c->argc; i++) {
      if (!c->pairs[i].flag) {
        if (!addResidual(t, mj->aPreds[i])) return false;
        continue;
      }
      t->aJoinPreds[t->nJoinPreds++] = mj->aPreds[i];
      if (covered) continue;
      covered = true;
      if (mj->lndxtin != -1) {
        XCHECK(env, c->lndxatt != 0 && "pRpairs->lndxatt != COR_NULL");
        nTins++;
      }
      if (mj->rndxtin != -1) {
        XCHECK(env, c->rndxatt != 0 && "pRpairs->rndxatt != COR_NULL");
        nTins++;
      }
    }
    if (!covered) return false;
  }
  XCHECK(env, nTins == t->nTins && "nTins == pTravInfo->nTins");
  return true;
}

int64_t indexOf(const MatTravInfo* t, TIN tin) {
  for (int64_t i = 0; i < t->nTins; i++)
    if (t->aTins[i] == tin) return i;
  return -1;
}

// The instance a sub-plan delivers, or -1.
TIN optFindFilteredTable(QEP_t* n) {
  // For a semijoin the answer is the kept right side, for a join index the instance marked
  // QEPNJ_ATT_REF. Other merges deliver no single instance and give -1.
  n = belowFilters(n);
  if (!n) return -1;
  if (n->eOpType == TABLE_SCAN) return static_cast<TableInfo_t*>(n->Data)->sTin;
  if (isSemi(n)) return optFindFilteredTable(n->apstChildNodes[1]);
  if (n->eOpType == optMAT_JOIN) {
    const auto* j = static_cast<const JndxInfo_t*>(n->Data);
    for (int64_t i = 0; i < j->nTins; i++)
      if (j->aMetas[i] == QEPNJ_ATT_REF) return j->aTins[i];
  }
  return -1;
}

bool optStoreFilterTree(MatTravInfo* t, QEP_t* n) {
  const int64_t i = indexOf(t, optFindFilteredTable(n));
  // An instance takes exactly one input plan; a sub-plan for an instance outside the index, or a
  // second one for the same instance, means the tree does not fit.
  if (i < 0 || t->apstPlans[i]) return false;
  QEP_t* below = belowFilters(n);
  if (t->bFkIndex && below->eOpType == optMAT_JOIN && t->aMetas[i] != QEPNJ_ATT_REF) return false;
  t->apstPlans[i] = n;
  return true;
}

bool joinPredicate(const MatTravInfo* t, PREDID p) {
  for (int64_t i = 0; i < t->nJoinPreds; i++)
    if (t->aJoinPreds[i] == p) return true;
  return false;
}

bool optCheckMJSuitAndFindFilters(MatTravInfo* t, QEP_t* n) {
  switch (n->eOpType) {
    case TABLE_SCAN:
    case FILTER: {
      QEP_t* below = belowFilters(n);
      if (!below) return false;
      // For a foreign-key index a filter over a join goes along as part of the input, since
      // optPopTravInfo did not search below the merge. Otherwise its predicates are residuals
      // already and the filter is skipped, or they would be tested twice.
      if (below->eOpType == TABLE_SCAN || t->bFkIndex) return optStoreFilterTree(t, n);
      return optCheckMJSuitAndFindFilters(t, below);
    }
    case MERGE_JOIN: {
      const auto* m = static_cast<const MergeInfo_t*>(n->Data);
      bool covers = false;
      if (!isSemi(n) && m->aPredIds)
        for (int64_t i = 0; i < m->sNumKeys && !covers; i++) covers = joinPredicate(t, m->aPredIds[i]);
      // A merge the index does not answer has to stay whole as an input. Only a semijoin can pass
      // then, because optFindFilteredTable finds no instance for other merges.
      if (!covers) return optStoreFilterTree(t, n);
      return optCheckMJSuitAndFindFilters(t, n->apstChildNodes[0]) &&
             optCheckMJSuitAndFindFilters(t, n->apstChildNodes[1]);
    }
    case optMAT_JOIN:
      return optStoreFilterTree(t, n);
    default:
      return false;
  }
}

bool optCheckJoinTreeForMJSuit(envblock* env, MatTravInfo* t, QEP_t* plan) {
  t->apstPlans = scratch<QEP_t*>(env, t->mob, t->nTins);
  for (int64_t i = 0; i < t->nTins; i++) t->apstPlans[i] = nullptr;
  if (!optCheckMJSuitAndFindFilters(t, plan)) return false;
  for (int64_t i = 0; i < t->nTins; i++)
    if (!t->apstPlans[i]) return false;
  return true;
}

template <class T>
T* copyTo(envblock* env, MOB mob, const T* from, int64_t n) {
  T* to = scratch<T>(env, mob, n);
  if (n > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(n));
  return to;
}

// Builds the node and, if residuals are left, a filter over it, costs the result and replaces
// *ppstQEP only when it is taken; 0 leaves the caller's plan as it was. Lists are copied into Mob
// because those in t go with the join-index memory, while the input plans are shared by pointer.
int MakeMatJoinNode(envblock* env, OptimizerInfo_t* info, MOB Mob, MOB StaticMob, uint64_t JoinId, MatTravInfo* t,
                    QEP_t** ppstQEP) {
  auto* j = static_cast<JndxInfo_t*>(mobAlloc(env, Mob, sizeof(JndxInfo_t)));
  *j = JndxInfo_t{};
  j->pstMergePlan = *ppstQEP;
  j->bBreak = 1;
  j->JoinId = JoinId;
  j->astTables = info->astTables;
  j->nTins = t->nTins;
  j->aTins = copyTo(env, Mob, t->aTins, t->nTins);
  j->aMetas = copyTo(env, Mob, t->aMetas, t->nTins);
  j->nJoinPreds = t->nJoinPreds;
  j->aJoinPreds = copyTo(env, Mob, t->aJoinPreds, t->nJoinPreds);
  QEP_t* plan = CreateNode(env, Mob, optMAT_JOIN, t->nTins);
  plan->Data = j;
  plan->bPreGroupOp = (*ppstQEP)->bPreGroupOp;
  for (int64_t i = 0; i < t->nTins; i++) plan->apstChildNodes[i] = t->apstPlans[i];
  if (t->nPreds > 0) {
    for (int64_t i = 0; i < t->nPreds; i++)
      if (pmGetPredicate(info->Predmgr, t->aPreds[i])->eClass != RESTRICTION) j->bBreak = 0;
    // The filter keeps the list: it must outlive the join-index memory.
    PREDID* preds = copyTo(env, Mob, t->aPreds, t->nPreds);
    MakeFilterNode(env, info, Mob, StaticMob, preds, t->nPreds, &plan, -1);
  }
  CostPlan(env, info->Predmgr, info->astSQT, plan);
  // 2 takes the join index whatever it costs, 1 only when it is strictly cheaper, so an expected
  // time of 40 against 40 keeps the old plan. Either way the bit must be set.
  const int64_t use = x_UseJoinIndexes.load(std::memory_order_relaxed);
  const bool allowed = (x_lJoinOptimizations.load(std::memory_order_relaxed) & kUseJoinIndexes) != 0;
  // USEJOININDEXES 0 clears the bit; a value outside 0 to 2 counts as 0.
  const bool take = use == 2 || (use == 1 && plan->stCost.dExpectedTime < (*ppstQEP)->stCost.dExpectedTime);
  if (!allowed || !take) return 0;
  *ppstQEP = plan;
  return 1;
}

}  // namespace

void MatJInitialize(envblock* env, OptimizerInfo_t* pstOptInfo, int64_t nTables, MOB* pMob) {
  *pMob = nullptr;
  if (!pstOptInfo->bUseMatJoins || nTables <= 1) return;
  // With 3 tables and 4 predicates the two sizes come to (3 + 56 + 2) * 8 = 488 and 88 * 4 = 352.
  // A missing predicate manager counts as no predicates.
  const int64_t p = pstOptInfo->Predmgr ? pmGetNumPreds(pstOptInfo->Predmgr) : 0;
  *pMob = mobInstantiate(env, (nTables + 14 * p + 2) * 8, 88 * p, x_CallHeap);
}

// One attempt in fixed order: collect conditions, look up the index, rebuild the instances, split
// the predicates, assign the inputs, build and cost. The lookup must precede the rebuild because
// it supplies the flags and attributes. A stage that fails returns 0 with *ppstPlan unchanged.
int BuildMatJPlanJNode(envblock* env, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob,
                       MOB JndxMob, bool bPkfkIndexes) {
  QEP_t* plan = *ppstPlan;
  PREDMGR* pm = pstInfo->Predmgr;
  int64_t p = 0, nConds = 0;
  if (bPkfkIndexes) {
    const auto* m = plan->eOpType == MERGE_JOIN ? static_cast<const MergeInfo_t*>(plan->Data) : nullptr;
    if (!m) return 0;
    // p bounds both predicate lists. For a single merge its key count is enough, as a key ends up
    // either in aJoinPreds or in the residuals.
    p = nConds = m->sNumKeys;
  } else {
    p = pmGetNumPreds(pm);
    PREDID* joins = scratch<PREDID>(env, JndxMob, p + 1);
    nConds = GetJoinsInQuery(pm, joins, pstInfo->qsn);
  }
  if (p <= 0 || nConds <= 0) return 0;
  MatTravInfo t{};
  t.info = pstInfo;
  t.mob = JndxMob;
  t.bFkIndex = bPkfkIndexes;
  t.pJoins = static_cast<MTJCOND*>(mobAlloc(env, JndxMob, static_cast<int64_t>(mtjcond_size(static_cast<uint32_t>(nConds)))));
  t.pJoins->argc = 0;
  t.pJoins->pad = 0;
  t.maxJoins = static_cast<uint32_t>(nConds);
  t.aPreds = scratch<PREDID>(env, JndxMob, p);
  t.maxPreds = p;
  t.maxTins = pstInfo->nTables;
  t.aTins = scratch<TIN>(env, JndxMob, t.maxTins);
  t.aMetas = scratch<uint64_t>(env, JndxMob, t.maxTins);
  t.ppMJInfo = scratch<MatJInfo*>(env, JndxMob, nConds);
  t.aJoinPreds = scratch<PREDID>(env, JndxMob, p);
  if (!optPopTravInfo(env, &t, plan, !bPkfkIndexes, true)) return 0;
  const uint64_t joinId = bPkfkIndexes ? static_cast<uint64_t>(matFindFkJoins(env, pstInfo, t.pJoins))
                                       : al_rel_find_index(env, t.pJoins);
  if (joinId == 0) return 0;
  optAdjustaTins(env, &t);
  if (!optPopJoinPreds(env, &t) || !optCheckJoinTreeForMJSuit(env, &t, plan)) return 0;
  return MakeMatJoinNode(env, pstInfo, Mob, StaticMob, joinId, &t, ppstPlan);
}

QEP_t* BuildMatJPlan(envblock* env, QEP_t* pstPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob, MOB JndxMob) {
  if (pstPlan->eOpType == MERGE_JOIN) {
    // The foreign-key attempt goes first and may already replace the plan; the second then starts
    // from that result and has to beat its cost unless x_UseJoinIndexes is 2. Both update pstPlan
    // in place, so their return values are not needed.
    BuildMatJPlanJNode(env, &pstPlan, pstInfo, Mob, StaticMob, JndxMob, true);
    BuildMatJPlanJNode(env, &pstPlan, pstInfo, Mob, StaticMob, JndxMob, false);
  } else if (pstPlan->eOpType == FILTER && pstPlan->nChilds > 0) {
    QEP_t* child = pstPlan->apstChildNodes[0];
    QEP_t* made = BuildMatJPlan(env, child, pstInfo, Mob, StaticMob, JndxMob);
    if (made != child) {
      pstPlan->apstChildNodes[0] = made;
      // The filter was costed over the old child, so its cost is redone, but only when the child
      // was really replaced.
      pstPlan->bCosted = 0;
      CostPlan(env, pstInfo->Predmgr, pstInfo->astSQT, pstPlan);
    }
  }
  return pstPlan;
}

// ---- Node 51 ------------------------------------------------------------------------

namespace {

bool inChain(const stCorrTin* l, TIN t) {
  for (; l; l = l->pstNext)
    if (l->sTin == t) return true;
  return false;
}

stCorrTin* lastOf(stCorrTin* l) {
  while (l && l->pstNext) l = l->pstNext;
  return l;
}

}  // namespace

// Writes five words per input, 40 bytes, so two inputs reserve 120 bytes with the 40 fixed ones.
// Along the way it records in the table array what nodes emitted above can read: new offsets, a
// common lCurSel and one shared pstCorrTin chain.
int64_t EmitNmatJoin(envblock* env, optPlanInfo_t* st, JndxInfo_t* pJndx, int64_t nChilds, QEP_t** apstChilds) {
  const int64_t n = pJndx->nTins;
  XCHECK(env, n >= 1 && nChilds == n);
  const int64_t size = 40 * n + 40;
  optNode node = optBeginNode(env, st, QEP_OP_JNDX, size);
  int64_t*& w = node.pw;
  *w++ = n;
  *w++ = EmitStateObj(env, st, QEP_OP_JNDX, {.n = n});
  *w++ = static_cast<int64_t>(pJndx->JoinId);
  auto cell = [&](TIN t) {
    auto* c = static_cast<stCorrTin*>(mobAlloc(env, st->mobMemSrc, sizeof(stCorrTin)));
    *c = stCorrTin{t, nullptr};
    return c;
  };
  auto newWord = [&] { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, 8); };
  stCorrTin* head = nullptr;
  int64_t joinSel = 0;
  for (int64_t i = 0; i < n; i++) {
    const TIN tin = pJndx->aTins[i];
    TableInfo_t& t = st->astTables[tin];
    *w++ = EmitNode(env, st, apstChilds[i]);
    t.lMetaAttOff = newWord();
    *w++ = t.lMetaAttOff;
    t.sJoin++;
    *w++ = t.lCurSel;
    *w++ = static_cast<int64_t>(pJndx->aMetas[i]);
    t.lFkAttOff = newWord();
    *w++ = t.lFkAttOff;
    if (i == 0) {
      head = t.pstCorrTin ? t.pstCorrTin : cell(tin);
      if (!inChain(head, tin)) lastOf(head)->pstNext = cell(tin);
      // The lCurSel of the instance marked QEPNJ_ATT_REF serves the whole join. Only the first two
      // positions are looked at, and without a mark there the first instance is used; an attribute
      // followed by the mark selects aTins[1].
      const TIN selTin = pJndx->aMetas[0] == QEPNJ_ATT_REF                 ? pJndx->aTins[0]
                         : n > 1 && pJndx->aMetas[1] == QEPNJ_ATT_REF ? pJndx->aTins[1]
                                                                           : pJndx->aTins[0];
      joinSel = st->astTables[selTin].lCurSel;
    } else {
      stCorrTin* end = lastOf(head);
      // A list already in the chain (a sub-plan joined before) is not linked twice.
      if (t.pstCorrTin && !inChain(head, t.pstCorrTin->sTin)) end->pstNext = t.pstCorrTin;
      if (!inChain(end, tin)) lastOf(head)->pstNext = cell(tin);
    }
    // Overwritten only now, because the word written above for this input must hold its own
    // lCurSel.
    t.lCurSel = joinSel;
  }
  // Each member is pointed at the common head, so whichever instance a lookup starts from, it
  // reaches the whole chain.
  for (stCorrTin* c = head; c; c = c->pstNext) st->astTables[c->sTin].pstCorrTin = head;
  XCHECK(env, size >= reinterpret_cast<char*>(w) - node.m->aData &&
                  "lStmtSize >= ((XLONG)pcCurptr) - ((XLONG)pstStmt->aData)");
  return node.off;
}
