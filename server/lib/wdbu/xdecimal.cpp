// Packed decimals. Every operation unpacks its operands into magnitudes of
// decimal digits, works exactly on them and rounds once at the result's
// scale, so each result is the exact one rounded half away from zero (or
// cut). Multiplication and division run on base-10000 limbs.
#include "server/lib/wdbu/xdecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/util/xstring.h"

namespace {

constexpr int kCap = 640;       // digits of the widest intermediate (a scaled dividend: 418)
constexpr int kFrame = 137;     // widest aligned sum or difference
constexpr int kTextDigits = 309;  // longest number read from text

// A magnitude: decimal digits, least significant first, no leading zeros
// (n == 0 is zero).
struct Num {
  // Only d[0] to d[n-1] hold digits; the rest of the array is uninitialised, so code that raises n
  // must write the new places first.
  int n = 0;
  uint8_t d[kCap];
};

// Precision p counts all digits and scale s those after the point: p 5, s 2 covers values up to
// 999.99.
struct Len {
  int p = 0, s = 0;
};

// The low 16 bits hold the precision in their high byte and the scale in their low byte, so 0x0502
// is p 5, s 2; higher bits are ignored. Length 0 passes, as precision 0.
bool split_len(int64_t length, Len& L) {
  uint32_t w = (uint32_t)length & 0xFFFF;
  L.p = (int)(w >> 8);
  L.s = (int)(w & 0xFF);
  return L.p <= XDEC_MAXPREC && L.s <= L.p;
}

// cmp_mag compares lengths first and the zero tests look at n == 0, so every magnitude must reach
// them without leading zeros.
void xdecimal_trim(Num& a) {
  while (a.n > 0 && a.d[a.n - 1] == 0) a.n--;
}

int nibble(const uint8_t* b, int i) { return i % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0xF; }

// Reads a packed decimal; false for a bad sign or a digit nibble above 9.
// The pad nibble of an even precision is no digit and is not read.
bool unpack(const uint8_t* b, const Len& L, Num& m, bool& neg) {
  // p digit nibbles and one sign nibble fill p / 2 + 1 bytes: 3 bytes for p 5, and also for p 4,
  // which leaves a pad nibble in front.
  int nb = L.p / 2 + 1;
  int sign = b[nb - 1] & 0xF;
  if (sign != 0xC && sign != 0xD) return false;
  // A stored negative zero comes back with neg set and m.n == 0, so callers for whom the sign of
  // zero matters test m.n as well.
  neg = sign == 0xD;
  // 0 for an odd precision, 1 for an even one, which steps over the pad nibble.
  int first = 2 * nb - 1 - L.p;
  m.n = L.p;
  for (int i = 0; i < L.p; i++) {
    int v = nibble(b, first + i);
    if (v > 9) return false;
    m.d[L.p - 1 - i] = (uint8_t)v;
  }
  xdecimal_trim(m);
  return true;
}

// Writes m (at most p digits) right-aligned; a zero is always positive.
void pack(const Num& m, bool neg, const Len& L, uint8_t* b) {
  int nb = L.p / 2 + 1;
  // The nibbles are ORed in below, so the bytes must start at zero; this also fills the pad and
  // the leading digits. With p 5, s 2, the value -123.45 becomes 12 34 5D.
  memset(b, 0, nb);
  int last = 2 * nb - 2;  // nibble of the units digit
  for (int i = 0; i < m.n; i++) {
    int idx = last - i;
    if (idx % 2 == 0)
      b[idx / 2] |= (uint8_t)(m.d[i] << 4);
    else
      b[idx / 2] |= m.d[i];
  }
  b[nb - 1] |= (m.n > 0 && neg) ? 0xD : 0xC;
}

// Last step of the arithmetic: m is already at the result's scale, so more than p digits means
// overflow, and out is then left untouched. For example, 9.995 rounded to p 3, s 2 becomes 1000,
// four digits, and fails. Otherwise the answer is the sign of the result: -1, 0 or 1.
int finish(const Num& m, bool neg, const Len& L, uint8_t* out) {
  if (m.n > L.p) return XDEC_FAIL;
  pack(m, neg, L, out);
  return m.n == 0 ? 0 : (neg ? -1 : 1);
}

// Both magnitudes must be at the same scale; without leading zeros the one with more digits is the
// larger.
int cmp_mag(const Num& a, const Num& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; i--)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  return 0;
}

