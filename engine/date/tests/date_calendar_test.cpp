// Day numbers, weekdays, ISO weeks and field extraction, against <chrono>
// and a Julian day-number formula.
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "engine/date/dint.h"
#include "engine/date/tests/dtest.h"

using namespace dtest;
namespace chr = std::chrono;

namespace {

int astro(int year) { return year < 0 ? year + 1 : year; }

// Proleptic Gregorian day number by <chrono> (astronomical years).
int chrono_ird(int year, int m, int d) {
  chr::sys_days s = chr::year_month_day{chr::year{astro(year)}, chr::month{(unsigned)m}, chr::day{(unsigned)d}};
  return (int)s.time_since_epoch().count() + 719163;
}

// Julian calendar: the classic Julian-day formula, shifted to day 1 = the
// Gregorian 0001-01-01; 8000 years (2000 cycles of 1461 days) keep its
// divisions on positive numbers.
int julian_formula(int year, int m, int d) {
  int Y = astro(year) + 8000, a = (14 - m) / 12, y = Y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * y + y / 4 - 32083 - 1721425 - 2000 * 1461;
}

std::vector<int> arr(int y, int m, int d) { return {y, m, d, 0, 0, 0, 0, 0, 666}; }

TEST(DateCalendar, DayNumberEdges) {
  struct {
    int y, m, d;
    UINT cal;
    int ird;
    DTSTAT st;
  } cases[] = {
      {1, 1, 1, 2, 1, 0},        {400, 12, 31, 2, 146097, 0}, {400, 12, 30, 2, 146096, 0}, {1, 1, 1, 3, -1, 0},
      {-1, 12, 31, 2, 0, 0},     {-1, 1, 1, 2, -365, 0},      {1582, 10, 4, 1, 577735, 0}, {1582, 10, 15, 1, 577736, 0},
      {1582, 10, 10, 1, 0, 1},   {1752, 9, 2, 4, 639796, 0},  {1752, 9, 14, 4, 639797, 0}, {1752, 9, 3, 4, 0, 1},
      {2024, 1, 1, 0, 0, 1},     {2024, 1, 1, 5, 0, 1},
  };
  for (auto& c : cases) {
    std::vector<int> a = arr(c.y, c.m, c.d);
    int ird = 99;
    EXPECT_EQ(dat_dt_arr2ird(&ird, a.data(), c.cal), c.st) << c.y << "-" << c.m << "-" << c.d << " cal " << c.cal;
    EXPECT_EQ(ird, c.ird) << c.y << "-" << c.m << "-" << c.d << " cal " << c.cal;
  }
  int side = 0;
  std::vector<int> gap = arr(1582, 10, 10);
  EXPECT_EQ(dat_dt_arr2epoch(&side, gap.data(), 1), 1u);
  EXPECT_EQ(side, 666);
  std::vector<int> a(9);
  EXPECT_EQ(dat_ird2dt_arr(a.data(), 577735, 1), 0u);
  EXPECT_EQ(a, arr(1582, 10, 4));
  dat_ird2dt_arr(a.data(), 577736, 1);
  EXPECT_EQ(a, arr(1582, 10, 15));
  dat_ird2dt_arr(a.data(), 639797, 4);
  EXPECT_EQ(a, arr(1752, 9, 14));
  EXPECT_EQ(dat_ird2dt_arr(a.data(), 5, 0), 1u);
  // decimal day numbers
  CNUM rd[48], dt[48];
  EXPECT_EQ(dat_dt2rd(rd, C(DT("+17520902")), 4), 0u);
  EXPECT_EQ(text_of(B(rd)), " 639796");
  EXPECT_EQ(dat_rd2dt(dt, rd, 4), 0u);
  EXPECT_EQ(text_of(B(dt)), " 17520902000000");
  EXPECT_EQ(dat_rd2jpg(dt, rd, 2), 0u);
  EXPECT_EQ(text_of(B(dt)), " 17520913000000");
  EXPECT_EQ(dat_rd2dt(dt, rd, 0), 1u);
  EXPECT_EQ(dt[0], 0);
  // a time of day has no day number
  int ird;
  EXPECT_EQ(dat_dt2ird(&ird, C(DT("120000000000")), 4), 1u);
}

// Random dates of years −9999 .. 9999 in calendars 1 to 4, gaps included.
TEST(DateCalendar, DayNumbersAgainstChronoAndJulianFormula) {
  std::mt19937 g(31);
  for (int i = 0; i < 20000; i++) {
    int y = (int)(g() % 19999) - 9999;
    if (y == 0) continue;
    if (i % 10 == 0) y = g() % 2 ? 1582 : 1752;
    int m = 1 + (int)(g() % 12), d = 1 + (int)(g() % 31);
    UINT cal = 1 + (UINT)(g() % 4);
    std::vector<int> a = arr(y, m, d);
    bool julian_side = cal == 3 || (cal == 1 && (y < 1582 || (y == 1582 && (m < 10 || (m == 10 && d <= 4))))) ||
                       (cal == 4 && (y < 1752 || (y == 1752 && (m < 9 || (m == 9 && d <= 2)))));
    bool gap = (cal == 1 && y == 1582 && m == 10 && d >= 5 && d <= 14) ||
               (cal == 4 && y == 1752 && m == 9 && d >= 3 && d <= 13);
    // only real days of that side's calendar
    bool leap = julian_side ? astro(y) % 4 == 0 : chr::year{astro(y)}.is_leap();
    static const int len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > len[m] + (m == 2 && leap)) continue;
    int ird = 0;
    DTSTAT st = dat_dt_arr2ird(&ird, a.data(), cal);
    if (gap) {
      EXPECT_EQ(st, 1u);
      continue;
    }
    ASSERT_EQ(st, 0u);
    int want = julian_side ? julian_formula(y, m, d) : chrono_ird(y, m, d);
    ASSERT_EQ(ird, want) << y << "-" << m << "-" << d << " cal " << cal;
    std::vector<int> back(9);
    ASSERT_EQ(dat_ird2dt_arr(back.data(), ird, cal), 0u);
    ASSERT_EQ(back, a) << ird << " cal " << cal;
    // valid in its calendar, and dat_is_valid_date agrees
    char text[32];
    snprintf(text, sizeof text, "%c%04d%02d%02d", y < 0 ? '-' : '+', y < 0 ? -y : y, m, d);
    EXPECT_EQ(dat_is_valid_date(C(DT(text, cal)), cal), 1u) << text;
  }
}

