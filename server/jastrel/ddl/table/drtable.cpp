// DROP TABLE and the removal of a table's dependent objects and catalog rows.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/ddl/table/tabquery.h"

using namespace ddltab;

namespace {

// Drops a table in stages: resolve and authorise the target, clear or refuse its dependants,
// remove the engine's keys and relation, clear the dictionary entry, then delete the catalog rows.
// Nearly everything is found by table id through numbered catalog queries, so ids are read before
// the rows holding them are deleted. CASCADE removes plans, foreign keys, views and joins, with
// dependent views going through further DROP statements, while RESTRICT raises on the first
// dependant it meets. DROP VIEW shares the dependency queries and the catalog removal.
constexpr int64_t kCascade = 2051;
constexpr int64_t kDiagMessage = 6;
constexpr WdbDataType kChar1 = characterT | 1, kType3 = characterT | 3, kName129 = characterT | 129;

// Catalog queries, by what they do.
constexpr int64_t qBlobDelete = 400, qJoinsOfTable = 465, qDimensionCount = 710, qDimensionsDelete = 720, qRemoteDelete = 580, qColPrivsDelete = 820, qColumnsDelete = 1000, qFkOnTable = 1415, qFkOnConstraint = 1420, qFksOfTable = 1435, qFksOfConstraint = 1440, qConstraintsOfTable = 1445, qEnforcedOfTable = 1462, qConstraintEnforce = 1530, qDefaultsDelete = 2000, qDefaultBlobs = 2040, qFunctionsDelete = 3000, qQepOfObject = 3260, qRoutDepsDelete = 3800, qRoutineOfObject = 3830, qRoutineParmsDelete = 4000, qRoutinePrivsDelete = 4200, qRoutineStmtsDelete = 4400, qRoutinesDelete = 4600, qRoutineBlobs = 4680, qRoutinesMark = 4720, qViewTablesDelete = 5200, qTableDelete = 5210, qTabPrivsDelete = 5420, qPartitionOfView = 5580, qViewDepsOfObjectDelete = 5620, qViewDepsOfViewDelete = 5630, qViewsOfTable = 5660, qFirstView = 5670, qViewSemDelete = 5800, qViewSem = 5820, qConstraintsOfColumn = 1290;

// Every value of a one-integer-output query keyed by one integer (read to the end before anything else runs).
std::vector<int64_t> idsOf(envblock* env, int64_t query, int64_t id) {
  std::vector<int64_t> out;
  int64_t v = 0;
  QUERYH q = catRunQueryMultRows(env, query, 1, integerT, &id, 8, 1, integerT, &v, 8);
  while (q && catGetNextRow(env, q)) out.push_back(v);
  return out;
}

// The type is cut to exactly two characters when a row is read, so it can be compared directly
// with "CK".
struct ConstraintRow {
  std::string type;  // the two characters that count
  int64_t id;
};
// Rows of kind, schema name, name and id (queries 1435, 1440, 1445).
std::vector<ConstraintRow> constraintRows(envblock* env, int64_t query, int64_t first, int64_t second) {
  // Only qFksOfConstraint takes two keys; for the other queries the second argument is ignored and
  // callers pass 0. The rows are copied out because callers go on to delete the very constraints
  // listed here.
  std::vector<ConstraintRow> out;
  char type[4] = {}, schema[130] = {}, name[130] = {};
  int64_t id = 0;
  QUERYH q = query == qFksOfConstraint
                 ? catRunQueryMultRows(env, query, 2, integerT, &first, 8, integerT, &second, 8, 4, kType3, type,
                                       kName129, schema, kName129, name, integerT, &id, 8)
                 : catRunQueryMultRows(env, query, 1, integerT, &first, 8, 4, kType3, type, kName129, schema,
                                       kName129, name, integerT, &id, 8);
  while (q && catGetNextRow(env, q)) out.push_back({std::string(type, 2), id});
  return out;
}

// Zero or a negative number means the constraint has no key in the engine, so there is nothing to
// remove.
void removeEngineKey(envblock* env, int64_t enforce) {
  if (enforce > 0) al_rel_remove(env, static_cast<EID>(enforce), REL_REMOVE_KEY);
}

// Relies on tableError raising: a return from it would break the noreturn promise that
// restrictChecks depends on.
[[noreturn]] void refuse(envblock* env, const ddlTabDesc* d, const char* text) {
  tableError(env, d, SQLSTATE_TABLE_HAS_DEPENDENTS, -397, text);
}

// A foreign key of another table references a key of table (one of its own keys does not hold the drop).
bool referencedFromOutside(envblock* env, int64_t table) {
  // The cheap query settles the common case of no referencing key. Otherwise each key's owner is
  // compared: if table 12 is referenced only by its own key, the owner is 12 and the drop may
  // proceed. A key whose owner can't be found yields -1, which differs from the table and so
  // counts as outside.
  if (ddlQueryDependentFKeys(env, table, 0) != 1) return false;
  for (const ConstraintRow& fk : constraintRows(env, qFksOfTable, table, 0))
    if (ddlTableOfConstraint(env, fk.id) != table) return true;
  return false;
}

// Runs before anything is removed, so a refusal leaves the table, its keys and its catalog rows as
// they were. The first dependant found ends the statement.
void restrictChecks(envblock* env, const ddlTabDesc* d) {
  const int64_t id = d->TableId;
  if (referencedFromOutside(env, id)) refuse(env, d, "Dependent constraint is defined");
  int64_t found = 0;
  int64_t tableId = id;
  if (catRunQuery(env, qFirstView, 1, integerT, &tableId, 8, 1, integerT, &found, 8) != 0)
    refuse(env, d, "View is defined on the table");
  if (catRunQuery(env, qJoinsOfTable, 1, integerT, &tableId, 8, 1, integerT, &found, 8) != 0) {
    static constexpr const char* kJoin = "A materialized join is defined on the table";
    diagAddCond(env, SQLSTATE_TABLE_HAS_DEPENDENTS, kDiagMessage, 0, nullptr, nullptr, -1, kJoin);
    raise(env, -397, kJoin);
  }
  if (ddlQueryRoutdeps(env, id, 'T') != -1) refuse(env, d, "Referenced by routines");
  // Asks for other plans rather than any plan, because the table's own CHECK constraints have
  // plans that depend on it and must not block the drop.
  if (ddlOtherPlanDepends(env, id, 0)) refuse(env, d, "Referenced by qeps");
}

}  // namespace

