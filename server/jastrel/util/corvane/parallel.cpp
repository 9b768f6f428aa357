// Attachment of a request's user to the engine, the end of its engine
// transaction, and parallel sections with the admission of their workers.
#include <atomic>
#include <cstring>
#include <memory>

#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xsem.h"

// The parallel control record of a request, from the call heap while a
// section is open. Admission runs on the counter alone (a compare-and-swap
// while below the limit); a thread that must wait sleeps on the counter's
// futex and is woken by every change it might be waiting for.
struct ParallelCtrl {
  WdbEngMutex_t mtxParallel;                 // what the workers share
  std::atomic<int32_t> uThreadCount{0};      // admitted, still running
  std::atomic<int32_t> iWaiting{0};          // threads asleep on uThreadCount
};

// The names the assertions print.
#define ENVBLOCK(field) (env->field)

namespace {

constexpr int32_t kMaxWorkers = 32;
constexpr ARG kCommitType = 3;
constexpr const char* kTooDeep = "Nested thread count exceeds limit";

// Sleeps until the count is no longer `seen`. The waiter count is raised
// before the count is read again, and a changer reads it after its change
// (both sequentially consistent): either the waiter sees the change or the
// changer sees the waiter and wakes it.
void waitForChange(ParallelCtrl* p, int32_t seen) {
  p->iWaiting.fetch_add(1);
  p->uThreadCount.wait(seen);
  p->iWaiting.fetch_sub(1);
}

}  // namespace

int64_t alParaWaiting(envblock* env) { return env->pParaCtrl ? env->pParaCtrl->iWaiting.load() : 0; }

// ---- Attachment ---------------------------------------------------------------

void utlAttachCorvane(envblock* env) {
  if (env->xactive && env->xactive->hCtx < 0) al_rel_attach(env, 0);
}

void utlCacheFlush(envblock* env) {
  if (env->pDDCache) caFlush(env, env->pDDCache);
  if (env->xactive && env->xactive->pQepCache) caFlush(env, env->xactive->pQepCache);
}

void utlCacheTranEnd(envblock* env) {
  userctrl* u = env->xactive;
  if (u && u->bDictFlushDue && env->pDDCache) {
    caFlush(env, env->pDDCache);
    u->bDictFlushDue = 0;
    u->ulDictGen = 0;
  }
  if (u && u->pQepCache) caFlush(env, u->pQepCache);
}

void utlDictCacheUse(envblock* env) {
  userctrl* u = env->xactive;
  if (!u || u->trncor != 0 || u->hCtx < 0 || !env->pDDCache) return;
  // Empty, it has nothing to check: what is made in it from here is read in
  // the transaction its loader begins, which must not flush it.
  if (!env->pDDCache->pstOldestObj && !u->bDictFlushDue) {
    u->bDictFresh = 1;
    return;
  }
  al_rel_create_tran(env, 0, u->lIsoLevel);
}

void utlDetachCorvane(envblock* env, int64_t bCommit) {
  userctrl* u = env->xactive;
  if (!u) return;
  const bool hadTran = u->trncor != 0;
  bool flushed = false;
  excStatus_t st;
  // A commit that raises (a remote prepare, a forced rollback) must not keep
  // the connection: one lost at every logout would exhaust the engine's.
  excTry(
      env->exceptions, st,
      [&] {
        if (!hadTran) return;
        if (env->curdb < 0) env->curdb = 0;
        if (bCommit) {
          alUp().rmtTransPrep(env);
          al_rel_commit(env, REL_COMMIT_PLAIN, kCommitType);
        } else {
          al_rel_rollback(env, 0);
        }
        u->trncor = 0;
        flushed = true;
        utlCacheFlush(env);
        alUp().rmtTransEnd(env, bCommit);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (hadTran && !flushed) utlCacheFlush(env);
        // A load that ended without deregistering would hold its relations
        // for good.
        utlLoadDropUser(env);
        if (u->hCtx < 0) return;
        alUp().rmtDisconnect(env);
        al_rel_detach(env);
        u->hCtx = -1;
        u->trncor = 0;  // whatever was left of it went with the connection
      });
}

// ---- Parallel sections -----------------------------------------------------------

