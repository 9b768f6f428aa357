// Tests inside a read-write transaction of a database of their own, read
// through the connection's generation. Transactions cannot end yet: every
// test stops its database as a crash would.
#pragma once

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
};
