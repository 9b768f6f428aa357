// skarstop, skarrolllog and skarstartup run as programs: their arguments,
// and against a faulty manager what a real one never answers (the real
// manager's answers are on the skarvel road).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "skarvel/tools/testing/faultpeer.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::Fault;
using skt::FaultPeer;
using skt::RunTool;
using skt::TempFolder;
using skt::ToolResult;

const std::string kPrivileges = "Insufficient privileges to process. This command requires dba privileges\n";

// The program's links in a folder of their own.
struct Programs {
  TempFolder dir;
  std::string stop = dir.link("skarstop", SKARSTOP_PATH);
  std::string roll = dir.link("skarrolllog", SKARSTOP_PATH);
  std::string startup = dir.link("skarstartup", SKARSTOP_PATH);
};

Fault code(int rc, std::vector<std::string> data1 = {}) {
  Fault a;
  a.returnCode = rc;
  a.data1 = std::move(data1);
  return a;
}

TEST(SkarStop, TheProgramsNameChoosesTheCommand) {
  Programs p;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"SKARSTOP.EXE", {"-?"}, 255, "", "Usage: skarstop <connection name> <database name> [user[/password]]\n"},
      {"skarstop", {"-h"}, 255, "", "Usage: skarstop <connection name> <database name> [user[/password]]\n"},
      {"SkarRollLog.exe", {"-H"}, 255, "",
       "Usage: skarrolllog [-r [l][d][c][t][o]] '<connection name> <database name> [user[/password]]\n\n"
       "Optional -r can be any or all of the following :\n             l : Log file\n"
       "             d : Detailed statistic file\n             c : Cumulative statistic file\n"},
      {"skarstartup", {"-?"}, 255, "", "Usage: skarstartup <server name>:port <instance Name>\n"},
      {"skarstop", {"--help"}, 255, "", "Required connection information missing.\n"},
      {"skarstop", {"C"}, 255, "", "Required connection information missing.\n"},
  };
  for (const Case& c : cases) {
    const ToolResult r = RunTool(p.dir.link(c.name, SKARSTOP_PATH), c.args, {});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  const std::string xyz = p.dir.link("xyz", SKARSTOP_PATH);
  const ToolResult r = RunTool(xyz, {"C", "db"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, xyz + " is not a valid skarvel command name\n");
}

// The shutdown answered 1 (asked again, then left in progress) or -1.
TEST(SkarStop, AShutdownAsAFaultyManagerAnswers) {
  Programs p;
  struct Case {
    int answer;
    int status;
    std::string out;
    std::vector<int> calls;
  };
  const std::vector<Case> cases = {
      {1, 1, "Shutdown in progress...\n", {1001, 3, 3}},
      {-1, 255, "Unable to process the Shutdown request\n", {1001, 3}},
  };
  for (const Case& c : cases) {
    FaultPeer m({{3, {code(c.answer)}}});
    const ToolResult r = RunTool(p.stop, {"C", "db"}, skt::ManagerEnvironment(m.port()));
    m.stop();
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.out, c.out) << c.answer;
    EXPECT_EQ(m.functions(), c.calls) << c.answer;
  }
}

