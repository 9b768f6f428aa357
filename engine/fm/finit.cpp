// Record-file manager: start-up, mount, dismount, crash, checkpoint and
// rollback ends, and its crash-report section.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/fm/fmdata.h"
#include "engine/fs/pkeep.h"
#include "engine/fs/pops.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"

FMDATA* fdata;

FmSide& fm_side() {
  static FmSide s;
  return s;
}

namespace {

void* fm_bufs;  // the buffer mapping (FM_BUFLEN)
char refusal[FM_PATHLEN + 256];  // why the last mount was refused; set by every mount
bool header_checks = true;

constexpr uint64_t FDATA_LEN = (sizeof(FMDATA) + 4095) / 4096 * 4096;

void check_frecs(const char* who) {
  const fileconfig& f = fm_fcnf();
  if (f.recordcount < f.numfrecs)
    cor::error("%s(): FRS out-of-sync: NUMFRECS: %u RECORDCOUNT: %u\n", who, f.numfrecs, f.recordcount);
}

// The temporary-record file's name: the folder of the temporary drive (after
// the database folder when it begins with "."), the base name and the
// process id.
bool tmpfile_name(char* buf) {
  const wdbconfig* cnf = fm_cnf();
  const char* folder = fm_drivename_of(cnf, cnf->fcnf.tmpfdrive);
  if (!folder) folder = ".";
  int n;
  if (folder[0] == '.' && fdata->dbpath[0])
    n = snprintf(buf, FM_PATHLEN, "%s/%s/%s_%d.tmp", fdata->dbpath, folder, fdata->dbname, static_cast<int>(getpid()));
  else
    n = snprintf(buf, FM_PATHLEN, "%s/%s_%d.tmp", folder, fdata->dbname, static_cast<int>(getpid()));
  return n > 0 && n < static_cast<int>(FM_PATHLEN);
}

int open_tmpfile() {
  char name[FM_PATHLEN];
  if (!tmpfile_name(name)) return -1;
  CorMutexGuard g(FM_TMPMUTEX);
  fdata->tmpfiledes = -1;
  fdata->tmpfilesiz = 0;
  fdata->tmprecount = 0;
  memset(fdata->vtoc, 0, FM_MAXTMPREC / 8);
  int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Nobody else needs the name: the open file stays usable, and nothing is
  // left behind however the process ends.
  unlink(name);
  fdata->tmpfiledes = fd;
  snprintf(fdata->tmpname, sizeof fdata->tmpname, "%s", name);
  return 0;
}

void set_refusal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(refusal, sizeof refusal, fmt, ap);
  va_end(ap);
}

const char* config_refusal(int rc) {
  switch (rc) {
    case FM_BADBYTEORDER: return "CONFIG byte_order is not that of this engine";
    case FM_BADFORMAT: return "CONFIG comp_id or pagesize is not of this format";
    case FM_ISBACKUP: return "the database is a backup image (dbstate 3)";
    case FM_BADFILECOUNT: return "CONFIG filecount is not 1 to 4095";
    default: return "";
  }
}

// Records data file n holds by the CONFIG record: `used`, up to what its
// drive allows (the last file's count may run past it when records were
// taken beyond it but never written).
UINT records_held(UINT n) {
  const fileconfig& f = fm_fcnf();
  UINT d = f.file[n].drive;
  UINT avail = d < FM_MAXDRIVES ? f.drive[d].avail : 0;
  return f.file[n].used < avail ? f.file[n].used : avail;
}

// Lengthens each data file to the records the CONFIG record gives it.
void fill_files(const char* who) {
  for (UINT n = 0; n < fm_fcnf().filecount; n++) {
    if (fdata->db_filedes[n] == FS_BADFD) continue;
    int rc = fs_extend(fdata->db_filedes[n], records_held(n));
    if (rc != 0) cor::error("%s(): cannot extend data file: %u error: %d\n", who, n, rc);
  }
}

