// Beginning transactions and their private generations: the checks of
// rel_create_tran and the quiet connection after a refusal, the transaction
// tuple and the hold on lock 10, the first generation of a read-write and a
// read-only transaction, a generation made from a private one, the links of
// several transactions on one parent, and change recording inside a private
// generation beside a connection in the public one. Transactions cannot end
// yet: every test stops its databases as a crash would.
#include <functional>
#include <thread>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rtran_test {
namespace {

constexpr RID USER_REL = 129;
constexpr AID USER_ATT = 1025;

class RelTran : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }

  // In the first generation: a permanent user relation and attribute whose
  // types carry the owned bit, keys 1 and 3 (1 initially deferred), and a
  // KEY_REL_ENABLED column holding key 1 and tuple 9, outside the mask.
  CID add_objects() {
    RPU_ENV* e = rel_get_env();
    rel_env_update(RPU_FIRST_GEN, 1);
    rcol_ass1(e->rr_mask, USER_REL, 1);
    rel_att_ass1(REL_REL_OTYPES, USER_REL, OT_USER | OT_OWNED | OT_PERMANENT);
    rel_att_ass1(REL_REL_MASKS, USER_REL, sel_of({1, 2}));
    rcol_ass1(e->ar_mask, USER_ATT, 1);
    rel_att_ass1(ATT_REL_RELS, USER_ATT, USER_REL);
    rel_att_ass1(ATT_REL_OTYPES, USER_ATT, OT_OWNED | OT_PERMANENT);
    const CID ucol = rcol_create(RPU_SCOPE_SYS, 19);
    rcol_ass1(ucol, 1, 7);
    rel_att_ass1(ATT_REL_COLS, USER_ATT, ucol);
    for (TID k : {1, 3}) {
      rcol_ass1(rel_mask_col(KEY_REL), k, 1);
      rcol_ass1(rel_tusc_col(KEY_REL), k, 1);
    }
    rcol_ass1(KEY_REL_INITIALLY, 1, 1);
    const CID enabled = rcol_create(RPU_SCOPE_SYS, 18);
    rcol_ass1(enabled, 1, 1);
    rcol_ass1(enabled, 9, 1);
    rcol_ass1(e->ar_cols, KEY_REL_ENABLED, enabled);
    rel_env_update(0, 1);
    return enabled;
  }

  static EID at(CID col, TID t) {
    if (col == 0) return 0;
    const EID v = col_ent1(col, t);
    return rpu_is_status(v) ? 0 : v;
  }
  static CID seed_of(GID g) { return at(GEN_REL_SEEDCOLS, g); }
  static std::vector<TID> sel_tuples(CID c) { return c == 0 ? std::vector<TID>{} : tuples(c); }
  // The objects with an entry in col.
  static std::vector<TID> present(CID col) {
    if (col == 0) return {};
    const CID s = rcol_get_temp(18);
    col_exist(s, col, 49);
    auto v = tuples(s);
    rcol_free_temp(s);
    return v;
  }
  // The entries of the seed column of g for attributes 1-86 and USER_ATT.
  static std::vector<EID> seed_entries(GID g) {
    std::vector<EID> v = values(seed_of(g), RPU_NSYSATTS);
    v.push_back(at(seed_of(g), USER_ATT));
    return v;
  }
  static bool lock40_free() {
    std::lock_guard<std::mutex> l(rel_lock40.m);
    return !rel_lock40.writer;
  }
  // Quiet, holding none of the layer's locks, mutex 40 free.
  static void expect_quiet() {
    const RPU_ENV* e = rel_get_env();
    EXPECT_EQ(e->conn_quiet_f, 1u);
    EXPECT_EQ(e->conn_keep_access_f, 1u);
    EXPECT_EQ(e->conn_holds10, 0);
    EXPECT_EQ(rel_locks_held(), 0u);
    EXPECT_TRUE(lock40_free());
  }
  static XID begin(ARG type = XTYPE_ORDINARY, ARG perm = PERM_READWRITE, GID pub = 0) {
    return rel_create_tran(pub, type, ISOLA_131, BASE_FIXED, perm);
  }
};

int st(XID x) { return static_cast<int>(static_cast<int64_t>(x)); }

