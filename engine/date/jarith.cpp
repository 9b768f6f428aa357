// Date arithmetic: intervals and months added to datetimes, differences,
// interval sums and multiples, and the shift between time zones.
#include <climits>
#include <cstring>

#include "engine/date/dint.h"
#include "engine/tst/terror.h"

namespace {

// Indexed by dat_arith's what: 1 adds or multiplies, 0 subtracts or divides. Entry 2, the
// difference of two datetimes, is not read.
constexpr uint8_t what2op[9] = {1, 0, 0, 1, 0, 1, 0, 1, 0};

// |value| < 10^14: a result of arithmetic on datetimes and intervals.
bool arith_range(const CNUM* x) { return x[0] >= 0x39 && x[0] <= 0xC7; }

// Failure exit of the routines below: a first byte of 0 makes the result the null decimal, so z
// must be writable.
DTSTAT empty(CNUM* z, DTSTAT st) {
  z[0] = 0;
  return st;
}

// Time of day of a field array in microseconds (a date's marker counts 0).
int64_t time_of_day(const int* f) {
  int h = f[3] == 99 ? 0 : f[3];
  return (((int64_t)h * 60 + f[4]) * 60 + f[5]) * MICRO + f[6];
}

// Expects tod in 0 .. DAY_MICRO - 1. Callers first take out whole days with floor_div, so the hour
// ends up at 23 or less and no field turns negative.
void set_time_of_day(int* f, int64_t tod) {
  f[6] = (int)(tod % MICRO), tod /= MICRO;
  f[5] = (int)(tod % 60), tod /= 60;
  f[4] = (int)(tod % 60), tod /= 60;
  f[3] = (int)tod;
}

// A date array of day number ird in cal with the time of day tod.
DTSTAT date_at(int* f, int64_t ird, UINT cal) {
  // The sum of a day number and a day count is 64 bits wide; this test comes before the cast to
  // int, which could otherwise change the value.
  if (ird <= INT_MIN / 2 || ird >= INT_MAX / 2) return DT_RANGE;
  return dat_ird2dt_arr(f, (int)ird, cal);
}

// Dates skipped by the switch-over, both ends included: 5 to 14 October 1582 in calendar 1, 3 to
// 13 September 1752 in calendar 4. Month arithmetic needs this test because it sets fields
// directly instead of going through a day number.
bool gap_date(const int* f, UINT cal) {
  long key = (long)f[0] * 10000 + f[1] * 100 + f[2];
  return (cal == 1 && key >= 15821005L && key <= 15821014L) || (cal == 4 && key >= 17520903L && key <= 17520913L);
}

}  // namespace