// Opens data files 1 to filecount - 1, which must exist. Those of a database
// dismounted cleanly must also hold the records the CONFIG record gives them
// (file 0 as well): dismount writes its CONFIG record after it has cut and
// lengthened them. A dismount cut short may have cut them before its CONFIG
// record, and a restored database receives its records after its first
// mount, so neither is held to its counts.
int open_datafiles() {
  const fileconfig& f = fm_fcnf();
  bool exact = f.dbstate == DB_CLEAN || f.dbstate == DB_CREATED;
  for (UINT n = 0; n < f.filecount; n++) {
    if (n > 0 && fm_openfile(n) < 0) {
      char name[FM_PATHLEN];
      int err = errno;
      if (!fm_datafile_name(name, n)) snprintf(name, sizeof name, "%u (name too long)", n);
      set_refusal("data file %s cannot be opened: %s", name, strerror(err));
      return FM_MOUNT_OPEN;
    }
    int64_t size = fs_filesize(fdata->db_filedes[n]);
    uint64_t want = static_cast<uint64_t>(records_held(n)) * FM_RECSIZE;
    if (size < 0 || (exact && static_cast<uint64_t>(size) < want)) {
      char name[FM_PATHLEN];
      if (!fm_datafile_name(name, n)) snprintf(name, sizeof name, "%u", n);
      set_refusal("data file %s holds %lld bytes, fewer than its %u records", name, static_cast<long long>(size),
                  records_held(n));
      return FM_MOUNT_OPEN;
    }
  }
  return 0;
}

// The header map named by hfrmmap[0], read into the checkpoint buffer (free
// at mount): it must lie inside its data file, and agree with framecount.
int check_hdrmap() {
  const wdbconfig* c = fm_cnf();
  RECORD r = c->mcnf.hfrmmap[0];
  // A restored database's records are copied in after its first mount.
  if (r == 0 || c->fcnf.dbstate == DB_RESTORED) return 0;
  UINT n = fm_getfileno(r);
  RECORD phys = n < FM_MAXFILES ? r - fdata->startrec[n] : 0;
  if (n == FM_MAXFILES ||
      fs_filesize(fdata->db_filedes[n]) < static_cast<int64_t>(phys + 1) * static_cast<int64_t>(FM_RECSIZE)) {
    set_refusal("hfrmmap[0] names record %u, which no data file holds", r);
    return FM_BADROOTS;
  }
  int rc = fs_read(fdata->db_filedes[n], phys, fdata->chkpage);
  if (rc != 0) {
    set_refusal("the header map (record %u) cannot be read: %s", r, strerror(rc));
    return FM_MOUNT_FS;
  }
  rc = fm_checkhdrmap(c, fdata->chkpage, refusal, sizeof refusal);
  if (rc != 0 || !header_checks) return rc;
  // Each header frame the map names, read where the map's check read it.
  UINT ranges = c->mcnf.framecount ? (c->mcnf.framecount - 1) / FM_HDRFRAMES + 1 : 0;
  std::vector<uint64_t> frame(ranges ? FM_RECSIZE / 8 : 0);
  for (UINT q = 0; q < ranges; q++) {
    RECORD h = fdata->chkpage[q];
    UINT m = fm_getfileno(h);
    RECORD p = m < FM_MAXFILES ? h - fdata->startrec[m] : 0;
    if (m == FM_MAXFILES ||
        fs_filesize(fdata->db_filedes[m]) < static_cast<int64_t>(p + 1) * static_cast<int64_t>(FM_RECSIZE)) {
      set_refusal("header map entry %u names record %u, which no data file holds", q, h);
      return FM_BADROOTS;
    }
    rc = fs_read(fdata->db_filedes[m], p, frame.data());
    if (rc != 0) {
      set_refusal("header frame %u (record %u) cannot be read: %s", q, h, strerror(rc));
      return FM_MOUNT_FS;
    }
    rc = fm_checkhdrframe(c, fdata->chkpage, q, frame.data(), refusal, sizeof refusal);
    if (rc != 0) return rc;
  }
  return 0;
}

