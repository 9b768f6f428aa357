/*
 * Feeds statement texts to the scanner and checks the tokens that come back. Most tests are tables
 * run through lexAll(), which renders the stream as text: kw:273 is SELECT, id: a name, small:,
 * int:, dec and float typed numbers, err an error token and !n an error number. The others call
 * start() and then next() token by token, looking at st_, env_ and pcb_ in between. The scanner's
 * answer depends on the context in env_.x_symbtype, so these tests set it between tokens where the
 * grammar would.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/prs/tests/lex_fixture.h"

namespace {

struct StreamCase {
  const char* text;
  const char* tokens;
};

class Lex : public LexTest {
 protected:
  // A mismatch does not stop the table, and the statement text is printed with it to identify the
  // row.
  void runTable(const StreamCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(lexAll(cases[i].text), cases[i].tokens) << cases[i].text;
  }
};

// Number types go by magnitude before the sign: 32768 is too big for small, so -32768 is an int as
// well. The exponent limit applies to the normalized value: 9.99e123 passes while 10e123, which is
// 1E+124, is refused; 0.001e-123 is 1E-126 and passes, 0.0001e-123 does not.
TEST_F(Lex, Literals) {
  // A minus joins the number only when it touches it and no operand stands before: "-5" is one
  // token, "- 5" and "a-5" are not. A leading plus vanishes even with a blank after it. Two-digit
  // years fall in both centuries: 99 gives 1999, 30 gives 2030. 12:30 A is 00:30, and 12:30 p
  // stays 12:30.
  static const StreamCase cases[] = {
      {"select 1.5e2 from t", "kw:273 float(3)=150 kw:271 id:t"},
      {"select 1.5e124", "kw:273 err !4"},
      {"select 1e123", "kw:273 float(50)=1E+123"},
      {"select 1e", "kw:273 err !20"},
      {"select 12345678901234567890", "kw:273 dec(20,0)=12345678901234567890"},
      {"select 32767, 32768, -32768, 2147483647, 2147483648",
       "kw:273 small:32767 , int:32768 , int:-32768 , int:2147483647 , dec(10,0)=2147483648"},
      {"select 123456789012345678901234567890123456789012345678901", "kw:273 err !178"},
      {"select 12/31/99, 12/31/30, 2/29/2000", "kw:273 date:1999-12-31 , date:2030-12-31 , date:2000-02-29"},
      {"select 2/30/2000", "kw:273 err !5"},
      {"select 10/2", "kw:273 small:10 / small:2"},
      {"select 1/2/3.5", "kw:273 small:1 / small:2 / dec(2,1)=3.5"},
      {"select 1999-12-31", "kw:273 small:1999 - small:12 - small:31"},
      {"select 10:30:15, 10:30 P, 12:30 A, 12:30 p", "kw:273 time:10:30:15 , time:22:30:00 , time:00:30:00 , time:12:30:00"},
      {"select 12:00 A", "kw:273 err !116"},
      {"select 25:00:00", "kw:273 err !116"},
      {"select 10:30;", "kw:273 small:10 : small:30 ;"},
      {"select (1.)", "kw:273 ( small:1 )"},
      {"select 1. from", "kw:273 dec(1,0)=1 kw:271"},
      {"select 1.2.3", "kw:273 err !20"},
      {"select .5, -.25, 0.125", "kw:273 dec(1,1)=0.5 , dec(2,2)=-0.25 , dec(4,3)=0.125"},
      {"select 1.5e-2", "kw:273 float(3)=0.015"},
      {"select 1e-50, 1e-60, -2.5e-100", "kw:273 float(50)=1E-050 , float(50)=1E-060 , float(50)=-2.5E-100"},
      {"select 1e-123, 0.001e-123, 9.99e123", "kw:273 float(50)=1E-123 , float(50)=1E-126 , float(50)=9.99E+123"},
      {"select 0.0001e-123", "kw:273 err !4"},
      {"select 10e123", "kw:273 err !4"},
      {"select 0e-123, 0.0e5", "kw:273 float(50)=0 , float(6)=0"},
      // 51 significant digits round half away from zero to 50, at any magnitude
      {"select 1.23456789012345678901234567890123456789012345678905e-60",
       "kw:273 float(50)=1.2345678901234567890123456789012345678901234567891E-060"},
      {"select 9.99999999999999999999999999999999999999999999999999e-70", "kw:273 float(50)=1E-069"},
      {"select -5, - 5, a-5, a - 5", "kw:273 small:-5 , - small:5 , id:a - small:5 , id:a - small:5"},
      {"select +5, + 5, a + 5, (+)", "kw:273 small:5 , small:5 , id:a + small:5 , ( + )"},
      {"select $5", "kw:273 small:5"},
      {"select 'it''s', ''", "kw:273 str:it's , str:"},
      {"select 'open", "kw:273 err !368"},
      {"select X'00FF', x'ab'", "kw:273 str:\xfe\xff , str:\xab"},
      {"select X'ABC'", "kw:273 err !29"},
      {"select X'0G'", "kw:273 err !29"},
      {"select X''", "kw:273 err"},
      {"select \"My  Col \", \"a\"\"b\"", "kw:273 id:My  Col , id:a\"b"},
      {"select \"open", "kw:273 err"},
      {"select a -- note\n /* more */ from t", "kw:273 id:a kw:271 id:t"},
      {"select a -- runs to the end", "kw:273 id:a !20"},
      {"select a /* open", "kw:273 id:a !20"},
      {"select /*+ hint */ a", "kw:273 id:a"},
      {"select /* ! */ a", "kw:273 opt * / id:a"},  // the grammar sets the directive context,
      {"select -- !x\n", "kw:273 opt id:x"},
      {"select a from t where b = :h", "kw:273 id:a kw:271 id:t kw:272 id:b = : id:h"},
      {"select a from t where b = :select", "kw:273 id:a kw:271 id:t kw:272 id:b = : id:select"},
      {"lbl: loop", "label:lbl kw:706"},
      {"select ( select a from t)", "kw:273 selparen kw:273 id:a kw:271 id:t )"},
      {"select (\n\tSELECT* from t)", "kw:273 selparen kw:273 * kw:271 id:t )"},
      {"select (selected)", "kw:273 ( id:selected )"},
      {"select (select", "kw:273 ( kw:273"},
      {"select log10(x), sqrt (y)", "kw:273 single:5713 ( id:x ) , single:5722 ( id:y )"},
      {"select * from ::select a from b where c = '::' -- x::\n::", "kw:273 * kw:271 remote:select a from b where c = '::' -- x::\n"},
      {"select * from ::select a; ::", "kw:273 * kw:271 err"},
      {"select a \xaa b \x80", "kw:273 id:a ^ id:b \x80"},
      {"select a <= b || c", "kw:273 id:a < = id:b | | id:c"},
      {"select sysdate - 1, a - 1", "kw:273 kw:600 - small:1 , id:a - small:1"},
  };
  runTable(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Lex, StringsAndNamesAtTheirLimits) {
  EXPECT_EQ(lexAll("select '" + std::string(4057, 'q') + "'"), "kw:273 str:<4057>");
  EXPECT_EQ(lexAll("select '" + std::string(4058, 'q') + "'"), "kw:273 err !53");
  // Two hex digits make one byte, so 510 digits give 255 bytes and pass; 512 would give 256 and
  // fail with the same error as an overlong plain string.
  EXPECT_EQ(lexAll("select x'" + std::string(510, 'a') + "'"), "kw:273 str:<255>");
  EXPECT_EQ(lexAll("select x'" + std::string(512, 'a') + "'"), "kw:273 err !53");
  EXPECT_EQ(lexAll("select " + std::string(128, 'n')), "kw:273 id:" + std::string(128, 'n'));
  EXPECT_EQ(lexAll("select " + std::string(129, 'n')), "kw:273 err !177 [128]");
  EXPECT_EQ(lexAll("select \"" + std::string(129, 'n') + "\""), "kw:273 err !177 [128]");
  // Mode 3 lowers the name limit from 128 to 10: the ten letters up to j pass, the eleventh is
  // refused, and the brackets show the limit in force.
  user_.compatflg = 3;
  EXPECT_EQ(lexAll("select abcdefghij"), "kw:273 id:abcdefghij");
  EXPECT_EQ(lexAll("select abcdefghijk"), "kw:273 err !177 [10]");
}

