// GROUP BY and ORDER BY lists of a block as grouping and ordering nodes
// naming select-list positions (or the symbol of a column not selected), and
// the grouping rules over the select list and the HAVING condition.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semreferr.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// semChkGrpOdr asserts that the clause node carries the tag belonging to its grpord argument.
constexpr XLONG kGroupByTag = 1052, kOrderByTag = 1046;
// Stored when an ORDER BY item gives no direction; grouping nodes hold 0 there.
constexpr XLONG kDefaultSort = 114;

// The offending name or number goes into errvl1 before the raise, cut to the size of that field.
[[noreturn]] void refuseNaming(envblock* env, const char* value, int64_t code, const char* text) {
  snprintf(env->errvl1, sizeof env->errvl1, "%s", value);
  excRaiseState(env, SQLSTATE_NOT_GROUPED, code, text);
}

[[noreturn]] void refuseAtPosition(envblock* env, int64_t pos, const char* text) {
  char number[24];
  snprintf(number, sizeof number, "%lld", static_cast<long long>(pos));
  refuseNaming(env, number, -126, text);
}

// Reports the column by its table id and name, recording the condition before the jump so that it
// is there when the error is raised.
[[noreturn]] void notGrouped(envblock* env, const semCSTNode_t* sym) {
  diagAddCond(env, SQLSTATE_NOT_GROUPED, 1, sym->TableId, sym->ColName, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -73, "field needs to be grouped"));
  excTerminate(nullptr, nullptr);
}

// Positions count from 1. The result is null past the end, so callers that read the node at once
// must pass a position already checked against the select list.
XLONG* projAt(XLONG* q, int64_t pos) {
  XLONG* p = semLinked(q, semQUERY_rpProj);
  for (int64_t i = 1; p && i < pos; ++i) p = semLinked(p, semPROJNODE_next);
  return p;
}

// State shared by the walk callbacks. pstGroupedFields is a cursor that moves along the sorted
// positions, sFieldNo counts the projections seen so far, and pcProjList is the select list of the
// grouped block, kept so that expressions inside subqueries can be compared with it.
struct GroupingInfo {
  envblock* envptr;
  semGroupedField* pstGroupedFields;
  int64_t sFieldNo;
  XLONG* pcProjList;
};

bool isProjection(semNodeType_t t) {
  return t == semPROJCOL || t == semPROJEXPR || t == semPROJAGG || t == semPROJEXPR_AGG || t == semPROJCON ||
         t == semPROJVAR;
}

// Steps from a reference node to the column behind it; any other node, null included, comes back
// unchanged.
semCSTNode_t* throughMetaRef(XLONG* n) {
  return reinterpret_cast<semCSTNode_t*>(n && n[0] == semTAG_METAREF ? semLinked(n, semMETAREF_rpCol) : n);
}

semWalkDir_t lookForSubQGroupErr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                 void* pInfo);

// Checks a subquery's select list, WHERE and HAVING against the grouping of the block around it. A
// missing part is skipped. The callback differs from the outer one because a subquery's own
// columns are free of the outer grouping; only its outer references matter.
void walkSubquery(envblock* env, XLONG* sub, GroupingInfo* g) {
  if (XLONG* proj = semLinked(sub, semQUERY_rpProj))
    semWalkTree(env, reinterpret_cast<char*>(proj), semPROJFIELD, lookForSubQGroupErr, g, semPreOrder, semRelativePtr,
                nullptr);
  for (XLONG w : {semQUERY_rpWhere, semQUERY_rpHaving})
    if (XLONG* c = semLinked(sub, w))
      semWalkTree(env, reinterpret_cast<char*>(c), semBOOLEANOP, lookForSubQGroupErr, g, semPreOrder, semRelativePtr,
                  nullptr);
}

