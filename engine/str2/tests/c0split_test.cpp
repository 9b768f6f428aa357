// Block split and level growth on fabricated tries under lowered limits:
// cuts at levels 2 and 3, growth to 3 and 4 levels, a block at the limit
// left alone, the selection walk (only blocks holding a selected LID, LID 1
// of the empty string), no eleventh level, and str_split's single id 1.
// Every result keeps the depths, passes the model's block rules under the
// new level count and the consistency check.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "engine/bit/bit.h"
#include "engine/str2/c0split.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/trie_domain.h"
#include "engine/tst/harness/harness.h"

namespace {

using trie_model::TrieImage;

class C0SplitTest : public TrieDomainTest {
 protected:
  void TearDown() override {
    c0_set_limits(0, 0, 0);
    TrieDomainTest::TearDown();
  }
  // The LIDs as a bit vector in a temporary register.
  VID selection(const std::vector<BITS>& lids) {
    VID ls = vec_gettemp(conn_);
    cast_int2bit(ls, lids.data(), static_cast<UINT>(lids.size()), 0);
    return ls;
  }
  VID all_lids(BITS n) {
    std::vector<BITS> l(n);
    std::iota(l.begin(), l.end(), BITS{1});
    return selection(l);
  }
  void split(const std::vector<BITS>& lids) {
    VID ls = selection(lids);
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    c0_split(&gen, ls);
    c0_ctx_fini(&gen, nullptr);
    vec_freetemp(ls);
  }
  // The trie after a split: same depths, block rules under its level count,
  // one top block counting every trie LID, and a clean check.
  TrieImage expect_sound(const TrieImage& before) {
    TrieImage t = trie_model::read_trie(vxv_);
    EXPECT_EQ(t.depths, before.depths);
    EXPECT_EQ(trie_model::shape_fault(t, c0_blockmax(t.lv.levels())), "");
    EXPECT_EQ(t.lv.ctrs[t.lv.levels()], before.lv.ctrs[before.lv.levels()]);
    std::string out;
    EXPECT_EQ(check(&out), 0u) << out;
    return t;
  }
  // The level-L block with the most level-(L-1) boundaries: its bounds and
  // its first LID (mty LIDs before the trie's).
  struct Block {
    uint64_t prev_pos = 0, end_pos = 0, first_lid = 0;
  };
  static Block largest(const TrieImage& t, unsigned L, uint64_t mty) {
    Block best;
    uint64_t most = 0, lsf = mty, prev = 0;
    for (size_t b = 0; b < t.lv.sels[L].size(); b++) {
      const uint64_t end = t.lv.sels[L][b];
      const uint64_t subs = L == 2 ? t.lv.ctrs[2][b] : in_range(t.lv.sels[L - 1], prev, end);
      if (subs > most) {
        most = subs;
        best = {prev, end, lsf + 1};
      }
      lsf += t.lv.ctrs[L][b];
      prev = end;
    }
    return best;
  }
  // Boundaries in (a, b].
  static uint64_t in_range(const std::vector<uint64_t>& sel, uint64_t a, uint64_t b) {
    return std::count_if(sel.begin(), sel.end(), [&](uint64_t p) { return p > a && p <= b; });
  }
  static std::vector<uint64_t> outside(const std::vector<uint64_t>& sel, const Block& blk) {
    std::vector<uint64_t> out;
    for (uint64_t p : sel)
      if (p <= blk.prev_pos || p > blk.end_pos) out.push_back(p);
    return out;
  }
  std::vector<std::string> keys(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    return random_strings(rng, n, 1, 10, "abcdefgh");
  }
};

// Two levels, one block of every LID: cut at level 2, the top grows to 3
// and, with more pieces than a 3-level block may hold, to 4 levels.
TEST_F(C0SplitTest, TopBlockCutGrowsLevels) {
  struct Case {
    size_t n;
    unsigned levels;
  };
  for (Case c : {Case{40, 3}, Case{400, 4}}) {
    SCOPED_TRACE(c.n);
    c0_set_limits(4, 2000000, 3000000);
    make_domain(0);
    const auto order = fabricate(keys(c.n, 5));
    const TrieImage before = trie_model::read_trie(vxv_);
    std::vector<BITS> all(order.size());
    std::iota(all.begin(), all.end(), BITS{1});
    split(all);
    const TrieImage t = expect_sound(before);
    EXPECT_EQ(t.lv.levels(), c.levels);
    EXPECT_GE(t.lv.sels[2].size(), order.size() / 4);
    done_domain();
  }
}

// An existing 3- and 4-level trie cut in place at levels 2 and 3; blocks
// holding no selected LID stay as they are.
TEST_F(C0SplitTest, InPlaceCutsFollowTheSelection) {
  make_domain(0);
  const auto order = fabricate(keys(3000, 9), 4, 40);
  const TrieImage before = trie_model::read_trie(vxv_);
  ASSERT_GT(before.lv.sels[3].size(), 3u);
  // 9 non-empty sub-blocks per block at 4 levels: most level-2 and level-3
  // blocks are over.
  c0_set_limits(1, 2000000, 3000000);
  ASSERT_EQ(c0_blockmax(4), 9u);
  // LIDs of the level-3 block with the most level-2 blocks only.
  const Block blk = largest(before, 3, 0);
  ASSERT_GT(in_range(before.lv.sels[2], blk.prev_pos, blk.end_pos), 9u);
  split({blk.first_lid, blk.first_lid + 10});
  TrieImage t = trie_model::read_trie(vxv_);
  EXPECT_GE(t.lv.levels(), 4u);
  EXPECT_EQ(t.depths, before.depths);
  // That block was cut at levels 2 and 3; the others kept.
  EXPECT_GT(in_range(t.lv.sels[3], blk.prev_pos, blk.end_pos), 1u);
  EXPECT_GT(in_range(t.lv.sels[2], blk.prev_pos, blk.end_pos), in_range(before.lv.sels[2], blk.prev_pos, blk.end_pos));
  EXPECT_EQ(outside(t.lv.sels[3], blk), outside(before.lv.sels[3], blk));
  EXPECT_EQ(outside(t.lv.sels[2], blk), outside(before.lv.sels[2], blk));
  EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
  for (unsigned L = 2; L <= t.lv.levels(); L++) {
    const auto& c = t.lv.ctrs[L];
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), uint64_t{0}), order.size());
  }
  // Every LID selected: every block within limits, the top grown if needed.
  std::vector<BITS> all(order.size());
  std::iota(all.begin(), all.end(), BITS{1});
  split(all);
  t = expect_sound(before);
  EXPECT_GE(t.lv.levels(), 4u);
  done_domain();
}

