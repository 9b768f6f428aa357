// Day numbers of the five calendars, weekdays and ISO week dates.
#include <climits>

#include "engine/date/dint.h"

namespace {

// 0 Julian side, 1 Gregorian side, -1 a gap or an unknown calendar.
int side_of(int y, int m, int d, UINT cal) {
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

DTSTAT weekday_of(int ird) {
  int w = (int)floor_mod(ird, 7);
  return w == 0 ? 7 : w;
}

}  // namespace

DTSTAT dat_dt_arr2ird(int* irdp, const int* dt_arr, UINT cal) {
  const int y = dt_arr[0], m = dt_arr[1], d = dt_arr[2];
  if (cal - 1 > 3 || !fast_date(y, m)) {
    int side = side_of(y, m, d, cal);
    if (side < 0) {
      *irdp = 0;
      return DT_INVALID;
    }
    *irdp = side ? gregorian_ird(y, m, d) : julian_ird(y, m, d);
    return 0;
  }
  // Both rules, then the calendar's choice as a select: dates on either side
  // of a switch-over come in any mix, and a mispredicted branch costs more
  // than the Julian count.
  static const long julian_to[5] = {0, 15821004L, LONG_MIN, LONG_MAX, 17520902L};
  static const long gap_to[5] = {0, 15821014L, LONG_MIN, LONG_MAX, 17520913L};
  const long key = (long)y * 10000 + m * 100 + d;
  const bool after = y > 1752 && cal != 3;  // after both switches
  const bool julian = !after & (key <= julian_to[cal]);
  const bool gap = !after & !julian & (key <= gap_to[cal]);
  const int g = gregorian_ird_fast(y, m, d), j = julian_ird_fast(y, m, d);
  const int jmask = -(int)julian, gapmask = -(int)gap;
  *irdp = (g ^ ((g ^ j) & jmask)) & ~gapmask;
  return DT_INVALID & gapmask;
}

DTSTAT dat_dt2ird(int* irdp, const CNUM* datetime, UINT cal) {
  int a[DT_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(a, datetime, nullptr);
  if (st || a[0] == 0) {  // no date (a time of day has year 0)
    *irdp = 0;
    return st | DT_INVALID;
  }
  return dat_dt_arr2ird(irdp, a, cal);
}

DTSTAT dat_dt2rd(CNUM* rd, const CNUM* datetime, UINT cal) {
  int ird = 0;
  DTSTAT st = dat_dt2ird(&ird, datetime, cal);
  int_to_dec(rd, ird);
  return st;
}

DTSTAT dat_dt_arr2epoch(int* side, const int* dt_arr, UINT cal) {
  int s = side_of(dt_arr[0], dt_arr[1], dt_arr[2], cal);
  *side = s < 0 ? 666 : s ? 1 : -1;
  return s < 0 ? DT_INVALID : 0;
}

DTSTAT dat_ird2jpg_arr(int* date_ar, int ird, UINT cal) {
  int y, m, d;
  if (cal == 3)
    ird_to_julian(ird, &y, &m, &d);
  else
    ird_to_gregorian(ird, &y, &m, &d);
  set_date_array(date_ar, y, m, d);
  return 0;
}

DTSTAT dat_ird2dt_arr(int* date_ar, int ird, UINT cal) {
  static const int switch_at[5] = {0, SWITCH_JG, INT_MIN, INT_MAX, SWITCH_ENGLISH};
  if (cal - 1 > 3) return DT_INVALID;
  const bool greg = cal == 2 || ird > switch_at[cal];
  if (!fast_ird(ird)) return dat_ird2jpg_arr(date_ar, ird, greg ? 2 : 3);
  // Both rules and a select, as above.
  int gy, gm, gd, jy, jm, jd;
  ird_to_gregorian_fast(ird, &gy, &gm, &gd);
  ird_to_julian_fast(ird, &jy, &jm, &jd);
  const int jmask = (int)greg - 1;
  set_date_array(date_ar, gy ^ ((gy ^ jy) & jmask), gm ^ ((gm ^ jm) & jmask), gd ^ ((gd ^ jd) & jmask));
  return 0;
}

namespace {

DTSTAT rd_to_dt(CNUM* dt, const CNUM* rd, UINT cal, bool switched) {
  if (cal < 1 || cal > 4) {
    dt[0] = 0;
    return DT_INVALID;
  }
  int32_t ird = 0;
  MSTAT ms = ctml2bin(&ird, rd);
  if (ms & (MS_UNDEF | MS_OVERFLOW)) {
    dt[0] = 0;
    return ms & MS_UNDEF ? DT_INVALID : DT_RANGE;
  }
  int a[DT_ARRAY_LEN];
  if (switched)
    dat_ird2dt_arr(a, ird, cal);
  else
    dat_ird2jpg_arr(a, ird, cal);
  return dat_compose_dt(dt, nullptr, a);
}

}  // namespace

DTSTAT dat_rd2jpg(CNUM* jpgdate, const CNUM* rd, UINT cal) { return rd_to_dt(jpgdate, rd, cal, false); }
DTSTAT dat_rd2dt(CNUM* dt, const CNUM* rd, UINT cal) { return rd_to_dt(dt, rd, cal, true); }

DTSTAT dat_dow(int* dowp, const CNUM* dt, UINT cal) {
  int ird = 0;
  DTSTAT st = dat_dt2ird(&ird, dt, cal);
  if (st) return st;
  *dowp = (int)weekday_of(ird);
  return 0;
}

// ISO 8601: the week belongs to the year of its Thursday.
DTSTAT dat_dt_arr2iso(int* isoyearp, int* isoweekp, int* dowp, const int* dt_arr, UINT cal) {
  int ird = 0;
  if (dt_arr[0] == 0) return DT_INVALID;
  DTSTAT st = dat_dt_arr2ird(&ird, dt_arr, cal);
  if (st) return st;
  int w = (int)weekday_of(ird);
  int thursday = ird + 4 - w;
  int y, m, d;
  ird_to_gregorian(thursday, &y, &m, &d);
  int jan1 = gregorian_ird(y, 1, 1);
  *isoyearp = y;
  *isoweekp = (thursday - jan1) / 7 + 1;
  *dowp = w;
  return 0;
}

DTSTAT dat_dt2iso(int* isoyearp, int* isoweekp, int* dowp, const CNUM* dt, UINT cal) {
  int a[DT_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(a, dt, nullptr);
  if (st) return st;
  return dat_dt_arr2iso(isoyearp, isoweekp, dowp, a, cal);
}
