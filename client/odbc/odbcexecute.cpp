// Preparing and executing statements: escape translation, prepare or
// syntax check by the statement's form, parameter sets converted into the
// parameter area and sent in one request, data at execution, the statement
// resets and SQLCancel. Every core returns 0, 99 (data owed) or -1 with its
// record posted; the implementations add the call frame.
#include <strings.h>

#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"

namespace {

// Nonzero from startRun until pollRun hands the result over, so a run whose worker has already
// finished still counts as busy until the application polls for it.
bool odbcexecute_busy(const OdbcStatement* stmt) {
  return __atomic_load_n(&stmt->AsyncState, __ATOMIC_ACQUIRE) != 0;
}

// SQLCancel reads these from another thread.
void setNeedData(OdbcStatement* stmt, int32_t value) {
  // Nonzero means parameter data is owed: ExecuteCore stores 12 and ExecDirectCore replaces that
  // with 11. Zero means no exchange is open.
  __atomic_store_n(&stmt->NeedData, value, __ATOMIC_RELEASE);
}
int32_t needData(const OdbcStatement* stmt) {
  return __atomic_load_n(&stmt->NeedData, __ATOMIC_ACQUIRE);
}

// The null pointer is a state of its own: OdbcExecute and ExecuteCore answer HY010 when they find
// no text.
void freeText(OdbcStatement* stmt) {
  CliMemFree(stmt->StatementText);
  stmt->StatementText = nullptr;
}

// The counts go to the area the core was given, which for an asynchronous run is AsyncDiag and not
// the statement's own.
void copyRowCounts(DiagArea* area, const OdbcStatement* stmt) {
  area->RowCount = stmt->RowCount;
  area->CursorRowCount = stmt->RowCount;
}

// Both sizes must go to zero with the buffer, because PutDataCore decides from them whether to
// allocate and where to append.
void freeDaeBuffer(OdbcStatement* stmt) {
  CliMemFree(stmt->DaeBuffer);
  stmt->DaeBuffer = nullptr;
  stmt->DaeSize = stmt->DaeFilled = 0;
}

// The text's escape clauses translated into a new statement text.
int32_t translate(DiagArea* area, OdbcStatement* stmt, const char* text, int32_t length) {
  OdbcConnection* dbc = stmt->Connection;
  NETINFO& n = dbc->Netinfo;
  char* translated = nullptr;
  // A date or time picture is passed only if its first character is set, and any negative length
  // means the text is null-terminated. The statement's scan option turns into the 0 or 1 argument.
  int32_t r = CliEscapeTranslate(
      &translated, text, length < 0 ? kCliNullTerminated : length,
      n.stDatePicture.picture[0] ? &n.stDatePicture : nullptr,
      n.stTimePicture.picture[0] ? &n.stTimePicture : nullptr, dbc->EscapeOption, dbc->OldServer,
      stmt->NoScan == SQL_NOSCAN_ON ? 0 : 1, n.ServerType == 4, n.szCatalog);
  if (r < 0) {
    CliMemFree(translated);
    DiagPostClientError(area, r, uint32_t(-1), nullptr);
    return -1;
  }
  // The old pointer is overwritten, not freed, so callers must have run kResetStatement first,
  // which frees the previous text.
  stmt->StatementText = translated;
  return 0;
}

// Whether the text holds a parameter marker outside literals and comments.
bool hasMarker(const char* text) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  for (;;) {
    int32_t kind = CliSqlNextToken(token, text, &position);
    // A tokenizer error counts as no marker. Callers then treat the text as one without
    // parameters.
    if (kind == kCliTokenEnd || kind < 0) return false;
    if (kind == kCliTokenQuestion) return true;
  }
}

bool firstWordIs(const char* text, const char* word) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  return CliSqlNextToken(token, text, &position) == kCliTokenIdentifier && strcasecmp(token, word) == 0;
}

// The set-up of a bulk insert again, after a transaction end closed its
// load: the old load area goes first.
int32_t reloadBulk(DiagArea* area, OdbcStatement* stmt) {
  // The return value is BulkInsertSetup's: negative is a failure with its record posted, and 100
  // makes ExecuteCore prepare the text in the ordinary way. The pending count goes to zero with
  // the area, since it counts rows stored there.
  SqldaFree(stmt->ParamSqlda, true);
  stmt->ParamSqlda = nullptr;
  stmt->BulkRowsPending = 0;
  {
    // OdbcExecute already holds this descriptor's lock when it gets here, so the lock has to admit
    // the same thread again.
    DescriptorLock held(stmt->Ipd);
    DescRecordsFreeFrom(stmt->Ipd, 0);
  }
  return BulkInsertSetup(area, stmt, stmt->StatementText);
}

// Decides between a real prepare and a mere syntax check. "select 1" is true by its first word,
// "CREATE TABLE t (a INT)" is false, and a text with another first word is still true if it holds
// a marker outside literals.
bool preparedForm(const char* text) {
  char token[kCliTokenTextSize];
  int32_t position = 0;
  if (CliSqlNextToken(token, text, &position) == kCliTokenIdentifier)
    for (const char* word : {"INSERT", "DELETE", "UPDATE", "SELECT", "WITH"})
      if (strcasecmp(token, word) == 0) return true;
  return hasMarker(text);
}

// Puts records left in a data-at-execution or converted state back to bound, so the next pass
// converts their values again. Unbound records keep their state, which ParamDataCore reports as an
// error.
void markDescribed(OdbcDescriptor* ipd) {
  for (int32_t k = 1; k <= ipd->Count; ++k)
    if (DescRecord* r = DescRecordPeek(ipd, k); r && r->State != kRecordUnbound)
      r->State = kRecordBound;
}

// Many sets at once, each parameter over all of them: what the set-by-set
// pass gives when every value converts. False (nothing posted, the
// parameters described again) when one does not; that pass then finds it.
bool convertColumns(OdbcStatement* stmt, int32_t n) {
  // ParamCount includes entry 0, so k is also the descriptor record number and the index into
  // sqlvar. OdbcNumParams subtracts that entry again.
  for (int32_t k = 0; k < stmt->ParamCount; ++k) {
    // The last three arguments are the first set, the first target row and the number of sets. The
    // null area keeps a failure silent, and SQL_NEED_DATA also counts as a failure here, so such
    // sets go through the set-by-set pass.
    if (ConvertParameterToServer(nullptr, stmt, k, 0, stmt->BulkRowsPending, n) != SQL_SUCCESS) {
      markDescribed(stmt->Ipd);
      return false;
    }
  }
  return true;
}

