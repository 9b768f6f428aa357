// Vector storage in frames: pinning a register's block in its page, placing,
// growing, shrinking and freeing blocks, single elements, read-ahead
// requests, and the place of the boot vector.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"
#include "engine/vm/vmtypes.h"

namespace {

constexpr UINT MM_ROOMBIT = 0x100000;  // alloc_block: the frame still has room
constexpr UINT MM_OFFMASK = 0xfffff;
constexpr UINT MM_MAXTRIES = 1000000;

CACHE& ctl(PAGE p) { return mdata->cachectl[p]; }
uint64_t classbytes(UINT c) { return uint64_t{1} << (c + 3); }
UINT classbit(UINT c) { return 1u << (c + 3); }

BYTE* blockaddr(PAGE page, UINT voffs) { return mdata->pagetable[page] + size_t{voffs} * 16; }
VHDR* vhdr_of(CVID vec) { return reinterpret_cast<VHDR*>(blockaddr(vec->vpage, vec->voffs)); }

UINT thread_number() { return static_cast<UINT>(corkey_get(1)); }

// The page of the register's block, locked and referenced: the page named by
// vpage when it still holds vframe, else the frame's page found afresh.
PAGE reach(CVID vec) {
  PAGE p = vec->vpage;
  if (p && vec->vframe) {
    pglock_get(p);
    if (ctl(p).pframe == vec->vframe) {
      ctl(p).pxrefs++;
    } else {
      pglock_free(p);
      p = 0;
    }
  } else {
    p = 0;
  }
  if (!p) {
    p = findframe(vec->vframe, 0);
    vec->vpage = p;
  }
  waitpage(&ctl(p));
  return p;
}

// Makes the page the youngest unless mutex 8 is busy; the caller holds the
// page lock, so it may take mutex 8 only by a try.
void youngest_when_free(PAGE page) {
  cor_assert_held(CORLK_PAGE, page);
  if (!cormut_trylock(MM_AGEMUT)) return;
  agepage(page);
  cormut_unlock(MM_AGEMUT);
}

// Frees the block at byte offset offs of the locked page, consuming the
// reference that pinned it; deletes the frame when it became empty. Leaves
// the page unlocked.
void release_block(PAGE page, FRAME frame, UINT offs) {
  if (free_block(page, offs)) {
    pglock_free(page);
    oldframe(frame, page);
  } else {
    youngest_when_free(page);
    pglock_free(page);
  }
}

// Smallest class from `from` to 17 with a free block in the map; 0 when none.
UINT free_class(UINT availmap, UINT from) {
  for (UINT c = from; c <= MM_NCLASS; c++)
    if (availmap & classbit(c)) return c;
  return 0;
}

// The header of the frame of the locked, referenced page when the caller
// may place in it, null when the page no longer holds a frame of the pool
// (frame: the one it must hold, 0 any). A page seen through a list or a
// hint may have been taken for another frame in the meantime, even a
// header frame or another pool's. An empty frame is placeable only for the
// batch that reserved it (anypool): any other was emptied by a thread that
// released the page on its way to deleting the frame (oldframe), and a
// block placed meanwhile would go with it.
FHDR* placeable(PAGE page, POOL pool, bool anypool, FRAME frame) {
  const CACHE& c = ctl(page);
  if (c.pframe == 0 || is_hdrframe(c.pframe)) return nullptr;
  if (frame && c.pframe != frame) return nullptr;
  FHDR* fh = resident_fhdr(c.pframe);
  if (!fh) return nullptr;
  if (!anypool) {
    if ((fh->m.availmap & MM_AVAILMASK) > 0xfffff) return nullptr;
    if (fh->m.boffs[0] != pool) return nullptr;
    if (pool_threadbound(pool) &&
        std::atomic_ref<UINT>(const_cast<UINT&>(c.thrnum)).load(std::memory_order_relaxed) != thread_number())
      return nullptr;
  }
  return fh;
}
// The class to split for a block of class cls in such a page, or 0 when it
// is not placeable or its frame has no room.
UINT page_room(PAGE page, POOL pool, bool anypool, UINT cls, FRAME frame) {
  const FHDR* fh = placeable(page, pool, anypool, frame);
  return fh ? free_class(fh->m.availmap, cls) : 0;
}

// A thread-bound pool's page the thread may place in, left for another: its
// PP-lists catch up with its map.
void catch_up(PAGE page, POOL pool, FRAME frame) {
  if (!ppl_may_lag(pool)) return;
  const FHDR* fh = placeable(page, pool, false, frame);
  if (fh && ppl_behind(page, fh->m.availmap)) ppl_adjust(pool, page, fh->m.availmap);
}

// The page each thread last found room in for a block of a thread-bound
// pool (a page no other thread places in), tried before the pool's
// PP-lists, whose mutex all threads share: a parallel index build places
// one block per inverted list. The lists follow that page only once the
// thread leaves it, a release in it brings them up to date, or they change
// for another of the thread's pages (ppl_adjust), and it is made youngest
// only now and then, so that placements in a row take no lock but the
// page's own (and the header page's, once after each of its writes).
struct LastPage {
  PAGE page;
  FRAME frame;
  UINT placed;
};
constexpr UINT AGE_EVERY = 64;
thread_local LastPage last_page[MM_NPOOLS];

// Workers of a parallel batch placing blocks in a shared pool keep such a
// page too, and the pool's lists offer each of them a page none of the
// others keeps (the lists' heads, which every worker was offered, had the
// workers queue on the same few page locks). A thread without a slot, and
// every thread outside a batch, places as before.
constexpr UINT SPREAD_SLOTS = 16;
std::atomic<bool> spread_busy[SPREAD_SLOTS];
std::atomic<PAGE> spread_pages[SPREAD_SLOTS];
thread_local int spread_slot = -1;
// Such a worker makes a page it freed blocks in youngest only now and then
// (AGE_EVERY): each time takes mutex 8, whose line the workers passed round.
thread_local UINT spread_frees = 0;

void spread_keep(PAGE page) {
  if (spread_slot >= 0) spread_pages[spread_slot].store(page, std::memory_order_relaxed);
}

// Locks (unless held) and references a page taken from a hint or a list and
// waits for its transfer; false, with nothing kept, when it holds no frame.
bool take_page(PAGE page, bool locked) {
  if (!locked) pglock_get(page);
  if (ctl(page).pframe == 0) {
    if (!locked) pglock_free(page);
    return false;
  }
  ctl(page).pxrefs++;
  waitpage(&ctl(page));
  return true;
}

void drop_page(PAGE page, bool locked) {
  ctl(page).pxrefs--;
  if (!locked) pglock_free(page);
}

// Header, then the body as the register's flags ask.
void fill_block(CVID vec, VHDR* h, UINT bytes) {
  vec_mark(h, vec->vtype, vec->physlen, vec->eltsiz);
  if (vec->vflag & COPY_VFLAG)
    vec_copy_body(h, vec->srcp, bytes > 4 ? bytes - 4 : 0);
  else if ((vec->vflag & ZERO_VFLAG) && bytes > 4)
    std::memset(reinterpret_cast<BYTE*>(h) + 4, 0, bytes - 4);
}

// Byte offset of element elt in the block with header h at the width
// `width` (0: the header's); fatal when the element does not lie inside the
// buddy block.
UINT elt_offset(const VHDR* h, PELT elt, UINT width, const char* who) {
  UINT w = width ? width : 1u << h->elt_siz();
  uint64_t off = w == 8 ? uint64_t{8} * elt : 4 + (uint64_t{elt} - 1) * w;
  UINT k = h->blksiz();
  if (elt == 0 || k < 1 || k > MM_NCLASS || off + w > classbytes(k))
    cor::error("%s(): elt %u outside the block: VHDR: %#x\n", who, elt, h->word);
  return static_cast<UINT>(off);
}

UBINT read_elt(const VHDR* h, PELT elt, UINT width, const char* who) {
  UINT w = width ? width : 1u << h->elt_siz();
  UINT off = elt_offset(h, elt, w, who);
  UBINT v = 0;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(h) + off, w);
  return v;
}

