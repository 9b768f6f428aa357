// Subquery nodes: a subquery predicate or scalar subquery runs its block
// under a subquery node related to the outer rows through its outer
// references (the semijoin node the optimizer chooses is gensemi.cpp's).
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

// Turns a subquery predicate or scalar subquery into a subquery node. EmitNSubquery looks up the
// subquery's table entry, derives flags from its quantifier and projection, writes the outer
// references, emits the inner block with its own arrays, and then completes the node against the
// restored enclosing block. Much of the state travels in the shared plan info, so saving,
// emitting, reading results and restoring must keep their order. EmitNScalarSub wraps this for
// scalar values and shields the caller's plan info from the changes.
constexpr int64_t kWord = 8;
constexpr int64_t kQall = 1054, kQany = 1055, kQexists = 1195, kQone = 1196, kQin = 1056;
constexpr int64_t kCorrelated = 2;
constexpr int64_t kComparedWithColumn = 0x4;  // subquery node information
constexpr int64_t kCountFun = 2, kCountAllFun = 21, kCountDistinctFun = 22;

// Subquery node flags.
constexpr int64_t kPerOuterGroup = 0x1, kQuantified = 0x2, kMember = 0x4, kExists = 0x8, kNotExists = 0x10,
                  kScalar = 0x20, kStatic = 0x40, kGroupMapped = 0x80, kCounting = 0x100, kDistinctGroup = 0x200;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

// The condition is recorded first because the jump does not come back.
[[noreturn]] void refuse(envblock* env, const char* text) {
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -73, text));
  __builtin_unreachable();
}

bool isCount(int64_t fun) { return fun == kCountFun || fun == kCountAllFun || fun == kCountDistinctFun; }

struct CountOnly {
  const optAST_t* astAggTab;
  bool only;
};

semWalkDir_t FindNonCountAggr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                              void* pInfo) {
  auto* s = static_cast<CountOnly*>(pInfo);
  // A nested scalar subquery is skipped, as its aggregates belong to its own block and say nothing
  // about this expression.
  if (eType == semSCALARSUBQ || eType == optSCALARSUBQ) return semStopDescent;
  if (eType == optPAGG && !isCount(s->astAggTab[word(pcNode, optPAGG_asn)].lAggFun)) {
    s->only = false;
    return semStopTraversal;
  }
  return semContinue;
}

// The NOT form of the complementary comparison.
int64_t complementNot(int64_t op) {
  // The pairs lie three apart and the mapping undoes itself: 21 gives 24 and 24 gives 21. Other
  // codes pass through unchanged.
  switch (op) {
    case 21: return 24;
    case 24: return 21;
    case 22: return 25;
    case 25: return 22;
    case 23: return 26;
    case 26: return 23;
    default: return op;
  }
}

}  // namespace

// Looks through subquery nodes along their first children for a semijoin, and is more than a test:
// it can negate the join's operator and clear *pbNotExists, so the NOT is then carried by the join
// and not by the subquery node.
bool FirstTableInSemiJoin(QEP_t* pstQep, PREDMGR* PredMgr, int64_t* pbNotExists) {
  while (pstQep && pstQep->eOpType == SUBQUERY) pstQep = pstQep->nChilds > 0 ? pstQep->apstChildNodes[0] : nullptr;
  if (!pstQep || pstQep->eOpType != MERGE_JOIN) return false;
  auto* m = static_cast<MergeInfo_t*>(pstQep->Data);
  if (!(m->sFlags & qepSEMIJOIN)) return false;
  const int64_t op = m->pasOp[0];
  // Operators outside 21 to 26 keep the join as it is and leave *pbNotExists set, so the caller
  // still has to express the NOT.
  if (*pbNotExists && op >= 21 && op <= 26) {
    *pbNotExists = 0;
    const int64_t flipped = complementNot(op);
    m->pasOp[0] = flipped;
    // The predicate's operator is changed along with the plan's, because EmitNsemi checks that the
    // two agree.
    if (m->aPredIds) {
      char* e = pmGetPredicate(PredMgr, m->aPredIds[0])->pcExpr;
      const int64_t lSemOp = word(e, semPREDEXPR_op), lOptOp = op;
      XASSERT(lSemOp == lOptOp);
      words(e)[semPREDEXPR_op] = flipped;
    }
  }
  return true;
}