TEST(SkarStop, LoginFailures) {
  Programs p;
  TempFolder support;
  support.write("corvane.ini", "[Connection NOHOST]\nPORT=5\n");
  struct Case {
    std::string login;
    int status;
    std::string out;
  };
  {
    FaultPeer m({{1001, {code(0, {"-2", "0"})}}});
    const ToolResult r = RunTool(p.stop, {"C", "db", "u/p"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "Error state 08006.  Password is expired\n");
    EXPECT_EQ(m.functions(), std::vector<int>{1001});
  }
  const ToolResult noHost = RunTool(p.stop, {"NOHOST", "db"}, {"CORVANE=SUPPORT:" + support.path()});
  EXPECT_EQ(noHost.status, 255);
  EXPECT_NE(noHost.err.find("The parameter HOST is not found.\n"), std::string::npos) << noHost.err;
  EXPECT_EQ(noHost.out, "Communication Media Error\n");
  // A PORT token of CORVANE wins over the section's.
  FaultPeer m({});
  support.write("corvane.ini", "[Connection C]\nHOST=127.0.0.1\nPORT=1\n");
  const ToolResult r = RunTool(p.roll, {"C", "db"},
                               {"CORVANE=SUPPORT:" + support.path() + " PORT:" + std::to_string(m.port())});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(m.functions(), (std::vector<int>{1001, 14}));
}

// The lines of the files a manager reports rolled, whatever -r asked (the
// road's manager rolls the log and the cumulative statistics).
TEST(SkarRollLog, RollsTheFilesTheManagerReports) {
  Programs p;
  struct Case {
    std::vector<std::string> args;
    Fault answer;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-r", "ld", "C", "db", "u/p"}, code(0, {"LDT"}), 0,
       "Log file rolled\nDetailled stat file rolled\nTrace file rolled\nskarrolllog completed succesfully\n"},
      {{"C", "db"}, code(0, {"OC"}), 0, "Cumulative stat file rolled\nSql Optimizer stat file rolled\nskarrolllog completed succesfully\n"},
      {{"-x", "C", "db", "-r"}, code(0, {""}), 0, "skarrolllog completed succesfully\n"},
      {{"C", "db", "-r"}, code(0, {""}), 0, "skarrolllog completed succesfully\n"},
      {{"-R", "c", "C", "db"}, code(-1), 255, "Unable to Roll the log.\n"},
  };
  for (const Case& c : cases) {
    FaultPeer m({{14, {c.answer}}});
    const ToolResult r = RunTool(p.roll, c.args, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(m.functions(), (std::vector<int>{1001, 14})) << c.out;
  }
  // -r as the last word leaves no connection information.
  const ToolResult r = RunTool(p.roll, {"-r"}, {});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Required connection information missing.\n");
}

TEST(SkarRollLog, WatchDogsShortPacketsAndArgumentErrors) {
  Programs p;
  {
    Fault a = code(0, {"L"});
    a.watchDogs = 2;
    FaultPeer m({{14, {a}}});
    const ToolResult r = RunTool(p.roll, {"C", "db"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Log file rolled\nskarrolllog completed succesfully\n");
    m.stop();
    EXPECT_EQ(m.echoes(), 2);
    EXPECT_EQ(m.badEchoes(), 0);
  }
  {
    Fault a;
    a.then = Fault::Then::ShortPacket;
    FaultPeer m({{14, {a}}});
    const ToolResult r = RunTool(p.roll, {"C", "db"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Unable to Roll the log.\n");
  }
  {
    FaultPeer m({{14, {code(-9999)}}});
    const ToolResult r = RunTool(p.roll, {"C", "db"}, skt::ManagerEnvironment(m.port()));
    EXPECT_EQ(r.status, -9999 & 0xFF);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error passing args to the remote function call (Skarapi) Fnct:14\n"), std::string::npos);
  }
}

TEST(SkarRollLog, ThePasswordLeavesTheArgumentsAndTheTrace) {
  Programs p;
  Fault silent;
  silent.then = Fault::Then::Silent;
  FaultPeer m({{14, {silent}}});
  std::vector<std::string> e = skt::ManagerEnvironment(m.port());
  e.back() = "CORVANE_SKARVEL_API_TRACE=1";
  skt::ToolProcess tool(p.roll, {"C", "db", "u/secretpw"}, e);
  // The call waits for the silent manager: the arguments are parsed by then.
  std::string cmdline;
  for (int i = 0; i < 300; ++i) {
    if (m.functions().size() == 2) {
      std::ifstream f("/proc/" + std::to_string(tool.pid()) + "/cmdline");
      std::stringstream s;
      s << f.rdbuf();
      cmdline = s.str();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m.stop();
  const ToolResult r = tool.wait();
  // "u/secretpw" became ten zero bytes, then its own terminator.
  EXPECT_EQ(cmdline, p.roll + std::string("\0C\0db\0", 6) + std::string(11, '\0'));
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("SkarApiConnect(C, db, u, **)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("secretpw"), std::string::npos) << r.out;
}

// The start-up service refusing the section or the login (a start that
// works is on the skarvel road).
TEST(SkarStartup, TheStartupServicesRefusals) {
  Programs p;
  TempFolder support;
  support.write("corvane.ini", "[ServiceSkarvel]\nPORT=1\nAGENTPASSWORD=sesame\n");
  const std::vector<std::string> base = {"CORVANE=SUPPORT:" + support.path(), "CORVANE_SKARVEL_API_TRACE"};
  {
    FaultPeer m({{15, {code(-1)}}});
    const ToolResult r = RunTool(p.startup, {"127.0.0.1:" + std::to_string(m.port()), "INST"}, base);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Unable to Startup INST\n");
    EXPECT_EQ(m.functions(), (std::vector<int>{1001, 15}));
  }
  {
    FaultPeer m({{1001, {code(0, {"-1", "0"})}}});
    const ToolResult r = RunTool(p.startup, {"127.0.0.1:" + std::to_string(m.port()), "INST"}, base);
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, "Communication Media Error\n");
  }
  const std::string usage = "Usage: skarstartup <server name>:port <instance Name>\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"hostonly", "INST"}, {"a b:5", "INST"}, {"h:0", "INST"}, {"h:65536", "INST"}, {"h:5x", "INST"},
           {":5", "INST"}, {"h:5"}}) {
    const ToolResult r = RunTool(p.startup, args, base);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.err, usage) << args[0];
  }
}

}  // namespace
