// Driver information: SQLGetInfo's answers (constants of the driver, values
// of the connection and its session, four replaceable by settings of
// section "ODBC") and SQLNativeSql; with their traced entries and exports.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/odbcentry.h"

namespace {

// Answers questions about the driver and its connection, and shows SQL text as translated for the
// server. Each exported function passes a narrow or wide flag to an entry function, which traces
// the arguments, calls the working function and traces the result. For SQLGetInfo a type is first
// refused, then tried as text and otherwise answered as a number of two or four bytes; the
// constant tables decide most of this, so a new type often needs only a table entry. SQLNativeSql
// translates the escapes and has the server check the syntax before any text is returned.
constexpr uint32_t kStateHY096 = OdbcPack("HY096");
// Room for 16384 characters and a terminator. A text answer is built in one buffer of this size
// before it goes to the application.
constexpr int32_t kInfoTextSize = 16385;
constexpr int32_t kInfoSettingSize = 4094;  // 4093 characters and a terminator

// The pieces join into one string, so every line but the last has to end in a comma; without it
// two keywords would run together. The whole list must also fit into kInfoTextSize, or it is cut.
constexpr char kKeywords[] =
    "ABS,ADD,AFTER,AGE,ALL,ALTER,AND,ANY,AS,ASC,ASYMMETRIC,ATOMIC,AUTHORIZATION,AVG,BEFORE,BEGIN,"
    "BETWEEN,BOOLEAN,BOTH,BY,CALL,CASCADE,CASE,CEILING,CHAR,CHARACTER,CHECK,CLOSE,COALESCE,COLUMN,"
    "COLUMN_NAME,COMMAND_FUNCTION,COMMAND_FUNCTION_CODE,COMMIT,CONDITION_NUMBER,CONNECT,CONNECTION,"
    "CONSTRAINT,CONSTRAINTS,CONSTRAINT_NAME,CONSTRAINT_SCHEMA,CONTINUE,COUNT,CREATE,CURRENT,"
    "CURRENT_USER,CURSOR,CURSOR_NAME,DATABASE,DATE,DAY,DAYOFYEAR,DAYS,DBA,DECIMAL,DECLARE,DEFAULT,"
    "DEFERRED,DELETE,DESC,DIAGNOSTIC,DIAGNOSTICS,DISABLE,DISCONNECT,DISTINCT,DO,DOMAIN,DOUBLE,DROP,"
    "EACH,ELSE,ELSEIF,ENABLE,END,ESCAPE,EXCEPT,EXECUTE,EXISTS,EXIT,EXP,EXPLAIN,EXTRACT,FACTORIAL,"
    "FALSE,FETCH,FLOAT,FLOOR,FOR,FOREIGN,FOUND,FROM,FULL,FUNCTION,GET,GRANT,GROUP,HANDLER,HAVING,"
    "HOLD,HOUR,IF,IMMEDIATE,IN,INNER,INOUT,INSERT,INT,INTEGER,INTERSECT,INTERVAL,INTO,IS,JOIN,"
    "JOIN_ORDER,KEY,LEADING,LEAVE,LEFT,LIKE,LN,LOG,LOOP,LOWER,MAX,MESSAGE_LENGTH,MESSAGE_TEXT,"
    "MICROSECOND,MIN,MINUTE,MOD,MONTH,MONTHBEG,MONTHSBTWN,MORE,NAME,NEW,NOT,NULL,NULLIF,NUMBER,"
    "NUMERIC,OF,OLD,ON,ONLY,OPEN,OPTION,OR,ORDER,OUT,OUTER,PARAMETER_NAME,PASSWORD,PI,PLAN,POWER,"
    "PRECISION,PRESERVE,PRIMARY,PRIVILEGES,PROCEDURE,PUBLIC,QUARTER,QUARTERBEG,READ,REAL,"
    "REFERENCES,REFERENCING,REPEAT,RESTRICT,RETURN,RETURNED_SQLSTATE,RETURNS,REVOKE,RIGHT,ROLLBACK,"
    "ROUND,ROW,ROW_COUNT,ROUTINE,ROUTINE_NAME,ROUTINE_SCHEMA,SAVEPOINT,SCHEMA,SCHEMA_NAME,SECOND,"
    "SELECT,SET,SHUTDOWN,SMALLINT,SOME,SQLEXCEPTION,SQLWARNING,SQRT,START,STARTUP,STATEMENT,STDDEV,"
    "SUBSTRING,SUM,SYMMETRIC,TABLE,TABLE_NAME,TABLE_SCAN,THEN,TIME,TIMESTAMP,TIMEZONE_HOUR,"
    "TIMEZONE_MINUTE,TO,TODAY,TRAILING,TRANSACTION,TRANSACTION_ACTIVE,TRIGGER,TRIGGER_NAME,"
    "TRIGGER_SCHEMA,TRIM,TRUE,TRUNCATE,UNDO,UNION,UNIQUE,UNKNOWN,UNTIL,UPDATE,UPPER,USAGE,USER,"
    "VALUE,VALUES,VARCHAR,VARYING,VIEW,WEEKDAY,WEEKOFYEAR,WEEKSBTWN,WHEN,WHERE,WHILE,WITH,WORK,"
    "WRITE,YEAR,YEARBEG";

// A fixed text answer, the same for every connection.
struct InfoText {
  uint16_t type;
  const char* text;
};
// Searched by textAnswer after its own cases and by isTextType for the trace, so an entry added
// here is known to both.
constexpr InfoText kConstantTexts[] = {
    {SQL_ROW_UPDATES, "N"},
    {SQL_SEARCH_PATTERN_ESCAPE, "\""},
    {SQL_ACCESSIBLE_TABLES, "Y"},
    {SQL_ACCESSIBLE_PROCEDURES, "Y"},
    {SQL_PROCEDURES, "N"},
    {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
    {SQL_MULT_RESULT_SETS, "N"},
    {SQL_MULTIPLE_ACTIVE_TXN, "Y"},
    {SQL_OUTER_JOINS, "Y"},
    {SQL_SCHEMA_TERM, "SCHEMA"},
    {SQL_PROCEDURE_TERM, ""},
    {SQL_CATALOG_NAME_SEPARATOR, "."},
    {SQL_CATALOG_TERM, "CATALOG"},
    {SQL_TABLE_TERM, "TABLE"},
    {SQL_INTEGRITY, "N"},
    {SQL_DRIVER_ODBC_VER, "03.52"},
    {SQL_COLUMN_ALIAS, "Y"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"},
    {SQL_SPECIAL_CHARACTERS, "#$%&_"},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"},
    {SQL_NEED_LONG_DATA_LEN, "N"},
    {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
    {SQL_XOPEN_CLI_YEAR, "1992"},
    {SQL_DESCRIBE_PARAMETER, "Y"},
    {SQL_CATALOG_NAME, "N"},
    {SQL_KEYWORDS, kKeywords},
};

// A fixed number answer, held in 32 bits for all types. Whether two or four bytes reach the
// application is decided by kShortTypes, so a two-byte type needs an entry there as well.
struct InfoNumber {
  uint16_t type;
  uint32_t value;
};
// Every type of 0 to 172 and the driver's own numbers not listed answer 0.
constexpr InfoNumber kConstantNumbers[] = {
    // A prepared statement's query descriptor outlives COMMIT and ROLLBACK
    // (it executes again), an open cursor's rows do not: a driver manager
    // told "deleted" refuses the re-execution applications make.
    {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_CLOSE},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, 1},
    {SQL_CONCAT_NULL_BEHAVIOR, 1},
    {SQL_IDENTIFIER_CASE, 1},
    {SQL_NON_NULLABLE_COLUMNS, 1},
    {SQL_POS_OPERATIONS, 1},
    {SQL_GROUP_BY, 1},
    {SQL_CREATE_DOMAIN, 1},
    {SQL_CREATE_VIEW, 1},
    {SQL_DROP_SCHEMA, 1},
    {SQL_CURSOR_SENSITIVITY, 1},
    {SQL_ODBC_API_CONFORMANCE, 2},
    {SQL_ODBC_SQL_CONFORMANCE, 2},
    {SQL_TXN_CAPABLE, 2},
    {SQL_CORRELATION_NAME, 2},
    {SQL_PARAM_ARRAY_ROW_COUNTS, 2},
    {SQL_PARAM_ARRAY_SELECTS, 2},
    {SQL_ASYNC_MODE, 2},
    {SQL_SYSTEM_FUNCTIONS, 3},
    {SQL_QUOTED_IDENTIFIER_CASE, 3},
    {SQL_UNION, 3},
    {SQL_DROP_DOMAIN, 3},
    {SQL_ODBC_INTERFACE_CONFORMANCE, 3},
    {SQL_STANDARD_CLI_CONFORMANCE, 3},
    {SQL_NULL_COLLATION, 4},
    {SQL_DATETIME_LITERALS, 7},
    {SQL_CREATE_SCHEMA, 7},
    {SQL_DROP_TABLE, 7},
    {SQL_DROP_VIEW, 7},
    {SQL_SQL92_DATETIME_FUNCTIONS, 7},
    {SQL_INSERT_STATEMENT, 7},
    {SQL_DEFAULT_TXN_ISOLATION, 8},
    {SQL_SQL_CONFORMANCE, 8},
    {SQL_TXN_ISOLATION_OPTION, 0xF},
    {SQL_GETDATA_EXTENSIONS, 0xF},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0xF},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0xF},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0xF},
    {SQL_SQL92_VALUE_EXPRESSIONS, 0xF},
    {SQL_SCROLL_OPTIONS, 0x11},
    {SQL_SCHEMA_USAGE, 0x15},
    {SQL_SUBQUERIES, 0x1F},
    {SQL_FETCH_DIRECTION, 0x3F},
    {SQL_AGGREGATE_FUNCTIONS, 0x3F},
    {SQL_OJ_CAPABILITIES, 0x7F},
    {SQL_MAX_COLUMN_NAME_LEN, 128},
    {SQL_MAX_SCHEMA_NAME_LEN, 128},
    {SQL_MAX_PROCEDURE_NAME_LEN, 128},
    {SQL_MAX_CATALOG_NAME_LEN, 128},
    {SQL_MAX_TABLE_NAME_LEN, 128},
    {SQL_MAX_USER_NAME_LEN, 128},
    {SQL_MAX_CHAR_LITERAL_LEN, 128},
    {SQL_MAX_IDENTIFIER_LEN, 128},
    {SQL_SQL92_STRING_FUNCTIONS, 0xEE},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0x201},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, 0x207},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x37F},
    {SQL_MAX_COLUMNS_IN_TABLE, 4096},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0x1881},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, 0x1881},
    {SQL_SQL92_GRANT, 0x1BF1},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, 8192},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, 8192},
    {SQL_MAX_COLUMNS_IN_SELECT, 8192},
    {SQL_CREATE_TABLE, 0x3687},
    {SQL_SQL92_PREDICATES, 0x3B7F},
    {SQL_SQL92_REVOKE, 0x6F81},
    {SQL_ALTER_TABLE, 0xF7FE8},
    {SQL_TIMEDATE_FUNCTIONS, 0x1E1D20},
    {SQL_NUMERIC_FUNCTIONS, 0x515F21},
    {SQL_STRING_FUNCTIONS, 0x805E5D},
    {SQL_MAX_STATEMENT_LEN, 0x4000000},
};

