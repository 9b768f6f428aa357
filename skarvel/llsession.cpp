#include "skarvel/llsession.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/loginrelay.h"
#include "skarvel/llquery.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

llLink* SessHead = nullptr;
Sess* SessTail = nullptr;
int SessOpenCount = 0;
int NextSessionId = 1;
MutexSlot SessListMutex;
MutexSlot SessCountMutex;
std::atomic<int> SessLocksReady{0};

// Lock levels, taken in increasing order by one thread.
enum Level { kCount, kList, kSession, kKill, kMemory, kLevels };

#ifdef CORVANE_LOCKCHECK
thread_local int t_held[kLevels] = {};
void take(Level level, const char* what) {
  for (int l = level + 1; l < kLevels; ++l) {
    if (t_held[l]) {
      std::fprintf(stderr, "Session lock order broken: %s taken while a later lock is held\n", what);
      std::abort();
    }
  }
  ++t_held[level];
}
void give(Level level) { --t_held[level]; }
#else
void take(Level, const char*) {}
void give(Level) {}
#endif

void lockAt(MutexSlot* m, Level level, const char* what) {
  take(level, what);
  MUTEX_LOCK(m);
}
void unlockAt(MutexSlot* m, Level level) {
  MUTEX_UNLOCK(m);
  give(level);
}

bool openId(const Sess* s, int id) {
  for (const Query* q = s->pOpenQueries; q; q = q->pNextOpen)
    if (q->ClientQueryId == id) return true;
  return false;
}

void freeRecord(Sess* s) {
  if (s == SessTail) SessTail = reinterpret_cast<Sess*>(s->link.Prev);
  llRemoveLink(&SessHead, llOf(s));
}

// One step of an ended session's dismantling: true when the record went.
bool dismantle(Sess* s, time_t now) {
  if (s->IsOpen) return false;
  if (s->BoundServerId != -1 && s->BoundServerId >= 0 && s->BoundServerId < kMaxServers &&
      cvt->Svrlst[s->BoundServerId].Generation == s->BoundServerGeneration)
    return false;
  if (now - s->EndTime <= cvt->Object2GarbageDelay) return false;
  for (;;) {
    if (s->OldContextName) {
      std::free(s->OldContextName);
      s->OldContextName = nullptr;
    } else if (s->ContextName) {
      s->OldContextName = s->ContextName;
      s->ContextName = nullptr;
    } else if (s->BoundServerId != -1) {
      s->BoundServerId = -1;
    } else {
      SessRemoveThis(s);
      freeRecord(s);
      return true;
    }
  }
}

// Frees unused middle queries while the session holds more than the cap;
// never its oldest or newest.
void trimQueries(Sess* s) {
  SessLock(s);
  Query* current = s->pOldestQuery;
  while (current && s->MemSize > cvt->SessionObjectsMaxSize) {
    Query* next = current->pNewer;
    if (!next || !next->pNewer) break;
    if (next->UsageCount == 0) {
      current->pNewer = next->pNewer;
      next->pNewer->pOlder = current;
      next->pOlder = next->pNewer = nullptr;
      QueryMarkForFree(next);
    } else {
      current = next;
    }
  }
  SessUnlock(s);
}

void clean(Sess* s, time_t now) {
  if (dismantle(s, now)) return;
  if (cvt->SessionObjectsMaxSize != 0 && s->MemSize > cvt->SessionObjectsMaxSize) trimQueries(s);
}

}  // namespace

void SessLock(Sess* s) { lockAt(&s->SessLock, kSession, "a session's lock"); }
void SessUnlock(Sess* s) { unlockAt(&s->SessLock, kSession); }
void SessKillLock(Sess* s) { lockAt(&s->KillLock, kKill, "a session's kill lock"); }
void SessKillUnlock(Sess* s) { unlockAt(&s->KillLock, kKill); }
void SessMemLock(Sess* s) { lockAt(&s->MemLock, kMemory, "a session's memory lock"); }
void SessMemUnlock(Sess* s) { unlockAt(&s->MemLock, kMemory); }
void SessListLock() { lockAt(&SessListMutex, kList, "the session list lock"); }
void SessListUnlock() { unlockAt(&SessListMutex, kList); }
Sess* SessListHead() { return reinterpret_cast<Sess*>(SessHead); }

void InitSession() {
  TRACE_IN("InitSession() Start:");
  if (!SessLocksReady.exchange(1)) {
    MutexCreate(&SessListMutex);
    MutexCreate(&SessCountMutex);
  }
  SessInitRefusals();
  TRACE_OUT("InitSession() End:");
}

