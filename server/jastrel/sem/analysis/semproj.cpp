// Select lists: one projection node per result column, stars expanded,
// headings given, projection profiles tracked.
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semreferr.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// Turns a block's parsed select list into a chain of projection nodes hung on rpProj, and counts
// them in nProjFields. semChkProjlist picks the route: listed items go through checkSelectList,
// while an empty list projects the FROM tables one after another. An item's expression is resolved
// by semCheckProjectedField, a table's columns by checkProjectedTable, and both build their nodes
// with semBuildProjNode. The profile, an array of column descriptions ended by a null entry, moves
// one step per result column, so that the blocks of a union are compared position by position.
constexpr XLONG kInsertValue = 1007, kUpdateSet = 1027;
constexpr XLONG kDistinct = 1051;

bool isBlob(WdbDataType t) { return t == binaryT || t == varbinaryT; }

void checkDistinctBlob(envblock* env, const XLONG* q, WdbDataType t) {
  if (q[semQUERY_bDistinct] && isBlob(t))
    excRaiseState(env, SQLSTATE_BAD_PICTURE, -11, "blob datatype cannot be projected with distinct");
}

// A profile column of a union keeps the name only while every block heads it so.
void trackProfileName(ddColumn* col, const char* heading, int64_t fieldNum) {
  if (!(col->sFlags & 0x20)) return;
  // A name that has turned into a number stays one: if position 2 is headed A and then B, the name
  // becomes 2, and a later A doesn't bring it back.
  if (col->acName[0] >= '0' && col->acName[0] <= '9') return;
  if (strcmp(col->acName, heading) != 0) snprintf(col->acName, sizeof col->acName, "%lld", static_cast<long long>(fieldNum));
}

// last is taken by reference and moved here, so the caller's chain grows at its end without a
// search. A null last makes the node the block's first.
void append(XLONG* q, XLONG*& last, XLONG* node) {
  if (last)
    semSetLink(last, semPROJNODE_next, node);
  else
    semSetLink(q, semQUERY_rpProj, node);
  last = node;
}

}  // namespace

// Resolves one item and returns its node unlinked; the caller appends it. The node gets two types:
// r's, which may be changed below for a plain query, and orig as semProcessExpr reported it.
XLONG* semCheckProjectedField(envblock* env, const XLONG* item, ddColumn* pOutput, const char* pszHeading,
                              int64_t sFieldNum, semExprInfo* info) {
  XLONG* q = info->pcQuery;
  WdbDataType orig = 0;
  auto* expr = reinterpret_cast<char*>(item[sel_setname_rpExpr]);
  semResult_t* r = semProcessExpr(env, expr, info, pOutput, &orig);
  checkDistinctBlob(env, q, r->stype);
  if (q[semQUERY_tag] == semTAG_QUERY) {
    // Only a select list's item: a marker among an IN list's values is
    // typed by the list.
    if (item[sel_setname_tag] == semTAG_SEL_SETNAME_EXPR &&
        (r->sFlags & (semRESULT_SCALAR | semRESULT_LEAF)) == (semRESULT_SCALAR | semRESULT_LEAF) && r->pcExpr &&
        r->pcExpr[0] == semTAG_HOSTVAR)
      excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Unsupported use of parameter marker");
    if ((r->stype >> 28) == 0x5 && WdbTypeLength(r->stype) != 0)
      r->stype = characterT | WdbTypeLength(r->stype);
  }
  if (q[semQUERY_tag] == semTAG_UPDATE && (r->sFlags & semRESULT_HASAGGR))
    excRaiseState(env, SQLSTATE_NOT_SUPPORTED, -136, "Unsupported use of aggregation in an UPDATE");
  char number[24];
  snprintf(number, sizeof number, "%lld", static_cast<long long>(sFieldNum));
  const char* heading = semParseText(item, sel_setname_rpszHeading);
  // A heading given in the statement wins. Failing that, a column takes the caller's name or else
  // its own, and a computed value takes its position, so a sum in third place is headed 3.
  if (!heading) {
    if (r->sFlags & semRESULT_COLUMN)
      heading = pszHeading ? pszHeading : reinterpret_cast<const semCSTNode_t*>(r->pcExpr)->ColName;
    else
      heading = number;
  }
  if (pOutput) trackProfileName(pOutput, heading, sFieldNum);
  XLONG* node = semBuildProjNode(env, r, heading, info->Mob, pOutput, orig);
  // Emptied only after semBuildProjNode has read r, so that the next item starts with a clean
  // stack.
  mobReset(env, info->ResultStack, 0);
  return node;
}

