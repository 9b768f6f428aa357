// FROM-list analysis for named tables: numbered table instances, exposed
// names, the first column of every table, and table-name resolution.
#include <strings.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <vector>

#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {


// Records the condition in the diagnostics first and only then leaves through excJump, so the
// condition is already in place when the error is raised. The excTerminate call closes the path
// behind the jump, which lets the function be [[noreturn]] and spares callers a return after a
// refusal.
[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t kind, const char* objname,
                         const char* schema, const char* condText, int64_t code, const char* message) {
  diagAddCond(env, sqlstate, kind, 0, objname, schema, 0, condText);
  excJump(env->exceptions, excError(env, code, message));
  excTerminate(nullptr, nullptr);
}

// A null on either side never matches, so two missing names do not count as equal. Case is
// ignored.
bool sameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// A new table node at the end of the block's chain and of the statement's.
void linkTable(XLONG* master, XLONG* pcQuery, XLONG* t, XLONG* lastOfBlock, XLONG* lastOfStatement) {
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
}

}  // namespace

// The copy lives in Mob and goes away with it. The size is the length plus the terminator, rounded
// up to a multiple of 8: 7 characters take 8 bytes, 8 characters take 16. The text must not be
// null, since strlen reads it at once.
char* semCopyText(envblock* envptr, MOB Mob, const char* text) {
  const size_t n = strlen(text);
  auto* c = static_cast<char*>(mobAlloc(envptr, Mob, static_cast<int64_t>((n + 8) & ~size_t{7})));
  memcpy(c, text, n + 1);
  return c;
}

// Raises a not-supported error for a construct the analysis does not handle. A long name is cut to
// fit the 200-byte buffer.
void semNotAnalysedYet(envblock* envptr, const char* what) {
  char text[200];
  snprintf(text, sizeof text, "%s: not analysed yet", what);
  excRaiseState(envptr, SQLSTATE_NOT_SUPPORTED, -64, text);
}

// Hands back a column list that is still pinned and has at least one entry, so callers may read
// entry 0 without a test but must call caUnpin themselves. An empty list is unpinned here before
// the error is raised, because the caller never receives a pointer to release.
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
  // Items are taken in the order written, and that order fixes both the table numbers and the
  // order in which names are later searched.
  for (const XLONG* ref = semParseWord(parse, query_rpFromList); ref; ref = semParseWord(ref, table_ref_next)) {
    const XLONG* item = semParseWord(ref, table_ref_rpItem);
    if (!item) continue;
    // The tag is read through table_name_tag for each kind of item, so this relies on all the item
    // nodes keeping their tag in the same word.
    switch (item[table_name_tag]) {
      case semTAG_TABLE_NAME: {
        XLONG* t = semAddTable(envptr, pstExprInfo->pstSemanticTree, pstExprInfo->pstParseTree, item, q,
                               SubjectTable);
        // The first column can be added only once the table is linked and numbered, as it is
        // entered under the number in semTABLE_tin.
        semAddFirstColumnToCSL(envptr, t, q, pstExprInfo->Mob);
        break;
      }
      // This branch adds no first column itself; the joined tables are left entirely to
      // semCheckJoinedTable.
      case semTAG_JOINED_TABLE: semCheckJoinedTable(envptr, item, pstExprInfo, SubjectTable, nullptr); break;
      case semTAG_SUBQ_TABLE:
      case semTAG_REMOTE_TABLE: {
        XLONG* t = semAddSubqTable(envptr, const_cast<XLONG*>(item), pstExprInfo, SubjectTable);
        semAddFirstColumnToCSL(envptr, t, q, pstExprInfo->Mob);
        break;
      }
      default: break;
    }
  }
}

