// The hand-off of a request to an engine thread, the engine loop and the
// mapping between a connection's query descriptors and the server-wide ones.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "server/comm/cm/cm.h"
#include "server/jastrel/api/api.h"

namespace {

uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

bool isDescriptor(int64_t qd) { return qd >= 0 && qd <= CM_QD_LAST; }

bool needsNoReceipt(int32_t iCommand) { return iCommand >= 5 && iCommand <= 7; }

// A connection thread watches for the answer of a running engine thread
// this long before it sleeps.
constexpr uint32_t kAnswerSpinMicros = 20;


}  // namespace

void CmSetHardError(QueryValues* pstQV, const char* pszText) {
  std::snprintf(pstQV->stApiCA.acHardError, sizeof pstQV->stApiCA.acHardError, "%s", pszText);
}

void SetThreadToNeutral(ThreadInfo* pstThreadInfo) {
  pstThreadInfo->iCmArrayIndex = 0;
  CmSet(pstThreadInfo->iUserState, 0);
  pstThreadInfo->pstQueryValues = nullptr;
  pstThreadInfo->bFromClient = 0;
  pstThreadInfo->plValueExtents[0] = pstThreadInfo->plValueExtents[1] = nullptr;
}

namespace {

bool claim(EngineThreadControl* e) {
  int64_t waiting = CM_ENGINE_WAITING;
  return e->pstThreadInfo->iState.compare_exchange_strong(waiting, CM_ENGINE_BUSY, std::memory_order_acq_rel,
                                                          std::memory_order_relaxed);
}

// A thread free after `from` in index order, seen without taking it.
bool anotherFree(int64_t from) {
  int64_t n = 0;
  EngineThreadControl* const* pool = CmEnginePoolView(&n);
  for (int64_t i = from; i < n; ++i)
    if (pool[i]->pstThreadInfo->iState.load(std::memory_order_seq_cst) == CM_ENGINE_WAITING) return true;
  return false;
}

}  // namespace

bool CmParkPost(CmPark* pstPark) {
  if (pstPark->word.exchange(1, std::memory_order_release) != 2) return false;
  syscall(SYS_futex, &pstPark->word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  return true;
}

void CmParkWait(CmPark* pstPark, uint32_t ulSpinMicros) {
  std::atomic<uint32_t>& w = pstPark->word;
  if (ulSpinMicros > 0 && w.load(std::memory_order_acquire) != 1) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(ulSpinMicros);
    for (int i = 0; w.load(std::memory_order_acquire) != 1; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) break;
    }
  }
  for (;;) {
    uint32_t v = w.load(std::memory_order_acquire);
    if (v == 1 && w.compare_exchange_weak(v, 0, std::memory_order_acquire, std::memory_order_relaxed)) return;
    if (v == 0 && !w.compare_exchange_weak(v, 2, std::memory_order_relaxed, std::memory_order_relaxed)) continue;
    // A post between the two steps leaves the word at 1: the kernel then returns at once.
    syscall(SYS_futex, &w, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
  }
}

int32_t FindWaitingEngineThread(EngineThreadControl** ppstEngineThreadControl) {
  int64_t n = 0;
  EngineThreadControl* const* pool = CmEnginePoolView(&n);
  for (int64_t i = 0; i < n; ++i) {
    EngineThreadControl* e = pool[i];
    if (CmGet(e->pstThreadInfo->iState) == CM_ENGINE_WAITING && claim(e)) {
      WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Schedule", "Engine thread id %ld will be assigned.",
               static_cast<long>(i));
      *ppstEngineThreadControl = e;
      return 1;
    }
    WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Schedule", "Engine thread id %ld is busy.", static_cast<long>(i));
  }
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Schedule", "Couldn't find a free engine thread.");
  return 0;
}

// Most answers come within the spin: the connection thread then answers its
// client without sleeping.
void WaitForEngine(CmUser* pstCmUser) { CmParkWait(&pstCmUser->answer, kAnswerSpinMicros); }