// A statement that cannot be described is of no use, so its query is ended at once. The null area
// leaves DescribeStatement's records as the ones the application sees.
int32_t describe(DiagArea* area, OdbcStatement* stmt) {
  if (DescribeStatement(area, stmt) == 0) return 0;
  StmtEndQuery(nullptr, stmt);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- resets

int32_t StmtEndQuery(DiagArea* area, OdbcStatement* stmt) {
  // Ends what the statement has open on the server: an active load through BridgeLoadindex, then a
  // query if QueryId is nonzero. It touches neither the text nor the parameter area, so rows still
  // pending must be flushed before this call.
  CliMemFree(stmt->LongDataBuffer);
  stmt->LongDataBuffer = nullptr;
  stmt->LongDataSize = 0;
  int32_t rc = 0;
  if (stmt->BulkInsertActive == 1) {
    rc = BridgeLoadindex(area, stmt->Connection);
    // Cleared whether or not the load ended well, so a later reset does not end the same load a
    // second time.
    stmt->BulkInsertActive = 0;
    stmt->BulkText = 0;
  }
  if (stmt->QueryId != 0) rc = BridgeQend(area, stmt);
  return rc;
}

// The resets nest: kResetStatement runs SQL_CLOSE, which runs kResetExecution. A step added to an
// inner case therefore takes effect in the outer ones too.
int32_t StmtReset(DiagArea* area, OdbcStatement* stmt, int32_t option) {
  switch (option) {
    case kResetExecution:
      // Minus one stands for no current row and an unknown row count; OdbcRowCount passes the
      // latter on as -1.
      stmt->CurrentRow = -1;
      stmt->RowCount = -1;
      // This wipes the sign that data is owed, so a caller that needs the value must read it
      // before the reset, as ExecuteCore and ParamDataCore do.
      setNeedData(stmt, 0);
      stmt->CurrentDaeParam = 0;
      stmt->RowsHeld = 0;
      stmt->RowsFetched = 0;
      stmt->GetDataColumn = -1;
      stmt->RowsetStart = 0;
      stmt->LastResultRow = -1;
      stmt->ClientNextRow = 1;
      return 0;
    case SQL_CLOSE:
      StmtReset(area, stmt, kResetExecution);
      // StmtEndQuery would also end an active load, so closing a cursor leaves the query alone
      // while a bulk insert is gathering rows.
      if (stmt->Connection->Netinfo.ServerType == CORVANE_SERVER_SKARVEL &&
          stmt->BulkInsertActive == 0)
        return StmtEndQuery(area, stmt);
      return 0;
    case SQL_DROP:
      // After success the statement is gone, and the caller must not touch it again.
      return OdbcFreeHandle(SQL_HANDLE_STMT, stmt) == SQL_SUCCESS ? 0 : -1;
    case SQL_UNBIND: {
      DescriptorLock held(stmt->CurrentArd);
      DescRecordsFreeFrom(stmt->CurrentArd, 0);
      return 0;
    }
    case SQL_RESET_PARAMS: {
      {
        // Drops the application's bindings and any half-sent value. The text and the
        // implementation side stay, so the statement can be bound and executed again without a new
        // prepare.
        DescriptorLock held(stmt->CurrentApd);
        DescRecordsFreeFrom(stmt->CurrentApd, 0);
      }
      setNeedData(stmt, 0);
      stmt->CurrentDaeParam = 0;
      freeDaeBuffer(stmt);
      return 0;
    }
    case kResetStatement: {
      int32_t rc = 0;
      // The pending rows live in ParamSqlda and need the load still open, so the flush must come
      // before the area is freed and before StmtEndQuery below.
      if (stmt->BulkRowsPending > 0 && stmt->ParamSqlda) {
        // Rows the server did not load are said where the flush happens (a
        // free has nobody to tell: its record goes to the call trace).
        DiagArea* report = area ? area : &stmt->Header.Diag;
        int64_t notLoaded = 0;
        if (BulkFlush(report, stmt, &notLoaded) < 0) rc = -1;
        BulkReportNotLoaded(report, notLoaded);
      }
      // A failure is only remembered in rc. The remaining steps still run, so the statement ends
      // up empty even when the server refused something.
      if (StmtReset(area, stmt, SQL_CLOSE) < 0) rc = -1;
      freeText(stmt);
      SqldaFree(stmt->ResultSqlda, true);
      stmt->ResultSqlda = nullptr;
      SqldaFree(stmt->ParamSqlda, true);
      stmt->ParamSqlda = nullptr;
      freeDaeBuffer(stmt);
      stmt->Prepared = 0;
      stmt->CatalogFunction = 0;
      stmt->ParamCount = 0;
      // Stored atomically because OdbcCancel reads this count without taking a lock.
      __atomic_store_n(&stmt->ResultColumnCount, 0, __ATOMIC_RELEASE);
      {
        DescriptorLock held(stmt->Ird);
        DescRecordsFreeFrom(stmt->Ird, 0);
      }
      {
        DescriptorLock held(stmt->Ipd);
        DescRecordsFreeFrom(stmt->Ipd, 0);
      }
      // SQL_CLOSE above skips this for an active bulk insert and for other server types, so the
      // load or query is ended here.
      if (StmtEndQuery(area, stmt) < 0) rc = -1;
      return rc;
    }
    default:
      DiagPostState(area, kStateHY092);
      return -1;
  }
}

// ---------------------------------------------------------------- cores

int32_t PrepareCore(DiagArea* area, OdbcStatement* stmt, const char* text, int32_t length) {
  // Leaves the statement in one of three forms for ExecuteCore: prepared on the server (Prepared
  // is 1), set up as a bulk insert, or only syntax checked. On a failure after translation the
  // text is freed, so a following execute gives HY010 and does not run a text that was refused.
  OdbcConnection* dbc = stmt->Connection;
  if (dbc->LoadActive == 1) {
    DiagPostText(area, kStateHY010, nullptr, "Cannot prepare statement while load is active");
    return -1;
  }
  // ExecDirectCore passes the statement's own, already translated text. Resetting then would free
  // the very text being read, and translating would process its escapes twice.
  if (text != stmt->StatementText) {
    if (StmtReset(area, stmt, kResetStatement) < 0) return -1;
    if (translate(area, stmt, text, length) < 0) return -1;
  }
  if (!preparedForm(stmt->StatementText)) {
    int32_t rc = BridgeSyntax(area, dbc, stmt->StatementText);
    if (rc < 0) {
      freeText(stmt);
      return -1;
    }
    // With Prepared at 0 and the text kept, ExecuteCore later sends the text as a plain command.
    stmt->Prepared = 0;
    return 0;
  }
  if (dbc->bBulkInsert == 1 && firstWordIs(stmt->StatementText, "INSERT")) {
    int32_t rc = BulkInsertSetup(area, stmt, stmt->StatementText);
    if (rc < 0) {
      freeText(stmt);
      return -1;
    }
    // Zero means the load is set up and no server-side prepare is needed. A positive result means
    // this INSERT cannot go that way and falls through to the ordinary prepare.
    if (rc == 0) {
      stmt->Prepared = 0;
      return 0;
    }
  }
  if (BridgePrepare(area, stmt, stmt->StatementText) < 0 || describe(area, stmt) < 0) {
    freeText(stmt);
    return -1;
  }
  stmt->Prepared = 1;
  return 0;
}

// Runs the stored text and returns 99 if a parameter still waits for its data. ParamDataCore calls
// it again for each value received, so it must be able to start over without losing values already
// converted.
int32_t ExecuteCore(DiagArea* area, OdbcStatement* stmt) {
  // Read before the reset below clears it. It is true only when ParamDataCore continues an
  // execution, because OdbcExecute refuses while data is owed and ExecDirectCore resets first.
  bool resumed = needData(stmt) != 0;
  if (!stmt->StatementText) {
    DiagPostState(area, kStateHY010);
    return -1;
  }
  StmtReset(area, stmt, kResetExecution);
  int32_t result = 0;
  OdbcDescriptor* apd = stmt->CurrentApd;
  OdbcDescriptor* ipd = stmt->Ipd;
  if (!stmt->Prepared && !stmt->BulkInsertActive && preparedForm(stmt->StatementText)) {
    // A prepared text whose preparation ended (a bulk insert whose load a
    // transaction end closed, or any after a change of database): set up or
    // prepared again, so that it runs with its bound values.
    bool bulk = stmt->Connection->bBulkInsert == 1 && firstWordIs(stmt->StatementText, "INSERT");
    int32_t rc = bulk ? reloadBulk(area, stmt) : 100;
    if (rc < 0) return -1;
    // 100 stands for the ordinary prepare, chosen above for other statements or returned when the
    // bulk set-up declines the text.
    if (rc == 100) {
      if (BridgePrepare(area, stmt, stmt->StatementText) < 0 || describe(area, stmt) < 0) return -1;
      stmt->Prepared = 1;
    }
  }
  if (!stmt->Prepared && !stmt->BulkInsertActive) {
    result = BridgeCommand(area, stmt, stmt->StatementText);
    // A text that only had its syntax checked may still give a result set.
    if (result == 0 && stmt->ResultColumnCount > 0) result = describe(area, stmt);
    if (result == 0) {
      if (stmt->ResultSqlda) stmt->CurrentRow = 0;
      setNeedData(stmt, 0);
      copyRowCounts(area, stmt);
      return 0;
    }
  } else {
    // The statement was prepared, but its query has since ended on the server, which a QueryId of
    // 0 shows. It is prepared and described again before any value is converted.
    if (stmt->Prepared && stmt->QueryId == 0 && !stmt->BulkInsertActive) {
      if (BridgePrepare(area, stmt, stmt->StatementText) < 0 || describe(area, stmt) < 0) {
        setNeedData(stmt, 0);
        return -1;
      }
      stmt->Prepared = 1;
    }
    // An array size of zero or less counts as one set, so a statement without parameter arrays
    // still runs once.
    int32_t n = apd->ArraySize > 0 ? apd->ArraySize : 1;
    SQLUSMALLINT* statuses = ipd->ArrayStatusPtr;
    // Sets that are never reached, for example because the call stops with 99, keep this status.
    if (statuses)
      for (int32_t i = 0; i < n; ++i) statuses[i] = SQL_PARAM_UNUSED;
    int32_t good = 0;
    int32_t* map = nullptr;
    sqlda* params = stmt->ParamSqlda;
    if (params) {
      // map[j] is the parameter set whose values ended up as the j-th row of this execution. It is
      // needed because failed sets leave no row.
      map = static_cast<int32_t*>(CliMemAlloc(int32_t(sizeof(int32_t)) * n));
      if (!map) {
        DiagPostState(area, kStateHY001);
        setNeedData(stmt, 0);
        return -1;
      }
      // Pending rows that this execution's sets would push past the area go
      // out first, so every row is sent once and in order.
      if (stmt->BulkInsertActive && stmt->BulkRowsPending > 0 &&
          int64_t(stmt->BulkRowsPending) + n > params->sqlrows) {
        // With a batch of 1000 and 300 sets a call, three calls leave 900 rows pending. The fourth
        // would need 1200, so the 900 are sent first.
        int64_t notLoaded = 0;
        int32_t flushed = BulkFlush(area, stmt, &notLoaded);
        BulkReportNotLoaded(area, notLoaded);
        if (flushed < 0) {
          CliMemFree(map);
          setNeedData(stmt, 0);
          return -1;
        }
      }
      // An ordinary statement needs n rows. An empty bulk area takes the larger of batch and n:
      // batch 1000 gives 1000 for 300 sets and 1500 for 1500 sets. Once rows are pending, the
      // present capacity is kept.
      int32_t rows = n;
      if (stmt->BulkInsertActive && stmt->BulkBatchRows > 0)
        rows = stmt->BulkRowsPending == 0 ? (stmt->BulkBatchRows > n ? stmt->BulkBatchRows : n)
                                          : params->sqlrows;
      if (SqldaSetRowCapacity(area, params, rows) < 0) {
        CliMemFree(map);
        setNeedData(stmt, 0);
        return -1;
      }
      // A resumed execution skips this, since clearing the area or the states would throw away the
      // values already received through SQLPutData.
      if (!resumed) {
        // A fresh execution converts every value again; rows a bulk insert
        // holds for its batch stay.
        if (stmt->BulkRowsPending == 0) SqldaMarkAllNull(params);
        markDescribed(ipd);
      }
      // A single set gains nothing from the column pass. When the pass succeeds, good equals n and
      // the loop below does not run.
      if (n > 1 && convertColumns(stmt, n)) {
        for (int32_t i = 0; i < n; ++i) map[i] = i;
        good = n;
      }
      // The target row is the pending count plus good, so a failed set's row is overwritten by the
      // next set. If set 1 of four fails, sets 0, 2 and 3 become rows 0, 1 and 2, map holds 0, 2,
      // 3 and good is 3.
      for (int32_t i = good; i < n; ++i) {
        SQLRETURN rc = SQL_SUCCESS;
        for (int32_t k = 0; k < stmt->ParamCount && rc == SQL_SUCCESS; ++k)
          rc = ConvertParameterToServer(area, stmt, k, i, stmt->BulkRowsPending + good, 1);
        // The record states and the rows converted so far stay as they are, and ParamDataCore
        // continues from them. Nothing has been sent to the server yet.
        if (rc == SQL_NEED_DATA) {
          CliMemFree(map);
          setNeedData(stmt, 12);
          return 99;
        }
        if (rc == SQL_SUCCESS) {
          map[good++] = i;
        } else if (statuses) {
          statuses[i] = SQL_PARAM_ERROR;
        }
      }
      // Without one usable set nothing is sent. Rows that earlier executions left pending are not
      // affected.
      if (good == 0) {
        DiagPostText(area, kStateHY010, nullptr, "No valid data");
        CliMemFree(map);
        setNeedData(stmt, 0);
        return -1;
      }
    }
    // sqlrows serves as capacity while converting and as the row count while sending. The capacity
    // is saved here and put back after the request, because the next execution compares against
    // it.
    int32_t kept = params ? params->sqlrows : 0;
    if (params) params->sqlrows = good + stmt->BulkRowsPending;
    sqlda* answer = nullptr;
    int32_t first = 0;
    if (!stmt->BulkInsertActive) {
      result = BridgeExecute(area, stmt, params && good > 0 ? params : nullptr);
    } else {
      // The bulk insert gathers sets and sends a batch once it is full; the
      // server answers one SMALLINT status a row.
      first = stmt->BulkRowsPending;
      stmt->BulkRowsPending += good;
      // Below a full batch nothing is sent and the call still succeeds. The sets then get
      // SQL_PARAM_DIAG_UNAVAILABLE, as the server has not judged them yet.
      if (stmt->BulkRowsPending >= stmt->BulkBatchRows) {
        answer = SqldaNew(1);
        if (answer) {
          answer->sqld = 1;
          answer->sqlvar[0].sqltype = CORVANE_TYPE_SMALLINT;
          answer->sqlvar[0].sqllen = 2;
          answer->sqlvar[0].sqldata =
              CliMemAlloc(2 * (stmt->BulkRowsPending > 0 ? stmt->BulkRowsPending : 1));
        }
        if (!answer || !answer->sqlvar[0].sqldata) {
          DiagPostState(area, kStateHY001);
          result = -1;
        } else {
          answer->sqlrows = stmt->BulkRowsPending;
          result = BridgeLoaddata(area, stmt->Connection, params, answer);
        }
        // Cleared after a failed load too, so these rows are not sent again with the next batch.
        stmt->BulkRowsPending = 0;
      }
    }
    if (params) params->sqlrows = kept;
    if (statuses && map) {
      for (int32_t j = 0; j < good; ++j) {
        SQLUSMALLINT status = SQL_PARAM_DIAG_UNAVAILABLE;
        if (answer) {
          status = SQL_PARAM_ERROR;
          const sqlvar& v = answer->sqlvar[0];
          if (result == 0 && v.sqldata) {
            // The value starts at -1, so an answer type not listed here counts as an error. The
            // width is taken from the answer itself and not from the SMALLINT set up above.
            int64_t row = first + j, value = -1;
            if (v.sqltype == CORVANE_TYPE_BIGINT) value = static_cast<int64_t*>(v.sqldata)[row];
            if (v.sqltype == CORVANE_TYPE_INTEGER) value = static_cast<int32_t*>(v.sqldata)[row];
            if (v.sqltype == CORVANE_TYPE_SMALLINT) value = static_cast<int16_t*>(v.sqldata)[row];
            if (v.sqltype == CORVANE_TYPE_CHAR) value = static_cast<int8_t*>(v.sqldata)[row];
            status = value == 1   ? SQL_PARAM_SUCCESS
                     : value == 0 ? SQL_PARAM_UNUSED
                                  : SQL_PARAM_ERROR;
          }
        }
        // Goes through map because good rows and sets may be numbered differently; failed sets
        // keep the error status given during conversion.
        statuses[map[j]] = status;
      }
    }
    SqldaFree(answer, true);
    if (ipd->RowsProcessedPtr) *ipd->RowsProcessedPtr = SQLULEN(good);
    CliMemFree(map);
    if (result == 0) {
      if (stmt->ResultSqlda) stmt->CurrentRow = 0;
      DescMarkBound(ipd);
      setNeedData(stmt, 0);
      copyRowCounts(area, stmt);
      return 0;
    }
  }
  setNeedData(stmt, 0);
  // A result of -1 means the record is already posted. Other failure codes have none, so a general
  // one is added.
  if (result != -1) DiagPostState(area, kStateHY000);
  return -1;
}

// Runs a text in one call. After success or 99 the text stays, as ParamDataCore still has to
// execute it. After a failure it is freed, whereas ExecuteCore alone keeps it for another try.
int32_t ExecDirectCore(DiagArea* area, OdbcStatement* stmt, const char* text, int32_t length) {
  if (stmt->Connection->LoadActive == 1) {
    DiagPostText(area, kStateHY010, nullptr, "Cannot execute statement while load is active");
    return -1;
  }
  int32_t result = StmtReset(area, stmt, kResetStatement);
  if (result == 0) result = translate(area, stmt, text, length);
  if (result == 0) {
    // A plain search is enough, since a question mark inside a literal only leads to the longer
    // path. PrepareCore looks at the tokens and chooses the form itself, and ExecuteCore follows
    // that choice.
    if (std::strchr(stmt->StatementText, '?')) {
      result = PrepareCore(area, stmt, stmt->StatementText, -1);
      if (result == 0) result = ExecuteCore(area, stmt);
    } else {
      result = BridgeCommand(area, stmt, stmt->StatementText);
      if (result == 0) result = describe(area, stmt);
      if (result == 0) {
        if (stmt->ResultSqlda) stmt->CurrentRow = 0;
        copyRowCounts(area, stmt);
      }
    }
  }
  if (result == 0) {
    setNeedData(stmt, 0);
    return 0;
  }
  if (result == 99) {
    // Replaces the 12 that ExecuteCore stored, so the value tells that the direct execution is the
    // one owing data.
    setNeedData(stmt, 11);
    return 99;
  }
  setNeedData(stmt, 0);
  if (result != -1) DiagPostState(area, kStateHY000);
  freeText(stmt);
  return -1;
}

namespace {

// The piece buffer of a character or binary value sent at execution, as
// the temporary binding of one parameter set.
struct TemporaryBinding {
  // ConvertParameterToServer reads values through the application descriptor. For a value held by
  // the driver, the record must point at that one buffer, with no bind offset, column-wise binding
  // and a single set; otherwise the address computed would be off. Callers hold the descriptor's
  // lock while this exists.
  TemporaryBinding(OdbcDescriptor* apd, DescRecord* a, void* data, SQLLEN* length)
      : apd(apd),
        a(a),
        saved(*a),
        bindType(apd->BindType),
        offset(apd->BindOffsetPtr),
        arraySize(apd->ArraySize) {
    a->DataPtr = data;
    a->OctetLengthPtr = length;
    a->IndicatorPtr = length;
    apd->BindType = 0;
    apd->BindOffsetPtr = nullptr;
    apd->ArraySize = 1;
  }
  ~TemporaryBinding() {
    // All fields of the record return to the application's binding except State, which keeps
    // whatever the conversion left in it.
    int32_t state = a->State;
    *a = saved;
    a->State = state;
    apd->BindType = bindType;
    apd->BindOffsetPtr = offset;
    apd->ArraySize = arraySize;
  }
  TemporaryBinding(const TemporaryBinding&) = delete;
  TemporaryBinding& operator=(const TemporaryBinding&) = delete;
  OdbcDescriptor* apd;
  DescRecord* a;
  DescRecord saved;
  int64_t bindType;
  SQLLEN* offset;
  int32_t arraySize;
};

// Pieces for a marker without a length of its own (a number or a date as text).
constexpr int64_t kDaeLimit = 1 << 20;

// Only these C types may arrive over several SQLPutData calls. Others are converted by PutDataCore
// at once, from a single call.
bool piecewise(int32_t cType) {
  return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
}

// The parameter's pieces, complete, into the parameter area's row 0.
int32_t convertPieces(DiagArea* area, OdbcStatement* stmt, int32_t number) {
  DescRecord* a = DescRecordPeek(stmt->CurrentApd, number);
  DescRecord* i = DescRecordPeek(stmt->Ipd, number);
  SQLLEN length = SQLLEN(stmt->DaeFilled);
  // Gives a value without a buffer a readable address, with room for one UTF-16 terminator.
  char empty[2] = {0, 0};
  TemporaryBinding bound(stmt->CurrentApd, a, stmt->DaeBuffer ? stmt->DaeBuffer : empty, &length);
  // These changes come after the binding has saved the record, so its destructor undoes them as
  // well.
  a->Length = 0;
  a->OctetLength = length;
  a->ParamSqlType = 0;
  // The converter has to see an ordinary bound value here, not one that still waits for data. The
  // state is set again below, according to the outcome.
  i->State = kRecordBound;
  SQLRETURN rc = ConvertParameterToServer(area, stmt, number, 0, 0, 1);
  freeDaeBuffer(stmt);
  if (rc != SQL_SUCCESS) {
    i->State = kParamReceived;
    return -1;
  }
  i->State = kParamConverted;
  return 0;
}

}  // namespace

// Each call closes the current parameter and hands out the next. With parameters 1 and 2 both
// owed, the first call returns 1's pointer. After its data the second call converts 1, runs
// ExecuteCore, which stops at 2, and returns 2's pointer. The third converts 2, and ExecuteCore
// then sends the request.
int32_t ParamDataCore(DiagArea* area, OdbcStatement* stmt, SQLPOINTER* value) {
  if (stmt->BulkInsertActive) {
    DiagPostText(area, kStateHY010, nullptr,
                 "Only direct input supported when performing bulk insertion");
    return -1;
  }
  OdbcDescriptor* apd = stmt->CurrentApd;
  OdbcDescriptor* ipd = stmt->Ipd;
  // Ends the whole exchange: with NeedData at 0 a further SQLParamData gives HY010.
  auto recordError = [&](int32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "Error in IPD record %ld", long(n));
    DiagPostText(area, kStateHY000, nullptr, text);
    setNeedData(stmt, 0);
    stmt->CurrentDaeParam = 0;
    return -1;
  };
  for (int32_t n = 1; n <= apd->Count; ++n) {
    DescRecord* a = DescRecordPeek(apd, n);
    if (!a) continue;
    DescRecord* i = DescRecordPeek(ipd, n);
    if (!i || i->State == kRecordUnbound) return recordError(n);
    if (i->State == kParamDataNeeded || i->State == kParamReceiving) {
      // The pointer given at binding is returned as the application's token for this parameter. A
      // repeated call without data in between finds kParamReceiving and returns the same token.
      if (value) *value = a->DataPtr;
      i->State = kParamReceiving;
      stmt->CurrentDaeParam = n;
      return 99;
    }
    if (i->State == kParamReceived) {
      if (stmt->CurrentDaeParam <= 0) {
        stmt->CurrentDaeParam = n;
        return 99;
      }
      // Values of other C types were already converted in PutDataCore and only need their state
      // advanced.
      if (piecewise(a->ConciseType) && convertPieces(area, stmt, n) < 0) {
        setNeedData(stmt, 0);
        stmt->CurrentDaeParam = 0;
        return -1;
      }
      i->State = kParamConverted;
      stmt->CurrentDaeParam = 0;
      break;
    }
  }
  // ExecuteCore leaves 12 when it stops for data, which would lose an 11 from the direct
  // execution, so the value is saved and restored.
  int32_t owed = needData(stmt);
  int32_t rc = ExecuteCore(area, stmt);
  if (rc != 99) {
    setNeedData(stmt, 0);
    stmt->CurrentDaeParam = 0;
    return rc;
  }
  setNeedData(stmt, owed);
  // ExecuteCore stopped at a parameter it marked as needing data. That one becomes current here,
  // so the application learns its token from this same call.
  for (int32_t n = 1; n <= ipd->Count; ++n) {
    DescRecord* i = DescRecordPeek(ipd, n);
    DescRecord* a = DescRecordPeek(apd, n);
    if (!i || !a || i->State != kParamDataNeeded) continue;
    if (value) *value = a->DataPtr;
    i->State = kParamReceiving;
    stmt->CurrentDaeParam = n;
    return 99;
  }
  DiagPostText(area, kStateHY000, nullptr, "Could not find waiting descriptor");
  return -1;
}

