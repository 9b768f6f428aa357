// The SQL layer's trace front end: where trace text goes (its own trace
// file, the standard output, or the engine's trace), and the blob fetch.
// Callers decide what to print by testing xSuppressTrace and their bit of
// xTraceLevel; texts are written exactly as formatted.
#pragma once

#include <atomic>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "server/jastrel/util/envblock.h"

// Bits of xTraceLevel with a meaning to the front end or its tests.
constexpr int64_t XTRC_ENGINE_ROUTE = 0x40;  // text goes to the engine's trace only
constexpr int64_t XTRC_PARSER = 0x200;
constexpr int64_t XTRC_INFO = 0x8000;

constexpr size_t XTRC_ROUTED_MAX = 32767;  // longest text handed to the engine

extern int64_t xTraceLevel;
extern int64_t xSuppressTrace;
// Set while the server works for the external data-protection service:
// statement texts, object names and values stay out of every trace.
extern int64_t PCI_Enabled;

// Whether a caller tracing under bits prints: a bit set and the trace not
// suppressed.
inline bool XTraced(int64_t bits) { return (xTraceLevel & bits) && !xSuppressTrace; }

struct XTraceInfo {
  int64_t lTraceLevel;  // level at the last XTraceInit; 0 = tracing off
  FILE* pTraceFile;     // open trace file or null
};
extern XTraceInfo x_TraceInfo;
extern std::atomic<bool> x_bTraceInitialized;

void XTracePrintf(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));
void XTraceVPrintfFile(envblock* env, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
void XTraceVPrintfStdout(envblock* env, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

// For texts that hold statement texts (DDL can carry passwords): written to
// the trace file only while that trace is on, or to the engine's trace with
// the routing bit, and never to the standard output.
void XTraceStmtPrintf(envblock* env, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the trace file ("TraceFileName" of the connection section, emptied)
// when tracing goes on, closes it when it goes off, records the level.
void XTraceInit(envblock* env);
// Hands the engine its trace settings and, when a file is open, that file.
void XTraceInitPD(envblock* env, const char* settings);
// Closes the file and forgets the recorded level (tests, shutdown).
void XTraceReset();

// The column layer's trace calls; until the column layer provides them the
// front end uses stand-ins that do nothing (and refuse the file with -1).
struct XTraceEngineHooks {
  void (*col_trace)(const char* text);
  void (*col_set_trace)(const char* settings);
  int (*col_set_tracefile)(int fd);
};
// Null restores the stand-ins.
void XTraceSetEngineHooks(const XTraceEngineHooks* hooks);

// The stored blob's bytes (at most size of them) and a NUL, in the call heap.
char* blobFetch(envblock* env, int64_t blobid, int64_t size);
// Gives back the call-heap memory of a blobFetch result.
void blobRelease(envblock* env, char* fetched);
// The reader of catalog query 3 that blobFetch calls: the catalog queries
// install theirs when the globals are set up; null restores the default,
// which raises "catalog not set up".
using XBlobQueryFn = void (*)(envblock* env, int64_t blobid, struct CapBlobData* out);
void XSetBlobQuery(XBlobQueryFn fn);
