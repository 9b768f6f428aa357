// Memory routines of the support layer.
#include "engine/tst/tmem.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <climits>
#include <map>

#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

std::atomic<uint64_t> cor_maptot;
uint64_t cor_vmemlim;

namespace {

// Ranks 900 in the lock-order table, below the output lock at 950, so cor_unmapmem_nt may print
// while holding it.
constexpr uint32_t MAP_MUTEX = 42;

uint32_t round8(uint32_t n) { return (n + 7u) & ~7u; }

[[noreturn]] void malloc_failed() {
  // Saved first, because fprintf may change errno before it is used as the exit code.
  int err = errno;
  fprintf(stderr, "cor_malloc: malloc: %s\n", strerror(err));
  exit(err ? err : ENOMEM);
}

char* blk_data(corblk* b) { return reinterpret_cast<char*>(b + 1); }

// Lengths of the live mappings by address: an unmap releases exactly what was
// mapped there, and an address that was never mapped is refused (mutex 42).
std::map<uintptr_t, uint64_t>& mappings() {
  static std::map<uintptr_t, uint64_t> m;
  return m;
}

}  // namespace

void* cor_memcopy(void* s1, const void* s2, size_t n) {
  if (n <= 4) {
    unsigned char tmp[4];
    const auto* src = static_cast<const unsigned char*>(s2);
    auto* dst = static_cast<unsigned char*>(s1);
    // Short copies read all bytes before writing any, which makes overlap harmless without a range
    // test.
    for (size_t i = 0; i < n; i++) tmp[i] = src[i];
    for (size_t i = 0; i < n; i++) dst[i] = tmp[i];
    return s1;
  }
  auto a = reinterpret_cast<uintptr_t>(s1), b = reinterpret_cast<uintptr_t>(s2);
  // memcpy requires separate regions. With s1 = 100, s2 = 104 and n = 8, both comparisons hold and
  // memmove is used.
  if (a < b + n && b < a + n) return memmove(s1, s2, n);
  return memcpy(s1, s2, n);
}

// ---- chained heap ---------------------------------------------------------

void* cor_gethmem(corblk** heap, uint32_t dsize) {
  // Picks the block with the least sufficient room, stopping early at an exact fit, and adds a
  // block of at least 1024 data bytes when none will do.
  uint32_t need = round8(dsize);
  corblk* best = nullptr;
  for (corblk* b = *heap; b; b = b->nxt) {
    if (b->nfb < need) continue;
    if (!best || b->nfb < best->nfb) best = b;
    if (b->nfb == need) break;
  }
  if (!best) {
    uint32_t len = need > 1024 ? need : 1024;
    best = static_cast<corblk*>(malloc(sizeof(corblk) + len));
    if (!best) malloc_failed();
    best->len = len;
    best->nfb = len;
    if (!*heap) {
      best->nxt = nullptr;
      *heap = best;
    } else {
      // A new block goes in second place, so the first block stays the head. The block heap relies
      // on this: its control structure lives in that head block.
      best->nxt = (*heap)->nxt;
      (*heap)->nxt = best;
    }
  }
  // Space is handed out from the front, so the used part is len - nfb: with len 1024 and nfb 1000
  // the result lies 24 bytes in.
  void* p = blk_data(best) + (best->len - best->nfb);
  best->nfb -= need;
  return p;
}

void cor_freehmem(corblk** heap) {
  corblk* b = *heap;
  while (b) {
    corblk* n = b->nxt;
    free(b);
    b = n;
  }
  *heap = nullptr;
}

// ---- block heap -----------------------------------------------------------

