// Prepare: the conflict check against generations committed since the
// parent, one row per conflict; the instantiation onto the newest public
// generation; prepare's refusals and the read-only outcome; publishing a
// generation; merging the deltas of created attributes; the refusals of
// commit; the indexing checks. A generation is committed here by making it
// public by hand, as the commit's rundown does.
#include <algorithm>
#include <functional>
#include <tuple>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rcommit_test {
namespace {

constexpr RID R = 129;
constexpr AID A = 1025, B = 1026;
constexpr uint64_t LOADFORM = 0x04000000;

using Row = std::tuple<EID, EID, EID>;  // type, kind, object

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

class RelCommit : public RelTest {
 protected:
  void TearDown() override {
    rel_commit_small_gc_hook = nullptr;
    crash_close();
    RelTest::TearDown();
  }

  // A database whose first generation holds relation R with tuples 1-4 and
  // attributes A (11-14) and B (21-24); the connection answered is in no
  // generation.
  int with_table() {
    const int c = open_new();
    RPU_ENV* e = rel_get_env();
    rel_env_update(RPU_FIRST_GEN, 1);
    rcol_ass1(e->rr_mask, R, 1);
    rcol_ass1(rel_tusc_col(REL_REL), R, 1);
    rel_att_ass1(REL_REL_OTYPES, R, OT_USER | OT_PERMANENT);
    rel_att_ass1(REL_REL_MASKS, R, sys_sel({1, 2, 3, 4}));
    rel_att_ass1(REL_REL_TUSCS, R, sys_sel({1, 2, 3, 4}));
    for (AID a : {A, B}) {
      rcol_ass1(rel_tusc_col(ATT_REL), a, 1);
      const CID col = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_VAL20);
      for (TID t = 1; t <= 4; t++) rcol_ass1(col, t, (a == A ? 10 : 20) + t);
      user_att(a, R, col, OT_PERMANENT);
    }
    rel_env_update(0, 1);
    return c;
  }
  static void use(int c) { ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0); }
  // A new connection with a read-write transaction.
  int tran(ARG isol = ISOLA_131, ARG base = BASE_FIXED, ARG perm = PERM_READWRITE) {
    const int c = attach();
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, isol, base, perm)));
    return c;
  }
  static void set(AID att, TID t, EID v) { EXPECT_EQ(rel_test_assign1(R, att, t, v), 0); }
  // A new tuple of R with value v of A, answered.
  static TID insert(EID v) {
    const TID t = rel_allocate_and_change(R, 0, 1, 466);
    EXPECT_FALSE(rpu_is_status(t));
    set(A, t, v);
    return t;
  }
  // The connection's generation becomes the newest public one.
  static GID publish() {
    const GID cpg = rel_get_CPG(), g = rel_get_env()->gen;
    RelLockGuard l(37);
    rel_make_cpg(cpg, g);
    return g;
  }
  static EID in(GID g, EID obj, ARG what) { return value_or0(rel_info_i(g, obj, what)); }
  static EID value(GID g, AID a, TID t) { return value_or0(col_ent1(in(g, a, WHAT_ATT_REL_COLS), t)); }
  static std::vector<TID> set_of(CID c) { return c == 0 ? std::vector<TID>{} : tuples(c); }
  static std::vector<Row> conflicts() {
    std::vector<Row> rows;
    for (TID t : set_of(in(0, CON_REL, WHAT_REL_REL_MASKS)))
      rows.emplace_back(value(0, CON_REL_CONTYPE, t), value(0, CON_REL_OBJTYPE, t), value(0, CON_REL_OBJ, t));
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static EID atype() { return rel_get_env()->tran_atype; }
  static bool lock40_free() {
    std::lock_guard<std::mutex> l(rel_lock40.m);
    return !rel_lock40.writer;
  }
};

