// Vector creation, removal, copy, move and sizing: the only places besides
// the page manager that write block headers, and the only ones that write a
// child's address into its parent.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"
#include "engine/vm/vmint.h"

namespace {

BYTE* bytes_of(VHDR* h) { return reinterpret_cast<BYTE*>(h); }

// Byte offset of element e in a block of w-byte elements.
size_t elt_off(UINT w, PELT e) { return w == 8 ? size_t{8} * e : 4 + size_t{e - 1} * w; }

UELT elt8(const VHDR* h, PELT j) {
  UELT e;
  std::memcpy(&e.ueltval, reinterpret_cast<const BYTE*>(h) + size_t{8} * j, 8);
  return e;
}
void put_elt8(VHDR* h, PELT j, UELT e) { std::memcpy(bytes_of(h) + size_t{8} * j, &e.ueltval, 8); }

bool stored_compound(UELT e) { return e.etype() && e.ctype(); }

UINT log2_eltsize(UINT eltsize, const char* who) {
  switch (eltsize) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: cor::error("%s(): bad eltsize: %u\n", who, eltsize);
  }
}

// Frees (offset, frame) pairs frame by frame.
void free_pairs(SORTWORK4* list, UINT n) {
  corsort_s4(list, n, 3);
  UINT i = 0;
  do {
    UINT j = i;
    while (j < n && list[j].eid == list[i].eid) j++;
    removeblks(list + i, j - i);
    i = j;
  } while (i < n);
}

// The block's address, pinned, whatever the pin count was: a caller's pin is
// kept, else the block stays pinned once (DIRTY_VFLAG set first, so the page
// is marked).
VHDR* address_kept(CVID vec) {
  if (vec->xrefs == 0) {
    vec->vflag |= DIRTY_VFLAG;
    return getaddr(vec);
  }
  VHDR* h = getaddr(vec);
  vec->xrefs--;
  return h;
}

// Moves the pinned block to one of `bytes`; the parent follows.
VHDR* move_block(CVID vec, UINT bytes, bool grow) {
  FRAME f = vec->vframe;
  UINT o = vec->voffs;
  VHDR* h = grow ? expblk(vec, bytes) : shrinkblk(vec, bytes);
  if (f != vec->vframe || o != vec->voffs) vec_setparent(vec);
  return h;
}

// Removes every descendant of the compound-like register: leaf blocks
// collected and freed frame by frame, compound children one by one. With
// `clear` the elements become 0 (the block is kept).
void remove_kids(CVID vec, bool clear) {
  VHDR* h = getaddr(vec);
  UINT len = h->length();
  VM_ENV env = env_of(vec);
  SORTWORK4* buf = env->rembuf;
  VMREG* base = reg_base(vec);
  UINT n = 0;
  for (PELT j = 1; j <= len; j++) {
    UELT e = elt8(h, j);
    if (stored_compound(e)) continue;
    if (e.etype()) {
      buf[n++] = SORTWORK4{e.offset(), e.frame()};
      if (n == env->rembufsiz) {
        free_pairs(buf, n);
        n = 0;
      }
    }
    if (VMREG* kid = reg_lookup(base, vec->regnum, j)) vec_freereg(kid);
  }
  if (n) free_pairs(buf, n);
  for (PELT j = 1; j <= len; j++) {
    if (!stored_compound(elt8(h, j))) continue;
    VID kid = vec_get1(vec, j);
    vec_remove(kid, 1);
    kid->inuse--;
    vec_freefamily(kid, 1);
    vec_freereg(kid);
  }
  vec->vflag &= ~KIDS_VFLAG;
  if (clear && len) {
    std::memset(bytes_of(h) + 8, 0, size_t{8} * len);
    vec->vflag |= DIRTY_VFLAG;
  }
  freeaddr(vec);
}

// The register names nothing: atomic 0.
void make_empty(CVID vec) {
  vec->vtype = ATOMIC_TYPE;
  vec->vvalue = 0;
  vec->ctx_valid = 0;
  vec->physlen = 0;
  vec->elt_count = 0;
  vec->vframe = 0;
  vec->voffs = 0;
  vec->vpage = 0;
}

}  // namespace

