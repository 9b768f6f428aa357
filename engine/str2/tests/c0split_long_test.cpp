// The production limits once: a two-level trie of 8,000,001 values is cut
// into blocks of at most 8,000,000 LIDs under a third level that counts
// them all, and checks clean.
#include <gtest/gtest.h>

#include <numeric>

#include "engine/bit/bit.h"
#include "engine/str2/c0split.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/tst/harness/harness.h"

namespace {

class C0SplitLongTest : public TrieDomainTest {};

TEST_F(C0SplitLongTest, ProductionLimitSplitGrowsAThirdLevel) {
  LONG_RUN_ROUNDS(rounds, 1);
  (void)rounds;
  constexpr uint32_t N = 8000001;
  ASSERT_EQ(c0_splitmax(2), 8000000u);
  make_domain(0);
  std::vector<std::string> vals = trie_model::numbered_keys(N);
  trie_model::store_values(vsv_, vals);
  const std::vector<MVAL> depths = trie_model::depths_of_sorted_keys(vals);
  vals = {};
  trie_model::write_trie(vxv_, depths, trie_model::cut_levels(depths, 2, UINT64_MAX));
  VID ls = vec_gettemp(conn_);
  bit_mask(ls, 1, N);
  str_split(vsv_, vxv_, ls);
  vec_freetemp(ls);
  const trie_model::TrieImage t = trie_model::read_trie(vxv_);
  EXPECT_EQ(t.depths, depths);
  ASSERT_EQ(t.lv.levels(), 3u);
  EXPECT_GT(t.lv.ctrs[2].size(), 1u);
  for (uint64_t c : t.lv.ctrs[2]) EXPECT_LE(c, 8000000u);
  EXPECT_EQ(t.lv.ctrs[3], (std::vector<uint64_t>{N}));
  EXPECT_EQ(trie_model::shape_fault(t, c0_blockmax(3)), "");
  std::string out;
  EXPECT_EQ(check(&out), 0u) << out;
  done_domain();
}

}  // namespace
