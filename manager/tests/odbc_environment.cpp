// The installer's files in a folder of the test program's own, set before
// the setup library's first load and removed at the end.
#include "manager/tests/odbc_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "manager/odbcsetup.h"

namespace {

class OdbcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Folders of runs that were killed before their end go too.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
      const std::string name = entry.path().filename().string();
      const std::string prefix = "corvmanager_odbc_";
      if (name.rfind(prefix, 0) != 0) continue;
      // The folder name ends in the process id of its run, so "corvmanager_odbc_4711" gives 4711.
      // A name without a number gives 0, which the next test leaves alone.
      const pid_t owner = static_cast<pid_t>(atol(name.c_str() + prefix.size()));
      // Signal 0 sends nothing and just asks whether the process exists. Only ESRCH means it is
      // gone; a refusal for lack of rights leaves the folder in place.
      if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::remove_all(OdbcTestFolder());
    std::filesystem::create_directories(OdbcTestFolder());
    setenv("ODBCSYSINI", OdbcTestFolder().c_str(), 1);
    setenv("ODBCINI", OdbcTestFile("user.ini").c_str(), 1);
    setenv("CORVANE", ("SUPPORT:" + OdbcTestFolder()).c_str(), 1);
    OdbcTestPut("odbcinst.ini", "[Corvane ODBC Driver]\nDriver=/nonexistent/libvornodbc.so\n");
    OdbcTestPut("user.ini", "");
    CemSetOdbcSetupLibrary(VORNODBCSETUP_PATH);
  }
  void TearDown() override {
    CemSetOdbcSetupLibrary("");
    std::filesystem::remove_all(OdbcTestFolder());
  }
};
// Registered while the program's globals are set up, so it runs around the whole set of tests. The
// framework owns the object and deletes it.
const auto* kOdbcEnvironment = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

}  // namespace

// The process id keeps test programs that run side by side in separate folders.
std::string OdbcTestFolder() { return "/tmp/corvmanager_odbc_" + std::to_string(getpid()); }

std::string OdbcTestFile(const std::string& name) { return OdbcTestFolder() + "/" + name; }

void OdbcTestPut(const std::string& name, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file when the
  // caller goes on.
  std::ofstream(OdbcTestFile(name), std::ios::binary | std::ios::trunc) << bytes;
}
