#include "skarvel/llstatement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

llLink* StHead = nullptr;
St* StTail = nullptr;
uint32_t StCounter = 1;
MutexSlot StAddMutex;
MutexSlot StListMutex;
std::atomic<int> StLocksReady{0};

void removeRecord(St* st) {
  StRemoveThis(st);
  if (st == StTail) StTail = reinterpret_cast<St*>(st->link.Prev);
  llRemoveLink(&StHead, llOf(st));
}

// Replaces a text of the statement, keeping the session's count.
void setText(St* st, char** field, char* text) {
  if (st->pSess) {
    SessUpdateMemSize(st->pSess, 1, 0, 0, *field);
    SessUpdateMemSize(st->pSess, 1, 1, 0, text);
  }
  std::free(*field);
  *field = text;
}

int seconds(time_t from, time_t to) { return static_cast<int>(to - from); }

}  // namespace

void REQ_REC_INIT(REQ_REC* r) {
  *r = REQ_REC{};
  r->SvrId = -1;
  r->ClassID = -1;
}

void InitStatement() {
  TRACE_IN("InitStatement() Start:");
  if (!StLocksReady.exchange(1)) {
    MutexCreate(&StAddMutex);
    MutexCreate(&StListMutex);
  }
  TRACE_OUT("InitStatement() End:");
}

uint32_t StGetNextStatementId() { return StCounter; }

St* StGetNew(Query* q) {
  TRACE_IN("StGetNew(pQuery = %p) Start:", static_cast<void*>(q));
  auto* st = static_cast<St*>(std::calloc(1, sizeof(St)));
  if (!st) {
    TRACE_OUT("StGetNew() End: pNew = (nil)");
    return nullptr;
  }
  MUTEX_LOCK(&StAddMutex);
  st->StatementId = StCounter++;
  st->pQuery = q;
  st->pSess = q ? q->pSess : nullptr;
  st->Status = q && q->pPrepareMsg ? ST_PREPARED : ST_DIRECT;
  st->StartTime = st->LastActivity = SkarNow();
  st->IsOpen = 1;
  REQ_REC_INIT(&st->ReqRec);
  MUTEX_LOCK(&StListMutex);
  if (StTail)
    llInsertAfter(llOf(StTail), llOf(st));
  else
    llAddLink(&StHead, llOf(st));
  StTail = st;
  MUTEX_UNLOCK(&StListMutex);
  MUTEX_UNLOCK(&StAddMutex);
  if (q) QueryAddStatement(q, st);
  SessUpdateMemSize(st->pSess, 1, 1, static_cast<int>(sizeof(St)), nullptr);
  TRACE_OUT("StGetNew() End: pNew = %p", static_cast<void*>(st));
  return st;
}

int StSetFakeStatement(St* st, int sqlType, int serverId, const char* text, const char* extra) {
  st->LastActivity = SkarNow();
  std::string shown = std::string(text ? text : "") + " " + (extra ? extra : "");
  char* copy = strdup(shown.c_str());
  if (!copy) return 0;
  if (st->pSess) SessMemLock(st->pSess);
  if (st->pSess) SessUpdateMemSize(st->pSess, 0, 0, 0, st->SqlStr);
  std::free(st->SqlStr);
  st->SqlStr = copy;
  if (st->pSess) SessUpdateMemSize(st->pSess, 0, 1, 0, copy);
  if (st->pSess) SessMemUnlock(st->pSess);
  st->SqlType = sqlType;
  StSetServerId(st, serverId);
  st->Status = serverId == -1 ? ST_FAKED : ST_RUNNING;
  return 0;
}

int StSetServerId(St* st, int serverId) {
  st->LastActivity = SkarNow();
  st->ReqRec.SvrId = serverId;
  st->ReqRec.ClassID = serverId >= 0 && serverId < kMaxServers ? cvt->Svrlst[serverId].ClassId : -1;
  st->Status = ST_RUNNING;
  return 0;
}

void StCollectExecStats(St* st, int isCommitRollBack) {
  TRACE_IN("StCollectExecStats(pSt = %p, IsCommitRollBack = %d) Start:", static_cast<void*>(st), isCommitRollBack);
  REQ_REC& r = st->ReqRec;
  if (isCommitRollBack) {
    r.ReqExec = seconds(st->LastActivity, SkarNow());
    r.TimeExec = static_cast<uint32_t>(r.ReqExec);
  } else if (const ExecTx* ex = st->pExecTx) {
    r.NbReschedul = ex->NbBigger;
    if (!ex->StaticExecutor) {
      r.SvrId = ex->svrid;
      r.ClassID = ex->ServerType;
    }
    r.ReqWait = ex->ConnectSec;
    r.ReqExec = ex->SetupSec + ex->ExecSec;
    r.TimeWait = static_cast<uint32_t>(ex->EarlierConnectSec + r.ReqWait);
    r.TimeExec = static_cast<uint32_t>(ex->EarlierSetupSec + ex->EarlierExecSec + r.ReqExec);
  }
  TRACE_OUT("StCollectExecStats() End:");
}

