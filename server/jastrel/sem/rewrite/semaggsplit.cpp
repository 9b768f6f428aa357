// The aggregate-query split: a grouping block over base tables reads an
// inner query that groups its rows by the block's grouping and, where that
// still reduces the rows a thousandfold, by columns inside the aggregate
// arguments, and computes partial aggregates simplified over that grouping;
// the block aggregates the partial results again. The inner query is
// written as SQL text and analysed again, so it is what a user could have
// written.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semremoteint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::colOf;
using semoptint::linked;
using semoptint::nextCol;
using semoptint::nodeOf;
using semoptint::setLink;

// Splits an aggregate query over base tables into an inner query computing partial aggregates and
// the original block aggregating them again. semOptTpchQ1 picks the blocks and SemOptTpchQ1Query
// runs the steps: collect aggregates and grouping items, choose extra grouping columns, write the
// inner SQL, analyse it, and redirect the block to it. The order of aAggs and aGroupExprs is the
// contract between the steps, because inner select items are found by position, aggregates first
// and grouping items after them. Refusals leave the block as it was, since its tree is changed
// only after the last test has passed.
constexpr XLONG kPlus = 51, kMinus = 52, kTimes = 53, kDivide = 54, kIntDivide = 85, kYear = 5703;
// kGroupedViewCol contains the kViewCol bit, 0x100, so both kinds of new column carry it.
constexpr XLONG kAllowsNull = 0x10, kViewCol = 0x100, kGroupedViewCol = 0x149;
constexpr int64_t kTraceBit = 0x8000;    // xTraceLevel: the inner query's text
constexpr int64_t kNextDevBit = 0x8000;  // x_lJoinOptimizations: plain SUM columns as candidates
// Limits the recursion of AggText::one; deeper arguments abandon the split.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxTables = 128;
constexpr double kReduction = 1000.0;
constexpr XLONG kRelMask = 276;

// The walk record of both walks: the aggregates collected, or the grouping
// tested against.
struct stTpchQ1Info {
  // bResult starts true and a visitor clears it to refuse. apcTree is filled by SemCollectUpAggs
  // but only read by semNodeConstWRTGrouping, which leaves pOuterCols alone and is given null for
  // it.
  envblock* envptr;
  bool bResult;
  std::vector<XLONG*>* apcTree;
  std::vector<XLONG*>* pOuterCols;  // columns met outside aggregates
};

// Takes off one PSM_EXPR wrapper, if there is one. Null passes through, so callers test the
// result.
XLONG* bare(XLONG* e) { return e && e[0] == semTAG_PSM_EXPR ? linked(e, semPSM_EXPR_rpExpr) : e; }

// A built-in function is resolved to its specific kind; without that, isArith and the other tests
// for binary functions would not recognise it.
semNodeType_t kindOf(const XLONG* n) {
  semNodeType_t k = semGetVirtualNodeType(n, semEXPR2);
  if (k == semBUILTIN_FUNCTION) k = semGetFunctionNodeType(n);
  return k;
}

bool isConstNode(const XLONG* n) { return n && kindOf(n) == semPCON; }
bool isColumnNode(const XLONG* n) { return n && n[0] == semTAG_CSL; }
bool isArith(const XLONG* n, XLONG op) { return n && kindOf(n) == semBINARY_FUNC && n[semBINARY_FUNC_op] == op; }
bool semWellBehavedBinaryOp(const XLONG* n) {
  if (!n || kindOf(n) != semBINARY_FUNC) return false;
  const XLONG op = n[semBINARY_FUNC_op];
  return (op >= kPlus && op <= kDivide) || op == kIntDivide;
}
// + - *: a division's result can also be NULL (the division setting) or
// an error for a divisor of zero, which no rewrite may drop.
bool nullOnlyFromOperands(const XLONG* n) {
  return semWellBehavedBinaryOp(n) && n[semBINARY_FUNC_op] != kDivide && n[semBINARY_FUNC_op] != kIntDivide;
}
XLONG* leftOf(XLONG* n) { return linked(n, semBINARY_FUNC_rpLeft); }
XLONG* rightOf(XLONG* n) { return linked(n, semBINARY_FUNC_rpRight); }

// Compares addresses, not contents: two references to a column match only if they lead to the same
// column node.
bool contains(const std::vector<XLONG*>& v, const XLONG* n) {
  for (const XLONG* e : v)
    if (e == n) return true;
  return false;
}

template <typename Fn>
void eachFromTable(XLONG* pcQuery, Fn&& fn) {
  // Ends at the block's last table, because the chain may run on past it. The callback cannot end
  // the loop, so callers keep a flag of their own.
  XLONG* last = linked(pcQuery, semQUERY_rpLastTableOfBlock);
  for (XLONG* t = linked(pcQuery, semQUERY_rpFrom); t; t = t == last ? nullptr : linked(t, semTABLE_next)) fn(t);
}

// ---- Aggregates ---------------------------------------------------------------------

semWalkDir_t SemCollectUpAggs(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                              void* pInfo) {
  auto* s = static_cast<stTpchQ1Info*>(pInfo);
  // After a refusal the rest of the walk does no more work.
  if (!s->bResult) return semStopDescent;
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  // An aggregate is recorded once and not entered, so the columns of its argument do not count as
  // columns read outside aggregates.
  if (n[0] == semTAG_PAGG) {
    if (!contains(*s->apcTree, n)) s->apcTree->push_back(n);
    return semStopDescent;
  }
  if (n[0] == semTAG_CSL) {
    s->pOuterCols->push_back(n);
    return semStopDescent;
  }
  switch (eType) {
    case semPCON:
      return semStopDescent;
    // Subqueries, host variables, window and CASE expressions and the other kinds listed here
    // refuse the whole split. Kinds not listed are walked through.
    case semQUERY:
    case semHOSTVAR:
    case semQUERY_SYMBOL_LIST:
    case semPREDEXISTS:
    case semSUBQUERY:
    case semSUBQUERYEXPR:
    case semUNION:
    case semQUERY_ARG:
    case semNESTEDTABLE:
    case case_expr:
    case semSCALARSUBQ:
    case window_expr:
    case semASL:
    case semAGGRLIST:
      s->bResult = false;
      return semStopDescent;
    default:
      return semContinue;
  }
}

