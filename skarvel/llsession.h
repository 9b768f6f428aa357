// Sessions of the router: one per logged-in connection, its requests by
// command, its faked statements, its end and the cleaner.
#pragma once

struct Con;
struct MsgCon;
struct Sess;

// A session for the connection, or null.
Sess* SessGetNew(Con* c);
// 0 when the reply in the container is ready, -1 when the connection ends.
int SessProcessMsg(Sess* s, MsgCon* msg);
void SessEndSess(Sess* s);
// A statement that shows administrative work; `SessEndFakeStatement` ends
// it with the reply's outcome.
int SessFakeStatement(Sess* s, int sqlType, int serverId, const char* text, const char* extra);
void SessEndFakeStatement(Sess* s, MsgCon* msg, void* execTx);
// The client's cancel: `receipt` the connection's cancel key, `queryId`
// the client query id (10000: the newest). 1 when a request was stopped.
int SessCancelQuery(int receipt, int queryId, int isClient);
void InitSession();
void SessCleaner();