semWalkDir_t lookForSubQGroupErr(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                 void* pInfo) {
  auto* g = static_cast<GroupingInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semPSM_EXPR: {
      const auto* mine = reinterpret_cast<const char*>(semLinked(n, semPSM_EXPR_rpExpr));
      // An expression equal to one in the grouped block's select list is accepted whole. Stopping
      // the descent keeps the columns inside it from being tested one by one.
      for (XLONG* p = g->pcProjList; p; p = semLinked(p, semPROJNODE_next)) {
        if (p[semPROJNODE_tag] != semTAG_PROJEXPR) continue;
        const XLONG* w = semLinked(p, semPROJEXPR_rpExpr);
        const auto* theirs = reinterpret_cast<const char*>(w ? semLinked(w, semPSM_EXPR_rpExpr) : nullptr);
        if (mine && theirs && semExprCompare(g->envptr, mine, theirs, semRelativePtr) == 0) return semStopDescent;
      }
      return semContinue;
    }
    case semCSL:
    case semCSTNODE: {
      auto* sym = reinterpret_cast<semCSTNode_t*>(n);
      // No outer link means the column belongs to the subquery itself, so the outer grouping does
      // not apply.
      if (!sym->rpOuterCol) return semContinue;
      while (sym->rpOuterCol) sym = throughMetaRef(semLinked(reinterpret_cast<XLONG*>(sym), 2));
      if (!(sym->lFlag & 0x8)) notGrouped(g->envptr, sym);
      return semContinue;
    }
    case semSUBQUERYEXPR:
      // walkSubquery visits the parts that need checking, so the descent stops here to avoid a
      // second pass over them.
      walkSubquery(g->envptr, n, g);
      return semStopDescent;
    default: return semContinue;
  }
}

// Nodes of these two kinds are not entered, so a window inside them does not count for the
// expression being examined.
semWalkDir_t exprHasOlap(char*, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  if (eType == semASL || eType == semSUBQUERYEXPR) return semStopDescent;
  if (eType == window_expr) *static_cast<bool*>(pInfo) = true;
  return semContinue;
}

// Serves both the select list and HAVING. Projections are counted and matched against the grouped
// positions; below an ungrouped one, each column must carry flag 0x8. A HAVING condition starts
// below the projections, so there only the column tests apply.
semWalkDir_t lookForGroupingViolations(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                                       void* pInfo) {
  auto* g = static_cast<GroupingInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (isProjection(eType)) {
    ++g->sFieldNo;
    // The cursor works because the positions are in ascending order without duplicates. With 1 and
    // 3 grouped, field 1 matches and moves the cursor to 3, field 2 is below it and has its
    // columns checked, and field 3 matches again.
    if (g->pstGroupedFields && g->sFieldNo >= g->pstGroupedFields->sFieldNo) {
      if (eType == semPROJAGG || eType == semPROJEXPR_AGG)
        refuseAtPosition(g->envptr, g->sFieldNo, "cannot group by an aggregate function");
      const int64_t grouped = g->pstGroupedFields->sFieldNo;
      g->pstGroupedFields = g->pstGroupedFields->pstNext;
      if (grouped == g->sFieldNo) {
        if (eType == semPROJEXPR && semProjHasOlapWindow(g->envptr, n))
          refuseAtPosition(g->envptr, g->sFieldNo, "cannot group by an OLAP expression");
        // Marks the column as grouped, so that later tests of the same symbol, such as those for
        // HAVING, accept it.
        if (eType == semPROJCOL) reinterpret_cast<semCSTNode_t*>(semLinked(n, semPROJCOL_rpColSym))->lFlag |= 0x8;
        // A grouped projection is valid as a whole, so the columns inside it are not tested.
        return semStopDescent;
      }
    }
    return semContinue;
  }
  switch (eType) {
    case semCSL:
    case semCSTNODE: {
      auto* sym = reinterpret_cast<semCSTNode_t*>(n);
      // A column of an enclosing block has one value for the whole run of this block and therefore
      // needs no grouping.
      if (!(sym->lFlag & 0x8) && !sym->rpOuterCol) notGrouped(g->envptr, sym);
      return semContinue;
    }
    case semSCALARSUBQ:
      // The subquery's own columns carry no grouped flag and would be refused by this callback, so
      // walkSubquery goes through it with the other one.
      walkSubquery(g->envptr, semLinked(n, semSCALARSUBQ_rpSubQuery), g);
      return semStopDescent;
    case semASL:
    case semAGGRLIST:
    // Columns below these nodes are not tested, so an ungrouped column may stand there.
    case semSUBQUERYEXPR: return semStopDescent;
    default: return semContinue;
  }
}