// Accepts data for the parameter that ParamDataCore made current. Character and binary pieces are
// only gathered here; other types are converted into row 0 straight away.
int32_t PutDataCore(DiagArea* area, OdbcStatement* stmt, SQLPOINTER data, SQLLEN length) {
  int32_t n = stmt->CurrentDaeParam;
  DescRecord* a = DescRecordPeek(stmt->CurrentApd, n);
  DescRecord* i = DescRecordPeek(stmt->Ipd, n);
  if (!a || !i) {
    DiagPostState(area, kStateHY000);
    return -1;
  }
  if (i->State != kParamReceiving && i->State != kParamReceived) {
    DiagPostState(area, kStateHY010);
    return -1;
  }
  if (length == SQL_NULL_DATA && i->State == kParamReceiving) {
    DiagPostState(area, kStateHY011);
    return -1;
  }
  if (stmt->BulkInsertActive) {
    DiagPostState(area, kStateHY010);
    return -1;
  }
  int32_t cType = a->ConciseType;
  // The default C type follows from the SQL type given at binding, or from the implementation
  // record when none was given.
  if (cType == SQL_C_DEFAULT)
    cType = DefaultCType(a->ParamSqlType ? a->ParamSqlType : i->ConciseType);
  if (piecewise(cType)) {
    // Character and binary data may come in pieces: gathered here, converted
    // once complete.
    if (length == SQL_NULL_DATA) {
      DiagPostState(area, kStateHY019);
      return -1;
    }
    // The first piece discards whatever an abandoned value left behind. Later pieces find the
    // state kParamReceived and append.
    if (i->State == kParamReceiving) freeDaeBuffer(stmt);
    int64_t bytes = length;
    if (length == SQL_NTS)
      bytes = cType == SQL_C_WCHAR ? 2 * int64_t(CliStrLenEncoded(data, kOdbcUtf16) / 2)
                                   : int64_t(std::strlen(static_cast<const char*>(data)));
    int32_t unit = cType == SQL_C_WCHAR ? 2 : 1;
    // The limit counts characters, so UTF-16 bytes are halved. With sqllen 10 and 12 bytes
    // gathered, a piece of 10 bytes makes 22 / 2 = 11 and gives 22001. The bytes gathered earlier
    // stay in the buffer.
    const sqlvar& entry = stmt->ParamSqlda->sqlvar[n];
    bool sized = entry.sqltype == CORVANE_TYPE_CHAR || entry.sqltype == CORVANE_TYPE_VARCHAR ||
                 entry.sqltype == CORVANE_TYPE_VARBINARY;
    int64_t limit = sized ? int64_t(entry.sqllen) : kDaeLimit;
    if ((stmt->DaeFilled + bytes) / unit > limit) {
      DiagPost(area, kState22001, nullptr, nullptr, n);
      return -1;
    }
    // Two bytes beyond the data are always kept free. The size doubles from 256: 200 bytes held
    // plus a piece of 100 need 302, so the buffer grows to 512.
    if (stmt->DaeFilled + bytes + 2 > stmt->DaeSize) {
      int64_t size = stmt->DaeSize > 0 ? stmt->DaeSize : 256;
      while (size < stmt->DaeFilled + bytes + 2) size *= 2;
      auto* grown = static_cast<char*>(CliMemAlloc(int32_t(size)));
      if (!grown) {
        DiagPostState(area, kStateHY001);
        return -1;
      }
      if (stmt->DaeFilled) std::memcpy(grown, stmt->DaeBuffer, size_t(stmt->DaeFilled));
      CliMemFree(stmt->DaeBuffer);
      stmt->DaeBuffer = grown;
      stmt->DaeSize = size;
    }
    std::memcpy(stmt->DaeBuffer + stmt->DaeFilled, data, size_t(bytes));
    stmt->DaeFilled += bytes;
    i->State = kParamReceived;
    return 0;
  }
  // A type that cannot be split takes exactly one call, and a second one is refused.
  if (i->State == kParamReceived) {
    DiagPostState(area, kStateHY019);
    return -1;
  }
  // The value is converted before this call returns, so a local length and the application's
  // buffer are enough and nothing is copied aside.
  SQLLEN given = length;
  TemporaryBinding bound(stmt->CurrentApd, a, data, &given);
  i->State = kRecordBound;
  SQLRETURN rc = ConvertParameterToServer(area, stmt, n, 0, 0, 1);
  if (rc != SQL_SUCCESS) {
    // With NeedData cleared the exchange is over, and OdbcParamData then answers HY010.
    i->State = kParamReceiving;
    setNeedData(stmt, 0);
    return -1;
  }
  i->State = kParamReceived;
  return 0;
}

