// Mutexes, events, threads, clock and sleep over POSIX.
#include <errno.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "client/library/clisupport.h"

// One record serves both kinds, so a wait or close can take either. The kind decides which fields
// are live: cond is initialised only for events, thread is filled only for threads.
struct CliHandleRec {
  enum class Kind { Event, Thread } kind;
  // Event: automatic reset.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond;
  bool signalled = false;
  // Thread.
  pthread_t thread{};
  bool joined = false;
};

namespace {

std::atomic<CliClockFunction> clockFunction{nullptr};
std::atomic<CliSleepFunction> sleepFunction{nullptr};

struct ThreadStart {
  CliThreadFunction function;
  void* argument;
};

void* threadMain(void* raw) {
  // Takes over the block that CliThreadStart released and frees it when the function returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  uint32_t code = start->function(start->argument);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

}  // namespace

void CliMutexCreate(CliMutex* mutex) {
  // Stays 0 if a later step fails. Lock and unlock then do nothing, and CliMutexTryLock returns 0.
  mutex->valid = 0;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return;
  // The owning thread may lock again, and must unlock as many times as it locked.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&mutex->handle, &attr) == 0) mutex->valid = 1;
  pthread_mutexattr_destroy(&attr);
}

void CliMutexDestroy(CliMutex* mutex) {
  if (mutex->valid) pthread_mutex_destroy(&mutex->handle);
  mutex->valid = 0;
}

void CliMutexLock(CliMutex* mutex) {
  if (mutex->valid) pthread_mutex_lock(&mutex->handle);
}

void CliMutexUnlock(CliMutex* mutex) {
  if (mutex->valid) pthread_mutex_unlock(&mutex->handle);
}

int32_t CliMutexIsBusy(CliMutex* mutex) {
  if (!mutex->valid) return 0;
  // The mutex is recursive, so a thread that holds it itself gets 0 here. The answer is a
  // snapshot; another thread may take the mutex right after.
  if (pthread_mutex_trylock(&mutex->handle) != 0) return 1;
  pthread_mutex_unlock(&mutex->handle);
  return 0;
}

int32_t CliMutexTryLock(CliMutex* mutex) {
  return mutex->valid && pthread_mutex_trylock(&mutex->handle) == 0 ? 1 : 0;
}

CliHandle CliEventCreate(CliHandle* event) {
  CliHandle created = nullptr;
  try {
    auto rec = std::make_unique<CliHandleRec>();
    rec->kind = CliHandleRec::Kind::Event;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the same clock CliEventWait uses for its deadline. Being monotonic, it keeps changes
    // of the system time from stretching or shortening a wait.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&rec->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc == 0) created = rec.release();
  } catch (const std::bad_alloc&) {
  }
  if (event) *event = created;
  return created;
}

void CliEventSet(CliHandle event) {
  if (!event || event->kind != CliHandleRec::Kind::Event) return;
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  // Wakes one waiter at most. The flag is no counter: two sets before a wait release just one
  // wait.
  pthread_cond_signal(&event->cond);
  pthread_mutex_unlock(&event->mutex);
}

int32_t CliEventWait(CliHandle event, uint32_t milliseconds) {
  if (!event || event->kind != CliHandleRec::Kind::Event) return kCliWaitFailed;
  timespec deadline{};
  // Zero means wait without limit, not a mere check of the state.
  if (milliseconds != 0) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries into the seconds, since tv_nsec must stay below one billion: 1500 ms from 10.7 s
    // gives 11 s and 1200000000 ns, which becomes 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  int32_t result = kCliWaitSignalled;
  pthread_mutex_lock(&event->mutex);
  // The flag is tested before and after each wait: an earlier set returns at once, and a wakeup
  // without a signal, or one whose signal another waiter took, waits on.
  while (!event->signalled) {
    int rc = milliseconds == 0 ? pthread_cond_wait(&event->cond, &event->mutex)
                               : pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
    if (rc == ETIMEDOUT) {
      result = kCliWaitTimeout;
      break;
    }
  }
  // Consumed while the mutex is still held, so one set releases one wait. After a timeout the flag
  // is left for the next waiter.
  if (result == kCliWaitSignalled) event->signalled = false;
  pthread_mutex_unlock(&event->mutex);
  return result;
}

int32_t CliHandleWait(CliHandle handle) {
  if (!handle) return kCliWaitFailed;
  if (handle->kind == CliHandleRec::Kind::Event) return CliEventWait(handle, 0);
  // A thread can be joined only once; the flag lets later waits succeed at once and tells
  // CliHandleClose not to detach. The thread's exit code is not kept.
  if (!handle->joined) {
    if (pthread_join(handle->thread, nullptr) != 0) return kCliWaitFailed;
    handle->joined = true;
  }
  return kCliWaitSignalled;
}

void CliHandleClose(CliHandle* handle) {
  if (!handle || !*handle) return;
  std::unique_ptr<CliHandleRec> rec(*handle);
  *handle = nullptr;
  if (rec->kind == CliHandleRec::Kind::Event) {
    pthread_cond_destroy(&rec->cond);
    pthread_mutex_destroy(&rec->mutex);
  } else if (!rec->joined) {
    // Closing neither stops the thread nor waits for it; detaching lets the system free its
    // resources when it ends.
    pthread_detach(rec->thread);
  }
}

int32_t CliThreadStart(CliThreadFunction function, void* argument, CliHandle* handle) {
  if (handle) *handle = nullptr;
  std::unique_ptr<ThreadStart> start;
  std::unique_ptr<CliHandleRec> rec;
  // Both blocks are allocated before the thread exists, so running out of memory cannot leave a
  // thread without its record.
  try {
    start = std::make_unique<ThreadStart>(ThreadStart{function, argument});
    rec = std::make_unique<CliHandleRec>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  rec->kind = CliHandleRec::Kind::Thread;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setstacksize(&attr, 1048576);
  int rc = pthread_create(&rec->thread, &attr, threadMain, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return 0;
  // Comes only after a successful create; on the failure paths the unique_ptr still frees the
  // block. The thread may already have deleted it, but release touches just the pointer.
  start.release();  // the thread owns it now
  if (handle) {
    *handle = rec.release();
  } else {
    // Nobody can join without a handle, so the thread is detached. The record is freed on return,
    // which is possible because the thread does not use it.
    pthread_detach(rec->thread);
  }
  return 1;
}

void CliThreadExit(uint32_t code) {
  pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

void CliSetClock(CliClockFunction fn) { clockFunction.store(fn); }
void CliSetSleep(CliSleepFunction fn) { sleepFunction.store(fn); }

void CliFtime(CliTimeb* now) {
  // Loaded once into a local, so that a concurrent CliSetClock(nullptr) cannot clear the pointer
  // between test and call.
  if (CliClockFunction fn = clockFunction.load()) {
    fn(now);
    return;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  now->time = ts.tv_sec;
  now->millitm = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

void CliSleep(uint32_t milliseconds) {
  if (CliSleepFunction fn = sleepFunction.load()) {
    fn(milliseconds);
    return;
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the remaining time back into ts, so a signal makes the sleep continue rather
  // than start over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int32_t CliLocalTime(int64_t seconds, struct tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

// mktime reads the fields as local time and also normalises them in place, so the caller's struct
// may change.
int64_t CliMakeTime(struct tm* local) { return static_cast<int64_t>(mktime(local)); }

int64_t CliTime() {
  CliTimeb now;
  // Goes through CliFtime so that a clock set with CliSetClock applies here too.
  CliFtime(&now);
  return now.time;
}
