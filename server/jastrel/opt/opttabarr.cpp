// The table array: every table instance of a statement with its directives.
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

// The semantic form links to the table; the optimizer's holds the instance
// number.
TIN tinOfElement(const char* e) {
  // Both element forms occur in the lists read here, so the tag must be tested before either
  // layout is used.
  if (word(e, semTINLIST_tag) == semTAG_TINLIST) return word(linked(e, semTINLIST_rpTable), semTABLE_tin);
  return word(e, optTINLIST_tin);
}

bool isUnion(const char* node) {
  const int64_t tag = word(node, semUNION_op);
  return tag == semTAG_UNION || tag == semTAG_UNION_ALL;
}

}  // namespace

// Runs in two passes: the column table gives each instance its column range, then the query blocks
// fill in identity, flags and directives. The array comes from mobArray, the records for meta
// tables from mobStmt. A statement without table instances gets a null array.
void BuildTableArray(envblock* env, MOB mobArray, MOB mobStmt, char* pcQuery, char* pcUnion, semCST_t* cst,
                     int64_t nColumns, semQST_t* sqt, int64_t nSubqueries, TableInfo_t** pastTables) {
  const int64_t nTables = word(pcQuery, semQUERY_nTins);
  TableInfo_t* tables = nullptr;
  if (nTables > 0) {
    tables = static_cast<TableInfo_t*>(mobAlloc(env, mobArray, nTables * static_cast<int64_t>(sizeof(TableInfo_t))));
    memset(static_cast<void*>(tables), 0, static_cast<size_t>(nTables) * sizeof(TableInfo_t));
  }
  *pastTables = tables;
  TIN last = -1;
  // Relies on an instance's columns standing next to each other, since a change of instance
  // restarts the count. For instance numbers 0, 0, 2, 2, 2, entry 0 gets start 0 and count 2,
  // entry 2 gets start 2 and count 3, and entry 1 stays zero.
  for (CSN c = 0; c < nColumns; c++) {
    const TIN t = cst[c].shInstanceNum;
    XCHECK(env, t >= 0 && t < nTables);
    if (t != last) {
      tables[t].sNumCols = 1;
      tables[t].csnStart = c;
      tables[t].RidCsn = -1;
      last = t;
    } else {
      tables[t].sNumCols++;
    }
  }
  // Must follow the column pass, because AddMetaTable sums its members' sNumCols.
  int64_t sTabsAdded = pcUnion ? AddUnionTables(env, mobStmt, pcUnion, pcQuery, tables)
                               : AddQueryTables(env, mobStmt, pcQuery, word(pcQuery, semQUERY_qsn), tables);
  // Subquery blocks are not reached from the main block's FROM list, so they are added from their
  // own table, each under its own block number.
  for (int64_t q = 0; q < nSubqueries; q++) {
    char* block = linked(&sqt[q], semQST_rpSubquery);
    XCHECK(env, block);
    sTabsAdded += AddQueryTables(env, mobStmt, block, word(block, semQUERY_qsn), tables);
  }
  XCHECK(env, sTabsAdded <= nTables);
}

// Walks the branches as the union planner does: a null link means the master block, and a nested
// union recurses with the same master. Returns the number of entries filled.
int64_t AddUnionTables(envblock* env, MOB mob, char* pcUnion, char* pcMaster, TableInfo_t* tables) {
  int64_t added = 0;
  auto* slots = reinterpret_cast<XLONG*>(linked(pcUnion, semUNION_rpQueryTable));
  for (int64_t i = 0; i < word(pcUnion, semUNION_nItems); i++) {
    char* branch = linked(&slots[i], 0);
    if (!branch) {
      XCHECK(env, pcMaster);
      branch = pcMaster;
    }
    added += isUnion(branch) ? AddUnionTables(env, mob, branch, pcMaster, tables)
                             : AddQueryTables(env, mob, branch, word(branch, semQUERY_qsn), tables);
  }
  return added;
}

int64_t AddQueryTables(envblock* env, MOB mob, char* pcQuery, QSN qsn, TableInfo_t* tables) {
  char* directives = linked(pcQuery, semQUERY_rpOptimizerDirectives);
  int64_t added = 0;
  // Base tables go first: AddTable resets sFlags, which would wipe the USED_IN_SEM_META mark that
  // AddMetaTable puts on its members.
  for (char* t = linked(pcQuery, semQUERY_rpFrom); t; t = linked(t, semTABLE_next))
    added += AddTable(env, tables, t, qsn, directives);
  for (char* m = linked(pcQuery, semQUERY_rpFirstMetaTable); m; m = linked(m, semMETATABLE_next))
    added += AddMetaTable(env, mob, tables, m, qsn, directives);
  return added;
}

// Fills the entry at the table's instance number and leaves sNumCols, csnStart and RidCsn as the
// column pass set them.
int64_t AddTable(envblock* env, TableInfo_t* tables, char* pcTable, QSN qsn, char* pcDirectives) {
  const TIN tin = word(pcTable, semTABLE_tin);
  TableInfo_t& e = tables[tin];
  e.u.TableId = word(pcTable, semTABLE_obid);
  e.LocId = word(pcTable, semTABLE_locid);
  e.sTin = tin;
  e.pstAccess = nullptr;
  e.sTinCount = 1;
  e.sFlags = 0;
  e.Qsn = qsn;
  e.lRecBufOff = e.lRecLength = 0;
  e.sDirectives = FindDirectivesOnTab(env, pcDirectives, tin);
  e.pvData = nullptr;
  const char type = static_cast<char>(word(pcTable, semTABLE_type));
  if (type == 'L' || type == 'Z') {
    e.sFlags |= REMOTE_LINK;
    // For these two types pvData is the view tree; for a meta table the same field holds its
    // MetaTabInfo_t, so sFlags must be tested before pvData is cast.
    e.pvData = linked(pcTable, semTABLE_rpViewTree);
  }
  return 1;
}

