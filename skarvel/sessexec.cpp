// Session executors and transactions: which executor a request of a
// session takes (reused, new, or a refusal), the replay of the login,
// status and open-database messages on a new engine connection, the move
// to a bigger engine, commit and rollback, and the privilege through an
// engine.
#include <strings.h>

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/loginrelay.h"
#include "skarvel/logger.h"
#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

// Refusal markers: never sent on, released or given a receipt (each one a
// static executor, marked so by `SessInitRefusals`).
ExecTx kMarkers[9];
ExecTx& kReadOnly = kMarkers[0];
ExecTx& kPrivateNoCommit = kMarkers[1];
ExecTx& kBoundElsewhere = kMarkers[2];
ExecTx& kOddbNotFound = kMarkers[3];
ExecTx& kOddbCannotStart = kMarkers[4];
ExecTx& kOddbNoSubclass = kMarkers[5];
ExecTx& kOddbCache = kMarkers[6];
ExecTx& kOddbTerminated = kMarkers[7];
ExecTx& kDatabaseLocked = kMarkers[8];

bool isUpdateEngine(const ExecTx* ex) { return ex && ex->svrid >= 0 && ex->svrid == cvt->CorvanedUpdateId; }
bool onDemand(const Sess* s) { return s->pCon && s->pCon->pDBInstance; }
const char* userOf(const Sess* s) { return s->pCon && s->pCon->User ? s->pCon->User : ""; }

// The session's non-persistent change properties: 2 a private context, 1
// a user or context of the list, 0 none.
int npuProperties(const Sess* s) {
  if (!cvt->BoundUsers) return 0;
  MutexGuard hold(&cvt->BoundUsersMutex);
  const bool context = s->ContextName != nullptr;
  const char* name = context ? s->ContextName : userOf(s);
  for (const BoundUser* u = cvt->BoundUsers; u; u = u->Next)
    if (u->IsContext == (context ? 1 : 0) && u->Name && !strcasecmp(u->Name, name)) return s->NPUPrivate ? 2 : 1;
  return 0;
}

void setInGetExec(Sess* s, int value) {
  SessKillLock(s);
  s->InGetExec = value;
  s->InRequest = value;
  SessKillUnlock(s);
}

// Every use of the session's executor released (session lock taken).
void releaseAll(Sess* s) {
  SessLock(s);
  while (s->pExecTx) s->pExecTx = ExecutorFreeTx(s->pExecTx);
  s->ExclusiveIsolation = 0;
  SessUnlock(s);
}

void releaseLoad(Sess* s) {
  if (!s->pLoadExec) return;
  ExecTx* load = s->pLoadExec;
  s->pLoadExec = nullptr;
  SessFreeExecutor(s, load);
}

// The executor can take this request again.
bool reusable(const ExecTx* ex, int txType) {
  if (ex->Sock.Socket < 0) return false;  // the engine closed it
  const int reason = ex->FailReason;
  if (reason != 0 && reason != FAIL_EXCLUSIVE) return false;
  switch (ex->TxType) {
    case TX_UPDATE:
    case TX_LOAD: return true;
    case TX_QUERY: return txType != TX_UPDATE;
    default: return txType == TX_SESSION;
  }
}

// Sends one kept message on a new executor: false on a failed send or a
// negative code.
bool replay(ExecTx* ex, MsgCon* m) {
  MsgConClearEx(m, 1);
  bool ok = ExecutorSendReceive(ex, m) > 0 && m->ServerReturnCode >= 0;
  MsgConClearEx(m, 1);
  return ok;
}

}  // namespace

void SessInitRefusals() {
  for (ExecTx& m : kMarkers) m.StaticExecutor = 1;
}

int SessIsRefusal(const ExecTx* ex) {
  for (const ExecTx& m : kMarkers)
    if (ex == &m) return 1;
  return 0;
}

