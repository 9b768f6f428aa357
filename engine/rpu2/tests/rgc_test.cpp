// Garbage-collection passes and their units on garbage made in the public
// generation of a new database: the refusals of the pass calls, the order
// of the levels, the Att unit in every mode, the column sweep, Reclam and
// Renumb, the domain units, deadlines and busy objects, the profile.
#include <cstring>
#include <string>
#include <thread>

#include "engine/rpu2/rgcint.h"
#include "engine/rpu2/tests/rel_fixture.h"

namespace rgc_test {
namespace {

constexpr ARG EXIST_VALUE = 50;

// A user relation of the first generation with its attributes' columns.
struct URel {
  RID rel = 0;
  std::vector<AID> atts;
  std::vector<CID> cols;
};

class RelGc : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    env_ = start_in_first_gen();
    ASSERT_NE(env_, nullptr);
  }
  // natts attributes, rows tuples whose value in attribute k is 100 t + k.
  static URel make_rel(int natts, TID rows, DID dom = 0) {
    URel u;
    CID mask = 0;
    u.rel = rel_create_rel_i(&mask, OT_USER | OT_PERMANENT);
    for (int k = 0; k < natts; k++) {
      CID col = 0;
      u.atts.push_back(rel_create_att_i(&col, u.rel, dom, OT_USER | OT_PERMANENT, 65));
      u.cols.push_back(col);
    }
    const CID sel = rcol_get_temp(18);
    EXPECT_EQ(rel_allocate_and_change(u.rel, sel, rows, 465), 0u);
    for (TID t = 1; t <= rows; t++)
      for (int k = 0; k < natts; k++) rcol_ass1(u.cols[k], t, 100 * t + k);
    rcol_free_temp(sel);
    return u;
  }
  // Deletes ts and marks them garbage as a commit would.
  static void delete_committed(RID rel, std::vector<TID> ts) {
    const CID sel = sel_of(ts);
    ASSERT_EQ(rel_delete_and_change(rel, sel, 0, 0), 0);
    rel_set_rels_garbage(0, rel, sel, 0);
    rcol_free_temp(sel);
  }
  static std::vector<TID> present(CID col) {
    const CID s = rcol_get_temp(18);
    rcol_exist(s, col, EXIST_VALUE);
    std::vector<TID> v = tuples(s);
    rcol_free_temp(s);
    return v;
  }
  static CID info(EID obj, ARG what) { return rgc_val(rel_info_i(0, obj, what)); }
  static std::vector<TID> garbage(RID rel) { return set(rgc_val(rcol_ent1(REL_REL_GARBAGES, rel))); }
  static std::vector<TID> set(CID c) { return c == 0 ? std::vector<TID>{} : tuples(c); }
  // A whole pass through the public calls: the unit results in order.
  static std::vector<int> pass(ARG level, ARG mode) {
    GCB gc = nullptr;
    EXPECT_EQ(rel_gc_init(&gc, level, mode), 0);
    std::vector<int> rcs;
    for (int n = 0; n < 200; n++) {
      const int rc = rel_gc_unit(gc, 0, 0);
      rcs.push_back(rc);
      if (rc <= 0) break;
    }
    fini(gc);
    rel_env_update(RPU_FIRST_GEN, 1);
    return rcs;
  }
  // Units counted at a level in the pass just run, by result.
  static EID units(ARG level, ARG result) {
    RelLockGuard g(34);
    return rprof.cur_units_gcd[level][result];
  }
  static EID units_at(ARG level) {
    EID n = 0;
    for (ARG r = 0; r < 9; r++) n += units(level, r);
    return n;
  }
  // The pass ends; the test goes on in the first generation.
  static void fini(GCB gc) {
    EXPECT_EQ(rel_gc_fini(gc), 0);
    rel_env_update(RPU_FIRST_GEN, 1);
  }
  static bool mutex40_free() {
    std::lock_guard<std::mutex> g(rel_lock40.m);
    return !rel_lock40.writer;
  }
  RPU_ENV* env_ = nullptr;
};

