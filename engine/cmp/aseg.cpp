// Element insertion and deletion across the segments of connect vectors
// (maps and compound vectors), the demotion of a connect vector left with
// one segment, and the block operations they share with the kinds.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cmp/cmpint.h"
#include "engine/tst/terror.h"

using namespace cmpint;

namespace {

using ull = unsigned long long;

size_t aseg_elt_off(UINT w, ELT e) { return w == 8 ? size_t{8} * e : 4 + size_t(e - 1) * w; }

void aseg_unaddress_to(CVID vec, UINT xrefs) {
  while (vec->xrefs > xrefs) freeaddr(vec);
}

constexpr MVAL aseg_max_of(UINT w) { return w == 8 ? ~MVAL{0} : (MVAL{1} << (8 * w)) - 1; }

}  // namespace

namespace cmpint {

ELT total_len(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  if (vec->vtype != CONNECT_TYPE) return vec->physlen;
  if (vec->elt_count == 0) vec->elt_count = con_length(vec);
  return vec->elt_count;
}

VID seg_find(CVID vec, ELT elt, ELT* before) {
  *before = elt;
  VID seg = con_bt_search(vec, before, nullptr, 1);
  if (!seg) cor::error("seg_find(): REGNUM: %u has no segment\n", vec->regnum);
  return seg;
}

VID block_of(CVID vec, ELT e, ELT* p) {
  if (vec->vtype != CONNECT_TYPE) {
    *p = e;
    return vec;
  }
  ELT before = 0;
  VID seg = seg_find(vec, e, &before);
  *p = e - before;
  return seg;
}

void unblock(CVID vec, CVID blk) {
  if (blk != vec) con_free_seg(blk);
}

VTYPE logic_kind(CVID vec) {
  if (vec->vtype != CONNECT_TYPE) return vec->vtype;
  VID seg = con_get_first_seg(vec);
  if (!seg) return ATOMIC_TYPE;
  const VTYPE k = seg->vtype;
  con_free_seg(seg);
  return k;
}

void blk_insert(CVID seg, ELT p, ELT cnt) {
  if (cnt == 0) return;
  const UINT pins = seg->xrefs;
  insertpelt(seg, static_cast<PELT>(p), static_cast<PELT>(cnt));
  aseg_unaddress_to(seg, pins);
}

void blk_delete(CVID seg, ELT p, ELT cnt) {
  if (cnt == 0) return;
  const UINT pins = seg->xrefs;
  deletepelt(seg, static_cast<PELT>(p), static_cast<PELT>(cnt));
  aseg_unaddress_to(seg, pins);
}

void blk_move(CVID dst, ELT dp, CVID src, ELT sp, ELT cnt) {
  if (cnt == 0) return;
  if (src == dst) cor::error("blk_move(): REGNUM: %u onto itself\n", src->regnum);
  if (sp + cnt - 1 > src->physlen || dp + cnt - 1 > dst->physlen)
    cor::error("blk_move(): REGS: %u/%u range %llu/%llu+%llu outside %u/%u\n", src->regnum, dst->regnum,
               static_cast<ull>(sp), static_cast<ull>(dp), static_cast<ull>(cnt), src->physlen, dst->physlen);
  const UINT sw = src->eltsiz, dw = dst->eltsiz;
  BYTE* s = reinterpret_cast<BYTE*>(getaddr(src));
  BYTE* d = reinterpret_cast<BYTE*>(getaddr(dst));
  if (sw == dw) {
    std::memcpy(d + aseg_elt_off(dw, dp), s + aseg_elt_off(sw, sp), cnt * sw);
  } else {
    for (ELT i = 0; i < cnt; i++) {
      MVAL v = 0;
      std::memcpy(&v, s + aseg_elt_off(sw, sp + i), sw);
      if (v > aseg_max_of(dw)) cor::error("blk_move(): REGNUM: %u value too wide: %#llx\n", dst->regnum, static_cast<ull>(v));
      std::memcpy(d + aseg_elt_off(dw, dp + i), &v, dw);
    }
  }
  std::memset(s + aseg_elt_off(sw, sp), 0, cnt * sw);
  dirtyaddr(src);
  dirtyaddr(dst);
  freeaddr(src);
  freeaddr(dst);
  if (src->vtype == CMPND_TYPE) {
    vec_freefamily(src, static_cast<PELT>(sp));
    vec_freefamily(dst, static_cast<PELT>(dp));
  }
}

void blk_create(CVID reg, CVID vec, POOL pool, VTYPE kind, ELT cnt, UINT w) {
  reg->pool = pool;
  reg->vflag = (reg->vflag & ~SMALLSEG_VFLAG) | (vec->vflag & SMALLSEG_VFLAG) | ZERO_VFLAG | NOADDR_VFLAG;
  vec_create(reg, kind, static_cast<PELT>(cnt), w);
}

void seg_remove(CVID vec, ELT before, ELT segs) {
  if (segs) con_delete(vec, before, segs);
}

void raise_maxesiz(CVID vec, UINT w) {
  if (vec->vtype != CONNECT_TYPE) return;
  VID e2 = vec_get1(vec, 2);
  if (e2->vtype == ATOMIC_TYPE && e2->vvalue < w) vec_atomic(e2, w);
  e2->inuse--;
}

}  // namespace cmpint

