/*
 * Keeps the router's list of SQL statements and drives each one from creation to removal. A
 * request enters through StProcessMsg, which branches on the message command, sends it to an
 * engine through the statement's executor and turns the reply into status, row counts, times and
 * the first error. Closing records the statistics and lets go of the executor; marking for free
 * and the later StCleaner pass then take the record off the list. InitStatement has to run before
 * statements are made. Where both mutexes are held, StAddMutex is taken before StListMutex. The
 * last part formats statement texts as CSV fields and writes statement records into listing
 * answers.
 */
#include "skarvel/llstatement.h"

#include <strings.h>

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
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

// The list is walked by casting its links straight to St*, so the link has to stay at the very
// start of St.
llLink* StHead = nullptr;
St* StTail = nullptr;
// Starts at 1, which leaves 0 free to mean "no upper limit" in the id range of StSerialiseMsg.
uint32_t StCounter = 1;
MutexSlot StAddMutex;
MutexSlot StListMutex;
// Gate for StCleaner, StListCount and StFreeAll, which return at once while it is 0 instead of
// locking a mutex that was not created.
std::atomic<int> StLocksReady{0};

// The caller holds StListMutex, and also StAddMutex when the record may be the tail. StTail is
// moved back through Prev before the link is taken out, as Prev belongs to the record being
// removed. Removing the sole record leaves StTail null, which StGetNew reads as an empty list.
void removeRecord(St* st) {
  StRemoveThis(st);
  if (st == StTail) StTail = reinterpret_cast<St*>(st->link.Prev);
  llRemoveLink(&StHead, llOf(st));
}

// Replaces a text of the statement, keeping the session's count.
void setText(St* st, char** field, char* text) {
  // The count is worked out from the text itself, so the old text is taken off before it is freed.
  // The statement owns the new text from here on.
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
  // -1 means no server was chosen. A zeroed record would name server 0, and StCloseStatement tests
  // for -1 to decide how the times are derived.
  r->SvrId = -1;
  r->ClassID = -1;
}

void InitStatement() {
  TRACE_IN("InitStatement() Start:");
  // The exchange lets just the first call create the mutexes; later calls skip it.
  if (!StLocksReady.exchange(1)) {
    MutexCreate(&StAddMutex);
    MutexCreate(&StListMutex);
  }
  TRACE_OUT("InitStatement() End:");
}

// Tells the id the next StGetNew will give out without reserving it; another thread may take it
// first.
uint32_t StGetNextStatementId() { return StCounter; }

St* StGetNew(Query* q) {
  TRACE_IN("StGetNew(pQuery = %p) Start:", static_cast<void*>(q));
  auto* st = static_cast<St*>(std::calloc(1, sizeof(St)));
  if (!st) {
    TRACE_OUT("StGetNew() End: pNew = (nil)");
    return nullptr;
  }
  // StAddMutex covers both the numbering and the append, so list order follows id order. StCleaner
  // takes the same mutex before it removes the tail.
  MUTEX_LOCK(&StAddMutex);
  st->StatementId = StCounter++;
  st->pQuery = q;
  st->pSess = q ? q->pSess : nullptr;
  // A query that already has a prepare message yields an execution of it; without one the
  // statement is direct.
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

// Gives the statement a shown text without running a request: "text extra", joined by one blank,
// with null parts taken as empty. If the copy can't be allocated, the old text, kind and server
// stay as they were.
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
  // Has to follow StSetServerId, which sets ST_RUNNING whatever the server id is; -1 must end as
  // ST_FAKED.
  st->Status = serverId == -1 ? ST_FAKED : ST_RUNNING;
  return 0;
}

int StSetServerId(St* st, int serverId) {
  st->LastActivity = SkarNow();
  st->ReqRec.SvrId = serverId;
  // The range check guards the table lookup: an id below 0 or from kMaxServers up gets class -1.
  st->ReqRec.ClassID = serverId >= 0 && serverId < kMaxServers ? cvt->Svrlst[serverId].ClassId : -1;
  st->Status = ST_RUNNING;
  return 0;
}

