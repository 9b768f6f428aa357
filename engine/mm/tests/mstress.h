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

// Rounds in which a batch worker places a block of a shared pool just as
// another thread removes the last block of the frame the worker placed in
// before, which deletes that frame once it has released its page. Every
// block the worker placed must stay in a frame of its own page and read
// back; the blocks that did not (the run stops at the first). The caller's
// thread is bound and removes.
uint64_t mm_place_beside_deletes(int rounds);
