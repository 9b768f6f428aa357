/*
 * Opens, uses and closes ODBC connections for the tests, handing them around as plain void
 * pointers so that callers need none of the ODBC headers. One environment, made at the first
 * connection, serves all later ones and is kept until the process ends. A connection from
 * OpenTestConnection goes to the other functions and finally to CloseTestConnection.
 */
#include "worksheet/results/tests/sxodbcenv.h"

#include <sql.h>
#include <sqlext.h>

namespace {
SQLHENV g_env = SQL_NULL_HENV;
}

void* OpenTestConnection(const char* dsn) {
  if (g_env == SQL_NULL_HENV) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env);
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_DBC, g_env, &dbc);
  SQLCHAR user[] = "DBA", password[] = "";
  if (!SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn)), SQL_NTS, user, SQL_NTS,
                                password, SQL_NTS))) {
    // The handle exists even though connecting failed, so it must be freed here.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return nullptr;
  }
  return dbc;
}

void CloseTestConnection(void* connection) {
  if (connection == nullptr) return;
  // A connection handle can be freed only once it is disconnected.
  SQLDisconnect(static_cast<SQLHDBC>(connection));
  SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(connection));
}

int64_t RunForRowCount(void* connection, const char* sql) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h);
  // Stands for failure and is kept apart from -1, which a driver may give when it has no count.
  SQLLEN count = -2;
  if (SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
    SQLRowCount(h, &count);
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return count;
}

void TraceTestConnection(void* connection, const char* file) {
  auto dbc = static_cast<SQLHDBC>(connection);
  if (file == nullptr) {
    SQLSetConnectAttr(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_OFF), 0);
    return;
  }
  // The file is named before tracing is switched on, so the trace starts in the right place.
  SQLSetConnectAttr(dbc, SQL_ATTR_TRACEFILE, const_cast<char*>(file), SQL_NTS);
  SQLSetConnectAttr(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_ON), 0);
}
