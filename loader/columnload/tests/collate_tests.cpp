/*
 * Checks the collation tables by id and the comparison that uses them. A table maps a byte to its
 * weight, and CollateCompare orders strings by weights, or by raw bytes when it gets no table. The
 * last test holds the loader's order against the engine's tables, since the two sides must sort
 * alike.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/str2/strtab.h"
#include "loader/columnload/columnload.h"

using loader::CollateCompare;
using loader::CollationTable;

namespace {
// Reduces a result to -1, 0 or 1, because strncmp promises a sign and not a size.
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(Collate, CompareRules) {
  const uint8_t* up = CollationTable(loader::kCollBinaryUpcase);
  EXPECT_EQ(CollateCompare("abc", "ABC", 3, up), 0);
  EXPECT_LT(CollateCompare("ab", "abc", 8, up), 0);  // a prefix sorts first
  EXPECT_GT(CollateCompare("b", "A", 8, up), 0);
  EXPECT_EQ(CollateCompare("abX", "abY", 2, up), 0);  // the maximum length
  EXPECT_EQ(CollateCompare("a", "b", 0, up), 0);
  EXPECT_LT(CollateCompare("a", "b", 1, up), 0);
  // Without a table: strncmp.
  const char* pairs[][2] = {{"abc", "abd"}, {"b", "ab"}, {"\xE9", "e"}};
  for (const auto& p : pairs)
    EXPECT_EQ(sign(CollateCompare(p[0], p[1], 8, nullptr)), sign(std::strncmp(p[0], p[1], 8)));
}

TEST(Collate, TheTablesOfTheIds) {
  for (int32_t id : {2260, 2270}) {
    const uint8_t* t = CollationTable(id);
    ASSERT_NE(t, nullptr);
    for (int b = 0; b < 256; b++) EXPECT_EQ(t[b], b);
  }
  const uint8_t* up = CollationTable(2261);
  for (int b = 0; b < 256; b++) EXPECT_EQ(up[b], b >= 'a' && b <= 'z' ? b - 32 : b);
  // An id without a table gives null, which CollateCompare would take as plain byte order.
  for (int32_t id : {2259, 2264, 2265, 2266, 2267, 2271, 0, -1}) EXPECT_EQ(CollationTable(id), nullptr);

  struct Row {
    int32_t id;
    uint8_t byte;
    uint8_t weight;
  } rows[] = {
      {2262, 0x20, 0x01}, {2262, '0', 0x0F}, {2262, '9', 0x18}, {2262, 'a', 0x3D}, {2262, 'A', 0x79},
      {2262, 'Z', 0xB0},  {2262, 0x01, 0xC0}, {2262, 0xC9, 0x87}, {2268, 0x20, 0x01}, {2268, '0', 0x31},
      {2268, 'a', 0x3B},  {2268, 'A', 0x5A}, {2268, 'C', 0x5C}, {2268, 0xC8, 0x5D}, {2268, 'Z', 0x77},
      {2268, 0x01, 0x79},
  };
  for (const Row& r : rows) EXPECT_EQ(CollationTable(r.id)[r.byte], r.weight) << r.id << " " << int{r.byte};
  for (int32_t id : {2262, 2263, 2268, 2269}) EXPECT_EQ(CollationTable(id)[0], 0);
  // 2262 is a permutation; the case-blind forms weigh a letter as its upper case.
  bool seen[256] = {};
  // 256 bytes mark 256 weights, so one repeated weight would leave another unmarked.
  for (int b = 0; b < 256; b++) seen[CollationTable(2262)[b]] = true;
  for (bool s : seen) EXPECT_TRUE(s);
  EXPECT_EQ(CollationTable(2263)['a'], CollationTable(2262)['A']);
  EXPECT_EQ(CollationTable(2263)[0xE9], CollationTable(2262)[0xC9]);
  EXPECT_EQ(CollationTable(2269)['c'], CollationTable(2268)['C']);
}

// The loader's orders are the server's orders for the same ids.
TEST(Collate, SameOrderAsTheEngineOnEveryBytePair) {
  struct Pair {
    int32_t id;
    const uint8_t* engine;
  } pairs[] = {{2260, strtab1}, {2261, strtab3}, {2262, strtab4}, {2263, strtab5},
               {2268, strtab8}, {2269, strtab9}, {2270, strtab1}};
  for (const Pair& p : pairs) {
    const uint8_t* ours = CollationTable(p.id);
    int differ = 0;
    for (int a = 0; a < 256; a++)
      for (int b = 0; b < 256; b++) {
        // Byte 0 makes an empty string, so these pairs also need the terminator to sort as weight
        // 0.
        char l[2] = {static_cast<char>(a), 0};
        char r[2] = {static_cast<char>(b), 0};
        // Mismatches are counted so that a wrong table gives one failure line and not up to 65536.
        differ += sign(CollateCompare(l, r, 2, ours)) != sign(int{p.engine[a]} - int{p.engine[b]});
      }
    EXPECT_EQ(differ, 0) << p.id;
  }
}
