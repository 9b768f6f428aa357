// The process-management loop.
#pragma once

// `Status` 2 and the thread that starts every configured engine. 0 or -1.
int ProcStartAll();
// Starts the process-management loop. 0 or -1.
int ProcMgmtStart();
// Stops every running engine of the local node.
void ProcStopLocalServers();
// An engine's unexpected end: its output logged for the slot (0, -1 out
// of memory), then the slot's restart.
int ReportServerTermination(const char* text, int length, int slot);
void RESTARTCORVANED(int slot);
// Removes the non-persistent changes of a user (`kind` 0) or a context (1)
// on every engine.
void RemoveServerContexts(const char* name, int kind, int recycle);
