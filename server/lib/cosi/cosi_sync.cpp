// Events and mutexes. An unnamed object lives in private memory; a named one
// is a small file in this user's private folder, mapped shared, so that the
// processes of one installation meet on it.
//
// Lifetime of named objects: every handle holds a shared flock on the object's
// file. The last close (no other holder) removes the file; a file that nobody
// holds (its processes died) is stale and is taken over by the next create.
// Create, open and close run under an exclusive flock of the folder's ".lock"
// file, so the holder test and the take-over cannot race.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "server/lib/cosi/cosi.h"

namespace {

enum : uint32_t { KIND_EVENT = 0x45564e54, KIND_MUTEX = 0x4d555458 };

struct SyncBlock {
  std::atomic<uint32_t> ready;  // kind once initialised
  // Written under the mutex; read without it by a spinning waiter.
  std::atomic<int32_t> signaled;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

struct CosiObject {
  uint32_t kind = 0;
  int fd = -1;  // -1 for an unnamed object
  SyncBlock* blk = nullptr;
  std::string path;
};

CosiObject* object_of(COSI_HANDLE h, uint32_t kind) {
  auto* o = reinterpret_cast<CosiObject*>(h);
  return o && o->kind == kind ? o : nullptr;
}

int init_block(SyncBlock* b, uint32_t kind, bool shared) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  // Mutexes may be requested again by their owner; the event's inner lock is held only briefly.
  if (kind == KIND_MUTEX) pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&b->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  if (rc != 0) return rc;
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  if (shared) pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  rc = pthread_cond_init(&b->cond, &ca);
  pthread_condattr_destroy(&ca);
  if (rc != 0) return rc;
  b->signaled.store(0, std::memory_order_relaxed);
  b->ready.store(kind, std::memory_order_release);
  return 0;
}

SyncBlock* map_block(int fd) {
  int flags = fd < 0 ? MAP_PRIVATE | MAP_ANONYMOUS : MAP_SHARED;
  void* p = mmap(nullptr, sizeof(SyncBlock), PROT_READ | PROT_WRITE, flags, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SyncBlock*>(p);
}

// Object file name: the name with every character outside [A-Za-z0-9._-] escaped.
std::string file_name(uint32_t kind, const char* name) {
  std::string s = kind == KIND_EVENT ? "ev." : "mx.";
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      s += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      s += hex;
    }
  }
  return s;
}

