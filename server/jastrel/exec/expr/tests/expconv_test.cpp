/*
 * Calls the conversion helpers directly, with no expression tree in between, and checks both the
 * returned status and what is left in the caller's buffer or environment. Tables of inputs put
 * boundary values beside ordinary ones, and the failure message names the row. The last test
 * changes the process-wide numeric locale, so it has to put the old one back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <clocale>
#include <cstring>
#include <string>

#include "server/jastrel/exec/expr/expconv.h"

TEST(ExpConv, DatesThatExist) {
  struct Case { int64_t m, d, y; bool ok; } cases[] = {
      {2, 29, 2000, true}, {2, 29, 1900, false}, {2, 29, 2024, true}, {2, 30, 2000, false},
      {12, 31, 9999, true}, {1, 1, 1, true}, {1, 1, 0, false}, {13, 1, 2000, false},
      {4, 31, 2000, false}, {4, 0, 2000, false}, {0, 1, 2000, false}, {1, 1, 10000, false},
  };
  for (auto& c : cases) EXPECT_EQ(xchkdate(c.m, c.d, c.y) >= 0, c.ok) << c.m << "/" << c.d << "/" << c.y;
}

TEST(ExpConv, PackedDateIsYearMonthDay) {
  unsigned char b[6];
  packdate(b, 1999, 12, 31);
  // Three 16-bit numbers, low byte first: 1999 is 0x07CF, stored as CF 07.
  const unsigned char want[6] = {0xCF, 0x07, 12, 0, 31, 0};
  EXPECT_EQ(std::memcmp(b, want, 6), 0);
}

TEST(ExpConv, StatusCodes) {
  // Division by zero outranks overflow when both bits are set, cut digits and underflow count as
  // success, and the unlisted bit 0x40 falls through to 421.
  struct Case { MSTAT st; int64_t code; } cases[] = {
      {0, 0}, {MS_CUT, 0}, {MS_UNDERFLOW | MS_CUT, 0}, {MS_DIVZERO, 194}, {MS_DIVZERO | MS_OVERFLOW, 194},
      {MS_OVERFLOW, 4}, {MS_UNDEF, 267}, {MS_BADFUNC, 267}, {0x40, 421},
  };
  for (auto& c : cases) EXPECT_EQ(expRcCode(c.st), c.code) << c.st;
  envblock env{};
  EXPECT_EQ(expChkRc(&env, MS_CUT), 0);
  EXPECT_EQ(env.error, 0);
  EXPECT_EQ(expChkRc(&env, MS_OVERFLOW), 1);
  EXPECT_EQ(env.error, 4);
}

TEST(ExpConv, DecimalTextRoundsToPrecisionAndScale) {
  struct Case {
    const char* value;
    int prec, scale;
    MSTAT status;
    const char* text;
  } cases[] = {
      {"123.456", 10, 2, CTMLOK, "      123.46"},  // cut digits are no failure
      {"-0.05", 5, 1, CTMLOK, "   -0.1"},
      {"14", 10, 0, CTMLOK, "         14"},
      {"99.96", 4, 1, CTMLOK, " 100.0"},
      {"999.96", 4, 1, MS_OVERFLOW, ""},  // rounds up past the width
      {"12345", 4, 0, MS_OVERFLOW, ""},
  };
  // The text is right-aligned to the precision plus a sign place, plus one for the point if there
  // is a scale: 10 and 2 give 12 characters, 10 and 0 give 11. 999.96 at scale 1 becomes 1000.0,
  // five digits where four are allowed, and the buffer is emptied.
  for (const Case& c : cases) {
    CNUM v[XCNUM_LEN] = {};
    ASSERT_EQ(asc2ctml(v, c.value), 0u) << c.value;
    char text[64] = "unchanged";
    EXPECT_EQ(expCtml2asc(text, v, c.prec, c.scale), c.status) << c.value;
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST(ExpConv, DoubleTextMustBeWholeAndFinite) {
  struct Case {
    const char* text;
    int rc;
    double value;
  };
  const Case cases[] = {
      {"  1.50000e+00", 1, 1.5},   {"-2.5e-3", 1, -2.5e-3}, {"12x", -205, 12}, {"1e400", -205, HUGE_VAL},
      {"nan", -205, NAN},          {"-inf", -205, -HUGE_VAL}, {"1.0 ", -205, 1},
      {"1e999", -205, HUGE_VAL},   {"  3.5", 1, 3.5},
  };
  for (const Case& c : cases) {
    double d = 0;
    EXPECT_EQ(xatof(c.text, &d), c.rc) << c.text;
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(d));
    else
      EXPECT_EQ(d, c.value) << c.text;
  }
  // Other rejected texts still store what was read, as "12x" stores 12, but an empty text leaves
  // the output alone.
  double untouched = 7;
  EXPECT_EQ(xatof("", &untouched), -205);
  EXPECT_EQ(untouched, 7);
}

TEST(ExpConv, DoubleTextIgnoresTheProcessLocale) {
  const char* before = setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  const std::string saved = before ? before : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  double point = 0, comma = 0;
  const int rc = xatof("3.5", &point);
  const int commaRc = xatof("3,5", &comma);
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(point, 3.5);
  EXPECT_EQ(commaRc, -205);
}