TEST_F(Lex, BinaryConstantsWithTheNewEngine) {
  // The same constant comes out as a character string in the Literals table; only this setting
  // differs.
  env_.shUseNewEngine = 1;
  EXPECT_EQ(lexAll("select X'00FF'"), "kw:273 bin:00ff");
}

TEST_F(Lex, ValueLayoutInTheParseMemory) {
  start("select 7, 'ab', '1', abc, 1x");
  // Calls whose result is dropped step over SELECT and the commas, so the checked calls land on
  // the values.
  next();
  ASSERT_EQ(next(), tok::WDBTYPE);
  EXPECT_EQ(st_.yylval % 8, 0);  // 8 + 24 bytes in front, 8-aligned
  next();
  ASSERT_EQ(next(), tok::QUOTED_STRING);
  const char* s = reinterpret_cast<const char*>(st_.yylval);
  // yylval points at the text, not at the length: the four bytes in front hold 2, low byte first.
  EXPECT_EQ(std::memcmp(s - 4, "\x02\0\0\0ab\0\0", 8), 0);  // length, text, NUL, (2 + 1) % 4 pad
  next();
  ASSERT_EQ(next(), tok::QUOTED_STRING);
  // Taken once '1' is stored, so the difference below covers the comma and abc together.
  int64_t before = mobVirtualSize(pcb_.Mob);
  next();
  ASSERT_EQ(next(), tok::IDENTIFIER);
  // Five bytes are compared: the three letters, the NUL and one more zero byte after it.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(st_.yylval), "abc\0", 5), 0);
  EXPECT_EQ(mobVirtualSize(pcb_.Mob) - before, 8);
  next();
  // A number glued to a word: the number, then the word.
  EXPECT_EQ(next(), tok::WDBTYPE);
  EXPECT_EQ(next(), tok::IDENTIFIER);
}