// Fills aAggs with each distinct aggregate of the select list and HAVING, and outerCols with the
// columns read outside them. False means that some item cannot be kept over an inner query, or
// that there is no aggregate at all.
bool SemOptTpchQ1FindAggRefs(envblock* envptr, XLONG* pcQuery, std::vector<XLONG*>& aAggs,
                             std::vector<XLONG*>& outerCols) {
  stTpchQ1Info s{envptr, true, &aAggs, &outerCols};
  XLONG pos = 0;
  for (XLONG* p = linked(pcQuery, semQUERY_rpProj); p && s.bResult; p = linked(p, semPROJNODE_next)) {
    // Positions count from 1, as semGROUPBY_projPos does.
    ++pos;
    const XLONG tag = p[semPROJNODE_tag];
    XLONG* arg = linked(p, semPROJNODE_rpArg);
    if (tag == semTAG_PROJCOL) {
      if (arg && arg[0] == semTAG_CSL) outerCols.push_back(arg);
    } else if (tag == semTAG_PROJCON) {
    } else if (tag == semTAG_PROJEXPR) {
      // An expression without aggregates is accepted only as a GROUP BY item or a constant;
      // otherwise the inner query would have no column to deliver it.
      bool grouped = false;
      for (XLONG* g = linked(pcQuery, semQUERY_rpGroupBy); g && !grouped; g = linked(g, semGROUPBY_next))
        grouped = g[semGROUPBY_colSpecd] == semTAG_PROJEXPR && g[semGROUPBY_projPos] == pos;
      if (!grouped && !optProjIsCon(p)) return false;
    } else if (tag == semTAG_PROJAGG && arg && arg[0] == semTAG_PAGG) {
      // One aggregate used twice in the select list gets one column in the inner query.
      if (!contains(aAggs, arg)) aAggs.push_back(arg);
    } else if (tag == semTAG_PROJEXPR_AGG && arg) {
      semWalkTree(envptr, reinterpret_cast<char*>(arg), semEXPR, SemCollectUpAggs, &s, semPreOrder, semRelativePtr,
                  nullptr);
    } else {
      return false;
    }
  }
  if (XLONG* having = linked(pcQuery, semQUERY_rpHaving))
    semWalkTree(envptr, reinterpret_cast<char*>(having), semBOOLEANOP, SemCollectUpAggs, &s, semPreOrder,
                semRelativePtr, nullptr);
  return s.bResult && !aAggs.empty();
}

// ---- Grouping -----------------------------------------------------------------------

XLONG* projAt(XLONG* pcQuery, XLONG pos) {
  // Counts from 1; null when pos lies outside the list.
  XLONG i = 0;
  for (XLONG* p = linked(pcQuery, semQUERY_rpProj); p; p = linked(p, semPROJNODE_next))
    if (++i == pos) return p;
  return nullptr;
}

// A repeated item refuses: the inner column numbers count every item.
bool SemOptTpchQ1FindGroupExprs(envblock*, std::vector<XLONG*>& aGroupExprs, int64_t* pnGroups, XLONG* pcQuery) {
  // Keeps the order of the GROUP BY list: for GROUP BY a, YEAR(d) the column is item 0 and the
  // expression item 1. semBuildTpchQ1ModOuter derives inner column numbers from these indexes.
  for (XLONG* g = linked(pcQuery, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next)) {
    XLONG* e = nullptr;
    if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
      e = linked(g, semGROUPBY_rpCST);
      if (!e || e[0] != semTAG_CSL) return false;
    } else if (g[semGROUPBY_colSpecd] == semTAG_PROJEXPR) {
      XLONG* p = projAt(pcQuery, g[semGROUPBY_projPos]);
      if (!p || (p[semPROJNODE_tag] != semTAG_PROJCOL && p[semPROJNODE_tag] != semTAG_PROJEXPR)) return false;
      e = linked(p, semPROJNODE_rpArg);
      if (!e) return false;
    } else {
      return false;
    }
    if (contains(aGroupExprs, e)) return false;
    aGroupExprs.push_back(e);
  }
  *pnGroups = static_cast<int64_t>(aGroupExprs.size());
  return true;
}

// Offers a constant or a column; a column neither grouped nor offered
// before joins the candidates.
bool SemOptTpchQ1SubCollectAgg(XLONG* pcExpr, const std::vector<XLONG*>& aGroupExprs, int64_t nGroups,
                               std::vector<XLONG*>& found) {
  // False means the operand is neither constant nor column, which makes the caller give up the
  // whole argument.
  XLONG* e = bare(pcExpr);
  if (isConstNode(e)) return true;
  if (!isColumnNode(e)) return false;
  for (int64_t i = 0; i < nGroups; ++i)
    if (aGroupExprs[static_cast<size_t>(i)] == e) return true;
  if (!contains(found, e)) found.push_back(e);
  return true;
}

// Depth is that of the aggregate's argument, bounded by the product rule:
// only + - * / recurse, each one operand level.
bool SemOptTpchQ1CollectAggi(XLONG* pcExpr, bool bTop, const std::vector<XLONG*>& aGroupExprs, int64_t nGroups,
                             std::vector<XLONG*>& found, int depth) {
  // Collects the columns of an argument built from + - * / in a form the later rules can take
  // apart. For price * (1 - disc) * (1 + tax) it finds price, disc and tax, in that order.
  if (++depth > semMAX_EXPR_TEXT_DEPTH) return false;
  XLONG* e = bare(pcExpr);
  if (!e) return false;
  if (isConstNode(e) || isColumnNode(e)) return SemOptTpchQ1SubCollectAgg(e, aGroupExprs, nGroups, found);
  if (isArith(e, kPlus) || isArith(e, kMinus)) {
    // Outside a product both sides may be whole expressions again. Below a product or quotient a
    // sum may hold only columns and constants, so a * (1 - b) is accepted and a * (1 - b * c)
    // refused.
    if (bTop)
      return SemOptTpchQ1CollectAggi(leftOf(e), true, aGroupExprs, nGroups, found, depth) &&
             SemOptTpchQ1CollectAggi(rightOf(e), true, aGroupExprs, nGroups, found, depth);
    return SemOptTpchQ1SubCollectAgg(leftOf(e), aGroupExprs, nGroups, found) &&
           SemOptTpchQ1SubCollectAgg(rightOf(e), aGroupExprs, nGroups, found);
  }
  if (isArith(e, kTimes) || isArith(e, kDivide))
    return SemOptTpchQ1CollectAggi(leftOf(e), false, aGroupExprs, nGroups, found, depth) &&
           SemOptTpchQ1CollectAggi(rightOf(e), false, aGroupExprs, nGroups, found, depth);
  return false;
}

