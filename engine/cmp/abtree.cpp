// The connect-node B-tree: searching the count and index maps, carrying
// count changes to the root, and creating, trimming and moving node slots.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cmp/cmp.h"
#include "engine/tst/terror.h"

namespace {

// The fan-out: 8-byte elements of a full-page block less the two maps.
// Tests lower it so that splits and merges need few slots.
PELT g_fanout = CON_FANOUT;

VMREG* reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

// Entry k of a map block of w-byte entries lies at base + k * w.
const BYTE* entries(const VHDR* h, UINT w) { return reinterpret_cast<const BYTE*>(h) + (w == 8 ? 0 : 4 - w); }

template <class T>
PELT bt_search(CVID ndx, ELT tgtval, PELT len, ELT* totalp) {
  *totalp = 0;
  if (len == 0) return 0;
  if (tgtval == 0) return 1;
  const BYTE* b = entries(getaddr(ndx), sizeof(T));
  ELT sum = 0;
  PELT k = 1;
  // A root may hold a slot per segment of a large map: whole runs of
  // slots that stay under the target are passed by their sum (the entries
  // are counts, so the first slot reaching it lies in the first run whose
  // sum does).
  constexpr PELT kRun = 32;
  for (; k + kRun <= len; k += kRun) {
    ELT run = 0;
    for (PELT j = 0; j < kRun; j++) {
      T e;
      std::memcpy(&e, b + size_t{k + j} * sizeof(T), sizeof(T));
      run += e;
    }
    if (sum + run >= tgtval) break;
    sum += run;
  }
  for (; k < len; k++) {
    T e;
    std::memcpy(&e, b + size_t{k} * sizeof(T), sizeof(T));
    if (sum + e >= tgtval) break;
    sum += e;
  }
  freeaddr(ndx);
  *totalp = sum;
  return k;
}

using FNP = PELT (*)(CVID, ELT, PELT, ELT*);
constexpr FNP fnary[9] = {nullptr, bt_search1, bt_search2, nullptr, bt_search4, nullptr, nullptr, nullptr, bt_search8};

}  // namespace

PELT bt_search1(CVID ndx, ELT tgtval, PELT len, ELT* totalp) { return bt_search<uint8_t>(ndx, tgtval, len, totalp); }
PELT bt_search2(CVID ndx, ELT tgtval, PELT len, ELT* totalp) { return bt_search<uint16_t>(ndx, tgtval, len, totalp); }
PELT bt_search4(CVID ndx, ELT tgtval, PELT len, ELT* totalp) { return bt_search<uint32_t>(ndx, tgtval, len, totalp); }
PELT bt_search8(CVID ndx, ELT tgtval, PELT len, ELT* totalp) { return bt_search<uint64_t>(ndx, tgtval, len, totalp); }

PELT con_fanout() { return g_fanout; }
void con_set_fanout(PELT f) { g_fanout = f ? std::min<PELT>(f, CON_FANOUT) : CON_FANOUT; }

VID con_parent_node(CVID vec) {
  if (vec->parent < 1) return nullptr;
  VMREG* p = reg_at(vec, vec->parent);
  return p->vtype == CONNECT_TYPE ? p : nullptr;
}

VID con_node_map(CVID node, PELT which) {
  VID m = vec_get1(node, which);
  m->vflag &= ~SMALLSEG_VFLAG;
  return m;
}

namespace {

// A root's count map holds a slot per segment (tens of thousands in a
// large small-segment map): summed at the entries' width, which the
// compiler vectorizes.
template <class T>
ELT sum_entries(const BYTE* b, PELT from, PELT n) {
  ELT sum = 0;
  for (PELT k = from; k < from + n; k++) {
    T e;
    std::memcpy(&e, b + size_t{k} * sizeof(T), sizeof(T));
    sum += e;
  }
  return sum;
}

}  // namespace

