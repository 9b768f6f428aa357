// SQL statements from text to rows on the real layers, against SQLite over
// the same rows as the independent model: statements as data, made from
// templates over three small tables (NULLs, duplicates, one table empty);
// rows compared as multisets, as sequences under ORDER BY. Where this
// system's rules differ from SQLite's, a case holds this system's answer
// and the reason. Every statement's plan records the node kinds it ran, and
// a check fails when a built node kind runs in no statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepexec.h"

namespace {

// ---- The node kinds a statement ran -----------------------------------------------------

// Only the statement's own plan counts: the catalog's plans its compile
// runs have handles of their own.
std::set<int64_t> ran;
const qepSo* statement = nullptr;
std::array<qepExecFn, QEP_OP_UPD + 1> builtIn{};

template <int64_t Op>
void recording(envblock* env, qepSo* so) {
  if (so == statement) ran.insert(Op);
  builtIn[Op](env, so);
}

template <int64_t Op>
void record() {
  builtIn[Op] = qepSetExecutor(Op, recording<Op>);
}

void recordAll() {
  record<QEP_OP_N2QL>();
  record<QEP_OP_RESTR>();
  record<QEP_OP_LOGOP>();
  record<QEP_OP_JOIN>();
  record<QEP_OP_TRAV>();
  record<QEP_OP_SUB>();
  record<QEP_OP_COLCMP>();
  record<QEP_OP_AGGR>();
  record<QEP_OP_GRP>();
  record<QEP_OP_MAP>();
  record<QEP_OP_CDSTAR>();
  record<QEP_OP_SELDST>();
  record<QEP_OP_QRY>();
  record<QEP_OP_ORDER>();
  record<QEP_OP_UNION>();
  record<QEP_OP_SEMI>();
  record<QEP_OP_LINK>();
  record<QEP_OP_EXPR>();
  record<QEP_OP_CASE>();
  record<QEP_OP_SAMPLE>();
  record<QEP_OP_MULTI>();
  record<QEP_OP_INSERT>();
  record<QEP_OP_DEL>();
  record<QEP_OP_UPD>();
}

// The built node kinds no SQL statement of this suite can reach yet, each
// with why (none now).
const std::map<int64_t, const char*> kUnreached = {};

// ---- The statements ---------------------------------------------------------------------

// A case: the statement, whether its order counts, and where this system
// differs from SQLite its own answer (rows as "v|v", sorted unless ordered)
// with the reason; or a known failure of a layer below, with its reason.
struct Case {
  std::string sql;
  bool ordered = false;
  std::string sqlite;  // SQLite's text when it spells the statement otherwise
  std::vector<std::string> ours;
  const char* differs = nullptr;
  const char* fails = nullptr;
};

const char* kSetup[] = {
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

std::vector<Case> cases() {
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
  Case& quotient = add("SELECT a / 2, b / 3 FROM t1");
  quotient.differs = "a quotient of integers is an integer rounded to the nearest, not truncated";
  quotient.ours = {"1|3", "1|3", "1|7", "1|NULL", "2|10", "NULL|10"};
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
const Change kChanges[] = {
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

// ---- The model ------------------------------------------------------------------------------

class Model {
 public:
  Model() { sqlite3_open(":memory:", &db_); }
  ~Model() { sqlite3_close(db_); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  // The rows as texts "v|v"; an error's message as the one row "error: ...".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"error: " + std::string(sqlite3_errmsg(db_))};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); i++) {
        if (i) line += "|";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL:
            line += "NULL";
            break;
          case SQLITE_FLOAT: {
            char b[64];
            snprintf(b, sizeof b, "%.6g", sqlite3_column_double(st, i));
            line += b;
            break;
          }
          default:
            line += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        }
      }
      out.push_back(line);
    }
    if (rc != SQLITE_DONE) out = {"error: " + std::string(sqlite3_errmsg(db_))};
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::vector<std::string> lines(const std::vector<RealRow>& rows) {
  std::vector<std::string> out;
  for (const RealRow& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); i++) line += (i ? "|" : "") + (r[i].null ? std::string("NULL") : r[i].text);
    out.push_back(line);
  }
  return out;
}

class QepSql : public RealCatalogTest {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
    for (const char* s : kSetup) {
      ASSERT_EQ(command(s), "") << s;
      model_.rows(s);
    }
    ASSERT_EQ(commit(), "");
    recordAll();
    onPrepared_ = [](int64_t qd) { statement = x_qeps[qd]; };
  }
  void TearDown() override {
    statement = nullptr;
    qepResetExecutors();
    RealCatalogTest::TearDown();
  }
  // The statement's rows here, the node kinds it ran into *kinds.
  std::vector<std::string> ours(const std::string& sql, std::set<int64_t>* kinds) {
    ran.clear();
    std::vector<RealRow> rows;
    const std::string err = query(sql, &rows);
    *kinds = ran;
    if (!err.empty()) return {"error: " + err};
    return lines(rows);
  }
  Model model_;
};

std::string kindList(const std::set<int64_t>& kinds) {
  std::string s;
  for (int64_t k : kinds) s += (s.empty() ? "" : " ") + std::to_string(k);
  return s;
}

TEST_F(QepSql, StatementsAnswerAsTheModelAndEveryBuiltNodeRuns) {
  std::set<int64_t> used;
  int compared = 0, skipped = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.sql);
    if (c.fails) {
      skipped++;
      EXPECT_NE(query(c.sql, nullptr), "") << "now runs: drop its mark (" << c.fails << ")";
      continue;
    }
    std::set<int64_t> kinds;
    std::vector<std::string> got = ours(c.sql, &kinds);
    std::vector<std::string> want = c.differs ? c.ours : model_.rows(c.sqlite.empty() ? c.sql : c.sqlite);
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << "kinds " << kindList(kinds);
    used.insert(kinds.begin(), kinds.end());
    compared++;
  }
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.sql);
    if (c.fails) {
      // A known failure still fails (a statement's failure changes
      // nothing); once it runs, its mark goes.
      skipped++;
      EXPECT_NE(exec(c.sql), "") << "now runs: drop its mark (" << c.fails << ")";
      continue;
    }
    std::set<int64_t> kinds;
    ran.clear();
    int64_t changed = -1;
    EXPECT_EQ(exec(c.sql, &changed), "");
    kinds = ran;
    used.insert(kinds.begin(), kinds.end());
    model_.rows(c.sql);
    std::vector<std::string> got = ours("SELECT a, f FROM t3", &kinds), want = model_.rows("SELECT a, f FROM t3");
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    compared++;
  }
  RecordProperty("compared", compared);
  RecordProperty("skipped", skipped);
  for (int64_t op = 0; op <= QEP_OP_UPD; op++) {
    if (!builtIn[op]) continue;
    if (kUnreached.count(op))
      EXPECT_FALSE(used.count(op)) << "node kind " << op << " runs now: drop it from the unreached list";
    else
      EXPECT_TRUE(used.count(op)) << "node kind " << op << " ran in no statement";
  }
}

}  // namespace
