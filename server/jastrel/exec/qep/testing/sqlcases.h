// The statement table of the SQL suites: statements as data, made from
// templates over three small tables (NULLs, duplicates, one table empty),
// each compared with an independent engine's answer over the same rows
// (SQLite's in the executor's suite, DuckDB's through the request entry).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qep_sql {

// A case: the statement, whether its order counts, and where this system
// differs from SQLite its own answer (rows as "v|v", sorted unless ordered)
// with the reason; or a known failure of a layer below, with its reason.
struct Case {
  std::string sql;
  bool ordered = false;
  std::string sqlite;  // SQLite's text when it spells the statement otherwise (DuckDB reads it too)
  std::vector<std::string> ours;
  const char* differs = nullptr;
  const char* fails = nullptr;
};

inline const char* const kSetup[] = {
    "CREATE TABLE t1 (a INTEGER, b INTEGER, c VARCHAR(8))",
    "CREATE TABLE t2 (a INTEGER, d INTEGER, e VARCHAR(8))",
    "CREATE TABLE t3 (a INTEGER, f INTEGER)",
    "INSERT INTO t1 VALUES (1, 10, 'x')",
    "INSERT INTO t1 VALUES (1, 10, 'x')",
    "INSERT INTO t1 VALUES (2, NULL, 'y')",
    "INSERT INTO t1 VALUES (NULL, 30, 'z')",
    "INSERT INTO t1 VALUES (3, 30, NULL)",
    "INSERT INTO t1 VALUES (2, 20, 'y')",
    "INSERT INTO t2 VALUES (1, 100, 'p')",
    "INSERT INTO t2 VALUES (2, 200, 'q')",
    "INSERT INTO t2 VALUES (2, 201, 'q')",
    "INSERT INTO t2 VALUES (NULL, 300, 'r')",
    "INSERT INTO t2 VALUES (4, NULL, 's')",
};

