// Deleting a transaction's generations: a whole rollback over a savepoint
// chain (links, inserted tuples to the collector's garbage, own columns
// removed, the parent's kept) and a rollback to a savepoint (newer
// generations gone, what was inserted after it its garbage, a selection it
// shares with the newer one kept); the columns a generation refers to.
#include <algorithm>

#include "engine/rpu2/tests/rgen_fixture.h"

namespace rgendel_test {
namespace {

using RelGenDel = RelGens;

TEST_F(RelGenDel, WholeRollbackDeletesTheChainAndTurnsInsertionsIntoGarbage) {
  const XID x = begin_with_objects();
  const GID g1 = rel_get_env()->gen;
  const TID t3 = insert();
  assign(1, 50);
  const CID delta = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  ASSERT_NE(delta, ucol_);
  const GID g2 = savepoint();
  CID acol = 0;
  const AID att = new_att(&acol);
  const TID t4 = insert();
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 2, 0), 0);
  const CID s1 = seed(g1), s2 = seed(g2);
  for (CID c : {delta, acol, s1, s2}) ASSERT_TRUE(exists(c)) << c;

  del(x, g2, 0, 145);

  // The transaction and its generations are gone; the parent has no child.
  EXPECT_EQ(tuples(rel_mask_col(GEN_REL)), std::vector<TID>{RPU_FIRST_GEN});
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{});
  for (GID g : {g1, g2}) {
    EXPECT_EQ(seed(g), 0u) << g;
    EXPECT_EQ(at(GEN_REL_TRANS, g), 0u) << g;
  }
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), 0u);
  RPU_ENV* e = rel_get_env();
  EXPECT_EQ(e->gen, 0u);
  EXPECT_EQ(e->tran, 0u);
  // Tuples and objects it inserted are the collector's garbage; the parent
  // keeps what it had, the deleted tuple included.
  EXPECT_EQ(set(at(REL_REL_GARBAGES, USER_REL)), (std::vector<TID>{t3, t4}));
  EXPECT_EQ(set(at(REL_REL_GARBAGES, ATT_REL)), std::vector<TID>{att});
  EXPECT_EQ(gen_mask(RPU_FIRST_GEN, USER_REL), (std::vector<TID>{1, 2}));
  EXPECT_EQ(value(RPU_FIRST_GEN, 1), 7u);
  EXPECT_TRUE(exists(ucol_));
  // Its own columns are removed; the domain of a value column that went is
  // marked.
  for (CID c : {delta, acol, s1, s2}) EXPECT_FALSE(exists(c)) << c;
  EXPECT_EQ(at(DOM_REL_GARBITS, USER_DOM), 1u);
  rel_env_update(RPU_FIRST_GEN, 1);
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGenDel, AnUndoneStatementsColumnIsLeftToTheSweep) {
  const XID x = begin_with_objects();
  const GID g = rel_get_env()->gen;
  rel_begin_statement_i();
  CID acol = 0;
  const AID att = new_att(&acol);
  EXPECT_EQ(rel_end_statement_i(498), 0);
  // The undo removes the attribute as removal does: a permanent object's
  // column stays for the sweep, and the entry still names it.
  ASSERT_TRUE(exists(acol));
  ASSERT_EQ(at(seed(g), att), acol);
  // An object made and dropped in the transaction makes no column garbage
  // when its generations go: an entry it left may name an id given out again.
  del(x, g, 0, 145);
  EXPECT_TRUE(exists(acol));
  EXPECT_TRUE(exists(ucol_));
  rcol_remove_col(acol, 1);
}

