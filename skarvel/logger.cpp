/*
 * Turns messages into lines for the log, trace, statistics and optimizer files, and copies coded
 * messages to syslog. Callers' formats are expanded in memory first, so a line is put together
 * completely before it is written. Log, statistics and optimizer lines are serialised by the
 * table's LogMutex, while trace lines use a pair of atomic counters so that writers do not block
 * each other. File output needs the shared table to exist; before that, log messages go to
 * standard error and trace lines are dropped. Code that replaces the trace descriptor must do so
 * between LogTraceHold and LogTraceRelease.
 */
#include "skarvel/logger.h"

#include <sched.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "skarvel/skarvel.h"

int EventCategory = 0;
int EventLogEnabled = 1;

namespace {

constexpr size_t kTraceLineMax = 17400;
constexpr size_t kStatLineMax = 131000;
constexpr size_t kOptimizerLineMax = 33000;
constexpr size_t kEventTextMax = 997;

std::string stamp(const char* format) {
  char text[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, format, &local);
  return text;
}

bool tableReady() { return CvtAllocated && cvt; }

std::atomic<int> traceInFlight{0};
std::atomic<int> traceHeld{0};

// write may accept only part of the data, so the rest is sent in further rounds; the result is
// false as soon as one makes no progress.
bool writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Formats twice, first to learn the length and then into a string of that size. The first pass
// uses up its argument list, hence the copy. A format error gives an empty string.
std::string formatted(const char* format, va_list ap, size_t limit) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, format, ap);
  if (s.size() > limit) s.resize(limit);
  return s;
}

const char* categoryText(int category, char* buf, size_t size) {
  switch (category) {
    case 2: return "Service";
    case 4: return "NotUsed";
    case 5: return "Skarvel";
    case 6: return "Agent";
    default: break;
  }
  // Categories 7 to 36 come in pairs, odd for Skarvel and even for Agent: 7 gives "Skarvel #2", 8
  // "Agent #2" and 36 "Agent #16".
  if (category >= 7 && category <= 36) {
    int n = (category - 3) / 2;
    std::snprintf(buf, size, "%s #%d", category % 2 ? "Skarvel" : "Agent", category % 2 ? n : (category - 4) / 2);
    return buf;
  }
  return nullptr;
}

// A statistics-style line: "<stamp>,<text>" CR LF under the log lock.
void statLine(int fd, const char* format, va_list ap, size_t limit) {
  std::string line = stamp("%Y/%m/%d %H:%M:%S") + "," + formatted(format, ap, limit);
  line += "\r\n";
  MutexGuard hold(&cvt->LogMutex);
  writeAll(fd, line);
}

}  // namespace

void EventReport(const char* source, int type, int category, int eventId, ...) {
  (void)eventId;
  if (!EventLogEnabled) return;
  static std::once_flag opened;
  // Only the first caller's source takes effect. openlog keeps the pointer rather than a copy, so
  // the string must live as long as the process.
  std::call_once(opened, [source] { openlog(source, LOG_PID | LOG_NDELAY, LOG_DAEMON); });
  int priority = type == 1 ? LOG_ERR : type == 2 ? LOG_WARNING : LOG_INFO;
  char buf[32];
  const char* cat = categoryText(category, buf, sizeof buf);
  std::string text;
  va_list ap;
  // The list has to end with a null of type const char*, or the loop below would read past the
  // arguments.
  va_start(ap, eventId);
  while (const char* t = va_arg(ap, const char*)) text += t;
  va_end(ap);
  if (cat)
    syslog(priority, "[%s] %s", cat, text.c_str());
  else
    syslog(priority, "%s", text.c_str());
}