// Each scenario: what the preparing transaction does, what the transaction
// committed meanwhile does, and the rows the prepare must record.
TEST_F(RelCommit, EachConflictTypeGivesItsRows) {
  struct Case {
    const char* what;
    ARG isol;
    std::function<void()> mine, theirs;
    std::vector<Row> rows;  // empty: the prepare succeeds
  };
  EID made = 0;
  const auto write_b = [] { set(B, 4, 99); };
  const Case cases[] = {
      {"481 attribute made while rows came", ISOLA_131,
       [&] { made = rel_create_att(R, 0, REL_ATT_NORMAL); }, [] { insert(50); }, {{481, 34, 1027}}},
      {"482 relation read, then made", ISOLA_131,
       [&] { rel_readset_i(REL_REL_MASKS, 0, 130, 119); write_b(); },
       [] { EXPECT_EQ(rel_create_rel(51), 130u); }, {{482, 33, 130}}},
      {"483 rows added while an attribute came", ISOLA_132, [] { insert(60); },
       [] { EXPECT_EQ(rel_create_att(R, 0, REL_ATT_NORMAL), 1027u); }, {{483, 33, R}}},
      {"484 default read, then changed", ISOLA_131,
       [&] { rel_readset_i(ATT_REL_DEFAULTS, 0, A, 119); write_b(); },
       [] { rel_att_ass1(ATT_REL_DEFAULTS, A, 5); }, {{484, 34, A}}},
      {"485 whole attribute read", ISOLA_131, [&] { rel_readset_i(A, 0, 0, 118); write_b(); },
       [] { set(A, 3, 77); }, {{485, 34, A}}},
      {"486 tuple read, then changed", ISOLA_131,
       [&] {
         const CID s = sel_of({1});
         rel_readset_i(A, s, 0, 119);
         rcol_free_temp(s);
         write_b();
       },
       [] { set(A, 1, 77); }, {{486, 34, A}}},
      {"487 value read, then given to another tuple", ISOLA_132,
       [&] { rel_readset_i(A, 0, 11, 121); write_b(); }, [] { set(A, 3, 11); }, {{487, 34, A}}},
      {"the same under 131 commits", ISOLA_131, [&] { rel_readset_i(A, 0, 11, 121); write_b(); },
       [] { set(A, 3, 11); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    with_table();
    const int mine = tran(c.isol);
    c.mine();
    const int theirs = tran();
    c.theirs();
    publish();
    use(mine);
    const int rc = rel_prepare();
    EXPECT_EQ(conflicts(), c.rows);
    if (c.rows.empty()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(atype() & (AT_PREPARED | AT_MUST_ROLLBACK), AT_PREPARED);
    } else {
      EXPECT_EQ(rc, REL_CONFLICT);
      EXPECT_EQ(atype() & (AT_PREPARED | AT_MUST_ROLLBACK), AT_MUST_ROLLBACK);
      EXPECT_EQ(rel_prepare(), RPU_E_MUST_ROLLBACK);
      EXPECT_EQ(rel_begin_sql_statement(), RPU_E_MUST_ROLLBACK);
    }
    (void)theirs;
  }
  (void)made;
}

TEST_F(RelCommit, AConflictInTwoLaterGenerationsGivesTwoRows) {
  with_table();
  const int mine = tran();
  const CID s = sel_of({1});
  rel_readset_i(A, s, 0, 119);
  rcol_free_temp(s);
  set(B, 2, 5);
  for (EID v : {70, 71}) {
    tran();
    set(A, 1, v);
    publish();
  }
  use(mine);
  EXPECT_EQ(rel_prepare(), REL_CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<Row>{{486, 34, A}, {486, 34, A}}));
}

// Two transactions change or delete one tuple, neither reading it first:
// the one prepared after the other's commit is refused, as its change was
// made over a value or a tuple the commit replaced. Other tuples commit.
TEST_F(RelCommit, TwoChangesOfOneTupleCommitOnce) {
  const auto del = [](TID t) { EXPECT_EQ(rel_delete_and_change(R, 0, t, 0), 0); };
  struct Case {
    const char* what;
    std::function<void()> mine, theirs;
    std::vector<Row> rows;  // empty: the prepare succeeds
  };
  const Case cases[] = {
      {"both assign", [] { set(A, 1, 70); }, [] { set(A, 1, 71); }, {{486, 34, A}}},
      {"both delete", [&] { del(1); }, [&] { del(1); }, {{486, 34, A}, {486, 34, B}}},
      {"assigned, then deleted", [] { set(A, 1, 70); }, [&] { del(1); }, {{486, 34, A}}},
      {"deleted, then assigned", [&] { del(1); }, [] { set(B, 1, 71); }, {{486, 34, B}}},
      {"other tuples", [&] { set(A, 1, 70); del(2); }, [&] { set(A, 3, 71); del(4); }, {}},
      {"other attributes", [] { set(A, 1, 70); }, [] { set(B, 1, 71); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    with_table();
    const int mine = tran(ISOLA_132);
    c.mine();
    tran(ISOLA_132);
    c.theirs();
    publish();
    use(mine);
    EXPECT_EQ(rel_prepare(), c.rows.empty() ? 0 : REL_CONFLICT);
    EXPECT_EQ(conflicts(), c.rows);
  }
}

// A varying transaction whose read was overwritten learns it at its next
// statement start, with one row per object, even without writing.
TEST_F(RelCommit, AStatementStartFindsAnOverwrittenRead) {
  with_table();
  const int mine = tran(ISOLA_131, BASE_VARYING, PERM_READONLY);
  const CID s = sel_of({1, 2});
  rel_readset_i(A, s, 0, 119);
  rel_readset_i(B, s, 0, 119);
  rcol_free_temp(s);
  tran();
  set(A, 2, 7);
  set(B, 1, 7);
  publish();
  use(mine);
  EXPECT_EQ(rel_begin_sql_statement(), REL_CONFLICT);
  EXPECT_EQ(conflicts(), (std::vector<Row>{{486, 34, A}, {486, 34, B}}));
  EXPECT_EQ(atype() & AT_MUST_ROLLBACK, AT_MUST_ROLLBACK);
}

// Two transactions change one relation in different ways; whichever is
// committed first, the other's prepare instantiates both sets of changes.
TEST_F(RelCommit, InstantiationKeepsBothSetsOfChanges) {
  for (bool first_commits : {true, false}) {
    SCOPED_TRACE(first_commits ? "first commits" : "second commits");
    with_table();
    const int t1 = tran();
    set(A, 2, 102);
    const int t2 = tran();
    set(A, 1, 101);
    const int committer = first_commits ? t1 : t2, preparer = first_commits ? t2 : t1;
    use(committer);
    const GID cpg = publish();
    use(preparer);
    const GID mine = rel_get_env()->gen;
    ASSERT_EQ(rel_prepare(), 0);
    EXPECT_EQ(atype() & (AT_PREPARED | AT_INSTANTIATING), AT_PREPARED | AT_INSTANTIATING);
    EXPECT_TRUE(conflicts().empty());
    EXPECT_EQ(value(mine, A, 1), 101u);
    EXPECT_EQ(value(mine, A, 2), 102u);
    EXPECT_EQ(value(mine, A, 3), 13u);
    // The public generation is untouched.
    EXPECT_EQ(value(cpg, A, first_commits ? 1 : 2), first_commits ? 11u : 12u);
  }
}

// What moved since the parent is found on the two generations' maps whole:
// a column that a commit gave an attribute without one (null on the
// parent's side) and a column its assignment moved both reach the
// preparing transaction, which wrote neither.
TEST_F(RelCommit, InstantiationTakesAColumnMadeOrMovedSince) {
  constexpr AID C = 1027;
  with_table();
  {
    rel_env_update(RPU_FIRST_GEN, 1);
    rcol_ass1(rel_tusc_col(ATT_REL), C, 1);
    user_att(C, R, 0, OT_PERMANENT);
    rel_env_update(0, 1);
  }
  const int t1 = tran();
  set(B, 1, 201);
  const GID parent = rel_get_env()->gen;
  tran();
  {
    const CID col = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_VAL20);
    rcol_ass1(col, 3, 303);
    rel_att_ass1(ATT_REL_COLS, C, col);
  }
  set(A, 4, 104);
  const GID cpg = publish();
  ASSERT_NE(in(cpg, C, WHAT_ATT_REL_COLS), 0u);
  ASSERT_NE(in(cpg, A, WHAT_ATT_REL_COLS), in(parent, A, WHAT_ATT_REL_COLS));
  use(t1);
  ASSERT_EQ(rel_prepare(), 0);
  const GID mine = rel_get_env()->gen;
  EXPECT_EQ(in(mine, C, WHAT_ATT_REL_COLS), in(cpg, C, WHAT_ATT_REL_COLS));
  EXPECT_EQ(value(mine, C, 3), 303u);
  EXPECT_EQ(value(mine, A, 4), 104u);
  EXPECT_EQ(value(mine, B, 1), 201u);
  EXPECT_EQ(value(mine, B, 2), 22u);
}

TEST_F(RelCommit, InstantiationTakesRowsAndAttributesOfBoth) {
  with_table();
  const int t1 = tran();
  const TID mine_row = insert(105);
  const int t2 = tran();
  const TID their_row = insert(106);
  EXPECT_NE(mine_row, their_row);
  publish();
  use(t1);
  const GID g1 = rel_get_env()->gen;
  ASSERT_EQ(rel_prepare(), 0);
  EXPECT_EQ(set_of(in(g1, R, WHAT_REL_REL_MASKS)), (std::vector<TID>{1, 2, 3, 4, mine_row, their_row}));
  EXPECT_EQ(value(g1, A, mine_row), 105u);
  EXPECT_EQ(value(g1, A, their_row), 106u);
  EXPECT_EQ(value(g1, A, 1), 11u);

  with_table();
  const int u1 = tran();
  const AID a1 = rel_create_att(R, 0, REL_ATT_NORMAL);
  const int u2 = tran();
  const AID a2 = rel_create_att(R, 0, REL_ATT_NORMAL);
  ASSERT_NE(a1, a2);
  const GID cpg = publish();
  use(u1);
  const GID g = rel_get_env()->gen;
  ASSERT_EQ(rel_prepare(), 0);
  const auto atts = set_of(in(g, ATT_REL, WHAT_REL_REL_MASKS));
  EXPECT_TRUE(std::count(atts.begin(), atts.end(), a1) == 1 && std::count(atts.begin(), atts.end(), a2) == 1);
  EXPECT_EQ(in(g, a2, WHAT_ATT_REL_COLS), in(cpg, a2, WHAT_ATT_REL_COLS));
  EXPECT_EQ(in(g, a2, WHAT_ATT_REL_RELS), R);
  EXPECT_NE(in(g, a1, WHAT_ATT_REL_COLS), 0u);
  (void)t2;
  (void)u2;
}

TEST_F(RelCommit, PrepareWithoutACommitSinceOrWithoutWrites) {
  with_table();
  // Reads of everything, but no commit since: prepared without a check.
  const int w = tran();
  rel_readset_i(A, 0, 0, 118);
  set(B, 1, 3);
  EXPECT_EQ(rel_prepare(), 0);
  EXPECT_EQ(atype() & AT_PREPARED, AT_PREPARED);
  EXPECT_TRUE(conflicts().empty());

  // Another writing transaction meanwhile: refused, neither changed.
  tran();
  set(B, 2, 4);
  EXPECT_EQ(rel_prepare(), RPU_E_OTHER_PREPARED);
  EXPECT_EQ(atype(), 0u);
  use(w);
  EXPECT_EQ(atype() & AT_PREPARED, AT_PREPARED);

  // A read-write transaction that wrote nothing becomes read-only; a
  // read-only one is left as it is.
  with_table();
  const int idle = tran();
  rel_readset_i(A, 0, 0, 118);
  EXPECT_EQ(rel_prepare(), 0);
  EXPECT_EQ(rel_get_env()->tran_writebit, 0u);
  EXPECT_EQ(value_or0(col_ent1(TRAN_REL_WRITEBITS, rel_get_env()->tran)), 0u);
  EXPECT_EQ(atype() & AT_PREPARED, 0u);
  const int ro = tran(ISOLA_131, BASE_FIXED, PERM_READONLY);
  EXPECT_EQ(rel_prepare(), 0);
  EXPECT_EQ(atype(), 0u);
  // Outside a transaction.
  attach();
  EXPECT_EQ(rel_prepare(), RPU_E_NO_TRAN);
  (void)idle;
  (void)ro;
}

// A prepare on a parent older than a commit that changed R takes shared
// access to R: another connection's exclusive access refuses it, and the
// transaction can only roll back.
TEST_F(RelCommit, PrepareTakesSharedAccessToRelationsChangedSinceItsParent) {
  with_table();
  {
    RelLockGuard g(34);
    rdata.reduce_colent1s = 0;  // the connections take object access
  }
  const int late = tran();
  set(B, 1, 3);
  // Its request ends: the access its change and read took is given back.
  EXPECT_EQ(rel_access_vec(0, 0, 0, REL_ACC_RELEASE), 0);
  tran();
  set(A, 2, 202);
  ASSERT_EQ(rel_prepare(), 0);
  ASSERT_EQ(st(rel_commit(209)), 0);
  const int holder = attach();
  ASSERT_EQ(rel_access(R, 33, 21), 0);
  use(late);
  EXPECT_EQ(rel_prepare(), RPU_E_LOCKED);
  EXPECT_EQ(atype() & AT_PREPARED, 0u);
  EXPECT_EQ(rel_prepare(), RPU_E_MUST_ROLLBACK);
  (void)holder;
}

TEST_F(RelCommit, CommitRefusalsFreeMutex40) {
  with_table();
  const int w = tran();
  set(B, 1, 3);
  EXPECT_EQ(st(rel_commit(208)), RPU_E_BAD_CODE);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(st(rel_commit(209)), RPU_E_NOT_PREPARED);
  EXPECT_TRUE(lock40_free());
  tran(ISOLA_131, BASE_VARYING);
  set(B, 2, 3);
  EXPECT_EQ(rel_begin_sql_statement(), 0);  // nothing committed since it began
  ASSERT_EQ(rel_prepare(), 0);
  EXPECT_EQ(st(rel_commit(211)), RPU_E_KEEP_VARYING);
  EXPECT_TRUE(lock40_free());
  use(w);
  EXPECT_EQ(rel_begin_sql_statement(), 0);  // fixed base
}

TEST_F(RelCommit, PublishingMakesTheNewestPublicGeneration) {
  with_table();
  tran();
  insert(1);
  const GID g = rel_get_env()->gen;
  EXPECT_NE(in(g, R, WHAT_REL_REL_OTYPES) & OT_OWNED, 0u);
  EXPECT_NE(in(g, A, WHAT_ATT_REL_OTYPES) & OT_OWNED, 0u);
  EXPECT_EQ(publish(), g);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_OTYPES, g)), OT_PUBLIC);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_PREDS, g)), RPU_FIRST_GEN);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_SUCCS, g)), 0u);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_SUCCS, RPU_FIRST_GEN)), g);
  EXPECT_EQ(rel_get_CPG(), g);
  EXPECT_EQ(rel_get_IPG(), RPU_FIRST_GEN);
  EXPECT_EQ(in(g, R, WHAT_REL_REL_OTYPES) & OT_OWNED, 0u);
  EXPECT_EQ(in(g, A, WHAT_ATT_REL_OTYPES) & OT_OWNED, 0u);
}

