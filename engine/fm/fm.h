// The record-file manager: a database as one numbered sequence of 1 MiB
// records over up to 4096 data files on up to 32 drives, record 0 being the
// CONFIG record. Start-up, mount and dismount (finit), record I/O and
// temporary records (fdevio), the free-record structure (ffree), backup
// images and restore (fbackrec).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/fm/fenv.h"
#include "engine/tst/tmutex.h"

// Mount results beyond the CONFIG record's own refusals.
constexpr int FM_MOUNT_FS = -1004;    // file system refused, or file 0 not opened or read
constexpr int FM_MOUNT_OPEN = -1005;  // a data file or the temporary-record file not opened

// Record write results beyond a system error number.
constexpr int FM_NEWFILE_WRITE = 1000;  // a new data file's first record could not be written
constexpr int FM_DRIVES_FULL = 1001;    // every drive is full
constexpr int FM_TOO_MANY_FILES = 1002; // the database has 4096 data files
constexpr int FM_NEWFILE_OPEN = 1005;   // a new data file could not be opened

// ---- start, mount, dismount (finit) ----
// Non-zero on success; starts the snapshot file system first.
int fm_startup();
void fm_shutdown();
// 0 or a negative code; `mcnf` receives the memory part of the CONFIG record.
int fm_mount(const char* dbname, memconfig* mcnf, UINT reclaimf);
void fm_dismount();
void fm_crash();
// Drops the free-record set of a mounted database an offline packer is
// about to rearrange: the CONFIG record, with no free records, is written
// and flushed, so that no record is free while records are moved (nothing
// takes one) and the records the set held are named by nothing. The mount
// stays.
void fm_packstart();
// Ends a mount whose free records an offline packer has moved away: data
// files lengthened to the new file table and flushed, the CONFIG record
// (state DISMOUNTED, `recordcount` = `newcount`, no free records, header map
// `hfrmmap`) written and flushed, then the files cut after record
// `newcount` and flushed. A kill at any step leaves the old database or the
// new one. The free-record structure is dropped, never stored; a CONFIG
// record that would not change is not written, files no longer than the
// count are not cut.
void fm_endpack(RECORD newcount, RECORD hfrmmap);
void fm_closefiles();
// Why the last mount was refused (names the file or the CONFIG field), empty
// after a mount that succeeded.
const char* fm_mount_refusal();
// Whether mount reads and checks each header frame the header map names (on
// by default). The offline checker turns it off: its own frame check reports
// the same damage frame by frame.
void fm_set_header_checks(bool on);
// The data file's handle, or -1. Only a database growing onto a new file
// creates one.
int fm_openfile(UINT filenum, bool create = false);
void fm_init_startrec();
void fm_endcheckpoint(const memconfig* mcnf);
// A commit written apart from the image it commits (the page manager's
// checkpoint that lets changes go on while it writes): between fm_hold and
// fm_unhold the caller holds mutex 3, so no record is taken or freed and
// no fault-in maps one; fm_writerecord_holding writes a record,
// fm_endcheckpoint_holding commits as fm_endcheckpoint does, and
// fm_freerecord_nolock frees, all without letting it go.
void fm_hold();
void fm_unhold();
int fm_writerecord_holding(RECORD record, const void* buf);
// The same write of a record whose bytes on disk are those of `buf` but in
// the 4 KiB pages `pages` names (fs_write_pages: pages[i / 64] bit i % 64),
// which alone are written; and the whole record written past the kernel's
// cache (fs_write_uncached), so that a later write of a few of its pages
// dirties only them there.
int fm_writerecord_pages_holding(RECORD record, const void* buf, const uint64_t* pages, UINT io = IO_WR);
int fm_writerecord_uncached_holding(RECORD record, const void* buf, UINT io = IO_WR);
void fm_endcheckpoint_holding(const memconfig* mcnf);
void fm_endrollback(const memconfig* mcnf);
void fm_db_sizes(UINT* pagesiz, UINT* recordcnt, UINT* freecnt, UINT* framecnt);
// The record-file manager's section of the crash report.
void fm_dump();

// ---- record I/O (fdevio) ----
int fm_readrecord(RECORD record, void* buf);
int fm_readrecord_nolock(RECORD record, void* buf);
int fm_writerecord(RECORD record, const void* buf);
int fm_writerecord_nolock(RECORD record, const void* buf);
// 1 when *record changed, else 0.
int fm_updaterecord(RECORD* record, const void* buf);
// Caller holds mutex 3.
void fm_truncdb(RECORD record);
// 0 or the system error number.
int fm_readphyrec(int fd, RECORD phys_rec, void* buf);
int fm_writephyrec(int fd, RECORD phys_rec, const void* buf);
// A free temporary record, or 0 when the temporary drive's limit is reached.
RECORD fm_newtmprec();
void fm_freetmprec(RECORD record);
int fm_readtmprec(RECORD tmprec, void* buf);
// 0 or the system error number; the file's size grows only by a write that
// succeeded.
int fm_writetmprec(RECORD tmprec, const void* buf);
// The temporary-record file's name ("" before it is opened).
const char* fm_tmpfile_path();
// 1 for the error numbers of a file system that has no room left (ENOSPC,
// EDQUOT, EFBIG).
int fm_disk_full(int err);

