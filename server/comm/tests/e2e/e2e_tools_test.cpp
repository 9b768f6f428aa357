// The user-facing clients against a running corvaned: corvisql and
// unixODBC's isql driven through pipes; pyodbc when it is there.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/tests/tls_helpers.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Server;
using e2e::ServerFolder;

class E2eTools : public ::testing::Test {
 protected:
  // The driver manager's programs are built without the sanitizers: their
  // runtimes go first.
  static std::string preload() {
#if defined(__SANITIZE_ADDRESS__)
    return std::string("LD_PRELOAD=") + E2E_ASAN_RUNTIME + ":" + E2E_UBSAN_RUNTIME;
#else
    return "E2E_NO_PRELOAD=1";
#endif
  }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
  }
  void TearDown() override { EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError(); }
  std::string corvane() const { return "CORVANE=" + folder.corvaneVariable(); }
  // The python that imports pyodbc ("" when none does), the driver's
  // unixODBC files written for it. Debian's python3-pyodbc belongs to the
  // system's python, which a PATH of another python may hide.
  std::string pyodbcPython() {
    for (const char* p : {"/usr/bin/python3", "python3"})
      if (system((std::string(p) + " -c 'import pyodbc' >/dev/null 2>&1").c_str()) == 0) {
        std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
        std::ofstream(folder.path() + "/odbc.ini")
            << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
        return p;
      }
    return "";
  }
  // Runs a python script with the unixODBC files and the server's settings.
  int runPython(const std::string& python, const std::string& script, std::string* out, int seconds) {
    std::ofstream(folder.path() + "/script.py") << script;
    return e2e::RunProgram(python, {folder.path() + "/script.py"}, "",
                           {corvane(), "ODBCSYSINI=" + folder.path(), "ODBCINI=" + folder.path() + "/odbc.ini",
                            "ASAN_OPTIONS=detect_leaks=0", preload()},
                           out, seconds);
  }
  ServerFolder folder;
  Server server{folder};
};

// The console's script as DBA: each statement echoed and answered with its
// count or its error state; the password never shows.
TEST_F(E2eTools, CorvisqlRunsTheScript) {
  std::string out;
  int status = e2e::RunProgram(CORVISQL_PATH, {"-b0", "-e1", "CORVANE", "corvane", "dba/"},
                               "create table t (k integer not null, v decimal(12,2), g integer);\n"
                               "insert into t values (1, -3.50, NULL);\n"
                               "insert into t values (2, NULL, 5);\n"
                               "update t set g = 1 where k > 0;\n"
                               "delete from t where k = 9;\n"
                               "select k from t where k = 99;\n"
                               "select k, v from t order by k;\n"
                               "commit;\n"
                               "insert into t values (NULL, 1, 1);\n"
                               "select * from nosuch;\n"
                               "select from where;\n"
                               "exit;\n"
                               ".exit\n",
                               {corvane()}, &out, 60);
  for (const char* line : {"SESSION  1:  CORVANE@corvane", "SQL:2> insert into t values (1, -3.50, NULL);\n1 row affected\n",
                           "SQL:4> update t set g = 1 where k > 0;\n2 rows affected\n",
                           "SQL:5> delete from t where k = 9;\n0 rows affected\n",
                           "SQL:6> select k from t where k = 99;\n0 rows selected\n",
                           "SQL:7> select k, v from t order by k;\n2 rows selected\n",
                           "\n          1           -3.50  \n          2                  \n2 rows fetched\n",
                           "SQL:9> insert into t values (NULL, 1, 1);\nError state 22002.  A NULL value for a column "
                           "that is NOT NULL\n  Table: PUBLIC.T\n",
                           "SQL:10> select * from nosuch;\nError state 90400.  Unknown or system table\n",
                           "SQL:11> select from where;\nError state 42000.  Syntax error",
                           "ERROR: unrecognized SQL command: 'exit'"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Invalid query"), std::string::npos) << out;
  EXPECT_EQ(status, 10) << out;  // the failed insert sets the exit status
}

// A login with a wrong password is refused with its state; a user made with
// a password logs in with it; neither the console nor the server's trace
// shows a password.
TEST_F(E2eTools, PasswordsLogInAndShowNowhere) {
  std::string out;
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/Wrong-Pw7"}, ".exit\n", {corvane()}, &out, 60);
  EXPECT_NE(out.find("Error state 28000"), std::string::npos) << out;
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"},
                  "create authorization carol /\"Carol-Pw5\";\ncommit;\n.exit\n", {corvane()}, &out, 60);
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "carol/Carol-Pw5"},
                  "create table c (k integer);\ninsert into c values (1);\n.exit\n", {corvane()}, &out, 60);
  EXPECT_NE(out.find("SESSION  1:  CORVANE@corvane"), std::string::npos) << out;
  EXPECT_NE(out.find("1 row affected"), std::string::npos) << out;
  std::string trace = e2e::ReadText(folder.path() + "/server.trc");
  for (const char* secret : {"Wrong-Pw7", "Carol-Pw5"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  }
}

