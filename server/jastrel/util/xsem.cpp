#include "server/jastrel/util/xsem.h"

#include <atomic>

#include "server/jastrel/util/except.h"

int64_t iCheckSemaphoreDeadlock = 0;

namespace {

// The owner is read before the lock is taken; only the holder writes it.
int64_t owner_of(WdbEngMutex_t* m) { return std::atomic_ref<int64_t>(m->ulOwnerId).load(std::memory_order_acquire); }
void set_owner(WdbEngMutex_t* m, int64_t id) {
  std::atomic_ref<int64_t>(m->ulOwnerId).store(id, std::memory_order_release);
}

}  // namespace

int64_t XSemMutexOpen(envblock* /*env*/, WdbEngMutex_t* mutex, int64_t id) {
  mutex->iSemCtr = 0;
  mutex->ulOwnerId = -1;
  mutex->ulSemId = id;
  mutex->pmNextMutex = nullptr;
  WdbCritSectInit(&mutex->hCritSect);
  return 0;
}

int64_t XSemMutexGet(envblock* env, WdbEngMutex_t* mutex, int64_t /*wait*/) {
  int64_t rc = 0;
  if (owner_of(mutex) != env->ulThreadId) {
    rc = WdbCritSectEnter(mutex->hCritSect);
    if (rc != COSI_OK) return rc;
    set_owner(mutex, env->ulThreadId);
  }
  if (mutex->iSemCtr++ == 0 && iCheckSemaphoreDeadlock) {
    int slot = 0;
    while (slot < SEM_LIST_SLOTS && env->apvSemList[slot]) slot++;
    if (slot == SEM_LIST_SLOTS) XASSERT(0);
    env->apvSemList[slot] = mutex;
  }
  return rc;
}

int64_t XSemMutexRelease(envblock* env, WdbEngMutex_t* mutex) {
  if (owner_of(mutex) != env->ulThreadId || mutex->iSemCtr <= 0) XASSERT(0);
  if (--mutex->iSemCtr > 0) return 0;
  set_owner(mutex, -1);
  if (iCheckSemaphoreDeadlock) {
    for (auto& slot : env->apvSemList)
      if (slot == mutex) slot = nullptr;
  }
  WdbCritSectLeave(mutex->hCritSect);
  return 0;
}

int64_t XSemMutexClose(envblock* /*env*/, WdbEngMutex_t* mutex) {
  WdbCritSectDestroy(&mutex->hCritSect);
  return 0;
}

int64_t XSemEventOpen(envblock* /*env*/, WdbEngEvent_t* event, int64_t id) {
  event->ulSemId = id;
  int64_t rc = WdbEventCreate(&event->eEvent, nullptr, false);
  return rc == COSI_OK ? 0 : rc;
}

int64_t XSemEventClose(envblock* /*env*/, WdbEngEvent_t* event) {
  WdbEventClose(&event->eEvent);
  return 0;
}

void CheckDanglingSemaphores(envblock* env) {
  if (!iCheckSemaphoreDeadlock) return;
  for (void* slot : env->apvSemList)
    if (slot) XASSERT(0);
}
