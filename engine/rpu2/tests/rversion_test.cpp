// Versions of derived relations: own versions made on demand, base changes
// recorded into the unapplied sets and view bases, and the version locks.
// Transactions cannot end yet: every test stops its database as a crash
// would.
#include <algorithm>
#include <thread>
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"

namespace rversion_test {
namespace {

constexpr RID BASE_REL = 129, VIEW_REL = 130;
constexpr AID BASE_ATT = 1025, VIEW_ATT = 1026;
constexpr EID DEP = 1, PUB_VER = 1;

class RelVersion : public RelInTran {
 protected:
  static void rel(RID r, EID otype, std::vector<TID> ts) {
    rcol_ass1(rel_get_env()->rr_mask, r, 1);
    rcol_ass1(rel_tusc_col(REL_REL), r, 1);
    rel_att_ass1(REL_REL_OTYPES, r, otype);
    rel_att_ass1(REL_REL_MASKS, r, sys_sel(ts));
    rel_att_ass1(REL_REL_TUSCS, r, sys_sel(ts));
  }
  static CID att(AID a, RID r, EID otype) {
    const CID c = rcol_create(RPU_SCOPE_SYS, 19);
    rcol_ass1(c, 1, 7);
    rcol_ass1(c, 2, 8);
    user_att(a, r, c, otype);
    rcol_ass1(rel_tusc_col(ATT_REL), a, 1);
    return c;
  }

  // In the first generation: a base relation with tuples 1 and 2 and an
  // attribute holding 7 and 8, a derived relation with one attribute and an
  // aggregate dependency on the base attribute, with a public version when
  // pub_ver (up to date, not force-full); then a read-write transaction.
  void begin(bool pub_ver) {
    ASSERT_GE(open_new(), 0);
    rel_env_update(RPU_FIRST_GEN, 1);
    rel(BASE_REL, OT_USER | OT_PERMANENT, {1, 2});
    rel(VIEW_REL, OT_MATERIALIZED, {1});
    base_col_ = att(BASE_ATT, BASE_REL, OT_PERMANENT);
    view_col_ = att(VIEW_ATT, VIEW_REL, OT_MATERIALIZED);
    rcol_ass1(rel_info_i(0, MVD_REL, WHAT_REL_REL_MASKS), DEP, 1);
    rcol_ass1(rel_info_i(0, MVD_REL, WHAT_REL_REL_TUSCS), DEP, 1);
    rel_att_ass1(MVD_REL_DEPRELS, DEP, VIEW_REL);
    rel_att_ass1(MVD_REL_BASERELS, DEP, BASE_REL);
    rel_att_ass1(MVD_REL_BASEATTS, DEP, BASE_ATT);
    rel_att_ass1(MVD_REL_AGGRBITS, DEP, 1);
    pub_unapplied_ = sys_sel({});
    rel_att_ass1(MVD_REL_UNAPPLIED, DEP, pub_unapplied_);
    if (pub_ver) {
      rcol_ass1(rel_mask_col(VER_REL), PUB_VER, 1);
      rcol_ass1(rel_tusc_col(VER_REL), PUB_VER, 1);
      rcol_ass1(VER_REL_MVS, PUB_VER, VIEW_REL);
      rel_att_ass1(REL_REL_VERS, VIEW_REL, PUB_VER);
    }
    pub_mask_ = rel_info_i(0, VIEW_REL, WHAT_REL_REL_MASKS);
    begin_rw();
  }

  // The tuples col holds an entry for, null or not.
  static CID present(CID col) {
    const CID s = rcol_get_temp(RPU_ETYPE_SEL);
    col_exist(s, col, 49);
    return s;
  }
  static EID me() { return static_cast<EID>(rel_get_env()->dbc) + 1; }
  static std::vector<EID> flags(EID ver) {
    return {at(VER_REL_OUTDATEBITS, ver), at(VER_REL_FORCEFULLBITS, ver), at(VER_REL_MVS, ver)};
  }

