/*
 * Wraps the ODBC calls the statement worker needs behind untyped handles and plain integers. A
 * handle comes from SxOdbcAllocStatement, passes through prepare or execute, describe, bind and
 * fetch, and ends in SxOdbcDrop, after which it must not be used. Failures come back as false or
 * -1, and the details stay on the handle for SxOdbcDiagnostics. Most calls accept success with
 * information, so a shortened text is no error.
 */
#include "worksheet/results/sxodbc.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

// Callers' int64_t indicators are handed to the driver as SQLLEN and later compared with
// kSxNullData, so both the size and the null value must agree.
static_assert(sizeof(SQLLEN) == sizeof(int64_t) && SQL_NULL_DATA == kSxNullData);

namespace {
SQLHSTMT H(void* statement) { return static_cast<SQLHSTMT>(statement); }
SQLCHAR* Text(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }
}  // namespace

bool SxOdbcAllocStatement(void* connection, void** statement) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  // The caller's pointer is written only on success, so after a failure it keeps its old value.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h))) return false;
  *statement = h;
  return true;
}

// SQL_DROP frees the handle itself along with its cursor and bindings, where SQL_CLOSE would keep
// it for reuse.
void SxOdbcDrop(void* statement) { SQLFreeStmt(H(statement), SQL_DROP); }

bool SxOdbcSetMaxRows(void* statement, uint32_t rows) {
  // ODBC takes an integer attribute in the pointer argument itself, not through an address. A
  // value of 0 means no limit.
  return SQL_SUCCEEDED(
      SQLSetStmtAttr(H(statement), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0));
}

void SxOdbcRunIgnored(void* statement, const char* sql) {
  SQLExecDirect(H(statement), Text(sql), SQL_NTS);
  // The cursor is closed even after a failure, so the same handle is ready for the statement that
  // follows.
  SQLFreeStmt(H(statement), SQL_CLOSE);
}

bool SxOdbcPrepare(void* statement, const char* sql) {
  return SQL_SUCCEEDED(SQLPrepare(H(statement), Text(sql), SQL_NTS));
}

bool SxOdbcExecute(void* statement, const char* sql, int64_t* rowCount, int16_t* columns) {
  SQLLEN count = -1;
  SQLSMALLINT n = 0;
  // All three calls must succeed, and the outputs are set only then, so a caller never sees a row
  // count without its column count.
  if (!SQL_SUCCEEDED(SQLExecDirect(H(statement), Text(sql), SQL_NTS)) ||
      !SQL_SUCCEEDED(SQLRowCount(H(statement), &count)) || !SQL_SUCCEEDED(SQLNumResultCols(H(statement), &n)))
    return false;
  *rowCount = count;
  *columns = n;
  return true;
}

bool SxOdbcColumnCount(void* statement, int16_t* columns) {
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(H(statement), &n))) return false;
  *columns = n;
  return true;
}

bool SxOdbcDescribe(void* statement, int column, std::string* label, int16_t* sqlType, int64_t* displaySize) {
  // A label longer than 127 characters is cut to fit with its terminator, which still counts as
  // success.
  char text[128] = {};
  SQLSMALLINT length = 0;
  SQLLEN type = 0, size = 0;
  auto c = static_cast<SQLUSMALLINT>(column);
  if (!SQL_SUCCEEDED(SQLColAttributes(H(statement), c, SQL_COLUMN_LABEL, text, sizeof text, &length, nullptr)) ||
      !SQL_SUCCEEDED(SQLColAttributes(H(statement), c, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type)) ||
      !SQL_SUCCEEDED(SQLColAttributes(H(statement), c, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &size)))
    return false;
  *label = text;
  *sqlType = static_cast<int16_t>(type);
  *displaySize = size;
  return true;
}

// Both settings must be in place before SxOdbcFetchBlock. SQLExtendedFetch takes its block size
// from SQL_ROWSET_SIZE, not from the row array size attribute that SQLFetch uses.
bool SxOdbcBindRows(void* statement, uint64_t stride, uint32_t rows) {
  // The stride as the statement attribute: SQLite's driver refuses the
  // option call for it, and the driver manager maps the attribute for an
  // older driver.
  return SQL_SUCCEEDED(SQLSetStmtAttr(H(statement), SQL_ATTR_ROW_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(stride)), 0)) &&
         SQL_SUCCEEDED(SQLSetStmtOption(H(statement), SQL_ROWSET_SIZE, rows));
}

bool SxOdbcBindText(void* statement, int column, char* buffer, uint32_t length, int64_t* indicator) {
  // SQL_C_CHAR has the driver convert each value to text, whatever the column's type. The length
  // includes the terminator, so a buffer of 11 holds 10 characters.
  return SQL_SUCCEEDED(SQLBindCol(H(statement), static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer,
                                  static_cast<SQLLEN>(length), reinterpret_cast<SQLLEN*>(indicator)));
}

int64_t SxOdbcFetchBlock(void* statement, uint32_t rows) {
  SQLULEN fetched = 0;
  // The driver writes one status per row of the block, so the array needs as many entries as the
  // rowset size set in SxOdbcBindRows. The statuses themselves are not read.
  std::vector<SQLUSMALLINT> status(rows);
  SQLRETURN rc = SQLExtendedFetch(H(statement), SQL_FETCH_NEXT, 0, &fetched, status.data());
  // The end of data is not a success code, so it is tested before the failure check. With blocks
  // of 100, a result of 250 rows gives 100, 100, 50 and then 0.
  if (rc == SQL_NO_DATA) return 0;
  if (!SQL_SUCCEEDED(rc)) return -1;
  return static_cast<int64_t>(fetched);
}

// This is called from the cancelling thread while another may be inside SxOdbcExecute on the same
// handle, a use ODBC provides for.
bool SxOdbcCancel(void* statement) { return SQLCancel(H(statement)) == SQL_SUCCESS; }

std::string SxOdbcDiagnostics(void* statement) {
  std::string all;
  // Records count from 1, and the loop ends at the first number that has none. Another ODBC call
  // on the handle may clear them, so they have to be read soon after the failure.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, H(statement), record, state, &native, text, sizeof text, &length)))
      break;
    all += reinterpret_cast<char*>(text);
  }
  return all;
}

bool SxOdbcColumnName(void* statement, int column, std::string* name) {
  // The size leaves room for 128 characters and the terminator.
  char text[129] = {};
  SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  if (!SQL_SUCCEEDED(SQLDescribeCol(H(statement), static_cast<SQLUSMALLINT>(column), reinterpret_cast<SQLCHAR*>(text),
                                    sizeof text, &length, &type, &size, &digits, &nullable)))
    return false;
  *name = text;
  return true;
}

bool SxOdbcLocalTypeName(void* statement, int column, std::string* typeName) {
  SQLHDESC ird = SQL_NULL_HDESC;
  // The descriptor belongs to the statement and goes away with it, so it is not freed here.
  if (!SQL_SUCCEEDED(SQLGetStmtAttr(H(statement), SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr))) return false;
  char text[129] = {};
  SQLINTEGER length = 0;
  if (!SQL_SUCCEEDED(SQLGetDescField(ird, static_cast<SQLSMALLINT>(column), SQL_DESC_LOCAL_TYPE_NAME, text,
                                     sizeof text, &length)))
    return false;
  *typeName = text;
  return true;
}
