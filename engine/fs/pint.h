// What the snapshot file system's units share inside the component.
#pragma once

#include <cstdint>

#include "engine/fs/pdata.h"
#include "engine/tst/tmutex.h"

constexpr int FS_HEAD_ATTEMPTS = 20;

// Gives the snapshot mutex up for a transfer and takes it back.
class SnapMutexReleased {
 public:
  SnapMutexReleased() { cormut_unlock(FS_SNAP_MUTEX); }
  ~SnapMutexReleased() { cormut_lock(FS_SNAP_MUTEX); }
  SnapMutexReleased(const SnapMutexReleased&) = delete;
  SnapMutexReleased& operator=(const SnapMutexReleased&) = delete;
};

// Whole transfers through cor::pread/cor::pwrite: true when every byte moved.
// A transfer that moves nothing ends the loop (never retried forever).
bool fs_read_all(int fd, void* buf, uint64_t len, int64_t off);
bool fs_write_all(int fd, const void* buf, uint64_t len, int64_t off);

// Records why a mount or snapshot open is refused (see fs_refusal); called
// with the snapshot mutex held.
void fs_set_refusal(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The pause between attempts (seconds); fs_set_retry_sleep replaces it.
void fs_retry_sleep(uint32_t seconds);

// The database's base name and folder from the name of its first data file
// (both emptied when it cannot be parsed).
void fs_set_names(const char* dbname);

// Record-map and tree helpers used across units.
PRECDATA* fs_prec_getrec(RECORD record);
void fs_prec_maprec(RECORD record, UINT physrec, UINT findex, SNAPNUM minor);
void fs_prec_free();
void fs_tree_free();
