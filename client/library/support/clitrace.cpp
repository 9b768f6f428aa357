// Client trace files ("api.trc", "comm.trc", the driver's own) opened from
// the "Trace" section, and the system trace "system.trc": one line for each
// operating-system call of the library's wrappers.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// Level 0 and descriptor -1 read as switched off until systemTraceRecord has opened it.
CliTraceFile systemTrace{{}, -1, 0};
std::mutex systemTraceOpenLock;
std::atomic<bool> systemTraceReady{false};
// The flag is per thread: the opening thread gets past its own nested calls, while other threads
// wait at the lock for the finished record.
thread_local bool openingSystemTrace = false;

// The trace's own writes are not wrapped calls: tracing them would feed
// the system trace into itself.
bool writeAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    // write may take just part of the text, so the loop goes on from the first byte not yet
    // written. EINTR and EAGAIN are retried at once.
    ssize_t w = write(fd, text, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string now3() {
  char buf[kCliTimestampTextSize];
  return CliTimestampFormat(buf, nullptr, -3);
}

// Opens the system trace on first use. Later calls cost one atomic load, also when the
// configuration leaves the trace off, because the ready flag is set either way.
CliTraceFile* systemTraceRecord() {
  if (systemTraceReady.load(std::memory_order_acquire)) return &systemTrace;
  if (openingSystemTrace) return nullptr;  // the opening's own wrapped calls
  std::lock_guard<std::mutex> guard(systemTraceOpenLock);
  // Another thread may have finished the opening while this one waited for the lock.
  if (systemTraceReady.load(std::memory_order_relaxed)) return &systemTrace;
  // Must be set before CliTraceOpen, which reports its own open through CliSysTrace and so comes
  // back here. Without the flag that nested call would lock the same std::mutex twice on one
  // thread.
  openingSystemTrace = true;
  const char* path = std::getenv("PATH");
  if (!path) path = std::getenv("path");
  const char* ldPath = std::getenv("LD_LIBRARY_PATH");
  const char* libPath = std::getenv("LIBPATH");
  CliTraceOpen(&systemTrace, "SystemTrace", "system.trc");
  if (systemTrace.descriptor > 0) {
    std::string head;
    char cwd[kCliPathSize];
    CliGetCwd(cwd);
    if (cwd[0]) head += std::string("CWD=") + cwd + "\n";
    if (path) head += std::string("PATH=") + path + "\n";
    if (ldPath) head += std::string("LD_LIBRARY_PATH=") + ldPath + "\n";
    if (libPath) head += std::string("LIBPATH=") + libPath + "\n";
    CliTraceWriteRaw(&systemTrace, head.c_str());
  }
  openingSystemTrace = false;
  // The release store pairs with the acquire load above: a thread that sees true also sees the
  // completed record.
  systemTraceReady.store(true, std::memory_order_release);
  return &systemTrace;
}

}  // namespace

// Reports no error. A missing setting, an unusable folder or a failed open leaves level 0 and
// descriptor -1, which the other functions take as switched off.
void CliTraceOpen(CliTraceFile* record, const char* key, const char* fileName) {
  record->descriptor = -1;
  record->level = 0;
  record->lock.valid = 0;
  char value[kCliIniArgSize];
  if (CliConfigGetString(value, "Trace", key) <= 0) return;
  // The setting must be a single digit from 0 to 3. "12" or "on" leaves the trace off.
  if (std::strlen(value) != 1 || value[0] < '0' || value[0] > '3') return;
  int32_t level = value[0] - '0';
  if (level == 0) return;
  // The lambda reuses the value buffer, so the level has to be taken out before the first call.
  auto on = [&](const char* k) { return CliConfigGetString(value, "Trace", k) > 0 && std::strcmp(value, "1") == 0; };
  bool append = on("TraceAppend");
  bool stamp = on("TraceTimestamp");
  bool pid = on("TraceProcessID");
  std::string folder;
  if (CliConfigGetString(value, "Trace", "TraceDestination") > 0 && value[0]) {
    folder = value;
  } else {
    char cwd[kCliPathSize];
    CliGetCwd(cwd);
    folder = cwd;
  }
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  if (!CliMkdir(folder.c_str())) return;
  std::string path = folder;
  if (stamp) {
    char buf[kCliTimestampTextSize];
    path += CliTimestampFormat(buf, nullptr, 6);
    path += '-';
  }
  // Process 4660 with this option writes to "00001234-api.trc". A time stamp, if asked for, comes
  // before that.
  if (pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lx-", static_cast<unsigned long>(getpid()));
    path += buf;
  }
  path.append(fileName, strnlen(fileName, 256));
  // Private and never through a link: traces hold statements and logins, and
  // a link planted in a shared folder must not make us empty its target.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
  int fd = open(path.c_str(), flags, 0600);
  int64_t result = fd;
  CliSysTrace(nullptr, fd >= 0, 0, "open", &result, "%s,%d,%d", path.c_str(), flags, 0600);
  if (fd < 0) return;
  // The other functions test descriptor > 0, so descriptor 0, which open can return when standard
  // input is closed, is given up.
  if (fd == 0) {
    close(fd);
    return;
  }
  CliMutexCreate(&record->lock);
  record->descriptor = fd;
  std::string head = "Tracing started on " + now3() + "\n\n";
  if (!writeAll(fd, head.c_str(), head.size())) {
    close(fd);
    record->descriptor = -1;
    CliMutexDestroy(&record->lock);
    return;
  }
  // Set last: CliTraceIsOn becomes true only once the lock exists and the heading has been
  // written.
  record->level = level;
}

