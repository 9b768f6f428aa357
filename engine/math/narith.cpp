// Decimal arithmetic: the four operations, floor and ceiling, rounding.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/math/nint.h"

namespace {

// The four operations run on a compact unpacked form: at most 41 base-100
// digits (the longest string the unit reads), and no table-wide clearing.
constexpr int ND = 42;
struct Num {
  bool neg;
  int k;
  int n;
  uint8_t d[ND];
};

// Unpacks a value whose first byte is neither null, zero nor an infinity;
// false when it is not well formed (any defect xc_is_invalid reports with
// extended precision), so that no damaged byte reaches the digit loops.
bool num_get(Num& a, const CNUM* x) {
  const CNUM e = x[0];
  if (e == 0x7F || e == 0x81) return false;
  const int n = (int)strnlen((const char*)x + 1, 41);
  if (n == 0 || n > 40) return false;
  a.n = n;
  const CNUM* p = x + 1;
  unsigned bad = 0;
  if (e > B_ZERO) {
    a.neg = false, a.k = e - 0xC0;
    for (int i = 0; i < n; i++) {
      unsigned v = (unsigned)p[i] - DIG0;
      bad |= v > 99;
      a.d[i] = (uint8_t)v;
    }
    bad |= p[n - 1] == DIG0;
  } else {
    a.neg = true, a.k = 0x40 - e;
    for (int i = 0; i < n - 1; i++) {
      unsigned v = 127u - DIG0 - p[i];
      bad |= v > 99;
      a.d[i] = (uint8_t)v;
    }
    // the last byte is 128 − b (a negated zero digit is allowed there)
    unsigned v = 128u - DIG0 - p[n - 1];
    bad |= v > 99;
    a.d[n - 1] = (uint8_t)v;
  }
  if (n >= 2 && a.d[0] == 0) return false;
  return !bad;
}

// A first byte that needs no digit work: null, zero or an infinity.
inline bool special(const CNUM* x) { return !x || x[0] == B_NULL || x[0] == B_ZERO || x[0] == B_PINF || x[0] == B_MINF; }

// Writes sign, exponent and the digits r[0..n) (r[0] non-zero, r[n-1]
// non-zero, exponent in range).
void num_write(CNUM* z, bool neg, int k, const uint8_t* r, int n) {
  if (!neg) {
    z[0] = (CNUM)(0xC0 + k);
    for (int i = 0; i < n; i++) z[i + 1] = (CNUM)(r[i] + DIG0);
  } else {
    z[0] = (CNUM)(0x40 - k);
    for (int i = 0; i < n - 1; i++) z[i + 1] = (CNUM)(127 - DIG0 - r[i]);
    z[n] = (CNUM)(128 - DIG0 - r[n - 1]);
  }
  z[n + 1] = 0;
}

// Normalises digits r[0..n) of 0.r × 100^k: drops leading zeros, cuts to
// maxlen (8 when a non-zero digit goes), strips trailing zeros, applies the
// exponent range and writes.
MSTAT num_put(CNUM* z, bool neg, int k, uint8_t* r, int n, int maxlen) {
  int lead = 0;
  while (lead < n && r[lead] == 0) lead++;
  if (lead == n) return ret_zero(z, 0);
  r += lead, n -= lead, k -= lead;
  if (k > KMAX) return ret_inf(z, neg, MS_OVERFLOW);
  if (k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  MSTAT st = 0;
  if (n > maxlen) {
    for (int i = maxlen; i < n; i++)
      if (r[i]) {
        st = MS_CUT;
        break;
      }
    n = maxlen;
  }
  while (r[n - 1] == 0) n--;
  num_write(z, neg, k, r, n);
  return st;
}

int num_cmpmag(const Num& a, const Num& b) {
  if (a.k != b.k) return a.k < b.k ? -1 : 1;
  int n = a.n < b.n ? a.n : b.n;
  int c = memcmp(a.d, b.d, (size_t)n);
  if (c) return c;
  return a.n == b.n ? 0 : a.n < b.n ? -1 : 1;
}

// Limbs of base 10^8 (four base-100 digits), least significant first.
constexpr int64_t LB = 100000000;
constexpr int LMAX = 24;

// The integer of digits d[0..n) followed by z zero digits, as limbs.
int to_limbs(int64_t* l, const uint8_t* d, int n, int z) {
  const int total = n + z;
  const int nl = (total + 3) / 4;
  for (int j = 0; j < nl; j++) {
    int64_t v = 0;
    int top = total - 4 * j - 4;  // digit index of the limb's first digit
    for (int t = 0; t < 4; t++) {
      int i = top + t;
      v = v * 100 + (i >= 0 && i < n ? d[i] : 0);
    }
    l[j] = v;
  }
  return nl;
}

// The last n digits of the limbs l[0..nl), most significant first.
void from_limbs(uint8_t* d, int n, const int64_t* l, int nl) {
  for (int i = n - 1, j = 0; i >= 0; j++) {
    int64_t v = j < nl ? l[j] : 0;
    for (int t = 0; t < 4 && i >= 0; t++, i--) {
      d[i] = (uint8_t)(v % 100);
      v /= 100;
    }
  }
}

// floor(n / d) for a quotient below 2^64 (the trial quotients of the
// division): one hardware division where there is one, in place of a
// general 128-bit division.
inline int64_t trial_quotient(unsigned __int128 n, uint64_t d) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"((uint64_t)n), "d"((uint64_t)(n >> 64)), "rm"(d));
  return (int64_t)q;
#else
  return (int64_t)(n / d);
#endif
}

// q = floor(u / v) (u of nu limbs, v of nv limbs with a non-zero top limb,
// nu ≥ nv); q has nu - nv + 1 limbs. Answers whether the remainder is not
// zero. Schoolbook division with a three-by-two limb quotient estimate.
bool limb_divide(const int64_t* u0, int nu, const int64_t* v0, int nv, int64_t* q) {
  // most significant first: a leading zero limb, then u
  int64_t u[LMAX + 2];
  int64_t v[LMAX] = {};
  u[0] = 0;
  for (int i = 0; i < nu; i++) u[1 + i] = u0[nu - 1 - i];
  u[nu + 1] = 0;
  for (int i = 0; i < nv; i++) v[i] = v0[nv - 1 - i];
  const __int128 vtop = (__int128)v[0] * LB + (nv > 1 ? v[1] : 0);
  const int nq = nu - nv + 1;
  for (int j = 0; j < nq; j++) {
    int64_t* w = u + j;  // window w[0..nv], below LB·v
    __int128 top = ((__int128)w[0] * LB + w[1]) * LB + (nv > 1 ? w[2] : 0);
    int64_t qh = nv > 1 ? trial_quotient((unsigned __int128)top, (uint64_t)vtop)
                        : trial_quotient((unsigned __int128)((__int128)w[0] * LB + w[1]), (uint64_t)v[0]);
    if (qh >= LB) qh = LB - 1;
    if (qh) {
      int64_t borrow = 0;
      for (int i = nv - 1; i >= 0; i--) {
        int64_t s = w[1 + i] - qh * v[i] - borrow;
        borrow = 0;
        if (s < 0) {
          borrow = (-s + LB - 1) / LB;
          s += borrow * LB;
        }
        w[1 + i] = s;
      }
      w[0] -= borrow;
    }
    while (w[0] < 0) {  // the estimate was high: add back
      qh--;
      int64_t carry = 0;
      for (int i = nv - 1; i >= 0; i--) {
        int64_t s = w[1 + i] + v[i] + carry;
        carry = s >= LB;
        w[1 + i] = s - LB * carry;
      }
      w[0] += carry;
    }
    for (;;) {  // the estimate was low: the window still holds v
      bool ge = w[0] > 0;
      if (!ge) {
        ge = true;
        for (int i = 0; i < nv; i++)
          if (w[1 + i] != v[i]) {
            ge = w[1 + i] > v[i];
            break;
          }
      }
      if (!ge) break;
      qh++;
      int64_t br = 0;
      for (int i = nv - 1; i >= 0; i--) {
        int64_t s = w[1 + i] - v[i] - br;
        br = s < 0;
        w[1 + i] = s + LB * br;
      }
      w[0] -= br;
    }
    q[nq - 1 - j] = qh;
  }
  for (int i = nq; i <= nu; i++)
    if (u[i]) return true;
  return false;
}

// A divisor whose digits are all zero: a negative value's last digit may be
// a zero, so a lone one is a well-formed zero. It divides as zero does.
MSTAT zero_divisor(CNUM* z, bool zeroDividend, bool negDividend) {
  if (zeroDividend) return ret_null(z, MS_DIVZERO | MS_UNDEF);
  cn_set_inf(z, negDividend);
  return MS_DIVZERO | MS_OVERFLOW;
}

// ---- The short path: operands and result as whole integers in limbs ----
// Products, and quotients whose result fits in the kept digits (the usual
// case), skip the digit-by-digit form: each operand is read eight bytes at a
// time straight into limbs of 10^8, the operation runs on the limbs, and
// the result is written straight from them. Everything else takes the digit
// path, which the short path must agree with digit for digit and status
// for status.

// A finite non-zero value as the integer of its digits: value = M · 100^(k − n).
struct Wide {
  bool neg;
  int k;
  int n;
  int nl;
  uint64_t l[LMAX + 1];  // M, least significant limb first
};

// Eight stored digit bytes at a time, as a 64-bit word (the first byte,
// the most significant digit, lowest): a digit byte lies in 14..113 in
// either sign once a negative value's last byte is lowered by one.
constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
using u128 = unsigned __int128;
constexpr u128 kBytes16 = (u128)kOnes << 64 | kOnes;
inline uint64_t bytes_out_of_range(uint64_t x) {
  return ((x - 14 * kOnes) & ~x & kHighs) | (((x + 14 * kOnes) | x) & kHighs);
}
// Eight digits (bytes 0..99, most significant lowest) as two limbs of 10^8:
// the more significant in the low half.
inline uint64_t digits_to_limbs(uint64_t d) {
  const uint64_t t = (d & 0x00FF00FF00FF00FFull) * 100 + ((d >> 8) & 0x00FF00FF00FF00FFull);
  return (t & 0x0000FFFF0000FFFFull) * 10000 + ((t >> 16) & 0x0000FFFF0000FFFFull);
}

// Reads x as num_get does, with the same rules of well-formedness.
bool wide_get(Wide& w, const CNUM* x) {
  const CNUM e = x[0];
  if (e == 0x7F || e == 0x81) return false;
  const CNUM* p = x + 1;
  const int n = (int)strnlen((const char*)p, 41);
  if (n == 0 || n > 40) return false;
  const bool neg = e < B_ZERO;
  const CNUM zero = neg ? 127 - DIG0 : DIG0;  // the byte of digit 0
  if (n >= 2 && p[0] == zero) return false;
  if (!neg && p[n - 1] == zero) return false;
  const uint64_t fill = zero * kOnes;
  uint64_t bad = 0;
  const int groups = (n + 7) / 8;
  for (int j = 0; j < groups; j++) {
    // the eight bytes that end 8j bytes before the last, digit 0 before the first
    const int start = n - 8 * (j + 1);
    uint64_t g;
    if (start >= 0) {
      memcpy(&g, p + start, 8);
    } else {
      const int r = 8 + start;
      if (n >= 8) {
        memcpy(&g, p, 8);
        g <<= 8 * (8 - r);
      } else {
        g = 0;
        for (int i = 0; i < r; i++) g |= (uint64_t)p[i] << (8 * (8 - r + i));
      }
      g |= fill & ((1ull << (8 * (8 - r))) - 1);
    }
    if (neg && j == 0) g -= 1ull << 56;  // the last byte is 128 − b (a negated zero digit is allowed there)
    bad |= bytes_out_of_range(g);
    const uint64_t limbs = digits_to_limbs(neg ? fill - g : g - fill);
    w.l[2 * j] = limbs >> 32;
    w.l[2 * j + 1] = (uint32_t)limbs;
  }
  if (bad) return false;
  w.neg = neg;
  w.k = neg ? 0x40 - e : e - 0xC0;
  w.n = n;
  w.nl = (n + 3) / 4;
  return true;
}

// l[0..nl) times 100^s (s ≥ 0) into out; answers the limb count.
constexpr uint64_t kPow100[4] = {1, 100, 10000, 1000000};

int wide_shift(uint64_t* out, const uint64_t* l, int nl, int s) {
  const int whole = s / 4;
  const uint64_t f = kPow100[s % 4];
  for (int j = 0; j < whole; j++) out[j] = 0;
  if (f == 1) {
    for (int j = 0; j < nl; j++) out[whole + j] = l[j];
    out[whole + nl] = 0;
    return whole + nl + 1;
  }
  uint64_t carry = 0;
  for (int j = 0; j < nl; j++) {
    uint64_t v = l[j] * f + carry;
    carry = v / (uint64_t)LB;
    out[whole + j] = v % (uint64_t)LB;
  }
  out[whole + nl] = carry;
  return whole + nl + 1;
}

// Writes R · 100^e (R in limbs l[0..nl)) as num_put does: cut to maxlen
// digits where mayCut, otherwise answering false, writing nothing, when R
// has more.
bool wide_put(CNUM* z, MSTAT* st, bool neg, int e, uint64_t* l, int nl, int maxlen, bool mayCut) {
  int top = nl - 1;
  while (top >= 0 && l[top] == 0) top--;
  if (top < 0) return *st = ret_zero(z, 0), true;
  const uint32_t t = (uint32_t)l[top];
  const int td = t >= 1000000u ? 4 : t >= 10000u ? 3 : t >= 100u ? 2 : 1;
  const int N = 4 * top + td;
  if (N > maxlen && !mayCut) return false;
  const int k = e + N;
  if (k > KMAX) return *st = ret_inf(z, neg, MS_OVERFLOW), true;
  if (k < KMIN) return *st = ret_zero(z, MS_UNDERFLOW), true;
  MSTAT cut = 0;
  if (N > maxlen) {  // the digits below the kept ones go; 8 when one was not zero
    const int drop = N - maxlen, whole = drop / 4;
    uint64_t lost = 0;
    for (int j = 0; j < whole; j++) lost |= l[j], l[j] = 0;
    const uint64_t below = l[whole] % kPow100[drop % 4];
    lost |= below;
    l[whole] -= below;
    if (lost) cut = MS_CUT;
  }
  int lo = 0;
  while (l[lo] == 0) lo++;
  uint32_t v = (uint32_t)l[lo];
  int tz = 0;
  while (v % 100u == 0) v /= 100u, tz++;
  const int ndig = N - 4 * lo - tz;  // digits up to the last non-zero one
  // every limb from the top to the last non-zero one as four digit bytes,
  // then the digits wanted out of them
  uint8_t buf[4 * (2 * LMAX + 2)];
  uint8_t* o = buf;
  for (int j = top; j >= lo; j--, o += 4) {
    const uint32_t v = (uint32_t)l[j];
    const uint64_t y = v / 10000u | (uint64_t)(v % 10000u) << 32;
    const uint64_t hundreds = ((y * 5243) >> 19) & 0x0000007F0000007Full;  // y / 100 for y < 43699
    const uint64_t both = hundreds | (y - hundreds * 100) << 8;
    uint32_t b = (uint32_t)both | (uint32_t)(both >> 16);
    b = neg ? (uint32_t)(0x71717171u - b) : b + 0x0E0E0E0Eu;
    memcpy(o, &b, 4);
  }
  memcpy(z + 1, buf + 4 - td, (size_t)ndig);
  CNUM* q = z + 1 + ndig;
  if (neg) q[-1] = (CNUM)(q[-1] + 1);  // the last byte of a negative value is 128 − b
  *q = 0;
  z[0] = (CNUM)(neg ? 0x40 - k : 0xC0 + k);
  *st = cut;
  return true;
}

// x · y, cut to maxlen digits.
void wide_mul(CNUM* z, MSTAT* st, const Wide& a, const Wide& b, int maxlen) {
  uint64_t acc[2 * LMAX + 2];
  for (int i = 0; i < a.nl + b.nl; i++) acc[i] = 0;
  // a column sums at most ten products below 10^16: below 2^64
  for (int i = 0; i < a.nl; i++)
    for (int j = 0; j < b.nl; j++) acc[i + j] += a.l[i] * b.l[j];
  const int n = a.nl + b.nl;
  uint64_t carry = 0;
  for (int i = 0; i < n; i++) {
    uint64_t v = acc[i] + carry;
    acc[i] = v % (uint64_t)LB;
    carry = v / (uint64_t)LB;
  }
  wide_put(z, st, a.neg != b.neg, (a.k - a.n) + (b.k - b.n), acc, n, maxlen, true);
}

// x / y cut to maxlen digits, as the digit path computes it: Q = floor(X ·
// 100^S / Y) on the digit strings as integers.
bool wide_div(CNUM* z, MSTAT* st, const Wide& a, const Wide& b, int maxlen) {
  const int S = maxlen - 1 + b.n - a.n;
  uint64_t num[LMAX + 2], den[LMAX + 2];
  int nu = S > 0 ? wide_shift(num, a.l, a.nl, S) : wide_shift(num, a.l, a.nl, 0);
  int nv = S < 0 ? wide_shift(den, b.l, b.nl, -S) : wide_shift(den, b.l, b.nl, 0);
  while (nu > 0 && num[nu - 1] == 0) nu--;
  while (nv > 0 && den[nv - 1] == 0) nv--;
  if (nv == 0) return *st = zero_divisor(z, nu == 0, a.neg), true;
  if (nu == 0) return *st = ret_zero(z, 0), true;
  if (nu > LMAX || nv > LMAX) return false;
  int64_t u[LMAX], v[LMAX], q[LMAX + 1];
  v[0] = v[1] = 0;  // read before the loop below fills them, to GCC's eye
  for (int i = 0; i < nu; i++) u[i] = (int64_t)num[i];
  for (int i = 0; i < nv; i++) v[i] = (int64_t)den[i];
  bool rem;
  int nq;
  if (nu < nv) {
    rem = true, nq = 1, q[0] = 0;
  } else {
    rem = limb_divide(u, nu, v, nv, q);
    nq = nu - nv + 1;
  }
  uint64_t ql[LMAX + 1];
  for (int i = 0; i < nq; i++) ql[i] = (uint64_t)q[i];
  // the digit path keeps the last maxlen digits of Q, with zeros before them
  if (!wide_put(z, st, a.neg != b.neg, a.k - b.k + 1 - maxlen, ql, nq, maxlen, false)) return false;
  if (!(*st & (MS_OVERFLOW | MS_UNDERFLOW)) && rem) *st = MS_CUT;
  return true;
}


// ---- The small path: operands of at most 16 digits ----
// The usual operands of sums and quotients are read eight digit bytes at a
// time, the operation runs on the digit bytes or on limbs of 10^8 with
// divisions by constants only, and the result is written four digit bytes a
// limb. Anything else (longer operands, a sum of exponents more than 8
// digits apart, a power of 100, a negative zero digit, a damaged value) goes
// on to the paths above, which decide.

// v / 10^8 by a multiplication (GCC's own constant; it may emit a division
// instruction for the plain form in unrolled loops).
inline uint64_t div_lb(uint64_t v) { return (uint64_t)(((unsigned __int128)v * 0xABCC77118461CEFDull) >> 90); }

// value = M · 100^(k − n), M > 0 the digits
struct Small {
  bool neg;
  int k;
  int n;
  uint64_t dh, dl;  // the digits (0..99, most significant lowest), right-aligned: dl the last eight
};

// A number below 10^8 as four digit bytes, the most significant lowest.
inline uint32_t limb_to_digits(uint32_t v) {
  const uint64_t q = ((uint64_t)v * 3518437209u) >> 45;  // v / 10^4, spelt out as for div_lb
  const uint64_t y = q | (uint64_t)(v - q * 10000u) << 32;
  const uint64_t hundreds = ((y * 5243) >> 19) & 0x0000007F0000007Full;  // y / 100 for y < 43699
  const uint64_t both = hundreds | (y - hundreds * 100) << 8;
  return (uint32_t)both | (uint32_t)(both >> 16);
}

#if defined(__SSE2__)
// A constant the compiler may not see through: it turns a vector multiply
// by 100 into five shifts and adds, slower than the one multiply.
inline __m128i opaque(__m128i v) {
  __asm__("" : "+x"(v));
  return v;
}

// The vector steps: four limbs in 32-bit lanes, the most significant in lane
// 0, as sixteen digit bytes in memory order.
inline __m128i limb_lanes_to_digits(__m128i v) {
  const __m128i m = _mm_set1_epi32((int)3518437209u);  // v / 10^4 = v · m >> 45
  const __m128i qe = _mm_srli_epi64(_mm_mul_epu32(v, m), 45);
  const __m128i qo = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), m), 45);
  const __m128i q = _mm_or_si128(qe, _mm_slli_epi64(qo, 32));
  const __m128i r = _mm_sub_epi32(v, _mm_madd_epi16(q, _mm_set1_epi32(10000)));
  // 16-bit lanes below 10^4, the higher half first; y / 100 = (y · 5243) >> 19
  const __m128i y = _mm_or_si128(q, _mm_slli_epi32(r, 16));
  const __m128i h = _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(5243)), 3);
  const __m128i l = _mm_sub_epi16(y, _mm_mullo_epi16(h, opaque(_mm_set1_epi16(100))));
  return _mm_or_si128(h, _mm_slli_epi16(l, 8));
}
#endif

