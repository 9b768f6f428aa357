// The multi-engine layer as a user meets it: a manager of two engines in
// PublicUpdate mode, the console through its port, the status through the
// administration client, the statistics file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

TEST(Acceptance, TwoEnginesServeTheConsoleAndShowWhatHappened) {
  skh::Site site(skh::Engine::Real);
  const int port = e2e::FreeLoopbackPort();
  site.writeIni(site.managerIni("CORVANE", port,
                                "DATABASENAME=corvane\nSKARRUNMODE=PublicUpdate\nCLASSES=Q,U\nSTATTYPE=DETAILED\n"
                                "STARTPORT=" + std::to_string(e2e::FreeLoopbackPort()) + "\n") +
                "[SUBCLASS U]\nNUMBEROFENGINES=1\n");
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
  EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 12, &m, nullptr, nullptr, 0, nullptr, entry, 0), 0);
  EXPECT_GT(StrMsgGetLength(&m), 500);
  StrMsgFree(&m);
  SkarApiClose(entry);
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

}  // namespace