DTSTAT dat_change_tz(CNUM* newdt, const CNUM* newtz, const CNUM* dt, const CNUM* tz, UINT cal) {
  if (!newdt) return DT_INVALID;
  if (!dt) return empty(newdt, DT_INVALID);
  // Identical zone bytes mean no shift, so dt is copied without being parsed or checked.
  if (newtz && tz && strcmp((const char*)newtz, (const char*)tz) == 0) {
    cn_copy_bounded(newdt, dt);
    return 0;
  }
  const UINT bt = dat_dt_broadtype(dt);
  int f[DT_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(f, dt, tz);
  if (st) return empty(newdt, st);
  if (bt == 2) {  // a date has no time to shift
    cn_copy_bounded(newdt, dt);
    return 0;
  }
  int z[DTV_ARRAY_LEN] = {0, 0, 0, 0, 0};
  // A new zone that is out of range is tolerated: dat_parse_dtv has zeroed z before it answers
  // DT_RANGE, so the shift goes to offset 0, as for a null zone. Other failures stay in st and
  // blank the result in dat_shift_fields.
  if (newtz && newtz[0]) st |= dat_parse_dtv(z, newtz) & ~DT_RANGE;
  return dat_shift_fields(newdt, f, bt, ((int64_t)z[0] * 24 + z[1]) * 60 + z[2], st, cal);
}

DTSTAT dat_shift_fields(CNUM* newdt, int* f, UINT bt, int64_t to, DTSTAT st, UINT cal) {
  // Both offsets are in minutes; a datetime without a zone counts as offset 0.
  int64_t from = f[8] == DT_NO_ZONE ? 0 : (int64_t)f[7] * 60 + f[8];
  int ird = 0;
  if (bt != 9) st |= dat_dt_arr2ird(&ird, f, cal);
  if (st) return empty(newdt, st);
  int64_t tod = time_of_day(f) + (to - from) * 60 * MICRO;
  // The floor makes the carry right in both directions. 00:30 moved by -60 minutes gives -30
  // minutes, so carry is -1 and the time 23:30 of the day before; truncation would give carry 0
  // and a negative time.
  int64_t carry = floor_div(tod, DAY_MICRO);
  tod -= carry * DAY_MICRO;
  // A bare time has no day to take the carry, so it wraps around midnight.
  if (bt == 9) {
    f[0] = f[1] = f[2] = 0;
  } else {
    // date_at overwrites hour to zone as well, hence the scratch array: only year, month and day
    // are taken over into f.
    int g[DT_ARRAY_LEN];
    st |= date_at(g, ird + carry, cal);
    if (st) return empty(newdt, st);
    f[0] = g[0], f[1] = g[1], f[2] = g[2];
  }
  set_time_of_day(f, tod);
  f[8] = DT_NO_ZONE;
  st |= dat_compose_dt(newdt, nullptr, f);
  if (st) newdt[0] = 0;
  return st;
}

DTSTAT dat_addsub_dt_dtv(CNUM* zdt, const CNUM* dt, const CNUM* dtv, UINT what, UINT cal) {
  if (!dt || !dtv || !dt[0] || !dtv[0]) return empty(zdt, DT_INVALID);
  // A zero interval returns the datetime as it stands, before any parsing or calendar check.
  if (dtv[0] == 0x80) {
    cn_copy_bounded(zdt, dt);
    return 0;
  }
  const UINT bt = dat_dt_broadtype(dt);
  int f[DT_ARRAY_LEN], v[DTV_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(f, dt, nullptr);
  st |= dat_parse_dtv(v, dtv);
  if (st) return empty(zdt, st);
  if (what != 1)
    for (int& x : v) x = -x;
  // a date moves by whole days only
  if (bt == 2 && (v[1] || v[2] || v[3] || v[4] || f[4] || f[5] || f[6])) return empty(zdt, DT_INVALID);
  int ird = 0;
  if (bt != 9) st |= dat_dt_arr2ird(&ird, f, cal);
  if (st) return empty(zdt, st);
  // Only the parts below a day enter here; v[0] is added to the day number further down. With
  // fields of either sign the sum may be negative or exceed a day, which the floored carry
  // settles.
  int64_t tod = time_of_day(f) + (((int64_t)v[1] * 60 + v[2]) * 60 + v[3]) * MICRO + v[4];
  int64_t carry = floor_div(tod, DAY_MICRO);
  tod -= carry * DAY_MICRO;
  if (bt != 9) {
    int g[DT_ARRAY_LEN];
    // Moving by day number steps over a calendar's gap: in calendar 1, 4 October 1582 is day
    // 577735, and one day more is 577736, which reads back as 15 October.
    st |= date_at(g, (int64_t)ird + v[0] + carry, cal);
    if (st) return empty(zdt, st);
    f[0] = g[0], f[1] = g[1], f[2] = g[2];
  } else {
    f[0] = f[1] = f[2] = 0;
  }
  set_time_of_day(f, tod);
  // set_time_of_day has put hour 0 here; without the marker 99 the result would read as midnight
  // of that day, not as a date.
  if (bt == 2) f[3] = 99;
  st |= dat_compose_dt(zdt, nullptr, f);
  // Tighter than the limit of dat_compose_dt, which accepts magnitudes up to 10^16.
  if (!st && !arith_range(zdt)) st |= DT_RANGE;
  if (st) zdt[0] = 0;
  return st;
}

DTSTAT dat_addsub_dt_ymv(CNUM* zdt, const CNUM* dt, const CNUM* ymv, UINT what, UINT cal) {
  if (!dt || !ymv || !dt[0]) return empty(zdt, DT_INVALID);
  if (ymv[0] == 0x80) {
    cn_copy_bounded(zdt, dt);
    return 0;
  }
  int f[DT_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(f, dt, nullptr);
  int32_t n = 0;
  MSTAT ms = ctml2bin(&n, ymv);
  // a null count is invalid, an infinite or too large one out of range; a
  // dropped fraction is no failure
  if (ms & MS_UNDEF) st |= DT_INVALID;
  if (ms & MS_OVERFLOW) st |= DT_RANGE;
  // Year 0 is what a bare time parses to, and months cannot be added to it.
  if (st || f[0] == 0) return empty(zdt, st | (f[0] == 0 ? DT_INVALID : 0));
  // months counted on astronomical years: January of 1 minus a month is
  // December of −1
  int64_t months = (int64_t)astro_year(f[0]) * 12 + (f[1] - 1) + (what == 1 ? (int64_t)n : -(int64_t)n);
  // Floored, so the month index stays 0 to 11 before year 1 too. January of year 1 minus one
  // month: 12 - 1 = 11, y = 0, which is civil year -1, month 12.
  int64_t y = floor_div(months, 12);
  if (y < -1000000 || y > 1000000) return empty(zdt, DT_RANGE);
  f[0] = civil_year((int)y);
  f[1] = (int)(months - y * 12) + 1;
  int len = month_lengths(dat_is_leap_year(f[0], cal))[f[1]];
  // The day is cut to the new month's length: 31 March 2024 minus one month becomes 29 February.
  // Adding the month back therefore gives 29 March, not the 31st.
  if (f[2] > len) f[2] = len;
  if (gap_date(f, cal)) return empty(zdt, DT_INVALID);
  st |= dat_compose_dt(zdt, nullptr, f);
  if (st) zdt[0] = 0;
  return st;
}

DTSTAT dat_sub_dt_dt(CNUM* dtv, const CNUM* xdt, const CNUM* ydt, UINT cal) {
  if (!xdt || !ydt || !xdt[0] || !ydt[0]) return empty(dtv, DT_INVALID);
  // The first operand alone decides whether this is a difference of times, in which case no day
  // numbers are computed.
  const UINT bt = dat_dt_broadtype(xdt);
  int x[DT_ARRAY_LEN], y[DT_ARRAY_LEN];
  DTSTAT st = dat_parse_dt(x, xdt, nullptr) | dat_parse_dt(y, ydt, nullptr);
  int xd = 0, yd = 0;
  if (!st && bt != 9) st |= dat_dt_arr2ird(&xd, x, cal) | dat_dt_arr2ird(&yd, y, cal);
  if (st) return empty(dtv, st);
  int v[DTV_ARRAY_LEN] = {bt == 9 ? 0 : xd - yd, (x[3] == 99 ? 0 : x[3]) - (y[3] == 99 ? 0 : y[3]), x[4] - y[4],
                          x[5] - y[5], x[6] - y[6]};
  // The raw differences have mixed signs: 2 January 01:00 minus 1 January 23:00 is 1 day and -22
  // hours, which cleaning turns into 2 hours.
  dat_clean_dtv_array(v);
  if (bt == 9) v[0] = 0;
  dat_compose_dtv(dtv, v);
  if (!arith_range(dtv)) return empty(dtv, DT_RANGE);
  return 0;
}

DTSTAT dat_addsub_dtv(CNUM* zdtv, const CNUM* xdtv, const CNUM* ydtv, UINT what) {
  int x[DTV_ARRAY_LEN], y[DTV_ARRAY_LEN];
  DTSTAT st = dat_parse_dtv(x, xdtv) | dat_parse_dtv(y, ydtv);
  // An operand that fails to parse counts as zero here, since its fields were zeroed first. The
  // result is still written, so callers must look at the status and not for a null decimal.
  for (int i = 0; i < DTV_ARRAY_LEN; i++) x[i] = what == 1 ? x[i] + y[i] : x[i] - y[i];
  dat_clean_dtv_array(x);
  dat_compose_dtv(zdtv, x);
  if (!arith_range(zdtv)) st |= DT_RANGE;
  return st;
}

DTSTAT dat_muldiv_dtv(CNUM* zdtv, const CNUM* xdtv, const CNUM* k, UINT what) {
  if (!xdtv || !k || !xdtv[0] || !k[0]) return empty(zdtv, DT_INVALID);
  // This exit leaves zdtv untouched.
  if (what != 1 && k[0] == 0x80) return DT_DIVZERO;
  DTSTAT st = 0;
  CNUM f[CNUM_LEN];
  static const CNUM one[3] = {0xC1, 0x0F, 0};
  // Division multiplies by the reciprocal 1/k, so both operations share the path below. The
  // reciprocal may be cut short; the rounding to microseconds absorbs that: 1 day / 3 comes to
  // 28799.99… seconds and rounds to 8 hours.
  MSTAT ms = what == 1 ? (cn_copy_bounded(f, k), xc_is_invalid(k, 0) ? MS_UNDEF : 0) : cdiv(f, one, k);
  if (ms & ~(MSTAT)(MS_UNDERFLOW | MS_CUT)) st |= DT_DECIMAL;
  if (!f[0]) return empty(zdtv, st | DT_DECIMAL);
  // The sign is taken now because everything below works on magnitudes.
  const bool neg = (xdtv[0] < 0x80) != (f[0] < 0x80);
  // Zero is tested before the infinities, so zero times infinity is zero.
  if (xdtv[0] == 0x80 || f[0] == 0x80) {
    zdtv[0] = 0x80, zdtv[1] = 0;
    return st;
  }
  if (xdtv[0] == 0xFF || xdtv[0] == 0x01 || f[0] == 0xFF || f[0] == 0x01) {
    zdtv[0] = neg ? 0x01 : 0xFF, zdtv[1] = 0;
    return st;
  }
  int v[DTV_ARRAY_LEN];
  st |= dat_parse_dtv(v, xdtv);
  if (st & (DT_INVALID | DT_RANGE)) return empty(zdtv, st);
  for (int& x : v) x = x < 0 ? -x : x;
  // The decimal form of an interval is not linear (1 day is 1000000, 23 hours 230000), so it has
  // to become one plain count before it can be scaled.
  I128 total = ((((I128)v[0] * 24 + v[1]) * 60 + v[2]) * 60 + v[3]) * MICRO + v[4];  // µs
  CNUM t[CNUM_LEN], af[CNUM_LEN], p[CNUM_LEN], r[CNUM_LEN];
  micro_to_dec(t, total);  // seconds
  ms = f[0] < 0x80 ? cneg(af, f) : (cn_copy_bounded(af, f), 0);
  ms |= cmul(p, t, af);
  if (ms & ~(MSTAT)(MS_UNDERFLOW | MS_CUT)) st |= DT_DECIMAL;
  // whole microseconds, half away from zero
  I128 us;
  bool exact;
  CNUM scaled[CNUM_LEN];
  cn_copy_bounded(scaled, p);
  // The first byte holds the base-100 exponent, so 3 more multiplies by 100^3.
  if (scaled[0] > 0x80 && scaled[0] < 0xFF) scaled[0] = (CNUM)(scaled[0] + 3);  // × 10^6
  ms = cround(r, scaled, 52, 0);
  // Results beyond 10^18 microseconds, about 11.5 million days, become an infinity of the right
  // sign together with DT_RANGE.
  if (p[0] == 0xFF || r[0] == 0xFF || !dec_to_micro(r, &us, &exact) || us / MICRO > (I128)1000000000000000000LL) {
    zdtv[0] = neg ? 0x01 : 0xFF, zdtv[1] = 0;
    return st | DT_RANGE;
  }
  // dec_to_micro scaled r by another 10^6, which is taken out again here.
  us /= MICRO;  // r is an integer count of microseconds
  I128 secs = us / MICRO;
  int w[DTV_ARRAY_LEN];
  w[4] = (int)(us % MICRO);
  w[3] = (int)(secs % 60), secs /= 60;
  w[2] = (int)(secs % 60), secs /= 60;
  w[1] = (int)(secs % 24), secs /= 24;
  I128 u = ((secs * 1000000 + (I128)w[1] * 10000 + (I128)w[2] * 100 + w[3]) * MICRO + w[4]);
  micro_to_dec(zdtv, neg ? -u : u);
  if (!arith_range(zdtv)) st |= DT_RANGE;
  return st;
}

DTSTAT dat_arith(CNUM* dst, const CNUM* src1, const CNUM* src2, UINT what, UINT cal) {
  switch (what) {
    case 0:
    case 1: return dat_addsub_dt_dtv(dst, src1, src2, what2op[what], cal);
    case 2: return dat_sub_dt_dt(dst, src1, src2, cal);
    case 3:
    case 4: return dat_addsub_dtv(dst, src1, src2, what2op[what]);
    case 5:
    case 6:
      // Tested ahead of the null checks in dat_muldiv_dtv, so a null interval divided by zero
      // answers DT_DIVZERO, not DT_INVALID.
      if (src2 && src2[0] == 0x80 && what == 6) return DT_DIVZERO;
      return dat_muldiv_dtv(dst, src1, src2, what2op[what]);
    case 7:
    case 8: return dat_addsub_dt_ymv(dst, src1, src2, what2op[what], cal);
    default: cor::error("dat_arith(): bad what: %u\n", what);
  }
}
