// The boot entries of a database's dictionary: the six core catalog tables
// with their columns, their six domains and schema SYSTEM, put into the
// server-wide cache before the database is mounted, so that the catalog plans
// reading those tables compile against a catalog that is not there yet.
#include <cstring>
#include <vector>

#include "server/jastrel/ddl/db/ddlboot.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr int64_t kSchemaId = 2;
constexpr char kSchema[] = "SYSTEM";
constexpr int64_t kSchemaAuth = 1;
constexpr int64_t kSchemaKey = sizeof kSchema;  // with its NUL

// A record built on the call heap, freed when the scope ends (the cache keeps a copy).
class CallBlock {
 public:
  // Zeroed in full, so fields that a builder does not set are 0 in the cached copy as well.
  CallBlock(envblock* env, int64_t size) : env_(env), p_(hpAlloc(env, x_CallHeap, size)) {
    memset(p_, 0, static_cast<size_t>(size));
  }
  ~CallBlock() { hpFree(env_, x_CallHeap, p_); }
  // A copied CallBlock would free the same block a second time.
  CallBlock(const CallBlock&) = delete;
  CallBlock& operator=(const CallBlock&) = delete;
  char* data() const { return static_cast<char*>(p_); }

 private:
  envblock* env_;
  void* p_;
};

// Inserts a copy protected from flushing; status is caInsert's (1: it existed).
void* insertProtected(envblock* env, CAOBJ kind, int64_t numKeys, const caKeyInfo* keys, int64_t size,
                      const void* image, bool validate, int64_t* status) {
  // The last argument is the reverse of validate: with false the caller has to call caValidate
  // itself, once the inner pointers of a new entry are set. Callers end with caUnpin whether the
  // object is new or was found.
  void* obj = caInsert(env, x_DDCache, numKeys, keys, kind, size, image, status, validate ? 0 : 1);
  caProtectObjFromFlush(env, x_DDCache, obj);
  return obj;
}

void insertDomains(envblock* env) {
  for (const ddlBootDomain& d : DDL_BOOT_DOMAINS) {
    const ddDomainDesc desc{d.DomId, d.name, kSchema, d.type, d.length, 0, 0, kSchemaId, 0, nullptr, 0, d.collation};
    const int64_t size = ddDomainSize(desc);
    CallBlock image(env, size);
    ddFillDomain(image.data(), desc);
    // Each key is a size and an offset into the record itself: the 8-byte id at its start and the
    // name key at DD_DOMAIN_NAME_OFFSET.
    const caKeyInfo keys[2] = {{sizeof(int64_t), 0}, {ddDomainNameKeySize(d.name, kSchema), DD_DOMAIN_NAME_OFFSET}};
    int64_t status = 0;
    auto* cached = static_cast<ddDomain*>(insertProtected(env, ddDOMAIN_OBJ, 2, keys, size, image.data(), false, &status));
    if (status == 0) {
      // The cache holds a copy at another address, so pointers into the image would lead to a
      // block freed at the end of this loop turn. They are set again from the copy: for _INT_ the
      // schema name starts 6 bytes after the domain name.
      cached->pszName = reinterpret_cast<char*>(cached) + DD_DOMAIN_NAME_OFFSET;
      cached->pszSchemaName = cached->pszName + strlen(d.name) + 1;
      caValidate(env, cached, 0);
    }
    caUnpin(env, cached, false);
  }
}

void insertSchema(envblock* env) {
  const int64_t size = ddSchemaSize(kSchema);
  CallBlock image(env, size);
  ddFillSchema(image.data(), kSchemaId, kSchema, kSchemaAuth);
  const caKeyInfo keys[2] = {{sizeof(int64_t), 0}, {kSchemaKey, DD_SCHEMA_NAME_OFFSET}};
  int64_t status = 0;
  auto* cached = static_cast<ddSchema*>(insertProtected(env, ddSCHEMA_OBJ, 2, keys, size, image.data(), true, &status));
  // The domains and the schema are shared by every database's boot entries:
  // a second database finds them made by the first.
  if (status == 0) cached->pszName = reinterpret_cast<char*>(cached) + DD_SCHEMA_NAME_OFFSET;
  else if (strcmp(cached->pszName, kSchema) != 0) excAssertFail("couldn't load schema into cache", __FILE__, __LINE__);
  caUnpin(env, cached, false);
  // A second look, through the name key, checks that the entry can be found by name. With caNOPIN
  // there is no pin to give back.
  void* found = caLookup(env, x_DDCache, kSchemaKey, kSchema, ddSCHEMA_OBJ, caNOPIN);
  if (!found) excAssertFail("couldn't lookup system schema", __FILE__, __LINE__);
}

