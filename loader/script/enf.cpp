// The loader's own parse, rounding, formatting and validation of engine
// decimals; the arithmetic is the engine's.
#include "loader/script/enf.h"

#include <stdio.h>
#include <string.h>

namespace loader {

namespace {

constexpr int kNormalDigits = 26;
constexpr int kMaxExponent = 62;
// The mantissa digits a text may have: the excess is dropped with status 8
// (integer digits still count for the exponent).
constexpr int64_t kMantissaDigits = 200;
// Of those, the digits from the first nonzero one that are kept: more than
// the 26 pairs (and a leading '0') can hold, so a drop beyond them is only a
// status.
constexpr int kParseDigits = 64;
// An exponent byte and the 40 digit bytes of the extended precision.
constexpr size_t kWorkBytes = 41;

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t Length(const CNUM* x) { return strlen(reinterpret_cast<const char*>(x)); }

void Copy(CNUM* to, const CNUM* from) {
  if (to != from) memmove(to, from, Length(from) + 1);
}

void SetNull(CNUM* r) { r[0] = 0; }
void SetZero(CNUM* r) {
  r[0] = 0x80;
  r[1] = 0;
}
void SetInfinity(CNUM* r, bool negative) {
  r[0] = negative ? 0x01 : 0xFF;
  r[1] = 0;
}

inline bool IsNegative(const CNUM* x) { return x[0] < 0x80; }
inline bool IsZero(const CNUM* x) { return x[0] == 0x80; }
inline bool IsInfinite(const CNUM* x) { return (x[0] == 0xFF || x[0] == 0x01) && x[1] == 0; }

// The decimal exponent h of a positive nonzero value (10^(h-1) <= v < 10^h).
int DecimalExponent(const CNUM* x) {
  const int k = static_cast<int>(x[0]) - 0xC0;
  return x[1] - 14 < 10 ? 2 * k - 1 : 2 * k;
}

// strtol of base 10 with a 32-bit long: blanks, one sign, digits; no digit
// reads 0, and a value beyond the range is the largest of its sign.
int64_t ReadExponent(const char* p) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; IsDigit(*p); ++p)
    if (v <= INT32_MAX) v = v * 10 + (*p - '0');
  if (negative) return v > 2147483648LL ? INT32_MIN : -v;
  return v > INT32_MAX ? INT32_MAX : v;
}

// A positive value 5 x 10^t; false when it lies below the smallest exponent.
bool HalfUnit(CNUM* r, int64_t t) {
  const int64_t h = t + 1;  // decimal exponent of 5 x 10^t
  const int64_t k = h >= 0 ? (h + 1) / 2 : -((-h) / 2);
  if (k < -kMaxExponent) return false;
  r[0] = static_cast<CNUM>(0xC0 + k);
  r[1] = static_cast<CNUM>((h % 2 == 0 ? 50 : 5) + 14);
  r[2] = 0;
  return true;
}

MSTAT EncodeMantissa(CNUM* result, const char* digits, int kept, int64_t E, bool negative, bool droppedNonzero,
                     bool excess);
// The encoding of pairs[0, n) (the mantissa's digits, a '0' in front for an
// odd E; room for one more); *length, when given, the result's length.
MSTAT EncodePairs(CNUM* result, char* pairs, int n, int64_t E, bool negative, bool droppedNonzero, bool excess,
                  int32_t* length);

}  // namespace

