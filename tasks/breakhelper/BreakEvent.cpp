#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "tasks/breakhelper/breakhelper.h"

// Not close-on-exec: the handle is inherited, as the helper needs it.
int BreakEventCreate() { return ::eventfd(0, EFD_NONBLOCK); }

bool BreakEventSet(int handle) {
  const uint64_t one = 1;
  return ::write(handle, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

bool BreakEventReset(int handle) {
  uint64_t value = 0;
  // Non-blocking: an event that is not set reads nothing (EAGAIN).
  ssize_t n = ::read(handle, &value, sizeof value);
  return n == static_cast<ssize_t>(sizeof value) || n < 0;
}

bool BreakEventIsSet(int handle) {
  pollfd p{handle, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}
