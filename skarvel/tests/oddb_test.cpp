// On-demand database instances over a hand-filled control table: the
// refusals, the settings and their log lines, the node choice (node 0 and
// two scripted agents), the cache accounting and the public list. No engine
// starts: every database here lacks its data file, so each start ends with
// O0159E naming the node that was chosen.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "skarvel/llconnection.h"
#include "skarvel/mgtm.h"
#include "skarvel/oddb.h"
#include "skarvel/procstart.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/testing/scriptedagent.h"
#include "skarvel/tests/harness/skarvel_harness.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

// Reduces the call to its return value; the two output arguments are required by the signature and
// dropped here.
int stateOf(void* instance) {
  int updatable = 0, server = -1;
  return OddbConnectionState(instance, &updatable, &server);
}

// Gives each test its own directory, ini file and control table, with node 0 connected as "hostZ"
// and no agents. Tests that need nodes 1 and 2 call agents(), and they write the ini text before
// the first start that should read it.
class Oddb : public testing::Test {
 protected:
  std::string dir_;
  std::unique_ptr<skt::ScriptedAgent> a_, b_;
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/skarvel-oddb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::snprintf(cvt->IniFile, sizeof cvt->IniFile, "%s/corvane.ini", dir_.c_str());
    std::strcpy(cvt->Section, "TEST");
    std::strcpy(cvt->DatabaseName, "corvane");
    std::snprintf(cvt->DatabasePath, sizeof cvt->DatabasePath, "%s", dir_.c_str());
    cvt->RunMode = RUNMODE_ODDB;
    cvt->Port = 31000;
    node(0, "hostZ", 0);
    InitDBInstance();
  }
  void TearDown() override {
    // The links are closed while the agents at their other end still exist, and before CvtFree
    // takes away the node table that holds them.
    for (int n : {1, 2})
      if (cvt->Nodelst[n].NodeState == NODE_CONNECT) SkarApiClose(cvt->Nodelst[n].AgentLink);
    a_.reset();
    b_.reset();
    DBInstanceCleaner();
    CvtFree();
    std::system(("rm -rf " + dir_).c_str());
  }
  // Fills node n and a subclass with the same index that points back to it, open to on-demand
  // databases. Node 0 counts as connected at once; the others start as stopped until
  // MgtmNodeConnect succeeds.
  static void node(int n, const char* host, int port) {
    Nodelst& d = cvt->Nodelst[n];
    d.NodeId = n;
    std::snprintf(d.NodeName, sizeof d.NodeName, "node%d", n);
    std::snprintf(d.Host, sizeof d.Host, "%s", host);
    d.Port = static_cast<uint16_t>(port);
    d.NodeState = n ? NODE_STOP : NODE_CONNECT;
    SubClasslst& k = cvt->SubClasslst[n];
    k.SubClassId = n;
    k.NodeId = n;
    k.ClassId = 0;
    k.IsODDB = 1;
  }
  // Two agents as nodes 1 ("hostA") and 2 ("hostB"), connected.
  void agents() {
    a_ = std::make_unique<skt::ScriptedAgent>();
    b_ = std::make_unique<skt::ScriptedAgent>();
    for (auto* a : {a_.get(), b_.get()}) a->setFigures({0, 1, 4, 0, 0, 0});  // 1 of 4 engines, no cache bound
    // The connection needs the real loopback address and port. The hosts are renamed only after
    // both nodes are connected, since they share one address and the preference list and log lines
    // need distinct names.
    node(1, "127.0.0.1", a_->port());
    node(2, "127.0.0.1", b_->port());
    ASSERT_EQ(MgtmNodeConnect(1), 0);
    ASSERT_EQ(MgtmNodeConnect(2), 0);
    std::strcpy(cvt->Nodelst[1].Host, "hostA");
    std::strcpy(cvt->Nodelst[2].Host, "hostB");
  }
  // Replaces the whole file on each call. Settings at the start of `text` fall into the [SKARVEL
  // TEST] section, which matches cvt->Section, until `text` opens a section of its own.
  void ini(const std::string& text) {
    std::ofstream(cvt->IniFile) << "[SKARVEL TEST]\nODDBLOGLEVEL=2\n" << text;
  }
  // A start for `name`: its state; the log (standard error) in *log.
  int start(const char* name, std::string* log, Con* c = nullptr) {
    // A throwaway connection is used when the caller passes none. The state is read before the
    // connection is ended, and -1 stands for no instance at all.
    Con own{};
    if (!c) c = &own;
    testing::internal::CaptureStderr();
    void* d = DBInstanceGetDBInstance(c, name, nullptr);
    *log = testing::internal::GetCapturedStderr();
    const int state = d ? stateOf(d) : -1;
    if (d) DBInstanceEndDBInstance(c);
    return state;
  }
};

