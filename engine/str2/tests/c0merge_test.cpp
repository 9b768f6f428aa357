// Level clean-up and merging on stored tries, called directly on small
// fixtures: merges held inside their parent block, merges at two levels
// from one survivor, levels that become repeats between rounds, empty
// neighbours, and flattening.
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0merge.h"
#include "engine/str2/tests/c0_fixture.h"

namespace {

using trie_model::canonical_depths;

class C0MergeTest : public TrieTest {
 protected:
  // Merging with the given survivors after deleted runs; the levels removed.
  UINT merge(const std::vector<uint64_t>& survivors) {
    VID x = vec_gettemp(conn_);
    cast_int2bit(x, survivors.data(), static_cast<UINT>(survivors.size()), 0);
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    const UINT removed = c0_merge_levels(&gen, x, 0);
    c0_ctx_fini(&gen, nullptr);
    vec_freetemp(x);
    return removed;
  }
  void expect_sound(const std::string& what) {
    ASSERT_EQ(trie_model::shape_fault(trie_model::read_trie(vxv_), UINT64_MAX), "") << what;
    std::string out;
    ASSERT_EQ(check(&out), 0u) << what << "\n" << out;
  }
};

TEST_F(C0MergeTest, MergesInsideParentsAcrossRounds) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint64_t>> sels;  // level 2 up
    std::vector<uint64_t> survivors;
    UINT removed;
    std::vector<uint64_t> sel2, ctr2;  // level 2 after; level 3 is then the top
  } cases[] = {
      // One parent: c's block (b c, 12) takes a's on its left (14 deeper than
      // 12 and than the dummy 7 before it).
      {"one parent", {L2, {10}}, {2}, 0, {1, 2, 5, 7, 9, 10}, {0, 0, 3, 2, 2, 1}},
      // a and b c under parents of their own: the same merge is refused at
      // level 2; level 3 merges the parents (the empty ones on the left taken
      // whatever the size) into one block that repeats level 4, which goes.
      {"parent boundary", {L2, {1, 2, 3, 5, 9, 10}, {10}}, {2}, 1, L2, {0, 0, 1, 2, 2, 2, 1}},
      // d e takes f g inside its parent; level 3 then repeats level 2 and
      // goes, and the round on the level moved into its place (3 levels,
      // merging below 4) merges a with b c, now under one parent.
      {"repeat between rounds", {L2, {1, 2, 3, 5, 9, 10}, {10}}, {2, 4}, 1, {1, 2, 5, 9, 10}, {0, 0, 3, 4, 1}},
      // One survivor, merges at two levels: d e takes f g; level 3 then
      // takes everything into the top block, and level 4 goes.
      {"two levels", {L2, {1, 2, 5, 9, 10}, {10}}, {4}, 1, {1, 2, 3, 5, 9, 10}, {0, 0, 1, 2, 4, 1}},
  };
  for (const Case& c : cases) {
    c0_set_limits(2, 1, 1);  // merging below (max - 1)^2, merged under it
    make_trie(AH, c.sels);
    EXPECT_EQ(merge(c.survivors), c.removed) << c.what;
    const auto lv = levels();
    ASSERT_EQ(lv.levels(), 3u) << c.what;
    EXPECT_EQ(lv.sels[2], c.sel2) << c.what;
    EXPECT_EQ(lv.ctrs[2], c.ctr2) << c.what;
    EXPECT_EQ(lv.sels[3], (std::vector<uint64_t>{10})) << c.what;
    EXPECT_EQ(lv.ctrs[3], (std::vector<uint64_t>{8})) << c.what;
    ASSERT_NO_FATAL_FAILURE(expect_sound(c.what));
    done_domain();
  }
}

TEST_F(C0MergeTest, EmptyNeighbours) {
  // a b bp bq c d: 5 7 14 20 23 25 32 16 12 0; the dummies 23 and 25 (bp's
  // 1-bits after its difference to b) are blocks of counter 0.
  const std::vector<std::string> vals = {"a", "b", "bp", "bq", "c", "d"};
  ASSERT_EQ(canonical_depths(vals, 0), (std::vector<MVAL>{5, 7, 14, 20, 23, 25, 32, 16, 12, 0}));
  const std::vector<uint64_t> sel = {1, 2, 3, 4, 5, 6, 8, 9, 10};
  struct Case {
    uint64_t survivor;
    std::vector<uint64_t> sel2, ctr2;
  } cases[] = {
      // b's block: the empty block on its right is deeper than b's boundary,
      // so the boundary rule refuses it (an empty block is one dummy, always
      // deeper than the entry before it); nothing changes, nothing stops.
      {2, sel, {0, 0, 1, 1, 0, 0, 2, 1, 1}},
      // bp bq's block takes the two empty blocks on its left without the
      // size test, then b's (size 1 + 2 under 4).
      {3, {1, 2, 3, 8, 9, 10}, {0, 0, 1, 3, 1, 1}},
  };
  for (const Case& c : cases) {
    c0_set_limits(2, 1, 1);
    make_trie(vals, {sel, {10}});
    EXPECT_EQ(merge({c.survivor}), 0u);
    const auto lv = levels();
    EXPECT_EQ(lv.sels[2], c.sel2) << c.survivor;
    EXPECT_EQ(lv.ctrs[2], c.ctr2) << c.survivor;
    ASSERT_NO_FATAL_FAILURE(expect_sound("survivor " + std::to_string(c.survivor)));
    done_domain();
  }
}

TEST_F(C0MergeTest, RepeatedLevelsAndFlattening) {
  c0_set_limits(2, 1, 1);
  // Level 3 repeats level 2 and level 5 repeats level 4: both go, nothing
  // else changes.
  make_trie(AH, {L2, L2, {1, 2, 5, 9, 10}, {1, 2, 5, 9, 10}, {10}});
  {
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    EXPECT_EQ(remove_dup_levels(&gen, nullptr), 2u);
    EXPECT_EQ(gen.tctx.max, 4u);
    c0_ctx_fini(&gen, nullptr);
  }
  auto lv = levels();
  ASSERT_EQ(lv.levels(), 4u);
  EXPECT_EQ(lv.sels[2], L2);
  EXPECT_EQ(lv.sels[3], (std::vector<uint64_t>{1, 2, 5, 9, 10}));
  EXPECT_EQ(lv.ctrs[3], (std::vector<uint64_t>{0, 0, 3, 4, 1}));
  EXPECT_EQ(lv.sels[4], (std::vector<uint64_t>{10}));
  ASSERT_NO_FATAL_FAILURE(expect_sound("repeats"));
  // Flattened: one block of every LID.
  {
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    collapse_heirarchy(&gen);
    EXPECT_EQ(gen.tctx.max, 2u);
    c0_ctx_fini(&gen, nullptr);
  }
  lv = levels();
  ASSERT_EQ(lv.levels(), 2u);
  EXPECT_EQ(lv.sels[2], (std::vector<uint64_t>{10}));
  EXPECT_EQ(lv.ctrs[2], (std::vector<uint64_t>{8}));
  c0_set_limits(1000, 1, 1);  // one block until the caller splits it
  ASSERT_NO_FATAL_FAILURE(expect_sound("flattened"));
  done_domain();
}

}  // namespace
