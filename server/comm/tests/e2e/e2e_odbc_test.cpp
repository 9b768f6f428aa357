// The driver through unixODBC's driver manager, as an application loads it:
// SQLCancel of a long query from another thread (isql offers no cancel).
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
  std::string connect() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR dsn[] = "corvane", user[] = "DBA", password[] = "";
    if (!SQL_SUCCEEDED(SQLConnect(dbc, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS)))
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
};

// SQLCancel from another thread ends the long query of its statement with
// the cancel's SQLSTATE; another connection's queries go on before and after,
// and the cancelled connection runs its next statement.
TEST(E2eOdbc, SqlCancelEndsTheLongQueryOnly) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  {
    Odbc a, b;
    ASSERT_EQ(a.connect(), "");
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

}  // namespace