void write_elt(VHDR* h, PELT elt, UINT width, UBINT value, const char* who) {
  UINT w = width ? width : 1u << h->elt_siz();
  UINT off = elt_offset(h, elt, w, who);
  std::memcpy(reinterpret_cast<BYTE*>(h) + off, &value, w);
}

void mark_dirty(PAGE page) {
  pglock_get(page);
  ctl(page).pstate |= DIRTY_PSTATE;
  pglock_free(page);
}

// Reads (width 8 for compound elements, 0 for the block's own) element elt
// of the register's block: pinned without a lock, else through its page.
UBINT get_elt(CVID vec, PELT elt, UINT width, const char* who) {
  if (vec->xrefs) return read_elt(vhdr_of(vec), elt, width, who);
  PAGE p = reach(vec);
  UBINT v = read_elt(vhdr_of(vec), elt, width, who);
  drop_page(p, false);
  return v;
}

void put_elt(CVID vec, PELT elt, UINT width, UBINT value, const char* who) {
  if (vec->xrefs) {
    write_elt(vhdr_of(vec), elt, width, value, who);
    mark_dirty(vec->vpage);
    return;
  }
  PAGE p = reach(vec);
  write_elt(vhdr_of(vec), elt, width, value, who);
  ctl(p).pstate |= DIRTY_PSTATE;
  drop_page(p, false);
}