namespace {

constexpr uint32_t BH_SIZE = sizeof(bhead);
// A freed buffer stores its two list links inside itself, so none may be smaller than this.
constexpr uint32_t BF_MIN = sizeof(bfhead);  // smallest buffer, header included

bhead* bh_at(void* base, int64_t off) {
  return reinterpret_cast<bhead*>(static_cast<char*>(base) + off);
}

// Rounded down to a multiple of 16, which keeps buffer sizes in a pool multiples of 8. An exp_incr
// of 1000 gives 992, and pool_max then gives 984.
uint32_t pool_len(const coralloc* h) { return h->exp_incr & ~15u; }

// The largest buffer a pool can hold; anything larger is served directly.
uint32_t pool_max(const coralloc* h) {
  uint32_t p = pool_len(h);
  return p > 2 * BH_SIZE ? p - BH_SIZE : 0;
}

void fl_unlink(bfhead* b) {
  b->blink->flink = b->flink;
  b->flink->blink = b->blink;
}

// Adds at the tail. The list head is itself a node of the circle, so an empty list needs no
// special case here or in fl_unlink.
void fl_append(coralloc* h, bfhead* b) {
  b->flink = &h->fbl;
  b->blink = h->fbl.blink;
  h->fbl.blink->flink = b;
  h->fbl.blink = b;
}

// Gives the chained-heap block back to the C library when `mem` (`len`
// bytes) is its only allocation; anything else in the block keeps it alive.
void give_back(coralloc* h, void* mem, uint32_t len) {
  // The search starts at the second block, since the head holds the coralloc and must outlive
  // every buffer.
  corblk* prev = h->hbl;
  for (corblk* b = prev ? prev->nxt : nullptr; b; prev = b, b = b->nxt) {
    if (blk_data(b) != mem) continue;
    if (b->len - b->nfb != round8(len)) return;
    prev->nxt = b->nxt;
    free(b);
    return;
  }
}

// Mode 0 returns the first buffer that is large enough; other modes scan the whole list for the
// smallest one. Null makes cor_getbmem add a pool.
bfhead* find_free(coralloc* h, uint32_t size) {
  bfhead* found = nullptr;
  for (bfhead* b = h->fbl.flink; b != &h->fbl; b = b->flink) {
    if (b->bh.bsize < static_cast<int32_t>(size)) continue;
    if (h->get_mode == 0) return b;
    if (!found || b->bh.bsize < found->bh.bsize) found = b;
  }
  return found;
}

}  // namespace

void cor_initbmem(coralloc** hmcp, uint32_t incr, uint32_t mode) {
  // A heap that already exists is left as it is, so repeated calls do no harm.
  if (*hmcp) return;
  auto* blk = static_cast<corblk*>(malloc(sizeof(corblk) + 1024));
  if (!blk) malloc_failed();
  blk->len = 1024;
  blk->nfb = 1024 - sizeof(coralloc);
  blk->nxt = nullptr;
  auto* h = reinterpret_cast<coralloc*>(blk_data(blk));
  memset(h, 0, sizeof(*h));
  h->exp_incr = incr;
  h->get_mode = mode;
  h->hbl = blk;
  h->fbl.flink = h->fbl.blink = &h->fbl;
  *hmcp = h;
}
static_assert(sizeof(coralloc) == 72);

void* cor_getbmem(coralloc* h, uint32_t dsize) {
  // Sizes include the header: a request of 10 becomes 16 + 8 = 24, and a request of 1 gives 16,
  // which is raised to 24.
  uint32_t size = round8(dsize) + BH_SIZE;
  if (size < BF_MIN) size = BF_MIN;
  h->getcnt++;
  if (size > pool_max(h)) {
    auto* b = static_cast<bhead*>(cor_gethmem(&h->hbl, size));
    b->prevfree = 0;
    b->bsize = -static_cast<int32_t>(size);
    h->dgetcnt++;
    h->totalloc += size;
    return b + 1;
  }
  for (;;) {
    bfhead* b = find_free(h, size);
    if (b) {
      uint32_t have = static_cast<uint32_t>(b->bh.bsize);
      bhead* taken;
      // Splits only if more than 16 bytes remain; sizes are multiples of 8, so the rest is at
      // least 24 and can stand as a free buffer.
      if (have - size > 2 * BH_SIZE) {
        b->bh.bsize = static_cast<int32_t>(have - size);
        // The tail is handed out, so the free part keeps its place in the list. From 984 bytes a
        // size of 24 leaves 960 free and starts at offset 960.
        taken = bh_at(b, have - size);
        taken->prevfree = have - size;
      } else {
        fl_unlink(b);
        taken = &b->bh;
        // The whole buffer is given away, and its real size must be recorded for the release to
        // return all of it.
        size = have;
      }
      taken->bsize = -static_cast<int32_t>(size);
      bh_at(taken, size)->prevfree = 0;
      h->totalloc += size;
      return taken + 1;
    }
    uint32_t plen = pool_len(h);
    auto* pool = static_cast<bfhead*>(cor_gethmem(&h->hbl, h->exp_incr));
    pool->bh.prevfree = 0;
    pool->bh.bsize = static_cast<int32_t>(plen - BH_SIZE);
    bhead* end = bh_at(pool, plen - BH_SIZE);
    end->prevfree = plen - BH_SIZE;
    // Ends the pool. Being negative, it looks allocated, so merging in cor_relbmem stops here.
    end->bsize = INT32_MIN;
    fl_append(h, pool);
    h->pgetcnt++;
    h->poolcnt++;
  }
}