int SessReplyRefusal(Sess* s, ExecTx** ex, MsgCon* msg) {
  const ExecTx* m = *ex;
  if (!SessIsRefusal(m)) return 0;
  if (m == &kReadOnly) MsgCreateServerError(msg, 0);
  if (m == &kPrivateNoCommit) MsgCreateServerError(msg, 3);
  if (m == &kBoundElsewhere) {
    SessRollback(s, msg, 1);
    MsgCreateServerError(msg, 26);
  }
  if (m == &kOddbNotFound) MsgCreateServerError(msg, 30);
  if (m == &kOddbCannotStart) MsgCreateServerError(msg, 31);
  if (m == &kOddbNoSubclass) MsgCreateServerError(msg, 32);
  if (m == &kOddbCache) MsgCreateServerError(msg, 36);
  if (m == &kOddbTerminated) MsgCreateServerError(msg, 33);
  if (m == &kDatabaseLocked) {
    if (msg->SqlType == SQL_SET_TRANSACTION)
      MsgCreateServerRetOkEx(msg, "Database instance is locked", "", -292);
    else
      MsgCreateServerError(msg, 16);
  }
  return 1;
}

int SessConnectExecutor(Sess* s, ExecTx* ex) {
  LogTrace(TRACE_ENTRY, "SessConnectExecutor(pSess = %d, pExecTx = %d) Start:", s->SessionId, ex->svrid);
  int sent = 1;
  if (s->pLoginMsg) {
    MsgCon* login = s->pLoginMsg;
    MsgConClearEx(login, 1);
    if (SessRewriteLogin(login, s->pCon, ex->Token) != 0 || ExecutorSendReceive(ex, login) <= 0 ||
        login->ServerReturnCode < 0) {
      sent = 0;
    } else {
      ExecutorSetServerRcp(ex, static_cast<int>(MsgConGetLong1(login, 1)));
      MsgConClearEx(login, 1);
      for (MsgCon* kept : {s->pStatusMsg, s->pOpenDbMsg}) {
        if (!kept) continue;
        if (!replay(ex, kept)) {
          sent = 0;
          break;
        }
        ++sent;
      }
    }
  }
  LogTrace(TRACE_EXIT, "SessConnectExecutor() End: NbCommand = %d", sent);
  return sent;
}

int SessRewriteLogin(MsgCon* login, Con* c, const char* token) {
  if (!c) return -1;
  char user[kLoginUserText];
  uint8_t blocks[3 * kLoginBlock];
  int notices = static_cast<int>(login->ClientMsgQv.engine_notices);
  int n = MsgConReplaceUserPasswd(user, blocks, &notices, login->ClientComVersion, login->bSwap, c->IsOSUser,
                                  c->User, c->User2, c->Domain, c->Extra, c->Passwd, c->PasswdLen, c->Passwd2,
                                  c->Passwd2Len, c->NewPasswd, c->NewPasswdLen, cvt->Connection, token);
  if (n < 0) return -1;
  QueryValues qv = login->ClientMsgQv;
  qv.pcString2 = user;
  qv.engine_notices = notices;
  qv.pvData2 = n > 0 ? blocks : nullptr;
  qv.iData2Size = n;
  int size = 0;
  int rc = MsgPacketSize(&qv, &size, 0, login->ClientComVersion);
  auto* packet = rc == 0 && size > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))) : nullptr;
  if (packet) MsgPackQv(packet, size, &qv, 0, login->bSwap, login->ClientComVersion);
  explicit_bzero(blocks, sizeof blocks);
  explicit_bzero(user, sizeof user);
  if (!packet) return -1;
  MsgConClearEx(login, 0);
  MsgConSetClientMsg(login, packet, size, 0);
  return 0;
}

