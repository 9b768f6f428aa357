// Statements of the router's client queries: one per direct command,
// prepare, execution, load or faked statement, with what status replies and
// the statistics show of it.
//
// Locks: the statement add lock before the statement list lock; a
// statement's texts and the memory count are guarded by its session's
// memory lock, its executor and fetch hold by the session lock.
#pragma once

#include <cstdint>
#include <ctime>

#include "skarvel/lllist.h"
#include "skarvel/skarstat.h"

struct Con;
struct ExecTx;
struct MsgCon;
struct StrMsg;
struct Query;
struct Sess;

// Statement states.
constexpr int ST_DIRECT = 0;
constexpr int ST_PREPARED = 1;
constexpr int ST_RUNNING = 2;
constexpr int ST_FETCHING = 3;
constexpr int ST_KILLED = 4;
constexpr int ST_FINISHED = 5;
constexpr int ST_ENGINE_ERROR = 6;
constexpr int ST_ROUTER_ERROR = 7;
constexpr int ST_PREPARE_ENDED = 8;
constexpr int ST_PREPARE_ERROR = 9;
constexpr int ST_CLIENT_LOST = 11;
constexpr int ST_FAKED = 12;
constexpr int ST_CLOSE_FOR_EXEC = 13;  // a close request only, stored as 5
constexpr int ST_PENDING = 14;         // in listings only

struct St {
  llLink link;
  time_t StartTime;
  time_t LastActivity;
  time_t EndTime;
  int IsOpen;
  int MarkedForFree;
  int InCommit;
  int InChangeList;
  St* pNextSt;      // the older statement of the same query
  St* pNextChange;  // in the session's pending change list
  Query* pQuery;
  Sess* pSess;
  ExecTx* pExecTx;
  uint32_t StatementId;
  int Status;
  int SkarvelError;
  int SqlErrorCode;
  char* SqlError;
  char* SqlStr;
  char* ClientSqlStr;
  int SqlType;
  uint64_t AffectedRows;
  uint64_t ResultsetRows;
  uint64_t FetchedRows;
  REQ_REC ReqRec;
};

void InitStatement();
uint32_t StGetNextStatementId();
// A new open statement, the query's newest, or null.
St* StGetNew(Query* q);
int StSetFakeStatement(St* st, int sqlType, int serverId, const char* text, const char* extra);
int StSetServerId(St* st, int serverId);
// 0, or -1 when the request failed (the session fails it).
int StProcessMsg(St* st, MsgCon* msg);
void StCollectExecStats(St* st, int isCommitRollBack);
void StCloseStatement(St* st, int newStatus);
// Ends the statement with the outcome (the text is taken over).
void StEndStatement(St* st, int returnCode, char* errorText);
void StMarkForFree(St* st);
void StCleaner();
void StRemoveThis(St* st);
// Replaces the statement's error text (taken over), keeping the session's
// memory count.
void StSetErrorText(St* st, char* text);
// The SQL optimizer's rewrite of a direct command (1 when the container now
// carries the rewrite) and its undo.
int StOptimizeSql(St* st, MsgCon* msg);
void StUndoOptimize(St* st, MsgCon* msg);
// Statements in the list; every record freed without further work (the
// layer's end, tests); the list for listings under its lock.
int StListCount();
void StFreeAll();
// Nine quoted CSV fields of at most 2,039 characters (heap), or null for
// no text.
char* StFormatSqlCsv(const char* text);
// One statement record of a status answer (`notCommitted`, `committed`: a
// group record's counts). 1.
int StSerialiseOne(int version, St* st, int notCommitted, int committed, StrMsg* out);
// The same; with `askSession` 0 the session is not asked for the executor
// that serves a running statement (its lock may not be taken: a slot's
// record is written under the slot's lock), the statement's own figures
// stand.
int StSerialiseRecord(int version, St* st, int notCommitted, int committed, StrMsg* out, int askSession);
// The count of the listed statements, then their records: every session's
// (`sessionId` 0) or one session's, the caller's privilege deciding, ids
// from `first` to `last` (0 none), the classes of `mask` (1 running, 2
// failed, 4 finished).
int StSerialiseMsg(int version, StrMsg* answer, int sessionId, const Con* caller, uint32_t first, uint32_t last,
                   int mask, int showPending);
void StListLock();
void StListUnlock();
St* StListHead();