// Four numbers below 10^8 (a the most significant) as sixteen digits, the
// most significant first: w[0] the first eight, w[1] the next. With SSE2 the
// four go through the same few vector steps (the quotient's eight limbs cost
// a fifth less so).
inline void limbs4_to_digits(uint64_t* w, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
#if defined(__SSE2__)
  const __m128i digits = limb_lanes_to_digits(_mm_set_epi32((int)d, (int)c, (int)b, (int)a));
  w[0] = (uint64_t)_mm_cvtsi128_si64(digits);
  w[1] = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits));
#else
  w[0] = limb_to_digits(a) | (uint64_t)limb_to_digits(b) << 32;
  w[1] = limb_to_digits(c) | (uint64_t)limb_to_digits(d) << 32;
#endif
}

// Eight digits (0..99) as the bytes a value of that sign stores (the last
// byte of a negative value is raised by one apart).
inline uint64_t stored_digits(uint64_t v, bool neg) { return neg ? 0x7171717171717171ull - v : v + 0x0E0E0E0E0E0E0E0Eull; }

// Copies exactly n ≤ 32 bytes in two overlapping fixed-size copies (no
// call, no byte past dst + n written).
inline void copy_short(CNUM* dst, const unsigned char* src, int n) {
  if (n >= 16) {
    memcpy(dst, src, 16), memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    memcpy(dst, src, 8), memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    memcpy(dst, src, 4), memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (int i = 0; i < n; i++) dst[i] = src[i];
  }
}