// The position of the first projection headed `name` (case ignored), 0 none.
int64_t headingPosition(XLONG* q, const char* name) {
  int64_t pos = 1;
  for (XLONG* p = semLinked(q, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next), ++pos) {
    // Projections without a heading are passed over but still counted.
    const char* h = semTableText(p, semPROJNODE_rpszHeading);
    if (h && strcasecmp(h, name) == 0) return pos;
  }
  return 0;
}

// The position of the select-list item whose expression equals e, 0 none.
int64_t expressionPosition(envblock* env, const XLONG* select, XLONG* q, const XLONG* e) {
  int64_t pos = 1;
  XLONG* p = semLinked(q, semQUERY_rpProj);
  for (const XLONG* item = select ? semParseWord(select, select_item_rpProjList) : nullptr; item && p;
       item = semParseWord(item, sel_setname_next), p = semLinked(p, semPROJNODE_next), ++pos) {
    // Parse items and projections pair up one to one only while each item is a plain expression.
    // At any other kind the positions could drift apart, so the search gives up with 0.
    if (item[sel_setname_tag] != semTAG_SEL_SETNAME_EXPR) return 0;
    // Both sides come from the parse tree, which holds absolute pointers; the comparison in
    // lookForSubQGroupErr works on the analysed tree and its relative ones. For SELECT B, A+1 ...
    // GROUP BY A+1 the result is 2.
    if (semExprCompare(env, reinterpret_cast<const char*>(semParseWord(item, sel_setname_rpExpr)),
                       reinterpret_cast<const char*>(e), semAbsolutePtr) == 0)
      return pos;
  }
  return 0;
}

}  // namespace

// Inserts a position in ascending order, the order lookForGroupingViolations depends on. Adding 3
// to 1, 4 gives 1, 3, 4; a position already present changes nothing. The head may change, for an
// empty list or a new lowest position, so the caller must store the return value.
semGroupedField* semGroupByFieldNo(envblock* envptr, semGroupedField* pstGroupedFields, int64_t sFieldNo, MOB Mob) {
  semGroupedField* prev = nullptr;
  semGroupedField* at = pstGroupedFields;
  for (; at && at->sFieldNo <= sFieldNo; prev = at, at = at->pstNext)
    if (at->sFieldNo == sFieldNo) return pstGroupedFields;
  auto* cell = static_cast<semGroupedField*>(mobAlloc(envptr, Mob, sizeof(semGroupedField)));
  cell->sFieldNo = sFieldNo;
  cell->pstNext = at;
  if (!prev) return cell;
  prev->pstNext = cell;
  return pstGroupedFields;
}

