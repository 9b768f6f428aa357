// Boolean operations of two bit vectors. Empty and single-position operands
// are settled without decoding anything; two compressed operands are merged
// run by run through the generator.
#include "engine/bit/bit.h"
#include "engine/bit/bitpieces.h"
#include "engine/tst/terror.h"

namespace {

enum AVAL : BYTE {
  RESULT_MTY = 0,
  RESULT_SNGA = 1,
  RESULT_SNGB = 2,
  RESULT_BITA = 3,
  RESULT_BITB = 4,
  BINOP_BIT_BIT = 5,
  AND_SNG_SNG = 6,
  AND_SNG_BIT = 7,
  AND_BIT_SNG = 8,
  ANDNOT_BIT_SNG = 9,
  OR_SNG_SNG = 10,
  OR_SNG_BIT = 11,
  OR_BIT_SNG = 12,
  XOR_SNG_SNG = 13,
  XOR_SNG_BIT = 14,
  XOR_BIT_SNG = 15,
};

// [row][class of src1][class of src2], classes 0 empty, 1 single,
// 2 compressed.
constexpr AVAL boolop_actions[4][3][3] = {
    {{RESULT_MTY, RESULT_SNGB, RESULT_BITB},
     {RESULT_SNGA, XOR_SNG_SNG, XOR_SNG_BIT},
     {RESULT_BITA, XOR_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_SNGB, RESULT_BITB},
     {RESULT_SNGA, OR_SNG_SNG, OR_SNG_BIT},
     {RESULT_BITA, OR_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_MTY, RESULT_MTY},
     {RESULT_MTY, AND_SNG_SNG, AND_SNG_BIT},
     {RESULT_MTY, AND_BIT_SNG, BINOP_BIT_BIT}},
    {{RESULT_MTY, RESULT_MTY, RESULT_MTY},
     {RESULT_SNGA, AND_SNG_SNG, AND_SNG_BIT},
     {RESULT_BITA, ANDNOT_BIT_SNG, BINOP_BIT_BIT}},
};

enum : UINT { ROW_XOR = 0, ROW_OR = 1, ROW_AND = 2, ROW_ANDNOT = 3 };

UINT row_of(UINT what) {
  switch (what) {
    case BOOL_XOR: return ROW_XOR;
    case BOOL_OR: return ROW_OR;
    case BOOL_AND: return ROW_AND;
    case BOOL_ANDNOT: return ROW_ANDNOT;
    default: cor::error("bit_boolop(): operation %u\n", what);
  }
  return 0;
}

UINT operand_class(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? 1 : 0;
  if (vec->vtype != BIT_TYPE && vec->vtype != CONNECT_TYPE)
    cor::error("bit_boolop(): REGNUM: %u is not a bit vector\n", vec->regnum);
  return 2;
}

BTYPE result_class(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? BCLASS_SINGLE : BCLASS_EMPTY;
  return vec->vtype == CONNECT_TYPE ? BCLASS_CONNECT : BCLASS_BIT;
}

BTYPE single(CVID dst, POSN p) {
  vec_atomic(dst, p);
  return p ? BCLASS_SINGLE : BCLASS_EMPTY;
}

BTYPE copy_of(CVID dst, CVID src) {
  if (dst != src) vec_copy(dst, src);
  return result_class(dst);
}

void put_rest(BGEN* g, BitPieces& s) {
  while (!s.end) {
    put_unit(g, VRG_ZEROS | s.v, s.n);
    s.step();
  }
}

// OR into an operand: d's code before o's first one stays as it is. The
// generator rewrites d from there; once o ends, d's untouched rest is
// spliced back as bytes. False (nothing done) when o starts past d's end.
bool or_in_place(CVID d, CVID o, BTYPE* cls) {
  const POSN p = bit_index2(o, 1);
  o->ctx_valid = 0;
  CTXREG* dc = d->ctxreg;
  breg_open(dc);
  breg_nextcnt(dc, p);
  if (dc->unit_VRG == VRG_END) {
    breg_close(dc);
    d->ctx_valid = 0;
    return false;
  }
  const UINT v = dc->unit_VRG;
  const BITS right = dc->right_len;
  BGEN* g = gen_open(d, GEN_FROM_READER);
  BitPieces a{dc, 0};
  a.v = v;
  a.n = right - 1;
  a.next_v = 1 - v;
  a.next_n = 1;
  if (a.n == 0) a.step();
  BitPieces b{o->ctxreg, 0};
  b.open(o);
  for (BITS skip = p - 1; skip;) {
    const BITS k = b.n < skip ? b.n : skip;
    b.take(k);
    skip -= k;
  }
  while (!a.end && !b.end) {
    const BITS k = a.n < b.n ? a.n : b.n;
    put_unit(g, VRG_ZEROS | (a.v | b.v), k);
    a.take(k);
    b.take(k);
  }
  if (a.end) {
    put_rest(g, b);
  } else {
    // The rest of d's current unit, then its units until one settles the
    // pending run; the remaining code follows as bytes.
    put_unit(g, VRG_ZEROS | a.v, a.n);
    if (a.next_n) put_unit(g, VRG_ZEROS | a.next_v, a.next_n);
    gen_follow(g, dc);
  }
  breg_closeXL(b.c);
  o->ctx_valid = 0;
  *cls = gen_flush(g, dc);
  return true;
}

}  // namespace

