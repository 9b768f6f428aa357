// The job queue: the picker and the idle count as tables, then threads
// with latch-held jobs.
#include "explorer/kernel/ruxjobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxtestcollection.h"

namespace {

TEST(RuxPickerTest, ScheduleAsATable) {
  // These three give the type, the priority and the complexity, in that order; GateJob's
  // constructor below takes complexity before priority.
  const RuxJobInfo R{RuxJobTypeRead, 5, 1}, A{RuxJobTypeAlter, 5, 1}, F{RuxJobTypeFree, 5, 1};
  struct Case {
    const char* what;
    std::vector<RuxJobInfo> running;
    RuxJobInfo head;
    LONG complexity;
    bool starts;
  };
  // The running jobs stand oldest first and the number is their total complexity. The budget is
  // 10: nine and one make 10 and start, ten and one make 11 and wait. A job of 20 would never fit,
  // so an empty queue lets it start regardless. Apart from the budget, an altering job is held
  // back by a running reader, and anything at all by an alter that is the oldest running job.
  const Case cases[] = {
      {"nothing runs", {}, R, 0, true},
      {"an altering head waits while a reader runs", {R}, A, 1, false},
      {"a reader behind a running reader", {R}, R, 1, true},
      {"the oldest running job alters: nothing starts", {A}, R, 1, false},
      {"the oldest running job alters: not even an alter", {A}, A, 1, false},
      {"an alter beside a free job", {F}, A, 1, true},
      {"a reader beside an alter that is not the oldest", {F, A}, R, 2, true},
      {"an alter beside an alter that is not the oldest", {F, A}, A, 2, true},
      {"ten of complexity 1 fill the budget", std::vector<RuxJobInfo>(10, R), R, 10, false},
      {"nine leave room for one", std::vector<RuxJobInfo>(9, R), R, 9, true},
      {"complexity 20 starts alone", {}, {RuxJobTypeRead, 5, 20}, 0, true},
      {"complexity 20 waits beside another", {R}, {RuxJobTypeRead, 5, 20}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RuxMayStart(c.running, c.head, c.complexity), c.starts) << c.what;
}

TEST(RuxPickerTest, IdlePollsCountSinceTheStart) {
  // 100 idle polls, a job (which resets nothing), then the 29th poll after it leaves.
  int idle = 0;
  // With two workers and a floor of one, 100 + 28 = 128 polls say no and the 129th tells the
  // worker to leave. The count carries over between the two loops.
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(RuxIdlePoll(&idle, 2, 1));
  for (int i = 0; i < 28; ++i) ASSERT_FALSE(RuxIdlePoll(&idle, 2, 1)) << i;
  EXPECT_TRUE(RuxIdlePoll(&idle, 2, 1));
  // The last worker never leaves: it counts again.
  idle = 128;
  // From 128 this is again the 129th poll, but one worker is already the floor, so it stays and
  // the count restarts at 0.
  EXPECT_FALSE(RuxIdlePoll(&idle, 1, 1));
  EXPECT_EQ(idle, 0);
}

// Jobs that record when they run and wait for the test to let them end.
struct Gate {
  // Guards both lists. The one condition variable serves jobs waiting to be opened and tests
  // waiting for a start, so both sides use notify_all.
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> started;
  std::vector<std::string> open;
  // The name stays in the list, so a gate opened before its job starts is not lost: the job finds
  // its name and passes straight through.
  void Open(const std::string& name) {
    std::lock_guard<std::mutex> g(lock);
    open.push_back(name);
    cv.notify_all();
  }
  // Counts starts since the beginning of the test, not new ones, and gives up after five seconds
  // instead of hanging.
  bool WaitStarted(size_t n) {
    std::unique_lock<std::mutex> l(lock);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return started.size() >= n; });
  }
  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> g(lock);
    return started;
  }
};