TEST_F(RelGenDel, WholeRollbackOfAReadOnlyTransaction) {
  objects_in_first_gen();
  const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_VARYING, PERM_READONLY);
  ASSERT_FALSE(rpu_is_status(x));
  const GID g = rel_get_env()->gen;
  const CID s = seed(g), reads = at(gen_col(g, ATT_REL_TREADS), ATT_REL_COLS);
  ASSERT_NE(reads, 0u);
  // As the mount's clean-up may call it: from another generation.
  rel_env_update(RPU_FIRST_GEN, 1);
  del(x, g, 0, 145);
  EXPECT_EQ(rel_get_env()->gen, 0u);
  EXPECT_EQ(tuples(rel_mask_col(GEN_REL)), std::vector<TID>{RPU_FIRST_GEN});
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{});
  for (CID c : {s, reads}) EXPECT_FALSE(exists(c)) << c;
  EXPECT_TRUE(exists(ucol_));
  rel_env_update(RPU_FIRST_GEN, 1);
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGenDel, RollbackToASavepointKeepsItAndOlderOnes) {
  const XID x = begin_with_objects();
  const GID g1 = rel_get_env()->gen;
  const TID t3 = insert();
  // A tuple inserted and deleted before the savepoint is its garbage, in a
  // selection the next generation shares.
  const TID t4 = insert();
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t4, 0), 0);
  ASSERT_EQ(trangarbs(g1, USER_REL), std::vector<TID>{t4});
  assign(1, 50);
  const CID delta1 = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  const GID g2 = savepoint();
  ASSERT_EQ(at(gen_col(g2, REL_REL_TRANGARBS), USER_REL), at(gen_col(g1, REL_REL_TRANGARBS), USER_REL));
  const TID t5 = insert();
  const TID t6 = insert();
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t6, 0), 0);
  assign(2, 60);
  const CID delta2 = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  ASSERT_NE(delta2, delta1);
  CID acol = 0;
  new_att(&acol);
  const GID g3 = savepoint();
  const TID t7 = insert();
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t3, 0), 0);
  const CID s2 = seed(g2), s3 = seed(g3), s1 = seed(g1);

  del(x, g3, g1, 146);

  EXPECT_EQ(tuples(rel_mask_col(GEN_REL)), (std::vector<TID>{RPU_FIRST_GEN, g1}));
  EXPECT_EQ(at(TRAN_REL_CURRENTS, x), g1);
  EXPECT_EQ(at(GEN_REL_SUCCS, g1), 0u);
  EXPECT_EQ(at(GEN_REL_TRANS, g1), x);
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), x);
  EXPECT_EQ(rel_get_env()->gen, g1);
  EXPECT_EQ(rel_get_env()->tran, x);
  // The savepoint as it was frozen; what came after is its garbage.
  EXPECT_EQ(gen_mask(g1, USER_REL), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(value(g1, 1), 50u);
  EXPECT_EQ(value(g1, 2), 8u);
  EXPECT_EQ(trangarbs(g1, USER_REL), (std::vector<TID>{t4, t5, t6, t7}));
  for (CID c : {delta2, acol, s2, s3}) EXPECT_FALSE(exists(c)) << c;
  for (CID c : {delta1, s1, ucol_}) EXPECT_TRUE(exists(c)) << c;
  rel_check_cols(0, 0, "test");

  // The whole rollback after it finds every insertion.
  del(x, g1, 0, 145);
  EXPECT_EQ(set(at(REL_REL_GARBAGES, USER_REL)), (std::vector<TID>{t3, t4, t5, t6, t7}));
  EXPECT_FALSE(exists(delta1));
  rel_env_update(RPU_FIRST_GEN, 1);
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGenDel, RebasingDeletesTheSavepointsAndMovesOntoTheNewestPublic) {
  for (ARG what : {147u, 148u}) {
    SCOPED_TRACE(what);
    const XID x = begin_with_objects();
    const int a = attached_.back();
    const GID g1 = rel_get_env()->gen;
    const TID t3 = insert();
    const GID g2 = savepoint();
    EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 2, 0), 0);
    const CID s1 = seed(g1), s2 = seed(g2), m1 = gen_col(g1, REL_REL_MASKS);
    const int b = attach();
    const GID h = commit_by_hand([] { EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 2, 0), 0); });
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);

    {
      RelLockGuard l40(40, 0, 1, "test");
      rel_bggc_access(0, 129, "test");
      rel_set_atype(AT_INSTANTIATING);
      rel_delete_gens_and_maintain_meta_data(x, g2, 0, 0, what);
      rel_clr_atype(AT_INSTANTIATING);
      rel_bggc_access(0, 135, "test");
    }

    EXPECT_EQ(tuples(rel_mask_col(GEN_REL)), (std::vector<TID>{RPU_FIRST_GEN, g2, h}));
    EXPECT_EQ(at(TRAN_REL_PARENTS, x), h);
    EXPECT_EQ(at(TRAN_REL_CURRENTS, x), g2);
    EXPECT_EQ(at(GEN_REL_PREDS, g2), 0u);
    EXPECT_EQ(at(GEN_REL_CHILDS, h), x);
    EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), 0u);
    EXPECT_EQ(rel_get_env()->gen, g2);
    // The deletion both made is no change of this transaction any more.
    EXPECT_EQ(set(at(gen_col(g2, REL_REL_MASKCHS), USER_REL)), std::vector<TID>{t3});
    for (CID c : {s1, m1}) EXPECT_FALSE(exists(c)) << c;
    EXPECT_TRUE(exists(s2));
    rel_check_cols(0, 0, "test");
    (void)b;
  }
}

