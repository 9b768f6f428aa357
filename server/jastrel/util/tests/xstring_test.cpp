/*
 * Tests the string helpers mostly with tables of inputs and expected results: trimming in place,
 * ASCII character classes, number formatting and byte swaps, blank-padded comparison, and quoting.
 * The comparison is checked twice, first with hand-picked examples and then against model, a plain
 * restatement of the rules, on random words. Bytes above 0x7F appear throughout to pin that they
 * are neither blanks nor letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "server/jastrel/util/xstring.h"

namespace {

TEST(Trim, Cases) {
  struct Case {
    const char* in;
    const char* trimmed;
    int64_t len;
    const char* ltrimmed;
    const char* ttrimmed;
  } cases[] = {
      {"   ", "", 0, "", ""},
      {"a \t", "a", 1, "a \t", "a"},
      {"", "", 0, "", ""},
      {" \r\n\v\fx y \n", " \r\n\v\fx y", 8, "x y \n", "x y"},
      {"\xA0x\xA0", "\xA0x\xA0", 3, "\xA0x\xA0", "\xA0x\xA0"},
  };
  // The functions edit the buffer in place, so it is refilled before each call. In the fourth case
  // trim drops only the trailing blank and newline: five leading white-space characters plus "x y"
  // give length 8.
  for (const auto& c : cases) {
    char buf[32];
    strcpy(buf, c.in);
    EXPECT_EQ(trim(buf), c.len) << c.in;
    EXPECT_STREQ(buf, c.trimmed);
    strcpy(buf, c.in);
    ltrim(buf);
    EXPECT_STREQ(buf, c.ltrimmed);
    strcpy(buf, c.in);
    ttrim(buf);
    EXPECT_STREQ(buf, c.ttrimmed);
  }
}

TEST(CharClasses, AsciiOnlyForEveryByte) {
  for (int c = 0; c < 256; c++) {
    bool up = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z', dig = c >= '0' && c <= '9';
    EXPECT_EQ(xisupper(c), up) << c;
    EXPECT_EQ(xislower(c), low) << c;
    EXPECT_EQ(xisalpha(c), up || low) << c;
    EXPECT_EQ(xisdigit(c), dig) << c;
    EXPECT_EQ(xisspace(c), c == ' ' || (c >= 9 && c <= 13)) << c;
    EXPECT_EQ(xtoupper(c), low ? c - 32 : c) << c;
    EXPECT_EQ(xtolower(c), up ? c + 32 : c) << c;
    // strchr also finds the terminating zero, so c == 0 has to be excluded separately.
    bool wdb = strchr("#$%&{}", c) && c != 0;
    EXPECT_EQ(iswdbchar(c), wdb) << c;
    EXPECT_EQ(isnamech0(c, 0), up || low || dig || c == '_' || wdb) << c;
  }
  char s[] = "Abc_\xE9z9";
  EXPECT_STREQ(StringUpper(s), "ABC_\xE9Z9");
  EXPECT_STREQ(StringLower(s), "abc_\xE9z9");
}

TEST(Numbers, FormatAndSwap) {
  // Twelve bytes are exactly enough for "-2147483648", 11 characters and the terminator.
  char buf[12];
  EXPECT_STREQ(ltoa_r(0, buf, 10), "0");
  EXPECT_STREQ(ltoa_r(-2147483647 - 1, buf, 10), "-2147483648");
  // The result is decimal even though 16 is passed as the last argument.
  EXPECT_STREQ(ltoa_r(2147483647, buf, 16), "2147483647");
  uint32_t v;
  const unsigned char bytes[4] = {1, 2, 3, 4};
  memcpy(&v, bytes, 4);
  uint32_t w = swapInt(v);
  unsigned char out[4];
  memcpy(out, &w, 4);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(swapLong(0x11223344u), 0x44332211u);
  EXPECT_EQ(swapShort(0x1122), 0x2211);
}

TEST(Compare, Examples) {
  int8_t rank[256];
  // Codes from 128 up become negative ranks, for example 0xE9 (233) becomes -23.
  for (int i = 0; i < 256; i++) rank[i] = static_cast<int8_t>(i);
  rank['B'] = rank['b'];  // B and b collate alike
  rank['z'] = -5;         // ranks compare signed
  struct Case {
    const char* a;
    const char* b;
    int type;
    int64_t n;
    int want;
  } cases[] = {
      {"abc", "abc  ", 0, 0, 0}, {"abc", "abc  ", 1, 0, 0},  {"abc", "abc  ", 2, 0, 0},
      {"ABC", "abc", 0, 0, 0},   {"ABC", "abc", 1, 0, -1},   {"ab", "ab c", 1, 0, -1},
      {"ab c", "ab", 1, 0, 1},   {"abX", "abY", 1, 2, 0},    {"abX", "abY", 1, 0, -1},
      {"x", "y", 7, 0, 0},       {"aB", "ab", 2, 0, 0},      {"z", "a", 2, 0, -1},
      {"ab\t", "ab", 1, 0, 1},   {"", "   ", 1, 0, 0},       {"a", "a  b", 1, 2, 0},
      {"a", "a  b", 1, 4, -1},   {"\xE9", "\xC9", 0, 0, 1},  {"", "", 3, 0, 0},
  };
  // A limit of 2 cuts "a  b" to "a ", which equals "a" because only a blank is left over; a limit
  // of 4 reaches the b and gives -1. A left-over tab is not a blank, so "ab\t" is greater than
  // "ab". Type 7 reports even "x" and "y" as equal.
  for (const auto& c : cases)
    EXPECT_EQ(xstrncmp(c.a, c.b, c.type, rank, c.n), c.want) << c.a << "|" << c.b << " t" << c.type << " n" << c.n;
  EXPECT_EQ(xstrcmp("abc ", "ABC", 0, nullptr), 0);
  EXPECT_EQ(strcmpsp("a", "b"), -1);
  EXPECT_EQ(strncmpsp("ax", "ay", 1), 0);
  EXPECT_EQ(stricmpsp("HELLO  ", "hello"), 0);
  EXPECT_EQ(strncmpisp("HELLO", "help", 3), 0);
}

// Model: cut both to n, find the first differing key on the common length;
// when none differs, a rest of blanks is equal and otherwise the shorter is smaller.
int model(std::string a, std::string b, int type, const int8_t* rank, int64_t n) {
  // Zero means no limit, not an empty comparison.
  if (n > 0) {
    a = a.substr(0, std::min<size_t>(a.size(), n));
    b = b.substr(0, std::min<size_t>(b.size(), n));
  }
  // Types 2 and 3 both go through rank. Type 7 of the table above is not modelled, so random types
  // must stay within 0 to 3.
  auto key = [&](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (type == 0) return static_cast<int>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (type == 1) return static_cast<int>(c);
    return static_cast<int>(rank[c]);
  };
  size_t common = std::min(a.size(), b.size());
  auto [pa, pb] = std::mismatch(a.begin(), a.begin() + common, b.begin(),
                                [&](char x, char y) { return key(x) == key(y); });
  if (pa != a.begin() + common) return key(*pa) < key(*pb) ? -1 : 1;
  // With equal lengths the rest is empty, all_of is true for it, and the result is 0.
  const std::string& longer = a.size() > b.size() ? a : b;
  if (std::all_of(longer.begin() + common, longer.end(), [](char c) { return c == ' '; })) return 0;
  return a.size() < b.size() ? -1 : 1;
}

TEST(Compare, AgreesWithModel) {
  // The fixed seed makes a failing pair come up again on the next run.
  std::mt19937 rng(42);
  int8_t rank[256];
  for (int i = 0; i < 256; i++) rank[i] = static_cast<int8_t>(rng());
  const char alphabet[] = {'a', 'A', 'b', 'B', ' ', '\t', '\xE9', '!'};
  auto word = [&] {
    std::string s(rng() % 7, ' ');
    for (auto& c : s) c = alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (int i = 0; i < 20000; i++) {
    std::string a = word(), b = word();
    int type = static_cast<int>(rng() % 4);
    // Words have at most 6 characters, so limits up to 7 fall inside, at and beyond their ends.
    int64_t n = rng() % 3 == 0 ? 0 : static_cast<int64_t>(rng() % 8);
    ASSERT_EQ(xstrncmp(a.c_str(), b.c_str(), type, rank, n), model(a, b, type, rank, n))
        << "'" << a << "' '" << b << "' t" << type << " n" << n;
  }
}

TEST(Quote, DoublesTheQuoteInside) {
  const struct {
    const char* text;
    char quote;
    const char* want;
  } cases[] = {{"a\"b", '"', "\"a\"\"b\""}, {"O'Neil", '\'', "'O''Neil'"}, {"", '"', "\"\""},
               {"''", '\'', "''''''"}, {"a'b", '"', "\"a'b\""}, {"x\"", '\'', "'x\"'"}};
  // Only the chosen quote character is doubled: two single quotes become four inside the outer
  // pair, six in all, while a'b within double quotes is unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(xQuote(c.text, c.quote), c.want) << c.text;
    std::string after = "x.";
    xAppendQuoted(after, c.text, c.quote);
    EXPECT_EQ(after, "x." + std::string(c.want)) << c.text;
  }
}

}  // namespace
