/*
 * Runs SQL statements holding ODBC escape clauses through CliEscapeTranslate and compares the
 * returned code and text with expected values. The helper translate() supplies defaults, copies
 * the result into a std::string and frees the library's buffer, so the table-driven cases own no
 * memory. Two further tests call the function with bad or length-limited input and with a
 * statement whose result is far longer than its source.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/library/clisupport.h"

namespace {

struct Translated {
  int32_t result;
  std::string text;
};

Translated translate(const std::string& text, const CliDatePicture* date = nullptr,
                     int32_t escapesOn = 1, const char* database = "SALES", int32_t plain = 0) {
  // Starts as a junk address so that a failing call has to reset it to null. If it stayed at 1,
  // the line building the text would read from that address instead of giving "(none)".
  char* out = reinterpret_cast<char*>(1);
  int32_t r = CliEscapeTranslate(&out, text.c_str(), kCliNullTerminated, date, nullptr, 1, plain,
                                 escapesOn, 0, database);
  Translated t{r, out ? out : "(none)"};
  CliMemFree(out);
  return t;
}

TEST(EscapeTranslate, Clauses) {
  CliDatePicture dots, quote;
  CliDatePictureSet(&dots, "dd.mm.yyyy");
  // The apostrophes of this picture end up inside a quoted literal, so each has to be doubled: 31,
  // 01 and 2024 become '31''01''2024'.
  CliDatePictureSet(&quote, "dd'mm'yyyy");
  struct Case {
    const char* statement;
    const CliDatePicture* date;
    const char* database;
    int32_t escapesOn;
    // In the table -202 goes with a clause that is unknown, malformed, unclosed or holds an
    // impossible date or time while escapesOn is 1. The value -201 goes with the % operator and
    // with an unclosed brace while escapesOn is 0, so braces are still matched when clauses are
    // left untranslated.
    int32_t result;
    const char* text;
  } cases[] = {
      {"SELECT * FROM t WHERE d = {d '2024-01-31'}", &dots, "SALES", 1, 0,
       "SELECT * FROM t WHERE d = '31.01.2024'"},
      {"VALUES ({ts '2024-01-31 10:11:12.5'}, {t '10:11:12'}, {D ?})", nullptr, "SALES", 1, 0,
       "VALUES ('2024-01-31-10.11.12.500000', '10:11:12', ?)"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}", nullptr, "SALES", 1, 0,
       "SELECT * FROM (a LEFT OUTER JOIN b ON a.x = b.x)"},
      {"SELECT {fn UCASE(name)}, {fn database()} FROM t", nullptr, "SALES", 1, 0,
       "SELECT UCASE(name), 'SALES' FROM t"},
      {"SELECT {fn DATABASE()}", nullptr, "O'Brien", 1, 0, "SELECT 'O''Brien'"},
      {"SELECT {d '2024-01-31'}", &quote, "SALES", 1, 0, "SELECT '31''01''2024'"},
      {"SELECT 1; DROP TABLE t", nullptr, "SALES", 1, 0, "SELECT 1"},
      {"SELECT a, b -- the list\r\n   FROM t", nullptr, "SALES", 1, 0, "SELECT a, b FROM t"},
      {"SELECT a/* note */FROM t", nullptr, "SALES", 1, 0, "SELECT a FROM t"},
      {"SELECT * FROM a CROSS JOIN b\tWHERE \"x\"\"y\" = 'it''s' @p", nullptr, "SALES", 1, 0,
       "SELECT * FROM a , b WHERE \"x\"\"y\" = 'it''s' :p"},
      {"x LIKE 'a\\_%' {escape '\\'} {SOURCEFILE 'f.csv' }", nullptr, "SALES", 1, 0,
       "x LIKE 'a\\_%' escape '\\' {SOURCEFILE 'f.csv'}"},
      {"SELECT {fn UCASE('}')} {oj {fn x()} }", nullptr, "SALES", 0, 0,
       "SELECT {fn UCASE('}')} {oj {fn x()} }"},
      {"SELECT {fn {x}", nullptr, "SALES", 0, -201, "(none)"},
      {"SELECT 5 % 2", nullptr, "SALES", 1, -201, "(none)"},
      {"SELECT {guess 1}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {'x'}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {d '2024-02-30'}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {ts '2024-01-31 25:00:00'}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {t '10:61:00'}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {d '2024-01-31'", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {d '2024-01-31' x}", nullptr, "SALES", 1, -202, "(none)"},
      {"SELECT {fn UCASE(a)", nullptr, "SALES", 1, -202, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Translated t = translate(c.statement, c.date, c.escapesOn, c.database);
    EXPECT_EQ(t.result, c.result);
    EXPECT_EQ(t.text, c.text);
  }
  // With plain set to 1 the quotes around an identifier are dropped, where the table above keeps
  // them.
  EXPECT_EQ(translate("SELECT \"a b\"", nullptr, 1, "", 1).text, "SELECT a b");
}

TEST(EscapeTranslate, Arguments) {
  char* out = nullptr;
  EXPECT_EQ(CliEscapeTranslate(nullptr, "x", -3, nullptr, nullptr, 1, 0, 1, 0, ""), -1);
  EXPECT_EQ(CliEscapeTranslate(&out, nullptr, -3, nullptr, nullptr, 1, 0, 1, 0, ""), -1);
  EXPECT_EQ(CliEscapeTranslate(&out, "x", -4, nullptr, nullptr, 1, 0, 1, 0, ""), -2);
  EXPECT_EQ(out, nullptr);
  // A length takes only that much of the text, which need not end in a NUL.
  const char text[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', ' ', '2'};
  // Eight bytes cover "SELECT 1", so the trailing " 2" must not show up in the result.
  ASSERT_EQ(CliEscapeTranslate(&out, text, 8, nullptr, nullptr, 1, 0, 1, 0, ""), 0);
  EXPECT_STREQ(out, "SELECT 1");
  CliMemFree(out);
}

TEST(EscapeTranslate, ResultGrowsBeyondItsReservation) {
  std::string picture = "mmmm";
  for (int i = 0; i < 15; ++i) picture += " mmmm";
  // Sixteen names of four letters and fifteen blanks make 79 characters.
  ASSERT_EQ(picture.size(), 79u);
  CliDatePicture months;
  ASSERT_GT(CliDatePictureSet(&months, picture.c_str()), 0);
  std::string statement, expected;
  std::string september = "'September";
  for (int i = 0; i < 15; ++i) september += " September";
  september += "'";
  for (int i = 0; i < 20000; ++i) {
    statement += "{d '2024-09-01'},";
    expected += september + ",";
  }
  Translated t = translate(statement, &months);
  ASSERT_EQ(t.result, 0);
  // A clause with its comma takes 17 characters and turns into 162, so 340,000 characters become
  // 3,240,000. That is well above the bound of 3 * 340,000 + 131,072 = 1,151,072, which forces the
  // result to grow while it is being built.
  EXPECT_GT(t.text.size(), 3 * statement.size() + 131072);
  EXPECT_TRUE(t.text == expected);  // too long to print
}

}  // namespace