namespace {

// The tail of seg from position p on goes to the front of next.
void spill(CVID seg, CVID next, ELT p) {
  const ELT tail = seg->physlen - p + 1, nl = next->physlen;
  blk_insert(next, 1, tail);
  blk_move(next, 1, seg, p, tail);
  blk_delete(seg, p, tail);
  con_update(next, nl + tail, 0);
  con_update(seg, seg->physlen, 0);
}

// Appends elts zero elements to seg (held; released here) and then, in new
// segments after it, what does not fit, followed by the tail held in temp
// (or none): full segments first, the rest in front of the tail when both
// fit one block.
void extend_seg(CVID vec, VID seg, ELT elts, VID temp) {
  const UINT w = seg->eltsiz;
  const VTYPE kind = seg->vtype;
  const POOL pool = seg->pool;
  const ELT maxlen = vec_maxlen(vec, w);
  const ELT len = seg->physlen;
  // A segment made before the vector took small segments (a temporary
  // moved into a column) may already be longer than the vector's maximum.
  const ELT add = len < maxlen ? std::min(elts, maxlen - len) : 0;
  blk_insert(seg, len + 1, add);
  con_update(seg, len + add, 0);
  ELT r = elts - add;
  const ELT full = r ? (r - 1) / maxlen : 0;
  r -= full * maxlen;
  const ELT f = temp ? temp->physlen : 0;
  const bool front = r && f && f + r <= maxlen;
  if (front) blk_insert(temp, 1, r);
  const ELT count = full + (r && !front ? 1 : 0) + (f ? 1 : 0);
  if (count == 0) {
    con_free_seg(seg);
    return;
  }
  VID s = con_append(seg, count);
  for (ELT i = 0; i < count; i++) {
    if (i > 0) s = con_it_next_seg(s);
    if (i < full) {
      blk_create(s, vec, pool, kind, maxlen, w);
      con_update(s, maxlen, 0);
    } else if (i == full && r && !front) {
      blk_create(s, vec, pool, kind, r, w);
      con_update(s, r, 0);
    } else {
      vec_move(s, temp);
      s->pool = pool;
      con_update(s, s->physlen, 0);
    }
  }
  con_free_seg(s);
}

// Inserts elts zero elements at element elt of a connect vector, seg (held)
// being the segment that holds elt (or the last one for elt = n + 1), with
// before elements ahead of it; n is the old length.
void seg_insert(CVID vec, VID seg, ELT before, ELT elt, ELT elts, ELT n) {
  const ELT p = elt - before, len = seg->physlen;
  const UINT w = seg->eltsiz;
  const ELT maxlen = vec_maxlen(vec, w);
  const ELT head = p - 1, tail = len - head;
  vec->elt_count = n + elts;
  if (len + elts <= maxlen) {
    blk_insert(seg, p, elts);
    con_update(seg, len + elts, 0);
    con_free_seg(seg);
    return;
  }
  // Merging into the previous segment keeps segments full; spilling the
  // tail into the next saves a segment of its own.
  VID prev = nullptr, next = nullptr;
  if (before > 0 && len > 0) {
    ELT b = 0;
    prev = seg_find(vec, before, &b);
    if (prev == seg || prev->eltsiz < w || vec_maxlen(vec, prev->eltsiz) < prev->physlen + head + elts) {
      con_free_seg(prev);
      prev = nullptr;
    }
  }
  if (tail > 0 && before + len < n) {
    ELT b = 0;
    next = seg_find(vec, before + len + 1, &b);
    if (next == seg || next->eltsiz < w || vec_maxlen(vec, next->eltsiz) < next->physlen + tail) {
      con_free_seg(next);
      next = nullptr;
    }
  }
  if (prev) {
    const ELT pl = prev->physlen;
    blk_insert(prev, pl + 1, head + elts);
    blk_move(prev, pl + 1, seg, 1, head);
    blk_delete(seg, 1, head);
    con_update(prev, pl + head + elts, 0);
    con_update(seg, seg->physlen, 0);
    con_free_seg(prev);
    if (next) {
      spill(seg, next, 1);
      con_free_seg(next);
    }
    const bool empty = seg->physlen == 0;
    con_free_seg(seg);
    if (empty) seg_remove(vec, before + head + elts, 1);
    return;
  }
  VID temp = nullptr;
  if (next) {
    spill(seg, next, p);
    con_free_seg(next);
  } else if (tail > 0) {
    temp = vec_gettemp(vec->dbcnum);
    blk_create(temp, vec, seg->pool, seg->vtype, tail, w);
    blk_move(temp, 1, seg, p, tail);
    blk_delete(seg, p, tail);
    con_update(seg, head, 0);
  }
  extend_seg(vec, seg, elts, temp);
  if (temp) vec_freetemp(temp);
}

}  // namespace

