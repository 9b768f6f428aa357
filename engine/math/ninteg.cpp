// Integer functions of decimals: parity, halves and fifths, nearest integer,
// factorial, gcd, lcm and the five kinds of modulo.
#include <cstring>

#include "engine/math/nint.h"

namespace {

using NintegBuf = CNUM[XCNUM_LEN + 8];

bool is_int(const CNUM* x) { return is_int_odd_even(x) != 0; }

}  // namespace

// Digits past the k-th are fraction, so 2.5 (digits 2, 50 with k = 1) answers 0, as do null and
// the infinities; odd answers 1, even 2.
int is_int_odd_even(const CNUM* z) {
  if (cn_zero(z)) return 2;
  if (!cn_finite(z)) return 0;
  int k = cn_k(z);
  int n = cn_len(z) - 1;
  if (n > k) return 0;
  if (n < k) return 2;  // trailing zero digits
  // A negative number stores digit d as 128 − (d + 14): the 7 of −7 is byte 107. Base 100 is even,
  // so this one digit settles the parity.
  int last = cn_pos(z) ? z[n] - DIG0 : 128 - z[n] - DIG0;
  return (last % 2) ? 1 : 2;
}

MSTAT xinthalf(CNUM* h, const CNUM* n) {
  Dec a;
  dec_get(a, n);
  if (a.cls != DK_NUM) return ret_copy(h, n, 0);
  // an integer with trailing zero digits: extend to its units digit
  for (int i = a.n; i < a.k; i++) a.d[i] = 0;
  // The appended zeros take up the carry: 300 is the single digit 3 with k = 2, and its half needs
  // the two digits 1, 50.
  if (a.k > a.n) a.n = a.k;
  int carry = 0;
  for (int i = 0; i < a.n; i++) {
    int v = a.d[i] + 100 * carry;
    a.d[i] = (uint8_t)(v / 2);
    carry = v % 2;
  }
  a.n = a.k < a.n ? a.k : a.n;  // integer part only
  if (a.n <= 0) return ret_zero(h, 0);
  dec_put(h, a, DEC_MAXD);
  return 0;
}

// The remainder after the last digit is dropped; xgcd passes only multiples of 5, for which the
// quotient is exact.
MSTAT xintfifth(CNUM* f, const CNUM* n) {
  Dec a;
  dec_get(a, n);
  if (a.cls != DK_NUM) return ret_copy(f, n, 0);
  int carry = 0;
  // an integer with trailing zero digits: extend to its units digit
  for (int i = a.n; i < a.k; i++) a.d[i] = 0;
  if (a.k > a.n) a.n = a.k;
  for (int i = 0; i < a.n; i++) {
    int v = a.d[i] + 100 * carry;
    a.d[i] = (uint8_t)(v / 5);
    carry = v % 5;
  }
  if (a.n <= 0) return ret_zero(f, 0);
  dec_put(f, a, DEC_MAXD);
  return 0;
}

MSTAT xnearest(CNUM* z, const CNUM* x) {
  if (!cn_finite(x) || cn_zero(x) || is_int(x)) return ret_copy(z, x, 0);
  NintegBuf f, fr, f1;
  MSTAT st = xintpart(f, x, 0);
  st |= xcsub(fr, x, f, 1);
  int c = cn_cmp(fr, c_half);
  if (c < 0) {
    cn_copy(z, f);
  } else if (c > 0) {
    st |= xcadd(z, f, C_1, 1);
  } else {
    // A tie goes to the even neighbour: 2.5 stays at 2, 3.5 moves up to 4.
    if (is_int_odd_even(f) == 1) {
      st |= xcadd(f1, f, C_1, 1);
      cn_copy(z, f1);
    } else {
      cn_copy(z, f);
    }
  }
  return st;
}

MSTAT xfactorial(CNUM* zfact, const CNUM* z) {
  if (cn_null(z) || z[0] == B_MINF) return ret_null(zfact, MS_UNDEF);
  if (z[0] == B_PINF) return ret_inf(zfact, false, 0);
  if (!is_int(z)) return ret_null(zfact, MS_BADFUNC);
  if (cn_neg(z)) return ret_null(zfact, MS_UNDEF);
  int64_t n = 0;
  // n is read only for a single base-100 digit and stays 0 for zero; 83 to 99 miss the table limit
  // and fall through to overflow with the larger values.
  if (cn_zero(z) || (cn_k(z) <= 1 && (ctml2slb(&n, z), n <= XC_FACTORIAL_MAX_INPUT))) return ret_copy(zfact, factorial_tab[n], 0);
  cn_set_inf(zfact, false);
  return MS_OVERFLOW;
}

