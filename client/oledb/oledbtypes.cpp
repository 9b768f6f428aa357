// Type mapping, column descriptions, value sizes and fetch buffers.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "client/oledb/oledbprovider.h"

namespace {

// Translates between server and OLE DB column types and prepares the memory that rows are fetched
// into. Column data arrives in an sqlda area made by newArea, filled by the engine and released by
// DescribeResultSetFree. DescribeColumns copies it into descriptions, which FillColumnInfo turns
// into OLE DB metadata, while DescribeResultSet adds value and indicator buffers for a block of
// rows. A value has two sizes, one in the fetch buffer and one as the consumer receives it, and
// they must not be mixed.
constexpr int32_t kBool = 30, kWord = 31;

// A decimal's sqllen packs precision in the second byte and scale in the lowest: 2562 is 10 * 256
// + 2, so precision 10 and scale 2.
int32_t decimalPrecision(int32_t sqllen) { return (sqllen >> 8) & 0xFF; }
int32_t decimalScale(int32_t sqllen) { return sqllen & 0xFF; }

sqlda* newArea(int32_t n) {
  // Sized for one column more than asked, so an area for no columns is still a full allocation.
  auto* area = static_cast<sqlda*>(CliMemAlloc(int32_t(SQLDASIZE(n + 1))));
  if (area == nullptr) return nullptr;
  // Zeroing gives each column null buffer pointers, so DescribeResultSetFree can run on an area
  // whose buffers were only partly allocated.
  memset(area, 0, SQLDASIZE(n + 1));
  area->sqln = n;
  area->sqld = n;
  return area;
}

}  // namespace

DBTYPE ServerTypeToDbType(int32_t serverType) {
  switch (serverType) {
    case CORVANE_TYPE_SMALLINT: return DBTYPE_I2;
    case CORVANE_TYPE_INTEGER: return DBTYPE_I4;
    case CORVANE_TYPE_DOUBLE: return DBTYPE_R8;
    case CORVANE_TYPE_DATE: return DBTYPE_DBDATE;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR: return DBTYPE_STR;
    case CORVANE_TYPE_TIME: return DBTYPE_DBTIME;
    case CORVANE_TYPE_DECIMAL: return DBTYPE_NUMERIC;
    case CORVANE_TYPE_TIMESTAMP: return DBTYPE_DBTIMESTAMP;
    case CORVANE_TYPE_REAL: return DBTYPE_R4;
    case CORVANE_TYPE_BIGINT: return DBTYPE_I8;  // the server's BIGINT is signed
    case kBool: return DBTYPE_BOOL;
    case kWord: return DBTYPE_UI2;
    // Any type not listed is passed on as raw bytes.
    default: return DBTYPE_BYTES;
  }
}

// Not an exact inverse of ServerTypeToDbType: CHAR becomes DBTYPE_STR, which comes back as
// VARCHAR. A type without a server counterpart gives -1.
int32_t DbTypeToServerType(DBTYPE type) {
  // The mask keeps all 16 bits, so modifiers are not stripped: DBTYPE_STR with DBTYPE_BYREF is
  // 0x4081 and falls to the default.
  switch (type & 0xFFFF) {
    case DBTYPE_I2: return CORVANE_TYPE_SMALLINT;
    case DBTYPE_I4: return CORVANE_TYPE_INTEGER;
    case DBTYPE_R4: return CORVANE_TYPE_REAL;
    case DBTYPE_R8: return CORVANE_TYPE_DOUBLE;
    case DBTYPE_BSTR:
    case DBTYPE_STR:
    case DBTYPE_WSTR: return CORVANE_TYPE_VARCHAR;
    case DBTYPE_BOOL: return kBool;
    case DBTYPE_DECIMAL:
    case DBTYPE_NUMERIC: return CORVANE_TYPE_DECIMAL;
    case DBTYPE_I8:
    case DBTYPE_UI8: return CORVANE_TYPE_BIGINT;
    case DBTYPE_DBDATE: return CORVANE_TYPE_DATE;
    case DBTYPE_DBTIME: return CORVANE_TYPE_TIME;
    case DBTYPE_DBTIMESTAMP: return CORVANE_TYPE_TIMESTAMP;
    default: return -1;
  }
}

