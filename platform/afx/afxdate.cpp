/*
 * Converts dates between calendar fields, the stored day count with its fraction, and a key in
 * whole seconds, and formats and parses them. SetDateTime builds a key and turns it into the
 * stored value; the getters, Format and operator+ start from the key again. Split checks status
 * and range before it breaks a key into fields, so its answer decides whether there is anything to
 * show. The short date form and the current time come from two replaceable sources, read anew at
 * each use.
 */
#include "platform/afx/afxdate.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Null selects the built-in default. Nothing here owns or deletes a today source, so it must stay
// alive while it is installed.
std::atomic<AfxShortDateFormatFn> g_shortDate{nullptr};
std::atomic<CTodaySourceA*> g_today{nullptr};

constexpr int64_t kDaySeconds = 86400;
// Days from 1 March of year 0 (proleptic Gregorian) to 30 December 1899.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count towards the year before, which puts the leap day at the end of the
  // counted year. For 30 December 1899 the steps give era 4, yoe 299, doy 304 and doe 109511, so
  // the result is -25569.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1 January 1970
}
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

// The inverse of DaysFromCivil. The years again start in March (mp 0 is March, 11 is February),
// hence the extra year for m <= 2 at the end.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

struct Parts {
  int year, month, day, hour, minute, second, dow, doy;
};

// The first second of year 100 and the last of year 9999. kEpoch must be defined above these, as
// initialisation runs in order of definition.
const int64_t kMinKey = (DaysFromCivil(100, 1, 1) - kEpoch) * kDaySeconds;
const int64_t kMaxKey = (DaysFromCivil(9999, 12, 31) - kEpoch + 1) * kDaySeconds - 1;

// Days (signed, the stored integer part) and seconds of the day of a value.
int64_t KeyOf(DATE dt) {
  // For -1.25 this gives day -1 and 21600 seconds, key -64800. Rounding absorbs the inexact
  // fraction of a double; one that rounds up to 86400 carries into the next day.
  double whole = std::trunc(dt);
  int64_t seconds = std::llround(std::fabs(dt - whole) * kDaySeconds);
  auto days = static_cast<int64_t>(whole);
  // Negative values below a whole day count their fraction forward: -1.25
  // is day -1 at 06:00.
  return days * kDaySeconds + seconds;
}

// The inverse of KeyOf. The division rounds down so that seconds stays within 0 to 86399: key
// -64800 gives day -1 and 21600 seconds, and the fraction is subtracted to store -1.25.
DATE DateOf(int64_t key) {
  int64_t days = key >= 0 ? key / kDaySeconds : -((-key + kDaySeconds - 1) / kDaySeconds);
  int64_t seconds = key - days * kDaySeconds;
  double fraction = static_cast<double>(seconds) / kDaySeconds;
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

// On false p stays unset, so callers must not read it.
bool Split(const COleDateTime& t, int64_t key, Parts& p) {
  if (t.GetStatus() != COleDateTime::valid || key < kMinKey || key > kMaxKey) return false;
  int64_t days = key >= 0 ? key / kDaySeconds : -((-key + kDaySeconds - 1) / kDaySeconds);
  int64_t sec = key - days * kDaySeconds;
  CivilFromDays(days + kEpoch, p.year, p.month, p.day);
  p.hour = static_cast<int>(sec / 3600);
  p.minute = static_cast<int>(sec / 60 % 60);
  p.second = static_cast<int>(sec % 60);
  int64_t z = days + kEpoch;  // 1 January 1970 was a Thursday
  // The remainder can be negative before 1970, so 7 is added first. 30 December 1899 (-25569)
  // gives (-5 + 11) % 7 + 1 = 7, Saturday.
  p.dow = static_cast<int>(((z % 7) + 7 + 4) % 7) + 1;  // 1 = Sunday
  p.doy = static_cast<int>(days + kEpoch - DaysFromCivil(p.year, 1, 1)) + 1;
  return true;
}

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

CString EnvironmentShortDate() {
  // A separate locale object leaves the process locale untouched. The text belongs to loc, so f
  // takes it before freelocale.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return "%m/%d/%y";
  CString f = nl_langinfo_l(D_FMT, loc);
  freelocale(loc);
  return f.IsEmpty() ? CString("%m/%d/%y") : f;
}

}  // namespace

