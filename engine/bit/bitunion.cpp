// Unions of many bit vectors: by the form of the operands, single positions
// are sorted and built in one pass per batch, stored vectors go through the
// dataflow machine (one streaming pass per kind), and two or three
// operands are ORed pairwise.
#include <algorithm>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"
#include "engine/bit/bbatch.h"

namespace {

constexpr UINT MERGE_MAX = 32;          // operands of one form in merge_bit
constexpr ELT PARTS_START = 127;        // parts vector: first size, then growth
constexpr ELT PARTS_GROWTH = 128;
constexpr ELT LIST_START = 16383;       // element lists: first size, then growth
constexpr ELT LIST_GROWTH = 16384;

bool is_empty(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

// A temporary map of element numbers written through its context.
struct ElementList {
  VID map;
  ELT count = 0;
  explicit ElementList(UINT dbcnum) : map(vec_gettemp(dbcnum)) {
    map_create(map, LIST_START, 4);
    mreg_open(map->ctxreg);
    map->ctxreg->end_count = LIST_GROWTH;
  }
  void add(ELT e) { mreg_putnext(map->ctxreg, ++count, e); }
};

// Part k of the parts vector bit = the union of the elements of RUS that
// list names; the list's register becomes the selection.
void unite_listed(CVID bit, ELT k, CVID RUS, CVID list) {
  VID part = vec_get(bit, k);
  map2bit_mis(part, list);
  vec_move(list, part);
  dfm_rus2bit(part, RUS, list);
  vec_release(part);
}

}  // namespace

void rus2bit_sel(CVID bit, CVID RUS, CVID sel) {
  if (is_empty(sel)) {
    vec_atomic(bit, 0);
    return;
  }
  cmp_fetch_elts(RUS, nullptr, sel);
  con_fetch_ruvs(RUS, sel);
  const UINT dbcnum = bit->dbcnum;
  UINT cap;
  BITS* buf = batch_buffer(dbcnum, &cap);
  c_create(bit, PARTS_START);
  CTXREG* bc = bit->ctxreg;
  creg_open(bc);
  bc->end_count = PARTS_GROWTH;
  ElementList blocks(dbcnum), segmented(dbcnum);
  CTXREG* rc = RUS->ctxreg;
  creg_open(rc);
  ELT parts = 0;
  VID part = nullptr;
  UINT npos = 0;
  auto build_part = [&] {
    part = creg_next(bc, ++parts, part);
    corsort_8(buf, npos);
    cast_int2bit(part, buf, npos, 0);
    npos = 0;
  };
  CTXREG* sc = sel->ctxreg;
  POSN pos;
  for (BITS r = breg_openXL(sc, &pos); r; r = breg_nextXL(sc, &pos)) {
    const BITS run = r == 1 ? 1 : r - 1;
    for (BITS i = 0; i < run; i++) {
      const ELT e = pos + i;
      // The element word tells the list's form without fetching it.
      creg_next(rc, e, CREG_POS);
      const UELT w{*creg_elt(rc)};
      if (!w.etype()) {
        buf[npos++] = w.ueltval;  // the single position, or 0 for an empty list
        if (npos == cap) build_part();
      } else if (w.ctype()) {
        segmented.add(e);
      } else {
        blocks.add(e);
      }
    }
    if (r > 1) pos += r - 1;
  }
  if (npos) build_part();
  breg_closeXL(sc);
  creg_close(rc, CREG_POS);
  creg_close(bc, part);
  mreg_close(blocks.map->ctxreg);
  mreg_close(segmented.map->ctxreg);
  const ELT m = parts + (blocks.count ? 1 : 0) + (segmented.count ? 1 : 0);
  if (m > parts) insertelt(bit, parts + 1, m - parts);
  if (blocks.count) unite_listed(bit, parts + 1, RUS, blocks.map);
  if (segmented.count) unite_listed(bit, m, RUS, segmented.map);
  vec_freetemp(segmented.map);
  vec_freetemp(blocks.map);
  array_or(bit);
}

void dfm_rus2bit(CVID bit, CVID RUS, CVID sel) {
  if (bit_index2(sel, 3)) {
    bit_dataflow_machine(bit, RUS, sel);
    return;
  }
  if (sel->vtype != ATOMIC_TYPE) {
    VID a = vec_get(RUS, bit_index2(sel, 1));
    VID b = vec_get(RUS, bit_final(sel));
    bit_boolop(bit, a, b, BOOL_OR);
    vec_release(b);
    vec_release(a);
    return;
  }
  if (sel->vvalue == 0) {
    vec_atomic(bit, 0);
    return;
  }
  VID a = vec_get(RUS, sel->vvalue);
  vec_copy(bit, a);
  vec_release(a);
}

void array_or(CVID array) {
  const ELT n = c_length(array);
  if (n == 0) {
    vec_atomic(array, 0);
    return;
  }
  VID res = vec_gettemp(array->dbcnum);
  res->pool = array->pool;
  if (n == 1) {
    VID e = vec_get(array, 1);
    vec_move(res, e);
    vec_release(e);
  } else if (n <= 3) {
    VID a = vec_get(array, 1);
    VID b = vec_get(array, 2);
    bit_boolop(res, a, b, BOOL_OR);
    vec_release(b);
    vec_release(a);
    if (n == 3) {
      VID c = vec_get(array, 3);
      bit_boolop(res, res, c, BOOL_OR);
      vec_release(c);
    }
  } else {
    VID sel = vec_gettemp(array->dbcnum);
    bit_mask(sel, 1, n);
    rus2bit_sel(res, array, sel);
    vec_freetemp(sel);
  }
  vec_move(array, res);
  vec_freetemp(res);
}

void merge_bit(CVID dst, const VID* srcRUV, UINT cnt) {
  if (cnt == 0) return;
  if (cnt == 1) {
    CVID s = srcRUV[0];
    if (s->vtype != ATOMIC_TYPE || dst->vtype != ATOMIC_TYPE || dst->vvalue)
      bit_boolop(dst, dst, s, BOOL_OR);
    else
      vec_atomic(dst, s->vvalue);
    return;
  }
  if (cnt == 2) {
    bit_boolop(dst, dst, srcRUV[0], BOOL_OR);
    bit_boolop(dst, dst, srcRUV[1], BOOL_OR);
    return;
  }
  // Counted before any array is written: the column layer passes at most
  // 16 sources, but nothing else bounds the count.
  UINT npos = 0, nblk = 0, nseg = 0;
  // An empty operand adds nothing: a 0 after a position would break the
  // ascending list.
  auto count = [&](CVID v) {
    if (v->vtype == ATOMIC_TYPE) npos += v->vvalue != 0;
    else if (v->vtype == BIT_TYPE) nblk++;
    else nseg++;
  };
  count(dst);
  for (UINT i = 0; i < cnt; i++) count(srcRUV[i]);
  if (npos > MERGE_MAX || nblk > MERGE_MAX || nseg > MERGE_MAX)
    cor::error("merge_bit(): REGNUM: %u more than %u operands of one form: %u/%u/%u\n", dst->regnum, MERGE_MAX,
               npos, nblk, nseg);
  BITS positions[MERGE_MAX];
  VMREG* blk[MERGE_MAX];
  VMREG* seg[MERGE_MAX];
  npos = nblk = nseg = 0;
  auto classify = [&](CVID v) {
    if (v->vtype == ATOMIC_TYPE) {
      if (v->vvalue != 0) positions[npos++] = v->vvalue;
    } else if (v->vtype == BIT_TYPE) {
      blk[nblk++] = v;
    } else {
      seg[nseg++] = v;
    }
  };
  classify(dst);
  for (UINT i = 0; i < cnt; i++) classify(srcRUV[i]);
  const UINT dbcnum = dst->dbcnum;
  VID bres = vec_gettemp(dbcnum);
  VID cres = vec_gettemp(dbcnum);
  if (nseg) {
    vec_move(cres, seg[0]);
    for (UINT i = 1; i < nseg; i++) bit_boolop(cres, cres, seg[i], BOOL_OR);
  }
  if (nblk == 1) {
    vec_move(bres, blk[0]);
  } else if (nblk == 2) {
    bit_boolop(bres, blk[0], blk[1], BOOL_OR);
  } else if (nblk > 2) {
    VID holder = vec_gettemp(dbcnum);
    c_create(holder, nblk);
    for (UINT i = 0; i < nblk; i++) {
      VID kid = vec_get(holder, i + 1);
      vec_move(kid, blk[i]);
      vec_release(kid);
    }
    VID sel = vec_gettemp(dbcnum);
    bit_mask(sel, 1, nblk);
    rus2bit_sel(bres, holder, sel);
    vec_freetemp(sel);
    vec_freetemp(holder);
  }
  vec_atomic(dst, 0);
  if (npos) {
    // The callers pass their lists in the order of the tuple ranges they
    // cover; sorting a few positions keeps any order right.
    std::sort(positions, positions + npos);
    cast_int2bit(dst, positions, npos, 1);
  }
  for (CVID part : {bres, cres}) {
    if (is_empty(part)) continue;
    if (!is_empty(dst)) bit_boolop(dst, dst, part, BOOL_OR);
    else vec_move_into(dst, part);
  }
  vec_freetemp(cres);
  vec_freetemp(bres);
}
