/*
 * Checks the text streams that collect into a string, a growing or fixed buffer, a file and an
 * array of lines. Pieces go in through AddString, plain or formatted, and the tests compare the
 * collected result. The file stream accepts text just between a successful OpenFile and CloseFile,
 * and the array stream starts afresh with Init.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"

namespace {

TEST(TextStreamTest, StringAndFastStreams) {
  CStrTextStream s;
  s.AddString(CString("a"));
  s.AddString("%s", "b");
  EXPECT_STREQ(s.GetString(), "ab");
  // The copy has its own text: adding to it leaves the original at "ab".
  CStrTextStream copy(s);
  copy.AddString(CString("c"));
  EXPECT_STREQ(s.GetString(), "ab");
  EXPECT_STREQ(copy.GetString(), "abc");

  // Starts at 2 and doubles, so the 200 characters pass through several growth steps; 2 doubled
  // seven times is 256.
  CFastStrTextStream grow(2, -1);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(grow.AddString(CString("xy")));
  std::string want;
  for (int i = 0; i < 100; ++i) want += "xy";
  EXPECT_EQ(std::string(grow.GetString()), want);
  // Without growth a text that does not fit is dropped, yet answered true.
  CFastStrTextStream fixed(4, 0);
  EXPECT_TRUE(fixed.AddString(CString("ab")));
  EXPECT_TRUE(fixed.AddString(CString("cdef")));
  EXPECT_STREQ(fixed.GetString(), "ab");
}

TEST(TextStreamTest, FileStreamWritesCrLf) {
  CFileTextStream f;
  EXPECT_FALSE(f.AddString(CString("lost")));
  CString name = MakeTempFileName("sttxt");
  ASSERT_FALSE(name.IsEmpty());
  ::unlink(name);
  ASSERT_TRUE(f.OpenFile(name, CFile::modeCreate | CFile::modeWrite));
  EXPECT_TRUE(f.AddString(CString("one\ntwo")));
  EXPECT_TRUE(f.AddString("%d\n", 3));
  // Closed before reading back, so that the whole text is in the file.
  EXPECT_TRUE(f.CloseFile());
  EXPECT_FALSE(f.AddString(CString("after")));
  std::ifstream in(name.GetString(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Read in binary mode to see the carriage returns. "two" and "3" join because no line break is
  // added between pieces.
  EXPECT_EQ(bytes.str(), "one\r\ntwo3\r\n");
  ::unlink(name);

  CFileTextStream missing;
  EXPECT_FALSE(missing.OpenFile("/no/such/dir/log.txt", CFile::modeCreate | CFile::modeWrite));
  EXPECT_NE(missing.GetOpenError().m_cause, CFileException::none);
  // The failed open keeps the system's error code, and the stream goes on refusing text.
  EXPECT_EQ(missing.GetOpenError().m_lOsError, ENOENT);
  EXPECT_FALSE(missing.AddString(CString("x")));
}

TEST(TextStreamTest, ArrayStreamLinesAndJoinedText) {
  const struct {
    std::vector<const char*> pieces;
    std::vector<const char*> lines;
    bool closed;
    const char* joined;
  } cases[] = {
      {{"a\nb\n"}, {"a\n", "b\n"}, true, "a\r\nb\r\n"},
      {{"abc", "def\n"}, {"abcdef\n"}, true, "abcdef\r\n"},
      // A text without a line feed starts a new line; every character stays.
      {{"x", "y"}, {"x", "y"}, false, "x\r\ny\r\n"},
      {{""}, {"\n"}, true, "\r\n"},
      {{"a\n", ""}, {"a\n", ""}, false, "a\r\n\r\n"},
      {{"a\n", "", ""}, {"a\n", ""}, false, "a\r\n\r\n"},
      {{"a", "", "b\nc"}, {"ab\n", "c"}, false, "ab\r\nc\r\n"},
      {{"p", "q\n\nr\n"}, {"pq\n", "\n", "r\n"}, true, "pq\r\n\r\nr\r\n"},
      {{"\n\n"}, {"\n", "\n"}, true, "\r\n\r\n"},
      {{}, {}, true, ""},
  };
  for (const auto& c : cases) {
    CArrayTextStream s;
    s.Init(16);
    // For "a", "", "b\nc" the open line "a" takes up "b" and its line feed to become "ab\n"; "c"
    // then opens the next line.
    for (const char* p : c.pieces) EXPECT_TRUE(s.AddString(CString(p)));
    const CStringArray* lines = s.GetStringArray();
    std::vector<std::string> got;
    for (INT_PTR i = 0; i < lines->GetSize(); ++i) got.push_back(lines->GetAt(i).str());
    std::vector<std::string> want(c.lines.begin(), c.lines.end());
    EXPECT_EQ(got, want) << c.joined;
    // Starts with text to show that the joined string replaces it rather than being appended.
    CString joined("old");
    EXPECT_TRUE(s.GetWholeString(joined));
    EXPECT_EQ(joined, c.joined);
  }
  CArrayTextStream s;
  s.AddString(CString("left\nopen"));
  // Init must forget the open line as well as the stored ones; otherwise "z\n" would be joined to
  // "open".
  s.Init(4);
  EXPECT_EQ(s.GetStringArray()->GetSize(), 0);
  s.AddString(CString("z\n"));
  EXPECT_EQ(s.GetStringArray()->GetAt(0), "z\n");
}

}  // namespace