// Writes 0.D · 100^k, D the digits lead..end−1 of the words w (eight digits
// each, the most significant lowest; the word after the last one read is
// readable), as stored bytes. Every byte is formed in registers and stored
// once, in overlapping whole words that end at the last digit: nothing
// past z[end − lead + 1] is written, and no load waits on a narrower store.
inline void digits_store(CNUM* z, bool neg, int k, const uint64_t* w, int lead, int end) {
  const uint64_t negm = neg ? ~0ull : 0;
  // a stored word is d + 0x0E… (positive) or 0x71… − d = ~d + 0x72… (negative)
  const uint64_t add = 0x0E0E0E0E0E0E0E0Eull + (negm & (0x7171717171717172ull - 0x0E0E0E0E0E0E0E0Eull));
  auto word_at = [&](int t) {  // the stored digits lead + t … lead + t + 7
    const int b = lead + t, j = b >> 3;
    return ((uint64_t)((((u128)w[j + 1] << 64) | w[j]) >> (8 * (b & 7))) ^ negm) + add;
  };
  const int ndig = end - lead;
  CNUM* o = z + 1;
  if (ndig >= 8) {
    for (int t = 0; t < ndig - 8; t += 8) {
      const uint64_t v = word_at(t);
      memcpy(o + t, &v, 8);
    }
    const uint64_t v = word_at(ndig - 8) + ((negm & 1) << 56);  // a negative value's last byte is 128 − b
    memcpy(o + ndig - 8, &v, 8);
  } else {
    const uint64_t v = word_at(0);
    const uint64_t last = (negm & 1) << (8 * (ndig - 1));
    if (ndig >= 4) {
      const uint32_t head = (uint32_t)v, tail = (uint32_t)((v + last) >> (8 * (ndig - 4)));
      memcpy(o, &head, 4), memcpy(o + ndig - 4, &tail, 4);
    } else {
      const uint64_t u = v + last;
      for (int i = 0; i < ndig; i++) o[i] = (CNUM)(u >> (8 * i));
    }
  }
  o[ndig] = 0;
  z[0] = (CNUM)(neg ? 0x40 - k : 0xC0 + k);
}