// Builds the chain of nodes for one clause in the order written; grpord 0 means GROUP BY, anything
// else ORDER BY. Each item is reduced to a select-list position where possible, else to the symbol
// of an unselected column. Run GROUP BY before ORDER BY, because ordering tests the flags that
// grouping sets. An empty list returns null.
XLONG* semChkGrpOdr(envblock* envptr, const XLONG* rpClause, XLONG* rpSelectList, XLONG* pcQuery, MOB Mob,
                    int64_t grpord, semGroupedField** ppstGroupedFields) {
  const bool order = grpord != 0;
  XASSERT(rpClause[0] == (order ? kOrderByTag : kGroupByTag));
  XLONG* q = pcQuery;
  // Grouping refuses a blob anywhere in the select list, whether or not that column is grouped.
  if (!order)
    for (XLONG* p = semLinked(q, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next))
      if (semTypeIsBlob(static_cast<WdbDataType>(p[semPROJNODE_type])))
        excRaiseState(envptr, SQLSTATE_BAD_PICTURE, -11, "blob datatype cannot be projected with groupings");
  XLONG* first = nullptr;
  XLONG* last = nullptr;
  for (const XLONG* item = semParseWord(rpClause, ord_by_clause_rpList); item;
       item = semParseWord(item, order_defn_next)) {
    auto* node = static_cast<XLONG*>(mobAlloc(envptr, Mob, semGROUPBYCOL_Size * 8));
    memset(node, 0, semGROUPBYCOL_Size * 8);
    node[semGROUPBY_ascDesc] = order ? (item[order_defn_dir] ? item[order_defn_dir] : kDefaultSort) : 0;
    // Called once the node is complete, from both the position path and the symbol path, which
    // leaves the loop body early.
    auto append = [&] {
      if (last)
        semSetLink(last, semGROUPBY_next, node);
      else
        first = node;
      last = node;
    };
    const XLONG* e = semParseWord(item, order_defn_rpBy);
    int64_t pos = 0;
    // A smallint constant is a position, not a value: ORDER BY 2 means the second projection. With
    // three projections 1 to 3 are accepted, and 0 or 4 is refused. Constants of other types go to
    // the expression comparison below.
    if (e[semPCON_tag] == semTAG_PCON && e[semPCON_type] == smallintT) {
      pos = static_cast<int16_t>(e[semPCON_value]);
      if (pos < 1 || pos > q[semQUERY_nProjFields])
        excRaiseState(envptr, SQLSTATE_NOT_GROUPED, -30,
                      "column reference in group by exceeds number of projected columns");
    } else if (e[0] == semTAG_FIELD_NAME) {
      auto* name = reinterpret_cast<tnode*>(semParseWord(e, field_name_in_expr_rpstTnode));
      semResult_t r{};
      // Real columns are tried before headings. In SELECT A AS X ... ORDER BY X the heading is
      // used only if no column X can be resolved.
      semResolveFieldRef(envptr, name, q, order ? 0x20 : 0x08, Mob, &r);
      if (!r.pcExpr) {
        pos = headingPosition(q, name->symbol);
        if (!pos) semFoundFieldRefError(envptr, name);
      } else {
        auto* sym = reinterpret_cast<semCSTNode_t*>(r.pcExpr);
        int64_t at = 1;
        // The comparison is by node address, so it relies on the lookup returning the very symbol
        // that the projection links to.
        for (XLONG* p = semLinked(q, semQUERY_rpProj); p && !pos; p = semLinked(p, semPROJNODE_next), ++at)
          if (p[semPROJNODE_tag] == semTAG_PROJCOL && semLinked(p, semPROJCOL_rpColSym) == r.pcExpr) pos = at;
        if (pos) {
          // The node will name the position and not the symbol, so this reference is taken off the
          // symbol's count again.
          --sym->iNumRef;
        } else {
          if (semTypeIsBlob(static_cast<WdbDataType>(sym->stype)))
            excRaiseState(envptr, SQLSTATE_BAD_PICTURE, -11, "blob datatype cannot be used for GROUP BY/ORDER BY");
          const userctrl* user = envptr->xactive;
          // Users with a nonzero compatflg may group or order only by columns that carry flag 0x1.
          if (user && user->compatflg != 0 && !(sym->lFlag & 0x1))
            refuseNaming(envptr, sym->ColName, -70, "grouping or ordering by field that is not selected");
          // In a grouped block the flag must already be set on the column, which is why the GROUP
          // BY clause has to be handled first.
          if (order && (q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups]) && !(sym->lFlag & 0x8))
            refuseNaming(envptr, sym->ColName, -70, "ordering by field that is not grouped");
          if (order && q[semQUERY_bDistinct])
            refuseNaming(envptr, sym->ColName, -70, "ordering by field that is not selected with distinct");
          // The node names the symbol and its position stays 0. The item also stays out of the
          // grouped-field list, which holds select-list positions only.
          semSetLink(node, semGROUPBY_rpCST, sym);
          node[semGROUPBY_colSpecd] = semTAG_PCOL;
          append();
          continue;
        }
      }
    } else {
      pos = expressionPosition(envptr, rpSelectList, q, e);
      if (!pos) excRaiseState(envptr, SQLSTATE_NOT_GROUPED, -30, "unable to find a matching projected expression");
    }
    // Each path that gets here has a position from 1 up to the number of projections, so the
    // result can be read without a null test.
    XLONG* proj = projAt(q, pos);
    if (order && semTypeIsBlob(static_cast<WdbDataType>(proj[semPROJNODE_type])))
      excRaiseState(envptr, SQLSTATE_BAD_PICTURE, -11, "blob datatype cannot be used for GROUP BY/ORDER BY");
    // Setting the flag on the symbol carries the grouping over to every other use of the column,
    // including HAVING, subqueries and ORDER BY.
    if (!order && proj[semPROJNODE_tag] == semTAG_PROJCOL)
      reinterpret_cast<semCSTNode_t*>(semLinked(proj, semPROJCOL_rpColSym))->lFlag |= 0x8;
    node[semGROUPBY_projPos] = pos;
    node[semGROUPBY_colSpecd] = semTAG_PROJEXPR;
    if (!order) *ppstGroupedFields = semGroupByFieldNo(envptr, *ppstGroupedFields, pos, Mob);
    append();
  }
  return first;
}