// ---------------------------------------------------------------- implementations

namespace {

// Turns a core's result into the call's return code.
SQLRETURN coreResult(StatementCall& call, int32_t rc) {
  // Data owed is not an error and needs its own code. Every nonzero result other than 99 becomes
  // SQL_ERROR.
  if (rc == 99) return call.finish(SQL_NEED_DATA);
  return call.finish(rc == 0 ? SQL_SUCCESS : SQL_ERROR);
}

// The application's statement text on the driver's side (a converted
// copy is terminated).
struct StatementText {
  StatementText(OdbcStatement* stmt, int32_t wide, const void* text, int32_t length)
      : ok(OdbcTextIn(&stmt->Header, wide, false, text, length, &arg) == SQL_SUCCESS) {}
  ~StatementText() {
    if (ok) OdbcTextInRelease(&arg);
  }
  StatementText(const StatementText&) = delete;
  StatementText& operator=(const StatementText&) = delete;
  const char* text() const { return arg.text ? static_cast<const char*>(arg.text) : ""; }
  // A converted copy reports SQL_NTS, since the caller's length no longer fits it. Text used in
  // place keeps its given length, and a missing text gives an empty string of length 0.
  int32_t length() const { return arg.owned ? SQL_NTS : arg.text ? arg.length : 0; }
  // Must stay declared before ok. Members are initialized in declaration order, and ok's
  // initializer fills arg, so the other order would clear it again.
  OdbcTextArg arg{};
  bool ok;
};

// The registry is asked before the handle is used as a statement. Callers turn the null result
// into SQL_INVALID_HANDLE.
OdbcStatement* odbcexecuteStatementOf(SQLHSTMT handle) {
  return RegistryCheck(handle, SQL_HANDLE_STMT) ? static_cast<OdbcStatement*>(handle) : nullptr;
}

}  // namespace

