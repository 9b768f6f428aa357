// Deadlock stress of the page manager: many threads drive the paths that
// take its locks in different orders (frame creation, fault-in and deletion
// under cache pressure, blocks in shared pools, checkpoints, read-ahead,
// engine memory and big buffers, with the cleaner and swapper running), for
// a bounded time. A watchdog ends the process with every thread's stack and
// held locks when a thread makes no progress for `stall_seconds`.
#pragma once

#include <cstdint>

struct StressResult {
  uint64_t ops;          // operations of all workers
  uint64_t checkpoints;  // snapshots taken
  uint64_t bad;          // blocks or frames that read back wrong
};

// Runs on the mounted database for `seconds`; the caller's thread is bound.
StressResult mm_stress(double seconds, int stall_seconds, uint64_t seed);
