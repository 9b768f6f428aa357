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
  buffer.resize(std::min(static_cast<size_t>(n), kFormatLimit));
  text += CString(buffer.c_str());
}

long FindNoCase(const char* text, const char* sought) {
  if (text == nullptr || sought == nullptr) return -1;
  size_t at = Lower(text).find(Lower(sought));
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

int CollapseRuns(char* text, char c) {
  if (text == nullptr) return -1;
  size_t n = strlen(text), out = 0;
  for (size_t i = 0; i < n; ++i)
    if (!(text[i] == c && out > 0 && text[out - 1] == c)) text[out++] = text[i];
  text[out] = '\0';
  return static_cast<int>(out);
}
