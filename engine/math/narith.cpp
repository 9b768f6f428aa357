// Decimal arithmetic: the four operations, floor and ceiling, rounding.
#include <cstring>

#include "engine/math/nint.h"

namespace {

// Integers as limbs of base 10^4, most significant first.
constexpr int LIMB_BASE = 10000;
constexpr int LIMB_MAX = DEC_MAXD / 2 + 4;
struct LimbNum {
  int n;
  int l[LIMB_MAX];
};

// The base-100 digits d[0..nd) followed by zeros zero digits.
void to_limbs(LimbNum& r, const uint8_t* d, int nd, int zeros) {
  int total = nd + zeros;
  r.n = (total + 1) / 2;
  int pos = total % 2 ? -1 : 0;  // an odd count starts with half a limb
  for (int j = 0; j < r.n; j++, pos += 2) {
    int hi = pos >= 0 && pos < nd ? d[pos] : 0;
    int lo = pos + 1 < nd ? d[pos + 1] : 0;
    r.l[j] = hi * 100 + lo;
  }
}

// q = floor(u / v), limbs of q: u.n - v.n + 1 (u.n ≥ v.n, v non-zero);
// answers whether the remainder is non-zero.
bool limb_divide(const LimbNum& u0, const LimbNum& v, int* q) {
  const int nv = v.n;
  int u[LIMB_MAX + 3];  // a leading zero limb, the dividend, a zero limb behind
  u[0] = 0;
  for (int i = 0; i < u0.n; i++) u[1 + i] = u0.l[i];
  u[u0.n + 1] = 0;
  u[u0.n + 2] = 0;
  // the window stays below B·v, so its top three limbs stay below B³
  const int64_t vtop = (int64_t)v.l[0] * LIMB_BASE + (nv > 1 ? v.l[1] : 0);
  const int nq = u0.n - nv + 1;
  for (int j = 0; j < nq; j++) {
    int* w = u + j;  // window w[0..nv]
    int64_t top = ((int64_t)w[0] * LIMB_BASE + w[1]) * LIMB_BASE + w[2];
    int64_t qh = top / vtop;
    if (qh >= LIMB_BASE) qh = LIMB_BASE - 1;
    // w -= qh·v; each step lies in [-10^8, 9999]
    uint32_t borrow = 0;
    for (int i = nv - 1; i >= 0; i--) {
      int v1 = w[1 + i] - (int)((uint32_t)qh * (uint32_t)v.l[i] + borrow);
      borrow = (uint32_t)(LIMB_BASE - 1 - v1) / (uint32_t)LIMB_BASE;
      w[1 + i] = v1 + LIMB_BASE * (int)borrow;
    }
    w[0] -= (int)borrow;
    while (w[0] < 0) {  // the estimate was high: add back
      qh--;
      int carry = 0;
      for (int i = nv - 1; i >= 0; i--) {
        int s = w[1 + i] + v.l[i] + carry;
        carry = s >= LIMB_BASE;
        w[1 + i] = s - LIMB_BASE * carry;
      }
      w[0] += carry;
    }
    for (;;) {  // the estimate was low: the window still holds v
      bool ge = w[0] > 0;
      if (!ge) {
        ge = true;
        for (int i = 0; i < nv; i++)
          if (w[1 + i] != v.l[i]) {
            ge = w[1 + i] > v.l[i];
            break;
          }
      }
      if (!ge) break;
      qh++;
      int br = 0;
      for (int i = nv - 1; i >= 0; i--) {
        int s = w[1 + i] - v.l[i] - br;
        br = s < 0;
        w[1 + i] = s + LIMB_BASE * br;
      }
      w[0] -= br;
    }
    q[j] = (int)qh;
  }
  for (int i = nq; i <= u0.n; i++)
    if (u[i]) return true;
  return false;
}

bool is_one(const CNUM* x) { return x[0] == 0xC1 && x[1] == 0x0F && x[2] == 0; }
// A single digit 1: a power of 100 (either sign).
bool is_pow100(const Dec& a) { return a.cls == DK_NUM && a.n == 1 && a.d[0] == 1; }

}  // namespace

