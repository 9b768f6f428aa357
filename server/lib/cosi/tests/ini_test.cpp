/*
 * Runs the settings lookups against real files and compares both the returned code and the buffer.
 * The Ini fixture writes corvane.ini into a temporary folder, names that folder in a SUPPORT token
 * given to harness_setenv, and reads items back through get. The token parser and the error texts
 * are tested directly, without a file. Lookups that should end the process run as exit tests, and
 * the permission check runs in a forked child, so neither disturbs the runner.
 */
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/lib/cosi/wdbini.h"

namespace {

// Since each lookup loads the file anew, a test may call write_ini or use_env repeatedly and the
// next get sees the change.
class Ini : public ::testing::Test {
 protected:
  void SetUp() override { use_env(""); }
  // The line names this fixture's folder, so it must not outlast the test.
  void TearDown() override { harness_setenv(nullptr); }
  // Replaces the whole line, so SUPPORT is put in front again each time; without it a lookup ends
  // the process with code 3.
  void use_env(const std::string& extra) { harness_setenv(("SUPPORT:" + dir_.path() + " " + extra).c_str()); }
  void write_ini(const std::string& text) {
    // Binary mode keeps \r and NUL bytes as written. The temporary stream closes at the end of the
    // statement, so the text is on disk before the next lookup.
    std::ofstream(dir_.file("corvane.ini"), std::ios::binary) << text;
  }
  std::string get(const char* section, const char* item, int64_t* rc, size_t size = 64) {
    // The filler holds no terminator, so an empty result shows that the lookup cleared the buffer
    // itself.
    std::string buf(size, 'x');
    *rc = WdbIniStringGet("corvane.ini", section, item, buf.data(), size);
    return buf.c_str();
  }
  TempDir dir_;
};

// Keys match whole and in either case: SUPPORTX does not answer for SUPPORT. A key inside a quoted
// value is skipped, and an unclosed quote runs to the end of the line.
TEST(CorvaneLine, TokenGrammar) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"SUPPORT:'C:/My Folder' TraceFileName:x.trc", "SUPPORT", "C:/My Folder"},
      {"SUPPORT:'C:/My Folder' TraceFileName:x.trc", "tracefilename", "x.trc"},
      {"SUPPORT : /opt/corvane", "SUPPORT", "/opt/corvane"},
      {"SUPPORTX:/a SUPPORT:/b", "SUPPORT", "/b"},
      {"SUPPORTX:/a", "SUPPORT", ""},
      {"XSUPPORT:/a", "SUPPORT", ""},
      {"A:\"x SUPPORT:/no\" SUPPORT:/yes", "SUPPORT", "/yes"},
      {"  A:1   B:\"two words\"  C:3", "B", "two words"},
      {"A:1 B:'unterminated value", "B", "unterminated value"},
      {"A:", "A", ""},
      {"A", "A", ""},
      {"", "A", ""},
      {"SUPPORT /x", "SUPPORT", ""},
  };
  for (const auto& c : cases) {
    char buf[64] = "junk";
    int64_t n = GetCorvaneParamter(c.line, c.key, buf, sizeof buf);
    EXPECT_STREQ(buf, c.value) << c.line;
    EXPECT_EQ(n, static_cast<int64_t>(strlen(c.value))) << c.line;
  }
  // Four bytes hold three characters and the terminator. The value is cut and the length returned
  // is that of the cut text, 3, not 6.
  char small[4];
  EXPECT_EQ(GetCorvaneParamter("K:abcdef", "K", small, sizeof small), 3);
  EXPECT_STREQ(small, "abc");
}