void SemOptTpchQ1CollectAggCols(XLONG* pcExpr, std::vector<XLONG*>& aGroupExprs, int64_t nGroups) {
  // Works on a copy, so an argument refused halfway leaves no candidates behind. aGroupExprs holds
  // the block's own items up to nGroups and the candidates after them.
  std::vector<XLONG*> found(aGroupExprs.begin() + nGroups, aGroupExprs.end());
  const size_t before = found.size();
  if (!SemOptTpchQ1CollectAggi(pcExpr, true, aGroupExprs, nGroups, found, 0)) return;
  for (size_t i = before; i < found.size(); ++i) aGroupExprs.push_back(found[i]);
}

// A candidate search that meets an aggregate other than the counts, MAX,
// MIN, SUM, ONEOF and SUM DISTINCT keeps no candidate: an AVG over inner
// groups would weigh each group alike.
bool SemOptTpchQ1ExtraGroupCand(envblock*, std::vector<XLONG*>& aGroupExprs, int64_t nGroups,
                                int64_t* pnCandGroupCols, const std::vector<XLONG*>& aAggs) {
  const bool nextDev = (x_lJoinOptimizations.load(std::memory_order_relaxed) & kNextDevBit) != 0;
  for (XLONG* a : aAggs) {
    const XLONG op = a[semAGGRLIST_op];
    // Refusing also removes the candidates that earlier aggregates had added.
    if (!((op >= semCOUNTFUN && op <= semSUMFUN) || (op >= semONEOFFUN && op <= semSUMDSTNCTFUN))) {
      aGroupExprs.resize(static_cast<size_t>(nGroups));
      *pnCandGroupCols = 0;
      return false;
    }
    if (a[semAGGRLIST_parameterType] == semTAG_PSM_EXPR) {
      SemOptTpchQ1CollectAggCols(linked(a, semEXPRAGGR_rpExpr), aGroupExprs, nGroups);
    } else if (a[semAGGRLIST_parameterType] == semTAG_PCOL && op == semSUMFUN && nextDev) {
      std::vector<XLONG*> found(aGroupExprs.begin() + nGroups, aGroupExprs.end());
      const size_t before = found.size();
      SemOptTpchQ1SubCollectAgg(linked(a, semCOLAGGR_rpCSL), aGroupExprs, nGroups, found);
      for (size_t i = before; i < found.size(); ++i) aGroupExprs.push_back(found[i]);
    }
  }
  *pnCandGroupCols = static_cast<int64_t>(aGroupExprs.size()) - nGroups;
  return *pnCandGroupCols > 0;
}

double engineRows(envblock* envptr, int64_t tableId) {
  const EID mask = al_rel_info(envptr, static_cast<EID>(tableId), kRelMask);
  return static_cast<double>(al_col_info(envptr, mask, COL_INFO_SET));
}

// Takes the largest table as the estimate of the rows to be grouped; joins are not multiplied out.
// Without tables it is 0, which lets no extra column through.
double SemMaxTableCard(envblock* envptr, XLONG* pcQuery) {
  double most = 0;
  eachFromTable(pcQuery, [&](XLONG* t) {
    const double n = engineRows(envptr, t[semTABLE_obid]);
    if (n > most) most = n;
  });
  return most;
}

double SemColumnTablesCard(envblock* envptr, const semCSTNode_t* c) {
  const int64_t key[2] = {c->TableId, c->LocId};
  ddTable* t = ddLookupTableById(envptr, key);
  uint64_t card = static_cast<uint64_t>(-1);
  if (t) {
    // The cardinality is copied out before the unpin, as t must not be used after it. A card of -1
    // means unknown, and then engineRows supplies the number.
    card = t->lCard;
    caUnpin(envptr, t, false);
  }
  return card == static_cast<uint64_t>(-1) ? engineRows(envptr, c->TableId) : static_cast<double>(card);
}

// The statistics describe the current database's tables only.
stColStats* statsOf(envblock* envptr, const semCSTNode_t* c) {
  // curdb is tested first because it indexes x_dbdesc.
  if (envptr->curdb < 0 || c->TableId <= 0 || c->sColId <= 0 || c->LocId != x_dbdesc[envptr->curdb].LocId)
    return nullptr;
  return ddLookupStatsByNumber(envptr, c->TableId, c->LocId, c->sColId);
}

// Estimates distinct values as the reciprocal of the selectivity: 0.01 gives 100. Without a usable
// statistic the column is taken as unique in its table, the cautious choice, since more groups
// make the split's extra grouping less likely.
double SemDistinctValsForCol(envblock* envptr, const semCSTNode_t* c) {
  if (stColStats* s = statsOf(envptr, c)) {
    const double sel = s->dSelOfVal;
    caUnpin(envptr, s, false);
    if (sel > 0) return 1.0 / sel;
  }
  return SemColumnTablesCard(envptr, c);
}

// Decides how many candidates join the inner grouping. It leaves the chosen ones directly behind
// the nGroups original items, so the caller only has to cut the vector.
bool SemOptTpchQ1ExtraGroup(envblock* envptr, XLONG* pcQuery, std::vector<XLONG*>& aGroupExprs, int64_t nGroups,
                            int64_t* pnExtraGroupCols) {
  const double rows = SemMaxTableCard(envptr, pcQuery);
  double groups = 1.0;
  // The estimate is the product of the items' distinct values, as if they were independent.
  for (int64_t i = 0; i < nGroups; ++i) {
    XLONG* e = bare(aGroupExprs[static_cast<size_t>(i)]);
    if (isColumnNode(e)) {
      groups *= SemDistinctValsForCol(envptr, colOf(e));
      continue;
    }
    XLONG* arg = e && kindOf(e) == semUNARY_FUNC ? bare(linked(e, semUNARY_FUNC_rpArg)) : nullptr;
    // A grouping item that is neither a column nor a function of one column cannot be estimated,
    // so no extra column is taken; the split itself may still go on.
    if (!isColumnNode(arg)) {
      *pnExtraGroupCols = 0;
      return false;
    }
    // YEAR is counted as 20 values; any other unary function counts as many as its column.
    groups *= e[semUNARY_FUNC_op] == kYear ? 20.0 : SemDistinctValsForCol(envptr, colOf(arg));
  }
  const size_t first = static_cast<size_t>(nGroups);
  const size_t n = aGroupExprs.size() - first;
  std::vector<double> counts(n);
  for (size_t i = 0; i < n; ++i) counts[i] = SemDistinctValsForCol(envptr, colOf(aGroupExprs[first + i]));
  // A stable exchange sort: equal counts keep the order they were found in.
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = 0; j + 1 < n - i; ++j)
      if (counts[j] > counts[j + 1]) {
        // Both arrays move together, so that counts[i] still belongs to candidate i.
        std::swap(counts[j], counts[j + 1]);
        std::swap(aGroupExprs[first + j], aGroupExprs[first + j + 1]);
      }
  int64_t taken = 0;
  for (size_t i = 0; i < n; ++i) {
    groups *= counts[i];
    // With 6,000,000 rows, 6 groups and candidates of 9, 11 and 50 values: 54 and 594 groups pass,
    // as 594 * 1000 is below the rows, but 29,700 groups would need 29,700,000. Two are taken. The
    // counts ascend, so once one fails the later ones need no test.
    if (groups * kReduction > rows) break;
    ++taken;
  }
  *pnExtraGroupCols = taken;
  return taken != 0;
}