TEST_F(RelGenDel, CommitKeepsOnlyTheNewestPrivateGeneration) {
  const XID x = begin_with_objects();
  const GID g1 = rel_get_env()->gen;
  const TID t3 = insert();
  assign(1, 50);
  const CID delta1 = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  CID acol = 0;
  const AID att = new_att(&acol);
  const GID g2 = savepoint();
  assign(2, 60);
  EXPECT_EQ(rel_delete_and_change(ATT_REL, 0, att, 0), 0);
  rel_readset_i(USER_ATT, 0, 0, 117);
  const CID s1 = seed(g1), reads = at(gen_col(g2, ATT_REL_TREADS), ATT_REL_COLS);
  ASSERT_NE(reads, 0u);

  del(x, g2, 0, 149);

  EXPECT_EQ(tuples(rel_mask_col(GEN_REL)), (std::vector<TID>{RPU_FIRST_GEN, g2}));
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{});
  EXPECT_EQ(at(GEN_REL_OTYPES, g2) & OT_PUBLIC, OT_PUBLIC);
  EXPECT_EQ(at(GEN_REL_PREDS, g2), RPU_FIRST_GEN);
  EXPECT_EQ(at(GEN_REL_SUCCS, RPU_FIRST_GEN), g2);
  EXPECT_EQ(rel_get_CPG(), g2);
  EXPECT_EQ(rel_get_env()->gen, 0u);
  EXPECT_EQ(gen_mask(g2, USER_REL), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(value(g2, 1), 50u);
  EXPECT_EQ(value(g2, 2), 60u);
  // What only the savepoint and the transaction needed went. The column of
  // an attribute made and dropped again is left to the column sweep: its
  // entry could be one an undone statement left behind.
  for (CID c : {s1, delta1, reads}) EXPECT_FALSE(exists(c)) << c;
  EXPECT_TRUE(exists(acol));
  EXPECT_TRUE(set(gen_col(g2, ATT_REL_TREADS)).empty());
  EXPECT_EQ(set(at(REL_REL_GARBAGES, ATT_REL)), std::vector<TID>{att});
  EXPECT_EQ(at(seed(g2), att), 0u);
  rel_env_update(g2, 1);
  rel_check_cols(0, 0, "test");
}

