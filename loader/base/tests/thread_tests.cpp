// Identity, locks, semaphores, named threads, per-thread objects, control
// handlers and the retry helper.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/base/base.h"

using namespace loader;

// Increment and decrement return the value from before the change: 5, then 6. The word is then 5
// again, so the exchange expecting 4 fails and the one expecting 5 stores 9.
TEST(Atomics, OldValuesAndExchange) {
  std::atomic<int32_t> w{5};
  EXPECT_EQ(AtomicIncrement(w), 5);
  EXPECT_EQ(AtomicDecrement(w), 6);
  EXPECT_FALSE(AtomicCompareExchange(w, 4, 9));
  EXPECT_TRUE(AtomicCompareExchange(w, 5, 9));
  EXPECT_EQ(w.load(), 9);
  EXPECT_EQ(GetThreadId(), static_cast<uint32_t>(gettid()));
  EXPECT_EQ(GetProcessId(), static_cast<uint32_t>(getpid()));
  uint32_t a = GetTicks();
  SleepTicks(20);
  // Unsigned subtraction gives the right distance even if the tick counter wraps between the two
  // readings.
  EXPECT_GE(GetTicks() - a, 19u);
}

TEST(CritSect, RecursiveWithEntryCount) {
  CCritSect cs;
  int32_t counter = 0;
  cs.Enter();
  cs.Enter();
  EXPECT_EQ(cs.EntryCount(), 2);
  cs.Leave();
  cs.Leave();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // The counter is a plain integer, so the total of 40000 depends on this guard alone.
        CCritSectGuard g(cs);
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Semaphore, CloseWakesEveryWaiterAndStaysClosedUntilReset) {
  CSemaphore sem(0);
  std::atomic<int> closedCount{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      bool closed = false;
      sem.Wait(closed);
      if (closed) ++closedCount;
    });
  while (sem.Waiters() < 3) YieldThread();
  // The loop above has seen three waiters. Wait counts itself under the mutex that it gives up
  // only by blocking, so Close meets three blocked threads.
  sem.Close();
  for (auto& t : ts) t.join();
  EXPECT_EQ(closedCount.load(), 3);
  // A Release on a closed semaphore is dropped: the calls below still report closed.
  sem.Release();
  bool closed = false;
  EXPECT_FALSE(sem.TimedWait(0, closed));
  EXPECT_TRUE(closed);
  sem.Wait(closed);
  EXPECT_TRUE(closed);
  // Reset reopens the semaphore with a count of 1. The first timed wait takes it and the second
  // finds 0.
  sem.Reset(1);
  EXPECT_TRUE(sem.TimedWait(0, closed));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(sem.TimedWait(0, closed));  // count 0: at once
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem.TimedWait(30, closed));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
}

// The waiter may arrive before, during or after the Close, and has to return with closed set in
// each case. A missed wake-up would hang the join.
TEST(Semaphore, CloseNeverMissesAWaiterAboutToBlock) {
  // The race of a waiter between its closed test and its block.
  for (int round = 0; round < 300; ++round) {
    CSemaphore sem(0);
    std::thread waiter([&] {
      bool closed = false;
      sem.Wait(closed);
      EXPECT_TRUE(closed);
    });
    sem.Close();
    waiter.join();
  }
}

TEST(Semaphore, CountsAcrossThreads) {
  CSemaphore sem(0);
  std::atomic<int> got{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 500; ++k) {
        bool closed = false;
        sem.Wait(closed);
        ++got;
      }
    });
  // The 2000 releases match the 4 times 500 waits exactly. A lost release would leave a thread
  // blocked and the join hanging.
  for (int k = 0; k < 2000; ++k) sem.Release();
  for (auto& t : ts) t.join();
  EXPECT_EQ(got.load(), 2000);
}