// a * 10^k; callers keep the result inside kCap.
void shift_up(Num& a, int k) {
  // Zero must stay at n == 0; shifting it would produce k leading zeros.
  if (a.n == 0 || k == 0) return;
  memmove(a.d + k, a.d, a.n);
  memset(a.d, 0, k);
  a.n += k;
}

// Drops k digits; rounds half away from zero on the first dropped one.
void shift_down(Num& a, int k, bool round) {
  if (k <= 0) return;
  // Decided before the move overwrites the digit. With k == a.n the first dropped digit is the top
  // one, so 5 shifted by 1 rounds to 1; with a larger k that digit is a leading zero and nothing
  // rounds up.
  bool up = round && k <= a.n && a.d[k - 1] >= 5;
  if (k >= a.n) {
    a.n = 0;
  } else {
    memmove(a.d, a.d + k, a.n - k);
    a.n -= k;
  }
  if (!up) return;
  // The increment turns trailing nines into zeros: 1995 less one digit is 199, then 200.
  int i = 0;
  while (i < a.n && a.d[i] == 9) a.d[i++] = 0;
  // Carry past the top digit, as in 999 to 1000, or when every digit was dropped and n is 0.
  if (i == a.n) a.d[a.n++] = 1;
  else a.d[i]++;
}

void add_mag(const Num& a, const Num& b, Num& r) {
  int n = std::max(a.n, b.n), c = 0;
  for (int i = 0; i < n; i++) {
    int v = (i < a.n ? a.d[i] : 0) + (i < b.n ? b.d[i] : 0) + c;
    // Two digits and a carry make at most 19, so the carry is 0 or 1.
    c = v >= 10;
    r.d[i] = (uint8_t)(v - 10 * c);
  }
  r.n = n;
  if (c) r.d[r.n++] = 1;
}

// r = a - b for a >= b.
void sub_mag(const Num& a, const Num& b, Num& r) {
  int br = 0;
  for (int i = 0; i < a.n; i++) {
    int v = a.d[i] - (i < b.n ? b.d[i] : 0) - br;
    br = v < 0;
    r.d[i] = (uint8_t)(v + 10 * br);
  }
  r.n = a.n;
  // Leading digits can cancel: 1000 - 999 leaves 0001.
  xdecimal_trim(r);
}

// Base-10000 limbs, least significant first.
constexpr uint32_t kBase = 10000;
// Room for kCap digits at four to a limb, with spare limbs; div_mag needs one for the carry out of
// its scaled dividend.
constexpr int kLimbs = kCap / 4 + 2;
struct Limbs {
  int n = 0;
  uint32_t v[kLimbs];
};

// Limb i takes digits 4i to 4i + 3, the top one padded with zeros: 12345 becomes 2345 and 1.
void to_limbs(const Num& a, Limbs& l) {
  l.n = (a.n + 3) / 4;
  for (int i = 0; i < l.n; i++) {
    uint32_t x = 0;
    for (int k = 3; k >= 0; k--) {
      int j = 4 * i + k;
      x = x * 10 + (j < a.n ? a.d[j] : 0);
    }
    l.v[i] = x;
  }
}

void from_limbs(const Limbs& l, Num& a) {
  a.n = 0;
  for (int i = 0; i < l.n; i++) {
    uint32_t x = l.v[i];
    for (int k = 0; k < 4; k++) {
      a.d[a.n++] = (uint8_t)(x % 10);
      x /= 10;
    }
  }
  xdecimal_trim(a);
}

