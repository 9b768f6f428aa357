// Target lists of INSERT and UPDATE: the INTO list of the statement, the
// projection profile the values are checked against, and for an INSERT the
// defaults of the columns it does not name.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr char kNotNamed = 'a', kNamed = 'v';

// The current schema of the conditions, upper-cased in place as every
// accepted statement leaves it.
const char* currentSchema(envblock* env) {
  if (!env->xactive) return "";
  for (char* s = env->xactive->achCurrentSqlid; *s; ++s) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
  return env->xactive->achCurrentSqlid;
}

[[noreturn]] void refuseColumn(envblock* env, const char* state, int64_t table, const char* name, int64_t code,
                               const char* text) {
  diagAddCond(env, state, 1, table, name, currentSchema(env), -1, nullptr);
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

XLONG* intoNode(envblock* env, MOB Mob, const ddColumn* col, XLONG flags) {
  auto* n = static_cast<XLONG*>(mobAlloc(env, Mob, semINTO_Size * 8));
  memset(n, 0, semINTO_Size * 8);
  n[semINTO_tag] = semTAG_INTO_COL;
  n[semINTO_sColNo] = col->TableId[0];
  n[semINTO_aid] = col->lAid;
  n[semINTO_flags] = (col->sFlags & 0x1) | flags;
  n[semINTO_tin] = -1;
  return n;
}

void append(XLONG*& first, XLONG*& last, XLONG* n, XLONG nextWord) {
  if (last)
    semSetLink(last, nextWord, n);
  else
    first = n;
  last = n;
}

ddColumn** newProfile(envblock* env, MOB Mob, int64_t n) {
  auto** p = static_cast<ddColumn**>(mobAlloc(env, Mob, (n + 1) * static_cast<int64_t>(sizeof(ddColumn*))));
  memset(p, 0, static_cast<size_t>(n + 1) * sizeof(ddColumn*));
  return p;
}

}  // namespace

utlUniqueSet* utlCreateUniqueSet(envblock* envptr, int64_t nValues) {
  const int64_t room = nValues > 0 ? nValues : 1;
  auto* s = static_cast<utlUniqueSet*>(
      hpAlloc(envptr, x_CallHeap, static_cast<int64_t>(sizeof(utlUniqueSet)) + room * 8));
  s->nValues = 0;
  s->nRoom = room;
  s->alValues = reinterpret_cast<int64_t*>(s + 1);
  return s;
}

int64_t utlAddToUniqueSet(envblock* /*envptr*/, utlUniqueSet* pSet, int64_t lValue) {
  for (int64_t i = 0; i < pSet->nValues; ++i)
    if (pSet->alValues[i] == lValue) return 0;
  XASSERT(pSet->nValues < pSet->nRoom);
  if (pSet->nValues >= pSet->nRoom) return 0;
  pSet->alValues[pSet->nValues++] = lValue;
  return 1;
}

void semCreateDefaultLists(envblock* envptr, semTreeInfo* pstSemanticTree, const char* acColIds,
                           ddColumnsOfTable* pTableStar, XLONG** ppcFirstInto, XLONG** ppcLastInto,
                           XLONG** ppcFirstProj, XLONG** ppcLastProj) {
  MOB Mob = pstSemanticTree->Mob;
  XLONG *firstInto = nullptr, *lastInto = nullptr, *firstProj = nullptr, *lastProj = nullptr;
  for (int64_t i = 0; i < pTableStar->sColCount; ++i) {
    if (acColIds[i] != kNotNamed) continue;
    ddColumn* col = pTableStar->apstColumn[i];
    append(firstInto, lastInto, intoNode(envptr, Mob, col, 0x2), semINTO_next);
    semResult_t r{};
    if (col->sFlags & ddCOL_DEFAULT) {
      semSetDefaultValue(envptr, Mob, col, &r, nullptr);
    } else {
      const auto type = static_cast<WdbDataType>(col->stype);
      const bool lob = type == binaryT || type == varbinaryT;
      auto* c = static_cast<XLONG*>(mobAlloc(envptr, Mob, lob ? 48 : 32));
      memset(c, 0, lob ? 48 : 32);
      c[semPCON_tag] = semTAG_PCON;
      c[semPCON_type] = type;
      c[semPCON_isnull] = 1;
      r = {type, semRESULT_SCALAR | 0x20, c};
    }
    append(firstProj, lastProj, semBuildProjNode(envptr, &r, "", Mob, col, r.stype), semPROJNODE_next);
  }
  *ppcFirstInto = firstInto;
  *ppcLastInto = lastInto;
  *ppcFirstProj = firstProj;
  *ppcLastProj = lastProj;
}

