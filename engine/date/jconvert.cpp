// The canonical texts of datetimes and intervals: readers and writers.
#include <cstdio>
#include <cstring>

#include "engine/date/dint.h"

namespace {

const CNUM zero_dec[2] = {0x80, 0};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly n digits (n ≤ 6) into *v; false when fewer are there.
bool read_exact(int* v, int n, const char** p) { return dat_read_num(v, n, p) == 0; }

DTSTAT fail_dt(CNUM* dt, CNUM* tz, UINT* dtc, DTSTAT st) {
  if (dt) dt[0] = 0;
  if (tz) tz[0] = 0;
  if (dtc) *dtc = 0;
  return st;
}

}  // namespace

int dat_read_num(int* num, int length, const char** start) {
  if (length < 1 || length > 6) {
    *num = 0;
    return 0;
  }
  const char* p = *start;
  int v = 0, n = 0;
  while (n < length && is_digit(*p)) v = v * 10 + (*p++ - '0'), n++;
  *num = v;
  *start = p;
  return n < length;
}

DTSTAT asc2dt(CNUM* dt, CNUM* tz, UINT* dtc, const char* inp, UINT cal) {
  if (!dt || !tz || !dtc || !inp || cal > 4) return fail_dt(dt, tz, dtc, DT_INVALID);
  int f[DT_ARRAY_LEN] = {0, 0, 0, 99, 0, 0, 0, 0, DT_NO_ZONE};
  const char* p = inp;
  bool bad = false, date = false, time = false, zone = false;
  if (*p == '+' || *p == '-') {
    bool neg = *p++ == '-';
    bad |= !read_exact(&f[0], 4, &p);
    bad |= !read_exact(&f[1], 2, &p);
    bad |= !read_exact(&f[2], 2, &p);
    if (neg) f[0] = -f[0];
    date = true;
  }
  if (!bad && is_digit(*p)) {
    bad |= !read_exact(&f[3], 2, &p);
    bad |= !read_exact(&f[4], 2, &p);
    bad |= !read_exact(&f[5], 2, &p);
    bad |= !read_exact(&f[6], 6, &p);
    time = true;
  }
  if (!bad && (*p == '+' || *p == '-')) {
    bool neg = *p++ == '-';
    bad |= !read_exact(&f[7], 2, &p);
    bad |= !read_exact(&f[8], 2, &p);
    if (neg) f[7] = -f[7], f[8] = -f[8];
    zone = true;
  }
  if (bad || *p) return fail_dt(dt, tz, dtc, DT_INVALID);
  static const UINT lookup[8] = {0, 0, 10, 11, 3, 0, 6, 7};
  UINT kind = lookup[(time ? 2 : 0) + (date ? 4 + zone : zone)];
  if (!kind) return fail_dt(dt, tz, dtc, DT_INVALID);
  if (!time) f[3] = 99;
  DTSTAT st = dat_compose_dt(dt, tz, f);
  if (st) return fail_dt(dt, tz, dtc, st);
  // To UTC, as dat_change_tz(dt, zero, dt, tz) does, from the fields in
  // hand: what dat_parse_dt would read back from dt and tz is f but for the
  // 60th second and the nothing below a date's marker. A zero zone leaves
  // dt as it is, and so does a value that reads as a date.
  if ((kind == 7 || kind == 11) && (f[7] || f[8])) {
    const UINT bt = dat_dt_broadtype(dt);
    if (bt != 2) {
      if (f[5] == 60) f[5] = 59;
      if (f[0] >= 0 && f[3] == 99) f[4] = f[5] = f[6] = 0;
      st = dat_shift_fields(dt, f, bt, 0, 0, cal);
      if (!dt[0]) return fail_dt(dt, tz, dtc, st | DT_INVALID);
    }
  }
  *dtc = kind;
  return st;
}

// More days than an interval holds are refused as they are read.
constexpr int64_t DTV_MAX_DAYS = 99999999;

