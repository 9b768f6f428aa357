// Engine choice over a control table filled by hand: no engine runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/skarvel.h"

namespace {

class Choice : public testing::Test {
 protected:
  static inline int sleeps = 0;
  static inline std::atomic<int>* cancelAfter = nullptr;
  static inline int cancelAt = 0;
  static int64_t now() { return 2000000000LL * 1000; }
  static void sleepMs(int) {
    ++sleeps;
    if (cancelAfter && sleeps >= cancelAt) *cancelAfter = 1;
  }
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->Status = STATUS_NORMAL;
    cvt->Version = 7 << 16;
    cvt->NbClass = 3;
    for (int c = 0; c < 3; ++c) {
      cvt->Classlst[c].ClassId = c;
      std::snprintf(cvt->Classlst[c].ClassName, sizeof cvt->Classlst[c].ClassName, "C%d", c);
    }
    cvt->Nodelst[0].NodeId = 0;
    cvt->Nodelst[0].NodeState = NODE_CONNECT;
    cvt->FetchExclusiveTimeOut = 15;
    sleeps = 0;
    cancelAfter = nullptr;
    SkarSetClock(now, sleepMs);
  }
  void TearDown() override {
    for (Svrlst& s : cvt->Svrlst) s.ExecList = nullptr;
    SkarSetClock(nullptr, nullptr);
    CvtFree();
  }
  // A running slot of class `cls` in state `status`.
  Svrlst& slot(int n, int cls, int status) {
    Svrlst& s = cvt->Svrlst[n];
    s.Svr_Id = n;
    s.Svr_Type = s.ClassId = cls;
    s.NodeId = 0;
    s.Svr_Version = cvt->Version.load();
    s.Svr_Status = status;
    s.Ses_id = -1;
    return s;
  }
  ExecTx* exec(int n, int sessionId) {
    ExecTx& e = execs_[used_++];
    e.svrid = n;
    e.SessionId = sessionId;
    e.UsageCount = 1;
    e.next = cvt->Svrlst[n].ExecList;
    cvt->Svrlst[n].ExecList = &e;
    return &e;
  }
  ExecTx execs_[8]{};
  int used_ = 0;
};

TEST_F(Choice, AnIdleHeavierEngineServesALighterRequest) {
  cvt->TraceLevel = TRACE_CHOICE;
  slot(0, 2, SVR_IDLE);
  EXPECT_EQ(SERVID_OBTAIN(1, 42, nullptr, 0), 0);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_BUSY);
  EXPECT_EQ(cvt->Svrlst[0].Ses_id, 42);
  EXPECT_EQ(sleeps, 0);
  // A request for a heavier class than any running one waits (cancelled here).
  std::atomic<int> cancel{0};
  cancelAfter = &cancel;
  cancelAt = 3;
  slot(1, 0, SVR_IDLE);
  EXPECT_EQ(SERVID_OBTAIN(2, 43, &cancel, 0), -1);
  EXPECT_EQ(cvt->Svrlst[1].Svr_Status, SVR_IDLE);  // the lighter one stays free
}

TEST_F(Choice, TheFindersInTheirOrder) {
  struct Case {
    const char* what;
    int share;
    int status[3];         // of slots 0..2, class 0 each; -1 unused
    int lastRequest[3];    // seconds before now
    int lastFetch[3];      // seconds before now
    int expected;          // slot, or -1 (cancelled after 40 sleeps)
    int sleepsAtLeast, sleepsAtMost;
  };
  const Case cases[] = {
      {"no engine at all", 0, {-1, -1, -1}, {}, {}, -1, 0, 0},
      {"every engine stopped", 0, {SVR_STOP, SVR_STOP, -1}, {}, {}, -1, 0, 0},
      {"the last free one", 0, {SVR_IDLE, SVR_BUSY, SVR_IDLE}, {}, {}, 2, 0, 0},
      {"busy, shared at once: the least recently used", 1, {SVR_BUSY, SVR_BUSY, SVR_FETCH}, {5, 50, 20}, {}, 1, 0, 0},
      {"busy, not shared: four seconds of free tries, then an old fetch", 0, {SVR_BUSY, SVR_FETCH, SVR_FETCH},
       {}, {0, 100, 400}, 2, 15, 15},
      {"a fetch younger than FetchExclusiveTimeOut is not taken", 0, {SVR_FETCH, -1, -1}, {}, {10, 0, 0}, -1, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 0; n < 3; ++n) {
      if (c.status[n] < 0) {
        cvt->Svrlst[n].Svr_Id = -1;
        continue;
      }
      Svrlst& s = slot(n, 0, c.status[n]);
      s.LastRequestTime = now() / 1000 - c.lastRequest[n];
      s.LastFecth = static_cast<int>(now() / 1000 - c.lastFetch[n]);
    }
    cvt->ShareServer = c.share;
    sleeps = 0;
    std::atomic<int> cancel{0};
    cancelAfter = &cancel;
    cancelAt = 40;
    EXPECT_EQ(SERVID_OBTAIN(0, 9, &cancel, 0), c.expected);
    EXPECT_GE(sleeps, c.sleepsAtLeast);
    EXPECT_LE(sleeps, c.sleepsAtMost);
    if (c.expected >= 0) {
      EXPECT_EQ(cvt->Svrlst[c.expected].Svr_Status, SVR_BUSY);
    }
  }
}

