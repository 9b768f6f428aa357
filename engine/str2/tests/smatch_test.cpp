// The pattern matcher and the edit distance against full-table models, and
// the criteria that used to cost exponential time or a deep stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/str2/scheck.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/smodel.h"

namespace smatch_test {

namespace {

VSVAL V(const std::string& s) { return VSVAL{reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())}; }

using smodel::distance;
using smodel::wc_match;

int dist_within(const std::string& a, const std::string& b, uint32_t f, uint32_t clen = 262144) {
  std::vector<uint32_t> cols(clen);  // exactly clen: a write past it is a sanitizer report
  VSVAL x = V(a), y = V(b);
  return edit_dist_calc(&x, &y, cols.data(), clen, f);
}

const std::string S = "\x05", Q = "\x04";

TEST(Pattern, Table) {
  struct Case {
    std::string data, crit;
    unsigned ctn;
    int want;
  } cases[] = {
      {"xxabcx", S + "ab" + Q + S, 0, 1}, {"abc", S + "ab" + Q + S, 0, 1}, {"ab", S + "ab" + Q + S, 0, 0},
      {"ABC", "abc", 1, 1},               {"ABC", "abc", 0, 0},            {"", "", 0, 1},
      {"", S, 0, 1},                      {"", Q, 0, 0},                   {"a", "", 0, 0},
      {"abcabd", S + "abd", 0, 1},        {"abcabc", S + "abd", 0, 0},     {"aXbYc", "a" + S + "b" + S + "c", 0, 1},
      {"aab", S + "a" + Q, 0, 1},         {"ab", S + Q + Q + Q, 0, 0},     {"abc", S + Q + Q + Q, 0, 1},
      {"abcd", "ab" + S + "cd", 0, 1},    {"abd", "ab" + S + "cd", 0, 0},  {"\xe9t\xe9", "\xc9T\xc9", 3, 1},
      // A piece found by its least common byte, which may stand first,
      // inside or last, and before the piece's first place.
      {"pspecial", S + "special" + S, 0, 1}, {"pspecia", S + "special" + S, 0, 0},
      {"q requests", S + "requests", 0, 1},  {"requestsrequests", S + "requests" + S + "requests", 0, 1},
      {"requests", S + "requests" + S + "requests" + S, 0, 0}, {"zzaz", S + "az", 0, 1}, {"zaz", S + "za" + S + "az", 0, 0},
  };
  for (const auto& c : cases) {
    VSVAL d = V(c.data), k = V(c.crit);
    EXPECT_EQ(str_wc_check(&d, &k, 0, c.ctn), c.want) << c.data << " / " << c.crit.size();
    EXPECT_EQ(WcMatcher(&k, c.ctn).check(&d), c.want) << c.data << " / " << c.crit.size();
    EXPECT_EQ(wc_match(c.data, c.crit, c.ctn), c.want) << c.data;
  }
}

TEST(Pattern, AgreesWithTheFullTable) {
  std::mt19937 g(137);
  const char alpha[] = "abAB\x04\x05\xe9\xc9";
  for (int r = 0; r < 40000; r++) {
    auto word = [&](size_t len, size_t letters) {
      std::string s(len, 'a');
      for (char& ch : s) ch = alpha[g() % letters];
      return s;
    };
    const std::string d = word(g() % 12, 4), c = word(g() % 8, 8);
    const unsigned ctn = g() % STR_NCOLL;
    VSVAL dv = V(d), cv = V(c);
    const int want = wc_match(d, c, ctn);
    ASSERT_EQ(str_wc_check(&dv, &cv, int(g() % 2), ctn), want) << r;
    ASSERT_EQ(WcMatcher(&cv, ctn).check(&dv), want) << r;
    // Literals and multi-character wildcards only: the prepared matcher's
    // own path, over longer values.
    std::string p = word(1 + g() % 10, 4), t = word(g() % 40, 4);
    for (char& ch : p)
      if (g() % 3 == 0) ch = '\x05';
    VSVAL pv = V(p), tv = V(t);
    ASSERT_EQ(WcMatcher(&pv, ctn).check(&tv), wc_match(t, p, ctn)) << r;
  }
}

// Fifty wildcard-letter pairs against a long run of that letter ending in
// another, and a hundred thousand wildcard groups: linear work per retry,
// no recursion.
TEST(Pattern, AdversarialCriteriaFinish) {
  std::string crit;
  for (int i = 0; i < 50; i++) crit += S + "a";
  const std::string run(10000, 'a'), critb = crit + "b";
  for (const std::string& d : {run, run + "b", "b" + run}) {
    VSVAL dv = V(d), cv = V(critb);
    EXPECT_EQ(str_wc_check(&dv, &cv, 0, 0), d.back() == 'b');
    EXPECT_EQ(WcMatcher(&cv, 0).check(&dv), d.back() == 'b');
    VSVAL cv2 = V(crit);
    EXPECT_EQ(str_wc_check(&dv, &cv2, 0, 1), d.back() == 'a');
    EXPECT_EQ(WcMatcher(&cv2, 1).check(&dv), d.back() == 'a');
  }
  std::string groups;
  for (int i = 0; i < 100000; i++) groups += S + "x";
  std::string xs(100000, 'x'), d = xs + "y";
  VSVAL cv = V(groups), dv = V(d), xv = V(xs);
  EXPECT_EQ(str_wc_check(&dv, &cv, 0, 0), 0);
  EXPECT_EQ(str_wc_check(&xv, &cv, 0, 0), 1);
  EXPECT_EQ(WcMatcher(&cv, 0).check(&dv), 0);
  EXPECT_EQ(WcMatcher(&cv, 0).check(&xv), 1);
  std::string many(200000, '\x05');
  VSVAL mv = V(many);
  EXPECT_EQ(str_wc_check(&dv, &mv, 0, 0), 1);
}

TEST(EditDistance, Table) {
  struct Case {
    std::string a, b;
    uint32_t f;
    int want;
  } cases[] = {
      {"sitting", "kitten", 3, 1}, {"sitting", "kitten", 2, 0}, {"smith", "Smith", 0, 1}, {"", "abc", 3, 1},
      {"", "abc", 2, 0},           {"abc", "", 3, 1},           {"abc", "", 2, 0},        {"ab", "ba", 1, 0},
      {"ab", "ba", 2, 1},          {"abcdef", "a", 4, 0},       {"abcdefghij", "abcdefghiz", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dist_within(c.a, c.b, c.f), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(distance(c.a, c.b) <= c.f, c.want == 1) << c.a;
  }
}

TEST(EditDistance, AgreesWithTheFullMatrixInTheSmallestRoom) {
  std::mt19937 g(1010);
  const char alpha[] = "abcAB\x00\xff";
  for (int r = 0; r < 30000; r++) {
    auto word = [&](size_t len) {
      std::string s(len, 'a');
      for (char& ch : s) ch = alpha[g() % 7];
      return s;
    };
    const std::string a = word(g() % 14), b = word(g() % 14);
    const uint32_t f = g() % 10;
    ASSERT_EQ(dist_within(a, b, f, 2 * (2 * f + 2)), distance(a, b) <= f) << r;
  }
}

// A criterion far longer than the two columns of the data page could hold.
TEST(EditDistance, LongCriterionNeedsOnlyTheBand) {
  std::string a(200000, 'q'), b = a;
  b[100] = 'r';
  b.insert(5000, "zz");
  EXPECT_EQ(dist_within(a, b, 3, 64), 1);
  EXPECT_EQ(dist_within(a, b, 2, 64), 0);
  EXPECT_EQ(dist_within(a, b, 9), 1);
}

}  // namespace

}  // namespace smatch_test
