// The agent's section read from fixture files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "skarvel/agent/agent.h"
#include "skarvel/skarvel.h"

namespace {

// A corvane.ini holding `[SKARVEL <name>]` with `keys`; removed at the end.
class IniFile {
 public:
  // Builds the fixture in a folder of its own. mkdtemp writes the final name over the X's, so the
  // template has to be a writable array. The temporary stream is closed at the end of its
  // statement, so the whole section is on disk before a reader opens it.
  IniFile(const std::string& name, const std::string& keys) {
    char dir[] = "/tmp/skaragent-XXXXXX";
    dir_ = mkdtemp(dir) ? dir : "";
    path_ = dir_ + "/corvane.ini";
    std::ofstream(path_) << "[SKARVEL " << name << "]\n" << keys;
  }
  ~IniFile() {
    // The file goes first because rmdir removes only an empty folder.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Reads the section into a fresh control table; standard error gathered.
std::string read(const std::string& name, const std::string& keys) {
  // The fixture is gone when this function returns, but the control table stays allocated: the
  // caller checks cvt and then calls CvtFree.
  IniFile ini(name, keys);
  EXPECT_EQ(CvtAlloc(), 0);
  // Set before the read, as the tests expect this name as the node's name and as the default of
  // BindToAdapters.
  std::snprintf(cvt->HostName, sizeof cvt->HostName, "nodehost");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadAgentSection(name.c_str(), ini.path().c_str()), 0);
  return testing::internal::GetCapturedStderr();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AgentSection, PortsStartPortsAndTraceLevels) {
  struct Case {
    std::string keys;
    int port, startPort, trace;
    bool portWarning, traceWarning;
  };
  // The rows sit on both sides of each limit. Ports 1024 and 65400 are kept, while 1023 and 65401
  // give 1285 with a warning. Start ports 5000 and 65000 are kept, 4999 and 65001 become 16162,
  // and -5 or no key gives 0, none of them checked for a warning. Trace level 255 is kept and 256
  // becomes 0 with a warning. A missing PORT or TRACELEVEL warns too.
  const std::vector<Case> cases = {
      {"TRACELEVEL=0\n", 1285, 0, 0, true, false},
      {"PORT=1024\nTRACELEVEL=0\nSTARTPORT=4999\n", 1024, 16162, 0, false, false},
      {"PORT=65400\nTRACELEVEL=255\nSTARTPORT=5000\n", 65400, 5000, 255, false, false},
      {"PORT=1023\nTRACELEVEL=256\nSTARTPORT=65000\n", 1285, 65000, 0, true, true},
      {"PORT=65401\nSTARTPORT=65001\n", 1285, 16162, 0, true, true},
      {"PORT=2000\nTRACELEVEL=7\nSTARTPORT=-5\n", 2000, 0, 7, false, false},
  };
  for (const Case& c : cases) {
    const std::string err = read("AGENT", c.keys);
    EXPECT_EQ(cvt->Port, c.port) << c.keys;
    EXPECT_EQ(cvt->MgmtPort, c.port);
    EXPECT_EQ(cvt->Nodelst[0].Port, c.port);
    EXPECT_EQ(cvt->StartPort, c.startPort) << c.keys;
    EXPECT_EQ(cvt->TraceLevel, c.trace) << c.keys;
    EXPECT_EQ(has(err, "O0127W Invalid Port specified, 1024 < PORT < 65400"), c.portWarning) << c.keys << err;
    EXPECT_EQ(has(err, "O0124W Invalid TraceLevel specified"), c.traceWarning) << c.keys << err;
    EXPECT_STREQ(cvt->Nodelst[0].NodeName, "nodehost");
    EXPECT_EQ(cvt->Nodelst[0].NodeId, 0);
    EXPECT_EQ(cvt->Nodelst[0].NodeState, 1);
    CvtFree();
  }
}

TEST(AgentSection, OnDemandSettings) {
  struct Case {
    std::string keys;
    std::vector<std::string> list;
    int wait, maxServer, maxCache;
  };
  // Blanks around names and empty items are dropped, so " a , b,,c, " gives a, b and c, while fifo
  // gives an empty list. Without its own key, the wait setting follows the list: 1 with
  // priorities, 0 for fifo. An explicit yes or no overrides that. Negative limits such as -3
  // become 0.
  const std::vector<Case> cases = {
      {"ODDBPRIORITY= a , b,,c, \n", {"a", "b", "c"}, 1, 0, 0},
      {"ODDBPRIORITY=fifo\nODDBMAXSERVER=-3\nODDBMAXCACHE=512\n", {}, 0, 0, 512},
      {"ODDBPRIORITY=x,y\nODDBWAITFORCACHEFIT=no\nODDBMAXSERVER=4\n", {"x", "y"}, 0, 4, 0},
      {"ODDBWAITFORCACHEFIT=yes\nODDBMAXCACHE=-1\n", {}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    read("AGENT", c.keys);
    EXPECT_EQ(AgentPriorityList(), c.list) << c.keys;
    EXPECT_EQ(cvt->OddbPriorityMode, c.list.empty() ? 0 : 1) << c.keys;
    EXPECT_EQ(cvt->OddbWaitForCacheFit, c.wait) << c.keys;
    EXPECT_EQ(cvt->Nodelst[0].ODDBMaxServer, c.maxServer) << c.keys;
    EXPECT_EQ(cvt->ODDBMaxCache, c.maxCache) << c.keys;
    CvtFree();
  }
  // The optimizer agent reads its aggregate file in place of a start port.
  const std::string err = read("SqlOptimizer1", "STARTPORT=4000\nAGGREGATECONFIGFILE=/etc/agg.cfg\n");
  // A start port of 4000, being under 5000, would have come out as 16162, so 0 shows that the key
  // was not used.
  EXPECT_EQ(cvt->StartPort, 0);
  EXPECT_EQ(AgentAggregateConfigFile(), "/etc/agg.cfg");
  EXPECT_FALSE(has(err, "StartPort"));
  CvtFree();
}

TEST(AgentSection, EchoLinesInTheirOrder) {
  // ODDBWAITFORCACHEFIT, ODDBMAXSERVER and ODDBMAXCACHE are left out on purpose: they must still
  // be echoed, with their defaults.
  IniFile ini("AGENT", "BINDTOADAPTERS=127.0.0.1, 10.0.0.1\nPORT=2200\nMAXVMEM=-7\nNOWATCHDOG=true\n"
                       "ODDBPRIORITY=a,b\nODDBLOGLEVEL=1\nSTARTPORT=30000\nTRACELEVEL=3\nSTARTSKARENGTIMEOUT=9\n");
  ASSERT_EQ(CvtAlloc(), 0);
  std::snprintf(cvt->HostName, sizeof cvt->HostName, "nodehost");
  testing::internal::CaptureStderr();
  // Called directly instead of through read(), because the expected text contains the fixture's
  // path.
  ReadAgentSection("AGENT", ini.path().c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole text is compared, so an extra warning, a moved line or changed padding fails the
  // test. Values appear as stored, not as typed: the blank after the comma is gone and -7 shows as
  // -1.
  const std::string expected = "[SKARVEL AGENT] corvane.ini         =" + ini.path() + " (default=)\n" +
                               "[SKARVEL AGENT] BindToAdapters      =127.0.0.1,10.0.0.1 (default=nodehost)\n"
                               "[SKARVEL AGENT] Port                =2200       (default=1285)\n"
                               "[SKARVEL AGENT] MaxVMem             =-1         (default=-1)\n"
                               "[SKARVEL AGENT] NoWatchDog          =True       (default=False)\n"
                               "[SKARVEL AGENT] ODDBPriority        =a,b        (default=FIFO)\n"
                               "[SKARVEL AGENT] ODDBWaitForCacheFit =True       (default=True)\n"
                               "[SKARVEL AGENT] ODDBMaxServer       =0          (default=0)\n"
                               "[SKARVEL AGENT] ODDBMaxCache        =0          (default=0)\n"
                               "[SKARVEL AGENT] ODDBLogLevel        =1          (default=2)\n"
                               "[SKARVEL AGENT] StartPort           =30000      (default=0)\n"
                               "[SKARVEL AGENT] TraceLevel          =3          (default=0)\n"
                               "[SKARVEL AGENT] StartSkarEngTimeOut =9          (default=0)\n";
  EXPECT_EQ(err, expected);
  EXPECT_STREQ(cvt->BindToAdapters, "127.0.0.1,10.0.0.1");
  EXPECT_EQ(cvt->NoWatchDog, 1);
  EXPECT_EQ(cvt->MaxVMem, -1);
  CvtFree();
}

}  // namespace
