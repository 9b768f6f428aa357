// A dictionary for tests: tables, columns, schemas and domains a test
// registers, kept as objects of a keyed cache so lookups pin and callers'
// caUnpin is the real one. Schemas and domains are built as the dictionary
// builds them (same record, kind and keys). Not to be linked with the
// dictionary itself (jastrel_dd): both define the lookups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"

// Starts an empty dictionary (forgetting any earlier one).
void ddFakeInit(envblock* env);
// Drops the dictionary and its cache.
void ddFakeReset(envblock* env);
// Registers a table; schema and name are stored upper-case. Unpinned.
ddTable* ddFakeAddTable(envblock* env, const char* schema, const char* name, char type, int64_t tableNo,
                        int64_t locId);
// Registers a table of the database db ("" the current one); the lookup by
// name finds it only with that database's name.
ddTable* ddFakeAddTableIn(envblock* env, const char* db, const char* schema, const char* name, char type,
                          int64_t tableNo, int64_t locId);
// Names a database for ddLookupTableByName: the current one (current) or
// another one at location locId. Unknown names raise -288.
void ddFakeAddDatabase(const char* name, int64_t locId, bool current);
// Registers a column of table (tableNo, locId), numbered from 1 in the order
// added; the name is stored upper-case. Unpinned. The fields a test sets on
// the description (stype, lDomainId, lAid, sFlags) are seen by every lookup,
// the column list included when set before the list is first looked up.
ddColumn* ddFakeAddColumn(envblock* env, int64_t tableNo, int64_t locId, const char* name);
ddColumn* ddFakeAddTypedColumn(envblock* env, int64_t tableNo, int64_t locId, const char* name, int64_t stype,
                               int64_t domainId, int64_t aid, int64_t flags);
// Drops column colNo: its number stays unused.
void ddFakeDropColumn(envblock* env, int64_t tableNo, int64_t locId, int64_t colNo);
// Pins held on all registered tables and columns.
int64_t ddFakePins();
// Registers a schema under its name as given. Unpinned.
ddSchema* ddFakeAddSchema(envblock* env, const char* name, int64_t schemaId, int64_t authId);
// Registers a domain (no default, no type); schema and name are stored
// upper-case. Unpinned. A lookup naming a database other than the current
// one (ddFakeAddDatabase) raises -288, as the dictionary's does.
ddDomain* ddFakeAddDomain(envblock* env, const char* schema, const char* name, int64_t domId);
// Registers (or replaces) what lAuthId holds on an object (0 is PUBLIC).
// Unpinned. A
// lookup of a key never registered gets an entry with both masks 0, as the
// dictionary's does for an id that holds nothing.
void ddFakeAddPriv(envblock* env, int64_t sObjectType, int64_t lAuthId, int64_t lObjectId, int64_t sColumnSeq,
                   int64_t lPrivMask);
// Registers (or replaces) the statistics of column colNo of table (tableNo,
// locId), keyed as the dictionary keys them; ddLookupStatsByNumber pins
// them (callers release them with caUnpin). A column without registered
// statistics has none.
void ddFakeAddStats(envblock* env, int64_t tableNo, int64_t locId, int64_t colNo, double dSelOfVal, double dSelOfNul);
// Sets the row count (lCard) of a registered table; base tables start at 0.
void ddFakeSetRowCount(envblock* env, int64_t tableNo, int64_t locId, uint64_t lCard);
// ddFlushStats records the relation ids it was given (reset by
// ddFakeInit and ddFakeReset); it drops nothing.
const std::vector<int64_t>& ddFakeFlushedStats();

// Routines registered by Insert_Routine and their parameters by
// insert_parm, in call order (reset by ddFakeInit and ddFakeReset). Both
// refuse as the dictionary's do: a routine of that name in the schema
// ("39200", -281), a schema not registered ("70400", -280), a parameter
// mode other than 1, 2, 3 (-280). Ids run from ddFakeFirstRoutineId.
struct ddFakeRoutine {
  std::string name, schema;
  WdbDataType type;
  int64_t flag;
  int64_t id;
};
struct ddFakeParm {
  int64_t routineId, position;
  WdbDataType type;
  int64_t mode;
};
constexpr int64_t ddFakeFirstRoutineId = 7001;
std::vector<ddFakeRoutine> ddFakeRoutines();
std::vector<ddFakeParm> ddFakeParms();

// Constraint and trigger sets of table (tableNo, locId), each one cache
// object under the table key as the dictionary keeps it (header, reference
// array, records); registered unpinned, replacing an earlier unpinned set.
// The lookups pin the set (callers release it with caUnpin); a table with
// no set of the kind registered answers null.
struct ddFakeForeignKey {
  int64_t id;
  int64_t orphanId;
  int64_t flags;
  std::vector<int64_t> columns;
};
struct ddFakeReferencingKey {
  int64_t id;
  int64_t flags;
  int64_t onDelId;
  int64_t onUpdId;
  int64_t orphanId;
  // The referencing table, its engine key and its columns (in the key's order).
  int64_t childTableNo = 0;
  int64_t childLocId = 0;
  int64_t enforceId = 0;
  std::vector<int64_t> columns = {};
};
struct ddFakeReferencedKey {
  int64_t id;
  std::vector<int64_t> columns;
  std::vector<ddFakeReferencingKey> children;
};
struct ddFakeCheck {
  int64_t id;
  int64_t qepId;
};
struct ddFakeUniqueKey {
  int64_t id;
  int64_t qepId;
  std::vector<int64_t> columns;
};
struct ddFakeTrigger {
  int64_t routineId;
  int64_t numParams;
};
void ddFakeAddChildConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeForeignKey>& keys);
void ddFakeAddParentConstraints(envblock* env, int64_t tableNo, int64_t locId,
                                const std::vector<ddFakeReferencedKey>& keys);
void ddFakeAddCheckConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeCheck>& checks);
void ddFakeAddUniqConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeUniqueKey>& keys);
// The triggers of one event (ddTRIG_INS, ddTRIG_DEL, ddTRIG_UPD) by timing:
// before statement, before row, after row, after statement.
void ddFakeAddTriggers(envblock* env, int64_t tableNo, int64_t locId, int64_t event,
                       const std::vector<ddFakeTrigger> (&timings)[4]);
