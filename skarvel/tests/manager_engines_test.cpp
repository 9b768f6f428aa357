// A manager of real engines: two engines of one subclass start before the
// ready message, one killed is replaced on its port, and the manager's end
// ends them all.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

bool loginOn(const skh::Site& site, int port, std::string* why) {
  setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(port)).c_str(), 1);
  e2e::Session s;
  bool ok = s.login("DBA", "", why) == 0;
  s.logout();
  return ok;
}

TEST(ManagerEngines, EnginesStartAreReplacedAndEndWithTheManager) {
  skh::Site site(skh::Engine::Real);
  int start = e2e::FreeLoopbackPort();
  site.writeIni(site.managerIni("TEST", e2e::FreeLoopbackPort(), "DATABASENAME=corvane\nSTARTPORT=" + std::to_string(start), 2));
  skh::Manager m(site, {"TEST"});
  std::string log = site.databasePath() + "/corvane.otl";
  ASSERT_TRUE(m.waitFor("O0008I Skarvel Ready", log, 60)) << m.errors();
  std::vector<pid_t> engines = skh::ChildrenOf(m.pid());
  ASSERT_EQ(engines.size(), 2u) << e2e::ReadText(log);
  std::sort(engines.begin(), engines.end(), [](pid_t a, pid_t b) { return skh::EnginePort(a) < skh::EnginePort(b); });
  EXPECT_EQ(skh::EnginePort(engines[0]), start);
  EXPECT_EQ(skh::EnginePort(engines[1]), start + 1);
  std::string why;
  for (pid_t e : engines) EXPECT_TRUE(loginOn(site, skh::EnginePort(e), &why)) << why;

  kill(engines[0], SIGKILL);
  ASSERT_TRUE(m.waitFor("O0304E Unexpected termination of SkarEng LocalNode_Q_0 with the following output:", log, 30))
      << e2e::ReadText(log);
  pid_t replacement = 0;
  for (int i = 0; i < 600 && !replacement; ++i) {
    for (pid_t p : skh::ChildrenOf(m.pid()))
      if (p != engines[1] && skh::EnginePort(p) == start) replacement = p;
    if (!replacement) usleep(50 * 1000);
  }
  ASSERT_GT(replacement, 0) << e2e::ReadText(log);
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    answered = loginOn(site, start, &why);
    if (!answered) usleep(100 * 1000);
  }
  EXPECT_TRUE(answered) << why;
  EXPECT_TRUE(skh::Alive(engines[1]));  // the other engine kept running
  EXPECT_EQ(skh::ChildrenOf(m.pid()).size(), 2u);

  m.signal(SIGTERM);
  EXPECT_EQ(m.wait(60), 0) << m.errors();
  for (pid_t p : {replacement, engines[1]}) EXPECT_FALSE(skh::Alive(p)) << "engine " << p << " outlived its manager";
  std::string text = e2e::ReadText(log);
  EXPECT_TRUE(skh::Has(text, "O0055I Master services stopped")) << text;
}

}  // namespace
