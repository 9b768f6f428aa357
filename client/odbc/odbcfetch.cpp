// The read side of a result set: rowsets from the client library into the
// bound buffers with their status entries and row counts, one column of the
// current row through a temporary binding, and the current row's position.
// A row is marked an error only when its own conversion failed; a fetch
// that delivered rows never answers SQL_NO_DATA; once the statement's row
// limit cut the rows, the result simply has no more.
#include "client/odbc/odbcdriver.h"

namespace {

OdbcStatement* odbcfetchStatementOf(SQLHSTMT handle) {
  return RegistryCheck(handle, SQL_HANDLE_STMT) ? static_cast<OdbcStatement*>(handle) : nullptr;
}

bool odbc2(const OdbcStatement* stmt) {
  return stmt->Environment && stmt->Environment->OdbcVersion == SQL_OV_ODBC2;
}

// Every column of the rowset starts over: large values from their first
// byte, texts read in pieces from their first character.
void restartColumns(OdbcStatement* stmt) {
  OdbcDescriptor* ird = stmt->Ird;
  int32_t count = stmt->ResultSqlda ? stmt->ResultSqlda->sqld : 0;
  for (int32_t i = 0; i < count; ++i)
    if (DescRecord* r = DescRecordPeek(ird, i)) r->LongDataOffset = 0;
  stmt->LongDataFilled = stmt->LongDataConsumed = 0;
  stmt->LongDataColumn = -1;
  stmt->GetDataColumn = -1;
}

// The checks every reading call makes after the lock: HY010, 24000.
bool readable(StatementCall& call, SQLRETURN* rc) {
  OdbcStatement* stmt = call.stmt;
  if (stmt->AsyncState != 0 || stmt->QueryId == 0) {
    *rc = call.fail(kStateHY010);
    return false;
  }
  if (stmt->ResultColumnCount <= 0) {
    *rc = call.fail(kState24000);
    return false;
  }
  return true;
}

bool knownOrientation(int32_t orientation) {
  return (orientation >= SQL_FETCH_NEXT && orientation <= SQL_FETCH_RELATIVE) ||
         orientation == SQL_FETCH_BOOKMARK;
}

// The fetch call under way, for the conversion's rules.
struct CurrentFunction {
  CurrentFunction(OdbcStatement* s, int32_t code) : stmt(s) { stmt->CurrentFunction = code; }
  ~CurrentFunction() { stmt->CurrentFunction = 0; }
  CurrentFunction(const CurrentFunction&) = delete;
  CurrentFunction& operator=(const CurrentFunction&) = delete;
  OdbcStatement* stmt;
};


constexpr uint32_t kState01S06 = OdbcPack("01S06");
constexpr int64_t kUnknownStart = -2;  // after the last rows of a result of unknown size

// The result's last row, from the row count of the execution and the row
// limit when nothing better is known yet; -1 when unknown.
int64_t lastRow(const OdbcStatement* stmt) {
  int64_t last = stmt->LastResultRow;
  if (last < 0 && stmt->RowCount >= 0) last = stmt->RowCount;
  if (last >= 0 && stmt->MaxRows > 0 && last > stmt->MaxRows) last = stmt->MaxRows;
  return last;
}

// Where a fetch's rowset starts, by the rules of a static cursor.
struct Target {
  enum Kind { kRows, kBeforeStart, kAfterEnd, kLastRows, kUnknownCount, kRefused };
  Kind kind = kRows;
  int64_t first = 0;
  bool overlapsStart = false;  // moved back to row 1 short of a whole rowset
};

Target rows(int64_t first) { return {Target::kRows, first, false}; }

Target absolute(int64_t k, int64_t last, int32_t rowset) {
  if (k > 0) return rows(k);
  if (k == 0) return {Target::kBeforeStart};
  if (last < 0) return {Target::kUnknownCount};
  if (-k <= last) return rows(last + k + 1);
  if (-k > rowset) return {Target::kBeforeStart};
  return {Target::kRows, 1, true};
}

Target targetRowset(const OdbcStatement* stmt, int32_t orientation, int64_t offset, int32_t rowset,
                    int32_t previousRows) {
  int64_t start = stmt->RowsetStart;
  int64_t last = lastRow(stmt);
  bool before = start == 0, after = start == kAfterEnd;
  switch (orientation) {
    case SQL_FETCH_NEXT:
      if (before) return rows(1);
      if (after || start == kUnknownStart) return {Target::kAfterEnd};
      return rows(start + (previousRows > 0 ? previousRows : 1));
    case SQL_FETCH_FIRST: return rows(1);
    case SQL_FETCH_LAST:
      if (last < 0) return {Target::kLastRows};
      return rows(last > rowset ? last - rowset + 1 : 1);
    case SQL_FETCH_PRIOR:
      if (before || start == 1) return {Target::kBeforeStart};
      if (after) {
        if (last < 0) return {Target::kLastRows};
        return last >= rowset ? rows(last - rowset + 1) : Target{Target::kRows, 1, true};
      }
      if (start == kUnknownStart) return {Target::kUnknownCount};
      return start > rowset ? rows(start - rowset) : Target{Target::kRows, 1, true};
    case SQL_FETCH_ABSOLUTE: return absolute(offset, last, rowset);
    case SQL_FETCH_RELATIVE:
      if ((before && offset > 0) || (after && offset < 0)) return absolute(offset, last, rowset);
      if (before) return {Target::kBeforeStart};
      if (after) return {Target::kAfterEnd};
      if (start == kUnknownStart) return {Target::kUnknownCount};
      if (start + offset >= 1) return rows(start + offset);
      if (start == 1 || -offset > rowset) return {Target::kBeforeStart};
      return {Target::kRows, 1, true};
    default: return {Target::kRefused};
  }
}

}  // namespace

