// Read-ahead over connect vectors and selections of compound vectors:
// frames of the segments or children a coming pass will read are handed to
// the page manager's read-ahead in lists of the sort buffer's size, each
// frame at most once a pass. And cmp_sel, which moves selected children
// into a new compound vector.
#include "engine/bit/bcastint.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

UINT (*rah_hook)(SORTWORK4*, UINT) = nullptr;

// The list of frames of one pass in the sort buffer: records are (request
// number, frame); a hand-over keeps its distinct frames at the head.
class FrameList {
 public:
  explicit FrameList(UINT dbcnum) {
    list_ = static_cast<SORTWORK4*>(vec_sortbuf(dbcnum, &cap_));
    cap_ = bcast::test_cap(cap_);
  }
  // False once the pass must end (the read-ahead kept a full list, or, with
  // stop_on_full, its queue was full).
  bool add(FRAME f, bool stop_on_full) {
    if (f == last_) return true;
    last_ = f;
    list_[n_++] = SORTWORK4{++seq_, f};
    if (n_ < cap_) return true;
    const UINT k = hand_over();
    if (k == cap_ || (k == 0 && stop_on_full)) {
      ended_ = true;
      return false;
    }
    return true;
  }
  void finish() {
    if (!ended_ && n_ > kept_) hand_over();
  }
  bool handed() const { return handed_; }
  UINT last_result() const { return last_; }
  UINT records() const { return n_; }
  UINT last_kept() const { return kept_; }

 private:
  UINT hand_over() {
    const UINT k = rah_hook ? rah_hook(list_, n_) : nextaddrs(list_, n_);
    handed_ = true;
    n_ = kept_ = k;
    return k;
  }
  SORTWORK4* list_;
  UINT cap_ = 0;
  UINT n_ = 0;
  UINT kept_ = 0;
  UINT seq_ = 0;
  FRAME last_ = 0;
  bool handed_ = false;
  bool ended_ = false;
};

bool stored(UBINT e) { return e >> 63; }
FRAME frame_of(UBINT e) { return static_cast<FRAME>(e >> 32) & 0x7fffffff; }

// The wanted element numbers of con_fetch_segs in ascending order: sel's
// positions, or with X_s the ordinals in X_s of sel's positions.
struct Wanted {
  CVID sel;
  VMREG* X_s;
  ELT first() { return of(bit_index2(sel, 1)); }
  // The first wanted element after element e.
  ELT after(ELT e) {
    POSN q = e;
    if (X_s) {
      q = bit_index2(X_s, e);
      if (q == 0) return 0;
    }
    return of(bit_index2(sel, bit_count2(sel, q) + 1));
  }
  ELT of(POSN p) { return p && X_s ? bit_pos2cnt(X_s, p) : p; }
};

}  // namespace

void cast_set_rah_hook(UINT (*hook)(SORTWORK4*, UINT)) { rah_hook = hook; }

ELT con_fetch_segs(CVID cvec, CVID X_s, CVID xsel) {
  VID tmp = nullptr;
  VMREG* sel = xsel;
  if (X_s) {
    tmp = vec_gettemp(cvec->dbcnum);
    bit_boolop(tmp, X_s, xsel, BOOL_AND);
    sel = tmp;
  }
  if (sel->vtype == ATOMIC_TYPE && sel->vvalue == 0) {
    if (tmp) vec_freetemp(tmp);
    return 0;
  }
  const BITS result = bit_ones(sel);
  if (cvec->elt_count == 0) cvec->elt_count = con_length(cvec);
  FrameList fl(cvec->dbcnum);
  Wanted want{sel, X_s};
  ELT w = want.first();
  ELT before = 0;
  VID seg = con_get_first_seg(cvec);
  VID leaf = seg ? con_parent_node(seg) : nullptr;
  while (seg && w) {
    const ELT end = before + con_node_bits(seg);
    if (w <= end) {
      if (seg->vtype != ATOMIC_TYPE && !fl.add(seg->vframe, false)) break;
      w = want.after(end);
    }
    before = end;
    seg = con_it_next_seg(seg);
    if (seg && con_parent_node(seg) != leaf) {
      // A leaf node done: the pass goes on only while it feeds the
      // read-ahead that keeps part of each list.
      if (!w || (fl.records() && (!fl.handed() || fl.last_kept() == 0))) break;
      leaf = con_parent_node(seg);
    }
  }
  if (seg) con_free_seg(seg);
  fl.finish();
  cvec->vflag |= FETCHED_VFLAG;
  if (tmp) vec_freetemp(tmp);
  return result;
}

