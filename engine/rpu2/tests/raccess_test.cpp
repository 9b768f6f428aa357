// Object access between two connections, the back-off against a running
// collector unit on the replaced clock and sleep, the collector's lock
// table, the load bits, and the per-connection check of the lock order.
#include <atomic>
#include <functional>
#include <thread>

#include "engine/cpu2/cpu_abort.h"
#include "engine/rpu2/tests/rel_fixture.h"

namespace raccess_test {
namespace {

class RelAccess : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    rel_test_now = 1000;
    col_set_clock(rel_test_clock);
    a_ = static_cast<uint32_t>(mount_attach());
    ea_ = rel_get_env();
    b_ = static_cast<uint32_t>(attach());
    eb_ = rel_get_env();
    on(a_);
  }
  void TearDown() override {
    rel_set_sleep_for_test(nullptr);
    {
      RelLockGuard g(34);
      rdata.bggc_dbc = -1;
      rdata.bggc_env = nullptr;
      rdata.bggc_interrupted_f = 0;
    }
    col_set_clock(nullptr);
    RelTest::TearDown();
  }
  static void on(uint32_t dbc) { ASSERT_EQ(col_setdbcnum(dbc), 0); }
  // The lock word of a relation: readers, or 0x80 and the writer's session.
  static EID word(EID rel) { return val(col_ent1(rdata.lockcol_rels_access, rel)); }
  static EID dword(EID dom) { return val(col_ent1(rdata.lockcol_doms_access, dom)); }
  static EID val(EID v) { return rpu_is_status(v) ? 0 : v; }
  // The collector runs a unit on connection b.
  void collector_runs_on_b() {
    RelLockGuard g(34);
    rdata.bggc_dbc = static_cast<int>(b_);
    rdata.bggc_env = eb_;
    rdata.bggc_interrupted_f = 0;
  }
  uint32_t a_ = 0, b_ = 0;
  RPU_ENV* ea_ = nullptr;
  RPU_ENV* eb_ = nullptr;
};

TEST_F(RelAccess, SharedAndExclusiveBetweenTwoConnections) {
  EXPECT_EQ(rel_access(200, 33, 19), 0);
  EXPECT_EQ(rel_access(200, 33, 19), 0);  // held: locked once
  EXPECT_EQ(word(200), 1u);
  EXPECT_EQ(tuples(ea_->conn_rels_access), (std::vector<TID>{200}));
  on(b_);
  EXPECT_EQ(rel_access(200, 33, 19), 0);
  EXPECT_EQ(word(200), 2u);
  EXPECT_EQ(rel_access(202, 33, 19), 0);
  EXPECT_EQ(rel_access(201, 33, 21), 0);
  EXPECT_EQ(word(201), 0x80u | b_);
  EXPECT_EQ(rel_access(201, 33, 21), 0);  // held exclusively: nothing changes
  EXPECT_EQ(word(201), 0x80u | b_);
  on(a_);
  EXPECT_EQ(rel_access(201, 33, 19), RPU_E_LOCKED);
  EXPECT_EQ(rel_access(201, 33, 21), RPU_E_LOCKED);
  EXPECT_EQ(rel_access(202, 33, 21), RPU_E_LOCKED);
  EXPECT_EQ(tuples(ea_->conn_rels_access), (std::vector<TID>{200}));
  EXPECT_EQ(rel_access(200, 33, 17), 0);
  EXPECT_EQ(word(200), 1u);
  EXPECT_EQ(rel_access(200, 33, 17), RPU_E_NOT_HELD);
  // Domains have their own lock column and set.
  EXPECT_EQ(rel_access(200, 35, 21), 0);
  EXPECT_EQ(dword(200), 0x80u | a_);
  EXPECT_EQ(tuples(ea_->conn_doms_access), (std::vector<TID>{200}));
  EXPECT_EQ(rel_access_vec(0, 200, 34, 19), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_access(200, 35, 18), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_locks_held(), 0u);
}

