// The engine thread pool: adding threads, the thread body, lookups and
// freeing the pool at shutdown.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
std::atomic<int64_t> x_lFreeEngineWaiters{0};

void EngineLoop(ThreadInfo* pstThisThread, CmUser* pstCmUser);  // schedule.cpp

namespace {

thread_local ThreadInfo* t_pstEngineThread = nullptr;

// The lock-free view of the pool: entries are added (under the pool lock)
// into an array of spare capacity before the length is raised; a full array
// is copied into one twice its size and kept until the pool is freed, since
// a reader may still scan it.
std::atomic<EngineThreadControl**> g_view{nullptr};
std::atomic<int64_t> g_viewLength{0};
int64_t g_viewCapacity = 0;
struct FreeArray {
  void operator()(EngineThreadControl** p) const { std::free(p); }
};
std::vector<std::unique_ptr<EngineThreadControl*, FreeArray>> g_viewArrays;  // the newest last

bool viewRoomForOne() {
  int64_t n = g_viewLength.load(std::memory_order_relaxed);
  if (n < g_viewCapacity) return true;
  try {
    g_viewArrays.reserve(g_viewArrays.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int64_t capacity = g_viewCapacity ? 2 * g_viewCapacity : 8;
  std::unique_ptr<EngineThreadControl*, FreeArray> arr(
      static_cast<EngineThreadControl**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*))));
  if (!arr) return false;
  if (n) std::memcpy(arr.get(), g_view.load(std::memory_order_relaxed), static_cast<size_t>(n) * sizeof(void*));
  g_view.store(arr.get(), std::memory_order_release);
  g_viewArrays.push_back(std::move(arr));
  g_viewCapacity = capacity;
  return true;
}

void viewAdd(EngineThreadControl* e) {
  int64_t n = g_viewLength.load(std::memory_order_relaxed);
  g_view.load(std::memory_order_relaxed)[n] = e;
  g_viewLength.store(n + 1, std::memory_order_release);
}

void viewFree() {
  g_viewLength.store(0, std::memory_order_release);
  g_view.store(nullptr, std::memory_order_release);
  g_viewArrays.clear();
  g_viewCapacity = 0;
}

// Between two requests an engine thread watches for the next one at most
// this long before it sleeps: under load the next request comes within
// microseconds.
constexpr uint32_t kEngineSpinMicros = 20;
// A lone session's next request comes after its client's round trip, longer
// than the short watch: while the same connection comes back in time and no
// other engine thread is busy, the thread watches this long.
constexpr uint32_t kFollowSpinMicros = 100;

uint64_t threadsTraceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

// Another engine thread runs a request: other sessions are active.
bool anotherBusy(const EngineThreadControl* self) {
  int64_t n = 0;
  EngineThreadControl* const* pool = CmEnginePoolView(&n);
  for (int64_t i = 0; i < n; ++i)
    if (pool[i] != self && pool[i]->pstThreadInfo->iState.load(std::memory_order_relaxed) == CM_ENGINE_BUSY)
      return true;
  return false;
}

void memoryFailure(const char* where, const char* what) {
  WdbTrace(threadsTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", where, "%s: Memory failure.", what);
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
  uint32_t spin = kEngineSpinMicros;
  const CmUser* last = nullptr;  // the connection of the previous request
  for (;;) {
    WdbTrace(threadsTraceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld waiting.",
             static_cast<long>(e->iId));
    // Sequentially consistent with the waiters' count: either a hand-off
    // that counted itself sees the thread free, or the thread sees it.
    t->iState.store(CM_ENGINE_WAITING, std::memory_order_seq_cst);
    if (x_lFreeEngineWaiters.load(std::memory_order_seq_cst) > 0) WdbEventPost(x_hEventEngineThreadFree);
    const auto waitStart = std::chrono::steady_clock::now();
    CmParkWait(&e->wake, spin);
    const auto waited = std::chrono::steady_clock::now() - waitStart;
    if (x_bServerShutDownMode.load() == 1) break;
    // Written by the hand-off before its post of the wake.
    CmUser* u = e->pstCmUser;
    // The connection's gap ends at its hand-off, not when this thread got
    // the processor back from a sleep.
    const auto gap = std::chrono::nanoseconds(e->lAssignedNs) - waitStart.time_since_epoch();
    // A request that came within the short watch keeps the thread watching;
    // a lone connection back within the follow watch keeps that watch; a
    // longer gap halves the next watch, down to none, so that a thread
    // between rare requests sleeps at once and leaves the processor to
    // others. Under load the processors go to the other sessions' threads.
    if (u && u == last && gap <= std::chrono::microseconds(kFollowSpinMicros) && !anotherBusy(e))
      spin = kFollowSpinMicros;
    else if (waited <= std::chrono::microseconds(kEngineSpinMicros))
      spin = kEngineSpinMicros;
    else
      spin /= 2;
    last = u;
    if (threadsTraceLevel() & WDBTRACE_INFO) {
      // A logout on the slot's connection thread may clear the name meanwhile.
      char node[sizeof u->acNodeName] = {};
      if (u) {
        CmUserGuard g(u);
        std::memcpy(node, u->acNodeName, sizeof node);
      }
      WdbTrace(threadsTraceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld wake up for node %s.",
               static_cast<long>(e->iId), node);
    }
    if (u) EngineLoop(t, u);
    SignalCommThread(e);
  }
  WdbTrace(threadsTraceLevel(), WDBTRACE_INFO, "CommsX", "EngineFrontEnd", "Engine Thread id %ld ended.",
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
  WdbTrace(threadsTraceLevel(), WDBTRACE_INFO, "CommsX", "Startup", "Engine stack size is %ld",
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
  if (!viewRoomForOne()) {
    memoryFailure("IncreaseEngineThreads", "New Array");
    return CM_RC_MEMORY;
  }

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
  viewAdd(e);
  x_lNumEngineThreads.fetch_add(1);
  // The only wait under the pool lock: the new thread posts first thing, taking no lock.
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
    WdbTrace(threadsTraceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "EngineThread",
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

EngineThreadControl* const* CmEnginePoolView(int64_t* plLength) {
  *plLength = g_viewLength.load(std::memory_order_acquire);
  return g_view.load(std::memory_order_acquire);
}

void DestroyEngineThreadControl() {
  CmEngineControlLock();
  viewFree();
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
  x_lFreeEngineWaiters = 0;
}