namespace {

// All columns of one FROM table appended after *last; returns their number.
int64_t checkProjectedTable(envblock* env, XLONG* t, XLONG* q, ddColumn*** profile, XLONG*& last, int64_t sFieldCnt,
                            semExprInfo* info) {
  const char type = static_cast<char>(t[semTABLE_type]);
  const bool subq = type == 'Q' || type == 'Z';
  const int64_t key[2] = {t[semTABLE_obid], t[semTABLE_locid]};
  int64_t count = 0;
  ddColumnsOfTable* cols = nullptr;
  std::vector<ddColumn> subqCols;
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        int64_t n = 0;
        if (subq) {
          n = semSubqColumns(env, t, subqCols);
        } else {
          cols = semTableColumns(env, key);
          n = cols->sColCount;
        }
        const char* corr = semTableText(t, semTABLE_rpszCorrName);
        const char* qualifier = corr ? corr : semTableText(t, semTABLE_rpszTableName);
        for (int64_t i = 0; i < n; ++i) {
          ddColumn* col = subq ? &subqCols[static_cast<size_t>(i)] : cols->apstColumn[i];
          // Numbering runs on across the list: after three earlier columns, a table of two gets 4
          // and 5.
          const int64_t fieldNum = sFieldCnt + i + 1;
          semResult_t r{};
          semPutColumnInCSL(env, key, t[semTABLE_tin], col->acName, nullptr, q, 0x1, info->Mob, col, &r);
          XASSERT(r.pcExpr != nullptr);
          checkDistinctBlob(env, q, r.stype);
          char heading[2 * 136 + 2];
          // With one table in the block the bare name will do. With more, the correlation name, or
          // the table name if there is none, goes in front, as in T.A.
          if (q[semQUERY_nTinsBlock] == 1)
            snprintf(heading, sizeof heading, "%s", col->acName);
          else
            snprintf(heading, sizeof heading, "%s.%s", qualifier, col->acName);
          ddColumn* target = **profile;
          // Taken before semAssignResultToColumn, which gets r by address and may change its type.
          const WdbDataType orig = r.stype;
          if (target) {
            trackProfileName(target, heading, fieldNum);
            semAssignResultToColumn(env, target, &r, info, info->Mob);
            // The null end entry is not stepped over, so the cursor can't run past the array.
            ++*profile;
          }
          append(q, last, semBuildProjNode(env, &r, heading, info->Mob, target, orig));
          ++count;
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (cols) caUnpin(env, cols, false);
      });
  return count;
}

int64_t checkSelectList(envblock* env, XLONG* q, ddColumn** profile, const XLONG* pcProj, semExprInfo* block) {
  // Projection nodes already on the block are set aside and hung behind the listed ones at the
  // end; nProjFields doesn't count them.
  XLONG* defaults = semLinked(q, semQUERY_rpProj);
  q[semQUERY_rpProj] = 0;
  XLONG* last = nullptr;
  int64_t count = 0;
  // The names are NUL-ended strings laid end to end and closed by an empty one. The cursor moves
  // on one string per item, and a block with a parent gets no names.
  const char* names = q[semQUERY_rpParentQuery] ? nullptr : semTableText(q, semQUERY_rpProjNames);
  semExprInfo info{};
  info.ResultStack = mobInstantiate(env, 120, 48, x_CallHeap);
  info.ePurpose = semProjection;
  info.envptr = env;
  info.Mob = block->Mob;
  info.pVSL = block->pVSL;
  info.pstParseTree = block->pstParseTree;
  info.pstSemanticTree = block->pstSemanticTree;
  info.pcCommonSpace = block->pcCommonSpace;
  info.lGregFlag = 0x40;
  info.pcQuery = q;
  info.arpHostVars = block->arpHostVars;
  for (const XLONG* item = pcProj; item; item = semParseWord(item, sel_setname_next)) {
    const char* name = names && *names ? names : nullptr;
    switch (item[sel_setname_tag]) {
      case semTAG_SEL_SETNAME_EXPR:
      case kInsertValue:
      case kUpdateSet: {
        ++count;
        append(q, last, semCheckProjectedField(env, item, *profile, name, count, &info));
        if (*profile) ++profile;
        break;
      }
      case semTAG_SEL_SETNAME_STAR: {
        const char* tname = semParseText(item, sel_setname_star_rpszName);
        XLONG* t = semResolveOuterTable(env, tname, nullptr, q);
        if (!t) semFoundTableRefError(env, nullptr, tname);
        count += checkProjectedTable(env, t, q, &profile, last, count, &info);
        break;
      }
      default: XASSERT(!"select-list item of an unknown kind"); break;
    }
    if (names && *names) names += strlen(names) + 1;
  }
  q[semQUERY_nProjFields] = count;
  XASSERT(count > 0);
  if (last) semSetLink(last, semPROJNODE_next, defaults);
  return count;
}

}  // namespace

