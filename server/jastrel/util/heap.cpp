// Boundary-tag heap. Every block has its header repeated as its trailer, so
// a freed block finds both neighbours at once; sentinels (owner -2, header
// size) bound each system area so merging never leaves it.
#include "server/jastrel/util/heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HP_POISON(p, n) ((void)(p), (void)(n))
#define HP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

HEAP x_CallHeap = nullptr;
HEAP x_SessHeap = nullptr;

namespace {

constexpr int64_t kTag = sizeof(hpBlock);

hpSystemAllocator sys_allocator{std::malloc, std::free};

int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

char* bytes(hpBlock* b) { return reinterpret_cast<char*>(b); }

// A header about to be written where data may lie (a split or a new area).
hpBlock* open_tag(char* p) {
  HP_UNPOISON(p, kTag);
  return reinterpret_cast<hpBlock*>(p);
}

hpBlock* trailer_before(hpBlock* b) { return reinterpret_cast<hpBlock*>(bytes(b) - kTag); }
hpBlock* block_after(hpBlock* b) { return reinterpret_cast<hpBlock*>(bytes(b) + b->ulSize); }
hpBlock* block_before(hpBlock* b) {
  return reinterpret_cast<hpBlock*>(bytes(b) - trailer_before(b)->ulSize);
}

// The trailer of a block of `size` bytes at b, from values; the signature
// is the header's.
void write_trailer(hpBlock* b, int64_t size, hpBlock* next, hpBlock* prev, int64_t user) {
  auto* t = reinterpret_cast<hpBlock*>(bytes(b) + size - kTag);
  HP_UNPOISON(t, kTag);
  t->ulSize = size;
  t->pstNext = next;
  t->pstPrev = prev;
  t->shUser = user;
  memcpy(t->cSig, b->cSig, sizeof t->cSig);
}

// Copies the header into the trailer; every header change ends here. The
// header was mostly just written field by field: it is read back a field at
// a time (volatile, so that the loads are not merged), since a wider load
// spanning two of those stores waits for them to retire.
void sync(hpBlock* b) {
  const volatile hpBlock* v = b;
  if (!b || v->ulSize == kTag) return;
  write_trailer(b, v->ulSize, v->pstNext, v->pstPrev, v->shUser);
}

// A link of b changed: the header and its copy in the trailer alike (the
// rest of the trailer matches already).
hpBlock* trailer_of(hpBlock* b) { return reinterpret_cast<hpBlock*>(bytes(b) + b->ulSize - kTag); }
void set_next(hpBlock* b, hpBlock* v) {
  b->pstNext = v;
  trailer_of(b)->pstNext = v;
}
void set_prev(hpBlock* b, hpBlock* v) {
  b->pstPrev = v;
  trailer_of(b)->pstPrev = v;
}

// Writes a whole tag from values, header and trailer, without reading the
// header back.
void set_tag(hpBlock* b, int64_t size, hpBlock* next, hpBlock* prev, int64_t user) {
  b->ulSize = size;
  b->pstNext = next;
  b->pstPrev = prev;
  b->shUser = user;
  write_trailer(b, size, next, prev, user);
}

// A free block's data is off limits until it is handed out again.
void poison_free(hpBlock* b) { HP_POISON(bytes(b) + kTag, b->ulSize - hpOVERHEAD); }

bool is_avail(const hpBlock* b) { return b->shUser == hpFREE || b->shUser == hpSEMIFREE; }

void set_sentinel(char* p) {
  hpBlock* s = open_tag(p);
  *s = hpBlock{kTag, nullptr, nullptr, hpSENTINEL, {}};
}

// Lays out sentinel, one block of `area` bytes, sentinel at p.
hpBlock* lay_out_area(char* p, int64_t area) {
  set_sentinel(p);
  hpBlock* b = open_tag(p + kTag);
  *b = hpBlock{area, nullptr, nullptr, hpFREE, {}};
  sync(b);
  set_sentinel(p + kTag + area);
  return b;
}

void add_to_free_list(HEAP heap, hpBlock* b) {
  b->shUser = hpFREE;
  hpBlock* start = heap->pstFreeList;
  if (!start) {
    b->pstNext = b->pstPrev = b;
    heap->pstFreeList = b;
  } else {
    hpBlock* prev = start->pstPrev;
    b->pstNext = start;
    b->pstPrev = prev;
    set_next(prev, b);
    set_prev(start, b);
    // The block goes last: a run that was the whole list now ends before it.
    if (heap->pstSkipEnd == start) heap->pstSkipEnd = b;
  }
  sync(b);
  poison_free(b);
  heap->stats.ulNumFreeBlocks++;
  heap->stats.msTotalFree += b->ulSize;
}

// Forgets the blocks known too small (a removal may move the roving start).
void remove_from_free_list(HEAP heap, hpBlock* b, bool roving) {
  heap->pstSkipEnd = nullptr;
  if (b->pstNext == b) {
    heap->pstFreeList = nullptr;
  } else {
    set_next(b->pstPrev, b->pstNext);
    set_prev(b->pstNext, b->pstPrev);
    if (roving || heap->pstFreeList == b) heap->pstFreeList = b->pstNext;
  }
  heap->stats.ulNumFreeBlocks--;
  heap->stats.msTotalFree -= b->ulSize;
}

// A user's list head is written under the mutex but read without it by the
// thread serving that user (hpFreeAll of an empty list takes no lock).
void set_first(hpUserList& head, hpBlock* b) {
  std::atomic_ref<hpBlock*>(head.pstFirstAlloc).store(b, std::memory_order_relaxed);
}

void unlink_user(HEAP heap, hpBlock* b) {
  hpUserList& head = heap->astUserList[b->shUser + 1];
  if (b->pstPrev)
    set_next(b->pstPrev, b->pstNext);
  else
    set_first(head, b->pstNext);
  if (b->pstNext) set_prev(b->pstNext, b->pstPrev);
}

// Holds the heap's engine mutex; released early before a raise.
class HeapLock {
 public:
  HeapLock(envblock* env, HEAP heap) : env_(env), heap_(heap) { XSemMutexGet(env_, &heap_->hMutex, 1); }
  ~HeapLock() { release(); }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;
  void release() {
    if (held_) XSemMutexRelease(env_, &heap_->hMutex);
    held_ = false;
  }