TEST_F(Lex, KeywordNameRules) {
  // In the second row a comment stands between max and its parenthesis; the look ahead for '(' has
  // to skip it, or max would come out as a name.
  static const StreamCase cases[] = {
      // Function words that may be names: keywords in DML only before '(' ...
      {"select max from t", "kw:273 id:max kw:271 id:t"},
      {"select max /* c */ (a) from t", "kw:273 kw:291 ( id:a ) kw:271 id:t"},
      {"update t set avg = 1", "kw:288 id:t kw:287 id:avg = small:1"},
      // ... and names in any other statement, TRUNCATE excepted.
      {"create table t (avg integer, sum(x))", "kw:277 kw:278 id:t ( id:avg kw:310 , id:sum ( id:x ) )"},
      {"create truncate", "kw:277 kw:501"},
      // A statement starting with a name never sees the initial table.
      {"foo commit", "id:foo id:commit"},
      {"commit work", "kw:359 kw:361"},
      {"select * from t where location = 1", "kw:273 * kw:271 id:t kw:272 id:location = small:1"},
      {"create location", "kw:277 kw:542"},
      {"START", "kw:813"},
      // FOR EACH, but not a longer word.
      {"for each row", "foreach kw:671 kw:673"},
      {"select substring(s from 1 for each_len)", "kw:273 kw:907 ( id:s kw:271 small:1 kw:376 id:each_len )"},
      // ORDER, GROUP, HAVING, ISOLATION, CHECK become the next token's context.
      {"set isolation rr", "kw:287 kw:390 kw:396"},
      {"select a from t order by a", "kw:273 id:a kw:271 id:t kw:326 kw:327 id:a"},
      // After ':' every word is a name, in any statement.
      {"call p(:from, :avg)", "kw:691 id:p ( : id:from , : id:avg )"},
  };
  runTable(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Lex, CompatibilityRefusals) {
  struct Case {
    int8_t mode;
    const char* text;
    const char* tokens;
  } cases[] = {
      {0, "select digits(x)", "kw:273 kw:434 ( id:x )"},
      {2, "select digits(x)", "kw:273 id:digits err !212"},
      {3, "select value(x)", "kw:273 id:value err !212"},
      {0, "select ascii(x)", "kw:273 single:5729 ( id:x )"},
      {2, "select ascii(x)", "kw:273 id:ascii err !212"},
      {2, "select initcap(x)", "kw:273 id:initcap err !212"},
  };
  for (const Case& c : cases) {
    // The mode must be set before lexAll(), since it decides how the word is taken: digits is a
    // keyword in mode 0, and a name followed by error 212 in mode 2.
    user_.compatflg = c.mode;
    // Without the cast an int8_t would print as a character.
    EXPECT_EQ(lexAll(c.text), c.tokens) << int(c.mode) << " " << c.text;
  }
}

TEST_F(Lex, ContextChanges) {
  start("select a from t where x in (select b from u)");
  EXPECT_EQ(next(), tok::SELECT);
  EXPECT_EQ(env_.x_symbtype, 273);
  env_.x_symbtype = 2197;  // the grammar at a nested query
  // Eight calls: a, from, t, where, x, in, the parenthesis and the nested SELECT, whose context is
  // checked next.
  next(), next(), next(), next(), next(), next(), next(), next();
  EXPECT_EQ(env_.x_symbtype, 0) << "a nested SELECT";
  start("select a from t group by a having count(*) > 1");
  // Five calls end on GROUP, which is only noted in x_prevsymb at this point.
  for (int i = 0; i < 5; ++i) next();
  EXPECT_EQ(st_.x_prevsymb, tok::GROUP);
  // Reading BY turns the noted GROUP into the current context, one token after the word itself.
  next();
  EXPECT_EQ(env_.x_symbtype, tok::GROUP);
  env_.x_symbtype = 754;  // inside a directive: ORDER stays as it is
  start("order");
  env_.x_symbtype = 754;
  EXPECT_EQ(next(), tok::ORDER);
  // ORDER is still returned as a token, but nothing is noted, so the next token would not switch
  // the directive's context.
  EXPECT_EQ(st_.x_prevsymb, 0);
}

TEST_F(Lex, EveryWordScannerContextConsumes) {
  // In BACKUP-like contexts any character goes to the word scanner; one it
  // does not take is an error token, never an empty name.
  for (int64_t ctx : {10, 493, 524}) {
    start("/tmp/x.bak");
    env_.x_symbtype = ctx;
    // The slash is the character the word scanner does not take; scanning then resumes behind it
    // with tmp.
    EXPECT_EQ(next(), tok::ERRTOK);
    EXPECT_EQ(next(), tok::IDENTIFIER);
    EXPECT_STREQ(reinterpret_cast<const char*>(st_.yylval), "tmp");
  }
  // In an ordinary select list a name of this length would be refused, since the limit there is
  // 128.
  start(std::string(300, 'w'));
  env_.x_symbtype = 524;
  EXPECT_EQ(next(), tok::IDENTIFIER);  // no name limit there
  EXPECT_EQ(std::strlen(pcb_.acReservedWord), 0u);
}

TEST_F(Lex, Headings) {
  // As the grammar does: end each select item, leave the select list at FROM.
  auto items = [&] {
    // None of these statements contains a ';', yet the loop depends on one: the end of the text is
    // seen as that token.
    for (int64_t t = next(); t != ';'; t = next()) {
      if (t == ',' || t == tok::FROM) xchain(&env_, &pcb_);
      // Leaving the select-list context keeps t out of the headings; the expected buffer ends
      // after x.
      if (t == tok::FROM) env_.x_symbtype = 271;
    }
  };
  start("select a, b + 1, 'x' from t");
  items();
  // The length is given because the NULs between headings would otherwise end the string at "a".
  // Blanks and quotes are dropped: a, b+1 and x with a NUL each make 2 + 4 + 2 = 8 bytes.
  EXPECT_EQ(headings(), std::string("a\0b+1\0x\0", 8));
  // Clears the first statement's headings, so the next check sees only its own two.
  mobReset(&env_, pcb_.Headings, 0);
  start("select 1.50e1, -2 from t");
  items();
  // A number keeps its spelling from the text, 1.50e1 rather than 15, and the sign stays with the
  // 2.
  EXPECT_EQ(headings(), std::string("1.50e1\0-2\0", 10));
}

TEST_F(Lex, KeywordsAreRemembered) {
  start("select nullif from");
  next();
  EXPECT_STREQ(pcb_.acReservedWord, "select");
  EXPECT_EQ(st_.yylval, 0);
  EXPECT_EQ(next(), tok::NULLIF);
  // For both keywords yylval equals the offset of the word in the text: select starts at 0, nullif
  // after six letters and a blank at 7.
  EXPECT_EQ(st_.yylval, 7);
  EXPECT_STREQ(pcb_.acReservedWord, "nullif");
}

TEST_F(Lex, LineNumbersWhileCompilingAFile) {
  env_.shCompileFile = 1;
  // Of the three newlines one is inside the block comment and one ends the line comment; both must
  // be counted to reach 3.
  start("select\n a /* one\n two */ -- three\n b");
  while (next() != ';') {
  }
  EXPECT_EQ(env_.lLineNumber, 3);
}

TEST_F(Lex, SyntaxErrorTakesTheTokenText) {
  start("select frobnicate x");
  // The second call reads frobnicate, and yyerror() reports the token read last, not the x still
  // to come.
  next(), next();
  yyerror(&env_, &pcb_, "syntax error");
  EXPECT_EQ(env_.error, 20);
  EXPECT_STREQ(env_.errvl1, "frobnicate");
  env_.errvl1[0] = 0;
  yyerror(&env_, &pcb_, "syntax error");  // the first code stays
  EXPECT_STREQ(env_.errvl1, "");
  // Once an error is set the scanner no longer delivers the remaining x but an error token.
  EXPECT_EQ(next(), tok::ERRTOK);
}

}  // namespace