// Posts the record itself, so a caller that gets true only has to return its error.
bool StatementRunPending(DiagArea* area, OdbcStatement* stmt) {
  if (!odbcexecute_busy(stmt)) return false;
  DiagPostState(area, kStateHY010);
  return true;
}

namespace {

// Stored in AsyncState to tell which function began the run, because only that function may
// collect the result.
constexpr int32_t kAsyncExecDirect = 11;
constexpr int32_t kAsyncExecute = 12;

// The worker's arguments, in the starting call's frame until the worker
// signals that it took them.
struct AsyncStart {
  OdbcStatement* stmt;
  int32_t state;
  // A copy, because the text given to startRun is released when the starting call returns, while
  // the run goes on.
  std::string text;
  CliHandle taken;
};

// The run posts into the statement's AsyncDiag, so that calls refused
// meanwhile may use the statement's own area; its last act is storing the
// result, after which the statement may be freed.
uint32_t asyncWorker(void* argument) {
  auto* start = static_cast<AsyncStart*>(argument);
  OdbcStatement* stmt = start->stmt;
  int32_t state = start->state;
  // Everything must be taken out of start before the event is set. From then on startRun may
  // return, and its frame with it.
  std::string text = std::move(start->text);
  CliEventSet(start->taken);
  int32_t rc;
  {
    // The starting call does not hold these locks, so the worker takes them for the length of the
    // run. The block releases them before the result is stored, while the descriptors are certain
    // to exist.
    DescriptorLock apd(stmt->CurrentApd), ipd(stmt->Ipd), ird(stmt->Ird);
    rc = state == kAsyncExecDirect
             ? ExecDirectCore(&stmt->AsyncDiag, stmt, text.c_str(), int32_t(text.size()))
             : ExecuteCore(&stmt->AsyncDiag, stmt);
  }
  int32_t result = rc == 99 ? SQL_NEED_DATA : rc == 0 ? SQL_SUCCESS : SQL_ERROR;
  __atomic_store_n(&stmt->AsyncResult, result, __ATOMIC_RELEASE);
  return 0;
}

// Starts a run under the call's lock; returns once the worker holds its arguments.
SQLRETURN startRun(StatementCall& call, int32_t state, const char* text, int32_t length) {
  OdbcStatement* stmt = call.stmt;
  AsyncStart start{stmt, state, {}, nullptr};
  if (text) start.text.assign(text, length == SQL_NTS ? std::strlen(text) : size_t(length));
  if (!CliEventCreate(&start.taken)) return call.fail(kStateHY001);
  // The copy gives AsyncDiag the area's own fields, and the reset then removes the records and
  // leaves it ready for the run.
  stmt->AsyncDiag = stmt->Header.Diag;
  DiagReset(&stmt->AsyncDiag);
  // Both values must be in place before the thread starts: set afterwards, they could overwrite
  // the result of a quick run.
  __atomic_store_n(&stmt->AsyncResult, int32_t(SQL_STILL_EXECUTING), __ATOMIC_RELEASE);
  __atomic_store_n(&stmt->AsyncState, state, __ATOMIC_RELEASE);
  if (!CliThreadStart(asyncWorker, &start, nullptr)) {
    // Taken back when no worker started, or the statement would count as busy with nobody to
    // finish it.
    __atomic_store_n(&stmt->AsyncState, 0, __ATOMIC_RELEASE);
    CliHandleClose(&start.taken);
    return call.fail(kStateHY001);
  }
  // The worker reads start from this frame, so returning earlier would leave it with a dead
  // object.
  CliEventWait(start.taken, 0);
  CliHandleClose(&start.taken);
  return call.finish(SQL_STILL_EXECUTING);
}

// A call while a run is pending: the run's result once the worker stored
// it (its records handed over), SQL_STILL_EXECUTING before, HY010 from the
// other function of the pair. Null when no run is pending.
bool pollRun(OdbcStatement* stmt, int32_t state, SQLRETURN* rc) {
  HandleLock(&stmt->Header);
  int32_t pending = __atomic_load_n(&stmt->AsyncState, __ATOMIC_ACQUIRE);
  if (pending == 0) {
    HandleUnlock(&stmt->Header);
    return false;
  }
  if (pending != state) {
    HandleUnlock(&stmt->Header);
    StatementCall call(stmt);
    *rc = call.fail(kStateHY010);
    return true;
  }
  int32_t result = __atomic_load_n(&stmt->AsyncResult, __ATOMIC_ACQUIRE);
  if (result == SQL_STILL_EXECUTING) {
    *rc = SQL_STILL_EXECUTING;
  } else {
    DiagArea* area = &stmt->Header.Diag;
    // The assignment replaces the whole area, so the owner is kept aside and put back.
    void* owner = area->Owner;
    *area = stmt->AsyncDiag;
    area->Owner = owner;
    // From here the statement is free for other calls, so the records must have been moved over
    // first.
    __atomic_store_n(&stmt->AsyncState, 0, __ATOMIC_RELEASE);
    *rc = SQLRETURN(result);
    // The worker stores plain success; whether it came with records is decided only here.
    if (*rc == SQL_SUCCESS && DiagRecordCount(area) > 0) *rc = SQL_SUCCESS_WITH_INFO;
    DiagSetReturnCode(area, *rc);
  }
  HandleUnlock(&stmt->Header);
  return true;
}

}  // namespace

