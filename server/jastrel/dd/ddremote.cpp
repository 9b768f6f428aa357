// Remote tables and the links of local tables through server connections.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "common/protocol/engrequest.h"

namespace {

// The table node's words that make a link's key.
#define W(name, index) constexpr int64_t name = index;
#include "server/jastrel/sem/tree/semnodes.def"

constexpr int64_t kRemoteTable = 570;  // ConnectionId, RemoteSchema, RemoteTable by TableId
constexpr int64_t kLink = 705;         // RemoteSchema, RemoteTable by TableId and ConnectionId

// Creates and fills the object under its key (16 bytes for a remote table,
// 24 for a link); the names are trimmed already.
void* ddMakeRemote(ddLoadState& load, const int64_t* key, int64_t keySize, int64_t connId, const char* schema,
                   const char* name) {
  const size_t ls = strlen(schema);
  const size_t ln = strlen(name);
  const auto size = static_cast<int64_t>(sizeof(ddRemote) + ls + 1 + ln + 1);
  bool isNew = false;
  void* obj = ddNewObject(load, ddUserCache(load.env), size, ddREMOTE_OBJ, keySize, key, 0, 1, &isNew);
  if (!isNew) return obj;
  auto* r = static_cast<ddRemote*>(obj);
  r->ConnId = connId;
  r->pszRemoteSchema = static_cast<char*>(obj) + sizeof(ddRemote);
  memcpy(r->pszRemoteSchema, schema, ls + 1);
  r->pszRemoteName = r->pszRemoteSchema + ls + 1;
  memcpy(r->pszRemoteName, name, ln + 1);
  ddValidate(load, obj);
  return obj;
}

ddRemote* ddLoadRemoteById(envblock* env, const int64_t* TableId) {
  return static_cast<ddRemote*>(ddLoad(env, TableId[1], false, [&](ddLoadState& load) -> void* {
    int64_t tableId = TableId[0];
    int64_t connId = 0;
    char schema[129] = {};
    char name[129] = {};
    if (catRunQuery(env, kRemoteTable, 1, integerT, &tableId, 8, 3, integerT, &connId, 8, varcharT | 128, schema,
                    varcharT | 128, name) == 0)
      return nullptr;
    ddCatalogName(schema, schema);
    ddCatalogName(name, name);
    const int64_t key[2] = {TableId[0], TableId[1]};
    return ddMakeRemote(load, key, sizeof key, connId, schema, name);
  }));
}

ddRemote* ddLoadRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  return static_cast<ddRemote*>(ddLoad(env, -1, false, [&](ddLoadState& load) -> void* {
    int64_t tableId = pcTable[semTABLE_obid];
    int64_t connId = ConnId;
    char schema[129] = {};
    char name[129] = {};
    if (catRunQuery(env, kLink, 2, integerT, &tableId, 8, integerT, &connId, 8, 2, varcharT | 128, schema,
                    varcharT | 128, name) != 0) {
      ddCatalogName(schema, schema);
      ddCatalogName(name, name);
    } else {
      EngApiCA ca{};
      ddUp().rmtConnect(env, &ca, ConnId);
      if (ddUp().rmtCheckCycle(env, &ca)) return nullptr;
      ddUp().rmtLookupLink(env, &ca, schema, name, x_startup.acHostName, pcTable);
      ddCatalogName(schema, schema);
      ddCatalogName(name, name);
      if (!schema[0] && !name[0]) return nullptr;
    }
    const int64_t key[3] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid], ConnId};
    return ddMakeRemote(load, key, sizeof key, ConnId, schema, name);
  }));
}

}  // namespace

ddRemote* ddLookupRemoteById(envblock* env, const int64_t* TableId) {
  if (void* obj = ddLookup(env, 2 * sizeof(int64_t), TableId, ddREMOTE_OBJ, 0)) return static_cast<ddRemote*>(obj);
  return ddLoadRemoteById(env, TableId);
}

ddRemote* ddLookupRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  const int64_t key[3] = {pcTable[semTABLE_obid], pcTable[semTABLE_locid], ConnId};
  if (void* obj = ddLookup(env, sizeof key, key, ddREMOTE_OBJ, 0)) return static_cast<ddRemote*>(obj);
  return ddLoadRmtLink(env, ConnId, pcTable);
}
