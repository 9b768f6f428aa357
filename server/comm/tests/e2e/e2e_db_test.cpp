// The database as corvaned opens, creates and closes it: the catalog a new
// folder gets, the Persistent run mode keeping a change as the next
// snapshot, isolation levels and exclusive use over the client library and
// the ODBC driver.
#include <signal.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

using e2e::Result;
using e2e::Rows;
using e2e::Server;
using e2e::ServerFolder;
using e2e::Session;

// The client library pointed at the folder's settings.
void clientOn(const ServerFolder& folder) {
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  CliConfigCacheReset();
}

std::string answer(Session& s, const std::string& text) {
  Result r = s.run(text);
  if (r.rc < 0) return "error " + r.state;
  return Rows(r);
}

// Server B, then server A whose settings name B's connection CORVB.
void startTwo(ServerFolder& folderB, Server& b, ServerFolder& folderA, Server& a) {
  std::string why;
  ASSERT_TRUE(b.start(&why)) << why;
  folderA.writeSettings("\n[Connection CORVB]\nPort=" + std::to_string(folderB.port()) + "\nHost=127.0.0.1");
  ASSERT_TRUE(a.start(&why)) << why;
}

// The text errmap.sql gives a state, without its line end.
std::string mappedMessage(const std::string& state) {
  std::ifstream f(std::string(E2E_SUPPORT_DIR) + "/errmap.sql");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(state + "^", 0) != 0) continue;
    std::string message = line.substr(line.find('^', state.size() + 1) + 1);
    return message.substr(0, message.find('^'));
  }
  return "";
}

