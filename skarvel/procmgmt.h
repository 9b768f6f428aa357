// The process-management loop.
#pragma once

// `Status` 2 and the thread that starts every configured engine. 0 or -1.
int ProcStartAll();
// Starts the process-management loop. 0 or -1.
int ProcMgmtStart();
// Stops every running engine of the local node.
void ProcStopLocalServers();
// Removes the non-persistent changes of a user (`kind` 0) or a context (1)
// on every engine.
void RemoveServerContexts(const char* name, int kind, int recycle);
