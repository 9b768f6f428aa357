// The script scanner: symbols in every mode, put-back misuse, kind names and
// the length limits of the recognisers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader/script/lexer.h"
#include "loader/script/tests/script_test_util.h"

using namespace loader;
using loader::test::Scan;
using loader::test::Sym;
namespace m = loader::test::modes;

namespace {

// One scan in the table: the input, the mode bits it is read under, and the full list of symbols
// it must give. The name only labels a failure. The input is a std::string rather than a char
// pointer because one case holds a NUL byte in the middle and is built with an explicit length of
// 3.
struct LexCase {
  const char* name;
  std::string input;
  unsigned modes;
  // Each list closes either with kind 1, the end of input, or with a negative entry that nothing
  // follows. The text of a negative entry is what the symbol held when scanning failed: "12E " has
  // no digits after the exponent and ends as -3 with the text "1".
  std::vector<Sym> expected;  // kind < 0: the lexical error state, negated
};

// The modes hold for the whole input unless kFirstOnly is added. Under kNull alone "xy z" gives
// two NULL strings, while "a  b\tc; x" under kSql with kFirstOnly gives one SQL text and then x as
// a plain identifier. In word mode the line matters too: in "name ,\n," the comma beside the name
// is a delimiter (63), and the one on the next line is the ordinary comma (35).
const std::vector<LexCase>& Cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<LexCase> cases = {
      {"longest keyword", "SKIPIF", 0, {{51, "SKIPIF"}, {1, ""}}},
      {"keyword prefix of identifier", "SKIPX", 0, {{2, "SKIPX"}, {1, ""}}},
      {"keyword as typed", "skip", 0, {{47, "skip"}, {1, ""}}},
      {"two-character operator", "<=", 0, {{84, "<="}, {1, ""}}},
      {"operator then lone =", "< =", 0, {{83, "<"}, {63, "="}, {1, ""}}},
      {"not and not-equal", "!a != b", 0, {{89, "!"}, {2, "a"}, {82, "!="}, {2, "b"}, {1, ""}}},
      {"sign is its own symbol", "-5", 0, {{59, "-"}, {3, "5"}, {1, ""}}},
      {"float with signed exponent", "1.5e+10", 0, {{4, "1.5e+10"}, {1, ""}}},
      {"exponent of three digits", "1e1234", 0, {{4, "1e123"}, {3, "4"}, {1, ""}}},
      {"mantissa forms", "5. .5 5.0", 0, {{4, "5."}, {4, ".5"}, {4, "5.0"}, {1, ""}}},
      {"exponent without digits", "12E ", 0, {{-3, "1"}}},
      {"doubled quote", "'it''s'", 0, {{5, "it's"}, {1, ""}}},
      {"empty string", "''x", 0, {{5, ""}, {2, "x"}, {1, ""}}},
      {"0xFF inside a string", "'a\xFF" "b'", 0, {{5, "a\xFF" "b"}, {1, ""}}},
      {"0xFF alone is a delimiter", "\xFF", 0, {{63, "\xFF"}, {1, ""}}},
      {"unclosed comment", "a /* open", 0, {{2, "a"}, {-4, ""}}},
      {"comment ends with **/", "/* x **/ a", 0, {{2, "a"}, {1, ""}}},
      {"final line comment", "a // c", 0, {{2, "a"}, {1, ""}}},
      {"hash then identifier", "#abc", 0, {{95, "#"}, {2, "abc"}, {1, ""}}},
      {"position range", "(10:5)", 0, {{90, "10:5"}, {1, ""}}},
      {"position range with blanks", "( 1 0 : 5 )", 0, {{90, "10:5"}, {1, ""}}},
      {"position range with a comment", "(1/*c*/0:5)", 0, {{90, "10:5"}, {1, ""}}},
      {"no colon, no range", "(10)", 0, {{27, "("}, {3, "10"}, {28, ")"}, {1, ""}}},
      {"ranges off",
       "(10:5)",
       m::kPosOff,
       {{27, "("}, {3, "10"}, {12, ":"}, {3, "5"}, {28, ")"}, {1, ""}}},
      {"word mode: comma same line, next line",
       "name ,\n,",
       m::kWord,
       {{2, "name"}, {63, ","}, {35, ","}, {1, ""}}},
      {"word mode: escapes", "a \\t \\,", m::kWord, {{2, "a"}, {63, "\\t"}, {63, ","}, {1, ""}}},
      {"word mode: hex escape and a bad one",
       "a \\x41 \\xZZ",
       m::kWord,
       {{2, "a"}, {63, "\\x41"}, {-3, "\\"}}},
      {"word mode: backslash before a high byte",
       "a \\\xE9",
       m::kWord,
       {{2, "a"}, {63, "\\\xE9"}, {1, ""}}},
      {"word mode keeps integers, * and PIC",
       "a 5 * PIC x",
       m::kWord,
       {{2, "a"}, {3, "5"}, {29, "*"}, {40, "PIC"}, {2, "x"}, {1, ""}}},
      {"word mode: float read again", "a 1.5", m::kWord, {{2, "a"}, {4, "1.5"}, {1, ""}}},
      {"word mode: ( before a range",
       "a (1:5)",
       m::kWord,
       {{2, "a"}, {90, "1:5"}, {1, ""}}},
      {"word mode: ( before a remapping",
       "a (other:1:5)",
       m::kWord | m::kPosOff,
       {{2, "a"}, {27, "("}, {2, "other"}, {63, ":"}, {3, "1"}, {63, ":"}, {3, "5"}, {63, ")"},
        {1, ""}}},
      {"word mode: ( before *", "a -(*", m::kWord, {{2, "a"}, {63, "-("}, {29, "*"}, {1, ""}}},
      {"word mode: ( before a signed number",
       "a ,(+5",
       m::kWord,
       {{2, "a"}, {63, ","}, {27, "("}, {63, "+"}, {3, "5"}, {1, ""}}},
      {"word mode: ( then a delimiter", "a ,(;", m::kWord, {{2, "a"}, {63, ",(;"}, {1, ""}}},
      {"word mode: ( with an open comment", "a ,( /*", m::kWord, {{2, "a"}, {-4, ","}}},
      {"word mode: ( at the end", "a ,(", m::kWord, {{2, "a"}, {63, ",("}, {1, ""}}},
      {"word mode: comment ends a word", "a ;//x\n", m::kWord, {{2, "a"}, {63, ";"}, {1, ""}}},
      {"quoted file name", "@\"my data.txt\" rest", 0, {{33, "my data.txt"}, {1, ""}}},
      {"file name up to a blank", "@file.txt{ x", 0, {{33, "file.txt{"}, {2, "x"}, {1, ""}}},
      {"lone @", "@ x", 0, {{63, "@"}, {2, "x"}, {1, ""}}},
      {"pipe name", "|\\\\.\\pipe\\a", 0, {{64, "\\\\.\\pipe\\a"}, {1, ""}}},
      {"column name", "s.t.c", 0, {{60, "s.t.c"}, {1, ""}}},
      {"table name", "s.t", 0, {{61, "s.t"}, {1, ""}}},
      {"quoted part", "\"my schema\".t", 0, {{61, "\"my schema\".t"}, {1, ""}}},
      {"empty quoted part", "\"\".t", 0, {{61, "\"\".t"}, {1, ""}}},
      {"spaced dots", "s . t", 0, {{2, "s"}, {63, "."}, {2, "t"}, {1, ""}}},
      {"dotted mode ends a word at the point", ".. x", m::kDotted, {{63, "."}, {63, "."}, {2, "x"}, {1, ""}}},
      {"picture", "\"dd\"\"mm\" x", 0, {{62, "dd\"\"mm"}, {2, "x"}, {1, ""}}},
      {"NULL string quoted", "\"ab c\"", m::kNull, {{50, "ab c"}, {1, ""}}},
      {"NULL string to a blank", "xy z\n", m::kNull, {{50, "xy"}, {50, "z"}, {1, ""}}},
      {"NULL string empty", "\"\"", m::kNull, {{50, ""}, {1, ""}}},
      {"SQL text", "a  b\tc; x", m::kSql | m::kFirstOnly, {{22, "a  b c"}, {2, "x"}, {1, ""}}},
      {"SQL text cut by a brace", "x }", m::kSql, {{-3, "x "}}},
      {"brace block",
       "a{b}c} x",
       m::kBrace | m::kFirstOnly,
       {{31, "a{b}c"}, {8, "}"}, {2, "x"}, {1, ""}}},
      {"brace block at the end", "a{b}", m::kBrace, {{-3, "a{b}"}}},
      {"NUL is a blank", std::string("a\0b", 3), 0, {{2, "a"}, {2, "b"}, {1, ""}}},
  };
  return cases;
}

}  // namespace