TEST_F(RelTran, CreateChecksInOrder) {
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  EXPECT_EQ(st(begin()), RPU_E_NOT_ATTACHED);  // state 3: nobody attached
  const int a = attach();
  RPU_ENV* e = rel_get_env();
  struct Case {
    const char* what;
    std::function<void()> set, reset;
    GID pub;
    ARG type, isol, base, perm;
    int rc;
  };
  const auto none = [] {};
  const auto state = [](UINT s) { return [s] { rpu_state_set_for_test(s); }; };
  const Case cases[] = {
      {"collecting", [e] { e->conn_gcing_mode = 1; }, [e] { e->conn_gcing_mode = 0; }, 77, 176, 0, 0, 0, RPU_E_GCING},
      {"type low", none, none, 77, 176, 131, 146, 162, RPU_E_BAD_CODE},
      {"type high", none, none, 77, 181, 131, 146, 162, RPU_E_BAD_CODE},
      {"isolation low", none, none, 77, 177, 128, 146, 162, RPU_E_BAD_CODE},
      {"isolation 133", none, none, 77, 177, 133, 146, 162, RPU_E_BAD_CODE},
      {"base low", none, none, 77, 177, 131, 144, 162, RPU_E_BAD_CODE},
      {"base high", none, none, 77, 177, 131, 147, 162, RPU_E_BAD_CODE},
      {"perm low", none, none, 77, 177, 131, 146, 160, RPU_E_BAD_CODE},
      {"perm high", none, none, 77, 177, 131, 146, 163, RPU_E_BAD_CODE},
      {"loading", [e] { e->conn_init_loading_f = 1; }, [e] { e->conn_init_loading_f = 0; }, 77, 177, 131, 146,
       162, RPU_E_LOADING},
      {"exclusive load", state(6), state(4), 77, 177, 131, 146, 162, RPU_E_LOADING},
      {"shared load in an exclusive one", state(6), state(4), 77, 180, 129, 146, 162, RPU_E_NOT_ALLOWED},
      {"exclusive beside a pass", state(5), state(4), 77, 178, 131, 146, 162, RPU_E_BUSY},
      {"load outside a load", none, none, 77, 179, 129, 146, 162, RPU_E_NOT_LOADER},
      {"shared load outside a load", none, none, 77, 180, 129, 146, 162, RPU_E_NOT_LOADER},
      {"load read-only", [e] { e->conn_init_loading_f = 1; }, [e] { e->conn_init_loading_f = 0; }, 0, 179, 129,
       146, 161, RPU_E_BAD_CODE},
      {"unsaved generation", none, none, 1, 177, 131, 146, 162, RPU_E_NOT_SAVED},
      {"missing generation", none, none, 77, 177, 131, 146, 162, RPU_E_NO_GEN},
      {"bad generation", none, none, RPU_UNSET, 177, 131, 146, 162, RPU_E_BAD_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    EXPECT_EQ(st(rel_create_tran(c.pub, c.type, c.isol, c.base, c.perm)), c.rc);
    c.reset();
    expect_quiet();
    EXPECT_EQ(e->tran, 0u);
  }
  EXPECT_TRUE(tuples(rel_mask_col(TRAN_REL)).empty());

  // An exclusive transaction: nobody else begins one; its own connection
  // has one already.
  const XID x = begin(XTYPE_EXCLUSIVE);
  ASSERT_FALSE(rpu_is_status(x));
  EXPECT_EQ(st(begin()), RPU_E_HAS_TRAN);
  const GID gen = e->gen;
  const int b = attach();
  EXPECT_EQ(st(begin()), RPU_E_EXCLUSIVE_EXISTS);
  expect_quiet();
  EXPECT_EQ(st(begin(XTYPE_EXCLUSIVE)), RPU_E_HAS_TRAN);  // the database is active
  expect_quiet();
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{x});
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(e->tran, x);
  EXPECT_EQ(e->gen, gen);
  EXPECT_EQ(rel_detach(), RPU_E_HAS_TRAN);  // its only connection

  // An ordinary transaction makes the database active for an exclusive one.
  open_new();
  ASSERT_FALSE(rpu_is_status(begin()));
  attach();
  EXPECT_EQ(st(begin(XTYPE_EXCLUSIVE)), RPU_E_HAS_TRAN);
  expect_quiet();
  (void)b;
}

