// The process-management rules over the stand-in engine, in this process,
// with the loop's clock replaced.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/skarvel.h"
#include "skarvel/tests/harness/engine_table.h"

namespace {

std::atomic<time_t> fakeNow{1000000};
std::atomic<int> halfSeconds{0};
time_t nowFake() { return fakeNow.load(); }
// Counts the half-second waits and sleeps one real millisecond whatever was asked. Five retries,
// 2.5 seconds by the real clock, pass in a few milliseconds and can still be counted.
void sleepFake(int ms) {
  if (ms == 500) ++halfSeconds;
  usleep(1000);
}

// Resets time and counter and installs the replacements for one test or one case. The tests
// declare it first, so it is destroyed last, after the engine table and the site that may still
// use the clock.
struct FakeClock {
  FakeClock() {
    fakeNow = std::time(nullptr);
    halfSeconds = 0;
    ProcSetClock(nowFake, sleepFake);
  }
  ~FakeClock() { ProcSetClock(nullptr, nullptr); }
};

void setMode(const skh::Site& site, const char* mode) { std::ofstream(site.databasePath() + "/standin.mode") << mode; }

TEST(ProcMgmt, FailedStartsAreRetriedThenReported) {
  struct Case {
    const char* mode;
    int retries;
    int warnings;  // O0301W lines
    int sleeps;    // 500 ms waits
  };
  // A plain failure warns before each retry: five retries, five warnings, five waits. With a port
  // in use the first retry makes no warning, so five waits go with four warnings.
  const Case cases[] = {{"fail", 0, 0, 0}, {"fail", 5, 5, 5}, {"portinuse", 5, 4, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.retries));
    FakeClock clock;
    skh::Site site(skh::Engine::StandIn);
    skh::EngineTable table(site, "STARTUPNBRETRY=" + std::to_string(c.retries));
    ASSERT_TRUE(table.ok());
    setMode(site, c.mode);
    // The return value is 0 for a failed start as well, so the outcome has to be read from the
    // slot.
    EXPECT_EQ(ProcAddServer(0, nullptr), 0);
    EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_STOP);
    EXPECT_EQ(cvt->Svrlst[0].Svr_Id, 0);
    // The node counts one error for the whole start, however many attempts it took.
    EXPECT_EQ(cvt->Nodelst[0].NbErrors, 1);
    std::string log = table.log();
    EXPECT_EQ(skh::CountOf(log, "O0301W Failed to start SkarEng: LocalNode_Q_0: Retry attempt"), c.warnings) << log;
    if (c.warnings == 4) {
      EXPECT_FALSE(skh::Has(log, "Retry attempt 1!")) << log;
    }
    EXPECT_EQ(halfSeconds.load(), c.sleeps);
    // STARTUPTIMERETRY is not set here, so the one hour is the default.
    EXPECT_TRUE(skh::Has(log, "O0300E Unable to start SkarEng: LocalNode_Q_0. Next attempt in 1h 0m 0s!")) << log;
  }
}

