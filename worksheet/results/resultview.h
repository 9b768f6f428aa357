// The result view's records: the settings block (its field order and
// widths are fixed: the worksheet's option block begins with it), the
// progress record, the directive record, and the History rows with the
// statement log. The window class "SqlResultViewClass" is not built yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
