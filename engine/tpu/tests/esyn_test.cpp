// Synonym groups in a dictionary's SSV and SUS: insertion, lookup and
// separation.
#include <gtest/gtest.h>

#include <vector>

#include "engine/tpu/erank.h"
#include "engine/tpu/esearch.h"
#include "engine/vm/tests/vm_fixture.h"

namespace {

using Bits = Posns;

// Keeps the synonym sets in two children of one compound vector and fills only SSV and SUS of the
// DSTATS, so no dictionary or index is needed. Tests call group first, then read sets back with
// set_of.
class SynTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 2);
    d_.SSV = vec_get(holder_, 1);
    d_.SUS = vec_get(holder_, 2);
  }
  void TearDown() override {
    vec_release(d_.SUS);
    vec_release(d_.SSV);
    // Drops the pin on the parent after its children are released.
    holder_->inuse--;
    VmTest::TearDown();
  }
  void group(const std::vector<uint64_t>& wids) {
    VID m = vec_gettemp(conn_);
    map_create(m, 0, 8);
    // Keys run from 1 in the given order, which makes the first word the head.
    for (size_t k = 0; k < wids.size(); k++) map_put(m, k + 1, wids[k]);
    txt_syn_insert(&d_, m);
    vec_freetemp(m);
  }
  Bits set_of(uint64_t wid) {
    VID s = vec_gettemp(conn_);
    txt_syn_get(s, &d_, wid);
    Bits b = bit_list(s);
    vec_freetemp(s);
    return b;
  }
  Bits has_sets() { return bit_list(d_.SSV); }

  VID holder_ = nullptr;
  DSTATS d_{};
};

TEST_F(SynTest, GroupsLookupAndSeparation) {
  // A word without a stored set answers itself; 0 answers nothing.
  EXPECT_EQ(set_of(7), Bits{7});
  EXPECT_EQ(set_of(0), Bits{});
  group({10, 4, 12});
  // The head 10 gets the whole group; 4 and 12 get themselves and the head, but not each other.
  EXPECT_EQ(set_of(10), (Bits{4, 10, 12}));
  EXPECT_EQ(set_of(4), (Bits{4, 10}));
  EXPECT_EQ(set_of(12), (Bits{10, 12}));
  EXPECT_EQ(has_sets(), (Bits{4, 10, 12}));
  // A word in two groups collects both heads; sets are made in wid order.
  group({2, 4});
  EXPECT_EQ(set_of(2), (Bits{2, 4}));
  EXPECT_EQ(set_of(4), (Bits{2, 4, 10}));
  EXPECT_EQ(set_of(10), (Bits{4, 10, 12}));
  EXPECT_EQ(has_sets(), (Bits{2, 4, 10, 12}));
  // Separating 10 and 12 deletes 12's set; 10 keeps the others.
  EXPECT_EQ(txt_syn_remove(&d_, 10, 12), 0);
  EXPECT_EQ(set_of(10), (Bits{4, 10}));
  EXPECT_EQ(set_of(12), Bits{12});
  EXPECT_EQ(has_sets(), (Bits{2, 4, 10}));
  // Only one direction held: 1.
  EXPECT_EQ(txt_syn_remove(&d_, 4, 12), 1);
  EXPECT_EQ(txt_syn_remove(&d_, 30, 31), 1);
  EXPECT_EQ(set_of(4), (Bits{2, 4, 10}));
  // Without 4, the set of 2 would hold 2 alone, so it is deleted; 4 still has 10.
  EXPECT_EQ(txt_syn_remove(&d_, 2, 4), 0);
  EXPECT_EQ(set_of(2), Bits{2});
  EXPECT_EQ(set_of(4), (Bits{4, 10}));
  EXPECT_EQ(set_of(10), (Bits{4, 10}));
  EXPECT_EQ(has_sets(), (Bits{4, 10}));
}

TEST_F(SynTest, HeadZeroAndShortGroups) {
  // A head of 0 links nobody, not even 5 with 6.
  group({0, 5, 6});
  EXPECT_EQ(set_of(5), Bits{5});
  EXPECT_EQ(set_of(6), Bits{6});
  group({9});
  EXPECT_EQ(set_of(9), Bits{9});
  // A 0 among the members is skipped, and 3 still joins the head 8.
  group({8, 0, 3});
  EXPECT_EQ(set_of(8), (Bits{3, 8}));
  EXPECT_EQ(set_of(3), (Bits{3, 8}));
}

}  // namespace