void CliTraceClose(CliTraceFile* record) {
  if (!record) return;
  // The level decides, not the descriptor. After a failed write the descriptor is -1 but the lock
  // still exists and has to be destroyed.
  if (record->level != 0) {
    std::string tail = "\nTracing terminated on " + now3() + "\n";
    CliTraceWriteRaw(record, tail.c_str());
    if (record->descriptor > 0) close(record->descriptor);
    CliMutexDestroy(&record->lock);
  }
  record->level = 0;
  record->descriptor = -1;
}

int32_t CliTraceIsOn(const CliTraceFile* record) {
  return record && record->level != 0 && record->descriptor > 0;
}

int32_t CliTraceIsOnAt(const CliTraceFile* record, int32_t level) {
  return CliTraceIsOn(record) && record->level >= level;
}

// Takes no lock and looks at no level: callers that share a record hold its lock around this call.
void CliTraceWriteRaw(CliTraceFile* record, const char* text) {
  if (!record || record->descriptor <= 0 || !text) return;
  // Tracing often sits between a failed call and the code that reads its errno, so errno is put
  // back.
  int saved = errno;
  if (!writeAll(record->descriptor, text, std::strlen(text))) {
    // A trace that cannot be written stays off for the rest of the process.
    close(record->descriptor);
    record->descriptor = -1;
  }
  errno = saved;
}

// For use between CliTraceLock and CliTraceUnlock. CliTraceWriteLocked would take the same lock
// again there.
void CliTraceWrite(CliTraceFile* record, int32_t level, const char* text) {
  if (CliTraceIsOnAt(record, level) && text && *text) CliTraceWriteRaw(record, text);
}

void CliTraceWriteLocked(CliTraceFile* record, int32_t level, const char* text) {
  if (!CliTraceIsOnAt(record, level) || !text || !*text) return;
  CliMutexLock(&record->lock);
  CliTraceWriteRaw(record, text);
  CliMutexUnlock(&record->lock);
}

// Returns 1 when the lock was taken and 0 when the trace is off and nothing was locked.
int32_t CliTraceLock(CliTraceFile* record) {
  if (!CliTraceIsOn(record)) return 0;
  CliMutexLock(&record->lock);
  return 1;
}

void CliTraceUnlock(CliTraceFile* record) {
  // The lock lives while the level does, even after a failed write closed the file.
  if (record && record->level != 0) CliMutexUnlock(&record->lock);
}

// Writes one line per call to the given record, or to the system trace when record is null. Level
// 1 logs failed calls, level 2 and above also successful ones. A failed open with errno 2 ends in
// "): -1 - 2, " and the error text.
void CliSysTrace(CliTraceFile* record, int32_t succeeded, int32_t errorKind, const char* callName,
                 const int64_t* result, const char* format, ...) {
  // Taken first, because opening the system trace or formatting the time may change errno.
  int saved = errno;
  CliTraceFile* rec = record ? record : systemTraceRecord();
  if (!rec || rec->level == 0 || rec->descriptor <= 0 || (succeeded && rec->level < 2)) {
    errno = saved;
    return;
  }
  std::string line = now3() + ":" + (callName ? callName : "") + "(";
  if (format) {
    // Formatted arguments beyond 1023 characters are cut off.
    char args[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
    line += args;
  }
  if (succeeded && !result) {
    line += ")\n";
  } else {
    line += "): ";
    char buf[64];
    if (result) {
      if (errorKind == 1) {
        std::snprintf(buf, sizeof buf, "%p", reinterpret_cast<void*>(static_cast<intptr_t>(*result)));
      } else {
        std::snprintf(buf, sizeof buf, "%" PRId64, *result);
      }
      line += buf;
    }
    if (succeeded) {
      line += "\n";
    } else {
      if (result) line += " - ";
      std::string text;
      if (errorKind == 2 && result && callName && std::strcmp(callName, "getaddrinfo") == 0) {
        // Name resolution reports its own codes, not errno.
        line += std::to_string(*result) + ", " + gai_strerror(static_cast<int>(*result));
      } else if (errorKind == 1 && callName && std::strncmp(callName, "dl", 2) == 0) {
        // dlerror hands out its message once and then forgets it, so the result is kept.
        const char* dl = dlerror();
        line += std::to_string(saved);
        if (dl) line += std::string(", ") + dl;
      } else if (errorKind == 0) {
        // Kind 0 prints errno with its text even when it is 0. Kind 3 adds nothing, and the
        // remaining kinds add the text just for a nonzero errno.
        line += std::to_string(saved) + ", " + CliSystemErrorText(saved);
      } else if (errorKind != 3) {
        line += std::to_string(saved);
        if (saved != 0) line += ", " + CliSystemErrorText(saved);
      }
      line += "\n";
    }
  }
  CliMutexLock(&rec->lock);
  CliTraceWriteRaw(rec, line.c_str());
  CliMutexUnlock(&rec->lock);
  errno = saved;
}

// Closes the trace under the opening lock. The next traced call then reads the configuration and
// the environment again.
void CliSysTraceReset() {
  std::lock_guard<std::mutex> guard(systemTraceOpenLock);
  if (systemTraceReady.load()) CliTraceClose(&systemTrace);
  systemTraceReady.store(false);
}
