// Change recording: allocation and deletion on the global relations and on
// those whose empty mask is cached, system attributes written with their
// caches, change columns made on demand, the toggle rule of mask changes,
// defaults and normalisation; own columns and copied masks in a hand-made
// generation that is not public.
#include "engine/rpu2/tests/rel_fixture.h"

namespace rchange_test {
namespace {

constexpr RID USER_REL = 200;  // a relation number no layout object uses
constexpr AID USER_ATT = 2000;
constexpr GID OTHER_GEN = 2;   // a generation made by hand, not public

class RelChange : public RelTest {
 protected:
  // The first generation, given columns for the change and garbage sets it
  // lacks (a private generation has them), and a second, non-public
  // generation seeing the same columns.
  RPU_ENV* start_with_change_cols() {
    RPU_ENV* e = start_in_first_gen();
    for (AID a : {REL_REL_MASKCHS, REL_REL_STMTMACHS, REL_REL_TRANGARBS, ATT_REL_CHANGES, ATT_REL_STMTCHS,
                  ATT_REL_OLD_COLS, ATT_REL_DEFAULTS, DOM_REL_DEFAULTS})
      rcol_ass1(e->ar_cols, a, rcol_create(RPU_SCOPE_SYS, rel_att_etype(a)));
    rcol_ass1(GEN_REL_SEEDCOLS, OTHER_GEN, ATT_REL_COLS);
    rcol_ass1(GEN_REL_OTYPES, OTHER_GEN, OT_PERGEN);
    rel_env_update(RPU_FIRST_GEN, 1);
    return e;
  }
  // Tuple t of col, 0 for none.
  static EID at(CID col, TID t) {
    const EID v = col_ent1(col, t);
    return rpu_is_status(v) ? 0 : v;
  }
  // The column of att and its entry for obj in the connection's generation.
  static CID att_col(AID att) { return rel_info_i(0, att, 306); }
  static EID ent(AID att, EID obj) { return at(att_col(att), obj); }
};

TEST_F(RelChange, AllocateAndDeleteOnGlobalRelations) {
  start_in_first_gen();
  struct Case {
    RID rel;
    std::vector<TID> before;  // the tuple-use set and the mask of the layout
  };
  for (const Case& c : {Case{TRAN_REL, {}}, Case{GEN_REL, {1}}}) {
    SCOPED_TRACE(c.rel);
    const CID tusc = rel_tusc_col(c.rel), mask = rel_mask_col(c.rel);
    const TID first = c.before.size() + 1;
    EXPECT_EQ(rel_allocate_and_change(c.rel, 0, 1, 466), first);
    const CID sel = rcol_get_temp(18);
    EXPECT_EQ(rel_allocate_and_change(c.rel, sel, 3, 466), 0u);
    EXPECT_EQ(tuples(sel), (std::vector<TID>{first + 1, first + 2, first + 3}));
    auto all = c.before;
    for (TID t = first; t <= first + 3; t++) all.push_back(t);
    EXPECT_EQ(tuples(mask), all);
    EXPECT_EQ(tuples(tusc), all);
    // Deleted tuples leave the tuple-use set at once: their numbers come back.
    EXPECT_EQ(rel_delete_and_change(c.rel, 0, first + 1, 0), 0);
    const CID two = sel_of({first + 2, first + 3});
    EXPECT_EQ(rel_delete_and_change(c.rel, two, 0, 0), 0);
    auto left = c.before;
    left.push_back(first);
    EXPECT_EQ(tuples(mask), left);
    EXPECT_EQ(tuples(tusc), left);
    EXPECT_EQ(rel_allocate_and_change(c.rel, 0, 1, 466), first + 1);
    EXPECT_EQ(static_cast<int64_t>(rel_allocate_and_change(c.rel, sel, 0, 466)), -805);
    EXPECT_EQ(rel_delete_and_change(c.rel, sel_of({first, first + 1}), 0, 0), 0);
    EXPECT_EQ(tuples(mask), c.before);
    EXPECT_EQ(tuples(tusc), c.before);
    rcol_free_temp(sel);
    rcol_free_temp(two);
  }
  // Emptied whole; no change or garbage set is ever made for them.
  rel_allocate_and_change(TRAN_REL, 0, 1, 466);
  EXPECT_EQ(rel_delete_and_change(TRAN_REL, 0, 0, 0), 0);
  EXPECT_TRUE(tuples(rel_mask_col(TRAN_REL)).empty());
  EXPECT_TRUE(tuples(rel_tusc_col(TRAN_REL)).empty());
  for (RID r : {GEN_REL, TRAN_REL}) EXPECT_EQ(ent(REL_REL_GARBAGES, r), 0u);
}

TEST_F(RelChange, AllocationModeFollowsTheRelationType) {
  RPU_ENV* e = start_in_first_gen();
  // A temporary relation with the tuple-use set {1, 4} and no attributes.
  const CID tusc = sel_of({1, 4}), mask = sel_of({1, 4});
  rcol_ass1(e->rr_masks, USER_REL, mask);
  rcol_ass1(col_of(REL_REL_TUSCS), USER_REL, tusc);
  struct Case {
    EID otype;
    std::vector<TID> got;
  };
  for (const Case& c : {Case{0x8400, {5, 6}}, Case{0x400, {2, 3}}}) {
    SCOPED_TRACE(c.otype);
    rel_att_ass1(REL_REL_OTYPES, USER_REL, c.otype);
    const CID sel = rcol_get_temp(18);
    EXPECT_EQ(rel_allocate_and_change(USER_REL, sel, 2, 466), 0u);
    EXPECT_EQ(tuples(sel), c.got);
    // A user relation's deleted tuples stay in use.
    EXPECT_EQ(rel_delete_and_change(USER_REL, sel, 0, 0), 0);
    EXPECT_EQ(tuples(mask), (std::vector<TID>{1, 4}));
    rcol_free_temp(sel);
  }
  EXPECT_EQ(tuples(tusc), (std::vector<TID>{1, 2, 3, 4, 5, 6}));
}

TEST_F(RelChange, CachedEmptyMasks) {
  start_in_first_gen();
  for (RID r : {KEY_REL, CON_REL, NDX_REL}) {
    SCOPED_TRACE(r);
    const CID mask = rel_mask_col(r), tusc = rel_tusc_col(r);
    EXPECT_EQ(rel_info_i(0, r, 290), 1u);
    const CID sel = rcol_get_temp(18);
    ASSERT_EQ(rel_allocate_and_change(r, sel, 2, 466), 0u);
    EXPECT_EQ(rel_info_i(0, r, 290), 0u);
    EXPECT_EQ(rel_delete_and_change(r, 0, 1, 0), 0);
    EXPECT_EQ(rel_info_i(0, r, 290), 0u);
    EXPECT_EQ(rel_delete_and_change(r, 0, 2, 0), 0);
    EXPECT_EQ(rel_info_i(0, r, 290), 1u);
    ASSERT_EQ(rel_allocate_and_change(r, sel, 2, 466), 0u);
    EXPECT_EQ(rel_delete_and_change(r, 0, 0, 0), 0);
    EXPECT_EQ(rel_info_i(0, r, 290), 1u);
    EXPECT_TRUE(tuples(mask).empty());
    // Only CON_REL gives its tuple numbers back.
    EXPECT_EQ(tuples(tusc).size(), r == CON_REL ? 0u : 4u);
    rcol_free_temp(sel);
  }
  // CON_REL believed empty is not looked at: the flag, not the mask, decides.
  const TID t = rel_allocate_and_change(CON_REL, 0, 1, 466);
  rel_env_update1(nullptr, CON_REL, 1, 290);
  EXPECT_EQ(rel_delete_and_change(CON_REL, 0, t, 0), 0);
  EXPECT_EQ(tuples(rel_mask_col(CON_REL)), std::vector<TID>{t});
  // KEY_REL is deleted from whatever its flag says.
  const TID k = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  rel_env_update1(nullptr, KEY_REL, 1, 290);
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, k, 0), 0);
  EXPECT_TRUE(tuples(rel_mask_col(KEY_REL)).empty());
}

