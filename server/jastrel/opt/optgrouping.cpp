// The grouping stage of a query block: redundant and duplicate GROUP BY
// elements go, the rest are ordered by their estimated distinct values, the
// group node (below the top join when that is sound and allowed) and the
// HAVING filter go over the block's plan. The GROUP BY and ORDER BY lists
// are rewritten in place in the semantic tree.
#include <cmath>
#include <cstdio>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/cost/costint.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

// Bits of x_lJoinOptimizations: 0x100 opens ProcessGroupsPushGBPastJoin and 0x400 opens
// OptRemoveRedundantGroups. 0x8000 is needed on top of 0x100 when atTin is negative.
constexpr int64_t kPushGroupBy = 0x100, kRemoveGroups = 0x400, kNextDev = 0x8000;
// A bit of x_lRuntimeOptimizations, a different switch word from the three above.
constexpr int64_t kFetchFirstMap = 0x8;
constexpr XLONG kQExists = 1195, kQOne = 1196;
constexpr int64_t kInFactor = 2;  // word of the FETCH FIRST node

int64_t joinOpts() { return x_lJoinOptimizations.load(std::memory_order_relaxed); }

const XLONG* projOf(char* q) { return reinterpret_cast<const XLONG*>(linked(q, semQUERY_rpProj)); }
// Negative when the element does not come down to a column. tinOf indexes the symbol table with
// the result, so a negative must be ruled out first.
CSN groupCol(const char* g, char* q) { return optGroupingByCol(reinterpret_cast<const XLONG*>(g), projOf(q)); }
TIN tinOf(const OptimizerInfo_t* info, CSN c) { return info->astColSymTab[c].shInstanceNum; }

// A link is the byte distance from the start of the node that holds it, with 0 for none. A node
// that is copied or moved must therefore have its links written again.
void setLink(void* from, int64_t w, const void* to) {
  words(from)[w] = to ? static_cast<const char*>(to) - static_cast<char*>(from) : 0;
}

// A snapshot of the node pointers: callers may drop or reorder them freely, and the tree changes
// only when relink writes them back.
std::vector<char*> elements(char* q, int64_t slot) {
  std::vector<char*> v;
  for (char* e = linked(q, slot); e; e = linked(e, semGROUPBY_next)) v.push_back(e);
  return v;
}

// The list at slot of q becomes v, in order.
void relink(char* q, int64_t slot, const std::vector<char*>& v) {
  // An empty v writes 0 into the slot, so the block then reads as having no such list. Nodes left
  // out of v keep their old next word but can no longer be reached from the slot.
  setLink(q, slot, v.empty() ? nullptr : v.front());
  for (size_t i = 0; i < v.size(); i++) setLink(v[i], semGROUPBY_next, i + 1 < v.size() ? v[i + 1] : nullptr);
}

// Null when the plan is null or a chain of filters ends in null.
QEP_t* belowFilters(QEP_t* n) {
  while (n && n->eOpType == FILTER) n = n->apstChildNodes[0];
  return n;
}

bool innerEquiJoin(const semPredicate* p) { return p->eTypeOfJoin == 0 || p->eTypeOfJoin == pmINNERJOIN; }

// How IsInList compares: a column resolves to (2168, its symbol); a
// position through its projection item.
struct Resolved {
  // Two elements are the same when both fields match, so tag says how ref is to be read: a symbol,
  // a position or the address of an expression.
  XLONG tag;
  XLONG ref;
};
Resolved resolve(const char* e, const XLONG* proj) {
  // The element's own tag is replaced by the projection's column tag, so that a column named
  // directly and the same column reached through its position compare equal.
  if (word(e, semGROUPBY_colSpecd) == semTAG_PROJCOL) return {semTAG_OPT_PROJCOL, word(e, semGROUPBY_csn)};
  const XLONG* item = GetProjItem(proj, word(e, semGROUPBY_projPos));
  // No item at this position: tag -1 keeps it apart from what was found, and the position as ref
  // makes it equal just to another element with the same missing position.
  if (!item) return {-1, word(e, semGROUPBY_projPos)};
  const XLONG tag = item[semPROJNODE_tag];
  // For these tags the argument word is the value itself, while for the others it is a link to an
  // expression.
  if (tag == semTAG_OPT_PROJCOL || tag == semTAG_OPT_PROJAGG || tag == semTAG_PROJVAR)
    return {tag, item[semPROJNODE_rpArg]};
  char* expr = linked(item, semPROJNODE_rpArg);
  // The wrapper node is stepped over, so two items whose links lead to the same inner expression
  // match. The comparison is by address: two separate but identical expression trees count as
  // different.
  if (expr && word(expr, 0) == semTAG_PSM_EXPR) expr = linked(expr, semPSM_EXPR_rpExpr);
  return {tag, reinterpret_cast<XLONG>(expr)};
}

}  // namespace

