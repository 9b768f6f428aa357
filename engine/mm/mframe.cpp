// Frames: header frames and their entries, faulting frames into pages,
// writing them back to shadow records, creating and deleting frames, the
// free-frame list and the read-ahead queue.
#include <sched.h>

#include <cerrno>
#include <cstring>

#include "engine/cpu2/cpu_abort.h"
#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

CACHE& mframe_ctl(PAGE p) { return mdata->cachectl[p]; }
UINT entry_of(FRAME f) { return (f - 1) & (MM_HDRFRAMES - 1); }
UINT mframe_masked(UINT avail) { return avail & MM_AVAILMASK; }

PAGE hdrpage_of(FRAME f) { return page_of(mdata->hdrtable[hdrndx(f)]); }

// Drops the reference a cached data frame holds on its header frame's page.
void drop_hdrref(FRAME f, bool dirty) {
  PAGE hp = hdrpage_of(f);
  pglock_get(hp);
  if (dirty) mframe_ctl(hp).pstate |= DIRTY_PSTATE;
  mframe_ctl(hp).pxrefs--;
  pglock_free(hp);
}

UINT mframe_thread_number() { return static_cast<UINT>(corkey_get(1)); }

}  // namespace

bool mm_traced(int minor) { return cor_debugary['M'] && testd('M', minor, 1); }

void mm_count(UINT stat) {
  CorMutexGuard g(MM_STATMUT);
  mdata->framestats[stat]++;
}

FHDR* resident_fhdr(FRAME frame) {
  if (frame == 0) return nullptr;
  FHDR* h = mdata->hdrtable[hdrndx(frame)];
  return h ? h + entry_of(frame) : nullptr;
}

namespace {

std::atomic<UINT> hdr_marks{0};
// The header page this thread last marked dirty and its mark then.
struct HdrMarked {
  PAGE page;
  UINT mark;
};
thread_local HdrMarked hdr_marked;

}  // namespace

