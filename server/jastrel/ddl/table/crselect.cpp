// CREATE TABLE AS SELECT: the analysed query's projection as the new
// table's columns, the table made like any other, and its rows by the
// analysed query itself turned into an INSERT; the text form of the fill.
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xstring.h"

#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

constexpr int64_t kAnalysed = 0;  // semQuery: the compacted tree
constexpr XLONG kIntoWords = 6;

// Links in the tree are byte distances from the node that holds them, with 0 for no target. A node
// at 1000 pointing to one at 1048 stores 48 in word w.
void setLink(XLONG* n, XLONG w, const void* target) {
  n[w] = target ? reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(n) : 0;
}

// MAX, MIN and ONEOF keep their column's values, so its domain.
bool keepsDomain(XLONG fn) { return fn == 3 || fn == 4 || fn == 20; }

// The source column's domain of a projected item, or 0.
int64_t sourceDomain(const XLONG* q, const XLONG* p, bool compact) {
  const XLONG tag = p[semPROJNODE_tag];
  // In the compacted tree a projected item names its source by an index into the column or
  // aggregate array; otherwise it links to a symbol node. The flag must therefore match the mode
  // given to semQuery. An item that fits neither form has no single source column and yields 0.
  if (compact) {
    const auto* cst = reinterpret_cast<const semCST_t*>(linked(q, semQUERY_rpCST));
    if (tag == semTAG_OPT_PROJCOL && cst) return cst[p[optPROJCOL_csn]].lDomId;
    if (tag == semTAG_OPT_PROJAGG && cst) {
      const auto* ast = reinterpret_cast<const optAST_t*>(linked(q, semQUERY_rpAST));
      const optAST_t& a = ast[p[optPROJAGG_asn]];
      // An aggregate over anything but a plain column has no column to take a domain from, and one
      // that computes a new value may leave the column's domain.
      if (a.lParmType == semTAG_PCOL && keepsDomain(a.lAggFun)) return cst[a.lParm].lDomId;
    }
  }
  if (tag == semTAG_PROJCOL) {
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(linked(p, semPROJCOL_rpColSym));
    return sym ? sym->DomainId : 0;
  }
  if (tag == semTAG_PROJAGG) {
    const XLONG* e = linked(p, semPROJAGG_rpAggSym);
    if (!e || e[semAGGRLIST_parameterType] != semTAG_PCOL || !keepsDomain(e[semAGGRLIST_op])) return 0;
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(linked(e, semCOLAGGR_rpCSL));
    return sym ? sym->DomainId : 0;
  }
  return 0;
}


}  // namespace

// Ownership of mob moves during the run: it is freed here until ddlMakeInsSel is called, and by
// ddlMakeInsSel from then on. The table is written before its rows, so a failure in the fill has
// to take the finished table away again.
int64_t ddlCreSelect(envblock* envptr, memChunkSource* Chunkmgr, semTreeInfo* pstParseTree, const char* pszQuery) {
  MOB mob = nullptr;
  char* query = semQuery(envptr, Chunkmgr, pstParseTree ? pstParseTree->psnProjNames : nullptr, kAnalysed, &mob,
                         nullptr);
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  bool written = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        const int64_t n = reinterpret_cast<XLONG*>(query)[semQUERY_nProjFields];
        ddlColDesc* cols = heapArray<ddlColDesc>(envptr, n);
        bool expr = false;
        ddlBldSelCol(envptr, query, cols, &expr, 1);
        const int64_t* root = statementAfterQuery(envptr, Chunkmgr, "ddl/crtable");
        desc.cType = 'B';
        ddlChkTabDef(envptr, root, &desc);
        desc.pstColDesc = cols;
        desc.shNcols = n;
        // The schema name is known only once ddlChkTabDef has resolved the table's names, which is
        // after ddlBldSelCol built the columns.
        for (int64_t i = 0; i < n; i++) cols[i].pszSchemaName = desc.pszSchemaName;
        ddlChkProjNameRepetition(envptr, &desc);
        ddlChkConstraint(envptr, reinterpret_cast<const int64_t*>(root[2]), &desc, pszQuery);
        // Set before the catalog step, not after it, so that a table left half written by a
        // failure in ddlInsertCatalog is removed as well.
        written = true;
        ddlInsertCatalog(envptr, &desc);
        MOB owned = mob;
        mob = nullptr;  // ddlMakeInsSel frees it
        ddlMakeInsSel(envptr, query, &desc, owned, pstParseTree);
        written = false;
      },
      excNoHandler,
      [&](excStatus_t& s) {
        if (mob) mobFree(envptr, mob, false);
        // Nothing is removed after a success, after a failure in the checks, or when no relation
        // was created and the id is still 0.
        if (!s.peType || !written || desc.TableId == 0) return;
        // The first error stays the one raised.
        excStatus_t quiet;
        excTry(
            envptr->exceptions, quiet, [&] { removeTable(envptr, desc.TableId); },
            [](excStatus_t& q) { q.peType = nullptr; }, excNoFinally);
      });
  return 1;
}

