// Finding a frame with room: pool frame lists in the frame headers, PP-lists
// of cached pages, counts of frames on disk with room.
#include <atomic>
#include <cstring>

#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

template <typename F>
void change_fhdr(FRAME frame, F&& fn) {
  CorMutexGuard g(MM_HDRMUT);
  FHDR* fh = resident_fhdr(frame);
  if (fh) {
    PAGE hp = page_of(fh);
    bool lock = !mdata->rollingback;
    if (lock) pglock_get(hp);
    fn(*fh);
    mdata->cachectl[hp].pstate |= DIRTY_PSTATE;
    if (lock) pglock_free(hp);
    return;
  }
  // Stored header frames may be changed in place: rollback rebuilds every
  // pool list.
  RECORD r = mdata->hfrmmap[hdrndx(frame)];
  mm_readrecord(r, mdata->hfrmpage);
  fn(reinterpret_cast<FHDR*>(mdata->hfrmpage)[(frame - 1) & (MM_HDRFRAMES - 1)]);
  mm_writerecord(r, mdata->hfrmpage);
}

FHDR& own_fhdr(FRAME frame) {
  FHDR* fh = resident_fhdr(frame);
  if (!fh) cor::error("pool_add(): HFRM NOT RESIDENT: FRAME: %#x\n", frame);
  return *fh;
}

UINT classbit(UINT c) { return 1u << (c + 3); }

}  // namespace

void pool_add(POOL pool, FRAME frame) {
  CorMutexGuard g(MM_POOLMUT);
  FRAME head = mdata->mcnf.poolheads[pool];
  FHDR& fh = own_fhdr(frame);
  if (head) change_fhdr(head, [&](FHDR& h) { h.fprev = frame; });
  set_poolhead(mdata->mcnf, pool, frame);
  fh.fnext = head;
  fh.fprev = 0;
}

void pool_rem(POOL pool, FRAME frame) {
  CorMutexGuard g(MM_POOLMUT);
  FHDR& fh = own_fhdr(frame);
  FRAME next = fh.fnext, prev = fh.fprev;
  fh.fnext = fh.fprev = 0;
  if (!prev) {
    FRAME head = mdata->mcnf.poolheads[pool];
    if (head != frame)
      cor::error("pool_rem(): not in POOL: %#x FRAME: %#x (%#x %#x %#x)\n", pool, frame, next, 0u, head);
    set_poolhead(mdata->mcnf, pool, next);
    if (next) change_fhdr(next, [&](FHDR& h) { h.fprev = 0; });
    return;
  }
  if (next) change_fhdr(next, [&](FHDR& h) { h.fprev = prev; });
  change_fhdr(prev, [&](FHDR& h) { h.fnext = next; });
}

void ppl_init() {
  for (UINT pool = 0; pool < MM_NPOOLS; pool++) {
    CorMutexGuard g(MM_PPLMUT + pool);
    std::memset(mdata->pplheads[pool], 0, sizeof(BLKARY));
  }
}

