/*
 * Checks the calendar routines for day numbers, seven-digit date texts, weeks and ages between
 * dates, and the current timestamp, along with a few conversions. Fixed tables hold the edge
 * cases; weeks and ages are also run on thousands of random dates against slow models that count
 * day by day or month by month. The generators have fixed seeds, so a failure comes back on the
 * next run. The timestamp test replaces the clock and the time zone, which are process-wide, and a
 * guard object puts them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

struct Ymd {
  int16_t y, m, d;
};

int64_t days_of(const Ymd& v) {
  const int16_t img[3] = {v.y, v.m, v.d};
  return xdttol(img, nullptr);
}

// A value slot holding a date, or all 0x7F where nothing was written.
struct Slot {
  // 8 bytes of null indicator, then year, month and day of 2 bytes each.
  char bytes[14];
  Slot() { memset(bytes, 0x7F, sizeof bytes); }
  // Tells a reader that refused its text without writing from one that left half a date behind.
  bool untouched() const {
    for (char c : bytes)
      if (c != 0x7F) return false;
    return true;
  }
  // Prints the null indicator before the date, so "0 2024-02-29" checks both at once. The fields
  // are copied out because the byte array promises no alignment.
  std::string text() const {
    int64_t isNull;
    int16_t d[3];
    memcpy(&isNull, bytes, 8);
    memcpy(d, bytes + 8, 6);
    char t[32];
    snprintf(t, sizeof t, "%lld %04d-%02d-%02d", static_cast<long long>(isNull), d[0], d[1], d[2]);
    return t;
  }
};

TEST(ExpCal, CheckedDayNumbers) {
  envblock env{};
  const int16_t good[3] = {2024, 2, 29};
  int64_t n = -1;
  EXPECT_EQ(xdtol(&env, good, &n), xdttol(good, nullptr));
  EXPECT_EQ(n, xdttol(good, nullptr));
  EXPECT_EQ(env.error, 0);
  // A year outside 1 to 9999 returns 0, records error 5 and leaves the output as it was, here 77.
  for (int16_t year : {int16_t{0}, int16_t{10000}, int16_t{-3}}) {
    // Cleared on each round, because an error already recorded is kept, as the end of this test
    // shows.
    env.error = 0;
    const int16_t bad[3] = {year, 1, 1};
    int64_t out = 77;
    EXPECT_EQ(xdtol(&env, bad, &out), 0) << year;
    EXPECT_EQ(env.error, 5) << year;
    EXPECT_EQ(out, 77) << year;
  }
  env.error = 194;  // an earlier failure stays recorded
  const int16_t bad[3] = {0, 1, 1};
  xdtol(&env, bad, &n);
  EXPECT_EQ(env.error, 194);
  // 1900 divides by 100 but not by 400 and so is a common year; the two leap years make the sum 2.
  EXPECT_EQ(xisleap(2000) + xisleap(2024) + xisleap(1900) + xisleap(2023), 2);
}

TEST(ExpCal, SevenDigitDateTexts) {
  envblock env{};
  // The first reader takes a four-digit year and a day of the year: 2024060 is 31 days of January
  // and 29 of February. The second takes a three-digit year counted from 1800, then month and day:
  // 192 is 1992 and 224 is 2024.
  struct Case {
    int (*reader)(envblock*, const char*, char*);
    const char* text;
    const char* date;  // null: refused
  } cases[] = {
      {XCalcJulianStyle, "2024060", "0 2024-02-29"},
      {XCalcJulianStyle, "2023366", "0 2024-01-01"},  // day 366 of a common year
      {XCalcJulianStyle, "2024366", "0 2024-12-31"},
      {XCalcJulianStyle, "0001001", "0 0001-01-01"},
      {XCalcJulianStyle, "2024060   ", "0 2024-02-29"},
      {XCalcJulianStyle, "2024000", nullptr},
      {XCalcJulianStyle, "2024367", nullptr},
      {XCalcJulianStyle, "0000060", nullptr},
      {XCalcJulianStyle, "9999366", nullptr},  // would be the year 10000
      {XCalcJulianStyle, "2024-06", nullptr},
      {XCalcJulianStyle, "", nullptr},
      {XCalcZevuzeStyle, "1920615", "0 1992-06-15"},
      {XCalcZevuzeStyle, "2240229", "0 2024-02-29"},
      {XCalcZevuzeStyle, "1920615   ", "0 1992-06-15"},  // as the century-offset date text is written
      {XCalcZevuzeStyle, "0000615", nullptr},
      {XCalcZevuzeStyle, "1920015", nullptr},
      {XCalcZevuzeStyle, "1920600", nullptr},
      {XCalcZevuzeStyle, "2230229", nullptr},  // 2023 is no leap year
      {XCalcZevuzeStyle, "1921315", nullptr},
      {XCalcZevuzeStyle, "19206151", nullptr},
      {XCalcZevuzeStyle, "2024-03-07", nullptr},  // an ordinary date text is left to the literal reader
      {XCalcZevuzeStyle, "192061", nullptr},
  };
  for (const Case& c : cases) {
    Slot slot;
    // A reader returns 1 and fills the slot, or returns 0 and must not touch it.
    const int ok = c.reader(&env, c.text, slot.bytes);
    EXPECT_EQ(ok, c.date ? 1 : 0) << c.text;
    if (c.date)
      EXPECT_EQ(slot.text(), c.date) << c.text;
    else
      EXPECT_TRUE(slot.untouched()) << c.text;
  }
  // Refusing a text is an ordinary answer, so none of the cases may leave an error in the
  // environment.
  EXPECT_EQ(env.error, 0);
}

// Sundays counted with the standard library's calendar, day by day.
int64_t weeks_model(const Ymd& a, const Ymd& b, bool countEnd) {
  using namespace std::chrono;
  sys_days x = year_month_day{year{a.y}, month{static_cast<unsigned>(a.m)}, day{static_cast<unsigned>(a.d)}};
  sys_days y = year_month_day{year{b.y}, month{static_cast<unsigned>(b.m)}, day{static_cast<unsigned>(b.d)}};
  // Puts the dates in order, since the count does not depend on which comes first.
  if (y < x) std::swap(x, y);
  int64_t sundays = 0;
  // Both end dates are included in the count.
  for (sys_days t = x; t <= y; t += days{1}) sundays += weekday{t} == Sunday;
  if (sundays == 0) return 0;
  // Sundays bound the weeks, so n of them enclose n - 1. One more is added, at most, when the
  // later date lies past the last Sunday, or when countEnd is set and the earlier date is no
  // Sunday. From Monday 2024-03-11 to Sunday 2024-03-17 there is one Sunday: 0 weeks without
  // countEnd, 1 with it.
  return sundays - 1 + (weekday{y} != Sunday || (countEnd && weekday{x} != Sunday));
}

TEST(ExpCal, WeeksBetweenDates) {
  struct Case {
    Ymd a, b;
    int64_t countEnd, weeks;
  } cases[] = {
      {{2024, 3, 10}, {2024, 3, 17}, 0, 1},  // Sunday to Sunday
      {{2024, 3, 11}, {2024, 3, 17}, 0, 0},  // Monday to the following Sunday
      {{2024, 3, 11}, {2024, 3, 17}, 1, 1},
      {{2024, 3, 17}, {2024, 3, 11}, 1, 1},  // either order
      {{2024, 3, 11}, {2024, 3, 13}, 1, 0},  // no Sunday between
      {{2024, 3, 10}, {2024, 3, 13}, 0, 1},
      {{2024, 3, 10}, {2024, 3, 10}, 0, 0},
      {{2024, 1, 1}, {2024, 12, 31}, 1, 52},  // week 53 of the year
  };
  for (const Case& c : cases) {
    // The result comes back twice, as return value and through the pointer; -1 would show that the
    // pointer was not written.
    int64_t out = -1;
    const int16_t a[3] = {c.a.y, c.a.m, c.a.d}, b[3] = {c.b.y, c.b.m, c.b.d};
    EXPECT_EQ(XengGetweeks(a, b, days_of(c.a), days_of(c.b), &out, c.countEnd), c.weeks)
        << c.a.y << "-" << c.a.m << "-" << c.a.d << " " << c.b.y << "-" << c.b.m << "-" << c.b.d;
    EXPECT_EQ(out, c.weeks);
  }
  std::mt19937 rng(17);
  for (int i = 0; i < 3000; i++) {
    // Stopping at 9998 keeps a date up to 80 days later within the year 9999. The library decides
    // how this distribution maps the generator's numbers, so another standard library may draw
    // other dates.
    const int16_t y = static_cast<int16_t>(std::uniform_int_distribution<int>(1, 9998)(rng));
    // Days stop at 28 so that they exist in any month.
    Ymd a{y, static_cast<int16_t>(rng() % 12 + 1), static_cast<int16_t>(rng() % 28 + 1)};
    int16_t img[3] = {a.y, a.m, a.d}, other[3];
    xltod(days_of(a) + std::uniform_int_distribution<int>(-80, 80)(rng), other);
    Ymd b{other[0], other[1], other[2]};
    const int64_t countEnd = i % 2;
    int64_t out;
    ASSERT_EQ(XengGetweeks(img, other, days_of(a), days_of(b), &out, countEnd), weeks_model(a, b, countEnd))
        << a.y << "-" << a.m << "-" << a.d << " " << b.y << "-" << b.m << "-" << b.d << " " << countEnd;
  }
}

// Whole months by stepping a month at a time from the earlier date while
// the same day of the reached month is not after the later date.
int64_t months_model(Ymd a, Ymd b) {
  // Orders dates without needing them to exist: 13 exceeds any month and 32 any day, so February
  // 31 sorts after February 29 and before March 1.
  auto key = [](int y, int m, int d) { return (int64_t{y} * 13 + m) * 32 + d; };
  if (key(a.y, a.m, a.d) > key(b.y, b.m, b.d)) std::swap(a, b);
  int64_t n = 0;
  int y = a.y, m = a.m;
  for (;;) {
    // The starting day is kept while the month moves on. From 2020-01-31 to 2020-03-01, February
    // 31 is not after the end and counts as one month, March 31 is after it, and the answer is 1.
    if (++m == 13) m = 1, y++;
    if (key(y, m, a.d) > key(b.y, b.m, b.d)) return n;
    n++;
  }
}

TEST(ExpCal, AgeInYearsAndMonths) {
  struct Case {
    Ymd a, b;
    int64_t years, months;
  } cases[] = {
      {{2019, 12, 10}, {2020, 12, 9}, 0, 11},
      {{2019, 5, 20}, {2021, 5, 10}, 1, 23},
      {{2020, 1, 31}, {2020, 3, 1}, 0, 1},
      {{2020, 3, 1}, {2020, 1, 31}, 0, 1},
      {{2000, 2, 29}, {2024, 2, 29}, 24, 288},
      {{2000, 2, 29}, {2001, 2, 28}, 0, 11},
      {{2000, 6, 15}, {2000, 6, 1}, 0, 0},  // the same month either way
      {{2000, 6, 1}, {2000, 6, 15}, 0, 0},
      {{1990, 7, 4}, {2024, 7, 4}, 34, 408},
      {{1990, 7, 5}, {2024, 7, 4}, 33, 407},
  };
  for (const Case& c : cases) {
    const int16_t a[3] = {c.a.y, c.a.m, c.a.d}, b[3] = {c.b.y, c.b.m, c.b.d};
    int64_t years = -1, months = -1;
    // The last argument chooses the unit, 0 for years and 1 for months.
    EXPECT_EQ(getage(a, b, &years, 0), c.years) << c.a.y << "-" << c.a.m << "-" << c.a.d;
    EXPECT_EQ(getage(a, b, &months, 1), c.months) << c.a.y << "-" << c.a.m << "-" << c.a.d;
    EXPECT_EQ(years, c.years);
    EXPECT_EQ(months, c.months);
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 5000; i++) {
    Ymd v[2];
    for (Ymd& x : v) {
      x.y = static_cast<int16_t>(1995 + rng() % 12);
      x.m = static_cast<int16_t>(rng() % 12 + 1);
      int16_t next[3];
      const int16_t first[3] = {x.y, x.m, 1};
      // Finds the month's length by going 31 days on from its first day. February 2001 lands on
      // March 4, and 31 - 4 + 1 = 28 days; a month of 31 days lands on the 1st and gives 31.
      xltod(xdttol(first, nullptr) + 31, next);
      x.d = static_cast<int16_t>(rng() % (31 - next[2] + 1) + 1);  // any day of that month
    }
    const int16_t a[3] = {v[0].y, v[0].m, v[0].d}, b[3] = {v[1].y, v[1].m, v[1].d};
    int64_t got;
    const int64_t want = months_model(v[0], v[1]);
    ASSERT_EQ(getage(a, b, &got, 1), want) << a[0] << "-" << a[1] << "-" << a[2] << " " << b[0] << "-" << b[1] << "-"
                                           << b[2];
    // Years are the whole months divided by 12 with the rest dropped, so 23 months are 1 year.
    ASSERT_EQ(getage(a, b, &got, 0), want / 12) << a[0] << "-" << a[1] << "-" << a[2];
  }
}

// The time that fixed_clock reports; a test sets it before asking for the timestamp.
timespec g_now;
int fixed_clock(timespec* t) {
  *t = g_now;
  return 0;
}
int no_clock(timespec*) { return -1; }

// Sets TZ for the test's life.
class Zone {
 public:
  explicit Zone(const char* tz) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; changing the variable alone need not affect later local
    // times.
    tzset();
  }
  // Also passes null to xsetclock, so that no later test runs on this test's clock functions.
  ~Zone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    xsetclock(nullptr);
  }

 private:
  std::string saved_;
  // Tells an unset TZ from one set to an empty text, which must be restored differently.
  bool had_ = false;
};

TEST(ExpCal, CurrentTimestampWithMilliseconds) {
  Zone zone("UTC");
  g_now = {1709802301, 123987654};  // 2024-03-07 09:05:01.123987654 UTC
  xsetclock(fixed_clock);
  uint8_t ts[12];
  ASSERT_EQ(xgetcurts(ts), 0);
  WdbTimestamp t;
  memcpy(&t, ts, sizeof t);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 7);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.pad, 0);
  // The fraction is cut to milliseconds, not rounded: 123987654 ns becomes 123000 microseconds,
  // not 124000.
  EXPECT_EQ(t.micro, 123000);

  // The sign in a POSIX zone text is reversed: -2 means two hours ahead of UTC.
  setenv("TZ", "XYZ-2", 1);  // two hours east
  tzset();
  g_now = {1709852399, 999999999};  // 22:59:59.999 UTC: the next day there
  ASSERT_EQ(xgetcurts(ts), 0);
  memcpy(&t, ts, sizeof t);
  EXPECT_EQ(t.day, 8);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 59);
  // Cutting also means that 999999999 ns never carries into the second, which stays 59.
  EXPECT_EQ(t.micro, 999000);

  xsetclock(no_clock);
  // The pattern shows that a failing clock leaves the start of the buffer unwritten.
  memset(ts, 0x7F, sizeof ts);
  EXPECT_EQ(xgetcurts(ts), -1);
  EXPECT_EQ(ts[0], 0x7F);
}

TEST(ExpCal, RoutinesWithoutCallers) {
  // Weekdays 0 Monday to 6 Sunday by the routine's own count; 2000-02-28
  // and later days of that year come out a day late, where its count takes
  // the year's own leap day.
  struct Day {
    int64_t dayOfYear, year;
    int weekday;
  } days[] = {
      {1, 1983, 5}, {1, 1984, 6}, {2, 1984, 0}, {1, 84, 6}, {1, 1985, 1}, {7, 1985, 0},
      {1, 1989, 6}, {1, 2000, 5}, {58, 2000, 6}, {59, 2000, 1}, {1, 2001, 0}, {100, 1950, 0},
  };
  for (const Day& d : days) EXPECT_EQ(GetDayOfWeek(d.dayOfYear, d.year), d.weekday) << d.dayOfYear << " " << d.year;

  uint8_t packed[8] = {};
  ASSERT_EQ(XengDb2HexDate(2024, 3, 7, packed), 1);
  int64_t back = 0;
  ASSERT_EQ(xdectol64(packed, xdeclen(9, 0), &back), 1);
  // The packed number has nine digits: the date 20240307 followed by a 0.
  EXPECT_EQ(back, 202403070);

  // A positive whole number of days ends at 24:00:00 of the day before: 172800 seconds are
  // 24:00:00 and 1 day, not 0:00:00 and 2 days. Negative seconds count back from midnight, so -1
  // is 23:59:59 on day -1.
  struct Seconds {
    int64_t s;
    uint8_t h, m, sec;
    int64_t days;
  } seconds[] = {
      {0, 0, 0, 0, 0},       {3723, 1, 2, 3, 0},    {86400, 24, 0, 0, 0}, {86401, 0, 0, 1, 1},
      {172800, 24, 0, 0, 1}, {-1, 23, 59, 59, -1},  {-86400, 0, 0, 0, -1},
  };
  for (const Seconds& c : seconds) {
    uint8_t t[3];
    int64_t days = 99;
    EXPECT_EQ(xltotm(c.s, t, &days), c.sec) << c.s;
    EXPECT_EQ(t[0], c.h) << c.s;
    EXPECT_EQ(t[1], c.m) << c.s;
    EXPECT_EQ(days, c.days) << c.s;
    int64_t back2 = -1;
    // Rows with hour 24 are left out because xtmtol gives 86400 for them, as checked below, where
    // the remainder here would be 0.
    if (c.h < 24) {
      // Adding a day before the second remainder makes negative seconds positive: -1 becomes
      // 86399.
      EXPECT_EQ(xtmtol(t, &back2), ((c.s % 86400) + 86400) % 86400) << c.s;
    }
  }
  int64_t secs;
  const uint8_t midnight[3] = {24, 0, 0};
  EXPECT_EQ(xtmtol(midnight, &secs), 86400);

  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(swapbyte(b, 2, 0), 0);
  EXPECT_EQ(memcmp(b, "\x02\x01\x03\x04", 4), 0);
  // Works on the result of the previous swap, so 2, 1, 3, 4 reversed is 4, 3, 1, 2.
  swapbyte(b, 4, 0);
  EXPECT_EQ(memcmp(b, "\x04\x03\x01\x02", 4), 0);
  swapbyte(b, 4, 1);  // any other format leaves it
  EXPECT_EQ(memcmp(b, "\x04\x03\x01\x02", 4), 0);
}

}  // namespace
