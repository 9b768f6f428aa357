// corvaned end to end over the client library: a server on a database of its
// own, statements and their answers, errors with their SQLSTATEs, a crash
// after commits and a restart (also under load), a stop by SIGTERM, many
// sessions at once and the row-wise load.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/math/cnum.h"

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Result;
using e2e::Rows;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

// A server of the test's own, and the client library pointed at its settings.
class E2e : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOn(false)); }
  void TearDown() override {
    CliTerminate();
    if (server && server->running()) {
      EXPECT_EQ(server->stop(SIGTERM), 0) << server->standardError();
    }
  }
  void startOn(bool fresh) {
    folder = std::make_unique<ServerFolder>(fresh);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server = std::make_unique<Server>(*folder);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
  }
  void restart() {
    CliTerminate();
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
  }
  void dba(Session& s) {
    std::string why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  }
  // A user the DBA makes over the protocol, logged in.
  void user(Session& s) {
    {
      Session admin;
      ASSERT_NO_FATAL_FAILURE(dba(admin));
      ran(admin, "CREATE AUTHORIZATION alice /\"Alice-Pw9\"");
      ASSERT_EQ(admin.commit(), 0);
    }
    std::string why;
    ASSERT_EQ(s.login("ALICE", "Alice-Pw9", &why), 0) << why;
  }
  // Table `name` (k INTEGER NOT NULL) with k = 0 .. rows - 1, committed.
  static void filled(Session& s, const std::string& name, int rows) {
    ran(s, "CREATE TABLE " + name + " (k INTEGER NOT NULL)");
    for (int i = 0; i < rows; ++i) ran(s, "INSERT INTO " + name + " VALUES (" + std::to_string(i) + ")", 1);
    ASSERT_EQ(s.commit(), 0);
  }
  // One statement's answer: its result code (0 without a cursor) and count.
  static void ran(Session& s, const std::string& text, int64_t rows = -2) {
    Result r = s.run(text);
    EXPECT_GE(r.rc, 0) << text << ": " << r.state << " " << r.error;
    if (rows != -2) {
      EXPECT_EQ(r.rows, rows) << text;
    }
  }
  std::unique_ptr<ServerFolder> folder;
  std::unique_ptr<Server> server;
};

// Statements without a cursor answer 0 and their counts; a query its cursor
// and the count of its rows, known before any fetch.
TEST_F(E2e, StatementsAnswerTheirCounts) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  struct Case {
    const char* text;
    int64_t rows;  // -2: not checked
    bool cursor;
  } cases[] = {
      {"CREATE TABLE c (k INTEGER NOT NULL, v DECIMAL(12,2), g INTEGER)", -1, false},
      {"INSERT INTO c VALUES (1, -12.50, NULL)", 1, false},
      {"INSERT INTO c VALUES (2, NULL, 7)", 1, false},
      {"INSERT INTO c VALUES (3, 0.01, 7)", 1, false},
      {"INSERT INTO c VALUES (-4, -9999999999.99, -1)", 1, false},
      {"UPDATE c SET g = g + 1 WHERE k > 1", 2, false},
      {"DELETE FROM c WHERE k = 2", 1, false},
      {"DELETE FROM c WHERE k = 99", 0, false},
      {"SELECT k FROM c", 3, true},
      {"SELECT k FROM c WHERE k = 99", 0, true},
      {"SELECT k FROM c WHERE g = 8", 1, true},
  };
  for (const Case& c : cases) {
    Result r = s.run(c.text);
    EXPECT_GE(r.rc, 0) << c.text << ": " << r.state << " " << r.error;
    EXPECT_EQ(r.rc > 0, c.cursor) << c.text;
    if (c.rows != -2) {
      EXPECT_EQ(r.rows, c.rows) << c.text;
    }
  }
  // A rolled-back insert is gone; a committed one stays.
  ran(s, "COMMIT");
  ran(s, "INSERT INTO c VALUES (5, 1, 1)", 1);
  EXPECT_EQ(s.rollback(), 0);
  ran(s, "SELECT k FROM c", 3);
  ran(s, "INSERT INTO c VALUES (6, 1, 1)", 1);
  EXPECT_EQ(s.commit(), 0);
  ran(s, "SELECT k FROM c", 4);
}

// The script's queries with their rows: NULLs, negative decimals, the
// empty string; joins, grouping, sub-queries, ordering on two keys.
TEST_F(E2e, QueriesGiveTheExpectedRows) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE t (k INTEGER NOT NULL, v DECIMAL(12,2), s VARCHAR(20))");
  ran(s, "CREATE TABLE m (k INTEGER NOT NULL, name VARCHAR(20))");
  for (const char* text : {
           "INSERT INTO t VALUES (1, -12.50, '')",
           "INSERT INTO t VALUES (2, NULL, 'b')",
           "INSERT INTO t VALUES (3, 7.25, NULL)",
           "INSERT INTO t VALUES (4, 100.00, 'b')",
           "INSERT INTO m VALUES (1, 'one')",
           "INSERT INTO m VALUES (2, 'two')",
           "INSERT INTO m VALUES (9, 'nine')",
       })
    ran(s, text, 1);
  ran(s, "COMMIT");
  struct Case {
    const char* text;
    const char* rows;
  } cases[] = {
      {"SELECT k, v, s FROM t ORDER BY k", "1|-12.50|;2|NULL|b;3|7.25|NULL;4|100.00|b"},
      {"SELECT COUNT(*), SUM(v), MIN(v), MAX(v), COUNT(v) FROM t", "4|94.75|-12.50|100.00|3"},
      {"SELECT t.k, m.name FROM t JOIN m ON t.k = m.k ORDER BY 1", "1|one;2|two"},
      {"SELECT t.k, m.name FROM t LEFT OUTER JOIN m ON t.k = m.k ORDER BY 1", "1|one;2|two;3|NULL;4|NULL"},
      {"SELECT s, COUNT(*) FROM t WHERE s IS NOT NULL GROUP BY s ORDER BY s", "|1;b|2"},
      {"SELECT s, COUNT(*), SUM(v) FROM t GROUP BY s HAVING COUNT(*) > 1", "b|2|100.00"},
      {"SELECT k FROM t WHERE k IN (SELECT k FROM m) ORDER BY k", "1;2"},
      {"SELECT k FROM t WHERE EXISTS (SELECT 1 FROM m WHERE m.k = t.k) ORDER BY k", "1;2"},
      {"SELECT k FROM t WHERE NOT EXISTS (SELECT 1 FROM m WHERE m.k = t.k) ORDER BY k", "3;4"},
      {"SELECT k FROM t WHERE s IS NOT NULL ORDER BY s ASC, k DESC", "1;4;2"},
      {"SELECT k FROM t WHERE v < 0", "1"},
  };
  for (const Case& c : cases) {
    Result r = s.run(c.text);
    ASSERT_GT(r.rc, 0) << c.text << ": " << r.state << " " << r.error;
    EXPECT_EQ(r.fetchRc, 0) << c.text << ": " << r.fetchState << " " << r.fetchError;
    EXPECT_EQ(Rows(r), c.rows) << c.text;
  }
  // The NULL sorts at one end: which one is the system's; both are one block.
  std::string keys = Rows(s.run("SELECT k FROM t ORDER BY s ASC, k DESC"));
  EXPECT_TRUE(keys == "3;1;4;2" || keys == "1;4;2;3") << keys;
  ran(s, "UPDATE t SET v = v * 2 + 1 WHERE k > 2", 2);
  EXPECT_EQ(Rows(s.run("SELECT v FROM t WHERE k > 2 ORDER BY k")), "15.50;201.00");
  ran(s, "DELETE FROM t WHERE s = 'b'", 2);
  EXPECT_EQ(Rows(s.run("SELECT k FROM t ORDER BY k")), "1;3");
}

