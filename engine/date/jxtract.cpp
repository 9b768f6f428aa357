// Single fields of datetimes and intervals as decimal integers.
#include "engine/date/dint.h"

namespace {

// Reads one field, picked by elt, out of a datetime or an interval and writes it as a decimal
// integer through put_field, which empties the field on failure. A datetime with a zone is first
// shifted from the zero zone to that zone, so hour, day, weekday and ISO week are local ones; the
// zone's own hours and minutes are read without the shift.
const CNUM jxtract_zero_dec[2] = {0x80, 0};

DTSTAT put_field(CNUM* field, DTSTAT st, int64_t v) {
  if (st)
    field[0] = 0;
  else
    int_to_dec(field, v);
  return st;
}

}  // namespace

DTSTAT dat_dt_xfield(CNUM* field, const CNUM* dt, const CNUM* tz, UINT elt, UINT cal) {
  const bool zone = tz && tz[0];
  // Lead bytes 0x38 and 0xC8 stand for eight base-100 digits before the point: five for month to
  // second and three for a year of up to six digits. An empty value falls below the range.
  if (!dt || (!zone && (elt == 7 || elt == 8)) || dt[0] < 0x38 || dt[0] > 0xC8) return put_field(field, DT_INVALID, 0);
  if (elt == 7 || elt == 8) {
    int z[DTV_ARRAY_LEN];
    DTSTAT st = dat_parse_dtv(z, tz);
    return put_field(field, st, elt == 7 ? (int64_t)z[0] * 24 + z[1] : z[2]);
  }
  if (elt > 11) return put_field(field, 0, 0);
  CNUM local[CNUM_LEN];
  DTSTAT st = 0;
  if (zone) {
    st = dat_change_tz(local, tz, dt, jxtract_zero_dec, cal);
    if (!local[0]) return put_field(field, st | DT_INVALID, 0);
  } else {
    cn_copy_bounded(local, dt);
  }
  I128 u;
  bool exact;
  if (!dec_to_micro(local, &u, &exact) || (u >= 0 && !exact)) return put_field(field, st | DT_INVALID, 0);
  int f[7];
  micro_to_fields(u, f);
  if (u < 0 && f[5] == 60) f[5] = 59;
  const bool date = f[3] == 99;
  if (date) f[4] = f[5] = f[6] = 0;
  switch (elt) {
    case 3:
      if (date) st |= DT_INVALID;
      return put_field(field, st, f[3]);
    case 9: {
      int dow = 0;
      st |= dat_dow(&dow, local, cal);
      return put_field(field, st, dow);
    }
    case 10:
    case 11: {
      int y = 0, w = 0, d = 0;
      st |= dat_dt2iso(&y, &w, &d, local, cal);
      return put_field(field, st, elt == 10 ? w : y);
    }
    // Here elt is 0, 1, 2, 4, 5 or 6, so the index stays inside f.
    default: return put_field(field, st, f[elt]);
  }
}

DTSTAT dat_dtv_xfield(CNUM* field, const CNUM* dtv, UINT elt) {
  if (dtv && dtv[0] == 0x80) return put_field(field, 0, 0);
  if (!dtv || elt > 4) return put_field(field, DT_INVALID, 0);
  int a[DTV_ARRAY_LEN];
  DTSTAT st = dat_parse_dtv(a, dtv);
  return put_field(field, st ? DT_INVALID : 0, a[elt]);
}
