// The governor: the limit table read once from the catalog, the per-slot
// limit test of its thread, and the bookkeeping and fetch check around each
// request while a table is loaded.
#include <pthread.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/jastrel/session/security/remtsec.h"

// Loads per-priority usage limits, walks the user slots on a timer to log out users over a limit,
// and refuses requests past a fetch maximum. startGovernor launches the thread, which loads the
// table, posts the wake event and then tests slots every cycle until CmStopGovernor raises the
// shutdown flag. Around a request, GovernorBookkeepBefore must run first, because
// XLogGovernorStatistics measures from the start time it stamps. The counters both keep in CmUser
// are what IsUserStillAllowed and XGovCheckLimits compare with the shared table.
std::atomic<EngineUsageControl*> x_pastEUC{nullptr};
std::atomic<int64_t> lNumEUCs{0};
std::atomic<int32_t> lLoadAttempted{0};
// Says only that the load returned no error. A catalog without rows also sets it, so the thread
// tests x_pastEUC as well.
std::atomic<int32_t> lGovernorLoaded{0};
std::atomic<int32_t> x_bGovShutDown{0};
EVENTHANDLE x_hEventGovShutDown = 0;

namespace {

constexpr int64_t kFillBufferSize = 128000;  // room for 2000 records
constexpr uint64_t kGovernorStack = 131072;
constexpr int64_t kRcFetchLimit = -358;

uint64_t governor_level() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

// A table taken out of use stays readable until no request can hold it:
// the requests read it without a lock, so it is freed only once the engine
// threads have ended (CmFreeRetiredGovernorTables).
std::mutex g_retiredMu;
std::vector<EngineUsageControl*> g_retired;
// The starter has taken the thread's first post (so the thread's own wait
// cannot take it instead).
std::atomic<int32_t> g_starterWoken{0};

// One reader's view of the table. The acquire load pairs with the release store in
// CmSetGovernorTable, so a reader that sees new rows also sees the count stored before them.
// Without a table the count stays 0 and row() gives null.
struct TableRead {
  TableRead() : rows(x_pastEUC.load(std::memory_order_acquire)) {
    if (rows) count = lNumEUCs.load(std::memory_order_relaxed);
  }
  const EngineUsageControl* row(int64_t p) const { return rows && p >= 0 && p < count ? &rows[p] : nullptr; }
  const EngineUsageControl* rows;
  int64_t count = 0;
};

void retireTable() {
  // The exchange hands a given table to one caller only, so it cannot enter the retired list twice
  // and be freed twice.
  EngineUsageControl* old = x_pastEUC.exchange(nullptr, std::memory_order_acq_rel);
  if (!old) return;
  std::lock_guard<std::mutex> g(g_retiredMu);
  g_retired.push_back(old);
}

// Takes three binary bytes, not digits: 1, 30, 15 gives 3600 + 1800 + 15 = 5415.
int64_t secondsOfDay(const uint8_t* hms) { return hms[0] * 3600 + hms[1] * 60 + hms[2]; }

// Tests one slot under its guard and logs the user out after the guard is released. A running
// request is tested twice, once for its elapsed time and once for the accumulated counters.
void checkSlot(CmUser* p) {
  bool failed[2] = {false, false};
  int64_t lReceipt = 0;
  {
    CmUserGuard g(p);
    if (!CmGet(p->bOccupied) || p->lReceipt == 0 || !CmGet(p->bInUse)) return;
    WdbTrace(governor_level(), WDBTRACE_DETL, "CommsX", "Governor", "Governor checking node %s", p->acNodeName);
    if (p->PriorityIdx < 0) {
      WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "User doesn't have a priority");
      return;
    }
    // PriorityIdx is the table row plus one: 0 means not looked up yet, and a negative value means
    // the name was not found, which makes later passes skip the slot.
    if (p->PriorityIdx == 0) {
      p->PriorityIdx = GetPriorityIdx(p->acPriority);
      if (p->PriorityIdx < 0) {
        WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "User doesn't have a known priority");
        return;
      }
    }
    int64_t reason = 0;
    // Whether the slot's request runs, read without the engine-control lock.
    EngineThreadControl* e = CmGet(p->pstEngThreadControl);
    if (e && CmGet(e->pstThreadInfo->iState) == CM_ENGINE_BUSY) {
      WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "User in the engine");
      // Looked up again in the current table. If the name is gone, -1 becomes row -2, which has no
      // limits, so the user stays allowed.
      p->PriorityIdx = GetPriorityIdx(p->acPriority);
      failed[0] = !IsUserStillAllowed(1, p->PriorityIdx - 1, p, &reason);
    } else {
      WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "User not in the engine");
    }
    failed[1] = !IsUserStillAllowed(0, p->PriorityIdx - 1, p, &reason);
    // Copied while the slot is guarded, since the logout below runs without the guard and must
    // name the session tested here.
    lReceipt = p->lReceipt;
  }
  // When both tests failed, the logout is issued twice for the same receipt, with a pause after
  // each round.
  for (bool f : failed) {
    if (!f) continue;
    WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "User getting killed");
    CmLogoutUser(lReceipt, 0);
    WdbSleep(static_cast<uint64_t>(x_lLogoutRoundMs.load()));
  }
}