// Ports other programs listen on: each attempt moves to another port (the
// first move without a warning), and the pool gets the held ones back.
TEST(ProcMgmt, APortInUseMovesTheStartToAnotherPort) {
  struct Case {
    int held;  // consecutive ports from the first the pool gives
    int warnings, reports, sleeps;
  } cases[] = {{1, 0, 0, 1}, {2, 1, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    FakeClock clock;
    skh::Site site(skh::Engine::StandIn);
    skh::EngineTable table(site, "STARTUPNBRETRY=5");
    ASSERT_TRUE(table.ok());
    setMode(site, "taken");
    // The pool begins at StartPort, or just above the manager's own port when that is zero.
    const int first = cvt->StartPort ? cvt->StartPort : cvt->Port + 1;
    std::vector<int> holders;
    for (int i = 0; i < c.held; ++i) {
      holders.push_back(socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(first + i));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Held by someone else already serves as well.
      if (bind(holders.back(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ASSERT_EQ(listen(holders.back(), 1), 0);
    }
    EXPECT_EQ(ProcAddServer(0, nullptr), 0);
    const Svrlst& s = cvt->Svrlst[0];
    EXPECT_EQ(s.Svr_Status, SVR_IDLE);
    // With two ports held, the engine ends up at first + 2 or above; a higher port is accepted
    // because others may happen to be taken too.
    EXPECT_GE(s.Port, first + c.held);
    const std::string log = table.log();
    EXPECT_EQ(skh::CountOf(log, "O0301W"), c.warnings) << log;
    EXPECT_EQ(skh::CountOf(log, "Retry attempt 1!"), 0) << log;
    EXPECT_EQ(skh::CountOf(log, "O0304E"), c.reports) << log;
    EXPECT_EQ(halfSeconds.load(), c.sleeps);
    // The held ports are free in the pool again; the engine's is not.
    for (int i = 0; i < c.held; ++i) {
      // The sockets are still listening here, so this asks about the pool's own bookkeeping and
      // not whether the port could be bound. Each port is given back at once.
      EXPECT_EQ(PortReserve(PortOwnerSelf(), first + i), first + i);
      PortFree(first + i);
    }
    for (int fd : holders) close(fd);
  }
}

TEST(ProcMgmt, SixFailuresInARowQuiesceTheNode) {
  FakeClock clock;
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "STARTUPNBRETRY=0");
  ASSERT_TRUE(table.ok());
  setMode(site, "fail");
  // Each call uses up a new slot, 0 to 5, with one failure apiece. The sixth quiesces the node and
  // sets its error count back to 0.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ProcAddServer(0, nullptr), 0);
  EXPECT_EQ(cvt->Nodelst[0].NodeState, NODE_QUIESCE);
  EXPECT_EQ(cvt->Nodelst[0].NbErrors, 0);
  EXPECT_TRUE(skh::Has(table.log(), "O0313E Multiple consecutive errors on Node: LocalNode, reduced max servers to 0"));
  // A node that is not connected gets no engine.
  EXPECT_EQ(ProcAddServer(0, nullptr), 0);
  // The call still takes slot 6 but leaves it stopped, so the count rises to 7 until the slot is
  // freed.
  EXPECT_EQ(cvt->Svrlst[6].Svr_Status, SVR_STOP);
  EXPECT_EQ(cvt->NbSvr, 7);
  ProcFreeServer(6);
  EXPECT_EQ(cvt->Svrlst[6].Svr_Id, -1);
  EXPECT_EQ(cvt->NbSvr, 6);
}

TEST(ProcMgmt, ARefreshRecyclesIdleSlotsAndSparesRecentFetches) {
  FakeClock clock;
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:ready");
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(ProcAddServer(0, nullptr), 0);
  ASSERT_EQ(ProcAddServer(0, nullptr), 0);
  Svrlst& fetching = cvt->Svrlst[0];
  Svrlst& idle = cvt->Svrlst[1];
  ASSERT_EQ(idle.Svr_Status, SVR_IDLE);
  EXPECT_NE(fetching.Port, idle.Port);
  int fetchingPid = fetching.ProcessId, idlePid = idle.ProcessId;
  // The state is set by hand, with the time of the last fetch taken from the replaced clock that
  // the refresh will compare against.
  fetching.Svr_Status = SVR_FETCH;
  fetching.LastFecth = static_cast<int>(fakeNow.load());
  SetCvtStatusVersion(STATUS_REFRESH, 7 << 16);
  // A changed process id is the sign of a restart: the idle slot gets a new engine at once, while
  // the one that has just fetched is left running.
  EXPECT_EQ(ProcRefreshPass(), 1);
  EXPECT_EQ(fetching.ProcessId, fetchingPid);
  EXPECT_EQ(fetching.Svr_Status, SVR_FETCH);
  EXPECT_NE(idle.ProcessId, idlePid);
  EXPECT_EQ(idle.Svr_Status, SVR_IDLE);
  // One second past the fetch timeout, the slot no longer counts as busy and the next refresh
  // restarts it too.
  fakeNow += cvt->FetchTimeOut + 1;
  SetCvtStatusVersion(STATUS_REFRESH, 7 << 16);
  ProcRefreshPass();
  EXPECT_NE(fetching.ProcessId, fetchingPid);
  EXPECT_EQ(fetching.Svr_Status, SVR_IDLE);
}

TEST(ProcMgmt, AFailedSlotIsTriedAgainAfterTheRetryTime) {
  FakeClock clock;
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "STARTUPNBRETRY=0\nSTARTUPTIMERETRY=60");
  ASSERT_TRUE(table.ok());
  setMode(site, "fail");
  ASSERT_EQ(ProcAddServer(0, nullptr), 0);
  ASSERT_EQ(cvt->Svrlst[0].Svr_Status, SVR_STOP);
  // The engine would start from now on, so only the retry time can keep the slot stopped.
  setMode(site, "ready");
  for (int i = 0; i < 31; ++i) ProcCheckFailedServers();
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_STOP);  // not yet 60 s
  fakeNow += 61;
  // The same 31 calls as before the clock moved, so the 61 seconds make the difference. They only
  // mark the slot and ask for a refresh; the start itself happens in ProcRefreshPass.
  for (int i = 0; i < 31; ++i) ProcCheckFailedServers();
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_REFRESH);
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
  ProcRefreshPass();
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_IDLE);
  EXPECT_GT(cvt->Svrlst[0].ProcessId, 0);
}

TEST(ProcMgmt, TheUpdateEnginesEndRevertsTheVersionAndItRestartsFirst) {
  FakeClock clock;
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:ready\nSKARRUNMODE=PublicUpdate", "Q,U");
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(ProcAddServer(0, nullptr), 0);
  // Class 1 is U, the update class, whose engine becomes the master in slot 1.
  ASSERT_EQ(ProcAddServer(1, nullptr), 0);
  ASSERT_EQ(cvt->CorvanedUpdateId, 1);
  ASSERT_EQ(cvt->Svrlst[1].Svr_Status, SVR_MASTER);
  ASSERT_EQ(cvt->Version, (12 << 16) | 3);
  int pid = cvt->Svrlst[1].ProcessId;
  kill(pid, SIGKILL);
  // The engine's end is handled outside this call, so the trace is polled for up to 2000 x 5 ms,
  // ten seconds of real time, before the results are read.
  for (int i = 0; i < 2000 && !skh::Has(table.trace(), "RESTARTCORVANED End"); ++i) usleep(5000);
  EXPECT_TRUE(skh::Has(table.log(), "O0204E Unexpected termination of the UPDATE SkarEng: Skarvel is recovering!!!"));
  // The low 16 bits are dropped: (12 << 16) | 3 goes back to 12 << 16.
  EXPECT_EQ(cvt->Version, 12 << 16);
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
  EXPECT_EQ(cvt->Svrlst[1].Svr_Status, SVR_REFRESH);
  ProcRefreshPass();
  // Slot 0 would come first by index; the pass takes the update engine's slot 1 ahead of it.
  EXPECT_TRUE(skh::Has(table.trace(), "ProcMgmtLoop() Prioritizing Update server restart was svrid 0 now svrid 1"));
  EXPECT_EQ(cvt->Svrlst[1].Svr_Status, SVR_MASTER);
  EXPECT_NE(cvt->Svrlst[1].ProcessId, pid);
}

}  // namespace
