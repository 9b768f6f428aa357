// The call trace: the process-wide record, the line writers, the value
// printers and the name tables that every entry wrapper writes its blocks
// with. Writers are called between TraceBegin and TraceEnd; each formats one
// line into a fixed buffer and writes it only when the level asks for it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client/odbc/odbcdriver.h"

// The one trace record of the process. Its File receives the lines collected below, while Key and
// FileName are what OdbcTraceRestart opens that file with; they hold these defaults until
// OdbcTraceSetNames replaces them.
OdbcCallTrace gOdbcCallTrace{{{}, -1, 0}, "ODBCTrace", "odbc.trc"};

namespace {

OdbcCallTrace& gCallTrace = gOdbcCallTrace;

// Bytes of a text value that one argument line may show. put sizes its line buffer from this, so
// raising it also grows the stack use of each call to put.
constexpr int32_t kTraceTextLimit = 448;
// How much of a connection string is searched for PWD. It is larger than kTraceTextLimit, so the
// search covers more than the part that gets printed.
constexpr int32_t kConnectionStringCopy = 2048;
// Level for the frame of a block: entry and return headers, return codes and blank lines.
constexpr int32_t kLevelBlock = 2;
// Level for the lines inside that frame, the arguments and their values.
constexpr int32_t kLevelArgument = 3;

CliTraceFile* file() { return &gCallTrace.File; }

// The lines of the block being written, guarded by the trace's lock and
// written with one call at the block's end (or when the next line would not
// fit). Plain storage: nothing to destroy before the unload closes the trace.
char gBlock[16384];
size_t gBlockUsed = 0;

// Hands the collected lines to the trace file as one string and empties the buffer. TraceEnd calls
// it at the end of a block and put calls it early when a line would not fit, so a very long block
// reaches the file in several writes.
void flushBlock() {
  if (gBlockUsed == 0) return;
  // put keeps gBlockUsed below the buffer size, which leaves this byte free for the terminator.
  gBlock[gBlockUsed] = 0;
  CliTraceWrite(&gOdbcCallTrace.File, 1, gBlock);
  gBlockUsed = 0;
}

// Every line writer ends here, and the caller must hold the trace lock. The format attribute lets
// the compiler check the arguments against the format; it counts parameters from 1, so 2 is format
// and 3 the first variadic argument.
__attribute__((format(printf, 2, 3))) void put(int32_t level, const char* format, ...) {
  // Tested before formatting, so a level that is switched off costs no formatting here.
  if (!CliTraceIsOnAt(file(), level)) return;
  char line[kTraceTextLimit + 192];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n <= 0) return;
  // vsnprintf returns the length the whole line would have had, which can exceed the buffer.
  // strlen gives what is really there: a line of 700 characters is cut to 639, and copying n bytes
  // would read past the array.
  size_t length = std::strlen(line);
  // With 16000 bytes pending, a line of 400 first sends those 16000 off and then starts the buffer
  // anew. The >= keeps one byte for flushBlock's terminator.
  if (gBlockUsed + length >= sizeof gBlock) flushBlock();
  std::memcpy(gBlock + gBlockUsed, line, length);
  gBlockUsed += length;
}

