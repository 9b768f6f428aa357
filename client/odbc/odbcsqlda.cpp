// The client-side descriptor areas as the driver builds them: allocation,
// row buffers sized for a rowset, and the rebuild of a result area from the
// IRD when a fetch finds none.
#include <cstring>

#include "client/odbc/odbcdriver.h"

// Returns a zero-filled area with room for n entries, or null when n is negative, the size does
// not fit the int32_t that CliMemAlloc takes, or the allocation fails. sqld stays 0, so the loops
// bounded by it visit no entry until the caller sets it.
sqlda* SqldaNew(int32_t n) {
  if (n < 0) return nullptr;
  size_t size = SQLDASIZE(n);
  if (size > size_t(INT32_MAX)) return nullptr;
  auto* area = static_cast<sqlda*>(CliMemAlloc(int32_t(size)));
  if (!area) return nullptr;
  std::memset(static_cast<void*>(area), 0, size);
  area->sqln = n;
  return area;
}

// With freeBuffers the walk covers sqln, the capacity, not sqld, so buffers of entries beyond the
// described count are released too.
void SqldaFree(sqlda* area, bool freeBuffers) {
  if (!area) return;
  if (freeBuffers) {
    for (int32_t i = 0; i < area->sqln; ++i) {
      CliMemFree(area->sqlvar[i].sqldata);
      CliMemFree(area->sqlvar[i].sqlind);
    }
  }
  CliMemFree(area);
}

// Bytes one row of a column takes in sqldata. 0 stands for an unknown type or for a length that
// yields no width.
int32_t SqldaRowWidth(int32_t serverType, int32_t sqllen) {
  switch (serverType) {
    case CORVANE_TYPE_NULL:
      return 1;
    case CORVANE_TYPE_SMALLINT:
      return 2;
    case CORVANE_TYPE_INTEGER:
    case CORVANE_TYPE_REAL:
      return 4;
    case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_BIGINT:
      return 8;
    case CORVANE_TYPE_DATE:
    case CORVANE_TYPE_TIME:
      return 12;
    case CORVANE_TYPE_TIMESTAMP:
      return 28;
    case CORVANE_TYPE_QELTIMESTAMP:
      return 32;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      return sqllen > 0 ? sqllen : 0;
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY:
      // Room for sqllen plus 4 bytes, rounded up to a multiple of 4: a length of 10 gives 17 & ~3
      // = 16, and 0 gives 4. The upper bound keeps the addition from overflowing.
      return sqllen >= 0 && sqllen <= INT32_MAX - 7 ? (sqllen + 7) & ~3 : 0;
    case CORVANE_TYPE_DECIMAL: {
      // sqllen packs precision in its second byte and scale in its lowest. 2562 is precision 10,
      // scale 2, hence 12 bytes; precision 5 with scale 5 takes 5 + 2 + 1 = 8.
      int32_t precision = (sqllen >> 8) & 0xFF, scale = sqllen & 0xFF;
      return precision + 2 + (precision == scale ? 1 : 0);
    }
    default:
      return 0;
  }
}

namespace {

// Probes with length 1, because a real length of 0 would make a known type such as CHAR look
// unknown.
bool knownServerType(int32_t type) {
  return type == CORVANE_TYPE_NULL || SqldaRowWidth(type, 1) > 0;
}

}  // namespace

// Replaces the buffers of the described columns with zeroed ones for count rows; old contents are
// lost. Returns 0, or -1 with a diagnostic posted.
int32_t SqldaSetRowCapacity(DiagArea* area, sqlda* rows, int32_t count) {
  if (count == rows->sqlrows) return 0;
  if (count < 0) count = 0;
  for (int32_t i = 0; i < rows->sqld && i < rows->sqln; ++i) {
    sqlvar& v = rows->sqlvar[i];
    if (!knownServerType(v.sqltype)) {
      DiagPost(area, kStateHY004, nullptr, nullptr, i);
      return -1;
    }
    CliMemFree(v.sqldata);
    CliMemFree(v.sqlind);
    // Cleared at once, so an error return further down leaves no freed pointer for SqldaFree to
    // release again.
    v.sqldata = nullptr;
    v.sqlind = nullptr;
    // Multiplied in 64 bits: a 40000-byte column by 100000 rows is 4,000,000,000, which would
    // overflow int32_t and is refused below.
    int64_t bytes = int64_t(SqldaRowWidth(v.sqltype, v.sqllen)) * count;
    int64_t indicators = int64_t(sizeof(int32_t)) * count;
    if (bytes > INT32_MAX || indicators > INT32_MAX) {
      DiagPostState(area, kStateHY001);
      return -1;
    }
    // Zero rows still get a block, so a pointer never stands for "no buffer".
    v.sqldata = CliMemAlloc(bytes > 0 ? int32_t(bytes) : 1);
    v.sqlind = static_cast<int32_t*>(CliMemAlloc(indicators > 0 ? int32_t(indicators) : 1));
    if (!v.sqldata || !v.sqlind) {
      DiagPostState(area, kStateHY001);
      return -1;
    }
    std::memset(v.sqldata, 0, size_t(bytes));
    std::memset(v.sqlind, 0, size_t(indicators));
  }
  rows->sqlrows = count;
  return 0;
}

