#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/tsan_size.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> release_threads;
std::atomic<int> started;

// Asleep until released: 512 of them yielding in a loop starve the thread
// that creates them.
void* wait_for_release(void*) {
  started++;
  release_threads.wait(false);
  return nullptr;
}
void release_all() {
  release_threads = true;
  release_threads.notify_all();
}

UINT busy_slots() {
  UINT n = 0;
  for (UINT i = 1; i <= COR_MAXTHR; i++) n += corthrs[i].busyf;
  return n;
}

// Fills every free slot with a created thread; returns their slot numbers.
std::vector<UINT> fill_table() {
  release_threads = false;
  std::vector<UINT> slots;
  while (busy_slots() < COR_MAXTHR) slots.push_back(corthr_create(0, wait_for_release, nullptr));
  return slots;
}

TEST(Threads, AllSlotsWorkAndOneMoreIsFatal) {
  UINT before = busy_slots();
  std::vector<UINT> slots = fill_table();
  EXPECT_EQ(busy_slots(), COR_MAXTHR);
  EXPECT_EQ(thrcnt, slots.size());
  release_all();
  for (UINT s : slots) corthr_join(s, nullptr);
  EXPECT_EQ(busy_slots(), before);
  EXPECT_EQ(thrcnt, 0u);

  EXPECT_FATAL(
      {
        fill_table();
        corthr_create(0, wait_for_release, nullptr);
      },
      "corthr_create\\(\\): out of slots");
  EXPECT_FATAL(
      {
        fill_table();
        std::thread([] { corthr_bind(); }).join();
      },
      "corthr_bind\\(\\): out of slots");
}

// The names the threads' creators give are the ones the system shows.
TEST(Threads, NamedThreadsShowTheirNames) {
  release_threads = false;
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {{"mm_cleaner_thread", "mm_cleaner"},
               {"mm_readahead_thread_1", "mm_readahead_1"},
               {"worker", "worker"},
               {"a_name_far_longer_than_fifteen", "a_name_far_long"}};
  for (const auto& c : cases) {
    const UINT t = corthr_create(0, wait_for_release, nullptr);
    corthr_name(t, c.given);
    char got[16] = {};
    ASSERT_EQ(pthread_getname_np(corthrs[t].thrid, got, sizeof got), 0);
    EXPECT_STREQ(got, c.shown) << c.given;
    release_all();
    corthr_join(t, nullptr);
    release_threads = false;
  }
}

struct SlotSeen {
  UINT bind1, bind2, key0, key1;
};

void* bind_twice(void* p) {
  auto* s = static_cast<SlotSeen*>(p);
  s->key0 = static_cast<UINT>(corkey_get(0));
  s->key1 = static_cast<UINT>(corkey_get(1));
  s->bind1 = corthr_bind();
  s->bind2 = corthr_bind();
  corthr_free(0);
  s->key1 = static_cast<UINT>(corkey_get(1));
  return p;
}

TEST(Threads, CreatedThreadsOwnTheirSlot) {
  SlotSeen seen{};
  UINT slot = corthr_create(0, bind_twice, &seen);
  void* rc = nullptr;
  // corthr_free of a created thread's slot clears only the caller's key.
  corthr_join(slot, &rc);
  EXPECT_EQ(rc, &seen);
  EXPECT_EQ(seen.bind1, slot);
  EXPECT_EQ(seen.bind2, slot);
  EXPECT_EQ(seen.key0, COR_NOCONN_KEY);
  EXPECT_EQ(seen.key1, 0u);
  EXPECT_EQ(corthrs[slot].busyf, 0u);
  EXPECT_EQ(corthrs[slot].where, COR_NOIO);
}

