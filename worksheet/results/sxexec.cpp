/*
 * Runs a batch's statements one after another on the calling thread and reports each stage to the
 * view by messages. Each statement gets a handle if it is SQL, is executed or only prepared, has
 * its rows fetched block by block if it produced columns, and then gets its result message before
 * the handle is dropped. Directives are posted to a target window and waited for instead. The
 * batch's running flag is tested between statements and between blocks, while each statement's
 * mutex orders changes to its state and handle against SxRunCancel.
 */
#include <chrono>

#include "worksheet/results/rvexport.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/sxodbc.h"

namespace {

uint64_t Now() {
  // A steady clock gives values fit for measuring the time between two readings, not for showing a
  // time of day.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::string Diagnostics(void* handle) {
  std::string all = handle != nullptr ? SxOdbcDiagnostics(handle) : "";
  return all.empty() ? "\r\n(unspecified ODBC error)\r\n\r\n" : "\r\n" + all + "\r\n\r\n";
}

std::string ResultMessage(const SxStmt& s) {
  // Cancellation is tested first because RunStatement also marks a cancelled statement as failed,
  // which would otherwise bring up the handle's diagnostics.
  if (s.cancelled != 0) return "\r\n(query cancelled by user)\r\n";
  if (s.failed != 0) {
    if (s.directive) return "[LIB][SqlResultView][SxStatement]Unrecognized directive: '" + s.sql + "'";
    return Diagnostics(s.handle);
  }
  if (s.kind == kSxResultSet) return "\r\n(" + std::to_string(s.rows) + " row(s) returned)\r\n\r\n";
  if (s.kind == kSxRowCount) return "\r\n(" + std::to_string(s.rowCount) + " row(s) affected)\r\n\r\n";
  return "\r\n(The command completed succesfully)\r\n\r\n";
}

// Step c for a directive: the target is told and answers by the event.
void RunDirective(SxStmt& s, bool parse) {
  if (s.matched < 0) {
    s.failed = 1;
    return;
  }
  if (!parse) {
    {
      // SxRunCancel reads the event pointer under this mutex, so it is put in place under the same
      // one.
      std::lock_guard<std::mutex> lock(s.mutex);
      s.event = std::make_unique<SxEvent>();
    }
    HWND view = s.batch->view;
    // The message is posted, so the target reads this structure after the call has returned. It is
    // therefore kept in the statement and not on the stack.
    s.notify = SxDirectiveNotify{{view, static_cast<UINT_PTR>(GetDlgCtrlID(view)), s.entry.code}, s.entry.parameter,
                                 s.event.get()};
    if (PostMessageA(static_cast<HWND>(s.entry.target), WM_NOTIFY, s.notify.hdr.idFrom,
                     reinterpret_cast<LPARAM>(&s.notify)) == 0) {
      s.failed = 1;
      return;
    }
    // The wait holds no lock: a cancel needs the statement's mutex to set this same event and end
    // the wait.
    s.event->Wait();
  }
  s.kind = kSxDirective;
}

// Step c for SQL: the statement's kind from its columns and row count.
void RunSql(SxStmt& s, bool parse) {
  SxBatch& b = *s.batch;
  if (!SxOdbcSetMaxRows(s.handle, b.settings.MaxRows)) {
    s.failed = 1;
    return;
  }
  bool full = b.settings.GenerateDDL != 0 && b.settings.fileOutput != 0 && b.settings.ExportFormat != 0;
  // OFF is sent as explicitly as ON, because a session setting left by an earlier statement would
  // otherwise still hold. Failure is ignored, so a driver that rejects the command still runs the
  // SQL.
  SxOdbcRunIgnored(s.handle, full ? "ALTER SESSION SET FULL DESCRIBE ON" : "ALTER SESSION SET FULL DESCRIBE OFF");
  if (parse) {
    if (!SxOdbcPrepare(s.handle, s.sql.c_str())) s.failed = 1;
    else s.kind = kSxPrepared;
    return;
  }
  int64_t count = -1;
  int16_t columns = 0;
  // Execution runs without the statement's mutex, so that a cancel can take it and interrupt the
  // call through the handle.
  if (!SxOdbcExecute(s.handle, s.sql.c_str(), &count, &columns)) {
    s.failed = 1;
    return;
  }
  s.rowCount = count;
  if (columns > 0) {
    s.kind = kSxResultSet;
    s.hasResultSet = 1;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Once the state is open, SxRunCancel no longer calls SQLCancel; FetchResult notices the
    // cleared running flag before its next block.
    s.state = kSxOpen;
  } else {
    // Without columns, a count of -1 means none is known, while 0 is a real count and is reported
    // as 0 rows affected.
    s.kind = count == -1 ? kSxNoCount : kSxRowCount;
  }
}

// Step e: describe, bind, then block after block while the batch runs.
void FetchResult(SxStmt& s) {
  SxBatch& b = *s.batch;
  if (!SxDescribeAndBind(s)) {
    s.failed = 1;
    return;
  }
  // Only formats 1 to 6 write delimited rows, while scripts accept any format but 0. With format
  // 7, scripts can be written while the rows go to the text window or the grid store.
  const bool delimited = b.settings.fileOutput != 0 && b.settings.ExportFormat >= 1 && b.settings.ExportFormat <= 6;
  const bool scripts = b.settings.fileOutput != 0 && b.settings.ExportFormat != 0 &&
                       (b.settings.GenerateDDL != 0 || b.settings.GenerateTyld != 0);
  if (delimited) SxAppendText(b.textWindow, ExportHeader(s.columns, b.settings));
  else if (b.textMode) SxAppendText(b.textWindow, SxHeaderLine(s.columns) + SxDashLine(s.columns));
  while (true) {
    // The lock covers one block and is released between blocks. A cancel clears the running flag
    // before it waits for this lock, so at most the block in progress is completed.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (b.running.load() == 0) {
      s.cancelled = 1;
      break;
    }
    int64_t rows = SxFetchBlock(s);
    if (rows < 0) s.failed = 1;
    if (rows <= 0) break;
    if (delimited) SxWriteBlockDelimited(s, static_cast<uint32_t>(rows));
    else if (b.textMode) SxWriteBlockText(s, static_cast<uint32_t>(rows));
    else SxStoreBlock(s, static_cast<uint32_t>(rows));
    if (scripts) SxWriteScripts(s);
    // The block is written or stored before the view hears of it, so its rows are already there
    // when the message arrives.
    SendMessageA(b.view, SRVM_ROWSFETCHED, static_cast<WPARAM>(rows), 0);
  }
  // A result without rows describes the table only when no script was
  // written yet in this run.
  if (scripts && s.rows == 0 && !b.scriptsWritten) SxWriteScripts(s);
}