// The info types ODBC defines as SQLUSMALLINT.
constexpr uint16_t kShortTypes[] = {
    SQL_MAX_DRIVER_CONNECTIONS,  SQL_MAX_CONCURRENT_ACTIVITIES, SQL_ODBC_API_CONFORMANCE,
    SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_ODBC_SQL_CONFORMANCE,     SQL_CONCAT_NULL_BEHAVIOR,
    SQL_CURSOR_COMMIT_BEHAVIOR,  SQL_CURSOR_ROLLBACK_BEHAVIOR,  SQL_IDENTIFIER_CASE,
    SQL_MAX_COLUMN_NAME_LEN,     SQL_MAX_CURSOR_NAME_LEN,       SQL_MAX_SCHEMA_NAME_LEN,
    SQL_MAX_PROCEDURE_NAME_LEN,  SQL_MAX_CATALOG_NAME_LEN,      SQL_MAX_TABLE_NAME_LEN,
    SQL_TXN_CAPABLE,             SQL_CORRELATION_NAME,          SQL_NON_NULLABLE_COLUMNS,
    SQL_FILE_USAGE,              SQL_NULL_COLLATION,            SQL_GROUP_BY,
    SQL_QUOTED_IDENTIFIER_CASE,  SQL_MAX_COLUMNS_IN_GROUP_BY,   SQL_MAX_COLUMNS_IN_INDEX,
    SQL_MAX_COLUMNS_IN_ORDER_BY, SQL_MAX_COLUMNS_IN_SELECT,     SQL_MAX_COLUMNS_IN_TABLE,
    SQL_MAX_TABLES_IN_SELECT,    SQL_MAX_USER_NAME_LEN,         SQL_CATALOG_LOCATION,
    SQL_ACTIVE_ENVIRONMENTS,     SQL_MAX_IDENTIFIER_LEN,
};