TEST(Threads, BoundThreadKeepsOneSlotUntilFreed) {
  std::thread t([] {
    UINT a = corthr_bind();
    UINT b = corthr_bind();
    EXPECT_EQ(a, b);
    EXPECT_EQ(corthrs[a].what, CORTHR_BOUND);
    EXPECT_EQ(corkey_get(1), a);
    corthr_check();
    corthr_free(0);
    EXPECT_EQ(corthrs[a].busyf, 0u);
    EXPECT_EQ(corkey_get(1), 0u);
    EXPECT_FATAL(corthr_check(), "corthr_check\\(\\): bad binding");
  });
  t.join();
}

// A start-up creates the keys again: a thread that lived through it reads 0
// (never what it set under the old keys) until it sets a key anew.
TEST(Threads, KeysReadAfreshOnAThreadSurvivingTheirRecreation) {
  const uintptr_t main0 = corkey_get(0), main1 = corkey_get(1);
  std::atomic<int> step{0};
  std::thread t([&] {
    const UINT slot = corthr_bind();
    corkey_set(0, 42);
    EXPECT_EQ(corkey_get(0), 42u);
    EXPECT_EQ(corkey_get(1), slot);
    step = 1;
    while (step.load() != 2) corthr_yield();
    EXPECT_EQ(corkey_get(0), 0u);
    EXPECT_EQ(corkey_get(1), 0u);
    EXPECT_FATAL(corthr_check(), "corthr_check\\(\\): bad binding");
    corkey_set(0, 7);
    EXPECT_EQ(corkey_get(0), 7u);
    EXPECT_EQ(corkey_get(1), 0u);
    corkey_set(1, slot);
    corthr_check();
    corthr_free(0);
  });
  while (step.load() != 1) corthr_yield();
  for (UINT i = 0; i < COR_NKEY; i++) corkey_init(i);
  EXPECT_EQ(corkey_get(0), 0u);
  EXPECT_EQ(corkey_get(1), 0u);
  step = 2;
  t.join();
  corkey_set(0, main0);
  corkey_set(1, main1);
  EXPECT_EQ(corkey_get(0), main0);
  EXPECT_EQ(corkey_get(1), main1);
}

TEST(Threads, BindTakesNoSlotItsKeyDoesNotName) {
  // A slot still busy with this thread's handle, as a joined thread's is
  // until its joiner clears it when a new thread reuses the handle.
  std::thread t([] {
    const UINT stale = corthr_bind();
    corkey_set(1, 0);
    const UINT mine = corthr_bind();
    EXPECT_NE(mine, stale);
    EXPECT_EQ(corkey_get(1), mine);
    corthr_free(0);
    corkey_set(1, stale);
    corthr_free(0);
    EXPECT_EQ(corthrs[stale].busyf, 0u);
    EXPECT_EQ(corthrs[mine].busyf, 0u);
  });
  t.join();
}

TEST(Threads, SleepRunsToItsDeadlineOrAWake) {
  // 0 s + 999999 us must carry into the seconds, not wrap: about one second.
  auto t0 = Clock::now();
  corthr_sleep(0, 999999);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(990));

  // Wakes are repeated until the sleeper has returned: one that comes before
  // its wait has nothing to end.
  std::atomic<UINT> slot{0};
  std::atomic<bool> woke{false};
  std::thread t([&] {
    slot = corthr_bind();
    corthr_sleep(60, 0);
    woke = true;
    corthr_free(0);
  });
  while (slot == 0) corthr_yield();
  t0 = Clock::now();
  while (!woke && Clock::now() - t0 < std::chrono::seconds(30)) {
    corthr_wake(slot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));

  // An unbound thread returns at once.
  std::thread([] { corthr_sleep(60, 0); }).join();
}

