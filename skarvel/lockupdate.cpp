// Update-exclusive mode, keep change and the SQL optimizer switch: the
// router's own commands that reserve, release and publish the update engine.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"

namespace {

// Where both locks are taken, Gate comes first and UserLock second. lockUpdate gives Gate up once
// Exclusive is set; from then on the flag itself turns other lock requests away.
MutexSlot Gate;      // held for the whole of a state change
MutexSlot UserLock;  // the exclusive flag and user
std::atomic<int> LocksReady{0};
std::atomic<int> Exclusive{0};
std::string ExclusiveUser;
// Raised when the mode is claimed or given up, and lowered again at the latest by frameClose. It
// is atomic because SessUpdateLockInProgress reads it without a lock.
std::atomic<int> Transition{0};
std::atomic<int> KeepChangeSession{-1};

// Both mutexes must exist before a guard touches them, so the entry points that lock call this
// first. Concurrent first callers wait in call_once until both are created.
void ensureLocks() {
  static std::once_flag once;
  std::call_once(once, [] {
    MutexCreate(&Gate);
    MutexCreate(&UserLock);
    LocksReady = 1;
  });
}

// Gives an empty string instead of null, so the result can go straight into strcasecmp and "%s".
const char* userOf(const Sess* s) { return s->pCon && s->pCon->User ? s->pCon->User : ""; }

std::string hardText(const MsgCon* m) {
  return m && m->ServerMsg ? std::string(m->ServerMsgQv.stApiCA.acHardError) : std::string();
}
std::string fillerText(const MsgCon* m) {
  if (!m || !m->ServerMsg) return {};
  // The filler is copied as 32 raw bytes, which need not end in a terminator; the 33rd byte
  // supplies it.
  char f[33];
  std::memcpy(f, m->ServerMsgQv.stApiCA.acFiller, 32);
  f[32] = '\0';
  return f;
}

// The engine's reply in the client's: its code and texts.
void replyAs(MsgCon* msg, const MsgCon* engine) {
  MsgCreateServerRetOkEx(msg, hardText(engine).c_str(), fillerText(engine).c_str(), engine->ServerReturnCode);
}

// Reads the status without the slot's lock, so callers poll it; -1 means there is no update
// engine.
int updateStatus() {
  const int u = cvt->CorvanedUpdateId;
  return u >= 0 ? cvt->Svrlst[u].Svr_Status.load() : -1;
}

// lockUpdate calls this with Gate and UserLock held, so the slot's SvrMutex comes after both in
// the lock order.
bool updateHasExecutors() {
  const int u = cvt->CorvanedUpdateId;
  if (u < 0) return false;
  MutexGuard hold(&cvt->Svrlst[u].SvrMutex);
  return cvt->Svrlst[u].ExecList != nullptr;
}

// Takes Gate itself, so the caller must have let go of it first, as lockUpdate does.
void clearMode() {
  MutexGuard gate(&Gate);
  MutexGuard user(&UserLock);
  Exclusive = 0;
  ExclusiveUser.clear();
}

// Gives back the session's load executor and its whole chain of executors. The load executor is
// unhooked under the session lock and freed outside it, so nobody finds it in the session while it
// is being freed.
void releaseUses(Sess* s) {
  SessLock(s);
  if (s->pLoadExec) {
    ExecTx* load = s->pLoadExec;
    s->pLoadExec = nullptr;
    SessUnlock(s);
    SessFreeExecutor(s, load);
    SessLock(s);
  }
  while (s->pExecTx) s->pExecTx = ExecutorFreeTx(s->pExecTx);
  s->ExclusiveIsolation = 0;
  SessUnlock(s);
}

// Marks the session as busy with a request, or idle again. The current query becomes the faked
// statement, so SessFakeStatement has to run before this is switched on. The session lock is taken
// before the kill lock.
void setInCall(Sess* s, int on) {
  SessLock(s);
  SessKillLock(s);
  s->InGetExec = on;
  s->InRequest = on;
  s->pCurQuery = on ? s->pFakedStatement : nullptr;
  SessKillUnlock(s);
  SessUnlock(s);
}

// A dedicated connection to the update engine, logged in for the session's
// user (`Wait`: a locked database is waited for). 0 with `*ex` set; else the
// router error to answer (0 and no executor: the reply is already in msg).
int loginDedicated(Sess* s, MsgCon* msg, MsgCon* login, bool wait, ExecTx** ex) {
  *ex = nullptr;
  // Each round uses a new executor and a rewritten login. Only a -292 reply with `wait` leads to
  // another round; every other outcome returns.
  for (;;) {
    if (wait)
      while (updateStatus() == SVR_REFRESH) SkarSleepMs(1000);
    ExecTx* e = ExecutorGetHardTx(cvt->CorvanedUpdateId, s->pCon ? s->pCon->ClientComVersion : 3);
    if (!e) return 24;
    // The executor is registered with the session during the login. Each failing path withdraws it
    // before freeing it, so the session is not left pointing at a freed executor.
    SessSetPossibleExec(s, e);
    if (SessRewriteLogin(login, s->pCon, e->Token) != 0 || ExecutorSendReceive(e, login) <= 0) {
      SessSetPossibleExec(s, nullptr);
      ExecutorFreeTxEx(e, 1, 0);
      return 9;
    }
    const int code = login->ServerReturnCode;
    if (code >= 0) {
      ExecutorSetServerRcp(e, MsgConExtractRcp(login, 1));
      *ex = e;
      return 0;
    }
    SessSetPossibleExec(s, nullptr);
    ExecutorFreeTxEx(e, 1, 0);
    // Without `wait`, -292 is handled like any other refusal and passed on to the client.
    if (code == -292 && wait) {
      SkarSleepMs(1000);
      continue;
    }
    // The -1 tells callers that msg already holds the engine's reply: their test `rc > 0` adds no
    // router error, and the null executor then ends the command.
    replyAs(msg, login);
    return -1;
  }
}

// The frame of a state change: refused for a login with a second password
// block; a faked statement shows the work.
bool frameOpen(Sess* s, MsgCon* msg) {
  if (s->pCon && s->pCon->Passwd2) {
    MsgCreateServerError(msg, 13);
    return false;
  }
  // The faked statement comes first because setInCall makes it the session's current query.
  SessFakeStatement(s, msg->SqlType, cvt->CorvanedUpdateId, msg->pSqlStr ? msg->pSqlStr : "", "");
  setInCall(s, 1);
  return true;
}

// Undoes frameOpen and releases what the command built, on success and failure alike. An executor
// already freed by the caller must have been set to null, or it would be freed twice.
void frameClose(Sess* s, MsgCon* msg, ExecTx** ex, MsgCon** built, int n) {
  Transition = 0;
  for (int i = 0; i < n; ++i) built[i] = MsgConFreeThis(built[i]);
  if (*ex) {
    SessSetPossibleExec(s, nullptr);
    ExecutorFreeTxEx(*ex, 1, 0);
    *ex = nullptr;
  }
  SessEndFakeStatement(s, msg, nullptr);
  setInCall(s, 0);
}

// Null when either the message could not be allocated or the login could not be built; the
// half-built message is freed here.
MsgCon* newLogin(Sess* s, MsgCon* msg) {
  MsgCon* login = MsgConNew(msg->ClientComVersion, msg->bSwap);
  if (login && MsgCreateClientApiLogin(login, 0, userOf(s), nullptr, 0, cvt->DatabaseName, nullptr, nullptr) > 0)
    return login;
  return MsgConFreeThis(login);
}

// The reply arrives in `cmd` itself, so a caller must read it before reusing the message for the
// next command. Zero or less means that no reply was received.
int sendCommand(ExecTx* ex, MsgCon* cmd, const MsgCon* login, const char* sql) {
  if (!MsgCreateClientExecCommand(cmd, sql, &login->ClientMsgQv)) return -1;
  return ExecutorSendReceive(ex, cmd);
}

// Claims the mode for the named user first, then proves the claim against the engine: login,
// privilege check, exclusive isolation. Any failure after the claim takes it back through `set`.
// With `wait`, a busy mode, a refreshing engine and a locked database are waited for instead of
// being answered with an error.
void lockUpdate(Sess* s, MsgCon* msg, bool wait) {
  LogTrace(TRACE_ENTRY, "SessLockUpdate(pSess = %p, pMess = %p) Start:", static_cast<void*>(s), static_cast<void*>(msg));
  ExecTx* ex = nullptr;
  MsgCon* built[2] = {nullptr, nullptr};
  MUTEX_LOCK(&Gate);
  bool gateHeld = true;
  bool set = false;
  auto error = [&](int e) { MsgCreateServerError(msg, e); };
  do {
    if (cvt->RunMode != RUNMODE_PUBLICUPDATE) {
      error(14);
      break;
    }
    // This is the user the mode is reserved for, who need not be the caller. An empty name is
    // refused because unlockUpdate reads an empty holder as "not exclusive".
    const char* name = msg->SqlObjectName;
    if (!name || !name[0]) {
      error(13);
      break;
    }
    bool taken = false;
    for (;;) {
      bool busy;
      {
        MutexGuard user(&UserLock);
        // Without `wait` only an existing reservation counts as busy; with it, executors still
        // open on the update engine do too. Test and claim share one hold of UserLock, so two
        // sessions cannot both win.
        busy = Exclusive || (wait && updateHasExecutors());
        if (!busy) {
          ExclusiveUser = name;
          Exclusive = 1;
          Transition = 1;
          taken = true;
        }
      }
      if (!busy || !wait) break;
      // Gate is dropped during the sleep because the holder needs it in unlockUpdate to end the
      // mode; keeping it would make this wait endless.
      MUTEX_UNLOCK(&Gate);
      SkarSleepMs(1000);
      MUTEX_LOCK(&Gate);
    }
    if (!taken) {
      error(11);
      break;
    }
    // From here until the mode is confirmed, every break leads to clearMode below.
    set = true;
    MUTEX_UNLOCK(&Gate);
    gateHeld = false;
    releaseUses(s);
    built[0] = newLogin(s, msg);
    built[1] = MsgConNew(msg->ClientComVersion, msg->bSwap);
    if (!built[0] || !built[1]) {
      error(13);
      break;
    }
    const int rc = loginDedicated(s, msg, built[0], wait, &ex);
    if (rc > 0) error(rc);
    if (!ex) break;
    // The caller's right is checked before any other session is disturbed.
    if (SessGetPrivilege(s, msg) < 2) {
      error(22);
      break;
    }
    ExecutorMarkServerEx(cvt->CorvanedUpdateId, 4, ex);
    const int n = sendCommand(ex, built[1], built[0], "Set Transaction Isolation Level Exclusive Immediate;");
    if (n <= 0) {
      error(13);
      break;
    }
    // Error 12 means the engine answered and refused; 13 above means the command could not be
    // built or exchanged.
    if (built[1]->ServerReturnCode < 0) {
      error(12);
      break;
    }
    LogWriteF("O0060I Skarvel update exclusive set for %s by %s", name, userOf(s));
    MsgCreateServerRetOk(msg, "", "");
    releaseUses(s);
    set = false;  // kept
    Transition = 0;
  } while (false);
  // Gate is still held only after the early refusals. It must be free before clearMode, which
  // locks it again.
  if (gateHeld) MUTEX_UNLOCK(&Gate);
  if (set) clearMode();
  frameClose(s, msg, &ex, built, 2);
  LogTrace(TRACE_EXIT, "SessLockUpdate() End:");
}

// Ends the mode, either by simply making updates public or by having the engine publish its
// changes first. Gate stays held throughout, waits included, so other state changes queue behind
// it. Refusals and failures before the keep change command is sent leave the exclusive mode in
// place.
void unlockUpdate(Sess* s, MsgCon* msg, bool keepChange, bool shutdown, bool wait) {
  LogTrace(TRACE_ENTRY, "SessUnLockUpdate(pSess = %p, pMess = %p) Start:", static_cast<void*>(s),
           static_cast<void*>(msg));
  ExecTx* ex = nullptr;
  MsgCon* built[2] = {nullptr, nullptr};
  // Read up front, before any reply is written into the same message.
  const bool setCurrent = msg->KeepChangeSetCurrent != 0;
  MUTEX_LOCK(&Gate);
  do {
    std::string holder;
    {
      MutexGuard user(&UserLock);
      if (Exclusive) holder = ExclusiveUser;
    }
    if (holder.empty()) {
      MsgCreateServerError(msg, 17);
      break;
    }
    // Only the user the mode was set for, or DBA, may end it; case does not matter.
    if (strcasecmp(userOf(s), "DBA") != 0 && strcasecmp(userOf(s), holder.c_str()) != 0) {
      MsgCreateServerError(msg, 18);
      break;
    }
    Transition = 1;
    KeepChangeSession = s->SessionId;
    const int u = cvt->CorvanedUpdateId;
    if (!keepChange) {
      LogWriteF("O0063I Skarvel update public set by %s", userOf(s));
      MsgCreateServerRetOk(msg, "", "");
      // The public version becomes the update engine's own, or stays the table's current one when
      // there is no update engine.
      SetCvtStatusVersion(STATUS_REFRESH, u >= 0 ? cvt->Svrlst[u].Svr_Version.load() : cvt->Version.load());
      MutexGuard user(&UserLock);
      Exclusive = 0;
      ExclusiveUser.clear();
      break;
    }
    SessCloseAllQuery(s);
    releaseUses(s);
    built[0] = newLogin(s, msg);
    built[1] = MsgConNew(msg->ClientComVersion, msg->bSwap);
    if (!built[0] || !built[1]) {
      MsgCreateServerError(msg, 13);
      break;
    }
    ExecutorMarkServer(u, 1);
    const int rc = loginDedicated(s, msg, built[0], wait, &ex);
    if (rc > 0) MsgCreateServerError(msg, rc);
    if (!ex) break;
    if (sendCommand(ex, built[1], built[0], "Set Transaction Isolation Level Exclusive Immediate;") <= 0 ||
        built[1]->ServerReturnCode < 0) {
      MsgCreateServerError(msg, 12);
      break;
    }
    // Held from before the command goes out until the server list lock is taken further down.
    MUTEX_LOCK(&cvt->KeepChangeMutex);
    cvt->InKeepChange = 1;
    LogTrace(TRACE_DETAIL, setCurrent ? "SessUnLockUpdate Sending \"shutdown keep change Set Current\" to the UpdateServer"
                                      : "SessUnLockUpdate Sending \"shutdown keep change\" to the UpdateServer");
    const int sent = sendCommand(ex, built[1], built[0],
                                 setCurrent ? "Shutdown Immediate Keep Change Set Current;" : "Shutdown Immediate Keep Change;");
    // A lost exchange and a negative engine code both count as failure, but only the latter has
    // texts to report.
    const bool failed = sent <= 0 || built[1]->ServerReturnCode < 0;
    int version;
    const std::string hard = sent > 0 ? hardText(built[1]) : std::string();
    const std::string filler = sent > 0 ? fillerText(built[1]) : std::string();
    if (failed) {
      char* text = sent > 0 ? MsgConGetErrorString(built[1]) : nullptr;
      LogWriteF(setCurrent ? "O0065E Skarvel Keep Change Set Current executed by authorization %s FAILED. The command "
                             "returned: %s"
                           : "O0062E Skarvel Keep Change executed by authorization %s FAILED. The command returned: %s",
                userOf(s), text ? text : "");
      std::free(text);
      LogTrace(TRACE_DETAIL, "SessUnLockUpdate Keep Change Failled");
      // On failure the low 16 bits are cleared and the high ones kept: 0x00050007, shown as 5.7,
      // becomes 0x00050000, shown as 5.0.
      version = static_cast<int>(static_cast<unsigned>(cvt->Version.load()) & 0xFFFF0000u);
    } else {
      LogWriteF(setCurrent ? "O0064I Skarvel Keep Change Set Current executed by authorization %s. The command returned: "
                             "%s %s"
                           : "O0061I Skarvel Keep Change executed by authorization %s. The command returned: %s %s",
                userOf(s), filler.c_str(), hard.c_str());
      version = MsgGetNewVersion(built[1]);
      LogTrace(TRACE_DETAIL, "SessUnLockUpdate Keep Change succeeded with new version %d.%d",
               static_cast<int>(static_cast<unsigned>(version) >> 16), version & 0xFFFF);
    }
    // The list lock is taken before the keep change lock is released, so no other thread can get
    // in between the command and the slot changes.
    MUTEX_LOCK(&cvt->SvrlstMutex);
    MUTEX_UNLOCK(&cvt->KeepChangeMutex);
    LogTrace(TRACE_DETAIL, "SessUnLockUpdate UpdateServer status = %d, Will wait for status %d", updateStatus(),
             SVR_REFRESH);
    // Waits at most 600 times 100 ms, about a minute, and then goes on whatever the status is.
    for (int i = 0; i < 600 && updateStatus() != SVR_REFRESH; ++i) SkarSleepMs(100);
    LogTrace(TRACE_DETAIL, "SessUnLockUpdate Updating Skarvel Public Version to %d.%d CurrentVersion = %d.%d",
             static_cast<int>(static_cast<unsigned>(version) >> 16), version & 0xFFFF,
             static_cast<int>(static_cast<unsigned>(cvt->Version.load()) >> 16), cvt->Version.load() & 0xFFFF);
    // Every used slot except the update engine's loses its version. Stopped engines on a connected
    // node are also set to refresh, unless they are marked StopOnRefresh or IsOddb.
    for (int n = 0; n < kMaxServers; ++n) {
      Svrlst& slot = cvt->Svrlst[n];
      if (slot.Svr_Id == -1 || n == u) continue;
      MutexGuard hold(&slot.SvrMutex);
      slot.Svr_Version = -1;
      if (slot.NodeId >= 0 && cvt->Nodelst[slot.NodeId].NodeState == NODE_CONNECT && slot.Svr_Status == SVR_STOP &&
          !slot.StopOnRefresh && !slot.IsOddb)
        slot.Svr_Status = SVR_REFRESH;
    }
    SetCvtStatusVersion(STATUS_REFRESH, version);
    MUTEX_UNLOCK(&cvt->SvrlstMutex);
    // The dedicated connection is given up before waiting for the engine to leave its refresh.
    // Clearing `ex` keeps frameClose from freeing it again.
    SessSetPossibleExec(s, nullptr);
    ExecutorFreeTxEx(ex, 1, 0);
    ex = nullptr;
    for (int i = 0; i < 600 && updateStatus() == SVR_REFRESH; ++i) SkarSleepMs(100);
    if (failed) {
      // The engine's "ERROR 3214" gets its own router error, 20. Any other failure gives 19, as
      // does a lost exchange, whose text is empty.
      const int e = hard.find("ERROR 3214") != std::string::npos ? 20 : 19;
      MsgCreateServerError(msg, e);
      // With `shutdown` the client receives 10040 after a failure as well as after a success; only
      // the texts differ.
      if (shutdown) MsgSetServerReturnCode(msg, 10040);
    } else {
      MsgCreateServerRetOkEx(msg, hard.c_str(), filler.c_str(), shutdown ? 10040 : 0);
    }
    // Once the keep change command has been sent, the mode ends even if the engine refused it.
    MutexGuard user(&UserLock);
    Exclusive = 0;
    ExclusiveUser.clear();
  } while (false);
  // Reset while Gate is still held; done later, it could wipe out the session id of the next
  // command.
  KeepChangeSession = -1;
  MUTEX_UNLOCK(&Gate);
  frameClose(s, msg, &ex, built, 2);
  LogTrace(TRACE_EXIT, "SessUnLockUpdate() End:");
}

// SET SQLOPTIMIZER: 1 handled, 0 an ordinary statement.
int optimizerCommand(Sess* s, MsgCon* msg) {
  const char* op = msg->SqlObjectName ? msg->SqlObjectName : "";
  const bool known = !strcasecmp(op, "ON") || !strcasecmp(op, "OFF") || !strcasecmp(op, "ReloadAggregateDef") ||
                     !strcasecmp(op, "ExportAggregateDefToFile");
  // If the statement cannot be faked, the command is left to the ordinary path.
  if (SessFakeStatement(s, msg->SqlType, -1, msg->pSqlStr ? msg->pSqlStr : "", "") != 0) return 0;
  if (SessGetPrivilege(s, msg) < 1) {
    MsgCreateServerError(msg, 12);
  } else if (!cvt->OptimizeSQL) {
    MsgCreateServerError(msg, 23);
  } else if (!known) {
    // An unknown word is no router command: the faked statement is closed and the type cleared, so
    // the text continues as an ordinary statement. This is reached only after the privilege and
    // configuration checks, which answer with their own errors first.
    SessEndFakeStatement(s, msg, nullptr);
    msg->SqlType = 0;
    return 0;
  } else if (!strcasecmp(op, "ON") || !strcasecmp(op, "OFF")) {
    const bool on = !strcasecmp(op, "ON");
    // Taken before the switch changes, since both the reply and the log name the previous state.
    const char* before = cvt->SqlOptimizerActive ? "Previous state was ON." : "Previous state was OFF.";
    MsgCreateServerRetOk(msg, on ? "Skarvel Info: Sql Optimizer is now ON." : "Skarvel Info: Sql Optimizer is now OFF.",
                         before);
    LogWriteF(on ? "O0070I Sql Optimizer is activated by authorization %s. %s"
                 : "O0071I Sql Optimizer is desactivated by authorization %s. %s",
              userOf(s), before);
    cvt->SqlOptimizerActive = on ? 1 : 0;
  } else {
    const bool reload = !strcasecmp(op, "ReloadAggregateDef");
    char *rewritten = nullptr, *message = nullptr;
    // Only the return code is used; both returned texts are freed unread.
    const int rc = SkarApiSqlOptimizer(reload ? "SetSqlOptimizerReloadXml" : "SetSqlOptimizerExportXmlToFile",
                                       &rewritten, &message);
    std::free(rewritten);
    std::free(message);
    char text[300];
    if (rc == 0)
      std::snprintf(text, sizeof text,
                    reload ? "O0072I Sql Optimizer Aggregate definition Reloaded succesfully by authorization %s."
                           : "O0074I Sql Optimizer Aggregate definition Exported succesfully by authorization %s.",
                    userOf(s));
    else
      std::snprintf(text, sizeof text,
                    reload ? "O0073E Sql Optimizer Error while reloading Aggregate definition by authorization %s."
                           : "O0075E Sql Optimizer Error while Exporting Aggregate definition by authorization %s.",
                    userOf(s));
    MsgCreateServerRetOkEx(msg, text, "", rc);
    LogWrite(text);
  }
  SessEndFakeStatement(s, msg, nullptr);
  return 1;
}

}  // namespace