// Ctrl-C during a long statement cancels it with the cancel's state; the
// console goes on with the next statement.
TEST_F(E2eTools, CorvisqlCtrlCCancelsTheRunningStatement) {
  std::string script = "create table w (k integer not null);\n";
  for (int i = 0; i < 60; ++i) script += "insert into w values (" + std::to_string(i) + ");\n";
  script += "commit;\n";
  std::string out;
  ASSERT_EQ(e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"}, script + ".exit\n", {corvane()}, &out,
                            60),
            0)
      << out;
  out.clear();
  e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"},
                  // 60^5 rows to count: far longer than the test waits (and
                  // cancelled before its temporary results grow large).
                  "select count(*) from w a, w b, w c, w d, w e where a.k + b.k + c.k + d.k + e.k >= 0;\n"
                  "select k from w where k < 3;\n.exit\n",
                  {corvane()}, &out, 6, 800);  // bounded: an uncancelled query fills the disk
  if (out.find("Error state P0400") == std::string::npos) {
    ADD_FAILURE() << "the cancel did not end the query\n" << out;
    server.stop(SIGKILL);  // before its temporary results fill the disk
    ASSERT_TRUE(server.start(&out)) << out;
    return;
  }
  EXPECT_NE(out.find("3 rows selected"), std::string::npos) << out;
}

// unixODBC's isql over the driver: its own ODBCSYSINI and ODBCINI naming the
// driver and a DSN on connection CORVANE.
TEST_F(E2eTools, UnixOdbcIsqlRunsTheScript) {
  if (access("/usr/bin/isql", X_OK) != 0) GTEST_SKIP() << "unixODBC's isql is not installed";
  std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  std::string out;
  int status = e2e::RunProgram("/usr/bin/isql", {"-b", "-v", "corvane", "DBA", ""},
                               "create table t (k integer not null, g integer)\n"
                               "insert into t values (1, 2)\n"
                               "insert into t values (2, NULL)\n"
                               "update t set g = 3 where k > 0\n"
                               "select k from t where k = 99\n"
                               "select k, g from t order by k\n"
                               "insert into t values (NULL, 1)\n",
                               {corvane(), "ODBCSYSINI=" + folder.path(), "ODBCINI=" + folder.path() + "/odbc.ini",
                                "ASAN_OPTIONS=detect_leaks=0", preload()},
                               &out, 60);
  EXPECT_EQ(out.find("[ISQL]ERROR: Could not SQLConnect"), std::string::npos) << out;
  EXPECT_NE(out.find("SQLRowCount returns 1"), std::string::npos) << out;
  EXPECT_NE(out.find("SQLRowCount returns 2"), std::string::npos) << out;
  // The NULL in the NOT NULL column: its SQLSTATE and message.
  EXPECT_NE(out.find("[22002]"), std::string::npos) << out;
  EXPECT_NE(out.find("NOT NULL"), std::string::npos) << out;
  EXPECT_NE(out.find("SQLRowCount returns 2\n2 rows fetched"), std::string::npos) << out;
  EXPECT_NE(out.find("| 1          | 3          |\n| 2          | 3          |\n"), std::string::npos) << out;
  EXPECT_EQ(status, 0) << out;
  // isql commits nothing itself: autocommit kept each change.
  out.clear();
  e2e::RunProgram("/usr/bin/isql", {"-b", "-v", "corvane", "DBA", ""}, "select count(*) from t\n",
                  {corvane(), "ODBCSYSINI=" + folder.path(), "ODBCINI=" + folder.path() + "/odbc.ini",
                   "ASAN_OPTIONS=detect_leaks=0", preload()},
                  &out, 60);
  EXPECT_NE(out.find("| 2 "), std::string::npos) << out;
}