class GateJob : public CRuxJob {
 public:
  GateJob(RuxJobType type, LONG complexity, LONG priority) : CRuxJob(type, complexity, priority) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<GateJob>(); }
  // Borrowed from the fixture; Job() sets it before the job can reach the queue.
  Gate* gate = nullptr;
  std::string name;
  // When false, the job records its start and ends at once.
  bool held = true;

 protected:
  // The start is recorded under the gate's lock, so the order in the list is the order of
  // starting. Waiting releases the lock, which lets several held jobs be inside Work together.
  HRESULT Work() override {
    std::unique_lock<std::mutex> l(gate->lock);
    gate->started.push_back(name);
    gate->cv.notify_all();
    if (held) gate->cv.wait(l, [&] { return std::find(gate->open.begin(), gate->open.end(), name) != gate->open.end(); });
    return S_OK;
  }
};
using GateJobObject = ComObject<GateJob, ComAtomicCount>;

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RuxNewJobs(&queue), S_OK); }
  // The gates open first so that no worker stays stuck in Work. The queue is shut down next, and
  // the references to the jobs and the queue go last.
  void TearDown() override {
    for (const std::string& n : names) gate.Open(n);
    queue->Shutdown();
    for (IRuxJob* j : made) j->Release();
    queue->Release();
  }
  // Makes a job without queueing it. The reference from New is kept in made and released by
  // TearDown, so tests use the returned pointer without releasing it. Called from the test's main
  // thread, as names and made have no lock.
  IRuxJob* Job(const std::string& name, RuxJobType type, LONG complexity = 1, LONG priority = 5, bool held = true) {
    GateJobObject* j = nullptr;
    EXPECT_EQ(GateJobObject::New(&RuxModule(), nullptr, &j, type, complexity, priority), S_OK);
    j->gate = &gate;
    j->name = name;
    j->held = held;
    names.push_back(name);
    made.push_back(j);
    return j;
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void WaitDone(IRuxJob* j) { ASSERT_EQ(queue->WaitForJobCompletion(j, 5000), S_OK); }
  // Counts the running jobs along with the waiting ones.
  LONG Count() {
    LONG n = -1;
    queue->get_Count(&n);
    return n;
  }
  Gate gate;
  CRuxJobsObject* queue = nullptr;
  std::vector<std::string> names;
  std::vector<IRuxJob*> made;
};