// Pointers print as the client library's traces print them.
const char* pointerText(char (&out)[24], const void* pointer) {
  // Sixteen upper-case digits with leading zeros, so 0x7FFE10 prints as 0x00000000007FFE10. That
  // is 18 characters and a terminator, within the 24 bytes of the caller's array; the returned
  // pointer is that array and lives only as long as it does.
  std::snprintf(out, sizeof out, "0x%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  return out;
}

// Linear search, first match wins. An unknown code, or an empty table with names null and count 0,
// gives null, which TraceNamedIn and TraceReturnCode answer by printing the bare number.
const char* lookup(const TraceName* names, int32_t count, int64_t code) {
  for (int32_t i = 0; i < count; ++i)
    if (names[i].code == code) return names[i].name;
  return nullptr;
}

// Takes the count from the array type, so a table cannot be passed with a wrong length.
template <size_t N>
const char* lookup(const TraceName (&names)[N], int64_t code) {
  return lookup(names, int32_t(N), code);
}

template <size_t N>
void named(const char* label, const TraceName (&names)[N], int64_t code) {
  TraceNamedIn(label, names, int32_t(N), code);
}

// The # operator takes the argument as spelled, before macro expansion: NAME(SQL_CHAR) becomes {1,
// "SQL_CHAR"}. Passing the constant through another macro first would turn the name into its
// number.
#define NAME(constant) {constant, #constant}

constexpr TraceName kHandleTypes[] = {NAME(SQL_HANDLE_ENV), NAME(SQL_HANDLE_DBC),
                                      NAME(SQL_HANDLE_STMT), NAME(SQL_HANDLE_DESC)};

constexpr TraceName kFetchOrientations[] = {
    NAME(SQL_FETCH_NEXT),  NAME(SQL_FETCH_FIRST),    NAME(SQL_FETCH_LAST),    NAME(SQL_FETCH_PRIOR),
    NAME(SQL_FETCH_ABSOLUTE), NAME(SQL_FETCH_RELATIVE), NAME(SQL_FETCH_BOOKMARK)};

// These names serve the type arguments of calls and also, through descFieldValue, the values of
// descriptor fields 2 and 1002.
constexpr TraceName kSqlTypes[] = {
    NAME(SQL_CHAR),      NAME(SQL_NUMERIC),        NAME(SQL_DECIMAL),        NAME(SQL_INTEGER),
    NAME(SQL_SMALLINT),  NAME(SQL_FLOAT),          NAME(SQL_REAL),           NAME(SQL_DOUBLE),
    NAME(SQL_DATETIME),  NAME(SQL_VARCHAR),        NAME(SQL_TYPE_DATE),      NAME(SQL_TYPE_TIME),
    NAME(SQL_TYPE_TIMESTAMP), NAME(SQL_BIT),       NAME(SQL_TINYINT),        NAME(SQL_BIGINT),
    NAME(SQL_LONGVARBINARY), NAME(SQL_VARBINARY),  NAME(SQL_BINARY),         NAME(SQL_LONGVARCHAR)};

// SQL_C_BIGINT is not an ODBC C type of its own: the SQL type's number stands in.
constexpr TraceName kCTypes[] = {
    NAME(SQL_C_CHAR),      NAME(SQL_C_NUMERIC),        NAME(SQL_C_LONG),     NAME(SQL_C_SHORT),
    NAME(SQL_C_FLOAT),     NAME(SQL_C_DOUBLE),         NAME(SQL_C_TYPE_DATE), NAME(SQL_C_TYPE_TIME),
    NAME(SQL_C_TYPE_TIMESTAMP), NAME(SQL_C_DEFAULT),   NAME(SQL_ARD_TYPE),   NAME(SQL_C_UTINYINT),
    NAME(SQL_C_UBIGINT),   NAME(SQL_C_STINYINT),       NAME(SQL_C_SBIGINT),  NAME(SQL_C_ULONG),
    NAME(SQL_C_USHORT),    NAME(SQL_C_SLONG),          NAME(SQL_C_SSHORT),   NAME(SQL_C_WCHAR),
    NAME(SQL_C_BIT),       NAME(SQL_C_TINYINT),        {SQL_BIGINT, "SQL_C_BIGINT"},
    NAME(SQL_C_BINARY)};

constexpr TraceName kEnvAttrs[] = {NAME(SQL_ATTR_ODBC_VERSION), NAME(SQL_ATTR_CONNECTION_POOLING),
                                   NAME(SQL_ATTR_CP_MATCH), NAME(SQL_ATTR_OUTPUT_NTS)};

// Having a name here does not give an attribute a value line. SQL_ATTR_NOSCAN and
// SQL_ATTR_RETRIEVE_DATA, for example, are absent from connectAttrValue, so on a connection only
// their names are printed. A new attribute needs an entry in both places.
constexpr TraceName kConnectAttrs[] = {
    NAME(SQL_ATTR_QUERY_TIMEOUT),    NAME(SQL_ATTR_MAX_ROWS),         NAME(SQL_ATTR_NOSCAN),
    NAME(SQL_ATTR_MAX_LENGTH),       NAME(SQL_ATTR_ASYNC_ENABLE),     NAME(SQL_ATTR_RETRIEVE_DATA),
    NAME(SQL_ATTR_ENABLE_AUTO_IPD),  NAME(SQL_ATTR_ACCESS_MODE),      NAME(SQL_ATTR_AUTOCOMMIT),
    NAME(SQL_ATTR_LOGIN_TIMEOUT),    NAME(SQL_ATTR_TRACE),            NAME(SQL_ATTR_TRACEFILE),
    NAME(SQL_ATTR_TRANSLATE_LIB),    NAME(SQL_ATTR_TRANSLATE_OPTION), NAME(SQL_ATTR_TXN_ISOLATION),
    NAME(SQL_ATTR_CURRENT_CATALOG),  NAME(SQL_ATTR_ODBC_CURSORS),     NAME(SQL_ATTR_QUIET_MODE),
    NAME(SQL_ATTR_PACKET_SIZE),      NAME(SQL_ATTR_CONNECTION_TIMEOUT), NAME(SQL_ATTR_CONNECTION_DEAD),
    NAME(SQL_ATTR_AUTO_IPD),         NAME(SQL_ATTR_METADATA_ID),
    NAME(VORN_DATE_PICTURE),         NAME(VORN_TIME_PICTURE),         NAME(VORN_TIMESTAMP_PICTURE),
    NAME(VORN_DECIMAL_PICTURE),      NAME(VORN_MONEY_PICTURE),        NAME(VORN_BULKINSERT),
    NAME(VORN_SERVER_NAME),          NAME(VORN_SERVER_VERSION_MAJOR), NAME(VORN_SERVER_VERSION_MINOR),
    NAME(VORN_PRODUCT_NAME),         NAME(VORN_PRODUCT_VERSION_MAJOR), NAME(VORN_PRODUCT_VERSION_MINOR)};

// Unlike the connection table, each name here also has a case in stmtAttrValue. Keep the two in
// step, or a new attribute prints its name without a value.
constexpr TraceName kStmtAttrs[] = {
    NAME(SQL_ATTR_QUERY_TIMEOUT),       NAME(SQL_ATTR_MAX_ROWS),
    NAME(SQL_ATTR_NOSCAN),              NAME(SQL_ATTR_MAX_LENGTH),
    NAME(SQL_ATTR_ASYNC_ENABLE),        NAME(SQL_ATTR_ROW_BIND_TYPE),
    NAME(SQL_ATTR_CURSOR_TYPE),         NAME(SQL_ATTR_CONCURRENCY),
    NAME(SQL_ATTR_KEYSET_SIZE),         NAME(SQL_ATTR_SIMULATE_CURSOR),
    NAME(SQL_ATTR_RETRIEVE_DATA),       NAME(SQL_ATTR_USE_BOOKMARKS),
    NAME(SQL_ATTR_ROW_NUMBER),          NAME(SQL_ATTR_ENABLE_AUTO_IPD),
    NAME(SQL_ATTR_FETCH_BOOKMARK_PTR),  NAME(SQL_ATTR_PARAM_BIND_OFFSET_PTR),
    NAME(SQL_ATTR_PARAM_BIND_TYPE),     NAME(SQL_ATTR_PARAM_OPERATION_PTR),
    NAME(SQL_ATTR_PARAM_STATUS_PTR),    NAME(SQL_ATTR_PARAMS_PROCESSED_PTR),
    NAME(SQL_ATTR_PARAMSET_SIZE),       NAME(SQL_ATTR_ROW_BIND_OFFSET_PTR),
    NAME(SQL_ATTR_ROW_OPERATION_PTR),   NAME(SQL_ATTR_ROW_STATUS_PTR),
    NAME(SQL_ATTR_ROWS_FETCHED_PTR),    NAME(SQL_ATTR_ROW_ARRAY_SIZE),
    NAME(SQL_ATTR_APP_ROW_DESC),        NAME(SQL_ATTR_APP_PARAM_DESC),
    NAME(SQL_ATTR_IMP_ROW_DESC),        NAME(SQL_ATTR_IMP_PARAM_DESC),
    NAME(SQL_ATTR_METADATA_ID),         NAME(SQL_ATTR_CURSOR_SENSITIVITY),
    NAME(SQL_ATTR_CURSOR_SCROLLABLE)};

// The driver's own spelling: some numbers carry their ODBC 2 column names.
constexpr TraceName kDescFields[] = {
    {2, "SQL_DESC_CONCISE_TYPE"},    {3, "SQL_COLUMN_LENGTH"},        {4, "SQL_COLUMN_PRECISION"},
    {5, "SQL_COLUMN_SCALE"},         {6, "SQL_DESC_DISPLAY_SIZE"},    {8, "SQL_DESC_UNSIGNED"},
    {9, "SQL_DESC_PREC_SCALE"},      {10, "SQL_DESC_UPDATABLE"},      {11, "SQL_DESC_AUTO_UNIQUE_VALUE"},
    {12, "SQL_DESC_SENSITIVE"},      {13, "SQL_DESC_SEARCHABLE"},     {14, "SQL_DESC_TYPE_NAME"},
    {15, "SQL_DESC_TABLE_NAME"},     {16, "SQL_DESC_SCHEMA_NAME"},    {17, "SQL_DESC_CATALOG_NAME"},
    {18, "SQL_DESC_LABEL"},          {22, "SQL_DESC_COLUMN_NAME"},    {23, "SQL_DESC_TABLE_NAME"},
    {27, "SQL_DESC_LITERAL_PREFIX"}, {28, "SQL_DESC_LITERAL_SUFFIX"}, {29, "SQL_DESC_LOCAL_TYPE_NAME"},
    {32, "SQL_DESC_NUM_PREC_RADIX"}, {1001, "SQL_DESC_COUNT"},        {1002, "SQL_DESC_TYPE"},
    {1003, "SQL_DESC_LENGTH"},       {1004, "SQL_DESC_OCTET_LENGTH_PTR"}, {1005, "SQL_DESC_PRECISION"},
    {1006, "SQL_DESC_SCALE"},        {1008, "SQL_DESC_NULLABLE"},     {1010, "SQL_DESC_DATA_PTR"},
    {1011, "SQL_DESC_NAME"},         {1012, "SQL_DESC_UNNAMED"},      {1013, "SQL_DESC_OCTET_LENGTH"},
    {25001, "VORN_DESC_DOMAIN_ID"},  {25002, "VORN_DESC_DOMAIN_NAME"}, {25003, "VORN_DESC_DOMAIN_SCHEMA"},
    {25004, "VORN_DESC_DOMAIN_TYPE"}};

// TraceDiagValue has a case for each of these identifiers; one added here also needs its value
// type there.
constexpr TraceName kDiagIds[] = {
    NAME(SQL_DIAG_RETURNCODE),   NAME(SQL_DIAG_NUMBER),          NAME(SQL_DIAG_ROW_COUNT),
    NAME(SQL_DIAG_SQLSTATE),     NAME(SQL_DIAG_NATIVE),          NAME(SQL_DIAG_MESSAGE_TEXT),
    NAME(SQL_DIAG_DYNAMIC_FUNCTION), NAME(SQL_DIAG_CLASS_ORIGIN), NAME(SQL_DIAG_SUBCLASS_ORIGIN),
    NAME(SQL_DIAG_CONNECTION_NAME), NAME(SQL_DIAG_SERVER_NAME),  NAME(SQL_DIAG_DYNAMIC_FUNCTION_CODE),
    NAME(SQL_DIAG_CURSOR_ROW_COUNT), NAME(SQL_DIAG_ROW_NUMBER),  NAME(SQL_DIAG_COLUMN_NUMBER)};

constexpr TraceName kNullable[] = {NAME(SQL_NO_NULLS), NAME(SQL_NULLABLE),
                                   NAME(SQL_NULLABLE_UNKNOWN)};

constexpr TraceName kLengthKinds[] = {NAME(SQL_IS_INTEGER), NAME(SQL_IS_UINTEGER),
                                      NAME(SQL_IS_SMALLINT), NAME(SQL_IS_USMALLINT)};

// Info types with the type of their value.
enum InfoKind : int8_t { kInfoNone, kInfoText, kInfoShort, kInfoSignedShort, kInfoInteger };
struct InfoType {
  int32_t code;
  const char* name;
  // Chooses the read in TraceInfoValue: a wrong kind would make it read too many bytes or treat a
  // number as text.
  InfoKind kind;
};
// The single source for both the names and the value types of the info types. An entry marked
// kInfoNone, such as VORN_BULKINSERT, gets its name printed but no value. A type absent from the
// table prints as a number, also without a value.
constexpr InfoType kInfoTypes[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, "SQL_MAX_DRIVER_CONNECTIONS", kInfoShort},
    {SQL_MAX_CONCURRENT_ACTIVITIES, "SQL_MAX_CONCURRENT_ACTIVITIES", kInfoShort},
    {SQL_DATA_SOURCE_NAME, "SQL_DATA_SOURCE_NAME", kInfoText},
    {SQL_DRIVER_NAME, "SQL_DRIVER_NAME", kInfoText},
    {SQL_DRIVER_VER, "SQL_DRIVER_VER", kInfoText},
    {SQL_FETCH_DIRECTION, "SQL_FETCH_DIRECTION", kInfoInteger},
    {SQL_ODBC_API_CONFORMANCE, "SQL_ODBC_API_CONFORMANCE", kInfoSignedShort},
    {SQL_ROW_UPDATES, "SQL_ROW_UPDATES", kInfoText},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, "SQL_ODBC_SAG_CLI_CONFORMANCE", kInfoShort},
    {SQL_SERVER_NAME, "SQL_SERVER_NAME", kInfoText},
    {SQL_SEARCH_PATTERN_ESCAPE, "SQL_SEARCH_PATTERN_ESCAPE", kInfoText},
    {SQL_ODBC_SQL_CONFORMANCE, "SQL_ODBC_SQL_CONFORMANCE", kInfoSignedShort},
    {SQL_DATABASE_NAME, "SQL_DATABASE_NAME", kInfoText},
    {SQL_DBMS_NAME, "SQL_DBMS_NAME", kInfoText},
    {SQL_DBMS_VER, "SQL_DBMS_VER", kInfoText},
    {SQL_ACCESSIBLE_TABLES, "SQL_ACCESSIBLE_TABLES", kInfoText},
    {SQL_ACCESSIBLE_PROCEDURES, "SQL_ACCESSIBLE_PROCEDURES", kInfoText},
    {SQL_PROCEDURES, "SQL_PROCEDURES", kInfoText},
    {SQL_CONCAT_NULL_BEHAVIOR, "SQL_CONCAT_NULL_BEHAVIOR", kInfoShort},
    {SQL_CURSOR_COMMIT_BEHAVIOR, "SQL_CURSOR_COMMIT_BEHAVIOR", kInfoShort},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, "SQL_CURSOR_ROLLBACK_BEHAVIOR", kInfoShort},
    {SQL_DATA_SOURCE_READ_ONLY, "SQL_DATA_SOURCE_READ_ONLY", kInfoText},
    {SQL_DEFAULT_TXN_ISOLATION, "SQL_DEFAULT_TXN_ISOLATION", kInfoInteger},
    {SQL_EXPRESSIONS_IN_ORDERBY, "SQL_EXPRESSIONS_IN_ORDERBY", kInfoText},
    {SQL_IDENTIFIER_CASE, "SQL_IDENTIFIER_CASE", kInfoShort},
    {SQL_IDENTIFIER_QUOTE_CHAR, "SQL_IDENTIFIER_QUOTE_CHAR", kInfoText},
    {SQL_MAX_COLUMN_NAME_LEN, "SQL_MAX_COLUMN_NAME_LEN", kInfoShort},
    {SQL_MAX_CURSOR_NAME_LEN, "SQL_MAX_CURSOR_NAME_LEN", kInfoShort},
    {SQL_MAX_SCHEMA_NAME_LEN, "SQL_MAX_SCHEMA_NAME_LEN", kInfoShort},
    {SQL_MAX_PROCEDURE_NAME_LEN, "SQL_MAX_PROCEDURE_NAME_LEN", kInfoShort},
    {SQL_MAX_CATALOG_NAME_LEN, "SQL_MAX_CATALOG_NAME_LEN", kInfoShort},
    {SQL_MAX_TABLE_NAME_LEN, "SQL_MAX_TABLE_NAME_LEN", kInfoShort},
    {SQL_MULT_RESULT_SETS, "SQL_MULT_RESULT_SETS", kInfoText},
    {SQL_MULTIPLE_ACTIVE_TXN, "SQL_MULTIPLE_ACTIVE_TXN", kInfoText},
    {SQL_OUTER_JOINS, "SQL_OUTER_JOINS", kInfoText},
    {SQL_SCHEMA_TERM, "SQL_SCHEMA_TERM", kInfoText},
    {SQL_PROCEDURE_TERM, "SQL_PROCEDURE_TERM", kInfoText},
    {SQL_CATALOG_NAME_SEPARATOR, "SQL_CATALOG_NAME_SEPARATOR", kInfoText},
    {SQL_CATALOG_TERM, "SQL_CATALOG_TERM", kInfoText},
    {SQL_SCROLL_CONCURRENCY, "SQL_SCROLL_CONCURRENCY", kInfoInteger},
    {SQL_SCROLL_OPTIONS, "SQL_SCROLL_OPTIONS", kInfoInteger},
    {SQL_TABLE_TERM, "SQL_TABLE_TERM", kInfoText},
    {SQL_TXN_CAPABLE, "SQL_TXN_CAPABLE", kInfoShort},
    {SQL_USER_NAME, "SQL_USER_NAME", kInfoText},
    {SQL_CONVERT_FUNCTIONS, "SQL_CONVERT_FUNCTIONS", kInfoInteger},
    {SQL_NUMERIC_FUNCTIONS, "SQL_NUMERIC_FUNCTIONS", kInfoInteger},
    {SQL_STRING_FUNCTIONS, "SQL_STRING_FUNCTIONS", kInfoInteger},
    {SQL_SYSTEM_FUNCTIONS, "SQL_SYSTEM_FUNCTIONS", kInfoInteger},
    {SQL_TIMEDATE_FUNCTIONS, "SQL_TIMEDATE_FUNCTIONS", kInfoInteger},
    {SQL_CONVERT_BIGINT, "SQL_CONVERT_BIGINT", kInfoInteger},
    {SQL_CONVERT_BINARY, "SQL_CONVERT_BINARY", kInfoInteger},
    {SQL_CONVERT_BIT, "SQL_CONVERT_BIT", kInfoInteger},
    {SQL_CONVERT_CHAR, "SQL_CONVERT_CHAR", kInfoInteger},
    {SQL_CONVERT_DATE, "SQL_CONVERT_DATE", kInfoInteger},
    {SQL_CONVERT_DECIMAL, "SQL_CONVERT_DECIMAL", kInfoInteger},
    {SQL_CONVERT_DOUBLE, "SQL_CONVERT_DOUBLE", kInfoInteger},
    {SQL_CONVERT_FLOAT, "SQL_CONVERT_FLOAT", kInfoInteger},
    {SQL_CONVERT_INTEGER, "SQL_CONVERT_INTEGER", kInfoInteger},
    {SQL_CONVERT_LONGVARCHAR, "SQL_CONVERT_LONGVARCHAR", kInfoInteger},
    {SQL_CONVERT_NUMERIC, "SQL_CONVERT_NUMERIC", kInfoInteger},
    {SQL_CONVERT_REAL, "SQL_CONVERT_REAL", kInfoInteger},
    {SQL_CONVERT_SMALLINT, "SQL_CONVERT_SMALLINT", kInfoInteger},
    {SQL_CONVERT_TIME, "SQL_CONVERT_TIME", kInfoInteger},
    {SQL_CONVERT_TIMESTAMP, "SQL_CONVERT_TIMESTAMP", kInfoInteger},
    {SQL_CONVERT_TINYINT, "SQL_CONVERT_TINYINT", kInfoInteger},
    {SQL_CONVERT_VARBINARY, "SQL_CONVERT_VARBINARY", kInfoInteger},
    {SQL_CONVERT_VARCHAR, "SQL_CONVERT_VARCHAR", kInfoInteger},
    {SQL_CONVERT_LONGVARBINARY, "SQL_CONVERT_LONGVARBINARY", kInfoInteger},
    {SQL_TXN_ISOLATION_OPTION, "SQL_TXN_ISOLATION_OPTION", kInfoInteger},
    {SQL_INTEGRITY, "SQL_INTEGRITY", kInfoText},
    {SQL_CORRELATION_NAME, "SQL_CORRELATION_NAME", kInfoShort},
    {SQL_NON_NULLABLE_COLUMNS, "SQL_NON_NULLABLE_COLUMNS", kInfoShort},
    {SQL_DRIVER_ODBC_VER, "SQL_DRIVER_ODBC_VER", kInfoText},
    {SQL_LOCK_TYPES, "SQL_LOCK_TYPES", kInfoInteger},
    {SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", kInfoInteger},
    {SQL_POSITIONED_STATEMENTS, "SQL_POSITIONED_STATEMENTS", kInfoInteger},
    {SQL_GETDATA_EXTENSIONS, "SQL_GETDATA_EXTENSIONS", kInfoInteger},
    {SQL_BOOKMARK_PERSISTENCE, "SQL_BOOKMARK_PERSISTENCE", kInfoInteger},
    {SQL_STATIC_SENSITIVITY, "SQL_STATIC_SENSITIVITY", kInfoInteger},
    {SQL_FILE_USAGE, "SQL_FILE_USAGE", kInfoShort},
    {SQL_NULL_COLLATION, "SQL_NULL_COLLATION", kInfoShort},
    {SQL_ALTER_TABLE, "SQL_ALTER_TABLE", kInfoInteger},
    {SQL_COLUMN_ALIAS, "SQL_COLUMN_ALIAS", kInfoText},
    {SQL_GROUP_BY, "SQL_GROUP_BY", kInfoShort},
    {SQL_KEYWORDS, "SQL_KEYWORDS", kInfoText},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, "SQL_ORDER_BY_COLUMNS_IN_SELECT", kInfoText},
    {SQL_SCHEMA_USAGE, "SQL_SCHEMA_USAGE", kInfoInteger},
    {SQL_CATALOG_USAGE, "SQL_CATALOG_USAGE", kInfoInteger},
    {SQL_QUOTED_IDENTIFIER_CASE, "SQL_QUOTED_IDENTIFIER_CASE", kInfoShort},
    {SQL_SPECIAL_CHARACTERS, "SQL_SPECIAL_CHARACTERS", kInfoText},
    {SQL_SUBQUERIES, "SQL_SUBQUERIES", kInfoInteger},
    {SQL_UNION, "SQL_UNION", kInfoInteger},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, "SQL_MAX_COLUMNS_IN_GROUP_BY", kInfoShort},
    {SQL_MAX_COLUMNS_IN_INDEX, "SQL_MAX_COLUMNS_IN_INDEX", kInfoShort},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, "SQL_MAX_COLUMNS_IN_ORDER_BY", kInfoShort},
    {SQL_MAX_COLUMNS_IN_SELECT, "SQL_MAX_COLUMNS_IN_SELECT", kInfoShort},
    {SQL_MAX_COLUMNS_IN_TABLE, "SQL_MAX_COLUMNS_IN_TABLE", kInfoShort},
    {SQL_MAX_INDEX_SIZE, "SQL_MAX_INDEX_SIZE", kInfoInteger},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "SQL_MAX_ROW_SIZE_INCLUDES_LONG", kInfoText},
    {SQL_MAX_ROW_SIZE, "SQL_MAX_ROW_SIZE", kInfoInteger},
    {SQL_MAX_STATEMENT_LEN, "SQL_MAX_STATEMENT_LEN", kInfoInteger},
    {SQL_MAX_TABLES_IN_SELECT, "SQL_MAX_TABLES_IN_SELECT", kInfoShort},
    {SQL_MAX_USER_NAME_LEN, "SQL_MAX_USER_NAME_LEN", kInfoShort},
    {SQL_MAX_CHAR_LITERAL_LEN, "SQL_MAX_CHAR_LITERAL_LEN", kInfoInteger},
    {SQL_TIMEDATE_ADD_INTERVALS, "SQL_TIMEDATE_ADD_INTERVALS", kInfoInteger},
    {SQL_TIMEDATE_DIFF_INTERVALS, "SQL_TIMEDATE_DIFF_INTERVALS", kInfoInteger},
    {SQL_NEED_LONG_DATA_LEN, "SQL_NEED_LONG_DATA_LEN", kInfoText},
    {SQL_MAX_BINARY_LITERAL_LEN, "SQL_MAX_BINARY_LITERAL_LEN", kInfoInteger},
    {SQL_LIKE_ESCAPE_CLAUSE, "SQL_LIKE_ESCAPE_CLAUSE", kInfoText},
    {SQL_CATALOG_LOCATION, "SQL_CATALOG_LOCATION", kInfoShort},
    {SQL_OJ_CAPABILITIES, "SQL_OJ_CAPABILITIES", kInfoInteger},
    {SQL_ACTIVE_ENVIRONMENTS, "SQL_ACTIVE_ENVIRONMENTS", kInfoShort},
    {SQL_ALTER_DOMAIN, "SQL_ALTER_DOMAIN", kInfoInteger},
    {SQL_SQL_CONFORMANCE, "SQL_SQL_CONFORMANCE", kInfoInteger},
    {SQL_DATETIME_LITERALS, "SQL_DATETIME_LITERALS", kInfoInteger},
    {SQL_BATCH_ROW_COUNT, "SQL_BATCH_ROW_COUNT", kInfoInteger},
    {SQL_BATCH_SUPPORT, "SQL_BATCH_SUPPORT", kInfoInteger},
    {SQL_CONVERT_INTERVAL_DAY_TIME, "SQL_CONVERT_INTERVAL_DAY_TIME", kInfoInteger},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, "SQL_CONVERT_INTERVAL_YEAR_MONTH", kInfoInteger},
    {SQL_CREATE_ASSERTION, "SQL_CREATE_ASSERTION", kInfoInteger},
    {SQL_CREATE_CHARACTER_SET, "SQL_CREATE_CHARACTER_SET", kInfoInteger},
    {SQL_CREATE_COLLATION, "SQL_CREATE_COLLATION", kInfoInteger},
    {SQL_CREATE_DOMAIN, "SQL_CREATE_DOMAIN", kInfoInteger},
    {SQL_CREATE_SCHEMA, "SQL_CREATE_SCHEMA", kInfoInteger},
    {SQL_CREATE_TABLE, "SQL_CREATE_TABLE", kInfoInteger},
    {SQL_CREATE_TRANSLATION, "SQL_CREATE_TRANSLATION", kInfoInteger},
    {SQL_CREATE_VIEW, "SQL_CREATE_VIEW", kInfoInteger},
    {SQL_DROP_ASSERTION, "SQL_DROP_ASSERTION", kInfoInteger},
    {SQL_DROP_CHARACTER_SET, "SQL_DROP_CHARACTER_SET", kInfoInteger},
    {SQL_DROP_COLLATION, "SQL_DROP_COLLATION", kInfoInteger},
    {SQL_DROP_DOMAIN, "SQL_DROP_DOMAIN", kInfoInteger},
    {SQL_DROP_SCHEMA, "SQL_DROP_SCHEMA", kInfoInteger},
    {SQL_DROP_TABLE, "SQL_DROP_TABLE", kInfoInteger},
    {SQL_DROP_TRANSLATION, "SQL_DROP_TRANSLATION", kInfoInteger},
    {SQL_DROP_VIEW, "SQL_DROP_VIEW", kInfoInteger},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, "SQL_DYNAMIC_CURSOR_ATTRIBUTES1", kInfoInteger},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, "SQL_DYNAMIC_CURSOR_ATTRIBUTES2", kInfoInteger},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1", kInfoInteger},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2", kInfoInteger},
    {SQL_INDEX_KEYWORDS, "SQL_INDEX_KEYWORDS", kInfoInteger},
    {SQL_INFO_SCHEMA_VIEWS, "SQL_INFO_SCHEMA_VIEWS", kInfoInteger},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, "SQL_KEYSET_CURSOR_ATTRIBUTES1", kInfoInteger},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, "SQL_KEYSET_CURSOR_ATTRIBUTES2", kInfoInteger},
    {SQL_ODBC_INTERFACE_CONFORMANCE, "SQL_ODBC_INTERFACE_CONFORMANCE", kInfoInteger},
    {SQL_PARAM_ARRAY_ROW_COUNTS, "SQL_PARAM_ARRAY_ROW_COUNTS", kInfoInteger},
    {SQL_PARAM_ARRAY_SELECTS, "SQL_PARAM_ARRAY_SELECTS", kInfoInteger},
    {SQL_SQL92_DATETIME_FUNCTIONS, "SQL_SQL92_DATETIME_FUNCTIONS", kInfoInteger},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, "SQL_SQL92_FOREIGN_KEY_DELETE_RULE", kInfoInteger},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, "SQL_SQL92_FOREIGN_KEY_UPDATE_RULE", kInfoInteger},
    {SQL_SQL92_GRANT, "SQL_SQL92_GRANT", kInfoInteger},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, "SQL_SQL92_NUMERIC_VALUE_FUNCTIONS", kInfoInteger},
    {SQL_SQL92_PREDICATES, "SQL_SQL92_PREDICATES", kInfoInteger},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, "SQL_SQL92_RELATIONAL_JOIN_OPERATORS", kInfoInteger},
    {SQL_SQL92_REVOKE, "SQL_SQL92_REVOKE", kInfoInteger},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, "SQL_SQL92_ROW_VALUE_CONSTRUCTOR", kInfoInteger},
    {SQL_SQL92_STRING_FUNCTIONS, "SQL_SQL92_STRING_FUNCTIONS", kInfoInteger},
    {SQL_SQL92_VALUE_EXPRESSIONS, "SQL_SQL92_VALUE_EXPRESSIONS", kInfoInteger},
    {SQL_STANDARD_CLI_CONFORMANCE, "SQL_STANDARD_CLI_CONFORMANCE", kInfoInteger},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, "SQL_STATIC_CURSOR_ATTRIBUTES1", kInfoInteger},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, "SQL_STATIC_CURSOR_ATTRIBUTES2", kInfoInteger},
    {SQL_AGGREGATE_FUNCTIONS, "SQL_AGGREGATE_FUNCTIONS", kInfoInteger},
    {SQL_DDL_INDEX, "SQL_DDL_INDEX", kInfoInteger},
    {SQL_INSERT_STATEMENT, "SQL_INSERT_STATEMENT", kInfoInteger},
    {SQL_XOPEN_CLI_YEAR, "SQL_XOPEN_CLI_YEAR", kInfoText},
    {SQL_CURSOR_SENSITIVITY, "SQL_CURSOR_SENSITIVITY", kInfoInteger},
    {SQL_DESCRIBE_PARAMETER, "SQL_DESCRIBE_PARAMETER", kInfoText},
    {SQL_CATALOG_NAME, "SQL_CATALOG_NAME", kInfoText},
    {SQL_COLLATION_SEQ, "SQL_COLLATION_SEQ", kInfoText},
    {SQL_MAX_IDENTIFIER_LEN, "SQL_MAX_IDENTIFIER_LEN", kInfoShort},
    {SQL_ASYNC_MODE, "SQL_ASYNC_MODE", kInfoInteger},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, "SQL_MAX_ASYNC_CONCURRENT_STATEMENTS", kInfoInteger},
    {VORN_DATE_PICTURE, "VORN_DATE_PICTURE", kInfoText},
    {VORN_TIME_PICTURE, "VORN_TIME_PICTURE", kInfoText},
    {VORN_TIMESTAMP_PICTURE, "VORN_TIMESTAMP_PICTURE", kInfoText},
    {VORN_DECIMAL_PICTURE, "VORN_DECIMAL_PICTURE", kInfoText},
    {VORN_MONEY_PICTURE, "VORN_MONEY_PICTURE", kInfoText},
    {VORN_BULKINSERT, "VORN_BULKINSERT", kInfoNone}};
