#include "bench/tablegate_direct.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

struct Table {
  std::string schema, name, type;
};
struct Column {
  std::string name, typeName;
  short type;
  int size, scale, nullable;
};
struct Type {
  std::string name;
  short type;
  int size, minScale, maxScale;
};

std::string Text(SQLHSTMT s, SQLUSMALLINT column) {
  char buffer[512];
  SQLLEN indicator = 0;
  if (!SQL_SUCCEEDED(SQLGetData(s, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) ||
      indicator == SQL_NULL_DATA)
    return std::string();
  return std::string(buffer);
}

int Number(SQLHSTMT s, SQLUSMALLINT column) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  SQLGetData(s, column, SQL_C_SLONG, &value, sizeof value, &indicator);
  return indicator == SQL_NULL_DATA ? 0 : value;
}

SQLCHAR* Chars(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

}  // namespace

size_t DirectCatalogueRead(const std::string& text, const std::string& schema) {
  SQLHENV env;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  size_t columnsRead = 0;
  if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Chars(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    SQLHSTMT s;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
    std::vector<std::string> schemas;
    SQLCHAR empty[] = "", all[] = SQL_ALL_SCHEMAS;
    SQLTables(s, empty, 0, all, SQL_NTS, empty, 0, empty, 0);
    while (SQL_SUCCEEDED(SQLFetch(s))) schemas.push_back(Text(s, 2));
    SQLFreeStmt(s, SQL_CLOSE);
    std::vector<Table> tables;
    SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    while (SQL_SUCCEEDED(SQLFetch(s))) tables.push_back({Text(s, 2), Text(s, 3), Text(s, 4)});
    SQLFreeStmt(s, SQL_CLOSE);
    std::vector<Type> types;
    SQLGetTypeInfo(s, SQL_ALL_TYPES);
    while (SQL_SUCCEEDED(SQLFetch(s)))
      types.push_back({Text(s, 1), short(Number(s, 2)), Number(s, 3), Number(s, 14), Number(s, 15)});
    SQLFreeStmt(s, SQL_CLOSE);
    for (const Table& t : tables) {
      if (t.schema != schema) continue;
      std::vector<Column> columns;
      SQLColumns(s, nullptr, 0, Chars(t.schema), SQL_NTS, Chars(t.name), SQL_NTS, nullptr, 0);
      while (SQL_SUCCEEDED(SQLFetch(s)))
        columns.push_back({Text(s, 4), Text(s, 6), short(Number(s, 5)), Number(s, 7), Number(s, 9), Number(s, 11)});
      SQLFreeStmt(s, SQL_CLOSE);
      columnsRead += columns.size();
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return columnsRead;
}