// Whole lists are compared, kinds and texts together, so a symbol too many, such as a second one
// made from the tail of "1e1234", fails as surely as a wrong kind.
TEST(ScriptLexer, EdgeCaseTable) {
  for (const LexCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.input, c.modes), c.expected);
  }
}

TEST(ScriptLexer, EndOfInputRepeatsAndLinesCount) {
  auto lex = std::make_unique<CScriptLex>();
  const std::string text = "a\n\n  b\n";
  ASSERT_TRUE(lex->Init(text.data(), static_cast<int64_t>(text.size())));
  EXPECT_EQ(lex->SymbolLine(), 1);
  ASSERT_EQ(lex->Advance(), 0);
  EXPECT_STREQ(lex->Text(), "b");
  EXPECT_EQ(lex->SymbolLine(), 3);
  // The previous symbol keeps its own kind, text and line when the next one is read.
  EXPECT_EQ(lex->PrevKind(), kSymIdent);
  EXPECT_STREQ(lex->PrevText(), "a");
  EXPECT_EQ(lex->PrevLine(), 1);
  // The first pass steps from b over the last line end to the end of input. The other two show
  // that advancing there is no error and stays at the end.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(lex->Advance(), 0);
    EXPECT_EQ(lex->Kind(), kSymEnd);
  }
  // Rewind reads the current symbol again; source capture spans the blanks.
  auto again = std::make_unique<CScriptLex>();
  const std::string t2 = "x  y z";
  ASSERT_TRUE(again->Init(t2.data(), static_cast<int64_t>(t2.size())));
  // The mark is set while x is the current symbol, and the captured source still begins with x.
  again->MarkSource();
  ASSERT_EQ(again->Advance(), 0);
  ASSERT_EQ(again->Advance(), 0);
  char buf[16];
  // After two advances z is current. The copy stops before it and drops the blank in front of it,
  // but keeps both blanks inside: "x  y" is 4 characters.
  EXPECT_EQ(again->CopySource(buf), 4);
  EXPECT_STREQ(buf, "x  y");
  again->Rewind();
  ASSERT_EQ(again->GetSymbol(), 0);
  EXPECT_STREQ(again->Text(), "z");
}

