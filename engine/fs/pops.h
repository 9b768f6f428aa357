// Snapshot file system: start-up, settings, mount, data files and positioned
// transfers. Every call except cor::pread/cor::pwrite takes the snapshot
// mutex (2) itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "engine/fs/pdata.h"

int fs_startup();
void fs_shutdown();
void fs_crash();
// Limit of TEMPORARY file records for a database of `recordcount` records
// (0: none); fs_mount applies it.
UINT fs_maxrecord(const FSENV* e, UINT recordcount);
// 0, or -1 for a mode above 5 (only the direct flag is taken then).
int fs_init(const FSENV* fsenv);
// Converts a CONFIG record of format 29 (256 file entries) to format 30.
void fs_updateconfig(wdbconfig* xcnfp);
// 0, -1000, or a snapshot error code.
int fs_mount(const char* dbname);
// Why the last fs_mount or fs_use_snapshot was refused, naming the file and
// field ("" after a success), with the snapshot layer's own code (which the
// mount's result may fold into -1000).
const char* fs_refusal(int* code = nullptr);
void fs_dismount();
int fs_use_snapshot(const char* dbname, SNAPNUM major, UINT minor);

// The data file's slot, or FS_BADFD. A missing file is created only when
// `create` is set (a database growing onto a new file); anything but a
// regular file is refused.
FSFD fs_open(const char* filename, bool create = false);
void fs_close(FSFD ndx);
// One 1 MiB record of a data file: 0, or a system error number (fs_write:
// -1 when no attempt reported one).
int fs_read(FSFD ndx, DBREC physrec, void* buf);
int fs_write(FSFD ndx, DBREC physrec, const void* buf);
// Bytes from..from+len of the record from the same place of buf (the rest
// of the record stays as it is on disk): as fs_write; EINVAL outside it.
int fs_write_span(FSFD ndx, DBREC physrec, const void* buf, size_t from, size_t len);
// The 4 KiB pages of the record that `pages` names (bit i % 64 of word
// i / 64: page i of FS_RECPAGES), from the same place of buf, which holds
// the whole record: neighbouring pages, and pages up to FS_PAGE_GAP apart
// (the pages between go too, so buf must hold them as the file does), in
// one transfer each. A snapshot mode places the record anew and writes all
// of it. As fs_write.
inline constexpr size_t FS_RECPAGES = 256;
inline constexpr size_t FS_PAGE_GAP = 2;
int fs_write_pages(FSFD ndx, DBREC physrec, const void* buf, const uint64_t pages[FS_RECPAGES / 64]);
// A whole record written past the kernel's page cache (O_DIRECT), so that
// no large cached folio stays behind it, which a later write of a few pages
// would dirty whole: in mode 0 with a 4 KiB aligned buffer and no I/O hook;
// anything else, or a file system that refuses it, writes as fs_write.
int fs_write_uncached(FSFD ndx, DBREC physrec, const void* buf);
void fs_dbflush(FSFD ndx);
void fs_flush();
int fs_truncate(FSFD ndx, DBREC maxrec);
// Size in bytes of an open data file, -1 when unknown.
int64_t fs_filesize(FSFD ndx);
// Lengthens a data file shorter than `records` records (sparse); never cuts.
// 0 or the system error number.
int fs_extend(FSFD ndx, DBREC records);
// Whole-file lock: exclusive in mode 0, shared in the snapshot modes; 0 or -1009.
int fs_lock_file(FSFD ndx);

void fs_drive_resync(fileconfig* fcnf);
void fs_dbfile_resync(UINT maxfile, UINT maxrec);
void fs_startrec_resync(const RECORD* startrec);
void fs_endcheckpoint(const memconfig* mcnf);
UINT fs_freecount();
UINT fs_recordcount();
UINT fs_pagesize();
void fs_getversion(SNAPNUM* snapnum);
// A new version of the open snapshot (see fs_snapshot_create).
void fs_createupdf(SNAPNUM* major, UINT* minor);
// Keeping and applying changes (engine/fs/pkeep.h), with the calling thread
// bound to an engine thread slot for the call.
int fs_commitupdate(const char* dbname, const char* changefile, SNAPNUM* major, UINT setf);
int fs_applyupdate(const char* dbname, const char* changefile);

// True when records are written in place in the data files (no snapshot
// layers): a record write then overwrites the only copy.
bool fs_writes_in_place();
// The mount replaced record 0 of data file 0: the copy read at fs_mount and
// what was taken from it follow.
void fs_config_restored(const wdbconfig* cnf);

// Pause between attempts of fs_read and fs_write (seconds); tests replace it.
using fs_sleep_fn = void (*)(uint32_t seconds);
void fs_set_retry_sleep(fs_sleep_fn fn);  // null: the real sleep

// Test hook on the physical I/O below: `op` 0 read, 1 write, 2 flush of a
// file, 3 flush of a folder (nbytes and offset 0), 4 truncation to `offset`
// bytes. Returning true replaces the call: *result is the byte count (or 0),
// -1 with errno set for a failure. Null: no hook.
enum : int { FS_IO_READ = 0, FS_IO_WRITE = 1, FS_IO_FLUSH = 2, FS_IO_SYNCDIR = 3, FS_IO_TRUNCATE = 4 };
using fs_io_hook_fn = bool (*)(int op, int fd, const void* buf, size_t nbytes, int64_t offset, ssize_t* result);
void fs_set_io_hook(fs_io_hook_fn fn);
// fdatasync of a file (FS_IO_FLUSH), fsync of a folder (FS_IO_SYNCDIR), and
// truncation, through the hook: 0, or -1 with errno.
int fs_io_sync(int fd, int op);
int fs_io_truncate(int fd, int64_t len);

namespace cor {
// Positioned transfers: bytes moved, -1 on error, 0 when the offset cannot be
// used.
ssize_t pread(int filedes, void* buffer, size_t nbytes, int64_t offset);
ssize_t pwrite(int filedes, const void* buffer, size_t nbytes, int64_t offset);
}  // namespace cor
