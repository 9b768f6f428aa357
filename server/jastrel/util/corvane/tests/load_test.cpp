// Load mode, the registry of relations being loaded, indexing, collection
// runs, the column dump and the profile display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"
#include "server/jastrel/util/except.h"

namespace bridge_test {
namespace {

// Keeps the process-wide load state from leaking between tests. The user slots, the load context
// and the allocator hook are globals, so SetUp and TearDown both put them back. A test then
// describes the server with slot() and its own user_, and reads the outcome from the fake's call
// record.
class Load : public RelBridge {
 protected:
  // Differs from 30, the connection the tests give to the load session, so the argument of
  // col_setdbcnum shows which of the two was bound.
  static constexpr int64_t kOwnConn = 12;
  void SetUp() override {
    RelBridge::SetUp();
    // Every slot up to maxusers is cleared, because one user left over from another test would
    // change who counts as alone.
    for (int64_t i = 0; i < x_startup.maxusers; i++) x_active[i] = userctrl{};
    // -1 means that load mode is off; any other value is the connection of the load session.
    x_hLoadCtxGlobal = -1;
    // Domain indexing is on by default here, since load mode doesn't end without it.
    x_lDomIndex = 1;
    user_.hCtx = kOwnConn;
  }
  // The allocator hook must go as well: one test installs an allocator that returns null, and
  // later registrations would fail with -10.
  void TearDown() override {
    for (int64_t i = 0; i < x_startup.maxusers; i++) x_active[i] = userctrl{};
    x_hLoadCtxGlobal = -1;
    alSetLoadAlloc(nullptr);
    RelBridge::TearDown();
  }
  // Marks slot i as logged in and overwrites the three fields that the load decision depends on.
  // The other fields keep their values, and calling it again for the same i replaces the earlier
  // settings. The reference points into the global array, so it is good only until the slot is
  // reused.
  static userctrl& slot(int64_t i, int64_t loadFlag, int64_t inServer = 1, uint64_t trncor = 0) {
    x_active[i].receipt = 1;
    x_active[i].sLoadFlag = loadFlag;
    x_active[i].bInServer = inServer;
    x_active[i].trncor = trncor;
    return x_active[i];
  }
  // The last connection a thread was bound to.
  static uint64_t lastBinding() {
    // All bits set stands for "never bound". It can't equal a connection the tests use, so a
    // missing col_setdbcnum fails the comparison instead of passing by chance.
    uint64_t conn = ~0ull;
    for (const FakeCall& c : fakeCalls())
      if (c.name == "col_setdbcnum") conn = c.args.at(0);
    // Later calls overwrite earlier ones in the loop, so this is the binding the thread was left
    // with.
    return conn;
  }
};

// ---- Load mode ------------------------------------------------------------------

TEST_F(Load, ALoaderAloneSwitchesTheServerIntoLoadMode) {
  user_.sLoadFlag = 90;
  // Slot 7 is in the server and the caller still counts as alone, so this slot has to be the
  // caller's own entry. Its flag is set to match user_.
  slot(7, 90);
  fakeQueue("rel_attach", 30);
  int64_t kind = 1001;
  utlChkForLoading(&env_, &kind);
  // The detach and the collector restart are in the filter although they are not expected: a
  // successful switch must leave the session attached and the collector stopped.
  EXPECT_EQ(callsOf({"xStopBggc", "rel_attach", "rel_load_init", "rel_detach", "xCheckRestartBggc"}),
            (std::vector<std::string>{"xStopBggc", "rel_attach", "rel_load_init"}));
  EXPECT_EQ(argsOf("rel_attach"), std::vector<uint64_t>{0});
  EXPECT_EQ(argsOf("rel_load_init"), std::vector<uint64_t>{482});
  // The kind is an in-out argument: 1001 goes in, and 1009 comes back once load mode is on.
  EXPECT_EQ(kind, 1009);
  EXPECT_EQ(x_hLoadCtxGlobal, 30);
  EXPECT_EQ(utlServerIsLoading(&env_), 1);
  EXPECT_EQ(user_.hCtx, kOwnConn);
  EXPECT_EQ(user_.sLoadFlag, 90);
  // rel_attach and rel_load_init work on connection 30, so the thread has to be bound back to 12
  // afterwards. Otherwise the user's next column calls would run in the load session.
  EXPECT_EQ(lastBinding(), static_cast<uint64_t>(kOwnConn));
  EXPECT_EQ(col_dbcnum(), kOwnConn);
  // A count of 0 shows that the mutex was released on the way out.
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
  // A second loader finds load mode on and only stops the collector.
  fakeReset();
  kind = 1001;
  utlChkForLoading(&env_, &kind);
  // All the calls are compared here, not a filtered list, so a second attach or load init would
  // show up.
  EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"xStopBggc"});
  EXPECT_EQ(kind, 1009);
}

