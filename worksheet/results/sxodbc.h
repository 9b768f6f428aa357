// The ODBC calls of the statement worker, over plain handles: the driver
// manager's headers and the window layer's declare the same Windows type
// names differently, so no unit includes both.
#pragma once

#include <cstdint>
#include <string>

constexpr int64_t kSxNullData = -1;

bool SxOdbcAllocStatement(void* connection, void** statement);
void SxOdbcDrop(void* statement);
bool SxOdbcSetMaxRows(void* statement, uint32_t rows);
// Runs a statement whose answer does not matter, its cursor closed after.
void SxOdbcRunIgnored(void* statement, const char* sql);
bool SxOdbcPrepare(void* statement, const char* sql);
// Executes; the row count (-1 unknown) and the column count.
bool SxOdbcExecute(void* statement, const char* sql, int64_t* rowCount, int16_t* columns);
bool SxOdbcColumnCount(void* statement, int16_t* columns);
bool SxOdbcDescribe(void* statement, int column, std::string* label, int16_t* sqlType, int64_t* displaySize);
// Row-wise binding: `stride` bytes a row, `rows` a block.
bool SxOdbcBindRows(void* statement, uint64_t stride, uint32_t rows);
bool SxOdbcBindText(void* statement, int column, char* buffer, uint32_t length, int64_t* indicator);
// The next block of at most `rows` rows: its rows, 0 at the end, -1 on a failure.
int64_t SxOdbcFetchBlock(void* statement, uint32_t rows);
// SQLDescribeCol's name of a column (129 bytes at most).
bool SxOdbcColumnName(void* statement, int column, std::string* name);
// SQL_DESC_LOCAL_TYPE_NAME of the implementation row descriptor.
bool SxOdbcLocalTypeName(void* statement, int column, std::string* typeName);
// True only on SQL_SUCCESS.
bool SxOdbcCancel(void* statement);
// The texts of every diagnostic record, joined; empty when none.
std::string SxOdbcDiagnostics(void* statement);
