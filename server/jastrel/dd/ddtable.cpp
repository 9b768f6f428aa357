// Tables, their column lists, single columns and column statistics, and the
// removal of a table's cached objects after DDL.
#include <strings.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

// Serves tables, column lists, single columns and column statistics from the dictionary cache,
// loads them on a miss and deletes them after DDL. A lookup hands back a pinned object that the
// caller releases with caUnpin. The loaders lean on each other: a single column is copied out of
// its table's column list, and the list asks the table record for its type, so one missing column
// can load all three. Table sizes and statistics also carry a transaction stamp from userTran and
// are read again when it differs. The purge rebuilds the keys the loaders use, so a key layout
// must change in both places.
#define ENVBLOCK(field) (env->field)

namespace {

constexpr int64_t kTableByName = 5280;  // Name, TableId, Creator, Type, TupleSize
constexpr int64_t kTableById = 5290;    // Name, TableId, SchemaId, Creator, Type, TupleSize
constexpr int64_t kColumnCount = 1050;
constexpr int64_t kDimensionCount = 710;
constexpr int64_t kColumnRows = 1080;   // Name, ColNo, Storeno, Datatype, Length, Scale, DomainId
constexpr int64_t kNotNullCols = 1400;  // enabled NN and PK columns
constexpr int64_t kDefaultCols = 2020;
constexpr size_t kName = 129;
constexpr int64_t kDefaultsSchemaId = 2;  // the schema of the system table DEFAULTS

// Decides whether SizeTable is asked at all; tables of types Q, R and U keep the -1 that the
// loader puts in lCard and lPages.
bool isBaseType(char type) { return type != 'Q' && type != 'R' && type != 'U'; }

// Gives 0 outside a transaction, so records stamped there count as current until a transaction
// with another number looks at them.
uint64_t userTran(envblock* env) { return env->xactive ? env->xactive->ulDictTran : 0; }

// A user table found in the cache: its size read once in each transaction
// (the cache outlives them; other sessions' rows change it).
ddTable* freshSize(envblock* env, ddTable* t) {
  // System tables keep the size read when they were loaded.
  if (t->cType == ddTABLE_SYSTEM || !isBaseType(t->cType)) return t;
  std::atomic_ref<uint64_t> stamp(t->ulSizeTran);
  const uint64_t now = userTran(env);
  // A record stamped 7 and found in transaction 8 is sized again; the next lookup in transaction 8
  // returns here.
  if (stamp.load(std::memory_order_relaxed) == now) return t;
  ddUp().SizeTable(env, t->Obid[0], t->Obid[1], &t->lCard, &t->lPages);
  // Stamped only after SizeTable has returned: if it raises, the old stamp stays and the next
  // lookup tries again.
  stamp.store(now, std::memory_order_relaxed);
  return t;
}

// Name, NUL, schema, NUL, location id: the second key of a table.
int64_t tableNameKey(char* key, const char* name, const char* schema, int64_t locId) {
  // For name "T1", schema "S" the key takes 3 + 2 + 8 = 13 bytes. The NULs keep "AB" in "C" apart
  // from "A" in "BC".
  const size_t ln = strlen(name);
  const size_t ls = strlen(schema);
  memcpy(key, name, ln + 1);
  memcpy(key + ln + 1, schema, ls + 1);
  // Copied bytewise because the location follows the strings at an offset that need not be
  // aligned.
  memcpy(key + ln + 1 + ls + 1, &locId, sizeof locId);
  return static_cast<int64_t>(ln + 1 + ls + 1 + sizeof locId);
}

// pszName null: by id. The name and schema are trimmed and upper-cased.
ddTable* ddLoadTableByNameOrId(envblock* env, int64_t DbId, int64_t TableId, const char* pszName,
                               const char* pszSchema) {
  return static_cast<ddTable*>(ddLoad(env, DbId, false, [&](ddLoadState& load) -> void* {
    char name[kName] = {};
    char schema[kName] = {};
    char type[2] = {};
    int64_t id = TableId, schemaId = 0, creator = 0, tupleSize = 0;
    if (pszName) {
      if (strcasecmp(pszName, "TABLES") == 0 && strcasecmp(pszSchema, "SYSTEM") == 0)
        excJump(env->exceptions, excError(env, -169, "can't load tables info"));
      // The query by name takes a schema id, so the schema is resolved first; its id is copied and
      // the pin dropped at once.
      ddSchema* s = ddLookupSchemaByName(env, pszSchema);
      if (!s) return nullptr;
      schemaId = s->lSchemaId;
      caUnpin(env, s, false);
      // Also fills in id, which the caller passed as -1 and which the primary key below needs.
      if (catRunQuery(env, kTableByName, 2, characterT | static_cast<WdbDataType>(strlen(pszName)), pszName,
                      integerT, &schemaId, 8, 5, varcharT | 128, name, integerT, &id, 8, integerT, &creator, 8,
                      characterT | 1, type, integerT, &tupleSize, 8) == 0)
        return nullptr;
      ddCatalogName(schema, pszSchema);
    } else {
      if (catRunQuery(env, kTableById, 1, integerT, &id, 8, 6, varcharT | 128, name, integerT, &id, 8, integerT,
                      &schemaId, 8, integerT, &creator, 8, characterT | 1, type, integerT, &tupleSize, 8) == 0)
        return nullptr;
      // The second key holds the schema's name, not its id, so a load by id has to look the name
      // up as well.
      ddSchema* s = ddLookupSchemaById(env, schemaId);
      if (!s) return nullptr;
      ddCatalogName(schema, s->pszName);
      caUnpin(env, s, false);
    }
    ddCatalogName(name, name);
    const int64_t locId = DbId;
    const int64_t key[2] = {id, locId};
    char nameKey[2 * kName + sizeof(int64_t)];
    const int64_t nameKeySize = tableNameKey(nameKey, name, schema, locId);
    CACHEID cache = type[0] == ddTABLE_SYSTEM ? x_DDCache : ddUserCache(env);
    bool isNew = false;
    // The name key is stored right behind the ddTable, hence the added size.
    void* obj = ddNewObject(load, cache, static_cast<int64_t>(sizeof(ddTable)) + nameKeySize, ddTABLE_OBJ,
                            sizeof key, key, 0, 2, &isNew);
    if (!isNew) return obj;
    auto* t = static_cast<ddTable*>(obj);
    char* names = static_cast<char*>(obj) + sizeof(ddTable);
    // This one block is both the second key, registered below at offset sizeof(ddTable), and the
    // storage the three pointers refer to. It has to be in place before caAddKey, and the strings
    // live just as long as the record.
    memcpy(names, nameKey, static_cast<size_t>(nameKeySize));
    t->pszName = names;
    t->pszSchema = names + strlen(name) + 1;
    t->pszDatabase = t->pszSchema + strlen(schema) + 1;
    caAddKey(env, obj, nameKeySize, sizeof(ddTable));
    catRunQuery(env, kColumnCount, 1, integerT, &id, 8, 1, integerT, &t->sColCount, 8);
    t->lRecLength = tupleSize;
    t->cType = type[0];
    t->SchemaId = schemaId;
    t->CreatorId = creator;
    if (t->cType != ddTABLE_SYSTEM) catRunQuery(env, kDimensionCount, 1, integerT, &id, 8, 1, integerT, &t->DimCount, 8);
    // -1 stands for a size not read, and stays so for the types that isBaseType excludes.
    t->lPages = -1;
    t->lCard = static_cast<uint64_t>(-1);
    if (isBaseType(t->cType)) ddUp().SizeTable(env, id, locId, &t->lCard, &t->lPages);
    // Without the stamp, the first cache hit in this same transaction could read the size a second
    // time.
    t->ulSizeTran = userTran(env);
    ddValidate(load, obj);
    return obj;
  }));
}

// One row of query 1080, converted.
struct ColumnRow {
  char name[kName];
  int64_t colNo, storeNo, dataType, length, scale, domainId;
};

// The column numbers a query answers, in its order (the query ended).
std::vector<int64_t> columnNumbers(envblock* env, int64_t queryId, int64_t tableId) {
  // A null handle counts as no rows, and the empty result makes matchColumns do nothing.
  std::vector<int64_t> out;
  int64_t colNo = 0;
  QUERYH h = catRunQueryMultRows(env, queryId, 1, integerT, &tableId, 8, 1, integerT, &colNo, 8);
  while (h && catGetNextRow(env, h)) out.push_back(colNo);
  return out;
}

// Applies rows (ascending column numbers) to the columns (ascending) in one
// forward pass; a row naming no column of the table is catalog damage.
template <class Apply>
void matchColumns(envblock* env, ddColumn* cols, int64_t n, const std::vector<int64_t>& rows, int64_t tableId,
                  const char* systable, Apply&& apply) {
  // The position is kept from row to row. With columns 1, 2, 4 and rows 2, 4 it moves to index 1,
  // then 2. A row out of order is thus reported as damage too, so both lists must ascend. It does
  // not move past a match, so a repeated row applies to the same column again, which does no harm
  // to flags being set or cleared.
  int64_t i = 0;
  for (int64_t colNo : rows) {
    while (i < n && cols[i].TableId[0] < colNo) i++;
    // Row 3 against columns 1, 2, 4 stops at column 4 and raises; so does a row beyond the last
    // column.
    if (i == n || cols[i].TableId[0] != colNo)
      excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(tableId), systable,
                                          "a column the table does not have"));
    apply(cols[i]);
  }
}

