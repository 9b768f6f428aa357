// What the simulator's tests share: a temporary folder with files, scripts
// opened by a document, the message boxes recorded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "worksheet/app/testing/recordingboxes.h"

class LoadSimFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane_loadsim_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_Dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string m_Dir;
  RecordingBoxes m_Boxes;
};

// The folder also holds the registry's stores, and the working folder is
// put back afterwards (the settings change it).
class LoadSimRegistryFolder : public LoadSimFolder {
 protected:
  void SetUp() override {
    LoadSimFolder::SetUp();
    setenv("CORVANE_REGISTRY", m_Dir.c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_Cwd = cwd;
  }
  void TearDown() override {
    EXPECT_EQ(chdir(m_Cwd.c_str()), 0);
    unsetenv("CORVANE_REGISTRY");
    LoadSimFolder::TearDown();
  }
  std::string m_Cwd;
};
