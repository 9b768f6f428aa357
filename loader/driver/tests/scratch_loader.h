// A loader whose current folder is a scratch folder for its data files,
// inputs closed and the folder removed after each test.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loader/driver/driver.h"
#include "loader/driver/units.h"

namespace loader {

class ScratchLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    CloseInput(l_);
    l_.CloseLogs();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

  CDataLoader l_;
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace loader