TEST_F(RelAccess, ExclusiveSetWithABusyThirdLeavesNothingLocked) {
  on(b_);
  ASSERT_EQ(rel_access(203, 33, 19), 0);
  on(a_);
  const CID set = sel_of({201, 202, 203});
  EXPECT_EQ(rel_access_vec(set, 0, 33, 21), RPU_E_LOCKED);
  EXPECT_EQ(word(201), 0u);
  EXPECT_EQ(word(202), 0u);
  EXPECT_EQ(word(203), 1u);
  EXPECT_TRUE(tuples(ea_->conn_rels_access).empty());
  // Held members are skipped, the others locked in order.
  ASSERT_EQ(rel_access(202, 33, 21), 0);
  on(b_);
  ASSERT_EQ(rel_access(203, 33, 17), 0);
  on(a_);
  EXPECT_EQ(rel_access_vec(set, 0, 33, 21), 0);
  for (EID r : {201, 202, 203}) EXPECT_EQ(word(r), 0x80u | a_) << r;
  EXPECT_EQ(tuples(ea_->conn_rels_access), (std::vector<TID>{201, 202, 203}));
  EXPECT_EQ(rel_access_rel_and_deps(204, 21), 0);  // no views: the relation alone
  EXPECT_EQ(word(204), 0x80u | a_);
}

