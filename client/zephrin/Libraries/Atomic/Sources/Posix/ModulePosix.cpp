// Module handles and threads on Linux.
#include "client/zephrin/Libraries/Atomic/Sources/Posix/ModulePosix.h"

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Atomic {

ModuleHandle ModuleHandleOf(const void* addressInModule) {
  Dl_info info;
  if (dladdr(addressInModule, &info) == 0) return nullptr;
  return info.dli_fbase;
}

namespace Private {

ModuleHandle ProgramHandle() {
  // The program's headers lie inside the program's own mapping.
  return ModuleHandleOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

namespace {

struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
  uint32_t threadId;
  sem_t ready;
};

void* Trampoline(void* p) {
  auto* start = static_cast<ThreadStart*>(p);
  ThreadRoutine routine = start->routine;
  void* argument = start->argument;
  start->threadId = static_cast<uint32_t>(gettid());
  sem_post(&start->ready);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(routine(argument)));
}

}  // namespace

uintptr_t StartThreadPosix(void*, size_t stackSize, ThreadRoutine routine, void* argument, uint32_t,
                           uint32_t* threadId) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize != 0) {
    size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
  }
  ThreadStart start{routine, argument, 0, {}};
  sem_init(&start.ready, 0, 0);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, Trampoline, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    sem_destroy(&start.ready);
    errno = rc;
    return 0;
  }
  while (sem_wait(&start.ready) != 0 && errno == EINTR) {
  }
  sem_destroy(&start.ready);
  if (threadId != nullptr) *threadId = start.threadId;
  return static_cast<uintptr_t>(thread);
}

}  // namespace Private
}  // namespace Atomic
