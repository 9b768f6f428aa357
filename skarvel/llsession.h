// Sessions of the router: one per logged-in connection, with its queries,
// its executors and its replay messages; the faked statements that show
// administrative work; the session end and the cleaner.
//
// Locks, in this order: the session list lock, a session's lock (query
// lists, executor fields, context fields, pending changes), its kill lock
// (the in-executor flags), its memory lock (`MemSize`); the session count
// lock before the list lock. Test builds check the order per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "skarvel/lllist.h"
#include "skarvel/oddb.h"
#include "skarvel/sem.h"

struct Con;
struct ExecTx;
struct MsgCon;
struct Query;
struct St;
struct StrMsg;

struct Sess {
  llLink link;
  MutexSlot SessLock;
  MutexSlot KillLock;
  MutexSlot MemLock;
  time_t StartTime;
  std::atomic<time_t> LastActivity;
  time_t EndTime;
  std::atomic<int> IsOpen;
  int MemSize;
  int SessionId;
  Con* pCon;
  char* ContextName;
  char* OldContextName;
  int IsV3Login;
  MsgCon* pLoginMsg;
  MsgCon* pStatusMsg;
  MsgCon* pOpenDbMsg;
  int TxTimeOut;
  int Privilege;  // 2 DBA, 0 none, -1 unknown
  std::atomic<int> KillState;  // 1 an administrator's kill, 2 the client's cancel
  std::atomic<int> InGetExec;
  std::atomic<int> InRequest;
  Query* pCurQuery;
  std::atomic<int> ReplyReceived;
  int ExclusiveIsolation;
  int NPUContext;
  int NPUPrivate;
  ExecTx* pExecTx;
  ExecTx* pPossibleExec;
  ExecTx* pLoadExec;
  Query* pLoadQuery;
  Query* pFakedStatement;
  int16_t NextClientQueryId;
  Query* pNewestQuery;
  Query* pOldestQuery;
  Query* pOpenQueries;     // newest first, through `pNextOpen`
  Query* pContextQueries;  // newest first, through `pNextContext`
  St* pPendingChanges;     // newest first, through `pNextChange`
  Sess* pNextBoundSess;
  int NbChangesPending;
  int NbChangesCommitted;
  int BoundServerId;
  int BoundServerGeneration;
};

// Kinds asked of an executor: see executor.h (TX_QUERY ...).

void InitSession();
// A session for the connection (counted open, appended), or null.
Sess* SessGetNew(Con* c);
int SessGetSessionCount();
int SessGetNextSessionId();
// Adds (or takes off) `size` plus the text's length; never below 0.
void SessUpdateMemSize(Sess* s, int doLock, int isAdd, int size, const char* text);
// A new open query with the session's next client query id (1..9999, none
// of an open query), or null.
Query* SessGetNewQuery(Sess* s);
void SessAddNewQuery(Sess* s, Query* q);
void SessEndQuery(Sess* s, Query* q);
// The open query with that client query id, or null.
Query* SessGetQuery(Sess* s, int clientQueryId);
// 0 when the reply in the container is ready, -1 when the connection ends.
int SessProcessMsg(Sess* s, MsgCon* msg);
// 1 when the statement was one of the router's own commands (reply ready).
int SessProcessOwnCommand(Sess* s, MsgCon* msg);
// A statement that shows administrative work (a query with the next id);
// `SessEndFakeStatement` ends it with the reply's outcome. 0, or -1 when no
// query could be made.
int SessFakeStatement(Sess* s, int sqlType, int serverId, const char* text, const char* extra);
void SessEndFakeStatement(Sess* s, MsgCon* msg, ExecTx* execTx);
// Drops the pending change list, then ends every open query.
void SessCloseAllQuery(Sess* s);
void SessRollbackSessionChangesStatement(Sess* s);
void SessEndSess(Sess* s);
void SessRemoveThis(Sess* s);
void SessCleaner();
// Releases one use of the executor (session lock); clears `pExecTx` when
// it was that one and it is gone.
void SessFreeExecutor(Sess* s, ExecTx* ex);
// The session's non-persistent change context dropped (its context command).
void SessDropContext(Sess* s);
// The client's cancel: `receipt` the connection's cancel key, `queryId`
// the client query id (10000: the newest). 1 when a request was stopped.
int SessCancelQuery(int receipt, int queryId, int isClient);
// An administrator's kill of a statement (a caller without privilege only
// of its own user's sessions): 1 when stopped.
int SessKillStatement(uint32_t statementId, Con* caller);
// A cancel of the query's running request on its engine, from a fresh
// connection of the executor's own address: 1 when the engine took it.
int SessCancelOnEngine(Sess* s, Query* q);

// Frees every session record without further work: the layer's end with
// the control table's release (tests). And the records in the list.
void SessFreeAll();
int SessListCount();

// The session list for listings and kills: held under its lock.
void SessListLock();
void SessListUnlock();
Sess* SessListHead();

// Lock helpers that keep the order (and check it in test builds).
void SessLock(Sess* s);
void SessUnlock(Sess* s);
void SessKillLock(Sess* s);
void SessKillUnlock(Sess* s);
void SessMemLock(Sess* s);
void SessMemUnlock(Sess* s);