// The walk ends after nElems elements even if the list goes on. CheckList depends on this, because
// behind its kept prefix the list still holds the very element being looked up.
bool IsInList(int64_t Elem_num, int64_t Elem_type, char* pcGrOrdList, int64_t nElems, char* pcProjList) {
  const auto* proj = reinterpret_cast<const XLONG*>(pcProjList);
  // Laid out like a list element, with the number in word 0 and the tag in word 2, so that resolve
  // can read it as one. It must change together with the element layout.
  XLONG probe[4] = {Elem_num, 0, Elem_type, 0};
  const Resolved want = resolve(reinterpret_cast<const char*>(probe), proj);
  char* e = pcGrOrdList;
  for (int64_t i = 0; e && i < nElems; i++, e = linked(e, semGROUPBY_next)) {
    const Resolved r = resolve(e, proj);
    if (r.tag == want.tag && r.ref == want.ref) return true;
  }
  return false;
}

// Drops later duplicates in place. The first element stays, so the slot that points to the list
// needs no rewriting. For a, b, a, c the second a is skipped, b is linked to c, and a, b, c
// remain.
void CheckList(char* pcList, char* pcProjList) {
  if (!pcList) return;
  // The kept elements are relinked as the walk goes: IsInList reads the
  // first nKept of the list.
  char* last = pcList;
  int64_t nKept = 1;
  for (char* e = linked(pcList, semGROUPBY_next); e;) {
    char* next = linked(e, semGROUPBY_next);
    if (!IsInList(word(e, semGROUPBY_csn), word(e, semGROUPBY_colSpecd), pcList, nKept, pcProjList)) {
      // Linking from the last kept element steps over the duplicates dropped since then.
      setLink(last, semGROUPBY_next, e);
      last = e;
      nKept++;
    }
    e = next;
  }
  // Needed when the list ends in duplicates: for a, a the kept element would otherwise still point
  // to the dropped one.
  setLink(last, semGROUPBY_next, nullptr);
}

// True when a FETCH FIRST block without DISTINCT orders by nothing but its grouping elements. The
// match is literal, on tag and number, so a column and a position naming that column do not match
// here as they would in IsInList. A block without ORDER BY also gives true, which has no effect in
// OptRemoveRedundantGroups since no column is then ordered.
bool CheckForOrderFolding(char* pcStmt) {
  if (!(x_lRuntimeOptimizations.load(std::memory_order_relaxed) & kFetchFirstMap)) return false;
  const char* first = linked(pcStmt, semQUERY_rpFetchFirst);
  if (!first || word(first, kInFactor) != 0 || word(pcStmt, semQUERY_bDistinct)) return false;
  for (char* o = linked(pcStmt, semQUERY_rpOrderBy); o; o = linked(o, semORDERBY_next)) {
    bool found = false;
    for (char* g = linked(pcStmt, semQUERY_rpGroupBy); g && !found; g = linked(g, semGROUPBY_next))
      found = word(g, semGROUPBY_colSpecd) == word(o, semORDERBY_colSpecd) && word(g, 0) == word(o, 0);
    if (!found) return false;
  }
  return true;
}

// Finds tables whose grouping columns add nothing because another grouped table s fixes their row.
// That needs exactly one join between the two, an inner equality on a column of t that is unique
// for grouping. The tables found move from the two "with group" sets to RedundantTabs.
void FindRedundantGroupingTabs(envblock* env, CSN* aGroupCols, int64_t nGroups, TABLESET* RedundantTabs,
                               TABLESET* TabsWithGroup, TABLESET* TabsWithGroupOnUniqCol, OptimizerInfo_t* pstInfo) {
  PREDMGR* pm = pstInfo->Predmgr;
  // Indexed by table: the table that fixes its row, or -1.
  std::vector<TIN> dependsOn(static_cast<size_t>(pstInfo->nTables), -1);
  auto grouping = [&](CSN c) {
    for (int64_t i = 0; i < nGroups; i++)
      if (aGroupCols[i] == c) return true;
    return false;
  };
  for (TIN t = 0; t < pstInfo->nTables; t++) {
    if (!TablesetIsIn(TabsWithGroup, t)) continue;
    for (TIN s = 0; s < pstInfo->nTables; s++) {
      // With tables 0 and 1 joined on columns unique in both, t = 0 takes s = 1. When t = 1 comes,
      // dependsOn[0] is 1 and the pair is skipped, so table 1 keeps its grouping columns.
      if (s == t || !TablesetIsIn(TabsWithGroup, s) || dependsOn[s] == t) continue;
      int64_t* run = nullptr;
      if (Get_Tab1_Tab2_Joins(pm, s, t, &run, 0) != 1 || run[0] < 0) continue;
      const PREDID id = run[0];
      if (!IsRestrSimpleEquiJoin(pstInfo, 1, &id, false)) continue;
      const semPredicate* p = pmGetPredicate(pm, id);
      // An outer join's equality does not hold on the rows it adds.
      if (!innerEquiJoin(p)) continue;
      // The predicate may name the two tables in either order, so the sides are told apart by
      // instance number.
      const CSN tCol = p->hiTin == t ? p->hiCol : p->loCol;
      const CSN sCol = p->hiTin == t ? p->loCol : p->hiCol;
      if (!optColIsUniqueForGrp(env, pstInfo->astColSymTab, tCol)) continue;
      // A group has one value of sCol in both cases: either sCol is a grouping column itself, or a
      // unique column of s is, and then the group comes from one row of s. That one value picks at
      // most one row of t.
      if (TablesetIsIn(TabsWithGroupOnUniqCol, s) || grouping(sCol)) dependsOn[t] = s;
    }
  }
  // The sets change after the pairs have been examined, so that in a chain of joins a table
  // already found to depend on another can still serve as s for the next one.
  for (TIN t = 0; t < pstInfo->nTables; t++) {
    if (dependsOn[t] < 0) continue;
    TablesetClrTable(TabsWithGroup, t);
    TablesetClrTable(TabsWithGroupOnUniqCol, t);
    TablesetSetTable(RedundantTabs, t);
  }
}

