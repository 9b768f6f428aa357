// Cache set-up: sizing, the lock tables, the one mapping that holds the cache
// structures and the pages.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

// Sizes the cache, builds the lock tables, maps the page manager's memory and drives the database
// life cycle with its four service threads. cacheinit sets mdata, the state shared from then on,
// and registers cachefini to run at exit. mm_mount recovers the database while it is alone in the
// cache, then starts the read-ahead, cleaner and swapper threads and waits until they report
// themselves active. mm_dismount, mm_crash and cachefini clear mountedf under mutex 7 and call
// mm_threadfini with that mutex held; it stops the threads and releases the mutex.
MMDATA* mdata = nullptr;

namespace {

constexpr uint64_t MIB = MM_PAGESIZE;

uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// 128-aligned, zeroed area from the chained heap.
void* heap_table(corblk** heap, size_t bytes) {
  void* raw = cor_gethmem(heap, static_cast<uint32_t>(bytes + COR_TBLALIGN));
  auto p = align_up(reinterpret_cast<uintptr_t>(raw), COR_TBLALIGN);
  std::memset(reinterpret_cast<void*>(p), 0, bytes);
  return reinterpret_cast<void*>(p);
}

uint32_t mm_pagecount_hook() { return mdata ? mdata->pagecount : 0; }
uint32_t mm_datasize_hook() { return MM_PAGESIZE; }

// Free list, pages, lists and queue as right after the mapping was made.
void lay_out_pages() {
  MMDATA* m = mdata;
  UINT n = m->pagecount;
  std::memset(m->cachehash, 0, sizeof(PAGE) * m->hashcount);
  std::memset(m->cachectl, 0, sizeof(CACHE) * (n + 1));
  std::memset(m->agelist, 0, sizeof(AGEARY) * (n + 1));
  std::memset(m->pplheads, 0, sizeof(BLKARY) * MM_NPOOLS);
  std::memset(m->pplarys, 0, sizeof(PPL) * (n + 1));
  std::memset(m->hdrtable, 0, sizeof(FHDR*) * MM_MAXHDRS);
  for (UINT k = 1; k <= n; k++) {
    CACHE& c = m->cachectl[k];
    c.pstate = FREE_PSTATE;
    c.pnext = k < n ? k + 1 : 0;
    c.pprev = k - 1;
    c.page = k;
  }
  m->firstfreepage = 1;
  CIRBUF* r = m->rahbuf;
  r->curr = r->next = r->cnt = 0;
  r->end = rah_max();
  std::memset(r->bufp, 0, sizeof(FRAME) * r->end);

  // The two gaps of the mapping that are not pages feed the heap for good.
  m->firstfreeblock = nullptr;
  char* gap1 = reinterpret_cast<char*>(m->hdrtable + MM_MAXHDRS);
  char* page1 = reinterpret_cast<char*>(m->pagetable[1]);
  char* gap2 = reinterpret_cast<char*>(m->hfrmpage) + MIB;
  FREEBLOCK** link = &m->firstfreeblock;
  for (auto [lo, hi] : {std::pair{gap1, page1}, std::pair{gap2, m->hicache}}) {
    // A FREEBLOCK takes 32 bytes with its next pointer, so a smaller gap could not hold one and
    // stays unused.
    if (hi - lo < 32) continue;
    auto* fb = reinterpret_cast<FREEBLOCK*>(lo);
    fb->length = static_cast<UINT>((hi - lo) / 16);
    fb->next = nullptr;
    *link = fb;
    link = &fb->next;
  }
}

}  // namespace

cachesizing cache_sizing(UINT pages) {
  cachesizing s{};
  if (pages > MM_MAXPAGES) pages = MM_MAXPAGES;
  if (pages < MM_MINPAGES) pages = MM_MINPAGES;
  s.pagecount = pages;
  UINT n = pages + 1;
  if (n <= 32768) {
    // frame_bucket masks with hashcount - 1, so the count has to be a power of two. frame_chlock
    // puts 16 buckets under one lock, so chlcount has to be hashcount / 16.
    s.hashcount = 4096;
    s.chlcount = 256;
  } else {
    // 40000 pages give n = 40001, p = 65536, 8192 buckets and 512 locks.
    UINT p = std::bit_ceil(n);
    s.hashcount = p / 8;
    s.chlcount = p / 128;
  }
  return s;
}