// Adds one table instance to the block and returns its node. The name may turn out to be a WITH
// element, in which case semAddSubqTable builds the node instead. A null pcTable asks for a table
// without a catalog entry: it gets type 'B' and the placeholder names.
XLONG* semAddTable(envblock* envptr, semTreeInfo* pstSemanticTree, semTreeInfo* pstParseTree, const XLONG* pcTable,
                   XLONG* pcQuery, const int64_t* /*SubjectTable: for joined tables*/) {
  XLONG* master = semMasterOf(pcQuery);
  XASSERT(reinterpret_cast<char*>(master) == pstSemanticTree->pcRoot);
  // Both tails are read before anything is linked, since linkTable needs the old ends of the
  // chains.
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
    // An unqualified name takes the current SQLID as its schema, so the node, the catalog lookup
    // and the duplicate check all work with the same qualified name.
    if (!schema) schema = envptr->xactive ? envptr->xactive->achCurrentSqlid : "";
    name = semParseText(pcTable, table_name_rpszTableName);
    corr = semParseText(pcTable, table_name_rpszCorrName);
    if (pstParseTree && pstParseTree->pcWith) {
      // WITH elements are searched before the catalog, so an element hides a catalog table of the
      // same name.
      for (const XLONG* w = reinterpret_cast<const XLONG*>(pstParseTree->pcWith); w;
           w = semParseWord(w, table_ref_next)) {
        XLONG* sub = semParseWord(w, table_ref_rpItem);
        if (!sub || !sameName(semParseText(sub, subq_table_rpszCorrName), name)) continue;
        // The counter is above zero only while the element's own body is being analysed. The first
        // reference raises it from 0 to 1; if the body names the element again, that inner
        // reference sees 1 and is refused instead of recursing without end.
        if (sub[subq_table_nDepth] > 0)
          refuse(envptr, SQLSTATE_NOT_SUPPORTED, 6, nullptr, nullptr, "recursively self referencing with clause", -60,
                 "recursively self referencing with clause");
        // Each reference analyses the element anew: its own instance and tree.
        ++sub[subq_table_nDepth];
        // Only these three fields are filled in because semAddSubqTable reads no others; it takes
        // its memory object from the semantic tree, not from the context.
        semExprInfo ctx{};
        ctx.pcQuery = pcQuery;
        ctx.pstParseTree = pstParseTree;
        ctx.pstSemanticTree = pstSemanticTree;
        XLONG* t = semAddSubqTable(envptr, sub, &ctx, nullptr);
        // semAddSubqTable has stored the element's own name as correlation name. A correlation
        // name written at this reference replaces it, so WITH X ... FROM X A exposes A.
        if (corr) semSetLink(t, semTABLE_rpszCorrName, semCopyText(envptr, pstSemanticTree->Mob, corr));
        --sub[subq_table_nDepth];
        return t;
      }
    }
  }

  auto* t = static_cast<XLONG*>(mobAlloc(envptr, Mob, semTABLE_Size * 8));
  memset(t, 0, semTABLE_Size * 8);
  t[semTABLE_tag] = 9;
  // Numbers start at 0 and are drawn from the master block, so they are unique across all blocks
  // that share this master. The counter is raised before the test, which keeps valid numbers in
  // the range 0 to semMAX_TINS - 1.
  t[semTABLE_tin] = master[semQUERY_nTins];
  if (++master[semQUERY_nTins] > semMAX_TINS) {
    if (pcTable)
      refuse(envptr, SQLSTATE_TOO_MANY_TABLES, 10, name, schema, nullptr, -20, "query has too many table references");
    refuse(envptr, SQLSTATE_TOO_MANY_TABLES, 6, nullptr, nullptr, "unable to add a table for subquery outer references",
           -20, "query has too many table references");
  }
  ++pcQuery[semQUERY_nTinsBlock];
  semSetLink(t, semTABLE_rpPrevTable, lastOfStatement);

  if (pcTable) {
    // The descriptor belongs to the cache, so the ids and the type are copied into the node before
    // it is unpinned. It must not be touched after that.
    ddTable* d = semCheckTable(envptr, location, schema, name);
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

  // This has to run before linkTable, or the new table would find itself and always be refused.
  // FROM T A, T B passes because the names A and B differ, whereas FROM T, T is refused.
  if (semExposedNameAlreadyExists(envptr, pcQuery, corr, schema, name)) {
    if (corr)
      refuse(envptr, SQLSTATE_CORRELATION_NOT_UNIQUE, 6, nullptr, nullptr, "correlation name not unique", -34,
             "correlation name not unique");
    refuse(envptr, SQLSTATE_CORRELATION_NOT_UNIQUE, 10, name, schema, nullptr, -34, "correlation name not unique");
  }

  linkTable(master, pcQuery, t, lastOfBlock, lastOfStatement);
  return t;
}

