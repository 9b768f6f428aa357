// EXECSQL: the script's statement run once per input row with the row's
// field values, the alternate text when the first changed no row.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "client/library/engapi.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/script.h"

namespace loader {

namespace {

constexpr int64_t kSqlBufferSize = 1048576;

// Whole seconds of a clock that does not follow changes of the wall time, so only the difference
// between two results means anything.
int64_t Seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

bool HasAlternateSql(const CSyntBlock& s) { return s.AlternateStatement() != nullptr; }

// The row's text of a statement into buffer; 0, or the refusal's text.
const char* BuildRowSql(const CStatementTemplate* t, const CRowImage* row, std::vector<char>& buffer) {
  // A missing template gives an empty text and no refusal; the buffer must hold at least one byte
  // for the terminator.
  if (!t) {
    buffer[0] = 0;
    return nullptr;
  }
  int64_t n = BuildStatementText(*t, row, buffer.data(), static_cast<int64_t>(buffer.size()));
  if (n == -2) return "A field outside quotes in the SQL text is not a number";
  return n < 0 ? "SQL text exceeds the statement buffer" : nullptr;
}

// Returns 0 when no row failed and otherwise what SetStatus gave for the latest failed row; 12,
// 18, 43, 66 and 70 leave the loop at once. RunExecSql decides between commit and rollback from
// this value.
int32_t ExecSqlRows(CDataLoader& l, RowReader& reader) {
  if (l.m_nErrorIncrement < 0) l.m_nErrorIncrement = 1024;
  LoaderSession& s = *l.m_pSession;
  CSyntBlock& script = *l.m_pScript;
  std::vector<char> sql(static_cast<size_t>(kSqlBufferSize));
  int32_t rowStatus = 0;
  int64_t good = 0, processed = 0;
  const int64_t start = Seconds();
  while (processed < l.m_nProcessRows && !l.m_bEndOfInput) {
    if (l.m_RunFlags.load() & kRunInterrupt) return 12;
    bool end = false;
    int32_t rc = reader.ReadAcceptedRow(&end);
    if (rc == 0 && end) break;
    if (rc == 18 || rc == 66 || rc == 70) return rc;
    ++l.m_nRowsRead;
    ++processed;
    InputFile& f = l.m_Inputs[static_cast<size_t>(l.m_nCurrentFile)];
    bool failed = false;
    if (rc != 0) {
      l.PrintMessage(true, 62, f.nLastRow, f.name, MessageText(rc));
      rowStatus = l.SetStatus(rc);
      l.m_nReportedStatus = rc;  // its text was in the row's message
      failed = true;
    } else {
      const CStatementTemplate* text = script.PrimaryStatement();
      int32_t r = -1;
      const char* refused = BuildRowSql(text, reader.Row(), sql);
      if (!refused) {
        r = EngApiCommand(&s.ca, sql.data());
        // An UPDATE that matched nothing succeeds with nRows 0, and the alternate, an INSERT say,
        // then runs for the same row. It is built into the same buffer, so a failure message shows
        // the statement that was sent last.
        if (r >= 0 && HasAlternateSql(script) && s.ca.nRows == 0) {
          text = script.AlternateStatement();
          refused = BuildRowSql(text, reader.Row(), sql);
          if (!refused) r = EngApiCommand(&s.ca, sql.data());
        }
      }
      // A refused text never reached the server: the reason goes where an engine error would stand
      // and the unexpanded template replaces the buffer's content, so message 72 serves both
      // cases.
      if (refused) {
        snprintf(s.ca.szError, sizeof s.ca.szError, "%s", refused);
        snprintf(sql.data(), sql.size(), "%s", text ? text->pText : "");
        r = -1;
      }
      if (r < 0) {
        s.status = r;
        l.PrintMessage(true, 72, f.nLastRow, s.ca.szError, sql.data());
        rowStatus = l.SetStatus(72);
        failed = true;
      } else {
        ++good;
        ++l.m_nRowsLoaded;
      }
    }
    if (failed) {
      ++f.nRejected;
      int64_t length = 0;
      const char* record = reader.RecordText(&length);
      WriteToNamedFile(l, record, static_cast<size_t>(length), f.name.c_str());
      ++l.m_nErrors;
      // With a limit of 50 and an increment of 1024, the fiftieth failure asks the operator, and Y
      // moves the limit to 1074; a batch run stops there without asking.
      if (l.m_nErrors >= l.m_nMaxErrors) {
        if (l.m_bBatch) {
          l.PrintMessage(true, 90);
          fputs("\n", stderr);
          return 43;
        }
        l.PrintMessage(false, 43, l.m_nErrors);
        if (AskYesNo(l.m_nKeyFd) != 'Y') return 43;
        l.m_nMaxErrors += l.m_nErrorIncrement;
      }
    }
    if (reader.BufferedBytes() == 0) {
      printf("\rInput %d rows", static_cast<int>(good));
      if (l.m_pTimingFile)
        fprintf(l.m_pTimingFile, "%09ld    %06d\n", static_cast<long>(Seconds() - start), static_cast<int>(good));
    }
  }
  fputs("\n", stdout);
  return rowStatus;
}

}  // namespace

int32_t RunExecSql(CDataLoader& l) {
  auto* reader = static_cast<RowReader*>(RowReaderOf(l));
  // Reader and statement are checked before the login, so a script that cannot run costs no
  // session.
  if (!reader || reader->PrepareRowReading() != 0 || !l.m_pScript->PrimaryStatement()) return 114;
  int32_t status = TYLD_EngApiLogin(l);
  if (status != 0) return status;
  LoaderSession& s = *l.m_pSession;
  l.m_nRowsRead = 0;
  status = SkipRows(l);
  if (status != 0) return status;
  l.m_nErrors = 0;
  status = ExecSqlRows(l, *reader);
  // Status 12, the interrupt, is never committed. Other nonzero statuses are committed only when
  // m_bCommit is set, and are still returned after a successful commit.
  bool commit = status == 0 || (status != 12 && l.m_bCommit);
  if (commit) {
    fputs("\nCommitting...\n", stdout);
    int32_t rc = EngApiCommit(&s.ca);
    if (rc < 0) {
      l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, nullptr);
      return 115;
    }
    return status;
  }
  // Every row read after the skip is not loaded.
  std::vector<FileStatistics> stats = ComputeFileStatistics(l.m_Inputs, l.m_nSkipRows, l.m_nRowsLoaded, false);
  // Rows that had succeeded join the rejected ones of their file, because the rollback removes
  // them; m_nRowsLoaded may be zeroed only after the statistics were computed from it.
  for (size_t i = 0; i < stats.size(); ++i) l.m_Inputs[i].nRejected += stats[i].loaded;
  l.m_nRowsLoaded = 0;
  int32_t rc = EngApiRollback(&s.ca);
  if (rc < 0) l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, nullptr);
  return status;
}

int32_t ExecSql(CDataLoader& l) { return RunExecSql(l); }

}  // namespace loader
