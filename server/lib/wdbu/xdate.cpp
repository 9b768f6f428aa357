// Calendar computations, dates and times under pictures, packed timestamps.
// Formatting goes through a local buffer and is copied out only when it
// fits the width xpicsize promises, so a picture or value from a client
// can never write past the caller's buffer.
#include "server/lib/wdbu/xdate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/util/xstring.h"

// Turns dates, times and timestamps into text and back, with the calendar arithmetic beneath.
// Dates are counted in days, 1 January of year 1 being day 1, and weekdays and the inverse
// conversion rest on that count. A compiled date or time picture is unpacked into elements with
// positions 1 to 7, and writers and readers walk those positions in order. Readers give plain
// m/d/yyyy or h:m:s text, filling missing date parts from the clock, which xsetclock can replace
// for the whole process. The names here serve when the caller gives none.
const config3 x_config3 = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
};

namespace {

// Row 1 is for leap years. Entry m - 1 is the days before month m and entry m the days through its
// end, so lookups need m from 1 to 12.
constexpr int16_t x_mm[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                 {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

int (*g_clock)(struct timespec*) = nullptr;

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The y / 4 - y / 100 + y / 400 terms already count the leap day of year y, so January and
// February of a leap year give it back. 29 February 2000 is 730179 and 1 March is 730180. The
// month must be 1 to 12.
int64_t daynum(int64_t y, int m, int d) {
  return y * 365 + d + y / 4 - y / 100 + y / 400 + x_mm[0][m - 1] - 365 - (leap(y) && m <= 2 ? 1 : 0);
}

int month_len(int y, int m) { return x_mm[leap(y)][m] - x_mm[leap(y)][m - 1]; }

bool local_now(struct tm& t) {
  struct timespec ts;
  if (xreadclock(&ts) != 0) return false;
  time_t s = ts.tv_sec;
  return localtime_r(&s, &t) != nullptr;
}

bool digit(char c) { return xisdigit((unsigned char)c); }

void skip_blanks(const char*& s) {
  while (*s == ' ') s++;
}

// Up to `max` digits: how many were read; the value in v.
int read_num(const char*& s, int max, int& v) {
  int n = 0;
  v = 0;
  while (n < max && digit(*s)) {
    // Once v has nine digits, further ones are consumed but not added, so it stays below 10^9 and
    // cannot overflow an int.
    if (v < 100000000) v = v * 10 + (*s - '0');
    s++, n++;
  }
  return n;
}

// Copies what a formatter built into out when it fits the picture's width.
int deliver(char* out, int size, const std::string& text, int code) {
  // The size counts the terminating zero. Text that is too long leaves out empty, as both callers
  // cleared it.
  if ((int)text.size() > size - 1) return code;
  memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// A date picture's elements: counts and positions, separators by position.
struct DatePic {
  // A count of 0 means the element is absent from the picture.
  int d, dp, m, mp, y, yp, w, wp;
  char sep[8];  // separator character at position 1..7, 0 for none
};

DatePic date_pic(const uint16_t* pic) {
  DatePic p{};
  p.d = xpic_n0(pic, 1), p.dp = xpic_n1(pic, 1);
  p.m = xpic_n0(pic, 2), p.mp = xpic_n1(pic, 2);
  p.y = xpic_n0(pic, 3), p.yp = xpic_n1(pic, 3);
  p.w = xpic_n0(pic, 4), p.wp = xpic_n1(pic, 4);
  // The separators' positions and characters sit in bytes left over by the elements. Positions
  // outside 1 to 7 are dropped, as 0 means none and larger ones would index past sep.
  const int at[3] = {xpic_hi(pic, 2), xpic_hi(pic, 4), xpic_lo(pic, 5)};
  const int ch[3] = {xpic_hi(pic, 1), xpic_hi(pic, 3), xpic_hi(pic, 5)};
  for (int k = 0; k < 3; k++)
    if (at[k] >= 1 && at[k] <= 7) p.sep[at[k]] = (char)ch[k];
  return p;
}

struct TimePic {
  // The position dp belongs to the am/pm mark and is 0 when the picture has none.
  int h, hp, m, mp, s, sp, dp, flags;
  char sep[8];
};

TimePic time_pic(const uint16_t* pic) {
  TimePic p{};
  p.h = xpic_n0(pic, 1), p.s = xpic_n1(pic, 1);
  p.hp = xpic_n0(pic, 2), p.sp = xpic_n1(pic, 2);
  p.flags = xpic_n0(pic, 3), p.m = xpic_n1(pic, 3);
  p.dp = xpic_n0(pic, 4), p.mp = xpic_n1(pic, 4);
  const int at[3] = {xpic_hi(pic, 4), xpic_hi(pic, 5), xpic_lo(pic, 5)};
  const int ch[3] = {xpic_hi(pic, 1), xpic_hi(pic, 2), xpic_hi(pic, 3)};
  for (int k = 0; k < 3; k++)
    if (at[k] >= 1 && at[k] <= 7) p.sep[at[k]] = (char)ch[k];
  return p;
}

// Width of the picture's text, or a code when it is no picture of `type`.
int picture_size(const uint16_t* pic, int type) {
  if (!pic) return XPIC_BADDATETIME;
  int size = xpicsize(pic);
  if (size < 0) return size;
  // Date and time words are laid out differently, so a picture of the wrong type is refused even
  // when its width is valid.
  return xpic_lo(pic, 0) == type ? size : XPIC_BADDATETIME;
}

std::string cut(const char* name, size_t n) { return std::string(name, strnlen(name, n)); }

std::string two(int v) {
  char t[16];
  snprintf(t, sizeof t, "%02d", v);
  return t;
}

// A separator: blanks, then its character (a blank separator is the blanks).
bool read_sep(const char*& s, char c) {
  const char* start = s;
  skip_blanks(s);
  if (c == ' ') return s > start;
  if (*s != c) return false;
  s++;
  return true;
}

// The longest name of the table at the start of s (case-insensitive), or -1.
int match_name(const char*& s, const char (*names)[18], int count, size_t maxlen) {
  int best = -1;
  size_t bestlen = 0;
  for (int i = 0; i < count; i++) {
    size_t n = strnlen(names[i], maxlen);
    // Longer matches win, so a name that begins another does not hide it. Input shorter than the
    // name never matches.
    if (n > bestlen && xstrncmp(s, names[i], XSTR_NOCASE, nullptr, (int64_t)n) == 0 && strlen(s) >= n) {
      best = i;
      bestlen = n;
    }
  }
  s += bestlen;
  return best;
}

}  // namespace

void xsetclock(int (*clockFn)(struct timespec*)) { g_clock = clockFn; }

int xreadclock(struct timespec* now) {
  const int rc = g_clock ? g_clock(now) : clock_gettime(CLOCK_REALTIME, now);
  return rc == 0 ? 0 : -1;
}

int64_t xdttol(const int16_t* date, int64_t* plDays) {
  int64_t n = 0;
  // The month indexes a table, so a bad one yields 0 instead of a lookup; the day is not checked.
  if (date[1] >= 1 && date[1] <= 12) n = daynum(date[0], date[1], date[2]);
  if (plDays) *plDays = n;
  return n;
}

void xltod(int64_t lDays, int16_t* date) {
  // Day numbers run from 1 to 31 December 32767, the last year an int16_t holds; others give -1,
  // 0, 0.
  if (lDays <= 0 || lDays > daynum(32767, 12, 31)) {
    date[0] = -1, date[1] = 0, date[2] = 0;
    return;
  }
  // 400 years have 146097 days, so this lands near the year and the loops settle it. Day 730179
  // gives 1999, the first loop moves to 2000, which starts at 730120, so it is day 60 of that
  // year: 29 February.
  int64_t y = std::max<int64_t>(1, lDays * 400 / 146097);
  while (daynum(y + 1, 1, 1) <= lDays) y++;
  while (y > 1 && daynum(y, 1, 1) > lDays) y--;
  int doy = (int)(lDays - daynum(y, 1, 1) + 1);
  int m = 1;
  while (m < 12 && x_mm[leap(y)][m] < doy) m++;
  date[0] = (int16_t)y;
  date[1] = (int16_t)m;
  date[2] = (int16_t)(doy - x_mm[leap(y)][m - 1]);
}

int jdate(int month, int day, int year) {
  // Two-digit years are widened before leap is asked, since the century can decide it: 0 becomes
  // 2000, a leap year.
  if (year >= 0 && year <= 50) year += 2000;
  else if (year >= 51 && year <= 99) year += 1900;
  if (month < 1 || month > 12) return -1;
  return day + x_mm[leap(year)][month - 1];
}

int calweek(int dayOfYear, int /*month*/, int year) {
  // Years below 100 get 1900 added here, without the split at 50 that jdate uses.
  if (year < 100) year += 1900;
  int64_t n = daynum(year, 1, 1) + dayOfYear - 1;
  // 0 is Monday, as in the name tables, because day 1 is a Monday. The second modulo keeps the
  // result at 0 to 6 for day numbers below 1.
  return (int)(((n - 1) % 7 + 7) % 7);
}

int WdbMonthDay(int year, int* month, int* day, int dayOfYear) {
  // This bound is also what ends the search below. Day 60 is 29 February in 2000 and 1 March in
  // 2001.
  if (dayOfYear < 1 || dayOfYear > x_mm[leap(year)][12]) return -1;
  int m = 1;
  while (x_mm[leap(year)][m] < dayOfYear) m++;
  *month = m;
  *day = dayOfYear - x_mm[leap(year)][m - 1];
  return 0;
}

int xtoday(int16_t* year, int16_t* month, int16_t* day) {
  struct tm t;
  if (!local_now(t)) return -1;
  *year = (int16_t)(t.tm_year + 1900);
  *month = (int16_t)(t.tm_mon + 1);
  *day = (int16_t)t.tm_mday;
  return 0;
}

int xtime(int* hour, int* minute, int* second, int* millis) {
  struct tm t;
  // A failed clock leaves all four outputs as they were. On success millis is set to 0, as the
  // time is taken in whole seconds.
  if (!local_now(t)) return -1;
  *hour = t.tm_hour;
  *minute = t.tm_min;
  *second = t.tm_sec;
  *millis = 0;
  return 0;
}

int WdbExtDate(char* out, int day, int month, int year, const uint16_t* pic, const config3* names) {
  int size = picture_size(pic, XPIC_DATE);
  if (size < 0) return size;
  // Cleared before the values are checked, so a bad date leaves empty text; a bad picture returns
  // earlier and leaves out alone.
  memset(out, 0, size);
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return XDATE_BAD;
  const config3& nm = names ? *names : x_config3;
  DatePic p = date_pic(pic);
  int doy = x_mm[leap(year)][month - 1] + day;
  int wd = (int)((daynum(year, month, day) - 1) % 7);
  std::string t;
  for (int at = 1; at <= 7; at++) {
    if (p.w && p.wp == at) {
      // ww is written as a number, 01 for Monday to 07 for Sunday.
      if (p.w == 2) t += two(wd + 1);
      else t += cut(p.w == 3 ? nm.week[wd] : nm.weeks[wd], p.w == 3 ? 3 : 9);
    }
    if (p.m && p.mp == at) {
      if (p.m == 1) t += std::to_string(month);
      else if (p.m == 2) t += two(month);
      else t += cut(p.m == 3 ? nm.mon[month - 1] : nm.month[month - 1], p.m == 3 ? 3 : 9);
    }
    if (p.d && p.dp == at) {
      if (p.d == 1) t += std::to_string(day);
      else if (p.d == 2) t += two(day);
      else {
        char b[8];
        snprintf(b, sizeof b, "%03d", doy);
        t += b;
      }
    }
    if (p.y && p.yp == at) {
      char b[8];
      snprintf(b, sizeof b, p.y == 2 ? "%02d" : "%04d", p.y == 2 ? year % 100 : year);
      t += b;
    }
    if (p.sep[at]) t += p.sep[at];
  }
  return deliver(out, size, t, XPIC_BADDATETIME);
}

int ext_date(char* out, int day, int month, int year, const uint16_t* pic) {
  return WdbExtDate(out, day, month, year, pic, &x_config3);
}

int WdbInpDate(char* out, const char* in, const uint16_t* pic, const config3* names) {
  out[0] = 0;
  if (!in || !*in) return 0;
  int size = picture_size(pic, XPIC_DATE);
  if (size < 0) return size;
  const config3& nm = names ? *names : x_config3;
  DatePic p = date_pic(pic);
  const char* s = in;
  // -1 marks a part not typed; the clock fills it further down.
  int month = -1, day = -1, year = -1, doy = -1;
  for (int at = 1; at <= 7; at++) {
    if (p.w && p.wp == at) {
      // The weekday is skipped, never compared with the date.
      if (p.w == 4) {
        while (xisalpha((unsigned char)*s)) s++;
      } else {
        // ww is written as two digits, www as three letters.
        for (int k = 0; k < p.w && *s; k++) s++;
      }
    } else if (p.m && p.mp == at) {
      // Input that ends before any part of the date was read means no date: success with empty
      // text.
      if (!*s && day < 0 && doy < 0 && year < 0) return 0;
      int v = -1;
      if (p.m <= 2) {
        if (read_num(s, 2, v) == 0) v = -1;
        v = v >= 1 && v <= 12 ? v : -1;
      } else if (p.m == 3) {
        char shortNames[12][18];
        // match_name wants rows of 18, so the three-letter names are copied into that shape. The +
        // 1 below turns its -1 into 0, which is no month.
        for (int i = 0; i < 12; i++) snprintf(shortNames[i], 18, "%.3s", nm.mon[i]);
        v = match_name(s, shortNames, 12, 3) + 1;
      } else {
        v = match_name(s, nm.month, 12, 17) + 1;
      }
      if (v < 1) return XDATE_BAD;
      month = v;
    } else if (p.d && p.dp == at) {
      if (!*s && month < 0 && year < 0) return 0;
      int v;
      int n = read_num(s, p.d == 3 ? 3 : 2, v);
      if (n == 0 || v < 1 || v > (p.d == 3 ? 366 : 31)) return XDATE_BAD;
      (p.d == 3 ? doy : day) = v;
    } else if (p.y && p.yp == at) {
      if (!*s) return month >= 0 || day >= 0 || doy >= 0 ? XDATE_INCOMPLETE : 0;
      int v;
      int n = read_num(s, p.y, v);
      // Two digits are windowed first, so "00" is 2000 and reads back.
      if (n > 0 && n <= 2) v += v <= 50 ? 2000 : 1900;
      if (n == 0 || v <= 0) return XDATE_BAD;
      year = v;
    } else if (p.sep[at]) {
      if (!read_sep(s, p.sep[at])) return XDATE_NOSEP;
    }
  }
  skip_blanks(s);
  if (*s) return XDATE_LEFTOVER;
  int16_t ty = 0, tm = 0, td = 0;
  // The clock is asked just when a part is missing, so a complete date does not depend on it.
  if ((year < 0 || (month < 0 && doy < 0) || (day < 0 && doy < 0)) && xtoday(&ty, &tm, &td) != 0) return XDATE_BAD;
  if (year < 0) year = ty;
  // The year must be settled first, because a day of the year falls on different dates in leap
  // years.
  if (doy >= 0) {
    if (WdbMonthDay(year, &month, &day, doy) != 0) return XDATE_BAD;
  }
  if (month < 0) month = tm;
  if (day < 0) day = td;
  if (year > 9999) return XDATE_BAD;
  char text[48];
  // The day is held to 31, not to its month's length; chkdate reads this form and tests that.
  snprintf(text, sizeof text, "%d/%d/%04d", month, day, year);
  memcpy(out, text, strlen(text) + 1);
  return 0;
}

int xinpdate(char* out, const char* in, const uint16_t* pic) { return WdbInpDate(out, in, pic, &x_config3); }

int chkdate(const char* text, int* month, int* day, int* year) {
  int v[3];
  const char* s = text;
  for (int k = 0; k < 3; k++) {
    int n = read_num(s, 4, v[k]);
    if (n == 0 || v[k] < 1 || v[k] > 9999) return 1;
    if (k < 2 && *s++ != '/') return 1;
  }
  if (*s) return 1;
  auto ok = [&](int m, int d, int y) { return m >= 1 && m <= 12 && d >= 1 && d <= month_len(y, m); };
  // Month first, then day first: 3/4/2024 is 4 March, while 25/12/2024 fails the first reading and
  // becomes 25 December. Years are taken as written, with no widening.
  if (ok(v[0], v[1], v[2])) {
    *month = v[0], *day = v[1], *year = v[2];
    return 0;
  }
  if (ok(v[1], v[0], v[2])) {
    *month = v[1], *day = v[0], *year = v[2];
    return 0;
  }
  return 1;
}

int ext_time(char* out, int hour, int minute, int second, const uint16_t* pic) {
  int size = picture_size(pic, XPIC_TIME);
  if (size < 0) return size;
  memset(out, 0, size);
  if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59) return XDATE_BADTIME;
  TimePic p = time_pic(pic);
  // Hour 24 counts as AM, so with the 12-hour flag it reads 12 AM, midnight at the end of the day.
  bool pm = hour >= 12 && hour <= 23;
  int h = hour;
  // With a designator a clock hour 0 reads 12 (12:30 AM); without one it is 0.
  if (p.dp && hour == 0 && minute >= 1) h = 12;
  if ((p.flags & XPIC_12HOUR) && h > 12) h -= 12;
  auto field = [](int count, int v) { return count == 1 && v < 10 ? std::to_string(v) : two(v); };
  std::string t;
  for (int at = 1; at <= 7; at++) {
    if (p.dp == at) t += (p.flags & XPIC_UPPER) ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
    if (p.h && p.hp == at) t += field(p.h, h);
    if (p.m && p.mp == at) t += field(p.m, minute);
    if (p.s && p.sp == at) t += field(p.s, second);
    if (p.sep[at]) t += p.sep[at];
  }
  return deliver(out, size, t, XPIC_BADDATETIME);
}

int xinptime(char* out, const char* in, const uint16_t* pic) {
  out[0] = 0;
  if (!in || !*in) return 0;
  int size = picture_size(pic, XPIC_TIME);
  if (size < 0) return size;
  TimePic p = time_pic(pic);
  std::string text(in);
  char desig = 0;
  // The designator may be typed anywhere; it is blanked in the copy so that the fields parse
  // around it: "2:30pm" leaves "2:30" and two blanks.
  for (size_t i = 0; i + 1 < text.size(); i++) {
    char a = (char)xtoupper((unsigned char)text[i]), b = (char)xtoupper((unsigned char)text[i + 1]);
    if ((a == 'A' || a == 'P') && b == 'M') {
      desig = a;
      text[i] = text[i + 1] = ' ';
      break;
    }
  }
  if (desig && (pic[3] & ~2) == 0) return XDATE_LEFTOVER;
  const char* s = text.c_str();
  int hour = 0, minute = 0, second = 0;
  for (int at = 1; at <= 7; at++) {
    if (p.h && p.hp == at) {
      skip_blanks(s);
      if (read_num(s, 2, hour) == 0) return XDATE_BADTIME;
    } else if (p.m && p.mp == at) {
      if (read_num(s, 2, minute) == 0 || minute > 59) return XDATE_BADTIME;
    } else if (p.s && p.sp == at) {
      if (read_num(s, 1000, second) == 0 || second >= 60) return XDATE_BADTIME;
    } else if (p.dp == at) {
      // Its letters are blanks now; the next separator or field takes them.
    } else if (p.sep[at]) {
      if (!read_sep(s, p.sep[at])) return XDATE_NOSEP;
      skip_blanks(s);
    }
  }
  skip_blanks(s);
  if (*s) return XDATE_LEFTOVER;
  if (hour > 24) return XDATE_BADTIME;
  int typed = hour;
  if (desig == 'P') {
    if (hour == 0) return XDATE_BADTIME;
    if (hour < 12) hour += 12;
    if (hour == 24) hour = 0, desig = 'A';
  } else if (desig == 'A') {
    // 0:30 AM and 24:30 AM are refused; that time is typed as 12:30 AM.
    if ((typed == 0 || typed == 24) && minute >= 1) return XDATE_BADTIME;
    if (hour == 24 || hour == 12) hour = 0;
  }
  if (hour == 24 && (minute || second)) return XDATE_BADTIME;
  // Midnight has two forms. 12:00 AM was typed as 12 and becomes 24:0:0, while 0:00 AM stays
  // 0:0:0. The typed hour is needed because hour is already 0 in both cases.
  if (desig == 'A' && hour == 0 && minute == 0 && second == 0) hour = typed == 0 || typed == 24 ? 0 : 24;
  char result[48];
  snprintf(result, sizeof result, "%d:%d:%d", hour, minute, second);
  memcpy(out, result, strlen(result) + 1);
  return 0;
}

int chktime(const char* text, void* /*unused*/) {
  int v[3] = {0, 0, 0}, k = 0;
  const char* s = text;
  for (; k < 3; k++) {
    if (read_num(s, 9, v[k]) == 0) return 1;
    if (*s != ':') break;
    s++;
  }
  // A lone hour fails, since k is still 0 then; seconds may be left out and count as 0.
  if (*s || k < 1) return 1;
  if (v[0] > 24 || v[1] > 59 || v[2] > 59 || (v[0] == 24 && (v[1] || v[2]))) return 1;
  return 0;
}

int packts(uint8_t* out, int year, int month, int day, int hour, int minute, int second, int32_t micro) {
  // Starting from zeros leaves no field of the record undefined. The casts narrow without a range
  // check, so the caller must have tested the values, as xinpts does.
  WdbTimestamp t{};
  t.year = (int16_t)year;
  t.month = (uint8_t)month;
  t.day = (uint8_t)day;
  t.hour = (uint8_t)hour;
  t.minute = (uint8_t)minute;
  t.second = (uint8_t)second;
  t.pad = 0;
  t.micro = micro;
  memcpy(out, &t, sizeof t);
  return 0;
}

int unpackts(const uint8_t* ts, int16_t* year, int16_t* month, int16_t* day, int64_t* hour, int64_t* minute,
             int64_t* second, int64_t* micro) {
  WdbTimestamp t;
  memcpy(&t, ts, sizeof t);
  *year = t.year;
  *month = t.month;
  *day = t.day;
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
  *micro = t.micro;
  return 0;
}

int ext_ts(char* out, const uint8_t* ts, const uint16_t* /*pic*/) {
  WdbTimestamp t;
  memcpy(&t, ts, sizeof t);
  out[0] = 0;
  // These ranges keep every field to its fixed digits, so the text is 26 characters and out needs
  // 27 bytes whatever the picture says.
  if (t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return XDATE_BAD;
  if (t.hour > 24 || t.minute > 59 || t.second > 59 || t.micro < 0 || t.micro > 999999) return XDATE_BADTIME;
  snprintf(out, 27, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", t.year, t.month, t.day, t.hour, t.minute, t.second,
           (int)t.micro);
  return 0;
}

int xinpts(uint8_t* out, const char* in, const uint16_t* /*pic*/) {
  // A null input is treated like empty text and ends as XDATE_INCOMPLETE at the year.
  const char* s = in ? in : "";
  auto field = [&](int& v) {
    skip_blanks(s);
    int n = read_num(s, 9, v);
    skip_blanks(s);
    return n > 0;
  };
  int year, month, day, hour, minute, second;
  if (!field(year) || year < 1 || year > 9999) return XDATE_INCOMPLETE;
  if (*s++ != '-') return XDATE_NOSEP;
  if (!field(month) || month < 1 || month > 12) return XDATE_BAD;
  if (*s++ != '-') return XDATE_NOSEP;
  if (!field(day) || day < 1 || day > 31) return XDATE_BAD;
  if (*s++ != '-') return XDATE_NOSEP;
  if (!field(hour) || hour > 24) return XDATE_BADTIME;
  if (*s++ != '.') return XDATE_NOSEP;
  if (!field(minute) || minute > 59) return XDATE_BADTIME;
  if (*s++ != '.') return XDATE_NOSEP;
  if (!field(second) || second > 59) return XDATE_BADTIME;
  // The fraction is read as the SQL lexer reads it: the first six digits,
  // padded with zeros on the right.
  int micro = 0;
  if (*s == '.') {
    s++;
    skip_blanks(s);
    int n = 0;
    for (; digit(*s); s++, n++)
      if (n < 6) micro = micro * 10 + (*s - '0');
    // ".5" is 500000 microseconds: one digit read, five zeros added. ".1234567" keeps 123456.
    for (int k = std::min(n, 6); k < 6; k++) micro *= 10;
    skip_blanks(s);
  }
  if (*s) return XDATE_LEFTOVER;
  // Hour 24 is accepted for the exact end of a day alone. This is the last test, and out is not
  // written before it.
  if (hour == 24 && (minute || second || micro)) return XDATE_BADTIME;
  return packts(out, year, month, day, hour, minute, second, micro);
}
