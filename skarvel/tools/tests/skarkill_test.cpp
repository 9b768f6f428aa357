// skarkill and skarinfo run as programs against a scripted manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/tools/testing/scriptedmanager.h"
#include "skarvel/tools/testing/statusfixture.h"
#include "skarvel/tools/tests/statusdata.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::RunTool;
using skt::ScriptedAnswer;
using skt::ScriptedCall;
using skt::ScriptedManager;
using skt::TempFolder;
using skt::ToolResult;

// Sends data1 as it stands, for the fixtures that already hold a whole block with its leading 9.
ScriptedAnswer raw(int rc, const std::string& data1) {
  ScriptedAnswer a;
  a.returnCode = rc;
  a.rawData1 = data1;
  return a;
}

ScriptedAnswer codeOnly(int rc) {
  ScriptedAnswer a;
  a.returnCode = rc;
  return a;
}

// Keeps the order of arrival, which the tests rely on when they look at the first or last request.
std::vector<ScriptedCall> callsOf(ScriptedManager& m, int function) {
  std::vector<ScriptedCall> out;
  for (const ScriptedCall& c : m.calls())
    if (c.function == function) out.push_back(c);
  return out;
}

// Without the first line (its time is the clock's).
std::string afterDate(const std::string& out) { return out.substr(out.find('\n') + 1); }

// Both links lead to one program, which picks its role by the name it is started under. dir has to
// stay the first member, since members are initialized in declaration order and the two links are
// made in it.
struct Links {
  TempFolder dir;
  std::string info = dir.link("skarinfo", SKARKILL_PATH);
  std::string kill = dir.link("skarkill.exe", SKARKILL_PATH);
};

TEST(SkarInfo, ReportsPassesAndTheirStatuses) {
  Links l;
  const std::string full = skt::FixtureFull(skt::ReportFixture());
  {
    ScriptedManager m;
    // The numbers are the functions the program calls: 12 for the status report, 302 for a
    // session's statements, 303 for the public names.
    m.on(12, {raw(1, full)});
    m.on(302, {raw(0, skt::FixtureStatements(skt::StatementsFixture()[1]))});
    m.on(303, {raw(1, skt::FixturePublic({"finance", "hr"}))});
    const ToolResult r = RunTool(l.info, {"-O", "-sb", "C", "db", "dba/pw"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Date/Time: ", 0), 0u);
    // The heading takes 11 characters and a stamp such as 2027/01/01 00:00:40 another 19, so index
    // 30 is the first place after them.
    EXPECT_EQ(r.out.size() > 32 ? r.out[30] : '?', ' ') << "the stamp's own blank before the line end";
    EXPECT_NE(afterDate(r.out).find("Skarvel Section:\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nODDB PublicDatabases: finance hr \n\nDone\n"), std::string::npos) << r.out;
    const std::vector<ScriptedCall> status = callsOf(m, 12);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].data1, std::vector<std::string>{"1"}) << "-sb asks for bound statements";
  }
  {
    // The session section asks for each reported session's statements.
    ScriptedManager m;
    m.on(12, {raw(1, full)});
    m.on(302, {raw(0, skt::FixtureStatements({}))});
    m.on(303, {raw(1, skt::FixturePublic({}))});
    const ToolResult r = RunTool(l.info, {"-E", "-nc", "C", "db"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0);
    const std::vector<ScriptedCall> lists = callsOf(m, 302);
    // One request for each reported session, 1 and then 2, with the session number as the first
    // field.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].data1, (std::vector<std::string>{"1", "0", "0", "1", "1"}));
    EXPECT_EQ(lists[1].data1[0], "2");
  }
  // passes counts the status requests (function 12) the manager saw; status is the program's exit
  // code.
  struct Case {
    std::vector<std::string> options;
    std::vector<ScriptedAnswer> answers;
    int passes;
    int status;
  };
  // An exit code keeps the low 8 bits, so -1 shows as 255 and -6 as 250, while an answer of 0 ends
  // with 1. A loop time of 1 goes on until the third answer fails; a loop time of 0 makes a single
  // pass.
  const std::vector<Case> cases = {
      {{"-L", "1", "-O"}, {raw(1, full), raw(1, full), codeOnly(-1)}, 3, 255},
      {{"-L", "0", "-O"}, {raw(1, full)}, 1, 0},
      {{"-O"}, {codeOnly(0)}, 1, 1},
      {{"-O"}, {codeOnly(-6)}, 1, 250},
  };
  for (const Case& c : cases) {
    ScriptedManager m;
    m.on(12, c.answers);
    m.on(303, {raw(1, skt::FixturePublic({}))});
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"C", "db"});
    const ToolResult r = RunTool(l.info, args, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, c.status) << c.options[0] << c.answers.size();
    EXPECT_EQ(static_cast<int>(callsOf(m, 12).size()), c.passes);
    // A failed pass closes with Done as well. Output of fewer than 6 characters would make substr
    // throw.
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "\nDone\n");
  }
}

