// The bracket of a bulk load: its refusals (each one giving mutex 40 back),
// a load beside queries waiting for the working connections' quiet periods
// and letting new ones run without lock 10, also those that leave a quiet
// period while the load is on its way to state 5.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rloadbr_test {
namespace {

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

class RelLoadBracket : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }
  static bool lock40_free() {
    std::lock_guard<std::mutex> l(rel_lock40.m);
    return !rel_lock40.writer;
  }
  static bool lock10_exclusive() {
    std::lock_guard<std::mutex> l(rel_lock10.m);
    return rel_lock10.writer;
  }
  static bool lock10_writer_waiting() {
    std::lock_guard<std::mutex> l(rel_lock10.m);
    return rel_lock10.writers_waiting != 0;
  }
  static XID begin(ARG type = XTYPE_ORDINARY) {
    if (type == XTYPE_ORDINARY) return rel_create_tran(0, type, ISOLA_131, BASE_FIXED, PERM_READWRITE);
    return rel_create_tran(0, type, ISOLA_129, BASE_FIXED, PERM_READWRITE);
  }
  static UINT state() { return static_cast<UINT>(rpu_state(0)); }
  // The first generation's column of system attribute a.
  static CID col_of_first(AID a) { return rcol_ent1(rcol_ent1(GEN_REL_SEEDCOLS, RPU_FIRST_GEN), a); }
  // Ends an open load by hand on connection n (its end needs the indexing
  // check): state 4, the flag and, beside queries, lock 10.
  void abandon_load(int n) {
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(n)), 0);
    if (state() == 5) rel_unlock(0, 10, "test");
    rpu_state_set_for_test(4);
    rel_get_env()->conn_init_loading_f = 0;
  }
};

TEST_F(RelLoadBracket, InitRefusalsGiveTheLocksBack) {
  const int a = open_new();
  const int b = attach();
  ASSERT_FALSE(rpu_is_status(begin()));
  rel_tran_quiet_init();
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(rel_load_init(482), RPU_E_DB_ACTIVE);
  EXPECT_EQ(rel_load_init(481), RPU_E_DB_ACTIVE);
  EXPECT_EQ(state(), 4u);
  EXPECT_FALSE(lock10_exclusive());
  (void)b;
  open_new();

  struct Case {
    UINT state;
    ARG mode;
    int want;
  } cases[] = {
      {4, 480, RPU_E_BAD_CODE}, {5, 481, RPU_E_BUSY}, {5, 482, RPU_E_BUSY},
      {6, 481, RPU_E_BUSY},     {6, 482, RPU_E_BUSY}, {3, 482, RPU_E_NOT_ATTACHED},
  };
  for (const Case& c : cases) {
    rpu_state_set_for_test(c.state);
    EXPECT_EQ(rel_load_init(c.mode), c.want) << c.state << " " << c.mode;
    EXPECT_EQ(state(), c.state);
    rpu_state_set_for_test(4);
    EXPECT_TRUE(lock40_free());
    EXPECT_FALSE(lock10_exclusive());
    EXPECT_EQ(rel_get_env()->conn_init_loading_f, 0u);
  }
  // A thread without a connection.
  int none = 0;
  std::thread([&] { none = rel_load_init(482); }).join();
  EXPECT_EQ(none, RPU_E_NOT_ATTACHED);
  EXPECT_TRUE(lock40_free());
}

