// oledb.trc: the process's trace record and its writers.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "client/oledb/oledbprovider.h"

namespace {

// Formats trace lines and writes them to one record shared by the whole process. Both writers
// check the level first, so a disabled trace costs no formatting.
CliTraceFile gTrace{};
constexpr size_t kTraceTextSize = 8192;

}  // namespace

CliTraceFile* OleDbTraceRecord() { return &gTrace; }

void OleDbTraceOpen() { CliTraceOpen(&gTrace, "OLEDBTrace", "oledb.trc"); }

void OleDbTraceClose() { CliTraceClose(&gTrace); }

bool OleDbTraceOn(int32_t level) { return CliTraceIsOnAt(&gTrace, level) != 0; }

void OleDbTrace(int32_t level, const char* format, ...) {
  if (!OleDbTraceOn(level)) return;
  char text[kTraceTextSize + 1];  // 8192 characters and the terminator
  va_list args;
  va_start(args, format);
  // Longer output is cut at 8192 characters and still terminated.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CliTraceWriteLocked(&gTrace, level, text);
}

void OleDbTraceStatement(int32_t level, const char* format, const char* statement) {
  if (!OleDbTraceOn(level)) return;
  // Password literals are masked before the statement is formatted, so the plain text never enters
  // the trace line.
  std::string masked = CliMaskPasswordLiterals(statement);
  std::string line(kTraceTextSize + 1, '\0');
  FormatLine(line.data(), line.size(), format, masked.c_str());
  CliTraceWriteLocked(&gTrace, level, line.c_str());
}