TEST_F(Load, ALoaderBesideAnOrdinaryUserWorksAsOne) {
  user_.sLoadFlag = 90;
  slot(7, 90);
  // An idle user is enough to prevent the switch, even with bInServer 0. Ending load mode is less
  // strict: there a loader between requests doesn't count.
  slot(3, 0, 0);  // logged in, idle
  int64_t kind = 1001;
  utlChkForLoading(&env_, &kind);
  EXPECT_EQ(kind, 1001);
  // The load flag is cleared, so the loader goes on as an ordinary user and its kind stays 1001.
  EXPECT_EQ(user_.sLoadFlag, 0);
  // The decision falls before the collector is touched, so there is nothing to restart.
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_EQ(x_hLoadCtxGlobal, -1);
}

TEST_F(Load, AFailedSwitchRestartsTheCollector) {
  user_.sLoadFlag = 90;
  slot(7, 90);
  fakeQueue("rel_attach", 30);
  fakeQueue("rel_load_init", -10501);
  int64_t kind = 1001;
  utlChkForLoading(&env_, &kind);
  // The steps are undone in reverse order: the session is detached first, then the collector may
  // run again. A failed rel_load_init isn't raised, as the call above runs without run() around
  // it.
  EXPECT_EQ(callsOf({"xStopBggc", "rel_attach", "rel_load_init", "rel_detach", "xCheckRestartBggc"}),
            (std::vector<std::string>{"xStopBggc", "rel_attach", "rel_load_init", "rel_detach",
                                      "xCheckRestartBggc"}));
  EXPECT_EQ(x_hLoadCtxGlobal, -1);
  EXPECT_EQ(user_.sLoadFlag, 0);
  EXPECT_EQ(user_.hCtx, kOwnConn);
  EXPECT_EQ(lastBinding(), static_cast<uint64_t>(kOwnConn));
  EXPECT_EQ(kind, 1001);
  // No connection for the load session: the same, and the refusal is raised.
  fakeReset();
  // The failed switch above cleared the flag, so it has to be set again to make the user a loader.
  user_.sLoadFlag = 90;
  fakeQueue("rel_attach", -106);
  // Unlike the failed load init, a refused attach leaves by an exception, so the clean-up checked
  // below must also happen on that path.
  EXPECT_TRUE(run([&] { utlChkForLoading(&env_, &kind); }).raised);
  EXPECT_EQ(x_hLoadCtxGlobal, -1);
  EXPECT_EQ(user_.sLoadFlag, 0);
  EXPECT_EQ(user_.hCtx, kOwnConn);
  // The collector was stopped before the attach was tried. Without this restart it would stay
  // stopped after the refusal.
  EXPECT_EQ(countOf("xCheckRestartBggc"), 1u);
  // Both mutexes must be free after the raise, or the next user to enter would wait for a lock
  // nobody gives back.
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
  EXPECT_EQ(x_InServerMutex.iSemCtr, 0);
}

