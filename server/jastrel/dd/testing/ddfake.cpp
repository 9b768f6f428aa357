/*
 * Keeps a data dictionary in memory for tests, on top of the object cache. The ddFakeAdd calls
 * build a flat record, let caInsert store it under one or two byte-string keys, and then set its
 * inner pointers to addresses inside the stored copy. The lookups must rebuild the same key bytes;
 * what they find comes back pinned, and the caller has to unpin it. ddFakeInit has to run before
 * anything is added, and ddFakeReset drops the cache together with the state held beside it:
 * column counters, database names, routines, parameters and flushed statistics ids.
 */
#include "server/jastrel/dd/testing/ddfake.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <strings.h>

#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

// The list is built on first use and shared by ddFlushStats, ddFakeFlushedStats and ddFakeReset.
// Callers get a reference to the live list, so a reset empties what they hold.
std::vector<int64_t>& flushedStats() {
  static std::vector<int64_t> ids;
  return ids;
}

constexpr CAOBJ kTableObj = ddTABLE_OBJ;
constexpr CAOBJ kColumnObj = ddCOLUMN_OBJ;
// Size of a name buffer with its terminator. Copies take at most kName - 1 = 135 characters into
// zeroed buffers, so longer names are cut and the last byte stays NUL.
constexpr size_t kName = 136;

// One cached table: the description and the names it points to. Keys: the
// name key (schema, NUL, name) and the two-word identifier.
struct FakeTable {
  // Must stay the first member: lookups hand out &obj->t, and callers pass that same address to
  // caUnpin as the cached object.
  ddTable t;
  int64_t id[2];
  char nameKey[3 * kName];
  char schema[kName];
  char name[kName];
};

// Null until ddFakeInit and again after ddFakeReset; ddFakePins and lookupSet test for that.
CACHEID g_cache = nullptr;
// Holds the highest column number given out, not the number of live columns. ddFakeDropColumn
// leaves it alone, so numbers are not reused: after adding three columns and dropping the second,
// the next one gets 4.
std::map<std::pair<int64_t, int64_t>, int64_t> g_columns;  // columns added per table

// Works in place, so the argument must be writable. Only blanks are trimmed, not tabs. For "  ab "
// the length goes from 5 to 4, b stops at 2, two bytes move to the front and the result is "AB"; a
// string of blanks becomes empty.
void trimUpper(char* s) {
  size_t n = strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  size_t b = 0;
  while (b < n && s[b] == ' ') ++b;
  // Source and target overlap when leading blanks are few, which memmove allows and memcpy does
  // not.
  memmove(s, s + b, n - b);
  n -= b;
  s[n] = '\0';
  // The cast to unsigned char matters for bytes above 127: toupper is undefined for negative
  // values other than EOF.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(toupper(static_cast<unsigned char>(s[i])));
}

// The database is "" for the current one.
void makeNameKey(char* key, const char* schema, const char* name, const char* db) {
  // The key is looked up by its full 408 bytes, so the space behind each name must be zero or
  // equal names would give different keys. The parts sit at fixed offsets 0, 136 and 272, which
  // keeps schema "A" with name "BC" apart from "AB" with "C".
  memset(key, 0, 3 * kName);
  memcpy(key, schema, strnlen(schema, kName - 1));
  memcpy(key + kName, name, strnlen(name, kName - 1));
  memcpy(key + 2 * kName, db, strnlen(db, kName - 1));
}

std::map<std::string, int64_t> g_databases;  // other databases: upper-case name, location
std::string g_currentDb;                      // the current database's name, upper-case

// One cached column; keys: table number, location number, name; column
// number, table number, location number.
struct FakeColumn {
  // First for the same reason as in FakeTable: the ddColumn address given to callers is also the
  // address of the cached object.
  ddColumn c;
  int64_t key[2];
  char keyName[kName];
  int64_t numKey[3];
};
// The name key is one run of 16 + 136 = 152 bytes that starts at key and continues through
// keyName. Padding or a new member between the two would break lookups by name.
static_assert(offsetof(FakeColumn, keyName) == offsetof(FakeColumn, key) + 16);

constexpr CAOBJ kColumnsObj = ddCOLUMNSOFTABLE_OBJ;

// Expects the name already trimmed and in upper case; both callers run trimUpper first. The rest
// of keyName is zeroed because the whole buffer takes part in the key.
void makeColumnKey(FakeColumn* f, const int64_t* tableId, const char* name) {
  f->key[0] = tableId[0];
  f->key[1] = tableId[1];
  memset(f->keyName, 0, kName);
  memcpy(f->keyName, name, strnlen(name, kName - 1));
}

FakeTable* fakeOf(void* obj) { return static_cast<FakeTable*>(obj); }

// Routines come from one request at a time except in the tests that
// compile on two threads at once.
std::mutex g_routineLock;
std::vector<ddFakeRoutine> g_routines;
std::vector<ddFakeParm> g_parms;

}  // namespace

// Starts with a reset, so a second call replaces the earlier cache and its contents rather than
// leaking them.
void ddFakeInit(envblock* env) {
  ddFakeReset(env);
  // Room for a table of more columns than a statement may reference.
  g_cache = caCreate(env, 1 << 24, 1 << 16, 1 << 16, 64, false);
  XASSERT(g_cache != nullptr);
}