void vec_takeblock(CVID dst, CVID src) {
  dst->vtype = src->vtype;
  dst->eltsiz = src->eltsiz;
  dst->physlen = src->physlen;
  dst->vframe = src->vframe;
  dst->voffs = src->voffs;
  dst->vpage = src->vpage;
}

void vec_setparent(CVID vec) {
  UELT e{vec->vtype == ATOMIC_TYPE ? vec->vvalue : uelt_child(vec->vframe, vec->voffs, vec->vtype).ueltval};
  vec_putelt(parent_of(vec), vec->elt, e);
}

// The connection's temporary vector and block-cache vectors: blocks of the
// temporary pool that attach made and that stay pinned until detach.
static bool own_temporary(CVID vec) {
  VM_ENV env = env_of(vec);
  if (!env || vec->xrefs == 0) return false;
  if (vec->regnum == env->tempreg) return true;
  for (REGNUM r : env->tv_cache)
    if (r == vec->regnum) return true;
  return false;
}

void vec_putelt(CVID vec, PELT elt, UELT e) {
  // A pinned temporary block cannot be stolen and is never part of a
  // checkpoint: its page is marked when the pin goes. Elsewhere the mark must
  // come with the change, or a checkpoint could hold a parent naming a block
  // already freed.
  if (!own_temporary(vec)) {
    putcmpelt(vec, elt, e);
    return;
  }
  VHDR* h = getaddr(vec);
  vec->xrefs--;
  if (elt == 0 || elt > h->length()) cor::error("vec_putelt(): REGNUM: %u elt %u outside %u\n", vec->regnum, elt, h->length());
  put_elt8(h, elt, e);
  vec->vflag |= DIRTY_VFLAG;
}

void vec_unpin(CVID vec) {
  if (vec->xrefs == 0) return;
  vec->xrefs = 1;
  freeaddr(vec);
}

UINT vec_blkbytes(PELT elts, UINT eltsize) { return eltsize == 8 ? 8 + 8 * elts : 4 + elts * eltsize; }

VHDR* vec_create(CVID vec, VTYPE type, PELT elts, UINT eltsize) {
  log2_eltsize(eltsize, "vec_create");
  if (elts > VHDR_MAXLEN) cor::error("vec_create(): elts GT MAX: %u\n", elts);
  UINT bytes = vec_blkbytes(elts, eltsize);
  if (bytes > MM_PAGESIZE) cor::error("vec_create(): bytes GT MAX: %u\n", bytes);
  UINT bsiz = size(bytes);
  VTYPE old = vec->vtype;
  VHDR* h = nullptr;
  bool from_cache = false;
  if (vec->pool == TEMPVEC_POOL) {
    bool reuse = old >= 1 && old <= 8 && size(vec_blkbytes(vec->physlen, vec->eltsiz)) == bsiz && vec_temp_block(vec);
    if (!reuse && old != ATOMIC_TYPE) {
      vec_remove(vec, 1);
      old = ATOMIC_TYPE;
    }
    if (vec_gettvcvec(vec, bsiz, reuse)) {
      from_cache = true;
      vec->vflag |= DIRTY_VFLAG;
      if (vec->xrefs == 0) {
        h = getaddr(vec);
      } else {
        vec->xrefs = 1;
        h = getaddr(vec);
        vec->xrefs = 1;
      }
      vec_mark(h, type, elts, eltsize);
      if (vec->vflag & COPY_VFLAG)
        vec_copy_body(h, vec->srcp, bytes - 4);
      else if (vec->vflag & ZERO_VFLAG)
        std::memset(bytes_of(h) + 4, 0, bytes - 4);
      if (vec->vflag & NOADDR_VFLAG) freeaddr(vec);
    }
  }
  if (!from_cache) {
    if (old != ATOMIC_TYPE) {
      if (vec->xrefs == 0) getaddr(vec);
      if (old > 8) remove_kids(vec, false);
    }
  }
  vec->vtype = type;
  vec->eltsiz = eltsize;
  vec->physlen = elts;
  vec->ctx_valid = 0;
  vec->elt_count = type == CMPND_TYPE ? elts : 0;
  vec->vvalue = 0;
  if (!from_cache) {
    vec->otype = old;
    h = newblk(vec, bytes);
  }
  vec->otype = ATOMIC_TYPE;
  vec->vflag &= SMALLSEG_VFLAG;
  vec_setparent(vec);
  return h;
}