// The 64-bit cycle counts, which take any year and day number, and the
// switch-overs by the date's fields: the closed forms and their selection
// must answer exactly as they do.
void expect_arr2ird_as_wide(int y, int m, int d) {
  const std::vector<int> a = arr(y, m, d);
  for (UINT cal = 0; cal <= 5; cal++) {
    const int side = calendar_side(y, m, d, cal);
    const int want = side < 0 ? 0 : side ? gregorian_ird_wide(y, m, d) : julian_ird_wide(y, m, d);
    int got = -1;
    const DTSTAT st = dat_dt_arr2ird(&got, a.data(), cal);
    ASSERT_EQ(st, side < 0 ? DT_INVALID : 0u) << y << "-" << m << "-" << d << " cal " << cal;
    ASSERT_EQ(got, want) << y << "-" << m << "-" << d << " cal " << cal;
  }
}

void expect_ird2arr_as_wide(int ird) {
  int y, m, d;
  ird_to_gregorian_wide(ird, &y, &m, &d);
  const std::vector<int> greg = arr(y, m, d);
  ird_to_julian_wide(ird, &y, &m, &d);
  const std::vector<int> jul = arr(y, m, d);
  for (UINT cal = 0; cal <= 5; cal++) {
    std::vector<int> got(9, -7);
    const DTSTAT st = dat_ird2dt_arr(got.data(), ird, cal);
    if (cal < 1 || cal > 4) {
      ASSERT_EQ(st, DT_INVALID) << cal;
      continue;
    }
    ASSERT_EQ(st, 0u);
    const bool g = cal == 2 || (cal == 1 && ird > SWITCH_JG) || (cal == 4 && ird > SWITCH_ENGLISH);
    ASSERT_EQ(got, g ? greg : jul) << ird << " cal " << cal;
    got.assign(9, -7);
    dat_ird2jpg_arr(got.data(), ird, cal);
    ASSERT_EQ(got, cal == 3 ? jul : greg) << ird << " cal " << cal;
  }
}

