// Elementary function dispatch, the decimal CORDIC kernel, argument
// reduction and the trigonometric functions.
#include <cstring>

#include "engine/math/nint.h"

namespace {

using Buf = CNUM[WORK_LEN];

// Quadrant maps over the wanted function: 0 cos, 1 sin, 2 -cos, 3 -sin.
constexpr int negate_tbl[4] = {0, 3, 2, 1};
constexpr int sub_pi_tbl[4] = {2, 3, 0, 1};
constexpr int sub_half_pi_tbl[4] = {3, 0, 1, 2};

typedef MSTAT (*Fn1)(CNUM*, const CNUM*);
typedef MSTAT (*Fn2)(CNUM*, const CNUM*, const CNUM*);

MSTAT xArctan_w(CNUM* z, const CNUM* x) { return xArctan(z, x); }
MSTAT xdegArctan_w(CNUM* z, const CNUM* x) { return xdegArctan(z, x); }
MSTAT xArgsinh_w(CNUM* z, const CNUM* x) { return xArgsinh(z, x); }

const Fn1 celem_tab[24] = {cosr,  sinr,  xtan,       cosd,  sind,       xdegtan, acosr, asinr,
                           xArctan_w, acosd, asind, xdegArctan_w, xcosh, xsinh, xtanh, nacoh,
                           xArgsinh_w, natah, xexp, loge,  xten_exp, logt, xfactorial, xsqrt};
constexpr uint8_t celem_trunc[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const Fn2 celem2_tab[12] = {xArctan2, xdegArctan2, clogb, xpow,  xnth_root, xgcd,
                            xlcm,     modkn,       modor, modmi, modie,     modsq};
constexpr uint8_t celem2_trunc[12] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// x·10^-k for a positive extended value; 0 below the smallest exponent.
void shift_down(CNUM* z, const CNUM* x, int k) {
  if (cn_zero(x)) {
    cn_set_zero(z);
    return;
  }
  Buf t;
  if (k % 2) {
    xtenth(t, x);
  } else {
    cn_copy(t, x);
  }
  Dec a;
  dec_get(a, t);
  a.k -= k / 2;
  if (a.k < KMIN) {
    cn_set_zero(z);
    return;
  }
  dec_write(z, a);
}

}  // namespace

MSTAT celem(CNUM* z, const CNUM* x, int what) {
  if (what < 0 || what > 23) return ret_null(z, MS_BADFUNC);
  if (cn_damaged(x)) return ret_null(z, MS_UNDEF);
  if (cn_null(x)) return ret_null(z, 0);
  if (cn_inf(x) && what <= 5) return ret_null(z, MS_UNDEF);
  Buf w;
  MSTAT st = celem_tab[what](w, x);
  xctml2ctml(z, w);
  if (celem_trunc[what]) st &= ~MS_CUT;
  return st;
}

MSTAT celem2(CNUM* z, const CNUM* x, const CNUM* y, int what) {
  if (what < 0 || what > 11) return ret_null(z, MS_BADFUNC);
  if (cn_damaged(x) || cn_damaged(y) || cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
  Buf w;
  MSTAT st = celem2_tab[what](w, x, y);
  xctml2ctml(z, w);
  if (celem2_trunc[what]) st &= ~MS_CUT;
  return st;
}

MSTAT xtenth(CNUM* z, const CNUM* x) {
  Dec a;
  dec_get(a, x);
  if (a.cls != DK_NUM) return ret_copy(z, x, 0);
  Dec r;
  r.cls = DK_NUM, r.neg = a.neg, r.k = a.k, r.n = a.n + 1;
  int carry = 0;  // units decimal of the previous digit
  for (int i = 0; i < a.n; i++) {
    r.d[i] = (uint8_t)(carry * 10 + a.d[i] / 10);
    carry = a.d[i] % 10;
  }
  r.d[a.n] = (uint8_t)(carry * 10);
  dec_put(z, r, 40);
  return 0;
}

MSTAT xdcordic(CNUM* output, const CNUM* input, int what) {
  const bool inv = what & 1, hyp = what & 2;
  const CNUM(*tab)[42] = hyp ? atnh : atn;
  int k = hyp ? 1 : 0;
  if (cn_cmp(input, tab[31]) < 0) return ret_copy(output, input, 0);
  Buf X, Y, Z, Xs, Ys, Xn, Yn;
  cn_copy(X, C_1);
  if (inv) {
    cn_copy(Y, input);
    cn_set_zero(Z);
  } else {
    cn_set_zero(Y);
    cn_copy(Z, input);
  }
  MSTAT st = 0;
  while (k < 32) {
    if (!inv) {
      while (k < 32 && cn_pos(Z) && cn_cmp(Z, tab[k]) < 0) k++;
      if (!cn_pos(Z)) break;  // nothing left to rotate
    }
    shift_down(Xs, X, k);
    shift_down(Ys, Y, k);
    // x update: circular rotation and hyperbolic vectoring subtract
    if (hyp == inv)
      st |= xsub(Xn, X, Ys);
    else
      st |= xadd(Xn, X, Ys);
    if (inv)
      st |= xsub(Yn, Y, Xs);
    else
      st |= xadd(Yn, Y, Xs);
    if (inv && cn_neg(Yn)) {
      k++;
      continue;
    }
    cn_copy(X, Xn);
    cn_copy(Y, Yn);
    if (inv)
      st |= xadd(Z, Z, tab[k]);
    else
      st |= xsub(Z, Z, tab[k]);
    if (inv && cn_zero(Y)) break;
  }
  Buf q, t;
  st |= xdiv(q, Y, X);
  if (inv) {
    st |= xadd(output, Z, q);
  } else {
    st |= xmul(t, q, Z);
    if (hyp)
      st |= xadd(t, C_1, t);
    else
      st |= xsub(t, C_1, t);
    st |= xadd(q, q, Z);
    st |= xdiv(output, q, t);
  }
  return st;
}

MSTAT rreduce(CNUM* z, const CNUM* x) {
  Buf v;
  cn_copy(v, x);
  if (cn_cmp(v, XC_2PI) < 0) return ret_copy(z, v, 0);
  MSTAT st = 0;
  while (cn_cmp(v, XC_REDUCE_THRESH) > 0) {
    Buf p, f, sum, t, d;
    xintpart(p, v, 0);
    st |= xsub(f, v, p);
    Dec a;
    dec_get(a, p);
    cn_copy(sum, f);
    for (int j = 0; j < a.k; j++) {  // digit j has weight 100^(k-1-j)
      int digit = j < a.n ? a.d[j] : 0;
      int i = a.k - 1 - j;
      if (!digit) continue;
      if (i == 0) {
        st |= xadd(sum, sum, rreducerB[digit]);
      } else {
        bin2ctml(d, digit);
        st |= xmul(t, d, rreducerA[i]);
        st |= xadd(sum, sum, t);
      }
    }
    cn_copy(v, sum);
  }
  while (cn_cmp(v, XC_256PI) >= 0) st |= xsub(v, v, XC_256PI);
  const CNUM* mult[] = {XC_128PI, XC_64PI, XC_32PI, XC_16PI, XC_8PI, XC_4PI};
  for (const CNUM* m : mult)
    if (cn_cmp(v, m) > 0) st |= xsub(v, v, m);
  while (cn_cmp(v, XC_2PI) >= 0) st |= xsub(v, v, XC_2PI);
  cn_copy(z, v);
  return st;
}

MSTAT degrreduce(CNUM* z, const CNUM* x) {
  if (cn_cmp(x, C_360) < 0) return ret_copy(z, x, 0);
  MSTAT st = 0;
  Buf p, f, v, c;
  xintpart(p, x, 0);
  st |= xsub(f, x, p);
  // 100^i ≡ 280 (mod 360) for i ≥ 2
  while (cn_cmp(p, XC_DEG_REDUCE_THRESH) > 0) {
    Dec a;
    dec_get(a, p);
    int64_t s = 0;
    for (int j = 0; j < a.k; j++) {
      int digit = j < a.n ? a.d[j] : 0;
      int i = a.k - 1 - j;
      s += i == 0 ? digit : i == 1 ? 100 * digit : 280 * digit;
    }
    slb2ctml(p, s);
  }
  st |= xadd(v, p, f);
  for (int i = 10; i >= 0; i--) {
    int64_t m = 360;
    for (int j = 0; j < i; j++) m *= 10;
    slb2ctml(c, m);
    while (cn_cmp(v, c) >= 0) st |= xsub(v, v, c);
  }
  cn_copy(z, v);
  return st;
}

namespace {

// x = q·π/2 + r for a positive x above π/4, with q the integer nearest to
// x·2/π: answers q mod 4 and writes r (|r| ≤ π/4, extended precision).
// x·2/π is formed exactly from the digits of x and 152 base-100 digits of
// 2/π, keeping only the units digit of its integer part and RED_FRAC digits
// of its fraction, so r keeps its relative precision for the largest
// arguments and for those closest to a multiple of π/2.
constexpr int RED_FRAC = 86;
int reduce_half_pi(CNUM* r, const CNUM* x) {
  Dec a;
  dec_get(a, x);
  uint32_t acc[RED_FRAC + 1] = {};  // acc[m]: weight 100^-m (m = 0 the units)
  for (int i = 0; i < a.n; i++) {
    if (!a.d[i]) continue;
    // the product d_i·t_j has weight 100^(k − 1 − i − j), so m = i + j − k + 1
    int j0 = a.k - 1 - i > 1 ? a.k - 1 - i : 1;
    for (int j = j0; j <= (int)sizeof two_over_pi_digits; j++) {
      int m = i + j - a.k + 1;
      if (m > RED_FRAC) break;
      acc[m] += (uint32_t)a.d[i] * two_over_pi_digits[j - 1];
    }
  }
  uint32_t carry = 0;
  for (int m = RED_FRAC; m >= 0; m--) {
    uint32_t v = acc[m] + carry;
    acc[m] = v % 100;
    carry = v / 100;
  }
  int q = (int)(acc[0] % 4);
  Dec f;
  f.cls = DK_NUM, f.neg = false, f.k = 0, f.n = RED_FRAC;
  for (int m = 1; m <= RED_FRAC; m++) f.d[m - 1] = (uint8_t)acc[m];
  if (f.d[0] >= 50) {  // nearer the next multiple: r = −(1 − fraction)·π/2
    q = (q + 1) % 4;
    f.neg = true;
    int borrow = 0;
    for (int m = RED_FRAC - 1; m >= 0; m--) {
      int v = -f.d[m] - borrow;
      borrow = v < 0;
      f.d[m] = (uint8_t)(v + 100 * borrow);
    }
  }
  Buf fb;
  dec_put(fb, f, 40);
  xmul(r, fb, XC_PI_OVER_2);
  return q;
}

// sin x (sine) or cos x of 0 < x ≤ π/4 (or a little above) by their Taylor
// series: about thirty terms of 80 digits, each a product and a quotient by
// a small integer, and the relative precision of the sum.
MSTAT taylor_sin_cos(CNUM* z, const CNUM* x, bool sine) {
  Buf x2, term, sum, n;
  xmul(x2, x, x);
  cn_copy(term, sine ? x : C_1);
  cn_copy(sum, term);
  for (int k = sine ? 2 : 1; k < 200; k += 2) {
    xmul(term, term, x2);
    bin2ctml(n, k * (k + 1));
    xdiv(term, term, n);
    xcneg(term, term);
    if (cn_zero(term) || cn_k(term) < cn_k(sum) - 41) break;  // below the last digit of the sum
    xadd(sum, sum, term);
  }
  cn_copy(z, sum);
  return 0;
}

// Sine or cosine by the mark (0 cos, 1 sin, 2 −cos, 3 −sin) of 0 ≤ th ≤ π/4
// (or a little above).
MSTAT sincos_small(CNUM* z, const CNUM* th, int scmark) {
  MSTAT st = 0;
  Buf r;
  bool sine = scmark & 1;
  if (cn_zero(th)) {
    cn_copy(r, sine ? C_0 : C_1);
  } else if (sine && cn_cmp(th, C_SIN_TINY) < 0) {
    cn_copy(r, th);
  } else if (!sine && cn_cmp(th, C_COS_TINY) < 0) {
    cn_copy(r, C_1);
  } else {
    st |= taylor_sin_cos(r, th, sine);
  }
  put_signed(z, r, scmark >= 2);
  return st;
}

// th = |x|, the mark mapped for a negative x.
void abs_marked(CNUM* th, const CNUM* x, int* scmark) {
  if (cn_neg(x)) {
    xcneg(th, x);
    *scmark = negate_tbl[*scmark];
  } else {
    cn_copy(th, x);
  }
}

}  // namespace

MSTAT xsincos(CNUM* z, const CNUM* theta, int scmark) {
  if (cn_null(theta)) return ret_null(z, MS_UNDEF);
  if (cn_zero(theta)) return ret_copy(z, scmark == 0 ? C_1 : scmark == 2 ? C_M_1 : C_0, 0);
  Buf th;
  abs_marked(th, theta, &scmark);
  if (cn_cmp(th, XC_PI_OVER_4) > 0) {
    int q = reduce_half_pi(th, th);
    for (int i = 0; i < q; i++) scmark = sub_half_pi_tbl[scmark];
    abs_marked(th, th, &scmark);
  }
  return sincos_small(z, th, scmark);
}

MSTAT sinr(CNUM* z, const CNUM* x) { return xsincos(z, x, 1); }
MSTAT cosr(CNUM* z, const CNUM* x) { return xsincos(z, x, 0); }

MSTAT xdegsincos(CNUM* z, const CNUM* degtheta, int scmark) {
  if (cn_null(degtheta)) return ret_null(z, MS_UNDEF);
  MSTAT st = 0;
  Buf th;
  abs_marked(th, degtheta, &scmark);
  if (cn_cmp(th, C_360) >= 0) st |= degrreduce(th, th);
  if (cn_cmp(th, C_180) >= 0) {
    st |= xsub(th, th, C_180);
    scmark = sub_pi_tbl[scmark];
  }
  if (cn_cmp(th, C_90) >= 0) {
    st |= xsub(th, th, C_90);
    scmark = sub_half_pi_tbl[scmark];
  }
  if (cn_zero(th)) return ret_copy(z, scmark == 0 ? C_1 : scmark == 2 ? C_M_1 : C_0, st);
  // above 45 degrees the exact complement keeps the precision near 90
  if (cn_cmp(th, C_45) > 0) {
    xsub(th, C_90, th);
    scmark ^= 1;
  }
  Buf rad;
  xmul(rad, th, XC_DEGREES_TO_RADIANS);
  xsincos(z, rad, scmark);
  return st;
}

MSTAT sind(CNUM* z, const CNUM* x) { return xdegsincos(z, x, 1); }
MSTAT cosd(CNUM* z, const CNUM* x) { return xdegsincos(z, x, 0); }

namespace {

// tan of 0 ≤ a ≤ π/4 (or a little above): sin a / cos a.
MSTAT tan_small(CNUM* z, const CNUM* a) {
  if (cn_zero(a) || cn_cmp(a, C_TAN_TINY) <= 0) return ret_copy(z, a, 0);
  Buf sn, cs;
  taylor_sin_cos(sn, a, true);
  taylor_sin_cos(cs, a, false);
  return xdiv(z, sn, cs);
}

}  // namespace

MSTAT xtan(CNUM* z, const CNUM* theta) {
  if (cn_null(theta)) return ret_null(z, MS_UNDEF);
  if (cn_zero(theta)) return ret_zero(z, 0);
  bool flip = cn_neg(theta);
  Buf a, r;
  cn_abs(a, theta);
  MSTAT st = 0;
  if (cn_cmp(a, XC_PI_OVER_4) <= 0) {
    st |= tan_small(r, a);
  } else {
    // tan(qπ/2 + r) is tan r for even q and −1/tan r for odd q
    int q = reduce_half_pi(a, a);
    if (cn_neg(a)) {
      xcneg(a, a);
      flip = !flip;
    }
    st |= tan_small(r, a);
    if (q % 2) {
      st |= xdiv(r, C_1, r);
      flip = !flip;
    }
  }
  put_signed(z, r, flip);
  return st;
}

MSTAT xdegtan(CNUM* z, const CNUM* degtheta) {
  if (cn_null(degtheta)) return ret_null(z, MS_UNDEF);
  bool flip = cn_neg(degtheta);
  Buf a, rad;
  cn_abs(a, degtheta);
  degrreduce(a, a);
  if (cn_cmp(a, C_180) >= 0) xsub(a, a, C_180);
  if (cn_cmp(a, C_90) == 0) return ret_null(z, MS_UNDEF);
  if (cn_cmp(a, C_90) > 0) {
    xsub(a, C_180, a);
    flip = !flip;
  }
  // above 45 degrees the exact complement keeps the precision near 90
  bool cot = cn_cmp(a, C_45) > 0;
  if (cot) xsub(a, C_90, a);
  xmul(rad, a, XC_DEGREES_TO_RADIANS);
  MSTAT st = xtan(z, rad);
  if (cot) st |= xdiv(z, C_1, z);
  if (flip) xcneg(z, z);
  return st;
}

MSTAT xArctan(CNUM* theta, const CNUM* z) {
  if (cn_null(z)) return ret_null(theta, MS_UNDEF);
  if (z[0] == B_PINF) return ret_copy(theta, XC_PI_OVER_2, 0);
  if (z[0] == B_MINF) return ret_copy(theta, XC_M_PI_OVER_2, 0);
  if (cn_zero(z)) return ret_zero(theta, 0);
  Buf a, r;
  cn_abs(a, z);
  MSTAT st = 0;
  if (cn_cmp(a, C_ATAN_TINY) <= 0) {
    cn_copy(r, a);
  } else if (cn_cmp(a, C_1) > 0) {
    Buf inv, t;
    st |= xdiv(inv, C_1, a);
    st |= xdcordic(t, inv, 1);
    st |= xsub(r, XC_PI_OVER_2, t);
  } else {
    st |= xdcordic(r, a, 1);
  }
  put_signed(theta, r, cn_neg(z));
  return st;
}

MSTAT xdegArctan(CNUM* degtheta, const CNUM* z) {
  if (z[0] == B_PINF || z[0] == B_MINF) return ret_copy(degtheta, z[0] == B_PINF ? C_90 : C_M_90, 0);
  Buf r;
  MSTAT st = xArctan(r, z);
  if (cn_null(r)) return ret_null(degtheta, st);
  st |= xmul(degtheta, r, XC_RADIANS_TO_DEGREES);
  return st;
}

namespace {

// Two-argument arctangent in radians (deg false) or degrees.
MSTAT arctan2(CNUM* theta, const CNUM* num, const CNUM* denom, bool deg) {
  const CNUM* half = deg ? C_90 : XC_PI_OVER_2;
  const CNUM* mhalf = deg ? C_M_90 : XC_M_PI_OVER_2;
  const CNUM* full = deg ? C_180 : XC_PI;
  if (cn_null(num) || cn_null(denom)) return ret_null(theta, MS_UNDEF);
  if (cn_zero(num)) {
    if (cn_zero(denom)) return ret_null(theta, MS_UNDEF);
    if (cn_neg(denom))
      cn_copy(theta, full);
    else
      cn_set_zero(theta);
    return 0;
  }
  if (cn_zero(denom)) return ret_copy(theta, cn_neg(num) ? mhalf : half, 0);
  if (cn_inf(num) && cn_inf(denom)) {  // undefined: reported, not a success
    cn_set_null(theta);
    return MS_UNDEF;
  }
  Buf r, a;
  xdiv(r, num, denom);
  if (cn_inf(r)) {
    cn_copy(a, r[0] == B_MINF ? mhalf : half);
  } else if (cn_zero(r)) {
    cn_set_zero(a);
  } else if (deg) {
    xdegArctan(a, r);
  } else {
    xArctan(a, r);
  }
  if (cn_neg(denom)) {
    if (cn_neg(num))
      xsub(theta, a, full);
    else
      xadd(theta, a, full);
  } else {
    cn_copy(theta, a);
  }
  return 0;
}

}  // namespace

MSTAT xArctan2(CNUM* theta, const CNUM* num, const CNUM* denom) { return arctan2(theta, num, denom, false); }
MSTAT xdegArctan2(CNUM* degtheta, const CNUM* num, const CNUM* denom) {
  return arctan2(degtheta, num, denom, true);
}

MSTAT xArcsincos(CNUM* theta, const CNUM* z, int ascmark) {
  bool asin = ascmark == 1;
  if (cn_zero(z)) {
    if (asin)
      cn_set_zero(theta);
    else
      cn_copy(theta, XC_PI_OVER_2);
    return 0;
  }
  if (cn_cmp(z, C_M_1) == 0) return ret_copy(theta, asin ? XC_M_PI_OVER_2 : XC_PI, 0);
  if (cn_cmp(z, C_1) == 0) {
    if (asin)
      cn_copy(theta, XC_PI_OVER_2);
    else
      cn_set_zero(theta);
    return 0;
  }
  bool neg = cn_neg(z);
  Buf a, om, op, c2, c, q, s, r;
  cn_abs(a, z);
  // 1 − a² as (1 − a)(1 + a): no cancellation near 1
  xsub(om, C_1, a);
  xadd(op, C_1, a);
  xmul(c2, om, op);
  xsqrt(c, c2);
  if (cn_cmp(a, XC_SQRT_HALF) < 0) {
    xdiv(q, a, c);
    xArctan(s, q);  // the arcsine of a
    if (asin) {
      put_signed(r, s, neg);
    } else {
      if (neg)
        xadd(r, XC_PI_OVER_2, s);
      else
        xsub(r, XC_PI_OVER_2, s);
    }
  } else {
    xdiv(q, c, a);
    xArctan(s, q);  // the arccosine of a
    if (asin) {
      xsub(r, XC_PI_OVER_2, s);
      if (neg) xcneg(r, r);
    } else {
      if (neg)
        xsub(r, XC_PI, s);
      else
        cn_copy(r, s);
    }
  }
  cn_copy(theta, r);
  return 0;
}

MSTAT xdegArcsincos(CNUM* degtheta, const CNUM* z, int ascmark) {
  bool asin = ascmark == 1;
  if (cn_zero(z)) {
    if (asin)
      cn_set_zero(degtheta);
    else
      cn_copy(degtheta, C_90);
    return 0;
  }
  if (cn_cmp(z, C_M_1) == 0) return ret_copy(degtheta, asin ? C_M_90 : C_180, 0);
  if (cn_cmp(z, C_1) == 0) {
    if (asin)
      cn_copy(degtheta, C_90);
    else
      cn_set_zero(degtheta);
    return 0;
  }
  Buf r;
  MSTAT st = xArcsincos(r, z, ascmark);
  st |= xmul(degtheta, r, XC_RADIANS_TO_DEGREES);
  return st;
}

namespace {

bool in_unit_range(const CNUM* x) { return cn_cmp(x, C_1) <= 0 && cn_cmp(x, C_M_1) >= 0 && !cn_null(x); }

}  // namespace

MSTAT asinr(CNUM* z, const CNUM* x) {
  if (!in_unit_range(x)) return ret_null(z, MS_UNDEF);
  return xArcsincos(z, x, 1);
}
MSTAT acosr(CNUM* z, const CNUM* x) {
  if (!in_unit_range(x)) return ret_null(z, MS_UNDEF);
  return xArcsincos(z, x, 0);
}
MSTAT asind(CNUM* z, const CNUM* x) {
  if (!in_unit_range(x)) return ret_null(z, MS_UNDEF);
  return xdegArcsincos(z, x, 1);
}
MSTAT acosd(CNUM* z, const CNUM* x) {
  if (!in_unit_range(x)) return ret_null(z, MS_UNDEF);
  return xdegArcsincos(z, x, 0);
}