// The same count is the array size and loop bound of InfoNames. A new entry stops the build here;
// change all three together, since the loop would otherwise leave the last entry out of the name
// table.
static_assert(sizeof kInfoTypes / sizeof kInfoTypes[0] == 177);

// The info names as a plain table, built once from the typed one.
struct InfoNames {
  TraceName entries[177];
  // constexpr lets kInfoNames be filled at compile time, so no initializer has to run before the
  // first traced call. The kind is dropped, which gives lookup and TraceTableOf the same element
  // type as the other tables.
  constexpr InfoNames() : entries{} {
    for (int32_t i = 0; i < 177; ++i) entries[i] = {kInfoTypes[i].code, kInfoTypes[i].name};
  }
};
constexpr InfoNames kInfoNames;

// Shared by the yes-or-no values of environment, connection and statement attributes and of
// descriptor fields.
constexpr TraceName kFalseTrue[] = {{0, "SQL_FALSE"}, {1, "SQL_TRUE"}};

#undef NAME

// ---------------------------------------------------------------- values

int64_t readInteger(const void* value, int32_t width) {
  // The signed types sign-extend to 64 bits, so a 2-byte 0xFFFF comes back as -1. A width other
  // than 1, 2 or 8 is read as 4 bytes. The pointer must not be null and must have that many
  // readable bytes.
  switch (width) {
    case 1:
      return *static_cast<const int8_t*>(value);
    case 2:
      return *static_cast<const int16_t*>(value);
    case 8:
      return *static_cast<const int64_t*>(value);
    default:
      return *static_cast<const int32_t*>(value);
  }
}

