// What the layers below the column layer use of it: its version line and
// the deadline test that long vector operations poll. Library cpu2_base
// (links engine/tst only); the column layer's own header cpu.h includes it.
#pragma once

#include <cstdint>
#include <ctime>

void cpu_ver();

// 1 when the session's deadline is set and lies before now (the layer's
// clock), else 0. No lock and no check: the caller passes the number of a
// session it knows to be attached, normally its own; any other number
// answers 0.
int col_abort(uint32_t dbcnum);

// Sets the session's deadline (absolute calendar seconds, 0 = none): the
// primitive under col_timeout and col_interrupt, and how the lower layers'
// tests make their kernels stop (a limit of 1 lies in the past).
void col_set_timelimit(uint32_t dbcnum, time_t limit);

// The layer's clock in calendar seconds. Tests replace it (null gives the
// system clock back); deadlines are 64-bit and never wrap.
int64_t col_now();
void col_set_clock(int64_t (*clock)());