TEST_F(RelTran, TheTransactionTuple) {
  struct Case {
    ARG type, isol, base, perm;
    bool saved_base, reduce;
    EID isola, write, vary;
    UINT state = 4;
  };
  const Case cases[] = {
      {177, 131, 146, 162, false, true, 131, 1, 0}, {177, 132, 146, 161, false, true, 133, 0, 0},
      {177, 130, 145, 161, false, true, 130, 0, 1}, {178, 131, 145, 162, false, true, 133, 1, 1},
      {177, 129, 145, 162, true, true, 129, 1, 1},  {177, 132, 146, 162, false, false, 132, 1, 0},
      {179, 129, 146, 162, false, true, 133, 1, 0, 6},  // an exclusive load's own transaction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.isol << " " << c.base << " " << c.perm);
    ASSERT_GE(open_new(), 0);
    if (c.saved_base) rcol_ass1(GEN_REL_OTYPES, RPU_FIRST_GEN, OT_PUBLIC | OT_SAVED);
    {
      RelLockGuard g(34);
      rdata.reduce_colent1s = c.reduce;
    }
    rpu_state_set_for_test(c.state);
    const XID x = rel_create_tran(c.saved_base ? RPU_FIRST_GEN : 0, c.type, c.isol, c.base, c.perm);
    rpu_state_set_for_test(4);
    ASSERT_FALSE(rpu_is_status(x));
    EXPECT_EQ(col_ent1(TRAN_REL_XTYPES, x), c.type);
    EXPECT_EQ(col_ent1(TRAN_REL_ISOLA, x), c.isola);
    EXPECT_EQ(at(TRAN_REL_WRITEBITS, x), c.write);
    EXPECT_EQ(at(TRAN_REL_VARYBITS, x), c.vary);
    EXPECT_EQ(col_ent1(TRAN_REL_CONCOUNT, x), 1u);
    EXPECT_EQ(at(TRAN_REL_ATYPES, x), 0u);
    EXPECT_EQ(col_ent1(TRAN_REL_PARENTS, x), RPU_FIRST_GEN);
    const RPU_ENV* e = rel_get_env();
    EXPECT_EQ(e->tran, x);
    EXPECT_EQ(e->gen, col_ent1(TRAN_REL_CURRENTS, x));
    EXPECT_NE(e->gen, RPU_FIRST_GEN);
    EXPECT_EQ(e->gen_otype, 0u);
    EXPECT_EQ(e->tran_isolation, c.isola);
    EXPECT_EQ(e->tran_writebit, c.write);
    EXPECT_EQ(e->conn_quiet_f, 0u);
    // Outside its quiet period it holds lock 10 shared, and nothing else.
    EXPECT_EQ(e->conn_keep_access_f, c.reduce ? 0u : 1u);
    EXPECT_EQ(e->conn_holds10, c.reduce ? 1 : 0);
    EXPECT_EQ(rel_locks_held(), c.reduce ? 1u : 0u);
    EXPECT_TRUE(lock40_free());
    {
      std::lock_guard<std::mutex> l(rel_lock10.m);
      EXPECT_EQ(rel_lock10.readers, c.reduce ? 1u : 0u);
    }
  }
}

// A worker copies its owner's flags but not its hold on lock 10: only the
// connection that took the hold gives it up when it detaches.
TEST_F(RelTran, DetachGivesUpTheConnectionsOwnHold) {
  const int owner = open_new();
  ASSERT_GE(owner, 0);
  const XID x = begin();
  ASSERT_FALSE(rpu_is_status(x));
  const auto readers = [] {
    std::lock_guard<std::mutex> l(rel_lock10.m);
    return rel_lock10.readers;
  };
  EXPECT_EQ(readers(), 1u);
  rel_get_env()->tran_atype = AT_PARALLEL;
  std::thread([&] {
    const int w = rel_attach_parallel(owner, x);
    ASSERT_GE(w, 0);
    EXPECT_EQ(rel_get_env()->conn_keep_access_f, 0u);
    EXPECT_EQ(rel_detach(), 0);
  }).join();
  EXPECT_EQ(readers(), 1u);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(owner)), 0);
  rel_get_env()->tran_atype = 0;
  EXPECT_EQ(rel_detach(), RPU_E_HAS_TRAN);
  EXPECT_EQ(readers(), 1u);
  rcol_ass1(TRAN_REL_CONCOUNT, x, 2);  // as if another connection shared it
  EXPECT_EQ(rel_detach(), 0);
  std::erase(attached_, owner);
  EXPECT_EQ(readers(), 0u);
  EXPECT_EQ(rel_locks_held(), 0u);
}