// Kinds without a description must give an empty text, not an error: -1 and 200, but also 31 and
// 90, which the scanner does produce. Keywords and operators begin with a quote mark, so their
// capital form equals the plain one.
TEST(ScriptLexer, TokenKindNames) {
  struct NameCase {
    int kind;
    const char* plain;
    const char* capital;
  };
  const NameCase cases[] = {
      {-1, "", ""},
      {1, "end of file", "End of file"},
      {2, "identifier", "Identifier"},
      {3, "integer constant", "Integer constant"},
      {4, "float constant", "Float constant"},
      {5, "string", "String"},
      {22, "SQL command", "SQL command"},
      {31, "", ""},
      {33, "file name", "File name"},
      {50, "NULL string", "NULL string"},
      {60, "column name", "Column name"},
      {61, "table name", "Table name"},
      {62, "picture specification", "Picture specification"},
      {63, "field delimiters", "Field delimiters"},
      {64, "named pipe name", "Named pipe name"},
      {90, "", ""},
      {25, "\"RECORD\" keyword", "\"RECORD\" keyword"},
      {54, "\"THAN\" keyword", "\"THAN\" keyword"},
      {47, "\"SKIP\" keyword", "\"SKIP\" keyword"},
      {84, "\"<=\"", "\"<=\""},
      {91, "\"TRUE\" keyword", "\"TRUE\" keyword"},
      {105, "\"PMMLIMPFILE\" keyword", "\"PMMLIMPFILE\" keyword"},
      {200, "", ""},
  };
  for (const NameCase& c : cases) {
    char buf[64];
    // The return value is the length of the text without its terminator.
    EXPECT_EQ(TokenKindName(c.kind, false, buf, sizeof buf), static_cast<int>(strlen(c.plain)));
    EXPECT_STREQ(buf, c.plain) << c.kind;
    TokenKindName(c.kind, true, buf, sizeof buf);
    EXPECT_STREQ(buf, c.capital) << c.kind;
  }
  // Every keyword: its description by class, each id found.
  int operators = 0;
  for (const KeywordEntry& e : g_Keywords) {
    char buf[64];
    TokenKindName(e.id, false, buf, sizeof buf);
    // Id 54 is always described as THAN, whatever text its table entry holds, so the entry's text
    // can't be used for it.
    std::string expected = std::string("\"") + (e.id == 54 ? "THAN" : e.text) + "\"";
    // Classes 1 and 3 get the word "keyword" after the quoted text. Entries of other classes are
    // only quoted, as in "<=".
    if (e.cls == 1 || e.cls == 3) expected += " keyword";
    else ++operators;
    EXPECT_EQ(buf, expected);
  }
  // Pins the number of entries outside classes 1 and 3. Adding or removing such an entry in
  // g_Keywords means changing this number.
  EXPECT_EQ(operators, 24);
}

