// skarkill and skarinfo run as programs against a faulty manager: status
// records laid by the fixture builder, the answers a real manager gives
// only now and then (kill refused or not done, a failing pass). The real
// manager's answers are on the skarvel road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/tools/testing/faultpeer.h"
#include "skarvel/tools/testing/statusfixture.h"
#include "skarvel/tools/tests/statusdata.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::Fault;
using skt::FaultPeer;
using skt::RunTool;
using skt::TempFolder;
using skt::ToolResult;

Fault raw(int rc, const std::string& data1) {
  Fault a;
  a.returnCode = rc;
  a.rawData1 = data1;
  return a;
}

Fault codeOnly(int rc) {
  Fault a;
  a.returnCode = rc;
  return a;
}

int callsOf(FaultPeer& m, int function) {
  int n = 0;
  for (int f : m.functions()) n += f == function;
  return n;
}

// Without the first line (its time is the clock's).
std::string afterDate(const std::string& out) { return out.substr(out.find('\n') + 1); }

struct Links {
  TempFolder dir;
  std::string info = dir.link("skarinfo", SKARKILL_PATH);
  std::string kill = dir.link("skarkill.exe", SKARKILL_PATH);
};

TEST(SkarInfo, ReportsPassesAndTheirStatuses) {
  Links l;
  const std::string full = skt::FixtureFull(skt::ReportFixture());
  {
    FaultPeer m({{12, {raw(1, full)}},
                 {302, {raw(0, skt::FixtureStatements(skt::StatementsFixture()[1]))}},
                 {303, {raw(1, skt::FixturePublic({"finance", "hr"}))}}});
    const ToolResult r = RunTool(l.info, {"-O", "-sb", "C", "db", "dba/pw"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Date/Time: ", 0), 0u);
    EXPECT_EQ(r.out.size() > 32 ? r.out[30] : '?', ' ') << "the stamp's own blank before the line end";
    EXPECT_NE(afterDate(r.out).find("Skarvel Section:\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nODDB PublicDatabases: finance hr \n\nDone\n"), std::string::npos) << r.out;
    EXPECT_EQ(callsOf(m, 12), 1);
  }
  {
    // The session section asks for each reported session's statements.
    FaultPeer m({{12, {raw(1, full)}},
                 {302, {raw(0, skt::FixtureStatements({}))}},
                 {303, {raw(1, skt::FixturePublic({}))}}});
    const ToolResult r = RunTool(l.info, {"-E", "-nc", "C", "db"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(callsOf(m, 302), 2);
  }
  struct Case {
    std::vector<std::string> options;
    std::vector<Fault> answers;
    int passes;
    int status;
  };
  const std::vector<Case> cases = {
      {{"-L", "1", "-O"}, {raw(1, full), raw(1, full), codeOnly(-1)}, 3, 255},
      {{"-L", "0", "-O"}, {raw(1, full)}, 1, 0},
      {{"-O"}, {codeOnly(0)}, 1, 1},
      {{"-O"}, {codeOnly(-6)}, 1, 250},
  };
  for (const Case& c : cases) {
    FaultPeer m({{12, c.answers}, {303, {raw(1, skt::FixturePublic({}))}}});
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"C", "db"});
    const ToolResult r = RunTool(l.info, args, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, c.status) << c.options[0] << c.answers.size();
    EXPECT_EQ(callsOf(m, 12), c.passes);
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "\nDone\n");
  }
}

TEST(SkarInfo, NamesUsageAndLogin) {
  Links l;
  TempFolder other;
  const std::string otherName = other.link("other", SKARKILL_PATH);
  const ToolResult info = RunTool(otherName, {"-?"}, {});
  EXPECT_EQ(info.status, 255);
  EXPECT_EQ(info.err,
            "Usage: skarinfo [Sel] [-l LoopTimeInSeconds] [-nc] [-sb] <connection name> <database name> "
            "[user[/password]]\n\n   -nc or -ncommit   : Shows non-committed statements\n"
            "   -sb or -showbound : Shows bound statements\n                       Bound users/context are always "
            "shown\n\n   valid values for Sel are:\n\n   -A or -ALL for all sections\n"
            "   -O or -Skarvel for Skarvel section only\n   -N or -Node for Node section only\n"
            "   -C or -Class for Class section only\n   -S or -Subclass for Subclass section only\n"
            "   -V or -Server for Server section only\n   -E or -Session for Session section only\n\n"
            "   default: All\n");
  const ToolResult banner = RunTool(l.info, {"-hapi"}, {});
  EXPECT_EQ(banner.status, 255);
  EXPECT_EQ(banner.err.rfind("Skarvel Api -- ", 0), 0u);
  const ToolResult kill = RunTool(l.kill, {"-h"}, {});
  EXPECT_EQ(kill.err,
            "Usage: skarkill <connection name> <database name> user[/password] <Session Id> [Statement Id]\n");
  Fault expired;
  expired.data1 = {"-2", "0"};
  FaultPeer m({{1001, {expired}}});
  const ToolResult r = RunTool(l.info, {"C", "db", "u/p"}, skt::ManagerEnvironment(m.port()));
  EXPECT_EQ(r.status, 255) << "skarinfo ends every failed login with -1";
  EXPECT_EQ(r.out, "Error state 08006.  Password is expired\n");
}

TEST(SkarKill, ConfirmsAndKillsRunningStatements) {
  Links l;
  const StatusReport report = skt::ReportFixture();
  const std::string alice = skt::FixtureSessions({report.Sessions[0]});
  std::vector<StatusStatement> running = skt::StatementsFixture()[1];
  running[1].Status = 3;  // 7 EXEC, 8 queued, 9 NCommit: now 8 FETCH on no server
  const std::string statements = skt::FixtureStatements(running);
  struct Case {
    std::vector<std::string> ids;
    std::string input;
    int sessionRc;
    int killRc;
    int status;
    int kills;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"1"}, "y\nn\n", 1, 1, 0, 1,
       {"Confirm Kill request for EXECUTING Statement 7 (Y or N): Kill Request Executed\n",
        "Confirm Kill request for FETCHING Statement 8 (Y or N): Kill Request Cancelled\n"}},
      {{"1", "8"}, "", 1, 1, 0, 1,
       {"Statement 7 (Y or N): N\nKill Request Cancelled\n", "Statement 8 (Y or N): Y\nKill Request Executed\n"}},
      {{"1", "99"}, "", 1, 1, 1, 0, {"Statement 7 (Y or N): N\nKill Request Cancelled\n"}},
      {{"1"}, "Y\n", 1, 0, 1, 1, {"Kill Request Not Executed\n", "Kill Request Cancelled\n"}},
      {{"1"}, "Y\nY\n", 1, -6, 250, 2, {"Kill Request Not Executed\n"}},
      {{"1"}, "", 0, 1, 1, 0, {"Kill Request not allowed, session not found\n\nDone\n"}},
  };
  for (const Case& c : cases) {
    FaultPeer m({{257, {raw(c.sessionRc, alice)}}, {302, {raw(0, statements)}}, {300, {codeOnly(c.killRc)}}});
    std::vector<std::string> args = {"C", "db", "dba/pw"};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    const ToolResult r = RunTool(l.kill, args, skt::ManagerEnvironment(m.port()), c.input);
    EXPECT_EQ(r.status, c.status) << c.input << c.ids.back();
    EXPECT_EQ(callsOf(m, 300), c.kills) << c.ids.back();
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    if (c.sessionRc > 0) EXPECT_NE(r.out.find("\nSession Section:\n"), std::string::npos);
  }
  // Only NEW statements; no session record.
  {
    FaultPeer m({{257, {raw(1, alice)}}, {302, {raw(0, skt::FixtureStatements({skt::StatementsFixture()[2][0]}))}}});
    const ToolResult r = RunTool(l.kill, {"C", "db", "dba", "1"}, skt::ManagerEnvironment(m.port()));
    EXPECT_NE(r.out.find("Kill Request not allowed on a session with no active commands\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);
  }
  {
    FaultPeer m({{257, {raw(1, skt::FixtureSessions({}))}}});
    const ToolResult r = RunTool(l.kill, {"C", "db", "dba", "4"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.out, "Session 4 is not active\n\nDone\n");
  }
  struct Bad {
    std::vector<std::string> args;
    std::string out, err;
  };
  for (const Bad& b : std::vector<Bad>{{{"C", "db", "dba", "0"}, "'0' is not a valid session number\n", ""},
                                       {{"C", "db", "dba"}, "'-1' is not a valid session number\n", ""},
                                       {{"C", "db", "dba", "3", "-2"}, "'-2' is not a valid Statement number\n", ""},
                                       {{"C", "db"}, "", "Required connection information missing.\n"}}) {
    const ToolResult r = RunTool(l.kill, b.args, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, b.out);
    EXPECT_EQ(r.err, b.err);
  }
}

}  // namespace