inline std::vector<Case> cases() {
  std::vector<Case> out;
  auto add = [&](std::string sql) -> Case& {
    out.emplace_back();
    out.back().sql = std::move(sql);
    return out.back();
  };
  const char* preds[] = {
      "a = 1", "a <> 1", "a < 2", "a <= 2", "a > 1", "a >= 2", "a IS NULL", "a IS NOT NULL",
      "a BETWEEN 1 AND 2", "a NOT BETWEEN 1 AND 2", "a IN (1, 3)", "a NOT IN (1, 3)", "c = 'x'", "c <> 'x'",
      "c LIKE 'x%'", "c < 'y'", "a = b", "a < b", "a = 1 AND b = 10", "a = 1 OR b IS NULL", "NOT (a = 1)",
      "NOT (a = 1 OR c = 'y')", "a + 1 = 3", "a * 2 > 2", "b - a > 20", "a = 1 AND (b = 10 OR c IS NULL)",
  };
  // The predicates over t2's columns: b is d, c is e.
  auto onT2 = [](std::string p) {
    for (char& ch : p) {
      if (ch == 'b') ch = 'd';
      else if (ch == 'c') ch = 'e';
    }
    return p;
  };
  for (const char* p : preds) {
    const std::string q = p;
    add("SELECT a, b, c FROM t1 WHERE " + q);
    if (q.find("LIKE") == std::string::npos && q.find("BETWEEN") == std::string::npos)
      add("SELECT a, d, e FROM t2 WHERE " + onT2(q));
    add("SELECT a, COUNT(*), SUM(b) FROM t1 WHERE " + q + " GROUP BY a");
    add("SELECT a, d FROM t2 WHERE a IN (SELECT a FROM t1 WHERE " + q + ")");
    add("SELECT a, d FROM t2 WHERE a NOT IN (SELECT a FROM t1 WHERE " + q + ")");
    add("SELECT x.a, x.c, t2.d FROM (SELECT a, b, c FROM t1 WHERE " + q + ") x, t2 WHERE x.a = t2.a");
  }
  for (const char* p : {"a IN (3, 1)", "a NOT IN (3, 1, 2)", "a BETWEEN 2 AND 1", "c IN ('y', 'x')", "a NOT IN (2)", "NOT (a <= 1)", "NOT (a >= 2)",
                        "NOT (a IN (1, 3))", "NOT (a NOT IN (1, 3))", "b <= a * 10", "b >= a * 10"})
    add(std::string("SELECT a, b, c FROM t1 WHERE ") + p);
  for (const char* p : {"a = 1", "a IS NULL", "a IN (1, 3)"}) add(std::string("SELECT a, f FROM t3 WHERE ") + p);
  for (const char* e : {"a + b", "a * 2", "b - a", "-a", "CASE WHEN a > 1 THEN 'big' ELSE 'low' END",
                        "CASE a WHEN 1 THEN 'one' WHEN 2 THEN 'two' END", "c || 'w'", "a, a + 1, b * b"})
    add(std::string("SELECT ") + e + " FROM t1");
  for (const char* t : {"t1", "t2", "t3"}) {
    for (const char* agg : {"COUNT(*)", "COUNT(a)", "SUM(a)", "MIN(a)", "MAX(a)", "COUNT(DISTINCT a)",
                            "COUNT(*), SUM(a), MAX(a)"})
      add(std::string("SELECT ") + agg + " FROM " + t);
    add(std::string("SELECT COUNT(*) FROM ") + t + " WHERE a > 1");
    add(std::string("SELECT a, COUNT(*) FROM ") + t + " GROUP BY a");
    add(std::string("SELECT a, COUNT(*), MIN(a) FROM ") + t + " WHERE a IS NOT NULL GROUP BY a HAVING COUNT(*) > 1");
    add(std::string("SELECT DISTINCT a FROM ") + t);
    add(std::string("SELECT a FROM ") + t + " WHERE a IS NOT NULL ORDER BY a DESC").ordered = true;
    add(std::string("SELECT x.a FROM (SELECT a FROM ") + t + " WHERE a > 1) x");
    add(std::string("SELECT COUNT(*) FROM ") + t + " WITH SAMPLE OF 1 IN 1").sqlite =
        std::string("SELECT COUNT(*) FROM ") + t;
  }
  for (const char* g : {"SELECT a, SUM(b), MIN(b), MAX(b) FROM t1 GROUP BY a", "SELECT c, COUNT(DISTINCT a) FROM t1 GROUP BY c",
                        "SELECT a, c, COUNT(*) FROM t1 GROUP BY a, c", "SELECT e, SUM(d) FROM t2 GROUP BY e",
                        "SELECT DISTINCT a, c FROM t1", "SELECT DISTINCT c FROM t1", "SELECT DISTINCT e FROM t2"})
    add(g);
  for (const char* o : {"SELECT a, b, c FROM t1 WHERE a IS NOT NULL AND b IS NOT NULL ORDER BY a DESC, b",
                        "SELECT c, a FROM t1 WHERE c IS NOT NULL AND a IS NOT NULL ORDER BY c, a",
                        "SELECT a, d FROM t2 WHERE a IS NOT NULL AND d IS NOT NULL ORDER BY 2",
                        "SELECT a, COUNT(*) FROM t1 WHERE a IS NOT NULL GROUP BY a ORDER BY a"}) {
    add(o).ordered = true;
  }
  Case& first = add("SELECT d FROM t2 WHERE d IS NOT NULL ORDER BY d DESC FETCH FIRST 2 ONLY");
  first.ordered = true;
  first.sqlite = "SELECT d FROM t2 WHERE d IS NOT NULL ORDER BY d DESC LIMIT 2";
  for (const char* j :
       {"SELECT t1.a, t1.b, t2.d FROM t1, t2 WHERE t1.a = t2.a", "SELECT t1.c, t2.e FROM t1, t2 WHERE t1.a = t2.a AND t2.d > 150",
        "SELECT t1.a, t3.f FROM t1, t3 WHERE t1.a = t3.a", "SELECT t1.a, t2.d, t3.f FROM t1, t2, t3 WHERE t1.a = t2.a AND t2.a = t3.a",
        "SELECT x.a, y.b FROM t1 x, t1 y WHERE x.a = y.a AND x.b < y.b", "SELECT COUNT(*) FROM t1, t2",
        "SELECT t1.a, t2.d FROM t1, t2 WHERE t1.a < t2.a", "SELECT t1.a, t2.d FROM t1 JOIN t2 ON t1.a = t2.a WHERE t1.b = 10",
        "SELECT t2.e, COUNT(*) FROM t1, t2 WHERE t1.a = t2.a GROUP BY t2.e",
        "SELECT t1.a, t2.a FROM t1, t2 WHERE t1.c = 'y' AND t2.e = 'q'"})
    add(j);
  for (const char* s : {"SELECT a, b FROM t1 WHERE a IN (SELECT a FROM t2)", "SELECT a, b FROM t1 WHERE a NOT IN (SELECT a FROM t2)",
                        "SELECT a, b FROM t1 WHERE a NOT IN (SELECT a FROM t2 WHERE a IS NOT NULL)",
                        "SELECT a, b FROM t1 WHERE a IN (SELECT a FROM t3)", "SELECT a, b FROM t1 WHERE a NOT IN (SELECT a FROM t3)",
                        "SELECT a, b FROM t1 WHERE EXISTS (SELECT * FROM t2 WHERE t2.a = t1.a)",
                        "SELECT a, b FROM t1 WHERE NOT EXISTS (SELECT * FROM t2 WHERE t2.a = t1.a)",
                        "SELECT a, b FROM t1 WHERE a = (SELECT MAX(a) FROM t2)",
                        "SELECT a, b FROM t1 WHERE b > (SELECT MIN(d) FROM t2) / 10",
                        "SELECT a FROM t2 WHERE d > (SELECT AVG(d) FROM t2)",
                        "SELECT a, (SELECT COUNT(*) FROM t2 WHERE t2.a = t1.a) FROM t1"})
    add(s);
  for (const char* u : {"SELECT a FROM t1 UNION SELECT a FROM t2", "SELECT a FROM t1 UNION ALL SELECT a FROM t2",
                        "SELECT a, c FROM t1 UNION SELECT a, e FROM t2", "SELECT a FROM t1 UNION SELECT a FROM t3"})
    add(u);
  // Nulls sort last in either direction.
  Case& nulls = add("SELECT a FROM t1 ORDER BY a");
  nulls.ordered = true;
  nulls.sqlite = "SELECT a FROM t1 ORDER BY a NULLS LAST";
  Case& nullsDown = add("SELECT b FROM t1 ORDER BY b DESC");
  nullsDown.ordered = true;
  nullsDown.sqlite = "SELECT b FROM t1 ORDER BY b DESC NULLS LAST";
  // Window functions; nulls sort last in the window's order too.
  add("SELECT a, b, ROW_NUMBER() OVER (PARTITION BY a ORDER BY b) FROM t1").sqlite =
      "SELECT a, b, ROW_NUMBER() OVER (PARTITION BY a ORDER BY b NULLS LAST) FROM t1";
  add("SELECT a, c, SUM(b) OVER (PARTITION BY a), COUNT(*) OVER (PARTITION BY c) FROM t1");
  // The specified differences.
  Case& padded = add("SELECT CASE WHEN a > 1 THEN 'big' ELSE 'small' END FROM t1");
  padded.differs = "a CASE of character literals is a CHAR of the longest, blank-padded";
  padded.ours = {"big  ", "big  ", "big  ", "small", "small", "small"};
  // The quotient of integers, rounded half away from zero: tests/sql/dialect.test.
  for (const char* m :
       {"SELECT t1.a, t2.d FROM t1 LEFT JOIN t2 ON t1.a = t2.a", "SELECT t1.a, t2.d FROM t1 LEFT OUTER JOIN t2 ON t1.a = t2.a WHERE t2.d IS NULL",
        "SELECT t2.a, t3.f FROM t2 LEFT JOIN t3 ON t2.a = t3.a", "SELECT a, COUNT(*) FROM t1 GROUP BY a HAVING SUM(b) > 15",
        "SELECT a FROM t1 WHERE CASE WHEN b > 15 THEN 1 ELSE 0 END = 1", "SELECT a FROM t1 WHERE c IN ('x', 'z')",
        "SELECT a FROM t1 WHERE a IN (SELECT a FROM t2 WHERE d IN (SELECT MAX(d) FROM t2))",
        "SELECT a FROM t1 WHERE EXISTS (SELECT * FROM t2 WHERE t2.a = t1.a AND t2.d > 150)",
        "SELECT a + 1, COUNT(*) FROM t1 GROUP BY a + 1",
        "SELECT CASE WHEN a > 1 THEN 'big' ELSE 'low' END, COUNT(*) FROM t1 GROUP BY CASE WHEN a > 1 THEN 'big' ELSE 'low' END",
        "SELECT COUNT(*) FROM t1 WHERE a IS NULL OR b IS NULL",
        "SELECT DISTINCT a FROM t1 WHERE a IS NOT NULL ORDER BY a DESC", "SELECT MAX(c), MIN(c) FROM t1",
        "SELECT UPPER(c), LOWER(e) FROM t1, t2 WHERE t1.a = t2.a", "SELECT SUBSTR(c, 1, 1) FROM t1",
        "SELECT COALESCE(b, -1) FROM t1", "SELECT SUM(a) + SUM(b) FROM t1"}) {
    Case& c = add(m);
    if (strstr(m, "ORDER BY")) c.ordered = true;
  }
  // Quantified comparisons, which SQLite spells otherwise.
  add("SELECT a FROM t1 WHERE a > ALL (SELECT a FROM t2 WHERE a < 3)").sqlite =
      "SELECT a FROM t1 WHERE a IS NOT NULL AND NOT EXISTS (SELECT 1 FROM t2 WHERE t2.a < 3 AND t2.a >= t1.a)";
  add("SELECT a FROM t1 WHERE a = ANY (SELECT a FROM t2)").sqlite = "SELECT a FROM t1 WHERE a IN (SELECT a FROM t2)";
  Case& unionOrder = add("SELECT a FROM t1 UNION ALL SELECT a FROM t2 ORDER BY 1");
  unionOrder.ordered = true;
  unionOrder.sqlite = "SELECT a FROM t1 UNION ALL SELECT a FROM t2 ORDER BY 1 NULLS LAST";
  for (const char* d : {"SELECT a, s FROM (SELECT a, SUM(b) AS s FROM t1 GROUP BY a) x WHERE s > 20",
                        "SELECT x.a, t2.d FROM (SELECT DISTINCT a FROM t1) x, t2 WHERE x.a = t2.a"})
    add(d);
  // ORs of conjunctions with comparisons of one column under other
  // operators (only a member the same on both sides may be factored out).
  for (const char* o : {"(a > 2 AND b = 30) OR (a < 2 AND b = 10)", "(a >= 2 AND b = 20) OR (a <= 2 AND b = 10)",
                        "(a > 1 AND b = 30) OR (a = 1 AND b = 10)", "(a <> 1 AND b > 15) OR (a = 1 AND b > 5)",
                        "(a < 3 AND c = 'y') OR (a > 1 AND c IS NULL)", "(a > 1 AND a < 3) OR (a >= 3 AND a <= 3)",
                        "(a = 1 AND b = 10) OR (a = 1 AND b = 30)", "(a IN (1, 3) AND b = 10) OR (a IN (3, 1) AND b = 30)",
                        "(a IN (1, 2) AND b = 10) OR (a IN (2, 3) AND b = 30)", "(b > 10 AND a > 1) OR (b < 30 AND a > 1)"})
    add(std::string("SELECT a, b, c FROM t1 WHERE ") + o);
  return out;
}