PAGE novec_page(FRAME frame, UINT boff, const char* who) {
  if (boff > 0xffff) cor::error("%s(): FRAME: %#x bad offset: %#x\n", who, frame, boff);
  return findframe(frame, 0);
}

// The place of a register's block that is about to be replaced; it must be
// pinned, since its page is used without a lookup.
struct Held {
  PAGE page;
  FRAME frame;
  UINT offs;
};
Held held_block(CVID vec, const char* who) {
  if (vec->xrefs == 0) cor::error("%s(): REGNUM: %u block not addressed\n", who, vec->regnum);
  return Held{vec->vpage, vec->vframe, vec->voffs * 16};
}

// Moves the register's pinned block to a block of the class of bytes.
VHDR* moveblk(CVID vec, UINT bytes, bool grow) {
  auto [opage, oframe, ooffs] = held_block(vec, grow ? "expblk" : "shrinkblk");
  UINT cls = size(bytes);
  pglock_get(opage);
  FHDR* fh = resident_fhdr(oframe);
  auto pool = static_cast<POOL>(fh->m.boffs[0]);
  UINT what = free_class(fh->m.availmap, cls) ? 1 : 0;
  pglock_free(opage);

  VHDR* nh = getblk(vec, pool, bytes, what);
  const auto* oh = reinterpret_cast<const VHDR*>(mdata->pagetable[opage] + ooffs);
  UINT ncls = nh->blksiz();
  uint64_t n = grow ? (uint64_t{oh->length()} << oh->elt_siz()) + 8 : bytes;
  // 1-, 2- and 4-byte elements use 4 bytes less than the count above; never
  // read or write past either block.
  n = std::min({n, classbytes(oh->blksiz()), classbytes(ncls)});
  cor_memcopy(nh, oh, n);
  nh->set_blksiz(ncls);

  pglock_get(opage);
  release_block(opage, oframe, ooffs);
  return nh;
}

}  // namespace

VHDR* getaddr(CVID vec) {
  if (vec->xrefs) {
    vec->xrefs++;
    return vhdr_of(vec);
  }
  PAGE p = reach(vec);
  if (vec->vflag & DIRTY_VFLAG) {
    ctl(p).pstate |= DIRTY_PSTATE;
    vec->vflag &= ~DIRTY_VFLAG;
  }
  pglock_free(p);
  vec->xrefs = 1;
  return vhdr_of(vec);
}

void freeaddr(CVID vec) {
  if (vec->xrefs == 0) cor::error("freeaddr(): REGNUM: %u not addressed\n", vec->regnum);
  if (vec->xrefs != 1) {
    vec->xrefs--;
    return;
  }
  PAGE p = vec->vpage;
  pglock_get(p);
  ctl(p).pxrefs--;
  if (vec->vflag & DIRTY_VFLAG) {
    ctl(p).pstate |= DIRTY_PSTATE;
    vec->vflag &= ~DIRTY_VFLAG;
  }
  pglock_free(p);
  vec->xrefs = 0;
}

UINT getvhdr(CVID vec) {
  // A pinned register already holds its page: a further pin only counts up.
  if (vec->xrefs) {
    UINT w = vhdr_of(vec)->word;
    if (vec->vflag & PINKID_VFLAG) {
      vec->xrefs++;
      vec->vflag &= ~PINKID_VFLAG;
    }
    return w;
  }
  PAGE p = reach(vec);
  UINT w = vhdr_of(vec)->word;
  if (vec->vflag & PINKID_VFLAG) {
    vec->xrefs = 1;
    vec->vflag &= ~PINKID_VFLAG;
  } else {
    ctl(p).pxrefs--;
  }
  pglock_free(p);
  return w;
}