namespace {

// SQLPrepare and SQLExecDirect: the text's checks, its driver-side form, the core.
SQLRETURN statementTextCall(int32_t wide, SQLHSTMT handle, const void* text, int32_t length,
                            bool direct) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  SQLRETURN polled;
  // Polling comes before the argument checks, so the text passed with a polling call is not looked
  // at. SQLPrepare never polls and gets HY010 from the busy test below.
  if (direct && pollRun(stmt, kAsyncExecDirect, &polled)) return polled;
  StatementCall call(stmt);
  // Tested again under the call, because another thread may have started a run since pollRun
  // looked.
  if (odbcexecute_busy(stmt)) return call.fail(kStateHY010);
  if (length < 0 && length != SQL_NTS) return call.fail(kStateHY090);
  if (!text) return call.fail(kStateHY009);
  StatementText in(stmt, wide, text, length);
  if (!in.ok) return call.finish(SQL_ERROR);
  if (direct && stmt->AsyncEnable == 1)
    return startRun(call, kAsyncExecDirect, in.text(), in.length());
  // Application, parameter and result descriptor are locked in this order, as in asyncWorker and
  // OdbcParamData. Another order could deadlock when descriptors are shared.
  DescriptorLock apd(stmt->CurrentApd), ipd(stmt->Ipd), ird(stmt->Ird);
  return coreResult(call, direct ? ExecDirectCore(call.area(), stmt, in.text(), in.length())
                                 : PrepareCore(call.area(), stmt, in.text(), in.length()));
}

}  // namespace