// Touches indicators only; data blocks keep their bytes, and a column without an indicator block
// is skipped.
void SqldaMarkAllNull(sqlda* area) {
  // -1 is every bit set.
  size_t bytes = sizeof(int32_t) * size_t(area->sqlrows > 0 ? area->sqlrows : 0);
  for (int32_t i = 0; i < area->sqld && i < area->sqln; ++i)
    if (int32_t* ind = area->sqlvar[i].sqlind) std::memset(ind, 0xFF, bytes);
}

// Entry i describes record i, with record 0 included, hence count + 1 entries. The area comes back
// without row buffers, which SqldaSetRowCapacity adds, and the caller owns it.
sqlda* SqldaFromIrd(DiagArea* area, OdbcDescriptor* ird, int32_t qelTimestamp) {
  int32_t count = ird->Count;
  sqlda* rows = SqldaNew(count + 1);
  if (!rows) {
    DiagPostState(area, kStateHY001);
    return nullptr;
  }
  for (int32_t i = 0; i <= count; ++i) {
    const DescRecord* r = DescRecordPeek(ird, i);
    if (!r) {
      DiagPost(area, kState07001, nullptr, nullptr, i);
      SqldaFree(rows, false);
      return nullptr;
    }
    sqlvar& v = rows->sqlvar[i];
    switch (r->ConciseType) {
      case SQL_UNKNOWN_TYPE:
        v.sqltype = CORVANE_TYPE_NULL, v.sqllen = 1;
        break;
      case SQL_CHAR:
        v.sqltype = CORVANE_TYPE_CHAR, v.sqllen = r->Length;
        break;
      case SQL_DECIMAL:
        // The packing SqldaRowWidth undoes: precision 10, scale 2 becomes 2562. The remainder
        // keeps precision within its byte.
        v.sqltype = CORVANE_TYPE_DECIMAL, v.sqllen = (r->Precision % 256) * 256 + r->Scale;
        break;
      case SQL_INTEGER:
        v.sqltype = CORVANE_TYPE_INTEGER, v.sqllen = 4;
        break;
      case SQL_SMALLINT:
        v.sqltype = CORVANE_TYPE_SMALLINT, v.sqllen = 2;
        break;
      case SQL_REAL:
        v.sqltype = CORVANE_TYPE_REAL, v.sqllen = 4;
        break;
      case SQL_DOUBLE:
        v.sqltype = CORVANE_TYPE_DOUBLE, v.sqllen = 8;
        break;
      case SQL_VARCHAR:
        v.sqltype = CORVANE_TYPE_VARCHAR, v.sqllen = r->Length;
        break;
      case SQL_TYPE_DATE:
        v.sqltype = CORVANE_TYPE_DATE, v.sqllen = 12;
        break;
      case SQL_TYPE_TIME:
        v.sqltype = CORVANE_TYPE_TIME, v.sqllen = 12;
        break;
      case SQL_TYPE_TIMESTAMP:
        v.sqltype = qelTimestamp ? CORVANE_TYPE_QELTIMESTAMP : CORVANE_TYPE_TIMESTAMP;
        v.sqllen = qelTimestamp ? 32 : 28;
        break;
      case SQL_BIGINT:
        v.sqltype = CORVANE_TYPE_BIGINT, v.sqllen = 8;
        break;
      case SQL_VARBINARY:
        v.sqltype = CORVANE_TYPE_VARBINARY, v.sqllen = r->Length;
        break;
      case SQL_LONGVARCHAR:
      case SQL_LONGVARBINARY:
        // The reference's own type and size, kept from the description.
        if (r->ServerType == CORVANE_TYPE_BLOB || r->ServerType == CORVANE_TYPE_CLOB ||
            r->ServerType == CORVANE_TYPE_UDCLOB) {
          v.sqltype = r->ServerType, v.sqllen = r->ServerLength;
          break;
        }
        // A long type whose server type is none of the three is refused like an unmapped one.
        [[fallthrough]];
      default:
        DiagPostState(area, kStateHY001);
        SqldaFree(rows, false);
        return nullptr;
    }
    v.sqlflags = r->Nullable == SQL_NULLABLE ? NULLABLE : 0;
  }
  rows->sqld = count + 1;
  return rows;
}
