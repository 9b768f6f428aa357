// Constant tables, leap-year rules and the exact decimal conversions.
#include <cstring>

#include "engine/date/dint.h"

const int month_length_nly[14] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
const int month_length_ly[14] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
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
  return year != 0 && (year & 3) == 3;
}

// Before year 1 the Gregorian rule runs on astronomical years, as the day
// count does (−1 is the astronomical year 0, a leap year; −101 is not).
UINT dat_is_pg_leap_year(int year) {
  if (year == 0) return 0;
  int y = astro_year(year);
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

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
  // digits at positions k − 1 .. −3 make the integer; lower ones are dropped
  I128 m = 0;
  bool dropped = false;
  for (int i = 0; i < n; i++) {
    int b = x[1 + i];
    int d = neg ? (i + 1 == n ? 128 : 127) - b - 14 : b - 14;
    if (d < 0 || d > 99) return false;
    int pos = k - 1 - i;
    if (pos >= -3)
      m = m * 100 + d;
    else if (d)
      dropped = true;
  }
  for (int pos = k - n; pos > -3; pos--) m *= 100;  // missing low digits down to −3
  if (k - 1 < -3) m = 0;
  if (neg) m = dropped ? -m - 1 : -m;
  if (exact) *exact = !dropped;
  *u = m;
  return true;
}

void micro_to_fields(I128 u, int* f) {
  static const int64_t w[6] = {10000000000000000LL, 100000000000000LL, 1000000000000LL, 10000000000LL,
                               100000000LL, 1000000LL};
  I128 year = floor_div128(u, w[0]);
  f[0] = (int)year;
  int64_t r = (int64_t)(u - year * w[0]);  // below 10^16
  for (int i = 1; i < 6; i++) f[i] = (int)((r / w[i]) % 100);
  f[6] = (int)(r % MICRO);
}

I128 fields_to_micro(const int* f) {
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
  uint8_t d[24];
  int n = 0;
  while (m) d[n++] = (uint8_t)(m % 100), m /= 100;  // least significant first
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

void set_date_array(int* a, int year, int month, int day) {
  a[0] = year, a[1] = month, a[2] = day;
  for (int i = 3; i < 8; i++) a[i] = 0;
  a[8] = DT_NO_ZONE;
}

// Day numbers: 1 is 1 January of year 1 of the proleptic Gregorian calendar.
// Both rules count on astronomical years with whole cycles (floor division).
int gregorian_ird(int year, int month, int day) {
  int64_t y = astro_year(year) - (month <= 2);
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;  // March is 0
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (int)(era * 146097 + doe - 305);
}

int julian_ird(int year, int month, int day) {
  int64_t y = astro_year(year) - (month <= 2);
  int64_t era = floor_div(y, 4);
  int64_t yoe = y - era * 4;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + doy;
  return (int)(era * 1461 + doe - 307);
}

void ird_to_gregorian(int ird, int* year, int* month, int* day) {
  int64_t z = (int64_t)ird + 305;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = civil_year((int)(yoe + era * 400 + (*month <= 2)));
}

void ird_to_julian(int ird, int* year, int* month, int* day) {
  int64_t z = (int64_t)ird + 307;
  int64_t era = floor_div(z, 1461);
  int64_t doe = z - era * 1461;
  int64_t yoe = (doe - doe / 1460) / 365;
  int64_t doy = doe - 365 * yoe;
  int64_t mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = civil_year((int)(yoe + era * 4 + (*month <= 2)));
}