// May be called with no cache, and twice in a row, since g_cache is cleared after it is destroyed.
// Pointers obtained from the dictionary must not be used past this call.
void ddFakeReset(envblock* env) {
  if (g_cache) caDestroy(env, g_cache);
  g_cache = nullptr;
  g_columns.clear();
  g_databases.clear();
  g_currentDb.clear();
  flushedStats().clear();
  std::lock_guard<std::mutex> lock(g_routineLock);
  g_routines.clear();
  g_parms.clear();
}

// Returns a copy made under the lock, so the caller can walk it while another thread inserts
// routines.
std::vector<ddFakeRoutine> ddFakeRoutines() {
  std::lock_guard<std::mutex> lock(g_routineLock);
  return g_routines;
}

std::vector<ddFakeParm> ddFakeParms() {
  std::lock_guard<std::mutex> lock(g_routineLock);
  return g_parms;
}

// Refuses a name and schema pair that is already listed, then requires the schema to exist. The id
// is the first routine id plus the list's length, so the first routine gets ddFakeFirstRoutineId
// and the third gets that plus 2; this relies on entries being removed only by a full reset.
int64_t Insert_Routine(envblock* envptr, const char* name, const char* pszAuthId, WdbDataType type, int64_t lFlag) {
  bool exists = false;
  {
    std::lock_guard<std::mutex> lock(g_routineLock);
    for (const ddFakeRoutine& r : g_routines) exists = exists || (r.name == name && r.schema == pszAuthId);
  }
  // The block above has already released the lock, so the mutex is not held when excJump leaves
  // the function.
  if (exists) {
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "%s.%s", pszAuthId, name);
    diagAddCond(envptr, SQLSTATE_ROUTINE_NOT_FOUND, 8, -1, name, pszAuthId, -1, nullptr);
    excJump(envptr->exceptions, excError(envptr, -281, "routine already exists"));
  }
  ddSchema* schema = ddLookupSchemaByName(envptr, pszAuthId);
  if (!schema) {
    diagAddCond(envptr, SQLSTATE_CANNOT_OPEN, 9, -1, pszAuthId, pszAuthId, -1, nullptr);
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "%s", pszAuthId);
    excJump(envptr->exceptions, excError(envptr, -280, "schema name not found system.schemas"));
  }
  // The schema was needed only as proof that it exists, so its pin is given back at once.
  caUnpin(envptr, schema, false);
  std::lock_guard<std::mutex> lock(g_routineLock);
  const int64_t id = ddFakeFirstRoutineId + static_cast<int64_t>(g_routines.size());
  g_routines.push_back({name, pszAuthId, type, lFlag, id});
  return id;
}

// The mode must be 1, 2 or 3 and is checked before the lock is taken, so the error exit does not
// leave the mutex held. Rid is stored as given, and the result is 1 whenever the call returns.
int64_t insert_parm(envblock* envptr, int64_t Rid, int64_t pos, WdbDataType type, int64_t mode) {
  if (mode < 1 || mode > 3) excJump(envptr->exceptions, excError(envptr, -280, "invalid paramter mode selected"));
  std::lock_guard<std::mutex> lock(g_routineLock);
  g_parms.push_back({Rid, pos, type, mode});
  return 1;
}

ddTable* ddFakeAddTable(envblock* env, const char* schema, const char* name, char type, int64_t tableNo,
                        int64_t locId) {
  return ddFakeAddTableIn(env, "", schema, name, type, tableNo, locId);
}

// Pass "" as db for a table of the current database: ddLookupTableByName turns the current name
// into "" before it builds the key, so a table stored under that name itself would not be found.
// The returned pointer carries no pin.
ddTable* ddFakeAddTableIn(envblock* env, const char* db, const char* schema, const char* name, char type,
                          int64_t tableNo, int64_t locId) {
  FakeTable f{};
  strncpy(f.schema, schema, kName - 1);
  strncpy(f.name, name, kName - 1);
  trimUpper(f.schema);
  trimUpper(f.name);
  char dbName[kName] = {};
  strncpy(dbName, db, kName - 1);
  trimUpper(dbName);
  makeNameKey(f.nameKey, f.schema, f.name, dbName);
  f.id[0] = tableNo;
  f.id[1] = locId;
  f.t.Obid[0] = tableNo;
  f.t.Obid[1] = locId;
  f.t.cType = type;
  // Types Q, R and U start with -1 pages and a row count with all bits set; other types start with
  // one page and no rows. ddFakeSetRowCount can change the row count later.
  const bool base = type != 'Q' && type != 'R' && type != 'U';
  f.t.lPages = base ? 1 : -1;
  f.t.lCard = base ? 0 : static_cast<uint64_t>(-1);
  const caKeyInfo keys[2] = {{sizeof f.nameKey, offsetof(FakeTable, nameKey)}, {sizeof f.id, offsetof(FakeTable, id)}};
  int64_t status = 0;
  auto* obj = fakeOf(caInsert(env, g_cache, 2, keys, kTableObj, sizeof f, &f, &status, 0));
  // These pointers can be set only now: they must refer to the names inside the cached copy, not
  // to the local f, which is gone after the return.
  obj->t.pszName = obj->name;
  obj->t.pszSchema = obj->schema;
  // This points at the eight bytes of the location number in the record, not at text, so it must
  // not be read as a string.
  obj->t.pszDatabase = reinterpret_cast<char*>(&obj->id[1]);
  caUnpin(env, obj, false);
  return &obj->t;
}

