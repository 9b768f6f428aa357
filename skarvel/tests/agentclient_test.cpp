// The administration client against a scripted node agent: connection and
// login, one call at a time, watch-dog echoes, the agent answer block, a
// lost agent and the supervision pass that finds it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/mgtm.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/harness/skarvel_harness.h"
#include "skarvel/testing/scriptedagent.h"

namespace {

class AgentClient : public testing::Test {
 protected:
  // Ended before the table: its threads use the process's table too.
  std::unique_ptr<skt::ScriptedAgent> agentHolder_ = std::make_unique<skt::ScriptedAgent>();
  skt::ScriptedAgent& agent_ = *agentHolder_;
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->MgmtPort = 5999;
    cvt->NbNode = 2;
    for (int n : {0, 1}) {
      Nodelst& node = cvt->Nodelst[n];
      node.NodeId = n;
      std::strcpy(node.NodeName, n ? "alpha" : "LocalNode");
      std::strcpy(node.Host, "127.0.0.1");
      node.Port = static_cast<uint16_t>(n ? agent_.port() : 0);
      node.NodeState = n ? NODE_STOP : NODE_CONNECT;
    }
  }
  void TearDown() override {
    if (cvt->Nodelst[1].NodeState == NODE_CONNECT) SkarApiClose(cvt->Nodelst[1].AgentLink);
    agentHolder_.reset();
    CvtFree();
  }
  // A slot of node 1 with an engine that runs there.
  static void remoteSlot(int n) {
    Svrlst& s = cvt->Svrlst[n];
    s.Svr_Id = n;
    s.NodeId = 1;
    s.ClassId = s.SubClassId = 0;
    s.Svr_Status = SVR_IDLE;
    s.hProcess = s.ProcessId = 900 + n;
    s.Port = 7000;
  }
};

TEST_F(AgentClient, ConnectsOnceAndReadsTheAgentsFigures) {
  ASSERT_EQ(MgtmNodeConnect(1), 0);
  const Nodelst& n = cvt->Nodelst[1];
  EXPECT_EQ(n.NodeState, NODE_CONNECT);
  EXPECT_EQ(n.NodeIdentity, 1);
  ASSERT_NE(n.AgentBanner, nullptr);
  EXPECT_STREQ(n.AgentBanner, kAgentMarker);
  EXPECT_EQ((agent_.calls()), (std::vector<int>{1001, 1012}));
  EXPECT_EQ(MgtmNodeConnect(1), -1) << "a node that is up";
  EXPECT_EQ(agent_.calls().size(), 2u) << "without a call";

  agent_.setFigures({1, 3, 4, 50, 200, 1});
  EXPECT_EQ(SkarApiGetPort(n.AgentLink), 4711);
  EXPECT_EQ(n.NbOddb, 3);
  EXPECT_EQ(n.ODDBMaxServer, 4);
  EXPECT_EQ(n.OddbCacheUsed, 50);
  EXPECT_DOUBLE_EQ(n.Busyness, 0.75);
  EXPECT_EQ(n.IsAvail, 1);
  // An answer without the marker changes no figure.
  agent_.setMode(skt::ScriptedAgent::Mode::NoMarker);
  agent_.setFigures({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(SkarApiReservePort(n.AgentLink, 1, 2, 3), 4711);
  EXPECT_EQ(n.NbOddb, 3);
  // Two watch-dog packets before the answer are echoed.
  agent_.setMode(skt::ScriptedAgent::Mode::WatchDogs);
  EXPECT_EQ(SkarApiKillServer(n.AgentLink, 1, 2), 0);
  EXPECT_EQ(agent_.echoes(), 2);
  EXPECT_EQ(SkarApiFileExists(n.AgentLink, "/tmp", "x"), 0);
  EXPECT_EQ(agent_.echoes(), 4);
  EXPECT_EQ(agent_.calls().back(), 350);
}

TEST_F(AgentClient, AnAgentThatFailsIsStoppedThenFoundAgain) {
  ASSERT_EQ(MgtmNodeConnect(1), 0);
  remoteSlot(0);
  remoteSlot(1);
  agent_.setMode(skt::ScriptedAgent::Mode::Close);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SkarApiPing(cvt->Nodelst[1].AgentLink), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("O0302W The remote agent on machine alpha is not responding and will be marked as STOPPED."),
            std::string::npos)
      << err;
  EXPECT_EQ(cvt->Nodelst[1].NodeState, NODE_STOP);
  EXPECT_EQ(cvt->Nodelst[1].NbSvr, 0);
  for (int s : {0, 1}) EXPECT_EQ(cvt->Svrlst[s].Svr_Status, SVR_STOP);
  for (const AgentCon& a : cvt->AgentCon) EXPECT_EQ(a.AgentInUse, -1) << "the entry closed";

  // The next supervision pass reconnects and refreshes the node's slots on
  // ports from the agent's pool.
  agent_.setMode(skt::ScriptedAgent::Mode::Answer);
  agent_.answerValue = 7123;
  testing::internal::CaptureStderr();
  MgtmCheckAgents();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("O0303W The remote agent on machine alpha is now responding and will be restarted."),
            std::string::npos)
      << err;
  EXPECT_EQ(cvt->Nodelst[1].NodeState, NODE_CONNECT);
  EXPECT_EQ(cvt->Nodelst[1].NodeIdentity, 2) << "a new identity for the new login";
  for (int s : {0, 1}) {
    EXPECT_EQ(cvt->Svrlst[s].Svr_Status, SVR_REFRESH);
    EXPECT_EQ(cvt->Svrlst[s].Port, 7123);
  }
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
  // Up: the pass pings it with its identity.
  MgtmCheckAgents();
  EXPECT_EQ(agent_.calls().back(), 1006);
}

