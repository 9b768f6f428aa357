// Exponentials, logarithms, powers, roots and hyperbolic functions, all
// built on the hyperbolic modes of the CORDIC kernel.
#include <cstring>

#include "engine/math/nint.h"

namespace {

using Buf = CNUM[WORK_LEN];

// artanh q for 0 ≤ q < 0.06 by its series q + q³/3 + q⁵/5 + …, with the
// relative precision of its 80 digits.
MSTAT artanh_series(CNUM* z, const CNUM* q) {
  if (cn_zero(q)) return ret_zero(z, 0);
  Buf sum, q2, pw, t, n;
  cn_copy(sum, q);
  cn_copy(pw, q);
  xmul(q2, q, q);
  // The sum starts with q itself, so its exponent fixes how far down terms can matter. For q =
  // 0.05 the exponent is 0, and the loop stops once the power of q falls below exponent −41. The
  // test looks at the power before its division by k, so it can run one term too long but not stop
  // too early.
  const int last = cn_k(q) - 41;  // below the last digit of the sum
  for (int k = 3; k < 200; k += 2) {
    xmul(pw, pw, q2);
    if (cn_zero(pw) || cn_k(pw) < last) break;
    bin2ctml(n, k);
    xdiv(t, pw, n);
    xadd(sum, sum, t);
  }
  cn_copy(z, sum);
  return 0;
}

// 2·artanh((p − m)/(p + m)) for p ≥ m > 0: the logarithm of p/m. Small
// ratios take the series, others the CORDIC.
MSTAT ln_ratio(CNUM* z, const CNUM* p, const CNUM* m) {
  static const CNUM c_006[] = {0xC0, 0x14, 0x00};  // 0.06
  Buf a, b, q, t;
  // With q = (p − m)/(p + m), the limit 0.06 corresponds to a ratio p/m of about 1.128. Equal p
  // and m give q = 0, and the series answers zero.
  MSTAT st = xsub(a, p, m);
  st |= xadd(b, p, m);
  st |= xdiv(q, a, b);
  if (cn_cmp(q, c_006) < 0)
    st |= artanh_series(t, q);
  else
    st |= xdcordic(t, q, 3);
  st |= xadd(z, t, t);
  return st;
}

// ln u for a value u in [1, 100): square roots bring u below 1.02, where
// the series converges fast; ln u = 2^j · ln u^(1/2^j).
MSTAT ln_unit(CNUM* z, const CNUM* u) {
  static const CNUM c_102[] = {0xC1, 0x0F, 0x10, 0x00};  // 1.02
  Buf v, r, f;
  cn_copy(v, u);
  // j counts the roots taken. For u just under 100 it reaches 8, as ln 100 / 256 is about 0.018
  // and ln 1.02 about 0.0198. What is left gives q below 0.01, so ln_ratio stays on its series
  // here.
  int j = 0;
  while (cn_cmp(v, c_102) > 0) xsqrt(v, v), j++;
  MSTAT st = ln_ratio(r, v, C_1);
  if (j) {
    bin2ctml(f, 1 << j);
    st |= xmul(r, r, f);
  }
  cn_copy(z, r);
  return st;
}

// ln u for u in [0.9, 1): −2·artanh((1 − u)/(1 + u)). 1 − u is exact, so
// the result keeps its relative precision however close u is to 1 (through
// 1/u the 40-digit working precision would act as an absolute one).
MSTAT ln_below_one(CNUM* z, const CNUM* u) {
  Buf t;
  // The arguments are swapped because ln_ratio needs its first one to be the larger. At u = 0.9
  // the quotient is 0.1/1.9, about 0.053, so this whole range stays within the series.
  MSTAT st = ln_ratio(t, C_1, u);
  xcneg(z, t);
  return st;
}

// The value 1 itself is excluded; it takes the general path, where its logarithm comes out as
// zero.
bool near_below_one(const CNUM* u) { return cn_cmp(u, C_09) >= 0 && cn_cmp(u, C_1) < 0; }

// e^f for 0 ≤ f < 1: the Taylor series of f·2^−10 (about twenty terms of
// 80 digits), squared ten times; the squarings cost three of the 80 digits.
// Much faster than the hyperbolic CORDIC and a square root, and as exact
// after the rounding to 26 digits.
MSTAT exp_fraction(CNUM* r, const CNUM* f) {
  static const CNUM two_pow_m10[] = {0xBF, 0x17, 0x5A, 0x46, 0x27, 0x00};  // 0.0009765625
  if (cn_zero(f)) return ret_copy(r, C_1, 0);
  Buf s, term, n;
  MSTAT st = xmul(s, f, two_pow_m10);
  Buf x;
  cn_copy(x, s);
  // s changes its role here: it held the reduced argument, now kept in x, and from here on
  // collects the sum 1 + x + x²/2 + …
  xadd(s, C_1, x);
  cn_copy(term, x);
  for (int k = 2; k < 60; k++) {
    st |= xmul(term, term, x);
    bin2ctml(n, k);
    st |= xdiv(term, term, n);
    // The first byte can be compared directly because every term is positive and so carries 0xC0
    // plus its exponent.
    if (cn_zero(term) || term[0] <= 0xC0 - 41) break;  // below the last digit of the sum
    xadd(s, s, term);
  }
  // Ten squarings raise the sum to the power 1024 and so undo the factor 2^−10. For f = 0.5 the
  // series gives e^0.00048828125, and the squarings bring it to about 1.6487.
  for (int i = 0; i < 10; i++) st |= xmul(s, s, s);
  cn_copy(r, s);
  // a term too small to count is no underflow of the result
  return st & ~(MS_CUT | MS_UNDERFLOW);
}

// T = tanh(a/2) and T², for the forms of the small arguments.
MSTAT half_tanh(CNUM* T, CNUM* T2, const CNUM* a) {
  // The callers keep a at or below 2, so the kernel gets at most 1. From T they build cosh a = (1
  // + T²)/(1 − T²), sinh a = 2T/(1 − T²) and tanh a = 2T/(1 + T²).
  Buf h;
  xmul(h, a, c_half);
  MSTAT st = xdcordic(T, h, 2);
  xmul(T2, T, T);
  return st;
}

// e^a and e^-a.
MSTAT exp_pair(CNUM* e, CNUM* ei, const CNUM* a) {
  MSTAT st = xexp(e, a);
  xdiv(ei, C_1, e);
  return st;
}

}  // namespace

