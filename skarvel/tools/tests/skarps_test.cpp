// skarps over a private process list of fake processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "skarvel/tools/testing/fakeprocess.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::FakeProcess;
using skt::RunTool;
using skt::TempFolder;
using skt::ToolResult;

const std::string kHeader = "     PID  PORT DBNAME          DB_VERSION     INI_SECTION\n";

// The widths follow the header: 8 for the PID, 5 for the port, 15 for the name, then 7 and 6
// around the dot. A longer name is not cut but pushes the rest to the right.
std::string row(pid_t pid, int port, const char* description, int major, int minor, const char* section) {
  char line[512];
  std::snprintf(line, sizeof line, "%8i %5i %-15s %7i.%-6i %s\n", static_cast<int>(pid), port, description, major,
                minor, section);
  return line;
}

TEST(SkarPs, ListsTheLiveProcessesOfTheList) {
  TempFolder ipc;
  chmod(ipc.path().c_str(), 0700);
  const std::vector<std::string> env = {"CORVANE_IPCDIR=" + ipc.path()};
  ToolResult r = RunTool(SKARPS_PATH, {"ignored"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader) << "no list: the header alone";

  // The version packs two halves, so 0x00030002 is shown as 3.2; of the two ports the first is
  // shown.
  FakeProcess manager(ipc.path(), "SALES", 20100, 20200, "sales", 0x00030002u);
  FakeProcess agent(ipc.path(), "AGENT", 21100, 21200, "Skarvel Agent", 0);
  ASSERT_EQ(manager.entry(), 0);
  ASSERT_EQ(agent.entry(), 1);
  r = RunTool(SKARPS_PATH, {}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + row(manager.pid(), 20100, "sales", 3, 2, "SALES") +
                       row(agent.pid(), 21100, "Skarvel Agent", 0, 0, "AGENT"));
  // Written out by hand, so that a wrong width in row does not go unnoticed.
  EXPECT_NE(r.out.find("      3.2      SALES"), std::string::npos) << r.out;

  // A second entry of the first one's section shows the first one's record.
  FakeProcess twin(ipc.path(), "TWIN", 22100, 22200, "twin", 0xFFFF0001u);
  ASSERT_EQ(twin.entry(), 2);
  // Just the list entry is renamed; the process's own block still says TWIN, which the last check
  // shows once manager is gone.
  ASSERT_TRUE(skt::RenameListEntry(ipc.path(), 2, "SALES"));
  r = RunTool(SKARPS_PATH, {}, env);
  const std::string first = row(manager.pid(), 20100, "sales", 3, 2, "SALES");
  EXPECT_EQ(r.out, kHeader + first + row(agent.pid(), 21100, "Skarvel Agent", 0, 0, "AGENT") + first);

  // An ended process is left out; the twin's entry now finds its own block.
  manager.kill();
  r = RunTool(SKARPS_PATH, {}, env);
  // The high half is read as signed, so 0xFFFF0001 gives -1.1, and the section comes from the
  // block and not from the renamed entry.
  EXPECT_EQ(r.out, kHeader + row(agent.pid(), 21100, "Skarvel Agent", 0, 0, "AGENT") +
                       row(twin.pid(), 22100, "twin", -1, 1, "TWIN"));
}

}  // namespace
