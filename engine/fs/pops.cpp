// Snapshot file system: state, settings, mount and the data files.
#include <algorithm>
#include <array>
#include <string>
#include "engine/fs/pops.h"
#include "engine/fs/pint.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fs/paccess.h"
#include "engine/fs/pmap.h"
#include "engine/fs/psnap.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"

FSDATA* fsdata;

namespace {

constexpr UINT SNAP_MUTEX = 2;
constexpr int ATTEMPTS = 10;
constexpr UINT DIRECT_RECORDS = 0x20000;  // beyond this, mode 0 transfers direct

fs_sleep_fn retry_sleep = cor::sleep;
fs_io_hook_fn io_hook;
char refusal[FM_PATHLEN + 256];  // why the last mount or snapshot open was refused
int refusal_code;

bool valid_slot(FSFD ndx) { return ndx < FM_MAXFILES; }

constexpr size_t FS_PAGE = FM_RECSIZE / FS_RECPAGES;

// Descriptors of data files opened O_DIRECT for fs_write_uncached, by slot,
// under mutex 2: each a description of its own (made through /proc/self/fd,
// holding none of the data file's locks), opened at the first such write of
// the file the slot holds and closed with the slot. A file system that
// refuses O_DIRECT leaves `fd` at -2 and its writes go the usual way.
struct Direct {
  int of = -1;  // the slot's descriptor it was opened for
  int fd = -1;
};
std::array<Direct, FM_MAXFILES>& directs() {
  static std::array<Direct, FM_MAXFILES> d;
  return d;
}

void forget_direct(FSFD ndx) {
  Direct& d = directs()[ndx];
  if (d.fd >= 0) close(d.fd);
  d = Direct{};
}

int direct_fd(FSFD ndx, int fd) {
  Direct& d = directs()[ndx];
  if (d.of != fd) {
    forget_direct(ndx);
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_WRONLY | O_DIRECT | O_CLOEXEC);
    struct stat st, ost;
    if (own >= 0 && (fstat(fd, &st) != 0 || fstat(own, &ost) != 0 || st.st_dev != ost.st_dev || st.st_ino != ost.st_ino)) {
      close(own);
      own = -1;
    }
    d = Direct{fd, own >= 0 ? own : -2};
  }
  return d.fd;
}

// Opens the snapshot that the next mount uses; the mount error codes.
int open_snapshot(SNAPNUM major, UINT minor) {
  refusal[0] = 0;
  refusal_code = 0;
  int rc = fs_snapshot_open(major, minor);
  if (rc != 0 && !refusal[0]) fs_set_refusal(rc, "the snapshot could not be opened");
  if (rc != 0) return fs_snapshots_exist() ? FS_ERR_MOUNT : rc;
  fsdata->fs_snapshot_set = 1;
  if (!fs_snapshots_exist()) return 0;
  char tree[FM_PATHLEN];
  if (fs_gen_treefilename(tree) != 0) tree[0] = 0;
  fs_set_refusal(FS_ERR_MOUNT, "the TREE file %s holds snapshots: the database opens only in a snapshot mode", tree);
  return FS_ERR_MOUNT;
}

// Where a record of a data file lies: descriptor and byte offset, or the
// error the transfer ends with. In the snapshot modes a write first places
// the record in the TEMPORARY file.
// `data_file` (may be null) tells whether it is the data file's own bytes
// (mode 0), which the mapped reads may serve.
int locate(FSFD ndx, DBREC physrec, bool is_write, int* fd, int64_t* off, bool* data_file = nullptr) {
  CorMutexGuard g(SNAP_MUTEX);
  if (!valid_slot(ndx)) return EBADF;
  if (data_file) *data_file = fsdata->fs_mode == 0;
  if (fsdata->fs_mode == 0) {
    *fd = fsdata->fdary[ndx];
    *off = static_cast<int64_t>(physrec) * FM_RECSIZE;
    return 0;
  }
  if (fsdata->file_count == 0) return EBADF;
  RECORD r = fsdata->startrec[ndx] + physrec;
  if (is_write) fs_map_record(r);
  // A record no layer and no data file holds reads as past the end.
  return fs_xlate(fd, off, r) == 0 ? 0 : EIO;
}