TEST_F(RelChange, SystemAttributesKeepTheCachesTrue) {
  start_in_first_gen();
  // REL_REL_VERS is an attribute whose changes are recorded, but not in a
  // public generation (which has no change column: recording would be fatal).
  struct Case {
    AID att;
    EID obj;
    ARG what;
    EID v1, v2;
  };
  const Case cases[] = {
      {REL_REL_OTYPES, USER_REL, 273, 11, 12}, {REL_REL_VERS, USER_REL, 287, 11, 12},
      {ATT_REL_COLS, USER_ATT, 306, 11, 12},   {ATT_REL_RELS, USER_ATT, 309, 11, 12},
      {ATT_REL_DOMS, USER_ATT, 308, 11, 12},   {DOM_REL_OTYPES, 7, 257, 11, 12},
      {DOM_REL_COLS, 7, 258, 11, 12},          {KEY_REL_RELS, 3, 342, 11, 12},
      {KEY_REL_FKNDXS, 3, 343, 11, 12},        {VER_REL_OUTDATEBITS, 5, 399, 1, 0},
      {TRAN_REL_ISOLA, 2, 225, 131, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.att);
    rel_att_ass1(c.att, c.obj, c.v1);
    EXPECT_EQ(rel_info_i(0, c.obj, c.what), c.v1);  // now cached where a node holds it
    rel_att_ass1(c.att, c.obj, c.v2);
    EXPECT_EQ(rel_info_i(0, c.obj, c.what), c.v2);
    EXPECT_EQ(col_ent1(rel_info_i(0, c.att, 306), c.obj), c.v2);
  }
}