void mul_mag(const Num& a, const Num& b, Num& r) {
  if (a.n == 0 || b.n == 0) {
    r.n = 0;
    return;
  }
  Limbs x, y, z;
  to_limbs(a, x);
  to_limbs(b, y);
  z.n = x.n + y.n;
  // Column sums are gathered without carrying. A product is below 10^8 and a column has at most
  // kLimbs of them, so 64 bits are ample and one carry pass afterwards is enough.
  uint64_t acc[kLimbs] = {};
  for (int i = 0; i < x.n; i++)
    for (int j = 0; j < y.n; j++) acc[i + j] += (uint64_t)x.v[i] * y.v[j];
  uint64_t c = 0;
  for (int i = 0; i < z.n; i++) {
    uint64_t t = acc[i] + c;
    z.v[i] = (uint32_t)(t % kBase);
    c = t / kBase;
  }
  from_limbs(z, r);
}

// q = floor(a / b), b non-zero: long division with a normalised divisor and
// two-limb quotient estimates, corrected once by adding back.
void div_mag(const Num& a, const Num& b, Num& q) {
  // Besides giving the quotient 0, this ensures that the dividend has at least as many limbs as
  // the divisor, so m below is not negative.
  if (cmp_mag(a, b) < 0) {
    q.n = 0;
    return;
  }
  Limbs u, v, w;
  to_limbs(a, u);
  to_limbs(b, v);
  while (v.n > 0 && v.v[v.n - 1] == 0) v.n--;
  while (u.n > 0 && u.v[u.n - 1] == 0) u.n--;
  int n = v.n, m = u.n - v.n;
  w.n = m + 1;
  // A one-limb divisor has no second limb for the estimate below to read, so it is divided limb by
  // limb, carrying the remainder down.
  if (n == 1) {
    uint64_t rem = 0;
    for (int i = u.n - 1; i >= 0; i--) {
      uint64_t cur = rem * kBase + u.v[i];
      w.v[i] = (uint32_t)(cur / v.v[0]);
      rem = cur % v.v[0];
    }
    w.n = u.n;
    from_limbs(w, q);
    return;
  }
  // Scaling both operands by f leaves the quotient unchanged and brings the divisor's top limb to
  // at least kBase / 2, which keeps the estimates close. Divisor 12345 has limbs 1 and 2345, so f
  // is 5000 and the product 61725000 has top limb 6172.
  uint32_t f = kBase / (v.v[n - 1] + 1);
  uint64_t c = 0;
  for (int i = 0; i < u.n; i++) {
    uint64_t t = (uint64_t)u.v[i] * f + c;
    u.v[i] = (uint32_t)(t % kBase);
    c = t / kBase;
  }
  // The first round of the loop reads this extra limb as u.v[m + n], so it is stored even when the
  // carry is 0.
  u.v[u.n] = (uint32_t)c;
  c = 0;
  for (int i = 0; i < n; i++) {
    uint64_t t = (uint64_t)v.v[i] * f + c;
    v.v[i] = (uint32_t)(t % kBase);
    c = t / kBase;
  }
  for (int j = m; j >= 0; j--) {
    // Estimates one quotient limb from the top two limbs of the current remainder and the
    // divisor's top limb.
    uint64_t num = (uint64_t)u.v[j + n] * kBase + u.v[j + n - 1];
    uint64_t qh = num / v.v[n - 1], rh = num % v.v[n - 1];
    // The divisor's second limb lowers an estimate that is too big; afterwards qh is exact or one
    // too large. Once rh reaches kBase the comparison can no longer hold, hence the break.
    while (qh >= kBase || qh * v.v[n - 2] > rh * kBase + u.v[j + n - 2]) {
      qh--;
      rh += v.v[n - 1];
      if (rh >= kBase) break;
    }
    // Subtracts qh times the divisor from the remainder in place; carry belongs to the product and
    // borrow to the subtraction.
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (int i = 0; i < n; i++) {
      uint64_t p = qh * v.v[i] + carry;
      carry = p / kBase;
      int64_t t = (int64_t)u.v[i + j] - (int64_t)(p % kBase) - borrow;
      borrow = t < 0;
      u.v[i + j] = (uint32_t)(t + (borrow ? kBase : 0));
    }
    int64_t t = (int64_t)u.v[j + n] - (int64_t)carry - borrow;
    // A negative top limb shows that qh was one too large: the divisor is added back once.
    if (t < 0) {
      u.v[j + n] = (uint32_t)(t + kBase);
      qh--;
      uint32_t cc = 0;
      for (int i = 0; i < n; i++) {
        uint32_t s = u.v[i + j] + v.v[i] + cc;
        cc = s >= kBase;
        u.v[i + j] = s - (cc ? kBase : 0);
      }
      // The carry of the add-back cancels the borrow taken above, and the modulo discards it.
      u.v[j + n] = (u.v[j + n] + cc) % kBase;
    } else {
      u.v[j + n] = (uint32_t)t;
    }
    w.v[j] = (uint32_t)qh;
  }
  from_limbs(w, q);
}

