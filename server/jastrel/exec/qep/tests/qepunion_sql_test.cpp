// UNION and UNION ALL from SQL text to rows on the real layers, against
// answers worked out by hand: duplicates and NULLs across branches, an
// empty branch, several columns, ORDER BY and FETCH FIRST after the union,
// a union inside IN and as a derived table. Every statement runs twice in
// one session: the engine objects of one run must not leak into the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

using Lines = std::vector<std::string>;

class UnionSql : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
    for (const char* s : {"CREATE TABLE a (k INTEGER, v INTEGER)", "CREATE TABLE b (k INTEGER, v DECIMAL(10,2))",
                          "CREATE TABLE e (k INTEGER, v INTEGER)", "INSERT INTO a VALUES (1, 10)", "INSERT INTO a VALUES (2, NULL)",
                          "INSERT INTO a VALUES (2, NULL)", "INSERT INTO a VALUES (3, 30)", "INSERT INTO b VALUES (2, NULL)",
                          "INSERT INTO b VALUES (4, 2.6)", "INSERT INTO b VALUES (NULL, 1.5)"})
      ASSERT_EQ(command(s), "") << s;
  }
  // The rows as "v|v" lines, sorted unless ordered, or the error; then
  // the statement end of the client's path: the pool's objects become
  // free for the next statement's nodes.
  Lines lines(const std::string& sql, bool ordered) {
    Lines out = textRows(sql, ordered);
    EXPECT_EQ(run([](envblock* env) { TempPoolReset(env); }), "");
    return out;
  }
};

TEST_F(UnionSql, UnionsAnswerAsWorkedOutByHand) {
  struct Case {
    const char* sql;
    bool ordered;
    Lines rows;
  };
  const Case cases[] = {
      {"SELECT k FROM a UNION SELECT k FROM a", false, {"1", "2", "3"}},
      {"SELECT k FROM a UNION ALL SELECT k FROM a", false, {"1", "1", "2", "2", "2", "2", "3", "3"}},
      {"SELECT k, v FROM a UNION SELECT k, v FROM a", false, {"1|10", "2|NULL", "3|30"}},
      {"SELECT k, v FROM a UNION ALL SELECT k, v FROM e", false, {"1|10", "2|NULL", "2|NULL", "3|30"}},
      {"SELECT k FROM a UNION SELECT k FROM b", false, {"1", "2", "3", "4", "NULL"}},
      {"SELECT k FROM b UNION ALL SELECT k FROM a", false, {"1", "2", "2", "2", "3", "4", "NULL"}},
      {"SELECT k FROM e UNION ALL SELECT k FROM a", false, {"1", "2", "2", "3"}},
      {"SELECT k FROM e UNION SELECT k FROM e", false, {}},
      {"SELECT k FROM e UNION ALL SELECT k FROM e ORDER BY 1", true, {}},
      {"SELECT k FROM a UNION ALL SELECT k FROM b UNION ALL SELECT k FROM e", false, {"1", "2", "2", "2", "3", "4", "NULL"}},
      {"SELECT k FROM a UNION SELECT k FROM b WHERE k > 0 ORDER BY 1", true, {"1", "2", "3", "4"}},
      {"SELECT k FROM a UNION ALL SELECT k FROM b WHERE k > 0 ORDER BY 1 DESC", true, {"4", "3", "2", "2", "2", "1"}},
      {"SELECT k FROM a UNION SELECT k FROM b WHERE k > 0 ORDER BY 1 FETCH FIRST 2 ONLY", true, {"1", "2"}},
      {"SELECT k, v FROM a WHERE k IN (SELECT k FROM b UNION SELECT k FROM a WHERE v = 30)", false, {"2|NULL", "2|NULL", "3|30"}},
      {"SELECT k FROM a WHERE k IN (SELECT k FROM e UNION ALL SELECT k FROM e)", false, {}},
      {"SELECT COUNT(*) FROM (SELECT k FROM a UNION SELECT k FROM b) x", false, {"5"}},
      {"SELECT COUNT(k), MAX(k) FROM (SELECT k FROM a UNION ALL SELECT k FROM b) x", false, {"6|4"}},
      {"SELECT k FROM a UNION ALL SELECT k FROM b UNION SELECT k FROM e", false, {"1", "2", "3", "4", "NULL"}},
      {"SELECT k FROM a UNION SELECT k FROM b UNION ALL SELECT k FROM a", false, {"1", "1", "2", "2", "2", "3", "3", "4", "NULL"}},
      {"SELECT 1 FROM a UNION SELECT 2 FROM b", false, {"1", "2"}},
      {"SELECT k, COUNT(*) FROM a GROUP BY k UNION SELECT k, COUNT(*) FROM b GROUP BY k", false,
       {"1|1", "2|1", "2|2", "3|1", "4|1", "NULL|1"}},
      {"SELECT x.k, y.k FROM (SELECT k FROM a UNION SELECT k FROM b) x, (SELECT k FROM e UNION ALL SELECT k FROM a) y WHERE x.k = y.k",
       false, {"1|1", "2|2", "2|2", "3|3"}},
      {"SELECT k FROM a WHERE k NOT IN (SELECT k FROM b WHERE k IS NOT NULL UNION SELECT k FROM e)", false, {"1", "3"}},
      {"SELECT COUNT(*) FROM vu", false, {"5"}},
      {"SELECT COUNT(*) FROM a", false, {"4"}},
      {"SELECT k FROM a WHERE v IS NULL", false, {"2", "2"}},
  };
  ASSERT_EQ(command("CREATE VIEW vu AS SELECT k FROM a UNION SELECT k FROM b"), "");
  for (int pass = 0; pass < 2; pass++)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(lines(c.sql, c.ordered), c.rows);
    }
}