// Moves one record with up to ten attempts; a partial transfer continues
// where it stopped unless direct I/O wants the whole record again.
template <typename Xfer, typename Buf>
int transfer(int fd, int64_t off, Buf* buf, Xfer xfer, const char* what, bool is_write, size_t len = FM_RECSIZE) {
  bool direct;
  {
    CorMutexGuard g(SNAP_MUTEX);
    direct = fsdata->fs_directf != 0;
  }
  size_t done = 0;
  int last_err = 0;
  for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
    errno = 0;
    ssize_t n = xfer(fd, buf + done, len - done, off + static_cast<int64_t>(done));
    if (n > 0 && done + static_cast<size_t>(n) == len) return 0;
    if (n < 0) {
      last_err = errno;
      cor_perror_nt(what);
    } else if (!is_write) {
      last_err = errno;
    }
    if (n > 0) done = direct ? 0 : done + static_cast<size_t>(n);
    retry_sleep(static_cast<uint32_t>(attempt));
  }
  if (is_write) return last_err ? last_err : -1;
  // A read that only ever came up short still fails.
  return last_err ? last_err : EIO;
}

}  // namespace

void fs_set_names(const char* dbname) {
  char path0[FM_PATHLEN];
  if (fm_parse_dbname(path0, fsdata->dbname, dbname) != 0) {
    fsdata->dbname[0] = fsdata->dbpath[0] = 0;
    return;
  }
  memcpy(fsdata->dbpath, path0, sizeof(path0));
  fm_parse_dbpath(fsdata->dbpath, fsdata->dbname);
}

namespace cor {

ssize_t pread(int filedes, void* buffer, size_t nbytes, int64_t offset) {
  if (offset < 0) return 0;
  ssize_t r;
  if (io_hook && io_hook(0, filedes, buffer, nbytes, offset, &r)) return r;
  ssize_t n = ::pread(filedes, buffer, nbytes, static_cast<off_t>(offset));
  if (n < 0 && errno == ESPIPE) return 0;
  return n;
}

ssize_t pwrite(int filedes, const void* buffer, size_t nbytes, int64_t offset) {
  if (offset < 0) return 0;
  ssize_t r;
  if (io_hook && io_hook(1, filedes, buffer, nbytes, offset, &r)) return r;
  ssize_t n = ::pwrite(filedes, buffer, nbytes, static_cast<off_t>(offset));
  if (n < 0 && errno == ESPIPE) return 0;
  return n;
}

}  // namespace cor

void fs_set_retry_sleep(fs_sleep_fn fn) { retry_sleep = fn ? fn : cor::sleep; }

void fs_set_io_hook(fs_io_hook_fn fn) { io_hook = fn; }

void fs_retry_sleep(uint32_t seconds) { retry_sleep(seconds); }