// Session executors and transactions.
// The executor a request of kind `txType` (TX_QUERY ...) takes: reused,
// connected anew (login, status and open-database replayed), a refusal
// marker, or null.
ExecTx* SessGetExecutor(Sess* s, int txType);
// Marks the nine refusal markers static (from `InitSession`).
void SessInitRefusals();
// 1 when `*ex` is a refusal marker (its reply is then in the container).
int SessIsRefusal(const ExecTx* ex);
int SessReplyRefusal(Sess* s, ExecTx** ex, MsgCon* msg);
// Sends on `*ex` (which a move to a bigger engine may replace): bytes
// received, 1 when the router wrote the reply, -1 on failure.
int SessExecTxEx(Sess* s, ExecTx** ex, MsgCon* msg, Query* q);
int SessExecTx(Sess* s, ExecTx** ex, MsgCon* msg);
// The timeout sent on the session's executor, 0 none, -1 failure.
int SessSetTimeOut(Sess* s);
int SessCommitWork(Sess* s, MsgCon* msg);
int SessRollback(Sess* s, MsgCon* msg, int noSend);
// 2 DBA, 1 session administrator, 0 none, -1 unknown (asked of an engine).
int SessGetPrivilege(Sess* s, MsgCon* msg);
// The query whose row tells that `user` (upper-cased, at most 200
// characters, quotes doubled) has DBA rights.
std::string SessDbaPrivilegeQuery(const char* user);
// A kept login rebuilt with the connection's credentials scrambled for the
// engine token. 0, or -1.
int SessRewriteLogin(MsgCon* login, Con* c, const char* token);

// The own commands of update-exclusive mode, keep change and the SQL
// optimizer, and those of contexts and non-persistent changes: 1 when
// handled (the reply ready).
int SessOwnUpdateCommand(Sess* s, MsgCon* msg);
int SessOwnContextCommand(Sess* s, MsgCon* msg);
void SessAddNewSessionChangesStatement(Sess* s, St* st);
// A query whose SET SCHEMA, SET TRANSACTION TIMEOUT or ALTER SESSION
// succeeded is kept for replay on new engine connections.
int SessAddNewContexQuery(Sess* s, Query* q);

// Contexts and non-persistent changes: 1 and the slot that holds the
// session's changes, else 0 and -1; the context queries replayed on a new
// executor (the count accepted, -1 on a failed send); the commit of the
// pending changes as non-persistent changes of the executor's engine.
int SessFindBoundServer(Sess* s, int* serverId);
int SessRunContexQueries(Sess* s, ExecTx* ex);
int SessCommitSessionChangesStatement(Sess* s);
// Update-exclusive mode: a heap copy of its user (`std::free`; null: not
// set), a change of it in progress, a keep change of another session in
// progress.
char* SessGetUpdateLockUser();
int SessUpdateLockInProgress();
int SessKeepChangeInProgress(const Sess* self);

// Status answers. A caller sees a session when its connection has
// privilege 1 or more or the same login user (ignoring case); no caller:
// every session. The shown user: the login user, and " -(CONTEXT)" with a
// context (" - PRIVATE" or " - TEMPORARY" inside when `withKind` and the
// context is a non-persistent change context).
bool SessVisibleTo(const Sess* s, const Con* caller);
std::string SessShownUser(const Sess* s, int withKind);
// One session record (16 fields; field 16, from version 7 with
// non-persistent change users, the last use of the session's entry on an
// engine). 1.
int SessSerialiseOne(int version, Sess* s, StrMsg* out);
// The count of the sessions (oldest first, ended ones too) with ids from
// `first` to `last` (0: no bound) that the caller sees, then their records.
int SessSerialiseMsg(int version, StrMsg* answer, const Con* caller, int first, int last);
// A heap copy (`std::free`) of the executor that serves the statement
// while the session is inside an executor call, else null.
ExecTx* SessCopyActiveExecutor(Sess* s, ExecTx** statementExec, Query* q);

// What executors and the engine choice read of a session.
int SessIdOf(const Sess* s);
Con* SessConOf(const Sess* s);
int SessInGetExec(const Sess* s);
time_t SessLastActivity(const Sess* s);
void SessTouch(Sess* s);  // LastActivity := now
int SessNbChangesPending(const Sess* s);
int SessNPUPrivate(const Sess* s);
// The kill state a connecting executor watches (set: give up).
const std::atomic<int>* SessKillFlag(const Sess* s);
// The executor being connected (a kill reaches it), null when done.
void SessSetPossibleExec(Sess* s, ExecTx* ex);
// Replays the login, status and open-database messages on a new executor:
// the messages sent (1 to 3), 0 on failure.
int SessConnectExecutor(Sess* s, ExecTx* ex);
// The client went away while the executor waited for the engine.
void SessAbortOnClientLoss(Sess* s, ExecTx* ex, MsgCon* msg);
// The age of a slot's context entries for the bound-server finder: the
// newest use when the slot's first bound session exists and is not
// private, else 0.
time_t SlotBoundContextAge(int slot);