// The target's types hold over every member, also over the last, whose
// block is the INSERT's own: its decimal and floating values are rounded
// into an integer or shorter decimal column, never stored as they were.
TEST_F(UnionSql, InsertOfAUnionRoundsIntoTheTargetColumns) {
  for (const char* s : {"CREATE TABLE w (k INTEGER, v INTEGER)", "CREATE TABLE wd (k INTEGER, v DECIMAL(10,1))",
                        "CREATE TABLE d3 (k INTEGER, v DECIMAL(10,3), f DOUBLE PRECISION)", "INSERT INTO d3 VALUES (5, 1.255, -1.5)"})
    ASSERT_EQ(command(s), "") << s;
  struct Case {
    const char* sql;
    int64_t changed;
    const char* target;
    Lines rows;
  };
  const Case cases[] = {
      {"INSERT INTO w SELECT k, v FROM a UNION SELECT k, v FROM b", 5, "w", {"1|10", "2|NULL", "3|30", "4|3", "NULL|2"}},
      {"INSERT INTO w SELECT k, v FROM b UNION SELECT k, v FROM a", 5, "w", {"1|10", "2|NULL", "3|30", "4|3", "NULL|2"}},
      {"INSERT INTO w SELECT k, v FROM b UNION ALL SELECT k, k FROM e", 3, "w", {"2|NULL", "4|3", "NULL|2"}},
      {"INSERT INTO w SELECT k, v FROM e UNION ALL SELECT k, v FROM e", 0, "w", {}},
      {"INSERT INTO w SELECT k, v FROM a UNION ALL SELECT k, f FROM d3", 5, "w", {"1|10", "2|NULL", "2|NULL", "3|30", "5|-2"}},
      {"INSERT INTO w SELECT k, v FROM a UNION ALL SELECT k, v FROM d3", 5, "w", {"1|10", "2|NULL", "2|NULL", "3|30", "5|1"}},
      {"INSERT INTO wd SELECT k, v FROM a UNION ALL SELECT k, v FROM d3", 5, "wd", {"1|10", "2|NULL", "2|NULL", "3|30", "5|1.3"}},
      {"INSERT INTO wd SELECT k, v FROM d3 UNION ALL SELECT k, v FROM a", 5, "wd", {"1|10", "2|NULL", "2|NULL", "3|30", "5|1.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(command(std::string("DELETE FROM ") + c.target), "");
    int64_t changed = -1;
    EXPECT_EQ(exec(c.sql, &changed), "");
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(lines(std::string("SELECT k, v FROM ") + c.target, false), c.rows);
  }
  // The stored value itself is the rounded one, not only its reading.
  ASSERT_EQ(command("DELETE FROM w"), "");
  ASSERT_EQ(exec("INSERT INTO w SELECT k, v FROM a UNION SELECT k, v FROM b"), "");
  EXPECT_EQ(lines("SELECT k FROM w WHERE v = 3", false), (Lines{"4"}));
  EXPECT_EQ(lines("SELECT k FROM w WHERE v = 2", false), (Lines{"NULL"}));
}


// CHAR and VARCHAR members: the union's column is VARCHAR of the larger
// length whichever member comes last; CHAR members alone stay CHAR.
TEST_F(UnionSql, MixedStringMembersGiveOneTypeInEitherOrder) {
  for (const char* s : {"CREATE TABLE sv (v VARCHAR(5))", "CREATE TABLE sc (c CHAR(3))", "INSERT INTO sv VALUES ('ab')",
                        "INSERT INTO sv VALUES ('abcde')", "INSERT INTO sc VALUES ('ab')", "INSERT INTO sc VALUES ('x')"})
    ASSERT_EQ(command(s), "") << s;
  constexpr int64_t kChar = 6, kVarchar = 9;  // client type codes
  struct Case {
    const char* sql;
    int64_t type;
    Lines rows;
  };
  const Case cases[] = {
      {"SELECT v FROM sv UNION SELECT c FROM sc", kVarchar, {"ab", "abcde", "x"}},
      {"SELECT c FROM sc UNION SELECT v FROM sv", kVarchar, {"ab", "abcde", "x"}},
      {"SELECT v FROM sv UNION ALL SELECT c FROM sc", kVarchar, {"ab", "ab", "abcde", "x"}},
      {"SELECT c FROM sc UNION ALL SELECT v FROM sv", kVarchar, {"ab", "ab", "abcde", "x"}},
      {"SELECT c FROM sc UNION SELECT v FROM sv UNION SELECT c FROM sc", kVarchar, {"ab", "abcde", "x"}},
      {"SELECT 'abcdefg' FROM sc UNION SELECT v FROM sv", kVarchar, {"ab", "abcde", "abcdefg"}},
      {"SELECT v FROM sv UNION SELECT 'abcdefg' FROM sc", kVarchar, {"ab", "abcde", "abcdefg"}},
      {"SELECT c FROM sc UNION SELECT c FROM sc", kChar, {"ab ", "x  "}},
      {"SELECT 'abcd' FROM sv UNION SELECT c FROM sc", kChar, {"ab  ", "abcd", "x   "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(lines(c.sql, false), c.rows);
    std::vector<RealRow> rows;
    ASSERT_EQ(query(c.sql, &rows), "");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0].type, c.type);
  }
}

}  // namespace