namespace {

// A changed table's cached column list is dropped; the next lookup builds it anew.
void forgetColumnList(envblock* env, int64_t tableNo, int64_t locId) {
  const int64_t id[2] = {tableNo, locId};
  caDelete(env, g_cache, sizeof id, id, kColumnsObj);
}

}  // namespace

// Fills the remaining fields in the cached record after the insert. That works because none of
// them is part of a key, and because ddFakeAddColumn has just dropped the column list, so the next
// list copies the finished values.
ddColumn* ddFakeAddTypedColumn(envblock* env, int64_t tableNo, int64_t locId, const char* name, int64_t stype,
                               int64_t domainId, int64_t aid, int64_t flags) {
  ddColumn* c = ddFakeAddColumn(env, tableNo, locId, name);
  c->stype = stype;
  c->lDomainId = domainId;
  c->lAid = aid;
  c->sFlags = flags;
  return c;
}

// The key has the order of FakeColumn::numKey: column number, table number, location. The number
// stays vacant, and ddLookupColumnsOfTable steps over the gap.
void ddFakeDropColumn(envblock* env, int64_t tableNo, int64_t locId, int64_t colNo) {
  const int64_t key[3] = {colNo, tableNo, locId};
  caDelete(env, g_cache, sizeof key, key, kColumnObj);
  forgetColumnList(env, tableNo, locId);
}

// The location is kept only for databases other than the current one. A later call with current
// set replaces the current name.
void ddFakeAddDatabase(const char* name, int64_t locId, bool current) {
  char upper[kName] = {};
  strncpy(upper, name, kName - 1);
  trimUpper(upper);
  if (current)
    g_currentDb = upper;
  else
    g_databases[upper] = locId;
}

// Numbers the column, stores it under its name and number keys, and raises the table's column
// count if the table is cached. Without such a table the column is stored all the same.
ddColumn* ddFakeAddColumn(envblock* env, int64_t tableNo, int64_t locId, const char* name) {
  forgetColumnList(env, tableNo, locId);
  FakeColumn f{};
  const int64_t id[2] = {tableNo, locId};
  char upper[kName] = {};
  strncpy(upper, name, kName - 1);
  trimUpper(upper);
  makeColumnKey(&f, id, upper);
  memcpy(f.c.acName, upper, sizeof f.c.acName);
  f.c.TableId[1] = tableNo;
  f.c.TableId[2] = locId;
  // TableId[0] holds the column number and the next two words the table. A missing counter starts
  // at 0, so the first column of table 7 at location 1 gets {1, 7, 1}.
  f.c.TableId[0] = ++g_columns[{tableNo, locId}];
  // With caNOPIN the lookup takes no pin, so there is nothing to give back here.
  if (auto* t = fakeOf(caLookup(env, g_cache, sizeof id, id, kTableObj, caNOPIN))) t->t.sColCount++;
  f.numKey[0] = f.c.TableId[0];
  f.numKey[1] = tableNo;
  f.numKey[2] = locId;
  // The first key spans two members, key and keyName, as the static_assert above guarantees.
  const caKeyInfo keys[2] = {{sizeof f.key + sizeof f.keyName, offsetof(FakeColumn, key)},
                             {sizeof f.numKey, offsetof(FakeColumn, numKey)}};
  int64_t status = 0;
  auto* obj = static_cast<FakeColumn*>(caInsert(env, g_cache, 2, keys, kColumnObj, sizeof f, &f, &status, 0));
  caUnpin(env, obj, false);
  return &obj->c;
}

// Adds up the pins of all objects by walking from the oldest to the youngest; without a cache the
// sum is 0. A lookup result that was never unpinned shows up here.
int64_t ddFakePins() {
  int64_t pins = 0;
  for (caObjHdr* h = g_cache ? g_cache->pstOldestObj : nullptr; h; h = h->pstYoungerObj) pins += h->shNumPinners;
  return pins;
}

// Rewrites the caller's schema and name buffers in place. A null dbName means the current
// database; another name must be the current one or one registered with ddFakeAddDatabase,
// otherwise the call leaves through excJump with error -288. A table that is not found gives null
// instead.
ddTable* ddLookupTableByName(envblock* env, const char* dbName, char* schema, char* name) {
  trimUpper(schema);
  trimUpper(name);
  char db[kName] = {};
  if (dbName) {
    strncpy(db, dbName, kName - 1);
    trimUpper(db);
    // The current database is stored under an empty name, so its real name must be blanked before
    // the key is built.
    if (g_currentDb == db) {
      db[0] = '\0';
    } else if (!g_databases.count(db)) {
      excJump(env->exceptions, excError(env, -288, "reference to invalid Database"));
    }
  }
  char key[3 * kName];
  makeNameKey(key, schema, name, db);
  auto* obj = fakeOf(caLookup(env, g_cache, sizeof key, key, kTableObj, 0));
  return obj ? &obj->t : nullptr;
}

ddTable* ddLookupTableById(envblock* env, const int64_t* tableId) {
  auto* obj = fakeOf(caLookup(env, g_cache, 2 * sizeof(int64_t), tableId, kTableObj, 0));
  return obj ? &obj->t : nullptr;
}

