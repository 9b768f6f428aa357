// The join-index node's refresh over the fake engine and the background
// refreshes' slots with a stand-in engine: four run and a fifth is dropped,
// a failed start frees its slot, the stop interrupts one refresh a round and
// returns once every slot is free, a failed refresh's status in the info
// line.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepbgmj.h"
#include "server/jastrel/exec/qep/qeptojoin.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace bgmj_test {
namespace {

using namespace std::chrono_literals;

// ---- MatJoinUpdate -----------------------------------------------------------------

using JoinIndexRefresh = QepTest;

TEST_F(JoinIndexRefresh, AsksTheStateOnceAndRefreshesOnlyAnIndexOutOfDate) {
  for (int64_t outdated : {0, 1}) {
    SCOPED_TRACE(outdated);
    fakeReset();
    fakeSetRelInfo(77, 280, outdated);
    MatJoinUpdate(&env_, 77);
    EXPECT_EQ(fakeArgs("rel_info"), (std::vector<std::vector<uint64_t>>{{77, 280}}));
    EXPECT_EQ(fakeCount("rel_update_index"), outdated);
  }
}

TEST_F(JoinIndexRefresh, AFailedRefreshRaisesAndReleasesTheSectionsMutex) {
  utlBeginParallel(&env_);
  fakeSetRelInfo(77, 280, 1);
  fakeQueue("rel_update_index", -10701);
  EXPECT_TRUE(run([&] { MatJoinUpdate(&env_, 77); }).raised);
  // Another thread of the section gets the mutex.
  envblock other = env_;
  other.ulThreadId = env_.ulThreadId + 1;
  auto got = std::async(std::launch::async, [&] {
    utlParaGetSem(&other);
    utlParaRelSem(&other);
  });
  EXPECT_EQ(got.wait_for(10s), std::future_status::ready);
  utlEndParallel(&env_);
}

// ---- Background slots ---------------------------------------------------------------

std::atomic<int64_t> nextCtx{0};
std::atomic<bool> released{false};
std::atomic<int64_t> refreshStatus{0};
std::atomic<int> interrupted[16];
std::vector<int64_t> interrupts;  // the stop's, on its own thread only
std::atomic<int> starts{0};
std::atomic<bool> failStart{false};
std::vector<size_t> interruptsAtSleep;

int64_t standInAttach() { return nextCtx.fetch_add(1); }
// Runs until released or its connection is interrupted.
int64_t standInRefresh(int64_t ctx, uint64_t) {
  while (!released.load() && !interrupted[ctx].load()) std::this_thread::sleep_for(1ms);
  return refreshStatus.load();
}
void standInInterrupt(int64_t ctx) {
  interrupts.push_back(ctx);
  interrupted[ctx].store(1);
}
const qepBgmjEngine kStandIn{standInAttach, standInRefresh, standInInterrupt};

XOSRET countingStart(THREADHANDLE* h, WDBTHREADENTRY fn, uint64_t stack, void* pv, void* arg, const char* name) {
  starts.fetch_add(1);
  if (failStart.load()) return -10041;
  return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
}
void recordingSleep(uint64_t ms) {
  EXPECT_EQ(ms, 4000u);
  interruptsAtSleep.push_back(interrupts.size());
  std::this_thread::sleep_for(2ms);
}

class Bgmj : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    XSemMutexOpen(&env_, &x_ReceiptMutex, mtxReceipt);
    qepBgmjReset(&env_);
    nextCtx = 0;
    released = false;
    refreshStatus = 0;
    for (auto& i : interrupted) i = 0;
    interrupts.clear();
    interruptsAtSleep.clear();
    starts = 0;
    failStart = false;
    qepBgmjSetEngine(&kStandIn);
    qepBgmjSetStart(countingStart);
    qepBgmjSetSleep(recordingSleep);
  }
  void TearDown() override {
    released = true;
    waitAllFree();
    qepBgmjSetEngine(nullptr);
    qepBgmjSetStart(nullptr);
    qepBgmjSetSleep(nullptr);
    qepBgmjReset(&env_);
    xTraceLevel = 0;
    XSemMutexClose(&env_, &x_ReceiptMutex);
    QepTest::TearDown();
  }
  std::vector<uint64_t> busy() {
    qepReceiptLock lock(&env_);
    std::vector<uint64_t> out;
    for (const MjThreadInfo& s : g_hMjThreads)
      if (s.JoinId) out.push_back(s.JoinId);
    return out;
  }
  int64_t attached() {
    qepReceiptLock lock(&env_);
    int64_t n = 0;
    for (const MjThreadInfo& s : g_hMjThreads) n += s.Ctx != -1;
    return n;
  }
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); i++) std::this_thread::sleep_for(1ms);
    return done();
  }
  void waitAllFree() { waitFor([&] { return busy().empty(); }); }
};