void con_insertelt(CVID vec, ELT elt, ELT elts) {
  ELT n = total_len(vec);
  if (elt > n + 1) {
    if (elts > ~ELT{0} - (elt - n - 1)) cor::error("insertelt(): REGNUM: %u elts overflow\n", vec->regnum);
    elts += elt - n - 1;
    elt = n + 1;
  }
  if (elts == 0) return;
  ELT before = 0;
  VID seg = seg_find(vec, std::min(elt, n), &before);
  seg_insert(vec, seg, before, elt, elts, n);
}

void con_plain_insertelt(CVID vec, ELT elt, ELT elts) {
  const ELT n = vec->physlen;
  VID seg = vec2con(vec);
  seg_insert(vec, seg, 0, elt, elts, n);
}

void con_deletelt(CVID vec, ELT elt, ELT elts) {
  const ELT n = total_len(vec);
  if (elt > n || elts == 0) return;
  if (elts > n - elt + 1) elts = n - elt + 1;
  const VTYPE kind = logic_kind(vec);
  if (elt == 1 && elts == n) {
    VID s = con_get_first_seg(vec);
    const UINT w = s->eltsiz;
    con_free_seg(s);
    vec->vflag |= NOADDR_VFLAG;
    vec_create(vec, kind, 0, w);
    return;
  }
  vec->elt_count = n - elts;
  ELT a = 0, b = 0;
  VID F = seg_find(vec, elt, &a);
  VID L = seg_find(vec, elt + elts - 1, &b);
  const ELT head = elt - a - 1;
  if (F == L) {
    const ELT len = F->physlen;
    if (len > elts) {
      blk_delete(F, head + 1, elts);
      con_update(F, len - elts, 0);
    }
    con_free_seg(L);
    con_free_seg(F);
    if (len <= elts) seg_remove(vec, a, 1);
  } else {
    const ELT s = con_seg_delta(F, L);
    const ELT k = elt + elts - b - 1, t = L->physlen - k;
    const UINT wmax = std::max(F->eltsiz, L->eltsiz);
    if (head && t && head + t <= vec_maxlen(vec, wmax)) {
      // Head and tail join in one block that replaces the first segment.
      VID temp = vec_gettemp(vec->dbcnum);
      blk_create(temp, vec, F->pool, F->vtype, head + t, wmax);
      blk_move(temp, 1, F, 1, head);
      blk_move(temp, head + 1, L, k + 1, t);
      const POOL pool = F->pool;
      vec_move(F, temp);
      F->pool = pool;
      con_update(F, head + t, 0);
      vec_freetemp(temp);
      con_free_seg(L);
      con_free_seg(F);
      seg_remove(vec, a + 1, s);
    } else {
      if (head) {
        blk_delete(F, head + 1, F->physlen - head);
        con_update(F, head, 0);
      }
      if (t) {
        blk_delete(L, 1, k);
        con_update(L, t, 0);
      }
      con_free_seg(L);
      con_free_seg(F);
      seg_remove(vec, head ? a + 1 : a, s - 1 + (head ? 0 : 1) + (t ? 0 : 1));
    }
  }
  if (vec->physlen == 3) con_seg_demote(vec, kind);
}

