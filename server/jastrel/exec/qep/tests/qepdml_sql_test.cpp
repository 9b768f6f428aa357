// The first statements from SQL text to rows on the real layers, against
// answers worked out by hand: INSERT ... SELECT of rounded, translated,
// computed, grouped and distinct values; UPDATE of a column from its own
// values; GROUP BY with the common aggregates over NULLs, one group and an
// empty table; IN, NOT IN and BETWEEN with NULLs; values of every common
// kind at their edges stored and read back; 0, 0.00 and '' kept as values of
// their own by DISTINCT, grouping and ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"

namespace {

// Fixture for these tests: given() builds tables and must succeed, rows() reads a query back as
// text, and expectChanges() runs a list of changes against one table. Statement helpers return
// their error as a string, so a comparison with "" is the check for success.
class DmlSql : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the login would run on a fixture that is not set up.
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
  }
  // Runs each statement; fails at the first error.
  void given(const std::vector<std::string>& sqls) {
    // ASSERT_EQ leaves given() but not the test that called it: after a failed statement the
    // remaining ones here are skipped, while the caller's next lines still run and may report
    // follow-on failures.
    for (const std::string& s : sqls) ASSERT_EQ(command(s), "") << s;
  }
  // The rows as sorted "v|v" lines (unless ordered), or the error.
  std::vector<std::string> rows(const std::string& sql, bool ordered = false) { return textRows(sql, ordered); }
  using Lines = std::vector<std::string>;
  // A change on an emptied table t: its count and then read's rows.
  struct Change {
    const char* sql;
    int64_t changed;
    Lines after;  // sorted
  };
  // The test must have created t and filled the source tables before the call. Only t is emptied
  // between cases, so a statement here may write to t but must leave its sources as they are, or
  // later cases would start from other data.
  void expectChanges(const std::vector<Change>& cases, const char* read) {
    for (const Change& c : cases) {
      SCOPED_TRACE(c.sql);
      // Starting from an empty t means that the rows read back are just those the statement put
      // in. A failure here ends the whole list, since later cases could not be judged.
      ASSERT_EQ(command("DELETE FROM t"), "");
      // No statement reports -1 rows, so a count that exec() left unset cannot pass for the
      // expected 0 of a statement that matches nothing.
      int64_t changed = -1;
      EXPECT_EQ(exec(c.sql, &changed), "");
      EXPECT_EQ(changed, c.changed);
      EXPECT_EQ(rows(read), c.after);
    }
  }
};

TEST_F(DmlSql, InsertSelectOfEveryKindOfSourceValue) {
  // The DOUBLE values cover both directions of rounding and a tie: 2.4 becomes 2, 2.6 becomes 3,
  // and -1.5 becomes -2. The k values 1, 2, 2, 4 give one duplicate for DISTINCT and GROUP BY.
  given({"CREATE TABLE s (d DOUBLE PRECISION, i INTEGER, k INTEGER)", "CREATE TABLE t (a INTEGER)",
         "CREATE TABLE u (a INTEGER, b INTEGER)", "INSERT INTO s VALUES (2.4, 10, 1)", "INSERT INTO s VALUES (2.6, NULL, 2)",
         "INSERT INTO s VALUES (NULL, 12, 2)", "INSERT INTO s VALUES (-1.5, 13, 4)"});
  // The expected rows are in text order, so "-2" comes before "2" and NULL comes after the digits.
  // SUM(k) GROUP BY k gives 4 twice, once from 2 + 2 and once from the single 4; both rows must
  // arrive, as grouping does not remove equal results.
  expectChanges({
      {"INSERT INTO t SELECT d FROM s", 4, {"-2", "2", "3", "NULL"}},
      {"INSERT INTO t (a) SELECT i FROM s", 4, {"10", "12", "13", "NULL"}},
      {"INSERT INTO t SELECT k + 1 FROM s", 4, {"2", "3", "3", "5"}},
      {"INSERT INTO t SELECT COUNT(*) FROM s", 1, {"4"}},
      {"INSERT INTO t SELECT MAX(k) FROM s", 1, {"4"}},
      {"INSERT INTO t SELECT SUM(k) FROM s GROUP BY k", 3, {"1", "4", "4"}},
      {"INSERT INTO t SELECT DISTINCT k FROM s", 3, {"1", "2", "4"}},
      {"INSERT INTO t SELECT d FROM s WHERE k = 2", 2, {"3", "NULL"}},
      {"INSERT INTO t SELECT d FROM s WHERE k = 9", 0, {}},
  }, "SELECT a FROM t");
  int64_t changed = -1;
  EXPECT_EQ(exec("INSERT INTO u SELECT k, d FROM s", &changed), "");
  EXPECT_EQ(changed, 4);
  // The columns are matched by position, k to a and d to b, so only the second one is rounded: the
  // source row with k 4 and d -1.5 arrives as 4|-2.
  EXPECT_EQ(rows("SELECT a, b FROM u"), (Lines{"1|2", "2|3", "2|NULL", "4|-2"}));
}

