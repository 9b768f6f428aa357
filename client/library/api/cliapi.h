// The library's side of the engine API: the dispatcher, the statement
// interpreter behind it, load requests, the API trace and the process state
// of the start-up. Not for the library's callers.
#pragma once

#include <cstdint>
#include <string>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"

// ---------------------------------------------------------------- start-up state
struct CliExtensionHooks {
  void* handle;
  VornExtensionInitFn init;
  VornExtensionDestroyFn destroy;
  VornExtensionEntryFn entry;
  VornExtensionExitFn exit;
};
// The hooks in force (all none until an extension provides them).
CliExtensionHooks CliExtensionHooksGet();
int32_t CliIsInitialized();
// Tests only: the flag, the hooks and the hide-data flag back to their start.
void CliApiStateResetForTests();
void CliApiTraceHideDataResetForTests();

// ---------------------------------------------------------------- dispatch
// Runs the hooks of the extensions around the request and hands it to the
// load-state retry and the statement interpreter.
int32_t ClientDispatch(engapica* ca, CliQueryValues* request);
// The interpreter, repeated while the server refuses the request because a
// load is starting or running (RETRYONBUSY seconds of the session).
int32_t CliInterpretRetry(engapica* ca, CliQueryValues* request);
struct CliRetryInfo {
  int32_t seconds;
};
int32_t CliInterpret(engapica* ca, CliQueryValues* request, CliRetryInfo* retry);

// ---------------------------------------------------------------- load requests
int32_t CliLoadBegin(engapica* ca, CliSession* session, const char* table, sqlda* input, sqlda* output);
// The three-phase load's start (41): the column names sent as the row-wise
// start sends them; the answer's five arrays into the caller's output.
int32_t CliLoadBegin3(engapica* ca, CliSession* session, const char* table, sqlda* input, sqlda* output);
int32_t CliLoadData(engapica* ca, CliSession* session, sqlda* input, sqlda* answer);
int32_t CliLoadColumn(engapica* ca, CliSession* session, int32_t column, sqlda* values, int32_t loadSession);
// A receipt of its own for one column-load thread: the new session's number
// in ca->Receipt. Greets with the TLS wish and verification of the login.
int32_t CliColumnLoadOpen(engapica* ca, const NETINFO* netinfo);
int32_t CliColumnLoadClose(engapica* ca);

// ---------------------------------------------------------------- API trace
CliTraceFile* CliApiTrace();
// Once a TLS login was seen, statement texts and character values stay out
// of api.trc for the rest of the process.
int32_t CliApiTraceHideDataGet();
void CliApiTraceHideDataSet();
// Microseconds since the epoch of the last traced return.
void CliApiTraceMarkReturn();
int64_t CliApiTraceEnter(const char* name);
void CliApiTraceResult(const engapica* ca, int64_t code, int64_t start);
void CliApiTraceReturnBanner(const char* name);
void CliApiTraceString(int32_t level, const char* label, const char* text);
void CliApiTraceBytes(int32_t level, const char* label, const void* bytes, int32_t count);
void CliApiTraceLong(int32_t level, const char* label, int64_t value);
void CliApiTraceInt64(int32_t level, const char* label, int64_t value);
void CliApiTracePointer(int32_t level, const char* label, const void* pointer);
void CliApiTraceNewline(int32_t level);
void CliApiTraceNetinfo(int32_t level, const NETINFO* record, int32_t form);
void CliApiTraceSqlda(int32_t level, const sqlda* area, int32_t command);