// Answers the number of elements left. Two rules remove a column: its table is fixed by another
// grouped table, or a unique column of its own table is also grouped by. With the switch off, or
// with fewer than two elements, the list is left as it is.
int64_t OptRemoveRedundantGroups(envblock* env, char* pcStmt, OptimizerInfo_t* pstInfo) {
  std::vector<char*> el = elements(pcStmt, semQUERY_rpGroupBy);
  const auto n = static_cast<int64_t>(el.size());
  if (n <= 1 || !(joinOpts() & kRemoveGroups)) return n;
  std::vector<CSN> cols(el.size());
  std::vector<bool> unique(el.size());
  TABLESET grouped, onUnique, redundant;
  TablesetInit(&grouped);
  TablesetInit(&onUnique);
  TablesetInit(&redundant);
  for (size_t i = 0; i < el.size(); i++) {
    cols[i] = groupCol(el[i], pcStmt);
    // Elements that are not columns belong to no table set and are kept. Their entry in unique
    // stays false.
    if (cols[i] < 0) continue;
    TablesetSetTable(&grouped, tinOf(pstInfo, cols[i]));
    unique[i] = optColIsUniqueForGrp(env, pstInfo->astColSymTab, cols[i]);
    if (unique[i]) TablesetSetTable(&onUnique, tinOf(pstInfo, cols[i]));
  }
  FindRedundantGroupingTabs(env, cols.data(), n, &redundant, &grouped, &onUnique, pstInfo);
  // Must run before relink, since it looks for the ORDER BY elements in the GROUP BY list as it
  // still stands.
  const bool folding = CheckForOrderFolding(pcStmt);
  auto ordered = [&](CSN c) {
    for (char* o = linked(pcStmt, semQUERY_rpOrderBy); o; o = linked(o, semORDERBY_next))
      if (groupCol(o, pcStmt) == c) return true;
    return false;
  };
  std::vector<char*> kept;
  for (size_t i = 0; i < el.size(); i++) {
    bool remove = false;
    if (cols[i] >= 0) {
      const TIN t = tinOf(pstInfo, cols[i]);
      if (TablesetIsIn(&redundant, t)) {
        remove = true;
      } else if (TablesetIsIn(&onUnique, t)) {
        // The first unique column stays and turns its table redundant, so a second unique column
        // of that table goes too. For GROUP BY name, id, city with id unique, name goes because it
        // is not unique, id stays, and city goes because the table is now redundant.
        if (unique[i])
          TablesetSetTable(&redundant, t);
        else
          remove = true;
      }
      // A redundant column that the ORDER BY uses is kept when folding applies, because folding
      // rests on the ORDER BY columns being found among the grouping elements.
      if (remove && folding && ordered(cols[i])) remove = false;
    }
    if (!remove) {
      kept.push_back(el[i]);
    } else if (XTraced(OPT_TRACE)) {
      XTracePrintf(env, "Grouping optimization: remove grouping by col\n");
    }
  }
  relink(pcStmt, semQUERY_rpGroupBy, kept);
  return static_cast<int64_t>(kept.size());
}

