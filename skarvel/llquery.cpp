#include "skarvel/llquery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarvel/executor.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

llLink* QueryHead = nullptr;
Query* QueryTail = nullptr;
int QueryCounter = 1;
MutexSlot QueryAddMutex;
MutexSlot QueryListMutex;
std::atomic<int> QueryLocksReady{0};

void memLock(Query* q, int isLocked) {
  if (!isLocked && q->pSess) SessMemLock(q->pSess);
}
void memUnlock(Query* q, int isLocked) {
  if (!isLocked && q->pSess) SessMemUnlock(q->pSess);
}

void removeRecord(Query* q) {
  QueryRemoveThis(q);
  if (q == QueryTail) QueryTail = reinterpret_cast<Query*>(q->link.Prev);
  llRemoveLink(&QueryHead, llOf(q));
}

}  // namespace

void InitQuery() {
  TRACE_IN("InitQuery() Start:");
  if (!QueryLocksReady.exchange(1)) {
    MutexCreate(&QueryAddMutex);
    MutexCreate(&QueryListMutex);
  }
  TRACE_OUT("InitQuery() End:");
}

Query* QueryGetNew(Sess* s, int clientQueryId) {
  TRACE_IN("QueryGetNew(pSess = %p, ClientQueryId = %d) Start:", static_cast<void*>(s), clientQueryId);
  auto* q = static_cast<Query*>(std::calloc(1, sizeof(Query)));
  if (!q) {
    TRACE_OUT("QueryGetNew() End: pNew = (nil)");
    return nullptr;
  }
  MUTEX_LOCK(&QueryAddMutex);
  q->pSess = s;
  q->QueryId = QueryCounter++;
  q->ClientQueryId = static_cast<int16_t>(clientQueryId);
  q->StartTime = q->LastActivity = SkarNow();
  q->IsOpen = 1;
  q->UsageCount = 1;
  MUTEX_LOCK(&QueryListMutex);
  if (QueryTail)
    llInsertAfter(llOf(QueryTail), llOf(q));
  else
    llAddLink(&QueryHead, llOf(q));
  QueryTail = q;
  MUTEX_UNLOCK(&QueryListMutex);
  MUTEX_UNLOCK(&QueryAddMutex);
  if (s) SessAddNewQuery(s, q);
  TRACE_OUT("QueryGetNew() End: pNew = %p", static_cast<void*>(q));
  return q;
}

int QueryAddStatement(Query* q, St* st) {
  TRACE_IN("QueryAddStatement(pQuery = %p, pSt = %p) Start:", static_cast<void*>(q), static_cast<void*>(st));
  memLock(q, 0);
  st->pNextSt = q->pSt;
  q->pSt = st;
  memUnlock(q, 0);
  TRACE_OUT("QueryAddStatement() End:");
  return 0;
}

int QueryUseQuery(Query* q, int isLocked) {
  TRACE_IN("QueryUseQuery(pQuery = %p) Start:", static_cast<void*>(q));
  memLock(q, isLocked);
  int n = ++q->UsageCount;
  memUnlock(q, isLocked);
  TRACE_OUT("QueryUseQuery() End:NewUsageCount %d", n);
  return n;
}

int QueryFreeQuery(Query* q, int isLocked) {
  TRACE_IN("QueryFreeQuery(pQuery = %p) Start:", static_cast<void*>(q));
  memLock(q, isLocked);
  int n = --q->UsageCount;
  memUnlock(q, isLocked);
  TRACE_OUT("QueryFreeQuery() End: NewUsageCount %d", n);
  return n;
}

void QuerySetServerQueryId(Query* q, int serverQueryId) {
  TRACE_IN("QuerySetServerQueryId(pQuery = %p, ServerQueryId = %d) Start:", static_cast<void*>(q), serverQueryId);
  q->ServerQueryId = static_cast<int16_t>(serverQueryId);
  TRACE_OUT("QuerySetServerQueryId() End:");
}

int QueryEndQuery(Query* q) {
  TRACE_IN("QueryEndQuery(pQuery = %p) Start:", static_cast<void*>(q));
  if (!q->IsOpen || q->IsFake) {
    TRACE_OUT("QueryEndQuery() End:");
    return 0;
  }
  Sess* s = q->pSess;
  if (q->pSt) StCloseStatement(q->pSt, ST_ROUTER_ERROR);
  q->EndTime = SkarNow();
  if (s) SessEndQuery(s, q);
  if (s && q->pSt && q->pSt->SqlError && std::strstr(q->pSt->SqlError, "Application not supported while loading"))
    SessEndSess(s);
  if (s) SessMemLock(s);
  if (q->pPrepareMsg && q->pExecTx) {
    ExecTx* ex = q->pExecTx;
    q->pExecTx = nullptr;
    if (s) SessMemUnlock(s);
    if (s) SessFreeExecutor(s, ex);
    if (s) SessMemLock(s);
  }
  --q->UsageCount;
  q->IsOpen = 0;
  if (s) SessMemUnlock(s);
  TRACE_OUT("QueryEndQuery() End:");
  return 0;
}