DTSTAT asc2dtv(CNUM* dtv, const char* inp) {
  if (!dtv) return DT_INVALID;
  dtv[0] = 0;
  if (!inp || (*inp != '+' && *inp != '-')) return DT_INVALID;
  const char* p = inp;
  const bool neg = *p++ == '-';
  int64_t days = 0;
  bool too_many = false;
  while (is_digit(*p)) {
    days = days * 10 + (*p++ - '0');
    if (days > DTV_MAX_DAYS) too_many = true, days = DTV_MAX_DAYS + 1;
  }
  if (*p++ != ' ') return DT_INVALID;
  int f[DTV_ARRAY_LEN] = {(int)days, 0, 0, 0, 0};
  bool bad = !read_exact(&f[1], 2, &p) || !read_exact(&f[2], 2, &p) || !read_exact(&f[3], 2, &p) ||
             !read_exact(&f[4], 6, &p) || *p;
  if (bad) return DT_INVALID;
  if (too_many) return DT_RANGE;
  if (neg)
    for (int& v : f) v = -v;
  dat_compose_dtv(dtv, f);
  if (!dat_is_valid_dtv(dtv)) {
    dtv[0] = 0;
    return DT_INVALID;
  }
  return 0;
}

DTSTAT dt2asc(char* out, const CNUM* dt, const CNUM* tz, UINT cal) {
  if (!out || !dt || !dt[0] || cal > 4) {
    if (out) out[0] = 0;
    return DT_INVALID;
  }
  out[0] = 0;
  const bool zone = tz && tz[0];
  CNUM local[CNUM_LEN];
  DTSTAT st = 0;
  if (zone) {
    st = dat_change_tz(local, tz, dt, zero_dec, cal);
    if (!local[0]) return st | DT_INVALID;
  } else {
    cn_copy_bounded(local, dt);
  }
  int f[DT_ARRAY_LEN];
  st |= dat_parse_dt(f, local, zone ? tz : nullptr);
  if (st || !local[0]) return st | (local[0] ? 0 : DT_INVALID);
  // the text by hand: the fields are base-100 digits (0 .. 99), the
  // microseconds below 10^6 and the year within six digits
  char line[48];
  char* q = line;
  auto put = [&q](int64_t v, int width) {
    for (int i = width - 1; i >= 0; i--) q[i] = (char)('0' + v % 10), v /= 10;
    q += width;
  };
  const UINT bt = dat_dt_broadtype(local);
  if (bt != 2 && bt != 5 && bt != 9) return st | DT_INVALID;
  if (bt != 9) {
    *q++ = f[0] < 0 ? '-' : '+';
    int64_t y = f[0] < 0 ? -(int64_t)f[0] : f[0];
    put(y, y >= 100000 ? 6 : y >= 10000 ? 5 : 4);
    put(f[1], 2), put(f[2], 2);
  }
  if (bt != 2) put(f[3], 2), put(f[4], 2), put(f[5], 2), put(f[6], 6);
  if (zone) {
    int zd[DTV_ARRAY_LEN];
    dat_parse_dtv(zd, tz);
    int64_t zh = (int64_t)zd[0] * 24 + zd[1], zm = zd[2];
    if (zh <= -100 || zh >= 100) return st | DT_INVALID;  // no room for three hour digits
    *q++ = zh < 0 || zm < 0 ? '-' : '+';
    put(zh < 0 ? -zh : zh, 2), put(zm < 0 ? -zm : zm, 2);
  }
  *q = 0;
  if (strlen(line) > 28) return st | DT_INVALID;
  strcpy(out, line);
  return st;
}

DTSTAT dtv2asc(char* out, const CNUM* dtv) {
  if (!out) return DT_INVALID;
  out[0] = 0;
  if (!dtv || !dat_is_valid_dtv(dtv)) return DT_INVALID;
  int f[DTV_ARRAY_LEN];
  DTSTAT st = dat_parse_dtv(f, dtv);
  if (st) return st;
  bool neg = false;
  for (int& v : f)
    if (v < 0) neg = true, v = -v;
  sprintf(out, "%c%d %02d%02d%02d%06d", neg ? '-' : '+', f[0], f[1], f[2], f[3], f[4]);
  return 0;
}
