// Checkpoints and rollback: shadow paging with checkpoint numbers. A frame's
// entry names `before` (its data at the last checkpoint) and `after` (its
// current data); a checkpoint writes every changed frame and header frame and
// commits the CONFIG record; header frames are brought forward lazily.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace {

CACHE& mchkpt_ctl(PAGE p) { return mdata->cachectl[p]; }
UINT masked(UINT avail) { return avail & MM_AVAILMASK; }

// The header map's name in an image's tag (frame numbers stop below it).
constexpr FRAME kMapFrame = 0xffffffffu;

void trace(const char* fmt, UINT a = 0, UINT b = 0) {
  if (mm_traced('C')) printd(cor_debugary['M'] - 1, 'C', 1, fmt, a, b);
}

// Ranges of header frames for the current frame count.
UINT range_count() { return mdata->mcnf.framecount ? (mdata->mcnf.framecount - 1) / MM_HDRFRAMES + 1 : 0; }

// Committed header records given up since the last commit (trimmed header
// ranges): freeing them at once would let the writes of the next checkpoint
// overwrite a record the committed checkpoint still names.
std::vector<RECORD>& held_back() {
  static std::vector<RECORD> v;
  return v;
}

// Calls fn(range, header, page) for each resident header frame, in range
// order, under its page lock.
template <typename F>
void each_resident_header(F&& fn) {
  UINT ranges = range_count();
  for (UINT r = 0; r < ranges; r++) {
    FHDR* h = mdata->hdrtable[r];
    if (!h) continue;
    PAGE hp = page_of(h);
    pglock_get(hp);
    fn(r, h, hp);
    pglock_free(hp);
  }
}

// The bytes a checkpoint writes of a header page. Temporary frames change
// their entries without the page's lock (alloc_block, free_block: their
// changes do not hold lock 1) while the page is written; a change the write
// may take half made marks the page dirty again (hdr_written), and rollback
// resets temporary entries, so the race is harmless by design. Under the
// thread sanitizer the page is copied with its reads unseen and the copy
// written: every other access stays checked.
void copy_hdr(PageCopy* copy, RECORD record, const FHDR* h, FRAME hdr, UINT check) {
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
  mm_copy_page(copy, record, reinterpret_cast<const BYTE*>(h), hdr, check);
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

const FHDR* hdr_image(const FHDR* h) {
#if defined(__SANITIZE_THREAD__)
  static std::vector<BYTE> img(MM_PAGESIZE);
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  std::memcpy(img.data(), h, MM_PAGESIZE);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  return reinterpret_cast<const FHDR*>(img.data());
#else
  return h;
#endif
}

// What the CONFIG record commits of the frame state. Mutex 15 ranks below
// the locks a checkpoint holds (a page's holder waits for 15 in alloc_block),
// so the pool heads are read without it: each is a whole word (their
// writers store them atomically), of some moment of the checkpoint. No
// mount trusts them after a crash (rollback rebuilds every pool list from
// the entries), and a dismount commits them quiescent. The disk counts are
// read under 14.
memconfig commit_image(memconfig& mc) {
  memconfig img{};
  img.framecount = mc.framecount;
  img.freehead = mc.freehead;
  img.check = mc.check;
  std::memcpy(img.hfrmmap, mc.hfrmmap, sizeof img.hfrmmap);
  for (UINT pool = 0; pool < MM_NLISTPOOLS; pool++) img.poolheads[pool] = load_poolhead(mc, static_cast<POOL>(pool));
  {
    CorMutexGuard g(MM_PDBMUT);
    std::memcpy(img.pdb, mc.pdb, sizeof img.pdb);
  }
  img.check_time = mc.check_time;
  img.check_count = mc.check_count;
  return img;
}

// The entry of a page a checkpoint writes (a dirty data frame of a
// permanent pool), else null; under the page's lock.
FHDR* checkpoint_entry(const CACHE& c) {
  FRAME f = c.pframe;
  FHDR* fh = (f && !pxrefs_lent(c.pxrefs) && !is_hdrframe(f) && (c.pstate & DIRTY_PSTATE)) ? resident_fhdr(f) : nullptr;
  return fh && !pool_temporary(fh->m.boffs[0]) ? fh : nullptr;
}

std::atomic<uint64_t> two_step{0}, image_ns{0}, write_ns{0};
uint64_t ns_since(std::chrono::steady_clock::time_point t0) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
}

