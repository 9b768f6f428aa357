// String routines: formatted appending, search without regard to case,
// collapsing runs of a character.
#include <cstdarg>
#include <cstring>
#include <string>

#include "worksheet/app/wsmessages.h"

namespace {
constexpr size_t kFormatLimit = 655360;

std::string Lower(const char* s) {
  std::string out(s);
  // Only ASCII letters change and each stays one byte, so an offset found in the lowered copy is
  // also valid in the caller's text.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}
}  // namespace

void AppendFormat(CString& text, const char* format, ...) {
  if (format == nullptr) return;
  // A buffer of the call's own (the shared one made this one-thread-only).
  std::string buffer(kFormatLimit + 1, '\0');
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole text would have, not what it stored: for 700000 the
  // buffer is cut to the 655360 characters really written.
  buffer.resize(std::min(static_cast<size_t>(n), kFormatLimit));
  text += CString(buffer.c_str());
}

long FindNoCase(const char* text, const char* sought) {
  if (text == nullptr || sought == nullptr) return -1;
  // An empty sought string is found at 0.
  size_t at = Lower(text).find(Lower(sought));
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

int CollapseRuns(char* text, char c) {
  if (text == nullptr) return -1;
  size_t n = strlen(text), out = 0;
  // Works in place: out never passes i, so no unread character is overwritten. "a,,,b" with ','
  // becomes "a,b" and the result is 3.
  for (size_t i = 0; i < n; ++i)
    if (!(text[i] == c && out > 0 && text[out - 1] == c)) text[out++] = text[i];
  text[out] = '\0';
  return static_cast<int>(out);
}

std::string FormatDuration(uint32_t seconds) {
  const char* days = GetString(WorksheetModule(), 61);
  const char* secs = GetString(WorksheetModule(), 62);
  // 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds, shown as the day part
  // followed by 02:03:04.
  uint32_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  char part[64];
  std::string out;
  if (d == 0 && h == 0 && m == 0) {
    snprintf(part, sizeof part, "%u %s", s, secs != nullptr ? secs : "");
    return part;
  }
  if (d != 0) snprintf(part, sizeof part, "%u %s, ", d, days != nullptr ? days : ""), out += part;
  // Hours are printed even when zero once there are days, so the clock part after a day count
  // keeps three fields.
  if (d != 0 || h != 0) snprintf(part, sizeof part, "%.2u:", h), out += part;
  snprintf(part, sizeof part, "%.2u:%.2u", m, s);
  return out + part;
}