TEST_F(RelCommit, CreatedAttributesGetTheirDeltasMerged) {
  with_table();
  tran();
  const AID a = rel_create_att(R, 0, REL_ATT_NORMAL);
  const CID base = in(0, a, WHAT_ATT_REL_COLS);
  rcol_ass1(base, 1, 7);
  const CID delta = rcol_clone(base, 0);
  rcol_ass1(delta, 2, 8);
  rel_att_ass1(ATT_REL_COLS, a, delta);
  ASSERT_EQ(value_or0(rcol_info(delta, 46)), base);
  rel_instantiate_commit();
  EXPECT_EQ(in(0, a, WHAT_ATT_REL_COLS), base);
  EXPECT_EQ(value_or0(col_ent1(base, 1)), 7u);
  EXPECT_EQ(value_or0(col_ent1(base, 2)), 8u);
  // An attribute that was there before keeps its delta.
  set(A, 1, 5);
  const CID ad = in(0, A, WHAT_ATT_REL_COLS);
  rel_instantiate_commit();
  EXPECT_EQ(in(0, A, WHAT_ATT_REL_COLS), ad);
}

TEST_F(RelCommit, TheIndexingChecksRefuseLoadedObjectsUntilRepaired) {
  with_table();
  tran();
  RPU_ENV* e = rel_get_env();
  const DID d = rel_create_dom(161, 51);
  ASSERT_FALSE(rpu_is_status(d));
  const CID dcol = in(0, d, WHAT_DOM_REL_COLS);
  rcol_ass1(DOM_REL_LOADBITS, d, 1);
  const CID bits = in(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS);
  ASSERT_NE(bits, 0u);
  rcol_ass1(bits, R, 1);
  const CID acol = in(0, A, WHAT_ATT_REL_COLS);
  const uint64_t dword = col_get_attrval(e->dbc, dcol), aword = col_get_attrval(e->dbc, acol);
  col_set_attrval(e->dbc, dcol, dword | LOADFORM);
  col_set_attrval(e->dbc, acol, aword | LOADFORM);
  EXPECT_EQ(rel_check_indexing(0, 0), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(rel_check_indexing(0, 1), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(value_or0(col_ent1(DOM_REL_LOADBITS, d)), 1u);
  EXPECT_EQ(value_or0(col_ent1(bits, R)), 1u);
  col_set_attrval(e->dbc, dcol, dword);
  col_set_attrval(e->dbc, acol, aword);
  EXPECT_EQ(rel_check_indexing(0, 0), 0);
  EXPECT_EQ(rel_check_indexing(0, 1), 0);
  EXPECT_EQ(value_or0(col_ent1(DOM_REL_LOADBITS, d)), 0u);
  EXPECT_EQ(value_or0(col_ent1(bits, R)), 0u);
}

// A stop with two open transactions, one holding a version lock, one with
// a temporary relation and an open statement: the mount releases both for
// re-attachment and drops what did not outlive the stop.
TEST_F(RelCommit, MountReleasesTheTransactionsAStopLeftOpen) {
  with_table();
  const int c1 = tran();
  const XID t1 = rel_get_env()->tran;
  rcol_ass1(rel_mask_col(VER_REL), 1, 1);
  rcol_ass1(VER_REL_OUTDATEBITS, 1, 1);
  ASSERT_EQ(rel_lock_vers_for_conn(0, 1, 546, 1), 0);
  tran();
  const XID t2 = rel_get_env()->tran;
  const GID g2 = rel_get_env()->gen;
  const RID temp = rel_create_rel(REL_CREATE_TEMPORARY);
  ASSERT_FALSE(rpu_is_status(temp));
  rel_begin_statement_i();
  set(A, 1, 5);
  ASSERT_NE(in(0, A, WHAT_ATT_REL_STMTCHS), 0u);
  rcol_checkpoint();
  crash_close();
  (void)c1;

  ASSERT_GE(mount_attach(), 0);
  EXPECT_EQ(set_of(rel_mask_col(TRAN_REL)), (std::vector<TID>{t1, t2}));
  for (XID t : {t1, t2}) EXPECT_EQ(value_or0(col_ent1(TRAN_REL_CONCOUNT, t)), 0u) << t;
  EXPECT_EQ(value_or0(col_ent1(VER_REL_LOCKCONNP1S, 1)), 0u);
  // The statement cut off cannot be finished: that transaction may only
  // roll back.
  EXPECT_EQ(value_or0(col_ent1(TRAN_REL_ATYPES, t1)), 0u);
  EXPECT_EQ(value_or0(col_ent1(TRAN_REL_ATYPES, t2)), AT_MUST_ROLLBACK);
  // Each can be attached again, once.
  for (XID t : {t1, t2}) {
    const int n = attach_tran(t);
    ASSERT_GE(n, 0);
    EXPECT_EQ(rel_get_env()->tran, t);
    EXPECT_EQ(value_or0(col_ent1(TRAN_REL_CONCOUNT, t)), 1u);
    EXPECT_EQ(rel_attach(t), RPU_E_NO_TRAN_ATTACH);
    use(n);
  }
  const auto rels = set_of(in(g2, REL_REL, WHAT_REL_REL_MASKS));
  EXPECT_EQ(std::count(rels.begin(), rels.end(), temp), 0);
  EXPECT_EQ(std::count(rels.begin(), rels.end(), R), 1);
  for (AID a : {REL_REL_STMTMACHS, ATT_REL_STMTCHS, ATT_REL_OLD_COLS}) {
    const CID col = in(g2, a, WHAT_ATT_REL_COLS);
    if (col == 0) continue;
    const CID any = rcol_get_temp(RPU_ETYPE_SEL);
    col_exist(any, col, 49);
    for (TID t : tuples(any)) EXPECT_EQ(value_or0(col_ent1(col, t)), 0u) << a << " " << t;
    rcol_free_temp(any);
  }
}

// A view some earlier transaction committed takes no new dependency.
TEST_F(RelCommit, ADependencyOnACommittedViewIsRefused) {
  with_table();
  constexpr RID V = 130;
  RPU_ENV* e = rel_get_env();
  rel_env_update(RPU_FIRST_GEN, 1);
  rcol_ass1(e->rr_mask, V, 1);
  rcol_ass1(rel_tusc_col(REL_REL), V, 1);
  rel_att_ass1(REL_REL_OTYPES, V, OT_MATERIALIZED);
  rel_att_ass1(REL_REL_MASKS, V, sys_sel({}));
  rel_att_ass1(REL_REL_TUSCS, V, sys_sel({}));
  rcol_ass1(rel_mask_col(VER_REL), 1, 1);
  rel_att_ass1(REL_REL_VERS, V, 1);
  rcol_ass1(VER_REL_MVS, 1, V);
  rel_env_update(0, 1);
  tran();
  EXPECT_EQ(st(rel_alter(V, 534, A)), -10633);
}

// ---- transactions that commit ----

TEST_F(RelCommit, ACommitPublishesTheGenerationAndEndsTheTransaction) {
  with_table();
  const int w = tran();
  const XID x = rel_get_env()->tran;
  set(A, 1, 101);
  insert(105);
  const GID g = rel_get_env()->gen;
  ASSERT_EQ(rel_prepare(), 0);
  EXPECT_EQ(st(rel_commit(209)), 0);
  EXPECT_EQ(rel_get_CPG(), g);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_OTYPES, g)), OT_PUBLIC);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_PREDS, g)), RPU_FIRST_GEN);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_SUCCS, RPU_FIRST_GEN)), g);
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_TRANS, g)), 0u);
  EXPECT_EQ(value_or0(col_ent1(rel_mask_col(TRAN_REL), x)), 0u);
  const RPU_ENV* e = rel_get_env();
  EXPECT_EQ(e->tran, 0u);
  EXPECT_EQ(e->gen, 0u);
  EXPECT_EQ(e->conn_quiet_f, 1u);
  EXPECT_EQ(e->conn_holds10, 0);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rel_locks_held(), 0u);
  EXPECT_EQ(value(g, A, 1), 101u);
  EXPECT_EQ(in(g, R, WHAT_REL_REL_OTYPES) & OT_OWNED, 0u);
  EXPECT_EQ(in(g, A, WHAT_ATT_REL_OTYPES) & OT_OWNED, 0u);
  // Read-write, nothing written: read-only at prepare, nothing published.
  tran();
  rel_readset_i(A, 0, 0, 118);
  ASSERT_EQ(rel_prepare(), 0);
  EXPECT_EQ(st(rel_commit(209)), RPU_I_READONLY_COMMIT);
  EXPECT_EQ(rel_get_CPG(), g);
  (void)w;
}

