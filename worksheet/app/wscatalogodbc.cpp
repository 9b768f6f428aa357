// The catalog calls of the trees' filling threads.
#include "worksheet/app/wscatalogodbc.h"

#include <sql.h>
#include <sqlext.h>

namespace {

// Asks an ODBC driver for information masks, tables and columns on a connection the caller keeps.
// The two listing calls share one pattern: a Statement of their own, the catalog function, bound
// buffers, then a fetch loop that hands rows to a callback. The caller's more() can stop that
// loop, and leaving the function by any path frees the statement.
SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
// A null string goes as a null pointer with length 0, which leaves that argument unrestricted. An
// empty string isn't null and is sent as a name of no characters.
SQLSMALLINT Length(const char* s) { return s != nullptr ? SQL_NTS : 0; }

// A statement of its own for one catalog call.
struct Statement {
  SQLHSTMT h = SQL_NULL_HSTMT;
  // A failed allocation leaves the null handle, which the callers test and the destructor skips.
  explicit Statement(void* connection) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h))) h = SQL_NULL_HSTMT;
  }
  ~Statement() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
  // A copy would free the same handle twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

}  // namespace

// *mask is written on failure too, as 0, so mask must not be null.
bool CatalogInfoMask(void* connection, uint16_t type, uint32_t* mask) {
  SQLUINTEGER value = 0;
  SQLRETURN r = SQLGetInfo(static_cast<SQLHDBC>(connection), type, &value, sizeof value, nullptr);
  *mask = SQL_SUCCEEDED(r) ? value : 0;
  return SQL_SUCCEEDED(r);
}

bool CatalogTables(void* connection, const char* schema, const char* table, const char* type, int column,
                   const std::function<bool()>& more, const std::function<void(const char*)>& row) {
  Statement s(connection);
  if (s.h == SQL_NULL_HSTMT) return false;
  if (!SQL_SUCCEEDED(SQLTables(s.h, nullptr, 0, Text(schema), Length(schema), Text(table), Length(table), Text(type),
                               Length(type))))
    return false;
  // The driver writes into this buffer at each fetch, so row() must copy the text if it needs it
  // later. Longer text is cut to 1023 bytes plus the NUL; the driver reports that as success with
  // information, which passes the check.
  char text[1024] = {};
  SQLLEN length = 0;
  if (!SQL_SUCCEEDED(SQLBindCol(s.h, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, text, sizeof text, &length))) return false;
  // A stop counts as success, so true means either the end of the rows or that more() said no. It
  // is asked again after the fetch, which can take long.
  while (more()) {
    SQLRETURN r = SQLFetch(s.h);
    if (r == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(r)) return false;
    if (!more()) return true;  // stopped during the fetch
    // For a NULL column the driver sets just the length, and the buffer would still show the
    // previous row's text.
    if (length == SQL_NULL_DATA) text[0] = '\0';
    row(text);
  }
  return true;
}

bool CatalogColumns(void* connection, const char* schema, const char* table, const std::function<bool()>& more,
                    const std::function<void(const char*, const char*, int)>& row) {
  Statement s(connection);
  if (s.h == SQL_NULL_HSTMT) return false;
  if (!SQL_SUCCEEDED(SQLColumns(s.h, nullptr, 0, Text(schema), Length(schema), Text(table), Length(table), Text("%"), SQL_NTS)))
    return false;
  char name[1024] = {}, type[1024] = {};
  SQLSMALLINT nullable = 0;
  SQLLEN n1 = 0, n2 = 0, n3 = 0;
  // By the ODBC standard these are the column's name, its type name and whether it takes NULL.
  if (!SQL_SUCCEEDED(SQLBindCol(s.h, 4, SQL_C_CHAR, name, sizeof name, &n1)) ||
      !SQL_SUCCEEDED(SQLBindCol(s.h, 6, SQL_C_CHAR, type, sizeof type, &n2)) ||
      !SQL_SUCCEEDED(SQLBindCol(s.h, 11, SQL_C_SSHORT, &nullable, sizeof nullable, &n3)))
    return false;
  while (more()) {
    SQLRETURN r = SQLFetch(s.h);
    if (r == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(r)) return false;
    if (!more()) return true;
    if (n1 == SQL_NULL_DATA) name[0] = '\0';
    if (n2 == SQL_NULL_DATA) type[0] = '\0';
    // With no value given, the number left from an earlier row must not be passed on.
    row(name, type, n3 == SQL_NULL_DATA ? SQL_NULLABLE_UNKNOWN : nullable);
  }
  return true;
}