void* Governor(void*) {
  // Nobody joins the governor: it ends after its last post.
  pthread_detach(pthread_self());
  const uint32_t period = static_cast<uint32_t>(sconfig.ucGovernorCycle) * 1000;
  // Whoever first turns the flag from 0 to 1 does the load; later threads use whatever table is
  // then in place.
  if (!lLoadAttempted.exchange(1)) lGovernorLoaded = LoadDefaultUsageControl() >= 0;
  WdbEventPost(x_hEventGovWakeUp);
  while (!g_starterWoken.load()) WdbSleep(1);
  for (;;) {
    // Returns on a post or after the period; a cycle of 5 waits 5000 ms. The shutdown flag is
    // tested before any slot, so a stop does not start another pass.
    WdbEventWait(x_hEventGovWakeUp, period);
    WdbTrace(governor_level(), WDBTRACE_DETL, "CommsX", "Governor", "Governor wakeup");
    if (x_bGovShutDown.load()) break;
    if (!lGovernorLoaded.load() || !x_pastEUC.load()) {
      x_bGovernorLoaded = 0;
      // A stop that saw the flag just before waits for this post.
      WdbEventPost(x_hEventGovShutDown);
      return nullptr;
    }
    CmUser* p = nullptr;
    for (int64_t i = 0; GetCmUserById(&p, i, 0); ++i) {
      WdbTrace(governor_level(), WDBTRACE_DETL, "CommsX", "Governor", "Governor getting a user");
      checkSlot(p);
    }
  }
  // Retired, not freed, because engine threads may still be reading the rows.
  retireTable();
  WdbEventPost(x_hEventGovShutDown);
  return nullptr;
}

}  // namespace

bool CmGovernorTableLoaded() { return x_pastEUC.load(std::memory_order_relaxed) != nullptr; }

