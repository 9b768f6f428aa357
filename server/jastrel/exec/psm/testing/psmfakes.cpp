/*
 * Keeps routine blobs and SQLSTATE records in one private cache and answers the dictionary's two
 * lookups from it. Blobs must be registered before they are asked for, while a SQLSTATE record is
 * made on the first request for its code and then stays cached. Both lookups hand back a pinned
 * object that the caller has to unpin. psmFakeStart has to come before the calls that touch the
 * cache.
 */
#include "server/jastrel/exec/psm/testing/psmfakes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"

namespace {

CACHEID fake_cache = nullptr;
std::map<int64_t, errSqlstate>& overrides() {
  static std::map<int64_t, errSqlstate> m;
  return m;
}
std::set<int64_t>& no_image() {
  static std::set<int64_t> s;
  return s;
}

// The lookup takes no pin of its own, so measuring leaves the count alone. An absent object and an
// unpinned one both give 0.
int64_t pins_of(envblock* env, int64_t keySize, const void* key, CAOBJ kind) {
  void* o = caLookup(env, fake_cache, keySize, key, kind, caNOPIN);
  return o ? caHeaderOf(o)->shNumPinners : 0;
}

}  // namespace

void psmFakeStart(envblock* env) {
  // A second start without a stop keeps the cache and the blobs already in it.
  if (!fake_cache) fake_cache = caCreate(env, 8 << 20, 1 << 20, 1 << 20, 0, false);
}

void psmFakeStop(envblock* env) {
  if (fake_cache) caDestroy(env, fake_cache);
  fake_cache = nullptr;
  overrides().clear();
  no_image().clear();
}

void psmFakeNoImage(int64_t routineId) { no_image().insert(routineId); }

void psmFakeDropBlob(envblock* env, int64_t routineId) {
  XASSERT(caDelete(env, fake_cache, sizeof routineId, &routineId, ddROUTINE_BLOB_OBJ));
}

void psmFakePutBlob(envblock* env, const std::string& blob) {
  XASSERT(fake_cache && blob.size() >= 16);
  // The key lies inside the object, 8 bytes at offset 8: the header's second word, the same bytes
  // copied into id below.
  const caKeyInfo key{sizeof(int64_t), sizeof(int64_t)};
  int64_t id = 0;
  memcpy(&id, blob.data() + sizeof id, sizeof id);
  caDelete(env, fake_cache, sizeof id, &id, ddROUTINE_BLOB_OBJ);  // a blob registered again replaces the old one
  int64_t status = 0;
  void* o = caInsert(env, fake_cache, 1, &key, ddROUTINE_BLOB_OBJ, static_cast<int64_t>(blob.size()), blob.data(),
                     &status, 0);
  // Gives back the insert's pin, so a freshly registered blob counts 0 pins.
  caUnpin(env, o, false);
}

int64_t psmFakeBlobPins(envblock* env, int64_t routineId) {
  return pins_of(env, sizeof routineId, &routineId, ddROUTINE_BLOB_OBJ);
}
int64_t psmFakeSqlstatePins(envblock* env, int64_t code) { return pins_of(env, sizeof code, &code, ddSQL_STATE_OBJ); }

// Takes effect when the code's record is first made; a record already cached is returned as it
// stands, so set it before the first lookup.
void psmFakeSetSqlstate(int64_t code, const char* sqlstate, const char* text) {
  errSqlstate r{};
  r.sqlcode = code;
  snprintf(r.sqlstate, sizeof r.sqlstate, "%s", sqlstate);
  snprintf(r.text, sizeof r.text, "%s", text);
  overrides()[code] = r;
}

void* ddInstRtn(envblock* envptr, int64_t RoutineId) {
  XASSERT(fake_cache);
  // The cache is asked first: an id that has a blob gets it even if it was also marked as having
  // no image.
  if (void* o = caLookup(envptr, fake_cache, sizeof RoutineId, &RoutineId, ddROUTINE_BLOB_OBJ, 0)) return o;
  if (no_image().count(RoutineId))
    excJump(envptr->exceptions, excCatalog(envptr, static_cast<uint64_t>(RoutineId), "system.routines",
                                           "routine image unusable"));
  excJump(envptr->exceptions, excError(envptr, -280, "Illegal routineId or database corrupted"));
  return nullptr;
}

errSqlstate* ddGetSqlstateFromSqlcode(envblock* envptr, int64_t Sqlcode) {
  XASSERT(fake_cache);
  if (void* o = caLookup(envptr, fake_cache, sizeof Sqlcode, &Sqlcode, ddSQL_STATE_OBJ, 0))
    return static_cast<errSqlstate*>(o);
  errSqlstate r{};
  r.sqlcode = Sqlcode;
  if (auto it = overrides().find(Sqlcode); it != overrides().end()) {
    r = it->second;
  } else {
    // 100 has to be tested before the positive codes, or it would become a warning. Code -7, for
    // example, gets the operation-failed state and the text "SQL code: -7".
    const char* st = Sqlcode < 0      ? SQLSTATE_OPERATION_FAILED
                     : Sqlcode == 100 ? SQLSTATE_NO_DATA
                     : Sqlcode > 0    ? SQLSTATE_WARNING
                                      : SQLSTATE_SUCCESS;
    // Five characters and the terminator.
    memcpy(r.sqlstate, st, 6);
    if (Sqlcode == 0)
      snprintf(r.text, sizeof r.text, "Successful completion");
    else if (Sqlcode == 100)
      snprintf(r.text, sizeof r.text, "No data");
    else
      snprintf(r.text, sizeof r.text, "SQL code: %" PRId64, Sqlcode);
  }
  const caKeyInfo key{sizeof(int64_t), 0};
  int64_t status = 0;
  // Unlike in psmFakePutBlob, the insert's pin is kept: it becomes the caller's, as on the cached
  // path above.
  return static_cast<errSqlstate*>(
      caInsert(envptr, fake_cache, 1, &key, ddSQL_STATE_OBJ, sizeof r, &r, &status, 0));
}