ExecTx* SessGetExecutor(Sess* s, int txType) {
  LogTrace(TRACE_ENTRY, "SessGetExecutor(pSess = %p, TxType = %d) Start:", static_cast<void*>(s), txType);
  SessLock(s);
  setInGetExec(s, 1);
  s->pCurQuery = nullptr;
  SessUnlock(s);
  ExecTx* result = nullptr;
  int bound = -1;
  int npu = 0;
  bool decided = false;
  if (onDemand(s)) {
    int updatable = 0, server = -1;
    int state = OddbConnectionState(s->pCon->pDBInstance, &updatable, &server);
    if ((txType == TX_UPDATE || txType == TX_LOAD) && !updatable) {
      result = &kReadOnly;
      decided = true;
    } else if (state == 5) {
      bound = server;
      OddbCountRequest(s->pCon->pDBInstance);
    } else if (state >= 1 && state <= 6 && state != 5) {
      ExecTx* markers[] = {nullptr, &kOddbNotFound, &kOddbCannotStart, &kOddbNoSubclass, &kOddbCache, nullptr,
                           &kOddbTerminated};
      result = markers[state];
      decided = true;
    }
  } else {
    SessFindBoundServer(s, &bound);
    npu = npuProperties(s);
  }
  if (!decided && bound != -1) {
    LogTrace(TRACE_DETAIL, "SessGetExecutor Shortcut, this User is Bound on serverid %d.", bound);
    SessLock(s);
    if (s->pExecTx) {
      if (s->pExecTx->svrid == bound || isUpdateEngine(s->pExecTx)) {
        ExecutorUseTx(s->pExecTx);
        result = s->pExecTx;
      } else {
        result = &kBoundElsewhere;
      }
      decided = true;
    }
    SessUnlock(s);
  }
  if (!decided && s->ExclusiveIsolation && s->pExecTx) {
    LogTrace(TRACE_DETAIL, "SessGetExecutor Shortcut, this session is in exclusive isolation level on the server.");
    SessLock(s);
    ExecutorUseTx(s->pExecTx);
    result = s->pExecTx;
    SessUnlock(s);
    decided = true;
  }
  if (!decided) {
    if (s->pLoginMsg) MsgConClearEx(s->pLoginMsg, 1);
    const int u = cvt->CorvanedUpdateId;
    auto updateRefreshing = [u] { return u != -1 && cvt->Svrlst[u].Svr_Status == SVR_REFRESH; };
    if (txType == TX_UPDATE)
      while (SessUpdateLockInProgress() || cvt->InKeepChange || updateRefreshing()) SkarSleepMs(1000);
    std::unique_ptr<char, decltype(&std::free)> exclusiveHeld(SessGetUpdateLockUser(), &std::free);
    const char* exclusiveUser = exclusiveHeld.get();
    if (u == -1 && (txType == TX_UPDATE || txType == TX_LOAD) && cvt->RunMode != RUNMODE_PRIVATEUPDATE &&
        !onDemand(s)) {
      result = &kReadOnly;
      decided = true;
    } else if (u == -1 && txType == TX_LOAD && bound == -1 && !npu && !onDemand(s)) {
      result = &kPrivateNoCommit;
      decided = true;
    } else if (exclusiveUser && (txType == TX_UPDATE || txType == TX_LOAD) && !npu && !onDemand(s) &&
               strcasecmp(userOf(s), exclusiveUser) != 0 && strcasecmp(userOf(s), "DBA") != 0) {
      result = &kDatabaseLocked;
      decided = true;
    }
    if (!decided) {
      if (txType == TX_LOAD) txType = TX_UPDATE;
      if (exclusiveUser && !onDemand(s) && !strcasecmp(userOf(s), exclusiveUser)) txType = TX_UPDATE;
      if (txType == TX_UPDATE && !onDemand(s) && SessKeepChangeInProgress(s)) {
        while (SessKeepChangeInProgress(s) || updateRefreshing()) SkarSleepMs(500);
        SkarSleepMs(1000);
      }
      while (updateRefreshing()) SkarSleepMs(500);
      SessLock(s);
      ExecTx* current = s->pExecTx;
      bool fresh = false;
      if (current && reusable(current, txType)) {
        ExecutorUseTx(current);
        result = current;
      } else {
        if (current && current->TxType == TX_UPDATE && current->FailReason != 0 && current->FailReason != FAIL_EXCLUSIVE)
          s->pExecTx = current = ExecutorFreeTx(current);
        fresh = true;
      }
      SessUnlock(s);
      if (fresh) {
        ExecTx* ex = ExecutorGetConnectedTx(s, txType, npu, bound);
        SessLock(s);
        s->pPossibleExec = nullptr;
        if (ex) s->pExecTx = ex;
        SessUnlock(s);
        if (ex && s->pLoginMsg && (SessRunContexQueries(s, ex) < 0 || SessSetTimeOut(s) < 0)) {
          SessFreeExecutor(s, ex);
          ex = nullptr;
        }
        if (ex) {
          ExecutorSetSetupTime(ex);
          if (ex->TxType == TX_UPDATE) ++ex->UsageCount;  // kept until commit or rollback
        }
        result = ex;
        if (!ex && s->pLoginMsg && s->pLoginMsg->ServerReturnCode == -292) result = &kDatabaseLocked;
      }
    }
  }
  setInGetExec(s, 0);
  SessLock(s);
  s->pCurQuery = nullptr;
  SessUnlock(s);
  LogTrace(TRACE_EXIT, "SessGetExecutor() End: ExecTx = %p", static_cast<void*>(result));
  return result;
}