// Compares without regard to case. Null and unknown names give DBTYPE_IUNKNOWN, which no table row
// uses, so callers can tell a failed lookup from a listed type.
DBTYPE DbTypeFromName(const char* name) {
  struct Row {
    const char* name;
    DBTYPE type;
  };
  static constexpr Row kNames[] = {
      {"DBTYPE_EMPTY", 0},          {"DBTYPE_NULL", 1},         {"DBTYPE_I2", 2},          {"DBTYPE_I4", 3},
      {"DBTYPE_R4", 4},             {"DBTYPE_NUMERIC", 131},    {"DBTYPE_R8", 5},          {"DBTYPE_CY", 6},
      {"DBTYPE_DATE", 7},           {"DBTYPE_BSTR", 8},         {"DBTYPE_IDISPATCH", 9},   {"DBTYPE_ERROR", 10},
      {"DBTYPE_BOOL", 11},          {"DBTYPE_VARIANT", 12},     {"DBTYPE_DECIMAL", 14},    {"DBTYPE_UI1", 17},
      {"DBTYPE_UI4", 19},           {"DBTYPE_I8", 20},          {"DBTYPE_UI8", 21},        {"DBTYPE_GUID", 72},
      {"DBTYPE_VECTOR", 0x1000},    {"DBTYPE_RESERVED", 0x8000}, {"DBTYPE_BYTES", 128},    {"DBTYPE_STR", 129},
      {"DBTYPE_CHAR", 129},         {"DBTYPE_VARCHAR", 129},    {"DBTYPE_LONGVARCHAR", 129}, {"DBTYPE_WSTR", 130},
      {"DBTYPE_WCHAR", 130},        {"DBTYPE_WVARCHAR", 130},   {"DBTYPE_WLONGVARCHAR", 130}, {"DBTYPE_UDT", 132},
      {"DBTYPE_DBDATE", 133},       {"DBTYPE_DBTIME", 134},     {"DBTYPE_DBTIMESTAMP", 135}, {"DBTYPE_ARRAY", 0x2000},
      {"DBTYPE_BYREF", 0x4000},     {"DBTYPE_I1", 16},          {"DBTYPE_UI2", 18}};
  if (name != nullptr)
    for (const Row& r : kNames)
      if (strcasecmp(r.name, name) == 0) return r.type;
  return DBTYPE_IUNKNOWN;
}

void ColumnTypeInfo(int32_t serverType, int32_t sqllen, int32_t* length, int32_t* precision, int32_t* scale) {
  *length = sqllen;
  *scale = 0;
  switch (serverType) {
    case CORVANE_TYPE_SMALLINT: case kBool: case kWord: *precision = 5; break;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_DATE: *precision = 10; break;
    case CORVANE_TYPE_DOUBLE: *precision = 15; break;
    case CORVANE_TYPE_CHAR: case CORVANE_TYPE_VARCHAR: *precision = sqllen; break;
    case CORVANE_TYPE_TIME: *precision = 8; break;
    case CORVANE_TYPE_DECIMAL: {
      // The length counts the decimal as text: digits, sign and point, plus a leading zero when
      // all digits are decimals. Precision 10 with scale 2 gives 12, as in -12345678.90; precision
      // 5 with scale 5 gives 8, as in -0.12345.
      int32_t p = decimalPrecision(sqllen), s = decimalScale(sqllen);
      *precision = p;
      *scale = s;
      *length = p + 2 + (s == p ? 1 : 0);
      break;
    }
    case CORVANE_TYPE_TIMESTAMP: *precision = 26, *scale = 6; break;
    case CORVANE_TYPE_REAL: *precision = 7; break;
    case CORVANE_TYPE_BIGINT: *precision = 19; break;
    default: *precision = 0; break;
  }
}