// Builds the node for a nested query ('Q') or a remote statement ('Z'). Neither has a catalog
// entry, so the object ids stay 0 from the memset and the columns come from the tree hung on
// semTABLE_rpViewTree.
XLONG* semAddSubqTable(envblock* envptr, XLONG* pcTable, semExprInfo* pstExprInfo, const int64_t* /*SubjectTable*/) {
  XLONG* pcQuery = pstExprInfo->pcQuery;
  semTreeInfo* tree = pstExprInfo->pstSemanticTree;
  XLONG* master = semMasterOf(pcQuery);
  XASSERT(reinterpret_cast<char*>(master) == tree->pcRoot);
  XLONG* lastOfStatement = semLinked(master, semQUERY_rpTableListEnd);
  XLONG* lastOfBlock = semLinked(pcQuery, semQUERY_rpLastTableOfBlock);
  MOB Mob = tree->Mob;
  const XLONG kind = pcTable[subq_table_tag];
  XASSERT(kind == semTAG_SUBQ_TABLE || kind == semTAG_REMOTE_TABLE);
  const bool derived = kind == semTAG_SUBQ_TABLE;
  const char* placeholder = derived ? "_&" : "_*";
  const char* corr = semParseText(pcTable, derived ? subq_table_rpszCorrName : remote_table_rpszCorrName);

  auto* t = static_cast<XLONG*>(mobAlloc(envptr, Mob, semTABLE_Size * 8));
  memset(t, 0, semTABLE_Size * 8);
  t[semTABLE_tag] = 9;
  t[semTABLE_tin] = master[semQUERY_nTins];
  if (++master[semQUERY_nTins] > semMAX_TINS)
    refuse(envptr, SQLSTATE_TOO_MANY_TABLES, 6, nullptr, nullptr, "unable to add a table for a nested table expression",
           -20, "query has too many table references");
  ++pcQuery[semQUERY_nTinsBlock];
  semSetLink(t, semTABLE_rpPrevTable, lastOfStatement);
  t[semTABLE_type] = derived ? 'Q' : 'Z';
  semSetLink(t, semTABLE_rpszCorrName, semCopyText(envptr, Mob, corr ? corr : ""));
  semSetLink(t, semTABLE_rpszTableName, semCopyText(envptr, Mob, placeholder));
  semSetLink(t, semTABLE_rpszAuthId, semCopyText(envptr, Mob, placeholder));
  if (semExposedNameAlreadyExists(envptr, pcQuery, corr ? corr : "", placeholder, placeholder))
    refuse(envptr, SQLSTATE_CORRELATION_NOT_UNIQUE, 6, nullptr, nullptr, "correlation name not unique", -34,
           "correlation name not unique");
  // The table is linked before its body is analysed, while the tails saved at the top are still
  // the current ones.
  linkTable(master, pcQuery, t, lastOfBlock, lastOfStatement);

  if (!derived) {
    // The remote statement is handed over as text with its connection name; there is no parse tree
    // to analyse here, and a column name list is not looked at on this path.
    semSetLink(t, semTABLE_rpViewTree,
               semRemoteTree(envptr, Mob, semParseText(pcTable, remote_table_rpszConnName),
                                  semParseText(pcTable, remote_table_rpszStmt)));
    return t;
  }
  // A statement of its own in the same memory object, checked for the
  // request's user as the binding of the request set it.
  semTreeInfo parse = *pstExprInfo->pstParseTree;
  // The change goes into a copy, so the outer parse tree keeps its root. The copy still carries
  // pcWith, which keeps the WITH elements visible inside the body and lets the depth counter catch
  // a self reference there.
  parse.pcRoot = reinterpret_cast<char*>(pcTable[subq_table_rpQuery]);
  parse.psnProjNames = nullptr;
  semTreeInfo nested = *tree;
  // A null root makes the nested statement start its own tree, while the copied Mob keeps its
  // nodes in the same memory as the outer ones.
  nested.pcRoot = nullptr;
  nested.bRoutine = false;
  const userctrl* u = envptr->xactive;
  XLONG* root = nullptr;
  {
    // The braces limit the changed sysman value to the build of the nested tree. Without a user it
    // is 0.
    semSysmanRestore restore(envptr);
    envptr->sysman = u && (u->supper == 1 || (u->receipt & 0x20000000)) ? 1 : 0;
    root = semBuildIntermediateTree(envptr, &parse, 6, nullptr, &nested, semLinked(master, semQUERY_rpVST));
  }
  semSetLink(t, semTABLE_rpViewTree, root);

  // Without a name list the projections keep the headings the body gave them.
  const XLONG* name = semParseWord(pcTable, subq_table_rpNames);
  if (!name) return t;
  XLONG* proj = semLinked(root, semQUERY_rpProj);
  // Names and projections advance together, and each name replaces one heading; semGetSubqColumn
  // later finds the column by that new heading.
  for (; name && proj; name = semParseWord(name, name_defn_next), proj = semLinked(proj, semPROJNODE_next)) {
    const auto* sym = reinterpret_cast<const tnode*>(name[name_defn_rpstTnode]);
    // strnlen bounds the read to the symbol array, so a symbol that fills it without a terminator
    // is not read past its end.
    if (strnlen(sym->symbol, sizeof sym->symbol) > 128)
      refuse(envptr, SQLSTATE_NOT_SUPPORTED, 6, nullptr, nullptr, "field name too long", -60, "field name too long");
    semSetLink(proj, semPROJNODE_rpszHeading, semCopyText(envptr, Mob, sym->symbol));
  }
  // Both chains must end at the same time. Two names over three projections leave proj set, three
  // names over two projections leave name set, and either is refused.
  if (name || proj)
    refuse(envptr, SQLSTATE_NOT_SUPPORTED, 6, nullptr, nullptr, "field list does not match project count", -60,
           "field list does not match project count");
  return t;
}