 private:
  envblock* env_;
  HEAP heap_;
  bool held_ = true;
};

[[noreturn]] void raise_memory(envblock* env, HeapLock& lock, HEAP heap, int64_t size, const char* msg) {
  lock.release();
  excJump(env->exceptions, excMemory(env, heap, static_cast<uint64_t>(size), msg));
  __builtin_unreachable();
}

class AsUser {
 public:
  AsUser(envblock* env, int64_t user) : env_(env), saved_(env->curusr) { env->curusr = user; }
  ~AsUser() { env_->curusr = saved_; }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

 private:
  envblock* env_;
  int64_t saved_;
};

int64_t record_bytes(int64_t users) {
  return round8(sizeof(hpHeap)) + (users + 1) * static_cast<int64_t>(sizeof(hpUserList));
}

}  // namespace

void* hpSystemAlloc(size_t size) { return sys_allocator.alloc(size); }
void hpSystemFree(void* p) {
  if (p) sys_allocator.free(p);
}

void hpSetSystemAllocator(const hpSystemAllocator* a) {
  sys_allocator = a ? *a : hpSystemAllocator{std::malloc, std::free};
}

HEAP hpCreate(envblock* env, int64_t initsize, int64_t step, int64_t maxmem, int64_t users) {
  int64_t area = round8(2 * initsize);
  if (area < hpOVERHEAD) area = hpOVERHEAD;
  int64_t head = record_bytes(users);
  auto* mem = static_cast<char*>(sys_allocator.alloc(static_cast<size_t>(head + area + 2 * kTag)));
  if (!mem) return nullptr;
  auto* heap = new (mem) hpHeap{};
  heap->ObjType = WdbHeapType;
  heap->ulCurrentSize = area;
  heap->ulMemStep = round8(step);
  heap->ulMaxMem = round8(maxmem);
  heap->astUserList = reinterpret_cast<hpUserList*>(mem + round8(sizeof(hpHeap)));
  for (int64_t u = 0; u <= users; u++) heap->astUserList[u].pstFirstAlloc = nullptr;
  heap->shNumUsers = users;
  heap->pstInitial = reinterpret_cast<hpBlock*>(mem + head);
  hpBlock* b = lay_out_area(mem + head, area);
  add_to_free_list(heap, b);
  XSemMutexOpen(env, &heap->hMutex, 0);
  return heap;
}

