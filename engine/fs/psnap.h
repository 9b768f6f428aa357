// Snapshot open and record mapping. Mode 0 opens nothing; modes 1 and 3 put
// this server's TEMPORARY file over the data files, modes 2, 4 and 5 over
// the opened snapshot's UPDATE files (see README.md). Callers hold the
// snapshot mutex.
#pragma once

#include "engine/fs/pdata.h"

void fs_startup_i();
void fs_shutdown_i();
void fs_free_heaps();
// 0, or -3240 (no TREE file), -3241 (no such
// snapshot), -3242/-3243/-3248 (an UPDATE file), -3000 (the TEMPORARY file).
// A failed open leaves the TREE file free.
int fs_snapshot_open(SNAPNUM major, UINT minor);
// At dismount: a non-master's TEMPORARY file goes in mode 2; in modes 1 and 2
// otherwise it gets its map and is a complete UPDATE file.
void fs_snapshot_close();
// Closes every layer, removes this server's TEMPORARY file and forgets the
// record map.
void fs_closeall();
// Stamps the TEMPORARY file's end checkpoint; at a master, `major` gets the
// opened major (bits 16 to 29) and `minor` 0. Outputs untouched otherwise.
void fs_snapshot_create(SNAPNUM* major, UINT* minor);
UINT fs_set_checkpt0();
// Gives a record about to be written its place in the TEMPORARY file.
void fs_map_record(RECORD record);
// Descriptor and byte offset of a database record: 0, or -1 when no file
// holds its bytes (a data file only the layers know).
int fs_xlate(int* fd, int64_t* offset, RECORD record);
// 1 when the TREE file holds more than one snapshot and the mode forbids it.
// Called with the snapshot mutex held; releases it around the read.
int fs_snapshots_exist();
int fs_db_truncate(FSFD ndx, DBREC maxrec);
void fs_flush_i();
SNAPNUM fs_getversion_i();
