// Thin wrappers over the platform. Names that the C library also uses live in
// namespace cor so they never shadow it.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace cor {

// Seconds and microseconds of the calendar clock, taken at millisecond
// resolution; always 0.
int gettimeofday(struct timeval* tp, void* tz);

// Sleeps the given number of seconds.
void sleep(uint32_t seconds);

}  // namespace cor