// Every day number of years -12,000 to 12,000 and random ones of the whole
// int range (the ends of the closed forms' range each side), and dates of
// every month of random years (both switch-overs, days and months out of
// range, years out of the closed forms' range), all calendars.
TEST(DateCalendar, ClosedFormsAgainstWideCounts) {
  for (int ird = -4400000; ird <= 4400000; ird++) {
    int y, m, d, wy, wm, wd;
    ird_to_gregorian_fast(ird, &y, &m, &d);
    ird_to_gregorian_wide(ird, &wy, &wm, &wd);
    ASSERT_TRUE(y == wy && m == wm && d == wd) << ird;
    ASSERT_EQ(gregorian_ird_fast(y, m, d), ird);
    ird_to_julian_fast(ird, &y, &m, &d);
    ird_to_julian_wide(ird, &wy, &wm, &wd);
    ASSERT_TRUE(y == wy && m == wm && d == wd) << ird;
    ASSERT_EQ(julian_ird_fast(y, m, d), ird);
  }
  std::mt19937_64 g(73);
  std::vector<int> irds = {INT_MIN, INT_MAX, -FAST_IRDS - 1, -FAST_IRDS, FAST_IRDS, FAST_IRDS + 1, SWITCH_JG,
                           SWITCH_JG + 1, SWITCH_ENGLISH, SWITCH_ENGLISH + 1, 0, 1};
  for (int i = 0; i < 200000; i++) irds.push_back(i % 2 ? (int)(uint32_t)g() : (int)(g() % (2 * FAST_IRDS + 3)) - FAST_IRDS - 1);
  for (int ird = -3700000; ird <= 3700000; ird += 997) irds.push_back(ird);
  for (int ird : irds) expect_ird2arr_as_wide(ird);
  // The fast forms from fields end at shifted years from March 0 and
  // FAST_MARCH_YEARS, that is about FAST_SHIFT_YEARS either way.
  const int fy = (int)FAST_SHIFT_YEARS;
  std::vector<int> years = {-FAST_YEARS - 1, -FAST_YEARS, FAST_YEARS, FAST_YEARS + 1, -1, 1, 1582, 1752, 1753, 1583,
                            INT_MAX / 2, -3000000, -fy - 2, -fy - 1, -fy, -fy + 1, fy - 1, fy, fy + 1, fy + 2};
  for (int i = 0; i < 20000; i++) years.push_back(i % 4 ? (int)(g() % 24001) - 12000 : (int)(g() % 3200001) - 1600000);
  for (int y : years) {
    if (y == 0) continue;
    for (int m = -1; m <= 14; m++) {
      const bool odd = m < 1 || m > 12;
      const int d = odd ? 15 : 1 + (int)(g() % 31);
      expect_arr2ird_as_wide(y, m, d);
      expect_arr2ird_as_wide(y, m, odd ? 40 : (int)(g() % 2000001) - 1000000);
    }
  }
  for (int y : {1582, 1752})
    for (int m = 1; m <= 12; m++)
      for (int d = -2; d <= 33; d++) expect_arr2ird_as_wide(y, m, d);
}

// Every day number of a wide range to a date and back, with weekdays and
// ISO weeks against <chrono>.
TEST(DateCalendar, EveryDayNumberWeekdaysAndIsoWeeks) {
  for (int ird = -3700000; ird <= 3700000; ird += 7 * 37 + 1) {
    for (UINT cal = 1; cal <= 4; cal++) {
      std::vector<int> a(9);
      ASSERT_EQ(dat_ird2dt_arr(a.data(), ird, cal), 0u);
      int back = 0;
      ASSERT_EQ(dat_dt_arr2ird(&back, a.data(), cal), 0u) << ird;
      ASSERT_EQ(back, ird) << cal;
    }
    std::vector<int> a(9);
    dat_ird2dt_arr(a.data(), ird, 2);
    chr::sys_days day{chr::days{ird - 719163}};
    unsigned wd = chr::weekday{day}.iso_encoding();
    int iy, iw, dow;
    ASSERT_EQ(dat_dt_arr2iso(&iy, &iw, &dow, a.data(), 2), 0u);
    ASSERT_EQ((unsigned)dow, wd) << ird;
    // the ISO week is the week of its Thursday
    chr::sys_days thu = day + chr::days{4 - (int)wd};
    chr::year_month_day ty{thu};
    chr::sys_days jan1 = chr::year_month_day{ty.year(), chr::January, chr::day{1}};
    int want_year = (int)ty.year() <= 0 ? (int)ty.year() - 1 : (int)ty.year();
    EXPECT_EQ(iy, want_year) << ird;
    EXPECT_EQ(iw, (int)((thu - jan1).count() / 7 + 1)) << ird;
  }
}

