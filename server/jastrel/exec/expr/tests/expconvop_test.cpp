// Conversions, date construction and parts, calendar functions and labeled
// durations over trees built node by node, against hand-checked dates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/expr/tests/ops_fixture.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

using namespace ops_test;

// Adds time and timestamp constants to the node builders, and two ways to evaluate a tree. One
// converts the result to a requested type and prints it, the other hands back the working value
// before that conversion. Both clear the shared error field first, so one environment can serve
// many evaluations in a test.
class Conv : public Ops {
 public:
  XLONG* time(int h, int m, int s) {
    // A time constant is three single bytes in the order hour, minute, second, the same order in
    // which the result is printed below.
    const uint8_t v[3] = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s)};
    return pcon(timeT, v, 3);
  }
  XLONG* stamp(int y, int mo, int d, int h, int mi, int s, int micro) {
    uint8_t v[12] = {};
    packts(v, y, mo, d, h, mi, s, micro);
    return pcon(timestampT, v, 12);
  }
  // The result as "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss.ffffff" or "error <code>".
  std::string as(const XLONG* node, int64_t type) {
    // An error left by an earlier evaluation would otherwise be reported as this one's.
    env_.error = 0;
    d_type r;
    memset(&r, 0, sizeof r);
    expCalcExpr(&env_, c(node), nullptr, &r, type);
    // The error is tested before the null flag, and both before the value, because the union holds
    // nothing worth printing in either case.
    if (env_.error) return "error " + std::to_string(env_.error);
    if (r.lIsNull) return "NULL";
    char t[64];
    if (type == dateT) {
      snprintf(t, sizeof t, "%04d-%02d-%02d", r.uVal.dt[0], r.uVal.dt[1], r.uVal.dt[2]);
    } else if (type == double_floatT) {
      // Seventeen significant digits tell any two different doubles apart, so comparing the texts
      // is as strict as comparing the values.
      snprintf(t, sizeof t, "%.17g", r.uVal.fl);
    } else if (type == timeT) {
      snprintf(t, sizeof t, "%02d:%02d:%02d", r.uVal.tm[0], r.uVal.tm[1], r.uVal.tm[2]);
    } else {
      // Any type other than the three above is unpacked as a timestamp, so a new target type needs
      // its own branch before this one.
      int16_t y, mo, d;
      int64_t h, mi, s, f;
      unpackts(r.uVal.ts, &y, &mo, &d, &h, &mi, &s, &f);
      snprintf(t, sizeof t, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y, mo, d, static_cast<int>(h), static_cast<int>(mi),
               static_cast<int>(s), static_cast<int>(f));
    }
    return t;
  }
  // The working value itself (type and value).
  Expr_t work(const XLONG* node) {
    // The caller has to look at env_.error itself, since a failure is not visible in the returned
    // value.
    env_.error = 0;
    Expr_t v;
    memset(&v, 0, sizeof v);
    expCal(&env_, c(node), &v, nullptr);
    return v;
  }
};

// Kept at namespace scope so that the clock callback, a lambda without captures, can read it.
timespec g_today{};

// ISO weekday (1 Monday to 7 Sunday) of the proleptic Gregorian calendar.
std::string iso_weekday(int y, int m, int d) {
  // Goes through the standard library's day count, which gives an expected weekday that does not
  // depend on the code under test.
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  return std::to_string(std::chrono::weekday{std::chrono::sys_days{ymd}}.iso_encoding());
}