// True for types answered with HY096. The ranges let 0 to 172, 10000 to 10005, 10021, 10022 and
// 20001 to 20005 through, and the cases take single types out of these. A new type outside these
// ranges has to be admitted here before a table entry takes effect.
bool refused(uint32_t type) {
  switch (type) {
    // The driver handles and the ODBC and driver manager versions are answered by the driver
    // manager itself; the wide conversion types are refused along with them.
    case SQL_DRIVER_HDBC:
    case SQL_DRIVER_HENV:
    case SQL_DRIVER_HSTMT:
    case SQL_ODBC_VER:
    case SQL_DRIVER_HLIB:
    case SQL_CONVERT_WCHAR:
    case SQL_CONVERT_WLONGVARCHAR:
    case SQL_CONVERT_WVARCHAR:
    case SQL_DRIVER_HDESC:
    case SQL_DM_VER:
      return true;
    default:
      return (type >= 173 && type <= 9999) || (type >= 10006 && type <= 10020) ||
             (type >= 10023 && type <= 20000) || type > 20005;
  }
}

// A setting of section "ODBC" into `text`; false when it is not set.
bool setting(const char* key, char* text) {
  // Only a positive result counts as set, so callers fall back on their own value otherwise. The
  // size passed is well below that of the buffer callers provide.
  return CliConfigGetBuf(text, kInfoSettingSize, "ODBC", key) > 0;
}

