// The dictionary's caches, ddLookup and the steps of the load protocol that
// every loader shares.
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

// Creates and destroys the shared and per-user dictionary caches, searches them, and supplies the
// steps with which loaders fill a new object. ddLookup tries the shared cache first and then the
// user's, and a null result tells the caller to load. A loader reserves its object with
// ddNewObject, fills it and finishes with ddValidate; load.pvNew points to the object between
// those two calls. ddUserCache needs an earlier ddUserCachesAlloc, which sets env->pDDCache.
#define ENVBLOCK(field) (env->field)

CACHEID x_DDCache = nullptr;
int64_t ddlTABLES_AID_OFFSET = 0;
int64_t ddlCOLUMNS_AID_OFFSET = 0;
CACHEID x_RoutineCache = nullptr;
const char* pszSystemDatabaseName = nullptr;

namespace {

CACHEID createOrRaise(envblock* env, int64_t max, int64_t init, int64_t step, bool shared, const char* what) {
  CACHEID c = caCreate(env, max, init, step, 0, shared);
  if (!c) excJump(env->exceptions, excMemory(env, nullptr, static_cast<uint64_t>(max), what));
  return c;
}

}  // namespace

void ddGlobalAlloc(envblock* env) {
  x_DDCache = createOrRaise(env, DD_CACHE_MAX, DD_CACHE_INIT, DD_CACHE_STEP, true, "cannot create x_DDCache");
  x_RoutineCache = createOrRaise(env, DD_ROUTINECACHE_MAX, DD_ROUTINECACHE_INIT, DD_ROUTINECACHE_STEP, true,
                                 "cannot create x_RoutineCache");
  excSetSqlstateReader(ddSqlstateOfCode);
}

// The null tests let this run after a ddGlobalAlloc that raised on its second cache. Clearing the
// handles makes ddLookup skip the shared cache afterwards.
void ddGlobalFree(envblock* env) {
  excSetSqlstateReader(nullptr);
  if (x_DDCache) caDestroy(env, x_DDCache);
  if (x_RoutineCache) caDestroy(env, x_RoutineCache);
  x_DDCache = nullptr;
  x_RoutineCache = nullptr;
}

void ddUserCachesAlloc(envblock* env, userctrl* user) {
  // A cache the user already has is kept, so a call after a raise on the plan cache creates just
  // the missing one.
  if (!user->pDictCache)
    user->pDictCache = createOrRaise(env, DD_USERCACHE_MAX, DD_USERCACHE_INIT, DD_USERCACHE_STEP, false,
                                     "cannot create the user's dictionary cache");
  if (!user->pQepCache)
    user->pQepCache = createOrRaise(env, DD_QEPCACHE_MAX, DD_QEPCACHE_INIT, DD_QEPCACHE_STEP, false,
                                    "cannot create the user's plan cache");
  env->pDDCache = user->pDictCache;
}

void ddUserCachesFree(envblock* env, userctrl* user) {
  // The environment's alias goes before the cache behind it is destroyed; an alias to another
  // user's cache is kept.
  if (env->pDDCache == user->pDictCache) env->pDDCache = nullptr;
  if (user->pDictCache) caDestroy(env, user->pDictCache);
  if (user->pQepCache) caDestroy(env, user->pQepCache);
  user->pDictCache = nullptr;
  user->pQepCache = nullptr;
}

void* ddLookup(envblock* env, int64_t keySize, const void* key, CAOBJ kind, int64_t options) {
  if (x_DDCache)
    if (void* obj = caLookup(env, x_DDCache, keySize, key, kind, options)) return obj;
  if (!env->pDDCache) return nullptr;
  utlDictCacheUse(env);
  return caLookup(env, env->pDDCache, keySize, key, kind, options);
}

// ---- Load protocol ---------------------------------------------------------------

int64_t ddCurrentLocation(envblock* env) { return env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0; }

int64_t ddOpenLocation(envblock* env, int64_t locId) {
  ddDatabase* db = ddLookupDatabaseById(env, locId);
  if (!db) return -1;
  char name[DD_DBNAME_KEY + 1];
  // The name is copied out because the descriptor is unpinned before the name is used.
  memcpy(name, db->acDatabaseName, sizeof name);
  caUnpin(env, db, false);
  trim(name);
  if (ddUp().xopen0(env, name) < 0) return -1;
  const int64_t DbId = locId;
  XASSERT(DbId == x_dbdesc[ENVBLOCK(curdb)].LocId);
  return env->curdb;
}

void ddCloseLocation(envblock* env, int64_t locId, int64_t opened) {
  const int64_t DbId = locId;
  XASSERT(DbId == x_dbdesc[ENVBLOCK(curdb)].LocId);
  ddUp().xclose0(env, opened);
}

CACHEID ddUserCache(envblock* env) {
  XASSERT(env->pDDCache != nullptr);
  return env->pDDCache;
}

// With *isNew false the object was already under the key, and the caller must return it without
// filling or validating it.
void* ddNewObject(ddLoadState& load, CACHEID cache, int64_t size, CAOBJ kind, int64_t keySize, const void* key,
                  int64_t keyOffset, int64_t numKeys, bool* isNew) {
  int64_t sStatus = 0;
  void* obj = caNew(load.env, cache, size, kind, keySize, key, keyOffset, &sStatus, numKeys);
  *isNew = sStatus != caOBJ_FOUND;
  if (!*isNew) return obj;
  XASSERT(sStatus == caOBJ_UNINITIALIZED);
  load.pvNew = obj;
  return obj;
}

void ddValidate(ddLoadState& load, void* obj) {
  caValidate(load.env, obj, 0);
  load.pvNew = nullptr;
}

void ddEndQuery(envblock* env, QUERYH handle) {
  // The handle must not be null and is freed last, because its slot and column info are read from
  // it.
  catUp().qepQdFreeQep(env, handle->lSlot, 0);
  hpFree(env, x_CallHeap, handle->pastColInfo);
  hpFree(env, x_CallHeap, handle);
}

void ddCatalogName(char* out, const char* in) {
  // At most 128 bytes are taken, so an unterminated input is accepted and out needs 129 bytes.
  size_t n = strnlen(in, 128);
  memmove(out, in, n);
  out[n] = '\0';
  trim(out);
}
