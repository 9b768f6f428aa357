#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "tools/dbutil/common/dbutil.h"

namespace {

class ConfigStr : public ::testing::Test {
 protected:
  void SetUp() override { harness_setenv(("CP:64 SUPPORT:" + dir_.path() + " MC:2").c_str()); }
  void TearDown() override { harness_setenv(nullptr); }
  void write_ini(const std::string& text) { std::ofstream(dir_.file("corvane.ini"), std::ios::binary) << text; }
  TempDir dir_;
};

struct IniCase {
  const char* name;
  std::string ini;
  const char* section;
  int result;
  const char* value;
};

TEST_F(ConfigStr, ReadsTheFirstMatchingKeyOfTheSection) {
  const std::string long_line = std::string(511, 'x');
  const IniCase cases[] = {
      {"case of section and key", "[database DEMO]\ndatabasepath=/d\n", "Database demo", 0, "/d"},
      {"blanks inside brackets", "[Database  demo]\nDatabasePath=/d\n", "Database demo", 0, ""},
      {"blank after bracket", "[ Database demo]\nDatabasePath=/d\n", "Database demo", 0, ""},
      {"header cut after last bracket", "[Database demo] trailing\nDatabasePath=/d\n", "Database demo", 0, "/d"},
      {"value keeps inner blanks", "[S]\nDatabasePath =  /a b  c   \n", "S", 0, "/a b  c"},
      {"value ends at a tab", "[S]\n  DatabasePath=/x\tcomment\n", "S", 0, "/x"},
      {"equal sign inside the value", "[S]\nDatabasePath=/a=b\n", "S", 0, "/a=b"},
      {"no equal sign", "[S]\nDatabasePath\n", "S", -1, ""},
      {"word instead of equal sign", "[S]\nDatabasePath /x\n", "S", -1, ""},
      {"second key never read", "[S]\nDatabasePath=/one\nDatabasePath=/two\n", "S", 0, "/one"},
      {"first key without equal sign", "[S]\nDatabasePath\nDatabasePath=/two\n", "S", -1, ""},
      {"indented comment", "[S]\n  \t# DatabasePath=/c\nDatabasePath=/d\n", "S", 0, "/d"},
      {"key of another section", "[T]\nDatabasePath=/t\n[S]\nOther=1\n", "S", 0, ""},
      {"longer key does not match", "[S]\nDatabasePathX=/x\nDatabasePath=/d\n", "S", 0, "/d"},
      {"no section", "DatabasePath=/d\n", "S", 0, ""},
      {"zero byte at line start ends the search", std::string("[S]\n\0DatabasePath=/d\n", 22), "S", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_ini(c.ini);
    char value[257] = "stale";
    EXPECT_EQ(get_config_str(value, c.section, "DatabasePath"), c.result);
    EXPECT_STREQ(value, c.value);
  }

  // A line above 511 characters reads on as a line of its own.
  write_ini("[S]\n" + long_line + "DatabasePath=/tail\n");
  char value[257];
  EXPECT_EQ(get_config_str(value, "S", "DatabasePath"), 0);
  EXPECT_STREQ(value, "/tail");

  // Values are cut at 256 characters.
  write_ini("[S]\nDatabasePath=" + std::string(300, 'v') + "\n");
  EXPECT_EQ(get_config_str(value, "S", "DatabasePath"), 0);
  EXPECT_EQ(std::string(value), std::string(256, 'v'));
}

TEST_F(ConfigStr, FatalCases) {
  char value[257];
  write_ini("[S]\nDatabasePath=   \n");
  EXPECT_EXIT(get_config_str(value, "S", "DatabasePath"), ::testing::ExitedWithCode(1),
              "FATAL ERROR: no value found for 'DatabasePath', section 'S', in corvane.ini\nexiting");
  EXPECT_EXIT(get_config_str(value, nullptr, "DatabasePath"), ::testing::ExitedWithCode(1),
              "get_config_str\\(\\): NULL pointer");
  EXPECT_EXIT(get_config_str(value, "S", nullptr), ::testing::ExitedWithCode(1), "parse_file\\(\\): NULL inputs");
  unlink(dir_.file("corvane.ini").c_str());
  EXPECT_EXIT(get_config_str(value, "S", "DatabasePath"), ::testing::ExitedWithCode(1), "Could not find corvane.ini");
  harness_setenv("CP:64");
  write_ini("[S]\nDatabasePath=/d\n");
  EXPECT_EXIT(get_config_str(value, "S", "DatabasePath"), ::testing::ExitedWithCode(1), "Could not find corvane.ini");
}

TEST(UtilHooks, EngineFatalErrorEndsTheUtility) {
  TempDir dir;
  harness_setenv(("CP:64 CDFPATH:" + dir.path()).c_str());
  EXPECT_EXIT(
      {
        util_install_hooks(UtilKind::check);
        cor::error("fm_mount(): bad thing %u\n", 7u);
      },
      ::testing::ExitedWithCode(1), "^FATAL ERROR: fm_mount\\(\\): bad thing 7\nexiting\n$");
  EXPECT_EQ(read_file(dir.file("noname.cdf")), "");
  harness_setenv(nullptr);
}

std::string printd_output(UtilKind kind) {
  util_install_hooks(kind);
  testing::internal::CaptureStdout();
  for (UINT level = 0; level <= 10; level++) printd(0, 'M', level, "level %u\n", level);
  test_print("dump %d\n", 1);
  cor_printf("print %s\n", "x");
  char buf[TST_LINE];
  int n = cor_sprintf(buf, "%5.2f|%s", 1.5, "ok");
  std::string out = testing::internal::GetCapturedStdout();
  tst_support = support_hooks{};
  return out + std::to_string(n) + ":" + buf;
}

TEST(UtilHooks, DebugPrintLevelsAndFormattedPrints) {
  EXPECT_EQ(printd_output(UtilKind::merge),
            "VM1 level 1\nVM2 level 2\nVM3 level 3\nVM4 level 4\nVM5 level 5\nVM6 level 6\nVM7 level 7\n"
            "VM8 level 8\nVM9 level 9\ndump 1\nprint x\n8: 1.50|ok");
  EXPECT_EQ(printd_output(UtilKind::config), "VM0 level 0\ndump 1\nprint x\n8: 1.50|ok");
  testing::internal::CaptureStdout();
  util_install_hooks(UtilKind::merge);
  util_printd(0, 0, 1, "blank letters\n");
  tst_support = support_hooks{};
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  1 blank letters\n");
}

TEST(UtilHooks, BannerGoesToStandardError) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  util_banner("Database Checker");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Corvane Version 8.1.3498\nDatabase Checker\n", 0), 0u);
  EXPECT_EQ(err.substr(err.size() - 2), "\n\n");
}

}  // namespace