TEST_F(RelGenDel, ColumnsAGenerationRefersTo) {
  const XID x = begin_with_objects();
  (void)x;
  const GID g1 = rel_get_env()->gen;
  assign(1, 50);
  const CID delta = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  const CID outside = rcol_create(RPU_SCOPE_SYS, 19);
  // An entry of an attribute outside the mask counts only without commit_genf.
  rcol_ass1(gen_col(g1, ATT_REL_COLS), USER_ATT + 5, outside);
  const CID cols = rcol_get_temp(18);
  const CID rels = sel_of({USER_REL});
  const auto has = [&](CID c) { return at(cols, c) != 0; };
  rel_gens_cols(cols, g1, 0, 0);
  EXPECT_TRUE(has(delta));
  EXPECT_TRUE(has(outside));
  EXPECT_TRUE(has(seed(g1)));
  EXPECT_TRUE(has(gen_col(g1, REL_REL_MASKS)));
  EXPECT_TRUE(has(at(gen_col(g1, ATT_REL_TREADS), ATT_REL_COLS)));
  EXPECT_FALSE(has(ucol_));  // only a base
  rcol_difference(cols, cols, cols);
  rel_gens_cols(cols, g1, rels, 1);
  EXPECT_TRUE(has(delta));
  EXPECT_TRUE(has(ucol_));
  EXPECT_FALSE(has(outside));
  // Read sets are not needed in public generations.
  const CID reads = at(gen_col(g1, ATT_REL_TREADS), ATT_REL_COLS);
  ASSERT_NE(reads, 0u);
  EXPECT_FALSE(has(reads));
  // Limited to a set of ids: each of them the generation refers to is
  // there, as in the whole answer, with either form.
  const CID fresh = rcol_create(RPU_SCOPE_SYS, 19);
  for (const BOOL commit : {BOOL{0}, BOOL{1}}) {
    rcol_difference(cols, cols, cols);
    rel_gens_cols(cols, g1, rels, commit);
    const std::vector<TID> whole = set(cols);
    for (const std::vector<TID>& ids : std::vector<std::vector<TID>>{
             {delta}, {outside, ucol_}, {seed(g1), fresh}, {reads, gen_col(g1, REL_REL_MASKS)}, {fresh}}) {
      const CID among = sel_of(ids);
      const CID part = rcol_get_temp(18);
      rel_gens_cols(part, g1, rels, commit, among);
      for (TID c : ids) {
        const bool in_whole = std::find(whole.begin(), whole.end(), c) != whole.end();
        EXPECT_EQ(at(part, c) != 0, in_whole) << c << " commit " << commit;
      }
      rcol_free_temp(part);
      rcol_free_temp(among);
    }
  }
  rcol_free_temp(rels);
  rcol_free_temp(cols);
}

TEST_F(RelGenDel, AStillScopeRemembersOtherGenerationsColumnsOnly) {
  begin_with_objects();
  const GID own = rel_get_env()->gen, other = RPU_FIRST_GEN;
  const CID other_masks = gen_col(other, REL_REL_MASKS), own_masks = gen_col(own, REL_REL_MASKS);
  ASSERT_NE(other_masks, 0u);
  ASSERT_NE(own_masks, 0u);
  const CID stand_in = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
  const auto moved = [&](GID g, CID to) { rcol_ass1(seed(g), REL_REL_MASKS, to); };
  {
    RelOtherGensStill outer;
    EXPECT_EQ(rel_gen_sysatt_col(other, REL_REL_MASKS), other_masks);
    {
      RelOtherGensStill inner;
      moved(other, stand_in);
      EXPECT_EQ(rel_gen_sysatt_col(other, REL_REL_MASKS), other_masks);  // as first read
    }
    EXPECT_EQ(rel_gen_sysatt_col(other, REL_REL_MASKS), other_masks);  // the outer scope keeps it
    // The connection's own generation is read afresh.
    EXPECT_EQ(rel_gen_sysatt_col(own, REL_REL_MASKS), own_masks);
    moved(own, stand_in);
    EXPECT_EQ(rel_gen_sysatt_col(own, REL_REL_MASKS), stand_in);
    moved(own, own_masks);
    // A global attribute is its own column.
    EXPECT_EQ(rel_gen_sysatt_col(other, GEN_REL_SEEDCOLS), static_cast<CID>(GEN_REL_SEEDCOLS));
  }
  EXPECT_EQ(rel_gen_sysatt_col(other, REL_REL_MASKS), stand_in);
  moved(other, other_masks);
  EXPECT_EQ(rel_gen_sysatt_col(other, REL_REL_MASKS), other_masks);
  rcol_remove_col(stand_in, 1);
}

}  // namespace
}  // namespace rgendel_test
