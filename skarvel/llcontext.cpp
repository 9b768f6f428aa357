// Session contexts, non-persistent changes, kill and cancel: the context
// queries replayed on new engine connections, users and contexts whose
// committed changes stay on one engine (its bound sessions, committed
// statements and context entries), the own commands 60-69, the stop of a
// running request by an administrator, by its client or because the client
// went away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/procmgmt.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"

namespace {

const char* userOf(const Sess* s) { return s->pCon && s->pCon->User ? s->pCon->User : ""; }
bool validSlot(int n) { return n >= 0 && n < kMaxServers; }

// The name and kind of the session's non-persistent changes.
const char* changeName(const Sess* s, int* kind) {
  *kind = s->ContextName ? 1 : 0;
  return s->ContextName ? s->ContextName : userOf(s);
}

bool sameName(const char* a, const char* b) { return a && b && !strcasecmp(a, b); }

SlotContext* findContext(Svrlst& slot, const char* name, int kind) {
  for (SlotContext* c = slot.ContextList; c; c = c->next)
    if (c->Kind == kind && sameName(c->Name, name)) return c;
  return nullptr;
}

void freeContexts(Svrlst& slot) {
  for (SlotContext* c = slot.ContextList; c;) {
    SlotContext* next = c->next;
    std::free(c->Name);
    std::free(c);
    c = next;
  }
  slot.ContextList = nullptr;
}

// Committed statements of the sessions `drop` selects leave the slot's list.
template <typename Drop>
void releaseCommitted(Svrlst& slot, Drop drop) {
  St** at = &slot.CommittedNpList;
  while (*at) {
    St* st = *at;
    if (drop(st)) {
      *at = st->pNextChange;
      st->pNextChange = nullptr;
      if (st->pQuery) QueryFreeQuery(st->pQuery, 0);
    } else {
      at = &st->pNextChange;
    }
  }
}

void unbindSession(Sess* s) {
  s->NbChangesCommitted = 0;
  s->BoundServerGeneration = 0;
}

// A router reply OK whose hard-error text is `text`.
int replyText(MsgCon* msg, const std::string& text) {
  MsgCreateServerRetOk(msg, text.c_str(), "");
  return 1;
}

// Waits (the kill lock held) at most `seconds` for the request to leave.
bool waitForRequest(Sess* s, int seconds) {
  for (int i = 0; i < seconds && s->InRequest; ++i) SkarSleepMs(1000);
  return !s->InRequest;
}

// The engine of a stopped request's executor, kept apart from the record
// (which the request's end may free while a grace period runs).
struct Target {
  int svrid = -1;
  int txType = 0;
};

void killEngine(int svrid) {
  if (!validSlot(svrid)) return;
  ExecTx probe{};
  probe.svrid = svrid;
  ExecutorKillServer(&probe);
}

// The grace-period rule after an accepted cancel (only the kill lock held):
// the engine killed when the request stays on it.
void graceKill(Sess* s, Target t) {
  const bool updateEngine = t.svrid == cvt->CorvanedUpdateId;
  if (cvt->SQLHardKillGracePeriod == 0 || (cvt->CorvanedUpdateId != -1 && t.txType == TX_UPDATE)) return;
  if (!waitForRequest(s, cvt->SQLHardKillGracePeriod) && !updateEngine) killEngine(t.svrid);
}

// The statement a cancel or kill stops: the query's newest.
St* statementOf(const Query* q) { return q ? q->pSt : nullptr; }

}  // namespace

// ---------------------------------------------------------------- context queries

