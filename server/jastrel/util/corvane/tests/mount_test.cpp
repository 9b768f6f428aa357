// Engine start and stop, mount and dismount, attach and detach, and the
// user's attachment with the end of its engine transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"
#include "common/protocol/engrequest.h"

namespace bridge_test {
namespace {

// Drives the engine wrappers and the user's attach and detach against a fake engine. A test queues
// the answer of a named engine call, runs a wrapper, then compares the recorded calls, the trace
// and the fields left in the environment. The fixture works on descriptor slot 1, which it saves
// and puts back, so a mutex made by mounting does not outlive its test. Cases that end the process
// run in a death-test child. The detach tests add two caches with one entry each, so that a flush
// shows as a failed lookup.
constexpr const char* kPath = "/srv/corvane/db1";

// In a death test's child the trace goes to standard error, where the
// parent reads it.
void traceToStderr() {
  // fputs adds no newline and reads no format, so the child's output is the trace byte for byte,
  // as the anchored match in expectTracedExit needs.
  XTraceEngineHooks h{[](const char* t) { fputs(t, stderr); }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&h);
}

class Mount : public RelBridge {
 protected:
  void SetUp() override {
    RelBridge::SetUp();
    saved_ = x_dbdesc[1];
    // A zeroed slot has a null pMutex, so a mutex found there later was made by the test's own
    // mount.
    x_dbdesc[1] = dbdesc{};
    // With a limit of 0 an attach makes no col_join_lim call; the attach test sets 70000 to see
    // one.
    x_JoinLimit = 0;
    env_.curdb = 1;  // a slot of its own: mount and dismount make and free its mutex
  }
  void TearDown() override {
    // Only a test that mounted without dismounting still has a mutex here. Dismount clears the
    // pointer, so the memory is not freed twice. The mutex is closed before its memory goes.
    if (x_dbdesc[1].pMutex) {
      XSemMutexClose(&env_, x_dbdesc[1].pMutex);
      free(x_dbdesc[1].pMutex);
    }
    x_dbdesc[1] = saved_;
    x_JoinLimit = 0;
    RelBridge::TearDown();
  }
  dbdesc saved_{};
};

// ---- Mount -------------------------------------------------------------------

// An engine code, the exit status it ends the process with and the trace
// that precedes the end.
struct ExitCase {
  int64_t code;
  int status;
  // Becomes part of a regular expression, so a full stop in it matches any character.
  const char* line;
};
// The operation answers the case's code once; call must end the process
// with the status after exactly `head` and the line on the trace.
template <class F>
void expectTracedExit(const ExitCase& c, const char* op, const std::string& head, F&& call) {
  SCOPED_TRACE(c.code);
  // The statement runs in the child process, so the queued answer and the changed hooks never
  // reach the parent, and the next case starts clean. The anchors make the match cover the whole
  // output, not just a part of it.
  EXPECT_EXIT(
      {
        traceToStderr();
        fakeQueue(op, c.code);
        call();
      },
      ::testing::ExitedWithCode(c.status), "^" + head + c.line + "$");
}

TEST_F(Mount, FailedMountEndsTheProcessWithItsExitCode) {
  // The first seven codes have an exit status and text of their own, two of them sharing status
  // 51. The last three end with 255 whatever their value: -5 does not give its low byte 251, and
  // -256 does not give 0, which would read as success.
  const ExitCase cases[] = {
      {-203, 50, "Exit code 50: Could not access the file '/srv/corvane/db1'\n"},
      {-201, 51, "Exit code 51: Could not start '/srv/corvane/db1' - incompatible format\n"},
      {-10107, 51, "Exit code 51: Conversion failure - the database version is older than the supported level\n"},
      {-10106, 52,
       "Exit code 52: Conversion failure - the database was not SHUTDOWN successfully before conversion\n"},
      {-207, 53, "Exit code 53: Could not start '/srv/corvane/db1' - invalid state\n"},
      {-206, 56, "Exit code 56: Could not start '/srv/corvane/db1' - the file is locked and may be in use\n"},
      {-202, 57, "Exit code 57: Could not start '/srv/corvane/db1' - incompatible endian for this host\n"},
      {-10150, 255, "Relation Subsystem Failure: -10150\nRoutine: rel_mount\n"},
      {-5, 255, "Column Subsystem Failure: -5\nRoutine: rel_mount\n"},
      {-256, 255, "Column Subsystem Failure: -256\nRoutine: rel_mount\n"},
  };
  for (const ExitCase& m : cases)
    expectTracedExit(m, "rel_mount", "", [&] { al_rel_mount(&env_, kPath, 417); });
}

TEST_F(Mount, MountCreatesTheDatabaseMutex) {
  level(AL_TRC_REL);
  // A positive answer is no failure: mount hands it back unchanged and the process goes on.
  fakeQueue("rel_mount", 10102);
  EXPECT_EQ(al_rel_mount(&env_, kPath, 418), 10102);
  EXPECT_EQ(argsOf("rel_mount")[1], 418u);
  // The second argument is traced in hexadecimal: 418 is 0x1a2.
  EXPECT_EQ(masked(traced), ">> 07 rel_mount(\"/srv/corvane/db1\", 0x1a2)\n<< 07 (000:u:s) (i:o) 10102\n");
  WdbEngMutex_t* m = x_dbdesc[1].pMutex;
  ASSERT_NE(m, nullptr);
  // Taking the lock proves that the mutex is initialised and not merely allocated; the owner field
  // must then name this thread.
  EXPECT_EQ(XSemMutexGet(&env_, m, WDB_INFINITE), 1);
  EXPECT_EQ(m->ulOwnerId, env_.ulThreadId);
  XSemMutexRelease(&env_, m);
  // A second mount keeps the mutex requests may already hold.
  al_rel_mount(&env_, kPath, 417);
  EXPECT_EQ(x_dbdesc[1].pMutex, m);
}

// ---- Dismount ------------------------------------------------------------------

TEST_F(Mount, DismountCollectsOnATemporaryConnectionAndClosesTheMutexFirst) {
  al_rel_mount(&env_, kPath, 417);
  // Drops the calls recorded by the mount, so the lists below hold the dismount's calls only.
  fakeReset();
  level(AL_TRC_REL);
  bool mutexAtDismount = true;
  // Samples the pointer at the moment the engine is asked to dismount. After the return it is null
  // in either order, so a later look could not tell which came first.
  fakeOnCall([&](const std::string& n) {
    if (n == "rel_dismount") mutexAtDismount = x_dbdesc[1].pMutex != nullptr;
  });
  EXPECT_EQ(al_rel_dismount(&env_, 5), 0);
  // rel_load_fini is in the filter but not in the expected list, which checks that dismount does
  // not call it.
  EXPECT_EQ(callsOf({"rel_load_fini", "xStopBggc", "rel_attach", "rel_gc_init", "rel_gc_unit", "rel_gc_fini",
                     "rel_detach", "rel_dismount"}),
            (std::vector<std::string>{"xStopBggc", "rel_attach", "rel_gc_init", "rel_gc_unit", "rel_gc_fini",
                                      "rel_detach", "rel_dismount"}));
  EXPECT_EQ(argsOf("xStopBggc"), std::vector<uint64_t>{0});
  EXPECT_EQ(argsOf("rel_attach"), std::vector<uint64_t>{0});
  EXPECT_EQ(argsOf("rel_gc_init").at(1), 5u);
  EXPECT_FALSE(mutexAtDismount);
  EXPECT_EQ(x_dbdesc[1].pMutex, nullptr);
  // The level passed in is 5, but after a collection the trace shows 0x11; the next test covers
  // the cases where the level itself is shown.
  const std::string tail = ">> 07 rel_dismount(0x11)\n<< 07 (000:u:s) (i:o) 0\n";
  const std::string all = masked(traced);
  // Without this guard a shorter trace would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
}

TEST_F(Mount, DismountShowsTheLevelWhenNothingWasCollected) {
  level(AL_TRC_REL);
  // The collection fails to start, yet the temporary connection was made and so must still be
  // detached.
  fakeQueue("rel_gc_init", -10301);
  al_rel_dismount(&env_, 5);
  EXPECT_NE(traced.find(">> 07 rel_dismount(0x05)\n"), std::string::npos) << traced;
  EXPECT_EQ(countOf("rel_detach"), 1u);
  // No connection to collect on: no collection, no detach.
  fakeReset();
  level(AL_TRC_REL);
  fakeQueue("rel_attach", -106);
  al_rel_dismount(&env_, 3);
  EXPECT_EQ(countOf("rel_gc_init"), 0u);
  EXPECT_EQ(countOf("rel_detach"), 0u);
  EXPECT_NE(traced.find(">> 07 rel_dismount(0x03)\n"), std::string::npos) << traced;
  // A positive answer is an information line, not a failure.
  fakeReset();
  level(XTRC_INFO);
  fakeQueue("rel_dismount", 10301);
  EXPECT_EQ(al_rel_dismount(&env_, 3), 10301);
  EXPECT_EQ(traced, "Relation Subsystem Warning: 10301\nRoutine: RPU2.rel_dismount\n");
}

TEST_F(Mount, FailedDismountExitsWithTheCodesLowByte) {
  // The status is the low byte of the code: -7 gives 249 and -10150 gives 90. The low byte of -256
  // is 0, which would report success, so 255 takes its place.
  const ExitCase cases[] = {
      {-10150, static_cast<int>(-10150 & 0xFF), "Relation Subsystem Failure: -10150\nRoutine: rel_dismount\n"},
      {-7, 249, "Column Subsystem Failure: -7\nRoutine: rel_dismount\n"},
      {-256, 255, "Column Subsystem Failure: -256\nRoutine: rel_dismount\n"},
  };
  for (const ExitCase& c : cases)
    expectTracedExit(c, "rel_dismount", "Exit in dismount\n", [&] { al_rel_dismount(&env_, 5); });
}

// ---- Start, stop and crash ----------------------------------------------------------

TEST_F(Mount, ShutdownTracesFailuresWhateverTheSwitches) {
  // The first three codes return without a trace line. The last two are traced although the level
  // is 0 and tracing is suppressed.
  const struct {
    int64_t code;
    const char* line;
  } cases[] = {
      {0, ""},
      {-10103, ""},
      {-109, ""},
      {-10150, "Relation Subsystem Failure: -10150\nRoutine: rel_shutdown\n"},
      {-7, "Column Subsystem Failure: -7\nRoutine: rel_shutdown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    level(0);
    xSuppressTrace = 1;
    fakeQueue("rel_shutdown", c.code);
    EXPECT_EQ(al_rel_shutdown(&env_), c.code);
    EXPECT_EQ(traced, c.line);
    // The switch is global; a failed EXPECT does not leave the loop, so it is still put back for
    // later tests.
    xSuppressTrace = 0;
  }
}

TEST_F(Mount, CrashStopsTheCollectorFirstAndTracesItsFailure) {
  fakeQueue("rel_crash", -10150);
  EXPECT_EQ(al_rel_crash(&env_), -10150);
  // Compares the full call list, so it checks both the order and that nothing else is called.
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"xStopBggc", "rel_crash"}));
  EXPECT_EQ(traced, "Relation Subsystem Failure: -10150\nRoutine: rel_crash\n");
}

