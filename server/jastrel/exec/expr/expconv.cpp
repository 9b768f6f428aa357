/*
 * Checks and packs dates, maps decimal statuses to abort codes, and converts decimals to text and
 * text to doubles. expRcCode only computes a code; expChkRc stores it in the request when it is
 * not zero, so a success leaves an earlier error in place.
 */
#include "server/jastrel/exec/expr/expconv.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/exec/expr/expfunc.h"

int xchkdate(int64_t month, int64_t day, int64_t year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return -1;
  int64_t last = kDays[month - 1] + (month == 2 ? xisleap(year) : 0);
  return day > last ? -1 : 0;
}

void packdate(void* buffer, int64_t year, int64_t month, int64_t day) {
  int16_t v[3] = {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
  std::memcpy(buffer, v, sizeof v);
}

int64_t expRcCode(MSTAT status) {
  if ((status & ~(MS_UNDERFLOW | MS_CUT)) == 0) return 0;
  // The order of the tests decides when several bits are set: a status with both MS_DIVZERO and
  // MS_OVERFLOW gives 194, not 4.
  if (status & MS_DIVZERO) return 194;
  if (status & MS_OVERFLOW) return 4;
  if (status & (MS_UNDEF | MS_BADFUNC)) return 267;
  return 421;
}

int expChkRc(envblock* env, MSTAT status) {
  int64_t code = expRcCode(status);
  if (code == 0) return 0;
  env->error = code;
  return 1;
}

MSTAT expCtml2asc(char* buf, const CNUM* ctml, int prec, int scale) {
  CNUM rounded[XCNUM_LEN + 8];
  MSTAT st = cround(rounded, ctml, prec, scale) & ~MS_CUT;
  if (st != CTMLOK) {
    *buf = 0;
    return st;
  }
  st = ctml2asc(buf, rounded, prec, scale);
  return st == MS_CUT ? CTMLOK : st;
}

int xatof(const char* text, double* out) {
  if (!text || !*text) return -205;
  // Numbers in SQL text and in the evaluator's own texts use '.', whatever
  // locale the process has taken.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const double d = strtod_l(text, &end, c_locale);
  *out = d;
  // A trailing blank counts as a leftover character, so "12 " gives -205, while strtod_l skips
  // leading blanks.
  return *end == 0 && std::isfinite(d) ? 1 : -205;
}
