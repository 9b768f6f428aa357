// Aggregate and COUNT(*) nodes: each aggregate of a block is emitted once,
// at its first reference, and later references read its result word; while
// the block collects multi-operations the nodes go to its aggregate list.
#include <iterator>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kWord = 8;
constexpr int64_t kMultiAggArea = 104;
constexpr int64_t kAggSize = 120;
constexpr int64_t kCountStarSize = 96;
constexpr int64_t kInPlace = 0x1;

struct AggOperator {
  int64_t fun;
  int64_t oper;
};
// Sorted by function code; 11 is not an aggregate.
constexpr AggOperator kAggOps[] = {
    {optAGG_GROUPVALUE, 775}, {2, 772}, {3, 774}, {4, 773}, {5, 777}, {6, 779}, {7, 789}, {8, 788},
    {9, 790}, {10, 791}, {12, 782}, {13, 781}, {14, 792}, {15, 783}, {16, 784}, {17, 785},
    {18, 786}, {19, 787}, {20, 776}, {optAGG_COUNTALL, 21}, {22, 770}, {23, 778}, {24, 780},
};
constexpr bool sorted() {
  for (size_t i = 1; i < std::size(kAggOps); i++)
    if (kAggOps[i - 1].fun >= kAggOps[i].fun) return false;
  return true;
}
static_assert(sorted());

constexpr int64_t kMax = 3, kMin = 4, kSum = 5, kAvg = 6, kOneOf = 20;
// The expression codes of addition, subtraction and multiplication.
constexpr int64_t kAdd = 51, kMul = 53;

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

int64_t ridWord(envblock* env, optPlanInfo_t* st) {
  if (st->lQryRidOff == 0) st->lQryRidOff = newWord(env, st);
  return st->lQryRidOff;
}

int64_t tempDomain(envblock* env, int64_t lType) {
  return static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(lType)));
}

void pushMap(envblock* env, optPlanInfo_t* st, int64_t csn) {
  auto* map = static_cast<optColMap*>(hpAlloc(env, x_CallHeap, sizeof(optColMap)));
  *map = optColMap{csn, st->astColSymTab[csn].shInstanceNum, optMAP_BASE, st->pstMapList};
  st->pstMapList = map;
}

// The collection's 104-byte area, reserved by its first aggregate.
int64_t collect(envblock* env, optPlanInfo_t* st, int64_t off, bool atHead) {
  optMultiInfo_t& mi = st->stMultiInfo;
  auto* cell = static_cast<optSubList*>(hpAlloc(env, x_CallHeap, sizeof(optSubList)));
  cell->lSubOff = off;
  cell->pstNext = nullptr;
  // Appending keeps the last cell: a block's aggregates stay linear.
  if (!mi.pstMultiAggs) {
    mi.pstMultiAggs = mi.pstMultiAggsLast = cell;
  } else if (atHead) {
    cell->pstNext = mi.pstMultiAggs;
    mi.pstMultiAggs = cell;
  } else {
    mi.pstMultiAggsLast->pstNext = cell;
    mi.pstMultiAggsLast = cell;
  }
  if (mi.lMultiAggOff == 0) mi.lMultiAggOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kMultiAggArea);
  return mi.lMultiAggOff;
}