TEST_F(Load, AnOrdinaryUserAloneEndsLoadMode) {
  x_hLoadCtxGlobal = 30;
  user_.trncor = 0;
  slot(7, 0);
  slot(2, 90, 0);  // a loader between requests
  int64_t kind = 1001;
  utlChkForLoading(&env_, &kind);
  // The order matters: bind to the load session, finish the load there, detach it, bind back to
  // the caller, and only then let the collector start.
  EXPECT_EQ(callsOf({"col_setdbcnum", "rel_load_fini", "rel_detach", "xCheckRestartBggc"}),
            (std::vector<std::string>{"col_setdbcnum", "rel_load_fini", "rel_detach", "col_setdbcnum",
                                      "xCheckRestartBggc"}));
  // rel_load_fini has to act on connection 30, the session that began the load, not on the
  // caller's 12.
  EXPECT_EQ(argsOf("col_setdbcnum", 0), std::vector<uint64_t>{30});
  EXPECT_EQ(argsOf("col_setdbcnum", 1), std::vector<uint64_t>{kOwnConn});
  EXPECT_EQ(x_hLoadCtxGlobal, -1);
  EXPECT_EQ(kind, 1001);
  // Not alone, a transaction open, or domain indexing off: load mode stays.
  struct Case {
    int64_t others_in_server;
    uint64_t other_tran;
    int64_t domindex;
  };
  // The state that ends load mode is {0, 0, 1}. Each case changes one value of it, so each
  // condition is shown to hold load mode by itself.
  for (Case c : {Case{1, 0, 1}, Case{0, 9, 1}, Case{0, 0, 0}}) {
    fakeReset();
    // Set afresh for each case, so that a case which wrongly ended load mode can't influence the
    // next one.
    x_hLoadCtxGlobal = 30;
    x_lDomIndex = c.domindex;
    slot(2, 90, c.others_in_server, c.other_tran);
    kind = 1001;
    utlChkForLoading(&env_, &kind);
    // While load mode stays on, even a user without the load flag gets kind 1009.
    EXPECT_EQ(kind, 1009);
    EXPECT_EQ(x_hLoadCtxGlobal, 30);
    EXPECT_TRUE(fakeCalls().empty());
  }
}

TEST_F(Load, DismountEndsLoadModeFirst) {
  x_hLoadCtxGlobal = 30;
  utlChkLoadFinish(&env_);
  // The same four steps as for an ordinary user: bind to 30, finish, detach, bind back. No kind is
  // passed in or returned.
  EXPECT_EQ(callsOf({"col_setdbcnum", "rel_load_fini", "rel_detach"}),
            (std::vector<std::string>{"col_setdbcnum", "rel_load_fini", "rel_detach", "col_setdbcnum"}));
  EXPECT_EQ(x_hLoadCtxGlobal, -1);
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
  // Without load mode nothing happens.
  fakeReset();
  utlChkLoadFinish(&env_);
  EXPECT_TRUE(fakeCalls().empty());
}

// ---- Registry ----------------------------------------------------------------------

