// Every test process starts with hermetic settings (an empty corvane.ini in
// a fresh folder) and a UTF-8 codeset; the library itself never sets a locale.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "client/library/support/cliinternal.h"
#include "client/odbc/tests/odbc_helpers.h"
#include "client/tests/support_helpers.h"

namespace {

class OdbcEnvironmentSetUp : public ::testing::Environment {
 public:
  void SetUp() override {
    setlocale(LC_CTYPE, "C.UTF-8");
    dir_ = std::make_unique<TempDir>();
    std::ofstream(dir_->file("corvane.ini")) << "";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_->path()).c_str());
  }
  void TearDown() override {
    env_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<EnvScope> env_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new OdbcEnvironmentSetUp);

}  // namespace

OdbcSettingsFolder::OdbcSettingsFolder(const std::string& name, const std::string& userIni) {
  if (const char* corvane = std::getenv("CORVANE")) {
    savedCorvane_ = corvane;
    hadCorvane_ = true;
  }
  path = std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()));
  std::filesystem::create_directories(path / "sys");
  std::ofstream(path / "odbc.ini") << userIni;
  std::ofstream(path / "sys" / "odbc.ini") << "";
  std::ofstream(path / "sys" / "odbcinst.ini") << "";
  setenv("ODBCINI", (path / "odbc.ini").c_str(), 1);
  setenv("ODBCSYSINI", (path / "sys").c_str(), 1);
}

OdbcSettingsFolder::~OdbcSettingsFolder() {
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  // Back to the process's hermetic settings.
  if (hadCorvane_)
    setenv("CORVANE", savedCorvane_.c_str(), 1);
  else
    unsetenv("CORVANE");
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  CliConfigCacheReset();
}

void OdbcSettingsFolder::settings(const std::string& extra, int port) {
  std::ofstream out(path / "corvane.ini");
  out << extra;
  if (port) out << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << port << "\n";
  out.close();
  setenv("CORVANE", ("SUPPORT: " + path.string()).c_str(), 1);
  CliConfigCacheReset();
}