// r2 could run beside r1, both being readers, but only the head of the queue is considered. That
// keeps a stream of readers from overtaking a waiting alter for ever.
TEST_F(JobsTest, AnAlterHeadBlocksTheReaderBehindIt) {
  IRuxJob* r1 = Job("r1", RuxJobTypeRead);
  IRuxJob* a = Job("a", RuxJobTypeAlter);
  IRuxJob* r2 = Job("r2", RuxJobTypeRead);
  ASSERT_EQ(queue->Add(r1), S_OK);
  ASSERT_TRUE(gate.WaitStarted(1));
  queue->Add(a);
  queue->Add(r2);
  // That something does not start can't be waited for, so a wrong start gets 50 ms to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gate.Started(), std::vector<std::string>{"r1"});
  gate.Open("r1");
  ASSERT_TRUE(gate.WaitStarted(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gate.Started(), (std::vector<std::string>{"r1", "a"}));  // nothing beside the oldest alter
  gate.Open("a");
  ASSERT_TRUE(gate.WaitStarted(3));
  gate.Open("r2");
  WaitDone(r2);
  EXPECT_EQ(gate.Started(), (std::vector<std::string>{"r1", "a", "r2"}));
  EXPECT_EQ(Count(), 0);
}

TEST_F(JobsTest, PriorityWaitsAndTheCommitJobLast) {
  IRuxJob* blocker = Job("blocker", RuxJobTypeAlter);
  // A larger number means later: with 100 this job runs after "normal" with 5, though it is added
  // first.
  IRuxJob* commit = Job("commit", RuxJobTypeAlter, 1, 100, false);
  IRuxJob* normal = Job("normal", RuxJobTypeAlter, 1, 5, false);
  IRuxJob* never = Job("never", RuxJobTypeRead);
  queue->Add(blocker);
  ASSERT_TRUE(gate.WaitStarted(1));
  queue->Add(commit);
  queue->Add(normal);
  EXPECT_EQ(queue->WaitForJobCompletion(normal, 0), E_FAIL);  // queued: at once
  LONG p = 0;
  // The wait, even with a timeout of 0, moved the queued job forward by one step, from 5 to 4.
  normal->get_Priority(&p);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(queue->WaitForJobCompletion(never, 0), S_OK);  // never added
  never->put_Priority(1);
  queue->WaitForJobCompletion(never, 0);
  never->get_Priority(&p);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(queue->WaitForJobCompletion(nullptr, 0), E_POINTER);
  // The running blocker and the two queued jobs; "never" was not added.
  EXPECT_EQ(Count(), 3);
  gate.Open("blocker");
  // Waiting for the last in line is enough, since "normal" has run by then.
  WaitDone(commit);
  EXPECT_EQ(gate.Started(), (std::vector<std::string>{"blocker", "normal", "commit"}));
}

TEST_F(JobsTest, ClearDropsPendingJobsOnlyAndEventsFollowTheQueue) {
  IRuxJob* running = Job("running", RuxJobTypeAlter);
  IRuxJob* p1 = Job("p1", RuxJobTypeRead);
  IRuxJob* p2 = Job("p2", RuxJobTypeRead);
  queue->Add(running);
  ASSERT_TRUE(gate.WaitStarted(1));
  queue->Add(p1);
  queue->Add(p2);
  EXPECT_EQ(Count(), 3);
  IRuxJob* item = nullptr;
  ASSERT_EQ(queue->get_Item(2, &item), S_OK);
  // Index 0 is the running job, so the second pending one is at 2. The item comes with a reference
  // of its own, released below.
  EXPECT_EQ(item, p2);
  item->Release();
  EXPECT_EQ(queue->get_Item(3, &item), DISP_E_BADINDEX);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(queue->Remove(v), E_NOTIMPL);
  ASSERT_EQ(queue->Clear(), S_OK);
  EXPECT_EQ(Count(), 1);
  // A dropped job is finished as far as callers can tell: its result is E_ABORT, and waiting for
  // it returns S_OK at once.
  EXPECT_EQ(RuxJobResult(p1), E_ABORT);
  EXPECT_EQ(queue->WaitForJobCompletion(p1, 0), S_OK);
  EXPECT_EQ(queue->Add(nullptr), E_INVALIDARG);
  gate.Open("running");
  WaitDone(running);
  EXPECT_EQ(Count(), 0);
  // TearDown calls this again, so Shutdown has to bear a second call.
  queue->Shutdown();
  EXPECT_EQ(queue->Add(Job("late", RuxJobTypeRead)), E_FAIL);
}

TEST_F(JobsTest, DescriptionsFromTabbedStrings) {
  // The address of a static serves as a module handle that nothing else in the process shares.
  static char tag;
  auto* module = reinterpret_cast<HINSTANCE>(&tag);
  // The text between the tabs is the default. A name replaces it, giving "of " + "SALES" + ".";
  // without one the default stays and just the tabs go.
  AfxResource jobText(module, RT_STRING, 3101, "Refreshing the tables of \t(all schemas)\t.");
  ComPtr<IXString> name(NewXStringStatic(u"SALES"), false);
  ComPtr<IXString> with(RuxJobDescription(3101, name.get()), false), without(RuxJobDescription(3101, nullptr), false);
  LPOLESTR w = nullptr;
  with->GetUnicodeString(&w);
  EXPECT_EQ(std::u16string(w), u"Refreshing the tables of SALES.");
  without->GetUnicodeString(&w);
  EXPECT_EQ(std::u16string(w), u"Refreshing the tables of (all schemas).");
  // An id without a string gives null, not an empty text.
  EXPECT_EQ(RuxJobDescription(3199, name.get()), nullptr);
  // A job without text has string 101, or none.
  IRuxJob* j = Job("j", RuxJobTypeRead);
  ComPtr<IXString> d;
  // Having no description is a success with a null result, so callers must test the pointer and
  // not just the HRESULT.
  EXPECT_EQ(j->get_Description(d.out()), S_OK);
  EXPECT_FALSE(d);
  LONG t = 0;
  EXPECT_EQ(j->get_Timeout(&t), S_OK);
  EXPECT_EQ(t, -1);
}

// Replaces the pause between idle polls, so that the 129 polls before a worker leaves pass
// quickly.
void noWait(DWORD) { std::this_thread::yield(); }

TEST_F(JobsTest, IdleWorkersRetireDownToOne) {
  // The setting is static and would reach other queues as well, hence the reset at the end of the
  // test. It is set before the first Add, which is ahead of this queue's first job.
  CRuxJobs::SetIdleWait(noWait);
  std::vector<IRuxJob*> jobs;
  for (int i = 0; i < 3; ++i) jobs.push_back(Job("j" + std::to_string(i), RuxJobTypeRead, 1, 5, false));
  for (IRuxJob* j : jobs) queue->Add(j);
  for (IRuxJob* j : jobs) WaitDone(j);
  EXPECT_GE(queue->WorkerCount(), 1);
  // Retiring happens on the workers' own time, so this polls for up to 500 times 2 ms, about a
  // second.
  for (int i = 0; i < 500 && queue->WorkerCount() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(queue->WorkerCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queue->WorkerCount(), 1);  // the last one stays
  CRuxJobs::SetIdleWait(nullptr);
}

TEST_F(JobsTest, ManyJobsFromManyThreadsOnEightWorkers) {
  queue->SetMaxWorkers(8);
  std::vector<std::vector<IRuxJob*>> batches(4);
  // The jobs are made here on one thread because Job() changes the fixture's lists. In each batch
  // i = 0, 7, ... 49 are alters, 8 of 50, which makes 32 alters among the 200 jobs.
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i)
      batches[static_cast<size_t>(t)].push_back(
          Job("t" + std::to_string(t) + "." + std::to_string(i), i % 7 == 0 ? RuxJobTypeAlter : RuxJobTypeRead, 1, 5,
              false));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread adds its whole batch before it waits, so the queue fills from four sides while
      // workers take from it.
      for (IRuxJob* j : batches[static_cast<size_t>(t)]) EXPECT_EQ(queue->Add(j), S_OK);
      for (IRuxJob* j : batches[static_cast<size_t>(t)]) EXPECT_EQ(queue->WaitForJobCompletion(j, 10000), S_OK);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(gate.Started().size(), 200u);
  EXPECT_LE(queue->WorkerCount(), 8);
}

// A refresh job dropped by Clear: its synchronous caller hears E_ABORT, and
// the next refresh runs.
TEST_F(JobsTest, AClearedRefreshAnswersAbort) {
  ruxtest::Catalog catalog;
  catalog.rows = {{1, u"T"}};
  ruxtest::TestCollectionObject* coll = ruxtest::NewTestCollection(&catalog, queue);
  // Held at its gate as the oldest alter, it keeps the refresh job pending and so within reach of
  // Clear.
  IRuxJob* alter = Job("alter", RuxJobTypeAlter);
  queue->Add(alter);
  ASSERT_TRUE(gate.WaitStarted(1));
  HRESULT refreshed = S_OK;
  // The refresh blocks its caller until its job is done or dropped, so it needs a thread of its
  // own.
  std::thread t([&] { refreshed = coll->Refresh(VARIANT_FALSE); });
  while (Count() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above has seen two jobs, the alter and the refresh. Clearing any earlier could find
  // no refresh to drop.
  queue->Clear();
  t.join();
  // Read after the join, which makes the other thread's write visible here.
  EXPECT_EQ(refreshed, E_ABORT);
  // The alter has to end first, or the second refresh would wait behind it.
  gate.Open("alter");
  WaitDone(alter);
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  coll->Detach();
  coll->Release();
}

}  // namespace
