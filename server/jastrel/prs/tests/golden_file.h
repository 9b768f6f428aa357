// Compares a test's text with its golden file under PRS_GOLDEN_DIR, or
// rewrites the file for review when CORVANE_GOLDEN_UPDATE is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline void checkGolden(const char* family, const std::string& all) {
  std::string path = std::string(PRS_GOLDEN_DIR) + "/" + family + ".txt";
  if (std::getenv("CORVANE_GOLDEN_UPDATE")) {
    std::ofstream(path, std::ios::binary) << all;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(all, want.str()) << family << ": CORVANE_GOLDEN_UPDATE=1 rewrites the file for review";
}
