// The governor as a user meets it: a row of SYSTEM.GOVERNOR written by the
// DBA, read at the next start with Security 1 and a governor cycle of one
// second; an idle session loses its connection, a cursor past the fetch
// limit fails its fetches with -358 and the session goes on.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Result;
using e2e::Rows;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

class E2eGovernor : public ::testing::Test {
 protected:
  // Writes the row (and a table of ten rows), then restarts the server so
  // that its governor reads them.
  void StartWithRow(const std::string& columns, const std::string& values) {
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    {
      Session dba;
      ASSERT_EQ(dba.login("DBA", "", &why), 0) << why;
      Result r = dba.run("INSERT INTO SYSTEM.GOVERNOR (Priority, " + columns + ") VALUES ('', " + values + ")");
      ASSERT_GE(r.rc, 0) << r.state << " " << r.error;
      ASSERT_GE(dba.run("CREATE TABLE ten (k INTEGER)").rc, 0);
      for (int k = 1; k <= 10; ++k) ASSERT_GE(dba.run("INSERT INTO ten VALUES (" + std::to_string(k) + ")").rc, 0);
      ASSERT_EQ(dba.commit(&why), 0) << why;
    }
    CliTerminate();
    ASSERT_EQ(server.stop(SIGTERM), 0) << server.standardError();
    ASSERT_TRUE(server.start(&why)) << why;
    CliConfigCacheReset();
  }
  void TearDown() override {
    CliTerminate();
    if (server.running()) {
      EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
    }
  }
  ServerFolder folder{false, "Security=1\nGovernorCycle=1"};
  Server server{folder};
};

TEST_F(E2eGovernor, AnIdleSessionLosesItsConnectionAndABusyOneKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(StartWithRow("MaxIdleTime", "3"));
  std::string why;
  Session idle, busy;
  ASSERT_EQ(idle.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(busy.login("DBA", "", &why), 0) << why;
  EXPECT_EQ(Rows(idle.run("SELECT COUNT(*) FROM ten")), "10");
  // Five seconds: past the idle time and at least one more cycle.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Rows(busy.run("SELECT COUNT(*) FROM ten")), "10") << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_LT(idle.run("SELECT COUNT(*) FROM ten").rc, 0);
  EXPECT_EQ(Rows(busy.run("SELECT COUNT(*) FROM ten")), "10");
}

TEST_F(E2eGovernor, TheFourthFetchOfACursorFailsAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartWithRow("MaxFetches", "3"));
  std::string why;
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  // One row per fetch request (the client library fetches blocks otherwise).
  ASSERT_GE(s.run("ALTER SESSION SET FETCHROWS = 1").rc, 0);
  // The governor gives the session its row at its next cycle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (int round = 0; round < 2; ++round) {
    Result r = s.run("SELECT k FROM ten ORDER BY k");
    EXPECT_EQ(Rows(r), "1;2;3") << round;
    EXPECT_EQ(r.fetchRc, -358) << round << " " << r.fetchError;
    // The client library gives the server's text without its full stop.
    EXPECT_NE(r.fetchError.find("Governor error maximum fetch count reached"), std::string::npos) << r.fetchError;
  }
  EXPECT_EQ(Rows(s.run("SELECT COUNT(*) FROM ten")), "10");
}

// The client library's block fetches count their rows: a cursor of at
// most the limit's rows arrives whole; of a longer one no more rows than
// the limit arrive (the server cuts its blocks as it sees fit) before the
// block that passes the limit is refused; the next cursor counts anew.
TEST_F(E2eGovernor, ABlockFetchCountsItsRows) {
  ASSERT_NO_FATAL_FAILURE(StartWithRow("MaxFetches", "3"));
  std::string why;
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (int rows : {3, 4, 10, 2, 1, 10}) {
    Result r = s.run("SELECT k FROM ten WHERE k <= " + std::to_string(rows) + " ORDER BY k");
    std::string whole;
    for (int k = 1; k <= rows; ++k) whole += (k > 1 ? ";" : "") + std::to_string(k);
    if (rows <= 3) {
      EXPECT_EQ(Rows(r), whole) << rows;
      EXPECT_EQ(r.fetchRc, 0) << rows << " " << r.fetchError;
      continue;
    }
    EXPECT_LE(r.data.size(), 3u) << rows;
    EXPECT_EQ(whole.rfind(Rows(r), 0), 0u) << rows << ": " << Rows(r);
    EXPECT_EQ(r.fetchRc, -358) << rows << " " << r.fetchError;
  }
}

}  // namespace
