// Mutexes, the condition object, threads, the pipe probe, the library loader
// and the two process-wide locks.
//
// A mutex is a slot: created unnamed (process-private) or named (shared by
// this user's processes through the private IPC folder). Every mutex may be
// taken again by its owner and must be released as often. A lock whose
// owner ended while holding it is reported ("O3101ER ...") and then taken by
// the caller, so that nobody waits forever. Failures print their lines on
// standard error and log an O31xxER raw message.
#pragma once

#include <pthread.h>

#include <ctime>

#include <atomic>
#include <cstdint>

struct MutexSlot {
  pthread_mutex_t Mutex;
  uint64_t Named;  // cosi handle of a named mutex, 0 otherwise
  int Created;
  int Existed;  // a named mutex that another holder had made already
};

// Slot `slot`, returned. A null `name` gives an unnamed mutex.
MutexSlot* MutexCreate(MutexSlot* slot);
MutexSlot* MutexCreateNamed(MutexSlot* slot, const char* name);
// 1 when owned, 0 on failure (waits without limit).
int MutexLock(MutexSlot* slot, const char* file, int line);
// 1 when taken, 0 when busy (no message) or on failure.
int MutexTryLock(MutexSlot* slot, const char* file, int line);
// Non-zero, or 0 on failure.
int MutexUnlock(MutexSlot* slot, const char* file, int line);
void MutexClose(MutexSlot* slot);

#define MUTEX_LOCK(m) MutexLock((m), __FILE__, __LINE__)
#define MUTEX_TRYLOCK(m) MutexTryLock((m), __FILE__, __LINE__)
#define MUTEX_UNLOCK(m) MutexUnlock((m), __FILE__, __LINE__)

// Holds a mutex for a scope (a failed lock holds nothing).
class MutexGuard {
 public:
  explicit MutexGuard(MutexSlot* m, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : m_(m), file_(file), line_(line), held_(MutexLock(m, file, line)) {}
  ~MutexGuard() {
    if (held_) MutexUnlock(m_, file_, line_);
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool held() const { return held_ != 0; }

 private:
  MutexSlot* m_;
  const char* file_;
  int line_;
  int held_;
};

// Broadcast-only condition: `CondWait` releases `mutex`, waits for the next
// `CondBroadcast` and takes `mutex` again. A broadcast with no waiter leaves
// nothing behind.
struct Cond {
  int Waiters;
  pthread_mutex_t CountLock;
  pthread_cond_t Event;
  uint64_t Generation;
};
Cond* CondCreate(Cond* cond);
int CondWait(Cond* cond, MutexSlot* mutex);
int CondBroadcast(Cond* cond);
void CondClose(Cond* cond);

// Starts `function(argument)` detached with the default stack. 0, or -1
// after logging "O3009E CreateThread Failed".
int ThreadCreate(void (*function)(void*), void* argument);
[[noreturn]] void ThreadExit(int code);
// Names the calling thread (15 characters shown).
void ThreadName(const char* name);

// 1 when nothing waits to be read on `fd` (or it failed), 0 when a byte does.
int PipeIsEmpty(int fd);

// The handle-creation lock (taken only once `HandleMutexReady` is set) and
// the child-process list lock.
extern MutexSlot HandleMutex;
extern MutexSlot ChildListMutex;
extern std::atomic<int> HandleMutexReady;
void InitProcessLocks();

// Holds `HandleMutex` for a scope when it is ready.
class HandleLock {
 public:
  HandleLock();
  ~HandleLock();
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  int held_;
};

// dlopen of an absolute path (".dll" dropped unless `keepExtension`); none
// for a null name or a name without a folder. `fromSystemFolder` is ignored:
// there is no system folder to search.
void* SysLoadLibrary(const char* name, int keepExtension, int fromSystemFolder);

// The router's wall clock (milliseconds of CLOCK_REALTIME) and its sleep;
// tests replace both (null puts the real ones back).
int64_t SkarNowMs();
time_t SkarNow();
void SkarSleepMs(int ms);
void SkarSetClock(int64_t (*nowMs)(), void (*sleepMs)(int));