TEST_F(RelChange, ChangeColumnsOnDemand) {
  RPU_ENV* e = start_with_change_cols();
  // An existing entry is answered as it is.
  EXPECT_EQ(rel_create_if_null(0, REL_REL, REL_REL_MASKS), rel_mask_col(REL_REL));
  struct Case {
    EID obj;
    AID att;
    EID scope;
  };
  const Case cases[] = {
      {USER_REL, REL_REL_STMTMACHS, 3}, {USER_ATT, ATT_REL_STMTCHS, 3}, {USER_REL, REL_REL_MASKCHS, 1},
      {USER_REL, REL_REL_GARBAGES, 1},  {USER_ATT, ATT_REL_CHANGES, 1}, {USER_REL, REL_REL_TRANGARBS, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.att);
    const CID made = rel_create_if_null(0, c.obj, c.att);
    EXPECT_EQ(col_info(made, 33), c.scope);
    EXPECT_EQ(col_info(made, 50), 18u);
    EXPECT_TRUE(rcol_empty(made));
    EXPECT_EQ(ent(c.att, c.obj), made);
    EXPECT_EQ(rel_create_if_null(0, c.obj, c.att), made);
    // Another generation reads the same columns here, so it finds it too.
    EXPECT_EQ(rel_create_if_null(OTHER_GEN, c.obj, c.att), made);
  }
  // A system attribute's change column is the connection's cached one.
  const CID treads = rel_create_if_null(0, ATT_REL_TREADS, ATT_REL_CHANGES);
  EXPECT_EQ(e->ar_treads_change, treads);
  e->ar_treads_change = 77;
  EXPECT_EQ(rel_create_if_null(0, ATT_REL_TREADS, ATT_REL_CHANGES), 77u);
  // An attribute the generation has no column for cannot hold one.
  EXPECT_FATAL(rel_create_if_null(0, USER_REL, REL_REL_LOADBITS), "rel_create_if_null\\(200 25\\): no column");
}