// ---- The inner query's text ---------------------------------------------------------------

// The scratch text of one build, freed on every path.
struct ScratchText {
  envblock* env;
  MOB mob;
  // The text lives in a MOB of its own on x_CallHeap. Copying is deleted so that two objects never
  // free the same MOB.
  explicit ScratchText(envblock* e) : env(e), mob(mobInstantiate(e, 65536, 4096, x_CallHeap)) {}
  ~ScratchText() {
    if (mob) mobFree(env, mob, false);
  }
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
  void put(const char* s) const { semAn().AddMobStr(env, mob, s); }
};

// True only where NULL is ruled out; whatever it does not recognise, function calls and divisions
// included, counts as possibly NULL.
bool semNoNulls(const XLONG* pcExpr, int depth = 0) {
  if (++depth > semMAX_EXPR_TEXT_DEPTH) return false;
  XLONG* e = bare(const_cast<XLONG*>(pcExpr));
  if (!e) return false;
  if (nullOnlyFromOperands(e)) return semNoNulls(leftOf(e), depth) && semNoNulls(rightOf(e), depth);
  if (isConstNode(e)) return e[semPCON_isnull] == 0;
  // Only a declared NOT NULL holds for the rows a stored plan reads later;
  // statistics describe the rows of the prepare.
  if (isColumnNode(e)) return (colOf(e)->lFlag & kAllowsNull) == 0;
  return false;
}

// Refuses unless each column met is a grouping column and each node is of a listed scalar kind.
// Unlike SemCollectUpAggs, an unlisted kind refuses here, so a new kind has to be added before it
// can count as constant within a group.
semWalkDir_t semNodeConstWRTGrouping(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                     void* pInfo) {
  auto* s = static_cast<stTpchQ1Info*>(pInfo);
  if (!s->bResult) return semStopDescent;
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (n[0] == semTAG_CSL) {
    if (!contains(*s->apcTree, n)) s->bResult = false;
    return semStopDescent;
  }
  switch (eType) {
    case semPCON:
      return semStopDescent;
    case semPSM_EXPR:
    case semEXPR:
    case semBUILTIN_FUNCTION:
    case semUNARY_FUNC:
    case semOP_DATE:
    case semBINARY_FUNC:
    case semTERNARY_FUNC:
      return semContinue;
    default:
      s->bResult = false;
      return semStopDescent;
  }
}

// True if the expression has one value for all rows of an inner group. A missing argument, as of
// COUNT(*), gives false.
bool semExprConstWRTGrouping(envblock* envptr, XLONG* pcExpr, std::vector<XLONG*>& grouping) {
  if (!pcExpr) return false;
  stTpchQ1Info s{envptr, true, &grouping, nullptr};
  semWalkTree(envptr, reinterpret_cast<char*>(pcExpr), semEXPR, semNodeConstWRTGrouping, &s, semPreOrder,
              semRelativePtr, nullptr);
  return s.bResult;
}

// Writes one aggregate of the inner select list. grouping includes the extra columns, so constant
// here means constant within an inner group. pbModified is set once a rewrite rule applies; a
// result of false makes the caller throw away all the text written so far.
struct AggText {
  envblock* env;
  const ScratchText& t;
  std::vector<XLONG*>& grouping;
  semFedInfo* fed;
  bool* pbModified;

  bool expr(XLONG* e) const { return semAn().semAllExpr2String(env, t.mob, fed, reinterpret_cast<const char*>(e)) != 0; }
  bool isConst(XLONG* e) const { return semExprConstWRTGrouping(env, e, grouping); }

