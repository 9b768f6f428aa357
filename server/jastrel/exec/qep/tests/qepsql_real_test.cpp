// SQL statements from text to rows on the real layers, against SQLite over
// the same rows as the independent model: statements as data, made from
// templates over three small tables (NULLs, duplicates, one table empty);
// rows compared as multisets, as sequences under ORDER BY. Where this
// system's rules differ from SQLite's, a case holds this system's answer
// and the reason. Every statement's plan records the node kinds it ran, and
// a check fails when a built node kind runs in no statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/exec/expr/testing/cipher_double.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/exec/qep/testing/sqlcases.h"
#include "server/jastrel/exec/qep/tests/sqlite_model.h"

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
  record<QEP_OP_JNDX>();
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
  record<QEP_OP_WIND>();
  record<QEP_OP_SAMPLE>();
  record<QEP_OP_REMOTE>();
  record<QEP_OP_MULTI>();
  record<QEP_OP_INSERT>();
  record<QEP_OP_DEL>();
  record<QEP_OP_UPD>();
}

// The built node kinds no SQL statement of this suite can reach, each with
// why.
const std::map<int64_t, const char*> kUnreached = {
    {QEP_OP_REMOTE, "a remote table needs a second server: the two-server end-to-end tests run it"},
};

// ---- The statements: sqlcases.h -------------------------------------------------------

using namespace qep_sql;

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
    onPrepared_ = [](int64_t qd) { statement = qepQdGet(qd); };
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
  // Joins answered from a materialized join, which USEJOININDEXES 2 forces
  // on tables this small; the switch is the process's and goes back to its
  // default.
  EXPECT_EQ(command("CREATE MATERIALIZED JOIN j12 FROM t1 JOIN t2 ON t1.a = t2.a"), "");
  EXPECT_EQ(commit(), "");
  EXPECT_EQ(command("ALTER SESSION SET USEJOININDEXES = 2"), "");
  for (const char* sql : {"SELECT t1.b, t2.d FROM t1, t2 WHERE t1.a = t2.a",
                          "SELECT t1.c, t2.e FROM t1, t2 WHERE t1.a = t2.a AND t1.b > 10 AND t2.d < 201"}) {
    SCOPED_TRACE(sql);
    std::set<int64_t> kinds;
    std::vector<std::string> got = ours(sql, &kinds), want = model_.rows(sql);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "kinds " << kindList(kinds);
    EXPECT_TRUE(kinds.count(QEP_OP_JNDX)) << "kinds " << kindList(kinds);
    used.insert(kinds.begin(), kinds.end());
    compared++;
  }
  EXPECT_EQ(command("ALTER SESSION SET USEJOININDEXES = 1"), "");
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

