#include "skarvel/sem.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/lib/cosi/cosi.h"
#include "skarvel/logger.h"

MutexSlot HandleMutex;
MutexSlot ChildListMutex;
std::atomic<int> HandleMutexReady{0};

namespace {

int threadId() { return static_cast<int>(gettid()); }

void reportLock(MutexSlot* slot, const char* file, int line, long rc) {
  std::fprintf(stderr, "Mutex %p Thread %d Locks, %s %d\n", static_cast<void*>(slot), threadId(), file, line);
  std::fprintf(stderr, "Internal Error : Locking a Mutex, fnc ret %ld\n", rc);
  LogWrite("O3101ER Internal Error : Locking a Mutex");
}

void reportTryLock(MutexSlot* slot, const char* file, int line, long rc) {
  std::fprintf(stderr, "Mutex %p Thread %d TRYLocks, %s %d\n", static_cast<void*>(slot), threadId(), file, line);
  std::fprintf(stderr, "Internal Error : TryLocking a Mutex fnc ret %ld\n", rc);
  LogWrite("O3102ER Internal Error : TryLocking a Mutex");
}

void reportUnlock(MutexSlot* slot, const char* file, int line, int err) {
  std::fprintf(stderr, "Mutex %p Thread %d UnLocks, %s %d errno =%d:%s\n", static_cast<void*>(slot), threadId(), file,
               line, err, std::strerror(err));
  std::fputs("Internal Error : UnLocking a Mutex fnc ret 0\n", stderr);
  LogWrite("O3103ER Internal Error : UnLocking a Mutex");
}

}  // namespace

MutexSlot* MutexCreate(MutexSlot* slot) { return MutexCreateNamed(slot, nullptr); }

