#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"

using namespace loader;

namespace {

// The records' values as weight strings (what the value order compares).
std::string Key(const char* r, uint32_t len, const uint8_t* table) {
  std::string k(r, len);
  if (table)
    for (char& c : k) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  return k;
}

std::vector<char> Records(const std::vector<std::string>& values, int32_t width) {
  std::vector<char> r(values.size() * static_cast<size_t>(width), 0);
  for (size_t i = 0; i < values.size(); i++) memcpy(&r[i * static_cast<size_t>(width)], values[i].data(), values[i].size());
  return r;
}

}  // namespace

TEST(SortVals, CountZeroAndOneAndLengths) {
  uint32_t order[2] = {7, 7}, lengths[2] = {7, 7};
  SortVals("", order, lengths, 0, 8, nullptr);
  EXPECT_EQ(order[0], 7u);
  EXPECT_EQ(lengths[0], 7u);

  std::vector<char> one = Records({"abc"}, 8);
  SortVals(one.data(), order, lengths, 1, 8, nullptr);
  EXPECT_EQ(order[0], 0u);
  EXPECT_EQ(lengths[0], 3u);

  std::vector<char> two = Records({"abcdefgh", "abc"}, 8);  // the first has no zero byte
  SortVals(two.data(), order, lengths, 2, 8, nullptr);
  EXPECT_EQ(lengths[0], 8u);
  EXPECT_EQ(lengths[1], 3u);
  EXPECT_EQ(order[0], 1u);  // a prefix sorts first
  EXPECT_EQ(order[1], 0u);
}

// Against std::stable_sort of the same rows: the same sequence of weight
// strings, so the same distinct values; over patterns that reach the leaf
// pass, the partitioning and the shell sort of deep ranges.
TEST(SortVals, MatchesStableSortOnDistinctValues) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t pattern;  // 0 random, 1 few values, 2 ascending, 3 descending, 4 organ pipe, 5 all equal
    int32_t collation;
  };
  const Case cases[] = {
      {"random", 5000, 0, 0},      {"few values", 4000, 1, 0}, {"ascending", 3000, 2, 0}, {"descending", 3000, 3, 0},
      {"organ pipe", 4096, 4, 0},  {"all equal", 2000, 5, 0},  {"case folding", 5000, 0, 2261},
      {"latin-1", 3000, 1, 2262},  {"small", 33, 0, 0},        {"two", 2, 3, 0},
  };
  const int32_t width = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* table = c.collation ? CollationTable(c.collation) : nullptr;
    std::mt19937 rng(static_cast<uint32_t>(c.count * 31 + c.pattern));
    std::vector<std::string> values;
    for (int32_t i = 0; i < c.count; i++) {
      std::string v;
      switch (c.pattern) {
        case 0: {
          int32_t len = static_cast<int32_t>(rng() % (width + 1));
          for (int32_t k = 0; k < len; k++) v += static_cast<char>("aAbBzZ\xe4\xc4"[rng() % 8]);
          break;
        }
        case 1: v = std::string(1 + rng() % 3, static_cast<char>("aAbB"[rng() % 4])); break;
        case 2: v = std::to_string(100000 + i); break;
        case 3: v = std::to_string(900000 - i); break;
        case 4: v = std::to_string(100000 + std::min(i, c.count - i)); break;
        default: v = "same"; break;
      }
      values.push_back(v);
    }
    std::vector<char> recs = Records(values, width);
    std::vector<uint32_t> order(values.size()), lengths(values.size());
    SortVals(recs.data(), order.data(), lengths.data(), c.count, width, table);

    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < c.count; i++) ASSERT_EQ(sorted[static_cast<size_t>(i)], static_cast<uint32_t>(i));
    for (int32_t i = 0; i < c.count; i++) ASSERT_EQ(lengths[static_cast<size_t>(i)], values[static_cast<size_t>(i)].size());

    std::vector<uint32_t> model(values.size());
    std::iota(model.begin(), model.end(), 0u);
    auto key = [&](uint32_t i) { return Key(&recs[i * width], lengths[i], table); };
    std::stable_sort(model.begin(), model.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<std::string> got, want;
    for (uint32_t i : order) got.push_back(key(i));
    for (uint32_t i : model) want.push_back(key(i));
    ASSERT_EQ(got, want);
  }
}

// Under a collation that folds case, values of equal weight keep the order
// the sort leaves them in, and the first of each run is the one stored: the
// order of a fixed input is pinned (a digest of the order array).
TEST(SortVals, OrderOfEqualWeightsIsPinned) {
  const int32_t width = 12, count = 20000;
  std::mt19937 rng(7);
  std::vector<std::string> values;
  for (int32_t i = 0; i < count; i++) {
    std::string v;
    const int32_t len = 1 + static_cast<int32_t>(rng() % 10);
    for (int32_t k = 0; k < len; k++) v += static_cast<char>("aAbBcC"[rng() % 6]);
    values.push_back(v);
  }
  std::vector<char> recs = Records(values, width);
  std::vector<uint32_t> order(values.size()), lengths(values.size());
  SortVals(recs.data(), order.data(), lengths.data(), count, width, CollationTable(2261));
  uint64_t digest = 1469598103934665603ull;
  for (uint32_t o : order) digest = (digest ^ o) * 1099511628211ull;
  EXPECT_EQ(digest, 17023571020623984323ull);
}