MSTAT xgcd(CNUM* gcd, const CNUM* m, const CNUM* n) {
  if (!cn_finite(m) || !cn_finite(n) || !is_int(m) || !is_int(n)) return ret_null(gcd, MS_UNDEF);
  NintegBuf a, b;
  cn_abs(a, m);
  cn_abs(b, n);
  if (cn_cmp(m, n) == 0 || cn_zero(n)) return ret_copy(gcd, a, 0);
  if (cn_zero(m)) return ret_copy(gcd, b, 0);
  if (cn_cmp(a, C_1) == 0 || cn_cmp(b, C_1) == 0) return ret_copy(gcd, C_1, 0);
  if (cn_cmp(a, b) < 0) {
    NintegBuf t;
    cn_copy(t, a), cn_copy(a, b), cn_copy(b, t);
  }
  int c100 = 0, twos = 0, fives = 0;
  if (cn_k(a) - cn_k(b) >= 11) {
    // Strip the factors 2 and 5 so that Euclid's products stay exact.
    int c2[2] = {0, 0}, c5[2] = {0, 0};
    CNUM* v[2] = {a, b};
    for (int s = 0; s < 2; s++) {
      int tz = cn_k(v[s]) - (cn_len(v[s]) - 1);
      if (tz > 0) cn_shift(v[s], v[s], -tz);
      c2[s] += 2 * tz, c5[s] += 2 * tz;
      // The last stored byte is now a non-zero units digit, so the value is no multiple of 100.
      // Halving cannot make it one, so last is never 0 and the loop ends.
      for (;;) {
        int last = v[s][cn_len(v[s]) - 1] - DIG0;
        if (last % 2) break;
        xinthalf(v[s], v[s]);
        c2[s]++;
      }
      for (;;) {
        int last = v[s][cn_len(v[s]) - 1] - DIG0;
        if (last % 5) break;
        xintfifth(v[s], v[s]);
        c5[s]++;
      }
    }
    twos = c2[0] < c2[1] ? c2[0] : c2[1];
    fives = c5[0] < c5[1] ? c5[0] : c5[1];
    // A common factor 100 is put back by an exponent shift, the rest by products: twos = 5 and
    // fives = 3 give c100 = 1 and leave 3 and 1, and 100 · 8 · 5 = 2^5 · 5^3.
    c100 = (twos < fives ? twos : fives) / 2;
    twos -= 2 * c100, fives -= 2 * c100;
    if (cn_cmp(a, b) < 0) {
      NintegBuf t;
      cn_copy(t, a), cn_copy(a, b), cn_copy(b, t);
    }
  }
  MSTAT st = 0;
  // Euclid's steps: (48, 18), (18, 12), (12, 6), (6, 0) leave 6 in a. Only the subtraction's
  // status is kept, as the quotient loses its fraction anyway.
  while (!cn_zero(b)) {
    NintegBuf q, qb, r;
    xcdiv(q, a, b, 1);
    xintpart(q, q, 0);
    xcmul(qb, q, b, 1);
    st |= xcsub(r, a, qb, 1);
    cn_copy(a, b);
    cn_copy(b, r);
  }
  if (c100) cn_shift(a, a, c100);
  for (int i = 0; i < twos; i++) xcmul(a, a, C_2, 1);
  for (int i = 0; i < fives; i++) xcmul(a, a, C_5, 1);
  cn_copy(gcd, a);
  return st;
}

MSTAT xlcm(CNUM* lcm, const CNUM* m, const CNUM* n) {
  if (!cn_finite(m) || !cn_finite(n) || !is_int(m) || !is_int(n)) return ret_null(lcm, MS_UNDEF);
  // This exit also keeps g non-zero for the division below.
  if (cn_zero(m) || cn_zero(n)) return ret_zero(lcm, 0);
  NintegBuf g, t;
  MSTAT st = xgcd(g, m, n);
  st |= xcdiv(t, m, g, 1);
  MSTAT sm = xcmul(t, t, n, 1);
  st |= sm;
  if (st & MS_CUT) {
    st |= xnearest(t, t);
    st &= ~MS_CUT;
  }
  cn_abs(lcm, t);
  return st;
}

