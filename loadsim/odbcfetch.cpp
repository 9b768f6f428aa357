// The sampler's ODBC calls through the driver manager.
#include "loadsim/odbcfetch.h"

#include <sql.h>
#include <sqlext.h>
#include <string.h>

// Runs one query over ODBC and passes the rows to the sink as fixed-width text lines. Environment,
// connection and statement are acquired in that order, and each failing step releases what was
// acquired before it. The column descriptions give the layout of one shared row buffer, the
// columns are bound to it, and each SQLFetch then overwrites it in place. The sink gets Columns
// once before any Line, and an exception from it is passed on after the handles are freed.
bool FetchOdbcSample(const std::string& text, const std::string& query, OdbcSampleSink& sink) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  auto freeEnv = [&] { SQLFreeHandle(SQL_HANDLE_ENV, env); };
  // ODBC requires the version to be set before a connection handle is allocated from the
  // environment.
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    freeEnv();
    return false;
  }
  // A copy, since the call below takes a non-const pointer and the trailing white space is cut off
  // first.
  std::string connection = text;
  while (!connection.empty() && strchr(" \t\r\n\f\v", connection.back())) connection.pop_back();
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                      static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    freeEnv();
    return false;
  }
  // The order matters: a connection must be closed before its handle is freed, and the environment
  // can go only after its connection.
  auto disconnect = [&] {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    freeEnv();
  };
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
    disconnect();
    return false;
  }
  SQLSMALLINT n = 0;
  std::string sql = query;
  // A statement that yields no result set has zero columns and counts as a failure here.
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)) ||
      !SQL_SUCCEEDED(SQLNumResultCols(stmt, &n)) || n <= 0) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    disconnect();
    return false;
  }
  std::vector<uint32_t> size(static_cast<size_t>(n)), slot(static_cast<size_t>(n)), offset(static_cast<size_t>(n));
  std::vector<uint16_t> nameSlot(static_cast<size_t>(n));
  std::vector<uint32_t> nameOffset(static_cast<size_t>(n));
  uint32_t rowWidth = 0, namesWidth = 0;
  for (SQLSMALLINT c = 0; c < n; ++c) {
    SQLCHAR name[4096];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN columnSize = 0;
    SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name, &nameLength, &type, &columnSize, &digits,
                   &nullable);
    const size_t i = static_cast<size_t>(c);
    size[i] = static_cast<uint32_t>(columnSize);
    // The extra byte holds the terminator that SQL_C_CHAR data carries. Sizes 5 and 10 give slots
    // 6 and 11, offsets 0 and 6, and a row width of 17.
    slot[i] = size[i] + 1;
    offset[i] = rowWidth;
    rowWidth += slot[i];
    nameSlot[i] = static_cast<uint16_t>(nameLength + 1);
    nameOffset[i] = namesWidth;
    namesWidth += nameSlot[i];
  }
  // The columns are bound to addresses inside this buffer, so it must not be resized while rows
  // are fetched. The zero fill makes a column that is NULL from the first row on read as empty
  // text.
  std::vector<char> row(static_cast<size_t>(rowWidth) + 4, 0);
  std::vector<char> names(static_cast<size_t>(namesWidth) + 4, 0);
  // One length word for every column, never read: a NULL keeps the slot's
  // previous text.
  SQLLEN shared = 0;
  for (SQLSMALLINT c = 0; c < n; ++c) {
    const size_t i = static_cast<size_t>(c);
    SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, row.data() + offset[i], static_cast<SQLLEN>(slot[i]),
               &shared);
    SQLColAttribute(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_DESC_NAME, names.data() + nameOffset[i], nameSlot[i],
                    nullptr, nullptr);
  }
  // A sink that cannot write throws: the handles go before it travels on.
  try {
    std::vector<std::string> columnNames;
    for (size_t i = 0; i < size.size(); ++i) columnNames.emplace_back(names.data() + nameOffset[i]);
    if (!sink.Columns(columnNames, size, slot)) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      disconnect();
      return false;
    }
    // The row budget: about 3 MiB of text.
    const int64_t budget = 3145728 / (static_cast<int64_t>(rowWidth) + 4);
    std::string line;
    int64_t written = 0;
    SQLRETURN r = SQLFetch(stmt);
    // The comparison lets one row more than the budget through: width 17 gives 3145728 / 21 =
    // 149796, so up to 149797 lines are written.
    while (SQL_SUCCEEDED(r) && written <= budget) {
      line.clear();
      for (size_t i = 0; i < size.size(); ++i) {
        const char* text = row.data() + offset[i];
        const size_t length = strnlen(text, slot[i]);
        // Padding goes in front: "42" in a column of size 5 becomes three spaces and "42", so each
        // column starts at the same place in every line.
        if (length < size[i]) line.append(size[i] - length, ' ');
        line.append(text, length);
      }
      line += "\r\n";
      sink.Line(line);
      ++written;
      r = SQLFetch(stmt);
    }
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    disconnect();
    throw;
  }
  SQLCloseCursor(stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  disconnect();
  return true;
}