SQLRETURN FetchRowset(DiagArea* area, OdbcStatement* stmt, int32_t orientation, int64_t offset) {
  int32_t previousRows = stmt->RowsFetched;
  stmt->RowsFetched = 0;
  stmt->CurrentRow = 0;
  OdbcDescriptor* ird = stmt->Ird;
  OdbcDescriptor* ard = stmt->CurrentArd;
  if (!stmt->ResultSqlda) {
    stmt->ResultSqlda = SqldaFromIrd(area, ird, 0);
    stmt->RowsHeld = 0;
    if (!stmt->ResultSqlda) return SQL_ERROR;
  }
  int32_t rowset = ard->ArraySize > 0 ? ard->ArraySize : 1;
  if (stmt->CurrentFunction == kApiFetch && odbc2(stmt)) rowset = 1;
  sqlda* rows = stmt->ResultSqlda;
  if (rowset != stmt->RowsHeld) {
    if (SqldaSetRowCapacity(area, rows, rowset) < 0) {
      stmt->RowsHeld = 0;
      return SQL_ERROR;
    }
    stmt->RowsHeld = rows->sqlrows;
  }
  restartColumns(stmt);
  Target target = targetRowset(stmt, orientation, offset, rowset, previousRows);
  if (target.kind == Target::kRefused) {
    DiagPostState(area, kStateHY106);
    return SQL_ERROR;
  }
  if (target.kind == Target::kUnknownCount) {
    DiagPostText(area, kStateHY000, nullptr, "Unknown number of rows in resultset");
    return SQL_ERROR;
  }
  if (target.overlapsStart)
    DiagPostText(area, kState01S06, nullptr,
                 "Attempt to fetch before the result set returned the first rowset");
  SQLUSMALLINT* status = ird->ArrayStatusPtr;
  SQLRETURN result = SQL_SUCCESS;
  int32_t fetched = 0;
  int64_t first = target.first;
  int64_t last = lastRow(stmt);
  if (target.kind == Target::kRows && stmt->MaxRows > 0 && first > stmt->MaxRows)
    target.kind = Target::kAfterEnd;
  if (target.kind == Target::kRows && last >= 0 && first > last) target.kind = Target::kAfterEnd;
  if (target.kind == Target::kBeforeStart || target.kind == Target::kAfterEnd) {
    // Outside the result: nothing to ask for.
    stmt->RowsetStart = target.kind == Target::kBeforeStart ? 0 : kAfterEnd;
    result = SQL_NO_DATA;
  } else {
    int32_t want = rowset;
    if (target.kind == Target::kRows && stmt->MaxRows > 0 && stmt->MaxRows - first + 1 < want)
      want = int32_t(stmt->MaxRows - first + 1);
    // Never past a known end, where the client library lets its rows go.
    if (target.kind == Target::kRows && last >= 0 && last - first + 1 < want)
      want = int32_t(last - first + 1);
    // The client library counts from the last row it delivered: the driver
    // asks for the next rows only while that is where the rowset starts.
    uint32_t direction = 4;
    if (target.kind == Target::kLastRows) direction = 3, first = 0;
    else if (first == stmt->ClientNextRow) direction = 0, first = 0;
    int32_t raw = 0;
    int32_t rc = BridgeFetch(area, stmt, rows, direction, first, uint32_t(want), &raw);
    stmt->ClientNextRow = 0;
    if (rc < 0) {
      result = SQL_ERROR;
    } else {
      fetched = raw == 100 ? 0 : rows->sqlrows;
      if (target.kind == Target::kLastRows) {
        // The last rows of a result whose size the driver was not told.
        stmt->RowsetStart = fetched < want ? 1 : kUnknownStart;
        if (fetched < want) stmt->LastResultRow = fetched;
      } else {
        stmt->RowsetStart = fetched > 0 ? target.first : kAfterEnd;
        if (fetched > 0) stmt->ClientNextRow = target.first + fetched;
        // Fewer rows than asked for (or the row limit's cut) end the result.
        if (fetched < want || raw == 99) stmt->LastResultRow = target.first + fetched - 1;
      }
      if (fetched == 0) result = SQL_NO_DATA;
    }
  }
  stmt->RowsFetched = fetched;
  if (status)
    for (int32_t j = 0; j < rowset; ++j) status[j] = j < fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
  if (fetched > 0 && !status) {
    for (int32_t n = 0; n < rows->sqld; ++n) {
      if (ConvertColumnToC(area, stmt, n, 0, fetched) == SQL_ERROR) {
        result = SQL_ERROR;
        break;
      }
    }
  } else if (fetched > 0) {
    // With a status array the rows that convert are delivered whole and
    // only the rows that failed say so.
    int32_t failed = 0;
    for (int32_t n = 0; n < rows->sqld; ++n) {
      for (int32_t start = 0; start < fetched;) {
        stmt->CurrentRow = start;
        SQLRETURN rc = ConvertColumnToC(area, stmt, n, start, fetched - start, status + start);
        if (rc != SQL_ERROR) break;
        int32_t j = start;
        while (j < fetched && status[j] != SQL_ROW_ERROR) ++j;
        if (j == fetched) {  // the column as a whole failed
          for (j = start; j < fetched; ++j) status[j] = SQL_ROW_ERROR;
        }
        start = j + 1;
      }
    }
    stmt->CurrentRow = 0;
    for (int32_t j = 0; j < fetched; ++j) failed += status[j] == SQL_ROW_ERROR;
    if (failed == fetched) result = SQL_ERROR;
  }
  if (ird->RowsProcessedPtr) *ird->RowsProcessedPtr = SQLULEN(fetched);
  return result;
}

