// The vocabulary of the expression operations: the dispatch tables by code
// and the scalar decimal and date routines behind them.
#include "engine/cpu2/cexpr.h"

#include <cstring>

// Expression codes are turned into decimal or date routines here, and the status bits those
// routines return are reduced to one EX_ code, with 0 for success. Plain arithmetic goes through
// tables of function pointers, which the lookup functions index by code minus the first code of
// the group. Date arithmetic takes two steps: the operand types and the code select a small
// operation number, which is then passed to the routine that computes the result.
int ctml2cpu(MSTAT st) {
  if (st & ~(MS_UNDEF | MS_OVERFLOW | MS_UNDERFLOW | MS_CUT | MS_DIVZERO)) return EX_BADFAIL;
  // Several bits may be set at once, so the order of these tests decides which error is reported:
  // division by zero wins over undefined, and undefined over overflow.
  if (st & MS_DIVZERO) return EX_DIVZERO;
  if (st & MS_UNDEF) return EX_BADNUM;
  if (st & MS_OVERFLOW) return EX_OVERFLOW;
  return 0;  // underflow to zero and lost digits are no errors
}

// An invalid operand or text is an invalid number; a plain failure must
// never pass for success.
int date2cpu(DTSTAT st) {
  if (st & ~(DT_INVALID | DT_DECIMAL | DT_RANGE | DT_DIVZERO)) return EX_BADFAIL;
  if (st & DT_DIVZERO) return EX_DIVZERO;
  if (st & (DT_INVALID | DT_DECIMAL)) return EX_BADNUM;
  if (st & DT_RANGE) return EX_OVERFLOW;
  return 0;
}

namespace {

MSTAT copy_num(CNUM* z, const CNUM* x) {
  // Numbers are zero-terminated byte strings, so the length plus one carries the terminator along,
  // and an empty value stays empty.
  if (z != x) std::memmove(z, x, std::strlen(reinterpret_cast<const char*>(x)) + 1);
  return 0;
}

// Zero in either form (0x80, or a negative value of one zero digit): what
// divides as zero does.
bool num_is_zero(const CNUM* y) {
  // Divides 1 by y only to read the status; the quotient is dropped.
  CNUM q[XCNUM_LEN + 2], one[CNUM_LEN];
  bin2ctml(one, 1);
  return (cdiv(q, one, y) & MS_DIVZERO) != 0;
}

// The selector is a template argument so that each instance has the plain one-operand signature
// the table needs.
template <int What>
MSTAT elem1(CNUM* z, const CNUM* x) {
  return celem(z, x, What);
}

template <int What>
MSTAT elem2(CNUM* z, const CNUM* x, const CNUM* y) {
  return celem2(z, x, y, What);
}

// The residue and IEEE remainder have no value for a zero divisor: it is a
// division by zero.
template <int What>
MSTAT elem2_nozero(CNUM* z, const CNUM* x, const CNUM* y) {
  // Empty operands skip the zero test and go to celem2, which sets their status.
  if (x[0] && y[0] && num_is_zero(y)) {
    z[0] = 0;
    return MS_DIVZERO;
  }
  return celem2(z, x, y, What);
}

}  // namespace

MSTAT eabs(CNUM* z, const CNUM* x) {
  // A first byte below 0x80 marks a negative number; zero, positive and empty values are copied
  // unchanged.
  if (x[0] && x[0] < 0x80) return cneg(z, x);
  return copy_num(z, x);
}

MSTAT esign(CNUM* z, const CNUM* x) {
  if (!x[0]) {
    z[0] = 0;
    return MS_UNDEF;
  }
  // The first byte alone would give -1 for a negative value whose digit is zero, hence the second
  // test.
  if (x[0] == 0x80 || num_is_zero(x)) return bin2ctml(z, 0);
  return bin2ctml(z, x[0] > 0x80 ? 1 : -1);
}

MSTAT eceil(CNUM* z, const CNUM* x) { return cintpart(z, x, 1); }
MSTAT efloor(CNUM* z, const CNUM* x) { return cintpart(z, x, 0); }
MSTAT eround(CNUM* z, const CNUM* x) { return copy_num(z, x); }
MSTAT eadd(CNUM* z, const CNUM* x, const CNUM* y) { return cadd(z, x, y); }
MSTAT esub(CNUM* z, const CNUM* x, const CNUM* y) { return csub(z, x, y); }
MSTAT emul(CNUM* z, const CNUM* x, const CNUM* y) { return cmul(z, x, y); }

MSTAT ediv(CNUM* z, const CNUM* x, const CNUM* y) {
  const MSTAT st = cdiv(z, x, y);
  // Drops any partial result and other status bits.
  if (st & MS_DIVZERO) {
    z[0] = 0;
    return MS_DIVZERO;
  }
  return st;
}