// Fills a buffer through a direct internal request and converts it to a new array that the caller
// owns. No rows is not an error: the result is then a null table with a non-negative code.
int64_t LoadSystemUsageControl(EngineUsageControl** px_pastEUC, int64_t* plNumEUCs) {
  *px_pastEUC = nullptr;
  *plNumEUCs = 0;
  auto* buffer = static_cast<stSysGovernor*>(CmAllocate(kFillBufferSize));
  if (!buffer) return CM_RC_MEMORY;
  int64_t count = 0;
  QueryValues fill;
  Setup_EngApiFillgov(&fill, buffer, &count);
  EngApiCA ca{};
  char user[] = "PUBLIC";
  char password[] = "";
  mpasswd pw{};
  pw.username = user;
  pw.password = password;
  pw.receipt = SecInternalReceipt();
  const bool haveReceipt = EngApiGetrcpt(&ca, nullptr, sconfig.wdbpath, &pw, 0) >= 0;
  if (haveReceipt) fill.stApiCA.receipt = ca.receipt;
  CmRunDirect(&fill);
  const int64_t rc = fill.iReturnCode;
  if (haveReceipt) {
    ca.lThreadId = 0;
    EngApiQutrcpt(&ca, ca.receipt);
  }
  if (rc >= 0 && count > 0) {
    const int64_t n = count < GOVERNOR_MAX_ROWS ? count : GOVERNOR_MAX_ROWS;
    auto* rows = static_cast<EngineUsageControl*>(CmAllocate(static_cast<size_t>(n) * sizeof(EngineUsageControl)));
    if (!rows) {
      std::free(buffer);
      return CM_RC_MEMORY;
    }
    for (int64_t i = 0; i < n; ++i) {
      const stSysGovernor& s = buffer[i];
      EngineUsageControl& r = rows[i];
      // Stops at the first blank or NUL and writes no terminator, so the rest of the name must
      // already be zero from CmAllocate.
      for (int k = 0; k < CM_PRIORITY_MAX && s.acPriority[k] && s.acPriority[k] != ' '; ++k)
        r.acPriority[k] = s.acPriority[k];
      r.lMaxTotalApiCalls = s.lMaxNoApiCalls;
      r.lMaxTotalInEngine = s.lMaxTotalTmInEng;
      r.lMaxQueryInEngine = s.iMaxTmPerApi;
      r.lMaxIdleTime = s.lMaxIdleTime;
      r.lMaxFetches = s.lMaxFetches;
      r.lMaxHaltQueries = 1;
      // Equal start and end times mean no free period; both fields are then left as allocated, and
      // XGovIsFreeTime reads equal values as never free.
      if (std::memcmp(s.acStartFreeTime, s.acEndFreeTime, 3) != 0) {
        r.lFreeStart = secondsOfDay(s.acStartFreeTime);
        r.lFreeEnd = secondsOfDay(s.acEndFreeTime);
      }
    }
    *px_pastEUC = rows;
    *plNumEUCs = n;
  }
  std::free(buffer);
  return rc;
}

int64_t LoadDefaultUsageControl() {
  EngineUsageControl* rows = nullptr;
  int64_t n = 0;
  const int64_t rc = LoadSystemUsageControl(&rows, &n);
  CmSetGovernorTable(rows, n);
  return rc;
}

// Takes ownership of pastRows, even when it is rejected for a count of zero or less. The old table
// is retired first, so until the new one is stored readers find no table and apply no limits.
void CmSetGovernorTable(EngineUsageControl* pastRows, int64_t lRows) {
  retireTable();
  if (!pastRows || lRows <= 0) {
    std::free(pastRows);
    return;
  }
  // The count is in place before a reader can see the rows.
  lNumEUCs.store(lRows, std::memory_order_relaxed);
  x_pastEUC.store(pastRows, std::memory_order_release);
}

void CmFreeRetiredGovernorTables() {
  std::lock_guard<std::mutex> g(g_retiredMu);
  for (EngineUsageControl* t : g_retired) std::free(t);
  g_retired.clear();
}

// Matches without regard to case and returns the row plus one, so the third row gives 3 and
// callers subtract one to index it.
int64_t GetPriorityIdx(const char* acPriority) {
  TableRead t;
  for (int64_t i = 0; i < t.count; ++i)
    if (strcasecmp(t.rows[i].acPriority, acPriority) == 0) return i + 1;
  return -1;
}

// A priority without a row counts as free time, so no limits apply to it. Both ends of the period
// are included.
int32_t XGovIsFreeTime(int64_t iPriority) {
  if (iPriority < 0) return 1;
  TableRead t;
  const EngineUsageControl* r = t.row(iPriority);
  if (!r) return 1;
  if (r->lFreeStart == r->lFreeEnd) return 0;
  cmtm now{};
  cmtime(&now);
  const int64_t s = xtmtol(&now);
  return s >= r->lFreeStart && s <= r->lFreeEnd;
}