// Starts from true and lets the walk disprove it, so a missing argument or an expression without
// aggregates also yields true; COUNT(a) + 1 passes, COUNT(a) + SUM(b) does not.
bool IsProjExprCountAggsOnly(envblock* env, optPlanInfo_t* st, char* pcProj) {
  CountOnly s{st->astAggTab, true};
  if (char* arg = linked(pcProj, semPROJNODE_rpArg))
    semWalkTree(env, arg, semPSM_EXPR, FindNonCountAggr, &s, semPreOrder, semRelativePtr, nullptr);
  return s.only;
}

int64_t EmitNSubquery(envblock* env, optPlanInfo_t* st, void* plSelOff, int64_t lQbSubOff, char* pcExpr,
                      int64_t bNotExists) {
  // Both fields are overwritten below and put back at the end, since a subquery may be emitted
  // while another one is in progress.
  const QSN keptQsn = st->sCurQsn;
  const TIN keptOuter = st->sOuterGroupTin;
  const int64_t tag = word(pcExpr, 0);
  // Two of the tags carry the subquery number directly in word 1; for the others it is reached
  // through the subquery reference.
  const QSN qsn = tag == semTAG_OPT_PREDEXISTS || tag == semTAG_OPT_SCALARSUBQ
                      ? word(pcExpr, 1)
                      : word(linked(pcExpr, semPREDSUBQUERY_rpSubQueryRef), optSUBQUERYREF_qsn);
  st->sCurQsn = qsn;
  semQST_t& entry = st->astSubQTab[qsn];
  char* sub = linked(&entry, semQST_rpSubquery);
  auto* plan = reinterpret_cast<QEP_t*>(entry.pcPlan);
  const int64_t quant = entry.quantifier;
  const bool correlated = entry.flags == kCorrelated;
  const TIN outerTin = word(linked(sub, semQUERY_rpFrom), semTABLE_tin);
  TableInfo_t& inst = st->astTables[outerTin];
  int64_t sNOutr = 0;
  // Counts the leading columns of the first FROM table that are tied to an outer column, stopping
  // at the first that is not. If csnStart is 12 and columns 12 and 13 are tied but 14 is not, the
  // count is 2; the loop that writes them relies on their being adjacent.
  for (CSN c = inst.csnStart; c < st->nColumns && st->astColSymTab[c].shInstanceNum == outerTin &&
                              st->astColSymTab[c].sOuterCsn >= 0;
       c++)
    sNOutr++;
  char* proj = linked(sub, semQUERY_rpProj);
  const int64_t projTag = word(proj, 0);
  const bool aggProj = projTag == semTAG_OPT_PROJAGG || projTag == semTAG_PROJEXPR_AGG;
  const bool havingOrGroup = linked(sub, semQUERY_rpHaving) || linked(sub, semQUERY_rpGroupBy);

  int64_t flag = 0;
  bool emitPlan = true;
  if (quant == kQexists) {
    // Has to run before the EXISTS flags are set further down, as it may clear bNotExists.
    const bool semi = FirstTableInSemiJoin(plan, st->Predmgr, &bNotExists);
    if (!semi && (aggProj || havingOrGroup)) flag |= kPerOuterGroup;
    if (word(sub, semQUERY_bHasGroups) && !havingOrGroup) {
      // Always one row: nothing to run.
      flag &= ~kPerOuterGroup;
      emitPlan = false;
    }
    // Comes after the test above, which must see the original mark; set earlier, a plain aggregate
    // would be taken for the case without a plan. It also comes before the block is emitted.
    if (aggProj && !word(sub, semQUERY_bHasGroups)) words(sub)[semQUERY_bHasGroups] = 1;
  } else if (quant == kQone && correlated) {
    if (aggProj || havingOrGroup) {
      if (projTag == semTAG_PROJEXPR_AGG && IsProjExprCountAggsOnly(env, st, proj))
        refuse(env, "There is no support for expressions with COUNT in correlated scalar subqueries");
      flag |= kPerOuterGroup;
    }
    if (word(sub, semQUERY_bDistinct)) refuse(env, "There is no support for DISTINCT in correlated scalar subqueries");
  } else if (quant == kQone) {
    const bool noGroupBy = !(st->pcSem && linked(st->pcSem, semQUERY_rpGroupBy));
    const bool compared = plan && plan->eOpType == SUBQUERY && plan->Data &&
                          (static_cast<SubQNodeInfo_t*>(plan->Data)->sFlags & kComparedWithColumn);
    if ((noGroupBy && st->bMapGroupCols) || compared) flag |= kGroupMapped;
  }
  // Set before the inner block is emitted, with -1 standing for no grouping by outer row.
  st->sOuterGroupTin = (flag & kPerOuterGroup) ? outerTin : -1;

  // Two header words, the count, five words per outer reference and 18 closing words: two
  // references make 31 words, or 248 bytes. A word added below needs the size raised too.
  const int64_t size = kWord * (2 + 1 + 5 * sNOutr + 18);
  optNode n = optBeginNode(env, st, QEP_OP_SUB, size);
  int64_t*& w = n.pw;
  *w++ = sNOutr;
  optNcol left{};
  const bool blockGroups = st->pcSem && linked(st->pcSem, semQUERY_rpGroupBy);
  for (int64_t i = 0; i < sNOutr; i++) {
    const CSN c = inst.csnStart + i;
    const CSN oc = st->astColSymTab[c].sOuterCsn;
    optNcol inner{}, outer{};
    optGetMapColRef(env, st, c, &inner);
    if (quant == kQone && st->bMapGroupCols && blockGroups) {
      optGroupValue(env, st, 0, semTAG_PCOL, oc, nullptr, st->astColSymTab[oc].stype, &outer);
    } else {
      optGetMapColRef(env, st, oc, &outer);
      if (flag & kGroupMapped) outer.lSel = 0;
    }
    // Comes last so that a selection supplied by the expression overrides the one chosen above,
    // including the 0 of a group-mapped reference.
    if (quant == kQone && st->plExprSel) outer.lSel = *st->plExprSel;
    *w++ = inner.lAtt;
    *w++ = inner.lSel;
    *w++ = outer.lSub;
    *w++ = outer.lAtt;
    *w++ = outer.lSel;
    // The first outer reference serves as the left operand of EXISTS and scalar subqueries; ALL
    // and ANY replace it with their own left expression later.
    if (i == 0) {
      left.lAtt = outer.lAtt;
      left.lSel = outer.lSel;
      left.sCsn = oc;
      left.sTin = st->astColSymTab[oc].shInstanceNum;
    }
  }

  if (quant == kQone) {
    // Cleared before the inner block is emitted, so that the outer expression's mapping and
    // selection do not carry over to the subquery's columns.
    st->bMapGroupCols = 0;
    st->plExprSel = nullptr;
  }
  // The subquery's block gets arrays of its own; the enclosing block's come
  // back for the left operand.
  // Off the thread's stack: sub-queries nest one emission inside another.
  const auto enclosing = std::make_unique<optPlanInfo_t>();
  SavePlanInfo(enclosing.get(), st);
  st->lCaseDriveCsn = 0;
  optHandOverBlockArrays(st);
  XCHECK(env, !emitPlan || plan);
  const int64_t keptState = st->lCompileState;
  // Without a plan the offset is 0, and the result column and group words below stay 0 as well.
  const int64_t subOff = emitPlan ? EmitNqry(env, st, plan, sub, quant) : 0;
  st->lCompileState = keptState;
  optNcol subCol{};
  // The projected column is resolved while the subquery's arrays are still in place; after the
  // restore the lookup would run against the enclosing block.
  if (emitPlan) {
    const int64_t idx = projTag == semTAG_OPT_PROJAGG || projTag == semTAG_OPT_PROJCOL ? word(proj, 2) : 0;
    GetNProjCol(env, st, projTag, idx, &subCol, 0);
  }
  // Copied out now because restoring the plan info may overwrite both offsets.
  const int64_t subGroupCid = emitPlan ? st->lGroupCidOff : 0, subDstGrpCid = emitPlan ? st->lDstGrpCidOff : 0;
  optFreeBlockArrays(env, st);
  SavePlanInfo(st, enclosing.get());

  int64_t compOp = 0, lQuant = 0;
  if (quant == kQall || quant == kQany) {
    lQuant = word(pcExpr, semPREDSUBQUERY_quantifier);
    // The quantifier is passed by address and may be changed by the mapping, so the flag is chosen
    // from lQuant only afterwards.
    compOp = optMapNSubOp(&lQuant, word(pcExpr, semPREDEXPR_op));
    flag |= lQuant == kQin ? kMember : kQuantified;
    left = optNcol{};
    // Resolved after the restore, because the left expression belongs to the enclosing block.
    GetNcol(env, st, linked(pcExpr, semPREDEXPR_rpLeftExpr), &left);
  } else if (quant == kQexists) {
    flag |= kExists | (bNotExists ? kNotExists : 0);
  } else {
    if ((flag & kPerOuterGroup) && projTag == semTAG_OPT_PROJAGG && isCount(st->astAggTab[word(proj, 2)].lAggFun))
      flag |= kCounting;
    flag |= kScalar | (correlated ? 0 : kStatic);
  }
  // For EXISTS, duplicates do not alter the answer, so DISTINCT matters there only when FETCH
  // FIRST counts rows; a distinct word from the inner block is needed in either case.
  if (word(sub, semQUERY_bDistinct) && (quant != kQexists || linked(sub, semQUERY_rpFetchFirst)) &&
      subDstGrpCid)
    flag |= kDistinctGroup;
  if (st->sOuterGroupTin == -1) flag &= ~kPerOuterGroup;

  *w++ = flag;
  *w++ = EmitStateObj(env, st, QEP_OP_SUB, {});
  *w++ = lQbSubOff;
  int64_t res = 0;
  // The pointer's type depends on the quantifier: an optNcol for a scalar subquery, a plain offset
  // otherwise. A null pointer means that no result word is reserved and 0 is written.
  if (plSelOff) {
    res = newWord(env, st);
    if (quant == kQone) {
      auto* col = static_cast<optNcol*>(plSelOff);
      col->lAtt = res;
      col->lDomId = subCol.lDomId;
      col->lType = subCol.lType;
      col->lSel = left.lSel;
      col->sCsn = left.sCsn;
      col->sTin = left.sTin;
    } else {
      *static_cast<int64_t*>(plSelOff) = res;
    }
  }
  *w++ = res;
  *w++ = left.lSub;
  *w++ = left.lAtt;
  *w++ = left.lSel;
  *w++ = subOff;
  *w++ = subCol.lSub;
  *w++ = subCol.lAtt;
  *w++ = subCol.lSel;
  *w++ = compOp;
  *w++ = lQuant;
  *w++ = inst.lMetaAttOff;
  *w++ = inst.lFkAttOff;
  *w++ = st->sOuterGroupTin != -1 ? subGroupCid : 0;
  *w++ = inst.lPressAttOff;
  *w++ = (flag & kDistinctGroup) ? subDstGrpCid : 0;
  XCHECK(env, size >= reinterpret_cast<char*>(w) - n.m->aData);

  st->sCurQsn = keptQsn;
  st->sOuterGroupTin = keptOuter;
  return n.off;
}

// Passes pstCol through the untyped result parameter, which fits only if the subquery's entry has
// the scalar quantifier. The saved plan info is restored afterwards because EmitNSubquery clears
// the group mapping and the expression's selection.
int64_t EmitNScalarSub(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* pstCol) {
  optPlanInfo_t kept{};
  SavePlanInfo(&kept, st);
  const int64_t off = EmitNSubquery(env, st, pstCol, 0, pcExpr, 0);
  SavePlanInfo(st, &kept);
  // The value column is the node's: a reader reaches it through lSub.
  pstCol->lSub = off;
  return off;
}
