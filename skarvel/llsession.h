// Sessions of the router: one per logged-in connection, its requests by
// command, its faked statements, its end and the cleaner.
#pragma once

#include <atomic>
#include <ctime>

struct Con;
struct ExecTx;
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