TEST_F(RelChange, MaskChangesToggle) {
  start_with_change_cols();
  struct Case {
    GID gen;
    AID garbage;
  };
  for (const Case& c : {Case{0, REL_REL_GARBAGES}, Case{OTHER_GEN, REL_REL_TRANGARBS}}) {
    SCOPED_TRACE(c.gen);
    const CID s123 = sel_of({1, 2, 3});
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, 0, 5);
    const CID ch = ent(REL_REL_MASKCHS, USER_REL);
    EXPECT_EQ(tuples(ch), std::vector<TID>{5});
    EXPECT_EQ(ent(c.garbage, USER_REL), 0u);
    // Changed back: unmarked, and garbage at once.
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, 0, 5);
    EXPECT_TRUE(tuples(ch).empty());
    const CID garb = ent(c.garbage, USER_REL);
    EXPECT_EQ(tuples(garb), std::vector<TID>{5});
    // A selection overlapping the change set: the overlap goes, the rest toggles in.
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, 0, 1);
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, 0, 7);
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, s123, 0);
    EXPECT_EQ(tuples(ch), (std::vector<TID>{2, 3, 7}));
    EXPECT_EQ(tuples(garb), (std::vector<TID>{1, 5}));
    // No overlap: nothing becomes garbage.
    const CID s9 = sel_of({9});
    rel_update_change_garbage(c.gen, REL_REL, USER_REL, s9, 0);
    EXPECT_EQ(tuples(ch), (std::vector<TID>{2, 3, 7, 9}));
    EXPECT_EQ(tuples(garb), (std::vector<TID>{1, 5}));
    // Attribute changes only accumulate.
    rel_update_change_garbage(c.gen, ATT_REL, USER_ATT, 0, 5);
    rel_update_change_garbage(c.gen, ATT_REL, USER_ATT, 0, 5);
    rel_update_change_garbage(c.gen, ATT_REL, USER_ATT, s123, 0);
    EXPECT_EQ(tuples(ent(ATT_REL_CHANGES, USER_ATT)), (std::vector<TID>{1, 2, 3, 5}));
    for (AID a : {REL_REL_MASKCHS, c.garbage}) rcol_ass1(att_col(a), USER_REL, 0);
    rcol_ass1(att_col(ATT_REL_CHANGES), USER_ATT, 0);
    rcol_free_temp(s123);
    rcol_free_temp(s9);
  }
}

TEST_F(RelChange, StatementSetsTakeTheChangesInAStatement) {
  start_with_change_cols();
  constexpr XID tran = 3;
  rcol_ass1(GEN_REL_TRANS, OTHER_GEN, tran);
  rcol_ass1(TRAN_REL_ATYPES, tran, AT_STATEMENT);
  EXPECT_TRUE(rel_in_statement(OTHER_GEN));
  EXPECT_FALSE(rel_in_statement(0));
  rel_update_change_garbage(OTHER_GEN, REL_REL, USER_REL, 0, 4);
  rel_update_change_garbage(OTHER_GEN, ATT_REL, USER_ATT, 0, 4);
  const CID stmt = ent(REL_REL_STMTMACHS, USER_REL);
  EXPECT_EQ(tuples(stmt), std::vector<TID>{4});
  EXPECT_EQ(col_info(stmt, 33), 3u);
  EXPECT_EQ(tuples(ent(ATT_REL_STMTCHS, USER_ATT)), std::vector<TID>{4});
  EXPECT_EQ(ent(REL_REL_MASKCHS, USER_REL), 0u);
  EXPECT_EQ(ent(ATT_REL_CHANGES, USER_ATT), 0u);
  // The statement's own set passed in goes into the transaction's.
  rel_update_change_garbage(OTHER_GEN, REL_REL, USER_REL, stmt, 0);
  EXPECT_EQ(tuples(ent(REL_REL_MASKCHS, USER_REL)), std::vector<TID>{4});
  EXPECT_EQ(tuples(stmt), std::vector<TID>{4});
  rcol_ass1(TRAN_REL_ATYPES, tran, 0);
  EXPECT_FALSE(rel_in_statement(OTHER_GEN));
  EXPECT_FALSE(rel_in_parallel());
}