// The field's width, narrowed to what the call wrote.
int32_t readWidth(int32_t width, int32_t limit) {
  // A limit of 0 or less means that none was given.
  if (limit <= 0 || limit >= width) return width;
  // Rounds down to a size readInteger knows, so that bytes beyond the limit are not read: width 8
  // with limit 4 reads 4, width 4 with limit 3 reads 2.
  return limit >= 4 ? 4 : limit >= 2 ? 2 : 1;
}

enum class ValueKind { None, Integer, Pointer, Text };

// The printing rule for one attribute or field. connectAttrValue, stmtAttrValue, descFieldValue
// and TraceEnvAttrValue pick it, and printValue carries it out.
struct AttrValue {
  ValueKind kind;
  // Null with a count of 0 means a plain number: the lookup finds nothing and TraceNamedIn falls
  // back to the digits.
  const TraceName* names;
  int32_t count;
};

// Keeps only a pointer to the table. The function-local tables below are static and must remain
// so, since the result outlives the function that names them.
template <size_t N>
constexpr AttrValue namedValue(const TraceName (&names)[N]) {
  return {ValueKind::Integer, names, int32_t(N)};
}
constexpr AttrValue kNumber{ValueKind::Integer, nullptr, 0};
constexpr AttrValue kText{ValueKind::Text, nullptr, 0};
constexpr AttrValue kPointer{ValueKind::Pointer, nullptr, 0};
constexpr AttrValue kNothing{ValueKind::None, nullptr, 0};

