// The semijoin node: the filtering side's key against the filtered side's,
// with the comparison code of its operator.
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;

namespace {

// Emits a semijoin node in a fixed order: child plans first, then the node with its state object
// and the child offsets, then both key columns, the comparison code and the selection words. The
// key operator is taken from the join's own record or from its predicate, turned so that the
// filtered side is on the left, stored back in pasOp[0] and translated by semiOp.
constexpr int64_t kWord = 8;
constexpr int64_t kEquality = 5;
constexpr int64_t kOuterSemi = 0x4;  // merge flag with qepSEMIJOIN

// Table 4: a semijoin's key operator as the node's comparison code.
int64_t semiOp(int64_t op, int64_t flags) {
  // An outer semijoin gets code 0 before the table is consulted, whatever its operator.
  if (flags & kOuterSemi) return 0;
  static constexpr struct {
    int64_t op, code;
  } kCodes[] = {{5, 65},   {6, 1313},  {7, 1312},  {8, 1282},  {9, 1310},  {10, 1315},
                {21, 66},  {22, 1309}, {23, 1316}, {24, 1281}, {25, 1314}, {26, 1311}};
  // Must precede the lookup, since the table also holds operator 5: equality gives 65 without the
  // cartesian flag and 0 with it.
  if (op == kEquality && (flags & qepCARTESIAN)) return 0;
  for (const auto& c : kCodes)
    if (c.op == op) return c.code;
  return 0;
}

bool grouping(const optPlanInfo_t* st) {
  return st->pcGroup || (st->pcSem && word(st->pcSem, semQUERY_bHasGroups));
}

}  // namespace

int64_t EmitNsemi(envblock* env, optPlanInfo_t* st, QEP_t* pstNode) {
  XCHECK(env, st->lCompileState >= 1 && st->lCompileState <= 5);
  auto* m = static_cast<MergeInfo_t*>(pstNode->Data);
  XCHECK(env, (m->bPreGroupJoin != 0) == (pstNode->bPreGroupOp != 0));
  XCHECK(env, m->sNumKeys == 1);
  const bool pre = m->bPreGroupJoin != 0;
  // Children are emitted before the node is begun because its words hold their offsets; without a
  // pre-group join the left child is not emitted and its word stays 0.
  const int64_t lsub = pre ? EmitNode(env, st, pstNode->apstChildNodes[0]) : 0;
  const int64_t rsub = EmitNode(env, st, pstNode->apstChildNodes[1]);

  optNode n = optBeginNode(env, st, QEP_OP_SEMI, kWord * (2 + 10));
  int64_t*& w = n.pw;
  *w++ = EmitStateObj(env, st, QEP_OP_SEMI, {});
  *w++ = lsub;
  *w++ = rsub;

  optNcol filtering{}, filtered{};
  int64_t op = 0;
  if (m->sFlags & qepCARTESIAN) {
    XCHECK(env, m->pasOp[0] == kEquality);
    op = kEquality;
    optGetMapColRef(env, st, m->aInnerKeys[0], &filtered);
    optGetMapColRef(env, st, m->aOuterKeys[0], &filtering);
  } else {
    char* e = pmGetPredicate(st->Predmgr, m->aPredIds[0])->pcExpr;
    op = word(e, semPREDEXPR_op);
    const int64_t lSemOp = op, lOptOp = m->pasOp[0];
    XCHECK(env, lSemOp == lOptOp);
    char* l = linked(e, semPREDEXPR_rpLeftExpr);
    char* r = linked(e, semPREDEXPR_rpRightExpr);
    const TIN filteredTin = st->astColSymTab[m->aInnerKeys[0]].shInstanceNum;
    const TIN filteringTin = st->astColSymTab[m->aOuterKeys[0]].shInstanceNum;
    // The predicate may name the sides in either order; exchanging the operands without flipping
    // the operator would turn a < b into b < a.
    if (EmitNjoinPredIsSwapped(env, st, l, r, filteredTin, filteringTin)) {
      std::swap(l, r);
      FlipOperator(&op);
    }
    GetNcol(env, st, l, &filtered);
    // Group mapping applies to the filtering operand alone, so it is switched on after the
    // filtered column is resolved and off again straight after this one.
    st->bMapGroupCols = !pre && grouping(st) ? 1 : 0;
    GetNcol(env, st, r, &filtering);
    st->bMapGroupCols = 0;
  }
  if ((!pre && st->pcHaving) || (st->pcFetchFirst && grouping(st))) filtering.lSel = st->lQrySelOff;
  m->pasOp[0] = op;
  *w++ = filtering.lSub;
  *w++ = filtered.lSub;
  *w++ = filtering.lAtt;
  *w++ = filtered.lAtt;
  *w++ = semiOp(op, m->sFlags);
  *w++ = filtering.lSel;
  *w++ = filtered.lSel;
  return n.off;
}
