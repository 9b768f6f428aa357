// Dimension tables: a local table with a copy on each connection of a
// partition view's partition, made with its copies (one thread each, also
// from a query, or replicated from a query over a partition view) and
// refreshed from the local rows.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

// Size of the buffer that receives a remote server's message, terminator included.
constexpr int64_t kRemoteErrorMax = 1024;
// The AS query's analysis: memory object sizes, the tree as built.
constexpr int64_t kMobInitial = 147072, kMobGrowth = 36768, kAsBuilt = 4;

// Ids of stored catalog queries; the bound arguments at each call follow the query's own order and
// types.
constexpr int64_t qPartitionConnCount = 590, qPartitionConns = 595, qDimensionInsert = 700, qDimensionConns = 715, qColumnOfAttribute = 1105, qPartitionOfView = 5580, qKeyPartition = 5597;
// Stack of a copy thread, 262144 bytes.
constexpr uint64_t kCopyStack = 0x40000;
constexpr int64_t kCreateTable = 2010, kFailed = -169;

// One copy: the request thread fills it before the thread starts and reads
// it only after the thread ended; the thread touches nothing else.
struct dimension_info {
  std::string pszName, pszSchema;
  int64_t ConnId = 0;
  EngApiCA stCA{};
  // The statement that makes the copy. It is complete before the thread starts, so the thread
  // needs no access to the request's environment.
  std::string pcSqlStr;
  THREADHANDLE hThread = 0;
  // Tells the final block which handles may be waited for; an unstarted record has none.
  bool started = false;
  int64_t ThreadRet = 0;
  char acSqlErrMsg[kRemoteErrorMax] = {};
};

// Preparing a SELECT serves as the test for the table: success means it exists, and a failure
// leads to the CREATE. The outcome goes into the record, as the return value is not used.
void* mthreadDimension(void* arg) {
  auto* r = static_cast<dimension_info*>(arg);
  const std::string probe = "SELECT * FROM " + quotedName(r->pszSchema.c_str(), r->pszName.c_str());
  int64_t rc = ddUp().EngApiPrepare(&r->stCA, probe.c_str());
  if (rc >= 0) {
    // The copy is there already: it stays as it is.
    const int64_t ended = ddUp().EngApiQend(&r->stCA, static_cast<int32_t>(rc));
    // A successful prepare gives a handle and not a result code, so it is turned into 0 once the
    // handle has been ended.
    rc = ended < 0 ? ended : 0;
  } else if (!r->pcSqlStr.empty()) {
    rc = ddUp().EngApiCommand(&r->stCA, r->pcSqlStr.c_str());
  }
  r->ThreadRet = rc;
  if (rc < 0) {
    // Fetched here, while the connection area still describes the failure.
    x_dgeterr(&r->stCA, rc, r->acSqlErrMsg);
    r->acSqlErrMsg[kRemoteErrorMax - 1] = '\0';
  }
  return nullptr;
}

// Upper case in place, as the names are stored.
char* upperInPlace(int64_t slot) {
  // The slot holds the address of a name in the statement tree, which is changed directly; an
  // absent name stays null.
  auto* s = reinterpret_cast<char*>(slot);
  return s ? StringUpper(s) : nullptr;
}

// The session's current schema, upper case.
std::string currentSchema(envblock* env) {
  std::string out = env->xactive ? env->xactive->achCurrentSqlid : "";
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Returns 0 for an object that is not partitioned, which the callers use as the test for a
// partition view.
int64_t partitionOf(envblock* env, int64_t viewId) {
  int64_t partition = 0;
  return catRunQuery(env, qPartitionOfView, 1, integerT, &viewId, 8, 1, integerT, &partition, 8) != 0 ? partition : 0;
}

// The partition view of the statement: the session's default, else the
// DIMENSION OF view.
int64_t dimensionView(envblock* env, const int64_t* root) {
  // The session's default wins, so a DIMENSION OF clause is not even looked at when one is set.
  if (env->xactive && env->xactive->PartnView > 0) return env->xactive->PartnView;
  const auto* of = reinterpret_cast<const int64_t*>(root[3]);
  if (!of) {
    static const char kText[] = "This authorization does not have a default partition.";
    messageRefusal(env, SQLSTATE_NOT_SUPPORTED, -1, -64, kText);
  }
  char* name = upperInPlace(of[0]);
  char* schema = upperInPlace(of[1]);
  // An unqualified view name is looked up in the session's current schema.
  std::string schemaText = schema ? schema : currentSchema(env);
  ddTable* view = ddLookupTableByName(env, nullptr, schemaText.data(), name);
  if (!view) {
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name, schemaText.c_str(), -1, nullptr);
    raise(env, -28, "View not found");
  }
  const int64_t id = view->Obid[0];
  caUnpin(env, view, false);
  return id;
}