  CID base_col_ = 0, view_col_ = 0, pub_unapplied_ = 0, pub_mask_ = 0;
};

// Objects made as a user makes them, in the transaction: a base relation
// with tuples 1 and 2 holding 7 and 8 in its attribute, and a view with an
// attribute and an aggregating dependency on the base attribute.
class RelMadeView : public RelVersion {
 protected:
  void make() {
    ASSERT_GE(open_new(), 0);
    begin_rw();
    base_ = rel_create_rel(51);
    batt_ = rel_create_att(base_, 0, 65);
    for (TID t : {1, 2}) ASSERT_EQ(rel_allocate_and_change(base_, 0, 1, 466), t);
    set_base({1}, 7);
    set_base({2}, 8);
    view_ = rel_create_rel(50);
    vatt_ = rel_create_att(view_, 0, 65);
    dep_ = rel_alter(view_, 535, batt_);
    for (EID o : {EID{base_}, EID{batt_}, EID{view_}, EID{vatt_}, dep_}) ASSERT_FALSE(rpu_is_status(o));
    ver_ = ent(REL_REL_VERS, view_);
  }
  void set_base(std::vector<TID> ts, EID val) {
    std::vector<std::byte> buf(rpairs_size(1));
    auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
    pairs->argc = 1;
    pairs->what = 273;
    pairs->pairs[0] = RPAIR{batt_, val, 0, 0, 0, 0};
    const CID s = sel_of(ts);
    EXPECT_EQ(rel_assign_and_change(base_, s, 0, pairs, 466, 1), 0);
    rcol_free_temp(s);
  }
  CID unapplied() const { return ent(MVD_REL_UNAPPLIED, dep_); }
  CID basis() const { return ent(MVD_REL_VIEW_BASIS, dep_); }

  RID base_ = 0, view_ = 0;
  AID batt_ = 0, vatt_ = 0;
  EID dep_ = 0, ver_ = 0;
};

// A new view is rebuilt in full first, so its base's changes leave no
// record; once refreshed, a change records its tuple and old value at once,
// and a statement's changes at its end, with the values from before it.
TEST_F(RelMadeView, BaseChangesReachTheViewOnceItIsRefreshed) {
  make();
  EXPECT_EQ(flags(ver_), (std::vector<EID>{1, 1, view_}));
  set_base({1}, 9);
  EXPECT_TRUE(set(unapplied()).empty());
  EXPECT_TRUE(set(present(basis())).empty());
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, ver_), 0u);

  ASSERT_EQ(rel_update_mv_init(view_, 546), 0);
  ASSERT_EQ(rel_update_mv_fini(view_, 547), 0);
  EXPECT_EQ(flags(ver_), (std::vector<EID>{0, 0, view_}));
  const CID vcol = rel_info_i(0, vatt_, WHAT_ATT_REL_COLS);
  set_base({2}, 10);
  EXPECT_EQ(flags(ver_), (std::vector<EID>{1, 0, view_}));
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, ver_), 0u);
  EXPECT_EQ(set(unapplied()), std::vector<TID>{2});
  EXPECT_EQ(set(present(basis())), std::vector<TID>{2});
  EXPECT_EQ(at(basis(), 2), 8u);
  // Outdated again: the view's column follows its old one as a delta.
  EXPECT_EQ(col_info(rel_info_i(0, vatt_, WHAT_ATT_REL_COLS), 46), vcol);

  rel_begin_statement_i();
  const TID t3 = rel_allocate_and_change(base_, 0, 1, 466);
  ASSERT_EQ(t3, 3u);
  set_base({1}, 11);
  ASSERT_EQ(rel_delete_and_change(base_, 0, 2, 0), 0);
  EXPECT_EQ(set(unapplied()), std::vector<TID>{2});
  ASSERT_EQ(rel_end_statement_i(497), 0);
  EXPECT_EQ(set(unapplied()), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(set(present(basis())), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(values(basis(), 3), (std::vector<EID>{9, 8, 0}));
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, ver_), 0u);

  // An undone statement leaves the records as they were.
  rel_begin_statement_i();
  set_base({t3}, 12);
  ASSERT_EQ(rel_end_statement_i(498), 0);
  EXPECT_EQ(set(unapplied()), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(values(basis(), 3), (std::vector<EID>{9, 8, 0}));
}

