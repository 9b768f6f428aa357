// The benchmarks' hand-written ODBC side: a select fetched in blocks with
// row-wise binding of every column as text (each buffer padded to 8 bytes,
// then a 64-bit length indicator), each block handed to a visitor. For
// units that include the driver manager's headers only.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

// visit(row pointer, rows in the block, column offsets, bind lengths);
// answers the rows fetched.
template <class Visit>
size_t HandFetchBlocks(void* connection, const char* sql, uint32_t blockRows, Visit visit) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &h);
  size_t rows = 0;
  if (SQL_SUCCEEDED(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(h, &columns);
    std::vector<uint32_t> at, bind;
    uint32_t stride = 0;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLLEN size = 0;
      SQLColAttributes(h, c, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &size);
      uint32_t b = (static_cast<uint32_t>(size) + 2) & ~1u;
      at.push_back(stride);
      bind.push_back(b);
      stride += ((b + 7) & ~7u) + 8;
    }
    std::vector<char> buffer(static_cast<size_t>(stride) * blockRows);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(stride)), 0);
    SQLSetStmtOption(h, SQL_ROWSET_SIZE, blockRows);
    for (size_t c = 0; c < at.size(); ++c)
      SQLBindCol(h, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffer.data() + at[c], bind[c],
                 reinterpret_cast<SQLLEN*>(buffer.data() + at[c] + ((bind[c] + 7) & ~7u)));
    std::vector<SQLUSMALLINT> status(blockRows);
    SQLULEN got = 0;
    while (SQL_SUCCEEDED(SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &got, status.data())) && got > 0) {
      for (SQLULEN r = 0; r < got; ++r) {
        const char* row = buffer.data() + r * stride;
        for (size_t c = 0; c < at.size(); ++c) {
          SQLLEN n = *reinterpret_cast<const SQLLEN*>(row + at[c] + ((bind[c] + 7) & ~7u));
          visit(row + at[c], static_cast<long>(n), c, c + 1 == at.size());
        }
      }
      rows += got;
    }
  }
  SQLFreeStmt(h, SQL_DROP);
  return rows;
}