// Copies the executor's timings into the request record. The Req values cover the latest attempt,
// the Time values add the earlier ones: with EarlierConnectSec 3 and ConnectSec 2, ReqWait is 2
// and TimeWait is 5. Without an executor, and not for a commit or rollback, the record stays
// unchanged.
void StCollectExecStats(St* st, int isCommitRollBack) {
  TRACE_IN("StCollectExecStats(pSt = %p, IsCommitRollBack = %d) Start:", static_cast<void*>(st), isCommitRollBack);
  REQ_REC& r = st->ReqRec;
  if (isCommitRollBack) {
    // LastActivity was set by StProcessMsg when the command came in, so this is the time the
    // commit or rollback took.
    r.ReqExec = seconds(st->LastActivity, SkarNow());
    r.TimeExec = static_cast<uint32_t>(r.ReqExec);
  } else if (const ExecTx* ex = st->pExecTx) {
    r.NbReschedul = ex->NbBigger;
    // A static executor leaves the server and class already stored in the record.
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
  // InCommit makes a close that arrives during SessCommitWork or SessRollback a no-op; direct()
  // closes the statement itself once the reply is known. The IsOpen test makes a second close
  // harmless, so the statistics are not recorded twice.
  if (st->InCommit || !st->IsOpen) {
    TRACE_OUT("StCloseStatement() End:");
    return;
  }
  Sess* s = st->pSess;
  bool forExec = false;
  // ST_CLOSE_FOR_EXEC is a request rather than a stored status: it ends as ST_FINISHED and differs
  // just in the flag given to ExecutorEndFetch.
  if (newStatus == ST_CLOSE_FOR_EXEC) {
    newStatus = ST_FINISHED;
    forExec = true;
  }
  if (s && s->pCon && s->pCon->EndedAbnormally) {
    newStatus = ST_CLIENT_LOST;
    if (!st->SqlError) {
      // Router errors are coded as -12000 minus their index in kRouterErrors, so index 25 gives
      // -12025.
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
  // Execution is counted up to the first fetch and fetching from there to the end. Prepared at
  // 100, first fetch at 103 and closed at 110 give ReqExec 3 and TimeFetch 7; without a fetch
  // ReqExec would be 10.
  if (r.FirstFetchTime) r.TimeFetch = static_cast<uint32_t>(seconds(static_cast<time_t>(r.FirstFetchTime), st->EndTime));
  if (r.PrepareTime)
    r.ReqExec = seconds(static_cast<time_t>(r.PrepareTime),
                        r.FirstFetchTime ? static_cast<time_t>(r.FirstFetchTime) : st->EndTime);
  // No server took part, so the statement's whole life counts as execution time.
  if (r.SvrId == -1) {
    r.ClassID = -1;
    r.ReqExec = seconds(st->StartTime, st->EndTime);
    r.TimeExec = static_cast<uint32_t>(r.ReqExec);
  }
  STAT_REQ_RECORDER(st);
  st->Status = newStatus;
  ExecTx* ex = st->pExecTx;
  st->pExecTx = nullptr;
  // The executor goes back just for a query without a prepare message. A prepared query keeps it
  // in its own pExecTx, where the next execution picks it up.
  if (ex && s && st->pQuery && !st->pQuery->pPrepareMsg) SessFreeExecutor(s, ex);
  st->IsOpen = 0;
  TRACE_OUT("StCloseStatement() End:");
}

// Ends a statement from a return code instead of an engine reply. It takes ownership of errorText:
// the text is stored if the statement has no error yet and freed otherwise, so the first error
// stays. A negative code replaces SqlErrorCode in both cases.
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
    // Has to run while pExecTx is still set, as the times are read from the executor.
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

// Takes the record and its texts off the session's memory count but leaves them allocated and
// listed. StCleaner does the removal later, so the texts must still be valid here.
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

// Frees just the three texts and clears their pointers; unlinking is left to removeRecord. The
// executor should have been detached by a close before this point.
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
  // The walk stops short of the tail, because StGetNew appends behind it and its removal needs
  // StAddMutex as well. The next link is read before the record is removed.
  for (llLink* l = StHead; l && l != llOf(StTail);) {
    St* st = reinterpret_cast<St*>(l);
    l = l->Next;
    if (st->MarkedForFree) removeRecord(st);
  }
  MUTEX_UNLOCK(&StListMutex);
  // StAddMutex can't simply be added to the lock held above: StGetNew takes it first and
  // StListMutex second, and the opposite order could deadlock. So the list is released and both
  // are taken in that order.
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
  // Removes the head until the list is empty, whether or not the records were marked for free.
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
// The caller holds StListLock while it uses the pointer and walks on from it, otherwise StCleaner
// may remove the record meanwhile.
St* StListHead() { return reinterpret_cast<St*>(StHead); }

// ---------------------------------------------------------------- requests

namespace {

// Sorts a return code: 0 and up is finished, -1 to -11999 is the engine's error, -12000 and below
// the router's. So -169 gives ST_ENGINE_ERROR and -12025 ST_ROUTER_ERROR.
int statusFor(int code) { return code >= 0 ? ST_FINISHED : code <= -12000 ? ST_ROUTER_ERROR : ST_ENGINE_ERROR; }
// The kinds from 11 to 40 change data or definitions: they run on an update executor and enter the
// session's list of changes.
bool changes(int kind) { return kind >= 11 && kind <= 40; }

// The statement's error from a negative reply (the first one kept).
// An engine's error about a statement that carries a password quotes the
// statement: every quoted piece of it is masked before it is kept (it is
// shown in status answers and written to the stat file).
char* maskQuoted(char* text) {
  if (!text) return text;
  std::string t = text;
  const size_t first = t.find('\''), last = t.rfind('\'');
  if (first != std::string::npos) t = t.substr(0, first + 1) + "******" + t.substr(last == first ? t.size() : last);
  std::free(text);
  return strdup(t.c_str());
}

bool carriesPassword(int kind) {
  return kind == SQL_CREATE_AUTHORIZATION || kind == SQL_ALTER_AUTHORIZATION || kind == SQL_SET_PASSWORD;
}

// Keeps the first error text and code, but a router code still updates SkarvelError after that.
// StProcessMsg uses SkarvelError to refuse later commands.
void takeError(St* st, MsgCon* msg) {
  const int code = msg->ServerReturnCode;
  if (code < 0 && !st->SqlError) {
    st->SqlErrorCode = code;
    char* text = MsgConGetErrorString(msg);
    StSetErrorText(st, carriesPassword(st->SqlType) ? maskQuoted(text) : text);
  }
  if (code <= -12000) st->SkarvelError = code;
}

// Closed on the engine's reply: its error is the statement's before the
// close records it.
void closeOnReply(St* st, MsgCon* msg, int status) {
  takeError(st, msg);
  StCloseStatement(st, status);
}

// For an exchange that itself failed, as opposed to a negative reply. SessIsRefusal is asked
// before the socket is read, since pExecTx may hold a refusal mark instead of a usable executor.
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
  // Set once, so that repeated executions or fetches don't move the start of the fetch time.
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
      // The two phases travel as commands 60 and 61; the message is set back to 23 once the commit
      // work is done.
      if (kind == SQL_TWO_PHASE_1 || kind == SQL_TWO_PHASE_2) MsgConReplaceCommand(msg, kind == SQL_TWO_PHASE_1 ? 60 : 61);
      st->InCommit = 1;
      SessCommitWork(s, msg);
      st->InCommit = 0;
      if (kind == SQL_TWO_PHASE_1 || kind == SQL_TWO_PHASE_2) MsgConReplaceCommand(msg, 23);
      StCollectExecStats(st, 1);
      closeOnReply(st, msg, statusFor(msg->ServerReturnCode));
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
      closeOnReply(st, msg, statusFor(code));
      return 0;
    }
    SessAddNewSessionChangesStatement(s, st);
    st->AffectedRows = MsgConGetRSetRowCount(msg);
    StCloseStatement(st, ST_FINISHED);
    if (kind == SQL_SET_PASSWORD) {
      // The reply gets router text 21 but keeps the successful return code, which was read before
      // the message was replaced. The statement is closed by now, so the text is added without
      // becoming part of the recorded close.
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
    // Requests flagged in their first long, and those of command 59, run on the session's executor
    // rather than a query one.
    const bool session = MsgConGetLong1(msg, 0) == 1 || msg->Command == 59;
    st->pExecTx = SessGetExecutor(s, session ? TX_SESSION : TX_QUERY);
    if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) return failure(st, msg);
    int code = msg->ServerReturnCode;
    // When the engine rejects the rewritten text, the client's own text is put back and sent once
    // more. Code -169 is exempt and goes to the client as it is.
    if (code < 0 && rewritten && st->ClientSqlStr && code != -169) {
      StUndoOptimize(st, msg);
      if (SessExecTxEx(s, &st->pExecTx, msg, q) < 0) return failure(st, msg);
      code = msg->ServerReturnCode;
    }
    StCollectExecStats(st, 0);
    // For a select, a code from 0 to 9999 is the engine's query id. If the engine answers 7 and
    // the client knows the query as 3, the query remembers 7 and the reply is changed to 3. The
    // statement then stays open for fetching.
    if (code >= 0 && code <= 9999 && kind == SQL_SELECT) {
      QuerySetServerQueryId(q, code);
      MsgSetServerQueryId(msg, q->ClientQueryId);
      MsgSetServerReturnCode(msg, q->ClientQueryId);
      st->ResultsetRows = MsgConGetRSetRowCount(msg);
      openResult(st);
    } else {
      closeOnReply(st, msg, code < 0 ? ST_ENGINE_ERROR : ST_FINISHED);
    }
    return 0;
  }
  MsgCreateServerError(msg, 5);
  return 0;
}

}  // namespace