ddColumnsOfTable* ddLoadColumnsOfTable(envblock* env, const int64_t* TableId) {
  return static_cast<ddColumnsOfTable*>(ddLoad(env, TableId[1], false, [&](ddLoadState& load) -> void* {
    bool system = false, readOnly = false, defaults = false;
    // The facts needed from the table are copied into flags so that the pin can go before the
    // queries run. With no table record they stay false and the list goes to the user cache.
    if (ddTable* t = ddLookupTableById(env, TableId)) {
      system = t->cType == ddTABLE_SYSTEM;
      readOnly = t->cType == ddTABLE_VIEW_READONLY || t->cType == ddTABLE_SNAPSHOT;
      defaults = strcmp(t->pszName, "DEFAULTS") == 0 && t->SchemaId == kDefaultsSchemaId;
      caUnpin(env, t, false);
    }
    int64_t tableId = TableId[0];
    std::vector<ColumnRow> rows;
    // The query writes each row into these same fields, so push_back has to store a copy before
    // the next fetch.
    ColumnRow r{};
    QUERYH h = catRunQueryMultRows(env, kColumnRows, 1, integerT, &tableId, 8, 7, varcharT | 128, r.name, integerT,
                                   &r.colNo, 8, integerT, &r.storeNo, 8, integerT, &r.dataType, 8, integerT,
                                   &r.length, 8, integerT, &r.scale, 8, integerT, &r.domainId, 8);
    while (h && catGetNextRow(env, h)) rows.push_back(r);
    const auto n = static_cast<int64_t>(rows.size());
    // Columns are first built in a vector because ddNewObject needs the final size, which depends
    // on the number of rows.
    std::vector<ddColumn> cols(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
      const ColumnRow& row = rows[i];
      ddColumn& c = cols[i];
      ddCatalogName(c.acName, row.name);
      c.lAid = row.storeNo;
      // In a column, TableId holds column number, table id and location, in that order. It is the
      // first key as it stands, and its last two parts begin the second key.
      c.TableId[0] = row.colNo;
      c.TableId[1] = TableId[0];
      c.TableId[2] = TableId[1];
      // Every column starts out nullable and writable; the passes over the finished list take
      // these bits away.
      c.sFlags = ddCOL_NULLABLE | ddCOL_WRITABLE;
      c.stype = ddCatalogToEngType(env, row.dataType, row.length, row.scale);
      // Negative values are codes, not ids: -1 means no domain and is kept as 0, -2 asks for the
      // domain of the column's own engine type, and -3 for that of decimalT.
      if (row.domainId == -1)
        c.lDomainId = 0;
      else if (row.domainId == -2)
        c.lDomainId = static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(c.stype)));
      else if (row.domainId == -3)
        c.lDomainId = static_cast<int64_t>(utlGetDomainId(env, decimalT));
      else
        c.lDomainId = row.domainId;
    }
    // List header, pointers and records share one block: three columns need the header, 3 pointers
    // and 3 records. The pointers lead into the block itself and are valid only as long as it is.
    const auto size = static_cast<int64_t>(sizeof(ddColumnsOfTable) + rows.size() * (sizeof(ddColumn*) + sizeof(ddColumn)));
    CACHEID cache = system ? x_DDCache : ddUserCache(env);
    bool isNew = false;
    const int64_t key[2] = {TableId[0], TableId[1]};
    // The count before &isNew is 1 here, where no second key follows, and 2 in the loaders that
    // call caAddKey.
    void* obj = ddNewObject(load, cache, size, ddCOLUMNSOFTABLE_OBJ, sizeof key, key, 0, 1, &isNew);
    if (!isNew) return obj;
    auto* list = static_cast<ddColumnsOfTable*>(obj);
    list->sColCount = n;
    list->apstColumn = reinterpret_cast<ddColumn**>(list + 1);
    auto* records = reinterpret_cast<ddColumn*>(list->apstColumn + n);
    if (n > 0) memcpy(records, cols.data(), rows.size() * sizeof(ddColumn));
    for (int64_t i = 0; i < n; i++) list->apstColumn[i] = &records[i];
    if (n > 0) {
      matchColumns(env, records, n, columnNumbers(env, kNotNullCols, tableId), tableId, "system.constraintcols",
                   [](ddColumn& c) { c.sFlags &= ~ddCOL_NULLABLE; });
      if (readOnly)
        for (int64_t i = 0; i < n; i++) records[i].sFlags &= ~ddCOL_WRITABLE;
      // For the table DEFAULTS itself the defaults query is not run, so none of its columns gets
      // ddCOL_DEFAULT.
      if (!defaults)
        matchColumns(env, records, n, columnNumbers(env, kDefaultCols, tableId), tableId, "system.defaults",
                     [](ddColumn& c) { c.sFlags |= ddCOL_DEFAULT; });
    }
    ddValidate(load, obj);
    return obj;
  }));
}