TEST_F(AgentClient, EveryEntryInUseRefusesAnOpen) {
  for (AgentCon& a : cvt->AgentCon) a.AgentInUse = 1;
  int privilege = 0;
  EXPECT_EQ(SkarApiOpen("alpha", SkarApiAgentUser().c_str(), "48213", "48213", &privilege), -1);
  EXPECT_EQ(privilege, -1);
  EXPECT_EQ(agent_.connections(), 0);
  for (AgentCon& a : cvt->AgentCon) a.AgentInUse = -1;
  // An agent that refuses the login leaves no entry open.
  agent_.loginPrivilege = -1;
  EXPECT_EQ(MgtmNodeConnect(1), -1);
  EXPECT_EQ(cvt->Nodelst[1].NodeState, NODE_STOP);
  for (const AgentCon& a : cvt->AgentCon) EXPECT_EQ(a.AgentInUse, -1);
  // An optimizer agent (second login field 1) becomes the optimizer node.
  agent_.loginPrivilege = 2;
  agent_.loginSecond = 1;
  ASSERT_EQ(MgtmNodeConnect(1), 0);
  EXPECT_EQ(cvt->Nodelst[1].IsSqlOptimizer, 1);
  EXPECT_EQ(cvt->SqlOptimizerNodeId, 1);
  char *rewritten = nullptr, *message = nullptr;
  EXPECT_EQ(SkarApiSqlOptimizer("select 1", &rewritten, &message), 1);
  EXPECT_STREQ(rewritten, "select rewritten from nowhere");
  EXPECT_STREQ(message, "rewritten by the stand-in");
  std::free(rewritten);
  std::free(message);
}

// A silent agent: the call's read gives up after 10 s.
TEST_F(AgentClient, ASilentAgentIsStoppedAfterTheReadTimeOutLong) {
  ASSERT_EQ(MgtmNodeConnect(1), 0);
  remoteSlot(0);
  agent_.setMode(skt::ScriptedAgent::Mode::Silent);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SkarApiPing(cvt->Nodelst[1].AgentLink), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("O0302W"), std::string::npos) << err;
  EXPECT_EQ(cvt->Nodelst[1].NodeState, NODE_STOP);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_STOP);
}

}  // namespace