SQLRETURN OdbcPrepare(int32_t wide, SQLHSTMT handle, const void* text, int32_t length) {
  return statementTextCall(wide, handle, text, length, false);
}

SQLRETURN OdbcExecute(SQLHSTMT handle) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  SQLRETURN polled;
  if (pollRun(stmt, kAsyncExecute, &polled)) return polled;
  StatementCall call(stmt);
  // While data is owed the execution has to be completed through SQLParamData or given up through
  // SQLCancel before a new one may start.
  if (odbcexecute_busy(stmt) || !stmt->StatementText || needData(stmt) != 0) return call.fail(kStateHY010);
  if (stmt->AsyncEnable == 1) return startRun(call, kAsyncExecute, nullptr, 0);
  DescriptorLock apd(stmt->CurrentApd), ipd(stmt->Ipd);
  return coreResult(call, ExecuteCore(call.area(), stmt));
}

SQLRETURN OdbcExecDirect(int32_t wide, SQLHSTMT handle, const void* text, int32_t length) {
  return statementTextCall(wide, handle, text, length, true);
}

SQLRETURN OdbcParamData(SQLHSTMT handle, SQLPOINTER* value) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt) || needData(stmt) == 0) return call.fail(kStateHY010);
  DescriptorLock apd(stmt->CurrentApd), ipd(stmt->Ipd), ird(stmt->Ird);
  return coreResult(call, ParamDataCore(call.area(), stmt, value));
}