int LogWrite(const char* message) {
  std::string when = stamp("%Y/%m/%d %H:%M:%S ");
  size_t length = std::strlen(message);
  // In "O0002I text" index 5 is the I. A message too short to have a sixth character is treated as
  // an error.
  char letter = length > 5 ? message[5] : '\0';
  int type = letter == 'I' ? 4 : letter == 'W' ? 2 : 1;
  bool raw = length > 6 && message[6] == 'R';
  if (length >= kEventTextMax) {
    std::string cut(message, kEventTextMax);
    cut += "...";
    EventReport("skarvel", type, EventCategory, 1, cut.c_str(), static_cast<const char*>(nullptr));
  } else {
    EventReport("skarvel", type, EventCategory, 1, message, static_cast<const char*>(nullptr));
  }
  if (type == 1) std::fprintf(stderr, "%s %s\n", when.c_str(), message);
  int logFd = tableReady() ? cvt->LogHandle.load() : -1;
  if (logFd >= 0) {
    std::string entry = when;
    const char* p = message;
    bool first = true;
    while (*p) {
      if (!first) entry += "\t\t\t   --> ";
      // A run of line breaks counts as one, so "a\r\n\r\nb" gives two lines, the second behind the
      // arrow prefix.
      const char* end = p + std::strcspn(p, "\r\n");
      entry.append(p, end);
      entry += "\r\n";
      p = end + std::strspn(end, "\r\n");
      first = false;
    }
    // An empty message still produces a line, holding only the stamp.
    if (first) entry += "\r\n";
    if (raw) {
      writeAll(logFd, entry);
    } else {
      MutexGuard hold(&cvt->LogMutex);
      writeAll(logFd, entry);
    }
  } else if (type != 1) {
    std::fprintf(stderr, "%s %s\n", when.c_str(), message);
  }
  return 0;
}

int LogWriteF(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = formatted(format, ap, 65536);
  va_end(ap);
  return LogWrite(text.c_str());
}

int LogTrace(int level, const char* format, ...) {
  if (!tableReady() || cvt->IsApiClient || !(level & cvt->TraceLevel)) return 0;
  int fd = cvt->TraceHandle;
  if (fd < 0) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char head[48];
  int n = std::snprintf(head, sizeof head, "%lu %i ",
                        static_cast<unsigned long>(now.tv_sec) * 1000ul + static_cast<unsigned long>(now.tv_nsec / 1000000),
                        static_cast<int>(gettid()));
  va_list ap;
  va_start(ap, format);
  std::string line(head, static_cast<size_t>(n));
  line += formatted(format, ap, kTraceLineMax);
  va_end(ap);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Leaves room for CR LF, so the whole line stays within 17,400 characters.
  if (line.size() > kTraceLineMax - 2) line.resize(kTraceLineMax - 2);
  line += "\r\n";
  // No lock, but the trace descriptor is never closed or replaced under a
  // write: `LogTraceHold` waits for the writes in flight.
  for (;;) {
    // The writer announces itself before looking at the hold flag, while LogTraceHold sets the
    // flag before looking at the count. Whichever comes first, one of them sees the other; a
    // writer that finds the flag set withdraws and waits.
    traceInFlight.fetch_add(1);
    if (!traceHeld.load()) break;
    traceInFlight.fetch_sub(1);
    while (traceHeld.load()) sched_yield();
  }
  // Read again because the descriptor may have been replaced or closed while this writer was
  // waiting.
  fd = cvt->TraceHandle;
  if (fd >= 0) writeAll(fd, line);
  traceInFlight.fetch_sub(1);
  return 0;
}

void LogTraceHold() {
  traceHeld.store(1);
  while (traceInFlight.load() != 0) sched_yield();
}

void LogTraceRelease() { traceHeld.store(0); }

void StatWrite(const char* format, ...) {
  int fd = tableReady() && (cvt->StatType & STATTYPE_DETAILED) ? cvt->StatHandle.load() : -1;
  if (fd < 0) return;
  va_list ap;
  va_start(ap, format);
  statLine(fd, format, ap, kStatLineMax);
  va_end(ap);
}

void OptimizerWrite(const char* format, ...) {
  int fd = tableReady() && cvt->OptimizeLog ? cvt->OptimizerHandle.load() : -1;
  if (fd < 0) return;
  va_list ap;
  va_start(ap, format);
  statLine(fd, format, ap, kOptimizerLineMax);
  va_end(ap);
}

int LogFileLine(int fd, const char* text, int stamped, int lockHeld) {
  if (fd < 0) return 0;
  std::string line = stamped ? stamp("%Y/%m/%d %H:%M:%S") + "," + text : std::string(text);
  line += "\r\n";
  // A caller that already holds LogMutex passes `lockHeld`; without the table there is no mutex to
  // take.
  if (lockHeld || !tableReady()) return writeAll(fd, line) ? 0 : -1;
  MutexGuard hold(&cvt->LogMutex);
  return writeAll(fd, line) ? 0 : -1;
}

void LogStartupLine() { LogWrite("S0000I *** Log Startup ***"); }