void StSetErrorText(St* st, char* text) { setText(st, &st->SqlError, text); }

// Returns 1 if the message now carries the optimizer's text, and 0 if it was left alone. On
// success SqlStr holds the rewritten text and ClientSqlStr the client's, which StUndoOptimize
// needs to go back.
int StOptimizeSql(St* st, MsgCon* msg) {
  if (!cvt->OptimizeSQL || !cvt->SqlOptimizerActive || !st->SqlStr) return 0;
  const std::string client = st->SqlStr;
  const int64_t t0 = SkarNowMs();
  char *rewritten = nullptr, *message = nullptr;
  const int status = SkarApiSqlOptimizer(client.c_str(), &rewritten, &message);
  const int64_t ms = SkarNowMs() - t0;
  // The duration is split into seconds and milliseconds: 2345 ms is passed as 2 and 345.
  OptimizeRecorder(client.c_str(), 0, static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), rewritten ? rewritten : "",
                   status, "", message ? message : "");
  std::free(message);
  int done = 0;
  if (status == 1 && rewritten && MsgCreateClientExecCommandEx(msg, rewritten, &msg->ClientMsgQv, 1)) {
    if (st->pSess) SessMemLock(st->pSess);
    char* own = st->SqlStr;
    // Cleared first, because setText frees what the field holds and the client's text has to live
    // on in ClientSqlStr.
    st->SqlStr = nullptr;
    st->ClientSqlStr = own;
    setText(st, &st->SqlStr, rewritten);
    // The statement owns the text now; clearing the pointer keeps the free below from releasing
    // it.
    rewritten = nullptr;
    if (st->pSess) SessMemUnlock(st->pSess);
    done = 1;
  }
  std::free(rewritten);
  return done;
}

