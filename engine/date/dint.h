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
// The second half of dat_change_tz: f holds a datetime's fields and zone as
// dat_parse_dt gives them (broad type bt, not a date), to the new zone in
// minutes, st the status so far; writes the shifted value to newdt.
DTSTAT dat_shift_fields(CNUM* newdt, int* f, UINT bt, int64_t to, DTSTAT st, UINT cal);

inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }
inline I128 floor_div128(I128 a, I128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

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
// The 32-bit closed forms are in dayno.h; the wide forms below count on astronomical years in whole cycles in 64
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

// Which rule counts a date of calendar cal, by its fields: 0 the Julian,
// 1 the Gregorian, -1 none (a gap or an unknown calendar).
inline int calendar_side(int y, int m, int d, UINT cal) {
  if (y > 1752 && (cal == 1 || cal == 4)) return 1;  // the common case: after both switches
  long key = (long)y * 10000 + m * 100 + d;
  switch (cal) {
    case 2: return 1;
    case 3: return 0;
    case 1: return key <= 15821004L ? 0 : key <= 15821014L ? -1 : 1;
    case 4: return key <= 17520902L ? 0 : key <= 17520913L ? -1 : 1;
    default: return -1;
  }
}

// Copies a decimal of at most 27 bytes and its NUL (longer: cut, then null).
inline void cn_copy_bounded(CNUM* z, const CNUM* x) {
  int i = 0;
  while (i < CNUM_LEN - 1 && x[i]) z[i] = x[i], i++;
  z[i] = 0;
  if (x[i]) z[0] = 0;
}