// The text answer of a type, built in `text`; false for a number.
bool textAnswer(const OdbcConnection* dbc, uint32_t type, char* text) {
  const NETINFO& n = dbc->Netinfo;
  // The value goes through a "%s" format, so a percent sign in it stays a plain character, as in
  // the answer "#$%&_". Longer values are cut to the buffer and still terminated.
  auto put = [&](const char* value) { std::snprintf(text, kInfoTextSize, "%s", value); };
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
      put(dbc->DataSourceName);
      return true;
    case SQL_SERVER_NAME:
      put(n.szConnection);
      return true;
    case SQL_DATABASE_NAME:
      put(n.szCatalog);
      return true;
    case SQL_USER_NAME:
      put(n.szUID);
      return true;
    case SQL_DBMS_NAME:
      // A setting is written straight into the answer buffer; the server's own name is used only
      // without one.
      if (!setting("DBMSNAME", text)) put(n.szServer);
      return true;
    case SQL_DBMS_VER:
      if (!setting("DBMSVERSION", text))
        std::snprintf(text, kInfoTextSize, "%02ld.%02ld.%02ld.%02ld", long(n.ServerVersion[0]),
                      long(n.ServerVersion[1]), long(n.ServerVersion[2]), long(n.ServerVersion[3]));
      return true;
    case SQL_DRIVER_NAME:
      if (!setting("DRIVERNAME", text)) put("libvornodbc.so");
      return true;
    case SQL_DRIVER_VER:
      // Two digits are a minimum and not a limit, so the third part keeps all of its four:
      // "08.01.3498.00".
      if (!setting("DRIVERVERSION", text))
        std::snprintf(text, kInfoTextSize, "%02d.%02d.%02d.%02d", 8, 1, 3498, 0);
      return true;
    case SQL_DATA_SOURCE_READ_ONLY:
      // SQL_MODE_READ_WRITE is 0, so any other access mode is reported as read-only.
      put(dbc->AccessMode != 0 ? "Y" : "N");
      return true;
    case SQL_IDENTIFIER_QUOTE_CHAR:
      // In ODBC a blank means that quoted identifiers are not supported. Server types 1 and 2
      // answer so below major version 4: type 2 at version 3 gives a blank, at version 4 the
      // double quote.
      put((n.ServerType == 1 || n.ServerType == 2) && n.ServerVersion[0] < 4 ? " " : "\"");
      return true;
    case SQL_COLLATION_SEQ:
      // UTF-8 on either side is enough, the session's or the application's own ANSI encoding.
      put(n.bUTF8 == 1 || dbc->AnsiIsUtf8 ? "UTF-8" : "ISO 8859-1");
      return true;
    case VORN_DATE_PICTURE:
      put(n.szDatePicture);
      return true;
    case VORN_TIME_PICTURE:
      put(n.szTimePicture);
      return true;
    case VORN_TIMESTAMP_PICTURE:
      put(n.szTimestampPicture);
      return true;
    case VORN_DECIMAL_PICTURE:
      put(n.szDecimalPicture);
      return true;
    case VORN_MONEY_PICTURE:
      put(n.szMoneyPicture);
      return true;
    default:
      break;
  }
  // Connection-dependent types were handled above; what is in neither place is not a text, and the
  // caller goes on to numberAnswer.
  for (const InfoText& t : kConstantTexts)
    if (t.type == type) {
      put(t.text);
      return true;
    }
  return false;
}