// The catalog a server makes on a folder without a database (the copied
// database was made so): the system tables, the schemas, the error texts of
// errmap.sql without line ends.
TEST(E2eDb, ANewDatabaseHoldsTheWholeCatalog) {
  ServerFolder folder;
  Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  clientOn(folder);
  {
    Session dba;
    ASSERT_EQ(dba.login("DBA", "", &why), 0) << why;
    // The system catalog's 43 tables and the governor table.
    EXPECT_EQ(answer(dba, "SELECT COUNT(*) FROM system.tables WHERE SchemaId = 2"), "44");
    EXPECT_EQ(answer(dba, "SELECT COUNT(*) FROM system.tables WHERE SchemaId = 2 AND Name = 'GOVERNOR'"), "1");
    const std::string message = mappedMessage("42000");
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(answer(dba, "SELECT Message FROM system.errors WHERE SqlState = '42000'"), message);
    EXPECT_EQ(answer(dba, "SELECT Name FROM system.schemas ORDER BY SchemaId"), "SYSTEM;PUBLIC;DBA");
  }
  CliTerminate();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

// A server started on an empty folder creates its database before it
// accepts the first connection; the DBA logs in with the empty password.
TEST(E2eDb, AnEmptyFolderGetsItsDatabaseLong) {
  ServerFolder folder(true);
  Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  fprintf(stderr, "new database: Accepting connections after %.2f s\n", server.secondsToAccept());
  clientOn(folder);
  {
    Session dba;
    ASSERT_EQ(dba.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(dba, "SELECT COUNT(*) FROM system.tables WHERE SchemaId = 2"), "44");
  }
  CliTerminate();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

// In the Persistent run mode the server runs on the newest snapshot; a
// SHUTDOWN that keeps the change writes the next version, on which the next
// start runs with the change.
TEST(E2eDb, PersistentModeKeepsAChangeAsTheNextSnapshot) {
  ServerFolder folder;
  std::ofstream(folder.settingsFile(), std::ios::app) << "RunMode=PERSISTENT\n";
  Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_NE(server.standardError().find(" Persistent Mode\n  Using snapshot 0.0\n"), std::string::npos)
      << server.standardError();
  clientOn(folder);
  {
    Session dba;
    ASSERT_EQ(dba.login("DBA", "", &why), 0) << why;
    ASSERT_GE(dba.run("CREATE TABLE kept (k INTEGER NOT NULL)").rc, 0);
    ASSERT_GE(dba.run("INSERT INTO kept VALUES (7)").rc, 0);
    ASSERT_EQ(dba.commit(&why), 0) << why;
    Result r = dba.run("SHUTDOWN KEEP CHANGE 'day1'");
    EXPECT_GE(r.rc, 0) << r.state << " " << r.error;
  }
  CliTerminate();
  // The server ends by itself after the kept change.
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();

  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_NE(server.standardError().find(" Persistent Mode\n  Using snapshot 1.0\n"), std::string::npos)
      << server.standardError();
  clientOn(folder);
  {
    Session dba;
    ASSERT_EQ(dba.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(dba, "SELECT k FROM kept"), "7");
  }
  CliTerminate();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

class E2eIsolation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    clientOn(folder);
  }
  void TearDown() override {
    CliTerminate();
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
  }
  ServerFolder folder;
  Server server{folder};
};

// A DBA gets the database alone only while no other session has it open;
// while it holds it, a new login is refused until its COMMIT gives it back.
TEST_F(E2eIsolation, ExclusiveUseWaitsForTheOtherSessionsAndHoldsOffLogins) {
  std::string why;
  Session holder, other;
  ASSERT_EQ(holder.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(other.login("DBA", "", &why), 0) << why;
  ASSERT_GE(holder.run("CREATE TABLE ex (k INTEGER)").rc, 0);
  ASSERT_EQ(holder.commit(&why), 0) << why;
  Result r = holder.run("SET TRANSACTION ISOLATION LEVEL EXCLUSIVE");
  EXPECT_EQ(r.state, "0B001") << r.rc << " " << r.error;
  // With a change of its own the refusal leaves the transaction as it was
  // (the client library reports the refusal then as the server being busy).
  ASSERT_GE(holder.run("INSERT INTO ex VALUES (1)").rc, 0);
  r = holder.run("SET TRANSACTION ISOLATION LEVEL EXCLUSIVE");
  EXPECT_LT(r.rc, 0);
  EXPECT_EQ(answer(holder, "SELECT COUNT(*) FROM ex"), "1");

  other.logout();
  r = holder.run("SET TRANSACTION ISOLATION LEVEL EXCLUSIVE");
  EXPECT_GE(r.rc, 0) << r.state << " " << r.error;
  // The new transaction began after the open one was rolled back.
  EXPECT_EQ(answer(holder, "SELECT COUNT(*) FROM ex"), "0");
  {
    Session late;
    // The server's -292 reaches the client as its connection failure.
    EXPECT_LT(late.login("DBA", "", &why), 0);
    EXPECT_NE(why.find("Database is locked by DBA@"), std::string::npos) << why;
  }
  EXPECT_EQ(answer(holder, "SELECT COUNT(*) FROM ex"), "0");
  ASSERT_EQ(holder.commit(&why), 0) << why;
  Session after;
  EXPECT_EQ(after.login("DBA", "", &why), 0) << why;
}

// The administration request 32 with mode 4 (forced exclusive use) from a
// DBA: the other sessions lose their connections, the requester runs in an
// exclusive transaction, and logins are refused while it holds the database.
TEST_F(E2eIsolation, ForcedExclusiveUseLogsTheOthersOut) {
  std::string why;
  Session admin, a, b;
  ASSERT_EQ(admin.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(a.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(b.login("DBA", "", &why), 0) << why;
  ASSERT_NE(answer(a, "SELECT COUNT(*) FROM SYSTEM.SCHEMAS").rfind("error", 0), 0u);
  CliSession* session = CliSessionAcquire(static_cast<int32_t>(admin.receipt()));
  ASSERT_NE(session, nullptr);
  char empty[] = "";
  CliQueryValues f{};
  f.Command = EngApiRdbaFunctionCmd;
  f.Integer1 = session->ServerReceipt;  // the requester names itself
  f.iInteger2 = 4;
  f.szString1 = empty;
  engapica ca{};
  const int32_t rc = CliRequest(&ca, session, nullptr, &f);
  CliSessionRelease(session);
  ASSERT_GE(rc, 0) << ca.szSQLState << " " << ca.szError;
  EXPECT_LT(a.run("SELECT COUNT(*) FROM SYSTEM.SCHEMAS").rc, 0);
  EXPECT_LT(b.run("SELECT COUNT(*) FROM SYSTEM.SCHEMAS").rc, 0);
  {
    Session late;
    EXPECT_LT(late.login("DBA", "", &why), 0);
  }
  EXPECT_NE(answer(admin, "SELECT COUNT(*) FROM SYSTEM.SCHEMAS").rfind("error", 0), 0u);
  admin.logout();
  Session after;
  EXPECT_EQ(after.login("DBA", "", &why), 0) << why;
}

// Every ODBC login sends the connection's isolation level as SET
// TRANSACTION, and the server runs the session's transactions at it: at
// SERIALIZABLE a transaction that read rows another session changed since
// cannot commit (40001), at READ COMMITTED it commits.
TEST_F(E2eIsolation, AnOdbcConnectionRunsAtItsIsolationLevel) {
  std::ofstream(folder.path() + "/odbcinst.ini") << "[Corvane ODBC Driver]\nDriver=" << VORNODBC_PATH << "\n";
  std::ofstream(folder.path() + "/odbc.ini")
      << "[corvane]\nDriver=Corvane ODBC Driver\nCONNECTION=CORVANE\nDATABASE=corvane\n";
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  std::string why;
  Session writer;
  ASSERT_EQ(writer.login("DBA", "", &why), 0) << why;
  ASSERT_GE(writer.run("CREATE TABLE seen (k INTEGER NOT NULL)").rc, 0);
  ASSERT_GE(writer.run("CREATE TABLE mine (k INTEGER NOT NULL)").rc, 0);
  ASSERT_EQ(writer.commit(&why), 0) << why;
  struct Case {
    SQLULEN level;
    SQLRETURN commit;
    const char* state;
  };
  const Case cases[] = {{SQL_TXN_READ_COMMITTED, SQL_SUCCESS, ""}, {SQL_TXN_SERIALIZABLE, SQL_ERROR, "40001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_GE(writer.run("DELETE FROM seen").rc, 0);
    ASSERT_EQ(writer.commit(&why), 0) << why;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(c.level), 0)));
    SQLCHAR dsn[] = "corvane", user[] = "DBA", password[] = "";
    SQLRETURN rc = SQLConnect(dbc, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS);
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(rc)) SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &length);
    EXPECT_EQ(rc, SQL_SUCCESS) << state << " " << text;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    auto count = [&] {
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLCHAR query[] = "SELECT COUNT(*) FROM seen WHERE k >= 0";
      SQLCHAR value[32] = {};
      SQLLEN got = 0;
      if (!SQL_SUCCEEDED(SQLExecDirect(stmt, query, SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(stmt)) ||
          !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &got)))
        return std::string("failed");
      return std::string(reinterpret_cast<char*>(value));
    };
    EXPECT_EQ(count(), "0");
    ASSERT_GE(writer.run("INSERT INTO seen VALUES (1)").rc, 0);
    ASSERT_EQ(writer.commit(&why), 0) << why;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLCHAR insert[] = "INSERT INTO mine VALUES (1)";
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, insert, SQL_NTS)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), c.commit);
    if (c.commit == SQL_ERROR) {
      SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &length);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(state)), c.state) << text;
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// A command on a named connection runs on the other server: the first use
// logs in there, a query's answer is ended there at once (10090), the row
// count is the other server's, and the commit on A commits B's work too.
TEST(E2eDb, ACommandOnANamedConnectionRunsOnTheOtherServer) {
  ServerFolder folderB, folderA;
  Server b(folderB), a(folderA);
  ASSERT_NO_FATAL_FAILURE(startTwo(folderB, b, folderA, a));
  std::string why;

  clientOn(folderB);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_GE(s.run("CREATE SCHEMA s").rc, 0);
    ASSERT_GE(s.run("CREATE TABLE s.r (a INTEGER)").rc, 0);
    ASSERT_GE(s.run("INSERT INTO s.r VALUES (1)").rc, 0);
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  clientOn(folderA);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_GE(s.run("CREATE CONNECTION c FOR corvb TO DATABASE corvane WITH AUTHORIZATION DBA").rc, 0);
    ASSERT_EQ(s.commit(&why), 0) << why;
    const Result ins = s.run("EXECUTE :: INSERT INTO s.r SELECT a + 10 FROM s.r :: WITH CONNECTION C");
    ASSERT_GE(ins.rc, 0) << ins.state << " " << ins.error;
    EXPECT_EQ(ins.rows, 1);
    // The remote query was ended there: the client has none to read.
    const Result query = s.run("EXECUTE :: SELECT a FROM s.r :: WITH CONNECTION c");
    EXPECT_EQ(query.rc, 0) << query.state << " " << query.error;
    EXPECT_EQ(query.state, "");
    const Result bad = s.run("EXECUTE :: SELECT a FROM s.nothing :: WITH CONNECTION c");
    EXPECT_EQ(bad.state, "Q0200") << bad.error;
    const Result none = s.run("EXECUTE :: SELECT 1 FROM dual :: WITH CONNECTION nowhere");
    EXPECT_EQ(none.state, "62400") << none.error;
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  clientOn(folderB);
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  EXPECT_EQ(answer(s, "SELECT a FROM s.r ORDER BY a"), "1;11");
}

