// Process end, console printers and text helpers.
#include <inttypes.h>
#include <unistd.h>

#include <cerrno>

#include "client/library/clisupport.h"
#include "loader/base/base.h"

namespace loader {

namespace {

void DefaultProcessEnd(int status, bool immediate) {
  if (immediate) _exit(status);
  exit(status);
}

std::atomic<ProcessEndFn> g_ProcessEnd{DefaultProcessEnd};
std::atomic<ErrorHookFn> g_ErrorHook{nullptr};

constexpr size_t kLineMax = 16 * 1024;

// Formats into buf (kLineMax bytes after the prefix), cut with "...".
size_t FormatLine(char* buf, size_t size, const char* prefix, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
size_t FormatLine(char* buf, size_t size, const char* prefix, const char* format, va_list args) {
  size_t pre = strlen(prefix);
  memcpy(buf, prefix, pre);
  size_t room = size - pre - 1;  // keeps one byte for the newline
  int n = vsnprintf(buf + pre, room, format, args);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len >= room) {
    len = room - 1;
    memcpy(buf + pre + len - 3, "...", 3);
  }
  return pre + len;
}

int PrintLine(FILE* stream, int kind, const char* prefix, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int PrintLine(FILE* stream, int kind, const char* prefix, const char* format, va_list args) {
  static thread_local char buf[kLineMax + 32];
  size_t len = FormatLine(buf, strlen(prefix) + kLineMax + 1, prefix, format, args);
  buf[len] = '\n';
  fwrite(buf, 1, len + 1, stream);
  buf[len] = 0;
  return CallErrorHook(kind, buf + strlen(prefix));
}

}  // namespace

std::atomic<FatalHookFn> FatalHook{nullptr};

void SetProcessEnd(ProcessEndFn fn) { g_ProcessEnd = fn ? fn : DefaultProcessEnd; }

void EndProcess(int status, bool immediate) {
  fflush(stdout);
  fflush(stderr);
  g_ProcessEnd.load()(status, immediate);
  _exit(status);  // a replacement that returns still ends the process
}

void AllocFailure(const char* unit, int line) {
  fprintf(stdout, "ERROR: Cannot allocale memory, file: %s, line: %d\n", unit, line);
  EndProcess(-1, false);
}

void SetErrorHook(ErrorHookFn fn) { g_ErrorHook = fn; }

int CallErrorHook(int kind, const char* text) {
  ErrorHookFn fn = g_ErrorHook.load();
  return fn ? fn(kind, text) : 0;
}

int PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int rc = PrintLine(stderr, 0, "ERROR: ", format, args);
  va_end(args);
  return rc;
}

int PrintWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int rc = PrintLine(stdout, 1, "WARNING: ", format, args);
  va_end(args);
  return rc;
}

void PrintFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintLine(stderr, 2, "FATAL ERROR: ", format, args);
  va_end(args);
  if (FatalHookFn hook = FatalHook.load()) hook();
  EndProcess(-1, true);
}

void FatalExit(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len >= sizeof buf) len = sizeof buf - 1;
  fwrite(buf, 1, len, stderr);
  EndProcess(-2, true);
}

// ------------------------------------------------------------------ texts

namespace {
inline int Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
}  // namespace

int StrICmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = Fold(*p) - Fold(*q);
    if (d != 0 || *p == 0) return d;
  }
}

int StrNICmp(const char* a, const char* b, size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (; n > 0; --n, ++p, ++q) {
    int d = Fold(*p) - Fold(*q);
    if (d != 0 || *p == 0) return d;
  }
  return 0;
}

int WildcardMatch(const char* name, const char* pattern, char many, char one) {
  const char* n = name;
  const char* p = pattern;
  while (*n && *p != many) {
    if (*p != *n && *p != one) return 0;
    ++n;
    ++p;
  }
  const char* markP = nullptr;
  const char* markN = nullptr;
  while (*n) {
    if (*p == many) {
      if (!*++p) return 1;
      markP = p;
      markN = n + 1;
    } else if (*p == *n || *p == one) {
      ++p;
      ++n;
    } else {
      p = markP;
      n = markN++;
    }
  }
  while (*p == many) ++p;
  return *p == 0;
}

char* StrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

namespace {
int PrintHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool HexToBytes(uint8_t* out, const char* text) {
  for (const char* p = text; *p; p += 2) {
    int hi = PrintHexDigit(p[0]);
    if (hi < 0 || p[1] == 0) return false;
    int lo = PrintHexDigit(p[1]);
    if (lo < 0) return false;
    *out++ = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool IsHexKeyText(const char* text) {
  size_t n = 0;
  for (; text[n]; ++n)
    if (n >= 64 || PrintHexDigit(text[n]) < 0) return false;
  return true;
}

char* FormatSize(char* buffer, int64_t bytes) {
  if (bytes <= 1000) {
    sprintf(buffer, "%" PRId64 "b", bytes);
    return buffer;
  }
  double v = static_cast<double>(bytes) / 1024.0;
  const char* unit = "Kb";
  if (v > 1000) {
    v /= 1024.0;
    unit = "Mb";
    if (v > 1000) {
      v /= 1024.0;
      unit = "Gb";
    }
  }
  snprintf(buffer, 32, "%2.1f%s", v, unit);
  return buffer;
}

char* FormatDuration(char* buffer, uint64_t ms) {
  uint64_t parts[5] = {ms / 86400000, ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60,
                       ms % 1000};
  static const char* const kUnits[4] = {"d", "h", "m", "s"};
  char* p = buffer;
  *p = 0;
  for (int i = 0; i < 4; ++i)
    if (parts[i]) p += sprintf(p, "%" PRIu64 "%s", parts[i], kUnits[i]);
  if (parts[4]) sprintf(p, "%03" PRIu64 "ms", parts[4]);
  return buffer;
}

int StrError(int code, char* buffer, size_t size) {
  if (size == 0) return 0;
  char tmp[256];
  const char* text = strerror_r(code, tmp, sizeof tmp);
  snprintf(buffer, size, "%s", text);
  return 0;
}

struct tm* LocalTime(int64_t time, struct tm* out) {
  return CliLocalTime(time, out) ? out : nullptr;
}

char* CTimeText(int64_t time, char* buffer) {
  struct tm t;
  if (!LocalTime(time, &t)) return nullptr;
  char tmp[64];
  if (!asctime_r(&t, tmp) || strlen(tmp) != 25) return nullptr;
  memcpy(buffer, tmp, 26);
  return buffer;
}

int Random() { return rand(); }

// --------------------------------------------------------------- byte order

namespace {
uint16_t Same16(uint16_t v) { return v; }
uint32_t Same32(uint32_t v) { return v; }
uint64_t Same64(uint64_t v) { return v; }
}  // namespace

const ByteOrderTable g_ByteOrder = {Same16, Same32, Same64};

}  // namespace loader
