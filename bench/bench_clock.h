// Wall-clock timing for benchmarks that time a step by hand (manual time).
#pragma once

#include <chrono>

using Clock = std::chrono::steady_clock;

inline double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