void QueryEndQueryEx(Query* q, int returnCode, char* errorText) {
  if (q->pSt)
    StEndStatement(q->pSt, returnCode, errorText);
  else
    std::free(errorText);
  q->EndTime = SkarNow();
  Sess* s = q->pSess;
  if (s) SessEndQuery(s, q);
  memLock(q, 0);
  if (q->IsOpen) --q->UsageCount;
  q->IsOpen = 0;
  memUnlock(q, 0);
}

int QueryFakeStatement(Query* q, int sqlType, int serverId, const char* text, const char* extra) {
  LogTrace(TRACE_STATEMENT, "QueryFakeStatement(pQuery = %p, SqlType = %d, ServerId = %d) %s %s",
           static_cast<void*>(q), sqlType, serverId, text ? text : "", extra ? extra : "");
  q->LastActivity = SkarNow();
  q->IsFake = 1;
  if (St* st = StGetNew(q)) StSetFakeStatement(st, sqlType, serverId, text, extra);
  return 0;
}

int QuerySetServerId(Query* q, int serverId) {
  q->LastActivity = SkarNow();
  if (q->pSt) StSetServerId(q->pSt, serverId);
  return 0;
}

int QueryMarkForFree(Query* q) {
  TRACE_IN("QueryMarkForFree(pQuery = %p) Start:", static_cast<void*>(q));
  for (St* st = q->pSt; st; st = st->pNextSt) StMarkForFree(st);
  q->MarkedForFree = 1;
  TRACE_OUT("QueryMarkForFree() End:");
  return 0;
}

void QueryRemoveThis(Query* q) {
  TRACE_IN("QueryRemoveThis(pQuery = %p) Start:", static_cast<void*>(q));
  q->pContextMsg = MsgConFreeThis(q->pContextMsg);
  q->pPrepareMsg = MsgConFreeThis(q->pPrepareMsg);
  if (q->pExecTx) std::fputs("ASSERT Executor still active in a dead Query \n", stderr);
  TRACE_OUT("QueryRemoveThis() End:");
}

void QueryCleaner() {
  if (!QueryLocksReady) return;
  TRACE_IN("QueryCleaner() Start:");
  MUTEX_LOCK(&QueryListMutex);
  for (llLink* l = QueryHead; l && l != llOf(QueryTail);) {
    Query* q = reinterpret_cast<Query*>(l);
    l = l->Next;
    if (q->MarkedForFree) removeRecord(q);
  }
  MUTEX_UNLOCK(&QueryListMutex);
  MUTEX_LOCK(&QueryAddMutex);
  MUTEX_LOCK(&QueryListMutex);
  if (QueryTail && QueryTail->MarkedForFree) removeRecord(QueryTail);
  MUTEX_UNLOCK(&QueryListMutex);
  MUTEX_UNLOCK(&QueryAddMutex);
  TRACE_OUT("QueryCleaner() End:");
}

int QueryListCount() {
  if (!QueryLocksReady) return 0;
  MUTEX_LOCK(&QueryListMutex);
  int n = 0;
  for (llLink* l = QueryHead; l; l = l->Next) ++n;
  MUTEX_UNLOCK(&QueryListMutex);
  return n;
}

void QueryFreeAll() {
  if (!QueryLocksReady) return;
  MUTEX_LOCK(&QueryAddMutex);
  MUTEX_LOCK(&QueryListMutex);
  while (QueryHead) {
    Query* q = reinterpret_cast<Query*>(QueryHead);
    MsgConFreeThis(q->pContextMsg);
    MsgConFreeThis(q->pPrepareMsg);
    llRemoveLink(&QueryHead, QueryHead);
  }
  QueryTail = nullptr;
  MUTEX_UNLOCK(&QueryListMutex);
  MUTEX_UNLOCK(&QueryAddMutex);
}

// ---------------------------------------------------------------- requests

namespace {

// The engine's query id in the request; the client's in the reply.
void forward(Query* q, MsgCon* msg) { MsgSetClientQueryId(msg, q->ServerQueryId); }
void mapBack(Query* q, MsgCon* msg) {
  if (msg->ServerMsgSize > 0) MsgSetServerQueryId(msg, q->ClientQueryId);
}
// The reply's return code is the engine's query id: kept, and the client
// sees its own id as the result.
void registerReply(Query* q, MsgCon* msg) {
  QuerySetServerQueryId(q, msg->ServerReturnCode);
  MsgSetServerQueryId(msg, q->ClientQueryId);
  MsgSetServerReturnCode(msg, q->ClientQueryId);
}

int fail(Query* q) {
  QueryEndQuery(q);
  return -1;
}

bool changes(int kind) { return kind >= 11 && kind <= 40; }

// The fetch row: every request of an open query's statement.
int fetchRow(Query* q, MsgCon* msg) {
  forward(q, msg);
  if (!q->pSt) return fail(q);
  if (StProcessMsg(q->pSt, msg) != 0) return fail(q);
  mapBack(q, msg);
  if (msg->Command == 1) QueryEndQuery(q);
  return 0;
}

}  // namespace