void semChkProjlist(envblock* envptr, semExprInfo* pstExprInfo, ddColumn** apProjProfile) {
  // Replaces a null profile by an array holding just the end entry, so the code below needs no
  // separate case for it.
  ddColumn* none[1] = {nullptr};
  ddColumn** profile = apProjProfile ? apProjProfile : none;
  XLONG* q = pstExprInfo->pcQuery;
  auto* parse = reinterpret_cast<XLONG*>(pstExprInfo->pstParseTree->pcRoot);
  XLONG* select = semParseWord(parse, query_rpSelectList);
  q[semQUERY_bDistinct] = select[select_item_allDistinct] == kDistinct ? 1 : 0;
  // The list is reversed in place in the parse tree, so a second pass over the same tree would
  // turn the order back. An UPDATE's list is taken as it stands.
  if (q[semQUERY_tag] != semTAG_UPDATE) parse_node_reverse(&select[select_item_rpProjList]);
  if (const XLONG* first = semParseWord(select, select_item_rpProjList)) {
    checkSelectList(envptr, q, profile, first, pstExprInfo);
    return;
  }
  XLONG* defaults = semLinked(q, semQUERY_rpProj);
  q[semQUERY_rpProj] = 0;
  XLONG* last = nullptr;
  int64_t total = 0;
  XLONG* t = semLinked(q, semQUERY_rpFrom);
  // A block with a parent has its outer-reference table first in FROM; that table's columns are
  // not part of this block's result.
  if (q[semQUERY_rpParentQuery] && t) t = semLinked(t, semTABLE_next);
  for (; t; t = semLinked(t, semTABLE_next)) total += checkProjectedTable(envptr, t, q, &profile, last, total, pstExprInfo);
  q[semQUERY_nProjFields] = total;
  if (last) semSetLink(last, semPROJNODE_next, defaults);
}

// Picks the node's tag from the result's flags, tested in this order: column, aggregate, constant,
// marker, other expression. The node is cleared first, so words that a branch leaves alone, such
// as the next link, are 0.
XLONG* semBuildProjNode(envblock* envptr, const semResult_t* pstExpr, const char* pszHeading, MOB Mob,
                        ddColumn* pColumn, WdbDataType sOrigType) {
  auto* p = static_cast<XLONG*>(mobAlloc(envptr, Mob, semPROJCOL_Size * 8));
  memset(p, 0, semPROJCOL_Size * 8);
  p[semPROJNODE_origtype] = sOrigType;
  p[semPROJNODE_type] = pstExpr->stype;
  const int64_t f = pstExpr->sFlags;
  if (f & semRESULT_COLUMN) {
    p[semPROJNODE_tag] = semTAG_PROJCOL;
    semSetLink(p, semPROJCOL_rpColSym, pstExpr->pcExpr);
    auto* sym = reinterpret_cast<semCSTNode_t*>(pstExpr->pcExpr);
    p[semPROJNODE_domain] = sym->DomainId;
    sym->lFlag |= 0x1;
  } else if (f & semRESULT_AGGREGATE) {
    p[semPROJNODE_tag] = semTAG_PROJAGG;
    semSetLink(p, semPROJAGG_rpAggSym, pstExpr->pcExpr);
    const XLONG* agg = pstExpr->pcExpr;
    const XLONG op = agg[semAGGRLIST_op];
    // For these three operators over a column the result keeps its argument's domain; other
    // aggregates leave the domain at 0 here.
    if (agg[semAGGRLIST_parameterType] == semTAG_PCOL && (op == 3 || op == 4 || op == 20)) {
      const auto* arg = reinterpret_cast<const semCSTNode_t*>(semLinked(agg, semCOLAGGR_rpCSL));
      if (arg) p[semPROJNODE_domain] = arg->DomainId;
    }
  } else if ((f & (semRESULT_SCALAR | semRESULT_LEAF)) == (semRESULT_SCALAR | semRESULT_LEAF) &&
             pstExpr->pcExpr[0] == semTAG_PCON) {
    p[semPROJNODE_tag] = semTAG_PROJCON;
    semSetLink(p, semPROJCON_rpExpr, pstExpr->pcExpr);
  } else if ((f & (semRESULT_SCALAR | semRESULT_LEAF)) == (semRESULT_SCALAR | semRESULT_LEAF)) {
    XASSERT(pstExpr->pcExpr[0] == semTAG_HOSTVAR);
    p[semPROJNODE_tag] = semTAG_PROJVAR;
    // A marker's node holds a sequence number and no link to an expression, so a reader of the
    // chain has to look at the tag before following an argument.
    p[semPROJVAR_sequence] = pstExpr->pcExpr[semHOSTVAR_sequence];
  } else {
    p[semPROJNODE_tag] = (f & semRESULT_HASAGGR) ? 2164 : 2125;
    semSetLink(p, semPROJEXPR_rpExpr, semWrapInPsmExpr(envptr, Mob, pstExpr));
  }
  semSetLink(p, semPROJNODE_rpszHeading, semCopyText(envptr, Mob, pszHeading ? pszHeading : ""));
  if (pColumn) {
    // A node that optProjIsCon accepts adopts the profile's domain first, so it can't cause a
    // mismatch below. With profile domain 40, a column of domain 41 does, and the profile falls
    // back to the domain utlGetDomainId gives for its type.
    if (optProjIsCon(p)) p[semPROJNODE_domain] = pColumn->lDomainId;
    if ((pColumn->sFlags & 0x20) && pColumn->lDomainId != p[semPROJNODE_domain])
      pColumn->lDomainId = static_cast<int64_t>(utlGetDomainId(envptr, static_cast<WdbDataType>(pColumn->stype)));
  }
  return p;
}