// Sorts the GROUP BY list by estimated distinct values, fewest first, relinks it and answers its
// new head. An empty list gives null, and a single element is returned without an estimate.
char* CheckGroupingOrder(envblock* env, char* pcStmt, OptimizerInfo_t* pstInfo) {
  std::vector<char*> el = elements(pcStmt, semQUERY_rpGroupBy);
  if (el.size() <= 1) return el.empty() ? nullptr : el.front();
  const XLONG* proj = projOf(pcStmt);
  // The estimate of 1 stands where nothing better is known: constants, missing items, columns
  // without statistics and selectivities of zero. Such elements go to the front.
  std::vector<float> v(el.size(), 1.0f);
  for (size_t i = 0; i < el.size(); i++) {
    const CSN c = groupCol(el[i], pcStmt);
    double sel = 0.0;
    if (c < 0) {
      const XLONG* item = GetProjItem(proj, word(el[i], semGROUPBY_projPos));
      if (item && !optProjIsCon(item)) {
        // A position that is neither a column nor a constant has to be an expression, since the
        // selectivity estimate below reads its argument as an expression link.
        XCHECK(env, item[semPROJNODE_tag] == semTAG_PROJEXPR && "GET_TAG(pcProjItem) == PROJEXPR");
        sel = GetSelectivityOfExpr(env, pstInfo->astColSymTab, linked(item, semPROJNODE_rpArg), false);
      }
    } else {
      StatsPin stats(env, pstInfo->astColSymTab[c]);
      if (stats.get()) sel = stats.get()->dSelOfVal;
    }
    // Selectivity is taken as the share of rows with one value, so its inverse is the number of
    // values: 0.25 gives 4, and 0.3 gives 3.33, rounded up to 4. The test for a positive value
    // also keeps out the division by zero.
    if (sel > 0) v[i] = std::ceil(1.0f / static_cast<float>(sel));
    if (XTraced(OPT_TRACE)) {
      XTracePrintf(env, "Node: %p  Values: %g  ", static_cast<void*>(el[i]), static_cast<double>(v[i]));
      if (c < 0)
        XTracePrintf(env, "NUM: %ld\n", static_cast<long>(word(el[i], semGROUPBY_projPos)));
      else
        XTracePrintf(env, "RID: %ld (%ld)\n", static_cast<long>(pstInfo->astColSymTab[c].TableId),
                     static_cast<long>(pstInfo->astColSymTab[c].sColId));
    }
  }
  // Exchange sort: equal estimates keep their order.
  for (size_t end = el.size() - 1; end > 0; end--)
    for (size_t i = 0; i < end; i++)
      if (v[i] > v[i + 1]) {
        // Both arrays swap together, so v[i] goes on describing el[i].
        std::swap(v[i], v[i + 1]);
        std::swap(el[i], el[i + 1]);
      }
  if (XTraced(OPT_TRACE)) {
    XTracePrintf(env, "Final Groups\n");
    for (size_t i = 0; i < el.size(); i++)
      XTracePrintf(env, "Node: %p  Values: %g\n", static_cast<void*>(el[i]), static_cast<double>(v[i]));
  }
  relink(pcStmt, semQUERY_rpGroupBy, el);
  return el.front();
}

// Puts a group node over the plan in *ppstQEP and stores the node back in the same place. The
// caller may thus pass the root of the plan or a child slot of a join. A null pcGroupList gives
// zero grouping columns, as for aggregates without GROUP BY.
void MakeGroupNode(envblock* env, MOB Mob, optAST_t* astAggTable, int64_t nAggrs, char* pcGroupList, char* pcProjList,
                   semCST_t* astColSymTab, QEP_t** ppstQEP) {
  QEP_t* node = CreateNode(env, Mob, GROUP_NODE, 1);
  auto* g = static_cast<GroupInfo_t*>(mobAlloc(env, Mob, sizeof(GroupInfo_t)));
  *g = GroupInfo_t{};
  // The node points into the semantic tree and holds no copy of the list.
  g->pcGroupBy = pcGroupList;
  for (char* e = pcGroupList; e; e = linked(e, semGROUPBY_next)) g->nGroupCols++;
  g->nAggs = nAggrs;
  g->pstAggTable = astAggTable;
  g->pstColSymTab = astColSymTab;
  g->pcProjList = pcProjList;
  node->Data = g;
  node->bPreGroupOp = 0;
  node->apstChildNodes[0] = *ppstQEP;
  *ppstQEP = node;
}

// ---- Grouping below a join -------------------------------------------------------------

void OptCollectTinInQep(envblock* env, TABLESET* TabsInQep, QEP_t* pstQEP) {
  // Adds to TabsInQep without clearing it, so the caller initializes the set. Operators that fall
  // to the default add nothing. A grouping column from below such an operator is then on neither
  // side of the join, and ProcessGroupsPushGBPastJoin gives up.
  if (!pstQEP) return;
  switch (pstQEP->eOpType) {
    case TABLE_SCAN:
      TablesetSetTable(TabsInQep, static_cast<TableInfo_t*>(pstQEP->Data)->sTin);
      return;
    case MERGE_JOIN:
      OptCollectTinInQep(env, TabsInQep, pstQEP->apstChildNodes[0]);
      OptCollectTinInQep(env, TabsInQep, pstQEP->apstChildNodes[1]);
      return;
    case FILTER:
    case GROUP_NODE:
      OptCollectTinInQep(env, TabsInQep, pstQEP->apstChildNodes[0]);
      return;
    case optMAT_JOIN: {
      const auto* j = static_cast<JndxInfo_t*>(pstQEP->Data);
      for (int64_t i = 0; i < j->nTins; i++) TablesetSetTable(TabsInQep, j->aTins[i]);
      for (int64_t i = 0; i < pstQEP->nChilds; i++) OptCollectTinInQep(env, TabsInQep, pstQEP->apstChildNodes[i]);
      return;
    }
    default:
      return;
  }
}