int QueryProcessMsg(Query* q, MsgCon* msg) {
  TRACE_IN("QueryProcessMsg(pQuery = %p, pMess = %p) Start:", static_cast<void*>(q), static_cast<void*>(msg));
  int rc = 0;
  Sess* s = q->pSess;
  if (!q->IsOpen) {
    MsgCreateServerError(msg, 6);
    TRACE_OUT("QueryProcessMsg() End: rc = %d", rc);
    return 0;
  }
  q->LastActivity = SkarNow();
  St* st = q->pSt;
  switch (msg->Command) {
    case 23:
    case 59: {
      St* fresh = StGetNew(q);
      if (!fresh || StProcessMsg(fresh, msg) != 0) {
        rc = fail(q);
        break;
      }
      const int kind = fresh->SqlType;
      if ((kind == SQL_SET_SCHEMA || kind == SQL_SET_TRANSACTION_TIMEOUT || kind == SQL_ALTER_SESSION) &&
          msg->ServerReturnCode >= 0) {
        MsgCon* copy = MsgConCopyMsgCon(msg, 1);
        if (!copy) {
          rc = fail(q);
          break;
        }
        MsgConFreeThis(q->pContextMsg);
        q->pContextMsg = copy;
        SessAddNewContexQuery(s, q);
      }
      const int code = msg->ServerReturnCode;
      if (code < 0 || code > 9999) QueryEndQuery(q);
      break;
    }
    case 25:
    case 52: {
      MsgCon* copy = MsgConCopyMsgCon(msg, 1);
      if (!copy) {
        rc = fail(q);
        break;
      }
      SessMemLock(s);
      MsgConFreeThis(q->pPrepareMsg);
      q->pPrepareMsg = copy;
      SessMemUnlock(s);
      St* fresh = StGetNew(q);
      if (!fresh || StProcessMsg(fresh, msg) != 0) {
        rc = fail(q);
        break;
      }
      q->pExecTx = SessGetExecutor(s, changes(fresh->SqlType) ? TX_UPDATE : TX_QUERY);
      if (!q->pExecTx || SessExecTxEx(s, &q->pExecTx, msg, q) < 0 || StProcessMsg(fresh, msg) != 0) {
        rc = fail(q);
        break;
      }
      const int code = msg->ServerReturnCode;
      if (code >= 0) {
        registerReply(q, msg);
      } else {
        if (code <= -12000) fresh->SkarvelError = code;
        StCloseStatement(fresh, code <= -12000 ? ST_ROUTER_ERROR : ST_PREPARE_ERROR);
        QueryEndQuery(q);
      }
      break;
    }
    case 24:
    case 49: {
      if (st && st->Status == ST_KILLED) {
        MsgCreateServerError(msg, 2);
        if (!st->SqlError) {
          st->SqlErrorCode = -12002;
          StSetErrorText(st, MsgConGetErrorString(msg));
        }
        st->SkarvelError = -12002;
        break;
      }
      forward(q, msg);
      if (!st || st->Status != ST_PREPARED) {
        if (q->pExecTx && !SessIsRefusal(q->pExecTx)) ExecutorResetTimes(q->pExecTx);
        if (st) StCloseStatement(st, ST_CLOSE_FOR_EXEC);
        st = StGetNew(q);
        if (!st) {
          rc = fail(q);
          break;
        }
      }
      if (StProcessMsg(st, msg) != 0) {
        rc = fail(q);
        break;
      }
      mapBack(q, msg);
      const int code = msg->ServerReturnCode;
      if (code <= -12000)
        StCloseStatement(st, ST_ROUTER_ERROR);
      else if (code < 0)
        StCloseStatement(st, ST_ENGINE_ERROR);
      break;
    }
    case 27:
    case 53:
    case 48:
      if (q->pPrepareMsg && (!st || !st->pExecTx)) {
        forward(q, msg);
        if (!q->pExecTx || SessExecTx(s, &q->pExecTx, msg) < 0) {
          rc = fail(q);
          break;
        }
        mapBack(q, msg);
        if (msg->ServerReturnCode < 0) QueryEndQuery(q);
        break;
      }
      rc = fetchRow(q, msg);
      break;
    case 1:
      if (q->pPrepareMsg && st && !q->pExecTx) {
        MsgCreateServerRetOk(msg, nullptr, nullptr);
        mapBack(q, msg);
        QueryEndQuery(q);
        break;
      }
      if (q->pPrepareMsg && (!st || (!st->pExecTx && st->IsOpen))) {
        forward(q, msg);
        if (!q->pExecTx || SessExecTx(s, &q->pExecTx, msg) < 0) {
          rc = fail(q);
          break;
        }
        mapBack(q, msg);
        if (st && st->Status == ST_PREPARED) StCloseStatement(st, ST_PREPARE_ENDED);
        QueryEndQuery(q);
        break;
      }
      rc = fetchRow(q, msg);
      break;
    case 35: case 28: case 4: case 58: case 50: case 51:
      rc = fetchRow(q, msg);
      break;
    case 39: case 40: case 42: case 43: case 44: case 45: case 46: case 47:
      if (st) StProcessMsg(st, msg);
      break;
    default:
      break;
  }
  TRACE_OUT("QueryProcessMsg() End: rc = %d", rc);
  return rc;
}
