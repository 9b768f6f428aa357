// DROP SCHEMA (RESTRICT).
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;

namespace {

constexpr int64_t kCascade = 2051, kSchemaPrivs = 1;
constexpr int64_t qTablesOfSchema = 5260, qDomainsOfSchema = 2450, qRoutinesOfSchema = 4660, qSchemaPrivsDelete = 4830,
                  qDefaultSchemaClear = 320, qSchemaDelete = 5000;

[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t id, const char* name, int64_t code,
                         const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Schema, id, name, name, -1, nullptr);
  raise(env, code, text);
}

bool holdsOwner(envblock* env, int64_t authId, int64_t schemaId) {
  ddPriv* p = ddLookupPriv(env, kSchemaPrivs, authId, schemaId, 0);
  const bool owner = p && (p->lPrivMask & ddPRIV_OWNER);
  if (p) caUnpin(env, p, false);
  return owner;
}

int64_t countOf(envblock* env, int64_t query, int64_t schemaId) {
  int64_t n = 0;
  if (!catRunQuery(env, query, 1, integerT, &schemaId, 8, 1, integerT, &n, 8)) return 0;
  return n;
}

}  // namespace

int64_t ddlDropSchema(envblock* envptr, memChunkSource* Chunkmgr) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  const int64_t lReturnVal = prsReadChunk(envptr, Chunkmgr, &buffer, &hdr);
  if (lReturnVal != 1) excAssertFail("lReturnVal == 1", __FILE__, __LINE__);
  const auto* root = reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
  char* name = StringUpper(heapCopy(envptr, reinterpret_cast<const char*>(root[1]), kNameMax));
  if (root[2] == kCascade) refuse(envptr, SQLSTATE_NOT_SUPPORTED, -1, name, -64, "CASCADE not yet supported");

  ddSchema* s = ddLookupSchemaByName(envptr, name);
  if (!s) {
    setToken(envptr, name);
    refuse(envptr, SQLSTATE_CANNOT_OPEN, -1, name, -280, "Schema name not found");
  }
  int64_t schemaId = s->lSchemaId;
  const int64_t owner = s->lAuthId;
  caUnpin(envptr, s, false);
  if (IsSchemaSystem(name))
    refuse(envptr, SQLSTATE_SYSTEM_SCHEMA_DROP, schemaId, name, -124, "Can not drop a system level domain");
  const int64_t user = envptr->xactive->userID;
  if (!envptr->sysman && owner != user && !holdsOwner(envptr, user, schemaId) &&
      !holdsOwner(envptr, kPublic, schemaId))
    refuse(envptr, SQLSTATE_SYSTEM_SCHEMA_DROP, schemaId, name, -91,
           "User doesn't have the privileges for DROP SCHEMA ");
  for (int64_t q : {qTablesOfSchema, qDomainsOfSchema, qRoutinesOfSchema})
    if (countOf(envptr, q, schemaId) > 0)
      refuse(envptr, SQLSTATE_SCHEMA_HAS_DEPENDENTS, schemaId, name, -397, "Dependent objects exist");

  catRunQuery(envptr, qSchemaPrivsDelete, 1, integerT, &schemaId, 8);
  catRunQuery(envptr, qDefaultSchemaClear, 1, integerT, &schemaId, 8);
  catRunQuery(envptr, qSchemaDelete, 1, integerT, &schemaId, 8);
  if (envptr->pDDCache) caDelete(envptr, envptr->pDDCache, sizeof schemaId, &schemaId, ddSCHEMA_OBJ);

  char* current = envptr->xactive->achCurrentSqlid;
  StringUpper(current);
  if (strcmp(current, name) == 0) strcpy(current, "PUBLIC");
  return 1;
}
