#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/library/clisupport.h"

namespace {

// Kinds and texts of all tokens up to End or an error, as "kind:text" items.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  int32_t pos = 0;
  for (int guard = 0; guard < 100; ++guard) {
    char tok[kCliTokenTextSize];
    int32_t kind = CliSqlNextToken(tok, text.c_str(), &pos);
    out.push_back(std::to_string(kind) + ":" + tok);
    if (kind <= 0) break;
  }
  return out;
}

TEST(TokenReader, Table) {
  using V = std::vector<std::string>;
  std::string id256(256, 'a'), id257(257, 'a');
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"SELECT a1_,b FROM t;", {"1:SELECT", "1:a1_", "8:,", "1:b", "1:FROM", "1:t", "0:"}},
      {"x -- note\n y /* a /* b */ c */ z", {"1:x", "1:y", "1:z", "0:"}},
      {"a CROSS  \n join b", {"1:a", "8:,", "1:b", "0:"}},
      {"cross apply", {"1:cross", "1:apply", "0:"}},
      {"@p :q", {"7::", "1:p", "7::", "1:q", "0:"}},
      {"1.5e+3 .5 7", {"2:1.5e+3", "2:.5", "2:7", "0:"}},
      {"<= <> != >= || = < >", {"5:<=", "5:<>", "5:!=", "5:>=", "6:||", "5:=", "5:<", "5:>", "0:"}},
      {"\"a\"\"b\" [x]]y]", {"4:a\"b", "4:x]y", "0:"}},
      {"] {}().+-/ *#?^\\", {"13: ", "11:{", "12:}", "9:(", "10:)", "14:.", "15:+", "16:-", "17:/",
                            "18:*", "19:#", "20:?", "21:^", "22:\\", "0:"}},
      {"'it''s' x", {"3:", "1:x", "0:"}},
      {"a % b", {"1:a", "-201:"}},
      {"a ! b", {"1:a", "-201:"}},
      {"a | b", {"1:a", "-201:"}},
      {"$x", {"-201:"}},
      {"'open", {"-201:"}},
      {"\"open", {"-201:"}},
      {"/* open", {"-201:"}},
      {id256, {"1:" + id256, "0:"}},
      {id257, {"-201:"}},
      {"\r\n\t", {"0:"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

TEST(TokenReader, BracketAndPlainIdentifierOptions) {
  const char* text = "[my name]";
  char tok[kCliTokenTextSize];
  int32_t pos = 0;
  EXPECT_EQ(CliSqlTokenRaw(tok, text, &pos, 0, 1), kCliTokenQuotedIdentifier);
  EXPECT_STREQ(tok, "my name");
  std::vector<std::string> plain;
  pos = 0;
  for (;;) {
    int32_t kind = CliSqlTokenRaw(tok, text, &pos, 1, 1);
    if (kind == kCliTokenEnd) break;
    if (kind != kCliTokenWhiteSpace) plain.push_back(tok);
  }
  EXPECT_EQ(plain, (std::vector<std::string>{"my", "name"}));
}

TEST(TokenReader, NextString) {
  const char* text = "  'it''s'  x";
  int32_t pos = 0;
  char* s = CliSqlNextString(text, &pos);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "it's");
  CliMemFree(s);
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(CliSqlNextString(text, &pos), nullptr);  // x is no string
  EXPECT_EQ(pos, 9);
}

TEST(Compaction, Table) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"  SELECT\r\n  a,\tb  FROM t  ", "SELECT a, b FROM t"},
      {"SELECT 'a  b''  c' FROM t", "SELECT 'a  b''  c' FROM t"},
      {"SELECT \"x\r\n  y\" FROM t", "SELECT \"x\r\n  y\" FROM t"},
      {"SELECT 1 -- note\r\n  FROM t", "SELECT 1 -- note\n FROM t"},
      {"SELECT 1 --\ta\n", "SELECT 1 -- a"},
      {"SELECT /* a  /* b */  c */ 1", "SELECT /* a  /* b */  c */ 1"},
      {"COMMIT ;", "COMMIT;"},
      {"SELECT 1 ;  \r\n", "SELECT 1;"},
      {"  \t\r\n ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char* out = CliSqlCompact(c.text);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.want) << c.text;
    CliMemFree(out);
  }
}

}  // namespace