TEST_F(Mount, StartupChecksItsCode) {
  level(AL_TRC_REL);
  EXPECT_EQ(al_rel_startup(&env_), 0);
  EXPECT_EQ(masked(traced), ">> 07 rel_startup()\n<< 07 (000:u:s) (i:o) 0\n");
  fakeQueue("rel_startup", -10102);
  Raised r = run([&] { al_rel_startup(&env_); });
  EXPECT_TRUE(r.raised);
  // The raised text is built from the code: -10102 gives S0102 here, while the column code -110
  // gives T0110 in the attach test.
  EXPECT_EQ(r.text, "S0102");
}

// ---- Attach and detach -----------------------------------------------------------------

// A refused attach says why: every slot taken, or no memory to spare.
TEST_F(Mount, NoFreeConnectionRaisesAttachFailureWithTheHardErrorText) {
  const struct {
    int rc;
    const char* hard;
  } cases[] = {{-106, "the connection table has no available slots."},
               {-107, "the engine's cache has no memory to spare for a new connection."}};
  for (const auto& c : cases) {
    QueryValues qv{};
    thread_.pstQueryValues = &qv;
    // Set back in each round, so that the 1 expected below comes from this round's failure alone.
    diag_.sNumber = 0;
    fakeQueue("rel_attach", c.rc);
    Raised r = run([&] { al_rel_attach(&env_, 0); });
    EXPECT_TRUE(r.raised) << c.rc;
    EXPECT_EQ(r.code, -388) << c.rc;
    EXPECT_EQ(r.text, "Attach Failure");
    EXPECT_STREQ(qv.stApiCA.acHardError, c.hard);
    EXPECT_EQ(diag_.sNumber, 1);  // set, not counted up by a generic condition
    EXPECT_EQ(user_.hCtx, 12);
    // A refused attach must not bind the thread to anything; the count covers both rounds, as
    // nothing resets the fake between them.
    EXPECT_EQ(countOf("col_setdbcnum"), 0u);
    // qv dies at the end of the round, so the thread must not keep pointing at it.
    thread_.pstQueryValues = nullptr;
  }
}