void from_u64(uint64_t x, Num& a) {
  a.n = 0;
  while (x) {
    a.d[a.n++] = (uint8_t)(x % 10);
    x /= 10;
  }
}

// Digits before the point when the lowest s are the fraction: 12345 at scale 2 has 3, and 5 at
// scale 2 (0.05) has 0.
int int_digits(const Num& a, int s) { return std::max(0, a.n - s); }

int addsub(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb, uint8_t* r, int64_t lr, bool sub,
           bool round) {
  Len L1, L2, L3;
  if (!split_len(la, L1) || !split_len(lb, L2) || !split_len(lr, L3)) return XDEC_FAIL;
  Num A, B, R;
  bool na, nb;
  if (!unpack(a, L1, A, na) || !unpack(b, L2, B, nb)) return XDEC_FAIL;
  // Subtraction is addition with the second sign flipped.
  if (sub) nb = !nb;
  // Includes the result's scale, so the final shift_down never gets a negative count and missing
  // fraction digits are already zeros.
  int ws = std::max({L1.s, L2.s, L3.s});
  // Tested on the digits actually present, before anything is shifted; operands too wide to align
  // fail even if their difference would fit.
  if (std::max(int_digits(A, L1.s), int_digits(B, L2.s)) + ws > kFrame) return XDEC_FAIL;
  shift_up(A, ws - L1.s);
  shift_up(B, ws - L2.s);
  bool neg;
  // Equal signs add; otherwise the smaller magnitude is taken from the larger, whose sign wins.
  // 1.25 - 3.5 aligns to 125 and 350, giving 225 and the sign of the second: -2.25.
  if (na == nb) {
    add_mag(A, B, R);
    neg = na;
  } else if (cmp_mag(A, B) >= 0) {
    sub_mag(A, B, R);
    neg = na;
  } else {
    sub_mag(B, A, R);
    neg = nb;
  }
  shift_down(R, ws - L3.s, round);
  return finish(R, neg, L3, r);
}