// pyodbc over the driver, as a new user would try it: SUM of a constant
// (the constant times the row count, NULL over no row), a join multiplied
// by a table no predicate touches, an aggregate of a parameter refused with
// its state; the connection and the server go on after each.
TEST_F(E2eTools, PyodbcAggregatesOfConstantsAndCartesianFactors) {
  const std::string python = pyodbcPython();
  if (python.empty())
    GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps); "
                    "its aggregate and join answers are not checked here";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
cur = c.cursor()
for s in ["create table t (a integer)", "create table e (a integer)", "insert into t values (1)",
          "create table t1 (a integer, b integer)", "create table t2 (c integer)", "create table t3 (d integer)",
          "insert into t1 values (1, 10)", "insert into t1 values (1, 20)", "insert into t2 values (1)",
          "insert into t3 values (100)", "insert into t3 values (200)"]:
    cur.execute(s)
c.commit()
print("sums", [tuple(cur.execute(q).fetchone()) for q in
               ["select sum(9) from t", "select sum(9) from e", "select sum(-9), sum(9.5) from t",
                "select sum(cast(9 as integer)) from t"]])
print("join", sorted(tuple(r) for r in cur.execute("select b, d from t1, t2, t3 where a = c").fetchall()))
print("plus", sorted(r[0] for r in cur.execute("select b + d from t1, t2, t3 where a = c").fetchall()))
try:
    cur.execute("select sum(?) from t", 9)
    print("marker", cur.fetchall())
except pyodbc.Error as e:
    print("marker state", e.args[0])
print("after", cur.execute("select count(*) from t1, t2, t3 where a = c").fetchone()[0])
)py", &out, 60);
  EXPECT_EQ(status, 0) << out;
  // SUM of an integer is a DECIMAL(20,0).
  EXPECT_NE(out.find("sums [(Decimal('9'),), (None,), (Decimal('-9'), Decimal('9.5')), (Decimal('9'),)]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("join [(10, 100), (10, 200), (20, 100), (20, 200)]"), std::string::npos) << out;
  EXPECT_NE(out.find("plus [110, 120, 210, 220]"), std::string::npos) << out;
  EXPECT_NE(out.find("marker state 22500"), std::string::npos) << out;
  EXPECT_NE(out.find("after 4"), std::string::npos) << out;
}

// pyodbc over the driver: a stored procedure created, called with
// constant arguments for its effect, dropped. Its body is one statement:
// the driver's statement scan ends a text at its first ';'.
TEST_F(E2eTools, PyodbcCallsAStoredProcedure) {
  const std::string python = pyodbcPython();
  if (python.empty()) GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
cur = c.cursor()
cur.execute("create table pl (k integer, v varchar(10))")
cur.execute("create procedure addn (in n integer, in v varchar(10)) insert into pl values (:n * 10, :v)")
c.commit()
cur.execute("call addn (1, 'py')")
cur.execute("call addn (2, 'py')")
print("rows", sorted(tuple(r) for r in cur.execute("select k, v from pl").fetchall()))
cur.execute("drop procedure addn")
c.commit()
try:
    cur.execute("call addn (1, 'x')")
except pyodbc.Error as e:
    print("gone", e.args[0])
)py", &out, 60);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("rows [(10, 'py'), (20, 'py')]"), std::string::npos) << out;
  EXPECT_NE(out.find("gone 54508"), std::string::npos) << out;
}

// pyodbc over the driver: the script with parameters, then eight
// connections on threads each inserting and reading back its own rows.
TEST_F(E2eTools, PyodbcRunsTheScriptAndEightConnections) {
  const std::string python = pyodbcPython();
  if (python.empty())
    GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps); "
                    "its script and its 8-connection run are not checked here";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc, threading
from decimal import Decimal
def conn():
    return pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
c = conn()
cur = c.cursor()
cur.execute("create table p (k integer not null, v decimal(12,2), s varchar(20))")
c.commit()
# One marker at each place, each value kind pyodbc binds.
for sql, arg in [("insert into p values (?, 1, 'a')", 5), ("insert into p values (6, ?, 'a')", Decimal("-12.50")),
                 ("insert into p values (7, 1, ?)", "a"), ("insert into p values (8, ?, 'a')", None),
                 ("insert into p values (9, ?, 'a')", 3), ("insert into p values (10, ?, 'a')", "-1.5")]:
    cur.execute(sql, arg)
print("singles", [tuple(r) for r in cur.execute("select k, v, s from p order by k").fetchall()])
c.rollback()
for row in [(1, Decimal("-12.50"), "a"), (2, None, ""), (3, Decimal("7.25"), "c")]:
    cur.execute("insert into p values (?, ?, ?)", *row)