namespace {

// SQLFetch, SQLFetchScroll and SQLExtendedFetch: the checks and the locks.
SQLRETURN fetchCall(SQLHSTMT handle, int32_t function, int32_t orientation, int64_t offset,
                    SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  OdbcStatement* stmt = odbcfetchStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  SQLRETURN rc = SQL_SUCCESS;
  if (!readable(call, &rc)) return rc;
  // A forward-only cursor moves forward only.
  if (!knownOrientation(orientation) ||
      (orientation != SQL_FETCH_NEXT && stmt->CursorType == SQL_CURSOR_FORWARD_ONLY))
    return call.fail(kStateHY106);
  DescriptorLock ird(stmt->Ird), ard(stmt->CurrentArd);
  CurrentFunction current(stmt, function);
  if (function != kApiExtendedFetch) return call.finish(FetchRowset(call.area(), stmt, orientation, offset));
  OdbcDescriptor* d = stmt->Ird;
  SQLULEN* processed = d->RowsProcessedPtr;
  SQLUSMALLINT* statuses = d->ArrayStatusPtr;
  d->RowsProcessedPtr = rowCount;
  d->ArrayStatusPtr = rowStatus;
  rc = FetchRowset(call.area(), stmt, orientation, offset);
  d->RowsProcessedPtr = processed;
  d->ArrayStatusPtr = statuses;
  return call.finish(rc);
}

}  // namespace

