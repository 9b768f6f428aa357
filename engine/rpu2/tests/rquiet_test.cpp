// A transaction's life short of its end: quiet periods and the hold on lock
// 10, statements through the public calls, savepoints (the checkpoint kept
// out of a merge of public generations), parallel readers, and the small
// calls of the bracket. These tests stop their databases as a crash would.
#include <atomic>
#include <latch>
#include <thread>

#include "engine/rpu2/tests/rel_tran_fixture.h"

namespace rquiet_test {
namespace {

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

class RelQuiet : public RelInTran {
 protected:
  static XID begin(ARG perm = PERM_READWRITE) {
    return rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, perm);
  }
  static bool lock40_free() {
    std::lock_guard<std::mutex> l(rel_lock40.m);
    return !rel_lock40.writer;
  }
  static UINT readers10() {
    std::lock_guard<std::mutex> l(rel_lock10.m);
    return rel_lock10.readers;
  }
  static EID atype() { return rel_get_env()->tran_atype; }
  static TID gens() { return static_cast<TID>(tuples(rel_mask_col(GEN_REL)).size()); }
  static CID mask_in(GID g, RID r) { return rel_lookup_info(g, r, WHAT_REL_REL_MASKS); }
  // A permanent relation made in the transaction, with one tuple.
  static RID rel_with_tuple() {
    const RID r = rel_create_rel(51);
    EXPECT_FALSE(rpu_is_status(r));
    EXPECT_FALSE(rpu_is_status(rel_allocate_and_change(r, 0, 1, 466)));
    return r;
  }
};

TEST_F(RelQuiet, QuietPeriodsAndLockTen) {
  const int a = open_new();
  ASSERT_GE(a, 0);
  const XID xa = begin();
  ASSERT_FALSE(rpu_is_status(xa));
  RPU_ENV* ea = rel_get_env();
  EXPECT_EQ(rel_tran_quiet_fini(), RPU_E_NOT_QUIET);
  const int b = attach();
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  RPU_ENV* eb = rel_get_env();
  EXPECT_EQ(readers10(), 2u);

  // A load waiting for lock 10 goes on once every connection is quiet.
  std::atomic<bool> got{false};
  std::thread loader([&] {
    rel_lock(0, 10, 1, "test");
    got = true;
    rel_unlock(0, 10, "test");
  });
  EXPECT_EQ(rel_tran_quiet_init(), 0);
  EXPECT_EQ(eb->conn_quiet_f, 1u);
  EXPECT_EQ(eb->conn_keep_access_f, 1u);
  EXPECT_EQ(eb->conn_holds10, 0);
  EXPECT_EQ(rel_tran_quiet_init(), RPU_E_QUIET);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(rel_tran_quiet_init(), 0);
  loader.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(readers10(), 0u);
  EXPECT_EQ(rel_locks_held(), 0u);

  // Leaving takes the hold again and reads the transaction's generation
  // afresh; in state 5 the connection goes on without the hold.
  const GID cur = ea->gen;
  rel_env_update(RPU_FIRST_GEN, 1);
  ea->tran = xa;
  ea->conn_quiet_f = 1;
  EXPECT_EQ(rel_tran_quiet_fini(), 0);
  EXPECT_EQ(ea->gen, cur);
  EXPECT_EQ(ea->conn_quiet_f, 0u);
  EXPECT_EQ(ea->conn_keep_access_f, 0u);
  EXPECT_EQ(ea->conn_holds10, 1);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(b)), 0);
  rpu_state_set_for_test(5);
  EXPECT_EQ(rel_tran_quiet_fini(), 0);
  rpu_state_set_for_test(4);
  EXPECT_EQ(eb->conn_quiet_f, 0u);
  EXPECT_EQ(eb->conn_keep_access_f, 1u);
  EXPECT_EQ(eb->conn_holds10, 0);
  EXPECT_EQ(readers10(), 1u);

  // Not while reading in parallel.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  ASSERT_EQ(rel_begin_parallel(), 0);
  EXPECT_EQ(rel_tran_quiet_init(), RPU_E_PARALLEL);
  EXPECT_EQ(ea->conn_quiet_f, 0u);
}