namespace {

// Holds threads at a known point: one Release of go lets one GatedThread finish, and ran counts
// those that did.
struct Gate {
  CSemaphore go{0};
  std::atomic<int> ran{0};
};

void GatedThread(void* p) {
  auto* g = static_cast<Gate*>(p);
  bool closed = false;
  g->go.Wait(closed);
  ++g->ran;
}

// Collects the names of the process's threads as the kernel reports them. Each name is followed by
// a semicolon, so a search for "Reading;" cannot match a longer name that merely begins that way.
// If the directory cannot be opened, the result is empty.
std::string ThreadNames() {
  std::string names;
  DIR* d = opendir("/proc/self/task");
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(in, n);
    names += n + ";";
  }
  if (d) closedir(d);
  return names;
}

}  // namespace

TEST(ThreadMan, StartCountAndWait) {
  Gate gate;
  CThreadMan tm;
  // Start returns the position in the thread table counted from 1, which leaves 0 for a failed
  // start.
  EXPECT_EQ(tm.Start(GatedThread, &gate, "Reading", 262144), 1);
  EXPECT_EQ(tm.Start(GatedThread, &gate, "Satellite", 8192), 2);
  EXPECT_EQ(tm.CountRunning(), 2);
  // Threads set their names first; poll for the name while they wait.
  std::string names;
  for (int i = 0; i < 500 && names.find("Reading;") == std::string::npos; ++i) {
    names = ThreadNames();
    SleepTicks(2);
  }
  EXPECT_NE(names.find("Reading;"), std::string::npos) << names;
  gate.go.Release();
  gate.go.Release();
  // The threads are left to finish by themselves here, so that WaitForAll below meets records that
  // are already finished and returns without a join.
  for (int i = 0; i < 2000 && tm.CountRunning() != 0; ++i) SleepTicks(2);
  EXPECT_EQ(tm.CountRunning(), 0);
  EXPECT_EQ(gate.ran.load(), 2);  // the 8,192-byte stack ran too
  auto t0 = std::chrono::steady_clock::now();
  tm.WaitForAll();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // WaitForAll emptied the table, so numbering starts at 1 again.
  EXPECT_EQ(tm.Start(GatedThread, &gate, "Again", 0), 1);
  gate.go.Release();
  tm.WaitForAll();
  EXPECT_EQ(gate.ran.load(), 3);
  // A request under PTHREAD_STACK_MIN is raised to it and then multiplied by the sanitizer factor,
  // so the result stays a multiple of the minimum.
  EXPECT_EQ(ThreadStackSize(8192) % static_cast<size_t>(PTHREAD_STACK_MIN), 0u);
  EXPECT_GE(ThreadStackSize(67108864), size_t{67108864});
}

// The table starts with 16 places, so 40 threads make it grow twice, at the 17th and the 33rd
// start, while earlier threads are using their records.
TEST(ThreadMan, ManyThreadsGrowTheTable) {
  Gate gate;
  CThreadMan tm;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(tm.Start(GatedThread, &gate, "Accum", 65536), i + 1);
  for (int i = 0; i < 40; ++i) gate.go.Release();
  tm.WaitForAll();
  EXPECT_EQ(gate.ran.load(), 40);
  EXPECT_EQ(tm.CountRunning(), 0);
}

// The thread waits at a gate that is not opened, so the destructor of tm finds it running and ends
// the process. The exit code -1 reaches the parent as 255. The gate is static because the thread
// still uses it while the block is being left.
TEST(ThreadManDeathTest, DestroyWithRunningThread) {
  EXPECT_EXIT(
      {
        static Gate gate;
        CThreadMan tm;
        tm.Start(GatedThread, &gate, "Stuck", 0);
      },
      testing::ExitedWithCode(255),
      "Internal Error: The destructor ~CThreadMan - is calling before WaitForAll terminated");
}

