// Mapped reads of data files: a record is copied into its buffer from a
// shared read-only mapping of the file, with stores that bypass the
// processor's cache, instead of the kernel's copy in pread (whose stores
// first read every line of a cold buffer). The result is the same bytes;
// whatever the mapping cannot give is left to pread, which then reports it.
#pragma once

#include <cstdint>

#include "engine/fs/pdata.h"

// Copies the 1 MiB record at byte `off` of data file `fd` (slot `ndx`) into
// `buf`: true when copied, false when the caller must read it with pread (a
// buffer not aligned to 16 bytes, a record not wholly inside the file, a
// mapping refused, or a fault under the copy: the file shrank, an I/O
// error). A fault never ends the process.
bool fs_map_read(FSFD ndx, int fd, int64_t off, void* buf);

// Drops the mappings of slot `ndx` (its file is closing; a truncated file
// keeps its windows: every read checks the file's length first).
void fs_map_forget(FSFD ndx);
// Drops every mapping (file system shut down).
void fs_map_reset();

// Mapped reads on (the default) or off; returns the previous state. Tests
// compare both paths with it.
bool fs_set_mapped_reads(bool on);

// Reads copied from a mapping since the last reset (tests).
uint64_t fs_map_reads();
// Off: the file's length is not checked before a copy, so a test can make
// the copy itself fault (tests only; on by default and after a reset).
void fs_map_set_length_check(bool on);