// Returns 1 on success and raises on refusal. All checks of the target's kind and of the schema
// privilege come before the first removal.
int64_t ddlDropTable(envblock* envptr, memChunkSource* Chunkmgr, const char* /*pszQuery*/) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drtable");
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  dropTargetNames(envptr, reinterpret_cast<const int64_t*>(root[1]), &desc);
  // Anything but 2051 is taken as 2050, so a missing or unexpected behaviour falls to the
  // restrictive side.
  const int64_t behaviour = root[2] == kCascade ? kCascade : 2050;

  if (ddlGetTable(envptr, &desc) != 1) {
    setToken(envptr, desc.pszTableName);
    tableError(envptr, &desc, SQLSTATE_UNKNOWN_TABLE, -28, "Table not found");
  }
  if (!ddlCheckPrivOnSchema(envptr, desc.pszSchemaName, &desc.SchemaId)) {
    diagAddCond(envptr, SQLSTATE_NO_SCHEMA_PRIVILEGE, kDiagSchema, 0, desc.pszSchemaName, nullptr, -1, nullptr);
    raise(envptr, -91, "No privilege on schema");
  }
  if (desc.cType == ddTABLE_SYSTEM)
    tableError(envptr, &desc, SQLSTATE_SYSTEM_TABLE_DROP, -124, "Can not drop system table");
  // A view is refused here unless it has a partition, in which case the statement is handed to
  // ddlDropView. The chunks have already been read by statementRoot, so reading must begin again
  // before ddlDropView parses the same source.
  if (desc.cType == ddTABLE_VIEW_READONLY || desc.cType == ddTABLE_VIEW_UPDATABLE) {
    int64_t viewId = desc.TableId, partition = 0;
    if (catRunQuery(envptr, qPartitionOfView, 1, integerT, &viewId, 8, 1, integerT, &partition, 8) != 0) {
      memBeginReadingChunks(envptr, Chunkmgr);
      return ddlDropView(envptr, Chunkmgr);
    }
    tableError(envptr, &desc, SQLSTATE_TABLE_IS_VIEW, -138, "Cannot drop because table is a view");
  }
  if (desc.cType == ddTABLE_SNAPSHOT)
    tableError(envptr, &desc, SQLSTATE_TABLE_IS_VIEW, -119, "Cannot drop because table is a snapshot");

  const int64_t id = desc.TableId;
  // Dependants go while the table's own catalog rows still exist, since they are looked up by its
  // id.
  if (behaviour == kCascade) {
    ddlDelDepQeps(envptr, id, 'T');
    ddlDelDepConstraints(envptr, id, 0);
    ddlDelDepViews(envptr, id);
    ddlDelDepJoins(envptr, id);
  } else {
    restrictChecks(envptr, &desc);
  }

  {
    // The pairs are gathered first so that the row loop is over before the engine is changed. They
    // also have to be read before ddlDeleteTableCatalog, which deletes the constraints that hold
    // these numbers.
    std::vector<std::pair<int64_t, int64_t>> enforced;
    int64_t consId = 0, enforce = 0, tableId = id;
    QUERYH q = catRunQueryMultRows(envptr, qEnforcedOfTable, 1, integerT, &tableId, 8, 2, integerT, &consId, 8,
                                   integerT, &enforce, 8);
    while (q && catGetNextRow(envptr, q)) enforced.push_back({consId, enforce});
    for (const auto& e : enforced) removeEngineKey(envptr, e.second);
  }
  al_rel_remove(envptr, static_cast<EID>(id), REL_REMOVE_RELATION);
  const int64_t key[2] = {id, currentLocation(envptr)};
  ddEradicateTableInfo(envptr, key);
  ddlDeleteTableCatalog(envptr, &desc, behaviour);
  return 1;
}

