/*
 * Owns one ODBC environment, connection and optional statement, so tests can provoke real driver
 * errors and read them from the handles. Connect must succeed before FailStatement can get a
 * statement handle.
 */
#include "explorer/kernel/testing/ruxodbcfixture.h"

#include <sql.h>
#include <sqlext.h>

namespace ruxtest {

OdbcFixture::OdbcFixture() {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
  SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
}

OdbcFixture::~OdbcFixture() {
  if (m_stmt != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
  if (m_connected) SQLDisconnect(m_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

bool OdbcFixture::Connect(const std::u16string& how) {
  SQLSMALLINT out = 0;
  // The ODBC call takes a non-const pointer, so it gets a private copy.
  std::u16string text = how;
  SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                   &out, SQL_DRIVER_NOPROMPT);
  m_connected = SQL_SUCCEEDED(rc);
  return m_connected;
}

void* OdbcFixture::FailStatement(const std::u16string& sql) {
  // One statement handle is reused, so a further call replaces the diagnostics of the previous
  // one.
  if (m_stmt == nullptr) SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
  std::u16string text = sql;
  SQLExecDirectW(m_stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  return m_stmt;
}

}  // namespace ruxtest