// Runs f; a failure it raises is caught and leaves its condition: false.
template <class F>
bool caught(envblock* env, F&& f) {
  // The callers get to clean up after a failure and report it by a return code; the recorded
  // conditions are not touched.
  bool failed = false;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { f(); },
      [&](excStatus_t& s) {
        failed = true;
        // Clearing the exception marks it as handled, so that excTry returns normally.
        s.peType = nullptr;
      },
      excNoFinally);
  return !failed;
}

// The catalog rows of a table that failed after its catalog step, removed;
// the first failure stays the one reported.
void undoTable(envblock* env, int64_t tableId) {
  // No id was assigned, so there are no rows to remove.
  if (tableId == 0) return;
  excStatus_t quiet;
  excTry(
      env->exceptions, quiet, [&] { removeTable(env, tableId); }, [](excStatus_t& q) { q.peType = nullptr; },
      excNoFinally);
}

// The local table from the statement's definitions, as CREATE TABLE makes
// it; a failure leaves its condition and nothing of the table.
int64_t DimensionCreateTable(envblock* env, const int64_t* root, const char* pszQuery) {
  ddlTabDesc desc;
  ddlInitData(env, &desc);
  bool written = false;
  const bool ok = caught(env, [&] {
    // Set before the table checks, so that they already see the table's kind.
    desc.cType = 'B';
    ddlChkTabDef(env, root, &desc);
    ddlChkColDef(env, root, &desc, nullptr, pszQuery, kCreateTable);
    ddlChkConstraint(env, reinterpret_cast<const int64_t*>(root[2]), &desc, pszQuery);
    // Set before the insert and not after it, since the insert can fail with part of its rows
    // written.
    written = true;
    ddlInsertCatalog(env, &desc);
    // Constraints follow the catalog step because a check compiles a query that reads the new
    // table. Foreign keys come last, after the table's own unique constraints.
    ddlCheckCondition(env, &desc);
    ddlBldUnqConstraints(env, &desc);
    if (desc.pstFkeyDesc) ddlBuildCorFkCons(env, &desc);
  });
  if (ok) return 0;
  if (written) undoTable(env, desc.TableId);
  return kFailed;
}

// The local table from the analysed query, as CREATE TABLE AS SELECT makes
// and fills it; mob is taken over. A failure leaves its condition and
// nothing of the table.
int64_t DimensionCreSel(envblock* env, const int64_t* root, XLONG* query, MOB mob) {
  ddlTabDesc desc;
  ddlInitData(env, &desc);
  bool written = false;
  const bool ok = caught(env, [&] {
    // The order is fixed: the tree is optimised, then compacted, and the column descriptors are
    // read from the compact form.
    semOpt(env, query, mob);
    char* compact = semCompactTree(env, reinterpret_cast<char*>(query), mob);
    const int64_t n = reinterpret_cast<XLONG*>(compact)[semQUERY_nProjFields];
    ddlColDesc* cols = heapArray<ddlColDesc>(env, n);
    bool expr = false;
    ddlBldSelCol(env, compact, cols, &expr, 1);
    desc.cType = 'B';
    ddlChkTabDef(env, root, &desc);
    desc.pstColDesc = cols;
    desc.shNcols = n;
    // Can only be done after ddlChkTabDef, which settles the table's schema.
    for (int64_t i = 0; i < n; i++) cols[i].pszSchemaName = desc.pszSchemaName;
    ddlChkProjNameRepetition(env, &desc);
    written = true;
    ddlInsertCatalog(env, &desc);
    // mob is cleared before the call, so a failure inside ddlMakeInsSel does not lead to a second
    // free below.
    MOB owned = mob;
    mob = nullptr;  // ddlMakeInsSel frees it
    ddlMakeInsSel(env, compact, &desc, owned, nullptr);
  });
  // Reached with mob still set only when a step before the handover failed.
  if (mob) mobFree(env, mob, false);
  if (ok) return 0;
  if (written) undoTable(env, desc.TableId);
  return kFailed;
}

