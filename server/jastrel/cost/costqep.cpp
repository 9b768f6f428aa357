// The cost of every kind of optimizer plan node, the join step, and the
// application of predicates with the recosting of their sub-query plans.
#include <algorithm>
#include <cmath>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costint.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/cost/pm/predmgr.h"

using opt::linked;
using opt::word;

namespace {

constexpr XLONG kPassThroughTag = 679;
constexpr ARG kNdxOutdated = 280, kNdxRows = 281;
constexpr double kMatUpdateFactor = 3.0;
constexpr int64_t kMaxCorrPairs = 64;
constexpr int64_t kStopCsn = 0x800;

using CostFn = void (*)(envblock*, PREDMGR*, semQST_t*, QEP_t*);

// Row estimates multiply fast, so sums and products of them are held at costROW_CAP. A product
// that overflows to infinity also comes back as the cap, which keeps the page counts formed from
// it usable.
float capRows(float r) { return std::min(r, costROW_CAP); }
float ceilRows(double r) { return static_cast<float>(std::ceil(r)); }

// Null when the node has no child i. Handlers that take a childless node must test the result;
// CostMergeJoin, CostFilter and CostGroup read through it directly and so need their inputs
// present.
QEP_t* child(QEP_t* n, int64_t i) { return n->nChilds > i ? n->apstChildNodes[i] : nullptr; }

// The identifier and location stay readable for the handlers: they lie in
// the statement's records.
[[noreturn]] void badTable(envblock* env, int64_t* tableId, int64_t* locId, const char* message) {
  // excJump must not come back: the builtin after it promises the compiler that this point is
  // unreachable, so a returning excJump would be undefined behaviour.
  excJump(env->exceptions, excData(env, tableId, trcTableId, message, locId, nullptr, nullptr));
  __builtin_unreachable();
}

// ---- Time functions -----------------------------------------------------------------

float ChildMapTime(QEP_t* c, float rows) {
  // Looks through one FILTER to the node below it. A merge join found there, or directly, costs
  // one mapping of the given rows; any other child costs nothing.
  if (c && c->eOpType == FILTER) c = child(c, 0);
  return c && c->eOpType == MERGE_JOIN ? MapTime(rows) : 0.0f;
}

// The time to carry a child's further tables through the join, one mapping per table beyond the
// first, so a child of one table is free. The first pass works on fRowsR1, the rows left by the
// first key. A second pass on the final rows is added when they fall below three quarters of that:
// with 1000 rows after the first key, 700 final rows add it (750 > 700) and 800 do not.
// profile->fRows must therefore be set before the call.
double HierarchyMapTime(const QEP_t* c, const COST_t* profile, float fRowsR1) {
  const int64_t k = c->stCost.sTabCount - 1;
  if (k <= 0) return 0.0;
  double t = static_cast<float>(costPages(fRowsR1)) * kTau1;
  t += MapTime(fRowsR1) * static_cast<float>(k);
  if (fRowsR1 / 4.0f * 3.0f > profile->fRows) {
    t += static_cast<float>(costPages(profile->fRows)) * kTau1;
    t += MapTime(profile->fRows) * static_cast<float>(k);
  }
  return t;
}

double MergeJoinTime(const MergeInfo_t* m, float O, float I, double S1) {
  XASSERT(!(m->sFlags & qepSTARJOIN) && "!((pstMerge->sFlags) & qepSTARJOIN)");
  XASSERT(!(m->sFlags & qepSEMIJOIN) && "!((pstMerge->sFlags) & qepSEMIJOIN)");
  const float small = std::min(O, I), big = std::max(O, I);
  const float term = ceilRows(static_cast<double>(big) * S1) * small * kMergeKeyTime / 2.0f;
  double t = 0.0;
  if (!(m->bLeftUnreferenced && m->sNumKeys <= 1)) t += term;
  if (!(m->bRightUnreferenced && m->sNumKeys <= 1)) t += term;
  return t;
}

// Semijoins and star joins pay by the rows of the filtered side, Fd: a million rows cost 1e-7 x
// 1000000 = 0.1. With a single key and that side unreferenced this part drops out. The right input
// is the filtered one when bOuterFilters is set, otherwise the left. A star join adds a charge for
// the pages of Fd in either case.
double SemiStarJoinTime(const MergeInfo_t* m, float Fd, bool bOuterFilters) {
  XASSERT(((m->sFlags & qepSTARJOIN) || (m->sFlags & qepSEMIJOIN)) &&
          "pstMerge->sFlags & qepSTARJOIN || pstMerge->sFlags & qepSEMIJOIN");
  const bool filteredUnreferenced = bOuterFilters ? m->bRightUnreferenced : m->bLeftUnreferenced;
  double t = m->sNumKeys == 1 && filteredUnreferenced ? 0.0 : static_cast<double>(kMergeKeyTime * Fd);
  if (m->sFlags & qepSTARJOIN) t += static_cast<float>(costPages(Fd)) * kTau22;
  return t;
}

// ---- Node kinds ------------------------------------------------------------------------

void costChild(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* c) {
  if (c) CostPlan(env, pm, sqt, c);
}

// Passes the first child's cost up unchanged. A node without a child keeps the stCost it already
// has.
void CostEval(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  if (QEP_t* c = child(n, 0)) {
    costChild(env, pm, sqt, c);
    n->stCost = c->stCost;
  }
}

// Takes over the child's cost, then adds a charge for the pages of the result. The rows used are
// those CostEval has just copied, so that call has to come first.
void CostSubquery(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  CostEval(env, pm, sqt, n);
  n->stCost.dExpectedTime += static_cast<float>(costPages(n->stCost.fRows)) * kTau1300;
}

void CostTableScan(envblock* env, PREDMGR* pm, semQST_t*, QEP_t* n) {
  auto* t = static_cast<TableInfo_t*>(n->Data);
  COST_t& c = n->stCost;
  // A real table has an identifier and takes its rows and columns from the dictionary. Identifier
  // 0 marks the correlation table handled below, the same test RecostSubqueryPlani uses to find
  // the scans whose rows it may replace.
  if (t->u.TableId != 0) {
    TablePin d(env, t->u.TableId, t->LocId);
    if (!d.get()) badTable(env, &t->u.TableId, &t->LocId, "bad table id in costing table scan");
    c.dExpectedTime = kTableScanTime;
    c.fRows = static_cast<float>(costLoadCard(d.get()));
    c.ulColCount = d.get()->sColCount;
    c.sTabCount = 1;
    return;
  }
  // The correlation table of a sub-query: its columns stand for the outer
  // tables', whose cardinalities multiply.
  semCST_t* pairs[kMaxCorrPairs];  // the first column entry of each (table, location)
  int64_t nPairs = 0;
  semCST_t* cst = pm->aColSymTab;
  // Walks the run of symbols that belong to this table instance and keeps one entry per (table,
  // location), so that a table with several correlated columns multiplies the rows once. The run
  // ends at another instance, at the end of the symbol table or at a symbol flagged kStopCsn.
  for (CSN s = t->csnStart; s < pm->maxCSN && cst[s].shInstanceNum == t->sTin && !(cst[s].lFlag & kStopCsn); s++) {
    bool seen = false;
    for (int64_t i = 0; i < nPairs && !seen; i++) seen = pairs[i]->TableId == cst[s].TableId && pairs[i]->LocId == cst[s].LocId;
    if (seen) continue;
    // The array is full: pairs past kMaxCorrPairs are left out of rows, columns and time.
    if (nPairs == kMaxCorrPairs) break;
    pairs[nPairs++] = &cst[s];
  }
  float rows = 1.0f;
  int64_t cols = 0;
  for (int64_t i = 0; i < nPairs; i++) {
    // A pair without a table has no description to look up; it counts as one column and leaves the
    // rows alone.
    if (pairs[i]->TableId == 0) {
      cols++;
      continue;
    }
    TablePin d(env, pairs[i]->TableId, pairs[i]->LocId);
    if (!d.get()) badTable(env, &pairs[i]->TableId, &pairs[i]->LocId, "bad table id in costing table scan");
    // Base tables multiply the rows, other kinds add just their columns. Base tables of 1000 and
    // 50 rows give 50000 rows, two scan times and a table count of 2. Capping at each step keeps
    // the running product bounded.
    if (IsTableBase(d.get()->cType)) rows = capRows(rows * static_cast<float>(costLoadCard(d.get())));
    cols += d.get()->sColCount;
  }
  c.dExpectedTime = static_cast<float>(nPairs) * kTableScanTime;
  c.fRows = rows;
  c.ulColCount = cols;
  c.sTabCount = nPairs;
}

void CostMergeJoin(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  QEP_t* outer = child(n, 0);
  QEP_t* inner = child(n, 1);
  costChild(env, pm, sqt, outer);
  costChild(env, pm, sqt, inner);
  // CostJoinNode adds to dExpectedTime and does not reset it, so the time of both inputs must be
  // in place before the call.
  n->stCost.dExpectedTime = outer->stCost.dExpectedTime + inner->stCost.dExpectedTime;
  CostJoinNode(env, &n->stCost, pm, outer, outer->stCost.fRows, inner, inner->stCost.fRows,
               static_cast<MergeInfo_t*>(n->Data));
}

void CostFilter(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  QEP_t* in = child(n, 0);
  costChild(env, pm, sqt, in);
  n->stCost = in->stCost;
  // The filter starts from its input's cost; the predicates then lower the rows and add their time
  // in the order of aPredIds.
  const auto* info = static_cast<optPredInfo_t*>(n->Data);
  CostFilterRowsAndSubQueries(env, pm, sqt, &n->stCost, info->aPredIds, info->sPreds, in->stCost.fRows);
}

// The time of one aggregate, which CostGroup multiplies by the pages of its input. The function
// code picks one of three base rates, and the parameter adds its own evaluation time, except for
// code 21, which returns before the parameter is looked at.
double aggregateTime(envblock* env, const optAST_t& a) {
  double t = 0.0;
  switch (a.lAggFun) {
    case 2: case 3: case 4: case 20: case 21: case 22:
      t = kTau1;
      break;
    case 5: case 6: case 13: case 23: case 24:
      t = kTau11;
      break;
    case 7: case 8: case 9: case 10: case 12: case 14: case 15: case 16: case 17: case 18: case 19:
      t = kTau29;
      break;
    default:
      XASSERT(0 && "0");
      return 0.0;
  }
  if (a.lAggFun == 21) return t;
  if (a.lParmType == semTAG_PCOL) {
    t += kTau11;
  } else if (a.lParmType == semTAG_PSM_EXPR) {
    COST_t e;
    // lParm is an offset from the aggregate's own record, so a must refer to the entry in the
    // statement's table; a copy elsewhere would resolve to the wrong address.
    cosCostExpr(env, const_cast<char*>(reinterpret_cast<const char*>(&a)) + a.lParm, &e, false);
    t += e.dExpectedTime;
  }
  return t;
}

// Projection item n (from 1) of a list.
char* projItem(char* list, int64_t n) {
  for (int64_t i = 1; list && i < n; i++) list = linked(list, semPROJNODE_next);
  return list;
}

void CostGroup(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  QEP_t* in = child(n, 0);
  costChild(env, pm, sqt, in);
  COST_t& c = n->stCost;
  c = in->stCost;
  const auto* g = static_cast<GroupInfo_t*>(n->Data);
  // The aggregates are computed together in one pass over the input, so their times are summed
  // first and the pages multiplied in once.
  double A = 0.0;
  for (int64_t i = 0; i < g->nAggs; i++) A += aggregateTime(env, g->pstAggTable[i]);
  const int64_t P = costPages(in->stCost.fRows);
  c.dExpectedTime += (static_cast<double>(kTau1) + A) * static_cast<double>(P);
  // One group exists even without grouping columns. Each column with a usable selectivity adds the
  // rounded-up inverse of it: selectivities 0.25 and 0.125 give 1 + 4 + 8 = 13 groups.
  c.fRows = 1.0f;
  double d = 0.0;
  char* e = g->pcGroupBy;
  for (int64_t i = 0; i < g->nGroupCols && e; i++, e = linked(e, semGROUPBY_next)) {
    CSN csn = -1;
    char* expr = nullptr;
    // A grouping entry names its column either directly by symbol number or by position in the
    // projection list, counted from 1. A projection item may turn out to be a constant, which
    // cannot split groups and is skipped free of charge, an expression, or a column.
    if (word(e, semGROUPBY_colSpecd) == 2124) {
      csn = word(e, semGROUPBY_csn);
    } else {
      char* item = projItem(g->pcProjList, word(e, semGROUPBY_projPos));
      if (!item || optProjIsCon(reinterpret_cast<const XLONG*>(item))) continue;
      if (word(item, 0) == semTAG_PROJEXPR) {
        expr = linked(item, semPROJEXPR_rpExpr);
      } else {
        XASSERT(word(item, 0) == semTAG_OPT_PROJCOL && "lType == PROJCOLT");
        csn = word(item, 2);
      }
    }
    double t = 0.0;
    if (expr) {
      d = GetSelectivityOfExpr(env, g->pstColSymTab, expr, false);
      COST_t ec;
      cosCostExpr(env, expr, &ec, false);
      t = ec.dExpectedTime;
    } else {
      XASSERT(csn != -1 && "sCsn != -1");
      if (csn < 0) continue;
      StatsPin st(env, g->pstColSymTab[csn]);
      if (st.get()) d = st.get()->dSelOfVal;
      t = kTau11;
    }
    t += kTau220;
    // A selectivity of 0 gives no number of values to divide by, so such a column adds time but no
    // groups.
    if (d > 0) c.fRows += static_cast<float>(std::ceil(1.0 / d));
    c.dExpectedTime += (static_cast<double>(kTau1) + t) * static_cast<double>(P);
  }
  // Grouping cannot produce more rows than it reads, whatever the statistics suggest.
  c.fRows = std::min(c.fRows, in->stCost.fRows);
}

void CostUnion(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  const auto* u = static_cast<UnionInfo_t*>(n->Data);
  COST_t& c = n->stCost;
  // The cost is started afresh because the loop below accumulates into it; a recosting would
  // otherwise add to the earlier result.
  c = COST_t{0.0, 0.0f, u->sProjItems, 1};
  float last = 0.0f;
  bool any = false;
  for (int64_t i = 0; i < n->nChilds; i++) {
    QEP_t* in = n->apstChildNodes[i];
    costChild(env, pm, sqt, in);
    c.dExpectedTime += in->stCost.dExpectedTime;
    c.fRows = capRows(c.fRows + in->stCost.fRows);
    last = in->stCost.fRows;
    any = true;
  }
  // A union without inputs is never built; it counts no pages.
  const int64_t pages = any ? costPages(last) : 0;
  c.dExpectedTime += static_cast<float>(u->sProjItems * pages) * kTau11;
}

void CostNestTab(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  QEP_t* in = child(n, 0);
  costChild(env, pm, sqt, in);
  const auto* l = static_cast<NestTabLinkInfo_t*>(n->Data);
  n->stCost = in->stCost;
  n->stCost.dExpectedTime += static_cast<float>(l->sNumCols * costPages(in->stCost.fRows)) * kTau11;
  // The parent sees a single table with the link's columns, whatever lies below. With a table
  // count of 1, HierarchyMapTime charges nothing for this node in a join.
  n->stCost.ulColCount = l->sNumCols;
  n->stCost.sTabCount = 1;
}

void CostRemoteTab(envblock* env, PREDMGR*, semQST_t*, QEP_t* n) {
  auto* r = static_cast<RemoteLinkInfo_t*>(n->Data);
  const uint64_t cols = static_cast<uint64_t>(r->sCsnNum);
  uint64_t rows = 0;
  // A pass-through definition has no dictionary table to ask, so a fixed 10000 rows is assumed.
  if (r->pcRemoteDef && word(r->pcRemoteDef, 0) == kPassThroughTag) {
    rows = 10000;
  } else {
    TablePin d(env, r->TableId[0], r->TableId[1]);
    if (!d.get()) badTable(env, &r->TableId[0], &r->TableId[1], "bad table id in costing remote table");
    rows = costLoadCard(d.get());
    // A cached count of 0 means the size is not known yet. The remote service is asked and its
    // answer is kept in the shared description, so later statements find it there; an answer of 0
    // is asked for again next time. The store is atomic because other requests may read the count
    // meanwhile.
    if (rows == 0) {
      rows = costRemote().rmtSizeTable(env, r);
      std::atomic_ref<uint64_t>(d.get()->lCard).store(rows, std::memory_order_relaxed);
    }
  }
  const uint64_t pages = cols * rows / costPAGE_ROWS + 1;
  COST_t& c = n->stCost;
  // Two half units plus one scan time per page, so a single page costs 1 + 0.00356. The + 1 in the
  // page count keeps an empty table from being free.
  c.dExpectedTime = static_cast<float>(2 * pages) * 0.5f + kTableScanTime * static_cast<float>(pages);
  c.fRows = static_cast<float>(rows);
  c.ulColCount = r->sCsnNum;
  c.sTabCount = 1;
}

// The update cost of a join index's merge plan (the rows of its filters'
// inputs: maintenance sees every row).
void cosCostMatUpdate(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n, COST_t* profile) {
  // Works down the merge plan and passes through filters without applying them. The caller hands
  // in a zeroed profile, since CostJoinNode adds its time to what is there.
  switch (n->eOpType) {
    case TABLE_SCAN:
      costChild(env, pm, sqt, n);
      *profile = n->stCost;
      return;
    case MERGE_JOIN: {
      QEP_t* l = child(n, 0);
      QEP_t* r = child(n, 1);
      // CostJoinNode takes rows and table counts from the child nodes in preference to its
      // arguments, so the unfiltered costs are put into the children for the call. They must be
      // restored afterwards, or the plan itself would keep the maintenance figures.
      const COST_t savedL = l->stCost, savedR = r->stCost;
      COST_t ul{}, ur{};
      cosCostMatUpdate(env, pm, sqt, l, &ul);
      cosCostMatUpdate(env, pm, sqt, r, &ur);
      l->stCost = ul;
      r->stCost = ur;
      CostJoinNode(env, profile, pm, l, ul.fRows, r, ur.fRows, static_cast<MergeInfo_t*>(n->Data));
      l->stCost = savedL;
      r->stCost = savedR;
      return;
    }
    case FILTER:
      cosCostMatUpdate(env, pm, sqt, child(n, 0), profile);
      return;
    case optMAT_JOIN:
      cosCostMatUpdate(env, pm, sqt, static_cast<JndxInfo_t*>(n->Data)->pstMergePlan, profile);
      return;
    default:
      XASSERT(0 && "0");
  }
}

void CostMatJoin(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n) {
  auto* j = static_cast<JndxInfo_t*>(n->Data);
  COST_t& c = n->stCost;
  c.dExpectedTime = 0.0;
  int64_t cols = 0;
  for (int64_t i = 0; i < j->nTins; i++) {
    const TIN tin = j->aTins[i];
    // The symbols of one table instance lie next to each other from csnStart, so counting stops at
    // the first one of another instance.
    for (CSN s = j->astTables[tin].csnStart; s < pm->maxCSN && pm->aColSymTab[s].shInstanceNum == tin; s++) cols++;
  }
  for (int64_t i = 0; i < n->nChilds; i++) {
    costChild(env, pm, sqt, n->apstChildNodes[i]);
    c.dExpectedTime += n->apstChildNodes[i]->stCost.dExpectedTime;
  }
  QEP_t* merge = j->pstMergePlan;
  // Clearing the flag makes CostPlan run the join step again; inputs that are already costed keep
  // their results.
  merge->bCosted = 0;
  CostPlan(env, pm, sqt, merge);
  float R = merge->stCost.fRows;
  float Rfk = 0.0f;
  bool allScans = true;
  // Checks whether the index is used unfiltered: each child is a plain scan or is marked
  // QEPNJ_ATT_REF. Without children this holds too. The rows are then taken from a marked child if
  // there is one, else from the engine's count of the index, and the merge plan's estimate remains
  // when that count is 0.
  for (int64_t i = 0; i < n->nChilds && allScans; i++) {
    const bool fk = j->aMetas[i] == QEPNJ_ATT_REF;
    allScans = n->apstChildNodes[i]->eOpType == TABLE_SCAN || fk;
    if (allScans && fk) Rfk = n->apstChildNodes[i]->stCost.fRows;
  }
  uint64_t card = 0;
  if (allScans) {
    if (Rfk > 0.0f) {
      R = Rfk;
    } else {
      card = al_rel_ndx_info(env, j->JoinId, kNdxRows);
      if (card != 0) R = static_cast<float>(card);
    }
  }
  // One mapping of the result for each table not marked QEPNJ_ATT_REF, then a scan of as many rows
  // as tables times R: 3 tables and 1000 rows are charged as the pages of 3000.
  for (int64_t i = 0; i < j->nTins; i++)
    if (j->aMetas[i] != QEPNJ_ATT_REF) c.dExpectedTime += MapTime(R);
  c.dExpectedTime += static_cast<float>(costPages(capRows(static_cast<float>(j->nTins) * R))) * kTableScanTime;
  c.fRows = R;
  c.ulColCount = cols;
  c.sTabCount = j->nTins;
  // An outdated index is charged for its update only when that exceeds three times the merge plan:
  // against a merge time of 0.1, an update of 0.25 is ignored and one of 0.35 is added. card is
  // nonzero only if the engine's count was used above, so xStartBgmj is called just for an index
  // without child nodes that already has rows. Costing thus has an effect beyond the plan.
  if (al_rel_ndx_info(env, j->JoinId, kNdxOutdated) != 0) {
    COST_t u{};
    cosCostMatUpdate(env, pm, sqt, merge, &u);
    if (u.dExpectedTime > kMatUpdateFactor * merge->stCost.dExpectedTime) {
      c.dExpectedTime += u.dExpectedTime;
      if (n->nChilds == 0 && card != 0) xStartBgmj(env, j->JoinId);
    }
  }
}

// Node kinds between QUERY_SEP and optOPTIMIZER_ONLY without a case of their own pass their
// child's cost through. Null means the kind cannot be costed, which CostPlan asserts on.
CostFn costFunction(optNodeType k) {
  switch (k) {
    case TABLE_SCAN: return CostTableScan;
    case MERGE_JOIN: return CostMergeJoin;
    case FILTER: return CostFilter;
    case GROUP_NODE: return CostGroup;
    case UNION_NODE: return CostUnion;
    case SUBQUERY: return CostSubquery;
    case optNESTED_LINK: return CostNestTab;
    case optREMOTE_LINK: return CostRemoteTab;
    case optMAT_JOIN: return CostMatJoin;
    default:
      return k >= QUERY_SEP && k <= optOPTIMIZER_ONLY ? CostEval : nullptr;
  }
}

// ---- Sub-query recosting ---------------------------------------------------------------

bool RecostSubqueryPlani(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* n, float rows) {
  if (!n) return false;
  bool again = false;
  switch (n->eOpType) {
    case TABLE_SCAN:
      if (static_cast<TableInfo_t*>(n->Data)->u.TableId != 0) return false;
      // The scan's bCosted is left as it is: on an already costed scan it stops CostPlan from
      // replacing these rows when the parent is recosted.
      n->stCost.fRows = rows;
      return true;
    case MERGE_JOIN: {
      // Both sides are visited before the results are combined; a short-circuit would leave a
      // correlation scan on the right side with old rows.
      const bool l = RecostSubqueryPlani(env, pm, sqt, child(n, 0), rows);
      const bool r = RecostSubqueryPlani(env, pm, sqt, child(n, 1), rows);
      again = l || r;
      break;
    }
    case FILTER:
    case GROUP_NODE:
      again = RecostSubqueryPlani(env, pm, sqt, child(n, 0), rows);
      break;
    default:
      return false;
  }
  if (again) {
    n->bCosted = 0;
    CostPlan(env, pm, sqt, n);
  }
  return again;
}

bool RecostSubqueryPlan(envblock* env, PREDMGR* pm, semQST_t* sqt, QEP_t* plan, float rows) {
  if (RecostSubqueryPlani(env, pm, sqt, child(plan, 0), rows)) {
    plan->bCosted = 0;
    CostPlan(env, pm, sqt, plan);
  }
  return true;
}

QEP_t* subqueryPlan(const semQST_t* sqt, QSN qsn) { return reinterpret_cast<QEP_t*>(sqt[qsn].pcPlan); }

bool OptPredIsExists(const char* e) { return e && word(e, 0) == semTAG_OPT_PREDEXISTS; }
bool OptPredIsNotExists(const char* e) {
  // Accepts NOT directly above the EXISTS node or with one expression wrapper between them.
  if (!e || word(e, 0) != semTAG_NOT) return false;
  const char* op = linked(e, semPNOT_rpExpr);
  if (op && word(op, 0) == semTAG_PSM_EXPR) op = linked(op, semPSM_EXPR_rpExpr);
  return OptPredIsExists(op);
}

}  // namespace