// Trims and upper-cases the caller's buffer in place. The local FakeColumn serves only to lay out
// the key bytes exactly as ddFakeAddColumn stored them.
ddColumn* ddLookupColumnByName(envblock* env, const int64_t* tableId, char* name) {
  trimUpper(name);
  FakeColumn f{};
  makeColumnKey(&f, tableId, name);
  auto* obj = static_cast<FakeColumn*>(caLookup(env, g_cache, sizeof f.key + sizeof f.keyName, f.key, kColumnObj, 0));
  return obj ? &obj->c : nullptr;
}

ddColumn* ddLookupColumnByNumber(envblock* env, const int64_t* tableId, int64_t sColNo) {
  // Column numbers start at 1, as ddFakeAddColumn increments the counter before using it.
  XASSERT(sColNo > 0);
  const int64_t key[3] = {sColNo, tableId[0], tableId[1]};
  auto* obj = static_cast<FakeColumn*>(caLookup(env, g_cache, sizeof key, key, kColumnObj, 0));
  return obj ? &obj->c : nullptr;
}

namespace {

// A table's column list: the header, its key, then the pointers and the
// column records in one object.
struct FakeColumnsHead {
  // First, so that the ddColumnsOfTable pointer given to callers can be passed to caUnpin.
  ddColumnsOfTable h;
  int64_t key[2];
};

}  // namespace

// Returns the cached list if there is one; otherwise builds it from the single column records and
// caches it. An unknown table gives null, a table without columns gives a list with count 0.
// Adding or dropping a column must discard the list, since it holds copies.
ddColumnsOfTable* ddLookupColumnsOfTable(envblock* env, const int64_t* tableId) {
  if (auto* obj = static_cast<FakeColumnsHead*>(caLookup(env, g_cache, 2 * sizeof(int64_t), tableId, kColumnsObj, 0)))
    return &obj->h;
  ddTable* t = ddLookupTableById(env, tableId);
  if (!t) return nullptr;
  caUnpin(env, t, false);
  std::vector<ddColumn> cols;
  const auto it = g_columns.find({tableId[0], tableId[1]});
  // Tries each number ever given out and skips those without a record. If column 2 of 3 was
  // dropped, the list has two entries and index 1 is column 3, so an index is not a column number.
  for (int64_t n = 1; it != g_columns.end() && n <= it->second; ++n) {
    if (ddColumn* c = ddLookupColumnByNumber(env, tableId, n)) {
      // The record is copied by value, which is why its pin can be released right after.
      cols.push_back(*c);
      caUnpin(env, c, false);
    }
  }
  // One block holds the header, then n pointers, then n records, so the cache can keep and drop
  // the list as a single object.
  const size_t size = sizeof(FakeColumnsHead) + cols.size() * (sizeof(ddColumn*) + sizeof(ddColumn));
  std::vector<char> image(size);
  auto* head = reinterpret_cast<FakeColumnsHead*>(image.data());
  head->key[0] = tableId[0];
  head->key[1] = tableId[1];
  head->h.TableId[0] = tableId[0];
  head->h.TableId[1] = tableId[1];
  head->h.sColCount = static_cast<int64_t>(cols.size());
  // For an empty vector data() may be null, which must not be passed to memcpy even with length 0.
  if (!cols.empty())
    memcpy(image.data() + sizeof(FakeColumnsHead) + cols.size() * sizeof(ddColumn*), cols.data(),
           cols.size() * sizeof(ddColumn));
  const caKeyInfo keys[1] = {{sizeof head->key, offsetof(FakeColumnsHead, key)}};
  int64_t status = 0;
  auto* obj = static_cast<FakeColumnsHead*>(
      caInsert(env, g_cache, 1, keys, kColumnsObj, static_cast<int64_t>(size), image.data(), &status, 0));
  // Addresses are computed from the cached object, because the image buffer is freed on return.
  // The records start behind the pointer array: with 3 columns, 3 * sizeof(ddColumn*) bytes after
  // base.
  auto* base = reinterpret_cast<char*>(obj) + sizeof(FakeColumnsHead);
  obj->h.apstColumn = reinterpret_cast<ddColumn**>(base);
  auto* records = reinterpret_cast<ddColumn*>(base + cols.size() * sizeof(ddColumn*));
  for (size_t i = 0; i < cols.size(); ++i) obj->h.apstColumn[i] = &records[i];
  return &obj->h;
}

// Ignores case but does not trim pszName. The position stored in psInd counts from 0 within the
// list and is not the column number; when nothing matches it is -1 and the result is null.
ddColumn* ddFindColumnInTableStar(envblock* /*env*/, ddColumnsOfTable* pTableStar, const char* pszName,
                                  int64_t* psInd) {
  for (int64_t i = 0; i < pTableStar->sColCount; ++i) {
    if (strcasecmp(pTableStar->apstColumn[i]->acName, pszName) == 0) {
      *psInd = i;
      return pTableStar->apstColumn[i];
    }
  }
  *psInd = -1;
  return nullptr;
}

// Schemas and domains are the dictionary's own objects (ddobj.h), under its
// kinds and keys.