Sess* SessGetNew(Con* c) {
  TRACE_IN("SessGetNew(pCon = %p) Start:", static_cast<void*>(c));
  auto* s = static_cast<Sess*>(std::calloc(1, sizeof(Sess)));
  if (!s) {
    TRACE_OUT("SessGetNew() End: pNew = (nil)");
    return nullptr;
  }
  MutexCreate(&s->SessLock);
  MutexCreate(&s->KillLock);
  MutexCreate(&s->MemLock);
  lockAt(&SessCountMutex, kCount, "the session count lock");
  ++SessOpenCount;
  s->pCon = c;
  s->SessionId = NextSessionId++;
  s->Privilege = -1;
  s->BoundServerId = -1;
  s->StartTime = SkarNow();
  s->LastActivity = s->StartTime;
  s->IsOpen = 1;
  // Appended under both locks: listings and kills walk the whole list.
  SessListLock();
  if (SessTail)
    llInsertAfter(llOf(SessTail), llOf(s));
  else
    llAddLink(&SessHead, llOf(s));
  SessTail = s;
  SessListUnlock();
  unlockAt(&SessCountMutex, kCount);
  TRACE_OUT("SessGetNew() End: pNew = %p", static_cast<void*>(s));
  return s;
}

int SessGetSessionCount() { return SessOpenCount; }
int SessGetNextSessionId() { return NextSessionId; }

void SessUpdateMemSize(Sess* s, int doLock, int isAdd, int size, const char* text) {
  if (!s) return;
  int n = size + (text ? static_cast<int>(std::strlen(text)) : 0);
  if (doLock) SessMemLock(s);
  s->MemSize += isAdd ? n : -n;
  if (s->MemSize < 0) s->MemSize = 0;
  if (doLock) SessMemUnlock(s);
}

Query* SessGetNewQuery(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessGetNewQuery(pSess = %p, pSess->NextClientQueryId = %d) Start:", static_cast<void*>(s),
           s->NextClientQueryId);
  int id = s->NextClientQueryId;
  SessLock(s);
  for (int tries = 0; tries < 10000; ++tries) {
    id = id + 1 > 9999 ? 1 : id + 1;
    if (!openId(s, id)) break;
  }
  s->NextClientQueryId = static_cast<int16_t>(id);
  SessUnlock(s);
  Query* q = QueryGetNew(s, id);
  LogTrace(TRACE_EXIT, "SessGetNewQuery(pQuery = %p ) End:", static_cast<void*>(q));
  return q;
}

void SessAddNewQuery(Sess* s, Query* q) {
  SessLock(s);
  q->pOlder = s->pNewestQuery;
  if (s->pNewestQuery) s->pNewestQuery->pNewer = q;
  s->pNewestQuery = q;
  if (!s->pOldestQuery) s->pOldestQuery = q;
  q->pNextOpen = s->pOpenQueries;
  s->pOpenQueries = q;
  SessUnlock(s);
}

void SessEndQuery(Sess* s, Query* q) {
  SessLock(s);
  for (Query** at = &s->pOpenQueries; *at; at = &(*at)->pNextOpen) {
    if (*at == q) {
      *at = q->pNextOpen;
      q->pNextOpen = nullptr;
      break;
    }
  }
  SessUnlock(s);
}

Query* SessGetQuery(Sess* s, int clientQueryId) {
  LogTrace(TRACE_ENTRY, "SessionGetQuery(pSess = %p, QueryId = %d) Start:", static_cast<void*>(s), clientQueryId);
  SessLock(s);
  Query* q = s->pOpenQueries;
  while (q && q->ClientQueryId != clientQueryId) q = q->pNextOpen;
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessionGetQuery() End: pQuery = %p", static_cast<void*>(q));
  return q;
}

int SessFakeStatement(Sess* s, int sqlType, int serverId, const char* text, const char* extra) {
  if (s->pFakedStatement) {
    std::fputs("Assert(SessFakeStatement(pSess->pFakedStatement != NULL ))\n", stderr);
  } else {
    s->pFakedStatement = SessGetNewQuery(s);
    if (!s->pFakedStatement) return -1;
  }
  QueryFakeStatement(s->pFakedStatement, sqlType, serverId, text, extra ? extra : "");
  return 0;
}

void SessEndFakeStatement(Sess* s, MsgCon* msg, ExecTx* execTx) {
  Query* q = s->pFakedStatement;
  if (!q) return;
  LogTrace(TRACE_STATEMENT, "SessEndFakeStatement() rc = %d", msg ? msg->ServerReturnCode : 0);
  if (execTx && q->pSt) {
    SessLock(s);
    q->pSt->pExecTx = execTx;  // for its times only: the statement's end clears it
    SessUnlock(s);
  }
  QueryEndQueryEx(q, msg ? msg->ServerReturnCode : 0, msg ? MsgConGetErrorString(msg) : nullptr);
  s->pFakedStatement = nullptr;
}

