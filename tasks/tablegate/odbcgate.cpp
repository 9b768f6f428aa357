/*
 * Wraps ODBC handles and calls so that callers see standard strings, plain numbers and opaque
 * pointers. An environment comes first, connections are made from it, and a Cursor holds one
 * statement on a connection. A cursor is normally used by running a catalogue call or a statement,
 * calling fetch until it stops returning 1, and reading columns of the current row in between.
 * Failures come back as false, null or -1, and the text is then read from the handle that failed.
 */
#include "tasks/tablegate/odbcgate.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace tablegate::odbc {

namespace {

// Walks the handle's records from 1 until the driver manager has no more, reading each one twice:
// first for its length, then for its text.
std::string Diagnostics(SQLSMALLINT kind, SQLHANDLE handle) {
  std::string joined;
  if (handle == SQL_NULL_HANDLE) return joined;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // A one-byte buffer is enough to learn the length; the truncation it causes still counts as
    // success.
    SQLCHAR probe[1];
    if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, handle, record, state, &native, probe, sizeof probe, &length))) break;
    // The reported length leaves out the terminator, so one byte is added for it and cut off again
    // below.
    std::string message(static_cast<size_t>(length) + 1, '\0');
    if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, handle, record, state, &native,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length)))
      break;
    message.resize(std::min(message.size() - 1, static_cast<size_t>(length)));
    if (!joined.empty()) joined += '\n';
    joined += message;
  }
  return joined;
}

// ODBC declares its input texts as non-const; the cast is for arguments the calls just read.
SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::string InfoText(void* dbc, SQLUSMALLINT what) {
  std::string value(8192, '\0');
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, what, value.data(), static_cast<SQLSMALLINT>(value.size()), &length)))
    return std::string();
  // The length can exceed the buffer when the text was cut, so it is limited to 8191, the
  // characters that fit beside the terminator.
  value.resize(std::min(value.size() - 1, static_cast<size_t>(std::max<SQLSMALLINT>(length, 0))));
  return value;
}

}  // namespace

const char* ReservedWords() { return SQL_ODBC_KEYWORDS; }

void* NewEnvironment() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return nullptr;
  // The version must be set before a connection handle is allocated from the environment, so it is
  // done here, and an environment that refuses it is freed.
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return nullptr;
  }
  return env;
}

void FreeEnvironment(void* env) {
  if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

bool DataSources(void* env, std::vector<DataSource>* out) {
  out->clear();
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR driver[256];
    SQLSMALLINT nameLength = 0, driverLength = 0;
    SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &nameLength, driver, sizeof driver, &driverLength);
    // Without this switch each round would return the first source again.
    direction = SQL_FETCH_NEXT;
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) return false;
    DataSource ds;
    ds.name = reinterpret_cast<char*>(name);
    ds.driver = reinterpret_cast<char*>(driver);
    char value[256] = "";
    SQLGetPrivateProfileString(ds.name.c_str(), "CONNECTION", "", value, sizeof value, "odbc.ini");
    ds.connection = value;
    // The buffer is shared by both settings, so it is emptied to keep CONNECTION's value out of
    // DATABASE.
    value[0] = '\0';
    SQLGetPrivateProfileString(ds.name.c_str(), "DATABASE", "", value, sizeof value, "odbc.ini");
    ds.database = value;
    out->push_back(std::move(ds));
  }
}

void* Connect(void* env, const std::string& text, std::string* error) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  // When the allocation fails there is no connection handle to ask, so the reason is read from the
  // environment.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    *error = Diagnostics(SQL_HANDLE_ENV, env);
    return nullptr;
  }
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Text(text), SQL_NTS, completed, sizeof completed, &completedLength,
                                  SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    *error = Diagnostics(SQL_HANDLE_DBC, dbc);
    // Freed after the diagnostics are read, because they vanish with the handle.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return nullptr;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return dbc;
}

void Disconnect(void* dbc) {
  if (!dbc) return;
  // A handle that is still connected cannot be freed, so disconnecting comes first.
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

std::string Keywords(void* dbc) { return InfoText(dbc, SQL_KEYWORDS); }

std::string UserName(void* dbc) { return InfoText(dbc, SQL_USER_NAME); }

std::string ConnectionErrors(void* dbc) { return Diagnostics(SQL_HANDLE_DBC, dbc); }

// On failure stmt_ stays null: valid() is then false and errors() gives an empty text.
Cursor::Cursor(void* dbc) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (dbc && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) stmt_ = stmt;
}

Cursor::~Cursor() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

std::string Cursor::errors() const { return Diagnostics(SQL_HANDLE_STMT, stmt_); }

// ODBC lists schemas when the schema argument is "%" and the catalogue and table names are empty
// strings; null pointers there would not ask for that list.
bool Cursor::schemas() {
  SQLCHAR empty[] = "", all[] = SQL_ALL_SCHEMAS;
  return SQL_SUCCEEDED(SQLTables(stmt_, empty, 0, all, SQL_NTS, empty, 0, empty, 0));
}

bool Cursor::tables() { return SQL_SUCCEEDED(SQLTables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)); }

bool Cursor::typeInfo() { return SQL_SUCCEEDED(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES)); }

bool Cursor::columns(const std::string& schema, const std::string& table) {
  return SQL_SUCCEEDED(SQLColumns(stmt_, nullptr, 0, Text(schema), SQL_NTS, Text(table), SQL_NTS, nullptr, 0));
}

bool Cursor::execDirect(const std::string& sql) {
  SQLRETURN rc = SQLExecDirect(stmt_, Text(sql), SQL_NTS);
  // A DELETE or UPDATE that matches no row may answer SQL_NO_DATA, which is not an error.
  return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

bool Cursor::prepare(const std::string& sql) { return SQL_SUCCEEDED(SQLPrepare(stmt_, Text(sql), SQL_NTS)); }

int Cursor::columnCount() {
  SQLSMALLINT n = 0;
  return SQL_SUCCEEDED(SQLNumResultCols(stmt_, &n)) ? n : 0;
}

std::string Cursor::columnName(int column) {
  SQLCHAR name[256];
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt_, static_cast<SQLUSMALLINT>(column), SQL_DESC_NAME, name, sizeof name,
                                     &length, nullptr)))
    return std::string();
  return std::string(reinterpret_cast<char*>(name));
}

int Cursor::fetch() {
  SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) return 0;
  return SQL_SUCCEEDED(rc) ? 1 : -1;
}

// Reads a value of any length in pieces of up to 511 characters. For 1200 characters the indicator
// gives what was left before each call: 1200, 689, then 178. The first two are at least 512, so
// 511 characters are appended each time and the loop goes on; the third fits and ends it.
std::string Cursor::text(int column, bool* isNull) {
  std::string value;
  char chunk[512];
  if (isNull) *isNull = false;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (!SQL_SUCCEEDED(rc)) break;
    if (indicator == SQL_NULL_DATA) {
      if (isNull) *isNull = true;
      break;
    }
    // A piece that did not fit fills the buffer but for its terminator.
    const bool more =
        rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof chunk));
    value.append(chunk, more ? sizeof chunk - 1 : static_cast<size_t>(indicator));
    if (!more) break;
  }
  return value;
}

long Cursor::number(int column, long otherwise) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_SLONG, &value, sizeof value, &indicator);
  // A NULL and a failed read both give the caller's default.
  if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return otherwise;
  return value;
}

}  // namespace tablegate::odbc