MSTAT EnfFromText(CNUM* result, const char* text) {
  if (!result || !text) return MS_UNDEF;
  if (!*text) {
    SetNull(result);
    return MS_UNDEF;
  }
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == 'I' && p[1] == 'N' && p[2] == 'F') {
    SetInfinity(result, negative);
    return MS_OVERFLOW;
  }
  // M: the mantissa digits from the first nonzero one.
  char digits[kParseDigits];
  int kept = 0;
  bool droppedNonzero = false, excess = false;
  int64_t integerDigits = 0, leadingZeros = 0, position = 0;
  bool seenNonzero = false;
  auto take = [&](char c) {
    if (position++ >= kMantissaDigits) {
      excess = true;
      return;
    }
    if (!seenNonzero) {
      if (c == '0') {
        ++leadingZeros;
        return;
      }
      seenNonzero = true;
    }
    if (kept < kParseDigits) {
      digits[kept++] = c;
    } else if (c != '0') {
      droppedNonzero = true;
    }
  };
  for (; IsDigit(*p); ++p, ++integerDigits) take(*p);
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) take(*p);
  }
  int64_t v = 0;
  if (*p == 'E' || *p == 'e') {
    ++p;
    if (*p == '+') ++p;
    v = ReadExponent(p);
  }
  if (!seenNonzero) {
    SetZero(result);
    return excess ? MS_CUT : 0;
  }
  return EncodeMantissa(result, digits, kept, integerDigits + v - leadingZeros, negative, droppedNonzero, excess);
}

MSTAT EnfFromPlainText(CNUM* result, const char* text, int32_t length, int32_t* encodedLength) {
  // The digits from the first nonzero one go to pairs + 1: a '0' in front
  // of them for an odd E needs no move.
  char pairs[kParseDigits + 2];
  int kept = 0;
  int64_t integerDigits = 0, leadingZeros = 0;
  bool point = false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!point) ++integerDigits;
    if (kept == 0 && c == '0') ++leadingZeros;
    else pairs[1 + kept++] = c;
  }
  if (kept == 0) {
    SetZero(result);
    *encodedLength = 1;
    return 0;
  }
  const int64_t E = integerDigits - leadingZeros;
  char* from = pairs + 1;
  int n = kept;
  if (E % 2 != 0) {
    pairs[0] = '0';
    from = pairs;
    ++n;
  }
  return EncodePairs(result, from, n, E, false, false, false, encodedLength);
}

namespace {

MSTAT EncodeMantissa(CNUM* result, const char* digits, int kept, int64_t E, bool negative, bool droppedNonzero,
                     bool excess) {
  // Pairs of digits from the front, with a '0' in front for an odd E.
  char pairs[kParseDigits + 2];
  int n = 0;
  if (E % 2 != 0) pairs[n++] = '0';
  memcpy(pairs + n, digits, static_cast<size_t>(kept));
  n += kept;
  return EncodePairs(result, pairs, n, E, negative, droppedNonzero, excess, nullptr);
}

MSTAT EncodePairs(CNUM* result, char* pairs, int n, int64_t E, bool negative, bool droppedNonzero, bool excess,
                  int32_t* length) {
  const int64_t k = E % 2 != 0 ? (E + 1) / 2 : E / 2;
  if (k > kMaxExponent) {
    SetInfinity(result, negative);
    if (length) *length = 1;
    return MS_OVERFLOW;
  }
  if (k < -kMaxExponent) {
    SetZero(result);
    if (length) *length = 1;
    return MS_UNDERFLOW;
  }
  if (n % 2) pairs[n++] = '0';
  int count = n / 2;
  MSTAT status = 0;
  if (count > kNormalDigits) {
    for (int i = kNormalDigits * 2; i < n && !droppedNonzero; ++i) droppedNonzero = pairs[i] != '0';
    count = kNormalDigits;
  }
  if (droppedNonzero || excess) status = MS_CUT;
  result[0] = static_cast<CNUM>(0xC0 + k);
  int bytes = 0;
  for (int i = 0; i < count; ++i)
    result[1 + bytes++] = static_cast<CNUM>((pairs[2 * i] - '0') * 10 + (pairs[2 * i + 1] - '0') + 14);
  while (bytes > 0 && result[bytes] == 14) --bytes;
  result[1 + bytes] = 0;
  if (negative) cneg(result, result);
  if (length) *length = negative ? static_cast<int32_t>(Length(result)) : 1 + bytes;
  return status;
}

}  // namespace

