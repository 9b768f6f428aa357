// The window layer's clock under a test's hand: installed for the object's
// lifetime, it reads `now`, which only the test moves.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

namespace wintest {

class TestClock final : public CClockA {
 public:
  explicit TestClock(int32_t start = 1000) : now(start) { previous_ = AfxSetClock(this); }
  ~TestClock() { AfxSetClock(previous_); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  int32_t Ticks() override { return now; }
  // Moves time on by `ms` and runs the timers that came due. With a step,
  // time moves in steps of that size, the timers and the posted messages
  // that came due run after each.
  void Advance(int ms, int step = 0) {
    if (step <= 0) {
      now += ms;
      AfxRunDueTimers();
      return;
    }
    for (int i = 0; i < ms; i += step) {
      now += step;
      AfxRunDueTimers();
      AfxPumpMessages();
    }
  }
  int32_t now;

 private:
  CClockA* previous_;
};

}  // namespace wintest