// One value line: by value the pointer is the value, else it is read
// through the pointer at `width` bytes; a null pointer read through prints
// "(null)".
void printValue(const char* label, const AttrValue& how, const void* value, bool byValue,
                int32_t width) {
  // No line at all, not even a label, for an attribute without a printing rule.
  if (how.kind == ValueKind::None) return;
  // Reading through null would crash, so this case ends here. By value a null pointer is
  // legitimate: it is the number 0, a null address, or a null text, and the last two print as
  // NULL.
  if (!byValue && !value) {
    TraceText(label, "(null)");
    return;
  }
  switch (how.kind) {
    case ValueKind::Integer: {
      // By value the application passed the number itself cast to a pointer, such as (void*)1 for
      // SQL_AUTOCOMMIT_ON.
      int64_t number = byValue ? int64_t(reinterpret_cast<intptr_t>(value)) : readInteger(value, width);
      // Keeps only the field's own bytes of a pointer-sized number. On a little-endian machine
      // 0x1FFFF at width 2 reads as 0xFFFF and prints as -1, just as the same field would when
      // read through a pointer.
      if (byValue && width < 8) number = readInteger(&number, width);
      TraceNamedIn(label, how.names, how.count, number);
      return;
    }
    case ValueKind::Pointer:
      // Read through, the buffer holds a pointer, and that stored pointer is printed rather than
      // the buffer's address.
      TracePointer(label, byValue ? value : *static_cast<const void* const*>(value));
      return;
    case ValueKind::Text:
      // A text value is the character pointer in both modes; byValue only decides above how null
      // is shown.
      TraceText(label, static_cast<const char*>(value));
      return;
    case ValueKind::None:
      return;
  }
}

// Maps a connection attribute to its printing rule. Attributes that are not listed get kNothing
// and so no value line, since nothing here says what type to read.
AttrValue connectAttrValue(int32_t attribute) {
  static constexpr TraceName async[] = {{0, "SQL_ASYNC_ENABLE_OFF"}, {1, "SQL_ASYNC_ENABLE_ON"}};
  static constexpr TraceName access[] = {{0, "SQL_MODE_READ_WRITE"}, {1, "SQL_MODE_READ_ONLY"}};
  static constexpr TraceName autocommit[] = {{0, "SQL_AUTOCOMMIT_OFF"}, {1, "SQL_AUTOCOMMIT_ON"}};
  static constexpr TraceName trace[] = {{0, "SQL_OPT_TRACE_OFF"}, {1, "SQL_OPT_TRACE_ON"}};
  static constexpr TraceName cursors[] = {
      {0, "SQL_CUR_USE_IF_NEDDED"}, {1, "SQL_CUR_USE_ODBC"}, {2, "SQL_CUR_USE_DRIVER"}};
  static constexpr TraceName dead[] = {{0, "SQL_CD_FALSE"}, {1, "SQL_CD_TRUE"}};
  switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
      return namedValue(async);
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
    case VORN_BULKINSERT:
      return namedValue(kFalseTrue);
    case SQL_ATTR_ACCESS_MODE:
      return namedValue(access);
    case SQL_ATTR_AUTOCOMMIT:
      return namedValue(autocommit);
    case SQL_ATTR_TRACE:
      return namedValue(trace);
    case SQL_ATTR_ODBC_CURSORS:
      return namedValue(cursors);
    case SQL_ATTR_CONNECTION_DEAD:
      return namedValue(dead);
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case VORN_SERVER_VERSION_MAJOR:
    case VORN_SERVER_VERSION_MINOR:
    case VORN_PRODUCT_VERSION_MAJOR:
    case VORN_PRODUCT_VERSION_MINOR:
      return kNumber;
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG:
    case VORN_DATE_PICTURE:
    case VORN_TIME_PICTURE:
    case VORN_TIMESTAMP_PICTURE:
    case VORN_DECIMAL_PICTURE:
    case VORN_MONEY_PICTURE:
    case VORN_SERVER_NAME:
    case VORN_PRODUCT_NAME:
      return kText;
    // The only connection attribute shown as an address.
    case SQL_ATTR_QUIET_MODE:
      return kPointer;
    default:
      return kNothing;
  }
}