// Splits the argument into hundreds, tens, units and a fraction below 1, takes e to the fraction
// by series and multiplies the stored powers back in. For x = 23.5 this is e^0.5 times e three
// times and e^10 twice. z is written last, so it may be the same buffer as x.
MSTAT xexp(CNUM* z, const CNUM* x) {
  if (cn_null(x)) return ret_null(z, MS_UNDEF);
  if (cn_zero(x)) return ret_copy(z, C_1, 0);
  if (x[0] == B_PINF || cn_cmp(x, XC_EXP_MAX_THRESH) >= 0) return ret_inf(z, false, MS_OVERFLOW);
  if (x[0] == B_MINF || cn_cmp(x, XC_EXP_MIN_THRESH) < 0) return ret_zero(z, MS_UNDERFLOW);
  MSTAT st = 0;
  Buf v;
  cn_copy(v, x);
  int h = 0;
  bool recip = false;
  if (cn_neg(v)) {
    // Very negative arguments are first raised by hundreds, counted in h. This keeps the positive
    // power formed below moderate; the h factors are divided out after the reciprocal.
    while (cn_cmp(v, XC_EXP_KLUGE_THRESH) <= 0) {
      xadd(v, v, c_100);
      h++;
    }
    xcneg(v, v);
    recip = true;
  }
  // H starts at h, so H − h is the number of hundreds taken off by the loop below, and the steps
  // already counted in h are not multiplied in.
  int H = h, T = 0, U = 0;
  while (cn_cmp(v, c_100) >= 0) xsub(v, v, c_100), H++;
  while (cn_cmp(v, C_10) >= 0) xsub(v, v, C_10), T++;
  while (cn_cmp(v, C_1) >= 0) xsub(v, v, C_1), U++;
  Buf r;
  st |= exp_fraction(r, v);
  for (int i = 0; i < U; i++) xmul(r, r, XC_e);
  for (int i = 0; i < T; i++) xmul(r, r, XC_EXP10);
  for (int i = 0; i < H - h; i++) st |= xmul(r, r, XC_EXP100);
  // The reciprocal must come before the divisions by e^100. Those factors belong to the negative
  // exponent, and dividing first would turn them into multiplications.
  if (recip) xdiv(r, C_1, r);
  for (int i = 0; i < h; i++) st |= xdiv(r, r, XC_EXP100);
  cn_copy(z, r);
  return st;
}

