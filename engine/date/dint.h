// Internals of the date unit: tables and the exact conversions between
// decimals and integers counted in microseconds. Not for use outside
// engine/date.
#pragma once

#include <cstdint>

#include "engine/date/date.h"

typedef __int128 I128;

extern const int month_length_nly[14], month_length_ly[14];
extern const int month_start_nly[14], month_start_ly[14];
extern const int dtfield_ctmlpoint_offset[7];
extern const int dtvfield_ctmlpoint_offset[5];
extern const int64_t tenpow[19];

constexpr int64_t MICRO = 1000000;
constexpr int64_t DAY_MICRO = 86400LL * MICRO;
// Day numbers of the last Julian days of calendars 1 and 4.
constexpr int SWITCH_JG = 577735;
constexpr int SWITCH_ENGLISH = 639796;

inline bool dk_null(const CNUM* x) { return !x || x[0] == 0; }
// Base-100 exponent k of a finite non-zero value (value in [100^(k-1), 100^k)).
inline int dk_exp(const CNUM* x) { return x[0] > 0x80 ? x[0] - 0xC0 : 0x40 - x[0]; }

// floor(x · 10^6) of a finite value below 10^24 in magnitude; false for
// null, the infinities, larger values and malformed bytes.
// *exact tells whether no digit below the microsecond was dropped.
bool dec_to_micro(const CNUM* x, I128* u, bool* exact = nullptr);
// The seven datetime fields (year .. microsecond) of u = value · 10^6,
// counted with floors so that only the year of a negative value is negative.
void micro_to_fields(I128 u, int* f);
// value · 10^6 of the seven fields (year .. microsecond).
I128 fields_to_micro(const int* f);
// The decimal u · 10^-6, exactly (|u| < 10^36).
void micro_to_dec(CNUM* z, I128 u);
// A decimal integer from a machine integer.
void int_to_dec(CNUM* z, int64_t v);

inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }
inline I128 floor_div128(I128 a, I128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Astronomical year (year 0 before year 1) and back.
inline int astro_year(int year) { return year < 0 ? year + 1 : year; }
inline int civil_year(int astro) { return astro <= 0 ? astro - 1 : astro; }
inline const int* month_starts(bool leap) { return leap ? month_start_ly : month_start_nly; }
inline const int* month_lengths(bool leap) { return leap ? month_length_ly : month_length_nly; }

// Day numbers of (year, month, day) by one rule (no gap checks), and back;
// a date array of (year, month, day) with hour .. zone hours 0 and no zone.
inline void set_date_array(int* a, int year, int month, int day) {
  a[0] = year, a[1] = month, a[2] = day;
  for (int i = 3; i < 8; i++) a[i] = 0;
  a[8] = DT_NO_ZONE;
}

// Day numbers: 1 is 1 January of year 1 of the proleptic Gregorian calendar.
// The wide forms below count on astronomical years in whole cycles in 64
// bits; a shift by whole cycles (ERA_SHIFT of them) keeps the divisions on
// non-negative numbers. They take any year and day number.
constexpr int64_t ERA_SHIFT = 1000000;
inline int gregorian_ird_wide(int year, int month, int day) {
  uint64_t y = (uint64_t)(astro_year(year) - (month <= 2) + 400 * ERA_SHIFT);
  uint64_t era = y / 400, yoe = y % 400;
  uint64_t mp = (uint64_t)(month + 9) % 12;  // March is 0
  int64_t doy = (int64_t)(153 * mp + 2) / 5 + day - 1;
  int64_t doe = (int64_t)(yoe * 365 + yoe / 4 - yoe / 100) + doy;
  return (int)(((int64_t)era - ERA_SHIFT) * 146097 + doe - 305);
}

inline int julian_ird_wide(int year, int month, int day) {
  uint64_t y = (uint64_t)(astro_year(year) - (month <= 2) + 4 * ERA_SHIFT);
  uint64_t era = y / 4, yoe = y % 4;
  uint64_t mp = (uint64_t)(month + 9) % 12;
  int64_t doy = (int64_t)(153 * mp + 2) / 5 + day - 1;
  int64_t doe = (int64_t)(yoe * 365) + doy;
  return (int)(((int64_t)era - ERA_SHIFT) * 1461 + doe - 307);
}

inline void ird_to_gregorian_wide(int ird, int* year, int* month, int* day) {
  uint64_t z = (uint64_t)((int64_t)ird + 305 + 146097 * ERA_SHIFT);
  uint64_t era = z / 146097, doe = z % 146097;
  uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  uint64_t mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = civil_year((int)((int64_t)yoe + ((int64_t)era - ERA_SHIFT) * 400 + (*month <= 2)));
}

inline void ird_to_julian_wide(int ird, int* year, int* month, int* day) {
  uint64_t z = (uint64_t)((int64_t)ird + 307 + 1461 * ERA_SHIFT);
  uint64_t era = z / 1461, doe = z % 1461;
  uint64_t yoe = (doe - doe / 1460) / 365;
  uint64_t doy = doe - 365 * yoe;
  uint64_t mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = civil_year((int)((int64_t)yoe + ((int64_t)era - ERA_SHIFT) * 4 + (*month <= 2)));
}

// The same counts in 32-bit unsigned arithmetic (Neri and Schneider's
// Euclidean affine forms: multiplications and shifts, no branches), for
// years within FAST_YEARS and day numbers within FAST_IRDS and months 1 to
// 12; the shift of FAST_CYCLES 400-year cycles keeps every operand
// non-negative and below 2^32 there. The day enters as a sum, wrapped as
// the wide forms wrap it, so any day of the month gives the same number.
constexpr uint32_t FAST_CYCLES = 3670;
constexpr uint32_t FAST_SHIFT_YEARS = 400 * FAST_CYCLES;
constexpr int FAST_YEARS = 1000000;
constexpr int FAST_IRDS = 360000000;

inline bool fast_date(int year, int month) {
  return (uint32_t)year + FAST_YEARS <= 2 * (uint32_t)FAST_YEARS && (uint32_t)month - 1 < 12;
}
inline bool fast_ird(int ird) { return (uint32_t)ird + FAST_IRDS <= 2 * (uint32_t)FAST_IRDS; }

// Days before the month in a year that starts on 1 March (month 3 .. 14).
inline uint32_t march_days(uint32_t m) { return (979 * m - 2919) / 32; }

// Shifted astronomical year counted from March, month from March (3 .. 14).
inline void march_year(int year, int month, uint32_t* y, uint32_t* m) {
  const uint32_t jf = month <= 2;
  *y = (uint32_t)astro_year(year) + FAST_SHIFT_YEARS - jf;
  *m = (uint32_t)month + 12 * jf;
}

inline int gregorian_ird_fast(int year, int month, int day) {
  uint32_t y, m;
  march_year(year, month, &y, &m);
  const uint32_t c = y / 100;
  const uint32_t days = 1461 * y / 4 - c + c / 4 + march_days(m) + (uint32_t)day;
  return (int)(days - (306 + 146097 * FAST_CYCLES));
}

inline int julian_ird_fast(int year, int month, int day) {
  uint32_t y, m;
  march_year(year, month, &y, &m);
  const uint32_t days = 1461 * y / 4 + march_days(m) + (uint32_t)day;
  return (int)(days - (308 + 1461 * (FAST_SHIFT_YEARS / 4)));
}

// Month and day of day ny (0 .. 365) of a year from March, and the year's
// shift into January and February.
inline void march_month_day(uint32_t ny, uint32_t y, int* year, int* month, int* day) {
  const uint32_t n3 = 2141 * ny + 197913;
  const uint32_t jf = ny >= 306;
  *month = (int)((n3 >> 16) - 12 * jf);
  *day = (int)((n3 & 0xFFFF) / 2141 + 1);
  *year = civil_year((int)(y + jf - FAST_SHIFT_YEARS));
}

inline void ird_to_gregorian_fast(int ird, int* year, int* month, int* day) {
  const uint32_t n1 = 4 * ((uint32_t)ird + 305 + 146097 * FAST_CYCLES) + 3;
  const uint32_t c = n1 / 146097;
  const uint32_t n2 = (n1 % 146097) | 3;
  const uint64_t p2 = (uint64_t)2939745 * n2;
  const uint32_t z = (uint32_t)(p2 >> 32);
  const uint32_t ny = (uint32_t)p2 / 2939745 / 4;
  march_month_day(ny, 100 * c + z, year, month, day);
}

inline void ird_to_julian_fast(int ird, int* year, int* month, int* day) {
  const uint32_t n1 = 4 * ((uint32_t)ird + 307 + 1461 * (FAST_SHIFT_YEARS / 4)) + 3;
  march_month_day(n1 % 1461 / 4, n1 / 1461, year, month, day);
}

inline int gregorian_ird(int year, int month, int day) {
  return fast_date(year, month) ? gregorian_ird_fast(year, month, day) : gregorian_ird_wide(year, month, day);
}
inline int julian_ird(int year, int month, int day) {
  return fast_date(year, month) ? julian_ird_fast(year, month, day) : julian_ird_wide(year, month, day);
}
inline void ird_to_gregorian(int ird, int* year, int* month, int* day) {
  if (fast_ird(ird))
    ird_to_gregorian_fast(ird, year, month, day);
  else
    ird_to_gregorian_wide(ird, year, month, day);
}
inline void ird_to_julian(int ird, int* year, int* month, int* day) {
  if (fast_ird(ird))
    ird_to_julian_fast(ird, year, month, day);
  else
    ird_to_julian_wide(ird, year, month, day);
}

// Copies a decimal of at most 27 bytes and its NUL (longer: cut, then null).
inline void cn_copy_bounded(CNUM* z, const CNUM* x) {
  int i = 0;
  while (i < CNUM_LEN - 1 && x[i]) z[i] = x[i], i++;
  z[i] = 0;
  if (x[i]) z[0] = 0;
}
