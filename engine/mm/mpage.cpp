// Cache pages: binding pages to frames, the hash chains, the ageing list and
// the free-page list.
#include <sched.h>

#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT FINDPAGE_MAXTRIES = 268435455;

CACHE& ctl(PAGE p) { return mdata->cachectl[p]; }

// Chain heads are read without the chain lock like the links (set_pnext).
void set_hashhead(UINT b, PAGE p) { std::atomic_ref<PAGE>(mdata->cachehash[b]).store(p, std::memory_order_relaxed); }
PAGE load_hashhead(UINT b) { return std::atomic_ref<PAGE>(mdata->cachehash[b]).load(std::memory_order_relaxed); }

void hash_push(PAGE p) {
  UINT b = frame_bucket(ctl(p).pframe);
  PAGE head = mdata->cachehash[b];
  ctl(p).pprev = 0;
  set_pnext(ctl(p), head);
  if (head) ctl(head).pprev = p;
  set_hashhead(b, p);
}

// Caller holds mutex 9.
void free_unlink(PAGE p) {
  cor_assert_held(CORLK_MUTEX, MM_FREEMUT);
  CACHE& c = ctl(p);
  if (c.pprev)
    set_pnext(ctl(c.pprev), c.pnext);
  else
    mdata->firstfreepage = c.pnext;
  if (c.pnext) ctl(c.pnext).pprev = c.pprev;
  set_pnext(c, 0);
  c.pprev = 0;
  c.pstate &= ~FREE_PSTATE;
}

void age_unlink(PAGE p) {
  AGEARY* a = mdata->agelist;
  PAGE y = a[p].pyoung, o = a[p].pold;
  if (y)
    a[y].pold = o;
  else
    a[0].pyoung = o;
  if (o)
    a[o].pyoung = y;
  else
    a[0].pold = y;
}

// Binds an unreferenced, locked page to `frame`: hashed unless a header
// frame, made the youngest. Caller holds mutex 8 and the frame's chain lock.
void bind(PAGE p, FRAME frame) {
  cor_assert_held(CORLK_MUTEX, MM_AGEMUT);
  set_pframe(ctl(p), frame);
  if (frame) {
    if (!is_hdrframe(frame)) hash_push(p);
    agepage(p);
  }
}

// The stolen page's old chain, write-locked under the new frame's chain
// lock: the order table's row for two chain locks (only under mutex 8). A
// step of its own, which ThreadSanitizer's reports of the pair name
// (scripts/tsan.supp).
void wrlock_stolen_chain(UINT chl) { corchl_wrlock(chl); }

}  // namespace

PAGE page_of(const void* addr) {
  auto a = reinterpret_cast<uintptr_t>(addr);
  auto lo = reinterpret_cast<uintptr_t>(mdata->pagetable[1]);
  if (a < lo) return 0;
  uint64_t k = (a - lo) / MM_PAGESIZE + 1;
  return k > mdata->pagecount ? 0 : static_cast<PAGE>(k);
}

void agepage(PAGE page) {
  AGEARY* a = mdata->agelist;
  if (a[0].pyoung == page) return;
  if (ctl(page).pstate & AGED_PSTATE) age_unlink(page);
  ctl(page).pstate |= AGED_PSTATE;
  PAGE prev = a[0].pyoung;
  a[page].pyoung = 0;
  a[page].pold = prev;
  if (prev)
    a[prev].pyoung = page;
  else
    a[0].pold = page;
  a[0].pyoung = page;
}

void deagepage(PAGE page) {
  age_unlink(page);
  mdata->agelist[page] = AGEARY{};
  ctl(page).pstate &= ~AGED_PSTATE;
}

void delinkpage(PAGE page) {
  CACHE& c = ctl(page);
  if (c.pprev)
    set_pnext(ctl(c.pprev), c.pnext);
  else
    set_hashhead(frame_bucket(c.pframe), c.pnext);
  if (c.pnext) ctl(c.pnext).pprev = c.pprev;
  set_pnext(c, 0);
  c.pprev = 0;
}

PAGE getfreepage(PAGE page) {
  CorMutexGuard g(MM_FREEMUT);
  if (page == 0) {
    for (PAGE p = mdata->firstfreepage; p; p = ctl(p).pnext) {
      if (pglock_tryget(p)) {
        free_unlink(p);
        return p;
      }
    }
    return 0;
  }
  free_unlink(page);
  return page;
}