// The shortest or the fixed-width text of a packed decimal.
int format(const uint8_t* dec, int64_t length, char* out, bool fixed) {
  // Every failure below leaves an empty text. A length of 0 also gives an empty text, but counts
  // as success.
  out[0] = 0;
  if (((uint32_t)length & 0xFFFF) == 0) return 0;
  Len L;
  Num m;
  bool neg;
  if (!split_len(length, L) || !unpack(dec, L, m, neg)) return XDEC_FAIL;
  if (m.n == 0) neg = false;
  auto digit = [&](int i) { return (char)('0' + (i < m.n ? m.d[i] : 0)); };  // i: power of ten
  char* o = out;
  if (!fixed) {
    if (neg) *o++ = '-';
    if (m.n > L.s)
      for (int i = m.n - 1; i >= L.s; i--) *o++ = digit(i);
    else
      *o++ = '0';
    *o++ = '.';
    // Drops trailing zeros of the fraction but keeps its first digit: 1.20 gives "1.2" and 1.00
    // gives "1.0". Scale 0 gets a "0" after the point.
    int low = 0;
    while (low < L.s - 1 && digit(low) == '0') low++;
    if (L.s == 0) *o++ = '0';
    for (int i = L.s - 1; i >= low; i--) *o++ = digit(i);
  } else {
    // A blank stands for the point when there is no fraction; one slot
    // before the integer digits can take the sign.
    if (L.s == 0) *o++ = ' ';
    *o++ = ' ';
    bool lead = true;
    // At least one integer position is written even when p equals s, and the units digit is never
    // blanked, so 0.50 keeps its "0".
    for (int i = L.s + std::max(L.p - L.s, 1) - 1; i >= L.s; i--) {
      char c = digit(i);
      if (lead && c == '0' && i > L.s) {
        *o++ = ' ';
        continue;
      }
      // The slot before the first printed digit is still a blank, and the sign replaces it: -1.20
      // with p 5, s 2 becomes "  -1.20". The width thus depends on the length alone.
      if (lead && neg) o[-1] = '-';
      lead = false;
      *o++ = c;
    }
    if (L.s > 0) {
      *o++ = '.';
      for (int i = L.s - 1; i >= 0; i--) *o++ = digit(i);
    }
  }
  *o = 0;
  return 0;
}

bool is_blank(char c) { return xisspace((unsigned char)c); }

}  // namespace

int xl64todec(int64_t lToConvert, int64_t shLength, uint8_t* pDecimal) {
  // Negated as unsigned because -2^63 has no positive counterpart in int64_t.
  uint64_t mag = lToConvert < 0 ? 0 - (uint64_t)lToConvert : (uint64_t)lToConvert;
  Len L;
  if (!split_len(shLength, L)) return XDEC_FAIL;
  Num m;
  from_u64(mag, m);
  // Checked before scaling: p 5, s 2 leaves room for three integer digits, so 1000 fails.
  if (m.n > L.p - L.s) return XDEC_FAIL;
  shift_up(m, L.s);
  // finish answers with a sign; the integer conversions report plain success as 1 instead.
  return finish(m, lToConvert < 0, L, pDecimal) == XDEC_FAIL ? XDEC_FAIL : 1;
}

int xltodec(int64_t lToConvert, int64_t shLength, uint8_t* pDecimal) {
  return xl64todec(lToConvert, shLength, pDecimal);
}

int xul64todec(uint64_t ulToConvert, int64_t shLength, uint8_t* pDecimal) {
  // From 2^63 up the cast to int64_t would turn the value negative.
  if (ulToConvert >> 63) return XDEC_FAIL;
  return xl64todec((int64_t)ulToConvert, shLength, pDecimal);
}

int xultodec(uint64_t ulToConvert, int64_t shLength, uint8_t* pDecimal) {
  return xul64todec(ulToConvert, shLength, pDecimal);
}

namespace {

// The integer part's magnitude; false when bad or wider than 19 digits
// (kept whole only up to 2^64 - 1).
bool integer_part(const uint8_t* dec, int64_t length, uint64_t& mag, bool& neg) {
  Len L;
  Num m;
  if (!split_len(length, L) || !unpack(dec, L, m, neg)) return false;
  // Taken before the fraction is cut, so -0.5 still counts as negative: xdectol64 returns 0 for
  // it, while xdectoul64 refuses it.
  neg = neg && m.n > 0;  // -0.5 is negative, -0 is not
  shift_down(m, L.s, false);
  // Nineteen nines are still below 2^64, so the accumulation cannot wrap.
  if (m.n > 19) return false;
  mag = 0;
  for (int i = m.n - 1; i >= 0; i--) mag = mag * 10 + m.d[i];
  return true;
}

}  // namespace