// DISTINCT keeps every value once, the empty string and 0 values of their
// own; a quotient of integers rounds to the nearest (1 / 3 is 0, 2 / 3 is 1).
TEST_F(E2e, DistinctKeepsTheEmptyString) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE TABLE t (k INTEGER NOT NULL, s VARCHAR(20))");
  ran(s, "INSERT INTO t VALUES (1, '')", 1);
  ran(s, "INSERT INTO t VALUES (2, 'b')", 1);
  ran(s, "INSERT INTO t VALUES (3, NULL)", 1);
  ran(s, "INSERT INTO t VALUES (4, 'b')", 1);
  EXPECT_EQ(Rows(s.run("SELECT DISTINCT s FROM t WHERE s IS NOT NULL ORDER BY s")), ";b");
  EXPECT_EQ(Rows(s.run("SELECT DISTINCT k / 3 FROM t ORDER BY 1")), "0;1");
  EXPECT_EQ(Rows(s.run("SELECT DISTINCT k - 1 FROM t ORDER BY 1")), "0;1;2;3");
  EXPECT_EQ(Rows(s.run("SELECT DISTINCT s FROM t WHERE k > 1 ORDER BY s")), "b;NULL");
}

// Result columns carry their names, as the statement spells them.
TEST_F(E2e, ColumnsKeepTheirNames) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE TABLE c (k INTEGER NOT NULL, v INTEGER)");
  Result r = s.run("SELECT k, v AS total FROM c");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"k", "total"}));
  EXPECT_EQ(s.run("SELECT COUNT(*) AS n FROM c").columns, (std::vector<std::string>{"n"}));
}

// Dates at the calendar's edges, given as texts (the form DATE '...' is a
// syntax error in this dialect).
TEST_F(E2e, DatesAtTheCalendarsEdges) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE d (k INTEGER NOT NULL, d DATE)");
  ran(s, "INSERT INTO d VALUES (1, '0001-01-01')", 1);
  ran(s, "INSERT INTO d VALUES (2, '9999-12-31')", 1);
  ran(s, "INSERT INTO d VALUES (3, '2000-02-29')", 1);
  ran(s, "INSERT INTO d VALUES (4, NULL)", 1);
  EXPECT_EQ(Rows(s.run("SELECT k, d FROM d ORDER BY k")), "1|0001-01-01;2|9999-12-31;3|2000-02-29;4|NULL");
  EXPECT_EQ(Rows(s.run("SELECT MIN(d), MAX(d), COUNT(d) FROM d")), "0001-01-01|9999-12-31|3");
  EXPECT_EQ(Rows(s.run("SELECT k FROM d WHERE d > '2000-02-28' ORDER BY k")), "2;3");
}

// Differences of dates and timestamps are intervals, fetched with their
// values.
TEST_F(E2e, IntervalsAreFetchedWithTheirValues) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE iv (a DATE, b DATE, t TIMESTAMP, u TIMESTAMP)");
  ran(s, "INSERT INTO iv VALUES ('2024-03-07', '2024-01-01', '2024-03-07-10.11.12', '2024-03-07-09.00.00')", 1);
  ran(s, "INSERT INTO iv VALUES ('2000-01-01', '2000-03-01', NULL, NULL)", 1);
  EXPECT_EQ(Rows(s.run("SELECT a - b, b - a, t - u FROM iv ORDER BY a DESC")), "66|-66|4272.000000;-60|60|NULL");
}

// A dropped table is gone, and its name can be taken again.
TEST_F(E2e, DropTableRemovesIt) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE m (k INTEGER NOT NULL)");
  ran(s, "INSERT INTO m VALUES (1)", 1);
  ran(s, "COMMIT");
  ran(s, "DROP TABLE m");
  EXPECT_LT(s.run("SELECT * FROM m").rc, 0);
  ran(s, "CREATE TABLE m (k INTEGER NOT NULL)");
  ran(s, "SELECT k FROM m", 0);
}

// Each error answers its SQLSTATE and message, and the session goes on.
TEST_F(E2e, ErrorsAnswerTheirSqlstates) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE e (k INTEGER NOT NULL, v INTEGER)");
  struct Case {
    const char* text;
    const char* state;
    const char* words;  // in the message
  } cases[] = {
      {"SELECT FROM WHERE", "42000", "Syntax error"},
      {"INSERT INTO e VALUES (NULL, 1)", "22002", "NOT NULL"},
      {"SELECT * FROM no_such_table", "90400", "no_such_table"},
      {"CREATE TABLE e (k INTEGER)", "90100", "Table: "},
  };
  for (const Case& c : cases) {
    Result r = s.run(c.text);
    EXPECT_LT(r.rc, 0) << c.text;
    EXPECT_EQ(r.state, c.state) << c.text << ": " << r.error;
    EXPECT_NE(r.error.find(c.words), std::string::npos) << c.text << ": " << r.error;
  }
  ran(s, "INSERT INTO e VALUES (1, 1)", 1);
  ran(s, "SELECT k FROM e", 1);
  // An evaluation error names no object.
  for (const char* text : {"SELECT DATE('2024-13-01') FROM e", "SELECT k / 0 FROM e"}) {
    Result r = s.run(text);
    EXPECT_LT(r.rc, 0) << text;
    EXPECT_EQ(r.state, text[7] == 'D' ? "N0001" : "22012") << text << ": " << r.error;
    EXPECT_EQ(r.error.find("Authorization"), std::string::npos) << text << ": " << r.error;
  }
}