void SessRollbackSessionChangesStatement(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessRollbackSessionChangesStatement(pSess = %p) Start:", static_cast<void*>(s));
  SessLock(s);
  s->NbChangesPending = 0;
  for (St* st = s->pPendingChanges; st;) {
    St* next = st->pNextChange;
    st->InChangeList = 0;
    st->pNextChange = nullptr;
    if (st->pQuery) QueryFreeQuery(st->pQuery, 0);
    st = next;
  }
  s->pPendingChanges = nullptr;
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessRollbackSessionChangesStatement() End:");
}

void SessCloseAllQuery(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessCloseAllQuery(pSess = %p) Start:", static_cast<void*>(s));
  SessRollbackSessionChangesStatement(s);
  for (;;) {
    SessLock(s);
    Query* q = s->pOpenQueries;
    while (q && (!q->IsOpen || q->IsFake)) q = q->pNextOpen;
    SessUnlock(s);
    if (!q) break;
    QueryEndQuery(q);
    if (q->IsOpen) SessEndQuery(s, q);  // never loop on a query that stays open
  }
  LogTrace(TRACE_EXIT, "SessCloseAllQuery() End:");
}

void SessFreeExecutor(Sess* s, ExecTx* ex) {
  if (!ex) return;
  LogTrace(TRACE_ENTRY, "SessFreeExecutor(pSess = %p, pExecTx = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(ex));
  SessLock(s);
  const bool current = s->pExecTx == ex;
  if (!ExecutorFreeTx(ex) && current) {
    s->pExecTx = nullptr;
    s->ExclusiveIsolation = 0;
  }
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessFreeExecutor() End:");
}

void SessEndSess(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessEndSess(pSess = %p) Start:", static_cast<void*>(s));
  s->EndTime = SkarNow();
  SessCloseAllQuery(s);
  if (s->pLoadQuery) {
    QueryEndQueryEx(s->pLoadQuery, -1, nullptr);
    s->pLoadQuery = nullptr;
  }
  if (s->pLoadExec) {
    ExecTx* load = s->pLoadExec;
    s->pLoadExec = nullptr;
    SessFreeExecutor(s, load);
  }
  SessRollbackSessionChangesStatement(s);
  SessLock(s);
  for (Query* q = s->pContextQueries; q;) {
    Query* next = q->pNextContext;
    q->pNextContext = nullptr;
    QueryFreeQuery(q, 0);
    q = next;
  }
  s->pContextQueries = nullptr;
  while (s->pExecTx) s->pExecTx = ExecutorFreeTx(s->pExecTx);
  s->ExclusiveIsolation = 0;
  SessUnlock(s);
  if (s->NPUContext) SessDropContext(s);
  lockAt(&SessCountMutex, kCount, "the session count lock");
  if (s->IsOpen) --SessOpenCount;
  s->IsOpen = 0;
  unlockAt(&SessCountMutex, kCount);
  LogTrace(TRACE_EXIT, "SessEndSess() End:");
}

void SessRemoveThis(Sess* s) {
  MsgConFreeThis(s->pLoginMsg);
  MsgConFreeThis(s->pStatusMsg);
  MsgConFreeThis(s->pOpenDbMsg);
  s->pLoginMsg = s->pStatusMsg = s->pOpenDbMsg = nullptr;
  if (s->pExecTx) std::fputs("ASSERT Executor still active in a dead Session \n", stderr);
  for (Query* q = s->pNewestQuery; q;) {
    Query* older = q->pOlder;
    QueryMarkForFree(q);
    q = older;
  }
  s->pNewestQuery = s->pOldestQuery = nullptr;
  if (s->pCon) ConMarkForFree(s->pCon);
  if (s->MemSize != 0) std::printf("ASSERT CloseSession QueriesStatementsSize > 0 (%d)\n", s->MemSize);
  std::free(s->ContextName);
  std::free(s->OldContextName);
  s->ContextName = s->OldContextName = nullptr;
  MutexClose(&s->SessLock);
  MutexClose(&s->KillLock);
  MutexClose(&s->MemLock);
}

void SessCleaner() {
  if (!SessLocksReady) return;
  LogTrace(TRACE_ENTRY, "SessCleaner() Start:");
  const time_t now = SkarNow();
  SessListLock();
  for (llLink* l = SessHead; l && l != llOf(SessTail);) {
    Sess* s = reinterpret_cast<Sess*>(l);
    l = l->Next;
    clean(s, now);
  }
  SessListUnlock();
  lockAt(&SessCountMutex, kCount, "the session count lock");
  SessListLock();
  if (SessTail) clean(SessTail, now);
  SessListUnlock();
  unlockAt(&SessCountMutex, kCount);
  LogTrace(TRACE_EXIT, "SessCleaner() End:");
}

int SessIdOf(const Sess* s) { return s->SessionId; }
Con* SessConOf(const Sess* s) { return s->pCon; }
int SessInGetExec(const Sess* s) { return s->InGetExec.load(); }
time_t SessLastActivity(const Sess* s) { return s->LastActivity.load(); }
void SessTouch(Sess* s) { s->LastActivity = SkarNow(); }
int SessNbChangesPending(const Sess* s) { return s->NbChangesPending; }
int SessNPUPrivate(const Sess* s) { return s->NPUPrivate; }
const std::atomic<int>* SessKillFlag(const Sess* s) { return &s->KillState; }

void SessSetPossibleExec(Sess* s, ExecTx* ex) {
  SessLock(s);
  s->pPossibleExec = ex;
  SessUnlock(s);
}

void SessFreeAll() {
  if (!SessLocksReady) return;
  SessListLock();
  while (SessHead) {
    Sess* s = reinterpret_cast<Sess*>(SessHead);
    for (MsgCon* m : {s->pLoginMsg, s->pStatusMsg, s->pOpenDbMsg}) MsgConFreeThis(m);
    std::free(s->ContextName);
    std::free(s->OldContextName);
    MutexClose(&s->SessLock);
    MutexClose(&s->KillLock);
    MutexClose(&s->MemLock);
    freeRecord(s);
  }
  SessTail = nullptr;
  SessOpenCount = 0;
  SessListUnlock();
}

int SessListCount() {
  SessListLock();
  int n = 0;
  for (llLink* l = SessHead; l; l = l->Next) ++n;
  SessListUnlock();
  return n;
}

// ---------------------------------------------------------------- requests

namespace {

// A failed request: the context dropped, the faked statement ended.
int failRequest(Sess* s, MsgCon* msg) {
  if (s->NPUContext) SessDropContext(s);
  if (s->pFakedStatement) SessEndFakeStatement(s, msg, nullptr);
  return -1;
}

// Sends on the executor (a refusal marker answers instead): -1 failure.
int sendOn(Sess* s, ExecTx** ex, MsgCon* msg) {
  if (SessReplyRefusal(s, ex, msg)) return 1;
  return ExecutorSendReceive(*ex, msg);
}

std::string clientText(const Sess* s, const char* format) {
  const Con* c = s->pCon;
  char text[1400];
  std::snprintf(text, sizeof text, format, c && c->User ? c->User : "", c ? c->ClientHostName : "",
                c ? c->ClientIP : "", c ? c->ClientPort : 0);
  return text;
}

// The user kind of a login answer: the engine's transaction word (0x100 a
// superuser, 0x200 another user, isolation bits beside) or 101 and 102.
int loginPrivilege(const MsgCon* msg) {
  const int64_t word = msg->ServerMsgQv.stApiCA.lTransactionActive;
  if (word == 101 || (word & 0x100)) return 2;
  if (word == 102 || (word & 0x200)) return 0;
  return -1;
}

void replaceKept(MsgCon** kept, MsgCon* copy) {
  MsgConFreeThis(*kept);
  *kept = copy;
}

int processLogin(Sess* s, MsgCon* msg) {
  Con* c = s->pCon;
  const int command = msg->Command;
  const bool passwordChange = c->Passwd2 && !c->User2;
  const bool setPassword = c->NewPasswd != nullptr;
  const char* db = msg->ClientMsgQv.pcString1 ? msg->ClientMsgQv.pcString1 : "";
  const bool otherDatabase = cvt->RunMode == RUNMODE_ODDB && strcasecmp(db, cvt->DatabaseName) != 0;
  if (command == 55 && !passwordChange && !setPassword && otherDatabase) {
    std::string text = clientText(s, "--On demand database request: %%s - authorization (%s) SQL Client Host %s(%s:%d)");
    char shown[1600];
    std::snprintf(shown, sizeof shown, text.c_str(), db);
    SessFakeStatement(s, SQL_LOGIN, -1, shown, "");
    ConAttachDBInstance(c, msg);
    int updatable = 0, server = -1;
    if (c->pDBInstance) OddbConnectionState(c->pDBInstance, &updatable, &server);
    if (server >= 0) QuerySetServerId(s->pFakedStatement, server);
    if (server >= 0) msg->ServerReturnCode = 0;
    SessEndFakeStatement(s, msg, nullptr);
    msg->ServerReturnCode = -1;
  }
  const char* format = passwordChange || setPassword
                           ? "--Verify/Alter authorization (%s) set password. SQL Client Host %s(%s:%d)"
                       : command == 6 ? "--Verify authorization (V3) (%s) SQL Client Host %s(%s:%d)"
                                      : "--Verify authorization (%s) SQL Client Host %s(%s:%d)";
  SessFakeStatement(s, SQL_LOGIN, -1, clientText(s, format).c_str(), "");
  if (command == 6 && otherDatabase) {
    MsgCreateServerError(msg, 29);
    SessEndFakeStatement(s, msg, nullptr);
    return 0;
  }
  ExecTx* ex = SessGetExecutor(s, TX_SESSION);
  if (!ex) return failRequest(s, msg);
  if (SessReplyRefusal(s, &ex, msg)) {
    SessEndFakeStatement(s, msg, nullptr);
    return 0;
  }
  int server = ex->svrid;
  if (c->pDBInstance) {
    int updatable = 0;
    OddbConnectionState(c->pDBInstance, &updatable, &server);
  }
  QuerySetServerId(s->pFakedStatement, server);
  int n = SessRewriteLogin(msg, c, ex->Token) == 0 ? ExecutorSendReceive(ex, msg) : -1;
  if (n > 0) ExecutorSetServerRcp(ex, static_cast<int>(MsgConGetLong1(msg, 1)));
  bool ok = n > 0 && msg->ServerReturnCode >= 0;
  if (ok) {
    // The new password is the connection's from now on.
    char** fresh = setPassword ? &c->NewPasswd : passwordChange ? &c->Passwd2 : nullptr;
    if (fresh) {
      LoginFreeSecret(&c->Passwd);
      c->Passwd = *fresh;
      *fresh = nullptr;
      c->PasswdLen = kLoginBlock;
      (setPassword ? c->NewPasswdLen : c->Passwd2Len) = 0;
    }
    MsgCon* kept;
    if (setPassword || passwordChange) {
      kept = MsgConNew(msg->ClientComVersion, msg->bSwap);
      static const char zeros[kLoginBlock] = {};
      if (kept && !MsgCreateClientApiLogin(kept, 0, c->User ? c->User : "", zeros, kLoginBlock, cvt->DatabaseName,
                                           nullptr, nullptr))
        kept = MsgConFreeThis(kept);
    } else {
      kept = MsgConCopyMsgCon(msg, 1);
    }
    replaceKept(&s->pLoginMsg, kept);
    s->Privilege = loginPrivilege(msg);
    ok = kept != nullptr;
  }
  SessEndFakeStatement(s, msg, ex);
  SessFreeExecutor(s, ex);
  if (n <= 0 || (msg->ServerReturnCode >= 0 && !ok)) return failRequest(s, msg);
  if (msg->ServerReturnCode >= 0) {
    // The client's receipt (its cancels carry it) is the connection's key.
    MsgConSetLong1(msg, c->CancelKey, 1);
    MsgConReplaceRcp(msg, c->CancelKey, 1);
    if (command == 6) s->IsV3Login = 1;
  }
  return 0;
}

// Commands 20, 3 and 19: a faked statement, a session executor, the send;
// `kept` receives a copy of a successful request.
int processSessionCommand(Sess* s, MsgCon* msg, int sqlType, const char* text, MsgCon** kept) {
  SessFakeStatement(s, sqlType, -1, text, "");
  ExecTx* ex = SessGetExecutor(s, TX_SESSION);
  if (!ex) return failRequest(s, msg);
  if (SessReplyRefusal(s, &ex, msg)) {
    SessEndFakeStatement(s, msg, nullptr);
    return 0;
  }
  QuerySetServerId(s->pFakedStatement, ex->svrid);
  int n = ExecutorSendReceive(ex, msg);
  SessEndFakeStatement(s, msg, ex);
  SessFreeExecutor(s, ex);
  if (n <= 0) return failRequest(s, msg);
  if (!kept || msg->ServerReturnCode < 0) return 0;
  MsgCon* copy = MsgConCopyMsgCon(msg, 1);
  if (!copy) return failRequest(s, msg);
  replaceKept(kept, copy);
  return 0;
}

int processQueryCommand(Sess* s, MsgCon* msg) {
  Query* q = SessGetQuery(s, MsgGetClientQueryId(msg));
  if (!q) {
    MsgCreateServerError(msg, 7);
    return 0;
  }
  return QueryProcessMsg(q, msg) == 0 ? 0 : failRequest(s, msg);
}

int processLoad(Sess* s, MsgCon* msg) {
  const int command = msg->Command;
  if (command == 38 || command == 41) {
    if (!s->pLoadExec) s->pLoadExec = SessGetExecutor(s, TX_LOAD);
    if (!s->pLoadExec) return failRequest(s, msg);
    if (SessReplyRefusal(s, &s->pLoadExec, msg)) {  // a refusal is never kept as the load's executor
      s->pLoadExec = nullptr;
      return 0;
    }
    if (!s->pLoadQuery) s->pLoadQuery = SessGetNewQuery(s);
    if (!s->pLoadQuery) return failRequest(s, msg);
    QueryProcessMsg(s->pLoadQuery, msg);
    const bool metadata = command == 41 && msg->ClientMsgQv.stApiCA.sBulkFlag == 0;
    const char* table = msg->ClientMsgQv.pcString1 ? msg->ClientMsgQv.pcString1 : "";
    const int server = SessIsRefusal(s->pLoadExec) ? -1 : s->pLoadExec->svrid;
    QueryFakeStatement(s->pLoadQuery, SQL_BULK_LOAD, server,
                       metadata ? "--Collect metadata for load to table :" : "--Load to table :", table);
    return SessExecTxEx(s, &s->pLoadExec, msg, s->pLoadQuery) < 0 ? failRequest(s, msg) : 0;
  }
  if (!s->pLoadExec || SessExecTxEx(s, &s->pLoadExec, msg, s->pLoadQuery) < 0) return failRequest(s, msg);
  if (command == 40 || command == 47) {
    ExecTx* load = s->pLoadExec;
    s->pLoadExec = nullptr;
    SessFreeExecutor(s, load);
    if (Query* q = s->pLoadQuery) {
      if (q->pSt) SessAddNewSessionChangesStatement(s, q->pSt);
      QueryEndQueryEx(q, msg->ServerReturnCode, MsgConGetErrorString(msg));
      s->pLoadQuery = nullptr;
    }
    return 0;
  }
  if (!s->pLoadQuery) s->pLoadQuery = SessGetNewQuery(s);
  if (!s->pLoadQuery) return failRequest(s, msg);
  QueryProcessMsg(s->pLoadQuery, msg);
  if (msg->ServerReturnCode < 0) {
    QueryEndQueryEx(s->pLoadQuery, msg->ServerReturnCode, MsgConGetErrorString(msg));
    s->pLoadQuery = nullptr;
  }
  return 0;
}

int dispatch(Sess* s, MsgCon* msg) {
  switch (msg->Command) {
    case 55:
    case 6:
      return processLogin(s, msg);
    case 20:
      return processSessionCommand(s, msg, SQL_SET_STATUS, "--Setting Status", &s->pStatusMsg);
    case 3:
      return processSessionCommand(s, msg, SQL_OPEN_DATABASE, "--Opening Database (V3)", &s->pOpenDbMsg);
    case 19:
      return processSessionCommand(s, msg, SQL_GET_STATUS, "--Getting Status(V3)", nullptr);
    case 54: {
      if (msg->SqlType >= SQL_UPDATE_EXCLUSIVE && msg->SqlType <= SQL_TWO_PHASE_2) {
        MsgCreateServerRetOk(msg, nullptr, nullptr);
        return 0;
      }
      ExecTx* ex = SessGetExecutor(s, TX_SESSION);
      if (!ex) return failRequest(s, msg);
      int n = sendOn(s, &ex, msg);
      if (!SessIsRefusal(ex)) SessFreeExecutor(s, ex);
      return n <= 0 ? failRequest(s, msg) : 0;
    }
    case 14: {
      SessRollback(s, msg, 0);
      MsgConClearEx(msg, 1);
      SessFakeStatement(s, SQL_CLOSE_DATABASE, -1, "--Closing Database (V3)", "");
      MsgCreateServerRetOk(msg, nullptr, nullptr);
      s->pOpenDbMsg = MsgConFreeThis(s->pOpenDbMsg);
      SessEndFakeStatement(s, msg, nullptr);
      SessCloseAllQuery(s);
      if (s->NPUContext) SessDropContext(s);
      return 0;
    }
    case 32:
      if (msg->ClientMsgQv.iInteger1 == 3) {
        SessFakeStatement(s, SQL_EXCLUSIVE_ACCESS, -1, "--Exclusive server access requested", "");
        s->pLoadExec = SessGetExecutor(s, TX_LOAD);
        if (!s->pLoadExec) return failRequest(s, msg);
        if (!SessIsRefusal(s->pLoadExec)) {
          QuerySetServerId(s->pFakedStatement, s->pLoadExec->svrid);
          ExecutorMarkServerEx(s->pLoadExec->svrid, FAIL_EXCLUSIVE, s->pLoadExec);
        }
        int n = SessExecTxEx(s, &s->pLoadExec, msg, nullptr);
        if (SessIsRefusal(s->pLoadExec)) s->pLoadExec = nullptr;
        SessEndFakeStatement(s, msg, nullptr);
        return n < 0 ? failRequest(s, msg) : 0;
      }
      break;
    case 23:
    case 59:
    case 25:
    case 52: {
      if (SessProcessOwnCommand(s, msg)) return 0;
      Query* q = SessGetNewQuery(s);
      if (!q || QueryProcessMsg(q, msg) != 0) return failRequest(s, msg);
      if (msg->SqlType == SQL_ISOLATION_EXCLUSIVE && msg->ServerReturnCode >= 0 && s->pExecTx)
        s->ExclusiveIsolation = 1;
      return 0;
    }
    case 35: case 28: case 4: case 58: case 48: case 49: case 50: case 51: case 27: case 53: case 24: case 1:
      return processQueryCommand(s, msg);
    case 38: case 41: case 39: case 42: case 43: case 44: case 45: case 46: case 40: case 47:
      return processLoad(s, msg);
    default:
      break;
  }
  MsgCreateServerError(msg, 4);
  return 0;
}

}  // namespace

int SessProcessMsg(Sess* s, MsgCon* msg) {
  LogTrace(TRACE_ENTRY, "SessProcessMsg(pSess = %p, pMess = %p) Start:", static_cast<void*>(s), static_cast<void*>(msg));
  s->LastActivity = SkarNow();
  int rc = dispatch(s, msg);
  if (msg->ServerReturnCode == -12015) {
    SessCloseAllQuery(s);
    if (s->pLoadQuery) {
      QueryEndQueryEx(s->pLoadQuery, -1, nullptr);
      s->pLoadQuery = nullptr;
    }
    if (s->pLoadExec && !SessIsRefusal(s->pLoadExec)) SessFreeExecutor(s, s->pLoadExec);
    s->pLoadExec = nullptr;
    SessLock(s);
    while (s->pExecTx) s->pExecTx = ExecutorFreeTx(s->pExecTx);
    SessUnlock(s);
  }
  LogTrace(TRACE_EXIT, "SessProcessMsg() End:rc = %d", rc);
  return rc;
}

int SessProcessOwnCommand(Sess* s, MsgCon* msg) {
  switch (msg->SqlType) {
    case SQL_READ_ONLY: {
      if (SessFakeStatement(s, msg->SqlType, -1, msg->pSqlStr ? msg->pSqlStr : "", "") != 0) return 0;
      MsgCreateServerRetOk(msg, "", "");
      SessEndFakeStatement(s, msg, nullptr);
      return 1;
    }
    case SQL_UPDATE_EXCLUSIVE: case SQL_UPDATE_EXCLUSIVE_WAIT: case SQL_KEEP_CHANGE: case SQL_KEEP_CHANGE_WAIT:
    case SQL_KEEP_CHANGE_SHUTDOWN: case SQL_KEEP_CHANGE_SHUTDOWN_WAIT: case SQL_UPDATE_PUBLIC:
    case SQL_SET_SQLOPTIMIZER:
      return SessOwnUpdateCommand(s, msg);
    case SQL_NON_PERSISTENT: case SQL_SET_CONTEXT: case SQL_SET_CONTEXT_TEMPORARY: case SQL_SET_CONTEXT_PRIVATE:
    case SQL_NORMAL: case SQL_DROP_CONTEXT: case SQL_UNBIND: case SQL_UNBIND_CONTEXT: case SQL_REFRESH_USER_LIST:
    case SQL_UPDATE_STATUS:
      return SessOwnContextCommand(s, msg);
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- status answers

bool SessVisibleTo(const Sess* s, const Con* caller) {
  if (!caller || caller->Privilege >= 1) return true;
  const char* user = s->pCon && s->pCon->User ? s->pCon->User : "";
  return caller->User && !strcasecmp(caller->User, user);
}

std::string SessShownUser(const Sess* s, int withKind) {
  std::string shown = s->pCon && s->pCon->User ? s->pCon->User : "";
  if (s->ContextName) {
    shown += std::string(" -(") + s->ContextName;
    if (withKind && s->NPUContext) shown += s->NPUPrivate ? " - PRIVATE" : " - TEMPORARY";
    shown += ")";
  }
  return shown;
}

namespace {

// The last use of the session's context (or user) entry on the first slot
// that has one, else 0.
time_t lastChange(const Sess* s) {
  const char* name = s->ContextName ? s->ContextName : s->pCon && s->pCon->User ? s->pCon->User : "";
  const int kind = s->ContextName ? 1 : 0;
  for (int n = 0; n < kMaxServers; ++n) {
    Svrlst& slot = cvt->Svrlst[n];
    if (slot.Svr_Id == -1) break;
    MutexGuard hold(&slot.SvrMutex);
    for (const SlotContext* c = slot.ContextList; c; c = c->next)
      if (c->Kind == kind && c->Name && !strcasecmp(c->Name, name)) return c->LastUse;
  }
  return 0;
}

}  // namespace

int SessSerialiseOne(int version, Sess* s, StrMsg* out) {
  LogTrace(TRACE_ENTRY, "SessSerialiseOne(MsgVersion = %d, pSess = %p, StrMsgTmp = %p) Start:", version,
           static_cast<void*>(s), static_cast<void*>(out));
  SessLock(s);
  const Con* c = s->pCon;
  StrMsgAddInt(out, s->SessionId);
  StrMsgAddDate(out, s->StartTime, version);
  StrMsgAddDate(out, s->LastActivity, version);
  StrMsgAddDate(out, s->EndTime, version);
  StrMsgAddString(out, SessShownUser(s, 1).c_str());
  StrMsgAddInt(out, c ? c->ClientPort : 0);
  StrMsgAddString(out, c ? c->ClientIP : "");
  StrMsgAddString(out, c ? c->ClientHostName : "");
  StrMsgAddInt(out, c ? c->ClientComVersion : 0);
  StrMsgAddInt(out, s->TxTimeOut);
  StrMsgAddInt(out, s->InGetExec);
  int server = -1;
  if (c && c->pDBInstance) {
    int updatable = 0;
    OddbConnectionState(c->pDBInstance, &updatable, &server);
  } else if (s->pExecTx) {
    server = s->pExecTx->svrid;
  }
  StrMsgAddInt(out, server);
  StrMsgAddInt(out, s->pExecTx ? s->pExecTx->TxType : -1);
  StrMsgAddInt(out, s->pExecTx ? s->pExecTx->FailReason.load() : -1);
  StrMsgAddInt(out, s->NextClientQueryId);
  time_t change = 0;
  if (version >= 7 && cvt->BoundUsers) change = lastChange(s);
  StrMsgAddDate(out, change ? change : s->LastActivity.load(), version);
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessSerialiseOne() End:");
  return 1;
}

int SessSerialiseMsg(int version, StrMsg* answer, const Con* caller, int first, int last) {
  LogTrace(TRACE_ENTRY, "SessSerialiseMsg(MsgVersion = %d, StrMsg =  %p, Start = %d, End = %d) Start:", version,
           static_cast<void*>(answer), first, last);
  StrMsg records;
  StrMsgInit(&records);
  StrMsgSetBufferEx(&records, 0, nullptr, StrMsgDefaultVersion);
  int count = 0;
  SessListLock();
  for (llLink* l = SessHead; l; l = l->Next) {
    Sess* s = reinterpret_cast<Sess*>(l);
    if (s->SessionId < first || (last != 0 && s->SessionId > last) || !SessVisibleTo(s, caller)) continue;
    count += SessSerialiseOne(version, s, &records);
  }
  SessListUnlock();
  StrMsgAddInt(answer, count);
  StrMsgAppendMsg(answer, &records);
  StrMsgFree(&records);
  LogTrace(TRACE_EXIT, "SessSerialiseMsg() End: NbSess = %d", count);
  return count;
}

ExecTx* SessCopyActiveExecutor(Sess* s, ExecTx** statementExec, Query* q) {
  SessLock(s);
  const ExecTx* from = nullptr;
  if (s->InGetExec) {
    ExecTx* own = statementExec ? *statementExec : nullptr;
    if (own && s->pCurQuery != q) {
      from = nullptr;
    } else if (s->pPossibleExec && own && own->BiggerMark) {
      from = s->pPossibleExec;
    } else {
      from = own ? own : s->pPossibleExec ? s->pPossibleExec : s->pExecTx;
    }
  }
  ExecTx* copy = nullptr;
  if (from && (copy = static_cast<ExecTx*>(std::malloc(sizeof(ExecTx)))))
    std::memcpy(static_cast<void*>(copy), static_cast<const void*>(from), sizeof(ExecTx));
  SessUnlock(s);
  return copy;
}