// Expects the list that semChkGrpOdr built, still sorted. The cursor in g is a copy, so the
// caller's list is unchanged afterwards. With a null list no projection is exempt and each column
// depends on its flag alone.
void semCheckProjForGroupby(envblock* envptr, XLONG* pcQuery, semGroupedField* pstGroupedFields) {
  XLONG* proj = semLinked(pcQuery, semQUERY_rpProj);
  GroupingInfo g{envptr, pstGroupedFields, 0, proj};
  if (proj)
    semWalkTree(envptr, reinterpret_cast<char*>(proj), semPROJFIELD, lookForGroupingViolations, &g, semPreOrder,
                semRelativePtr, nullptr);
}

// Has no positions to match, so a column passes only through the grouped flag; the GROUP BY clause
// must have been processed before. The select list is still passed on for the comparison of
// expressions inside subqueries.
void semCheckHavingForGroupby(envblock* envptr, XLONG* pcQuery) {
  GroupingInfo g{envptr, nullptr, 0, semLinked(pcQuery, semQUERY_rpProj)};
  if (XLONG* having = semLinked(pcQuery, semQUERY_rpHaving))
    semWalkTree(envptr, reinterpret_cast<char*>(having), semBOOLEANOP, lookForGroupingViolations, &g, semPreOrder,
                semRelativePtr, nullptr);
}

bool semProjHasOlapWindow(envblock* envptr, const XLONG* pcProj) {
  if (pcProj[semPROJNODE_tag] != semTAG_PROJEXPR && pcProj[semPROJNODE_tag] != semTAG_PROJEXPR_AGG) return false;
  XLONG* e = semLinked(pcProj, semPROJEXPR_rpExpr);
  // The wrapper node is removed first, so the walk starts at the expression itself.
  if (e && e[0] == semTAG_PSM_EXPR) e = semLinked(e, semPSM_EXPR_rpExpr);
  if (!e) return false;
  bool found = false;
  semWalkTree(envptr, reinterpret_cast<char*>(e), semEXPR, exprHasOlap, &found, semPreOrder, semRelativePtr, nullptr);
  return found;
}