// A query over a partition view grouped without its key: the local table
// first, then made a dimension and refreshed as the system in a
// transaction of their own.
int64_t CreateAndReplicate(envblock* env, const int64_t* root, XLONG* query, MOB mob, uint64_t openTransaction,
                           const std::string& schema, const std::string& name) {
  // The function commits midway, which would also commit whatever the caller had open, so it
  // refuses at once. The memory object was handed to it and is freed here too.
  if (openTransaction) {
    mobFree(env, mob, false);
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Message, 0, nullptr, nullptr, 0,
                "No active transactions are allowed when starting CREATE SELECT with Replicate");
    return kFailed;
  }
  int64_t rc = DimensionCreSel(env, root, query, mob);
  if (rc < 0) return rc;
  const std::string table = quotedName(schema.c_str(), name.c_str());
  if (!caught(env, [&] {
        rc = SysExec(env, ("ALTER TABLE " + table + " ADD DIMENSION").c_str());
        if (rc < 0) return;
        // The commit must stand between the two statements, because REFRESH DIMENSION refuses to
        // start while a transaction is open.
        rc = alUp().internal_xcommit(env, -1);
        if (rc < 0) return;
        rc = SysExec(env, ("REFRESH DIMENSION TABLE " + table).c_str());
      }))
    rc = kFailed;
  // Takes back what was not yet committed. A failed refresh therefore leaves the table and its
  // dimension entries from before the commit.
  if (rc < 0) alUp().internal_xrollbak(env, -1);
  return rc;
}

// A column of the analysed query that is a partition key of its view: its
// engine attribute's table and column (1105) name a key column (5597).
bool isKeyColumn(envblock* env, const semCSTNode_t* c) {
  if (!c) return false;
  int64_t aid = c->lAid, table = 0, colNo = 0, partition = 0;
  // A column without a catalog row, such as a computed one, cannot be a key.
  if (!catRunQuery(env, qColumnOfAttribute, 1, integerT, &aid, 8, 2, integerT, &table, 8, integerT, &colNo, 8))
    return false;
  return catRunQuery(env, qKeyPartition, 2, integerT, &table, 8, integerT, &colNo, 8, 1, integerT, &partition, 8) != 0;
}

// Gives the column symbol of a plain projected column, and null for an expression or an aggregate,
// which isKeyColumn answers with false.
const semCSTNode_t* projectedColumn(const XLONG* p) {
  if (!p || p[semPROJNODE_tag] != semTAG_PROJCOL) return nullptr;
  return reinterpret_cast<const semCSTNode_t*>(linked(p, semPROJCOL_rpColSym));
}

}  // namespace