ddSchema* ddFakeAddSchema(envblock* env, const char* name, int64_t schemaId, int64_t authId) {
  char given[kName] = {};
  strncpy(given, name, kName - 1);
  std::vector<char> image(static_cast<size_t>(ddSchemaSize(given)));
  ddFillSchema(image.data(), schemaId, given, authId);
  // The id is the record's first word and the second key is the name with its terminator, so "HR"
  // makes a key of 3 bytes.
  const caKeyInfo keys[2] = {{sizeof(int64_t), 0},
                             {static_cast<int64_t>(strlen(given) + 1), DD_SCHEMA_NAME_OFFSET}};
  int64_t status = 0;
  auto* obj = static_cast<ddSchema*>(caInsert(env, g_cache, 2, keys, ddSCHEMA_OBJ,
                                              static_cast<int64_t>(image.size()), image.data(), &status, 0));
  obj->pszName = reinterpret_cast<char*>(obj) + DD_SCHEMA_NAME_OFFSET;
  caUnpin(env, obj, false);
  return obj;
}

ddDomain* ddFakeAddDomain(envblock* env, const char* schema, const char* name, int64_t domId) {
  char s[kName] = {};
  char n[kName] = {};
  strncpy(s, schema, kName - 1);
  strncpy(n, name, kName - 1);
  trimUpper(s);
  trimUpper(n);
  const ddDomainDesc d{domId, n, s, "", 0, 0, 0, 0, 0, nullptr, 0, 0};
  std::vector<char> image(static_cast<size_t>(ddDomainSize(d)));
  ddFillDomain(image.data(), d);
  const caKeyInfo keys[2] = {{sizeof(int64_t), 0}, {ddDomainNameKeySize(n, s), DD_DOMAIN_NAME_OFFSET}};
  int64_t status = 0;
  auto* obj = static_cast<ddDomain*>(caInsert(env, g_cache, 2, keys, ddDOMAIN_OBJ,
                                              static_cast<int64_t>(image.size()), image.data(), &status, 0));
  obj->pszName = reinterpret_cast<char*>(obj) + DD_DOMAIN_NAME_OFFSET;
  // The schema name follows the domain name and its terminator. With the name "D1", pszSchemaName
  // is 3 bytes behind pszName.
  obj->pszSchemaName = obj->pszName + strlen(n) + 1;
  caUnpin(env, obj, false);
  return obj;
}

namespace {

// The first four words of ddPriv form the key: authorization id, object id, object type and column
// sequence. The new record is returned pinned.
ddPriv* insertPriv(envblock* env, const ddPriv& p) {
  const caKeyInfo key = {4 * sizeof(int64_t), 0};
  int64_t status = 0;
  ddPriv image = p;
  return static_cast<ddPriv*>(caInsert(env, g_cache, 1, &key, ddPRIV_OBJ, sizeof image, &image, &status, 0));
}

}  // namespace

// Sets the mask of an existing record or creates one. The mask is replaced, not combined, so a
// second call for the same key must list all the bits that are to remain.
void ddFakeAddPriv(envblock* env, int64_t sObjectType, int64_t lAuthId, int64_t lObjectId, int64_t sColumnSeq,
                   int64_t lPrivMask) {
  const ddPriv key{lAuthId, lObjectId, sObjectType, sColumnSeq, lPrivMask, 0};
  auto* p = static_cast<ddPriv*>(caLookup(env, g_cache, 4 * sizeof(int64_t), &key, ddPRIV_OBJ, 0));
  if (!p) p = insertPriv(env, key);
  p->lPrivMask = lPrivMask;  // a grant after a lookup that found nothing
  caUnpin(env, p, false);
}

// A miss does not give null: it inserts a record with an empty mask and returns that pinned, so
// the caller reads "no privileges" from a normal record and unpins it in both cases. Note that the
// object type comes first among the parameters but third in the key.
ddPriv* ddLookupPriv(envblock* env, int64_t sObjectType, int64_t lAuthId, int64_t lObjectId, int64_t sColumnSeq) {
  const ddPriv key{lAuthId, lObjectId, sObjectType, sColumnSeq, 0, 0};
  if (void* obj = caLookup(env, g_cache, 4 * sizeof(int64_t), &key, ddPRIV_OBJ, 0)) return static_cast<ddPriv*>(obj);
  return insertPriv(env, key);
}

ddSchema* ddLookupSchemaByName(envblock* env, const char* pszName) {
  return static_cast<ddSchema*>(
      caLookup(env, g_cache, static_cast<int64_t>(strlen(pszName) + 1), pszName, ddSCHEMA_OBJ, 0));
}

// Accepts only the current database, or null for it; even a name registered as another database
// leads to error -288. Schema and name are copied before trimming, so the caller's strings stay
// unchanged.
ddDomain* ddLookupDomainByName(envblock* env, const char* pszDbName, const char* pszSchemaName,
                               const char* pszDomName) {
  if (pszDbName) {
    char db[kName] = {};
    strncpy(db, pszDbName, kName - 1);
    trimUpper(db);
    if (g_currentDb != db) excJump(env->exceptions, excError(env, -288, "reference to invalid Database"));
  }
  char schema[kName] = {};
  char name[kName] = {};
  strncpy(schema, pszSchemaName, kName - 1);
  strncpy(name, pszDomName, kName - 1);
  trimUpper(schema);
  trimUpper(name);
  // The domain name comes first, then the schema, each with its terminator: name "D1" in schema
  // "S" gives D, 1, NUL, S, NUL. Two names of at most 135 characters plus terminators fit exactly
  // into 2 * kName.
  char key[2 * kName];
  const size_t ln = strlen(name);
  memcpy(key, name, ln + 1);
  memcpy(key + ln + 1, schema, strlen(schema) + 1);
  return static_cast<ddDomain*>(caLookup(env, g_cache, ddDomainNameKeySize(name, schema), key, ddDOMAIN_OBJ, 0));
}