// Undoes a failed mount after the file system's mount: nothing stays open.
int mount_failed(int rc) {
  if (!refusal[0]) snprintf(refusal, sizeof refusal, "%s", config_refusal(rc));
  fprintf(stderr, "fm_mount(): %s: %s (%d)\n", fdata->dbname, refusal, rc);
  fm_config_side_close();
  fm_closefiles();
  fdata->fm_mounted = 0;
  fdata->dbname[0] = 0;
  cormut_unlock(FM_MUTEX);
  fs_dismount();
  fm_set_config(nullptr);
  return rc;
}

// The end of a dismount and of a packer's end, entered with mutex 3 and the
// I/O lock held: both released, the files closed. The lock goes first, as
// the closes take mutex 4, which a holder of the lock must not wait for; the
// snapshot file system's dismount (a change file's tail) writes under it.
void end_mount() {
  corrwl_unlock(FM_IORWLOCK);
  fm_config_side_close();
  fm_closefiles();
  fdata->fm_mounted = 0;
  cormut_unlock(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  fs_dismount();
  corrwl_unlock(FM_IORWLOCK);
  fm_set_config(nullptr);
  fm_set_dbname(nullptr);
}

// What the snapshot file system's apply of a change file uses.
void write_config_locked() {
  CorMutexGuard g(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  fm_writeconfig();
  corrwl_unlock(FM_IORWLOCK);
}

void flush_all_files() {
  CorMutexGuard g(FM_MUTEX);
  fm_flushfiles(0);
}

const FsRecordManager record_manager = {fm_mount,         fm_readrecord, fm_writerecord, fm_setdbstate,
                                        write_config_locked, flush_all_files, fm_crash,     fm_shutdown,
                                        fm_startup};

}  // namespace

void fm_set_header_checks(bool on) {
  CorMutexGuard g(FM_MUTEX);
  header_checks = on;
}

int fm_startup() {
  if (!fs_startup()) return 0;
  fs_set_record_manager(&record_manager);
  CorMutexGuard g(FM_MUTEX);
  if (fdata) return 1;
  void* d = cor_mapmem_nt(COR_MAP_TOLERANT, FDATA_LEN);
  if (!d) return 0;
  void* b = cor_mapmem_nt(COR_MAP_TOLERANT, FM_BUFLEN);
  if (!b) {
    cor_unmapmem_nt(d, FDATA_LEN);
    return 0;
  }
  fdata = static_cast<FMDATA*>(d);
  fm_bufs = b;
  char* p = static_cast<char*>(b);
  fdata->cnf_buf = reinterpret_cast<wdbconfig*>(p);
  fdata->fixpage = reinterpret_cast<RECORD*>(p + 1 * FM_RECSIZE);
  fdata->frecpage = reinterpret_cast<RECORD*>(p + 2 * FM_RECSIZE);
  fdata->chkpage = reinterpret_cast<RECORD*>(p + 3 * FM_RECSIZE);
  fdata->bk_buf = p + 4 * FM_RECSIZE;
  fdata->bk_cnf = reinterpret_cast<wdbconfig*>(p + 5 * FM_RECSIZE);
  fdata->vtoc = reinterpret_cast<uint32_t*>(p + 6 * FM_RECSIZE);
  for (FSFD& h : fdata->db_filedes) h = FS_BADFD;
  fdata->tmpfiledes = -1;
  fdata->bk_filedes = -1;
  tst_hooks.fm_dump = fm_dump;
  return 1;
}

void fm_shutdown() {
  fm_images_clear();
  {
    CorMutexGuard g(FM_MUTEX);
    if (fdata) {
      cor_unmapmem_nt(fm_bufs, FM_BUFLEN);
      cor_unmapmem_nt(fdata, FDATA_LEN);
      fdata = nullptr;
      fm_bufs = nullptr;
    }
    if (tst_hooks.fm_dump == fm_dump) tst_hooks.fm_dump = nullptr;
  }
  fs_shutdown();
}

int fm_mount(const char* dbname, memconfig* mcnf, UINT reclaimf) {
  fm_images_clear();
  {
    CorMutexGuard g(FM_BKMUTEX);
    fdata->bk_filedes = -1;
  }
  refusal[0] = 0;
  char path0[FM_PATHLEN];
  char base[FM_PATHLEN];
  if (fm_parse_dbname(path0, base, dbname) != 0) {
    set_refusal("the database name does not fit %u bytes", FM_PATHLEN);
    return FM_MOUNT_FS;
  }
  fm_set_config(fdata->cnf_buf);
  cormut_lock(FM_MUTEX);
  fdata->startrec[0] = 0;
  memset(fdata->cnf_buf, 0, FM_RECSIZE);
  for (FSFD& h : fdata->db_filedes) h = FS_BADFD;
  memcpy(fdata->dbname, base, sizeof(base));
  memcpy(fdata->dbpath, path0, sizeof(path0));
  fm_parse_dbpath(fdata->dbpath, fdata->dbname);
  FmSide keep = fm_side();
  fm_side() = FmSide{};
  fm_side().frs_cap = keep.frs_cap;
  fm_side().commit_hook = keep.commit_hook;

  if (fs_mount(path0) != 0) {
    // The snapshot layer names the file it refused and its own code (its
    // result may fold that code into -1000).
    int code = 0;
    const char* why = fs_refusal(&code);
    if (!why[0])
      set_refusal("%s is missing, shorter than its CONFIG record or cannot be read", path0);
    else if (code == FS_ERR_MOUNT)
      set_refusal("%s", why);
    else
      set_refusal("%s (snapshot file system %d)", why, code);
    fdata->dbname[0] = 0;
    cormut_unlock(FM_MUTEX);
    fm_set_config(nullptr);
    return FM_MOUNT_FS;
  }
  FSFD h0 = fs_open(path0);
  if (h0 == FS_BADFD) {
    set_refusal("%s cannot be opened: %s", path0, strerror(errno));
    return mount_failed(FM_MOUNT_FS);
  }
  fdata->db_filedes[0] = h0;
  corthr_record(0, IO_RD);
  int rc = fs_read(h0, 0, fdata->cnf_buf);
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) {
    set_refusal("the CONFIG record of %s cannot be read: %s", path0, strerror(rc));
    return mount_failed(FM_MOUNT_FS);
  }
  rc = fs_lock_file(h0);
  if (rc != 0) {
    set_refusal("%s is in use by another process", path0);
    return mount_failed(rc);
  }
  rc = fm_config_side_open(path0, h0, fdata->cnf_buf);
  if (rc < 0) {
    set_refusal("the CONFIG record of %s cannot be restored from its side copy", path0);
    return mount_failed(FM_MOUNT_FS);
  }
  rc = fm_checkconfig(fdata->cnf_buf);
  if (rc == 0) rc = fm_checkroots(fdata->cnf_buf, refusal, sizeof refusal);
  if (rc != 0) return mount_failed(rc);
  fs_drive_resync(&fm_fcnf());
  fm_init_startrec();
  rc = open_datafiles();
  if (rc == 0) rc = check_hdrmap();
  if (rc != 0) return mount_failed(rc);
  if (open_tmpfile() != 0) {
    set_refusal("the temporary-record file cannot be created: %s", strerror(errno));
    return mount_failed(FM_MOUNT_OPEN);
  }
  fdata->fm_mounted = 1;
  fs_startrec_resync(fdata->startrec);
  fm_openFRS(reclaimf);
  if (mcnf) memcpy(mcnf, &fm_cnf()->mcnf, sizeof(memconfig));
  cormut_unlock(FM_MUTEX);
  fm_set_dbname(base);
  return 0;
}