// A case set over tables of its own, run on a fresh database: its set-up
// statements (committed), then its cases. The independent engines read the
// same set-up.
struct Scenario {
  const char* name;
  std::vector<std::string> setup;
  std::vector<Case> cases;
  // Data changes made after the cases ran once: the cases run again inside
  // the transaction that made them, and once more after its commit.
  std::vector<std::string> changes = {};
};

inline std::vector<Scenario> scenarios() {
  std::vector<Scenario> out;
  auto plain = [](std::initializer_list<const char*> sqls) {
    std::vector<Case> v;
    for (const char* q : sqls) {
      v.emplace_back();
      v.back().sql = q;
      if (strstr(q, "ORDER BY")) v.back().ordered = true;
    }
    return v;
  };

  // Every aggregate over a constant, an expression without a column and a
  // column, over a table with rows and an empty one: a constant's SUM is
  // the constant times the row count, NULL over no row.
  {
    Scenario sc{"AggregatesOfConstants",
                {"CREATE TABLE g (a INTEGER, b INTEGER)", "CREATE TABLE e (a INTEGER, b INTEGER)",
                 "INSERT INTO g VALUES (1, 10)", "INSERT INTO g VALUES (2, 20)", "INSERT INTO g VALUES (3, 20)",
                 "INSERT INTO g VALUES (NULL, 30)"},
                {}};
    for (const char* table : {"g", "e"})
      for (const char* fn : {"SUM", "AVG", "MIN", "MAX", "COUNT"})
        for (const char* arg : {"9", "-9", "9.5", "CAST(9 AS INTEGER)", "CAST(9 AS SMALLINT)", "9 + 1", "ABS(-9)", "a",
                                "a * 0 + 9"}) {
          sc.cases.emplace_back();
          sc.cases.back().sql = std::string("SELECT ") + fn + "(" + arg + ") FROM " + table;
        }
    for (const char* q : {"SELECT SUM(DISTINCT 9), COUNT(DISTINCT 9), AVG(DISTINCT 9) FROM g",
                          "SELECT SUM(DISTINCT 9), COUNT(DISTINCT 9), AVG(DISTINCT 9) FROM e",
                          "SELECT SUM(9), COUNT(*), SUM(a), SUM(9) * 2, SUM(9) + SUM(a) FROM g",
                          "SELECT SUM(9), SUM(9.5), SUM(-9) FROM g WHERE a > 1", "SELECT SUM(9) FROM g WHERE a > 5",
                          "SELECT b, SUM(9), COUNT(9), AVG(9), MIN(9), MAX(9) FROM g GROUP BY b",
                          "SELECT b, SUM(9) FROM g GROUP BY b HAVING SUM(9) > 9", "SELECT SUM(9) FROM g HAVING SUM(9) > 30",
                          "SELECT b, SUM(9) FROM e GROUP BY b", "SELECT SUM(9) FROM g, e",
                          "SELECT x.b, SUM(9) FROM g x, g y WHERE x.b = y.b GROUP BY x.b",
                          "SELECT SUM(2147483647), SUM(-2147483647) FROM g",
                          "SELECT SUM(CASE WHEN 1 = 1 THEN 9 END) FROM g",
                          "SELECT SUM(NULLIF(1, 1)), COUNT(NULLIF(1, 1)), AVG(NULLIF(1, 1)), MAX(NULLIF(1, 1)) FROM g",
                          "SELECT SUM(NULLIF(1, 2)), COUNT(NULLIF(1, 2)) FROM g"}) {
      sc.cases.emplace_back();
      sc.cases.back().sql = q;
    }
    out.push_back(std::move(sc));
  }

  // Joins with a Cartesian factor: a table no predicate touches multiplies
  // a join's result (rows of a join whose one side stands for its rows).
  out.push_back({"CartesianAfterAJoin",
                 {"CREATE TABLE t1 (a INTEGER, b INTEGER)", "CREATE TABLE t2 (c INTEGER)", "CREATE TABLE t3 (d INTEGER)",
                  "CREATE TABLE t4 (c INTEGER)", "CREATE TABLE t5 (d INTEGER)", "INSERT INTO t1 VALUES (1, 10)",
                  "INSERT INTO t1 VALUES (1, 20)", "INSERT INTO t2 VALUES (1)", "INSERT INTO t3 VALUES (100)",
                  "INSERT INTO t3 VALUES (200)", "INSERT INTO t4 VALUES (1)", "INSERT INTO t4 VALUES (2)",
                  "INSERT INTO t5 VALUES (100)"},
                 plain({"SELECT b, d FROM t1, t2, t3 WHERE a = c", "SELECT b + d FROM t1, t2, t3 WHERE a = c",
                        "SELECT b, c, d FROM t1, t2, t3 WHERE a = c", "SELECT a, d FROM t1, t2, t3 WHERE a = c",
                        "SELECT d, b FROM t1, t2, t3 WHERE a = c", "SELECT b, d FROM t1, t2, t3 WHERE a = c AND d > 0",
                        "SELECT DISTINCT b, d FROM t1, t2, t3 WHERE a = c", "SELECT COUNT(*), SUM(b), SUM(d) FROM t1, t2, t3 WHERE a = c",
                        "SELECT b, d FROM t1, t2, t5 WHERE a = c", "SELECT b, d FROM t1, t4, t3 WHERE a = c",
                        "SELECT b, d FROM t3, t2, t1 WHERE c = a", "SELECT b, x.d, y.d FROM t1, t2, t3 x, t3 y WHERE a = c",
                        "SELECT b, d FROM t1, t2, t3 WHERE a = c ORDER BY b DESC, d",
                        "SELECT d, SUM(b) FROM t1, t2, t3 WHERE a = c GROUP BY d"})});
  out.push_back({"CartesianTexts",
                 {"CREATE TABLE t3 (a3 INTEGER)", "CREATE TABLE t6 (d6 INTEGER, x6 VARCHAR(30))", "CREATE TABLE t7 (c7 INTEGER)",
                  "INSERT INTO t3 VALUES (729)", "INSERT INTO t6 VALUES (729, 'row 14')", "INSERT INTO t6 VALUES (729, 'row 47')",
                  "INSERT INTO t7 VALUES (467)", "INSERT INTO t7 VALUES (249)"},
                 plain({"SELECT x6, c7 FROM t6, t3, t7 WHERE d6 = a3", "SELECT x6 || 'x', c7 + 1 FROM t6, t3, t7 WHERE d6 = a3",
                        "SELECT c7, x6, a3 FROM t7, t6, t3 WHERE a3 = d6", "SELECT x6, COUNT(*) FROM t6, t3, t7 WHERE d6 = a3 GROUP BY x6"})});
  out.push_back({"CartesianFiveTables",
                 {"CREATE TABLE t1 (a1 INTEGER)", "CREATE TABLE t2 (b2 INTEGER)", "CREATE TABLE t3 (a3 INTEGER, e3 INTEGER)",
                  "CREATE TABLE t6 (d6 INTEGER)", "CREATE TABLE t9 (b9 INTEGER, d9 INTEGER)", "INSERT INTO t1 VALUES (967)",
                  "INSERT INTO t2 VALUES (93)", "INSERT INTO t3 VALUES (5, 813)", "INSERT INTO t6 VALUES (924)",
                  "INSERT INTO t6 VALUES (457)", "INSERT INTO t9 VALUES (5, 967)"},
                 plain({"SELECT b2, e3 + b9 FROM t1, t9, t6, t3, t2 WHERE a3 = b9 AND a1 = d9",
                        "SELECT b2, d6, e3 FROM t1, t9, t6, t3, t2 WHERE a3 = b9 AND a1 = d9",
                        "SELECT COUNT(*) FROM t1, t9, t6, t3, t2 WHERE a3 = b9 AND a1 = d9",
                        "SELECT a1, b2 FROM t1, t9, t6, t3, t2 WHERE a3 = b9 AND a1 = d9 AND d6 > 500"})});

  // A parent with a declared key joined to children with 0, 1, 2 and 3 rows
  // a key, on either side of the key table: the key is unique in the
  // parent, not in a join of the parent with a child.
  out.push_back({"KeyedJoins",
                 {"CREATE TABLE pk1 (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)", "CREATE TABLE ch1 (pk INTEGER, w INTEGER)",
                  "CREATE TABLE ch2 (pk INTEGER, z INTEGER)", "INSERT INTO pk1 VALUES (1, 100)", "INSERT INTO pk1 VALUES (2, 200)",
                  "INSERT INTO pk1 VALUES (3, 300)", "INSERT INTO pk1 VALUES (4, 400)", "INSERT INTO ch1 VALUES (2, 20)",
                  "INSERT INTO ch1 VALUES (3, 30)", "INSERT INTO ch1 VALUES (3, 31)", "INSERT INTO ch1 VALUES (4, 40)",
                  "INSERT INTO ch1 VALUES (4, 41)", "INSERT INTO ch1 VALUES (4, 41)", "INSERT INTO ch1 VALUES (5, 50)",
                  "INSERT INTO ch1 VALUES (NULL, 60)", "INSERT INTO ch2 VALUES (1, 1)", "INSERT INTO ch2 VALUES (3, 3)",
                  "INSERT INTO ch2 VALUES (3, 4)", "INSERT INTO ch2 VALUES (4, 5)"},
                 plain({"SELECT x.w, y.w FROM ch1 x, pk1, ch1 y WHERE x.pk = pk1.k AND pk1.k = y.pk",
                        "SELECT COUNT(*) FROM ch1 x, pk1, ch1 y WHERE x.pk = pk1.k AND pk1.k = y.pk",
                        "SELECT x.w, y.w FROM pk1, ch1 x, ch1 y WHERE x.pk = pk1.k AND y.pk = pk1.k",
                        "SELECT x.w, y.w FROM ch1 x, ch1 y, pk1 WHERE pk1.k = x.pk AND y.pk = pk1.k",
                        "SELECT x.w FROM ch1 x, pk1, ch1 y WHERE x.pk = pk1.k AND pk1.k = y.pk",
                        "SELECT pk1.v FROM ch1 x, pk1, ch1 y WHERE x.pk = pk1.k AND pk1.k = y.pk",
                        "SELECT pk1.k, COUNT(*) FROM ch1 x, pk1, ch1 y WHERE x.pk = pk1.k AND pk1.k = y.pk GROUP BY pk1.k",
                        "SELECT w, z FROM ch1, pk1, ch2 WHERE ch1.pk = pk1.k AND pk1.k = ch2.pk",
                        "SELECT COUNT(*) FROM ch1, pk1, ch2 WHERE ch1.pk = pk1.k AND pk1.k = ch2.pk",
                        "SELECT z FROM ch1, pk1, ch2 WHERE ch1.pk = pk1.k AND pk1.k = ch2.pk",
                        "SELECT v FROM pk1, ch1 WHERE pk1.k = ch1.pk", "SELECT w FROM ch1, pk1 WHERE ch1.pk = pk1.k",
                        "SELECT COUNT(*) FROM pk1, ch1 WHERE pk1.k = ch1.pk", "SELECT k, v FROM pk1 WHERE k IN (SELECT pk FROM ch1)",
                        "SELECT w FROM ch1 WHERE pk IN (SELECT k FROM pk1)",
                        "SELECT pk1.k, COUNT(*) FROM pk1, ch1 WHERE pk1.k = ch1.pk GROUP BY pk1.k"})});

  // Grouping blocks whose aggregates simplify over more grouping columns:
  // 6,001 rows, FLAG two values, DISC three (grouped inside as well: 2 * 3
  // groups times a thousand is within the rows), X ten and a NULL, NN not
  // null. The answers are those of the block as written.
  out.push_back({"AggregatesOverMoreGroups",
                 {"CREATE TABLE d2 (c VARCHAR(1))", "CREATE TABLE d3 (v INTEGER)", "CREATE TABLE d10 (v INTEGER)",
                  "CREATE TABLE li (flag VARCHAR(1), qty INTEGER, price INTEGER, disc INTEGER, x INTEGER, nn INTEGER NOT NULL)",
                  "INSERT INTO d2 VALUES ('A')", "INSERT INTO d2 VALUES ('B')", "INSERT INTO d3 VALUES (0)",
                  "INSERT INTO d3 VALUES (1)", "INSERT INTO d3 VALUES (2)", "INSERT INTO d10 VALUES (0)",
                  "INSERT INTO d10 VALUES (1)", "INSERT INTO d10 VALUES (2)", "INSERT INTO d10 VALUES (3)",
                  "INSERT INTO d10 VALUES (4)", "INSERT INTO d10 VALUES (5)", "INSERT INTO d10 VALUES (6)",
                  "INSERT INTO d10 VALUES (7)", "INSERT INTO d10 VALUES (8)", "INSERT INTO d10 VALUES (9)",
                  "INSERT INTO li SELECT f.c, b.v + 1, a.v * 100 + b.v * 10 + c.v, s.v, c.v, a.v FROM d2 f, d3 s, d10 a, "
                  "d10 b, d10 c",
                  "INSERT INTO li VALUES ('A', 1, 5, 1, NULL, 3)", "CREATE TABLE agg (f VARCHAR(1), s INTEGER)",
                  "INSERT INTO agg SELECT flag, SUM(price * disc) FROM li GROUP BY flag"},
                 plain({"SELECT flag, SUM(qty), SUM(price * (10 - disc)), COUNT(*) FROM li GROUP BY flag",
                        "SELECT flag, SUM(x - 5), SUM(5 - x), COUNT(x), COUNT(nn), SUM(nn + 2), SUM(nn + x) FROM li GROUP BY flag",
                        "SELECT flag, MAX(-2 * x), MIN(price * disc), MAX(disc * 3), SUM(price * disc) FROM li GROUP BY flag",
                        "SELECT SUM(price * disc), SUM(disc), MAX(price) FROM li",
                        "SELECT SUM(price * disc) FROM li WHERE qty > 100",
                        "SELECT COUNT(*), SUM(price * disc) FROM li WHERE qty > 100",
                        "SELECT flag, SUM(price * disc), COUNT(*) FROM li WHERE qty > 100 GROUP BY flag",
                        "SELECT flag, SUM(price * disc), COUNT(*) FROM li WHERE qty > 3 AND x IS NOT NULL GROUP BY flag",
                        "SELECT disc, SUM(price * (disc + 1)), COUNT(price) FROM li GROUP BY disc ORDER BY disc",
                        "SELECT flag, SUM(price * disc) FROM li WHERE disc = 1 GROUP BY flag ORDER BY flag",
                        "SELECT li.flag, SUM(li.price * d3.v), COUNT(*) FROM li, d3 WHERE li.disc = d3.v GROUP BY li.flag",
                        "SELECT qty + 1, SUM(price * disc) FROM li GROUP BY qty + 1",
                        "SELECT flag, SUM(price * disc) FROM li WHERE qty IN (SELECT v FROM d10) GROUP BY flag",
                        "SELECT flag, SUM(price * disc) FROM li WHERE qty > (SELECT MIN(v) FROM d10 WHERE d10.v = li.disc) "
                        "GROUP BY flag",
                        "SELECT flag, SUM(price * disc) FROM li GROUP BY flag UNION ALL SELECT flag, SUM(qty * disc) FROM li "
                        "GROUP BY flag",
                        "SELECT x.f, x.s FROM (SELECT flag AS f, SUM(price * disc) AS s FROM li GROUP BY flag) x",
                        "SELECT flag, SUM(price * disc) FROM li GROUP BY flag ORDER BY 2 DESC FETCH FIRST 1 ONLY",
                        // Averages with exact answers: the other row of A left out.
                        "SELECT flag, AVG(price), SUM(price * disc) FROM li WHERE x IS NOT NULL GROUP BY flag",
                        "SELECT flag, SUM(price * disc), AVG(price * disc), AVG(x) FROM li WHERE x IS NOT NULL GROUP BY flag",
                        "SELECT disc, AVG(price * disc), AVG(x) FROM li WHERE x IS NOT NULL GROUP BY disc",
                        "SELECT f, s FROM agg"})});
  for (Case& c : out.back().cases)
    if (c.sql.find("FETCH FIRST 1 ONLY") != std::string::npos)
      c.sqlite = c.sql.substr(0, c.sql.find("FETCH FIRST")) + "LIMIT 1";

  // Window functions over partitions with NULLs, ties of the value, a NULL
  // partition and a one-row partition; the order keys have no ties (a
  // running frame is rows) and no NULLs (SQLite sorts them first).
  out.push_back({"Windows",
                 {"CREATE TABLE w (g INTEGER, k INTEGER, v INTEGER)", "INSERT INTO w VALUES (1, 1, 10)",
                  "INSERT INTO w VALUES (1, 2, 20)", "INSERT INTO w VALUES (1, 3, NULL)", "INSERT INTO w VALUES (1, 4, 40)",
                  "INSERT INTO w VALUES (2, 1, 5)", "INSERT INTO w VALUES (2, 2, 5)", "INSERT INTO w VALUES (2, 3, 7)",
                  "INSERT INTO w VALUES (3, 1, 100)", "INSERT INTO w VALUES (NULL, 1, 1)", "INSERT INTO w VALUES (NULL, 2, 2)"},
                 plain({"SELECT g, k, ROW_NUMBER() OVER (PARTITION BY g ORDER BY k) FROM w",
                        "SELECT g, v, RANK() OVER (PARTITION BY g ORDER BY v), DENSE_RANK() OVER (PARTITION BY g ORDER BY v) FROM w "
                        "WHERE v IS NOT NULL",
                        "SELECT g, k, NTILE(2) OVER (PARTITION BY g ORDER BY k) FROM w",
                        "SELECT g, k, LAG(v, 1) OVER (PARTITION BY g ORDER BY k), LEAD(v, 2, 0) OVER (PARTITION BY g ORDER BY k) FROM w",
                        "SELECT g, k, SUM(v) OVER (PARTITION BY g ORDER BY k) FROM w",
                        // Six times v: every running average is whole.
                        "SELECT g, k, AVG(6 * v) OVER (PARTITION BY g ORDER BY k) FROM w",
                        "SELECT g, k, COUNT(*) OVER (PARTITION BY g ORDER BY k), MAX(v) OVER (PARTITION BY g ORDER BY k) FROM w",
                        "SELECT g, v, MIN(v) OVER (PARTITION BY g), COUNT(*) OVER (PARTITION BY g), SUM(v) OVER (PARTITION BY g) FROM w",
                        "SELECT k, v, ROW_NUMBER() OVER (ORDER BY k, v), COUNT(v) OVER () FROM w WHERE v IS NOT NULL"})});
  // A window's ORDER BY orders no rows.
  for (Case& c : out.back().cases) c.ordered = false;

  // Escaped '%', '_' and escape characters beside unescaped wildcards, in a
  // restriction and in an expression; an escape dropped from a constant
  // pattern must not leave bytes behind it.
  out.push_back({"EscapedPatterns",
                 {"CREATE TABLE pat (k INTEGER, s VARCHAR(8))", "INSERT INTO pat VALUES (1, 'a%b')",
                  "INSERT INTO pat VALUES (2, 'a_b')", "INSERT INTO pat VALUES (3, 'axb')", "INSERT INTO pat VALUES (4, '%')",
                  "INSERT INTO pat VALUES (5, 'ab%')", "INSERT INTO pat VALUES (6, 'a\\b')", "INSERT INTO pat VALUES (7, NULL)"},
                 plain({"SELECT k FROM pat WHERE s LIKE '%\\%%' ESCAPE '\\'", "SELECT k FROM pat WHERE s LIKE 'a\\%%' ESCAPE '\\'",
                        "SELECT k FROM pat WHERE s LIKE '%\\%' ESCAPE '\\'", "SELECT k FROM pat WHERE s LIKE '_\\_%' ESCAPE '\\'",
                        "SELECT k FROM pat WHERE s LIKE '%\\\\%' ESCAPE '\\'", "SELECT k FROM pat WHERE s LIKE '%!%_' ESCAPE '!'",
                        "SELECT k FROM pat WHERE s LIKE 'a\\%b' ESCAPE '\\'", "SELECT k FROM pat WHERE s NOT LIKE '%\\%%' ESCAPE '\\'",
                        "SELECT k, CASE WHEN s LIKE '%\\%%' ESCAPE '\\' THEN 1 ELSE 0 END FROM pat"})});

  // Subqueries in the shapes of the analytic benchmark's queries, over small
  // tables like its parts, suppliers, line items, orders and customers, with
  // NULL keys and values, duplicate keys, orders without lines and an empty
  // table: correlated aggregates compared with a column, EXISTS and NOT
  // EXISTS with equal and unequal correlations, IN and NOT IN over
  // subqueries that yield NULL, duplicates or no row.
  out.push_back(
      {"BenchmarkSubqueries",
       {"CREATE TABLE sup (sk INTEGER, nk INTEGER, cm VARCHAR(20))", "CREATE TABLE part (pk INTEGER, nm VARCHAR(12), sz INTEGER)",
        "CREATE TABLE ps (pk INTEGER, sk INTEGER, qty INTEGER, cost INTEGER)",
        "CREATE TABLE li (ok INTEGER, pk INTEGER, sk INTEGER, qty INTEGER, cd INTEGER, rd INTEGER)",
        "CREATE TABLE ord (ok INTEGER, ck INTEGER, st VARCHAR(1))", "CREATE TABLE cust (ck INTEGER, bal INTEGER, ph VARCHAR(6))",
        "CREATE TABLE emp (sk INTEGER)", "INSERT INTO sup VALUES (1, 1, 'ok')", "INSERT INTO sup VALUES (2, 1, 'has Complaints')",
        "INSERT INTO sup VALUES (3, 2, 'ok')", "INSERT INTO sup VALUES (4, NULL, 'ok')", "INSERT INTO sup VALUES (5, 2, 'fine')",
        "INSERT INTO part VALUES (1, 'forest a', 15)", "INSERT INTO part VALUES (2, 'forest b', 15)",
        "INSERT INTO part VALUES (3, 'green', 3)", "INSERT INTO part VALUES (4, 'forest c', 9)", "INSERT INTO part VALUES (5, 'blue', 15)",
        "INSERT INTO ps VALUES (1, 1, 100, 10)", "INSERT INTO ps VALUES (1, 2, 5, 8)", "INSERT INTO ps VALUES (1, 3, 50, 8)",
        "INSERT INTO ps VALUES (2, 1, 10, 20)", "INSERT INTO ps VALUES (2, 3, 300, 25)", "INSERT INTO ps VALUES (3, 2, 7, 5)",
        "INSERT INTO ps VALUES (3, NULL, 7, 4)", "INSERT INTO ps VALUES (4, 4, 40, NULL)", "INSERT INTO ps VALUES (5, 5, 1, 1)",
        "INSERT INTO ps VALUES (5, 5, 2, 1)", "INSERT INTO li VALUES (1, 1, 1, 10, 5, 6)", "INSERT INTO li VALUES (1, 1, 2, 20, 5, 4)",
        "INSERT INTO li VALUES (1, 2, 3, 5, 5, 9)", "INSERT INTO li VALUES (2, 1, 1, 30, 3, 3)", "INSERT INTO li VALUES (2, 1, 1, 30, 3, 4)",
        "INSERT INTO li VALUES (3, 2, 3, NULL, 1, 2)", "INSERT INTO li VALUES (3, 3, 2, 4, 2, 1)", "INSERT INTO li VALUES (4, 4, 4, 8, 1, 5)",
        "INSERT INTO li VALUES (5, 1, NULL, 6, 1, 2)", "INSERT INTO li VALUES (5, 1, 3, 6, 2, 1)", "INSERT INTO li VALUES (6, 5, 5, 2, 1, 1)",
        "INSERT INTO ord VALUES (1, 1, 'F')", "INSERT INTO ord VALUES (2, 1, 'O')", "INSERT INTO ord VALUES (3, 2, 'F')",
        "INSERT INTO ord VALUES (4, 3, 'F')", "INSERT INTO ord VALUES (5, NULL, 'F')", "INSERT INTO ord VALUES (6, 2, 'P')",
        "INSERT INTO ord VALUES (7, 4, 'F')", "INSERT INTO cust VALUES (1, 100, '13-1')", "INSERT INTO cust VALUES (2, -5, '31-2')",
        "INSERT INTO cust VALUES (3, 50, '13-3')", "INSERT INTO cust VALUES (4, NULL, '23-4')", "INSERT INTO cust VALUES (5, 90, '13-5')",
        "INSERT INTO cust VALUES (6, 200, '17-6')"},
       plain({
           // A correlated minimum over the outer part, alone and over a join.
           "SELECT ps.pk, ps.sk FROM ps, part WHERE ps.pk = part.pk AND part.sz = 15 AND ps.cost = (SELECT MIN(p2.cost) FROM ps p2 "
           "WHERE p2.pk = part.pk)",
           "SELECT ps.pk, ps.sk FROM ps, part WHERE ps.pk = part.pk AND ps.cost = (SELECT MIN(p2.cost) FROM ps p2, sup WHERE "
           "p2.pk = part.pk AND p2.sk = sup.sk AND sup.nk = 1)",
           // A fraction of a correlated average; a NULL quantity counts in neither.
           "SELECT li.ok, li.pk FROM li, part WHERE part.pk = li.pk AND li.qty < (SELECT 0.5 * AVG(l2.qty) FROM li l2 WHERE "
           "l2.pk = part.pk)",
           "SELECT SUM(li.qty) FROM li, part WHERE part.pk = li.pk AND part.sz = 15 AND li.qty < (SELECT 0.5 * AVG(l2.qty) FROM "
           "li l2 WHERE l2.pk = part.pk)",
           // IN over IN, with a sum correlated on two columns (NULL over no line).
           "SELECT sk FROM sup WHERE sk IN (SELECT ps.sk FROM ps WHERE ps.pk IN (SELECT pk FROM part WHERE nm LIKE 'forest%') AND "
           "ps.qty > (SELECT 0.5 * SUM(li.qty) FROM li WHERE li.pk = ps.pk AND li.sk = ps.sk))",
           "SELECT ps.pk, ps.sk FROM ps WHERE ps.qty > (SELECT COUNT(*) FROM li WHERE li.pk = ps.pk AND li.sk = ps.sk) + 6",
           "SELECT ps.pk, ps.sk FROM ps WHERE ps.qty <= (SELECT SUM(li.qty) FROM li WHERE li.pk = ps.pk AND li.sk = ps.sk)",
           // EXISTS and NOT EXISTS correlated by one key with a restriction inside.
           "SELECT st, COUNT(*) FROM ord WHERE EXISTS (SELECT * FROM li WHERE li.ok = ord.ok AND li.cd < li.rd) GROUP BY st",
           "SELECT st, COUNT(*) FROM ord WHERE NOT EXISTS (SELECT * FROM li WHERE li.ok = ord.ok AND li.cd < li.rd) GROUP BY st",
           "SELECT ok FROM ord WHERE NOT EXISTS (SELECT * FROM li WHERE li.ok = ord.ok)",
           // NOT IN: a subquery with a NULL, an empty one, a NULL on the left.
           "SELECT pk, COUNT(DISTINCT sk) FROM ps WHERE sk NOT IN (SELECT sk FROM sup WHERE cm LIKE '%Complaints%') GROUP BY pk",
           "SELECT pk, sk FROM ps WHERE sk NOT IN (SELECT nk FROM sup)",
           "SELECT pk, sk FROM ps WHERE sk NOT IN (SELECT nk FROM sup WHERE nk IS NOT NULL)",
           "SELECT pk, sk FROM ps WHERE sk NOT IN (SELECT sk FROM emp)", "SELECT pk, sk FROM ps WHERE sk IN (SELECT sk FROM emp)",
           "SELECT ok, sk FROM li WHERE sk NOT IN (SELECT ps.sk FROM ps WHERE ps.pk = li.pk)",
           "SELECT ok, sk FROM li WHERE sk IN (SELECT ps.sk FROM ps WHERE ps.pk = li.pk)",
           "SELECT ok FROM li WHERE sk IN (SELECT sk FROM sup)",
           // IN over duplicates and over a grouped subquery.
           "SELECT ok FROM ord WHERE ok IN (SELECT ok FROM li)",
           "SELECT ok, ck FROM ord WHERE ok IN (SELECT ok FROM li GROUP BY ok HAVING SUM(qty) > 20)",
           "SELECT ord.ok, SUM(li.qty) FROM ord, li WHERE ord.ok IN (SELECT ok FROM li GROUP BY ok HAVING SUM(qty) > 20) AND "
           "ord.ok = li.ok GROUP BY ord.ok",
           // Another supplier on the same order, with and without a late line.
           "SELECT l1.ok, l1.sk FROM li l1 WHERE l1.rd > l1.cd AND EXISTS (SELECT * FROM li l2 WHERE l2.ok = l1.ok AND l2.sk <> "
           "l1.sk) AND NOT EXISTS (SELECT * FROM li l3 WHERE l3.ok = l1.ok AND l3.sk <> l1.sk AND l3.rd > l3.cd)",
           "SELECT sup.sk, COUNT(*) FROM sup, li l1, ord WHERE sup.sk = l1.sk AND ord.ok = l1.ok AND ord.st = 'F' AND l1.rd > l1.cd "
           "AND EXISTS (SELECT * FROM li l2 WHERE l2.ok = l1.ok AND l2.sk <> l1.sk) AND NOT EXISTS (SELECT * FROM li l3 WHERE "
           "l3.ok = l1.ok AND l3.sk <> l1.sk AND l3.rd > l3.cd) GROUP BY sup.sk",
           "SELECT l1.ok, l1.sk FROM li l1 WHERE EXISTS (SELECT * FROM li l2 WHERE l2.ok = l1.ok AND l2.sk > l1.sk)",
           "SELECT l1.ok, l1.sk FROM li l1 WHERE NOT EXISTS (SELECT * FROM li l2 WHERE l2.ok = l1.ok AND l2.sk < l1.sk)",
           "SELECT l1.ok, l1.sk FROM li l1 WHERE EXISTS (SELECT * FROM li l2 WHERE l2.ok = l1.ok AND l2.sk <> l1.sk)",
           // Customers above an average who have no order.
           "SELECT SUBSTR(ph, 1, 2), COUNT(*), SUM(bal) FROM cust WHERE SUBSTR(ph, 1, 2) IN ('13', '31', '23') AND bal > (SELECT "
           "AVG(bal) FROM cust WHERE bal > 0 AND SUBSTR(ph, 1, 2) IN ('13', '31', '23')) AND NOT EXISTS (SELECT * FROM ord WHERE "
           "ord.ck = cust.ck) GROUP BY SUBSTR(ph, 1, 2)",
           // Over the empty table.
           "SELECT ok FROM ord WHERE ok > (SELECT MAX(sk) FROM emp)", "SELECT ok FROM ord WHERE NOT EXISTS (SELECT * FROM emp)",
           "SELECT ok FROM ord WHERE EXISTS (SELECT * FROM emp WHERE emp.sk = ord.ck)",
           // Correlated values in the select list and against a group's sum.
           "SELECT ok, (SELECT COUNT(*) FROM li WHERE li.ok = ord.ok) FROM ord",
           "SELECT ck, (SELECT MAX(ok) FROM ord WHERE ord.ck = cust.ck) FROM cust",
           "SELECT pk, SUM(qty) FROM ps GROUP BY pk HAVING SUM(qty) > (SELECT SUM(qty) * 0.2 FROM ps)",
           "SELECT x.sk, x.t FROM (SELECT sk, SUM(qty) AS t FROM li GROUP BY sk) x WHERE x.t = (SELECT MAX(y.t) FROM (SELECT sk, "
           "SUM(qty) AS t FROM li GROUP BY sk) y)"}),
       {"INSERT INTO li VALUES (7, 4, 4, 50, 1, 2)", "INSERT INTO sup VALUES (6, NULL, 'Complaints')",
        "DELETE FROM ps WHERE sk IS NULL", "UPDATE li SET rd = 0 WHERE ok = 1 AND sk = 2", "INSERT INTO emp VALUES (NULL)",
        "UPDATE ps SET cost = 8 WHERE pk = 2 AND sk = 3"}});

  // Another supplier on the same order (the self-semijoin's shape) over a
  // nullable supplier and key: groups of NULLs only, one value beside NULLs,
  // two values beside a NULL, a NULL key, a lone line; the filter the outer
  // block repeats is nullable too. EXISTS and NOT EXISTS, alone, together,
  // under NOT and under OR.
  out.push_back(
      {"SelfSemijoinNulls",
       {"CREATE TABLE sl (ok INTEGER, sk INTEGER, cd INTEGER, rd INTEGER)", "INSERT INTO sl VALUES (1, NULL, 1, 2)",
        "INSERT INTO sl VALUES (1, NULL, 2, 1)", "INSERT INTO sl VALUES (2, 5, 1, 2)", "INSERT INTO sl VALUES (2, NULL, 1, 2)",
        "INSERT INTO sl VALUES (2, 5, 2, 1)", "INSERT INTO sl VALUES (3, 5, 1, 2)", "INSERT INTO sl VALUES (3, 6, 1, 2)",
        "INSERT INTO sl VALUES (3, NULL, 1, 2)", "INSERT INTO sl VALUES (3, 7, 2, 1)", "INSERT INTO sl VALUES (NULL, 5, 1, 2)",
        "INSERT INTO sl VALUES (NULL, 6, 1, 2)", "INSERT INTO sl VALUES (4, 8, 1, 2)", "INSERT INTO sl VALUES (5, 9, NULL, 2)",
        "INSERT INTO sl VALUES (5, 10, 1, 2)", "INSERT INTO sl VALUES (5, 11, 1, NULL)"},
       plain({"SELECT a.ok, a.sk FROM sl a WHERE EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> a.sk)",
              "SELECT a.ok, a.sk FROM sl a WHERE NOT EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> a.sk)",
              "SELECT a.ok, a.sk FROM sl a WHERE a.rd > a.cd AND EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> "
              "a.sk AND b.rd > b.cd)",
              "SELECT a.ok, a.sk FROM sl a WHERE a.rd > a.cd AND NOT EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> "
              "a.sk AND b.rd > b.cd)",
              "SELECT a.ok, COUNT(*) FROM sl a WHERE a.rd > a.cd AND EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> "
              "a.sk) AND NOT EXISTS (SELECT * FROM sl c WHERE c.ok = a.ok AND c.sk <> a.sk AND c.rd > c.cd) GROUP BY a.ok",
              "SELECT a.ok, a.sk FROM sl a WHERE NOT (EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> a.sk))",
              "SELECT a.ok, a.sk FROM sl a WHERE a.ok = 4 OR EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.sk <> a.sk)",
              "SELECT a.ok, a.cd FROM sl a WHERE EXISTS (SELECT * FROM sl b WHERE b.ok = a.ok AND b.cd <> a.cd)",
              "SELECT a.sk, a.ok FROM sl a WHERE EXISTS (SELECT * FROM sl b WHERE b.sk = a.sk AND b.ok <> a.ok)"}),
       {"INSERT INTO sl VALUES (4, NULL, 1, 2)", "UPDATE sl SET sk = NULL WHERE ok = 3 AND sk = 6",
        "INSERT INTO sl VALUES (6, NULL, 1, 2)", "DELETE FROM sl WHERE ok = 2 AND sk IS NULL"}});

  // Prefix patterns (the trie's range alone), patterns with a literal
  // prefix, their negations and the prefix equal to a value, over NULLs and
  // the empty string (no case variants: SQLite's LIKE is blind to case).
  out.push_back(
      {"PrefixPatterns",
       {"CREATE TABLE pn (k INTEGER, s VARCHAR(20))", "INSERT INTO pn VALUES (1, 'forest')",
        "INSERT INTO pn VALUES (2, 'forest green')", "INSERT INTO pn VALUES (3, 'forested')", "INSERT INTO pn VALUES (4, 'for')",
        "INSERT INTO pn VALUES (5, 'forbs')", "INSERT INTO pn VALUES (6, 'frost')", "INSERT INTO pn VALUES (7, NULL)",
        "INSERT INTO pn VALUES (8, '')", "INSERT INTO pn VALUES (9, 'forest%x')", "INSERT INTO pn VALUES (10, 'green forest')"},
       plain({"SELECT k FROM pn WHERE s LIKE 'forest%'", "SELECT k FROM pn WHERE s NOT LIKE 'forest%'",
              "SELECT k FROM pn WHERE s LIKE 'for%'", "SELECT k FROM pn WHERE s LIKE 'forest%green%'",
              "SELECT k FROM pn WHERE s NOT LIKE 'forest%e_'", "SELECT k FROM pn WHERE s LIKE 'forest_%'",
              "SELECT k FROM pn WHERE s LIKE 'z%'", "SELECT k FROM pn WHERE s NOT LIKE 'z%'", "SELECT k FROM pn WHERE s LIKE '%'",
              "SELECT COUNT(*) FROM pn WHERE s LIKE 'forest%' AND k > 1",
              "SELECT k FROM pn WHERE s LIKE 'fo%' AND s NOT LIKE 'fore%'"}),
       {"INSERT INTO pn VALUES (11, 'forestry')", "DELETE FROM pn WHERE k = 2", "UPDATE pn SET s = 'for' WHERE k = 3"}});
  return out;
}