// A ConstraintId of 0 asks about any key that references the table; another value narrows the
// question to that constraint. The answer is 1 or -1, never 0, so callers must compare it and not
// test it as a boolean.
int64_t ddlQueryDependentFKeys(envblock* envptr, int64_t TableId, int64_t ConstraintId) {
  char name[130] = {};
  const TID found = ConstraintId
                        ? catRunQuery(envptr, qFkOnConstraint, 2, integerT, &TableId, 8, integerT, &ConstraintId, 8, 1,
                                      kName129, name)
                        : catRunQuery(envptr, qFkOnTable, 1, integerT, &TableId, 8, 1, kName129, name);
  return found ? 1 : -1;
}

namespace {

// Gives one dependant's id, or -1 when there is none. The kind is bound before the id, the reverse
// of the order byObject uses for the delete queries.
int64_t firstDependant(envblock* env, int64_t query, int64_t ObId, char cType) {
  char type[2] = {cType, '\0'};
  int64_t id = -1;
  if (catRunQuery(env, query, 2, kChar1, type, integerT, &ObId, 8, 1, integerT, &id, 8) == 0) return -1;
  return id;
}

}  // namespace

int64_t ddlQueryRoutdeps(envblock* envptr, int64_t ObId, char cType) {
  return firstDependant(envptr, qRoutineOfObject, ObId, cType);
}

