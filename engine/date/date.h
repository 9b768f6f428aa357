// Dates, times, time zones and intervals as engine decimals (CNUM) with
// fields at fixed base-100 digit positions, so that they sort by their
// bytes: validity tests, canonical texts, field arrays, day numbers in five
// calendars, field extraction and arithmetic. Every operation answers a
// DTSTAT mask and writes into caller buffers (28 bytes per decimal).
#pragma once

#include <cstdint>

#include "engine/math/cnum.h"

typedef uint32_t DTSTAT;
typedef unsigned int UINT;

// DTSTAT bits
constexpr DTSTAT DT_INVALID = 1;  // bad text, field, operand, calendar or date
constexpr DTSTAT DT_DECIMAL = 2;  // a decimal operation failed on the way
constexpr DTSTAT DT_RANGE = 4;    // a value outside its range
constexpr DTSTAT DT_DIVZERO = 8;  // an interval divided by zero

// DT_ARRAY: year, month, day, hour (99 for a date), minute, second,
// microsecond, zone hours (days × 24 + hours), zone minutes (666: no zone).
constexpr int DT_ARRAY_LEN = 9;
// DTV_ARRAY: days, hours, minutes, seconds, microseconds, one sign.
constexpr int DTV_ARRAY_LEN = 5;
constexpr int DT_NO_ZONE = 666;

// Kind codes (asc2dt's dtc, dat_validate's requested kind)
enum : UINT {
  DTK_NONE = 0, DTK_ANY = 1, DTK_DATE_ANY = 2, DTK_DATE = 3, DTK_DATE_TZ = 4, DTK_TS_ANY = 5, DTK_TS = 6,
  DTK_TS_TZ = 7, DTK_TIME_ANY = 9, DTK_TIME = 10, DTK_TIME_TZ = 11
};

// ---- values and calendars (jdata, jpred) ----
UINT dat_dt_broadtype(const CNUM* dt);
UINT dat_is_leap_year(int year, UINT cal);
UINT dat_is_julian_leap_year(int year);
UINT dat_is_pg_leap_year(int year);
UINT dat_is_jg_leap_year(int year);
UINT dat_is_english_leap_year(int year);
UINT dat_is_valid_julian_date(const CNUM* date);
UINT dat_is_valid_pg_date(const CNUM* date);
UINT dat_is_valid_cal_date(const CNUM* date, UINT cal);
UINT dat_is_valid_date(const CNUM* dt, UINT cal);
UINT dat_is_valid_time(const CNUM* dt);
UINT dat_is_valid_timestamp(const CNUM* dt, UINT cal);
UINT dat_is_valid_tz(const CNUM* tz);
UINT dat_is_valid_dtv(const CNUM* dtv);
DTSTAT dat_validate(const UINT* dttypep, const CNUM* dt, const CNUM* tz, UINT cal);
UINT dat_is_valid_num(const CNUM* x);
UINT dat_is_valid_integer(const CNUM* x);

// ---- texts and field arrays (jconvert, jarr) ----
DTSTAT asc2dt(CNUM* dt, CNUM* tz, UINT* dtc, const char* inp, UINT cal);
DTSTAT asc2dtv(CNUM* dtv, const char* inp);
DTSTAT dt2asc(char* out, const CNUM* dt, const CNUM* tz, UINT cal);
DTSTAT dtv2asc(char* out, const CNUM* dtv);
int dat_read_num(int* num, int length, const char** start);
DTSTAT dat_parse_dt(int* dt_ary, const CNUM* datetime, const CNUM* timezone);
DTSTAT dat_parse_dtv(int* dtv_ary, const CNUM* dtv);
DTSTAT dat_compose_dt(CNUM* datetime, CNUM* timezone, int* dt_ary);
DTSTAT dat_compose_dtv(CNUM* dtv, int* dtv_ary);
DTSTAT dat_clean_dtv_array(int* dtv_ary);

// ---- day numbers and fields (jcalconv, jxtract) ----
DTSTAT dat_dt2ird(int* irdp, const CNUM* datetime, UINT cal);
DTSTAT dat_dt2rd(CNUM* rd, const CNUM* datetime, UINT cal);
DTSTAT dat_dt_arr2epoch(int* side, const int* dt_arr, UINT cal);
DTSTAT dat_ird2jpg_arr(int* date_ar, int ird, UINT cal);
DTSTAT dat_rd2jpg(CNUM* jpgdate, const CNUM* rd, UINT cal);
DTSTAT dat_rd2dt(CNUM* dt, const CNUM* rd, UINT cal);
DTSTAT dat_dow(int* dowp, const CNUM* dt, UINT cal);
DTSTAT dat_dt2iso(int* isoyearp, int* isoweekp, int* dowp, const CNUM* dt, UINT cal);
DTSTAT dat_dt_arr2iso(int* isoyearp, int* isoweekp, int* dowp, const int* dt_arr, UINT cal);
DTSTAT dat_dt_xfield(CNUM* field, const CNUM* dt, const CNUM* tz, UINT elt, UINT cal);
DTSTAT dat_dtv_xfield(CNUM* field, const CNUM* dtv, UINT elt);

// ---- arithmetic (jarith) ----
DTSTAT dat_arith(CNUM* dst, const CNUM* src1, const CNUM* src2, UINT what, UINT cal);
DTSTAT dat_addsub_dt_dtv(CNUM* zdt, const CNUM* dt, const CNUM* dtv, UINT what, UINT cal);
DTSTAT dat_addsub_dt_ymv(CNUM* zdt, const CNUM* dt, const CNUM* ymv, UINT what, UINT cal);
DTSTAT dat_sub_dt_dt(CNUM* dtv, const CNUM* xdt, const CNUM* ydt, UINT cal);
DTSTAT dat_addsub_dtv(CNUM* zdtv, const CNUM* xdtv, const CNUM* ydtv, UINT what);
DTSTAT dat_muldiv_dtv(CNUM* zdtv, const CNUM* xdtv, const CNUM* k, UINT what);
DTSTAT dat_change_tz(CNUM* newdt, const CNUM* newtz, const CNUM* dt, const CNUM* tz, UINT cal);

// dat_dt_arr2ird and dat_ird2dt_arr (inline).
#include "engine/date/dayno.h"