// The data changes, in order, each followed by the changed table's rows.
struct Change {
  std::string sql;
  const char* fails = nullptr;
};
inline const Change kChanges[] = {
    {"INSERT INTO t3 VALUES (1, 5)", nullptr},
    {"INSERT INTO t3 VALUES (NULL, 6)", nullptr},
    {"INSERT INTO t3 VALUES (2, NULL)", nullptr},
    {"INSERT INTO t3 SELECT a, b FROM t1 WHERE a > 1", nullptr},
    {"INSERT INTO t3 SELECT a, COUNT(*) FROM t1 GROUP BY a", nullptr},
    {"INSERT INTO t3 SELECT DISTINCT a, d FROM t2", nullptr},
    {"UPDATE t3 SET a = a + 1 WHERE a > 1", nullptr},
    {"UPDATE t3 SET f = 7 WHERE a = 2", nullptr},
    {"UPDATE t3 SET f = f + 1 WHERE f IS NOT NULL", nullptr},
    {"UPDATE t3 SET a = 9 WHERE f IS NULL", nullptr},
    {"DELETE FROM t3 WHERE a IS NULL", nullptr},
    {"DELETE FROM t3 WHERE a IN (SELECT a FROM t2)", nullptr},
    {"DELETE FROM t3", nullptr},
};

}  // namespace qep_sql
