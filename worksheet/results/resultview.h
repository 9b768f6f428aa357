// The result view "SqlResultViewClass": a child window that runs a batch of
// SQL on the statement worker (sxworker.h) and shows what came back in
// panes selected by tabs (Grid, Messages, Results, History), driven by
// SRVM_* messages and telling its parent by WM_NOTIFY (SRVN_*). Here too:
// the settings block (its field order and widths are fixed: the
// worksheet's option block begins with it), the progress and directive
// records, the History rows and the statement log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/win32.h"

// Mask bits of ResultViewSettings: which fields a set or get touches.
constexpr uint32_t RVS_CONTINUEONERROR = 0x01, RVS_TRUNCATECOL = 0x02, RVS_MAXROWS = 0x04, RVS_BUFFERSIZE = 0x08,
                   RVS_NULLVALUE = 0x10, RVS_EXPONENT = 0x20, RVS_PRECISION = 0x40, RVS_HISTORYFILENAME = 0x80,
                   RVS_HISTORYFILE = 0x100, RVS_HISTORYHANDLE = 0x200, RVS_TEMPFILENAME = 0x400,
                   RVS_TEMPHANDLE = 0x800, RVS_HISTORYFILE2 = 0x1000, RVS_FILEOUTPUT = 0x2000, RVS_EXPORT = 0x4000,
                   RVS_GENERATETYLD = 0x8000, RVS_GENERATEDDL = 0x10000, RVS_EXPORTFIELDNAME = 0x20000,
                   RVS_CODEPAGE = 0x40000;
// A log handle that is none: all bits set (descriptor 0 is a descriptor).
constexpr int32_t kNoLogHandle = -1;

struct ResultViewSettings {
  uint32_t mask;
  uint32_t ExponentConversion;
  uint32_t DecimalPrecision;
  uint32_t HistoryFile;
  uint32_t HistoryFile2;
  char HistoryFileName[260];
  int32_t historyHandle;  // a file descriptor, or kNoLogHandle
  char tempFileName[260];
  int32_t tempHandle;
  uint32_t fileOutput;
  uint32_t ExportFormat;
  uint32_t ExportFieldName;
  char ExportDelimiter[21];
  char ExportQualifier[21];
  char ExportEOL[21];
  char ExportNULL[129];
  uint32_t GenerateTyld;
  uint32_t GenerateDDL;
  uint32_t ContinueOnError;
  uint32_t TruncateCol;
  uint32_t MaxRows;
  uint32_t BufferSize;
  uint32_t UseCodepage;
  char NullValue[132];
};
static_assert(offsetof(ResultViewSettings, HistoryFileName) == 20);
static_assert(offsetof(ResultViewSettings, historyHandle) == 280);
static_assert(offsetof(ResultViewSettings, tempFileName) == 284);
static_assert(offsetof(ResultViewSettings, tempHandle) == 544);
static_assert(offsetof(ResultViewSettings, ExportDelimiter) == 560);
static_assert(offsetof(ResultViewSettings, ExportNULL) == 623);
static_assert(offsetof(ResultViewSettings, GenerateTyld) == 752);
static_assert(offsetof(ResultViewSettings, NullValue) == 780);
static_assert(sizeof(ResultViewSettings) == 912);

// One SRVN_PROGRESS: kind 0 batch started, 1 statement started, 2 rows
// fetched, 3 statement finished.
struct ResultViewProgress {
  uint32_t kind;
  uint32_t statements;
  uint32_t ordinal;
  uint32_t rows;
  uint32_t total;
};

// A "." directive of the batch and where it is told.
struct ResultViewDirective {
  char name[256];
  void* target;  // HWND
  uint32_t code;
  uint32_t parameter;
};

// A History row's texts: "Error" or "Information" (icon 0 or 2), the
// statement, its message without CR and LF, and the two durations (0 for
// a failed statement), from the statement's three times (milliseconds of a
// steady clock: start, end of execution, end of fetch; whole seconds,
// truncated).
struct HistoryRow {
  std::string state, sql, message, execution, total;
  int icon;
};
HistoryRow MakeHistoryRow(const std::string& sql, const std::string& message, bool failed, uint64_t start,
                          uint64_t executed, uint64_t fetched);

// Appends a finished statement's text and CR LF to the first open log of
// the settings (the named history file's handle, then the temporary
// one's), flushed. With both none it opens the named file (HistoryFile
// set) or the temporary one (read-write, created, never truncated) and
// keeps the descriptor in the settings. A file that cannot be opened logs
// nothing; false then.
bool AppendToHistoryLog(ResultViewSettings& settings, const std::string& statement);

// --- the window -----------------------------------------------------------------

constexpr unsigned SRVM_SETSQL = 1034, SRVM_GETSQL = 1035, SRVM_GETVIEWTYPE = 1036, SRVM_SETVIEWTYPE = 1037,
                   SRVM_SETCONNECTION = 1038, SRVM_GETCONNECTION = 1039, SRVM_EXECUTE = 1040, SRVM_PARSE = 1041,
                   SRVM_CANCEL = 1042, SRVM_GETSTATE = 1043, SRVM_SETHISTORY = 1044, SRVM_GETHISTORY = 1045,
                   SRVM_SETRESULTFILE = 1046, SRVM_SETOPTIONS = 1047, SRVM_GETOPTIONS = 1048,
                   SRVM_ISDRAGGING = 1049, SRVM_ENDDRAG = 1050, SRVM_GETDRAGTEXT = 1051, SRVM_GETACTIVEPANE = 1052,
                   SRVM_GETACTIVEPANEID = 1053, SRVM_GETCONTEXTMENU = 1054, SRVM_SETCLIENTEDGES = 1055,
                   SRVM_GETCLIENTEDGES = 1056, SRVM_ADDDIRECTIVE = 1057, SRVM_SETEXPORTFORMAT = 1058,
                   SRVM_SETFILEOUTPUT = 1059, SRVM_SETEXPORTFIELDNAMES = 1060, SRVM_CHILDFOCUS = 1150;
// From the worker (sent).
constexpr unsigned SRVM_BATCHSTARTED = 22272, SRVM_BATCHFINISHED = 22273, SRVM_STATEMENTSTARTED = 22274,
                   SRVM_STATEMENTFINISHED = 22275, SRVM_ROWSFETCHED = 22276;
// Notifications (WM_NOTIFY codes).
constexpr unsigned SRVN_PROGRESS = 1, SRVN_DONE = 2, SRVN_FOCUS = 3, SRVN_STATEMENT = 4;
// Panes' control ids.
constexpr int kRvResults = 0, kRvMessages = 1, kRvGrid = 2, kRvHistory = 3, kRvTabs = 4;

struct ResultViewBatchSummary {
  uint32_t error, cancelled, totalRows;
};

// WM_NOTIFY records: SRVN_PROGRESS (data: the view's ResultViewProgress),
// SRVN_DONE (data: a ResultViewBatchSummary), SRVN_STATEMENT (data: the
// statement's text); SRVN_FOCUS carries the view's id.
struct ResultViewNotify {
  NMHDR hdr;
  const void* data;
  uint32_t zero;
};
struct ResultViewFocusNotify {
  NMHDR hdr;
  uint32_t id;
  uint32_t zero;
};

// The class record hosts register (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
// arrow cursor, COLOR_WINDOW).
void ResultViewFillClass(WNDCLASSEXA* wc);
constexpr char kResultViewClass[] = "SqlResultViewClass";
