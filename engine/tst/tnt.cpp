// Time wrappers.
#include "engine/tst/tnt.h"

#include <time.h>

namespace cor {

int gettimeofday(struct timeval* tp, void*) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tp->tv_sec = ts.tv_sec;
  tp->tv_usec = (ts.tv_nsec / 1000000) * 1000;
  return 0;
}

void sleep(uint32_t seconds) {
  struct timespec ts{static_cast<time_t>(seconds), 0};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace cor