void putfreepage(PAGE page) {
  CorMutexGuard g(MM_FREEMUT);
  CACHE& c = ctl(page);
  PAGE head = mdata->firstfreepage;
  c.pprev = 0;
  set_pnext(c, head);
  if (head) ctl(head).pprev = page;
  mdata->firstfreepage = page;
  c.pstate |= FREE_PSTATE;
}

namespace {

// A page bound to frame, or 0 when none can be had (mutex 8 and the
// frame's chain lock given back).
PAGE takepage(FRAME frame) {
  UINT chl = frame_chlock(frame);
  cormut_lock(MM_AGEMUT);
  corchl_wrlock(chl);
  cormut_lock(MM_FREEMUT);
  for (PAGE p = mdata->firstfreepage; p; p = ctl(p).pnext) {
    if (!pglock_tryget(p)) continue;
    free_unlink(p);
    cormut_unlock(MM_FREEMUT);
    ctl(p).pxrefs++;
    bind(p, frame);
    cormut_unlock(MM_AGEMUT);
    corchl_unlock(chl);
    return p;
  }
  cormut_unlock(MM_FREEMUT);

  // A header page leaves its frame only under mutex 24, which guards
  // hdrtable: change_fhdr and faulthdr read the table under 24 and then wait
  // for that page, which must still be the header's. A thread binding a
  // header frame holds 24 already (faulthdr, newframe, rollback); any other
  // takes it by a try here (it ranks below 8) and passes the page over when
  // the try fails.
  bool hdrmut_mine = is_hdrframe(frame);
  for (PAGE p = mdata->agelist[0].pold; p; p = mdata->agelist[p].pyoung) {
    CACHE& c = ctl(p);
    // Bindings change only under mutex 8, so the old frame's chain lock is
    // taken before the page is tried: a page lock is never held while
    // waiting for a chain lock (oldpage waits the other way round). The
    // stolen page's chain lock is a second one under the new frame's: the
    // order table's row for that pair (only under mutex 8).
    FRAME old = load_pframe(c);
    UINT ochl = chl;
    bool extra = false, hdrmut = false;
    if (is_hdrframe(old)) {
      if (!hdrmut_mine) {
        if (!cormut_trylock(MM_HDRMUT)) continue;
        hdrmut = true;
      }
    } else if (old) {
      ochl = frame_chlock(old);
      if (ochl != chl) {
        wrlock_stolen_chain(ochl);
        extra = true;
      }
    }
    auto pass_over = [&] {
      if (extra) corchl_unlock(ochl);
      if (hdrmut) cormut_unlock(MM_HDRMUT);
    };
    if (!pglock_tryget(p)) {
      pass_over();
      continue;
    }
    if (c.pxrefs != 0 || !prewrite_temporary(&c)) {
      pglock_free(p);
      pass_over();
      continue;
    }
    if (old && !is_hdrframe(old)) delinkpage(p);
    if (c.pstate & AGED_PSTATE) deagepage(p);
    bind(p, frame);
    if (old) {
      set_pframe(c, old);
      swapframe(&c);
      set_pframe(c, frame);
    }
    if (hdrmut) cormut_unlock(MM_HDRMUT);
    cormut_unlock(MM_AGEMUT);
    c.pxrefs++;
    if (extra) corchl_unlock(ochl);
    corchl_unlock(chl);
    return p;
  }
  cormut_unlock(MM_AGEMUT);
  corchl_unlock(chl);
  return 0;
}

}  // namespace

PAGE getpage(FRAME frame) {
  if (PAGE p = takepage(frame)) return p;
  cor::error("getpage(): no CACHE PAGE available\n");
}

PAGE trygetpage(FRAME frame) { return takepage(frame); }

UINT mm_idle_pages() {
  UINT n = 0;
  for (PAGE p = 1; p <= mdata->pagecount; p++) {
    if (!pglock_tryget(p)) continue;
    n += ctl(p).pxrefs == 0;
    pglock_free(p);
  }
  return n;
}

