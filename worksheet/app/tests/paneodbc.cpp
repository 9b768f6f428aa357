// The pane tests' own ODBC calls against corvaned, apart from the window
// layer's headers.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <tuple>
#include <vector>

namespace {
// One environment shared by the connections, made on first use and kept afterwards.
SQLHENV g_env = SQL_NULL_HENV;
}

void* PaneOpenConnection(const char* dsn) {
  if (g_env == SQL_NULL_HENV) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env);
    // The version must be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_DBC, g_env, &dbc);
  SQLCHAR user[] = "DBA", password[] = "";
  if (!SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn)), SQL_NTS, user, SQL_NTS,
                                password, SQL_NTS))) {
    // A failed connect still leaves an allocated handle, which is freed here; the caller sees null
    // and has nothing to close.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return nullptr;
  }
  return dbc;
}

void PaneCloseConnection(void* connection) {
  if (connection == nullptr) return;
  // Disconnecting comes first, since a handle that is still connected cannot be freed.
  SQLDisconnect(static_cast<SQLHDBC>(connection));
  SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(connection));
}

// Each statement gets its own handle, and freeing it drops any result set. SQL_NO_DATA does not
// count as success, so an UPDATE or DELETE that touches no rows can give false.
bool PaneExecute(void* connection, const char* sql) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h);
  bool ok = SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  return ok;
}

// The schema SQLTables gives the table, and its columns' name, type name
// and nullability as SQLColumns gives them.
bool PaneDescribe(void* connection, const char* table, std::string* schema,
                  std::vector<std::tuple<std::string, std::string, int>>* columns) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h);
  SQLCHAR text[1024] = {};
  SQLLEN length = 0;
  bool found = false;
  if (SQL_SUCCEEDED(SQLTables(h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>(table)), SQL_NTS,
                              nullptr, 0))) {
    // Column 2 of the SQLTables result is the schema name. The table name acts as a search
    // pattern, where _ and % are wildcards, and the first match is taken.
    SQLBindCol(h, 2, SQL_C_CHAR, text, sizeof text, &length);
    if (SQLFetch(h) == SQL_SUCCESS) *schema = reinterpret_cast<char*>(text), found = true;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  if (!found) return false;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h);
  if (SQL_SUCCEEDED(SQLColumns(h, nullptr, 0, reinterpret_cast<SQLCHAR*>(schema->data()), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(table)), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>("%")), SQL_NTS))) {
    SQLCHAR name[1024] = {}, type[1024] = {};
    SQLSMALLINT nullable = 0;
    SQLLEN a = 0, b = 0, c = 0;
    // Columns 4, 6 and 11 of the SQLColumns result are the column name, type name and nullability.
    // The buffers are refilled by each fetch, so the loop copies them into the vector, adding to
    // whatever it already holds.
    SQLBindCol(h, 4, SQL_C_CHAR, name, sizeof name, &a);
    SQLBindCol(h, 6, SQL_C_CHAR, type, sizeof type, &b);
    SQLBindCol(h, 11, SQL_C_SSHORT, &nullable, sizeof nullable, &c);
    while (SQLFetch(h) == SQL_SUCCESS)
      columns->emplace_back(reinterpret_cast<char*>(name), reinterpret_cast<char*>(type), nullable);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  // True means that the table was found; it does not promise that columns gained entries.
  return true;
}