UINT cache_pages_setting() {
  UINT pages = MM_DEFPAGES;
  UINT v = 0;
  if (get_parm("CP:%u", &v) == 1) pages = v;
  if (get_parm("CS:%u", &v) == 1) pages = v;
  return cache_sizing(pages).pagecount;
}

UINT rah_max() { return mdata->pagecount > 8192 ? mdata->pagecount : 8192; }

void cacheinit() {
  cachesizing s = cache_sizing(cache_pages_setting());

  corblk* heap = nullptr;
  cortables t{};
  t.thrs = static_cast<corthr*>(heap_table(&heap, corthr_size() * (COR_MAXTHR + 1)));
  t.muts = static_cast<cormut*>(heap_table(&heap, cormut_size() * COR_NMUT));
  t.cvs = static_cast<cor_cv*>(heap_table(&heap, cor_cv_size() * COR_NCV));
  t.rwls = static_cast<corrwl*>(heap_table(&heap, corrwl_size() * COR_NRWL));
  t.chls = static_cast<corrwl*>(heap_table(&heap, corrwl_size() * s.chlcount));
  t.nchl = s.chlcount;
  t.keys = static_cast<corkey*>(heap_table(&heap, corkey_size() * COR_NKEY));
  t.pgls = static_cast<corpgl*>(heap_table(&heap, pglock_size() * (s.pagecount + 1)));
  t.npages = s.pagecount;
  cor_settables(t);

  uint64_t mlen = align_up(sizeof(MMDATA), 8192);
  auto* m = static_cast<MMDATA*>(cor_mapmem_nt(nullptr, mlen));
  std::memset(m, 0, sizeof(MMDATA));
  m->mm_heap = heap;
  m->hashcount = s.hashcount;
  m->mdata_len = mlen;
  m->pagecount = s.pagecount;
  // Set before the sizes below are worked out, because rah_max reads the page count through it.
  mdata = m;

  // Offsets of the parts in front of the pages.
  UINT n = s.pagecount;
  UINT rahn = rah_max();
  uint64_t off = 0;
  uint64_t o_rah = off;
  off = align_up(off + sizeof(CIRBUF) + sizeof(FRAME) * rahn, 128);
  uint64_t o_hash = off;
  off = align_up(off + sizeof(PAGE) * s.hashcount, 128);
  uint64_t o_ctl = off;
  off = align_up(off + sizeof(CACHE) * (n + 1), 128);
  uint64_t o_age = off;
  off = align_up(off + sizeof(AGEARY) * (n + 1), 128);
  uint64_t o_pplh = off;
  off += sizeof(BLKARY) * MM_NPOOLS;
  uint64_t o_ppla = off;
  off += sizeof(PPL) * (n + 1);
  uint64_t o_ptbl = off;
  off = align_up(off + sizeof(BYTE*) * (n + 1), 128);
  uint64_t o_hdrt = off;
  uint64_t front = off + MIB;  // hdrtable
  // Beyond the offset of hdrtable the mapping needs 1 MiB for that table, less than 1 MiB to align
  // the first page, n MiB of pages, and 1 MiB each for hfrmmap and hfrmpage: n + 4 MiB covers the
  // worst alignment of base.
  uint64_t len = align_up(front - MIB + uint64_t{n} * MIB + 4 * MIB, 8192);

  char* base = static_cast<char*>(cor_mapmem_nt(nullptr, len));
  m->locache = base;
  m->hicache = base + len;
  m->cache_len = len;
  m->rahbuf = reinterpret_cast<CIRBUF*>(base + o_rah);
  m->rahbuf->bufp = reinterpret_cast<FRAME*>(base + o_rah + sizeof(CIRBUF));
  m->cachehash = reinterpret_cast<PAGE*>(base + o_hash);
  m->cachectl = reinterpret_cast<CACHE*>(base + o_ctl);
  m->agelist = reinterpret_cast<AGEARY*>(base + o_age);
  m->pplheads = reinterpret_cast<BLKARY*>(base + o_pplh);
  m->pplarys = reinterpret_cast<PPL*>(base + o_ppla);
  m->pagetable = reinterpret_cast<BYTE**>(base + o_ptbl);
  m->hdrtable = reinterpret_cast<FHDR**>(base + o_hdrt);
  auto first = align_up(reinterpret_cast<uintptr_t>(base + front), MIB);
  auto* pages = reinterpret_cast<BYTE*>(first);
  m->hfrmmap = reinterpret_cast<RECORD*>(pages + uint64_t{n} * MIB);
  m->hfrmpage = pages + uint64_t{n + 1} * MIB;
  m->pagetable[0] = nullptr;
  for (UINT k = 1; k <= n; k++) m->pagetable[k] = pages + uint64_t{k - 1} * MIB;
  lay_out_pages();
  // The pages and the header map: what a checkpoint copies.
  mm_watch_start(pages, uint64_t{n + 1} * MIB);

  tst_hooks.ver[VER_MM] = mm_ver;
  tst_hooks.mm_disp = mm_disp;
  tst_hooks.dump_cache = dump_cache;
  tst_hooks.pagecount = mm_pagecount_hook;
  tst_hooks.datasize = mm_datasize_hook;
  std::atexit(cachefini);
}