// True when the query groups or removes duplicates and no key column takes part. With a key among
// them, rows of one group share a key value, so the partitions can be grouped separately. A query
// without groups or DISTINCT gives false.
bool ddlQueryNoKeyGroupBy(envblock* envptr, char* pcQuery) {
  const auto* q = reinterpret_cast<const XLONG*>(pcQuery);
  bool answer = false;
  // Groups without a GROUP BY list leave the loop below with nothing to visit, so the answer stays
  // true.
  if (q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups]) {
    answer = true;
    for (const XLONG* g = linked(q, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next)) {
      const semCSTNode_t* c = nullptr;
      if (g[semGROUPBY_colSpecd] == semTAG_PCOL) {
        c = reinterpret_cast<const semCSTNode_t*>(linked(g, semGROUPBY_rpCST));
      } else {
        // The group names a place in the select list, counted from 1: for 2 the walk stops at the
        // second projection and takes its column, or null if that is an expression.
        XLONG position = 1;
        for (XLONG* p = semGetNextProjNode(envptr, q, nullptr); p; p = semGetNextProjNode(envptr, q, p), position++)
          if (position == g[semGROUPBY_projPos]) {
            c = projectedColumn(p);
            break;
          }
      }
      // One key column is enough, whatever the remaining groups or a DISTINCT may hold.
      if (isKeyColumn(envptr, c)) return false;
    }
  }
  if (q[semQUERY_bDistinct]) {
    // DISTINCT treats the whole select list as one group, so each projection is examined.
    answer = true;
    for (XLONG* p = semGetNextProjNode(envptr, q, nullptr); p; p = semGetNextProjNode(envptr, q, p)) {
      const semCSTNode_t* c = projectedColumn(p);
      if (!c && p[semPROJNODE_tag] == semTAG_PROJAGG) {
        // MAX, MIN and ONEOF of a column keep its values.
        const XLONG* a = linked(p, semPROJAGG_rpAggSym);
        const XLONG fn = a ? a[semAGGRLIST_op] : 0;
        if (a && a[semAGGRLIST_parameterType] == semTAG_PCOL && (fn == 3 || fn == 4 || fn == 20))
          c = reinterpret_cast<const semCSTNode_t*>(linked(a, semCOLAGGR_rpCSL));
      }
      if (isKeyColumn(envptr, c)) return false;
    }
  }
  return answer;
}

// Rebuilds a CREATE TABLE from the catalog with column names and types only; defaults, constraints
// and nullability are not in the text. A table that is missing or has no columns raises an error.
std::string ddlBuildCreateTab(envblock* envptr, const char* pszSchema, const char* pszName) {
  std::string schema(pszSchema ? pszSchema : ""), name(pszName ? pszName : "");
  // Writable copies for the lookup, which also turn a null name into an empty one.
  ddTable* t = ddLookupTableByName(envptr, nullptr, schema.data(), name.data());
  ddColumnsOfTable* list = nullptr;
  if (t) {
    list = ddLookupColumnsOfTable(envptr, t->Obid);
    // The column list has its own pin, so the table descriptor can go back at once.
    caUnpin(envptr, t, false);
  }
  if (!list || list->sColCount <= 0) {
    if (list) caUnpin(envptr, list, false);
    diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name.c_str(), schema.c_str(), -1, nullptr);
    raise(envptr, -28, "table doesn't exist");
  }
  // Sized by what is appended: every name quoted, never a fixed width.
  std::string out = "CREATE TABLE " + quotedName(schema.c_str(), name.c_str()) + " (";
  for (int64_t i = 0; i < list->sColCount; i++) {
    const ddColumn* c = list->apstColumn[i];
    if (i) out += ", ";
    out += xQuote(c->acName, '"') + " ";
    std::string domain;
    if (c->lDomainId > 0)
      if (ddDomain* d = ddLookupDomainById(envptr, c->lDomainId)) {
        // A domain whose name starts with an underscore is not written; such a column falls
        // through to its engine type.
        if (d->pszName && d->pszName[0] != '_') domain = xQuote(d->pszName, '"');
        caUnpin(envptr, d, false);
      }
    if (!domain.empty()) {
      out += domain;
      continue;
    }
    const auto type = static_cast<WdbDataType>(c->stype);
    const char* typeName = gettypeinstr(envptr, type);
    out += typeName ? typeName : "";
    // Length or precision is added for these types alone: a DECIMAL of precision 10 and scale 2
    // becomes DECIMAL(10, 2), a VARCHAR of 30 becomes VARCHAR(30), and other types stay bare.
    char size[48] = {};
    if (typeName && strcmp(typeName, "DECIMAL") == 0)
      snprintf(size, sizeof size, "(%ld, %ld)", static_cast<long>(semDecPrecision(type)),
               static_cast<long>(semDecScale(type)));
    else if (typeName && (strcmp(typeName, "CHAR") == 0 || strcmp(typeName, "VARCHAR") == 0))
      snprintf(size, sizeof size, "(%ld)", static_cast<long>(WdbTypeLength(type)));
    out += size;
  }
  caUnpin(envptr, list, false);
  return out + ")";
}