// Access on a base comes with the views over it, on a view with its bases,
// all or nothing; a relation no view names is taken alone.
TEST_F(RelMadeView, AViewAndItsBasesAreAccessedTogether) {
  make();
  const RID other = rel_create_rel(51);
  RPU_ENV* ea = rel_get_env();
  const int a = attached_.front();
  // The quiet period's hold of lock 10 stands in for access otherwise.
  ea->conn_keep_access_f = 1;
  EXPECT_EQ(rel_access_rel_and_deps(base_, 19), 0);
  EXPECT_EQ(tuples(ea->conn_rels_access), (std::vector<TID>{base_, view_}));
  EXPECT_EQ(rel_access_rel_and_deps(view_, 17), 0);
  EXPECT_TRUE(tuples(ea->conn_rels_access).empty());
  EXPECT_EQ(rel_access_rel_and_deps(view_, 19), 0);
  EXPECT_EQ(tuples(ea->conn_rels_access), (std::vector<TID>{base_, view_}));
  EXPECT_EQ(rel_access_vec(0, 0, 0, 17), 0);

  // Another connection reading the same generation holds the view.
  const GID gen = ea->gen;
  attach();
  rel_env_update(gen, 1);
  rel_get_env()->conn_keep_access_f = 1;
  EXPECT_EQ(rel_access(view_, 33, 21), 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(rel_access_rel_and_deps(base_, 19), RPU_E_LOCKED);
  EXPECT_EQ(rel_access_rel_and_deps(view_, 21), RPU_E_LOCKED);
  EXPECT_TRUE(tuples(ea->conn_rels_access).empty());
  EXPECT_EQ(rel_access_rel_and_deps(other, 21), 0);
  EXPECT_EQ(tuples(ea->conn_rels_access), std::vector<TID>{other});
  EXPECT_EQ(rel_access_vec(0, 0, 0, 17), 0);
}

TEST_F(RelVersion, OwnVersionWithoutAnyIsNewAndForceFull) {
  begin(false);
  const EID v = rel_make_own_version(0, VIEW_REL);
  ASSERT_NE(v, 0u);
  EXPECT_EQ(ent(REL_REL_VERS, VIEW_REL), v);
  EXPECT_EQ(ent(REL_REL_OWNEDBITS, VIEW_REL), 1u);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 1, VIEW_REL}));
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), me());
  const CID mask = rel_info_i(0, VIEW_REL, WHAT_REL_REL_MASKS);
  EXPECT_NE(mask, pub_mask_);
  EXPECT_EQ(set(mask), std::vector<TID>{1});
  const CID unapplied = ent(MVD_REL_UNAPPLIED, DEP), basis = ent(MVD_REL_VIEW_BASIS, DEP);
  EXPECT_NE(unapplied, pub_unapplied_);
  EXPECT_NE(basis, 0u);
  // Force-full: an empty column of the same entry type.
  const CID c = rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS);
  EXPECT_NE(c, view_col_);
  EXPECT_EQ(col_info(c, 50), 19u);
  EXPECT_EQ(at(c, 1), 0u);
  rel_unlock_vers_for_conn(0, v);
  // Owned and outdated: only locked again.
  EXPECT_EQ(rel_make_own_version(0, VIEW_REL), v);
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), me());
  EXPECT_EQ(rel_info_i(0, VIEW_REL, WHAT_REL_REL_MASKS), mask);
  EXPECT_EQ(ent(MVD_REL_UNAPPLIED, DEP), unapplied);
  EXPECT_EQ(rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS), c);
}