// The statement counterpart of connectAttrValue. Some attributes appear in both functions with the
// rule repeated, because each handle type has its own printer; a change to a shared one, such as
// SQL_ATTR_ASYNC_ENABLE, has to be made twice.
AttrValue stmtAttrValue(int32_t attribute) {
  static constexpr TraceName noscan[] = {{0, "SQL_NOSCAN_OFF"}, {1, "SQL_NOSCAN_ON"}};
  static constexpr TraceName async[] = {{0, "SQL_ASYNC_ENABLE_OFF"}, {1, "SQL_ASYNC_ENABLE_ON"}};
  // Only 0 has a name. Any other bind type is the byte size of the application's row structure, so
  // 48 prints as 48.
  static constexpr TraceName bindType[] = {{0, "SQL_BIND_BY_COLUMN"}};
  static constexpr TraceName cursorType[] = {{0, "SQL_CURSOR_FORWARD_ONLY"},
                                             {1, "SQL_CURSOR_KEYSET_DRIVEN"},
                                             {2, "SQL_CURSOR_DYNAMIC"},
                                             {3, "SQL_CURSOR_STATIC"}};
  static constexpr TraceName concurrency[] = {{1, "SQL_CONCUR_READ_ONLY"},
                                              {2, "SQL_CONCUR_LOCK"},
                                              {3, "SQL_CONCUR_ROWVER"},
                                              {4, "SQL_CONCUR_VALUES"}};
  static constexpr TraceName simulate[] = {
      {0, "SQL_SC_NON_UNIQUE"}, {1, "SQL_SC_TRY_UNIQUE"}, {2, "SQL_SC_UNIQUE"}};
  static constexpr TraceName retrieve[] = {{0, "SQL_RD_OFF"}, {1, "SQL_RD_ON"}};
  static constexpr TraceName bookmarks[] = {
      {0, "SQL_UB_OFF"}, {1, "SQL_UB_ON"}, {2, "SQL_UB_VARIABLE"}};
  static constexpr TraceName sensitivity[] = {
      {0, "SQL_UNSPECIFIED"}, {1, "SQL_INSENSITIVE"}, {2, "SQL_SENSITIVE"}};
  static constexpr TraceName scrollable[] = {{0, "SQL_NONSCROLLABLE"}, {1, "SQL_SCROLLABLE"}};
  switch (attribute) {
    case SQL_ATTR_NOSCAN:
      return namedValue(noscan);
    case SQL_ATTR_ASYNC_ENABLE:
      return namedValue(async);
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_TYPE:
      return namedValue(bindType);
    case SQL_ATTR_CURSOR_TYPE:
      return namedValue(cursorType);
    case SQL_ATTR_CONCURRENCY:
      return namedValue(concurrency);
    case SQL_ATTR_SIMULATE_CURSOR:
      return namedValue(simulate);
    case SQL_ATTR_RETRIEVE_DATA:
      return namedValue(retrieve);
    case SQL_ATTR_USE_BOOKMARKS:
      return namedValue(bookmarks);
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
      return namedValue(kFalseTrue);
    case SQL_ATTR_CURSOR_SENSITIVITY:
      return namedValue(sensitivity);
    case SQL_ATTR_CURSOR_SCROLLABLE:
      return namedValue(scrollable);
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
      return kNumber;
    // These attributes hold an address, either of an application buffer or a descriptor handle.
    // Set by value, that address is printed; read back, the pointer stored in the output buffer
    // is.
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
    case SQL_ATTR_ROW_OPERATION_PTR:
    case SQL_ATTR_ROW_STATUS_PTR:
    case SQL_ATTR_ROWS_FETCHED_PTR:
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return kPointer;
    default:
      return kNothing;
  }
}

// The width the trace reads a descriptor field at, and how it prints.
struct DescValue {
  AttrValue how;
  // Bytes of an integer field, which TraceDescFieldValue may lower. For pointers and texts
  // printValue ignores it.
  int32_t width;
};

// Maps a descriptor field number to its rule. Fields 3, 4 and 5 have a name in kDescFields but no
// case here, so TraceDescFieldValue prints nothing for them; others, such as 20 or 1099, have a
// case but no name and are shown by number.
DescValue descFieldValue(int32_t field) {
  static constexpr TraceName updatable[] = {
      {0, "SQL_ATTR_READONLY"}, {1, "SQL_ATTR_WRITE"}, {2, "SQL_ATTR_READWRITE_UNKNOWN"}};
  static constexpr TraceName searchable[] = {{0, "SQL_UNSEARCHABLE"},
                                             {1, "SQL_LIKE_ONLY"},
                                             {2, "SQL_ALL_EXCEPT_LIKE"},
                                             {3, "SQL_SEARCHABLE"}};
  static constexpr TraceName bindType[] = {{0, "SQL_BIND_BY_COLUMN"}};
  static constexpr TraceName paramType[] = {
      {1, "SQL_PARAM_INPUT"}, {2, "SQL_PARAM_INPUT_OUTPUT"}, {4, "SQL_PARAM_OUTPUT"}};
  static constexpr TraceName unnamed[] = {{0, "SQL_NAMED"}, {1, "SQL_UNNAMED"}};
  static constexpr TraceName domainType[] = {{0, "CORVANE_DOMAIN_TYPE_UNKNOWN"},
                                             {1, "CORVANE_DOMAIN_TYPE_REGULAR"},
                                             {2, "CORVANE_DOMAIN_TYPE_BINARY"},
                                             {3, "CORVANE_DOMAIN_TYPE_CARDINAL"},
                                             {4, "CORVANE_DOMAIN_TYPE_QUASIBINARY"},
                                             {5, "CORVANE_DOMAIN_TYPE_ENCRYPTED"}};
  switch (field) {
    case 2:
    case 1002:
      return {namedValue(kSqlTypes), 2};
    case 8:
    case 9:
    case 35:
      return {namedValue(kFalseTrue), 2};
    // The same two names as the group above, but read at 4 bytes. Moving a field between the
    // groups changes how much of the caller's buffer is read.
    case 11:
    case 12:
      return {namedValue(kFalseTrue), 4};
    case 10:
      return {namedValue(updatable), 2};
    case 13:
      return {namedValue(searchable), 2};
    case 33:
      return {namedValue(paramType), 2};
    case 1008:
      return {namedValue(kNullable), 2};
    case 1012:
      return {namedValue(unnamed), 2};
    case 1001:
    case 1005:
    case 1006:
    case 1007:
    case 1099:
      return {kNumber, 2};
    case 25:
      return {namedValue(bindType), 4};
    case 25004:
      return {namedValue(domainType), 4};
    case 6:
    case 26:
    case 32:
    case 25001:
      return {kNumber, 4};
    case 20:
    case 1003:
    case 1013:
      return {kNumber, 8};
    case 21:
    case 24:
    case 34:
    case 1004:
    case 1009:
    case 1010:
      return {kPointer, 8};
    // Width 0 because a text is read up to its terminator or the trace limit, not by width.
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 23:
    case 27:
    case 28:
    case 29:
    case 1011:
    case 25002:
    case 25003:
      return {kText, 0};
    default:
      return {kNothing, 0};
  }
}

}  // namespace

// ---------------------------------------------------------------- the record

OdbcCallTrace* OdbcTraceRecord() { return &gCallTrace; }

CliTraceFile* OdbcTrace() { return &gCallTrace.File; }

// An open trace is not touched here; OdbcTraceRestart is what passes the names to CliTraceOpen.
void OdbcTraceSetNames(const char* key, const char* fileName) {
  gCallTrace.Key = key;
  gCallTrace.FileName = fileName;
}

// The same record is closed and then opened again, so the order matters: reversed, the close would
// shut the trace just opened.
void OdbcTraceRestart() {
  CliTraceClose(&gCallTrace.File);
  CliTraceOpen(&gCallTrace.File, gCallTrace.Key, gCallTrace.FileName);
}