class CaptureStdout {
 public:
  CaptureStdout() { ::testing::internal::CaptureStdout(); }
  std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

TEST(Locks, MutexCountsShowInTheDump) {
  const UINT n = 150;
  for (int i = 0; i < 3; i++) {
    cormut_lock(n);
    cormut_unlock(n);
  }
  CaptureStdout cap;
  cormut_dump();
  cormut_lock(n);
  cormut_dump();
  EXPECT_EQ(cormut_trylock(n), 0);
  cormut_unlock(n);
  fflush(stdout);
  std::string out = cap.take();
  EXPECT_EQ(out.find("mutex      count state owner\n----- ---------- ----- -----\n"), 0u);
  EXPECT_NE(out.find("  150          3  free 99999\n"), std::string::npos);
  EXPECT_NE(out.find("  150          4  lock 99999\n"), std::string::npos);
  EXPECT_EQ(count_of(out, "  151 "), 0u);  // never taken: not listed
}

TEST(Locks, SignalWakesOneOrAll) {
  constexpr UINT mut = 151, cv = 3;
  std::atomic<int> woke{0};
  bool go = false;
  auto waiter = [&] {
    cormut_lock(mut);
    while (!go) cor_cv_wait(mut, cv);
    woke++;
    go = false;  // consume the event: the next waiter sleeps on
    cormut_unlock(mut);
  };
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; i++) ts.emplace_back(waiter);
  auto wait_waiters = [&](UINT n) {
    for (;;) {
      cormut_lock(mut);
      UINT w = cor_cvs[cv].waiters;
      cormut_unlock(mut);
      if (w == n) return;
      corthr_yield();
    }
  };
  wait_waiters(3);
  cormut_lock(mut);
  go = true;
  cor_cv_signal(cv, COR_CV_ONE);
  cormut_unlock(mut);
  while (woke < 1) corthr_yield();
  wait_waiters(2);
  EXPECT_EQ(woke, 1);

  // Broadcast: every waiter leaves the wait (the first consumes the event,
  // the others find it gone and wait again), so the waiter count drops to 0.
  cormut_lock(mut);
  go = true;
  cor_cv_signal(cv, COR_CV_ALL);
  cormut_unlock(mut);
  while (woke < 2) corthr_yield();
  cormut_lock(mut);
  go = true;
  cor_cv_signal(cv, COR_CV_ALL);
  cormut_unlock(mut);
  for (auto& t : ts) t.join();
  EXPECT_EQ(woke, 3);
}

TEST(Locks, TimedWaitEndsAtItsTimeOrAtASignal) {
  constexpr UINT mut = 152, cv = 3;
  cormut_lock(mut);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cor_cv_timedwait(mut, cv, 30), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  EXPECT_EQ(cor_cvs[cv].waiters, 0u);
  bool go = false;
  std::thread t([&] {
    cormut_lock(mut);
    go = true;
    cor_cv_signal(cv, COR_CV_ALL);
    cormut_unlock(mut);
  });
  int rc = 0;
  while (!go) rc = cor_cv_timedwait(mut, cv, 60000);
  EXPECT_EQ(rc, 0);
  cormut_unlock(mut);
  t.join();
}

TEST(Locks, PageLockSignalWithoutWaiterIsANoOp) {
  pglock_get(7);
  EXPECT_EQ(corpgls[7].waiters, 0u);
  pglock_signal(7);
  pglock_free(7);
  EXPECT_EQ(pglock_tryget(7), 1);
  std::thread t([] { EXPECT_EQ(pglock_tryget(7), 0); });
  t.join();
  bool ready = false;
  std::thread w([&] {
    pglock_get(8);
    while (!ready) pglock_wait(8);
    pglock_free(8);
  });
  for (;;) {
    pglock_get(8);
    if (corpgls[8].waiters == 1) break;
    pglock_free(8);
  }
  ready = true;
  pglock_signal(8);
  pglock_free(8);
  w.join();
  pglock_free(7);
}