namespace {

// The column at position pos (from 1) of a derived or remote-statement
// table into desc; false past the last one. Type and domain come from the
// union's projection when the block carries one.
bool subqColumnAt(envblock* env, ddColumn* desc, const XLONG* t, const XLONG* proj, const XLONG* uproj, int64_t pos) {
  const XLONG* typed = uproj ? uproj : proj;
  *desc = ddColumn{};
  desc->stype = typed[semPROJNODE_type];
  // A projection with domain 0 has none of its own and gets the domain of its type.
  desc->lDomainId = typed[semPROJNODE_domain]
                        ? typed[semPROJNODE_domain]
                        : static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(desc->stype)));
  desc->sFlags = t[semTABLE_type] == 'Q' ? 64 : 128;
  // The first word holds the column's position instead of a table id, which tells apart the
  // columns of one derived table.
  desc->TableId[0] = pos;
  desc->TableId[1] = t[semTABLE_obid];
  desc->TableId[2] = t[semTABLE_locid];
  const char* heading = semTableText(proj, semPROJNODE_rpszHeading);
  if (!heading) heading = "";
  // Only the part after the last dot is kept, so a heading T.PRICE gives the column PRICE.
  if (const char* dot = strrchr(heading, '.')) heading = dot + 1;
  size_t i = 0;
  // Names are stored in upper case and cut at 128 characters. semGetSubqColumn prepares the wanted
  // name in the same way, which is why a plain strcmp is enough there.
  for (; heading[i] && i < 128; ++i) desc->acName[i] = static_cast<char>(toupper(static_cast<unsigned char>(heading[i])));
  desc->acName[i] = 0;
  return true;
}

}  // namespace

// Finds a column by name, or returns the first column when pcName is null. The result is null when
// the table has no tree or no column matches; after a failed search pstColumn still holds the last
// column examined, so only the return value tells.
ddColumn* semGetSubqColumn(envblock* envptr, ddColumn* pstColumn, XLONG* pcTable, const char* pcName) {
  const XLONG* root = semLinked(pcTable, semTABLE_rpViewTree);
  if (!root) return nullptr;
  const XLONG* u = semLinked(root, semQUERY_rpUnionExpr);
  const XLONG* uproj = u ? semLinked(u, semUNION_rpProj) : nullptr;
  char wanted[136] = {};
  if (pcName)
    for (size_t i = 0; pcName[i] && i < 128; ++i)
      wanted[i] = static_cast<char>(toupper(static_cast<unsigned char>(pcName[i])));
  bool found = false;
  int64_t pos = 1;
  // The union's projection moves in step with the block's own. If it is absent or ends early,
  // uproj is null and subqColumnAt falls back to the block's types.
  for (const XLONG* p = semLinked(root, semQUERY_rpProj); p;
       p = semLinked(p, semPROJNODE_next), uproj = uproj ? semLinked(uproj, semPROJNODE_next) : nullptr, ++pos) {
    // After a match the scan goes on to detect ambiguity, using a separate descriptor so that the
    // match is not overwritten. With headings A, B, A a search for a matches at position 1 and is
    // refused at position 3.
    if (found) {
      ddColumn later{};
      subqColumnAt(envptr, &later, pcTable, p, uproj, pos);
      if (strcmp(later.acName, wanted) == 0) {
        char text[200];
        snprintf(text, sizeof text, "  Column: %s", wanted);
        refuse(envptr, SQLSTATE_BAD_COLUMN, 6, nullptr, nullptr, text, -34, text);
      }
      continue;
    }
    subqColumnAt(envptr, pstColumn, pcTable, p, uproj, pos);
    if (!pcName) return pstColumn;
    found = strcmp(pstColumn->acName, wanted) == 0;
    if (!found) continue;
  }
  return found ? pstColumn : nullptr;
}