// Whether one value of Csn picks at most one row of the plan's result. Uniqueness in the base
// table is not enough above a join, which may repeat rows, so the join must list the column's
// table among those without duplicates. Other operators answer false. For a scan, the caller must
// pass a column of the scanned table, which is not checked here.
bool OptColGivesKey(envblock* env, QEP_t* pstPlan, OptimizerInfo_t* pstInfo, CSN Csn) {
  if (!optColIsUniqueForGrp(env, pstInfo->astColSymTab, Csn)) return false;
  QEP_t* n = belowFilters(pstPlan);
  if (!n) return false;
  if (n->eOpType == TABLE_SCAN) return true;
  if (n->eOpType == MERGE_JOIN)
    return TablesetIsIn(&static_cast<MergeInfo_t*>(n->Data)->TabsWithoutDupRows, tinOf(pstInfo, Csn));
  return false;
}

// Whether a group fixes at most one row of pstPlan. The "plan side" columns are those that come
// from pstPlan, and the "other side" columns come from the other child of the join. A true answer
// needs a single grouping column on one of the sides, or, with atTin set and no plan-side column,
// a plain scan of that very table.
bool OptGroupingGivesKey(envblock* env, QEP_t* pstPlan, OptimizerInfo_t* pstInfo, TIN atTin,
                         const CSN* aGroupColsPlanSide, int64_t nGroupColsPlanSide, const CSN* aGroupColsOtherSide,
                         int64_t nGroupColsOtherSide, MergeInfo_t* pstMergeInfo) {
  if (atTin >= 0 && nGroupColsPlanSide == 0) {
    QEP_t* n = belowFilters(pstPlan);
    return n && n->eOpType == TABLE_SCAN && static_cast<TableInfo_t*>(n->Data)->sTin == atTin;
  }
  if (atTin < 0 && nGroupColsPlanSide == 1 && OptColGivesKey(env, pstPlan, pstInfo, aGroupColsPlanSide[0]))
    return true;
  if (atTin >= 0 || nGroupColsOtherSide != 1) return false;
  // A grouping column of the other side that is a join key equals its partner on this side. For
  // a.id = b.aid with GROUP BY b.aid, asking about a yields partner a.id, and a unique a.id makes
  // the answer true. Without a matching key, partner stays -1.
  CSN partner = -1;
  for (int64_t k = 0; k < pstMergeInfo->sNumKeys; k++) {
    if (pstMergeInfo->aInnerKeys[k] == aGroupColsOtherSide[0]) partner = pstMergeInfo->aOuterKeys[k];
    if (pstMergeInfo->aOuterKeys[k] == aGroupColsOtherSide[0]) partner = pstMergeInfo->aInnerKeys[k];
  }
  return partner >= 0 && OptColGivesKey(env, pstPlan, pstInfo, partner);
}

// Whether the rows of one group agree on the join columns, so that a group can be joined as a
// whole after it is formed. This holds when the group fixes a row of the grouped side, or when
// each key pair has a member among the grouping columns.
bool OptJoinColsDependentOnGroup(envblock* env, QEP_t* pstQEP, OptimizerInfo_t* pstInfo, int64_t GroupIndex, TIN atTin,
                                 const CSN* aGroupColsToLose, int64_t nGroupColsToLose, const CSN* aGroupColsToKeep,
                                 int64_t nGroupColsToKeep) {
  auto* m = static_cast<MergeInfo_t*>(pstQEP->Data);
  // Here the plan asked about is the grouped child, so the columns to keep are passed as the plan
  // side. OptCanPushGbPastJoin asks about the other child and passes them the other way round.
  if (OptGroupingGivesKey(env, pstQEP->apstChildNodes[GroupIndex], pstInfo, atTin, aGroupColsToKeep, nGroupColsToKeep,
                          aGroupColsToLose, nGroupColsToLose, m))
    return true;
  auto among = [&](CSN c) {
    for (int64_t i = 0; i < nGroupColsToLose; i++)
      if (aGroupColsToLose[i] == c) return true;
    for (int64_t i = 0; i < nGroupColsToKeep; i++)
      if (aGroupColsToKeep[i] == c) return true;
    return false;
  };
  // One member of a pair is enough, because the join makes the two equal.
  for (int64_t k = 0; k < m->sNumKeys; k++)
    if (!among(m->aInnerKeys[k]) && !among(m->aOuterKeys[k])) return false;
  return true;
}

