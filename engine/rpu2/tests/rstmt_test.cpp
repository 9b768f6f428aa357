// Statements in a transaction: undone as a whole (mask, saved columns,
// objects made in them) or kept (change sets folded into the transaction's
// by the toggle rule, the statement's columns kept or merged by how the
// attribute was owned). Transactions cannot end yet: every test stops its
// database as a crash would.
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"

namespace rstmt_test {
namespace {

constexpr RID USER_REL = 129;
constexpr AID USER_ATT = 1025;

class RelStmt : public RelInTran {
 protected:

  // In the first generation: USER_REL with tuples 1 and 2 and attributes
  // USER_ATT .. USER_ATT + natts - 1, full columns holding 7 and 8; then a
  // read-write transaction is begun.
  void begin_with_objects(int natts = 1) {
    ASSERT_GE(open_new(), 0);
    first_gen_objects(natts);
    begin_rw();
  }

  static std::vector<TID> mask(RID r) { return set(rel_info_i(0, r, WHAT_REL_REL_MASKS)); }

  // Assigns val on tuple tup to every attribute of atts.
  static void assign(std::vector<AID> atts, TID tup, EID val) {
    std::vector<std::byte> buf(rpairs_size(static_cast<ARG>(atts.size())));
    auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
    pairs->argc = static_cast<ARG>(atts.size());
    pairs->what = 273;
    for (size_t i = 0; i < atts.size(); i++) pairs->pairs[i] = RPAIR{atts[i], val, 0, 0, 0, 0};
    const CID s = sel_of({tup});
    EXPECT_EQ(rel_assign_and_change(USER_REL, s, 0, pairs, 466, 1), 0);
    rcol_free_temp(s);
  }
};

TEST_F(RelStmt, UndoRestoresMaskColumnsAndRemovesObjectsMadeInIt) {
  begin_with_objects();
  const CID ucol = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  const std::vector<TID> rels_before = mask(REL_REL), atts_before = mask(ATT_REL), doms_before = mask(DOM_REL);
  rel_begin_statement_i();
  EXPECT_TRUE(rel_in_statement(0));
  EXPECT_EQ(rel_get_env()->tran_atype & AT_STATEMENT, AT_STATEMENT);

  const TID t = rel_allocate_and_change(USER_REL, 0, 1, 466);
  ASSERT_EQ(t, 3u);
  assign({USER_ATT}, 1, 50);
  // The first change saved the column; the second leaves it saved as it was.
  const CID stmtcol = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
  EXPECT_NE(stmtcol, ucol);
  EXPECT_EQ(ent(ATT_REL_OLD_COLS, USER_ATT), ucol);
  assign({USER_ATT}, 2, 51);
  EXPECT_EQ(ent(ATT_REL_OLD_COLS, USER_ATT), ucol);
  EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS), stmtcol);
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 2, 0), 0);
  EXPECT_EQ(mask(USER_REL), (std::vector<TID>{1, t}));

  // Objects made in the statement: a relation with an attribute over a new
  // domain and a key of it (keys are not made through this layer yet), and
  // temporary ones.
  const DID nd = rel_create_dom(169, 51), td = rel_create_dom(169, REL_CREATE_TEMPORARY);
  const RID nr = rel_create_rel(51), tr = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID na = rel_create_att(nr, nd, 65), ta = rel_create_att(tr, td, 65);
  OCPAIR sp{};
  ASSERT_EQ(rel_create_sel_and_info(&sp), 0);
  const TID nk = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  for (EID o : {EID{nd}, EID{td}, EID{nr}, EID{tr}, EID{na}, EID{ta}, EID{nk}}) ASSERT_FALSE(rpu_is_status(o));
  rel_att_ass1(KEY_REL_RELS, nk, nr);
  EXPECT_EQ(mask(KEY_REL), std::vector<TID>{nk});
  rel_att_ass1(KEY_REL_STMTCHBITS, nk, 1);
  const CID nacol = rel_info_i(0, na, WHAT_ATT_REL_COLS), nrmask = rel_info_i(0, nr, WHAT_REL_REL_MASKS);
  const CID tacol = rel_info_i(0, ta, WHAT_ATT_REL_COLS), tdcol = rel_info_i(0, td, WHAT_DOM_REL_COLS);
  const auto exists = [](CID c) { return !rpu_is_status(col_info(c, 34)); };

  EXPECT_EQ(rel_end_statement_i(498), 0);
  EXPECT_FALSE(rel_in_statement(0));
  EXPECT_EQ(rel_get_env()->tran_atype & AT_STATEMENT, 0u);
  EXPECT_EQ(mask(USER_REL), (std::vector<TID>{1, 2}));
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, USER_REL)), std::vector<TID>{t});
  EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS), ucol);
  EXPECT_EQ(values(ucol, 2), (std::vector<EID>{7, 8}));
  EXPECT_EQ(mask(REL_REL), rels_before);
  EXPECT_EQ(mask(ATT_REL), atts_before);
  EXPECT_EQ(mask(DOM_REL), doms_before);
  EXPECT_TRUE(mask(KEY_REL).empty());
  // The objects' tuples are garbage; a temporary object's columns are gone,
  // a permanent one's are left to the column sweep.
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, REL_REL)), (std::vector<TID>{nr, tr, sp.obj}));
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, ATT_REL)), (std::vector<TID>{na, ta}));
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, DOM_REL)), (std::vector<TID>{nd, td}));
  for (CID c : {nacol, nrmask}) EXPECT_TRUE(exists(c)) << c;
  for (CID c : {tacol, sp.col}) EXPECT_FALSE(exists(c)) << c;
  EXPECT_TRUE(rpu_is_status(dom_info(tdcol, 178)));
  // Nothing of the statement is left.
  for (AID a : {ATT_REL_OLD_COLS, ATT_REL_STMTCHS, REL_REL_STMTMACHS})
    for (EID o : {EID{USER_ATT}, EID{USER_REL}, EID{REL_REL}, EID{ATT_REL}, EID{KEY_REL}})
      EXPECT_EQ(ent(a, o), 0u) << a << " " << o;
  EXPECT_EQ(ent(KEY_REL_STMTCHBITS, nk), 0u);
  // No mask change of the transaction came from the statement.
  EXPECT_EQ(ent(REL_REL_MASKCHS, USER_REL), 0u);
}