MSTAT xln(CNUM* z, const CNUM* u) {
  if (cn_null(u) || cn_neg(u)) return ret_null(z, MS_UNDEF);
  if (cn_zero(u)) return ret_inf(z, true, MS_UNDEF);
  if (u[0] == B_PINF) return ret_inf(z, false, MS_OVERFLOW);
  if (near_below_one(u)) return ln_below_one(z, u), 0;
  Buf v;
  cn_copy(v, u);
  int n = 0;
  bool below1 = cn_cmp(v, C_1) < 0;
  if (below1) {
    while (cn_cmp(v, C_PRETTY_SMALL) < 0) cn_shift(v, v, 1), n++;
    // The value was scaled up by 100^n first because the reciprocal of a tiny one would leave the
    // range: the smallest, 100^−63, would give 100^63, while the largest value lies just under
    // 100^62.
    xdiv(v, C_1, v);
  }
  int k = cn_k(v);
  // A value with exponent k lies from 100^(k − 1) up to 100^k. For u = 12345, k is 3, so n grows
  // by 2 and v becomes 1.2345.
  if (k != 1) {  // into [1, 100)
    n += k - 1;
    cn_shift(v, v, 1 - k);
  }
  Buf r;
  ln_unit(r, v);
  // ln 100 is held as two constants that count only together, so both loops must run the same n
  // times. For u = 12345 they add 2 · ln 100 to ln 1.2345.
  for (int i = 0; i < n; i++) xadd(r, r, XC_LN100B);
  for (int i = 0; i < n; i++) xadd(r, r, XC_LN100A);
  put_signed(z, r, below1);
  return 0;
}

MSTAT loge(CNUM* z, const CNUM* x) {
  // A negative value has 0x40 − k as its first byte, with the high bit clear, while a positive one
  // has 0xC0 + k, with it set.
  if (!(x[0] & 0x80)) return ret_null(z, MS_UNDEF);
  return xln(z, x);
}

MSTAT xten_exp(CNUM* z, const CNUM* u) {
  if (cn_null(u)) return ret_null(z, MS_UNDEF);
  // An infinite argument gives its limit with status 0, unlike the finite arguments out of range
  // below, which report underflow or overflow.
  if (u[0] == B_MINF) return ret_zero(z, 0);
  if (u[0] == B_PINF) return ret_inf(z, false, 0);
  if (cn_cmp(u, C_M_126) < 0) return ret_zero(z, MS_UNDERFLOW);
  if (cn_cmp(u, C_124) >= 0) return ret_inf(z, false, MS_OVERFLOW);
  Buf fl, f, g, r;
  xintpart(fl, u, 0);
  int32_t n = 0;
  ctml2bin(&n, fl);
  xsub(f, u, fl);
  xmul(g, f, XC_LN10);
  xexp(r, g);
  // One shift stands for two powers of ten, and an odd n leaves one factor of 10 over. C++
  // division truncates towards zero, so n = 7 gives a shift of 3 and a multiplication, n = −7 a
  // shift of −3 and a division.
  cn_shift(r, r, n / 2);
  if (n % 2 > 0) xmul(r, r, C_10);
  if (n % 2 < 0) xdiv(r, r, C_10);
  cn_copy(z, r);
  return 0;
}

MSTAT xten_log(CNUM* z, const CNUM* u) {
  if (cn_null(u) || (cn_neg(u) && !cn_zero(u))) return ret_null(z, MS_UNDEF);
  if (cn_zero(u)) return ret_inf(z, true, MS_UNDEF);
  if (u[0] == B_PINF) return ret_inf(z, false, MS_OVERFLOW);
  if (near_below_one(u)) {  // 2·(k − 1) below would cancel the logarithm
    Buf l;
    MSTAT st = ln_below_one(l, u);
    st |= xmul(z, l, XC_TEN_LOG_E);
    return st;
  }
  int k = cn_k(u);
  Buf m, l, r, c;
  cn_copy(m, u);
  // Replacing the exponent byte by that of k = 1 divides by 100^(k − 1) without touching a digit.
  // It needs a positive finite value, which the tests above ensure. For u = 0.5, k is 0 and m is
  // 50, so the result is log 50 − 2, about −0.301.
  m[0] = 0xC1;
  MSTAT st = ln_unit(l, m);
  xmul(r, l, XC_TEN_LOG_E);
  bin2ctml(c, 2 * (k - 1));
  xadd(z, r, c);
  return st;
}

MSTAT logt(CNUM* z, const CNUM* x) {
  if (!(x[0] & 0x80)) return ret_null(z, MS_UNDEF);
  return xten_log(z, x);
}