// ---------------------------------------------------------------- line writers

int32_t TraceBeginLocked() { return CliTraceLock(file()); }

// Ends what TraceBeginLocked began. Flushing has to precede the unlock: afterwards another thread
// could add its lines to gBlock, and the two blocks would mix.
void TraceEnd() {
  flushBlock();
  CliTraceUnlock(file());
}

// The value printers ask this first, so that with arguments off they skip the lookups, copies and
// masking, and never read the application's buffers.
bool TraceArguments() { return CliTraceIsOnAt(file(), kLevelArgument) != 0; }

// The leading newline separates blocks. Stamp and name go in with one put, so a flush cannot part
// them.
void TraceEntryHeader(const char* name) {
  char stamp[kCliTimestampTextSize];
  put(kLevelBlock, "\n%s\nEntering %s()\n", CliTimestampFormatUs(stamp, nullptr, -3), name);
}

// Mirrors TraceEntryHeader with a fresh time stamp, so the two stamps of a call bracket its run
// time.
void TraceReturnHeader(const char* name) {
  char stamp[kCliTimestampTextSize];
  put(kLevelBlock, "\n%s\nReturning from %s()\n", CliTimestampFormatUs(stamp, nullptr, -3), name);
}

// Written at block level, so return codes do not depend on the argument level. SQL_NO_DATA is
// spelled with its ODBC 2 name, and a code not in the table prints as a number.
void TraceReturnCode(SQLRETURN code, const void* handle) {
  static constexpr TraceName codes[] = {
      {SQL_SUCCESS, "SQL_SUCCESS"},         {SQL_SUCCESS_WITH_INFO, "SQL_SUCCESS_WITH_INFO"},
      {SQL_STILL_EXECUTING, "SQL_STILL_EXECUTING"}, {SQL_NEED_DATA, "SQL_NEED_DATA"},
      {SQL_NO_DATA, "SQL_NO_DATA_FOUND"},   {SQL_ERROR, "SQL_ERROR"},
      {SQL_INVALID_HANDLE, "SQL_INVALID_HANDLE"}};
  char p[24];
  if (const char* name = lookup(codes, code)) {
    put(kLevelBlock, "%s Retcode = %s\n", pointerText(p, handle), name);
  } else {
    put(kLevelBlock, "%s Retcode = %ld\n", pointerText(p, handle), long(code));
  }
}

void TraceBlankLine() { put(kLevelBlock, "\n"); }

// Prints the address in fixed width, or NULL; the pointer is not followed.
void TracePointer(const char* label, const void* pointer) {
  char p[24];
  if (pointer) {
    put(kLevelArgument, "%s: %s\n", label, pointerText(p, pointer));
  } else {
    put(kLevelArgument, "%s: NULL\n", label);
  }
}

void TraceInteger(const char* label, int64_t value) {
  put(kLevelArgument, "%s: %" PRId64 "\n", label, value);
}

// Names only SQL_NTS. Every other length prints as digits, including other negative codes:
// SQL_NULL_DATA shows as -1.
void TraceLength(const char* label, int64_t length) {
  if (length == SQL_NTS) {
    put(kLevelArgument, "%s: SQL_NTS\n", label);
  } else {
    TraceInteger(label, length);
  }
}

// A marker recognised by address, not by content: an application text that happens to read #ERROR
// takes the ordinary path. Code that tests for it compares pointers, so the array itself has to be
// passed on, not a copy.
const char kTraceConversionError[] = "#ERROR";

void TraceText(const char* label, const char* text) { TraceTextLen(label, text, SQL_NTS); }

// Writes at most kTraceTextLimit bytes of a text. The cut counts bytes, so in UTF-8 it can fall
// inside a character.
void TraceTextLen(const char* label, const char* text, int64_t length) {
  if (!TraceArguments()) return;
  if (!text) {
    put(kLevelArgument, "%s: NULL\n", label);
    return;
  }
  if (text == kTraceConversionError) {
    put(kLevelArgument, "%s: #ERROR\n", label);
    return;
  }
  // An explicit length counts bytes (never past the limit); any other
  // negative one reads up to the terminator like SQL_NTS.
  int32_t n = length >= 0 ? int32_t(length < kTraceTextLimit ? length : kTraceTextLimit)
                          : CliStrnLen(text, kTraceTextLimit);
  // The precision bounds the read, so a text whose length is given needs no terminator; an
  // embedded zero byte ends the output early.
  put(kLevelArgument, "%s: %.*s\n", label, n, text);
}

void TraceStatementText(const char* label, const char* text, int64_t length) {
  if (!TraceArguments()) return;
  // Null and the error marker go straight on. A std::string cannot be built from null, and a copy
  // of the marker would have another address.
  if (!text || text == kTraceConversionError) {
    TraceText(label, text);
    return;
  }
  // The whole text is masked before the cut, so that a password that
  // straddles the limit never shows a piece of itself.
  std::string copy = length >= 0 ? std::string(text, size_t(length)) : std::string(text);
  // c_str hands over a terminated string, so a zero byte inside the given length ends the
  // statement here.
  std::string masked = CliMaskPasswordLiterals(copy.c_str());
  TraceText(label, masked.c_str());
}

// Prints a connection string only up to the first PWD, in any letter case: "DSN=a;UID=b;PWD=c;X=1"
// shows as "DSN=a;UID=b;". Whatever follows the keyword is dropped too, because the end of its
// value is not looked for.
void TraceConnectionString(const char* label, const char* text, int64_t length) {
  if (!TraceArguments()) return;
  if (!text || text == kTraceConversionError) {
    TraceText(label, text);
    return;
  }
  char copy[kConnectionStringCopy + 1];
  // A given length is only an upper bound, as CliStrnLen still looks for an earlier terminator.
  // Missing, negative and oversized lengths all read at most 2048 bytes, which with the added zero
  // just fills the 2049-byte copy.
  int32_t n = length == SQL_NTS || length < 0 || length > kConnectionStringCopy - 1
                  ? CliStrnLen(text, kConnectionStringCopy)
                  : CliStrnLen(text, int32_t(length));
  std::memcpy(copy, text, size_t(n));
  copy[n] = 0;
  // i + 2 < n keeps the three compared bytes inside the text and ends the loop at once for a text
  // shorter than three.
  for (int32_t i = 0; i + 2 < n; ++i) {
    if (strncasecmp(copy + i, "PWD", 3) == 0) {
      copy[i] = 0;
      break;
    }
  }
  TraceText(label, copy);
}

// Brings a UTF-16 text to UTF-8 for the char-based writers. Null, empty and a negative count other
// than SQL_NTS all give an empty string, so the caller has to tell a null text apart itself; a
// failed conversion gives a string reading #ERROR.
std::string TraceNarrow(const void* wideText, int64_t units) {
  if (!wideText) return std::string();
  // The count is clamped before doubling so that the bytes stay within int32_t. Three units make 6
  // bytes.
  int32_t bytes = units == SQL_NTS ? 2 * CliStrLenEncoded(wideText, kOdbcUtf16)
                  : units < 0      ? 0
                                   : int32_t(units > INT32_MAX / 2 ? INT32_MAX / 2 : units) * 2;
  if (bytes == 0) return std::string();
  int32_t need = CliConvertEncoding(nullptr, nullptr, 0, nullptr, kOdbcUtf8, wideText, bytes,
                                    nullptr, kOdbcUtf16, nullptr, 0);
  if (need <= 0) return kTraceConversionError;
  std::string out(size_t(need), '\0');
  int32_t written = CliConvertEncoding(nullptr, out.data(), need, nullptr, kOdbcUtf8, wideText,
                                       bytes, nullptr, kOdbcUtf16, nullptr, 0);
  // A count other than the measured one would leave stray zero bytes or a partial text in out, so
  // it is treated as a failure.
  if (written != need) return kTraceConversionError;
  return out;
}

// ---------------------------------------------------------------- names

TraceNameTable TraceTableOf(TraceTable table) {
  // The array is taken by reference: by value it would decay to a pointer, and sizeof would no
  // longer give the number of entries.
  auto of = [](const auto& names) {
    return TraceNameTable{names, int32_t(sizeof names / sizeof names[0])};
  };
  switch (table) {
    case TraceTable::HandleType:
      return of(kHandleTypes);
    case TraceTable::FetchOrientation:
      return of(kFetchOrientations);
    case TraceTable::SqlType:
      return of(kSqlTypes);
    case TraceTable::CType:
      return of(kCTypes);
    case TraceTable::EnvAttr:
      return of(kEnvAttrs);
    case TraceTable::ConnectAttr:
      return of(kConnectAttrs);
    case TraceTable::StmtAttr:
      return of(kStmtAttrs);
    case TraceTable::DescField:
      return of(kDescFields);
    case TraceTable::DiagId:
      return of(kDiagIds);
    case TraceTable::InfoType:
      return of(kInfoNames.entries);
    case TraceTable::Nullable:
      return of(kNullable);
    case TraceTable::LengthKind:
      return of(kLengthKinds);
  }
  // Reached by a value without a case above; the empty table makes each lookup in it miss.
  return TraceNameTable{nullptr, 0};
}