// bufp must come from cor_getbmem on the same heap, as the header just before it supplies the size
// and the neighbours.
void cor_relbmem(coralloc* h, void* bufp) {
  bhead* b = static_cast<bhead*>(bufp) - 1;
  uint32_t size = static_cast<uint32_t>(-static_cast<int64_t>(b->bsize));
  h->relcnt++;
  h->totalloc -= size;
  // The same test as at allocation, so exp_incr must not change while buffers are out.
  if (size > pool_max(h)) {
    h->drelcnt++;
    give_back(h, b, size);
    return;
  }
  auto* f = reinterpret_cast<bfhead*>(b);
  if (b->prevfree) {
    // The free buffer in front absorbs this one and is already listed, so only its size changes.
    f = reinterpret_cast<bfhead*>(bh_at(b, -static_cast<int64_t>(b->prevfree)));
    f->bh.bsize += static_cast<int32_t>(size);
  } else {
    b->bsize = static_cast<int32_t>(size);
    fl_append(h, f);
  }
  bhead* next = bh_at(f, f->bh.bsize);
  if (next->bsize > 0) {
    fl_unlink(reinterpret_cast<bfhead*>(next));
    f->bh.bsize += next->bsize;
    next = bh_at(f, f->bh.bsize);
  }
  // The following header must know the merged size, or its own release would step back to the
  // wrong place.
  next->prevfree = static_cast<uint32_t>(f->bh.bsize);
  uint32_t plen = pool_len(h);
  // The pool is wholly free when its one buffer and the end header fill it: 1016 + 8 = 1024.
  if (static_cast<uint32_t>(f->bh.bsize) + BH_SIZE == plen) {
    fl_unlink(f);
    h->poolcnt--;
    h->prelcnt++;
    give_back(h, f, h->exp_incr);
  }
}

void cor_freebmem(coralloc** hmcp) {
  if (!*hmcp) return;
  // Read out first, because the control structure lies in the first block that is about to be
  // freed.
  corblk* heap = (*hmcp)->hbl;
  *hmcp = nullptr;
  cor_freehmem(&heap);
}

// ---- mapped memory --------------------------------------------------------

void* cor_mapmem_nt(void* addr, uint64_t dsize) {
  bool tolerant = addr == COR_MAP_TOLERANT;
  if (tolerant) addr = nullptr;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  // Makes the call fail if the range is occupied, where plain MAP_FIXED would replace the existing
  // mapping.
  if (addr) flags |= MAP_FIXED_NOREPLACE;
  void* p = MAP_FAILED;
  int err = EINVAL;
  if (dsize != 0 && dsize <= static_cast<uint64_t>(SIZE_MAX)) {
    p = mmap(addr, dsize, PROT_READ | PROT_WRITE, flags, -1, 0);
    // Kept before munmap or printing can overwrite it; it matters only if the mapping failed.
    err = errno;
    if (p != MAP_FAILED && addr && p != addr) {  // kernel without NOREPLACE
      munmap(p, dsize);
      p = MAP_FAILED;
      err = EEXIST;
    }
  }
  if (p == MAP_FAILED) {
    if (tolerant) return nullptr;
    unsigned long req = static_cast<unsigned long>(dsize);
    if (err == ENOMEM)
      cor_printf("cor_mapmem_nt(): not enough memory available (%lu bytes requested)\n", req);
    else if (err == EINVAL)
      cor_printf("cor_mapmem_nt(): invalid amount of memory requested: %lu bytes\n", req);
    else
      cor_printf("cor_mapmem_nt(): %s (%lu bytes requested)\n", strerror(err), req);
    exit(err);
  }
  CorMutexGuard g(MAP_MUTEX);
  mappings()[reinterpret_cast<uintptr_t>(p)] = dsize;
  cor_maptot += dsize;
  return p;
}

void cor_unmapmem_nt(void* datap, uint64_t dsize) {
  CorMutexGuard g(MAP_MUTEX);
  auto& m = mappings();
  auto it = m.find(reinterpret_cast<uintptr_t>(datap));
  int rc = -1;
  // Preset for an address that is not in the table, where munmap is not called and would set no
  // error.
  errno = EINVAL;
  if (it != m.end()) rc = munmap(datap, it->second);
  if (rc != 0) {
    cor_printf("cor_unmapmem: VirtualFree: %d\n", errno);
    return;
  }
  // Erased only after munmap succeeded, so a failed unmap leaves the mapping on record.
  m.erase(it);
  cor_maptot -= dsize;
}

uint64_t cor_mapmem_total() {
  CorMutexGuard g(MAP_MUTEX);
  return cor_maptot;
}

uint64_t cor_mapmem_setlimit_nt() { return 68719476736ull; }
