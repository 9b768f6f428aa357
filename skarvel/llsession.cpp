#include "skarvel/llsession.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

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
  LogTrace(TRACE_STATEMENT, "SessFakeStatement(pSess = %p, SqlType = %d, ServerId = %d) %s %s", static_cast<void*>(s),
           sqlType, serverId, text ? text : "", extra ? extra : "");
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