namespace {

// A node agent of the tests' site: section [SKARVEL <name>] on `host`, its
// log beside the site's folders.
std::string agentSection(const skh::Site& site, const std::string& name, const std::string& host, int port) {
  return "[SKARVEL " + name + "]\nPORT=" + std::to_string(port) + "\nBINDTOADAPTERS=" + host +
         "\nLOGFILE=" + site.path() + "/" + name + "\nTRACEFILE=\nEVENTLOG=FALSE\n";
}

// The single child of `parent` (an agent's engine) within `seconds`, else 0.
pid_t engineOf(pid_t parent, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    const std::vector<pid_t> c = skh::ChildrenOf(parent);
    if (c.size() == 1) return c[0];
    usleep(100 * 1000);
  }
  return 0;
}

// The single engine of agent `parent` once the manager took it as started
// (its pid on an IDLE line of skarinfo's server section), within 60 s, else
// 0. An engine that is only starting may still die and be started again.
pid_t readyEngineOf(pid_t parent, const std::string& corvane) {
  for (int i = 0; i < 300; ++i) {
    const std::vector<pid_t> c = skh::ChildrenOf(parent);
    std::string info;
    if (c.size() == 1 && e2e::RunProgram(SKARINFO_PATH, {"-V", "CORVANE", "corvane", "dba/"}, "", {corvane}, &info, 60) == 0)
      for (const std::string& line : skh::LinesWith(info, " IDLE "))
        if (skh::Has(line + " ", " " + std::to_string(c[0]) + " ")) return c[0];
    usleep(200 * 1000);
  }
  return 0;
}

bool queryServed() {
  e2e::Session s;
  std::string why;
  if (s.login("DBA", "", &why) != 0) return false;
  const e2e::Result r = s.run("SELECT COUNT(*) FROM SYSTEM.TABLES");
  return r.rc >= 0 && !e2e::Rows(r).empty();
}

