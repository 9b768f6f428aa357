// Doubles of the catalog DDL; see catalogfake.h.
#include "server/jastrel/ddl/db/testing/catalogfake.h"

#include <string>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"

namespace {

void called(envblock* env, std::string line) {
  DdlCatalogFakes& f = ddlCatalogFakes();
  // Recorded before the callback runs, so onCall finds its own line as the last entry of calls.
  f.calls.push_back(line);
  if (f.onCall) f.onCall(env, line);
}

int64_t crtSystemObjects(envblock* env, ModifyDatabaseInfo* /*info*/, int64_t dbIndex, int64_t converting) {
  // The engine objects are made before the call is recorded, so onCall can already use them, even
  // when the configured result is a failure.
  ddlCrtCorvaneObjects(env, dbIndex, converting);
  called(env, "ddlCrtSystemObjects slot " + std::to_string(dbIndex));
  return ddlCatalogFakes().systemObjectsResult;
}

int64_t insertDatabases(envblock* env, ModifyDatabaseInfo* info) {
  called(env, "ddlInsertDatabases " + std::to_string(info->DbId));
  return 0;
}

int64_t updateSystemDatabase(envblock* env, ModifyDatabaseInfo* /*info*/) {
  called(env, "ddlUpdateSystemDatabase");
  return 0;
}

constexpr ddlCatalogServices kFakes{crtSystemObjects, insertDatabases, updateSystemDatabase};

}  // namespace

DdlCatalogFakes& ddlCatalogFakes() {
  static DdlCatalogFakes f;
  return f;
}

void ddlCatalogFakesReset() {
  // Assigned in place, so references taken earlier stay valid, while recorded calls and any onCall
  // from a previous test are gone.
  ddlCatalogFakes() = DdlCatalogFakes{};
  ddlSetCatalogServices(&kFakes);
}