MSTAT xlogb(CNUM* z, const CNUM* b, const CNUM* x) {
  // ln 1 is zero and would be the divisor below. Other limits on the base are left to the caller,
  // such as clogb, which demands a finite positive one.
  if (cn_cmp(b, C_1) == 0) return ret_null(z, MS_UNDEF);
  if (cn_zero(x)) return ret_inf(z, true, MS_UNDEF);
  if (x[0] == B_PINF) return ret_inf(z, cn_cmp(b, C_1) < 0, 0);
  if (cn_cmp(x, C_1) == 0) return ret_zero(z, 0);
  Buf lx, lb;
  MSTAT st = xln(lx, x);
  st |= xln(lb, b);
  st |= xdiv(z, lx, lb);
  return st;
}

MSTAT clogb(CNUM* z, const CNUM* x, const CNUM* y) {
  if (!(x[0] > B_ZERO && x[0] < B_PINF) || !(y[0] & 0x80)) return ret_null(z, MS_UNDEF);
  return xlogb(z, x, y);
}

namespace {

// base^power for a finite positive base and a finite positive power.
MSTAT pow_pos(CNUM* z, const CNUM* base, const CNUM* power) {
  // Squares and multiplies over the bits of the whole part i, then multiplies by e^(f · ln base)
  // for the fraction f. In the loop, c · b^i stays equal to base raised to the whole part. For
  // power 5.5, c becomes base and then base^5, and the last factor is the square root of base.
  Buf i, f, c, b, t;
  MSTAT st = 0;
  xintpart(i, power, 0);
  xsub(f, power, i);
  cn_copy(c, C_1);
  cn_copy(b, base);
  MSTAT bst = 0;  // range status of the squares: a zero square is an underflow
  while (!cn_zero(i)) {
    if (is_int_odd_even(i) == 1) {
      // The range bits of the squares join the status only when a square is really used. Once the
      // product leaves the range the loop ends, and the fraction is skipped because it could not
      // bring the product back.
      MSTAT s = xmul(c, c, b) | bst;
      st |= s;
      if (s & (MS_OVERFLOW | MS_UNDERFLOW)) break;
    }
    xinthalf(i, i);
    if (!cn_zero(i)) {
      bst |= xmul(t, b, b) & (MS_OVERFLOW | MS_UNDERFLOW);
      cn_copy(b, t);
    }
  }
  if (!cn_zero(f) && !(st & (MS_OVERFLOW | MS_UNDERFLOW))) {
    Buf l, g, e;
    st |= xln(l, base);
    xmul(g, f, l);
    st |= xexp(e, g);
    st |= xmul(z, c, e);
  } else {
    cn_copy(z, c);
  }
  return st;
}

MSTAT pow_any(CNUM* z, const CNUM* base, const CNUM* power) {
  if (cn_null(base) || cn_null(power)) return ret_null(z, 0);
  // The order of these cases decides the results: a zero power is tested before a zero base, so
  // 0^0 is 1, while an infinite base to the power 0 is null.
  if (cn_zero(power)) {
    if (cn_inf(base))
      cn_set_null(z);
    else
      cn_copy(z, C_1);
    return 0;
  }
  if (cn_zero(base)) {
    if (cn_pos(power) && power[0] != B_PINF)
      cn_set_zero(z);
    else
      cn_set_null(z);
    return 0;
  }
  if (cn_cmp(base, C_1) == 0) {
    if (cn_inf(power))
      cn_set_null(z);
    else
      cn_copy(z, C_1);
    return 0;
  }
  if (cn_pos(base)) {
    if (cn_pos(power)) {
      if (power[0] == B_PINF) {
        if (cn_cmp(base, C_1) < 0)
          cn_set_zero(z);
        else
          cn_set_inf(z, false);
        return 0;
      }
      if (base[0] == B_PINF) return ret_inf(z, false, 0);
      return pow_pos(z, base, power);
    }
    // negative power: (1/base)^(−power)
    Buf np, inv;
    xcneg(np, power);
    // For a tiny base 1/base itself could overflow. With base = sb · 100^−k the result is split
    // into (1/sb)^np · (100^k)^np, each computed by a call with a positive power.
    if (base[0] != B_PINF && cn_cmp(base, C_PRETTY_SMALL) <= 0) {
      Buf sb, p100, a, b;
      int k = 0;
      cn_copy(sb, base);
      while (cn_cmp(sb, C_PRETTY_SMALL) <= 0) cn_shift(sb, sb, 1), k++;
      xdiv(inv, C_1, sb);
      MSTAT st = pow_any(a, inv, np);
      cn_copy(p100, C_1);
      cn_shift(p100, p100, k);
      st |= pow_any(b, p100, np);
      st |= xmul(z, a, b);
      return st;
    }
    MSTAT st = xdiv(inv, C_1, base);
    st &= ~MS_UNDERFLOW;
    return st | pow_any(z, inv, np);
  }
  // negative base
  int oe = is_int_odd_even(power);
  // A negative base has a real power here only for a whole exponent. For (−2)^3 the power of 2 is
  // taken, giving 8, and the odd exponent then turns it into −8.
  if (oe == 0) return ret_null(z, 0);
  Buf nb;
  xcneg(nb, base);
  MSTAT st = pow_any(z, nb, power);
  if (oe == 1 && !cn_null(z)) xcneg(z, z);
  return st;
}

}  // namespace

