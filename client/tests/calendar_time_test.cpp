/*
 * Checks the client's date, time and timestamp helpers against tables of hand-worked values and,
 * for the formatter, against printf. Plain validity checks come first. The later tests share a
 * fixture that sets the time zone to UTC, because they compare clock readings with fixed calendar
 * text. The last test replaces the library's clock and sleep hooks, which act on the whole
 * process, and puts the defaults back by passing null.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "client/library/clisupport.h"

namespace {

// The valid dates follow the calendar change of September 1752: the 2nd is followed by the 14th,
// so the 3rd to the 13th do not exist. Before it every fourth year is a leap year, so 1700-02-29
// is valid; after it 1800 and 1900 are not leap years but 2000 is. Years run from 1 to 9999.
TEST(Calendar, DatesAndTimes) {
  struct Date {
    int y, m, d, valid;
  } dates[] = {
      {1752, 9, 2, 1},  {1752, 9, 3, 0},  {1752, 9, 10, 0}, {1752, 9, 13, 0}, {1752, 9, 14, 1},
      {1700, 2, 29, 1}, {1800, 2, 29, 0}, {1900, 2, 29, 0}, {2000, 2, 29, 1}, {2023, 2, 29, 0},
      {0, 1, 1, 0},     {9999, 12, 31, 1}, {10000, 1, 1, 0}, {2024, 4, 31, 0}, {2024, 13, 1, 0},
      {2024, 1, 0, 0},
  };
  for (const Date& d : dates)
    EXPECT_EQ(CliDateIsValid(d.y, d.m, d.d), d.valid) << d.y << "-" << d.m << "-" << d.d;
  struct Time {
    int h, m, s, valid;
  } times[] = {{23, 59, 59, 1}, {24, 0, 0, 0}, {12, 60, 0, 0}, {0, 0, 60, 0}, {-1, 0, 0, 0}};
  for (const Time& t : times) EXPECT_EQ(CliTimeIsValid(t.h, t.m, t.s), t.valid);
}

class Timestamps : public testing::Test {
 protected:
  // tzset makes the C library read TZ again; the setting then holds for the whole process.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(Timestamps, Parse) {
  // Fractions count in units of 10^-12 second, so ".5" becomes 500000000000. Twelve digits are the
  // limit and a thirteenth is refused.
  struct Case {
    const char* text;
    int ok;
    CliTimestamp want;
  } cases[] = {
      {"2024-02-29 23:59:59.5", 1, {2024, 2, 29, 23, 59, 59, 500000000000}},
      {"2024-05-01T13:02:07", 1, {2024, 5, 1, 13, 2, 7, 0}},
      {"2024-05-01-13.02.07.123456", 1, {2024, 5, 1, 13, 2, 7, 123456000000}},
      {"2024-05-01  13:02:07", 1, {2024, 5, 1, 13, 2, 7, 0}},
      {"2024-05-01 13:02:07.999999999999", 1, {2024, 5, 1, 13, 2, 7, 999999999999}},
      {"2024-05-01 13:02:07.9999999999991", 0, {}},
      {"2023-02-29 00:00:00", 0, {}},
      {"2024-01-01 24:00:00", 0, {}},
      {"2024-01-01 10:00:00.", 0, {}},
      {"1752-09-05 00:00:00", 0, {}},
      {"2024-01-01", 0, {}},
      {"2024-01-01 10:00:00x", 0, {}},
      {" 2024-01-01 10:00:00", 0, {}},
  };
  for (const Case& c : cases) {
    CliTimestamp got{};
    ASSERT_EQ(CliTimestampParse(&got, c.text), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(got.year, c.want.year);
    EXPECT_EQ(got.month, c.want.month);
    EXPECT_EQ(got.day, c.want.day);
    EXPECT_EQ(got.hour, c.want.hour);
    EXPECT_EQ(got.minute, c.want.minute);
    EXPECT_EQ(got.second, c.want.second);
    EXPECT_EQ(got.fraction, c.want.fraction) << c.text;
  }
  // The microsecond form cuts the fraction and does not round: .1234567 gives 123456, not 123457.
  CliTimestampUs us{};
  ASSERT_EQ(CliTimestampParseUs(&us, "2024-05-01 13:02:07.1234567"), 1);
  EXPECT_EQ(us.fraction, 123456);
}

TEST_F(Timestamps, Field) {
  struct Case {
    const char* text;
    int digits;
    int64_t value;
    // Where the read stops. Leading separators are skipped, so "-05x" gives 5 and stops at 3. A
    // negative digit count reads a fraction scaled to that many places. A failed read, -1 or -2,
    // leaves the position at 0.
    int end;
  } cases[] = {
      {"2024", 4, 2024, 4}, {"-05x", 2, 5, 3}, {"..5", -12, 500000000000, 3},
      {":-", 2, -1, 0},     {"x", 2, -2, 0},   {"123", 2, 12, 2},
  };
  for (const Case& c : cases) {
    int32_t pos = 0;
    EXPECT_EQ(CliTimestampField(c.text, &pos, c.digits), c.value) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

TEST_F(Timestamps, Format) {
  CliTimestamp t{2024, 5, 1, 13, 2, 7, 123456789012};
  char buf[kCliTimestampTextSize];
  struct Case {
    int digits;
    const char* want;
  } cases[] = {
      {-3, "2024-05-01 13:02:07.123"},
      {0, "2024-05-01-13.02.07"},
      {6, "2024-05-01-13.02.07.123456"},
      {14, "2024-05-01-13.02.07.12345678901200"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CliTimestampFormat(buf, &t, c.digits), c.want);
  // The digit count is capped at 64: 19 characters of date and time, the point, then 64 digits.
  std::string wide = CliTimestampFormat(buf, &t, 100);
  EXPECT_EQ(wide.size(), 20u + 64u);
  EXPECT_EQ(CliTimestampFormat(nullptr, &t, 3), nullptr);
}

// The formatter writes its digits by hand; printf with the formats it
// replaced is the model, over values inside and far outside the calendar.
TEST_F(Timestamps, FormatMatchesPrintf) {
  std::mt19937_64 random(53);
  auto field = [&](int32_t usual) {
    switch (random() % 4) {
      case 0: return static_cast<int32_t>(random());  // anything, negative too
      case 1: return static_cast<int32_t>(random() % 200) - 100;
      default: return static_cast<int32_t>(random() % usual);
    }
  };
  char got[kCliTimestampTextSize];
  for (int i = 0; i < 20000; ++i) {
    // Braced initialisers are evaluated left to right, so the fixed seed replays the same values
    // on each run.
    CliTimestamp t{field(10000), field(13), field(32), field(24), field(60), field(60),
                   random() % 3 ? static_cast<int64_t>(random() % 1000000000000) : static_cast<int64_t>(random())};
    int32_t digits = static_cast<int32_t>(random() % 141) - 70;
    int32_t count = std::min(digits < 0 ? -digits : digits, 64);
    char fraction[65] = "";
    if (count > 0) {
      char twelve[32];
      // The model prints a fraction outside the twelve-digit range as zeros.
      int64_t f = t.fraction < 0 || t.fraction > 999999999999 ? 0 : t.fraction;
      std::snprintf(twelve, sizeof twelve, "%012" PRId64, f);
      for (int32_t k = 0; k < count; ++k) fraction[k] = k < 12 ? twelve[k] : '0';
      fraction[count] = 0;
    }
    bool display = digits < 0;
    char want[kCliTimestampTextSize];
    std::snprintf(want, sizeof want, "%04d-%02d-%02d%s%02d%s%02d%s%02d%s%s", t.year, t.month, t.day,
                  display ? " " : "-", t.hour, display ? ":" : ".", t.minute, display ? ":" : ".", t.second,
                  count > 0 ? "." : "", fraction);
    ASSERT_STREQ(CliTimestampFormat(got, &t, digits), want) << digits;
  }
}

TEST_F(Timestamps, MicrosRoundTripAndReplaceableClock) {
  CliTimestamp t;
  CliTimestampFromMicros(&t, 1714568527123456);  // 2024-05-01 13:02:07.123456 UTC
  char buf[kCliTimestampTextSize];
  EXPECT_STREQ(CliTimestampFormat(buf, &t, 6), "2024-05-01-13.02.07.123456");
  EXPECT_EQ(CliTimestampToMicros(&t), 1714568527123456);
  // One microsecond before the epoch must round down to the previous second, leaving a positive
  // fraction of 999999.
  CliTimestampFromMicros(&t, -1);
  EXPECT_STREQ(CliTimestampFormat(buf, &t, -6), "1969-12-31 23:59:59.999999");

  CliSetClock([](CliTimeb* now) {
    now->time = 1714568527;
    now->millitm = 45;
  });
  // A null timestamp means the current time, here from the replaced clock; 45 milliseconds must
  // print as .045.
  EXPECT_STREQ(CliTimestampFormat(buf, nullptr, -3), "2024-05-01 13:02:07.045");
  EXPECT_EQ(CliTime(), 1714568527);
  CliSetClock(nullptr);
  EXPECT_GT(CliTime(), 1714568527);

  // Static, so that the lambda can reach it without a capture and still convert to a plain
  // function pointer.
  static uint32_t slept = 0;
  CliSetSleep([](uint32_t ms) { slept += ms; });
  CliSleep(1000);
  CliSleep(1000);
  CliSetSleep(nullptr);
  EXPECT_EQ(slept, 2000u);
}

}  // namespace
