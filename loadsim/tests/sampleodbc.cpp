// The e2e test's own statements through the driver manager, apart from the
// class library's headers.
#include <sql.h>
#include <sqlext.h>

// Gives true only when both the connect and the statement succeed, and success with info counts.
// An update or delete that touches no row answers SQL_NO_DATA, which reads as false here.
bool SampleTestExecute(const char* dsn, const char* sql) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The driver manager refuses a connection handle until the environment has its version.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLCHAR user[] = "DBA", password[] = "";
  bool ok = SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn)), SQL_NTS, user, SQL_NTS,
                                     password, SQL_NTS));
  if (ok) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    ok = SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS));
    // Handles go in reverse order of allocation: statement, disconnect, connection, environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}