TEST_F(RelGc, RefusalsLeaveMutex40Free) {
  GCB gc = nullptr;
  struct Case {
    const char* name;
    ARG level, mode;
    int rc;
  } cases[] = {
      {"level 16", 16, 433, RPU_E_BAD_CODE},
      {"level 22", 22, 436, RPU_E_BAD_CODE},
      {"mode 437", 17, 437, RPU_E_BAD_CODE},
      {"mode 432", 17, 432, RPU_E_BAD_CODE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rel_gc_init(&gc, c.level, c.mode), c.rc) << c.name;
    EXPECT_TRUE(mutex40_free()) << c.name;
  }
  // A pass of this connection, and of another.
  const int me = attached_.front();
  for (ARG mode : {433, 436}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(rel_gc_init(&gc, 17, mode), 0);
    GCB other = nullptr;
    EXPECT_EQ(rel_gc_init(&other, 17, 433), RPU_E_BUSY);
    EXPECT_EQ(rel_gc_unit(gc, 129, 0), RPU_E_NOT_ALLOWED);
    EXPECT_EQ(rel_gc_unit(gc, 0, 449), RPU_E_NOT_ALLOWED);
    EXPECT_EQ(rel_gc_unit(gc, 50, 449), RPU_E_NO_REL);
    EXPECT_EQ(rel_gc_unit(gc, 999, 449), RPU_E_NO_REL);
    // The collecting connection's own entries answer at once, also while
    // its pass holds mutex 40.
    EXPECT_EQ(rel_detach(), RPU_E_GCING);
    EXPECT_EQ(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE),
              static_cast<XID>(static_cast<int64_t>(RPU_E_GCING)));
    if (mode == 433) {
      const int two = attach();
      ASSERT_GE(two, 0);
      EXPECT_EQ(rel_gc_init(&other, 17, 433), RPU_E_BUSY);
      EXPECT_EQ(rel_gc_unit(gc, 0, 0), RPU_E_NOT_LOADER);
      EXPECT_EQ(rel_gc_fini(gc), RPU_E_NOT_LOADER);
      detach(two);
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
    } else {
      EXPECT_EQ(rel_index_txt(1, 2, 0, 209), RPU_E_GCING);
      EXPECT_EQ(rel_load_init(482), RPU_E_GCING);
      EXPECT_EQ(rel_create_sp(194), static_cast<GID>(static_cast<int64_t>(RPU_E_GCING)));
      EXPECT_EQ(rel_begin_parallel(), RPU_E_GCING);
      EXPECT_EQ(rel_end_parallel(me), RPU_E_GCING);
      EXPECT_EQ(rel_commit(209), static_cast<GID>(static_cast<int64_t>(RPU_E_GCING)));
      // Another connection's attach waits for the pass's end.
      std::atomic<int> two{-1};
      std::thread t([&two] { two = rel_attach(0); });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(two.load(), -1);
      fini(gc);
      t.join();
      ASSERT_GE(two.load(), 0);
      attached_.push_back(two.load());
      detach(two.load());
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
      continue;
    }
    fini(gc);
    EXPECT_TRUE(mutex40_free());
  }
  // An open transaction: of this connection, of another (436), exclusive.
  const int two = attach();
  ASSERT_GE(two, 0);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  EXPECT_EQ(rel_gc_init(&gc, 17, 433), RPU_E_HAS_TRAN);
  EXPECT_TRUE(mutex40_free());
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
  EXPECT_EQ(rel_gc_init(&gc, 17, 436), RPU_E_DB_ACTIVE);
  EXPECT_TRUE(mutex40_free());
  ASSERT_EQ(rel_gc_init(&gc, 17, 435), 0);
  fini(gc);
  crash_close();
  ASSERT_GE(open_new(), 0);
  const int three = attach();
  ASSERT_GE(three, 0);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_EXCLUSIVE, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(attached_.front())), 0);
  EXPECT_EQ(rel_gc_init(&gc, 17, 433), RPU_E_EXCLUSIVE_EXISTS);
  EXPECT_TRUE(mutex40_free());
  crash_close();
  // Not attached.
  EXPECT_EQ(rel_gc_init(&gc, 17, 433), RPU_E_NOT_ATTACHED);
  EXPECT_TRUE(mutex40_free());
}