MSTAT xpow(CNUM* z, const CNUM* base, const CNUM* power) {
  MSTAT st = pow_any(z, base, power);
  // pow_any leaves several undefined cases, such as 1 to an infinite power, with status 0; the
  // null result is turned into MS_UNDEF here.
  if (cn_null(z)) st |= MS_UNDEF;
  return st;
}

// Integer square root (floor) of v.
uint64_t isqrt64(uint64_t v) {
  // The start 2^32 lies above the root of any 64-bit value, so the steps descend until they stop
  // shrinking. v must not be zero, as s would sink to 0 and become the divisor.
  uint64_t s = (uint64_t)1 << 32;
  for (;;) {
    uint64_t t = (s + v / s) / 2;
    if (t >= s) break;
    s = t;
  }
  while (s * s > v) s--;
  while ((s + 1) * (s + 1) <= v) s++;
  return s;
}

// Newton's iteration from a nine-digit seed (the integer square root of the
// leading digits): four steps give more than 80 correct digits.
MSTAT xsqrt(CNUM* z, const CNUM* x) {
  if (cn_null(x) || (cn_neg(x) && !cn_zero(x))) return ret_null(z, MS_UNDEF);
  if (x[0] == B_PINF || cn_zero(x)) return ret_copy(z, x, 0);
  const int k = cn_k(x);
  const int n = cn_len(x) - 1;
  // Half of the exponent must be whole, so an odd k gives one factor of 100 to the digits. For x =
  // 2, v is 2 · 10^16, s is 141421357 and the seed is 1.41421357.
  const bool odd = k % 2 != 0;
  // odd k: sqrt(0.D · 100) from nine digits; even k: sqrt(0.D) from eight
  uint64_t v = 0;
  for (int i = 0; i < (odd ? 9 : 8); i++) v = v * 100 + (uint64_t)(i < n ? x[1 + i] - DIG0 : 0);
  if (!odd) v *= 100;
  uint64_t s = isqrt64(v) + 1;  // at or above the root
  Buf y, q, t;
  if (odd) {
    ulb2ctml(y, s);  // s · 10^-8 · 100^((k − 1)/2)
    cn_shift(y, y, (k - 1) / 2 - 4);
  } else {
    // cn_shift moves by whole factors of 100, so the odd power 10^−9 is reached by multiplying s
    // by 10 and shifting by −5.
    ulb2ctml(y, s * 10);  // s · 10^-9 · 100^(k/2)
    cn_shift(y, y, k / 2 - 5);
  }
  for (int it = 0; it < 4; it++) {
    xdiv(q, x, y);
    xadd(t, q, y);
    xmul(y, t, c_half);
  }
  cn_copy(z, y);
  return 0;
}

MSTAT xcosh(CNUM* z, const CNUM* t) {
  if (cn_null(t)) return ret_null(z, 0);
  if (cn_inf(t)) return ret_inf(z, false, 0);
  if (cn_zero(t)) return ret_copy(z, C_1, 0);
  Buf a;
  cn_abs(a, t);
  MSTAT st = 0;
  // cosh is even, so the magnitude is enough. The ranges in turn use tanh(a/2), the mean of e^a
  // and e^−a, a recursion on a/2, and infinity.
  if (cn_cmp(a, C_2) <= 0) {
    Buf T, T2, num, den;
    st |= half_tanh(T, T2, a);
    xadd(num, C_1, T2);
    xsub(den, C_1, T2);
    st |= xdiv(z, num, den);
  } else if (cn_cmp(a, XC_COSH_THRESH1) < 0) {
    Buf e, ei, s;
    st |= exp_pair(e, ei, a);
    xadd(s, e, ei);
    xmul(z, s, c_half);
  } else if (cn_cmp(a, XC_COSH_THRESH2) < 0) {
    Buf h, c, c2;
    xmul(h, a, c_half);
    st |= xcosh(c, h);
    xmul(c2, c, c);
    // The full identity is cosh a = 2·cosh²(a/2) − 1. Leaving out the − 1 is right only while a is
    // so large that it falls below the last digit kept.
    st |= xadd(z, c2, c2);
  } else {
    cn_set_inf(z, false);
    return MS_OVERFLOW;
  }
  return st;
}