ddDomain* ddLookupDomainById(envblock* env, int64_t DomId) {
  return static_cast<ddDomain*>(caLookup(env, g_cache, sizeof DomId, &DomId, ddDOMAIN_OBJ, 0));
}

// The plan generator's dependency list, as the dictionary keeps it.
void depInsertDep(envblock* envptr, MOB mobDeps, const int64_t* Id, char cType) {
  // A null list means that the caller does not collect dependencies. Otherwise each call pushes an
  // element, without looking for an equal one.
  if (!mobDeps) return;
  depElement e{};
  e.Id[0] = Id[0];
  e.Id[1] = Id[1];
  e.cType = cType;
  mobPush(envptr, mobDeps, sizeof e, &e);
}

void ddFlushStats(envblock* /*env*/, int64_t RelId) { flushedStats().push_back(RelId); }
// Its tables are the tests' own: no write changes a catalog.
void ddNoteTableWrite(envblock*, int64_t) {}
const std::vector<int64_t>& ddFakeFlushedStats() { return flushedStats(); }

// A column's statistics are what a test registered, keyed as the dictionary
// keys them (table, column); none otherwise.
void ddFakeAddStats(envblock* env, int64_t tableNo, int64_t locId, int64_t colNo, double dSelOfVal, double dSelOfNul) {
  const int64_t key[2] = {tableNo, colNo};
  caDelete(env, g_cache, sizeof key, key, ddCOLSTATS_OBJ);
  stColStats s{};
  s.TableID = tableNo;  // the key's words lead the record
  s.ColID = colNo;
  s.LocID = locId;
  s.dSelOfVal = dSelOfVal;
  s.dSelOfNul = dSelOfNul;
  // Takes the dictionary transaction number of the active transaction, or 0 when none is active.
  s.ulTran = env->xactive ? env->xactive->ulDictTran : 0;
  const caKeyInfo k = {sizeof key, 0};
  int64_t status = 0;
  caUnpin(env, caInsert(env, g_cache, 1, &k, ddCOLSTATS_OBJ, sizeof s, &s, &status, 0), false);
}

// Writes straight into the cached table while the lookup's pin holds it. An unknown table is
// passed over without an error.
void ddFakeSetRowCount(envblock* env, int64_t tableNo, int64_t locId, uint64_t lCard) {
  const int64_t id[2] = {tableNo, locId};
  if (ddTable* t = ddLookupTableById(env, id)) {
    t->lCard = lCard;
    caUnpin(env, t, false);
  }
}

// The location parameter is ignored because the key consists of table and column number only.
stColStats* ddLookupStatsByNumber(envblock* env, int64_t TableID, int64_t, int64_t sColNo) {
  const int64_t key[2] = {TableID, sColNo};
  return static_cast<stColStats*>(caLookup(env, g_cache, sizeof key, key, ddCOLSTATS_OBJ, 0));
}
// ---- Constraint and trigger sets ----------------------------------------------

namespace {

// A set's image: pointers are written as offsets from the image's start
// and turned into addresses once the cache holds the copy.
struct SetImage {
  std::vector<char> bytes;
  std::vector<size_t> pointers;  // offsets of pointer fields
  size_t put(const void* p, size_t n) {
    const size_t at = bytes.size();
    // Rounds the length up to a multiple of 8, so that each block starts aligned: 13 becomes 20 &
    // ~7 = 16, while 16 stays 16 and 0 stays 0. The padding is zero.
    bytes.resize(at + ((n + 7) & ~size_t{7}), '\0');
    if (n && p) memcpy(bytes.data() + at, p, n);
    return at;
  }
  // Makes zeroed room for an array whose entries are filled in later, when the offsets they need
  // are known.
  size_t reserve(size_t n) {
    const size_t at = bytes.size();
    bytes.resize(at + ((n + 7) & ~size_t{7}), '\0');
    return at;
  }
  // Stores the target's offset in the pointer field and notes the field for insertSet. A pointer
  // field that is never linked stays zero and ends up null.
  void link(size_t field, size_t target) {
    const auto off = static_cast<int64_t>(target);
    memcpy(bytes.data() + field, &off, sizeof off);
    pointers.push_back(field);
  }
  void word(size_t at, int64_t v) { memcpy(bytes.data() + at, &v, sizeof v); }
};

// The header starts with the table key (table number, location).
void insertSet(envblock* env, CAOBJ kind, SetImage& img) {
  const caKeyInfo key{2 * sizeof(int64_t), 0};
  caDelete(env, g_cache, key.ulKeySize, img.bytes.data(), kind);
  int64_t status = 0;
  char* obj = static_cast<char*>(
      caInsert(env, g_cache, 1, &key, kind, static_cast<int64_t>(img.bytes.size()), img.bytes.data(), &status, 0));
  // Turns each noted offset into an address: a field holding 48 becomes obj + 48. The pin from the
  // insert is kept until the last pointer is set. Offset and pointer share the same 8 bytes, so
  // this assumes 64-bit pointers.
  for (size_t f : img.pointers) {
    int64_t off = 0;
    memcpy(&off, obj + f, sizeof off);
    char* target = obj + off;
    memcpy(obj + f, &target, sizeof target);
  }
  caUnpin(env, obj, false);
}

// Must be called on an empty image, so that TableId lands where insertSet expects the key. Counts
// and pointers stay zero until word and link fill them.
template <class Header>
size_t header(SetImage& img, int64_t tableNo, int64_t locId) {
  Header h{};
  h.TableId[0] = tableNo;
  h.TableId[1] = locId;
  return img.put(&h, sizeof h);
}

void* lookupSet(envblock* env, CAOBJ kind, const int64_t* TableId) {
  if (!g_cache) return nullptr;  // no dictionary started: nothing registered
  return caLookup(env, g_cache, 2 * sizeof(int64_t), TableId, kind, 0);
}

// Each event has its own object kind, so the insert, delete and update triggers of one table are
// stored and replaced independently. Another event value fails the assertion.
CAOBJ triggerKind(int64_t event) {
  if (event == ddTRIG_INS) return ddTRIGGER_INS_OBJ;
  if (event == ddTRIG_DEL) return ddTRIGGER_DEL_OBJ;
  XASSERT(event == ddTRIG_UPD);
  return ddTRIGGER_UPD_OBJ;
}

}  // namespace

