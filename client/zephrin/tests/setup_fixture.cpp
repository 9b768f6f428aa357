#include "client/zephrin/tests/setup_fixture.h"

#include <dlfcn.h>
#include <odbcinst.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

void* gLibrary = nullptr;

// The folder and the variables are set before the first installer call and
// the library's load; everything goes at the program's end.
class SetupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string dir = SetupTest::Folder();
    std::filesystem::remove_all(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
    gLibrary = dlopen(VORNODBCSETUP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(gLibrary, nullptr) << dlerror();
  }
  void TearDown() override {
    if (gLibrary != nullptr) dlclose(gLibrary);
    std::filesystem::remove_all(SetupTest::Folder());
  }
};
const auto* kSetupEnvironment = ::testing::AddGlobalTestEnvironment(new SetupEnvironment);

}  // namespace

std::string SetupTest::Folder() { return "/tmp/odbcsetup_test_" + std::to_string(getpid()); }

void* SetupTest::Symbol(const char* name) {
  void* entry = gLibrary != nullptr ? dlsym(gLibrary, name) : nullptr;
  EXPECT_NE(entry, nullptr) << name;
  return entry;
}

void SetupTest::SetUp() {
  Put("odbcinst.ini", "[Corvane ODBC Driver]\nDriver=/nonexistent/libvornodbc.so\n");
  Files("", "");
  std::filesystem::remove(PathOf("corvane.ini"));
}

void SetupTest::Put(const std::string& name, const std::string& bytes) {
  std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::string SetupTest::Read(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SetupTest::Files(const std::string& user, const std::string& system) {
  Put("user.ini", user);
  Put("odbc.ini", system);
  SQLWritePrivateProfileString("x", nullptr, nullptr, PathOf("scratch.ini").c_str());
}

std::string SetupTest::Value(int mode, const std::string& dsn, const std::string& key) {
  UWORD saved = ODBC_BOTH_DSN;
  SQLGetConfigMode(&saved);
  SQLSetConfigMode(static_cast<UWORD>(mode));
  char value[512] = "";
  SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "<none>", value, sizeof value, "ODBC.INI");
  SQLSetConfigMode(saved);
  return value;
}

std::string SetupTest::InstallerError(uint32_t* code) {
  DWORD c = 0;
  char text[512] = "";
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &c, text, sizeof text, &length);
  *code = (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ? c : 0;
  return *code != 0 ? text : "";
}

void SetupTest::SetMode(int mode) { SQLSetConfigMode(static_cast<UWORD>(mode)); }
