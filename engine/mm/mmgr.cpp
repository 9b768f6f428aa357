// Buddy blocks inside a frame: size classes, allocation by splitting,
// release by merging, and the free-space map rebuilt from the blocks.
#include <atomic>
#include <cstring>

#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

const MHDR freeMHDR = {MM_EMPTYMAP,
                       {FREE_POOL, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
                        0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}};

namespace {

constexpr auto make_paras2siz() {
  struct T {
    BYTE v[256];
  } t{};
  t.v[0] = 1;
  for (UINT i = 1; i < 256; i++) t.v[i] = static_cast<BYTE>(std::bit_width(i) + 1);
  return t;
}
constexpr auto P2S = make_paras2siz();

constexpr UINT FREEBIT = 0x01000000;
constexpr UINT CLASS_SHIFT = 27;

uint32_t* word(BYTE* page, UINT off) { return reinterpret_cast<uint32_t*>(page + off); }
// The disk scan reads a cached frame's map under the header page's lock
// alone (pdb_scan), beside the page's holder here: stored whole.
void store_availmap(MHDR& m, UINT v) { std::atomic_ref<UINT>(m.availmap).store(v, std::memory_order_relaxed); }
UINT blkclass(uint32_t w) { return w >> CLASS_SHIFT; }
UINT mmgr_classbytes(UINT k) { return 1u << (k + 3); }

// A buddy's header word, read under the page lock while the buddy's owner may
// rewrite its length, type and element-size bits without it. Only the free
// bit decides here: an allocated block never has it set, and a free block is
// written only under the page lock, so the owner's stores cannot change the
// answer. The load is atomic so it is never split or repeated; the sanitizer
// is told the owner's plain stores beside it are known.
__attribute__((no_sanitize("thread"))) uint32_t buddy_word(BYTE* page, UINT off) {
#if defined(__clang__) && defined(__SANITIZE_THREAD__)
  // Clang's sanitizer still watches atomics in an unwatched function: the
  // same single load, as a volatile one.
  return *reinterpret_cast<volatile uint32_t*>(word(page, off));
#else
  return __atomic_load_n(word(page, off), __ATOMIC_RELAXED);
#endif
}

void write_free(BYTE* page, UINT off, UINT k, uint16_t succ, uint16_t pred) {
  word(page, off)[0] = (k << CLASS_SHIFT) | FREEBIT | succ;
  word(page, off)[1] = pred;
}
void set_succ(BYTE* page, uint16_t para, uint16_t succ) {
  uint32_t* w = word(page, UINT{para} * 16);
  w[0] = (w[0] & 0xffff0000u) | succ;
}
void set_pred(BYTE* page, uint16_t para, uint16_t pred) {
  uint32_t* w = word(page, UINT{para} * 16);
  w[1] = (w[1] & 0xffff0000u) | pred;
}

// The free-space map of a cached frame; its header frame is resident while
// the frame is cached.
MHDR& cached_mhdr(const CACHE& c, const char* who) {
  FHDR* fh = resident_fhdr(c.pframe);
  if (!fh) cor::error("%s(): HFRM NOT RESIDENT: FRAME: %#x\n", who, c.pframe);
  return fh->m;
}

}  // namespace