// The image holds the header, an array of pointers, and then each constraint with its column
// numbers. An empty vector still stores a set, with count 0; its array pointer then refers to the
// end of the image, so readers must go by the count.
void ddFakeAddChildConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeForeignKey>& keys) {
  SetImage img;
  const size_t h = header<ddChildConstraintsOnTable>(img, tableNo, locId);
  img.word(h + offsetof(ddChildConstraintsOnTable, NumConstraints), static_cast<int64_t>(keys.size()));
  const size_t refs = img.reserve(8 * keys.size());
  img.link(h + offsetof(ddChildConstraintsOnTable, apConstraints), refs);
  for (size_t i = 0; i < keys.size(); i++) {
    ddChildConstraint c{};
    c.ConstraintId[0] = keys[i].id;
    c.ConstraintId[1] = locId;
    c.OrphanId = keys[i].orphanId;
    c.Flags = keys[i].flags;
    c.NumColumns = static_cast<int64_t>(keys[i].columns.size());
    const size_t at = img.put(&c, sizeof c);
    // The column numbers must directly follow their constraint: no pointer is linked to them, so
    // nothing may be put between these two blocks.
    img.put(keys[i].columns.data(), 8 * keys[i].columns.size());
    img.link(refs + 8 * i, at);
  }
  insertSet(env, ddCONSTRAINT_RICHILD_OBJ, img);
}

// Similar to the child side, but each key also links to an array of the foreign keys that refer to
// it, and each of those may link to its own column numbers.
void ddFakeAddParentConstraints(envblock* env, int64_t tableNo, int64_t locId,
                                const std::vector<ddFakeReferencedKey>& keys) {
  SetImage img;
  const size_t h = header<ddParentConstraintsOnTable>(img, tableNo, locId);
  img.word(h + offsetof(ddParentConstraintsOnTable, NumConstraints), static_cast<int64_t>(keys.size()));
  const size_t refs = img.reserve(8 * keys.size());
  img.link(h + offsetof(ddParentConstraintsOnTable, apConstraints), refs);
  for (size_t i = 0; i < keys.size(); i++) {
    ddParentConstraint p{};
    p.KeyId[0] = keys[i].id;
    p.KeyId[1] = locId;
    p.NumChildren = static_cast<int64_t>(keys[i].children.size());
    p.NumColumns = static_cast<int64_t>(keys[i].columns.size());
    const size_t at = img.put(&p, sizeof p);
    img.put(keys[i].columns.data(), 8 * keys[i].columns.size());
    img.link(refs + 8 * i, at);
    // The whole child array is reserved before the loop, since the children's column lists are
    // appended during it and would otherwise break up the array.
    const size_t kids = img.reserve(sizeof(ddParentsChildInfo) * keys[i].children.size());
    img.link(at + offsetof(ddParentConstraint, aChildren), kids);
    for (size_t j = 0; j < keys[i].children.size(); j++) {
      const ddFakeReferencingKey& r = keys[i].children[j];
      ddParentsChildInfo c{};
      c.ChildConstraintId[0] = r.id;
      c.ChildConstraintId[1] = locId;
      c.Flags = r.flags;
      c.OnDelId = r.onDelId;
      c.OnUpdId = r.onUpdId;
      c.OrphanId = r.orphanId;
      c.ChildTableId[0] = r.childTableNo;
      c.ChildTableId[1] = r.childLocId;
      c.ChildEnforceId = r.enforceId;
      // The address is computed anew from bytes.data() for each child, because the put below can
      // move the buffer.
      memcpy(img.bytes.data() + kids + j * sizeof c, &c, sizeof c);
      // A child without columns keeps a null pColumnNumbers.
      if (!r.columns.empty()) {
        const size_t cols = img.put(r.columns.data(), 8 * r.columns.size());
        img.link(kids + j * sizeof c + offsetof(ddParentsChildInfo, pColumnNumbers), cols);
      }
    }
  }
  insertSet(env, ddCONSTRAINT_RIPARENT_OBJ, img);
}

