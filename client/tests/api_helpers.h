// Helpers of the tests that go through the engine API entries: a folder for
// the settings file and the traces, and a library that starts afresh.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/library/api/cliapi.h"
#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test starts with the library not started, no session and no cached
// settings, and ends the same way.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  void reset() {
    CliTerminate();
    CliApiStateResetForTests();
    CliSessionTableResetForTests();
    CliConfigCacheReset();
  }
  // corvane.ini with the traces written into the test's folder.
  void settings(const std::string& text) {
    std::ofstream(dir.file("corvane.ini")) << "[Trace]\nTraceDestination=" << dir.path() << "\n" << text;
    env.reset();
    env = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir.path()).c_str());
    CliConfigCacheReset();
  }
  std::string trace(const char* name = "api.trc") { return ReadFile(dir.file(name)); }
  TempDir dir;
  std::unique_ptr<EnvScope> env;
};
