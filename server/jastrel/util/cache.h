// Keyed object caches: variable-sized objects found by (kind, key bytes)
// under one or more keys, kept in least-recently-used order, pinned while
// used and evicted oldest first when memory runs short. The dictionary keeps
// its descriptions in them; a cached object may also be the first block of
// a memory object whose further blocks come from the same cache.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xsem.h"

// Object kinds are the dictionary's (0 to ddObjectListSize - 1); the cache
// only compares them.
using CAOBJ = int64_t;
constexpr CAOBJ ddObjectListSize = 24;

enum CAFLAG : uint32_t {
  CACHE_OBJ_VALID = 1,      // complete and findable
  CACHE_OBJ_INVALID = 2,    // stale; freed once unpinned and room is needed
  CACHE_OBJ_NEWED = 4,      // being filled; never evicted
  CACHE_OBJ_DUPLICATE = 8,  // private copy: another request builds the same object
  CACHE_FLUSH_PROTECT = 16, // on top of the others: never evicted or flushed
};
constexpr uint32_t caSTATUS_MASK = 15;

// Out statuses of caNew and caInsert.
constexpr int64_t caOBJ_FOUND = 1;
constexpr int64_t caOBJ_UNINITIALIZED = 2;

// caLookup option: hand the object back without a pin.
constexpr int64_t caNOPIN = 8;

struct caCache;

struct caKeyInfo {
  int64_t ulKeySize;
  int64_t ulKeyOffset;  // within the object's data
};

// Header of a cached object: header, data, key table in one allocation.
struct caObjHdr {
  int8_t cNumKeys;
  int8_t cMaxKeys;     // room in the key table
  int64_t ulDataSize;  // multiple of 8
  CAOBJ ObjectType;
  uint32_t ObjStatus;  // CAFLAG bits
  int64_t shNumPinners;
  MOB Mob;             // memory object whose first block the data is, or null
  caObjHdr* pstOlderObj;
  caObjHdr* pstYoungerObj;
  caCache* pstCache;
};
static_assert(sizeof(caObjHdr) % 8 == 0);

struct caEntry {
  const void* pvKeyValue;  // key bytes inside the object
  int64_t ulKeySize;
  CAOBJ EntryType;
  caObjHdr* pstObjectHdr;
  caEntry* pstNextEntry;
  uint32_t ulMix;  // the key's mixed seed: key bytes are compared only when it agrees
};

struct caHashBucket {
  caEntry* pstFirstEntry;
};

struct caHashtable {
  int64_t ushBuckets;
  caHashBucket* astBucket;
};

struct caSyncObject {
  WdbEngMutex_t mtxCaRDWR;
};

struct caCache {
  WdbObjectType ObjType;  // always WdbCacheType
  int64_t ulMaxMem;
  HEAP hObjectHeap;
  HEAP hEntryHeap;
  caHashtable* pstHashtable;
  caSyncObject* pstSync;  // null for a cache one thread uses at a time
  caObjHdr* pstOldestObj;
  caObjHdr* pstYoungestObj;
};
using CACHEID = caCache*;

// Null when a part cannot be created. Bucket count 0 means 1024.
CACHEID caCreate(envblock* env, int64_t maxmem, int64_t initmem, int64_t step, int64_t buckets, bool multiUser);
void caDestroy(envblock* env, CACHEID cache);

// Finds or creates the object whose first key is key; status caOBJ_FOUND
// (valid object) or caOBJ_UNINITIALIZED (new object, or a private
// duplicate, to fill and validate). A new object is zeroed with the key
// bytes in place; other requests read those bytes while it is filled, so
// the filler never writes them again. Either way the object carries one pin
// for the caller. Raises excMEMORY when no room can be made.
void* caNew(envblock* env, CACHEID cache, int64_t size, CAOBJ kind, int64_t keySize, const void* key,
            int64_t keyOffset, int64_t* status, int64_t numKeys);
// Copies the caller's object in under all its keys (status 0, validated
// unless options), or returns the valid object found under the first key
// (status 1). Pinned once for the caller either way.
void* caInsert(envblock* env, CACHEID cache, int64_t numKeys, const caKeyInfo* keys, CAOBJ kind, int64_t size,
               const void* object, int64_t* status, int64_t options);
void caAddKey(envblock* env, void* object, int64_t keySize, int64_t keyOffset);
// Valid objects only; pinned and made youngest unless options has caNOPIN.
void* caLookup(envblock* env, CACHEID cache, int64_t keySize, const void* key, CAOBJ kind, int64_t options);
void caUnpin(envblock* env, void* object, bool full);
void caValidate(envblock* env, void* object, int64_t options);
void caInvalidate(envblock* env, void* object);
bool caDelete(envblock* env, CACHEID cache, int64_t keySize, const void* key, CAOBJ kind);
void caProtectObjFromFlush(envblock* env, CACHEID cache, void* object);
void caFlush(envblock* env, CACHEID cache);

// Raw memory for memory-object blocks; makes room until it fits.
void* caAllocateObjectTryAgain(envblock* env, CACHEID cache, int64_t size);
void caDeallocateMemory(envblock* env, CACHEID cache, void* addr);
void caAttachMobToCacheObject(MOB mob, void* object);

// Frees unpinned duplicates, invalid objects and the oldest evictable ones;
// true when anything was freed.
bool caMakeRoom(envblock* env, CACHEID cache);

// Checks hash entries, age chain, pins and both heaps; fatal when broken.
void caCheck(envblock* env, CACHEID cache);

// Header and bucket of an object's data or a key (for tests and dumps).
caObjHdr* caHeaderOf(void* object);
int64_t caGetHashedKey(CACHEID cache, int64_t keySize, const void* key);
