// Snapshot open and record mapping, mode 0.
#include "engine/fs/psnap.h"

#include <string.h>
#include <unistd.h>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"

namespace {
constexpr UINT SNAP_MUTEX = 2;
}

void fs_startup_i() {
  FSDATA* f = fsdata;
  f->fs_snapshot_set = 0;
  f->fs_mode = 0;
  f->fs_major = FS_NOSNAP;
  f->fs_minor = FS_NOMINOR;
  f->treefd = -1;
  f->masterfd = -1;
  f->user_count = 0;
  f->snap_count = 0;
  f->curr_snapshot = FS_NOSNAP;
  f->master = 0;
  f->maxrecord = 0;
  f->file_count = 0;
  f->fs_kc_pathf = 0;
  f->tmpf_name[0] = 0;
  f->tmpmajor = 0xFFFFFFFFu;
  f->host_count = 0;
  f->prec_count = 0;
  f->frec_count = 0;
  for (int& fd : f->fdary) fd = FS_NOFILE;
  for (FSFILE& fp : f->fileary) fp.fd = -1;
}

void fs_shutdown_i() {
  fs_updf_close();
  if (fsdata->treefd >= 0) close(fsdata->treefd);
  fsdata->treefd = -1;
  if (fsdata->masterfd >= 0) close(fsdata->masterfd);
  fsdata->masterfd = -1;
}

// Heaps go whole, also after a crash: nothing else points into them.
void fs_free_heaps() {
  fs_tree_free();
  fs_prec_free();
}

PRECDATA* fs_prec_getrec(RECORD record) {
  UINT k = record / FS_PRP_CHUNK;
  if (k >= FS_PRP_CHUNKS || !fsdata->prpary[k]) return nullptr;
  return &fsdata->prpary[k][record % FS_PRP_CHUNK];
}

void fs_prec_maprec(RECORD record, UINT physrec, UINT findex, SNAPNUM minor) {
  UINT k = record / FS_PRP_CHUNK;
  if (k >= FS_PRP_CHUNKS) cor::error("fs_prec_maprec(): record limit exceeded\n");
  PRECDATA*& chunk = fsdata->prpary[k];
  if (!chunk) {
    chunk = static_cast<PRECDATA*>(cor_gethmem(&fsdata->prpblk, FS_PRP_CHUNK * sizeof(PRECDATA)));
    memset(chunk, 0xFF, FS_PRP_CHUNK * sizeof(PRECDATA));
  }
  chunk[record % FS_PRP_CHUNK] = PRECDATA{physrec, findex, minor};
}

void fs_prec_free() {
  cor_freehmem(&fsdata->prpblk);
  memset(fsdata->prpary, 0, sizeof fsdata->prpary);
}

int fs_snapshot_open(SNAPNUM, UINT) { return fsdata->fs_mode == 0 ? 0 : FS_ERR_MOUNT; }

void fs_snapshot_close() {}

int fs_snapshots_exist() {
  if (!(fsdata->fs_mode == 0 || (fsdata->fs_mode == 1 && fsdata->master))) return 0;
  char tree[FM_PATHLEN];
  if (fs_gen_treefilename(tree) != 0) return 0;
  int fd = fs_openlock(tree, 0, 0, 0);
  if (fd < 0) return 0;
  uint8_t w[4];
  cormut_unlock(SNAP_MUTEX);
  ssize_t n = pread(fd, w, sizeof(w), 0);
  cormut_lock(SNAP_MUTEX);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof(w))) cor::error("fs_snapshots_exist(): pread\n");
  uint32_t count = w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
  return count > 1 ? 1 : 0;
}

int fs_db_truncate(FSFD ndx, DBREC maxrec) {
  if (fsdata->fs_mode != 0) return 0;
  int rc = fs_io_truncate(fsdata->fdary[ndx], static_cast<int64_t>(maxrec) * FM_RECSIZE) == 0 ? 0 : 1;
  for (UINT n = ndx + 1; n < FM_MAXFILES; n++) fsdata->startrec[n] = 0;
  return rc;
}

void fs_flush_i() {}

SNAPNUM fs_getversion_i() { return 0; }