namespace {

TEST(PasswordMask, Table) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      // After the word PASSWORD, whatever the token.
      {"CREATE USER u PASSWORD 'Sekr3t'", "CREATE USER u PASSWORD ******"},
      {"alter authorization bob set password UnqSecr3tB", "alter authorization bob set password ******"},
      {"Alter Authorization bob Set Password \"Qu\"\"o/t'e\"", "Alter Authorization bob Set Password ******"},
      {"ALTER AUTHORIZATION bob SET PASSWORD\n\t  'it''s/a;b'  ;", "ALTER AUTHORIZATION bob SET PASSWORD\n\t  ******  ;"},
      {"SET PASSWORD pa'ss/w\"d,x", "SET PASSWORD ******,x"},
      {"ALTER USER u PASSWORD = 'se''cret' -- and 'kept'", "ALTER USER u PASSWORD = ****** -- and 'kept'"},
      {"ALTER USER u PASSWORD='x' y", "ALTER USER u PASSWORD=****** y"},
      {"CALL f(PASSWORD abc) + 1", "CALL f(PASSWORD ******) + 1"},
      {"SET PASSWORD 'open quote runs to the end", "SET PASSWORD ******"},
      {"SET PASSWORD", "SET PASSWORD"},
      {"SET PASSWORD ;", "SET PASSWORD ;"},
      // Not the whole word, or inside a literal or a quoted name: kept.
      {"SELECT PASSWORDS x, \"PASSWORD\" y, 'PASSWORD' z FROM t", "SELECT PASSWORDS x, \"PASSWORD\" y, 'PASSWORD' z FROM t"},
      {"SELECT my_password 'x' FROM t", "SELECT my_password 'x' FROM t"},
      // The "user / password" forms.
      {"CREATE AUTHORIZATION bob /UnqSecr3tA", "CREATE AUTHORIZATION bob /******"},
      {"CREATE AUTHORIZATION carl / 'QuoSecr3tC' DEFAULT SCHEMA s", "CREATE AUTHORIZATION carl / ****** DEFAULT SCHEMA s"},
      {"create authorization \"Dan\"/pa/ss'w", "create authorization \"Dan\"/******"},
      {"  Create\n Authorization\r\n eve\n/\n\"a\"\"b\"\n", "  Create\n Authorization\r\n eve\n/\n******\n"},
      {"ALTER AUTHORIZATION bob/n3w SET DEFAULT SCHEMA s", "ALTER AUTHORIZATION bob/****** SET DEFAULT SCHEMA s"},
      {"CREATE CONNECTION c FOR d TO DATABASE db WITH AUTHORIZATION bob/Conn3ct",
       "CREATE CONNECTION c FOR d TO DATABASE db WITH AUTHORIZATION bob/******"},
      {"create full connection c for d to database db with authorization bob / 'x''y'",
       "create full connection c for d to database db with authorization bob / ******"},
      {"ALTER SESSION SET AUTHORIZATION bob/S3ss", "ALTER SESSION SET AUTHORIZATION bob/******"},
      // A slash elsewhere is arithmetic.
      {"SELECT a/b FROM t", "SELECT a/b FROM t"},
      {"ALTER SESSION ALTER DIVISION", "ALTER SESSION ALTER DIVISION"},
      {"CREATE TABLE t (a INT); SELECT x/y FROM t", "CREATE TABLE t (a INT); SELECT x/y FROM t"},
      // Two passwords, and statements after one another.
      {"CREATE AUTHORIZATION bob/one; ALTER AUTHORIZATION bob SET PASSWORD two",
       "CREATE AUTHORIZATION bob/******; ALTER AUTHORIZATION bob SET PASSWORD ******"},
      {"CREATE AUTHORIZATION bob/one; SELECT a/b FROM t", "CREATE AUTHORIZATION bob/******; SELECT a/b FROM t"},
      // Comments are blanks; the statement words count wherever they stand.
      {"/* hi */ CREATE AUTHORIZATION bob/S1", "/* hi */ CREATE AUTHORIZATION bob/******"},
      {"SET PASSWORD /* c */ s3cr x", "SET PASSWORD /* c */ ****** x"},
      {"SET PASSWORD -- c\n s3cr", "SET PASSWORD -- c\n ******"},
      {"junk create authorization u1/pw", "junk create authorization u1/******"},
      {"SELECT a /* / */ / b -- /x\nFROM t", "SELECT a /* / */ / b -- /x\nFROM t"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CliMaskPasswordLiterals(c.text), c.want) << c.text;
  EXPECT_EQ(CliMaskPasswordLiterals(nullptr), "");
}

// A server's message that quotes the statement: its passwords go, quoted or not.
TEST(PasswordMask, MessagesQuotingTheStatement) {
  struct Case {
    const char* statement;
    const char* message;
    const char* want;
  } cases[] = {
      {"CREATE USER u2 PASSWORD 'pw9'", "Syntax error: 'CREATE <USER> u2 PASSWORD 'pw9';'",
       "Syntax error: 'CREATE <USER> u2 PASSWORD ******;'"},
      {"ALTER AUTHORIZATION bob SET PASSWORD \"Se'cr\"", "near Se'cr at 3", "near ****** at 3"},
      {"CREATE AUTHORIZATION bob /UnqSecr3tA; SET PASSWORD two", "UnqSecr3tA, two and UnqSecr3tA",
       "******, ****** and ******"},
      {"SELECT 1", "The domain was not found", "The domain was not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(CliMaskStatementSecrets(c.statement, c.message), c.want) << c.statement;
  EXPECT_EQ(CliMaskStatementSecrets(nullptr, "m"), "m");
  EXPECT_EQ(CliMaskStatementSecrets("SET PASSWORD x", nullptr), "");
}

TEST(PasswordMask, LongTextsAreMaskedBeforeTheyAreCut) {
  // The password at the very end of a long text, and one that a cut at 256
  // characters would split: masked whole, then cut.
  std::string filler(5000, 'x');
  std::string text = "SELECT '" + filler + "' FROM t; ALTER AUTHORIZATION bob SET PASSWORD 'EndSecr3t'";
  std::string masked = CliMaskPasswordLiterals(text.c_str());
  EXPECT_EQ(masked.find("EndSecr3t"), std::string::npos);
  EXPECT_EQ(masked.substr(masked.size() - 15), "PASSWORD ******");
  for (size_t at : {240u, 250u, 255u}) {
    std::string head = "CREATE AUTHORIZATION bob /" + std::string(at - 26, ' ') + "Spl1tSecr3t rest";
    std::string cut = CliMaskPasswordLiterals(head.c_str()).substr(0, 256);
    EXPECT_EQ(cut.find("Spl1t"), std::string::npos) << at;
    EXPECT_EQ(cut.find("Spl"), std::string::npos) << at;
  }
}

}  // namespace
