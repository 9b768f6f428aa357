/*
 * Checks the mutexes and events of xsem from the side of a request, which is an envblock known by
 * its thread id. Each test opens its own objects, takes and releases them through env_, and reads
 * the owner, the depth counter and the request's apvSemList slots directly. A second envblock
 * plays a competing request, once in a real thread. Expected failures are assertion texts, after
 * which the tests go on using the same mutex, so a refused call must leave it as it was.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/xsem.h"

namespace {

class Sem : public ::testing::Test {
 protected:
  void SetUp() override { env_.ulThreadId = WdbGetThreadId(); }
  // The flag is global, so a test that turns the checks on must not leave them on for the next.
  void TearDown() override { iCheckSemaphoreDeadlock = 0; }
  envblock env_{};
};

TEST_F(Sem, ReentrantForItsHolder) {
  WdbEngMutex_t m;
  EXPECT_EQ(XSemMutexOpen(&env_, &m, mtxParser), 0);
  EXPECT_EQ(m.ulOwnerId, -1);
  EXPECT_EQ(XSemMutexGet(&env_, &m, 0), 1);
  EXPECT_EQ(XSemMutexGet(&env_, &m, 0), 0);
  EXPECT_EQ(XSemMutexGet(&env_, &m, 0), 0);
  // Only the first get returns 1; nested gets return 0 but still count, so three releases are
  // needed before the owner goes back to -1.
  EXPECT_EQ(m.iSemCtr, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(XSemMutexRelease(&env_, &m), 0);
  EXPECT_EQ(m.ulOwnerId, -1);
  EXPECT_EQ(m.iSemCtr, 0);
  EXPECT_FATAL(XSemMutexRelease(&env_, &m), "Assertion failure: \\(0\\) util/xsem:[0-9]+");
  XSemMutexClose(&env_, &m);
}

TEST_F(Sem, ReleaseByAnotherRequestIsFatal) {
  WdbEngMutex_t m;
  XSemMutexOpen(&env_, &m, 0);
  XSemMutexGet(&env_, &m, 0);
  envblock other{};
  // A different thread id is enough to make this another request; no second thread runs here.
  other.ulThreadId = env_.ulThreadId + 1;
  EXPECT_FATAL(XSemMutexRelease(&other, &m), "Assertion failure: \\(0\\)");
  XSemMutexRelease(&env_, &m);
  XSemMutexClose(&env_, &m);
}

TEST_F(Sem, SecondRequestWaitsUntilDepthReturnsToZero) {
  WdbEngMutex_t m;
  XSemMutexOpen(&env_, &m, 0);
  XSemMutexGet(&env_, &m, 0);
  XSemMutexGet(&env_, &m, 0);
  std::atomic<bool> got{false};
  std::thread t([&] {
    envblock other{};
    other.ulThreadId = WdbGetThreadId();
    EXPECT_EQ(XSemMutexGet(&other, &m, 0), 1);
    got = true;
    EXPECT_EQ(m.ulOwnerId, other.ulThreadId);
    XSemMutexRelease(&other, &m);
  });
  WdbSleep(20);
  EXPECT_FALSE(got);
  XSemMutexRelease(&env_, &m);
  WdbSleep(20);
  // Depth went from 2 to 1, so the waiter must still be blocked.
  EXPECT_FALSE(got);
  XSemMutexRelease(&env_, &m);
  t.join();
  EXPECT_TRUE(got);
  XSemMutexClose(&env_, &m);
}

TEST_F(Sem, HeldMutexLimitWithChecks) {
  iCheckSemaphoreDeadlock = 1;
  WdbEngMutex_t m[SEM_LIST_SLOTS + 1];
  for (auto& x : m) XSemMutexOpen(&env_, &x, 0);
  for (int i = 0; i < SEM_LIST_SLOTS; i++) EXPECT_EQ(XSemMutexGet(&env_, &m[i], 0), 1);
  for (int i = 0; i < SEM_LIST_SLOTS; i++) EXPECT_EQ(env_.apvSemList[i], &m[i]);
  // Taking a held one again uses no slot.
  EXPECT_EQ(XSemMutexGet(&env_, &m[5], 0), 0);
  // Depth falls from 2 to 1, so slot 5 stays taken and the list is still full for the next get.
  XSemMutexRelease(&env_, &m[5]);
  EXPECT_EQ(env_.apvSemList[5], &m[5]);
  EXPECT_FATAL(XSemMutexGet(&env_, &m[SEM_LIST_SLOTS], 0), "Assertion failure: \\(0\\) util/xsem");
  // A released slot is reused.
  XSemMutexRelease(&env_, &m[5]);
  EXPECT_EQ(env_.apvSemList[5], nullptr);
  EXPECT_EQ(XSemMutexGet(&env_, &m[SEM_LIST_SLOTS], 0), 1);
  EXPECT_EQ(env_.apvSemList[5], &m[SEM_LIST_SLOTS]);
  EXPECT_FATAL(CheckDanglingSemaphores(&env_), "Assertion failure: \\(0\\) util/xsem");
  for (int i = 0; i <= SEM_LIST_SLOTS; i++)
    if (i != 5) XSemMutexRelease(&env_, &m[i]);
  CheckDanglingSemaphores(&env_);
  for (auto& x : m) XSemMutexClose(&env_, &x);
}

TEST_F(Sem, DanglingMutexIgnoredWithChecksOff) {
  WdbEngMutex_t m;
  XSemMutexOpen(&env_, &m, 0);
  XSemMutexGet(&env_, &m, 0);
  CheckDanglingSemaphores(&env_);
  for (void* slot : env_.apvSemList) EXPECT_EQ(slot, nullptr);
  XSemMutexRelease(&env_, &m);
  XSemMutexClose(&env_, &m);
}

TEST_F(Sem, Events) {
  WdbEngEvent_t e{};
  ASSERT_EQ(XSemEventOpen(&env_, &e, 3), 0);
  EXPECT_EQ(e.ulSemId, 3);
  EXPECT_NE(e.eEvent, 0u);
  // Posting before waiting lets the infinite wait return at once in a single thread.
  WdbEventPost(e.eEvent);
  EXPECT_EQ(WdbEventWait(e.eEvent, WDB_INFINITE), 1);
  EXPECT_EQ(XSemEventClose(&env_, &e), 0);
  EXPECT_EQ(e.eEvent, 0u);
}

}  // namespace
