// FROM-list analysis for named tables: numbered table instances, exposed
// names, the first column of every table, and table-name resolution.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/sem/semfrom.h"
#include "server/jastrel/sem/semqueryint.h"
#include "server/jastrel/sem/semsym.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"

namespace {

// Tags of a FROM item's node; they choose the branch in semCheckFromList.
constexpr XLONG kTableName = 129, kJoinedTable = 130, kSubqTable = 131, kRemoteTable = 132;

// Records the condition before raising the error, because control does not come back from the
// jump. The closing excTerminate keeps the noreturn promise.
[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t kind, const char* objname,
                         const char* schema, const char* condText, int64_t code, const char* message) {
  diagAddCond(env, sqlstate, kind, 0, objname, schema, 0, condText);
  excJump(env->exceptions, excError(env, code, message));
  excTerminate(nullptr, nullptr);
}

// Compares without regard to case. A null name matches nothing, not even another null.
bool sameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

// The size is the text plus its terminator, rounded up to a multiple of 8: length 7 takes 8 bytes,
// length 8 takes 16.
char* semCopyText(envblock* envptr, MOB Mob, const char* text) {
  const size_t n = strlen(text);
  auto* c = static_cast<char*>(mobAlloc(envptr, Mob, static_cast<int64_t>((n + 8) & ~size_t{7})));
  memcpy(c, text, n + 1);
  return c;
}

// Must not return: the cases in semCheckFromList that call it have no break and would fall
// through.
void semNotAnalysedYet(envblock* envptr, const char* what) {
  char text[200];
  snprintf(text, sizeof text, "%s: not analysed yet", what);
  diagAddCond(envptr, "0A000", 6, 0, nullptr, nullptr, 0, text);
  excJump(envptr->exceptions, excError(envptr, -64, text));
  excTerminate(nullptr, nullptr);
}

// The list comes back still pinned, so the caller has to unpin it. An empty list is unpinned here
// before the jump, since no caller would get the pointer; a null result raises the same error.
ddColumnsOfTable* semTableColumns(envblock* envptr, const int64_t* key) {
  ddColumnsOfTable* cols = ddLookupColumnsOfTable(envptr, key);
  if (cols && cols->sColCount > 0) return cols;
  if (cols) caUnpin(envptr, cols, false);
  excJump(envptr->exceptions,
          excCatalog(envptr, static_cast<uint64_t>(key[0]), "system.columns", "table without columns"));
  excTerminate(nullptr, nullptr);
}

void semCheckFromList(envblock* envptr, semExprInfo* pstExprInfo, const int64_t* SubjectTable) {
  XLONG* q = pstExprInfo->pcQuery;
  const XLONG* parse = reinterpret_cast<const XLONG*>(pstExprInfo->pstParseTree->pcRoot);
  for (const XLONG* ref = semParseWord(parse, query_rpFromList); ref; ref = semParseWord(ref, table_ref_next)) {
    const XLONG* item = semParseWord(ref, table_ref_rpItem);
    if (!item) continue;
    switch (item[table_name_tag]) {
      case kTableName: {
        // The table has to be numbered and linked first, because its first column is entered under
        // the instance number semAddTable assigns.
        XLONG* t = semAddTable(envptr, pstExprInfo->pstSemanticTree, pstExprInfo->pstParseTree, item, q,
                               SubjectTable);
        semAddFirstColumnToCSL(envptr, t, q, pstExprInfo->Mob);
        break;
      }
      case kJoinedTable: semCheckJoinedTable(envptr, item, pstExprInfo, SubjectTable, nullptr); break;
      case kSubqTable: semNotAnalysedYet(envptr, "derived table");
      case kRemoteTable: semNotAnalysedYet(envptr, "remote statement table");
      default: break;
    }
  }
}

// Appends one table instance to two chains at once: that of its query block, used for name
// resolution, and that of the whole statement, kept in the master block. A null pcTable adds a
// nameless instance of type B that skips the catalog and goes by the name "_@".
XLONG* semAddTable(envblock* envptr, semTreeInfo* pstSemanticTree, semTreeInfo* pstParseTree, const XLONG* pcTable,
                   XLONG* pcQuery, const int64_t* /*SubjectTable: for joined tables*/) {
  XLONG* master = semMasterOf(pcQuery);
  XASSERT(reinterpret_cast<char*>(master) == pstSemanticTree->pcRoot);
  XLONG* lastOfStatement = semLinked(master, semQUERY_rpTableListEnd);
  XLONG* lastOfBlock = semLinked(pcQuery, semQUERY_rpLastTableOfBlock);
  MOB Mob = pstSemanticTree->Mob;

  const char* location = nullptr;
  const char* schema = "_@";
  const char* name = "_@";
  const char* corr = nullptr;
  if (pcTable) {
    location = semParseText(pcTable, table_name_rpszLocationName);
    schema = semParseText(pcTable, table_name_rpszAuthId);
    // An unqualified name takes the current SQLID as its schema, or an empty one when xactive is
    // null, so schema is not null from here on.
    if (!schema) schema = envptr->xactive ? envptr->xactive->achCurrentSqlid : "";
    name = semParseText(pcTable, table_name_rpszTableName);
    corr = semParseText(pcTable, table_name_rpszCorrName);
    // Tested before the catalog lookup, so that a name defined by WITH is not looked up as a
    // stored table.
    if (pstParseTree && pstParseTree->pcWith) {
      for (const XLONG* w = reinterpret_cast<const XLONG*>(pstParseTree->pcWith); w;
           w = semParseWord(w, table_ref_next)) {
        const XLONG* sub = semParseWord(w, table_ref_rpItem);
        if (sub && sameName(semParseText(sub, subq_table_rpszCorrName), name))
          semNotAnalysedYet(envptr, "reference to a WITH element");
      }
    }
  }

  auto* t = static_cast<XLONG*>(mobAlloc(envptr, Mob, semTABLE_Size * 8));
  memset(t, 0, semTABLE_Size * 8);
  t[semTABLE_tag] = 9;
  // The number is the count before the increment, so instances run from 0 across the whole
  // statement and the highest accepted one is semMAX_TINS - 1.
  t[semTABLE_tin] = master[semQUERY_nTins];
  if (++master[semQUERY_nTins] > semMAX_TINS) {
    if (pcTable)
      refuse(envptr, "O0200", 10, name, schema, nullptr, -20, "query has too many table references");
    refuse(envptr, "O0200", 6, nullptr, nullptr, "unable to add a table for subquery outer references", -20,
           "query has too many table references");
  }
  ++pcQuery[semQUERY_nTinsBlock];
  semSetLink(t, semTABLE_rpPrevTable, lastOfStatement);

  if (pcTable) {
    ddTable* d = semCheckTable(envptr, location, schema, name);
    // Copy what is needed from the catalog entry while it is pinned; d must not be used after the
    // unpin.
    t[semTABLE_obid] = d->Obid[0];
    t[semTABLE_locid] = d->Obid[1];
    t[semTABLE_type] = d->cType;
    caUnpin(envptr, d, false);
  } else {
    t[semTABLE_type] = 'B';
  }
  if (corr) semSetLink(t, semTABLE_rpszCorrName, semCopyText(envptr, Mob, corr));
  semSetLink(t, semTABLE_rpszTableName, semCopyText(envptr, Mob, name));
  semSetLink(t, semTABLE_rpszAuthId, semCopyText(envptr, Mob, schema));

  // Has to run before the new table is linked into the block: once in the chain, it would find
  // itself and every table would be refused as a duplicate.
  if (semExposedNameAlreadyExists(envptr, pcQuery, corr, schema, name)) {
    if (corr)
      refuse(envptr, "K0700", 6, nullptr, nullptr, "correlation name not unique", -34, "correlation name not unique");
    refuse(envptr, "K0700", 10, name, schema, nullptr, -34, "correlation name not unique");
  }

  // The first table of a block hangs from the block itself, later ones from their predecessor. The
  // statement chain below works the same way from the master block, and both tail links must then
  // move to t for the next call.
  if (lastOfBlock)
    semSetLink(lastOfBlock, semTABLE_next, t);
  else
    semSetLink(pcQuery, semQUERY_rpFrom, t);
  if (lastOfStatement)
    semSetLink(lastOfStatement, semTABLE_rpNextTable, t);
  else
    semSetLink(master, semQUERY_rpTableList, t);
  semSetLink(master, semQUERY_rpTableListEnd, t);
  semSetLink(pcQuery, semQUERY_rpLastTableOfBlock, t);
  return t;
}

void semAddFirstColumnToCSL(envblock* envptr, XLONG* pcTable, XLONG* pcQuery, MOB Mob) {
  const char type = static_cast<char>(pcTable[semTABLE_type]);
  if (type == 'Q' || type == 'Z') semNotAnalysedYet(envptr, "column of a derived table");
  const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
  // Declared outside the protected body so that the cleanup can see it. It stays null if the
  // lookup itself raises the error, and then nothing is unpinned.
  ddColumnsOfTable* cols = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        // The list is in column order: its first entry is the lowest existing
        // number, however many numbers were dropped before it.
        cols = semTableColumns(envptr, key);
        ddColumn* first = cols->apstColumn[0];
        semResult_t r{};
        semPutColumnInCSL(envptr, key, pcTable[semTABLE_tin], first->acName, nullptr, pcQuery, 0x80, Mob, first, &r);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (cols) caUnpin(envptr, cols, false);
      });
}

