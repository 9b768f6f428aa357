// Schemas and the database record.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

namespace {

// Finds schema and database records in the dictionary cache and builds them on a miss. A lookup
// tries ddLookup with its one key; if that fails, a loader running inside ddLoad gets an object
// from ddNewObject, fills it only when it is new, adds the second key and ends with ddValidate. An
// entry loaded by id is therefore found by name afterwards, and the reverse. Schemas come from
// catalog queries, while the database record is made from pszSystemDatabaseName.
constexpr int64_t kSchemaByName = 5070;  // SchemaId, AuthId by Name
constexpr int64_t kSchemaById = 5020;    // authID, name by schemaID

// pszName null: by id.
ddSchema* ddLoadSchemaByNameOrId(envblock* env, int64_t lSchemaId, const char* pszName) {
  return static_cast<ddSchema*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    int64_t id = lSchemaId;
    int64_t authId = 0;
    char raw[129] = {};
    QUERYH h = nullptr;
    if (pszName) {
      auto len = static_cast<WdbDataType>(strlen(pszName));
      // Character types carry their length in the type word, so "PUBLIC" goes in as characterT | 6
      // with no size argument, while each integer is followed by its size, 8.
      h = catRunQueryMultRows(env, kSchemaByName, 1, characterT | len, pszName, 2, integerT, &id, 8, integerT,
                              &authId, 8);
      if (!h) return nullptr;
      catGetNextRow(env, h);
      // Copies at most 128 bytes into a zeroed buffer of 129, so the text stays terminated
      // whatever the length of pszName.
      strncpy(raw, pszName, 128);
    } else {
      h = catRunQueryMultRows(env, kSchemaById, 1, integerT, &id, 8, 2, integerT, &authId, 8, varcharT | 128, raw);
      if (!h) return nullptr;
      catGetNextRow(env, h);
    }
    ddEndQuery(env, h);
    char name[129];
    ddCatalogName(name, raw);
    StringUpper(name);
    CACHEID cache = ddUp().IsSchemaSystem(name) ? x_DDCache : ddUserCache(env);
    bool isNew = false;
    void* obj = ddNewObject(load, cache, ddSchemaSize(name), ddSCHEMA_OBJ, sizeof id, &id, 0, 2, &isNew);
    if (!isNew) return obj;
    ddFillSchema(obj, id, name, authId);
    // The key length counts the NUL, as ddLookupSchemaByName does; if the two differed, lookups by
    // name would miss.
    caAddKey(env, obj, static_cast<int64_t>(strlen(name) + 1), DD_SCHEMA_NAME_OFFSET);
    ddValidate(load, obj);
    return obj;
  }));
}

// The served database's name as the record keeps it: upper-cased, blank-padded
// to 36, NUL. False when the name does not fit.
bool ddDatabaseKey(const char* in, char* out) {
  char name[DD_DBNAME_KEY + 2] = {};
  const char* p = in ? in : "";
  // Reads one byte more than the key holds, so that a name that is too long is refused below
  // rather than cut to fit.
  size_t n = strnlen(p, DD_DBNAME_KEY + 1);
  memcpy(name, p, n);
  name[n] = '\0';
  trim(name);
  if (strlen(name) > DD_DBNAME_KEY) return false;
  StringUpper(name);
  memset(out, ' ', DD_DBNAME_KEY);
  memcpy(out, name, strlen(name));
  out[DD_DBNAME_KEY] = '\0';
  return true;
}

// The record is built for location 0 only; every name ends with it.
ddDatabase* ddLoadDatabaseByNameOrId(envblock* env, int64_t DbId) {
  if (DbId != 0) return nullptr;
  return static_cast<ddDatabase*>(ddLoad(env, -1, true, [&](ddLoadState& load) -> void* {
    env->curdb = 0;
    const int64_t key = 0;
    bool isNew = false;
    void* obj = ddNewObject(load, x_DDCache, sizeof(ddDatabase), ddDATABASE_OBJ, sizeof key, &key, 0, 2, &isNew);
    if (!isNew) return obj;
    auto* db = static_cast<ddDatabase*>(obj);
    // A refused name leaves the output unwritten, so the fallback fills the key with blanks.
    if (!ddDatabaseKey(pszSystemDatabaseName, db->acDatabaseName)) ddDatabaseKey("", db->acDatabaseName);
    db->Flags = 1;
    caAddKey(env, obj, DD_DBNAME_KEY, offsetof(ddDatabase, acDatabaseName));
    ddValidate(load, obj);
    return obj;
  }));
}

}  // namespace

ddSchema* ddLookupSchemaByName(envblock* env, const char* pszName) {
  // The name is used as given, but the cached key is upper-cased: a lower-case name misses here
  // and goes to the loader.
  const auto keySize = static_cast<int64_t>(strlen(pszName) + 1);
  if (void* obj = ddLookup(env, keySize, pszName, ddSCHEMA_OBJ, 0)) return static_cast<ddSchema*>(obj);
  return ddLoadSchemaByNameOrId(env, -1, pszName);
}

ddSchema* ddLookupSchemaById(envblock* env, int64_t lSchemaId) {
  if (void* obj = ddLookup(env, sizeof lSchemaId, &lSchemaId, ddSCHEMA_OBJ, 0)) return static_cast<ddSchema*>(obj);
  return ddLoadSchemaByNameOrId(env, lSchemaId, nullptr);
}

ddDatabase* ddLookupDatabaseByName(envblock* env, const char* pszDbName) {
  char key[DD_DBNAME_KEY + 1];
  // A name that does not fit only skips the cache; the loader ignores the name.
  if (ddDatabaseKey(pszDbName, key))
    if (void* obj = ddLookup(env, DD_DBNAME_KEY, key, ddDATABASE_OBJ, 0)) return static_cast<ddDatabase*>(obj);
  return ddLoadDatabaseByNameOrId(env, 0);
}

ddDatabase* ddLookupDatabaseById(envblock* env, int64_t DbId) {
  if (void* obj = ddLookup(env, sizeof DbId, &DbId, ddDATABASE_OBJ, 0)) return static_cast<ddDatabase*>(obj);
  return ddLoadDatabaseByNameOrId(env, DbId);
}

int64_t ddLocationOfDatabase(envblock* env, const char* pszDbName) {
  char given[DD_DBNAME_KEY + 1];
  char served[DD_DBNAME_KEY + 1];
  if (!pszSystemDatabaseName || !ddDatabaseKey(pszDbName, given) || !ddDatabaseKey(pszSystemDatabaseName, served) ||
      memcmp(given, served, DD_DBNAME_KEY) != 0)
    excJump(env->exceptions, excError(env, -288, "reference to invalid Database"));
  ddDatabase* db = ddLookupDatabaseByName(env, pszDbName);
  // Copied out before the unpin, after which the record must not be read.
  const int64_t locId = db->DbId;
  caUnpin(env, db, false);
  return locId;
}