void dirtyaddr(CVID vec) {
  // Unpinned, vpage is only a hint: marking another page would lose the change.
  if (vec->xrefs == 0) {
    PAGE p = reach(vec);
    ctl(p).pstate |= DIRTY_PSTATE;
    drop_page(p, false);
    return;
  }
  mark_dirty(vec->vpage);
}

VHDR* getblk(CVID vec, POOL pool, UINT bytes, UINT what) {
  if (bytes > MM_PAGESIZE) cor::error("getblk(): bytes GT MAX: %u\n", bytes);
  UINT cls = size(bytes);
  bool same = (vec->vflag & SAMEPAGE_VFLAG) && what != 2;
  if (same) {
    if (!vec->vpage) cor::error("getblk(): SAMEPAGE without a PAGE\n");
    what = 1;
  }
  PAGE page = 0;
  UINT from = 0;  // class split for the block
  const bool spread = !pool_threadbound(pool) && spread_slot >= 0;
  LastPage* last =
      !same && what != 2 && cls <= 16 && (pool_threadbound(pool) || spread) ? &last_page[pool] : nullptr;
  bool hinted = false, scanned = false;
  for (UINT tries = 0;; tries++) {
    if (tries > MM_MAXTRIES) cor::error("getblk(): no room found: POOL: %u class: %u\n", pool, cls);
    // The reserved page of a batch takes every block, a whole-frame one too.
    if (cls > 16 && !same) {
      page = newframe(pool);
      waitpage(&ctl(page));
      from = MM_NCLASS;
      break;
    }
    if (what == 1 && vec->vpage) {
      page = vec->vpage;
      if (take_page(page, same)) {
        from = page_room(page, pool, same, cls, same ? 0 : vec->vframe);
        if (from) break;
        drop_page(page, same);
      }
      if (same)
        cor::error("getblk(): no room in SAMEPAGE: PAGE: %u FRAME: %#x class: %u\n", page, ctl(page).pframe, cls);
      what = 0;
    }
    if (last && last->page) {
      // Only tried: the caller may hold the page itself.
      const PAGE lp = std::exchange(last->page, 0);
      if (lp <= mdata->pagecount && pglock_tryget(lp)) {
        if (take_page(lp, true)) {
          from = page_room(lp, pool, false, cls, last->frame);
          if (from) {
            page = lp;
            last->page = lp;
            hinted = true;
            break;
          }
          catch_up(lp, pool, last->frame);
          drop_page(lp, false);
        } else {
          pglock_free(lp);
        }
      }
    }
    scanned = true;
    page = ppl_scan(pool, cls);
    if (page) {
      if (!take_page(page, false)) continue;
    } else {
      FRAME f = pool_threadbound(pool) ? 0 : pdb_scan(pool, cls);
      if (!f) {
        page = newframe(pool);
        waitpage(&ctl(page));
        from = MM_NCLASS;
        break;
      }
      // Deleted since the scan: look again.
      page = findframe(f, 1);
      if (!page) continue;
    }
    from = page_room(page, pool, false, cls, 0);
    if (from) break;
    // Lists that lag behind the map would offer this page again.
    catch_up(page, pool, 0);
    // Lists that contradict the page would offer it until the tries run out.
    if (ppl_astray(pool, page, cls))
      cor::error("getblk(): PP-list astray: POOL: %u class: %u PAGE: %u FRAME: %#x listed: %#x thread: %u\n", pool, cls,
                 page, ctl(page).pframe, mdata->pplarys[page].listed, thread_number());
    drop_page(page, false);
  }

  if (what == 2) return reinterpret_cast<VHDR*>(mdata->pagetable[page]);

  UINT r = alloc_block(page, cls, from, hinted);
  UINT off = r & MM_OFFMASK;
  auto* h = reinterpret_cast<VHDR*>(mdata->pagetable[page] + off);
  fill_block(vec, h, bytes);
  FRAME frame = ctl(page).pframe;
  if (last && scanned) {
    *last = LastPage{page, frame, 0};
    if (spread) spread_keep(page);
  }
  if (!same) {
    bool noaddr = vec->vflag & NOADDR_VFLAG;
    if ((r & MM_ROOMBIT) && !noaddr && (!hinted || ++last->placed % AGE_EVERY == 0)) youngest_when_free(page);
    if (noaddr) ctl(page).pxrefs--;
    pglock_free(page);
  }
  vec->vframe = frame;
  vec->voffs = off / 16;
  vec->vpage = page;
  return h;
}