c.commit()
print("rows", [tuple(r) for r in cur.execute("select k, v, s from p order by k").fetchall()])
print("sum", cur.execute("select count(*), sum(v) from p").fetchone()[0])
try:
    cur.execute("insert into p values (NULL, 1, 'x')")
except pyodbc.Error as e:
    print("state", e.args[0])
c.rollback()
cur.execute("create table q (w integer not null, n integer not null)")
c.commit()
ok = []
def worker(w):
    d = conn()
    x = d.cursor()
    for n in range(20):
        x.execute("insert into q values (?, ?)", w, n)
    d.commit()
    got = [r[0] for r in x.execute("select n from q where w = ? order by n", w).fetchall()]
    ok.append(got == list(range(20)))
    d.close()
ts = [threading.Thread(target=worker, args=(w,)) for w in range(8)]
for t in ts: t.start()
for t in ts: t.join()
print("workers", len(ok), all(ok))
print("total", cur.execute("select count(*) from q").fetchone()[0])
)py", &out, 60);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("singles [(5, Decimal('1.00'), 'a'), (6, Decimal('-12.50'), 'a'), (7, Decimal('1.00'), 'a'), "
                     "(8, None, 'a'), (9, Decimal('3.00'), 'a'), (10, Decimal('-1.50'), 'a')]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("rows [(1, Decimal('-12.50'), 'a'), (2, None, ''), (3, Decimal('7.25'), 'c')]"), std::string::npos)
      << out;
  EXPECT_NE(out.find("sum 3"), std::string::npos) << out;
  EXPECT_NE(out.find("state 22002"), std::string::npos) << out;
  EXPECT_NE(out.find("workers 8 True"), std::string::npos) << out;
  EXPECT_NE(out.find("total 160"), std::string::npos) << out;
}

