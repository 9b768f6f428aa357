// Rollback: its refusals, each leaving the transaction as it was; a rollback
// to a savepoint (newer generations gone, tuples inserted since it garbage
// in it, the reads since it kept); a whole rollback (the transaction and its
// generations gone, the parent's list repaired, inserted tuples the
// relation's garbage, temporaries removed, the connection quiet); the column
// checks and lock 8 that "RCC:%u" asks for. A rollback of a load
// transaction is not tested here.
#include "engine/rpu2/tests/rel_tran_fixture.h"

namespace rrollback_test {
namespace {

constexpr RID USER_REL = 129;
constexpr AID USER_ATT = 1025;

class RelRollback : public RelInTran {
 protected:
  void TearDown() override {
    harness_setenv("CP:512");
    RelInTran::TearDown();
  }
  // A new database whose first generation holds USER_REL with tuples 1 and
  // 2 and its attribute USER_ATT; the connection is in no generation.
  void open_with_rel() {
    ASSERT_GE(open_new(), 0);
    first_gen_objects();
    rel_env_update(0, 1);
  }
  static XID begin(ARG perm = PERM_READWRITE) {
    return rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, perm);
  }
  static bool lock40_free() {
    std::lock_guard<std::mutex> l(rel_lock40.m);
    return !rel_lock40.writer;
  }
  static std::vector<TID> mask_in(GID g, RID r) { return set(rel_lookup_info(g, r, WHAT_REL_REL_MASKS)); }
  static std::vector<TID> trangarbs_in(GID g, RID r) { return set(rel_lookup_info(g, r, WHAT_REL_REL_TRANGARBS)); }
  // The profile's count of transaction ends since start-up.
  static EID tran_ends() {
    RelLockGuard g(34);
    return rprof.op_count_since_mount[4];
  }
  static bool gen_exists(GID g) { return at(rel_mask_col(GEN_REL), g) != 0; }
  static bool col_exists(CID c) { return !rpu_is_status(col_info(c, 33)); }
  static TID insert(RID r) {
    const TID t = rel_allocate_and_change(r, 0, 1, 466);
    EXPECT_FALSE(rpu_is_status(t));
    return t;
  }
  // The transaction as a refusal must leave it.
  struct Snapshot {
    XID tran;
    GID gen;
    EID atype;
    EID quiet;
    bool operator==(const Snapshot&) const = default;
  };
  static Snapshot snapshot() {
    const RPU_ENV* e = rel_get_env();
    return {e->tran, e->gen, at(TRAN_REL_ATYPES, e->tran), e->conn_quiet_f};
  }
};

TEST_F(RelRollback, RefusalsLeaveTheTransactionAsItWas) {
  open_with_rel();
  const int a = attached_.front();
  const XID other = begin();
  ASSERT_FALSE(rpu_is_status(other));
  const GID other_gen = rel_get_env()->gen;
  attach();
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  RPU_ENV* ro = rel_get_env();
  // Read-only: its own current generation only.
  EXPECT_EQ(rel_rollback(ro->gen), 0);
  for (GID g : {RPU_FIRST_GEN, other_gen, GID{77}, RPU_UNSET}) EXPECT_EQ(rel_rollback(g), RPU_E_BAD_SAVEPOINT) << g;
  EXPECT_EQ(at(TRAN_REL_ATYPES, ro->tran), 0u);
  EXPECT_TRUE(lock40_free());

  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  insert(USER_REL);
  const Snapshot before = snapshot();
  // Writing: neither its own current generation nor another chain's.
  for (GID g : {before.gen, RPU_FIRST_GEN, ro->gen, GID{77}}) {
    EXPECT_EQ(rel_rollback(g), RPU_E_BAD_SAVEPOINT) << g;
    EXPECT_TRUE(snapshot() == before);
    EXPECT_TRUE(lock40_free());
  }
  rel_begin_statement_i();
  EXPECT_EQ(rel_rollback(0), RPU_E_IN_STATEMENT);
  EXPECT_EQ(rel_rollback(before.gen), RPU_E_IN_STATEMENT);
  rel_end_statement_i(497);
  EXPECT_EQ(rel_tran_quiet_init(), 0);
  EXPECT_EQ(rel_rollback(0), RPU_E_QUIET);
  EXPECT_EQ(rel_tran_quiet_fini(), 0);
  rpu_state_set_for_test(3);
  EXPECT_EQ(rel_rollback(0), RPU_E_NOT_ATTACHED);
  rpu_state_set_for_test(4);
  EXPECT_TRUE(snapshot() == before);
  (void)other;
}

// A second connection holding a changed relation exclusively (in state 5,
// where connections take object access) refuses the write access.
TEST_F(RelRollback, WriteAccessRefused) {
  open_with_rel();
  rpu_state_set_for_test(5);
  const int a = attached_.front();
  ASSERT_FALSE(rpu_is_status(begin()));
  insert(USER_REL);
  const Snapshot before = snapshot();
  attach();
  ASSERT_FALSE(rpu_is_status(begin()));
  ASSERT_EQ(rel_access(USER_REL, REL_ACC_REL, REL_ACC_EXCL), 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(rel_rollback(0), RPU_E_LOCKED);
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)).size(), 2u);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rel_access_tran_rundown(), RPU_E_LOCKED);
  rpu_state_set_for_test(4);
}