// Decides whether grouping child GroupIndex below the join gives the same groups as grouping above
// it. The aggregates must not read the other child, the other child must give at most one row per
// group, and the join columns must be constant within a group. It changes nothing, so the caller
// can try both children.
bool OptCanPushGbPastJoin(envblock* env, int64_t GroupIndex, OptimizerInfo_t* pstInfo, char* pcStmt, QEP_t* pstQEP,
                          const CSN* aGroupColsToKeep, int64_t nGroupColsToKeep, const CSN* aGroupColsToLose,
                          int64_t nGroupColsToLose, TIN atTin, const TABLESET* NonGroupTins,
                          const TABLESET* AggrTables) {
  const bool hasGroupBy = linked(pcStmt, semQUERY_rpGroupBy) != nullptr;
  if (atTin >= 0 && hasGroupBy) return false;
  // An aggregate that reads the ungrouped side cannot be computed before the join.
  if (TablesetIntersect(AggrTables, NonGroupTins)) return false;
  auto* m = static_cast<MergeInfo_t*>(pstQEP->Data);
  QEP_t* grouped = pstQEP->apstChildNodes[GroupIndex];
  QEP_t* other = pstQEP->apstChildNodes[1 - GroupIndex];
  if (m->sFlags & qepSTARJOIN) {
    const float r0 = pstQEP->apstChildNodes[0]->stCost.fRows, r1 = pstQEP->apstChildNodes[1]->stCost.fRows;
    // An estimate of the join's output: with one side unique, a row of the opposite side matches
    // at most once. With the left alone unique and rows of 1000 and 50, the bound is 50, so
    // grouping the left child is refused and grouping the right one may go on.
    const float bound = m->bLeftUnique && m->bRightUnique ? std::min(r0, r1) : m->bLeftUnique ? r1 : r0;
    if (grouped->stCost.fRows > bound) return false;
  }
  // If a group could meet several rows of the other child, the join would repeat the finished
  // group instead of feeding more rows into it.
  if (!OptGroupingGivesKey(env, other, pstInfo, atTin, aGroupColsToLose, nGroupColsToLose, aGroupColsToKeep,
                           nGroupColsToKeep, m))
    return false;
  return (atTin >= 0 && !hasGroupBy) || OptJoinColsDependentOnGroup(env, pstQEP, pstInfo, GroupIndex, atTin,
                                                                    aGroupColsToLose, nGroupColsToLose,
                                                                    aGroupColsToKeep, nGroupColsToKeep);
}

namespace {

// Looks at this block's aggregates alone, as the table covers other blocks too. With none in the
// block the answer is true, so the caller also tests nAggs.
bool onlyCounts(const OptimizerInfo_t* info) {
  for (int64_t a = 0; info->astAggTab && a < info->sNumAggs; a++) {
    const optAST_t& e = info->astAggTab[a];
    if (e.lQsn != info->qsn) continue;
    if (e.lAggFun != semCOUNTFUN && e.lAggFun != semCOUNTALLFUN && e.lAggFun != semCNTDSTNCTFUN) return false;
  }
  return true;
}

// Adds the base tables read by this block's aggregates to out, which the caller has initialized.
void aggregateTables(envblock* env, OptimizerInfo_t* info, char* pcStmt, TABLESET* out) {
  stExpression2 walk{env, info, {}, 1};
  TablesetInit(&walk.Objects);
  for (int64_t a = 0; info->astAggTab && a < info->sNumAggs; a++) {
    optAST_t& e = info->astAggTab[a];
    if (e.lQsn != info->qsn) continue;
    if (e.lAggFun == semCOUNTALLFUN) {
      // COUNT over rows names no column, so it is charged to the table of firstCSN. The push can
      // then group just the side that holds that table.
      if (info->firstCSN >= 0) TablesetCollectBaseTablesForCol(env, info->firstCSN, &walk);
    } else if (e.lParmType == semTAG_PCOL) {
      TablesetCollectBaseTablesForCol(env, e.lParm, &walk);
    } else if (e.lParmType == semTAG_PSM_EXPR) {
      // For an expression, lParm is an offset from the aggregate's own entry, not a column number.
      semWalkTree(env, reinterpret_cast<char*>(&e) + e.lParm, semPSM_EXPR, CollectTinsInNode, &walk, semPreOrder,
                  semRelativePtr, nullptr);
    } else {
      XCHECK(env, e.lParmType == 0 && "pstAgg->lParmType == 0");
    }
  }
  char* first = linked(pcStmt, semQUERY_rpProj);
  if (info->qsn >= 0 && word(pcStmt, semQUERY_quantifier) == kQOne && first &&
      word(first, semPROJNODE_tag) == semTAG_PROJEXPR_AGG)
    semWalkTree(env, first, semPROJNODE, CollectTinsInNode, &walk, semPreOrder, semRelativePtr, nullptr);
  TablesetUnion(out, out, &walk.Objects);
}

}  // namespace