void vec_createm(REGNUM* kids, CVID vec, VTYPE type, POOL pool, UINT esiz, PELT cnt) {
  log2_eltsize(esiz, "vec_createm");
  VHDR* vh = getaddr(vec);
  if (cnt > vh->length()) cor::error("vec_createm(): REGNUM: %u cnt %u GT %u\n", vec->regnum, cnt, vh->length());
  // Children that hold blocks are removed first: nothing may take a page
  // lock while the batch's page is reserved.
  uint64_t total = 0;
  for (PELT j = 1; j <= cnt; j++) {
    if (elt8(vh, j).etype()) {
      VID old = vec_get1(vec, j);
      vec_remove(old, 2);
      old->inuse--;
    }
    if (kids[j] > VHDR_MAXLEN) cor::error("vec_createm(): elts GT MAX: %u\n", kids[j]);
    total += uint64_t{1} << (size(vec_blkbytes(kids[j], esiz)) + 3);
  }
  if (total > MM_PAGESIZE) cor::error("vec_createm(): batch GT one page: %llu\n", static_cast<unsigned long long>(total));
  if (cnt) {
    VMREG holder{};
    PAGE page = findblk(&holder, pool, static_cast<UINT>(total));
    for (PELT j = 1; j <= cnt; j++) {
      VID kid = vec_get1(vec, j);
      kid->vtype = type;
      kid->elt_count = type == CMPND_TYPE ? kids[j] : 0;
      kid->eltsiz = esiz;
      kid->physlen = kids[j];
      kid->ctx_valid = 0;
      kid->otype = ATOMIC_TYPE;
      kid->vvalue = 0;
      kid->pool = pool;
      kid->vpage = page;
      kid->vflag |= SAMEPAGE_VFLAG;
      newblk(kid, vec_blkbytes(kids[j], esiz));
      kid->vflag &= SMALLSEG_VFLAG;
      kids[j] = kid->regnum;
    }
    freeblk(page);
    VMREG* base = reg_base(vec);
    for (PELT j = 1; j <= cnt; j++) {
      const VMREG& k = base[kids[j]];
      put_elt8(vh, j, uelt_child(k.vframe, k.voffs, type));
    }
  }
  vec->vflag |= DIRTY_VFLAG;
  freeaddr(vec);
}

void vec_atomic(CVID vec, UBINT value) {
  if (value >> 63) cor::error("vec_atomic(): REGNUM: %u value too big: %#llx\n", vec->regnum,
                              static_cast<unsigned long long>(value));
  if (vec->vtype != ATOMIC_TYPE) vec_remove(vec, 1);
  vec->vvalue = value;
  vec->ctx_valid = 0;
  vec_setparent(vec);
}

void vec_remove(CVID vec, UINT how) {
  if (vec->vtype == ATOMIC_TYPE) {
    if (vec->vvalue == 0) return;
    vec->vvalue = 0;
    vec->ctx_valid = 0;
    if (how == 2) vec_setparent(vec);
    return;
  }
  if (vec->vtype > 8) remove_kids(vec, how == 0);
  vec->vvalue = 0;
  vec->ctx_valid = 0;
  if (how == 0) return;
  vec_unpin(vec);
  if (vec->pool != TEMPVEC_POOL || vec_puttvcvec(vec) != 0) {
    SORTWORK4 one{vec->voffs, vec->vframe};
    free_pairs(&one, 1);
  }
  make_empty(vec);
  if (how == 2) vec_setparent(vec);
}

void vec_removeblks(SORTWORK4* list, UINT N) { free_pairs(list, N); }

