// Result and parameter description, and binding: the implementation
// descriptors built from the server's described areas with the type
// mapping and type information, the readers SQLNumResultCols,
// SQLDescribeCol, SQLColAttribute and SQLColAttributes, and the binds that
// write application descriptor records.
#include <cstring>

#include "client/odbc/odbcdriver.h"

namespace {

// At most the smaller of max and size - 1 bytes are copied, and the terminator always fits, so
// size must be at least 1. With size 65 and max 64, a 70-byte text is stored as its first 64 bytes
// and a zero.
void copyCut(char* out, size_t size, const char* text, size_t max) {
  size_t n = strnlen(text, size - 1);
  if (n > max) n = max;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// A statement without an environment counts as ODBC 3, so no date code is shifted for it.
bool isOdbc2(const OdbcStatement* stmt) {
  return stmt->Environment && stmt->Environment->OdbcVersion == SQL_OV_ODBC2;
}

// An asynchronous run is pending from before its start returns (the state
// is set under the statement's lock), and data at execution is owed.
bool busy(const OdbcStatement* stmt) {
  // Either state alone is enough to refuse. The readers and binds below test this before they
  // touch a descriptor, and fail with HY010.
  return __atomic_load_n(&stmt->AsyncState, __ATOMIC_ACQUIRE) != 0 ||
         __atomic_load_n(&stmt->NeedData, __ATOMIC_ACQUIRE) != 0;
}

// An empty picture means the connection has none, and null asks for the default width. The width
// is worked out on a local copy, so the connection's own picture stays unchanged whatever the
// callee does with its argument.
int32_t dateWidth(const OdbcConnection* dbc) {
  if (!dbc->Netinfo.stDatePicture.picture[0]) return CliDatePictureWidth(nullptr);
  CliDatePicture picture = dbc->Netinfo.stDatePicture;
  return CliDatePictureWidth(&picture);
}

int32_t timeWidth(const OdbcConnection* dbc) {
  if (!dbc->Netinfo.stTimePicture.picture[0]) return CliTimePictureWidth(nullptr);
  CliTimePicture picture = dbc->Netinfo.stTimePicture;
  return CliTimePictureWidth(&picture);
}

}  // namespace

// ---------------------------------------------------------------- type mapping

bool SqlTypeOfServerType(int32_t serverType, int32_t* sqlType) {
  // The mapping is not one to one: both timestamp types give SQL_TYPE_TIMESTAMP and both CLOB
  // types give SQL_LONGVARCHAR, so the server type cannot be recovered from the result. For an
  // unlisted type *sqlType stays as it was and the caller has to test the return value;
  // IrdFromSqlda turns false into HY004.
  switch (serverType) {
    case CORVANE_TYPE_NULL:
      *sqlType = SQL_UNKNOWN_TYPE;
      return true;
    case CORVANE_TYPE_SMALLINT:
      *sqlType = SQL_SMALLINT;
      return true;
    case CORVANE_TYPE_INTEGER:
      *sqlType = SQL_INTEGER;
      return true;
    case CORVANE_TYPE_DOUBLE:
      *sqlType = SQL_DOUBLE;
      return true;
    case CORVANE_TYPE_DATE:
      *sqlType = SQL_TYPE_DATE;
      return true;
    case CORVANE_TYPE_CHAR:
      *sqlType = SQL_CHAR;
      return true;
    case CORVANE_TYPE_TIME:
      *sqlType = SQL_TYPE_TIME;
      return true;
    case CORVANE_TYPE_DECIMAL:
      *sqlType = SQL_DECIMAL;
      return true;
    case CORVANE_TYPE_VARCHAR:
      *sqlType = SQL_VARCHAR;
      return true;
    case CORVANE_TYPE_TIMESTAMP:
    case CORVANE_TYPE_QELTIMESTAMP:
      *sqlType = SQL_TYPE_TIMESTAMP;
      return true;
    case CORVANE_TYPE_REAL:
      *sqlType = SQL_REAL;
      return true;
    case CORVANE_TYPE_BIGINT:
      *sqlType = SQL_BIGINT;
      return true;
    case CORVANE_TYPE_VARBINARY:
      *sqlType = SQL_VARBINARY;
      return true;
    case CORVANE_TYPE_BLOB:
      *sqlType = SQL_LONGVARBINARY;
      return true;
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      *sqlType = SQL_LONGVARCHAR;
      return true;
    default:
      return false;
  }
}

void IrdRecordForSqlType(OdbcConnection* dbc, DescRecord* r, int32_t sqlType, int32_t length,
                         int32_t precision, int32_t scale) {
  // The whole record is cleared, including its names and State, so this has to run before a caller
  // fills in anything of its own. Fields not set below read as zero or empty.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->ConciseType = sqlType;
  r->Type = sqlType;
  auto set = [r](const char* name, const char* prefix, const char* suffix, int32_t display,
                 int32_t len, int64_t octet, int32_t prec, int32_t sc, int32_t radix,
                 int32_t isUnsigned) {
    // strcpy takes no size, so a name or prefix added to the cases below has to fit its field in
    // DescRecord.
    std::strcpy(r->TypeName, name);
    std::strcpy(r->LiteralPrefix, prefix);
    std::strcpy(r->LiteralSuffix, suffix);
    r->DisplaySize = display;
    r->Length = len;
    r->OctetLength = octet;
    r->Precision = prec;
    r->Scale = sc;
    r->NumPrecRadix = radix;
    r->Unsigned = isUnsigned;
  };
  constexpr int32_t kLong = 2147483647;
  // The timestamp form is chosen for the whole connection, not by column. Date and time to the
  // second take 19 characters; the point and 6 fraction digits make 26, and 12 digits make 32.
  bool qel = dbc && dbc->Netinfo.bQELTimestamp;
  switch (sqlType) {
    case SQL_UNKNOWN_TYPE:
      set("NULL", "", "", 0, 0, 1, 0, 0, 0, 0);
      break;
    case SQL_CHAR:
      set("CHAR", "'", "'", length, length, length, length, 0, 0, 1);
      break;
    case SQL_VARCHAR:
      set("VARCHAR", "'", "'", length, length, length, length, 0, 0, 1);
      break;
    case SQL_DECIMAL: {
      // Without a decimal symbol on the connection, a null picture is passed to the width
      // calculation. The octet length is the digits plus 2, and one more when no digit stands
      // before the point: DECIMAL(9,2) gives 11, DECIMAL(5,5) gives 8.
      const CliDecimalPicture* picture =
          dbc && dbc->Netinfo.stDecimalPicture.decimalSymbol[0] ? &dbc->Netinfo.stDecimalPicture
                                                                : nullptr;
      set("DECIMAL", "", "", CliDecimalPictureWidth(picture, precision, scale), precision,
          precision + 2 + (precision == scale ? 1 : 0), precision, scale, 10, 0);
      break;
    }
    case SQL_INTEGER:
      set("INTEGER", "", "", 11, 10, 4, 10, 0, 10, 0);
      break;
    case SQL_SMALLINT:
      set("SMALLINT", "", "", 6, 5, 2, 5, 0, 10, 0);
      break;
    // With radix 2 the precision counts bits, 21 here, while the length 6 counts decimal digits.
    // SQL_DOUBLE below follows the same pattern.
    case SQL_REAL:
      set("REAL", "", "", 13, 6, 4, 21, 0, 2, 0);
      break;
    case SQL_DOUBLE:
      set("FLOAT", "", "", 22, 15, 8, 51, 0, 2, 0);
      break;
    case SQL_BIGINT:
      set("UNSIGNED", "", "", 20, 19, 8, 19, 0, 10, 1);
      break;
    case SQL_TYPE_DATE: {
      // With no connection to ask, the width falls back to 10, as in yyyy-mm-dd; the time case
      // uses 8, as in hh:mm:ss.
      int32_t w = dbc ? dateWidth(dbc) : 10;
      set("DATE", "'", "'", w, w, 12, 0, 0, 0, 1);
      break;
    }
    case SQL_TYPE_TIME: {
      int32_t w = dbc ? timeWidth(dbc) : 8;
      set("TIME", "'", "'", w, w, 12, 0, 0, 0, 1);
      break;
    }
    case SQL_TYPE_TIMESTAMP:
      set("TIMESTAMP", "'", "'", qel ? 32 : 26, qel ? 32 : 26, qel ? 32 : 28, qel ? 12 : 6,
          qel ? 12 : 6, 0, 1);
      break;
    // Each byte is shown as two hex digits, so 10 bytes need a display size of 20.
    case SQL_VARBINARY:
      set("BLOB", "b'", "'", 2 * length, length, length, length, 0, 0, 1);
      break;
    // The length argument is ignored for the long types. The display size is not doubled as above,
    // since twice kLong does not fit in 32 bits.
    case SQL_LONGVARBINARY:
      set("BLOB", "b'", "'", kLong, kLong, kLong, kLong, 0, 0, 1);
      break;
    case SQL_LONGVARCHAR:
      set("CLOB", "'", "'", kLong, kLong, kLong, kLong, 0, 0, 1);
      break;
    // A type not listed keeps the empty names and zero sizes from the memset, yet still receives
    // the common values below.
    default:
      break;
  }
  // Type holds the general class and ConciseType keeps the exact type. The codes run on from
  // SQL_TYPE_DATE, so date (91) gives interval code 1, time (92) gives 2 and timestamp (93) gives
  // 3.
  if (sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP) {
    r->Type = SQL_DATETIME;
    r->DatetimeIntervalCode = sqlType - SQL_TYPE_DATE + 1;
  }
  // This copy needs the type name already set. IrdFromSqlda may later put a domain name in its
  // place.
  std::strcpy(r->LocalTypeName, r->TypeName);
  // These are neutral values for a record built from a type alone; IrdFromSqlda replaces
  // nullability, updatability and searchability with what the column's flags say.
  r->Nullable = SQL_NULLABLE_UNKNOWN;
  r->Updatable = SQL_ATTR_READWRITE_UNKNOWN;
  r->Searchable = SQL_PRED_NONE;
  r->ParameterType = SQL_PARAM_INPUT_OUTPUT;
}

// Entry i of the area becomes record i of the descriptor, with no shift. The caller holds the
// descriptor's lock, as describeInto does. On failure a diagnostic is posted and -1 returned, and
// the records filled before the failing entry stay in place.
int32_t IrdFromSqlda(DiagArea* area, OdbcStatement* stmt, OdbcDescriptor* ird,
                     const sqlda* described) {
  OdbcConnection* dbc = stmt->Connection;
  // Both limits are needed: sqld is the number of entries described, sqln the number the area has
  // room for.
  for (int32_t i = 0; i < described->sqld && i < described->sqln; ++i) {
    const sqlvar& v = described->sqlvar[i];
    int32_t sqlType = 0;
    if (!SqlTypeOfServerType(v.sqltype, &sqlType)) {
      // The entry's index goes in as the column, so the diagnostic's column number names the entry
      // that could not be mapped.
      DiagPost(area, kStateHY004, nullptr, nullptr, i);
      return -1;
    }
    DescRecord* r = DescRecordGet(ird, i);
    if (!r) {
      DiagPostState(area, kStateHY001);
      return -1;
    }
    int32_t length = 0, precision = 0, scale = 0;
    if (sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_VARBINARY)
      length = v.sqllen;
    // A decimal's sqllen packs precision in the high byte and scale in the low one. DECIMAL(9,2)
    // arrives as 9 * 256 + 2 = 2306; shifting right by 8 gives 9, and the low byte gives 2.
    if (sqlType == SQL_DECIMAL) precision = (v.sqllen >> 8) & 0xFF, scale = v.sqllen & 0xFF;
    // This call clears the record, so the names, flags and domain fields have to be written after
    // it.
    IrdRecordForSqlType(dbc, r, sqlType, length, precision, scale);
    // The base column's name is preferred here, and the result name only fills in when there is
    // none, as for an expression.
    copyCut(r->Name, sizeof r->Name, v.sqlcolumn[0] ? v.sqlcolumn : v.sqlname, 128);
    // The label prefers the result name and falls back to r->Name, so Name must be set first. With
    // sqlcolumn A and sqlname B, Name is A and Label is B; with only sqlname B, both are B.
    copyCut(r->Label, sizeof r->Label, v.sqlname[0] ? v.sqlname : r->Name, 128);
    copyCut(r->CatalogName, sizeof r->CatalogName,
            v.sqlcatalog[0] ? v.sqlcatalog : dbc->Netinfo.szCatalog, 128);
    copyCut(r->SchemaName, sizeof r->SchemaName, v.sqlschema, 128);
    copyCut(r->TableName, sizeof r->TableName, v.sqltable, 128);
    // A domain name replaces the local type name unless it begins with an underscore. DomainName
    // below receives it in either case.
    if (v.sqldomain[0] && v.sqldomain[0] != '_')
      copyCut(r->LocalTypeName, sizeof r->LocalTypeName, v.sqldomain, 64);
    r->Nullable = (v.sqlflags & NULLABLE) ? SQL_NULLABLE : SQL_NO_NULLS;
    r->Updatable = (v.sqlflags & UPDATABLE) ? SQL_ATTR_WRITE : SQL_ATTR_READONLY;
    if (!(v.sqlflags & SEARCHABLE)) {
      r->Searchable = SQL_PRED_NONE;
    } else {
      // ODBC uses SQL_PRED_SEARCHABLE for columns usable with every comparison including LIKE, and
      // SQL_PRED_BASIC for those usable with all but LIKE. Character and datetime types get the
      // first, the rest the second.
      switch (v.sqltype) {
        case CORVANE_TYPE_DATE:
        case CORVANE_TYPE_CHAR:
        case CORVANE_TYPE_TIME:
        case CORVANE_TYPE_VARCHAR:
        case CORVANE_TYPE_TIMESTAMP:
        case CORVANE_TYPE_QELTIMESTAMP:
          r->Searchable = SQL_PRED_SEARCHABLE;
          break;
        default:
          r->Searchable = SQL_PRED_BASIC;
          break;
      }
    }
    r->AutoUniqueValue = i == 0 ? 1 : 0;
    r->ParameterType = SQL_PARAM_INPUT_OUTPUT;
    r->DomainId = v.sqldomainid;
    copyCut(r->DomainName, sizeof r->DomainName, v.sqldomain, 128);
    copyCut(r->DomainSchema, sizeof r->DomainSchema, v.sqldomainschema, 128);
    r->DomainType = v.sqldomaintype;
    // The raw type and length are kept because the mapping loses them: the two timestamp types
    // look alike by SQL type, and a decimal's packed length is split up.
    r->ServerType = v.sqltype;
    r->ServerLength = v.sqllen;
    r->State = kRecordBound;
  }
  return 0;
}

namespace {

// One side of the description: a fresh area described by the server into
// the implementation descriptor.
int32_t describeInto(DiagArea* area, OdbcStatement* stmt, OdbcDescriptor* desc, int32_t count,
                     bool columns, sqlda** kept) {
  // The area made here belongs to this function until it is handed over through *kept. If the
  // describe call fails it is freed here; afterwards the statement owns it, even when building the
  // records fails, and the next DescribeStatement frees it.
  sqlda* described = SqldaNew(count);
  if (!described) {
    DiagPostState(area, kStateHY001);
    return -1;
  }
  int32_t rc = columns ? BridgeDescribeColumns(area, stmt, described)
                       : BridgeDescribeParameter(area, stmt, described);
  if (rc < 0) {
    SqldaFree(described, true);
    return -1;
  }
  // A count outside the room allocated is replaced by that room. With count 19, an sqld of 21 or
  // of -1 becomes 19.
  if (described->sqld > count || described->sqld < 0) described->sqld = count;
  *kept = described;
  // The lock is taken only now, so the descriptor is not held while the describe call above runs.
  DescriptorLock held(desc);
  return IrdFromSqlda(area, stmt, desc, described);
}

}  // namespace

// Everything from the previous description is dropped before anything new is asked for, so a
// statement without a query, or a failed describe, ends with no stale records. Columns are
// described before parameters, and a failure on the columns leaves the parameters undescribed.
int32_t DescribeStatement(DiagArea* area, OdbcStatement* stmt) {
  {
    // The inner scopes release each lock before describeInto locks the same descriptor again.
    DescriptorLock ird(stmt->Ird);
    DescRecordsFreeFrom(stmt->Ird, 0);
  }
  {
    DescriptorLock ipd(stmt->Ipd);
    DescRecordsFreeFrom(stmt->Ipd, 0);
  }
  SqldaFree(stmt->ResultSqlda, true);
  // describeInto sets this pointer only after a successful describe. Without the null, an earlier
  // failure would leave the freed area here for the next call to free again.
  stmt->ResultSqlda = nullptr;
  SqldaFree(stmt->ParamSqlda, true);
  stmt->ParamSqlda = nullptr;
  stmt->RowsHeld = 0;
  stmt->LongDataColumn = -1;
  stmt->LongDataFilled = stmt->LongDataConsumed = 0;
  if (stmt->QueryId == 0) return 0;
  if (stmt->ResultColumnCount > 0) {
    int32_t count = stmt->ResultColumnCount;
    // SQLColumns shows its first 18 columns, and counts no more.
    if (stmt->CatalogFunction == 2 && count == 21) {
      // The 19 includes record 0, which OdbcNumResultCols takes off again to answer 18.
      count = 19;
      // The reduced count is stored before describing, so the count reported to the application
      // and the records in the descriptor agree.
      __atomic_store_n(&stmt->ResultColumnCount, count, __ATOMIC_RELEASE);
    }
    if (describeInto(area, stmt, stmt->Ird, count, true, &stmt->ResultSqlda) < 0) return -1;
  }
  if (stmt->ParamCount > 0)
    if (describeInto(area, stmt, stmt->Ipd, stmt->ParamCount, false, &stmt->ParamSqlda) < 0)
      return -1;
  return 0;
}

// ---------------------------------------------------------------- ODBC 2 mappings

int32_t DefaultCType(int32_t sqlType) {
  // Decimals default to character data, which keeps their digits exact. The date types are known
  // here only by their ODBC 3 codes, so an ODBC 2 code must go through MapSqlTypeOdbc2 first; 0
  // means there is no default.
  switch (sqlType) {
    case SQL_UNKNOWN_TYPE:
    case SQL_CHAR:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return SQL_C_CHAR;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
      return SQL_C_BINARY;
    default:
      return 0;
  }
}

// The old codes for long, short and tinyint carry no sign and are read as signed under either ODBC
// version. The date codes are shifted only for ODBC 2 applications: SQL_TIME, 10, becomes 10 - 9 +
// 91 = 92.
int32_t MapCTypeOdbc2(const OdbcStatement* stmt, int32_t cType) {
  switch (cType) {
    case SQL_C_LONG:
      return SQL_C_SLONG;
    case SQL_C_SHORT:
      return SQL_C_SSHORT;
    case SQL_C_TINYINT:
      return SQL_C_STINYINT;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return isOdbc2(stmt) ? cType - SQL_DATE + SQL_TYPE_DATE : cType;
    default:
      return cType;
  }
}

int32_t MapSqlTypeOdbc2(const OdbcStatement* stmt, int32_t sqlType) {
  // The date shift comes first and applies to ODBC 2 only; for other applications codes 9 to 11
  // pass through unchanged. The synonyms below are folded for both versions, into types that the
  // server type mapping also yields.
  if (isOdbc2(stmt) && sqlType >= SQL_DATE && sqlType <= SQL_TIMESTAMP)
    sqlType = sqlType - SQL_DATE + SQL_TYPE_DATE;
  switch (sqlType) {
    case SQL_NUMERIC:
      return SQL_DECIMAL;
    case SQL_FLOAT:
      return SQL_DOUBLE;
    case SQL_TINYINT:
      return SQL_SMALLINT;
    default:
      return sqlType;
  }
}

// This is the reverse of the date shift in MapSqlTypeOdbc2, for values going back to the
// application: SQL_TYPE_TIMESTAMP, 93, is reported as 93 - 91 + 9 = 11.
int32_t ConciseTypeForOdbc2(const OdbcStatement* stmt, int32_t sqlType) {
  if (isOdbc2(stmt) && sqlType >= SQL_TYPE_DATE && sqlType <= SQL_TYPE_TIMESTAMP)
    return sqlType - SQL_TYPE_DATE + SQL_DATE;
  return sqlType;
}

// The test expects a type already passed through MapSqlTypeOdbc2. SQL_NUMERIC (2), SQL_TINYINT
// (-6) and the ODBC 2 date codes 9 to 11 are refused here, while their mapped forms 3, 5 and 91 to
// 93 are accepted.
bool IsValidSqlType(int32_t t) {
  return t == 0 || t == 1 || (t >= 3 && t <= 8) || t == 12 || (t >= 91 && t <= 93) ||
         (t >= -5 && t <= -3) || t == -1;
}

// ---------------------------------------------------------------- reading the IRD

SQLRETURN OdbcNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  // The handle is looked up before it is cast, since nothing in it may be read until it is known
  // to be a statement.
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  StatementCall call(stmt);
  if (busy(stmt)) return call.fail(kStateHY010);
  // The stored count includes record 0, which ODBC does not count as a result column: 4 is
  // answered as 3. The test keeps a statement without a result at 0 instead of -1.
  if (count) *count = SQLSMALLINT(stmt->ResultColumnCount > 1 ? stmt->ResultColumnCount - 1 : 0);
  return call.finish(SQL_SUCCESS);
}

