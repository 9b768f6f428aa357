// Connect vectors: building a tree of connect nodes, reading and setting
// segment counts, holding and releasing segments, counting segments.
#include "engine/cmp/cmp.h"
#include "engine/tst/terror.h"

namespace {

VMREG* aconnect_reg_at(const VMREG* v, REGNUM r) { return const_cast<VMREG*>(v) - v->regnum + r; }

// Leaf slots of the subtree under node.
UINT subtree_slots(CVID node) {
  // Elements 1 and 2 of a node are reserved for its bookkeeping and slots start at element 3, so a
  // physlen of 5 means 3 slots. The same offset of 2 recurs throughout.
  const PELT n = node->physlen - 2;
  if (n == 0) return 0;
  VID first = vec_get1(node, 3);
  // The first slot decides for the whole node: if it is not a connect node, this is a leaf and its
  // slots are counted without visiting them.
  if (first->vtype != CONNECT_TYPE) {
    first->inuse--;
    return n;
  }
  UINT total = subtree_slots(first);
  first->inuse--;
  for (PELT s = 2; s <= n; s++) {
    VID kid = vec_get1(node, s + 2);
    total += subtree_slots(kid);
    kid->inuse--;
  }
  return total;
}

// Leaf slots before seg in its whole tree.
UINT ordinal(CVID seg) {
  // The count includes seg itself, so the first segment of a tree gives 1; the extra one cancels
  // out in con_seg_delta. Each level above then adds the leaf slots of the siblings to the left.
  UINT ord = seg->elt - 2;
  VID v = aconnect_reg_at(seg, seg->parent);
  for (VID p = con_parent_node(v); p; v = p, p = con_parent_node(p)) {
    for (PELT s = 1; s < v->elt - 2; s++) {
      VID kid = vec_get1(p, s + 2);
      ord += subtree_slots(kid);
      kid->inuse--;
    }
  }
  return ord;
}

ELT slot_entry(CVID vec, PELT which) {
  VID p = con_parent_node(vec);
  if (!p) return 0;
  VID m = vec_get1(p, which);
  // The parent keeps one map entry per slot. An element that is not a map, as when no index is
  // kept, reads as 0, and so does a root, which has no parent.
  ELT v = m->vtype == MAP_TYPE ? map_get(m, vec->elt - 2) : 0;
  m->inuse--;
  return v;
}

ELT root_sum(CVID cvec, PELT which) {
  VID m = vec_get1(cvec, which);
  // Only the root's own map is summed, without descending, which relies on each entry covering its
  // slot's whole subtree. A non-map passes an empty range.
  ELT v = con_map_sum(m, 1, m->vtype == MAP_TYPE ? m->physlen : 0);
  m->inuse--;
  return v;
}

}  // namespace

void con_create(CVID cvec, ELT elts, UINT ndx2f) {
  const ELT F = con_fanout();
  ELT seg_elts = F;
  ELT pelts = (elts + seg_elts - 1) / seg_elts;
  // Finds the smallest power of the fan-out that lets one node cover all slots. With F = 10 and
  // 250 slots, seg_elts goes from 10 to 100 and pelts from 25 to 3.
  while (pelts > F) {
    seg_elts *= F;
    pelts = (elts + seg_elts - 1) / seg_elts;
  }
  if (pelts <= 1) {
    con_node_create(cvec, static_cast<PELT>(elts), ndx2f);
  } else {
    con_node_create(cvec, static_cast<PELT>(pelts), ndx2f);
    // The last two children share the remainder evenly, so the final one is not left nearly empty.
    // For 250 slots with seg_elts = 100, r is 150 and the children get 100, 75 and 75.
    const ELT r = elts - seg_elts * (pelts - 2);
    for (PELT s = 1; s <= pelts; s++) {
      VID kid = vec_get1(cvec, s + 2);
      ELT n = s <= pelts - 2 ? seg_elts : s == pelts - 1 ? r / 2 : r - r / 2;
      con_create(kid, n, ndx2f);
      kid->inuse--;
    }
  }
  while (cvec->xrefs) freeaddr(cvec);
}

ELT con_node_bits(CVID svec) { return slot_entry(svec, 1); }
ELT con_node_ones(CVID svec) { return slot_entry(svec, 2); }
ELT con_length(CVID cvec) { return root_sum(cvec, 1); }
ELT con_bits(CVID cvec) { return root_sum(cvec, 1); }
ELT con_ones(CVID cvec) { return root_sum(cvec, 2); }