namespace {

// Opens a level; at the limit it fails ("Q0300", raised) or, quiet, answers
// false and changes nothing.
bool beginParallel(envblock* env, bool quiet) {
  userctrl* u = env->xactive;
  XASSERT(u);
  alHeld db(env, alDatabaseMutex(env));
  if (u->ulParaCount >= PARA_MAX_LEVELS) {
    if (quiet) return false;
    alRecord(env, SQLSTATE_THREAD_NOT_STARTED, AL_OBJ_MESSAGE, 0, nullptr, nullptr, kTooDeep);
    db.release();
    al_corvane_error(env, kTooDeep);
  }
  XASSERT(env->lParaOpened < PARA_MAX_LEVELS);
  const int64_t conn = col_dbcnum();
  if (u->ulParaCount == 0) {
    XASSERT(!ENVBLOCK(pParaCtrl));
    auto* p = static_cast<ParallelCtrl*>(hpAlloc(env, x_CallHeap, sizeof(ParallelCtrl)));
    std::construct_at(p);
    XSemMutexOpen(env, &p->mtxParallel, 0);
    bool on = false;
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          al_rel_begin_parallel(env);
          on = true;
        },
        excNoHandler,
        [&](excStatus_t&) {
          if (on) return;
          XSemMutexClose(env, &p->mtxParallel);
          std::destroy_at(p);
          hpFree(env, x_CallHeap, p);
        });
    env->pParaCtrl = p;
  }
  env->ahParaCtxOuter[env->lParaOpened++] = env->hParaCtx;
  env->hParaCtx = conn;
  u->ulParaCount++;
  return true;
}

}  // namespace

void utlBeginParallel(envblock* env) { beginParallel(env, false); }

bool utlTryBeginParallel(envblock* env) { return beginParallel(env, true); }

void utlEndParallel(envblock* env) {
  userctrl* u = env->xactive;
  XASSERT(u && env->lParaOpened > 0);
  alHeld db(env, alDatabaseMutex(env));
  XASSERT(u->ulParaCount > 0);  // the user's count: read under the mutex its writers hold
  // Each opener goes back to its own connection: the field of a shared
  // context would hand the owner a worker's.
  const int64_t back = env->hParaCtx;
  env->hParaCtx = env->ahParaCtxOuter[--env->lParaOpened];
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (--u->ulParaCount > 0) return;
        XASSERT(ENVBLOCK(pParaCtrl));
        ParallelCtrl* p = env->pParaCtrl;
        env->pParaCtrl = nullptr;
        XSemMutexClose(env, &p->mtxParallel);
        std::destroy_at(p);
        hpFree(env, x_CallHeap, p);
        al_rel_end_parallel(env);
      },
      excNoHandler, [&](excStatus_t&) { al_col_setdbcnum(env, static_cast<uint32_t>(back)); });
}

void utlParaGetSem(envblock* env) {
  if (ParallelCtrl* p = env->pParaCtrl) XSemMutexGet(env, &p->mtxParallel, WDB_INFINITE);
}

void utlParaRelSem(envblock* env) {
  if (ParallelCtrl* p = env->pParaCtrl) XSemMutexRelease(env, &p->mtxParallel);
}

int64_t utlParaThreadCount(envblock* env) {
  ParallelCtrl* p = env->pParaCtrl;
  return p ? p->uThreadCount.load() : 0;
}

void utlParaThreadBegin(envblock* env) {
  ParallelCtrl* p = env->pParaCtrl;
  if (!p) return;
  int32_t c = p->uThreadCount.load(std::memory_order_relaxed);
  for (;;) {
    if (c < kMaxWorkers) {
      if (p->uThreadCount.compare_exchange_weak(c, c + 1)) return;
      continue;
    }
    waitForChange(p, c);
    c = p->uThreadCount.load(std::memory_order_relaxed);
  }
}

bool utlParaThreadTryBegin(envblock* env) {
  ParallelCtrl* p = env->pParaCtrl;
  if (!p) return true;
  int32_t c = p->uThreadCount.load(std::memory_order_relaxed);
  while (c < kMaxWorkers)
    if (p->uThreadCount.compare_exchange_weak(c, c + 1)) return true;
  return false;
}

void utlParaThreadEnd(envblock* env) {
  ParallelCtrl* p = env->pParaCtrl;
  if (!p) return;
  const int32_t before = p->uThreadCount.fetch_sub(1);
  XASSERT(before > 0);
  if (p->iWaiting.load()) p->uThreadCount.notify_all();
}

void utlParaThreadWait(envblock* env, int64_t count) {
  ParallelCtrl* p = env->pParaCtrl;
  if (!p) return;
  // Fewer than none can never run: below 1 it waits for none, as 1 does.
  const int64_t limit = count < 1 ? 1 : count;
  for (;;) {
    const int32_t c = p->uThreadCount.load();
    if (c < limit) return;
    waitForChange(p, c);
  }
}

void utlParaWorkerEnv(const envblock* owner, envblock* worker, excStack* stack) {
  *worker = *owner;
  worker->ulThreadId = WdbGetThreadId();
  memset(worker->apvSemList, 0, sizeof worker->apvSemList);
  excStackInit(stack, worker);
  worker->hParaCtx = -1;
  worker->lParaOpened = 0;
}