ELT con_map_sum(CVID map, PELT from, PELT n) {
  if (map->vtype != MAP_TYPE || n == 0) return 0;
  const UINT w = map->eltsiz;
  const BYTE* b = entries(getaddr(map), w);
  ELT sum = 0;
  switch (w) {
    case 1: sum = sum_entries<uint8_t>(b, from, n); break;
    case 2: sum = sum_entries<uint16_t>(b, from, n); break;
    case 4: sum = sum_entries<uint32_t>(b, from, n); break;
    case 8: sum = sum_entries<uint64_t>(b, from, n); break;
    default:
      for (PELT k = from; k < from + n; k++) {
        ELT e = 0;
        std::memcpy(&e, b + size_t{k} * w, w);
        sum += e;
      }
  }
  freeaddr(map);
  return sum;
}

VID con_bt_search(CVID cvec, ELT* pri, ELT* sec, PELT keyelt) {
  VID node = cvec;
  ELT target = *pri, before = 0, sbefore = 0;
  for (;;) {
    getaddr(node);
    VID km = vec_get1(node, keyelt);
    const PELT len = node->physlen - 2;
    ELT t = 0;
    PELT k = km->vtype == MAP_TYPE ? fnary[km->eltsiz](km, target, len, &t) : 0;
    km->inuse--;
    if (k == 0) {
      freeaddr(node);
      for (VID v = node; v != cvec; v = reg_at(v, v->parent)) v->inuse--;
      return nullptr;
    }
    ELT s = 0;
    if (sec) {
      VID sm = vec_get1(node, keyelt ^ 3);
      s = con_map_sum(sm, 1, k - 1);
      sm->inuse--;
    }
    VID slot = vec_get1(node, k + 2);
    before += t;
    sbefore += s;
    if (slot->vtype != CONNECT_TYPE) {
      *pri = before;
      if (sec) *sec = sbefore;
      return slot;
    }
    freeaddr(node);
    target -= t;
    node = slot;
  }
}

void con_bt_update(CVID cvec, PELT segnum, int64_t delcnt, int64_t delndx) {
  VID node = cvec;
  PELT slot = segnum;
  for (;;) {
    for (PELT which : {1u, 2u}) {
      const int64_t d = which == 1 ? delcnt : delndx;
      if (d == 0) continue;
      VID m = con_node_map(node, which);
      if (m->vtype == MAP_TYPE) map_put(m, slot, map_get(m, slot) + static_cast<ELT>(d));
      m->inuse--;
    }
    VID p = con_parent_node(node);
    if (!p) return;
    slot = node->elt - 2;
    node = p;
  }
}

void con_node_create(CVID cvec, PELT pelts, UINT ndx2f) {
  const POOL own = cvec->pool;
  const bool keep = own == TEMPVEC_POOL || own == FLATREL_POOL;
  const UINT w = (cvec->vflag & SMALLSEG_VFLAG) ? 2 : 4;
  cvec->vflag |= ZERO_VFLAG;
  if (!keep) cvec->pool = CONNECT_POOL;
  vec_create(cvec, CONNECT_TYPE, pelts + 2, 8);
  for (PELT which = 1; which <= (ndx2f ? 2u : 1u); which++) {
    VID m = con_node_map(cvec, which);
    m->pool = cvec->pool;
    map_create(m, pelts, w);
    m->inuse--;
  }
  cvec->pool = own;
}

void con_node_delete(CVID cvec, PELT curseg, PELT segs) {
  if (segs == 0) return;
  const UINT pins = cvec->xrefs;
  deletepelt(cvec, curseg + 2, segs);
  while (cvec->xrefs > pins) freeaddr(cvec);
  ELT sums[3] = {};
  for (PELT which : {1u, 2u}) {
    VID m = con_node_map(cvec, which);
    if (m->vtype == MAP_TYPE) {
      sums[which] = con_map_sum(m, curseg, segs);
      deletelt(m, curseg, segs);
    }
    m->inuse--;
  }
  if (VID p = con_parent_node(cvec))
    con_bt_update(p, cvec->elt - 2, -static_cast<int64_t>(sums[1]), -static_cast<int64_t>(sums[2]));
}

