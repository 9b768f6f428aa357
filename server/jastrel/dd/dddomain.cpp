// Domains and the trigger sets of tables.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

#define ISBITSET(flags, bits) (((flags) & (bits)) != 0)

namespace {

constexpr int64_t kDomainByName = 2420;
constexpr int64_t kDomainById = 2430;
constexpr size_t kName = 129;

// pszDomName null: by id.
ddDomain* ddLoadDomainByNameOrId(envblock* env, int64_t locId, const char* pszSchemaName, const char* pszDomName,
                                 int64_t DomId) {
  return static_cast<ddDomain*>(ddLoad(env, locId, false, [&](ddLoadState& load) -> void* {
    int64_t id = DomId;
    char name[kName] = {};
    char schema[kName] = {};
    char type[10] = {};
    int64_t length = 0, scale = 0, check = 0, schemaId = 0, creator = 0, defBlob = 0, defSize = 0, collation = 0;
    TID rows = 0;
    if (pszDomName) {
      rows = catRunQuery(env, kDomainByName, 2, characterT | static_cast<WdbDataType>(strlen(pszDomName)),
                         pszDomName, characterT | static_cast<WdbDataType>(strlen(pszSchemaName)), pszSchemaName,
                         12, integerT, &id, 8, varcharT | 128, name, varcharT | 128, schema, varcharT | 9, type,
                         integerT, &length, 8, integerT, &scale, 8, integerT, &check, 8, integerT, &schemaId, 8,
                         integerT, &creator, 8, integerT, &defBlob, 8, integerT, &defSize, 8, integerT, &collation, 8);
    } else {
      rows = catRunQuery(env, kDomainById, 1, integerT, &id, 8, 12, integerT, &id, 8, varcharT | 128, name,
                         varcharT | 128, schema, varcharT | 9, type, integerT, &length, 8, integerT, &scale, 8,
                         integerT, &check, 8, integerT, &schemaId, 8, integerT, &creator, 8, integerT, &defBlob, 8,
                         integerT, &defSize, 8, integerT, &collation, 8);
    }
    if (rows == 0) return nullptr;
    if (defBlob <= 0) defSize = 0;
    ddCatalogName(name, name);
    ddCatalogName(schema, schema);
    type[9] = '\0';
    trim(type);
    const char* image = defSize > 0 ? blobFetch(env, defBlob, defSize) : nullptr;
    const ddDomainDesc d{id, name, schema, type, length, scale, check, schemaId, creator, image, defSize, collation};
    CACHEID cache = name[0] == '_' ? x_DDCache : ddUserCache(env);
    bool isNew = false;
    void* obj = ddNewObject(load, cache, ddDomainSize(d), ddDOMAIN_OBJ, sizeof id, &id, 0, 2, &isNew);
    if (!isNew) return obj;
    ddFillDomain(obj, d);
    caAddKey(env, obj, ddDomainNameKeySize(name, schema), DD_DOMAIN_NAME_OFFSET);
    ddValidate(load, obj);
    return obj;
  }));
}

// Trimmed, upper-cased copy of a name (at most 128 characters).
void ddNormalName(char* out, const char* in) {
  size_t n = strnlen(in, kName - 1);
  memcpy(out, in, n);
  out[n] = '\0';
  trim(out);
  StringUpper(out);
}

ddTriggersOnTable* ddLoadTriggersOnTable(envblock* env, const int64_t* TableId, CAOBJ kind) {
  return static_cast<ddTriggersOnTable*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    CACHEID cache = ddUp().IsTableSystem(env, TableId[0], TableId[1]) ? x_DDCache : ddUserCache(env);
    bool isNew = false;
    void* obj =
        ddNewObject(load, cache, sizeof(ddTriggersOnTable), kind, 2 * sizeof(int64_t), TableId, 0, 1, &isNew);
    if (!isNew) return obj;
    // Zeroed with its key in place: an empty set.
    ddValidate(load, obj);
    return obj;
  }));
}

}  // namespace

ddDomain* ddLookupDomainByName(envblock* env, const char* pszDbName, const char* pszSchemaName,
                               const char* pszDomName) {
  char schema[kName];
  char name[kName];
  ddNormalName(schema, pszSchemaName);
  ddNormalName(name, pszDomName);
  const int64_t locId = pszDbName ? ddLocationOfDatabase(env, pszDbName) : ddCurrentLocation(env);
  char key[2 * kName];
  const size_t ln = strlen(name);
  memcpy(key, name, ln + 1);
  memcpy(key + ln + 1, schema, strlen(schema) + 1);
  if (void* obj = ddLookup(env, ddDomainNameKeySize(name, schema), key, ddDOMAIN_OBJ, 0))
    return static_cast<ddDomain*>(obj);
  return ddLoadDomainByNameOrId(env, locId, schema, name, -1);
}

ddDomain* ddLookupDomainById(envblock* env, int64_t DomId) {
  if (void* obj = ddLookup(env, sizeof DomId, &DomId, ddDOMAIN_OBJ, 0)) return static_cast<ddDomain*>(obj);
  return ddLoadDomainByNameOrId(env, ddCurrentLocation(env), nullptr, nullptr, DomId);
}

ddTriggersOnTable* ddLookupTriggersOnTable(envblock* env, const int64_t* TableId, int64_t Flags) {
  CAOBJ kind = ddTRIGGER_UPD_OBJ;
  if (ISBITSET(Flags, ddTRIG_INS)) {
    XASSERT(!ISBITSET(Flags, ddTRIG_DEL|ddTRIG_UPD));
    kind = ddTRIGGER_INS_OBJ;
  } else if (ISBITSET(Flags, ddTRIG_DEL)) {
    XASSERT(!ISBITSET(Flags, ddTRIG_UPD));
    kind = ddTRIGGER_DEL_OBJ;
  } else {
    XASSERT(ISBITSET(Flags,ddTRIG_UPD));
  }
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, kind, 0)) return static_cast<ddTriggersOnTable*>(obj);
  return ddLoadTriggersOnTable(env, TableId, kind);
}
