// Minor versions of a master's TEMPORARY file: the current map (which
// physical record holds each database record now), the kept versions with
// their INDEX files, and the free-record stack. Callers hold the snapshot
// mutex (2).
#pragma once

#include "engine/fs/pdata.h"

constexpr const char* INDEX_FILE_ID = "Corvane PVDB index file V1.4";
constexpr size_t FS_INDEX_HEAD = 33;  // identification with its NUL, entry count

void fs_state_init();
// At a master, closes and removes the INDEX files of the kept versions; frees
// the entries and the current map.
void fs_state_fini();
UINT fs_state_curcnt();
SNAPNUM fs_state_curminor();
UINT fs_frec_push(UINT physrec);
UINT fs_frec_pop();
// Sets up the current map at a snapshot open. A non-master with `minor` not
// 0 loads that version; a master with `minor` not 0 recovers from the INDEX
// files of `tmpfname` and frees the records none of them names.
void fs_state_curinit(const char* tmpfname, SNAPNUM minor, UINT masterf, UINT prec_cnt);
void fs_curstate_init();
// Enters the current map into the record map as layer `filenum`, stamped
// with `minor`.
void fs_state_setrecs(UINT filenum, SNAPNUM minor);
void fs_state_maprec(RECORD dbrec, UINT physrec);
void fs_state_addcur();
// The last slot's INDEX file, written beside its name, flushed and renamed
// into place: 0, or negative.
int fs_ref_write();
int fs_ref_read(FS_STATE* statep);
void fs_state_delete(UINT ndx);
// A new minor version, keeping the newest two: its number, 0 on failure.
SNAPNUM fs_state_write();
// Removes INDEX files of `tfname` that a kill left half written.
void fs_state_remove_leftovers(const char* tfname);
// A dense copy of TEMPORARY file `srcname` with the current map's records
// into `dstname`: record 0 at place 0, the others from place 1 in the order
// of their physical records; the copy is flushed and its folder synced. 0,
// -3245 (source not opened), -3242 (target not made), -3246 (source header
// or a record unreadable), -3248 (target not written).
int fs_state_savecur(const char* dstname, const char* srcname);