// Pages a checkpoint of at most this many pages copies, to write them once
// the locks are released; a larger one writes under them (its copies would
// cost as much memory as the cache). Set by tests (mm_set_checkpoint_copies).
size_t copy_limit = MM_CHECKPOINT_COPIES;

// A checkpoint between snapshot_begin and snapshot_end: `open` and `owner`
// under m; the rest is the owner's until it closes.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::thread::id owner;
  std::vector<PageCopy> writes;
  std::vector<RECORD> release;  // freed once it has committed, in order
  memconfig img{};
};
Pending& pending() {
  static Pending p;
  return p;
}

// The pages a checkpoint would write now (data, headers, the header map).
size_t pages_to_write() {
  size_t cnt = 1;
  for (PAGE p = 1; p <= mdata->pagecount; p++) {
    pglock_get(p);
    if (checkpoint_entry(mchkpt_ctl(p))) cnt++;
    pglock_free(p);
  }
  each_resident_header([&cnt](UINT, FHDR*, PAGE hp) { cnt += (mchkpt_ctl(hp).pstate & DIRTY_PSTATE) ? 1 : 0; });
  return cnt;
}

// What end_checkpoint and the bringing forward after it do, but for the
// transfers: each page's record is chosen and the page copied, the entries
// are brought forward, and every record given up waits in p.release for
// the commit. The record-file manager is left as end_checkpoint would find
// it before its commit.
UINT capture(Pending& p) {
  memconfig& mc = mdata->mcnf;
  UINT c1 = mc.check + 1;
  std::vector<PAGE> held;
  for (PAGE pg = 1; pg <= mdata->pagecount; pg++) {
    pglock_get(pg);
    CACHE& c = mchkpt_ctl(pg);
    FHDR* fh = checkpoint_entry(c);
    if (!fh) {
      pglock_free(pg);
      continue;
    }
    PageCopy copy;
    UINT changed = writeframe(&c, fh, 0, &copy);
    if (copy.record) p.writes.push_back(copy);
    c.pstate |= HELD_PSTATE;
    held.push_back(pg);
    if (changed) dirty_hdrpage(c.pframe);
  }
  each_resident_header([&p, c1](UINT r, FHDR* h, PAGE hp) {
    if (!(mchkpt_ctl(hp).pstate & DIRTY_PSTATE)) return;
    hdr_written(hp);
    mm_count(ST_HDRWRITES);
    h[0].d.check = c1;
    if (mm_updatetarget(&mdata->hfrmmap[r])) mdata->mapstate[0] |= 1;
    PageCopy copy;
    copy_hdr(&copy, mdata->hfrmmap[r], h, MM_HDRFRAMES * r + 1, c1);
    p.writes.push_back(copy);
    mchkpt_ctl(hp).pstate &= ~DIRTY_PSTATE;
  });
  for (PAGE pg : held) {
    mchkpt_ctl(pg).pstate &= ~HELD_PSTATE;
    pglock_free(pg);
  }
  if (mdata->mapstate[0] & 1) {
    mm_updatetarget(&mc.hfrmmap[0]);
    PageCopy copy;
    mm_copy_page(&copy, mc.hfrmmap[0], reinterpret_cast<const BYTE*>(mdata->hfrmmap), kMapFrame, c1);
    p.writes.push_back(copy);
    mdata->mapstate[0] &= ~1u;
  }
  mc.check = c1;
  p.img = commit_image(mc);
  // Writes from here on belong to the next checkpoint: none may rewrite a
  // record this one names, and what they give up waits for the next commit.
  mm_commit_done();
  p.release.swap(held_back());
  held_back().clear();
  each_resident_header([&p](UINT r, FHDR* h, PAGE) { checkhdr(h, MM_HDRFRAMES * r + 1, &p.release); });
  mdata->checkpointing = 0;
  return c1;
}

}  // namespace

void mm_set_checkpoint_copies(size_t pages) { copy_limit = pages; }