// Returns the name instead of writing a line, and null when the table lacks the code.
const char* TraceNameOf(TraceTable table, int64_t code) {
  TraceNameTable t = TraceTableOf(table);
  return lookup(t.entries, t.count, code);
}

// The common end of the name writers: the name if the table has the code, else the number. With
// kSqlTypes, 12 prints as SQL_VARCHAR and 999 as 999.
void TraceNamedIn(const char* label, const TraceName* names, int32_t count, int64_t code) {
  if (!TraceArguments()) return;
  if (const char* name = lookup(names, count, code)) {
    put(kLevelArgument, "%s: %s\n", label, name);
  } else {
    TraceInteger(label, code);
  }
}

void TraceNamed(const char* label, TraceTable table, int64_t code) {
  TraceNameTable t = TraceTableOf(table);
  TraceNamedIn(label, t.entries, t.count, code);
}

void TraceSqlTypeName(const char* label, int64_t code) { named(label, kSqlTypes, code); }
void TraceCTypeName(const char* label, int64_t code) { named(label, kCTypes, code); }
void TraceConnectAttrName(const char* label, int64_t code) { named(label, kConnectAttrs, code); }
void TraceStmtAttrName(const char* label, int64_t code) { named(label, kStmtAttrs, code); }
void TraceEnvAttrName(const char* label, int64_t code) { named(label, kEnvAttrs, code); }
void TraceDescFieldName(const char* label, int64_t code) { named(label, kDescFields, code); }
void TraceDiagIdName(const char* label, int64_t code) { named(label, kDiagIds, code); }
void TraceInfoTypeName(const char* label, int64_t code) { named(label, kInfoNames.entries, code); }

// ---------------------------------------------------------------- value printers

void TraceConnectAttrValue(const char* label, int32_t attribute, const void* value, bool byValue) {
  if (!TraceArguments()) return;
  // By value all 8 bytes of the number count. Read through, an integer attribute takes 4 bytes, so
  // the buffer must hold at least that many.
  printValue(label, connectAttrValue(attribute), value, byValue, byValue ? 8 : 4);
}

void TraceStmtAttrValue(const char* label, int32_t attribute, const void* value, bool byValue) {
  if (!TraceArguments()) return;
  // The widths concern integers only; pointer attributes are read through as a full pointer.
  printValue(label, stmtAttrValue(attribute), value, byValue, byValue ? 8 : 4);
}

void TraceEnvAttrValue(const char* label, int32_t attribute, const void* value, bool byValue) {
  static constexpr TraceName version[] = {{SQL_OV_ODBC2, "SQL_OV_ODBC2"},
                                          {SQL_OV_ODBC3, "SQL_OV_ODBC3"}};
  static constexpr TraceName pooling[] = {
      {0, "SQL_CP_OFF"}, {1, "SQL_CP_ONE_PER_DRIVER"}, {2, "SQL_CP_ONE_PER_HENV"}};
  static constexpr TraceName match[] = {{0, "SQL_CP_STRICT_MATCH"}, {1, "SQL_CP_RELAXED_MATCH"}};
  // Unlike the connection and statement printers, a null to read through writes no line instead of
  // "(null)".
  if (!TraceArguments() || (!byValue && !value)) return;
  AttrValue how = kNothing;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      how = namedValue(version);
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      how = namedValue(pooling);
      break;
    case SQL_ATTR_CP_MATCH:
      how = namedValue(match);
      break;
    case SQL_ATTR_OUTPUT_NTS:
      how = namedValue(kFalseTrue);
      break;
    default:
      return;
  }
  // Width 4 applies by value too, so printValue keeps just 4 bytes of the pointer: (void*)3 gives
  // 3, named SQL_OV_ODBC3.
  printValue(label, how, value, byValue, 4);
}

// limit caps the bytes read, and 0 or less means no cap. It matters only when an integer is read
// through a pointer: field 1013 is 8 bytes wide, and a limit of 4 makes it a 4-byte read.
void TraceDescFieldValue(const char* label, int32_t field, const void* value, bool byValue,
                         int32_t limit) {
  if (!TraceArguments()) return;
  DescValue d = descFieldValue(field);
  int32_t width = d.how.kind == ValueKind::Integer ? readWidth(d.width, byValue ? 0 : limit) : d.width;
  printValue(label, d.how, value, byValue, width);
}

// Reads a diagnostic field by the type its identifier implies: 2 bytes for the return code, 4 for
// the other numbers, text for the rest listed. Null values and unknown identifiers write nothing.
void TraceDiagValue(const char* label, int32_t identifier, const void* value) {
  if (!TraceArguments() || !value) return;
  switch (identifier) {
    case SQL_DIAG_RETURNCODE:
      TraceInteger(label, readInteger(value, 2));
      return;
    case SQL_DIAG_NUMBER:
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
      TraceInteger(label, readInteger(value, 4));
      return;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      TraceText(label, static_cast<const char*>(value));
      return;
    default:
      return;
  }
}

// Finds the value's type in kInfoTypes and reads it accordingly. kInfoNone is both the starting
// value and what remains for a type not in the table, and it writes nothing.
void TraceInfoValue(const char* label, int32_t infoType, const void* value) {
  if (!TraceArguments() || !value) return;
  InfoKind kind = kInfoNone;
  for (const InfoType& t : kInfoTypes)
    if (t.code == infoType) kind = t.kind;
  switch (kind) {
    case kInfoText:
      TraceText(label, static_cast<const char*>(value));
      return;
    case kInfoShort:
      // Unsigned, so a stored 0xFFFF prints as 65535; the signed short below prints the same bytes
      // as -1.
      TraceInteger(label, *static_cast<const uint16_t*>(value));
      return;
    case kInfoSignedShort:
      TraceInteger(label, *static_cast<const int16_t*>(value));
      return;
    case kInfoInteger:
      // Unsigned as well, so a bit mask with its top bit set, 0x80000000, prints as 2147483648 and
      // not as a negative number.
      TraceInteger(label, *static_cast<const uint32_t*>(value));
      return;
    case kInfoNone:
      return;
  }
}

// Reads numeric column attributes at one width, 8 bytes, whatever width descFieldValue gives the
// field. Fields 3, 4 and 5, which that function leaves out, do print here. No name table is used,
// so a type shows as its number.
void TraceColAttrNumeric(const char* label, int32_t field, const void* value, bool byValue) {
  if (!TraceArguments()) return;
  switch (field) {
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 23:
    case 27:
    case 28:
    case 29:
    case 1011:
      printValue(label, kText, value, byValue, 0);
      return;
    default:
      break;
  }
  // Fields outside these ranges write nothing. Among them are 1004 and 1010, which descFieldValue
  // treats as pointers, and 20, which it reads as a number.
  bool numeric = (field >= 2 && field <= 6) || (field >= 8 && field <= 13) || field == 26 ||
                 field == 32 || field == 33 || field == 35 || (field >= 1001 && field <= 1003) ||
                 (field >= 1005 && field <= 1008) || field == 1012 || field == 1013 || field == 1099;
  if (numeric) printValue(label, kNumber, value, byValue, 8);
}

// Writes a connection's settings as one group of lines; dbc must not be null. The whole text goes
// through a single put and shares its 640-byte buffer, so long names cut the tail, where the UTF8
// and SSL lines stand. Those two appear only when their flag is 1.
void TraceConnectionAttributes(const OdbcConnection* dbc) {
  const NETINFO& n = dbc->Netinfo;
  char p[24];
  put(kLevelArgument,
      "\nConnection attributes: %s\n----------------------\n DSN        = %s\n CONNECTION = %s\n"
      " CATALOG    = %s\n UID        = %s\n ROLE/UID2  = %s\n HOST       = %s\n PORT       = %ld\n"
      "%s%s",
      pointerText(p, dbc), dbc->DataSourceName, n.szConnection, n.szCatalog, n.szUID, n.szUID2,
      n.szHost, long(n.Port), n.bUTF8 == 1 ? "UTF8       = 1\n" : "",
      n.bSSL == 1 ? "SSL        = 1\n" : "");
}
