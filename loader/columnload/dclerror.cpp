// The session's error record: one rule for every step of every operation.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Keeps the session's error, state and message texts so that the first failure of a call survives
// later steps. DclFail and DclFailf wrap a text in a step report and pass it to DclRecordStep,
// which picks the texts and fills only empty fields; DclClearRecord empties them for a fresh
// start.
bool empty(const char* s) { return !s || !*s; }

// A field that already has text is left alone, which is what keeps the first failure; longer text
// is cut to the field.
void fill(char* field, size_t size, const char* text) {
  if (*field || empty(text)) return;
  snprintf(field, size, "%s", text);
}

}  // namespace

void DclClearRecord(SESSION_PARAMS* session) {
  session->szMessage[0] = 0;
  session->szError[0] = 0;
  session->szState[0] = 0;
}

void DclRecordStep(SESSION_PARAMS* session, int64_t result, const DclStepReport* report, bool trace) {
  const char* error = nullptr;
  const char* state = nullptr;
  const char* message = report ? report->message : nullptr;
  if (result == kDclVersionMismatch) {
    error = "Communication version mismatch";
    state = "08S00";
  } else if (result == kDclNoMemory) {
    error = "Memory allocation error";
    state = "HY001";
  } else if (result == kDclNoData) {
    error = "No data found";
    state = "02000";
  }
  // A report with state "00000" does not describe the failure, so its error and state are passed
  // over for the defaults. Its message is used in any case.
  if (result < 0 && report && (empty(report->state) || strcasecmp(report->state, "00000") != 0)) {
    if (!empty(report->error)) error = report->error;
    if (!empty(report->state)) state = report->state;
  }
  if (empty(error)) error = result >= 0 ? "Successful completion" : "General error";
  if (empty(state)) state = result >= 0 ? "00000" : "HY000";

  // A success recorded earlier gives way; a failure recorded earlier stays.
  if (strcmp(session->szState, "00000") == 0 && strcmp(state, "00000") != 0) DclClearRecord(session);
  // Each field is filled on its own, so a later step can still supply a message that the first
  // failure lacked.
  fill(session->szError, sizeof session->szError, error);
  fill(session->szState, sizeof session->szState, state);
  fill(session->szMessage, sizeof session->szMessage, message);

  if (!trace || !DclTraceOn(1)) return;
  if (!empty(session->szMessage)) DclTraceText(1, std::string(session->szMessage) + "\n");
  // Prints the record, which may still hold an earlier failure than this step's.
  if (result < 0)
    DclTraceText(1, std::string("\n[") + session->szState + "] " + session->szError + "\n");
}

int32_t DclFail(SESSION_PARAMS* session, const char* text, const char* state) {
  DclStepReport report{text, state ? state : "HY000", nullptr};
  DclRecordStep(session, kDclFailure, &report, false);
  return kDclFailure;
}

// The text is cut to 2047 characters here and again to the size of szError.
int32_t DclFailf(SESSION_PARAMS* session, const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return DclFail(session, text);
}

}  // namespace loader