namespace {

// The frame a page is bound to, read without the page lock. Binding and
// unbinding write it under the page lock, so a match is only a candidate that
// the caller confirms once it holds the lock; a page of another frame is
// passed over without touching its lock, so threads on disjoint frames never
// meet on a page lock.
FRAME frame_hint(PAGE p) { return load_pframe(ctl(p)); }

// Walks frame's chain for its page and try-locks only the page that names the
// frame; on success the page is locked and the chain lock still held.
PAGE chain_find(FRAME frame, UINT chl, UINT* tries, bool* retry) {
  *retry = false;
  for (PAGE p = mdata->cachehash[frame_bucket(frame)]; p; p = ctl(p).pnext) {
    if (frame_hint(p) != frame) continue;
    if (!pglock_tryget(p)) {
      if (++*tries >= FINDPAGE_MAXTRIES) {
        corchl_unlock(chl);
        cor::error("findpage(%#x): PAGE-lock contention detected\n", frame);
      }
      *retry = true;
      return 0;
    }
    if (ctl(p).pframe == frame) return p;
    pglock_free(p);
  }
  return 0;
}

// Chains are this short unless something is wrong; a walk past this many
// pages has been led astray by a page moving to another list.
constexpr UINT OPTIMISTIC_STEPS = 64;

// The chain walked without its lock: writers change the links under the
// chain's write lock, so a walk may follow a page that just moved to another
// chain or to the free list and miss. Pages never leave the page table, so
// every link read is a page number; and a page locked whose frame is `frame`
// is the frame's one page wherever the walk found it. A hit thus needs no
// chain lock (whose shared line every reader would otherwise write), while a
// miss proves nothing and goes to the locked walk.
PAGE optimistic_find(FRAME frame) {
  PAGE p = load_hashhead(frame_bucket(frame));
  for (UINT step = 0; p && step < OPTIMISTIC_STEPS; step++) {
    if (frame_hint(p) == frame) {
      if (!pglock_tryget(p)) return 0;
      if (ctl(p).pframe == frame) return p;
      pglock_free(p);
      return 0;
    }
    p = load_pnext(ctl(p));
  }
  return 0;
}

}  // namespace

void mm_prefetch_block(FRAME frame, UINT offs) {
  if (frame == 0 || is_hdrframe(frame)) return;
  PAGE p = load_hashhead(frame_bucket(frame));
  for (UINT step = 0; p && step < OPTIMISTIC_STEPS; step++) {
    if (frame_hint(p) == frame) {
      // Unlocked: the page may hold another frame by the time the block is
      // read, which only costs the prefetch.
      __builtin_prefetch(mdata->pagetable[p] + size_t{offs} * 16);
      return;
    }
    p = load_pnext(ctl(p));
  }
}

PAGE findpage(FRAME frame) {
  // Header frames are never hashed: only the locked walk answers for them.
  if (!is_hdrframe(frame)) {
    if (PAGE p = optimistic_find(frame)) {
      ctl(p).pxrefs++;
      return p;
    }
  }
  UINT chl = frame_chlock(frame);
  UINT tries = 0;
  for (;;) {
    corchl_rdlock(chl);
    bool retry;
    PAGE p = chain_find(frame, chl, &tries, &retry);
    if (p) ctl(p).pxrefs++;
    corchl_unlock(chl);
    if (!retry) return p;
    sched_yield();
  }
}

PAGE youthpage(FRAME frame) {
  UINT chl = frame_chlock(frame);
  UINT tries = 0;
  for (;;) {
    cormut_lock(MM_AGEMUT);
    corchl_rdlock(chl);
    bool retry;
    PAGE p = chain_find(frame, chl, &tries, &retry);
    if (p) {
      if (mdata->agelist[0].pyoung != p) agepage(p);
      pglock_free(p);
    }
    corchl_unlock(chl);
    cormut_unlock(MM_AGEMUT);
    if (!retry) return p;
    sched_yield();
  }
}

void oldpage(PAGE page) {
  CACHE& c = ctl(page);
  UINT chl;
  if (c.poframe) {
    chl = frame_chlock(c.poframe);
    cormut_lock(MM_AGEMUT);
    corchl_wrlock(chl);
    pglock_get(page);
    set_pframe(c, c.poframe);
    c.poframe = 0;
  } else {
    chl = c.pframe ? frame_chlock(c.pframe) : 0;
    cormut_lock(MM_AGEMUT);
    corchl_wrlock(chl);
    pglock_get(page);
  }
  if (c.pframe && !is_hdrframe(c.pframe)) delinkpage(page);
  corchl_unlock(chl);
  set_pframe(c, 0);
  c.pstate &= ~DIRTY_PSTATE;
  c.pxrefs--;
  if ((c.pxrefs & REFS_PXREFS) == 0) {
    if (c.pstate & AGED_PSTATE) deagepage(page);
    putfreepage(page);
  }
  cormut_unlock(MM_AGEMUT);
  pglock_free(page);
}