void cache_reset() {
  MMDATA* m = mdata;
  lay_out_pages();
  m->startedf = m->mountedf = m->checkpointing = m->rollingback = 0;
  m->mountstate = 0;
  std::memset(m->mapstate, 0, sizeof(m->mapstate));
  std::memset(&m->mcnf, 0, sizeof(m->mcnf));
  std::memset(m->framestats, 0, sizeof(m->framestats));
  m->reads[0] = m->reads[1] = 0;
  m->disp_empty = 0;
  m->lent_pages = m->lent_keep = 0;
  std::memset(m->hfrmmap, 0, MIB);
  mm_held_back_clear();
  mm_commit_done();
}

void cachefini() {
  MMDATA* m = mdata;
  if (!m) return;
  if (m->mountedf) {
    cormut_lock(MM_MOUNTMUT);
    m->mountedf = 0;
    mm_threadfini();
  }
  // The lock tables stay: a thread still running at exit may hold a lock, and
  // the crash path may run after this handler.
  tst_hooks.ver[VER_MM] = nullptr;
  tst_hooks.mm_disp = nullptr;
  tst_hooks.dump_cache = nullptr;
  tst_hooks.pagecount = nullptr;
  tst_hooks.datasize = nullptr;
  mdata = nullptr;
  mm_watch_stop();
  // The cache goes first: its address and length are read from m, which the next call unmaps.
  cor_unmapmem_nt(m->locache, m->cache_len);
  cor_unmapmem_nt(m, m->mdata_len);
}

// ---- life cycle and service threads ----