// pszName null: by number. Copies the list's record under the column's keys.
ddColumn* ddLoadColumnByNameOrNumber(envblock* env, const int64_t* TableId, const char* pszName, int64_t sColNo) {
  return static_cast<ddColumn*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    bool system = false;
    // The type is needed only to put the column into the same cache as its table.
    if (ddTable* t = ddLookupTableById(env, TableId)) {
      system = t->cType == ddTABLE_SYSTEM;
      caUnpin(env, t, false);
    }
    ddColumnsOfTable* list = ddLookupColumnsOfTable(env, TableId);
    if (!list) return nullptr;
    // The match is copied so that the list can be unpinned before the new object is made.
    ddColumn copy{};
    bool found = false;
    for (int64_t i = 0; i < list->sColCount && !found; i++) {
      const ddColumn* c = list->apstColumn[i];
      // Names are compared exactly, which works because ddLookupColumnByName has already
      // upper-cased the one it passes.
      found = pszName ? strcmp(c->acName, pszName) == 0 : c->TableId[0] == sColNo;
      if (found) copy = *c;
    }
    caUnpin(env, list, false);
    if (!found) return nullptr;
    bool isNew = false;
    void* obj = ddNewObject(load, system ? x_DDCache : ddUserCache(env), sizeof(ddColumn), ddCOLUMN_OBJ,
                            3 * sizeof(int64_t), copy.TableId, offsetof(ddColumn, TableId), 2, &isNew);
    if (!isNew) return obj;
    // ddNewObject was given the key at this offset inside the record, so only the bytes before and
    // after it are copied.
    ddCopyAroundKey(obj, &copy, sizeof copy, offsetof(ddColumn, TableId), 3 * sizeof(int64_t));
    // The second key starts at the table id and runs on into the name, which requires acName to
    // follow TableId directly in ddColumn. For column "ID" it is 16 + 3 = 19 bytes.
    caAddKey(env, obj, static_cast<int64_t>(2 * sizeof(int64_t) + strlen(copy.acName) + 1),
             offsetof(ddColumn, TableId) + sizeof(int64_t));
    ddValidate(load, obj);
    return obj;
  }));
}

