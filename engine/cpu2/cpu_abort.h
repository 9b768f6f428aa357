// What the layers below the column layer use of it: its version line and
// the deadline test that long vector operations poll. Library cpu2_base
// (links engine/tst only); the column layer's own header cpu.h includes it.
#pragma once

#include <cstddef>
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

// A temporary record write for the session found its file system full
// (path: the file it wrote). Marks the session and the session that started
// it (a partition worker's) and puts their deadlines in the past, so the
// operation ends at its next poll (-803) and releases what it holds; the SQL
// layer then reports the disk in place of a time-out. A number that is no
// session's is ignored (the background writers'), the path is kept anyway.
void col_note_diskfull(uint32_t dbcnum, const char* path);
// 1 (and the mark cleared, the path copied into buf of n bytes) when the
// session is marked disk full, else 0.
int col_take_diskfull(uint32_t dbcnum, char* buf, size_t n);
