// Doubles of the catalog steps database creation calls, installed by
// ddlCatalogFakesReset (ddlSetCatalogServices): ddlCrtSystemObjects makes
// the first engine objects as the real one does (ddlCrtCorvaneObjects) and
// answers systemObjectsResult; ddlInsertDatabases and
// ddlUpdateSystemDatabase answer 0. Each records one
// line in calls ("ddlCrtSystemObjects slot 2", "ddlInsertDatabases 7" with
// the record's DbId, "ddlUpdateSystemDatabase") and then runs onCall with
// it. Tests only.
//
// ddlEngineOpenServices: the dictionary's service table for a creation over
// the real engine: xopen0 opens slot 0 (its description set by the test)
// with ddlOpenCorDatabase, attaches the user and counts the open; xclose0
// gives the count back. ddlEngineCommitServices: the bridge's table whose
// internal_xcommit commits the user's engine transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct envblock;
struct ddServices;
struct alServices;

struct DdlCatalogFakes {
  std::vector<std::string> calls;
  int64_t systemObjectsResult = 0;
  std::function<void(envblock*, const std::string&)> onCall;
};
DdlCatalogFakes& ddlCatalogFakes();
void ddlCatalogFakesReset();

const ddServices* ddlEngineOpenServices();
const alServices* ddlEngineCommitServices();
