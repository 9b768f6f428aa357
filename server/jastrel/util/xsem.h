// Engine mutexes: re-entrant for the request that holds them, with an
// optional record of the mutexes each request holds. Engine events: unnamed
// automatic-reset events of the OS layer.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/lib/cosi/cosi.h"

struct WdbEngMutex {
  int64_t ulOwnerId;  // ulThreadId of the holding request; -1 when free
  int64_t iSemCtr;    // nesting depth of the holder
  int64_t ulSemId;
  WdbEngMutex* pmNextMutex;
  WDBCRITSECT stCritSect;  // unused: the lock lives behind hCritSect
  CRITSECTHANDLE hCritSect;
};
using WdbEngMutex_t = WdbEngMutex;

struct WdbEngEvent_t {
  int64_t ulSemId;
  EVENTHANDLE eEvent;
};

// Identifiers of the server-wide mutexes.
enum : int64_t {
  mtxMem = 4,
  mtxQd = 5,
  mtxParser = 8,
  mtxLocation = 11,
  mtxReceipt = 12,
  AuditMutex = 14,
  mtxDbDesc = 15,
  mtxBusy = 19,
  mtxTransact = 20,
};

// The receipt mutex (mtxReceipt), opened by the global allocation: the
// logged-in users, the background collector and the background join-index
// refreshes. Defined here, below every layer that takes it.
extern WdbEngMutex_t x_ReceiptMutex;

// Held-mutex checks (CHECKSEMDEADLOCK): off unless the server turns them on.
extern int64_t iCheckSemaphoreDeadlock;

int64_t XSemMutexOpen(envblock* env, WdbEngMutex_t* mutex, int64_t id);
// 1 when entered, 0 when the request held it already, or -10021.
inline int64_t XSemMutexGet(envblock* env, WdbEngMutex_t* mutex, int64_t wait);
inline int64_t XSemMutexRelease(envblock* env, WdbEngMutex_t* mutex);
int64_t XSemMutexClose(envblock* env, WdbEngMutex_t* mutex);
int64_t XSemEventOpen(envblock* env, WdbEngEvent_t* event, int64_t id);
int64_t XSemEventClose(envblock* env, WdbEngEvent_t* event);
// End of a request: with the checks on, holding any mutex is fatal.
void CheckDanglingSemaphores(envblock* env);

// The uncontended path inline (heaps take one per allocation); the held-mutex
// record and the failures out of line.
namespace xsem_detail {
inline int64_t owner(WdbEngMutex_t* m) {
  return std::atomic_ref<int64_t>(m->ulOwnerId).load(std::memory_order_acquire);
}
inline void setOwner(WdbEngMutex_t* m, int64_t id) {
  std::atomic_ref<int64_t>(m->ulOwnerId).store(id, std::memory_order_release);
}
void noteHeld(envblock* env, WdbEngMutex_t* mutex);
void noteReleased(envblock* env, WdbEngMutex_t* mutex);
void notHeld();  // fatal unless assertions are off
}  // namespace xsem_detail

inline int64_t XSemMutexGet(envblock* env, WdbEngMutex_t* mutex, int64_t /*wait*/) {
  int64_t rc = 0;
  if (xsem_detail::owner(mutex) != env->ulThreadId) {
    if (!mutex->hCritSect || pthread_mutex_lock(&mutex->hCritSect->mutex) != 0) return COSI_CS_ENTER;
    xsem_detail::setOwner(mutex, env->ulThreadId);
    rc = COSI_OK;
  }
  if (mutex->iSemCtr++ == 0 && iCheckSemaphoreDeadlock) xsem_detail::noteHeld(env, mutex);
  return rc;
}

inline int64_t XSemMutexRelease(envblock* env, WdbEngMutex_t* mutex) {
  if (xsem_detail::owner(mutex) != env->ulThreadId || mutex->iSemCtr <= 0) xsem_detail::notHeld();
  if (--mutex->iSemCtr > 0) return 0;
  xsem_detail::setOwner(mutex, -1);
  if (iCheckSemaphoreDeadlock) xsem_detail::noteReleased(env, mutex);
  pthread_mutex_unlock(&mutex->hCritSect->mutex);
  return 0;
}