// The first match wins, for items (dup gives "first") and for sections: the second [main] is not
// merged, so "later" is not found. A lone \r ends a line, and blanks inside the brackets belong to
// the name, so "Blank" and " Blank" differ.
TEST_F(Ini, FileGrammar) {
  write_ini(
      "MaxUsers = 99\n"
      "[ Blank]\n"
      "a=1\n"
      "[Main] trailing text\r\n"
      "; comment\n"
      "# comment\n"
      "\n"
      "  MaxUsers = 25\n"
      "Max Users = 7\n"
      "quoted = \"C:/x y\"  \n"
      "half=\"open\n"
      "tabbed=12\t# the rest\n"
      "empty=\n"
      "\tindented=yes\r"
      "name\twith=tab\n"
      "dup=first\n"
      "dup=second\n"
      "[main]\n"
      "later=never\n"
      "[NoItems]\n"
      "this line has no equals sign\n"
      "a=1\n"
      "[Other]\n"
      "k=v\n");
  struct Case {
    const char* section;
    const char* item;
    int64_t rc;
    const char* value;
  } cases[] = {
      {"Main", "maxusers", 2, "25"},
      {"MAIN", "Max Users", -3, ""},
      {"Main", "quoted", 6, "C:/x y"},
      {"Main", "half", 4, "open"},
      {"Main", "tabbed", 2, "12"},
      {"Main", "empty", 0, ""},
      {"Main", "indented", 3, "yes"},
      {"Main", "name\twith", 3, "tab"},
      {"Main", "dup", 5, "first"},
      {"Main", "later", -3, ""},
      {"Main", "k", -3, ""},
      {"Blank", "a", -2, ""},
      {" Blank", "a", 1, "1"},
      {"NoItems", "a", -3, ""},
      {"Other", "k", 1, "v"},
      {"Missing", "k", -2, ""},
  };
  for (const auto& c : cases) {
    int64_t rc = 0;
    std::string v = get(c.section, c.item, &rc);
    EXPECT_EQ(rc, c.rc) << c.section << "/" << c.item;
    EXPECT_EQ(v, c.value) << c.section << "/" << c.item;
  }
  int64_t rc = 0;
  // The value has 6 characters and needs 7 bytes. Unlike GetCorvaneParamter, the file lookup does
  // not cut: one byte short gives an empty buffer and a code.
  EXPECT_EQ(get("Main", "quoted", &rc, 6), "");
  EXPECT_EQ(rc, INI_TOO_LONG);
  EXPECT_EQ(get("Main", "quoted", &rc, 7), "C:/x y");
}

// One line has a long value, another a long name; the items and the section behind them must still
// be found.
TEST_F(Ini, LongLineHidesNothing) {
  std::string big(500, 'z');
  write_ini("[S]\nfirst=1\nlong=" + big + "\nafter=2\n" + std::string(300, 'q') + "=3\n[T]\nx=4\n");
  int64_t rc = 0;
  EXPECT_EQ(get("S", "after", &rc), "2");
  EXPECT_EQ(get("T", "x", &rc), "4");
  EXPECT_EQ(get("S", "long", &rc, 600), big);
  EXPECT_EQ(rc, 500);
  // No piece of the long line reads as an item of its own.
  EXPECT_EQ(get("S", std::string(90, 'z').c_str(), &rc), "");
  // The section exists, so the code must be -3 and not -2.
  EXPECT_EQ(rc, -3);
}

// An override answers even for a section the file lacks, and "-" stands for an empty value with
// length 0.
TEST_F(Ini, EnvironmentOverridesEveryIteminEverySection) {
  write_ini("[S]\nTraceFileName=file.trc\nother=o\n");
  use_env("TraceFileName:x.trc Other:- Long:abcdefghij");
  int64_t rc = 0;
  EXPECT_EQ(get("S", "TRACEFILENAME", &rc), "x.trc");
  EXPECT_EQ(rc, 5);
  EXPECT_EQ(get("Nowhere", "TraceFileName", &rc), "x.trc");
  EXPECT_EQ(get("S", "other", &rc), "");
  EXPECT_EQ(rc, 0);
  // Ten characters need eleven bytes, so an override obeys the same size rule as a file value.
  EXPECT_EQ(get("S", "long", &rc, 10), "");
  EXPECT_EQ(rc, INI_TOO_LONG);
  char buf[64];
  EXPECT_EQ(WdbIniStringGetEx("corvane.ini", "S", "TraceFileName", buf, sizeof buf, false), 8);
  EXPECT_STREQ(buf, "file.trc");
}

// The item is absent from the file, so the 400 characters can come only from the settings line.
TEST_F(Ini, OverrideIsNotCutShort) {
  std::string v(400, 'v');
  use_env("Item:" + v);
  write_ini("[S]\n");
  int64_t rc = 0;
  EXPECT_EQ(get("S", "Item", &rc, 512), v);
  EXPECT_EQ(rc, 400);
}

// Signs are refused, even a plus. Eleven digits pass (00000000012 gives 12) and twelve do not;
// 2147483647 is the largest value. An empty value gives -6, which keeps it apart from a stored 0.
TEST_F(Ini, Integers) {
  write_ini(
      "[N]\nplus=+5\nminus=-5\nzeros=00000000012\ntwelve=123456789012\nempty=\nmax=2147483647\n"
      "over=2147483648\nword=12a\n");
  struct Case {
    const char* item;
    int64_t rc;
  } cases[] = {{"plus", -5},   {"minus", -5}, {"zeros", 12}, {"twelve", -5}, {"empty", -6},
               {"max", 2147483647}, {"over", -5},  {"word", -5},  {"missing", -3}};
  for (const auto& c : cases) EXPECT_EQ(WdbIniIntegerGet("corvane.ini", "N", c.item), c.rc) << c.item;
  EXPECT_EQ(WdbIniIntegerGet("corvane.ini", "X", "plus"), -2);
}