TEST_F(RelChange, DefaultsForTheAttributesNotAssigned) {
  start_with_change_cols();
  constexpr DID dom = 3;
  const CID c0 = rcol_create(1, 19), c1 = rcol_create(1, 19), c2 = rcol_create(1, 19), c3 = rcol_create(1, 19);
  user_att(USER_ATT, USER_REL, c0, 0);
  user_att(USER_ATT + 1, USER_REL, c1, 0, dom);
  user_att(USER_ATT + 2, USER_REL, c2, 0);
  user_att(USER_ATT + 3, USER_REL, c3, 0);
  rel_att_ass1(ATT_REL_DEFAULTS, USER_ATT, 5);
  rel_att_ass1(ATT_REL_DEFAULTS, USER_ATT + 3, 7);
  rel_att_ass1(DOM_REL_DEFAULTS, dom, 9);
  std::vector<std::byte> buf(rpairs_size(1));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = 1;
  pairs->pairs[0].fst = USER_ATT + 3;
  const CID s12 = sel_of({1, 2});
  rel_assign_defaults(USER_REL, s12, 0, pairs, 466);
  // The attribute's default, else its domain's, else null; the assigned one untouched.
  for (TID t : {1, 2}) {
    EXPECT_EQ(at(c0, t), 5u);
    EXPECT_EQ(at(c1, t), 9u);
    EXPECT_EQ(at(c2, t), 0u);
    EXPECT_EQ(at(c3, t), 0u);
  }
  rel_assign_defaults(USER_REL, 0, 3, nullptr, 466);
  EXPECT_EQ(at(c3, 3), 7u);
  // Base mode writes under a delta column; the other modes into it.
  const CID delta = rcol_clone(c0, 0);
  rel_att_ass1(ATT_REL_COLS, USER_ATT, delta);
  rel_assign_defaults(USER_REL, 0, 4, nullptr, 465);
  rel_assign_defaults(USER_REL, 0, 5, nullptr, 466);
  EXPECT_EQ(at(c0, 4), 5u);
  EXPECT_EQ(at(c0, 5), 0u);
  EXPECT_EQ(at(delta, 5), 5u);
  rcol_free_temp(s12);
}

TEST_F(RelChange, NormalisingRebuildsTheMask) {
  start_with_change_cols();
  const CID a = rcol_create(1, 19), b = rcol_create(1, 19);
  rcol_ass1(a, 1, 10);
  rcol_ass1(a, 3, 10);
  rcol_ass1(b, 2, 20);
  rcol_ass1(b, 5, 20);
  user_att(USER_ATT, USER_REL, a, 0);
  user_att(USER_ATT + 1, USER_REL, b, 0);
  // A temporary relation without a mask gets one, from its last attribute.
  EXPECT_EQ(at(att_col(REL_REL_MASKS), USER_REL), 0u);
  EXPECT_EQ(rel_normalize_i(USER_REL, 0x400), 0);
  const CID mask = rel_info_i(0, USER_REL, 276);
  ASSERT_FALSE(rpu_is_status(mask));
  EXPECT_EQ(col_info(mask, 33), 3u);
  EXPECT_EQ(tuples(mask), (std::vector<TID>{2, 5}));
  // A selection among the attribute columns: refused, the mask as it was.
  const CID s = sel_of({7});
  rel_att_ass1(ATT_REL_COLS, USER_ATT, s);
  EXPECT_EQ(rel_normalize_i(USER_REL, 0x400), -10523);
  EXPECT_EQ(rel_info_i(0, USER_REL, 276), mask);
  EXPECT_EQ(tuples(mask), (std::vector<TID>{2, 5}));
  // Without attributes the new mask stays empty.
  EXPECT_EQ(rel_normalize_i(USER_REL + 1, 0x400), 0);
  const CID empty = rel_info_i(0, USER_REL + 1, 276);
  EXPECT_NE(empty, 0u);
  EXPECT_TRUE(rcol_empty(empty));
}