// Entry for the AS form: it reads the query's parse tree from the first chunk and passes it on,
// while the statement itself is still unread in the chunk source.
int64_t ddlCreSelectDimn(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  memBeginReadingChunks(envptr, Chunkmgr);
  char* chunk = nullptr;
  int64_t size = 0;
  if (!memReadChunk(envptr, Chunkmgr, &chunk, &size)) {
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "Chunk Manager");
    excRaiseError(envptr, -213, "Failed To Read a Chunk");
  }
  // A stored source reads every chunk into one buffer: the statement's read
  // after it would overwrite the query's.
  if (memStoringChunks(Chunkmgr)) {
    auto* copy = static_cast<char*>(hpAlloc(envptr, x_CallHeap, size));
    memcpy(copy, chunk, static_cast<size_t>(size));
    chunk = copy;
  }
  // The header stands at the end of the chunk, so the size just read is needed to find it.
  const auto* hdr = reinterpret_cast<const prsChunkHdr*>(chunk + size - static_cast<int64_t>(sizeof(prsChunkHdr)));
  semTreeInfo parse{};
  // Links count from rpBase, so the base is set back by that much. With rpBase 4096 and a root
  // link of 4200 the root lies 104 bytes into the chunk.
  parse.pcBase = chunk - hdr->rpBase;
  parse.ePtrType = semBasedPtr;
  parse.pcRoot = parse.pcBase + hdr->rpRoot;
  return ddlCreateDimension(envptr, Chunkmgr, pszQuery, &parse);
}