TEST_F(Load, ASecondLoadWaitsUntilTheFirstDeregisters) {
  // The copy shares everything with env_ except curusr, which is what tells the registry that two
  // users are involved.
  envblock other = env_;
  other.curusr = 8;
  ASSERT_EQ(utlLoadRegisterRid(&other, 500), 0);
  EXPECT_EQ(utlLoadRegisterRid(&env_, 501), 0);  // another relation: at once
  int waits = 0;
  // The hook runs inside the wait of the registration below. It frees relation 500 during the
  // third sleep, so the waiter looks again after that sleep and gets in: three sleeps of 4000.
  fakeOnSleep([&] {
    if (++waits == 3) {
      EXPECT_EQ(utlLoadDeRegisterRid(&other, 500, 1), 0);
    }
  });
  EXPECT_EQ(utlLoadRegisterRid(&env_, 500), 0);
  EXPECT_EQ(fakeSleeps(), (std::vector<uint64_t>{4000, 4000, 4000}));
  // The commit comes from the deregistration in the hook, whose last argument is 1. Registering
  // alone doesn't commit.
  EXPECT_EQ(argsOf("internal_xcommit"), std::vector<uint64_t>{static_cast<uint64_t>(-1)});
  // Now the other user waits, and a cancel ends its wait.
  fakeOnSleep([&] { thread_.iUserState = 2; });
  // Both environments now share thread_, so the state set by the hook reaches the waiting user.
  other.pstThisThread = &thread_;
  // Relation 500 now belongs to env_, so other has to sleep. The hook sets the cancel state during
  // the first sleep, and the wait ends with P0400 instead of sleeping again.
  Raised r = run([&] { utlLoadRegisterRid(&other, 500); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(standinLastCond().sqlstate, "P0400");
  EXPECT_EQ(fakeSleeps().size(), 1u);
  thread_.iUserState = 0;
  // env_ holds 500 and 501 by now. Both are given back so that the registry is empty for the next
  // test; the last argument 0 leaves out the commit.
  EXPECT_EQ(utlLoadDeRegisterRid(&env_, 500, 0), 0);
  EXPECT_EQ(utlLoadDeRegisterRid(&env_, 501, 0), 0);
}

TEST_F(Load, AUsersOwnRegistrationsAreCountedAndGoWithTheDetach) {
  envblock other = env_;
  other.curusr = 8;
  EXPECT_EQ(utlLoadRegisterRid(&env_, 500), 0);
  EXPECT_EQ(utlLoadRegisterRid(&env_, 500), 0);  // its own: no wait
  // The queued commit failure becomes the result of the deregistration. The count still goes down
  // from two to one.
  fakeQueue("internal_xcommit", -40);
  EXPECT_EQ(utlLoadDeRegisterRid(&env_, 500, 1), -40);
  // One registration left: the other user still waits.
  fakeOnSleep([&] { thread_.iUserState = 2; });
  other.pstThisThread = &thread_;
  EXPECT_TRUE(run([&] { utlLoadRegisterRid(&other, 500); }).raised);
  thread_.iUserState = 0;
  EXPECT_EQ(utlLoadRegisterRid(&env_, 502), 0);
  // A detach without deregistration frees them all.
  utlDetachCorvane(&env_, 0);
  // From here on any sleep is a failure: after the detach, 500 and 502 must both be free at once.
  fakeOnSleep([&] { ADD_FAILURE() << "waited"; });
  EXPECT_EQ(utlLoadRegisterRid(&other, 500), 0);
  EXPECT_EQ(utlLoadRegisterRid(&other, 502), 0);
  // Drops both registrations of other in one call, so none is left for a later test to wait on.
  utlLoadDropUser(&other);
}

TEST_F(Load, OutOfMemoryWhileRegistering) {
  // Makes every allocation of the registry fail. The result is the code -10, not an exception, and
  // the mutex must be free again.
  alSetLoadAlloc([](size_t) -> void* { return nullptr; });
  EXPECT_EQ(utlLoadRegisterRid(&env_, 500), -10);
  EXPECT_EQ(x_dbdesc[0].pMutex->iSemCtr, 0);
}

// ---- Indexes --------------------------------------------------------------------------

TEST_F(Load, AColumnIsIndexedTwice) {
  struct Case {
    int64_t first, second, result;
  };
  // A negative first result wins, then a negative second one, and otherwise the first result
  // stands. So 3 and -5 give -5, -2 and -5 give -2, and 4 and 1 give 4.
  for (Case c : {Case{0, 0, 0}, Case{0, -5, -5}, Case{3, -5, -5}, Case{-2, 0, -2}, Case{-2, -5, -2}, Case{4, 1, 4}}) {
    fakeReset();
    fakeQueue("col_index", c.first);
    fakeQueue("col_index", c.second);
    EXPECT_EQ(utlColIndex(&env_, 17), c.result) << c.first << " " << c.second;
    // The second call is made even when the first has failed, as with -2.
    EXPECT_EQ(countOf("col_index"), 2u);
  }
}

TEST_F(Load, InitialIndexes) {
  withPool();
  const CID cols[] = {71, 72, 73};
  // Zero rows are refused with -805 before the engine is called.
  EXPECT_EQ(utlInitialIndex(&env_, 3, cols, 0), -805);
  EXPECT_TRUE(fakeCalls().empty());
  fakeQueue("col_index", 6);
  // A single column goes straight to col_index, and a positive answer such as 6 is handed back
  // unchanged. No temporary relation is needed.
  EXPECT_EQ(utlInitialIndex(&env_, 1, cols, 10), 6);
  EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"col_index"});
  EXPECT_EQ(argsOf("col_index"), std::vector<uint64_t>{71});
  // Several: the column ids as tuples 1 to n of a temporary attribute.
  fakeReset();
  // The new relation is 40, its attribute is 41, and 410 is the column behind that attribute,
  // which is where the ids must arrive.
  fakeQueue("rel_create_rel", 40);
  fakeSetPair(41, 410);
  fakeSetRelInfo(41, 306, 410);
  EXPECT_EQ(utlInitialIndex(&env_, 3, cols, 1000), 0);
  // The third argument is the tuple number, counted from 1: tuple 1 holds 71 and tuple 3 holds 73.
  EXPECT_EQ(argsOf("col_assign1", 0), (std::vector<uint64_t>{410, 0, 1, 71}));
  EXPECT_EQ(argsOf("col_assign1", 2), (std::vector<uint64_t>{410, 0, 3, 73}));
  EXPECT_EQ(argsOf("col_index_multi").at(0), 410u);
  // 262144 is a lower bound: 1000 is raised to it, while 300000 further down is passed on as it
  // is.
  EXPECT_EQ(argsOf("col_index_multi").at(1), 262144u);
  EXPECT_EQ(countOf("rel_remove"), 0u);  // back to the pool
  fakeReset();
  fakeQueue("col_index_multi", -3);
  EXPECT_EQ(utlInitialIndex(&env_, 3, cols, 300000), -3);
  EXPECT_EQ(argsOf("col_index_multi").at(1), 300000u);
  // Exceptions become codes: an error its code, anything else -1.
  fakeReset();
  fakeQueue("col_assign1", -10201);
  // The engine's -10201 is raised inside and caught there, so the caller sees the general error
  // code -169.
  EXPECT_EQ(utlInitialIndex(&env_, 3, cols, 10), -169);
  fakeReset();
  // Raises something that isn't an error from within the engine call. Its own code -5 doesn't come
  // through; the result is -1.
  fakeOnCall([&](const std::string& n) {
    if (n == "col_assign1") excJump(env_.exceptions, excSql(&env_, "", -5, "no"));
  });
  EXPECT_EQ(utlInitialIndex(&env_, 3, cols, 10), -1);
  // Every relation went back to the pool: after the statement, all three
  // are handed out again without the engine.
  fakeReset();
  TempPoolReset(&env_);
  fakeReset();
  // Four calls above took the path with a temporary relation, two of them left by an exception. So
  // four relations come from the pool, and only the fifth must be created.
  for (int i = 0; i < 4; i++) qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(countOf("rel_create_rel"), 0u);
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(countOf("rel_create_rel"), 1u);
}

