// Expressions over a table's rows through the request entry: labeled
// durations and the casts of their intervals, and updates that write a
// column's new value from its old one over every kind of column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/util/diagmng.h"

namespace {

using namespace api_test;

class RowExpressions : public DbaDb {};

// Durations over a column give per row months (YEARS, MONTHS), days or
// seconds (HOURS, MINUTES); INTEGER reads each interval by its qualifier.
// DECIMAL and FLOAT of an interval are refused when the statement is
// analysed.
TEST_F(RowExpressions, DurationsOverAColumnAndTheirCasts) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE iv (k INTEGER, d DATE, n INTEGER)",
                          "INSERT INTO iv VALUES (1, DATE('01/31/2020'), 3)",
                          "INSERT INTO iv VALUES (2, DATE('03/01/2021'), -2)",
                          "INSERT INTO iv VALUES (3, NULL, NULL)"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  struct Case {
    const char* expr;
    Rows rows;  // "k|value"
  };
  const Case cases[] = {
      {"INTEGER(n YEARS)", {"1|36", "2|-24", "3|NULL"}},
      {"INTEGER(n MONTHS)", {"1|3", "2|-2", "3|NULL"}},
      {"INTEGER(n DAYS)", {"1|3", "2|-2", "3|NULL"}},
      {"INTEGER(n HOURS)", {"1|10800", "2|-7200", "3|NULL"}},
      {"INTEGER(n MINUTES)", {"1|180", "2|-120", "3|NULL"}},
      {"INTEGER(d - DATE('01/01/2020'))", {"1|30", "2|425", "3|NULL"}},
      {"d + n YEARS", {"1|01/31/2023", "2|03/01/2019", "3|NULL"}},
      {"d + n MONTHS", {"1|04/30/2020", "2|01/01/2021", "3|NULL"}},
      {"d + n DAYS", {"1|02/03/2020", "2|02/27/2021", "3|NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(u.rows(std::string("SELECT k, ") + c.expr + " FROM iv ORDER BY k"), c.rows);
  }
  for (const char* expr : {"DECIMAL(n HOURS)", "DECIMAL(n DAYS, 10, 0)", "FLOAT(n MONTHS)"}) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(u.command(std::string("SELECT ") + expr + " FROM iv"), -11);
    EXPECT_EQ(u.diag().substr(0, 5), "22500");
  }
}

// SET c = f(c) over a column of each kind, a column on a user's domain
// among them, with and without a condition; the untouched row keeps its
// values.
TEST_F(RowExpressions, UpdatesFromTheColumnsOwnValue) {
  Session u(dba_);
  for (const char* sql :
       {"CREATE DOMAIN dm INTEGER", "CREATE DOMAIN dv VARCHAR(8)",
        "CREATE TABLE td (k INTEGER, a dm, s SMALLINT, i INTEGER, c DECIMAL(8,2), f FLOAT, r REAL, v VARCHAR(8), "
        "h CHAR(4), w dv, d DATE)",
        "INSERT INTO td VALUES (1, 1, 2, 3, 3.5, 4.5, 5.5, 'x', 'y', 'p', DATE('01/01/2020'))",
        "INSERT INTO td VALUES (2, 10, 20, 30, 30.5, 40.5, 50.5, 'xx', 'yy', 'pp', DATE('12/31/2020'))"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  ASSERT_GE(u.commit(), 0);
  struct Case {
    const char* column;
    const char* value;  // the new value from the old
    Rows rows;          // "k|column" after the update of every row, then of k = 1 alone
  };
  const Case cases[] = {
      {"a", "a + 1", {"1|2", "2|11", "1|2", "2|10"}},
      {"a", "a * a", {"1|1", "2|100", "1|1", "2|10"}},
      {"s", "s + 1", {"1|3", "2|21", "1|3", "2|20"}},
      {"i", "i - 1", {"1|2", "2|29", "1|2", "2|30"}},
      {"c", "c + 1", {"1|4.5", "2|31.5", "1|4.5", "2|30.5"}},
      {"f", "f * 2", {"1|9", "2|81", "1|9", "2|40.5"}},
      {"r", "r + 1", {"1|6.5", "2|51.5", "1|6.5", "2|50.5"}},
      {"v", "UPPER(v)", {"1|X", "2|XX", "1|X", "2|xx"}},
      {"h", "LOWER(UPPER(h))", {"1|y", "2|yy", "1|y", "2|yy"}},
      {"w", "UPPER(w)", {"1|P", "2|PP", "1|P", "2|pp"}},
      {"d", "d + 1 DAYS", {"1|01/02/2020", "2|01/01/2021", "1|01/02/2020", "2|12/31/2020"}},
  };
  for (const Case& c : cases) {
    const std::string set = std::string("UPDATE td SET ") + c.column + " = " + c.value;
    SCOPED_TRACE(set);
    const std::string query = std::string("SELECT k, ") + c.column + " FROM td ORDER BY k";
    ASSERT_EQ(u.command(set), 10002) << u.diag();
    Rows got = u.rows(query);
    EXPECT_GE(u.rollback(), 0);
    ASSERT_EQ(u.command(set + " WHERE k = 1"), 10002) << u.diag();
    for (const std::string& row : u.rows(query)) got.push_back(row);
    EXPECT_GE(u.rollback(), 0);
    EXPECT_EQ(got, c.rows);
  }
}

// An update of a committed column keeps its other rows in the column's
// base: a NULL there is still one of the column's distinct values and is
// not counted, in the updating transaction and after its commit.
TEST_F(RowExpressions, NullsOfAnUpdatedColumnStayDistinctAndUncounted) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE tn (k INTEGER, v INTEGER)", "INSERT INTO tn VALUES (NULL, 1)",
                          "INSERT INTO tn VALUES (2, 1)", "INSERT INTO tn VALUES (3, 2)"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  ASSERT_GE(u.commit(), 0);
  ASSERT_GE(u.command("UPDATE tn SET k = k + 10 WHERE k = 2"), 0) << u.diag();
  const Rows want = {"12", "3", "NULL"};
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "after the commit" : "in the updating transaction");
    Rows got = u.rows("SELECT DISTINCT k FROM tn");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    got = u.rows("SELECT v, COUNT(k), COUNT(DISTINCT k) FROM tn GROUP BY v");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Rows{"1|1|1", "2|1|1"}));
    EXPECT_EQ(u.rows("SELECT COUNT(k), COUNT(DISTINCT k) FROM tn"), (Rows{"2|2"}));
    ASSERT_GE(u.commit(), 0);
  }
}