void StCloseStatement(St* st, int newStatus) {
  TRACE_IN("StCloseStatement(pSt = %p, NewStatus = %d) Start:", static_cast<void*>(st), newStatus);
  if (st->InCommit || !st->IsOpen) {
    TRACE_OUT("StCloseStatement() End:");
    return;
  }
  Sess* s = st->pSess;
  bool forExec = false;
  if (newStatus == ST_CLOSE_FOR_EXEC) {
    newStatus = ST_FINISHED;
    forExec = true;
  }
  if (s && s->pCon && s->pCon->EndedAbnormally) {
    newStatus = ST_CLIENT_LOST;
    if (!st->SqlError) {
      st->SqlErrorCode = -12025;
      setText(st, &st->SqlError, strdup(kRouterErrors[25].text));
    }
  }
  if (s) SessLock(s);
  if (st->Status == ST_FETCHING && st->pExecTx) ExecutorEndFetch(st->pExecTx, forExec ? 1 : 0);
  if (s) SessUnlock(s);
  REQ_REC& r = st->ReqRec;
  r.Erows = st->ResultsetRows;
  r.Frows = st->FetchedRows;
  st->EndTime = SkarNow();
  if (r.FirstFetchTime) r.TimeFetch = static_cast<uint32_t>(seconds(static_cast<time_t>(r.FirstFetchTime), st->EndTime));
  if (r.PrepareTime)
    r.ReqExec = seconds(static_cast<time_t>(r.PrepareTime),
                        r.FirstFetchTime ? static_cast<time_t>(r.FirstFetchTime) : st->EndTime);
  if (r.SvrId == -1) {
    r.ClassID = -1;
    r.ReqExec = seconds(st->StartTime, st->EndTime);
    r.TimeExec = static_cast<uint32_t>(r.ReqExec);
  }
  STAT_REQ_RECORDER(st);
  st->Status = newStatus;
  ExecTx* ex = st->pExecTx;
  st->pExecTx = nullptr;
  if (ex && s && st->pQuery && !st->pQuery->pPrepareMsg) SessFreeExecutor(s, ex);
  st->IsOpen = 0;
  TRACE_OUT("StCloseStatement() End:");
}

void StEndStatement(St* st, int returnCode, char* errorText) {
  st->EndTime = SkarNow();
  if (!st->SqlError && errorText)
    setText(st, &st->SqlError, errorText);
  else
    std::free(errorText);
  if (returnCode < 0) st->SqlErrorCode = returnCode;
  REQ_REC& r = st->ReqRec;
  if (!st->pExecTx) {
    r.ReqExec = seconds(st->StartTime, st->EndTime);
    r.TimeExec = static_cast<uint32_t>(r.ReqExec);
    r.ReqWait = 0;
    r.TimeWait = 0;
    r.NbReschedul = 0;
  } else {
    StCollectExecStats(st, 0);
  }
  st->Status = returnCode < 0 ? ST_ROUTER_ERROR : ST_FINISHED;
  STAT_REQ_RECORDER(st);
  if (st->pExecTx) {
    if (st->pSess) SessLock(st->pSess);
    st->pExecTx = nullptr;
    if (st->pSess) SessUnlock(st->pSess);
  }
  st->IsOpen = 0;
}

void StMarkForFree(St* st) {
  TRACE_IN("StMarkForFree(pSt = %p) Start:", static_cast<void*>(st));
  if (st->MarkedForFree) std::printf("ASSERT Statement already marked for delete\n");
  if (Sess* s = st->pSess) {
    SessMemLock(s);
    SessUpdateMemSize(s, 0, 0, static_cast<int>(sizeof(St)), st->SqlStr);
    SessUpdateMemSize(s, 0, 0, 0, st->ClientSqlStr);
    SessUpdateMemSize(s, 0, 0, 0, st->SqlError);
    SessMemUnlock(s);
  }
  st->MarkedForFree = 1;
  TRACE_OUT("StMarkForFree() End:");
}

void StRemoveThis(St* st) {
  TRACE_IN("StRemoveThis(pSt = %p) Start:", static_cast<void*>(st));
  std::free(st->SqlStr);
  std::free(st->ClientSqlStr);
  std::free(st->SqlError);
  st->SqlStr = st->ClientSqlStr = st->SqlError = nullptr;
  if (st->pExecTx) std::fputs("ASSERT Executor still active in a dead St \n", stderr);
  TRACE_OUT("StRemoveThis() End:");
}

void StCleaner() {
  if (!StLocksReady) return;
  TRACE_IN("StCleaner() Start:");
  MUTEX_LOCK(&StListMutex);
  for (llLink* l = StHead; l && l != llOf(StTail);) {
    St* st = reinterpret_cast<St*>(l);
    l = l->Next;
    if (st->MarkedForFree) removeRecord(st);
  }
  MUTEX_UNLOCK(&StListMutex);
  MUTEX_LOCK(&StAddMutex);
  MUTEX_LOCK(&StListMutex);
  if (StTail && StTail->MarkedForFree) removeRecord(StTail);
  MUTEX_UNLOCK(&StListMutex);
  MUTEX_UNLOCK(&StAddMutex);
  TRACE_OUT("StCleaner() End:");
}

int StListCount() {
  if (!StLocksReady) return 0;
  MUTEX_LOCK(&StListMutex);
  int n = 0;
  for (llLink* l = StHead; l; l = l->Next) ++n;
  MUTEX_UNLOCK(&StListMutex);
  return n;
}

void StFreeAll() {
  if (!StLocksReady) return;
  MUTEX_LOCK(&StAddMutex);
  MUTEX_LOCK(&StListMutex);
  while (StHead) {
    St* st = reinterpret_cast<St*>(StHead);
    std::free(st->SqlStr);
    std::free(st->ClientSqlStr);
    std::free(st->SqlError);
    llRemoveLink(&StHead, StHead);
  }
  StTail = nullptr;
  MUTEX_UNLOCK(&StListMutex);
  MUTEX_UNLOCK(&StAddMutex);
}

void StListLock() { MUTEX_LOCK(&StListMutex); }
void StListUnlock() { MUTEX_UNLOCK(&StListMutex); }
St* StListHead() { return reinterpret_cast<St*>(StHead); }