// Temporaries left to the end of a transaction go with it: at its prepare
// when another transaction committed since its parent, else at its commit's
// rundown (either answers 10202), their columns with them. A transaction without any
// prepares and commits as before.
TEST_F(RelCommit, TemporariesLeftGoAtPrepareOrCommit) {
  for (bool commit_since : {true, false}) {
    SCOPED_TRACE(commit_since ? "a commit since the parent" : "no commit since");
    with_table();
    const int other = tran();
    set(A, 2, 102);
    const int w = tran();
    set(A, 1, 101);
    const DID tdom = rel_create_dom(169, REL_CREATE_TEMPORARY);
    const RID trel = rel_create_rel(REL_CREATE_TEMPORARY);
    const AID tatt = rel_create_att(trel, tdom, 65);
    ASSERT_FALSE(rpu_is_status(tatt));
    const CID tcol = value_or0(rel_info_i(0, tatt, WHAT_ATT_REL_COLS));
    ASSERT_NE(tcol, 0u);
    EXPECT_TRUE(rel_has_temps(rel_get_env()->gen));
    if (commit_since) {
      use(other);
      publish();
      use(w);
    }
    const GID g = rel_get_env()->gen;
    EXPECT_EQ(rel_prepare(), commit_since ? RPU_I_TEMPS_REMOVED : 0);
    EXPECT_EQ(rel_has_temps(g), !commit_since);
    EXPECT_EQ(st(rel_commit(209)), commit_since ? 0 : RPU_I_TEMPS_REMOVED);
    EXPECT_FALSE(rel_has_temps(g));
    EXPECT_TRUE(rpu_is_status(rcol_info(tcol, 34)));
    EXPECT_EQ(value(g, A, 1), 101u);
    EXPECT_TRUE(lock40_free());
    EXPECT_EQ(rel_locks_held(), 0u);
  }
  // None made: nothing to remove at either step.
  with_table();
  tran();
  set(A, 3, 103);
  EXPECT_FALSE(rel_has_temps(rel_get_env()->gen));
  EXPECT_EQ(rel_prepare(), 0);
  EXPECT_EQ(st(rel_commit(209)), 0);
}

