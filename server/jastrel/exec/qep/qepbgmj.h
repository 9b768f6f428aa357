// Background maintenance of join indexes (qepbgmj.cpp): the four
// server-wide slots and the test hooks. xStartBgmj is declared in
// exec/qep.h, xStopBgmj in psm/psm.h (its caller's layer, which reaches it
// through the dictionary's service entry).
#pragma once

#include <cstdint>

#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/util/xsem.h"

// One background refresh. Every field is read and written under the
// receipt mutex (mtxReceipt), also by the ending thread.
struct MjThreadInfo {
  int64_t JoinLimit;     // the starting user's join row limit; 0 none
  int64_t Ctx;           // engine connection of the running thread; -1 none
  uint64_t JoinId;       // the join index being refreshed; 0 the slot is free
  THREADHANDLE hThread;  // never waited on: the thread detaches at its end
};
constexpr int64_t kMjThreads = 4;
extern MjThreadInfo g_hMjThreads[kMjThreads];
extern bool g_MjThreadInit;  // the slots were set up (on first use)

// The receipt mutex for the slots while in scope; before the global
// allocation opens it nothing runs beside, and nothing is taken.
struct qepReceiptLock {
  explicit qepReceiptLock(envblock* e)
      : env(e), held(x_ReceiptMutex.hCritSect && XSemMutexGet(e, &x_ReceiptMutex, WDB_INFINITE) >= 0) {}
  ~qepReceiptLock() {
    if (held) XSemMutexRelease(env, &x_ReceiptMutex);
  }
  qepReceiptLock(const qepReceiptLock&) = delete;
  qepReceiptLock& operator=(const qepReceiptLock&) = delete;
  envblock* env;
  bool held;
};
// A free slot: no thread, no index, no connection, no limit.
inline void qepBgmjFreeSlot(MjThreadInfo& s) { s = MjThreadInfo{0, -1, 0, 0}; }

// Test hooks, null restoring the real calls: the thread start, the stop's
// 4000 ms sleep, and a stand-in engine for the thread's work (attach
// answers the connection or a negative status, refresh the status of the
// whole refresh, interrupt stands for col_interrupt).
using qepBgmjSleepFn = void (*)(uint64_t ulMilliseconds);
struct qepBgmjEngine {
  int64_t (*attach)();
  int64_t (*refresh)(int64_t Ctx, uint64_t JoinId);
  void (*interrupt)(int64_t Ctx);
};
void qepBgmjSetStart(qepParaStartFn fn);
void qepBgmjSetSleep(qepBgmjSleepFn fn);
void qepBgmjSetEngine(const qepBgmjEngine* engine);
// Frees every slot and marks them not set up; no thread may be running.
void qepBgmjReset(envblock* env);