namespace {

constexpr uint64_t CLEANER_USEC = 60'000'000;
constexpr uint64_t SWAPPER_USEC = 1'000'000;
constexpr uint64_t NAP_SLICE_USEC = 1'000'000;

struct ThreadTiming {
  std::atomic<uint64_t> cleaner{CLEANER_USEC};
  std::atomic<uint64_t> swapper{SWAPPER_USEC};
  std::atomic<void (*)(UINT, UINT)> cleaner_hook{nullptr};
};
ThreadTiming& timing() {
  static ThreadTiming t;
  return t;
}

CACHE& pctl(PAGE p) { return mdata->cachectl[p]; }

// Sleeps for `period` (re-read after every slice, so a test may shorten it)
// in slices, so that a stop signal that came while the thread was not asleep
// costs at most one slice. False when the database was dismounted meanwhile;
// mutex 7 is then held.
bool nap(const std::atomic<uint64_t>& period) {
  uint64_t slept = 0;
  for (;;) {
    uint64_t want = period.load();
    if (slept >= want) return true;
    uint64_t slice = want - slept < NAP_SLICE_USEC ? want - slept : NAP_SLICE_USEC;
    corthr_sleep(static_cast<UINT>(slice / 1'000'000), static_cast<UINT>(slice % 1'000'000));
    slept += slice;
    cormut_lock(MM_MOUNTMUT);
    if (!mdata->mountedf) return false;
    cormut_unlock(MM_MOUNTMUT);
  }
}

void require_mounted(const char* msg) {
  CorMutexGuard g(MM_MOUNTMUT);
  if (!mdata->mountedf) cor::error(msg);
}

// A page worth a background write: a data frame, dirty, unreferenced.
FHDR* writable(const CACHE& c) {
  // The caller holds the page lock. A lent page is left out because its pxrefs is a marker, not a
  // count: 0xdd00 & 0xc000 is 0xc000. The result is also null when the header frame is not
  // resident, since the write needs the entry.
  FRAME f = c.pframe;
  if (!f || is_hdrframe(f) || pxrefs_lent(c.pxrefs) || !(c.pstate & DIRTY_PSTATE) || (c.pxrefs & REFS_PXREFS) ||
      (c.pxrefs & INTRANSIT_PXREFS))
    return nullptr;
  return resident_fhdr(f);
}

void write_in_background(CACHE& c, FHDR* fh) {
  // Read before the write, because writeframe releases the page lock around the transfer. A result
  // of 1 means the frame's entry changed, so its header page has to be marked dirty.
  FRAME f = c.pframe;
  if (writeframe(&c, fh, 1)) dirty_hdrpage(f);
}

UBINT stat_of(UINT s) {
  CorMutexGuard g(MM_STATMUT);
  return mdata->framestats[s];
}

void stop_thread(UINT* thrnum, UINT* activef) {
  if (!*thrnum) return;
  // Entered with mutex 7 held. mm_mount waited for the flag to be set, so 0 here means that the
  // thread has finished, not that it has yet to start.
  while (*activef) {
    corthr_wake(*thrnum);
    cor_cv_wait(MM_MOUNTMUT, MM_MOUNTCV);
  }
  // The thread clears its flag in its last hold of mutex 7 and does not need it again, so joining
  // with the mutex held does not deadlock.
  corthr_join(*thrnum, nullptr);
  *thrnum = 0;
}

}  // namespace

void mm_set_thread_periods(uint64_t cleaner_usec, uint64_t swapper_usec) {
  // 0 selects the default rather than no wait: with a zero period nap would return true before it
  // looked at mountedf, and the thread would not notice a dismount.
  timing().cleaner = cleaner_usec ? cleaner_usec : CLEANER_USEC;
  timing().swapper = swapper_usec ? swapper_usec : SWAPPER_USEC;
}

void mm_set_cleaner_hook(void (*fn)(UINT, UINT)) { timing().cleaner_hook = fn; }

UINT mm_startup() {
  mdata->startedf = fm_startup() ? 1 : 0;
  return mdata->startedf;
}

void mm_shutdown() {
  if (!mdata->startedf) return;
  mdata->startedf = 0;
  fm_shutdown();
}

