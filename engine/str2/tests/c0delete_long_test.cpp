// Deletion beyond the production limits: a three-level trie of 8,100,000
// values loses values in place, then most of the rest through a rebuild;
// each time the depths are the canonical ones of the survivors and the
// domain checks clean.
#include <gtest/gtest.h>

#include "engine/bit/bit.h"
#include "engine/str2/c0delete.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/tst/harness/harness.h"

namespace {

class C0DeleteLongTest : public TrieDomainTest {
 protected:
  void del_and_check(std::vector<std::string>& keys, const std::vector<BITS>& lids) {
    VID ls = vec_gettemp(conn_);
    cast_int2bit(ls, lids.data(), static_cast<UINT>(lids.size()), 0);
    str_delete(vsv_, vxv_, ls);
    vec_freetemp(ls);
    std::vector<std::string> rest;
    rest.reserve(keys.size() - lids.size());
    for (size_t i = 0, j = 0; i < keys.size(); i++) {
      if (j < lids.size() && lids[j] == i + 1) {
        j++;
        continue;
      }
      rest.push_back(std::move(keys[i]));
    }
    keys = std::move(rest);
    const trie_model::TrieImage t = trie_model::read_trie(vxv_);
    EXPECT_EQ(t.depths, trie_model::depths_of_sorted_keys(keys));
    std::string out;
    EXPECT_EQ(check(&out), 0u) << out.substr(0, 2000);
  }
};

TEST_F(C0DeleteLongTest, InPlaceAndRebuiltBeyondTheProductionLimits) {
  LONG_RUN_ROUNDS(rounds, 1);
  (void)rounds;
  constexpr uint32_t N = 8100000;
  make_domain(0);
  std::vector<std::string> keys = trie_model::numbered_keys(N);
  trie_model::store_values(vsv_, keys);
  const std::vector<MVAL> depths = trie_model::depths_of_sorted_keys(keys);
  trie_model::write_trie(vxv_, depths, trie_model::cut_levels(depths, 3, 2000000));
  // In place: every tenth value of the first half and a run of 500,000.
  std::vector<BITS> lids;
  for (BITS i = 10; i <= N / 2; i += 10) lids.push_back(i);
  for (BITS i = 6000000; i < 6500000; i++) lids.push_back(i);
  del_and_check(keys, lids);
  EXPECT_EQ(trie_model::read_trie(vxv_).lv.levels(), 3u);
  // Rebuilt: all but every 25th value.
  lids.clear();
  for (BITS i = 1; i <= keys.size(); i++)
    if (i % 25 != 0) lids.push_back(i);
  del_and_check(keys, lids);
  EXPECT_EQ(trie_model::read_values(vsv_), keys);
  done_domain();
}

}  // namespace