void con_node_move(CVID dst, CVID src, PELT dstelt, PELT srcelt, PELT elts) {
  if (elts == 0) return;
  // No register may name a slot whose contents change: holders fetch again.
  vec_freefamily(src, srcelt + 2);
  vec_freefamily(dst, dstelt + 2);
  const bool down = src == dst && dstelt > srcelt;
  for (PELT i = 0; i < elts; i++) {
    const PELT j = down ? elts - 1 - i : i;
    UELT e{getcmpelt(src, srcelt + 2 + j)};
    putcmpelt(src, srcelt + 2 + j, UELT{0});
    putcmpelt(dst, dstelt + 2 + j, e);
  }
  for (PELT which : {1u, 2u}) {
    VID sm = con_node_map(src, which);
    if (sm->vtype == MAP_TYPE) {
      VID dm = con_node_map(dst, which);
      map_move_range(dm, sm, dstelt, srcelt, elts);
      dm->inuse--;
    }
    sm->inuse--;
  }
}

// ---- insertion and deletion of slot ranges ----
//
// Splits and merges move node slots with con_node_move, which frees the
// registers of moved slots whatever their use count. A node is therefore
// never named by a register across a change at its parent's depth: it is
// found again from the root by its height (levels of nodes below it) and
// its ordinal among the nodes of that height, which such changes at or
// above it keep.

namespace {

PELT slots(CVID node) { return node->physlen - 2; }

void unaddress(CVID v) {
  while (v->xrefs) freeaddr(v);
}

VID root_of(VID v) {
  while (VID p = con_parent_node(v)) v = p;
  return v;
}

// Node levels below node's slots: 0 for a leaf node.
UINT height(CVID node) {
  UINT h = 0;
  VID v = node;
  while (slots(v)) {
    VID kid = vec_get1(v, 3);
    kid->inuse--;
    if (kid->vtype != CONNECT_TYPE) break;
    v = kid;
    h++;
  }
  return h;
}

// Nodes of height h under node x of height hx.
ELT count_at(CVID x, UINT hx, UINT h) {
  if (hx == h) return 1;
  ELT n = 0;
  for (PELT s = 1; s <= slots(x); s++) {
    VID kid = vec_get1(x, s + 2);
    n += count_at(kid, hx - 1, h);
    kid->inuse--;
  }
  return n;
}

// Nodes of node's height before it.
ELT node_ordinal(CVID node, UINT h) {
  ELT ord = 0;
  UINT hv = h;
  VID v = node;
  for (VID p = con_parent_node(v); p; v = p, p = con_parent_node(p), hv++) {
    for (PELT s = 1; s < v->elt - 2; s++) {
      VID kid = vec_get1(p, s + 2);
      ord += count_at(kid, hv, h);
      kid->inuse--;
    }
  }
  return ord;
}

// The node of height h with ordinal ord, one use taken; null when none.
VID node_at(CVID root, UINT h, ELT ord) {
  VID x = root;
  UINT hx = height(root);
  if (hx < h) return nullptr;
  while (hx > h) {
    VID next = nullptr;
    for (PELT s = 1; s <= slots(x) && !next; s++) {
      VID kid = vec_get1(x, s + 2);
      ELT n = count_at(kid, hx - 1, h);
      if (ord < n)
        next = kid;
      else {
        ord -= n;
        kid->inuse--;
      }
    }
    if (x != root) x->inuse--;
    if (!next) return nullptr;
    x = next;
    hx--;
  }
  if (ord != 0) return nullptr;
  if (x == root) x->inuse++;
  return x;
}

// Opens m empty slots before slot c of a node with room for them.
void open_slots(CVID node, PELT c, PELT m) {
  const UINT pins = node->xrefs;
  insertpelt(node, c + 2, m);
  while (node->xrefs > pins) freeaddr(node);
  for (PELT which : {1u, 2u}) {
    VID map = con_node_map(node, which);
    if (map->vtype == MAP_TYPE) insertelt(map, c, m);
    map->inuse--;
  }
}

// The root's contents move one level down into its only slot.
VID grow_root(CVID root) {
  VID e2 = vec_get1(root, 2);
  const bool indexed = e2->vtype == MAP_TYPE;
  const UBINT rootval = indexed ? 0 : e2->vvalue;
  if (!indexed && rootval) vec_atomic(e2, 0);
  e2->inuse--;
  const ELT cnt = con_bits(root), ones = con_ones(root);
  const ELT elt_count = root->elt_count;
  unaddress(root);
  VID temp = vec_gettemp(root->dbcnum);
  vec_move(temp, root);
  con_node_create(root, 1, indexed);
  unaddress(root);
  root->elt_count = elt_count;
  if (rootval) {
    VID v2 = vec_get1(root, 2);
    vec_atomic(v2, rootval);
    v2->inuse--;
  }
  VID kid = vec_get1(root, 3);
  vec_move(kid, temp);
  vec_freetemp(temp);
  con_bt_update(root, 1, static_cast<int64_t>(cnt), static_cast<int64_t>(ones));
  return kid;
}

}  // namespace

