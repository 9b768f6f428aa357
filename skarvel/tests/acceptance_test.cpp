// The multi-engine layer as a user meets it: a manager of two engines in
// PublicUpdate mode, the console through its port, the status through the
// administration client, the statistics file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// A login straight to an engine's port answers.
bool LoginOn(const skh::Site& site, int enginePort) {
  const char* was = getenv("CORVANE");
  const std::string saved = was ? was : "";
  setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(enginePort)).c_str(), 1);
  bool ok;
  {
    e2e::Session s;
    ok = s.login("DBA", "", nullptr) == 0;
  }
  if (was)
    setenv("CORVANE", saved.c_str(), 1);
  else
    unsetenv("CORVANE");
  return ok;
}

// A manager "[SKARVEL CORVANE]" in PublicUpdate mode with a read engine
// (class Q, slot 0, the first engine port) and the update engine (class U).
void WritePublicUpdateSite(const skh::Site& site, int port, int enginePort, const std::string& extra = "") {
  site.writeIni(site.managerIni("CORVANE", port,
                                "DATABASENAME=corvane\nSKARRUNMODE=PublicUpdate\nCLASSES=Q,U\n" + extra +
                                    "STARTPORT=" + std::to_string(enginePort) + "\n") +
                "[SUBCLASS U]\nNUMBEROFENGINES=1\n");
}