TEST_F(Conv, NumbersAndTexts) {
  struct Case {
    std::function<XLONG*()> tree;
    const char* want;
  };
  // The integer range is symmetric: -2147483647 passes but -2147483648 is error 4, although 32
  // bits could hold it. Rounding comes before the range check, so 2147483647.4 drops to the
  // largest value and passes. The second operand of 1206 counts significant digits, not decimals:
  // 0.0012345 with 3 gives 0.00123.
  const Case cases[] = {
      {[&] { return fn(73, {chars("2147483648")}); }, "error 4"},
      {[&] { return fn(73, {dec("2147483647.4")}); }, "2147483647"},
      {[&] { return fn(73, {dec("-2147483647")}); }, "-2147483647"},
      {[&] { return fn(73, {dec("-2147483648")}); }, "error 4"},
      {[&] { return fn(73, {dec("2147483647")}); }, "2147483647"},  // exact integers skip the rounding
      {[&] { return fn(73, {dec("2147483646.5")}); }, "2147483647"},
      {[&] { return fn(73, {dec("9999999999")}); }, "error 4"},
      {[&] { return fn(73, {dec("10000000000")}); }, "error 4"},  // eleven digits: the rounding overflows
      {[&] { return fn(73, {chars("42")}); }, "42"},
      {[&] { return fn(73, {chars("4x")}); }, "error 267"},  // the whole text must be a number
      {[&] { return fn(73, {chars(" -12 ")}); }, "-12"},
      {[&] { return fn(72, {chars("1.5e2")}); }, "150"},
      {[&] { return fn(72, {chars("")}); }, "error 267"},
      {[&] { return fn(71, {chars("12.345")}); }, "12.345"},  // DECIMAL of a text
      {[&] { return fn(1201, {dec("7.25"), integer(5)}); }, "7.25"},
      {[&] { return fn(72, {chars("0.125")}); }, "0.125"},
      {[&] { return fn(72, {dec("1.00000000000000004")}); }, "1"},  // 16 significant digits
      {[&] { return fn(72, {dec("12345678901234567890.5")}); }, "12345678901234570000"},
      {[&] { return fn(1206, {dec("3.14159"), integer(2)}); }, "3.1"},
      {[&] { return fn(1206, {dec("2.5"), integer(1)}); }, "3"},
      {[&] { return fn(1206, {dec("1.23456"), integer(3)}); }, "1.23"},
      {[&] { return fn(1206, {dec("0.0012345"), integer(3)}); }, "0.00123"},
      {[&] { return fn(73, {nullInt()}); }, "NULL"},
  };
  for (const Case& k : cases) {
    // The node is built here, when its row is reached, and its first word is the function code
    // that labels a failure.
    XLONG* tree = k.tree();
    EXPECT_EQ(eval(tree), k.want) << "operator " << tree[0];
  }
}

// FLOAT keeps 16 significant digits over the engine number's whole range,
// read as the double nearest them.
TEST_F(Conv, FloatOfTinyAndHugeValues) {
  // The fifth value has 18 digits and is rounded at the 16th, so ...345678 ends in ...3457. The
  // others test exponents far from zero, including 0.001e-123, which normalizes to 1e-126.
  const std::pair<const char*, const char*> cases[] = {
      {"1.5e-17", "1.5e-17"},
      {"1e100", "1e+100"},
      {"-9.9e123", "-9.9e+123"},
      {"0.001e-123", "1e-126"},
      {"1.23456789012345678e-30", "1.234567890123457e-30"},
      {"-98765432109876543210987654321", "-9.876543210987654e+28"},
  };
  for (const auto& [text, want] : cases) {
    char nearest[40];  // the double nearest the 16-digit value
    // The expected text passes through strtod and the same format as the result, so a value that
    // is one bit off its nearest double fails.
    snprintf(nearest, sizeof nearest, "%.17g", strtod(want, nullptr));
    EXPECT_EQ(as(fn(72, {chars(text)}), double_floatT), nearest) << text;
  }
}