TEST_F(RelTran, FirstGenerationOfAReadWriteTransaction) {
  ASSERT_GE(open_new(), 0);
  add_objects();
  const std::vector<EID> parent_before = seed_entries(RPU_FIRST_GEN);
  const CID pseed = seed_of(RPU_FIRST_GEN);
  const XID x = begin();
  ASSERT_FALSE(rpu_is_status(x));
  const GID g = rel_get_env()->gen;
  const CID seed = seed_of(g);
  EXPECT_EQ(at(seed, ATT_REL_COLS), seed);
  EXPECT_EQ(col_info(seed, 50), 19u);
  EXPECT_EQ(seed_entries(RPU_FIRST_GEN), parent_before);
  const auto pcol = [&](AID a) { return at(pseed, a); };
  const auto col = [&](AID a) { return at(seed, a); };
  // Objects whose value the new generation changes by design.
  const auto special = [](AID a, TID t) {
    if (a == REL_REL_OTYPES || a == REL_REL_MASKS) return t == REL_REL || t == ATT_REL || t == DOM_REL || t == USER_REL;
    if (a == ATT_REL_OTYPES) return t == USER_ATT || (t <= RPU_NSYSATTS && rel_att_init_in_pri(t));
    return false;
  };
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    SCOPED_TRACE(a);
    if (!rel_att_init_in_pri(a)) {
      EXPECT_EQ(col(a), pcol(a));  // shared until the first change
      continue;
    }
    if (a == ATT_REL_COLS) continue;
    ASSERT_NE(col(a), 0u);
    EXPECT_NE(col(a), pcol(a));
    EXPECT_EQ(col_info(col(a), 33), 1u);
    EXPECT_EQ(col_info(col(a), 50), rel_att_etype(a));
    EXPECT_EQ(at(col(ATT_REL_OTYPES), a), rel_sysatt_otype(a) | OT_OWNED);
    if (!rel_needed_in_pub(a) || rel_initially_null(a)) {
      if (a != ATT_REL_CHANGES && a != ATT_REL_TREADS && a != KEY_REL_DEFERRED) {
        EXPECT_TRUE(present(col(a)).empty());
      }
      continue;
    }
    const CID mask = rel_lookup_info(RPU_FIRST_GEN, rel_sysatt_rel(a), 276);
    for (TID t : tuples(mask)) {
      if (special(a, t)) continue;
      EXPECT_EQ(at(col(a), t), at(pcol(a), t)) << t;
    }
  }
  EXPECT_EQ(at(col(ATT_REL_OTYPES), ATT_REL_COLS), rel_sysatt_otype(ATT_REL_COLS) | OT_OWNED);
  EXPECT_EQ(at(seed, USER_ATT), at(pseed, USER_ATT));

  // Owned bits: cleared on the objects, set on what the generation set up.
  EXPECT_EQ(at(col(REL_REL_OTYPES), USER_REL), OT_USER | OT_PERMANENT);
  EXPECT_EQ(at(col(ATT_REL_OTYPES), USER_ATT), OT_PERMANENT);
  EXPECT_EQ(at(col(ATT_REL_OTYPES), KEY_REL_ENABLED), rel_sysatt_otype(KEY_REL_ENABLED));
  for (RID r : {REL_REL, ATT_REL, DOM_REL}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(at(col(REL_REL_OTYPES), r), OT_PERGEN | OT_OWNED);
    EXPECT_EQ(rel_info_i(0, r, 273), OT_PERGEN | OT_OWNED);
    const CID own = at(col(REL_REL_MASKS), r), parent = at(pcol(REL_REL_MASKS), r);
    EXPECT_NE(own, parent);
    EXPECT_EQ(rel_info_i(0, r, 276), own);
    EXPECT_EQ(tuples(own), tuples(parent));
    EXPECT_EQ(col_info(own, 50), 18u);
  }
  EXPECT_EQ(at(col(REL_REL_MASKS), KEY_REL), at(pcol(REL_REL_MASKS), KEY_REL));

  // Empty read sets and change sets of the attributes the connection caches.
  const auto expect_empty_sets = [&](AID holder, std::vector<TID> atts) {
    EXPECT_EQ(present(col(holder)), atts);
    for (TID a : atts) {
      const CID s = at(col(holder), a);
      EXPECT_EQ(col_info(s, 33), 1u);
      EXPECT_EQ(col_info(s, 50), 18u);
      EXPECT_TRUE(rcol_empty(s));
    }
  };
  expect_empty_sets(ATT_REL_TREADS, {REL_REL_MASKS, ATT_REL_COLS, DOM_REL_COLS});
  expect_empty_sets(ATT_REL_CHANGES, {REL_REL_MASKCHS, ATT_REL_CHANGES, ATT_REL_TREADS, ATT_REL_VREADEQS});
  EXPECT_EQ(rel_get_env()->ar_changes_change, at(col(ATT_REL_CHANGES), ATT_REL_CHANGES));

  // Deferral starts from the keys' initial state.
  EXPECT_EQ(sel_tuples(col(KEY_REL_DEFERRED)), std::vector<TID>{1});

  // The parent read from here: through its own seed column.
  for (RID r : {KEY_REL, ATT_REL})
    EXPECT_EQ(rel_lookup_info(RPU_FIRST_GEN, r, 276), at(pcol(REL_REL_MASKS), r)) << r;
  EXPECT_EQ(rel_lookup_info(RPU_FIRST_GEN, REL_REL, 273), at(pcol(REL_REL_OTYPES), REL_REL));
  EXPECT_EQ(rel_lookup_info(RPU_FIRST_GEN, USER_REL, 273), OT_USER | OT_OWNED | OT_PERMANENT);
}