TEST_F(RelLoadBracket, FiniRefusalsKeepTheLoadOpenAndMutex40Free) {
  const int a = open_new();
  EXPECT_EQ(rel_load_fini(), RPU_E_NO_LOAD);
  ASSERT_EQ(rel_load_init(482), 0);
  EXPECT_EQ(state(), 6u);
  EXPECT_EQ(rel_get_env()->conn_init_loading_f, 1u);
  EXPECT_EQ(rel_load_init(482), RPU_E_BUSY);

  const int b = attach();
  EXPECT_EQ(rel_load_fini(), RPU_E_NOT_LOADER);
  EXPECT_TRUE(lock40_free());
  // In an exclusive load any connection may begin a load transaction.
  EXPECT_FALSE(rpu_is_status(begin(XTYPE_LOAD)));
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  {
    RelLockGuard g(34);
    rdata.bggc_dbc = b;
  }
  EXPECT_EQ(rel_load_fini(), RPU_E_DB_ACTIVE);
  {
    RelLockGuard g(34);
    rdata.bggc_dbc = -1;
  }
  EXPECT_TRUE(lock40_free());
  // The loader's own load transaction: accepted in the load, refused as
  // open at its end.
  EXPECT_EQ(st(begin(XTYPE_LOAD_SHARED)), RPU_E_NOT_ALLOWED);
  ASSERT_FALSE(rpu_is_status(begin(XTYPE_LOAD)));
  EXPECT_EQ(rel_load_fini(), RPU_E_HAS_TRAN);
  EXPECT_TRUE(lock40_free());
  rpu_state_set_for_test(3);
  EXPECT_EQ(rel_load_fini(), RPU_E_NOT_ATTACHED);
  rpu_state_set_for_test(6);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(state(), 6u);
  EXPECT_EQ(rel_get_env()->conn_init_loading_f, 1u);
  abandon_load(a);
}

// Any transaction makes the database active, so the working connections a
// load beside queries waits for are those between requests outside a quiet
// period; transactions begun during the load run without lock 10.
TEST_F(RelLoadBracket, BesideQueriesWaitsForQuietPeriods) {
  const int a = open_new();
  rel_tran_quiet_fini_i();
  ASSERT_EQ(rel_get_env()->conn_holds10, 1);
  const int loader = attach();
  std::atomic<int> rc{1};
  std::thread t([&] {
    col_setdbcnum(static_cast<uint32_t>(loader));
    rc = rel_load_init(481);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rc.load(), 1);  // waiting for a's hold on lock 10
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  rel_tran_quiet_init_i();
  t.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(state(), 5u);
  EXPECT_TRUE(lock10_exclusive());
  EXPECT_TRUE(lock40_free());
  ASSERT_FALSE(rpu_is_status(begin()));
  EXPECT_EQ(rel_get_env()->conn_holds10, 0);
  EXPECT_EQ(rel_tran_quiet_init(), 0);
  EXPECT_EQ(rel_tran_quiet_fini(), 0);
  EXPECT_EQ(rel_get_env()->conn_holds10, 0);
  EXPECT_EQ(rel_load_fini(), RPU_E_NOT_LOADER);
  EXPECT_TRUE(lock40_free());
  // Only the loader begins load transactions.
  attach();
  EXPECT_EQ(st(begin(XTYPE_LOAD_SHARED)), RPU_E_NOT_LOADER);
  abandon_load(loader);
}

// Lock 10 favours a waiting writer: a connection leaving its quiet period
// while the loader waits for the lock, or holds it before it has reached
// state 5, must not wait until the whole load has ended (the loader may be
// waiting for that connection's work), but run beside the load.
TEST_F(RelLoadBracket, AConnectionLeavingItsQuietPeriodMeanwhileRunsBesideTheLoad) {
  for (const bool loader_holds : {false, true}) {
    SCOPED_TRACE(loader_holds ? "the loader holding lock 10" : "the loader waiting for lock 10");
    const int a = open_new();
    const int loader = attach();
    const int c = attach();
    if (loader_holds) {
      // The loader stops between lock 10 and mutex 40.
      rel_lock40.wrlock();
    } else {
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
      rel_tran_quiet_fini_i();
      ASSERT_EQ(rel_get_env()->conn_holds10, 1);
    }
    std::atomic<int> init_rc{1};
    std::thread lt([&] {
      col_setdbcnum(static_cast<uint32_t>(loader));
      init_rc = rel_load_init(481);
    });
    while (!(loader_holds ? lock10_exclusive() : lock10_writer_waiting())) std::this_thread::yield();
    struct Seen {
      XID tran;
      UINT state;
      BOOL holds10;
    };
    std::promise<Seen> seen;
    std::future<Seen> began = seen.get_future();
    std::thread ct([&] {
      col_setdbcnum(static_cast<uint32_t>(c));
      const XID t = begin();
      seen.set_value(Seen{t, state(), rel_get_env()->conn_holds10});
    });
    // Most likely inside its request by now; the load goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (loader_holds) {
      rel_lock40.unlock();
    } else {
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
      rel_tran_quiet_init_i();
    }
    lt.join();
    EXPECT_EQ(init_rc.load(), 0);
    // A bound against a hang only: the loader ends the load if c is stuck.
    const bool ran = began.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ran) << "the connection waited for the end of the load";
    if (!ran) {
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(loader)), 0);
      EXPECT_EQ(rel_load_fini(), 0);
    }
    ct.join();
    const Seen s = began.get();
    EXPECT_FALSE(rpu_is_status(s.tran)) << st(s.tran);
    EXPECT_EQ(s.state, 5u);
    EXPECT_EQ(s.holds10, 0);
    if (!ran) continue;
    // The transaction runs and ends inside the load; the load then ends.
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0);
    EXPECT_EQ(rel_prepare(), 0);
    EXPECT_FALSE(rpu_is_status(rel_commit(209)));
    EXPECT_EQ(state(), 5u);
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(loader)), 0);
    EXPECT_EQ(rel_load_fini(), 0);
    EXPECT_EQ(state(), 4u);
    EXPECT_FALSE(lock10_exclusive());
    EXPECT_TRUE(lock40_free());
  }
}