// Records the failed rewrite before anything is swapped, as setText frees the rewritten text and
// MsgClearErrorMsg drops the error. ClientSqlStr is null afterwards, so a second call does
// nothing.
void StUndoOptimize(St* st, MsgCon* msg) {
  if (!st->ClientSqlStr) return;
  char* error = MsgConGetErrorString(msg);
  OptimizeRecorder(st->ClientSqlStr, 1, 0, 0, st->SqlStr ? st->SqlStr : "", msg->ServerReturnCode, error ? error : "", "");
  std::free(error);
  if (st->pSess) SessMemLock(st->pSess);
  char* client = st->ClientSqlStr;
  st->ClientSqlStr = nullptr;
  if (st->pSess) SessUpdateMemSize(st->pSess, 1, 0, 0, client);  // counted once, as SqlStr now
  setText(st, &st->SqlStr, client);
  if (st->pSess) SessMemUnlock(st->pSess);
  MsgClearErrorMsg(msg);
  MsgCreateClientExecCommandEx(msg, st->SqlStr, &msg->ClientMsgQv, 1);
}

// Returns -1 when the exchange failed and 0 otherwise, including for negative replies and refused
// commands, whose error is in the message.
int StProcessMsg(St* st, MsgCon* msg) {
  TRACE_IN("StProcessMsg(pSt = %p, pMess = %p) Start:", static_cast<void*>(st), static_cast<void*>(msg));
  int rc = 0;
  if (!st->IsOpen) {
    MsgCreateServerError(msg, 6);
    TRACE_OUT("StProcessMsg() End: rc = %d", rc);
    return 0;
  }
  // After a router error the statement accepts nothing but its close, command 1, which is answered
  // with success. Other commands get the same error again: -12005 gives index 5.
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
      // A prepare comes through here twice. The first call, with no text yet, stores the shown
      // text and returns before the reply handling below, since there is no reply yet. The second
      // call, after the query has sent it, takes over the query's executor and timings.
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
      // SessExecTxEx gets the address of the pointer, so the executor may be a different one
      // afterwards. The query takes it over so that its next execution starts from it.
      if (q && q->pExecTx != st->pExecTx && !SessIsRefusal(st->pExecTx)) q->pExecTx = st->pExecTx;
      StCollectExecStats(st, 0);
      const int code = msg->ServerReturnCode;
      if (code >= 0) {
        if (changes(st->SqlType)) {
          // The change is listed under the query's first statement and just once, however often
          // the prepared query is executed.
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
      // The fetch time is refreshed before the exchange and again after a good reply, so a long
      // series of fetches keeps renewing it.
      if (st->Status == ST_FETCHING) holdFetch(st, 0);
      if (!st->pExecTx || SessExecTxEx(s, &st->pExecTx, msg, q) < 0) {
        rc = failure(st, msg);
        break;
      }
      if (msg->ServerReturnCode < 0) {
        closeOnReply(st, msg, ST_ENGINE_ERROR);
        break;
      }
      holdFetch(st, 0);
      const int command = msg->Command;
      // Commands 50, 51, 28 and 4 count as one row, and 58 as the whole result set. Command 35
      // adds the number in the message's first long, with values below 1 adding nothing.
      if (command == 50 || command == 51 || command == 28 || command == 4)
        st->FetchedRows += 1;
      else if (command == 58)
        st->FetchedRows += st->ResultsetRows;
      else
        st->FetchedRows += static_cast<uint64_t>(MsgConGetLong1(msg, 0) > 0 ? MsgConGetLong1(msg, 0) : 0);
      break;
    }
    case 1:
      // The engine is told first, while the executor is still attached; a refusal has nobody to
      // tell. If that exchange fails, failure() does the closing.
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
    // Also covers replies whose branch did not close the statement. Where closeOnReply already
    // stored the error, it stays.
    takeError(st, msg);
    if (st->SkarvelError <= -12000) MsgClearErrorMsg(msg);
  }
  TRACE_OUT("StProcessMsg() End: rc = %d", rc);
  return rc;
}

