// The governor over the scripted dispatch and the clock hook: the limit
// test and the free window, the table's load, the bookkeeping and the fetch
// limit around requests on the pool, and the thread over fake TCP slots.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/pooltesting.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/jastrel/session/security/remtsec.h"

namespace governor_test {
namespace {

using cmtest::Lines;
using cmtest::PoolTest;
using cmtest::Request;
using cmtest::ScriptedDispatch;

std::atomic<int64_t> g_now{0};
void testClock(struct tm* pstLocal) {
  const time_t t = static_cast<time_t>(g_now.load());
  localtime_r(&t, pstLocal);
}
// Today's local time of day as seconds since 1970.
int64_t At(int h, int m, int s) {
  time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  local.tm_hour = h;
  local.tm_min = m;
  local.tm_sec = s;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

EngineUsageControl Row(const char* name) {
  EngineUsageControl r{};
  std::snprintf(r.acPriority, sizeof r.acPriority, "%s", name);
  r.lMaxHaltQueries = 1;
  return r;
}
void Publish(const std::vector<EngineUsageControl>& rows) {
  auto* p = static_cast<EngineUsageControl*>(std::calloc(rows.size(), sizeof(EngineUsageControl)));
  std::memcpy(p, rows.data(), rows.size() * sizeof(EngineUsageControl));
  CmSetGovernorTable(p, static_cast<int64_t>(rows.size()));
}

stSysGovernor Record(const char* name, int64_t idle, const uint8_t (&from)[3], const uint8_t (&to)[3]) {
  stSysGovernor g{};
  std::memset(g.acPriority, ' ', 8);
  std::memcpy(g.acPriority, name, std::strlen(name));
  g.acPriority[8] = '\0';
  if (name[0] == '\0') std::memset(g.acPriority, 0, sizeof g.acPriority);
  g.lMaxNoApiCalls = 11;
  g.lMaxTotalTmInEng = 22;
  g.iMaxTmPerApi = 33;
  g.lMaxIdleTime = idle;
  g.lMaxFetches = 44;
  std::memcpy(g.acStartFreeTime, from, 3);
  std::memcpy(g.acEndFreeTime, to, 3);
  return g;
}

class Governor : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    ASSERT_EQ(WdbEventCreate(&x_hEventGovWakeUp, nullptr, false), COSI_OK);
    g_now = At(12, 0, 0);
    CmSetClockHook(testClock);
    x_lLogoutRoundMs = 1;
    sconfig = srvconfig{};
    sconfig.security = 1;
    sconfig.ucGovernorCycle = 255;  // cycles come from the test's posts
  }
  void TearDown() override {
    for (int fd : fds) close(fd);
    PoolTest::TearDown();
    CmSetClockHook(nullptr);
    WdbEventClose(&x_hEventGovWakeUp);
    sconfig = srvconfig{};
  }
  // A logged-in TCP client on a socket pair.
  CmUser* Client(int64_t lReceipt, const char* priority = "") {
    CmUser* u = LoggedInSlot(lReceipt);
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds.push_back(sv[1]);
    CmSetTlsFree(nullptr);
    {
      CmUserGuard g(u);
      CmSet(u->ulSession, sv[0]);
      std::snprintf(u->acPriority, sizeof u->acPriority, "%s", priority);
    }
    CmSet(u->bInUse, 1);
    return u;
  }
  static bool Dropped(CmUser* u) { return CmGet(u->ulSession) == CM_NO_SOCKET; }
  // Waits (at most 5 s) until the slot's socket is dropped.
  static bool AwaitDropped(CmUser* u) {
    for (int i = 0; i < 5000 && !Dropped(u); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Dropped(u);
  }
  // The scripted fill of command 37 with these records.
  static void Fill(std::vector<stSysGovernor> records, int64_t rc = 0) {
    ScriptedDispatch::set(37, [records, rc](ThreadInfo* t) -> int64_t {
      QueryValues* q = t->pstQueryValues;
      if (!records.empty()) std::memcpy(q->pvData1, records.data(), records.size() * sizeof(stSysGovernor));
      const int64_t n = static_cast<int64_t>(records.size());
      std::memcpy(q->pvData2, &n, sizeof n);
      return rc;
    });
    ScriptedDispatch::set(9, [](ThreadInfo*) -> int64_t { return 0; });
  }
  std::vector<int> fds;
};

TEST_F(Governor, FreeWindowIncludesBothEndsAndAReversedWindowIsNeverFree) {
  EngineUsageControl night = Row("N"), day = Row("D"), none = Row("X");
  night.lFreeStart = 22 * 3600;
  night.lFreeEnd = 6 * 3600;
  day.lFreeStart = 8 * 3600;
  day.lFreeEnd = 17 * 3600;
  Publish({night, day, none});
  struct {
    int64_t row;
    int h, m, s;
    int32_t free;
  } cases[] = {{0, 23, 0, 0, 0}, {0, 3, 0, 0, 0},  {1, 8, 0, 0, 1}, {1, 17, 0, 0, 1}, {1, 17, 0, 1, 0},
               {1, 7, 59, 59, 0}, {2, 12, 0, 0, 0}, {-1, 12, 0, 0, 1}};
  for (const auto& c : cases) {
    g_now = At(c.h, c.m, c.s);
    EXPECT_EQ(XGovIsFreeTime(c.row), c.free) << c.row << " " << c.h << ":" << c.m << ":" << c.s;
  }
  EXPECT_EQ(GetPriorityIdx("d"), 2);
  EXPECT_EQ(GetPriorityIdx("Q"), -1);
}

TEST_F(Governor, EachLimitAloneAndItsReason) {
  const int64_t now = At(12, 0, 0);
  struct Case {
    const char* what;
    int64_t calls, total, perRequest, idle;  // the row's limits
    int32_t inEngine;
    int64_t start, end, inEngineTotal, apiCalls, lastScheduled;  // the slot's counters
    bool window;  // the row is free now
    int64_t allowed, reason;
  } cases[] = {
      {"nothing passed", 10, 100, 20, 60, 1, now - 5, now - 5, 50, 5, now - 5, false, 1, 0},
      {"running too long", 0, 0, 20, 0, 1, now - 20, now - 20, 0, 0, now - 20, false, 0, 1},
      {"running, not in the engine", 0, 0, 20, 0, 0, now - 20, now - 20, 0, 0, now - 20, false, 1, 0},
      {"no start time", 0, 0, 20, 0, 1, 0, 0, 0, 0, 0, false, 1, 0},
      {"latest request too long", 0, 0, 20, 0, 0, now - 40, now - 19, 0, 0, now - 40, false, 0, 1},
      {"total time", 0, 100, 0, 0, 0, now, now, 100, 0, now, false, 0, 2},
      {"request count", 10, 0, 0, 0, 0, now, now, 0, 10, now, false, 0, 3},
      {"count beats total", 10, 100, 0, 0, 0, now, now, 100, 10, now, false, 0, 3},
      {"request time beats both", 10, 100, 20, 0, 0, now - 20, now, 100, 10, now, false, 0, 1},
      {"idle", 0, 0, 0, 60, 0, now - 60, now - 60, 0, 0, now - 60, false, 0, 5},
      {"idle from the latest start", 0, 0, 0, 60, 1, now - 70, now - 70, 0, 0, now - 70, false, 0, 5},
      {"never scheduled", 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, false, 1, 0},
      {"idle in the window", 0, 0, 0, 60, 0, now - 60, now - 60, 0, 0, now - 60, true, 1, 0},
      {"count in the window", 10, 0, 0, 0, 0, now, now, 0, 10, now, true, 1, 0},
  };
  CmUser* u = LoggedInSlot(0x300);
  for (const Case& c : cases) {
    EngineUsageControl r = Row("");
    r.lMaxTotalApiCalls = c.calls;
    r.lMaxTotalInEngine = c.total;
    r.lMaxQueryInEngine = c.perRequest;
    r.lMaxIdleTime = c.idle;
    if (c.window) {
      r.lFreeStart = 11 * 3600;
      r.lFreeEnd = 13 * 3600;
    }
    Publish({r});
    CmUserGuard g(u);
    u->lTimeQueryStart = c.start;
    u->lTimeQueryEnd = c.end;
    u->lTimeInEngineTotal = c.inEngineTotal;
    u->lTotalApiCalls = c.apiCalls;
    u->lTimeLastScheduled = c.lastScheduled;
    int64_t reason = -1;
    EXPECT_EQ(IsUserStillAllowed(c.inEngine, 0, u, &reason), c.allowed) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
  EXPECT_TRUE(Lines::has({"Leaving IsUserStillAllowed with return 0 and reason 5"}));
}

TEST_F(Governor, LoadReadsTheCatalogUnderTheInternalReceiptAndBuildsTheRows) {
  StartPool(2);
  Fill({Record("LOW", 60, {8, 0, 0}, {17, 30, 5}), Record("", 7, {1, 2, 3}, {1, 2, 3})});
  EngineUsageControl* rows = nullptr;
  int64_t n = -1;
  EXPECT_EQ(LoadSystemUsageControl(&rows, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(rows[0].acPriority, "LOW");
  EXPECT_EQ(rows[0].lMaxTotalApiCalls, 11);
  EXPECT_EQ(rows[0].lMaxTotalInEngine, 22);
  EXPECT_EQ(rows[0].lMaxQueryInEngine, 33);
  EXPECT_EQ(rows[0].lMaxIdleTime, 60);
  EXPECT_EQ(rows[0].lMaxFetches, 44);
  EXPECT_EQ(rows[0].lMaxHaltQueries, 1);
  EXPECT_EQ(rows[0].lFreeStart, 8 * 3600);
  EXPECT_EQ(rows[0].lFreeEnd, 17 * 3600 + 30 * 60 + 5);
  EXPECT_STREQ(rows[1].acPriority, "");
  EXPECT_EQ(rows[1].lFreeStart, 0);  // equal times: no window
  EXPECT_EQ(rows[1].lFreeEnd, 0);
  std::free(rows);
  // The receipt is handed off; the fill runs on the calling thread; the
  // receipt goes back.
  std::vector<cmtest::DispatchCall> calls = ScriptedDispatch::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].iCommand, 6);
  EXPECT_EQ(calls[1].iCommand, 37);
  EXPECT_EQ(calls[1].lReceipt, calls[2].lReceipt);
  EXPECT_NE(calls[1].lReceipt, 0);
  EXPECT_EQ(calls[2].iCommand, 9);

  // A failing fill: its code, no table.
  ScriptedDispatch::set(37, [](ThreadInfo*) -> int64_t { return -16; });
  EXPECT_EQ(LoadSystemUsageControl(&rows, &n), -16);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(n, 0);
  cmtest::Alloc::arm();
  cmtest::Alloc::failSize = 128000;
  EXPECT_EQ(LoadSystemUsageControl(&rows, &n), CM_RC_MEMORY);
  CmSetAllocHook(nullptr);
}

// Each descriptor counts its own fetches; the request's end time, engine
// time and count follow each request; nothing is kept without a table.
TEST_F(Governor, BookkeepingAroundEachRequest) {
  StartPool(1);
  CmUser* u = LoggedInSlot(0x400);
  {
    CmUserGuard g(u);
    u->pastQdMap[2] = CmQdMap{0, 0, 7, 1};
    u->pastQdMap[3] = CmQdMap{0, 0, 8, 1};
  }
  sqlda area{};
  int64_t answer = 0;
  int32_t rows = 0;
  ScriptedDispatch::set(4, [&](ThreadInfo*) { return answer; });
  ScriptedDispatch::set(24, [](ThreadInfo*) -> int64_t { return 0; });
  // A block answers its row count in the area's sqlabc, as the SQL layer's.
  ScriptedDispatch::set(35, [&](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->pstSqlda2->sqlabc = rows;
    return 0;
  });
  auto run = [&](int32_t cmd, int32_t qd) {
    QueryValues q = Request(cmd, 0x400, qd);
    q.pstSqlda2 = &area;
    GiveToEngineThread(&q, u);
    return q.iReturnCode;
  };
  run(4, 2);  // no table: nothing counted
  EXPECT_EQ(u->pastQdMap[2].ulQdFetches, 0);
  EXPECT_EQ(u->lTotalApiCalls, 0);

  Publish({Row("")});
  g_now = At(12, 0, 0);
  run(4, 2);
  run(4, 2);
  g_now = At(12, 0, 3);
  run(4, 3);
  EXPECT_EQ(u->pastQdMap[2].ulQdFetches, 2);
  EXPECT_EQ(u->pastQdMap[3].ulQdFetches, 1);
  EXPECT_EQ(u->lTotalFetches, 2);
  EXPECT_EQ(u->lTotalApiCalls, 3);
  EXPECT_EQ(u->lTimeLastScheduled, At(12, 0, 3));
  answer = 100;  // no more rows: the fetch is taken back
  run(4, 2);
  EXPECT_EQ(u->pastQdMap[2].ulQdFetches, 2);
  run(24, 2);
  EXPECT_EQ(u->pastQdMap[2].ulQdFetches, 0);
  // A block fetch asking 40 rows that returns 12 counts 12 fetches.
  area.sqlabc = 40;
  area.sqld = 3;
  rows = 12;
  run(35, 3);
  EXPECT_EQ(u->pastQdMap[3].ulBulkFetchWidthList, 40);
  EXPECT_EQ(u->pastQdMap[3].ulQdFetches, 13);
  EXPECT_EQ(u->lTotalFetches, 13);
  EXPECT_EQ(u->lTotalApiCalls, 6);

  // The engine time of a request that took 5 seconds.
  const int64_t before = u->lTimeInEngineTotal;
  ScriptedDispatch::set(24, [](ThreadInfo*) -> int64_t {
    g_now += 5;
    return 0;
  });
  run(24, 3);
  EXPECT_EQ(u->lTimeInEngineTotal, before + 5);
  EXPECT_EQ(u->lTimeQueryEnd - u->lTimeQueryStart, 5);
}

TEST_F(Governor, TheFourthFetchOnACursorFailsUntilItIsExecutedAgain) {
  StartPool(1);
  EngineUsageControl r = Row("");
  r.lMaxFetches = 3;
  Publish({r});
  CmUser* u = LoggedInSlot(0x500);
  {
    CmUserGuard g(u);
    u->pastQdMap[0] = CmQdMap{0, 0, 7, 1};
    u->PriorityIdx = 1;
  }
  ScriptedDispatch::set(4, [](ThreadInfo*) -> int64_t { return 0; });
  ScriptedDispatch::set(24, [](ThreadInfo*) -> int64_t { return 0; });
  auto run = [&](int32_t cmd, std::string* error = nullptr) {
    QueryValues q = Request(cmd, 0x500, 0);
    GiveToEngineThread(&q, u);
    if (error) *error = q.stApiCA.acHardError;
    return q.iReturnCode;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(4), 0) << i;
  std::string error;
  EXPECT_EQ(run(4, &error), -358);
  EXPECT_EQ(error, "Governor error maximum fetch count reached.");
  EXPECT_EQ(run(4), -358);
  EXPECT_EQ(run(4), -358);
  EXPECT_EQ(run(24), 0);
  EXPECT_EQ(run(4), 0);
  EXPECT_EQ(CmGet(u->bOccupied), 1);
  EXPECT_NE(u->lReceipt, 0);
  // Inside the row's free window the limit does not hold.
  r.lFreeStart = 11 * 3600;
  r.lFreeEnd = 13 * 3600;
  Publish({r});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(4), 0) << i;
}

TEST_F(Governor, NoThreadWithoutSecurityOrCycle) {
  struct {
    int16_t security;
    uint8_t cycle;
  } cases[] = {{1, 0}, {0, 5}};
  for (const auto& c : cases) {
    sconfig.security = c.security;
    sconfig.ucGovernorCycle = c.cycle;
    EXPECT_EQ(startGovernor(), -1);
    EXPECT_EQ(x_bGovernorLoaded.load(), 0);
    EXPECT_FALSE(CmGovernorTableLoaded());
  }
  EXPECT_TRUE(ScriptedDispatch::calls().empty());
}

TEST_F(Governor, ATableWithoutRowsEndsTheThreadAtItsFirstCycle) {
  StartPool(1);
  Fill({});
  EXPECT_NE(startGovernor(), -1);
  EXPECT_EQ(x_bGovernorLoaded.load(), 1);
  EXPECT_FALSE(CmGovernorTableLoaded());
  WdbEventPost(x_hEventGovWakeUp);
  for (int i = 0; i < 5000 && x_bGovernorLoaded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(x_bGovernorLoaded.load(), 0);
  // Its end is posted, so a stop that saw the flag first does not hang.
  EXPECT_EQ(WdbEventWait(x_hEventGovShutDown, 5000), COSI_OK);
}

// Over three TCP clients and an in-process session: the idle client is
// logged out, the busy one and the in-process one are not; in the row's
// free window nobody is; a running request over its time is killed.
TEST_F(Governor, TheThreadLogsOutWhoPassedALimitOnceACycle) {
  StartPool(2);
  Fill({Record("", 60, {8, 0, 0}, {9, 0, 0}), Record("LATE", 60, {0, 0, 0}, {0, 0, 0})});
  ScriptedDispatch::set(3, [](ThreadInfo*) -> int64_t { return 0; });
  const int64_t now = At(12, 0, 0);
  CmUser* inProcess = LoggedInSlot(0x600);
  CmUser* busy = Client(0x601);
  CmUser* idle = Client(0x602);
  for (CmUser* u : {inProcess, busy, idle}) {
    CmUserGuard g(u);
    u->lTimeLastScheduled = u->lTimeQueryStart = u->lTimeQueryEnd = now - 61;
  }
  busy->lTimeLastScheduled = now - 10;
  ASSERT_NE(startGovernor(), -1);
  ASSERT_TRUE(CmGovernorTableLoaded());
  WdbEventPost(x_hEventGovWakeUp);
  ASSERT_TRUE(AwaitDropped(idle));
  EXPECT_FALSE(Dropped(busy));
  {
    CmUserGuard a(inProcess), b(busy);
    EXPECT_EQ(inProcess->PriorityIdx, 0);  // never looked at
    EXPECT_EQ(busy->PriorityIdx, 1);
  }
  EXPECT_TRUE(Lines::has({"User getting killed"}));

  // 08:30 lies in the blank row's window: nobody of it is logged out; the
  // late client (row 2, no window) shows the cycle is done.
  g_now = At(8, 30, 0);
  CmUser* quiet = Client(0x603);
  CmUser* late = Client(0x604, "LATE");
  for (CmUser* u : {quiet, late}) {
    CmUserGuard g(u);
    u->lTimeLastScheduled = At(8, 28, 0);
  }
  WdbEventPost(x_hEventGovWakeUp);
  ASSERT_TRUE(AwaitDropped(late));
  EXPECT_FALSE(Dropped(quiet));
  EXPECT_FALSE(Dropped(busy));

  // A request running past the time per request (row "LATE" gets one).
  EngineUsageControl blank = Row(""), perRequest = Row("LATE");
  blank.lMaxIdleTime = 60;
  blank.lFreeStart = 8 * 3600;
  blank.lFreeEnd = 9 * 3600;
  perRequest.lMaxQueryInEngine = 5;
  Publish({blank, perRequest});
  CmUser* runner = Client(0x605, "LATE");
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<int32_t> seenKill{0};
  ScriptedDispatch::set(23, [&](ThreadInfo* t) -> int64_t {
    started = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seenKill = CmGet(t->iUserState);
    return 0;
  });
  std::thread caller([&] {
    QueryValues q = Request(23, 0x605);
    GiveToEngineThread(&q, runner);
  });
  // The governor looks only at a request its engine thread has begun.
  for (int i = 0; i < 5000 && !started.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(started.load());
  // The dispatch's cancel checks see the mark only while it may be cancelled.
  CmSet(CmGet(runner->pstEngThreadControl)->pstThreadInfo->bCancellable, 1);
  g_now += 6;
  // A cycle already under way when the wake-up is posted may have read the
  // request before it became cancellable: wake the governor until it acts.
  for (int i = 0; i < 100 && !Dropped(runner); ++i) {
    WdbEventPost(x_hEventGovWakeUp);
    for (int k = 0; k < 50 && !Dropped(runner); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(Dropped(runner));
  release = true;
  caller.join();
  EXPECT_EQ(seenKill.load(), 3);
  EXPECT_TRUE(Lines::has({"User in the engine"}));

  x_bGovernorLoaded = 1;
  CmStopGovernor();
  EXPECT_FALSE(CmGovernorTableLoaded());
  EXPECT_TRUE(Lines::has({"Governor has stopped"}));
}

}  // namespace
}  // namespace governor_test