namespace {

// answerField hands this size to CopyDescString, so each text buffer passed to it must be this
// large.
constexpr int32_t kAttributeTextSize = 1025;

bool characterOrBinary(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_VARBINARY ||
         t == SQL_LONGVARBINARY;
}

bool datetime(int32_t t) { return t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP; }

// Number and Text say which of the two outputs was filled. Failed means a diagnostic is already
// posted, so the caller only has to return SQL_ERROR.
enum class Answer { Number, Text, Failed };

// One field of a column, under the IRD's lock. Field 2 answers the concise
// type (reported as 9, 10, 11 to ODBC 2 applications).
Answer answerField(DiagArea* area, OdbcStatement* stmt, int32_t column, int32_t field,
                   int64_t* number, char* text) {
  OdbcDescriptor* ird = stmt->Ird;
  DescriptorLock held(ird);
  // Type holds SQL_DATETIME, 9, for all three datetime types, and an ODBC 2 application would read
  // 9 as SQL_DATE. The concise type gives it 10 for a time column.
  if (field == SQL_DESC_TYPE && isOdbc2(stmt)) field = SQL_DESC_CONCISE_TYPE;
  // The count is answered before the record lookup, so any column number will do for it, even on a
  // descriptor without records.
  if (field == SQL_DESC_COUNT) {
    *number = ird->Count;
    return Answer::Number;
  }
  // A column past the count, or one without a record, gives 07009. Column 0 is looked up like the
  // others.
  const DescRecord* r = column <= ird->Count ? DescRecordPeek(ird, column) : nullptr;
  if (!r) {
    DiagPostState(area, kState07009);
    return Answer::Failed;
  }
  int32_t t = r->ConciseType;
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      *number = ConciseTypeForOdbc2(stmt, t);
      return Answer::Number;
    // This is the ODBC 2 length, the bytes transferred in the default C form: 6 for a date or time
    // structure, 16 for a timestamp, and the display size for a decimal, which is transferred as
    // characters.
    case SQL_COLUMN_LENGTH:
      *number = characterOrBinary(t)                   ? r->Length
                : t == SQL_DECIMAL                     ? r->DisplaySize
                : t == SQL_INTEGER || t == SQL_REAL    ? 4
                : t == SQL_SMALLINT                    ? 2
                : t == SQL_DOUBLE || t == SQL_BIGINT   ? 8
                : t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ? 6
                : t == SQL_TYPE_TIMESTAMP              ? 16
                                                       : 0;
      return Answer::Number;
    // Datetime types answer their width in characters: a 26-character timestamp gives 26, where
    // its Precision field holds only the 6 fraction digits. OdbcDescribeCol uses this field as the
    // column size.
    case SQL_COLUMN_PRECISION:
      *number = characterOrBinary(t) ? r->Length : datetime(t) ? r->DisplaySize : r->Precision;
      return Answer::Number;
    case SQL_COLUMN_SCALE:
      *number = t == SQL_DECIMAL || t == SQL_TYPE_TIMESTAMP ? r->Scale : 0;
      return Answer::Number;
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_TYPE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
      *number = DescIntegerFieldValue(ird, r, field);
      return Answer::Number;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME: {
      int64_t copied = 0;
      CopyDescString(area, text, kAttributeTextSize, &copied, DescTextFieldValue(r, field));
      return Answer::Text;
    }
    default:
      DiagPostState(area, kStateHY091);
      return Answer::Failed;
  }
}

}  // namespace

