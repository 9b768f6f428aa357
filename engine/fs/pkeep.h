// Keeping and applying changes: what a server collected in its TEMPORARY
// file becomes a new snapshot of the tree (modes 2, 4, 5) or a change file
// that is applied to the database's own data files (modes 1, 3). Callers
// hold the snapshot mutex (2).
#pragma once

#include "engine/fs/pdata.h"

// A live record of a set of UPDATE files: where its newest copy lies.
struct RECINFO {
  RECORD dbrec;
  UINT physrec;
  FSFILE* fp;
};

// What the apply needs of the record-file manager, which lies above this
// component and registers itself when it starts (null: none).
struct FsRecordManager {
  int (*mount)(const char* dbname, memconfig* mcnf, UINT reclaimf);
  int (*readrecord)(RECORD record, void* buf);
  int (*writerecord)(RECORD record, const void* buf);
  void (*setdbstate)(UINT state);  // written as record 0 and flushed
  void (*writeconfig)();           // its CONFIG record as record 0, flushed
  void (*flushfiles)();            // every open data file forced to disk
  void (*crash)();
  void (*shutdown)();
  int (*startup)();
};
void fs_set_record_manager(const FsRecordManager* rm);

// Keeps the changes of the dismounted database: 0 or a negative code. In the
// tree modes `major` receives the new snapshot (made current when the
// opened one was current, or with `setf`); in modes 1 and 3 the change file
// named from `changefile` is applied at once (fs_applychange's result).
int fs_keepchange(const char* dbname, const char* changefile, SNAPNUM* major, UINT setf);
// Applies a change file to the database's data files, modes 1 and 3: 0 or a
// negative code. Restarts the record-file manager and this file system (the
// state block is made anew); the database is left unmounted.
int fs_applychange(const char* dbname, const char* changefile);
// The live records of `filecnt` open UPDATE files (newest first) in
// ascending record order, up to the record count of the newest file's CONFIG
// record; records its free-record pages list are left out. Fatal when the
// CONFIG record cannot be read or more than `arysize` records are live.
UINT fs_create_updary(RECINFO* recary, UINT arysize, FSFILE* fpary, UINT filecnt);