TEST_F(RelTran, FirstGenerationOfAReadOnlyTransaction) {
  ASSERT_GE(open_new(), 0);
  add_objects();
  const CID pseed = seed_of(RPU_FIRST_GEN);
  ASSERT_FALSE(rpu_is_status(begin(XTYPE_ORDINARY, PERM_READONLY)));
  const CID seed = seed_of(rel_get_env()->gen);
  EXPECT_EQ(col_info(seed, 50), 20u);
  const CID otypes = at(seed, ATT_REL_OTYPES);
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (!rel_att_init_in_pri(a) || a == ATT_REL_COLS) continue;
    SCOPED_TRACE(a);
    if (!rel_in_readonly(a)) {
      EXPECT_EQ(at(seed, a), 0u);
      EXPECT_EQ(at(otypes, a), rel_sysatt_otype(a));
      continue;
    }
    EXPECT_EQ(at(otypes, a), rel_sysatt_otype(a) | OT_OWNED);
    const ARG etype = rel_att_etype(a);
    const bool indexed = a == REL_REL_OTYPES || a == ATT_REL_OTYPES;
    EXPECT_EQ(col_info(at(seed, a), 50), etype == 19 && !indexed ? 20u : etype);
  }
  // Reading an attribute without a column gives the null entity.
  EXPECT_EQ(rel_info_i(0, KEY_REL, 277), 0u);
  EXPECT_EQ(rel_info_i(0, USER_ATT, 311), 0u);
  EXPECT_EQ(rel_info_i(0, 1, WHAT_KEY_REL_DEFERRED), 0u);
  // Read sets, and no change sets.
  EXPECT_EQ(present(at(seed, ATT_REL_TREADS)), (std::vector<TID>{REL_REL_MASKS, ATT_REL_COLS, DOM_REL_COLS}));
  EXPECT_EQ(at(seed, ATT_REL_CHANGES), 0u);
  EXPECT_EQ(at(at(seed, REL_REL_OTYPES), USER_REL), OT_USER | OT_PERMANENT);
  EXPECT_NE(at(at(seed, REL_REL_MASKS), ATT_REL), at(at(pseed, REL_REL_MASKS), ATT_REL));
}