void AfxSetShortDateFormatSource(AfxShortDateFormatFn source) { g_shortDate.store(source); }

CString AfxShortDateFormat() {
  // Loaded once, so a change from another thread cannot put a null between the test and the call.
  if (AfxShortDateFormatFn f = g_shortDate.load()) return f();
  return EnvironmentShortDate();
}

CTodaySourceA* AfxSetTodaySource(CTodaySourceA* source) { return g_today.exchange(source); }

COleDateTime COleDateTime::GetCurrentTime() {
  if (CTodaySourceA* s = g_today.load()) return s->Now();
  time_t now = ::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return COleDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t COleDateTime::Key() const { return KeyOf(m_dt); }

// Returns 0 on success, 1 for a field out of range. The month must be tested before DaysInMonth
// uses it as an index.
int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  int64_t days = DaysFromCivil(year, month, day) - kEpoch;
  m_dt = DateOf(days * kDaySeconds + (hour * 3600 + minute * 60 + second));
  m_status = valid;
  return 0;
}

#define AFX_DATE_PART(name, field)       \
  int COleDateTime::name() const {       \
    Parts p;                             \
    return Split(*this, Key(), p) ? p.field : -1; \
  }
AFX_DATE_PART(GetYear, year)
AFX_DATE_PART(GetMonth, month)
AFX_DATE_PART(GetDay, day)
AFX_DATE_PART(GetHour, hour)
AFX_DATE_PART(GetMinute, minute)
AFX_DATE_PART(GetSecond, second)
AFX_DATE_PART(GetDayOfWeek, dow)
AFX_DATE_PART(GetDayOfYear, doy)
#undef AFX_DATE_PART

COleDateTime COleDateTime::operator+(int days) const {
  COleDateTime r = *this;
  if (m_status != valid) return r;
  // The stored form is not linear below zero: -1.25 + 2 would be 0.75, 18:00, whereas key -64800 +
  // 172800 = 108000 gives 1.25, still 06:00.
  int64_t key = Key() + static_cast<int64_t>(days) * kDaySeconds;
  r.m_dt = DateOf(key);
  // The computed value is kept, but the date turns invalid outside years 100 to 9999.
  if (key < kMinKey || key > kMaxKey) r.m_status = invalid;
  return r;
}

CString COleDateTime::Format(const char* format) const {
  if (m_status == null) return "";
  Parts p;
  if (!Split(*this, Key(), p) || format == nullptr) return "";
  CString out;
  for (const char* c = format; *c != 0; ++c) {
    if (*c != '%' || c[1] == 0) {
      out += *c;
      continue;
    }
    char conv = *++c;
    // "%#d" and "%-d": without leading zeros.
    bool bare = false;
    if ((conv == '#' || conv == '-') && c[1] != 0) bare = true, conv = *++c;
    auto num = [&](int v, int width) {
      char buf[16];
      snprintf(buf, sizeof buf, "%0*d", bare ? 1 : width, v);
      out += buf;
    };
    switch (conv) {
      case 'd': num(p.day, 2); break;
      case 'e': num(p.day, 1); break;
      case 'm': num(p.month, 2); break;
      case 'y': num(p.year % 100, 2); break;
      case 'Y': num(p.year, 4); break;
      case 'H': num(p.hour, 2); break;
      // Hours 0 and 12 both show as 12, and 13 as 01.
      case 'I': num(p.hour % 12 == 0 ? 12 : p.hour % 12, 2); break;
      case 'M': num(p.minute, 2); break;
      case 'S': num(p.second, 2); break;
      case 'j': num(p.doy, 3); break;
      case 'w': num(p.dow - 1, 1); break;
      case 'p': out += p.hour < 12 ? "AM" : "PM"; break;
      case 'a': out += CString(kDayNames[p.dow - 1]).Left(3); break;
      case 'A': out += kDayNames[p.dow - 1]; break;
      case 'b': out += CString(kMonthNames[p.month - 1]).Left(3); break;
      case 'B': out += kMonthNames[p.month - 1]; break;
      case 'x': out += Format(AfxShortDateFormat().GetString()); break;
      case 'X': out += Format("%H:%M:%S"); break;
      case '%': out += '%'; break;
      default: out += '%', out += conv; break;
    }
  }
  return out;
}

