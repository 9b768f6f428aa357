// UPDATE files: the records one snapshot changed on its parent, behind a
// 1 MiB header block, with the map of database record numbers at the tail.
// TEMPORARY and change files share the format. Callers hold the snapshot
// mutex (2); transfers run with it released.
#pragma once

#include "engine/fs/pdata.h"

constexpr const char* UPDATE_FILE_ID = "CORVANE PVDB UPDATE FILE V5.0";
constexpr UINT FS_NOREC = 0xFFFFFFFFu;  // map entry of a physical record that holds none

// Opens the UPDATE files of `major` and its ancestors below the root into
// fileary, oldest first: 0, -3242 (a file cannot be opened), -3243 (a header
// cannot be read, another version, or a record count the file cannot hold),
// -3248 (a parent repair could not be written; the open went on).
int fs_updf_open(SNAPNUM major);
void fs_updf_close();

void fs_updf_sethead(FSFILE* fp, SNAPNUM snapshot, UINT checkpoint0, UINT checkpoint1);
int fs_updf_readhead(FSFILE* fp);   // 1, or 0
int fs_updf_writehead(FSFILE* fp);  // 1, or 0
int32_t fs_updf_readreccnt(const FSFILE* fp);
// 1 when the file is long enough for its header's record count and map.
int fs_updf_fits(const FSFILE* fp);
UINT fs_updf_maxrec(const FSFILE* fpary, UINT filecnt);
int64_t fs_updf_prec2offs(const FSFILE* fp, UINT physrec);
// Reads `prec` map entries; failures are fatal.
void fs_updf_read(FSFILE* fp, UINT* updrecp, UINT prec);
void fs_updf_readtail(UINT findex);
// 1, 0 when the file holds no CONFIG record, or a system error number.
int fs_updf_configrec(FSFILE* fp, void* cnf_buf);
// Map first, then the header naming it, each flushed; then the file ends
// behind the map. 1, or 0 when it could not be cut.
int fs_updf_write(FSFILE* fp, const UINT* updrecp, UINT numrecs);
void fs_updf_writetail(UINT findex, UINT numrecs, SNAPNUM minor);
// 1, or a system error number.
int fs_updf_readrec(FSFILE* fp, void* buf, UINT physrec);
int fs_updf_writerec(FSFILE* fp, const void* buf, UINT physrec);
int fs_updf_trunc(FSFILE* fp, UINT physrec);