TEST_F(Conv, TimesTimestampsAndDates) {
  // Taking the time of a timestamp drops the 500 microseconds.
  EXPECT_EQ(as(fn(74, {stamp(2024, 3, 7, 10, 11, 12, 500)}), timeT), "10:11:12");
  EXPECT_EQ(as(fn(74, {time(23, 59, 58)}), timeT), "23:59:58");
  EXPECT_EQ(as(fn(74, {chars("10:11:12")}), timeT), "10:11:12");
  // Text that cannot be read as a time or date gives 247, while readable text naming a day that
  // does not exist, such as 2023-02-29 below, gives 5.
  EXPECT_EQ(as(fn(74, {chars("noon")}), timeT), "error 247");
  EXPECT_EQ(as(fn(75, {date(2024, 3, 7), time(10, 11, 12)}), timestampT), "2024-03-07 10:11:12.000000");
  EXPECT_EQ(as(fn(75, {chars("2024-03-07"), chars("10:11:12")}), timestampT), "2024-03-07 10:11:12.000000");
  EXPECT_EQ(as(fn(87, {stamp(2024, 3, 7, 1, 2, 3, 4)}), timestampT), "2024-03-07 01:02:03.000004");
  // DATE of a value.
  EXPECT_EQ(as(fn(1143, {chars("2024-02-29")}), dateT), "2024-02-29");
  EXPECT_EQ(as(fn(1143, {stamp(2024, 3, 7, 10, 11, 12, 0)}), dateT), "2024-03-07");
  EXPECT_EQ(as(fn(1143, {chars("2024060")}), dateT), "2024-02-29");  // day 60 of 2024
  EXPECT_EQ(as(fn(1143, {date(1999, 12, 31)}), dateT), "1999-12-31");
  EXPECT_EQ(as(fn(1143, {integer(20240229)}), dateT), "error 5");  // a number is no date
  EXPECT_EQ(as(fn(1143, {dec("738000")}), dateT), "error 5");
  EXPECT_EQ(as(fn(1143, {chars("2023-02-29")}), dateT), "error 5");
  EXPECT_EQ(as(fn(1143, {chars("soon")}), dateT), "error 247");
  // By a picture (the picture is word 2): read by it, else the default form.
  EXPECT_EQ(as(fn(1141, {chars("29.02.2024"), chars("dd.mm.yyyy")}), dateT), "2024-02-29");
  EXPECT_EQ(as(fn(1141, {chars("2024-02-29"), chars("dd.mm.yyyy")}), dateT), "2024-02-29");
  // Just the prefix is compared, so this row demands a failure without fixing its code.
  EXPECT_EQ(as(fn(1141, {chars("31.02.2024"), chars("dd.mm.yyyy")}), dateT).substr(0, 5), "error");
  // DATE of month (word 1), day (word 2) and year (word 3).
  EXPECT_EQ(as(fn(1074, {integer(2), integer(30), integer(2023)}), dateT), "error 5");
  EXPECT_EQ(as(fn(1074, {integer(2), integer(29), integer(2024)}), dateT), "2024-02-29");
  EXPECT_EQ(as(fn(1074, {integer(12), integer(31), integer(10000)}), dateT), "error 5");
  // A null day makes the whole date null instead of an error.
  EXPECT_EQ(as(fn(1074, {integer(1), nullInt(), integer(2000)}), dateT), "NULL");
}

