// The trie's limits, keys, comparison and search: the depth-sequence
// examples, searches on tries laid down by hand at 2, 3 and 4 levels
// against a sorted set under every collation.
#include <algorithm>
#include <random>
#include <set>

#include "engine/str2/tests/c0_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

TEST(C0Limits, FormulaTableAndTestSetter) {
  struct Row {
    UINT max, split, mmin, mmax;
  };
  for (Row r : {Row{2, 8000000, 2000000, 3000000}, Row{3, 32000000, 8000000, 12000000},
                Row{4, 72000000, 18000000, 27000000}, Row{5, 128000000, 32000000, 48000000},
                Row{10, 648000000, 162000000, 243000000}}) {
    EXPECT_EQ(c0_splitmax(r.max), r.split) << r.max;
    EXPECT_EQ(c0_blockmax(r.max), r.split) << r.max;
    EXPECT_EQ(c0_mergemin(r.max), r.mmin) << r.max;
    EXPECT_EQ(c0_mergemax(r.max), r.mmax) << r.max;
  }
  EXPECT_EQ(c0_splitmax(11), 800000000u);  // no 32-bit overflow up to 11 levels
  c0_set_limits(4, 1, 2);
  EXPECT_EQ(c0_splitmax(2), 4u);
  EXPECT_EQ(c0_blockmax(3), 16u);
  EXPECT_EQ(c0_mergemin(3), 4u);
  EXPECT_EQ(c0_mergemax(3), 8u);
  c0_set_limits(0, 0, 0);
  EXPECT_EQ(c0_splitmax(2), 8000000u);
}