namespace {

// Both know the node's height: a node emptied by a merge below no longer
// shows it.
void bt_insert(VID* vecp, PELT* segnum, ELT segs, UINT h);
void bt_delete(VID V, PELT curelt, ELT segs, UINT h);

void bt_insert(VID* vecp, PELT* segnum, ELT segs, UINT h) {
  VID V = *vecp;
  const PELT c = *segnum;
  unaddress(V);
  const ELT F = con_fanout(), n = slots(V), m = segs, N = n + m;
  if (N <= F) {
    open_slots(V, c, static_cast<PELT>(m));
    getaddr(V);
    return;
  }
  VID root = root_of(V);
  if (V == root) {
    V = grow_root(root);
    root->inuse--;
  }
  const ELT ord = node_ordinal(V, h);

  // Piece sizes of the combined sequence: old 1..c-1, m new, old c..n.
  std::vector<ELT> size;
  if (N <= 2 * F) {
    size = {N / 2, N - N / 2};
  } else {
    size.push_back(F);
    ELT rest = N - F;
    while (rest > 2 * F) {
      size.push_back(F);
      rest -= F;
    }
    size.push_back(rest / 2);
    size.push_back(rest - rest / 2);
  }
  const ELT s0 = size[0];
  const size_t K = size.size() - 1;

  VID temp = vec_gettemp(V->dbcnum);
  c_create(temp, K);
  std::vector<ELT> sum(K + 1), sumi(K + 1);
  size_t first = 0;  // piece holding the first new slot
  PELT first_slot = c;
  ELT lo = s0 + 1;
  for (size_t j = 1; j <= K; j++) {
    const ELT hi = lo + size[j] - 1;
    if (c >= lo && c <= hi) {
      first = j;
      first_slot = static_cast<PELT>(c - lo + 1);
    }
    VID node = vec_get1(temp, static_cast<PELT>(j));
    node->pool = V->pool;
    node->vflag = (node->vflag & ~SMALLSEG_VFLAG) | (V->vflag & SMALLSEG_VFLAG);
    VID im = vec_get1(V, 2);
    con_node_create(node, static_cast<PELT>(size[j]), im->vtype == MAP_TYPE);
    im->inuse--;
    unaddress(node);
    // Old slots before the new ones, then old slots after them.
    if (lo < c) {
      const ELT e = std::min<ELT>(hi, c - 1);
      con_node_move(node, V, 1, static_cast<PELT>(lo), static_cast<PELT>(e - lo + 1));
    }
    if (hi >= c + m) {
      const ELT b = std::max<ELT>(lo, c + m);
      con_node_move(node, V, static_cast<PELT>(b - lo + 1), static_cast<PELT>(b - m), static_cast<PELT>(hi - b + 1));
    }
    for (PELT which : {1u, 2u}) {
      VID map = con_node_map(node, which);
      (which == 1 ? sum : sumi)[j] = con_map_sum(map, 1, map->vtype == MAP_TYPE ? map->physlen : 0);
      map->inuse--;
    }
    node->inuse--;
    lo = hi + 1;
  }
  // V keeps the first s0 positions: its old slots from firstmoved on went
  // out (their entries are 0 now), new slots up to s0 come in.
  const ELT firstmoved = s0 < c ? s0 + 1 : s0 >= c + m ? s0 - m + 1 : c;
  ELT moved = 0, movedi = 0;
  for (size_t j = 1; j <= K; j++) moved += sum[j], movedi += sumi[j];
  if (firstmoved <= n) con_node_delete(V, static_cast<PELT>(firstmoved), static_cast<PELT>(n - firstmoved + 1));
  if (c <= s0) open_slots(V, c, static_cast<PELT>(std::min<ELT>(s0, c + m - 1) - c + 1));
  V->vflag |= DIRTY_VFLAG;
  unaddress(V);
  VID P = con_parent_node(V);
  PELT ps = V->elt - 2;
  con_bt_update(P, ps, -static_cast<int64_t>(moved), -static_cast<int64_t>(movedi));
  V->inuse--;

  // Each new node gets a slot of its own after the previous one; the use
  // on P passes to each insertion, which hands one back on its result.
  P->inuse++;
  for (size_t j = 1; j <= K; j++) {
    ps++;
    bt_insert(&P, &ps, 1, h + 1);
    VID slot = vec_get1(P, ps + 2);
    con_bt_update(P, ps, static_cast<int64_t>(sum[j]), static_cast<int64_t>(sumi[j]));
    unaddress(P);
    VID node = vec_get1(temp, static_cast<PELT>(j));
    vec_move(slot, node);
    node->inuse--;
    slot->inuse--;
  }
  P->inuse--;
  vec_freetemp(temp);

  VID res = node_at(root, h, ord + first);
  getaddr(res);
  *vecp = res;
  *segnum = first_slot;
}

void bt_delete(VID V, PELT curelt, ELT segs, UINT h) {
  VID root = root_of(V);
  const ELT ord = node_ordinal(V, h);
  const ELT F = con_fanout();
  unaddress(V);
  ELT m = segs;
  const ELT t = slots(V) - curelt + 1;
  con_node_delete(V, curelt, static_cast<PELT>(std::min(t, m)));
  m -= std::min(t, m);
  V->inuse--;
  // Removes an empty node's slot from its parent, the parent's too when
  // that leaves it empty.
  auto drop_node = [h](VID node) {
    unaddress(node);
    VID p = con_parent_node(node);
    PELT s = node->elt - 2;
    node->inuse--;
    p->inuse++;
    bt_delete(p, s, 1, h + 1);
  };
  while (m > 0) {
    VID S = node_at(root, h, ord + 1);
    const ELT s = slots(S);
    if (s <= m) {
      con_node_delete(S, 1, static_cast<PELT>(s));
      m -= s;
      drop_node(S);
    } else {
      con_node_delete(S, 1, static_cast<PELT>(m));
      m = 0;
      unaddress(S);
      S->inuse--;
    }
  }
  V = node_at(root, h, ord);
  if (VID S = node_at(root, h, ord + 1)) {
    const ELT v = slots(V), s = slots(S);
    if (v + s <= F && s > 0) {
      const ELT add = con_node_bits(S), addi = con_node_ones(S);
      open_slots(V, static_cast<PELT>(v + 1), static_cast<PELT>(s));
      con_node_move(V, S, static_cast<PELT>(v + 1), 1, static_cast<PELT>(s));
      con_bt_update(con_parent_node(V), V->elt - 2, static_cast<int64_t>(add), static_cast<int64_t>(addi));
      S->vflag |= DIRTY_VFLAG;
      unaddress(V);
      V->inuse--;
      drop_node(S);
      V = node_at(root, h, ord);
    } else {
      S->inuse--;
    }
  }
  unaddress(V);
  if (V != root && slots(V) == 0) {
    drop_node(V);
    return;
  }
  V->inuse--;
}

}  // namespace

void con_bt_insert(VID* vecp, PELT* segnum, ELT segs) {
  (*vecp)->inuse++;
  bt_insert(vecp, segnum, segs, height(*vecp));
}

void con_bt_delete(VID* vecp, PELT curelt, ELT segs) {
  (*vecp)->inuse++;
  bt_delete(*vecp, curelt, segs, height(*vecp));
}
