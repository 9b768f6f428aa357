// Tests inside a read-write transaction of a database of their own, read
// through the connection's generation. Transactions cannot end yet: every
// test stops its database as a crash would.
#pragma once

#include <functional>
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