  // The rules of semBuildTpchQ1SqlStrOneAggExpr, first match wins.
  bool one(XLONG* pcTree, XLONG lAggFun, int NestLevel) const {
    if (++NestLevel > kMaxDepth) return false;
    // Has to come before bare, because COUNT(*) has no argument and a null tree refuses.
    if (lAggFun == semCOUNTALLFUN) {
      t.put(" COUNT(*) ");
      return true;
    }
    XLONG* a = bare(pcTree);
    if (!a) return false;
    const bool isCount = lAggFun == semCOUNTFUN, isSum = lAggFun == semSUMFUN;
    // A value that is constant in the group is summed as count times value: five rows with 3 give
    // 5 * 3 = 15. The count is COUNT of the expression, so for a NULL value the product is NULL,
    // as the SUM would be.
    if (isSum && isConst(pcTree)) {
      *pbModified = true;
      t.put(" ( ");
      if (!one(pcTree, semCOUNTFUN, NestLevel)) return false;
      t.put(" ) * ( ");
      if (!expr(pcTree)) return false;
      t.put(" )");
      return true;
    }
    // COUNT of something never NULL counts rows.
    if (isCount && semNoNulls(pcTree)) {
      *pbModified = true;
      t.put(" COUNT(*) ");
      return true;
    }
    // With one side never NULL, a + b is NULL exactly when b is, so COUNT(a + b) is COUNT(b). The
    // next rule does the same for the other side.
    if (isCount && nullOnlyFromOperands(a) && semNoNulls(leftOf(a))) {
      *pbModified = true;
      return one(rightOf(a), semCOUNTFUN, NestLevel);
    }
    if (isCount && nullOnlyFromOperands(a) && semNoNulls(rightOf(a))) {
      *pbModified = true;
      return one(leftOf(a), semCOUNTFUN, NestLevel);
    }
    // Each of these over equal values is the value itself, so it is written without an aggregate,
    // which the inner GROUP BY permits. AVG and SUM DISTINCT have no case in the switch below and
    // get through only by this rule.
    if ((lAggFun == semMAXFUN || lAggFun == semMINFUN || lAggFun == semAVGFUN || lAggFun == semONEOFFUN ||
         lAggFun == semSUMDSTNCTFUN) &&
        isConst(pcTree)) {
      *pbModified = true;
      return expr(pcTree);
    }
    const bool plus = isArith(a, kPlus), minus = isArith(a, kMinus);
    // Both sides must be free of NULL: a row with a = 5 and b = NULL adds nothing to SUM(a + b)
    // but would add 5 to SUM(a).
    if (isSum && (plus || minus) && semNoNulls(leftOf(a)) && semNoNulls(rightOf(a))) {
      *pbModified = true;
      t.put("(");
      if (!one(leftOf(a), semSUMFUN, NestLevel)) return false;
      t.put(plus ? " + " : " - ");
      if (!one(rightOf(a), semSUMFUN, NestLevel)) return false;
      t.put(")");
      return true;
    }
    // A column that may be NULL, plus or minus a constant, uses COUNT of the column, since a NULL
    // row contributes no constant. SUM(c - 2) over 5, 7 and NULL is 12 - 2 * 2 = 8, the same as 3
    // + 5.
    if (isSum && (plus || minus)) {
      XLONG* l = bare(leftOf(a));
      XLONG* r = bare(rightOf(a));
      XLONG* col = nullptr;
      XLONG* con = nullptr;
      if (isColumnNode(l) && isConstNode(r)) {
        col = l;
        con = r;
      } else if (plus && isConstNode(l) && isColumnNode(r)) {
        col = r;
        con = l;
      }
      if (col) {
        *pbModified = true;
        t.put("(");
        if (!one(col, semSUMFUN, NestLevel)) return false;
        t.put(plus ? " + " : " - ");
        t.put(" (( ");
        if (!one(col, semCOUNTFUN, NestLevel)) return false;
        t.put(" ) * ( ");
        if (!expr(con)) return false;
        t.put(" )))");
        return true;
      }
    }
    // A factor constant in the group moves out of the aggregate: with disc grouped, SUM(price * (1
    // - disc)) becomes SUM(price) * (1 - disc). MAX and MIN are left out, as a negative factor
    // would swap them.
    if ((isSum || lAggFun == semONEOFFUN) && isArith(a, kTimes)) {
      XLONG* l = leftOf(a);
      XLONG* r = rightOf(a);
      if (isConst(l)) {
        *pbModified = true;
        t.put("(");
        if (!expr(l)) return false;
        t.put(" * ");
        if (!one(r, lAggFun, NestLevel)) return false;
        t.put(")");
        return true;
      }
      if (isConst(r)) {
        *pbModified = true;
        t.put("(");
        if (!one(l, lAggFun, NestLevel)) return false;
        t.put(" * ");
        if (!expr(r)) return false;
        t.put(")");
        return true;
      }
    }
    const char* fn = nullptr;
    switch (lAggFun) {
      case semCOUNTFUN: fn = " COUNT ( "; break;
      case semMAXFUN: fn = " MAX ( "; break;
      case semMINFUN: fn = " MIN ( "; break;
      case semSUMFUN: fn = " SUM ( "; break;
      case semONEOFFUN: fn = " ONEOF ( "; break;
      default: break;
    }
    // Aggregates without a case above end here if no earlier rule took them, and the split is
    // given up.
    if (!fn) {
      expr(pcTree);
      t.put(" ) ");
      return false;
    }
    // The plain form, which leaves pbModified as it is.
    t.put(fn);
    if (!expr(pcTree)) return false;
    t.put(" ) ");
    return true;
  }
};

// The aggregate's argument: its expression, its column, or none.
XLONG* argumentOfAgg(XLONG* agg) {
  // Null for COUNT(*), which has neither an expression nor a column.
  const XLONG kind = agg[semAGGRLIST_parameterType];
  if (kind == semTAG_PSM_EXPR) return linked(agg, semEXPRAGGR_rpExpr);
  if (kind == semTAG_PCOL) return linked(agg, semCOLAGGR_rpCSL);
  return nullptr;
}

bool semAllTablesInQueryBase(envblock*, XLONG* pcQuery, bool bSubQ);

// Returns the inner SELECT in memory of x_CallHeap that the caller frees, or null if it cannot be
// written. SUM(price * (1 - disc)) grouped by flag, with disc as an extra column, gives in essence
// SELECT SUM(price) * (1 - disc), flag FROM t GROUP BY flag, disc.
char* semBuildTpchQ1SqlSubStr(envblock* envptr, XLONG* pcQuery, bool bSubQ, std::vector<XLONG*>& aGroupExprs,
                              int64_t nGroups, int64_t nNewGroupCols, const std::vector<XLONG*>& aAggs) {
  if (pcQuery[semQUERY_bDistinct] || !semAllTablesInQueryBase(envptr, pcQuery, bSubQ) ||
      (nGroups == 0 && nNewGroupCols == 0) || pcQuery[semQUERY_rpHaving])
    return nullptr;
  ScratchText t(envptr);
  semFedInfo fed{WDB_SERVER_JASTREL, -1, -1, -1};
  // The extra columns must be known here, since they decide which rewrite rules apply.
  std::vector<XLONG*> grouping(aGroupExprs.begin(), aGroupExprs.begin() + nGroups + nNewGroupCols);
  bool modified = false;
  const AggText text{envptr, t, grouping, &fed, &modified};
  t.put("SELECT ");
  for (size_t i = 0; i < aAggs.size(); ++i) {
    if (i) t.put(", ");
    XLONG* a = aAggs[i];
    if (!text.one(argumentOfAgg(a), a[semAGGRLIST_op], 0)) return nullptr;
  }
  // Only the block's own grouping items are selected. Extra columns appear just in GROUP BY, so
  // the outer block never sees them and aggregates over them.
  for (int64_t i = 0; i < nGroups; ++i) {
    t.put(", ");
    if (!text.expr(aGroupExprs[static_cast<size_t>(i)])) return nullptr;
  }
  t.put(" FROM ");
  bool first = true, ok = true;
  eachFromTable(pcQuery, [&](XLONG* tb) {
    if (!ok) return;
    // The dictionary's own names: the statement's spelling, quoted, could
    // name another table.
    const int64_t id[2] = {tb[semTABLE_obid], tb[semTABLE_locid]};
    ddTable* d = tb[semTABLE_type] == 'B' ? ddLookupTableById(envptr, id) : nullptr;
    if (!d) {
      ok = false;
      return;
    }
    // Quoted with the quote doubled: a name holding one names this table.
    std::string s = first ? "" : ", ";
    semAn().semAppendQuoted(s, d->pszSchema, '"');
    s += '.';
    semAn().semAppendQuoted(s, d->pszName, '"');
    // Unpinned only after both names have been copied into s.
    caUnpin(envptr, d, false);
    s += ' ';
    s += semAn().semTableAlias(tb[semTABLE_tin]);
    t.put(s.c_str());
    first = false;
  });
  if (!ok) return nullptr;
  if (XLONG* w = linked(pcQuery, semQUERY_rpWhere)) {
    t.put(" WHERE ");
    if (!text.expr(w)) return nullptr;
  }
  if (!grouping.empty()) {
    t.put(" GROUP BY ");
    for (size_t i = 0; i < grouping.size(); ++i) {
      if (i) t.put(", ");
      if (!text.expr(grouping[i])) return nullptr;
    }
  }
  // If no rewrite rule applied, the split is not made.
  if (!modified) return nullptr;
  const int64_t n = mobVirtualSize(t.mob);
  // One byte more than the text, for the terminating zero that mobCopy does not count.
  auto* out = static_cast<char*>(hpAlloc(envptr, x_CallHeap, n + 1));
  if (n) mobCopy(envptr, t.mob, out);
  out[n] = '\0';
  return out;
}

