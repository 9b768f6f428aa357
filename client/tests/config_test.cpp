/*
 * Checks how settings are found in the CORVANE environment string, in ini files and in key=value
 * lists. Tests that need files write them into a temporary directory, then compare both the
 * returned number and the text left in the buffer. For the ini and environment lookups a positive
 * result is the text's length plus one for the terminator, and a negative one is an error code.
 * File contents are cached, so the fixture empties the cache before and after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

void write(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a lookup opens it.
  std::ofstream(path, std::ios::binary) << text;
}

class Settings : public testing::Test {
 protected:
  void SetUp() override { CliConfigCacheReset(); }
  void TearDown() override { CliConfigCacheReset(); }
  TempDir dir;
};

struct Got {
  int32_t result;
  std::string value;
};

Got get(const char* section, const char* key, int32_t occurrence = 1) {
  // Starts as junk, so a failing lookup that does not clear the buffer shows up as a wrong value.
  char out[kCliIniArgSize] = "junk";
  int32_t r = CliConfigGet(out, sizeof out, section, key, occurrence);
  return {r, out};
}

TEST_F(Settings, UnsetCorvaneMeansNothingIsSet) {
  EnvScope env("CORVANE", nullptr);
  Got g = get("Trace", "APITrace");
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.value, "");
  int32_t v = 7;
  EXPECT_EQ(CliConfigGetInt(&v, "Trace", "APITrace"), 0);
  EXPECT_EQ(v, 0);
  char path[kCliPathSize];
  EXPECT_EQ(CliIniPathGet(path, 0), -102);
}

TEST_F(Settings, LookupTable) {
  // FORCED stands in three sections to show their rank: [OVERRIDE] beats the named section, and
  // [DEFAULT] serves keys the named section lacks, such as FALLBACK. HOST borrows a key from
  // another section, PORT one from its own, and the bare @USE line makes the keys of [shared]
  // visible here.
  write(dir.file("corvane.ini"),
        "# settings\n"
        "[OVERRIDE]\n"
        "FORCED=over\n"
        "[CONNECTION Main]\n"
        "FORCED=section\n"
        "TIMEOUT   =   30   # seconds\n"
        "NAME='a''b'\n"
        "BARE\n"
        "BAD 30\n"
        "MULTI=one\n"
        "MULTI=two\n"
        "HASH=#x\n"
        "QUOTED=\"x  \"  \n"
        "HOST=@USE CONNECTION base.HOST\n"
        "PORT=@USE PN\n"
        "PN=5000\n"
        "SELF=@USE SELF\n"
        "BIG=2147483647\n"
        "SMALL=-2147483647\n"
        "NEG=-5\n"
        "WORD=abc\n"
        "@USE shared\n"
        "[ CONNECTION   Main ]\n"
        "LATER=never\n"
        "[CONNECTION base]\n"
        "HOST=dbhost\n"
        "[shared]\n"
        "FROMSHARED=yes\n"
        "[DEFAULT]\n"
        "FALLBACK=dflt\n"
        "FORCED=dflt\n"
        "[included]\n"
        "@INCLUDE ${HOME}/extra.ini, main, 5\n");
  write(dir.file("extra.ini"),
        "[included]\n"
        "ARGS=${1}-${2}-${3}!\n");
  EnvScope env("CORVANE", ("SUPPORT: " + dir.path() + " APITrace: 2").c_str());
  EnvScope home("HOME", dir.path().c_str());
  // BARE has no = and gives 0; HASH has one, but its value is cut at the # and gives 1. In ARGS
  // the words after the included file's name replace ${1} and ${2}, and ${3} becomes empty:
  // main-5-! has 8 characters, so the result is 9.
  struct Case {
    const char* section;
    const char* key;
    int occurrence;
    int result;
    const char* value;
  } cases[] = {
      {"connection main", "TIMEOUT", 1, 3, "30"},
      {"CONNECTION MAIN", "FORCED", 1, 5, "over"},
      {"connection main", "NAME", 1, 4, "a'b"},
      {"connection main", "BARE", 1, 0, ""},
      {"connection main", "BAD", 1, -105, ""},
      {"connection main", "MULTI", 2, 4, "two"},
      {"connection main", "MULTI", 3, -104, ""},
      {"connection main", "HASH", 1, 1, ""},
      {"connection main", "QUOTED", 1, 4, "x  "},
      {"connection main", "HOST", 1, 7, "dbhost"},
      {"connection main", "PORT", 1, 5, "5000"},
      {"connection main", "SELF", 1, 1, ""},
      {"connection main", "FROMSHARED", 1, 4, "yes"},
      {"connection main", "LATER", 1, -104, ""},
      {"connection main", "FALLBACK", 1, 5, "dflt"},
      {"connection mainx", "FALLBACK", 1, 5, "dflt"},
      {"connection mainx", "TIMEOUT", 1, -104, ""},
      {"no such section", "FORCED", 1, 5, "over"},
      {"Trace", "APITrace", 1, 2, "2"},  // CORVANE wins over every section
      {"included", "ARGS", 1, 9, "main-5-!"},
      {"included", "NOTTHERE", 1, -104, ""},
      {nullptr, "FALLBACK", 1, 5, "dflt"},
  };
  for (const Case& c : cases) {
    Got g = get(c.section, c.key, c.occurrence);
    EXPECT_EQ(g.result, c.result) << c.section << "/" << c.key;
    EXPECT_EQ(g.value, c.value) << c.section << "/" << c.key;
  }
  // A small buffer cuts the value and the result counts what was stored, 3 for ab. Without a
  // buffer it is the size needed, 4 for abc.
  char small[3];
  EXPECT_EQ(CliConfigGet(small, sizeof small, "connection main", "WORD", 1), 3);
  EXPECT_STREQ(small, "ab");
  EXPECT_EQ(CliConfigGet(nullptr, 0, "connection main", "WORD", 1), 4);

  // A value of zero or more is its own result, so TIMEOUT returns 30. A negative value would look
  // like an error, so the text's length plus one is returned: -2147483647 has 11 characters and
  // gives 12.
  struct Int {
    const char* key;
    int result, value;
  } ints[] = {
      {"TIMEOUT", 30, 30}, {"BIG", -106, 0}, {"SMALL", 12, -2147483647}, {"NEG", 3, -5},
      {"WORD", -106, 0},   {"BARE", 0, 0},   {"NOTTHERE", -104, 0},
  };
  for (const Int& c : ints) {
    int32_t v = 99;
    EXPECT_EQ(CliConfigGetInt(&v, "connection main", c.key), c.result) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
}

TEST_F(Settings, FileErrorsCyclesAndTheCache) {
  EnvScope d("CLITEST_DIR", dir.path().c_str());
  // a.ini and b.ini include each other, and sections s and t of c.ini use each other. Both loops
  // must end in -105 instead of running on.
  write(dir.file("a.ini"), "@INCLUDE ${CLITEST_DIR}/b.ini\n[s]\nK=a\n");
  write(dir.file("b.ini"), "@INCLUDE ${CLITEST_DIR}/a.ini\n");
  write(dir.file("c.ini"), "[s]\n@USE t\n[t]\n@USE s\n");
  write(dir.file("open.ini"), "[s]\nK=1\nL='open\n");
  write(dir.file("one.ini"), "[s]\nK=last line without feed");
  write(dir.file("inc.ini"), "[s]\nA=1\n@INCLUDE ${CLITEST_DIR}/missing.ini\nK=2\n");
  std::string a = dir.file("a.ini"), c = dir.file("c.ini"), open = dir.file("open.ini"),
              one = dir.file("one.ini");
  char out[kCliIniArgSize];
  EXPECT_EQ(CliIniFileGet(out, a.c_str(), "s", "K"), -105);
  EXPECT_EQ(CliIniFileGet(out, c.c_str(), "s", "K"), -105);
  EXPECT_EQ(CliIniFileGet(out, open.c_str(), "s", "K"), -105);
  EXPECT_EQ(CliIniFileGet(out, one.c_str(), "s", "K"), 23);
  EXPECT_STREQ(out, "last line without feed");
  EXPECT_EQ(CliIniFileGet(out, dir.file("none.ini").c_str(), "s", "K"), -102);
  // A stands before the failing @INCLUDE and is still found; K comes after it and gets the
  // include's error. The unclosed quote in open.ini acts differently: it spoils the lookup of K
  // although K stands above it.
  EXPECT_EQ(CliIniFileGet(out, dir.file("inc.ini").c_str(), "s", "A"), 2);
  EXPECT_EQ(CliIniFileGet(out, dir.file("inc.ini").c_str(), "s", "K"), -102);
  EXPECT_EQ(CliIniFileGet(nullptr, one.c_str(), "s", "K"), -4);
  EXPECT_EQ(CliIniFileGet(out, one.c_str(), "", "K"), -103);
  EXPECT_EQ(CliIniFileGet(out, one.c_str(), "s", nullptr), -104);

  // Read once per process: a change is not seen.
  write(one, "[s]\nK=changed\n");
  EXPECT_EQ(CliIniFileGet(out, one.c_str(), "s", "K"), 23);

  // Without SUPPORT there is no settings file, not one at the root.
  EnvScope env("CORVANE", "APITrace: 1");
  EXPECT_EQ(get("Trace", "Other").result, -102);
  EnvScope env2("CORVANE", ("SUPPORT: '" + std::string(243, 'x') + "'").c_str());
  EXPECT_EQ(get("Trace", "Other").result, -102);
}

TEST_F(Settings, EnvironmentList) {
  // Names match in either letter case, and a word without a colon, such as junk, is passed over.
  // Within quotes a doubled quote counts as one.
  struct Case {
    const char* list;
    const char* key;
    int result;
    const char* value;
  } cases[] = {
      {"SUPPORT: /etc/cfg APITrace: 2", "apitrace", 2, "2"},
      {"SUPPORT: '/opt/my db' X:1", "SUPPORT", 11, "/opt/my db"},
      {"A:'it''s'", "A", 5, "it's"},
      {"junk A : v", "a", 2, "v"},
      {"A:1", "B", -104, ""},
      {"", "A", -4, ""},
  };
  for (const Case& c : cases) {
    char out[kCliIniArgSize] = "junk";
    EXPECT_EQ(CliEnvValueGet(out, sizeof out, c.list, c.key), c.result) << c.list;
    EXPECT_STREQ(out, c.value) << c.list;
  }
}

TEST_F(Settings, KeyValueList) {
  std::string long256 = "K=" + std::string(256, 'v'), long257 = "K=" + std::string(257, 'v');
  // Here success is 0, not a length. A bare value loses the blanks around it, a quoted one keeps
  // those inside, and the longest value accepted is 256 characters.
  struct Case {
    std::string list;
    const char* key;
    int result;
    std::string value;
  } cases[] = {
      {"DSN=x; UID = 'a b' ;PWD=", "uid", 0, "a b"},
      {"DSN=x; UID = 'a b' ;PWD=", "PWD", 0, ""},
      {"DSN=x;;;PWD=s ", "pwd", 0, "s"},
      {"DSN;UID=u", "dsn", 0, ""},
      {"A=' x ' ", "a", 0, " x "},
      {"DSN x", "dsn", -105, ""},
      {"A='open", "a", -106, ""},
      {long256, "k", 0, std::string(256, 'v')},
      {long257, "k", -106, ""},
      {"A=1", "B", -104, ""},
      {"", "A", -104, ""},
  };
  for (const Case& c : cases) {
    char out[kCliIniArgSize] = "junk";
    EXPECT_EQ(CliKeyValueGet(out, c.list.c_str(), c.key), c.result) << c.list;
    EXPECT_EQ(std::string(out), c.value) << c.list;
  }
  EXPECT_EQ(CliKeyValueGet(nullptr, "A=1", "A"), -1);
}

}  // namespace