void insertTable(envblock* env, const ddlBootTable& t, int64_t dbId) {
  // For BLOBS the key is 21 bytes: 5 letters and NUL, SYSTEM and NUL, and the 8-byte database id.
  // The copies below have to lay out exactly these bytes, since they are the key.
  const int64_t nameKey = ddlBootTableNameKeySize(t.name);
  const int64_t size = static_cast<int64_t>(sizeof(ddTable)) + nameKey;
  CallBlock image(env, size);
  char* names = image.data() + sizeof(ddTable);
  const size_t ln = strlen(t.name);
  memcpy(names, t.name, ln + 1);
  memcpy(names + ln + 1, kSchema, sizeof kSchema);
  // Copied bytewise, since the id follows the strings at an offset that need not be aligned: 13
  // for BLOBS.
  memcpy(names + ln + 1 + sizeof kSchema, &dbId, sizeof dbId);
  auto* rec = reinterpret_cast<ddTable*>(image.data());
  rec->Obid[0] = t.TableId;
  rec->Obid[1] = dbId;
  rec->sColCount = t.sColCount;
  rec->lRecLength = 0;
  rec->cType = ddTABLE_SYSTEM;
  rec->lPages = 1;
  rec->lCard = t.lCard;
  // The first key is Obid, table id and database id together, so the same table number has a
  // separate entry for each database.
  const caKeyInfo keys[2] = {{2 * sizeof(int64_t), 0}, {nameKey, sizeof(ddTable)}};
  int64_t status = 0;
  auto* cached = static_cast<ddTable*>(insertProtected(env, ddTABLE_OBJ, 2, keys, size, image.data(), false, &status));
  // An entry that was already there is fatal for BLOBS and TABLES; for the other tables it is kept
  // as found.
  if (status != 0) {
    if (strcmp(t.name, "BLOBS") == 0) excAssertFail("cannot load blobs", __FILE__, __LINE__);
    if (strcmp(t.name, "TABLES") == 0) excAssertFail("cannot load tables info", __FILE__, __LINE__);
    caUnpin(env, cached, false);
    return;
  }
  char* cachedNames = reinterpret_cast<char*>(cached) + sizeof(ddTable);
  cached->pszName = cachedNames;
  cached->pszSchema = cachedNames + ln + 1;
  // This points at the eight raw bytes of the database id, not at text.
  cached->pszDatabase = cached->pszSchema + sizeof kSchema;
  // Validated only after the three pointers are set, so a valid entry has usable names.
  caValidate(env, cached, 0);
  caUnpin(env, cached, false);
  // TABLES is looked up once more with the key bytes of the cached record itself, which checks
  // that its name key works.
  if (strcmp(t.name, "TABLES") == 0 &&
      !caLookup(env, x_DDCache, nameKey, reinterpret_cast<char*>(cached) + sizeof(ddTable), ddTABLE_OBJ, caNOPIN))
    excAssertFail("pInfo", __FILE__, __LINE__);
}