MSTAT EnfRound(CNUM* result, const CNUM* x, uint32_t w, uint32_t p) {
  // Lengths are kept as the bytes are copied: the values are short and the
  // calls many.
  const size_t xLength = x[0] ? Length(x) : 0;
  if (p >= 80 && xLength <= kWorkBytes) {
    if (result != x) memmove(result, x, xLength + 1);
    return 0;
  }
  if (!x[0] || xLength > kWorkBytes) {  // null, or more digits than any decimal holds
    SetNull(result);
    return MS_UNDEF;
  }
  if (IsZero(x)) {
    SetZero(result);
    return 0;
  }
  if (IsInfinite(x)) {
    Copy(result, x);
    return MS_OVERFLOW;
  }
  const bool negative = IsNegative(x);
  CNUM magnitude[48];
  size_t length;
  if (negative) {
    cneg(magnitude, x);
    length = Length(magnitude);
  } else {
    memcpy(magnitude, x, xLength + 1);
    length = xLength;
  }
  const int64_t h0 = DecimalExponent(magnitude);
  const int64_t t = w > 0 ? -static_cast<int64_t>(p) - 1 : h0 - static_cast<int64_t>(p) - 1;
  CNUM half[4];
  CNUM sum[48];
  // No digit at or below 10^t: the half unit would add a digit that the
  // cut below drops again, with no carry.
  const size_t n = length - 1;
  const int lastDigit = magnitude[n] - 14;
  const int64_t lowest = 2 * (static_cast<int64_t>(magnitude[0]) - 0xC0 - static_cast<int64_t>(n)) +
                         (lastDigit % 10 == 0 ? 1 : 0);
  if (lowest > t) {
    memcpy(sum, magnitude, length + 1);
  } else if (HalfUnit(half, t)) {
    if (xcadd(sum, magnitude, half, 1) & MS_OVERFLOW) {
      SetInfinity(result, negative);
      return MS_OVERFLOW;
    }
    length = Length(sum);
  } else {
    memcpy(sum, magnitude, length + 1);
  }
  if (IsInfinite(sum)) {
    SetInfinity(result, negative);
    return MS_OVERFLOW;
  }
  const int64_t h = DecimalExponent(sum);
  int64_t keep;
  if (w > 0) {
    if (h <= -static_cast<int64_t>(p)) {
      SetZero(result);
      return MS_CUT;
    }
    if (h > static_cast<int64_t>(w) - static_cast<int64_t>(p)) {
      SetInfinity(result, negative);
      return MS_OVERFLOW;
    }
    keep = h + p;
  } else {
    keep = p;
  }
  // Decimal places in the two-per-byte digit string, the first byte's
  // leading '0' counted when its digit is below 10.
  const int64_t places = keep + (sum[1] - 14 < 10 ? 1 : 0);
  const int64_t available = static_cast<int64_t>(length) - 1;
  int64_t bytes = places / 2;
  if (bytes >= available) {
    bytes = available;
  } else if (places % 2) {
    const int d = sum[1 + bytes] - 14;
    sum[1 + bytes] = static_cast<CNUM>(d / 10 * 10 + 14);
    ++bytes;
  }
  while (bytes > 0 && sum[bytes] == 14) --bytes;
  sum[1 + bytes] = 0;
  if (negative) {
    cneg(result, sum);
  } else {
    memcpy(result, sum, static_cast<size_t>(bytes) + 2);
  }
  return 0;
}