// ---- record images (fimage) ----
// The bytes of records as this process last wrote them, kept for the
// records a two-step checkpoint's copies go to, so that when a later
// checkpoint writes such a record again only the 4 KiB pages that differ
// are written. Every other write of a record (fm_writerecord and its kin)
// drops its image; a cut of the files, a new data file, mount, dismount and
// crash drop them all; the snapshot modes keep none (their writes place
// records anew). At most FM_IMAGES buffers are kept, the oldest image going
// first, however many are lent.
constexpr size_t FM_IMAGES = 48;
// A 1 MiB buffer, 4 KiB aligned, for the bytes `record` is to hold, the
// caller's until fm_image_keep or fm_image_return; *known is true when it
// holds what the record holds on disk, false when its bytes are anybody's;
// *tag (when asked) is what the image's keeper gave it, 0 for none.
uint8_t* fm_image_lend(RECORD record, bool* known, uint64_t* tag = nullptr);
// The buffer's bytes are now what `record` holds (the caller wrote them, or
// found the record already holding them): its image, with the keeper's tag.
void fm_image_keep(RECORD record, uint8_t* buf, uint64_t tag = 0);
// The buffer back, holding no image.
void fm_image_return(uint8_t* buf);
void fm_image_drop(RECORD record);
void fm_images_clear();
// Takes into `image` the 4 KiB pages of the 1 MiB at src that `candidates`
// names (pages[i / 64] bit i % 64) and differ from it, and names those in
// `pages`: the caller knows the others to be equal.
void fm_image_diff(uint8_t* image, const void* src, const uint64_t candidates[4], uint64_t pages[4]);
// Takes the 1 MiB at src for `record` into a lent buffer (*buf): with the
// record's image (true), only the 4 KiB pages that differ from it, which
// `pages` then names; else all of it (false).
bool fm_image_take(RECORD record, const void* src, uint8_t** buf, uint64_t pages[4]);
// Writes what fm_image_take took, holding mutex 3 (fm_writerecord_holding):
// the pages it names when `known` (none: no write), else the whole record
// past the kernel's cache; then keeps the buffer as the record's image with
// `tag`. 0 or the write's error; `io` is the kind the thread's slot records.
int fm_image_write_holding(RECORD record, uint8_t* buf, bool known, const uint64_t pages[4], UINT io = IO_WR,
                           uint64_t tag = 0);
// Images kept (tests).
size_t fm_image_count();

// What the checkpoints committed since start-up cost the record-file
// manager (benchmarks): the flush of the data files with the CONFIG side
// copy beside it, the CONFIG record's write and flush, and the bytes of the
// records written from images (4 KiB pages, whole records).
struct FmCommitFigures {
  uint64_t commits = 0, flush_ns = 0, config_ns = 0, page_bytes = 0, whole_bytes = 0;
};
FmCommitFigures fm_commit_figures();

// ---- free-record structure (ffree) ----
RECORD fm_newrecord();
RECORD fm_newrecord_nolock();
void fm_freerecord(RECORD record);
void fm_freerecord_nolock(RECORD record);
UINT fm_getfrecs(RECORD* frecary, UINT N);
void fm_freefrecs(RECORD* frecary, UINT N);
int fm_dbpackable();
void fm_openFRS(UINT reclaimf);
void fm_checkptFRS();
void fm_initbackupFRS(wdbconfig* cnf);

// ---- backup and restore (fbackrec) ----
int fm_startbackup();
RECORD fm_backuprecord(RECORD oldrec);
RECORD fm_backupdata(const void* buf);
void fm_endbackup(memconfig* mcnf);
int fm_restore(const char* dbname, const char* backup_file);
// Steps the three characters after the last "." of a backup or journal name.
void fm_step_extension(char* name);

// ---- for tests ----
constexpr UINT FM_FRS_CAPACITY = 262144;  // record numbers one structure page holds
// Page capacity of the free-record structure, for tests that reach page
// boundaries with little data; takes effect at the next mount, stays until
// changed (0: the production value).
void fm_set_frs_capacity(UINT n);
// Every free record of the mounted database (the stored pages are read);
// the _nolock form for a caller that holds mutex 3.
std::vector<RECORD> fm_frs_list();
std::vector<RECORD> fm_frs_list_nolock();
// Called under mutex 3 once a checkpoint's free-record state is final, just
// before the flushes and the CONFIG record that commit it (crash tests record
// the state that a remount must find).
void fm_set_commit_hook(void (*fn)());
// Free-record state for tests: count, low-water count, flags.
struct FrsState {
  UINT numfrecs, lowwater, minixpage, ixflag, pageflag;
  RECORD ixrec0, pagehome;
};
FrsState fm_frs_state();
// Records waiting to be freed once the next checkpoint has committed.
size_t fm_deferred_count();
