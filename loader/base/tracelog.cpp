// The trace log: lines of any thread, no lock per line.
#include <sys/syscall.h>
#include <unistd.h>

#include "loader/base/base.h"

namespace loader {

// The single log is a function-local static, so it is built at the first call, and C++ lets one
// thread build it while others wait.
CLoaderLog& CLoaderLog::Instance() {
  static CLoaderLog log;
  return log;
}

const char* TraceLevelName(int32_t level) {
  switch (level) {
    case kTraceError: return "ERROR  ";
    case kTraceWarning: return "WARNING";
    case kTraceInfo: return "INFO   ";
    case kTraceFine: return "FINE   ";
    case kTraceFiner: return "FINER  ";
    case kTraceFinest: return "FINEST ";
    default: return "???????";
  }
}

// Stores the level and name without touching the disk; Write opens the file when the first line
// arrives. A null or empty name sets level 0 and keeps the previous name.
void CLoaderLog::Open(const char* name, int32_t level) {
  if (!name || !*name) {
    m_Level.store(0);
    return;
  }
  m_Level.store(level);
  snprintf(m_Name, sizeof m_Name, "%s", name);
  LOADER_TRACE(kTraceInfo, "Opening trace file %s, level=%d", name, level);
}

void CLoaderLog::Printf(int32_t level, int32_t line, const char* file, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Write(level, line, file, text);
}

// Builds the complete line in a local buffer and passes it to one fwrite. POSIX stdio locks the
// stream for each call, so lines of different threads don't mix although no lock is taken here
// once the file is open.
void CLoaderLog::Write(int32_t level, int32_t line, const char* file, const char* text) {
  FILE* out = m_File.load(std::memory_order_acquire);
  if (!out) {
    // Two first lines of two threads open the file once.
    pthread_mutex_lock(&m_OpenLock);
    out = m_File.load();
    if (!out) {
      out = fopen(m_Name, "a+");
      if (!out) {
        pthread_mutex_unlock(&m_OpenLock);
        fprintf(stderr, "\nCannot open log file %s\nAborting\n", m_Name);
        EndProcess(-1, false);
      }
      m_File.store(out, std::memory_order_release);
    }
    pthread_mutex_unlock(&m_OpenLock);
  }
  const char* base = file ? strrchr(file, '/') : nullptr;
  // "a/b.cpp" is logged as "b.cpp", a name without a slash as it stands, and null as an empty
  // name.
  base = base ? base + 1 : (file ? file : "");
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char lineText[2048 + kMaxPath + 96];
  int n = snprintf(lineText, sizeof lineText,
                   "%4.4d-%2.2d-%2.2d.%2.2d:%2.2d:%2.2d|%5.5d.0x%x|%s|%s|%s.%d\n",
                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                   utc.tm_sec, static_cast<int>(getpid()),
                   static_cast<unsigned>(syscall(SYS_gettid)), TraceLevelName(level), text, base,
                   line);
  if (n < 0) return;
  // snprintf returns the length the full line would have had, which can exceed the buffer, so the
  // count is capped before fwrite reads that many bytes.
  size_t len = static_cast<size_t>(n) < sizeof lineText ? static_cast<size_t>(n) : sizeof lineText - 1;
  fwrite(lineText, 1, len, out);
  fflush(out);
}

void CLoaderLog::ResetForTests() {
  FILE* out = m_File.exchange(nullptr);
  if (out) fclose(out);
  m_Level.store(999);
  snprintf(m_Name, sizeof m_Name, "%s", "myLog.txt");
}

}  // namespace loader