void insertColumns(envblock* env, const ddlBootTable& t, int64_t dbId) {
  // Column numbers start at 1, the array at 0. Attribute numbers follow from attrBase: the nine
  // columns of TABLES get 1026 to 1034.
  for (int64_t n = 1; n <= t.sColCount; n++) {
    const ddlBootColumn& c = t.columns[n - 1];
    ddColumn col{};
    col.lDomainId = c.domain;
    col.lAid = t.attrBase + n;
    col.stype = c.type;
    col.sFlags = c.nullable ? ddCOL_NULLABLE : 0;
    col.TableId[0] = n;
    col.TableId[1] = t.TableId;
    col.TableId[2] = dbId;
    memcpy(col.acName, c.name, strlen(c.name) + 1);
    // The keys are overlapping stretches of one record. The first is column number, table id and
    // database id; the second starts 8 bytes later and runs from the table id into acName, so
    // acName has to follow TableId directly. For NAME it is 8 + 8 + 5 = 21 bytes.
    const caKeyInfo keys[2] = {{3 * sizeof(int64_t), offsetof(ddColumn, TableId)},
                               {ddlBootColumnNameKeySize(c.name), offsetof(ddColumn, TableId) + sizeof(int64_t)}};
    int64_t status = 0;
    void* cached = insertProtected(env, ddCOLUMN_OBJ, 2, keys, sizeof col, &col, true, &status);
    caUnpin(env, cached, false);
  }
  // The pointer array lies behind the fixed part: nine columns add 72 bytes with 8-byte pointers.
  const int64_t size = static_cast<int64_t>(sizeof(ddColumnsOfTable) + t.sColCount * sizeof(ddColumn*));
  CallBlock image(env, size);
  auto* list = reinterpret_cast<ddColumnsOfTable*>(image.data());
  list->TableId[0] = t.TableId;
  list->TableId[1] = dbId;
  list->sColCount = t.sColCount;
  auto** cols = reinterpret_cast<ddColumn**>(list + 1);
  for (int64_t n = 1; n <= t.sColCount; n++) {
    const int64_t key[3] = {n, t.TableId, dbId};
    // The list points to the cached columns, not to copies, so the columns have to be inserted
    // first. The pins taken here are held until the list is in the cache.
    cols[n - 1] = static_cast<ddColumn*>(caLookup(env, x_DDCache, sizeof key, key, ddCOLUMN_OBJ, 0));
    if (!cols[n - 1]) excAssertFail("pInfo", __FILE__, __LINE__);
  }
  const caKeyInfo keys[1] = {{2 * sizeof(int64_t), 0}};
  int64_t status = 0;
  auto* cached =
      static_cast<ddColumnsOfTable*>(insertProtected(env, ddCOLUMNSOFTABLE_OBJ, 1, keys, size, image.data(), false, &status));
  if (status == 0) {
    // The array's contents stay right in the copy, but the pointer to the array has to lead to the
    // copy's own.
    cached->apstColumn = reinterpret_cast<ddColumn**>(cached + 1);
    caValidate(env, cached, 0);
  }
  caUnpin(env, cached, false);
  for (int64_t n = 0; n < t.sColCount; n++) caUnpin(env, cols[n], false);
}

}  // namespace

int64_t ddlBootDbId(int64_t locId) { return locId == 0 ? DD_SEED_LOCID0 : locId; }

void ddlPopulateCache(envblock* env, int64_t newdb) {
  const int64_t dbId = ddlBootDbId(x_dbdesc[newdb].LocId);
  int64_t status = 0;
  void* seed = caNew(env, x_DDCache, sizeof(ddDbSeed), ddDB_SEED_OBJ, sizeof dbId, &dbId, 0, &status, 1);
  caProtectObjFromFlush(env, x_DDCache, seed);
  // The marker stands for the whole set: where it is found, nothing is inserted again.
  if (status == caOBJ_FOUND) {
    caUnpin(env, seed, false);
    return;
  }
  static_cast<ddDbSeed*>(seed)->LocId = dbId;
  insertDomains(env);
  insertSchema(env);
  // Only the marker's key stands 0 in by DD_SEED_LOCID0: the tables are
  // found under the location's own id, as every lookup keys them.
  const int64_t locId = x_dbdesc[newdb].LocId;
  for (const ddlBootTable* t : DDL_BOOT_TABLE_ORDER) insertTable(env, *t, locId);
  for (const ddlBootTable& t : DDL_BOOT_TABLES) insertColumns(env, t, locId);
  // The marker is validated last, once the entries it stands for are in the cache.
  caValidate(env, seed, 0);
  caUnpin(env, seed, false);
}

// The comparison is exact, so the name has to come upper-cased: system in small letters is not
// recognised.
bool IsSchemaSystem(const char* name) {
  for (const char* s : {"SYSTEM", "PUBLIC", "DBA"})
    if (strcmp(name, s) == 0) return true;
  return false;
}