MutexSlot* MutexCreateNamed(MutexSlot* slot, const char* name) {
  slot->Named = 0;
  slot->Created = 0;
  slot->Existed = 0;
  int rc;
  if (name) {
    MUTEXHANDLE h = 0;
    XOSRET r = WdbMutexCreate(&h, name, false);
    // An existing mutex of that name is opened (and said so).
    rc = r == COSI_OK || r == COSI_EXISTS ? 0 : static_cast<int>(r);
    if (rc == 0) slot->Named = h;
    slot->Existed = r == COSI_EXISTS;
  } else {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    rc = pthread_mutex_init(&slot->Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  if (rc != 0) {
    std::fprintf(stderr, "Internal Error : Creating a Mutex %i\n", rc);
    LogWrite("O3100ER Internal Error : Creating a Mutex");
    return slot;
  }
  slot->Created = 1;
  return slot;
}

int MutexLock(MutexSlot* slot, const char* file, int line) {
  if (!slot->Created) {
    reportLock(slot, file, line, EINVAL);
    return 0;
  }
  if (slot->Named) {
    XOSRET r = WdbMutexRequest(slot->Named, WDB_INFINITE);
    if (r == COSI_OK) return 1;
    reportLock(slot, file, line, static_cast<long>(r));
    return r == COSI_ABANDONED ? 1 : 0;
  }
  int rc = pthread_mutex_lock(&slot->Mutex);
  if (rc == 0) return 1;
  reportLock(slot, file, line, rc);
  if (rc != EOWNERDEAD) return 0;
  // The previous owner ended holding it: the caller owns it now.
  pthread_mutex_consistent(&slot->Mutex);
  return 1;
}

int MutexTryLock(MutexSlot* slot, const char* file, int line) {
  if (!slot->Created) {
    reportTryLock(slot, file, line, EINVAL);
    return 0;
  }
  if (slot->Named) {
    XOSRET r = WdbMutexRequest(slot->Named, 0);
    if (r == COSI_OK) return 1;
    if (r == COSI_TIMEOUT) return 0;
    reportTryLock(slot, file, line, static_cast<long>(r));
    return r == COSI_ABANDONED ? 1 : 0;
  }
  int rc = pthread_mutex_trylock(&slot->Mutex);
  if (rc == 0) return 1;
  if (rc == EBUSY) return 0;
  reportTryLock(slot, file, line, rc);
  if (rc != EOWNERDEAD) return 0;
  pthread_mutex_consistent(&slot->Mutex);
  return 1;
}

int MutexUnlock(MutexSlot* slot, const char* file, int line) {
  int err = EINVAL;
  if (slot->Created) {
    if (slot->Named) {
      XOSRET r = WdbMutexClear(slot->Named);
      if (r == COSI_OK) return 1;
      err = static_cast<int>(-r);
    } else {
      err = pthread_mutex_unlock(&slot->Mutex);
      if (err == 0) return 1;
    }
  }
  reportUnlock(slot, file, line, err);
  return 0;
}

void MutexClose(MutexSlot* slot) {
  if (!slot->Created) return;
  if (slot->Named)
    WdbMutexClose(&slot->Named);
  else
    pthread_mutex_destroy(&slot->Mutex);
  slot->Created = 0;
}

Cond* CondCreate(Cond* cond) {
  cond->Waiters = 0;
  cond->Generation = 0;
  pthread_mutex_init(&cond->CountLock, nullptr);
  pthread_cond_init(&cond->Event, nullptr);
  return cond;
}

int CondWait(Cond* cond, MutexSlot* mutex) {
  pthread_mutex_lock(&cond->CountLock);
  ++cond->Waiters;
  uint64_t generation = cond->Generation;
  // The count lock is held across the release: a broadcast cannot slip
  // between the release and the wait.
  MutexUnlock(mutex, __FILE__, __LINE__);
  while (cond->Generation == generation) pthread_cond_wait(&cond->Event, &cond->CountLock);
  --cond->Waiters;
  pthread_mutex_unlock(&cond->CountLock);
  MutexLock(mutex, __FILE__, __LINE__);
  return 0;
}

int CondBroadcast(Cond* cond) {
  pthread_mutex_lock(&cond->CountLock);
  if (cond->Waiters > 0) {
    ++cond->Generation;
    pthread_cond_broadcast(&cond->Event);
  }
  pthread_mutex_unlock(&cond->CountLock);
  return 0;
}

void CondClose(Cond* cond) {
  pthread_cond_destroy(&cond->Event);
  pthread_mutex_destroy(&cond->CountLock);
}

namespace {

struct ThreadStart {
  void (*function)(void*);
  void* argument;
};

void* threadTrampoline(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  std::free(p);
  start.function(start.argument);
  return nullptr;
}

}  // namespace

int ThreadCreate(void (*function)(void*), void* argument) {
  auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
  int rc = ENOMEM;
  if (start) {
    *start = {function, argument};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    rc = pthread_create(&tid, &attr, threadTrampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) std::free(start);
  }
  if (rc != 0) {
    LogWrite("O3009E CreateThread Failed");
    return -1;
  }
  return 0;
}

void ThreadExit(int /*code*/) { pthread_exit(nullptr); }

void ThreadName(const char* name) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "%s", name);
  pthread_setname_np(pthread_self(), shown);
}

int PipeIsEmpty(int fd) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return 1;
  return waiting > 0 ? 0 : 1;
}

void InitProcessLocks() {
  if (HandleMutexReady) return;
  MutexCreate(&ChildListMutex);
  MutexCreate(&HandleMutex);
  HandleMutexReady = 1;
}

HandleLock::HandleLock() : held_(HandleMutexReady ? MUTEX_LOCK(&HandleMutex) : 0) {}
HandleLock::~HandleLock() {
  if (held_) MUTEX_UNLOCK(&HandleMutex);
}

void* SysLoadLibrary(const char* name, int keepExtension, int /*fromSystemFolder*/) {
  if (!name) return nullptr;
  std::string path = name;
  if (!keepExtension && path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0)
    path.resize(path.size() - 4);
  if (path.empty() || path[0] != '/' || path.size() > 2000) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

namespace {
int64_t realNowMs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
void realSleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
std::atomic<int64_t (*)()> routerNow{realNowMs};
std::atomic<void (*)(int)> routerSleep{realSleepMs};
}  // namespace

int64_t SkarNowMs() { return routerNow.load()(); }
time_t SkarNow() { return static_cast<time_t>(SkarNowMs() / 1000); }
void SkarSleepMs(int ms) { routerSleep.load()(ms); }
void SkarSetClock(int64_t (*nowMs)(), void (*sleepMs)(int)) {
  routerNow = nowMs ? nowMs : realNowMs;
  routerSleep = sleepMs ? sleepMs : realSleepMs;
}
