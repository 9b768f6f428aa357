// The window layer's clock under a test's hand.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

namespace ruxtest {

class Clock final : public CClockA {
 public:
  Clock() { previous_ = AfxSetClock(this); }
  ~Clock() { AfxSetClock(previous_); }
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  int32_t Ticks() override { return now; }
  // Moves time on in steps of 10 ms, running the timers and posted
  // messages that come due.
  void Advance(int ms) {
    for (int i = 0; i < ms; i += 10) {
      now += 10;
      AfxRunDueTimers();
      AfxPumpMessages();
    }
  }
  int32_t now = 1000;

 private:
  CClockA* previous_;
};

}  // namespace ruxtest