// Each node is costed once: bCosted makes further calls return at once, so whoever changes an
// input must clear the flag on the nodes above it. The handler costs the children first.
void CostPlan(envblock* envptr, PREDMGR* Predmgr, semQST_t* astSQT, QEP_t* pstQep) {
  if (pstQep->bCosted) return;
  CostFn fn = costFunction(pstQep->eOpType);
  XASSERT(fn && "a node kind the optimizer never builds");
  if (!fn) return;
  fn(envptr, Predmgr, astSQT, pstQep);
  pstQep->bCosted = 1;
  // At least one row is assumed for a finished node, which keeps later divisions by the row count
  // defined.
  if (pstQep->stCost.fRows < 1.0f) pstQep->stCost.fRows = 1.0f;
}

// Multiplies the selectivities of the predicates and keeps that of the first one apart. For
// selectivities 0.5, 0.25 and 0.5, *pdSel is 0.0625 and *pdSelFirst 0.5. The first predicate's
// evaluation time is left out because the merge itself handles that key. *pdTime is added to, so
// the caller sets its start value; negative ids are skipped.
void CostCalcSel(envblock* envptr, PREDMGR* PredMgr, double* pdSel, double* pdSelFirst, double* pdTime,
                 const PREDID* aPreds, int64_t nPreds) {
  *pdSel = 1.0;
  *pdSelFirst = 1.0;
  if (!aPreds) return;
  if (nPreds > 0 && aPreds[0] >= 0) *pdSelFirst = GetPredicateSelectivity(envptr, PredMgr, aPreds[0]);
  for (int64_t i = 0; i < nPreds; i++) {
    if (aPreds[i] < 0) continue;
    if (i > 0 && pdTime) *pdTime += pmGetPredicate(PredMgr, aPreds[i])->predCost.dExpectedTime;
    *pdSel *= GetPredicateSelectivity(envptr, PredMgr, aPreds[i]);
  }
}