// The Att unit in every mode: the garbage leaves every column, the garbage
// is empty and the numbers are free for the next insert.
TEST_F(RelGc, AttUnitReclaimsDeletedTuplesInEveryMode) {
  for (ARG mode : {433, 434, 435, 436}) {
    SCOPED_TRACE(mode);
    const URel u = make_rel(2, 10);
    // The attribute's change log holds them too.
    delete_committed(u.rel, {3, 4, 5});
    EXPECT_EQ(garbage(u.rel), (std::vector<TID>{3, 4, 5}));
    const std::vector<int> rcs = pass(18, mode);
    EXPECT_EQ(rcs.back(), 0);
    EXPECT_EQ(units(RGC_ATT, 3), 1u);
    for (CID c : u.cols) EXPECT_EQ(present(c), (std::vector<TID>{1, 2, 6, 7, 8, 9, 10}));
    EXPECT_EQ(garbage(u.rel), std::vector<TID>{});
    EXPECT_EQ(set(info(u.rel, WHAT_REL_REL_TUSCS)), (std::vector<TID>{1, 2, 6, 7, 8, 9, 10}));
    EXPECT_EQ(rel_allocate_and_change(u.rel, 0, 1, 465), 3u);
    // Nothing left: the next pass visits nothing at level Att.
    pass(18, mode);
    EXPECT_EQ(units(RGC_ATT, 3), 0u);
  }
}

TEST_F(RelGc, LevelsRunInOrderUpToTheFinalOne) {
  const URel u = make_rel(1, 20);
  delete_committed(u.rel, {1, 2});
  struct Case {
    ARG level, mode;
    std::vector<ARG> run;  // levels with units counted
  } cases[] = {
      {17, 436, {RGC_SYSREL, RGC_TRANS, RGC_COLS}},
      {18, 435, {RGC_SYSREL, RGC_TRANS, RGC_COLS, RGC_ATT}},  // Merge: no attribute marked
      {19, 436, {RGC_SYSREL, RGC_TRANS, RGC_COLS, RGC_MERGE, RGC_DOM, RGC_DICT}},
      {21, 436, {RGC_SYSREL, RGC_TRANS, RGC_COLS, RGC_MERGE, RGC_DOM, RGC_DICT}},
      {19, 433, {RGC_TRANS, RGC_COLS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.mode);
    EXPECT_EQ(pass(c.level, c.mode).back(), 0);
    std::vector<ARG> run;
    for (ARG l = 1; l <= 9; l++)
      if (units_at(l) != 0) run.push_back(l);
    EXPECT_EQ(run, c.run);
  }
  // A light pass answers Not imp for the levels it does not run.
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 21, 433), 0);
  EXPECT_EQ(rel_gc_unit(gc, u.rel, 449), 5);
  EXPECT_EQ(rpu_state(0), 4);
  fini(gc);
  EXPECT_EQ(units(RGC_RENUMB, 5), 1u);
}

TEST_F(RelGc, DeadlineAndBusyObjectKeepTheGarbage) {
  const URel u = make_rel(2, 10);
  delete_committed(u.rel, {2, 4});
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 18, 433), 0);
  env_->conn_toeval = static_cast<EID>(rel_test_now.load());  // passed
  EXPECT_EQ(rel_gc_unit(gc, 0, 0), RGC_TIMEOUT);
  EXPECT_EQ(units(RGC_PUB, 7), 1u);
  env_->conn_toeval = 0;
  fini(gc);
  EXPECT_EQ(garbage(u.rel), (std::vector<TID>{2, 4}));
  // Another connection reads the relation: the unit finds it busy.
  const int me = attached_.front();
  const int two = attach();
  ASSERT_GE(two, 0);
  ASSERT_EQ(rel_access(u.rel, REL_ACC_REL, REL_ACC_SHARED), 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
  const std::vector<int> rcs = pass(18, 436);
  EXPECT_EQ(units(RGC_ATT, 6), 1u);
  EXPECT_NE(std::find(rcs.begin(), rcs.end(), RPU_E_LOCKED), rcs.end());
  EXPECT_EQ(present(u.cols[0]).size(), 10u);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(two)), 0);
  ASSERT_EQ(rel_access(u.rel, REL_ACC_REL, REL_ACC_RELEASE), 0);
  detach(two);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
  // The next pass finds the same garbage.
  pass(18, 433);
  EXPECT_EQ(units(RGC_ATT, 3), 1u);
  EXPECT_EQ(present(u.cols[1]), (std::vector<TID>{1, 3, 5, 6, 7, 8, 9, 10}));
}