// ---------------------------------------------------------------- texts and listings

char* StFormatSqlCsv(const char* text) {
  if (!text) return nullptr;
  // Eight full fields hold 8 * 2039 = 16312 characters, which leaves 8 of the 16320 for the ninth.
  // A longer text therefore reaches the ninth field, where the cut is marked.
  constexpr size_t kUsed = 16320, kField = 2039;
  const std::string all = text;
  const size_t used = all.size() < kUsed ? all.size() : kUsed;
  const bool truncated = all.size() > kUsed;
  std::string out;
  size_t at = 0;
  int fields = 0;
  while (fields < 9 && (at < used || fields == 0)) {
    size_t take = used - at < kField ? used - at : kField;
    const bool last = fields == 8;
    if (!last && at + take < used) {
      // A full field: cut before the last blank or comma after its first
      // character (the one behind the field counts).
      for (size_t i = at + take; i > at; --i) {
        if (all[i] == ' ' || all[i] == ',') {
          take = i - at;
          break;
        }
      }
    }
    std::string field = all.substr(at, take);
    if (last && (at + take < used || truncated)) {
      // The dots replace the last three characters, so the field does not grow.
      field.resize(field.size() < 3 ? 0 : field.size() - 3);
      field += "...";
    }
    if (fields) out += ",";
    out += "\"";
    for (char c : field) {
      // Quotes are doubled as CSV requires; the extra characters are not part of the field limit.
      if (c == '"') out += '"';
      out += c;
    }
    out += "\"";
    at += take;
    ++fields;
    if (take == 0) break;
  }
  for (; fields < 9; ++fields) out += ",\"\"";
  return strdup(out.c_str());
}