// A duplicate key names the key and the value found twice, as literals,
// whichever statement brought it: one row, rows of a query (twice among
// them or once more than a stored row), an update, a composite key with a
// quoted text, a long text cut, a date, a timestamp and a time, a NULL
// beside a value. A value too long for the line is left out, the key kept. The first line, the
// SQLSTATE and the table stay.
TEST_F(E2e, DuplicateKeysNameTheirValue) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  const std::string longText(50, 'z'), z30 = "'" + std::string(30, 'z') + "'";
  const std::vector<std::string> given = {
      "CREATE TABLE dk (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)",
      "CREATE TABLE dc (a INTEGER NOT NULL, b VARCHAR(60) NOT NULL, n DECIMAL(8,2), CONSTRAINT pk2 PRIMARY KEY (a, b))",
      "CREATE TABLE du (d DATE, n DECIMAL(8,2), i INTEGER, ts TIMESTAMP, tm TIME, CONSTRAINT du_d UNIQUE (d), "
      "CONSTRAINT du_ni UNIQUE (n, i), CONSTRAINT du_tt UNIQUE (ts, tm))",
      "CREATE TABLE dw (c1 VARCHAR(30), c2 VARCHAR(30), c3 VARCHAR(30), c4 VARCHAR(30), c5 VARCHAR(30), "
      "CONSTRAINT wide_key UNIQUE (c1, c2, c3, c4, c5))",
      "CREATE TABLE src (k INTEGER, b VARCHAR(60))",
      "INSERT INTO dk VALUES (1, 10)",
      "INSERT INTO dk VALUES (2, 20)",
      "INSERT INTO dc VALUES (1, 'o''brien', 1.50)",
      "INSERT INTO dc VALUES (3, '" + longText + "', NULL)",
      "INSERT INTO du VALUES ('2024-02-29', 1.50, NULL, '1999-12-31-23.59.58.250000', '13:05:09')",
      "INSERT INTO dw VALUES (" + z30 + ", " + z30 + ", " + z30 + ", 'd', 'e')",
      "INSERT INTO dw VALUES (" + z30 + ", " + z30 + ", " + z30 + ", " + z30 + ", " + z30 + ")",
      "INSERT INTO src VALUES (7, 'a')",
      "INSERT INTO src VALUES (7, 'b')",
      "INSERT INTO src VALUES (2, 'c')"};
  for (const std::string& text : given) ran(s, text);
  ASSERT_EQ(s.commit(), 0);
  struct Case {
    std::string text;
    std::string key;  // the message's line after the first
  } cases[] = {
      {"INSERT INTO dk VALUES (1, 11)", "  Key: PK00000752 (K) = (1)\n  Table: PUBLIC.DK"},
      {"INSERT INTO dk SELECT k, 0 FROM src WHERE b <> 'c'", "  Key: PK00000752 (K) = (7)\n  Table: PUBLIC.DK"},
      {"INSERT INTO dk SELECT k, 0 FROM src WHERE b = 'c'", "  Key: PK00000752 (K) = (2)\n  Table: PUBLIC.DK"},
      {"UPDATE dk SET k = 2 WHERE k = 1", "  Key: PK00000752 (K) = (2)\n  Table: PUBLIC.DK"},
      {"UPDATE dk SET k = 5", "  Key: PK00000752 (K) = (5)\n  Table: PUBLIC.DK"},
      {"INSERT INTO dc VALUES (1, 'o''brien', 2)", "  Key: PK2 (A, B) = (1, 'o''brien')\n  Table: PUBLIC.DC"},
      {"INSERT INTO dc SELECT 9, 'q', NULL FROM src WHERE k = 7", "  Key: PK2 (A, B) = (9, 'q')\n  Table: PUBLIC.DC"},
      {"INSERT INTO dc SELECT k - 1, 'o''brien', NULL FROM src WHERE b = 'c'",
       "  Key: PK2 (A, B) = (1, 'o''brien')\n  Table: PUBLIC.DC"},
      {"UPDATE dc SET a = 1, b = 'o''brien' WHERE a = 3", "  Key: PK2 (A, B) = (1, 'o''brien')\n  Table: PUBLIC.DC"},
      {"INSERT INTO dc VALUES (3, '" + longText + "', 1)",
       "  Key: PK2 (A, B) = (3, 'zzzzzzzzzzzzzzzzzzzz'...)\n  Table: PUBLIC.DC"},
      {"INSERT INTO du VALUES ('2024-02-29', 2, 2, NULL, NULL)",
       "  Key: DU_D (D) = ('2024-02-29')\n  Table: PUBLIC.DU"},
      {"INSERT INTO du VALUES (NULL, 1.50, NULL, NULL, NULL)", "  Key: DU_NI (N, I) = (1.5, NULL)\n  Table: PUBLIC.DU"},
      {"INSERT INTO du VALUES (NULL, 3, 3, '1999-12-31-23.59.58.250000', '13:05:09')",
       "  Key: DU_TT (TS, TM) = ('1999-12-31-23.59.58.250000', '13:05:09')\n  Table: PUBLIC.DU"},
      {"INSERT INTO dw VALUES (" + z30 + ", " + z30 + ", " + z30 + ", 'd', 'e')",
       "  Key: WIDE_KEY (C1, C2, C3, C4, C5) = ('zzzzzzzz'..., 'zzzzzzzz'..., 'zzzzzzzz'..., 'd', 'e')\n"
       "  Table: PUBLIC.DW"},
      {"INSERT INTO dw VALUES (" + z30 + ", " + z30 + ", " + z30 + ", " + z30 + ", " + z30 + ")",
       "  Key: WIDE_KEY (C1, C2, C3, C4, C5)\n  Table: PUBLIC.DW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result r = s.run(c.text);
    EXPECT_LT(r.rc, 0);
    EXPECT_EQ(r.state, "23500");
    EXPECT_EQ(r.error, "Unique constraint violated\n" + c.key);
    ASSERT_EQ(s.rollback(), 0);
  }
  // Nothing of the refused rows is left.
  EXPECT_EQ(Rows(s.run("SELECT k, v FROM dk ORDER BY k")), "1|10;2|20");
  EXPECT_EQ(Rows(s.run("SELECT COUNT(*) FROM dc")), "2");
}

// A user's stored procedure over the protocol: created with parameters,
// called for its effect (a loop, arithmetic over its variables, a handler
// of SQLEXCEPTION), dropped.
TEST_F(E2e, AProcedureIsCreatedCalledAndDropped) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(user(s));
  ran(s, "CREATE TABLE p_log (k INTEGER, v VARCHAR(10))");
  ran(s, "CREATE PROCEDURE fill (IN n INTEGER, IN tag VARCHAR(10)) BEGIN DECLARE i INTEGER DEFAULT 0; "
         "DECLARE bad INTEGER DEFAULT 0; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET bad = 1; "
         "WHILE :i < :n DO SET i = :i + 1; INSERT INTO p_log VALUES (:i * :i, :tag); END WHILE; "
         "SET i = 1 / :bad; INSERT INTO p_log VALUES (-1, 'handled'); END");
  ASSERT_EQ(s.commit(), 0);
  ran(s, "CALL fill (3, 'sq')");
  EXPECT_EQ(Rows(s.run("SELECT k, v FROM p_log ORDER BY k")), "-1|handled;1|sq;4|sq;9|sq");
  Result wrong = s.run("CALL fill (1)");
  EXPECT_LT(wrong.rc, 0);
  ran(s, "DROP PROCEDURE fill");
  Result gone = s.run("CALL fill (1, 'x')");
  EXPECT_LT(gone.rc, 0);
  EXPECT_EQ(gone.state, "54508") << gone.error;
}

// Users the DBA makes over the protocol log in; one makes its tables and
// grants another the reading of them; a wrong password is refused.
TEST_F(E2e, ANewUserLogsInAndCreatesItsTables) {
  {
    Session admin;
    ASSERT_NO_FATAL_FAILURE(dba(admin));
    ran(admin, "CREATE AUTHORIZATION bob /bobpw9");
    ASSERT_EQ(admin.commit(), 0);
  }
  Session alice;
  ASSERT_NO_FATAL_FAILURE(user(alice));
  ran(alice, "CREATE TABLE t (k INTEGER NOT NULL)");
  ran(alice, "INSERT INTO t VALUES (1)", 1);
  ASSERT_EQ(alice.commit(), 0);
  ran(alice, "SELECT k FROM t", 1);
  Session wrong;
  std::string why;
  EXPECT_EQ(wrong.login("ALICE", "not-it", &why), -10104) << why;
  EXPECT_NE(why.find("28000"), std::string::npos) << why;
  Session bob;
  ASSERT_EQ(bob.login("BOB", "bobpw9", &why), 0) << why;
  ran(alice, "GRANT SELECT ON t TO bob");
  ASSERT_EQ(alice.commit(), 0);
  ran(bob, "SELECT k FROM t", 1);
}

