// A statement of the ODBC driver for the conversion benchmarks: an
// environment and a connection that holds a session in name only (nothing
// is sent), UTF-8 data and a UTF-8 ANSI code set.
#pragma once

#include <clocale>

#include "client/odbc/odbcdriver.h"

struct OdbcBenchStatement {
  OdbcBenchStatement() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    connection = static_cast<OdbcConnection*>(dbc);
    connection->Receipt = 7;
    connection->Netinfo.bUTF8 = 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    s = static_cast<OdbcStatement*>(stmt);
  }
  ~OdbcBenchStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    connection->Receipt = 0;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  OdbcBenchStatement(const OdbcBenchStatement&) = delete;
  OdbcBenchStatement& operator=(const OdbcBenchStatement&) = delete;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  OdbcConnection* connection = nullptr;
  OdbcStatement* s = nullptr;
};
