// skarvel as an operator runs it: a child process on a site of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// Runs each case as a process that must end by itself, all on one site. The ini holds section TEST
// alone, so "X" is short enough to pass the length check but names no section, while 300 letters
// fail on length. No arguments and --help print the same usage but differ in status, 255 against
// 0.
TEST(Program, CommandLinesThatEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    int status;  // 8 bits: -1 is 255
    std::string text;
    bool onStandardOutput;
  };
  const std::string usage =
      "O0112E Skarvel usage: skarvel SkarvelSection\n\t\twhere SkarvelSection is a valid section from corvane.ini\n";
  const Case cases[] = {
      {{}, 255, usage, false},
      {{"--help"}, 0, usage, true},
      {{"-h"}, 0, usage, true},
      {{std::string(300, 'a')}, 255, "Fatal error :Section name too long\n", false},
      {{"X"}, 255, "Fatal error :Skarvel Configuration Invalid ( See Log for more detail )\n", false},
  };
  skh::Site site;
  site.writeIni(site.managerIni("TEST", 5100));
  for (const Case& c : cases) {
    std::string output;
    int status = e2e::RunProgram(SKARVEL_PATH, c.args, "", site.environment(), &output, 30);
    // The empty list has to be tested before args[0] is read; the 300-letter name is cut to 20 for
    // the failure message.
    std::string shown = c.args.empty() ? "(none)" : c.args[0].substr(0, 20);
    EXPECT_EQ(status, c.status) << shown;
    EXPECT_TRUE(skh::Has(output, c.text)) << shown << ": " << output;
    if (c.onStandardOutput) {
      // With a start position of 0, rfind can match only at offset 0, so this is a "starts with"
      // test: anything printed ahead of the usage gives npos.
      EXPECT_EQ(output.rfind(c.text, 0), 0u) << "no stamp on the help text: " << output;
    }
    if (c.args == std::vector<std::string>{"X"}) {
      EXPECT_TRUE(skh::Has(output, "O0111E Unable to find section ->SKARVEL X<- in file " + site.iniFile())) << output;
    }
  }
}

TEST(Program, TheStopSignalEndsTheManagerInOrder) {
  // A new site and manager for each signal, so the log searched for SIGINT is not the one
  // SIGTERM's run wrote.
  for (int sig : {SIGTERM, SIGINT}) {
    skh::Site site(skh::Engine::StandIn);
    site.writeIni(site.managerIni("TEST", e2e::FreeLoopbackPort(), "PASSENV=STANDIN:ready"));
    skh::Manager m(site, {"TEST"});
    std::string log = site.databasePath() + "/TEST.otl";
    // The signal has to wait for this line, or it could arrive during startup and cut off the
    // startup lines looked for below.
    ASSERT_TRUE(m.waitFor("O0008I Skarvel Ready", log)) << m.errors();
    auto sent = std::chrono::steady_clock::now();
    m.signal(sig);
    EXPECT_EQ(m.wait(), 0) << m.errors();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 1500) << "signal " << sig;
    std::string text = e2e::ReadText(log);
    size_t at = 0;
    // Each search begins where the last line was found, so a line that is present but out of order
    // fails too. The ASSERT stops at the first miss, as npos is no offset to go on from.
    for (const char* line : {"O0002I Startup Skarvel Agent", "O0003I SQL Engine Initial Configuration Started",
                             "O0005I Master Services Started", "O0006I Process Services Started",
                             "O0007I Statistic Services Started", "O0051I Panic Shutdown in progress",
                             "O0052I Client Session closed", "O0053I SQL Engine Stopped",
                             "O0054I Management services stopped", "O0055I Master services stopped"}) {
      size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in:\n" << text;
      at = found;
    }
    std::string err = m.errors();
    EXPECT_FALSE(skh::Has(err, "O0051I")) << "information stays in the log: " << err;
    EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] Classes             =Q          (default=)\n")) << err;
    EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
  }
}

TEST(Program, APortTakenEndsTheManagerAsAPanic) {
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed sin_port makes bind() pick a free port, which getsockname() then writes back into
  // the same record.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // On Linux a listening socket keeps its port even from a binder that sets SO_REUSEADDR.
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);
  skh::Site site;
  site.writeIni(site.managerIni("TEST", ntohs(a.sin_port)));
  skh::Manager m(site, {"TEST"});
  // No signal is sent: the manager has to end by itself. Its status is 0 here as after a normal
  // stop, so only the log shows the failed bind.
  EXPECT_EQ(m.wait(), 0) << m.errors();
  std::string log = e2e::ReadText(site.databasePath() + "/TEST.otl");
  EXPECT_TRUE(skh::Has(log, "O3012E SockBindSocket: can't bind local address with bind()")) << log;
  EXPECT_TRUE(skh::Has(log, "O0051I Panic Shutdown in progress")) << log;
  EXPECT_TRUE(skh::Has(log, "O0055I Master services stopped")) << log;
  // Held until the manager has ended, so the port stays taken for its whole run.
  close(taken);
}

}  // namespace
