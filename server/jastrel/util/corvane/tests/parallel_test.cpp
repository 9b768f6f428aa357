// Parallel sections: nesting, admission of workers, the section's mutex and
// the worker contexts with their own engine connections. Waits are bounded;
// nothing sleeps for a fixed time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"
#include "server/jastrel/util/diagmng.h"

namespace bridge_test {
namespace {

// Exercises parallel sections against the fake engine, partly on one thread and partly with real
// ones. utlBeginParallel and utlEndParallel open and close nested levels, counted on the user and
// also in the context that opened them. Inside a section, utlParaThreadBegin and utlParaThreadEnd
// count workers in and out, and utlParaThreadWait blocks until fewer than the given number run.
// Worker contexts share the owner's control block, so a worker may be counted in on one thread and
// out on another. kBound caps the polling and the timed future waits.
constexpr auto kBound = std::chrono::seconds(20);

class Parallel : public RelBridge {
 protected:
  // Closes the levels a test left open, also after a failed assertion. Both counts are checked
  // because the user's count covers every context, while lParaOpened covers only the levels this
  // one opened.
  void TearDown() override {
    while (user_.ulParaCount > 0 && env_.lParaOpened > 0) utlEndParallel(&env_);
    RelBridge::TearDown();
  }
  // Spins (yielding) until the condition holds or the bound runs out.
  template <class F>
  static bool eventually(F&& cond) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    // The condition is tested before the clock, so one that already holds succeeds however late it
    // is.
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }
  WdbEngMutex_t* dbMutex() { return x_dbdesc[0].pMutex; }
};

// A worker thread's context made from the owner's, on the worker thread.
struct Worker {
  // env points at the stack member beside it, so a Worker must stay where it was built and not be
  // copied. The body runs after env{} has zeroed the context.
  explicit Worker(const envblock* owner) { utlParaWorkerEnv(owner, &env, &stack); }
  excStack_t stack;
  envblock env{};
};

TEST_F(Parallel, WorkerCallsDoNothingWithoutASection) {
  ASSERT_EQ(env_.pParaCtrl, nullptr);
  utlParaThreadBegin(&env_);
  utlParaThreadBegin(&env_);
  // Two begins leave the count at 0: without a control block the calls return at once, so the
  // single end below has nothing to take away.
  EXPECT_EQ(utlParaThreadCount(&env_), 0);
  utlParaThreadWait(&env_, 1);
  utlParaThreadEnd(&env_);
  utlParaGetSem(&env_);
  utlParaRelSem(&env_);
  EXPECT_TRUE(fakeCalls().empty());
  EXPECT_FALSE(holdsCallHeap(kUser));
}

TEST_F(Parallel, NestedSectionsSwitchTheEngineOnce) {
  for (int i = 0; i < 3; i++) utlBeginParallel(&env_);
  EXPECT_EQ(user_.ulParaCount, 3);
  EXPECT_EQ(countOf("rel_begin_parallel"), 1u);
  EXPECT_NE(env_.pParaCtrl, nullptr);
  EXPECT_TRUE(holdsCallHeap(kUser));
  EXPECT_EQ(dbMutex()->ulOwnerId, -1);  // held only while a level opens or closes
  for (int i = 0; i < 3; i++) utlEndParallel(&env_);
  EXPECT_EQ(user_.ulParaCount, 0);
  EXPECT_EQ(env_.pParaCtrl, nullptr);
  EXPECT_EQ(callsOf({"rel_begin_parallel", "rel_end_parallel"}),
            (std::vector<std::string>{"rel_begin_parallel", "rel_end_parallel"}));
  EXPECT_EQ(argsOf("rel_end_parallel"), std::vector<uint64_t>{12});  // the user's connection
  // Each close binds the thread to its connection again, the inner levels included, while opening
  // a level binds nothing.
  EXPECT_EQ(countOf("col_setdbcnum"), 3u);
  EXPECT_FALSE(holdsCallHeap(kUser));
}

TEST_F(Parallel, TheThirtyThirdLevelFailsAndChangesNothing) {
  for (int i = 0; i < PARA_MAX_LEVELS; i++) utlBeginParallel(&env_);
  ParallelCtrl* ctrl = env_.pParaCtrl;
  Raised r = run([&] { utlBeginParallel(&env_); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Nested thread count exceeds limit");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0300");
  EXPECT_EQ(standinLastCond().objtype, 6);
  EXPECT_EQ(standinLastCond().text, "Nested thread count exceeds limit");
  // The failure is raised after the mutex was taken, so both the owner and the nesting counter
  // must be back to free.
  EXPECT_EQ(dbMutex()->ulOwnerId, -1);
  EXPECT_EQ(dbMutex()->iSemCtr, 0);
  EXPECT_EQ(user_.ulParaCount, PARA_MAX_LEVELS);
  EXPECT_EQ(env_.lParaOpened, PARA_MAX_LEVELS);
  EXPECT_EQ(env_.pParaCtrl, ctrl);
  // The quiet form answers false there, records nothing and opens nothing.
  diagAddCond(&env_, "01000", 6, -1, nullptr, nullptr, -1, "marker");
  bool opened = true;
  EXPECT_FALSE(run([&] { opened = utlTryBeginParallel(&env_); }).raised);
  EXPECT_FALSE(opened);
  EXPECT_EQ(standinLastCond().sqlstate, "01000");
  EXPECT_EQ(user_.ulParaCount, PARA_MAX_LEVELS);
  EXPECT_EQ(dbMutex()->ulOwnerId, -1);
  // Closing one level makes room for exactly one more: 32 goes to 31 and the try brings it back to
  // 32.
  utlEndParallel(&env_);
  EXPECT_TRUE(utlTryBeginParallel(&env_));
  EXPECT_EQ(user_.ulParaCount, PARA_MAX_LEVELS);
  for (int i = 0; i < PARA_MAX_LEVELS; i++) utlEndParallel(&env_);
  EXPECT_EQ(env_.pParaCtrl, nullptr);
  EXPECT_EQ(countOf("rel_end_parallel"), 1u);
}

TEST_F(Parallel, ARefusedParallelModeLeavesNoSection) {
  fakeQueue("rel_begin_parallel", -10604);
  Raised r = run([&] { utlBeginParallel(&env_); });
  EXPECT_EQ(r.text, "S0604");
  EXPECT_EQ(user_.ulParaCount, 0);
  EXPECT_EQ(env_.pParaCtrl, nullptr);
  // The engine refused the mode, so the level must not stay counted, or a later close would end a
  // section that never began.
  EXPECT_EQ(env_.lParaOpened, 0);
  EXPECT_EQ(dbMutex()->ulOwnerId, -1);
}

TEST_F(Parallel, WaitReturnsAtOnceWhenNoWorkerRuns) {
  utlBeginParallel(&env_);
  // The argument is a threshold: 1 waits until none run, and 3 would wait only while three or more
  // do.
  utlParaThreadWait(&env_, 1);
  utlParaThreadBegin(&env_);
  utlParaThreadBegin(&env_);
  EXPECT_EQ(utlParaThreadCount(&env_), 2);
  utlParaThreadWait(&env_, 3);  // fewer than 3 run
  utlParaThreadEnd(&env_);
  utlParaThreadEnd(&env_);
  utlParaThreadWait(&env_, 1);
  EXPECT_EQ(utlParaThreadCount(&env_), 0);
}

TEST_F(Parallel, ATryAdmitsUpTo32AndRefusesTheNextWithoutWaiting) {
  EXPECT_TRUE(utlParaThreadTryBegin(&env_));  // no section: nothing counted
  EXPECT_EQ(utlParaThreadCount(&env_), 0);
  utlBeginParallel(&env_);
  // 31 plain begins and one try fill the 32 places, which shows that both forms draw on the same
  // count.
  for (int i = 0; i < 31; i++) utlParaThreadBegin(&env_);
  EXPECT_TRUE(utlParaThreadTryBegin(&env_));
  EXPECT_EQ(utlParaThreadCount(&env_), 32);
  EXPECT_FALSE(utlParaThreadTryBegin(&env_));
  EXPECT_EQ(utlParaThreadCount(&env_), 32);
  // A refused try must not register as a waiter either, or a later end would count on waking it.
  EXPECT_EQ(alParaWaiting(&env_), 0);
  utlParaThreadEnd(&env_);
  EXPECT_TRUE(utlParaThreadTryBegin(&env_));
  for (int i = 0; i < 32; i++) utlParaThreadEnd(&env_);
  utlEndParallel(&env_);
}

TEST_F(Parallel, TheThirtyThirdWorkerWaitsUntilOneEnds) {
  utlBeginParallel(&env_);
  for (int i = 0; i < 32; i++) utlParaThreadBegin(&env_);
  std::atomic<bool> admitted{false};
  auto late = std::async(std::launch::async, [&] {
    Worker w(&env_);
    utlParaThreadBegin(&w.env);
    admitted = true;
  });
  // Waits until the late worker is registered as waiting; checking its flag earlier would prove
  // nothing, as the thread might not have started.
  ASSERT_TRUE(eventually([&] { return alParaWaiting(&env_) == 1; }));
  EXPECT_FALSE(admitted);
  EXPECT_EQ(utlParaThreadCount(&env_), 32);
  // The owner's wait for none sleeps too, and wakes only when all are gone.
  auto drained = std::async(std::launch::async, [&] {
    Worker w(&env_);
    utlParaThreadWait(&w.env, 1);
  });
  // Frees one place, which the late worker takes, so the count goes from 32 to 31 and back to 32.
  utlParaThreadEnd(&env_);
  ASSERT_EQ(late.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(admitted);
  EXPECT_EQ(utlParaThreadCount(&env_), 32);
  // A zero timeout only polls. With 32 workers still counted, the wait for none cannot have
  // returned.
  EXPECT_EQ(drained.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The late worker never ends its own admission; this loop gives back its place along with the
  // owner's 31.
  for (int i = 0; i < 32; i++) utlParaThreadEnd(&env_);
  ASSERT_EQ(drained.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(utlParaThreadCount(&env_), 0);
}

TEST_F(Parallel, EachOpenerIsBoundBackToItsOwnConnection) {
  constexpr int kOwner = 5;  // the owner's thread, connection A
  ASSERT_EQ(col_dbcnum(), kOwner);
  utlBeginParallel(&env_);
  // Written on the worker thread and read after join, which orders the accesses without a lock.
  int workerConn = -1, workerAfter = -1;
  std::thread([&] {
    Worker w(&env_);
    workerConn = al_rel_attach(&w.env, user_.trncor);  // connection W
    // The owner's level is still open, so this one only nests, and the engine sees one begin and
    // one end in all.
    utlBeginParallel(&w.env);
    utlEndParallel(&w.env);
    workerAfter = col_dbcnum();
    al_rel_detach(&w.env);
  }).join();
  utlEndParallel(&env_);
  EXPECT_NE(workerConn, kOwner);
  EXPECT_EQ(workerAfter, workerConn);
  EXPECT_EQ(col_dbcnum(), kOwner);
  EXPECT_EQ(argsOf("rel_attach_parallel"), (std::vector<uint64_t>{12, kTran}));
  // The worker's close bound W, the owner's bound A.
  EXPECT_EQ(argsOf("col_setdbcnum", 1), std::vector<uint64_t>{static_cast<uint64_t>(workerConn)});
  EXPECT_EQ(argsOf("col_setdbcnum", 2), std::vector<uint64_t>{kOwner});
  EXPECT_EQ(user_.hCtx, 12);
  EXPECT_EQ(countOf("rel_begin_parallel"), 1u);
  EXPECT_EQ(countOf("rel_end_parallel"), 1u);
}

TEST_F(Parallel, WorkerContextsShareTheUserButNotTheThread) {
  utlBeginParallel(&env_);
  env_.lFlagsMask = 0x100;
  Worker w(&env_);
  EXPECT_EQ(w.env.xactive, &user_);
  EXPECT_EQ(w.env.pParaCtrl, env_.pParaCtrl);
  EXPECT_EQ(w.env.curdb, env_.curdb);
  EXPECT_EQ(w.env.exceptions, &w.stack);
  EXPECT_EQ(w.stack.shTop, -1);
  // Starts at 0 although a section is open, because it counts the levels opened by this context.
  EXPECT_EQ(w.env.lParaOpened, 0);
  EXPECT_EQ(w.env.lFlagsMask, 0x100);
  // The flags are a copy, so a worker can change its own without disturbing the owner.
  w.env.lFlagsMask = 0;
  EXPECT_EQ(env_.lFlagsMask, 0x100);
}

TEST_F(Parallel, WorkersSerialiseThroughTheSectionMutex) {
  utlBeginParallel(&env_);
  constexpr int kRounds = 20000;
  int64_t counter = 0;  // plain: only the section's mutex guards it
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; t++) {
    // The owner counts the worker in before its thread starts. If the worker did this itself, the
    // wait below could find none running and return too early.
    utlParaThreadBegin(&env_);
    workers.emplace_back([&] {
      Worker w(&env_);
      for (int i = 0; i < kRounds; i++) {
        utlParaGetSem(&w.env);
        utlParaGetSem(&w.env);  // re-entrant for its holder
        counter++;
        utlParaRelSem(&w.env);
        // Each take needs its own release; after only one the mutex would still be held and the
        // other worker would block.
        utlParaRelSem(&w.env);
      }
      utlParaThreadEnd(&w.env);
    });
  }
  utlParaThreadWait(&env_, 1);
  // Reads the total under the same mutex that guarded the increments: two workers with 20000
  // rounds each give 40000.
  utlParaGetSem(&env_);
  EXPECT_EQ(counter, 2 * kRounds);
  utlParaRelSem(&env_);
  // The wait ends once the workers are counted out, but their threads may still be finishing, and
  // destroying a joinable std::thread ends the process.
  for (std::thread& t : workers) t.join();
}

TEST_F(Parallel, WorkersAdmittedPastTheLimitNeverRunMoreThan32) {
  utlBeginParallel(&env_);
  std::atomic<int> running{0}, most{0};
  std::vector<std::thread> threads;
  // 40 threads compete for 32 places, so at least eight have to wait whenever all are at the gate
  // together.
  for (int t = 0; t < 40; t++) {
    threads.emplace_back([&] {
      Worker w(&env_);
      for (int i = 0; i < 200; i++) {
        utlParaThreadBegin(&w.env);
        // Raised after admission and lowered before the end call, so running never exceeds the
        // number admitted, and a peak above 32 can only come from the gate.
        const int now = ++running;
        int seen = most.load();
        // Raises the peak without a lock: a failed exchange reloads seen, and the loop stops once
        // the stored peak is at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --running;
        utlParaThreadEnd(&w.env);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 32);
  EXPECT_EQ(utlParaThreadCount(&env_), 0);
}

}  // namespace
}  // namespace bridge_test
