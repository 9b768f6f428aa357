// The administration client against a scripted node agent: connection and
// login, one call at a time, watch-dog echoes, the agent answer block, a
// lost agent and the supervision pass that finds it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skarvel/mgtm.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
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

// Engines on two nodes through real agents (on 127.0.0.2 and 127.0.0.3):
// start, an agent killed and restarted, an agent stopped, an engine killed
// there and reported back.
TEST(AgentNodes, EnginesOnTwoAgentsLong) {
  GTEST_SKIP() << "needs the node agent program skaragent, not built yet";
}

}  // namespace