// With bSubQ the first table is passed over untested. A block without tables passes.
bool semAllTablesInQueryBase(envblock*, XLONG* pcQuery, bool bSubQ) {
  bool all = true, skip = bSubQ;
  eachFromTable(pcQuery, [&](XLONG* t) {
    if (skip) {
      skip = false;
      return;
    }
    if (t[semTABLE_tag] != semGetTag(semTABLE) || t[semTABLE_type] != 'B') all = false;
  });
  return all;
}

// ---- The block over the inner query ----------------------------------------------------

semCSTNode_t* SemAddViewProjColToQuery(envblock* envptr, XLONG* pcMaster, int64_t Tin, XLONG view_proj_index,
                                       XLONG sType, XLONG lFlag, MOB Mob) {
  // Adds a column of the statement that stands for select item view_proj_index of the inner query,
  // with one reference already counted.
  auto* c = colOf(semoptint::newNode(envptr, Mob, sizeof(semCSTNode_t) / 8));
  c->tag = semTAG_CSL;
  // The name counts items from 0 while view_proj_index counts from 1: instance 2 and item 3 give
  // _002_0002.
  std::snprintf(c->ColName, sizeof c->ColName, "_%3.3ld_%4.4ld", static_cast<long>(Tin),
                static_cast<long>(view_proj_index - 1));
  c->sViewColId = view_proj_index;
  // It has no column number in a stored table, and statsOf refuses such a column.
  c->sColId = -1;
  c->shInstanceNum = Tin;
  c->stype = sType;
  c->iNumRef = 1;
  c->lFlag = lFlag;
  c->scsn = -1;
  c->DomainId = static_cast<XLONG>(utlGetDomainId(envptr, static_cast<WdbDataType>(sType)));
  semCSTNode_t* head = colOf(linked(pcMaster, semQUERY_rpCSL));
  semCSTNode_t* now = semInsertCol(c, head);
  // The statement's first column is expected to stay first; should it change, the list is linked
  // anew.
  XASSERT(now == head);
  if (now != head) setLink(pcMaster, semQUERY_rpCSL, nodeOf(now));
  ++pcMaster[semQUERY_nCols];
  return c;
}

// The statement's column list in ascending instance order again after
// columns moved to another instance (a stable reorder).
void reorderColumns(XLONG* pcMaster) {
  std::vector<semCSTNode_t*> cols;
  for (semCSTNode_t* c = colOf(linked(pcMaster, semQUERY_rpCSL)); c; c = nextCol(c)) cols.push_back(c);
  bool sorted = true;
  for (size_t i = 1; i < cols.size() && sorted; ++i) sorted = cols[i - 1]->shInstanceNum <= cols[i]->shInstanceNum;
  // An empty list counts as sorted, so cols.front() below always has an element.
  if (sorted) return;
  std::stable_sort(cols.begin(), cols.end(),
                   [](const semCSTNode_t* a, const semCSTNode_t* b) { return a->shInstanceNum < b->shInstanceNum; });
  setLink(pcMaster, semQUERY_rpCSL, nodeOf(cols.front()));
  for (size_t i = 0; i < cols.size(); ++i)
    setLink(nodeOf(cols[i]), offsetof(semCSTNode_t, rpNext) / 8, i + 1 < cols.size() ? nodeOf(cols[i + 1]) : nullptr);
}