int mm_mount(const char* dbname) {
  MMDATA* m = mdata;
  {
    CorMutexGuard g(MM_FREEMUT);
    if (!m->firstfreepage) cor::error("mm_mount(): NO FREE CACHE PAGEs\n");
  }
  int st = fm_mount(dbname, &m->mcnf, 1);
  if (st < 0) return st;
  // Read before the state is overwritten with DB_INUSE below. Finding DB_INUSE here means that an
  // earlier mount was not closed, so the database is rolled back before use.
  m->mountstate = fm_getdbstate();
  m->rollingback = m->checkpointing = 0;
  int result;
  {
    CorMutexGuard g(MM_FRAMEMUT);
    std::memset(m->cachehash, 0, sizeof(PAGE) * m->hashcount);
    std::memset(m->hdrtable, 0, sizeof(FHDR*) * MM_MAXHDRS);
    m->mapstate[0] = 0;
    ppl_init();
    if (m->mcnf.hfrmmap[0])
      mm_readrecord(m->mcnf.hfrmmap[0], m->hfrmmap);
    else
      std::memset(m->hfrmmap, 0, MIB);
    {
      CorMutexGuard q(MM_RAHMUT);
      m->rahbuf->curr = m->rahbuf->next = m->rahbuf->cnt = 0;
    }
    mm_held_back_clear();
    mm_commit_done();
    if (m->mountstate == DB_INUSE) {
      m->rollingback = 1;
      {
        // Alone in the cache: no service thread runs yet and no connection
        // exists, so rollback may take mutex 8 under page locks.
        CorLockOrderWaiver w;
        rollback();
      }
      m->rollingback = 0;
      fm_setdbstate(DB_INUSE);
      m->mountedf = 1;
      updatehdrs();
      result = static_cast<int>(m->mcnf.framecount);
    } else {
      fm_setdbstate(DB_INUSE);
      m->mountedf = 1;
      if (m->mountstate == DB_CREATED && m->mcnf.framecount == 0) {
        result = 1;
      } else {
        updatehdrs();
        result = static_cast<int>(m->mcnf.framecount);
      }
    }
  }
  {
    // Mutex 7 is held until the thread numbers are stored; a new thread waits for it in
    // require_mounted and cannot get ahead of them.
    CorMutexGuard g(MM_MOUNTMUT);
    for (UINT i = 0; i < 2; i++) {
      m->ra_activef[i] = 0;
      m->ranum[i] = corthr_create(0, mm_readahead_thread, reinterpret_cast<void*>(uintptr_t{i}));
      m->reads[i] = 0;
      char name[32];
      std::snprintf(name, sizeof name, "mm_readahead_thread_%u", i);
      corthr_name(m->ranum[i], name);
    }
    m->cc_activef = 0;
    m->cc_thrnum = corthr_create(0, mm_cleaner_thread, nullptr);
    corthr_name(m->cc_thrnum, "mm_cleaner_thread");
    m->sw_activef = 0;
    m->sw_thrnum = corthr_create(0, mm_swapper_thread, nullptr);
    corthr_name(m->sw_thrnum, "mm_swapper_thread");
  }
  for (;;) {
    cormut_lock(MM_MOUNTMUT);
    // The read-ahead threads too: a dismount right after the mount must not
    // find one that has not yet seen the database mounted.
    bool up = m->cc_activef && m->sw_activef && m->ra_activef[0] && m->ra_activef[1];
    cormut_unlock(MM_MOUNTMUT);
    if (up) break;
    corthr_yield();
  }
  {
    CorMutexGuard g(MM_MOUNTMUT);
    cor_cv_signal(MM_MOUNTCV, COR_CV_ALL);
  }
  return result;
}

void mm_threadfini() {
  // Expects mutex 7 locked and mountedf 0, and returns with the mutex unlocked.
  MMDATA* m = mdata;
  stop_thread(&m->cc_thrnum, &m->cc_activef);
  stop_thread(&m->sw_thrnum, &m->sw_activef);
  // The read-ahead threads need mutex 7 to see that mountedf is 0, so it has to be free before
  // they are joined.
  cormut_unlock(MM_MOUNTMUT);
  for (UINT i = 0; i < 2; i++) {
    // One queue entry per running thread brings it out of dequeframe. The thread tests mountedf
    // before it uses the frame, so frame 2 is not looked up; a nonzero result from enqueframe is
    // retried.
    if (!m->ranum[i]) continue;
    while (enqueframe(2)) corthr_yield();
  }
  for (UINT i = 0; i < 2; i++) {
    // A separate loop, because either thread may take either entry; joining inside the first loop
    // could wait for one that is still blocked.
    if (!m->ranum[i]) continue;
    corthr_join(m->ranum[i], nullptr);
    m->ranum[i] = 0;
    m->ra_activef[i] = 0;
  }
}

