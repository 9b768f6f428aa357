// Values, calendars and the validity tests.
#include <vector>

#include "engine/date/tests/dtest.h"

using namespace dtest;

namespace {

// Checks which values count as valid and in which calendar: leap years, dates, timestamps, times,
// intervals, zones, kinds and raw decimals. Calendar 1 changes from Julian to Gregorian in 1582
// and calendar 4 in 1752, while 2 is Gregorian and 3 Julian throughout; 0 accepts no date. Most
// tests run a table through several validity functions, so that a row shows how the same value
// fares under different rules.
TEST(DateValue, LeapYears) {
  // There is no year 0, so a negative year is one less than its astronomical number: -5 stands for
  // -4, a leap year. The year 1700 is a leap year in calendar 4, which is still Julian then, but
  // not in calendar 1.
  struct {
    int year;
    UINT jul, pg, jg, eng;
  } cases[] = {
      {2024, 1, 1, 1, 1}, {1900, 1, 0, 0, 0}, {1700, 1, 0, 0, 1}, {1600, 1, 1, 1, 1}, {1582, 0, 0, 0, 0},
      {1500, 1, 0, 1, 1}, {-1, 1, 1, 1, 1},   {-5, 1, 1, 1, 1},   {-2, 0, 0, 0, 0},   {0, 0, 0, 0, 0},
      // astronomical −100 is not a Gregorian leap year; −400 is
      {-101, 1, 0, 1, 1}, {-401, 1, 1, 1, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(dat_is_julian_leap_year(c.year), c.jul) << c.year;
    EXPECT_EQ(dat_is_pg_leap_year(c.year), c.pg) << c.year;
    EXPECT_EQ(dat_is_leap_year(c.year, 1), c.jg) << c.year;
    EXPECT_EQ(dat_is_leap_year(c.year, 4), c.eng) << c.year;
    EXPECT_EQ(dat_is_leap_year(c.year, 3), c.jul) << c.year;
    EXPECT_EQ(dat_is_leap_year(c.year, 0), 0u) << c.year;
  }
}

// The edge cases of the value layout, one row per value and calendar set.
TEST(DateValue, ValidityTable) {
  struct Row {
    const char* dt;  // canonical text read in calendar 4 without checks
    UINT date[5];    // dat_is_valid_date in calendars 0..4
  } rows[] = {
      {"+17000229", {0, 0, 0, 1, 1}},  {"+16000229", {0, 1, 1, 1, 1}}, {"+19000229", {0, 0, 0, 1, 0}},
      {"+15821010", {0, 0, 1, 1, 1}},  {"+15821004", {0, 1, 1, 1, 1}}, {"+15821015", {0, 1, 1, 1, 1}},
      {"+17520910", {0, 1, 1, 1, 0}},  {"+00000101", {0, 0, 0, 0, 0}}, {"-00010229", {0, 1, 1, 1, 1}},
      {"+20240131", {0, 1, 1, 1, 1}},  {"+20241301", {0, 0, 0, 0, 0}}, {"+20240431", {0, 0, 0, 0, 0}},
      {"+20240131000000000000", {0, 0, 0, 0, 0}},
  };
  for (auto& r : rows) {
    CNUM dt[48], tz[48];
    UINT dtc;
    // The status is not looked at, since rows such as month 13 must reach dat_is_valid_date.
    asc2dt(dt, tz, &dtc, r.dt, 4);
    for (UINT cal = 0; cal <= 4; cal++) EXPECT_EQ(dat_is_valid_date(dt, cal), r.date[cal]) << r.dt << " cal " << cal;
  }
  // a date is no timestamp and a midnight timestamp no date
  EXPECT_EQ(dat_is_valid_timestamp(C(DT("+20240131")), 4), 0u);
  EXPECT_EQ(dat_is_valid_timestamp(C(DT("+20240131000000000000")), 4), 1u);
  EXPECT_EQ(dat_is_valid_timestamp(C(DT("-00011231235960000000")), 4), 1u);
  // One decimal is tested under three rules. 235960 is a time because of second 60 but no
  // interval, while -53030 is an interval but no zone, as a zone has no seconds. 0.0000001 is
  // finer than a microsecond and fails all three.
  struct {
    const char* v;
    UINT time, dtv, tz;
  } nums[] = {
      {"0", 1, 1, 1},          {"235960", 1, 0, 0},   {"240000", 0, 0, 1},   {"126000", 0, 0, 1},
      {"235959.999999", 1, 1, 0}, {"0.0000001", 0, 0, 0}, {"30", 1, 1, 0},   {"-53000", 0, 1, 1},
      {"5012345.5", 0, 1, 0},  {"-1000000.000001", 0, 1, 0}, {"1000000", 0, 1, 1}, {"-53030", 0, 1, 0},
      {"", 0, 0, 0},           {"INF", 0, 0, 0},
  };
  for (auto& n : nums) {
    Bytes x = N(n.v);
    EXPECT_EQ(dat_is_valid_time(C(x)), n.time) << n.v;
    EXPECT_EQ(dat_is_valid_dtv(C(x)), n.dtv) << n.v;
    EXPECT_EQ(dat_is_valid_tz(C(x)), n.tz) << n.v;
  }
  EXPECT_EQ(dat_is_valid_time(nullptr), 0u);
  EXPECT_EQ(dat_is_valid_tz(nullptr), 0u);
  EXPECT_EQ(dat_is_valid_dtv(nullptr), 0u);
}

TEST(DateValue, KindsAndBroadTypes) {
  Bytes date = DT("+20240131"), ts = DT("+20240131120000000000"), tm = DT("120000000000");
  EXPECT_EQ(dat_dt_broadtype(C(date)), 2u);
  EXPECT_EQ(dat_dt_broadtype(C(ts)), 5u);
  EXPECT_EQ(dat_dt_broadtype(C(tm)), 9u);
  EXPECT_EQ(dat_dt_broadtype(C(DT("-00011231"))), 2u);
  Bytes zone = N("10000"), bad_zone = N("30");
  // A zone of 30 seconds spoils even kind 1, which takes a date with or without a zone. Kind 3
  // refuses a zone and kind 4 requires one. Numbers 0, 8 and 12 name no kind.
  struct {
    UINT kind;
    const Bytes* dt;
    const Bytes* tz;
    DTSTAT st;
  } cases[] = {
      {1, &date, nullptr, 0}, {1, &date, &zone, 0}, {1, &date, &bad_zone, 1}, {2, &date, nullptr, 0},
      {3, &date, nullptr, 0}, {3, &date, &zone, 1}, {4, &date, nullptr, 1},   {4, &date, &zone, 0},
      {5, &ts, nullptr, 0},   {6, &ts, nullptr, 0}, {7, &ts, &zone, 0},       {6, &date, nullptr, 1},
      {9, &tm, nullptr, 0},   {10, &tm, &zone, 1},  {11, &tm, &zone, 0},      {0, &date, nullptr, 1},
      {8, &date, nullptr, 1}, {12, &tm, nullptr, 1},
  };
  for (auto& c : cases)
    EXPECT_EQ(dat_validate(&c.kind, C(*c.dt), c.tz ? C(*c.tz) : nullptr, 4), c.st) << c.kind;
}

TEST(DateValue, WellFormedNumbers) {
  // Null and INF are well-formed numbers but no integers. A null pointer, unlike the null value,
  // is no number at all.
  struct {
    Bytes x;
    UINT num, integer;
  } cases[] = {
      {N(""), 1, 0}, {N("0"), 1, 1}, {N("INF"), 1, 0}, {N("12"), 1, 1}, {N("-12"), 1, 1}, {N("1.5"), 1, 0},
      {N("-0.5"), 1, 0}, {Bytes("\xC1\x0E\x20"), 0, 0}, {Bytes("\xC1\x72"), 0, 0}, {Bytes("\x80\x20"), 0, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(dat_is_valid_num(C(c.x)), c.num) << hex(c.x);
    EXPECT_EQ(dat_is_valid_integer(C(c.x)), c.integer) << hex(c.x);
  }
  EXPECT_EQ(dat_is_valid_num(nullptr), 0u);
}

}  // namespace