SQLRETURN OdbcColAttribute(int32_t wide, bool odbc2, SQLHSTMT handle, SQLUSMALLINT column,
                           SQLUSMALLINT identifier, SQLPOINTER text, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength, SQLLEN* number) {
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  StatementCall call(stmt);
  if (busy(stmt)) return call.fail(kStateHY010);
  int32_t field = identifier;
  if (odbc2) {
    // Answered as 0 at once, without looking at the column number or the descriptor.
    if (field == SQL_COLUMN_MONEY) {
      if (number) *number = 0;
      return call.finish(SQL_SUCCESS);
    }
    if (field > SQL_COLUMN_LABEL) return call.fail(kStateHY092);
  }
  // These three fields have different codes in ODBC 2 and 3, so both entry points are brought to
  // the ODBC 3 code. Length, precision and scale keep their ODBC 2 codes, because answerField
  // computes those differently from the descriptor fields.
  if (field == SQL_COLUMN_COUNT) field = SQL_DESC_COUNT;
  if (field == SQL_COLUMN_NAME) field = SQL_DESC_NAME;
  if (field == SQL_COLUMN_NULLABLE) field = SQL_DESC_NULLABLE;
  int64_t value = 0;
  char buffer[kAttributeTextSize] = "";
  switch (answerField(call.area(), stmt, column, field, &value, buffer)) {
    case Answer::Failed:
      return call.finish(SQL_ERROR);
    case Answer::Number:
      if (number) *number = SQLLEN(value);
      if (stringLength) *stringLength = SQLSMALLINT(sizeof(SQLLEN));
      return call.finish(SQL_SUCCESS);
    case Answer::Text:
      break;
  }
  int64_t length = 0;
  // ODBC counts the text lengths of this function in bytes, while SQLDescribeCol counts
  // characters; the fourth argument differs between the two calls.
  SQLRETURN rc = OdbcTextOut(&stmt->Header, SQL_SUCCESS, wide, true, false, buffer, text,
                             bufferLength, &length);
  if (stringLength) *stringLength = SQLSMALLINT(length);
  return call.finish(rc);
}