int64_t semCheckSetClause(envblock* envptr, semTreeInfo* pstParseTree, semTreeInfo* pstSemanticTree,
                          ddColumnsOfTable* pTableStar, ddColumn*** papProjProfile) {
  MOB Mob = pstSemanticTree->Mob;
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  auto* root = reinterpret_cast<XLONG*>(pstParseTree->pcRoot);
  const bool update = master[semQUERY_tag] == semTAG_UPDATE;
  XLONG* list = nullptr;
  if (update) {
    list = &semParseWord(root, update_rpSetList)[select_item_rpProjList];
  } else {
    XASSERT(root[insertion_rpNamesList] != 0);
    list = &root[insertion_rpNamesList];
  }
  const int64_t n = parse_node_reverse(list);
  const int64_t table = pTableStar->TableId[0];
  utlUniqueSet* seen = nullptr;
  char* marker = nullptr;
  if (update) {
    seen = utlCreateUniqueSet(envptr, n);
  } else {
    if (n > pTableStar->sColCount)
      refuseColumn(envptr, SQLSTATE_COLUMN_TWICE, table, pTableStar->sColCount ? pTableStar->apstColumn[0]->acName : "",
                   -55, "column mismatch");
    marker = static_cast<char*>(hpAlloc(envptr, x_CallHeap, pTableStar->sColCount + 1));
    memset(marker, kNotNamed, static_cast<size_t>(pTableStar->sColCount));
  }
  ddColumn** profile = newProfile(envptr, Mob, n);
  *papProjProfile = profile;

  const XLONG fromText = (update && (root[query_flags] & 0x10)) ? 0x4 : 0;
  XLONG *firstInto = nullptr, *lastInto = nullptr;
  int64_t i = 0;
  for (const XLONG* item = reinterpret_cast<const XLONG*>(*list); item; item = semParseWord(item, 1), ++i) {
    const char* name =
        update ? semParseText(item, sel_setname_rpszField) : reinterpret_cast<const tnode*>(item[2])->symbol;
    int64_t pos = -1;
    ddColumn* col = ddFindColumnInTableStar(envptr, pTableStar, name, &pos);
    if (!col) {
      char upper[136];
      snprintf(upper, sizeof upper, "%s", name);
      for (char* c = upper; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
      refuseColumn(envptr, SQLSTATE_COLUMN_NOT_FOUND, table, upper, -9, "update/insert field not found");
    }
    profile[i] = col;
    append(firstInto, lastInto, intoNode(envptr, Mob, col, fromText), semINTO_next);
    if (update) {
      if (!utlAddToUniqueSet(envptr, seen, col->TableId[0]))
        refuseColumn(envptr, SQLSTATE_COLUMN_TWICE, table, name, -55, "duplicate column specified in set clause");
    } else {
      if (marker[pos] == kNamed)
        refuseColumn(envptr, SQLSTATE_COLUMN_TWICE, table, name, -55, "duplicate column specified in names list");
      marker[pos] = kNamed;
    }
  }
  XASSERT(profile[n] == nullptr);

  if (!update) {
    XLONG *defInto = nullptr, *defIntoLast = nullptr, *defProj = nullptr, *defProjLast = nullptr;
    semCreateDefaultLists(envptr, pstSemanticTree, marker, pTableStar, &defInto, &defIntoLast, &defProj,
                          &defProjLast);
    XASSERT(master[semQUERY_rpProj] == 0);
    if (defProj) semSetLink(master, semQUERY_rpProj, defProj);
    if (defInto) semSetLink(lastInto, semINTO_next, defInto);
  }
  semSetLink(master, semQUERY_rpInto, firstInto);
  master[semQUERY_nCols] = n;
  if (n > SEM_MAX_COL_REFS) {
    static const char kText[] = "unable to add in columns for the into clause";
    diagAddCond(envptr, SQLSTATE_TOO_MANY_COLUMN_REFERENCES, 6, 0, nullptr, nullptr, 0, kText);
    excJump(envptr->exceptions, excError(envptr, -20, "query has too many column references"));
  }
  return n;
}

int64_t semCreateNamesList(envblock* envptr, semTreeInfo* /*pstParseTree*/, semTreeInfo* pstSemanticTree,
                           ddColumnsOfTable* pTableStar, ddColumn*** papProjProfile) {
  MOB Mob = pstSemanticTree->Mob;
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  XASSERT(master[semQUERY_tag] == semTAG_INSERT || master[semQUERY_tag] == semTAG_INSERT_SELECT);
  const int64_t n = pTableStar->sColCount;
  ddColumn** profile = newProfile(envptr, Mob, n);
  XLONG *first = nullptr, *last = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    profile[i] = pTableStar->apstColumn[i];
    append(first, last, intoNode(envptr, Mob, profile[i], 0), semINTO_next);
  }
  *papProjProfile = profile;
  semSetLink(master, semQUERY_rpInto, first);
  return n;
}

