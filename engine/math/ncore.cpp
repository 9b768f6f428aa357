// Decimal byte form, text and integer conversions.
#include <cstdio>
#include <cstring>

#include "engine/math/nint.h"
#include "engine/tst/tdebug.h"

void dec_get(Dec& a, const CNUM* x) {
  a.neg = false, a.k = 0, a.n = 0;
  switch (x[0]) {
    case B_NULL: a.cls = DK_NULL; return;
    case B_ZERO: a.cls = DK_ZERO; return;
    case B_PINF: a.cls = DK_PINF; return;
    case B_MINF: a.cls = DK_MINF, a.neg = true; return;
    default: break;
  }
  a.cls = DK_NUM;
  int len = cn_len(x) - 1;
  if (len > DEC_MAXD) len = DEC_MAXD;
  a.n = len;
  if (x[0] > B_ZERO) {
    a.k = x[0] - 0xC0;
    for (int i = 0; i < len; i++) a.d[i] = (uint8_t)(x[i + 1] - DIG0);
  } else {
    a.neg = true;
    a.k = 0x40 - x[0];
    for (int i = 0; i < len; i++) a.d[i] = (uint8_t)((i + 1 == len ? 128 : 127) - x[i + 1] - DIG0);
  }
}

void dec_write(CNUM* z, const Dec& a) {
  switch (a.cls) {
    case DK_NULL: cn_set_null(z); return;
    case DK_ZERO: cn_set_zero(z); return;
    case DK_PINF: cn_set_inf(z, false); return;
    case DK_MINF: cn_set_inf(z, true); return;
    default: break;
  }
  int n = a.n;
  if (!a.neg) {
    z[0] = (CNUM)(0xC0 + a.k);
    for (int i = 0; i < n; i++) z[i + 1] = (CNUM)(a.d[i] + DIG0);
  } else {
    z[0] = (CNUM)(0x40 - a.k);
    for (int i = 0; i < n; i++) z[i + 1] = (CNUM)((i + 1 == n ? 128 : 127) - (a.d[i] + DIG0));
  }
  z[n + 1] = 0;
}

MSTAT dec_put(CNUM* z, Dec& a, int maxlen) {
  if (a.cls != DK_NUM) {
    dec_write(z, a);
    return 0;
  }
  int lead = 0;
  while (lead < a.n && a.d[lead] == 0) lead++;
  if (lead == a.n) return ret_zero(z, 0);
  if (lead) {
    memmove(a.d, a.d + lead, (size_t)(a.n - lead));
    a.n -= lead;
    a.k -= lead;
  }
  if (a.k > KMAX) return ret_inf(z, a.neg, MS_OVERFLOW);
  if (a.k < KMIN) return ret_zero(z, MS_UNDERFLOW);
  MSTAT st = 0;
  if (a.n > DEC_MAXD) a.n = DEC_MAXD;
  if (a.n > maxlen) {
    for (int i = maxlen; i < a.n && i < DEC_MAXD; i++)
      if (a.d[i]) {
        st = MS_CUT;
        break;
      }
    a.n = maxlen;
  }
  while (a.n > 0 && a.d[a.n - 1] == 0) a.n--;
  dec_write(z, a);
  return st;
}

int dec_cmpmag(const Dec& a, const Dec& b) {
  if (a.k != b.k) return a.k < b.k ? -1 : 1;
  int n = a.n < b.n ? a.n : b.n;
  for (int i = 0; i < n; i++)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  return 0;
}

void dec_digits(DecDigits& dd, const Dec& a) {
  int c = 0;
  for (int i = 0; i < a.n; i++) {
    dd.D[c++] = (char)('0' + a.d[i] / 10);
    dd.D[c++] = (char)('0' + a.d[i] % 10);
  }
  int s = 0;
  dd.e = 2 * a.k;
  while (s < c && dd.D[s] == '0') s++, dd.e--;
  while (c > s && dd.D[c - 1] == '0') c--;
  memmove(dd.D, dd.D + s, (size_t)(c - s));
  dd.cnt = c - s;
  dd.D[dd.cnt] = 0;
}

