// The collector's level Pub, called with a control block as the pass fills
// it: public generations nobody needs merged into their successors (values
// read through the survivors' deltas still right, the merged generations'
// changes carried over, their columns removed), saved generations and those
// transactions are based on kept, at most 30 per unit outside mode 436.
#include <algorithm>

#include "engine/rpu2/tests/rgen_fixture.h"

namespace {

class RelGcPub : public RelGens {
 protected:
  static rpu_gcb block(ARG mode) {
    rpu_gcb gc{};
    gc.final_level = 9;
    gc.mode = mode;
    gc.final_external_level = 21;
    gc.ipg = rel_get_IPG();
    gc.renumber_thresh = 131072;
    return gc;
  }
  static std::vector<TID> gens() { return tuples(rel_mask_col(GEN_REL)); }
  static bool merged_bit(AID a) { return at(ATT_REL_MERGEDBITS, a) != 0; }
};

TEST_F(RelGcPub, MergesTheWholeChainNobodyNeeds) {
  objects_in_first_gen();
  const GID h1 = commit_by_hand([] { assign(1, 11); });
  const GID h2 = commit_by_hand([] { assign(1, 12); });
  TID t3 = 0;
  const GID h3 = commit_by_hand([&] { t3 = insert(); });
  const CID s0 = seed(RPU_FIRST_GEN), s1 = seed(h1), s2 = seed(h2);
  ASSERT_NE(at(gen_col(h3, ATT_REL_CHANGES), USER_ATT), 0u);
  rpu_gcb gc = block(433);

  EXPECT_EQ(rel_gc_unit_pub(&gc), 3);

  EXPECT_EQ(gens(), std::vector<TID>{h3});
  EXPECT_EQ(at(GEN_REL_PREDS, h3), 0u);
  EXPECT_EQ(rel_get_IPG(), h3);
  EXPECT_EQ(gc.ipg, h3);
  EXPECT_EQ(gc.obj, h3);
  EXPECT_EQ(gc.level_finished_f, 1);
  // The survivor reads what it read before, through whatever bases it has.
  EXPECT_EQ(value(h3, 1), 12u);
  EXPECT_EQ(value(h3, 2), 8u);
  EXPECT_EQ(gen_mask(h3, USER_REL), (std::vector<TID>{1, 2, t3}));
  // Nothing older is left to compare its changes with.
  EXPECT_TRUE(set(gen_col(h3, ATT_REL_CHANGES)).empty());
  for (CID c : {s0, s1, s2}) EXPECT_FALSE(exists(c)) << c;
  EXPECT_TRUE(merged_bit(USER_ATT));
  rel_env_update(h3, 1);
  rel_check_cols(0, 0, "test");

  // Nothing more to do.
  EXPECT_EQ(rel_gc_unit_pub(&gc), 1);
  EXPECT_EQ(gens(), std::vector<TID>{h3});
}

TEST_F(RelGcPub, SavedGenerationsAndParentsAreKept) {
  objects_in_first_gen();
  const int a = attached_.back();
  const GID h1 = commit_by_hand([] { assign(1, 11); });
  const GID h2 = commit_by_hand([] { assign(1, 12); });
  for (GID g : {RPU_FIRST_GEN, h2}) rcol_ass1(GEN_REL_OTYPES, g, OT_PUBLIC | OT_SAVED);
  AID att = 0;
  const GID h3 = commit_by_hand([&] { att = new_att(nullptr); });
  const GID h4 = commit_by_hand([&] { assign(1, 40, att); });
  attach();
  begin_rw();
  const GID tgen = rel_get_env()->gen;
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  const GID h5 = commit_by_hand([] { assign(2, 50); });
  const CID s1 = seed(h1), s3 = seed(h3);
  rpu_gcb gc = block(433);

  EXPECT_EQ(rel_gc_unit_pub(&gc), 3);

  std::vector<TID> left{RPU_FIRST_GEN, h2, tgen, h4, h5};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(gens(), left);
  EXPECT_EQ(at(GEN_REL_PREDS, h4), h2);
  EXPECT_EQ(at(GEN_REL_SUCCS, h2), h4);
  EXPECT_EQ(at(GEN_REL_PREDS, h2), RPU_FIRST_GEN);
  EXPECT_EQ(at(GEN_REL_SUCCS, RPU_FIRST_GEN), h2);
  // The walk ended at the first generation, which is saved.
  EXPECT_EQ(gc.level_finished_f, 1);
  EXPECT_EQ(gc.obj, RPU_FIRST_GEN);
  for (CID c : {s1, s3}) EXPECT_FALSE(exists(c)) << c;
  // h4 carries h3's changes for the transactions based before it.
  EXPECT_EQ(set(at(gen_col(h4, REL_REL_MASKCHS), ATT_REL)), std::vector<TID>{att});
  // The attribute h2 does not have and whose column changed in h4 is for
  // level Merge; the older one is not (the saved generations read its bases).
  EXPECT_TRUE(merged_bit(att));
  EXPECT_FALSE(merged_bit(USER_ATT));
  EXPECT_EQ(value(h2, 1), 12u);
  EXPECT_EQ(value(h4, 1, att), 40u);
  EXPECT_EQ(value(h5, 2), 50u);
  EXPECT_EQ(value(h5, 1), 12u);
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGcPub, AtMostThirtyPerUnitOutsideTheExplicitMode) {
  struct Case {
    ARG mode;
    std::vector<size_t> left;  // generations after each unit
  };
  for (const Case& c : {Case{433, {3, 1}}, Case{436, {1}}}) {
    SCOPED_TRACE(c.mode);
    objects_in_first_gen();
    GID cpg = 0;
    for (EID v = 1; v <= 32; v++) cpg = commit_by_hand([v] { assign(1, v); });
    rpu_gcb gc = block(c.mode);
    for (size_t i = 0; i < c.left.size(); i++) {
      EXPECT_EQ(rel_gc_unit_pub(&gc), 3) << i;
      EXPECT_EQ(gens().size(), c.left[i]) << i;
      EXPECT_EQ(gc.level_finished_f, i + 1 == c.left.size() ? 1 : 0) << i;
      EXPECT_EQ(gc.obj, cpg);
    }
    EXPECT_EQ(value(cpg, 1), 32u);
    rel_env_update(cpg, 1);
    rel_check_cols(0, 0, "test");
  }
}

}  // namespace