void* hpAlloc(envblock* env, HEAP heap, int64_t size) {
  XASSERT(size >= 0);
  int64_t rounded = round8(size);
  int64_t need = rounded + hpOVERHEAD;
  HeapLock lock(env, heap);
  int64_t iUser = env->curusr;
  XASSERT(iUser < heap->shNumUsers && iUser >= -1);

  // First fit from the roving start. The blocks a search passed over stay
  // known as too small while the list keeps them in front of the roving
  // start, so a run of equal requests does not walk them each time.
  hpBlock* found = nullptr;
  hpBlock* start = heap->pstFreeList;
  int64_t passedMax = 0;
  if (start) {
    hpBlock* b = start;
    bool all = false;  // every block known too small
    if (heap->pstSkipEnd && need > heap->lSkipMax) {
      b = heap->pstSkipEnd;
      all = b == start;
      passedMax = heap->lSkipMax;
    }
    if (!all) {
      do {
        XASSERT(b->shUser == hpFREE);
        if (b->ulSize >= need) {
          found = b;
          break;
        }
        if (b->ulSize > passedMax) passedMax = b->ulSize;
        b = b->pstNext;
      } while (b != start);
    }
  }
  bool split = false;  // the rest of found is already on the free list
  if (found) {
    const bool last = found->pstNext == start && found != start;
    if (found->ulSize - need >= hpOVERHEAD) {
      // The rest takes found's place on the list, where taking found off and
      // appending the rest would put it, and the roving start moves on.
      const int64_t rest = found->ulSize - need;
      hpBlock* r = open_tag(bytes(found) + need);
      hpBlock* next = found->pstNext;
      hpBlock* prev = found->pstPrev;
      memset(r->cSig, 0, sizeof r->cSig);
      set_tag(r, rest, next == found ? r : next, next == found ? r : prev, hpFREE);
      if (next != found) {
        set_next(prev, r);
        set_prev(next, r);
      }
      heap->pstFreeList = next == found ? r : next;
      heap->stats.msTotalFree -= static_cast<uint64_t>(need);
      found->ulSize = need;
      poison_free(r);
      // The next request of a run takes its block from here: fetch its lines now.
      __builtin_prefetch(bytes(r) + 64, 1);
      __builtin_prefetch(bytes(r) + 128, 1);
      split = true;
      // Every other block was passed over: all up to the rest are too small.
      heap->pstSkipEnd = last ? r : nullptr;
    } else {
      remove_from_free_list(heap, found, true);
      // Every other block was passed over and the roving start is back at start.
      if (last) heap->pstSkipEnd = heap->pstFreeList;
    }
    if (last) heap->lSkipMax = passedMax;
  } else {
    if (start) {
      heap->pstSkipEnd = start;
      heap->lSkipMax = passedMax;
    }
    if (heap->ulMaxMem && heap->ulCurrentSize + rounded > heap->ulMaxMem)
      raise_memory(env, lock, heap, rounded, "Reached heap capacity");
    int64_t area = heap->ulMemStep > need ? heap->ulMemStep : need;
    auto* mem = static_cast<char*>(sys_allocator.alloc(static_cast<size_t>(area + 2 * kTag)));
    if (!mem) raise_memory(env, lock, heap, rounded, "Reached system limit");
    heap->ulCurrentSize += area;
    found = lay_out_area(mem, area);
  }

  int64_t rest = found->ulSize - need;
  if (!split && rest >= hpOVERHEAD) {
    found->ulSize = need;
    hpBlock* r = open_tag(bytes(found) + need);
    *r = hpBlock{rest, nullptr, nullptr, hpFREE, {}};
    add_to_free_list(heap, r);
    // The next request of a run takes its block from here: fetch its lines now.
    __builtin_prefetch(bytes(r) + 64, 1);
    __builtin_prefetch(bytes(r) + 128, 1);
  }
  hpUserList& list = heap->astUserList[iUser + 1];
  hpBlock* younger = list.pstFirstAlloc;
  set_tag(found, found->ulSize, younger, nullptr, iUser);
  if (younger) set_prev(younger, found);
  set_first(list, found);
  heap->stats.ulNumAllocs++;
  // The whole block, as hpFreeAll takes it back: the counter never wraps.
  heap->stats.msTotalAllocd += static_cast<uint64_t>(found->ulSize);

  char* data = bytes(found) + kTag;
  HP_POISON(data, found->ulSize - hpOVERHEAD);
  HP_UNPOISON(data, size);
  return data;
}