void cn_shift(CNUM* z, const CNUM* x, int dk) {
  Dec a;
  dec_get(a, x);
  a.k += dk;
  dec_put(z, a, DEC_MAXD);
}

void cn_abs(CNUM* z, const CNUM* x) {
  put_signed(z, x, cn_neg(x) && !cn_null(x));
}

MSTAT xcneg(CNUM* z, const CNUM* x) {
  switch (x[0]) {
    case B_NULL: cn_set_null(z); return MS_UNDEF;
    case B_ZERO: cn_set_zero(z); return 0;
    case B_PINF: cn_set_inf(z, true); return MS_OVERFLOW;
    case B_MINF: cn_set_inf(z, false); return MS_OVERFLOW;
    default: break;
  }
  int len = cn_len(x);
  z[0] = (CNUM)(256 - x[0]);
  for (int i = 1; i < len; i++) z[i] = (CNUM)((i + 1 == len ? 128 : 127) - x[i]);
  z[len] = 0;
  return 0;
}

MSTAT cneg(CNUM* z, const CNUM* x) {
  if (cn_damaged(x)) return ret_null(z, MS_UNDEF);
  return xcneg(z, x);
}

MSTAT ctmlconst(CNUM* z, int what) {
  static const CNUM smallest[] = {0x82, 0x0F, 0x00};
  static const CNUM largest[] = {0xFE, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71,
                                 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71, 0x71,
                                 0x71, 0x00};
  static const CNUM* const tab[] = {smallest,  largest,     C_EULER_E,  C_PI,      C_QUARTER_PI,
                                    C_HALF_PI, C_2PI,       C_SQRT_PI,  C_SQRT_2PI, C_LOG10_E,
                                    C_LN_10,   C_DEG2RAD,   C_RAD2DEG};
  if (what < 0 || what > 12) return MS_UNDEF;
  cn_copy(z, tab[what]);
  return 0;
}

// ---- text to number ----

MSTAT asc2ctml(CNUM* n, const char* a) { return xasc2ctml(n, a, 0); }

MSTAT xasc2ctml(CNUM* n, const char* a, int extendf) {
  const int maxlen = maxlen_of(extendf);
  const char* p = a;
  while (*p == ' ') p++;
  if (!*p) return ret_null(n, MS_UNDEF);
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (strcmp(p, ascii_inf) == 0) return ret_inf(n, neg, MS_OVERFLOW);
  // Significant digits: at most what 40 base-100 digits and an alignment
  // zero need; later digits only tell whether a non-zero one was dropped.
  constexpr int KEEP = 84;
  char dig[KEEP];
  int ndig = 0;
  bool dropped_nonzero = false;
  bool any_digit = false;
  int64_t e10 = 0;  // decimal exponent of 0.dig
  bool seen_sig = false;
  auto take = [&](char c, bool before_point) {
    any_digit = true;
    if (!seen_sig && c == '0') {
      if (!before_point) e10--;
      return;
    }
    seen_sig = true;
    if (before_point) e10++;
    if (ndig < KEEP)
      dig[ndig++] = c;
    else if (c != '0')
      dropped_nonzero = true;
  };
  while (*p >= '0' && *p <= '9') take(*p++, true);
  if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
    p++;
    while (*p >= '0' && *p <= '9') take(*p++, false);
  } else if (*p == '.' && any_digit && (p[1] == 'E' || p[1] == 'e')) {
    p++;  // "565.E-8": the exponent belongs to the number
  }
  if (*p == 'E' || *p == 'e') {
    if (!any_digit) return ret_null(n, MS_UNDEF);
    p++;
    bool eneg = false;
    if (*p == '+' || *p == '-') eneg = *p++ == '-';
    if (!(*p >= '0' && *p <= '9')) return ret_null(n, MS_UNDEF);
    while (*p == '0') p++;  // leading zeros of the exponent do not count
    int ev = 0, edig = 0;
    while (*p >= '0' && *p <= '9') {
      if (edig < 4) ev = ev * 10 + (*p - '0');
      edig++;
      p++;
    }
    if (edig > 3) ev = 4096;
    e10 += eneg ? -ev : ev;
  }
  if (!any_digit) return ret_null(n, MS_UNDEF);
  if (ndig == 0) return ret_zero(n, 0);
  // align to base-100 pairs
  char buf[KEEP + 2];
  int nb = 0;
  if (e10 % 2 != 0) buf[nb++] = '0', e10++;
  memcpy(buf + nb, dig, (size_t)ndig);
  nb += ndig;
  if (nb % 2) buf[nb++] = '0';
  int64_t k = e10 / 2;
  if (k < KMIN) return ret_zero(n, MS_UNDERFLOW);
  if (k > KMAX) return ret_inf(n, neg, MS_OVERFLOW);
  Dec d;
  d.cls = DK_NUM, d.neg = neg, d.k = (int)k, d.n = 0;
  for (int i = 0; i < nb; i += 2) d.d[d.n++] = (uint8_t)((buf[i] - '0') * 10 + (buf[i + 1] - '0'));
  MSTAT st = dec_put(n, d, maxlen);
  if (dropped_nonzero) st |= MS_CUT;
  return st;
}