// Reads a well-formed finite non-zero value of at most 16 digits; false for
// anything else, which the caller passes on.
inline bool small_get(Small& s, const CNUM* x) {
  const CNUM e = x[0];
  const CNUM* p = x + 1;
  const int n = (int)strnlen((const char*)p, 17);
  if (n == 0 || n > 16 || e == 0x7F || e == 0x81) return false;
  const bool neg = e < B_ZERO;
  const uint64_t fill = (neg ? 127 - DIG0 : DIG0) * kOnes;  // the bytes of digit 0
  // lo: the last eight digits; hi: those before them; digit 0 before the first
  uint64_t lo, hi = fill;
  if (n >= 8) {
    memcpy(&lo, p + n - 8, 8);
    if (n > 8) {
      memcpy(&hi, p, 8);
      const int sh = 8 * (16 - n);
      hi = (hi << sh) | (fill & ((1ull << sh) - 1));
    }
  } else {
    lo = fill;
    for (int i = 0; i < n; i++) ((unsigned char*)&lo)[8 - n + i] = p[i];
  }
  if (neg) lo -= 1ull << 56;  // the last byte is 128 − b
  if (bytes_out_of_range(lo) | bytes_out_of_range(hi)) return false;
  const uint64_t dl = neg ? fill - lo : lo - fill, dh = neg ? fill - hi : hi - fill;
  // the first digit (n ≥ 2) and the last are not zero (a zero last digit:
  // a negative value's, passed on)
  const int first = n > 8 ? 16 - n : 8 - n;
  if (n >= 2 && (((n > 8 ? dh : dl) >> (8 * first)) & 0xFF) == 0) return false;
  if ((dl >> 56) == 0) return false;
  s.neg = neg;
  s.k = neg ? 0x40 - e : e - 0xC0;
  s.n = n;
  s.dh = n > 8 ? dh : 0, s.dl = dl;
  return true;
}

