// File and directory wrappers: each call goes to the system trace, failures
// become the support error codes -601 to -607.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "client/library/clisupport.h"

namespace {

constexpr int32_t kErrAccess = -601;
constexpr int32_t kErrCreate = -602;
constexpr int32_t kErrOpen = -603;
constexpr int32_t kErrNotFound = -604;
constexpr int32_t kErrName = -605;
constexpr int32_t kErrRead = -606;
constexpr int32_t kErrWrite = -607;

// New files are private: traces hold statement texts and login data.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

// Guards failedName, the one piece of state shared here: CliOpen clears and sets it,
// CliLastOpenFailure copies it out. It is not held across the open call itself.
std::mutex failedNameLock;
std::string failedName;  // empty: none kept

}  // namespace

int32_t CliMkdir(const char* path) {
  if (!path || !*path) return 0;
  std::string dir(path, strnlen(path, 256));
  // One trailing slash is dropped, so "/tmp/x/" becomes "/tmp/x"; the size test keeps the root "/"
  // whole.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  int rc = stat(dir.c_str(), &st);
  CliSysTrace(nullptr, rc == 0, 0, "stat", nullptr, "%s", dir.c_str());
  // A directory that already exists counts as success. A plain file of that name falls through to
  // mkdir, which fails, so the result is 0. Only the last path component is created; a missing
  // parent is also a 0.
  if (rc == 0 && S_ISDIR(st.st_mode)) return 1;
  rc = mkdir(dir.c_str(), kDirMode);
  CliSysTrace(nullptr, rc == 0, 0, "mkdir", nullptr, "%s,0%o", dir.c_str(), kDirMode);
  return rc == 0;
}

int32_t CliOpen(const char* path, int32_t mode, int32_t textFlag) {
  (void)textFlag;  // no text mode: line feeds stay line feeds
  // This return comes before the clearing below, so a null or empty path leaves an earlier failed
  // name in place.
  if (!path || !*path) return kErrName;
  int flags;
  switch (mode) {
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    case 3: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case 4: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: flags = O_RDONLY; break;
  }
  flags |= O_CLOEXEC;
  {
    std::lock_guard<std::mutex> guard(failedNameLock);
    // Cleared before each attempt, so that after a success no name from an older failure is
    // reported.
    failedName.clear();
  }
  int fd = open(path, flags, kFileMode);
  // Taken before the trace call, which may change errno; the switch below and the caller both
  // depend on the value open left.
  int saved = errno;
  int64_t result = fd;
  CliSysTrace(nullptr, fd >= 0, 0, "open", fd >= 0 ? &result : nullptr, "%s,%d,%d", path, flags,
              static_cast<int>(kFileMode));
  if (fd >= 0) return fd;
  {
    std::lock_guard<std::mutex> guard(failedNameLock);
    // The lock was free during open, so another thread may have stored its own failure since the
    // clear; the first name stored stays.
    if (failedName.empty()) failedName = path;
  }
  errno = saved;
  switch (saved) {
    case EINVAL:
    case ENAMETOOLONG: return kErrName;
    case EEXIST: return kErrCreate;
    case ENOENT: return kErrNotFound;
    case EACCES:
    case EPERM: return kErrAccess;
    // Remaining errors depend on what was asked: EISDIR gives -602 in mode 3, which creates and
    // truncates, and -603 in the other modes.
    default: return mode == 3 ? kErrCreate : kErrOpen;
  }
}

void CliClose(int32_t fd) {
  int rc = close(fd);
  CliSysTrace(nullptr, rc == 0, 0, "close", nullptr, "%d", fd);
}