// GRANT and REVOKE on a routine that does not exist answer the statement's
// own "not found" as their only condition.
TEST_F(RowExpressions, PrivilegesOnAnUnknownRoutineAnswerNotFoundAlone) {
  Session u(dba_);
  ASSERT_GE(u.command("CREATE AUTHORIZATION carol /Pw3"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  const struct {
    const char* sql;
    const char* state;
  } cases[] = {{"GRANT EXECUTE ON PROCEDURE nosuch TO carol", "54503"},
               {"REVOKE EXECUTE ON PROCEDURE nosuch FROM carol", "54504"},
               {"GRANT EXECUTE ON FUNCTION nosuch TO carol", "54503"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(u.command(c.sql), -280);
    ApiRequest r(18, dba_);
    ASSERT_GT(r.run(), 0);
    const auto* d = static_cast<const diagHeader*>(r.q.pvData1);
    EXPECT_EQ(d->sNumber, 1);
    EXPECT_EQ(std::string(d->pstFirstCond->acReturnedSqlstate, strnlen(d->pstFirstCond->acReturnedSqlstate, 6)),
              c.state);
    EXPECT_GE(u.rollback(), 0);
  }
}

// A table over a local domain and one kept without an index: expressions,
// grouping, ordering, distinct values, joins and aggregates over their
// columns, and an update.
TEST_F(RowExpressions, TablesOnLocalAndUnindexedDomains) {
  Session u(dba_);
  for (const char* sql : {"CREATE LOCAL DOMAIN ld INTEGER", "CREATE LOCAL DOMAIN lv VARCHAR(8)",
                          "CREATE DOMAIN nv VARCHAR(8) NOT INDEXED", "CREATE TABLE lt (a ld, b INTEGER, c lv, d nv)",
                          "INSERT INTO lt VALUES (1, 2, 'x', 'y')", "INSERT INTO lt VALUES (3, 4, 'z', 'w')",
                          "INSERT INTO lt VALUES (3, 6, 'z', 'y')"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  struct Case {
    const char* sql;
    Rows rows;  // sorted unless the statement orders them
  };
  const Case cases[] = {
      {"SELECT a + 1, UPPER(c), UPPER(d) FROM lt", {"2|X|Y", "4|Z|W", "4|Z|Y"}},
      {"SELECT a, COUNT(*) FROM lt GROUP BY a", {"1|1", "3|2"}},
      {"SELECT d, COUNT(*) FROM lt GROUP BY d", {"w|1", "y|2"}},
      {"SELECT c, d FROM lt ORDER BY d, c", {"z|w", "x|y", "z|y"}},
      {"SELECT DISTINCT d FROM lt", {"w", "y"}},
      {"SELECT COUNT(DISTINCT d), MIN(d), MAX(c) FROM lt", {"2|w|z"}},
      {"SELECT x.b, y.b FROM lt x, lt y WHERE x.d = y.d AND x.b < y.b", {"2|6"}},
      {"SELECT x.b, y.b FROM lt x, lt y WHERE x.a = y.a AND x.b < y.b", {"4|6"}},
      {"SELECT b FROM lt WHERE d = 'y' AND a = 3", {"6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Rows got = u.rows(c.sql);
    if (!strstr(c.sql, "ORDER BY")) std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.rows);
  }
  ASSERT_EQ(u.command("UPDATE lt SET a = a + 1, d = UPPER(d) WHERE b > 2"), 10002) << u.diag();
  EXPECT_EQ(u.rows("SELECT a, d FROM lt ORDER BY b"), (Rows{"1|y", "4|W", "4|Y"}));
}

// Forms the grammar does not define are syntax errors; their neighbours
// that it defines are taken.
TEST_F(RowExpressions, FormsOutsideTheGrammarAreSyntaxErrors) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE gp (k INTEGER NOT NULL PRIMARY KEY)", "CREATE TABLE gq (a INTEGER)"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  ASSERT_GE(u.commit(), 0);
  for (const char* sql : {"CREATE TABLE gc1 (x INTEGER, CONSTRAINT gc1_fk FOREIGN KEY (x) REFERENCES gp ON DELETE NO ACTION)",
                          "SELECT DATE '2020-01-31' FROM gq", "SELECT TIMESTAMP '2020-01-31 10:00:00' FROM gq",
                          "CREATE TABLE gb1 (b BINARY(8))", "CREATE TABLE gb2 (b VARBINARY(8))",
                          "CREATE TABLE gb3 (b BLOB(100))",
                          "SELECT a FROM gq UNION (SELECT a FROM gq UNION SELECT a FROM gq)", "SET DATABASE corvdb"}) {
    SCOPED_TRACE(sql);
    EXPECT_LT(u.command(sql), 0);
    EXPECT_EQ(u.diag().substr(0, 5), "42000") << u.diag();
    EXPECT_GE(u.rollback(), 0);
  }
  for (const char* sql : {"CREATE TABLE gc2 (x INTEGER, CONSTRAINT gc2_fk FOREIGN KEY (x) REFERENCES gp ON DELETE CASCADE)",
                          "CREATE TABLE gb4 (b BLOB)", "SELECT DATE('01/31/2020') FROM gq",
                          "SELECT a FROM gq UNION (SELECT a FROM gq)"}) {
    SCOPED_TRACE(sql);
    EXPECT_GE(u.command(sql), 0) << u.diag();
  }
}

}  // namespace