// The argument's reference and press word by parameter kind.
int64_t argument(envblock* env, optPlanInfo_t* st, optAST_t* a, int64_t* plExprSel, optNcol* ref) {
  if (a->lParmType == semTAG_PCOL) {
    optGetMapColRef(env, st, a->lParm, ref);
    semCST_t& col = st->astColSymTab[a->lParm];
    if (a->lAggFun == optAGG_GROUPVALUE) col.lMapGrpAtt = a->lAttOff;
    return col.lPressAttOff;
  }
  if (a->lParmType == semTAG_PROJEXPR) {
    const optNcol& e = st->pastExprCols[a->lParm];
    ref->sFlag = e.sFlag;
    ref->lSub = e.lSub;
    ref->lAtt = e.lAtt;
    ref->lDomId = e.lDomId;
    ref->lSel = e.lSel;
    ref->lType = e.lType;
    return st->palPressAttOff[a->lParm];
  }
  const int64_t keptCase = st->bMapCaseExpr;
  int64_t* const keptSel = st->plExprSel;
  const int64_t keptGroup = st->bMapGroupCols;
  const int64_t keptState = st->stMultiInfo.QueryState;
  ref->sCsn = -1;
  st->bMapCaseExpr = 0;
  st->plExprSel = plExprSel;
  st->bMapGroupCols = 0;
  // A SUM or AVG of an addition, subtraction or multiplication keeps its
  // argument's nodes as its own children, out of the batch: the executor
  // may then evaluate the expression inside the sum, its column unmade.
  char* const expr = reinterpret_cast<char*>(a) + a->lParm;
  const int64_t top = a->lParmType == semTAG_PSM_EXPR ? word(linked(expr, semPSM_EXPR_rpExpr), 0) : 0;
  const int64_t keptSum = st->bSumArgument;
  st->bSumArgument = (a->lAggFun == kSum || a->lAggFun == kAvg) && top >= kAdd && top <= kMul;
  if (st->bCollectMultiOps) st->stMultiInfo.QueryState = 1;
  GetNcol(env, st, expr, ref);
  st->bSumArgument = keptSum;
  a->lParmOffset = ref->sCsn;
  st->bMapCaseExpr = keptCase;
  st->plExprSel = keptSel;
  st->bMapGroupCols = keptGroup;
  st->stMultiInfo.QueryState = keptState;
  return 0;
}

}  // namespace

int64_t MapAggOperator(int64_t lOp) {
  for (const AggOperator& r : kAggOps)
    if (r.fun == lOp) return r.oper;
  XASSERT(false && "0");
  return 0;
}

int64_t EmitNaggregate(envblock* env, optPlanInfo_t* st, optAST_t* a, int64_t* plExprSel) {
  if (a->lAttOff != -1) return 0;
  if (a->lAggFun == optAGG_COUNTALL) return EmitNCountStar(env, st, a);
  if (a->lAggFun == optAGG_GROUPVALUE && a->lParmType == semTAG_PCOL) {
    const semCST_t& col = st->astColSymTab[a->lParm];
    if (col.lMapGrpAtt != -1) {
      a->lAttOff = col.lMapGrpAtt;
      a->lDomId = col.lDomId;
      return 0;
    }
  }
  optNode n = optBeginNode(env, st, QEP_OP_AGGR, kAggSize);
  *n.pw++ = EmitStateObj(env, st, QEP_OP_AGGR, {});
  *n.pw++ = MapAggOperator(a->lAggFun);
  a->lAttOff = newWord(env, st);
  *n.pw++ = a->lAttOff;

  optNcol ref{};
  const int64_t press = argument(env, st, a, plExprSel, &ref);
  const bool keepsDomain =
      a->lAggFun == kMax || a->lAggFun == kMin || a->lAggFun == kOneOf || a->lAggFun == optAGG_GROUPVALUE;
  a->lDomId = keepsDomain ? optNoIndexDomain(env, ref.lDomId, a->lResultType) : tempDomain(env, a->lResultType);
  *n.pw++ = a->lDomId;
  *n.pw++ = ref.lAtt;
  *n.pw++ = st->lGroupCidOff;
  *n.pw++ = ref.lSel;
  *n.pw++ = ref.lSub;
  *n.pw++ = ridWord(env, st);
  *n.pw++ = st->lGrpPressOff;
  *n.pw++ = press;
  if (a->lParmType == semTAG_PCOL) pushMap(env, st, a->lParm);
  if (a->lParmType == semTAG_PSM_EXPR && a->lParmOffset >= 0) pushMap(env, st, a->lParmOffset);

  int64_t result = n.off;
  int64_t multi = 0;
  // An argument with a sub-plan (a CASE, a scalar subquery) is collected
  // too: the member runs that sub-plan before it appends. Left as its own
  // node it would run with the result items, after the post-HAVING
  // expressions that read its result word.
  if (st->stMultiInfo.QueryState != 0) {
    if (a->lFlags & kInPlace) {
      XCHECK(env, a->lParmType == semTAG_PCOL && "pstAgg->lParmType == PCOL");
      if (a->lParmType == semTAG_PCOL && st->astColSymTab[a->lParm].sRefs > 1) a->lFlags &= ~kInPlace;
    }
    multi = collect(env, st, n.off, false);
    result = 0;
  }
  *n.pw++ = multi;
  *n.pw++ = a->lFlags;
  XCHECK(env, reinterpret_cast<char*>(n.pw) - n.m->aData <= kAggSize);
  return result;
}