void mm_spread_placements(bool on) {
  if (on == (spread_slot >= 0)) return;
  for (UINT p = 0; p < MM_NPOOLS; p++)
    if (!pool_threadbound(p)) last_page[p] = LastPage{};
  if (!on) {
    spread_pages[spread_slot].store(0, std::memory_order_relaxed);
    spread_busy[spread_slot].store(false, std::memory_order_release);
    spread_slot = -1;
    return;
  }
  for (UINT k = 0; k < SPREAD_SLOTS; k++) {
    bool idle = false;
    if (spread_busy[k].compare_exchange_strong(idle, true, std::memory_order_acquire)) {
      spread_slot = static_cast<int>(k);
      return;
    }
  }
}

bool mm_spread_taken(PAGE page) {
  if (spread_slot < 0) return false;
  for (UINT k = 0; k < SPREAD_SLOTS; k++)
    if (static_cast<int>(k) != spread_slot && spread_pages[k].load(std::memory_order_relaxed) == page) return true;
  return false;
}

PAGE findblk(CVID vec, POOL pool, UINT bytes) { return page_of(getblk(vec, pool, bytes, 2)); }

void freeblk(PAGE page) {
  // A page reserved on a new frame and left unused: the empty frame goes.
  FRAME f = ctl(page).pframe;
  FHDR* fh = resident_fhdr(f);
  if (fh && (fh->m.availmap & MM_AVAILMASK) > 0xfffff) {
    pglock_free(page);
    oldframe(f, page);
    return;
  }
  drop_page(page, false);
}

VHDR* newblk(CVID vec, UINT bytes) {
  UINT what = 0;
  if (vec->otype != 0) {
    auto [page, frame, offs] = held_block(vec, "newblk");
    UINT cls = size(bytes);
    pglock_get(page);
    FHDR* fh = resident_fhdr(frame);
    auto* h = reinterpret_cast<VHDR*>(mdata->pagetable[page] + offs);
    if (fh->m.boffs[0] == vec->pool) {
      if (h->blksiz() == cls) {
        ctl(page).pstate |= DIRTY_PSTATE;
        fill_block(vec, h, bytes);
        if (vec->vflag & NOADDR_VFLAG) {
          ctl(page).pxrefs--;
          vec->xrefs = 0;
        } else {
          vec->xrefs = 1;
        }
        pglock_free(page);
        return h;
      }
      what = free_class(fh->m.availmap, cls) ? 1 : 0;
    }
    release_block(page, frame, offs);
  }
  VHDR* h = getblk(vec, vec->pool, bytes, what);
  vec->xrefs = (vec->vflag & NOADDR_VFLAG) ? 0 : 1;
  return h;
}

VHDR* expblk(CVID vec, UINT bytes) { return moveblk(vec, bytes, true); }

VHDR* shrinkblk(CVID vec, UINT bytes) { return moveblk(vec, bytes, false); }

void removeblks(SORTWORK4* list, UINT N) {
  if (N == 0) return;
  FRAME frame = list[0].eid;
  // A cached frame stays cached under its page lock: mutex 12, which every
  // worker freeing blocks would queue on, is taken only for a frame not
  // cached, which must not be faulted in meanwhile.
  PAGE page = findpage(frame);
  if (!page) {
    cormut_lock(MM_FAULTMUT);
    page = findpage(frame);
    if (page) cormut_unlock(MM_FAULTMUT);
  }
  if (!page) {
    cormut_lock(MM_FRAMEMUT);
    FHDR* fh = faulthdr(frame);
    PAGE hp = page_of(fh);
    if (fh->m.availmap & 1) {
      // One block fills the frame: nothing in it needs reading. The header
      // reference stands for the frame's own, which oldframe drops.
      pglock_free(hp);
      cormut_unlock(MM_FRAMEMUT);
      oldframe(frame, 0);
      cormut_unlock(MM_FAULTMUT);
      return;
    }
    ctl(hp).pxrefs--;
    pglock_free(hp);
    cormut_unlock(MM_FRAMEMUT);
    cormut_unlock(MM_FAULTMUT);
    page = findframe(frame, 0);
  }
  waitpage(&ctl(page));
  const BYTE* pg = mdata->pagetable[page];
  UINT empty = 0;
  for (UINT i = 0; i < N; i++) {
    UINT tid = list[i].tid;
    if (empty) cor::error("removeblks(): FRAME: %#x empty before block %u of %u\n", frame, i + 1, N);
    if (tid > 0xfffe) cor::error("removeblks(): FRAME: %#x bad offset: %#x\n", frame, tid);
    if (reinterpret_cast<const VHDR*>(pg + tid * 16)->availbit())
      cor::error("removeblks(): FRAME: %#x block %#x is free\n", frame, tid);
    ctl(page).pxrefs++;
    empty = free_block(page, tid * 16);
  }
  ctl(page).pxrefs--;
  if (empty) {
    pglock_free(page);
    oldframe(frame, page);
  } else {
    if (spread_slot < 0 || ++spread_frees % AGE_EVERY == 0) youngest_when_free(page);
    pglock_free(page);
  }
}

