#include "platform/afx/afxtime.h"

#include <atomic>

namespace {
std::atomic<CClockA*> g_clock{nullptr};
}

int32_t AfxClockTicks() {
  if (CClockA* c = g_clock.load()) return c->Ticks();
  // Elapsed time, not processor time: a thread that waits uses none.
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

CClockA* AfxSetClock(CClockA* clock) { return g_clock.exchange(clock); }
