// The communication manager's process state for a benchmark over the
// scripted dispatch: its mutexes and events, the user list, tracing off,
// the script emptied and recording off. The caller sets its commands.
#pragma once

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

inline void StartScriptedComms() {
  WdbMutexCreate(&x_hCmListSem, nullptr, false);
  WdbMutexCreate(&x_hEngineControlSem, nullptr, false);
  WdbEventCreate(&x_hEventServerExit, nullptr, false);
  WdbEventCreate(&x_hEventEngineThreadStarted, nullptr, false);
  WdbEventCreate(&x_hEventEngineThreadFree, nullptr, false);
  x_ulGeneralTraceLevel = 0;
  CreateCmUserList();
  cmtest::ScriptedDispatch::reset();
  cmtest::ScriptedDispatch::record(false);
}
