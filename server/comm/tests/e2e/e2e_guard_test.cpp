// corvaned under attack and under load, from outside: cancels from another
// host against a running statement, failed logins on the raw protocol,
// connections that never log in, and more sessions than the engine's old
// default cache held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/testing/raw_client.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace e2e_guard {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::Result;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

using peer::kHello;
using peer::Raw;

class E2eGuard : public ::testing::Test {
 public:
  void start(const std::string& extra = "") {
    folder = std::make_unique<ServerFolder>(false, extra);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server = std::make_unique<Server>(*folder);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
  }
  void TearDown() override {
    CliTerminate();
    if (server && server->running()) {
      EXPECT_EQ(server->stop(SIGTERM), 0) << server->standardError();
    }
  }
  std::string trace() const {
    std::ifstream in(folder->path() + "/server.trc");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void dba(Session& s) {
    std::string why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  }
  static void ran(Session& s, const std::string& text) {
    Result r = s.run(text);
    EXPECT_GE(r.rc, 0) << text << ": " << r.state << " " << r.error;
  }
  // The server's receipt of a library session.
  static uint32_t serverReceipt(const Session& s) {
    CliSession* session = CliSessionAcquire(static_cast<int32_t>(s.receipt()));
    if (!session) return 0;
    uint32_t r = session->ServerReceipt;
    CliSessionRelease(session);
    return r;
  }
  std::unique_ptr<ServerFolder> folder;
  std::unique_ptr<Server> server;
};

// A connection that never logged in, from another host than the session's
// or from the session's own host (the loopback) under another operating-
// system user: a cancel naming the session's live receipt answers as one
// naming a dead receipt, in about the same time, and the statement runs on;
// the third refused cancel ends that connection. The library's own cancel
// still ends the statement.
TEST_F(E2eGuard, ACancelFromAnotherHostOrUserNeitherProbesNorCancels) {
  ASSERT_NO_FATAL_FAILURE(start());
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE TABLE w (k INTEGER NOT NULL)");
  for (int i = 0; i < 60; ++i) ran(s, "INSERT INTO w VALUES (" + std::to_string(i) + ")");
  ASSERT_EQ(s.commit(), 0);
  const uint32_t receipt = serverReceipt(s);
  ASSERT_NE(receipt, 0u);
  Result long_;
  std::atomic<bool> done{false};
  std::thread query([&] {
    long_ = s.run("SELECT COUNT(*) FROM w a, w b, w c, w d, w e WHERE a.k + b.k + c.k + d.k + e.k >= 0");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  struct Prober {
    const char* from;
    uid_t owner;  // the socket's owner: the kernel takes it from the file-system user at its creation
  };
  std::vector<Prober> probers = {{"127.0.0.2", geteuid()}};
  // Only root may make a socket of another user.
  if (geteuid() == 0) probers.push_back({"127.0.0.1", 65534});
  for (const Prober& p : probers) {
    SCOPED_TRACE(std::string(p.from) + " as user " + std::to_string(p.owner));
    const uid_t was = static_cast<uid_t>(setfsuid(p.owner));
    auto prober = std::make_unique<Raw>(folder->port(), "127.0.0.1", p.from);
    setfsuid(was);
    ASSERT_EQ(prober->greet().size(), 16u);
    auto cancel = [&](uint32_t named, int64_t* ms) {
      peer::Request c;
      c.command = 57;
      c.receipt = 0;
      c.integer1 = named;
      c.integer2 = 10000;
      const auto sent = Clock::now();
      peer::Reply r = prober->ask(c);
      *ms = msSince(sent);
      return r;
    };
    int64_t liveMs = 0, deadMs = 0, ms = 0;
    peer::Reply live = cancel(receipt, &liveMs);
    peer::Reply dead = cancel(receipt ^ 0x0ABCDEu, &deadMs);
    EXPECT_EQ(live.retcode, -95);
    EXPECT_EQ(dead.retcode, -95);
    EXPECT_EQ(live.error, dead.error);
    EXPECT_LT(std::abs(liveMs - deadMs), 100) << liveMs << " " << deadMs;
    EXPECT_EQ(cancel(receipt, &ms).retcode, -95);
    EXPECT_TRUE(prober->closedByServer());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "the statement runs on";
  }

  std::string why;
  EXPECT_GE(s.cancel(&why), 0) << why;
  const auto begun = Clock::now();
  while (!done && msSince(begun) < 4000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!done) {
    ADD_FAILURE() << "the library's cancel did not end the query";
    server->stop(SIGKILL);
    query.join();
    return;
  }
  query.join();
  EXPECT_EQ(long_.rc < 0 ? long_.state : long_.fetchState, "P0400");
  EXPECT_NE(trace().find("closed after 0 failed logins and 3 refused cancels"), std::string::npos);
}

// Wrong passwords on one raw connection: each answer comes after the delay,
// the third ends the connection, and the trace names user and peer, never
// the password.
TEST_F(E2eGuard, FailedLoginsAreDelayedAndTheThirdEndsTheConnection) {
  ASSERT_NO_FATAL_FAILURE(start("LoginFailDelay=150"));
  Raw raw(folder->port(), "127.0.0.1", "127.0.0.1");
  const std::string token = raw.greet();
  ASSERT_EQ(token.size(), 16u);
  for (int i = 1; i <= 3; ++i) {
    peer::Request r = peer::LoginRequest(token, "MALLORY", "NODE1", "wrong-Zq81x", "CORVANE");
    r.strings[0] = "corvane";
    const auto sent = Clock::now();
    peer::Reply reply = raw.ask(r);
    EXPECT_LT(reply.retcode, 0) << i << " " << reply.error;
    EXPECT_GE(msSince(sent), 150) << i;
  }
  EXPECT_TRUE(raw.closedByServer());
  const std::string t = trace();
  EXPECT_NE(t.find("Failed login 3 of user 'MALLORY' from 127.0.0.1"), std::string::npos) << t;
  EXPECT_EQ(t.find("Zq81x"), std::string::npos);
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
}

// Connections that never log in end at LoginTimeout, however they dribble;
// while they fill their pool the sessions are served, and once they are
// gone a new client logs in.
TEST_F(E2eGuard, SilentConnectionsEndAndNeverLockSessionsOut) {
  ASSERT_NO_FATAL_FAILURE(start("LoginTimeout=2\nMaxPendingLogins=8"));
  Session before;
  ASSERT_NO_FATAL_FAILURE(dba(before));
  std::vector<std::unique_ptr<Raw>> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<Raw>(folder->port(), "127.0.0.1", "127.0.0.1"));
    silent.back()->send(std::vector<uint8_t>(kHello.begin(), kHello.begin() + 5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ran(before, "SELECT COUNT(*) FROM system.tables");
  const auto begun = Clock::now();
  for (auto& r : silent) EXPECT_TRUE(r->closedByServer());
  EXPECT_LT(msSince(begun), 5000);
  Session after;
  ASSERT_NO_FATAL_FAILURE(dba(after));
  ran(before, "SELECT COUNT(*) FROM system.tables");
}

// More sessions at once than the engine's old default cache served (32):
// the cache is sized from MaxUsers (64 here).
TEST_F(E2eGuard, FortySessionsAtOnceEachRunAStatement) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < 40; ++i) {
    sessions.push_back(std::make_unique<Session>());
    std::string why;
    ASSERT_EQ(sessions.back()->login("DBA", "", &why), 0) << "session " << i << ": " << why;
  }
  for (auto& s : sessions) ran(*s, "SELECT COUNT(*) FROM system.tables");
}

}  // namespace
}  // namespace e2e_guard