// Engines on two nodes through real agents (both on this machine's loopback
// address, on ports of their own: the manager takes an engine's end only
// from the address of its node, and an agent's report leaves from
// 127.0.0.1 whatever alias it listens on): start, an agent killed and
// restarted, an engine killed there and reported back, an agent stopped.
TEST(AgentNodes, EnginesOnTwoAgentsLong) {
  skh::Site site(skh::Engine::Real);
  const int port = e2e::FreeLoopbackPort(), alphaPort = e2e::FreeLoopbackPort(), betaPort = e2e::FreeLoopbackPort();
  std::string ini = site.managerIni("TEST", port,
                                    "DATABASENAME=corvane\nSKARRUNMODE=ReadOnly\nTRACELEVEL=255\nNODES=alpha,beta\n", 0);
  for (const auto& [node, host, agentPort] :
       {std::tuple{"alpha", "127.0.0.1", alphaPort}, std::tuple{"beta", "127.0.0.1", betaPort}}) {
    ini += std::string("[NODE ") + node + "]\nPORT=" + std::to_string(agentPort) + "\nHOST=" + host +
           "\nDATABASEPATH=" + site.databasePath() + "\n[SUBCLASS " + node + " Q]\nNUMBEROFENGINES=1\n";
    std::string name = node;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ini += agentSection(site, name, host, agentPort);
  }
  site.writeIni(ini);
  setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(port)).c_str(), 1);
  const std::string log = site.databasePath() + "/corvane.otl";
  auto agent = [&](const char* name) {
    auto a = std::make_unique<skh::Manager>(SKARAGENT_PATH, site, std::vector<std::string>{},
                                            std::vector<std::string>{std::string("UNIQ_AGENT_NAME=") + name});
    EXPECT_TRUE(a->waitFor("O0001I Agent Startup in progress", site.path() + "/" + name + ".otl", 30)) << a->errors();
    return a;
  };
  std::unique_ptr<skh::Manager> alpha = agent("ALPHA"), beta = agent("BETA");
  // Engines the test must end itself (their agent killed outright), and the
  // agents ended by their termination, which ends their engines.
  std::vector<pid_t> orphans;
  struct Ending {
    std::vector<pid_t>& orphans;
    std::unique_ptr<skh::Manager>& alpha;
    std::unique_ptr<skh::Manager>& beta;
    ~Ending() {
      for (pid_t p : orphans) kill(p, SIGKILL);
      for (auto* a : {&alpha, &beta})
        if (*a) {
          (*a)->signal(SIGTERM);
          (*a)->wait(30);
        }
    }
  } ending{orphans, alpha, beta};
  skh::Manager manager(site, {"TEST"});
  ASSERT_TRUE(manager.waitFor("O0008I Skarvel Ready", log, 60)) << manager.errors();
  const pid_t first = engineOf(alpha->pid(), 60), second = engineOf(beta->pid(), 60);
  ASSERT_GT(first, 0) << e2e::ReadText(log);
  ASSERT_GT(second, 0) << e2e::ReadText(log);
  EXPECT_TRUE(skh::Has(skh::CommandLine(first), "SkarEng CORVANE corvane")) << skh::CommandLine(first);
  EXPECT_TRUE(queryServed());

  // Killed outright, the agent leaves its engine (ended here as its
  // operator would: it holds the port a new agent hands out first); the
  // manager stops using the node, and takes it up again with a new engine
  // once an agent answers.
  alpha->signal(SIGKILL);
  alpha->wait(10);
  orphans.push_back(first);
  EXPECT_TRUE(manager.waitFor("O0302W The remote agent on machine alpha is not responding and will be marked as STOPPED.",
                              log, 40))
      << e2e::ReadText(log);
  EXPECT_TRUE(queryServed()) << "the other node serves";
  kill(first, SIGKILL);
  for (int i = 0; i < 100 && skh::Alive(first); ++i) usleep(50 * 1000);
  alpha = agent("ALPHA");
  EXPECT_TRUE(manager.waitFor("O0303W The remote agent on machine alpha is now responding and will be restarted.",
                              log, 40))
      << e2e::ReadText(log);
  // Killed before it is ready, the engine's start would only be retried.
  const pid_t third = readyEngineOf(alpha->pid(), "CORVANE=SUPPORT:" + site.support() + " PORT:" +
                                                      std::to_string(port) + " HOST:127.0.0.1");
  ASSERT_GT(third, 0) << e2e::ReadText(log);

  // An engine killed on the node: the agent reports its end and the manager
  // starts another there.
  kill(third, SIGKILL);
  EXPECT_TRUE(manager.waitFor("O0304E Unexpected termination of SkarEng alpha_Q_", log, 30)) << e2e::ReadText(log);
  pid_t fourth = 0;
  for (int i = 0; i < 600 && !fourth; ++i) {
    const std::vector<pid_t> c = skh::ChildrenOf(alpha->pid());
    if (c.size() == 1 && c[0] != third) fourth = c[0];
    if (!fourth) usleep(100 * 1000);
  }
  EXPECT_GT(fourth, 0) << e2e::ReadText(log);

  // The termination of an agent ends its engine with it.
  beta->signal(SIGTERM);
  EXPECT_EQ(beta->wait(30), 255);
  beta.reset();
  EXPECT_FALSE(skh::Alive(second)) << "the engine outlived its agent";
  EXPECT_TRUE(manager.waitFor("O0302W The remote agent on machine beta is not responding and will be marked as STOPPED.",
                              log, 40))
      << e2e::ReadText(log);
  EXPECT_TRUE(queryServed()) << "the restarted node serves";
  EXPECT_FALSE(skh::Has(manager.errors(), "Sanitizer")) << manager.errors();
}

}  // namespace