// On success the caller owns the array, which comes from CliMemAlloc. On failure it gets null and
// a count of 0.
int32_t DescribeColumnsFromSqlda(const sqlda* area, ColumnDescription** descriptions, int32_t* count) {
  *descriptions = nullptr;
  *count = 0;
  if (area == nullptr) return -1;
  int32_t n = area->sqln > 0 ? area->sqln : 0;
  // At least one element is allocated, so a result without columns still returns a pointer that is
  // not null.
  auto* out = static_cast<ColumnDescription*>(CliMemAlloc(int32_t(sizeof(ColumnDescription)) * (n > 0 ? n : 1)));
  if (out == nullptr) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const sqlvar& v = area->sqlvar[i];
    ColumnDescription& d = out[i];
    memset(&d, 0, sizeof d);
    snprintf(d.name, sizeof d.name, "%s", v.sqlname);
    d.serverType = v.sqltype;
    ColumnTypeInfo(v.sqltype, v.sqllen, &d.length, &d.precision, &d.scale);
    // OLE DB numbers columns from 1 and keeps 0 for the bookmark column.
    d.ordinal = i + 1;
  }
  *descriptions = out;
  *count = n;
  return 0;
}

// ca->nColumns must already hold the query's column count, as it sets the size of the area. The
// descriptions are copies, so the area is freed on success and failure alike.
int32_t DescribeColumns(uint32_t queryId, engapica* ca, ColumnDescription** descriptions, int32_t* count) {
  *descriptions = nullptr;
  *count = 0;
  int32_t n = ca->nColumns > 0 ? ca->nColumns : 0;
  sqlda* area = newArea(n);
  if (area == nullptr) return -1;
  int32_t rc = EngApiDescribeColumns(ca, queryId, area);
  if (rc >= 0 && DescribeColumnsFromSqlda(area, descriptions, count) < 0) rc = -1;
  DescribeResultSetFree(area);
  return rc;
}

void FillColumnInfo(const ColumnDescription& d, DBCOLUMNINFO* info) {
  info->iOrdinal = DBORDINAL(d.ordinal);
  info->wType = ServerTypeToDbType(d.serverType);
  bool scaled = d.serverType == CORVANE_TYPE_DATE || d.serverType == CORVANE_TYPE_TIME ||
                d.serverType == CORVANE_TYPE_DECIMAL || d.serverType == CORVANE_TYPE_TIMESTAMP;
  // 255 is how OLE DB says that precision or scale does not apply to a type.
  info->bPrecision = scaled ? BYTE(d.precision) : 255;
  info->bScale = scaled ? BYTE(d.scale) : 255;
  info->ulColumnSize = DbTypeColumnSize(info->wType, d.length);
  // Decimal counts as variable here although its consumer size is constant, so it does not get the
  // fixed length flag.
  bool variable = d.serverType == CORVANE_TYPE_CHAR || d.serverType == CORVANE_TYPE_DECIMAL ||
                  d.serverType == CORVANE_TYPE_VARCHAR;
  info->dwFlags = DBCOLUMNFLAGS_WRITEUNKNOWN | DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL |
                  (variable ? DBCOLUMNFLAGS(0) : DBCOLUMNFLAGS(DBCOLUMNFLAGS_ISFIXEDLENGTH));
}

DBLENGTH DbTypeColumnSize(DBTYPE type, int32_t length) {
  switch (type) {
    // Room for the terminator: a length of 10 gives 11. ConsumerValueSize adds the same byte, and
    // the two must agree.
    case DBTYPE_STR: return DBLENGTH(length) + 1;
    // The size of DB_NUMERIC: one byte each for precision, scale and sign, then 16 for the value.
    case DBTYPE_NUMERIC: return 19;
    case DBTYPE_DBDATE:
    case DBTYPE_DBTIME: return 6;
    case DBTYPE_DBTIMESTAMP: return 16;
    default: return DBLENGTH(length > 0 ? length : 0);
  }
}

// Bytes one value takes in the fetch buffer. DescribeResultSet multiplies this by the rows per
// block, so a size that is too small would let a fetch write past the buffer.
int32_t FetchValueSize(const sqlvar& v) {
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT: case kBool: case kWord: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_TIME: return 12;
    case CORVANE_TYPE_DECIMAL: {
      int32_t p = decimalPrecision(v.sqllen);
      return p + 2 + (p == decimalScale(v.sqllen) ? 1 : 0);
    }
    // Four bytes more than the text, rounded up to a multiple of four: length 10 gives 17 & ~3 =
    // 16, and length 4 gives 8.
    case CORVANE_TYPE_VARCHAR: return (v.sqllen + 7) & ~3;
    case CORVANE_TYPE_TIMESTAMP: return 28;
    default: return v.sqllen;
  }
}