// ---- Garbage collection ---------------------------------------------------------------

TEST_F(Load, ARefusedStartIsTheResult) {
  // Any answer but zero refuses the run, positive or negative. No unit and no rel_gc_fini follows,
  // because nothing was started.
  for (int64_t answer : {int64_t{-10301}, int64_t{5}}) {
    fakeReset();
    fakeQueue("rel_gc_init", answer);
    EXPECT_EQ(utlCollectGarbage(&env_, 3, nullptr), answer);
    EXPECT_EQ(fakeCallNames(), std::vector<std::string>{"rel_gc_init"});
    EXPECT_EQ(argsOf("rel_gc_init").at(1), 3u);
    EXPECT_EQ(argsOf("rel_gc_init").at(2), 436u);
  }
}

TEST_F(Load, UnitsRunWhilePositiveThenTheListedRelations) {
  // The list ends at the 0, so no length is passed.
  const RID rids[] = {11, 12, 13, 0};
  // 3 and 2 keep the unit loop going and 0 ends it. Relation 11 then answers 1 and relation 12
  // answers -7, which stops the run before 13.
  for (int64_t u : {3, 2, 0, 1, -7}) fakeQueue("rel_gc_unit", u);
  fakeQueue("rel_gc_fini", -9);
  // The -9 from rel_gc_fini is dropped because -7 came first.
  EXPECT_EQ(utlCollectGarbage(&env_, 4, rids), -7);
  std::vector<std::vector<uint64_t>> units;
  for (const FakeCall& c : fakeCalls())
    if (c.name == "rel_gc_unit") units.push_back({c.args.at(1), c.args.at(2)});
  EXPECT_EQ(units, (std::vector<std::vector<uint64_t>>{{0, 0}, {0, 0}, {0, 0}, {11, 449}, {12, 449}}));
  // The end call is made even after a failed unit, since the run was started.
  EXPECT_EQ(countOf("rel_gc_fini"), 1u);
  EXPECT_EQ(countOf("rel_dump_prof"), 0u);
  // A failed unit loop visits no relation; a failed end is the result only
  // when nothing failed before.
  fakeReset();
  fakeQueue("rel_gc_unit", -4);
  fakeQueue("rel_gc_fini", -9);
  EXPECT_EQ(utlCollectGarbage(&env_, 4, rids), -4);
  EXPECT_EQ(countOf("rel_gc_unit"), 1u);
  fakeReset();
  fakeQueue("rel_gc_fini", -9);
  EXPECT_EQ(utlCollectGarbage(&env_, 4, rids), -9);
  // One unit of the loop, which answers 0 at once, and one for each of the three listed relations.
  EXPECT_EQ(countOf("rel_gc_unit"), 4u);
}

