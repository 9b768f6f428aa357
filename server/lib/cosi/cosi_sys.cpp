// Critical sections, threads, files, page memory and error mapping.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "server/lib/cosi/cosi.h"

// ---------------------------------------------------------------- errors

XOSRET MapIOErrorToCOSI(int64_t lError) {
  // The sign is dropped first, so an errno value and its negation get the same code: ENOENT and
  // -ENOENT both end as COSI_FILE_NOT_FOUND.
  int64_t n = lError < 0 ? -lError : lError;
  switch (n) {
    case ENOENT: return COSI_FILE_NOT_FOUND;
    case ENOTDIR: return COSI_PATH_NOT_FOUND;
    case EMFILE: return COSI_TOO_MANY_FILES;
    case ENFILE: return COSI_OUT_OF_STRUCTURES;
    case EACCES:
    case EPERM: return COSI_ACCESS_DENIED;
    case EBADF: return COSI_INVALID_HANDLE;
    case ENAMETOOLONG: return COSI_INVALID_NAME;
    case EEXIST: return COSI_EXISTS;
    // An error without a code of its own leaves as the negated OS number, and 0 stays 0.
    default: return -n;
  }
}

// Forces the result to be zero or negative: 5 and -5 both give -5.
XOSRET MapDefaultErrorToCOSI(int64_t lError) { return lError < 0 ? lError : -lError; }

// Reads errno as it stands, so call it before anything that may overwrite it. make_object passes
// its result into fail(), which means it is evaluated before the close() in there.
XOSRET OSLastErrorGet() { return -static_cast<XOSRET>(errno); }

// The errno is tagged with bit 0x80000 and stays positive: 13 becomes 0x8000D.
int64_t CosiLastErrNoGet() { return static_cast<int64_t>(errno) | 0x80000; }

int64_t WdbDirectoryGet(char* pszBuffer, uint64_t ulLength) {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) return 0;
  // The length leaves out the terminator, so a path of 5 characters needs 6 bytes. With a buffer
  // given, a result below ulLength means the path was copied; a larger one is the size to provide.
  // 0 means getcwd failed.
  size_t len = strlen(path);
  // Too small a buffer is left alone and told the size it needs.
  if (!pszBuffer || len >= ulLength) return static_cast<int64_t>(len + 1);
  memcpy(pszBuffer, path, len + 1);
  return static_cast<int64_t>(len);
}

// ---------------------------------------------------------------- critical sections

XOSRET WdbCritSectInit(CRITSECTHANDLE* phCritSect) {
  *phCritSect = nullptr;
  // Owned here until the mutex is ready, so a failed init frees the block and the caller keeps a
  // null handle.
  auto cs = std::make_unique<WDBCRITSECT>();
  // Default attributes make this lock neither recursive nor robust, unlike the WdbMutex ones: a
  // thread must not enter a section it already holds.
  if (pthread_mutex_init(&cs->mutex, nullptr) != 0) return COSI_CS_INIT;
  *phCritSect = cs.release();
  return COSI_OK;
}

XOSRET WdbCritSectEnter(CRITSECTHANDLE hCritSect) {
  if (!hCritSect || pthread_mutex_lock(&hCritSect->mutex) != 0) return COSI_CS_ENTER;
  return COSI_OK;
}

XOSRET WdbCritSectLeave(CRITSECTHANDLE hCritSect) {
  if (!hCritSect || pthread_mutex_unlock(&hCritSect->mutex) != 0) return COSI_CS_LEAVE;
  return COSI_OK;
}

XOSRET WdbCritSectDestroy(CRITSECTHANDLE* phCritSect) {
  if (!phCritSect || !*phCritSect) return COSI_CS_DESTROY;
  // Takes the block over and clears the caller's handle, so a second destroy through the same
  // variable answers COSI_CS_DESTROY and does not reach freed memory.
  std::unique_ptr<WDBCRITSECT> cs(*phCritSect);
  *phCritSect = nullptr;
  // Free the lock whether it was free or held by the caller.
  pthread_mutex_trylock(&cs->mutex);
  pthread_mutex_unlock(&cs->mutex);
  if (pthread_mutex_destroy(&cs->mutex) != 0) return COSI_CS_DESTROY;
  return COSI_OK;
}

// ---------------------------------------------------------------- threads

