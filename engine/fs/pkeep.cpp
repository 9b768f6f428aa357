// Keeping and applying changes.
#include "engine/fs/pkeep.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/psnap.h"
#include "engine/fs/pstate.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT FRS_PAGE = 0x40000;  // record numbers in one free-record or index page

const FsRecordManager* record_manager;

// A 1 MiB buffer for a CONFIG record or any other record, never in the state
// block (the apply rebuilds that).
struct RecordBuf {
  std::vector<uint64_t> mem = std::vector<uint64_t>(FM_RECSIZE / 8);
  void* data() { return mem.data(); }
  wdbconfig* cnf() { return reinterpret_cast<wdbconfig*>(mem.data()); }
  const RECORD* words() const { return reinterpret_cast<const RECORD*>(mem.data()); }
};

const RECINFO* find_place(const std::vector<RECINFO>& list, RECORD r) {
  auto it = std::lower_bound(list.begin(), list.end(), r, [](const RECINFO& e, RECORD v) { return e.dbrec < v; });
  return it != list.end() && it->dbrec == r ? &*it : nullptr;
}

// Drops from `list` the records that the free-record structure of `cnf`
// lists. Every count and page number comes from a file: pages are read only
// where the list gives them a place, never record 0, each once.
void drop_free_records(std::vector<RECINFO>* list, const wdbconfig* cnf) {
  const fileconfig& fc = cnf->fcnf;
  UINT numfrecs = fc.numfrecs;
  RECORD ix = fc.ixrec[0];
  if (numfrecs == 0 || ix == 0) return;
  const RECINFO* ixp = find_place(*list, ix);
  if (!ixp) return;
  RecordBuf page;
  if (fs_updf_readrec(ixp->fp, page.data(), ixp->physrec) != 1) return;
  uint64_t count = FRS_PAGE;
  if (ix == fc.ixval) {
    count = ((numfrecs - 1) >> 18) + 1;
    if (fc.pageval != 0 && numfrecs % FRS_PAGE == 0) count++;
    count = std::min<uint64_t>(count, FRS_PAGE);
  }
  std::vector<RECORD> pages(page.words(), page.words() + count);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<bool> gone(list->size());
  for (RECORD p : pages) {
    const RECINFO* pp = p != 0 ? find_place(*list, p) : nullptr;
    if (!pp || fs_updf_readrec(pp->fp, page.data(), pp->physrec) != 1) continue;
    UINT n = p == fc.pageval ? numfrecs % FRS_PAGE : FRS_PAGE;
    for (UINT k = 0; k < n; k++)
      if (const RECINFO* e = find_place(*list, page.words()[k])) gone[static_cast<size_t>(e - list->data())] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < list->size(); i++)
    if (!gone[i]) (*list)[kept++] = (*list)[i];
  list->resize(kept);
}

// The live records of `files` (newest first), ascending, up to the record
// count of the newest file's CONFIG record (read into `cnf`). A record held
// by several files lies in the newest; within one file the last map entry
// naming it wins. Map entries beyond the count are passed over. False when
// the CONFIG record cannot be read.
bool live_records(FSFILE* files, UINT filecnt, wdbconfig* cnf, std::vector<RECINFO>* out) {
  out->clear();
  if (filecnt == 0 || fs_updf_configrec(&files[0], cnf) != 1) return false;
  RECORD last = cnf->fcnf.recordcount;
  struct Place {
    RECORD dbrec;
    UINT file;
    UINT physrec;
  };
  std::vector<Place> all;
  for (UINT i = 0; i < filecnt; i++) {
    int32_t n = files[i].ufile.reccnt;
    if (n <= 0) continue;
    std::vector<UINT> map(static_cast<size_t>(n));
    fs_updf_read(&files[i], map.data(), static_cast<UINT>(n));
    for (UINT p = 0; p < static_cast<UINT>(n); p++)
      if (map[p] != FS_NOREC && map[p] <= last) all.push_back(Place{map[p], i, p});
  }
  std::sort(all.begin(), all.end(), [](const Place& a, const Place& b) {
    if (a.dbrec != b.dbrec) return a.dbrec < b.dbrec;
    if (a.file != b.file) return a.file < b.file;
    return a.physrec > b.physrec;
  });
  for (const Place& p : all)
    if (out->empty() || out->back().dbrec != p.dbrec) out->push_back(RECINFO{p.dbrec, p.physrec, &files[p.file]});
  drop_free_records(out, cnf);
  return true;
}