// GROUP BY whose groups only its COUNT(*), COUNT, SUM and key read (their
// aggregates taken straight from the key column), and with HAVING, ORDER
// BY, a selection or other aggregates beside (the group column's route):
// every answer the model's, NULL keys and values among the rows; run twice
// while open, the second answer the first's. NULLs order last here, first
// in SQLite: its text says so.
TEST_F(QepSql, GroupedAggregatesFromTheKeyAnswerAsTheModel) {
  struct Case {
    const char* sql;
    const char* sqlite;  // null: the same text; set: ordered
  };
  const Case cases[] = {
      {"SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a", nullptr},
      {"SELECT COUNT(b), a, SUM(b), COUNT(*) FROM t1 GROUP BY a", nullptr},
      {"SELECT COUNT(*), SUM(d) FROM t2 GROUP BY a", nullptr},
      {"SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a HAVING SUM(b) > 15", nullptr},
      {"SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a HAVING COUNT(*) > 1", nullptr},
      {"SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a ORDER BY a", "SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a ORDER BY a IS NULL, a"},
      {"SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a ORDER BY 3 DESC, 1",
       "SELECT a, COUNT(*), SUM(b) FROM t1 GROUP BY a ORDER BY 3 DESC, a IS NULL, 1"},
      {"SELECT a, COUNT(*), SUM(b) FROM t1 WHERE b > 10 GROUP BY a", nullptr},
      {"SELECT a, COUNT(*), SUM(b), MIN(c) FROM t1 GROUP BY a", nullptr},
      {"SELECT t1.a, COUNT(*), SUM(t2.d) FROM t1 JOIN t2 ON t1.a = t2.a GROUP BY t1.a", nullptr},
      {"SELECT a, COUNT(*), SUM(f) FROM t3 GROUP BY a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::set<int64_t> kinds;
    std::vector<std::string> got = ours(c.sql, &kinds), again = ours(c.sql, &kinds), want = model_.rows(c.sqlite ? c.sqlite : c.sql);
    if (!c.sqlite) {
      std::sort(got.begin(), got.end());
      std::sort(again.begin(), again.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << "kinds " << kindList(kinds);
    EXPECT_EQ(again, got);
  }
}

// A statement whose own plan fails an internal check ends with an error (the
// code, SQLSTATE and message of an internal error) and the session goes on
// with its next statement. The test's plan: an expression node whose result
// type the parameter table does not hold.
qepExecFn exprBuiltIn = nullptr;
bool breakExpr = false;
void brokenExpr(envblock* env, qepSo* so) {
  if (breakExpr && so->sOp == QEPSTART) so->pstCurNode->op.pstNexprso->lResltType = booleanT;
  exprBuiltIn(env, so);
}

TEST_F(QepSql, AFailedCheckOfAStatementsOwnPlanEndsOnlyThatStatement) {
  exprBuiltIn = qepSetExecutor(QEP_OP_EXPR, brokenExpr);
  breakExpr = true;
  const std::string err = command("SELECT a + 1 FROM t1 WHERE b = 30");
  breakExpr = false;
  EXPECT_EQ(err.rfind("-213 0H000: ", 0), 0u) << err;
  EXPECT_NE(err.find("internal error: (resultTypeInTable) exec/qep/qepexpr:"), std::string::npos) << err;
  EXPECT_EQ(command("SELECT a + 2 FROM t1"), "");
  EXPECT_EQ(textRows("SELECT a + 1, b FROM t1 WHERE b = 30"), (std::vector<std::string>{"4|30", "NULL|30"}));
}

// GENKEY over columns runs the column-expression node and gives every row
// the key the scalar GENKEY gives the same values as constants; a NULL
// value gives a NULL key.
TEST_F(QepSql, GenkeyOverColumnsIsTheScalarKeyOfTheSameValues) {
  std::set<int64_t> kinds;
  const std::vector<std::string> got = ours("SELECT a, c, GENKEY(a, c) FROM t1", &kinds);
  EXPECT_TRUE(kinds.count(QEP_OP_EXPR)) << kindList(kinds);
  ASSERT_EQ(got.size(), 6u);
  int keyed = 0;
  for (const std::string& line : got) {
    SCOPED_TRACE(line);
    const size_t p1 = line.find('|'), p2 = line.find('|', p1 + 1);
    const std::string a = line.substr(0, p1), c = line.substr(p1 + 1, p2 - p1 - 1), key = line.substr(p2 + 1);
    if (a == "NULL" || c == "NULL") {
      EXPECT_EQ(key, "NULL");
      continue;
    }
    EXPECT_EQ(key.size(), 19u);
    EXPECT_EQ(textRows("SELECT GENKEY(" + a + ", '" + c + "') FROM t1 WHERE a = 3"), std::vector<std::string>{key});
    keyed++;
  }
  EXPECT_EQ(keyed, 4);
}

// DATA_ENC and DATA_DEC of a column run the column-expression node's
// ciphers (over the cipher double beneath the session layer's forwarders):
// each text back whole, NULL staying NULL, cipher texts of the lengths
// rule.
int cipherFetches = 0;

TEST_F(QepSql, ColumnCiphersRoundTripThroughTheNode) {
  cipherDoubleInstall();
  cipherFetches = 0;
  qepSetKeyWipedHook([](const uint8_t*, size_t) { cipherFetches++; });
  std::set<int64_t> kinds;
  EXPECT_EQ(ours("SELECT c, DATA_DEC(DATA_ENC(c)) FROM t1", &kinds),
            (std::vector<std::string>{"x|x", "x|x", "y|y", "z|z", "NULL|NULL", "y|y"}));
  EXPECT_TRUE(kinds.count(QEP_OP_EXPR)) << kindList(kinds);
  EXPECT_EQ(cipherFetches, 2) << "one fetch of each node";
  qepSetKeyWipedHook(nullptr);
  EXPECT_EQ(textRows("SELECT LENGTH(DATA_ENC(c)) FROM t1 WHERE c IS NOT NULL"), std::vector<std::string>(5, "68"));
  cipherDoubleRemove();
}

// ORs of IN lists with parameter markers (alone and among constants) are
// analysed and factored without reading a marker's entry as a link; the
// statement, run without its values, asks for them.
TEST_F(QepSql, OrsOfInListsWithMarkersAskForTheirValues) {
  for (const char* sql : {"SELECT a FROM t1 WHERE (b IN (?, ?) AND a = 1) OR (b IN (?, ?) AND a = 2)",
                          "SELECT a FROM t1 WHERE (b IN (10, ?) AND a = 1) OR (b IN (10, ?) AND a = 2)",
                          "SELECT a FROM t1 WHERE (b IN (?, 10) AND a = 1) OR (b IN (10, 20) AND a = 1)"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(query(sql, nullptr).rfind("-267 ", 0), 0u);
  }
  EXPECT_EQ(textRows("SELECT a FROM t1 WHERE (b IN (10, 30) AND a = 1) OR (b IN (30, 10) AND a = 3)"),
            (std::vector<std::string>{"1", "1", "3"}));
}

}  // namespace

namespace qep_sql {
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
}  // namespace qep_sql

namespace {

// The scenarios of sqlcases.h: each on a fresh database with its own
// tables, against SQLite over the same rows.
class QepSqlScenario : public RealCatalogTest, public testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    RealCatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loginAs("DBA", ""), "");
    for (const std::string& s : GetParam().setup) {
      ASSERT_EQ(command(s), "") << s;
      model_.rows(s);
    }
    ASSERT_EQ(commit(), "");
  }
  Model model_;
};

TEST_P(QepSqlScenario, StatementsAnswerAsTheModel) {
  auto answer = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Case& c : GetParam().cases) {
      SCOPED_TRACE(c.sql);
      if (c.fails) {
        EXPECT_NE(query(c.sql, nullptr), "") << "now runs: drop its mark (" << c.fails << ")";
        continue;
      }
      std::vector<RealRow> rows;
      const std::string err = query(c.sql, &rows);
      std::vector<std::string> got = err.empty() ? lines(rows) : std::vector<std::string>{"error: " + err};
      std::vector<std::string> want = c.differs ? c.ours : model_.rows(c.sqlite.empty() ? c.sql : c.sqlite);
      if (!c.ordered) {
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(got, want);
    }
  };
  answer("committed rows");
  if (!GetParam().changes.empty()) {
    for (const std::string& s : GetParam().changes) {
      ASSERT_EQ(command(s), "") << s;
      model_.rows(s);
    }
    answer("inside the changing transaction");
    ASSERT_EQ(commit(), "");
    answer("after its commit");
  }
  // The session goes on serving after every case.
  EXPECT_EQ(command("COMMIT"), "");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, QepSqlScenario, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
