// The engine thread pool: adding threads, the thread body, lookups and
// freeing the pool at shutdown.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/comm/cm/cm.h"
#include "server/jastrel/api/api.h"
#include "server/lib/cosi/wdbini.h"

EngineThreadControl** x_papstEngineThreadControl = nullptr;
int64_t g_usMaxEngineThreadControlsInChunks = 0;
std::atomic<int64_t> x_lNumEngineThreads{0};
std::atomic<int64_t> x_lLimitEngineThreadsTo{1};
int64_t x_lEngineStackSize = 4194304;
EVENTHANDLE x_hEventEngineThreadStarted = 0;
EVENTHANDLE x_hEventEngineThreadFree = 0;
EVENTHANDLE x_hEventEngineShutDown = 0;
std::atomic<int32_t> x_bServerShutDownMode{0};
std::atomic<int64_t> x_lNestedEngineCalls{0};

void EngineLoop(ThreadInfo* pstThisThread, CmUser* pstCmUser);  // schedule.cpp

namespace {

thread_local ThreadInfo* t_pstEngineThread = nullptr;

uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

void memoryFailure(const char* where, const char* what) {
  WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", where, "%s: Memory failure.", what);
}

void destroyEntry(EngineThreadControl* e) {
  if (!e) return;
  if (ThreadInfo* t = e->pstThreadInfo) {
    if (t->ReceiveSem) WdbEventClose(&t->ReceiveSem);
    std::destroy_at(t);
    std::free(t);
  }
  if (e->hMutexEngineThread) WdbMutexClose(&e->hMutexEngineThread);
  std::destroy_at(e);
  std::free(e);
}

template <class T>
T* allocZeroed() {
  void* mem = CmAllocate(sizeof(T));
  return mem ? std::construct_at(static_cast<T*>(mem)) : nullptr;
}

void* EngineThreadEntry(void* pvArg) {
  auto* e = static_cast<EngineThreadControl*>(pvArg);
  ThreadInfo* t = e->pstThreadInfo;
  // Nobody joins an engine thread: it ends at shutdown after its last post.
  pthread_detach(pthread_self());
  // The kernel keeps 15 characters of the name.
  char name[16];
  std::snprintf(name, sizeof name, "EngineThread #%ld", static_cast<long>(e->iId));
  pthread_setname_np(pthread_self(), name);
  t_pstEngineThread = t;
  WdbEventReset(t->ReceiveSem);
  WdbEventPost(x_hEventEngineThreadStarted);
  for (;;) {
    WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld waiting.",
             static_cast<long>(e->iId));
    CmEngineControlLock();
    CmSet(t->iState, CM_ENGINE_WAITING);
    CmEngineControlUnlock();
    WdbEventPost(x_hEventEngineThreadFree);
    // Under load the next request is handed over within microseconds.
    WdbEventWaitSpin(t->ReceiveSem, WDB_INFINITE, 20);
    if (x_bServerShutDownMode.load() == 1) break;
    // Written by the hand-off before its post of ReceiveSem.
    CmUser* u = e->pstCmUser;
    WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld wake up for node %s.",
             static_cast<long>(e->iId), u ? u->acNodeName : "");
    if (u) EngineLoop(t, u);
    SignalCommThread(e);
  }
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld ended.",
           static_cast<long>(e->iId));
  // The last touch of the pool: the shutdown frees the entry after this post.
  WdbEventPost(x_hEventEngineShutDown);
  return nullptr;
}

}  // namespace

ThreadInfo* CmThisEngineThread() { return t_pstEngineThread; }

int64_t CmEngineThreadsAllowed() { return x_lLimitEngineThreadsTo.load() + x_lNestedEngineCalls.load(); }

int64_t CmEngineStackSize(int64_t lStack) {
  int64_t size = lStack < 1 ? 4194304 : lStack < 1048576 ? 1048576 : lStack;
  return (size + 4095) / 4096 * 4096;
}

int64_t StartEngineThreads(const char* pcServSect) {
  x_lEngineStackSize = CmEngineStackSize(WdbIniIntegerGet("corvane.ini", pcServSect, "Stack"));
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Startup", "Engine stack size is %ld",
           static_cast<long>(x_lEngineStackSize));
  return CreateEngineThreads();
}

int64_t CreateEngineThreads() { return IncreaseEngineThreads(); }