// Contended page locks exclude and wake: a lost wake-up hangs, a lost
// exclusion loses increments (release builds take this path inline).
TEST(Locks, ContendedPageLockExcludesAndWakes) {
  constexpr int kThreads = 4, kRounds = 20000;
  int64_t counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; i++)
    ts.emplace_back([&] {
      for (int r = 0; r < kRounds; r++) {
        pglock_get(9);
        counter = counter + 1;
        if (r % 64 == 0) sched_yield();  // held across a yield: the others wait in the kernel
        pglock_free(9);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(corpgls[9].futex_state, 0u);
}

TEST(Locks, ReadWriteAndChainedLocks) {
  corrwl_rdlock(5);
  corrwl_rdlock(5);  // readers are preferred: a thread may hold it twice
  EXPECT_EQ(corrwl_trywrlock(5), 0);
  corrwl_unlock(5);
  corrwl_unlock(5);
  EXPECT_EQ(corrwl_trywrlock(5), 1);
  EXPECT_EQ(corrwl_tryrdlock(5), 0);
  corrwl_unlock(5);

  corrwl_rdlock(0);
  EXPECT_EQ(corrwl0_own_shared(), 1u);
  corrwl_unlock(0);
  EXPECT_EQ(corrwl0_own_shared(), 0u);

  EXPECT_GE(chlcnt, 1u);
  corchl_wrlock(0);
  corchl_unlock(0);
  corchl_rdlock(0);
  corchl_unlock(0);
}

TEST(RecordIo, BracketsShowInTheDump) {
  CaptureStdout cap;
  corthr_io_dump();
  corthr_record(0x12, IO_WR);
  corthr_io_dump();
  corthr_errcode(0x12, 0);
  corthr_io_dump();
  fflush(stdout);
  std::string out = cap.take();
  UINT me = static_cast<UINT>(corkey_get(1));
  char active[64], done[64];
  snprintf(active, sizeof active, "%3u WR     0x12 active\n", me);
  snprintf(done, sizeof done, "%3u WR     0x12 0\n", me);
  EXPECT_EQ(out.find("\nIO STATE\nthr  w   record err\n--- -- -------- ---\n"), 0u);
  EXPECT_EQ(count_of(out, "IO STATE"), 2u);
  EXPECT_NE(out.find(active), std::string::npos);
  EXPECT_NE(out.find(done), std::string::npos);

  EXPECT_FATAL(
      {
        corthr_record(1, IO_RD);
        corthr_record(2, IO_RD);
      },
      "corthr_record\\(\\): I/O in progress: thrnum: [0-9]+ record: 0x1");
  EXPECT_FATAL(
      {
        corthr_record(1, IO_RD);
        corthr_errcode(2, 0);
      },
      "corthr_errcode\\(\\): bad call: thrnum: [0-9]+ \\(0x2,0\\)/\\(0x1,-559039810\\)");
}

}  // namespace

namespace {

TEST(Threads, TryCreateKeepsTheReserveAndNeverFails) {
  std::vector<UINT> slots = fill_table();
  EXPECT_EQ(corthr_trycreate(0, wait_for_release, nullptr, 0), 0u);
  release_all();
  for (UINT s : slots) corthr_join(s, nullptr);

  UINT free_now = COR_MAXTHR - busy_slots();
  release_threads = false;
  EXPECT_EQ(corthr_trycreate(0, wait_for_release, nullptr, free_now), 0u);
  UINT t = corthr_trycreate(0, wait_for_release, nullptr, free_now - 1);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(COR_MAXTHR - busy_slots(), free_now - 1);
  release_all();
  corthr_join(t, nullptr);
}

// A routine of a pooled thread: what its keys and slot were, and that it
// ran, for the test to read after the join.
struct PoolJob {
  std::atomic<bool>* release = nullptr;
  uintptr_t key0 = 0, key1 = 0;
  bool ran = false;
};

void* pool_job(void* p) {
  auto* j = static_cast<PoolJob*>(p);
  j->key0 = corkey_get(0);
  j->key1 = corkey_get(1);
  // As a worker's detach does: the pool gives the binding back.
  corkey_set(1, 0);
  if (j->release)
    while (!j->release->load()) corthr_yield();
  j->ran = true;
  return reinterpret_cast<void*>(uintptr_t{7});
}

TEST(Threads, PooledThreadsRunRoutinesInTurn) {
  corthr_pool_drain();
  const UINT before = busy_slots();
  // One after another: one thread, its keys those of a created thread each time.
  UINT first = 0;
  for (int i = 0; i < 5; i++) {
    PoolJob j;
    const UINT t = corthr_pool_start(pool_job, &j, 0);
    ASSERT_NE(t, 0u);
    if (i == 0) first = t;
    EXPECT_EQ(t, first);
    void* rc = nullptr;
    corthr_pool_join(t, &rc);
    EXPECT_TRUE(j.ran);
    EXPECT_EQ(rc, reinterpret_cast<void*>(uintptr_t{7}));
    EXPECT_EQ(j.key0, COR_NOCONN_KEY);
    EXPECT_EQ(j.key1, t);
  }
  EXPECT_EQ(corthr_pool_size(), 1u);
  // At once: as many threads as routines under way, up to COR_POOLMAX.
  std::atomic<bool> go{false};
  std::vector<PoolJob> jobs(COR_POOLMAX + 1, PoolJob{&go});
  std::vector<UINT> thr;
  for (UINT i = 0; i < COR_POOLMAX; i++) thr.push_back(corthr_pool_start(pool_job, &jobs[i], 0));
  EXPECT_EQ(std::count(thr.begin(), thr.end(), 0u), 0);
  EXPECT_EQ(corthr_pool_start(pool_job, &jobs.back(), 0), 0u);
  EXPECT_EQ(corthr_pool_size(), COR_POOLMAX);
  go = true;
  for (UINT t : thr) corthr_pool_join(t, nullptr);
  for (UINT i = 0; i < COR_POOLMAX; i++) EXPECT_TRUE(jobs[i].ran);
  EXPECT_FALSE(jobs.back().ran);
  // Idle threads hold their slots until drained.
  EXPECT_EQ(busy_slots(), before + COR_POOLMAX);
  corthr_pool_drain();
  EXPECT_EQ(corthr_pool_size(), 0u);
  EXPECT_EQ(busy_slots(), before);
  // A new thread keeps the reserve; an idle one is handed out whatever it.
  const UINT free_now = COR_MAXTHR - busy_slots();
  PoolJob j;
  EXPECT_EQ(corthr_pool_start(pool_job, &j, free_now), 0u);
  const UINT t = corthr_pool_start(pool_job, &j, 0);
  ASSERT_NE(t, 0u);
  corthr_pool_join(t, nullptr);
  const UINT u = corthr_pool_start(pool_job, &j, free_now);
  EXPECT_EQ(u, t);
  corthr_pool_join(u, nullptr);
  corthr_pool_drain();
}

// A routine taken back never runs; one not taken back is joined as usual.
TEST(Threads, PooledRoutineTakenBackBeforeItsStartNeverRuns) {
  int back = 0, joined = 0;
  for (int i = 0; i < 200; i++) {
    PoolJob j;
    const UINT t = corthr_pool_start(pool_job, &j, 0);
    ASSERT_NE(t, 0u);
    if (corthr_pool_cancel(t)) {
      back++;
      // Handed out again at once: the first routine must not come after.
      PoolJob k;
      EXPECT_EQ(corthr_pool_start(pool_job, &k, 0), t);
      corthr_pool_join(t, nullptr);
      EXPECT_TRUE(k.ran);
      EXPECT_FALSE(j.ran);
    } else {
      joined++;
      corthr_pool_join(t, nullptr);
      EXPECT_TRUE(j.ran);
    }
  }
  EXPECT_EQ(back + joined, 200);
  corthr_pool_drain();
}

// A forked child finds no pooled thread of its parent's and makes its own
// (ThreadSanitizer starts no thread in a child of a threaded process).
TEST(Threads, ForkedChildStartsWithAnEmptyPool) {
  PoolJob j;
  const UINT t = corthr_pool_start(pool_job, &j, 0);
  ASSERT_NE(t, 0u);
  corthr_pool_join(t, nullptr);
  const UINT busy = busy_slots();
  const pid_t pid = fork();
  if (pid == 0) {
    int bad = corthr_pool_size() != 0 || busy_slots() != busy - 1;
    if (kUnderTsan) _exit(bad ? 2 : 0);
    PoolJob k;
    const UINT u = corthr_pool_start(pool_job, &k, 0);
    if (u == 0) _exit(3);
    corthr_pool_join(u, nullptr);
    _exit(bad ? 2 : k.ran ? 0 : 4);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(corthr_pool_size(), 1u);
  corthr_pool_drain();
}

}  // namespace

namespace {

// Several threads update a plain counter inside a lock, each noting whether
// another thread was inside at the same time. A lock that does not exclude
// shows as an overlap or a lost update; the yield inside widens the window.
struct Exclusive {
  const char* what;
  void (*lock)();
  void (*unlock)();
};

TEST(Locks, WriteLocksExcludeEachOther) {
  const Exclusive locks[] = {
      {"mutex", [] { cormut_lock(10); }, [] { cormut_unlock(10); }},
      {"read-write lock", [] { corrwl_wrlock(4); }, [] { corrwl_unlock(4); }},
      {"read-write lock, spinning first", [] { corrwl_wrlock_brief(4); }, [] { corrwl_unlock(4); }},
      {"chained lock", [] { corchl_wrlock(1); }, [] { corchl_unlock(1); }},
  };
  constexpr int kThreads = 4, kRounds = 20000;
  for (const Exclusive& l : locks) {
    long counter = 0;  // deliberately plain: only the lock guards it
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
      ts.emplace_back([&] {
        corthr_bind();
        for (int i = 0; i < kRounds; i++) {
          l.lock();
          if (inside.fetch_add(1) != 0) overlaps++;
          long v = counter;
          if (i % 32 == 0) std::this_thread::yield();
          counter = v + 1;
          inside.fetch_sub(1);
          l.unlock();
        }
        corthr_free(0);
      });
    for (auto& t : ts) t.join();
    EXPECT_EQ(overlaps.load(), 0) << l.what;
    EXPECT_EQ(counter, long{kThreads} * kRounds) << l.what;
  }
}

// The lock-order checker of the test builds: a blocking acquisition below a
// held lock ends the process naming both locks and where each was taken.
TEST(LockOrder, WrongOrderIsFatalAndNamesBothSites) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  EXPECT_FATAL(
      {
        pglock_get(3);  // page locks rank after mutex 8
        cormut_lock(8);
      },
      "lock order: taking mutex 8 .rank 460. at tmutex_test.cpp:[0-9]+ in .*while holding page lock 3 "
      ".rank 490. taken at tmutex_test.cpp:[0-9]+");
  // A mutex taken twice by its holder would hang: named, not waited for.
  EXPECT_FATAL(
      {
        CorMutexGuard g(13);
        cormut_lock(13);
      },
      "lock order: re-taking mutex 13 .* while holding mutex 13 ");
  // Between two layers: the cache's read-write lock under the snapshot file
  // system's mutex is the wrong way round.
  EXPECT_FATAL(
      {
        cormut_lock(2);
        corrwl_rdlock(1);
      },
      "taking read-write lock 1 shared .* while holding mutex 2 ");
}

// A function that expects a lock held (or free) says so; the wrong state
// ends the process naming the lock and the place.
TEST(LockOrder, HeldAssertionsNameTheLockAndThePlace) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  {
    CorMutexGuard g(9);
    cor_assert_held(CORLK_MUTEX, 9);
    cor_assert_not_held(CORLK_MUTEX, 13);
  }
  pglock_get(3);
  cor_assert_held(CORLK_PAGE, 3);
  pglock_free(3);
  cor_assert_not_held(CORLK_PAGE, 3);
  cor_assert_held(CORLK_MUTEX, 0);  // not ranked: never checked
  EXPECT_FATAL(cor_assert_held(CORLK_MUTEX, 9), "lock held: mutex 9 expected held at tmutex_test.cpp:[0-9]+");
  EXPECT_FATAL(
      {
        pglock_get(4);
        cor_assert_not_held(CORLK_PAGE, 4);
      },
      "lock held: page lock 4 expected free at tmutex_test.cpp:[0-9]+");
}

// A checkpoint's family of page locks, more than the held set holds, beside
// the locks it takes under them: those are still taken and ordered, and the
// family is released whole in any order.
TEST(LockOrder, AFamilyOfPageLocksLeavesRoomForOtherLocks) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  const UINT before = cor_lockcheck_held();
  constexpr UINT kPages = 400;
  for (UINT p = 1; p <= kPages; p++) pglock_get(p);
  EXPECT_EQ(cor_lockcheck_held(), before + kPages);
  cormut_lock(4);  // ranks after page locks
  corrwl_rdlock(0);
  EXPECT_EQ(cor_lockcheck_held(), before + kPages + 2);
  corrwl_unlock(0);
  cormut_unlock(4);
  EXPECT_FATAL(cormut_lock(8), "taking mutex 8 .rank 460. at .* while holding page lock 1 ");
  for (UINT p = 1; p <= kPages; p += 2) pglock_free(p);
  for (UINT p = kPages; p >= 2; p -= 2) pglock_free(p);
  EXPECT_EQ(cor_lockcheck_held(), before);
  cor_assert_not_held(CORLK_PAGE, 1);
}