namespace {

// |x| = q·|m| + r on exact integer digits (both finite non-zero integers);
// answers r and the parity of q.
void int_divmod(const Dec& x, const Dec& m, Dec& r, bool& qodd) {
  const int nm = m.k;  // digits of |m| as an integer
  int md[DEC_MAXD + 1] = {};
  for (int i = 0; i < nm && i < DEC_MAXD; i++) md[i] = i < m.n ? m.d[i] : 0;
  int rr[DEC_MAXD + 2];  // remainder window, nm + 1 digits
  for (int i = 0; i <= nm; i++) rr[i] = 0;
  const int64_t vt = (int64_t)md[0] * 100 + (nm > 1 ? md[1] : 0);
  int qd = 0;
  for (int i = 0; i < x.k; i++) {
    // The remainder so far is below |m|, so rr[0] is 0 and the shift loses nothing.
    memmove(rr, rr + 1, sizeof(int) * (size_t)nm);
    rr[nm] = i < x.n ? x.d[i] : 0;
    // rr < 100·|m|: one quotient digit, estimated low and then corrected up
    int64_t top = (int64_t)rr[0] * 10000 + (int64_t)rr[1] * 100 + (nm > 1 ? rr[2] : 0);
    // Dividing by vt + 1 never overshoots. For |m| = 7 and window 49, 4900 / 701 estimates 6; the
    // 7 left over is not below |m|, so one more pass subtracts it and makes qd 7.
    qd = (int)(top / (vt + 1));
    int sub = qd;
    for (;;) {
      if (sub) {
        int br = 0;
        for (int j = nm - 1; j >= 0; j--) {
          int v = rr[1 + j] - sub * md[j] - br;
          br = 0;
          if (v < 0) br = (-v + 99) / 100, v += 100 * br;
          rr[1 + j] = v;
        }
        rr[0] -= br;
      }
      bool ge = rr[0] > 0;
      if (rr[0] == 0) {
        ge = true;
        for (int j = 0; j < nm; j++)
          if (rr[1 + j] != md[j]) {
            ge = rr[1 + j] > md[j];
            break;
          }
      }
      if (!ge) break;
      sub = 1;
      qd++;
    }
  }
  r.cls = DK_NUM, r.neg = false, r.k = nm, r.n = nm;
  for (int i = 0; i < nm; i++) r.d[i] = (uint8_t)rr[1 + i];
  // qd holds the last quotient digit, which alone decides the parity in base 100.
  qodd = qd % 2 != 0;
}

// x mod m for finite non-zero integers: the machine remainder's sign rules
// on an exact remainder of any size.
MSTAT mod_finite(CNUM* z, const CNUM* x, const CNUM* m, int style) {
  Dec a, b, r;
  dec_get(a, x);
  dec_get(b, m);
  bool xneg = a.neg, mneg = b.neg;
  bool qodd = false;
  int_divmod(a, b, r, qodd);
  NintegBuf rb, mb;
  dec_put(rb, r, DEC_MAXD);  // r as a positive number (or zero)
  b.neg = false;
  dec_put(mb, b, DEC_MAXD);  // |m|
  // A zero remainder must leave before the sign rules, where |m| − 0 would answer |m| itself.
  if (cn_zero(rb)) return ret_zero(z, 0);
  NintegBuf res;
  MSTAT st = 0;
  switch (style) {
    // The result takes the sign of m: −7 mod 3 has r = 1 and gives 3 − 1 = 2, while 7 mod −3 gives
    // −2.
    case 0:
      if (xneg == mneg)
        cn_copy(res, rb);
      else
        st |= xcsub(res, mb, rb, 1);
      if (mneg) xcneg(res, res);
      break;
    case 1:
    case 4:
      cn_copy(res, rb);
      if (xneg) xcneg(res, res);
      break;
    case 2:
      if (xneg)
        st |= xcsub(res, mb, rb, 1);
      else
        cn_copy(res, rb);
      break;
    default: {  // nearest quotient, ties to the even one
      NintegBuf twice;
      xcadd(twice, rb, rb, 1);
      int c = cn_cmp(twice, mb);
      // 6 mod 4 ties with the odd quotient 1 and gives 2 − 4 = −2; 10 mod 4 ties with the even
      // quotient 2 and keeps 2.
      if (c > 0 || (c == 0 && qodd))
        st |= xcsub(res, rb, mb, 1);
      else
        cn_copy(res, rb);
      if (xneg) xcneg(res, res);
      break;
    }
  }
  cn_copy(z, res);
  return st;
}

}  // namespace

MSTAT xmod(CNUM* z, const CNUM* x, const CNUM* m, int modstyle) {
  if (!cn_finite(x) || !is_int(x) || cn_null(m) || (!cn_inf(m) && !is_int(m))) return ret_null(z, MS_UNDEF);
  if (cn_zero(m)) {
    switch (modstyle) {
      case 0:
      case 1: cn_copy(z, x); return 0;
      case 4: cn_set_null(z); return MS_DIVZERO;
      default: cn_set_null(z); return MS_UNDEF;
    }
  }
  if (cn_inf(m)) {
    // Styles 0 and 4 have no answer for an infinite m, nor has style 2 for a negative x, where it
    // would need |m| − r.
    bool ok = modstyle == 1 || modstyle == 3 || (modstyle == 2 && !cn_neg(x));
    if (!ok) return ret_null(z, MS_UNDEF);
    cn_copy(z, x);
    return 0;
  }
  // int_divmod needs a non-zero x. Tested after m, so that a zero x still reports an undefined
  // modulus.
  if (cn_zero(x)) return ret_zero(z, 0);
  return mod_finite(z, x, m, modstyle);
}

// The five entries differ in sign rule and in their answers for a zero or infinite m: −7 mod 3
// gives 2, −1, 2, −1, −1 for styles 0 to 4.
MSTAT modkn(CNUM* z, const CNUM* x, const CNUM* m) { return xmod(z, x, m, 0); }
MSTAT modor(CNUM* z, const CNUM* x, const CNUM* m) { return xmod(z, x, m, 1); }
MSTAT modmi(CNUM* z, const CNUM* x, const CNUM* m) { return xmod(z, x, m, 2); }
MSTAT modie(CNUM* z, const CNUM* x, const CNUM* m) { return xmod(z, x, m, 3); }
MSTAT modsq(CNUM* z, const CNUM* x, const CNUM* m) { return xmod(z, x, m, 4); }