// Cut at 128, trimmed and upper-cased (ASCII) in place; the new length.
size_t normalName(char* s) {
  // Works in the caller's buffer, which must be writable. The cut at 128 also guarantees that name
  // and NUL fit the kName bytes that the key buffers reserve for them.
  if (strnlen(s, 129) > 128) s[128] = '\0';
  const auto n = static_cast<size_t>(trim(s));
  for (size_t i = 0; i < n; i++)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  return n;
}

void deletePrivs(envblock* env, CACHEID cache, int64_t objType, int64_t objId, int64_t colSeq) {
  // Entries are keyed by authorization, so the purge covers id 0 and the current user. Without a
  // transaction both are 0 and the same key is deleted twice.
  const int64_t authIds[2] = {0, env->xactive ? env->xactive->userID : 0};
  for (int64_t auth : authIds) {
    const int64_t key[4] = {auth, objId, objType, colSeq};
    caDelete(env, cache, sizeof key, key, ddPRIV_OBJ);
  }
}

}  // namespace

WdbDataType ddCatalogToEngType(envblock* env, int64_t dataType, int64_t length, int64_t scale) {
  // Type 3 with scale 2 becomes type 8 with length 0, which is packed below as 0 << 8 | 2 = 2.
  if (dataType == 3 && scale != 0) {  // a decimal without precision
    dataType = 8;
    length = 0;
  }
  // Types 8 and 5 pack the length into the high byte and the scale into the low one: length 10,
  // scale 2 gives 2562. Other types pass the length unchanged.
  const int64_t len = dataType == 8 || dataType == 5 ? ((length & 0xFF) << 8) | scale : length;
  return utlUserToEngType(env, dataType, len);
}

