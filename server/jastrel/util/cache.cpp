// Keyed object cache. Objects live in the object heap, hash entries in the
// entry heap, both as user -1. Every public operation of a shared cache
// holds its engine mutex throughout (re-entrant, so helpers take it again).
#include "server/jastrel/util/cache.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDefaultBuckets = 1024;
constexpr int64_t kSpared = 51;  // youngest objects room making leaves alone while it has freed anything

// Rounds up to a multiple of eight: 20 becomes 24 and 24 stays 24. The key table lies directly
// behind the data, so this keeps its start aligned.
int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// An object is one allocation: header, data, then room for cMaxKeys key records. Callers hold the
// data address, and caHeaderOf steps back one header from it.
char* data_of(caObjHdr* h) { return reinterpret_cast<char*>(h + 1); }
caKeyInfo* keys_of(caObjHdr* h) { return reinterpret_cast<caKeyInfo*>(data_of(h) + h->ulDataSize); }
uint32_t status_of(const caObjHdr* h) { return h->ObjStatus & caSTATUS_MASK; }
// Replaces the state but keeps the flush protection, which shares the same word and must survive
// validation and invalidation.
void set_status(caObjHdr* h, uint32_t s) { h->ObjStatus = (h->ObjStatus & CACHE_FLUSH_PROTECT) | s; }
int64_t object_bytes(int64_t dataSize, int64_t numKeys) {
  return static_cast<int64_t>(sizeof(caObjHdr)) + dataSize + numKeys * static_cast<int64_t>(sizeof(caKeyInfo));
}
int64_t object_bytes(const caObjHdr* h) { return object_bytes(h->ulDataSize, h->cMaxKeys); }

