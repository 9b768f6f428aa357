// Day numbers of the five calendars, weekdays and ISO week dates.
#include "engine/date/dint.h"

namespace {

// Converts between datetimes, decimal day counts and ISO week dates, with an integer day number
// (ird) as the common middle. On the way in, calendar_side decides whether a date counts by the
// Julian or the Gregorian rule; on the way out, cal and the switch-over day decide it. The weekday
// is ird modulo 7 with 0 turned into 7, and the ISO week is built on that weekday.
DTSTAT weekday_of(int ird) {
  int w = (int)floor_mod(ird, 7);
  return w == 0 ? 7 : w;
}

}  // namespace

DTSTAT dat_dt_arr2ird_any(int* irdp, const int* dt_arr, UINT cal) {
  int side = calendar_side(dt_arr[0], dt_arr[1], dt_arr[2], cal);
  if (side < 0) {
    *irdp = 0;
    return DT_INVALID;
  }
  *irdp = side ? gregorian_ird(dt_arr[0], dt_arr[1], dt_arr[2]) : julian_ird(dt_arr[0], dt_arr[1], dt_arr[2]);
  return 0;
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

// A datetime that does not parse still writes a decimal zero into rd, so the status, not the
// value, tells failure from day 0.
DTSTAT dat_dt2rd(CNUM* rd, const CNUM* datetime, UINT cal) {
  int ird = 0;
  DTSTAT st = dat_dt2ird(&ird, datetime, cal);
  int_to_dec(rd, ird);
  return st;
}

DTSTAT dat_dt_arr2epoch(int* side, const int* dt_arr, UINT cal) {
  int s = calendar_side(dt_arr[0], dt_arr[1], dt_arr[2], cal);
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

DTSTAT dat_ird2dt_arr_any(int* date_ar, int ird, UINT cal) {
  bool greg;
  switch (cal) {
    case 2: greg = true; break;
    case 3: greg = false; break;
    // The switch day itself is still Julian, hence > and not >=. In this calendar the day after
    // 1582-10-04 comes out as 1582-10-15.
    case 1: greg = ird > SWITCH_JG; break;
    case 4: greg = ird > SWITCH_ENGLISH; break;
    default: return DT_INVALID;
  }
  return dat_ird2jpg_arr(date_ar, ird, greg ? 2 : 3);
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

// Calendars 1 and 4 come out Gregorian here even before their switch, since only cal 3 selects the
// Julian rule.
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
  // Friday 2021-01-01 has w = 5, so its Thursday is 2020-12-31. That is 365 days after 1 January
  // 2020, and 365 / 7 + 1 gives week 53 of 2020.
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