TEST_F(Load, TheProfileIsPrintedUnderTheCollectionTrace) {
  struct Case {
    int64_t bits;
    int64_t unit;
    size_t dumps;
  };
  // Either trace bit alone is enough for one dump. With the same bit set, a unit that fails with
  // -4 suppresses it.
  for (Case c : {Case{0, 0, 0}, Case{0x2, 0, 1}, Case{0x10000, 0, 1}, Case{0x10000, -4, 0}}) {
    fakeReset();
    level(c.bits);
    fakeQueue("rel_gc_unit", c.unit);
    utlCollectGarbage(&env_, 4, nullptr);
    EXPECT_EQ(countOf("rel_dump_prof"), c.dumps) << c.bits;
  }
  fakeReset();
  level(0x10000);
  // This switch overrides the trace bits, so 0x10000 alone prints nothing.
  xSuppressTrace = 1;
  utlCollectGarbage(&env_, 4, nullptr);
  EXPECT_EQ(countOf("rel_dump_prof"), 0u);
  xSuppressTrace = 0;
}

// ---- Column dump ---------------------------------------------------------------------

TEST_F(Load, TheColumnDump) {
  withPool();
  // Three values in column 5, read under code 36 because no selection is given.
  fakeSetInfo(5, 36, 3);
  fakeSetPair(51, 510);
  // Plays the engine's part by writing into the caller's buffer, whose address is the fourth
  // argument. Cells are 32 bytes wide: the first gets text, the second is left alone and prints as
  // <NULL>, and the third, at offset 64, is filled to its last byte.
  fakeOnCall([&](const std::string& n) {
    if (n != "dom_retrieve") return;
    char* cells = reinterpret_cast<char*>(fakeCalls().back().args.at(3));
    strcpy(cells, "one");
    memcpy(cells + 64, "thirty-one characters, no more!X", 32);  // no terminator
  });
  level(0);
  utlDispCol(&env_, 9, 5, 0);
  // The X is the 32nd byte of the third cell and must not be printed: at most 31 characters are
  // shown, even when no terminator was written.
  EXPECT_EQ(traced, "Col: 5  Sel: 0  Dom: 9\nCount: 3\none\n<NULL>\nthirty-one characters, no more!\n");
  EXPECT_EQ(argsOf("col_count"), (std::vector<uint64_t>{510, 0, 1, 3}));
  const std::vector<uint64_t> retrieve = argsOf("dom_retrieve");
  EXPECT_EQ(retrieve.at(0), 9u);
  EXPECT_EQ(retrieve.at(1), 5u);
  EXPECT_EQ(retrieve.at(2), 510u);
  EXPECT_EQ(retrieve.at(4), 31u);
  EXPECT_EQ(retrieve.at(5), 32u);
  // Nothing selected: the count alone.
  fakeReset();
  traced.clear();
  utlDispCol(&env_, 9, 5, 6);
  EXPECT_EQ(traced, "Col: 5  Sel: 6  Dom: 9\nCount: 0\n");
  // With a selection the count is asked of selection 6 under code 39, not of the column.
  EXPECT_EQ(argsOf("col_info"), (std::vector<uint64_t>{6, 39}));
}

