// Calendar arithmetic, the current timestamp and the two seven-digit date
// texts.
#include <cstring>
#include <ctime>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xdecimal.h"

std::atomic<int64_t> x_bHandleZevuzeDate{0};

namespace {

struct Date {
  int16_t y, m, d;
};

Date read_date(const void* image) {
  int16_t v[3];
  memcpy(v, image, sizeof v);
  return {v[0], v[1], v[2]};
}

// A value slot's null indicator cleared and the date behind it.
void fill_slot(char* slot, int64_t year, int64_t month, int64_t day) {
  const int64_t isNull = 0;
  memcpy(slot, &isNull, 8);
  packdate(slot + 8, year, month, day);
}

// Digits to the end of the text or to a run of blanks that ends it; their
// count (at most maxDigits), or -1.
int digit_run(const char* text, int maxDigits, int64_t* value) {
  int n = 0;
  int64_t v = 0;
  while (text[n] >= '0' && text[n] <= '9') {
    if (n == maxDigits) return -1;
    v = v * 10 + (text[n] - '0');
    n++;
  }
  for (const char* rest = text + n; *rest; rest++)
    if (*rest != ' ') return -1;
  *value = v;
  return n;
}

// calweek's numbering (0 Monday) from the day number: day 1 is a Monday.
int weekday_of(int64_t days) { return static_cast<int>(((days - 1) % 7 + 7) % 7); }

}  // namespace

int xisleap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int64_t xdtol(envblock* envptr, const void* date, int64_t* plDays) {
  int16_t v[3];
  memcpy(v, date, sizeof v);
  if (v[0] < 1 || v[0] > 9999) {
    if (!envptr->error) envptr->error = 5;
    return 0;
  }
  const int64_t n = xdttol(v, nullptr);
  *plDays = n;
  return n;
}

int XCalcJulianStyle(envblock* envptr, const char* text, char* pcOutBuffer) {
  int64_t v = 0;
  if (digit_run(text, 18, &v) <= 0 || v == 0) return 0;
  const int64_t year = v / 1000, day = v % 1000;
  if (year < 1 || year > 9999 || day < 1 || day > 366) return 0;
  const int16_t jan1[3] = {static_cast<int16_t>(year), 1, 1};
  int64_t first = 0;
  xdtol(envptr, jan1, &first);
  int16_t date[3];
  xltod(first + day - 1, date);
  // Day 366 of 9999 would be in the year 10000.
  if (xchkdate(date[1], date[2], date[0]) < 0) return 0;
  fill_slot(pcOutBuffer, date[0], date[1], date[2]);
  return 1;
}

int XCalcZevuzeStyle(envblock* /*envptr*/, const char* pszZevuzeDate, char* pcOutBuffer) {
  int64_t v = 0;
  // Exactly seven digits: a longer digit run or any other character (an
  // ordinary "2024-03-07") is not this form and goes to the literal reader.
  if (digit_run(pszZevuzeDate, 7, &v) != 7) return 0;
  const int64_t offset = v / 10000, month = v / 100 % 100, day = v % 100;
  if (offset == 0 || month == 0 || day == 0) return 0;
  const int64_t year = offset + 1800;
  if (xchkdate(month, day, year) < 0) return 0;
  fill_slot(pcOutBuffer, year, month, day);
  return 1;
}

int64_t XengGetweeks(const void* /*date1*/, const void* /*date2*/, int64_t lDays1, int64_t lDays2, int64_t* weeks,
                     int64_t bCountEnd) {
  int64_t s = lDays1 <= lDays2 ? lDays1 : lDays2;
  int64_t l = lDays1 <= lDays2 ? lDays2 : lDays1;
  const int wS = aiMapWeekday[weekday_of(s)];
  const int wL = aiMapWeekday[weekday_of(l)];
  const int a = 8 - wS;
  if (a <= 6) {
    s += a;  // the Sunday after S
    if (s > l) return *weeks = 0;
  }
  const int b = wL - 1;
  l -= b;  // the Sunday on or before L
  int64_t n = (l - s) / 7;
  if (b != 0 || (bCountEnd && a != 7)) n++;
  return *weeks = n;
}