TEST_F(Oddb, NamesAndAccessAreCheckedBeforeAnyStart) {
  ini("ODDBDATABASES=Sales, hr\n\n[DATABASE sales]\nODDBPUBLIC=TRUE\n[DATABASE hr]\n[DATABASE a b]\n");
  struct Case {
    const char* name;
    const char* logged;
  };
  // "a b" is refused although the file has a section of that name, as are a slash and a leading
  // dot. Names are compared without regard to case and logged in lower case, so "PAY" is denied as
  // pay, and "SALES" passes the checks and fails only for want of its data file.
  const Case cases[] = {
      {"a b", "O0161E Unable to find section ->DATABASE a b<- in file"},
      {"a/b", "O0161E Unable to find section ->DATABASE a/b<-"},
      {".x", "O0161E Unable to find section ->DATABASE .x<-"},
      {"PAY", "O0171E ODDBDatabases parameter denies access to the database ->pay<- in file"},
      {"SALES", "O0159E Unable to open file sales.N00 in directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    EXPECT_EQ(start(c.name, &log), 1);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  std::string log;
  // The new file has no ODDBDATABASES list, so this time the missing section alone is the ground
  // for refusal.
  ini("[DATABASE other]\n");
  EXPECT_EQ(start("missing", &log), 1);
  EXPECT_NE(log.find("O0161E Unable to find section ->DATABASE missing<-"), std::string::npos) << log;
  EXPECT_EQ(cvt->OddbCount, 0) << "the port of a refused start is given back";
  EXPECT_EQ(cvt->OddbCacheUsed, 0);
}

TEST_F(Oddb, SettingsAreLoggedWithoutTheServicePassword) {
  // The values cover the lookup order: the database's own section first, then the manager's, then
  // a default. ODDBCACHE is reported as not found in the first and found as 100 in the second,
  // while the keep-alive time is in neither and gets 43200.
  ini("ODDBCACHE=100\n\n[DATABASE sales]\nPRIMARYDB=salesdb\nLDAPSERVICEPASSWORD=Hid3Me\nLDAPHOST=ldap one\n");
  std::string log;
  EXPECT_EQ(start("sales", &log), 1);
  EXPECT_NE(log.find("O0155I New request to start the database named sales."), std::string::npos) << log;
  EXPECT_NE(log.find("O0157I Parameter PrimaryDB found in Section DATABASE sales. Value = salesdb"), std::string::npos);
  EXPECT_NE(log.find("O0156I Parameter ODDBCache not found in Section DATABASE sales."), std::string::npos);
  EXPECT_NE(log.find("O0157I Parameter ODDBCache found in Section SKARVEL TEST. Value = 100"), std::string::npos);
  EXPECT_NE(log.find("O0158I Parameter ODDBKeepAliveTimeOut defaulted to value = 43200"), std::string::npos);
  EXPECT_NE(log.find("O0157I Parameter LDAPSERVICEPASSWORD found in Section DATABASE sales. Value = **"),
            std::string::npos)
      << log;
  // Searches the whole captured log, so the value may not appear in any other line either.
  EXPECT_EQ(log.find("Hid3Me"), std::string::npos);
  // The file name comes from PRIMARYDB, hence salesdb.N00 for a database asked for as sales.
  EXPECT_NE(log.find("O0159E Unable to open file salesdb.N00 in directory " + dir_ + " on node hostZ"),
            std::string::npos)
      << log;
}

TEST_F(Oddb, NodesAreChosenByBusynessAndPreference) {
  agents();
  // Puts node 0 behind both agents, so it is chosen only when the preference names it, as the last
  // row does.
  cvt->Nodelst[0].Busyness = 0.9;  // the agents report 1 of 4 engines: 0.25 each
  struct Case {
    const char* preferred;
    int state;
    const char* logged;
  };
  // State 1 means a node was chosen and the start then failed on the data file, so the logged host
  // tells which one it was. State 3 means no node qualified: a list without "*" confines the
  // search to the hosts it names.
  const Case cases[] = {
      {"", 1, "on node hostA"},             // equal busyness: index order
      {"hostB", 1, "on node hostB"},
      {"hostQ", 3, "O0160E Unable to find an active SubClass to start the ODDB sales"},  // never elsewhere
      {"hostQ,*", 1, "on node hostA"},       // then every node
      {"hostZ", 1, "on node hostZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    ini(std::string("\n[DATABASE sales]\nODDBPREFERREDNODE=") + c.preferred + "\n");
    std::string log;
    EXPECT_EQ(start("sales", &log), c.state);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  const std::vector<int> calls = a_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), 350), calls.end()) << "the data file asked of the agent";
  EXPECT_EQ(calls.back(), 1011) << "its port given back";
  // A node without room for the cache is skipped; none with enough: O0170E.
  for (int n : {0, 1, 2}) cvt->Nodelst[n].ODDBMaxCache = 100;
  // No preferred node is given, so the three nodes are all candidates. Their refusal for cache
  // reasons has its own state, 4, apart from the 3 of an unknown host.
  ini("\n[DATABASE sales]\nODDBCACHE=50\n");
  std::string log;
  EXPECT_EQ(start("sales", &log), 4);
  EXPECT_NE(log.find("O0170E Unable to find an active SubClass with a MaxCache bigger than the ODDB sales defined"),
            std::string::npos)
      << log;
}

TEST_F(Oddb, TheLocalCacheIsBookedWithItsPort) {
  cvt->Nodelst[0].ODDBMaxServer = 4;
  // The first two arguments are the totals the caller last saw, the third is the cache wanted. The
  // booking is made only if those totals still hold, and the port returned stands for it.
  const int port = OddbReserveLocal(0, 0, 300);
  EXPECT_GT(port, cvt->Port);
  EXPECT_EQ(cvt->OddbCount, 1);
  EXPECT_EQ(cvt->OddbCacheUsed, 300);
  // One engine of the four allowed: 1 / 4 = 0.25.
  EXPECT_DOUBLE_EQ(cvt->Nodelst[0].Busyness, 0.25);
  // The totals are now 1 and 300, so a caller still passing 0 and 0 gets no port and nothing is
  // booked.
  EXPECT_EQ(OddbReserveLocal(0, 0, 10), 0) << "the caller saw older totals";
  // Giving back the port also undoes the count and the 300 of cache booked with it.
  PortFree(port);
  EXPECT_EQ(cvt->OddbCount, 0);
  EXPECT_EQ(cvt->OddbCacheUsed, 0);
}

TEST_F(Oddb, ThePublicDatabasesAreListed) {
  // Spaces inside the brackets and the case of the keyword do not matter, and a name is listed as
  // it is spelled in the file, hence "Pay". The section with FALSE is left out.
  ini("\n[DATABASE sales]\nODDBPUBLIC=TRUE\n[ DATABASE hr ]\nODDBPUBLIC=false\n[Database Pay]\nODDBPUBLIC=true\n");
  StrMsg m;
  StrMsgInit(&m);
  EXPECT_EQ(DBInstanceListODDB(&m), 1);
  std::vector<std::string> f;
  std::string cur;
  // The message is a run of zero-terminated fields. Each zero byte closes one, so an empty field
  // would appear as an empty string in the list.
  for (int i = 0; i < m.Length; ++i) {
    if (m.Buffer[i]) {
      cur += m.Buffer[i];
    } else {
      f.push_back(cur);
      cur.clear();
    }
  }
  EXPECT_EQ(f, (std::vector<std::string>{"9", "corvane", "sales", "Pay", "\n"}));
  // Outside ODDB mode both calls refuse, each with its own code.
  cvt->RunMode = RUNMODE_PUBLICUPDATE;
  EXPECT_EQ(DBInstanceListODDB(&m), -33);
  EXPECT_EQ(DBInstanceShutdown("sales"), -1);
  StrMsgFree(&m);
}

}  // namespace