// Adds one join step to *pstCost, whose time must already hold what came before. The result rows
// also go into pstInfo->fRows. A row argument counts only when its plan is null; otherwise the
// node's own rows are used.
void CostJoinNode(envblock* envptr, COST_t* pstCost, PREDMGR* PredMgr, QEP_t* pstOuterQep, float fRowsOuter,
                  QEP_t* pstInnerQep, float fRowsInner, MergeInfo_t* pstInfo) {
  const float O = pstOuterQep ? pstOuterQep->stCost.fRows : fRowsOuter;
  const float I = pstInnerQep ? pstInnerQep->stCost.fRows : fRowsInner;
  const bool semi = (pstInfo->sFlags & qepSEMIJOIN) != 0;
  const bool star = (pstInfo->sFlags & qepSTARJOIN) != 0;
  pstCost->fRows = 0.0f;
  bool outerFilters = false;
  float Fg = 0.0f, Fd = 0.0f;
  if (semi || star) {
    // Decides which input filters (Fg) and which is filtered (Fd). The outer filters the inner
    // unless this is a star join whose right side is unique and whose left side is either not
    // unique or smaller than the right.
    outerFilters = !(star && pstInfo->bRightUnique && (!pstInfo->bLeftUnique || I > O));
    Fg = outerFilters ? O : I;
    Fd = outerFilters ? I : O;
  }
  double S = 1.0, S1 = 1.0, T = 0.0;
  CostCalcSel(envptr, PredMgr, &S, &S1, &T, pstInfo->aPredIds, pstInfo->sNumKeys);
  float R = 0.0f, R1 = 0.0f;
  // R is the final row count, R1 the count after the first key alone. With 500000 row pairs, S =
  // 0.125 and S1 = 0.5, R is 62500 and R1 250000. The branches that leave R1 at 0 belong to
  // semijoins, which return before it is used.
  if (semi && pstInfo->sPrefilteredIndex >= 0) {
    R = Fg;
  } else if (!semi || pstInfo->bLeftUnique || Fg < 2.0f) {
    const float OI = O * I;
    R = ceilRows(static_cast<double>(OI) * S);
    R1 = ceilRows(static_cast<double>(OI) * S1);
  } else {
    // The divisor is ln 2, so lg is the base-2 logarithm of Fg. For Fg = 1024 it is 10 and q is
    // about 205, standing in for Fg in the product. The test for Fg below 2 above keeps the
    // logarithm away from zero, which would make this a division by zero.
    const float lg = static_cast<float>(std::log(static_cast<double>(Fg)) / 0.6931471805599453);
    const float q = 2.0f * Fg / lg;
    R = ceilRows(static_cast<double>(Fd * q) * S);
  }
  // A semijoin or star join returns at most the rows of its filtered side.
  if ((semi || star) && R > Fd) R = Fd;
  R = capRows(R);
  R1 = capRows(R1);
  pstInfo->fRows = R;
  pstCost->fRows = R;
  const int64_t tabsO = pstOuterQep ? pstOuterQep->stCost.sTabCount : 1;
  const int64_t tabsI = pstInnerQep ? pstInnerQep->stCost.sTabCount : 1;
  // A semijoin passes on the inner side's tables alone, so the outer's do not count for the joins
  // above.
  pstCost->sTabCount = tabsI + (semi ? 0 : tabsO);
  const bool both = pstOuterQep && pstInnerQep;
  if (both) {
    pstCost->dExpectedTime += ChildMapTime(pstOuterQep, O);
    pstCost->dExpectedTime += ChildMapTime(pstInnerQep, I);
  }
  if (semi || star)
    pstCost->dExpectedTime += SemiStarJoinTime(pstInfo, Fd, outerFilters);
  else
    pstCost->dExpectedTime += MergeJoinTime(pstInfo, O, I, S1);
  if (semi) return;
  // Keys after the first are checked on the rows the first one left: two columns' worth of
  // handling is not assumed, but one mapping per extra key plus their evaluation time T for each
  // page of R1.
  if (pstInfo->sNumKeys > 1) {
    pstCost->dExpectedTime += static_cast<double>(pstInfo->sNumKeys - 1) * MapTime(R1);
    pstCost->dExpectedTime += (static_cast<double>(kTau1) + T) * static_cast<double>(costPages(R1));
  }
  if (both) {
    // The filtered side of a star join is left out here, since SemiStarJoinTime has already
    // charged its pages. An unreferenced side has nothing to carry along.
    if (!(star && !outerFilters) && !pstInfo->bLeftUnreferenced)
      pstCost->dExpectedTime += HierarchyMapTime(pstOuterQep, pstCost, R1);
    if (!(star && outerFilters) && !pstInfo->bRightUnreferenced)
      pstCost->dExpectedTime += HierarchyMapTime(pstInnerQep, pstCost, R1);
  }
}

