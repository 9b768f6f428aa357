// The collector's level Pub, called with a control block as the pass fills
// it: public generations nobody needs merged into their successors (values
// read through the survivors' deltas still right, the merged generations'
// changes carried over, their columns removed), saved generations and those
// transactions are based on kept, at most 30 per unit outside mode 436.
#include <algorithm>
#include <utility>

#include "engine/rpu2/tests/rgen_fixture.h"

namespace rgcpub_test {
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
  // An attribute made in one commit with value 10 on tuple 1, then 20 on
  // tuple 2 and 30 on tuple 1 in two more, all merged into the newest by a
  // Pub unit; the connection is left in it, as a pass leaves it.
  AID merged_chain(GID* cpg, CID* base) {
    objects_in_first_gen();
    AID att = 0;
    commit_by_hand([&] {
      att = new_att(base);
      assign(1, 10, att);
    });
    commit_by_hand([&] { assign(2, 20, att); });
    *cpg = commit_by_hand([&] { assign(1, 30, att); });
    rpu_gcb gc = block(433);
    EXPECT_EQ(rel_gc_unit_pub(&gc), 3);
    EXPECT_TRUE(merged_bit(att));
    rel_env_update(*cpg, 1);
    return att;
  }
  static CID att_col(GID g, AID a) { return at(seed(g), a); }
  // The connection's deadline passed (1), or none (0).
  static void deadline(EID toeval) {
    RelLockGuard g(34);
    rel_get_env()->conn_toeval = toeval;
  }
  static std::vector<TID> own(CID delta) {
    const CID s = rcol_get_temp(18);
    col_exist(s, delta, 52);
    auto v = tuples(s);
    rcol_free_temp(s);
    return v;
  }
  static bool merged_bit(AID a) { return at(ATT_REL_MERGEDBITS, a) != 0; }
  void merge_beside_instantiated(EID atypes);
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

TEST_F(RelGcPub, AnInterruptionEndsTheUnitAfterAPass) {
  objects_in_first_gen();
  const GID h1 = commit_by_hand([] { assign(1, 11); });
  const GID h2 = commit_by_hand([] { assign(1, 12); });
  rcol_ass1(GEN_REL_OTYPES, h2, OT_PUBLIC | OT_SAVED);
  commit_by_hand([] { assign(1, 13); });
  const GID h4 = commit_by_hand([] { assign(1, 14); });
  rpu_gcb gc = block(433);
  deadline(1);
  // One pass merged what lay between h4 and h2; the next begins at h2.
  EXPECT_EQ(rel_gc_unit_pub(&gc), -803);
  EXPECT_EQ(gens(), (std::vector<TID>{RPU_FIRST_GEN, h1, h2, h4}));
  EXPECT_EQ(gc.obj, h2);
  EXPECT_EQ(gc.level_finished_f, 0);
  deadline(0);
  EXPECT_EQ(rel_gc_unit_pub(&gc), 3);
  EXPECT_EQ(gens(), (std::vector<TID>{h2, h4}));
  EXPECT_EQ(gc.level_finished_f, 1);

  // Level Merge interrupted while merging does nothing and keeps its marks.
  rel_env_update(h4, 1);
  const CID d = att_col(h4, USER_ATT);
  ASSERT_TRUE(merged_bit(USER_ATT));
  rpu_gcb m = block(436);
  deadline(1);
  EXPECT_EQ(rel_gc_unit_merge(&m), 0);
  deadline(0);
  EXPECT_TRUE(merged_bit(USER_ATT));
  EXPECT_EQ(own(d), std::vector<TID>{1});
  EXPECT_EQ(value(h4, 1), 14u);
}

TEST_F(RelGcPub, MergeFoldsDeltasIntoTheirBases) {
  GID h = 0;
  CID c = 0;
  const AID att = merged_chain(&h, &c);
  const CID d = att_col(h, att);
  ASSERT_NE(d, c);
  ASSERT_EQ(rcol_info(d, 46), c);
  rpu_gcb gc = block(436);

  EXPECT_EQ(rel_gc_unit_merge(&gc), 3);

  // Nobody can see the delta any more: the base is the column.
  EXPECT_EQ(att_col(h, att), c);
  EXPECT_FALSE(exists(d));
  EXPECT_EQ(value(h, 1, att), 30u);
  EXPECT_EQ(value(h, 2, att), 20u);
  EXPECT_FALSE(merged_bit(att));
  EXPECT_FALSE(merged_bit(USER_ATT));
  rel_check_cols(0, 0, "test");
  EXPECT_EQ(rel_gc_unit_merge(&gc), 1);
}

TEST_F(RelGcPub, MergeInTheLightModeTakesTheGivenAttribute) {
  GID h = 0;
  CID c = 0;
  const AID att = merged_chain(&h, &c);
  rcol_ass1(ATT_REL_MERGEDBITS, USER_ATT, 1);
  const CID d = att_col(h, att);
  rpu_gcb gc = block(433);
  gc.obj = att;

  EXPECT_EQ(rel_gc_unit_merge(&gc), 3);

  // Merged and emptied, but kept: transactions may begin on it meanwhile.
  EXPECT_EQ(att_col(h, att), d);
  EXPECT_TRUE(own(d).empty());
  EXPECT_EQ(value(h, 1, att), 30u);
  EXPECT_EQ(value(h, 2, att), 20u);
  EXPECT_FALSE(merged_bit(att));
  EXPECT_TRUE(merged_bit(USER_ATT));
  (void)c;
}

TEST_F(RelGcPub, MergeTrimsTheDeltasThatStay) {
  GID h = 0;
  CID c = 0;
  const AID att = merged_chain(&h, &c);
  const int a = attached_.back();
  const GID h4 = commit_by_hand([&] { assign(2, 40, att); });
  attach();
  begin_rw();
  const GID t = rel_get_env()->gen;
  assign(1, 50, att);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  rel_env_update(h4, 1);
  const CID d4 = att_col(h4, att), dt = att_col(t, att);
  ASSERT_EQ(own(d4), (std::vector<TID>{1, 2}));
  rpu_gcb gc = block(434);

  EXPECT_EQ(rel_gc_unit_merge(&gc), 3);

  // With a transaction about, the deltas stay; each keeps only what changed
  // since the base and every generation reads what it read before.
  EXPECT_EQ(att_col(h4, att), d4);
  EXPECT_EQ(own(d4), std::vector<TID>{2});
  EXPECT_EQ(own(dt), (std::vector<TID>{1, 2}));
  EXPECT_TRUE(own(att_col(h, att)).empty());
  const std::vector<std::pair<GID, std::vector<EID>>> expect = {{h, {30, 20}}, {h4, {30, 40}}, {t, {50, 40}}};
  for (const auto& [g, vals] : expect)
    for (TID k = 1; k <= 2; k++) EXPECT_EQ(value(g, k, att), vals[k - 1]) << g << " " << k;
  EXPECT_FALSE(merged_bit(att));
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGcPub, MergeTrimsBothColumnsOfAStatement) {
  GID h = 0;
  CID c = 0;
  const AID att = merged_chain(&h, &c);
  const int a = attached_.back();
  commit_by_hand([&] { assign(2, 40, att); });
  const int b = attach();
  begin_rw();
  const GID t = rel_get_env()->gen;
  assign(1, 50, att);
  rel_begin_statement_i();
  const TID t3 = insert();
  assign(2, 60, att);
  const CID before = rel_info_i(0, att, WHAT_ATT_REL_OLD_COLS), during = att_col(t, att);
  ASSERT_NE(before, 0u);
  ASSERT_NE(before, during);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  rel_env_update(rel_get_CPG(), 1);
  rpu_gcb gc = block(434);

  EXPECT_EQ(rel_gc_unit_merge(&gc), 3);

  EXPECT_EQ(value(t, 1, att), 50u);
  EXPECT_EQ(value(t, 2, att), 60u);
  EXPECT_EQ(at(before, 1), 50u);
  EXPECT_EQ(at(before, 2), 40u);
  // The statement's undo still finds the column it saved.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(b)), 0);
  EXPECT_EQ(rel_end_statement_i(498), 0);
  EXPECT_EQ(att_col(t, att), before);
  EXPECT_EQ(value(t, 1, att), 50u);
  EXPECT_EQ(value(t, 2, att), 40u);
  EXPECT_EQ(gen_mask(t, USER_REL), (std::vector<TID>{1, 2}));
  (void)t3;
}

// A transaction instantiated onto a later commit, as the Merge unit finds
// it: prepared (0x102), or between its instantiation and the prepared bit
// (0x100 alone; a transaction begun while a light unit waited for lock 10
// prepares beside the next unit). Either way its columns are the newest
// public generation's.
void RelGcPub::merge_beside_instantiated(EID atypes) {
  GID h = 0;
  CID c = 0;
  const AID att = merged_chain(&h, &c);
  const int a = attached_.back();
  const int b = attach();
  begin_rw();
  const XID x = rel_get_env()->tran;
  const GID t = rel_get_env()->gen;
  assign(1, 50, att);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  const GID h4 = commit_by_hand([&] { assign(2, 40, att); });
  // Its column is h4's with its own change; bit 0x100 stays until commit.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(b)), 0);
  const CID mask = rel_info_i(0, USER_REL, WHAT_REL_REL_MASKS);
  const CID inst = rcol_clone(att_col(h4, att), mask);
  rcol_ass1(inst, 1, 50);
  rcol_ass1(seed(t), att, inst);
  rcol_ass1(TRAN_REL_ATYPES, x, atypes);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  rel_env_update(h4, 1);
  rpu_gcb gc = block(434);

  EXPECT_EQ(rel_gc_unit_merge(&gc), 3);

  // h4's update of tuple 2 stays in what the transaction will publish.
  EXPECT_EQ(value(t, 1, att), 50u);
  EXPECT_EQ(value(t, 2, att), 40u);
  EXPECT_EQ(value(h4, 2, att), 40u);
}

TEST_F(RelGcPub, MergeTrimsAPreparedTransactionWithTheNewestSets) {
  merge_beside_instantiated(AT_PREPARED | AT_INSTANTIATING);
}

TEST_F(RelGcPub, MergeTrimsATransactionInstantiatedAndNotYetPreparedWithTheNewestSets) {
  merge_beside_instantiated(AT_INSTANTIATING);
}

}  // namespace
}  // namespace rgcpub_test