bool CmWakeEngineThread(EngineThreadControl* pstEngThreadControl) { return CmParkPost(&pstEngThreadControl->wake); }

void SignalCommThread(EngineThreadControl* pstEngThreadControl) {
  EngineThreadControl* e = pstEngThreadControl;
  CmUser* u = nullptr;
  {
    CmEntryGuard g(e);
    u = e->pstCmUser;
    SetThreadToNeutral(e->pstThreadInfo);
    e->pstCmUser = nullptr;
  }
  // The slot outlives the post: slots go only at shutdown.
  if (u) CmParkPost(&u->answer);
}

int64_t GiveToEngineThread(QueryValues* pstQV, CmUser* pstCmUser, const CmDecodeSpace* space) {
  int64_t lSlotReceipt = 0;
  int32_t bFromClient = 0;
  {
    CmUserGuard g(pstCmUser);
    lSlotReceipt = pstCmUser->lReceipt;
    bFromClient = pstCmUser->ulProtocol == CM_PROTOCOL_TCP && CmGet(pstCmUser->ulSession) > 0;
  }
  if (!needsNoReceipt(pstQV->iCommand) && pstQV->stApiCA.receipt != lSlotReceipt) {
    pstQV->iReturnCode = static_cast<int32_t>(CM_RC_INVALID_RECEIPT);
    return pstQV->iReturnCode;
  }
  // An engine thread calling in holds its own thread while it waits: the
  // pool may hold one more for the inner request.
  struct Nested {
    bool counted = CmThisEngineThread() != nullptr;
    Nested() {
      if (counted) x_lNestedEngineCalls.fetch_add(1);
    }
    ~Nested() {
      if (counted) x_lNestedEngineCalls.fetch_sub(1);
    }
  } nested;
  EngineThreadControl* e = nullptr;
  while (!FindWaitingEngineThread(&e)) {
    // The slow road: counted as a waiter before looking again, so a thread
    // that becomes free meanwhile posts the free event.
    x_lFreeEngineWaiters.fetch_add(1, std::memory_order_seq_cst);
    if (x_lNumEngineThreads.load() < CmEngineThreadsAllowed()) {
      WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Schedule", "Increasing engine threads.");
      IncreaseEngineThreads();
    }
    if (!anotherFree(0)) WdbEventWait(x_hEventEngineThreadFree, WDB_INFINITE);
    x_lFreeEngineWaiters.fetch_sub(1, std::memory_order_seq_cst);
  }
  ThreadInfo* t = e->pstThreadInfo;
  {
    CmEntryGuard g(e);
    t->iCmArrayIndex = pstCmUser->iArrayIndex;
    t->pstQueryValues = pstQV;
    t->bFromClient = bFromClient;
    for (int k = 0; k < 2; k++)
      t->plValueExtents[k] = space ? reinterpret_cast<const int64_t*>(space->extents[k]) : nullptr;
    e->pstCmUser = pstCmUser;
    e->lAssignedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  }
  CmSet(pstCmUser->pstEngThreadControl, e);
  // Posts of the free event that fall together wake one waiter only: a
  // thread still free is announced again, so no waiter sleeps beside it.
  if (x_lFreeEngineWaiters.load(std::memory_order_seq_cst) > 0 && anotherFree(e->iId + 1))
    WdbEventPost(x_hEventEngineThreadFree);
  // An engine thread woken from its sleep answers no sooner than the
  // scheduler runs it: the caller then sleeps at once and leaves it the
  // processor.
  if (CmWakeEngineThread(e))
    CmParkWait(&pstCmUser->answer, 0);
  else
    WaitForEngine(pstCmUser);
  CmSet(pstCmUser->pstEngThreadControl, nullptr);
  return pstQV->iReturnCode;
}

void CmRunDirect(QueryValues* pstQV) {
  ThreadInfo ti;
  ti.shStructVersion = -1;
  ti.pstQueryValues = pstQV;
  xeng_wdbres(&ti);
}