ddTable* ddLookupTableByName(envblock* env, const char* dbName, char* schema, char* name) {
  // Both names are changed in place, before the key is built, because the cached keys hold the
  // trimmed, upper-cased form.
  normalName(schema);
  normalName(name);
  // A null database name means the current location; a given one must be the served database, or
  // -288 is raised.
  const int64_t locId = dbName ? ddLocationOfDatabase(env, dbName) : ddCurrentLocation(env);
  char key[2 * kName + sizeof(int64_t)];
  const int64_t keySize = tableNameKey(key, name, schema, locId);
  if (void* obj = ddLookup(env, keySize, key, ddTABLE_OBJ, 0)) return freshSize(env, static_cast<ddTable*>(obj));
  return ddLoadTableByNameOrId(env, locId, -1, name, schema);
}

// tableId points to a pair, table id then location, used as the key directly.
ddTable* ddLookupTableById(envblock* env, const int64_t* tableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), tableId, ddTABLE_OBJ, 0))
    return freshSize(env, static_cast<ddTable*>(obj));
  return ddLoadTableByNameOrId(env, tableId[1], tableId[0], nullptr, nullptr);
}

ddColumnsOfTable* ddLookupColumnsOfTable(envblock* env, const int64_t* tableId) {
  auto* list = static_cast<ddColumnsOfTable*>(ddLookup(env, 2 * sizeof(int64_t), tableId, ddCOLUMNSOFTABLE_OBJ, 0));
  if (list) return list;
  list = ddLoadColumnsOfTable(env, tableId);
  // Reached only after a load, so a list found in the cache does not repeat the message.
  if (list && list->sColCount == 0 && (xTraceLevel & XTRC_INFO) && !xSuppressTrace && !PCI_Enabled)
    XTracePrintf(env, "table has no columns: drop and recreate\n");
  return list;
}