// What pyodbc's users write: executemany, commit, the same executemany on
// the same cursor (the prepared statement survives the commit); autocommit
// True commits each statement, False keeps work until commit and loses it
// at close, and AUTOCOMMIT=0 in the connection string turns off what pyodbc
// leaves at the driver's default.
TEST_F(E2eTools, PyodbcExecutemanyAfterCommitAndAutocommit) {
  const std::string python = pyodbcPython();
  if (python.empty()) GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc
def conn(autocommit, more=""):
    return pyodbc.connect("DSN=corvane;UID=DBA;PWD=" + more, autocommit=autocommit)
def count():
    c = conn(True)
    n = c.cursor().execute("select count(*) from t").fetchone()[0]
    c.close()
    return n
c = conn(False)
cur = c.cursor()
cur.execute("create table t (k integer not null, v varchar(10))")
c.commit()
for batch in [1, 3, 50]:
    rows = [(i, "r%d" % i) for i in range(batch)]
    cur.executemany("insert into t values (?, ?)", rows)
    c.commit()
    cur.executemany("insert into t values (?, ?)", rows)
    c.rollback()
    cur.executemany("insert into t values (?, ?)", rows)
    c.commit()
print("batches", cur.execute("select count(*) from t").fetchone()[0])
cur.execute("insert into t values (100, 'lost')")
c.close()
print("false at close", count())
c = conn(True)
print("attribute", c.autocommit)
c.cursor().execute("insert into t values (101, 'kept')")
c.cursor().executemany("insert into t values (?, ?)", [(102, "a"), (103, "b")])
c.close()
print("true at close", count())
c = conn(True, ";AUTOCOMMIT=0")
c.cursor().execute("insert into t values (104, 'lost')")
c.close()
print("keyword at close", count())
c = conn(True)
c.autocommit = False
c.cursor().execute("insert into t values (105, 'lost')")
c.rollback()
c.autocommit = True
c.cursor().execute("insert into t values (106, 'kept')")
c.close()
print("switched", count())
)py", &out, 60);
  EXPECT_EQ(status, 0) << out;
  // 2 x (1 + 3 + 50) rows; then 3 and 1 more.
  for (const char* line : {"batches 108\n", "false at close 108\n", "attribute True\n", "true at close 111\n",
                           "keyword at close 111\n", "switched 112\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// Four pyodbc connections at the driver's SERIALIZABLE READ WRITE
// increment one counter, then two rows in opposite orders, each retrying
// when its commit is refused with 40001: every commit that returned is in
// the counts, and nothing but 40001 refuses.
TEST_F(E2eTools, PyodbcSerializableIncrementsLoseNothing) {
  const std::string python = pyodbcPython();
  if (python.empty()) GTEST_SKIP() << "pyodbc is not installed on this machine: concurrent increments not checked here";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc, threading
def conn():
    return pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
c = conn()
cur = c.cursor()
cur.execute("create table ctr (id integer not null, n integer)")
cur.execute("insert into ctr values (1, 0)")
cur.execute("insert into ctr values (2, 0)")
c.commit()
def hammer(statements, rounds):
    commits, faults = [], []
    def worker(w):
        d = conn()
        x = d.cursor()
        made = tries = 0
        while made < rounds and tries < 50 * rounds * 4:
            tries += 1
            try:
                for s in statements(w):
                    x.execute(s)
                d.commit()
                made += 1
            except pyodbc.Error as e:
                if e.args[0] != "40001":
                    faults.append(e.args)
                    break
                d.rollback()
        commits.append(made)
        d.close()
    ts = [threading.Thread(target=worker, args=(w,)) for w in range(4)]
    for t in ts: t.start()
    for t in ts: t.join()
    return sum(commits), faults
one = "update ctr set n = n + 1 where id = 1"
two = "update ctr set n = n + 1 where id = 2"
made, faults = hammer(lambda w: [one], 3)
n = [r[0] for r in cur.execute("select n from ctr order by id").fetchall()]
print("counter", made, n == [made, 0], faults)
c.rollback()
made2, faults = hammer(lambda w: [one, two] if w % 2 else [two, one], 3)
n = [r[0] for r in cur.execute("select n from ctr order by id").fetchall()]
print("pairs", made2, n == [made + made2, made2], faults)
)py", &out, 120);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("counter 12 True []"), std::string::npos) << out;
  EXPECT_NE(out.find("pairs 12 True []"), std::string::npos) << out;
}

// Binary parameters over the wire: the driver sends each value with its
// length, and the bytes stored are the bytes sent (no more, no fewer).
TEST_F(E2eTools, PyodbcBlobParametersKeepTheirBytes) {
  const std::string python = pyodbcPython();
  if (python.empty()) GTEST_SKIP() << "pyodbc is not installed on this machine: binary parameters not checked here";
  std::string out;
  const int status = runPython(python, R"py(import pyodbc
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
cur = c.cursor()
cur.execute("create table b (k integer not null, v blob)")
c.commit()
vals = [b"", b"\x00", b"ab\x00cd", bytes(range(256)) * 2, None]
for k, v in enumerate(vals):
    try:
        cur.execute("insert into b values (?, ?)", k, v)
    except pyodbc.Error as e:
        print("failed", k, e.args[0])
cur.execute("update b set v = ? where k = 1", b"\xff" * 20)
c.commit()
got = [(r[0], None if r[1] is None else bytes(r[1]).hex()) for r in cur.execute("select k, v from b order by k").fetchall()]
want = [(k, None if v is None else v.hex()) for k, v in enumerate(vals)]
want[1] = (1, ("ff" * 20))
print("same", got == want)
if got != want: print("got", got)
)py", &out, 60);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("same True"), std::string::npos) << out;
}

// pyodbc's Cursor.cancel from another thread ends a long query with the
// cancel's SQLSTATE; a second connection's queries go on before and after,
// and the cancelled cursor runs its next statement.
TEST_F(E2eTools, PyodbcCancelEndsTheLongQueryOnly) {
  const std::string python = pyodbcPython();
  if (python.empty()) GTEST_SKIP() << "pyodbc is not installed on this machine (python3-pyodbc, scripts/install-deps)";
  std::string out;
  const int status = runPython(python, R"py(import os, pyodbc, threading, time
a = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
ca = a.cursor()
ca.execute("create table w (k integer not null)")
for i in range(60):
    ca.execute("insert into w values (?)", i)
a.commit()
b = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=False)
cb = b.cursor()
got = []
def long_query():
    try:
        # 60^5 rows to count: far longer than the test waits.
        ca.execute("select count(*) from w a, w b, w c, w d, w e where a.k + b.k + c.k + d.k + e.k >= 0").fetchall()
        got.append("finished")
    except pyodbc.Error as e:
        got.append(e.args[0])
t = threading.Thread(target=long_query)
t.start()
time.sleep(0.5)
print("other before", len(cb.execute("select k from w where k < 10").fetchall()))
print("running", t.is_alive())
ca.cancel()
t.join(5)
if t.is_alive():
    print("not cancelled", flush=True)
    os._exit(3)
print("state", got[0])
print("other after", len(cb.execute("select k from w").fetchall()))
print("next", len(ca.execute("select k from w where k >= 50").fetchall()))
)py", &out, 60);
  if (status == 3) server.stop(SIGKILL);  // the query would fill the disk
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("other before 10\nrunning True\n"), std::string::npos) << out;
  EXPECT_NE(out.find("state P0400\n"), std::string::npos) << out;
  EXPECT_NE(out.find("other after 60\nnext 10\n"), std::string::npos) << out;
}

}  // namespace

