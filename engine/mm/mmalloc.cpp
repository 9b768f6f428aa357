// Engine memory lent from the cache: a first-fit heap of paragraphs in cache
// pages, whole pages, and runs of contiguous pages for big buffers.
#include <atomic>

#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// Memory goes out in three forms and mm_free takes all of them back. malloc_i cuts small requests
// from an address-ordered free list under MM_MALLOCMUT and gives near-page sizes a page of their
// own, while lend_pages claims adjacent pages found by get_contig_pages. A page-aligned pointer
// means a page or a run, and pxrefs says which, so heap pointers are kept off page boundaries.
// freemblock merges neighbours and returns wholly free pages to the cache. mm_trymalloc weighs the
// counters these calls keep.
constexpr UINT PARA = 16;
constexpr UINT PAGE_PARAS = MM_PAGESIZE / PARA;

CACHE& mmalloc_ctl(PAGE p) { return mdata->cachectl[p]; }
char* at(const void* p) { return const_cast<char*>(static_cast<const char*>(p)); }
bool mib_aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (MM_PAGESIZE - 1)) == 0; }
char* pages_lo() { return reinterpret_cast<char*>(mdata->pagetable[1]); }
char* pages_hi() { return pages_lo() + uint64_t{mdata->pagecount} * MM_PAGESIZE; }

void mark_heap(PAGE p) {
  pglock_get(p);
  mmalloc_ctl(p).pxrefs = HEAP_PXREFS;
  pglock_free(p);
}

// Cuts the block off the high end of the first fit, so a split only shortens the free block and
// leaves its link alone.
MEMBLOCK* take_block(UINT need) {
  FREEBLOCK** link = &mdata->firstfreeblock;
  for (FREEBLOCK* fb = *link; fb; link = &fb->next, fb = fb->next) {
    UINT len = fb->length;
    if (len < need) continue;
    UINT rest = len - need;
    // freemblock refuses a length under 2, so a lone left-over paragraph goes out with the block:
    // need 3 from a free block of 4 hands out all 4.
    if (rest == 1) {
      if (mib_aligned(at(fb) + PARA)) continue;
      *link = fb->next;
      auto* mb = reinterpret_cast<MEMBLOCK*>(fb);
      mb->length = need + 1;
      return mb;
    }
    char* start = at(fb) + uint64_t{rest} * PARA;
    UINT blen = need;
    UINT keep = rest;
    // The caller gets start + PARA. On a page boundary mm_free would take that for a page, so the
    // block starts one paragraph lower and is one longer; an exact fit cannot move and is passed
    // over.
    if (mib_aligned(start + PARA)) {
      if (rest == 0) continue;
      start -= PARA;
      blen = need + 1;
      keep = rest - 1;
    }
    if (keep == 0)
      *link = fb->next;
    else
      fb->length = keep;
    auto* mb = reinterpret_cast<MEMBLOCK*>(start);
    mb->length = blen;
    return mb;
  }
  return nullptr;
}

}  // namespace

namespace {

// With may_fail, null where a page is needed and none can be had.
void* malloc_i(UINT msize, bool may_fail) {
  if (msize == 0) cor::error("mm_malloc(): 0 bytes requested\n");
  // From 0xfffe1 bytes up the request gets a whole page without a header. The sum is 64-bit so
  // that a size near the top of UINT cannot wrap and pass as small.
  if (uint64_t{msize} + 16 > 0xffff0) {
    if (msize > MM_PAGESIZE) cor::error("mm_malloc(): request too big: %#x max: %#x\n", msize, MM_PAGESIZE);
    PAGE p = may_fail ? trygetpage(0) : getpage(0);
    if (p == 0) return nullptr;
    mmalloc_ctl(p).pxrefs = BIGMALLOC_PXREFS;
    pglock_free(p);
    std::atomic_ref<UINT>(mdata->malloc_pages).fetch_add(1);
    return mdata->pagetable[p];
  }
  // One header paragraph plus the size rounded up: 16 bytes need 2 paragraphs, 17 need 3.
  UINT need = (msize + 31) / PARA;
  cormut_lock(MM_MALLOCMUT);
  MEMBLOCK* mb = take_block(need);
  if (!mb) {
    PAGE p = may_fail ? trygetpage(0) : getpage(0);
    if (p == 0) {
      cormut_unlock(MM_MALLOCMUT);
      return nullptr;
    }
    mmalloc_ctl(p).pxrefs = HEAP_PXREFS;
    pglock_free(p);
    std::atomic_ref<UINT>(mdata->malloc_pages).fetch_add(1);
    // The largest heap request, 0xfffe0 bytes, needs 65535 paragraphs and so takes all 65536, as
    // one left over could not be freed.
    UINT blen = PAGE_PARAS - need == 1 ? need + 1 : need;
    mb = reinterpret_cast<MEMBLOCK*>(mdata->pagetable[p]);
    mb->length = blen;
    if (blen < PAGE_PARAS) freemblock(reinterpret_cast<FREEBLOCK*>(at(mb) + uint64_t{blen} * PARA), PAGE_PARAS - blen);
  }
  cormut_unlock(MM_MALLOCMUT);
  if (!mb) cor::error("mm_malloc(): allocation failure: %#x\n", msize);
  return at(mb) + PARA;
}

}  // namespace