bool CostFilterRowsAndSubQueries(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, COST_t* pCost,
                                 const PREDID* aPreds, int64_t nPreds, float fRows) {
  // Predicates narrow the rows one after another, so each works on what the previous ones left and
  // their order affects the time.
  pCost->fRows = fRows;
  bool any = false;
  for (int64_t i = 0; i < nPreds; i++)
    if (aPreds[i] >= 0 && CostRowsAndRecostSubqsInPred(envptr, PredMgr, astSQT, aPreds[i], pCost)) any = true;
  return any;
}

bool CostRowsAndRecostSubqsInPred(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, PREDID Pid, COST_t* pCost) {
  semPredicate* p = pmGetPredicate(PredMgr, Pid);
  bool any = false;
  float subRows = 0.0f;
  for (int64_t i = p->nSubqueries - 1; i >= 0; i--) {
    QEP_t* plan = subqueryPlan(astSQT, p->pSubqueryList[i]);
    // A correlated sub-query runs against the rows that reach this predicate, so its plan is
    // recosted with them before its rows and time are read.
    any = RecostSubqueryPlan(envptr, PredMgr, astSQT, plan, pCost->fRows);
    subRows = plan->stCost.fRows;
  }
  const bool exists = OptPredIsExists(p->pcExpr);
  if (exists || OptPredIsNotExists(p->pcExpr)) {
    // EXISTS keeps as many rows as the sub-query returns and NOT EXISTS the remainder: with 1000
    // rows in and 300 from the sub-query, 300 or 700 remain and dSel becomes 0.3 or 0.7. The floor
    // of 1 covers a sub-query that returns more rows than came in.
    const float rows = std::max(exists ? subRows : pCost->fRows - subRows, 1.0f);
    p->dSel = rows / pCost->fRows;
    pCost->fRows = rows;
  } else {
    pCost->fRows = ceilRows(static_cast<double>(pCost->fRows) * GetPredicateSelectivity(envptr, PredMgr, Pid));
  }
  pCost->dExpectedTime += CostFilterPred(envptr, PredMgr, astSQT, Pid, pCost->fRows);
  if (pCost->fRows < 1.0f) pCost->fRows = 1.0f;
  return any;
}

double CostFilterPred(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, PREDID Pid, float fRows) {
  (void)envptr;
  const semPredicate* p = pmGetPredicate(PredMgr, Pid);
  double t = 0.0;
  // Sub-query time is added once, not per page, and is read from the plans as they stand, so they
  // must be costed before this call.
  for (int64_t i = p->nSubqueries - 1; i >= 0; i--) t += subqueryPlan(astSQT, p->pSubqueryList[i])->stCost.dExpectedTime;
  return t + static_cast<double>(costPages(fRows)) * p->predCost.dExpectedTime;
}