void mm_dismount() {
  mm_checkpoint_settle();
  MMDATA* m = mdata;
  cormut_lock(MM_MOUNTMUT);
  m->mountedf = 0;
  mm_threadfini();
  CorMutexGuard g(MM_FRAMEMUT);
  if (m->checkpointing) cor::error("mm_dismount(): asynch checkpoint in progress\n");
  memconfig& mc = m->mcnf;
  UINT cnt = 0;
  FRAME inuse = 0;
  // Walks down from the last frame to cut the unused tail. With 10 frames, where 8 to 10 are free
  // data frames and 7 is in use, cnt reaches 3, deadframes(7, 3) is called and framecount becomes
  // 7.
  for (FRAME f = mc.framecount; f >= 1; f--) {
    if (is_hdrframe(f)) {
      UINT r = hdrndx(f);
      if (cnt) deadframes(f, cnt);
      cnt = 0;
      if (m->hfrmmap[r]) mm_free_after_commit(m->hfrmmap[r]);
      m->hfrmmap[r] = 0;
      m->mapstate[0] |= 1;
      FHDR* h = m->hdrtable[r];
      if (h) {
        PAGE hp = page_of(h);
        {
          CorMutexGuard hg(MM_HDRMUT);
          m->hdrtable[r] = nullptr;
        }
        pglock_get(hp);
        pctl(hp).pxrefs++;
        pglock_free(hp);
        oldpage(hp);
      }
      continue;
    }
    FHDR* fh = faulthdr(f);
    UINT pool = fh->m.boffs[0];
    PAGE hp = page_of(fh);
    pctl(hp).pxrefs--;
    pglock_free(hp);
    if (pool != FREE_POOL) {
      inuse = f;
      break;
    }
    cnt++;
  }
  // Nonzero only after the break: frame 1 is a header frame and resets cnt when the walk runs to
  // the end, which leaves framecount 0.
  if (cnt) deadframes(inuse, cnt);
  mc.framecount = inuse;
  dismount_checkpoint();
  emptycache(0);
  fm_dismount();
}

void mm_crash() {
  mm_checkpoint_settle();
  MMDATA* m = mdata;
  cormut_lock(MM_MOUNTMUT);
  m->mountedf = 0;
  mm_threadfini();
  {
    CorMutexGuard g(MM_FRAMEMUT);
    emptycache(1);
  }
  fm_crash();
}

void emptycache(UINT crashf) {
  MMDATA* m = mdata;
  for (PAGE p = m->pagecount; p >= 1; p--) {
    pglock_get(p);
    CACHE& c = pctl(p);
    if (pxrefs_lent(c.pxrefs) || (c.pstate & FREE_PSTATE)) {
      pglock_free(p);
      continue;
    }
    // A dirty page within framecount would be lost work after the dismount's checkpoint; above
    // framecount, the page belongs to a frame that was cut off.
    if ((c.pstate & DIRTY_PSTATE) && c.pframe <= m->mcnf.framecount && !crashf)
      cor::error("emptycache(): DIRTY PAGE: %#x\n", p);
    c.pxrefs = 1;
    pglock_free(p);
    oldpage(p);
    std::memset(&m->pplarys[p], 0, sizeof(PPL));
  }
  std::memset(m->hdrtable, 0, sizeof(FHDR*) * MM_MAXHDRS);
}

void* mm_readahead_thread(void* arg) {
  corthr_bind();
  require_mounted("mm_readahead_thread(): !MOUNTED\n");
  auto me = static_cast<UINT>(reinterpret_cast<uintptr_t>(arg));
  {
    CorMutexGuard g(MM_MOUNTMUT);
    mdata->ra_activef[me] = 1;
  }
  for (;;) {
    FRAME frame = dequeframe();
    {
      // Tested between dequeuing and use, so the frame queued by mm_threadfini ends the loop
      // instead of being read.
      CorMutexGuard g(MM_MOUNTMUT);
      if (!mdata->mountedf) break;
    }
    // Held from the lookup into readframe, so no other thread that takes it can bring in the same
    // frame in between. The branch for a found page unlocks it; after readframe this loop does
    // not.
    cormut_lock(MM_FAULTMUT);
    PAGE p = findpage(frame);
    if (p) {
      pctl(p).pxrefs--;
      pglock_free(p);
      cormut_unlock(MM_FAULTMUT);
      mm_count(ST_RAHSKIPS);
      continue;
    }
    p = readframe(frame, 1);
    if (p) {
      pctl(p).pxrefs--;
      pglock_free(p);
      CorMutexGuard g(MM_STATMUT);
      mdata->framestats[ST_RAHREADS]++;
      mdata->reads[me]++;
    } else {
      mm_count(ST_RAHDEADS);
    }
  }
  return reinterpret_cast<void*>(1);
}

