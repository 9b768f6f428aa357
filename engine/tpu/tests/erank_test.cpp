// The relevance arithmetic: the table's end, a term's weight with its
// saturation, and the scores of a worked bag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tpu/eops.h"
#include "engine/tpu/erank.h"

namespace {

// The results are roots times 1000, cut to whole numbers: the root of 101 is 10.0498, giving
// 10049. An input of 1 answers 0 and not 1000, which rank_score's results below depend on.
TEST(Rank, SqrtAcrossTheTablesEnd) {
  struct {
    uint64_t n, s;
  } cases[] = {{2, 1414}, {3, 1732}, {4, 2000}, {100, 10000}, {101, 10049}, {102, 10099}, {10000, 100000},
               {uint64_t{1} << 40, 1048576000}, {0, 0}, {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(rank_sqrt(c.n), c.s) << c.n;
}

// The values follow first argument x ln(1 + second / third), times 1000: for (1, 4, 2) that is
// ln(1 + 4/2) = 1.098. A third argument of 0 answers 0 instead of dividing.
TEST(Rank, TermWeights) {
  EXPECT_EQ(rank_foft(1, 4, 2), 1098u);   // ln 3
  EXPECT_EQ(rank_foft(2, 4, 1), 3218u);   // 2 x ln 5
  EXPECT_EQ(rank_foft(1, 7, 7), 693u);    // in every candidate: ln 2
  EXPECT_EQ(rank_foft(0, 7, 3), 0u);
  EXPECT_EQ(rank_foft(5, 7, 0), 0u);
  // The 32-bit product would wrap to 689, below the weight-1 term.
  EXPECT_EQ(rank_foft(6197645, 7, 7), 4294967295u);
  EXPECT_GT(rank_foft(6197645, 7, 7), rank_foft(1, 7, 7));
  EXPECT_EQ(rank_foft(2147483647, 1u << 30, 1), 4294967295u);
}

TEST(Rank, WorkedBagScores) {
  const uint32_t foft[2] = {rank_foft(1, 4, 2), rank_foft(2, 4, 1)};
  const uint64_t both[2] = {1, 3}, cat[2] = {1, 0}, none[2] = {0, 0};
  // Each term adds its weight times rank_sqrt(count + 1), and the sum is divided by 100 + the last
  // argument: (1098 x 1414 + 3218 x 2000) / 110 = 72623.
  EXPECT_EQ(rank_score(foft, both, 2, 10), 72623u);
  EXPECT_EQ(rank_score(foft, cat, 2, 10), 14114u);
  // A count of 0 adds nothing, since rank_sqrt(1) is 0.
  EXPECT_EQ(rank_score(foft, none, 2, 10), 0u);
  EXPECT_EQ(rank_score(foft, both, 2, 0), 0u);
  // Saturated, never wrapped.
  const uint32_t big[2] = {4294967295u, 4294967295u};
  const uint64_t many[2] = {~uint64_t{0}, ~uint64_t{0}};
  // The sum stops at the largest 64-bit value before the division by 100 + 1.
  EXPECT_EQ(rank_score(big, many, 2, 1), ~uint64_t{0} / 101);
}

}  // namespace

namespace {

// r is the number of terms, or a negative code on an error.
struct Scan {
  int32_t r;
  std::vector<BAG_TERM> terms;
};

Scan scan(const std::string& s, uint32_t stemf = 1) {
  Scan out;
  out.r = bag_scan(&out.terms, reinterpret_cast<const uint8_t*>(s.data()), s.size(), cpw_tab[1], stemf);
  return out;
}

TEST(Bag, TermsAndWeights) {
  const std::string text =
      "cat, \"black dog\"/2 [\"a\" near/1 \"b\"] / 7 co%r \\/3 \\\"x -.5 o'clock/4 docu-\nment";
  const Scan s = scan(text);
  // Asserted, because the loop below indexes nine terms.
  ASSERT_EQ(s.r, 9);
  struct {
    uint32_t kind, weight;
    std::string text;
  } want[] = {{BAG_WORD, 1, "cat"},  {BAG_PHRASE, 2, "black dog"}, {BAG_QUERY, 7, "\"a\" near/1 \"b\""},
              {BAG_WORD, 1, "co%r"}, {BAG_WORD, 1, "3"},           {BAG_WORD, 1, "x"},
              {BAG_WORD, 1, "-.5"},  {BAG_WORD, 4, "o'clock"},     {BAG_WORD, 1, "docu-\nment"}};
  // An escaped slash is no weight: its digits are a word. A word's text
  // keeps the bytes the splitter skips inside it.
  for (size_t k = 0; k < 9; k++) {
    EXPECT_EQ(s.terms[k].kind, want[k].kind) << k;
    EXPECT_EQ(s.terms[k].weight, want[k].weight) << k;
    // Terms carry a position and length in the scanned text, without the quotes or brackets around
    // them, so the caller has to keep that text.
    EXPECT_EQ(text.substr(s.terms[k].pos, s.terms[k].len), want[k].text) << k;
  }
}

TEST(Bag, Errors) {
  std::string many;
  // 49 terms are the most a bag takes; the case with one more "w" answers -2.
  for (int k = 0; k < 49; k++) many += "w ";
  struct {
    std::string text;
    int32_t r;
    uint32_t stemf;
  } cases[] = {{"/2 cat", -2, 1},           {"cat /", -2, 1},          {"cat/x", -2, 1},
               {"cat/0", 1, 1},             {"cat/2147483647", 1, 1},  {"cat/2147483648", -2, 1},
               {"\"black cat", -2, 1},      {"[\"a\" and \"b\"", -2, 1}, {"[[\"a\"]]", -1, 1},
               {"[\"a\" and]", -2, 1},      {"[fuzzy/0 \"a\"]", -1, 1}, {"[stem \"run\"]", -4, 0},
               {"[stem \"run\"]", 1, 1},    {"[\\]\"a\"]", -1, 1},      {"", 0, 1},
               {many, 49, 1},               {many + "w", -2, 1},       {"\\[\"a\" cat", 2, 1}};
  for (const auto& c : cases) EXPECT_EQ(scan(c.text, c.stemf).r, c.r) << c.text;
}

}  // namespace
