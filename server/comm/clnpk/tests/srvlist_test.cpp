// The server list: parsing of "ServerList", growth past 15 entries, the
// name length limit, tried marks and the two ways of choosing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/testing/cmtesting.h"

namespace srvlist_test {
namespace {

using cmtest::Lines;

// Drives the server list through a real settings file: each test gets its own temporary directory,
// CORVANE points at it, and List writes the corvane.ini that LoadServerList then reads. The list
// and its tried marks are shared by the whole process, so they are reset before and after each
// test. Trace output is captured in Lines, which lets a test check what loading reported.
class ServerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/srvlistXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
    ServerListResetForTest();
    Lines::clear();
    TraceStartInfo info{};
    info.lVersion = 1;
    info.pfcAlternateOutput = Lines::output;
    info.ulTraceLevelsToAlternateOutput = WDBTRACE_ALL;
    ASSERT_EQ(WdbTraceInit(&info), WDBTRACE_STARTED);
    WdbClientSetTraceLevel(WDBTRACE_ALL);
  }
  void TearDown() override {
    ServerListResetForTest();
    WdbClientSetTraceLevel(0);
    WdbTraceClose();
    unsetenv("CORVANE");
    std::system(("rm -rf " + dir).c_str());
  }
  void List(const std::string& value) {
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // load; each call replaces the previous contents.
    std::ofstream(dir + "/corvane.ini") << "[client]\nServerList=" << value << "\n";
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int64_t i = 0; i < ServerListCount(); ++i) out.push_back(ServerListName(i));
    return out;
  }
  std::string dir;
};

TEST_F(ServerListTest, NamesBlanksAndLimits) {
  struct Case {
    std::string value;
    std::vector<std::string> names;
  } cases[] = {
      {"alpha, beta,gamma", {"alpha", "beta", "gamma"}},
      {" a b , ,c,", {"ab", "c"}},
      {std::string(31, 'n') + "," + std::string(40, 'x') + ",z", {std::string(31, 'n'), "z"}},
  };
  // Blanks vanish even inside a name (" a b " gives "ab") and empty items are dropped. A name of
  // 31 characters is kept, while one of 40 is skipped without stopping the load: "z" after it
  // still arrives.
  for (const Case& c : cases) {
    ServerListResetForTest();
    List(c.value);
    EXPECT_EQ(LoadServerList("MAIN"), 1);
    EXPECT_EQ(Names(), c.names) << c.value;
  }
  const std::string trace = "Server name too long in ServerList: " + std::string(40, 'x');
  EXPECT_TRUE(Lines::has({trace.c_str()}));

  ServerListResetForTest();
  std::string twenty;
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("S" + std::to_string(i));
    twenty += (i ? "," : "") + expected.back();
  }
  List(twenty);
  EXPECT_EQ(LoadServerList("MAIN"), 1);
  EXPECT_EQ(Names(), expected);

  ServerListResetForTest();
  // With no ServerList entry the load returns a negative value, and choosing a server then yields
  // 0.
  std::ofstream(dir + "/corvane.ini") << "[client]\nOther=1\n";
  EXPECT_LT(LoadServerList("MAIN"), 0);
  char next[CLNPK_SERVER_NAME] = {};
  EXPECT_EQ(GetNextServer("MAIN", next, 2), 0);
}

TEST_F(ServerListTest, TriedServersAreSkippedEitherWay) {
  List("alpha,beta,gamma");
  ASSERT_EQ(LoadServerList("MAIN"), 1);
  char next[CLNPK_SERVER_NAME] = {};
  // Mode 2 takes the first untried name in list order; mode 1, used below, draws among the untried
  // ones.
  ASSERT_EQ(GetNextServer("MAIN", next, 2), CLNPK_NEXT_SERVER);
  EXPECT_STREQ(next, "alpha");
  // The mark ignores case: "ALPHA" rules out the listed "alpha".
  MarkServerAsTried("ALPHA");
  ASSERT_EQ(GetNextServer("MAIN", next, 2), CLNPK_NEXT_SERVER);
  EXPECT_STREQ(next, "beta");
  std::set<std::string> picked;
  // If the draws are even and independent, 50 of them miss one of two names with a chance of about
  // 2 in 2^50.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(GetNextServer("MAIN", next, 1), CLNPK_NEXT_SERVER);
    picked.insert(next);
  }
  EXPECT_EQ(picked.count("alpha"), 0u);
  EXPECT_EQ(picked.size(), 2u);  // beta and gamma both drawn in 50 tries
  MarkServerAsTried("beta");
  MarkServerAsTried("gamma");
  EXPECT_EQ(GetNextServer("MAIN", next, 1), 0);
  // The marks outlive a second load.
  EXPECT_EQ(LoadServerList("MAIN"), 1);
  EXPECT_EQ(GetNextServer("MAIN", next, 2), 0);
  // With all three servers tried, the name passed in comes back.
  GetHotServer("MAIN", next);
  EXPECT_STREQ(next, "MAIN");
}

}  // namespace
}  // namespace srvlist_test
