// Cache set-up: sizing, the lock tables, the one mapping that holds the cache
// structures and the pages.
#include <cstdlib>
#include <cstring>

#include "engine/mm/mm.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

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
    s.hashcount = 4096;
    s.chlcount = 256;
  } else {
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
  std::memset(m->hfrmmap, 0, MIB);
}

void cachefini() {
  MMDATA* m = mdata;
  if (!m) return;
  if (m->mountedf) {
    cormut_lock(MM_MOUNTMUT);
    m->mountedf = 0;
    cormut_unlock(MM_MOUNTMUT);
  }
  // The lock tables stay: a thread still running at exit may hold a lock, and
  // the crash path may run after this handler.
  tst_hooks.ver[VER_MM] = nullptr;
  tst_hooks.mm_disp = nullptr;
  tst_hooks.dump_cache = nullptr;
  tst_hooks.pagecount = nullptr;
  tst_hooks.datasize = nullptr;
  mdata = nullptr;
  cor_unmapmem_nt(m->locache, m->cache_len);
  cor_unmapmem_nt(m, m->mdata_len);
}
