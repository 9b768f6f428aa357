/*
 * Checks how get_parm searches the CORVANE variable for a token and converts its value. Tests set
 * the variable through harness_setenv, which also makes the next lookup see the new text; a plain
 * setenv does not. Cases that end the process run in a death test's child.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tenv.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void TearDown() override { harness_setenv(nullptr); }
};

// A token whose name differs or whose value does not convert is passed over and the scan goes on:
// "CP:abc CP:300" gives 300. Among tokens that convert, the first wins.
TEST_F(Settings, TokensAreScannedInOrder) {
  struct Case {
    const char* env;
    const char* parm;
    int found;
    unsigned value;
  } cases[] = {
      {"SUPPORT:/opt/x", "CP:%u", 0, 0},
      {"CP:abc CP:300", "CP:%u", 1, 300},
      {"CP:100 CP:300", "CP:%u", 1, 100},
      {"  CS:77\tCP:5  ", "CS:%u", 1, 77},
      {"CPX:5 CP:6", "CP:%u", 1, 6},
      {"XCP:5", "CP:%u", 0, 0},
      {"", "CP:%u", 0, 0},
      // A sign or a value past 32 bits does not convert: the next token does.
      {"CP:-5 CP:300", "CP:%u", 1, 300},
      {"CP:+5", "CP:%u", 0, 0},
      {"CP:99999999999999999999 CP:7", "CP:%u", 1, 7},
      {"CP:4294967296", "CP:%u", 0, 0},
      {"CP:4294967295", "CP:%u", 1, 4294967295u},
  };
  for (const auto& c : cases) {
    harness_setenv(c.env);
    // Starting from 0 lets the value check also show that a failed lookup leaves the variable
    // untouched.
    unsigned v = 0;
    EXPECT_EQ(get_parm(c.parm, &v), c.found) << c.env;
    EXPECT_EQ(v, c.value) << c.env;
  }
}

TEST_F(Settings, StringValuesStopAtTheNextBlank) {
  harness_setenv("DE:2 CDFPATH:/var/crash/db1 DC:0");
  // The width 2047 in the format leaves one byte of the array for the terminator.
  char dir[2048] = "";
  EXPECT_EQ(get_parm("CDFPATH:%2047s", dir), 1);
  EXPECT_STREQ(dir, "/var/crash/db1");
}

TEST_F(Settings, ValueIsCopiedOnce) {
  harness_setenv("CP:1");
  unsigned v = 0;
  get_parm("CP:%u", &v);
  // This bypasses the harness, so get_parm keeps answering from the copy it made on the first
  // lookup.
  setenv("CORVANE", "CP:2", 1);
  get_parm("CP:%u", &v);
  EXPECT_EQ(v, 1u);
}

// The messages go to standard output; the death tests see standard error,
// so the child sends one to the other.
TEST_F(Settings, MissingOrOversizedVariableEndsTheProcess) {
  unsigned v;
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        harness_setenv(nullptr);
        get_parm("CP:%u", &v);
      },
      ::testing::ExitedWithCode(1), "get_parm\\(\\): ERROR: CORVANE environment variable not defined");
  std::string big(2047, 'x');
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        harness_setenv(big.c_str());
        get_parm("CP:%u", &v);
      },
      ::testing::ExitedWithCode(1), "get_parm\\(\\): ERROR: CORVANE environment variable too big: 2047\n");
  // 2046 characters are still accepted.
  harness_setenv(std::string(2046, 'x').c_str());
  // The result is 0 because the text holds no CP token; the point is that the call returns at all.
  EXPECT_EQ(get_parm("CP:%u", &v), 0);
}

TEST_F(Settings, QuietReaderTreatsMissingVariableAsEmpty) {
  harness_setenv(nullptr);
  unsigned v = 9;
  EXPECT_EQ(get_parm_quiet("CP:%u", &v), 0);
  EXPECT_EQ(v, 9u);
}

}  // namespace