// ---- number to text ----

namespace {

// Pads or cuts the text of an infinity to width (0: as it is).
char* put_inf(char* s, bool neg, int width) {
  char t[5] = {neg ? '-' : '+', 'I', 'N', 'F', 0};
  if (width > 0 && width < 4) t[width] = 0;
  char* q = s;
  for (char* c = t; *c; c++) *q++ = *c;
  while (q - s < width) *q++ = ' ';
  *q = 0;
  return q;
}

// Longest text of the free format: a sign and 80 digits (82 bytes).
constexpr int FREE_MAX = 81;

// Rounds the digit string half up to keep digits (keep ≥ 1).
void round_digits(DecDigits& dd, int keep) {
  if (keep >= dd.cnt) return;
  bool up = dd.D[keep] >= '5';
  dd.cnt = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && dd.D[i] == '9') dd.D[i--] = '0';
    if (i < 0) {
      dd.D[0] = '1', dd.cnt = 1, dd.e++;
    } else {
      dd.D[i]++;
    }
  }
  while (dd.cnt > 1 && dd.D[dd.cnt - 1] == '0') dd.cnt--;
  dd.D[dd.cnt] = 0;
}

// The free format of a non-zero value into t (room for 128 characters).
int format_free(char* t, const DecDigits& dd, char sign) {
  char* q = t;
  *q++ = sign;
  if (dd.e > 80 || dd.e < -6) {
    *q++ = dd.D[0];
    if (dd.cnt > 1) {
      *q++ = '.';
      for (int i = 1; i < dd.cnt; i++) *q++ = dd.D[i];
    }
    int x = dd.e - 1;
    q += snprintf(q, 8, "E%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  } else if (dd.e <= 0) {
    *q++ = '0', *q++ = '.';
    for (int i = 0; i < -dd.e; i++) *q++ = '0';
    for (int i = 0; i < dd.cnt; i++) *q++ = dd.D[i];
  } else {
    for (int i = 0; i < dd.e; i++) *q++ = i < dd.cnt ? dd.D[i] : '0';
    if (dd.cnt > dd.e) {
      *q++ = '.';
      for (int i = dd.e; i < dd.cnt; i++) *q++ = dd.D[i];
    }
  }
  *q = 0;
  return (int)(q - t);
}

// Formats a finite value already rounded as asked. padf: blanks on the left.
// Answers false when the fixed text does not fit its width.
bool format_finite(char* s, const Dec& a, int w, int p, bool padf) {
  char sign = a.neg ? '-' : ' ';
  DecDigits dd;
  bool zero = a.cls == DK_ZERO;
  if (!zero) dec_digits(dd, a);
  char* q = s;
  if (w == 0 && p == 0) {  // free format
    if (zero) {
      strcpy(s, " 0");
      return true;
    }
    // a value of extended precision may need more room than the 82 bytes
    // callers give: its digits are rounded until the text fits
    char t[128];
    int len;
    while ((len = format_free(t, dd, sign)) > FREE_MAX) round_digits(dd, dd.cnt - (len - FREE_MAX));
    memcpy(s, t, (size_t)len + 1);
    return true;
  }
  if (w == 0) {  // scientific
    *q++ = sign;
    *q++ = zero ? '0' : dd.D[0];
    if (p > 1) {
      *q++ = '.';
      for (int i = 1; i < p; i++) *q++ = (!zero && i < dd.cnt) ? dd.D[i] : '0';
    }
    int x = zero ? 0 : dd.e - 1;
    q += snprintf(q, 8, "E%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    *q = 0;
    return true;
  }
  // fixed
  bool below1 = zero || dd.e <= 0;
  // w = p leaves no room for the "0" before the point in the w + 3 bytes
  // callers give: a value below 1 is written without it (" .5000")
  int intd = below1 ? (w == p ? 0 : 1) : dd.e;
  int len = 1 + intd + (p > 0 ? 1 + p : 0);
  int width = p > 0 ? w + 2 : w + 1;
  if (len > width) return false;
  if (padf)
    while (len < width) *q++ = ' ', len++;
  *q++ = sign;
  if (below1) {
    if (intd > 0) *q++ = '0';
  } else {
    for (int i = 0; i < dd.e; i++) *q++ = i < dd.cnt ? dd.D[i] : '0';
  }
  if (p > 0) {
    *q++ = '.';
    for (int i = 0; i < p; i++) {
      int pos = (zero ? 0 : dd.e) + i;  // index into D of this fraction place
      *q++ = (!zero && pos >= 0 && pos < dd.cnt) ? dd.D[pos] : '0';
    }
  }
  *q = 0;
  return true;
}

MSTAT format_common(char* s, const CNUM* n, int w, int p, bool padf) {
  if ((w != 0 && w < p) || w < 0 || p < 0 || cn_damaged(n) || cn_null(n)) {
    *s = 0;
    return MS_UNDEF;
  }
  int infwidth = (w > 0 && p > 0) ? w + 2 : (w > 0 ? w + 1 : p + 7);
  // the old variant writes its infinity unpadded, but never past the w + 3
  // bytes of a fixed text
  int bugwidth = w > 0 && w + 2 < 4 ? w + 2 : 0;
  if (cn_inf(n)) {
    if (w == 0 && p == 0)
      put_inf(s, n[0] == B_MINF, 0);
    else if (!padf)
      put_inf(s, n[0] == B_MINF, bugwidth);
    else
      put_inf(s, n[0] == B_MINF, infwidth);
    return MS_OVERFLOW;
  }
  CNUM r[XCNUM_LEN + 8];
  if (w == 0 && p == 0) {
    cn_copy(r, n);
  } else if (xround(r, n, w, p) & MS_OVERFLOW) {
    // the value does not fit the asked width: its infinity stands in
    put_inf(s, cn_neg(n), padf ? infwidth : bugwidth);
    return MS_OVERFLOW;
  }
  Dec a;
  dec_get(a, r);
  if (!format_finite(s, a, w, p, padf)) {
    put_inf(s, cn_neg(n), padf ? infwidth : bugwidth);
    return MS_OVERFLOW;
  }
  return 0;
}

}  // namespace

MSTAT xctml2asc(char* s, const CNUM* n, int w, int p) { return format_common(s, n, w, p, true); }
MSTAT ctml2asc(char* s, const CNUM* n, int w, int p) { return xctml2asc(s, n, w, p); }

MSTAT ctml2asc_bug(char* s, const CNUM* n, int w, int p) {
  if (!s) return MS_UNDEF;
  return format_common(s, n, w, p, false);
}

MSTAT ctml2approx(char* s, const CNUM* n, int w) {
  if (cn_damaged(n) || cn_null(n) || w < 0) {
    *s = 0;
    return MS_UNDEF;
  }
  if (cn_inf(n)) {
    put_inf(s, n[0] == B_MINF, 0);
    return 0;
  }
  if (cn_zero(n)) {
    int len = w + 5 < 71 ? w + 5 : 71;  // approx_zero: "+000+" and 66 zeros
    memcpy(s, approx_zero, (size_t)len);
    s[len] = 0;
    return 0;
  }
  CNUM r[XCNUM_LEN + 8];
  if (cround(r, n, 0, w) & MS_OVERFLOW) {
    put_inf(s, cn_neg(n), 0);
    return 0;
  }
  Dec a;
  dec_get(a, r);
  DecDigits dd;
  dec_digits(dd, a);
  char* q = s + sprintf(s, "%+04d", dd.e - 1);
  *q++ = a.neg ? '-' : '+';
  int cnt = w > 0 ? w : dd.cnt;
  for (int i = 0; i < cnt; i++) *q++ = i < dd.cnt ? dd.D[i] : '0';
  *q = 0;
  return 0;
}

// ---- machine integers ----

namespace {

MSTAT from_u64(CNUM* z, uint64_t v, bool neg) {
  // Zero and positive numbers below 100^4 written directly: the base-100
  // digits without the trailing zero ones, as normalising would leave them.
  if (!neg && v < 100000000) {
    if (v == 0) return ret_zero(z, 0);
    if (v < 100) {  // the commonest: one digit
      z[0] = 0xC1, z[1] = static_cast<CNUM>(DIG0 + v), z[2] = 0;
      return 0;
    }
    CNUM d[4];
    int k = 0;
    for (uint64_t r = v; r; r /= 100) d[k++] = static_cast<CNUM>(r % 100);
    int low = 0;
    while (d[low] == 0) low++;
    z[0] = static_cast<CNUM>(0xC0 + k);
    int o = 1;
    for (int i = k - 1; i >= low; i--) z[o++] = static_cast<CNUM>(DIG0 + d[i]);
    z[o] = 0;
    return 0;
  }
  Dec a;
  dec_set_int(a, v);
  a.neg = neg && v != 0;
  return dec_put(z, a, DEC_MAXD);
}

// A well-formed zero or positive whole number below 100^4 (below every
// bound), read straight from its bytes: false for anything else, which the
// general reading then takes (with its checks).
bool small_whole(uint64_t* mag, const CNUM* n) {
  const CNUM e = n[0];
  if (e == B_ZERO) {
    *mag = 0;
    return n[1] == 0;
  }
  if (e < 0xC1 || e > 0xC4) return false;
  const int k = e - 0xC0;
  uint64_t v = 0;
  int i = 1;
  for (; i <= k && n[i]; i++) {
    if (n[i] < DIG0 || n[i] > DIG0 + 99) return false;
    v = v * 100 + (n[i] - DIG0);
  }
  const int nd = i - 1;
  // No digits, a fraction, a leading or a trailing zero digit: not for here.
  if (nd == 0 || n[i] != 0 || n[nd] == DIG0 || n[1] == DIG0) return false;
  for (int j = nd; j < k; j++) v *= 100;
  *mag = v;
  return true;
}

// Number to integer magnitude with the bound test; answers status, sets *mag and *neg.
MSTAT to_u64(uint64_t* mag, bool* neg, const CNUM* n, uint64_t posmax, uint64_t negmax, bool unsignedf) {
  if (n && small_whole(mag, n)) {
    *neg = false;
    return 0;
  }
  if (cn_damaged(n) || cn_null(n)) return MS_UNDEF;
  if (n[0] == B_PINF) return MS_OVERFLOW;
  if (n[0] == B_MINF) return unsignedf ? MS_UNDEF : MS_OVERFLOW;
  *neg = false;
  if (cn_zero(n)) {
    *mag = 0;
    return 0;
  }
  if (cn_neg(n) && unsignedf) return MS_UNDEF;
  Dec a;
  dec_get(a, n);
  uint64_t bound = a.neg ? negmax : posmax;
  Dec b;
  dec_set_int(b, bound);
  if (dec_cmpmag(a, b) > 0) return MS_OVERFLOW;
  *neg = a.neg;
  if (a.k < 1) {
    *mag = 0;
    return MS_CUT;
  }
  uint64_t v = 0;
  for (int i = 0; i < a.k; i++) v = v * 100 + (i < a.n ? a.d[i] : 0);
  *mag = v;
  return a.n > a.k ? MS_CUT : 0;
}

}  // namespace

MSTAT bin2ctml(CNUM* z, int32_t x) {
  return from_u64(z, x < 0 ? (uint64_t)(-(int64_t)x) : (uint64_t)x, x < 0), 0;
}
MSTAT uin2ctml(CNUM* z, uint32_t x) { return from_u64(z, x, false), 0; }
MSTAT slb2ctml(CNUM* z, int64_t x) {
  return from_u64(z, x < 0 ? (uint64_t)0 - (uint64_t)x : (uint64_t)x, x < 0), 0;
}
MSTAT ulb2ctml(CNUM* z, uint64_t x) { return from_u64(z, x, false), 0; }

namespace {

template <typename T>
MSTAT to_int(T* x, const CNUM* n, uint64_t posmax, uint64_t negmax, bool unsignedf) {
  uint64_t m = 0;
  bool neg = false;
  MSTAT st = to_u64(&m, &neg, n, posmax, negmax, unsignedf);
  if (st & (MS_UNDEF | MS_OVERFLOW)) return st;  // *x stays as it was
  *x = (T)(neg ? 0 - m : m);
  return st;
}

}  // namespace

MSTAT ctml2bin(int32_t* x, const CNUM* n) { return to_int(x, n, 2147483647u, 2147483648u, false); }
MSTAT ctml2uin(uint32_t* x, const CNUM* n) { return to_int(x, n, 4294967295u, 0, true); }
MSTAT ctml2slb(int64_t* x, const CNUM* n) {
  return to_int(x, n, 9223372036854775807u, 9223372036854775808u, false);
}
MSTAT ctml2ulb(uint64_t* x, const CNUM* n) { return to_int(x, n, 18446744073709551615u, 0, true); }

bool ctml2slb_exact(int64_t* x, const CNUM* n) {
  // The short reading takes only the form from_u64 writes for its values:
  // no leading or trailing zero digit, below 100^4.
  uint64_t m = 0;
  if (n == nullptr) return false;
  if (small_whole(&m, n)) {
    *x = static_cast<int64_t>(m);
    return true;
  }
  int64_t b = 0;
  if (ctml2slb(&b, n) != 0) return false;
  CNUM y[CNUM_LEN];
  slb2ctml(y, b);
  if (std::strcmp(reinterpret_cast<const char*>(n), reinterpret_cast<const char*>(y)) != 0) return false;
  *x = b;
  return true;
}

bool ctml2scaled(int64_t* m, int* f, const CNUM* n) {
  uint64_t mag = 0;
  if (n == nullptr) return false;
  if (small_whole(&mag, n)) {
    *m = static_cast<int64_t>(mag);
    *f = 0;
    return true;
  }
  if (cn_damaged(n) || !cn_finite(n)) return false;
  if (cn_zero(n)) {
    *m = 0;
    *f = 0;
    return true;
  }
  Dec a;
  dec_get(a, n);
  // The value is the digits d[0] .. d[n-1] times 100^(k - n).
  constexpr unsigned __int128 kTop = static_cast<unsigned __int128>(1) << 63;
  unsigned __int128 v = 0;
  for (int i = 0; i < a.n; i++) {
    v = v * 100 + a.d[i];
    if (v > kTop) return false;
  }
  for (int j = a.n; j < a.k; j++) {
    v *= 100;
    if (v > kTop) return false;
  }
  if (!a.neg && v == kTop) return false;
  *m = a.neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
  *f = a.n > a.k ? a.n - a.k : 0;
  return true;
}

MSTAT cshift100(CNUM* z, const CNUM* x, int f) {
  const int len = cn_len(x);
  memmove(z, x, static_cast<size_t>(len) + 1);
  if (f == 0 || !cn_finite(x) || cn_zero(x)) return 0;
  // x[0] is 0xC0 + k for a positive value, 0x40 - k for a negative one.
  const int k = cn_pos(x) ? x[0] - 0xC0 : 0x40 - x[0];
  if (k - f < -62) return ret_zero(z, MS_UNDERFLOW);
  z[0] = static_cast<CNUM>(cn_pos(x) ? 0xC0 + (k - f) : 0x40 - (k - f));
  return 0;
}

// ---- precision and validity ----

MSTAT xctml2ctml(CNUM* z, const CNUM* x) {
  if (cn_damaged(x)) return ret_null(z, 0);
  if (!cn_finite(x) || cn_zero(x) || cn_len(x) <= 27) return ret_copy(z, x, 0);
  Dec a;
  dec_get(a, x);
  bool up = a.d[26] >= 50;
  a.n = 26;
  if (up) {
    int i = 25;
    while (i >= 0 && a.d[i] == 99) a.d[i--] = 0;
    if (i < 0) {  // all 26 digits were 99: the next power of 100
      a.d[0] = 1, a.n = 1, a.k++;
    } else {
      a.d[i]++;
    }
  }
  dec_put(z, a, 26);
  return 0;
}

MSTAT xstrip_trailing_zeros(CNUM* z, const CNUM* x) {
  int len = cn_len(x);
  memmove(z, x, (size_t)len + 1);
  if (!cn_finite(x) || cn_zero(x)) return 0;
  if (cn_pos(z)) {
    while (len > 1 && z[len - 1] == DIG0) z[--len] = 0;
  } else if (z[len - 1] == 0x72) {
    z[--len] = 0;
    while (len > 1 && z[len - 1] == 0x71) z[--len] = 0;
    if (len > 1) z[len - 1]++;
  }
  if (len == 1) cn_set_zero(z);
  return 0;
}

uint32_t xc_is_invalid(const CNUM* x, int extendf) {
  if (!x) return 1;
  int len = cn_len(x);
  if (len == 0) return 0;
  CNUM e = x[0];
  int nd = len - 1;
  if (nd == 0) return (e == B_ZERO || e == B_PINF || e == B_MINF) ? 0 : 2;
  uint32_t m = 0;
  if (nd > maxlen_of(extendf)) m |= 4;
  if (e == 0x7F || e == 0x81) m |= 8;
  if (e == B_PINF || e == B_MINF) m |= 16;
  if (e == B_ZERO) m |= 256;
  bool neg = e < B_ZERO;
  for (int i = 1; i < len - 1; i++)
    if (x[i] < 0x0E || x[i] > 0x71) m |= 32;
  CNUM last = x[len - 1];
  if (last < 0x0F || last > (neg ? 0x72 : 0x71)) m |= 64;
  if (nd >= 2 && x[1] == (neg ? 0x71 : 0x0E)) m |= 128;
  return m;
}

void put_signed(CNUM* z, const CNUM* r, bool neg) {
  if (neg)
    xcneg(z, r);
  else
    cn_copy(z, r);
}