// Random key sets (the empty string, shared prefixes, every collation)
// fabricated at 2 to 4 levels and split under random limits, every LID
// selected: sound, and every block within the limit of the new level count.
TEST_F(C0SplitTest, RandomTriesSplitSound) {
  std::mt19937 rng(154);
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    const UINT ctn = round % STR_NCOLL;
    make_domain(ctn);
    auto vals = random_strings(rng, 20 + rng() % 500, 0, 12, round % 2 ? "ab" : "aAbBcz\xe9");
    const unsigned max = 2 + rng() % 3;
    const auto order = fabricate(vals, max, 2 + rng() % 40);
    const TrieImage before = trie_model::read_trie(vxv_);
    c0_set_limits(1 + rng() % 6, 2000000, 3000000);
    std::vector<BITS> all(order.size());
    std::iota(all.begin(), all.end(), BITS{1});
    split(all);
    const TrieImage t = expect_sound(before);
    EXPECT_GE(t.lv.levels(), max);
    c0_set_limits(0, 0, 0);
    done_domain();
  }
}

// The column layer's sequence: a sorted batch inserted, then str_split on
// its new LIDs. Under lowered limits the trie grows to 4 levels through
// cuts and new levels; after every batch the depths are the canonical
// ones, the values in rank order, every block within its limit and the
// check clean.
TEST_F(C0SplitTest, InsertedBatchesSplitOnTheirNewLids) {
  std::mt19937 rng(136);
  for (UINT ctn : {0u, 3u}) {
    SCOPED_TRACE(ctn);
    c0_set_limits(3, 2000000, 3000000);
    make_domain(ctn, ctn ? Keying::aes : Keying::plain);
    std::vector<std::string> all;
    for (int batch = 0; batch < 30; batch++) {
      SCOPED_TRACE(batch);
      auto b = random_strings(rng, 1 + rng() % 40, 0, 9, "abcAB\xe9");
      std::vector<UINT> ndx(b.size());
      std::iota(ndx.begin(), ndx.end(), 0u);
      std::stable_sort(ndx.begin(), ndx.end(), [&](UINT x, UINT y) {
        if (b[x].empty() != b[y].empty()) return b[x].empty();
        return trie_model::collated_key(b[x], ctn) < trie_model::collated_key(b[y], ctn);
      });
      std::vector<VAL> vals;
      for (const auto& v : b) vals.push_back(VAL{v.size(), reinterpret_cast<const uint8_t*>(v.data())});
      std::vector<int64_t> ids(b.size());
      ASSERT_EQ(str_insert(ids.data(), vsv_, vxv_, vals.data(), ndx.data(), UINT(b.size()), 2), 0);
      std::vector<BITS> added;
      for (int64_t id : ids)
        if (id < 0) added.push_back(BITS(-id));
      std::sort(added.begin(), added.end());
      all.insert(all.end(), b.begin(), b.end());
      const auto order = trie_model::lid_order(all, ctn);
      if (!added.empty()) {
        VID ls = selection(added);
        str_split(vsv_, vxv_, ls);
        vec_freetemp(ls);
      }
      const TrieImage t = trie_model::read_trie(vxv_);
      ASSERT_EQ(t.depths, trie_model::canonical_depths(all, ctn));
      ASSERT_EQ(trie_model::read_values(vsv_), order);
      // No more values than the split limit: str_split leaves the blocks.
      const bool split_ran = order.size() > c0_splitmax(t.lv.levels());
      ASSERT_EQ(trie_model::shape_fault(t, split_ran ? c0_blockmax(t.lv.levels()) : UINT64_MAX), "");
      std::string out;
      const UINT rc = check(&out);
      ASSERT_TRUE(!split_ran || rc == 0) << out;
      ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    EXPECT_GE(trie_model::read_trie(vxv_).lv.levels(), 4u);
    done_domain();
  }
}

// A block of exactly c0_blockmax real entries stays; one more is cut.
TEST_F(C0SplitTest, BlockAtTheLimitIsNotCut) {
  c0_set_limits(8, 2000000, 3000000);
  for (size_t n : {8u, 9u}) {
    make_domain(0);
    const auto order = fabricate(keys(n, 3));
    ASSERT_EQ(order.size(), n);
    const TrieImage before = trie_model::read_trie(vxv_);
    std::vector<BITS> all(n);
    std::iota(all.begin(), all.end(), BITS{1});
    split(all);
    const TrieImage t = expect_sound(before);
    EXPECT_EQ(t.lv.levels(), n == 8 ? 2u : 3u);
    EXPECT_EQ(t.lv.sels[2].size() > 1, n == 9);
    done_domain();
  }
}

// With the empty string, LID 1 is not in the trie: selecting it alone
// examines the top block only; a LID of a level-2 block reaches that block.
TEST_F(C0SplitTest, EmptyStringLidOneSelectsTheTopOnly) {
  make_domain(0);
  auto vals = keys(200, 13);
  vals.push_back("");
  fabricate(vals, 3, 30);
  const TrieImage before = trie_model::read_trie(vxv_);
  const Block blk = largest(before, 2, 1);
  ASSERT_GT(in_range(before.lv.sels[2], 0, before.depths.size()), 1u);
  c0_set_limits(2, 2000000, 3000000);  // 8 per block at 3 levels
  ASSERT_GT(before.lv.ctrs[2][std::find(before.lv.sels[2].begin(), before.lv.sels[2].end(), blk.end_pos) -
                               before.lv.sels[2].begin()],
            8u);
  split({1});
  TrieImage t = trie_model::read_trie(vxv_);
  EXPECT_EQ(t.lv.sels[2], before.lv.sels[2]);
  split({1, blk.first_lid});
  t = trie_model::read_trie(vxv_);
  EXPECT_GT(in_range(t.lv.sels[2], blk.prev_pos, blk.end_pos), 1u);
  EXPECT_EQ(outside(t.lv.sels[2], blk), outside(before.lv.sels[2], blk));
  EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
  done_domain();
}

// At 10 levels an oversized top block stays: there is no eleventh level.
TEST_F(C0SplitTest, NoEleventhLevel) {
  make_domain(0);
  // One LID per block below the top: about 200 level-9 blocks.
  const auto order = fabricate(keys(200, 21), 10, 1);
  const TrieImage before = trie_model::read_trie(vxv_);
  c0_set_limits(1, 2000000, 3000000);  // 81 per block at 10 levels
  ASSERT_GT(before.lv.sels[9].size(), 81u);
  std::vector<BITS> all(order.size());
  std::iota(all.begin(), all.end(), BITS{1});
  split(all);
  const TrieImage t = trie_model::read_trie(vxv_);
  EXPECT_EQ(t.lv.levels(), 10u);
  EXPECT_EQ(t.lv.sels, before.lv.sels);
  EXPECT_EQ(trie_model::shape_fault(t, UINT64_MAX), "");
  done_domain();
}

TEST_F(C0SplitTest, StrSplitRunsAboveTheSplitLimit) {
  c0_set_limits(4, 2000000, 3000000);
  make_domain(0);
  const auto order = fabricate(keys(60, 17));
  const TrieImage before = trie_model::read_trie(vxv_);
  // The single id 1: nothing.
  VID one = selection({1});
  str_split(vsv_, vxv_, one);
  vec_freetemp(one);
  EXPECT_EQ(trie_model::read_trie(vxv_).lv.sels, before.lv.sels);
  VID ls = all_lids(order.size());
  str_split(vsv_, vxv_, ls);
  vec_freetemp(ls);
  EXPECT_GE(expect_sound(before).lv.levels(), 3u);
  done_domain();
}

}  // namespace