// Writes R · 100^e, R in limbs l[0..nl) (nl even, at most 8), as num_put
// does: cut to maxlen digits, 8 when a non-zero digit goes.
MSTAT small_put(CNUM* z, bool neg, int e, const uint64_t* l, int nl, int maxlen) {
  while (nl > 0 && l[nl - 1] == 0) nl--;
  if (nl == 0) return ret_zero(z, 0);
  alignas(8) unsigned char buf[40];
  const int nw = (nl + 1) / 2;
  uint64_t lead_word = 0;
  for (int i = 0; i < nw; i++) {  // word i: limbs nl−1−2i and nl−2−2i as eight digits
    const int j = 2 * nw - 1 - 2 * i;
    const uint64_t hi = j < nl ? limb_to_digits((uint32_t)l[j]) : 0;
    const uint64_t w = hi | (uint64_t)limb_to_digits((uint32_t)l[j - 1]) << 32;
    if (i == 0) lead_word = w;
    memcpy(buf + 8 * i, &w, 8);
  }
  const int L = 8 * nw;
  const int lead = (__builtin_ctzll(lead_word) >> 3);
  const int N = L - lead;
  const int k = e + N;
  if (k > KMAX) return ret_inf(z, neg, MS_OVERFLOW);
  if (k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  MSTAT st = 0;
  int end = L;
  if (N > maxlen) {
    end = lead + maxlen;
    for (int i = end; i < L; i++)
      if (buf[i]) {
        st = MS_CUT;
        break;
      }
  }
  while (buf[end - 1] == 0) end--;
  const int ndig = end - lead;
  for (int i = 0; i < nw; i++) {
    uint64_t v;
    memcpy(&v, buf + 8 * i, 8);
    v = stored_digits(v, neg);
    memcpy(buf + 8 * i, &v, 8);
  }
  if (neg) buf[end - 1]++;  // the last byte of a negative value is 128 − b
  z[0] = (CNUM)(neg ? 0x40 - k : 0xC0 + k);
  copy_short(z + 1, buf + lead, ndig);
  z[1 + ndig] = 0;
  return st;
}

// Sums of operands whose digits, aligned, span at most 15 positions run on
// the digit bytes themselves: 16 digits (0..99) in a 128-bit integer, the
// last digit in the lowest byte. A byte that adds 156 overflows exactly when
// its digit sum reaches 100, so one binary addition carries between digits
// and one subtraction borrows; the bytes that did not carry (or that did
// borrow) then give back 156.

// Writes R · 100^e, R the digit bytes of r (at most 16 digits, so never cut).
inline MSTAT bytes_put(CNUM* z, bool neg, int e, u128 r) {
  if (r == 0) return ret_zero(z, 0);
  const uint64_t rh = (uint64_t)(r >> 64), rl = (uint64_t)r;
  const int N = rh ? 16 - (__builtin_clzll(rh) >> 3) : 8 - (__builtin_clzll(rl) >> 3);
  const int tz = rl ? (__builtin_ctzll(rl) >> 3) : 8 + (__builtin_ctzll(rh) >> 3);
  const int k = e + N;
  if (k > KMAX) return ret_inf(z, neg, MS_OVERFLOW);
  if (k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  const int ndig = N - tz;
  // in memory order, the first digit first: the 16 − N leading zeros, then R
  uint64_t m[2] = {__builtin_bswap64(rh), __builtin_bswap64(rl)};
  for (uint64_t& v : m) v = stored_digits(v, neg);
  unsigned char buf[16];
  memcpy(buf, m, 16);
  if (neg) buf[16 - tz - 1]++;  // the last byte of a negative value is 128 − b
  z[0] = (CNUM)(neg ? 0x40 - k : 0xC0 + k);
  copy_short(z + 1, buf + 16 - N, ndig);
  z[1 + ndig] = 0;
  return 0;
}

// x ± y on digit bytes; false when the aligned digits span more than 15.
inline bool bytes_add(CNUM* z, MSTAT* st, const Small& a, const Small& b, bool negb) {
  const int ea = a.k - a.n, eb = b.k - b.n;
  const int e = ea < eb ? ea : eb;
  const int top = a.k > b.k ? a.k : b.k;
  if (top - e > 15) return false;
  const u128 A = ((u128)__builtin_bswap64(a.dh) << 64 | __builtin_bswap64(a.dl)) << (8 * (ea - e));
  const u128 B = ((u128)__builtin_bswap64(b.dh) << 64 | __builtin_bswap64(b.dl)) << (8 * (eb - e));
  const bool nb = b.neg != negb;
  bool neg = a.neg;
  u128 r;
  if (a.neg == nb) {
    const u128 bk = B + 156 * kBytes16;
    r = A + bk;
    const u128 carried = ((A ^ bk ^ r) >> 8) & kBytes16;  // the top byte never carries
    r -= (kBytes16 & ~carried) * 156;
  } else {
    u128 big = A, small = B;
    if (A < B) big = B, small = A, neg = nb;
    r = big - small;
    const u128 borrowed = ((big ^ small ^ r) >> 8) & kBytes16;
    r -= borrowed * 156;
  }
  *st = bytes_put(z, neg, e, r);
  return true;
}

// The 24 digits of M · 100^s (s ≤ 8) as six limbs, least significant first.
inline void small_align(uint64_t* out, const Small& a, int s) {
  // the digit words as one 192-bit little-endian integer, most significant
  // digit lowest: a factor of 100^s moves every digit s bytes down
  uint64_t w0 = 0, w1 = a.dh, w2 = a.dl;
  if (s) {
    const int b = 8 * s, c = 64 - b;
    if (s == 8) {
      w0 = w1, w1 = w2, w2 = 0;
    } else {
      w0 = w1 << c, w1 = (w1 >> b) | (w2 << c), w2 >>= b;
    }
  }
  uint64_t t = digits_to_limbs(w2);
  out[0] = t >> 32, out[1] = (uint32_t)t;
  t = digits_to_limbs(w1);
  out[2] = t >> 32, out[3] = (uint32_t)t;
  t = digits_to_limbs(w0);
  out[4] = t >> 32, out[5] = (uint32_t)t;
}

// x ± y where both align within 23 digits with a gap of at most 8;
// false to pass it on.
inline bool small_add(CNUM* z, MSTAT* st, const Small& a, const Small& b, bool negb, int maxlen) {
  const int ea = a.k - a.n, eb = b.k - b.n;
  const int e = ea < eb ? ea : eb;
  const int top = a.k > b.k ? a.k : b.k;
  if (ea - e > 8 || eb - e > 8 || top - e > 23) return false;  // the sum below 100^24
  uint64_t u[6], v[6], r[6];
  small_align(u, a, ea - e);
  small_align(v, b, eb - e);
  const bool nb = b.neg != negb;
  bool neg = a.neg;
  if (a.neg == nb) {
    uint64_t carry = 0;
    for (int i = 0; i < 6; i++) {
      const uint64_t s = u[i] + v[i] + carry;
      carry = s >= (uint64_t)LB;
      r[i] = s - (carry ? (uint64_t)LB : 0);
    }
  } else {
    int i = 5;
    while (i > 0 && u[i] == v[i]) i--;
    const uint64_t* big = u;
    const uint64_t* small = v;
    if (u[i] < v[i]) big = v, small = u, neg = nb;
    int64_t borrow = 0;
    for (int j = 0; j < 6; j++) {
      int64_t s = (int64_t)big[j] - (int64_t)small[j] - borrow;
      borrow = s < 0;
      r[j] = (uint64_t)(s + (borrow ? LB : 0));
    }
  }
  *st = small_put(z, neg, e, r, 6, maxlen);
  return true;
}

#if defined(__SSE2__)
// ---- Short products in vector registers ----
// Operands of at most 16 digits are taken as 16 digits each, left-aligned
// (zeros after the last): 0.D · 100^k is the same value, and the product
// of two such has 31 or 32 digits with the result's digits at its front, so
// that no operand or result is ever shifted by its length. The digit bytes
// go from and to limbs of 10^8 a vector at a time; only the 9 or 16 limb
// products and the carries between limbs are scalar.

// Byte i of kKeep + 16 − n is 0xFF for the n digits (i < n), 0 after them;
// byte i of kLast + 16 − n is 1 at the last digit (i = n − 1). Each within
// one cache line.
alignas(32) constexpr uint8_t kKeep[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
alignas(32) constexpr uint8_t kLast[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Per sign (positive, negative), every byte the same: the mask a negative
// value's bytes are complemented with, what reading then subtracts and what
// writing adds.
alignas(16) constexpr uint8_t kSignBytes[3][2][16] = {
    {{0}, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {{14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
     {142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142, 142}},
    {{14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
     {114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114, 114}}};
inline __m128i sign_bytes(int what, bool neg) { return _mm_load_si128((const __m128i*)kSignBytes[what][neg]); }

// A value of at most 16 digits: four limbs of 10^8 of its left-aligned
// digits, the most significant first.
struct Left16 {
  uint64_t l[4];
  int n;
  int k;
  bool neg;
};

// The 16 bytes after the first byte of x and the length of its digit
// string (17 for more than 16). The bytes after the NUL are unspecified:
// they are read in one load where it cannot leave x's page (of 4 KiB at
// least; the sanitizer is told: those bytes are no part of x, but no value
// of them is used).
#if defined(__SANITIZE_ADDRESS__)
__attribute__((noinline, no_sanitize_address))
#endif
inline __m128i digit_bytes16(const CNUM* x, int* n) {
  const CNUM* p = x + 1;
  __m128i v;
  if (__builtin_expect(((uintptr_t)x & 4095) <= 4096 - 18, 1)) {
    v = _mm_loadu_si128((const __m128i*)p);
  } else {
    alignas(16) CNUM buf[16] = {};
    memcpy(buf, p, strnlen((const char*)p, 16));
    v = _mm_load_si128((const __m128i*)buf);
  }
  const unsigned zeros = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
  *n = zeros ? __builtin_ctz(zeros) : p[16] ? 17 : 16;  // no NUL yet: p[16] is x's
  return v;
}

// The exponent of each first byte, 127 for null, zero, the infinities and
// the damaged 0x7F and 0x81: one load in place of the tests and the sign.
struct ExpTable {
  int8_t k[256];
  constexpr ExpTable() : k() {
    for (int e = 0; e < 256; e++)
      k[e] = e >= 0x82 && e <= 0xFE ? (int8_t)(e - 0xC0) : e >= 0x02 && e <= 0x7E ? (int8_t)(0x40 - e) : 127;
  }
};
constexpr ExpTable kExp;

// Reads a well-formed finite non-zero value of at most 16 digits whose
// first and last digits are not zero; false for anything else, which the
// caller passes on (a negative value's zero last digit too).
inline bool left16_get(Left16& s, const CNUM* x) {
  // null, ±infinity and zero, and the damaged 0x7F and 0x81, before any
  // digit byte is read
  const CNUM e = x[0];
  const int k = kExp.k[e];
  if (k == 127) return false;
  int n;
  const __m128i v = digit_bytes16(x, &n);
  if (n == 0 || n > 16) return false;
  const bool neg = e < B_ZERO;
  const __m128i negm = sign_bytes(0, neg);
  // positive: b − 14; negative: 113 − b = ~b − 142, the last byte 114 − b
  __m128i d = _mm_sub_epi8(_mm_xor_si128(v, negm), sign_bytes(1, neg));
  d = _mm_add_epi8(d, _mm_and_si128(negm, _mm_loadu_si128((const __m128i*)(kLast + 16 - n))));
  d = _mm_and_si128(d, _mm_loadu_si128((const __m128i*)(kKeep + 16 - n)));
  const __m128i c99 = _mm_set1_epi8(99);
  const unsigned inRange = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, c99), c99));
  const unsigned zero = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128()));
  if (inRange != 0xFFFF || (zero & (1u | 1u << (n - 1)))) return false;
  // digit pairs in 16-bit lanes (the first digit in the low byte), then
  // pairs of pairs: limb m of 10^8 in 32-bit lane m
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), opaque(_mm_set1_epi16(100))),
                                      _mm_srli_epi16(d, 8));
  const __m128i limbs = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 10000));
  const uint64_t l01 = (uint64_t)_mm_cvtsi128_si64(limbs);
  const uint64_t l23 = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(limbs, limbs));
  s.l[0] = (uint32_t)l01, s.l[1] = l01 >> 32, s.l[2] = (uint32_t)l23, s.l[3] = l23 >> 32;
  s.n = n;
  s.k = k;
  s.neg = neg;
  return true;
}