void vec_copy(CVID dst, CVID src) {
  dst->vflag = (dst->vflag & ~SMALLSEG_VFLAG) | (src->vflag & SMALLSEG_VFLAG);
  switch (src->vtype) {
    case ATOMIC_TYPE:
      vec_atomic(dst, src->vvalue);
      return;
    case BIT_TYPE:
    case BYTE_TYPE:
    case MAP_TYPE: {
      VHDR* sh = getaddr(src);
      dst->vflag |= COPY_VFLAG | NOADDR_VFLAG;
      dst->srcp = sh;
      vec_create(dst, src->vtype, sh->length(), 1u << sh->elt_siz());
      dst->srcp = nullptr;
      freeaddr(src);
      return;
    }
    case CMPND_TYPE:
    case CONNECT_TYPE: {
      VHDR* sh = getaddr(src);
      UINT len = sh->length();
      UINT esz = 1u << sh->elt_siz();
      freeaddr(src);
      POOL own = dst->pool;
      if (src->vtype == CONNECT_TYPE && own != TEMPVEC_POOL && own != FLATREL_POOL) dst->pool = CONNECT_POOL;
      dst->vflag |= ZERO_VFLAG;
      VHDR* dh = vec_create(dst, src->vtype, len, esz);
      dst->pool = own;
      if (src->vtype == CONNECT_TYPE) dst->elt_count = src->elt_count;
      vec_freefamily(src, 1);
      sh = getaddr(src);
      for (PELT j = 1; j <= len; j++) {
        UELT e = elt8(sh, j);
        if (!e.etype()) {
          if (e.ueltval) {
            put_elt8(dh, j, e);
            dst->vflag |= DIRTY_VFLAG;
          }
          continue;
        }
        src->vflag |= PINKID_VFLAG;
        VID skid = vec_get1(src, j);
        VID dkid = vec_get1(dst, j);
        vec_copy(dkid, skid);
        dkid->inuse--;
        vec_freereg(dkid);
        if (skid->vtype != ATOMIC_TYPE) freeaddr(skid);
        if (--skid->inuse == 0) vec_freereg(skid);
      }
      freeaddr(src);
      freeaddr(dst);
      return;
    }
    default:
      return;
  }
}

void vec_move(CVID dst, CVID src) {
  if (src->xrefs) cor::error("vec_move(): REGNUM: %u source addressed: %u\n", src->regnum, src->xrefs);
  if (dst->vtype != ATOMIC_TYPE) vec_remove(dst, 1);
  dst->vflag = (dst->vflag & ~SMALLSEG_VFLAG) | (src->vflag & SMALLSEG_VFLAG);
  dst->pool = src->pool;
  dst->vvalue = src->vvalue;
  dst->elt_count = src->elt_count;
  vec_takeblock(dst, src);
  dst->ctx_valid = 0;
  if (src->vtype > 8) vec_freefamily(src, 1);
  make_empty(src);
  vec_setparent(src);
  vec_setparent(dst);
}

void vec_move_into(CVID dst, CVID src) {
  if (src->vtype == ATOMIC_TYPE || src->pool == dst->pool) {
    vec_move(dst, src);
    return;
  }
  vec_remove(dst, 2);
  vec_copy(dst, src);
  vec_remove(src, 2);
}

VHDR* expandvec(CVID vec, UINT bytes) {
  address_kept(vec);
  return move_block(vec, bytes, true);
}

VHDR* shrinkvec(CVID vec, UINT bytes) {
  address_kept(vec);
  return move_block(vec, bytes, false);
}

void vec_zero(CVID vec, PELT elt) { putcmpelt(vec, elt, UELT{0}); }

UBINT vec_size(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  if (vec->vtype <= 8) return vec_blkbytes(vec->physlen, vec->eltsiz);
  VHDR* h = getaddr(vec);
  UINT len = h->length();
  UBINT total = vec_blkbytes(len, 8);
  for (PELT j = 1; j <= len; j++) {
    if (!elt8(h, j).etype()) continue;
    VID kid = vec_get1(vec, j);
    total += vec_size(kid);
    kid->inuse--;
  }
  freeaddr(vec);
  return total;
}

void insertpelt(CVID vec, PELT elt, PELT elts) {
  UINT n = vec->physlen;
  if (elt == 0 || elt > n + 1 || uint64_t{n} + elts > VHDR_MAXLEN)
    cor::error("insertpelt(): REGNUM: %u elt %u elts %u physlen %u\n", vec->regnum, elt, elts, n);
  UINT n2 = n + elts;
  UINT w = vec->eltsiz;
  UINT bytes = vec_blkbytes(n2, w);
  if (vec->vtype > 8 && elt <= n) vec_freefamily(vec, elt);
  VHDR* h = address_kept(vec);
  if ((uint64_t{1} << (h->blksiz() + 3)) < bytes) h = move_block(vec, bytes, true);
  BYTE* b = bytes_of(h);
  std::memmove(b + elt_off(w, elt + elts), b + elt_off(w, elt), size_t{n - elt + 1} * w);
  std::memset(b + elt_off(w, elt), 0, size_t{elts} * w);
  h->set_length(n2);
  vec->physlen = n2;
  if (vec->vtype == CMPND_TYPE) vec->elt_count = n2;
  dirtyaddr(vec);
}

