#include "skarvel/llstatement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/msgcodec.h"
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

// ---------------------------------------------------------------- requests

namespace {

int statusFor(int code) { return code >= 0 ? ST_FINISHED : code <= -12000 ? ST_ROUTER_ERROR : ST_ENGINE_ERROR; }
bool changes(int kind) { return kind >= 11 && kind <= 40; }

// The statement's error from a negative reply (the first one kept).
void takeError(St* st, MsgCon* msg) {
  const int code = msg->ServerReturnCode;
  if (code < 0 && !st->SqlError) {
    st->SqlErrorCode = code;
    StSetErrorText(st, MsgConGetErrorString(msg));
  }
  if (code <= -12000) st->SkarvelError = code;
}

int failure(St* st, MsgCon* msg) {
  takeError(st, msg);
  const bool lost = st->pExecTx && !SessIsRefusal(st->pExecTx) && st->pExecTx->Sock.Socket == -2;
  StCloseStatement(st, lost ? ST_CLIENT_LOST : ST_ROUTER_ERROR);
  return -1;
}

// The shown text of the request (with `prepare`, its execution's).
bool setShownText(St* st, MsgCon* msg, const MsgCon* prepare) {
  char* text = MsgConGetSqlString(msg, prepare);
  if (!text) return false;
  Sess* s = st->pSess;
  if (s) SessMemLock(s);
  if (s) SessUpdateMemSize(s, 0, 0, 0, st->SqlStr);
  std::free(st->SqlStr);
  st->SqlStr = text;
  if (s) SessUpdateMemSize(s, 0, 1, 0, text);
  st->SqlType = prepare ? prepare->SqlType : msg->SqlType;
  if (s) SessMemUnlock(s);
  return true;
}

void holdFetch(St* st, int initial) {
  if (!st->pExecTx || SessIsRefusal(st->pExecTx)) return;
  if (st->pSess) SessLock(st->pSess);
  ExecutorUpdateFetchTime(st->pExecTx, initial);
  if (st->pSess) SessUnlock(st->pSess);
}

void openResult(St* st) {
  holdFetch(st, 1);
  st->Status = ST_FETCHING;
  if (!st->ReqRec.FirstFetchTime) st->ReqRec.FirstFetchTime = SkarNow();
}

// The direct commands by their kind: 0, or -1 (failure).
int direct(St* st, MsgCon* msg) {
  Sess* s = st->pSess;
  Query* q = st->pQuery;
  const int kind = st->SqlType;
  switch (kind) {
    case SQL_COMMIT:
    case SQL_API_COMMIT:
    case SQL_TWO_PHASE_1:
    case SQL_TWO_PHASE_2: {
      if (kind == SQL_TWO_PHASE_1 || kind == SQL_TWO_PHASE_2) MsgConReplaceCommand(msg, kind == SQL_TWO_PHASE_1 ? 60 : 61);
      st->InCommit = 1;
      SessCommitWork(s, msg);
      st->InCommit = 0;
      if (kind == SQL_TWO_PHASE_1 || kind == SQL_TWO_PHASE_2) MsgConReplaceCommand(msg, 23);
      StCollectExecStats(st, 1);
      StCloseStatement(st, statusFor(msg->ServerReturnCode));
      return 0;
    }
    case SQL_ROLLBACK:
    case SQL_API_ROLLBACK:
      st->InCommit = 1;
      SessRollback(s, msg, 0);
      st->InCommit = 0;
      StCollectExecStats(st, 1);
      StCloseStatement(st, ST_FINISHED);
      return 0;
    case SQL_SHUTDOWN:
      // Only an on-demand instance's engine is shut down by its client.
      MsgCreateServerError(msg, 5);
      return 0;
    default:
      break;
  }
  if (changes(kind)) {
    st->Status = ST_RUNNING;
    st->pExecTx = SessGetExecutor(s, TX_UPDATE);
    if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) return failure(st, msg);
    StCollectExecStats(st, 0);
    const int code = msg->ServerReturnCode;
    if (code < 0) {
      StCloseStatement(st, statusFor(code));
      return 0;
    }
    SessAddNewSessionChangesStatement(s, st);
    st->AffectedRows = MsgConGetRSetRowCount(msg);
    StCloseStatement(st, ST_FINISHED);
    if (kind == SQL_SET_PASSWORD) {
      MsgCreateServerError(msg, 21);
      MsgSetServerReturnCode(msg, code);
      StSetErrorText(st, strdup(kRouterErrors[21].text));
    }
    return 0;
  }
  if (kind == SQL_NONE || kind == SQL_SELECT || kind == SQL_SET_SCHEMA || kind == SQL_SET_TRANSACTION_TIMEOUT ||
      kind == SQL_ALTER_SESSION) {
    st->Status = ST_RUNNING;
    const bool rewritten = StOptimizeSql(st, msg) == 1;
    const bool session = MsgConGetLong1(msg, 0) == 1 || msg->Command == 59;
    st->pExecTx = SessGetExecutor(s, session ? TX_SESSION : TX_QUERY);
    if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) return failure(st, msg);
    int code = msg->ServerReturnCode;
    if (code < 0 && rewritten && st->ClientSqlStr && code != -169) {
      StUndoOptimize(st, msg);
      if (SessExecTxEx(s, &st->pExecTx, msg, q) < 0) return failure(st, msg);
      code = msg->ServerReturnCode;
    }
    StCollectExecStats(st, 0);
    if (code >= 0 && code <= 9999 && kind == SQL_SELECT) {
      QuerySetServerQueryId(q, code);
      MsgSetServerQueryId(msg, q->ClientQueryId);
      MsgSetServerReturnCode(msg, q->ClientQueryId);
      st->ResultsetRows = MsgConGetRSetRowCount(msg);
      openResult(st);
    } else {
      StCloseStatement(st, code < 0 ? ST_ENGINE_ERROR : ST_FINISHED);
    }
    return 0;
  }
  MsgCreateServerError(msg, 5);
  return 0;
}

}  // namespace

