#include "skarvel/tools/toolframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ToolFrame, SplitUserPasswordTakesTheArgumentAndWipesIt) {
  struct Case {
    std::string arg;
    std::string user, password;
  };
  const std::string longUser(140, 'u'), longPassword(140, 'p');
  const std::vector<Case> cases = {
      {"admin", "admin", ""},
      {"admin/", "admin", ""},
      {"a/b/c", "a", "b/c"},
      {"/secret", "", "secret"},
      {longUser + "/" + longPassword, std::string(128, 'u'), std::string(128, 'p')},
  };
  for (const Case& c : cases) {
    std::string arg = c.arg;
    char prog[] = "skarstop";
    char* argv[] = {prog, arg.data(), nullptr};
    char user[kToolNameSize] = "x", password[kToolNameSize] = "x";
    EXPECT_EQ(SplitUserPassword(2, argv, 1, user, kToolNameSize, password, kToolNameSize), 2) << c.arg;
    EXPECT_EQ(user, c.user) << c.arg;
    EXPECT_EQ(password, c.password) << c.arg;
    EXPECT_EQ(arg, std::string(c.arg.size(), '\0')) << "the argument is wiped: " << c.arg;
  }
  char prog[] = "skarstop";
  char* argv[] = {prog, nullptr};
  char user[kToolNameSize] = "x", password[kToolNameSize] = "x";
  EXPECT_EQ(SplitUserPassword(1, argv, 1, user, kToolNameSize, password, kToolNameSize), 1);
  EXPECT_STREQ(user, "dba");
  EXPECT_STREQ(password, "");
}

TEST(ToolFrame, ProgramNameIsTheTextAfterTheLastSeparator) {
  EXPECT_STREQ(ToolProgramName("/usr/bin/skarstop"), "skarstop");
  EXPECT_STREQ(ToolProgramName("C:\\bin\\SKARSTOP.EXE"), "SKARSTOP.EXE");
  EXPECT_STREQ(ToolProgramName("a/b\\c"), "c");
  EXPECT_STREQ(ToolProgramName("plain"), "plain");
  EXPECT_TRUE(ToolNameIs("SKARSTOP.EXE", "skarstop", 8));
  EXPECT_FALSE(ToolNameIs("skarsto", "skarstop", 8));
}
