// Time values and the clock. The clock is a service so that tests can set
// it; by default it is the monotonic clock in milliseconds (32 bits, wrapping).
#pragma once

#include <ctime>

#include "platform/afx/afxtypes.h"

class CTimeSpan {
 public:
  CTimeSpan() = default;
  explicit CTimeSpan(int64_t seconds) : m_span(seconds) {}
  CTimeSpan(LONG days, int hours, int minutes, int seconds)
      : m_span(((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}
  int64_t GetTimeSpan() const { return m_span; }
  int64_t GetTotalSeconds() const { return m_span; }
  bool operator==(const CTimeSpan&) const = default;

 private:
  int64_t m_span = 0;
};

class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t t) : m_time(t) {}
  static CTime GetCurrentTime() { return CTime(static_cast<int64_t>(::time(nullptr))); }
  int64_t GetTime() const { return m_time; }
  bool operator==(const CTime&) const = default;
  CTimeSpan operator-(const CTime& o) const { return CTimeSpan(m_time - o.m_time); }

 private:
  int64_t m_time = 0;
};

// The registry keeps both as their 8 bytes.
static_assert(sizeof(CTime) == 8 && sizeof(CTimeSpan) == 8);

// Ticks of the clock, 1000 a second; differences are taken modulo 2^32.
class CClockA {
 public:
  virtual int32_t Ticks() = 0;

 protected:
  ~CClockA() = default;
};

int32_t AfxClockTicks();
// Replaces the clock (null: the monotonic clock again); returns the previous one.
CClockA* AfxSetClock(CClockA* clock);