// Only 29 of the 52 slots are filled; the rest are null, so callers of expr_ctm1 must check for
// null even when the code is in range.
const CTM1_FNP ctm1_fns[52] = {
    eabs, esign, eceil, efloor, elem1<23>,                             // 526-530
    elem1<0>, elem1<1>, elem1<2>, elem1<3>, elem1<4>, elem1<5>,         // 531-536
    elem1<6>, elem1<7>, elem1<8>, elem1<9>, elem1<10>, elem1<11>,       // 537-542
    elem1<12>, elem1<13>, elem1<14>, elem1<15>, elem1<16>, elem1<17>,   // 543-548
    elem1<18>, elem1<19>, elem1<20>, elem1<21>, elem1<22>, eround,      // 549-554
};

const CTM2_FNP ctm2_fns[21] = {
    eadd, esub, emul, ediv,                                   // 578-581
    elem2<0>, elem2<1>, elem2<2>, elem2<3>, elem2<4>,         // 582-586
    elem2<5>, elem2<6>, elem2<7>, elem2<8>,                   // 587-590
    elem2_nozero<9>, elem2_nozero<10>,                        // 591-592
};

// Maps the constant's offset to the ctmlconst selector; offset 4, for example, gives 6.
const int ctm0_ops[13] = {0, 1, 2, 3, 6, 7, 8, 5, 4, 9, 10, 11, 12};

const UINT dt_field[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
const UINT dtv_field[9] = {EXPR_NOOP, EXPR_NOOP, 0, 1, 2, 3, 4, EXPR_NOOP, EXPR_NOOP};

namespace {
constexpr UINT X = EXPR_NOOP;
}  // namespace

// Rows and columns: NATURAL, INTEGER, NUMSTR, DATETIME, DATETIME+TZ, INTERVAL.
const UINT dtv_addop[6][6] = {
    {X, X, X, 7, 7, X}, {X, X, X, 7, 7, X}, {X, X, X, 7, 7, X},
    {7, 7, 7, X, X, 0}, {7, 7, 7, X, X, 0}, {X, X, X, 0, 0, 3},
};
// The row is the left operand, so order matters: DATETIME minus INTERVAL is 1, while INTERVAL
// minus DATETIME has no operation.
const UINT dtv_subop[6][6] = {
    {X, X, X, X, X, X}, {X, X, X, X, X, X}, {X, X, X, X, X, X},
    {8, 8, 8, 2, X, 1}, {8, 8, 8, X, 2, 1}, {X, X, X, X, X, 4},
};

CTM1_FNP expr_ctm1(UINT op) { return op >= OP_UNI_FIRST && op < OP_UNI_FIRST + 52 ? ctm1_fns[op - OP_UNI_FIRST] : nullptr; }
CTM2_FNP expr_ctm2(UINT op) { return op >= OP_BIN_FIRST && op < OP_BIN_FIRST + 21 ? ctm2_fns[op - OP_BIN_FIRST] : nullptr; }

int expr_const(CNUM* z, UINT op) {
  if (op < OP_FIRST || op > OP_CONST_LAST) return EX_UNSUPPORTED;
  return ctml2cpu(ctmlconst(z, ctm0_ops[op - OP_FIRST]));
}

int expr_xfield(CNUM* z, const CNUM* x, UINT type, UINT op, const CNUM* tz) {
  if (op < 555 || op > 563) return EX_UNSUPPORTED;
  // z is cleared before x is read, so the two must not share a buffer.
  z[0] = 0;
  DTSTAT st;
  if (type == 166 || type == 167) {
    const UINT f = dt_field[op - 555];
    if (f == 7 || f == 8) {
      if (type != 167) return EX_BADNUM;
      const CNUM utc[] = {0x80, 0};
      // A missing or empty tz is replaced by the number zero.
      st = dat_dt_xfield(z, x, tz && tz[0] ? tz : utc, f, 4);
    } else {
      st = dat_dt_xfield(z, x, nullptr, f, 4);
    }
  } else if (type == 168) {
    const UINT f = dtv_field[op - 555];
    if (f == EXPR_NOOP) return EX_BADNUM;
    st = dat_dtv_xfield(z, x, f);
  } else {
    return EX_UNSUPPORTED;
  }
  return st ? EX_BADNUM : 0;
}

UINT expr_datop(UINT op, UINT type1, UINT type2) {
  // Type 0 counts as NATURAL.
  if (type1 == 0) type1 = 163;
  if (type2 == 0) type2 = 163;
  if (type1 < 163 || type1 > 168 || type2 < 163 || type2 > 168) return EXPR_NOOP;
  const UINT a = type1 - 163, b = type2 - 163;
  switch (op) {
    case 578: return dtv_addop[a][b];
    case 579: return dtv_subop[a][b];
    case 580:
      // An interval may be multiplied by a number in either order, but below it can only be the
      // dividend: types 168 and 164 give a = 5, b = 1 and so 6.
      return (a == 5 && b < 3) || (b == 5 && a < 3) ? 5 : EXPR_NOOP;
    case 581: return a == 5 && b < 3 ? 6 : EXPR_NOOP;
    default: return EXPR_NOOP;
  }
}

int expr_datarith(CNUM* z, const CNUM* x, const CNUM* y, UINT datop) {
  if (datop > 8) return EX_UNSUPPORTED;
  // Clearing z first means neither operand may alias it.
  z[0] = 0;
  return date2cpu(dat_arith(z, x, y, datop, 4));
}
