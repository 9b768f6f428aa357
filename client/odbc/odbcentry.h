// The driver's traced entries: the layer under every exported ODBC function.
// Code inside the library (the JDBC native methods) calls these, never an
// exported name, which inside an application could bind to the driver
// manager's function of that name. `wide` is 0 for the narrow form, 1 for
// UTF-16; lengths and buffers are those of the ODBC function named.
#pragma once

#include "client/odbc/odbcdriver.h"

// One name argument of a catalog function as the application passed it.
struct NameIn {
  const void* text;
  SQLSMALLINT length;
};

// The implementation an entry of a statement text calls (SQLPrepare, SQLExecDirect).
using StatementTextCall = SQLRETURN (*)(int32_t wide, SQLHSTMT, const void*, int32_t);

// Connections and handles.
SQLRETURN entryDriverConnect(int32_t wide, SQLHDBC dbc, SQLHWND window, const void* in, SQLSMALLINT inLength,
                             void* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                             SQLUSMALLINT completion);
SQLRETURN entryDisconnect(SQLHDBC dbc);
SQLRETURN entryAllocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN entryFreeHandle(SQLSMALLINT kind, SQLHANDLE handle);
SQLRETURN entrySetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);

// Diagnostics and descriptors.
SQLRETURN entryGetDiagRec(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                          void* sqlstate, SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                          SQLSMALLINT* textLength);
SQLRETURN entryGetDescField(int32_t wide, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                            SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);

SQLRETURN entrySetDescField(int32_t wide, SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                            SQLPOINTER value, SQLINTEGER bufferLength);

// Statements: binding, execution (name is the traced function name; call is
// OdbcPrepare/OdbcExecDirect or OdbcExecute/OdbcCancel), fetching.
SQLRETURN entryBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                       SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN entryBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType,
                             SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                             SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN entryStatementText(const char* name, StatementTextCall call, int32_t wide, SQLHSTMT stmt,
                             const void* text, SQLINTEGER length);
SQLRETURN entryStatementOnly(const char* name, SQLRETURN (*call)(SQLHSTMT), SQLHSTMT stmt);
SQLRETURN entryFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option);
SQLRETURN entryFetch(const char* name, int32_t function, SQLHSTMT stmt, SQLSMALLINT orientation,
                     SQLLEN offset, SQLULEN* rowCount, SQLUSMALLINT* rowStatus);

// Connection attributes, transactions, information.
SQLRETURN entrySetConnectAttr(int32_t wide, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER length);
SQLRETURN entryGetConnectAttr(int32_t wide, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN entryEndTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN entryGetInfo(int32_t wide, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
SQLRETURN entryNativeSql(int32_t wide, SQLHDBC dbc, const void* in, SQLINTEGER inLength, void* out,
                         SQLINTEGER bufferLength, SQLINTEGER* outLength);

// Statement attributes.
SQLRETURN entrySetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN entryGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* stringLength);

// Catalog functions; `in` holds the name arguments in the function's order.
// entryCatalogNames serves those that differ only in their names and query.
enum class CatalogNames {
  ColumnPrivileges,
  PrimaryKeys,
  TablePrivileges,
  Procedures,
  ProcedureColumns,
  ForeignKeys
};
SQLRETURN entryCatalogNames(CatalogNames which, int32_t wide, SQLHSTMT stmt, const NameIn* in);
SQLRETURN entryTables(int32_t wide, SQLHSTMT stmt, const NameIn* in);
SQLRETURN entryColumns(int32_t wide, SQLHSTMT handle, const NameIn* in);
SQLRETURN entryStatistics(int32_t wide, SQLHSTMT stmt, const NameIn* in, SQLUSMALLINT unique,
                          SQLUSMALLINT reserved);
SQLRETURN entrySpecialColumns(int32_t wide, SQLHSTMT stmt, SQLUSMALLINT identifier, const NameIn* in,
                              SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN entryTypeInfo(SQLHSTMT stmt, SQLSMALLINT dataType);

// SQLRowCount's entry.
SQLRETURN entryRowCount(SQLHSTMT stmt, SQLLEN* count);
