// The calendar of the client: Julian up to 1752-09-02, Gregorian from
// 1752-09-14; the eleven days between never existed.
#include "client/library/clisupport.h"

namespace {

bool leap(int32_t year) {
  if (year % 4 != 0) return false;
  if (year < 1800) return true;
  return year % 100 != 0 || year % 400 == 0;
}

}  // namespace

int32_t CliDateIsValid(int32_t year, int32_t month, int32_t day) {
  static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  int32_t last = days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day > last) return 0;
  if (year == 1752 && month == 9 && day >= 3 && day <= 13) return 0;
  return 1;
}

int32_t CliTimeIsValid(int32_t hour, int32_t minute, int32_t second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}