XOSRET WdbNamedThreadBegin(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize,
                           void* /*pvStack*/, void* pvArg, const char* pszName) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return COSI_THREAD_START;
  // A size of 0 keeps the system's default stack.
  if (ulStackSize > 0) {
    // Twice the request, as the callers' sizes were measured for a smaller frame size.
    uint64_t size = ulStackSize * 2;
    // pthread_attr_setstacksize refuses sizes below this minimum. A request of 1 doubles to 2 and
    // is raised here, while 64 KiB simply becomes 128 KiB.
    if (size < static_cast<uint64_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, pfnStart, pvArg);
  pthread_attr_destroy(&attr);
  if (rc != 0) return COSI_THREAD_START;
  // Named for top -H and the debugger; otherwise the thread shows its
  // creator's name, and a worker's time seems its creator's.
  if (pszName && *pszName && std::strcmp(pszName, "NoName") != 0) {
    // Linux accepts 15 characters and a terminator and rejects longer names outright, so snprintf
    // cuts the name to fit.
    char name[16];
    std::snprintf(name, sizeof name, "%s", pszName);
    // Runs in the creator after the start, so the new thread may run for a moment under the
    // inherited name.
    pthread_setname_np(tid, name);
  }
  *phThread = static_cast<THREADHANDLE>(tid);
  return COSI_OK;
}

XOSRET WdbThreadBegin(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize, void* pvStack,
                      void* pvArg) {
  // "NoName" is the marker that skips the naming step.
  return WdbNamedThreadBegin(phThread, pfnStart, ulStackSize, pvStack, pvArg, "NoName");
}

// Hands on pthread_join's own result, 0 or a positive error number, and drops the thread's return
// value.
XOSRET WdbThreadWait(THREADHANDLE hThread) { return pthread_join(static_cast<pthread_t>(hThread), nullptr); }

void WdbThreadEnd() {
  // Detached before it exits, so its resources are freed without a join; such a thread must not be
  // given to WdbThreadWait.
  pthread_detach(pthread_self());
  pthread_exit(nullptr);
}

// The kernel's thread id, a different number from the pthread_t kept in a THREADHANDLE.
int64_t WdbGetThreadId() { return static_cast<int64_t>(gettid()); }

void WdbSleep(uint64_t ulMilliseconds) {
  timespec ts{static_cast<time_t>(ulMilliseconds / 1000), static_cast<long>(ulMilliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a signal does not lengthen the total sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------- files

XOSRET WdbFileOpen(const char* pszName, FILEHANDLE* phFile, uint32_t ulAccess, uint32_t ulCreation,
                   uint32_t /*ulAttributes*/) {
  int flags;
  switch (ulAccess) {
    case WDB_GENERIC_READ: flags = O_RDONLY; break;
    case WDB_GENERIC_READ | WDB_GENERIC_WRITE: flags = O_RDWR; break;
    case WDB_GENERIC_WRITE: flags = O_WRONLY; break;
    default: flags = O_RDONLY; break;
  }
  switch (ulCreation) {
    case WDB_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case WDB_CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case WDB_OPEN_ALWAYS: flags |= O_CREAT; break;
    case WDB_TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    // Without a creation flag, a missing file is an error.
    default: break;
  }
  int fd = open(pszName, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    *phFile = 0;
    // Only -1 is returned; the cause stays in errno.
    return -1;
  }
  *phFile = static_cast<FILEHANDLE>(fd);
  return 0;
}

XOSRET WdbFileClose(FILEHANDLE* phFile) {
  close(static_cast<int>(*phFile));
  *phFile = 0;
  return 0;
}

XOSRET WdbFileRead(FILEHANDLE hFile, void* pvBuffer, uint64_t ulToRead, uint64_t* pulRead) {
  uint64_t done = 0;
  auto* p = static_cast<char*>(pvBuffer);
  // read may deliver less than asked, so it repeats until the request is filled or the file ends.
  // A count below ulToRead with result 0 therefore means end of file.
  while (done < ulToRead) {
    ssize_t n = read(static_cast<int>(hFile), p + done, ulToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *pulRead = done;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  *pulRead = done;
  return 0;
}

XOSRET WdbFileExist(const char* pszName) {
  struct stat st;
  if (stat(pszName, &st) == 0) return 1;
  if (errno == ENOENT || errno == ENOTDIR) return 0;
  // The third outcome is a negative code, for instance when a folder on the way may not be
  // searched, so test for 1 and not for nonzero.
  return MapIOErrorToCOSI(errno);
}

// ---------------------------------------------------------------- page memory

// The length lives in a page of its own in front of the caller's pages, so the
// caller's address stays page-aligned.
void* WdbMalloc(size_t size) {
  if (size == 0) return WDB_EMPTY_ALLOC;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Keeps size + page from wrapping round to a tiny mapping.
  if (size > SIZE_MAX - page) return nullptr;
  // With 4096-byte pages, a size of 1 gives 4097; the kernel rounds that up to two pages, and the
  // caller gets the second.
  size_t total = size + page;
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(p) = total;
  return static_cast<char*>(p) + page;
}

void WdbFree(void* pvAddr) {
  // The marker for empty allocations has no mapping and no length page in front of it.
  if (!pvAddr || pvAddr == WDB_EMPTY_ALLOC) return;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* base = static_cast<char*>(pvAddr) - page;
  // Needs the exact address WdbMalloc returned, since the length is read one page below it. It is
  // read before the call unmaps that page.
  munmap(base, *reinterpret_cast<size_t*>(base));
}