SQLRETURN OdbcDescribeCol(int32_t wide, SQLHSTMT handle, SQLUSMALLINT column, void* name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                          SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  StatementCall call(stmt);
  if (busy(stmt)) return call.fail(kStateHY010);
  char label[kAttributeTextSize] = "";
  int64_t value = 0;
  // Each row pairs a field with the caller's pointer and the width to store: 2 writes an
  // SQLSMALLINT, 8 an SQLULEN. The width must match the pointer's real type, as the void pointer
  // hides it.
  struct Output {
    int32_t field;
    void* target;
    int32_t width;
  } outputs[] = {{SQL_DESC_CONCISE_TYPE, dataType, 2},
                 {SQL_COLUMN_PRECISION, columnSize, 8},
                 {SQL_COLUMN_SCALE, decimalDigits, 2},
                 {SQL_DESC_NULLABLE, nullable, 2}};
  for (const Output& o : outputs) {
    if (!o.target) continue;
    if (answerField(call.area(), stmt, column, o.field, &value, label) == Answer::Failed)
      return call.finish(SQL_ERROR);
    if (o.width == 2)
      *static_cast<SQLSMALLINT*>(o.target) = SQLSMALLINT(value);
    else
      *static_cast<SQLULEN*>(o.target) = SQLULEN(value);
  }
  // The label is fetched even when the caller wants no name, so a bad column number is reported
  // even if every other output is null.
  if (answerField(call.area(), stmt, column, SQL_DESC_LABEL, &value, label) == Answer::Failed)
    return call.finish(SQL_ERROR);
  int64_t length = 0;
  SQLRETURN rc = OdbcTextOut(&stmt->Header, SQL_SUCCESS, wide, false, false, label, name,
                             bufferLength, &length);
  if (nameLength) *nameLength = SQLSMALLINT(length);
  return call.finish(rc);
}