void hdr_written(PAGE hp) {
  std::atomic_ref<UINT> mark(mframe_ctl(hp).hdrmark);
  const UINT next = hdr_marks.fetch_add(1, std::memory_order_relaxed) + 1;
  // Before the write reads the page: a marker that still sees the old mark
  // changed its entry before this point, so the write takes the change.
#if defined(__SANITIZE_THREAD__)
  mark.exchange(next, std::memory_order_seq_cst);  // the sanitizer models no fences
#else
  mark.store(next, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void dirty_hdrpage(FRAME frame) {
  PAGE hp = hdrpage_of(frame);
  std::atomic_ref<UINT> mark(mframe_ctl(hp).hdrmark);
  // The entry's change comes before the look at the mark (hdr_written).
#if defined(__SANITIZE_THREAD__)
  const UINT seen = mark.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const UINT seen = mark.load(std::memory_order_relaxed);
#endif
  if (hdr_marked.page == hp && hdr_marked.mark == seen) return;
  pglock_get(hp);
  mframe_ctl(hp).pstate |= DIRTY_PSTATE;
  hdr_marked = HdrMarked{hp, mark.load(std::memory_order_relaxed)};
  pglock_free(hp);
}

FHDR* faulthdr(FRAME frame) {
  if (frame == 0 || frame > mdata->mcnf.framecount) cor::error("faulthdr(): invalid FRAME: %#x\n", frame);
  FRAME hf = hdrframe_of(frame);
  UINT r = hdrndx(frame);
  for (;;) {
    cormut_lock(MM_HDRMUT);
    FHDR* h = mdata->hdrtable[r];
    if (!h) break;
    PAGE hp = page_of(h);
    if (pglock_tryget(hp)) {
      if (mframe_ctl(hp).pframe == hf) {
        mframe_ctl(hp).pxrefs++;
        cormut_unlock(MM_HDRMUT);
        return h + entry_of(frame);
      }
      pglock_free(hp);
    }
    cormut_unlock(MM_HDRMUT);
    sched_yield();
  }
  mm_count(ST_HDRREADS);
  PAGE hp = getpage(hf);
  auto* h = reinterpret_cast<FHDR*>(mdata->pagetable[hp]);
  hdr_written(hp);
  mdata->hdrtable[r] = h;
  mm_readrecord(mdata->hfrmmap[r], h);
  // A header frame behind the last checkpoint releases its entries' old
  // records now; rollback reads the stored entries as they are.
  if (!mdata->rollingback && h[0].d.check <= mdata->mcnf.check) checkhdr(h, hf);
  cormut_unlock(MM_HDRMUT);
  return h + entry_of(frame);
}

void waitpage(const CACHE* cp) {
  while (mframe_ctl(cp->page).pxrefs & INTRANSIT_PXREFS) pglock_wait(cp->page);
}

namespace {

// A cached frame's page, locked with a reference, once no transfer is in
// flight.
PAGE cached_frame(FRAME frame, PAGE p) {
  waitpage(&mframe_ctl(p));
  FHDR* fh = resident_fhdr(frame);
  if (fh && pool_threadbound(fh->m.boffs[0])) {
    // Other threads' pool scans read the owner meanwhile (a worker reaching
    // its caller's temporary pages).
    std::atomic_ref<UINT> owner(mframe_ctl(p).thrnum);
    const UINT t = owner.load(std::memory_order_relaxed);
    if (t == 0) cor::error("findframe(): unbound PAGE: %u\n", p);
    if (t == 1 || t == 2) owner.store(mframe_thread_number(), std::memory_order_relaxed);
  }
  return p;
}

}  // namespace

PAGE findframe(FRAME frame, UINT errokf) {
  PAGE p = findpage(frame);
  if (!p) {
    cormut_lock(MM_FAULTMUT);
    mm_count(ST_DATAFINDS);
    p = findpage(frame);
    if (!p) return readframe(frame, errokf);
    cormut_unlock(MM_FAULTMUT);
  }
  return cached_frame(frame, p);
}

PAGE readframe(FRAME frame, UINT errokf) {
  // A data frame is bound only under mutex 13 (newframe, and here), so one
  // not cached now stays so until this binding. The caller's own look is not
  // enough: a read-ahead request may name a frame deleted and given out
  // again by newframe since; once written, its entry names a record, and
  // binding it here would give the frame a second page.
  cormut_lock(MM_FRAMEMUT);
  if (PAGE p = findpage(frame)) {
    cormut_unlock(MM_FRAMEMUT);
    cormut_unlock(MM_FAULTMUT);
    return cached_frame(frame, p);
  }
  FHDR* fh = faulthdr(frame);
  RECORD after = fh->d.after;
  UINT avail = fh->m.availmap;
  auto pool = static_cast<POOL>(fh->m.boffs[0]);
  PAGE hp = page_of(fh);
  if (after == 0) {
    cormut_unlock(MM_FRAMEMUT);
    if (!errokf) cor::error("readframe(): reading FREE FRAME: %#x\n", frame);
    mframe_ctl(hp).pxrefs--;
    pglock_free(hp);
    cormut_unlock(MM_FAULTMUT);
    return 0;
  }
  pglock_free(hp);
  PAGE p = getpage(frame);
  cormut_unlock(MM_FRAMEMUT);
  cormut_unlock(MM_FAULTMUT);
  mm_count(ST_DATAREADS);
  if (pool_temporary(pool)) mm_count(ST_TMPREADS);
  if (mm_traced('F') && mdata->framestats[ST_DATAREADS] > 9999) {
    framestats();
    CorMutexGuard g(MM_STATMUT);
    std::memset(mdata->framestats, 0, sizeof(mdata->framestats));
    mdata->reads[0] = mdata->reads[1] = 0;
  }
  if (pool_threadbound(pool)) std::atomic_ref<UINT>(mframe_ctl(p).thrnum).store(mframe_thread_number(), std::memory_order_relaxed);
  // A free frame's pool has no lists; readpage refuses it.
  UINT v = mframe_masked(avail);
  if (pool < FREE_POOL && v >= 16 && v <= 0xffff0) {
    ppl_adjust(pool, p, v);
    if (!pool_temporary(pool)) pdb_adjust(pool, v, -1);
  }
  readpage(&mframe_ctl(p), pool, after);
  if (mm_traced('F')) ana_frame('r', p);
  return p;
}

UINT writeframe(const CACHE* cp, FHDR* fhdr, UINT pglf, PageCopy* copy, int* status) {
  if (copy) copy->record = 0;
  if (status) *status = 0;
  CACHE& c = mframe_ctl(cp->page);
  auto pool = static_cast<POOL>(fhdr->m.boffs[0]);
  bool temporary = pool_temporary(pool);
  RECORD record = fhdr->d.after;
  const RECORD kept = fhdr->d.after;
  bool fresh = false;
  UINT changed = 0;
  if (mframe_masked(fhdr->m.availmap) <= 0xfffff) {
    if (fhdr->d.after == 0 || fhdr->d.after == fhdr->d.before) {
      record = temporary ? fm_newtmprec() : fm_newrecord();
      if (record == 0) {
        // The temporary drive's limit: as a full file system.
        col_note_diskfull(tst_getdbcnum(), fm_tmpfile_path());
        if (status) *status = ENOSPC;
        return changed;
      }
      fhdr->d.after = record;
      fresh = true;
      changed = 1;
    } else if (!temporary) {
      RECORD nr = fm_newrecord();
      if (nr < fhdr->d.after) {
        fm_freerecord(fhdr->d.after);
        fhdr->d.after = nr;
        record = nr;
        changed = 1;
      } else {
        fm_freerecord(nr);
      }
    }
  } else if (fhdr->d.after) {
    cor::error("writeframe(): EMPTY FRAME: %#x has an AFTER: %#x (BEFORE: %#x)\n", c.pframe, fhdr->d.after,
               fhdr->d.before);
  }
  if (mdata->mcnf.check >= fhdr->d.check) {
    fhdr->d.check = mdata->mcnf.check + 1;
    changed = 1;
  }
  if ((c.pxrefs & REFS_PXREFS) == 0) c.pstate &= ~DIRTY_PSTATE;
  if (mm_traced('F')) ana_frame('w', c.page);
  if (record == 0) return changed;
  mm_count(ST_DATAWRITES);
  if (temporary) mm_count(ST_TMPWRITES);
  if (copy) {
    mm_copy_page(copy, record, mdata->pagetable[c.page], c.pframe, mdata->mcnf.check + 1);
    return changed;
  }
  // A write without the page lock (the cleaner's, the swapper's) keeps the
  // page in transit: every access waits for a transfer (waitpage), so no
  // holder changes the page while the write copies it.
  if (pglf) {
    c.pxrefs = (c.pxrefs + 1) | INTRANSIT_PXREFS;
    pglock_free(c.page);
  }
  const int st = writepage(&c, pool, record);
  if (pglf) pglock_get(c.page);
  if (st) {
    // Nothing of the page reached a record: it stays dirty, and a record
    // taken for it goes back.
    c.pstate |= DIRTY_PSTATE;
    if (fresh) {
      fhdr->d.after = kept;
      fm_freetmprec(record);
    }
    if (status) *status = st;
  }
  if (pglf) {
    c.pxrefs = (c.pxrefs & ~INTRANSIT_PXREFS) - 1;
    pglock_signal(c.page);
  }
  return changed;
}

bool prewrite_temporary(const CACHE* cp) {
  CACHE& c = mframe_ctl(cp->page);
  FRAME f = c.pframe;
  if (!f || is_hdrframe(f) || !(c.pstate & DIRTY_PSTATE)) return true;
  FHDR* fh = resident_fhdr(f);
  if (!fh || !pool_temporary(static_cast<POOL>(fh->m.boffs[0]))) return true;
  int st = 0;
  if (writeframe(&c, fh, 0, nullptr, &st)) {
    PAGE hp = hdrpage_of(f);
    pglock_get(hp);
    mframe_ctl(hp).pstate |= DIRTY_PSTATE;
    pglock_free(hp);
  }
  return st == 0;
}

void swapframe(const CACHE* cp) {
  CACHE& c = mframe_ctl(cp->page);
  FRAME f = c.pframe;
  if (is_hdrframe(f)) {
    mm_count(ST_HDRSWAPS);
    UINT r = hdrndx(f);
    hdr_written(c.page);
    if (c.pstate & DIRTY_PSTATE) {
      mm_count(ST_HDRWRITES);
      auto* h = reinterpret_cast<FHDR*>(mdata->pagetable[c.page]);
      h[0].d.check = mdata->mcnf.check + 1;
      if (mm_updaterecord(&mdata->hfrmmap[r], h)) mdata->mapstate[0] |= 1;
      c.pstate &= ~DIRTY_PSTATE;
    }
    mdata->hdrtable[r] = nullptr;
    return;
  }
  mm_count(ST_DATASWAPS);
  FHDR* fh = resident_fhdr(f);
  if (!fh) cor::error("swapframe(): HFRM NOT RESIDENT: FRAME: %#x\n", f);
  bool dirty = c.pstate & DIRTY_PSTATE;
  if (fh->d.after == 0 && !dirty) cor::error("swapframe(): CLEAN NEW FRAME: %#x\n", f);
  auto pool = static_cast<POOL>(fh->m.boffs[0]);
  UINT v = mframe_masked(fh->m.availmap);
  const bool room = pool < FREE_POOL && v >= 16 && v <= 0xffff0;
  // A thread-bound pool's lists may still show room the frame no longer has.
  if (room || (pool < FREE_POOL && ppl_behind(c.page, 0))) ppl_adjust(pool, c.page, 0);
  if (room && !pool_temporary(pool)) pdb_adjust(pool, v, +1);
  if (pool_threadbound(pool)) std::atomic_ref<UINT>(c.thrnum).store(0, std::memory_order_relaxed);
  if (!dirty) {
    drop_hdrref(f, false);
    return;
  }
  int st = 0;
  UINT changed = writeframe(&c, fh, 0, nullptr, &st);
  // A temporary frame is written ahead of its swap (prewrite_temporary).
  if (st) cor::error("swapframe(): FRAME: %#x not written: %d\n", f, st);
  drop_hdrref(f, changed != 0);
}

PAGE newframe(POOL pool) {
  cormut_lock(MM_FRAMEMUT);
  mm_count(ST_CREATES);
  memconfig& mc = mdata->mcnf;
  FRAME frame;
  FHDR* fh;
  if (mc.freehead) {
    FRAME head = mc.freehead;
    fh = faulthdr(head);
    if (mc.freehead != head) {
      FRAME nh = mc.freehead;
      if (hdrndx(nh) != hdrndx(head)) cor::error("getfreeframe(): FIRSTFREEFRAME fault\n");
      fh += static_cast<int>(entry_of(nh)) - static_cast<int>(entry_of(head));
      head = nh;
    }
    frame = head;
    mc.freehead = fh->fnext;
  } else {
    FRAME nf = mc.framecount + 1;
    if (is_hdrframe(nf)) {
      UINT r = hdrndx(nf);
      cormut_lock(MM_HDRMUT);
      PAGE hp = getpage(nf);
      auto* h = reinterpret_cast<FHDR*>(mdata->pagetable[hp]);
      // The whole page, not only entry 0: the page's previous contents must
      // not reach the stored header frame.
      std::memset(h, 0, MM_PAGESIZE);
      hdr_written(hp);
      mdata->hdrtable[r] = h;
      mdata->hfrmmap[r] = 0;
      mdata->mapstate[0] |= 1;
      cormut_unlock(MM_HDRMUT);
      frame = nf + 1;
      mc.framecount = frame;
      fh = h + entry_of(frame);
    } else {
      frame = nf;
      fh = faulthdr(mc.framecount) + 1;
      mc.framecount = frame;
    }
  }
  {
    CorMutexGuard g(MM_STATMUT);
    if (frame > mdata->framestats[ST_HIWATER]) mdata->framestats[ST_HIWATER] = frame;
  }
  fh->d = DHDR{};
  fh->m = freeMHDR;
  fh->m.boffs[0] = static_cast<uint16_t>(pool);
  fh->fnext = fh->fprev = 0;
  PAGE hp = page_of(fh);
  mframe_ctl(hp).pstate |= DIRTY_PSTATE;
  pglock_free(hp);
  // Bound under 13 with its entry: readframe, which looks in the cache
  // under 13, never meets the frame between the two.
  PAGE p = getpage(frame);
  cormut_unlock(MM_FRAMEMUT);

  auto* w = reinterpret_cast<uint32_t*>(mdata->pagetable[p]);
  w[0] = (MM_NCLASS << 27) | 0x0100ffffu;
  w[1] = 0x0000ffffu;
  mframe_ctl(p).pstate |= DIRTY_PSTATE;
  if (pool_threadbound(pool)) std::atomic_ref<UINT>(mframe_ctl(p).thrnum).store(mframe_thread_number(), std::memory_order_relaxed);
  if (mm_traced('F')) ana_frame('m', p);
  return p;
}

void oldframe(FRAME frame, PAGE page) {
  cormut_lock(MM_FRAMEMUT);
  mm_count(ST_DELETES);
  // The entry of a cached frame changes under its page's lock, taken before
  // the header page's as placing and freeing take them: a thread that found
  // the page through a hint reads the entry under that lock alone.
  if (page) pglock_get(page);
  PAGE hp = hdrpage_of(frame);
  pglock_get(hp);
  FHDR* fh = resident_fhdr(frame);
  auto pool = static_cast<POOL>(fh->m.boffs[0]);
  if (fh->d.after && fh->d.after != fh->d.before) {
    if (pool_temporary(pool))
      fm_freetmprec(fh->d.after);
    else
      fm_freerecord(fh->d.after);
  }
  fh->d.after = 0;
  fh->m.availmap = MM_EMPTYMAP;
  fh->fnext = 0;
  if (fh->d.before == 0) freeframe(frame);
  mframe_ctl(hp).pstate |= DIRTY_PSTATE;
  mframe_ctl(hp).pxrefs--;
  pglock_free(hp);
  if (page) {
    // Under the page lock, as every change of a binding: findpage confirms
    // a frame under that lock.
    set_pframe(mframe_ctl(page), 0);
    mframe_ctl(page).poframe = frame;
    pglock_free(page);
    oldpage(page);
  }
  cormut_unlock(MM_FRAMEMUT);
}

void freeframe(FRAME frame) {
  FHDR* fh = resident_fhdr(frame);
  fh->m.boffs[0] = FREE_POOL;
  fh->fnext = mdata->mcnf.freehead;
  mdata->mcnf.freehead = frame;
}

void deadframes(FRAME maxframe, UINT cnt) {
  memconfig& mc = mdata->mcnf;
  if (mc.freehead) {
    FHDR* h = faulthdr(mc.freehead);
    PAGE hp = page_of(h);
    mframe_ctl(hp).pxrefs--;
    pglock_free(hp);
  }
  FRAME prev = 0;
  for (FRAME f = mc.freehead; f;) {
    FHDR* fh = faulthdr(f);
    PAGE hp = page_of(fh);
    if (fh->d.after || fh->d.before)
      cor::error("deadframes(): bad FREE FRAME: %#x A: %#x B: %#x\n", f, fh->d.after, fh->d.before);
    FRAME next = fh->fnext;
    mframe_ctl(hp).pxrefs--;
    pglock_free(hp);
    if (f > maxframe) {
      if (prev) {
        FHDR* ph = faulthdr(prev);
        PAGE pp = page_of(ph);
        ph->fnext = next;
        mframe_ctl(pp).pstate |= DIRTY_PSTATE;
        mframe_ctl(pp).pxrefs--;
        pglock_free(pp);
      } else {
        mc.freehead = next;
      }
      cnt--;
    } else {
      prev = f;
    }
    f = next;
  }
  if (cnt != 0) cor::error("deadframes(): bad cnt: %u\n", cnt);
}

UINT enqueframe(FRAME frame) {
  CorMutexGuard g(MM_RAHMUT);
  CIRBUF* q = mdata->rahbuf;
  if (q->cnt >= q->end) return 1;
  q->bufp[q->next] = frame;
  q->next = q->next + 1 == q->end ? 0 : q->next + 1;
  if (q->cnt++ == 0) cor_cv_signal(MM_RAHCV, COR_CV_ALL);
  return 0;
}

FRAME dequeframe() {
  CorMutexGuard g(MM_RAHMUT);
  CIRBUF* q = mdata->rahbuf;
  while (q->cnt == 0) cor_cv_wait(MM_RAHMUT, MM_RAHCV);
  FRAME f = q->bufp[q->curr];
  q->curr = q->curr + 1 == q->end ? 0 : q->curr + 1;
  q->cnt--;
  return f;
}