// Turns the block into one that reads the inner query. The checks that can return false come
// first; from the change to the first table onwards the tree is altered and the function must
// finish.
bool semBuildTpchQ1ModOuter(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, XLONG* pcNested,
                            const std::vector<XLONG*>& aGroupExprs, int64_t nGroups, const std::vector<XLONG*>& aAggs,
                            MOB Mob) {
  std::vector<XLONG> tins;
  bool tooMany = false;
  eachFromTable(pcQuery, [&](XLONG* t) {
    if (tins.size() == kMaxTables) tooMany = true;
    else tins.push_back(t[semTABLE_tin]);
  });
  if (tooMany || tins.empty()) return false;
  bool anyColumn = false;
  // At least one column of the statement must belong to these tables, or the split is refused.
  for (semCSTNode_t* c = colOf(linked(pcMaster, semQUERY_rpCSL)); c && !anyColumn; c = nextCol(c))
    anyColumn = std::find(tins.begin(), tins.end(), c->shInstanceNum) != tins.end();
  if (!anyColumn) return false;

  // The first FROM entry is reused as the derived table and keeps its instance number; the block's
  // other tables drop out, as the inner query now reads them.
  XLONG* first = linked(pcQuery, semQUERY_rpFrom);
  first[semTABLE_next] = 0;
  pcQuery[semQUERY_nTinsBlock] = 1;
  setLink(pcQuery, semQUERY_rpLastTableOfBlock, first);
  first[semTABLE_tag] = semGetTag(semTABLE);
  first[semTABLE_type] = 'Q';
  setLink(first, semTABLE_rpViewTree, pcNested);
  first[semTABLE_obid] = first[semTABLE_locid] = 0;
  first[semTABLE_rpMetaRef] = first[semTABLE_rpRstrMeta] = 0;
  const XLONG tin = first[semTABLE_tin];
  const auto nAggs = static_cast<XLONG>(aAggs.size());

  semCSTNode_t* firstGrouped = nullptr;
  for (semCSTNode_t* c = colOf(linked(pcMaster, semQUERY_rpCSL)); c; c = nextCol(c)) {
    if (std::find(tins.begin(), tins.end(), c->shInstanceNum) == tins.end()) continue;
    // Columns of all the former tables move to the one instance that is left.
    c->shInstanceNum = tin;
    int64_t at = -1;
    for (int64_t i = 0; i < nGroups && at < 0; ++i)
      if (aGroupExprs[static_cast<size_t>(i)] == nodeOf(c)) at = i;
    if (at >= 0) {
      c->lFlag |= kViewCol;
      // Inner items are numbered from 1 with the aggregates first: with 3 aggregates, the second
      // grouping item (at = 1) is item 3 + 1 + 1 = 5.
      c->sViewColId = nAggs + at + 1;
      c->sColId = -1;
      if (!firstGrouped) firstGrouped = c;
    } else {
      // Not delivered by the inner query, so the outer block holds no reference to it any more.
      c->iNumRef = 0;
    }
  }
  // Must come before new columns are inserted, because the moves above may have broken the
  // ascending order of the list.
  reorderColumns(pcMaster);

  semCSTNode_t* firstMade = nullptr;
  XLONG g = 0;
  for (XLONG* item = linked(pcQuery, semQUERY_rpGroupBy); item; item = linked(item, semGROUPBY_next)) {
    // Counts plain columns too, although they are skipped below, so that nAggs + g matches the
    // inner select list: for GROUP BY a, YEAR(d) with 2 aggregates, YEAR(d) is item 4.
    ++g;
    if (item[semGROUPBY_colSpecd] != semTAG_PROJEXPR) continue;
    XLONG* p = projAt(pcQuery, item[semGROUPBY_projPos]);
    if (!p || p[semPROJNODE_tag] == semTAG_PROJCOL) continue;
    semCSTNode_t* c =
        SemAddViewProjColToQuery(envptr, pcMaster, tin, nAggs + g, p[semPROJNODE_type], kGroupedViewCol, Mob);
    if (!firstMade) firstMade = c;
    // The expression is computed inside, so the select item becomes a plain column reference.
    p[semPROJNODE_tag] = semGetTag(semPROJCOL);
    setLink(p, semPROJNODE_rpArg, nodeOf(c));
  }

  // Moves in step with aAggs, because the inner select list was written in that order.
  XLONG* innerProj = linked(pcNested, semQUERY_rpProj);
  for (XLONG i = 0; i < nAggs; ++i) {
    XASSERT(innerProj != nullptr);
    XLONG* a = aAggs[static_cast<size_t>(i)];
    semCSTNode_t* c =
        SemAddViewProjColToQuery(envptr, pcMaster, tin, i + 1, innerProj[semPROJNODE_type], kViewCol, Mob);
    if (!firstMade) firstMade = c;
    a[semAGGRLIST_parameterType] = semGetTag(semCOLAGGR);
    setLink(a, semCOLAGGR_rpCSL, nodeOf(c));
    const XLONG op = a[semAGGRLIST_op];
    // Partial counts have to be added up: inner counts of 3 and 4 make 7, where counting again
    // would give 2. SUM, MAX and MIN keep their operation over the partial results.
    if (op == semCOUNTALLFUN || op == semCOUNTFUN || op == semCNTDSTNCTFUN) {
      a[semAGGRLIST_op] = semSUMFUN;
      pcQuery[semQUERY_AggFlags] |= 0x1;
    }
    innerProj = linked(innerProj, semPROJNODE_next);
  }
  setLink(pcQuery, semQUERY_rpCSLBlock, nodeOf(firstGrouped ? firstGrouped : firstMade));

  // Aggregates of this block that were not collected have no inner column and are marked with the
  // semSPECAGGR type.
  for (XLONG* a = linked(pcMaster, semQUERY_rpASL); a; a = linked(a, semAGGRLIST_next))
    if (linked(a, semAGGRLIST_rpQuery) == pcQuery && !contains(aAggs, a))
      a[semAGGRLIST_parameterType] = semGetTag(semSPECAGGR);

  // Collected first and unlinked afterwards, since unlinking changes the very chain this loop
  // follows.
  std::vector<XLONG*> subs;
  for (XLONG* s = linked(pcMaster, semQUERY_rpQSL); s; s = linked(s, semQUERY_rpQSL))
    if (linked(s, semQUERY_rpParentQuery) == pcQuery) subs.push_back(s);
  for (XLONG* s : subs) {
    if (XLONG* at = linked(s, semQUERY_rpFrom)) {
      // Columns of the subquery's first table lose their link to an outer column before the
      // subquery leaves the list.
      for (semCSTNode_t* c = colOf(linked(pcMaster, semQUERY_rpCSL)); c; c = nextCol(c))
        if (c->shInstanceNum == at[semTABLE_tin]) c->rpOuterCol = 0;
    }
    UnlinkSubFromQSL(pcMaster, s);
  }
  // The condition was written into the inner query, which filters the rows before they are
  // grouped; here it would name columns no longer delivered.
  pcQuery[semQUERY_rpWhere] = 0;
  return true;
}

// Counts summed over inner groups give no row over no rows, where the
// block without grouping would give 0: such a block keeps its counts.
bool countsWithoutGrouping(XLONG* pcQuery, const std::vector<XLONG*>& aAggs) {
  // With GROUP BY, no rows means no groups on either level, so only blocks without it are
  // affected.
  if (pcQuery[semQUERY_rpGroupBy]) return false;
  for (XLONG* a : aAggs) {
    const XLONG op = a[semAGGRLIST_op];
    if (op == semCOUNTFUN || op == semCOUNTALLFUN || op == semCNTDSTNCTFUN) return true;
  }
  return false;
}