ddColumn* ddLookupColumnByName(envblock* env, const int64_t* tableId, char* name) {
  const size_t ln = normalName(name);
  char key[2 * sizeof(int64_t) + kName];
  memcpy(key, tableId, 2 * sizeof(int64_t));
  memcpy(key + 2 * sizeof(int64_t), name, ln + 1);
  if (void* obj = ddLookup(env, static_cast<int64_t>(2 * sizeof(int64_t) + ln + 1), key, ddCOLUMN_OBJ, 0))
    return static_cast<ddColumn*>(obj);
  return ddLoadColumnByNameOrNumber(env, tableId, name, 0);
}

ddColumn* ddLookupColumnByNumber(envblock* env, const int64_t* tableId, int64_t sColNo) {
  XASSERT(sColNo > 0);
  // The column number comes first, as in the TableId of a loaded column.
  const int64_t key[3] = {sColNo, tableId[0], tableId[1]};
  if (void* obj = ddLookup(env, sizeof key, key, ddCOLUMN_OBJ, 0)) return static_cast<ddColumn*>(obj);
  return ddLoadColumnByNameOrNumber(env, tableId, nullptr, sColNo);
}

// Ignores case, unlike the lookups by name, and returns a pointer into the caller's list: it is
// valid while that list stays pinned and is not unpinned itself. psInd receives the position
// counted from 0, which is not the column number, or -1.
ddColumn* ddFindColumnInTableStar(envblock* /*env*/, ddColumnsOfTable* pTableStar, const char* pszName,
                                  int64_t* psInd) {
  for (int64_t i = 0; i < pTableStar->sColCount; i++) {
    if (strcasecmp(pTableStar->apstColumn[i]->acName, pszName) == 0) {
      *psInd = i;
      return pTableStar->apstColumn[i];
    }
  }
  *psInd = -1;
  return nullptr;
}

stColStats* ddLookupStatsByNumber(envblock* env, int64_t TableID, int64_t LocationID, int64_t sColNo) {
  const int64_t key[2] = {TableID, sColNo};
  if (void* obj = ddLookup(env, sizeof key, key, ddCOLSTATS_OBJ, 0)) {
    // Statistics of another transaction are deleted and loaded anew, not refreshed in place as a
    // table's size is.
    if (static_cast<stColStats*>(obj)->ulTran == userTran(env)) return static_cast<stColStats*>(obj);
    caDelete(env, ddUserCache(env), sizeof key, key, ddCOLSTATS_OBJ);
  }
  return static_cast<stColStats*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    // The key has no location in it, so statistics may be asked for the current database's
    // location only.
    XASSERT(LocationID == x_dbdesc[ENVBLOCK(curdb)].LocId);
    bool isNew = false;
    void* obj = ddNewObject(load, ddUserCache(env), sizeof(stColStats), ddCOLSTATS_OBJ, sizeof key, key, 0, 1, &isNew);
    if (!isNew) return obj;
    auto* stats = static_cast<stColStats*>(obj);
    stats->LocID = LocationID;
    ddUp().GetColStats(env, stats, TableID, LocationID, sColNo);
    stats->ulTran = userTran(env);
    ddValidate(load, obj);
    return obj;
  }));
}

// Statistics have no key for a whole table, so the column list supplies the numbers to delete one
// by one. The list may be loaded just for this.
void ddFlushStats(envblock* env, int64_t RelId) {
  if (RelId == 0) return;
  const int64_t tableId[2] = {RelId, ddCurrentLocation(env)};
  ddColumnsOfTable* list = ddLookupColumnsOfTable(env, tableId);
  if (!list) return;
  for (int64_t i = 0; i < list->sColCount; i++) {
    const int64_t key[2] = {RelId, list->apstColumn[i]->TableId[0]};
    caDelete(env, ddUserCache(env), sizeof key, key, ddCOLSTATS_OBJ);
  }
  caUnpin(env, list, false);
}