// Handles both kinds of meta table. A nested table also adds the tables of its inner query, so one
// over two base tables returns 3; an outer join returns 1, as its members are counted where they
// are listed themselves.
int64_t AddMetaTable(envblock* env, MOB mob, TableInfo_t* tables, char* pcMeta, QSN qsn, char* pcDirectives) {
  const TIN tin = word(pcMeta, semMETATABLE_tin);
  auto* meta = static_cast<MetaTabInfo_t*>(mobAlloc(env, mob, sizeof(MetaTabInfo_t)));
  *meta = MetaTabInfo_t{};
  meta->pcDirectives = linked(pcMeta, semMETATABLE_rpHints);
  meta->sNumTins = word(pcMeta, semMETATABLE_nTins);
  if (meta->sNumTins > 0) {
    meta->aTins = static_cast<TIN*>(mobAlloc(env, mob, meta->sNumTins * static_cast<int64_t>(sizeof(TIN))));
    const char* e = linked(pcMeta, semMETATABLE_rpFirstTin);
    for (int64_t i = 0; i < meta->sNumTins; i++, e = linked(e, semTINLIST_next)) {
      // The member list must be at least as long as the stated count; a shorter one fails here
      // before the null element is read.
      XCHECK(env, e && "pcTinList");
      meta->aTins[i] = tinOfElement(e);
    }
  }
  TableInfo_t& entry = tables[tin];
  // Shares storage with TableId, so for an entry flagged META_OUTERJOIN or NESTEDTABLE the union
  // must not be read as a table id.
  entry.u.aTins = meta->aTins;
  entry.sTinCount = meta->sNumTins;
  entry.sTin = tin;
  entry.pstAccess = nullptr;
  entry.RidCsn = -1;
  int64_t added = 0;
  const int64_t tag = word(pcMeta, 0);
  if (tag == semTAG_OPT_NESTEDTABLE || tag == semTAG_NESTEDTABLE) {
    char* query = linked(pcMeta, semNESTEDTABLE_rpQuery);
    XCHECK(env, query);
    // The nested query serves as master of its own union, so a null branch link inside it means
    // this query and not the outer statement's block.
    if (char* u = linked(query, semQUERY_rpUnionExpr)) {
      added = AddUnionTables(env, mob, u, query, tables);
      meta->pcProjList = linked(u, semUNION_rpProj);
    } else {
      added = AddQueryTables(env, mob, query, word(query, semQUERY_qsn), tables);
      meta->pcProjList = linked(query, semQUERY_rpProj);
    }
    meta->pcQuery = query;
    meta->sProjCount = word(query, semQUERY_nProjFields);
    meta->DupId = word(pcMeta, semNESTEDTABLE_DupId);
    meta->lDuplOff = 0;
    XCHECK(env, meta->sNumTins == 0);
    entry.sFlags = NESTEDTABLE;
  } else {
    int64_t cols = 0;
    for (int64_t i = 0; i < meta->sNumTins; i++) {
      TableInfo_t& member = tables[meta->aTins[i]];
      // An outer join's width is the sum over its members, for example 2 + 3 = 5. A member that is
      // a meta table itself must already have its count by now.
      cols += member.sNumCols;
      member.sFlags |= USED_IN_SEM_META;
    }
    entry.sNumCols = cols;
    entry.sFlags = META_OUTERJOIN;
  }
  entry.Qsn = qsn;
  entry.lRecBufOff = entry.lRecLength = 0;
  entry.sDirectives = FindDirectivesOnTab(env, pcDirectives, tin);
  entry.pvData = meta;
  return added + 1;
}

// Combines the bits of all directives that name the instance; an empty list gives 0.
int64_t FindDirectivesOnTab(envblock* env, char* pcDirectives, TIN sTin) {
  int64_t bits = 0;
  for (char* d = pcDirectives; d; d = linked(d, semHINT_next)) {
    bool named = false;
    for (const char* e = linked(d, semHINT_rpTin); e && !named; e = linked(e, semTINLIST_next))
      named = tinOfElement(e) == sTin;
    // Skipping comes before the type test, so an unknown directive type raises only when the
    // directive names this instance.
    if (!named) continue;
    switch (word(d, semHINT_type)) {
      case 1:
        bits |= OPT_DIRECTIVE_KIND1;
        break;
      case 2:
        bits |= OPT_DIRECTIVE_KIND2;
        break;
      case semHINT_JOIN_ORDER:
        bits |= OPT_DIRECTIVE_JOIN_ORDER;
        break;
      default:
        excJump(env->exceptions, excData(env, d, trcSemanticTree,
                                         "FindDirectivesOnTab: Bad data in optimizer directives list.", nullptr,
                                         nullptr, nullptr));
    }
  }
  return bits;
}