// Exclusive hold of the folder's registry lock.
class RegistryLock {
 public:
  explicit RegistryLock(const std::string& dir) {
    fd_ = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) close(fd_);
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

void release_object(std::unique_ptr<CosiObject> o) {
  if (o->fd < 0) {
    if (o->blk) {
      pthread_cond_destroy(&o->blk->cond);
      pthread_mutex_destroy(&o->blk->mutex);
      munmap(o->blk, sizeof(SyncBlock));
    }
    return;
  }
  std::string dir = o->path.substr(0, o->path.rfind('/'));
  RegistryLock reg(dir);
  if (o->blk) munmap(o->blk, sizeof(SyncBlock));
  // Nobody else holds the object: it ends with this handle.
  if (flock(o->fd, LOCK_EX | LOCK_NB) == 0) unlink(o->path.c_str());
  close(o->fd);
}

// Creates (create true) or opens the object; answers 1, -183 or a negated OS error.
XOSRET make_object(COSI_HANDLE* ph, uint32_t kind, const char* name, bool create) {
  *ph = 0;
  auto o = std::make_unique<CosiObject>();
  o->kind = kind;
  bool fresh = true;
  if (!name) {
    if (!create) return -EINVAL;
    o->blk = map_block(-1);
    if (!o->blk) return OSLastErrorGet();
    if (int rc = init_block(o->blk, kind, false); rc != 0) {
      munmap(o->blk, sizeof(SyncBlock));
      o->blk = nullptr;
      return -rc;
    }
    *ph = reinterpret_cast<COSI_HANDLE>(o.release());
    return COSI_OK;
  }
  char dir[4096];
  if (XOSRET rc = CosiIpcDir(dir, sizeof dir); rc != COSI_OK) return rc;
  std::string fname = file_name(kind, name);
  if (fname.size() > NAME_MAX) return -ENAMETOOLONG;
  o->path = std::string(dir) + "/" + fname;
  RegistryLock reg(dir);
  if (!reg.ok()) return OSLastErrorGet();
  if (create) {
    o->fd = open(o->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (o->fd < 0 && errno == EEXIST) {
      fresh = false;
      o->fd = open(o->path.c_str(), O_RDWR | O_CLOEXEC);
    }
  } else {
    fresh = false;
    o->fd = open(o->path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (o->fd < 0) return OSLastErrorGet();
  auto fail = [&](XOSRET rc) {
    close(o->fd);
    return rc;
  };
  if (!fresh && flock(o->fd, LOCK_EX | LOCK_NB) == 0) {
    // Its processes ended without closing it: a create takes it over, an open does not find it.
    if (!create) {
      unlink(o->path.c_str());
      return fail(-ENOENT);
    }
    fresh = true;
  }
  if (fresh && ftruncate(o->fd, 0) != 0) return fail(OSLastErrorGet());
  if (fresh && ftruncate(o->fd, sizeof(SyncBlock)) != 0) return fail(OSLastErrorGet());
  o->blk = map_block(o->fd);
  if (!o->blk) return fail(OSLastErrorGet());
  if (fresh) {
    if (int rc = init_block(o->blk, kind, true); rc != 0) {
      munmap(o->blk, sizeof(SyncBlock));
      unlink(o->path.c_str());
      return fail(-rc);
    }
  } else if (o->blk->ready.load(std::memory_order_acquire) != kind) {
    munmap(o->blk, sizeof(SyncBlock));
    return fail(-EINVAL);
  }
  flock(o->fd, LOCK_SH);
  *ph = reinterpret_cast<COSI_HANDLE>(o.release());
  return fresh || !create ? COSI_OK : COSI_EXISTS;
}

XOSRET close_object(COSI_HANDLE* ph, uint32_t kind) {
  CosiObject* o = object_of(*ph, kind);
  *ph = 0;
  if (!o) return -EBADF;
  release_object(std::unique_ptr<CosiObject>(o));
  return COSI_OK;
}

// Locks the event's inner lock, repairing it when its holder died.
int lock_inner(SyncBlock* b) {
  int rc = pthread_mutex_lock(&b->mutex);
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&b->mutex);
  return rc;
}

// Watching the event on the processor skips the sleep and the wake-up, which
// cost more than an answer that comes within microseconds. Only where there
// are processors to spare; the waiter then sleeps on the condition as before.
void spin_for_signal(SyncBlock* b, uint32_t micros) {
  static const bool spare = std::thread::hardware_concurrency() >= 4;
  if (!spare || micros == 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  for (int i = 0;; ++i) {
    if (b->signaled.load(std::memory_order_acquire)) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return;
  }
}

timespec deadline_after(uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

XOSRET CosiIpcDir(char* pszBuffer, size_t size) {
  std::string dir;
  const char* env = getenv("CORVANE_IPCDIR");
  if (env && *env) {
    dir = env;
  } else {
    struct stat st;
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    dir = base + "/corvane-" + std::to_string(geteuid());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return OSLastErrorGet();
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return OSLastErrorGet();
  // Anyone who could write here could forge or hijack our objects.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return -EACCES;
  if (dir.size() >= size) return -ENAMETOOLONG;
  memcpy(pszBuffer, dir.c_str(), dir.size() + 1);
  return COSI_OK;
}

// ---------------------------------------------------------------- events

XOSRET WdbEventCreate(EVENTHANDLE* phEvent, const char* pszName, bool bInitialState) {
  XOSRET rc = make_object(phEvent, KIND_EVENT, pszName, true);
  if (rc == COSI_OK && bInitialState) WdbEventPost(*phEvent);
  return rc;
}

XOSRET WdbEventOpen(EVENTHANDLE* phEvent, const char* pszName) {
  if (!pszName) {
    *phEvent = 0;
    return -EINVAL;
  }
  return make_object(phEvent, KIND_EVENT, pszName, false);
}

XOSRET WdbEventPost(EVENTHANDLE hEvent) {
  CosiObject* o = object_of(hEvent, KIND_EVENT);
  if (!o) return -EBADF;
  if (int rc = lock_inner(o->blk); rc != 0) return -rc;
  o->blk->signaled.store(1, std::memory_order_release);
  pthread_cond_signal(&o->blk->cond);
  pthread_mutex_unlock(&o->blk->mutex);
  return COSI_OK;
}

XOSRET WdbEventReset(EVENTHANDLE hEvent) {
  CosiObject* o = object_of(hEvent, KIND_EVENT);
  if (!o) return -EBADF;
  if (int rc = lock_inner(o->blk); rc != 0) return -rc;
  o->blk->signaled.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&o->blk->mutex);
  return COSI_OK;
}

XOSRET WdbEventWait(EVENTHANDLE hEvent, uint32_t ulTimeout) { return WdbEventWaitSpin(hEvent, ulTimeout, 0); }

XOSRET WdbEventWaitSpin(EVENTHANDLE hEvent, uint32_t ulTimeout, uint32_t ulSpinMicros) {
  CosiObject* o = object_of(hEvent, KIND_EVENT);
  if (!o) return 0;
  SyncBlock* b = o->blk;
  if (ulTimeout != 0) spin_for_signal(b, ulSpinMicros);
  if (lock_inner(b) != 0) return 0;
  timespec deadline = deadline_after(ulTimeout == WDB_INFINITE ? 0 : ulTimeout);
  bool failed = false;
  while (!b->signaled.load(std::memory_order_relaxed)) {
    int rc = ulTimeout == WDB_INFINITE ? pthread_cond_wait(&b->cond, &b->mutex)
                                       : pthread_cond_timedwait(&b->cond, &b->mutex, &deadline);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&b->mutex);
    if (rc == ETIMEDOUT) break;
    if (rc != 0) {
      failed = true;
      break;
    }
  }
  // Automatic reset: one waiter takes the signal.
  b->signaled.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&b->mutex);
  return failed ? 0 : 1;
}

XOSRET WdbEventClose(EVENTHANDLE* phEvent) { return close_object(phEvent, KIND_EVENT); }

// ---------------------------------------------------------------- mutexes

XOSRET WdbMutexCreate(MUTEXHANDLE* phMutex, const char* pszName, bool bInitialOwner) {
  XOSRET rc = make_object(phMutex, KIND_MUTEX, pszName, true);
  if (rc == COSI_OK && bInitialOwner) WdbMutexRequest(*phMutex, WDB_INFINITE);
  return rc;
}

XOSRET WdbMutexOpen(MUTEXHANDLE* phMutex, const char* pszName) {
  if (!pszName) {
    *phMutex = 0;
    return -EINVAL;
  }
  return make_object(phMutex, KIND_MUTEX, pszName, false);
}

XOSRET WdbMutexRequest(MUTEXHANDLE hMutex, uint32_t ulTimeout) {
  CosiObject* o = object_of(hMutex, KIND_MUTEX);
  if (!o) return -EBADF;
  int rc;
  if (ulTimeout == WDB_INFINITE) {
    rc = pthread_mutex_lock(&o->blk->mutex);
  } else {
    timespec deadline = deadline_after(ulTimeout);
    rc = pthread_mutex_clocklock(&o->blk->mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0: return COSI_OK;
    case EOWNERDEAD: pthread_mutex_consistent(&o->blk->mutex); return COSI_ABANDONED;
    case ETIMEDOUT: return COSI_TIMEOUT;
    default: return -rc;
  }
}

XOSRET WdbMutexClear(MUTEXHANDLE hMutex) {
  CosiObject* o = object_of(hMutex, KIND_MUTEX);
  if (!o) return -EBADF;
  int rc = pthread_mutex_unlock(&o->blk->mutex);
  return rc == 0 ? COSI_OK : -rc;
}

XOSRET WdbMutexClose(MUTEXHANDLE* phMutex) { return close_object(phMutex, KIND_MUTEX); }

XOSRET WdbServerMutexCreate(MUTEXHANDLE* phMutex, const char* pszServerName) {
  std::string name = std::string("wdbserve.sem.") + (pszServerName ? pszServerName : "");
  return WdbMutexCreate(phMutex, name.c_str(), false);
}