MSTAT EnfToText(char* out, const CNUM* x, uint32_t w, uint32_t p) {
  if ((w > 0 && p > w) || !x || !x[0] || Length(x) > kWorkBytes) {
    out[0] = 0;
    return MS_UNDEF;
  }
  CNUM v[48];
  if (w == 0 && p == 0) {
    Copy(v, x);
  } else {
    EnfRound(v, x, w, p);
  }
  const bool positiveInput = x[0] >= 0x80;
  char* o = out;
  // The digits D and the exponent e of |v| (0.D x 10^e).
  char D[2 * 40 + 2];
  int L = 0;
  int64_t e = 1;
  bool infinite = IsInfinite(v);
  if (!infinite) {
    if (IsZero(v)) {
      D[L++] = '0';
    } else {
      CNUM m[48];
      if (IsNegative(v)) {
        cneg(m, v);
      } else {
        Copy(m, v);
      }
      const size_t n = Length(m) - 1;
      for (size_t i = 0; i < n; ++i) {
        const int d = m[1 + i] - 14;
        if (i > 0 || d >= 10) D[L++] = static_cast<char>('0' + d / 10);
        D[L++] = static_cast<char>('0' + d % 10);
      }
      if (L > 1 && D[L - 1] == '0') --L;
      e = DecimalExponent(m);
    }
    // Only a copy unrounded (p of 80 or more) can be wider than its layout.
    if (w > 0 && !IsZero(v) && e > static_cast<int64_t>(w) - static_cast<int64_t>(p)) infinite = true;
    if (w == 0 && p > 0 && L > static_cast<int>(p)) L = static_cast<int>(p);
  }
  if (infinite) {
    *o++ = positiveInput ? '+' : '-';
    if (w == 0 && p == 0) {
      memcpy(o, "INF", 4);
      return MS_OVERFLOW;
    }
    const int64_t W = w == 0 ? static_cast<int64_t>(p) + 8 : static_cast<int64_t>(w) + 2 + (p > 0 ? 1 : 0);
    if (W < 5) {
      memcpy(o, "INF", static_cast<size_t>(W - 2));
      o += W - 2;
    } else {
      memcpy(o, "INF", 3);
      o += 3;
      memset(o, ' ', static_cast<size_t>(W - 5));
      o += W - 5;
    }
    *o = 0;
    return MS_OVERFLOW;
  }
  const char sign = positiveInput ? ' ' : '-';
  auto put = [&o](char c, int64_t times) {
    if (times > 0) {
      memset(o, c, static_cast<size_t>(times));
      o += times;
    }
  };
  auto putDigits = [&o](const char* d, int64_t count) {
    if (count > 0) {
      memcpy(o, d, static_cast<size_t>(count));
      o += count;
    }
  };
  auto exponentForm = [&](int64_t digits) {
    *o++ = sign;
    *o++ = D[0];
    if (digits > 1) {
      *o++ = '.';
      putDigits(D + 1, L - 1);
      put('0', digits - 1 - (L - 1));
    }
    const int64_t x10 = e - 1;
    o += snprintf(o, 8, "E%c%03d", x10 < 0 ? '-' : '+', static_cast<int>(x10 < 0 ? -x10 : x10));
  };
  if (w == 0 && p == 0) {
    if (e > 80 || e < -6) {
      exponentForm(L);
    } else if (e <= 0) {
      *o++ = sign;
      *o++ = '0';
      *o++ = '.';
      put('0', -e);
      putDigits(D, L);
    } else if (e < L) {
      *o++ = sign;
      putDigits(D, e);
      *o++ = '.';
      putDigits(D + e, L - e);
    } else {
      *o++ = sign;
      putDigits(D, L);
      put('0', e - L);
    }
  } else if (w == 0) {
    exponentForm(p);
  } else if (p == 0) {
    put(' ', static_cast<int64_t>(w) - (e > L ? e : L));
    *o++ = sign;
    putDigits(D, L);
    put('0', e - L);
  } else {
    const int64_t ip = static_cast<int64_t>(w) - static_cast<int64_t>(p);
    if (e <= 0) {
      put(' ', ip - 1);
      *o++ = sign;
      *o++ = '0';
      *o++ = '.';
      const int64_t zeros = -e < static_cast<int64_t>(p) ? -e : p;
      put('0', zeros);
      const int64_t fraction = L < static_cast<int64_t>(p) - zeros ? L : p - zeros;
      putDigits(D, fraction);
      put('0', static_cast<int64_t>(p) - zeros - fraction);
    } else {
      put(' ', ip - e);
      *o++ = sign;
      if (L < e) {
        putDigits(D, L);
        put('0', e - L);
        *o++ = '.';
        put('0', p);
      } else {
        putDigits(D, e);
        *o++ = '.';
        const int64_t fraction = L - e < static_cast<int64_t>(p) ? L - e : p;
        putDigits(D + e, fraction);
        put('0', static_cast<int64_t>(p) - fraction);
      }
    }
  }
  *o = 0;
  return 0;
}

