#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/library/clisupport.h"

namespace {

int32_t sqllen(int p, int s) { return p * 256 + s; }

std::string hex(const uint8_t* bytes, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    out += b;
  }
  return out;
}

// The text of a packed value built digit by digit in strings: the model
// for the allocation-free conversion.
int32_t packedTextModel(const uint8_t* packed, int32_t p, int32_t s, std::string* text) {
  int32_t bytes = p / 2 + 1;
  int32_t sign = packed[bytes - 1] & 0x0F;
  if (p < s || (sign != 0x0C && sign != 0x0D)) return -5;
  std::string digits;
  for (int32_t at = 2 * bytes - 1 - p; at < 2 * bytes - 1; ++at) {
    int32_t d = at % 2 == 0 ? packed[at / 2] >> 4 : packed[at / 2] & 0x0F;
    if (d > 9) return -5;
    digits.push_back(static_cast<char>('0' + d));
  }
  std::string integer = digits.substr(0, static_cast<size_t>(p - s));
  size_t first = integer.find_first_not_of('0');
  std::string out = first == std::string::npos ? "0" : integer.substr(first);
  if (s > 0) {
    out += '.';
    out.append(digits, static_cast<size_t>(p - s));
  }
  if (sign == 0x0D && out != "0.0") out.insert(out.begin(), '-');
  *text = out;
  return 0;
}

TEST(Packed, ToTextMatchesTheModel) {
  std::mt19937 random(53);
  for (int i = 0; i < 20000; ++i) {
    int32_t p = 1 + static_cast<int32_t>(random() % (i % 4 ? 20 : 255));
    int32_t s = static_cast<int32_t>(random() % std::min(p + 2, 256));  // now and then beyond p
    uint8_t packed[130];
    for (int32_t k = 0; k < p / 2 + 1; ++k) {
      // Mostly digits and zeros, now and then a nibble that is neither.
      auto nibble = [&] { return random() % 16 == 0 ? random() % 16 : random() % 3 == 0 ? 0 : random() % 10; };
      packed[k] = static_cast<uint8_t>(nibble() << 4 | nibble());
    }
    if (random() % 8) packed[p / 2] = static_cast<uint8_t>((packed[p / 2] & 0xF0) | (random() % 2 ? 0x0C : 0x0D));
    std::string want;
    int32_t expected = packedTextModel(packed, p, s, &want);
    char text[300] = "junk";
    ASSERT_EQ(CliPackedToText(packed, sqllen(p, s), text), expected) << p << "," << s;
    ASSERT_EQ(text, expected == 0 ? want : std::string()) << p << "," << s;
  }
}

TEST(Packed, TextToPacked) {
  struct Case {
    const char* text;
    int p, s, result;
    const char* hex;
  } cases[] = {
      {"-12.5", 5, 2, 1, "01 25 0D"},
      {"12.5", 4, 2, 1, "01 25 0C"},
      {"$ 2,468.5", 7, 2, 1, "02 46 85 0C"},
      {"12.345", 5, 2, 1, "01 23 5C"},
      {"12.344", 5, 2, 1, "01 23 4C"},
      {"99.994", 4, 2, 1, "09 99 9C"},
      {"999.995", 5, 2, -5, nullptr},
      {"99.995", 4, 2, -5, nullptr},
      {"12a", 5, 2, -5, nullptr},
      {"1234", 5, 2, -5, nullptr},
      {"", 5, 2, -5, nullptr},
      {"-0.001", 5, 2, 1, "00 00 0C"},
      {"0.005", 3, 3, 1, "00 5C"},
      {"000000001", 3, 0, 1, "00 1C"},
      {"1,234,567.12", 9, 2, 1, "12 34 56 71 2C"},
      {"12.5-", 5, 2, 1, "01 25 0D"},
      {"+7", 1, 0, 1, "7C"},
  };
  for (const Case& c : cases) {
    uint8_t packed[16] = {};
    ASSERT_EQ(CliTextToPacked(c.text, sqllen(c.p, c.s), packed), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(hex(packed, c.p / 2 + 1), c.hex) << c.text;
    }
  }
}

TEST(Packed, PackedToText) {
  struct Case {
    std::vector<uint8_t> packed;
    int p, s, result;
    const char* text;
  } cases[] = {
      {{0x01, 0x25, 0x0D}, 5, 2, 0, "-12.50"},
      {{0x02, 0x46, 0x85, 0x0C}, 7, 2, 0, "2468.50"},
      {{0x00, 0x0D}, 2, 1, 0, "0.0"},
      {{0x00, 0x0D}, 3, 0, 0, "-0"},
      {{0x00, 0x00, 0x0D}, 4, 2, 0, "-0.00"},
      {{0x12, 0x3C}, 3, 0, 0, "123"},
      {{0x01, 0x25, 0x0F}, 5, 2, -5, ""},
      {{0x0A, 0x25, 0x0C}, 5, 2, -5, ""},
      {{0x01, 0x2C}, 2, 3, -5, ""},
  };
  for (const Case& c : cases) {
    char text[32] = "junk";
    EXPECT_EQ(CliPackedToText(c.packed.data(), sqllen(c.p, c.s), text), c.result) << c.text;
    EXPECT_STREQ(text, c.text);
  }
  char text[8] = "junk";
  EXPECT_EQ(CliPackedToText(nullptr, 0, text), 0);
  EXPECT_STREQ(text, "");
}

TEST(Packed, DoubleToPacked) {
  struct Case {
    double value;
    int p, s, result;
    const char* hex;
  } cases[] = {
      {12.5, 5, 2, 0, "01 25 0C"},
      {-12.5, 5, 2, 0, "01 25 0D"},
      {0.0, 5, 2, 0, "00 00 0C"},
      {12.349, 5, 2, 0, "01 23 4C"},  // cut, not rounded
      {1000.0, 5, 2, -5, nullptr},
      {0.05, 3, 3, 0, "05 0C"},
  };
  for (const Case& c : cases) {
    uint8_t packed[16] = {};
    ASSERT_EQ(CliDoubleToPacked(c.value, sqllen(c.p, c.s), packed), c.result) << c.value;
    if (c.result == 0) {
      EXPECT_EQ(hex(packed, c.p / 2 + 1), c.hex) << c.value;
    }
  }
}

TEST(Packed, AlignStripFixZero) {
  uint8_t v[4] = {0x12, 0x3C, 0xEE, 0xEE};
  EXPECT_EQ(CliPackedAlign(v, 7), 2);
  EXPECT_EQ(hex(v, 4), "00 00 12 3C");
  EXPECT_EQ(CliPackedStrip(v), 2);
  EXPECT_EQ(hex(v, 2), "12 3C");
  uint8_t longer[4] = {0x12, 0x34, 0x56, 0x7C};
  EXPECT_EQ(CliPackedAlign(longer, 3), -5);
  uint8_t negZero[1] = {0x0D};
  EXPECT_EQ(CliPackedFixZero(negZero), 0);
  EXPECT_EQ(negZero[0], 0x0C);
  uint8_t one[1] = {0x1D};
  EXPECT_EQ(CliPackedFixZero(one), 1);
  EXPECT_EQ(one[0], 0x1D);
}

}  // namespace