// A materialized join over two of a user's tables: created, refreshed after
// changes, dropped by name and with a table it joins; another user's rights
// and the refused joins.
TEST_F(E2e, MaterializedJoinsAreCreatedRefreshedAndDropped) {
  Session admin;
  ASSERT_NO_FATAL_FAILURE(dba(admin));
  ran(admin, "CREATE AUTHORIZATION bob /bobpw9");
  // A schema of the DBA's, on which the users hold no right.
  ran(admin, "CREATE SCHEMA priv");
  ran(admin, "CREATE TABLE priv.t (k INTEGER)");
  ran(admin, "CREATE TABLE priv.u (k INTEGER)");
  ASSERT_EQ(admin.commit(), 0);
  ran(admin, "CREATE MATERIALIZED JOIN priv.tu FROM priv.t a JOIN priv.u b ON a.k = b.k");
  ASSERT_EQ(admin.commit(), 0);
  // The catalog as the DBA reads it, each time in a transaction of its own.
  auto joinRows = [&] {
    const std::string rows = Rows(admin.run("SELECT J.Name, COUNT(*) FROM system.joinindexes J, system.joindeps D "
                                            "WHERE J.JoinId = D.JoinId GROUP BY J.Name ORDER BY J.Name"));
    EXPECT_EQ(admin.commit(), 0);
    return rows;
  };
  Session alice;
  ASSERT_NO_FATAL_FAILURE(user(alice));
  ran(alice, "CREATE TABLE d (id INTEGER NOT NULL, n VARCHAR(8))");
  ran(alice, "CREATE TABLE e (id INTEGER NOT NULL, d INTEGER, pay INTEGER)");
  ran(alice, "INSERT INTO d VALUES (1, 'one')", 1);
  ran(alice, "INSERT INTO e VALUES (10, 1, 5)", 1);
  ASSERT_EQ(alice.commit(), 0);
  ran(alice, "CREATE MATERIALIZED JOIN ed FROM e JOIN d ON e.d = d.id");
  ASSERT_EQ(alice.commit(), 0);
  EXPECT_EQ(joinRows(), "ED|2;TU|2");
  ran(alice, "INSERT INTO e VALUES (11, 1, 6)", 1);
  ran(alice, "UPDATE d SET n = 'uno' WHERE id = 1", 1);
  ASSERT_EQ(alice.commit(), 0);
  ran(alice, "REFRESH MATERIALIZED JOIN ed");
  ASSERT_EQ(alice.commit(), 0);
  ran(alice, "SELECT e.pay FROM e, d WHERE e.d = d.id", 2);

  std::string why;
  Session bob;
  ASSERT_EQ(bob.login("BOB", "bobpw9", &why), 0) << why;
  struct Case {
    Session* who;
    const char* text;
    const char* state;
  } cases[] = {
      {&bob, "DROP MATERIALIZED JOIN priv.tu", "42502"},
      {&bob, "REFRESH MATERIALIZED JOIN priv.tu", "42502"},
      {&bob, "CREATE MATERIALIZED JOIN priv.x FROM priv.t a JOIN priv.u b ON a.k = b.k", "42502"},
      {&bob, "CREATE MATERIALIZED JOIN x FROM priv.t a JOIN priv.u b ON a.k = b.k", "54500"},
      {&alice, "CREATE MATERIALIZED JOIN ed FROM e JOIN d ON e.d = d.id", "63401"},
      {&alice, "CREATE MATERIALIZED JOIN x FROM e JOIN nosuch n ON e.d = n.id", "90400"},
      {&alice, "CREATE MATERIALIZED JOIN x FROM e JOIN d ON e.d = d.id AND e.id = e.pay", "K0500"},
      {&alice, "CREATE MATERIALIZED JOIN x FROM e JOIN system.tables t ON e.d = t.TableId", "0A000"},
      {&alice, "CREATE MATERIALIZED JOIN x FROM e JOIN d ON e.d = d.id OR e.id = d.id", "42000"},
      {&alice, "DROP MATERIALIZED JOIN nosuch", "63400"},
  };
  for (const Case& c : cases) {
    Result r = c.who->run(c.text);
    EXPECT_LT(r.rc, 0) << c.text;
    EXPECT_EQ(r.state, c.state) << c.text << ": " << r.error;
  }
  // The refused statements left the session a user's: its rights still count.
  EXPECT_EQ(bob.run("SELECT k FROM priv.t").state, "54500");
  EXPECT_EQ(joinRows(), "ED|2;TU|2");

  ran(alice, "DROP MATERIALIZED JOIN ed");
  ASSERT_EQ(alice.commit(), 0);
  EXPECT_EQ(joinRows(), "TU|2");
  ran(alice, "CREATE MATERIALIZED JOIN ed FROM e JOIN d ON e.d = d.id");
  ASSERT_EQ(alice.commit(), 0);
  ran(alice, "DROP TABLE d CASCADE");
  ASSERT_EQ(alice.commit(), 0);
  EXPECT_EQ(joinRows(), "TU|2");
  ran(alice, "SELECT id FROM e", 2);
}

// A session sees what others committed once its own transaction began after
// their commit: a session logged in before sees it after its ROLLBACK, one
// that committed since sees it at once.
TEST_F(E2e, ATransactionSeesWhatWasCommittedBeforeItBegan) {
  Session early, alice;
  ASSERT_NO_FATAL_FAILURE(dba(early));
  ASSERT_NO_FATAL_FAILURE(user(alice));
  ran(alice, "CREATE TABLE t (k INTEGER NOT NULL)");
  ASSERT_EQ(alice.commit(), 0);
  Session admin;
  ASSERT_NO_FATAL_FAILURE(dba(admin));
  ran(admin, "CREATE TABLE later (k INTEGER NOT NULL)");
  ran(admin, "INSERT INTO later VALUES (1)", 1);
  ASSERT_EQ(admin.commit(), 0);
  EXPECT_LT(early.run("SELECT k FROM later").rc, 0);
  ASSERT_EQ(early.rollback(), 0);
  ran(early, "SELECT k FROM later", 1);
  ran(alice, "SELECT k FROM later", 1);
}

// Sums of an INTEGER column stay the model's through every change that can
// give a stored number another value: a rolled-back update, deleted values
// collected and new values stored after them, another session's commit, and
// a transaction that began before that commit (which keeps its own sums).
TEST_F(E2e, SumsFollowEveryChangeOfTheirValues) {
  Session a;
  ASSERT_NO_FATAL_FAILURE(dba(a));
  ran(a, "CREATE TABLE n (k INTEGER NOT NULL)");
  for (int i = 0; i < 10; ++i) ran(a, "INSERT INTO n VALUES (" + std::to_string(i) + ")", 1);
  ran(a, "CREATE TABLE s (g INTEGER, v INTEGER)");
  // Enough rows for the binary sums: no more distinct values than rows.
  ran(a, "INSERT INTO s SELECT x.k, 7000000 + 100 * y.k + 10 * z.k + w.k FROM n x, n y, n z, n w", 10000);
  ASSERT_EQ(a.commit(), 0);
  std::map<int, std::vector<int64_t>> rows;  // the model: g -> its v
  for (int x = 0; x < 10; ++x)
    for (int yzw = 0; yzw < 1000; ++yzw) rows[x].push_back(7000000 + yzw);
  const auto want = [&] {
    std::string out;
    for (const auto& [g, vs] : rows) {
      int64_t sum = 0;
      for (int64_t v : vs) sum += v;
      out += (out.empty() ? "" : ";") + std::to_string(g) + "|" + std::to_string(vs.size()) + "|" + std::to_string(sum);
    }
    return out;
  };
  const std::string sums = "SELECT g, COUNT(*), SUM(v) FROM s GROUP BY g ORDER BY g";
  const auto check = [&](Session& s, int line = __builtin_LINE()) { EXPECT_EQ(Rows(s.run(sums)), want()) << line; };
  check(a);
  check(a);
  const std::map<int, std::vector<int64_t>> before = rows;
  ran(a, "UPDATE s SET v = v + 500000 WHERE g = 3", 1000);
  for (int64_t& v : rows[3]) v += 500000;
  check(a);
  ASSERT_EQ(a.rollback(), 0);
  rows = before;
  check(a);
  // The lower half: the store closes up under the numbers of the rest.
  ran(a, "DELETE FROM s WHERE v < 7000500", 5000);
  for (auto& [g, vs] : rows) vs.erase(vs.begin(), vs.begin() + 500);
  ASSERT_EQ(a.commit(), 0);
  ran(a, "ALTER SESSION EXECUTE GC");
  ran(a, "INSERT INTO s SELECT x.k, 9000000 + 100 * y.k + 10 * z.k + w.k FROM n x, n y, n z, n w WHERE y.k < 5", 5000);
  for (auto& [g, vs] : rows)
    for (int yzw = 0; yzw < 500; ++yzw) vs.push_back(9000000 + yzw);
  ASSERT_EQ(a.commit(), 0);
  check(a);
  ASSERT_EQ(a.commit(), 0);
  ran(a, "ALTER SESSION EXECUTE GC");  // the new rows merged: the binary sums again
  check(a);
  check(a);
  Session b;
  ASSERT_NO_FATAL_FAILURE(dba(b));
  check(b);  // b's transaction reads from here on at this version
  const std::map<int, std::vector<int64_t>> old = rows;
  ran(a, "UPDATE s SET v = v * 2 + 1 WHERE g < 5", 5000);
  for (auto& [g, vs] : rows)
    if (g < 5)
      for (int64_t& v : vs) v = v * 2 + 1;
  ASSERT_EQ(a.commit(), 0);
  check(a);
  const std::map<int, std::vector<int64_t>> now = rows;
  rows = old;
  check(b);
  ASSERT_EQ(b.rollback(), 0);
  rows = now;
  check(b);
}