// Here the header points to an array of the constraints themselves, not to an array of pointers,
// so a single link is enough.
void ddFakeAddCheckConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeCheck>& checks) {
  SetImage img;
  const size_t h = header<ddCheckConstraintsOnTable>(img, tableNo, locId);
  img.word(h + offsetof(ddCheckConstraintsOnTable, NumConstraints), static_cast<int64_t>(checks.size()));
  const size_t arr = img.reserve(sizeof(ddCheckConstraint) * checks.size());
  img.link(h + offsetof(ddCheckConstraintsOnTable, aConstraints), arr);
  for (size_t i = 0; i < checks.size(); i++) {
    const ddCheckConstraint c{{checks[i].id, locId}, checks[i].qepId};
    memcpy(img.bytes.data() + arr + i * sizeof c, &c, sizeof c);
  }
  insertSet(env, ddCONSTRAINT_CHECK_OBJ, img);
}

// Uses the layout of the child constraints: a pointer array, then each key with its column numbers
// directly behind it. Each key is stored as enabled.
void ddFakeAddUniqConstraints(envblock* env, int64_t tableNo, int64_t locId, const std::vector<ddFakeUniqueKey>& keys) {
  SetImage img;
  const size_t h = header<ddUniqConstraintsOnTable>(img, tableNo, locId);
  img.word(h + offsetof(ddUniqConstraintsOnTable, sNumConstraints), static_cast<int64_t>(keys.size()));
  const size_t refs = img.reserve(8 * keys.size());
  img.link(h + offsetof(ddUniqConstraintsOnTable, astConstraints), refs);
  for (size_t i = 0; i < keys.size(); i++) {
    ddUniqConstraint u{};
    u.ConstraintId[0] = keys[i].id;
    u.ConstraintId[1] = locId;
    u.QepId = keys[i].qepId;
    u.sNumKeyCols = static_cast<int64_t>(keys[i].columns.size());
    u.bEnabled = 1;
    const size_t at = img.put(&u, sizeof u);
    img.put(keys[i].columns.data(), 8 * keys[i].columns.size());
    img.link(refs + 8 * i, at);
  }
  insertSet(env, ddCONSTRAINTSONTABLE_UNIQ_OBJ, img);
}

// The index in timings selects the group: 0 before statement, 1 before row, 2 after row, 3 after
// statement. The call replaces the table's whole set for this event, so all four groups must be
// passed together.
void ddFakeAddTriggers(envblock* env, int64_t tableNo, int64_t locId, int64_t event,
                       const std::vector<ddFakeTrigger> (&timings)[4]) {
  SetImage img;
  const size_t h = header<ddTriggersOnTable>(img, tableNo, locId);
  const size_t counts[4] = {offsetof(ddTriggersOnTable, NumBefStmt), offsetof(ddTriggersOnTable, NumBefRow),
                            offsetof(ddTriggersOnTable, NumAftRow), offsetof(ddTriggersOnTable, NumAftStmt)};
  for (size_t k = 0; k < 4; k++) {
    img.word(h + counts[k], static_cast<int64_t>(timings[k].size()));
    // An empty group keeps count 0 and a null array pointer.
    if (timings[k].empty()) continue;
    const size_t arr = img.reserve(sizeof(ddTrigger) * timings[k].size());
    // The array pointer is taken to be the word right after its count, hence the + 8. The layout
    // of ddTriggersOnTable must keep each such pair together.
    img.link(h + counts[k] + 8, arr);
    for (size_t i = 0; i < timings[k].size(); i++) {
      ddTrigger t{};
      t.RoutineId = timings[k][i].routineId;
      t.NumParams = timings[k][i].numParams;
      memcpy(img.bytes.data() + arr + i * sizeof t, &t, sizeof t);
    }
  }
  insertSet(env, triggerKind(event), img);
}

// Like the other set lookups here, returns the set pinned, or null when the table has none or no
// cache exists. A set registered with an empty vector is found and has count 0.
ddChildConstraintsOnTable* ddLookupChildConstraintsOnTable(envblock* env, const int64_t* TableId) {
  return static_cast<ddChildConstraintsOnTable*>(lookupSet(env, ddCONSTRAINT_RICHILD_OBJ, TableId));
}
ddParentConstraintsOnTable* ddLookupParentConstraintsOnTable(envblock* env, const int64_t* TableId) {
  return static_cast<ddParentConstraintsOnTable*>(lookupSet(env, ddCONSTRAINT_RIPARENT_OBJ, TableId));
}
ddCheckConstraintsOnTable* ddLookupCheckConstraintsOnTable(envblock* env, const int64_t* TableId) {
  return static_cast<ddCheckConstraintsOnTable*>(lookupSet(env, ddCONSTRAINT_CHECK_OBJ, TableId));
}
ddUniqConstraintsOnTable* ddLookupUniqConstraintsOnTable(envblock* env, const int64_t* TableId) {
  return static_cast<ddUniqConstraintsOnTable*>(lookupSet(env, ddCONSTRAINTSONTABLE_UNIQ_OBJ, TableId));
}
// Accepts null, so the result of ddLookupUniqConstraintsOnTable can be passed on without a test.
void ddUnpinUniqConstraints(envblock* env, ddUniqConstraintsOnTable* pstUniqConstInfo) {
  if (pstUniqConstInfo) caUnpin(env, pstUniqConstInfo, false);
}
// Flags carries the trigger event. triggerKind checks it before lookupSet runs, so an invalid
// event fails the assertion even when no cache exists.
ddTriggersOnTable* ddLookupTriggersOnTable(envblock* env, const int64_t* TableId, int64_t Flags) {
  return static_cast<ddTriggersOnTable*>(lookupSet(env, triggerKind(Flags), TableId));
}