// Root reads every file: the check then runs in a child that has become
// "nobody", so it runs whoever runs the suite.
TEST_F(Ini, UnreadableFileIsAFailure) {
  write_ini("[S]\na=1\n");
  ASSERT_EQ(chmod(dir_.file("corvane.ini").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);  // the folder stays passable
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      // Groups and group id go first, because after setuid the process no longer has the right to
      // change them.
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    }
    int64_t rc = 0;
    bool empty = get("S", "a", &rc).empty();
    // _exit skips the exit handlers and buffered output inherited from the runner; the exit status
    // alone carries the verdict to the parent.
    _exit(empty && rc == INI_LOAD_FAILED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody";
}

TEST_F(Ini, NulByteMakesTheFileDamaged) {
  write_ini(std::string("[S]\r\na=1\n\nb=2") + '\0' + "\n[T]\nc=3\n");
  int64_t rc = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("T", "c", &rc), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, INI_LOAD_FAILED);
  EXPECT_NE(err.find("damaged: line 4 holds a NUL byte"), std::string::npos) << err;
}

// This must return a code, unlike a missing file, which ends the process with code 4.
TEST_F(Ini, FolderInPlaceOfTheFileIsAFailure) {
  // Exists, but cannot be read as a file.
  mkdir(dir_.file("corvane.ini").c_str(), 0700);
  int64_t rc = 0;
  EXPECT_EQ(get("S", "a", &rc), "");
  EXPECT_EQ(rc, INI_LOAD_FAILED);
}

TEST_F(Ini, SizeLimit) {
  int64_t rc = 0;
  write_ini("");
  get("S", "a", &rc);
  EXPECT_EQ(rc, INI_SECTION_NOT_FOUND);
  // The largest accepted size is read.
  std::string head = "[S]\na=1\n";
  write_ini(head + std::string(WDB_INIFILE_MAX - head.size(), ' '));
  EXPECT_EQ(get("S", "a", &rc), "1");
  write_ini("");
  // Extending the empty file fills it with NUL bytes, so exit code 5 instead of INI_LOAD_FAILED
  // shows that the size is judged before the content.
  ASSERT_EQ(truncate(dir_.file("corvane.ini").c_str(), WDB_INIFILE_MAX + 1), 0);
  EXPECT_EXIT(get("S", "a", &rc), ::testing::ExitedWithCode(5),
              "Exit code 5: The size of the initialization file should be less than 16777216");
}

TEST_F(Ini, MissingSettingsEndTheProcess) {
  int64_t rc = 0;
  EXPECT_EXIT(
      {
        harness_setenv(nullptr);
        get("S", "a", &rc);
      },
      ::testing::ExitedWithCode(2), "Exit code 2: Could not find the CORVANE environment variable");
  EXPECT_EXIT(
      {
        harness_setenv(("SUPPORT:" + std::string(1100, 'x')).c_str());
        get("S", "a", &rc);
      },
      ::testing::ExitedWithCode(2), "Exit code 2: The CORVANE environment variable is longer");
  EXPECT_EXIT(
      {
        harness_setenv("SUPPORTX:/tmp");
        get("S", "a", &rc);
      },
      ::testing::ExitedWithCode(3), "Exit code 3: The parameter SUPPORT was not found in the CORVANE environment");
  // The earlier settings changes happened in child processes, so the line from SetUp still holds
  // here; its folder exists but no corvane.ini was written.
  EXPECT_EXIT(get("S", "a", &rc), ::testing::ExitedWithCode(4),
              "Exit code 4: The corvane.ini file was not found at '.*'.  Check the parameter SUPPORT");
}

TEST(IniErrors, Texts) {
  struct Case {
    int64_t code;
    const char* text;
  } cases[] = {
      {0, "Item it had no associated string in f.ini section [sec]"},
      {-1, "f.ini file not found."},
      {-2, "[sec] section was not found in f.ini"},
      {-3, "Item it was not found in section [sec] of f.ini"},
      {-4, "The string associated with item it is too long."},
      {-5, "File f.ini : Section [sec] : Item 'it' has invalid data."},
      {-6, "General error."},
  };
  for (const auto& c : cases) {
    char buf[128];
    IniErrorHandler(c.code, "f.ini", "sec", "it", buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
  }
  char small[8];
  // Eight bytes leave room for seven characters of "f.ini file not found.".
  IniErrorHandler(-1, "f.ini", "sec", "it", small, sizeof small);
  EXPECT_STREQ(small, "f.ini f");
  // A null buffer with a nonzero size must simply return.
  IniErrorHandler(-1, "f.ini", "sec", "it", nullptr, 10);
}

}  // namespace