TEST_F(RelVersion, OwnVersionOverAPublicOneThenOutdatedAgain) {
  begin(true);
  const EID v = rel_make_own_version(0, VIEW_REL);
  EXPECT_NE(v, PUB_VER);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 0, VIEW_REL}));
  EXPECT_EQ(flags(PUB_VER), (std::vector<EID>{0, 0, VIEW_REL}));
  const CID c = rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS);
  EXPECT_EQ(col_info(c, 46), view_col_);
  EXPECT_EQ(at(c, 2), 8u);
  rel_unlock_vers_for_conn(0, v);
  // A refresh brought it up to date; the next change outdates it again and
  // keeps its columns (delta columns already).
  rcol_ass1(VER_REL_OUTDATEBITS, v, 0);
  EXPECT_EQ(rel_make_own_version(0, VIEW_REL), v);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 0, VIEW_REL}));
  EXPECT_EQ(rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS), c);
  rel_unlock_vers_for_conn(0, v);
  // The public generation still sees its own version.
  rel_env_update(RPU_FIRST_GEN, 1);
  EXPECT_EQ(rel_info_i(0, VIEW_REL, WHAT_REL_REL_VERS), PUB_VER);
}

// Taken over from a generation: the current version becomes owned, with
// deltas over that generation's columns; the relation keeps naming it.
TEST_F(RelVersion, OwnVersionTakenOverFromAGeneration) {
  begin(true);
  rcol_ass1(pub_unapplied_, 2, 1);
  EXPECT_EQ(rel_make_own_version(RPU_FIRST_GEN, VIEW_REL), PUB_VER);
  EXPECT_EQ(ent(REL_REL_VERS, VIEW_REL), PUB_VER);
  EXPECT_EQ(ent(REL_REL_OWNEDBITS, VIEW_REL), 1u);
  EXPECT_EQ(flags(PUB_VER), (std::vector<EID>{1, 0, VIEW_REL}));
  EXPECT_EQ(set(ent(MVD_REL_UNAPPLIED, DEP)), std::vector<TID>{2});
  const CID c = rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS);
  EXPECT_EQ(col_info(c, 46), view_col_);
  rel_unlock_vers_for_conn(0, PUB_VER);
  // Again, owned now: the delta is replaced by a new one.
  EXPECT_EQ(rel_make_own_version(RPU_FIRST_GEN, VIEW_REL), PUB_VER);
  const CID c2 = rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS);
  EXPECT_NE(c2, c);
  EXPECT_EQ(col_info(c2, 46), view_col_);
  EXPECT_EQ(values(c2, 2), (std::vector<EID>{7, 8}));
  rel_unlock_vers_for_conn(0, PUB_VER);
}

TEST_F(RelVersion, BaseChangesReachUnappliedSetsAndTheViewBasisOnce) {
  begin(true);
  rel_maintain_mv_meta(0, sel_of({1}), nullptr, BASE_ATT, 0, 98);
  const EID v = ent(REL_REL_VERS, VIEW_REL);
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), 0u);
  const CID unapplied = ent(MVD_REL_UNAPPLIED, DEP), basis = ent(MVD_REL_VIEW_BASIS, DEP);
  EXPECT_EQ(set(unapplied), std::vector<TID>{1});
  EXPECT_EQ(at(basis, 1), 7u);
  // A second change keeps the first old value.
  rcol_ass1(base_col_, 1, 50);
  rel_maintain_mv_meta(0, sel_of({1, 2}), nullptr, BASE_ATT, 0, 98);
  EXPECT_EQ(values(basis, 2), (std::vector<EID>{7, 8}));
  // Inserted tuples hold the null entity, but are present.
  rel_maintain_mv_meta(BASE_REL, sel_of({3}), nullptr, 0, 1, 98);
  EXPECT_EQ(set(unapplied), (std::vector<TID>{1, 2, 3}));
  EXPECT_EQ(at(basis, 3), 0u);
  rcol_ass1(base_col_, 3, 9);
  rel_maintain_mv_meta(0, sel_of({3}), nullptr, BASE_ATT, 0, 98);
  EXPECT_EQ(at(basis, 3), 0u);
  // The view is no key's index or trigger relation: 96 passes it by.
  struct Case {
    ARG type;
    bool recorded;
  };
  TID t = 4;
  for (const Case c : {Case{96, false}, Case{97, true}, Case{98, true}}) {
    rel_maintain_mv_meta(BASE_REL, sel_of({t}), nullptr, 0, 1, c.type);
    EXPECT_EQ(at(unapplied, t), c.recorded ? 1u : 0u) << c.type;
    t++;
  }
  // Force-full: the logs are emptied and nothing more is recorded.
  rel_mark_mvs_forcefull(0, 0, VIEW_REL, 0);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 1, VIEW_REL}));
  EXPECT_TRUE(set(unapplied).empty());
  EXPECT_TRUE(set(present(basis)).empty());
  EXPECT_EQ(col_info(rel_info_i(0, VIEW_ATT, WHAT_ATT_REL_COLS), 46), 0u);
  rel_maintain_mv_meta(0, sel_of({1}), nullptr, BASE_ATT, 0, 98);
  EXPECT_TRUE(set(unapplied).empty());
  // Refreshed in full, a dependency without a set gets one.
  rcol_ass1(VER_REL_FORCEFULLBITS, v, 0);
  {
    RelLockGuard g(0, 6, 0, "test");
    rel_att_ass1(MVD_REL_UNAPPLIED, DEP, 0);
  }
  rel_maintain_mv_meta(BASE_REL, sel_of({9}), nullptr, 0, 1, 98);
  EXPECT_EQ(set(ent(MVD_REL_UNAPPLIED, DEP)), std::vector<TID>{9});
}