int xdectol64(const uint8_t* pDecimal, int64_t shLength, int64_t* pValue) {
  uint64_t mag;
  bool neg;
  if (!integer_part(pDecimal, shLength, mag, neg)) return XDEC_FAIL;
  // The negative side reaches one further: 2^63 is accepted with a minus sign only.
  if (mag > (neg ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1)) return XDEC_FAIL;
  if (pValue) *pValue = neg ? (int64_t)(0 - mag) : (int64_t)mag;
  return 1;
}

int xdectol(const uint8_t* pDecimal, int64_t shLength, int64_t* pValue) {
  int64_t v;
  if (xdectol64(pDecimal, shLength, &v) != 1 || v < INT32_MIN || v > INT32_MAX) return XDEC_FAIL;
  // A null pValue is allowed; the call then only tests whether the value fits.
  if (pValue) *pValue = v;
  return 1;
}

int xdectoul64(const uint8_t* pDecimal, int64_t shLength, uint64_t* pValue) {
  uint64_t mag;
  bool neg;
  if (!integer_part(pDecimal, shLength, mag, neg) || neg || (mag >> 63)) return XDEC_FAIL;
  if (pValue) *pValue = mag;
  return 1;
}

int xdectoul(const uint8_t* pDecimal, int64_t shLength, uint64_t* pValue) {
  uint64_t v;
  // Narrower than xdectoul64 by one value: 2^63 - 1 itself is refused.
  if (xdectoul64(pDecimal, shLength, &v) != 1 || v > 9223372036854775806ULL) return XDEC_FAIL;
  if (pValue) *pValue = v;
  return 1;
}

int xftodec(double dNumberToConvert, int64_t shLength, uint8_t* pDecimal) {
  Len L;
  if (!split_len(shLength, L) || !std::isfinite(dNumberToConvert)) return XDEC_FAIL;
  char text[64];
  // Prints p significant digits, at least 1 and at most 15; snprintf does the rounding to that
  // count. 123.456 with p 5 prints as 1.2346e+02.
  int prec = std::clamp(L.p - 1, 0, 14);
  snprintf(text, sizeof text, "%.*e", prec, dNumberToConvert);
  // Digits and exponent, whatever point character the locale prints.
  uint8_t dig[16];
  int nd = 0;
  const char* c = text;
  bool neg = *c == '-';
  for (; *c && *c != 'e' && *c != 'E'; c++)
    if (*c >= '0' && *c <= '9' && nd < 16) dig[nd++] = (uint8_t)(*c - '0');
  if (*c == 0 || nd == 0) return XDEC_FAIL;
  int e = atoi(c + 1);
  bool zero = std::all_of(dig, dig + nd, [](uint8_t v) { return v == 0; });
  // Gives zero an exponent that passes the range test below for any length.
  if (zero) e = L.p - L.s - 1;
  // A number with exponent e has e + 1 integer digits, and p - s are available.
  if (e + 1 > L.p - L.s) return XDEC_FAIL;
  Num m;
  m.n = 0;
  int top = e + L.s;  // power of ten of the first digit in the scaled integer
  if (!zero && top >= 0) {
    m.n = top + 1;
    memset(m.d, 0, m.n);
    // Digits below the result's scale are cut, not rounded: 1.26 with p 5, s 1 gives 1.2. A value
    // wholly below the scale (top < 0) becomes zero.
    for (int k = 0; k < nd && top - k >= 0; k++) m.d[top - k] = dig[k];
    xdecimal_trim(m);
  }
  // Success is 0 here, not 1 as in the integer conversions.
  return finish(m, neg, L, pDecimal) == XDEC_FAIL ? XDEC_FAIL : 0;
}