CString COleDateTime::Format(DWORD flags, LCID) const {
  if (m_status == null) return "";
  Parts p;
  if (!Split(*this, Key(), p)) return "";
  bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  // Tested first, so the time shows even at midnight and wins when both flags are set.
  if ((flags & VAR_TIMEVALUEONLY) != 0) return Format("%H:%M:%S");
  CString text = Format(AfxShortDateFormat().GetString());
  if ((flags & VAR_DATEVALUEONLY) == 0 && !midnight) text += Format(" %H:%M:%S");
  return text;
}

bool COleDateTime::ParseDateTime(const char* text, DWORD flags, LCID) {
  const char* s = text != nullptr ? text : "";
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == 0) {
    m_dt = 0;
    m_status = null;
    return true;
  }
  // The order of day, month and year in the short form.
  int order[3] = {1, 0, 2};  // month, day, year
  {
    CString f = AfxShortDateFormat();
    int n = 0;
    // order is the inverse of seen: %Y-%d-%m gives seen {1, 2, 0} and from it order {2, 0, 1}, so
    // the first number read is the year.
    int seen[3] = {-1, -1, -1};  // day, month, year positions
    for (const char* c = f.GetString(); *c != 0 && n < 3; ++c) {
      if (*c != '%' || c[1] == 0) continue;
      char k = *++c;
      if (k == '-' || k == '#') k = *++c;
      int field = k == 'd' || k == 'e' ? 0 : k == 'm' ? 1 : k == 'y' || k == 'Y' ? 2 : -1;
      if (field >= 0 && seen[field] < 0) seen[field] = n++;
    }
    // A form that does not name all three fields leaves month, day, year in force.
    if (n == 3)
      for (int field = 0; field < 3; ++field) order[seen[field]] = field;
  }
  auto fail = [&] {
    m_dt = 0;
    m_status = invalid;
    return false;
  };
  int values[3] = {0, 0, 0};
  int yearDigits = 0;
  const char* c = s;
  int dateFields = (flags & VAR_TIMEVALUEONLY) != 0 ? 0 : 3;
  for (int i = 0; i < dateFields; ++i) {
    while (*c != 0 && !isdigit(static_cast<unsigned char>(*c))) {
      // Words such as a weekday may precede the first number; between numbers a letter fails.
      if (i > 0 && *c != ' ' && !ispunct(static_cast<unsigned char>(*c))) return fail();
      ++c;
    }
    if (!isdigit(static_cast<unsigned char>(*c))) return fail();
    int v = 0, digits = 0;
    while (isdigit(static_cast<unsigned char>(*c))) {
      if (++digits > 4) return fail();
      v = v * 10 + (*c++ - '0');
    }
    values[i] = v;
    if (order[i] == 2) yearDigits = digits;
    // A colon here means a time such as 12:30 stands where a date is due.
    if (*c == ':') return fail();
  }
  int fields[3] = {0, 0, 0};  // day, month, year
  for (int i = 0; i < 3; ++i) fields[order[i]] = values[i];
  int year = fields[2];
  // The digits typed decide, not the value: 29 becomes 2029 and 30 becomes 1930, but 0029 stays 29
  // and SetDateTime refuses it.
  if (dateFields != 0 && yearDigits <= 2) year += year < 30 ? 2000 : 1900;
  int hms[3] = {0, 0, 0};
  while (*c == ' ') ++c;
  // The time may be missing or short: 9:30 leaves the seconds at 0.
  if (*c != 0) {
    for (int i = 0; i < 3; ++i) {
      if (!isdigit(static_cast<unsigned char>(*c))) return fail();
      int v = 0, digits = 0;
      while (isdigit(static_cast<unsigned char>(*c))) {
        if (++digits > 2) return fail();
        v = v * 10 + (*c++ - '0');
      }
      hms[i] = v;
      if (*c != ':') break;
      ++c;
    }
    while (*c == ' ') ++c;
    // Leftover text such as PM fails the whole parse.
    if (*c != 0) return fail();
  }
  if (dateFields == 0) {
    // Day 0 of the scale, so 06:00 alone is stored as 0.25.
    year = 1899, fields[1] = 12, fields[0] = 30;
  }
  // Refuses what the digit checks let through, such as 31 February or 25:00.
  if (SetDateTime(year, fields[1], fields[0], hms[0], hms[1], hms[2]) != 0) return fail();
  return true;
}