// x · y, cut to maxlen digits, for operands of at most 4L digits.
template <int L>
inline MSTAT left16_mul(CNUM* z, const Left16& a, const Left16& b, int maxlen) {
  // columns of the product, the most significant first; each below 4 · 10^16
  uint64_t c[2 * L - 1] = {};
  for (int i = 0; i < L; i++)
    for (int j = 0; j < L; j++) c[i + j] += a.l[i] * b.l[j];
  uint32_t r[8] = {};  // the product's 2L limbs, the most significant first
  uint64_t carry = 0;
  for (int i = 2 * L - 2; i >= 0; i--) {
    const uint64_t t = c[i] + carry;
    carry = div_lb(t);
    r[i + 1] = (uint32_t)(t - carry * (uint64_t)LB);
  }
  r[0] = (uint32_t)carry;
  const __m128i d0 = limb_lanes_to_digits(_mm_set_epi32((int)r[3], (int)r[2], (int)r[1], (int)r[0]));
  const __m128i d1 = limb_lanes_to_digits(_mm_set_epi32((int)r[7], (int)r[6], (int)r[5], (int)r[4]));
  const __m128i zero = _mm_setzero_si128();
  const uint32_t nz = ~((uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(d0, zero)) |
                        (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(d1, zero)) << 16);
  const int lead = __builtin_ctz(nz);  // 0 or 1: both operands' first digits are not zero
  // 24 digits at most when L is 3: fewer than either maxlen, never cut
  const int limit = lead + maxlen;
  const uint32_t kept = L == 3 || limit >= 32 ? nz : nz & ((1u << limit) - 1);
  const int ndig = 32 - __builtin_clz(kept) - lead;
  const bool neg = a.neg != b.neg;
  const int k = a.k + b.k - lead;
  if (k > KMAX) return ret_inf(z, neg, MS_OVERFLOW);
  if (k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  // the stored bytes: d + 14, or 113 − d = ~d + 114 (the last one 114 − d)
  const __m128i negm = sign_bytes(0, neg), add = sign_bytes(2, neg);
  const __m128i s0 = _mm_add_epi8(_mm_xor_si128(d0, negm), add), s1 = _mm_add_epi8(_mm_xor_si128(d1, negm), add);
  // whole vectors from the first digit on (z[0] is written last); the
  // bytes after the NUL are the buffer's own: 28 bytes at most in normal
  // precision (25 when L is 3), 33 in extended
  CNUM* o = z + 1 - lead;
  _mm_storeu_si128((__m128i*)o, s0);
  if (L == 3)
    _mm_storel_epi64((__m128i*)(o + 16), s1);
  else if (maxlen >= 32)
    _mm_storeu_si128((__m128i*)(o + 16), s1);
  else
    _mm_storeu_si128((__m128i*)(o + 11), _mm_or_si128(_mm_srli_si128(s0, 11), _mm_slli_si128(s1, 5)));
  z[ndig] = (CNUM)(z[ndig] + neg);  // a negative value's last byte is 128 − b
  z[ndig + 1] = 0;
  const int m = -(int)neg;
  z[0] = (CNUM)(((0xC0 + k) ^ m) - m);  // 0x40 − k when negative
  return kept != nz ? MS_CUT : 0;
}
#endif

// ---- Short quotients in binary ----
// A quotient of short operands is a long division of X · 100^S by Y in
// binary: Y (below 10^32) normalised to 64 bits with its reciprocal, taken
// once, then one step per eight quotient digits (a multiplication by the
// reciprocal in place of a hardware division), each step's remainder exact
// in 128 bits.

constexpr uint64_t kLB2 = (uint64_t)LB * (uint64_t)LB;  // 10^16

// Eight digits (0..99, most significant lowest) as their value.
inline uint64_t digits_value(uint64_t d) {
  const uint64_t l = digits_to_limbs(d);
  return (l & 0xFFFFFFFFu) * (uint64_t)LB + (l >> 32);
}
// Sixteen digits, byte i the i-th most significant, as their value.
inline u128 digits_value16(u128 d) { return (u128)digits_value((uint64_t)d) * kLB2 + digits_value((uint64_t)(d >> 64)); }

// floor((2^128 − 1) / d) − 2^64 for d ≥ 2^63.
inline uint64_t reciprocal(uint64_t d) { return (uint64_t)trial_quotient(((u128)~d << 64) | ~0ull, d); }

// floor((u1 · 2^64 + u0) / d) for d ≥ 2^63, u1 < d, v its reciprocal.
inline uint64_t div_by_reciprocal(uint64_t u1, uint64_t u0, uint64_t d, uint64_t v) {
  const u128 p = (u128)v * u1 + ((u128)u1 << 64 | u0);
  uint64_t q = (uint64_t)(p >> 64) + 1;
  uint64_t r = u0 - q * d;
  const uint64_t over = r > (uint64_t)p ? ~0ull : 0;
  q += over, r += d & over;
  if (__builtin_expect(r >= d, 0)) q++;
  return q;
}

// The divisor of a long division and its normalised top 64 bits.
struct Divisor {
  u128 y;
  uint64_t top, inv;
  int shift;  // top = y >> shift (shift > 0) or y << −shift, exactly
};

inline void divisor_set(Divisor& d, u128 y) {
  d.y = y;
  const uint64_t yh = (uint64_t)(y >> 64);
  if (yh == 0) {
    const int s = __builtin_clzll((uint64_t)y);
    d.top = (uint64_t)y << s, d.shift = -s;
  } else {
    d.shift = 64 - __builtin_clzll(yh);
    d.top = (uint64_t)(y >> d.shift);
  }
  d.inv = reciprocal(d.top);
}

// floor(N / y) and the remainder, N = n2 · 2^128 + n1 · 2^64 + n0 below
// y · 2^64. The quotient of N's top bits by y's top bits is never low (N >>
// s ≥ q · (y >> s) for the true quotient q) and at most one high (y's top
// bits have 64 of them, q fewer than 54).
inline uint64_t divisor_step(const Divisor& d, uint64_t n2, uint64_t n1, uint64_t n0, u128* rem) {
  const u128 low = (u128)n1 << 64 | n0;
  uint64_t u1, u0;
  if (d.shift <= 0) {  // n2 is zero
    const u128 u = low << -d.shift;
    u1 = (uint64_t)(u >> 64), u0 = (uint64_t)u;
  } else {
    u1 = (uint64_t)(((u128)n2 << 64 | n1) >> d.shift), u0 = (uint64_t)(low >> d.shift);
  }
  uint64_t q = div_by_reciprocal(u1, u0, d.top, d.inv);
  u128 r = low - (u128)q * d.y;
  if ((__int128)r < 0) r += d.y, q--;
  *rem = r;
  return q;
}

// Values below 10^16, v[0..n) with n even, as eight digits each (the most
// significant lowest).
inline void values_to_digits(uint64_t* w, const uint64_t* v, int n) {
  for (int i = 0; i < n; i += 2) {
    const uint64_t h0 = v[i] / (uint64_t)LB, h1 = v[i + 1] / (uint64_t)LB;
    limbs4_to_digits(w + i, (uint32_t)h0, (uint32_t)(v[i] - h0 * (uint64_t)LB), (uint32_t)h1,
                     (uint32_t)(v[i + 1] - h1 * (uint64_t)LB));
  }
}

// Writes the digit words w[0..nw) (eight digits each, most significant
// lowest) as a value whose position 0 has exponent k0 (value = 0.w · 100^k0):
// leading and trailing zeros dropped, the range checked. Nothing is cut.
inline MSTAT words_put(CNUM* z, bool neg, int k0, const uint64_t* w, int nw) {
  int j = 0;
  while (j < nw && w[j] == 0) j++;
  if (j == nw) return ret_zero(z, 0);
  int jl = nw - 1;
  while (w[jl] == 0) jl--;
  const int lead = 8 * j + (__builtin_ctzll(w[j]) >> 3);
  const int end = 8 * jl + 8 - (__builtin_clzll(w[jl]) >> 3);
  const int k = k0 - lead;
  if (k > KMAX) return ret_inf(z, neg, MS_OVERFLOW);
  if (k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  digits_store(z, neg, k, w, lead, end);
  return 0;
}

// x / y cut to maxlen digits as the digit path computes it (Q = floor(X ·
// 100^S / Y), S = maxlen − 1 + ny − nx), for operands of at most 16 digits;
// false to pass it on (a power of 100 keeps the dividend's digits uncut).
inline bool small_div(CNUM* z, MSTAT* st, const Small& a, const Small& b, int maxlen) {
  if (b.n == 1 && (b.dl >> 56) == 1) return false;
  Divisor d;
  divisor_set(d, digits_value16((u128)b.dl << 64 | b.dh));
  // X's digits from byte 0, zeros after them: the dividend's digits
  const u128 xd = ((u128)a.dl << 64 | a.dh) >> (8 * (16 - a.n));
  // Q's digits: f first, then groups of eight; the first step divides the
  // dividend's first m = ny − 1 + f digits
  const int f = maxlen % 8, groups = maxlen / 8;
  const int m = b.n - 1 + f;
  const u128 head = m == 0 ? 0 : m <= 16 ? digits_value16(xd << (8 * (16 - m))) : digits_value16(xd) * 100;
  uint64_t q[6] = {}, w[7] = {};  // a zero word after the last
  int nw = 0;
  u128 r = head;
  if (f) q[nw++] = divisor_step(d, 0, (uint64_t)(head >> 64), (uint64_t)head, &r);
  for (int i = 0; i < groups; i++) {
    const int at = m + 8 * i;
    const uint64_t g = at < 16 ? digits_value((uint64_t)(xd >> (8 * at))) : 0;
    const u128 lo = (u128)(uint64_t)r * kLB2 + g;
    const u128 hi = (u128)(uint64_t)(r >> 64) * kLB2 + (uint64_t)(lo >> 64);
    q[nw++] = divisor_step(d, (uint64_t)(hi >> 64), (uint64_t)hi, (uint64_t)lo, &r);
  }
  values_to_digits(w, q, (nw + 1) & ~1);
  *st = words_put(z, a.neg != b.neg, a.k - b.k + 1 + (8 * nw - maxlen), w, nw);
  if (!(*st & (MS_OVERFLOW | MS_UNDERFLOW)) && r != 0) *st = MS_CUT;
  return true;
}

bool is_one(const CNUM* x) { return x[0] == 0xC1 && x[1] == 0x0F && x[2] == 0; }
// A single digit 1: a power of 100 (either sign).
bool is_pow100(const Num& a) { return a.n == 1 && a.d[0] == 1; }

}  // namespace

namespace {

// x + y, or x − y for negy: the sign of y is flipped on the unpacked form.
MSTAT add_signed(CNUM* z, const CNUM* x, const CNUM* y, bool negy, int extendf) {
  if (special(x) || special(y)) {
    if (cn_damaged(x) || cn_damaged(y) || cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
    CNUM ny[CN_MAXLEN + 2];
    if (negy) {
      xcneg(ny, y);
      y = ny;
    }
    if (cn_zero(x)) return ret_copy(z, y, 0);
    if (cn_zero(y)) return ret_copy(z, x, 0);
    if (cn_inf(x)) {
      if (cn_inf(y) && x[0] != y[0]) return ret_null(z, MS_UNDEF);
      cn_copy(z, x);
      return MS_OVERFLOW;
    }
    return ret_copy(z, y, MS_OVERFLOW);
  }
  Small sa, sb;
  MSTAT st;
  if (small_get(sa, x) && small_get(sb, y) &&
      (bytes_add(z, &st, sa, sb, negy) || small_add(z, &st, sa, sb, negy, maxlen_of(extendf))))
    return st;
  return add_digits(z, x, y, negy, extendf);
}

}  // namespace

MSTAT add_digits(CNUM* z, const CNUM* x, const CNUM* y, bool negy, int extendf) {
  const int maxlen = maxlen_of(extendf);
  Num na, nb;
  if (!num_get(na, x) || !num_get(nb, y)) return ret_null(z, MS_UNDEF);
  nb.neg ^= negy;
  int c = num_cmpmag(na, nb);
  const Num& a = c < 0 ? nb : na;  // the larger magnitude
  const Num& b = c < 0 ? na : nb;
  const bool same = a.neg == b.neg;
  if (!same && c == 0) return ret_zero(z, 0);
  const int d = a.k - b.k;
  if (d >= maxlen) {
    num_write(z, a.neg, a.k, a.d, a.n);
    return MS_CUT;
  }
  // r[0] is a carry position, then A's digits; B starts d positions in.
  const int n = 1 + (a.n > d + b.n ? a.n : d + b.n);
  int16_t acc[2 * ND + 2];
  acc[0] = 0;
  for (int i = 0; i < a.n; i++) acc[1 + i] = a.d[i];
  for (int i = a.n + 1; i < n; i++) acc[i] = 0;
  int16_t* bp = acc + 1 + d;
  if (same)
    for (int i = 0; i < b.n; i++) bp[i] = (int16_t)(bp[i] + b.d[i]);
  else
    for (int i = 0; i < b.n; i++) bp[i] = (int16_t)(bp[i] - b.d[i]);
  // the carry chain: one comparison per digit (sums carry, differences borrow)
  uint8_t r[2 * ND + 2];
  int carry = 0;
  if (same)
    for (int i = n - 1; i >= 0; i--) {
      int v = acc[i] + carry;
      carry = v >= 100;
      r[i] = (uint8_t)(v - 100 * carry);
    }
  else
    for (int i = n - 1; i >= 0; i--) {
      int v = acc[i] - carry;
      carry = v < 0;
      r[i] = (uint8_t)(v + 100 * carry);
    }
  return num_put(z, a.neg, a.k + 1, r, n, maxlen);
}

MSTAT xcadd(CNUM* z, const CNUM* x, const CNUM* y, int extendf) { return add_signed(z, x, y, false, extendf); }
MSTAT xcsub(CNUM* z, const CNUM* x, const CNUM* y, int extendf) { return add_signed(z, x, y, true, extendf); }

namespace {

// Every product the short one in vector registers does not take; out of
// line, so that the usual product keeps a small frame.
__attribute__((noinline)) MSTAT mul_other(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  if (special(x) || special(y)) {
    if (cn_damaged(x) || cn_damaged(y) || cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
    if (cn_zero(x) || cn_zero(y)) {
      if (cn_inf(x) || cn_inf(y)) return ret_null(z, MS_UNDEF);
      cn_set_zero(z);
      return 0;
    }
    if (is_one(x)) return ret_copy(z, y, 0);
    if (is_one(y)) return ret_copy(z, x, 0);
    return ret_inf(z, cn_neg(x) != cn_neg(y), MS_OVERFLOW);
  }
  MSTAT st;
  Wide wa, wb;
  if (!wide_get(wa, x) || !wide_get(wb, y)) return ret_null(z, MS_UNDEF);
  if (is_one(x)) return ret_copy(z, y, 0);
  if (is_one(y)) return ret_copy(z, x, 0);
  // a power of 100 keeps the other operand's digits uncut: the digit path
  if (!(wa.n == 1 && wa.l[0] == 1) && !(wb.n == 1 && wb.l[0] == 1)) {
    wide_mul(z, &st, wa, wb, maxlen_of(extendf));
    return st;
  }
  return mul_digits(z, x, y, extendf);
}

}  // namespace

MSTAT xcmul(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
#if defined(__SSE2__)
  Left16 la, lb;
  if (x && y && left16_get(la, x) && left16_get(lb, y))
    return la.n <= 12 && lb.n <= 12 ? left16_mul<3>(z, la, lb, maxlen_of(extendf))
                                    : left16_mul<4>(z, la, lb, maxlen_of(extendf));
#endif
  return mul_other(z, x, y, extendf);
}

MSTAT mul_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  Num a, b;
  if (!num_get(a, x) || !num_get(b, y)) return ret_null(z, MS_UNDEF);
  if (is_one(x)) return ret_copy(z, y, 0);
  if (is_one(y)) return ret_copy(z, x, 0);
  const bool neg = a.neg != b.neg;
  if (is_pow100(a) || is_pow100(b)) {
    const Num& o = is_pow100(a) ? b : a;
    int k = a.k + b.k - 1;
    if (k >= KMIN && k <= KMAX) {
      uint8_t r[ND];
      memcpy(r, o.d, (size_t)o.n);
      num_write(z, neg, k, r, o.n);
      return 0;
    }
  }
  int64_t la[LMAX], lb[LMAX];
  const int na = to_limbs(la, a.d, a.n, 0), nb = to_limbs(lb, b.d, b.n, 0);
  uint64_t acc[2 * LMAX];
  for (int i = 0; i < na + nb; i++) acc[i] = 0;
  // a column sums at most eleven products below 10^16: below 2^64
  for (int i = 0; i < na; i++)
    for (int j = 0; j < nb; j++) acc[i + j] += (uint64_t)la[i] * (uint64_t)lb[j];
  int64_t lp[2 * LMAX];
  uint64_t carry = 0;
  for (int i = 0; i < na + nb; i++) {
    uint64_t v = acc[i] + carry;
    lp[i] = (int64_t)(v % (uint64_t)LB);
    carry = v / (uint64_t)LB;
  }
  uint8_t r[2 * ND + 4];
  const int n = a.n + b.n;
  from_limbs(r, n, lp, na + nb);
  return num_put(z, neg, a.k + b.k, r, n, maxlen_of(extendf));
}

MSTAT xcdiv(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  if (special(x) || special(y)) {
    if (cn_damaged(x) || cn_damaged(y) || cn_null(x) || cn_null(y)) return ret_null(z, MS_UNDEF);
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
    return ret_zero(z, MS_UNDERFLOW);
  }
  Small sa, sb;
  MSTAT st;
  if (small_get(sa, x) && small_get(sb, y) && small_div(z, &st, sa, sb, maxlen_of(extendf))) return st;
  Wide wa, wb;
  if (!wide_get(wa, x) || !wide_get(wb, y)) return ret_null(z, MS_UNDEF);
  if (!is_one(y) && !(wb.n == 1 && wb.l[0] == 1) && wide_div(z, &st, wa, wb, maxlen_of(extendf))) return st;
  return div_digits(z, x, y, extendf);
}

MSTAT div_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf) {
  const int maxlen = maxlen_of(extendf);
  Num a, b;
  if (!num_get(a, x) || !num_get(b, y)) return ret_null(z, MS_UNDEF);
  if (is_one(y)) return ret_copy(z, x, 0);
  const bool neg = a.neg != b.neg;
  if (is_pow100(b)) {
    int k = a.k - b.k + 1;
    if (k >= KMIN && k <= KMAX) {
      num_write(z, neg, k, a.d, a.n);
      return 0;
    }
  }
  // Q = floor(X·100^S / Y) on the digit strings as integers, with S chosen so
  // that Q holds the maxlen quotient positions counted from the position of
  // the dividend's leading zero.
  const int S = maxlen - 1 + b.n - a.n;
  int64_t num[LMAX], den[LMAX], ql[LMAX];
  const int nu = to_limbs(num, a.d, a.n, S > 0 ? S : 0);
  int nv = to_limbs(den, b.d, b.n, S < 0 ? -S : 0);
  while (nv > 0 && den[nv - 1] == 0) nv--;
  if (nv == 0) return zero_divisor(z, a.n == 1 && a.d[0] == 0, a.neg);
  bool rem;
  int nq;
  if (nu < nv) {  // the quotient is zero in every kept position
    rem = true, nq = 1, ql[0] = 0;
  } else {
    rem = limb_divide(num, nu, den, nv, ql);
    nq = nu - nv + 1;
  }
  uint8_t r[ND + 4];
  from_limbs(r, maxlen, ql, nq);
  MSTAT st = num_put(z, neg, a.k - b.k + 1, r, maxlen, maxlen);
  if (st & (MS_OVERFLOW | MS_UNDERFLOW)) return st;
  return rem ? MS_CUT : 0;
}

// The public operations take values from disk and from clients: a damaged
// value is undefined, whatever its bytes (the four operations check their
// operands as they unpack them).
MSTAT cadd(CNUM* z, const CNUM* x, const CNUM* y) { return xcadd(z, x, y, 0); }
MSTAT csub(CNUM* z, const CNUM* x, const CNUM* y) { return xcsub(z, x, y, 0); }
MSTAT cmul(CNUM* z, const CNUM* x, const CNUM* y) { return xcmul(z, x, y, 0); }
MSTAT cdiv(CNUM* z, const CNUM* x, const CNUM* y) { return xcdiv(z, x, y, 0); }
MSTAT cintpart(CNUM* z, const CNUM* x, int ceilf) {
  if (cn_damaged(x)) return ret_null(z, MS_UNDEF);
  return xintpart(z, x, ceilf);
}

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
  if (cn_damaged(x) || cn_null(x)) return ret_null(z, MS_UNDEF);
  if (cn_inf(x)) return ret_copy(z, x, MS_OVERFLOW);
  if (p >= 52) return ret_copy(z, x, 0);
  return xround(z, x, w, p);
}