int64_t getage(const void* date1, const void* date2, int64_t* result, int64_t bCalcmonths) {
  const Date one = read_date(date1), two = read_date(date2);
  const bool firstLater = one.y > two.y || (one.y == two.y && one.m > two.m);
  const Date& L = firstLater ? one : two;
  const Date& E = firstLater ? two : one;
  if (!bCalcmonths) {
    int64_t years = L.y - E.y;
    if (years != 0 && (E.m > L.m || (E.m == L.m && E.d > L.d))) years--;
    return *result = years;
  }
  // Counted from the whole difference: the last month is not whole when E's
  // day is after L's, whatever the two month numbers are.
  int64_t months = int64_t{L.y - E.y} * 12 + (L.m - E.m);
  if (months > 0 && E.d > L.d) months--;
  return *result = months;
}

int xgetcurts(uint8_t* ts) {
  struct timespec now;
  if (xreadclock(&now) != 0) return -1;
  struct tm t;
  const time_t seconds = now.tv_sec;
  if (!localtime_r(&seconds, &t)) return -1;
  const auto millis = static_cast<int32_t>(now.tv_nsec / 1000000);
  packts(ts, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millis * 1000);
  return 0;
}

int GetDayOfWeek(int64_t dayOfYear, int64_t year) {
  const int64_t d = dayOfYear;
  int64_t y = year <= 99 ? year + 1900 : year;
  if (y <= 1983) {
    static constexpr int kBack[7] = {5, 4, 3, 2, 1, 0, 6};
    const auto u = static_cast<uint32_t>((1984 - y) * 365 + (1984 - y) / 4 - d) % 7;
    return kBack[u];
  }
  if (y == 1984) {
    const int64_t u = d % 7;
    return static_cast<int>(u <= 1 ? u + 5 : u - 2);
  }
  if (y == 1985) return static_cast<int>(d % 7);
  const int64_t n = y - 1985;
  int64_t leaps;
  if (n <= 14) {
    leaps = n / 4;
  } else {
    const int64_t z = y - 2000;
    leaps = z / 4 - z / 100 + z / 400 + 4;
    if (xisleap(y) && d <= 58) leaps--;
  }
  return static_cast<int>((n * 365 + leaps + d) % 7);
}

int XengDb2HexDate(int64_t year, int64_t month, int64_t day, uint8_t* out) {
  return xltodec(year * 100000 + month * 1000 + day * 10, xdeclen(9, 0), out);
}

int64_t xtmtol(const void* time, int64_t* seconds) {
  uint8_t t[3];
  memcpy(t, time, sizeof t);
  return *seconds = int64_t{t[0]} * 3600 + t[1] * 60 + t[2];
}

int64_t xltotm(int64_t seconds, void* time, int64_t* days) {
  int64_t n = seconds / 86400, r = seconds % 86400;
  if (r < 0) {
    r += 86400;
    n--;
  }
  uint8_t t[3];
  if (r == 0 && seconds > 0) {
    t[0] = 24, t[1] = 0, t[2] = 0;
    n--;
  } else {
    t[0] = static_cast<uint8_t>(r / 3600);
    t[1] = static_cast<uint8_t>(r % 3600 / 60);
    t[2] = static_cast<uint8_t>(r % 60);
  }
  memcpy(time, t, sizeof t);
  *days = n;
  return t[2];
}

int swapsi(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  const uint8_t first = b[0];
  b[0] = b[1];
  b[1] = first;
  return 0;
}

int swapli(void* buffer) {
  uint32_t v;
  memcpy(&v, buffer, 4);
  v = __builtin_bswap32(v);
  memcpy(buffer, &v, 4);
  return 0;
}

int swapbyte(void* buffer, int64_t size, int64_t format) {
  if (format != 0) return 0;
  return size == 2 ? swapsi(buffer) : swapli(buffer);
}