namespace {

std::atomic<bool> lagging_lists{true};
// The page whose lists this thread left behind its map, per pool.
thread_local PAGE lagging[MM_NPOOLS];

// Under mutex 16 + pool and the page's lock.
void adjust_locked(POOL pool, PAGE page, UINT y) {
  PAGE* heads = mdata->pplheads[pool];
  PPL* l = mdata->pplarys;
  std::atomic_ref<UINT> listed(l[page].listed), gone(l[page].gone);
  const UINT x = listed.load(std::memory_order_relaxed);
  const UINT again = gone.load(std::memory_order_relaxed);
  listed.store(y, std::memory_order_relaxed);
  gone.store(0, std::memory_order_relaxed);
  for (UINT c = 1; c <= 16; c++) {
    UINT b = classbit(c);
    if ((x & b) == (y & b) && !(x & y & again & b)) continue;
    UINT i = c - 1;
    if (x & b) {
      PAGE n = l[page].ppnext[i], p = l[page].ppprev[i];
      if (n) l[n].ppprev[i] = p;
      if (p)
        l[p].ppnext[i] = n;
      else
        heads[i] = n;
      l[page].ppnext[i] = l[page].ppprev[i] = 0;
    }
    if (y & b) {
      PAGE h = heads[i];
      l[page].ppnext[i] = h;
      l[page].ppprev[i] = 0;
      if (h) l[h].ppprev[i] = page;
      heads[i] = page;
    }
  }
}

// The frame header of a page holding a data frame, null otherwise.
FHDR* data_fhdr(PAGE page) {
  const CACHE& c = mdata->cachectl[page];
  return c.pframe && !is_hdrframe(c.pframe) && !pxrefs_lent(c.pxrefs) ? resident_fhdr(c.pframe) : nullptr;
}

// Brings the lists of the page this thread left behind in the pool up to
// date before they change for another page, so that every list keeps the
// order it would have had without the lag (a scan takes the thread's first
// page with room). Only tried: the thread may hold that page itself.
void catch_up_lagging(POOL pool, PAGE other) {
  const PAGE l = lagging[pool];
  if (!l || l == other || !pglock_tryget(l)) return;
  lagging[pool] = 0;
  const FHDR* fh = data_fhdr(l);
  if (fh && fh->m.boffs[0] == pool && ppl_behind(l, fh->m.availmap)) {
    CorMutexGuard g(MM_PPLMUT + pool);
    adjust_locked(pool, l, fh->m.availmap);
  }
  pglock_free(l);
}

}  // namespace

void ppl_adjust(POOL pool, PAGE page, UINT y) {
  if (pool_threadbound(pool)) {
    if (lagging[pool] == page)
      lagging[pool] = 0;
    else
      catch_up_lagging(pool, page);
  }
  CorMutexGuard g(MM_PPLMUT + pool);
  adjust_locked(pool, page, y);
}

// A page's lagging lists catch up (ppl_adjust) when the thread leaves the
// page for want of room, when a block in it is freed, when a page offered
// by the lists has no room after all, when the page leaves its frame
// (swapframe), and when the thread changes the lists of another page of the
// pool (catch_up_lagging). That last catch-up moves the classes the map lost
// and found again meanwhile (gone) to their lists' heads, so a scan offers
// the same page as without the lag: the same placements in pool 4, a
// checkpoint among them, store byte-identical databases with the lag and
// without it (mm_set_lagging_lists(false)).
void ppl_left_behind(POOL pool, PAGE page, UINT oldavail, UINT newavail) {
  if (lagging[pool] != page) {
    catch_up_lagging(pool, page);
    lagging[pool] = page;
  }
  std::atomic_ref<UINT> gone(mdata->pplarys[page].gone);
  gone.store(gone.load(std::memory_order_relaxed) | (oldavail & ~newavail & 0xffff0), std::memory_order_relaxed);
}

bool ppl_may_lag(UINT pool) {
  return pool_temporary(pool) || (pool == CPUVECS_POOL && lagging_lists.load(std::memory_order_relaxed));
}

void mm_set_lagging_lists(bool on) { lagging_lists.store(on, std::memory_order_relaxed); }

bool ppl_behind(PAGE page, UINT avail) {
  const UINT x = std::atomic_ref<UINT>(mdata->pplarys[page].listed).load(std::memory_order_relaxed);
  return ((x ^ avail) & 0xffff0) != 0;
}

PAGE ppl_scan(POOL pool, UINT blksiz) {
  if (blksiz > 16) return 0;
  if (blksiz < 1) blksiz = 1;
  CorMutexGuard g(MM_PPLMUT + pool);
  PAGE* heads = mdata->pplheads[pool];
  if (!pool_threadbound(pool)) {
    for (UINT c = blksiz; c <= 16; c++) {
      UINT steps = 0;
      for (PAGE p = heads[c - 1]; p; p = mdata->pplarys[p].ppnext[c - 1]) {
        if (++steps > mdata->pagecount) cor::error("ppl_scan(): corrupted PP-list: POOL: %u\n", pool);
        if (!mm_spread_taken(p)) return p;
      }
    }
    return 0;
  }
  auto me = static_cast<UINT>(corkey_get(1));
  for (UINT c = blksiz; c <= 16; c++) {
    UINT steps = 0;
    for (PAGE p = heads[c - 1]; p; p = mdata->pplarys[p].ppnext[c - 1]) {
      if (++steps > mdata->pagecount)
        cor::error("ppl_scan(): corrupted %s PP-list\n", pool == CPUVECS_POOL ? "RUSCVECS" : "TEMPVEC");
      if (std::atomic_ref<UINT>(mdata->cachectl[p].thrnum).load(std::memory_order_relaxed) == me) return p;
    }
  }
  return 0;
}