// Handles three forms: a statement with definitions, one with a query, and one that turns an
// existing table into a dimension. The remote copies are made by threads while this thread makes
// the local table, and the dimension rows are written only after all of them succeeded.
int64_t ddlCreateDimension(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery, semTreeInfo* pstQuery) {
  // Read first, so that it tells the state at entry and not one the catalog work below may bring
  // about.
  const uint64_t openTransaction = envptr->xactive ? envptr->xactive->trncor : 0;
  if (XTraced(1)) XTracePrintf(envptr, "Create Dimension Command\n");
  const int64_t* root = pstQuery ? statementAfterQuery(envptr, Chunkmgr, "ddl/crlink")
                                 : statementRoot(envptr, Chunkmgr, "ddl/crlink");
  const int64_t viewId = dimensionView(envptr, root);
  const int64_t partition = partitionOf(envptr, viewId);
  if (!partition) messageRefusal(envptr, SQLSTATE_UNKNOWN_TABLE, -1, -28, "Partition not found.");

  std::string schema, name;
  statementTableNames(envptr, root, &schema, &name);
  // A name that exists already is not refused as such, because the form without definitions needs
  // it. Only a table that is a dimension or is partitioned is turned away here.
  if (TableFacts t; tableFacts(envptr, schema, name, &t)) {
    if (t.dims > 0) messageRefusal(envptr, SQLSTATE_NOT_SUPPORTED, -1, -64, "Table is already a dimension");
    if (partitionOf(envptr, t.id))
      messageRefusal(envptr, SQLSTATE_NOT_SUPPORTED, -1, -64, "Command not defined for partitioned tables.");
  }

  // The AS form's query, analysed as built; owned here until a create takes it.
  MOB mob = nullptr;
  XLONG* query = nullptr;
  if (pstQuery) {
    mob = mobInstantiate(envptr, kMobInitial, kMobGrowth, x_CallHeap);
    semTreeInfo tree{};
    tree.Mob = mob;
    tree.ePtrType = semRelativePtr;
    excStatus_t st;
    excTry(
        envptr->exceptions, st,
        [&] { query = semBuildIntermediateTree(envptr, pstQuery, kAsBuilt, nullptr, &tree, nullptr); },
        excNoHandler,
        [&](excStatus_t& s) {
          // The block also runs on success, when the exception is empty; the memory object must
          // then survive, since the query lives in it.
          if (s.peType) mobFree(envptr, mob, false);
        });
    if (ddlQueryHasPartition(envptr, reinterpret_cast<char*>(query))) {
      if (XTraced(1)) XTracePrintf(envptr, "The QUERY has a partition table reference.\n");
      if (ddlQueryNoKeyGroupBy(envptr, reinterpret_cast<char*>(query))) {
        if (XTraced(1))
          XTracePrintf(envptr, "The QUERY has groups but does not group by a key.\nSwitching to Create and Replicate.\n");
        // mob belongs to the callee from here on, which frees it on its failure paths as well.
        if (CreateAndReplicate(envptr, root, query, mob, openTransaction, schema, name) < 0)
          raise(envptr, kFailed, "Create and Replicate error");
        return 1;
      }
      if (XTraced(1)) XTracePrintf(envptr, "Switching to Create Partition.\n");
      excStatus_t st2;
      // This path keeps ownership, so the memory object is freed here whether the call succeeds or
      // not.
      excTry(
          envptr->exceptions, st2,
          [&] { ddUp().XApiPartitionCreSel(envptr, reinterpret_cast<char*>(query), partition, schema.c_str(), name.c_str()); },
          excNoHandler, [&](excStatus_t&) { mobFree(envptr, mob, false); });
      return 1;
    }
  }
  // Neither a query nor definitions: the table is expected to exist, so the local step is skipped
  // and the copies are made from its catalog entry.
  const bool alterForm = !pstQuery && root[2] == 0;
  std::string definition;
  if (!pstQuery) {
    if (alterForm) {
      definition = ddlBuildCreateTab(envptr, schema.c_str(), name.c_str());
    } else {
      // The position counts from 1: 25 means the definitions begin at index 24. A position past
      // the end yields an empty text, and 0 or less the start.
      const size_t at = root[4] > 0 ? static_cast<size_t>(root[4] - 1) : 0;
      const size_t n = pszQuery ? strlen(pszQuery) : 0;
      definition = "CREATE TABLE " + quotedName(schema.c_str(), name.c_str()) + " " + (at < n ? pszQuery + at : "");
    }
  }

  int64_t pcount = 0, part = partition;
  std::vector<dimension_info> recs;
  int64_t local = 0;
  size_t started = 0;
  uint64_t rows = 0;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        catRunQuery(envptr, qPartitionConnCount, 1, integerT, &part, 8, 1, integerT, &pcount, 8);
        // Sized once, before a thread exists. The threads hold addresses of these elements, so the
        // vector must not grow or move afterwards.
        recs.resize(pcount > 0 ? static_cast<size_t>(pcount) : 0);
        if (pcount > 0) {
          int64_t conn = 0;
          size_t i = 0;
          QUERYH q = catRunQueryMultRows(envptr, qPartitionConns, 1, integerT, &part, 8, 1, integerT, &conn, 8);
          // Read to its end, which gives the query back.
          for (; q && catGetNextRow(envptr, q); i++)
            if (i < recs.size()) recs[i].ConnId = conn;
          // The count and the rows come from separate queries; extra rows are not stored but still
          // counted, so a difference in either direction is noticed.
          if (i != recs.size()) excAssertFail("i == PCount", "ddl/crlink", __LINE__);
        }
        for (dimension_info& r : recs) {
          r.pszName = name;
          r.pszSchema = schema;
          // Connections and texts are completed here for all copies before the first thread
          // starts, because they need the request's environment.
          const int64_t serverType = ddUp().rmtConnect(envptr, &r.stCA, r.ConnId);
          if (!pstQuery) {
            r.pcSqlStr = definition;
            continue;
          }
          // The text is built per connection, since it depends on the kind of server that will run
          // it.
          semFedInfo fed{serverType, r.ConnId, viewId, -1};
          char* text = semBuildQueryStr(envptr, query, &fed);
          if (!text) {
            static const char kText[] = "This create dimension table query is not yet supported.";
            messageRefusal(envptr, SQLSTATE_NOT_SUPPORTED, -1, -64, kText);
          }
          r.pcSqlStr = "CREATE TABLE " + quotedName(schema.c_str(), name.c_str()) + " AS " + text;
          hpFree(envptr, x_CallHeap, text);
        }
        // Only the first copy's text is traced.
        if (!recs.empty() && XTraced(1)) XTracePrintf(envptr, "    %s\n", recs[0].pcSqlStr.c_str());
        const ddlThreadStartFn start = ddlThreadStart();
        for (size_t i = 0; i < recs.size(); i++) {
          if (start(&recs[i].hThread, mthreadDimension, kCopyStack, nullptr, &recs[i], "mthreadDimension") != COSI_OK) {
            char message[64];
            snprintf(message, sizeof message, "Dimension Subordinate %zu did not start", i);
            diagAddCond(envptr, SQLSTATE_THREAD_NOT_STARTED, diagObjectTypes::Message, 0, nullptr, nullptr, -1,
                        message);
            local = -10;
            // Stopping at the first failure keeps the started records together at the front, which
            // is what lets the later loop run to the started count.
            break;
          }
          recs[i].started = true;
          started++;
        }
        // Leaves the protected block and not the function, so the threads already running are
        // still waited for.
        if (local < 0) return;
        if (pstQuery) {
          // Ownership passes to DimensionCreSel; with mob cleared, the final block does not free
          // it again.
          MOB owned = mob;
          mob = nullptr;
          local = DimensionCreSel(envptr, root, query, owned);
          // Saved because later catalog work may change the row count, which is put back at the
          // end as the statement's result.
          rows = envptr->rows;
        } else if (!alterForm) {
          local = DimensionCreateTable(envptr, root, pszQuery);
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Every started thread ends before its record is read or freed.
        for (dimension_info& r : recs)
          if (r.started) WdbThreadWait(r.hThread);
        if (mob) mobFree(envptr, mob, false);
      });

  // Read after the final block, when no thread writes to its record any more.
  bool reported = false, failed = local < 0;
  for (size_t i = 0; i < started; i++) {
    const dimension_info& r = recs[i];
    if (r.ThreadRet >= 0) continue;
    failed = true;
    // The first failed copy in connection order supplies the reported condition; the others appear
    // in the trace alone.
    if (!reported) {
      diagAddCond(envptr, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, 0, nullptr, nullptr, -1, r.acSqlErrMsg);
      reported = true;
    }
    if (XTraced(1))
      XTracePrintf(envptr, "%2.2ld  Ret: %ld\n    %s\n", static_cast<long>(i), static_cast<long>(r.ThreadRet),
                   r.acSqlErrMsg);
  }
  if (failed) raise(envptr, kFailed, "Create/Alter dimension error");

  // Without connections there is nothing to record, and the result is an ordinary local table.
  if (!recs.empty()) {
    TableFacts t;
    if (!tableFacts(envptr, schema, name, &t)) excAssertFail("the dimension table exists", "ddl/crlink", __LINE__);
    int64_t tableId = t.id;
    // Length for the bound type word, held to kNameMax so that it cannot spill into the type's own
    // bits.
    const auto len = [](const std::string& v) { return static_cast<WdbDataType>(v.size() < kNameMax ? v.size() : kNameMax); };
    for (dimension_info& r : recs) {
      int64_t conn = r.ConnId;
      catRunQuery(envptr, qDimensionInsert, 4, integerT, &tableId, 8, integerT, &conn, 8, varcharT | len(schema),
                  schema.c_str(), varcharT | len(r.pszName), r.pszName.c_str());
    }
    // The cached description still shows no dimensions; the next lookup has to read the new rows.
    dropCachedTable(envptr, tableId);
  }
  if (pstQuery) envptr->rows = rows;
  return 1;
}