void con_update(CVID svec, ELT cnt, ELT ndx) {
  VID node = aconnect_reg_at(svec, svec->parent);
  const PELT slot = svec->elt - 2;
  VID im = vec_get1(node, 2);
  const bool indexed = im->vtype == MAP_TYPE;
  im->inuse--;
  // The caller passes absolute counts, while con_bt_update takes signed changes: an old count of
  // 100 and a new one of 80 give -20. Without an index map, ndx is ignored.
  const int64_t dc = static_cast<int64_t>(cnt - con_node_bits(svec));
  const int64_t di = indexed ? static_cast<int64_t>(ndx - con_node_ones(svec)) : 0;
  con_bt_update(node, slot, dc, di);
}

VID con_get_first_seg(CVID cvec) {
  VID node = cvec;
  for (;;) {
    if (node->physlen <= 2) {
      // An empty tree returns null with nothing held: the uses taken on the way down are dropped,
      // except on cvec, which belongs to the caller.
      for (VID v = node; v != cvec; v = aconnect_reg_at(v, v->parent)) v->inuse--;
      return nullptr;
    }
    VID slot = vec_get1(node, 3);
    if (slot->vtype != CONNECT_TYPE) {
      // The leaf stays addressed and every node on the path keeps a use for as long as the segment
      // is held; con_free_seg undoes both.
      getaddr(node);
      return slot;
    }
    node = slot;
  }
}

void con_free_seg_nl(CVID svec) {
  svec->inuse--;
  VID v = aconnect_reg_at(svec, svec->parent);
  // The loop stops once v is the root, so the root's use count is left untouched.
  for (VID p = con_parent_node(v); p; v = p, p = con_parent_node(p)) v->inuse--;
}

void con_free_seg(CVID svec) {
  freeaddr(aconnect_reg_at(svec, svec->parent));
  con_free_seg_nl(svec);
}

UINT con_size(CVID cvec) { return subtree_slots(cvec); }

// endseg must not come before begseg, or the unsigned difference wraps.
UINT con_seg_delta(CVID begseg, CVID endseg) { return ordinal(endseg) - ordinal(begseg); }

VID con_ndx2seg(CVID cvec, ELT* ndx, ELT* cnt) { return con_bt_search(cvec, ndx, cnt, 1); }
VID con_cnt2seg(CVID cvec, ELT* cnt, ELT* ndx) { return con_bt_search(cvec, cnt, ndx, 2); }

namespace {

// The next (dir 1) or previous (dir -1) node at node's depth; node and the
// ancestors the two paths do not share are released.
VID step_node(CVID node, int dir) {
  VID v = const_cast<VID>(node);
  // Climbs until an ancestor has a neighbour in the wanted direction, then goes down as many
  // levels as it climbed, which keeps the depth. At the end of the tree null is returned, with the
  // uses on the climbed path already dropped.
  for (UINT up = 0;; up++) {
    VID p = con_parent_node(v);
    if (!p) return nullptr;
    const PELT vs = v->elt - 2;
    const bool more = dir > 0 ? vs < p->physlen - 2 : vs > 1;
    v->inuse--;
    if (more) {
      VID x = vec_get1(p, vs + 2 + dir);
      // Going forward enters each subtree at its first slot, going backward at its last, whose
      // element number equals physlen.
      for (UINT i = 0; i < up; i++) x = vec_get1(x, dir > 0 ? 3 : x->physlen);
      return x;
    }
    v = p;
  }
}

// The next (dir 1) or previous (dir -1) segment after svec is released.
VID step_seg(CVID svec, int dir) {
  // The leaf and slot are read before the release, which may free svec's register.
  VID leaf = aconnect_reg_at(svec, svec->parent);
  const PELT s = svec->elt - 2;
  vec_release1(svec);
  // Within one leaf, the address pin and the uses on the path simply pass to the neighbour.
  // Otherwise the pin must move to the new leaf as well.
  if (dir > 0 ? s < leaf->physlen - 2 : s > 1) return vec_get1(leaf, s + 2 + dir);
  freeaddr(leaf);
  VID x = step_node(leaf, dir);
  if (!x) return nullptr;
  getaddr(x);
  return vec_get1(x, dir > 0 ? 3 : x->physlen);
}

// Takes a use on every node from node's parent up to the root's child.
void hold_path(VID node) {
  for (VID p = con_parent_node(node); p && con_parent_node(p); p = con_parent_node(p)) p->inuse++;
}

// Drops the node's use and pin from con_bt_insert.
void drop_node(CVID node) {
  while (node->xrefs) freeaddr(node);
  node->inuse--;
}

}  // namespace

VID con_it_next_seg(CVID svec) { return step_seg(svec, 1); }
VID con_it_prev_seg(CVID svec) { return step_seg(svec, -1); }
VID con_it_next_par(CVID node) { return step_node(node, 1); }
VID con_it_prev_par(CVID node) { return step_node(node, -1); }