TEST_F(RelQuiet, StatementsThroughThePublicCalls) {
  ASSERT_GE(open_new(), 0);
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  EXPECT_EQ(rel_begin_statement(), 0);
  EXPECT_EQ(atype(), 0u);
  EXPECT_EQ(rel_end_statement(497), RPU_E_NO_STATEMENT);

  ASSERT_GE(open_new(), 0);
  // In state 5 the connection takes object access, which statement ends
  // give back.
  rpu_state_set_for_test(5);
  ASSERT_FALSE(rpu_is_status(begin()));
  RPU_ENV* e = rel_get_env();
  const RID r = rel_with_tuple();
  const TID con = rel_allocate_and_change(CON_REL, 0, 1, 466);
  ASSERT_FALSE(rpu_is_status(con));
  EXPECT_EQ(set(rel_info_i(0, CON_REL, WHAT_REL_REL_MASKS)), std::vector<TID>{con});
  EXPECT_EQ(rel_end_statement(499), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_end_statement(497), RPU_E_NO_STATEMENT);

  struct Case {
    ARG how;
    bool kept;
  };
  for (const Case c : {Case{497, true}, Case{498, false}}) {
    SCOPED_TRACE(c.how);
    EXPECT_EQ(rel_begin_statement(), 0);
    EXPECT_EQ(atype(), AT_STATEMENT);
    EXPECT_TRUE(set(rel_info_i(0, CON_REL, WHAT_REL_REL_MASKS)).empty());
    EXPECT_EQ(rel_begin_statement(), RPU_E_IN_STATEMENT);
    ASSERT_EQ(rel_access(r, REL_ACC_REL, REL_ACC_SHARED), 0);
    EXPECT_EQ(at(e->conn_rels_access, r), 1u);
    const TID t = rel_allocate_and_change(r, 0, 1, 466);
    EXPECT_EQ(rel_end_statement(c.how), 0);
    EXPECT_EQ(atype(), 0u);
    EXPECT_EQ(at(rel_info_i(0, r, WHAT_REL_REL_MASKS), t), c.kept ? 1u : 0u);
    EXPECT_EQ(at(rel_info_i(0, r, WHAT_REL_REL_TRANGARBS), t), c.kept ? 0u : 1u);
    EXPECT_TRUE(set(e->conn_rels_access).empty());
  }
  // rel_end_blocking gives the accesses back too.
  ASSERT_EQ(rel_access(r, REL_ACC_REL, REL_ACC_SHARED), 0);
  EXPECT_EQ(rel_end_blocking(), 0);
  EXPECT_TRUE(set(e->conn_rels_access).empty());
  // So does entering the quiet period.
  ASSERT_EQ(rel_access(r, REL_ACC_REL, REL_ACC_SHARED), 0);
  EXPECT_EQ(rel_tran_quiet_init(), 0);
  EXPECT_TRUE(set(e->conn_rels_access).empty());
  rpu_state_set_for_test(4);
  EXPECT_EQ(rel_end_blocking(), RPU_E_QUIET);
  EXPECT_EQ(rel_begin_statement(), RPU_E_QUIET);
}

TEST_F(RelQuiet, SavepointsFreezeTheGeneration) {
  ASSERT_GE(open_new(), 0);
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  const TID n = gens();
  EXPECT_EQ(rel_create_sp(194), 0u);
  EXPECT_EQ(gens(), n);

  ASSERT_GE(open_new(), 0);
  const XID x = begin();
  RPU_ENV* e = rel_get_env();
  const GID g1 = e->gen;
  const RID r = rel_with_tuple();
  const RID tmp = rel_create_rel(REL_CREATE_TEMPORARY);
  ASSERT_FALSE(rpu_is_status(tmp));
  EXPECT_EQ(st(rel_create_sp(195)), RPU_E_BAD_CODE);
  rel_begin_statement_i();
  EXPECT_EQ(st(rel_create_sp(194)), RPU_E_IN_STATEMENT);
  rel_end_statement_i(497);
  EXPECT_TRUE(lock40_free());

  EXPECT_EQ(rel_create_sp(194), g1);
  const GID g2 = e->gen;
  EXPECT_NE(g2, g1);
  EXPECT_EQ(e->tran, x);
  EXPECT_EQ(at(TRAN_REL_CURRENTS, x), g2);
  EXPECT_EQ(at(GEN_REL_PREDS, g2), g1);
  EXPECT_EQ(at(GEN_REL_SUCCS, g1), g2);
  // The temporary relation was removed before the generation was frozen.
  EXPECT_EQ(at(mask_in(g1, REL_REL), tmp), 0u);
  EXPECT_EQ(at(mask_in(g2, REL_REL), tmp), 0u);
  EXPECT_EQ(at(mask_in(g2, REL_REL), r), 1u);
  // Later changes stay out of the savepoint.
  const TID t = rel_allocate_and_change(r, 0, 1, 466);
  EXPECT_EQ(set(mask_in(g2, r)), (std::vector<TID>{1, t}));
  EXPECT_EQ(set(mask_in(g1, r)), std::vector<TID>{1});
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rel_locks_held(), 1u);  // lock 10 alone

  // With a checkpoint: it waits for a merge of public generations, which
  // holds lock 8 exclusively.
  EXPECT_TRUE(waits_for_lock8([&] { EXPECT_EQ(rel_create_sp(193), g2); }));
  EXPECT_EQ(at(GEN_REL_PREDS, e->gen), g2);
  EXPECT_EQ(rel_locks_held(), 1u);
}