int ENF_Validate(const CNUM* x) {
  if (!x) return 1;
  if (!x[0]) return 0;
  if (!x[1]) return x[0] == 0x01 || x[0] == 0x80 || x[0] == 0xFF ? 0 : 2;
  const bool positive = x[0] >= 0x80;
  int faults = 0;
  size_t n = 0;
  while (x[1 + n]) ++n;
  if (n > kNormalDigits) faults |= 4;
  if (x[0] == 0x81 || x[0] == 0x7F) faults |= 8;
  if (x[0] == 0xFF || x[0] == 0x01) faults |= 0x10;
  for (size_t i = 0; i + 1 < n; ++i)
    if (x[1 + i] < 14 || x[1 + i] > 113) faults |= 0x20;
  const CNUM last = x[n];
  if (last < 15 || last > (positive ? 113 : 114)) faults |= 0x40;
  if (n >= 2 && x[1] == (positive ? 14 : 113)) faults |= 0x80;
  return faults;
}

MSTAT EnfAdd(CNUM* result, const CNUM* x, const CNUM* y) {
  if (!result) return MS_UNDEF;
  if (!x || !y || ENF_Validate(x) || ENF_Validate(y)) {
    SetNull(result);
    return MS_UNDEF;
  }
  return xcadd(result, x, y, 0);
}

MSTAT EnfToTextChecked(char* out, const CNUM* x, uint32_t w, uint32_t p) {
  if (!out) return MS_UNDEF;
  if (!x || ENF_Validate(x) || (w > 0 && p > w)) {
    out[0] = 0;
    return MS_UNDEF;
  }
  return EnfToText(out, x, w, p);
}

MSTAT EnfFit(CNUM* result, const CNUM* x, uint32_t w, uint32_t p) {
  if (!result) return MS_UNDEF;
  if (!x || ENF_Validate(x) || !((w > 0 && p <= w) || (w == 0 && p > 0))) {
    SetNull(result);
    return MS_UNDEF;
  }
  if (p >= 52) {
    Copy(result, x);
    return 0;
  }
  return EnfRound(result, x, w, p);
}

MSTAT EnfToInt(int32_t* out, const CNUM* x) {
  if (!out) return MS_UNDEF;
  *out = 0;
  if (!x || !x[0] || ENF_Validate(x)) return MS_UNDEF;
  int32_t v = 0;
  const MSTAT status = ctml2bin(&v, x);
  *out = v;
  return status;
}

MSTAT EnfToInt64(int64_t* out, const CNUM* x) {
  if (!out) return MS_UNDEF;
  *out = 0;
  if (!x || !x[0] || ENF_Validate(x)) return MS_UNDEF;
  int64_t v = 0;
  const MSTAT status = ctml2slb(&v, x);
  *out = v;
  return status;
}

MSTAT EnfFromInt(CNUM* result, int32_t value) { return result ? bin2ctml(result, value) : MS_UNDEF; }

MSTAT EnfFromInt64(CNUM* result, int64_t value) { return result ? slb2ctml(result, value) : MS_UNDEF; }

int32_t CNx100::toInt(const CNUM* x) {
  int32_t v = 0;
  if (const MSTAT rc = EnfToInt(&v, x)) printf("\ncornum CNx100::toInt() Conversion error, rc=%d\n", static_cast<int>(rc));
  return v;
}

}  // namespace loader