// Works as step_node does but keeps the starting path held; the nodes entered on the way down gain
// uses, which con_free_sib gives back.
VID con_get_next_sib(CVID vec) {
  VID v = const_cast<VID>(vec);
  for (UINT up = 0;; up++) {
    VID p = con_parent_node(v);
    if (!p) return nullptr;
    const PELT vs = v->elt - 2;
    if (vs < p->physlen - 2) {
      VID x = vec_get1(p, vs + 3);
      for (UINT i = 0; i < up; i++) x = vec_get1(x, 3);
      return x;
    }
    v = p;
  }
}

void con_free_sib(CVID svec, CVID sib) {
  if (!sib) return;
  VID v = const_cast<VID>(sib);
  // Both nodes climb in step until they meet, so they must be at the same depth. Only the nodes on
  // sib's side below the meeting point lose a use.
  for (VID w = const_cast<VID>(svec); v != w; v = con_parent_node(v), w = con_parent_node(w)) v->inuse--;
}

UINT con_seg_offset(CVID cvec, ELT begelt, ELT endelt) {
  // The search works on copies because it is given their addresses, and begelt is still needed for
  // the test against 0.
  ELT b = begelt, e = endelt;
  VID bs = con_bt_search(cvec, &b, nullptr, 1);
  if (!bs) return 0;
  VID es = con_bt_search(cvec, &e, nullptr, 1);
  const UINT n = con_seg_delta(bs, es) + (begelt == 0 ? 1 : 0);
  con_free_seg(es);
  con_free_seg(bs);
  return n;
}

VID con_append(CVID svec, ELT segs) {
  VID leaf = aconnect_reg_at(svec, svec->parent);
  // The new segments go right behind svec: element 5 is slot 3, so pos is 4. This is read before
  // svec is released.
  PELT pos = svec->elt - 2 + 1;
  con_free_seg(svec);
  // leaf and pos are passed by address because the insertion may place the new segments in another
  // node; both are used afterwards to fetch the first new segment, which is returned held.
  con_bt_insert(&leaf, &pos, segs);
  hold_path(leaf);
  // A held segment's uses stop below the root: a root that is also the
  // leaf gives back the use the insertion took on it.
  if (!con_parent_node(leaf)) leaf->inuse--;
  return vec_get1(leaf, pos + 2);
}

void con_insert(CVID cvec, ELT posn, ELT segs) {
  VID leaf = cvec;
  PELT pos = 1;
  const bool after = posn != 0;
  // Position 0 means before the first segment, any other position behind the segment that contains
  // it. If no segment is found, the insertion starts at slot 1 of the root.
  VID seg = after ? con_bt_search(cvec, &posn, nullptr, 1) : con_get_first_seg(cvec);
  if (seg) {
    leaf = aconnect_reg_at(seg, seg->parent);
    pos = after ? seg->elt - 2 + 1 : 1;
    con_free_seg(seg);
  }
  con_bt_insert(&leaf, &pos, segs);
  drop_node(leaf);
}

void con_delete(CVID cvec, ELT posn, ELT segs) {
  const bool after = posn != 0;
  VID seg = after ? con_bt_search(cvec, &posn, nullptr, 1) : con_get_first_seg(cvec);
  if (!seg) return;
  VID leaf = aconnect_reg_at(seg, seg->parent);
  // Deletion starts behind the segment containing posn: if that is element 4, or slot 2, the first
  // slot removed is 3. Position 0 starts with the first segment.
  const PELT pos = after ? seg->elt - 2 + 1 : 1;
  con_free_seg(seg);
  con_bt_delete(&leaf, pos, segs);
}

VID vec2con(CVID cvec) {
  // The kind, element size and length are saved first, since cvec is emptied into a temporary and
  // rebuilt as a one-slot connect vector before they are needed.
  const bool is_map = cvec->vtype == MAP_TYPE;
  const UINT eltsiz = cvec->eltsiz;
  const ELT len = cvec->physlen;
  while (cvec->xrefs) freeaddr(cvec);
  VID temp = vec_gettemp(cvec->dbcnum);
  vec_move(temp, cvec);
  con_create(cvec, 1, 0);
  if (is_map) {
    VID e2 = vec_get1(cvec, 2);
    // For a map, element 2 holds the element size as an atomic value, so con_update finds no index
    // map there.
    vec_atomic(e2, eltsiz);
    e2->inuse--;
  }
  VID seg = con_get_first_seg(cvec);
  con_update(seg, len, 0);
  vec_move(seg, temp);
  vec_freetemp(temp);
  // The segment is returned still held, with its leaf addressed, so the caller must release it
  // with con_free_seg.
  return seg;
}