MSTAT xsinh(CNUM* z, const CNUM* t) {
  if (cn_null(t)) return ret_null(z, 0);
  if (cn_inf(t) || cn_zero(t)) return ret_copy(z, t, 0);
  Buf a, r;
  cn_abs(a, t);
  MSTAT st = 0;
  // This byte means an exponent of at most −21, so a is below 10^−42. The next term, a³/6, is then
  // smaller than a by more than 84 decimal places, and sinh a equals a to the working precision.
  if (a[0] <= 0xAB) {
    cn_copy(r, a);
  } else if (cn_cmp(a, C_2) <= 0) {
    // For small a the difference e^a − e^−a would cancel leading digits; the quotient in T has no
    // such loss.
    Buf T, T2, num, den;
    st |= half_tanh(T, T2, a);
    xadd(num, T, T);
    xsub(den, C_1, T2);
    st |= xdiv(r, num, den);
  } else if (cn_cmp(a, XC_COSH_THRESH1) < 0) {
    Buf e, ei, s;
    st |= exp_pair(e, ei, a);
    xsub(s, e, ei);
    xmul(r, s, c_half);
  } else if (cn_cmp(a, XC_COSH_THRESH2) < 0) {
    // Uses sinh a = 3·sinh(a/3) + 4·sinh³(a/3), which needs no cosh and avoids forming e^a for a
    // large a.
    Buf th, s, s3, p;
    xdiv(th, a, C_3);
    st |= xsinh(s, th);
    xmul(s3, s, s);
    xmul(s3, s3, s);
    xmul(s3, s3, C_4);
    xmul(p, s, C_3);
    st |= xadd(r, p, s3);
  } else {
    cn_set_inf(z, cn_neg(t));
    return MS_OVERFLOW;
  }
  put_signed(z, r, cn_neg(t));
  return st;
}

MSTAT xtanh(CNUM* z, const CNUM* t) {
  if (cn_null(t)) return ret_null(z, 0);
  if (t[0] == B_MINF) return ret_copy(z, C_M_1, 0);
  if (t[0] == B_PINF) return ret_copy(z, C_1, 0);
  if (cn_zero(t)) return ret_zero(z, 0);
  Buf a, r;
  cn_abs(a, t);
  MSTAT st = 0;
  if (cn_cmp(a, C_1) <= 0) {
    st |= xdcordic(r, a, 2);
  } else if (cn_cmp(a, C_2) <= 0) {
    Buf T, T2, num, den;
    st |= half_tanh(T, T2, a);
    xadd(num, T, T);
    xadd(den, C_1, T2);
    st |= xdiv(r, num, den);
  } else if (cn_cmp(a, XC_TANH_THRESH2) < 0) {
    Buf m2, e, num, den;
    // With e = e^(−2a), tanh a = (1 − e)/(1 + e). For a = 3, e is about 0.00248 and the result
    // about 0.99505. Past the first threshold the expansion 1 − 2e is enough.
    xmul(m2, a, C_2);
    xcneg(m2, m2);
    st |= xexp(e, m2);
    if (cn_cmp(a, XC_TANH_THRESH1) <= 0) {
      xsub(num, C_1, e);
      xadd(den, C_1, e);
      st |= xdiv(r, num, den);
    } else {
      xadd(e, e, e);
      st |= xsub(r, C_1, e);
    }
  } else {
    cn_copy(r, C_1);
    st |= MS_CUT;
  }
  put_signed(z, r, cn_neg(t));
  return st;
}