MSTAT xcadd(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  if (cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
  if (cn_zero(x)) return ret_copy(z, y, 0);
  if (cn_zero(y)) return ret_copy(z, x, 0);
  if (cn_inf(x)) {
    if (cn_inf(y) && x[0] != y[0]) return ret_null(z, MS_UNDEF);
    cn_copy(z, x);
    return MS_OVERFLOW;
  }
  if (cn_inf(y)) return ret_copy(z, y, MS_OVERFLOW);
  const int maxlen = maxlen_of(extendf);
  Dec da, db;
  dec_get(da, x);
  dec_get(db, y);
  int c = dec_cmpmag(da, db);
  Dec& a = c < 0 ? db : da;  // the larger magnitude
  const Dec& b = c < 0 ? da : db;
  bool same = a.neg == b.neg;
  if (!same && c == 0) return ret_zero(z, 0);
  int d = a.k - b.k;
  if (d >= maxlen) {
    dec_put(z, a, DEC_MAXD);
    return MS_CUT;
  }
  // r[0] is a carry position, then A's digits; B starts d positions in.
  Dec r;
  r.cls = DK_NUM, r.neg = a.neg, r.k = a.k + 1;
  int n = 1 + (a.n > d + b.n ? a.n : d + b.n);
  r.n = n;
  int acc[DEC_MAXD + 2];
  for (int i = 0; i < n; i++) acc[i] = 0;
  for (int i = 0; i < a.n; i++) acc[1 + i] = a.d[i];
  for (int i = 0; i < b.n; i++) acc[1 + d + i] += same ? b.d[i] : -b.d[i];
  int carry = 0;
  for (int i = n - 1; i >= 0; i--) {
    int v = acc[i] + carry;
    carry = 0;
    if (v >= 100) v -= 100, carry = 1;
    else if (v < 0) v += 100, carry = -1;
    r.d[i] = (uint8_t)v;
  }
  return dec_put(z, r, maxlen);
}

MSTAT xcsub(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  CNUM ny[DEC_MAXD + 2];
  if (cn_null(y)) return ret_null(z, MS_UNDEF);
  xcneg(ny, y);
  return xcadd(z, x, ny, extendf);
}

MSTAT xcmul(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  if (cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
  if (cn_zero(x) || cn_zero(y)) {
    if (cn_inf(x) || cn_inf(y)) return ret_null(z, MS_UNDEF);
    cn_set_zero(z);
    return 0;
  }
  if (is_one(x)) return ret_copy(z, y, 0);
  if (is_one(y)) return ret_copy(z, x, 0);
  if (cn_inf(x) || cn_inf(y)) return ret_inf(z, cn_neg(x) != cn_neg(y), MS_OVERFLOW);
  Dec a, b;
  dec_get(a, x);
  dec_get(b, y);
  bool neg = a.neg != b.neg;
  if (is_pow100(a) || is_pow100(b)) {
    Dec& o = is_pow100(a) ? b : a;
    int k = a.k + b.k - 1;
    if (k >= KMIN && k <= KMAX) {
      o.k = k, o.neg = neg;
      dec_write(z, o);
      return 0;
    }
  }
  Dec r;
  r.cls = DK_NUM, r.neg = neg, r.k = a.k + b.k, r.n = a.n + b.n;
  uint32_t acc[2 * DEC_MAXD];
  for (int i = 0; i < r.n; i++) acc[i] = 0;
  for (int i = 0; i < a.n; i++)
    for (int j = 0; j < b.n; j++) acc[i + j + 1] += (uint32_t)a.d[i] * b.d[j];
  uint32_t carry = 0;
  for (int i = r.n - 1; i >= 0; i--) {
    uint32_t v = acc[i] + carry;
    r.d[i] = (uint8_t)(v % 100);
    carry = v / 100;
  }
  return dec_put(z, r, maxlen_of(extendf));
}

MSTAT xcdiv(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  if (cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
  if (cn_zero(y)) {
    if (cn_zero(x) || cn_inf(x)) return ret_null(z, MS_DIVZERO | MS_UNDEF);
    cn_set_inf(z, cn_neg(x));
    return MS_DIVZERO | MS_OVERFLOW;
  }
  if (cn_zero(x)) return ret_zero(z, 0);
  if (is_one(y)) return ret_copy(z, x, 0);
  if (cn_inf(x)) {
    if (cn_inf(y)) return ret_null(z, MS_UNDEF);
    cn_set_inf(z, cn_neg(x) != cn_neg(y));
    return MS_OVERFLOW;
  }
  if (cn_inf(y)) return ret_zero(z, MS_UNDERFLOW);
  const int maxlen = maxlen_of(extendf);
  Dec a, b;
  dec_get(a, x);
  dec_get(b, y);
  bool neg = a.neg != b.neg;
  if (is_pow100(b)) {
    int k = a.k - b.k + 1;
    if (k >= KMIN && k <= KMAX) {
      a.k = k, a.neg = neg;
      dec_write(z, a);
      return 0;
    }
  }
  // Q = floor(X·100^S / Y) on the digit strings as integers, with S chosen so
  // that Q holds the maxlen quotient positions counted from the position of
  // the dividend's leading zero; the work runs on limbs of base 10^4.
  int S = maxlen - 1 + b.n - a.n;
  LimbNum num, den;
  to_limbs(num, a.d, a.n, S > 0 ? S : 0);
  to_limbs(den, b.d, b.n, S < 0 ? -S : 0);
  int ql[LIMB_MAX];
  bool rem = limb_divide(num, den, ql);
  int nq = num.n - den.n + 1;
  Dec q;
  q.cls = DK_NUM, q.neg = neg, q.k = a.k - b.k + 1, q.n = maxlen;
  // the last maxlen base-100 digits of Q (it has no more)
  for (int i = 0; i < maxlen; i++) {
    int from_end = maxlen - 1 - i;  // base-100 digit index counted from the units
    int li = nq - 1 - from_end / 2;
    int limb = li >= 0 ? ql[li] : 0;
    q.d[i] = (uint8_t)(from_end % 2 ? limb / 100 : limb % 100);
  }
  MSTAT st = dec_put(z, q, maxlen);
  if (st & (MS_OVERFLOW | MS_UNDERFLOW)) return st;
  return rem ? MS_CUT : 0;
}

MSTAT cadd(CNUM* z, const CNUM* x, const CNUM* y) { return xcadd(z, x, y, 0); }
MSTAT csub(CNUM* z, const CNUM* x, const CNUM* y) { return xcsub(z, x, y, 0); }
MSTAT cmul(CNUM* z, const CNUM* x, const CNUM* y) { return xcmul(z, x, y, 0); }
MSTAT cdiv(CNUM* z, const CNUM* x, const CNUM* y) { return xcdiv(z, x, y, 0); }
MSTAT cintpart(CNUM* z, const CNUM* x, int ceilf) { return xintpart(z, x, ceilf); }

MSTAT xintpart(CNUM* z, const CNUM* x, int ceilf) {
  if (cn_null(x)) return ret_null(z, MS_UNDEF);
  if (cn_inf(x)) return ret_copy(z, x, MS_OVERFLOW);
  if (cn_zero(x)) return ret_zero(z, 0);
  Dec a;
  dec_get(a, x);
  if (a.n <= a.k || a.k > 40) return ret_copy(z, x, 0);
  if (a.k < 1) {
    if (!a.neg)
      cn_copy(z, ceilf ? C_1 : C_0);
    else
      cn_copy(z, ceilf ? C_0 : C_M_1);
    return 0;
  }
  a.n = a.k;
  CNUM t[XCNUM_LEN + 8];
  dec_put(t, a, DEC_MAXD);
  if (!a.neg && ceilf) return xcadd(z, t, C_1, 1);
  if (a.neg && !ceilf) return xcadd(z, t, C_M_1, 1);
  cn_copy(z, t);
  return 0;
}

// Rounding half away from zero on the decimal digits of the magnitude.
MSTAT xround(CNUM* z, const CNUM* x, int w, int p) {
  if (cn_null(x)) return ret_null(z, MS_UNDEF);
  if (cn_inf(x)) return ret_copy(z, x, MS_OVERFLOW);
  if (cn_zero(x) || (w == 0 && p <= 0)) return ret_copy(z, x, 0);
  Dec a;
  dec_get(a, x);
  bool neg = a.neg;
  DecDigits dd;
  dec_digits(dd, a);
  int keep = w > 0 ? dd.e + p : p;  // decimal digits of D that stay
  int e = dd.e;
  char D[2 * DEC_MAXD + 4];
  int cnt = dd.cnt;
  memcpy(D + 1, dd.D, (size_t)cnt);  // D[0] takes a carry
  D[0] = '0';
  if (keep < cnt) {
    if (keep < 0) return ret_zero(z, 0);
    bool up = D[1 + keep] >= '5';
    cnt = keep;
    if (up) {
      int i = keep;  // index in D of the last kept digit (D is shifted by one)
      while (i >= 1 && D[i] == '9') D[i--] = '0';
      D[i]++;  // i == 0: the carry position
    }
    if (D[0] != '0') {
      cnt++;
      e++;
    } else {
      memmove(D, D + 1, (size_t)cnt);
    }
    while (cnt > 0 && D[cnt - 1] == '0') cnt--;
    if (cnt == 0) return ret_zero(z, 0);
  } else {
    memmove(D, D + 1, (size_t)cnt);
  }
  if (w > 0 && e > w - p) return ret_inf(z, neg, MS_OVERFLOW);
  // back to base 100
  Dec r;
  r.cls = DK_NUM, r.neg = neg;
  int off = 0;
  char buf[2 * DEC_MAXD + 6];
  if (e % 2 != 0) buf[off++] = '0', e++;
  memcpy(buf + off, D, (size_t)cnt);
  off += cnt;
  if (off % 2) buf[off++] = '0';
  r.k = e / 2;
  r.n = off / 2;
  for (int i = 0; i < r.n; i++) r.d[i] = (uint8_t)((buf[2 * i] - '0') * 10 + buf[2 * i + 1] - '0');
  MSTAT st = dec_put(z, r, DEC_MAXD);
  return st & MS_OVERFLOW;
}

MSTAT cround(CNUM* z, const CNUM* x, int w, int p) {
  if (cn_null(x)) return ret_null(z, MS_UNDEF);
  if (cn_inf(x)) return ret_copy(z, x, MS_OVERFLOW);
  if (p >= 52) return ret_copy(z, x, 0);
  return xround(z, x, w, p);
}