void* mm_malloc(UINT msize) { return malloc_i(msize, false); }

void* mm_trymalloc(UINT msize, UINT reserve) {
  // Three separate loads, so the sum is an estimate while other threads run. With 100 pages and a
  // reserve of 10, 89 held goes on and 90 is refused, even if the heap has room.
  const uint64_t held = uint64_t{std::atomic_ref<UINT>(mdata->malloc_pages).load()} +
                        std::atomic_ref<UINT>(mdata->lent_pages).load() +
                        std::atomic_ref<UINT>(mdata->lent_keep).load();
  if (held + 1 + reserve > mdata->pagecount) return nullptr;
  return malloc_i(msize, true);
}

void mm_free(void* x) {
  char* p = at(x);
  if (p < mdata->locache || p > mdata->hicache) cor::error("mm_free(): !allocated: %p\n", x);
  if (mib_aligned(p)) {
    PAGE pg = page_of(p);
    if (pg == 0 || p >= pages_hi()) cor::error("mm_free(): !allocated: %p\n", x);
    pglock_get(pg);
    if (mmalloc_ctl(pg).pxrefs == BIGMALLOC_PXREFS) {
      std::atomic_ref<UINT>(mdata->malloc_pages).fetch_sub(1);
      mmalloc_ctl(pg).pxrefs = 0;
      putfreepage(pg);
      pglock_free(pg);
      return;
    }
    // Only the first page of a run carries pkeep, so x must be the address lend_pages returned.
    std::atomic_ref<UINT>(mdata->lent_keep).fetch_sub(mmalloc_ctl(pg).pkeep);
    mmalloc_ctl(pg).pkeep = 0;
    while (pg) {
      CACHE& c = mmalloc_ctl(pg);
      // The link is read before it is cleared, and the next page is locked only after this one is
      // released.
      PAGE next = c.pnext;
      std::atomic_ref<UINT>(mdata->lent_pages).fetch_sub(1);
      c.pxrefs = 0;
      c.pprev = 0;
      set_pnext(c, 0);
      putfreepage(pg);
      pglock_free(pg);
      pg = next;
      if (pg) pglock_get(pg);
    }
    return;
  }
  CorMutexGuard g(MM_MALLOCMUT);
  auto* mb = reinterpret_cast<MEMBLOCK*>(p - PARA);
  freemblock(reinterpret_cast<FREEBLOCK*>(mb), mb->length);
}