int64_t IncreaseEngineThreads() {
  CmEngineControlLock();
  struct Unlock {
    ~Unlock() { CmEngineControlUnlock(); }
  } unlock;
  int64_t n = x_lNumEngineThreads.load();
  if (n > 0 && n >= CmEngineThreadsAllowed()) return 0;

  int64_t oldLen = g_usMaxEngineThreadControlsInChunks;
  auto** arr = static_cast<EngineThreadControl**>(CmAllocate(static_cast<size_t>(oldLen + 1) * sizeof(void*)));
  if (!arr) {
    memoryFailure("IncreaseEngineThreads", "New Array");
    return CM_RC_MEMORY;
  }
  if (oldLen) std::memcpy(arr, x_papstEngineThreadControl, static_cast<size_t>(oldLen) * sizeof(void*));
  std::free(x_papstEngineThreadControl);
  x_papstEngineThreadControl = arr;

  // The entry joins the pool only once its thread is up; a failure frees it.
  EngineThreadControl* e = allocZeroed<EngineThreadControl>();
  if (!e) {
    memoryFailure("IncreaseEngineThreads", "Engine Control");
    return CM_RC_MEMORY;
  }
  e->iId = oldLen;
  if (WdbMutexCreate(&e->hMutexEngineThread, nullptr, false) != COSI_OK) {
    memoryFailure("IncreaseEngineThreads", "Engine Mutex");
    destroyEntry(e);
    return CM_RC_MEMORY;
  }
  ThreadInfo* t = allocZeroed<ThreadInfo>();
  if (!t) {
    memoryFailure("IncreaseEngineThreads", "ThreadInfo");
    destroyEntry(e);
    return CM_RC_MEMORY;
  }
  e->pstThreadInfo = t;
  t->iThreadNum = oldLen;
  t->shStructVersion = -1;
  if (WdbEventCreate(&t->ReceiveSem, nullptr, false) != COSI_OK) {
    memoryFailure("IncreaseEngineThreads", "ThreadInfo Event");
    destroyEntry(e);
    return CM_RC_EVENT;
  }
  CmSet(t->iState, CM_ENGINE_BUSY);
  SetThreadToNeutral(t);

  char name[32];
  std::snprintf(name, sizeof name, "EngineThread #%ld", static_cast<long>(oldLen));
  WdbEventReset(x_hEventEngineThreadStarted);
  if (WdbNamedThreadBegin(&e->hThread, EngineThreadEntry, static_cast<uint64_t>(x_lEngineStackSize), nullptr, e,
                          name) != COSI_OK) {
    memoryFailure("IncreaseEngineThreads", "Create Thread");
    destroyEntry(e);
    return CM_RC_THREAD;
  }
  x_papstEngineThreadControl[oldLen] = e;
  g_usMaxEngineThreadControlsInChunks = oldLen + 1;
  x_lNumEngineThreads.fetch_add(1);
  // The only wait under the pool lock: the new thread posts before it first takes it.
  WdbEventWait(x_hEventEngineThreadStarted, WDB_INFINITE);
  return 1;
}

int32_t GetEngineThreadControlById(EngineThreadControl** ppstEngineControl, int64_t iID, int32_t bHaveSem,
                                   const char* pszFile, int iLine) {
  if (!bHaveSem) CmEngineControlLock();
  bool found = iID >= 0 && iID < g_usMaxEngineThreadControlsInChunks;
  if (found) *ppstEngineControl = x_papstEngineThreadControl[iID];
  if (!bHaveSem) CmEngineControlUnlock();
  if (!found)
    WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "EngineThread",
             "Engine Thread ID not found.  Called from file %s line %d for id %ld", pszFile ? pszFile : "", iLine,
             static_cast<long>(iID));
  return found ? 1 : 0;
}

int32_t GetEngineThreadInfoById(ThreadInfo** ppstThreadInfo, int64_t iID, int32_t bHaveSem, const char* pszFile,
                                int iLine) {
  EngineThreadControl* e = nullptr;
  if (!GetEngineThreadControlById(&e, iID, bHaveSem, pszFile, iLine)) return 0;
  *ppstThreadInfo = e->pstThreadInfo;
  return 1;
}

void DestroyEngineThreadControl() {
  CmEngineControlLock();
  while (g_usMaxEngineThreadControlsInChunks > 0) {
    int64_t newLen = g_usMaxEngineThreadControlsInChunks - 1;
    destroyEntry(x_papstEngineThreadControl[newLen]);
    x_papstEngineThreadControl[newLen] = nullptr;
    if (newLen == 0) {
      std::free(x_papstEngineThreadControl);
      x_papstEngineThreadControl = nullptr;
    } else if (auto** arr = static_cast<EngineThreadControl**>(CmAllocate(static_cast<size_t>(newLen) * sizeof(void*)))) {
      std::memcpy(arr, x_papstEngineThreadControl, static_cast<size_t>(newLen) * sizeof(void*));
      std::free(x_papstEngineThreadControl);
      x_papstEngineThreadControl = arr;
    } else {
      memoryFailure("DecreaseEngineThreads", "New Array");
    }
    g_usMaxEngineThreadControlsInChunks = newLen;
  }
  x_lNumEngineThreads = 0;
  CmEngineControlUnlock();
}

void CmResetEnginePoolForTest() {
  if (x_hEngineControlSem) DestroyEngineThreadControl();
  if (x_hEventEngineThreadStarted) WdbEventClose(&x_hEventEngineThreadStarted);
  if (x_hEventEngineThreadFree) WdbEventClose(&x_hEventEngineThreadFree);
  if (x_hEventEngineShutDown) WdbEventClose(&x_hEventEngineShutDown);
  x_papstEngineThreadControl = nullptr;
  g_usMaxEngineThreadControlsInChunks = 0;
  x_lNumEngineThreads = 0;
  x_lLimitEngineThreadsTo = 1;
  x_lEngineStackSize = 4194304;
  x_bServerShutDownMode = 0;
  x_lNestedEngineCalls = 0;
}