// A session's dictionary outlives its transactions while the catalog stays
// as it was: another session's committed DDL, rights and rows show in its
// next transaction, its own rolled-back DDL leaves nothing behind.
TEST_F(E2e, ASessionSeesTheCatalogOthersCommitted) {
  Session a, b;
  ASSERT_NO_FATAL_FAILURE(user(a));
  std::string why;
  ASSERT_EQ(b.login("ALICE", "Alice-Pw9", &why), 0) << why;
  auto columns = [](Session& s, const std::string& text) {
    Result r = s.run(text);
    std::string out = r.rc < 0 ? "error " + r.state : "";
    for (const std::string& c : r.columns) out += (out.empty() ? "" : ",") + c;
    return out;
  };
  // The login's own transaction began before what follows.
  ASSERT_EQ(a.rollback(), 0);
  ran(b, "CREATE TABLE t (k INTEGER NOT NULL)");
  ran(b, "INSERT INTO t VALUES (1)", 1);
  ASSERT_EQ(b.commit(), 0);
  EXPECT_EQ(columns(a, "SELECT * FROM t"), "K");
  ASSERT_EQ(a.commit(), 0);
  // Rows alone: the next transaction counts them.
  ran(b, "INSERT INTO t VALUES (2)", 1);
  ASSERT_EQ(b.commit(), 0);
  ran(a, "SELECT k FROM t", 2);
  ASSERT_EQ(a.commit(), 0);

  ran(b, "ALTER TABLE t ADD COLUMN c INTEGER");
  ASSERT_EQ(b.commit(), 0);
  EXPECT_EQ(columns(a, "SELECT * FROM t"), "K,C");
  ran(a, "INSERT INTO t VALUES (3, 4)", 1);
  ASSERT_EQ(a.commit(), 0);

  ran(b, "DROP TABLE t");
  ran(b, "CREATE TABLE t (x VARCHAR(5))");
  ASSERT_EQ(b.commit(), 0);
  EXPECT_EQ(columns(a, "SELECT * FROM t"), "X");
  ran(a, "INSERT INTO t VALUES ('ab')", 1);
  EXPECT_EQ(columns(a, "SELECT * FROM v"), "error 90400");
  ASSERT_EQ(a.commit(), 0);

  ran(b, "CREATE VIEW v AS SELECT x FROM t");
  ASSERT_EQ(b.commit(), 0);
  EXPECT_EQ(Rows(a.run("SELECT x FROM v")), "ab");
  ASSERT_EQ(a.commit(), 0);

  // DDL inside a transaction, committed by its session: the other sees it.
  EXPECT_EQ(columns(b, "SELECT * FROM d"), "error 90400");
  ASSERT_EQ(b.rollback(), 0);
  ran(a, "CREATE TABLE d (n INTEGER)");
  ran(a, "INSERT INTO d VALUES (5)", 1);
  EXPECT_EQ(Rows(a.run("SELECT n FROM d")), "5");
  ASSERT_EQ(a.commit(), 0);
  EXPECT_EQ(Rows(b.run("SELECT n FROM d")), "5");
  ASSERT_EQ(b.commit(), 0);

  // A table created and rolled back leaves no cached ghost.
  ran(a, "CREATE TABLE ghost (g INTEGER)");
  ran(a, "INSERT INTO ghost VALUES (1)", 1);
  ASSERT_EQ(a.rollback(), 0);
  EXPECT_EQ(columns(a, "SELECT * FROM ghost"), "error 90400");
  ASSERT_EQ(a.rollback(), 0);
  ran(b, "CREATE TABLE ghost (h VARCHAR(3), i INTEGER)");
  ASSERT_EQ(b.commit(), 0);
  EXPECT_EQ(columns(a, "SELECT * FROM ghost"), "H,I");
  ASSERT_EQ(a.commit(), 0);

  // A right granted and revoked takes effect at the other's next
  // transaction (a schema of the DBA's: PUBLIC's tables are everyone's).
  Session admin;
  ASSERT_NO_FATAL_FAILURE(dba(admin));
  ran(admin, "CREATE AUTHORIZATION bob /bobpw9");
  ran(admin, "CREATE SCHEMA priv");
  ran(admin, "CREATE TABLE priv.p (n INTEGER)");
  ran(admin, "INSERT INTO priv.p VALUES (5)", 1);
  ASSERT_EQ(admin.commit(), 0);
  Session bob;
  ASSERT_EQ(bob.login("BOB", "bobpw9", &why), 0) << why;
  ASSERT_EQ(bob.rollback(), 0);
  EXPECT_LT(bob.run("SELECT n FROM priv.p").rc, 0);
  ASSERT_EQ(bob.rollback(), 0);
  ran(admin, "GRANT SELECT ON priv.p TO bob");
  ASSERT_EQ(admin.commit(), 0);
  EXPECT_EQ(Rows(bob.run("SELECT n FROM priv.p")), "5");
  ASSERT_EQ(bob.commit(), 0);
  EXPECT_EQ(Rows(bob.run("SELECT n FROM priv.p")), "5");
  ASSERT_EQ(bob.commit(), 0);
  ran(admin, "REVOKE SELECT ON priv.p FROM bob");
  ASSERT_EQ(admin.commit(), 0);
  EXPECT_LT(bob.run("SELECT n FROM priv.p").rc, 0);
  ASSERT_EQ(bob.rollback(), 0);
  ran(admin, "GRANT SELECT ON priv.p TO bob");
  ASSERT_EQ(admin.commit(), 0);
  EXPECT_EQ(Rows(bob.run("SELECT n FROM priv.p")), "5");
  ASSERT_EQ(bob.commit(), 0);
}

// SIGKILL after commits: the restart on the same folder serves every
// committed row and none of the open transaction's.
void sigkillAfterCommits(E2e* t, int transactions, int rowsEach, int openRows) {
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(t->dba(s));
    E2e::ran(s, "CREATE TABLE r (k INTEGER NOT NULL, g INTEGER)");
    ASSERT_EQ(s.commit(), 0);
    for (int x = 0; x < transactions; ++x) {
      for (int i = 0; i < rowsEach; ++i)
        E2e::ran(s, "INSERT INTO r VALUES (" + std::to_string(x * rowsEach + i) + ", " + std::to_string(x) + ")", 1);
      ASSERT_EQ(s.commit(), 0);
    }
    for (int i = 0; i < openRows; ++i) E2e::ran(s, "INSERT INTO r VALUES (" + std::to_string(100000 + i) + ", -1)", 1);
    ASSERT_EQ(t->server->stop(SIGKILL), 128 + SIGKILL);
  }
  ASSERT_NO_FATAL_FAILURE(t->restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(t->dba(again));
  E2e::ran(again, "SELECT k FROM r", int64_t(transactions) * rowsEach);
  E2e::ran(again, "SELECT k FROM r WHERE g = -1", 0);
  for (int x = 0; x < transactions; ++x) E2e::ran(again, "SELECT k FROM r WHERE g = " + std::to_string(x), rowsEach);
}

// 1,000 rows in 10 transactions and 100 left open.
TEST_F(E2e, CommittedRowsSurviveSigkill) { sigkillAfterCommits(this, 10, 100, 100); }

