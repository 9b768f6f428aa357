// The trie model itself: the depth-sequence examples, zero words, the
// sequence's defining properties on random key sets, blocks cut at minima,
// and fabricated domains read back in every key mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/str2/strtab.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/str2/tests/trie_model.h"

namespace {

using trie_model::canonical_depths;
using trie_model::collated_key;
using trie_model::cut_levels;
using trie_model::diff_bit;
using trie_model::lid_order;

TEST(TrieModel, DepthSequenceExamples) {
  struct Case {
    std::vector<std::string> vals;
    UINT ctn;
    std::vector<MVAL> depths;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, 0, {5, 7, 14, 16, 0}},
      {{"c", "a", "b", "b"}, 0, {5, 7, 14, 16, 0}},
      {{"abc", "abd"}, 0, {5, 7, 17, 21, 23, 31, 37, 39, 44, 0}},
      {{"x"}, 0, {0}},
      {{}, 0, {1}},
      {{""}, 0, {1}},
      {{"", "a", "b"}, 0, {5, 7, 14, 0}},
      // Equal after zero padding: one key.
      {{"abc", std::string("abc\0", 4)}, 0, {0}},
      // Collation 1 folds case: one key; collation 0 keeps two ("ABC" first).
      {{"abc", "ABC"}, 1, {0}},
      {{"abc", "ABC"}, 0, {5, 6, 0}},
      // Four aligned zero bytes hold no 1-bit: no dummies for them.
      {{"ab", std::string("ab\0\0\0\0\0\0\x01", 9)}, 0, {5, 7, 17, 21, 23, 31, 144, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vals));
    EXPECT_EQ(canonical_depths(c.vals, c.ctn), c.depths);
  }
}

TEST(TrieModel, KeysAndOrder) {
  EXPECT_EQ(diff_bit("a", "b"), 7u);
  EXPECT_EQ(diff_bit("abc", "abd"), 22u);
  EXPECT_EQ(diff_bit("abc", "abc"), 0u);
  EXPECT_EQ(diff_bit("ab", std::string("ab\x01", 3)), 24u);
  EXPECT_EQ(collated_key(std::string("ab\0\0", 4), 0), "ab");
  // Collation 2 puts "z" before "A".
  EXPECT_EQ(lid_order({"A", "z", "", "z"}, 2), (std::vector<std::string>{"", "z", "A"}));
  EXPECT_EQ(lid_order({"b", "a", "B"}, 1), (std::vector<std::string>{"a", "b"}));
}

// The definition's consequences on random sets under every collation: one
// real entry per trie key, each real rdep the bit of difference of its
// neighbours, dummies strictly between their neighbours' rdeps.
TEST(TrieModel, SequenceKeepsItsInvariants) {
  std::mt19937 rng(29);
  for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
    for (int round = 0; round < 20; round++) {
      auto vals = random_strings(rng, 1 + rng() % 60, 0, 9, round % 2 ? std::string("ab\0", 3) : "aAbBzZ\xe9\xc9");
      const auto order = lid_order(vals, ctn);
      std::vector<std::string> keys;
      for (const auto& v : order)
        if (!v.empty()) keys.push_back(collated_key(v, ctn));
      ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
      const auto d = canonical_depths(vals, ctn);
      size_t lid = 0;
      for (size_t i = 0; i + 1 < d.size(); i++) {
        const MVAL r = d[i] >> 1;
        if (d[i] & 1) {
          ASSERT_GT(r, i ? d[i - 1] >> 1 : 0) << i;
          ASSERT_LT(r, d[i + 1] >> 1) << i;
        } else {
          ASSERT_EQ(r, diff_bit(keys[lid], keys[lid + 1])) << i;
          lid++;
        }
      }
      EXPECT_EQ(lid + 1, std::max<size_t>(keys.size(), 1));
      EXPECT_EQ(d.back(), keys.empty() ? 1u : 0u);
    }
  }
}

TEST(TrieModel, BlocksCutAtMinima) {
  std::mt19937 rng(7);
  const auto vals = random_strings(rng, 400, 1, 6, "abc");
  const auto d = canonical_depths(vals, 0);
  const uint64_t n = lid_order(vals, 0).size();
  for (unsigned max : {2u, 3u, 4u}) {
    for (uint64_t limit : {2u, 5u, 16u}) {
      SCOPED_TRACE(testing::Message() << max << " levels, limit " << limit);
      trie_model::TrieImage t{0, d, cut_levels(d, max, limit)};
      ASSERT_EQ(t.lv.levels(), max);
      // The top block may be oversized; every other block is within limit.
      EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
      if (max > 2) {
        EXPECT_EQ(t.lv.ctrs[max], (std::vector<uint64_t>{n}));
        for (unsigned L = 2; L < max; L++) {
          const auto& c = t.lv.ctrs[L];
          EXPECT_EQ(std::accumulate(c.begin(), c.end(), uint64_t{0}), n);
          EXPECT_GT(c.size(), L == 2 ? n / limit - 1 : 1);
        }
      }
    }
  }
  trie_model::TrieImage t{0, d, cut_levels(d, 2, 100)};
  EXPECT_EQ(trie_model::shape_fault(t, 100), "level 2: block 1 holds " + std::to_string(n) + " sub-blocks");
  t.lv.ctrs[2][0]--;
  EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX).substr(0, 23), "level 2: block 1 counts");
}

class FabricateTest : public TrieDomainTest {};

TEST_F(FabricateTest, DomainReadsBack) {
  std::mt19937 rng(11);
  for (Keying k : {Keying::plain, Keying::mask, Keying::aes}) {
    for (UINT ctn : {0u, 3u}) {
      SCOPED_TRACE(testing::Message() << "key mode " << int(k) << " collation " << ctn);
      make_domain(ctn, k);
      auto vals = random_strings(rng, 300, 0, 20, "aAbB\xe0");
      const auto order = fabricate(vals, 3, 8);
      EXPECT_EQ(trie_model::read_values(vsv_), order);
      const auto t = trie_model::read_trie(vxv_);
      EXPECT_EQ(t.collation, ctn);
      EXPECT_EQ(t.depths, canonical_depths(vals, ctn));
      EXPECT_EQ(t.lv.levels(), 3u);
      EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
      EXPECT_EQ(t.lv.ctrs[3], (std::vector<uint64_t>{order.size() - (order[0].empty() ? 1 : 0)}));
      VSET v;
      str_get(&v, vsv_, vxv_);
      EXPECT_EQ(v.mty_str, order[0].empty() ? 1u : 0u);
      str_free(&v);
      done_domain();
    }
  }
}

TEST_F(FabricateTest, EmptyDomainKeepsTheEmptyTrie) {
  make_domain(0);
  fabricate({});
  const auto t = trie_model::read_trie(vxv_);
  EXPECT_EQ(t.depths, (std::vector<MVAL>{1}));
  EXPECT_EQ(t.lv.sels[2], (std::vector<uint64_t>{1}));
  EXPECT_EQ(t.lv.ctrs[2], (std::vector<uint64_t>{0}));
  done_domain();
}

}  // namespace