void RunStatement(SxStmt& s, bool parse) {
  SxBatch& b = *s.batch;
  {
    std::lock_guard<std::mutex> pick(b.runningMutex);
    b.current = &s;
  }
  s.start = Now();
  SendMessageA(b.view, SRVM_STATEMENTSTARTED, 0, reinterpret_cast<LPARAM>(static_cast<SxStatement*>(&s)));
  bool started = true;
  if (!s.directive) {
    void* h = nullptr;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!SxOdbcAllocStatement(b.connection, &h)) {
      s.failed = 1;
      started = false;
    } else {
      s.handle = h;
    }
  }
  if (started) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.state = kSxExecuting;
    }
    if (s.directive) RunDirective(s, parse);
    else RunSql(s, parse);
    if (s.failed == 0) s.executed = Now();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // An open result set keeps its state here, since it is still to be fetched; the final change
      // to finished comes after the fetch.
      if (s.state != kSxOpen) s.state = kSxFinished;
    }
    if (s.failed == 0 && s.kind == kSxResultSet && b.running.load() != 0) FetchResult(s);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.state = kSxFinished;
  s.fetched = Now();
  // A cancelled statement also counts as failed, so SxSummary sets both its error and its
  // cancelled flag.
  if (s.cancelled != 0) s.failed = 1;
  // The message must be built before the handle is dropped below, because the diagnostics are read
  // from it.
  s.resultMessage = ResultMessage(s);
  s.message = s.resultMessage.c_str();
  if (s.failed != 0 && b.settings.ContinueOnError == 0) b.running.store(0);
  SxAppendText(b.messageWindow, s.resultMessage);
  SendMessageA(b.view, SRVM_STATEMENTFINISHED, 0, reinterpret_cast<LPARAM>(static_cast<SxStatement*>(&s)));
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity for
  // as long as the batch lives.
  std::vector<char>().swap(s.rowBuffer);
  if (s.handle != nullptr) {
    SxOdbcDrop(s.handle);
    s.handle = nullptr;
  }
}

void Run(SxBatch* b, bool parse) {
  SendMessageA(b->view, SRVM_BATCHSTARTED, b->statements.size(), 0);
  for (auto& s : b->statements) {
    // Statements after a stop are not started and send no messages, but the batch-finished message
    // below is still sent.
    if (b->running.load() == 0) break;
    RunStatement(*s, parse);
  }
  ResultViewBatchSummary summary = SxSummary(*b);
  SendMessageA(b->view, SRVM_BATCHFINISHED, 0, reinterpret_cast<LPARAM>(&summary));
}

}  // namespace

void SxRunExecute(SxBatch* batch) { Run(batch, false); }
void SxRunParse(SxBatch* batch) { Run(batch, true); }
