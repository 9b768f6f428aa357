// ODBC environments for the tests, apart from the window layer's headers.
#include <sql.h>
#include <sqlext.h>

#include <string>

void* NewOdbcEnvironment() {
  SQLHENV env = SQL_NULL_HENV;
  return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) ? env : nullptr;
}

// A connection before the version is set: the driver manager records why.
std::string RecordAnError(void* env) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return std::string();
  }
  SQLCHAR state[6] = {}, message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRecA(SQL_HANDLE_ENV, env, 1, state, &native, message, sizeof message, &length)))
    return std::string();
  return reinterpret_cast<const char*>(message);
}

void FreeOdbcEnvironment(void* env) { SQLFreeHandle(SQL_HANDLE_ENV, env); }
