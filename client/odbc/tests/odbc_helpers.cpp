// Every test process starts with hermetic settings (an empty corvane.ini in
// a fresh folder) and a UTF-8 codeset; the library itself never sets a locale.
#include <clocale>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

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
