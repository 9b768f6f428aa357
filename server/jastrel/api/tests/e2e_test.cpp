// Statements end to end through the request entry, in one process over the
// real layers: the server's start-up session, a user's login, DDL and DML
// through prepare, execute and fetch, commits and rollbacks, and a second
// global allocation over the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/duckdb_anchor.h"
#include "engine/math/cnum.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/exec/qep/testing/sqlcases.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

namespace fs = std::filesystem;
using namespace api_test;
using EndToEnd = RealDb;

// The build runs this one after linking, so that the tests find the seed.
TEST(Seed, IsMadeOnce) {
  const std::string seed = seedFolder();
  EXPECT_TRUE(fs::exists(fs::path(seed) / ".." / "ready"));
}

// One step of a script: a statement by command 23 and its rows (a query;
// as a multiset without ORDER BY) or its row count (a data change; -1:
// not checked).
struct Step {
  const char* sql;
  Rows rows;
  int64_t count = -1;
  const char* disabled = nullptr;  // why the step does not run yet
};

// The DBA creates alice with a password; alice logs in and opens.
class UserSession : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    Server& s = *server_;
    dba_ = s.login("DBA", "");
    ASSERT_GE(dba_, 0) << s.hard();
    ASSERT_GE(s.open(dba_), 0) << s.hard();
    Session admin(dba_);
    ASSERT_GE(admin.command("CREATE AUTHORIZATION alice /Secr3t"), 0) << admin.last().stApiCA.acHardError;
    ASSERT_GE(admin.commit(), 0);
    receipt_ = s.login("alice", "Secr3t");
    ASSERT_GE(receipt_, 0) << s.hard();
    ASSERT_GE(s.open(receipt_), 0) << s.hard();
  }
  void run(Session& u, const std::vector<Step>& steps) {
    for (const Step& st : steps) {
      SCOPED_TRACE(st.sql);
      if (st.disabled) continue;
      const bool query = strncmp(st.sql, "SELECT", 6) == 0;
      if (query) {
        Rows got = u.rows(st.sql), want = st.rows;
        if (!strstr(st.sql, "ORDER BY")) {
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
        continue;
      }
      const int64_t rc = u.command(st.sql);
      EXPECT_GE(rc, 0) << u.diag();
      if (st.count >= 0) {
        EXPECT_EQ(u.last().stApiCA.lRowCount, st.count);
      }
    }
  }
  int64_t dba_ = -1, receipt_ = -1;
};

// Three tables, their rows and the queries over them.
std::vector<Step> threeTables() {
  return {
             {"CREATE TABLE t (k INTEGER NOT NULL, v VARCHAR(20))", {}},
             {"INSERT INTO t VALUES (1, 'x')", {}, 1},
             {"SELECT * FROM t", {"1|x"}},
             {"CREATE TABLE dept (d INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))", {}},
             {"CREATE TABLE emp (e INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, d INTEGER, "
              "pay DECIMAL(10,2))",
              {}},
             {"CREATE TABLE proj (p INTEGER NOT NULL PRIMARY KEY, e INTEGER, title VARCHAR(20))", {}},
             {"INSERT INTO dept VALUES (1, 'sales')", {}, 1},
             {"INSERT INTO dept VALUES (2, 'tools')", {}, 1},
             {"INSERT INTO dept VALUES (3, 'empty')", {}, 1},
             {"INSERT INTO emp VALUES (10, 'ann', 1, 100.50)", {}, 1},
             {"INSERT INTO emp VALUES (11, 'bob', 1, 200)", {}, 1},
             {"INSERT INTO emp VALUES (12, 'cy', 2, 50.25)", {}, 1},
             {"INSERT INTO emp VALUES (13, 'dee', NULL, 75)", {}, 1},
             {"INSERT INTO proj VALUES (100, 10, 'alpha')", {}, 1},
             {"INSERT INTO proj VALUES (101, 12, 'beta')", {}, 1},
             {"INSERT INTO proj VALUES (102, 10, 'gamma')", {}, 1},
             {"SELECT e.name, d.name, p.title FROM emp e, dept d, proj p WHERE e.d = d.d AND p.e = e.e "
              "ORDER BY p.title",
              {"ann|sales|alpha", "cy|tools|beta", "ann|sales|gamma"}},
             {"SELECT name FROM emp ORDER BY name DESC", {"dee", "cy", "bob", "ann"}},
             {"SELECT pay FROM emp ORDER BY e", {"100.5", "200", "50.25", "75"}},
             {"SELECT d, COUNT(*), SUM(pay) FROM emp GROUP BY d ORDER BY d", {"1|2|300.5", "2|1|50.25", "NULL|1|75"}},
             {"SELECT d, COUNT(*), SUM(pay) FROM emp WHERE d IS NOT NULL GROUP BY d HAVING COUNT(*) > 1",
              {"1|2|300.5"}},
             {"SELECT name FROM dept WHERE d IN (SELECT d FROM emp) ORDER BY name", {"sales", "tools"}},
             {"SELECT name FROM dept x WHERE NOT EXISTS (SELECT * FROM emp y WHERE y.d = x.d)", {"empty"}},
             {"SELECT name FROM emp a WHERE pay > (SELECT AVG(pay) FROM emp b WHERE b.d = a.d)", {"bob"}},
             {"CREATE VIEW rich AS SELECT name, pay FROM emp WHERE pay >= 100", {}},
             {"SELECT name FROM rich ORDER BY pay", {"ann", "bob"}},
             {"UPDATE emp SET d = 3 WHERE e = 13", {}, 1},
             {"DELETE FROM proj WHERE p > 100", {}, 2},
             {"SELECT COUNT(*) FROM proj", {"1"}},
             {"SELECT name FROM emp WHERE d = 3", {"dee"}},
             {"CREATE TABLE pay2 (e INTEGER NOT NULL PRIMARY KEY, pay DECIMAL(10,2))", {}},
             {"INSERT INTO pay2 SELECT e, pay FROM emp WHERE pay > 60", {}, 3},
             {"SELECT e, pay FROM pay2 ORDER BY e", {"10|100.5", "11|200", "13|75"}},
             {"UPDATE pay2 SET pay = pay * 2 WHERE e > 10", {}, 2},
             {"SELECT e, pay FROM pay2 ORDER BY e", {"10|100.5", "11|400", "13|150"}},
             {"SELECT d, MAX(pay), MIN(name) FROM emp GROUP BY d HAVING MAX(pay) > 60 ORDER BY 2 DESC",
              {"1|200|ann", "3|75|dee"}},
             {"SELECT DISTINCT d FROM emp ORDER BY d", {"1", "2", "3"}},
             {"SELECT d.name, COUNT(e.e) FROM dept d LEFT OUTER JOIN emp e ON e.d = d.d GROUP BY d.name ORDER BY 1",
              {"empty|1", "sales|2", "tools|1"}},
  };
}

TEST_F(UserSession, StatementsGiveTheirRows) {
  Session u(receipt_);
  run(u, threeTables());
}

// The same as a TCP client sends them.
TEST_F(UserSession, StatementsGiveTheirRowsToANetworkClient) {
  Session u(receipt_, true);
  run(u, threeTables());
}

// The catalog's own tables answer the DBA's queries: a count, and a list
// that holds the user's new table under its schema.
TEST_F(EndToEnd, TheDbaQueriesTheCatalogTables) {
  Server& s = *server_;
  const int64_t dba = s.login("DBA", "");
  ASSERT_GE(dba, 0) << s.hard();
  ASSERT_GE(s.open(dba), 0) << s.hard();
  Session admin(dba);
  const Rows count = admin.rows("SELECT COUNT(*) FROM SYSTEM.TABLES");
  ASSERT_EQ(count.size(), 1u);
  EXPECT_GT(std::stoll(count[0]), 10) << count[0];
  ASSERT_GE(admin.command("CREATE TABLE dbat (k INTEGER NOT NULL PRIMARY KEY)"), 0) << admin.diag();
  EXPECT_EQ(admin.rows("SELECT COUNT(*) FROM SYSTEM.TABLES"), (Rows{std::to_string(std::stoll(count[0]) + 1)}));
}