// Fills cols with every column in select-list order and returns the count. Earlier contents are
// dropped, a table without a tree gives 0, and duplicate names are kept, unlike in
// semGetSubqColumn.
int64_t semSubqColumns(envblock* envptr, XLONG* pcTable, std::vector<ddColumn>& cols) {
  cols.clear();
  const XLONG* root = semLinked(pcTable, semTABLE_rpViewTree);
  const XLONG* u = root ? semLinked(root, semQUERY_rpUnionExpr) : nullptr;
  const XLONG* uproj = u ? semLinked(u, semUNION_rpProj) : nullptr;
  int64_t pos = 1;
  for (const XLONG* p = root ? semLinked(root, semQUERY_rpProj) : nullptr; p;
       p = semLinked(p, semPROJNODE_next), uproj = uproj ? semLinked(uproj, semPROJNODE_next) : nullptr, ++pos) {
    cols.emplace_back();
    subqColumnAt(envptr, &cols.back(), pcTable, p, uproj, pos);
  }
  return static_cast<int64_t>(cols.size());
}

void semAddFirstColumnToCSL(envblock* envptr, XLONG* pcTable, XLONG* pcQuery, MOB Mob) {
  const char type = static_cast<char>(pcTable[semTABLE_type]);
  if (type == 'Q' || type == 'Z') {
    ddColumn first{};
    // A nested table without projections has no first column, and nothing is entered.
    if (!semGetSubqColumn(envptr, &first, pcTable, nullptr)) return;
    const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
    semResult_t r{};
    semPutColumnInCSL(envptr, key, pcTable[semTABLE_tin], first.acName, nullptr, pcQuery, 0x80, Mob, &first, &r);
    return;
  }
  const int64_t key[2] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid]};
  // Declared outside the protected block so that the last lambda can release the pin. It stays
  // null if semTableColumns raises, which has then already released its own.
  ddColumnsOfTable* cols = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        // The list is in column order: its first entry is the lowest existing
        // number, however many numbers were dropped before it.
        cols = semTableColumns(envptr, key);
        // This points into the pinned list, so it must be used before the unpin below.
        ddColumn* first = cols->apstColumn[0];
        semResult_t r{};
        semPutColumnInCSL(envptr, key, pcTable[semTABLE_tin], first->acName, nullptr, pcQuery, 0x80, Mob, first, &r);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (cols) caUnpin(envptr, cols, false);
      });
}

// Finds a table of this one block by its exposed name; the first match in FROM order wins. A
// correlation name hides the table name: after FROM S.T A only A matches, neither T nor S.T.
// Without one, T matches under any schema and S.T only under S.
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

// Searches from the inner block outwards, so a name in the inner block hides the same name further
// out.
XLONG* semResolveOuterTable(envblock* envptr, const char* pszName, const char* pszAuthId, XLONG* pcQuery) {
  for (XLONG* q = pcQuery; q; q = semLinked(q, semQUERY_rpParentQuery))
    if (XLONG* t = semResolveTableRef(envptr, pszName, pszAuthId, q)) return t;
  return nullptr;
}

// Returns the table already holding the name, or null when it is free. A correlation name is
// looked up without a schema, as a qualified lookup never matches one. It therefore also clashes
// with a plain table name: in FROM T, U T the second T is refused.
XLONG* semExposedNameAlreadyExists(envblock* envptr, XLONG* pcQuery, const char* pszCorrName,
                                   const char* pszAuthId, const char* pszTableName) {
  if (pszCorrName) return semResolveTableRef(envptr, pszCorrName, nullptr, pcQuery);
  return semResolveTableRef(envptr, pszTableName, pszAuthId, pcQuery);
}