// A non-public generation made by hand, sharing the first one's columns:
// enough to see the mask copied once and its changes toggle.
TEST_F(RelChange, AGenerationOfItsOwnCopiesTheMask) {
  start_with_change_cols();
  const CID public_mask = rel_mask_col(KEY_REL);
  rcol_ass1(public_mask, 9, 1);
  rcol_ass1(rel_tusc_col(KEY_REL), 9, 1);
  rel_env_update(OTHER_GEN, 1);
  const TID t = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  const CID mask = rel_info_i(0, KEY_REL, 276);
  EXPECT_NE(mask, public_mask);
  EXPECT_EQ(tuples(mask), (std::vector<TID>{t, 9}));
  EXPECT_EQ(tuples(public_mask), std::vector<TID>{9});
  EXPECT_EQ(rel_info_i(0, KEY_REL, 273) & OT_OWNED, OT_OWNED);
  EXPECT_EQ(tuples(ent(REL_REL_MASKCHS, KEY_REL)), std::vector<TID>{t});
  // Its per-generation attributes got columns of their own, once (those a
  // private generation sets up itself aside).
  const auto kept = [](AID a) { return rel_sysatt_otype(a) == OT_GLOBAL || rel_att_init_in_pri(a); };
  std::vector<CID> own;
  for (AID a = rel_att_min(KEY_REL); a <= rel_att_max(KEY_REL); a++) {
    if (kept(a)) continue;
    SCOPED_TRACE(a);
    EXPECT_EQ(rel_info_i(0, a, 305) & OT_OWNED, OT_OWNED);
    own.push_back(att_col(a));
    EXPECT_EQ(col_info(own.back(), 33), 1u);
    EXPECT_EQ(col_info(own.back(), 50), rel_att_etype(a));
  }
  EXPECT_EQ(own.size(), 2u);
  const TID t2 = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  EXPECT_EQ(rel_info_i(0, KEY_REL, 276), mask);
  size_t i = 0;
  for (AID a = rel_att_min(KEY_REL); a <= rel_att_max(KEY_REL); a++) {
    if (kept(a)) continue;
    EXPECT_EQ(att_col(a), own[i++]) << a;
  }
  // Allocated and deleted again: no change left, but garbage. A tuple of the
  // start deleted: a change.
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, t, 0), 0);
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, 9, 0), 0);
  EXPECT_EQ(tuples(ent(REL_REL_MASKCHS, KEY_REL)), (std::vector<TID>{t2, 9}));
  EXPECT_EQ(tuples(ent(REL_REL_TRANGARBS, KEY_REL)), std::vector<TID>{t});
  EXPECT_EQ(tuples(mask), std::vector<TID>{t2});
  EXPECT_EQ(tuples(public_mask), std::vector<TID>{9});
}

TEST_F(RelChange, OwnColumnsOfUserAttributes) {
  RPU_ENV* e = start_with_change_cols();
  constexpr XID tran = 3;
  rcol_ass1(GEN_REL_TRANS, OTHER_GEN, tran);
  for (EID atype : {EID{0}, AT_STATEMENT}) {
    SCOPED_TRACE(atype);
    rcol_ass1(TRAN_REL_ATYPES, tran, atype);
    rel_env_update(OTHER_GEN, 1);
    const CID m = sel_of({1, 2});
    rcol_ass1(e->rr_masks, USER_REL, m);
    const CID a = rcol_create(1, 19), d = rcol_create(1, 19);
    rcol_ass1(a, 1, 10);
    user_att(USER_ATT, USER_REL, a, 0x4);
    user_att(USER_ATT + 1, USER_REL, d, 0x24);
    rel_make_own(USER_ATT);
    const CID own = att_col(USER_ATT);
    EXPECT_NE(own, a);
    EXPECT_EQ(col_info(own, 46), a);
    EXPECT_EQ(at(own, 1), 10u);
    // Outside a statement the attribute is owned; inside, its column is saved.
    EXPECT_EQ(rel_info_i(0, USER_ATT, 305), atype ? EID{0x4} : EID{0xC});
    EXPECT_EQ(at(att_col(ATT_REL_OLD_COLS), USER_ATT), atype ? a : 0);
    rel_make_own(USER_ATT);
    EXPECT_EQ(att_col(USER_ATT), own);
    rel_make_own(USER_ATT + 1);
    EXPECT_EQ(att_col(USER_ATT + 1), d);
    rcol_ass1(att_col(ATT_REL_OLD_COLS), USER_ATT, 0);
    rel_env_update(OTHER_GEN, 1);
  }
  EXPECT_TRUE(rel_in_statement(0));
  EXPECT_FALSE(rel_in_parallel());
  rcol_ass1(TRAN_REL_ATYPES, tran, AT_STATEMENT | AT_PARALLEL);
  rel_env_update(OTHER_GEN, 1);
  EXPECT_TRUE(rel_in_parallel());
}