XLONG* semResolveTableRef(envblock* /*envptr*/, const char* pszName, const char* pszAuthId, XLONG* pcQuery) {
  for (XLONG* t = semLinked(pcQuery, semQUERY_rpFrom); t; t = semLinked(t, semTABLE_next)) {
    if (const char* corr = semTableText(t, semTABLE_rpszCorrName)) {
      if (!pszAuthId && sameName(corr, pszName)) return t;
    } else if (sameName(semTableText(t, semTABLE_rpszTableName), pszName) &&
               (!pszAuthId || sameName(semTableText(t, semTABLE_rpszAuthId), pszAuthId))) {
      return t;
    }
  }
  return nullptr;
}

// Searches from the innermost block outward, so an inner table hides an outer one exposed under
// the same name.
XLONG* semResolveOuterTable(envblock* envptr, const char* pszName, const char* pszAuthId, XLONG* pcQuery) {
  for (XLONG* q = pcQuery; q; q = semLinked(q, semQUERY_rpParentQuery))
    if (XLONG* t = semResolveTableRef(envptr, pszName, pszAuthId, q)) return t;
  return nullptr;
}

// S1.T and S2.T may stand side by side, as their schemas differ. A correlation name is looked up
// without a schema, so a new T clashes with an earlier S1.T that has no correlation name.
XLONG* semExposedNameAlreadyExists(envblock* envptr, XLONG* pcQuery, const char* pszCorrName,
                                   const char* pszAuthId, const char* pszTableName) {
  if (pszCorrName) return semResolveTableRef(envptr, pszCorrName, nullptr, pcQuery);
  return semResolveTableRef(envptr, pszTableName, pszAuthId, pcQuery);
}