// Takes a zero-based row. A limit of 0 is switched off, and reaching a limit is enough to fail:
// with a maximum of 30, a query started at 100 fails at 130. Reasons are 1 for query time, 2 for
// total engine time, 3 for call count and 5 for idle time.
int64_t IsUserStillAllowed(int32_t InEngine, int64_t priority, const CmUser* pstCmUser, int64_t* pIReason) {
  TableRead t;
  const EngineUsageControl* r = t.row(priority);
  int64_t allowed = 1, reason = 0;
  if (r && !XGovIsFreeTime(priority)) {
    const CmUser* u = pstCmUser;
    const int64_t now = CmNow();
    if (InEngine && r->lMaxQueryInEngine != 0 && u->lTimeQueryStart != 0 &&
        now - u->lTimeQueryStart >= r->lMaxQueryInEngine) {
      allowed = 0;
      reason = 1;
    } else {
      const bool total = r->lMaxTotalInEngine != 0 && u->lTimeInEngineTotal >= r->lMaxTotalInEngine;
      const bool count = r->lMaxTotalApiCalls != 0 && u->lTotalApiCalls >= r->lMaxTotalApiCalls;
      // Measures the last finished request. While one runs, GovernorBookkeepBefore has set end
      // equal to start, so this is 0 and only the InEngine test above sees the elapsed time.
      const bool request =
          r->lMaxQueryInEngine != 0 && u->lTimeQueryEnd - u->lTimeQueryStart >= r->lMaxQueryInEngine;
      if (total || count || request) {
        allowed = 0;
        reason = request ? 1 : count ? 3 : 2;
      } else if (u->lTimeLastScheduled != 0 && r->lMaxIdleTime != 0 &&
                 now - u->lTimeLastScheduled >= r->lMaxIdleTime) {
        allowed = 0;
        reason = 5;
      }
    }
  }
  WdbTrace(governor_level(), WDBTRACE_INFO, "CommsX", "Governor", "Leaving IsUserStillAllowed with return %ld and reason %ld",
           static_cast<long>(allowed), static_cast<long>(reason));
  if (pIReason) *pIReason = reason;
  return allowed;
}

int64_t XGovCheckLimits(ThreadInfo* pstThisThread, CmUser* pstCmUser) {
  TableRead t;
  CmUserGuard g(pstCmUser);
  const int64_t p = pstCmUser->PriorityIdx - 1;
  const EngineUsageControl* r = pstCmUser->PriorityIdx >= 1 ? t.row(p) : nullptr;
  // The maximum itself is still allowed: with a limit of 100, a total of 100 passes and 101 is
  // refused.
  if (!r || r->lMaxFetches == 0 || pstCmUser->lTotalFetches <= r->lMaxFetches || XGovIsFreeTime(p)) return 0;
  CmSetHardError(pstThisThread->pstQueryValues, "Governor error maximum fetch count reached.");
  pstCmUser->lTotalFetches = 0;
  return kRcFetchLimit;
}

int64_t XLogGovernorStatistics(CmUser* pstCmUser, ThreadInfo* pstThisThread) {
  CmUserGuard g(pstCmUser);
  CmUser* u = pstCmUser;
  if (u->lReceipt == 0) return 1;
  const QueryValues* q = pstThisThread->pstQueryValues;
  const int64_t now = CmNow();
  u->lTimeQueryEnd = now;
  u->lTimeInEngineTotal += now - u->lTimeQueryStart;
  u->lTotalApiCalls += 1;
  // The client's own descriptor: the engine's is mapped back only after this.
  const int64_t qd = q->iQueryId;
  if (qd < 0 || qd >= u->usNumQdMaps) return 1;
  CmQdMap& m = u->pastQdMap[qd];
  // Code 100 takes back the fetch that GovernorBookkeepBefore counted in advance.
  if ((q->iCommand == 4 || q->iCommand == 28) && q->iReturnCode == 100) {
    if (m.ulQdFetches > 0) m.ulQdFetches -= 1;
  } else if (q->iCommand == 35 && m.ulBulkFetchWidthList > 0 && q->pstSqlda2) {
    // A block's area answers its row count in sqlabc (one entry per column,
    // each an array of rows): each row it returned counts as one fetch.
    if (q->pstSqlda2->sqlabc > 0) m.ulQdFetches += q->pstSqlda2->sqlabc;
    // The total is the highest count of a single descriptor, not a sum: descriptors at 40 and 70
    // give 70.
    if (m.ulQdFetches > u->lTotalFetches) u->lTotalFetches = m.ulQdFetches;
  }
  return 1;
}