TEST_F(RelStmt, KeepFoldsChangeSetsByTheToggleRule) {
  begin_with_objects();
  rel_begin_statement_i();
  const TID t1 = rel_allocate_and_change(USER_REL, 0, 1, 466);
  const TID t2 = rel_allocate_and_change(USER_REL, 0, 1, 466);
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t1, 0), 0);
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 2, 0), 0);
  // Inserted and deleted in the statement: garbage already, in no set.
  EXPECT_EQ(set(ent(REL_REL_STMTMACHS, USER_REL)), (std::vector<TID>{2, t2}));
  EXPECT_EQ(ent(REL_REL_MASKCHS, USER_REL), 0u);

  EXPECT_EQ(rel_end_statement_i(497), 0);
  EXPECT_FALSE(rel_in_statement(0));
  EXPECT_EQ(mask(USER_REL), (std::vector<TID>{1, t2}));
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, USER_REL)), (std::vector<TID>{2, t2}));
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, USER_REL)), std::vector<TID>{t1});
  EXPECT_EQ(ent(REL_REL_STMTMACHS, USER_REL), 0u);

  // A second statement deletes t2 again and inserts once more: the
  // transaction's set loses t2 (now garbage) and gains the new tuple.
  rel_begin_statement_i();
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t2, 0), 0);
  const TID t3 = rel_allocate_and_change(USER_REL, 0, 1, 466);
  EXPECT_EQ(rel_end_statement_i(387), 0);
  EXPECT_EQ(mask(USER_REL), (std::vector<TID>{1, t3}));
  EXPECT_EQ(set(ent(REL_REL_MASKCHS, USER_REL)), (std::vector<TID>{2, t3}));
  EXPECT_EQ(set(ent(REL_REL_TRANGARBS, USER_REL)), (std::vector<TID>{t1, t2}));
}