uint32_t numberAnswer(const OdbcConnection* dbc, uint32_t type) {
  // The limit buildStatement enforces. No limit is reported as 0, which ODBC reads as none or
  // unknown, so a negative value must not reach the unsigned result.
  if (type == SQL_MAX_CONCURRENT_ACTIVITIES)
    return dbc->MaximumStatements > 0 ? uint32_t(dbc->MaximumStatements) : 0;
  for (const InfoNumber& t : kConstantNumbers)
    if (t.type == type) return t.value;
  return 0;
}

// Tells a two-byte answer from a four-byte one. A type ODBC defines as SQLUSMALLINT but not listed
// would get four bytes written into the application's two-byte variable.
bool isShort(uint32_t type) {
  for (uint16_t t : kShortTypes)
    if (t == type) return true;
  return false;
}

// Says whether an answer is text without building it, which the trace needs once the call is over.
// Its cases have to match those of textAnswer: a text type missing here would be traced as a
// number.
bool isTextType(uint32_t type) {
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
    case SQL_SERVER_NAME:
    case SQL_DATABASE_NAME:
    case SQL_USER_NAME:
    case SQL_DBMS_NAME:
    case SQL_DBMS_VER:
    case SQL_DRIVER_NAME:
    case SQL_DRIVER_VER:
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_IDENTIFIER_QUOTE_CHAR:
    case SQL_COLLATION_SEQ:
      return true;
    default:
      break;
  }
  // A range test, so the date picture must have the lowest number of the picture types and the
  // money picture the highest.
  if (type >= VORN_DATE_PICTURE && type <= VORN_MONEY_PICTURE) return true;
  for (const InfoText& t : kConstantTexts)
    if (t.type == type) return true;
  return false;
}

}  // namespace

SQLRETURN OdbcGetInfo(int32_t wide, SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value,
                      SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  // Comes before the lookup, because numberAnswer would give an unknown type a plain 0 instead of
  // an error.
  if (refused(infoType)) return call.fail(kStateHY096);
  char text[kInfoTextSize];
  if (textAnswer(call.dbc, infoType, text)) {
    int64_t length = 0;
    // Without a value buffer the application asks for the length alone, so a positive buffer
    // length is passed on as 0 and not taken for room: 100 becomes 0, while -5 stays -5 and is not
    // hidden by the missing buffer.
    SQLRETURN rc = OdbcTextOut(&call.dbc->Header, SQL_SUCCESS, wide, true, false, text, value,
                               value ? bufferLength : (bufferLength < 0 ? bufferLength : 0),
                               &length);
    // The length is computed in 64 bits and capped at the largest SQLSMALLINT: 40000 would be
    // reported as 32767 instead of turning negative.
    if (stringLength) *stringLength = SQLSMALLINT(length > 32767 ? 32767 : length);
    return call.finish(rc);
  }
  uint32_t number = numberAnswer(call.dbc, infoType);
  // For numbers the buffer length plays no part, as ODBC fixes the size by type.
  if (isShort(infoType)) {
    if (value) {
      // Narrowed before copying, so that the low half is delivered on any byte order; memcpy also
      // accepts a buffer that is not aligned.
      uint16_t v = uint16_t(number);
      std::memcpy(value, &v, 2);
    }
    if (stringLength) *stringLength = 2;
  } else {
    if (value) std::memcpy(value, &number, 4);
    if (stringLength) *stringLength = 4;
  }
  return call.finish(SQL_SUCCESS);
}