// A kept statement passes its inserted tuples (null in the view basis), its
// removed ones and its updated ones with their values from before it.
TEST_F(RelVersion, StatementEndPassesItsChangesWithOldValues) {
  begin(true);
  ASSERT_EQ(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK), 0u);
  rel_begin_statement_i();
  const TID t = rel_allocate_and_change(BASE_REL, 0, 1, 466);
  ASSERT_EQ(t, 3u);
  std::vector<std::byte> buf(rpairs_size(1));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = 1;
  pairs->what = 273;
  pairs->pairs[0] = RPAIR{BASE_ATT, 50, 0, 0, 0, 0};
  EXPECT_EQ(rel_assign_and_change(BASE_REL, sel_of({1, 2}), 0, pairs, 466, 1), 0);
  EXPECT_EQ(rel_delete_and_change(BASE_REL, 0, 2, 0), 0);
  // Nothing reaches the dependency before the statement ends.
  EXPECT_EQ(ent(REL_REL_VERS, VIEW_REL), PUB_VER);
  EXPECT_EQ(rel_end_statement_i(497), 0);
  const EID v = ent(REL_REL_VERS, VIEW_REL);
  EXPECT_NE(v, PUB_VER);
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), 0u);
  EXPECT_EQ(set(ent(MVD_REL_UNAPPLIED, DEP)), (std::vector<TID>{1, 2, t}));
  const CID basis = ent(MVD_REL_VIEW_BASIS, DEP);
  EXPECT_EQ(values(basis, 3), (std::vector<EID>{7, 8, 0}));
  EXPECT_EQ(set(present(basis)), (std::vector<TID>{1, 2, t}));
}

// An undo of the current generation marks force-full the owned versions
// outdated in the statement, and no other.
TEST_F(RelVersion, UndoMarksVersionsOutdatedInTheStatement) {
  begin(true);
  const EID v = rel_make_own_version(0, VIEW_REL);
  rel_unlock_vers_for_conn(0, v);
  rcol_ass1(VER_REL_OUTDATEBITS, v, 0);
  rel_undo_find_mvs_and_mark_forcefull(0);
  EXPECT_EQ(flags(v), (std::vector<EID>{0, 0, VIEW_REL}));
  rel_begin_statement_i();
  EXPECT_EQ(rel_make_own_version(0, VIEW_REL), v);
  rel_unlock_vers_for_conn(0, v);
  rel_undo_find_mvs_and_mark_forcefull(0);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 1, VIEW_REL}));
  EXPECT_EQ(rel_end_statement_i(498), 0);
}