// SIGKILL under load: four clients commit one row at a time into a keyed
// table until the server dies under them; after the restart every commit
// that returned is there, at most the one each had in flight besides, and
// the key still refuses a returned row's value.
TEST_F(E2e, ReturnedCommitsOfFourClientsSurviveASigkillUnderLoad) {
  constexpr int kClients = 4;
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    ran(s, "CREATE TABLE kc (k INTEGER NOT NULL PRIMARY KEY, c INTEGER)");
    ASSERT_EQ(s.commit(), 0);
  }
  std::vector<std::atomic<int64_t>> returned(kClients);
  std::atomic<bool> started{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      Session s;
      std::string why;
      if (s.login("DBA", "", &why) < 0) return;
      for (int64_t i = 0;; ++i) {
        Result r = s.run("INSERT INTO kc VALUES (" + std::to_string(c * 1000000 + i) + ", " + std::to_string(c) + ")");
        if (r.rc < 0 || s.commit(&why) < 0) return;
        returned[c] = i + 1;
        started = true;
      }
    });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  for (std::thread& t : clients) t.join();
  int64_t total = 0;
  for (const auto& n : returned) total += n;
  ASSERT_GT(total, 0) << "no commit returned before the kill";
  ASSERT_NO_FATAL_FAILURE(restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    const int64_t n = returned[c];
    const std::string first = std::to_string(c * 1000000);
    ran(again, "SELECT k FROM kc WHERE k >= " + first + " AND k < " + std::to_string(c * 1000000 + n), n);
    Result all = again.run("SELECT k FROM kc WHERE c = " + std::to_string(c));
    EXPECT_TRUE(all.rows == n || all.rows == n + 1) << all.rows << " rows, " << n << " returned";
    if (n > 0) {
      Result dup = again.run("INSERT INTO kc VALUES (" + first + ", -1)");
      EXPECT_LT(dup.rc, 0) << "a returned row's key taken again";
    }
  }
  ASSERT_EQ(again.rollback(), 0);
}

// SIGKILL under group commit: eight clients, each inserting into a table of
// its own so that no commit is refused, commit one row at a time (several
// commits share each checkpoint) until the server dies under them. After the
// restart each client's returned rows are all there, in order, and at most
// the one in flight besides.
TEST_F(E2e, ReturnedCommitsOfEightClientsOnTheirOwnTablesSurviveASigkill) {
  constexpr int kClients = 8;
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    for (int c = 0; c < kClients; ++c) ran(s, "CREATE TABLE g" + std::to_string(c) + " (k INTEGER NOT NULL)");
    ASSERT_EQ(s.commit(), 0);
  }
  std::vector<std::atomic<int64_t>> returned(kClients);
  std::atomic<int> running{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      Session s;
      std::string why;
      if (s.login("DBA", "", &why) < 0) return;
      ++running;
      for (int64_t i = 0;; ++i) {
        Result r = s.run("INSERT INTO g" + std::to_string(c) + " VALUES (" + std::to_string(i) + ")");
        if (r.rc < 0 || s.commit(&why) < 0) return;
        returned[c] = i + 1;
      }
    });
  const auto started = [&] {
    for (const auto& n : returned)
      if (n < 3) return false;
    return true;
  };
  for (int w = 0; w < 1000 && !started(); ++w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  for (std::thread& t : clients) t.join();
  ASSERT_EQ(running.load(), kClients);
  ASSERT_NO_FATAL_FAILURE(restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    const int64_t n = returned[c];
    EXPECT_GE(n, 3) << "the client had not committed under load";
    const std::string t = "g" + std::to_string(c);
    ran(again, "SELECT k FROM " + t + " WHERE k < " + std::to_string(n), n);
    Result all = again.run("SELECT COUNT(*) FROM " + t);
    ASSERT_EQ(all.data.size(), 1u);
    EXPECT_TRUE(all.data[0][0] == std::to_string(n) || all.data[0][0] == std::to_string(n + 1))
        << all.data[0][0] << " rows, " << n << " returned";
  }
  ASSERT_EQ(again.rollback(), 0);
}

// The checksum of the rows after the crash.
TEST_F(E2e, RowsAfterSigkillMatchTheirChecksum) {
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    ASSERT_NO_FATAL_FAILURE(filled(s, "r", 51));
    ran(s, "INSERT INTO r VALUES (1000)", 1);
    ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  }
  ASSERT_NO_FATAL_FAILURE(restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  EXPECT_EQ(Rows(again.run("SELECT COUNT(*), SUM(k) FROM r")), "51|1275");
}

// Histories of SIGKILL and restart, then SIGTERM: the stop's collection
// meets what the rounds left (rows deleted from columns whose values are
// mostly the smallest, merged into their bases by a clean stop first, which
// the maps' rebuilds sort as runs of equal smallest keys; transactions left
// open) and ends within a bound; the restart serves every committed row.
TEST_F(E2e, SigtermAfterKillRoundsEndsInTimeLong) {
  constexpr int kTables = 2;
  constexpr int kRows = 1 << 17;
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    for (int n = 0; n < kTables; ++n) {
      const std::string t = "g" + std::to_string(n);
      ran(s, "CREATE TABLE " + t + " (k INTEGER NOT NULL, v INTEGER)");
      ran(s, "INSERT INTO " + t + " VALUES (0, 0)", 1);
      // Doubled up to kRows: v is 0 but in the last copy's first rows.
      for (int half = 1; half < kRows; half *= 2) {
        const std::string v = half * 2 == kRows ? "CASE WHEN k < 40000 THEN k + 1 ELSE 0 END" : "0";
        ran(s, "INSERT INTO " + t + " SELECT k + " + std::to_string(half) + ", " + v + " FROM " + t, half);
      }
      ASSERT_EQ(s.commit(), 0);
    }
  }
  CliTerminate();
  ASSERT_EQ(server->stop(SIGTERM), 0) << server->standardError();
  ASSERT_NO_FATAL_FAILURE(restart());
  for (int n = 0; n < kTables; ++n) {
    {
      Session s;
      ASSERT_NO_FATAL_FAILURE(dba(s));
      const std::string t = "g" + std::to_string(n);
      ran(s, "DELETE FROM " + t + " WHERE k >= 100000 OR v > 30000");
      ran(s, "UPDATE " + t + " SET v = 1 WHERE k < 5000");
      ASSERT_EQ(s.commit(), 0);
      ran(s, "DELETE FROM " + t + " WHERE k < 50000");
      ASSERT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
    }
    ASSERT_NO_FATAL_FAILURE(restart());
  }
  CliTerminate();
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(server->stop(SIGTERM), 0) << server->standardError();
  const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_LT(stopSeconds, 30.0);
  RecordProperty("stop_seconds", std::to_string(stopSeconds));
  ASSERT_NO_FATAL_FAILURE(restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  for (int n = 0; n < kTables; ++n) {
    const std::string t = "g" + std::to_string(n);
    // k 0 to 95535 are left, v 0 from 5000 to 65535.
    EXPECT_EQ(Rows(again.run("SELECT COUNT(*), MAX(k) FROM " + t)), "95536|95535") << t;
    EXPECT_EQ(Rows(again.run("SELECT COUNT(*) FROM " + t + " WHERE v = 0")), "60536") << t;
  }
}

// SIGTERM stops through the stop sequence with status 0; the reopened
// database has every committed row and says nothing of a recovery.
TEST_F(E2e, SigtermStopsCleanlyAndLosesNothing) {
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    ASSERT_NO_FATAL_FAILURE(filled(s, "q", 20));
  }
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(server->stop(SIGTERM), 0) << server->standardError();
  double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  ASSERT_NO_FATAL_FAILURE(restart());
  std::string log = server->standardError();
  EXPECT_EQ(log.find("ecover"), std::string::npos) << log;
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  ran(again, "SELECT k FROM q", 20);
  RecordProperty("stop_seconds", std::to_string(stopSeconds));
  RecordProperty("reopen_seconds", std::to_string(server->secondsToAccept()));
}