UBINT getcmpelt(CVID vec, PELT elt) { return get_elt(vec, elt, 8, "getcmpelt"); }

void putcmpelt(CVID vec, PELT elt, UELT value) {
  if (vec->xrefs == 0 && (vec->vflag & REREAD_VFLAG)) regetcmpelt(vec);
  put_elt(vec, elt, 8, value.ueltval, "putcmpelt");
}

void regetcmpelt(CVID vec) {
  if (vec->parent == vec->regnum) cor::error("regetcmpelt(): REGNUM: %u is its own parent\n", vec->regnum);
  VMREG* parent = vec + (static_cast<int64_t>(vec->parent) - static_cast<int64_t>(vec->regnum));
  // A pinned parent's block cannot have moved under its pin.
  if ((parent->vflag & REREAD_VFLAG) && parent->xrefs == 0) regetcmpelt(parent);
  UELT e{getcmpelt(parent, vec->elt)};
  if (!e.etype())
    cor::error("regetcmpelt(): REGNUM: %u elt %u of its parent holds no block: %#llx\n", vec->regnum, vec->elt,
               static_cast<unsigned long long>(e.ueltval));
  vec->voffs = e.offset();
  vec->vframe = e.frame();
}

UBINT getpelt(CVID vec, PELT elt) { return get_elt(vec, elt, 0, "getpelt"); }

void putpelt(CVID vec, PELT elt, UBINT value) { put_elt(vec, elt, 0, value, "putpelt"); }

UBINT getpelt_novec(FRAME frame, UINT boff, PELT elt) {
  PAGE p = novec_page(frame, boff, "getpelt_novec");
  UBINT v = read_elt(reinterpret_cast<const VHDR*>(blockaddr(p, boff)), elt, 0, "getpelt_novec");
  drop_page(p, false);
  return v;
}

void putpelt_novec(FRAME frame, UINT boff, PELT elt, UBINT value) {
  PAGE p = novec_page(frame, boff, "putpelt_novec");
  write_elt(reinterpret_cast<VHDR*>(blockaddr(p, boff)), elt, 0, value, "putpelt_novec");
  ctl(p).pstate |= DIRTY_PSTATE;
  drop_page(p, false);
}

UINT nextaddrs(SORTWORK4* list, UINT N) {
  corsort_s4(list, N, 3);
  // One entry per frame, as (tid frame, eid request); carried-over entries
  // (request 0) sort first and so win.
  UINT cnt = 0;
  for (UINT i = 0; i < N; i++) {
    if (cnt && list[cnt - 1].tid == list[i].eid) continue;
    list[cnt++] = SORTWORK4{list[i].eid, list[i].tid};
  }
  for (UINT i = 0; i < cnt; i++)
    if (list[i].eid && youthpage(list[i].tid)) list[i].eid = 0;
  // Seen or cached frames first, the others in request order.
  corsort_s4(list, cnt, 3);
  UINT queued = 0;
  bool full = false;
  for (UINT i = 0; i < cnt; i++) {
    FRAME f = list[i].tid;
    if (list[i].eid && !full) {
      if (enqueframe(f))
        full = true;
      else
        queued++;
    }
    list[i] = SORTWORK4{0, f};
  }
  CorMutexGuard g(MM_STATMUT);
  // A full queue: only the requests that went out count as issued.
  mdata->framestats[ST_RAHISSUES] += full ? queued : cnt;
  if (full) return 0;
  mdata->framestats[ST_RAHNOQUE] += cnt - queued;
  return cnt;
}

void nextaddr(FRAME frame) {
  if (!youthpage(frame)) enqueframe(frame);
}

UINT rootframe() { return 2; }

UINT rootoffset() { return 0; }
