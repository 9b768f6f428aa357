#include "skarvel/executor.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarvel/llconnection.h"
#include "skarvel/llsession.h"
#include "skarvel/logger.h"
#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/sockethelper.h"

namespace {

bool validSlot(int n) { return n >= 0 && n < kMaxServers; }

ExecTx* newExec() {
  auto* ex = static_cast<ExecTx*>(std::calloc(1, sizeof(ExecTx)));
  if (!ex) return nullptr;
  ex->svrid = -1;
  ex->ServerType = -1;
  ex->SessionId = -1;
  ex->Sock.Socket = -1;
  ex->ClientSockCon.Socket = 0;
  ex->ClientComVersion = 3;  // the manager's own exchanges
  ex->CreationTime = SkarNowMs();
  return ex;
}

void freeExec(ExecTx* ex) {
  MsgConFreeThis(ex->pSavedLogin);
  std::free(ex);
}

void closeSock(ExecTx* ex) {
  if (ex->Sock.Socket >= 0) SockCloseSock(&ex->Sock);
  ex->Sock.Socket = -1;
}

// The highest class with a running engine, not below the login class.
int heaviestClass() {
  int c = cvt->NbClass - 1 - (cvt->CorvanedUpdateId != -1 ? 1 : 0);
  while (c > cvt->LoginClassEnabled && SERVID_VALID(c) != c) --c;
  return c < 0 ? 0 : c;
}

void linkInSlot(ExecTx* ex) {
  Svrlst& s = cvt->Svrlst[ex->svrid];
  MutexGuard hold(&s.SvrMutex);
  ex->UsageCount = 1;
  ex->ServerType = s.ClassId;
  ex->next = s.ExecList;
  s.ExecList = ex;
}

// Unlinks from the slot's list (slot mutex held): false when absent.
bool unlinkFromSlot(ExecTx* ex) {
  Svrlst& s = cvt->Svrlst[ex->svrid];
  auto** at = &s.ExecList;
  for (; *at; at = &(*at)->next) {
    if (*at == ex) {
      *at = ex->next;
      ex->next = nullptr;
      return true;
    }
  }
  return false;
}

// Between requests an engine sends nothing: a readable or broken socket
// is one the engine closed (its LoginTimeout, its end).
bool closedByEngine(const ExecTx* ex) {
  pollfd p{ex->Sock.Socket, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

void setSlotRequestTime(const ExecTx* ex) {
  if (validSlot(ex->svrid)) cvt->Svrlst[ex->svrid].LastRequestTime = SkarNow();
}

// One request on the engine socket and its reply, with the streamed
// packets of command 58 relayed as they come: the reply's length, -1, or
// -2 when the client went away.
int exchange(ExecTx* ex, MsgCon* msg) {
  const int command = msg->ClientMsgQv.iCommand;
  setSlotRequestTime(ex);
  if (SockWriteSock(&ex->Sock, msg->ClientMsg, msg->ClientMsgSize, 0) != msg->ClientMsgSize) return -1;
  for (;;) {
    char* packet = nullptr;
    int n = SockReadCorDataEx(&ex->Sock, &packet, 0, &ex->ClientSockCon, 0, kBodyLimitAfterLogin);
    if (n == kMsgHdrSize) {  // a watch-dog
      std::free(packet);
      continue;
    }
    if (n <= 0) {
      std::free(packet);
      return n == -2 ? -2 : -1;
    }
    if (command == 58 && MsgHdrFlags(packet, 0) == 2) {
      ExecutorUpdateFetchTime(ex, 0);
      if (ex->pSess) SessTouch(ex->pSess);
      int written = SockWriteSock(&ex->ClientSockCon, packet, n, 0);
      std::free(packet);
      if (written != n) return -2;
      continue;
    }
    if (MsgConSetServerMsg(msg, reinterpret_cast<uint8_t*>(packet), n) == kMsgMalformed) return -1;
    return n;
  }
}

}  // namespace

int ExecutorSeconds(int64_t from, int64_t to) {
  // The seconds' difference plus the milliseconds' difference, cut toward zero.
  return static_cast<int>((to - from) / 1000);
}

int ExecutorFailError(int reason) {
  switch (reason) {
    case FAIL_RECYCLED: return 8;
    case FAIL_ENDED: return 9;
    case FAIL_NODE: return 10;
    case FAIL_EXCLUSIVE: return 15;
    case FAIL_ODDB: return 33;
    default: return 5;
  }
}

const char* ExecutorGetToken(ExecTx* ex) {
  TRACE_IN("ExecutorGetToken(pExecTx = %p) Start:", static_cast<void*>(ex));
  const bool remote = validSlot(ex->svrid) && cvt->Svrlst[ex->svrid].NodeId > 0;
  // Engines beyond the loopback refuse logins in the clear: TLS is asked
  // of them whenever it is available.
  const bool wanted = SslEnabled && cvt->SslServerCtx && (ex->ClientIsSSL || cvt->SSLFeature || cvt->PCIFeature || remote);
  uint8_t hello[20] = {};
  hello[0] = static_cast<uint8_t>(ex->ClientComVersion);
  hello[1] = 3;
  if (ex->HasClientVersion) {
    std::memcpy(hello + 2, ex->ClientVersion, 8);
  } else {
    const uint16_t v[4] = {8, 1, 3498, 0};
    for (int i = 0; i < 4; ++i) {
      hello[2 + 2 * i] = static_cast<uint8_t>(v[i]);
      hello[3 + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
    }
  }
  hello[10] = 0x20;
  hello[11] = 'L';
  hello[12] = 1;
  hello[13] = SslEnabled ? 0x60 : 0x40;
  hello[14] = hello[15] = 1;
  hello[16] = wanted ? 1 : 0;
  hello[17] = 1;
  const char* token = nullptr;
  uint8_t answer[20];
  if (SockWriteSock(&ex->Sock, hello, 20, 0) == 20 && SockReadPacket(&ex->Sock, answer, 20) == 20 &&
      answer[15] != 2 && answer[0] >= 1 && answer[0] <= 4) {
    ex->HelloTls = answer[16] == 1;
    ex->HelloFlag17b1 = (answer[17] >> 1) & 1;
    ex->Hello13b40 = (answer[13] & 0x40) != 0;
    ex->Hello17b0 = answer[17] & 1;
    bool ok = true;
    if (SslEnabled && (wanted || ex->HelloTls))
      ok = SockSecureClientSide(&ex->Sock) == 0;
    else if (ex->HelloTls)
      ok = false;
    char got[16];
    if (ok && SockReadPacket(&ex->Sock, got, 16) == 16) {
      std::memcpy(ex->Token, got, 16);
      token = ex->Token;
    }
  }
  TRACE_OUT("ExecutorGetToken() End: %s", token ? "token" : "none");
  return token;
}

ExecTx* ExecutorGetTx(Con* c, int txType, ExecTx* prev, int npu, int bound) {
  TRACE_IN("ExecutorGetTx(pCon = %p, TxType = %d, pPrev = %p, NPU = %d, Bound = %d) Start:", static_cast<void*>(c),
           txType, static_cast<void*>(prev), npu, bound);
  ExecTx* ex = newExec();
  if (!ex) return nullptr;
  Sess* sess = c ? c->pSess : nullptr;
  if (sess) {
    ex->pSess = sess;
    ex->SessionId = SessIdOf(sess);
    SessSetPossibleExec(sess, ex);
  }
  if (prev) prev->BiggerMark = 1;
  if (c) {
    ex->ClientComVersion = c->ClientComVersion;
    ex->ClientSockCon = c->Sock;
    ex->ClientIsSSL = c->IsSSL;
    for (int i = 0; i < 4; ++i) {
      ex->ClientVersion[2 * i] = c->ClientVersion[1 + i];
      ex->ClientVersion[2 * i + 1] = c->ClientVersion[5 + i];
    }
    ex->HasClientVersion = 1;
  }
  bool fail = false;
  int cls;
  if (prev) {
    cls = prev->ServerType + 1;
    if (SERVID_VALID(cls) != cls) fail = true;
  } else {
    cls = cvt->LoginClassEnabled && txType != TX_SESSION ? 1 : 0;
  }
  if (bound != -1) ex->svrid = bound;
  if (!fail && txType == TX_UPDATE && bound == -1) {
    const bool heaviest = (npu && cvt->NPUOnHeaviestOnly) ||
                          (cvt->RunMode == RUNMODE_PRIVATEUPDATE && !npu && cvt->TUOnHeaviestOnly);
    if (cvt->CorvanedUpdateId != -1 && !npu)
      ex->svrid = cvt->CorvanedUpdateId;
    else if (heaviest)
      cls = heaviestClass();
  }
  if (!fail && prev) {
    ex->NbBigger = prev->NbBigger + 1;
    ex->EarlierConnectSec = prev->EarlierConnectSec + prev->ConnectSec;
    ex->EarlierSetupSec = prev->EarlierSetupSec + prev->SetupSec;
    ex->EarlierExecSec = prev->EarlierExecSec + prev->ExecSec;
  }
  if (!fail) {
    ex->Sock.Socket = CONNECT_TO_CORVANED(cls, &ex->svrid, ex->SessionId, sess ? SessKillFlag(sess) : nullptr, npu);
    ex->ConnectedTime = SkarNowMs();
    ex->ConnectSec = ExecutorSeconds(ex->CreationTime, ex->ConnectedTime);
    fail = ex->Sock.Socket < 0;
  }
  if (!fail) {
    const int slotClass = cvt->Svrlst[ex->svrid].ClassId;
    if (txType == TX_SESSION && slotClass > 0) txType = TX_QUERY;
    if (cvt->RunMode == RUNMODE_PRIVATEUPDATE && (txType == TX_QUERY || txType == TX_SESSION) &&
        slotClass == heaviestClass())
      txType = TX_UPDATE;
    ex->TxType = txType;
    if (ExecutorGetToken(ex)) {
      linkInSlot(ex);
      TRACE_OUT("ExecutorGetTx() End: pExecTx = %p", static_cast<void*>(ex));
      return ex;
    }
    closeSock(ex);
    SERVID_FREE(ex->svrid, ex->SessionId);
  }
  if (sess) SessSetPossibleExec(sess, nullptr);
  freeExec(ex);
  TRACE_OUT("ExecutorGetTx() End: pExecTx = (nil)");
  return nullptr;
}

ExecTx* ExecutorGetHardTx(int slot, int version, uint32_t local) {
  if (!validSlot(slot)) return nullptr;
  ExecTx* ex = newExec();
  if (!ex) return nullptr;
  ex->svrid = slot;
  ex->ClientComVersion = version;
  const Svrlst& s = cvt->Svrlst[slot];
  ex->Sock.Socket = SockConnectFrom(s.NodeId == 0 ? "127.0.0.1" : s.Host, s.Port, local);
  if (ex->Sock.Socket >= 0 && ExecutorGetToken(ex)) return ex;
  closeSock(ex);
  freeExec(ex);
  return nullptr;
}

ExecTx* ExecutorGetConnectedTx(Sess* s, int txType, int npu, int bound) {
  ExecTx* ex = ExecutorGetTx(SessConOf(s), txType, nullptr, npu, bound);
  if (ex && !SessConnectExecutor(s, ex)) ex = ExecutorFreeTx(ex);
  return ex;
}

ExecTx* ExecutorGetBiggerConnectedTx(ExecTx* prev) {
  ExecutorFreeTxEx(prev, 0, 1);
  Sess* s = prev->pSess;
  ExecTx* ex = ExecutorGetTx(s ? SessConOf(s) : nullptr, prev->TxType, prev, 0, -1);
  if (ex && s && !SessConnectExecutor(s, ex)) ex = ExecutorFreeTx(ex);
  return ex;
}

int ExecutorCheckForServerState(ExecTx* ex, MsgCon* msg) {
  for (int i = 0; i < 10 && !ex->FailReason; ++i) SkarSleepMs(1000);
  const int reason = ex->FailReason;
  if (!reason) return -1;
  MsgCreateServerError(msg, ExecutorFailError(reason));
  return msg->ServerMsgSize;
}

int ExecutorSendReceive(ExecTx* ex, MsgCon* msg) {
  TRACE_IN("ExecutorSendReceive(pExecTx = %p, pMess = %p) Start:", static_cast<void*>(ex), static_cast<void*>(msg));
  if (ex->Sock.Socket == -2 || ex->FailReason) return ExecutorCheckForServerState(ex, msg);
  if (ex->Sock.Socket < 0 || closedByEngine(ex)) {
    // A closed executor, not a failed engine: the session connects anew.
    LogTrace(TRACE_DETAIL, "ExecutorSendReceive() the engine closed the connection\n");
    closeSock(ex);
    return -1;
  }
  const int command = msg->ClientMsgQv.iCommand;
  if (!ex->pSavedLogin && (command == 6 || command == 55)) {
    ex->pSavedLogin = MsgConCopyMsgCon(msg, 1);
    ex->IsV3Login = command == 6;
  }
  int clientReceipt = 0;
  if (ex->HasServerRcp) {
    clientReceipt = MsgConExtractRcp(msg, 0);
    MsgConReplaceRcp(msg, ex->ServerRcp, 0);
  }
  int n = exchange(ex, msg);
  if (n > 0 && msg->ServerReturnCode < 0 && command != 18 && MsgConGetSoftErrorCount(msg) != 0) {
    LogTrace(TRACE_DETAIL, "ExecutorSendReceive() diagnostics of %d\n", msg->ServerReturnCode);
    MsgCon* diagnostics = MsgConNew(msg->ClientComVersion, msg->bSwap);
    if (!diagnostics || !MsgConSetSqlStatesMsg(diagnostics, &msg->ClientMsgQv)) {
      n = -1;
    } else {
      int d = exchange(ex, diagnostics);
      if (d > 0)
        MsgConAddError(msg, diagnostics->ServerMsg, diagnostics->ServerMsgSize);
      else
        n = d;
    }
    MsgConFreeThis(diagnostics);
  }
  setSlotRequestTime(ex);
  if (n > 0 && ex->RequestStartTime) {
    ex->ReplyTime = SkarNowMs();
    ex->ExecSec = ExecutorSeconds(ex->RequestStartTime, ex->ReplyTime);
  }
  if (n > 0 && ex->HasServerRcp && msg->ServerMsgSize >= 101) MsgConReplaceRcp(msg, clientReceipt, 1);
  if (n == -1) {
    n = ExecutorCheckForServerState(ex, msg);
  } else if (n == -2) {
    if (ex->pSess) SessAbortOnClientLoss(ex->pSess, ex, msg);
    closeSock(ex);
    ex->Sock.Socket = -2;
    ex->ClientSockCon.Socket = 0;
    n = -1;
  }
  TRACE_OUT("ExecutorSendReceive() End: rc = %d", n);
  return n;
}

int ExecutorUseTx(ExecTx* ex) {
  ExecutorResetTimes(ex);
  return ++ex->UsageCount;
}

ExecTx* ExecutorFreeTxEx(ExecTx* ex, int isClose, int keepAlive) {
  if (!ex) return nullptr;
  TRACE_IN("ExecutorFreeTxEx(pExecTx = %p, IsClose = %d, KeepAlive = %d) Start:", static_cast<void*>(ex), isClose,
           keepAlive);
  if (ex->StaticExecutor) {
    LogTrace(TRACE_DETAIL, "ExecutorFreeTxEx() This is a StaticExecutor\n");
    return nullptr;
  }
  if (!keepAlive) --ex->UsageCount;
  if (!(ex->UsageCount <= 0 || (keepAlive && ex->UsageCount == 1))) return ex;
  if (ex->Sock.Socket >= 0) {
    if (MsgCon* saved = ex->pSavedLogin) {
      const SockCon watched = ex->ClientSockCon;
      ex->ClientSockCon.Socket = 0;
      auto send = [&](int command, const char* trace) {
        LogTrace(TRACE_DETAIL, "%s", trace);
        MsgConReplaceCommand(saved, command);
        ExecutorSendReceive(ex, saved);
        MsgConClearEx(saved, 1);
      };
      if (ex->IsV3Login) {
        if (!isClose) send(14, "ExecutorFreeTxEx() RUN ENG_API_CLOSE\n");
        send(9, "ExecutorFreeTxEx() RUN ENG_API_QUTRCPT\n");
      } else {
        send(56, "ExecutorFreeTxEx() RUN ENG_API_LOGOUT\n");
      }
      ex->ClientSockCon = watched;
    }
    closeSock(ex);
  }
  ex->pSavedLogin = MsgConFreeThis(ex->pSavedLogin);
  if (ex->Sock.Socket != -2) ex->Sock.Socket = -1;
  if (validSlot(ex->svrid) && !ex->EngineEnded) {
    ex->EngineEnded = 1;
    bool found;
    {
      MutexGuard hold(&cvt->Svrlst[ex->svrid].SvrMutex);
      found = unlinkFromSlot(ex);
    }
    if (!found && !ex->FailReason) std::fprintf(stderr, "ASSERT Executor not found at line %d file %s\n", __LINE__, __FILE__);
    SERVID_FREE(ex->svrid, ex->SessionId);
  }
  if (keepAlive && ex->UsageCount >= 1) return ex;
  freeExec(ex);
  return nullptr;
}

ExecTx* ExecutorFreeTx(ExecTx* ex) { return ExecutorFreeTxEx(ex, 0, 0); }

int ExecutorSetServerRcp(ExecTx* ex, int receipt) {
  ex->ServerRcp = receipt;
  ex->HasServerRcp = 1;
  return receipt;
}

int ExecutorGetTimeOut(const ExecTx* ex) {
  return validSlot(ex->svrid) ? cvt->Svrlst[ex->svrid].RescheduleTimeOut : 0;
}

void ExecutorMarkServerEx(int slot, int reason, ExecTx* keep) {
  if (!validSlot(slot)) return;
  Svrlst& s = cvt->Svrlst[slot];
  MutexGuard hold(&s.SvrMutex);
  bool kept = false;
  for (ExecTx* e = s.ExecList; e;) {
    ExecTx* next = e->next;
    if (e == keep) {
      kept = true;
    } else if (!e->StaticExecutor && !e->FailReason) {
      e->FailReason = reason;
    }
    e->next = nullptr;
    e = next;
  }
  s.ExecList = kept ? keep : nullptr;
}

void ExecutorMarkServer(int slot, int reason) { ExecutorMarkServerEx(slot, reason, nullptr); }

void ExecutorUpdateFetchTime(ExecTx* ex, int initial) {
  if (!validSlot(ex->svrid)) return;
  Svrlst& s = cvt->Svrlst[ex->svrid];
  MutexGuard hold(&s.SvrMutex);
  if (initial && ex->svrid != cvt->CorvanedUpdateId && s.Svr_Status != SVR_REFRESH) {
    s.Svr_Status = SVR_FETCH;
    ++s.SvrExecFetch;
  }
  s.LastFecth = static_cast<int>(SkarNow());
}

void ExecutorEndFetch(ExecTx* ex, int forExec) {
  if (!validSlot(ex->svrid)) return;
  Svrlst& s = cvt->Svrlst[ex->svrid];
  MutexGuard hold(&s.SvrMutex);
  if (s.SvrExecFetch > 0) --s.SvrExecFetch;
  if (ex->svrid == cvt->CorvanedUpdateId || s.Svr_Status == SVR_REFRESH) return;
  if (forExec) {
    if (s.Svr_Status != SVR_STOP) {
      s.Svr_Status = SVR_BUSY;
      s.Ses_id = ex->SessionId;
    }
    return;
  }
  if (s.SvrExecFetch != 0 || s.Svr_Status == SVR_STOP) return;
  const ExecTx* other = nullptr;
  const ExecTx* inGetExec = nullptr;
  for (const ExecTx* e = s.ExecList; e; e = e->next) {
    if (e == ex && e->UsageCount < 2) continue;
    if (!other) other = e;
    if (!inGetExec && e->pSess && SessInGetExec(e->pSess)) inGetExec = e;
  }
  if (!other) {
    s.Svr_Status = SVR_IDLE;
    return;
  }
  const ExecTx* owner = inGetExec ? inGetExec : other;
  s.Svr_Status = SVR_BUSY;
  s.Ses_id = owner->SessionId;
}

void ExecutorKillServer(ExecTx* ex) {
  if (!validSlot(ex->svrid)) return;
  Svrlst& s = cvt->Svrlst[ex->svrid];
  {
    MutexGuard hold(&s.SvrMutex);
    s.Svr_Version = -1;
    s.Svr_Status = SVR_REFRESH;
    s.Ses_id = -1;
  }
  SetCvtStatus(STATUS_REFRESH);
}

void ExecutorSetSetupTime(ExecTx* ex) {
  ex->RequestStartTime = SkarNowMs();
  ex->SetupSec = ExecutorSeconds(ex->ConnectedTime, ex->RequestStartTime);
}

void ExecutorResetTimes(ExecTx* ex) {
  const int64_t now = SkarNowMs();
  ex->CreationTime = ex->ConnectedTime = ex->RequestStartTime = now;
  ex->ReplyTime = 0;
  ex->NbBigger = 0;
  ex->ConnectSec = ex->SetupSec = ex->ExecSec = 0;
  ex->EarlierConnectSec = ex->EarlierSetupSec = ex->EarlierExecSec = 0;
}

int ExecutorNewestSessionActivity(int slot, time_t* newest) {
  if (!validSlot(slot)) return 0;
  Svrlst& s = cvt->Svrlst[slot];
  MutexGuard hold(&s.SvrMutex);
  int found = 0;
  *newest = 0;
  for (const ExecTx* e = s.ExecList; e; e = e->next) {
    if (!e->pSess) continue;
    found = 1;
    if (SessLastActivity(e->pSess) > *newest) *newest = SessLastActivity(e->pSess);
  }
  return found;
}
