#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/library/clisupport.h"

namespace {

TEST(Numbers, ParseInt64) {
  struct Case {
    const char* text;
    int ok;
    int64_t value;
  } cases[] = {
      {"9223372036854775807", 1, INT64_MAX}, {"9223372036854775808", 0, 0},
      {"-9223372036854775808", 1, INT64_MIN}, {"-9223372036854775809", 0, 0},
      {"12abc", 1, 12}, {"abc", 0, 0}, {"  -7", 1, -7}, {"+3", 1, 3}, {"", 0, 0}, {"-", 0, 0},
  };
  for (const Case& c : cases) {
    int64_t v = 99;
    EXPECT_EQ(CliParseInt64(&v, c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(CliParseInt64(nullptr, "5"), 1);
  EXPECT_EQ(CliParseInt64(nullptr, nullptr), 0);
}

TEST(Numbers, ParseDouble) {
  struct Case {
    const char* text;
    int ok;
    double value;
  } cases[] = {
      {"1e999", 0, 0}, {"-1e999", 0, 0}, {"1e-999", 0, 0}, {"   2.5", 1, 2.5}, {"", 0, 0},
      {"   ", 0, 0},   {"abc", 0, 0},    {"3.25xyz", 1, 3.25}, {"0", 1, 0}, {"-0.5e1", 1, -5},
  };
  for (const Case& c : cases) {
    double v = 99;
    EXPECT_EQ(CliParseDouble(&v, c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Numbers, NormalizeFloatText) {
  struct Case {
    const char* text;
    int width, precision, mode, ok;
    const char* want;
  } cases[] = {
      {"1.2345E+05", 13, 6, 1, 1, " 1.234500e+05"},
      {"1.2345E+05", 14, 6, 0, 1, " 1.234500e+005"},
      {"-1.2345E+05", 13, 6, 1, 1, "-1.234500e+05"},
      {"1.2345E+105", 13, 6, 1, 1, " 1.23450e+105"},
      {"1.99", 10, 1, 1, 1, " 1.9e+00"},
      {"7", 8, 5, 1, 1, " 7.0e+00"},
      {"7", 7, 5, 1, 1, " 7e+00"},
      {"  +3.5e-7", 12, 3, 1, 1, " 3.500e-07"},
      {"1.5", 0, 3, 1, 1, ""},
      {"1.5", -1, 3, 1, 0, nullptr},
      {"1.5", 6, 3, 1, 0, nullptr},
      {"1.5", 40, 3, 1, 0, nullptr},
      {"12.5", 13, 3, 1, 0, nullptr},
      {"1.5e5", 13, 3, 1, 0, nullptr},
      {"1.5e+1234", 13, 3, 1, 0, nullptr},
      {"x", 13, 3, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.text);
    ASSERT_EQ(CliNormalizeFloatText(buf, c.width, c.precision, c.mode), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(buf, c.want) << c.text;
    }
  }
}

}  // namespace