// ---- Profile display -------------------------------------------------------------------

RPU_PROF baseProfile() {
  // All else is zero, including both collection times, which the display takes as "no collection
  // yet".
  RPU_PROF p{};
  // The fake clock stands at 10: six seconds since the mount at 4, and three since level 2 was
  // collected at 7.
  p.time_at_mount = 4;
  // The divisor of the averages: a sum of 10 over 2 updates prints as 5.
  p.prof_update_count = 2;
  for (int i = 0; i < 5; i++) p.op_count_since_mount[i] = static_cast<EID>(i + 1);
  for (int i = 0; i < 9; i++) {
    p.obj_count_current[i] = static_cast<EID>(i + 1);
    p.obj_count_max[i] = static_cast<EID>(i + 11);
    p.obj_count_sum[i] = 10.0 * (i + 1);
  }
  p.obj_count_sum[8] = 91;  // 45.5: truncated
  p.estimated_garbage_ilevel[2] = 7;
  // Level 9 has garbage but no collection time, so its row shows 100 and a dash.
  p.estimated_garbage_ilevel[9] = 100;
  p.time_at_gc_ilevel[2] = 7;
  return p;
}

// The objects and garbage tables of the profiles below.
constexpr char kObjectsAndGarbage[] = R"(rel_disp_prof(): Statistics on objects
=========================================
--------------------------------------------------------------------------------
Object          |           Current |          Average |          Maximum
--------------------------------------------------------------------------------
GARCOLS                           1                  5                 11
COLS                              2                 10                 12
TRANS                             3                 15                 13
GENS                              4                 20                 14
RELS                              5                 25                 15
DOMS                              6                 30                 16
ATTS                              7                 35                 17
KEYS                              8                 40                 18
MV_DEPS                           9                 45                 19
--------------------------------------------------------------------------------


rel_disp_prof(): Estimated garbage in db
============================================
--------------------------------------------------------------------------------
Level      | Estimated units | Time since last gc'd
--------------------------------------------------------------------------------
Pub                        0                  -
Sysrel                     0                  -
Trans                      7                  3
Cols                       0                  -
Att                        0                  -
Merge                      0                  -
Reclam                     0                  -
Renumb                     0                  -
Dom                        0                  -
Dict                     100                  -
--------------------------------------------------------------------------------


)";