// A connection's stored login is the DBA's to lend: a plain user of A may
// not name it in any statement (a command, a nested remote statement, a new
// remote table), and B gets nothing from those; a remote table the DBA made
// and granted is read through the grant; the DBA's own uses go on.
TEST(E2eDb, AStoredConnectionServesOnlyTheDba) {
  ServerFolder folderB, folderA;
  Server b(folderB), a(folderA);
  ASSERT_NO_FATAL_FAILURE(startTwo(folderB, b, folderA, a));
  std::string why;

  clientOn(folderB);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    for (const char* sql : {"CREATE SCHEMA s", "CREATE TABLE s.secret (a INTEGER)", "INSERT INTO s.secret VALUES (7)"})
      ASSERT_GE(s.run(sql).rc, 0) << sql;
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  clientOn(folderA);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    for (const char* sql : {"CREATE AUTHORIZATION bob /\"Bob-Pw9\"",
                            "CREATE CONNECTION c FOR corvb TO DATABASE corvane WITH AUTHORIZATION DBA",
                            "CREATE TABLE granted WITH CONNECTION c FOR s.secret", "GRANT SELECT ON granted TO bob"}) {
      const Result r = s.run(sql);
      ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
    }
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  {
    Session bob;
    ASSERT_EQ(bob.login("BOB", "Bob-Pw9", &why), 0) << why;
    for (const char* sql : {"EXECUTE :: CREATE TABLE DBA.pwned (a INTEGER) :: WITH CONNECTION c",
                            "EXECUTE :: SELECT a FROM s.secret :: WITH CONNECTION C",
                            "SELECT * FROM (::SELECT a FROM s.secret:: WITH CONNECTION c) AS r",
                            "CREATE TABLE mine WITH CONNECTION c FOR s.secret",
                            "CREATE TABLE mine2 WITH CONNECTION c FOR SELECT a FROM s.secret"}) {
      const Result r = bob.run(sql);
      EXPECT_EQ(r.state, "54500") << sql << ": " << r.rc << " " << r.error << " " << Rows(r);
      EXPECT_EQ(r.rc, -91) << sql;
    }
    // An unknown name answers as a known one: the names are not shown.
    EXPECT_EQ(bob.run("EXECUTE :: SELECT 1 FROM dual :: WITH CONNECTION nowhere").state, "54500");
    EXPECT_EQ(answer(bob, "SELECT a FROM granted"), "7");
    bob.rollback();
  }
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM system.tables WHERE Name LIKE 'MINE%'"), "0");
  const Result own = s.run("EXECUTE :: SELECT a FROM s.secret :: WITH CONNECTION c");
  EXPECT_EQ(own.rc, 0) << own.state << " " << own.error;
  clientOn(folderB);
  Session onB;
  ASSERT_EQ(onB.login("DBA", "", &why), 0) << why;
  EXPECT_EQ(answer(onB, "SELECT COUNT(*) FROM system.tables WHERE Name = 'PWNED'"), "0");
}