// New columns take the lowest free id: columns made first and removed
// before the check keep its own temporaries off the removed column's id.
TEST_F(RelRollback, ColumnChecksAroundTheRundown) {
  // A column the current generation refers to.
  open_with_rel();
  ASSERT_FALSE(rpu_is_status(begin()));
  std::vector<CID> below;
  for (int k = 0; k < 16; k++) below.push_back(rcol_create(RPU_SCOPE_SYS, 20));
  const RID r = rel_create_rel(51);
  ASSERT_FALSE(rpu_is_status(r));
  for (CID c : below) ASSERT_EQ(col_remove(c), 0);
  harness_setenv("CP:512 RCC:8");
  ASSERT_EQ(col_remove(rel_info_i(0, r, WHAT_REL_REL_MASKS)), 0);
  EXPECT_FATAL(rel_rollback(0), "rel_check_cols\\([0-9]+\\): before rollback missing cols\n");

  // One only the parent refers to: an attribute outside its mask, which
  // the transaction's generation does not copy.
  harness_setenv("CP:512");
  open_with_rel();
  below.clear();
  for (int k = 0; k < 16; k++) below.push_back(rcol_create(RPU_SCOPE_SYS, 20));
  const CID off_mask = rcol_create(RPU_SCOPE_SYS, 20);
  rcol_ass1(at(GEN_REL_SEEDCOLS, RPU_FIRST_GEN), 1030, off_mask);
  ASSERT_FALSE(rpu_is_status(begin()));
  insert(USER_REL);
  for (CID c : below) ASSERT_EQ(col_remove(c), 0);
  ASSERT_EQ(col_remove(off_mask), 0);
  harness_setenv("CP:512 RCC:8");
  EXPECT_FATAL(rel_rollback(0), "rel_check_cols\\(1\\): parent after commit missing cols\n");
}

TEST_F(RelRollback, ToASavepoint) {
  open_with_rel();
  const XID x = begin();
  RPU_ENV* e = rel_get_env();
  const GID g1 = e->gen;
  const TID t3 = insert(USER_REL);
  const GID sp1 = rel_create_sp(194);
  ASSERT_EQ(sp1, g1);
  const TID t4 = insert(USER_REL);
  const GID sp2 = rel_create_sp(194);
  const GID cur = e->gen;
  const CID cur_seed = at(GEN_REL_SEEDCOLS, cur), sp2_seed = at(GEN_REL_SEEDCOLS, sp2);
  const TID t5 = insert(USER_REL);
  // A relation made after the savepoint, and the first reads of an
  // attribute: a deletion's and an announced one.
  const RID r = rel_create_rel(51);
  ASSERT_FALSE(rpu_is_status(r));
  insert(r);
  EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_TREADS), 0u);
  EXPECT_EQ(rel_delete_and_change(USER_REL, 0, 1, 0), 0);
  rel_readset_i(USER_ATT, 0, 2, 119);
  const CID reads = rel_info_i(0, USER_ATT, WHAT_ATT_REL_TREADS);
  ASSERT_NE(reads, 0u);
  EXPECT_EQ(rel_lookup_info(sp1, USER_ATT, WHAT_ATT_REL_TREADS), 0u);
  rel_readset_i(USER_ATT, 0, 0, 118);  // the whole attribute, forced
  ASSERT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_ALLBITS), 1u);

  EXPECT_EQ(rel_rollback(sp1), 0);
  EXPECT_EQ(e->gen, sp1);
  EXPECT_EQ(e->tran, x);
  EXPECT_EQ(at(TRAN_REL_CURRENTS, x), sp1);
  EXPECT_EQ(at(GEN_REL_SUCCS, sp1), 0u);
  EXPECT_EQ(at(TRAN_REL_ATYPES, x), 0u);
  for (GID g : {sp2, cur}) EXPECT_FALSE(gen_exists(g)) << g;
  for (CID c : {cur_seed, sp2_seed}) EXPECT_FALSE(col_exists(c)) << c;
  // The savepoint's tuples; those inserted since are its garbage.
  EXPECT_EQ(mask_in(sp1, USER_REL), (std::vector<TID>{1, 2, t3}));
  EXPECT_EQ(trangarbs_in(sp1, USER_REL), (std::vector<TID>{t4, t5}));
  EXPECT_EQ(at(rel_lookup_info(sp1, REL_REL, WHAT_REL_REL_MASKS), r), 0u);
  // The reads made since still count.
  EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_TREADS), reads);
  EXPECT_EQ(set(reads), (std::vector<TID>{1, 2}));
  EXPECT_EQ(rel_info_i(0, USER_ATT, WHAT_ATT_REL_ALLBITS), 1u);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rel_locks_held(), 1u);

  // The transaction goes on: the savepoint is current and changes again.
  EXPECT_EQ(rel_rollback(sp1), RPU_E_BAD_SAVEPOINT);
  const TID t6 = insert(USER_REL);
  EXPECT_EQ(at(rel_info_i(0, USER_REL, WHAT_REL_REL_MASKS), t6), 1u);
  EXPECT_EQ(rel_create_sp(194), sp1);
}