// True when the group node was put below the top join, and ProcessGroups then adds none above. The
// returns of false come before the first relink, so a refusal leaves both plan and tree as they
// were.
bool ProcessGroupsPushGBPastJoin(envblock* env, MOB Mob, char* pcStmt, OptimizerInfo_t* pstInfo, QEP_t* pstQEP,
                                 int64_t nGroups) {
  const int64_t opts = joinOpts();
  if (!(opts & kPushGroupBy)) return false;
  char* groupBy = linked(pcStmt, semQUERY_rpGroupBy);
  const XLONG nAggs = word(pcStmt, semQUERY_nAggsBlock);
  const bool hasGroups = word(pcStmt, semQUERY_bHasGroups) != 0;
  // Nothing to group by and nothing to aggregate.
  if (!groupBy && nAggs <= 0 && !hasGroups) return false;
  char* from = linked(pcStmt, semQUERY_rpFrom);
  if (!from || linked(pcStmt, semQUERY_rpHaving)) return false;
  const QSN qsn = pstInfo->qsn;
  if (qsn >= 0) {
    const XLONG quantifier = word(pcStmt, semQUERY_quantifier);
    if (linked(pcStmt, semQUERY_rpFetchFirst)) return false;
    if (quantifier == kQOne && pstInfo->astSQT[qsn].flags == 1) return false;
    // COUNT over no rows is 0, whereas a group formed below the join gives no row at all when
    // nothing matches.
    if (quantifier == kQOne && nAggs > 0 && onlyCounts(pstInfo)) return false;
    if (quantifier == kQExists && hasGroups && !groupBy) return false;
  }
  // Set for a sub-query with bHasGroups, to the instance of the first FROM table. -1 stands for
  // ordinary grouping, and the tests further down branch on its sign.
  const TIN atTin = qsn >= 0 && hasGroups ? word(from, semTABLE_tin) : -1;

  if (!pstQEP) return false;
  // The top node itself must be a merge join: even a filter over one stops the push. A node type
  // not listed here is an internal error, so a new operator has to be added to one of the cases.
  switch (pstQEP->eOpType) {
    case MERGE_JOIN:
      break;
    case TABLE_SCAN:
    case FILTER:
    case GROUP_NODE:
    case UNION_NODE:
    case INTERSECT:
    case DIFFRNCE:
    case SUBQUERY:
    case optNESTED_LINK:
    case optREMOTE_LINK:
    case optMAT_JOIN:
      return false;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "ProcessGroups: Unexpected node type %lu\n",
                    static_cast<unsigned long>(pstQEP->eOpType));
      excAssertFail(text, __FILE__, __LINE__);
    }
  }
  auto* m = static_cast<MergeInfo_t*>(pstQEP->Data);
  // These kinds of join can keep unmatched rows, drop the match condition or pass on one side
  // alone, and the key reasoning below is made for plain inner equality joins.
  if (m->sFlags & (qepMATCH | qepOUTERPRESERVED | qepFULLOUTER | qepCARTESIAN | qepSEMIJOIN)) return false;
  if (m->sNumKeys < 1 || !m->aPredIds || !IsRestrSimpleEquiJoin(pstInfo, m->sNumKeys, m->aPredIds, false))
    return false;

  TABLESET aggrTables, side[2];
  TablesetInit(&aggrTables);
  aggregateTables(env, pstInfo, pcStmt, &aggrTables);
  // side[i] holds the table instances under child i and is used to sort grouping columns and join
  // columns by child.
  for (int i = 0; i < 2; i++) {
    TablesetInit(&side[i]);
    OptCollectTinInQep(env, &side[i], pstQEP->apstChildNodes[i]);
  }
  std::vector<CSN> cols[2];
  for (char* g = groupBy; g; g = linked(g, semGROUPBY_next)) {
    const CSN c = groupCol(g, pcStmt);
    // An expression or constant cannot be assigned to one child by its table.
    if (c < 0) return false;
    const TIN t = tinOf(pstInfo, c);
    if (TablesetIsIn(&side[0], t))
      cols[0].push_back(c);
    else if (TablesetIsIn(&side[1], t))
      cols[1].push_back(c);
    else
      return false;
  }
  (void)nGroups;
  auto can = [&](int g) {
    return OptCanPushGbPastJoin(env, g, pstInfo, pcStmt, pstQEP, cols[g].data(), static_cast<int64_t>(cols[g].size()),
                                cols[1 - g].data(), static_cast<int64_t>(cols[1 - g].size()), atTin, &side[1 - g],
                                &aggrTables);
  };
  // Child 0 is tried first, and child 1 just when that fails.
  const int g = can(0) ? 0 : can(1) ? 1 : -1;
  if (g < 0) return false;
  if (atTin < 0 && !(opts & kNextDev)) return false;

  // The grouped side's join columns become grouping columns, at the front.
  std::vector<char*> kept;
  for (char* e = groupBy; e; e = linked(e, semGROUPBY_next))
    if (TablesetIsIn(&side[g], tinOf(pstInfo, groupCol(e, pcStmt)))) kept.push_back(e);
  // The other child's grouping columns leave the list here. They could go because a group fixes
  // the row of that child.
  relink(pcStmt, semQUERY_rpGroupBy, kept);
  PREDMGR* pm = pstInfo->Predmgr;
  for (int64_t k = 0; k < m->sNumKeys; k++) {
    const semPredicate* p = pmGetPredicate(pm, m->aPredIds[k]);
    CSN c = -1;
    // The predicate's low side may lie in either child. If it is in the other child, the high side
    // is the column of the grouped one.
    if (TablesetIsIn(&side[g], p->loTin))
      c = p->loCol;
    else if (TablesetIsIn(&side[1 - g], p->loTin))
      c = p->hiCol;
    XCHECK(env, c >= 0 && "a join column on neither side");
    bool present = false;
    // Keeps a join column that is already grouped by from entering the list twice. For a join on
    // a.x = b.y with a grouped by z, x is added and the list becomes x, z.
    for (char* e : kept) present = present || groupCol(e, pcStmt) == c;
    if (present || c < 0) continue;
    if (XTraced(OPT_TRACE)) XTracePrintf(env, "Group opt: adding group col %lu to pull join above groupby\n",
                                static_cast<unsigned long>(c));
    // Three of the four words are set here, and relink writes the fourth, the next link.
    auto* e = static_cast<char*>(mobAlloc(env, Mob, 4 * sizeof(XLONG)));
    words(e)[semGROUPBY_csn] = c;
    words(e)[semGROUPBY_colSpecd] = semTAG_PROJCOL;
    words(e)[semGROUPBY_ascDesc] = 0;
    kept.insert(kept.begin(), e);
    relink(pcStmt, semQUERY_rpGroupBy, kept);
  }

  // Sorts again, so the front place given to the join columns counts just among equal estimates.
  char* first = CheckGroupingOrder(env, pcStmt, pstInfo);
  // The child's slot is passed, so the new node lands between the join and its old child.
  MakeGroupNode(env, Mob, reinterpret_cast<optAST_t*>(linked(pcStmt, semQUERY_rpAST)), nAggs, first,
                linked(pcStmt, semQUERY_rpProj), pstInfo->astColSymTab, &pstQEP->apstChildNodes[g]);
  // The join's input has changed, so its old cost no longer holds and CostPlan has to work it out
  // again.
  pstQEP->bCosted = 0;
  pstQEP->bPreGroupOp = 0;
  m->bPreGroupJoin = 0;
  OptAddPrefilter(env, Mob, pstInfo, pstQEP, g);
  CostPlan(env, pm, pstInfo->astSQT, pstQEP);
  if (XTraced(OPT_TRACE)) {
    XTracePrintf(env, "************************************************\n");
    XTracePrintf(env, "* Push gb past join after: Added grouping below join: *\n");
    XTracePrintf(env, "************************************************\n");
    optDumpOptimizerPlan(env, pstQEP, nullptr, pstInfo, pcStmt, false);
  }
  return true;
}