TEST_F(Load, TheProfileBeforeAnyCollection) {
  fakeSetProfile(baseProfile());
  // With time_at_gcinit and time_at_gcfini at zero, their columns hold dashes and both collection
  // tables are left out.
  al_rel_disp_prof(&env_);
  EXPECT_EQ(traced,
            std::string(R"(
rel_disp_prof()
===================
rel_disp_prof(): Profile of ops performed
============================================
--------------------------------------------------------------------------------
Operation      |        Since mount |    Since gc init |   Since gc fini
--------------------------------------------------------------------------------
Gc init                           1                  -                 -
Gc fini                           2                  -                 -
Gc unit                           3                  -                 -
Commit                            4                  -                 -
Tranend                           5                  -                 -
Secs elapsed                      6                  -                 -
--------------------------------------------------------------------------------


)") + kObjectsAndGarbage);
}

TEST_F(Load, TheProfileAfterACollection) {
  RPU_PROF p = baseProfile();
  // At clock 10 these two times give 2 and 1 in the row of elapsed seconds.
  p.time_at_gcinit = 8;
  p.time_at_gcfini = 9;
  p.op_count_since_gcinit[0] = 1;
  p.op_count_since_gcinit[1] = 1;
  p.op_count_since_gcinit[2] = 9;
  // The first index is the level, the second the outcome column. [3][1] is "No work" of Cols and
  // [5][8] is "Error" of Merge. Levels without units get no row.
  p.acc_units_gcd[3][0] = 1;
  p.acc_units_gcd[3][1] = 2;
  p.acc_units_gcd[5][3] = 4;
  p.acc_units_gcd[5][8] = 6;
  p.cur_units_gcd[3][0] = 1;
  p.cur_units_gcd[3][1] = 2;
  fakeSetProfile(p);
  al_rel_disp_prof(&env_);
  EXPECT_EQ(traced,
            std::string(R"(
rel_disp_prof()
===================
rel_disp_prof(): Profile of ops performed
============================================
--------------------------------------------------------------------------------
Operation      |        Since mount |    Since gc init |   Since gc fini
--------------------------------------------------------------------------------
Gc init                           1                  1                 -
Gc fini                           2                  1                 -
Gc unit                           3                  9                 -
Commit                            4                  0                 -
Tranend                           5                  0                 -
Secs elapsed                      6                  2                 1
--------------------------------------------------------------------------------


)") + kObjectsAndGarbage +
            R"(rel_disp_prof(): Profile for accumulated gc
===============================================
--------------------------------------------------------------------------------
Level  | Finish|No work|  Visit|Garbage|  Renum|Not imp| No acc|Timeout|  Error|
--------------------------------------------------------------------------------
Cols          1       2       0       0       0       0       0       0       0
Merge         0       0       0       4       0       0       0       0       6
--------------------------------------------------------------------------------


rel_disp_prof(): Profile for current/last gc
==================================================
--------------------------------------------------------------------------------
Level  | Finish|No work|  Visit|Garbage|  Renum|Not imp| No acc|Timeout|  Error|
--------------------------------------------------------------------------------
Cols          1       2       0       0       0       0       0       0       0
--------------------------------------------------------------------------------


)");
}

TEST_F(Load, TheProfileWithoutUpdatesAndWithOnlyFinishedUnits) {
  RPU_PROF p = baseProfile();
  // With no updates the average must print as 0 and not divide by zero.
  p.prof_update_count = 0;
  p.time_at_gcinit = 8;
  // Finished units alone don't give a level its own row. The table then has the single row
  // all_lev, filled with zeros.
  p.cur_units_gcd[4][0] = 5;
  fakeSetProfile(p);
  al_rel_disp_prof(&env_);
  EXPECT_NE(traced.find("GARCOLS                           1                  0                 11\n"),
            std::string::npos);
  EXPECT_NE(traced.find("MV_DEPS                           9                  0                 19\n"),
            std::string::npos);
  const std::string sep(80, '-');
  EXPECT_NE(traced.find("rel_disp_prof(): Profile for current/last gc\n"
                        "==================================================\n" +
                        sep + "\nLevel  | Finish|No work|  Visit|Garbage|  Renum|Not imp| No acc|Timeout|  Error|\n" +
                        sep + "\nall_lev       0       0       0       0       0       0       0       0       0\n" + sep +
                        "\n\n\n"),
            std::string::npos)
      << traced;
  // No accumulated units were set, so that table is missing altogether while the current one is
  // printed.
  EXPECT_EQ(traced.find("accumulated"), std::string::npos);
}

}  // namespace
}  // namespace bridge_test
