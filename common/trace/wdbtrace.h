// The server's process-wide line trace: one trace per process, lines
// filtered by type, each line sent to a file (optionally a ring of rolling
// files) and to an alternate output routine of the program. Lines of
// different threads never interleave.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "server/lib/cosi/cosi.h"

using WdbTraceLevel_t = uint64_t;

// Line types; only the low 32 bits take part in any test.
constexpr WdbTraceLevel_t WDBTRACE_ERRS = 0x1;
constexpr WdbTraceLevel_t WDBTRACE_WARN = 0x2;
constexpr WdbTraceLevel_t WDBTRACE_INFO = 0x4;
constexpr WdbTraceLevel_t WDBTRACE_DETL = 0x8;
constexpr WdbTraceLevel_t WDBTRACE_RESC = 0x10;
constexpr WdbTraceLevel_t WDBTRACE_DUMP = 0x80000000;
constexpr WdbTraceLevel_t WDBTRACE_ALL = 0xffffffff;

// Result codes.
constexpr XOSRET WDBTRACE_STARTED = 5;
constexpr XOSRET WDBTRACE_CLOSED = 15;
constexpr XOSRET WDBTRACE_NOSTART = -5;
constexpr XOSRET WDBTRACE_NOTACTIVE = -6;
constexpr XOSRET WDBTRACE_ACTIVE = -7;
constexpr XOSRET WDBTRACE_CLOSEFAIL = -8;
constexpr XOSRET WDBTRACE_VERSION = -11;

constexpr size_t WDBTRACE_LINE_MAX = 255;
constexpr size_t WDBTRACE_NAME_MAX = 260;

// Alternate output: the finished line (no line end) and its length;
// negative on failure.
using WDBFCTPTR = int (*)(const char* pszLine, int64_t lLength);

struct TraceStartInfo {
  int64_t lVersion;  // 1
  WDBFCTPTR pfcAlternateOutput;
  int32_t cFlush;  // 1 flush every line, -1 from corvane.ini
  int32_t cAppend;  // 1 append, -1 from corvane.ini
  int64_t sNumFiles;  // rolling files; 0 or 1 one file; -1 from corvane.ini
  int64_t lMaxFileSize;  // roll size; -1 from corvane.ini; at least 2560
  uint64_t ulTraceLevelsToAlternateOutput;
  uint64_t ulTraceLevelsToFile;  // 0: no file at all
  char szFileName[WDBTRACE_NAME_MAX];  // empty: from corvane.ini
};

// Flags of the handle.
constexpr int64_t WDBTRACE_F_ACTIVE = 0x1;
constexpr int64_t WDBTRACE_F_STOPPED = 0x2;
constexpr int64_t WDBTRACE_F_ALTERNATE = 0x4;

struct _wdbtracehandle {
  std::atomic<int64_t> ulFlags;
  FILE* fhFileHandle;
  char szFileName[WDBTRACE_NAME_MAX];
  char szBaseName[WDBTRACE_NAME_MAX];  // file 0 of the ring
  WDBFCTPTR pfcAlternateOutput;
  int64_t cFlush, cAppend;
  CRITSECTHANDLE hOutputCritSect;
  int64_t lMaxFileSize;
  int64_t sNumFiles;
  int64_t usCurFileNum;
  uint64_t ulTraceLevelsToAlternateOutput, ulTraceLevelsToFile;
};
using WdbTraceHandle_T = _wdbtracehandle;
extern WdbTraceHandle_T g_hTraceHandle;

XOSRET WdbTraceInit(const TraceStartInfo* pstTraceStartInfo);
XOSRET WdbTraceClose();
XOSRET WdbTraceChangeOutput(const TraceStartInfo* pstTraceStartInfo);

// One line "hh:mm:ss.mmm/subsystem/place message" when the overall level and
// the line's type share a bit. The message is a printf format: never pass
// outside text as the format.
void WdbTrace(WdbTraceLevel_t tlOverallLevel, WdbTraceLevel_t tlTypeOfTrace, const char* pszSubSys,
              const char* pszWhere, const char* pszMsg, ...) __attribute__((format(printf, 5, 6)));
// A line with a date heading, and one without; the message brings its own
// line end. Both start the trace when it is not active.
void WdbTracePrintf(const char* pszMsg, ...) __attribute__((format(printf, 1, 2)));
void WdbTracePrintfNoHeading(const char* pszMsg, ...) __attribute__((format(printf, 1, 2)));

// Heading line and rows of 16 bytes as hex and characters, DUMP lines.
void WdbDump(const char* pszPrefix, const void* pszMsg, uint64_t ulLength);
// The same under a subsystem and place name.
void WdbTraceDumpBytes(const char* pszSubSys, const char* pszWhere, const char* pszPrefix, const void* pvData,
                       uint64_t ulLength);

// Name of rolling file k of base name B (for the tests and the README).
void ComputeNextFileName(const char* pszBase, int64_t k, char* pszOut, int64_t* psNumFiles);