int xdectof(const uint8_t* dec, int64_t length, double* num) {
  Len L;
  Num m;
  bool neg;
  if (!split_len(length, L) || !unpack(dec, L, m, neg)) return XDEC_FAIL;
  char text[XDEC_MAXPREC + 16];
  char* o = text;
  // a negative zero's text is "0.0", which reads as +0.0
  if (neg && m.n > 0) *o++ = '-';
  *o++ = '0';
  for (int i = m.n - 1; i >= 0; i--) *o++ = (char)('0' + m.d[i]);
  // Writing the digits as an integer with a decimal exponent, 123.45 as "012345e-2", leaves a
  // single rounding to from_chars, which ignores the locale.
  o += snprintf(o, 8, "e-%d", L.s);
  double v = 0;
  if (std::from_chars(text, o, v).ec != std::errc()) return XDEC_FAIL;
  if (num) *num = v;
  return 1;
}

int xdectos(const uint8_t* dec, int64_t length, char* string) { return format(dec, length, string, false); }

int Ndectos(const uint8_t* dec, int64_t length, char* string) { return format(dec, length, string, true); }

int xstodec(const char* string, int64_t length, uint8_t* dec) {
  Len L;
  if (!string || !split_len(length, L)) return XDEC_FAIL;
  const char* c = string;
  bool neg = false;
  // Leading zeros, signs, dollar signs and blanks are skipped in any order, and one minus among
  // them makes the number negative. A text with nothing else reads as zero.
  for (; *c == '0' || *c == '+' || *c == '-' || *c == '$' || is_blank(*c); c++)
    if (*c == '-') neg = true;
  uint8_t dig[kTextDigits];  // most significant first
  int nd = 0, nint = -1;
  for (; *c; c++) {
    if (xisdigit((unsigned char)*c)) {
      // The limit counts fraction digits too, even those beyond the result's scale.
      if (nd == kTextDigits) return XDEC_FAIL;
      dig[nd++] = (uint8_t)(*c - '0');
    } else if (*c == '.') {
      if (nint >= 0) return XDEC_FAIL;
      nint = nd;
    } else if (*c == ',' || is_blank(*c)) {
    } else if (*c == '-') {
      // A minus after the digits works as well, and one 0, comma or blank behind it is skipped:
      // "12-" and "12-0" both read as -12.
      neg = true;
      if (c[1] == '0' || c[1] == ',' || is_blank(c[1])) c++;
    } else {
      return XDEC_FAIL;
    }
  }
  if (nint < 0) nint = nd;
  // Integer digits and s fraction digits, then the first dropped digit rounds.
  int keep = nint + L.s;
  // keep is at most 309 + 255 = 564 digits, which fits kCap.
  Num m;
  m.n = keep;
  // Short fractions are filled with zeros: "1.5" at scale 2 becomes 150.
  for (int i = 0; i < keep; i++) m.d[keep - 1 - i] = i < nd ? dig[i] : 0;
  xdecimal_trim(m);
  // "2.345" at scale 2 keeps 234, and the dropped 5 raises it to 235.
  if (keep < nd && dig[keep] >= 5) {
    Num one;
    one.n = 1;
    one.d[0] = 1;
    Num t = m;
    add_mag(t, one, m);
  }
  return finish(m, neg, L, dec) == XDEC_FAIL ? XDEC_FAIL : 1;
}

int xdec_add0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag) {
  return addsub(inarg1, length1, inarg2, length2, result, length3, false, bRoundFlag != 0);
}

int xdec_sub0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag) {
  return addsub(inarg1, length1, inarg2, length2, result, length3, true, bRoundFlag != 0);
}

int xdec_add(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3) {
  return xdec_add0(inarg1, length1, inarg2, length2, result, length3, 1);
}

int xdec_sub(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3) {
  return xdec_sub0(inarg1, length1, inarg2, length2, result, length3, 1);
}