// Three connections: a transaction begun after a commit sees it, a fixed
// one begun before does not, a varying one from its next statement start.
TEST_F(RelCommit, CommitsSeenByOtherConnections) {
  with_table();
  const int fixed = tran(ISOLA_131, BASE_FIXED, PERM_READONLY);
  const int vary = tran(ISOLA_131, BASE_VARYING, PERM_READONLY);
  tran();
  set(A, 2, 202);
  ASSERT_EQ(rel_prepare(), 0);
  const GID g = rel_get_env()->gen;
  ASSERT_EQ(st(rel_commit(209)), 0);
  tran(ISOLA_131, BASE_FIXED, PERM_READONLY);
  EXPECT_EQ(value(0, A, 2), 202u);
  use(fixed);
  EXPECT_EQ(rel_begin_sql_statement(), 0);
  EXPECT_EQ(value(0, A, 2), 12u);
  use(vary);
  EXPECT_EQ(value(0, A, 2), 12u);
  EXPECT_EQ(rel_begin_sql_statement(), RPU_I_REBASED);
  EXPECT_EQ(value(0, A, 2), 202u);
  EXPECT_EQ(in(0, rel_get_env()->tran, WHAT_TRAN_REL_PARENTS), g);
  EXPECT_EQ(rel_begin_sql_statement(), 0);
}

