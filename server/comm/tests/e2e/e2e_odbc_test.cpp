// The driver through unixODBC's driver manager, as an application loads it:
// SQLCancel of a long query from another thread (isql offers no cancel), a
// prepared statement run again after COMMIT and ROLLBACK, autocommit.
#include <signal.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first diagnostic record's SQLSTATE and text.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) return "";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// One connection on the DSN and a statement handle on it.
struct Odbc {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ~Odbc() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  std::string connect(const char* name = "corvane") {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR user[] = "DBA", password[] = "";
    std::string dsn = name;
    if (!SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS, user, SQL_NTS, password,
                                  SQL_NTS)))
      return "SQLConnect: " + diagnostic(SQL_HANDLE_DBC, dbc);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    return "";
  }
  SQLRETURN run(const std::string& text) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
  }
  // The rows of the open cursor, -1 when a fetch fails.
  int rows() {
    int n = 0;
    for (SQLRETURN r; (r = SQLFetch(stmt)) != SQL_NO_DATA; ++n)
      if (!SQL_SUCCEEDED(r)) return -1;
    return n;
  }
  // The one integer a query answers, -1 when it fails.
  long single(const std::string& text) {
    SQLINTEGER v = -1;
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(run(text)) || !SQL_SUCCEEDED(SQLFetch(stmt)) ||
        !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &indicator)))
      return -1;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return v;
  }
  SQLRETURN end(SQLSMALLINT completion) { return SQLEndTran(SQL_HANDLE_DBC, dbc, completion); }
  SQLRETURN autocommit(SQLULEN on) {
    return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on), 0);
  }
};

// The driver and two data sources for the driver manager: "corvane", and
// "corvane_off" that asks for autocommit off.
void layDataSources(const e2e::ServerFolder& folder) {
  std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n"
      << "[corvane_off]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\nAUTOCOMMIT=0\n";
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
}

// SQLCancel from another thread ends the long query of its statement with
// the cancel's SQLSTATE; another connection's queries go on before and after,
// and the cancelled connection runs its next statement.
TEST(E2eOdbc, SqlCancelEndsTheLongQueryOnly) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  layDataSources(folder);
  {
    Odbc a, b;
    ASSERT_EQ(a.connect("corvane_off"), "");
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("CREATE TABLE w (k INTEGER NOT NULL)"))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
    for (int i = 0; i < 60; ++i)
      ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO w VALUES (" + std::to_string(i) + ")")))
          << diagnostic(SQL_HANDLE_STMT, a.stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, a.dbc, SQL_COMMIT)));
    // Logged in after the commit: its transaction sees the table.
    ASSERT_EQ(b.connect(), "");

    // 60^5 rows to count: far longer than the test waits.
    SQLRETURN cancelled = SQL_SUCCESS;
    std::string state;
    std::atomic<bool> done{false};
    auto begun = Clock::now();
    std::thread query([&] {
      cancelled = a.run("SELECT COUNT(*) FROM w a, w b, w c, w d, w e WHERE a.k + b.k + c.k + d.k + e.k >= 0");
      if (SQL_SUCCEEDED(cancelled)) cancelled = SQLFetch(a.stmt);
      state = diagnostic(SQL_HANDLE_STMT, a.stmt);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(SQL_SUCCEEDED(b.run("SELECT k FROM w WHERE k < 10"))) << diagnostic(SQL_HANDLE_STMT, b.stmt);
    EXPECT_EQ(b.rows(), 10);
    EXPECT_FALSE(done);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(a.stmt))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
    // An uncancelled query would fill the disk with its temporary results.
    while (!done && Clock::now() < begun + std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
      ADD_FAILURE() << "SQLCancel did not end the query";
      server.stop(SIGKILL);
      query.join();
      return;
    }
    query.join();
    EXPECT_EQ(cancelled, SQL_ERROR);
    EXPECT_EQ(state.substr(0, 5), "P0400") << state;
    EXPECT_TRUE(SQL_SUCCEEDED(b.run("SELECT k FROM w"))) << diagnostic(SQL_HANDLE_STMT, b.stmt);
    EXPECT_EQ(b.rows(), 60);
    EXPECT_TRUE(SQL_SUCCEEDED(a.run("SELECT k FROM w WHERE k >= 50"))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
    EXPECT_EQ(a.rows(), 10);
  }
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

// SQLPrepare, SQLExecute, SQLEndTran, SQLExecute: the statement stays
// prepared across COMMIT and ROLLBACK, as the driver's info answers say
// (a manager told "deleted" would refuse the second SQLExecute with HY010);
// an open cursor closes, and its statement executes again.
TEST(E2eOdbc, PreparedStatementRunsAgainAfterCommitAndRollback) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  layDataSources(folder);
  {
    Odbc a;
    ASSERT_EQ(a.connect("corvane_off"), "");
    for (SQLUSMALLINT type : {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR}) {
      SQLUSMALLINT behaviour = 99;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(a.dbc, type, &behaviour, sizeof behaviour, nullptr)));
      EXPECT_EQ(behaviour, SQL_CB_CLOSE) << type;
    }
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("CREATE TABLE p (k INTEGER NOT NULL)"))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(a.end(SQL_COMMIT)));
    SQLINTEGER k = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(a.stmt, (SQLCHAR*)"INSERT INTO p VALUES (?)", SQL_NTS)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLBindParameter(a.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr)));
    // Committed, rolled back, committed: rows 1 and 3 stay.
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK, SQL_COMMIT}) {
      ++k;
      EXPECT_EQ(SQLExecute(a.stmt), SQL_SUCCESS) << k << " " << diagnostic(SQL_HANDLE_STMT, a.stmt);
      EXPECT_TRUE(SQL_SUCCEEDED(a.end(completion))) << diagnostic(SQL_HANDLE_DBC, a.dbc);
    }
    SQLFreeStmt(a.stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(a.single("SELECT COUNT(*) FROM p WHERE k = 1 OR k = 3"), 2);
    EXPECT_EQ(a.single("SELECT COUNT(*) FROM p"), 2);
    // An open cursor ends with the transaction; its prepared query runs again.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(a.stmt, (SQLCHAR*)"SELECT k FROM p ORDER BY k", SQL_NTS)));
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
      ASSERT_EQ(SQLExecute(a.stmt), SQL_SUCCESS) << diagnostic(SQL_HANDLE_STMT, a.stmt);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(a.stmt)));
      ASSERT_TRUE(SQL_SUCCEEDED(a.end(completion)));
      EXPECT_EQ(SQLFetch(a.stmt), SQL_ERROR);
      EXPECT_EQ(diagnostic(SQL_HANDLE_STMT, a.stmt).substr(0, 5), "HY010");
      ASSERT_EQ(SQLExecute(a.stmt), SQL_SUCCESS) << diagnostic(SQL_HANDLE_STMT, a.stmt);
      EXPECT_EQ(a.rows(), 2);
      SQLFreeStmt(a.stmt, SQL_CLOSE);
    }
  }
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

