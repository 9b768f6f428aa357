// The option combinations an operation refuses, and SKIP.
#include <stdio.h>

#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {

namespace {

int32_t Refuse(CDataLoader& l, int32_t code, const char* a, const char* b = nullptr) {
  if (b) l.PrintMessage(true, code, a, b);
  else l.PrintMessage(true, code, a);
  l.m_nReportedStatus = code;
  return code;
}

bool ZeroRecordLength(const CDataLoader& l) {
  return l.m_pScript && !l.m_pScript->Settings().csv && l.m_pScript->Record().FixedLength() == 0;
}

}  // namespace

int32_t CheckExportOptions(CDataLoader& l) {
  if (l.m_bCommit) return Refuse(l, 21, "C", "EXPORT");
  if (l.m_nIgnoreBytes > 0) return Refuse(l, 21, "I", "EXPORT");
  if (l.m_nFuncCode == 1) return Refuse(l, 21, "K", "EXPORT");
  if (l.m_bDisconnectUsers) return Refuse(l, 21, "U", "EXPORT");
  if (l.m_bWaitUsers) return Refuse(l, 21, "UW", "EXPORT");
  if (l.m_bMaxErrorsGiven) return Refuse(l, 21, "M", "EXPORT");
  if (l.m_bErrorIncrementGiven) return Refuse(l, 21, "V", "EXPORT");
  return ZeroRecordLength(l) ? 20 : 0;
}

int32_t CheckImportOptions(CDataLoader& l) {
  if (l.m_nIgnoreBytes > 0 && l.m_nCurrentFile > 0) return Refuse(l, 21, "I", "multi-file load");
  if ((l.m_nIgnoreBytes > 0 && l.m_bInputPipe) ||
      ((l.m_nIgnoreBytes > 0 || l.m_nSkipRows > 0) && l.m_bThreadPerFile))
    return 33;
  if (l.m_op_code == A_ODBCIMPORT && l.m_nIgnoreBytes > 0) return Refuse(l, 21, "I", "ODBCIMPORT");
  if (l.m_op_code == A_EXECSQL && l.m_nFuncCode == 1) return Refuse(l, 21, "K", "EXECSQL");
  if (ZeroRecordLength(l)) return 20;
  if (l.m_nReadThreads > 1 && l.m_nFuncCode != 1 && !l.m_bCaaTAllowed) {
    l.PrintMessage(true, 93, l.m_nReadThreads);
    l.m_nReportedStatus = 93;
    return 93;
  }
  if (l.m_bBatch && l.m_bMaxErrorsGiven) return Refuse(l, 23, "M");
  if (l.m_bBatch && l.m_bErrorIncrementGiven) return Refuse(l, 23, "V");
  if (l.m_nFuncCode == 1 && !l.m_bBatch) return Refuse(l, 21, "-K", "non-batch mode");
  return 0;
}

int32_t SkipRows(CDataLoader& l) {
  if (l.m_nSkipRows <= 0) return 0;
  auto* r = static_cast<RowReader*>(RowReaderOf(l));
  if (!r || r->PrepareRowReading() != 0) return 114;
  l.PrintMessageOut(false, 58, l.m_nSkipRows);
  r->SuspendRowFilters();
  int32_t status = 0;
  const bool seekable = !l.m_bInputPipe && !l.m_bInputStdin && l.m_op_code != A_ODBCIMPORT;
  if (l.m_nCurrentFile == 0 && l.m_nRecordLength > 0 && seekable) {
    status = r->SeekPastRecords(l.m_nSkipRows);
  } else {
    for (int64_t i = 0; i < l.m_nSkipRows; ++i) {
      if (l.m_RunFlags.load() & kRunInterrupt) {
        status = 12;
        break;
      }
      bool end = false;
      int32_t rc = r->ReadAcceptedRow(&end);
      if (rc == 18 || rc == 66 || rc == 70) {
        status = rc;
        break;
      }
      if (end) {
        status = 11;
        break;
      }
      ++l.m_nRowsRead;  // a row with a reading code is skipped as well
    }
  }
  r->ResumeRowFilters();
  if (status == 0) l.m_nRowsSkipped = l.m_nSkipRows;
  if (status == 11) {
    l.PrintMessage(true, 32, "IMPORT");
    status = 32;
  }
  return status;
}

}  // namespace loader