TEST_F(Mount, AttachBindsTheThreadAndKeepsTheUsersConnection) {
  level(AL_TRC_REL | AL_TRC_COL);  // the binding is direct: no wrapper's line
  fakeQueue("rel_attach", 9);
  EXPECT_EQ(al_rel_attach(&env_, 0), 9);
  EXPECT_EQ(user_.hCtx, 9);
  EXPECT_EQ(col_dbcnum(), 9);
  EXPECT_EQ(argsOf("col_setdbcnum"), std::vector<uint64_t>{9});
  EXPECT_EQ(countOf("col_join_lim"), 0u);
  EXPECT_EQ(masked(traced), ">> 07 rel_attach(0)\n<< 07 (000:u:s) (i:o) 9\n");
  // A worker joins the user's transaction; the user's connection stays.
  fakeReset();
  // 70000 does not fit in 16 bits; a narrowed argument would show up as 4464.
  x_JoinLimit = 70000;
  fakeQueue("rel_attach_parallel", 14);
  EXPECT_EQ(al_rel_attach(&env_, kTran), 14);
  // A non-zero transaction selects the parallel attach, which gets the user's connection 9
  // together with that transaction. From here on the thread is bound to 14 while the user keeps 9.
  EXPECT_EQ(argsOf("rel_attach_parallel"), (std::vector<uint64_t>{9, kTran}));
  EXPECT_EQ(user_.hCtx, 9);
  EXPECT_EQ(col_dbcnum(), 14);
  EXPECT_EQ(argsOf("col_join_lim"), std::vector<uint64_t>{70000});
  EXPECT_EQ(callsOf({"rel_attach_parallel", "col_setdbcnum", "col_join_lim"}),
            (std::vector<std::string>{"rel_attach_parallel", "col_setdbcnum", "col_join_lim"}));
  // Any other failure goes to the identifier check and changes nothing.
  fakeReset();
  fakeQueue("rel_attach", -110);
  Raised r = run([&] { al_rel_attach(&env_, 0); });
  EXPECT_EQ(r.text, "T0110");
  EXPECT_EQ(user_.hCtx, 9);
  EXPECT_EQ(col_dbcnum(), 14);
}