// Sends the local rows to each copy in one pass: connect, describe the local query, begin the
// loads, pass row after row, end the loads. The open transaction is tested first, before the
// statement's own catalog reads.
int64_t ddlRefreshDimension(envblock* envptr, CHUNK Chunkmgr) {
  if (envptr->xactive && envptr->xactive->trncor)
    messageRefusal(envptr, SQLSTATE_NOT_SUPPORTED, 0, -73,
                   "No active transactions are allowed when starting a REFRESH");
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crlink");
  std::string schema, name;
  statementTableNames(envptr, root, &schema, &name);
  TableFacts t;
  if (!tableFacts(envptr, schema, name, &t)) {
    diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name.c_str(), schema.c_str(), -1, nullptr);
    raise(envptr, -28, "Table not found");
  }
  if (t.dims < 1) messageRefusal(envptr, SQLSTATE_UNKNOWN_TABLE, 0, -28, "Table is not a dimension");
  if (XTraced(1)) XTracePrintf(envptr, "Dimension Refresh\n    Dimension Table: %" PRId64 "\n", t.id);

  const std::string table = quotedName(schema.c_str(), name.c_str());
  // One record per copy, as counted in the table facts; the load calls below get the same count
  // with the array.
  std::vector<qepDimensionArgs> recs(static_cast<size_t>(t.dims));
  for (qepDimensionArgs& r : recs) memset(static_cast<void*>(&r), 0, sizeof r);
  // Kept at 1 or more so that the descriptor area is never sized for no columns.
  const int64_t cols = t.cols > 0 ? t.cols : 1;
  std::vector<char> area(SQLDASIZE(static_cast<int>(cols)));
  auto* da = reinterpret_cast<sqlda*>(area.data());
  // The starting values mean no open query and a good end, so the final block does nothing harmful
  // when an early step fails.
  int64_t qd = -1, ended = 1;
  bool begun = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        int64_t id = t.id, conn = 0;
        size_t i = 0;
        QUERYH q = catRunQueryMultRows(envptr, qDimensionConns, 1, integerT, &id, 8, 1, integerT, &conn, 8);
        for (; q && catGetNextRow(envptr, q); i++)
          if (i < recs.size()) recs[i].ConnId = conn;
        // A connection left out would keep old rows unnoticed, so a difference stops the refresh
        // before any load begins.
        if (i != recs.size()) excAssertFail("i == DimCount", "ddl/crlink", __LINE__);
        for (qepDimensionArgs& r : recs) ddUp().rmtConnect(envptr, &r.stCA, r.ConnId);
        const int64_t prepared = ddUp().new_internal_WdbPrepareVar(envptr, ("SELECT * FROM " + table).c_str(), nullptr);
        // Checked before qd is set, so that a failed prepare is not given to the final block as an
        // open query.
        if (prepared < 0) raise(envptr, prepared, "the local rows could not be read");
        qd = prepared;
        memcpy(da->sqldaid, "SQLDA   ", 8);
        // The area's size and column capacity must be in place before the describe call fills in
        // the columns.
        da->sqlabc = static_cast<int32_t>(area.size());
        da->sqln = static_cast<int16_t>(cols);
        ddUp().new_internal_xdescrib(envptr, qd, da);
        ddUp().XApiDimLoadbegin(envptr, t.dims, recs.data(), table.c_str(), da, true);
        // Set only after the begin call came back, so loads that never began are not ended.
        begun = true;
        ddUp().new_internal_xexecvar(envptr, qd, nullptr, 0);
        while (ddUp().new_internal_xnext(envptr, qd) > 0) ddUp().XApiDimLoaddata(envptr, t.dims, recs.data(), da, qd);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Once begun, every copy's load is ended, also after a failure.
        if (begun) ended = ddUp().XApiDimLoadindex(envptr, t.dims, recs.data());
        // Freed after the loads have ended, and also when an exception is on its way out.
        if (qd >= 0) qepQdFreeQep(envptr, qd, 0);
      });
  // The copies' failed end is no success (its condition is recorded).
  if (ended < 0) raise(envptr, kFailed, "Dimension Load Index error");
  return 1;
}