int64_t ddlQueryQepdeps(envblock* envptr, int64_t ObId, char cType) {
  return firstDependant(envptr, qQepOfObject, ObId, cType);
}

// Tells whether a plan other than those of the table's own CHECK constraints depends on the table.
// With checks enforced by plan 40 and dependent plans 40 and 57, plan 57 makes the result true;
// with 40 alone it is false.
bool ddlOtherPlanDepends(envblock* envptr, int64_t TableId, int64_t sColNo) {
  std::set<int64_t> onColumn;
  // With a column given, checks that use that column are left out of the own set, so their plans
  // count as dependants. A column of 0 treats every check of the table as its own.
  if (sColNo > 0) {
    int64_t table = TableId, col = sColNo, cons = 0;
    QUERYH q = catRunQueryMultRows(envptr, qConstraintsOfColumn, 2, integerT, &table, 8, integerT, &col, 8, 1, integerT,
                                   &cons, 8);
    while (q && catGetNextRow(envptr, q)) onColumn.insert(cons);
  }
  std::set<int64_t> own;
  for (const ConstraintRow& c : constraintRows(envptr, qConstraintsOfTable, TableId, 0)) {
    if (c.type != "CK" || onColumn.count(c.id)) continue;
    char type[4] = {};
    int64_t enforce = 0, consId = c.id;
    if (catRunQuery(envptr, qConstraintEnforce, 1, integerT, &consId, 8, 2, kType3, type, integerT, &enforce, 8))
      own.insert(enforce);
  }
  const char kind[2] = {'T', '\0'};
  int64_t plan = 0, obid = TableId;
  // Once true it stays true, but the loop goes on so that the query is read to its end.
  bool other = false;
  QUERYH q = catRunQueryMultRows(envptr, qQepOfObject, 2, kChar1, kind, integerT, &obid, 8, 1, integerT, &plan, 8);
  while (q && catGetNextRow(envptr, q)) other = other || !own.count(plan);
  return other;
}

// A ParentId of 0 takes every foreign key referencing the table, otherwise those referencing that
// one constraint. The list is complete before the loop starts, because ddlDelConstraint deletes
// the rows it came from.
void ddlDelDepConstraints(envblock* envptr, int64_t TableId, int64_t ParentId) {
  const std::vector<ConstraintRow> fks = ParentId ? constraintRows(envptr, qFksOfConstraint, ParentId, TableId)
                                                  : constraintRows(envptr, qFksOfTable, TableId, 0);
  for (const ConstraintRow& fk : fks) {
    // For a CHECK constraint the enforce number identifies a plan, not an engine key, so it must
    // not reach al_rel_remove. For the others it has to be read before ddlDelConstraint deletes
    // the constraint.
    if (fk.type != "CK") {
      char type[4] = {};
      int64_t enforce = 0, consId = fk.id;
      if (catRunQuery(envptr, qConstraintEnforce, 1, integerT, &consId, 8, 2, kType3, type, integerT, &enforce, 8))
        removeEngineKey(envptr, enforce);
    }
    ddlDelConstraint(envptr, fk.type.c_str(), fk.id);
  }
}

void ddlDelDepViews(envblock* envptr, int64_t TableId) {
  const int64_t loc = currentLocation(envptr);
  // Each dependant is dropped by a full statement with CASCADE, so its own dependants go the same
  // way. If view B uses both this table and view A, dropping A may already have taken B, and the
  // lookup then finds nothing and skips it.
  for (int64_t viewId : idsOf(envptr, qViewsOfTable, TableId)) {
    const int64_t key[2] = {viewId, loc};
    ddTable* t = ddLookupTableById(envptr, key);
    if (!t) continue;
    const char* form = nullptr;
    switch (t->cType) {
      case ddTABLE_VIEW_READONLY:
      case ddTABLE_VIEW_UPDATABLE: form = "DROP VIEW "; break;
      case ddTABLE_SNAPSHOT: form = "DROP SNAPSHOT TABLE "; break;
      case ddTABLE_REMOTE: form = "DROP TABLE "; break;
      default: break;
    }
    // The names are read from the pinned cache entry, so the text must be finished before the
    // unpin, and the pin must be released before the statement that drops the object runs. Kinds
    // without a form are unpinned too, then skipped.
    const std::string text = form ? form + quotedName(t->pszSchema, t->pszName) + " CASCADE" : std::string();
    caUnpin(envptr, t, false);
    if (text.empty()) continue;
    const int64_t rc = SysExec(envptr, text.c_str());
    // The nested statement's own code is raised again, which stops the outer drop before its table
    // is touched.
    if (rc < 0) raise(envptr, rc, "a dependent object could not be dropped");
  }
}

