// Snapshot open and record mapping.
#include "engine/fs/psnap.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/pops.h"
#include "engine/fs/pstate.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"

#include <string>
#include <vector>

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
  fs_state_init();
  for (int& fd : f->fdary) fd = FS_NOFILE;
  for (FSFILE& fp : f->fileary) fp.fd = -1;
}

void fs_shutdown_i() {
  FSDATA* f = fsdata;
  if (f->fs_mode != 0) {
    // INDEX files first, then the TEMPORARY file, then the MASTER file that
    // names it: a kill in between leaves what the next master cleans up.
    fs_state_fini();
    if (f->fs_mode == 2 || f->fs_mode == 4 || f->fs_mode == 5) {
      fs_updf_close();
      fs_tmpf_zero(f->tmpmajor);
      f->tmpmajor = 0xFFFFFFFFu;
    }
    fs_closeall();
    fs_master_close();
  }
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
  cor_freehmem(&fsdata->stateblk);
  cor_freehmem(&fsdata->curblk);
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

namespace {

constexpr UINT NO_CHECKPOINT = 0xFFFFFFFFu;

SNAPNUM major_part(SNAPNUM s) { return s & 0xFFFF0000u; }


std::string tmpf_name() {
  char t[FM_PATHLEN];
  if (fsdata->tmpmajor == 0xFFFFFFFFu || fs_gen_tmpfname(t, fsdata->tmpmajor) != 0) return "";
  return t;
}

// Fills the record map from the layers, oldest first so newer layers win; a
// TEMPORARY file that was never stamped holds nothing yet. Layer `fromstate`
// (a master's TEMPORARY file) is entered from the current map, stamped
// `stamp`.
void map_layers(UINT fromstate, SNAPNUM stamp) {
  FSDATA* f = fsdata;
  for (UINT i = 0; i < f->file_count; i++) {
    const FSFILE& fp = f->fileary[i];
    if (i == fromstate) {
      fs_state_setrecs(i, stamp);
      continue;
    }
    if (i + 1 == f->file_count && fp.ufile.checkpoint0 == NO_CHECKPOINT) break;
    fs_updf_readtail(i);
  }
}

// Modes 1 and 3: one TEMPORARY layer over the data files, no tree.
int open_virtual() {
  FSDATA* f = fsdata;
  fs_closeall();
  fs_tree_free();
  f->fs_major = f->fs_minor = f->curr_snapshot = 0;
  if (fs_getdrivepath(f->filname) != 0) f->filname[0] = 0;
  if (!fs_tree_newnode(0, FS_NOSNAP, f->filname)) cor::error("fs_virtual_init(): could not allocate new node\n");
  int rc = fs_tmpf_init(f->filname, &f->tmpmajor, 0);
  if (rc != 0) return rc;
  fs_state_curinit(f->filname, f->fs_minor, 0, 0);
  rc = fs_tmpf_open(f->filname, 0);
  if (rc != 0) {
    fs_delhostnode(f->tmpmajor);
    f->tmpmajor = 0xFFFFFFFFu;
    return rc;
  }
  fs_tmpf_readhead(0);
  fs_tmpf_writehead(fs_set_checkpt0());
  return 0;
}

// A failed open after the tree was loaded: the tree goes back unwritten, so
// other servers never wait on this one's hold, and the host entry this open
// chose is forgotten with it.
int open_failed(int rc) {
  FSDATA* f = fsdata;
  if (f->user_count > 0) fs_tree_close(0);
  f->tmpmajor = 0xFFFFFFFFu;
  return rc;
}

// A non-master's view of a minor version: the master's TEMPORARY file, read
// only, as the layer below this server's own TEMPORARY file (which takes the
// writes, so nothing a version or a later recovery needs is overwritten).
int open_master_layer(const char* mastername, char* name) {
  FSDATA* f = fsdata;
  if (!fs_master_whole(mastername)) {
    fs_set_refusal(-3245, "minor version %u: the MASTER file %s is missing or shorter than its record", f->fs_minor,
                   mastername);
    return -3245;
  }
  fs_master_read(mastername, name, FM_PATHLEN);
  if (f->file_count >= FS_MAXUPDF - 1) return -3245;
  FSFILE* fp = &f->fileary[f->file_count];
  memset(fp, 0, sizeof *fp);
  // A live master holds it: read it past the sharing rules.
  fp->fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fp->fd < 0) {
    fs_set_refusal(-3245, "the master's TEMPORARY file %s cannot be opened: %s", name, strerror(errno));
    return -3245;
  }
  f->file_count++;
  if (!fs_updf_readhead(fp)) {
    fs_set_refusal(FS_ERR_UPDHEAD, "the master's TEMPORARY file %s has no readable header", name);
    return FS_ERR_UPDHEAD;
  }
  return 0;
}

// Modes 2, 4 and 5: a snapshot of the tree with its UPDATE files below the
// TEMPORARY file.
int open_tree(SNAPNUM major, UINT minor) {
  FSDATA* f = fsdata;
  char mastername[FM_PATHLEN];
  if (fs_gen_masterfname(mastername) != 0) return -3240;
  UINT recover = 0;
  if (f->fs_mode == 5) {
    if (fs_accessfile(mastername, 0)) {
      // A MASTER file shorter than its record names nothing to recover.
      if (!fs_master_whole(mastername)) {
        fs_set_refusal(FS_ERR_NOMASTER,
                       "the MASTER file %s is shorter than its record: nothing to recover (remove it to start "
                       "afresh)",
                       mastername);
        return FS_ERR_NOMASTER;
      }
      major = fs_master_read_major();
      minor = 1;
      recover = 1;
    } else {
      f->fs_mode = 4;
    }
  }
  if (fs_tree_open() != 0) {
    char tree[FM_PATHLEN];
    if (fs_gen_treefilename(tree) != 0) tree[0] = 0;
    fs_set_refusal(-3240, "the TREE file %s is missing or cannot be opened", tree);
    return -3240;
  }
  SNAPNUM want = major == FS_NOSNAP ? f->curr_snapshot : (major << 16) + minor;
  if (want == FS_NOSNAP) want = 0;
  UINT kept = fs_snap_minor(want);
  SNAPNUM s = major_part(want);
  for (UINT hops = 0;; hops++) {
    const SNAPINFO* n = fs_tree_getnode(s, 0);
    if (!n) {
      f->fs_major = s;
      f->fs_minor = kept;
      char num[16];
      fs_set_refusal(-3241, "snapshot %s is not in the TREE file", fs_gen_snapnum(num, s));
      return open_failed(-3241);
    }
    if (n->mergedst == 0 || n->mergedst == FS_NOSNAP) break;
    if (hops >= f->snap_count) cor::error("fs_snapshot_open(): merge chain of %08x is corrupted\n", s);
    s = n->mergedst;
  }
  f->fs_major = s;
  f->fs_minor = kept;
  fs_closeall();
  std::vector<std::string> gone;
  if (!recover) {
    fs_tmpf_delunused();
    fs_testdependencies();
    fs_del_marked_nodes(&gone);
    if (f->master) fs_tree_deletefiles();
  }
  int rc = fs_updf_open(f->fs_major);
  if (rc != 0) return open_failed(rc);
  rc = fs_tmpf_init(f->filname, &f->tmpmajor, recover);
  if (rc != 0) return open_failed(rc);
  bool masterf = f->master && f->fs_mode >= 3;
  UINT count = 0;
  SNAPNUM curminor = 0;
  UINT fromstate = FS_NOLAYER;
  char mastertmp[FM_PATHLEN];
  snprintf(mastertmp, sizeof mastertmp, "%s", f->filname);
  if (masterf) {
    // This server's own hold survives a dismount: a remount reuses it.
    if (f->masterfd < 0 && fs_master_open(mastername) < 0) {
      fs_set_refusal(FS_ERR_NOMASTER, "another server is master: it holds the MASTER file %s", mastername);
      return open_failed(FS_ERR_NOMASTER);
    }
    if (recover) {
      int64_t size = fs_getfilesize(f->filname);
      count = size > FM_RECSIZE ? static_cast<UINT>((size - FM_RECSIZE) / FM_RECSIZE) : 0;
      if (count == 0) {
        fs_set_refusal(FS_ERR_NOMASTER, "the TEMPORARY file %s that the MASTER file names holds no record: nothing to recover",
                       f->filname);
        return open_failed(FS_ERR_NOMASTER);
      }
      curminor = 1;
    }
    fs_master_write(f->filname, major, f->masterfd);
  } else if (!f->master && f->fs_minor != 0) {
    rc = open_master_layer(mastername, mastertmp);
    if (rc != 0) return open_failed(rc);
    curminor = f->fs_minor;
    fromstate = f->file_count - 1;
  }
  fs_state_curinit(mastertmp, curminor, masterf ? 1 : 0, count);
  rc = fs_tmpf_open(f->filname, f->fs_mode >= 3 ? 1 : 0);
  if (rc != 0) {
    fs_set_refusal(rc, "the TEMPORARY file %s cannot be opened: %s", f->filname, strerror(errno));
    return open_failed(rc);
  }
  fs_tmpf_readhead(recover);
  // Entries recovered from a version keep its minor: their next write goes
  // to a fresh record, never over one the kept version names.
  if (recover) fromstate = f->file_count - 1;
  map_layers(fromstate, recover ? f->fs_minor : fs_state_curminor());
  fs_tree_close(1);
  fs_remove_unnamed(gone);
  UINT c = fs_set_checkpt0();
  if (recover)
    f->fs_mode = 4;
  else
    fs_tmpf_writehead(c);
  return 0;
}

}  // namespace

