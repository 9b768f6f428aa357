// The statement table of the SQL suites: statements as data, made from
// templates over three small tables (NULLs, duplicates, one table empty),
// each compared with an independent engine's answer over the same rows
// (SQLite's in the executor's suite, DuckDB's through the request entry).
#pragma once

#include <cstring>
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
        "SELECT a + 1, COUNT(*) FROM t1 GROUP BY a + 1", "SELECT COUNT(*) FROM t1 WHERE a IS NULL OR b IS NULL",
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