void hpFree(envblock* env, HEAP heap, void* addr) {
  HeapLock lock(env, heap);
  int64_t iUser = env->curusr;
  XASSERT(addr);
  char* pvAlloc = static_cast<char*>(addr);
  hpBlock* pstAlloc = reinterpret_cast<hpBlock*>(pvAlloc - kTag);
  XASSERT(pstAlloc->shUser == iUser);
  unlink_user(heap, pstAlloc);

  hpBlock* after = block_after(pstAlloc);
  if (after->shUser == hpFREE) {
    remove_from_free_list(heap, after, false);
    pstAlloc->ulSize += after->ulSize;
  }
  if (trailer_before(pstAlloc)->shUser == hpFREE) {
    hpBlock* before = block_before(pstAlloc);
    heap->pstSkipEnd = nullptr;  // it grows where it stands
    before->ulSize += pstAlloc->ulSize;
    heap->stats.msTotalFree += pstAlloc->ulSize;
    sync(before);
    poison_free(before);
    return;
  }
  hpBlock* start = trailer_before(pstAlloc);
  if (start->shUser == hpSENTINEL && block_after(pstAlloc)->shUser == hpSENTINEL && start != heap->pstInitial) {
    // The block fills a growth area alone: the area goes back to the system.
    heap->ulCurrentSize -= pstAlloc->ulSize;
    int64_t whole = pstAlloc->ulSize + 2 * kTag;
    HP_UNPOISON(start, whole);
    sys_allocator.free(start);
    return;
  }
  add_to_free_list(heap, pstAlloc);
}

void hpFreeAll(envblock* env, HEAP heap) {
  if (!heap) return;
  int64_t iUser = env->curusr;
  XASSERT(iUser < heap->shNumUsers && iUser >= -1);
  hpUserList& list = heap->astUserList[iUser + 1];
  // Only the thread serving the user fills its list: an empty one stays empty.
  if (!std::atomic_ref<hpBlock*>(list.pstFirstAlloc).load(std::memory_order_relaxed)) return;
  HeapLock lock(env, heap);
  heap->pstSkipEnd = nullptr;  // free blocks grow where they stand

  hpBlock* next = nullptr;
  for (hpBlock* pstAlloc = list.pstFirstAlloc; pstAlloc; pstAlloc = next) {
    next = pstAlloc->pstNext;
    XASSERT(!is_avail(pstAlloc));
    heap->stats.ulNumAllocs--;
    heap->stats.msTotalAllocd -= static_cast<uint64_t>(pstAlloc->ulSize);
    hpBlock* after = block_after(pstAlloc);
    if (after->shUser == hpFREE) {
      remove_from_free_list(heap, after, false);
      pstAlloc->ulSize += after->ulSize;
    } else if (after->shUser == hpSEMIFREE) {
      after->shUser = iUser;  // unlink_user indexes by owner
      unlink_user(heap, after);
      pstAlloc->ulSize += after->ulSize;
    }
    hpBlock* tb = trailer_before(pstAlloc);
    if (is_avail(tb)) {
      hpBlock* before = block_before(pstAlloc);
      unlink_user(heap, pstAlloc);
      before->ulSize += pstAlloc->ulSize;
      sync(before);
      if (before->shUser == hpFREE) {
        heap->stats.msTotalFree += pstAlloc->ulSize;
        poison_free(before);
      }
    } else {
      pstAlloc->shUser = hpSEMIFREE;
      sync(pstAlloc);
    }
  }

  // What is left on the list are the merged blocks: all go to the free list.
  for (hpBlock* b = list.pstFirstAlloc; b; b = next) {
    next = b->pstNext;
    XASSERT(b->shUser == hpSEMIFREE);
    add_to_free_list(heap, b);
  }
  set_first(list, nullptr);
}

void* hpSysAlloc(envblock* env, HEAP heap, int64_t size) {
  AsUser as(env, -1);
  return hpAlloc(env, heap, size);
}

void hpSysFree(envblock* env, HEAP heap, void* addr) {
  AsUser as(env, -1);
  hpFree(env, heap, addr);
}

void hpSysFreeAll(envblock* env, HEAP heap) {
  AsUser as(env, -1);
  hpFreeAll(env, heap);
}

