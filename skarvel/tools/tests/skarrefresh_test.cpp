// skarrefresh run as a program against a scripted manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/tools/testing/scriptedmanager.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::RunTool;
using skt::ScriptedAnswer;
using skt::ScriptedCall;
using skt::ScriptedManager;
using skt::ToolResult;

const std::string kUsage =
    "Usage: skarrefresh [-v NewVersion] <connection name> <database name> [user[/password]]\n"
    "       skarrefresh -s \"SubClassName\" [-e [+|-]NbOfEngine] [-c [+|-]Cache] <connection name> <database name> "
    "[user[/password]]\n";

TEST(SkarRefresh, OptionsBecomeTheRequestsArguments) {
  struct Case {
    std::vector<std::string> options;
    int function;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {{"-s", "X", "-e", "+2"}, 169, {"X", "-1", "-1", "0", "2"}},
      {{"-s", "X", "-e", "-2"}, 169, {"X", "-1", "-1", "0", "-2"}},
      {{"-S", "X", "-E", "4"}, 169, {"X", "-1", "4", "0", "0"}},
      {{"-s", "X", "-c", "+512"}, 169, {"X", "-1", "-1", "512", "0"}},
      {{"-s", "X", "-c", "512"}, 169, {"X", "512", "-1", "0", "0"}},
      {{"-s", "NODE2 Reports"}, 169, {"NODE2 Reports", "-1", "-1", "0", "0"}},
      {{"-s", "\"NODE2 Reports\""}, 169, {"NODE2 Reports", "-1", "-1", "0", "0"}},
      {{"-s", "\"Q"}, 169, {"Q", "-1", "-1", "0", "0"}},
      {{"-e", "", "-s", "X"}, 169, {"X", "-1", "-1", "0", "0"}},
      {{"-e", "3"}, 169, {"", "-1", "3", "0", "0"}},
      {{"-v", "-5"}, 13, {"-1"}},
      {{"-V", "12"}, 13, {"12"}},
      {{"-x", "-v", "3"}, 13, {"3"}},
      {{}, 13, {"-1"}},
  };
  for (const Case& c : cases) {
    ScriptedManager m;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"C", "db", "dba/pw"});
    const ToolResult r = RunTool(SKARREFRESH_PATH, args, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<ScriptedCall> calls = m.calls();
    ASSERT_EQ(calls.size(), 2u) << c.sent[0];
    EXPECT_EQ(calls[0].password, "pw");
    EXPECT_EQ(calls[1].function, c.function) << c.sent[0];
    EXPECT_EQ(calls[1].data1, c.sent) << c.sent[0];
  }
}

TEST(SkarRefresh, BadValuesAndTheManagersRefusals) {
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Refused> refused = {
      {{"-v", "12a", "C", "db"}, "ERROR: -v parameter requires a numerical value\n"},
      {{"-v", "+3", "C", "db"}, "ERROR: -v parameter requires a numerical value\n"},
      {{"-e", "1x", "C", "db"}, "ERROR: -e parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-c", "+a", "C", "db"}, "ERROR: -c parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-c", "99999999999", "C", "db"},
       "ERROR: -c parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-v"}, kUsage},
      {{"-?"}, kUsage},
      {{"C"}, "Required connection information missing.\n"},
  };
  for (const Refused& c : refused) {
    const ToolResult r = RunTool(SKARREFRESH_PATH, c.args, {});
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
  struct Answer {
    int function;
    int rc;
    int status;
    std::string out, err;
  };
  const std::vector<Answer> answers = {
      {169, -3, 253, "", "Unable to apply new settings: SubClass not found\n"},
      {169, -4, 252, "", "Unable to apply new settings: Invalid number of engines specified\n"},
      {169, -5, 251, "", "Unable to apply new settings: invalid cache specified\n"},
      {169, -6, 250, "Insufficient privileges to process. This command requires dba privileges\n", ""},
      {13, -6, 250, "Insufficient privileges to process. This command requires dba privileges\n", ""},
      {13, -1, 255, "", ""},
  };
  for (const Answer& a : answers) {
    ScriptedManager m;
    ScriptedAnswer s;
    s.returnCode = a.rc;
    m.on(a.function, {s});
    std::vector<std::string> args = a.function == 169 ? std::vector<std::string>{"-s", "X"} : std::vector<std::string>{};
    args.insert(args.end(), {"C", "db"});
    const ToolResult r = RunTool(SKARREFRESH_PATH, args, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, a.status) << a.rc;
    EXPECT_EQ(r.out, a.out) << a.rc;
    EXPECT_EQ(r.err, a.err) << a.rc;
  }
  ScriptedManager m;
  ScriptedAnswer refusedLogin;
  refusedLogin.data1 = {"-1", "0"};
  m.on(1001, {refusedLogin});
  const ToolResult r = RunTool(SKARREFRESH_PATH, {"C", "db", "u/bad"}, skt::ManagerEnvironment(m.port()));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Invalid username or password\n");
}

}  // namespace
