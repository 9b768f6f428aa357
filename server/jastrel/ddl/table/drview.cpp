// DROP VIEW and the removal of a view's own catalog rows.
#include <cstring>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

// Drops a view by the same stages as a table: resolve and authorise, clear or refuse dependants,
// remove the relation and dictionary entry, then delete catalog rows. The view's own rows go
// first, and the shared table removal finishes with the rows that views and tables have in common.
// A view with a partition also loses the partition's rows, and the session is taken off it if it
// was the active one.
constexpr int64_t kCascade = 2051, kRestrict = 2050;
constexpr int64_t qBlobDelete = 400, qClearDefaultPartition = 325, qPartitionsDelete = 5550,
                  qPartitionColsDelete = 5560, qPartitionTabsDelete = 5570, qPartitionOfView = 5580,
                  qViewColsDelete = 5600, qViewDepsOfViewDelete = 5630, qFirstView = 5670, qViewSemDelete = 5800,
                  qViewSem = 5820, qViewTextDelete = 5830;

bool isView(char type) { return type == ddTABLE_VIEW_READONLY || type == ddTABLE_VIEW_UPDATABLE; }

// Every check runs; the last that finds a dependant names the refusal.
void restrictChecks(envblock* env, const ddlTabDesc* d) {
  int64_t id = d->TableId, found = 0;
  // Later checks overwrite the text: a view with both a dependent constraint and a dependent plan
  // is refused with "Referenced by qeps". It stays null when nothing depends on the view.
  const char* text = nullptr;
  if (ddlQueryDependentFKeys(env, id, 0) == 1) text = "Dependent constraint is defined";
  if (catRunQuery(env, qFirstView, 1, integerT, &id, 8, 1, integerT, &found, 8) != 0)
    text = "Dependent objects exist on this view";
  if (ddlQueryRoutdeps(env, id, 'V') != -1) text = "View is referenced by routines";
  if (ddlQueryQepdeps(env, id, 'V') != -1) text = "Referenced by qeps";
  if (text) tableError(env, d, SQLSTATE_VIEW_HAS_DEPENDENTS, -397, text);
}

}  // namespace

// Also reached from ddlDropTable for a view with a partition, so it resolves the target and checks
// the privilege itself.
int64_t ddlDropView(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drview");
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  dropTargetNames(envptr, reinterpret_cast<const int64_t*>(root[1]), &desc);
  // Any value other than CASCADE is handled as RESTRICT.
  const int64_t behaviour = root[2] == kCascade ? kCascade : kRestrict;

  if (ddlGetTable(envptr, &desc) != 1) {
    setToken(envptr, desc.pszTableName);
    tableError(envptr, &desc, SQLSTATE_UNKNOWN_TABLE, -28, "View not found");
  }
  if (!ddlCheckPrivOnSchema(envptr, desc.pszSchemaName, &desc.SchemaId)) {
    diagAddCond(envptr, SQLSTATE_NO_SCHEMA_PRIVILEGE, kDiagSchema, 0, desc.pszSchemaName, nullptr, -1, nullptr);
    raise(envptr, -91, "No privilege on schema");
  }
  if (!isView(desc.cType))
    tableError(envptr, &desc, SQLSTATE_DROP_TABLE_WRONG_KIND, -399, "Can not drop table with this command");

  const int64_t id = desc.TableId;
  if (behaviour == kCascade) {
    // The plans RESTRICT refuses for (kind 'V') go too: kept, they would
    // name a view that no longer exists.
    ddlDelDepQeps(envptr, id, 'T');
    ddlDelDepQeps(envptr, id, 'V');
    ddlDelDepConstraints(envptr, id, 0);
    ddlDelDepViews(envptr, id);
  } else {
    restrictChecks(envptr, &desc);
  }
  al_rel_remove(envptr, static_cast<EID>(id), REL_REMOVE_RELATION);
  const int64_t key[2] = {id, currentLocation(envptr)};
  ddEradicateTableInfo(envptr, key);
  // Must come after the dependants are dealt with, and passes on the same behaviour so that
  // partition and routines are treated alike.
  ddlDeleteViewCatalog(envptr, id, behaviour);
  ddlDeleteTableCatalog(envptr, &desc, behaviour);
  return 1;
}

void ddlDeleteViewCatalog(envblock* envptr, int64_t lViewId, int64_t lDropBehavior) {
  int64_t id = lViewId;
  byId(envptr, qViewDepsOfViewDelete, id);
  byId(envptr, qViewColsDelete, id);
  byId(envptr, qViewTextDelete, id);
  int64_t blob = 0, size = 0;
  // The blob id is fetched before its row is deleted, and both deletes are skipped when the view
  // has no such row.
  if (catRunQuery(envptr, qViewSem, 1, integerT, &id, 8, 2, integerT, &blob, 8, integerT, &size, 8) != 0) {
    byId(envptr, qViewSemDelete, id);
    byId(envptr, qBlobDelete, blob);
  }
  int64_t partition = 0;
  // An ordinary view ends here. From this point the partition's rows are deleted by partition id,
  // which is not the view id, so it has to be looked up first.
  if (catRunQuery(envptr, qPartitionOfView, 1, integerT, &id, 8, 1, integerT, &partition, 8) == 0) return;
  // Only CASCADE sends the partition drop; under RESTRICT just the local catalog rows are removed.
  if (lDropBehavior == kCascade) ddUp().XApiPartitionDrop(envptr, id, partition);
  byId(envptr, qPartitionsDelete, partition);
  byId(envptr, qPartitionColsDelete, partition);
  byId(envptr, qPartitionTabsDelete, partition);
  byId(envptr, qClearDefaultPartition, id);
  // Without this reset the session would go on naming a view that has been dropped. Another active
  // view is left alone.
  if (envptr->xactive && envptr->xactive->PartnView == id) {
    if (xTraceLevel & 1) XTracePrintf(envptr, "Exiting MPP Mode\n");
    envptr->xactive->PartnView = 0;
  }
}