// Fills one descriptor for each projected column of the query; pstCurCol must have room for all of
// them, as callers ensure by allocating semQUERY_nProjFields entries.
int64_t ddlBldSelCol(envblock* envptr, char* pcQuery, ddlColDesc* pstCurCol, bool* pbExpr, int64_t bCompact) {
  const auto* q = reinterpret_cast<const XLONG*>(pcQuery);
  eachProjectedColumn(envptr, q, pstCurCol, [&](const XLONG* p, ddlColDesc& c) {
    // A name that starts with a digit marks an item as an expression. The flag is only ever set
    // here, so the caller clears it first.
    if (c.pszColName[0] >= '0' && c.pszColName[0] <= '9' && pbExpr) *pbExpr = true;
    c.lDomId = sourceDomain(q, p, bCompact != 0);
    // Runs after sourceDomain because it acts only on a domain id of 0 or a built-in one,
    // replacing it by the default domain of the projected type.
    ddlSetBaseDomid(envptr, static_cast<WdbDataType>(p[semPROJNODE_type]), &c);
    if (c.lDomId <= 0) return;
    if (ddDomain* d = ddLookupDomainById(envptr, c.lDomId)) {
      // The default is taken while the domain object is still pinned; after caUnpin the pointer
      // must not be used.
      takeDomainDefault(envptr, d, &c);
      caUnpin(envptr, d, false);
    }
  });
  return 0;
}