namespace {

// The listing class of a status: 1 running, 4 finished, 2 failed.
int statusClass(int status) {
  switch (status) {
    case ST_DIRECT: case ST_PREPARED: case ST_RUNNING: case ST_FETCHING: case ST_FAKED: return 1;
    case ST_KILLED: case ST_FINISHED: case ST_PREPARE_ENDED: return 4;
    case ST_ENGINE_ERROR: case ST_ROUTER_ERROR: case ST_PREPARE_ERROR: case ST_CLIENT_LOST: return 2;
    default:
      std::fputs("Assert(Statement state not defined)\n", stderr);
      return 4;
  }
}

// Maps a statement kind to the numbering that readers below version 4 expect: 16 becomes 13, 17
// becomes 8 and 33 becomes 16.
int oldKind(int kind, int version) {
  if (version >= 4) return kind;
  if (kind == 16) return 13;
  if (kind >= 17 && kind <= 32) return kind - 9;
  if (kind >= 33) return kind - 17;
  return kind;
}

// A time of 0 means the event has not happened, so it gives 0 instead of the seconds since the
// epoch.
int secondsSince(int64_t at, time_t now) { return at ? static_cast<int>(now - static_cast<time_t>(at)) : 0; }

}  // namespace

int StSerialiseOne(int version, St* st, int notCommitted, int committed, StrMsg* out) {
  return StSerialiseRecord(version, st, notCommitted, committed, out, 1);
}