int SessSetTimeOut(Sess* s) {
  LogTrace(TRACE_ENTRY, "SessSetTimeOut(pSess = %p) Start:", static_cast<void*>(s));
  ExecTx* ex = s->pExecTx;
  if (!ex) return 0;
  int timeout = ExecutorGetTimeOut(ex);
  if (s->TxTimeOut && s->TxTimeOut < timeout) timeout = s->TxTimeOut;
  int result = 0;
  if ((s->IsV3Login && !s->pOpenDbMsg) || timeout == 0 || !s->pLoginMsg) {
    result = 0;
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "SET TRANSACTION TIMEOUT %d;", timeout);
    MsgCon* m = MsgConNew(s->pLoginMsg->ClientComVersion, s->pLoginMsg->bSwap);
    if (!m || !MsgCreateClientExecCommand(m, text, &s->pLoginMsg->ClientMsgQv))
      result = -1;
    else
      result = ExecutorSendReceive(ex, m) > 0 ? timeout : -1;
    MsgConFreeThis(m);
  }
  LogTrace(TRACE_EXIT, "SessSetTimeOut() End: TimeOut = %d", result);
  return result;
}

int SessExecTxEx(Sess* s, ExecTx** pex, MsgCon* msg, Query* q) {
  LogTrace(TRACE_ENTRY, "SessExecTxEx(pSess = %p, pExecTx = %p, pMess = %p, pQuery = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(*pex), static_cast<void*>(msg), static_cast<void*>(q));
  ExecTx* const entry = *pex;
  SessLock(s);
  setInGetExec(s, 1);
  s->pCurQuery = q;
  SessUnlock(s);
  int received = 0;
  const bool killedStatement = q && q->pSt && q->pSt->Status == ST_KILLED;
  bool sent = false;
  if (s->KillState == 0 && !killedStatement) {
    if (SessReplyRefusal(s, pex, msg)) {
      received = 1;
    } else {
      sent = true;
      for (;;) {
        ExecTx* ex = *pex;
        ex->ConnectSec = ExecutorSeconds(q ? static_cast<int64_t>(q->StartTime) * 1000 : ex->CreationTime, SkarNowMs());
        s->ReplyReceived = 0;
        MsgConClearEx(msg, 1);
        received = ExecutorSendReceive(ex, msg);
        s->ReplyReceived = 1;
        if (received < 0) break;
        const int timeout = ExecutorGetTimeOut(ex);
        if (msg->ServerReturnCode != -169 || onDemand(s) || timeout == 0 ||
            !(s->TxTimeOut == 0 || timeout < s->TxTimeOut) || s->KillState)
          break;
        // Without a heavier class the -169 reply stands and the executor is
        // kept (the move would close it first only to find none).
        if (SERVID_VALID(ex->ServerType + 1) != ex->ServerType + 1) break;
        SessLock(s);
        if (s->pExecTx == ex) s->pExecTx = nullptr;
        if (q && q->pPrepareMsg) q->pExecTx = nullptr;
        SessUnlock(s);
        ExecTx* bigger = ExecutorGetBiggerConnectedTx(ex);
        if (s->KillState) {
          SessLock(s);
          s->pPossibleExec = nullptr;
          SessUnlock(s);
          if (bigger) ExecutorFreeTx(bigger);
          break;
        }
        if (!bigger) break;
        if (bigger->TxType == TX_UPDATE) ++bigger->UsageCount;  // kept until commit or rollback
        SessLock(s);
        s->pExecTx = bigger;
        if (q) q->pExecTx = bigger;
        s->pPossibleExec = nullptr;
        SessUnlock(s);
        if (SessRunContexQueries(s, bigger) < 0 || SessSetTimeOut(s) < 0) {
          SessFreeExecutor(s, bigger);
          if (q) q->pExecTx = nullptr;
          break;
        }
        if (q && q->pPrepareMsg) {
          MsgCon* prepare = MsgConCopyMsgCon(q->pPrepareMsg, 1);
          const bool ok = prepare && ExecutorSendReceive(bigger, prepare) > 0;
          MsgConFreeThis(prepare);
          if (!ok) {
            SessFreeExecutor(s, bigger);
            received = -1;
            break;
          }
        }
        // The old engine connection is closed: every use of it goes.
        while (ex) ex = ExecutorFreeTx(ex);
        *pex = bigger;
      }
    }
  }
  if (sent) s->InRequest = 0;
  setInGetExec(s, 0);
  SessLock(s);
  s->pCurQuery = nullptr;
  SessUnlock(s);
  s->ReplyReceived = 0;
  ExecTx* now = *pex;
  if (!SessIsRefusal(now) && now && now->Sock.Socket == -2) {
    MsgCreateServerError(msg, 25);
  } else if (killedStatement) {
    MsgCreateServerError(msg, 2);
    received = 1;
  } else if (s->KillState == 2) {
    MsgCreateServerError(msg, 1);
    received = 1;
  } else if (s->KillState == 1) {
    MsgCreateServerError(msg, 2);
    received = 1;
  } else if (s->KillState != 0) {
    received = 1;
  }
  s->KillState = 0;
  if (now != entry && now && !SessIsRefusal(now)) now->BiggerMark = 0;
  LogTrace(TRACE_EXIT, "SessExecTxEx() End: ByteSend = %d", received);
  return received;
}

int SessExecTx(Sess* s, ExecTx** pex, MsgCon* msg) { return SessExecTxEx(s, pex, msg, nullptr); }

int SessRollback(Sess* s, MsgCon* msg, int noSend) {
  LogTrace(TRACE_ENTRY, "SessRollback(pSess = %p, pMess = %p) Start:", static_cast<void*>(s), static_cast<void*>(msg));
  int received = 0;
  if (!noSend) {
    if (s->pExecTx && s->pExecTx->TxType == TX_UPDATE) {
      ExecTx* ex = s->pExecTx;
      received = SessExecTx(s, &ex, msg);
    } else {
      received = MsgCreateServerRetOk(msg, nullptr, nullptr);
    }
  }
  s->ExclusiveIsolation = 0;
  SessCloseAllQuery(s);
  releaseLoad(s);
  if (!onDemand(s)) releaseAll(s);
  LogTrace(TRACE_EXIT, "SessRollback() End: ByteRead = %d", received);
  return received;
}

int SessCommitWork(Sess* s, MsgCon* msg) {
  LogTrace(TRACE_ENTRY, "SessCommitWork(pSess = %p, pMess = %p) Start:", static_cast<void*>(s), static_cast<void*>(msg));
  int bound = -1;
  const int isBound = SessFindBoundServer(s, &bound);
  const bool npu = npuProperties(s) != 0;
  ExecTx* ex = s->pExecTx;
  int received = 0;
  bool committed = false;
  if (!ex) {
    received = MsgCreateServerRetOk(msg, nullptr, nullptr);
  } else if (isBound && ex->svrid != bound) {
    SessRollback(s, msg, 1);
    received = MsgCreateServerError(msg, 26);
  } else if (npu && isUpdateEngine(ex)) {
    SessRollback(s, msg, 1);
    received = MsgCreateServerError(msg, 28);
  } else if (!npu && cvt->CorvanedUpdateId != -1 && !isUpdateEngine(ex)) {
    SessRollback(s, msg, 1);
    received = MsgCreateServerError(msg, 27);
  } else if ((ex->TxType == TX_UPDATE && (isUpdateEngine(ex) || (npu && cvt->RunMode != RUNMODE_READONLY))) ||
             onDemand(s)) {
    ExecTx* on = ex;
    received = SessExecTx(s, &on, msg);
    committed = received > 0 && msg->ServerReturnCode >= 0;
    if (committed && !isUpdateEngine(ex) && !onDemand(s)) SessCommitSessionChangesStatement(s);
  } else {
    received = MsgCreateServerError(msg, cvt->RunMode == RUNMODE_READONLY ? 0 : 3);
  }
  s->ExclusiveIsolation = 0;
  SessCloseAllQuery(s);
  releaseLoad(s);
  if (s->pExecTx) {
    const int version = static_cast<int>(MsgConGetLong1(msg, 1));
    if (version != 0 && committed && isUpdateEngine(s->pExecTx) && !onDemand(s)) {
      cvt->Svrlst[s->pExecTx->svrid].Svr_Version = version;
      char* exclusive = SessGetUpdateLockUser();
      std::free(exclusive);
      if (!exclusive) {
        SetCvtStatusVersion(STATUS_REFRESH, version);
        for (Svrlst& slot : cvt->Svrlst) {
          if (slot.Svr_Id == -1 || slot.NodeId < 0 || cvt->Nodelst[slot.NodeId].NodeState != NODE_CONNECT) continue;
          MutexGuard hold(&slot.SvrMutex);
          // Idle engines of the old version are recycled by the loop's
          // refresh pass; stopped ones are marked here.
          if (slot.Svr_Status == SVR_STOP && !slot.IsOddb && !slot.StopOnRefresh) {
            slot.Svr_Version = -1;
            slot.Svr_Status = SVR_REFRESH;
          }
        }
      }
    }
    if (!onDemand(s)) releaseAll(s);
  }
  LogTrace(TRACE_EXIT, "SessCommitWork() End: ByteRead = %d", received);
  return received;
}

std::string SessDbaPrivilegeQuery(const char* user) {
  std::string name;
  for (const char* p = user ? user : ""; *p && name.size() < 200; ++p) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    name += c;
    if (c == '\'') name += '\'';
  }
  return "SELECT 1 FROM SYSTEM.DBAPRIVS, SYSTEM.AUTHORIZATIONS WHERE AUTHORIZATIONS.AUTHID = DBAPRIVS.GRANTEE AND "
         "AUTHORIZATIONS.NAME = '" + name + "'";
}