TEST_F(Conv, DateAndTimeParts) {
  // A part that the operand's type does not carry is error 4, not zero: a date has no hour and a
  // time has no year. A timestamp answers all seven codes, and it alone answers 5707, the
  // microseconds.
  const struct {
    int64_t code;
    const char *ofDate, *ofTime, *ofStamp;
  } cases[] = {
      {5701, "7", "error 4", "29"},       {5702, "3", "error 4", "2"},        {5703, "2024", "error 4", "2024"},
      {5704, "error 4", "10", "23"},      {5705, "error 4", "11", "58"},      {5706, "error 4", "12", "59"},
      {5707, "error 4", "error 4", "999999"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(eval(fn(k.code, {date(2024, 3, 7)})), k.ofDate) << k.code;
    EXPECT_EQ(eval(fn(k.code, {time(10, 11, 12)})), k.ofTime) << k.code;
    EXPECT_EQ(eval(fn(k.code, {stamp(2024, 2, 29, 23, 58, 59, 999999)})), k.ofStamp) << k.code;
  }
}

TEST_F(Conv, CalendarFunctions) {
  // 2024-03-07 is a Thursday; 2024-01-01 a Monday.
  EXPECT_EQ(as(fn(5711, {date(9999, 12, 5)}), dateT), "9999-12-31");  // no arithmetic
  EXPECT_EQ(as(fn(5710, {stamp(2024, 3, 7, 10, 0, 0, 0)}), dateT), "2024-03-01");
  EXPECT_EQ(as(fn(5710, {date(2024, 12, 31)}), dateT), "2024-12-01");
  // Goes back to the first day of the quarter: August lies in July to September, so the result is
  // 1 July. 31 March still belongs to the quarter that began on 1 January.
  EXPECT_EQ(as(fn(5715, {date(2024, 8, 15)}), dateT), "2024-07-01");
  EXPECT_EQ(as(fn(5715, {date(2024, 3, 31)}), dateT), "2024-01-01");
  EXPECT_EQ(as(fn(5717, {date(2024, 8, 15)}), dateT), "2024-01-01");
  // Two of these codes count from different week starts. 5719 numbers Monday as 1 and Sunday as 7,
  // but the weeks of 5721 begin on Sunday: 6 January 2024 is a Saturday in week 1 and the next day
  // opens week 2. For 5720, 1 March 2024 is 31 + 29 + 1 = 61.
  const struct {
    int64_t code;
    int y, m, d;
    const char* want;
  } cases[] = {
      {5718, 2024, 8, 15, "3"},   {5718, 2024, 12, 31, "4"}, {5720, 2024, 3, 1, "61"},  {5720, 2023, 12, 31, "365"},
      {5719, 2024, 3, 7, "4"},    {5719, 2024, 3, 10, "7"},  {5719, 1, 1, 1, "1"},
      {5721, 2024, 1, 1, "1"},    {5721, 2024, 1, 6, "1"},   {5721, 2024, 1, 7, "2"},   {5721, 2024, 3, 7, "10"},
      {5720, 50, 3, 1, "60"},  // a two-digit year is not read as 2050
  };
  for (const auto& k : cases) EXPECT_EQ(eval(fn(k.code, {date(k.y, k.m, k.d)})), k.want) << k.code;
  // Weekdays of early years too (two-digit years are not read as 19xx).
  for (auto [y, m, d] : {std::tuple{50, 3, 1}, {99, 12, 31}, {100, 1, 1}, {1582, 10, 4}, {9999, 12, 31}})
    EXPECT_EQ(eval(fn(5719, {date(y, m, d)})), iso_weekday(y, m, d)) << y;
  // A day number (a double) is truncated: day 738952.9 is 2024-03-07.
  const double day = 738952.9;
  // Day 1 is Monday 0001-01-01 and 738952 leaves 4 when divided by 7, hence Thursday. Rounding up
  // to 738953 would give 5.
  EXPECT_EQ(eval(fn(5719, {pcon(double_floatT, &day, 8)})), "4");
  // Between dates: word 2's date first; either order.
  EXPECT_EQ(eval(fn(56, {date(2000, 3, 8), date(2024, 3, 7)})), "23");
  EXPECT_EQ(eval(fn(56, {date(2024, 3, 8), date(2000, 3, 8)})), "24");
  // Completed months follow the same rule: 10 December to 9 December is one day short of twelve.
  // From 31 January to 1 March one month is complete, because day 1 comes before day 31.
  EXPECT_EQ(eval(fn(1176, {date(2019, 12, 10), date(2020, 12, 9)})), "11");
  EXPECT_EQ(eval(fn(1176, {date(2020, 1, 31), date(2020, 3, 1)})), "1");
  // Fourteen days make two weeks, and seven days make one.
  EXPECT_EQ(eval(fn(1181, {date(2024, 1, 1), date(2024, 1, 15)})), "2");
  EXPECT_EQ(eval(fn(1181, {date(2024, 1, 7), date(2024, 1, 14)})), "1");
  // AGE of one date: from today.
  g_today = {1709802301, 0};  // 2024-03-07 UTC
  xsetclock([](timespec* now) {
    *now = g_today;
    return 0;
  });
  const char* tz = getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string savedTz = tz ? tz : "";
  // The fixed clock stands at 09:05 UTC. In a zone ten hours behind it would still be 6 March, and
  // the birthday of 7 March 1990 would count 33 years instead of 34.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(eval(fn(86, {date(1990, 3, 8)})), "33");
  EXPECT_EQ(eval(fn(86, {date(1990, 3, 7)})), "34");
  // A variable that was unset is removed again, because an empty TZ is not the same as none.
  if (tz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(Conv, LabeledDurations) {
  // Each unit is scaled to the base of its interval type: years become months (3 gives 36), hours
  // and minutes become seconds (2 hours give 7200), and microseconds become fractional seconds
  // (1500000 gives 1.5). The sign of the operand is kept.
  const struct {
    int64_t code;
    const XLONG* operand;
    const char* want;
    uint32_t type;
  } cases[] = {
      {77, integer(3), "36", intervalYMT},         {78, integer(5), "5", intervalYMT},
      {79, integer(-2), "-2", intervalDaysT},      {80, integer(2), "7200", intervalHMST},
      {81, integer(3), "180", intervalHMST},       {82, dec("1.25"), "1.25", intervalMicroT},
      {83, integer(1500000), "1.5", intervalMicroT},
  };
  for (const auto& k : cases) {
    const XLONG* node = fn(k.code, {k.operand});
    // The working value is taken first because it still carries the interval type, which the text
    // from eval below does not show.
    const Expr_t v = work(node);
    ASSERT_EQ(env_.error, 0) << k.code;
    EXPECT_EQ(static_cast<uint32_t>(v.sType), k.type) << k.code;
    EXPECT_EQ(eval(node), k.want) << k.code;
  }
  // A null operand stays null through the scaling by twelve.
  EXPECT_EQ(eval(fn(77, {pcon(kDec, nullptr, 0, true)})), "NULL");
}

}  // namespace