MmCheckpointFigures mm_checkpoint_figures() {
  MmCheckpointFigures f;
  f.checkpoints = two_step.load();
  f.image_ns = image_ns.load();
  f.write_ns = write_ns.load();
  return f;
}

void mm_copy_page(PageCopy* copy, RECORD record, const BYTE* page, FRAME frame, UINT check) {
  uint64_t tag = 0;
  copy->record = record;
  copy->buf = fm_image_lend(record, &copy->known, &tag);
  copy->tag = uint64_t{frame} << 32 | check;
  // Read (and so started afresh) whether or not the record has an image.
  uint64_t candidates[MM_PAGESIZE / 4096 / 64];
  mm_watch_copied(page, frame, check, tag >> 32, static_cast<UINT>(tag), candidates);
  if (copy->known) {
    fm_image_diff(copy->buf, page, candidates, copy->pages);
  } else {
    std::fill(std::begin(copy->pages), std::end(copy->pages), 0);
    std::memcpy(copy->buf, page, MM_PAGESIZE);
  }
}

void mm_checkpoint_settle() {
  Pending& p = pending();
  std::unique_lock<std::mutex> l(p.m);
  p.cv.wait(l, [&p] { return !p.open; });
}

void mm_free_after_commit(RECORD record) { held_back().push_back(record); }
size_t mm_held_back_count() { return held_back().size(); }
void mm_held_back_clear() { held_back().clear(); }

UINT end_checkpoint() {
  trace("end_checkpoint(): enter\n");
  memconfig& mc = mdata->mcnf;
  UINT c1 = mc.check + 1;
  UINT n = mdata->pagecount;
  // The pages kept locked until the commit; other pages' states are theirs
  // to change meanwhile, so they are not read for HELD_PSTATE.
  std::vector<PAGE> held;
  for (PAGE p = 1; p <= n; p++) {
    pglock_get(p);
    CACHE& c = mchkpt_ctl(p);
    FHDR* fh = checkpoint_entry(c);
    if (!fh) {
      pglock_free(p);
      continue;
    }
    UINT changed = writeframe(&c, fh, 0);
    c.pstate |= HELD_PSTATE;
    held.push_back(p);
    if (changed) dirty_hdrpage(c.pframe);
  }
  each_resident_header([c1](UINT r, FHDR* h, PAGE hp) {
    if (!(mchkpt_ctl(hp).pstate & DIRTY_PSTATE)) return;
    hdr_written(hp);
    mm_count(ST_HDRWRITES);
    h[0].d.check = c1;
    if (mm_updaterecord(&mdata->hfrmmap[r], hdr_image(h))) mdata->mapstate[0] |= 1;
    mchkpt_ctl(hp).pstate &= ~DIRTY_PSTATE;
  });
  for (PAGE p : held) {
    mchkpt_ctl(p).pstate &= ~HELD_PSTATE;
    pglock_free(p);
  }
  if (mdata->mapstate[0] & 1) {
    mm_updaterecord(&mc.hfrmmap[0], mdata->hfrmmap);
    mdata->mapstate[0] &= ~1u;
  }
  // fm_endcheckpoint brackets its own writes with read-write lock 0.
  mc.check = c1;
  memconfig img = commit_image(mc);
  fm_endcheckpoint(&img);
  mm_commit_done();
  for (RECORD r : held_back()) fm_freerecord(r);
  held_back().clear();
  mdata->checkpointing = 0;
  trace("end_checkpoint(): return %u\n", c1);
  return c1;
}

UINT snapshot(UINT syncf) {
  if (syncf) {
    UINT c = snapshot_begin();
    snapshot_end();
    return c;
  }
  corrwl_wrlock(MM_CACHERWL);
  cormut_lock(MM_FRAMEMUT);
  cormut_lock(MM_AGEMUT);
  mm_checkpoint_settle();
  if (mdata->checkpointing) end_checkpoint();
  mdata->checkpointing = 1;
  {
    CorMutexGuard g(MM_MOUNTMUT);
    cor_cv_signal(MM_MOUNTCV, COR_CV_ALL);
  }
  cormut_unlock(MM_AGEMUT);
  cormut_unlock(MM_FRAMEMUT);
  corrwl_unlock(MM_CACHERWL);
  return 0;
}