MSTAT xArgsinh(CNUM* theta, const CNUM* z) {
  if (cn_null(z)) return ret_null(theta, 0);
  if (cn_inf(z) || cn_zero(z)) return ret_copy(theta, z, 0);
  Buf a, r;
  cn_abs(a, z);
  MSTAT st = 0;
  if (cn_cmp(a, XC_ARGSINH_THRESH1) < 0) {
    Buf a2, pw, term;
    xmul(a2, a, a);
    cn_copy(pw, a);
    cn_set_zero(r);
    for (int j = 0; j <= 100; j++) {
      st |= xmul(term, Argsinh_coeff[j], pw);
      if (cn_zero(term)) break;
      st |= xadd(r, r, term);
      // Once the power of a underflows no later term can count, so the sum ends. The underflow bit
      // is cleared at the end if the result is not zero.
      if (xmul(pw, pw, a2) & MS_UNDERFLOW) break;
    }
  } else if (cn_cmp(a, XC_ARGSINH_THRESH2) < 0) {
    Buf a2, s, w;
    xmul(a2, a, a);
    xadd(a2, a2, C_1);
    xsqrt(s, a2);
    xadd(w, a, s);
    st |= xln(r, w);
  } else if (cn_cmp(a, XC_ARGSINH_THRESH3) < 0) {
    // Here a + sqrt(a² + 1) is written as a · (1 + sqrt(1 + 1/a²)), so its logarithm is a sum and
    // a² enters only through its reciprocal.
    Buf a2, inv, s, w, l1, l2;
    xmul(a2, a, a);  // its overflow bit does not matter
    xdiv(inv, C_1, a2);
    xadd(inv, C_1, inv);
    xsqrt(s, inv);
    xadd(w, s, C_1);
    st |= xln(l1, w);
    st |= xln(l2, a);
    st |= xadd(r, l1, l2);
  } else {
    // Doubling arsinh(sqrt((a − 1)/2)) gives arcosh a exactly, which for very large a agrees with
    // arsinh a to within about 1/(2a²).
    Buf h, s, q;
    xmul(h, a, c_half);
    xsub(h, h, c_half);
    xsqrt(s, h);
    st |= xArgsinh(q, s);
    st |= xadd(r, q, q);
  }
  if (!cn_zero(r)) st &= ~MS_UNDERFLOW;
  put_signed(theta, r, cn_neg(z));
  return st;
}

MSTAT xArgcosh(CNUM* theta, const CNUM* z) {
  if (cn_null(z)) return ret_null(theta, 0);
  if (cn_cmp(z, C_1) == 0) return ret_zero(theta, 0);
  if (z[0] == B_PINF) return ret_inf(theta, false, 0);
  MSTAT st = 0;
  if (cn_cmp(z, XC_ARGCOSH_THRESH1) < 0) {
    // arcosh z = arsinh(sqrt(z² − 1)). Near 1 the product (z − 1)(z + 1) keeps digits that
    // rounding z² before the subtraction would lose.
    Buf a, b, p, s;
    xsub(a, z, C_1);
    xadd(b, z, C_1);
    xmul(p, a, b);
    xsqrt(s, p);
    st |= xArgsinh(theta, s);
  } else if (cn_cmp(z, XC_ARGCOSH_THRESH2) < 0) {
    Buf p, s;
    xmul(p, z, z);
    xsub(p, p, C_1);
    xsqrt(s, p);
    st |= xArgsinh(theta, s);
  } else {
    // cosh(θ/2) = sqrt((z + 1)/2), so the recursion finds half the result from a much smaller
    // argument, without squaring z.
    Buf h, s, q;
    xmul(h, z, c_half);
    xadd(h, h, c_half);
    xsqrt(s, h);
    st |= xArgcosh(q, s);
    st |= xadd(theta, q, q);
  }
  if (!cn_zero(theta)) st &= ~MS_UNDERFLOW;
  return st;
}

MSTAT nacoh(CNUM* z, const CNUM* x) {
  // xArgcosh does not test for values below 1 itself, so the domain is enforced here.
  if (cn_cmp(x, C_1) < 0) return ret_null(z, MS_UNDEF);
  return xArgcosh(z, x);
}

