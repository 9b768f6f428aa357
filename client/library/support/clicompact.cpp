// Compacted statement text for older servers: white space folded, quoted
// texts and comments kept as written.
#include <cstring>

#include "client/library/clisupport.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

char* CliSqlCompact(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  if (length >= INT32_MAX) return nullptr;
  auto* out = static_cast<char*>(CliMemAlloc(static_cast<int32_t>(length + 1)));
  if (!out) return nullptr;
  enum class Mode { Normal, Quoted, Line, Block } mode = Mode::Normal;
  char quote = 0;
  int depth = 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    char next = text[i + 1];
    switch (mode) {
      case Mode::Normal:
        if (c == '\r') break;
        if (c == ' ' || c == '\t' || c == '\n') {
          if (n > 0 && out[n - 1] != ' ') out[n++] = ' ';
          break;
        }
        out[n++] = c;
        if (c == '\'' || c == '"') {
          mode = Mode::Quoted, quote = c;
        } else if (c == '-' && next == '-') {
          out[n++] = next, ++i, mode = Mode::Line;
        } else if (c == '/' && next == '*') {
          out[n++] = next, ++i, mode = Mode::Block, depth = 1;
        }
        break;
      case Mode::Quoted:
        out[n++] = c;
        if (c == quote) {
          if (next == quote) {
            out[n++] = next, ++i;
          } else {
            mode = Mode::Normal;
          }
        }
        break;
      case Mode::Line:
        if (c == '\r') break;
        out[n++] = c == '\t' ? ' ' : c;
        if (c == '\n') mode = Mode::Normal;
        break;
      case Mode::Block:
        if (c == '\r') break;
        out[n++] = c;
        if (c == '/' && next == '*') {
          out[n++] = next, ++i, ++depth;
        } else if (c == '*' && next == '/') {
          out[n++] = next, ++i;
          if (--depth == 0) mode = Mode::Normal;
        }
        break;
    }
  }
  while (n > 0 && isBlank(out[n - 1])) --n;
  if (n > 0 && out[n - 1] == ';') {
    size_t semicolon = n - 1;
    size_t keep = semicolon;
    while (keep > 0 && isBlank(out[keep - 1])) --keep;
    out[keep] = ';';
    n = keep + 1;
  }
  out[n] = '\0';
  return out;
}
