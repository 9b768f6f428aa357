// The script text: include expansion, recursion and depth, the error record
// and the line map.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "loader/base/tests/tempdir.h"
#include "loader/script/script.h"

using namespace loader;

namespace {

// Runs in a scratch folder: include names are relative to the current one.
class ScriptText : public testing::Test {
 protected:
  // The old folder is saved before chdir because TearDown needs it to go back. A failed ASSERT
  // here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.str().c_str()), 0);
  }
  void TearDown() override {
    // The loaded text belongs to the process, not to the fixture: the calls take no object, so a
    // text left behind would be visible to the next test.
    ClearScriptText();
    ASSERT_EQ(chdir(old_), 0);
  }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string Expanded() {
    // The buffer is one byte longer than the reported length. The string is then cut to the count
    // CopyScriptText returns, so the spare byte does not reach the comparison.
    std::string text(static_cast<size_t>(GetScriptTextLength()) + 1, '\0');
    int64_t n = CopyScriptText(text.data());
    text.resize(static_cast<size_t>(n));
    return text;
  }

  loader_test::TempDir dir_;
  char old_[PATH_MAX];
};

}  // namespace

TEST_F(ScriptText, IncludeTable) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // main.ctl is loaded
    int result;
    std::string text;  // when done
  };
  std::string chain64, chain65;
  // The refused rows show that a cycle is found by file and not by spelling: "./a" and
  // "../<scratch folder>/a" both lead back to "a". Two includes side by side are no cycle, because
  // the first "a" is finished before the second starts. The Part.txt row needs a file system that
  // tells case apart.
  const std::vector<Case> cases = {
      {"insertion", {{"main.ctl", "a\n#include @part2.txt\nz\n"}, {"part2.txt", "b\nc\n"}}, 1,
       "a\nb\nc\nz\n"},
      {"extra blanks and case",
       {{"main.ctl", "a\n  #INCLUDE   @x.txt  \nz\n"}, {"x.txt", "b\n"}}, 1, "a\nb\nz\n"},
      {"no @ is an ordinary line", {{"main.ctl", "#include x.txt\n"}, {"x.txt", "b\n"}}, 1,
       "#include x.txt\n"},
      {"nested", {{"main.ctl", "#include @a\nz"}, {"a", "#include @b\na\n"}, {"b", "b\n"}}, 1,
       "b\na\nz"},
      {"empty include removes the line", {{"main.ctl", "a\n#include @e\nz\n"}, {"e", ""}}, 1,
       "a\nz\n"},
      {"last line without its line feed",
       {{"main.ctl", "#include @a\nz\n"}, {"a", "x"}}, 1, "x\nz\n"},
      {"same name in another case is another file",
       {{"main.ctl", "#include @Part.txt\n"}, {"Part.txt", "#include @part.txt\nP\n"},
        {"part.txt", "p\n"}},
       1, "p\nP\n"},
      {"a file included twice side by side",
       {{"main.ctl", "#include @a\n#include @a\n"}, {"a", "x\n"}}, 1, "x\nx\n"},
      {"main includes itself", {{"main.ctl", "#include @main.ctl\n"}}, 2, ""},
      {"included file includes itself", {{"main.ctl", "#include @a\n"}, {"a", "#include @a\n"}}, 2,
       ""},
      {"cycle through ./", {{"main.ctl", "#include @a\n"}, {"a", "#include @./a\n"}}, 2, ""},
      {"two files through other spellings",
       {{"main.ctl", "#include @a\n"}, {"a", "#include @./b\n"}, {"b", "#include @../" +
                                                                       dir_.str().substr(dir_.str().rfind('/') + 1) +
                                                                       "/a\n"}},
       2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, text] : c.files) Write(name, text);
    EXPECT_EQ(LoadScriptText("main.ctl"), c.result);
    if (c.result == 1) {
      EXPECT_EQ(Expanded(), c.text);
    } else {
      EXPECT_EQ(GetScriptTextLength(), 0);
    }
    // The files of a row are removed so that an include of a later row cannot be satisfied by a
    // leftover.
    for (const auto& f : c.files) remove(f.first.c_str());
  }
}