// The dismount's whole pass has a deadline of its own: a clock that runs
// past it at once leaves the garbage marked, and the dismount ends; a pass
// after the next mount collects it.
int64_t jumping_clock() { return rel_test_now += 2 * REL_DISMOUNT_GC_SECONDS; }

TEST_F(RelGc, DismountPassStopsAtItsDeadline) {
  const URel u = make_rel(2, 10);
  delete_committed(u.rel, {2, 4});
  detach(attached_.front());
  col_set_clock(jumping_clock);
  EXPECT_EQ(rel_dismount(), 0);
  col_set_clock(nullptr);
  {
    RelLockGuard g(34);
    EXPECT_EQ(rprof.cur_units_gcd[RGC_PUB][7], 1u);  // the first unit timed out
  }
  ASSERT_NE(start_in_first_gen(), nullptr);
  EXPECT_EQ(garbage(u.rel), (std::vector<TID>{2, 4}));
  EXPECT_EQ(present(u.cols[0]).size(), 10u);
  pass(18, 436);
  EXPECT_EQ(garbage(u.rel), std::vector<TID>{});
  EXPECT_EQ(present(u.cols[1]), (std::vector<TID>{1, 3, 5, 6, 7, 8, 9, 10}));
}

TEST_F(RelGc, SweepRemovesPermanentColumnsNothingNames) {
  const CID lost = rcol_create(RPU_SCOPE_SYS, 20);
  rcol_ass1(lost, 1, 5);
  // Another connection's temporary column in flight.
  const int me = attached_.front();
  const int two = attach();
  ASSERT_GE(two, 0);
  const CID tmp = rcol_get_temp(20);
  rcol_ass1(tmp, 3, 7);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
  const URel u = make_rel(1, 3);
  const auto exists = [](CID c) { return !rpu_is_status(col_info(c, 33)); };
  // A shared pass leaves it.
  pass(17, 435);
  EXPECT_TRUE(exists(lost));
  EXPECT_EQ(units(RGC_COLS, 1), 1u);
  pass(17, 436);
  EXPECT_EQ(units(RGC_COLS, 3), 1u);
  EXPECT_FALSE(exists(lost));
  EXPECT_TRUE(exists(tmp));
  EXPECT_EQ(col_ent1(tmp, 3), 7u);
  EXPECT_TRUE(exists(u.cols[0]));
  EXPECT_TRUE(exists(info(u.rel, WHAT_REL_REL_MASKS)));
  rel_check_cols(0, 0, "after the sweep");
  // Nothing more to sweep.
  pass(17, 436);
  EXPECT_EQ(units(RGC_COLS, 1), 1u);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(two)), 0);
  rcol_free_temp(tmp);
  detach(two);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
}