void hpCheck(envblock* env, HEAP heap, int print) {
  XASSERT(*(WdbObjectType*)heap == WdbHeapType);
  HeapLock lock(env, heap);
  int64_t ulTotalSize = 0;
  int64_t nblocks = 0;
  for (int64_t iUser = -1; iUser < heap->shNumUsers; iUser++) {
    hpBlock* pstPrevAlloc = nullptr;
    for (hpBlock* pstAlloc = heap->astUserList[iUser + 1].pstFirstAlloc; pstAlloc; pstAlloc = pstAlloc->pstNext) {
      XASSERT(pstAlloc->shUser == iUser);
      XASSERT(pstAlloc->pstPrev == pstPrevAlloc);
      ulTotalSize += pstAlloc->ulSize;
      nblocks++;
      pstPrevAlloc = pstAlloc;
    }
  }
  int64_t ulTotalFree = 0;
  int64_t largest = 0;
  uint64_t nfree = 0;
  if (hpBlock* start = heap->pstFreeList) {
    hpBlock* pstPrevFree = start->pstPrev;
    hpBlock* pstFree = start;
    do {
      XASSERT(pstFree->shUser == hpFREE);
      XASSERT(pstFree->pstPrev == pstPrevFree);
      ulTotalFree += pstFree->ulSize;
      if (pstFree->ulSize > largest) largest = pstFree->ulSize;
      nfree++;
      pstPrevFree = pstFree;
      pstFree = pstFree->pstNext;
    } while (pstFree != start);
  }
  XASSERT(ulTotalSize + ulTotalFree == heap->ulCurrentSize);
  XASSERT(nfree == heap->stats.ulNumFreeBlocks && static_cast<uint64_t>(ulTotalFree) == heap->stats.msTotalFree);
  if (!print) return;
  XTracePrintf(env, "\nDump heap 0x%lX.\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(heap)));
  XTracePrintf(env, "Total allocated memory = %ld.  Number of blocks = %ld\n", static_cast<long>(ulTotalSize),
               static_cast<long>(nblocks));
  if (nfree)
    XTracePrintf(env, "Total free memory = %ld. Largest chunk = %ld.\n", static_cast<long>(ulTotalFree),
                 static_cast<long>(largest));
  XTracePrintf(env, "End heap dump.\n");
}

void hpDump(envblock* env, HEAP heap) {
  if (heap) hpCheck(env, heap, 1);
}

void hpDestroy(envblock* env, HEAP heap) {
  if (!heap) return;
  for (int64_t u = -1; u < heap->shNumUsers; u++) {
    AsUser as(env, u);
    hpFreeAll(env, heap);
  }
  // Every growth area is now one free block between its sentinels.
  std::vector<hpBlock*> areas;
  if (hpBlock* start = heap->pstFreeList) {
    hpBlock* b = start;
    do {
      if (trailer_before(b) != heap->pstInitial) areas.push_back(b);
      b = b->pstNext;
    } while (b != start);
  }
  for (hpBlock* b : areas) {
    hpBlock* s = trailer_before(b);
    HP_UNPOISON(s, b->ulSize + 2 * kTag);
    sys_allocator.free(s);
  }
  XSemMutexClose(env, &heap->hMutex);
  char* mem = reinterpret_cast<char*>(heap);
  HP_UNPOISON(mem, record_bytes(heap->shNumUsers) + 2 * kTag + block_after(heap->pstInitial)->ulSize);
  heap->~hpHeap();
  sys_allocator.free(mem);
}

int64_t internal_xmemstats(envblock* env, servermemout* out) {
  auto copy = [env](HEAP heap, servermemstats& s) {
    s = servermemstats{};
    if (!heap) return;
    HeapLock lock(env, heap);
    s.ulNumAllocs = heap->stats.ulNumAllocs;
    s.ulTotalAlloc = heap->stats.msTotalAllocd;
    s.ulNumFreeBlocks = heap->stats.ulNumFreeBlocks;
    s.ulTotalFree = heap->stats.msTotalFree;
  };
  copy(x_CallHeap, out->stCallStats);
  copy(x_SessHeap, out->stSessStats);
  return 1;
}

bool utlCreateGlobalHeaps(envblock* env, bool unlimitedSessHeap) {
  constexpr int64_t kInit = 1 << 20, kStep = 128 << 10, kSessMax = 32 << 20;
  int64_t users = x_startup.maxusers + 1;
  if (!x_CallHeap) x_CallHeap = hpCreate(env, kInit, kStep, 0, users);
  if (!x_SessHeap) x_SessHeap = hpCreate(env, kInit, kStep, unlimitedSessHeap ? 0 : kSessMax, users);
  return x_CallHeap && x_SessHeap;
}

void utlDestroyGlobalHeaps(envblock* env) {
  hpDestroy(env, x_CallHeap);
  hpDestroy(env, x_SessHeap);
  x_CallHeap = nullptr;
  x_SessHeap = nullptr;
}
