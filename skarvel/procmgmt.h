// The process-management loop: slots allocated and their engines started
// with retries, every configured engine started at start-up, slots stopped
// and freed, refresh passes that recycle idle engines to a new version,
// failed starts retried, restarts after an unexpected end, and the reports
// of an engine's end. `SETCVTSTATUS` (skarvel.h) keeps `Status` and
// `Version`.
//
// `ProcStartAll` sets `Status` 2 and starts every subclass's engines from a
// thread of its own (without the server-list lock, as designed), then
// NORMAL; the loop logs "O0008I Skarvel Ready" and runs 250 ms rounds. An
// engine that ends unexpectedly is logged (O0304E with its whole output),
// marked 5 and recycled by the next refresh pass; the update engine's end
// logs O0204E and takes `Version` back to its major part, and it is restarted
// first. Failed starts are retried StartupNbRetry times 500 ms apart (O0301W),
// logged with O0300E and tried again after StartupTimeRetry seconds; six
// failures in a row quiesce a node (O0313E). StartupDelay is in milliseconds.
// At the end the start-up thread and the loop stop at their next step (no
// engine is started once `Status` is 8 or 9; an engine that becomes ready
// then is stopped by its starter), then every engine child is stopped and
// every port freed.
#pragma once

#include <ctime>

// -1 when no slot is free; for an instance the slot (or -1 after a failed
// start); else 0. Callers hold `SvrlstMutex`, except the start-up thread.
int ProcAddServer(int subclass, void* instance);
// Up to StartupNbRetry + 1 attempts 500 ms apart: the handle, or 0.
int ProcStartWithRetry(int slot, int* processId);
int ProcStopServer(int slot);
void ProcFreeServer(int slot);
int ProcRemoveServer(int slot);
void ServerClearBindings(int slot);
int ProcStopLocalServers();
int ProcStopNodeServers(int node);
int ProcGetPort(int node);
void ProcFreePort(int node, int port);
int ProcReservePort(int node, int count, int cacheUsed, int cache);
// `Status` 2 and the thread that starts every configured engine (it stops
// early once the manager ends). 0, or -1.
int ProcStartAll();
int ProcStartAllRunning();
// Starts the process-management loop. 0 or -1.
int ProcMgmtStart();
void ProcMgmtLoop(void*);
// One refresh pass over the slots: 1 when it found a candidate.
int ProcRefreshPass();
// Every 31st call: slots failed longer than StartupTimeRetry are marked.
void ProcCheckFailedServers();
void ProcRecycle(int slot);
// An engine's unexpected end: its output logged for the slot (0, -1 out
// of memory), then the slot's restart.
int ReportServerTermination(const char* text, int length, int slot);
void RESTARTCORVANED(int slot);
// Removes the non-persistent changes of a user (`kind` 0) or a context (1)
// on every engine.
void RemoveServerContexts(const char* name, int kind, int recycle);
// A slot's bound sessions: 1 and the newest activity among them, or 0;
// their release with the slot's committed statements and context entries
// (the slot mutex taken).
int BoundSessionNewestActivity(int slot, time_t* newest);
void SlotClearSessionBindings(int slot);
// Frees the slot's context entries (the table's release).
void SlotFreeContexts(int slot);

// The clock of the loop's time rules (tests set one; null puts the real
// one back) and the loop's state.
void ProcSetClock(time_t (*now)(), void (*sleepMs)(int));
int ProcMgmtRunning();