int32_t CliRead(int32_t fd, void* buffer, int32_t count) {
  if (fd < 0 || !buffer) return 0;
  // kCliReadOneByte is a marker, not a length: it asks for one byte and keeps successful reads out
  // of the trace. Otherwise CliReadLine would write a trace entry for each character. End of file
  // and errors are still traced.
  bool oneByte = count == kCliReadOneByte;
  if (oneByte) count = 1;
  auto* at = static_cast<char*>(buffer);
  int32_t total = 0;
  // A read may deliver less than asked, as pipes and terminals do, so it is repeated until count
  // is reached or the file ends: 100 bytes may come as 60 and then 40. A result below count
  // therefore means end of file.
  while (total < count) {
    ssize_t n = read(fd, at + total, static_cast<size_t>(count - total));
    int saved = errno;
    int64_t result = n;
    if (!oneByte || n <= 0)
      CliSysTrace(nullptr, n >= 0, 0, "read", &result, "%d,%p,%d", fd, static_cast<void*>(at + total),
                  count - total);
    if (n < 0) {
      if (saved == EINTR || saved == EAGAIN) continue;
      errno = saved;
      // An error after some bytes have arrived still returns -606; the partial count is not
      // reported, though those bytes are already in the buffer.
      return kErrRead;
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t CliReadLine(int32_t fd, char* buffer, int32_t size) {
  int32_t taken = 0;
  for (;;) {
    // Leaves room for the terminator: with size 5 at most 4 characters are taken, and the rest of
    // a longer line is left for the next call. With a null buffer there is no limit, so the line
    // is skipped and its length counted.
    if (buffer && taken >= size - 1) break;
    char c;
    int32_t n = CliRead(fd, &c, kCliReadOneByte);
    if (n < 0) {
      if (buffer && size > 0) buffer[0] = '\0';
      return n;
    }
    if (n == 0) break;
    if (buffer) buffer[taken] = c;
    ++taken;
    // The line feed is stored and counted, so an empty line returns 1 and can be told from end of
    // file, which returns 0.
    if (c == '\n') break;
  }
  if (buffer && size > 0) buffer[taken] = '\0';
  return taken;
}

int32_t CliWrite(int32_t fd, const void* bytes, int32_t count) {
  if (fd < 0 || !bytes) return 0;
  auto* at = static_cast<const char*>(bytes);
  int32_t total = 0;
  while (total < count) {
    ssize_t n = write(fd, at + total, static_cast<size_t>(count - total));
    int saved = errno;
    int64_t result = n;
    CliSysTrace(nullptr, n >= 0, 0, "write", &result, "%d,%p,%d", fd,
                static_cast<const void*>(at + total), count - total);
    if (n < 0) {
      if (saved == EINTR || saved == EAGAIN) continue;
      errno = saved;
      return kErrWrite;
    }
    // A short write advances the start, so the next round sends just the remainder.
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t CliWriteText(int32_t fd, const char* text) {
  if (!text) return 0;
  // The length excludes the terminating zero, which is not written to the file.
  return CliWrite(fd, text, static_cast<int32_t>(std::strlen(text)));
}

int64_t CliFileSize(int32_t fd) {
  if (fd < 0) return 0;
  off_t here = lseek(fd, 0, SEEK_CUR);
  CliSysTrace(nullptr, here >= 0, 0, "lseek", nullptr, "%d,0,SEEK_CUR", fd);
  off_t end = lseek(fd, 0, SEEK_END);
  CliSysTrace(nullptr, end >= 0, 0, "lseek", nullptr, "%d,0,SEEK_END", fd);
  // The size is found by moving to the end, so the old position has to be restored or the caller's
  // next read or write would start there. Descriptors that cannot seek, such as pipes, give 0.
  off_t back = lseek(fd, here < 0 ? 0 : here, SEEK_SET);
  CliSysTrace(nullptr, back >= 0, 0, "lseek", nullptr, "%d,%" PRId64 ",SEEK_SET", fd,
              static_cast<int64_t>(here));
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

void CliRemove(const char* path) {
  if (!path || !*path) return;
  int rc = unlink(path);
  CliSysTrace(nullptr, rc == 0, 0, "remove/unlink", nullptr, "%s", path);
}

int32_t CliRename(const char* newPath, const char* oldPath) {
  if (!newPath || !oldPath) return 0;
  // The parameters come new name first, while rename expects the old name first.
  int rc = rename(oldPath, newPath);
  CliSysTrace(nullptr, rc == 0, 0, "rename", nullptr, "%s,%s", oldPath, newPath);
  return rc == 0;
}

int32_t CliAccess(const char* path) {
  if (!path || !*path) return 0;
  int rc = access(path, F_OK);
  CliSysTrace(nullptr, rc == 0, 0, "access", nullptr, "%s,0", path);
  return rc == 0;
}

int32_t CliIsTerminal(int32_t fd) { return fd >= 0 && isatty(fd); }

void CliGetCwd(char* buffer) {
  // The caller's buffer must hold kCliPathSize bytes, since no size is passed in; on failure it
  // becomes an empty string.
  if (!getcwd(buffer, kCliPathSize)) buffer[0] = '\0';
}

int32_t CliLastOpenFailure(char* buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(failedNameLock);
  if (buffer && size > 0) {
    size_t n = failedName.size() < static_cast<size_t>(size - 1) ? failedName.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, failedName.data(), n);
    buffer[n] = '\0';
  }
  // The result is the size needed for the full name with its terminator, even if the copy was cut:
  // for "data.log" and size 5 the buffer gets "data" and the result is 9. A result of 1 means no
  // name is kept, and a null buffer merely asks for the size.
  return static_cast<int32_t>(failedName.size()) + 1;
}
