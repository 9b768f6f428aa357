#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "skarvel/sem.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

TEST(Sem, TryLockOfAMutexHeldElsewhereIsBusyWithoutAMessage) {
  skh::Site site;
  site.apply();
  MutexSlot unnamed;
  MutexSlot named;
  MutexSlot namedAgain;
  MutexCreate(&unnamed);
  MutexCreateNamed(&named, "SKARVEL_TEST_MUTEX");
  MutexCreateNamed(&namedAgain, "SKARVEL_TEST_MUTEX");
  ASSERT_TRUE(unnamed.Created && named.Created && namedAgain.Created);
  EXPECT_EQ(named.Existed, 0);
  EXPECT_EQ(namedAgain.Existed, 1);
  for (auto [held, tried] : {std::pair{&unnamed, &unnamed}, std::pair{&named, &namedAgain}}) {
    ASSERT_EQ(MUTEX_LOCK(held), 1);
    int got = -1;
    testing::internal::CaptureStderr();
    std::thread([&] { got = MUTEX_TRYLOCK(tried); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(got, 0);
    ASSERT_NE(MUTEX_UNLOCK(held), 0);
    std::thread([&] {
      got = MUTEX_TRYLOCK(tried);
      if (got) MUTEX_UNLOCK(tried);
    }).join();
    EXPECT_EQ(got, 1);
  }
  MutexClose(&namedAgain);
  MutexClose(&named);
  MutexClose(&unnamed);
}

TEST(Sem, TheOwnerTakesAMutexTwiceAndReleasesItTwice) {
  MutexSlot m;
  MutexCreate(&m);
  ASSERT_EQ(MUTEX_LOCK(&m), 1);
  ASSERT_EQ(MUTEX_LOCK(&m), 1);
  ASSERT_NE(MUTEX_UNLOCK(&m), 0);
  int got = -1;
  std::thread([&] { got = MUTEX_TRYLOCK(&m); }).join();
  EXPECT_EQ(got, 0);  // still held once
  ASSERT_NE(MUTEX_UNLOCK(&m), 0);
  MutexSlot never{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(MUTEX_UNLOCK(&never), 0);  // never created: reported
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("UnLocks, "), std::string::npos) << report;
  EXPECT_NE(report.find("O3103ER Internal Error : UnLocking a Mutex"), std::string::npos) << report;
  MutexClose(&m);
}

TEST(Sem, AMutexLeftByAnEndedOwnerIsReportedAndTaken) {
  MutexSlot m;
  MutexCreate(&m);
  std::thread([&] { MUTEX_LOCK(&m); }).join();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MUTEX_LOCK(&m), 1);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("O3101ER Internal Error : Locking a Mutex"), std::string::npos) << report;
  EXPECT_NE(report.find("Locks, "), std::string::npos) << report;
  int got = -1;
  std::thread([&] { got = MUTEX_TRYLOCK(&m); }).join();
  EXPECT_EQ(got, 0);  // owned by this thread now
  EXPECT_NE(MUTEX_UNLOCK(&m), 0);
  std::thread([&] {
    got = MUTEX_TRYLOCK(&m);
    if (got) MUTEX_UNLOCK(&m);
  }).join();
  EXPECT_EQ(got, 1);
  MutexClose(&m);
}

TEST(Sem, ABroadcastWithoutWaitersLeavesTheNextWaitWaiting) {
  Cond c;
  MutexSlot m;
  CondCreate(&c);
  MutexCreate(&m);
  EXPECT_EQ(CondBroadcast(&c), 0);
  std::atomic<int> woke{0};
  std::thread waiter([&] {
    MUTEX_LOCK(&m);
    CondWait(&c, &m);
    woke = 1;
    MUTEX_UNLOCK(&m);
  });
  // The waiter counts itself under the mutex: once the mutex is free again
  // it waits.
  for (;;) {
    MUTEX_LOCK(&m);
    int waiting = c.Waiters;
    MUTEX_UNLOCK(&m);
    if (waiting) break;
    usleep(1000);
  }
  usleep(100 * 1000);
  EXPECT_EQ(woke.load(), 0);
  CondBroadcast(&c);
  waiter.join();
  EXPECT_EQ(woke.load(), 1);
  CondClose(&c);
  MutexClose(&m);
}

void setFlag(void* p) { static_cast<std::atomic<int>*>(p)->store(1); }

TEST(Sem, ThreadsPipesAndLibraries) {
  std::atomic<int> ran{0};
  ASSERT_EQ(ThreadCreate(setFlag, &ran), 0);
  for (int i = 0; i < 2000 && !ran; ++i) usleep(1000);
  EXPECT_EQ(ran.load(), 1);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(PipeIsEmpty(p[0]), 1);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(PipeIsEmpty(p[0]), 0);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(PipeIsEmpty(p[0]), 1);  // a failed probe reads nothing

  struct Case {
    const char* name;
    int keepExtension;
    bool loads;
  };
  const char* libm = "/lib/x86_64-linux-gnu/libm.so.6";
  std::string libmDll = std::string(libm) + ".DLL";
  for (const Case& c : {Case{nullptr, 0, false}, Case{"libm.so.6", 0, false}, Case{libm, 0, access(libm, R_OK) == 0},
                        Case{libmDll.c_str(), 0, access(libm, R_OK) == 0}, Case{libmDll.c_str(), 1, false}}) {
    void* h = SysLoadLibrary(c.name, c.keepExtension, 0);
    EXPECT_EQ(h != nullptr, c.loads) << (c.name ? c.name : "(null)") << " keep " << c.keepExtension;
  }
}

}  // namespace