// Serves DROP TABLE and DROP VIEW alike. The behaviour decides the fate of dependent routines:
// CASCADE deletes them, while any other value only marks them.
void ddlDeleteTableCatalog(envblock* envptr, ddlTabDesc* pstTabDesc, int64_t lDropBehavior) {
  const int64_t id = pstTabDesc->TableId;
  if (pstTabDesc->cType != ddTABLE_SYSTEM) {
    // Stays 0 when the query finds no row, so a table without copies sends no command.
    int64_t copies = 0, tableId = id;
    catRunQuery(envptr, qDimensionCount, 1, integerT, &tableId, 8, 1, integerT, &copies, 8);
    if (copies > 0) {
      std::string text = "DROP TABLE " + quotedName(pstTabDesc->pszSchemaName, pstTabDesc->pszTableName);
      if (lDropBehavior == kCascade) text += " CASCADE";
      DimCommand(envptr, id, copies, text.c_str());
      // Reached even if the command failed, because DimCommand turns a failure into a warning and
      // returns.
      byId(envptr, qDimensionsDelete, id);
    }
  }
  byId(envptr, qTableDelete, id);
  byId(envptr, qColumnsDelete, id);
  byId(envptr, qRemoteDelete, id);
  if (pstTabDesc->cType == ddTABLE_REMOTE) {
    int64_t exec = 0, size = 0, tableId = id;
    // The blob's id is held in a local before the row naming it is deleted; afterwards it could no
    // longer be found.
    if (catRunQuery(envptr, qViewSem, 1, integerT, &tableId, 8, 2, integerT, &exec, 8, integerT, &size, 8) != 0) {
      byId(envptr, qViewSemDelete, id);
      byId(envptr, qBlobDelete, exec);
      byId(envptr, qViewDepsOfViewDelete, id);
    }
  }
  // Covers the table's own constraints; foreign keys of other tables were removed or refused
  // earlier. Each call also removes the constraint's stored plans.
  for (const ConstraintRow& c : constraintRows(envptr, qConstraintsOfTable, id, 0))
    ddlDelConstraint(envptr, c.type.c_str(), c.id);
  byId(envptr, qTabPrivsDelete, id);
  byId(envptr, qColPrivsDelete, id);
  byId(envptr, qViewTablesDelete, id);
  byId(envptr, qViewDepsOfObjectDelete, id);
  // Blob ids must be collected before the defaults that name them go. An id of 0 or less stands
  // for no blob.
  for (int64_t blob : idsOf(envptr, qDefaultBlobs, id))
    if (blob > 0) byId(envptr, qBlobDelete, blob);
  byId(envptr, qDefaultsDelete, id);
  if (lDropBehavior != kCascade) {
    byId(envptr, qRoutinesMark, id);
    const int64_t key[2] = {id, currentLocation(envptr)};
    depMark4Recompile(envptr, key, 'T', depALL);
    return;
  }
  // The routines go from every session's routine cache as well: a cached
  // image would still run.
  std::vector<int64_t> routines;
  {
    char type[2] = "T";
    int64_t obid = id, rid = 0;
    QUERYH q = catRunQueryMultRows(envptr, qRoutineOfObject, 2, characterT | 1, type, integerT, &obid, 8, 1,
                                   integerT, &rid, 8);
    while (q && catGetNextRow(envptr, q)) routines.push_back(rid);
  }
  for (int64_t blob : idsOf(envptr, qRoutineBlobs, id))
    if (blob > 0) byId(envptr, qBlobDelete, blob);
  // These queries are all keyed by the table id, which is why the routine ids were gathered
  // beforehand for the cache flush that follows.
  for (int64_t q : {qFunctionsDelete, qRoutinePrivsDelete, qRoutineStmtsDelete, qRoutineParmsDelete, qRoutinesDelete,
                    qRoutDepsDelete})
    byId(envptr, q, id);
  for (int64_t rid : routines) ddFlushRoutine(envptr, rid, nullptr, nullptr);
}

