// Languages and colouring: the built-in lists, the keyword search and its
// prefix rule, and a table of lines with their colour classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worksheet/editor/sqllang.h"
#include "worksheet/editor/sqltext.h"

namespace {

using namespace sqleditor;

// A line's classes as digits ("select a=1" -> "5555550000").
std::string Classes(const std::string& line, unsigned language, bool startsInComment = false, bool* ends = nullptr) {
  auto l = MakeLanguage(language);
  // One element longer than the line, so c.data() has storage behind it even for an empty line.
  // Only the first line.size() classes are read.
  std::vector<uint8_t> c(line.size() + 1);
  bool end = ColourLine(line, startsInComment, l.get(), c.data());
  if (ends != nullptr) *ends = end;
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) out += static_cast<char>('0' + c[i]);
  return out;
}

TEST(SqlLanguage, BuiltInSetsAndLists) {
  auto sql = MakeLanguage(1), c = MakeLanguage(3), script = MakeLanguage(4), plain = MakeLanguage(0);
  EXPECT_EQ(sql->Keywords().GetCount(), 151);
  EXPECT_EQ(c->Keywords().GetCount(), 33);
  EXPECT_EQ(script->Keywords().GetCount(), 17);
  EXPECT_EQ(plain->Keywords().GetCount(), 0);
  EXPECT_EQ(MakeLanguage(2)->Keywords().GetCount(), 0);
  // A word already listed is refused with -1. A new one gives 152, the 151 built-in words plus
  // one, so the result is the new count and not the word's sorted position.
  EXPECT_EQ(sql->AddKeyword("SUBSTRING"), -1);
  EXPECT_EQ(sql->AddKeyword("MYWORD"), 152);
  // Sorted in plain byte order.
  for (int i = 1; i < sql->Keywords().GetCount(); ++i)
    EXPECT_LT(sql->Keywords().Get(i - 1), sql->Keywords().Get(i)) << i;
  EXPECT_FALSE(sql->m_caseSensitive);
  EXPECT_TRUE(c->m_caseSensitive);
  for (char b : std::string(";(){}[]*.,<>/ '\"\t")) EXPECT_TRUE(sql->IsDelimiter(static_cast<uint8_t>(b))) << b;
  EXPECT_FALSE(sql->IsDelimiter('='));
  EXPECT_TRUE(c->IsDelimiter('='));
  EXPECT_TRUE(c->IsEscape('\\'));
  EXPECT_FALSE(sql->IsEscape('\\'));
  EXPECT_FALSE(plain->IsDelimiter(' '));
  EXPECT_TRUE(plain->IsDigit('7'));
  // Byte 0 needs its own check, as a lookup in the style of strchr would find the terminating NUL
  // of the delimiter string and answer true.
  EXPECT_FALSE(sql->IsDelimiter(0));
}

TEST(SqlLanguage, KeywordSearchTakesThePrefixTheSearchMeetsFirst) {
  struct Case {
    std::vector<const char*> words;
    const char* text;
    const char* found;  // null: none
  } cases[] = {
      // Two entries: the first probe is the longer one.
      {{"CHAR", "CHAR VARYING"}, "char varying(5)", "CHAR VARYING"},
      // Three: the first probe is CHAR, which matches (a blank follows).
      {{"A", "CHAR", "CHAR VARYING"}, "char varying(5)", "CHAR"},
      {{"CHAR", "CHAR VARYING"}, "charx", nullptr},
      {{"CHAR", "CHAR VARYING"}, "char_", nullptr},
      {{"CHAR"}, "char\xC3\xA9", nullptr},  // a UTF-8 letter follows
      {{}, "char", nullptr},
  };
  // A match ends the search even when a longer keyword would fit too. Adding "A" to the list
  // therefore changes the answer for the same text, since it moves the first probe from CHAR
  // VARYING to CHAR.
  for (const Case& c : cases) {
    CLanguageSetup l;
    for (const char* w : c.words) l.AddKeyword(w);
    int k = l.FindKeyword(c.text, false);
    if (c.found == nullptr) {
      EXPECT_EQ(k, -1) << c.text;
    } else {
      // This must stop the test on -1, because k is used as an index next.
      ASSERT_GE(k, 0) << c.text;
      EXPECT_EQ(l.Keywords().Get(k), c.found) << c.text;
    }
  }
  auto sql = MakeLanguage(1);
  EXPECT_EQ(sql->Keywords().Get(sql->FindKeyword("log10 ", false)), "LOG10");
  // With true the case must match. The lower-case "if" is a keyword of language 3, as the
  // colouring table shows, so "IF" finds nothing.
  EXPECT_EQ(MakeLanguage(3)->FindKeyword("IF", true), -1);
}

// In the expected strings 0 is plain, 1 a quoted string, 2 a delimiter, 3 a number, 4 a comment
// and 5 a keyword. There is one digit per byte, so a two-byte UTF-8 letter takes two.
TEST(SqlColouring, LinesAsClassStrings) {
  struct Case {
    unsigned language;
    const char* line;
    const char* classes;
  } cases[] = {
      {1, "select a=1", "5555550000"},
      {1, "SeLeCt", "555555"},
      {1, "selected", "00000000"},
      {1, "x_select", "00000000"},
      {1, "a = 1", "00003"},
      {1, "123abc def", "3333330000"},
      {1, " LOG10", "055553"},
      {1, "'it''s'", "1111111"},
      {1, "x -- a 'b'", "0044444444"},
      {1, "/* x */", "2200022"},
      {1, "f(1,2);", "0232322"},
      {1, "select\xC3\xA9", "00000000"},  // a UTF-8 letter ends no keyword
      {1, "char varying", "555500000000"},  // CHAR is met first
      {3, "\"a\\\"b\" x", "11111100"},
      {3, "if (a) // c", "55020204444"},
      {3, "x /* c */ y", "00444444400"},
      {4, "var x = 10;", "55500020332"},
      {0, "12 ab", "33333"},
      {0, "ab 12", "00000"},
  };
  // In language 1 "=" is no delimiter, so "a=1" is one plain word (000), while the blank in "a =
  // 1" lets the 1 start a number (3).
  for (const Case& c : cases) EXPECT_EQ(Classes(c.line, c.language), c.classes) << c.line;
  bool ends = false;
  EXPECT_EQ(Classes("a /* b", 3, false, &ends), "004444");
  EXPECT_TRUE(ends);
  EXPECT_EQ(Classes("b */ c", 3, true, &ends), "444400");
  EXPECT_FALSE(ends);
  EXPECT_EQ(Classes("still in", 3, true, &ends), "44444444");
  EXPECT_TRUE(ends);
}

TEST(SqlColouring, ABlockCommentPropagatesAsLinesArePrepared) {
  CText t;
  t.SetText("int a; /* open\r\nmiddle\r\nend */ int b;\r\nint c;");
  t.SetLanguage(MakeLanguage(3));
  auto row = [&](uint32_t i) {
    std::string out;
    const CLine* l = t.GetLine(i);
    for (uint32_t k = 0; k < l->Length(); ++k) out += static_cast<char>('0' + l->Classes()[k]);
    return out;
  };
  EXPECT_EQ(row(1), "444444");
  EXPECT_EQ(row(2), "4444440555002");
  EXPECT_EQ(row(3), "555002");
  // Closing the comment on the first line: the lines below follow as they
  // are prepared, top down.
  t.DeleteChars(0, 7, 9);
  for (uint32_t i = 0; i < t.GetLineCount(); ++i) t.PrepareLine(i);
  EXPECT_EQ(row(1), "000000");
  EXPECT_EQ(row(2), "0000220555002");
}

}  // namespace