SQLRETURN OdbcFetch(SQLHSTMT handle) {
  return fetchCall(handle, kApiFetch, SQL_FETCH_NEXT, 0, nullptr, nullptr);
}

SQLRETURN OdbcFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
  return fetchCall(handle, kApiFetchScroll, orientation, offset, nullptr, nullptr);
}

SQLRETURN OdbcExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset,
                            SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  return fetchCall(handle, kApiExtendedFetch, orientation, offset, rowCount, rowStatus);
}

SQLRETURN OdbcGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                      SQLLEN bufferLength, SQLLEN* indicator) {
  OdbcStatement* stmt = odbcfetchStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  SQLRETURN rc = SQL_SUCCESS;
  if (!readable(call, &rc)) return rc;
  int32_t type = MapCTypeOdbc2(stmt, cType);
  if (type != SQL_ARD_TYPE && !IsValidCType(type)) return call.fail(kStateHY003);
  if (!stmt->ResultSqlda) return call.fail(kStateHY010);
  if (stmt->CurrentRow < 0 || stmt->CurrentRow >= stmt->RowsFetched)
    return call.finish(SQL_NO_DATA);
  OdbcDescriptor* ard = stmt->CurrentArd;
  OdbcDescriptor* ird = stmt->Ird;
  // The fetch calls' order (IRD, then ARD), so that no two calls invert it.
  DescriptorLock heldIrd(ird), heldArd(ard);
  DescRecord* source = DescRecordPeek(ird, column);
  if (!source || column >= stmt->ResultSqlda->sqld) return call.fail(kState07009);
  DescRecord* a = DescRecordPeek(ard, column);
  bool temporary = a == nullptr;
  if (temporary && type == SQL_ARD_TYPE) return call.fail(kStateHY003);
  if (temporary) {
    a = DescRecordGet(ard, column);
    if (!a) return call.fail(kStateHY001);
  }
  if (type == SQL_ARD_TYPE) type = a->ConciseType;
  if (type == SQL_C_DEFAULT) type = DefaultCType(source->ConciseType);
  // A text read in pieces goes on where the last call on it stopped; a
  // call on another column starts that column over.
  if (stmt->GetDataColumn != column) {
    if (source->ServerType != CORVANE_TYPE_CLOB && source->ServerType != CORVANE_TYPE_UDCLOB &&
        source->ServerType != CORVANE_TYPE_BLOB)
      source->LongDataOffset = 0;
    stmt->GetDataColumn = column;
  }
  DescRecord saved = *a;
  int64_t bindType = ard->BindType;
  DescRecordSetCType(a, type);
  a->DataPtr = value;
  a->IndicatorPtr = indicator;
  a->OctetLengthPtr = indicator;
  a->OctetLength = bufferLength;
  int64_t length = bufferLength > 2147483647 ? 2147483647 : bufferLength;
  if (type == SQL_C_CHAR) length -= 1;
  if (type == SQL_C_WCHAR) length -= 2;
  if (type != SQL_C_BINARY) a->Length = int32_t(length < 0 ? 0 : length);
  a->State = kRecordBound;
  ard->BindType = 0;
  {
    CurrentFunction current(stmt, kApiGetData);
    rc = ConvertColumnToC(call.area(), stmt, column, 0, 1);
  }
  ard->BindType = bindType;
  if (temporary)
    DescRecordFree(ard, column);
  else
    *a = saved;
  return call.finish(rc);
}

SQLRETURN OdbcSetPos(SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation,
                     SQLUSMALLINT lockType) {
  (void)lockType;
  OdbcStatement* stmt = odbcfetchStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  SQLRETURN rc = SQL_SUCCESS;
  if (!readable(call, &rc)) return rc;
  if (operation == SQL_REFRESH || operation == SQL_UPDATE || operation == SQL_DELETE)
    return call.fail(kStateHYC00);
  if (operation != SQL_POSITION) return call.fail(kStateHY092);
  DescriptorLock ird(stmt->Ird);
  if (!stmt->ResultSqlda) return call.fail(kStateHY010);
  if (row < 1 || row > SQLSETPOSIROW(stmt->RowsFetched < 0 ? 0 : stmt->RowsFetched))
    return call.fail(kStateHY107);
  stmt->CurrentRow = int32_t(row - 1);
  restartColumns(stmt);
  return call.finish(SQL_SUCCESS);
}
