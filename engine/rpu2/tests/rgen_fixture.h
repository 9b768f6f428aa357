// Tests over chains of generations: a user relation and attribute in the
// first generation, savepoints, assignments and insertions, and the calls
// the rundown and the collector make, as they make them.
#pragma once

#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"

constexpr RID USER_REL = 129;
constexpr AID USER_ATT = 1025;
constexpr DID USER_DOM = 7;

class RelGens : public RelInTran {
 protected:
  // In the first generation of a new database: USER_REL with tuples 1 and
  // 2 and USER_ATT (domain USER_DOM) holding 7 and 8.
  void objects_in_first_gen() {
    EXPECT_GE(open_new(), 0);
    ucol_ = first_gen_objects(1, USER_DOM);
    rel_env_update(0, 1);
  }
  // The same, then a read-write transaction.
  XID begin_with_objects() {
    objects_in_first_gen();
    begin_rw();
    return rel_get_env()->tran;
  }
  // A savepoint: the current generation frozen, a new one current.
  static GID savepoint() {
    RPU_ENV* e = rel_get_env();
    rel_lock(40, 0, 1, "test");
    rel_bggc_access(0, 129, "test");
    const GID g = rel_create_pri_gen(e->tran, e->gen, 0);
    rel_bggc_access(0, 135, "test");
    rel_unlock(40, 0, "test");
    return g;
  }
  // As the rundown calls it: under mutex 40 and lock 7 shared.
  static void del(XID x, GID youngest, GID oldest, ARG what) {
    rel_lock(40, 0, 1, "test");
    rel_bggc_access(0, 129, "test");
    rel_delete_gens_and_maintain_meta_data(x, youngest, 0, oldest, what);
    rel_bggc_access(0, 135, "test");
    rel_unlock(40, 0, "test");
  }
  static void assign(TID tup, EID val, AID att = USER_ATT) { EXPECT_EQ(rel_test_assign1(USER_REL, att, tup, val), 0); }
  static TID insert() { return rel_allocate_and_change(USER_REL, 0, 1, 466); }
  static AID new_att(CID* col) { return rel_create_att_i(col, USER_REL, 0, OT_USER | OT_PERMANENT, REL_ATT_NORMAL); }
  // Without making a temporary, which could take the id of a removed one.
  static bool exists(CID col) { return !rpu_is_status(col_info(col, 33)); }
  static CID seed(GID g) { return at(GEN_REL_SEEDCOLS, g); }
  static CID gen_col(GID g, AID a) { return at(seed(g), a); }
  static std::vector<TID> gen_mask(GID g, RID r) { return set(at(gen_col(g, REL_REL_MASKS), r)); }
  static std::vector<TID> trangarbs(GID g, RID r) { return set(at(gen_col(g, REL_REL_TRANGARBS), r)); }
  static EID value(GID g, TID t, AID att = USER_ATT) { return at(at(seed(g), att), t); }

  CID ucol_ = 0;
};
