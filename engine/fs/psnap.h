// Snapshot open and record mapping. This build carries mode 0 (no
// snapshots): opening the current snapshot does nothing, and the snapshot
// modes refuse to open.
#pragma once

#include "engine/fs/pdata.h"

void fs_startup_i();
void fs_shutdown_i();
void fs_free_heaps();
// 0, or -1000 in the snapshot modes.
int fs_snapshot_open(SNAPNUM major, UINT minor);
void fs_snapshot_close();
// 1 when the TREE file holds more than one snapshot and the mode forbids it.
// Called with the snapshot mutex held; releases it around the read.
int fs_snapshots_exist();
int fs_db_truncate(FSFD ndx, DBREC maxrec);
void fs_flush_i();
SNAPNUM fs_getversion_i();