TEST_F(DmlSql, UpdateOfAColumnFromItsOwnValues) {
  // e is wide enough for c || c, which can reach 20 characters from a VARCHAR(10), so that update
  // is not refused for its length.
  given({"CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(10), e VARCHAR(30))"});
  struct Case {
    const char* sql;
    int64_t changed;
    Lines after;  // a|b|c|e sorted
  };
  // The count covers the rows the WHERE clause selects, even if a value stays NULL: b + 1 for a =
  // 2 counts 2, though one b is NULL before and after. Right-hand sides read the row as it was:
  // with b = b - a, a = a + 1 the row (2, 20) becomes (3, 18), where 17 would mean that b saw the
  // new a. A NULL b does not satisfy b > 15, so that row is left alone.
  const Case cases[] = {
      {"UPDATE t SET b = b + 1 WHERE a = 2", 2, {"1|10|x|NULL", "2|21|y|NULL", "2|NULL|NULL|NULL", "3|40|z|NULL"}},
      {"UPDATE t SET b = b * 2", 4, {"1|20|x|NULL", "2|40|y|NULL", "2|NULL|NULL|NULL", "3|80|z|NULL"}},
      {"UPDATE t SET b = a", 4, {"1|1|x|NULL", "2|2|NULL|NULL", "2|2|y|NULL", "3|3|z|NULL"}},
      {"UPDATE t SET b = b - a, a = a + 1 WHERE b > 15", 2, {"1|10|x|NULL", "2|NULL|NULL|NULL", "3|18|y|NULL", "4|37|z|NULL"}},
      {"UPDATE t SET c = UPPER(c) WHERE a <> 1", 3, {"1|10|x|NULL", "2|20|Y|NULL", "2|NULL|NULL|NULL", "3|40|Z|NULL"}},
      {"UPDATE t SET e = c || c WHERE a <> 1", 3, {"1|10|x|NULL", "2|20|y|yy", "2|NULL|NULL|NULL", "3|40|z|zz"}},
      {"UPDATE t SET b = NULL WHERE c IS NULL", 1, {"1|10|x|NULL", "2|20|y|NULL", "2|NULL|NULL|NULL", "3|40|z|NULL"}},
      {"UPDATE t SET b = b + 1 WHERE a = 9", 0, {"1|10|x|NULL", "2|20|y|NULL", "2|NULL|NULL|NULL", "3|40|z|NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The four rows are put back before each case, because every expected result is worked out
    // from this same start and not from what the previous update left.
    given({"DELETE FROM t", "INSERT INTO t VALUES (1, 10, 'x', NULL)", "INSERT INTO t VALUES (2, 20, 'y', NULL)",
           "INSERT INTO t VALUES (2, NULL, NULL, NULL)", "INSERT INTO t VALUES (3, 40, 'z', NULL)"});
    int64_t changed = -1;
    EXPECT_EQ(exec(c.sql, &changed), "");
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(rows("SELECT a, b, c, e FROM t"), c.after);
  }
}

TEST_F(DmlSql, GroupByWithTheCommonAggregates) {
  given({"CREATE TABLE t (g INTEGER, v INTEGER)"});
  // COUNT(*) counts rows while the other aggregates skip NULLs. In the group 5 with values 1,
  // NULL, 3, -7 the count is 4, but the sum -3 is divided by 3 values, so the average is -1.
  const char* query = "SELECT g, SUM(v), COUNT(*), MIN(v), MAX(v), AVG(v) FROM t GROUP BY g";
  struct Case {
    const char* what;
    std::vector<const char*> values;  // (g, v) rows
    Lines want;
    // An aggregate without GROUP BY gives one row even over an empty table, here 0|NULL|NULL,
    // whereas the grouped query gives no row at all. That is why the first case has an empty want
    // but a filled whole.
    const char* whole;  // COUNT(*), SUM(v), MIN(v) without grouping
  };
  // NULL keys form one group together: (NULL, 5) and (NULL, NULL) give NULL|5|2|5|5|5. Key 3 has
  // only a NULL value, so its count is 1 and its other aggregates are NULL, not 0. Over the whole
  // table the sum is 10 + 20 + 5 + 7 = 42 from 7 rows.
  const Case cases[] = {
      {"an empty table", {}, {}, "0|NULL|NULL"},
      {"one group", {"(5, 1)", "(5, NULL)", "(5, 3)", "(5, -7)"}, {"5|-3|4|-7|3|-1"}, "4|-3|-7"},
      {"NULL keys and values",
       {"(1, 10)", "(1, 20)", "(NULL, 5)", "(2, NULL)", "(NULL, NULL)", "(2, 7)", "(3, NULL)"},
       {"1|30|2|10|20|15", "2|7|2|7|7|7", "3|NULL|1|NULL|NULL|NULL", "NULL|5|2|5|5|5"},
       "7|42|5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(command("DELETE FROM t"), "");
    for (const char* v : c.values) ASSERT_EQ(command(std::string("INSERT INTO t VALUES ") + v), "");
    EXPECT_EQ(rows(query), c.want);
    EXPECT_EQ(rows("SELECT COUNT(*), SUM(v), MIN(v) FROM t"), Lines{c.whole});
  }
}

TEST_F(DmlSql, RestrictionsSelectTheRowsSqlSelects) {
  given({"CREATE TABLE t (a INTEGER)"});
  // The value 2 and NULL each occur twice, so a restriction that loses or merges duplicates shows
  // up in the number of lines.
  for (const char* v : {"1", "2", "3", "NULL", "5", "2", "7", "NULL", "4", "6", "0", "-3"})
    ASSERT_EQ(command(std::string("INSERT INTO t VALUES (") + v + ")"), "");
  struct Case {
    const char* where;
    Lines want;
  };
  // A comparison with NULL is unknown, and NOT leaves it unknown, so the two NULL rows appear in
  // neither IN nor NOT IN and come back only through IS NULL. BETWEEN does not swap its bounds: 5
  // AND 2 selects nothing. A bound of 2.5 must not be rounded to the column's type: as 3 it would
  // drop the 3 from a > 2.5, and as 2 it would drop both 2s from the NOT IN list.
  const Case cases[] = {
      {"a IN (1, 2, 3)", {"1", "2", "2", "3"}},
      {"a IN (3, 2, 1)", {"1", "2", "2", "3"}},
      {"a NOT IN (1, 2, 3)", {"-3", "0", "4", "5", "6", "7"}},
      {"NOT (a IN (1, 2, 3))", {"-3", "0", "4", "5", "6", "7"}},
      {"a BETWEEN 2 AND 5", {"2", "2", "3", "4", "5"}},
      {"a BETWEEN 5 AND 2", {}},
      {"a BETWEEN -3 AND 0", {"-3", "0"}},
      {"a NOT BETWEEN 2 AND 5", {"-3", "0", "1", "6", "7"}},
      {"a BETWEEN 2 AND 5 AND a <> 3", {"2", "2", "4", "5"}},
      {"a >= 2 AND a <= 5", {"2", "2", "3", "4", "5"}},
      {"a IN (2, 7) OR a IS NULL", {"2", "2", "7", "NULL", "NULL"}},
      // Values the integer column cannot hold compare through decimals.
      {"a IN (1, 2.5, 3)", {"1", "3"}},
      {"a NOT IN (2.5, 3)", {"-3", "0", "1", "2", "2", "4", "5", "6", "7"}},
      {"a BETWEEN 1.5 AND 3.5", {"2", "2", "3"}},
      {"a > 2.5", {"3", "4", "5", "6", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(rows(std::string("SELECT a FROM t WHERE ") + c.where), c.want);
  }
}

TEST_F(DmlSql, ValuesOfEveryKindAreStoredAndReadBack) {
  given({"CREATE TABLE t (n INTEGER, m DECIMAL(10, 2), s VARCHAR(20), d DATE)",
         "CREATE TABLE u (n INTEGER, m DECIMAL(10, 2), s VARCHAR(20), d DATE)"});
  struct Case {
    const char* values;
    // The date is read through YEAR, MONTH and DAY, so the comparison does not depend on how a
    // date is written as text.
    const char* want;  // n|m|s and the date's year, month and day
  };
  // An empty string prints as nothing between two bars, as in 0|0||1|1|1, while a NULL prints as
  // the word, so the two cannot be mistaken for each other. Decimals print without trailing zeros.
  // 2000-02-29 exists because 2000 is divisible by 400; 1900 was no leap year, so 1900-03-01
  // directly follows February 28.
  const Case cases[] = {
      {"(0, 0, '', '0001-01-01')", "0|0||1|1|1"},
      {"(-1, -12.34, 'a', '9999-12-31')", "-1|-12.34|a|9999|12|31"},
      {"(2147483647, 99999999.99, 'abc  x', '2000-02-29')", "2147483647|99999999.99|abc  x|2000|2|29"},
      {"(-2147483647, -0.01, '  lead', '1900-03-01')", "-2147483647|-0.01|  lead|1900|3|1"},
      {"(NULL, NULL, NULL, NULL)", "NULL|NULL|NULL|NULL|NULL|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    // Both tables are emptied, since each query below expects exactly one row and u would
    // otherwise keep the row of the previous case.
    given({"DELETE FROM t", "DELETE FROM u", std::string("INSERT INTO t VALUES ") + c.values});
    EXPECT_EQ(rows("SELECT n, m, s, YEAR(d), MONTH(d), DAY(d) FROM t"), Lines{c.want});
    // The same values through INSERT ... SELECT.
    ASSERT_EQ(command("INSERT INTO u SELECT n, m, s, d FROM t"), "");
    EXPECT_EQ(rows("SELECT n, m, s, YEAR(d), MONTH(d), DAY(d) FROM u"), Lines{c.want});
  }
}

// A DOUBLE PRECISION column holds what the engine's numbers hold: values
// up to the largest exponent below 124 come back as given; larger ones
// and ones too small for it are refused as out of range, whatever the sign.
TEST_F(DmlSql, DoubleColumnsKeepTheEngineNumberRange) {
  given({"CREATE TABLE d (x DOUBLE PRECISION)"});
  // The whole error text is compared, including the second line with the detail, so a change to
  // either wording fails every refused case.
  const std::string refused = "-4 22003: Numeric value out of range\nnumeric syntax error";
  struct Case {
    const char* value;
    const char* stored;  // the row read back, or nullptr when refused
  };
  // The upper edge lies between 9.9e123, which is stored, and 1e124, which is refused. At the
  // small end 1e-40 is kept and 2.2e-308 is refused rather than stored as 0. 1e400 is beyond even
  // a C++ double and must still give the same error as 1e124.
  const Case cases[] = {
      {"1e100", "1e+100"},  {"-1e100", "-1e+100"}, {"9.9e123", "9.9e+123"}, {"-9.9e123", "-9.9e+123"},
      {"0.1", "0.1"},       {"-2.5e10", "-2.5e+10"}, {"1e-40", "1e-40"},     {"0", "0"},
      {"1e124", nullptr},   {"-1e124", nullptr},   {"1e300", nullptr},     {"-1e300", nullptr},
      {"1.7e308", nullptr}, {"-1.7e308", nullptr}, {"1e400", nullptr},     {"2.2e-308", nullptr},
      {"-2.2e-308", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    given({"DELETE FROM d"});
    EXPECT_EQ(command(std::string("INSERT INTO d VALUES (") + c.value + ")"), c.stored ? "" : refused);
    // A refused insert must leave no row behind, so the table is read in both cases and has to be
    // empty after an error.
    EXPECT_EQ(rows("SELECT x FROM d"), c.stored ? Lines{c.stored} : Lines{});
  }
}

// Dates, times, timestamps and decimals of no precision read back as text.
TEST_F(DmlSql, TemporalAndApproximateValuesReadBackAsText) {
  // The timestamps are given with dashes and dots between their parts but read back with a space
  // and colons; a fraction of zero is left out of the text.
  given({"CREATE TABLE w (d DATE, t TIME, s TIMESTAMP, x DOUBLE PRECISION)",
         "INSERT INTO w VALUES ('2024-02-29', '13:05:09', '1999-12-31-23.59.58.250000', 0.1)",
         "INSERT INTO w VALUES ('0001-01-01', '00:00:00', '2000-01-01-00.00.00.000000', -2.5e10)"});
  struct Case {
    const char* sql;
    Lines rows;
  };
  // The UNION with a DECIMAL changes the type of x in the result: -2.5e10 is then written out as
  // -25000000000 instead of in exponent form. The UNION of d with itself returns two rows, not
  // four, since it removes duplicates.
  const Case cases[] = {
      {"SELECT d, t, s FROM w", {"0001-01-01|00:00:00|2000-01-01 00:00:00", "2024-02-29|13:05:09|1999-12-31 23:59:58.250000"}},
      {"SELECT d FROM w UNION SELECT d FROM w", {"0001-01-01", "2024-02-29"}},
      {"SELECT x FROM w UNION SELECT CAST(2.5 AS DECIMAL(5,2)) FROM w", {"-25000000000", "0.1", "2.5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;
}

// Tiny and huge numbers from the statement text to the row and back: the
// literal keeps its value, a decimal of no precision reads back whole.
TEST_F(DmlSql, NumbersAtTheEdgesOfTheRangeKeepTheirValue) {
  given({"CREATE TABLE e (k INTEGER, x DOUBLE PRECISION)", "INSERT INTO e VALUES (1, 1e-60)",
         "INSERT INTO e VALUES (2, -2.5e-100)", "INSERT INTO e VALUES (3, 9.9e123)"});
  // 1e-100 written out in full: 99 zeros after the point and then the 1 in the hundredth place.
  const std::string tiny = "0." + std::string(99, '0') + "1";
  struct Case {
    const char* sql;
    Lines rows;
  };
  // The same column prints with an exponent as DOUBLE PRECISION and in full once a UNION makes it
  // a decimal: 9.9e123 is 99 followed by 122 zeros. The smallest literals mark the lower edge:
  // -0.001e-123 is -1e-126 and is accepted, while 0.1e-126 and 0.0001e-123 are both 1e-127 and are
  // refused. For a refused query rows() returns the error as its single line.
  const Case cases[] = {
      {"SELECT k, x FROM e", {"1|1e-60", "2|-2.5e-100", "3|9.9e+123"}},
      {"SELECT k FROM e WHERE x > 0 AND x < 1e-59", {"1"}},
      {"SELECT k FROM e WHERE 1e-60 > 0 AND -0.001e-123 < 0 AND k = 1", {"1"}},
      {"SELECT 1e-100 FROM e WHERE k = 1", {tiny}},
      {"SELECT x FROM e WHERE k = 3 UNION SELECT CAST(2.5 AS DECIMAL(5,2)) FROM e WHERE k = 1",
       {"2.5", "99" + std::string(122, '0')}},
      {"SELECT x FROM e WHERE k = 2 UNION SELECT CAST(2.5 AS DECIMAL(5,2)) FROM e WHERE k = 1",
       {"-0." + std::string(99, '0') + "25", "2.5"}},
      {"SELECT 0.1e-126 FROM e", {"error: -4 syntax error"}},
      {"SELECT 0.0001e-123 FROM e", {"error: -4 syntax error"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;
}

// A cast to DOUBLE PRECISION keeps 16 significant digits wherever they sit,
// over the engine number's whole range, of a constant and of a column.
TEST_F(DmlSql, CastsToDoubleKeepTheEngineNumberRange) {
  // d has 25 places after the point and so 5 before it, which 12345 fills. Its first value has 17
  // zeros after the point, making it 1.2345678e-18.
  given({"CREATE TABLE c (k INTEGER, x DOUBLE PRECISION, d DECIMAL(30,25), v VARCHAR(30))",
         "INSERT INTO c VALUES (1, 1.5e-17, 0.0000000000000000012345678, '1.5e-17')",
         "INSERT INTO c VALUES (2, 1e100, 12345.6789012345678901234567, '-1e100')"});
  struct Case {
    const char* sql;
    Lines rows;
  };
  // The text shows six significant digits, so 1.23457e-18 and 12345.7 do not show how many digits
  // the cast kept. The last case checks the size of the value inside the engine: a cast that kept
  // a fixed number of decimal places could turn row 1 into 0, and it would no longer lie between
  // 1e-18 and 2e-18.
  const Case cases[] = {
      {"SELECT CAST(1.5e-17 AS DOUBLE PRECISION) FROM c WHERE k = 1", {"1.5e-17"}},
      {"SELECT CAST(1e100 AS DOUBLE PRECISION) FROM c WHERE k = 1", {"1e+100"}},
      {"SELECT CAST(-9.9e123 AS DOUBLE PRECISION) FROM c WHERE k = 1", {"-9.9e+123"}},
      {"SELECT CAST(-1.25e-120 AS DOUBLE PRECISION) FROM c WHERE k = 1", {"-1.25e-120"}},
      {"SELECT k, CAST(x AS DOUBLE PRECISION) FROM c", {"1|1.5e-17", "2|1e+100"}},
      {"SELECT k, CAST(d AS DOUBLE PRECISION) FROM c", {"1|1.23457e-18", "2|12345.7"}},
      {"SELECT k, CAST(v AS DOUBLE PRECISION) FROM c", {"1|1.5e-17", "2|-1e+100"}},
      {"SELECT k FROM c WHERE CAST(d AS DOUBLE PRECISION) > 1e-18 AND CAST(d AS DOUBLE PRECISION) < 2e-18",
       {"1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;
}

TEST_F(DmlSql, DataChangeRefusalsGiveTheirOwnErrors) {
  // Each refusal's SQLSTATE has its message in the errors table, so the
  // statement reports its own error, not that the message is missing.
  given({"CREATE TABLE k (a INTEGER NOT NULL PRIMARY KEY, b INTEGER)", "CREATE TABLE f (x INTEGER REFERENCES k (a))",
         "CREATE TABLE s (c VARCHAR(10))", "INSERT INTO k VALUES (1, 1)", "INSERT INTO s VALUES ('x')"});
  struct Case {
    const char* sql;
    const char* error;
  };
  // The cases share their tables and run in order, so a refusal must change nothing for the next
  // one. The primary key was created without a name, so the message carries a generated one, which
  // is matched literally. a + 10 is 11 and would not collide, so that refusal comes only from
  // reading the target. The concatenation is refused by its declared length: the actual value 'xw'
  // would fit.
  const Case cases[] = {
      {"INSERT INTO k VALUES (1, 2)", "-18 23500: Unique constraint violated\n  Key: PK00000751 (A) = (1)"},  // by name, columns, value
      {"INSERT INTO f VALUES (5)", "-146 23603: Insert failed: the foreign key has no parent row"},
      {"INSERT INTO k SELECT a + 10, b FROM k",  // the target is also the source
       "-128 50111: A table cannot be inserted into while it is selected from\ncannot insert into table selected from"},
      {"UPDATE s SET c = c || 'w'", "-11 22501: The character string is too long"},  // VARCHAR(11) into VARCHAR(10)
      {"INSERT INTO k VALUES (NULL, 3)", "-86 22002: A NULL value for a column that is NOT NULL"},
      {"INSERT INTO k VALUES (2, 2)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(command(c.sql), c.error) << c.sql;
  // Only the first row and the last, accepted insert may be present; any other row would have come
  // from a statement that reported an error.
  EXPECT_EQ(rows("SELECT a, b FROM k"), (Lines{"1|1", "2|2"}));
  EXPECT_EQ(rows("SELECT x FROM f"), Lines{});
}

TEST_F(DmlSql, GroupedAndChangedRowsOfACommittedTableMatchAModel) {
  // t doubles six times (each round u takes t's rows, then t gains them
  // with g + 1 and v * 2); the same rounds over a vector are the model.
  struct Row {
    std::optional<int64_t> g, v;
  };
  // The four starting rows must match the inserts below one for one, as each later expectation is
  // computed from this vector.
  std::vector<Row> model{{1, 10}, {2, std::nullopt}, {std::nullopt, 5}, {1, -3}};
  given({"CREATE TABLE t (g INTEGER, v INTEGER)", "CREATE TABLE u (g INTEGER, v INTEGER)", "INSERT INTO t VALUES (1, 10)",
         "INSERT INTO t VALUES (2, NULL)", "INSERT INTO t VALUES (NULL, 5)", "INSERT INTO t VALUES (1, -3)"});
  // Six doublings take 4 rows to 256. The copy through u is needed because an INSERT into t that
  // selects from t is refused.
  for (int round = 0; round < 6; round++) {
    given({"DELETE FROM u", "INSERT INTO u SELECT g, v FROM t", "INSERT INTO t SELECT g + 1, v * 2 FROM u"});
    // The round must read only the rows from before it. Looping over model itself while push_back
    // grows it would invalidate the loop's iterators.
    const std::vector<Row> before = model;
    for (const Row& r : before)
      model.push_back({r.g ? std::optional<int64_t>(*r.g + 1) : std::nullopt, r.v ? std::optional<int64_t>(*r.v * 2) : std::nullopt});
  }
  ASSERT_EQ(commit(), "");
  auto text = [](const std::optional<int64_t>& x) { return x ? std::to_string(*x) : std::string("NULL"); };
  // Captures the model by reference, so each call computes the answer for the rows as they are at
  // that moment, including the later update and delete. With positive set, a NULL v is dropped
  // like a negative one, as v > 0 is unknown for it; a group left without rows disappears.
  auto grouped = [&](bool positive) {
    // Two empty optionals compare equal, so the NULL keys share one map entry, just as GROUP BY
    // puts them in one group.
    std::map<std::optional<int64_t>, std::vector<std::optional<int64_t>>> groups;
    for (const Row& r : model)
      if (!positive || (r.v && *r.v > 0)) groups[r.g].push_back(r.v);
    Lines out;
    for (const auto& [g, vs] : groups) {
      // n counts the values that are not NULL and decides whether the aggregates are NULL;
      // vs.size() also counts the NULLs and stands for COUNT(*).
      int64_t sum = 0, n = 0, lo = 0, hi = 0;
      for (const auto& v : vs) {
        if (!v) continue;
        // The first value seeds both limits. Starting from the 0 above would give a minimum of 0
        // for a group of positive values.
        lo = n ? std::min(lo, *v) : *v;
        hi = n ? std::max(hi, *v) : *v;
        sum += *v;
        n++;
      }
      const std::string none = "NULL";
      // Every group's average here is a whole number or ends in .953125.
      char avg[32] = "NULL";
      if (n) snprintf(avg, sizeof avg, "%.6f", static_cast<double>(sum) / static_cast<double>(n));
      std::string a = avg;
      // Trailing zeros go first and then a bare point, so 7.000000 becomes 7. and then 7. The test
      // for a point leaves the text NULL untouched.
      if (a.find('.') != std::string::npos) {
        a.erase(a.find_last_not_of('0') + 1);
        if (a.back() == '.') a.pop_back();
      }
      out.push_back(text(g) + "|" + (n ? std::to_string(sum) : none) + "|" + std::to_string(vs.size()) + "|" +
                    (n ? std::to_string(lo) : none) + "|" + (n ? std::to_string(hi) : none) + "|" + a);
    }
    // The map puts the NULL group first, but as text NULL sorts after the digits, so the lines
    // must be sorted again to match what rows() returns.
    std::sort(out.begin(), out.end());
    return out;
  };
  const char* query = "SELECT g, SUM(v), COUNT(*), MIN(v), MAX(v), AVG(v) FROM t";
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t"), Lines{std::to_string(model.size())});
  EXPECT_EQ(rows(std::string(query) + " GROUP BY g"), grouped(false));
  EXPECT_EQ(rows(std::string(query) + " WHERE v > 0 GROUP BY g"), grouped(true));

  // Changes over the committed columns, then the same grouping.
  int64_t changed = -1, want = 0;
  // An empty optional is not equal to 3, just as a NULL g does not satisfy g = 3. Rows with a NULL
  // v are still counted, because the UPDATE selects them although NULL + 1 stays NULL.
  for (Row& r : model)
    if (r.g == 3) {
      if (r.v) r.v = *r.v + 1;
      want++;
    }
  EXPECT_EQ(exec("UPDATE t SET v = v + 1 WHERE g = 3", &changed), "");
  EXPECT_EQ(changed, want);
  ASSERT_EQ(commit(), "");
  // The count must be taken before the rows are erased from the model, or it would be 0. Rows with
  // a NULL g stay in both, as IN does not match them.
  want = static_cast<int64_t>(std::count_if(model.begin(), model.end(), [](const Row& r) { return r.g == 1 || r.g == 2; }));
  std::erase_if(model, [](const Row& r) { return r.g == 1 || r.g == 2; });
  EXPECT_EQ(exec("DELETE FROM t WHERE g IN (1, 2)", &changed), "");
  EXPECT_EQ(changed, want);
  // The DELETE has not been committed at this point, so these queries must already see their own
  // session's change on top of the committed rows.
  EXPECT_EQ(rows(std::string(query) + " GROUP BY g"), grouped(false));
  EXPECT_EQ(rows(std::string(query) + " WHERE v > 0 GROUP BY g"), grouped(true));
}

TEST_F(DmlSql, QuantifiedComparisonsOverSetsWithNullsAndEmptySets) {
  // t: 1, 2, 3, NULL, 5; s: 2, 4; e: empty; n: 2, NULL.
  given({"CREATE TABLE t (a INTEGER)", "CREATE TABLE s (x INTEGER)", "CREATE TABLE e (x INTEGER)", "CREATE TABLE n (x INTEGER)"});
  for (const char* v : {"1", "2", "3", "NULL", "5"}) given({std::string("INSERT INTO t VALUES (") + v + ")"});
  given({"INSERT INTO s VALUES (2)", "INSERT INTO s VALUES (4)", "INSERT INTO n VALUES (2)", "INSERT INTO n VALUES (NULL)"});
  struct Case {
    const char* where;
    Lines want;
  };
  // ALL needs every comparison to be true and ANY needs one. Against n, the value 3 gives true for
  // 2 and unknown for NULL: enough for ANY, not for ALL, and for the same reason NOT IN selects
  // nothing. MIN over the empty e is NULL, so that comparison and its NOT are both unknown,
  // whereas ALL over the same empty table is true.
  const Case cases[] = {
      {"a > ALL (SELECT x FROM s)", {"5"}},
      {"a > ANY (SELECT x FROM s)", {"3", "5"}},
      {"a < ALL (SELECT x FROM s)", {"1"}},
      {"a < SOME (SELECT x FROM s)", {"1", "2", "3"}},
      {"a >= ALL (SELECT x FROM s)", {"5"}},
      {"a <= ANY (SELECT x FROM s)", {"1", "2", "3"}},
      {"a = ANY (SELECT x FROM s)", {"2"}},
      {"a <> ALL (SELECT x FROM s)", {"1", "3", "5"}},
      {"a > ALL (SELECT x FROM e)", {"1", "2", "3", "5", "NULL"}},  // true over no rows, also for NULL
      {"a > ANY (SELECT x FROM e)", {}},
      {"a > ALL (SELECT x FROM n)", {}},  // 3 > NULL is unknown
      {"a > ANY (SELECT x FROM n)", {"3", "5"}},
      {"a < ALL (SELECT x FROM n)", {}},
      {"a > (SELECT MIN(x) FROM s)", {"3", "5"}},
      {"a > (SELECT MIN(x) FROM e)", {}},
      {"NOT (a > (SELECT MIN(x) FROM e))", {}},
      {"a NOT IN (SELECT x FROM n)", {}},
      {"a IN (SELECT x FROM n)", {"2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(std::string("SELECT a FROM t WHERE ") + c.where), c.want) << c.where;
}

TEST_F(DmlSql, InsertSelectOfConstantsGivesEveryRowTheConstant) {
  given({"CREATE TABLE t (a INTEGER, b INTEGER, s VARCHAR(4), m DECIMAL(6, 2))", "CREATE TABLE s (x INTEGER, y INTEGER)",
         "INSERT INTO s VALUES (1, 100)", "INSERT INTO s VALUES (2, 200)"});
  struct Case {
    const char* sql;
    Lines t;  // a|b|s|m after, sorted
  };
  // Values follow the order of the column list, not of the table: (s, a) takes 'w' into s and x
  // into a. Columns left out of the list become NULL. A constant has to appear in each row, so
  // most cases select both rows of s.
  const Case cases[] = {
      {"INSERT INTO t (a, b) SELECT x, 7 FROM s", {"1|7|NULL|NULL", "2|7|NULL|NULL"}},
      {"INSERT INTO t (a, s) SELECT x, 'k' FROM s", {"1|NULL|k|NULL", "2|NULL|k|NULL"}},
      {"INSERT INTO t (s, a) SELECT 'w', x FROM s", {"1|NULL|w|NULL", "2|NULL|w|NULL"}},
      {"INSERT INTO t (a, m) SELECT x, -2.5 FROM s", {"1|NULL|NULL|-2.5", "2|NULL|NULL|-2.5"}},
      {"INSERT INTO t SELECT x, y, 'j', NULL FROM s WHERE x = 1", {"1|100|j|NULL"}},
      {"INSERT INTO t (a, b) SELECT x, 2 + 3 FROM s WHERE x = 2", {"2|5|NULL|NULL"}},
      {"INSERT INTO t (a, b, s) SELECT 9, y, 'c' FROM s", {"9|100|c|NULL", "9|200|c|NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(command("DELETE FROM t"), "");
    EXPECT_EQ(command(c.sql), "");
    EXPECT_EQ(rows("SELECT a, b, s, m FROM t"), c.t);
  }
}

TEST_F(DmlSql, UnionsOneAfterAnotherThroughTheRequestEntry) {
  // Each statement first through the request entry (which opens and closes
  // its plan), then for its rows: a union's result relation must not go
  // back to the request's pool with its mask, where a later plan took it
  // (-10529, or extra NULL rows of an aggregate).
  given({"CREATE TABLE ua (k INTEGER NOT NULL PRIMARY KEY, d INTEGER)", "CREATE TABLE ub (d INTEGER)", "INSERT INTO ua VALUES (1, 1)",
         "INSERT INTO ua VALUES (2, 1)", "INSERT INTO ua VALUES (13, 2)", "INSERT INTO ub VALUES (2)"});
  struct Case {
    const char* sql;
    Lines want;  // in order under ORDER BY, else sorted
  };
  // The order of the cases matters: the aggregate and the plain SELECT come after the unions, so
  // anything a union leaves behind would show up in them. Without ORDER BY the expected lines are
  // in text order, where 13 comes before 2; with it they are in numeric order.
  const Case cases[] = {
      {"SELECT k FROM ua UNION ALL SELECT d FROM ub ORDER BY 1", {"1", "2", "2", "13"}},
      {"SELECT k FROM ua UNION ALL SELECT d FROM ub", {"1", "13", "2", "2"}},
      {"SELECT k FROM ua UNION SELECT d FROM ub ORDER BY 1", {"1", "2", "13"}},
      {"SELECT d FROM ua UNION SELECT d FROM ub ORDER BY 1", {"1", "2"}},
      {"SELECT k FROM ua UNION SELECT k FROM ua ORDER BY 1", {"1", "2", "13"}},
      {"SELECT COUNT(*) FROM ua WHERE d BETWEEN 1 AND 1", {"2"}},
      {"SELECT k FROM ua ORDER BY k", {"1", "2", "13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(command(c.sql), "");
    // The statement's own text decides whether the rows keep their order; sorting the result of an
    // ORDER BY would hide a wrong order.
    EXPECT_EQ(rows(c.sql, strstr(c.sql, "ORDER BY") != nullptr), c.want);
  }
}

TEST_F(DmlSql, InsertSelectRoundsJoinedGroupedAndOrderedValues) {
  // DOUBLE values into INTEGER columns from every kind of source block;
  // halves round away from zero.
  given({"CREATE TABLE s (d DOUBLE PRECISION, k INTEGER)", "CREATE TABLE u (k INTEGER, w VARCHAR(4))", "CREATE TABLE t (a INTEGER, b INTEGER)",
         "INSERT INTO s VALUES (1.4, 1)", "INSERT INTO s VALUES (2.6, 2)", "INSERT INTO s VALUES (-3.5, 2)", "INSERT INTO s VALUES (9.9, 5)",
         "INSERT INTO u VALUES (2, 'x')", "INSERT INTO u VALUES (1, 'y')", "INSERT INTO u VALUES (7, 'z')"});
  // Rounding comes last, after the source has been computed. For k = 2 the average of 2.6 and -3.5
  // is -0.45 and becomes 0; rounding first would average 3 and -4 to -0.5 and store -1. Likewise
  // 1.4 * 10 is stored as 14, not 10. The tie -3.5 becomes -4. SUM(d) is 10.4 and is stored as 10.
  expectChanges({
      {"INSERT INTO t SELECT s.d, u.k FROM s, u WHERE s.k = u.k", 3, {"-4|2", "1|1", "3|2"}},
      {"INSERT INTO t SELECT AVG(d), k FROM s GROUP BY k", 3, {"0|2", "10|5", "1|1"}},
      {"INSERT INTO t SELECT DISTINCT d, k FROM s WHERE d > 0", 3, {"10|5", "1|1", "3|2"}},
      {"INSERT INTO t SELECT d * 10, k FROM s ORDER BY d FETCH FIRST 2 ONLY", 2, {"-35|2", "14|1"}},
      {"INSERT INTO t SELECT SUM(d), COUNT(*) FROM s", 1, {"10|4"}},
  }, "SELECT a, b FROM t");
}

// DISTINCT, COUNT(DISTINCT), GROUP BY and ORDER BY over values whose engine
// form is zero or empty (0, 0.00, '') beside negatives, NULLs and
// duplicates; over many rows, one row, one row of NULLs and no rows.
TEST_F(DmlSql, ZeroAndTheEmptyStringAreValuesOfTheirOwn) {
  given({"CREATE TABLE t (i INTEGER, d DECIMAL(5,2), s VARCHAR(8))"});
  // The position of a data set here is its index into each case's want, so reordering or inserting
  // a set means changing every case in the same way.
  const std::vector<std::vector<const char*>> data = {
      {"INSERT INTO t VALUES (0, 0.00, '')", "INSERT INTO t VALUES (0, 0.00, '')", "INSERT INTO t VALUES (-3, -1.25, 'b')",
       "INSERT INTO t VALUES (5, 0.00, NULL)", "INSERT INTO t VALUES (-3, 2.50, '')", "INSERT INTO t VALUES (NULL, NULL, 'b')",
       "INSERT INTO t VALUES (5, -1.25, NULL)", "INSERT INTO t VALUES (0, 2.50, 'b')"},
      {"INSERT INTO t VALUES (0, 0.00, '')"},
      {"INSERT INTO t VALUES (NULL, NULL, NULL)"},
      {},
  };
  struct Case {
    const char* sql;
    bool ordered;
    // The size must keep up with data: want[n] is not checked against its bounds, and a case with
    // fewer lists than data sets silently expects no rows for the rest.
    std::array<Lines, 4> want;  // for each of `data`
  };
  // DISTINCT and GROUP BY keep NULL as one value, but COUNT(DISTINCT) leaves it out: i holds -3,
  // 0, 5 and NULL and counts 3. A line such as |2 is the group of the empty string, whose i values
  // 0, 0, -3 make 2 distinct ones. NULL sorts last in ascending and in descending order alike. On
  // the empty table a count without GROUP BY gives 0, and a grouped one gives no row.
  const Case cases[] = {
      {"SELECT DISTINCT i FROM t", false, {{{"-3", "0", "5", "NULL"}, {"0"}, {"NULL"}, {}}}},
      {"SELECT DISTINCT i FROM t ORDER BY i", true, {{{"-3", "0", "5", "NULL"}, {"0"}, {"NULL"}, {}}}},
      {"SELECT DISTINCT i FROM t WHERE i <= 0", false, {{{"-3", "0"}, {"0"}, {}, {}}}},
      {"SELECT DISTINCT i - 5 FROM t", false, {{{"-5", "-8", "0", "NULL"}, {"-5"}, {"NULL"}, {}}}},
      {"SELECT DISTINCT i * 0 FROM t", false, {{{"0", "NULL"}, {"0"}, {"NULL"}, {}}}},
      {"SELECT DISTINCT d FROM t", false, {{{"-1.25", "0", "2.5", "NULL"}, {"0"}, {"NULL"}, {}}}},
      {"SELECT DISTINCT s FROM t", false, {{{"", "b", "NULL"}, {""}, {"NULL"}, {}}}},
      {"SELECT DISTINCT s FROM t WHERE s IS NOT NULL ORDER BY s", true, {{{"", "b"}, {""}, {}, {}}}},
      {"SELECT DISTINCT i, s FROM t", false, {{{"-3|", "-3|b", "0|", "0|b", "5|NULL", "NULL|b"}, {"0|"}, {"NULL|NULL"}, {}}}},
      {"SELECT DISTINCT d, s FROM t", false,
       {{{"-1.25|NULL", "-1.25|b", "0|", "0|NULL", "2.5|", "2.5|b", "NULL|b"}, {"0|"}, {"NULL|NULL"}, {}}}},
      {"SELECT COUNT(DISTINCT i) FROM t", false, {{{"3"}, {"1"}, {"0"}, {"0"}}}},
      {"SELECT COUNT(DISTINCT d) FROM t", false, {{{"3"}, {"1"}, {"0"}, {"0"}}}},
      {"SELECT COUNT(DISTINCT s) FROM t", false, {{{"2"}, {"1"}, {"0"}, {"0"}}}},
      {"SELECT s, COUNT(DISTINCT i) FROM t GROUP BY s", false, {{{"NULL|1", "b|2", "|2"}, {"|1"}, {"NULL|0"}, {}}}},
      {"SELECT i, COUNT(*) FROM t GROUP BY i", false, {{{"-3|2", "0|3", "5|2", "NULL|1"}, {"0|1"}, {"NULL|1"}, {}}}},
      {"SELECT d, COUNT(*) FROM t GROUP BY d", false, {{{"-1.25|2", "0|3", "2.5|2", "NULL|1"}, {"0|1"}, {"NULL|1"}, {}}}},
      {"SELECT s, COUNT(*) FROM t GROUP BY s ORDER BY s", true, {{{"|3", "b|3", "NULL|2"}, {"|1"}, {"NULL|1"}, {}}}},
      {"SELECT i FROM t ORDER BY i DESC", true, {{{"5", "5", "0", "0", "0", "-3", "-3", "NULL"}, {"0"}, {"NULL"}, {}}}},
      {"SELECT d, s FROM t ORDER BY d, s", true,
       {{{"-1.25|b", "-1.25|NULL", "0|", "0|", "0|NULL", "2.5|", "2.5|b", "NULL|b"}, {"0|"}, {"NULL|NULL"}, {}}}},
  };
  for (size_t n = 0; n < data.size(); n++) {
    SCOPED_TRACE("data set " + std::to_string(n));
    ASSERT_EQ(command("DELETE FROM t"), "");
    for (const char* row : data[n]) ASSERT_EQ(command(row), "") << row;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      Lines want = c.want[n];
      // The unordered lists above are not written in text order, for example NULL|1, b|2, |2, so
      // they are sorted here the way rows() sorts its lines. Ordered cases must keep their written
      // order, as that order is what they test.
      if (!c.ordered) std::sort(want.begin(), want.end());
      EXPECT_EQ(rows(c.sql, c.ordered), want);
    }
  }
}

}  // namespace