// Every SQLSTATE the server's sources can record has its row in a fresh
// catalog's SYSTEM.ERRORS, so that a real error is never replaced by the
// missing message's -280. The states are the sources' five-character
// literals with two digits or more; the relation and column subsystems'
// states but S0101 and T0803 have fixed texts, and "65536" is a protocol
// version.
TEST_F(EndToEnd, EverySqlstateOfTheSourcesHasItsErrorsRow) {
  std::set<std::string> states;
  for (const char* folder : {"server/jastrel", "server/comm", "server/lib"})
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(CORVANE_SOURCE_DIR) / folder)) {
      const std::string path = e.path().string();
      if (!e.is_regular_file() || path.find("/tests/") != std::string::npos ||
          path.find("/testing/") != std::string::npos || (e.path().extension() != ".cpp" && e.path().extension() != ".h"))
        continue;
      std::ifstream in(path);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto stateChar = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
      for (size_t at = text.find('"'); at != std::string::npos && at + 6 < text.size(); at = text.find('"', at + 1)) {
        if (text[at + 6] != '"' || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                                text.begin() + static_cast<std::ptrdiff_t>(at) + 6, stateChar))
          continue;
        const std::string st = text.substr(at + 1, 5);
        if (std::count_if(st.begin(), st.end(), [](char c) { return c >= '0' && c <= '9'; }) < 2) continue;
        if ((st[0] == 'S' && st != "S0101") || (st[0] == 'T' && st != "T0803") || st == "65536") continue;
        states.insert(st);
      }
    }
  // The SQL layer names its states in one table.
  for (const sqlstateEntry& e : SQLSTATE_TABLE)
    if (!e.engine) states.insert(e.state);
  EXPECT_GT(states.size(), 100u);
  Server& s = *server_;
  const int64_t dba = s.login("DBA", "");
  ASSERT_GE(dba, 0) << s.hard();
  ASSERT_GE(s.open(dba), 0) << s.hard();
  Session admin(dba);
  const Rows rows = admin.rows("SELECT sqlstate FROM SYSTEM.ERRORS");
  const std::set<std::string> have(rows.begin(), rows.end());
  std::vector<std::string> missing;
  for (const std::string& st : states)
    if (!have.count(st)) missing.push_back(st);
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace

namespace {

std::vector<Step> firstStatements() {
  return {
      {"CREATE TABLE f (k INTEGER NOT NULL, v DECIMAL(12,2), s VARCHAR(20), d DATE)", {}},
      {"CREATE TABLE m (k INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))", {}},
      {"INSERT INTO f VALUES (1, -12.50, 'a', DATE('0001-01-01'))", {}, 1},
      {"INSERT INTO f VALUES (1, 3.25, '', DATE('9999-12-31'))", {}, 1},
      {"INSERT INTO f VALUES (2, NULL, NULL, NULL)", {}, 1},
      {"INSERT INTO f VALUES (2, 100, 'b', DATE('2024-02-29'))", {}, 1},
      {"INSERT INTO f VALUES (3, 0, 'c', DATE('2000-01-01'))", {}, 1},
      {"INSERT INTO m VALUES (1, 'one')", {}, 1},
      {"INSERT INTO m VALUES (2, 'two')", {}, 1},
      {"INSERT INTO m VALUES (4, 'four')", {}, 1},
      {"COMMIT", {}},
      {"SELECT k, v, s, d FROM f ORDER BY k, v",
       {"1|-12.5|a|01/01/0001", "1|3.25||12/31/9999", "2|100|b|02/29/2024", "2|NULL|NULL|NULL",
        "3|0|c|01/01/2000"}},
      {"SELECT m.name, f.v FROM f, m WHERE f.k = m.k ORDER BY m.name DESC, f.v ASC",
       {"two|100", "two|NULL", "one|-12.5", "one|3.25"}},
      {"SELECT m.k, COUNT(f.k) FROM m LEFT OUTER JOIN f ON f.k = m.k GROUP BY m.k ORDER BY m.k",
       {"1|2", "2|2", "4|0"}},
      {"SELECT k, COUNT(*), COUNT(v), SUM(v), MIN(v), MAX(v) FROM f GROUP BY k ORDER BY k",
       {"1|2|2|-9.25|-12.5|3.25", "2|2|1|100|100|100", "3|1|1|0|0|0"}},
      {"SELECT AVG(v) FROM f", {"22.6875"}},
      {"SELECT k FROM f GROUP BY k HAVING SUM(v) < 50 ORDER BY k DESC", {"3", "1"}},
      {"SELECT DISTINCT k FROM f ORDER BY k DESC", {"3", "2", "1"}},
      {"SELECT name FROM m WHERE k IN (SELECT k FROM f WHERE v > 0) ORDER BY name", {"one", "two"}},
      {"SELECT name FROM m WHERE EXISTS (SELECT * FROM f WHERE f.k = m.k AND f.s = '')", {"one"}},
      {"SELECT COUNT(*) FROM f WHERE s = ''", {"1"}},
      {"SELECT COUNT(*) FROM f WHERE d >= DATE('2000-01-01')", {"3"}},
      {"UPDATE f SET v = v * 2 + 1 WHERE k = 1", {}, 2},
      {"SELECT v FROM f WHERE k = 1 ORDER BY v", {"-24", "7.5"}},
      {"DELETE FROM f WHERE v IS NULL", {}, 1},
      {"SELECT COUNT(*) FROM f", {"4"}},
      {"ROLLBACK", {}},
      {"SELECT COUNT(*) FROM f", {"5"}},
      {"SELECT v FROM f WHERE k = 1 ORDER BY v", {"-12.5", "3.25"}},
      {"CREATE VIEW big AS SELECT k, v FROM f WHERE v > 0", {}},
      {"CREATE DOMAIN money AS DECIMAL(12,2)", {}},
      {"COMMIT", {}},
      {"SELECT k FROM big ORDER BY k", {"1", "2"}},
      {"DROP VIEW big", {}},
      {"DROP DOMAIN money", {}},
      {"DROP TABLE m", {}},
      {"COMMIT", {}},
  };
}

// The statements a client of the server runs first: decimals with their
// signs, empty texts and NULLs (which sort last), dates at the calendar's
// edges, joins inner and outer, the aggregates, ordering on two keys,
// changes with computed values and their row counts, a rollback, and the
// drops of a view, a domain and a table.
TEST_F(UserSession, TheFirstStatementsOfAClient) {
  Session u(receipt_);
  run(u, firstStatements());
  EXPECT_EQ(u.command("SELECT * FROM m"), -28);
  EXPECT_EQ(u.command("SELECT * FROM big"), -28);
  // A table a view reads is not dropped.
  ASSERT_GE(u.command("CREATE VIEW small AS SELECT k FROM f WHERE v < 0"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  EXPECT_EQ(u.command("DROP TABLE f"), -397);
  EXPECT_EQ(u.diag(), "90310 F: Dependent objects exist");
  EXPECT_EQ(u.rows("SELECT k FROM small"), (Rows{"1"}));
}

}  // namespace

namespace {

// A prepared query with a parameter runs again with another value; the
// move fetch positions a real result; a second session sees the first
// one's rows only once they are committed.
TEST_F(UserSession, PreparedQueriesMoveFetchAndAnotherSession) {
  Session u(receipt_);
  ASSERT_GE(u.command("CREATE TABLE p (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(8))"), 0) << u.diag();
  for (int64_t k = 1; k <= 5; k++)
    ASSERT_GE(u.command("INSERT INTO p VALUES (" + std::to_string(k) + ", 'v" + std::to_string(k) + "')"), 0)
        << u.diag();
  ASSERT_GE(u.commit(), 0);

  const int64_t q = u.prepare("SELECT k, v FROM p WHERE k >= ? ORDER BY k DESC");
  ASSERT_GE(q, 0) << u.diag();
  EXPECT_EQ(u.last().stApiCA.sNumber, 1);  // one parameter
  Area params(2);
  EXPECT_GE(u.onQuery(53, q, params.d()), 0);
  EXPECT_EQ(params.d()->sqld, 1);
  Area cols(4);
  EXPECT_GE(u.onQuery(27, q, cols.d()), 0);
  EXPECT_EQ(cols.d()->sqld, 2);
  Area row(2);
  row.asRead(cols);
  const auto all = [&] {
    Rows out;
    for (int i = 0; i < 10 && u.onQuery(4, q, row.d()) == 0; i++) out.push_back(row.text(0) + "|" + row.text(1));
    return out;
  };
  EXPECT_EQ(u.execute(q, {{2, raw<int64_t>(4)}}), q) << u.diag();
  EXPECT_EQ(all(), (Rows{"5|v5", "4|v4"}));
  EXPECT_EQ(u.execute(q, {{2, raw<int64_t>(2)}}), q) << u.diag();
  EXPECT_EQ(all(), (Rows{"5|v5", "4|v4", "3|v3", "2|v2"}));
  // Move fetch over the result of the last run.
  const auto move = [&](int32_t orientation, int64_t at) {
    ApiRequest r(28, receipt_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(q);
    r.q.pstSqlda = row.d();
    r.q.iInteger1 = orientation;
    r.q.lLong1 = at;
    const int64_t rc = r.run();
    return rc == 0 ? row.text(0) : "rc " + std::to_string(rc);
  };
  EXPECT_EQ(move(QEP_FETCH_FIRST, 0), "5");
  EXPECT_EQ(move(QEP_FETCH_DIRECT, 3), "3");
  EXPECT_EQ(move(QEP_FETCH_CURRENT, 0), "3");
  EXPECT_EQ(move(QEP_FETCH_NEXT, 0), "2");
  EXPECT_EQ(move(QEP_FETCH_DIRECT, 9), "rc 100");
  EXPECT_GE(u.onQuery(1, q), 0);

  // Another session: uncommitted rows stay unseen until the commit.
  Session admin(dba_);
  // The user has no schema of their own: the table is PUBLIC's.
  EXPECT_EQ(admin.rows("SELECT s.name FROM SYSTEM.TABLES t, SYSTEM.SCHEMAS s WHERE t.schemaid = s.schemaid AND "
                       "t.name = 'P'"),
            (Rows{"PUBLIC"}));
  ASSERT_GE(u.command("INSERT INTO p VALUES (6, 'v6')"), 0) << u.diag();
  EXPECT_EQ(admin.rows("SELECT COUNT(*) FROM PUBLIC.p"), (Rows{"5"}));
  ASSERT_GE(u.commit(), 0);
  EXPECT_GE(admin.commit(), 0);
  EXPECT_EQ(admin.rows("SELECT COUNT(*) FROM PUBLIC.p"), (Rows{"6"}));
}

}  // namespace

namespace {

// The session of the issue's sequence: parameters of every client type into
// prepare and execute, the query by command 23 with describe and fetch to
// the end, block fetch, select into, describe table, a commit and a
// rollback, then the global free and a new allocation over the same folder.
TEST_F(UserSession, TheSequenceKeepsWhatWasCommittedOverARestart) {
  Server& srv = *server_;
  Session u(receipt_);
  ASSERT_GE(u.command("CREATE TABLE kinds (k INTEGER NOT NULL PRIMARY KEY, s SMALLINT, i INTEGER, f DOUBLE PRECISION, "
                      "r REAL, dc DECIMAL(10,2), c CHAR(8), vc VARCHAR(20), dt DATE, u INTEGER)"),
            0)
      << u.diag();
  ASSERT_GE(u.commit(), 0);
  const int64_t ins = u.prepare("INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ASSERT_GE(ins, 0) << u.diag();
  EXPECT_EQ(u.last().stApiCA.sNumber, 10);  // the parameters
  struct Row {
    int64_t k;
    std::vector<Param> rest;
  };
  const std::vector<Row> rows = {
      {1,
       {{1, raw<int16_t>(-7)}, {2, raw<int32_t>(40000)}, {3, raw(2.5)}, {15, raw(0.25f)},
        {8, packedOf("-12.34", 0x0A02), false, 0x0A02}, {6, "abc"}, {9, varOf("hello")}, {4, dateOf(2026, 12, 31)},
        {21, raw<uint64_t>(9)}}},
      {2,
       {{1, "", true, 2}, {2, "", true, 8}, {3, "", true, 8}, {15, "", true, 4}, {8, "", true, 0x0A02},
        {6, "", true, 8}, {9, "", true, 20}, {4, "", true, 6}, {2, "", true, 8}}},
      {3,
       {{2, raw<int64_t>(5)}, {2, raw<int64_t>(-1)}, {2, raw<int64_t>(3)}, {3, raw(1.5)},
        {2, raw<int64_t>(12)}, {6, "x"}, {6, "yz"}, {4, dateOf(1, 1, 1)}, {2, raw<int64_t>(0)}}},
  };
  for (const Row& r : rows) {
    std::vector<Param> p = {{2, raw(r.k)}};
    p.insert(p.end(), r.rest.begin(), r.rest.end());
    EXPECT_EQ(u.execute(ins, p), 10007) << r.k << ": " << u.diag();
    EXPECT_EQ(u.last().stApiCA.lRowCount, 1);
  }
  EXPECT_GE(u.onQuery(1, ins), 0);
  ASSERT_GE(u.commit(), 0) << u.diag();

  // Command 23, describe, fetch to the end: rows, then 100 with the notice.
  std::vector<std::string> names;
  EXPECT_EQ(u.rows("SELECT * FROM kinds ORDER BY k", &names),
            (Rows{"1|-7|40000|2.5|0.25|-12.34|abc|hello|12/31/2026|9",
                  "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                  "3|5|-1|3|1.5|12|x|yz|01/01/0001|0"}));
  EXPECT_EQ(names, (std::vector<std::string>{"K", "S", "I", "F", "R", "DC", "C", "VC", "DT", "U"}));
  const int64_t qd = u.command("SELECT k FROM kinds ORDER BY k");
  ASSERT_GE(qd, 0) << u.diag();
  int64_t k = 0;
  int16_t ind = 0;
  Area one(1);
  one.var(0)->sqltype = 2;
  one.var(0)->sqllen = 8;
  one.var(0)->sqldata = reinterpret_cast<char*>(&k);
  one.var(0)->sqlind = &ind;
  for (int64_t want = 1; want <= 3; want++) {
    ASSERT_EQ(u.onQuery(4, qd, one.d()), 0) << u.diag();
    EXPECT_EQ(k, want);
  }
  EXPECT_EQ(u.onQuery(4, qd, one.d()), 100);
  EXPECT_EQ(u.last().engine_notices & NOTICE_END_OF_DATA, NOTICE_END_OF_DATA);
  EXPECT_GE(u.onQuery(1, qd), 0);

  // Block fetch of 10 from a result of 3: 200 with 3 rows, then 200 with 0.
  const int64_t bq = u.command("SELECT k, vc FROM kinds ORDER BY k");
  ASSERT_GE(bq, 0) << u.diag();
  Area block(2);
  block.d()->sqlabc = 10;
  block.var(0)->sqltype = 2;
  block.var(0)->sqllen = 8;
  block.var(1)->sqltype = 6;
  block.var(1)->sqllen = 8;
  EXPECT_EQ(u.onQuery(35, bq, nullptr, block.d()), 200) << u.diag();
  EXPECT_EQ(block.d()->sqlabc, 3);
  std::vector<int64_t> keys(3);
  memcpy(keys.data(), block.var(0)->sqldata, 24);
  EXPECT_EQ(keys, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(std::string(block.var(1)->sqldata, 8), "hello   ");
  EXPECT_EQ(block.var(1)->sqlind[1], -1);
  block.d()->sqlabc = 10;
  EXPECT_EQ(u.onQuery(35, bq, nullptr, block.d()), 200);
  EXPECT_EQ(block.d()->sqlabc, 0);
  EXPECT_GE(u.onQuery(1, bq), 0);

  // Super fetch: the rows as texts through the callback, NULL as its text.
  {
    const int64_t sq = u.command("SELECT k, vc FROM kinds ORDER BY k");
    ASSERT_GE(sq, 0) << u.diag();
    std::string streamed;
    ApiRequest r(58, receipt_);
    r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(sq);
    r.q.pvData1 = reinterpret_cast<void*>(+[](void* caller, int64_t, int64_t bytes, char* buffer) -> int64_t {
      static_cast<std::string*>(caller)->append(buffer + SUPERFETCH_HEADER,
                                                static_cast<size_t>(bytes - SUPERFETCH_HEADER));
      return 0;
    });
    r.q.pvData2 = &streamed;
    std::string nullText = "-";
    r.q.pcString1 = nullText.data();
    EXPECT_EQ(r.run(), 0) << u.diag();
    EXPECT_EQ(streamed, std::string("1\0hello\0" "2\0-\0" "3\0yz\0", 17));
    EXPECT_GE(u.onQuery(1, sq), 0);
  }

  // The status record with the session's own pictures: dates written by
  // the date picture from then on, and a record without them refused.
  {
    statinfo st{};
    st.size = sizeof st;
    ApiRequest get(19, receipt_);
    get.q.pvData1 = &st;
    get.q.iData1Size = sizeof st;
    ASSERT_GE(get.run(), 0) << u.diag();
    EXPECT_EQ(st.size, 834);
    ApiRequest bad(20, receipt_);
    bad.q.pvData1 = &st;
    bad.q.iData1Size = sizeof st;
    EXPECT_EQ(bad.run(), -249);
    char date[] = "yyyy-mm-dd", time[] = "hh:mm:ss";
    uint16_t dp[XPIC_WORDS], tp[XPIC_WORDS];
    ASSERT_EQ(xparsepic(date, XPIC_DATE, dp), 1);
    ASSERT_EQ(xparsepic(time, XPIC_TIME, tp), 1);
    memcpy(st.p_date, dp, sizeof dp);
    memcpy(st.p_time, tp, sizeof tp);
    st.defdate = 4;
    ApiRequest set(20, receipt_);
    set.q.pvData1 = &st;
    set.q.iData1Size = sizeof st;
    EXPECT_EQ(set.run(), 0) << u.diag();
    EXPECT_EQ(u.rows("SELECT dt FROM kinds WHERE k = 1"), (Rows{"2026-12-31"}));
  }

  // Select into: one row fills the entries, two are -811.
  {
    ApiRequest r(33, receipt_);
    std::string text = "SELECT k FROM kinds WHERE k = 3";
    r.q.pvData2 = text.data();
    r.q.pstSqlda2 = one.d();
    k = 0;
    EXPECT_EQ(r.run(), 0) << u.diag();
    EXPECT_EQ(k, 3);
    text = "SELECT k FROM kinds WHERE k < 3";
    ApiRequest two(33, receipt_);
    two.q.pvData2 = text.data();
    two.q.pstSqlda2 = one.d();
    EXPECT_EQ(two.run(), -811);
  }

  // Describe table: the columns, and a name with more than a name refused.
  for (const std::string name : {"KINDS", "kinds where 1=1"}) {
    SCOPED_TRACE(name);
    ApiRequest r(34, receipt_);
    Area table(1), cols(16);
    std::string buf = name;
    table.var(0)->sqltype = 6;
    table.var(0)->sqllen = static_cast<int32_t>(buf.size());
    table.var(0)->sqldata = buf.data();
    r.q.pstSqlda = table.d();
    r.q.pstSqlda2 = cols.d();
    const int64_t rc = r.run();
    if (name == "KINDS") {
      EXPECT_EQ(rc, 10) << u.diag();
      EXPECT_EQ(cols.d()->sqld, 10);
      EXPECT_STREQ(cols.var(7)->sqlname, "VC");
    } else {
      EXPECT_LT(rc, 0);
    }
  }

  // A rolled-back row and a committed one.
  EXPECT_GE(u.command("INSERT INTO kinds (k) VALUES (40)"), 0) << u.diag();
  EXPECT_GE(u.rollback(), 0);
  EXPECT_GE(u.command("INSERT INTO kinds (k) VALUES (41)"), 0) << u.diag();
  EXPECT_GE(u.commit(), 0);
  EXPECT_EQ(u.rows("SELECT k FROM kinds ORDER BY k"), (Rows{"1", "2", "3", "41"}));

  // The audit trail: the password masked, the session's statements.
  const std::string audit = srv.audit();
  EXPECT_NE(audit.find("CREATE AUTHORIZATION alice /******"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("Secr3t"), std::string::npos);
  EXPECT_NE(audit.find(",login,"), std::string::npos);
  EXPECT_NE(audit.find("\"INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\""), std::string::npos) << audit;

  srv.restart();
  ASSERT_FALSE(HasFatalFailure());
  const int64_t again = srv.login("alice", "Secr3t");
  ASSERT_GE(again, 0) << srv.hard();
  ASSERT_GE(srv.open(again), 0) << srv.hard();
  Session v(again);
  EXPECT_EQ(v.rows("SELECT k, vc FROM kinds ORDER BY k"), (Rows{"1|hello", "2|NULL", "3|yz", "41|NULL"}));
}

}  // namespace

namespace {

// Failures answer their code and their first condition through command 18:
// the SQLSTATE, the table it names and the message.
// The start of a row-wise load (command 38) of columns K and V into table.
int64_t beginLoad(int64_t receipt, const char* table) {
  ApiRequest r(38, receipt);
  std::string name = table;
  Area in(2), out(2);
  strcpy(in.var(0)->sqlname, "K");
  strcpy(in.var(1)->sqlname, "V");
  in.d()->sqld = 2;
  r.q.pcString1 = name.data();
  r.q.pstSqlda = in.d();
  r.q.pstSqlda2 = out.d();
  return r.run();
}

TEST_F(UserSession, FailuresAnswerTheirConditions) {
  Session u(receipt_);
  ASSERT_GE(u.command("CREATE TABLE ek (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(5) NOT NULL)"), 0) << u.diag();
  ASSERT_GE(u.command("INSERT INTO ek VALUES (1, 'a')"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  struct Case {
    const char* sql;
    int64_t rc;
    const char* diag;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO ek VALUES (1, 'b')", -18, "23500 EK: Unique constraint violated\n  Key: PK00000752 (K) = (1)"},
      {"INSERT INTO ek VALUES (NULL, 'c')", -86, "22002 EK: A NULL value for a column that is NOT NULL"},
      {"INSERT INTO ek VALUES (2, NULL)", -86, "22002 EK: A NULL value for a column that is NOT NULL"},
      // Each line after the Part's first: what the grammar could have taken there.
      {"SELEC k FROM ek", -20, "42000: Syntax error: 'SELEC k <FROM> ek;'\n  expected: a string"},
      {"SELECT k FROM ek WHERE", -20,
       "42000: Syntax error: '...LECT k FROM ek WHERE<>;'\n  expected: a value (a name, a constant, '(', a function)"},
      {"SELECT k FROM nowhere", -28, "90400 nowhere: Unknown or system table"},
      {"SELECT nothing FROM ek", -9,
       "22014: Invalid use of a value\n  FIELD: NOTHING\n  No table of the statement has a column of this name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(u.command(c.sql), c.rc);
    EXPECT_EQ(u.diag(), c.diag);
  }
  EXPECT_EQ(u.rows("SELECT k, v FROM ek"), (Rows{"1|a"}));
  // A read-only session's transactions refuse a change until it sets
  // READ WRITE again.
  ASSERT_GE(u.command("SET TRANSACTION READ ONLY"), 0) << u.diag();
  EXPECT_EQ(u.command("CREATE TABLE ro (k INTEGER)"), -164);
  EXPECT_EQ(u.diag(), "25006: The transaction is read-only\nRead Only");
  EXPECT_EQ(u.prepare("INSERT INTO ek VALUES (3, 'c')"), -164);
  EXPECT_EQ(u.rows("SELECT k FROM ek"), (Rows{"1"}));
  ASSERT_GE(u.command("SET TRANSACTION READ WRITE"), 0) << u.diag();

  // During a session's bulk load another session's statement is refused;
  // a load into a table with a key is refused at its start (the session
  // holds the load until its transaction ends).
  ASSERT_GE(u.command("CREATE TABLE lt (k INTEGER, v VARCHAR(5))"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  ASSERT_GE(server_->logout(dba_), 0);
  EXPECT_EQ(beginLoad(receipt_, "EK"), -146);
  EXPECT_EQ(u.diag(), "0H000: The operation failed\n  Cannot load into a table that has ENABLED constraints other than not null");
  EXPECT_GE(u.rollback(), 0);
  int64_t other = server_->login("DBA", "");
  ASSERT_GE(other, 0) << server_->hard();
  ASSERT_GE(server_->open(other), 0) << server_->hard();
  {
    Session admin(other);
    EXPECT_EQ(admin.rows("SELECT COUNT(*) FROM EK"), (Rows{"1"}));
  }
  ASSERT_GE(server_->logout(other), 0);
  EXPECT_GE(beginLoad(receipt_, "LT"), 0) << u.diag();
  other = server_->login("DBA", "");
  ASSERT_GE(other, 0) << server_->hard();
  ASSERT_GE(server_->open(other), 0) << server_->hard();
  Session admin(other);
  EXPECT_EQ(admin.command("SELECT COUNT(*) FROM SYSTEM.TABLES"), -169);
  EXPECT_EQ(admin.diag(), "0A000: Feature not supported\nApplication not supported while loading");
}

}  // namespace
namespace {

std::vector<Step> unions() {
  return {
      {"CREATE TABLE ua (k INTEGER NOT NULL PRIMARY KEY, d INTEGER)", {}},
      {"CREATE TABLE ub (d INTEGER)", {}},
      {"INSERT INTO ua VALUES (1, 1)", {}, 1},
      {"INSERT INTO ua VALUES (2, 1)", {}, 1},
      {"INSERT INTO ua VALUES (3, 2)", {}, 1},
      {"UPDATE ua SET k = k + 10 WHERE d = 2", {}, 1},
      {"INSERT INTO ub SELECT d FROM ua WHERE k > 2", {}, 1},
      {"SELECT k FROM ua UNION ALL SELECT d FROM ub ORDER BY 1", {"1", "2", "2", "13"}},
      {"SELECT k FROM ua UNION ALL SELECT d FROM ub", {"1", "2", "13", "2"}},
      {"SELECT k FROM ua UNION SELECT d FROM ub ORDER BY 1", {"1", "2", "13"}},
      {"SELECT d FROM ua UNION SELECT d FROM ub ORDER BY 1", {"1", "2"}},
      {"SELECT k FROM ua UNION SELECT k FROM ua ORDER BY 1", {"1", "2", "13"}},
      {"SELECT COUNT(*) FROM ua WHERE d BETWEEN 1 AND 1", {"2"}},
      {"SELECT k FROM ua UNION ALL SELECT d FROM ub", {"1", "2", "13", "2"}},
      {"SELECT k FROM ua ORDER BY k", {"1", "2", "13"}},
  };
}

// Unions one after another in one session, each statement its own
// request: no union's result relation comes back to a later plan masked.
TEST_F(UserSession, UnionsGiveTheirRows) {
  Session u(receipt_);
  run(u, unions());
}

std::vector<Step> groupedInserts() {
  return {
      {"CREATE TABLE src (k INTEGER NOT NULL PRIMARY KEY, d INTEGER, v DECIMAL(10,2))", {}},
      {"INSERT INTO src VALUES (1, 1, 10)", {}, 1},
      {"INSERT INTO src VALUES (2, 1, 20)", {}, 1},
      {"INSERT INTO src VALUES (3, 2, 30)", {}, 1},
      {"CREATE TABLE sums (d INTEGER, total DECIMAL(12,2), n INTEGER)", {}},
      {"INSERT INTO sums SELECT d, SUM(v), COUNT(*) FROM src GROUP BY d", {}, 2},
      {"SELECT d, total, n FROM sums ORDER BY d", {"1|30|2", "2|30|1"}},
  };
}

// INSERT ... SELECT with GROUP BY: every value of the source lies in a
// temporary relation.
TEST_F(UserSession, InsertSelectOfGroups) {
  Session u(receipt_);
  run(u, groupedInserts());
}


// Rights on another user's tables: alice's own schema keeps its tables to
// her until she grants; schema PUBLIC is everyone's (PUBLIC holds OWNER on
// it), so its tables are open to every user whoever made them.
class OtherUsersTables : public UserSession {
 protected:
  void SetUp() override {
    UserSession::SetUp();
    if (HasFatalFailure()) return;
    Session admin(dba_);
    ASSERT_GE(admin.command("CREATE AUTHORIZATION bob /Pw2"), 0) << admin.diag();
    ASSERT_GE(admin.commit(), 0);
    Session alice(receipt_);
    for (const char* sql : {"CREATE SCHEMA alice", "CREATE TABLE alice.own (k INTEGER, v INTEGER)",
                            "INSERT INTO alice.own VALUES (1, 10)", "CREATE TABLE public.pub (k INTEGER, v INTEGER)",
                            "INSERT INTO public.pub VALUES (1, 10)"})
      ASSERT_GE(alice.command(sql), 0) << sql << ": " << alice.diag();
    ASSERT_GE(alice.commit(), 0);
    bob_ = server_->login("bob", "Pw2");
    ASSERT_GE(bob_, 0) << server_->hard();
    ASSERT_GE(server_->open(bob_), 0) << server_->hard();
  }
  // A statement of user s: "ok", or its code and first condition; its
  // changes committed.
  static std::string attempt(Session& s, const std::string& sql) {
    const int64_t rc = s.command(sql);
    if (rc < 0) {
      const std::string d = std::to_string(rc) + " " + s.diag();
      s.rollback();
      return d;
    }
    s.commit();
    return "ok";
  }
  int64_t bob_ = -1;
};

// The privilege refusal of a statement on table t.
std::string refusedOn(const char* t) {
  return std::string("-91 54500 ") + t + ": The privilege does not exist or cannot be used";
}
const std::string kRefused = refusedOn("OWN");
constexpr const char* kNoSchemaRight = "-91 42502: No privilege on the schema";

TEST_F(OtherUsersTables, ARightHeldOnlyWhereOwnedGrantedOrPublic) {
  Session alice(receipt_), bob(bob_);
  struct Step {
    Session* who;
    const char* sql;
    std::string want;
  };
  const std::vector<Step> steps = {
      // Nothing granted: alice's schema is closed to bob.
      {&bob, "SELECT k FROM alice.own", kRefused},
      {&bob, "INSERT INTO alice.own VALUES (2, 20)", kRefused},
      {&bob, "UPDATE alice.own SET v = 11", kRefused},
      {&bob, "DELETE FROM alice.own", kRefused},
      {&bob, "DROP TABLE alice.own", kNoSchemaRight},
      // Nor may bob reach its rows another way, or make rights for himself.
      {&bob, "SELECT k FROM public.pub WHERE k IN (SELECT k FROM alice.own)", kRefused},
      {&bob, "INSERT INTO public.pub SELECT k, v FROM alice.own", kRefused},
      {&bob, "CREATE TABLE public.copy AS SELECT k, v FROM alice.own", kRefused},
      {&bob, "CREATE VIEW public.peek AS SELECT k, v FROM alice.own", kRefused},
      {&bob, "GRANT SELECT ON alice.own TO bob", "-91 54502: The authorization cannot be used here"},
      {&bob, "GRANT SELECT ON alice.own TO PUBLIC", kRefused},
      {&bob, "CREATE TABLE alice.intruder (k INTEGER)", "-201 42545 INTRUDER: No privilege to use the object"},
      {&bob, "ALTER TABLE alice.own ADD w INTEGER", kRefused},
      // Schema PUBLIC: every user holds every right on its tables.
      {&bob, "SELECT k, v FROM public.pub", "ok"},
      {&bob, "INSERT INTO public.pub VALUES (2, 20)", "ok"},
      {&bob, "UPDATE public.pub SET v = 11 WHERE k = 1", "ok"},
      {&bob, "DELETE FROM public.pub WHERE k = 2", "ok"},
      // Grants to bob, then to PUBLIC, each giving its own right only.
      {&alice, "GRANT SELECT ON alice.own TO bob", "ok"},
      {&bob, "SELECT k, v FROM alice.own", "ok"},
      {&bob, "INSERT INTO alice.own VALUES (2, 20)", kRefused},
      {&alice, "GRANT INSERT ON alice.own TO PUBLIC", "ok"},
      {&bob, "INSERT INTO alice.own VALUES (2, 20)", "ok"},
      {&bob, "DELETE FROM alice.own", kRefused},
      {&bob, "DROP TABLE alice.own", kNoSchemaRight},
      // A column right: only that column may be set.
      {&alice, "GRANT UPDATE (v) ON alice.own TO bob", "ok"},
      {&bob, "UPDATE alice.own SET v = 12", "ok"},
      {&bob, "UPDATE alice.own SET k = 9", kRefused},
      // Revoked: refused again.
      {&alice, "REVOKE SELECT ON alice.own FROM bob", "ok"},
      {&bob, "SELECT k FROM alice.own", kRefused},
      {&alice, "REVOKE INSERT ON alice.own FROM PUBLIC", "ok"},
      {&bob, "INSERT INTO alice.own VALUES (3, 30)", kRefused},
      // A revoke on a PUBLIC schema table takes no right away: the schema's
      // own grant stands. bob's table without a schema goes there too (he
      // has no schema of his own), open to alice.
      {&alice, "GRANT SELECT ON public.pub TO PUBLIC", "ok"},
      {&alice, "REVOKE SELECT ON public.pub FROM PUBLIC", "ok"},
      {&bob, "SELECT k, v FROM public.pub", "ok"},
      {&bob, "DROP TABLE public.pub", "ok"},
      {&bob, "CREATE TABLE mine (k INTEGER)", "ok"},
      {&alice, "INSERT INTO public.mine VALUES (5)", "ok"},
      {&alice, "DROP TABLE public.mine", "ok"},
      // DELETE granted: the rows go without any SELECT right.
      {&alice, "GRANT DELETE ON alice.own TO bob", "ok"},
      {&bob, "DELETE FROM alice.own", "ok"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.who == &bob ? "bob: " : "alice: ") + s.sql);
    EXPECT_EQ(attempt(*s.who, s.sql), s.want);
  }
  EXPECT_EQ(alice.rows("SELECT COUNT(*) FROM alice.own"), (Rows{"0"}));
  // The bulk load asks for INSERT as well (alone on the server).
  ASSERT_GE(server_->logout(dba_), 0);
  ASSERT_GE(server_->logout(receipt_), 0);
  EXPECT_EQ(beginLoad(bob_, "ALICE.OWN"), -91);
  EXPECT_EQ(bob.diag(), "54500 OWN: The privilege does not exist or cannot be used");
  EXPECT_GE(bob.rollback(), 0);
  EXPECT_EQ(attempt(bob, "CREATE TABLE later (k INTEGER)"), "ok") << "the refused load holds nothing";
  // A client logging in as PUBLIC itself holds no more than PUBLIC's rights.
  const int64_t anyone = server_->login("PUBLIC", "");
  if (anyone >= 0 && server_->open(anyone) >= 0) {
    Session p(anyone);
    EXPECT_EQ(attempt(p, "SELECT k FROM alice.own"), kRefused);
  }
}

// A user's tables stay his own without a schema named in the statement
// once his default schema is his own: they no longer go into PUBLIC. And
// an administrator may close schema PUBLIC by taking PUBLIC's OWNER.
// A snapshot in PUBLIC over alice's table: bob may refresh in the schema
// but not read the table, so his refresh fails with the read's refusal and
// deletes nothing; alice's refresh takes the new row.
TEST_F(OtherUsersTables, ARefreshNeedsTheRightToReadTheSnapshotsQuery) {
  Session alice(receipt_), bob(bob_);
  ASSERT_EQ(attempt(alice, "CREATE SNAPSHOT TABLE public.snap AS SELECT k, v FROM alice.own"), "ok");
  ASSERT_EQ(attempt(alice, "INSERT INTO alice.own VALUES (2, 20)"), "ok");
  ASSERT_GE(bob.rollback(), 0);  // his transaction began before snap was made
  EXPECT_EQ(attempt(bob, "REFRESH SNAPSHOT TABLE public.snap"), kRefused);
  EXPECT_EQ(bob.rows("SELECT k FROM public.snap"), (Rows{"1"})) << "nothing deleted";
  EXPECT_EQ(attempt(alice, "REFRESH SNAPSHOT TABLE public.snap"), "ok");
  EXPECT_EQ(alice.rows("SELECT k FROM public.snap ORDER BY k"), (Rows{"1", "2"}));
}

// A grouping over a view bob may read, whose table he may not: the block
// reads an inner query over alice's table (its sum of products a sum
// times the grouped factor), and bob gets its rows.
TEST_F(OtherUsersTables, AGroupingOverAGrantedViewReadsItsTableForTheReader) {
  Session alice(receipt_), bob(bob_);
  for (const char* sql : {"INSERT INTO alice.own VALUES (2, 20)", "INSERT INTO alice.own VALUES (2, 30)",
                          "CREATE VIEW alice.vown AS SELECT k, v FROM alice.own", "GRANT SELECT ON alice.vown TO bob"})
    ASSERT_EQ(attempt(alice, sql), "ok") << sql;
  ASSERT_GE(bob.rollback(), 0);
  EXPECT_EQ(bob.rows("SELECT k, SUM(v * k), COUNT(*) FROM alice.vown GROUP BY k ORDER BY k"),
            (Rows{"1|10|1", "2|100|2"}));
  EXPECT_EQ(attempt(bob, "SELECT k, SUM(v * k) FROM alice.own GROUP BY k"), kRefused);
}

TEST_F(OtherUsersTables, AnOwnDefaultSchemaOrAClosedPublicKeepsTablesPrivate) {
  {
    Session alice(receipt_);
    ASSERT_EQ(attempt(alice, "ALTER AUTHORIZATION alice SET DEFAULT SCHEMA alice"), "ok");
  }
  ASSERT_GE(server_->logout(receipt_), 0);
  receipt_ = server_->login("alice", "Secr3t");
  ASSERT_GE(receipt_, 0) << server_->hard();
  ASSERT_GE(server_->open(receipt_), 0) << server_->hard();
  Session alice(receipt_), bob(bob_);
  ASSERT_EQ(attempt(alice, "CREATE TABLE diary (k INTEGER)"), "ok");
  EXPECT_EQ(attempt(alice, "INSERT INTO diary VALUES (1)"), "ok");
  EXPECT_EQ(alice.rows("SELECT k FROM alice.diary"), (Rows{"1"}));
  ASSERT_GE(bob.rollback(), 0);  // his transaction began before diary was made
  EXPECT_EQ(attempt(bob, "SELECT k FROM alice.diary"), refusedOn("DIARY"));
  EXPECT_EQ(attempt(bob, "SELECT k FROM public.diary"), "-28 90400 diary: Unknown or system table");
  Session admin(dba_);
  EXPECT_EQ(attempt(admin, "REVOKE OWNER ON SCHEMA public FROM PUBLIC"), "ok");
  EXPECT_EQ(attempt(bob, "SELECT k FROM public.pub"), refusedOn("PUB"));
  EXPECT_EQ(attempt(bob, "INSERT INTO public.pub VALUES (3, 30)"), refusedOn("PUB"));
  EXPECT_EQ(attempt(bob, "DROP TABLE public.pub"), kNoSchemaRight);
  EXPECT_EQ(attempt(bob, "CREATE TABLE public.x (k INTEGER)"), "-201 42545 X: No privilege to use the object");
  // Its creator held her rights there through PUBLIC's only; her next
  // transaction reads the catalog without them.
  ASSERT_GE(alice.rollback(), 0);
  EXPECT_EQ(attempt(alice, "SELECT k FROM public.pub"), refusedOn("PUB"));
}

}  // namespace

namespace {

// ---- The same scripts against DuckDB ----------------------------------------------------

// A script of the suite above.
struct Script {
  const char* name;
  std::vector<Step> (*steps)();
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }
const Script kScripts[] = {
    {"ThreeTables", threeTables},
    {"FirstStatements", firstStatements},
    {"Unions", unions},
    {"GroupedInserts", groupedInserts},
};
// DuckDB's spelling of a statement that starts otherwise here.
const std::pair<const char*, const char*> kDuckSpelling[] = {
    {"CREATE DOMAIN ", "CREATE TYPE "},
    {"DROP DOMAIN ", "DROP TYPE "},
};

std::string duckSpelling(std::string sql) {
  for (const auto& [ours, theirs] : kDuckSpelling)
    if (sql.rfind(ours, 0) == 0) sql = theirs + sql.substr(strlen(ours));
  return sql;
}

// One value in a form both systems share: a date m/d/y as y-m-d; a number
// with at most 12 significant digits and no trailing zeros (a DECIMAL's
// scale and a DOUBLE's last digits are the two systems' own choices).
std::string normalValue(const std::string& v) {
  if (v.size() == 10 && v[2] == '/' && v[5] == '/') return v.substr(6) + "-" + v.substr(0, 2) + "-" + v.substr(3, 2);
  if (v.empty() || v.find_first_not_of("0123456789.-+eE") != std::string::npos) return v;
  char* end = nullptr;
  const long double x = strtold(v.c_str(), &end);
  if (end != v.c_str() + v.size()) return v;
  char b[64];
  snprintf(b, sizeof b, "%.12Lg", x == 0 ? 0.0L : x);
  return b;
}

std::string normalRow(const std::string& row) {
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t bar = row.find('|', at);
    out += normalValue(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return out;
    out += '|';
    at = bar + 1;
  }
}

// DuckDB's rows of a statement in the shared form; its failure as the one
// row "error: ...".
Rows duckRows(duckanchor::DuckDb& duck, const std::string& sql) {
  duckanchor::Rows rows;
  std::string err;
  if (!duck.rows(sql, &rows, &err)) return {"error: " + err};
  Rows out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) line += (i ? "|" : "") + row[i].value_or("NULL");
    out.push_back(normalRow(line));
  }
  return out;
}

// Our rows of a query in the shared form.
Rows ourRows(Session& u, const std::string& sql) {
  Rows got = u.rows(sql);
  for (std::string& row : got) row = normalRow(row);
  return got;
}

// The scripts' queries give the same rows here as in DuckDB (as multisets
// without ORDER BY), and their data changes the same row counts. DuckDB
// runs the script in one transaction at a time, as a session here does.
class AsDuckDb : public UserSession, public testing::WithParamInterface<Script> {};

TEST_P(AsDuckDb, ScriptsGiveDuckDbsRows) {
  std::unique_ptr<duckanchor::DuckDb> duck = duckanchor::duckOpen();
  if (!duck) {
    GTEST_SKIP() << "DuckDB absent, differential check not run: " << duckanchor::duckWhy();
  }
  Session u(receipt_);
  ASSERT_TRUE(duck->exec("BEGIN TRANSACTION"));
  for (const Step& st : GetParam().steps()) {
    SCOPED_TRACE(st.sql);
    if (st.disabled) continue;
    const std::string sql = st.sql;
    if (sql == "COMMIT" || sql == "ROLLBACK") {
      ASSERT_GE(sql == "COMMIT" ? u.commit() : u.rollback(), 0) << u.diag();
      ASSERT_TRUE(duck->exec(sql) && duck->exec("BEGIN TRANSACTION"));
      continue;
    }
    Rows want = duckRows(*duck, duckSpelling(sql));
    ASSERT_FALSE(want.size() == 1 && want[0].rfind("error: ", 0) == 0) << want[0];
    if (sql.rfind("SELECT", 0) != 0) {
      ASSERT_GE(u.command(sql), 0) << u.diag();
      // DuckDB answers a data change with its row count.
      if (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0) {
        EXPECT_EQ(Rows{std::to_string(u.last().stApiCA.lRowCount)}, want);
      }
      continue;
    }
    Rows got = ourRows(u, sql);
    if (sql.find("ORDER BY") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, AsDuckDb, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& p) { return std::string(p.param.name); });

// The executor's SQL suite through the request entry against DuckDB: its
// set-up, its statements (where this system's rules differ, the suite's own
// answer) and its data changes, each followed by the changed table's rows.
TEST_F(UserSession, TheExecutorsStatementsGiveDuckDbsRows) {
  std::unique_ptr<duckanchor::DuckDb> duck = duckanchor::duckOpen();
  if (!duck) {
    GTEST_SKIP() << "DuckDB absent, differential check not run: " << duckanchor::duckWhy();
  }
  Session u(receipt_);
  for (const char* sql : qep_sql::kSetup) {
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
    ASSERT_TRUE(duck->exec(sql)) << sql;
  }
  ASSERT_GE(u.commit(), 0);
  for (const qep_sql::Case& c : qep_sql::cases()) {
    SCOPED_TRACE(c.sql);
    if (c.fails) continue;
    Rows got = ourRows(u, c.sql), want = duckRows(*duck, c.sqlite.empty() ? c.sql : c.sqlite);
    if (c.differs) {
      // This system's own answer, read as the session reads a CHAR: its
      // text without the padding.
      want.clear();
      for (std::string row : c.ours) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        want.push_back(normalRow(row));
      }
    }
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
  for (const qep_sql::Change& c : qep_sql::kChanges) {
    SCOPED_TRACE(c.sql);
    if (c.fails) continue;
    ASSERT_GE(u.command(c.sql), 0) << u.diag();
    ASSERT_TRUE(duck->exec(c.sql));
    Rows got = ourRows(u, "SELECT a, f FROM t3"), want = duckRows(*duck, "SELECT a, f FROM t3");
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// The executor suite's scenarios through the request entry against DuckDB:
// each on a fresh database with its own tables.
class ScenarioAsDuckDb : public UserSession, public testing::WithParamInterface<qep_sql::Scenario> {};

TEST_P(ScenarioAsDuckDb, StatementsGiveDuckDbsRows) {
  std::unique_ptr<duckanchor::DuckDb> duck = duckanchor::duckOpen();
  if (!duck) {
    GTEST_SKIP() << "DuckDB absent, differential check not run: " << duckanchor::duckWhy();
  }
  Session u(receipt_);
  for (const std::string& sql : GetParam().setup) {
    ASSERT_GE(u.command(sql.c_str()), 0) << sql << ": " << u.diag();
    ASSERT_TRUE(duck->exec(sql)) << sql;
  }
  ASSERT_GE(u.commit(), 0);
  auto answer = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const qep_sql::Case& c : GetParam().cases) {
      SCOPED_TRACE(c.sql);
      if (c.fails) continue;
      Rows got = ourRows(u, c.sql), want = duckRows(*duck, c.sqlite.empty() ? c.sql : c.sqlite);
      if (c.differs) {
        want.clear();
        for (const std::string& row : c.ours) want.push_back(normalRow(row));
      }
      if (!c.ordered) {
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(got, want);
    }
  };
  answer("committed rows");
  if (GetParam().changes.empty()) return;
  for (const std::string& sql : GetParam().changes) {
    ASSERT_GE(u.command(sql.c_str()), 0) << sql << ": " << u.diag();
    ASSERT_TRUE(duck->exec(sql)) << sql;
  }
  answer("inside the changing transaction");
  ASSERT_GE(u.commit(), 0);
  answer("after its commit");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioAsDuckDb, testing::ValuesIn(qep_sql::scenarios()),
                         [](const testing::TestParamInfo<qep_sql::Scenario>& p) { return std::string(p.param.name); });

}  // namespace

namespace qep_sql {
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
}  // namespace qep_sql
namespace {

// A three-phase request: command cmd with the long argument, the QBD flag
// and one block of count fields of width bytes.
int64_t load3Request(int64_t receipt, int32_t cmd, int64_t arg, const std::string& fields, int32_t width,
                     int32_t count, int32_t qbd = 0) {
  ApiRequest r(cmd, receipt);
  Area a(1);
  std::string bytes = fields;
  a.d()->sqlabc = count;
  a.d()->sqld = 1;
  a.var(0)->sqltype = 6;
  a.var(0)->sqllen = width;
  a.var(0)->sqldata = bytes.data();
  r.q.lLong1 = arg;
  r.q.iInteger1 = static_cast<int16_t>(qbd);
  r.q.pstSqlda = a.d();
  return r.run();
}
std::string decimals(std::vector<const char*> texts) {
  std::string out;
  for (const char* t : texts) {
    CNUM n[CNUM_LEN] = {};
    asc2ctml(n, t);
    out.append(reinterpret_cast<const char*>(n), CNUM_LEN);
  }
  return out;
}
template <class T>
std::string packed(std::vector<T> v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// The bulk loader's column-at-a-time load through the request entry: the
// start answers each column's domain, a domain's values and each column's
// tokens (two columns sharing one domain) load in two passes, the end
// commits, and another session reads the rows.
TEST_F(UserSession, ThreePhaseLoadGivesTheRows) {
  Session u(receipt_);
  ASSERT_GE(u.command("CREATE DOMAIN d3 INTEGER"), 0) << u.diag();
  ASSERT_GE(u.command("CREATE TABLE l3 (a d3, b d3, c VARCHAR(8))"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  ASSERT_GE(server_->logout(dba_), 0);

  ApiRequest begin(41, receipt_);
  std::string name = "L3";
  Area in(3), out(5);
  const char* cols[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) strcpy(in.var(i)->sqlname, cols[i]);
  in.d()->sqld = 3;
  out.d()->sqlabc = 3;
  for (int i = 0; i < 5; i++) {
    out.var(i)->sqllen = 4;
    out.var(i)->sqldata = out.data[static_cast<size_t>(i)].data();
  }
  begin.q.pcString1 = name.data();
  begin.q.pstSqlda = in.d();
  begin.q.pstSqlda2 = out.d();
  ASSERT_EQ(begin.run(), 0) << u.diag();
  int32_t dom[3];
  memcpy(dom, out.var(0)->sqldata, sizeof dom);
  EXPECT_EQ(dom[0], dom[1]);
  EXPECT_NE(dom[0], dom[2]);

  ASSERT_EQ(load3Request(receipt_, 42, dom[0], decimals({"7", "-3", "12"}), CNUM_LEN, 3), 0) << u.diag();
  ASSERT_EQ(load3Request(receipt_, 43, 1, packed<uint8_t>({1, 2, 3, 0}), 1, 4), 0) << u.diag();
  // A statement between the blocks takes the engine context back from the
  // load thread (its own statement in the load's transaction), and the load
  // goes on with a new thread; so does a refused second start.
  EXPECT_GE(u.command("SELECT COUNT(*) FROM l3"), 0) << u.diag();
  {
    ApiRequest again(41, receipt_);
    again.q.pcString1 = name.data();
    again.q.pstSqlda = in.d();
    again.q.pstSqlda2 = out.d();
    EXPECT_EQ(again.run(), -16);
    EXPECT_EQ(u.diag(), "0H000: The operation failed\n  Load API calling sequence error");
  }
  ASSERT_EQ(load3Request(receipt_, 43, 2, packed<uint16_t>({3, 3, 1, 2}), 2, 4), 0) << u.diag();
  ASSERT_EQ(load3Request(receipt_, 42, dom[2], std::string("x\0\0\0yy\0\0", 8), 4, 2), 0) << u.diag();
  ASSERT_EQ(load3Request(receipt_, 43, 3, packed<uint32_t>({2, 1, 0, 2}), 4, 4), 0) << u.diag();
  ASSERT_EQ(ApiRequest(44, receipt_).run(), 0) << u.diag();
  // A second pass appends its rows.
  ASSERT_EQ(load3Request(receipt_, 42, dom[0], decimals({"5"}), CNUM_LEN, 1), 0) << u.diag();
  ASSERT_EQ(load3Request(receipt_, 43, 1, packed<uint8_t>({1}), 1, 1), 0) << u.diag();
  ASSERT_EQ(ApiRequest(47, receipt_).run(), 0) << u.diag();
  ASSERT_GE(server_->logout(receipt_), 0);

  const int64_t other = server_->login("DBA", "");
  ASSERT_GE(other, 0) << server_->hard();
  ASSERT_GE(server_->open(other), 0) << server_->hard();
  Session admin(other);
  EXPECT_EQ(admin.rows("SELECT a, b, c FROM l3"),
            (Rows{"7|12|yy", "-3|12|x", "12|7|NULL", "NULL|-3|yy", "5|NULL|NULL"}))
      << admin.diag();
}

}  // namespace