// The end of a load runs the domain indexing check; a domain still in load
// form keeps the load open with mutex 40 free, and the end after its
// indexing succeeds.
TEST_F(RelLoadBracket, EndRefusedUntilTheLoadedDomainIsIndexed) {
  constexpr uint64_t LOADFORM = 0x04000000;
  const int a = open_new();
  RPU_ENV* e = rel_get_env();
  // Domain 1 of the first generation, made by hand.
  constexpr DID d = 1;
  const CID dcol = dom_create(RPU_SCOPE_SYS, 161);
  ASSERT_FALSE(rpu_is_status(dcol));
  rcol_ass1(DOM_REL_COLS, d, dcol);
  rcol_ass1(rel_tusc_col(DOM_REL), d, 1);
  rcol_ass1(rcol_ent1(col_of_first(REL_REL_MASKS), DOM_REL), d, 1);
  ASSERT_EQ(rel_load_init(482), 0);
  rcol_ass1(DOM_REL_LOADBITS, d, 1);
  const uint64_t word = col_get_attrval(e->dbc, dcol);
  col_set_attrval(e->dbc, dcol, word | LOADFORM);
  EXPECT_EQ(rel_load_fini(), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(state(), 6u);
  EXPECT_EQ(e->conn_init_loading_f, 1u);
  EXPECT_EQ(e->conn_quiet_f, 1u);
  EXPECT_EQ(e->gen, 0u);
  EXPECT_TRUE(lock40_free());
  EXPECT_EQ(rcol_ent1(DOM_REL_LOADBITS, d), 1u);
  const int other = attach();  // takes mutex 40
  detach(other);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
  col_set_attrval(e->dbc, dcol, word);
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_EQ(state(), 4u);
  EXPECT_EQ(e->conn_init_loading_f, 0u);
  EXPECT_EQ(rcol_ent1(DOM_REL_LOADBITS, d), 0u);
  EXPECT_TRUE(lock40_free());
  // Beside queries lock 10 is given back at the end.
  ASSERT_EQ(rel_load_init(481), 0);
  EXPECT_TRUE(lock10_exclusive());
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_FALSE(lock10_exclusive());
  EXPECT_EQ(state(), 4u);
}

}  // namespace
}  // namespace rloadbr_test
