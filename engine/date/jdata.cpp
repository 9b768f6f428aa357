// Constant tables, leap-year rules and the exact decimal conversions.
#include <cstring>

#include "engine/date/dint.h"

// Holds the month tables and leap-year rules, and turns decimals into datetime fields and back.
// Between the two forms stands one 128-bit integer, the digits of year, month, day, hour, minute,
// second and microsecond read as a single number. dec_to_micro and micro_to_dec work between it
// and the base-100 decimal, micro_to_fields and fields_to_micro between it and the field array.
const int month_length_nly[14] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
const int month_length_ly[14] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
// Day of the year on which each month starts. Entry 13 is the first day past the year's end, so
// entry m + 1 minus entry m is the length of month m even for December: 366 - 335 = 31.
const int month_start_nly[14] = {0, 1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
const int month_start_ly[14] = {0, 1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336, 367};
const int dtfield_ctmlpoint_offset[7] = {5, 4, 3, 2, 1, 0, -3};
const int dtvfield_ctmlpoint_offset[5] = {3, 2, 1, 0, -3};
const int64_t tenpow[19] = {1LL,
                            10LL,
                            100LL,
                            1000LL,
                            10000LL,
                            100000LL,
                            1000000LL,
                            10000000LL,
                            100000000LL,
                            1000000000LL,
                            10000000000LL,
                            100000000000LL,
                            1000000000000LL,
                            10000000000000LL,
                            100000000000000LL,
                            1000000000000000LL,
                            10000000000000000LL,
                            100000000000000000LL,
                            1000000000000000000LL};

UINT dat_is_julian_leap_year(int year) {
  if (year >= 1) return year % 4 == 0;
  // In two's complement, year & 3 is 3 for -1, -5 and -9, which are the leap years when -1 is
  // followed directly by 1.
  return year != 0 && (year & 3) == 3;
}

// Before year 1 the Gregorian rule runs on astronomical years, as the day
// count does (−1 is the astronomical year 0, a leap year; −101 is not).
UINT dat_is_pg_leap_year(int year) {
  if (year == 0) return 0;
  int y = astro_year(year);
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Both rules agree on the switch years, 1582 being common and 1752 leap either way, so it does not
// matter which rule takes the boundary year.
UINT dat_is_jg_leap_year(int year) { return year <= 1582 ? dat_is_julian_leap_year(year) : dat_is_pg_leap_year(year); }
UINT dat_is_english_leap_year(int year) {
  return year <= 1752 ? dat_is_julian_leap_year(year) : dat_is_pg_leap_year(year);
}

UINT dat_is_leap_year(int year, UINT cal) {
  switch (cal) {
    case 1: return dat_is_jg_leap_year(year);
    case 2: return dat_is_pg_leap_year(year);
    case 3: return dat_is_julian_leap_year(year);
    case 4: return dat_is_english_leap_year(year);
    default: return 0;
  }
}

bool dec_to_micro(const CNUM* x, I128* u, bool* exact) {
  if (exact) *exact = true;
  if (dk_null(x) || x[0] == 0xFF || x[0] == 0x01 || x[0] == 0x7F || x[0] == 0x81) return false;
  if (x[0] == 0x80) {
    if (x[1]) return false;
    *u = 0;
    return true;
  }
  const bool neg = x[0] < 0x80;
  const int k = dk_exp(x);
  if (k > 12) return false;
  const int n = (int)strnlen((const char*)x + 1, 41);
  if (n == 0) return false;
  // digits at positions k − 1 .. −3 make the integer (k + 3 of them, missing
  // ones zero); lower ones are dropped
  uint8_t dig[16] = {0};
  const int total = k + 3 > 0 ? k + 3 : 0;
  bool dropped = false;
  for (int i = 0; i < n; i++) {
    int b = x[1 + i];
    // Digit bytes of a negative are complements to 127, the last one to 128: -1 has the single
    // digit byte 113, and 128 - 113 - 14 = 1.
    int d = neg ? (i + 1 == n ? 128 : 127) - b - 14 : b - 14;
    if (d < 0 || d > 99) return false;
    if (i < total)
      dig[i] = (uint8_t)d;
    else if (d)
      dropped = true;
  }
  // two 64-bit halves of at most nine base-100 digits each
  uint64_t hi = 0, lo = 0;
  const int split = total > 9 ? total - 9 : 0;
  for (int i = 0; i < split; i++) hi = hi * 100 + dig[i];
  for (int i = split; i < total; i++) lo = lo * 100 + dig[i];
  I128 m = split ? (I128)hi * 1000000000000000000LL + (I128)lo : (I128)lo;
  // Rounds toward minus infinity, in step with the floor division in micro_to_fields: -0.0000005
  // keeps no digit and becomes -1, not 0.
  if (neg) m = dropped ? -m - 1 : -m;
  if (exact) *exact = !dropped;
  *u = m;
  return true;
}

void micro_to_fields(I128 u, int* f) {
  static const int64_t w[6] = {10000000000000000LL, 100000000000000LL, 1000000000000LL, 10000000000LL,
                               100000000LL, 1000000LL};
  // Floor division keeps the fields below the year non-negative before year 1: 15 December of -1
  // splits into year -1 and a remainder that reads 12, 15. Truncation would give year 0.
  I128 year = floor_div128(u, w[0]);
  f[0] = (int)year;
  int64_t r = (int64_t)(u - year * w[0]);  // below 10^16
  for (int i = 1; i < 6; i++) f[i] = (int)((r / w[i]) % 100);
  f[6] = (int)(r % MICRO);
}

I128 fields_to_micro(const int* f) {
  // The cast has to come before the product, because from year 923 on the year times 10^16 no
  // longer fits in 64 bits.
  return (I128)f[0] * 10000000000000000LL + (I128)f[1] * 100000000000000LL + (I128)f[2] * 1000000000000LL +
         (I128)f[3] * 10000000000LL + (I128)f[4] * 100000000LL + (I128)f[5] * MICRO + f[6];
}

void micro_to_dec(CNUM* z, I128 u) {
  if (u == 0) {
    z[0] = 0x80, z[1] = 0;
    return;
  }
  const bool neg = u < 0;
  unsigned __int128 m = neg ? (unsigned __int128)(-u) : (unsigned __int128)u;
  // base-100 digits, least significant first, on 64-bit halves of 18 digits
  constexpr uint64_t E18 = 1000000000000000000ULL;
  uint64_t part[2] = {(uint64_t)(m % E18), (uint64_t)(m / E18)};
  uint8_t d[24];
  int n = 0;
  for (int h = 0; h < 2; h++) {
    uint64_t v = part[h];
    // When a high half follows, the low half must yield all nine digits, zeros included. Otherwise
    // the high digits would land at too low a power of 100.
    if (h == 0 && part[1])
      for (int t = 0; t < 9; t++) d[n++] = (uint8_t)(v % 100), v /= 100;
    else
      while (v) d[n++] = (uint8_t)(v % 100), v /= 100;
  }
  int k = n - 3;  // value = m · 100^-3
  int lo = 0;
  while (d[lo] == 0) lo++;
  int nd = n - lo;
  if (!neg) {
    z[0] = (CNUM)(0xC0 + k);
    for (int i = 0; i < nd; i++) z[1 + i] = (CNUM)(d[n - 1 - i] + 14);
  } else {
    z[0] = (CNUM)(0x40 - k);
    for (int i = 0; i < nd; i++) z[1 + i] = (CNUM)((i + 1 == nd ? 128 : 127) - (d[n - 1 - i] + 14));
  }
  z[1 + nd] = 0;
}

void int_to_dec(CNUM* z, int64_t v) { micro_to_dec(z, (I128)v * MICRO); }