TEST_F(Mount, DetachShowsTheConnectionAndChecksItsCode) {
  level(AL_TRC_REL);
  EXPECT_EQ(al_rel_detach(&env_), 0);
  // The connection shown is 5, the one this thread is bound to, not the user's 12.
  EXPECT_EQ(masked(traced), ">> 07 rel_detach(5)\n<< 07 (000:u:s) (i:o) 0\n");
  EXPECT_EQ(user_.hCtx, 12);  // left to the caller
  fakeQueue("rel_detach", -111);
  EXPECT_EQ(run([&] { al_rel_detach(&env_); }).text, "T0111");
}

TEST_F(Mount, AttachCorvaneOnlyWhenNotAttached) {
  utlAttachCorvane(&env_);
  // The fixture's user already has connection 12, so the call has nothing to do; -1 below stands
  // for not attached.
  EXPECT_TRUE(fakeCalls().empty());
  user_.hCtx = -1;
  utlAttachCorvane(&env_);
  EXPECT_EQ(argsOf("rel_attach"), std::vector<uint64_t>{0});
  EXPECT_EQ(user_.hCtx, 1);
}

// ---- Detaching the user ------------------------------------------------------------------

class Detach : public Mount {
 protected:
  void SetUp() override {
    Mount::SetUp();
    dd_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    qep_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    // One cache hangs on the environment and the other on the user; a detach that ends a
    // transaction has to flush both.
    env_.pDDCache = dd_;
    user_.pQepCache = qep_;
    put(dd_);
    put(qep_);
  }
  void TearDown() override {
    // The pointers are cleared before the caches are destroyed, so the base teardown finds no dead
    // cache through them.
    env_.pDDCache = nullptr;
    user_.pQepCache = nullptr;
    caDestroy(&env_, dd_);
    caDestroy(&env_, qep_);
    Mount::TearDown();
  }
  static constexpr uint64_t kKey = 0x1234;
  // Adds one entry under kKey, with the key copied to the start of its body. The entry is
  // validated while still pinned and then unpinned, so put leaves no pin behind.
  void put(CACHEID c) {
    int64_t st = 0;
    void* o = caNew(&env_, c, 32, 0, 8, &kKey, 0, &st, 1);
    memcpy(o, &kKey, 8);
    caValidate(&env_, o, 0);
    caUnpin(&env_, o, false);
  }
  // A successful lookup pins the entry, so it is unpinned again and asking does not change what a
  // later flush finds.
  bool holds(CACHEID c) {
    void* o = caLookup(&env_, c, 8, &kKey, 0, 0);
    if (o) caUnpin(&env_, o, false);
    return o != nullptr;
  }
  CACHEID dd_ = nullptr;
  CACHEID qep_ = nullptr;
};