TEST_F(RelRollback, WholeTransaction) {
  open_with_rel();
  const int a = attached_.front();
  const XID older = begin();
  ASSERT_FALSE(rpu_is_status(older));
  attach();
  const XID x = begin();
  RPU_ENV* e = rel_get_env();
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), x);
  const GID g1 = e->gen;
  const TID t3 = insert(USER_REL);
  ASSERT_EQ(rel_create_sp(194), g1);
  const GID g2 = e->gen;
  const TID t4 = insert(USER_REL);
  ASSERT_FALSE(rpu_is_status(rel_create_rel(REL_CREATE_TEMPORARY)));
  const CID seeds[] = {at(GEN_REL_SEEDCOLS, g1), at(GEN_REL_SEEDCOLS, g2)};
  const EID ends = tran_ends();

  EXPECT_EQ(rel_rollback(0), RPU_I_TEMPS_REMOVED);
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{older});
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), older);
  EXPECT_EQ(at(TRAN_REL_SUCCS, older), 0u);
  for (GID g : {g1, g2}) EXPECT_FALSE(gen_exists(g)) << g;
  for (CID c : seeds) EXPECT_FALSE(col_exists(c)) << c;
  EXPECT_EQ(set(at(REL_REL_GARBAGES, USER_REL)), (std::vector<TID>{t3, t4}));
  EXPECT_EQ(mask_in(RPU_FIRST_GEN, USER_REL), (std::vector<TID>{1, 2}));
  // Quiet, in no generation, and free to begin again.
  EXPECT_EQ(e->gen, 0u);
  EXPECT_EQ(e->tran, 0u);
  EXPECT_EQ(e->conn_quiet_f, 1u);
  EXPECT_EQ(e->conn_holds10, 0);
  EXPECT_EQ(rel_locks_held(), 0u);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rel_rollback(0), RPU_E_NO_TRAN);
  EXPECT_EQ(tran_ends(), ends + 1);
  const XID again = begin();
  ASSERT_FALSE(rpu_is_status(again));
  EXPECT_EQ(at(TRAN_REL_PREDS, again), older);

  // A read-only transaction, and the older one, end as well.
  ASSERT_EQ(rel_rollback(0), 0);
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_EQ(e->conn_quiet_f, 1u);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_TRUE(tuples(rel_mask_col(TRAN_REL)).empty());
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), 0u);
}

// "RCC:8" checks the generations' columns around the rundown; any non-zero
// value takes lock 8, so a merge of public generations holds it up.
TEST_F(RelRollback, CheckedRundownWaitsForLockEight) {
  open_with_rel();
  harness_setenv("CP:512 RCC:8");
  ASSERT_FALSE(rpu_is_status(begin()));
  insert(USER_REL);
  const GID sp = rel_create_sp(194);
  insert(USER_REL);
  EXPECT_EQ(rel_rollback(sp), 0);
  EXPECT_EQ(rel_rollback(0), 0);

  harness_setenv("CP:512 RCC:1");
  ASSERT_FALSE(rpu_is_status(begin()));
  insert(USER_REL);
  EXPECT_TRUE(waits_for_lock8([] { EXPECT_EQ(rel_rollback(0), 0); }));
}

}  // namespace
}  // namespace rrollback_test