// ---- The stage ---------------------------------------------------------------------------

void ProcessGroups(envblock* env, MOB Mob, char* pcStmt, OptimizerInfo_t* pstInfo, QEP_t** ppstQEP,
                   PREDID* aGroupPreds) {
  // Read before the list is cut, so that the choice of a group node rests on the query as written
  // and not on what is left of its list.
  const bool hadGroupBy = linked(pcStmt, semQUERY_rpGroupBy) != nullptr;
  const int64_t nGroups = OptRemoveRedundantGroups(env, pcStmt, pstInfo);
  const bool pushed = ProcessGroupsPushGBPastJoin(env, Mob, pcStmt, pstInfo, *ppstQEP, nGroups);
  char* proj = linked(pcStmt, semQUERY_rpProj);
  if (!proj) return;
  // Duplicates go before the sort and the count of grouping columns in the node built below.
  CheckList(linked(pcStmt, semQUERY_rpGroupBy), proj);
  CheckList(linked(pcStmt, semQUERY_rpOrderBy), proj);
  const XLONG nAggs = word(pcStmt, semQUERY_nAggsBlock);
  // Aggregates without GROUP BY also need a group node, and first is null then.
  if (!pushed && (hadGroupBy || nAggs > 0)) {
    char* first = linked(pcStmt, semQUERY_rpGroupBy);
    if (first) first = CheckGroupingOrder(env, pcStmt, pstInfo);
    MakeGroupNode(env, Mob, reinterpret_cast<optAST_t*>(linked(pcStmt, semQUERY_rpAST)), nAggs, first, proj,
                  pstInfo->astColSymTab, ppstQEP);
  }
  PREDMGR* pm = pstInfo->Predmgr;
  const int64_t n = GetGroupRestrInQuery(pm, aGroupPreds, pstInfo->qsn, pmUNCOVERED);
  int64_t k = 0;
  // Closes the gaps left by negative ids: 7, -1, 9 becomes 7, 9 with k = 2.
  for (int64_t i = 0; i < n; i++)
    if (aGroupPreds[i] >= 0) aGroupPreds[k++] = aGroupPreds[i];
  if (k > 0) {
    // The filter goes over the group node because its predicates speak of finished groups. Marking
    // them covered afterwards keeps a later look for uncovered predicates from finding them again.
    MakeFilterNode(env, pstInfo, Mob, nullptr, aGroupPreds, k, ppstQEP, -1);
    SetCovered(pm, k, aGroupPreds, true);
  } else if (linked(pcStmt, semQUERY_rpHaving)) {
    // No group predicate is left to apply, so the HAVING link is cleared together with the flag.
    words(pcStmt)[semQUERY_rpHaving] = 0;
    words(pcStmt)[semQUERY_bHasGroups] = 0;
  }
}
