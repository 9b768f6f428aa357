// One query block's optimization entries (OptimizeQEP, InitQEP) and the
// table-access update with its duplicated-restriction check.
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

unsigned long lu(int64_t v) { return static_cast<unsigned long>(v); }

// Walks the plan depth first and stores, in each scanned table's entry, the node that reads it:
// the FILTER when it sits directly on the scan, otherwise the scan itself. A null node ends the
// descent, so a FILTER without a child is harmless. If an entry is reached twice, the later visit
// wins.
void recordAccess(QEP_t* node, TableInfo_t* tables) {
  if (!node) return;
  switch (node->eOpType) {
    case TABLE_SCAN:
      static_cast<TableInfo_t*>(node->Data)->pstAccess = node;
      return;
    case FILTER: {
      QEP_t* in = node->nChilds > 0 ? node->apstChildNodes[0] : nullptr;
      if (in && in->eOpType == TABLE_SCAN) {
        static_cast<TableInfo_t*>(in->Data)->pstAccess = node;
        return;
      }
      // A filter over anything but a scan, such as a join, belongs to no single table, so the
      // search goes on below it.
      recordAccess(in, tables);
      return;
    }
    default:
      for (int64_t i = 0; i < node->nChilds; i++) recordAccess(node->apstChildNodes[i], tables);
  }
}

}  // namespace

QEP_t* OptimizeQEP(envblock* env, optPlanInfo_t* st, char* pcQuery) {
  // Must come first: it fills st->astTables and st->Predmgr, which OptUpdateTableAccess reads at
  // the end.
  InitQEP(env, st, pcQuery, nullptr);
  OptimizerInfo_t* info = InitOptimizer(env, st, pcQuery);
  QEP_t* plan = OptimizeQuery(env, info, pcQuery, st->mobMemSrc);
  const bool changed = OptPrefilter(env, st->mobMemSrc, info, pcQuery, plan);
  // Runs after OptPrefilter so that the recorded access nodes come from the plan as that step
  // leaves it.
  OptUpdateTableAccess(env, st, info, plan);
  if (changed && XTraced(OPT_TRACE)) {
    XTracePrintf(env, "OptimizeQuery(): plan after prefiltering and splitting multi-key starjoins\n");
    optDumpOptimizerPlan(env, plan, st, nullptr, pcQuery, false);
  }
  return plan;
}

void InitQEP(envblock* env, optPlanInfo_t* st, char* pcQuery, char* pcUnion) {
  const int64_t entry = static_cast<int64_t>(sizeof(TableInfo_t));
  // Room for two entries more than nTables; with 3 tables the first size is 5 entries.
  MOB mob = mobInstantiate(env, (st->nTables + 2) * entry, 4 * entry, x_CallHeap);
  BuildTableArray(env, mob, st->mobMemSrc, pcQuery, pcUnion, st->astColSymTab, st->nColumns, st->astSubQTab,
                  st->nSubqueries, &st->astTables);
  st->Predmgr = CreatePredMgr(env, pcQuery, st->astColSymTab, st->astAggTab, st->astSubQTab, st->nSubqueries,
                              st->nTables, st->nColumns, {GetPredicateSelectivity, cosCostExpr});
}

void OptUpdateTableAccess(envblock* env, optPlanInfo_t* st, OptimizerInfo_t* /*info*/, QEP_t* plan) {
  if (XTraced(OPT_TRACE)) {
    XTracePrintf(env, "\nBefore updated table access method\n");
    // Runs before recordAccess, so it reports on the access nodes as they stood until now; false
    // keeps it from reordering anything.
    CheckForDuplPredPossibilities(env, st, false);
  }
  for (int64_t q = 0; q < st->nSubqueries; q++)
    recordAccess(reinterpret_cast<QEP_t*>(st->astSubQTab[q].pcPlan), st->astTables);
  // The main plan goes after the subquery plans, so its node stays where both reach the same table
  // entry.
  recordAccess(plan, st->astTables);
  if (XTraced(OPT_TRACE)) XTracePrintf(env, "\nAfter updated table access method\n");
  CheckForDuplPredPossibilities(env, st, true);
}

namespace {
// The filter directly over a table's scan that the check may reorder.
optPredInfo_t* scanFilterOf(const optPlanInfo_t* st, TIN t) {
  const TableInfo_t& e = st->astTables[t];
  if (e.sFlags & (META_OUTERJOIN | NESTEDTABLE)) return nullptr;
  QEP_t* a = e.pstAccess;
  if (!a || a->eOpType != FILTER || a->nChilds < 1 || !a->apstChildNodes[0] ||
      a->apstChildNodes[0]->eOpType != TABLE_SCAN)
    return nullptr;
  auto* f = static_cast<optPredInfo_t*>(a->Data);
  // Requiring at least one predicate lets the caller read aPredIds[0] unchecked.
  if (!f || f->sPreds <= 0 || (f->sFlags & PRED_IS_HAVING)) return nullptr;
  return f;
}
}  // namespace

void CheckForDuplPredPossibilities(envblock* env, optPlanInfo_t* st, bool bPlace) {
  PREDMGR* pm = st->Predmgr;
  if (!pm || !pm->aDuplicatePreds) return;
  const bool trace = XTraced(OPT_TRACE);
  // The last table is not a starting point, but it can still be reached as dt from an earlier one;
  // a single table has no work here.
  for (TIN t = 0; t + 1 < st->nTables; t++) {
    const optPredInfo_t* f = scanFilterOf(st, t);
    if (!f) continue;
    const PREDID p = f->aPredIds[0];
    char* e = pmGetPredicate(pm, p)->pcExpr;
    // Looks through a boolean wrapper to the predicate inside; a null link leaves tag 0 below.
    if (e && word(e, 0) == semTAG_BOOL_EXPR) e = linked(e, semBOOL_EXPR_rpExpr);
    const XLONG tag = e ? word(e, 0) : 0;
    if (tag != semTAG_PREDEXPR && tag != semTAG_PREDINLIST && tag != semTAG_PREDRANGE) continue;
    // The ring returns to p; the bound only guards a broken ring.
    PREDID d = pm->aDuplicatePreds[p];
    // With aDuplicatePreds 4 -> 9 -> 7 -> 4 and p = 4, the loop visits 9 and 7, then stops.
    for (PREDID guard = 0; d != p && guard < pm->NumPreds; d = pm->aDuplicatePreds[d], guard++) {
      const TIN dt = pmGetPredicate(pm, d)->hiTin;
      if (dt < 0 || dt >= st->nTables) continue;
      optPredInfo_t* g = scanFilterOf(st, dt);
      if (!g) continue;
      int64_t k = 0;
      while (k < g->sPreds && g->aPredIds[k] != d) k++;
      if (k == 0) {
        if (trace) XTracePrintf(env, "matching dupl preds %lu, %lu next to table\n", lu(p), lu(d));
      } else if (k < g->sPreds) {
        if (trace) XTracePrintf(env, "matching dupl preds %lu, %lu, needs pushing to table\n", lu(p), lu(d));
        if (bPlace) {
          // For d = 7 and aPredIds {4, 9, 7}, k is 2 and the list becomes {7, 9, 4}.
          std::swap(g->aPredIds[0], g->aPredIds[k]);
          // aPredClass runs parallel to aPredIds, so it takes the same swap or classes would
          // describe the wrong predicates.
          if (g->aPredClass) std::swap(g->aPredClass[0], g->aPredClass[k]);
        }
      } else if (trace) {
        XTracePrintf(env, "didn't find dupl pred %lu for %lu\n", lu(d), lu(p));
      }
    }
  }
}