void* mm_cleaner_thread(void*) {
  corthr_bind();
  require_mounted("mm_cleaner_thread(): !MOUNTED\n");
  MMDATA* m = mdata;
  PAGE pos = m->pagecount;
  UINT written = 0, writemax = 0;
  UBINT preads = 0, pwrites = 0, pswaps = 0;
  {
    CorMutexGuard g(MM_MOUNTMUT);
    m->cc_activef = 1;
  }
  while (nap(timing().cleaner)) {
    UBINT dreads = stat_of(ST_DATAREADS), dwrites = stat_of(ST_DATAWRITES), swaps = stat_of(ST_SWAPWRITES);
    UBINT reads = dreads - preads;
    // Writes by others: all data writes less the swapper's and the cleaner's own of the last
    // round. With 120 counted at the end of a round that wrote 20, pwrites is 100; at 125 the next
    // time, 125 - 100 - 20 leaves 5.
    UBINT others = (dwrites - pwrites) - (swaps - pswaps) - written;
    // An idle period raises the limit by 16, up to 256, and activity brings it back to 16. More
    // than 10 reads, or more than 10 writes by others, skip the round's writing altogether.
    if (reads + others != 0)
      writemax = 16;
    else
      writemax = writemax + 16 > 256 ? 256 : writemax + 16;
    written = 0;
    if (reads <= 10 && others <= 10 && writemax) {
      corrwl_rdlock(MM_CACHERWL);
      PAGE start = pos, p = pos;
      UINT n = m->pagecount;
      do {
        // Goes round the pages from where the last round stopped; with n = 128, page 128 is
        // followed by 1. The continue below still evaluates the loop condition, so a locked page
        // at start ends the sweep too.
        p = p % n + 1;
        if (!pglock_tryget(p)) continue;
        CACHE& c = pctl(p);
        if (FHDR* fh = writable(c)) {
          write_in_background(c, fh);
          written++;
        }
        pglock_free(p);
      } while (written < writemax && p != start);
      // The sweep came round without filling the limit, so little is left to write and the growth
      // starts again from 16.
      if (written < writemax) writemax = 0;
      pos = p;
      corrwl_unlock(MM_CACHERWL);
    }
    // The deltas of the next round start after this round's own writes.
    preads = dreads;
    pwrites = stat_of(ST_DATAWRITES) - written;
    pswaps = stat_of(ST_SWAPWRITES);
    if (auto hook = timing().cleaner_hook.load()) hook(written, writemax);
  }
  // nap returned false holding mutex 7, so stop_thread, which waits under the same mutex, cannot
  // miss the signal between its test and its wait.
  m->cc_activef = 0;
  cor_cv_signal(MM_MOUNTCV, COR_CV_ALL);
  cormut_unlock(MM_MOUNTMUT);
  return reinterpret_cast<void*>(1);
}

void* mm_swapper_thread(void*) {
  corthr_bind();
  require_mounted("mm_swapper_thread(): !MOUNTED\n");
  MMDATA* m = mdata;
  {
    CorMutexGuard g(MM_MOUNTMUT);
    m->sw_activef = 1;
  }
  while (nap(timing().swapper)) {
    {
      CorMutexGuard g(MM_FREEMUT);
      if (m->firstfreepage) continue;
    }
    corrwl_rdlock(MM_CACHERWL);
    cormut_lock(MM_AGEMUT);
    bool wrote = false;
    // From the oldest page towards the young end, where 0 ends the list. Mutex 8 is held, so a
    // locked page is passed over rather than waited for.
    for (PAGE p = m->agelist[0].pold; p; p = m->agelist[p].pyoung) {
      if (!pglock_tryget(p)) continue;
      CACHE& c = pctl(p);
      if (FHDR* fh = writable(c)) {
        // Released before the transfer so that ageing is not held up by it. The list may change
        // from here on, so the walk cannot go on and the round ends after one page.
        cormut_unlock(MM_AGEMUT);
        mm_count(ST_SWAPWRITES);
        write_in_background(c, fh);
        pglock_free(p);
        wrote = true;
        break;
      }
      pglock_free(p);
    }
    if (!wrote) cormut_unlock(MM_AGEMUT);
    corrwl_unlock(MM_CACHERWL);
  }
  m->sw_activef = 0;
  cor_cv_signal(MM_MOUNTCV, COR_CV_ALL);
  cormut_unlock(MM_MOUNTMUT);
  return reinterpret_cast<void*>(1);
}