// Appends one record and returns 1, which callers add to their count. The order of the StrMsgAdd
// calls is the record's layout, so it has to match what the reader expects. With askSession 0 the
// session is not asked for its active executor, and the figures come from the statement's own
// record.
int StSerialiseRecord(int version, St* st, int notCommitted, int committed, StrMsg* out, int askSession) {
  LogTrace(TRACE_ENTRY, "StSerialiseOne(MsgVersion = %d, pSt = %p, StrMsgTmp = %p) Start:", version,
           static_cast<void*>(st), static_cast<void*>(out));
  Sess* s = st->pSess;
  Query* q = st->pQuery;
  const time_t now = SkarNow();
  StrMsgAddInt(out, static_cast<int32_t>(st->StatementId));
  StrMsgAddInt(out, q && q->pPrepareMsg ? q->QueryId : -1);
  StrMsgAddInt(out, s ? s->SessionId : 0);
  StrMsgAddDate(out, st->StartTime, version);
  StrMsgAddDate(out, st->LastActivity, version);
  StrMsgAddDate(out, st->EndTime, version);
  // A finished change still on the session's change list is shown as pending, though the stored
  // status stays ST_FINISHED.
  const bool pending = notCommitted || (st->Status == ST_FINISHED && st->InChangeList);
  StrMsgAddInt(out, pending ? ST_PENDING : st->Status);
  StrMsgAddInt(out, st->SkarvelError);
  std::string text;
  // The texts are copied under the memory lock, since setShownText may free and replace them from
  // another thread.
  if (s) SessMemLock(s);
  char group[80];
  if (notCommitted) {
    std::snprintf(group, sizeof group, notCommitted == 1 ? " *** 1 statement is not committed ***"
                                                         : " *** %d statements are not committed ***", notCommitted);
    text = group;
  } else if (committed) {
    std::snprintf(group, sizeof group, committed == 1 ? " *** 1 statement committed ***" : " *** %d statements committed ***",
                  committed);
    text = group;
  } else if (st->SqlStr) {
    text = st->SqlStr;
  } else if (q && q->pPrepareMsg && q->pPrepareMsg->pSqlStr) {
    text = q->pPrepareMsg->pSqlStr;
  }
  const std::string error = st->SqlError ? st->SqlError : "";
  if (s) SessMemUnlock(s);
  StrMsgAddStringN(out, text.c_str(), 9999);
  StrMsgAddStringN(out, error.c_str(), 9999);
  StrMsgAddInt(out, oldKind(st->SqlType, version));
  StrMsgAddInt64(out, static_cast<int64_t>(st->AffectedRows));
  StrMsgAddInt64(out, static_cast<int64_t>(st->ResultsetRows));
  StrMsgAddInt64(out, static_cast<int64_t>(st->FetchedRows));
  const REQ_REC& r = st->ReqRec;
  int nb = r.NbReschedul, svr = r.SvrId, reqExec, totExec, totWait, cls = r.ClassID;
  ExecTx* copy = nullptr;
  const bool asked = st->Status == ST_PREPARED || (st->Status == ST_RUNNING && q && q->IsFake);
  // A running request has no final times in its record yet, so they are taken from a copy of the
  // live executor, which is freed here.
  if (asked && s && askSession) copy = SessCopyActiveExecutor(s, &st->pExecTx, q);
  if (copy) {
    nb = copy->NbBigger;
    svr = copy->svrid;
    const int64_t nowMs = SkarNowMs();
    // With a reply the times are final; when connected but unanswered the clock runs since the
    // connection; before that, execution is 0 and the time since creation counts as waiting.
    reqExec = copy->ReplyTime ? copy->SetupSec + copy->ExecSec
              : copy->ConnectedTime ? ExecutorSeconds(copy->ConnectedTime, nowMs) : 0;
    totExec = copy->EarlierSetupSec + copy->EarlierExecSec + reqExec;
    totWait = copy->EarlierConnectSec + (copy->ConnectedTime ? copy->ConnectSec : ExecutorSeconds(copy->CreationTime, nowMs));
    cls = copy->ServerType;
    std::free(copy);
  } else if (q && q->IsFake && asked) {
    nb = 0;
    reqExec = totExec = static_cast<int>(now - st->StartTime);
    totWait = static_cast<int>(r.TimeWait);
  } else {
    int x = 0, y = 0;
    if (st->IsOpen) {
      // An open statement's running time is added to the stored one. Prepared at 100 and read at
      // 108 without a fetch adds 8 to both figures; with a first fetch at 103, 5 is added to the
      // total alone.
      if (!r.FirstFetchTime) x = secondsSince(r.PrepareTime, now);
      y = secondsSince(r.FirstFetchTime, now);
    } else {
      x = r.PrepareTime ? static_cast<int>(r.TimeFetch) : 0;
      y = r.FirstFetchTime ? static_cast<int>(r.TimeFetch) : 0;
    }
    reqExec = r.ReqExec + x;
    totExec = static_cast<int>(r.TimeExec) + y + x;
    totWait = static_cast<int>(r.TimeWait);
  }
  StrMsgAddInt(out, nb);
  StrMsgAddInt(out, svr);
  StrMsgAddInt(out, reqExec);
  StrMsgAddInt(out, totExec);
  StrMsgAddInt(out, totWait);
  // Readers below version 6 don't expect the class fields, so they are left out of the record.
  if (version >= 6) {
    StrMsgAddInt(out, cls);
    StrMsgAddString(out, cls >= 0 && cls < kMaxClasses ? cvt->Classlst[cls].ClassName : "");
  }
  if (cvt->TraceLevel & TRACE_STATEMENT) {
    LogTrace(TRACE_STATEMENT, "SerialiseStatement StatementId        %u", st->StatementId);
    LogTrace(TRACE_STATEMENT, "SerialiseStatement SkarvelError       %d", st->SkarvelError);
    LogTrace(TRACE_STATEMENT, "SerialiseStatement Status             %d", pending ? ST_PENDING : st->Status);
    LogTrace(TRACE_STATEMENT, "SerialiseStatement SvrId              %d", svr);
  }
  LogTrace(TRACE_EXIT, "StSerialiseOne() End:");
  return 1;
}