// The inner query reads the current database's tables by name.
bool tablesOfThisDatabase(envblock* envptr, XLONG* pcQuery) {
  if (envptr->curdb < 0) return false;
  bool all = true;
  const XLONG loc = x_dbdesc[envptr->curdb].LocId;
  eachFromTable(pcQuery, [&](XLONG* t) { all = all && t[semTABLE_locid] == loc; });
  return all;
}

// Returns true only when the block has been replaced. Until semBuildTpchQ1ModOuter alters the
// tree, each return of false leaves the block unchanged, so the tests may come in any number but
// must stay ahead of it.
bool SemOptTpchQ1Query(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob) {
  XASSERT(!pcQuery[semQUERY_bOptimizerForm]);
  // A sample picks rows before the block groups them; the outer block
  // would pick inner groups instead.
  if (pcQuery[semQUERY_rpWithSample] || pcQuery[semQUERY_rpHaving] || pcQuery[semQUERY_rpUnionExpr] ||
      pcQuery[semQUERY_bDistinct] || !tablesOfThisDatabase(envptr, pcQuery))
    return false;
  std::vector<XLONG*> aAggs;
  std::vector<XLONG*> outerCols;
  aAggs.reserve(static_cast<size_t>(pcQuery[semQUERY_nAggsBlock] > 0 ? pcQuery[semQUERY_nAggsBlock] : 0));
  if (!SemOptTpchQ1FindAggRefs(envptr, pcQuery, aAggs, outerCols)) return false;
  if (countsWithoutGrouping(pcQuery, aAggs)) return false;
  std::vector<XLONG*> aGroupExprs;
  int64_t nGroups = 0;
  if (!SemOptTpchQ1FindGroupExprs(envptr, aGroupExprs, &nGroups, pcQuery)) return false;
  // A column the block reads outside its aggregates must come from the
  // inner query as a grouping column.
  for (XLONG* c : outerCols)
    if (std::find(aGroupExprs.begin(), aGroupExprs.end(), c) == aGroupExprs.end()) return false;

  int64_t nExtra = 0, nCand = 0;
  // Finding no extra column does not stop the split: nExtra stays 0 and the inner query groups by
  // the block's own items.
  if (SemOptTpchQ1ExtraGroupCand(envptr, aGroupExprs, nGroups, &nCand, aAggs))
    SemOptTpchQ1ExtraGroup(envptr, pcQuery, aGroupExprs, nGroups, &nExtra);
  // Cuts off the candidates that were not taken; the taken ones come first after the sort.
  aGroupExprs.resize(static_cast<size_t>(nGroups + nExtra));

  char* text = semBuildTpchQ1SqlSubStr(envptr, pcQuery, false, aGroupExprs, nGroups, nExtra, aAggs);
  if (!text) return false;
  // Releases the text on every return below; it has to live until the trace has printed it.
  struct FreeText {
    envblock* env;
    char* text;
    ~FreeText() { hpFree(env, x_CallHeap, text); }
  } freeText{envptr, text};

  XLONG* nested = nullptr;
  {
    // The tables and columns the text names are those the statement's own
    // check allowed: a user reading them through a view reads them here.
    semSysmanRestore restore(envptr);
    envptr->sysman = 1;
    // Run inside the block above so that the raised privilege covers nothing but this analysis.
    nested = rmtParseAndSem(envptr, text, Mob);
  }
  if (!nested || !semBuildTpchQ1ModOuter(envptr, pcQuery, pcMaster, nested, aGroupExprs, nGroups, aAggs, Mob))
    return false;
  if ((xTraceLevel & kTraceBit) && !xSuppressTrace && !PCI_Enabled)
    XTraceStmtPrintf(envptr, "TPCH Q1 Optimization inner query: %s\n\n", text);

  semCSTNode_t* last = nullptr;
  // Searched only now, since the redirection has reordered the list and added columns to it.
  for (semCSTNode_t* c = colOf(linked(pcMaster, semQUERY_rpCSL)); c; c = nextCol(c)) last = c;
  XLONG* table = linked(pcQuery, semQUERY_rpFrom);
  // From here the inner query is handled like an expanded view: its columns join the statement,
  // and a meta table takes the place of the FROM entry. The FROM links are therefore cleared only
  // after ReplaceViewTable has used the entry.
  semAn().IntegrateView(envptr, Mob, pcQuery, table, pcMaster[semQUERY_nTins], &last);
  semViewInfo view{envptr, nullptr, nullptr, semQUERY, Mob, nullptr};
  XLONG* meta = semAn().CreateMetaForView(envptr, pcQuery, table, &view);
  semAn().ReplaceViewTable(pcMaster, table, meta);
  pcQuery[semQUERY_rpFrom] = 0;
  pcQuery[semQUERY_rpLastTableOfBlock] = 0;

  // The rewritten block and its new inner query go through the block and predicate passes here,
  // with the column list read anew after the changes.
  semOptimizeInfo info{envptr, Mob, false, colOf(linked(pcMaster, semQUERY_rpCSL)), pcMaster};
  semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semQUERY, semOptimizeQueryBlocks, &info, semPreOrder,
              semRelativePtr, nullptr);
  semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semQUERY, semOptimizePreds, &info, semPreOrder,
              semRelativePtr, nullptr);
  return true;
}

}  // namespace

// Visitor that tries the split on each qualifying query block and records a success in
// bDidAnything.
semWalkDir_t semOptTpchQ1(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t eParent,
                          XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  auto* q = reinterpret_cast<XLONG*>(pcNode);
  if ((eType != semQUERY && eType != semQUERY_ARG) || q[0] != semTAG_QUERY) return semContinue;
  // A query inside a nested table is not split itself. This also keeps the walk from splitting
  // again an inner query that sits under such a node.
  if (eParent == semNESTEDTABLE) return q[semQUERY_rpUnionExpr] ? semStopDescent : semContinue;
  auto* s = static_cast<semOptimizeInfo*>(pInfo);
  // Needs the aggregate flag, no meta tables yet and base tables only; the cheap tests come before
  // the loop over the tables.
  if ((q[semQUERY_AggFlags] & 0x1) && !q[semQUERY_rpFirstMetaTable] && semAllTablesInQueryBase(s->envptr, q, false)) {
    // A block without a master link is taken as the master itself, the one that holds the column
    // list.
    XLONG* master = linked(q, semQUERY_rpMaster);
    if (SemOptTpchQ1Query(s->envptr, q, master ? master : q, s->Mob)) s->bDidAnything = true;
  }
  return semContinue;
}