TEST_F(RelTran, GenerationFromAPrivateSource) {
  ASSERT_GE(open_new(), 0);
  add_objects();
  const XID x = begin();
  RPU_ENV* e = rel_get_env();
  const GID old = e->gen;
  const CID oseed = seed_of(old);
  // Changes in the first generation, and statement sets and owned bits as
  // a statement would leave them.
  const TID k = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  ASSERT_EQ(k, 2u);
  rcol_ass1(at(oseed, REL_REL_STMTMACHS), KEY_REL, sel_of({k}));
  rcol_ass1(at(oseed, REL_REL_OWNEDBITS), KEY_REL, 1);
  rcol_ass1(at(oseed, ATT_REL_STMTCHS), KEY_REL_ENABLED, sel_of({1}));
  const std::vector<EID> parent_before = seed_entries(RPU_FIRST_GEN);
  const std::vector<EID> old_before = seed_entries(old);

  rel_lock(40, 0, 1, "test");
  rel_bggc_access(0, 129, "test");
  const GID g = rel_create_pri_gen(x, old, 0);
  rel_bggc_access(0, 135, "test");
  rel_unlock(40, 0, "test");
  EXPECT_EQ(e->gen, g);
  EXPECT_EQ(e->tran, x);
  EXPECT_EQ(rel_locks_held(), 1u);
  const CID seed = seed_of(g);

  // The savepoint chain, both ways; the parent as it was.
  EXPECT_EQ(at(GEN_REL_PREDS, g), old);
  EXPECT_EQ(at(GEN_REL_SUCCS, old), g);
  EXPECT_EQ(at(GEN_REL_SUCCS, g), 0u);
  EXPECT_EQ(at(GEN_REL_TRANS, g), x);
  EXPECT_EQ(at(TRAN_REL_CURRENTS, x), g);
  EXPECT_EQ(at(TRAN_REL_PARENTS, x), RPU_FIRST_GEN);
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), x);
  EXPECT_EQ(seed_entries(RPU_FIRST_GEN), parent_before);
  EXPECT_EQ(seed_entries(old), old_before);

  // Change sets are copied deeply.
  for (AID holder : {REL_REL_MASKCHS, ATT_REL_CHANGES}) {
    SCOPED_TRACE(holder);
    const CID now = at(seed, holder), was = at(oseed, holder);
    ASSERT_FALSE(present(was).empty());
    EXPECT_EQ(present(now), present(was));
    for (TID t : present(was)) {
      EXPECT_NE(at(now, t), at(was, t));
      EXPECT_EQ(sel_tuples(at(now, t)), sel_tuples(at(was, t)));
    }
  }
  const CID old_maskch = at(at(oseed, REL_REL_MASKCHS), KEY_REL);
  EXPECT_EQ(tuples(old_maskch), std::vector<TID>{k});
  // Statement sets and owned bits start empty; the rest is the source's.
  for (AID a : {REL_REL_STMTMACHS, ATT_REL_STMTCHS, REL_REL_OWNEDBITS}) EXPECT_TRUE(present(at(seed, a)).empty()) << a;
  for (AID a : {REL_REL_TRANGARBS, KEY_REL_DEFERRED, REL_REL_VERS})
    EXPECT_EQ(values(at(seed, a), 12), values(at(oseed, a), 12)) << a;
  EXPECT_EQ(rel_info_i(0, KEY_REL, 273), OT_PERGEN);  // not owned here yet

  // Changing the new generation leaves the savepoint as it was.
  const TID k2 = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, 277)), (std::vector<TID>{k, k2}));
  EXPECT_EQ(tuples(old_maskch), std::vector<TID>{k});
  EXPECT_EQ(tuples(rel_lookup_info(old, KEY_REL, 276)), (std::vector<TID>{1, k, 3}));
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, 276)), (std::vector<TID>{1, k, 3, k2}));
}

TEST_F(RelTran, TransactionsOnOneParentAreLinked) {
  ASSERT_GE(open_new(), 0);
  constexpr int N = 4;
  XID t[N];
  GID g[N];
  const int first = attached_.front();
  for (int i = 0; i < N; i++) {
    if (i > 0) attach();
    t[i] = begin();
    ASSERT_FALSE(rpu_is_status(t[i]));
    g[i] = rel_get_env()->gen;
  }
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), t[N - 1]);
  const auto expect_links = [&](int i, XID pred, XID succ) {
    EXPECT_EQ(at(TRAN_REL_PREDS, t[i]), pred) << i;
    EXPECT_EQ(at(TRAN_REL_SUCCS, t[i]), succ) << i;
  };
  for (int i = 0; i < N; i++) {
    expect_links(i, i > 0 ? t[i - 1] : 0, i + 1 < N ? t[i + 1] : 0);
    EXPECT_EQ(at(GEN_REL_TRANS, g[i]), t[i]);
    EXPECT_EQ(at(GEN_REL_PREDS, g[i]), 0u);
    EXPECT_EQ(at(GEN_REL_CHILDS, g[i]), 0u);
  }
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(first)), 0);
  const auto unlink = [](XID x, ARG what) {
    RelLockGuard l(37);
    rel_set_trans_gens(x, 0, 0, what);
  };
  unlink(t[1], REL_GEN_ROLLBACK);  // one in the middle
  expect_links(0, 0, t[2]);
  expect_links(2, t[0], t[3]);
  EXPECT_EQ(at(GEN_REL_TRANS, g[1]), 0u);
  EXPECT_EQ(at(TRAN_REL_XTYPES, t[1]), 0u);
  unlink(t[3], REL_GEN_ROLLBACK);  // the youngest
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), t[2]);
  expect_links(2, t[0], 0);
  unlink(t[0], REL_GEN_COMMIT);  // the oldest
  EXPECT_EQ(at(GEN_REL_CHILDS, RPU_FIRST_GEN), t[2]);
  expect_links(2, 0, 0);
  EXPECT_EQ(tuples(rel_mask_col(TRAN_REL)), std::vector<TID>{t[2]});
}