bool fs_read_all(int fd, void* buf, uint64_t len, int64_t off) {
  auto* p = static_cast<char*>(buf);
  for (uint64_t done = 0; done < len;) {
    ssize_t n = cor::pread(fd, p + done, len - done, off + static_cast<int64_t>(done));
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

bool fs_write_all(int fd, const void* buf, uint64_t len, int64_t off) {
  auto* p = static_cast<const char*>(buf);
  for (uint64_t done = 0; done < len;) {
    ssize_t n = cor::pwrite(fd, p + done, len - done, off + static_cast<int64_t>(done));
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

int fs_io_sync(int fd, int op) {
  ssize_t r = 0;
  if (io_hook && io_hook(op, fd, nullptr, 0, 0, &r)) return r < 0 ? -1 : 0;
  // A file's data and what reading it back needs (its size, its blocks'
  // places); its times are not worth a journal commit at every checkpoint.
  return op == FS_IO_FLUSH ? ::fdatasync(fd) : ::fsync(fd);
}

int fs_io_truncate(int fd, int64_t len) {
  ssize_t r = 0;
  if (io_hook && io_hook(FS_IO_TRUNCATE, fd, nullptr, 0, len, &r)) return r < 0 ? -1 : 0;
  return cor::ftruncate(fd, len) == 0 ? 0 : -1;
}

int fs_startup() {
  CorMutexGuard g(SNAP_MUTEX);
  if (fsdata) return 1;
  void* p = cor_mapmem_nt(COR_MAP_TOLERANT, FSDATA_LEN);
  if (!p) return 0;
  fsdata = static_cast<FSDATA*>(p);
  fs_startup_i();
  return 1;
}

void fs_shutdown() {
  CorMutexGuard g(SNAP_MUTEX);
  if (!fsdata) return;
  if (!fsdata->fs_crashf) fs_shutdown_i();
  fs_free_heaps();
  fs_map_reset();
  for (FSFD n = 0; n < FM_MAXFILES; n++) forget_direct(n);
  cor_unmapmem_nt(fsdata, FSDATA_LEN);
  fsdata = nullptr;
}

void fs_crash() {
  CorMutexGuard g(SNAP_MUTEX);
  fsdata->fs_crashf = 1;
}

// The TEMPORARY file's limit is a share of the database's size, so it is
// known only once the CONFIG record has been read: computed at mount, in 64
// bits (mtfr x recordcount passes 32 bits above about 42.9 M records).
UINT fs_maxrecord(const FSENV* e, UINT recordcount) {
  uint64_t m = 0;
  if (e->mtfr) m = static_cast<uint64_t>(e->mtfr) * recordcount / 100;
  if (e->mtfs) m = e->mtfs;
  return static_cast<UINT>(m < FM_MAXRECORD ? m : FM_MAXRECORD);
}

int fs_init(const FSENV* e) {
  CorMutexGuard g(SNAP_MUTEX);
  FSDATA* f = fsdata;
  if (e->mode > FS_MAXMODE) {
    f->fs_directf = e->dio;
    return -1;
  }
  if (e->mode == 0) {
    f->fs_directf = e->dio;
    return 0;
  }
  f->fs_mode = e->mode;
  // The TEMPORARY folder, resolved: the MASTER file gives other servers,
  // which may run in other folders, the full name of the master's file. An
  // over-long one leaves the database folder; one that cannot be examined
  // stays as given, and the TEMPORARY file's open refuses the mount.
  f->tmpf_name[0] = 0;
  size_t tlen = strnlen(e->tfpath, FM_PATHLEN);
  if (tlen > 0 && tlen < FM_PATHLEN) {
    std::string dir(e->tfpath, tlen);
    if (dir.back() != '/') dir += '/';
    char real[FM_PATHLEN];
    if (fs_getfilesize(dir.c_str()) >= 0 && fs_getrealpath(real, dir.c_str()) == 0)
      memcpy(f->tmpf_name, real, sizeof real);
    else if (dir.size() < FM_PATHLEN)
      memcpy(f->tmpf_name, dir.c_str(), dir.size() + 1);
  }
  f->fs_kc_pathf = e->pathf;
  f->master = e->master;
  f->fs_deltmpf = e->deltmpf;
  if (f->fs_mode == 5 && f->master == 0) f->fs_mode = 4;
  size_t n = strnlen(e->NFSlockpath, FM_PATHLEN - 1);
  memcpy(f->nfslockpath, e->NFSlockpath, n);
  f->nfslockpath[n] = 0;
  f->fsenvback = *e;
  f->fs_directf = e->dio;
  return 0;
}

void fs_updateconfig(wdbconfig* x) {
  auto* base = reinterpret_cast<char*>(x);
  size_t from = offsetof(wdbconfig, fcnf.file) + 256 * sizeof(DBFILE);
  size_t to = offsetof(wdbconfig, fcnf.drive);
  size_t len = static_cast<size_t>(x->fcnf.endptr) + 420;
  // The old layout's end of names must lie inside the record after the move.
  if (len > FM_RECSIZE - to) len = FM_RECSIZE - to;
  memmove(base + to, base + from, len);
  // File entries 256 and up did not exist in the old format.
  memset(base + from, 0, to - from);
  x->fcnf.comp_id = FM_COMPID;
  x->fcnf.max_record = FM_MAXRECORD;
}

int fs_mount(const char* dbname) {
  CorMutexGuard g(SNAP_MUTEX);
  FSDATA* f = fsdata;
  refusal[0] = 0;
  refusal_code = 0;
  if (!f->fs_snapshot_set) {
    fs_set_names(dbname);
    int rc = open_snapshot(FS_NOSNAP, FS_NOMINOR);
    if (rc != 0) return rc;
  }
  memset(f->cnf_buf, 0, sizeof(f->cnf_buf));
  f->startrec[0] = 0;
  for (int& fd : f->fdary) fd = FS_NOFILE;
  bool whole = fs_read_configrec(fs_cnf(), dbname) == 0;
  if (whole && fs_cnf()->fcnf.comp_id == FM_COMPID_OLD) fs_updateconfig(fs_cnf());
  if (f->fs_mode == 0) f->fs_directf = fs_cnf()->fcnf.recordcount > DIRECT_RECORDS ? 1 : 0;
  if (whole && f->fs_mode != 0) f->maxrecord = fs_maxrecord(&f->fsenvback, fs_cnf()->fcnf.recordcount);
  if (!whole) fs_set_refusal(FS_ERR_MOUNT, "%s is missing, shorter than its CONFIG record or cannot be read", dbname);
  return whole ? 0 : FS_ERR_MOUNT;
}

bool fs_writes_in_place() {
  CorMutexGuard g(SNAP_MUTEX);
  return fsdata->fs_mode == 0;
}

void fs_config_restored(const wdbconfig* cnf) {
  CorMutexGuard g(SNAP_MUTEX);
  memcpy(fs_cnf(), cnf, FM_RECSIZE);
  if (fsdata->fs_mode == 0) fsdata->fs_directf = fs_cnf()->fcnf.recordcount > DIRECT_RECORDS ? 1 : 0;
}

void fs_set_refusal(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(refusal, sizeof refusal, fmt, ap);
  va_end(ap);
  refusal_code = code;
}

const char* fs_refusal(int* code) {
  CorMutexGuard g(SNAP_MUTEX);
  if (code) *code = refusal_code;
  return refusal;
}

void fs_dismount() {
  CorMutexGuard g(SNAP_MUTEX);
  for (UINT n = 1; n < FM_MAXFILES; n++) fsdata->startrec[n] = 0;
  fsdata->fs_snapshot_set = 0;
  fs_snapshot_close();
}

int fs_use_snapshot(const char* dbname, SNAPNUM major, UINT minor) {
  CorMutexGuard g(SNAP_MUTEX);
  fs_set_names(dbname);
  return open_snapshot(major, minor);
}

FSFD fs_open(const char* filename, bool create) {
  CorMutexGuard g(SNAP_MUTEX);
  FSDATA* f = fsdata;
  wdbconfig* cnf = fs_cnf();
  FSFD n = 0;
  while (n < FM_MAXFILES && f->fdary[n] != FS_NOFILE) n++;
  if (n == FM_MAXFILES) return FS_BADFD;
  int fd;
  if (f->fs_mode == 0) {
    fd = fs_openshared(filename, true, create);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      errno = EINVAL;
      fd = -1;
    }
  } else if (n < cnf->fcnf.filecount) {
    fd = fs_openshared(filename, false, false);
  } else if (n == cnf->fcnf.filecount && n > 0) {
    fileconfig& fc = cnf->fcnf;
    UINT dc = fc.drivecount;
    if (dc == 0 || dc > FM_MAXDRIVES || fc.nextdrive >= dc || fc.file[n - 1].drive >= FM_MAXDRIVES)
      return FS_BADFD;
    fc.file[n - 1].used = fc.drive[fc.file[n - 1].drive].avail;
    UINT d = fc.nextdrive;
    while ((fc.drive[d].type & DRIVE_FULL) && (d + 1) % dc != fc.nextdrive) d = (d + 1) % dc;
    fc.filecount = n + 1;
    if (fc.filecount == FM_MAXFILES) return FS_BADFD;
    fc.file[n].drive = d;
    fc.nextdrive = (d + 1) % dc;
    f->fdary[n] = FS_LAYERFD;
    f->startrec[n] = f->startrec[n - 1] + fc.file[n - 1].used;
    return n;
  } else {
    return FS_BADFD;
  }
  if (fd < 0) return FS_BADFD;
  if (n == 0) {
    f->startrec[0] = 0;
  } else {
    int prev = f->fdary[n - 1];
    struct stat st;
    uint64_t psize = prev >= 0 && prev != FS_LAYERFD && fstat(prev, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    f->startrec[n] = f->startrec[n - 1] + static_cast<RECORD>(psize / FM_RECSIZE);
  }
  f->fdary[n] = fd;
  return n;
}

void fs_close(FSFD ndx) {
  CorMutexGuard g(SNAP_MUTEX);
  if (!valid_slot(ndx)) return;
  int fd = fsdata->fdary[ndx];
  fsdata->fdary[ndx] = FS_NOFILE;
  fs_map_forget(ndx);
  forget_direct(ndx);
  if (fd >= 0 && fd != FS_LAYERFD) close(fd);
}

int fs_read(FSFD ndx, DBREC physrec, void* buf) {
  int fd;
  int64_t off;
  bool data_file;
  if (int rc = locate(ndx, physrec, false, &fd, &off, &data_file)) return rc;
  // With a test's hook every read stays a pread the hook sees.
  if (data_file && !io_hook && fs_map_read(ndx, fd, off, buf)) return 0;
  return transfer(fd, off, static_cast<char*>(buf), cor::pread, "fs_read: pread", false);
}

int fs_write(FSFD ndx, DBREC physrec, const void* buf) {
  int fd;
  int64_t off;
  if (int rc = locate(ndx, physrec, true, &fd, &off)) return rc;
  return transfer(fd, off, static_cast<const char*>(buf), cor::pwrite, "fs_write(): pwrite", true);
}

int fs_write_pages(FSFD ndx, DBREC physrec, const void* buf, const uint64_t pages[FS_RECPAGES / 64]) {
  if (!fs_writes_in_place()) return fs_write(ndx, physrec, buf);
  int fd;
  int64_t off;
  if (int rc = locate(ndx, physrec, true, &fd, &off)) return rc;
  const auto marked = [pages](size_t i) { return (pages[i / 64] >> (i % 64) & 1) != 0; };
  const auto* b = static_cast<const char*>(buf);
  size_t i = 0;
  while (i < FS_RECPAGES) {
    if (!marked(i)) {
      i++;
      continue;
    }
    size_t end = i + 1;  // past the run's last marked page
    for (size_t j = end; j < FS_RECPAGES && j <= end + FS_PAGE_GAP; j++)
      if (marked(j)) end = j + 1;
    const size_t from = i * FS_PAGE, len = (end - i) * FS_PAGE;
    if (int rc = transfer(fd, off + static_cast<int64_t>(from), b + from, cor::pwrite, "fs_write(): pwrite", true, len))
      return rc;
    i = end;
  }
  return 0;
}

int fs_write_uncached(FSFD ndx, DBREC physrec, const void* buf) {
  int fd;
  int64_t off;
  bool data_file;
  if (int rc = locate(ndx, physrec, true, &fd, &off, &data_file)) return rc;
  if (data_file && !io_hook && reinterpret_cast<uintptr_t>(buf) % FS_PAGE == 0) {
    int dfd;
    {
      CorMutexGuard g(SNAP_MUTEX);
      dfd = direct_fd(ndx, fd);
    }
    // One attempt; anything short of the whole record goes again the usual way.
    if (dfd >= 0 && ::pwrite(dfd, buf, FM_RECSIZE, static_cast<off_t>(off)) == static_cast<ssize_t>(FM_RECSIZE))
      return 0;
  }
  return transfer(fd, off, static_cast<const char*>(buf), cor::pwrite, "fs_write(): pwrite", true);
}

int fs_write_span(FSFD ndx, DBREC physrec, const void* buf, size_t from, size_t len) {
  if (from > FM_RECSIZE || len > FM_RECSIZE - from) return EINVAL;
  if (len == 0) return 0;
  // A snapshot mode places the written record anew: all of it goes.
  if (!fs_writes_in_place()) return fs_write(ndx, physrec, buf);
  int fd;
  int64_t off;
  if (int rc = locate(ndx, physrec, true, &fd, &off)) return rc;
  return transfer(fd, off + static_cast<int64_t>(from), static_cast<const char*>(buf) + from, cor::pwrite,
                  "fs_write(): pwrite", true, len);
}

void fs_dbflush(FSFD ndx) {
  CorMutexGuard g(SNAP_MUTEX);
  if (fsdata->fs_mode != 0 || !valid_slot(ndx)) return;
  int fd = fsdata->fdary[ndx];
  if (fd < 0 || fd == FS_LAYERFD) return;
  int rc = fs_io_sync(fd, FS_IO_FLUSH);
  // After a failed flush the kernel may have dropped the written pages while
  // marking them clean: nothing may be committed over them, so stop here and
  // let the next mount roll back to the last checkpoint.
  if (rc != 0) cor::error("fs_dbflush(): fsync error: %d\n", errno);
}

void fs_flush() {
  CorMutexGuard g(SNAP_MUTEX);
  fs_flush_i();
}

int fs_truncate(FSFD ndx, DBREC maxrec) {
  CorMutexGuard g(SNAP_MUTEX);
  if (!valid_slot(ndx)) return 1;
  return fs_db_truncate(ndx, maxrec);
}

int64_t fs_filesize(FSFD ndx) {
  CorMutexGuard g(SNAP_MUTEX);
  if (!valid_slot(ndx)) return -1;
  int fd = fsdata->fdary[ndx];
  struct stat st;
  if (fd < 0) return -1;
  int64_t size = 0;
  if (fd != FS_LAYERFD) {
    if (fstat(fd, &st) != 0) return -1;
    size = static_cast<int64_t>(st.st_size);
  }
  if (fsdata->fs_mode == 0) return fd == FS_LAYERFD ? -1 : size;
  // Over snapshot layers the data file never grows: the records past its
  // end that the layers hold belong to it all the same.
  RECORD lo = fsdata->startrec[ndx];
  RECORD hi = ndx + 1 < FM_MAXFILES && fsdata->startrec[ndx + 1] > lo ? fsdata->startrec[ndx + 1] : ~RECORD{0};
  for (UINT k = FS_PRP_CHUNKS; k-- > lo / FS_PRP_CHUNK;) {
    const PRECDATA* c = fsdata->prpary[k];
    if (!c) continue;
    for (UINT i = FS_PRP_CHUNK; i-- > 0;) {
      RECORD r = k * FS_PRP_CHUNK + i;
      if (r < lo) break;
      if (r >= hi || c[i].ndx == FS_NOLAYER) continue;
      return std::max(size, static_cast<int64_t>(r - lo + 1) * FM_RECSIZE);
    }
  }
  return size;
}

int fs_extend(FSFD ndx, DBREC records) {
  CorMutexGuard g(SNAP_MUTEX);
  if (fsdata->fs_mode != 0 || !valid_slot(ndx)) return 0;
  int fd = fsdata->fdary[ndx];
  struct stat st;
  if (fd < 0 || fd == FS_LAYERFD) return 0;
  if (fstat(fd, &st) != 0) return errno;
  int64_t want = static_cast<int64_t>(records) * FM_RECSIZE;
  if (st.st_size >= want) return 0;
  return fs_io_truncate(fd, want) == 0 ? 0 : errno;
}

int fs_lock_file(FSFD ndx) {
  CorMutexGuard g(SNAP_MUTEX);
  if (!valid_slot(ndx) || fsdata->fdary[ndx] == FS_LAYERFD) return COR_FLOCK_FAILED;
  return cor_flock_nt(fsdata->fdary[ndx], fsdata->fs_mode == 0 ? 1 : 0);
}

void fs_drive_resync(fileconfig* fcnf) {
  CorMutexGuard g(SNAP_MUTEX);
  if (fsdata->fs_mode == 0) return;
  const fileconfig& own = fs_cnf()->fcnf;
  UINT n = own.filecount < FM_MAXFILES ? own.filecount : FM_MAXFILES;
  for (UINT i = 0; i < n; i++) fcnf->file[i].drive = own.file[i].drive;
}

void fs_dbfile_resync(UINT maxfile, UINT maxrec) {
  CorMutexGuard g(SNAP_MUTEX);
  if (maxfile >= FM_MAXFILES) cor::error("fs_dbfile_resync(): bad file: %u\n", maxfile);
  fileconfig& fc = fs_cnf()->fcnf;
  fc.file[maxfile].used = maxrec;
  fc.filecount = maxfile + 1;
}

void fs_startrec_resync(const RECORD* startrec) {
  CorMutexGuard g(SNAP_MUTEX);
  if (fsdata->fs_mode == 0) return;
  for (UINT n = 1; n < FM_MAXFILES; n++) fsdata->startrec[n] = startrec[n];
}

void fs_endcheckpoint(const memconfig* mcnf) {
  CorMutexGuard g(SNAP_MUTEX);
  fs_cnf()->mcnf.check = mcnf->check;
}

UINT fs_freecount() {
  CorMutexGuard g(SNAP_MUTEX);
  return fs_cnf()->fcnf.numfrecs;
}

UINT fs_recordcount() {
  CorMutexGuard g(SNAP_MUTEX);
  return fs_cnf()->fcnf.recordcount;
}

UINT fs_pagesize() {
  CorMutexGuard g(SNAP_MUTEX);
  return fs_cnf()->fcnf.pagesize;
}

void fs_createupdf(SNAPNUM* major, UINT* minor) {
  CorMutexGuard g(SNAP_MUTEX);
  fs_snapshot_create(major, minor);
}

void fs_getversion(SNAPNUM* snapnum) {
  CorMutexGuard g(SNAP_MUTEX);
  *snapnum = fs_getversion_i();
}