void GovernorBookkeepBefore(ThreadInfo* pstTI, CmUser* pstCmUser) {
  const QueryValues* q = pstTI->pstQueryValues;
  CmUser* u = pstCmUser;
  const int64_t now = CmNow();
  // Restarts the idle clock and makes the request's measured duration 0 until
  // XLogGovernorStatistics sets the end.
  u->lTimeLastScheduled = u->lTimeQueryStart = u->lTimeQueryEnd = now;
  const int64_t qd = q->iRealQueryId;
  if (qd < 0 || qd > CM_QD_LAST || qd >= u->usNumQdMaps) return;
  CmQdMap& m = u->pastQdMap[qd];
  switch (q->iCommand) {
    case 1:
    case 24:
      m.ulQdFetches = 0;
      m.ulBulkFetchWidthList = 0;
      break;
    case 4:
    case 28:
      m.ulQdFetches += 1;
      if (m.ulQdFetches > u->lTotalFetches) u->lTotalFetches = m.ulQdFetches;
      break;
    case 35:
      // Only remembered here; the rows are counted after the run, when the number returned is
      // known.
      m.ulBulkFetchWidthList = q->pstSqlda2 ? q->pstSqlda2->sqlabc : 0;
      break;
    default:
      break;
  }
}

// Needs x_hEventGovWakeUp to exist already. The thread posts after its load, so this returns only
// once the load has been tried.
int64_t startGovernor() {
  if (sconfig.security == 0 || sconfig.ucGovernorCycle == 0) return -1;
  x_bGovShutDown = 0;
  g_starterWoken = 0;
  if (!x_hEventGovShutDown && WdbEventCreate(&x_hEventGovShutDown, nullptr, false) != COSI_OK) return -1;
  THREADHANDLE h = 0;
  if (WdbNamedThreadBegin(&h, Governor, kGovernorStack, nullptr, nullptr, "Governor") != COSI_OK) {
    WdbEventClose(&x_hEventGovShutDown);
    return -1;
  }
  WdbEventWait(x_hEventGovWakeUp, WDB_INFINITE);
  // Set before the thread may reach its first cycle, which clears it when
  // there are no rows.
  x_bGovernorLoaded = 1;
  g_starterWoken = 1;
  // Clearing the top bit keeps a valid handle from looking like the -1 of a failure.
  return static_cast<int64_t>(h & INT64_MAX);
}

void CmStopGovernor() {
  WdbTrace(governor_level(), WDBTRACE_WARN, "CommsX", "GenCom", "Stopping governor");
  // Set before the post; otherwise the thread could wake, miss the flag and wait another period.
  x_bGovShutDown = 1;
  WdbEventPost(x_hEventGovWakeUp);
  WdbTrace(governor_level(), WDBTRACE_WARN, "CommsX", "GenCom", "Waiting for governor to stop");
  WdbEventWait(x_hEventGovShutDown, WDB_INFINITE);
  WdbTrace(governor_level(), WDBTRACE_WARN, "CommsX", "GenCom", "Governor has stopped");
}

// Frees the tables at once, so no governor or request may be running.
void CmResetGovernorForTest() {
  retireTable();
  CmFreeRetiredGovernorTables();
  lNumEUCs = 0;
  lLoadAttempted = 0;
  lGovernorLoaded = 0;
  x_bGovShutDown = 0;
  g_starterWoken = 0;
  if (x_hEventGovShutDown) WdbEventClose(&x_hEventGovShutDown);
}
