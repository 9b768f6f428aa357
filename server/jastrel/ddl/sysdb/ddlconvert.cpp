// Conversion of the constraints of older catalogs.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Converts the constraints of an older catalog, with ddlConvertDb as the outer frame that turns a
// failure into a report and the end of the process. ddlConvConstraints reads all constraints into
// memory and then handles them one by one. A constraint of type NN becomes an engine key whose
// number is written back to the catalog, one of type FK is passed over with a warning, and the
// other types are deleted.
constexpr int64_t kConstraints = 12020, kStoreNo = 12030, kSetEnforce = 12031, kReferring = 1440;
constexpr ARG kAttList = 272;
constexpr ARG kKeyOpts[5] = {80, 85, 86, 0, 0};
constexpr ARG kSetEnable = 92, kSetDefer = 98;
constexpr int kExitOther = 255;  // -1 as a process status
constexpr WdbDataType kType3 = characterT | 3;
constexpr WdbDataType kName129 = characterT | 129;

bool tracingInfo() { return (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled; }

struct Constraint {
  int64_t id, enforce, table;
  std::string type;  // the two characters that count
};

// Looks up the store number for the table and constraint, creates and enables an engine key on it,
// and records that key in the catalog.
void convertNotNull(envblock* env, const Constraint& c) {
  int64_t consId = c.id, tableId = c.table, storeNo = 0;
  catRunQuery(env, kStoreNo, 2, integerT, &tableId, 8, integerT, &consId, 8, 1, integerT, &storeNo, 8);
  alignas(RPAIRS) unsigned char buf[rpairs_size(1)] = {};
  RPAIRS* pairs = reinterpret_cast<RPAIRS*>(buf);
  pairs->argc = 1;
  pairs->what = kAttList;
  // One pair with the same number in both halves, so the key covers this single column.
  pairs->pairs[0].fst = static_cast<EID>(storeNo);
  pairs->pairs[0].snd = static_cast<EID>(storeNo);
  const KID key = al_rel_create_key(env, pairs, kKeyOpts[0], kKeyOpts[1], kKeyOpts[2], kKeyOpts[3], kKeyOpts[4]);
  al_rel_set_key(env, key, kSetEnable, kSetDefer);
  // The key's number becomes the constraint's enforce value, which ties the catalog row to the
  // engine's key.
  int64_t enforce = static_cast<int64_t>(key);
  catRunQuery(env, kSetEnforce, 2, integerT, &enforce, 8, integerT, &consId, 8);
}

// Primary and unique keys go after the foreign keys that refer to them.
void deleteConstraint(envblock* env, const Constraint& c) {
  if (c.type == "PK" || c.type == "UK") {
    int64_t consId = c.id, tableId = c.table, refId = 0;
    char type[4] = {}, schema[130] = {}, name[130] = {};
    std::vector<std::pair<std::string, int64_t>> referring;
    // The referring rows are collected before the first delete, because ddlDelConstraint changes
    // the catalog that this query is still reading.
    QUERYH q = catRunQueryMultRows(env, kReferring, 2, integerT, &consId, 8, integerT, &tableId, 8, 4, kType3, type,
                                   kName129, schema, kName129, name, integerT, &refId, 8);
    while (q && catGetNextRow(env, q)) referring.push_back({std::string(type, 2), refId});
    for (const auto& [t, id] : referring) ddlDelConstraint(env, t.c_str(), id);
  }
  // Reached for every type given to this function; for PK and UK the referring constraints are
  // gone by now.
  ddlDelConstraint(env, c.type.c_str(), c.id);
}

// The first condition of the diagnostics area, as the conversion reports it.
void reportFirstCondition(envblock* env) {
  // The area may be empty, and each name in it may be null, so every part is tested before it is
  // printed.
  const diagCond* d = diagFirstCondition(env);
  if (!d) return;
  XTracePrintf(env, "Error state: %s.", d->acReturnedSqlstate);
  if (d->pszMessageText && d->pszMessageText[0])
    XTracePrintf(env, "  %s\n", d->pszMessageText);
  else
    XTracePrintf(env, "\n");
  if (d->pszSchemaName && d->pszTableName)
    XTracePrintf(env, "  Table: %s.%s\n", d->pszSchemaName, d->pszTableName);
  else if (d->pszTableName)
    XTracePrintf(env, "  Table: %s\n", d->pszTableName);
  if (d->pszColumnName) XTracePrintf(env, "  Column: %s\n", d->pszColumnName);
}

}  // namespace

void ddlConvConstraints(envblock* env) {
  if (tracingInfo()) XTracePrintf(env, "\n-->entering ddlConvConstraints\n");
  std::vector<Constraint> all;
  {
    // The query writes each row into these same variables, so their values are copied into the
    // vector before the next row is fetched.
    int64_t id = 0, enforce = 0, table = 0;
    char type[4] = {};
    QUERYH q = catRunQueryMultRows(env, kConstraints, 0, 4, integerT, &id, 8, integerT, &enforce, 8, integerT,
                                   &table, 8, kType3, type);
    while (q && catGetNextRow(env, q)) all.push_back({id, enforce, table, std::string(type, 2)});
  }
  for (const Constraint& c : all) {
    if (c.type != "NN") {
      char line[128];
      // The warning is given for every type but NN, yet only FK is skipped after it; a PK, for
      // example, is warned about and then deleted.
      snprintf(line, sizeof line, "Conversion of constraint with id - %ld and type - %s is not supported.\n",
               static_cast<long>(c.id), c.type.c_str());
      assert_warn(line);
      // A foreign key is not deleted on its own turn. It goes when deleteConstraint handles the
      // primary or unique key it refers to.
      if (c.type == "FK") continue;
    }
    // Temporary memory is saved and cleared around each constraint, so that it does not grow with
    // their number.
    TempPoolSetSave(env);
    if (c.type == "NN")
      convertNotNull(env, c);
    else
      deleteConstraint(env, c);
    TempPoolClear(env);
  }
  hpFreeAll(env, x_CallHeap);
  if (tracingInfo()) XTracePrintf(env, "\n<--exiting ddlConvConstraints\n");
}

void ddlConvertDb(envblock* env, int64_t /*version*/) {
  if (tracingInfo()) XTracePrintf(env, "-->entering ddlConvertDb...\n");
  excStatus_t st;
  // The handler does not return to the caller: it prints the first condition and ends the process
  // with 255, so the server does not go on with a catalog converted in part.
  excTry(
      env->exceptions, st,
      [&] {
        XTracePrintf(env, "\nConverting Corvane 6/7 Catalog\n");
        ddlConvConstraints(env);
      },
      [&](excStatus_t&) {
        XTracePrintf(env, "Conversion Failure...\n");
        reportFirstCondition(env);
        exitProcess(kExitOther);
      },
      excNoFinally);
  if (tracingInfo()) XTracePrintf(env, "<--exiting ddlConvertDb\n");
}