int xdec_mul(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3) {
  Len L1, L2, L3;
  if (!split_len(length1, L1) || !split_len(length2, L2) || !split_len(length3, L3)) return XDEC_FAIL;
  Num A, B, R;
  bool na, nb;
  if (!unpack(inarg1, L1, A, na) || !unpack(inarg2, L2, B, nb)) return XDEC_FAIL;
  mul_mag(A, B, R);
  // The raw product carries both scales: 1.25 * 0.5 is 625 at scale 3, which rounds to 0.63 at
  // scale 2.
  int sc = L1.s + L2.s;
  if (sc > L3.s) {
    shift_down(R, sc - L3.s, true);
  } else {
    // Refused before the shift, so the digits added by shift_up stay within the result's
    // precision.
    if (R.n + L3.s - sc > L3.p) return XDEC_FAIL;
    shift_up(R, L3.s - sc);
  }
  return finish(R, na != nb, L3, result);
}

int xdec_div0(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
              int64_t length3, int bRoundFlag) {
  Len L1, L2, L3;
  if (!split_len(length1, L1) || !split_len(length2, L2) || !split_len(length3, L3)) return XDEC_FAIL;
  Num A, B, Q;
  bool na, nb;
  // A zero divisor fails here; div_mag requires a non-zero one.
  if (!unpack(inarg1, L1, A, na) || !unpack(inarg2, L2, B, nb) || B.n == 0) return XDEC_FAIL;
  // One guard digit beyond the result scale decides the rounding.
  shift_up(A, L2.s + L3.s + 1);
  // Cancels the operands' own scales, so the integer quotient is a / b times 10^(s3 + 1). For 2 /
  // 3 at scale 2, 2000 / 3 gives 666, which rounds to 0.67 or is cut to 0.66.
  shift_up(B, L1.s);
  div_mag(A, B, Q);
  shift_down(Q, 1, bRoundFlag != 0);
  return finish(Q, na != nb, L3, result);
}

int xdec_div(const uint8_t* inarg1, int64_t length1, const uint8_t* inarg2, int64_t length2, uint8_t* result,
             int64_t length3) {
  return xdec_div0(inarg1, length1, inarg2, length2, result, length3, 1);
}

int xdec_comp(const uint8_t* dec1, int64_t length1, const uint8_t* dec2, int64_t length2) {
  Len L1, L2;
  if (!split_len(length1, L1) || !split_len(length2, L2)) return XDEC_FAIL;
  Num A, B;
  bool na, nb;
  if (!unpack(dec1, L1, A, na) || !unpack(dec2, L2, B, nb)) return XDEC_FAIL;
  // Negative zero must compare equal to zero.
  na = na && A.n > 0;
  nb = nb && B.n > 0;
  if (na != nb) return na ? -1 : 1;
  int ws = std::max(L1.s, L2.s);
  shift_up(A, ws - L1.s);
  shift_up(B, ws - L2.s);
  int c = cmp_mag(A, B);
  // Between two negatives the larger magnitude is the smaller value.
  return na ? -c : c;
}

int xdctodc0(const uint8_t* dec1, int64_t length1, int64_t length2, uint8_t* dec2, int bRoundFlag) {
  // A packed zero of length 0 is just its sign nibble. Adding it turns addsub into a conversion to
  // another precision and scale, with the same rounding, overflow check and sign result.
  static const uint8_t zero = 0x0C;
  return xdec_add0(dec1, length1, &zero, 0, dec2, length2, bRoundFlag);
}

int xdctodc(const uint8_t* dec1, int64_t length1, int64_t length2, uint8_t* dec2) {
  return xdctodc0(dec1, length1, length2, dec2, 1);
}

int xdec_abs(uint8_t* dec, int64_t length) {
  Len L;
  if (!split_len(length, L)) return XDEC_FAIL;
  // The sign shares the last byte with the units digit, so only the low nibble is replaced. The
  // digits and the old sign are not checked.
  uint8_t& last = dec[L.p / 2];
  last = (uint8_t)((last & 0xF0) | 0xC);
  return 0;
}