// Callers hold MM_MALLOCMUT. The list stays sorted by address, so one pass finds both neighbours;
// the block absorbs next first, so joining prev then takes in all three.
void freemblock(FREEBLOCK* where, UINT psize) {
  if (psize < 2) cor::error("freemblock(): EMPTY freeblock: %p\n", static_cast<void*>(where));
  where->length = psize;
  FREEBLOCK* prev = nullptr;
  FREEBLOCK* next = mdata->firstfreeblock;
  while (next && next < where) {
    prev = next;
    next = next->next;
  }
  FREEBLOCK* blk = where;
  if (next && at(where) + uint64_t{where->length} * PARA == at(next)) {
    where->length += next->length;
    where->next = next->next;
  } else {
    where->next = next;
  }
  if (prev && at(prev) + uint64_t{prev->length} * PARA == at(where)) {
    prev->length += where->length;
    prev->next = where->next;
    blk = prev;
  } else if (prev) {
    prev->next = where;
  } else {
    mdata->firstfreeblock = where;
  }

  char* lo = at(blk);
  char* hi = lo + uint64_t{blk->length} * PARA;
  // A block of the heap below the cache pages (the set-up heap) can grow into
  // the first page: only its part among the pages is looked at.
  if (hi <= pages_lo() || lo >= pages_hi()) return;
  char* inlo = lo < pages_lo() ? pages_lo() : lo;
  auto base = reinterpret_cast<uintptr_t>(pages_lo());
  // This rounds up to a page boundary and last rounds down. As offsets from pages_lo, a block from
  // 0x1ff000 to 0x400800 gives 0x200000 and 0x400000: two pages go back, 256 paragraphs stay as
  // head and 128 as tail.
  auto first = base + (reinterpret_cast<uintptr_t>(inlo) - base + MM_PAGESIZE - 1) / MM_PAGESIZE * MM_PAGESIZE;
  auto last = base + (reinterpret_cast<uintptr_t>(hi) - base) / MM_PAGESIZE * MM_PAGESIZE;
  if (last <= first) {
    mark_heap(page_of(inlo));
    return;
  }
  char* firstp = reinterpret_cast<char*>(first);
  char* lastp = reinterpret_cast<char*>(last);
  FREEBLOCK* after = blk->next;
  if (hi > lastp) {
    auto* tail = reinterpret_cast<FREEBLOCK*>(lastp);
    tail->length = static_cast<UINT>((hi - lastp) / PARA);
    tail->next = after;
    after = tail;
    mark_heap(page_of(lastp));
  }
  // Unlinking comes before the pages are released, as the block's length and link lie in the first
  // of them. The search starts at the list head because blk may be prev, whose own predecessor was
  // not kept.
  if (lo == firstp) {
    FREEBLOCK** link = &mdata->firstfreeblock;
    while (*link && *link != blk) link = &(*link)->next;
    if (!*link) cor::error("freemblock(): <fb> is NULL\n");
    *link = after;
  } else {
    blk->length = static_cast<UINT>((firstp - lo) / PARA);
    blk->next = after;
  }
  // Every whole page here was taken for the heap and counted then.
  for (uintptr_t pp = last; pp > first;) {
    pp -= MM_PAGESIZE;
    PAGE pg = page_of(reinterpret_cast<char*>(pp));
    pglock_get(pg);
    mmalloc_ctl(pg).pxrefs = 0;
    putfreepage(pg);
    pglock_free(pg);
    std::atomic_ref<UINT>(mdata->malloc_pages).fetch_sub(1);
  }
  if (lo != firstp) mark_heap(page_of(lo));
}

UINT mm_maxbuf() {
  UINT half = mdata->pagecount / 2;
  return half < 256 ? half : 256;
}

// Returns the first page of the longest idle run found, at most *pages long, with its pages still
// locked, and stores its length in *pages. At length 0 it returns 1 with nothing locked, so
// callers must test *pages.
PAGE get_contig_pages(UINT* pages, bool hdrs) {
  if (hdrs) cor_assert_held(CORLK_MUTEX, MM_HDRMUT);
  UINT want = *pages;
  if (want == 0) return 1;
  UINT n = mdata->pagecount;
  PAGE best = 1, bestlen = 0;
  PAGE start = 1;
  UINT len = 0;
  auto release = [](PAGE from, UINT cnt) {
    for (UINT i = 0; i < cnt; i++) pglock_free(from + i);
  };
  // Keeps the longer of the run just ended and the best so far locked.
  auto end_run = [&] {
    // On a tie the earlier run stays: runs of 2, 3 and 3 give the first 3.
    if (len > bestlen) {
      release(best, bestlen);
      best = start;
      bestlen = len;
    } else {
      release(start, len);
    }
    len = 0;
  };
  for (PAGE p = 1; p <= n; p++) {
    // A try, not a wait, since this thread may already hold the locks of two runs; a busy page
    // just ends the current one.
    bool ok = pglock_tryget(p);
    if (ok && (mmalloc_ctl(p).pxrefs != 0 || (!hdrs && is_hdrframe(mmalloc_ctl(p).pframe)))) {
      pglock_free(p);
      ok = false;
    }
    if (!ok) {
      end_run();
      continue;
    }
    if (len == 0) start = p;
    len++;
    if (len >= want || p == n) break;
  }
  end_run();
  *pages = bestlen;
  return bestlen ? best : 1;
}

