// Client queries of the router's sessions: one per query handle of a
// client (direct command, catalog request, prepare), with its statements,
// the client and engine query ids, its prepare and context messages.
//
// Locks: the query add lock before the query list lock (creation, the
// cleaner's tail step); a query's usage, statements, prepare message and
// executor are guarded by its session's memory lock.
#pragma once

#include <cstdint>
#include <ctime>

#include "skarvel/lllist.h"

struct ExecTx;
struct MsgCon;
struct Sess;
struct St;

struct Query {
  llLink link;
  time_t StartTime;
  time_t LastActivity;
  time_t EndTime;
  int IsOpen;
  int UsageCount;
  int MarkedForFree;
  int IsFake;
  int QueryId;
  int16_t ClientQueryId;
  int16_t ServerQueryId;
  Query* pOlder;
  Query* pNewer;
  Query* pNextOpen;
  Query* pNextContext;
  Sess* pSess;
  MsgCon* pContextMsg;
  MsgCon* pPrepareMsg;
  ExecTx* pExecTx;
  St* pSt;  // the newest statement
};

void InitQuery();
// A new open query (usage 1) linked into the session, or null.
Query* QueryGetNew(Sess* s, int clientQueryId);
int QueryAddStatement(Query* q, St* st);
int QueryUseQuery(Query* q, int isLocked);
int QueryFreeQuery(Query* q, int isLocked);
void QuerySetServerQueryId(Query* q, int serverQueryId);
// 0 when the reply in the container is ready, -1 when the request failed
// and the query was ended.
int QueryProcessMsg(Query* q, MsgCon* msg);
int QueryEndQuery(Query* q);
// Ends the query with the outcome (the text is taken over); nothing sent.
void QueryEndQueryEx(Query* q, int returnCode, char* errorText);
int QueryFakeStatement(Query* q, int sqlType, int serverId, const char* text, const char* extra);
int QuerySetServerId(Query* q, int serverId);
int QueryMarkForFree(Query* q);
void QueryCleaner();
void QueryRemoveThis(Query* q);
// Queries in the list (tests, listings); every record freed without
// further work (the layer's end, tests).
int QueryListCount();
void QueryFreeAll();