int fs_snapshot_open(SNAPNUM major, UINT minor) {
  switch (fsdata->fs_mode) {
    case 0:
      return 0;
    case 1:
    case 3:
      return open_virtual();
    default:
      return open_tree(major, minor);
  }
}

void fs_snapshot_close() {
  FSDATA* f = fsdata;
  UINT mode = f->fs_mode;
  if (mode == 0 || f->file_count == 0) return;
  if (!f->master && (mode == 2 || mode == 4 || mode == 5)) {
    // Held files cannot be removed: the layers close first.
    fs_updf_close();
    fs_tmpf_zero(f->tmpmajor);
    f->tmpmajor = 0xFFFFFFFFu;
    return;
  }
  if (mode == 1 || mode == 2) fs_updf_writetail(f->file_count - 1, f->prec_count, fs_state_curminor());
}

void fs_closeall() {
  FSDATA* f = fsdata;
  fs_updf_close();
  for (UINT i = 0; i < f->host_count; i++) {
    if (f->hostary[i]->major != f->tmpmajor) continue;
    fs_tmpf_delete(f->tmpmajor);
    f->tmpmajor = 0xFFFFFFFFu;
    break;
  }
  // The places and versions belong to the layers just closed.
  fs_state_fini();
  fs_prec_free();
  f->prec_count = 0;
  f->frec_count = 0;
}