namespace {

// A manager in ODDB mode over a second database laid from the seed (its
// files named after it): a client's login starts its engine, the session
// runs there, and the instance ends with its last connection.
TEST(OddbManager, ADatabaseIsStartedForItsClientAndEndsWithIt) {
  skh::Site site(skh::Engine::Real);
  const std::string sales = site.path() + "/sales";
  mkdir(sales.c_str(), 0700);
  if (DIR* d = opendir(site.databasePath().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // "corvane." is eight characters long, so corvane.N00 becomes sales.N00. Files without that
      // prefix keep their names.
      std::string to = name.rfind("corvane.", 0) == 0 ? "sales." + name.substr(8) : name;
      std::filesystem::copy(site.databasePath() + "/" + name, sales + "/" + to,
                            std::filesystem::copy_options::recursive);
    }
    closedir(d);
  }
  const int port = e2e::FreeLoopbackPort();
  // Subclass O begins with no engines, so the one that serves the client has to be started by its
  // login.
  site.writeIni(site.managerIni("TEST", port,
                                "DATABASENAME=corvane\nSKARRUNMODE=ODDB\nODDBMAXSERVER=2\nCLASSES=Q,O\nSTARTPORT=" +
                                    std::to_string(e2e::FreeLoopbackPort()) + "\n") +
                "[SUBCLASS O]\nODDBSUBCLASS=TRUE\nNUMBEROFENGINES=0\n\n[DATABASE sales]\nDATABASEPATH=" + sales +
                "\nODDBPUBLIC=TRUE\n");
  skh::Manager manager(site, {"TEST"});
  const std::string log = site.databasePath() + "/corvane.otl";
  // The client must not log in before the manager is ready.
  ASSERT_TRUE(manager.waitFor("O0008I Skarvel Ready", log, 60)) << e2e::ReadText(log) << manager.errors();
  std::string out;
  // The script ends with .exit, which closes the only connection and so lets the instance stop.
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "sales", "dba/"}, "select count(*) from system.tables;\n.exit\n",
                  {"CORVANE=SUPPORT:" + site.support() + " PORT:" + std::to_string(port)}, &out, 60);
  EXPECT_TRUE(skh::Has(out, "1 row selected")) << out << e2e::ReadText(log);
  EXPECT_TRUE(manager.waitFor("O0155I New request to start the database named sales.", log, 5));
  // The match ends at "SQLCount=", so the number of statements is left open while the single
  // session is checked.
  EXPECT_TRUE(manager.waitFor("O0172I Database named sales stopped. (SessionConnectedCount=1, SQLCount=", log, 20))
      << e2e::ReadText(log);
  std::string err = manager.errors();
  EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
}

}  // namespace