void con_fetch_ruvs(CVID RUS, CVID X_s) {
  if (X_s->vtype == ATOMIC_TYPE && X_s->vvalue == 0) return;
  CTXREG* c = RUS->ctxreg;
  creg_open(c);
  c->unit_VRG = 1;
  FrameList fl(RUS->dbcnum);
  VID prev = nullptr;
  bcast::Ones ones(X_s);
  bool go = true;
  for (POSN p = ones.next(); p && go; p = ones.next()) {
    VID e = creg_next(c, p, prev);
    prev = e;
    if (e->vtype != CONNECT_TYPE) continue;
    getaddr(e);
    for (PELT s = 3; s <= e->physlen && go; s++) {
      const UBINT v = getcmpelt(e, s);
      if (stored(v)) go = fl.add(frame_of(v), false);
    }
    freeaddr(e);
  }
  ones.close();
  creg_close(c, prev);
  fl.finish();
}

ELT map_rah(CVID vec, CVID sel, ELT beg, ELT num) {
  if (vec->vtype != CONNECT_TYPE || (vec->vflag & FETCHED_VFLAG) || vec_logic_type(vec) != MAP_TYPE) return num;
  if (!sel) {
    VID all = vec_gettemp(vec->dbcnum);
    bit_mask(all, 1, map_length(vec));
    const ELT r = con_fetch_segs(vec, nullptr, all);
    vec_freetemp(all);
    return r;
  }
  if (num == 0) {
    if (sel->vtype == ATOMIC_TYPE && sel->vvalue == 0) return 0;
    return con_fetch_segs(vec, nullptr, sel);
  }
  VID pick = vec_gettemp(vec->dbcnum);
  bit_mask(pick, beg, num);
  bit_cntndx(pick, sel, pick, 1);
  const ELT r = con_fetch_segs(vec, nullptr, pick);
  vec->vflag &= ~FETCHED_VFLAG;
  vec_freetemp(pick);
  return r;
}

void cmp_sel(CVID dst, CVID src, CVID sel) {
  ELT count = 0;
  if (!(sel->vtype == ATOMIC_TYPE && sel->vvalue == 0)) {
    if (src->vtype == CONNECT_TYPE && !(src->vflag & FETCHED_VFLAG))
      count = con_fetch_segs(src, nullptr, sel);
    else
      count = bit_ones(sel);
  }
  dst->ctx_valid = 0;
  c_create(dst, count);
  if (count == 0) return;
  CTXREG* dc = dst->ctxreg;
  CTXREG* sc = src->ctxreg;
  creg_open(dc);
  creg_open(sc);
  bool moved = false;
  ELT d = 0;
  bcast::Ones ones(sel);
  for (POSN p = ones.next(); p; p = ones.next()) {
    creg_next(sc, p, CREG_WRITE);
    creg_next(dc, ++d, CREG_WRITE);
    UBINT* s = creg_elt(sc);
    *creg_elt(dc) = *s;
    if (stored(*s)) {
      *s = 0;
      moved = true;
    }
  }
  ones.close();
  creg_close(dc, CREG_WRITE);
  creg_close(sc, CREG_WRITE);
  if (moved) vec_freefamily(src, 1);
}

namespace {

// The frames of vec's stored children at the selected elements.
void fetch_children(CVID vec, VMREG* X_s, CVID sel) {
  CTXREG* xc = X_s ? X_s->ctxreg : nullptr;
  if (xc) breg_open(xc);
  CTXREG* c = vec->ctxreg;
  creg_open(c);
  FrameList fl(vec->dbcnum);
  bcast::Ones ones(sel);
  for (POSN p = ones.next(); p; p = ones.next()) {
    const ELT e = xc ? breg_nextcnt(xc, p) : p;
    if (!e) continue;
    creg_next(c, e, CREG_POS);
    const UBINT v = *creg_elt(c);
    if (stored(v) && !fl.add(frame_of(v), true)) break;
  }
  ones.close();
  creg_close(c, CREG_POS);
  if (xc) breg_close(xc);
  fl.finish();
}

}  // namespace

ELT cmp_fetch_elts(CVID vec, CVID X_s, CVID sel) {
  const ELT result = vec->vtype == CONNECT_TYPE && !(vec->vflag & FETCHED_VFLAG) ? con_fetch_segs(vec, X_s, sel)
                                                                                 : bit_ones(sel);
  if ((sel->vtype == ATOMIC_TYPE && sel->vvalue == 0) || vec->vtype == ATOMIC_TYPE) return result;
  if (X_s != sel) {
    fetch_children(vec, X_s, sel);
    return result;
  }
  // One register has one reader: the ordinals of its ones are 1 .. their
  // number.
  VID all = vec_gettemp(vec->dbcnum);
  bit_mask(all, 1, bit_ones(sel));
  fetch_children(vec, nullptr, all);
  vec_freetemp(all);
  return result;
}
