// Tests inside a read-write transaction of a database of their own, read
// through the connection's generation. Transactions cannot end yet: every
// test stops its database as a crash would.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "engine/rpu2/tests/rel_fixture.h"

class RelInTran : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }
  // Leaves the first generation the objects were made in and begins.
  static void begin_rw() {
    rel_env_update(0, 1);
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  }
  static EID at(CID col, TID t) {
    if (col == 0) return 0;
    const EID v = col_ent1(col, t);
    return rpu_is_status(v) ? 0 : v;
  }
  // System attribute att's entry for obj in the connection's generation.
  static EID ent(AID att, EID obj) { return at(rel_info_i(0, att, WHAT_ATT_REL_COLS), obj); }
  static std::vector<TID> set(CID c) { return c == 0 ? std::vector<TID>{} : tuples(c); }
  // In the first generation: relation 129 with tuples 1 and 2 and the
  // attributes 1025 .. 1025 + natts - 1 (of domain dom), full columns
  // holding 7 and 8; the first attribute's column is answered.
  static CID first_gen_objects(int natts = 1, DID dom = 0) {
    constexpr RID rel = 129;
    RPU_ENV* e = rel_get_env();
    rel_env_update(RPU_FIRST_GEN, 1);
    rcol_ass1(e->rr_mask, rel, 1);
    rcol_ass1(rel_tusc_col(REL_REL), rel, 1);
    rel_att_ass1(REL_REL_OTYPES, rel, OT_USER | OT_OWNED | OT_PERMANENT);
    for (AID a : {REL_REL_MASKS, REL_REL_TUSCS}) rel_att_ass1(a, rel, sys_sel({1, 2}));
    CID first = 0;
    for (int i = 0; i < natts; i++) {
      const CID c = rcol_create(RPU_SCOPE_SYS, 19);
      rcol_ass1(c, 1, 7);
      rcol_ass1(c, 2, 8);
      user_att(1025 + i, rel, c, OT_OWNED | OT_PERMANENT, dom);
      rcol_ass1(rel_tusc_col(ATT_REL), 1025 + i, 1);
      if (i == 0) first = c;
    }
    return first;
  }

  // Runs f while another thread, as a merge of public generations does,
  // holds collector lock 8 exclusively for a while: whether f returned only
  // after the lock was let go.
  static bool waits_for_lock8(const std::function<void()>& f) {
    std::latch held(1);
    std::atomic<bool> released{false};
    std::thread pub([&] {
      rel_bggc_access(0, 132, "test");
      held.count_down();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      released = true;
      rel_bggc_access(0, 138, "test");
    });
    held.wait();
    f();
    const bool after = released.load();
    pub.join();
    return after;
  }
  // A read-write transaction of the connection ended as a commit would
  // publish it: changes run in it, then its generation is the newest public
  // one. The connection is left in no generation.
  static GID commit_by_hand(const std::function<void()>& changes) {
    rel_env_update(0, 1);
    const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
    EXPECT_FALSE(rpu_is_status(x));
    const GID h = rel_get_env()->gen, old = rel_get_CPG();
    changes();
    RelLockGuard l(37);
    rel_set_trans_gens(x, 0, h, REL_GEN_COMMIT);
    rcol_ass1(GEN_REL_OTYPES, h, OT_PUBLIC);
    rcol_ass1(GEN_REL_PREDS, h, old);
    rcol_ass1(GEN_REL_SUCCS, old, h);
    rel_clr_privates(h, REL_REL);
    rel_clr_privates(h, ATT_REL);
    rel_env_update(0, 1);
    return h;
  }
};
