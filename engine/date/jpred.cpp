// Validity tests of datetimes, times, zones and intervals.
#include <cstring>

#include "engine/date/dint.h"

namespace {

bool ymd_ok(int y, int m, int d, bool leap) {
  return y != 0 && m >= 1 && m <= 12 && d >= 1 && d <= month_lengths(leap)[m];
}

// A day of a calendar with a switch: Julian up to (sy, sm, sd), a gap of
// `gap` days, Gregorian afterwards.
bool switch_ok(int y, int m, int d, int sy, int sm, int sd, int gap) {
  long key = (long)y * 10000 + m * 100 + d, last = (long)sy * 10000 + sm * 100 + sd;
  if (key <= last) return ymd_ok(y, m, d, dat_is_julian_leap_year(y));
  if (key <= last + gap) return false;
  return ymd_ok(y, m, d, dat_is_pg_leap_year(y));
}

bool cal_date_ok(int y, int m, int d, UINT cal) {
  switch (cal) {
    case 1: return switch_ok(y, m, d, 1582, 10, 4, 10);
    case 2: return ymd_ok(y, m, d, dat_is_pg_leap_year(y));
    case 3: return ymd_ok(y, m, d, dat_is_julian_leap_year(y));
    case 4: return switch_ok(y, m, d, 1752, 9, 2, 11);
    default: return false;
  }
}

// The value's fields when it is a well-formed decimal that stops at the
// microsecond; false otherwise.
bool exact_fields(const CNUM* x, int* f, I128* u = nullptr) {
  I128 v;
  bool exact;
  if (!x || xc_is_invalid(x, 0) || !dec_to_micro(x, &v, &exact) || !exact) return false;
  micro_to_fields(v, f);
  if (u) *u = v;
  return true;
}

bool special_byte(CNUM b) { return b == 0x00 || b == 0x01 || b == 0x7F || b == 0x81 || b == 0xFF; }

bool time_fields_ok(const int* f, bool leap_second) {
  return f[3] <= 23 && f[4] <= 59 && f[5] <= (leap_second ? 60 : 59);
}

}  // namespace

UINT dat_dt_broadtype(const CNUM* dt) {
  if (dt[0] >= 0x80 && dt[0] <= 0xC3) return 9;
  int k = dk_exp(dt);
  int n = (int)strnlen((const char*)dt + 1, 41);
  if (k - 2 >= 1 && k - 2 <= n && dt[k - 2] == 0x71) return 2;
  return 5;
}

namespace {

// The year, month and day of a datetime in f; false when it has none.
bool date_fields(const CNUM* date, int* f) {
  I128 u;
  if (!date || !dec_to_micro(date, &u)) return false;
  micro_to_fields(u, f);
  return true;
}

}  // namespace

UINT dat_is_valid_julian_date(const CNUM* date) {
  int f[7];
  return date_fields(date, f) && ymd_ok(f[0], f[1], f[2], dat_is_julian_leap_year(f[0]));
}

UINT dat_is_valid_pg_date(const CNUM* date) {
  int f[7];
  return date_fields(date, f) && ymd_ok(f[0], f[1], f[2], dat_is_pg_leap_year(f[0]));
}

UINT dat_is_valid_cal_date(const CNUM* date, UINT cal) {
  int f[7];
  return date_fields(date, f) && cal_date_ok(f[0], f[1], f[2], cal);
}

UINT dat_is_valid_date(const CNUM* dt, UINT cal) {
  int f[7];
  if (!dt || special_byte(dt[0]) || !exact_fields(dt, f)) return 0;
  // hour 99 and nothing below it; year 0, zero and times fail the calendar
  if (f[3] != 99 || f[4] || f[5] || f[6]) return 0;
  return cal_date_ok(f[0], f[1], f[2], cal);
}

UINT dat_is_valid_time(const CNUM* dt) {
  int f[7];
  I128 u;
  if (!dt || !(dt[0] >= 0x80 && dt[0] <= 0xC3) || dt[0] == 0x81 || !exact_fields(dt, f, &u)) return 0;
  return time_fields_ok(f, true);
}

UINT dat_is_valid_timestamp(const CNUM* dt, UINT cal) {
  int f[7];
  if (!dt || special_byte(dt[0]) || !exact_fields(dt, f)) return 0;
  // a value of year 0 (between the two bounds) or a time of day has no date
  if (f[0] == 0) return 0;
  return f[3] != 99 && time_fields_ok(f, true) && cal_date_ok(f[0], f[1], f[2], cal);
}

// Zones are whole minutes: a seconds digit is refused for both signs.
UINT dat_is_valid_tz(const CNUM* tz) {
  if (!tz) return 0;
  if (tz[0] == 0x80) return tz[1] == 0;
  if (tz[0] == 0x00 || tz[0] == 0x01 || tz[0] == 0xFF || (tz[0] >= 0x3F && tz[0] <= 0xC1)) return 0;
  I128 u;
  bool exact;
  if (xc_is_invalid(tz, 0) || !dec_to_micro(tz, &u, &exact) || !exact) return 0;
  return u % (100 * MICRO) == 0;
}

UINT dat_is_valid_dtv(const CNUM* dtv) {
  if (!dtv || special_byte(dtv[0])) return 0;
  if (dtv[0] == 0x80) return dtv[1] == 0;
  I128 u;
  bool exact;
  if (xc_is_invalid(dtv, 0) || !dec_to_micro(dtv, &u, &exact) || !exact) return 0;
  if (u < 0) u = -u;
  int64_t r = (int64_t)(u % (I128)(1000000LL * MICRO));  // below one day's fields
  int h = (int)(r / 10000000000LL), m = (int)(r / 100000000 % 100), s = (int)(r / MICRO % 100);
  return h <= 23 && m <= 59 && s <= 59;
}

DTSTAT dat_validate(const UINT* dttypep, const CNUM* dt, const CNUM* tz, UINT cal) {
  if (!dttypep || !dt || dk_null(dt)) return DT_INVALID;
  UINT bt = dat_dt_broadtype(dt);
  bool zone = tz && tz[0] != 0;
  UINT kind = *dttypep, res = 0;
  UINT family = bt;  // 2 date, 5 timestamp, 9 time
  switch (kind) {
    case 1: res = family + 1 + zone; break;
    case 2:
    case 5:
    case 9: res = family == kind ? family + 1 + zone : 0; break;
    case 3:
    case 6:
    case 10: res = family + 1 == kind && !zone ? kind : 0; break;
    case 4:
    case 7:
    case 11: res = family + 2 == kind && zone ? kind : 0; break;
    default: res = 0;
  }
  if (!res) return DT_INVALID;
  if ((res == 4 || res == 7 || res == 11) && !dat_is_valid_tz(tz)) return DT_INVALID;
  bool ok = res <= 4 ? dat_is_valid_date(dt, cal) : res <= 7 ? dat_is_valid_timestamp(dt, cal) : dat_is_valid_time(dt);
  return ok ? 0 : DT_INVALID;
}

UINT dat_is_valid_num(const CNUM* x) { return x && xc_is_invalid(x, 0) == 0; }

UINT dat_is_valid_integer(const CNUM* x) {
  if (!x || x[0] == 0) return 0;
  if (x[0] == 0x80) return x[1] == 0;
  if (!dat_is_valid_num(x) || x[0] == 0xFF || x[0] == 0x01) return 0;
  int n = (int)strnlen((const char*)x + 1, 41);
  return n <= dk_exp(x);
}
