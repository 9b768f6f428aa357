// Datetimes and intervals taken apart into field arrays and composed again.
#include <climits>
#include <cstring>

#include "engine/date/dint.h"

namespace {

// Saturates instead of wrapping, for day and hour counts wider than an int.
int clamp_int(I128 v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; }

}  // namespace

// The array is filled with zeros and the zone before datetime is looked at, so it is defined after
// a failure too. The status of the zone's own parse is dropped; a bad zone reads as offset 0.
DTSTAT dat_parse_dt(int* dt_ary, const CNUM* datetime, const CNUM* timezone) {
  for (int i = 0; i < DT_ARRAY_LEN; i++) dt_ary[i] = 0;
  dt_ary[8] = DT_NO_ZONE;
  if (timezone && timezone[0]) {
    int z[DTV_ARRAY_LEN];
    dat_parse_dtv(z, timezone);
    dt_ary[7] = clamp_int((I128)z[0] * 24 + z[1]);
    dt_ary[8] = z[2];
  }
  if (!datetime) return DT_INVALID;
  const CNUM e = datetime[0];
  // Accepts magnitudes below 10^16. The null decimal and both infinities have first bytes outside
  // these bounds and so answer DT_RANGE.
  if (e < 0x38 || e > 0xC8) return DT_RANGE;
  if (e == 0x80) return 0;
  if (e > 0x80 && e < 0xBE) return DT_INVALID;  // nothing at the microsecond or above
  I128 u;
  if (!dec_to_micro(datetime, &u)) return DT_INVALID;
  int f[7];
  micro_to_fields(u, f);
  if (u >= 0 && f[3] == 99) f[4] = f[5] = f[6] = 0;  // a date: nothing below the marker
  if (f[5] == 60) f[5] = 59;
  for (int i = 0; i < 7; i++) dt_ary[i] = f[i];
  return 0;
}

// The fields share the interval's sign. They are split by digit position only, so 99 hours may
// come out; dat_clean_dtv_array does the carrying.
DTSTAT dat_parse_dtv(int* dtv_ary, const CNUM* dtv) {
  for (int i = 0; i < DTV_ARRAY_LEN; i++) dtv_ary[i] = 0;
  if (!dtv) return DT_INVALID;
  const CNUM e = dtv[0];
  // The bound of 10^14 leaves fewer than 10^8 days, which fits the int below.
  if (e < 0x39 || e > 0xC7) return DT_RANGE;
  if (e == 0x80) return 0;
  if (e > 0x80 ? e < 0xBE : e > 0x42) return DT_INVALID;  // magnitude below the microsecond
  I128 u;
  if (!dec_to_micro(dtv, &u)) return DT_INVALID;
  bool neg = u < 0;
  if (neg) u = -u;
  const int sign = neg ? -1 : 1;
  const I128 days = u / ((I128)1000000 * MICRO);
  // Example: 1021530.5 has days = 1 and r = 21530500000, giving 2 hours, 15 minutes, 30 seconds
  // and 500000 microseconds.
  int64_t r = (int64_t)(u - days * ((I128)1000000 * MICRO));  // the fields below the days
  dtv_ary[0] = sign * (int)days;
  dtv_ary[1] = sign * (int)(r / 10000000000LL);
  dtv_ary[2] = sign * (int)(r / 100000000 % 100);
  dtv_ary[3] = sign * (int)(r / MICRO % 100);
  dtv_ary[4] = sign * (int)(r % MICRO);
  return 0;
}

DTSTAT dat_compose_dt(CNUM* datetime, CNUM* timezone, int* dt_ary) {
  int* f = dt_ary;
  // a leap second exists only at the end of June and of December
  if (f[5] == 60 && f[3] == 23 && f[4] == 59 && ((f[1] == 6 && f[2] == 30) || (f[1] == 12 && f[2] == 31)))
    f[5] = 59;
  I128 u = fields_to_micro(f);
  if (u >= (I128)10000000000000000LL * MICRO || u <= -(I128)10000000000000000LL * MICRO) {
    datetime[0] = 0;
    return DT_RANGE;
  }
  micro_to_dec(datetime, u);
  if (!timezone) return 0;
  // The zone is written only once the datetime was in range; without one it becomes the null
  // decimal.
  if (f[8] == DT_NO_ZONE) {
    timezone[0] = 0;
    return 0;
  }
  // Whole days are split off the hours again, with the sign kept on every part: hours 29 and
  // minutes 0 give 1050000, hours -5 and minutes -30 give -53000.
  int64_t h = f[7], m = f[8], z;
  if (h >= 0 && m >= 0)
    z = (h / 24) * 1000000 + (h % 24) * 10000 + m * 100;
  else
    z = m * 100 - ((h < 0 ? -h : h) % 24) * 10000 - ((h < 0 ? -h : h) / 24) * 1000000;
  int_to_dec(timezone, z);
  return 0;
}

// Does no carrying: fields must already be in range and of one sign, otherwise they run into their
// neighbours' digits.
DTSTAT dat_compose_dtv(CNUM* dtv, int* dtv_ary) {
  const int* f = dtv_ary;
  I128 u = ((I128)f[0] * 1000000 + (I128)f[1] * 10000 + (I128)f[2] * 100 + f[3]) * MICRO + f[4];
  micro_to_dec(dtv, u);
  return 0;
}

// Sums everything into one signed count and splits its magnitude again, so that the fields come
// out in range and with a single sign. A day count too large for an int saturates, and the status
// stays 0.
DTSTAT dat_clean_dtv_array(int* dtv_ary) {
  int* f = dtv_ary;
  // the total in microseconds: no field sum can overflow 128 bits
  I128 t = ((((I128)f[0] * 24 + f[1]) * 60 + f[2]) * 60 + f[3]) * MICRO + f[4];
  const int sign = t < 0 ? -1 : 1;
  if (t < 0) t = -t;
  f[4] = sign * (int)(t % MICRO), t /= MICRO;
  f[3] = sign * (int)(t % 60), t /= 60;
  f[2] = sign * (int)(t % 60), t /= 60;
  f[1] = sign * (int)(t % 24), t /= 24;
  f[0] = clamp_int(sign * t);
  return 0;
}