UINT snapshot_begin() {
  const auto t0 = std::chrono::steady_clock::now();
  corrwl_wrlock(MM_CACHERWL);
  cormut_lock(MM_FRAMEMUT);
  cormut_lock(MM_AGEMUT);
  // A checkpoint still writing needs none of these locks to finish.
  mm_checkpoint_settle();
  if (mdata->checkpointing) end_checkpoint();
  Pending& p = pending();
  UINT result;
  if (pages_to_write() <= copy_limit) {
    result = capture(p);
    image_ns += ns_since(t0);
    two_step++;
    fm_hold();
    std::lock_guard<std::mutex> l(p.m);
    p.open = true;
    p.owner = std::this_thread::get_id();
  } else {
    result = end_checkpoint();
    each_resident_header([](UINT r, FHDR* h, PAGE) { checkhdr(h, MM_HDRFRAMES * r + 1); });
  }
  cormut_unlock(MM_AGEMUT);
  cormut_unlock(MM_FRAMEMUT);
  corrwl_unlock(MM_CACHERWL);
  return result;
}

void snapshot_end() {
  Pending& p = pending();
  {
    std::lock_guard<std::mutex> l(p.m);
    if (!p.open || p.owner != std::this_thread::get_id()) return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (const PageCopy& w : p.writes) {
    int st = fm_image_write_holding(w.record, w.buf, w.known, w.pages, IO_WR, w.tag);
    if (st) cor::error("snapshot_end(): record: %#x status: %d\n", w.record, st);
  }
  write_ns += ns_since(t0);
  fm_endcheckpoint_holding(&p.img);
  for (RECORD r : p.release) fm_freerecord_nolock(r);
  fm_unhold();
  p.writes.clear();
  p.release.clear();
  std::lock_guard<std::mutex> l(p.m);
  p.open = false;
  p.owner = {};
  p.cv.notify_all();
}

// Entered and left holding the header page's lock.
void checkhdr(FHDR* hhdr, FRAME hdr, std::vector<RECORD>* deferred) {
  memconfig& mc = mdata->mcnf;
  UINT nchk = mc.check + 1;
  PAGE hp = page_of(hhdr);
  cor_assert_held(CORLK_PAGE, hp);
  hhdr[0].d.check = nchk;
  mchkpt_ctl(hp).pstate |= DIRTY_PSTATE;
  mchkpt_ctl(hp).pxrefs++;
  pglock_free(hp);
  FRAME last = std::min<uint64_t>(uint64_t{hdr} + MM_HDRFRAMES - 1, mc.framecount);
  for (FRAME f = hdr + 1; mc.framecount > hdr && f <= last; f++) {
    PAGE dp = findpage(f);
    pglock_get(hp);
    FHDR& e = hhdr[f - hdr];
    UINT oldchk = e.d.check;
    UINT pool = e.m.boffs[0];
    e.d.check = nchk;
    e.d.garbage = 0;
    if (e.d.before && e.d.before != e.d.after) {
      if (deferred)
        deferred->push_back(e.d.before);
      else
        fm_freerecord(e.d.before);
      e.d.garbage = e.d.before;
      e.d.before = e.d.after;
    } else if (e.d.before == 0 && e.d.after) {
      if (!pool_temporary(pool)) e.d.before = e.d.after;
    } else if (e.d.before == 0 && e.d.after == 0 && oldchk && pool < MM_NLISTPOOLS) {
      freeframe(f);
    }
    mchkpt_ctl(hp).pstate |= DIRTY_PSTATE;
    pglock_free(hp);
    if (dp) {
      mchkpt_ctl(dp).pxrefs--;
      pglock_free(dp);
    }
  }
  pglock_get(hp);
  mchkpt_ctl(hp).pxrefs--;
}

void updatehdrs() {
  UINT ranges = range_count();
  for (UINT r = 0; r < ranges; r++) {
    if (mdata->hdrtable[r]) continue;
    FHDR* h = faulthdr(MM_HDRFRAMES * r + 2);
    PAGE hp = page_of(h);
    mchkpt_ctl(hp).pxrefs--;
    pglock_free(hp);
  }
}

void rollback() {
  memconfig& mc = mdata->mcnf;
  FRAME fc = mc.framecount;
  UINT c = mc.check;
  trace("rollback(): enter: GLONFRAMES: %#x checknum: %u\n", fc, c);
  {
    CorMutexGuard g(MM_POOLMUT);
    for (UINT pool = 0; pool < MM_NLISTPOOLS; pool++) set_poolhead(mc, static_cast<POOL>(pool), 0);
  }
  {
    CorMutexGuard g(MM_PDBMUT);
    std::memset(mc.pdb, 0, sizeof(mc.pdb));
  }
  mc.freehead = 0;
  UINT ranges = range_count();
  for (UINT r = 0; r < ranges; r++) {
    FRAME h = MM_HDRFRAMES * r + 1;
    if (fc < h + 1) cor::error("rollback(): invalid FRAME: %#x\n", h + 1);
    if (mdata->hdrtable[r]) cor::error("rollback(): resident HEADER FRAME: %#x\n", h);
    if (mdata->hfrmmap[r] == 0) cor::error("rollback(): no RECORD: HEADER FRAME: %#x\n", h);
    PAGE hp;
    FHDR* hh;
    {
      CorMutexGuard g(MM_HDRMUT);  // as every binding of a header frame
      hp = getpage(h);
      hh = reinterpret_cast<FHDR*>(mdata->pagetable[hp]);
      hdr_written(hp);
      mm_readrecord(mdata->hfrmmap[r], hh);
      mdata->hdrtable[r] = hh;
    }
    FRAME last = r + 1 == ranges ? fc : h + MM_HDRFRAMES - 1;
    for (FRAME f = h + 1; f <= last; f++) {
      FHDR& e = hh[f - h];
      auto pool = static_cast<POOL>(e.m.boffs[0]);
      if (mm_traced('C'))
        printd(cor_debugary['M'] - 1, 'C', 1, "frame %#x (G: %#x B: %#x A: %#x CHK: %u POOL: %u FHDR AVAIL: %#x)\n", f,
               e.d.garbage, e.d.before, e.d.after, e.d.check, UINT{pool}, e.m.availmap);
      if (pool_temporary(pool)) {
        trace("ROLLBACK: reclaim TEMP FRAME: %#x\n", f);
        e.d.after = e.d.before = 0;
        e.m = freeMHDR;
        e.m.boffs[0] = static_cast<uint16_t>(pool);
        if (e.d.check > c) e.d.check = c;
      } else if (e.d.check > c) {
        e.d.check = c;
        if (e.d.after != e.d.before) {
          trace("rollback DIRTY'd FRAME: %#x\n", f);
          e.d.after = e.d.before;
          e.m = freeMHDR;
          e.m.boffs[0] = static_cast<uint16_t>(pool);
          if (e.d.before) {
            PAGE dp = getpage(f);
            mm_readrecord(e.d.before, mdata->pagetable[dp]);
            build_mhdr(&mchkpt_ctl(dp), &e.m);
            e.m.boffs[0] = static_cast<uint16_t>(pool);
            pglock_free(dp);
            oldpage(dp);
          }
        }
        if (e.d.garbage) e.d.before = e.d.garbage;
      }
      e.d.garbage = 0;
      if (mm_traced('C'))
        printd(cor_debugary['M'] - 1, 'C', 1, "RESULT - (BEFORE: %#x AFTER: %#x CHK: %#x)\n", e.d.before, e.d.after,
               e.d.check);
      e.fnext = e.fprev = 0;
      UINT v = masked(e.m.availmap);
      if (pool < MM_NLISTPOOLS && v >= 16 && v <= 0xffff0) {
        pool_add(pool, f);
        pdb_adjust(pool, v, +1);
      } else if (v == MM_EMPTYMAP && e.d.before == 0) {
        trace("reclaim OLD or previously FREE FRAME: %#x\n", f);
        freeframe(f);
      }
    }
    {
      CorMutexGuard g(MM_HDRMUT);
      mdata->hdrtable[r] = nullptr;
    }
    hh[0].d.check = c;
    mm_writerecord(mdata->hfrmmap[r], hh);
    pglock_free(hp);
    oldpage(hp);
  }
  fm_endrollback(&mc);
  trace("rollback(): exit\n");
}

UINT checkptnum() {
  CorMutexGuard g(MM_FRAMEMUT);
  return mdata->mcnf.check;
}

UINT checkpoint_in_progress() { return mdata->checkpointing; }

UINT checkpt_iocount() {
  UINT cnt = 0;
  for (PAGE p = 1; p <= mdata->pagecount; p++) {
    pglock_get(p);
    const CACHE& c = mchkpt_ctl(p);
    FRAME f = c.pframe;
    if (f && !pxrefs_lent(c.pxrefs) && !is_hdrframe(f) && (c.pstate & DIRTY_PSTATE)) {
      const FHDR* fh = resident_fhdr(f);
      if (fh && !pool_temporary(fh->m.boffs[0]) && masked(fh->m.availmap) <= 0xfffff &&
          (fh->d.after == 0 || fh->d.after == fh->d.before))
        cnt++;
    }
    pglock_free(p);
  }
  UINT ranges = range_count();
  for (UINT r = 0; r < ranges; r++)
    if (mdata->hdrtable[r] && mdata->hfrmmap[r] == 0) cnt++;
  if (mdata->mcnf.hfrmmap[0] == 0) cnt++;
  return cnt;
}

namespace {

constexpr UINT PACK_FRECS = 16384;  // free records taken per dismount
constexpr UINT PACK_PAIRS = 32768;  // candidate frames held at once
// Lowered by tests (mm_set_pack_limits).
UINT pack_frecs = PACK_FRECS, pack_pairs = PACK_PAIRS;

// Candidates as sort pairs: eid = the complement of the record, so that the
// ascending sort puts the highest records first; tid = the frame.
void keep_highest(std::vector<SORTWORK4>& pairs, UINT keep) {
  corsort_s4(pairs.data(), static_cast<UINT>(pairs.size()), 1);
  if (pairs.size() > keep) pairs.resize(keep);
}

// Moves the frames stored in the highest records into the lowest free ones.
void pack() {
  std::vector<RECORD> frecs(pack_frecs);
  UINT nfree = fm_getfrecs(frecs.data(), pack_frecs);
  frecs.resize(nfree);
  if (nfree == 0) return;
  RECORD lowest = frecs.back();
  std::vector<SORTWORK4> pairs;
  pairs.reserve(pack_pairs);
  FRAME fc = mdata->mcnf.framecount;
  for (FRAME f = 2; f <= fc; f++) {
    if (is_hdrframe(f)) continue;
    FHDR* fh = faulthdr(f);
    UINT pool = fh->m.boffs[0];
    RECORD after = fh->d.after;
    bool candidate = pool < MM_NLISTPOOLS && after && after == fh->d.before && after > lowest;
    PAGE hp = page_of(fh);
    mchkpt_ctl(hp).pxrefs--;
    pglock_free(hp);
    if (!candidate) continue;
    if (pairs.size() == pack_pairs) keep_highest(pairs, pack_frecs);
    pairs.push_back(SORTWORK4{f, ~after});
  }
  keep_highest(pairs, static_cast<UINT>(pairs.size()));
  UINT c1 = mdata->mcnf.check + 1;
  size_t used = 0;
  for (size_t i = 0; i < pairs.size() && i < nfree; i++) {
    RECORD from = ~pairs[i].eid;
    RECORD to = frecs[nfree - 1 - i];
    if (from <= to) break;
    FRAME f = pairs[i].tid;
    PAGE p = findpage(f);
    if (p) {
      mm_writerecord(to, mdata->pagetable[p]);
      mchkpt_ctl(p).pxrefs--;
      pglock_free(p);
    } else {
      mm_readrecord(from, mdata->hfrmpage);
      mm_writerecord(to, mdata->hfrmpage);
    }
    FHDR* fh = faulthdr(f);
    PAGE hp = page_of(fh);
    fh->d.after = to;
    fh->d.check = c1;
    mchkpt_ctl(hp).pstate |= DIRTY_PSTATE;
    mchkpt_ctl(hp).pxrefs--;
    pglock_free(hp);
    used++;
  }
  if (used < nfree) fm_freefrecs(frecs.data(), static_cast<UINT>(nfree - used));
}

}  // namespace

void mm_set_pack_limits(UINT frecs, UINT pairs) {
  pack_frecs = frecs ? frecs : PACK_FRECS;
  pack_pairs = pairs ? pairs : PACK_PAIRS;
}

void dismount_checkpoint() {
  updatehdrs();
  pdb_update();
  // Records released after a commit reach the stored free-record structure
  // only with a further commit: a commit that starts with records held back
  // is followed by one more. Those the last commit itself held back (its
  // header frames' old records) are stored by fm_dismount.
  auto commit = [] {
    CorMutexGuard g(MM_AGEMUT);
    bool releases = !held_back().empty();
    end_checkpoint();
    return releases;
  };
  bool again = commit();
  if (fm_dbpackable()) {
    pack();
    again = true;
  }
  while (again) again = commit();
}

UINT backupdb() {
  mm_checkpoint_settle();
  CorMutexGuard g(MM_FRAMEMUT);
  memconfig& mc = mdata->mcnf;
  UINT c = mc.check;
  // Bringing header frames forward frees records, which must not happen while
  // the CONFIG buffer holds the image's values.
  updatehdrs();
  int st = fm_startbackup();
  if (st) cor::error("backupdb(): fm_startbackup() error: %u\n", static_cast<UINT>(st));
  constexpr UINT MAPLEN = MM_PAGESIZE / sizeof(RECORD);
  std::vector<RECORD> map(MAPLEN);
  FRAME savedfree = mc.freehead;
  mc.freehead = 0;
  RECORD next = 1;
  UINT inmap = 0, nmaps = 0;
  auto put_map = [&](const char* which) {
    RECORD got = fm_backupdata(map.data());
    if (got != next) cor::error("backupframes(): %s: HMP: %#x RECORD: %#x expected: %#x\n", which, nmaps, got, next);
    next++;
    mc.hfrmmap[nmaps++] = got;
    std::fill(map.begin(), map.end(), 0);
    inmap = 0;
  };
  UINT ranges = range_count();
  for (UINT r = 0; r < ranges; r++) {
    FRAME h = MM_HDRFRAMES * r + 1;
    std::memset(mdata->hfrmpage, 0, MM_PAGESIZE);
    auto* img = reinterpret_cast<FHDR*>(mdata->hfrmpage);
    img[0].d.check = c;
    FHDR* hh = faulthdr(h + 1) - 1;
    FRAME last = std::min<uint64_t>(uint64_t{h} + MM_HDRFRAMES - 1, mc.framecount);
    for (FRAME f = h + 1; f <= last; f++) {
      const FHDR& e = hh[f - h];
      FHDR& o = img[f - h];
      UINT pool = e.m.boffs[0];
      if (pool == FREE_POOL || pool_temporary(pool) || e.d.after == 0 || masked(e.m.availmap) == MM_EMPTYMAP) {
        o.d = DHDR{c, 0, 0, 0};
        o.m = freeMHDR;
        o.m.availmap = MM_EMPTYMAP;
        o.m.boffs[0] = FREE_POOL;
        o.fprev = 0;
        o.fnext = mc.freehead;
        mc.freehead = f;
        continue;
      }
      RECORD got = fm_backuprecord(e.d.after);
      if (got != next) cor::error("backupframes(): FRAME: %#x RECORD: %#x expected: %#x\n", f, got, next);
      next++;
      o = e;
      o.d = DHDR{c, got, got, 0};
    }
    PAGE hp = page_of(hh);
    mchkpt_ctl(hp).pxrefs--;
    pglock_free(hp);
    RECORD got = fm_backupdata(img);
    if (got != next) cor::error("backupframes(): HEADER FRAME: %#x RECORD: %#x expected: %#x\n", h, got, next);
    next++;
    map[inmap++] = got;
    if (inmap == MAPLEN) put_map("1");
  }
  if (inmap) put_map("2");
  if (nmaps == 0) mc.hfrmmap[0] = 0;
  pdb_update();
  fm_endbackup(&mc);
  mc.freehead = savedfree;
  return 0;
}