void deletepelt(CVID vec, PELT elt, PELT elts) {
  UINT n = vec->physlen;
  if (elt == 0 || uint64_t{elt} + elts - 1 > n)
    cor::error("deletepelt(): REGNUM: %u elt %u elts %u physlen %u\n", vec->regnum, elt, elts, n);
  if (elts == 0) return;
  VHDR* h = address_kept(vec);
  if (vec->vtype > 8) {
    for (PELT j = elt + elts - 1; j >= elt; j--) {
      if (!elt8(h, j).etype()) continue;
      VID kid = vec_get1(vec, j);
      vec_remove(kid, 1);
      kid->inuse--;
      vec_freefamily(kid, 1);
      vec_freereg(kid);
    }
    vec_freefamily(vec, elt);
  }
  UINT w = vec->eltsiz;
  UINT n2 = n - elts;
  BYTE* b = bytes_of(h);
  std::memmove(b + elt_off(w, elt), b + elt_off(w, elt + elts), size_t{n - elt - elts + 1} * w);
  h->set_length(n2);
  vec->physlen = n2;
  if (vec->vtype == CMPND_TYPE) vec->elt_count = n2;
  UINT bytes = vec_blkbytes(n2, w);
  if (h->blksiz() >= 2 && (uint64_t{1} << (h->blksiz() + 2)) >= bytes) move_block(vec, bytes, false);
  dirtyaddr(vec);
}

namespace {

std::atomic<bool> runs_one_pass{true};

// A kid's blocks freed and its register dropped, as deletepelt does.
void drop_kid(CVID vec, PELT j) {
  VID kid = vec_get1(vec, j);
  vec_remove(kid, 1);
  kid->inuse--;
  vec_freefamily(kid, 1);
  vec_freereg(kid);
}

// The kids of run (s, len) freed last element first, as deletepelt frees
// them.
void drop_run_kids(CVID vec, const VHDR* h, PELT s, PELT len) {
  for (PELT e = s + len - 1; e >= s; e--)
    if (elt8(h, e).etype()) drop_kid(vec, e);
}

// Moves cnt W-byte elements from s down to d: a kept stretch between
// scattered runs is a few elements, which whole 128-byte chunks copy
// without a call or a branch per element. With d 128 bytes or more below
// s a chunk's source and destination are apart; the last chunk's excess
// lands below s + cnt, on places the moves and the block's end written
// after it overwrite, and reads stay below end. Otherwise memmove.
template <UINT W>
void move_down(BYTE* d, const BYTE* s, size_t cnt, const BYTE* end) {
  constexpr size_t chunk = 128;
  const size_t bytes = cnt * W;
  if (static_cast<size_t>(s - d) < chunk || s + (bytes + chunk - 1) / chunk * chunk > end) {
    std::memmove(d, s, bytes);
    return;
  }
  for (size_t q = 0; q < bytes; q += chunk) std::memcpy(d + q, s + q, chunk);
}

// One stretch of deletepelt_runs (runs i..j-1, shift deleted before it, n
// elements, maxl its longest run) in one pass: each run's kids freed, then
// the stretch after it moved down, then the block's end written as the
// single deletions leave it. Kids are freed in the same order as the
// separate walk first: a run's elements are read before any move reaches
// them.
template <UINT W>
void stretch_one_pass(CVID vec, VHDR* h, const PELT* at, const PELT* lens, UINT i, UINT j, PELT shift, UINT n,
                      PELT maxl, std::vector<BYTE>& tail) {
  BYTE* b = bytes_of(h);
  constexpr size_t base = W == 8 ? 8 : 4;
  auto off = [&](PELT e) { return base + size_t{e - 1} * W; };
  BYTE* end = b + off(n + 1);
  tail.assign(b + off(n - maxl + 1), end);
  const bool kids = vec->vtype > 8;
  PELT dst = at[i] - shift;
  for (UINT r = i; r < j; r++) {
    const PELT s = at[r] - shift;
    if (kids) {
      drop_run_kids(vec, h, s, lens[r]);
      if (r == i) vec_freefamily(vec, s);
    }
    const PELT from = s + lens[r];
    const PELT to = r + 1 < j ? at[r + 1] - shift : n + 1;
    move_down<W>(b + off(dst), b + off(from), to - from, end);
    dst += to - from;
  }
  PELT left = n;
  const BYTE* t = tail.data();
  for (UINT r = i; r < j; r++) {
    left -= lens[r];
    if (lens[r] == 1)
      std::memcpy(b + off(left + 1), t + size_t{maxl - 1} * W, W);
    else
      std::memcpy(b + off(left + 1), t + size_t{maxl - lens[r]} * W, size_t{lens[r]} * W);
  }
}

}  // namespace