TEST_F(Choice, TheUpdateEngineAloneIsReturnedAsItIs) {
  cvt->Classlst[2].IsUpdateClass = 1;
  Svrlst& u = slot(3, 2, SVR_MASTER);
  cvt->CorvanedUpdateId = 3;
  EXPECT_EQ(SERVID_OBTAIN(0, 5, nullptr, 0), 3);
  EXPECT_EQ(u.Svr_Status, SVR_MASTER);
  SERVID_FREE(3, 5);  // the update engine is never given back
  EXPECT_EQ(u.Svr_Status, SVR_MASTER);
}

TEST_F(Choice, GivingASlotBackRecomputesItsState) {
  Svrlst& s = slot(0, 0, SVR_BUSY);
  s.Ses_id = 9;
  SERVID_FREE(0, 9);
  EXPECT_EQ(s.Svr_Status, SVR_IDLE);
  EXPECT_EQ(s.Ses_id, -1);

  // Still serving a fetch of session 77: it stays held by the fetch.
  s.Svr_Status = SVR_FETCH;
  s.SvrExecFetch = 1;
  exec(0, 77);
  SERVID_FREE(0, 9);
  EXPECT_EQ(s.Svr_Status, SVR_FETCH);
  EXPECT_EQ(s.Ses_id, 77);
  // Without fetches but an executor left: busy for its session.
  s.SvrExecFetch = 0;
  SERVID_FREE(0, 9);
  EXPECT_EQ(s.Svr_Status, SVR_BUSY);
  // A refreshing slot keeps its state.
  s.Svr_Status = SVR_REFRESH;
  SERVID_FREE(0, 9);
  EXPECT_EQ(s.Svr_Status, SVR_REFRESH);
  EXPECT_EQ(s.Ses_id, -1);

  // Slots outside the table change nothing (the last one is 249).
  SERVID_FREE(250, 1);
  SERVID_FREE(-1, 1);
  SERVID_FREE(100000, 1);
}

TEST_F(Choice, FetchHoldsAndMarks) {
  Svrlst& s = slot(0, 0, SVR_BUSY);
  ExecTx* a = exec(0, 1);
  ExecTx* b = exec(0, 2);
  ExecutorUpdateFetchTime(a, 1);
  EXPECT_EQ(s.Svr_Status, SVR_FETCH);
  EXPECT_EQ(s.SvrExecFetch, 1);
  ExecutorEndFetch(a, 0);
  EXPECT_EQ(s.Svr_Status, SVR_BUSY);  // b is still on it
  EXPECT_EQ(s.Ses_id, 2);
  ExecutorUpdateFetchTime(a, 1);
  ExecutorEndFetch(a, 1);  // closed for a new execution: busy for a's session
  EXPECT_EQ(s.Ses_id, 1);

  ExecutorMarkServerEx(0, FAIL_RECYCLED, b);
  EXPECT_EQ(a->FailReason, FAIL_RECYCLED);
  EXPECT_EQ(b->FailReason, 0);
  EXPECT_EQ(s.ExecList, b);
  EXPECT_EQ(b->next, nullptr);
  ExecutorMarkServer(0, FAIL_ENDED);
  EXPECT_EQ(a->FailReason, FAIL_RECYCLED);  // a reason once given stays
  EXPECT_EQ(b->FailReason, FAIL_ENDED);
  EXPECT_EQ(s.ExecList, nullptr);
  struct {
    int reason, error;
  } table[] = {{1, 8}, {2, 9}, {3, 10}, {4, 15}, {5, 33}, {6, 5}};
  for (auto [reason, error] : table) EXPECT_EQ(ExecutorFailError(reason), error) << reason;
  EXPECT_EQ(ExecutorSeconds(1999, 5001), 3);  // 4 s less 1 ms of difference, cut toward zero
  EXPECT_EQ(ExecutorSeconds(1000, 5999), 4);
}

}  // namespace