// How an attribute was owned before the statement decides which column it
// keeps: not owned keeps the statement's column and becomes owned; owned
// with a delta keeps the statement's; owned with a full column gets the
// statement's changes merged into it and keeps it.
TEST_F(RelStmt, KeepChoosesTheColumnByOwnership) {
  begin_with_objects(3);
  const AID not_owned = USER_ATT, owned_delta = USER_ATT + 1, owned_full = USER_ATT + 2;
  rel_make_own(owned_delta);
  {
    RelLockGuard g(0, 6, 0, "test");
    const CID full = rcol_create(RPU_SCOPE_SYS, 19);
    rcol_ass1(full, 1, 7);
    rcol_ass1(full, 2, 8);
    rel_att_ass1(ATT_REL_COLS, owned_full, full);
  }
  rel_set_otype(0, owned_full, ATT_REL, OT_OWNED);
  struct Case {
    AID att;
    bool owned_before;
    bool keeps_saved;
  };
  const Case cases[] = {{not_owned, false, false}, {owned_delta, true, false}, {owned_full, true, true}};
  std::vector<CID> before;
  for (const Case& c : cases) {
    EXPECT_EQ((rel_info_i(0, c.att, WHAT_ATT_REL_OTYPES) & OT_OWNED) != 0, c.owned_before) << c.att;
    before.push_back(rel_info_i(0, c.att, WHAT_ATT_REL_COLS));
  }

  rel_begin_statement_i();
  assign({not_owned, owned_delta, owned_full}, 1, 60);
  std::vector<CID> during;
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, cases[i].att), before[i]) << i;
    during.push_back(rel_info_i(0, cases[i].att, WHAT_ATT_REL_COLS));
    EXPECT_NE(during[i], before[i]) << i;
  }
  EXPECT_EQ(rel_end_statement_i(497), 0);

  for (size_t i = 0; i < 3; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.att);
    const CID now = rel_info_i(0, c.att, WHAT_ATT_REL_COLS);
    EXPECT_EQ(now, c.keeps_saved ? before[i] : during[i]);
    EXPECT_EQ(values(now, 2), (std::vector<EID>{60, 8}));
    EXPECT_NE(rel_info_i(0, c.att, WHAT_ATT_REL_OTYPES) & OT_OWNED, 0u);
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, c.att), 0u);
    EXPECT_EQ(ent(ATT_REL_STMTCHS, c.att), 0u);
    EXPECT_EQ(set(ent(ATT_REL_CHANGES, c.att)), std::vector<TID>{1});
  }
  // The parent's columns are as they were.
  rel_env_update(RPU_FIRST_GEN, 1);
  for (size_t i = 0; i < 2; i++) EXPECT_EQ(values(rel_info_i(0, cases[i].att, WHAT_ATT_REL_COLS), 2),
                                           (std::vector<EID>{7, 8}));
}

// An attribute made in the statement has no state before it to go back to:
// its changes and deletions of its tuples write its own column, nothing is
// saved or merged; kept, its values and change set stay, undone, the
// attribute goes with the statement and the relation's other attribute is
// as it was.
TEST_F(RelStmt, AnAttributeMadeInTheStatementWritesItsOwnColumn) {
  begin_with_objects();
  for (const ARG how : {ARG{497}, ARG{498}}) {
    SCOPED_TRACE(how);
    const CID ucol = rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS);
    rel_begin_statement_i();
    const AID na = rel_create_att(USER_REL, 0, 65);
    ASSERT_FALSE(rpu_is_status(na));
    const CID made = rel_info_i(0, na, WHAT_ATT_REL_COLS);
    assign({na}, 1, 40);
    assign({na, USER_ATT}, 2, 41);
    EXPECT_EQ(rel_info_i(0, na, WHAT_ATT_REL_COLS), made);
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, na), 0u);
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, USER_ATT), ucol);
    EXPECT_EQ(set(ent(ATT_REL_STMTCHS, na)), (std::vector<TID>{1, 2}));
    const TID t = rel_allocate_and_change(USER_REL, 0, 1, 466);
    EXPECT_EQ(rel_delete_and_change(USER_REL, 0, t, 0), 0);
    EXPECT_EQ(rel_info_i(0, na, WHAT_ATT_REL_COLS), made);
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, na), 0u);

    EXPECT_EQ(rel_end_statement_i(how), 0);
    EXPECT_EQ(values(rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS), 2), (std::vector<EID>{7, 41}));
    if (how == 497) {
      EXPECT_FALSE(rpu_is_status(rel_valid_att(USER_REL, na, 64)));
      EXPECT_EQ(rel_info_i(0, na, WHAT_ATT_REL_COLS), made);
      EXPECT_EQ(values(made, 2), (std::vector<EID>{40, 41}));
      // The tuple inserted and deleted again is a change of its attributes too.
      EXPECT_EQ(set(ent(ATT_REL_CHANGES, na)), (std::vector<TID>{1, 2, t}));
      EXPECT_EQ(rel_info_i(0, USER_REL, WHAT_REL_NATTS), 2u);
    } else {
      EXPECT_TRUE(rpu_is_status(rel_valid_att(0, na, 64)));
      EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_COLS), ucol);
      EXPECT_EQ(rel_info_i(0, USER_REL, WHAT_REL_NATTS), 2u);
    }
    EXPECT_EQ(ent(ATT_REL_OLD_COLS, na), 0u);
    EXPECT_EQ(ent(ATT_REL_STMTCHS, na), 0u);
  }
}

}  // namespace
}  // namespace rstmt_test