TEST(SkarInfo, NamesUsageAndLogin) {
  Links l;
  TempFolder other;
  const std::string otherName = other.link("other", SKARKILL_PATH);
  // Under a name that is neither tool's the program acts as skarinfo.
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
  // The refusal of the login (function 1001) is in the data, as -2. Passed on unchanged it would
  // exit with 254, so 255 shows that it was replaced by -1.
  ScriptedManager m;
  ScriptedAnswer expired;
  expired.data1 = {"-2", "0"};
  m.on(1001, {expired});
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
  // ids holds the session number and, in some cases, a statement number; input is what the program
  // reads as answers. sessionRc answers function 257, killRc function 300, and killed lists the
  // statement numbers that reached function 300.
  struct Case {
    std::vector<std::string> ids;
    std::string input;
    int sessionRc;
    int killRc;
    int status;
    std::vector<std::string> killed;
    std::vector<std::string> lines;
  };
  // Without a statement number the running statements are confirmed one by one, and the end of the
  // input counts as no. With a number the program answers for itself, Y for the match and N for
  // the others, so 99 kills nothing and ends with 1. A kill answered with 0 also gives 1; one
  // answered with -6 gives 250 but does not stop the next one.
  const std::vector<Case> cases = {
      {{"1"}, "y\nn\n", 1, 1, 0, {"7"},
       {"Confirm Kill request for EXECUTING Statement 7 (Y or N): Kill Request Executed\n",
        "Confirm Kill request for FETCHING Statement 8 (Y or N): Kill Request Cancelled\n"}},
      {{"1", "8"}, "", 1, 1, 0, {"8"},
       {"Statement 7 (Y or N): N\nKill Request Cancelled\n", "Statement 8 (Y or N): Y\nKill Request Executed\n"}},
      {{"1", "99"}, "", 1, 1, 1, {}, {"Statement 7 (Y or N): N\nKill Request Cancelled\n"}},
      {{"1"}, "Y\n", 1, 0, 1, {"7"}, {"Kill Request Not Executed\n", "Kill Request Cancelled\n"}},
      {{"1"}, "Y\nY\n", 1, -6, 250, {"7", "8"}, {"Kill Request Not Executed\n"}},
      {{"1"}, "", 0, 1, 1, {}, {"Kill Request not allowed, session not found\n\nDone\n"}},
  };
  for (const Case& c : cases) {
    ScriptedManager m;
    m.on(257, {raw(c.sessionRc, alice)});
    m.on(302, {raw(0, statements)});
    m.on(300, {codeOnly(c.killRc)});
    std::vector<std::string> args = {"C", "db", "dba/pw"};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    const ToolResult r = RunTool(l.kill, args, skt::ManagerEnvironment(m.port()), c.input);
    EXPECT_EQ(r.status, c.status) << c.input << c.ids.back();
    std::vector<std::string> killed;
    for (const ScriptedCall& k : callsOf(m, 300)) killed.push_back(k.data1.at(0));
    EXPECT_EQ(killed, c.killed) << c.ids.back();
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    if (c.sessionRc > 0) {
      EXPECT_EQ(callsOf(m, 257).at(0).data1, (std::vector<std::string>{"1", "1"}));
      EXPECT_EQ(callsOf(m, 302).back().data1, (std::vector<std::string>{"1", "0", "0", "7", "0"}));
      EXPECT_NE(r.out.find("\nSession Section:\n"), std::string::npos);
    }
  }
  // Only NEW statements; no session record.
  {
    ScriptedManager m;
    m.on(257, {raw(1, alice)});
    // Session 2's first statement is the NEW one, served here to a request about session 1; with
    // nothing to confirm the run ends with 1.
    m.on(302, {raw(0, skt::FixtureStatements({skt::StatementsFixture()[2][0]}))});
    const ToolResult r = RunTool(l.kill, {"C", "db", "dba", "1"}, skt::ManagerEnvironment(m.port()));
    EXPECT_NE(r.out.find("Kill Request not allowed on a session with no active commands\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);
  }
  {
    ScriptedManager m;
    // A good return code with a list of length 0: the number is valid but no such session exists.
    // The output is compared whole, so no session or statement section may appear.
    m.on(257, {raw(1, skt::FixtureSessions({}))});
    const ToolResult r = RunTool(l.kill, {"C", "db", "dba", "4"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.out, "Session 4 is not active\n\nDone\n");
  }
  struct Bad {
    std::vector<std::string> args;
    std::string out, err;
  };
  // These run without a manager's environment, so the arguments are refused before a connection
  // matters. A session number left out counts as -1, and 0 is refused as well. A bad number is
  // reported on the standard output, missing connection words on the error output.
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
