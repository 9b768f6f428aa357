#include "platform/afx/afxtime.h"

#include <atomic>

namespace {
std::atomic<CClockA*> g_clock{nullptr};
}

int32_t AfxClockTicks() {
  if (CClockA* c = g_clock.load()) return c->Ticks();
  return static_cast<int32_t>(static_cast<int64_t>(::clock()) * 1000 / CLOCKS_PER_SEC);
}

CClockA* AfxSetClock(CClockA* clock) { return g_clock.exchange(clock); }
