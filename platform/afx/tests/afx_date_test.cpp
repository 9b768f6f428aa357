// COleDateTime: the day count, its calendar parts, comparisons with null
// dates, formatting and reading in a fixed short date form.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/afx/afx.h"

namespace {

// The date form under test. Form() hands out its current value, so assigning to it changes the
// next Format or ParseDateTime without installing anything again.
CString g_form = "%m/%d/%Y";
CString Form() { return g_form; }

class Dates : public ::testing::Test {
 protected:
  void SetUp() override { AfxSetShortDateFormatSource(&Form); }
  // The source and the form are process-wide, and the parsing test leaves g_form at its last case,
  // so both are put back after each test.
  void TearDown() override {
    AfxSetShortDateFormatSource(nullptr);
    g_form = "%m/%d/%Y";
  }
};

TEST_F(Dates, DayCountAndParts) {
  struct Case {
    int y, m, d, h, mi, s;
    // Days since 1899-12-30. The fraction is the time of day and counts away from zero: 1899-12-29
    // 06:00 is day -1 plus a quarter, written -1.25 and not -0.75.
    double dt;
    // 1 is Sunday and 7 is Saturday.
    int dow;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0, 7},  {1899, 12, 29, 6, 0, 0, -1.25, 6}, {1900, 1, 1, 12, 0, 0, 2.5, 2},
      {2000, 2, 29, 0, 0, 0, 36585, 3}, {2027, 1, 2, 0, 0, 0, 46389, 7},    {100, 1, 1, 0, 0, 0, -657434, 6},
      {9999, 12, 31, 0, 0, 0, 2958465, 6},
  };
  for (const Case& c : cases) {
    COleDateTime t(c.y, c.m, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(t.GetStatus(), COleDateTime::valid) << c.y;
    EXPECT_DOUBLE_EQ(t.m_dt, c.dt) << c.y;
    COleDateTime back(c.dt);
    EXPECT_EQ(back.GetYear(), c.y);
    EXPECT_EQ(back.GetMonth(), c.m);
    EXPECT_EQ(back.GetDay(), c.d);
    EXPECT_EQ(back.GetHour(), c.h);
    EXPECT_EQ(back.GetDayOfWeek(), c.dow) << c.y;
  }
  // Each date lies just outside what is accepted: the years next to the limits 100 and 9999, a
  // leap day in a common year, month 13 and April 31.
  for (auto [y, m, d] : {std::tuple{99, 12, 31}, {10000, 1, 1}, {2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}}) {
    EXPECT_EQ(COleDateTime(y, m, d, 0, 0, 0).GetStatus(), COleDateTime::invalid) << y << m << d;
  }
  // Day steps keep the time, cross month and year ends, and leave the range as invalid.
  COleDateTime t(2026, 12, 31, 6, 0, 0);
  EXPECT_EQ((t + 1).Format("%Y-%m-%d %H"), "2027-01-01 06");
  // Crossing zero needs more than a subtraction. The start is 2.25, and 2.25 - 3 = -0.75 would
  // read as 1899-12-30 18:00; the right value is -1.25.
  EXPECT_EQ((COleDateTime(1900, 1, 1, 6, 0, 0) - 3).Format("%Y-%m-%d %H"), "1899-12-29 06");
  EXPECT_EQ((COleDateTime(9999, 12, 31, 0, 0, 0) + 1).GetStatus(), COleDateTime::invalid);
}

TEST_F(Dates, NullAndInvalidNeverCompare) {
  // February 30 makes bad invalid, while n is set to null explicitly.
  COleDateTime a(2020, 5, 1, 0, 0, 0), b(2020, 5, 2, 0, 0, 0), n, bad(2020, 2, 30, 0, 0, 0);
  n.SetStatus(COleDateTime::null);
  EXPECT_TRUE(a < b && b > a && a <= a && a == a && a != b);
  for (const COleDateTime& x : {n, bad}) {
    // Even x == x and x != a are false, so for such dates a negated == does not give the same
    // answer as !=.
    EXPECT_FALSE(x < a || x > a || x <= a || x >= a || x == a || x != a || a < x || x == x);
  }
  EXPECT_EQ(n.Format(), "");
  EXPECT_EQ(bad.Format("%d"), "");
  EXPECT_EQ(n.GetDay(), -1);
}

TEST_F(Dates, FormatAndParseInTheUsersOrder) {
  COleDateTime t(2027, 1, 2, 0, 0, 0);
  // At midnight the time is left out, so only the date part appears.
  EXPECT_EQ(t.Format(), "01/02/2027");
  EXPECT_EQ(COleDateTime(2027, 1, 2, 14, 5, 9).Format(), "01/02/2027 14:05:09");
  EXPECT_EQ(COleDateTime(2027, 1, 2, 14, 5, 9).Format(VAR_DATEVALUEONLY), "01/02/2027");
  // The # in %#d drops the leading zero.
  EXPECT_EQ(t.Format("%A %#d %B %Y, %a %b %j %%"), "Saturday 2 January 2027, Sat Jan 002 %");
  // Two-digit years turn at 30: 29 is read as 2029, 30 as 1930. A time may follow the date, with
  // seconds optional, but any other trailing text is refused, and so is a year of five digits.
  struct Case {
    const char* form;
    const char* text;
    bool ok;
    const char* read;  // %Y-%m-%d %H:%M:%S
  } cases[] = {
      {"%m/%d/%Y", "1/2/2027", true, "2027-01-02 00:00:00"},
      {"%d.%m.%Y", "1.2.2027", true, "2027-02-01 00:00:00"},
      {"%Y-%m-%d", "2027-1-2", true, "2027-01-02 00:00:00"},
      {"%d/%m/%y", "31/12/29", true, "2029-12-31 00:00:00"},
      {"%d/%m/%y", "31/12/30", true, "1930-12-31 00:00:00"},
      {"%m/%d/%Y", "12/31/2026 23:59", true, "2026-12-31 23:59:00"},
      {"%m/%d/%Y", "12/31/2026 7:08:09", true, "2026-12-31 07:08:09"},
      {"%m/%d/%Y", "2/30/2026", false, ""},
      {"%m/%d/%Y", "2/3", false, ""},
      {"%m/%d/%Y", "2/3/2026 x", false, ""},
      {"%m/%d/%Y", "2/3/20266", false, ""},
      {"%m/%d/%Y", "abc", false, ""},
  };
  for (const Case& c : cases) {
    g_form = c.form;
    COleDateTime d;
    EXPECT_EQ(d.ParseDateTime(c.text), c.ok) << c.text;
    // A failed parse also marks the date invalid, so a caller that ignores the result can still
    // tell.
    EXPECT_EQ(d.GetStatus(), c.ok ? COleDateTime::valid : COleDateTime::invalid) << c.text;
    if (c.ok) {
      EXPECT_EQ(d.Format("%Y-%m-%d %H:%M:%S"), c.read) << c.text;
    }
  }
  COleDateTime e;
  // Blank text is accepted and gives a null date, so a true result alone does not mean there is a
  // date to use.
  EXPECT_TRUE(e.ParseDateTime("  "));
  EXPECT_EQ(e.GetStatus(), COleDateTime::null);
}

TEST_F(Dates, TodayIsReplaceable) {
  struct Fixed final : CTodaySourceA {
    COleDateTime Now() override { return COleDateTime(2027, 1, 2, 9, 30, 0); }
  } fixed;
  CTodaySourceA* prev = AfxSetTodaySource(&fixed);
  EXPECT_EQ(COleDateTime::GetCurrentTime().Format("%Y-%m-%d %H:%M"), "2027-01-02 09:30");
  // fixed is a local object, so the previous source must be back before the test returns.
  AfxSetTodaySource(prev);
  EXPECT_EQ(COleDateTime::GetCurrentTime().GetStatus(), COleDateTime::valid);
}

}  // namespace