TEST(C0Keys, CompareKeys) {
  struct Case {
    std::string a, b;
    UINT ca, cb, compf, want;
  };
  const Case cases[] = {
      {"a", "b", 0, 0, 1, 14},
      {"b", "a", 0, 0, 1, 15},
      {"a", "b", 0, 0, 0, 7},
      {"abc", std::string("abc\0", 4), 0, 0, 1, 0},    // trailing zero bytes pad
      {"abc", std::string("abc\0\x01", 5), 0, 0, 1, 80},  // bit 40 of the longer key: it is greater
      {std::string("abc\0\x01", 5), "abc", 0, 0, 1, 81},
      {"abc", "ABC", 1, 1, 1, 0},                      // collation 1 folds case
      {"abc", "ABC", 0, 0, 1, 2 * 3 + 1},              // raw: 'a' 61 > 'A' 41, bit 3
      {"abc", "ABC", 1, 0, 1, 0},                      // first side collated, second raw
      {"0123456789abcdefX", "0123456789abcdefY", 0, 0, 1, 2 * (16 * 8 + 8)},  // past the 8-byte groups
      {"", "", 0, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c0_compare_keys(B(c.a), L(c.a), B(c.b), L(c.b), c.ca, c.cb, c.compf), c.want) << c.a << "|" << c.b;
  // A value against a raw discriminator; an empty discriminator is smaller.
  EXPECT_EQ(c0_compare_disc(B("abc"), 3, B("A"), 1, 1), 21u);  // "ABC" against "A": bit 10, greater
  EXPECT_EQ(c0_compare_disc(B("a"), 1, B(""), 0, 0), 2 * 2 + 1);
}

TEST(C0Keys, BuildKey) {
  uint8_t y[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(c0_build_key(y, 0, 9, 0), 2u);
  EXPECT_EQ(std::vector<uint8_t>(y, y + 4), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00}));
  // Truncates after the bit within its word, keeps what lies before.
  uint8_t z[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(c0_build_key(z, 8, 35, 0), 5u);
  EXPECT_EQ(std::vector<uint8_t>(z, z + 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0, 0, 0}));
  // A word beyond len counts as zero; the bytes up to it are cleared.
  uint8_t w[8] = {0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(c0_build_key(w, 1, 40, 0), 5u);
  EXPECT_EQ(std::vector<uint8_t>(w, w + 8), (std::vector<uint8_t>{0x12, 0, 0, 0, 0x01, 0, 0, 0}));
}

TEST(C0Keys, BuildKeyBitZeroIsFatal) {
  uint8_t y[4] = {};
  EXPECT_FATAL(c0_build_key(y, 0, 0, 0), "c0_build_key\\(\\): bit_pos is zero!");
}

TEST(C0Keys, InitKeyStepsOverZeroWordsAndStopsAtTheKeyEnd) {
  // Exactly sized heap copies: a read past the key is a sanitizer report.
  auto bits = [](const std::string& s, UINT ctn) {
    std::vector<uint8_t> buf(s.begin(), s.end());
    OKEY k{};
    k.valp = buf.data();
    k.len = static_cast<UINT>(buf.size());
    k.collation = ctn;
    std::vector<UINT> out;
    for (UINT b = c0_init_key(&k, 1); b != C0_NOBIT; b = c0_init_key(&k, b + 1)) {
      EXPECT_EQ(k.key_bit, b);
      EXPECT_EQ(k.key_bit_offset, int64_t{b} - 1);
      EXPECT_EQ(k.key_word >> 31, 1u);  // the walk's bit stands on top
      out.push_back(b);
    }
    EXPECT_EQ(k.key_bit, C0_NOBIT);
    return out;
  };
  EXPECT_EQ(bits("a", 0), (std::vector<UINT>{2, 3, 8}));
  // Four aligned zero bytes after the first word are stepped over.
  EXPECT_EQ(bits(std::string("\x80\0\0\0\0\0\0\0\x01", 9), 0), (std::vector<UINT>{1, 72}));
  EXPECT_EQ(bits(std::string("\0\0\0\0\0", 5), 0), (std::vector<UINT>{}));
  EXPECT_EQ(bits("", 0), (std::vector<UINT>{}));
  EXPECT_EQ(bits("ab", 0), (std::vector<UINT>{2, 3, 8, 10, 11, 15}));
  // Collated: collation 1 reads 'a' as 'A' (41).
  EXPECT_EQ(bits("a", 1), (std::vector<UINT>{2, 8}));
  // A start inside a byte masks the bits before it.
  std::string s = "\xff";
  OKEY k{};
  k.valp = B(s);
  k.len = 1;
  EXPECT_EQ(c0_init_key(&k, 5), 5u);
  EXPECT_EQ(c0_init_key(&k, 9), C0_NOBIT);
  EXPECT_EQ(k.key_bit_offset, 0xFFFFFFFE);
}

using C0SearchTest = TrieTest;

TEST_F(C0SearchTest, EmptyTrie) {
  make_domain(0);
  EXPECT_EQ(search("a"), (std::pair<UINT, int64_t>{0, 1}));
  done_domain();
  // With the empty string stored the trie's LIDs start at 2.
  make_domain(0);
  fabricate({""});
  EXPECT_EQ(search("a"), (std::pair<UINT, int64_t>{0, 2}));
  done_domain();
}

TEST_F(C0SearchTest, ThreeKeys) {
  make_domain(0);
  fabricate({"a", "b", "c"});
  ASSERT_EQ(depths(), (std::vector<MVAL>{5, 7, 14, 16, 0}));
  const std::pair<const char*, std::pair<UINT, int64_t>> cases[] = {
      {"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}},  {"A", {0, 1}},   {"`", {0, 1}},
      {"ab", {0, 2}}, {"bb", {0, 3}}, {"z", {0, 4}}, {"\x01", {0, 1}}, {"\xff", {0, 4}},
  };
  for (const auto& [k, want] : cases) EXPECT_EQ(search(k), want) << k;
  // "b" followed by a zero byte is "b".
  EXPECT_EQ(search(std::string("b\0", 2)), (std::pair<UINT, int64_t>{1, 2}));
  done_domain();
}

TEST_F(C0SearchTest, AbcAbdWithTheEmptyString) {
  make_domain(0);
  fabricate({"", "abc", "abd"});
  ASSERT_EQ(depths(), (std::vector<MVAL>{5, 7, 17, 21, 23, 31, 37, 39, 44, 0}));
  EXPECT_EQ(search("abc"), (std::pair<UINT, int64_t>{1, 2}));
  EXPECT_EQ(search("abd"), (std::pair<UINT, int64_t>{1, 3}));
  EXPECT_EQ(search("abcd"), (std::pair<UINT, int64_t>{0, 3}));
  EXPECT_EQ(search("ab"), (std::pair<UINT, int64_t>{0, 2}));
  EXPECT_EQ(search("abe"), (std::pair<UINT, int64_t>{0, 4}));
  EXPECT_EQ(search("a"), (std::pair<UINT, int64_t>{0, 2}));
  done_domain();
}

// Random key sets laid down at 2, 3 and 4 levels under every collation: every
// present key is found at its rank, every absent one answers its rank + 1.
TEST_F(C0SearchTest, RandomTriesAtEveryLevelCount) {
  std::mt19937 rng(20261217);
  // Levels, and blocks of at most 6 (at 10 levels 2) sub-blocks below the top.
  const unsigned layouts[] = {2, 3, 4, 10};
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    for (size_t lay = 0; lay < 4; lay++) {
      SCOPED_TRACE(testing::Message() << "ctn " << ctn << " layout " << lay);
      const UINT c = ctn;
      auto cmp = [c](const std::string& a, const std::string& b) {
        const UINT r = c0_compare_keys(B(a), L(a), B(b), L(b), c, c, 1);
        return r != 0 && !(r & 1);
      };
      std::set<std::string, decltype(cmp)> keys(cmp);
      const char alpha[] = {'a', 'b', 'A', 'B', '\0', '\xe9', '\xc1', 'z'};
      auto gen = [&]() {
        std::string k = (rng() % 3 == 0) ? "prefix-shared-" : "";
        for (UINT n = 1 + rng() % 6; n; n--) k += alpha[rng() % 8];
        return k;
      };
      while (keys.size() < 300) {
        std::string k = gen();
        if (c0_compare_keys(B(k), L(k), B(""), 0, c, c, 0)) keys.insert(k);
      }
      std::vector<std::string> sorted(keys.begin(), keys.end());
      const bool mty = lay == 1;
      std::vector<std::string> vals = sorted;
      if (mty) vals.insert(vals.begin(), "");
      make_domain(c);
      fabricate(vals, layouts[lay], layouts[lay] == 10 ? 2 : 6);
      ASSERT_EQ(trie_model::read_trie(vxv_).lv.levels(), layouts[lay]);
      for (size_t i = 0; i < sorted.size(); i++)
        ASSERT_EQ(search(sorted[i]), (std::pair<UINT, int64_t>{1, int64_t(i + 1 + mty)})) << i;
      for (int j = 0; j < 300; j++) {
        std::string k = gen();
        if (!c0_compare_keys(B(k), L(k), B(""), 0, c, c, 0)) continue;
        auto it = keys.lower_bound(k);
        const int64_t rank = std::distance(keys.begin(), it) + 1 + mty;
        const bool present = it != keys.end() && !cmp(k, *it);
        ASSERT_EQ(search(k), (std::pair<UINT, int64_t>{present, rank})) << k;
      }
      // Smaller than all and greater than all.
      for (UINT b = 1; b < 256; b++) {
        const std::string k(1, static_cast<char>(b));
        if (cmp(k, sorted.front())) {
          ASSERT_EQ(search(k), (std::pair<UINT, int64_t>{0, 1 + mty})) << b;
        }
        if (cmp(sorted.back(), k + k)) {
          ASSERT_EQ(search(k + k), (std::pair<UINT, int64_t>{0, int64_t(sorted.size() + 1 + mty)})) << b;
        }
      }
      done_domain();
    }
  }
}

}  // namespace