// SIGTERM while a long query runs: the stop sequence ends it and the server
// exits with 0; the restart finds the committed rows.
TEST_F(E2e, SigtermDuringAQueryStopsCleanly) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ASSERT_NO_FATAL_FAILURE(filled(s, "w", 60));
  Result long_;
  std::thread query([&] {
    long_ = s.run("SELECT COUNT(*) FROM w a, w b, w c, w d, w e WHERE a.k + b.k + c.k + d.k + e.k >= 0");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Bounded: a query the stop does not end keeps writing temporary results.
  int status = server->stop(SIGTERM, 10);
  query.join();
  EXPECT_EQ(status, 0) << server->standardError();
  EXPECT_LT(long_.rc < 0 ? long_.rc : long_.fetchRc, 0);
  s.logout();
  ASSERT_NO_FATAL_FAILURE(restart());
  Session again;
  ASSERT_NO_FATAL_FAILURE(dba(again));
  ran(again, "SELECT k FROM w", 60);
}

// Sessions at once: each writes its own table (inserts, an update, commits
// and a rolled-back round) and reads the shared one. At the end every
// session's rows are exactly those it committed, it never saw another's,
// and no request failed.
void manySessions(E2e* t, int sessions, int rounds, int rowsEach) {
  const int kSessions = sessions, kRounds = rounds, kRowsEach = rowsEach;
  constexpr int kShared = 5;
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(t->dba(s));
    E2e::ran(s, "CREATE TABLE shared (k INTEGER NOT NULL)");
    for (int i = 0; i < kShared; ++i) E2e::ran(s, "INSERT INTO shared VALUES (" + std::to_string(i) + ")", 1);
    for (int id = 0; id < kSessions; ++id)
      E2e::ran(s, "CREATE TABLE own" + std::to_string(id) + " (k INTEGER NOT NULL, n INTEGER)");
    ASSERT_EQ(s.commit(), 0);
  }
  std::vector<std::string> faults(kSessions);
  std::vector<std::thread> threads;
  for (int id = 0; id < kSessions; ++id) {
    threads.emplace_back([&, id] {
      std::string& fault = faults[id];
      Session s;
      std::string why;
      if (s.login("DBA", "", &why) < 0) {
        fault = "login: " + why;
        return;
      }
      std::string own = "own" + std::to_string(id);
      auto count = [&](const std::string& text, int64_t expected) {
        Result r = s.run(text);
        if (r.rc > 0 && r.rows == expected) return true;
        fault = text + ": " + std::to_string(r.rc) + " " + std::to_string(r.rows) + " rows, not " +
                std::to_string(expected) + " " + r.error;
        return false;
      };
      int64_t committed = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kRowsEach; ++i) {
          Result r = s.run("INSERT INTO " + own + " VALUES (" + std::to_string(round * 10 + i) + ", " +
                           std::to_string(round) + ")");
          if (r.rc < 0 || r.rows != 1) {
            fault = "insert: " + std::to_string(r.rc) + " " + r.error;
            return;
          }
        }
        Result u = s.run("UPDATE " + own + " SET n = n + 100 WHERE n = " + std::to_string(round));
        if (u.rc < 0 || u.rows != kRowsEach) {
          fault = "update: " + std::to_string(u.rc) + " " + std::to_string(u.rows) + " " + u.error;
          return;
        }
        if (!count("SELECT k FROM " + own, committed + kRowsEach) || !count("SELECT k FROM shared", kShared)) return;
        bool keep = round != 1;
        if ((keep ? s.commit(&why) : s.rollback(&why)) < 0) {
          fault = std::string(keep ? "commit " : "rollback ") + why;
          return;
        }
        if (keep) committed += kRowsEach;
        if (!count("SELECT k FROM " + own, committed) || !count("SELECT k FROM " + own + " WHERE n < 100", 0))
          return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int id = 0; id < kSessions; ++id) EXPECT_EQ(faults[id], "") << "session " << id;
  Session check;
  ASSERT_NO_FATAL_FAILURE(t->dba(check));
  for (int id = 0; id < kSessions; ++id)
    E2e::ran(check, "SELECT k FROM own" + std::to_string(id), int64_t(kRounds - 1) * kRowsEach);
  E2e::ran(check, "SELECT k FROM shared", kShared);
}

TEST_F(E2e, ManySessionsKeepTheirOwnRows) { manySessions(this, 8, 3, 2); }

// 32 sessions, the size MaxUsers 64 is laid for.
TEST_F(E2e, ManySessionsKeepTheirOwnRowsLong) { manySessions(this, 32, 6, 5); }

// A cancel ends the long query of its session with the cancel code while
// another session goes on.
TEST_F(E2e, ACancelEndsTheLongQueryOnly) {
  Session s, other;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ASSERT_NO_FATAL_FAILURE(filled(s, "w", 60));
  ASSERT_NO_FATAL_FAILURE(dba(other));
  // 60^5 rows to count: far longer than this test waits.
  Result long_;
  std::atomic<bool> done{false};
  auto begun = std::chrono::steady_clock::now();
  std::thread query([&] {
    long_ = s.run("SELECT COUNT(*) FROM w a, w b, w c, w d, w e WHERE a.k + b.k + c.k + d.k + e.k >= 0");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ran(other, "SELECT k FROM w WHERE k < 10", 10);
  std::string why;
  EXPECT_GE(s.cancel(&why), 0) << why;
  // An uncancelled query would fill the disk with its temporary results.
  while (!done && std::chrono::steady_clock::now() < begun + std::chrono::seconds(4))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!done) {
    ADD_FAILURE() << "the cancel did not end the query";
    server->stop(SIGKILL);
    query.join();
    return;
  }
  query.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_LT(seconds, 8.0);
  int32_t code = long_.rc < 0 ? long_.rc : long_.fetchRc;
  std::string state = long_.rc < 0 ? long_.state : long_.fetchState;
  EXPECT_LT(code, 0) << Rows(long_);
  EXPECT_EQ(state, "P0400") << (long_.rc < 0 ? long_.error : long_.fetchError);
  ran(other, "SELECT k FROM w", 60);
  ran(s, "SELECT k FROM w WHERE k >= 50", 10);
}

// Rows loaded through the row-wise load (start, blocks, end) are there after
// the load's commit; the columns named only by their entries' sqlname. A
// date text the engine cannot read refuses its row (the caller's -1), never
// a NULL.
TEST_F(E2e, RowWiseLoadThroughTheClientLibrary) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE TABLE l (k INTEGER NOT NULL, s VARCHAR(20), d DATE)");
  ASSERT_EQ(s.commit(), 0);
  Session::LoadColumn k{"K", 12, {}}, text{"S", 21, {}}, date{"D", 10, {}};
  std::vector<int32_t> expected;
  int64_t loaded = 0, negative = 0, nullTexts = 0, nullDates = 0;
  for (int i = 0; i < 250; ++i) {
    k.values.push_back(std::to_string(i - 100));
    text.values.push_back(i % 7 == 0 ? "NULL" : "row" + std::to_string(i));
    const bool bad = i % 50 == 3;
    date.values.push_back(bad ? (i % 100 == 3 ? "20261231" : "+20260230") : i % 50 == 4 ? "NULL" : "+20261231");
    expected.push_back(bad ? -1 : 1);
    if (bad) continue;
    loaded++;
    negative += i < 100;
    nullTexts += i % 7 == 0;
    nullDates += i % 50 == 4;
  }
  std::vector<int32_t> statuses;
  std::string why;
  ASSERT_EQ(s.loadRows("L", {k, text, date}, 64, &statuses, &why), 0) << why;
  EXPECT_EQ(statuses, expected);
  ran(s, "SELECT k FROM l", loaded);
  ran(s, "SELECT k FROM l WHERE k < 0", negative);
  ran(s, "SELECT k FROM l WHERE s IS NULL", nullTexts);
  ran(s, "SELECT k FROM l WHERE d IS NULL", nullDates);
}

// The three-phase load through the client library over TCP: the start's
// answer arrays, a domain's values as the engine's decimals, tokens of 1, 2
// and 4 bytes (two columns sharing the domain), the index phase and the end
// with commit; a token that names no value fails its block, and the load is
// rolled back.
TEST_F(E2e, ThreePhaseLoadThroughTheClientLibrary) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE DOMAIN d3 INTEGER");
  ran(s, "CREATE TABLE l3 (a d3, b d3, c VARCHAR(8))");
  ASSERT_EQ(s.commit(), 0);
  std::vector<std::vector<int32_t>> answers;
  std::string why;
  ASSERT_EQ(s.load3Begin("L3", {"A", "B", "C"}, &answers, &why), 0) << why;
  const std::vector<int32_t>& dom = answers[0];
  EXPECT_EQ(dom[0], dom[1]);
  EXPECT_NE(dom[0], dom[2]);
  EXPECT_EQ(answers[1], (std::vector<int32_t>{2, 2, 9}));  // user types
  EXPECT_EQ(answers[4], (std::vector<int32_t>{1, 1, 1}));  // nullable
  std::string decimals;
  for (const char* t : {"7", "-3", "12"}) {
    CNUM n[CNUM_LEN] = {};
    asc2ctml(n, t);
    decimals.append(reinterpret_cast<const char*>(n), CNUM_LEN);
  }
  auto bytesOf = [](auto v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof v[0]); };
  ASSERT_EQ(s.load3Block(true, static_cast<uint32_t>(dom[0]), decimals, CNUM_LEN, 3, &why), 0) << why;
  ASSERT_EQ(s.load3Block(false, 1, bytesOf(std::vector<uint8_t>{1, 2, 3, 0}), 1, 4, &why), 0) << why;
  ASSERT_EQ(s.load3Block(false, 2, bytesOf(std::vector<uint16_t>{3, 3, 1, 2}), 2, 4, &why), 0) << why;
  ASSERT_EQ(s.load3Block(true, static_cast<uint32_t>(dom[2]), std::string("x\0\0\0yy\0\0", 8), 4, 2, &why), 0) << why;
  ASSERT_EQ(s.load3Block(false, 3, bytesOf(std::vector<uint32_t>{2, 1, 0, 2}), 4, 4, &why), 0) << why;
  ASSERT_EQ(s.load3Index(&why), 0) << why;
  ASSERT_EQ(s.load3End(&why), 0) << why;
  ran(s, "SELECT a FROM l3", 4);
  ran(s, "SELECT a FROM l3 WHERE b = 12 AND c = 'yy'", 1);
  ran(s, "SELECT a FROM l3 WHERE a IS NULL AND b = -3", 1);

  ASSERT_EQ(s.load3Begin("L3", {"A"}, &answers, &why), 0) << why;
  ASSERT_EQ(s.load3Block(true, static_cast<uint32_t>(dom[0]), decimals, CNUM_LEN, 3, &why), 0) << why;
  EXPECT_EQ(s.load3Block(false, 1, bytesOf(std::vector<uint8_t>{4}), 1, 1, &why), -20003);
  EXPECT_NE(why.find("Token out of range"), std::string::npos) << why;
  ran(s, "SELECT a FROM l3", 4);
}

}  // namespace