namespace {

// At least n unreferenced pages, tried as get_contig_pages tries them.
bool idle_at_least(uint64_t n) {
  // Each lock is dropped after the look, so the count can be out of date when it is used.
  uint64_t idle = 0;
  for (PAGE p = 1; p <= mdata->pagecount && idle < n; p++) {
    if (!pglock_tryget(p)) continue;
    idle += mmalloc_ctl(p).pxrefs == 0;
    pglock_free(p);
  }
  return idle >= n;
}

// bfalloc, or with `whole` a run of the full request that leaves `keep`
// idle pages beside it, else nothing.
void* lend_pages(size_t req, size_t* act, bool whole, UINT keep) {
  corrwl_rdlock(MM_CACHERWL);
  cormut_lock(MM_AGEMUT);
  // Header pages leave their frames only under mutex 24 (getpage); it ranks
  // below 8, so a try, and without it header pages stay.
  bool hdrs = cormut_trylock(MM_HDRMUT);
  const UINT want = static_cast<UINT>((req + MM_PAGESIZE - 1) / MM_PAGESIZE);
  // The pages earlier lends keep for their borrowers stay beside this one.
  const uint64_t kept = std::atomic_ref<UINT>(mdata->lent_keep).load();
  UINT pages = whole && !idle_at_least(uint64_t{want} + keep + kept) ? 0 : want;
  PAGE first = get_contig_pages(&pages, hdrs);
  // A temporary frame that finds no room on its disk keeps its page: the run
  // ends before it.
  for (UINT i = 0; i < pages; i++) {
    // This runs before any page is detached, so giving up needs only unlocks.
    if (prewrite_temporary(&mmalloc_ctl(first + i))) continue;
    for (UINT k = i; k < pages; k++) pglock_free(first + k);
    pages = i;
  }
  if (whole && pages < want) {
    for (UINT i = 0; i < pages; i++) pglock_free(first + i);
    pages = 0;
  }
  for (UINT i = 0; i < pages; i++) {
    PAGE pg = first + i;
    CACHE& c = mmalloc_ctl(pg);
    if (c.pframe) {
      swapframe(&c);
      if (!is_hdrframe(c.pframe)) {
        UINT chl = frame_chlock(c.pframe);
        corchl_wrlock(chl);
        delinkpage(pg);
        corchl_unlock(chl);
      }
      if (c.pstate & AGED_PSTATE) deagepage(pg);
      // The frame is cleared last because is_hdrframe and frame_chlock still need it.
      set_pframe(c, 0);
    } else if (c.pstate & AGED_PSTATE) {
      deagepage(pg);
    } else if (c.pstate & FREE_PSTATE) {
      getfreepage(pg);
    }
    c.pxrefs = BIGBUF_PXREFS;
    c.pkeep = i == 0 && whole ? keep : 0;
    // Pages 7 to 9 get pnext 8, 9, 0 and pprev 0, 7, 8; mm_free follows pnext until the 0.
    set_pnext(c, i + 1 < pages ? pg + 1 : 0);
    c.pprev = i ? pg - 1 : 0;
    pglock_free(pg);
  }
  std::atomic_ref<UINT>(mdata->lent_pages).fetch_add(pages);
  if (whole && pages) std::atomic_ref<UINT>(mdata->lent_keep).fetch_add(keep);
  if (hdrs) cormut_unlock(MM_HDRMUT);
  cormut_unlock(MM_AGEMUT);
  corrwl_unlock(MM_CACHERWL);
  size_t granted = size_t{pages} * MM_PAGESIZE;
  *act = req < granted ? req : granted;
  return pages ? mdata->pagetable[first] : nullptr;
}

}  // namespace

// May grant less than asked: 3 MiB with a longest run of 2 pages sets *act to 2 MiB, and null
// comes with *act 0.
void* bfalloc(size_t req, size_t* act) { return lend_pages(req, act, false, 0); }

// The full run or null, so act is not passed on. The keep pages stay counted in lent_keep, holding
// back later bflend and mm_trymalloc calls, until mm_free subtracts them.
void* bflend(size_t req, UINT keep) {
  size_t act = 0;
  return lend_pages(req, &act, true, keep);
}