int StSerialiseMsg(int version, StrMsg* answer, int sessionId, const Con* caller, uint32_t first, uint32_t last,
                   int mask, int showPending) {
  LogTrace(TRACE_ENTRY, "StSerialiseMsg(MsgVersion = %d, StrMsg =  %p, SessId = %d, Start = %u, End = %u) Start:", version,
           static_cast<void*>(answer), sessionId, first, last);
  // The records are built in a separate message because their count has to stand in front of them
  // in the answer.
  StrMsg records;
  StrMsgInit(&records);
  StrMsgSetBufferEx(&records, 0, nullptr, StrMsgDefaultVersion);
  int count = 0;
  // Both ends are included and a last id of 0 leaves the range open: 5 and 0 select id 5 and up.
  auto inRange = [&](const St* st) { return first <= st->StatementId && (last == 0 || st->StatementId <= last); };
  if (sessionId == 0) {
    StListLock();
    for (St* st = StListHead(); st; st = reinterpret_cast<St*>(st->link.Next)) {
      if (!inRange(st) || !st->pSess || !SessVisibleTo(st->pSess, caller)) continue;
      // A pending change counts as running when pending ones are shown, even though its status is
      // already finished.
      const int cls = st->InChangeList && showPending ? 1 : statusClass(st->Status);
      if (!(cls & mask)) continue;
      count += StSerialiseOne(version, st, 0, 0, &records);
    }
    StListUnlock();
  } else {
    SessListLock();
    Sess* s = SessListHead();
    while (s && s->SessionId != sessionId) s = reinterpret_cast<Sess*>(s->link.Next);
    if (s && SessVisibleTo(s, caller)) {
      // Taken inside the session list lock; code that needs both has to keep this order to avoid a
      // deadlock.
      StListLock();
      int pendingCount = 0;
      St* firstPending = nullptr;
      for (Query* q = s->pNewestQuery; q; q = q->pOlder) {
        if (q->MarkedForFree) continue;
        for (St* st = q->pSt; st; st = st->pNextSt) {
          if (st->MarkedForFree || !inRange(st)) continue;
          if (st->InChangeList) {
            if (showPending) {
              if (mask & 1) count += StSerialiseOne(version, st, 0, 0, &records);
            } else {
              // With showPending off, pending changes are only counted here. Three of them become
              // one record reading " *** 3 statements are not committed ***", built on the first
              // one met, starting from the newest query.
              ++pendingCount;
              if (!firstPending) firstPending = st;
            }
            continue;
          }
          if (statusClass(st->Status) & mask) count += StSerialiseOne(version, st, 0, 0, &records);
        }
      }
      if (pendingCount && firstPending) {
        count += StSerialiseOne(version, firstPending, pendingCount, 0, &records);
      } else if (!cvt->KeepDMLStatementHistory && s->NbChangesCommitted && s->pOldestQuery && s->pOldestQuery->pSt) {
        count += StSerialiseOne(version, s->pOldestQuery->pSt, 0, s->NbChangesCommitted, &records);
      }
      StListUnlock();
    }
    SessListUnlock();
  }
  StrMsgAddInt(answer, count);
  StrMsgAppendMsg(answer, &records);
  StrMsgFree(&records);
  LogTrace(TRACE_EXIT, "StSerialiseMsg() End: NbStatement = %d", count);
  return count;
}