TEST(Acceptance, TwoEnginesServeTheConsoleAndShowWhatHappened) {
  skh::Site site(skh::Engine::Real);
  const int port = e2e::FreeLoopbackPort();
  WritePublicUpdateSite(site, port, e2e::FreeLoopbackPort(), "STATTYPE=DETAILED\n");
  skh::Manager manager(site, {"CORVANE"});
  const std::string log = site.databasePath() + "/corvane.otl";
  ASSERT_TRUE(manager.waitFor("O0008I Skarvel Ready", log, 60)) << manager.errors();
  const std::string corvane = "CORVANE=SUPPORT:" + site.support() + " PORT:" + std::to_string(port) + " HOST:127.0.0.1";
  auto console = [&](const std::string& login, const std::string& script) {
    std::string out;
    e2e::RunProgram(CORVISQL_PATH, {"-b0", "-e1", "CORVANE", "corvane", login}, script, {corvane}, &out, 60);
    return out;
  };
  // An update on the update engine, read back on the read engine.
  std::string out = console("dba/",
                            "create table acc (k integer, t varchar(20));\n"
                            "insert into acc values (1, 'one');\n"
                            "insert into acc values (2, 'two');\n"
                            "commit;\n"
                            "create authorization dave/Old5Pass;\n"
                            "alter authorization dave set password 'New7Pass';\n"
                            "commit;\n"
                            ".exit\n");
  EXPECT_TRUE(skh::Has(out, "SQL:4> commit;\nSnapshot")) << out;
  bool read = false;
  for (int i = 0; i < 20 && !read; ++i) {
    out = console("dba/", "select k, t from acc order by k;\n.exit\n");
    read = skh::Has(out, "2 rows selected");
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(read) << out;

  // The status: two servers, through a tool's administration connection.
  setenv("CORVANE", corvane.substr(8).c_str(), 1);
  int privilege = 0;
  const int entry = SkarApiOpen("CORVANE", "corvane", "DBA", "", &privilege);
  ASSERT_GE(entry, 0);
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, 0);
  EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 207, &m, nullptr, nullptr, 0, nullptr, entry, 0), 0);
  EXPECT_EQ(StrMsgGetInt(&m), 2) << "two servers";  // behind the version, read at the load
  StrMsgFree(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, -1);
  EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 12, &m, nullptr, nullptr, 0, nullptr, entry, 0), 1);
  EXPECT_GT(StrMsgGetLength(&m), 500);
  StrMsgFree(&m);
  SkarApiClose(entry);
  // skarinfo as an administrator runs it: the report of the servers, exit 0.
  std::string info;
  EXPECT_EQ(e2e::RunProgram(SKARINFO_PATH, {"-V", "CORVANE", "corvane", "dba/"}, "", {corvane}, &info, 60), 0) << info;
  EXPECT_TRUE(skh::Has(info, "Date/Time: ")) << info;
  EXPECT_EQ(skh::CountOf(info, "LocalNode"), 2) << info;
  unsetenv("CORVANE");

  // The stat file: a line per statement, nine SQL fields, the password masked.
  const std::string stat = e2e::ReadText(site.databasePath() + "/corvane.sta");
  EXPECT_TRUE(skh::Has(stat, ",corvane,dba,")) << stat;
  EXPECT_TRUE(skh::Has(stat, "\"insert into acc values (1, 'one');\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"")) << stat;
  EXPECT_FALSE(skh::Has(stat, "New7Pass")) << stat;
  EXPECT_TRUE(skh::Has(stat, "\"Syntax error: '******'")) << "the engine's error masked too: " << stat;
  EXPECT_FALSE(skh::Has(stat, "Old5Pass")) << stat;

  EXPECT_FALSE(skh::Has(manager.errors(), "Sanitizer")) << manager.errors();
}

// An engine killed: the manager logs its output and replaces it. The read
// engine's replacement starts on the published version and serves what was
// committed; while the update engine is killed, a query on the read engine
// completes, the update in flight there fails with router error 9, and a new
// update engine takes the next update.
TEST(Acceptance, KilledEnginesAreReplacedAndWorkOnTheOthersGoesOn) {
  skh::Site site(skh::Engine::Real);
  const int port = e2e::FreeLoopbackPort(), reader = e2e::FreeLoopbackPort();
  WritePublicUpdateSite(site, port, reader, "TRACELEVEL=255\n");
  skh::Manager manager(site, {"CORVANE"});
  const std::string log = site.databasePath() + "/corvane.otl";
  ASSERT_TRUE(manager.waitFor("O0008I Skarvel Ready", log, 60)) << manager.errors();
  auto engineOn = [&](int enginePort) {
    for (pid_t p : skh::ChildrenOf(manager.pid()))
      if (skh::EnginePort(p) == enginePort) return p;
    return pid_t(0);
  };
  auto waitEngine = [&](int enginePort, pid_t old) {
    pid_t p = 0;
    for (int i = 0; i < 300 && ((p = engineOn(enginePort)) == old || p == 0); ++i) usleep(50 * 1000);
    return p == old ? pid_t(0) : p;
  };
  setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(port)).c_str(), 1);
  std::string why;
  {
    e2e::Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_GE(s.run("CREATE TABLE W (K INTEGER NOT NULL)").rc, 0);
    for (int i = 0; i < 40; ++i) ASSERT_GE(s.run("INSERT INTO W VALUES (" + std::to_string(i) + ")").rc, 0);
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  // The commit refreshes the read engine onto its version: the one killed
  // is that one, answering.
  pid_t oldReader = 0;
  for (int i = 0; i < 300 && !oldReader; ++i) {
    const pid_t p = engineOn(reader);
    if (p && skh::Has(skh::CommandLine(p), "-snapshot 0.1") && LoginOn(site, reader)) oldReader = p;
    if (!oldReader) usleep(50 * 1000);
  }
  ASSERT_GT(oldReader, 0) << e2e::ReadText(log);
  for (pid_t p : skh::ChildrenOf(manager.pid()))
    if (p != oldReader) ASSERT_EQ(skh::EnginePort(p), reader + 1) << "the update engine on the next port";

  kill(oldReader, SIGKILL);
  EXPECT_TRUE(manager.waitFor("O0304E Unexpected termination of SkarEng LocalNode_Q_0 with the following output:", log, 30))
      << e2e::ReadText(log);
  EXPECT_TRUE(skh::Has(e2e::ReadText(log), "-->   Listening on port " + std::to_string(reader))) << e2e::ReadText(log);
  const pid_t newReader = waitEngine(reader, oldReader);
  ASSERT_GT(newReader, 0) << e2e::ReadText(log);
  EXPECT_TRUE(skh::Has(skh::CommandLine(newReader), "-snapshot 0.1")) << skh::CommandLine(newReader);
  // The replacement itself serves the committed rows (the update engine
  // answers while no read engine runs).
  const std::string trace = site.databasePath() + "/corvane.otc";
  const char* onReader = "Make Busy A Server from ServTyp Requested: srvid: 0";
  const int before = skh::CountOf(e2e::ReadText(trace), onReader);
  std::string count;
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    e2e::Session s;
    if (s.login("DBA", "", &why) == 0) count = e2e::Rows(s.run("SELECT COUNT(*) FROM W"));
    served = count == "40" && skh::CountOf(e2e::ReadText(trace), onReader) > before;
    if (!served) usleep(100 * 1000);
  }
  EXPECT_TRUE(served) << count << " " << why << e2e::ReadText(log);

  // The update engine killed with a query running on the read engine and an
  // update running on it.
  const pid_t oldUpdate = engineOn(reader + 1);
  e2e::Session query, update;
  ASSERT_EQ(query.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(update.login("DBA", "", &why), 0) << why;
  e2e::Result read, written;
  std::thread q([&] { read = query.run("SELECT COUNT(*) FROM W A, W B, W C, W D WHERE A.K + B.K + C.K + D.K >= 0"); });
  std::thread u([&] { written = update.run("INSERT INTO W SELECT A.K FROM W A, W B, W C, W D"); });
  usleep(400 * 1000);
  kill(oldUpdate, SIGKILL);
  q.join();
  u.join();
  EXPECT_EQ(e2e::Rows(read), "2560000") << read.error << read.fetchError;
  EXPECT_EQ(written.rc, -12009) << written.error;
  EXPECT_TRUE(skh::Has(written.error, "The Server terminated unexpectedly while processing this request"))
      << written.error;
  EXPECT_TRUE(manager.waitFor("O0204E Unexpected termination of the UPDATE SkarEng: Skarvel is recovering!!!", log, 30))
      << e2e::ReadText(log);
  EXPECT_TRUE(skh::Has(e2e::ReadText(log), "O0304E Unexpected termination of SkarEng LocalNode_U_1"));
  ASSERT_GT(waitEngine(reader + 1, oldUpdate), 0) << e2e::ReadText(log);
  int32_t rc = -1;
  for (int i = 0; i < 100 && rc < 0; ++i) {
    e2e::Session s;
    if (s.login("DBA", "", &why) == 0) rc = s.run("CREATE TABLE AFTER_KILL (K INTEGER)").rc;
    if (rc < 0) usleep(100 * 1000);
  }
  EXPECT_GE(rc, 0) << e2e::ReadText(log);
  unsetenv("CORVANE");
  EXPECT_FALSE(skh::Has(manager.errors(), "Sanitizer")) << manager.errors();
}

}  // namespace
