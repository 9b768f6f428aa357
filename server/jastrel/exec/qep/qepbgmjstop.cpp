// The background join-index refreshes' slots, their test hooks and the
// stop, which the session layer's end of the background collection calls.
#include <atomic>

#include "engine/cpu2/cpu.h"
#include "server/jastrel/exec/qep/qepbgmj.h"
#include "server/jastrel/psm/psm.h"

MjThreadInfo g_hMjThreads[kMjThreads];
bool g_MjThreadInit = false;

namespace {

constexpr uint64_t kStopPollMs = 4000;

std::atomic<qepParaStartFn> startFn{nullptr};
std::atomic<qepBgmjSleepFn> sleepFn{nullptr};
std::atomic<const qepBgmjEngine*> engineFn{nullptr};

}  // namespace

// The receipt mutex is held only while a pass looks at the slots and is released before the sleep,
// because the ending thread takes the same mutex to free its slot.
void xStopBgmj(envblock* env) {
  for (;;) {
    bool busy = false;
    {
      qepReceiptLock lock(env);
      if (g_MjThreadInit)
        for (MjThreadInfo& s : g_hMjThreads) {
          if (s.JoinId == 0) continue;
          busy = true;
          // A busy slot at -1 has either not attached yet or was already interrupted; it is only
          // waited for, and a later pass interrupts it once a connection appears.
          if (s.Ctx != -1) {
            if (const qepBgmjEngine* e = engineFn.load())
              e->interrupt(s.Ctx);
            else
              col_interrupt(static_cast<uint32_t>(s.Ctx));
            s.Ctx = -1;
          }
          // One busy slot is handled per pass: with slots 0 and 2 running, slot 2 is interrupted
          // only after slot 0 is free.
          break;
        }
    }
    if (!busy) return;
    if (const qepBgmjSleepFn sleep = sleepFn.load())
      sleep(kStopPollMs);
    else
      WdbSleep(kStopPollMs);
  }
}

void qepBgmjSetStart(qepParaStartFn fn) { startFn.store(fn); }
void qepBgmjSetSleep(qepBgmjSleepFn fn) { sleepFn.store(fn); }
void qepBgmjSetEngine(const qepBgmjEngine* engine) { engineFn.store(engine); }
qepParaStartFn qepBgmjStart() { return startFn.load(); }
qepBgmjSleepFn qepBgmjSleep() { return sleepFn.load(); }
const qepBgmjEngine* qepBgmjEngineOf() { return engineFn.load(); }

void qepBgmjReset(envblock* env) {
  qepReceiptLock lock(env);
  g_MjThreadInit = false;
  for (MjThreadInfo& s : g_hMjThreads) qepBgmjFreeSlot(s);
}