namespace {

// Counts the living Counted objects in all threads, so the tests can see when one is deleted.
std::atomic<int> g_live{0};
struct Counted {
  Counted() { ++g_live; }
  ~Counted() { --g_live; }
  int value = 0;
};

struct TlsArgs {
  CTlsObj<Counted>* slot;
  std::atomic<int> created{0};
  // Keeps a thread alive after its Get. Without it the thread could end, and its object be
  // deleted, before the test has looked at the counts.
  CSemaphore hold{0};
};

void UseSlot(void* p) {
  auto* a = static_cast<TlsArgs*>(p);
  bool created = false;
  Counted* c = a->slot->Get(&created);
  if (created) ++a->created;
  // Starts as true so that the check below proves Get wrote false for an object that already
  // existed.
  bool again = true;
  EXPECT_EQ(a->slot->Get(&again), c);
  EXPECT_FALSE(again);
  bool closed = false;
  a->hold.Wait(closed);
}

}  // namespace

TEST(TlsObj, OneObjectPerThreadDeletedWhenTheThreadEnds) {
  {
    CTlsObj<Counted> slot;
    TlsArgs args{&slot};
    CThreadMan tm;
    tm.Start(UseSlot, &args, "Tls1", 0);
    tm.Start(UseSlot, &args, "Tls2", 0);
    while (args.created.load() < 2) YieldThread();
    // Both threads have reported their objects but are held in UseSlot, so neither object can have
    // been deleted yet.
    EXPECT_EQ(slot.AllocCount(), 2);
    EXPECT_EQ(g_live.load(), 2);
    args.hold.Release();
    args.hold.Release();
    tm.WaitForAll();
    EXPECT_EQ(slot.AllocCount(), 0);
    EXPECT_EQ(g_live.load(), 0);
    // The slot keeps its key: a later thread gets its own new object.
    EXPECT_TRUE(slot.HasIndex());
    bool created = false;
    // This object belongs to the test's own thread, which goes on running, so the slot's
    // destructor has to delete it at the end of the block.
    slot.Get(&created);
    EXPECT_TRUE(created);
    EXPECT_EQ(g_live.load(), 1);
  }
  EXPECT_EQ(g_live.load(), 0);  // the destructor deletes the rest
}

TEST(TlsObj, ReleaseAndSlotsOfOtherTypesStayApart) {
  CTlsObj<Counted> a;
  CTlsObj<int> b;
  Counted* ca = a.Get();
  int* ib = b.Get();
  EXPECT_NE(static_cast<void*>(ca), static_cast<void*>(ib));
  // Release gives up the key and leaves the object alone. It is DeleteAll below that frees the
  // object and brings the count to 0.
  a.Release();
  EXPECT_FALSE(a.HasIndex());
  EXPECT_EQ(b.Get(), ib);
  a.DeleteAll();
  EXPECT_EQ(a.AllocCount(), 0);
}

TEST(ErrorStore, PerThreadNewestFirst) {
  errno = EACCES;
  ErrPush("first %d", 1);
  errno = 0;
  // The pushed text contains a percent sign of its own. It must be stored as it is, not be used as
  // a format a second time.
  ErrPush("%s", "second %d");
  CErrorHandler* h = GetThreadErrorHandler();
  ASSERT_EQ(h->Texts().Count(), 2);
  EXPECT_STREQ(h->Texts().Head()->item, "second %d");
  EXPECT_STREQ(h->Texts().Tail()->item, "first 1");
  // The errno of the oldest entry is kept: the second push ran with errno 0 and did not replace
  // EACCES.
  EXPECT_EQ(h->FirstErrno(), EACCES);
  EXPECT_GT(h->FirstTime(), 0);
  CErrorHandler* other = nullptr;
  // The other thread has ended by the time the pointer is compared, so it is not dereferenced.
  std::thread([&] { other = GetThreadErrorHandler(); }).join();
  EXPECT_NE(other, h);
  h->Clear();
  EXPECT_EQ(h->Texts().Count(), 0);
  std::string big(20000, 'e');
  ErrPush("%s", big.c_str());
  // Texts are cut to 16383 characters, which makes 16384 bytes with the terminating zero.
  EXPECT_EQ(strlen(h->Texts().Head()->item), 16383u);
  h->Clear();
}

// ------------------------------------------------------------- retry helper

