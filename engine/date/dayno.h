// Day numbers of the common case, inline: years within about 1,468,000 of
// year 1, months 1 to 12 and days 1 to 31 (from fields), day numbers within
// 360 million (to fields); dat_dt_arr2ird_any and dat_ird2dt_arr_any take
// the rest. Included by date.h; the counts are internal to engine/date.
#pragma once

#include <array>
#include <climits>
#include <cstdint>

#include "engine/date/date.h"

// Day numbers of the switch-overs: the last Julian days of calendars 1
// and 4.
constexpr int SWITCH_JG = 577735;
constexpr int SWITCH_ENGLISH = 639796;

// Astronomical year (year 0 before year 1) and back.
inline int astro_year(int year) { return year < 0 ? year + 1 : year; }
inline int civil_year(int astro) { return astro <= 0 ? astro - 1 : astro; }

// Day 1 is 1 January of year 1, proleptic Gregorian, counted in 32-bit
// unsigned arithmetic (Neri and Schneider's
// Euclidean affine forms: multiplications and shifts, no branches), for
// years within FAST_YEARS and day numbers within FAST_IRDS and months 1 to
// 12 (elsewhere dint.h has the 64-bit forms); the shift of FAST_CYCLES 400-year cycles keeps every operand
// non-negative and below 2^32 there. The day enters as a sum, wrapped as
// the wide forms wrap it, so any day of the month gives the same number.
constexpr uint32_t FAST_CYCLES = 3670;
constexpr uint32_t FAST_SHIFT_YEARS = 400 * FAST_CYCLES;
constexpr int FAST_YEARS = 1000000;
constexpr int FAST_IRDS = 360000000;

// The shifted year from March of the fast forms from fields: 1461 times it
// stays below 2^32.
constexpr uint32_t FAST_MARCH_YEARS = 2 * FAST_SHIFT_YEARS;
static_assert(uint64_t{1461} * FAST_MARCH_YEARS < (uint64_t{1} << 32));

inline bool fast_date(int year, int month) {
  return (uint32_t)year + FAST_YEARS <= 2 * (uint32_t)FAST_YEARS && (uint32_t)month - 1 < 12;
}
inline bool fast_ird(int ird) { return (uint32_t)ird + FAST_IRDS <= 2 * (uint32_t)FAST_IRDS; }

// Days before the month in a year that starts on 1 March (month 3 .. 14).
constexpr uint32_t march_days(uint32_t m) { return (979 * m - 2919) / 32; }

// Shifted astronomical year counted from March, month from March (3 .. 14).
// 1 for January and February (months out of range give any value).
inline uint32_t jan_feb(int month) { return ((uint32_t)month - 3) >> 31; }
inline uint32_t march_shifted_year(int year, int month) {
  return (uint32_t)astro_year(year) + FAST_SHIFT_YEARS - jan_feb(month);
}
inline void march_year(int year, int month, uint32_t* y, uint32_t* m) {
  *y = march_shifted_year(year, month);
  *m = (uint32_t)month + 12 * jan_feb(month);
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

// Year from March (shifted) and day in it (0 .. 365) of a day number.
inline void gregorian_march_day(int ird, uint32_t* y, uint32_t* ny) {
  const uint32_t n1 = 4 * ((uint32_t)ird + 305 + 146097 * FAST_CYCLES) + 3;
  const uint32_t c = n1 / 146097;
  const uint32_t n2 = (n1 % 146097) | 3;
  const uint64_t p2 = (uint64_t)2939745 * n2;
  *y = 100 * c + (uint32_t)(p2 >> 32);
  *ny = (uint32_t)p2 / 2939745 / 4;
}

inline void julian_march_day(int ird, uint32_t* y, uint32_t* ny) {
  const uint32_t n1 = 4 * ((uint32_t)ird + 307 + 1461 * (FAST_SHIFT_YEARS / 4)) + 3;
  *y = n1 / 1461;
  *ny = n1 % 1461 / 4;
}

inline void ird_to_gregorian_fast(int ird, int* year, int* month, int* day) {
  uint32_t y, ny;
  gregorian_march_day(ird, &y, &ny);
  march_month_day(ny, y, year, month, day);
}

inline void ird_to_julian_fast(int ird, int* year, int* month, int* day) {
  uint32_t y, ny;
  julian_march_day(ird, &y, &ny);
  march_month_day(ny, y, year, month, day);
}

DTSTAT dat_dt_arr2ird_any(int* irdp, const int* dt_arr, UINT cal);
DTSTAT dat_ird2dt_arr_any(int* date_ar, int ird, UINT cal);

// march_days of each month 1 .. 12 (January and February as months 13 and
// 14 of the year before): one load where the fields' loop is bound by its
// instructions' count.
inline constexpr auto MONTH_MARCH_DAYS = [] {
  std::array<uint16_t, 13> t{};
  for (uint32_t month = 1; month <= 12; month++) t[month] = (uint16_t)march_days(month < 3 ? month + 12 : month);
  return t;
}();

// Both calendars' counts, then the calendar's choice as a select: dates on
// either side of a switch-over come in any mix, and a mispredicted branch
// costs more than the second count. With days 1 to 31, a date lies before
// a switch-over's date exactly when its Gregorian count does.
inline DTSTAT dat_dt_arr2ird(int* irdp, const int* dt_arr, UINT cal) {
  const int year = dt_arr[0], month = dt_arr[1], day = dt_arr[2];
  const uint32_t y = march_shifted_year(year, month);
  if (cal - 1 > 3 || y > FAST_MARCH_YEARS || (uint32_t)month - 1 > 11 || (uint32_t)day - 1 > 30) [[unlikely]]
    return dat_dt_arr2ird_any(irdp, dt_arr, cal);
  // Gregorian counts of the last Julian dates and of the gaps' last dates.
  static constexpr int julian_to[5] = {0, 577725, INT_MIN, INT_MAX, 639785};
  static constexpr int gap_to[5] = {0, 577735, INT_MIN, INT_MAX, 639796};
  const uint32_t c = y / 100;
  const uint32_t days = 1461 * y / 4 + MONTH_MARCH_DAYS[month] + (uint32_t)day;
  const int g = (int)(days - c + c / 4 - (306 + 146097 * FAST_CYCLES));
  const int j = (int)(days - (308 + 1461 * (FAST_SHIFT_YEARS / 4)));
  // The gap's days (none in calendars 2 and 3) are rare: the general form
  // answers them.
  if ((uint32_t)g - (uint32_t)julian_to[cal] - 1 < (uint32_t)gap_to[cal] - (uint32_t)julian_to[cal]) [[unlikely]]
    return dat_dt_arr2ird_any(irdp, dt_arr, cal);
  *irdp = g <= julian_to[cal] ? j : g;
  return 0;
}

inline DTSTAT dat_ird2dt_arr(int* date_ar, int ird, UINT cal) {
  if (cal - 1 > 3 || !fast_ird(ird)) [[unlikely]]
    return dat_ird2dt_arr_any(date_ar, ird, cal);
  static constexpr int switch_at[5] = {0, SWITCH_JG, INT_MIN, INT_MAX, SWITCH_ENGLISH};
  const bool greg = cal == 2 || ird > switch_at[cal];
  uint32_t gy, gny, jy, jny;
  gregorian_march_day(ird, &gy, &gny);
  julian_march_day(ird, &jy, &jny);
  march_month_day(greg ? gny : jny, greg ? gy : jy, &date_ar[0], &date_ar[1], &date_ar[2]);
  for (int i = 3; i < 8; i++) date_ar[i] = 0;
  date_ar[8] = DT_NO_ZONE;
  return 0;
}