TEST_F(RelCommit, BothOrdersCommitBothSetsOfChanges) {
  for (bool first_commits : {true, false}) {
    SCOPED_TRACE(first_commits ? "first commits" : "second commits");
    with_table();
    const int t1 = tran();
    set(A, 2, 102);
    const TID r1 = insert(105);
    const int t2 = tran();
    set(A, 1, 101);
    const TID r2 = insert(106);
    use(first_commits ? t1 : t2);
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_EQ(st(rel_commit(209)), 0);
    use(first_commits ? t2 : t1);
    ASSERT_EQ(rel_prepare(), 0);
    const GID g = rel_get_env()->gen;
    ASSERT_EQ(st(rel_commit(209)), 0);
    ASSERT_EQ(rel_get_CPG(), g);
    EXPECT_EQ(value(g, A, 1), 101u);
    EXPECT_EQ(value(g, A, 2), 102u);
    EXPECT_EQ(value(g, A, r1), 105u);
    EXPECT_EQ(value(g, A, r2), 106u);
    EXPECT_EQ(set_of(in(g, R, WHAT_REL_REL_MASKS)), (std::vector<TID>{1, 2, 3, 4, std::min(r1, r2), std::max(r1, r2)}));
  }
}

TEST_F(RelCommit, KeptGenerationsAreSavedAndCanBeBegunOn) {
  with_table();
  tran();
  set(A, 3, 303);
  ASSERT_EQ(rel_prepare(), 0);
  const GID kept = rel_commit(211);
  ASSERT_FALSE(rpu_is_status(kept));
  EXPECT_EQ(value_or0(col_ent1(GEN_REL_OTYPES, kept)), OT_PUBLIC | OT_SAVED);
  EXPECT_EQ(rel_valid_savgen(kept), 0);
  tran(ISOLA_131, BASE_FIXED, PERM_READONLY);
  const GID parent = in(0, rel_get_env()->tran, WHAT_TRAN_REL_PARENTS);
  EXPECT_EQ(rel_commit(211), parent);
  EXPECT_NE(value_or0(col_ent1(GEN_REL_OTYPES, parent)) & OT_SAVED, 0u);
  // A later commit, then a transaction on the kept generation.
  tran();
  set(A, 3, 304);
  ASSERT_EQ(rel_prepare(), 0);
  ASSERT_EQ(st(rel_commit(209)), 0);
  attach();
  ASSERT_FALSE(rpu_is_status(rel_create_tran(kept, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READONLY)));
  EXPECT_EQ(value(0, A, 3), 303u);
}