// Keywords match in any case, but the symbol keeps the text as typed, hence the lower-case text in
// the expected list. Two entries with the same text and different ids would fail here, since one
// scan can give only one id.
TEST(ScriptLexer, EveryKeywordScansAsItself) {
  for (const KeywordEntry& e : g_Keywords) {
    std::string lower = e.text;
    // tolower is undefined for negative values other than EOF, so the character goes through
    // unsigned char first.
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Scan(lower + " ", 0), (std::vector<Sym>{{e.id, lower}, {1, ""}})) << e.text;
  }
}

// The limit differs by recogniser: a quoted string may hold kSymbolMax characters, a delimiter
// word two fewer, and a NULL string or SQL text already fails at one fewer. What counts is the
// stored text, not the source: 2 * kMax quotes inside a string collapse to kMax and fit, and a
// long comment inside a position range costs nothing.
TEST(ScriptLexer, LengthLimits) {
  const int kMax = kSymbolMax;
  struct LimitCase {
    const char* name;
    std::string input;
    unsigned modes;
    int kind;  // expected kind, or -5
  };
  const std::vector<LimitCase> cases = {
      {"string 262,143", "'" + std::string(kMax - 1, 'a') + "'", 0, kSymString},
      {"string 262,144", "'" + std::string(kMax, 'a') + "'", 0, kSymString},
      {"string 262,145", "'" + std::string(kMax + 1, 'a') + "'", 0, -5},
      {"string of doubled quotes", "'" + std::string(2 * kMax, '\'') + "'", 0, kSymString},
      {"picture 262,143", "\"" + std::string(kMax - 1, 'a') + "\"", 0, kSymPicture},
      {"picture 262,144", "\"" + std::string(kMax, 'a') + "\"", 0, kSymPicture},
      {"picture 262,145", "\"" + std::string(kMax + 1, 'a') + "\"", 0, -5},
      {"qualified name too long", "s." + std::string(kMax, 'a'), 0, -5},
      {"quoted name part too long", "\"" + std::string(kMax + 1, 'a') + "\".t", 0, -5},
      {"identifier 262,144", std::string(kMax, 'a'), 0, kSymIdent},
      {"identifier 262,145", std::string(kMax + 1, 'a'), 0, -5},
      {"file name 262,145", "@" + std::string(kMax + 1, 'a'), 0, -5},
      {"delimiter word 262,142", std::string(kMax - 2, ';'), 0, kSymDelimiters},
      {"delimiter word 262,143", std::string(kMax - 1, ';'), 0, -5},
      {"range comment longer than a record", "(1/*" + std::string(2 * kMax, ' ') + "*/:5)", 0,
       kSymPosRange},
      {"( look-ahead longer than a record", ";(" + std::string(2 * kMax, ' ') + "5", 0,
       kSymDelimiters},
      {"NULL string 262,143", std::string(kMax - 1, 'a') + "\n", m::kNull, -5},
      {"SQL text 262,143", std::string(kMax - 1, 'a') + ";", m::kSql, -5},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sym> got = Scan(c.input, c.modes, 1);
    // Guards the access to got[0] below; a failure here ends the test and skips the remaining
    // cases.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, c.kind);
  }
}

// The threadsafe style starts the test program afresh for each EXPECT_EXIT, and the block runs
// only in that child. Every block therefore begins with "ab" just read, whatever the blocks before
// it did.
TEST(ScriptLexerDeathTest, PutBackMisuseEndsWithNine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto lex = std::make_unique<CScriptLex>();
  const std::string text = "ab cd";
  ASSERT_TRUE(lex->Init(text.data(), 5));  // the identifier ab is read
  // EXPECT_EXIT matches its pattern against standard error only, so dup2 sends standard output
  // there as well. The character x is refused because it is not the one last read.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lex->PutBack('x');
      },
      testing::ExitedWithCode(9), "Attempt to put back changed symbol");
  // Here -1 stands for the end of input, which can't be put back while "cd" is still unread.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lex->PutBack(-1);
      },
      testing::ExitedWithCode(9), "Attempt to put back wrong EOF symbol");
  // Characters go back last one first: b and a match what was read and are accepted. The third
  // call finds nothing left to return, which gives a different message from a wrong character.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lex->PutBack('b');
        lex->PutBack('a');
        lex->PutBack('a');
      },
      testing::ExitedWithCode(9), "Attempt to put back extra symbol");
  // The pattern is a regular expression, so the brackets of the message need escaping to match
  // literally.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lex->DisableLexBuffering(true);
      },
      testing::ExitedWithCode(9), "DisableLexBuffering\\(\\) has been called without");
}
