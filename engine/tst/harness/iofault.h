// Storage-test helpers: I/O fault injection at the n-th physical transfer,
// fork-based crash runs, and sparse files.
//
// The snapshot file system calls a hook before each physical read, write and
// flush (fs_set_io_hook); `iofault_hook` has that hook's signature, so a test
// installs it with fs_set_io_hook(iofault_hook) and plans faults here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The hook's kinds of call: a file's flush, a folder's flush, a truncation
// (its offset is the new length).
enum : int { IOF_READ = 0, IOF_WRITE = 1, IOF_FLUSH = 2, IOF_SYNCDIR = 3, IOF_TRUNCATE = 4, IOF_KINDS = 5 };

enum class IoFault {
  none,
  partial,      // move only `partial_bytes`, report that count
  eio,          // fail with EIO
  enospc,       // fail with ENOSPC
  crash,        // _exit(IOF_CRASH_EXIT) before the transfer
  crash_after,  // do the transfer, then _exit(IOF_CRASH_EXIT)
  torn,         // move only `partial_bytes`, then _exit(IOF_CRASH_EXIT)
};

constexpr int IOF_CRASH_EXIT = 77;

struct IoPlan {
  int op = IOF_WRITE;        // calls of this kind are counted
  uint64_t at = 0;           // the first faulted call, counting from 1; 0: none
  uint64_t times = 1;        // consecutive calls faulted; 0: every later call
  IoFault fault = IoFault::none;
  size_t partial_bytes = 0;
  int fd = -1;               // only calls on this descriptor count; -1: any
  int64_t offset = -1;       // only calls at this offset count; -1: any
  size_t nbytes = 0;         // only calls of this many bytes count; 0: any
  // Runs at each faulted call before the fault (IoFault::none: the call then
  // proceeds unchanged); for tests that act while a transfer is in flight.
  std::function<void()> action;
};

// Starts counting afresh with `plan`; with `log` every call is recorded.
void iofault_arm(const IoPlan& plan, bool log = false);
void iofault_disarm();
// Calls of `op` counted since the last arm (only matching `fd` when set).
uint64_t iofault_count(int op);
// Calls faulted since the last arm.
uint64_t iofault_faulted();

struct IoEvent {
  int op;
  int fd;
  int64_t offset;
  size_t nbytes;
};
// Read it once the I/O being logged has ended (or after iofault_disarm's
// caller stopped the threads that do I/O).
const std::vector<IoEvent>& iofault_log();

bool iofault_hook(int op, int fd, const void* buf, size_t nbytes, int64_t offset, ssize_t* result);

// Runs `scenario` in a forked child that ends with _exit(0) when it returns
// (or with the scenario's own _exit). Returns the child's exit code, or
// 128 + signal when a signal ended it. The caller joins its threads first.
int crash_fork(const std::function<void()>& scenario);

// Makes `path` `bytes` long without writing data (a hole where it grows).
bool make_sparse(const std::string& path, int64_t bytes);
// Bytes a file really occupies on disk (st_blocks x 512), -1 when missing.
int64_t disk_usage(const std::string& path);
