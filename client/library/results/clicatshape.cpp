// The ODBC result shapes of catalog statements: the client-side descriptor
// of each shaped kind and the rewriting of every fetched block into it.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"

namespace {

// One column of a client-side shape. CliCatalogResultSqlda copies the three fields into an sqlvar,
// and the row functions then fill the columns by index. A column's position in its table is
// therefore part of the contract: moving or inserting an entry means renumbering the matching row
// function too.
struct ShapeColumn {
  const char* name;
  int32_t type;
  int32_t length;
};

// The first four columns match the leading columns of the server's row and are copied by position.
// The last four are built by privilegeRow at offsets 4 to 7.
constexpr ShapeColumn kColumnPrivileges[] = {
    {"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128}, {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
    {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128}, {"COLUMN_NAME", CORVANE_TYPE_VARCHAR, 128},
    {"GRANTOR", CORVANE_TYPE_VARCHAR, 128},   {"GRANTEE", CORVANE_TYPE_VARCHAR, 128},
    {"PRIVILEGE", CORVANE_TYPE_VARCHAR, 128}, {"IS_GRANTABLE", CORVANE_TYPE_VARCHAR, 3}};
// Same layout as the column privileges without COLUMN_NAME, so privilegeRow serves both when told
// to copy three columns instead of four.
constexpr ShapeColumn kTablePrivileges[] = {
    {"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128}, {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
    {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128}, {"GRANTOR", CORVANE_TYPE_VARCHAR, 128},
    {"GRANTEE", CORVANE_TYPE_VARCHAR, 128},   {"PRIVILEGE", CORVANE_TYPE_VARCHAR, 128},
    {"IS_GRANTABLE", CORVANE_TYPE_VARCHAR, 3}};
constexpr ShapeColumn kTables[] = {{"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_TYPE", CORVANE_TYPE_VARCHAR, 128},
                                   {"REMARKS", CORVANE_TYPE_VARCHAR, 254}};

constexpr int32_t kVarchar = CORVANE_TYPE_VARCHAR;
constexpr int32_t kCode = CORVANE_TYPE_SMALLINT;
constexpr int32_t kSize = CORVANE_TYPE_INTEGER;
// columnsRow writes these twenty columns as out[0] to out[19], in this order.
constexpr ShapeColumn kColumns[] = {
    {"TABLE_CAT", kVarchar, 128},     {"TABLE_SCHEM", kVarchar, 128},  {"TABLE_NAME", kVarchar, 128},
    {"COLUMN_NAME", kVarchar, 128},   {"DATA_TYPE", kCode, 2},         {"TYPE_NAME", kVarchar, 128},
    {"COLUMN_SIZE", kSize, 4},        {"BUFFER_LENGTH", kSize, 4},     {"DECIMAL_DIGITS", kCode, 2},
    {"NUM_PREC_RADIX", kCode, 2},     {"NULLABLE", kCode, 2},          {"REMARKS", kVarchar, 254},
    {"COLUMN_DEF", kVarchar, 254},    {"SQL_DATA_TYPE", kCode, 2},     {"SQL_DATETIME_SUB", kCode, 2},
    {"CHAR_OCTET_LENGTH", kSize, 4},  {"ORDINAL_POSITION", kSize, 4},  {"IS_NULLABLE", kVarchar, 254},
    {"DOMAIN_NAME", kVarchar, 128},   {"DOMAIN_SCHEMA", kVarchar, 128}};
// typesRow fills these through its kNumbered index list, apart from the text columns 0, 3, 4, 5
// and 12, which it sets one by one.
constexpr ShapeColumn kTypes[] = {
    {"TYPE_NAME", kVarchar, 128},       {"DATA_TYPE", kCode, 2},          {"COLUMN_SIZE", kSize, 4},
    {"LITERAL_PREFIX", kVarchar, 128},  {"LITERAL_SUFFIX", kVarchar, 128}, {"CREATE_PARAMS", kVarchar, 128},
    {"NULLABLE", kCode, 2},             {"CASE_SENSITIVE", kCode, 2},     {"SEARCHABLE", kCode, 2},
    {"UNSIGNED_ATTRIBUTE", kCode, 2},   {"FIXED_PREC_SCALE", kCode, 2},   {"AUTO_UNIQUE_VALUE", kCode, 2},
    {"LOCAL_TYPE_NAME", kVarchar, 128}, {"MINIMUM_SCALE", kCode, 2},      {"MAXIMUM_SCALE", kCode, 2},
    {"SQL_DATA_TYPE", kCode, 2},        {"SQL_DATETIME_SUB", kCode, 2},   {"NUM_PREC_RADIX", kSize, 4},
    {"INTERVAL_PRECISION", kCode, 2}};
constexpr ShapeColumn kSpecialColumns[] = {
    {"SCOPE", kCode, 2},       {"COLUMN_NAME", kVarchar, 128}, {"DATA_TYPE", kCode, 2},
    {"TYPE_NAME", kVarchar, 128}, {"COLUMN_SIZE", kSize, 4},   {"BUFFER_LENGTH", kSize, 4},
    {"DECIMAL_DIGITS", kCode, 2}, {"PSEUDO_COLUMN", kCode, 2}};

// The views of the public catalog schema, each quoted.
constexpr const char* kPublicCatalogViews =
    "'AUTHORIZATIONS','COLPRIVS','COLUMNS','CONSTRAINTS','CONSTRAINTCOLS','DATATYPES','DOMAINPRIVS','DOMAINS',"
    "'FOREIGNKEYS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWTEXT'";

// Maps a catalog kind to its shape; false means the kind has none and the server's rows are left
// as they are. The counts are written by hand and must equal the array lengths, since the caller
// reads that many entries. The same kind numbers are used in CliCatalogShape, so a new kind needs
// a case in both.
bool shapeOf(int32_t kind, const ShapeColumn** columns, int32_t* count) {
  switch (kind) {
    case 1: *columns = kColumnPrivileges; *count = 8; return true;
    case 8: *columns = kTablePrivileges; *count = 7; return true;
    case 9: *columns = kTables; *count = 5; return true;
    case 2: *columns = kColumns; *count = 20; return true;
    case 10: *columns = kTypes; *count = 19; return true;
    case 11: *columns = kSpecialColumns; *count = 8; return true;
    default: return false;
  }
}

// Finds a server column by name, ignoring case, and returns the first match or -1. Both sqln and
// sqld bound the search, so it stays within the allocated entries and within the described ones.
// Callers treat -1 as a column the server did not send.
int32_t rawColumn(const sqlda* raw, const char* name) {
  for (int32_t i = 0; i < raw->sqln && i < raw->sqld; ++i)
    if (strcasecmp(raw->sqlvar[i].sqlname, name) == 0) return i;
  return -1;
}

// The first character of a text value in upper case, or 0 when the column is absent, which falls
// through to the default or NULL result in privilegeRow. The cast to unsigned char is needed
// because toupper is undefined for negative values, which a plain char above 127 can have.
char firstLetter(const sqlda* raw, int32_t column, int32_t row) {
  if (column < 0) return 0;
  char text[1025];
  CliColumnGetText(&raw->sqlvar[column], row, text);
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

void setTextOrNull(sqlvar* entry, int32_t row, const char* text) {
  if (text) CliColumnSetText(entry, row, text); else CliColumnSetNull(entry, row);
}

// Builds one privilege row. The first copied columns go across by position, and four more follow
// them: GRANTOR, GRANTEE, PRIVILEGE and IS_GRANTABLE. With copied = 4 the last index written is 7,
// filling the eight column-privilege columns; with copied = 3 it is 6, filling the seven
// table-privilege columns.
void privilegeRow(const sqlda* raw, sqlda* shaped, int32_t row, int32_t copied) {
  for (int32_t i = 0; i < copied; ++i) CliColumnCopy(&shaped->sqlvar[i], row, &raw->sqlvar[i]);
  // GRANTOR is NULL in every shaped row; nothing is read from the server for it.
  CliColumnSetNull(&shaped->sqlvar[copied], row);
  int32_t grantee = rawColumn(raw, "GRANTEE");
  if (grantee >= 0) CliColumnCopy(&shaped->sqlvar[copied + 1], row, &raw->sqlvar[grantee]);
  else CliColumnSetNull(&shaped->sqlvar[copied + 1], row);
  const char* privilege = nullptr;
  // The server's value is reduced to its first letter and spelled out, so 'S' or 's' becomes
  // SELECT. Any other letter, or a missing column, leaves the pointer null and gives a NULL
  // privilege.
  switch (firstLetter(raw, rawColumn(raw, "PRIVILEGE"), row)) {
    case 'S': privilege = "SELECT"; break;
    case 'I': privilege = "INSERT"; break;
    case 'U': privilege = "UPDATE"; break;
    case 'D': privilege = "DELETE"; break;
    case 'R': privilege = "REFERENCES"; break;
    default: break;
  }
  setTextOrNull(&shaped->sqlvar[copied + 2], row, privilege);
  char grantable = firstLetter(raw, rawColumn(raw, "IS_GRANTABLE"), row);
  setTextOrNull(&shaped->sqlvar[copied + 3], row, grantable == 'Y' ? "YES" : grantable == 'N' ? "NO" : nullptr);
}

// Builds one row of the table list. Catalog, schema, name and remarks are copied by position,
// while TABLE_TYPE at index 3 is translated from the server's one-letter code.
void tableRow(const CliStatement* statement, const sqlda* raw, sqlda* shaped, int32_t row) {
  // Index 3 is left out because it is computed below. The bound matters for index 4, since
  // CliCatalogShape accepts server rows of just four columns.
  for (int32_t i : {0, 1, 2, 4})
    if (i < raw->sqld) CliColumnCopy(&shaped->sqlvar[i], row, &raw->sqlvar[i]);
  int32_t typeColumn = rawColumn(raw, "TABLE_TYPE");
  char kind = 0;
  // A NULL type is not read, so kind stays 0 and the row reports UNKNOWN. The letter keeps its
  // case here, unlike in firstLetter, because 'R' and 'r' lead to different branches.
  if (typeColumn >= 0 && CliColumnGetIndicator(&raw->sqlvar[typeColumn], row) == 0) {
    char text[1025];
    CliColumnGetText(&raw->sqlvar[typeColumn], row, text);
    kind = text[0];
  }
  const char* type = "UNKNOWN";
  switch (kind) {
    case 'B': type = "TABLE"; break;
    case 'L': type = "LINKED TABLE"; break;
    case 'N': type = "SNAPSHOT TABLE"; break;
    case 'R': case 'U': type = "VIEW"; break;
    case 'S': type = "SYSTEM TABLE"; break;
    default: break;
  }
  if ((kind == 'r' || kind == 'u') && statement->CatalogParameter == 0) {
    // A lower-case view of the public schema is a catalog view or an ordinary view.
    char schema[1025];
    char name[1025];
    CliColumnGetText(&raw->sqlvar[1], row, schema);
    CliColumnGetText(&raw->sqlvar[2], row, name);
    char quoted[1100];
    // The quotes make strstr match whole names: 'TABLE' with both quotes is not found in the list
    // although 'TABLES' is there. The buffer holds the longest name of 1024 characters plus two
    // quotes and the terminator.
    std::snprintf(quoted, sizeof quoted, "'%s'", name);
    type = std::strcmp(schema, "PUBLIC") == 0 && name[0] && std::strstr(kPublicCatalogViews, quoted)
               ? "SYSTEM TABLE"
               : "VIEW";
  } else if (kind == 'r' || kind == 'u') {
    // With a nonzero CatalogParameter the schema and name are not examined, and a lower-case view
    // is reported as VIEW even if it is in the public catalog.
    type = "VIEW";
  }
  CliColumnSetText(&shaped->sqlvar[3], row, type);
}

// Stands for SQL NULL in 64-bit values, so that integers can pass through TypeFacts and the
// typesRow array without a separate indicator. Test for it before doing arithmetic or narrowing a
// value to 32 bits.
constexpr int64_t kNull = INT64_MIN;

// An integer of the raw row, whatever integer or text type the server gave it.
int64_t rawInt(const sqlda* raw, int32_t column, int32_t row) {
  // Accepts the -1 of rawColumn as well as a fixed position beyond the row, so callers need not
  // check first.
  if (column < 0 || column >= raw->sqld) return kNull;
  const sqlvar* entry = &raw->sqlvar[column];
  if (CliColumnGetIndicator(entry, row) < 0) return kNull;
  switch (entry->sqltype) {
    case CORVANE_TYPE_SMALLINT:
    case CORVANE_TYPE_INTEGER:
    case CORVANE_TYPE_BIGINT:
      return CliColumnGetInt(entry, row);
    default: {
      char text[1025];
      CliColumnGetText(entry, row, text);
      char* end = nullptr;
      // Text is parsed up to the first character that is not part of a number: "12 " gives 12.
      // When no digits are found, end still equals text and the value counts as NULL.
      long long value = std::strtoll(text, &end, 10);
      return end != text ? value : kNull;
    }
  }
}

// The counterpart of rawInt: turns the kNull marker back into a NULL in the shaped row.
void setInt(sqlvar* entry, int32_t row, int64_t value) {
  if (value == kNull) CliColumnSetNull(entry, row); else CliColumnSetInt(entry, row, value);
}

// Copies a server column found by name, or writes NULL if the server did not send it, so the
// target is set either way.
void copyNamed(sqlvar* target, int32_t row, const sqlda* raw, const char* name) {
  int32_t column = rawColumn(raw, name);
  if (column >= 0) CliColumnCopy(target, row, &raw->sqlvar[column]);
  else CliColumnSetNull(target, row);
}

// What the ODBC column descriptions say of one server type; odbc2 gives the
// date and time codes of ODBC 2.
struct TypeFacts {
  // False for a type that typeFacts has no case for. The two callers then differ: columnsRow
  // reports data type 0 and the name UNKNOWN, while specialColumnsRow reports a NULL data type and
  // keeps the server's name.
  bool known;
  int64_t dataType, size, buffer, digits, radix, sqlType, subcode, octet;
};

// Derives the ODBC description from the server's type, length and scale. Length or scale may be
// kNull, which passes through to the result. The initializers follow the member order of
// TypeFacts: known, dataType, size, buffer, digits, radix, sqlType, subcode, octet. Date and time
// widths depend on the session's pictures, so the same column can be described differently in two
// sessions.
TypeFacts typeFacts(CliSession* session, int64_t type, int64_t length, int64_t scale, bool odbc2) {
  const int64_t N = kNull;
  bool wide = session->bQELTimestamp != 0;
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return {true, 5, 5, 2, 0, 10, 5, N, N};
    case CORVANE_TYPE_INTEGER: return {true, 4, 10, 4, 0, 10, 4, N, N};
    case CORVANE_TYPE_DOUBLE: return {true, 8, 51, 8, N, 2, 8, N, N};
    case CORVANE_TYPE_DATE:
      return {true, odbc2 ? 9 : 91, CliDatePictureWidth(&session->stDatePicture), 6, N, N, 9, 1, N};
    case CORVANE_TYPE_CHAR: return {true, 1, length, length, N, N, 1, N, length};
    case CORVANE_TYPE_TIME:
      return {true, odbc2 ? 10 : 92, CliTimePictureWidth(&session->stTimePicture), 6, 0, N, 9, 2, N};
    case CORVANE_TYPE_DECIMAL: {
      // The width is computed only from a real length, since narrowing kNull to 32 bits would give
      // a meaningless number. A NULL scale counts as 0 for the width but is still reported as NULL
      // digits.
      int64_t width = length == N ? N
                                  : CliDecimalPictureWidth(&session->stDecimalPicture, static_cast<int32_t>(length),
                                                           scale == N ? 0 : static_cast<int32_t>(scale));
      return {true, 3, length, width, scale, 10, 3, N, N};
    }
    case CORVANE_TYPE_VARCHAR: return {true, 12, length, length, N, N, 12, N, length};
    // The sizes are text widths: 19 characters for date and time, a point, then the fraction, so
    // 19 + 1 + 6 = 26 or 19 + 1 + 12 = 32.
    case CORVANE_TYPE_TIMESTAMP: return {true, odbc2 ? 11 : 93, wide ? 32 : 26, 16, wide ? 12 : 6, N, 9, 3, N};
    case CORVANE_TYPE_REAL: return {true, 7, 21, 4, N, 2, 7, N, N};
    case CORVANE_TYPE_BIGINT: return {true, -5, 19, 8, 0, 10, -5, N, N};
    case CORVANE_TYPE_VARBINARY: return {true, -3, length, length, N, N, -3, N, length};
    case CORVANE_TYPE_BLOB: return {true, -4, length, length, N, N, -4, N, length};
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB: return {true, -1, length, length, N, N, -1, N, length};
    default: return {false, 0, N, N, N, N, 0, N, N};
  }
}

// Builds one column description. Names and remarks are copied by column name, and the
// type-dependent values come from typeFacts. A CatalogParameter of 2 selects the ODBC 2 date and
// time codes; in tableRow the same field controls view classification instead.
void columnsRow(CliSession* session, const CliStatement* statement, const sqlda* raw, sqlda* shaped,
                int32_t row) {
  sqlvar* out = shaped->sqlvar;
  const char* copied[] = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME"};
  for (int32_t i = 0; i < 4; ++i) copyNamed(&out[i], row, raw, copied[i]);
  TypeFacts t = typeFacts(session, rawInt(raw, rawColumn(raw, "DATA_TYPE"), row),
                          rawInt(raw, rawColumn(raw, "COLUMN_SIZE"), row),
                          rawInt(raw, rawColumn(raw, "DECIMAL_DIGITS"), row), statement->CatalogParameter == 2);
  setInt(&out[4], row, t.dataType);
  if (t.known) copyNamed(&out[5], row, raw, "TYPE_NAME"); else CliColumnSetText(&out[5], row, "UNKNOWN");
  setInt(&out[6], row, t.size);
  setInt(&out[7], row, t.buffer);
  setInt(&out[8], row, t.digits);
  setInt(&out[9], row, t.radix);
  // The query finds a NOT NULL or primary-key constraint for the column, or NULL.
  int32_t constrained = rawColumn(raw, "NULLABLE");
  // The sense is reversed against the column's name: a value in the server's NULLABLE means a
  // constraint was found, so the column is not nullable. NULL or a missing column means nullable.
  // This one flag sets both NULLABLE and IS_NULLABLE, keeping them in agreement.
  bool nullable = constrained < 0 || CliColumnGetIndicator(&raw->sqlvar[constrained], row) < 0;
  CliColumnSetInt(&out[10], row, nullable ? 1 : 0);
  copyNamed(&out[11], row, raw, "REMARKS");
  CliColumnSetNull(&out[12], row);
  setInt(&out[13], row, t.sqlType);
  setInt(&out[14], row, t.subcode);
  setInt(&out[15], row, t.octet);
  setInt(&out[16], row, rawInt(raw, rawColumn(raw, "ORDINAL_POSITION"), row));
  CliColumnSetText(&out[17], row, nullable ? "YES" : "NO");
  copyNamed(&out[18], row, raw, "DOMAIN_NAME");
  copyNamed(&out[19], row, raw, "DOMAIN_SCHEMA");
}

// Builds one row of the special-columns result. It starts from typeFacts and then adjusts three
// values, so a change made there also reaches this result unless it is overridden here.
void specialColumnsRow(CliSession* session, const CliStatement* statement, const sqlda* raw, sqlda* shaped,
                       int32_t row) {
  sqlvar* out = shaped->sqlvar;
  int64_t type = rawInt(raw, rawColumn(raw, "DATA_TYPE"), row);
  int64_t length = rawInt(raw, rawColumn(raw, "COLUMN_SIZE"), row);
  int64_t scale = rawInt(raw, rawColumn(raw, "DECIMAL_DIGITS"), row);
  TypeFacts t = typeFacts(session, type, length, scale, statement->CatalogParameter == 2);
  // Replaces the picture-based width from typeFacts with a fixed rule: precision plus 2, and one
  // more when all digits are fractional. DECIMAL(7,2) gives 9 and DECIMAL(5,5) gives 8. A NULL
  // scale cannot equal a known length, so it adds nothing.
  if (type == CORVANE_TYPE_DECIMAL && length != kNull) t.buffer = length + 2 + (length == scale ? 1 : 0);
  if (type == CORVANE_TYPE_DATE || type == CORVANE_TYPE_TIME) t.digits = kNull;
  if (!t.known) t.dataType = kNull;
  CliColumnSetInt(&out[0], row, 0);
  copyNamed(&out[1], row, raw, "COLUMN_NAME");
  setInt(&out[2], row, t.dataType);
  copyNamed(&out[3], row, raw, "TYPE_NAME");
  setInt(&out[4], row, t.size);
  setInt(&out[5], row, t.buffer);
  setInt(&out[6], row, t.digits);
  CliColumnSetInt(&out[7], row, 1);
}

// Builds one row of the type list. The server's columns are read by position: 0 is the type code,
// 1 its name, 2 a length and 3 a scale. The literal values are kept separate from those of
// typeFacts, so a change to a type's size or codes usually concerns both functions.
void typesRow(CliSession* session, const CliStatement* statement, const sqlda* raw, sqlda* shaped, int32_t row) {
  const int64_t N = kNull;
  sqlvar* out = shaped->sqlvar;
  int64_t type = rawInt(raw, 0, row);
  int64_t given = rawInt(raw, 2, row);
  int64_t givenScale = rawInt(raw, 3, row);
  // Both NULL and -1 mean that no length was given. The defaults below then apply, and the types
  // that take a length also name their CREATE_PARAMS.
  bool lengthGiven = given != N && given != -1;
  bool scaleGiven = givenScale != N && givenScale != -1;
  // True for server types 1 and 2 from version 6.2 on: 6.1 fails the test, while 6.2 and 7.0 pass.
  // It raises the decimal limit from 31 to 50.
  bool laterServer = (session->ServerType == 1 || session->ServerType == 2) &&
                     (session->ServerVersion[0] > 6 || (session->ServerVersion[0] == 6 && session->ServerVersion[1] > 1));
  int64_t ruled = laterServer ? 50 : 31;
  int64_t L = lengthGiven ? given : 4056;
  int64_t P = lengthGiven ? given : ruled;
  int64_t M = scaleGiven ? givenScale : ruled;
  bool odbc2 = statement->CatalogParameter == 2;
  bool wide = session->bQELTimestamp != 0;
  const char* quote = "'";
  const char* binary = "b'";
  const char* create = nullptr;
  bool known = true;
  // Columns 2, 3, 7 to 12 and 14 to 19, then the literal prefix and suffix.
  int64_t v[14];
  const char* prefix = nullptr;
  const char* suffix = nullptr;
  // Fills v from the start without checking the count. Each case must list exactly 14 values: a
  // shorter list leaves entries uninitialized that are still written to the row, and a longer one
  // runs past the array.
  auto set = [&](std::initializer_list<int64_t> values) {
    int32_t i = 0;
    for (int64_t value : values) v[i++] = value;
  };
  switch (type) {
    case CORVANE_TYPE_SMALLINT: set({5, 5, 1, 0, 2, 0, 0, 0, 0, 0, 5, N, 10, N}); break;
    case CORVANE_TYPE_INTEGER: set({4, 10, 1, 0, 2, 0, 0, 0, 0, 0, 4, N, 10, N}); break;
    case CORVANE_TYPE_DOUBLE: set({8, 51, 1, 0, 2, 0, 0, 0, N, N, 8, N, 2, N}); break;
    case CORVANE_TYPE_DATE:
      set({odbc2 ? 9 : 91, CliDatePictureWidth(&session->stDatePicture), 1, 0, 3, N, 0, N, N, N, 9, 1, N, N});
      prefix = suffix = quote;
      break;
    case CORVANE_TYPE_CHAR:
      set({1, L, 1, 1, 3, N, 0, N, N, N, 1, N, N, N});
      prefix = suffix = quote;
      if (!lengthGiven) create = "length";
      break;
    case CORVANE_TYPE_TIME:
      set({odbc2 ? 10 : 92, CliTimePictureWidth(&session->stTimePicture), 1, 0, 3, N, 0, N, 0, 0, 9, 2, N, N});
      prefix = suffix = quote;
      break;
    case CORVANE_TYPE_DECIMAL:
      set({3, P, 1, 0, 2, 0, 0, 0, scaleGiven ? M : 0, M, 3, N, 10, N});
      if (!lengthGiven) create = "precision,scale";
      break;
    case CORVANE_TYPE_VARCHAR:
      set({12, L, 1, 1, 3, N, 0, N, N, N, 12, N, N, N});
      prefix = suffix = quote;
      if (!lengthGiven) create = "max length";
      break;
    case CORVANE_TYPE_TIMESTAMP: {
      int64_t digits = wide ? 12 : 6;
      set({odbc2 ? 11 : 93, wide ? 32 : 26, 1, 0, 3, N, 0, N, digits, digits, 9, 3, N, digits});
      prefix = suffix = quote;
      break;
    }
    case CORVANE_TYPE_REAL: set({7, 21, 1, 0, 2, 0, 0, 0, N, N, 7, N, 2, N}); break;
    case CORVANE_TYPE_BIGINT: set({-5, 19, 1, 0, 2, 1, 0, 0, 0, 0, -5, N, 10, N}); break;
    case CORVANE_TYPE_VARBINARY:
      set({-3, 32768, 1, 0, 0, N, 0, N, N, N, -3, N, N, N});
      prefix = binary;
      suffix = quote;
      if (!lengthGiven) create = "max length";
      break;
    case CORVANE_TYPE_BLOB:
      set({-4, 2147483647, 1, 0, 0, N, 0, N, N, N, -4, N, N, N});
      prefix = binary;
      suffix = quote;
      break;
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      set({-1, 2147483647, 1, 0, 0, N, 0, N, N, N, -1, N, N, N});
      prefix = suffix = quote;
      break;
    default:
      set({0, 0, 1, 0, 0, N, 0, N, N, N, N, N, N, N});
      known = false;
      break;
  }
  if (known && raw->sqld > 1) CliColumnCopy(&out[0], row, &raw->sqlvar[1]);
  else CliColumnSetText(&out[0], row, "UNKNOWN");
  // Zero-based target of each entry in v, so v[2] goes to out[6] and v[13] to out[18]. The gaps at
  // 0, 3, 4, 5 and 12 are the text columns set separately.
  static const int32_t kNumbered[14] = {1, 2, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18};
  for (int32_t i = 0; i < 14; ++i) setInt(&out[kNumbered[i]], row, v[i]);
  setTextOrNull(&out[3], row, prefix);
  setTextOrNull(&out[4], row, suffix);
  setTextOrNull(&out[5], row, create);
  // LOCAL_TYPE_NAME keeps the server's name even for an unknown type, where TYPE_NAME says
  // UNKNOWN.
  if (raw->sqld > 1) CliColumnCopy(&out[12], row, &raw->sqlvar[1]);
  else CliColumnSetNull(&out[12], row);
}

}  // namespace

// Prepares the descriptor that CliCatalogShape later fills. Returns 0 with a null Catalog for a
// kind without a shape, and -10001 if the allocation fails.
int32_t CliCatalogResultSqlda(engapica* ca, CliSession*, CliStatement* statement) {
  // The old descriptor goes first, whatever the new kind is. Clearing the pointer keeps the early
  // returns below from leaving a freed descriptor or an earlier statement's shape on the
  // statement.
  CliSqldaFree(statement->Catalog, 1);
  statement->Catalog = nullptr;
  const ShapeColumn* columns = nullptr;
  int32_t count = 0;
  if (!shapeOf(statement->CatalogKind, &columns, &count)) return 0;
  sqlda* area = CliSqldaAlloc(count);
  if (!area) {
    CliSessionMessageSet(ca, "Memory allocation error");
    return -10001;
  }
  area->sqld = count;
  for (int32_t i = 0; i < count; ++i) {
    std::snprintf(area->sqlvar[i].sqlname, sizeof area->sqlvar[i].sqlname, "%s", columns[i].name);
    area->sqlvar[i].sqltype = columns[i].type;
    area->sqlvar[i].sqllen = columns[i].length;
  }
  statement->Catalog = area;
  return 0;
}

// Rewrites the block in statement->Output into statement->Catalog, row by row. It has to run for
// every fetched block, after CliCatalogResultSqlda has built the descriptor. Without a kind, raw
// rows or a shape it does nothing and returns 0.
int32_t CliCatalogShape(engapica* ca, CliSession* session, CliStatement* statement) {
  sqlda* raw = statement->Output;
  sqlda* shaped = statement->Catalog;
  if (!statement->CatalogKind || !raw || !shaped) return 0;
  int32_t rows = statement->RowsInBuffer;
  // An empty block still requests room for one row, so the allocation is never asked for zero
  // rows.
  int32_t result = CliRowBufferAlloc(ca, shaped, rows > 0 ? rows : 1);
  if (result < 0) return result;
  // The row functions read leading columns by position without testing for all of them. Three are
  // enough for table privileges, which copy three; the other kinds need four. A shorter row is
  // refused before any of it is read.
  if (raw->sqld < (statement->CatalogKind == 8 ? 3 : 4)) {
    CliSessionMessageSet(ca, "Internal catalog error");
    return -10000;
  }
  for (int32_t row = 0; row < rows; ++row) {
    switch (statement->CatalogKind) {
      case 1: privilegeRow(raw, shaped, row, 4); break;
      case 8: privilegeRow(raw, shaped, row, 3); break;
      case 9: tableRow(statement, raw, shaped, row); break;
      case 2: columnsRow(session, statement, raw, shaped, row); break;
      case 10: typesRow(session, statement, raw, shaped, row); break;
      case 11: specialColumnsRow(session, statement, raw, shaped, row); break;
      default: break;
    }
  }
  return 0;
}

namespace {

// The names a server's catalog reply may carry, by the form the client presents.
constexpr const char* kTextNames[] = {
    "TABLE_CAT",      "TABLE_SCHEM",   "TABLE_NAME",      "TABLE_TYPE",    "REMARKS",       "COLUMN_NAME",
    "COLUMN_DEF",     "IS_NULLABLE",   "GRANTOR",         "GRANTEE",       "PRIVILEGE",     "IS_GRANTABLE",
    "PKTABLE_CAT",    "PKTABLE_SCHEM", "PKTABLE_NAME",    "PKCOLUMN_NAME", "PK_NAME",       "FKTABLE_CAT",
    "FKTABLE_SCHEM",  "FKTABLE_NAME",  "FKCOLUMN_NAME",   "FK_NAME",       "TYPE_NAME",     "LOCAL_TYPE_NAME",
    "CREATE_PARAMS",  "LITERAL_PREFIX", "LITERAL_SUFFIX", "DOMAIN_NAME",   "DOMAIN_SCHEMA", "PROCEDURE_CAT",
    "PROCEDURE_SCHEM", "PROCEDURE_NAME", "INDEX_NAME",    "INDEX_QUALIFIER", "FILTER_CONDITION"};
constexpr const char* kCodeNames[] = {
    "DATA_TYPE",          "DECIMAL_DIGITS",   "NUM_PREC_RADIX",    "NULLABLE",        "CASE_SENSITIVE",
    "TYPE",               "SQL_DATA_TYPE",    "SQL_DATETIME_SUB",  "KEY_SEQ",         "UPDATE_RULE",
    "DELETE_RULE",        "DEFERRABILITY",    "SEARCHABLE",        "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",
    "AUTO_UNIQUE_VALUE",  "MINIMUM_SCALE",    "MAXIMUM_SCALE",     "INTERVAL_PRECISION", "PROCEDURE_TYPE",
    "SCOPE",              "PSEUDO_COLUMN",    "NON_UNIQUE",        "ORDINAL_POSITION", "NUM_INPUT_PARAMS",
    "NUM_OUTPUT_PARAMS",  "NUM_RESULT_SETS",  "COLUMN_TYPE"};
constexpr const char* kSizeNames[] = {"COLUMN_SIZE",       "BUFFER_LENGTH", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION2",
                                      "NUM_PREC_RADIX2",   "CARDINALITY",   "PAGES"};

// N is deduced from the array, so names can be added to a list without maintaining a count.
template <size_t N>
bool listed(const char* const (&names)[N], const char* name) {
  for (const char* candidate : names)
    if (strcasecmp(candidate, name) == 0) return true;
  return false;
}

bool oneOf(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (t == type) return true;
  return false;
}

// The presented type and length of a catalog column, and its presented
// name; false for a name in no list or a type its list does not take.
bool presented(const sqlvar* server, int32_t* type, int32_t* length, char* name, size_t nameSize) {
  // The label is preferred, with the underlying column name used when the label is blank. The
  // lists are searched with this full text rather than the copy in name, which may have been cut
  // to fit.
  const char* given = server->sqlname[0] ? server->sqlname : server->sqlcolumn;
  std::snprintf(name, nameSize, "%s", given);
  int32_t t = server->sqltype;
  // The NULL type is accepted here and in the text checks, so a column the server sends as untyped
  // NULL still gets the type its name calls for.
  bool integral = oneOf(t, {CORVANE_TYPE_NULL, CORVANE_TYPE_SMALLINT, CORVANE_TYPE_INTEGER, CORVANE_TYPE_BIGINT});
  if (listed(kTextNames, given)) {
    if (!oneOf(t, {CORVANE_TYPE_NULL, CORVANE_TYPE_CHAR, CORVANE_TYPE_VARCHAR, CORVANE_TYPE_INTEGER})) return false;
    *type = CORVANE_TYPE_VARCHAR;
    *length = server->sqllen;
    return true;
  }
  if (listed(kCodeNames, given)) {
    if (!integral) return false;
    *type = CORVANE_TYPE_SMALLINT;
    *length = 2;
    return true;
  }
  if (listed(kSizeNames, given)) {
    if (!integral) return false;
    // Sizes reach 2147483647 (BLOB): they keep four bytes.
    *type = CORVANE_TYPE_INTEGER;
    *length = 4;
    // The trailing 2 separates names that occur in two widths. ORDINAL_POSITION is presented as a
    // two-byte SMALLINT, while ORDINAL_POSITION2 is presented as a four-byte INTEGER, with the 2
    // cut off so the application sees the plain name. A new size name must not contain another
    // '2', because the cut is made at the first one.
    if (char* two = std::strchr(name, '2')) *two = 0;
    return true;
  }
  if (strcasecmp(given, "ASC_OR_DESC") == 0) {
    if (!oneOf(t, {CORVANE_TYPE_NULL, CORVANE_TYPE_CHAR, CORVANE_TYPE_VARCHAR})) return false;
    *type = CORVANE_TYPE_VARCHAR;
    *length = server->sqllen;
    return true;
  }
  return false;
}

}  // namespace

// Describes the server's columns in the client's descriptor and returns the number of entries
// filled, including the bookmark. Columns that do not fit in client->sqln are dropped without an
// error. A column that presented refuses ends the call with -10000, leaving sqld unchanged
// although earlier entries may already be rewritten.
int32_t CliCatalogColumnsMap(engapica* ca, CliSession*, CliStatement* statement, const sqlda* server,
                             sqlda* client) {
  int32_t room = std::max(client->sqln, 0);
  int32_t filled = 0;
  // The bookmark takes the first entry and shifts the server's columns by one. With room for 3 and
  // five server columns, the result is the bookmark and two columns.
  if (statement->bBookmark && room > 0) {
    sqlvar* mark = &client->sqlvar[0];
    std::snprintf(mark->sqlname, sizeof mark->sqlname, ".index.");
    mark->sqltype = CORVANE_TYPE_BIGINT;
    mark->sqllen = 8;
    filled = 1;
  }
  int32_t count = server ? std::max(0, std::min(server->sqld, server->sqln)) : 0;
  // These kinds keep the server's names, types and lengths. The others must pass the name lists in
  // presented.
  bool asGiven = statement->CatalogKind == 0 || statement->CatalogKind == 2 || statement->CatalogKind == 10;
  for (int32_t i = 0; i < count && filled < room; ++i, ++filled) {
    const sqlvar* from = &server->sqlvar[i];
    sqlvar* to = &client->sqlvar[filled];
    int32_t type = from->sqltype;
    int32_t length = from->sqllen;
    char name[sizeof to->sqlname];
    if (asGiven) {
      std::snprintf(name, sizeof name, "%s", from->sqlname[0] ? from->sqlname : from->sqlcolumn);
    } else if (!presented(from, &type, &length, name, sizeof name)) {
      CliSessionMessageSet(ca, "Internal catalog error");
      return -10000;
    }
    // An unnamed column is called by its one-based position among the server's columns, so the
    // bookmark does not change the number.
    if (!name[0]) std::snprintf(name, sizeof name, "%ld", static_cast<long>(i + 1));
    // The caller's arrays stay; everything else describes the column.
    int32_t* indicators = to->sqlind;
    void* data = to->sqldata;
    *to = *from;
    to->sqlind = indicators;
    to->sqldata = data;
    std::snprintf(to->sqlname, sizeof to->sqlname, "%s", name);
    to->sqltype = type;
    to->sqllen = length;
  }
  client->sqld = filled;
  return filled;
}