// Autocommit is on unless the connection asks for off (AUTOCOMMIT=0 in the
// data source); SQL_ATTR_AUTOCOMMIT turns it either way inside a session.
// Work not committed is gone at disconnect.
TEST(E2eOdbc, AutocommitIsOnUnlessTheConnectionSaysOff) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  layDataSources(folder);
  auto count = [](long* n) {
    Odbc r;
    ASSERT_EQ(r.connect(), "");
    *n = r.single("SELECT COUNT(*) FROM a");
  };
  long n = -1;
  {
    Odbc a;
    ASSERT_EQ(a.connect(), "");
    SQLUINTEGER on = 99;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr)));
    EXPECT_EQ(on, SQL_AUTOCOMMIT_ON);
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("CREATE TABLE a (k INTEGER NOT NULL)"))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO a VALUES (1)"))) << diagnostic(SQL_HANDLE_STMT, a.stmt);
  }
  count(&n);
  EXPECT_EQ(n, 1) << "autocommit on by default";
  {
    Odbc a;
    ASSERT_EQ(a.connect(), "");
    ASSERT_TRUE(SQL_SUCCEEDED(a.autocommit(SQL_AUTOCOMMIT_OFF))) << diagnostic(SQL_HANDLE_DBC, a.dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO a VALUES (2)")));
    ASSERT_TRUE(SQL_SUCCEEDED(a.end(SQL_ROLLBACK)));
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO a VALUES (3)")));
  }
  count(&n);
  EXPECT_EQ(n, 1) << "autocommit turned off in the session";
  {
    Odbc a;
    ASSERT_EQ(a.connect("corvane_off"), "");
    SQLUINTEGER on = 99;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(a.dbc, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr)));
    EXPECT_EQ(on, SQL_AUTOCOMMIT_OFF);
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO a VALUES (4)")));
  }
  count(&n);
  EXPECT_EQ(n, 1) << "AUTOCOMMIT=0 in the data source";
  {
    Odbc a;
    ASSERT_EQ(a.connect("corvane_off"), "");
    ASSERT_TRUE(SQL_SUCCEEDED(a.autocommit(SQL_AUTOCOMMIT_ON))) << diagnostic(SQL_HANDLE_DBC, a.dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(a.run("INSERT INTO a VALUES (5)")));
  }
  count(&n);
  EXPECT_EQ(n, 2) << "autocommit turned on in the session";
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

}  // namespace