TEST_F(RelVersion, LocksOneConnectionAtATime) {
  begin(false);
  const EID v = rel_make_own_version(0, VIEW_REL);
  rel_unlock_vers_for_conn(0, v);
  const EID other = me() + 5;
  const CID vers = sel_of({v});
  struct Case {
    EID holder, outdated, forcefull;
    ARG what;
    int init;
  };
  const Case cases[] = {
      {0, 1, 1, 545, RPU_E_FORCED_FULL}, {other, 1, 0, 546, RPU_E_VER_LOCKED},
      {0, 0, 0, 546, RPU_E_NOT_OUTDATED},    {0, 1, 0, 545, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rcol_ass1(VER_REL_LOCKCONNP1S, v, c.holder);
    rcol_ass1(VER_REL_OUTDATEBITS, v, c.outdated);
    rcol_ass1(VER_REL_FORCEFULLBITS, v, c.forcefull);
    EXPECT_EQ(rel_update_mv_init(VIEW_REL, c.what), c.init);
    EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), c.init == 0 ? me() : c.holder);
  }
  // Held by this connection: a second lock is refused, so is a set.
  EXPECT_EQ(rel_update_mv_init(VIEW_REL, 546), RPU_E_REFRESHING);
  EXPECT_EQ(rel_lock_vers_for_conn(vers, 0, 546, 0), RPU_E_VER_LOCKED);
  EXPECT_EQ(rel_update_mv_fini(VIEW_REL, 547), 0);
  EXPECT_EQ(flags(v), (std::vector<EID>{0, 0, VIEW_REL}));
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), 0u);
  EXPECT_EQ(rel_update_mv_fini(VIEW_REL, 547), RPU_E_VER_NOT_HELD);
  // Sets: only the full mode.
  EXPECT_EQ(rel_lock_vers_for_conn(vers, 0, 545, 0), RPU_E_NOT_ALLOWED);
  EXPECT_EQ(rel_lock_vers_for_conn(vers, 0, 546, 0), 0);
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), me());
  // A failed refresh leaves it force-full.
  EXPECT_EQ(rel_update_mv_fini(VIEW_REL, 548), 0);
  EXPECT_EQ(flags(v), (std::vector<EID>{1, 1, VIEW_REL}));
  EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), 0u);
  // Released by another connection.
  rcol_ass1(VER_REL_LOCKCONNP1S, v, other);
  EXPECT_EQ(rel_update_mv_fini(VIEW_REL, 547), RPU_E_VER_NOT_HELD);
}

// Connections racing for one version: exactly one becomes its holder.
TEST_F(RelVersion, OneOfManyConnectionsGetsTheVersion) {
  begin(false);
  const EID v = rel_make_own_version(0, VIEW_REL);
  rel_unlock_vers_for_conn(0, v);
  const int first = attached_.front();
  std::vector<int> conns;
  for (int i = 0; i < 4; i++) conns.push_back(attach());
  for (int round = 0; round < 10; round++) {
    std::vector<int> rc(conns.size(), 1);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < conns.size(); i++)
      ts.emplace_back([&, i] {
        if (col_setdbcnum(static_cast<uint32_t>(conns[i])) == 0) rc[i] = rel_lock_vers_for_conn(0, v, 546, 1);
      });
    for (std::thread& t : ts) t.join();
    ASSERT_EQ(std::count(rc.begin(), rc.end(), 0), 1) << round;
    EXPECT_EQ(std::count(rc.begin(), rc.end(), RPU_E_VER_LOCKED), 3);
    const size_t won = static_cast<size_t>(std::find(rc.begin(), rc.end(), 0) - rc.begin());
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(conns[won])), 0);
    EXPECT_EQ(at(VER_REL_LOCKCONNP1S, v), static_cast<EID>(conns[won]) + 1);
    rel_unlock_vers_for_conn(0, v);
  }
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(first)), 0);
}

}  // namespace
}  // namespace rversion_test