SQLRETURN OdbcPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  // CurrentDaeParam is set once SQLParamData has handed out a parameter, so data sent before that
  // is refused.
  if (odbcexecute_busy(stmt) || stmt->CurrentDaeParam < 1) return call.fail(kStateHY010);
  if (!data && length != SQL_NULL_DATA) return call.fail(kStateHY009);
  if (data && length < 0 && length != SQL_NTS && length != SQL_NULL_DATA)
    return call.fail(kStateHY090);
  DescriptorLock apd(stmt->CurrentApd), ipd(stmt->Ipd);
  return coreResult(call, PutDataCore(call.area(), stmt, data, length));
}

SQLRETURN OdbcNumParams(SQLHSTMT handle, SQLSMALLINT* count) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt)) return call.fail(kStateHY010);
  // Entry 0 is not a marker: a statement with three markers has a ParamCount of 4 and reports 3.
  // Without parameters the answer is 0.
  if (count) *count = SQLSMALLINT(stmt->ParamCount > 0 ? stmt->ParamCount - 1 : 0);
  return call.finish(SQL_SUCCESS);
}

SQLRETURN OdbcDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* dataType,
                            SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt)) return call.fail(kStateHY010);
  OdbcDescriptor* ipd = stmt->Ipd;
  DescriptorLock held(ipd);
  if (number > ipd->Count) return call.finish(SQL_NO_DATA);
  const DescRecord* r = DescRecordPeek(ipd, number);
  if (!r) return call.fail(kState07009);
  if (dataType) *dataType = SQLSMALLINT(ConciseTypeForOdbc2(stmt, r->ConciseType));
  if (size) *size = SQLULEN(DescIntegerFieldValue(ipd, r, SQL_DESC_PRECISION));
  if (digits) *digits = SQLSMALLINT(DescIntegerFieldValue(ipd, r, SQL_DESC_SCALE));
  if (nullable) *nullable = SQLSMALLINT(DescIntegerFieldValue(ipd, r, SQL_DESC_NULLABLE));
  return call.finish(SQL_SUCCESS);
}

SQLRETURN OdbcRowCount(SQLHSTMT handle, SQLLEN* count) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt)) return call.fail(kStateHY010);
  if (count) *count = SQLLEN(stmt->RowCount < 0 ? -1 : stmt->RowCount);
  return call.finish(SQL_SUCCESS);
}

SQLRETURN OdbcMoreResults(SQLHSTMT handle) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt)) return call.fail(kStateHY010);
  // A statement gives at most one result set here, and this call leaves its cursor as it is.
  return call.finish(SQL_NO_DATA);
}

SQLRETURN OdbcCloseCursor(SQLHSTMT handle) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (odbcexecute_busy(stmt) || needData(stmt) != 0) return call.fail(kStateHY010);
  // A statement without result columns has no cursor to close, which is reported as 24000 and not
  // ignored.
  if (stmt->ResultColumnCount <= 0) return call.fail(kState24000);
  return call.finish(StmtReset(call.area(), stmt, SQL_CLOSE) == 0 ? SQL_SUCCESS : SQL_ERROR);
}

SQLRETURN OdbcFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  // Dropping goes out before any lock is taken here, as the statement does not outlive it.
  if (option == SQL_DROP) return OdbcFreeHandle(SQL_HANDLE_STMT, handle);
  OdbcConnection* dbc = stmt->Connection;
  // The connection is locked before the statement, and the inner block ends the call before the
  // connection is unlocked.
  HandleLock(&dbc->Header);
  SQLRETURN rc;
  {
    StatementCall call(stmt);
    // The worker of a run uses the statement: it is changed only after the run.
    if (odbcexecute_busy(stmt))
      rc = call.fail(kStateHY010);
    else if (option != SQL_CLOSE && option != SQL_UNBIND && option != SQL_RESET_PARAMS)
      rc = call.fail(kStateHY092);
    else
      rc = call.finish(StmtReset(call.area(), stmt, option) == 0 ? SQL_SUCCESS : SQL_ERROR);
  }
  HandleUnlock(&dbc->Header);
  return rc;
}

SQLRETURN OdbcCancel(SQLHSTMT handle) {
  // Meant to be called while another thread is inside a call on the same statement, so the state
  // is read atomically and no lock is taken before a running request is cancelled. Waiting for
  // that call to end would defeat the purpose.
  OdbcStatement* stmt = odbcexecuteStatementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  if (__atomic_load_n(&stmt->RequestRunning, __ATOMIC_ACQUIRE) == 1)
    return BridgeCancel(nullptr, stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
  if (odbcexecute_busy(stmt)) return SQL_SUCCESS;  // the run's next request is not stopped
  // Gives up the data exchange. It also removes the parameter bindings, so the application has to
  // bind again before the next execution.
  if (needData(stmt) != 0) return OdbcFreeStmt(handle, SQL_RESET_PARAMS);
  // Under ODBC 2 rules, cancelling with nothing running acts as SQLFreeStmt with SQL_CLOSE. ODBC 3
  // applications keep their cursor.
  if (__atomic_load_n(&stmt->ResultColumnCount, __ATOMIC_ACQUIRE) > 0 && stmt->Environment &&
      stmt->Environment->OdbcVersion == SQL_OV_ODBC2)
    return OdbcFreeStmt(handle, SQL_CLOSE);
  return SQL_SUCCESS;
}