bool ppl_astray(POOL pool, PAGE page, UINT blksiz) {
  if (blksiz < 1) blksiz = 1;
  const FHDR* fh = data_fhdr(page);
  const bool ours = fh && fh->m.boffs[0] == pool;
  const UINT x = std::atomic_ref<UINT>(mdata->pplarys[page].listed).load(std::memory_order_relaxed);
  CorMutexGuard g(MM_PPLMUT + pool);
  for (UINT c = blksiz; c <= 16; c++) {
    if (ours && (x & classbit(c))) continue;
    UINT steps = 0;
    for (PAGE p = mdata->pplheads[pool][c - 1]; p && ++steps <= mdata->pagecount; p = mdata->pplarys[p].ppnext[c - 1])
      if (p == page) return true;
  }
  return false;
}

void pdb_adjust(POOL pool, UINT avail, int incr) {
  CorMutexGuard g(MM_PDBMUT);
  for (UINT c = 1; c <= 16; c++)
    if (avail & classbit(c)) mdata->mcnf.pdb[pool][c - 1] += static_cast<UINT>(incr);
}

FRAME pdb_scan(POOL pool, UINT blksiz) {
  if (blksiz > 16) return 0;
  if (blksiz < 1) blksiz = 1;
  {
    CorMutexGuard g(MM_PDBMUT);
    bool any = false;
    for (UINT c = blksiz; c <= 16 && !any; c++) any = mdata->mcnf.pdb[pool][c - 1] != 0;
    if (!any) return 0;
  }
  UINT want = 0;
  for (UINT c = blksiz; c <= 16; c++) want |= classbit(c);
  cormut_lock(MM_FRAMEMUT);
  cormut_lock(MM_POOLMUT);
  FRAME found = 0;
  for (FRAME f = mdata->mcnf.poolheads[pool]; f && !found;) {
    FHDR* fh = faulthdr(f);
    PAGE hp = page_of(fh);
    // A cached frame's page holder may change the map meanwhile (alloc_block,
    // free_block): the answer is a hint getblk checks under the page's lock.
    if (std::atomic_ref<UINT>(fh->m.availmap).load(std::memory_order_relaxed) & MM_AVAILMASK & want) found = f;
    FRAME next = fh->fnext;
    mdata->cachectl[hp].pxrefs--;
    pglock_free(hp);
    f = next;
  }
  cormut_unlock(MM_POOLMUT);
  cormut_unlock(MM_FRAMEMUT);
  return found;
}

void pdb_update() {
  // The counts are taken from the lists: those a thread left behind its
  // page's map catch up first.
  for (PAGE p = 1; p <= mdata->pagecount; p++) {
    pglock_get(p);
    const FHDR* fh = data_fhdr(p);
    const UINT pool = fh ? UINT{fh->m.boffs[0]} : UINT{FREE_POOL};
    if (pool < MM_NLISTPOOLS && ppl_behind(p, fh->m.availmap)) {
      CorMutexGuard g(MM_PPLMUT + pool);
      adjust_locked(static_cast<POOL>(pool), p, fh->m.availmap);
    }
    pglock_free(p);
  }
  CorMutexGuard g(MM_PDBMUT);
  for (UINT pool = 0; pool < MM_NLISTPOOLS; pool++) {
    CorMutexGuard gp(MM_PPLMUT + pool);
    for (UINT c = 1; c <= 16; c++) {
      UINT n = 0;
      for (PAGE p = mdata->pplheads[pool][c - 1]; p && n <= mdata->pagecount; p = mdata->pplarys[p].ppnext[c - 1]) n++;
      mdata->mcnf.pdb[pool][c - 1] += n;
    }
  }
}