void ddNoteTableWrite(envblock* env, int64_t RelId) {
  // Nothing is left to note once the transaction is marked as writing the catalog.
  if (!env->xactive || env->xactive->bCatWrite) return;
  const int64_t tableId[2] = {RelId, ddCurrentLocation(env)};
  ddTable* t = RelId != 0 ? ddLookupTableById(env, tableId) : nullptr;
  const bool user = t && t->cType == ddTABLE_BASE;
  if (t) caUnpin(env, t, false);
  // Anything not known to be a base table counts as a catalog write, including id 0 and a table
  // that cannot be found.
  if (!user) utlNoteCatalogWrite(env);
}

void ddEradicateTableInfo(envblock* env, const int64_t* TableId) {
  ddEradicateTableInfo(env, TableId, ddUserCache(env));
}

namespace {

// The purge of ddEradicateTableInfo over the column numbers given.
void eradicate(envblock* env, const int64_t* TableId, CACHEID cache, const int64_t* colNos, int64_t count) {
  // Column number 0 stands for privileges on the table as a whole.
  deletePrivs(env, cache, semTableObj, TableId[0], 0);
  // Unique constraints are cached under their own ids, which only this list gives, so it is read
  // before its own entry is deleted further down.
  if (ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(env, TableId)) {
    for (int64_t i = 0; i < keys->sNumConstraints; i++)
      caDelete(env, cache, 2 * sizeof(int64_t), keys->astConstraints[i]->ConstraintId, ddCONSTRAINT_UNIQ_OBJ);
    ddUnpinUniqConstraints(env, keys);
  }
  for (int64_t i = 0; i < count; i++) {
    const int64_t colNo = colNos[i];
    const int64_t colKey[3] = {colNo, TableId[0], TableId[1]};
    caDelete(env, cache, sizeof colKey, colKey, ddCOLUMN_OBJ);
    // Statistics put the table id first and the column number second, the reverse of the column
    // key above.
    const int64_t statsKey[2] = {TableId[0], colNo};
    caDelete(env, cache, sizeof statsKey, statsKey, ddCOLSTATS_OBJ);
    deletePrivs(env, cache, semColumnObj, TableId[0], colNo);
  }
  // These ten kinds share the key {table id, location}. They go last because the constraint lookup
  // above may bring table records back into the cache.
  const int64_t key[2] = {TableId[0], TableId[1]};
  for (CAOBJ kind : {ddTABLE_OBJ, ddREMOTE_OBJ, ddTRIGGER_INS_OBJ, ddTRIGGER_DEL_OBJ, ddTRIGGER_UPD_OBJ,
                     ddCONSTRAINT_RICHILD_OBJ, ddCONSTRAINT_RIPARENT_OBJ, ddCONSTRAINT_CHECK_OBJ,
                     ddCONSTRAINTSONTABLE_UNIQ_OBJ, ddCOLUMNSOFTABLE_OBJ})
    caDelete(env, cache, sizeof key, key, kind);
}

}  // namespace

void ddEradicateTableInfo(envblock* env, const int64_t* TableId, CACHEID cache) {
  if (TableId[0] == 0) return;
  ddColumnsOfTable* list = ddLookupColumnsOfTable(env, TableId);
  if (!list) return;
  // The numbers are copied and the list unpinned first, since eradicate deletes that very list.
  std::vector<int64_t> colNos(static_cast<size_t>(list->sColCount));
  for (int64_t i = 0; i < list->sColCount; i++) colNos[static_cast<size_t>(i)] = list->apstColumn[i]->TableId[0];
  caUnpin(env, list, false);
  eradicate(env, TableId, cache, colNos.data(), static_cast<int64_t>(colNos.size()));
}

// For a caller that already has the column numbers: the column list is not read, and columns left
// out of ColNos keep their cached records, statistics and privileges.
void ddEradicateTableInfo(envblock* env, const int64_t* TableId, CACHEID cache, const int64_t* ColNos,
                          int64_t ColCount) {
  if (TableId[0] == 0) return;
  eradicate(env, TableId, cache, ColNos, ColCount);
}