// Takes over Mob and frees it on every path. The caller's tree is changed in place and is gone
// after the mapping, so pcQuery must not be touched once this returns.
void ddlMakeInsSel(envblock* envptr, char* pcQuery, ddlTabDesc* pstTabDesc, MOB Mob, semTreeInfo* pstParseTree) {
  int64_t slot = -1;
  MOB query = Mob;
  const int64_t sysman = envptr->sysman;
  bool mapping = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        auto* q = reinterpret_cast<XLONG*>(pcQuery);
        q[semQUERY_tag] = semTAG_INSERT_SELECT;
        q[semQUERY_subjectTableId] = pstTabDesc->TableId;
        q[semQUERY_subjectLocId] = currentLocation(envptr);
        q[semQUERY_rpProjNames] = 0;
        // The open database: the only one ddlChkTabDef lets a table be made in.
        ddTable* table = semCheckTable(envptr, nullptr, pstTabDesc->pszSchemaName, pstTabDesc->pszTableName);
        // The id pair is copied out so that the table object can be unpinned before the column
        // list is looked up.
        const int64_t key[2] = {table->Obid[0], table->Obid[1]};
        caUnpin(envptr, table, false);
        ddColumnsOfTable* cols = ddLookupColumnsOfTable(envptr, key);
        // The target nodes are chained in column order: the first hangs from the query root, each
        // later one from its predecessor, and the last keeps link 0 as the end.
        XLONG* prev = nullptr;
        for (int64_t i = 0; cols && i < cols->sColCount; i++) {
          const ddColumn* c = cols->apstColumn[i];
          auto* into = static_cast<XLONG*>(mobAlloc(envptr, Mob, kIntoWords * 8));
          into[0] = semTAG_INTO_COL;
          into[1] = 0;
          into[2] = c->TableId[0];
          into[3] = c->lAid;
          into[4] = c->sFlags & 1;
          into[5] = -1;
          if (prev)
            setLink(prev, 1, into);
          else
            setLink(q, semQUERY_rpInto, into);
          prev = into;
        }
        if (cols) caUnpin(envptr, cols, false);
        if (pstParseTree && pstParseTree->Mob) {
          mobFree(envptr, pstParseTree->Mob, false);
          // Cleared so that the owner of the parse tree does not free the same memory a second
          // time.
          pstParseTree->Mob = nullptr;
        }
        // True only while sysman is raised. If the mapping fails, the last part puts the old value
        // back; after a normal return the line below has done so already.
        mapping = true;
        envptr->sysman = 1;
        slot = optBuildAndMapQep(envptr, pcQuery);
        envptr->sysman = sysman;
        mapping = false;
        if (slot < 0) excAssertFail("qd >= 0", "ddl/crtable", __LINE__);
        envptr->error = 0;
        mobFree(envptr, query, false);
        // The tree is released before the plan runs, and the null keeps the last part from freeing
        // it again.
        query = nullptr;
        qepQdExecQep(envptr, slot);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (mapping) envptr->sysman = sysman;
        if (query) mobFree(envptr, query, false);
        // Reached after success and failure alike, so a plan that was built is released whether or
        // not it ran to its end.
        if (slot >= 0) qepQdFreeQep(envptr, slot, pstParseTree ? 1 : 0);
      });
}

// Only cmdstr is folded, so pattern must be given in upper case. Searching "as select 1" for
// "SELECT" returns 3, the first position that fits. The search knows nothing of quotes or words,
// and finding no match is an assertion failure.
int64_t ddlMatch(const char* cmdstr, const char* pattern) {
  const size_t n = strlen(cmdstr), k = strlen(pattern);
  for (size_t start = 0; start + k <= n; start++) {
    size_t j = 0;
    while (j < k && xtoupper(static_cast<unsigned char>(cmdstr[start + j])) == pattern[j]) j++;
    if (j == k) return static_cast<int64_t>(start);
  }
  excAssertFail("k >= sellen", "ddl/crtable", __LINE__);
  return -1;
}

// Any iType but 0 reads the array as key descriptors. Two names A and B give "A","B" with the
// quotes; no entries give an empty string. The result is a heap copy, since the local string ends
// with the call.
char* ddlBldColStr(envblock* envptr, const void* pvStruct, int64_t shNkeys, int64_t iType) {
  std::string list;
  for (int64_t i = 0; i < shNkeys; i++) {
    const char* name = iType == 0 ? static_cast<const ddlColDesc*>(pvStruct)[i].pszColName
                                  : static_cast<const ddlKeyDesc*>(pvStruct)[i].pszColName;
    if (i) list += ',';
    list += xQuote(name ? name : "", '"');
  }
  return heapCopy(envptr, list.c_str(), list.size());
}

void ddlPopulate(envblock* envptr, const char* pszQuery, ddlTabDesc* pstTabDesc) {
  const char* columns = ddlBldColStr(envptr, pstTabDesc->pstColDesc, pstTabDesc->shNcols, 0);
  // The column list is written out so that the query's items go to the columns by position,
  // whatever names the items have.
  const std::string text = "insert into " + quotedName(pstTabDesc->pszSchemaName, pstTabDesc->pszTableName) + " (" +
                           columns + ") " + pszQuery;
  if (SysExec(envptr, text.c_str()) < 0)
    tableError(envptr, pstTabDesc, SQLSTATE_INSERT_WHILE_SELECTED, -61, "insert failed");
}