void StSetErrorText(St* st, char* text) { setText(st, &st->SqlError, text); }

int StProcessMsg(St* st, MsgCon* msg) {
  TRACE_IN("StProcessMsg(pSt = %p, pMess = %p) Start:", static_cast<void*>(st), static_cast<void*>(msg));
  int rc = 0;
  if (!st->IsOpen) {
    MsgCreateServerError(msg, 6);
    TRACE_OUT("StProcessMsg() End: rc = %d", rc);
    return 0;
  }
  if (st->SkarvelError < -12000) {
    if (msg->Command == 1) {
      MsgCreateServerRetOk(msg, nullptr, nullptr);
      StCloseStatement(st, ST_ROUTER_ERROR);
    } else {
      MsgCreateServerError(msg, -12000 - st->SkarvelError);
    }
    TRACE_OUT("StProcessMsg() End: rc = %d", rc);
    return 0;
  }
  st->LastActivity = SkarNow();
  Sess* s = st->pSess;
  Query* q = st->pQuery;
  switch (msg->Command) {
    case 23:
    case 59:
      if (!setShownText(st, msg, nullptr)) {
        rc = failure(st, msg);
        break;
      }
      rc = direct(st, msg);
      break;
    case 25:
    case 52:
      if (!st->SqlStr) {
        if (!setShownText(st, msg, nullptr)) rc = failure(st, msg);
        TRACE_OUT("StProcessMsg() End: rc = %d", rc);
        return rc;  // the query sends the prepare
      }
      if (s) SessLock(s);
      if (q && q->pExecTx) st->pExecTx = q->pExecTx;
      if (s) SessUnlock(s);
      StCollectExecStats(st, 0);
      st->ReqRec.PrepareTime = SkarNow();
      if (msg->ServerReturnCode >= 0 && changes(st->SqlType)) SessAddNewSessionChangesStatement(s, st);
      break;
    case 24:
    case 49: {
      if (s) SessMemLock(s);
      if (!st->pExecTx && q) st->pExecTx = q->pExecTx;
      if (s) SessMemUnlock(s);
      if (!setShownText(st, msg, q ? q->pPrepareMsg : nullptr)) {
        rc = failure(st, msg);
        break;
      }
      st->Status = ST_RUNNING;
      if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) {
        rc = failure(st, msg);
        break;
      }
      if (q && q->pExecTx != st->pExecTx && !SessIsRefusal(st->pExecTx)) q->pExecTx = st->pExecTx;
      StCollectExecStats(st, 0);
      const int code = msg->ServerReturnCode;
      if (code >= 0) {
        if (changes(st->SqlType)) {
          if (q && q->pSt && !q->pSt->InChangeList) SessAddNewSessionChangesStatement(s, q->pSt);
          st->AffectedRows = MsgConGetRSetRowCount(msg);
        } else {
          st->ResultsetRows = MsgConGetRSetRowCount(msg);
        }
        if (code < 10000) openResult(st);
      }
      break;
    }
    case 27:
    case 53:
    case 48:
      if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) rc = failure(st, msg);
      break;
    case 35: case 28: case 4: case 58: case 50: case 51: {
      if (!st->ReqRec.FirstFetchTime) st->ReqRec.FirstFetchTime = SkarNow();
      if (st->Status == ST_FETCHING) holdFetch(st, 0);
      if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) {
        rc = failure(st, msg);
        break;
      }
      if (msg->ServerReturnCode < 0) {
        StCloseStatement(st, ST_ENGINE_ERROR);
        break;
      }
      holdFetch(st, 0);
      const int command = msg->Command;
      if (command == 50 || command == 51 || command == 28 || command == 4)
        st->FetchedRows += 1;
      else if (command == 58)
        st->FetchedRows += st->ResultsetRows;
      else
        st->FetchedRows += static_cast<uint64_t>(MsgConGetLong1(msg, 0) > 0 ? MsgConGetLong1(msg, 0) : 0);
      break;
    }
    case 1:
      if (st->pExecTx && !SessIsRefusal(st->pExecTx) && SessExecTx(s, &st->pExecTx, msg) < 0) {
        rc = failure(st, msg);
        break;
      }
      StCloseStatement(st, ST_FINISHED);
      break;
    default:
      break;
  }
  if (rc == 0) {
    takeError(st, msg);
    if (st->SkarvelError <= -12000) MsgClearErrorMsg(msg);
  }
  TRACE_OUT("StProcessMsg() End: rc = %d", rc);
  return rc;
}