void semAddIntoToCSL(envblock* envptr, XLONG /*op*/, const XLONG* pcTable, XLONG* pcQuery, MOB Mob) {
  const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
  ddColumnsOfTable* cols = semTableColumns(envptr, key);
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        for (const XLONG* into = semLinked(pcQuery, semQUERY_rpInto); into; into = semLinked(into, semINTO_next)) {
          for (int64_t i = 0; i < cols->sColCount; ++i) {
            ddColumn* col = cols->apstColumn[i];
            if (col->TableId[0] != into[semINTO_sColNo]) continue;
            semResult_t r{};
            semPutColumnInCSL(envptr, key, pcTable[semTABLE_tin], col->acName, nullptr, pcQuery, 0x1, Mob, col, &r);
            XASSERT(r.pcExpr != nullptr);
            break;
          }
        }
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, cols, false); });
}

int64_t semCheckSetUnion(envblock* envptr, XLONG* pcQuery, semTreeInfo* pstParseTree, semTreeInfo* pstSemanticTree,
                         ddColumnsOfTable* pTableStar) {
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  XASSERT(master[semQUERY_tag] == semTAG_INSERT_SELECT);
  const auto* member = reinterpret_cast<const XLONG*>(pstParseTree->pcRoot);
  const XLONG* names = semParseWord(member, insertion_rpNamesList);
  if (!names) return pTableStar->sColCount;
  int64_t n = 0;
  for (const XLONG* e = names; e; e = semParseWord(e, 1)) ++n;
  const XLONG* p = semLinked(master, semQUERY_rpProj);
  for (int64_t i = 0; p && i < n; ++i) p = semLinked(p, semPROJNODE_next);
  XLONG *first = nullptr, *last = nullptr;
  for (; p; p = semLinked(p, semPROJNODE_next)) {
    auto* c = static_cast<XLONG*>(mobAlloc(envptr, pstSemanticTree->Mob, semPROJCOL_Size * 8));
    memcpy(c, p, semPROJCOL_Size * 8);
    c[semPROJNODE_next] = 0;
    c[semPROJNODE_rpArg] = 0;
    c[semPROJNODE_rpszHeading] = 0;
    semSetLink(c, semPROJNODE_rpArg, semLinked(p, semPROJNODE_rpArg));
    semSetLink(c, semPROJNODE_rpszHeading, semLinked(p, semPROJNODE_rpszHeading));
    append(first, last, c, semPROJNODE_next);
  }
  pcQuery[semQUERY_rpProj] = 0;
  if (first) semSetLink(pcQuery, semQUERY_rpProj, first);
  return n;
}

int64_t semCheckIntoClause(envblock* envptr, semExprInfo* pstExprInfo, ddColumn*** papProjProfile) {
  semTreeInfo* sem = pstExprInfo->pstSemanticTree;
  auto* master = reinterpret_cast<XLONG*>(sem->pcRoot);
  XASSERT(master[semQUERY_tag] == semTAG_SELECT_INTO);
  auto* root = reinterpret_cast<XLONG*>(pstExprInfo->pstParseTree->pcRoot);
  const int64_t n = parse_node_reverse(&root[query_rpInto]);
  ddColumn** profile = newProfile(envptr, sem->Mob, n);
  *papProjProfile = profile;
  utlUniqueSet* seen = utlCreateUniqueSet(envptr, n);
  XLONG *first = nullptr, *last = nullptr;
  int64_t i = 0;
  for (const XLONG* item = semParseWord(root, query_rpInto); item; item = semParseWord(item, 1), ++i) {
    const char* name = semParseText(item, 3);
    semVSTNode_t* v = name ? semLookUp(name, pstExprInfo->pVSL) : nullptr;
    if (!v) semBareError(envptr, -9, "variable not found");
    profile[i] = v->pTypeDesc;
    auto* into = static_cast<XLONG*>(mobAlloc(envptr, sem->Mob, semINTO_Size * 8));
    memset(into, 0, semINTO_Size * 8);
    into[semINTO_tag] = semTAG_INTO_VAR;
    into[semINTO_vsn] = v->lOffset;
    append(first, last, into, semINTO_next);
    if (!utlAddToUniqueSet(envptr, seen, v->lOffset))
      semBareError(envptr, -55, "duplicate variable specified in into list");
  }
  semSetLink(master, semQUERY_rpInto, first);
  return n;
}
