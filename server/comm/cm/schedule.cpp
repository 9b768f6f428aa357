// The hand-off of a request to an engine thread, the engine loop and the
// mapping between a connection's query descriptors and the server-wide ones.
#include <cstdio>
#include <cstring>

#include "server/comm/cm/cm.h"
#include "server/jastrel/api/api.h"

namespace {

uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

bool isDescriptor(int64_t qd) { return qd >= 0 && qd <= CM_QD_LAST; }

bool needsNoReceipt(int32_t iCommand) { return iCommand >= 5 && iCommand <= 7; }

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

int32_t FindWaitingEngineThread(EngineThreadControl** ppstEngineThreadControl) {
  int64_t n = g_usMaxEngineThreadControlsInChunks;
  for (int64_t i = 0; i < n; ++i) {
    EngineThreadControl* e = x_papstEngineThreadControl[i];
    if (CmGet(e->pstThreadInfo->iState) == CM_ENGINE_WAITING) {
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
void WaitForEngine(CmUser* pstCmUser) { WdbEventWaitSpin(pstCmUser->hEventThisCmUser, WDB_INFINITE, 20); }

void SignalCommThread(EngineThreadControl* pstEngThreadControl) {
  EVENTHANDLE hEvent = 0;
  {
    CmEngineControlLock();
    if (CmUser* u = pstEngThreadControl->pstCmUser) hEvent = u->hEventThisCmUser;
    SetThreadToNeutral(pstEngThreadControl->pstThreadInfo);
    pstEngThreadControl->pstCmUser = nullptr;
    CmEngineControlUnlock();
  }
  if (hEvent) WdbEventPost(hEvent);
}

int64_t GiveToEngineThread(QueryValues* pstQV, CmUser* pstCmUser, const CmDecodeSpace* space) {
  int64_t lSlotReceipt = 0;
  int32_t bFromClient = 0;
  {
    CmUserGuard g(pstCmUser);
    lSlotReceipt = pstCmUser->lReceipt;
    bFromClient = pstCmUser->ulProtocol == CM_PROTOCOL_TCP && CmGet(pstCmUser->ulSession) > 0;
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
  for (;;) {
    CmEngineControlLock();
    if (!needsNoReceipt(pstQV->iCommand) && pstQV->stApiCA.receipt != lSlotReceipt) {
      pstQV->iReturnCode = static_cast<int32_t>(CM_RC_INVALID_RECEIPT);
      CmEngineControlUnlock();
      break;
    }
    EngineThreadControl* e = nullptr;
    if (FindWaitingEngineThread(&e)) {
      ThreadInfo* t = e->pstThreadInfo;
      CmSet(t->iState, CM_ENGINE_BUSY);
      t->iCmArrayIndex = pstCmUser->iArrayIndex;
      t->pstQueryValues = pstQV;
      t->bFromClient = bFromClient;
      for (int k = 0; k < 2; k++)
        t->plValueExtents[k] = space ? reinterpret_cast<const int64_t*>(space->extents[k]) : nullptr;
      e->pstCmUser = pstCmUser;
      CmSet(pstCmUser->pstEngThreadControl, e);
      // Posts of the free event that fall together wake one waiter only: a
      // thread still free is announced again, so no waiter sleeps beside it.
      EngineThreadControl* other = nullptr;
      bool anotherFree = false;
      for (int64_t i = e->iId + 1; i < g_usMaxEngineThreadControlsInChunks && !anotherFree; ++i) {
        other = x_papstEngineThreadControl[i];
        anotherFree = CmGet(other->pstThreadInfo->iState) == CM_ENGINE_WAITING;
      }
      CmEngineControlUnlock();
      if (anotherFree) WdbEventPost(x_hEventEngineThreadFree);
      WdbEventPost(t->ReceiveSem);
      // The slot's event may hold a post that is not this answer (the
      // shutdown wakes every occupied slot): the wait ends when the engine
      // thread has given the slot back.
      for (;;) {
        WaitForEngine(pstCmUser);
        CmEngineControlLock();
        const bool answered = e->pstCmUser != pstCmUser;
        CmEngineControlUnlock();
        if (answered) break;
      }
      break;
    }
    CmEngineControlUnlock();
    if (x_lNumEngineThreads.load() < CmEngineThreadsAllowed()) {
      WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "Schedule", "Increasing engine threads.");
      IncreaseEngineThreads();
    }
    WdbEventWait(x_hEventEngineThreadFree, WDB_INFINITE);
  }
  CmEngineControlLock();
  CmSet(pstCmUser->pstEngThreadControl, nullptr);
  CmEngineControlUnlock();
  return pstQV->iReturnCode;
}

void EngineLoop(ThreadInfo* pstThisThread, CmUser* pstCmUser) {
  QueryValues* q = pstThisThread->pstQueryValues;
  CmMapEngineQds(pstThisThread, pstCmUser);
  xeng_wdbres(pstThisThread);
  ProcessRdbaFunctions(q);
  int64_t rc = CmMapClientQds(pstThisThread, pstCmUser);
  if (rc < 0) q->iReturnCode = static_cast<int32_t>(rc);
  // XGovCheckLimits (S23h) runs here once the governor's table is loaded.
}

int64_t CmMapEngineQds(ThreadInfo* pstTI, CmUser* pstCmUser) {
  QueryValues* q = pstTI->pstQueryValues;
  CmUserGuard g(pstCmUser);
  // The governor's scheduling times and fetch counts (S23h) are set here.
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
    // XLogGovernorStatistics (S23h) runs here once the governor's table is loaded.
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