// Holds the cache's mutex for a scope. A cache created without multiUser has no sync object, and
// then this does nothing.
class CacheLock {
 public:
  CacheLock(envblock* env, CACHEID cache) : env_(env), sync_(cache->pstSync) {
    if (sync_) XSemMutexGet(env_, &sync_->mtxCaRDWR, 1);
  }
  ~CacheLock() {
    if (sync_) XSemMutexRelease(env_, &sync_->mtxCaRDWR);
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;

 private:
  envblock* env_;
  caSyncObject* sync_;
};

// --- age chain ---

void age_unlink(CACHEID cache, caObjHdr* h) {
  if (h->pstOlderObj)
    h->pstOlderObj->pstYoungerObj = h->pstYoungerObj;
  else
    cache->pstOldestObj = h->pstYoungerObj;
  if (h->pstYoungerObj)
    h->pstYoungerObj->pstOlderObj = h->pstOlderObj;
  else
    cache->pstYoungestObj = h->pstOlderObj;
  h->pstOlderObj = h->pstYoungerObj = nullptr;
}

// The chain runs from oldest to youngest. New objects and caLookup hits go to the young end, which
// makes the old end the least recently used one, where caMakeRoom starts.
void age_push_young(CACHEID cache, caObjHdr* h) {
  h->pstYoungerObj = nullptr;
  h->pstOlderObj = cache->pstYoungestObj;
  if (cache->pstYoungestObj)
    cache->pstYoungestObj->pstYoungerObj = h;
  else
    cache->pstOldestObj = h;
  cache->pstYoungestObj = h;
}

// --- hashing ---

// The key's seed (first eight bytes little-endian plus the byte sum, low 32
// bits) through a fixed finalizer: a pure function of the key, so threads
// never disturb each other's buckets, and every bucket of a large table is used.
uint64_t le_word(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The byte sum of whole words: each word adds its byte pairs into four
// 16-bit lanes, which 64 words cannot overflow.
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
// For the bytes 1 to 8 the lanes become 3, 7, 11 and 15; lane_sum then folds them into 10 and 26
// and finally 36.
uint64_t byte_pairs(uint64_t x) { return (x & kLowBytes) + ((x >> 8) & kLowBytes); }
uint64_t lane_sum(uint64_t lanes) {
  const uint64_t pairs = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
  return (pairs & 0xFFFFFFFFull) + (pairs >> 32);
}
uint64_t word_byte_sum(const unsigned char* b, int64_t words) {
  uint64_t sum = 0;
  // Folded every 64 words: a word adds at most 2 * 255 = 510 to a lane, so a lane reaches at most
  // 32640 of its 65535.
  for (int64_t w = 0; w < words; w += 64) {
    uint64_t lanes = 0;
    for (int64_t i = w; i < words && i < w + 64; i++) lanes += byte_pairs(le_word(b + 8 * i));
    sum += lane_sum(lanes);
  }
  return sum;
}

// The finalizer of MurmurHash3. Its steps are reversible on 32 bits, so two different low halves
// of a seed do not end in the same mix.
uint32_t finalize(uint64_t seed) {
  uint32_t h = static_cast<uint32_t>(seed);
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// A key of whole words (integer keys: a privilege's is four, hashed on every
// CALL and checked statement) is read eight bytes at a time; any other
// (names, written a byte string at a time just before the lookup) byte by
// byte, which a word read of those fresh bytes would only stall.
[[gnu::always_inline]] inline uint32_t key_mix(int64_t keySize, const void* key) {
  const auto* b = static_cast<const unsigned char*>(key);
  if (keySize == 32) {
    const uint64_t w0 = le_word(b);
    return finalize(w0 + lane_sum(byte_pairs(w0) + byte_pairs(le_word(b + 8)) + byte_pairs(le_word(b + 16)) +
                                  byte_pairs(le_word(b + 24))));
  }
  if (keySize > 0 && keySize % 8 == 0) return finalize(le_word(b) + word_byte_sum(b, keySize / 8));
  uint64_t first = 0;
  for (int64_t i = 0; i < keySize && i < 8; i++) first |= static_cast<uint64_t>(b[i]) << (8 * i);
  uint64_t sum = 0;
  for (int64_t i = 0; i < keySize; i++) sum += b[i];
  return finalize(first + sum);
}

// Whole-word keys compared as words: memcmp's call costs a short key more
// than its compare.
bool keys_equal(const void* a, const void* b, int64_t n) {
  if (n % 8 != 0) return memcmp(a, b, static_cast<size_t>(n)) == 0;
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  uint64_t diff = 0;
  for (int64_t i = 0; i < n; i += 8) {
    uint64_t x, y;
    memcpy(&x, p + i, 8);
    memcpy(&y, q + i, 8);
    diff |= x ^ y;
  }
  return diff == 0;
}

// Carries the full mix along with the bucket, so the chain can be filtered and a new entry filled
// without hashing the key twice.
struct Slot {
  caHashBucket* pstBucket;
  uint32_t mix;
};

// The bucket is the mix modulo the bucket count: a mix of 5000 lands in bucket 904 of 1024, and in
// bucket 0 of 1000. An empty key is not allowed.
Slot bucket_of(CACHEID cache, int64_t keySize, const void* key) {
  XASSERT(cache && key && keySize && cache->pstHashtable);
  caHashtable* pstHachTable = cache->pstHashtable;
  uint32_t mix = key_mix(keySize, key);
  const auto buckets = static_cast<uint64_t>(pstHachTable->ushBuckets);
  // The same bucket without a division where the count allows (the default
  // 1024 is a power of two); a division costs a cached lookup a tenth.
  const uint64_t whichBucket = (buckets & (buckets - 1)) == 0 ? mix & (buckets - 1)
                               : buckets <= UINT32_MAX        ? mix % static_cast<uint32_t>(buckets)
                                                              : mix % buckets;
  XASSERT(whichBucket < buckets);
  return Slot{&pstHachTable->astBucket[whichBucket], mix};
}

// Key bytes lie in the objects: they are read only when the mix agrees.
caEntry* find_entry(Slot slot, int64_t ulKeySize, const void* pvKey, CAOBJ kind) {
  for (caEntry* e = slot.pstBucket->pstFirstEntry; e; e = e->pstNextEntry)
    if (e->ulMix == slot.mix && e->EntryType == kind && e->ulKeySize == ulKeySize &&
        keys_equal(e->pvKeyValue, pvKey, ulKeySize))
      return e;
  return nullptr;
}

// Unlinks and frees the entry of this object under this key address, if any.
void remove_entry(envblock* env, CACHEID cache, caObjHdr* h, const caKeyInfo& k) {
  const char* key = data_of(h) + k.ulKeyOffset;
  caHashBucket* pstBucket = bucket_of(cache, k.ulKeySize, key).pstBucket;
  // Walks the links rather than the entries, so the first entry of a bucket is unlinked in the
  // same way as a later one.
  for (caEntry** link = &pstBucket->pstFirstEntry; *link; link = &(*link)->pstNextEntry) {
    caEntry* e = *link;
    if (e->pstObjectHdr == h && e->pvKeyValue == key && e->ulKeySize == k.ulKeySize &&
        e->EntryType == h->ObjectType) {
      *link = e->pstNextEntry;
      hpSysFree(env, cache->hEntryHeap, e);
      return;
    }
  }
}

// The key table stays; the object is simply no longer findable.
void caDetacheEntriesOfDuplicate(envblock* env, CACHEID cache, caObjHdr* h) {
  for (int i = 0; i < h->cNumKeys; i++) remove_entry(env, cache, h, keys_of(h)[i]);
}

// --- allocation with room making ---

// The heap's memory exception is a failed allocation here, nothing more.
void* try_alloc(envblock* env, HEAP heap, int64_t size) {
  void* p = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { p = hpSysAlloc(env, heap, size); },
      [](excStatus_t& s) {
        if (s.eType == excMEMORY) s.peType = nullptr;
      },
      excNoFinally);
  return p;
}

// Ends because every further round needs caMakeRoom to have freed at least one object. That call
// may free unpinned objects, so a caller must not go on using a header it has not pinned.
void* alloc_making_room(envblock* env, CACHEID cache, HEAP heap, int64_t size) {
  for (;;) {
    if (void* p = try_alloc(env, heap, size)) return p;
    if (!caMakeRoom(env, cache)) return nullptr;
  }
}

[[noreturn]] void raise_no_room(envblock* env, CACHEID cache, int64_t size, const char* msg) {
  excJump(env->exceptions, excMemory(env, cache, static_cast<uint64_t>(size), msg));
  __builtin_unreachable();
}

// Objects are sized against the heap's limit before any attempt: one that
// can never fit must not empty the cache on its way to failing.
bool fits_at_all(CACHEID cache, int64_t bytes) { return bytes + hpOVERHEAD <= cache->ulMaxMem; }

// --- objects ---

int64_t caDeleteObject(envblock* env, CACHEID cache, caObjHdr* h) {
  if (h->shNumPinners > 0) return 0;
  set_status(h, CACHE_OBJ_INVALID);
  // The entries go before the memory does, as their key pointers lead into the object.
  for (int i = 0; i < h->cNumKeys; i++) remove_entry(env, cache, h, keys_of(h)[i]);
  h->cNumKeys = 0;
  caObjHdr* pstDeletedHdr = h;
  XASSERT(pstDeletedHdr->cNumKeys == 0);
  age_unlink(cache, h);
  if (h->Mob) mobFreeInCache(env, h->Mob, false);
  // Computed from the header, so it has to come before the free.
  int64_t size = object_bytes(h);
  hpSysFree(env, cache->hObjectHeap, h);
  return size;
}

// Lists the object under one more key, whose bytes must already be in place. Returns false only
// when no memory could be found for the entry. If another object already holds the key, at most
// one of the two stays findable.
bool caInsertKey(envblock* env, CACHEID cache, caObjHdr* h, int64_t ulKeySize, int64_t ulKeyOffset) {
  const char* pvKeyInCache = data_of(h) + ulKeyOffset;
  XASSERT(ulKeySize && pvKeyInCache);
  XASSERT(ulKeyOffset >= 0 && ulKeyOffset + ulKeySize <= h->ulDataSize);
  Slot slot = bucket_of(cache, ulKeySize, pvKeyInCache);
  if (caEntry* e = find_entry(slot, ulKeySize, pvKeyInCache, h->ObjectType)) {
    caObjHdr* other = e->pstObjectHdr;
    if (other == h) {
      assert_warn("!!!reinserted same key twice");
      assert_warn("\n");
      return true;
    }
    uint32_t mine = status_of(h);
    // An object still being built gives way: it loses the entries it has and becomes a duplicate,
    // a private copy that its builder can go on using.
    if (mine == CACHE_OBJ_NEWED || mine == CACHE_OBJ_DUPLICATE) {
      caDetacheEntriesOfDuplicate(env, cache, h);
      set_status(h, CACHE_OBJ_DUPLICATE);
    } else if (status_of(other) == CACHE_OBJ_DUPLICATE) {
      caDetacheEntriesOfDuplicate(env, cache, other);
    } else {
      XASSERT(0);
    }
  }
  XASSERT(h->cNumKeys < h->cMaxKeys);
  // A duplicate gets no entry, yet its key is recorded below, so cNumKeys may exceed the number of
  // entries that exist.
  if (status_of(h) != CACHE_OBJ_DUPLICATE) {
    auto* pstNewEntry = static_cast<caEntry*>(alloc_making_room(env, cache, cache->hEntryHeap, sizeof(caEntry)));
    if (!pstNewEntry) return false;
    // Room making may have changed the bucket's list, never the bucket.
    *pstNewEntry = caEntry{pvKeyInCache, ulKeySize, h->ObjectType, h, slot.pstBucket->pstFirstEntry, slot.mix};
    slot.pstBucket->pstFirstEntry = pstNewEntry;
  }
  keys_of(h)[h->cNumKeys++] = caKeyInfo{ulKeySize, ulKeyOffset};
  return true;
}

// Steps shared by caNew and caInsert; the caller holds the lock.
void* find_or_create(envblock* env, CACHEID cache, int64_t ulObjectSize, CAOBJ EntryType, int64_t ulKeySize,
                     const void* pvKey, int64_t keyOffset, int64_t* status, int64_t numKeys) {
  XASSERT(cache && ulObjectSize && ulKeySize && pvKey && (cache->ObjType == WdbCacheType));
  XASSERT((EntryType >= 0) && (EntryType <= ddObjectListSize));
  if (numKeys < 1) numKeys = 1;
  // The count is kept in an int8_t, so 127 keys is the limit.
  XASSERT(numKeys <= INT8_MAX);
  int64_t dataSize = round8(ulObjectSize);
  XASSERT(keyOffset >= 0 && keyOffset + ulKeySize <= dataSize);
  int64_t bytes = object_bytes(dataSize, numKeys);
  if (!fits_at_all(cache, bytes)) raise_no_room(env, cache, bytes, "caNew: object larger than the cache");

  bool duplicate = false;
  if (caEntry* e = find_entry(bucket_of(cache, ulKeySize, pvKey), ulKeySize, pvKey, EntryType)) {
    caObjHdr* found = e->pstObjectHdr;
    // A valid object is shared. One that is still being built belongs to another caller, so this
    // caller gets a duplicate instead of waiting. A listed duplicate is taken off the table, and
    // an invalid object is deleted, so that the new one can take the key.
    switch (status_of(found)) {
      case CACHE_OBJ_VALID:
        // The pin alone protects the object; unlike caLookup, this hit does not move it to the
        // young end.
        found->shNumPinners++;
        *status = caOBJ_FOUND;
        return data_of(found);
      case CACHE_OBJ_NEWED:
        duplicate = true;
        break;
      case CACHE_OBJ_DUPLICATE:
        caDetacheEntriesOfDuplicate(env, cache, found);
        break;
      case CACHE_OBJ_INVALID:
        caDelete(env, cache, ulKeySize, pvKey, EntryType);
        break;
      default:
        XASSERT(0);
    }
  }

  auto* h = static_cast<caObjHdr*>(alloc_making_room(env, cache, cache->hObjectHeap, bytes));
  if (!h) raise_no_room(env, cache, bytes, "caNew: failed to make room for object.");
  *h = caObjHdr{};
  h->cMaxKeys = static_cast<int8_t>(numKeys);
  h->ulDataSize = dataSize;
  h->ObjectType = EntryType;
  h->ObjStatus = duplicate ? CACHE_OBJ_DUPLICATE : CACHE_OBJ_NEWED;
  h->shNumPinners = 1;  // the caller's: nobody may free it before the caller is done
  h->pstCache = cache;
  // Must precede caInsertKey: the failure path below deletes the object, which unlinks it from the
  // chain. Its pin protects it if the entry's allocation makes room.
  age_push_young(cache, h);
  // Zeroed and keyed under the lock: other requests compare these key bytes
  // while the caller fills the rest without it.
  memset(data_of(h), 0, static_cast<size_t>(dataSize));
  memcpy(data_of(h) + keyOffset, pvKey, static_cast<size_t>(ulKeySize));
  if (!caInsertKey(env, cache, h, ulKeySize, keyOffset)) {
    // caDeleteObject refuses a pinned object, so the caller's pin is dropped first.
    h->shNumPinners = 0;
    caDeleteObject(env, cache, h);
    raise_no_room(env, cache, static_cast<int64_t>(sizeof(caEntry)), "caNew: failed to make room for entry.");
  }
  *status = caOBJ_UNINITIALIZED;
  return data_of(h);
}

}  // namespace

// The position of the bucket in the table, from 0 to ushBuckets - 1.
int64_t caGetHashedKey(CACHEID cache, int64_t keySize, const void* key) {
  return bucket_of(cache, keySize, key).pstBucket - cache->pstHashtable->astBucket;
}

// Only valid for an address handed out as an object's data; memory from caAllocateObjectTryAgain
// has no header in front of it.
caObjHdr* caHeaderOf(void* object) { return static_cast<caObjHdr*>(object) - 1; }

// Returns null if a part cannot be created. maxmem limits the object heap and is also the figure
// that fits_at_all and caMakeRoom calculate with. A bucket count of 0 selects the default; the
// table does not grow afterwards, which is why bucket pointers stay valid.
CACHEID caCreate(envblock* env, int64_t maxmem, int64_t initmem, int64_t step, int64_t buckets, bool multiUser) {
  int64_t ushBuckets = buckets ? buckets : kDefaultBuckets;
  XASSERT(ushBuckets > 0);
  // Zeroed memory lets caDestroy tell which parts of a half-built cache exist.
  auto* cache = static_cast<CACHEID>(std::calloc(1, sizeof(caCache)));
  if (!cache) return nullptr;
  cache->ObjType = WdbCacheType;
  cache->ulMaxMem = maxmem;
  cache->hObjectHeap = hpCreate(env, initmem, step, maxmem, 0);
  cache->hEntryHeap = cache->hObjectHeap ? hpCreate(env, initmem / 4, step, 0, 0) : nullptr;
  if (cache->hEntryHeap) {
    auto* table = static_cast<caHashtable*>(std::calloc(1, sizeof(caHashtable)));
    auto* heads = static_cast<caHashBucket*>(std::calloc(static_cast<size_t>(ushBuckets), sizeof(caHashBucket)));
    if (table && heads) {
      table->ushBuckets = ushBuckets;
      table->astBucket = heads;
      cache->pstHashtable = table;
    } else {
      std::free(table);
      std::free(heads);
    }
  }
  if (cache->pstHashtable && multiUser) {
    cache->pstSync = static_cast<caSyncObject*>(std::calloc(1, sizeof(caSyncObject)));
    if (cache->pstSync) XSemMutexOpen(env, &cache->pstSync->mtxCaRDWR, 0);
  }
  if (!cache->pstHashtable || (multiUser && !cache->pstSync)) {
    caDestroy(env, cache);
    return nullptr;
  }
  return cache;
}

// Takes no lock, so nobody may be using the cache any more. Objects and entries are not visited
// one by one; they go with their heaps.
void caDestroy(envblock* env, CACHEID cache) {
  if (!cache) return;
  hpDestroy(env, cache->hObjectHeap);
  hpDestroy(env, cache->hEntryHeap);
  // The bucket array is reached through the table and must be freed before it.
  if (cache->pstHashtable) std::free(cache->pstHashtable->astBucket);
  std::free(cache->pstHashtable);
  if (cache->pstSync) {
    XSemMutexClose(env, &cache->pstSync->mtxCaRDWR);
    std::free(cache->pstSync);
  }
  std::free(cache);
}

void* caNew(envblock* env, CACHEID cache, int64_t size, CAOBJ kind, int64_t keySize, const void* key,
            int64_t keyOffset, int64_t* status, int64_t numKeys) {
  XASSERT(cache && cache->ObjType == WdbCacheType);
  CacheLock lock(env, cache);
  return find_or_create(env, cache, size, kind, keySize, key, keyOffset, status, numKeys);
}

// Stores a finished copy of object under all its keys, or returns the valid object already there
// under the first key, without copying. The caller holds a pin in both cases. With options set,
// the copy stays unvalidated and lookups do not find it until caValidate.
void* caInsert(envblock* env, CACHEID cache, int64_t numKeys, const caKeyInfo* keys, CAOBJ kind, int64_t size,
               const void* object, int64_t* status, int64_t options) {
  XASSERT(cache && cache->ObjType == WdbCacheType && keys && object && numKeys >= 1);
  CacheLock lock(env, cache);
  const char* src = static_cast<const char*>(object);
  int64_t got = 0;
  void* pvObjectInCache =
      find_or_create(env, cache, size, kind, keys[0].ulKeySize, src + keys[0].ulKeyOffset, keys[0].ulKeyOffset, &got,
                     numKeys);
  XASSERT(pvObjectInCache);
  if (got == caOBJ_FOUND) {
    *status = caOBJ_FOUND;
    return pvObjectInCache;
  }
  // Overwrites the first key with the same bytes, so its entry stays correct. The other keys are
  // added only afterwards, because they are hashed from the copied data.
  memcpy(pvObjectInCache, src, static_cast<size_t>(size));
  caObjHdr* h = caHeaderOf(pvObjectInCache);
  for (int64_t i = 1; i < numKeys; i++) {
    bool bInserted = caInsertKey(env, cache, h, keys[i].ulKeySize, keys[i].ulKeyOffset);
    XASSERT(bInserted);
  }
  if (!options) caValidate(env, pvObjectInCache, 0);
  *status = 0;
  return pvObjectInCache;
}

// The key must already be written at keyOffset, and the object must have been created with numKeys
// large enough, since its key table cannot grow.
void caAddKey(envblock* env, void* object, int64_t keySize, int64_t keyOffset) {
  void* pvObjectInCache = object;
  XASSERT(pvObjectInCache && keySize);
  caObjHdr* h = caHeaderOf(object);
  CACHEID cache = h->pstCache;
  CacheLock lock(env, cache);
  bool bInserted = caInsertKey(env, cache, h, keySize, keyOffset);
  XASSERT(bInserted);
}

// Finds valid objects only; one being built or invalidated counts as absent. A hit becomes the
// youngest object. With caNOPIN no pin is taken, so the address is good only until something frees
// the object.
void* caLookup(envblock* env, CACHEID cache, int64_t keySize, const void* key, CAOBJ kind, int64_t options) {
  XASSERT(cache && key && keySize);
  XASSERT(cache->ObjType == WdbCacheType);
  CacheLock lock(env, cache);
  caEntry* e = find_entry(bucket_of(cache, keySize, key), keySize, key, kind);
  if (!e || status_of(e->pstObjectHdr) != CACHE_OBJ_VALID) return nullptr;
  caObjHdr* h = e->pstObjectHdr;
  if (cache->pstYoungestObj != h) {
    age_unlink(cache, h);
    age_push_young(cache, h);
  }
  if (!(options & caNOPIN)) h->shNumPinners++;
  return data_of(h);
}

// Gives back one pin, or all of them with full. The count stops at 0. The object stays in the
// cache and merely becomes a candidate for room making.
void caUnpin(envblock* env, void* object, bool full) {
  void* pvObjectInCache = object;
  XASSERT(pvObjectInCache);
  caObjHdr* h = caHeaderOf(object);
  CacheLock lock(env, h->pstCache);
  if (full || h->shNumPinners <= 1)
    h->shNumPinners = 0;
  else
    h->shNumPinners--;
}

// Makes a newly built object visible to lookups. An object invalidated while it was being built
// stays invalid.
void caValidate(envblock* env, void* object, int64_t /*options*/) {
  void* pvObjectInCache = object;
  XASSERT(pvObjectInCache);
  caObjHdr* h = caHeaderOf(object);
  CACHEID cache = h->pstCache;
  CacheLock lock(env, cache);
  switch (status_of(h)) {
    case CACHE_OBJ_NEWED:
      set_status(h, CACHE_OBJ_VALID);
      break;
    case CACHE_OBJ_DUPLICATE:
      // Its builder keeps the pin; room making frees it once that is gone.
      caDetacheEntriesOfDuplicate(env, cache, h);
      break;
    default:
      break;
  }
}

// Leaves the object and its entries in place but hides it from lookups. Its pins are dropped, so
// the next room making, or a caNew for one of its keys, may free it.
void caInvalidate(envblock* env, void* object) {
  void* pvObjectInCache = object;
  XASSERT(pvObjectInCache);
  caObjHdr* h = caHeaderOf(object);
  CacheLock lock(env, h->pstCache);
  set_status(h, CACHE_OBJ_INVALID);
  h->shNumPinners = 0;
}

// Deletes even a pinned object, so addresses held by others become invalid. Returns false when the
// key is not listed.
bool caDelete(envblock* env, CACHEID cache, int64_t keySize, const void* key, CAOBJ kind) {
  XASSERT(cache && key && keySize);
  CacheLock lock(env, cache);
  caEntry* e = find_entry(bucket_of(cache, keySize, key), keySize, key, kind);
  if (!e) return false;
  caObjHdr* h = e->pstObjectHdr;
  h->shNumPinners = 0;
  caDeleteObject(env, cache, h);
  return true;
}

// Spares the object in caFlush and in the age sweep of caMakeRoom. It does not protect it from
// caDelete, nor from room making once it is invalid or an unpinned duplicate.
void caProtectObjFromFlush(envblock* env, CACHEID cache, void* object) {
  XASSERT(cache && object);
  CacheLock lock(env, cache);
  caHeaderOf(object)->ObjStatus |= CACHE_FLUSH_PROTECT;
}

// Deletes pinned objects and those still being built too; only protected ones remain.
void caFlush(envblock* env, CACHEID cache) {
  XASSERT(cache && cache->ObjType == WdbCacheType);
  CacheLock lock(env, cache);
  caObjHdr* next = nullptr;
  for (caObjHdr* pstCurHdr = cache->pstOldestObj; pstCurHdr; pstCurHdr = next) {
    // Read before the deletion, which frees the header that holds the link.
    next = pstCurHdr->pstYoungerObj;
    if (pstCurHdr->ObjStatus & CACHE_FLUSH_PROTECT) continue;
    pstCurHdr->shNumPinners = 0;
    caDeleteObject(env, cache, pstCurHdr);
  }
}

// Frees in three passes: abandoned duplicates, invalid objects, then usable ones from the oldest
// on. Returns whether anything was freed, which alloc_making_room takes as leave to try again.
// Pinned objects are skipped throughout.
bool caMakeRoom(envblock* env, CACHEID cache) {
  CacheLock lock(env, cache);
  int64_t freed = 0;
  caObjHdr* next = nullptr;
  for (caObjHdr* h = cache->pstOldestObj; h; h = next) {
    next = h->pstYoungerObj;
    if (status_of(h) == CACHE_OBJ_DUPLICATE && h->shNumPinners == 0) freed += caDeleteObject(env, cache, h);
  }
  // The age sweep goes on until more than a quarter of the limit is free, so that the next
  // allocations need not sweep again: with a limit of 4 MB, more than 1 MB. Bytes freed by the
  // first two passes count towards it.
  int64_t target = cache->ulMaxMem / 4;
  for (caObjHdr* h = cache->pstOldestObj; h; h = next) {
    next = h->pstYoungerObj;
    if (status_of(h) == CACHE_OBJ_INVALID && h->shNumPinners == 0) freed += caDeleteObject(env, cache, h);
  }
  // Steps back 50 objects from the youngest, to the 51st. With fewer objects it ends as null, and
  // the target then stays at a quarter.
  caObjHdr* boundary = cache->pstYoungestObj;
  for (int64_t i = 1; boundary && i < kSpared; i++) boundary = boundary->pstOlderObj;
  for (caObjHdr* h = cache->pstOldestObj; h; h = next) {
    next = h->pstYoungerObj;
    // Compared before h may be deleted.
    bool lastBeforeBoundary = boundary && next == boundary;
    if (h->shNumPinners == 0 && status_of(h) != CACHE_OBJ_NEWED && !(h->ObjStatus & CACHE_FLUSH_PROTECT))
      freed += caDeleteObject(env, cache, h);
    // From here on only the spared objects remain. With a target of 0 the sweep stops if it has
    // freed anything at all, and goes on into them only if it has not.
    if (lastBeforeBoundary) target = 0;
    if (freed > target) break;
  }
  return freed > 0;
}

// Hands out plain memory from the object heap, making room as for an object. It has no header and
// is not in the age chain, so room making does not find it; it goes back through
// caDeallocateMemory.
void* caAllocateObjectTryAgain(envblock* env, CACHEID cache, int64_t size) {
  XASSERT(cache && cache->ObjType == WdbCacheType);
  CacheLock lock(env, cache);
  void* p = fits_at_all(cache, round8(size)) ? alloc_making_room(env, cache, cache->hObjectHeap, size) : nullptr;
  if (!p) raise_no_room(env, cache, size, "caAllocateObjectTryAgain: failed to make room for mob.");
  return p;
}

void caDeallocateMemory(envblock* env, CACHEID cache, void* addr) {
  XASSERT(cache && cache->ObjType == WdbCacheType && addr);
  CacheLock lock(env, cache);
  hpSysFree(env, cache->hObjectHeap, addr);
}

// Ties the mob's life to the object: caDeleteObject frees it along with the object.
void caAttachMobToCacheObject(MOB mob, void* object) {
  XASSERT(mob && object);
  caHeaderOf(object)->Mob = mob;
}

// Verifies the whole structure by assertions. It visits every object and entry and hashes each key
// again, all under the lock, so its cost grows with the cache.
void caCheck(envblock* env, CACHEID cache) {
  XASSERT(cache && cache->ObjType == WdbCacheType);
  CacheLock lock(env, cache);
  // Filled from the age chain first, so the table walk can tell an entry that points to an object
  // no longer in the chain before reading its header.
  std::unordered_set<const caObjHdr*> live;
  caObjHdr* older = nullptr;
  for (caObjHdr* h = cache->pstOldestObj; h; h = h->pstYoungerObj) {
    XASSERT(h->pstOlderObj == older && h->pstCache == cache);
    XASSERT(h->shNumPinners >= 0 && h->cNumKeys <= h->cMaxKeys);
    uint32_t s = status_of(h);
    XASSERT(s == CACHE_OBJ_VALID || s == CACHE_OBJ_INVALID || s == CACHE_OBJ_NEWED || s == CACHE_OBJ_DUPLICATE);
    older = h;
    live.insert(h);
  }
  XASSERT(cache->pstYoungestObj == older);
  caHashtable* t = cache->pstHashtable;
  for (int64_t b = 0; b < t->ushBuckets; b++) {
    for (caEntry* e = t->astBucket[b].pstFirstEntry; e; e = e->pstNextEntry) {
      // Fails if key bytes were changed after the entry was made, as they would then hash
      // differently.
      XASSERT(caGetHashedKey(cache, e->ulKeySize, e->pvKeyValue) == b);
      XASSERT(e->ulMix == key_mix(e->ulKeySize, e->pvKeyValue));
      caObjHdr* h = e->pstObjectHdr;
      XASSERT(live.count(h) == 1);
      // Duplicates must have no entries; objects in the other three states may have them.
      XASSERT(status_of(h) != CACHE_OBJ_DUPLICATE && h->ObjectType == e->EntryType);
      bool keyed = false;
      for (int i = 0; i < h->cNumKeys && !keyed; i++)
        keyed = data_of(h) + keys_of(h)[i].ulKeyOffset == e->pvKeyValue && keys_of(h)[i].ulKeySize == e->ulKeySize;
      XASSERT(keyed);
    }
  }
  hpCheck(env, cache->hObjectHeap, 0);
  hpCheck(env, cache->hEntryHeap, 0);
}