// A failure arrives either as a negative return or as an exception, and neither leaves this
// method.
void DimCommand(envblock* envptr, int64_t TableId, int64_t DimCount, const char* pszDropCmd) {
  bool failed = false;
  std::string raisedText;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] { failed = ddUp().XApiDimensionCommand(envptr, TableId, DimCount, pszDropCmd) < 0; },
      [&](excStatus_t& s) {
        failed = true;
        // The message is copied into a string before the event pointer is cleared. Only an event
        // of type excERROR is read through the excERROR layout.
        if (s.eType == excERROR && s.peType)
          raisedText = reinterpret_cast<struct excERROR*>(s.peType)->head.acMessage;
        s.peType = nullptr;
      },
      excNoFinally);
  if (!failed) return;
  const diagCond* first = diagFirstCondition(envptr);
  // A non-empty message from the first diagnostic condition wins over the exception's text. It is
  // copied because the warning below is added to the same diagnostics.
  std::string text = first && first->pszMessageText && first->pszMessageText[0] ? first->pszMessageText : raisedText;
  if ((xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled)
    XTracePrintf(envptr, "Dimension Command Error: %s\n", text.c_str());
  // The drop goes on; the warning keeps the copies' failure from reading as success.
  diagAddCond(envptr, SQLSTATE_WARNING, kDiagMessage, 0, nullptr, nullptr, -1, text.c_str());
}

// Looks only at nested queries standing directly in the query's table list and does not descend
// into their own lists. A null query, or a nested table without a subject table id above 0, counts
// as having no partition.
bool ddlQueryHasPartition(envblock* envptr, char* pcQuery) {
  const auto* q = reinterpret_cast<const XLONG*>(pcQuery);
  if (!q) return false;
  for (const XLONG* t = linked(q, semQUERY_rpTableList); t; t = linked(t, semMETATABLE_rpNextTable)) {
    if (t[0] != semTAG_NESTEDTABLE) continue;
    const XLONG* nested = linked(t, semNESTEDTABLE_rpQuery);
    if (!nested) continue;
    int64_t view = nested[semQUERY_subjectTableId], partition = 0;
    if (view > 0 && catRunQuery(envptr, qPartitionOfView, 1, integerT, &view, 8, 1, integerT, &partition, 8) != 0)
      return true;
  }
  return false;
}

int64_t ddlDropDimension(envblock* envptr, CHUNK Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drtable");
  std::string schema, name;
  statementTableNames(envptr, root, &schema, &name);
  TableFacts t;
  if (!tableFacts(envptr, schema, name, &t)) {
    diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, name.c_str(), schema.c_str(), -1, nullptr);
    raise(envptr, -28, "View not found");
  }
  // The copies stay on their servers; only the marking goes.
  if (t.dims < 1) messageRefusal(envptr, SQLSTATE_UNKNOWN_TABLE, 0, -28, "Table is not a dimension");
  // The marking is deleted before the cached table is dropped, so that the next load reads the
  // table without it.
  byId(envptr, qDimensionsDelete, t.id);
  dropCachedTable(envptr, t.id);
  return 1;
}
