/*
 * Opens and closes the engine mutexes and events, and records which mutexes a request holds. While
 * iCheckSemaphoreDeadlock is set, the inline XSemMutexGet and XSemMutexRelease add and clear
 * entries in env->apvSemList through noteHeld and noteReleased. CheckDanglingSemaphores then
 * asserts that the list is empty.
 */
#include "server/jastrel/util/xsem.h"

#include "server/jastrel/util/except.h"

int64_t iCheckSemaphoreDeadlock = 0;

WdbEngMutex_t x_ReceiptMutex;

int64_t XSemMutexOpen(envblock* /*env*/, WdbEngMutex_t* mutex, int64_t id) {
  mutex->iSemCtr = 0;
  mutex->ulOwnerId = -1;
  mutex->ulSemId = id;
  mutex->pmNextMutex = nullptr;
  WdbCritSectInit(&mutex->hCritSect);
  return 0;
}

void xsem_detail::noteHeld(envblock* env, WdbEngMutex_t* mutex) {
  int slot = 0;
  while (slot < SEM_LIST_SLOTS && env->apvSemList[slot]) slot++;
  if (slot == SEM_LIST_SLOTS) {
    XASSERT(0);
    return;
  }
  env->apvSemList[slot] = mutex;
}

void xsem_detail::noteReleased(envblock* env, WdbEngMutex_t* mutex) {
  for (auto& slot : env->apvSemList)
    if (slot == mutex) slot = nullptr;
}

void xsem_detail::notHeld() { XASSERT(0); }

int64_t XSemMutexClose(envblock* /*env*/, WdbEngMutex_t* mutex) {
  WdbCritSectDestroy(&mutex->hCritSect);
  return 0;
}

int64_t XSemEventOpen(envblock* /*env*/, WdbEngEvent_t* event, int64_t id) {
  event->ulSemId = id;
  int64_t rc = WdbEventCreate(&event->eEvent, nullptr, false);
  // COSI_OK is 1, while callers here get 0 for success, so only a failure code passes through
  // unchanged.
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