// ---------------------------------------------------------------- binding

namespace {

// An application record set as SQLSetDescRec sets it, the C type already
// mapped; HY003 for a C type outside the list.
SQLRETURN bindRecord(StatementCall& call, OdbcDescriptor* desc, int32_t number, int32_t cType,
                     SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator,
                     DescRecord** bound) {
  if (!IsValidCType(cType)) return call.fail(kStateHY003);
  // The existing record is only peeked at, so a bind refused here does not add a record to the
  // descriptor.
  DescRecord* existing = DescRecordPeek(desc, number);
  if (existing && existing->State >= 3 && existing->State <= 5) return call.fail(kStateHY010);
  DescRecord* r = DescRecordGet(desc, number);
  if (!r) return call.fail(kStateHY001);
  DescRecordSetCType(r, cType);
  r->OctetLength = bufferLength;
  r->DataPtr = buffer;
  // Only addresses are stored, so the application's buffers must stay valid for as long as the
  // binding is in use. ODBC's bind calls take a single pointer for length and null indicator,
  // hence both fields share it.
  r->OctetLengthPtr = indicator;
  r->IndicatorPtr = indicator;
  r->State = kRecordBound;
  *bound = r;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN OdbcBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                      SQLLEN bufferLength, SQLLEN* indicator) {
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  StatementCall call(stmt);
  if (busy(stmt)) return call.fail(kStateHY010);
  if (bufferLength < 0) return call.fail(kStateHY090);
  OdbcDescriptor* ard = stmt->CurrentArd;
  DescriptorLock held(ard);
  DescRecord* r = nullptr;
  SQLRETURN rc = bindRecord(call, ard, column, MapCTypeOdbc2(stmt, cType), buffer, bufferLength,
                            indicator, &r);
  // On failure bindRecord has already gone through call.fail, so its code is returned without a
  // second finish.
  return rc == SQL_SUCCESS ? call.finish(rc) : rc;
}

SQLRETURN OdbcBindParameter(SQLHSTMT handle, SQLUSMALLINT parameter, SQLSMALLINT,
                            SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                            SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                            SQLLEN* indicator) {
  if (!RegistryCheck(handle, SQL_HANDLE_STMT)) return SQL_INVALID_HANDLE;
  auto* stmt = static_cast<OdbcStatement*>(handle);
  StatementCall call(stmt);
  if (busy(stmt)) return call.fail(kStateHY010);
  OdbcDescriptor* apd = stmt->CurrentApd;
  // The lock is held to the end, so the record's binding and the parameter fields below change
  // together.
  DescriptorLock held(apd);
  DescRecord* r = nullptr;
  SQLRETURN rc = bindRecord(call, apd, parameter, MapCTypeOdbc2(stmt, cType), buffer,
                            bufferLength, indicator, &r);
  if (rc != SQL_SUCCESS) return rc;
  // The declared SQL type, size and digits are kept in the application's record, so the
  // implementation record still holds what the server described.
  r->ParamSqlType = MapSqlTypeOdbc2(stmt, sqlType);
  // The comparison is made on the unsigned value before conversion, so 4294967295 is stored as
  // 2147483647.
  r->ParamColumnSize = columnSize > 2147483647 ? 2147483647 : int64_t(columnSize);
  r->ParamDecimalDigits = decimalDigits;
  return call.finish(SQL_SUCCESS);
}