TEST_F(Bgmj, FiveStartsRunFourAndDropTheFifth) {
  user_.JoinLimit = 900;
  for (uint64_t id = 1; id <= 5; id++) xStartBgmj(&env_, id);
  user_.JoinLimit = 0;
  EXPECT_EQ(starts.load(), 4);
  EXPECT_EQ(busy(), (std::vector<uint64_t>{1, 2, 3, 4}));
  ASSERT_TRUE(waitFor([&] { return attached() == 4; }));
  {
    qepReceiptLock lock(&env_);
    for (const MjThreadInfo& s : g_hMjThreads) EXPECT_EQ(s.JoinLimit, 900);
  }
  released = true;
  ASSERT_TRUE(waitFor([&] { return busy().empty(); }));
  {
    qepReceiptLock lock(&env_);
    for (const MjThreadInfo& s : g_hMjThreads) {
      EXPECT_EQ(s.Ctx, -1);
      EXPECT_EQ(s.JoinLimit, 0);
      EXPECT_EQ(s.hThread, 0u);
    }
  }
  xStopBgmj(&env_);
  EXPECT_TRUE(interruptsAtSleep.empty());  // nothing ran: no sleep
}

TEST_F(Bgmj, AFailedStartFreesItsSlotAndTheStopReturnsAtOnce) {
  xStopBgmj(&env_);  // before any start: the slots are not set up
  failStart = true;
  xStartBgmj(&env_, 7);
  EXPECT_EQ(starts.load(), 1);
  EXPECT_TRUE(busy().empty());
  xStopBgmj(&env_);
  EXPECT_TRUE(interruptsAtSleep.empty());
  failStart = false;
  xStartBgmj(&env_, 8);  // the slot is free again
  EXPECT_EQ(busy(), (std::vector<uint64_t>{8}));
}

TEST_F(Bgmj, TheStopInterruptsOneRefreshARoundAndReturnsWhenAllAreFree) {
  xStartBgmj(&env_, 1);
  xStartBgmj(&env_, 2);
  ASSERT_TRUE(waitFor([&] { return attached() == 2; }));
  xStopBgmj(&env_);
  EXPECT_TRUE(busy().empty());
  EXPECT_EQ(interrupts.size(), 2u);
  ASSERT_GE(interruptsAtSleep.size(), 2u);
  // One interrupt before the first sleep, the second only in a later round.
  EXPECT_EQ(interruptsAtSleep.front(), 1u);
  EXPECT_EQ(interruptsAtSleep.back(), 2u);
}

TEST_F(Bgmj, AFailedRefreshsStatusIsInTheInfoLineOnly) {
  refreshStatus = -10701;
  released = true;
  xTraceLevel = 0x8000;
  bridge_test::traced.clear();
  xStartBgmj(&env_, 3);
  // The thread's lines are written before it frees its slot under the mutex.
  ASSERT_TRUE(waitFor([&] { return starts.load() == 1 && busy().empty(); }));
  const std::string trace = bridge_test::traced;
  xTraceLevel = 0;
  EXPECT_NE(trace.find("Background MJ starting\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Background MJ Ending With Status: -10701\n"), std::string::npos) << trace;
}

}  // namespace
}  // namespace bgmj_test
}  // namespace qep_test