// The transaction is committed whatever the small collection after it
// answers; mutex 40 is free and the checkpoint was taken.
TEST_F(RelCommit, AFailingSmallCollectionLeavesTheCommitDone) {
  for (ARG how : {209u, 210u}) {
    SCOPED_TRACE(how);
    with_table();
    rel_commit_small_gc_hook = [](GID) { return -803; };
    tran();
    set(A, 4, 404);
    ASSERT_EQ(rel_prepare(), 0);
    const GID g = rel_get_env()->gen;
    EXPECT_EQ(st(rel_commit(how)), how == 209 ? 0 : RPU_I_GC_IDLE);
    EXPECT_TRUE(lock40_free());
    EXPECT_EQ(rel_locks_held(), 0u);
    EXPECT_EQ(rel_get_env()->conn_quiet_f, 1u);
    rel_commit_small_gc_hook = nullptr;
    // Stopped as a crash would: the commit is on disk.
    crash_close();
    ASSERT_GE(mount_attach(), 0);
    EXPECT_EQ(rel_get_CPG(), g);
    EXPECT_EQ(value(g, A, 4), 404u);
  }
}

// After the clean-up of a stop, each transaction left open is attached again
// and committed or rolled back; the database is then inactive.
TEST_F(RelCommit, TransactionsLeftOpenEndAfterTheMount) {
  with_table();
  tran();
  const XID t1 = rel_get_env()->tran;
  set(A, 1, 111);
  tran();
  const XID t2 = rel_get_env()->tran;
  set(A, 2, 222);
  rcol_checkpoint();
  crash_close();
  ASSERT_GE(mount_attach(), 0);
  attach_tran(t1);
  ASSERT_EQ(rel_prepare(), 0);
  const GID g = rel_get_env()->gen;
  ASSERT_EQ(st(rel_commit(209)), 0);
  attach_tran(t2);
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_FALSE(rel_db_active(0));
  EXPECT_EQ(value(g, A, 1), 111u);
  EXPECT_EQ(value(g, A, 2), 12u);
}

}  // namespace
}  // namespace rcommit_test