// Bytes one value takes in the consumer's form. Dates and times shrink from 12 to 6, while a
// decimal changes from text to the 19 bytes of DB_NUMERIC.
int32_t ConsumerValueSize(const sqlvar& v) {
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT: case kBool: case kWord: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_TIME: return 6;
    case CORVANE_TYPE_CHAR: case CORVANE_TYPE_VARCHAR: return v.sqllen + 1;
    case CORVANE_TYPE_DECIMAL: return 19;
    case CORVANE_TYPE_TIMESTAMP: return 16;
    default: return v.sqllen;
  }
}

// Describes the query's columns and allocates buffers for one block of rows. On success the caller
// owns the area and releases it with DescribeResultSetFree; on failure everything is freed here
// and *result stays null.
int32_t DescribeResultSet(uint32_t queryId, engapica* ca, int64_t requestedRows, sqlda** result,
                          int64_t* rowsPerBlock) {
  *result = nullptr;
  *rowsPerBlock = 0;
  // Read before the describe call, which works on the same record; BlockRows needs the value from
  // before and the one from after.
  int64_t suggested = ca->nRows;
  int32_t n = ca->nColumns > 0 ? ca->nColumns : 0;
  sqlda* area = newArea(n);
  if (area == nullptr) return -1;
  int32_t rc = EngApiDescribeColumns(ca, queryId, area);
  if (rc < 0) {
    DescribeResultSetFree(area);
    return rc;
  }
  int64_t rowSize = 0;
  // A column whose size is negative adds nothing to the row size.
  for (int32_t i = 0; i < n; ++i) rowSize += FetchValueSize(area->sqlvar[i]) > 0 ? FetchValueSize(area->sqlvar[i]) : 0;
  if (suggested == -1 && ca->nRows == 0) ca->nRows = 1;
  int64_t rows = BlockRows(suggested, ca->nRows, requestedRows, rowSize);
  for (int32_t i = 0; i < n; ++i) {
    sqlvar& v = area->sqlvar[i];
    int64_t bytes = rows * (FetchValueSize(v) > 0 ? FetchValueSize(v) : 0);
    // Allocation sizes are 32 bits wide, so the 64-bit products are checked before the casts. The
    // indicators alone, 4 bytes a row, pass the limit from 536870912 rows on.
    if (bytes > INT32_MAX || rows * 4 > INT32_MAX) {
      DescribeResultSetFree(area);
      return -1;
    }
    // A column of size 0 still gets one byte, so a null pointer here always means that memory ran
    // out.
    v.sqldata = CliMemAlloc(int32_t(bytes > 0 ? bytes : 1));
    v.sqlind = static_cast<int32_t*>(CliMemAlloc(int32_t(rows * 4)));
    if (v.sqldata == nullptr || v.sqlind == nullptr) {
      DescribeResultSetFree(area);
      return -1;
    }
  }
  *result = area;
  *rowsPerBlock = rows;
  return rc;
}

// Starts from the suggested count, or the described one when that is -1, then lowers it to the
// request and to what fits in a block. Suggested 500 and requested 100 give 100 if the block has
// room; a request of 0 or less sets no limit.
int64_t BlockRows(int64_t suggested, int64_t described, int64_t requested, int64_t rowSize) {
  int64_t rows = suggested;
  if (suggested == -1) rows = described == 0 ? 1 : described;
  if (requested > 0 && requested < rows) rows = requested;
  // A row wider than the block makes the division 0, which the return below raises to 1.
  if (rowSize > 0 && rows > kOleDbBlockBytes / rowSize) rows = kOleDbBlockBytes / rowSize;
  // At least one row: a block of none would be fetched for ever.
  return rows < 1 ? 1 : rows;
}

void DescribeResultSetFree(sqlda* area) {
  if (area == nullptr) return;
  // The loop trusts sqln, so it must stay the column count that newArea stored.
  for (int32_t i = 0; i < area->sqln; ++i) {
    CliMemFree(area->sqlvar[i].sqldata);
    CliMemFree(area->sqlvar[i].sqlind);
  }
  CliMemFree(area);
}