TEST_F(RelChange, TemporaryModeRecordsOnlyInAStatement) {
  start_with_change_cols();
  constexpr XID tran = 3;
  rcol_ass1(GEN_REL_TRANS, OTHER_GEN, tran);
  rel_env_update(OTHER_GEN, 1);
  const TID t = rel_allocate_and_change(KEY_REL, 0, 1, 467);
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, 276)), std::vector<TID>{t});
  EXPECT_EQ(ent(REL_REL_MASKCHS, KEY_REL), 0u);
  // Deleted the same way outside a statement: its number is free at once.
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, t, 1), 0);
  EXPECT_TRUE(tuples(rel_tusc_col(KEY_REL)).empty());
  EXPECT_EQ(ent(REL_REL_MASKCHS, KEY_REL), 0u);
  rcol_ass1(TRAN_REL_ATYPES, tran, AT_STATEMENT);
  rel_env_update(OTHER_GEN, 1);
  const TID u = rel_allocate_and_change(KEY_REL, 0, 1, 467);
  EXPECT_EQ(tuples(ent(REL_REL_STMTMACHS, KEY_REL)), std::vector<TID>{u});
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, u, 1), 0);
  EXPECT_EQ(tuples(rel_tusc_col(KEY_REL)), std::vector<TID>{u});
  EXPECT_TRUE(tuples(ent(REL_REL_STMTMACHS, KEY_REL)).empty());
}

TEST_F(RelChange, AssignmentInsertsThenWritesValues) {
  RPU_ENV* e = start_in_first_gen();
  const CID mask = sel_of({}), tusc = sel_of({});
  rcol_ass1(e->rr_masks, USER_REL, mask);
  rcol_ass1(col_of(REL_REL_TUSCS), USER_REL, tusc);
  rel_att_ass1(REL_REL_OTYPES, USER_REL, 0x400);
  const CID col = rcol_create(1, 20);
  user_att(USER_ATT, USER_REL, col, 0x400);
  std::vector<std::byte> buf(rpairs_size(1));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = 1;
  pairs->pairs[0] = RPAIR{USER_ATT, 42, 0, 0, 0, 0};
  // An allocation that fails is answered before any value is written.
  const CID none = sel_of({});
  EXPECT_EQ(rel_assign_and_change(USER_REL, 0, none, pairs, 466, 1), -805);
  EXPECT_TRUE(tuples(mask).empty());
  // Inserted with the value, then updated in place.
  EXPECT_EQ(rel_assign_and_change(USER_REL, 0, 0, pairs, 466, 1), 0);
  EXPECT_EQ(tuples(mask), std::vector<TID>{1});
  EXPECT_EQ(at(col, 1), 42u);
  pairs->pairs[0].snd = 43;
  EXPECT_EQ(rel_assign_and_change(USER_REL, sel_of({1}), 0, pairs, 466, 1), 0);
  EXPECT_EQ(at(col, 1), 43u);
}

}  // namespace
}  // namespace rchange_test