const BYTE paras2siz[256] = {
#define R(i) P2S.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

const UINT siz2bytes[25] = {0,       16,       32,       64,       128,      256,     512,
                            1024,    2048,     4096,     8192,     16384,    32768,   65536,
                            131072,  262144,   524288,   1048576,  2097152,  4194304, 8388608,
                            16777216, 33554432, 67108864, 134217728};

UINT size(UINT bytes) {
  UINT p = static_cast<UINT>((uint64_t{bytes} + 15) / 16);
  if (p == 0) p = 1;
  if (p <= 256) return paras2siz[p - 1];
  if (bytes <= MM_PAGESIZE) return 8 + paras2siz[(p - 1) / 256];
  return 16 + paras2siz[(p - 1) / 65536];
}

UINT alloc_block(PAGE page, UINT demand, UINT supply, bool unlisted) {
  CACHE& c = mdata->cachectl[page];
  BYTE* pg = mdata->pagetable[page];
  MHDR& m = cached_mhdr(c, "alloc_block");
  UINT pool = m.boffs[0];
  UINT oldavail = m.availmap;
  UINT newavail = oldavail - mmgr_classbytes(demand);
  UINT offs = 0;
  bool whole = false;
  if (supply == MM_NCLASS) {
    whole = demand == MM_NCLASS;
  } else {
    uint16_t boff = m.boffs[supply];
    offs = UINT{boff} * 16;
    uint16_t nxt = static_cast<uint16_t>(word(pg, offs)[0] & 0xffff);
    m.boffs[supply] = nxt;
    if (nxt != MM_NOBLK) {
      set_pred(pg, nxt, MM_NOBLK);
      newavail += mmgr_classbytes(supply);
    }
    if (demand == 1 && supply == 2 && boff == 0xfffe) {
      demand = 2;
      newavail -= 16;
    }
  }
  store_availmap(m, newavail + (whole ? 1 : 0));
  for (UINT k = demand; k < supply; k++) m.boffs[k] = static_cast<uint16_t>(offs / 16 + (1u << (k - 1)));
  if (!pool_temporary(pool)) {
    if (oldavail <= 0xfffff && newavail <= 15) pool_rem(static_cast<POOL>(pool), c.pframe);
    if (oldavail > 0xfffff && newavail > 15) pool_add(static_cast<POOL>(pool), c.pframe);
  }
  dirty_hdrpage(c.pframe);
  word(pg, offs)[0] = demand << CLASS_SHIFT;
  for (UINT k = demand; k < supply; k++) write_free(pg, offs + mmgr_classbytes(k), k, MM_NOBLK, MM_NOBLK);
  if (unlisted && ppl_may_lag(pool))
    ppl_left_behind(static_cast<POOL>(pool), page, oldavail, newavail);
  else if (newavail != oldavail || ppl_behind(page, newavail))
    ppl_adjust(static_cast<POOL>(pool), page, newavail);
  c.pstate |= DIRTY_PSTATE;
  return offs + (newavail > 15 ? 0x100000 : 0);
}

UINT free_block(PAGE page, UINT offs) {
  CACHE& c = mdata->cachectl[page];
  BYTE* pg = mdata->pagetable[page];
  MHDR& m = cached_mhdr(c, "free_block");
  UINT pool = m.boffs[0];
  UINT k = blkclass(word(pg, offs)[0]);
  UINT oldavail = m.availmap & MM_AVAILMASK;
  UINT newavail = oldavail;
  while (k <= 16) {
    UINT buddy = offs ^ mmgr_classbytes(k);
    uint32_t bw = buddy_word(pg, buddy);
    if (!(bw & FREEBIT) || blkclass(bw) != k) break;
    uint16_t succ = static_cast<uint16_t>(bw & 0xffff);
    uint16_t pred = static_cast<uint16_t>(word(pg, buddy)[1] & 0xffff);
    if (succ != MM_NOBLK) set_pred(pg, succ, pred);
    if (pred != MM_NOBLK)
      set_succ(pg, pred, succ);
    else
      m.boffs[k] = succ;
    if (m.boffs[k] == MM_NOBLK) newavail &= ~mmgr_classbytes(k);
    offs &= ~mmgr_classbytes(k);
    k++;
  }
  newavail |= mmgr_classbytes(k);
  store_availmap(m, newavail);
  bool empty = newavail > 0xfffff;
  if (empty) {
    if (!pool_temporary(pool) && oldavail > 15) pool_rem(static_cast<POOL>(pool), c.pframe);
  } else {
    uint16_t head = m.boffs[k];
    m.boffs[k] = static_cast<uint16_t>(offs / 16);
    if (!pool_temporary(pool) && oldavail <= 15) pool_add(static_cast<POOL>(pool), c.pframe);
    dirty_hdrpage(c.pframe);
    write_free(pg, offs, k, head, MM_NOBLK);
    if (head != MM_NOBLK) set_pred(pg, head, static_cast<uint16_t>(offs / 16));
    c.pxrefs--;
  }
  if (newavail != oldavail || ppl_behind(page, newavail)) ppl_adjust(static_cast<POOL>(pool), page, newavail);
  c.pstate |= DIRTY_PSTATE;
  return empty ? 1 : 0;
}

void build_mhdr(const CACHE* cp, MHDR* mhdrp) {
  *mhdrp = freeMHDR;
  BYTE* pg = mdata->pagetable[cp->page];
  if (blkclass(word(pg, 0)[0]) == MM_NCLASS) {
    mhdrp->availmap = 1;
    return;
  }
  UINT avail = 0;
  UINT off = 0;
  while (off < MM_PAGESIZE) {
    uint32_t* w = word(pg, off);
    UINT k = blkclass(w[0]);
    if (k < 1) cor::error("build_mhdr(): blksiz EQ 0: PAGE: %#x\n", cp->page);
    if (k > 16) cor::error("build_mhdr(): blksiz GE MAX: PAGE: %#x\n", cp->page);
    if ((w[0] & FREEBIT) && (w[1] & 0xffff) == MM_NOBLK) {
      mhdrp->boffs[k] = static_cast<uint16_t>(off / 16);
      avail |= mmgr_classbytes(k);
    }
    off += mmgr_classbytes(k);
    if (off > MM_PAGESIZE) cor::error("build_mhdr(): bad BHDR: %p PAGE: %#x\n", static_cast<void*>(w), cp->page);
  }
  mhdrp->availmap = avail;
}