void EngineLoop(ThreadInfo* pstThisThread, CmUser* pstCmUser) {
  QueryValues* q = pstThisThread->pstQueryValues;
  CmMapEngineQds(pstThisThread, pstCmUser);
  xeng_wdbres(pstThisThread);
  ProcessRdbaFunctions(q);
  if (!CmGovernorTableLoaded()) {
    int64_t rc = CmMapClientQds(pstThisThread, pstCmUser);
    if (rc < 0) q->iReturnCode = static_cast<int32_t>(rc);
    return;
  }
  // One hold of the slot's lock for the mapping, the statistics and the
  // fetch check (the inner takes are its owner's).
  CmUserGuard g(pstCmUser);
  int64_t rc = CmMapClientQds(pstThisThread, pstCmUser);
  if (rc < 0) q->iReturnCode = static_cast<int32_t>(rc);
  rc = XGovCheckLimits(pstThisThread, pstCmUser);
  if (rc < 0) q->iReturnCode = static_cast<int32_t>(rc);
}

int64_t CmMapEngineQds(ThreadInfo* pstTI, CmUser* pstCmUser) {
  QueryValues* q = pstTI->pstQueryValues;
  CmUserGuard g(pstCmUser);
  if (CmGovernorTableLoaded()) GovernorBookkeepBefore(pstTI, pstCmUser);
  pstTI->tUserDelta = pstCmUser->tUserDelta;
  int64_t qd = q->iRealQueryId;
  if (!isDescriptor(qd)) return 0;
  if (qd < pstCmUser->usNumQdMaps && pstCmUser->pastQdMap[qd].bOccupied) {
    int64_t engineQd = pstCmUser->pastQdMap[qd].iEngineQd;
    WdbTrace(traceLevel(), WDBTRACE_DETL, "CommsX", "MapEngineQds", "Mapped from QD %ld to QD %ld.",
             static_cast<long>(qd), static_cast<long>(engineQd));
    q->iRealQueryId = static_cast<int32_t>(engineQd);
    return 0;
  }
  WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "MapEngineQds", "Invalid QD passed.");
  q->iRealQueryId = CM_NO_QUERY;
  return 0;
}

int64_t CmMapClientQds(ThreadInfo* pstTI, CmUser* pstCmUser) {
  QueryValues* q = pstTI->pstQueryValues;
  int64_t rc = 0;
  {
    CmUserGuard g(pstCmUser);
    if (CmGovernorTableLoaded()) XLogGovernorStatistics(pstCmUser, pstTI);
    int64_t engineQd = q->iRealQueryId;
    if (isDescriptor(engineQd)) {
      int64_t found = -1, firstFree = -1;
      for (int64_t i = 0; i < pstCmUser->usNumQdMaps && found < 0; ++i) {
        const CmQdMap& m = pstCmUser->pastQdMap[i];
        if (m.bOccupied && m.iEngineQd == engineQd)
          found = i;
        else if (!m.bOccupied && firstFree < 0)
          firstFree = i;
      }
      if (found >= 0 && q->iCommand == 1) {
        pstCmUser->pastQdMap[found] = {};
      } else if (found >= 0) {
        q->iRealQueryId = q->iQueryId = static_cast<int32_t>(found);
      } else if (q->iReturnCode >= 0) {
        if (firstFree < 0) {
          firstFree = pstCmUser->usNumQdMaps;
          rc = IncreaseQdMaps(pstCmUser);
        }
        if (rc < 0) {
          CmSetHardError(q, "WDB Communication Manager out of memory.");
          WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "MapClientQds",
                   "Increase Qd Maps: Memory failure.");
        } else {
          rc = 0;
          pstCmUser->pastQdMap[firstFree] = CmQdMap{0, 0, engineQd, 1};
          q->iReturnCode = q->iRealQueryId = q->iQueryId = static_cast<int32_t>(firstFree);
        }
      }
    }
  }
  if (q->iCommand == 9 || q->iCommand == 10) ZeroCmUser(pstCmUser);
  return rc;
}
