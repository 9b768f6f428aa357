// Whole-vector queries: counts and positions through the positional reader,
// answered at once from a context that already stands at the place asked.
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

bool at_end(CVID vec) { return vec->ctx_valid && vec->ctxreg->unit_VRG == VRG_END; }

// Reads to the end, leaving the context there.
CTXREG* to_end(CVID vec) {
  CTXREG* c = vec->ctxreg;
  if (!at_end(vec)) {
    breg_open(c);
    breg_nextcnt(c, BIT_LASTSEG_POSN);
    breg_close(c);
  }
  return c;
}

}  // namespace

BITS bit_count2(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (vec->ctx_valid && (posn == c->bit_index || (c->unit_VRG == VRG_END && posn >= c->bit_index)))
    return c->bit_count;
  breg_open(c);
  breg_nextcnt(c, posn);
  breg_close(c);
  return c->bit_count;
}

POSN bit_index2(CVID vec, BITS ones) {
  if (ones == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (at_end(vec) && ones > c->bit_count) return 0;
  if (vec->vtype == CONNECT_TYPE && ones > con_ones(vec)) return 0;
  breg_open(c);
  const POSN p = breg_nextpos(c, ones);
  breg_close(c);
  return p;
}

BITS bit_pos2cnt(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  if (at_end(vec) && posn >= c->bit_index) return 0;
  breg_open(c);
  const BITS n = breg_nextcnt(c, posn);
  breg_close(c);
  return n;
}

// A connect vector's totals are the sums of its root's count maps: the last
// segment's bits stop at the last one.
POSN bit_final(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue;
  if (vec->vtype == CONNECT_TYPE && !at_end(vec)) return con_bits(vec);
  return to_end(vec)->bit_final;
}

BITS bit_ones(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue != 0;
  if (vec->vtype == CONNECT_TYPE && !at_end(vec)) return con_ones(vec);
  return to_end(vec)->bit_count;
}

BITS bit_onesXL(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue != 0;
  if (at_end(vec)) return vec->ctxreg->bit_count;
  if (vec->vtype == CONNECT_TYPE) return con_ones(vec);
  if (vec->vtype != BIT_TYPE) cor::error("bit_onesXL(): wrong VTYPE: REGNUM: %u\n", vec->regnum);
  const BYTE* code = reinterpret_cast<const BYTE*>(getaddr(vec)) + 4;
  UINT last = BIT_NODESCR;
  const BITS ones = ones_bits(&last, code, code + vec->physlen).ones;
  freeaddr(vec);
  return ones;
}

UINT breg_iseov(CTXREG* c, POSN posn) {
  if (posn == 0) return 0;
  breg_nextcnt(c, posn);
  // The virtual terminator of the last unit lies beyond the last one too.
  return c->unit_VRG == VRG_END || (c->unit_VRG == VRG_ONE && c->right_len == 1 && c->unpk_descr == BIT_NOREM &&
                                    c->ptr_data[c->phys_len] == BIT_ENDVEC);
}

UINT bit_iseov(CVID vec, POSN posn) {
  if (posn == 0) return 0;
  CTXREG* c = vec->ctxreg;
  breg_open(c);
  const UINT eov = breg_iseov(c, posn);
  breg_close(c);
  return eov;
}

POSN bit_exist(CVID src1, CVID src2) {
  if (src1 == src2) {
    src1->ctx_valid = 0;
    const POSN p = bit_index2(src1, 1);
    src1->ctx_valid = 0;
    return p;
  }
  src1->ctx_valid = src2->ctx_valid = 0;
  if ((src1->vtype == ATOMIC_TYPE && src1->vvalue == 0) || (src2->vtype == ATOMIC_TYPE && src2->vvalue == 0))
    return 0;
  CTXREG* a = src1->ctxreg;
  CTXREG* b = src2->ctxreg;
  breg_open(a);
  breg_open(b);
  POSN pa = breg_nextpos(a, 1);
  POSN pb = breg_nextpos(b, 1);
  // Leapfrog: the reader behind jumps to the other's one, and on to its own
  // next one when that bit is clear.
  while (pa && pb && pa != pb) {
    if (pa < pb) {
      pa = breg_nextcnt(a, pb) ? pb : breg_nextpos(a, a->bit_count + 1);
    } else {
      pb = breg_nextcnt(b, pa) ? pa : breg_nextpos(b, b->bit_count + 1);
    }
  }
  breg_close(a);
  breg_close(b);
  src1->ctx_valid = src2->ctx_valid = 0;
  return pa && pb ? pa : 0;
}