TEST_F(RelGc, RenumberingNumbersTheTuplesDensely) {
  const URel u = make_rel(2, 12);
  delete_committed(u.rel, {1, 2, 5, 9});
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 21, 436), 0);
  EXPECT_EQ(rel_gc_unit(gc, u.rel, 449), 4);
  fini(gc);
  const std::vector<TID> kept = {3, 4, 6, 7, 8, 10, 11, 12};
  for (size_t k = 0; k < u.atts.size(); k++) {
    const CID col = info(u.atts[k], WHAT_ATT_REL_COLS);
    EXPECT_NE(col, u.cols[k]);
    ASSERT_EQ(present(col).size(), kept.size());
    for (size_t n = 0; n < kept.size(); n++) EXPECT_EQ(col_ent1(col, n + 1), 100 * kept[n] + k) << n;
  }
  EXPECT_EQ(set(info(u.rel, WHAT_REL_REL_MASKS)), (std::vector<TID>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(set(info(u.rel, WHAT_REL_REL_TUSCS)), (std::vector<TID>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(garbage(u.rel), std::vector<TID>{});
  EXPECT_EQ(rel_allocate_and_change(u.rel, 0, 1, 465), 9u);
  rel_check_cols(0, 0, "after renumbering");
}

TEST_F(RelGc, ReclamGivesUpLeadingFreeNumbers) {
  const URel u = make_rel(1, 10);
  GCB gc = nullptr;
  // Tuples begin at 1: nothing to give up.
  ASSERT_EQ(rel_gc_init(&gc, 21, 436), 0);
  EXPECT_EQ(rel_gc_unit(gc, u.rel, 450), 1);
  fini(gc);
  delete_committed(u.rel, {1, 2, 3, 4});
  pass(18, 436);
  ASSERT_EQ(set(info(u.rel, WHAT_REL_REL_TUSCS)).front(), 5u);
  ASSERT_EQ(rel_gc_init(&gc, 21, 436), 0);
  EXPECT_EQ(rel_gc_unit(gc, u.rel, 450), 3);
  fini(gc);
  // The numbers move down: the relation begins at tuple 1 again.
  const std::vector<TID> now = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(present(u.cols[0]), now);
  EXPECT_EQ(col_ent1(u.cols[0], 3), 700u);
  EXPECT_EQ(set(info(u.rel, WHAT_REL_REL_TUSCS)), now);
  EXPECT_EQ(set(info(u.rel, WHAT_REL_REL_MASKS)), now);
  EXPECT_EQ(rel_allocate_and_change(u.rel, 0, 1, 465), 7u);
}

TEST_F(RelGc, WholePassesAndTheSmallOne) {
  const URel u = make_rel(1, 6);
  delete_committed(u.rel, {6});
  rel_gc_i(18, 436);
  EXPECT_EQ(garbage(u.rel), std::vector<TID>{});
  EXPECT_EQ(present(u.cols[0]).size(), 5u);
  // The whole pass runs without the collector claim it could not take.
  EXPECT_EQ(rel_gc_pub_small_amount(RPU_FIRST_GEN), 10302);
  {
    RelLockGuard g(34);
    EXPECT_EQ(rdata.bggc_dbc, -1);
    EXPECT_EQ(rprof.op_count_since_gcinit[0], 1u);
  }
  EXPECT_EQ(env_->conn_gcing_mode, 0u);
  EXPECT_EQ(rpu_state(0), 4);
}

TEST_F(RelGc, ProfileCountsPassesAndEstimates) {
  const URel u = make_rel(1, 6);
  delete_committed(u.rel, {2});
  RPU_PROF before{};
  ASSERT_EQ(rel_dump_prof(&before), 0);
  EXPECT_EQ(before.estimated_garbage_ilevel[RGC_ATT], 1u);
  EXPECT_EQ(before.estimated_garbage[1], 1u);
  EXPECT_GE(before.obj_sparseness[4], 1u);
  pass(18, 436);
  RPU_PROF after{};
  ASSERT_EQ(rel_dump_prof(&after), 0);
  EXPECT_EQ(after.op_count_since_mount[0], before.op_count_since_mount[0] + 1);
  EXPECT_EQ(after.op_count_since_gcinit[0], 1u);
  EXPECT_EQ(after.op_count_since_gcinit[1], 1u);
  EXPECT_EQ(after.cur_units_gcd[RGC_ATT][3], 1u);
  EXPECT_EQ(after.acc_units_gcd[RGC_ATT][3], before.acc_units_gcd[RGC_ATT][3] + 1);
  EXPECT_EQ(after.cur_units_gcd[RGC_TRANS][1], 1u);
  EXPECT_EQ(after.estimated_garbage_ilevel[RGC_ATT], 0u);
  EXPECT_NE(after.time_at_gc_ilevel[RGC_ATT], 0u);
  // Gc init resets what counts since the pass's start.
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 17, 433), 0);
  EXPECT_EQ(units(RGC_ATT, 3), 0u);
  fini(gc);
}

// A permanent string domain of the first generation with n values; its
// entities in ents.
DID make_dom(int n, std::vector<EID>& ents, EID otype = OT_PERMANENT) {
  const CID col = dom_create(1, 169);
  const DID dom = rel_allocate_and_change(DOM_REL, 0, 0, 465);
  {
    ObjColShared lock;
    rel_att_ass1(DOM_REL_COLS, dom, col);
  }
  rel_att_ass1(DOM_REL_OTYPES, dom, otype);
  for (int k = 0; k < n; k++) {
    const std::string text = "value" + std::to_string(k);
    VAL v{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
    ents.push_back(dom_ent1(col, 194, &v));
  }
  return dom;
}

std::vector<EID> dom_entities(DID dom) {
  const CID col = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
  const CID s = rcol_get_temp(18);
  dom_exist(s, col);
  std::vector<EID> v;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(s, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  rcol_free_temp(s);
  return v;
}

TEST_F(RelGc, DomainUnitsKeepWhatIsNamed) {
  struct Case {
    const char* name;
    EID otype;
    ARG level, mode;
    bool reclaimed;
  } cases[] = {
      {"batch", OT_PERMANENT, 19, 436, true},
      {"one by one", OT_PERMANENT, 19, 435, true},
      {"light batch", OT_PERMANENT, 19, 434, true},
      {"full gc at 19", OT_PERMANENT | RGC_OT_FULLGC, 19, 436, false},
      {"full gc at 20", OT_PERMANENT | RGC_OT_FULLGC, 20, 436, true},
      {"no gc", OT_PERMANENT | OT_NOGC, 21, 436, false},
  };
  // The first generation has no default columns until a commit brings them.
  for (AID a : {ATT_REL_DEFAULTS, DOM_REL_DEFAULTS}) rcol_ass1(ATT_REL_COLS, a, rcol_create(RPU_SCOPE_SYS, 19));
  rel_env_update(RPU_FIRST_GEN, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EID> e;
    const DID dom = make_dom(6, e, c.otype);
    const URel u = make_rel(1, 3, dom);
    rcol_ass1(u.cols[0], 1, e[0]);
    rcol_ass1(u.cols[0], 2, e[1]);
    rcol_ass1(u.cols[0], 3, e[0]);
    rel_att_ass1(ATT_REL_DEFAULTS, u.atts[0], e[2]);
    rel_att_ass1(DOM_REL_DEFAULTS, dom, e[3]);
    rel_set_doms_garbits(DOM_REL, 0, dom);
    rel_gc_i(c.level, c.mode);
    rel_env_update(RPU_FIRST_GEN, 1);
    const std::vector<EID> kept(e.begin(), e.begin() + 4);
    EXPECT_EQ(dom_entities(dom), c.reclaimed ? kept : e);
    const CID garbits = rgc_val(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS));
    EXPECT_EQ(rgc_val(rcol_ent1(garbits, dom)) != 0, (c.otype & (OT_NOGC | RGC_OT_FULLGC)) != 0 && !c.reclaimed);
    rel_set_doms_garbits(DOM_REL, 0, dom);
    rcol_ass1(garbits, dom, 0);
  }
}

TEST_F(RelGc, MountAfterACrashSweepsLostColumns) {
  const CID lost = rcol_create(RPU_SCOPE_SYS, 20);
  rcol_ass1(lost, 1, 5);
  rcol_checkpoint();
  crash_close();
  ASSERT_EQ(rel_mount(path_.c_str(), 418), 0);
  ASSERT_GE(attach(), 0);
  EXPECT_TRUE(rpu_is_status(col_info(lost, 33)));
  rel_check_cols(0, 0, "after the mount");
  RPU_PROF p{};
  ASSERT_EQ(rel_dump_prof(&p), 0);
  EXPECT_EQ(p.mountofcrashedf, 1u);
  EXPECT_EQ(p.cur_units_gcd[RGC_COLS][3], 1u);
  EXPECT_FALSE(rel_db_active(0));
}

// A 417 mount after an unclean stop keeps its open transactions but
// removes what the stopped mount worked with (its garbage list, lock and
// access columns) and every other permanent column nothing names: crash
// after crash the object count stays, and the column check passes.
TEST_F(RelGc, A417MountAfterACrashSweepsTheStoppedMountsColumns) {
  const CID lost = rcol_create(RPU_SCOPE_SYS, 20);
  rcol_ass1(lost, 1, 5);
  rcol_checkpoint();
  crash_close();
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  ASSERT_GE(attach(), 0);
  EXPECT_TRUE(rpu_is_status(col_info(lost, 33)));
  const int64_t objs = col_obj_cnt();
  for (int crash = 0; crash < 3; crash++) {
    crash_close();
    ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
    ASSERT_GE(attach(), 0);
    EXPECT_EQ(col_obj_cnt(), objs) << crash;
    rel_check_cols(0, 0, "after the mount");
  }
  RPU_PROF p{};
  ASSERT_EQ(rel_dump_prof(&p), 0);
  EXPECT_EQ(p.mountofcrashedf, 1u);
  EXPECT_EQ(p.cur_units_gcd[RGC_COLS][3], 1u);
  EXPECT_EQ(p.cur_units_gcd[RGC_PUB][1] + p.cur_units_gcd[RGC_PUB][3], 0u);

  // A transaction open at the stop keeps the column it wrote.
  rel_env_update(RPU_FIRST_GEN, 1);
  const URel u = make_rel(1, 2);
  rcol_checkpoint();
  rel_env_update(0, 1);
  const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
  ASSERT_FALSE(rpu_is_status(x));
  ASSERT_EQ(rel_test_assign1(u.rel, u.atts[0], 1, 99), 0);
  rcol_checkpoint();
  crash_close();
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  attach_tran(x);
  rel_check_cols(0, 0, "with the transaction");
  EXPECT_EQ(rgc_val(col_ent1(info(u.atts[0], WHAT_ATT_REL_COLS), 1)), 99u);
  EXPECT_EQ(rgc_val(col_ent1(info(u.atts[0], WHAT_ATT_REL_COLS), 2)), 200u);
  EXPECT_EQ(rel_rollback(0), 0);
}

// A full pass finds the removed rows itself; a light one takes them from
// the garbage marks, and without the column sweep removes the columns the
// generation's own system attributes named at them.
TEST_F(RelGc, SysrelReclaimsARemovedRelation) {
  for (ARG mode : {436u, 433u}) {
    SCOPED_TRACE(mode);
    const URel u = make_rel(2, 3);
    const CID tusc = info(u.rel, WHAT_REL_REL_TUSCS), mask = info(u.rel, WHAT_REL_REL_MASKS);
    for (AID a : u.atts) ASSERT_EQ(rel_delete_and_change(ATT_REL, 0, a, 0), 0);
    ASSERT_EQ(rel_delete_and_change(REL_REL, 0, u.rel, 0), 0);
    if (mode == 433) {
      const CID atts = sel_of(u.atts);
      rel_set_rels_garbage(0, ATT_REL, atts, 0);
      rcol_free_temp(atts);
      rel_set_rels_garbage(0, REL_REL, 0, u.rel);
    }
    rel_gc_i(17, mode);
    rel_env_update(RPU_FIRST_GEN, 1);
    const auto exists = [](CID c) { return !rpu_is_status(col_info(c, 33)); };
    for (CID c : {tusc, mask, u.cols[0], u.cols[1]}) EXPECT_FALSE(exists(c)) << c;
    EXPECT_EQ(rgc_val(col_ent1(REL_REL_TUSCS, u.rel)), 0u);
    EXPECT_EQ(units(RGC_SYSREL, 3), 2u);  // REL_REL and ATT_REL
    EXPECT_EQ(garbage(REL_REL), std::vector<TID>{});
    rel_check_cols(0, 0, "after a removed relation");
    // Their numbers are free again.
    CID m = 0, col = 0;
    EXPECT_EQ(rel_create_rel_i(&m, OT_USER | OT_PERMANENT), u.rel);
    EXPECT_EQ(rel_create_att_i(&col, u.rel, 0, OT_USER | OT_PERMANENT, 65), u.atts[0]);
  }
}

TEST_F(RelGc, DictionaryKeepsTheWordsOfItsTextIndexes) {
  std::vector<EID> words;
  const DID dict = make_dom(0, words, OT_PERMANENT | OT_DICT);
  const CID dcol = info(dict, WHAT_DOM_REL_COLS);
  for (const char* w : {"car", "boat", "zebra", "auto"}) {
    VAL v{std::strlen(w), reinterpret_cast<const uint8_t*>(w)};
    words.push_back(dom_ent1(dcol, 194, &v));
  }
  std::vector<EID> none;
  const DID txt = make_dom(0, none, OT_PERMANENT);
  const CID tcol = dom_create(1, 161);
  {
    ObjColShared lock;
    rel_att_ass1(DOM_REL_COLS, txt, tcol);
  }
  const std::string doc = "car boat";
  VAL d{doc.size(), reinterpret_cast<const uint8_t*>(doc.data())};
  ASSERT_FALSE(rpu_is_status(dom_ent1(tcol, 194, &d)));
  ASSERT_EQ(dom_lob2txt(tcol, dcol, 0, 209), 0);
  rel_set_otype(0, txt, DOM_REL, OT_TEXT);
  rel_att_ass1(DOM_REL_AUX, txt, dict);
  rel_set_doms_garbits(DOM_REL, 0, dict);
  pass(19, 436);
  EXPECT_EQ(units(RGC_DICT, 3), 1u);
  EXPECT_EQ(dom_entities(dict), (std::vector<EID>{words[0], words[1]}));
}

// Another connection meeting the running unit's access interrupts it and
// waits; whichever comes first, the garbage is kept or reclaimed whole and
// the collector's deadline is its own again.
TEST_F(RelGc, AnotherConnectionInterruptsTheRunningUnit) {
  // The back-off's seconds become tens of milliseconds: short, yet over a
  // second in all, so that a loaded machine still lets the unit see the
  // interruption before the requester gives up.
  rel_set_sleep_for_test([](uint32_t sec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * sec));
    return 0;
  });
  constexpr TID rows = 3000;
  const URel u = make_rel(4, rows);
  std::vector<TID> dead;
  for (TID t = 3; t <= rows; t += 3) dead.push_back(t);
  delete_committed(u.rel, dead);
  const int me = attached_.front();
  const int two = attach();
  ASSERT_GE(two, 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
  GCB gc = nullptr;
  ASSERT_EQ(rel_gc_init(&gc, 18, 436), 0);
  std::atomic<int> got{1};
  std::atomic<bool> units_done{false};
  std::thread b([&] {
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(two)), 0);
    // Until the unit holds the relation exclusively (the lock word's
    // writer bit), or the pass is over (its units may all run before this
    // thread first looks).
    for (;;) {
      {
        RelLockGuard g(34);
        const EID w = col_ent1(rdata.lockcol_rels_access, u.rel);
        if ((!rpu_is_status(w) && (w & 0x80) != 0) || rdata.bggc_dbc == -1 || units_done) break;
      }
      std::this_thread::yield();
    }
    got = rel_access(u.rel, REL_ACC_REL, REL_ACC_SHARED);
    rel_access(u.rel, REL_ACC_REL, REL_ACC_RELEASE);
  });
  std::vector<int> rcs;
  for (int n = 0; n < 50; n++) {
    const int rc = rel_gc_unit(gc, 0, 0);
    rcs.push_back(rc);
    if (rc <= 0) break;
  }
  units_done = true;
  b.join();
  fini(gc);
  rel_set_sleep_for_test(nullptr);
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(env_->conn_toeval, 0u);
  const bool reclaimed = std::find(rcs.begin(), rcs.end(), 3) != rcs.end();
  EXPECT_EQ(present(u.cols[3]).size(), reclaimed ? rows - dead.size() : rows);
  EXPECT_EQ(garbage(u.rel).empty(), reclaimed);
  // The next pass finds what was left.
  pass(18, 436);
  EXPECT_EQ(present(u.cols[3]).size(), rows - dead.size());
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(two)), 0);
  detach(two);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(me)), 0);
}

}  // namespace
}  // namespace rgc_test