TEST_F(ScriptText, DepthOfSixtyFourAndNoMore) {
  // main.ctl includes f1, f1 includes f2 and so on to the last file, which holds "end". 64 files
  // below main.ctl pass; the 65th gives the same status as a cycle. The second round rewrites f64
  // so that it includes f65.
  for (int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    Write("main.ctl", "#include @f1\n");
    for (int i = 1; i <= depth; ++i)
      Write("f" + std::to_string(i), i < depth ? "#include @f" + std::to_string(i + 1) + "\n"
                                               : std::string("end\n"));
    EXPECT_EQ(LoadScriptText("main.ctl"), depth == 64 ? kScriptTextDone : kScriptTextRecursive);
    if (depth == 64) {
      EXPECT_EQ(Expanded(), "end\n");
    }
  }
}

TEST_F(ScriptText, ErrorRecord) {
  char text[512];
  EXPECT_EQ(LoadScriptText("missing.ctl"), kScriptTextFailed);
  const char* path = nullptr;
  EXPECT_EQ(GetScriptTextError(&path), 1);
  EXPECT_STREQ(path, "missing.ctl");
  FormatScriptTextError(text, sizeof text);
  EXPECT_STREQ(text, "Error opening 'missing.ctl'");

  Write("main.ctl", "a\n#include @gone.txt\n");
  EXPECT_EQ(LoadScriptText("main.ctl"), kScriptTextFailed);
  FormatScriptTextError(text, sizeof text);
  EXPECT_STREQ(text, "Error opening 'gone.txt'");
  EXPECT_EQ(GetScriptTextLength(), 0);

  ASSERT_EQ(mkdir("folder", 0700), 0);  // opens, but cannot be read
  Write("main.ctl", "a\n#include @folder\n");
  EXPECT_EQ(LoadScriptText("main.ctl"), kScriptTextFailed);
  FormatScriptTextError(text, sizeof text);
  EXPECT_STREQ(text, "Error reading 'folder'");

  Write("main.ctl", "a\n");
  EXPECT_EQ(LoadScriptText("main.ctl"), kScriptTextDone);
  // A load that succeeds also clears the record of the failure before it.
  EXPECT_EQ(GetScriptTextError(&path), 0);
  FormatScriptTextError(text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST_F(ScriptText, LineMap) {
  Write("main.ctl", "m1\n#include @inc\nm3\n");
  Write("inc", "i1\ni2\ni3\n");
  ASSERT_EQ(LoadScriptText("main.ctl"), kScriptTextDone);
  struct Row {
    int global;
    const char* file;
    int line;
  };
  const Row rows[] = {{0, "main.ctl", 0}, {1, "inc", 0}, {3, "inc", 2}, {4, "main.ctl", 2},
                      {99, "main.ctl", 2}, {-1, "main.ctl", 2}};
  for (const Row& r : rows) {
    int line = -1;
    EXPECT_STREQ(GetLineOrigin(r.global, &line), r.file) << r.global;
    EXPECT_EQ(line, r.line) << r.global;
  }
  int line = 0;
  // Scanner lines count from 1, so 4 is i3, the third line of inc.
  EXPECT_STREQ(GetScannerLineOrigin(4, &line), "inc");
  EXPECT_EQ(line, 3);
  EXPECT_STREQ(GetScannerLineOrigin(5, &line), "main.ctl");
  EXPECT_EQ(line, 3);

  // A physical line of more than 16,383 bytes is two lines of the text.
  Write("main.ctl", std::string(20000, 'x') + "\nnext\n");
  ASSERT_EQ(LoadScriptText("main.ctl"), kScriptTextDone);
  EXPECT_EQ(Expanded(), std::string(20000, 'x') + "\nnext\n");
  EXPECT_STREQ(GetLineOrigin(1, &line), "main.ctl");
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(GetLineOrigin(2, &line), "main.ctl");
  EXPECT_EQ(line, 2);
  EXPECT_STREQ(GetScannerLineOrigin(2, &line), "main.ctl");
  EXPECT_EQ(line, 3);  // the split line counts twice

  ClearScriptText();
  EXPECT_EQ(GetLineOrigin(0, &line), nullptr);
  // Without a loaded text the scanner's own number comes back unchanged.
  EXPECT_STREQ(GetScannerLineOrigin(6, &line), "");
  EXPECT_EQ(line, 6);
}