namespace {

// The program links the real layers: no unit of a test double's folder, the
// engine's relation and column layers in. Read from the units the debug
// information names (a build without it has nothing to show).
TEST(E2eProgram, LinksNoTestDouble) {
  std::string units;
  int status = e2e::RunProgram("readelf", {"--debug-dump=info", "--dwarf-depth=1", CORVANED_PATH}, "", {}, &units, 60);
  ASSERT_EQ(status, 0) << units.substr(0, 2000);
  if (units.find("DW_AT_name") == std::string::npos) GTEST_SKIP() << "corvaned carries no debug information";
  std::vector<std::string> names;
  for (size_t at = units.find("DW_AT_name"); at != std::string::npos; at = units.find("DW_AT_name", at + 1)) {
    size_t end = units.find('\n', at);
    std::string line = units.substr(at, end - at);
    size_t dots = line.find("../");
    if (line.find(".cpp") != std::string::npos) names.push_back(dots == std::string::npos ? line : line.substr(dots));
  }
  ASSERT_GT(names.size(), 100u);
  bool relations = false, columns = false;
  for (const std::string& n : names) {
    EXPECT_EQ(n.find("/testing/"), std::string::npos) << n;
    EXPECT_EQ(n.find("cm/placeholder"), std::string::npos) << n;
    relations = relations || n.find("engine/rpu2/") != std::string::npos;
    columns = columns || n.find("engine/cpu2/") != std::string::npos;
  }
  EXPECT_TRUE(relations);
  EXPECT_TRUE(columns);
}

}  // namespace

namespace {

// TLS with a test CA and a server certificate for 127.0.0.1 made now: the
// console with the CA file logs in over TLS and runs statements; without it
// the login is refused on the certificate; a client that does not ask for
// TLS is brought into it, the server requiring it.
TEST(E2eTls, LoginOverTlsWithTheTestCa) {
  ServerFolder folder;
  TestKeyPair ca, cert;
  MakeCertificate(&ca, "Corvane e2e test CA", nullptr, nullptr);
  MakeCertificate(&cert, "127.0.0.1", &ca, "IP:127.0.0.1");
  WritePem(folder.path() + "/ca.pem", ca, false);
  WritePem(folder.path() + "/server.pem", cert, true);
  folder.writeSettings("SSL=1\nServerCert=" + folder.path() + "/server.pem\nServerKey=" + folder.path() +
                       "/server.pem\n");
  Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  // Each client its own settings folder.
  auto client = [&](const std::string& name, const std::string& lines) {
    std::string dir = folder.path() + "/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/corvane.ini") << "[Connection CORVANE]\nHost=127.0.0.1\nPort=" << folder.port() << "\n"
                                        << lines;
    return "CORVANE=SUPPORT:" + dir;
  };
  struct Case {
    const char* name;
    std::string lines;
    bool logsIn;
  } cases[] = {
      {"with_ca", "SSL=1\nSSLCAFILE=" + folder.path() + "/ca.pem\n", true},
      {"without_ca", "SSL=1\n", false},
      {"not_asking", "SSLCAFILE=" + folder.path() + "/ca.pem\n", true},
  };
  for (const Case& c : cases) {
    std::string out;
    e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", "dba/"},
                    "create table " + std::string(c.name) + " (k integer not null);\ninsert into " + c.name +
                        " values (1);\n.exit\n",
                    {client(c.name, c.lines)}, &out, 60);
    if (c.logsIn) {
      EXPECT_NE(out.find("*SSL*)"), std::string::npos) << c.name << "\n" << out;
      EXPECT_NE(out.find("1 row affected"), std::string::npos) << c.name << "\n" << out;
    } else {
      EXPECT_EQ(out.find("SESSION  1:"), std::string::npos) << c.name << "\n" << out;
      EXPECT_NE(out.find("ertificate"), std::string::npos) << c.name << "\n" << out;
    }
  }
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

}  // namespace