TEST(LockOrder, AllowedPairsPassAndTheHeldSetIsKept) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  UINT before = cor_lockcheck_held();
  // In order, with classes of equal rank nested.
  corrwl_wrlock(1);
  cormut_lock(13);
  cormut_lock(8);
  corchl_rdlock(2);
  pglock_get(5);
  pglock_get(6);
  EXPECT_EQ(cor_lockcheck_held(), before + 6);
  // A try below a held lock never waits, so it is not refused; it counts as held.
  ASSERT_EQ(cormut_trylock(12), 1);
  EXPECT_EQ(cor_lockcheck_held(), before + 7);
  cormut_unlock(12);
  // Read-write lock 0 shared under the cache's locks, also twice by one
  // thread; but never mutex 3 under it (the crash report waits for its
  // holders while the failing thread may hold 3).
  corrwl_rdlock(0);
  corrwl_rdlock(0);
  EXPECT_FATAL(cormut_lock(3), "taking mutex 3 .rank 610. at .* while holding read-write lock 0 shared .rank 650.");
  corrwl_unlock(0);
  corrwl_unlock(0);
  // Released out of order: the set forgets exactly the released lock.
  cormut_unlock(13);
  EXPECT_EQ(cor_lockcheck_held(), before + 5);
  EXPECT_FATAL(cormut_lock(13), "taking mutex 13 .* while holding mutex 8 ");
  pglock_free(5);
  pglock_free(6);
  corchl_unlock(2);
  cormut_unlock(8);
  corrwl_unlock(1);
  EXPECT_EQ(cor_lockcheck_held(), before);
  // The column layer's locks 2-5 and 31-33 under read-write lock 1 shared
  // (a change of a permanent column), but never mutex 30 (mount and
  // dismount take lock 1 exclusive under it), and nothing under lock 1 held
  // exclusive.
  corrwl_rdlock(1);
  corrwl_wrlock(3);
  cormut_lock(31);
  cormut_unlock(31);
  corrwl_unlock(3);
  EXPECT_FATAL(cormut_lock(30), "taking mutex 30 .rank 230. at .* while holding read-write lock 1 shared .rank 410.");
  corrwl_unlock(1);
  corrwl_wrlock(1);
  EXPECT_FATAL(corrwl_rdlock(4), "taking read-write lock 4 shared .* while holding read-write lock 1 exclusive ");
  // Spinning first is checked as a wait is, whether or not it would wait.
  EXPECT_FATAL(corrwl_wrlock_brief(4), "taking read-write lock 4 .* while holding read-write lock 1 exclusive ");
  corrwl_unlock(1);
  {
    // A waived scope (single-threaded phases) takes locks out of order.
    CorLockOrderWaiver w;
    pglock_get(5);
    cormut_lock(8);
    cormut_unlock(8);
    pglock_free(5);
  }
}

