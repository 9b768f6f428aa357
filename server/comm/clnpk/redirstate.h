// The redirector's process-wide state, shared by its units only.
#pragma once

#include <memory>
#include <mutex>

#include "server/comm/clnpk/clnpk.h"

struct RedirGlobals {
  // "WDBINITGET.SEM" and "WDBQCBCT.SEM": process-local, created once.
  std::unique_ptr<std::recursive_mutex> g_semInitGetRcpt;
  std::unique_ptr<std::recursive_mutex> x_semQcb;
  bool bMutexesMade = false;
  // Guards the entries' bEntryUsed and lUserReceipt (claim, lookup, free);
  // held for a few instructions, never across a call.
  std::mutex tableLock;
  std::unique_ptr<clientblock[]> x_pGlobalEnv;
  std::unique_ptr<qcb[]> x_pGlobalQcb;
  RedirSettings settings{};
  bool bTablesMade = false;
  int64_t x_wPackVer = 0;
  std::mutex fileLock;     // acTraceFile
  char acTraceFile[260] = {};
};

RedirGlobals& Redir();