void fs_snapshot_create(SNAPNUM* major, UINT* minor) {
  FSDATA* f = fsdata;
  if (f->fs_mode == 0 || f->file_count == 0) return;
  f->fileary[f->file_count - 1].ufile.checkpoint1 = fs_cnf()->mcnf.check;
  if (!f->master) return;
  *major = f->fs_major & 0x3FFF0000u;
  *minor = 0;
  if (f->fs_mode < 3) return;
  // The records a version names are on disk before its INDEX file.
  fs_flush_i();
  *minor = fs_state_write();
}

UINT fs_set_checkpt0() {
  FSDATA* f = fsdata;
  const SNAPINFO* n = fs_tree_getnode(f->fs_major, 1);
  if (n->prev_snapshot != FS_NOSNAP) return n->checkpoint1;
  if (fs_cnf()->mcnf.check != 0) return fs_cnf()->mcnf.check;
  char name[FM_PATHLEN];
  std::vector<uint64_t> rec(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(rec.data());
  bool ok = fs_gen_dbpathname(name) == 0 && strlen(name) + 4 < FM_PATHLEN;
  if (ok) {
    strcat(name, ".N00");
    ok = fs_read_configrec(c, name) == 0;
  }
  if (!ok) cor::error("fs_set_checkpt0(): could not read CONFIG RECORD from '%s'\n", name);
  return c->mcnf.check;
}

void fs_map_record(RECORD record) {
  FSDATA* f = fsdata;
  UINT top = f->file_count - 1;
  SNAPNUM m = fs_state_curminor();
  const PRECDATA* e = fs_prec_getrec(record);
  if (e && e->ndx == top && e->minor == m) return;
  bool versions = f->fs_mode >= 3;
  UINT phys = versions && f->frec_count > 0 ? f->frecs[f->frec_count - 1] : f->prec_count;
  if (f->maxrecord != 0 && phys >= f->maxrecord)
    cor::error("fs_map_record(): maximum size reached for file '%s'\n", tmpf_name().c_str());
  if (versions && f->frec_count > 0)
    fs_frec_pop();
  else
    f->prec_count++;
  fs_prec_maprec(record, phys, top, m);
  // A master freezes versions from the current map.
  if (versions && f->master) fs_state_maprec(record, phys);
}

int fs_xlate(int* fd, int64_t* offset, RECORD record) {
  FSDATA* f = fsdata;
  const PRECDATA* e = fs_prec_getrec(record);
  if (e && e->ndx != FS_NOLAYER && e->ndx < f->file_count) {
    const FSFILE* fp = &f->fileary[e->ndx];
    *fd = fp->fd;
    *offset = fs_updf_prec2offs(fp, e->physrec);
    return 0;
  }
  UINT n = 0;
  while (n + 1 < FM_MAXFILES && f->startrec[n + 1] != 0 &&
         (record >= f->startrec[n + 1] || record < f->startrec[n]))
    n++;
  *fd = f->fdary[n];
  *offset = static_cast<int64_t>(record - f->startrec[n]) * FM_RECSIZE;
  // A data file that exists only in the layers has no bytes of its own.
  return *fd < 0 || *fd == FS_LAYERFD ? -1 : 0;
}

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

void fs_flush_i() {
  FSDATA* f = fsdata;
  if (f->fs_mode == 0 || !f->master || f->file_count == 0) return;
  // As with a data file: a failed flush may have dropped written pages.
  if (fs_io_sync(f->fileary[f->file_count - 1].fd, FS_IO_FLUSH) != 0)
    cor::error("fs_flush_i(): fsync error: %d\n", errno);
}

SNAPNUM fs_getversion_i() {
  FSDATA* f = fsdata;
  if (f->fs_major == FS_NOSNAP) return 0;
  switch (f->fs_mode) {
    case 2:
      return major_part(f->fs_major);
    case 4:
    case 5:
      return major_part(f->fs_major) + f->fs_minor;
    default:
      return 0;
  }
}