bool is_folder(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// Binds the calling thread to an engine thread slot unless it has one.
class ThreadSlot {
 public:
  ThreadSlot() : own_(corkey_get(1) == 0) {
    if (own_) num_ = corthr_bind();
  }
  ~ThreadSlot() {
    if (own_) corthr_free(num_);
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

 private:
  bool own_;
  UINT num_ = 0;
};

// A record write of the apply, with the snapshot mutex released. The
// record-file manager holds read-write lock 0 around the transfer itself.
int write_record(const FsRecordManager* rm, RECORD r, const void* buf) {
  SnapMutexReleased unlocked;
  return rm->writerecord(r, buf);
}

// Steps of the apply from the list of records to the change's CONFIG record
// written as record 0. `mounted` tells whether the record-file manager holds
// the database when it returns.
int apply_records(const FsRecordManager* rm, FSFILE* cf, const char* first, bool* mounted) {
  RecordBuf scratch, c;
  std::vector<RECINFO> list;
  if (!live_records(cf, 1, scratch.cnf(), &list)) return -3226;
  if (list.empty() || list[0].dbrec != 0 || fs_updf_readrec(cf, c.data(), list[0].physrec) != 1) return -3226;
  wdbconfig* C = c.cnf();

  // The database's own CONFIG record: out of the apply-in-progress state, with
  // the change's record count and no free records.
  int pending = 0;
  int fd = fs_openshared(first, true, false);
  if (fd >= 0) {
    RecordBuf d;
    bool ok;
    {
      SnapMutexReleased unlocked;
      ok = fs_read_all(fd, d.data(), FM_RECSIZE, 0);
    }
    if (!ok) {
      close(fd);
      return -3228;
    }
    if (d.cnf()->fcnf.dbstate == DB_BACKUP) {
      // An apply that was interrupted: its records are partly written, so
      // the page manager's roots name records that hold the change's data
      // now. They are dropped (the change's own come with its CONFIG
      // record), or the record-file manager would refuse them at mount.
      d.cnf()->fcnf.dbstate = DB_CLEAN;
      UINT check = d.cnf()->mcnf.check;
      memset(&d.cnf()->mcnf, 0, sizeof d.cnf()->mcnf);
      d.cnf()->mcnf.check = check;
    }
    d.cnf()->fcnf.recordcount = C->fcnf.recordcount;
    d.cnf()->fcnf.numfrecs = 0;
    {
      SnapMutexReleased unlocked;
      ok = fs_write_all(fd, d.data(), FM_RECSIZE, 0) && fs_io_sync(fd, FS_IO_FLUSH) == 0;
    }
    if (!ok) pending = -3230;
    close(fd);
  }

  FSDATA* f = fsdata;
  f->fs_snapshot_set = 1;
  f->fs_mode = 0;  // the data files are written in place now
  std::vector<char> mwork(sizeof(memconfig));
  int rc;
  {
    SnapMutexReleased unlocked;
    rc = rm->mount(first, reinterpret_cast<memconfig*>(mwork.data()), 1);
  }
  if (rc != 0) return -3231;
  *mounted = true;
  if (pending) return pending;
  // Until the change's CONFIG record is written, the record-file manager
  // refuses to mount the database; a second apply completes it.
  {
    SnapMutexReleased unlocked;
    rm->setdbstate(DB_BACKUP);
  }
  RecordBuf buf;
  for (size_t i = 1; i < list.size() && list[i].dbrec <= C->fcnf.recordcount; i++) {
    if (fs_updf_readrec(cf, buf.data(), list[i].physrec) != 1) return -3226;
    if (write_record(rm, list[i].dbrec, buf.data()) != 0) return -3230;
  }
  // Every record is on disk before the CONFIG record that names the change's
  // checkpoint: once that is there, a repeat apply is refused.
  RecordBuf now;
  {
    SnapMutexReleased unlocked;
    rm->flushfiles();
    rm->writeconfig();
    rc = rm->readrecord(0, now.data());
  }
  if (rc != 0) return -3228;
  const fileconfig& nf = now.cnf()->fcnf;
  C->fcnf.filecount = nf.filecount;
  C->fcnf.drivecount = nf.drivecount;
  C->fcnf.nextdrive = nf.nextdrive;
  memcpy(C->fcnf.file, nf.file, sizeof nf.file);
  memcpy(C->fcnf.drive, nf.drive, sizeof nf.drive);
  if (write_record(rm, 0, C) != 0) return -3230;
  {
    SnapMutexReleased unlocked;
    rm->flushfiles();
  }
  return 0;
}

}  // namespace

void fs_set_record_manager(const FsRecordManager* rm) { record_manager = rm; }

int fs_keepchange(const char* dbname, const char* changefile, SNAPNUM* major, UINT setf) {
  FSDATA* f = fsdata;
  UINT mode = f->fs_mode;
  if (mode == 0) return -3210;
  if (!f->master) return -3212;
  // On Linux a name that differs in case is another database.
  char path[FM_PATHLEN], base[FM_PATHLEN];
  if (!dbname || fm_parse_dbname(path, base, dbname) != 0 || strcmp(base, f->dbname) != 0) return -3211;
  if (f->fs_major == FS_NOSNAP || f->tmpmajor == 0xFFFFFFFFu || f->file_count == 0) return -3213;
  bool tree = mode == 2 || mode == 4 || mode == 5;

  // The tree as it is on disk now, held until the keep ends: nodes and host
  // entries other servers wrote meanwhile are kept.
  SNAPNUM s = f->fs_major;
  int late = 0;
  if (tree) {
    if (fs_tree_reload() != 0) return -3215;
    for (UINT hops = 0;; hops++) {
      const SNAPINFO* n = fs_tree_getnode(s, 0);
      if (!n) {
        late = -3241;
        break;
      }
      if (n->mergedst == 0 || n->mergedst == FS_NOSNAP) break;
      if (hops >= f->snap_count) cor::error("fs_keepchange(): merge chain of %08x is corrupted\n", s);
      s = n->mergedst;
    }
  }
  auto fail = [&](int rc) {
    if (tree) fs_tree_close(0);
    return rc;
  };
  FSFILE* tp = &f->fileary[f->file_count - 1];
  if (tp->ufile.checkpoint1 != fs_cnf()->mcnf.check || tp->ufile.prev_snapshot != s) {
    tp->ufile.checkpoint1 = fs_cnf()->mcnf.check;
    tp->ufile.prev_snapshot = s;
    if (!fs_updf_writehead(tp)) return fail(-3247);
  }
  if (late) return fail(late);

  char target[FM_PATHLEN] = "";
  SNAPINFO* node = nullptr;
  bool current = false;
  if (tree) {
    current = f->curr_snapshot == s || f->curr_snapshot == f->fs_major || setf;
    node = fs_tree_createnode(s, s);
    node->checkpoint0 = tp->ufile.checkpoint0;
    node->checkpoint1 = tp->ufile.checkpoint1;
    if (f->fs_kc_pathf && f->tmpf_name[0]) snprintf(node->pathname, sizeof node->pathname, "%s", f->tmpf_name);
    if (fs_gen_updfname(target, node->snapshot) != 0) return fail(-3218);
  } else {
    if (fs_gen_chgfname(target, changefile) < 0) return -3218;
    if (changefile && changefile[0] && strcmp(changefile, " ") != 0 && is_folder(changefile)) late = -3217;
  }

  char tmpname[FM_PATHLEN];
  if (!target[0] || fs_gen_tmpfname(tmpname, f->tmpmajor) != 0) return fail(-3218);
  // A file that is renamed must be whole on disk before its new name counts.
  bool synced = mode >= 3 || fs_io_sync(tp->fd, FS_IO_FLUSH) == 0;
  fs_closelock(tp->fd);
  tp->fd = -1;
  f->file_count--;
  int rc = 0;
  if (mode >= 3)
    rc = fs_state_savecur(target, tmpname);
  else if (!synced || fs_rename(target, tmpname) != 0)
    rc = -3218;
  if (rc != 0) {
    // The layer comes back for reading: nothing of it is lost.
    FSFILE* back = &f->fileary[f->file_count];
    back->fd = fs_openlockDIO(tmpname, 0, 0);
    if (back->fd >= 0) f->file_count++;
    return fail(rc);
  }
  if (late) return late;

  // The tree names the new snapshot before the TEMPORARY and INDEX files
  // go: a kill in between leaves the new snapshot and a master that can
  // still be recovered, never neither.
  SNAPNUM made = node ? node->snapshot : 0;
  if (tree) {
    if (current) f->curr_snapshot = made;
    fs_tree_write();
  }
  fs_closeall();
  if (!tree) return fs_applychange(dbname, target);
  *major = made;
  f->fs_major = FS_NOSNAP;
  fs_tree_close(1);
  return 0;
}

int fs_applychange(const char* dbname, const char* changefile) {
  FSDATA* f = fsdata;
  if (f->fs_mode != 1 && f->fs_mode != 3) return -3220;
  if (!changefile || !changefile[0]) return -3221;
  // Outside the state block: the restart at the end makes that anew.
  FSFILE cf{};
  cf.fd = fs_openlockDIO(changefile, 0, 0);
  if (cf.fd < 0) return -3225;
  struct Closer {
    int fd;
    ~Closer() { fs_closelock(fd); }
  } closer{cf.fd};
  if (f->snap_count == 0 || !f->dbname[0]) {
    memset(f->cnf_buf, 0, sizeof f->cnf_buf);
    f->startrec[0] = 0;
    fs_set_names(dbname);
  }
  char first[FM_PATHLEN];
  if (fs_gen_dbpathname(first) != 0 || strlen(first) + 4 >= FM_PATHLEN) return -3228;
  strcat(first, ".N00");
  if (!fs_updf_readhead(&cf) || !fs_updf_fits(&cf)) return -3226;
  RecordBuf db;
  if (fs_read_configrec(db.cnf(), first) != 0) return -3228;
  if (cf.ufile.checkpoint1 <= db.cnf()->mcnf.check) return -3229;

  const FsRecordManager* rm = record_manager;
  if (!rm) cor::error("fs_applychange(): no record-file manager\n");
  UINT mode = f->fs_mode;
  bool mounted = false;
  int rc = apply_records(rm, &cf, first, &mounted);
  {
    SnapMutexReleased unlocked;
    if (mounted) rm->crash();  // stops without writing
  }
  fsdata->fs_mode = mode;
  FSENV settings = fsdata->fsenvback;
  {
    SnapMutexReleased unlocked;
    rm->shutdown();
    rm->startup();
    fs_init(&settings);
  }
  return rc;
}

UINT fs_create_updary(RECINFO* recary, UINT arysize, FSFILE* fpary, UINT filecnt) {
  RecordBuf cnf;
  std::vector<RECINFO> list;
  if (!live_records(fpary, filecnt, cnf.cnf(), &list)) cor::error("fs_create_updary(): could not read UPDATE-file\n");
  if (list.size() > arysize)
    cor::error("fs_create_updary(): out-of-range: numrecs: %u\n", static_cast<UINT>(list.size()));
  std::copy(list.begin(), list.end(), recary);
  return static_cast<UINT>(list.size());
}

int fs_commitupdate(const char* dbname, const char* changefile, SNAPNUM* major, UINT setf) {
  ThreadSlot slot;
  CorMutexGuard g(FS_SNAP_MUTEX);
  return fs_keepchange(dbname, changefile, major, setf);
}

int fs_applyupdate(const char* dbname, const char* changefile) {
  ThreadSlot slot;
  CorMutexGuard g(FS_SNAP_MUTEX);
  return fs_applychange(dbname, changefile);
}