int SessAddNewContexQuery(Sess* s, Query* q) {
  LogTrace(TRACE_ENTRY, "SessAddNewContexQuery(pSess = %p, pQuery = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(q));
  const MsgCon* m = q->pContextMsg;
  const int kind = m ? m->SqlType : 0;
  SessLock(s);
  q->pNextContext = s->pContextQueries;
  s->pContextQueries = q;
  QueryUseQuery(q, 0);
  if (kind == SQL_SET_TRANSACTION_TIMEOUT && m->pSqlStr) {
    const char* text = m->pSqlStr;
    for (const char* p = text; *p; ++p) {
      if (!strncasecmp(p, "TIMEOUT", 7)) {
        p += 7;
        while (*p == ' ' || *p == '\t') ++p;
        s->TxTimeOut = std::atoi(p);
        break;
      }
    }
  }
  SessUnlock(s);
  SessSetTimeOut(s);
  SessLock(s);
  for (Query** at = &q->pNextContext; *at; at = &(*at)->pNextContext) {
    const MsgCon* old = (*at)->pContextMsg;
    const bool sameKind = old && old->SqlType == kind && (kind == SQL_SET_SCHEMA || kind == SQL_SET_TRANSACTION_TIMEOUT);
    const bool sameObject = old && m && old->SqlObjectName && m->SqlObjectName &&
                            !strcasecmp(old->SqlObjectName, m->SqlObjectName);
    if (sameKind || sameObject) {
      Query* gone = *at;
      *at = gone->pNextContext;
      gone->pNextContext = nullptr;
      QueryFreeQuery(gone, 0);
      break;
    }
  }
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessAddNewContexQuery() End:");
  return 0;
}

int SessRunContexQueries(Sess* s, ExecTx* ex) {
  LogTrace(TRACE_ENTRY, "SessRunContexQueries(pSess = %p, pExecTx = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(ex));
  int run = 0;
  SessLock(s);
  Query* q = s->pContextQueries;
  SessUnlock(s);
  while (q) {
    SessLock(s);
    Query* next = q->pNextContext;
    SessUnlock(s);
    MsgCon* m = q->pContextMsg;
    if (m) {
      MsgConClearEx(m, 1);
      if (ExecutorSendReceive(ex, m) <= 0) {
        LogTrace(TRACE_EXIT, "SessRunContexQueries() End: QueriesRun = %d", -1);
        return -1;
      }
      if (m->ServerReturnCode < 0) {
        // Refused by this engine: dropped, never replayed again.
        SessLock(s);
        for (Query** at = &s->pContextQueries; *at; at = &(*at)->pNextContext) {
          if (*at == q) {
            *at = q->pNextContext;
            q->pNextContext = nullptr;
            QueryFreeQuery(q, 0);
            break;
          }
        }
        SessUnlock(s);
      } else {
        ++run;
      }
      MsgConClearEx(m, 1);
    }
    q = next;
  }
  LogTrace(TRACE_EXIT, "SessRunContexQueries() End: QueriesRun = %d", run);
  return run;
}

// ---------------------------------------------------------------- non-persistent changes

void SessAddNewSessionChangesStatement(Sess* s, St* st) {
  LogTrace(TRACE_ENTRY, "SessAddNewSessionChangesStatement(pSess = %p, pSt = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(st));
  SessLock(s);
  ++s->NbChangesPending;
  if (cvt->KeepDMLStatementHistory && !st->InChangeList) {
    st->InChangeList = 1;
    if (st->pQuery) QueryUseQuery(st->pQuery, 0);
    st->pNextChange = s->pPendingChanges;
    s->pPendingChanges = st;
  }
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessAddNewSessionChangesStatement() End:");
}

int SessFindBoundServer(Sess* s, int* serverId) {
  *serverId = -1;
  if (!cvt->BoundUsers) return 0;
  int kind;
  const char* name = changeName(s, &kind);
  for (int n = 0; n < kMaxServers; ++n) {
    Svrlst& slot = cvt->Svrlst[n];
    if (slot.Svr_Id == -1) continue;
    MutexGuard hold(&slot.SvrMutex);
    if (SlotContext* c = findContext(slot, name, kind)) {
      c->LastUse = SkarNow();
      *serverId = n;
      return 1;
    }
  }
  return 0;
}

int SessCommitSessionChangesStatement(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessCommitSessionChangesStatement(pSess = %p) Start:", static_cast<void*>(s));
  SessLock(s);
  ExecTx* ex = s->pExecTx;
  if (!ex || ex->TxType != TX_UPDATE || !validSlot(ex->svrid)) {
    std::printf("ASSERT SessCommitSessionChangesStatement() invalid state: pExec=%p, TxType = %d\n",
                static_cast<void*>(ex), ex ? ex->TxType : -1);
    SessUnlock(s);
    return 0;
  }
  Svrlst& slot = cvt->Svrlst[ex->svrid];
  {
    MutexGuard hold(&slot.SvrMutex);
    if (s->NbChangesPending != 0) {
      s->NbChangesCommitted += s->NbChangesPending;
      bool listed = false;
      for (Sess* b = slot.BoundSessList; b; b = b->pNextBoundSess) listed = listed || b == s;
      if (!listed) {
        s->pNextBoundSess = slot.BoundSessList;
        slot.BoundSessList = s;
      }
      s->BoundServerId = ex->svrid;
      s->BoundServerGeneration = slot.Generation;
      if (St* last = s->pPendingChanges) {
        for (St* st = last; st; st = st->pNextChange) {
          st->InChangeList = 0;
          last = st;
        }
        last->pNextChange = slot.CommittedNpList;
        slot.CommittedNpList = s->pPendingChanges;
      }
      s->NbChangesPending = 0;
      s->pPendingChanges = nullptr;
      int kind;
      const char* name = changeName(s, &kind);
      if (SlotContext* c = findContext(slot, name, kind)) {
        c->LastUse = SkarNow();
      } else if (auto* fresh = static_cast<SlotContext*>(std::calloc(1, sizeof(SlotContext)))) {
        fresh->Name = strdup(name);
        fresh->Kind = kind;
        fresh->LastUse = SkarNow();
        fresh->next = slot.ContextList;
        slot.ContextList = fresh;
      }
    }
  }
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessCommitSessionChangesStatement() End:");
  return 0;
}

void SlotFreeContexts(int n) { freeContexts(cvt->Svrlst[n]); }

time_t SlotBoundContextAge(int n) {
  Svrlst& slot = cvt->Svrlst[n];
  MutexGuard hold(&slot.SvrMutex);
  if (!slot.BoundSessList || slot.BoundSessList->NPUPrivate) return 0;
  time_t newest = 0;
  for (const SlotContext* c = slot.ContextList; c; c = c->next)
    if (c->LastUse > newest) newest = c->LastUse;
  return newest;
}

int BoundSessionNewestActivity(int n, time_t* newest) {
  Svrlst& slot = cvt->Svrlst[n];
  MutexGuard hold(&slot.SvrMutex);
  *newest = 0;
  for (const Sess* b = slot.BoundSessList; b; b = b->pNextBoundSess)
    if (b->LastActivity > *newest) *newest = b->LastActivity;
  return slot.BoundSessList ? 1 : 0;
}

void SlotClearSessionBindings(int n) {
  Svrlst& slot = cvt->Svrlst[n];
  MutexGuard hold(&slot.SvrMutex);
  for (Sess* b = slot.BoundSessList; b;) {
    Sess* next = b->pNextBoundSess;
    unbindSession(b);
    b->pNextBoundSess = nullptr;
    b = next;
  }
  slot.BoundSessList = nullptr;
  releaseCommitted(slot, [](const St*) { return true; });
  freeContexts(slot);
}

void RemoveServerContexts(const char* name, int kind, int recycle) {
  for (int n = 0; n < kMaxServers; ++n) {
    Svrlst& slot = cvt->Svrlst[n];
    if (slot.Svr_Id == -1) continue;
    MutexGuard hold(&slot.SvrMutex);
    auto matches = [&](const Sess* b) {
      return kind == 1 ? sameName(b->ContextName, name) : (!b->ContextName && sameName(userOf(b), name));
    };
    Sess** at = &slot.BoundSessList;
    bool recycled = false;
    while (*at) {
      Sess* b = *at;
      if (!matches(b)) {
        at = &b->pNextBoundSess;
        continue;
      }
      releaseCommitted(slot, [b](const St* st) { return st->pSess == b; });
      unbindSession(b);
      *at = b->pNextBoundSess;
      b->pNextBoundSess = nullptr;
      if (recycle && b->NPUPrivate && !recycled) {
        recycled = true;
        slot.Svr_Version = -1;
        SETCVTSTATUS(STATUS_REFRESH, 0, 0, 0);
      }
    }
    for (SlotContext** c = &slot.ContextList; *c; c = &(*c)->next) {
      if ((*c)->Kind == kind && sameName((*c)->Name, name)) {
        SlotContext* gone = *c;
        *c = gone->next;
        std::free(gone->Name);
        std::free(gone);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- own commands 60-69

namespace {

BoundUser* findUser(const char* name, int isContext) {
  for (BoundUser* u = cvt->BoundUsers; u; u = u->Next)
    if (u->IsContext == isContext && sameName(u->Name, name)) return u;
  return nullptr;
}

// Adds the user or context to the list: the reply text.
std::string addToList(const char* name, int isContext) {
  MutexGuard hold(&cvt->BoundUsersMutex);
  const char* what = isContext ? "Context" : "User";
  char text[400];
  if (findUser(name, isContext)) {
    std::snprintf(text, sizeof text, isContext ? "%s %.255s previously created is now associated." : "%s %.255s is already in the list.", what, name);
    return text;
  }
  auto* u = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
  char* copy = u ? strdup(name) : nullptr;
  if (!copy) {
    std::free(u);
    return "Memory problem, please retry.";
  }
  u->Name = copy;
  u->IsContext = isContext;
  u->Next = cvt->BoundUsers;
  cvt->BoundUsers = u;
  std::snprintf(text, sizeof text, isContext ? "%s %.255s was created and added to the list." : "%s %.255s was added to the list.", what, name);
  return text;
}

std::string removeFromList(const char* name, int isContext) {
  RemoveServerContexts(name, isContext, 1);
  bool found = false;
  {
    MutexGuard hold(&cvt->BoundUsersMutex);
    for (BoundUser** at = &cvt->BoundUsers; *at; at = &(*at)->Next) {
      if ((*at)->IsContext == isContext && sameName((*at)->Name, name)) {
        BoundUser* gone = *at;
        *at = gone->Next;
        std::free(gone->Name);
        std::free(gone);
        found = true;
        break;
      }
    }
  }
  if (found && isContext) {
    // Every session of that context loses it.
    SessListLock();
    for (Sess* o = SessListHead(); o; o = reinterpret_cast<Sess*>(o->link.Next)) {
      SessLock(o);
      if (sameName(o->ContextName, name)) {
        std::free(o->OldContextName);
        o->OldContextName = o->ContextName;
        o->ContextName = nullptr;
      }
      SessUnlock(o);
    }
    SessListUnlock();
  }
  const char* what = isContext ? "Context" : "User";
  char text[400];
  std::snprintf(text, sizeof text, found ? "%s %.255s was unbound and removed from the Non-persistent User List."
                                         : "%s %.255s is not in the list.", what, name);
  return text;
}

std::string statusText(Sess* s) {
  std::string t;
  switch (cvt->RunMode) {
    case RUNMODE_READONLY: t = "Runmode is ReadOnly."; break;
    case RUNMODE_PRIVATEUPDATE: t = "Runmode is PrivateUpdate."; break;
    case RUNMODE_ODDB: t = "Runmode is ODDB."; break;
    default: t = "Runmode is PublicUpdate"; break;
  }
  if (cvt->RunMode == RUNMODE_ODDB) {
    if (!s->pCon || !s->pCon->pDBInstance) {
      t += "This session is not on an ODDB server.";
    } else {
      int updatable = 0, server = -1;
      OddbConnectionState(s->pCon->pDBInstance, &updatable, &server);
      t += "This session is on an ODDB server.";
      t += OddbConnectionShared(s->pCon->pDBInstance) ? "(Shared, " : "(Non-shared, ";
      t += updatable ? "updatable)" : "read-only)";
    }
  }
  if (cvt->RunMode == RUNMODE_PUBLICUPDATE) {
    char* exclusive = SessGetUpdateLockUser();
    t += exclusive ? std::string(" exclusive to ") + exclusive + "." : ".";
    std::free(exclusive);
  }
  if (cvt->BoundUsers) {
    int kind;
    const char* name = changeName(s, &kind);
    t += kind ? " Context " : " User ";
    t += name;
    int bound = -1;
    if (s->NbChangesCommitted > 0 || SessFindBoundServer(s, &bound)) {
      if (bound < 0) SessFindBoundServer(s, &bound);
      t += " has Non-persistent changes and is ";
      t += bound >= 0 ? "bound to server " + std::to_string(bound) + "." : std::string("not bound to a server.");
    } else {
      t += " does not have Non-persistent changes.";
    }
  }
  return t;
}

}  // namespace

int SessOwnContextCommand(Sess* s, MsgCon* msg) {
  const int kind = msg->SqlType;
  if (SessFakeStatement(s, kind, -1, msg->pSqlStr ? msg->pSqlStr : "", "") != 0) return 0;
  const char* operand = msg->SqlObjectName && msg->SqlObjectName[0] ? msg->SqlObjectName : nullptr;
  const bool oddb = cvt->RunMode == RUNMODE_ODDB;
  auto privileged = [&] { return SessGetPrivilege(s, msg) >= 1; };
  switch (kind) {
    case SQL_NON_PERSISTENT:
    case SQL_NORMAL:
    case SQL_UNBIND: {
      const char* name = operand ? operand : userOf(s);
      if (strcasecmp(name, userOf(s)) != 0 && !privileged()) {
        MsgCreateServerError(msg, 12);
        break;
      }
      if (oddb) {
        MsgCreateServerError(msg, 35);
      } else if (kind == SQL_NON_PERSISTENT) {
        replyText(msg, addToList(name, 0));
      } else if (kind == SQL_NORMAL) {
        replyText(msg, removeFromList(name, 0));
      } else {
        RemoveServerContexts(name, 0, 0);
        MsgCreateServerRetOk(msg, "", "");
      }
      break;
    }
    case SQL_SET_CONTEXT:
    case SQL_SET_CONTEXT_TEMPORARY:
    case SQL_SET_CONTEXT_PRIVATE: {
      if (s->ContextName) {
        MsgCreateServerError(msg, 34);
        break;
      }
      char* copy = strdup(operand ? operand : "");
      if (!copy) {
        replyText(msg, "Memory problem, please retry.");
        break;
      }
      SessLock(s);
      std::free(s->OldContextName);
      s->OldContextName = nullptr;
      s->ContextName = copy;
      if (kind != SQL_SET_CONTEXT) s->NPUContext = 1;
      if (kind == SQL_SET_CONTEXT_PRIVATE) s->NPUPrivate = 1;
      SessUnlock(s);
      if (oddb)
        MsgCreateServerError(msg, 35);
      else
        replyText(msg, addToList(copy, 1));
      break;
    }
    case SQL_DROP_CONTEXT: {
      const char* name = operand ? operand : s->ContextName ? s->ContextName : "NO_DEFINED_CONTEXT_ID_FOR_THIS_SESSION";
      if (operand && !sameName(operand, s->ContextName) && !privileged()) {
        MsgCreateServerError(msg, 12);
        break;
      }
      std::string copy = name;
      if (oddb)
        MsgCreateServerError(msg, 35);
      else
        replyText(msg, removeFromList(copy.c_str(), 1));
      break;
    }
    case SQL_UNBIND_CONTEXT: {
      const char* name = operand ? operand : s->ContextName;
      if (!name) {
        MsgCreateServerRetOk(msg, "", "");
        break;
      }
      if (operand && !sameName(operand, s->ContextName) && !privileged()) {
        MsgCreateServerError(msg, 12);
        break;
      }
      if (oddb) {
        MsgCreateServerError(msg, 35);
      } else {
        RemoveServerContexts(name, 1, 0);
        MsgCreateServerRetOk(msg, "", "");
      }
      break;
    }
    case SQL_REFRESH_USER_LIST:
      if (!privileged()) {
        MsgCreateServerError(msg, 12);
      } else if (oddb) {
        MsgCreateServerError(msg, 35);
      } else {
        char* error = nullptr;
        ReadNonPersistentChangeUsers(nullptr, nullptr, &error);
        std::free(error);
        MsgCreateServerRetOk(msg, nullptr, nullptr);
      }
      break;
    case SQL_UPDATE_STATUS:
      replyText(msg, statusText(s));
      break;
    default:
      SessEndFakeStatement(s, msg, nullptr);
      return 0;
  }
  SessEndFakeStatement(s, msg, nullptr);
  return 1;
}

void SessDropContext(Sess* s) {
  if (!s->NPUContext) return;
  s->NPUContext = 0;
  MsgCon* m = MsgConNew(3, 0);
  if (!m) return;
  QueryValues previous{};
  const char* text = s->NPUPrivate ? "Alter Session Drop Context; -- NPU was PRIVATE"
                                   : "Alter Session Drop Context; -- NPU was TEMPORARY";
  if (MsgCreateClientExecCommand(m, text, &previous)) {
    m->SqlType = SQL_DROP_CONTEXT;
    std::free(m->SqlObjectName);
    m->SqlObjectName = s->ContextName ? strdup(s->ContextName) : nullptr;
    SessProcessOwnCommand(s, m);
  }
  MsgConFreeThis(m);
}

// ---------------------------------------------------------------- kill and cancel

int SessCancelOnEngine(Sess* s, Query* q) {
  LogTrace(TRACE_ENTRY, "SessCancelOnEngine(pSess = %p, pQuery = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(q));
  St* st = statementOf(q);
  ExecTx* ex = st ? st->pExecTx : nullptr;
  if (!ex || SessIsRefusal(ex) || !validSlot(ex->svrid)) {
    LogTrace(TRACE_EXIT, "SessCancelOnEngine() End: rc = 0");
    return 0;
  }
  // From the executor's own address: the engine serves a cancel only from
  // its session's peer.
  sockaddr_in local{};
  socklen_t n = sizeof local;
  uint32_t from = 0;
  if (ex->Sock.Socket >= 0 && getsockname(ex->Sock.Socket, reinterpret_cast<sockaddr*>(&local), &n) == 0)
    from = local.sin_addr.s_addr;
  ExecTx* cancel = ExecutorGetHardTx(ex->svrid, ex->ClientComVersion ? ex->ClientComVersion : 3, from);
  if (!cancel) return 0;
  MsgCon* m = MsgConNew(cancel->ClientComVersion, 0);
  int accepted = 0;
  if (m && MsgCreateApiCancel(m, ex->ServerRcp, q->ServerQueryId))
    accepted = ExecutorSendReceive(cancel, m) > 0 && m->ServerReturnCode >= 0;
  MsgConFreeThis(m);
  if (cancel->Sock.Socket >= 0) SockCloseSock(&cancel->Sock);
  ExecutorFreeTx(cancel);
  LogTrace(TRACE_EXIT, "SessCancelOnEngine() End: rc = %d", accepted);
  return accepted;
}

int SessKillStatement(uint32_t statementId, Con* caller) {
  LogTrace(TRACE_ENTRY, "SessKillStatement(StatementId = %u) Start:", statementId);
  int canKill = 0;
  Sess* found = nullptr;
  Query* query = nullptr;
  St* st = nullptr;
  SessListLock();
  for (Sess* s = SessListHead(); s && !found; s = reinterpret_cast<Sess*>(s->link.Next)) {
    SessLock(s);
    for (Query* q = s->pOpenQueries; q && !found; q = q->pNextOpen) {
      for (St* x = q->pSt; x; x = x->pNextSt) {
        if (x->StatementId == statementId) {
          found = s;
          query = q;
          st = x;
          break;
        }
      }
    }
    if (!found) SessUnlock(s);
  }
  if (!found) {
    SessListUnlock();
    LogTrace(TRACE_EXIT, "SessKillStatement() End: CanKill = %d", 0);
    return 0;
  }
  Sess* s = found;
  const bool allowed = !caller || caller->Privilege >= 1 || sameName(caller->User, userOf(s));
  if (s->KillState != 0 || !allowed) {
    SessUnlock(s);
    SessListUnlock();
    LogTrace(TRACE_EXIT, "SessKillStatement() End: CanKill = %d", 0);
    return 0;
  }
  SessKillLock(s);
  ExecTx* ex = st->pExecTx && !SessIsRefusal(st->pExecTx) ? st->pExecTx : nullptr;
  Target target;
  bool grace = false;
  if (ex) target = {ex->svrid, ex->TxType};
  if (!s->InGetExec) {
    SessMemLock(s);
    s->KillState = 1;
    SessMemUnlock(s);
    if (st->SqlType == SQL_BULK_LOAD && s->pLoadExec) {
      ExecutorFreeTxEx(s->pLoadExec, 0, 1);
      st->Status = ST_KILLED;
      canKill = 1;
    } else if ((st->Status == ST_FETCHING || st->Status == ST_PREPARED) && ex) {
      if (MsgCon* end = s->pLoginMsg ? MsgConCopyMsgCon(s->pLoginMsg, 1) : nullptr) {
        MsgConReplaceCommand(end, 1);
        MsgSetClientQueryId(end, query->ServerQueryId);
        ExecutorSendReceive(ex, end);
        MsgConFreeThis(end);
      }
      if (st->Status == ST_FETCHING) ExecutorEndFetch(ex, 0);
      ExecTx* kept = ExecutorFreeTxEx(ex, 0, 1);
      if (s->pExecTx == ex && !kept) s->pExecTx = nullptr;
      st->Status = ST_KILLED;
      canKill = 1;
    }
  } else if (st->SqlType == SQL_BULK_LOAD) {
    s->KillState = 1;
    st->Status = ST_KILLED;
  } else if (ex && (st->Status == ST_RUNNING || st->Status == ST_FETCHING)) {
    s->KillState = 1;
    canKill = 1;
    if (!s->ReplyReceived) {
      if (SessCancelOnEngine(s, query)) {
        grace = true;
      } else if (cvt->CorvanedUpdateId != -1 && target.txType == TX_UPDATE) {
        s->KillState = 0;
        canKill = 0;
      } else if (st->Status != ST_FETCHING) {
        killEngine(target.svrid);
      }
    }
  }
  SessUnlock(s);
  SessListUnlock();
  if (grace) graceKill(s, target);
  SessKillUnlock(s);
  LogTrace(TRACE_EXIT, "SessKillStatement() End: CanKill = %d", canKill);
  return canKill;
}

int SessCancelQuery(int receipt, int queryId, int isClient) {
  LogTrace(TRACE_ENTRY, "SessCancelQuery(Receip = %d, QueryId = %d, IsClient = %d) Start:", receipt, queryId, isClient);
  int canKill = 0;
  Sess* s = nullptr;
  // The receipt is the connection's cancel key (a listing number finds nothing).
  SessListLock();
  ConListLock();
  Con* c = receipt ? ConFindByCancelKey(receipt) : nullptr;
  ConListUnlock();
  for (Sess* x = SessListHead(); x && c; x = reinterpret_cast<Sess*>(x->link.Next))
    if (x->pCon == c && x->IsOpen) s = x;
  if (!s) {
    SessListUnlock();
    LogTrace(TRACE_EXIT, "SessCancelQuery() End: CanKill = %d", 0);
    return 0;
  }
  SessLock(s);
  SessKillLock(s);
  bool grace = false;
  Target target;
  if (s->KillState == 0 && s->InGetExec) {
    Query* q = queryId == 10000 ? s->pNewestQuery : nullptr;
    for (Query* o = s->pOpenQueries; o && !q; o = o->pNextOpen)
      if (o->ClientQueryId == queryId) q = o;
    St* st = statementOf(q);
    ExecTx* ex = st && st->pExecTx && !SessIsRefusal(st->pExecTx) ? st->pExecTx : nullptr;
    s->KillState = 2;
    if (ex && st->Status == ST_RUNNING) {
      target = {ex->svrid, ex->TxType};
      if (s->ReplyReceived) {
        canKill = 1;
      } else if (SessCancelOnEngine(s, q)) {
        grace = true;
        canKill = 1;
      } else if (cvt->CorvanedUpdateId != -1 && target.txType == TX_UPDATE) {
        canKill = 0;
      } else {
        killEngine(target.svrid);
        canKill = 1;
      }
    }
  }
  SessUnlock(s);
  SessListUnlock();
  if (grace) graceKill(s, target);
  SessKillUnlock(s);
  LogTrace(TRACE_EXIT, "SessCancelQuery() End: CanKill = %d", canKill);
  return canKill;
}

void SessAbortOnClientLoss(Sess* s, ExecTx* ex, MsgCon* msg) {
  const int command = msg->ClientMsgQv.iCommand;
  if (command != 23 && command != 24 && command != 59) return;
  s->InRequest = 0;
  St* current = s->pCurQuery ? s->pCurQuery->pSt : nullptr;
  if (s->KillState == 0 && !(current && current->Status == ST_KILLED)) {
    SessKillLock(s);
    if (s->InGetExec && current && current->pExecTx == ex) SessCancelOnEngine(s, s->pCurQuery);
    SessKillUnlock(s);
  }
  pollfd p{ex->Sock.Socket, POLLIN, 0};
  const bool updateEngine = ex->svrid == cvt->CorvanedUpdateId;
  if (cvt->SQLHardKillGracePeriod != 0 && !updateEngine) {
    if (poll(&p, 1, cvt->SQLHardKillGracePeriod * 1000) <= 0) ExecutorKillServer(ex);
  } else {
    poll(&p, 1, -1);
  }
}