// Chain locks have no order among themselves: a second one only under
// mutex 8 (getpage's stolen page). Mutex 24 goes on to a chain lock only
// under mutex 13, or when it was tried under 8 (getpage and bfalloc take a
// header page that way).
TEST(LockOrder, ChainLocksNestOnlyUnderMutex8) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  UINT before = cor_lockcheck_held();
  cormut_lock(8);
  corchl_wrlock(4);
  corchl_wrlock(1);
  ASSERT_EQ(cormut_trylock(24), 1);
  corchl_rdlock(2);
  corchl_unlock(2);
  cormut_unlock(24);
  corchl_unlock(1);
  corchl_unlock(4);
  cormut_unlock(8);
  EXPECT_EQ(cor_lockcheck_held(), before);
  EXPECT_FATAL(
      {
        corchl_wrlock(4);
        corchl_rdlock(1);
      },
      "lock order: taking .a second chain lock without mutex 8. chain lock 1 shared .* while holding chain lock 4 "
      "exclusive");
  EXPECT_FATAL(
      {
        cormut_lock(24);
        cormut_lock(8);
      },
      "lock order: taking .without mutex 13. mutex 8 .* while holding mutex 24 ");
}

// The wait hook hears of a thread that found a lock taken, before it waits.
TEST(LockOrder, WaitHookHearsOfAThreadAboutToWait) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  static std::atomic<long> heard{-1};
  heard = -1;
  cor_lockcheck_set_wait_hook([](UINT kind, UINT n) { heard = long{kind} * 1000 + n; });
  cormut_lock(10);  // free: nothing to hear
  EXPECT_EQ(heard.load(), -1);
  std::thread t([] {
    corthr_bind();
    pglock_get(7);  // free
    cormut_lock(10);
    cormut_unlock(10);
    pglock_free(7);
    corthr_free(0);
  });
  while (heard.load() < 0) std::this_thread::yield();
  EXPECT_EQ(heard.load(), long{CORLK_MUTEX} * 1000 + 10);
  cormut_unlock(10);
  t.join();
  cor_lockcheck_set_wait_hook(nullptr);
}

TEST(LockOrder, HeldLocksShowInTheThreadTable) {
  if (!cor_lockcheck_on()) GTEST_SKIP() << "lock-order checker not built in";
  UINT slot = static_cast<UINT>(corkey_get(1));
  ASSERT_NE(slot, 0u);
  CaptureStdout cap;
  cormut_lock(9);
  EXPECT_NE(corthrs[slot].held, nullptr);
  cor_lockcheck_dump();
  cormut_unlock(9);
  cor_lockcheck_dump();
  fflush(stdout);
  std::string out = cap.take();
  char line[64];
  snprintf(line, sizeof line, "\nLOCKS HELD\n%3u mutex 9 at tmutex_test.cpp:", slot);
  EXPECT_EQ(out.find(line), 0u) << out;
  EXPECT_EQ(count_of(out, "LOCKS HELD"), 1u) << out;  // nothing held: nothing listed
}

}  // namespace
