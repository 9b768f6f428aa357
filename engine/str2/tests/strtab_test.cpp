// Collation tables: their shapes, their rules, and the orders they give
// through the value sort and through a plain comparator.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine/sort/sort.h"
#include "engine/str2/strtab.h"

namespace {

// The set drops repeats: a size below 256 means that some bytes share a weight.
std::set<int> weights(const uint8_t* t) { return std::set<int>(t, t + 256); }

TEST(StrtabTest, ShapesOfTheTables) {
  EXPECT_EQ(weights(strtab1).size(), 256u);
  EXPECT_EQ(weights(strtab4).size(), 256u);  // a permutation
  EXPECT_EQ(weights(strtab8).size(), 185u);
  for (int b = 0; b < 256; b++) {
    SCOPED_TRACE(b);
    EXPECT_EQ(strtab1[b], b);
    const bool up = b >= 'A' && b <= 'Z', lo = b >= 'a' && b <= 'z';
    EXPECT_EQ(strtab2[b], up ? b + 32 : b);
    EXPECT_EQ(strtab3[b], lo ? b - 32 : b);
    // 0xD7 and 0xF7 are the multiplication and division signs of Latin-1, which sit inside the
    // letter ranges but have no case. 0xDF and 0xFF lie outside both ranges and map to themselves.
    const bool up1 = up || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
    const bool lo1 = lo || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
    EXPECT_EQ(strtab6[b], up1 ? b + 32 : b);
    EXPECT_EQ(strtab7[b], lo1 ? b - 32 : b);
    // Case tables are inverse on their pairs.
    EXPECT_EQ(strtab7[strtab6[b]], up1 ? b : strtab7[b]);
    // Where strtab10 changes b, strtab11 must lead back to it; elsewhere the line compares
    // strtab11[b] with itself and so checks nothing.
    EXPECT_EQ(strtab11[strtab10[b]], strtab10[b] != b ? b : strtab11[b]);
    // Upper-casing comes before weighing, so both cases of a letter get the weight of the capital.
    EXPECT_EQ(strtab5[b], strtab4[strtab7[b]]);
    EXPECT_EQ(strtab9[b], b == 0xDF ? 0x6F : strtab8[strtab11[b]]);
  }
  // The ISO 8859-2 pairs beyond the Latin-1 block.
  const int up2[] = {0xA1, 0xA3, 0xA5, 0xA6, 0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0xAF};
  for (int u : up2) {
    // These pairs lie 16 apart, not 32: 0xA1 goes to 0xB1. The Latin-1 table strtab6 must leave
    // the same bytes alone.
    EXPECT_EQ(strtab10[u], u + 16) << u;
    EXPECT_EQ(strtab11[u + 16], u) << u;
    EXPECT_EQ(strtab6[u], u) << u;
  }
  EXPECT_EQ(strtab9[0xDF], 0x6F);
  EXPECT_EQ(strtab8[0xDF], 0x50);
  EXPECT_EQ(strtab9['s'], strtab9['S']);
  EXPECT_EQ(strtab9[0xB1], strtab9[0xA1]);  // a with ogonek, both cases
  // Collation lookups.
  const uint8_t* want_ct[] = {strtab1, strtab3, strtab4, strtab5, strtab8, strtab9};
  const uint8_t* want_lc[] = {strtab2, strtab2, strtab6, strtab6, strtab10, strtab10};
  const uint8_t* want_uc[] = {strtab3, strtab3, strtab7, strtab7, strtab11, strtab11};
  for (unsigned c = 0; c < STR_NCOLL; c++) {
    EXPECT_EQ(str_ctary[c], want_ct[c]);
    EXPECT_EQ(str_lcaseary[c], want_lc[c]);
    EXPECT_EQ(str_ucaseary[c], want_uc[c]);
  }
}

// Weights compared as unsigned bytes, a prefix first.
bool less_by(const uint8_t* ct, const std::string& a, const std::string& b) {
  // The casts matter where char is signed: 0xE1 would otherwise be a negative index.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [ct](char x, char y) {
    return ct[static_cast<uint8_t>(x)] < ct[static_cast<uint8_t>(y)];
  });
}

std::vector<std::string> sorted_by_sort(const uint8_t* ct, const std::vector<std::string>& in) {
  std::vector<VAL> vals;
  UINT maxlen = 0;
  for (const auto& s : in) {
    // The VAL entries point into the strings of in, which must stay unchanged until the sort is
    // done.
    vals.push_back(VAL{s.size(), reinterpret_cast<const uint8_t*>(s.data())});
    maxlen = std::max<UINT>(maxlen, static_cast<UINT>(s.size()));
  }
  std::vector<UINT> ndx(in.size());
  std::iota(ndx.begin(), ndx.end(), 0u);
  std::vector<uint8_t> scratch(16 * in.size() + 16);
  corsort_vals(vals.data(), ndx.data(), scratch.data(), static_cast<UINT>(in.size()), maxlen, ct);
  std::vector<std::string> out;
  // The result is the permutation left in ndx: ndx[0] is the input index of the smallest value.
  for (UINT i : ndx) out.push_back(in[i]);
  return out;
}

TEST(StrtabTest, OrderingExamples) {
  struct Case {
    const uint8_t* ct;
    std::vector<std::string> ordered;  // strictly ascending
  } cases[] = {
      {strtab1, {"ABC", "abc"}},
      {strtab4, {"z", "A"}},
      {strtab4, {"A", "\xC1", "\xC0", "\xC2", "\xC3", "\xC4", "\xC5", "\xC6", "B"}},
      {strtab4, {"a", "\xE1", "b", "z", "A", "\xC1", "Z"}},
      {strtab8, {"a", "z", "A", "Z"}},
      {strtab9, {"a", "b", "s", "t"}},
  };
  for (const auto& c : cases) {
    // Fed in reverse, so a sort that moves nothing fails. The loop below then holds the plain
    // comparator to the same order.
    std::vector<std::string> in(c.ordered.rbegin(), c.ordered.rend());
    EXPECT_EQ(sorted_by_sort(c.ct, in), c.ordered);
    for (size_t i = 1; i < c.ordered.size(); i++)
      EXPECT_TRUE(less_by(c.ct, c.ordered[i - 1], c.ordered[i])) << i;
  }
  // Equal under a case-blind collation, two values under the exact one.
  EXPECT_FALSE(less_by(strtab3, "abc", "ABC"));
  // False in both directions is what shows the two values to be equal.
  EXPECT_FALSE(less_by(strtab3, "ABC", "abc"));
  EXPECT_TRUE(less_by(strtab1, "ABC", "abc"));
  EXPECT_FALSE(less_by(strtab5, "\xE1", "\xC1"));
  // 0xDF weighs 0x6F here, the same as one S, so it matches a single letter and not a double one.
  EXPECT_FALSE(less_by(strtab9, "stra\xDF", "STRAS"));
  EXPECT_FALSE(less_by(strtab9, "STRAS", "stra\xDF"));
}

}  // namespace