int64_t EmitNaggr(envblock* env, optPlanInfo_t* st, optAST_t* a) { return EmitNaggregate(env, st, a, nullptr); }

int64_t EmitNCountStar(envblock* env, optPlanInfo_t* st, optAST_t* a) {
  optNode n = optBeginNode(env, st, QEP_OP_CDSTAR, kCountStarSize);
  *n.pw++ = EmitStateObj(env, st, QEP_OP_CDSTAR, {});
  a->lAttOff = newWord(env, st);
  *n.pw++ = a->lAttOff;
  a->lDomId = tempDomain(env, a->lResultType);
  *n.pw++ = a->lDomId;
  const int64_t first = word(st->pcSem, semQUERY_firstCSN);
  const TableInfo_t& t = st->astTables[st->astColSymTab[first].shInstanceNum];
  *n.pw++ = st->lGroupCidOff;
  *n.pw++ = t.lCurSel;
  *n.pw++ = t.lMetaAttOff;
  *n.pw++ = t.lFkAttOff;
  *n.pw++ = ridWord(env, st);
  *n.pw++ = st->lGrpPressOff;
  a->lParmOffset = first;
  pushMap(env, st, first);
  int64_t result = n.off;
  int64_t multi = 0;
  if (st->stMultiInfo.QueryState != 0) {
    multi = collect(env, st, n.off, true);
    result = 0;
  }
  *n.pw++ = multi;
  XCHECK(env, reinterpret_cast<char*>(n.pw) - n.m->aData == kCountStarSize);
  return result;
}

void optAggColumn(envblock* env, optPlanInfo_t* st, optAST_t* a, int64_t* plExprSel, optNcol* col) {
  col->lSub = EmitNaggregate(env, st, a, plExprSel);
  col->lAtt = a->lAttOff;
  col->lDomId = a->lDomId;
  col->lType = a->lResultType;
  col->lSel = 0;
  col->sCsn = a->lParmType == semTAG_PCOL ? a->lParm : a->lParmOffset;
  col->sTin = col->sCsn >= 0 ? st->astColSymTab[col->sCsn].shInstanceNum : -1;
}

void optGroupValue(envblock* env, optPlanInfo_t* st, int64_t lFlags, int64_t lParmType, int64_t lParm,
                   const char* pcArg, int64_t lResultType, optNcol* col) {
  // The entry lives for the call: nothing keeps it, the nodes copy its words.
  optAST_t entry{};
  optAST_t* a = &entry;
  a->lFlags = lFlags;
  a->lAggFun = optAGG_GROUPVALUE;
  a->lResultType = lResultType;
  a->lParmType = lParmType;
  // An expression argument is reached by its distance from the entry.
  a->lParm = pcArg ? pcArg - reinterpret_cast<char*>(a) : lParm;
  a->lParmOffset = -1;
  a->lQsn = st->sCurQsn;
  a->lAttOff = -1;
  optAggColumn(env, st, a, nullptr, col);
}