TEST_F(RelAccess, RequestsThatLockNothing) {
  struct Case {
    const char* name;
    EID obj;
    ARG what;
    EID keep_access, state;
  };
  const Case cases[] = {
      {"REL_REL", REL_REL, 21, 1, 4},   {"ATT_REL", ATT_REL, 19, 1, 4}, {"DOM_REL", DOM_REL, 21, 1, 4},
      {"without keep-access", 300, 21, 0, 4}, {"state 3", 300, 21, 1, 3},     {"state 6", 300, 19, 1, 6},
      {"release in state 6", 300, 17, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ea_->conn_keep_access_f = c.keep_access;
    rpu_state_set_for_test(static_cast<UINT>(c.state));
    EXPECT_EQ(rel_access(c.obj, 33, c.what), 0);
    rpu_state_set_for_test(4);
    ea_->conn_keep_access_f = 1;
    EXPECT_EQ(word(c.obj), 0u);
    EXPECT_TRUE(tuples(ea_->conn_rels_access).empty());
  }
  // State 5 (a pass beside queries) takes access.
  rpu_state_set_for_test(5);
  EXPECT_EQ(rel_access(300, 33, 21), 0);
  rpu_state_set_for_test(4);
  EXPECT_EQ(word(300), 0x80u | a_);
  // Without keep-access a release still releases.
  ea_->conn_keep_access_f = 0;
  EXPECT_EQ(rel_access(300, 33, 17), 0);
  ea_->conn_keep_access_f = 1;
  EXPECT_EQ(word(300), 0u);
}

TEST_F(RelAccess, Releases) {
  ASSERT_EQ(rel_access_vec(sel_of({1, 3}), 0, 33, 19), 0);
  EXPECT_EQ(rel_access(2, 33, 17), RPU_E_NOT_HELD);
  const CID part = sel_of({1, 2, 3});
  EXPECT_EQ(rel_access_vec(part, 0, 33, 17), RPU_E_NOT_HELD);  // the held ones go anyway
  EXPECT_EQ(word(1), 0u);
  EXPECT_EQ(word(3), 0u);
  EXPECT_TRUE(tuples(ea_->conn_rels_access).empty());
  ASSERT_EQ(rel_access_vec(sel_of({5, 6}), 0, 33, 21), 0);
  EXPECT_EQ(rel_access_vec(sel_of({5, 6}), 0, 33, 17), 0);
  // Everything on both kinds.
  ASSERT_EQ(rel_access_vec(sel_of({7, 8}), 0, 33, 21), 0);
  ASSERT_EQ(rel_access_vec(sel_of({7, 9}), 0, 35, 19), 0);
  on(b_);
  ASSERT_EQ(rel_access(9, 35, 19), 0);
  on(a_);
  EXPECT_EQ(rel_access_vec(0, 0, 0, 17), 0);
  for (EID o : {5, 6, 7, 8}) EXPECT_EQ(word(o), 0u) << o;
  EXPECT_EQ(dword(7), 0u);
  EXPECT_EQ(dword(9), 1u);  // b's stays
  EXPECT_TRUE(tuples(ea_->conn_rels_access).empty());
  EXPECT_TRUE(tuples(ea_->conn_doms_access).empty());
  EXPECT_EQ(rel_access_vec(0, 0, 0, 17), 0);  // nothing held: nothing to do
}

#ifndef NDEBUG
TEST_F(RelAccess, ExclusiveOverOwnSharedHoldIsFatal) {
  ASSERT_EQ(rel_access(400, 33, 19), 0);
  EXPECT_FATAL(rel_access(400, 33, 21), "rel_access_i\\(400\\): exclusive request over the connection's shared hold");
  EXPECT_FATAL(rel_access_vec(sel_of({399, 400}), 0, 33, 21), "rel_access_i\\(400\\)");
}
#endif

// ---- the back-off ----
struct Sleeps {
  std::vector<uint32_t> secs;
  std::function<void(size_t)> at;  // after the n-th sleep (1-based)
  bool held34 = false;
};
Sleeps* g_sleeps = nullptr;

int fake_sleep(uint32_t sec) {
  g_sleeps->secs.push_back(sec);
  if (rel_locks_held() & (1u << 8)) g_sleeps->held34 = true;
  rel_test_now += sec;
  if (g_sleeps->at) g_sleeps->at(g_sleeps->secs.size());
  return 0;
}

TEST_F(RelAccess, BackOffAgainstARunningCollectorUnit) {
  const std::vector<uint32_t> all = {1, 2, 4, 8, 16, 32, 64};
  struct Case {
    const char* name;
    size_t free_after;  // b releases after this sleep; 0 never
    EID deadline;       // a's deadline; 0 none (now is 1000)
    size_t leave_after; // the layer leaves state 4 after this sleep; 0 never
    int rc;
    std::vector<uint32_t> secs;
  };
  const Case cases[] = {
      {"gives up after the eighth retry", 0, 0, 0, RPU_E_LOCKED, all},
      {"free after the first sleep", 1, 0, 0, 0, {1}},
      {"free after the last sleep", 7, 0, 0, 0, all},
      {"a deadline ends the retries", 0, 1010, 0, RPU_E_LOCKED, {1, 2, 4, 8}},
      {"a deadline already passed", 0, 1000, 0, RPU_E_LOCKED, {}},
      {"the layer leaves state 4", 0, 0, 3, 0, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rel_test_now = 1000;
    on(b_);
    ASSERT_EQ(rel_access(500, 33, 21), 0);
    eb_->conn_toeval = 1100;
    collector_runs_on_b();
    on(a_);
    ea_->conn_toeval = c.deadline;
    Sleeps s;
    s.at = [&](size_t n) {
      if (n == c.free_after) {
        on(b_);
        ASSERT_EQ(rel_access(500, 33, 17), 0);
        on(a_);
      }
      if (n == c.leave_after) rpu_state_set_for_test(3);
    };
    g_sleeps = &s;
    rel_set_sleep_for_test(fake_sleep);
    EXPECT_EQ(rel_access(500, 33, 19), c.rc);
    rpu_state_set_for_test(4);
    EXPECT_EQ(s.secs, c.secs);
    EXPECT_FALSE(s.held34);
    // The first conflict interrupted the unit: its deadline is now.
    EXPECT_EQ(rdata.bggc_interrupted_f, 1);
    EXPECT_EQ(eb_->conn_toeval, 1000u);
    EXPECT_EQ(rdata.bggc_old_toeval, 1100u);
    const bool got = c.rc == 0 && c.leave_after == 0;
    EXPECT_EQ(word(500), got ? 1u : (c.free_after ? 0u : 0x80u | b_));
    EXPECT_EQ(tuples(ea_->conn_rels_access), got ? std::vector<TID>{500} : std::vector<TID>{});
    EXPECT_EQ(rel_locks_held(), 0u);
    if (got) {
      EXPECT_EQ(rel_access(500, 33, 17), 0);
    }
    on(b_);
    if (!c.free_after) {
      EXPECT_EQ(rel_access(500, 33, 17), 0);
    }
    on(a_);
  }
  g_sleeps = nullptr;
}

TEST_F(RelAccess, NoBackOffWithoutACollectorOrOnIt) {
  Sleeps s;
  g_sleeps = &s;
  rel_set_sleep_for_test(fake_sleep);
  on(b_);
  ASSERT_EQ(rel_access(600, 33, 21), 0);
  on(a_);
  EXPECT_EQ(rel_access(600, 33, 19), RPU_E_LOCKED);  // no collection runs
  // The collecting connection itself is not held up.
  {
    RelLockGuard g(34);
    rdata.bggc_dbc = static_cast<int>(a_);
    rdata.bggc_env = ea_;
  }
  EXPECT_EQ(rel_access(600, 33, 19), RPU_E_LOCKED);
  EXPECT_TRUE(s.secs.empty());
  EXPECT_EQ(rdata.bggc_interrupted_f, 0);
  g_sleeps = nullptr;
}

// ---- locks ----
TEST_F(RelAccess, CollectorLockTable) {
  struct Case {
    ARG what, release;
    UINT place;  // bit in rel_locks_held
    bool write;
  };
  const Case cases[] = {{129, 135, 4, false}, {130, 136, 4, true}, {131, 137, 3, false},
                        {132, 138, 3, true},  {133, 139, 6, false}, {134, 140, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rel_bggc_access(0, c.what, "test");
    const UINT n = c.place == 4 ? 7 : c.place == 3 ? 8 : 6;
    int other_reads = -1;
    std::thread([&] {
      other_reads = corrwl_tryrdlock(n);
      if (other_reads) corrwl_unlock(n);
    }).join();
    EXPECT_EQ(other_reads, c.write ? 0 : 1);
#ifdef CORVANE_LOCKCHECK
    EXPECT_EQ(rel_locks_held(), 1u << c.place);
#endif
    rel_bggc_access(0, c.release, "test");
    EXPECT_EQ(rel_locks_held(), 0u);
  }
  for (ARG other : {0u, 128u, 141u}) rel_bggc_access(0, other, "test");
  EXPECT_EQ(rel_locks_held(), 0u);
}

#ifdef CORVANE_LOCKCHECK
TEST_F(RelAccess, LockOrderInOneConnection) {
  // The whole order nested, then undone.
  const std::pair<UINT, UINT> order[] = {{0, 10}, {40, 0}, {39, 0}, {0, 8}, {0, 7},
                                         {38, 0}, {0, 6},  {37, 0}, {34, 0}};
  for (auto [m, r] : order) rel_lock(m, r, 0, "test");
  EXPECT_EQ(rel_locks_held(), 0x1FFu);
  for (size_t k = std::size(order); k-- > 0;) rel_unlock(order[k].first, order[k].second, "test");
  EXPECT_EQ(rel_locks_held(), 0u);
  {
    RelLockGuard g7(0, 7);
    RelLockGuard again(0, 7);  // a second shared hold of a lock that cannot wait
  }
  {
    // A transaction holds lock 10 throughout; a translation extends a
    // domain under mutex 35 beside it.
    RelLockGuard g10(0, 10);
    RelLockGuard g35(35);
  }
  struct Bad {
    std::pair<UINT, UINT> held, taken;
    const char* msg;
  };
  const Bad bad[] = {
      {{34, 0}, {40, 0}, "taking mutex 40 while holding mutex 34"},
      {{40, 0}, {0, 10}, "taking read-write lock 10 while holding mutex 40"},
      {{0, 7}, {0, 8}, "taking read-write lock 8 while holding read-write lock 7"},
      {{0, 6}, {38, 0}, "taking mutex 38 while holding read-write lock 6"},
      {{34, 0}, {37, 0}, "taking mutex 37 while holding mutex 34"},
      {{35, 0}, {34, 0}, "taking mutex 34 while holding mutex 35"},
      {{0, 8}, {35, 0}, "taking mutex 35 while holding read-write lock 8"},
      {{0, 10}, {0, 10}, "taking read-write lock 10 while holding read-write lock 10"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.msg);
    EXPECT_FATAL(
        {
          rel_lock(b.held.first, b.held.second, 0, "held");
          rel_lock(b.taken.first, b.taken.second, 0, "taker");
        },
        std::string("rel_lock\\(taker\\): lock order: ") + b.msg);
  }
}

TEST_F(RelAccess, LockOrderFollowsTheConnection) {
  // Mutex 40 taken by a here is a's on another thread too, and released
  // there; b's record is its own.
  rel_lock(40, 0, 1, "test");
  EXPECT_EQ(rel_locks_held(), 1u << 1);
  on(b_);
  EXPECT_EQ(rel_locks_held(), 0u);
  { RelLockGuard g10(0, 10); }
  std::thread([&] {
    ASSERT_EQ(col_setdbcnum(a_), 0);
    EXPECT_EQ(rel_locks_held(), 1u << 1);
  }).join();
  on(a_);
  EXPECT_FATAL(rel_lock(0, 10, 0, "taker"), "lock order: taking read-write lock 10 while holding mutex 40");
  std::thread([&] {
    ASSERT_EQ(col_setdbcnum(a_), 0);
    rel_unlock(40, 0, "test");
    EXPECT_EQ(rel_locks_held(), 0u);
  }).join();
  on(a_);
  EXPECT_EQ(rel_locks_held(), 0u);
  // A thread leaving its session keeps what it holds (attach and detach).
  rel_lock(40, 0, 1, "test");
  rel_lockrec_to_thread();
  on(b_);
  EXPECT_EQ(rel_locks_held(), 1u << 1);
  rel_unlock(40, 0, "test");
  EXPECT_EQ(rel_locks_held(), 0u);
  on(a_);
  EXPECT_EQ(rel_locks_held(), 0u);
  // A thread whose session another thread took over still attaches.
  std::thread([&] { ASSERT_EQ(col_setdbcnum(a_), 0); }).join();
  EXPECT_GE(attach(), 0);
  EXPECT_EQ(rel_locks_held(), 0u);
  on(a_);
}
#endif

// ---- load bits ----
TEST_F(RelAccess, LoadBits) {
  rel_env_update(RPU_FIRST_GEN, 1);
  // Two hand-made domains, a permanent one and a temporary one; the load
  // bits are one global column.
  rcol_ass1(rel_mask_col(DOM_REL), 5, 1);
  rcol_ass1(rel_mask_col(DOM_REL), 6, 1);
  rcol_ass1(col_of(DOM_REL_OTYPES), 5, OT_PERMANENT);
  rcol_ass1(col_of(DOM_REL_OTYPES), 6, OT_DOM_0100);
  rel_assign_loadbit(5, 35, 1);
  rel_assign_loadbit(6, 35, 1);
  EXPECT_EQ(val(col_ent1(DOM_REL_LOADBITS, 5)), 1u);
  EXPECT_EQ(val(col_ent1(DOM_REL_LOADBITS, 6)), 0u);
  rel_assign_loadbit(5, 35, 0);
  EXPECT_EQ(val(col_ent1(DOM_REL_LOADBITS, 5)), 0u);
  // The first generation has no column of REL_REL_LOADBITS, and a public
  // generation gets no own one: nothing to clear, a bit to set is misuse.
  rel_assign_loadbit(REL_REL, 33, 0);
  EXPECT_FATAL(rel_assign_loadbit(REL_REL, 33, 1), "rel_assign_loadbit\\(4 33\\): no column");
}

}  // namespace
}  // namespace raccess_test