// Returns a heap copy that the caller frees, or null when the mode is off. It needs only UserLock,
// so it does not wait for a long keep change that holds Gate.
char* SessGetUpdateLockUser() {
  ensureLocks();
  MutexGuard user(&UserLock);
  return Exclusive ? strdup(ExclusiveUser.c_str()) : nullptr;
}

int SessUpdateLockInProgress() { return Transition.load(); }

// The session running the keep change is not told of its own work; with a null `self`, any running
// keep change counts.
int SessKeepChangeInProgress(const Sess* self) {
  const int id = KeepChangeSession.load();
  return id != -1 && (!self || self->SessionId != id);
}

// Returns 1 when msg already holds the answer, including a refusal by frameOpen. Only the
// optimizer command can return 0, which leaves the statement to the caller.
int SessOwnUpdateCommand(Sess* s, MsgCon* msg) {
  ensureLocks();
  if (msg->SqlType == SQL_SET_SQLOPTIMIZER) return optimizerCommand(s, msg);
  if (!frameOpen(s, msg)) return 1;
  switch (msg->SqlType) {
    case SQL_UPDATE_EXCLUSIVE: lockUpdate(s, msg, false); break;
    case SQL_UPDATE_EXCLUSIVE_WAIT: lockUpdate(s, msg, true); break;
    case SQL_UPDATE_PUBLIC: unlockUpdate(s, msg, false, false, false); break;
    case SQL_KEEP_CHANGE: unlockUpdate(s, msg, true, false, false); break;
    case SQL_KEEP_CHANGE_WAIT: unlockUpdate(s, msg, true, false, true); break;
    case SQL_KEEP_CHANGE_SHUTDOWN: unlockUpdate(s, msg, true, true, false); break;
    case SQL_KEEP_CHANGE_SHUTDOWN_WAIT: unlockUpdate(s, msg, true, true, true); break;
    default: break;
  }
  return 1;
}