// A remote table on server A over a connection to server B reads B's rows:
// every value type of the fetch load with NULLs in every column, a local
// restriction over the loaded rows, an empty remote table, a remote name
// that needs quoting, the widest column read and left unread, a join of a
// remote table with a local one, and the work the other server is given.
TEST(E2eDb, ARemoteTableReadsTheOtherServersRows) {
  ServerFolder folderB, folderA;
  Server b(folderB), a(folderA);
  ASSERT_NO_FATAL_FAILURE(startTwo(folderB, b, folderA, a));
  std::string why;

  clientOn(folderB);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    for (const char* sql :
         {"CREATE SCHEMA s", "CREATE TABLE s.r (a INTEGER, b CHAR(20))", "INSERT INTO s.r VALUES (1, 'one')",
          "INSERT INTO s.r VALUES (2, 'two')",
          "CREATE TABLE s.v (k INTEGER, d DECIMAL(12,2), v VARCHAR(20), c CHAR(5), f FLOAT, u SMALLINT)",
          "INSERT INTO s.v VALUES (-7, -12345.67, 'seven', 'abc', 2.5, -3)",
          "INSERT INTO s.v VALUES (NULL, NULL, NULL, NULL, NULL, NULL)",
          "INSERT INTO s.v VALUES (8, 0.5, '', 'x', NULL, 4)", "CREATE TABLE s.e (a INTEGER)",
          "CREATE TABLE s.\"Mixed Name\" (a INTEGER)", "INSERT INTO s.\"Mixed Name\" VALUES (5)",
          "CREATE TABLE s.w (a INTEGER, big VARCHAR(4056))", "CREATE TABLE s.g (g INTEGER, x INTEGER)",
          "INSERT INTO s.g VALUES (1, 10)", "INSERT INTO s.g VALUES (1, 20)", "INSERT INTO s.g VALUES (2, 5)",
          "INSERT INTO s.g VALUES (NULL, 1)"})
      ASSERT_GE(s.run(sql).rc, 0) << sql;
    ASSERT_GE(s.run("INSERT INTO s.w VALUES (3, '" + std::string(4056, 'w') + "')").rc, 0);
    ASSERT_EQ(s.commit(&why), 0) << why;
    // What B itself answers is what A reads.
    EXPECT_EQ(answer(s, "SELECT k, d, v, c, f, u FROM s.v ORDER BY k"),
              "-7|-12345.67|seven|abc|2.5|-3;8|0.50||x|NULL|4;NULL|NULL|NULL|NULL|NULL|NULL");
  }
  clientOn(folderA);
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  ASSERT_GE(s.run("CREATE CONNECTION c FOR corvb TO DATABASE corvane WITH AUTHORIZATION DBA").rc, 0);
  for (const char* sql : {"CREATE TABLE t WITH CONNECTION c FOR s.r", "CREATE TABLE tv WITH CONNECTION c FOR s.v",
                          "CREATE TABLE te WITH CONNECTION c FOR s.e",
                          "CREATE TABLE tm WITH CONNECTION c FOR s.\"Mixed Name\"", "CREATE TABLE tw WITH CONNECTION c FOR s.w",
                          "CREATE TABLE tg WITH CONNECTION c FOR s.g",
                          "CREATE TABLE l (a INTEGER)",
                          "INSERT INTO l VALUES (2)"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  EXPECT_EQ(answer(s, "SELECT b FROM t ORDER BY b"), "one;two") << a.standardError();
  EXPECT_EQ(answer(s, "SELECT a, b FROM t WHERE a = 2"), "2|two");
  EXPECT_EQ(answer(s, "SELECT k, d, v, c, f, u FROM tv ORDER BY k"),
            "-7|-12345.67|seven|abc|2.5|-3;8|0.50||x|NULL|4;NULL|NULL|NULL|NULL|NULL|NULL")
      << a.standardError();
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM tv WHERE d IS NULL"), "1");
  EXPECT_EQ(answer(s, "SELECT a FROM te"), "");
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM te"), "0");
  EXPECT_EQ(answer(s, "SELECT a FROM tm"), "5");
  // The widest column, read or left to the common buffer.
  EXPECT_EQ(answer(s, "SELECT a FROM tw"), "3") << a.standardError();
  EXPECT_EQ(answer(s, "SELECT LENGTH(big) FROM tw"), "4056") << a.standardError();
  EXPECT_EQ(answer(s, "SELECT t.b FROM t, l WHERE t.a = l.a"), "two");
  // The other server computes what it can: the conditions it is sent, the
  // grouping of a block over one remote table, a join of two tables it
  // holds; the block orders the rows it gets.
  EXPECT_EQ(answer(s, "SELECT g, COUNT(*), SUM(x) FROM tg GROUP BY g ORDER BY g"), "1|2|30;2|1|5;NULL|1|1")
      << a.standardError();
  EXPECT_EQ(answer(s, "SELECT g, COUNT(*) FROM tg WHERE x > 5 GROUP BY g"), "1|2") << a.standardError();
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM tg WHERE g IS NOT NULL"), "3");
  EXPECT_EQ(answer(s, "SELECT x FROM tg WHERE g = 1 AND x + 0 > 10"), "20");
  EXPECT_EQ(answer(s, "SELECT tg.x, t.b FROM tg, t WHERE tg.g = t.a ORDER BY tg.x"), "5|two;10|one;20|one")
      << a.standardError();
  EXPECT_EQ(answer(s, "SELECT tg.x FROM tg, l WHERE tg.g = l.a"), "5");
  EXPECT_EQ(answer(s, "SELECT x FROM tg ORDER BY x DESC FETCH FIRST 2 ONLY"), "20;10") << a.standardError();
  // The remote query was ended: B still answers and A's next query runs.
  EXPECT_EQ(answer(s, "SELECT a FROM t ORDER BY a"), "1;2") << a.standardError();
}

// A remote result too large for one buffer of the column fast load (40,960
// rows of an INTEGER and a CHAR(2000)) streams: the worker loads the values
// and tokens it is handed into the real engine; a join with a local table
// reads every row on A.
TEST(E2eDb, ALargeRemoteResultStreamsIntoTheNodesRelation) {
  ServerFolder folderB, folderA;
  Server b(folderB), a(folderA);
  ASSERT_NO_FATAL_FAILURE(startTwo(folderB, b, folderA, a));
  std::string why;
  clientOn(folderB);
  {
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_GE(s.run("CREATE SCHEMA s").rc, 0);
    for (const char* sql : {"CREATE TABLE s.big (k INTEGER, c CHAR(2000))", "CREATE TABLE s.d (k INTEGER, c CHAR(2000))",
                            "CREATE TABLE s.e (x INTEGER)"})
      ASSERT_GE(s.run(sql).rc, 0) << sql;
    for (int k = 0; k < 10; k++)
      ASSERT_GE(s.run("INSERT INTO s.d VALUES (" + std::to_string(k) + ", 'x" + std::to_string(k) + "')").rc, 0);
    for (int x = 0; x < 8; x++) ASSERT_GE(s.run("INSERT INTO s.e VALUES (" + std::to_string(x) + ")").rc, 0);
    const Result fill = s.run("INSERT INTO s.big SELECT d.k, d.c FROM s.d d, s.e e1, s.e e2, s.e e3, s.e e4");
    ASSERT_GE(fill.rc, 0) << fill.state << " " << fill.error;
    ASSERT_EQ(s.commit(&why), 0) << why;
    EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM s.big"), "40960");
  }
  clientOn(folderA);
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  for (const char* sql : {"CREATE CONNECTION c FOR corvb TO DATABASE corvane WITH AUTHORIZATION DBA",
                          "CREATE TABLE tb WITH CONNECTION c FOR s.big", "CREATE TABLE l (a INTEGER, t CHAR(10))",
                          "INSERT INTO l VALUES (2, 'x2')", "INSERT INTO l VALUES (7, 'y')"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  EXPECT_EQ(answer(s, "SELECT l.a, COUNT(*) FROM tb, l WHERE tb.k = l.a GROUP BY l.a ORDER BY l.a"), "2|4096;7|4096")
      << a.standardError();
  // The texts compared here: every row's k and c come to A.
  EXPECT_EQ(answer(s, "SELECT l.a, COUNT(*) FROM tb, l WHERE tb.k = l.a AND tb.c = l.t GROUP BY l.a"), "2|4096")
      << a.standardError();
}

// Servers B and C, and A whose settings name them as connections CORVB and
// CORVC: a partition view on A over tables of both.
struct PartitionServers {
  ServerFolder folderB, folderC, folderA;
  Server b{folderB}, c{folderC};
  std::optional<Server> a;
  bool start(std::string* why) {
    if (!b.start(why) || !c.start(why)) return false;
    folderA.writeSettings("\n[Connection CORVB]\nPort=" + std::to_string(folderB.port()) +
                          "\nHost=127.0.0.1\n[Connection CORVC]\nPort=" + std::to_string(folderC.port()) +
                          "\nHost=127.0.0.1");
    a.emplace(folderA);
    return a->start(why);
  }
  // On A: connections to B and C, remote tables tb and tc over their s.r,
  // and v, a ROUND ROBIN partition view over both. The first failure's text.
  static std::string viewOverBoth(Session& s) {
    for (const char* sql : {"CREATE CONNECTION cb FOR corvb TO DATABASE corvane WITH AUTHORIZATION DBA",
                            "CREATE CONNECTION cc FOR corvc TO DATABASE corvane WITH AUTHORIZATION DBA",
                            "CREATE TABLE tb WITH CONNECTION cb FOR s.r", "CREATE TABLE tc WITH CONNECTION cc FOR s.r",
                            "CREATE VIEW v PARTITION BY ROUND ROBIN (PARTITION tb PARTITION tc)"})
      if (const Result r = s.run(sql); r.rc < 0) return std::string(sql) + ": " + r.state + " " + r.error;
    return "";
  }
  // Schema s and an empty table s.r on B and C, committed. The first
  // failure's text.
  std::string emptyTablesOnBoth() {
    std::string why;
    for (const ServerFolder* f : {&folderB, &folderC}) {
      clientOn(*f);
      Session s;
      if (s.login("DBA", "", &why) != 0) return why;
      for (const char* sql : {"CREATE SCHEMA s", "CREATE TABLE s.r (a INTEGER)"})
        if (const Result r = s.run(sql); r.rc < 0) return std::string(sql) + ": " + r.state + " " + r.error;
      if (s.commit(&why) != 0) return why;
    }
    return "";
  }
  // s logged in on A as DBA, schema s made, the view of viewOverBoth.
  std::string viewOnA(Session& s) {
    std::string why;
    clientOn(folderA);
    if (s.login("DBA", "", &why) != 0) return why;
    if (const Result r = s.run("CREATE SCHEMA s"); r.rc < 0) return "CREATE SCHEMA s: " + r.state + " " + r.error;
    return viewOverBoth(s);
  }
};

// A ROUND ROBIN partition view over a table on each of two other servers:
// the count is both servers' rows; ALTER TABLE on the view reaches both.
TEST(E2eDb, APartitionViewOverTwoServersIsCountedAndAltered) {
  PartitionServers servers;
  std::string why;
  ASSERT_TRUE(servers.start(&why)) << why;
  ServerFolder &folderB = servers.folderB, &folderC = servers.folderC, &folderA = servers.folderA;
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session s;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    ASSERT_GE(s.run("CREATE SCHEMA s").rc, 0);
    ASSERT_GE(s.run("CREATE TABLE s.r (a INTEGER)").rc, 0);
    ASSERT_GE(s.run("INSERT INTO s.r VALUES (1)").rc, 0);
    if (f == &folderC) {
      ASSERT_GE(s.run("INSERT INTO s.r VALUES (2)").rc, 0);
    }
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  clientOn(folderA);
  Session s;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  ASSERT_EQ(PartitionServers::viewOverBoth(s), "");
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM v"), "3");
  const Result altered = s.run("ALTER TABLE v ADD COLUMN c INTEGER");
  ASSERT_GE(altered.rc, 0) << altered.state << " " << altered.error;
  EXPECT_EQ(answer(s, "SELECT COUNT(c) FROM v"), "0");
  // The other servers' ALTERs commit with this session's transaction.
  ASSERT_EQ(s.commit(&why), 0) << why;
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(c) FROM s.r"), "0") << "the other server's table has c";
  }
}

// Dimension tables of a partition view over two servers: each partition
// server gets its copy with the local table's columns, from a definition,
// from an existing table's catalog columns or from a query; DROP DIMENSION
// keeps the copies.
TEST(E2eDb, ADimensionTableIsCopiedToEveryPartitionServer) {
  PartitionServers servers;
  std::string why;
  ASSERT_TRUE(servers.start(&why)) << why;
  ServerFolder &folderB = servers.folderB, &folderC = servers.folderC, &folderA = servers.folderA;
  ASSERT_EQ(servers.emptyTablesOnBoth(), "");
  Session s;
  ASSERT_EQ(servers.viewOnA(s), "");
  const Result dim = s.run("CREATE TABLE s.d DIMENSION OF v (k INTEGER, n VARCHAR(10))");
  ASSERT_GE(dim.rc, 0) << dim.state << " " << dim.error;
  // The copies commit with this session's transaction.
  ASSERT_EQ(s.commit(&why), 0) << why;
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(*) FROM s.d WHERE k IS NULL AND n IS NULL"), "0") << "the copy has k and n";
  }

  // A local table with rows made a dimension: its copies from its catalog
  // columns. A query over it: each server makes its copy from the query's
  // text for it, and the local table is filled.
  clientOn(folderA);
  for (const char* sql : {"CREATE TABLE s.l (k INTEGER)", "INSERT INTO s.l VALUES (1)", "INSERT INTO s.l VALUES (2)"})
    ASSERT_GE(s.run(sql).rc, 0) << sql;
  ASSERT_EQ(s.commit(&why), 0) << why;
  for (const char* sql : {"ALTER TABLE s.l DIMENSION OF v", "CREATE TABLE s.e DIMENSION OF v AS SELECT k FROM s.l"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  // REFRESH of a dimension without local rows empties each copy, begins its
  // load and ends it: the load that ended with no rows is no failure.
  for (const char* sql : {"CREATE TABLE s.z (k INTEGER)", "ALTER TABLE s.z DIMENSION OF v"}) {
    ASSERT_GE(s.run(sql).rc, 0) << sql;
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  const Result refresh = s.run("REFRESH DIMENSION TABLE s.z");
  EXPECT_GE(refresh.rc, 0) << refresh.state << " " << refresh.error << servers.a->standardError();
  ASSERT_EQ(s.commit(&why), 0) << why;
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(*) FROM s.z"), "0");
  }
  clientOn(folderA);

  // DROP DIMENSION forgets the copies and leaves them on their servers.
  for (const char* sql : {"ALTER TABLE s.l DROP DIMENSION", "ALTER TABLE s.e DROP DIMENSION"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_NE(s.run("ALTER TABLE s.l DROP DIMENSION").error.find("Table is not a dimension"), std::string::npos);
  EXPECT_EQ(answer(s, "SELECT k FROM s.e ORDER BY k"), "1;2");
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(*) FROM s.l"), "0") << "the copy stays, not loaded";
    EXPECT_EQ(answer(r, "SELECT COUNT(*) FROM s.e"), "0") << "made from the query over the empty copy";
  }
}

// A dimension table follows its local table on both partition servers: a
// data change runs on every copy beside the local one, REFRESH sends the
// local rows (NULL, a double), ALTER and DROP TABLE reach every copy. An
// INSERT ... SELECT into a remote table sends the selected rows to it.
TEST(E2eDb, ADimensionTableFollowsItsLocalTableAndARemoteInsertSelectLoads) {
  PartitionServers servers;
  std::string why;
  ASSERT_TRUE(servers.start(&why)) << why;
  ServerFolder &folderB = servers.folderB, &folderC = servers.folderC, &folderA = servers.folderA;
  ASSERT_EQ(servers.emptyTablesOnBoth(), "");
  const auto onCopies = [&](const std::string& sql) {
    std::string out;
    for (const ServerFolder* f : {&folderB, &folderC}) {
      clientOn(*f);
      Session r;
      if (r.login("DBA", "", &why) != 0) return why;
      out += (out.empty() ? "" : " / ") + answer(r, sql);
    }
    clientOn(folderA);
    return out;
  };
  Session s;
  ASSERT_EQ(servers.viewOnA(s), "");
  for (const char* sql : {"CREATE TABLE s.d DIMENSION OF v (k INTEGER, n VARCHAR(10), f DOUBLE PRECISION)", "COMMIT",
                          "INSERT INTO s.d VALUES (1, 'one', 1.5)", "INSERT INTO s.d VALUES (2, NULL, -0.125)",
                          "COMMIT"}) {
    if (std::string(sql) == "COMMIT") {
      ASSERT_EQ(s.commit(&why), 0) << why;
      continue;
    }
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
  }
  EXPECT_EQ(answer(s, "SELECT k, n, f FROM s.d ORDER BY k"), "1|one|1.5;2|NULL|-0.125");
  EXPECT_EQ(onCopies("SELECT k, n, f FROM s.d ORDER BY k"), "1|one|1.5;2|NULL|-0.125 / 1|one|1.5;2|NULL|-0.125");

  // REFRESH of the two rows: each copy emptied and loaded again.
  ASSERT_GE(onCopies("DELETE FROM s.d").size(), 0u);
  ASSERT_EQ(s.commit(&why), 0) << why;
  const Result refresh = s.run("REFRESH DIMENSION TABLE s.d");
  ASSERT_GE(refresh.rc, 0) << refresh.state << " " << refresh.error << servers.a->standardError();
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_EQ(onCopies("SELECT k, n, f FROM s.d ORDER BY k"), "1|one|1.5;2|NULL|-0.125 / 1|one|1.5;2|NULL|-0.125");

  // An update with a parameterless plan and an ALTER reach both copies.
  for (const char* sql : {"UPDATE s.d SET n = 'x' WHERE k = 2", "ALTER TABLE s.d ADD COLUMN c INTEGER"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  EXPECT_EQ(onCopies("SELECT n, COUNT(c) FROM s.d WHERE k = 2 GROUP BY n"), "x|0 / x|0");

  // INSERT ... SELECT into the remote table over B's s.r: the rows reach B;
  // a select without rows begins and ends the remote load.
  for (const char* sql : {"INSERT INTO tb SELECT k FROM s.d", "INSERT INTO tb SELECT k FROM s.d WHERE k > 5"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  EXPECT_EQ(onCopies("SELECT a FROM s.r ORDER BY a"), "1;2 / ");

  const Result dropped = s.run("DROP TABLE s.d");
  ASSERT_GE(dropped.rc, 0) << dropped.state << " " << dropped.error;
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_EQ(onCopies("SELECT COUNT(*) FROM s.d"), "error 90400 / error 90400");

  // A name holding a double quote names its own table on every copy.
  for (const char* sql : {"CREATE TABLE s.\"a\"\"b\" DIMENSION OF v (k INTEGER)", "INSERT INTO s.\"a\"\"b\" VALUES (4)"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
    ASSERT_EQ(s.commit(&why), 0) << why;
  }
  const Result quoted = s.run("REFRESH DIMENSION TABLE s.\"a\"\"b\"");
  ASSERT_GE(quoted.rc, 0) << quoted.state << " " << quoted.error << servers.a->standardError();
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_EQ(onCopies("SELECT k FROM s.\"a\"\"b\""), "4 / 4");
}

// CREATE PARTITION TABLE from column definitions over the default partition
// of two other servers: each server gets the table, this one the links and
// the view; DROP VIEW ... CASCADE removes them again everywhere.
TEST(E2eDb, APartitionedTableIsMadeAndDroppedOnEveryServer) {
  PartitionServers servers;
  std::string why;
  ASSERT_TRUE(servers.start(&why)) << why;
  ServerFolder &folderB = servers.folderB, &folderC = servers.folderC, &folderA = servers.folderA;
  ASSERT_EQ(servers.emptyTablesOnBoth(), "");
  Session s;
  ASSERT_EQ(servers.viewOnA(s), "");
  for (const char* sql : {"ALTER AUTHORIZATION DBA SET DEFAULT PARTITION v", "CREATE PARTITION TABLE s.p (k INTEGER)"}) {
    const Result r = s.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error << servers.a->standardError();
  }
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_EQ(answer(s, "SELECT Name, Type FROM system.tables WHERE Name LIKE 'P%' AND Type <> 'S' ORDER BY Name"),
            "P|R;P_CB|L;P_CC|L");
  EXPECT_EQ(answer(s, "SELECT COUNT(k) FROM s.p"), "0");
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(k) FROM s.p"), "0") << "the member is made";
  }
  clientOn(folderA);
  const Result dropped = s.run("DROP VIEW s.p CASCADE");
  ASSERT_GE(dropped.rc, 0) << dropped.state << " " << dropped.error << servers.a->standardError();
  ASSERT_EQ(s.commit(&why), 0) << why;
  EXPECT_EQ(answer(s, "SELECT COUNT(*) FROM system.tables WHERE Name LIKE 'P%' AND Type <> 'S'"), "0");
  for (const ServerFolder* f : {&folderB, &folderC}) {
    clientOn(*f);
    Session r;
    ASSERT_EQ(r.login("DBA", "", &why), 0) << why;
    EXPECT_EQ(answer(r, "SELECT COUNT(*) FROM system.tables WHERE Name = 'P'"), "0") << "the member is dropped";
  }
}

}  // namespace