// Needs a live session, because the translation uses its date and time pictures, server type and
// catalog, and the server checks the result. The statement is only translated and checked here.
SQLRETURN OdbcNativeSql(int32_t wide, SQLHDBC handle, const void* in, SQLINTEGER inLength,
                        void* out, SQLINTEGER bufferLength, SQLINTEGER* outLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
  OdbcConnectionCall call(static_cast<OdbcConnection*>(handle));
  OdbcConnection* dbc = call.dbc;
  if (dbc->Receipt == 0) return call.fail(kStateHY010);
  // SQL_NTS is the one negative length with a meaning; others, and a missing text, get HY090.
  if (!in || (inLength < 0 && inLength != SQL_NTS)) return call.fail(kStateHY090);
  OdbcTextArg arg{};
  if (OdbcTextIn(&dbc->Header, wide, false, in, inLength, &arg) != SQL_SUCCESS)
    return call.finish(SQL_ERROR);
  const char* text = static_cast<const char*>(arg.text);
  // A text that OdbcTextIn had to copy is read up to its terminator, as is one passed with
  // SQL_NTS; otherwise the application's count applies and no terminator is needed.
  int32_t length = arg.owned || arg.length == SQL_NTS ? kCliNullTerminated : arg.length;
  // Starts as null so that the release after a failed translation has a defined pointer to work
  // with.
  char* translated = nullptr;
  const NETINFO& n = dbc->Netinfo;
  int32_t r = CliEscapeTranslate(&translated, text ? text : "", length, &n.stDatePicture,
                                 &n.stTimePicture, 0, dbc->OldServer, 1, n.ServerType == 4,
                                 n.szCatalog);
  // Released only after the translation, which still reads the text, and before the result is
  // tested, so that both outcomes pass here.
  OdbcTextInRelease(&arg);
  if (r < 0) {
    // From here on each way out releases the translated text.
    CliMemFree(translated);
    DiagPostClientError(call.area(), r, 0xFFFFFFFFu, nullptr);
    return call.finish(SQL_ERROR);
  }
  // A text the server refuses has no translation to show.
  if (BridgeSyntax(call.area(), dbc, translated) < 0) {
    CliMemFree(translated);
    return call.finish(SQL_ERROR);
  }
  int64_t written = 0;
  // The same length-only rule as in OdbcGetInfo: with no output buffer a positive length counts as
  // 0.
  SQLRETURN rc = OdbcTextOut(&dbc->Header, SQL_SUCCESS, wide, false, false, translated, out,
                             out ? bufferLength : (bufferLength < 0 ? bufferLength : 0), &written);
  // The text has been copied to the application's buffer by now, so the translation can go.
  CliMemFree(translated);
  if (outLength) *outLength = SQLINTEGER(written);
  return call.finish(rc);
}

// ---------------------------------------------------------------- entries and exports

namespace {

// Turns an output buffer into a string for the trace. The scan stops at the terminator or at the
// given size, whichever comes first, so a buffer filled to its end is not read past it. Null or an
// empty size gives an empty string.
std::string narrowOut(int32_t wide, const void* text, int64_t bytes) {
  if (!text || bytes <= 0) return std::string();
  // The length helpers count in 32 bits, so a larger size is capped first.
  int32_t limit = int32_t(bytes > INT32_MAX ? INT32_MAX : bytes);
  if (!wide) return std::string(static_cast<const char*>(text),
                                size_t(CliStrnLen(static_cast<const char*>(text), limit)));
  // UTF-16 units take two bytes, so an odd limit is rounded down: 7 bytes allow 6, that is three
  // units and no half one.
  return TraceNarrow(text, CliStrnLenEncoded(text, limit - limit % 2, kOdbcUtf16));
}

}  // namespace