TEST(DateCalendar, WeekdaysAndIsoEdges) {
  int dow = 0;
  EXPECT_EQ(dat_dow(&dow, C(DT("+20240101")), 4), 0u);
  EXPECT_EQ(dow, 1);
  std::vector<int> a(9);
  dat_ird2dt_arr(a.data(), 0, 2);
  int iy, iw;
  dat_dt_arr2iso(&iy, &iw, &dow, a.data(), 2);
  EXPECT_EQ(dow, 7);
  dat_ird2dt_arr(a.data(), -1, 2);
  dat_dt_arr2iso(&iy, &iw, &dow, a.data(), 2);
  EXPECT_EQ(dow, 6);
  struct {
    const char* date;
    int year, week, dow;
  } iso[] = {{"+20210103", 2020, 53, 7}, {"+20241230", 2025, 1, 1}, {"+20201231", 2020, 53, 4},
             {"+20160101", 2015, 53, 5}, {"+20170101", 2016, 52, 7}};
  for (auto& c : iso) {
    EXPECT_EQ(dat_dt2iso(&iy, &iw, &dow, C(DT(c.date)), 4), 0u);
    EXPECT_EQ(iy, c.year) << c.date;
    EXPECT_EQ(iw, c.week) << c.date;
    EXPECT_EQ(dow, c.dow) << c.date;
  }
  // a time of day has no weekday and no ISO week
  EXPECT_EQ(dat_dow(&dow, C(DT("120000000000")), 4), 1u);
  EXPECT_EQ(dat_dt2iso(&iy, &iw, &dow, C(DT("120000000000")), 4), 1u);
}

TEST(DateCalendar, FieldExtraction) {
  Bytes date = DT("+20240131"), ts = DT("+20240131233000000000"), tm = DT("120000000000");
  Bytes z1 = N("10000"), zm = N("-53000"), z26 = N("1020000");
  struct {
    const Bytes* dt;
    const Bytes* tz;
    UINT elt;
    DTSTAT st;
    const char* v;
  } cases[] = {
      {&date, nullptr, 0, 0, "2024"},  {&date, nullptr, 1, 0, "1"},   {&date, nullptr, 2, 0, "31"},
      {&date, nullptr, 3, 1, ""},      {&date, nullptr, 4, 0, "0"},   {&tm, nullptr, 0, 0, "0"},
      {&tm, nullptr, 3, 0, "12"},      {&date, nullptr, 7, 1, ""},    {&ts, &zm, 7, 0, "-5"},
      {&ts, &zm, 8, 0, "-30"},         {&ts, &z26, 7, 0, "26"},       {&ts, &z1, 3, 0, "0"},
      {&ts, &z1, 2, 0, "1"},           {&ts, &z1, 1, 0, "2"},         {&date, nullptr, 9, 0, "3"},
      {&date, nullptr, 10, 0, "5"},    {&date, nullptr, 11, 0, "2024"}, {&tm, nullptr, 9, 1, ""},
      {&tm, nullptr, 10, 1, ""},       {&tm, nullptr, 11, 1, ""},     {&date, nullptr, 12, 0, "0"},
  };
  for (auto& c : cases) {
    CNUM f[48];
    memset(f, 0xAA, sizeof f);
    EXPECT_EQ(dat_dt_xfield(f, C(*c.dt), c.tz ? C(*c.tz) : nullptr, c.elt, 4), c.st) << c.elt;
    EXPECT_EQ(hex(B(f)), hex(N(c.v))) << "field " << c.elt << " of " << text_of(*c.dt);
  }
  CNUM f[48];
  EXPECT_EQ(dat_dt_xfield(f, C(DT("+20241231235960000000")), nullptr, 5, 4), 0u);
  EXPECT_EQ(text_of(B(f)), " 59");  // composed as 59: the end of December
  Bytes iv = IV("-1 020304000005");
  for (UINT e = 0; e <= 4; e++) {
    EXPECT_EQ(dat_dtv_xfield(f, C(iv), e), 0u);
    EXPECT_EQ(text_of(B(f)), std::to_string(-static_cast<int>(e + 1)));
  }
  EXPECT_EQ(dat_dtv_xfield(f, C(IV("+5000000 000000000000")), 0), 0u);
  EXPECT_EQ(text_of(B(f)), " 5000000");
  EXPECT_EQ(dat_dtv_xfield(f, C(iv), 5), 1u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(dat_dtv_xfield(f, C(N("0")), 2), 0u);
  EXPECT_EQ(text_of(B(f)), " 0");
}

}  // namespace