bool deletepelt_runs_one_pass_set(bool on) { return runs_one_pass.exchange(on, std::memory_order_relaxed); }

void deletepelt_runs(CVID vec, const PELT* at, const PELT* lens, UINT k) {
  const UINT w = vec->eltsiz;
  const size_t base = w == 8 ? 8 : 4;
  const bool one_pass = runs_one_pass.load(std::memory_order_relaxed);
  std::vector<BYTE> tail;
  for (UINT r = 0; r < k; r++)
    if (at[r] == 0 || lens[r] == 0 || uint64_t{at[r]} + lens[r] - 1 > vec->physlen ||
        (r > 0 && at[r] < at[r - 1] + lens[r - 1]))
      cor::error("deletepelt_runs(): REGNUM: %u run %u at %u elts %u physlen %u\n", vec->regnum, r, at[r], lens[r],
                 vec->physlen);
  UINT i = 0;
  PELT shift = 0;  // deleted by the stretches before
  while (i < k) {
    const UINT n = vec->physlen;
    VHDR* h = address_kept(vec);
    // The stretch ends with the run after which one deletion at a time
    // would halve the block.
    const UINT blk = h->blksiz();
    UINT m = n, j = i;
    PELT maxl = 0;
    bool halve = false;
    while (j < k && !halve) {
      m -= lens[j];
      maxl = std::max(maxl, lens[j]);
      j++;
      halve = blk >= 2 && (uint64_t{1} << (blk + 2)) >= vec_blkbytes(m, w);
    }
    if (one_pass) {
      switch (w) {
        case 1: stretch_one_pass<1>(vec, h, at, lens, i, j, shift, n, maxl, tail); break;
        case 2: stretch_one_pass<2>(vec, h, at, lens, i, j, shift, n, maxl, tail); break;
        case 4: stretch_one_pass<4>(vec, h, at, lens, i, j, shift, n, maxl, tail); break;
        default: stretch_one_pass<8>(vec, h, at, lens, i, j, shift, n, maxl, tail); break;
      }
    } else {
      if (vec->vtype > 8) {
        // Kids freed in the order the single deletions free them.
        for (UINT r = i; r < j; r++) {
          const PELT s = at[r] - shift;
          drop_run_kids(vec, h, s, lens[r]);
          if (r == i) vec_freefamily(vec, s);
        }
      }
      BYTE* b = bytes_of(h);
      auto off = [&](PELT e) { return base + size_t{e - 1} * w; };
      // Each single deletion leaves behind its end the block's last elements
      // as they stood before the stretch, as many as it deleted.
      tail.assign(b + off(n - maxl + 1), b + off(n + 1));
      PELT dst = at[i] - shift;
      for (UINT r = i; r < j; r++) {
        const PELT from = at[r] - shift + lens[r];
        const PELT to = r + 1 < j ? at[r + 1] - shift : n + 1;
        if (to > from) std::memmove(b + off(dst), b + off(from), size_t{to - from} * w);
        dst += to - from;
      }
      PELT left = n;
      for (UINT r = i; r < j; r++) {
        left -= lens[r];
        std::memcpy(b + off(left + 1), tail.data() + size_t{maxl - lens[r]} * w, size_t{lens[r]} * w);
      }
    }
    h->set_length(m);
    vec->physlen = m;
    if (vec->vtype == CMPND_TYPE) vec->elt_count = m;
    if (halve) move_block(vec, vec_blkbytes(m, w), false);
    dirtyaddr(vec);
    for (UINT r = i; r < j; r++) shift += lens[r];
    i = j;
  }
}