TEST_F(RelQuiet, ParallelReaders) {
  const int owner = open_new();
  ASSERT_GE(owner, 0);
  const XID x = begin();
  RPU_ENV* e = rel_get_env();
  const RID r = rel_with_tuple();
  EXPECT_EQ(rel_end_parallel(owner), RPU_E_NOT_PARALLEL);
  ASSERT_EQ(rel_begin_parallel(), 0);
  EXPECT_EQ(atype(), AT_PARALLEL);
  EXPECT_EQ(rel_begin_parallel(), RPU_E_PARALLEL);
  EXPECT_EQ(st(rel_create_sp(194)), RPU_E_PARALLEL);

  std::latch attached(2), go(1);
  std::atomic<int> reads_own{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; i++)
    workers.emplace_back([&] {
      const int w = rel_attach_parallel(owner, x);
      EXPECT_GE(w, 0);
      if (w >= 0 && rel_info_i(0, r, WHAT_REL_REL_MASKS) == rel_lookup_info(e->gen, r, WHAT_REL_REL_MASKS) &&
          rel_get_env()->gen == e->gen)
        reads_own++;
      attached.count_down();
      go.wait();
      if (w >= 0) {
        EXPECT_EQ(rel_detach(), 0);
      }
    });
  attached.wait();
  // Each attachment bound the owner's session to the worker's thread.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  EXPECT_EQ(reads_own.load(), 2);
  EXPECT_EQ(at(TRAN_REL_CONCOUNT, x), 3u);
  EXPECT_EQ(rel_end_parallel(owner), RPU_E_WORKERS);
  EXPECT_EQ(atype(), AT_PARALLEL);
  EXPECT_TRUE(lock40_free());
  go.count_down();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(at(TRAN_REL_CONCOUNT, x), 1u);
  EXPECT_EQ(rel_end_parallel(owner), 0);
  EXPECT_EQ(atype(), 0u);
  EXPECT_EQ(rel_end_parallel(126), COL_NOSESSION);  // binding the thread failed
}

TEST_F(RelQuiet, SmallCalls) {
  ASSERT_GE(open_new(), 0);
  EXPECT_FALSE(rel_db_active_writers());
  ASSERT_FALSE(rpu_is_status(begin(PERM_READONLY)));
  EXPECT_FALSE(rel_db_active_writers());
  attach();
  ASSERT_FALSE(rpu_is_status(begin()));
  EXPECT_TRUE(rel_db_active_writers());

  // Polluted domains: permanent ones get their garbage bit.
  const DID perm = rel_create_dom(163, 51), temp = rel_create_dom(163, REL_CREATE_TEMPORARY);
  ASSERT_FALSE(rpu_is_status(perm));
  ASSERT_FALSE(rpu_is_status(temp));
  EXPECT_EQ(rel_dom_polluted(perm), 0);
  EXPECT_EQ(rel_dom_polluted(temp), 0);
  EXPECT_EQ(set(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS)), std::vector<TID>{perm});
  EXPECT_EQ(rel_dom_polluted(temp + 5), RPU_E_NO_DOM);
  EXPECT_EQ(rel_dom_polluted(0), RPU_E_BAD_ID);

  // A saved public generation loses its mark when it is removed.
  rcol_ass1(GEN_REL_OTYPES, RPU_FIRST_GEN, OT_PUBLIC | OT_SAVED);
  EXPECT_EQ(rel_remove(RPU_FIRST_GEN, 38), 0);
  EXPECT_EQ(at(GEN_REL_OTYPES, RPU_FIRST_GEN), OT_PUBLIC);
  EXPECT_EQ(rel_remove(RPU_FIRST_GEN, 38), RPU_E_NOT_SAVED);
  rpu_state_set_for_test(3);
  EXPECT_FALSE(rel_db_active_writers());
  EXPECT_EQ(rel_dom_polluted(perm), RPU_E_NOT_ATTACHED);
  rpu_state_set_for_test(4);
}

}  // namespace
}  // namespace rquiet_test