SQLRETURN entryGetInfo(int32_t wide, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  // The arguments are traced before the call, so the trace shows them even if the call does not
  // return.
  TraceBlock([&] {
    TraceEntryHeader("SQLGetInfo");
    TracePointer("hdbc", dbc);
    TraceInfoTypeName("InfoType", type);
    TracePointer("InfoValuePtr", value);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  // A local length lets the trace report it even when the application passed no pointer, and
  // leaves the application's variable untouched on failure.
  SQLSMALLINT written = 0;
  SQLRETURN rc = OdbcGetInfo(wide, dbc, type, value, bufferLength, &written);
  if (stringLength && SQL_SUCCEEDED(rc)) *stringLength = written;
  TraceBlock([&] {
    TraceReturnHeader("SQLGetInfo");
    // The value buffer is read only after success and only if there is one; otherwise its contents
    // are not this call's answer.
    if (SQL_SUCCEEDED(rc) && value) {
      if (!isTextType(type))
        TraceInfoValue("*InfoValuePtr", type, value);
      else if (TraceArguments())
        TraceText("*InfoValuePtr", narrowOut(wide, value, bufferLength).c_str());
      TraceInteger("*StringLengthPtr", written);
    }
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

// Like entryGetInfo, it wraps the working function in two trace blocks and a local length, but
// here the input text is traced too.
SQLRETURN entryNativeSql(int32_t wide, SQLHDBC dbc, const void* in, SQLINTEGER inLength, void* out,
                         SQLINTEGER bufferLength, SQLINTEGER* outLength) {
  TraceBlock([&] {
    TraceEntryHeader("SQLNativeSql");
    TracePointer("hdbc", dbc);
    // A wide statement is narrowed first. The temporary string lives until the trace call returns,
    // so passing its c_str() is valid; its own terminator replaces the application's length.
    if (wide)
      TraceStatementText("InStatementText", in ? TraceNarrow(in, inLength).c_str() : nullptr,
                         SQL_NTS);
    else
      TraceStatementText("InStatementText", static_cast<const char*>(in), inLength);
    TraceLength("TextLength1", inLength);
    TracePointer("OutStatementText", out);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("TextLength2Ptr", outLength);
    TraceBlankLine();
  });
  // Also passed when the application gave no length pointer, so OdbcNativeSql gets a valid one on
  // this path.
  SQLINTEGER written = 0;
  SQLRETURN rc = OdbcNativeSql(wide, dbc, in, inLength, out, bufferLength, &written);
  if (outLength && SQL_SUCCEEDED(rc)) *outLength = written;
  TraceBlock([&] {
    TraceReturnHeader("SQLNativeSql");
    if (SQL_SUCCEEDED(rc)) {
      // SQLNativeSql counts its buffer in characters, so the wide form doubles it to bytes: 100
      // becomes 200. The 64-bit product keeps large sizes from overflowing; 1500000000 characters
      // give 3000000000 bytes, which narrowOut then caps.
      std::string text = narrowOut(wide, out, int64_t(bufferLength) * (wide ? 2 : 1));
      TraceStatementText("OutStatementText", out ? text.c_str() : nullptr, SQL_NTS);
      TraceInteger("*TextLength2Ptr", written);
    }
    TraceReturnCode(rc, dbc);
  });
  return rc;
}

extern "C" {

// The leading 0 selects narrow text; it matters only for text answers, as numbers have the same
// form in both variants.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                             SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                             SQLSMALLINT* StringLength) {
  return entryGetInfo(0, ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}
// BufferLength is a count of bytes in the wide form too, which is why entryGetInfo passes it to
// narrowOut unscaled.
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                              SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                              SQLSMALLINT* StringLength) {
  return entryGetInfo(1, ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                               SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  return entryNativeSql(0, hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}
// Unlike SQLGetInfoW, both lengths count characters here.
SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax,
                                SQLINTEGER* pcbSqlStr) {
  return entryNativeSql(1, hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// The A names are second symbols for the same code. An alias needs its target defined in this
// translation unit under the exact name given, which the C linkage of this block provides.
SQLRETURN SQL_API SQLGetInfoA(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)
    __attribute__((alias("SQLGetInfo")));
SQLRETURN SQL_API SQLNativeSqlA(SQLHDBC, SQLCHAR*, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLINTEGER*)
    __attribute__((alias("SQLNativeSql")));

}  // extern "C"