namespace {

// A failed three-phase load ends with nothing of it left: the rollback
// (or the logout) ends the load, the next login finds the server out of
// load mode, and the table takes rows again. The failures: the index
// phase (a NOT NULL column never loaded), a block (a date that is none),
// and a logout with the failed load still open.
TEST_F(E2e, FailedThreePhaseLoadLeavesNothingBehind) {
  {
    Session s;
    ASSERT_NO_FATAL_FAILURE(dba(s));
    ran(s, "CREATE TABLE f3 (k INTEGER NOT NULL, d DATE)");
    ASSERT_EQ(s.commit(), 0);
  }
  auto decimal = [](const char* text) {
    CNUM n[CNUM_LEN] = {};
    asc2ctml(n, text);
    return std::string(reinterpret_cast<const char*>(n), CNUM_LEN);
  };
  const std::string dates = decimal("20240102990000") + decimal("19991231990000");
  const std::string tokens("\x01\x02\x01", 3);
  struct Case {
    const char* name;
    std::string values;  // the date domain's block
    bool index;          // the failure comes from the index phase
    const char* text;
    bool rollback;       // the client rolls back (else it only logs out)
  } cases[] = {
      {"index phase", dates, true, "not-nullable column must be loaded", true},
      {"invalid date", decimal("20241399990000") + decimal("20240102990000"), false, "Invalid date/time value", true},
      {"logout", dates, true, "not-nullable column must be loaded", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Session s;
      ASSERT_NO_FATAL_FAILURE(dba(s));
      std::vector<std::vector<int32_t>> answers;
      std::string why;
      ASSERT_EQ(s.load3Begin("F3", {"K", "D"}, &answers, &why), 0) << why;
      const auto dateDomain = static_cast<uint32_t>(answers[0][1]);
      const int32_t rc = s.load3Block(true, dateDomain, c.values, CNUM_LEN, 2, &why);
      if (c.index) {
        ASSERT_EQ(rc, 0) << why;
        ASSERT_EQ(s.load3Block(false, 2, tokens, 1, 3, &why), 0) << why;
        EXPECT_EQ(s.load3Index(&why), -292);
      } else {
        EXPECT_EQ(rc, -292);
      }
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
      if (c.rollback) {
        EXPECT_EQ(s.rollback(&why), 0) << why;
      }
    }
    Session next;
    ASSERT_NO_FATAL_FAILURE(dba(next));
    ran(next, "SELECT k FROM f3", 0);
    ran(next, "INSERT INTO f3 VALUES (1, '2024-01-02')", 1);
    ASSERT_EQ(next.commit(), 0);
    ran(next, "DELETE FROM f3", 1);
    ASSERT_EQ(next.commit(), 0);
  }
}

// The casts over a column as SQL meets them: each answers for the sources
// it takes, and the analysis refuses every other ("22500" -11) before the
// column node (which refuses them too) is planned.
TEST_F(E2e, CastsOverColumnsAnswerOrAreRefused) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(dba(s));
  ran(s, "CREATE TABLE c (i INTEGER, f FLOAT, x DECIMAL(6,2), d DATE, tm TIME, ts TIMESTAMP, ch CHAR(19))");
  ran(s, "INSERT INTO c VALUES (42, 2.5, 12.25, '2024-03-05', '10:20:30', '2024-03-05 10.20.30', "
         "'2024-03-05 10.20.30')", 1);
  ASSERT_EQ(s.commit(), 0);
  const struct {
    const char* cast;
    const char* answer;  // the row, or the refusal's SQLSTATE
  } cases[] = {
      {"DECIMAL(x)", "12"},        {"DECIMAL(d)", "22500"},         {"INTEGER(ts)", "22500"},
      {"FLOAT(tm)", "22500"},      {"DATE(ts)", "2024-03-05"},      {"DATE(ch)", "2024-03-05"},
      {"DATE(i)", "22500"},        {"DATE(tm)", "22500"},           {"TIME(ts)", "10:20:30"},
      {"TIME(d)", "22500"},        {"TIME(i)", "22500"},            {"TIMESTAMP(ch)", "2024-03-05 10:20:30"},
      {"TIMESTAMP(d)", "22500"},   {"TIMESTAMP(i)", "22500"},       {"TIMESTAMP(tm)", "22500"},
      {"DIGITS(x)", "001225"},     {"DIGITS(i)", "0000000042"},     {"DIGITS(f)", "22500"},
      {"DIGITS(d)", "22500"},      {"DIGITS(ch)", "22500"},         {"CHAR(i)", "42"},
      {"CHAR(x)", "12.25"},        {"CHAR(d)", "2024-03-05"},       {"CHAR(ts)", "2024-03-05-10.20.30.000000"},
  };
  for (const auto& c : cases) {
    Result r = s.run(std::string("SELECT ") + c.cast + " FROM c");
    EXPECT_EQ(r.rc < 0 ? r.state : e2e::Rows(r), c.answer) << c.cast << ": " << r.error;
  }
}

}  // namespace