void fm_dismount() {
  fm_images_clear();
  {
    CorMutexGuard g(FM_MUTEX);
    check_frecs("fm_dismount");
  }
  cormut_lock(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  // Frees released after the last commit may have shrunk the database: the
  // CONFIG record written here must name a structure that agrees with it.
  fm_dismountFRS();
  fm_truncdb(fm_fcnf().recordcount);
  // Files left short by records never written are lengthened, so that the
  // next mount can hold every file to its count.
  fill_files("fm_dismount");
  fm_flushfiles(0);
  fm_fcnf().dbstate = DB_CLEAN;
  fm_writeconfig();
  end_mount();
}

void fm_crash() {
  {
    CorMutexGuard g(FM_MUTEX);
    {
      CorMutexGuard t(FM_TMPMUTEX);
      fdata->tmprecount = 0;
    }
    fm_config_side_close();
    fm_closefiles();
    fdata->fm_mounted = 0;
  }
  fs_crash();
  fm_set_config(nullptr);
  fm_set_dbname(nullptr);
}

void fm_packstart() {
  CorMutexGuard g(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  fileconfig& f = fm_fcnf();
  if (f.numfrecs != 0 || f.ixval != 0 || f.pageval != 0 || f.ixrec[0] != 0) {
    f.numfrecs = 0;
    f.ixval = 0;
    f.pageval = 0;
    memset(f.ixrec, 0, sizeof f.ixrec);
    fm_writeconfig();
  }
  fdata->numfrecs = 0;
  fdata->lowwater = 0;
  fdata->ixflag = 0;
  fdata->pageflag = 0;
  fdata->ixrec[0] = 0;
  corrwl_unlock(FM_IORWLOCK);
}

void fm_endpack(RECORD newcount, RECORD hfrmmap) {
  cormut_lock(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  wdbconfig* c = fm_cnf();
  fileconfig& f = c->fcnf;
  if (newcount > f.recordcount)
    cor::error("fm_endpack(): record count: %u beyond RECORDCOUNT: %u\n", newcount, f.recordcount);
  UINT oldcount = f.filecount;
  UINT n = fm_getfileno(newcount);
  if (n == FM_MAXFILES) n = oldcount - 1;  // records past the last file were never written
  RECORD keep = newcount + 1 - fdata->startrec[n];
  bool changed = newcount != f.recordcount || f.numfrecs != 0 || f.ixval != 0 || f.pageval != 0 ||
                 f.ixrec[0] != 0 || c->mcnf.hfrmmap[0] != hfrmmap || f.dbstate != DB_CLEAN || oldcount != n + 1 ||
                 f.file[n].used != keep;
  if (changed) {
    // The file table after the cut: the CONFIG record names it before the
    // cut is made, so files may be longer than it says, never shorter.
    for (UINT m = n + 1; m < oldcount; m++) f.file[m].used = 0;
    if (oldcount > n + 1) f.nextdrive = f.file[n + 1].drive;
    f.file[n].used = keep;
    f.filecount = n + 1;
    fill_files("fm_endpack");
    fm_flushfiles(0);
    f.recordcount = newcount;
    f.numfrecs = 0;
    f.ixval = 0;
    f.pageval = 0;
    memset(f.ixrec, 0, sizeof f.ixrec);
    c->mcnf.hfrmmap[0] = hfrmmap;
    f.dbstate = DB_CLEAN;
    fm_writeconfig();
  }
  for (UINT m = n; m < oldcount; m++) {
    FSFD h = fdata->db_filedes[m];
    uint64_t want = m == n ? uint64_t{keep} * FM_RECSIZE : 0;
    int64_t size = h == FS_BADFD ? -1 : fs_filesize(h);
    if (size < 0 || static_cast<uint64_t>(size) <= want) continue;
    if (fs_truncate(h, m == n ? keep : 0) != 0)
      cor::error("fm_endpack(): error: %d when truncating file: %u\n", errno, m);
    fs_dbflush(h);
  }
  // Files an interrupted end had committed away but not yet emptied: the
  // table no longer names them, its entries still say where they lie.
  for (UINT m = oldcount; m < FM_MAXFILES && f.file[m].drive < f.drivecount; m++) {
    char name[FM_PATHLEN];
    if (!fm_datafile_name(name, m)) break;
    int fd = open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) break;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && (ftruncate(fd, 0) != 0 || fsync(fd) != 0))
      cor::error("fm_endpack(): error: %d when emptying file: %u\n", errno, m);
    close(fd);
  }
  fdata->numfrecs = 0;
  end_mount();
}

void fm_closefiles() {
  fdata->dbname[0] = 0;
  for (FSFD& h : fdata->db_filedes) {
    if (h != FS_BADFD) fs_close(h);
    h = FS_BADFD;
  }
  if (fm_closetmpfile() != 0) cor::error("fm_closefiles(): TEMPRECs exist: %x\n", fdata->tmprecount);
}

bool fm_datafile_name(char* buf, UINT filenum) {
  const wdbconfig* cnf = fm_cnf();
  const char* folder = fm_drivename(cnf, cnf->fcnf.file[filenum].drive);
  if (!folder) return false;
  int n;
  bool rel = folder[0] == '.' && fdata->dbpath[0];
  if (rel && (strcmp(folder, ".") == 0 || strcmp(folder, "./") == 0))
    n = snprintf(buf, FM_PATHLEN, "%s/%s.%c%02x", fdata->dbpath, fdata->dbname, 'N', filenum);
  else if (rel)
    n = snprintf(buf, FM_PATHLEN, "%s/%s/%s.%c%02x", fdata->dbpath,
                 strncmp(folder, "./", 2) == 0 ? folder + 2 : folder, fdata->dbname, 'N', filenum);
  else
    n = snprintf(buf, FM_PATHLEN, "%s/%s.%c%02x", folder, fdata->dbname, 'N', filenum);
  return n > 0 && n < static_cast<int>(FM_PATHLEN);
}

const char* fm_mount_refusal() { return refusal; }

int fm_openfile(UINT filenum, bool create) {
  fileconfig& f = fm_fcnf();
  if (filenum > f.filecount || filenum >= FM_MAXFILES || f.file[filenum].drive >= f.drivecount)
    cor::error("fm_openfile(): bad drive: file: %u drive: %u\n", filenum,
               filenum < FM_MAXFILES ? f.file[filenum].drive : 0);
  if (fdata->db_filedes[filenum] != FS_BADFD) cor::error("fm_openfile(): file already open: filenum: %u\n", filenum);
  char name[FM_PATHLEN];
  if (!fm_datafile_name(name, filenum)) return -1;
  FSFD h = fs_open(name, create);
  if (h == FS_BADFD) return -1;
  fdata->db_filedes[filenum] = h;
  return static_cast<int>(h);
}

void fm_init_startrec() {
  const fileconfig& f = fm_fcnf();
  fdata->startrec[0] = 0;
  for (UINT n = 1; n < FM_MAXFILES; n++)
    fdata->startrec[n] = n < f.filecount ? fdata->startrec[n - 1] + f.file[n - 1].used : 0;
}


void fm_flushfiles(UINT from) {
  for (UINT n = from; n < fm_fcnf().filecount; n++)
    if (fdata->db_filedes[n] != FS_BADFD) fs_dbflush(fdata->db_filedes[n]);
}

void fm_endcheckpoint_holding(const memconfig* mcnf) {
  corrwl_rdlock(FM_IORWLOCK);
  fileconfig& f = fm_fcnf();
  memcpy(&fm_cnf()->mcnf, mcnf, sizeof(memconfig));
  UINT last = f.filecount - 1;
  // Frees may have shrunk the database below the last file's start.
  uint64_t end = static_cast<uint64_t>(f.recordcount) + 1;
  f.file[last].used = end > fdata->startrec[last] ? static_cast<UINT>(end - fdata->startrec[last]) : 0;
  fs_endcheckpoint(mcnf);
  fm_checkptFRS();
  if (fm_side().commit_hook) fm_side().commit_hook();
  // Everything the checkpoint names, file 0's records included, is on disk
  // before the CONFIG record that commits it.
  f.dbstate = DB_INUSE;
  fm_flush_and_writeconfig();
  fm_frs_commit();
  corrwl_unlock(FM_IORWLOCK);
  check_frecs("fm_endcheckpoint");
}

void fm_endcheckpoint(const memconfig* mcnf) {
  CorMutexGuard g(FM_MUTEX);
  fm_endcheckpoint_holding(mcnf);
}

void fm_hold() { cormut_lock(FM_MUTEX); }
void fm_unhold() { cormut_unlock(FM_MUTEX); }

void fm_endrollback(const memconfig* mcnf) {
  CorMutexGuard g(FM_MUTEX);
  corrwl_rdlock(FM_IORWLOCK);
  fileconfig& f = fm_fcnf();
  memcpy(&fm_cnf()->mcnf, mcnf, sizeof(memconfig));
  fm_flushfiles(0);
  f.dbstate = DB_INUSE;
  fm_writeconfig();
  fm_truncdb(f.recordcount);
  fm_init_startrec();
  fs_startrec_resync(fdata->startrec);
  fm_writeconfig();
  corrwl_unlock(FM_IORWLOCK);
}

void fm_db_sizes(UINT* pagesiz, UINT* recordcnt, UINT* freecnt, UINT* framecnt) {
  CorMutexGuard g(FM_MUTEX);
  bool m = fdata && fdata->fm_mounted;
  *pagesiz = m ? fm_fcnf().pagesize : 0;
  *recordcnt = m ? fm_fcnf().recordcount : 0;
  *freecnt = m ? fdata->numfrecs : 0;
  *framecnt = m ? fm_cnf()->mcnf.framecount : 0;
}

// Read without mutex 3: the crash report must not wait for it.
void fm_dump() {
  if (!fdata || !fdata->fm_mounted) {
    test_print("FM not mounted\n");
    return;
  }
  const wdbconfig* c = fdata->cnf_buf;
  test_print("\nFM STATE\n");
  test_print("%-20.20s%3u\n", "DB state: ", c->fcnf.dbstate);
  test_print("%-20.20s%3u\n", "checknum: ", c->mcnf.check);
  test_print("%-14.14s%9u\n", "frame  count: ", c->mcnf.framecount);
  test_print("%-14.14s%9u\n", "free frame 1: ", c->mcnf.freehead);
  test_print("%-14.14s%9u\n", "record count: ", c->fcnf.recordcount);
  test_print("%-14.14s%9u\n", "frec   count: ", c->fcnf.numfrecs);
  test_print("%-14.14s%9u\n", "IXVAL record: ", c->fcnf.ixval);
  test_print("%-14.14s%9u\n", "PGVAL record: ", c->fcnf.pageval);
  test_print("\nFM working FRS variables\n");
  test_print("%-14.14s%9u\n", "checkpointing: ", fdata->checkpointing);
  test_print("%-14.14s%9u\n", "free records: ", fdata->numfrecs);
  test_print("%-14.14s%9u\n", "low-water cnt: ", fdata->lowwater);
  test_print("%-14.14s%9u\n", "min IXPAGE: ", fdata->minixpage);
  test_print("%-14.14s%9u\n", "ixflag: ", fdata->ixflag);
  test_print("%-14.14s%9u\n", "pageflag: ", fdata->pageflag);
}
