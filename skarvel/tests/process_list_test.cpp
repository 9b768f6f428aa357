// One manager per section and the machine-wide list, through real
// processes on a private IPC folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/startupproc.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// Returns the names as a set, so two listings compare equal whatever order readdir gives. Engine
// folders are left out because they belong to the first manager's engines and may change between
// two listings. A directory that cannot be opened gives an empty set.
std::set<std::string> files(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("eng-", 0) != 0) out.insert(e->d_name);  // the first's engines' folders
    closedir(d);
  }
  return out;
}

std::unique_ptr<skh::Manager> standin(const skh::Site& site, const std::string& section, int port, int startPort = 0,
                                      const std::string& database = "standin") {
  auto m = std::make_unique<skh::Manager>(SKARVEL_STANDIN, site,
                                          std::vector<std::string>{section, std::to_string(port),
                                                                   std::to_string(startPort), database});
  EXPECT_TRUE(m->waitFor("registered ")) << m->errors();
  return m;
}

TEST(ProcessList, ASecondManagerOfASectionIsRefused) {
  skh::Site site;
  site.writeIni(site.managerIni("TEST", e2e::FreeLoopbackPort()));
  skh::Manager first(site, {"TEST"});
  ASSERT_TRUE(first.waitFor("O0007I", site.databasePath() + "/TEST.otl")) << first.errors();
  // Taken once the first manager is up, so that any later difference comes from the refused one.
  std::set<std::string> before = files(site.ipc());
  std::string output;
  // A section already running ends the second process with 254; the port and full-list refusals in
  // this file end with 255.
  int status = e2e::RunProgram(SKARVEL_PATH, {"TEST"}, "", site.environment(), &output, 30);
  EXPECT_EQ(status, 254) << output;
  EXPECT_TRUE(skh::Has(output, "O0110E Unable to start this process, there is an Skarvel/skaragent (pid=" +
                                   std::to_string(first.pid()) + ") running with section named TEST."))
      << output;
  // The refused process must leave the shared folder as it found it.
  EXPECT_EQ(files(site.ipc()), before);
}

TEST(ProcessList, APortTakenByAnotherProcessIsRefused) {
  skh::Site site;
  int port = e2e::FreeLoopbackPort();
  // Section and database both differ from the manager's, so the port is the one thing that
  // collides.
  auto other = standin(site, "OTHER", port, 0, "otherdb");
  site.writeIni(site.managerIni("TEST", port));
  skh::Manager m(site, {"TEST"});
  EXPECT_EQ(m.wait(), 255) << m.errors();
  std::string err = m.errors();
  EXPECT_TRUE(skh::Has(err, "O0107E Unable to start this process: There is an Skarvel (pid=" +
                                std::to_string(other->pid()) + ") DB=otherdb using the port " + std::to_string(port)))
      << err;
  EXPECT_TRUE(skh::Has(err, "O0108E The corvane.ini section that it was started from is OTHER.")) << err;
}

TEST(ProcessList, SixteenProcessesFillTheListAndEndedOnesAreCleared) {
  skh::Site site;
  std::vector<std::unique_ptr<skh::Manager>> registered;
  // The ports run from 20000 for S0 to 21500 for S15, far enough apart for the range each one
  // holds.
  for (int i = 0; i < 16; ++i) registered.push_back(standin(site, "S" + std::to_string(i), 20000 + 100 * i));
  // Clear of the listed ports and the 49 each holds above it: the list's
  // end is what refuses this one, not a port.
  int port = e2e::FreeLoopbackPort();
  while (port >= 19950 && port < 21600) port = e2e::FreeLoopbackPort();
  // The loop above also avoids the ports just under 20000, since a port of 19951 plus its 49 would
  // reach S0's.
  site.writeIni(site.managerIni("TEST", port));
  {
    skh::Manager m(site, {"TEST"});
    EXPECT_EQ(m.wait(), 255) << m.errors();
    EXPECT_TRUE(skh::Has(m.errors(), "O0109E Maximum number of Skarvel/skaragent processes reached for this machine"))
        << m.errors();
  }
  // Another IPC folder is another list.
  {
    // This manager starts while the first list is still full.
    skh::Site elsewhere;
    elsewhere.writeIni(elsewhere.managerIni("TEST", e2e::FreeLoopbackPort()));
    skh::Manager m(elsewhere, {"TEST"});
    EXPECT_TRUE(m.waitFor("O0007I", elsewhere.databasePath() + "/TEST.otl")) << m.errors();
  }
  // A killed process keeps its entry until the next registration, but is
  // not found.
  registered[3]->signal(SIGKILL);
  // Waits until the process is really gone, because the lookups below depend on that.
  registered[3]->wait();
  std::string master = e2e::ReadText(site.ipc() + "/SKARVELMASTERINFOMEM_456_V5");
  // The list is 16 entries of 256 bytes, each beginning with the section name. Entry 3 therefore
  // starts at byte 768, and its name is read up to the zero byte.
  ASSERT_EQ(master.size(), 4096u);
  EXPECT_EQ(std::string(master.c_str() + 3 * 256), "S3");
  // The lookups run in this test process, so it has to be pointed at the site first.
  site.apply();
  // Null although the entry is still in the file: a lookup passes over a process that has ended.
  EXPECT_EQ(StartupGetInfo("S3"), nullptr);
  StartupInfo* live = StartupGetInfo("S4");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->Pid, registered[4]->pid());
  // The record returned by the lookup is the caller's to free.
  std::free(live);
  // Registering clears the dead entry and takes its place, so "NEW" lands in slot 3 rather than
  // finding the list full.
  auto next = standin(site, "NEW", 30000);
  EXPECT_TRUE(skh::Has(next->errors(), "registered 3")) << next->errors();
  master = e2e::ReadText(site.ipc() + "/SKARVELMASTERINFOMEM_456_V5");
  EXPECT_EQ(std::string(master.c_str() + 3 * 256), "NEW");
  StartupReset();
}

}  // namespace