int SessGetPrivilege(Sess* s, MsgCon* msg) {
  if (s->Privilege != -1) return s->Privilege;
  MsgCon* m = MsgConNew(msg->ClientComVersion, msg->bSwap);
  if (!m) return -1;
  std::string name;
  for (const char* p = userOf(s); *p && name.size() < 200; ++p) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    name += c;
    if (c == '\'') name += '\'';
  }
  const std::string sql = SessDbaPrivilegeQuery(userOf(s));
  int privilege = -1;
  if (MsgCreateClientExecCommand(m, sql.c_str(), &msg->ClientMsgQv)) {
    ExecTx* ex = SessGetExecutor(s, TX_SESSION);
    if (ex) {
      if (SessReplyRefusal(s, &ex, m)) {
        privilege = 0;
      } else if (SessExecTx(s, &ex, m) <= 0) {
        privilege = 0;
      } else if (m->ServerReturnCode >= 0 && MsgConGetRSetRowCount(m) >= 1) {
        privilege = 2;
      } else if (cvt->SecurityLevel == 0) {
        privilege = 1;
      } else {
        char wanted[260];
        std::snprintf(wanted, sizeof wanted, ",%s,", name.c_str());
        privilege = cvt->SessionAdmin && std::strstr(cvt->SessionAdmin, wanted) ? 1 : 0;
      }
      if (!SessIsRefusal(ex)) SessFreeExecutor(s, ex);
    }
  }
  MsgConFreeThis(m);
  return privilege;
}