size_t con_deletelt_group(CVID vec, const ELT* at, const ELT* lens, size_t i, size_t k, ELT deleted) {
  // A vector of one segment becomes plain at its first deletion.
  if (vec->physlen == 3) return 0;
  const ELT n = total_len(vec);
  ELT a = 0;
  VID F = seg_find(vec, at[i] - deleted, &a);
  const ELT len = F->physlen;
  // The runs that end inside the segment and leave it an element.
  size_t j = i;
  ELT tot = 0;
  while (j < k && at[j] - deleted - a + lens[j] - 1 <= len && tot + lens[j] < len) tot += lens[j++];
  if (j - i < 2) {
    con_free_seg(F);
    return 0;
  }
  std::vector<PELT> pa(j - i), pl(j - i);
  const ELT to_seg = deleted + a;
  for (size_t r = i; r < j; r++) {
    pa[r - i] = static_cast<PELT>(at[r] - to_seg);
    pl[r - i] = static_cast<PELT>(lens[r]);
  }
  vec->elt_count = n - tot;
  const UINT pins = F->xrefs;
  deletepelt_runs(F, pa.data(), pl.data(), static_cast<UINT>(pa.size()));
  aseg_unaddress_to(F, pins);
  con_update(F, len - tot, 0);
  con_free_seg(F);
  return j - i;
}

void con_seg_demote(CVID cvec, VTYPE vtype) {
  if (cvec->vtype != CONNECT_TYPE) return;
  const ELT count = cvec->elt_count;
  UBINT val2 = 0;
  const bool keeps = vtype == BYTE_TYPE || vtype == MAP_TYPE;
  if (keeps) {
    VID e2 = vec_get1(cvec, 2);
    if (e2->vtype == ATOMIC_TYPE) {
      val2 = e2->vvalue;
      if (val2) vec_atomic(e2, 0);
    }
    e2->inuse--;
  }
  while (cvec->vtype == CONNECT_TYPE && cvec->physlen == 3) {
    while (cvec->xrefs) freeaddr(cvec);
    VID kid = vec_get1(cvec, 3);
    while (kid->xrefs) freeaddr(kid);
    // The register keeps its own pool whatever the block moved in.
    const POOL own = cvec->pool;
    VID temp = vec_gettemp(cvec->dbcnum);
    vec_move(temp, kid);
    kid->inuse--;
    vec_move(cvec, temp);
    cvec->pool = own;
    vec_freetemp(temp);
  }
  if (cvec->vtype == CONNECT_TYPE) {
    cvec->elt_count = count;
    if (val2) raise_maxesiz(cvec, static_cast<UINT>(val2));
  }
}
