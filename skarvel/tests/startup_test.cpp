// The accept loops in this process, over the control table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "skarvel/skarvel.h"
#include "skarvel/startup.h"

namespace {

// The condition is tested before the clock, so one that already holds returns at once without
// sleeping. After that it is tried about every 2 ms until ms have passed. The steady clock keeps
// the limit independent of changes to the wall clock.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
  return true;
}

// Returns a connected descriptor that the caller must close, or -1 with the socket already closed.
int connectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}


// Sends a hello the connection layer refuses: 36 when the answer came and
// the peer then closed.
int refusedHello(int s, int ms, bool send20 = true) {
  unsigned char hello[20] = {4};
  if (send20 && send(s, hello, sizeof hello, 0) != 20) return -1;
  pollfd p{s, POLLIN, 0};
  int got = 0;
  char b[64];
  while (poll(&p, 1, ms) > 0) {
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) return got;
    got += static_cast<int>(n);
  }
  return -1;  // still open
}

// Each test gets a fresh control table in the normal state and starts the loops itself, after
// setting the fields it needs. TearDown waits until no loop is running before it frees the table,
// because the loops read it while they run.
class AcceptLoop : public testing::Test {
 protected:
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->Status = STATUS_NORMAL;
  }
  void TearDown() override {
    StopMaster();
    EXPECT_TRUE(waitFor([] { return MasterLoopsRunning() == 0; }));
    CvtFree();
  }
};

TEST_F(AcceptLoop, AClientWaitsUnansweredWhileQuiesced) {
  std::snprintf(cvt->BindToAdapters, sizeof cvt->BindToAdapters, "127.0.0.1");
  // Set before StartMaster, so the loop never sees the normal state before the client connects.
  cvt->Status = STATUS_QUIESCE;
  ASSERT_EQ(StartMaster(), 0);
  // StartMaster returns before the listener is bound, so the port has to be waited for.
  ASSERT_TRUE(waitFor([] { return MasterListenerPort() != 0; }));
  int s = connectLoopback(MasterListenerPort());
  ASSERT_GE(s, 0);
  EXPECT_EQ(refusedHello(s, 600), -1);  // held, connected and unanswered
  cvt->Status = STATUS_NORMAL;
  EXPECT_EQ(refusedHello(s, 3000, false), 36);  // handed on: the connection layer answers and closes
  close(s);
}

TEST_F(AcceptLoop, EveryAdapterHasItsLoopAndStopMasterEndsThemAll) {
  // The same address twice must still give two loops, so the count follows the entries of the list
  // and not the distinct addresses.
  std::snprintf(cvt->BindToAdapters, sizeof cvt->BindToAdapters, "127.0.0.1,127.0.0.1");
  ASSERT_EQ(StartMaster(), 0);
  ASSERT_TRUE(waitFor([] { return MasterLoopsRunning() == 2 && MasterListenerPort() != 0; }));
  int s = connectLoopback(MasterListenerPort());
  ASSERT_GE(s, 0);
  EXPECT_EQ(refusedHello(s, 3000), 36);
  close(s);
  StopMaster();
  EXPECT_TRUE(waitFor([] { return MasterLoopsRunning() == 0; }));
  EXPECT_EQ(MasterListenerPort(), 0);
  // An ordinary stop leaves the flag at 0, unlike the failed bind in the next test. TearDown then
  // calls StopMaster a second time, with no loop left.
  EXPECT_EQ(cvt->StopRequested, 0);
}

// The kernel picks a free port for the test's own listener, and the table is then pointed at that
// port. StartMaster still returns 0, as the bind fails later inside the loop and shows only in
// StopRequested and on stderr.
TEST_F(AcceptLoop, APortTakenRequestsTheStop) {
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);
  cvt->Port = ntohs(a.sin_port);
  std::snprintf(cvt->BindToAdapters, sizeof cvt->BindToAdapters, "127.0.0.1");
  testing::internal::CaptureStderr();
  ASSERT_EQ(StartMaster(), 0);
  EXPECT_TRUE(waitFor([] { return cvt->StopRequested == 1 && MasterLoopsRunning() == 0; }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("O3012E SockBindSocket: can't bind local address with bind()"), std::string::npos) << err;
  close(taken);
}

// Entries 0 to 2 are filled, 3 is left as allocated and 4 is named again. The check must stop at
// the gap, so entry 4 is not reported, and node 0 gets no warning either.
TEST_F(AcceptLoop, AgentCheckWarnsOfEveryNodeWhoseAgentDoesNotAnswer) {
  for (int n : {0, 1, 2}) {
    cvt->Nodelst[n].NodeId = n;
    std::snprintf(cvt->Nodelst[n].NodeName, sizeof cvt->Nodelst[n].NodeName, "node%d", n);
  }
  std::snprintf(cvt->Nodelst[4].NodeName, sizeof cvt->Nodelst[4].NodeName, "after the end");
  cvt->Nodelst[4].NodeId = 4;
  testing::internal::CaptureStderr();
  AgentCheck();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("node0"), std::string::npos) << err;
  EXPECT_NE(err.find("O0302W The remote agent on machine node1 is not responding and will be marked as STOPPED."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("machine node2 "), std::string::npos) << err;
  EXPECT_EQ(err.find("after the end"), std::string::npos) << err;
}

}  // namespace
