// The agent run as a program over a private support folder and IPC folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "server/lib/cosi/cosi.h"
#include "skarvel/sem.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::TempFolder;
using skt::ToolProcess;
using skt::ToolResult;

int freePort() { return e2e::FreeLoopbackPort(); }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A support folder with corvane.ini, a log folder and a private IPC folder.
struct Site {
  TempFolder support, ipc;
  std::vector<std::string> env(const std::string& name) const {
    return {"CORVANE=SUPPORT:" + support.path(), "CORVANE_IPCDIR=" + ipc.path(), "UNIQ_AGENT_NAME=" + name};
  }
  void section(const std::string& name, int port, const std::string& extra = "") const {
    std::ofstream(support.path() + "/corvane.ini", std::ios::app)
        << "[SKARVEL " << name << "]\nPORT=" << port << "\nBINDTOADAPTERS=127.0.0.1\nDATABASEPATH=" << support.path()
        << "\nLOGFILE=" << support.path() << "/" << name << "\nTRACEFILE=\nEVENTLOG=FALSE\n" << extra;
  }
  std::string log(const std::string& name) const { return readFile(support.path() + "/" + name + ".otl"); }
  // Waits (bounded) until skarps lists `name`.
  bool listed(const std::string& name) const {
    for (int i = 0; i < 200; ++i) {
      const ToolResult r = skt::RunTool(SKARPS_PATH, {}, {"CORVANE_IPCDIR=" + ipc.path()});
      if (r.out.find(" " + name + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST(AgentProgram, AnyArgumentIsAUsageError) {
  Site s;
  chmod(s.ipc.path().c_str(), 0700);
  for (const char* arg : {"x", "--help"}) {
    const ToolResult r = skt::RunTool(SKARAGENT_PATH, {arg}, s.env("AGENT"));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("O0113E Skaragent usage: skaragent"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(s.ipc.path())) << "no lock file";
}

TEST(AgentProgram, StartsOncePerNameListsItselfAndEndsOnATermination) {
  Site s;
  chmod(s.ipc.path().c_str(), 0700);
  const int port = freePort();
  int otherPort = freePort();
  // An agent without a start port holds the 49 ports above its own.
  while (std::abs(otherPort - port) < 50) otherPort = freePort();
  s.section("AGENT", port);
  s.section("AGENT2", otherPort);
  ToolProcess first(SKARAGENT_PATH, {}, s.env("AGENT"));
  ASSERT_TRUE(s.listed("AGENT")) << s.log("AGENT");
  const ToolResult ps = skt::RunTool(SKARPS_PATH, {}, {"CORVANE_IPCDIR=" + s.ipc.path()});
  EXPECT_NE(ps.out.find("Skarvel Agent         0.0      AGENT\n"), std::string::npos) << ps.out;
  EXPECT_NE(s.log("AGENT").find("O0001I Agent Startup in progress"), std::string::npos);
  // A second agent of that name.
  const ToolResult twice = skt::RunTool(SKARAGENT_PATH, {}, s.env("AGENT"));
  EXPECT_EQ(twice.status, 254);
  EXPECT_NE(twice.err.find("O0110E Unable to start this process, there is an Skarvel/Skaragent (pid=" +
                           std::to_string(first.pid()) + ") running with section named AGENT."),
            std::string::npos)
      << twice.err;
  // Another name runs beside it; SIGTERM ends it with -1.
  ToolProcess second(SKARAGENT_PATH, {}, s.env("AGENT2"));
  ASSERT_TRUE(s.listed("AGENT2")) << s.log("AGENT2");
  kill(second.pid(), SIGTERM);
  { const ToolResult r = second.wait(30); EXPECT_EQ(r.status, 255) << r.err; }
  // Killed outright, the name is free again at once.
  kill(first.pid(), SIGKILL);
  first.wait(30);
  ToolProcess again(SKARAGENT_PATH, {}, s.env("AGENT"));
  ASSERT_TRUE(s.listed("AGENT")) << s.log("AGENT");
  // The termination event of a supervisor ends it with -1.
  setenv("CORVANE_IPCDIR", s.ipc.path().c_str(), 1);
  EVENTHANDLE event = 0;
  const std::string name = "PID_" + std::to_string(again.pid()) + "_SIGTERM";
  for (int i = 0; i < 100 && WdbEventOpen(&event, name.c_str()) != COSI_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(event, 0u);
  WdbEventPost(event);
  EXPECT_EQ(again.wait(30).status, 255);
  WdbEventClose(&event);
  unsetenv("CORVANE_IPCDIR");
}

TEST(AgentProgram, AMastersStatusAndShutdownThroughTheAgent) {
  Site s;
  chmod(s.ipc.path().c_str(), 0700);
  const int port = freePort();
  s.section("AGENT", port, "ODDBMAXSERVER=3\nODDBMAXCACHE=512\n");
  ToolProcess agent(SKARAGENT_PATH, {}, s.env("AGENT"));
  ASSERT_TRUE(s.listed("AGENT")) << s.log("AGENT");
  // This process as the master of a node served by the agent.
  InitProcessLocks();
  ASSERT_EQ(CvtAlloc(), 0);
  cvt->MgmtPort = 5999;
  cvt->NbNode = 2;
  for (int n : {0, 1}) {
    Nodelst& node = cvt->Nodelst[n];
    node.NodeId = n;
    std::snprintf(node.NodeName, sizeof node.NodeName, "%s", n ? "alpha" : "LocalNode");
    std::snprintf(node.Host, sizeof node.Host, "127.0.0.1");
    node.Port = static_cast<uint16_t>(n ? port : 0);
  }
  int privilege = -1;
  const int entry = SkarApiOpen("alpha", SkarApiAgentUser().c_str(), "48213", "48213", &privilege);
  ASSERT_GE(entry, 0) << s.log("AGENT");
  StrMsg m;
  StrMsgInit(&m);
  // The status through the agent: the answer's marker block carries the
  // node's on-demand figures, which the master keeps for the node.
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, -1);
  EXPECT_EQ(SkarApiCallAgent(&cvt->AgentCon[entry].AgentSock, 12, &m, 1, entry, 0), 1);
  EXPECT_GT(StrMsgGetLength(&m), 100);
  StrMsgFree(&m);
  EXPECT_EQ(cvt->Nodelst[1].ODDBMaxServer, 3);
  EXPECT_EQ(cvt->Nodelst[1].ODDBMaxCache, 512);
  EXPECT_EQ(cvt->Nodelst[1].NbOddb, 0);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  StrMsgAddInt(&m, 8);
  EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 3, &m, nullptr, nullptr, 0, nullptr, entry, 0), 0);
  StrMsgFree(&m);
  SkarApiDrop(entry);
  CvtFree();
  EXPECT_EQ(agent.wait(30).status, 0);
  EXPECT_NE(s.log("AGENT").find("O0002I Agent Shutdown in progress"), std::string::npos) << s.log("AGENT");
  const ToolResult ps = skt::RunTool(SKARPS_PATH, {}, {"CORVANE_IPCDIR=" + s.ipc.path()});
  EXPECT_EQ(ps.out.find(" AGENT\n"), std::string::npos) << ps.out;
}

// One call of a manager on `entry` that reports its waiting on-demand starts
// in Data2 as a manager serving them does (`queue`: their number, then the
// first one's age in seconds and cache): the answer's first field, and
// through `busy` the busy flag of the agent's answer block (-1 without it).
int managerCall(int entry, int fn, const std::vector<int>& args, const std::vector<int>& queue, int* busy) {
  StrMsg m, sent, answer;
  for (StrMsg* x : {&m, &sent, &answer}) {
    StrMsgInit(x);
    StrMsgSetBufferEx(x, 0, nullptr, 9);
  }
  for (int a : args) StrMsgAddInt(&m, a);
  for (int q : queue) StrMsgAddInt(&sent, q);
  SkarApiCall(&cvt->AgentCon[entry].AgentSock, fn, &m, &answer, StrMsgGetBuffer(&sent), StrMsgGetLength(&sent),
              nullptr, entry, 0);
  const int first = StrMsgGetInt(&m);
  *busy = -1;
  if (StrMsgIsValid(&answer) && std::string(StrMsgGetString(&answer)) == kAgentMarker) {
    for (int i = 0; i < 5; ++i) StrMsgGetInt(&answer);
    *busy = StrMsgGetInt(&answer);
  }
  for (StrMsg* x : {&m, &sent, &answer}) StrMsgFree(x);
  return first;
}

// An agent serving three managers besides the one that holds its cache:
// when that one gives its engine's port back, the agent chooses the manager
// served next (its priority group, else its oldest waiting start, among
// those whose cache fits); the others see the busy flag and have their
// reservations refused until the chosen one has its port.
TEST(AgentProgram, TheNextManagerServedIsChosenWhenCacheIsReleased) {
  struct Case {
    const char* settings;
    const char* groups[3];  // of managers b, c and d
    int ages[3];
    int caches[3];
    int chosen;  // among b, c, d
  };
  const Case cases[] = {
      // d waited longest but asks more than the node's whole cache.
      {"", {"", "", ""}, {30, 10, 100}, {20, 20, 500}, 0},
      // The first priority group before the oldest start.
      {"ODDBPRIORITY=gold,silver\n", {"", "silver", "gold"}, {30, 10, 5}, {20, 20, 20}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Site s;
    chmod(s.ipc.path().c_str(), 0700);
    const int port = freePort();
    s.section("AGENT", port, std::string("ODDBMAXSERVER=1\nODDBMAXCACHE=100\n") + c.settings);
    ToolProcess agent(SKARAGENT_PATH, {}, s.env("AGENT"));
    ASSERT_TRUE(s.listed("AGENT")) << s.log("AGENT");
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->MgmtPort = 5999;
    const char* names[] = {"LocalNode", "a", "b", "c", "d"};
    cvt->NbNode = 5;
    for (int n = 0; n < 5; ++n) {
      Nodelst& node = cvt->Nodelst[n];
      node.NodeId = n;
      std::snprintf(node.NodeName, sizeof node.NodeName, "%s", names[n]);
      std::snprintf(node.Host, sizeof node.Host, "127.0.0.1");
      node.Port = static_cast<uint16_t>(n ? port : 0);
    }
    int entry[5] = {-1, -1, -1, -1, -1}, privilege = -1, busy = -1;
    for (int n = 1; n < 5; ++n) {
      entry[n] = SkarApiOpen(names[n], SkarApiAgentUser().c_str(), "48213", "48213", &privilege);
      ASSERT_GE(entry[n], 0) << s.log("AGENT");
    }
    // a holds the cache; b, c and d report what waits and their groups.
    const int held = managerCall(entry[1], 1013, {0, 0, 10}, {1, 0, 10}, &busy);
    ASSERT_GT(held, 0);
    EXPECT_EQ(busy, 0);
    for (int k = 0; k < 3; ++k) {
      StrMsg g;
      StrMsgInit(&g);
      StrMsgSetBufferEx(&g, 0, nullptr, 9);
      StrMsgAddString(&g, c.groups[k]);
      SkarApiCall(&cvt->AgentCon[entry[k + 2]].AgentSock, 1012, &g, nullptr, nullptr, 0, nullptr, entry[k + 2], 0);
      StrMsgFree(&g);
      managerCall(entry[k + 2], 4, {}, {1, c.ages[k], c.caches[k]}, &busy);
      EXPECT_EQ(busy, 0) << "nobody chosen while the cache is held";
    }
    managerCall(entry[1], 1011, {held}, {0}, &busy);
    EXPECT_EQ(busy, 1) << "a is not the one chosen";
    for (int k = 0; k < 3; ++k) {
      if (k == c.chosen) continue;
      SCOPED_TRACE(names[k + 2]);
      EXPECT_EQ(managerCall(entry[k + 2], 1013, {0, 0, c.caches[k]}, {1, c.ages[k], c.caches[k]}, &busy), 0);
      EXPECT_EQ(busy, 1);
    }
    const int k = c.chosen;
    EXPECT_GT(managerCall(entry[k + 2], 1013, {0, 0, c.caches[k]}, {1, c.ages[k], c.caches[k]}, &busy), 0);
    EXPECT_EQ(busy, 0);
    managerCall(entry[k == 0 ? 3 : 2], 4, {}, {1, 1, 20}, &busy);
    EXPECT_EQ(busy, 0) << "served, the choice is over";
    for (int n = 1; n < 5; ++n) SkarApiDrop(entry[n]);
    CvtFree();
    kill(agent.pid(), SIGTERM);
    const ToolResult r = agent.wait(30);
    EXPECT_EQ(r.status, 255) << r.err;
  }
}

TEST(AgentProgram, FatalStartUps) {
  Site s;
  chmod(s.ipc.path().c_str(), 0700);
  s.section("OTHER", freePort());
  const ToolResult missing = skt::RunTool(SKARAGENT_PATH, {}, s.env("AGENT"));
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.err.find("O0111E"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("Fatal error :Skarvel Configuration Invalid ( See Log for more detail )"),
            std::string::npos)
      << missing.err;
  std::ofstream(s.support.path() + "/corvane.ini", std::ios::app)
      << "[SKARVEL BADLOG]\nPORT=" << freePort() << "\nBINDTOADAPTERS=127.0.0.1\nLOGFILE=/nonexistent/dir/x.otl\n"
      << "EVENTLOG=FALSE\n";
  const ToolResult badLog = skt::RunTool(SKARAGENT_PATH, {}, s.env("BADLOG"));
  EXPECT_EQ(badLog.status, 255);
  EXPECT_NE(badLog.err.find("Fatal error :Unable to Open Log File"), std::string::npos) << badLog.err;
  const ToolResult ps = skt::RunTool(SKARPS_PATH, {}, {"CORVANE_IPCDIR=" + s.ipc.path()});
  EXPECT_EQ(ps.out.find("BADLOG"), std::string::npos) << "no process-list entry left behind: " << ps.out;
}

// An engine (the build's corvaned) started through the agent by its master
// (function 1003): SIGTERM, or the termination event of a supervisor, ends
// the agent with -1 and kills the engine with it.
TEST(AgentProgram, ATerminationDuringAnEngineKillsIt) {
  for (const bool byEvent : {false, true}) {
    SCOPED_TRACE(byEvent ? "the termination event" : "SIGTERM");
    e2e::ServerFolder folder;
    const int port = freePort(), enginePort = e2e::FreeLoopbackPort();
    folder.writeSettings("\n[SKARVEL AGENT]\nPORT=" + std::to_string(port) +
                         "\nBINDTOADAPTERS=127.0.0.1\nDATABASEPATH=" + folder.path() + "\nLOGFILE=" + folder.path() +
                         "/AGENT\nTRACEFILE=\nEVENTLOG=FALSE\n");
    ASSERT_EQ(symlink(CORVANED_PATH, (folder.support() + "/SkarEng").c_str()), 0);
    TempFolder ipc;
    chmod(ipc.path().c_str(), 0700);
    ToolProcess agent(SKARAGENT_PATH, {},
                      {"CORVANE=SUPPORT:" + folder.support(), "CORVANE_IPCDIR=" + ipc.path(), "UNIQ_AGENT_NAME=AGENT"});
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    cvt->MgmtPort = 5999;
    cvt->NbNode = 2;
    for (int n : {0, 1}) {
      Nodelst& node = cvt->Nodelst[n];
      node.NodeId = n;
      std::snprintf(node.NodeName, sizeof node.NodeName, "%s", n ? "alpha" : "LocalNode");
      std::snprintf(node.Host, sizeof node.Host, "127.0.0.1");
      node.Port = static_cast<uint16_t>(n ? port : 0);
    }
    int privilege = -1, entry = -1;
    for (int i = 0; i < 200 && entry < 0; ++i) {
      entry = SkarApiOpen("alpha", SkarApiAgentUser().c_str(), "48213", "48213", &privilege);
      if (entry < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(entry, 0) << readFile(folder.path() + "/AGENT.otl");
    StrMsg m;
    StrMsgInit(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, 9);
    StrMsgAddString(&m, ("PORT:" + std::to_string(enginePort)).c_str());
    StrMsgAddString(&m, "SkarEng CORVANE corvane");
    StrMsgAddString(&m, (folder.path() + "/corvane").c_str());
    StrMsgAddInt(&m, 5999);
    StrMsgAddInt(&m, 0);
    EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 1003, &m, nullptr, nullptr, 0, nullptr, entry, 0), 1)
        << readFile(folder.path() + "/AGENT.otl");
    const int handle = StrMsgGetInt(&m), engine = StrMsgGetInt(&m);
    StrMsgFree(&m);
    EXPECT_GT(handle, 0);
    ASSERT_GT(engine, 0);
    EXPECT_EQ(kill(engine, 0), 0) << "the engine runs";
    SkarApiDrop(entry);
    CvtFree();
    if (byEvent) {
      setenv("CORVANE_IPCDIR", ipc.path().c_str(), 1);
      EVENTHANDLE event = 0;
      const std::string name = "PID_" + std::to_string(agent.pid()) + "_SIGTERM";
      ASSERT_EQ(WdbEventOpen(&event, name.c_str()), COSI_OK) << "the watcher made it before the engine started";
      WdbEventPost(event);
      WdbEventClose(&event);
      unsetenv("CORVANE_IPCDIR");
    } else {
      kill(agent.pid(), SIGTERM);
    }
    {
      const ToolResult r = agent.wait(30);
      EXPECT_EQ(r.status, 255) << r.err;
    }
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = kill(engine, 0) != 0;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!gone) kill(engine, SIGKILL);
    EXPECT_TRUE(gone) << "the engine outlived its agent";
  }
}

}  // namespace