TEST_F(RelTran, ChangesStayInThePrivateGeneration) {
  const int pub = open_new();
  ASSERT_GE(pub, 0);
  const CID enabled = add_objects();
  rel_env_update(RPU_FIRST_GEN, 1);
  const std::vector<EID> parent_before = seed_entries(RPU_FIRST_GEN);
  const CID pmask = rel_mask_col(KEY_REL);
  const int w = attach();
  ASSERT_FALSE(rpu_is_status(begin()));
  RPU_ENV* e = rel_get_env();
  const CID seed = seed_of(e->gen);

  // The first assignment of a per-generation attribute: its own column,
  // restricted to the mask, and the change recorded.
  rel_att_ass1(KEY_REL_ENABLED, 3, 1);
  const CID own = rel_info_i(0, KEY_REL_ENABLED, 306);
  EXPECT_NE(own, enabled);
  EXPECT_EQ(at(seed, KEY_REL_ENABLED), own);
  EXPECT_EQ(tuples(own), (std::vector<TID>{1, 3}));
  EXPECT_EQ(rel_info_i(0, KEY_REL_ENABLED, 305) & OT_OWNED, OT_OWNED);
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL_ENABLED, 311)), std::vector<TID>{3});

  // Allocation and deletion: an own mask, then the toggle rule.
  const TID k = rel_allocate_and_change(KEY_REL, 0, 1, 466);
  ASSERT_EQ(k, 2u);
  const CID mask = rel_info_i(0, KEY_REL, 276);
  EXPECT_NE(mask, pmask);
  EXPECT_EQ(rel_info_i(0, KEY_REL, 273), OT_PERGEN | OT_OWNED);
  EXPECT_EQ(tuples(mask), (std::vector<TID>{1, 2, 3}));
  const CID maskch = rel_info_i(0, KEY_REL, 277);
  EXPECT_EQ(tuples(maskch), std::vector<TID>{2});
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, 1, 0), 0);
  EXPECT_EQ(rel_delete_and_change(KEY_REL, 0, k, 0), 0);
  EXPECT_EQ(tuples(mask), std::vector<TID>{3});
  EXPECT_EQ(tuples(maskch), std::vector<TID>{1});
  EXPECT_EQ(tuples(rel_info_i(0, KEY_REL, 289)), std::vector<TID>{k});
  EXPECT_EQ(rel_info_i(0, KEY_REL, 276), mask);

  // The connection in the public generation sees none of it.
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(pub)), 0);
  rel_env_update(RPU_FIRST_GEN, 1);
  EXPECT_EQ(rel_info_i(0, KEY_REL, 276), pmask);
  EXPECT_EQ(tuples(pmask), (std::vector<TID>{1, 3}));
  EXPECT_EQ(rel_info_i(0, KEY_REL_ENABLED, 306), enabled);
  EXPECT_EQ(tuples(enabled), (std::vector<TID>{1, 9}));
  EXPECT_EQ(rel_info_i(0, KEY_REL, 273), OT_PERGEN);
  EXPECT_EQ(rel_info_i(0, KEY_REL, 277), 0u);
  EXPECT_EQ(seed_entries(RPU_FIRST_GEN), parent_before);
  (void)w;
}

}  // namespace
}  // namespace rtran_test
