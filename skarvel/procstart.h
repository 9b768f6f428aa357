// Engine processes: start, child list, stop, and the engine port pool.
#pragma once

#include <atomic>

// Handle of the engine being started at this moment, 0 none.
extern std::atomic<int> ProcStartingHandle;

// Creates the port-pool lock.
void PortPoolInit();
// Releases every reservation of `owner` (-1: every owner).
void PortFreeAll(int owner);
// Stops every engine child (`all` 0: those the calling thread started).
void KillChildProcesses(int all);
// Terminates one engine; the result of the stop.
int api_dokill(int hProcess, int processId, int unused);
