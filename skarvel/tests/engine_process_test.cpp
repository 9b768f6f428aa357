// Real engines (the build's corvaned) started for two slots of one
// section on a copy of the seed database.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/procstart.h"
#include "skarvel/skarvel.h"
#include "skarvel/startupproc.h"
#include "skarvel/tests/harness/engine_table.h"

namespace {

TEST(EngineProcess, TwoRealEnginesOfOneSectionServeSideBySide) {
  skh::Site site(skh::Engine::Real);
  skh::EngineTable table(site, "SKARRUNMODE=PublicUpdate\nDATABASENAME=corvane", "Q,U");
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(StartupRegister(cvt->Section, cvt->Port, cvt->StartPort, cvt->DatabaseName, cvt->Version), 0);
  int ports[2] = {e2e::FreeLoopbackPort(), 0};
  table.slot(0, ports[0], 0);  // RUNMODE:4 MASTER:0
  ports[1] = e2e::FreeLoopbackPort();
  table.slot(1, ports[1], 1);  // the update class: RUNMODE:4 MASTER:1
  int pids[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    int inUse = 0;
    ASSERT_GT(doexec(n, &pids[n], 0, &inUse), 0) << table.trace();
    // -1 stands for a version not yet known, so another value shows that the engine's start has
    // filled it in.
    EXPECT_NE(cvt->Svrlst[n].Svr_Version, -1);
  }
  EXPECT_NE(cvt->Version, -1);
  StartupInfo* info = StartupGetInfo("TEST");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Version, cvt->Svrlst[1].Svr_Version);
  // The record comes from the heap and belongs to the caller.
  std::free(info);
  for (int port : ports) {
    // The client in this process reads CORVANE, so naming each engine's own port makes the login
    // go straight to that engine.
    setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(port)).c_str(), 1);
    e2e::Session s;
    std::string why;
    EXPECT_EQ(s.login("DBA", "", &why), 0) << "port " << port << ": " << why;
    s.logout();
  }
  site.apply();
  KillChildProcesses(1);
  ASSERT_TRUE(table.waitNoChildren());
  // Signal 0 only asks whether the process exists. A zombie would still answer 0, so -1 also needs
  // the engine to have been reaped, which is why the wait comes first.
  for (int pid : pids) EXPECT_EQ(kill(pid, 0), -1);
}

}  // namespace