MSTAT xArgtanh(CNUM* theta, const CNUM* z) {
  if (cn_null(z)) return ret_null(theta, 0);
  if (cn_cmp(z, C_1) == 0) return ret_inf(theta, false, 0);
  if (cn_cmp(z, C_M_1) == 0) return ret_inf(theta, true, 0);
  if (cn_zero(z)) return ret_zero(theta, 0);
  Buf a, r;
  cn_abs(a, z);
  MSTAT st = 0;
  if (cn_cmp(a, c_half) < 0) {
    st |= xdcordic(r, a, 3);
  } else if (cn_cmp(a, XC_ATANH_THRESH2) < 0) {
    Buf p, m, q, l;
    xadd(p, C_1, a);
    xsub(m, C_1, a);
    xdiv(q, p, m);
    st |= xln(l, q);
    st |= xmul(r, l, c_half);
  } else {
    // k counts the leading 99 digits of a, up to 40, and selects the same row in three tables. For
    // a = 0.9995 the digits are 99 and 95, so k is 1.
    int k = 0;
    int len = cn_len(a);
    while (k + 1 < len && a[k + 1] == 99 + DIG0 && k < 40) k++;
    if (k > 40) k = 40;
    Buf d, den, t, q;
    // With c the table value, artanh a = artanh c + artanh((a − c)/(1 − ca)). The divisor is built
    // as (1 − c²) − c·(a − c), so the small 1 − c² comes from its table and is not formed by
    // subtraction.
    xsub(d, a, ath_arg_table[k]);
    xmul(q, ath_arg_table[k], d);
    xsub(den, one_m_sq_table[k], q);
    xdiv(t, d, den);
    xArgtanh(q, t);
    xadd(r, Argtanh_ath_arg_table[k], q);
    st = 0;
  }
  put_signed(theta, r, cn_neg(z));
  return st;
}

MSTAT natah(CNUM* z, const CNUM* x) {
  // The ends 1 and −1 pass this test and give infinities with status 0.
  if (cn_cmp(x, C_1) > 0 || cn_cmp(x, C_M_1) < 0) return ret_null(z, MS_UNDEF);
  return xArgtanh(z, x);
}

MSTAT xnth_root(CNUM* z, const CNUM* x, const CNUM* n) {
  if (cn_null(x) || cn_null(n)) return ret_null(z, 0);
  if (cn_zero(n)) return ret_null(z, MS_UNDEF);
  if (cn_cmp(x, C_1) == 0) return ret_copy(z, C_1, 0);
  if (cn_zero(x)) {
    if (cn_inf(n))
      cn_copy(z, C_1);
    else if (cn_pos(n))
      cn_set_zero(z);
    else
      cn_set_null(z);
    return 0;
  }
  if (cn_cmp(n, C_2) == 0) return xsqrt(z, x);
  if (cn_inf(n)) {
    if (cn_inf(x))
      cn_set_null(z);
    else
      cn_copy(z, C_1);
    return 0;
  }
  if (x[0] == B_MINF) return ret_null(z, 0);
  if (x[0] == B_PINF) {
    if (cn_pos(n))
      cn_set_inf(z, false);
    else
      cn_set_zero(z);
    return 0;
  }
  MSTAT st = 0;
  if (cn_pos(n)) {
    if (cn_neg(x)) {
      // Only an odd whole root of a negative value is taken: the cube root of −8 is the negated
      // cube root of 8, that is −2.
      if (is_int_odd_even(n) != 1) return ret_null(z, MS_UNDEF);
      Buf nx;
      xcneg(nx, x);
      st |= xnth_root(z, nx, n);
      xcneg(z, z);
      return st;
    }
    // A tiny n would make 1/n overflow. With nn = n · 100^k the root is (x^(1/nn))^(100^k), so the
    // scaling is made good by a second power.
    Buf nn, inv;
    int k = 0;
    cn_copy(nn, n);
    while (cn_cmp(nn, C_PRETTY_SMALL) <= 0) cn_shift(nn, nn, 1), k++;
    st |= xdiv(inv, C_1, nn);
    st |= xpow(z, x, inv);
    if (k > 0) {
      Buf p100;
      cn_copy(p100, C_1);
      cn_shift(p100, p100, k);
      st |= xpow(z, z, p100);
    }
    return st;
  }
  // negative n
  Buf ax, nn, inv, a, b, p100;
  int k = 0;
  cn_abs(ax, x);
  while (cn_cmp(ax, C_PRETTY_SMALL) <= 0) cn_shift(ax, ax, 1), k++;
  // The sign goes back on before the inversion, so that the recursive call applies its odd-root
  // rule. For x = −8 and n = −3 the result is the cube root of −1/8, −0.5.
  if (cn_neg(x)) xcneg(ax, ax);
  xcneg(nn, n);
  st |= xdiv(inv, C_1, ax);
  st |= xnth_root(a, inv, nn);
  cn_copy(p100, C_1);
  cn_shift(p100, p100, k);
  // 1/x equals (1/ax) · 100^k, so the root of 100^k restores the scaling that kept the reciprocal
  // in range.
  st |= xnth_root(b, p100, nn);
  st |= xmul(z, a, b);
  return st;
}