namespace {

uint32_t g_now;
std::vector<uint32_t> g_sleeps;
uint32_t FakeTicks() { return g_now; }
// Moves the fake clock forward by the time slept, so the retry tests run through their whole time
// budget without waiting.
void FakeSleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
}

}  // namespace

TEST(RetryAssist, GrowingDelaysAcrossTheTickWrap) {
  // The start is 1000 ticks below the largest value, so the counter passes 0 at the fourth delay:
  // 300 + 350 + 400 is 1050.
  g_now = 0xFFFFFFFFu - 1000;  // the clock wraps during the tries
  g_sleeps.clear();
  SetTickSource(FakeTicks, FakeSleep);
  CRetryAssist retry("open", 2000, 300, 50);
  int tries = 0;
  errno = EAGAIN;
  // The time left before each call is 2000, 1700, 1350, 950, 500 and finally 0, where TryAgain
  // returns false. The null format suppresses the reports.
  while (retry.TryAgain(stderr, nullptr)) {
    ++tries;
    errno = EBUSY;
  }
  // Puts the real clock back, since the tick source is shared by the whole process and later tests
  // sleep for real.
  SetTickSource(nullptr, nullptr);
  // 300 + 350 + 400 + 450 = 1500, then 500 is cut to the 500 left.
  EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{300, 350, 400, 450, 500}));
  EXPECT_EQ(tries, 5);
}

TEST(RetryAssist, ReportsAndStopsOnOtherErrors) {
  SetTickSource(FakeTicks, FakeSleep);
  g_now = 1000;
  g_sleeps.clear();
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  CRetryAssist retry("rename", 300000, 300, 50);
  errno = EBUSY;
  EXPECT_TRUE(retry.TryAgain(out, "%s -> %s", "a", "b"));
  // ENOENT is not worth a retry, so the second call reports the failure and returns without
  // sleeping. The list of sleeps therefore holds a single 300.
  errno = ENOENT;
  EXPECT_FALSE(retry.TryAgain(out, "%s", "x"));
  fclose(out);
  SetTickSource(nullptr, nullptr);
  // Closing the memory stream brings text and size up to date. The buffer then belongs to the
  // caller, hence the free.
  std::string s(text, size);
  free(text);
  EXPECT_NE(s.find(" - rename(a -> b). System error: 16 'Device or resource busy'.\nWill try "
                   "again in 300ms.\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find(" - rename(x). System error: 2 'No such file or directory'.\nThe operation "
                   "failed.\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{300}));
}

// ---------------------------------------------------------- control handlers

namespace {
void SayEvent(int event, void* context) {
  fprintf(stderr, "event %d %s\n", event, static_cast<const char*>(context));
  fflush(stderr);
}
void Other(int, void*) { fputs("removed handler ran\n", stderr); }
}  // namespace

// SIGINT arrives as event 0 and the process lives on, while SIGTERM arrives as event 2 and then
// ends the process as that signal would. The pattern covers the whole output, so a line from the
// removed handler would fail the test.
TEST(CtrlHandlerDeathTest, CtrlCCallsHandlersAndCloseEndsAsTheSignal) {
  EXPECT_EXIT(
      {
        CtrlHandlersInit();
        AddCtrlCHandler(Other, nullptr);
        AddCtrlCHandler(SayEvent, const_cast<char*>("ctx"));
        RemoveCtrlCHandler(Other);
        kill(getpid(), SIGINT);
        SleepTicks(200);
        kill(getpid(), SIGTERM);
        SleepTicks(5000);
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^event 0 ctx\nevent 2 ctx\n$");
}

TEST(CtrlHandlerDeathTest, DoneStopsTheThread) {
  EXPECT_EXIT(
      {
        CtrlHandlersInit();
        AddCtrlCHandler(SayEvent, const_cast<char*>("q"));
        kill(getpid(), SIGQUIT);
        SleepTicks(200);
        CtrlHandlersDone();
        _exit(3);
      },
      testing::ExitedWithCode(3), "^event 1 q\n$");
}
