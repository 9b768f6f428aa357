/*
 * Runs the ODBC driver manager's calls on opaque handles and turns their return codes into bool or
 * int answers, copying the diagnostic out before the handle it belongs to is freed. Connect fills
 * the environment and connection handles, Execute makes a statement on that connection, Describe
 * reads its columns, and Fetch brings one row per call until it answers 0. FreeStatement ends a
 * statement and Disconnect the rest. Nothing is kept here between calls: the handles the caller
 * holds are the whole state.
 */
#include "reports/quillmar/adoodbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace ado_odbc {

namespace {

// Joins up to three records, parted by "; ". The answer is empty for a null handle or when the
// first record cannot be read.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  std::string all;
  for (SQLSMALLINT i = 1; handle != nullptr && i <= 3; ++i) {
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) break;
    if (!all.empty()) all += "; ";
    all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
  }
  return all;
}

}  // namespace

bool Connect(void** env, void** dbc, const std::string& in, std::string* completed, std::string* error,
             bool* cancelled) {
  *cancelled = false;
  if (*env == nullptr) {
    SQLHENV e = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) {
      *error = "The ODBC environment cannot be made.";
      return false;
    }
    // The driver manager wants the version declared before it allocates a connection from the
    // environment.
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    *env = e;
  }
  SQLHDBC d = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, *env, &d))) {
    *error = diagnostic(SQL_HANDLE_ENV, *env);
    return false;
  }
  std::string text = in;
  SQLCHAR out[2048] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnect(d, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof out,
                                  &length, SQL_DRIVER_COMPLETE);
  // The string can hold UID and PWD, so this working copy is blanked once the driver call returns;
  // the caller's string is untouched.
  std::fill(text.begin(), text.end(), '\0');
  // SQL_NO_DATA is no success either, so a dismissed login window ends here too. The environment
  // stays in *env for the next attempt or for Disconnect.
  if (!SQL_SUCCEEDED(rc)) {
    *cancelled = rc == SQL_NO_DATA;
    *error = diagnostic(SQL_HANDLE_DBC, d);
    SQLFreeHandle(SQL_HANDLE_DBC, d);
    return false;
  }
  *dbc = d;
  completed->assign(reinterpret_cast<char*>(out));
  return true;
}

bool Disconnect(void** env, void** dbc, std::string* error) {
  bool ok = true;
  if (*dbc != nullptr) {
    if (!SQL_SUCCEEDED(SQLDisconnect(*dbc))) {
      *error = diagnostic(SQL_HANDLE_DBC, *dbc);
      ok = false;
    }
    SQLFreeHandle(SQL_HANDLE_DBC, *dbc);
    *dbc = nullptr;
  }
  if (*env != nullptr) {
    SQLFreeHandle(SQL_HANDLE_ENV, *env);
    *env = nullptr;
  }
  return ok;
}

bool Execute(void* dbc, const std::string& text, void** stmt, std::string* error) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s))) {
    *error = diagnostic(SQL_HANDLE_DBC, dbc);
    return false;
  }
  std::string copy = text;
  SQLRETURN rc = SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(copy.data()), SQL_NTS);
  // An update or delete that touches no row answers SQL_NO_DATA, which is no failure when the
  // caller wants no result.
  const bool ok = SQL_SUCCEEDED(rc) || (stmt == nullptr && rc == SQL_NO_DATA);
  if (!ok) *error = diagnostic(SQL_HANDLE_STMT, s);
  if (ok && stmt != nullptr) {
    *stmt = s;
  } else {
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  return ok;
}

void Describe(void* stmt, std::vector<std::string>* names, std::vector<Kind>* kinds) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type, &size, &digits,
                   &nullable);
    names->emplace_back(reinterpret_cast<char*>(name));
    switch (type) {
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_TINYINT:
        kinds->push_back(Kind::Int32);
        break;
      case SQL_BIGINT:
        kinds->push_back(Kind::Int64);
        break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE:
        kinds->push_back(Kind::Double);
        break;
      // Decimals, dates and the other types stay text, so a decimal keeps its digits instead of
      // being rounded to a double.
      default:
        kinds->push_back(Kind::Text);
    }
  }
}

int Fetch(void* stmt, size_t columns, std::vector<Cell>* row, std::string* error) {
  // Null cells first, so that the end of the result does not leave the former row's values behind.
  row->assign(columns, Cell{});
  SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) return 0;
  if (!SQL_SUCCEEDED(rc)) {
    *error = diagnostic(SQL_HANDLE_STMT, stmt);
    return -1;
  }
  for (size_t c = 0; c < columns; ++c) {
    Cell& cell = (*row)[c];
    char chunk[4096];
    SQLLEN indicator = 0;
    // A long value comes in pieces: each call fills at most 4095 characters and a terminator, and
    // answers SQL_SUCCESS_WITH_INFO while more is waiting. A text of 5000 bytes takes two rounds,
    // 4095 and 905.
    for (;;) {
      rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, chunk, sizeof chunk, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        *error = diagnostic(SQL_HANDLE_STMT, stmt);
        return -1;
      }
      // Leaves cell.null set; an empty text goes on and becomes a cell that is not null.
      if (indicator == SQL_NULL_DATA) break;
      cell.null = false;
      cell.text += chunk;
      if (rc != SQL_SUCCESS_WITH_INFO) break;
    }
  }
  return 1;
}

void FreeStatement(void* stmt) {
  if (stmt != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace ado_odbc