BTYPE bitbit(UINT opcode, CVID dvec, CVID avec, CVID bvec) {
  const UINT row = row_of(opcode);
  if (avec == bvec) {
    // One register has one reader: answer from the algebra.
    if (row == ROW_XOR || row == ROW_ANDNOT) return single(dvec, 0);
    return copy_of(dvec, avec);
  }
  BTYPE cls;
  if (row == ROW_OR && (dvec == avec || dvec == bvec) && or_in_place(dvec, dvec == avec ? bvec : avec, &cls))
    return cls;
  BGEN* g = gen_open(dvec, dvec == avec || dvec == bvec ? GEN_THROUGH_TEMP : GEN_DIRECT);
  BitPieces a{avec->ctxreg, 0};
  BitPieces b{bvec->ctxreg, 0};
  a.open(avec, 0);
  b.open(bvec, row == ROW_ANDNOT);
  while (!a.end && !b.end) {
    const BITS k = a.n < b.n ? a.n : b.n;
    UINT r;
    switch (row) {
      case ROW_XOR: r = a.v ^ b.v; break;
      case ROW_OR: r = a.v | b.v; break;
      default: r = a.v & b.v;
    }
    put_unit(g, VRG_ZEROS | r, k);
    a.take(k);
    b.take(k);
  }
  if (row != ROW_AND) put_rest(g, a);
  if (row == ROW_OR || row == ROW_XOR) put_rest(g, b);
  breg_closeXL(a.c);
  breg_closeXL(b.c);
  avec->ctx_valid = bvec->ctx_valid = 0;
  return gen_close(g);
}

BTYPE bit_boolop(CVID dst, CVID src1, CVID src2, UINT what) {
  const UINT row = row_of(what);
  const UINT ca = operand_class(src1);
  const UINT cb = operand_class(src2);
  const POSN a = ca == 1 ? src1->vvalue : 0;
  const POSN b = cb == 1 ? src2->vvalue : 0;
  // Every single position, 0xFFFFFFFF included, is written to dst.
  switch (boolop_actions[row][ca][cb]) {
    case RESULT_MTY: return single(dst, 0);
    case RESULT_SNGA: return single(dst, a);
    case RESULT_SNGB: return single(dst, b);
    case RESULT_BITA: return copy_of(dst, src1);
    case RESULT_BITB: return copy_of(dst, src2);
    case BINOP_BIT_BIT: return bitbit(what, dst, src1, src2);
    case AND_SNG_SNG: return single(dst, (a == b) == (row == ROW_AND) ? a : 0);
    case AND_SNG_BIT: {
      const bool set = bit_pos2cnt(src2, a) != 0;
      return single(dst, set == (row == ROW_AND) ? a : 0);
    }
    case AND_BIT_SNG: return single(dst, bit_pos2cnt(src1, b) ? b : 0);
    case ANDNOT_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, 0);
    case OR_SNG_SNG:
    case XOR_SNG_SNG:
      if (a == b) return single(dst, row == ROW_OR ? a : 0);
      single(dst, b);
      return bit_setclr(dst, a, 1);
    case OR_SNG_BIT:
      copy_of(dst, src2);
      return bit_setclr(dst, a, 1);
    case OR_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, 1);
    case XOR_SNG_BIT:
      copy_of(dst, src2);
      return bit_setclr(dst, a, bit_pos2cnt(dst, a) == 0);
    case XOR_BIT_SNG:
      copy_of(dst, src1);
      return bit_setclr(dst, b, bit_pos2cnt(dst, b) == 0);
  }
  return 0;
}