TEST_F(Detach, CommitFlushesEndsTheRemoteSideAndDetaches) {
  // -1 is no valid slot; the detach is expected to leave 0 there.
  env_.curdb = -1;
  utlDetachCorvane(&env_, 1);
  EXPECT_EQ(env_.curdb, 0);
  // rel_rollback is in the filter to show that a successful commit is not followed by a rollback.
  EXPECT_EQ(callsOf({"rmtTransPrep", "rel_prepare", "rel_commit", "rel_rollback", "rmtTransEnd", "rmtDisconnect",
                     "rel_detach"}),
            (std::vector<std::string>{"rmtTransPrep", "rel_prepare", "rel_commit", "rmtTransEnd", "rmtDisconnect",
                                      "rel_detach"}));
  EXPECT_EQ(argsOf("rel_commit"), std::vector<uint64_t>{209});
  // The argument tells the remote side the outcome: 1 after a commit, 0 after a rollback.
  EXPECT_EQ(argsOf("rmtTransEnd"), std::vector<uint64_t>{1});
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(user_.hCtx, -1);
  EXPECT_FALSE(holds(dd_));
  EXPECT_FALSE(holds(qep_));
}

TEST_F(Detach, WithoutTheCommitSwitchRollsBack) {
  utlDetachCorvane(&env_, 0);
  // A rollback skips both prepare steps but still ends the remote side.
  EXPECT_EQ(callsOf({"rmtTransPrep", "rel_commit", "rel_rollback", "rmtTransEnd", "rel_detach"}),
            (std::vector<std::string>{"rel_rollback", "rmtTransEnd", "rel_detach"}));
  EXPECT_EQ(argsOf("rel_rollback"), std::vector<uint64_t>{0});
  EXPECT_EQ(argsOf("rmtTransEnd"), std::vector<uint64_t>{0});
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_FALSE(holds(dd_));
}

TEST_F(Detach, NoTransactionNoFlushNoAttachmentNoEngine) {
  // Zero means that no transaction is open. There is then nothing to commit even with the switch
  // set, and the caches keep their entries.
  user_.trncor = 0;
  utlDetachCorvane(&env_, 1);
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"rmtDisconnect", "rel_detach"}));
  EXPECT_TRUE(holds(dd_));
  EXPECT_TRUE(holds(qep_));
  EXPECT_EQ(user_.hCtx, -1);
  fakeReset();
  // The first call left hCtx at -1, so a second detach returns without touching the engine.
  utlDetachCorvane(&env_, 1);
  EXPECT_TRUE(fakeCalls().empty());
}

TEST_F(Detach, ACommitThatRaisesStillDetaches) {
  fakeQueue("rel_commit", -10601);
  Raised r = run([&] { utlDetachCorvane(&env_, 1); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -156);
  EXPECT_EQ(r.text, "Forced Rollback");
  // rmtTransEnd is missing because the raise skips it, but the disconnect and the detach must run
  // all the same, or the connection would stay taken.
  EXPECT_EQ(callsOf({"rmtTransEnd", "rmtDisconnect", "rel_detach"}),
            (std::vector<std::string>{"rmtDisconnect", "rel_detach"}));
  EXPECT_EQ(user_.hCtx, -1);
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_FALSE(holds(dd_));
  EXPECT_FALSE(holds(qep_));
  // -1 is the empty exception stack: the raise must leave none of the detach's own frames on it.
  EXPECT_EQ(stack_.shTop, -1);
}

}  // namespace
}  // namespace bridge_test
