// Record I/O: mapping record numbers to data files, growth onto new files and
// drives, cutting the database back, moving rewritten records forward, and
// the private file of temporary records.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"

namespace {

// How a record goes to its file: whole, only the pages that differ from
// what the file holds (fm_writerecord_pages_holding), or whole past the
// kernel's cache.
struct How {
  enum Kind { whole, some, uncached } kind = whole;
  const uint64_t* pages = nullptr;
};

// One transfer into a data file, under read-write lock 0 shared and nothing
// else of ours: a crash report waits for the lock, so no holder may wait for
// mutex 3, which the failing thread may hold.
int db_write(FSFD h, DBREC phys, const void* buf, How how = {}) {
  corrwl_rdlock(FM_IORWLOCK);
  int rc = how.kind == How::some      ? fs_write_pages(h, phys, buf, how.pages)
           : how.kind == How::uncached ? fs_write_uncached(h, phys, buf)
                                       : fs_write(h, phys, buf);
  corrwl_unlock(FM_IORWLOCK);
  return rc;
}

UINT drive_avail(UINT filenum) {
  const fileconfig& f = fm_fcnf();
  UINT d = f.file[filenum].drive;
  return d < FM_MAXDRIVES ? f.drive[d].avail : 0;
}

// Starts data file n on the next drive that is not full and writes the CONFIG
// buffer as its first record, which proves the drive can take the file. A
// drive that cannot is marked full and the search goes on.
int start_file(UINT n) {
  fileconfig& f = fm_fcnf();
  UINT dc = f.drivecount;
  if (dc == 0 || dc > FM_MAXDRIVES) cor::error("fm_writerecord(): bad drive count: %u\n", dc);
  int last = FM_DRIVES_FULL;
  for (;;) {
    UINT start = f.nextdrive < dc ? f.nextdrive : 0;
    UINT d = start;
    while (f.drive[d].type & DRIVE_FULL) {
      d = (d + 1) % dc;
      if (d == start) return last;
    }
    f.file[n].drive = d;
    f.nextdrive = (d + 1) % dc;
    // Its first record is the CONFIG buffer's: an image of that number is no longer.
    fm_images_clear();
    int h = fm_openfile(n, true);
    if (h < 0) {
      last = FM_NEWFILE_OPEN;
    } else {
      int rc = db_write(static_cast<FSFD>(h), 0, fdata->cnf_buf);
      if (rc == 0) return 0;
      fs_close(static_cast<FSFD>(h));
      fdata->db_filedes[n] = FS_BADFD;
      last = FM_NEWFILE_WRITE;
    }
    f.drive[d].type |= DRIVE_FULL;
  }
}

int physwrite(UINT fileno, RECORD r, const void* buf, How how = {}) {
  return db_write(fdata->db_filedes[fileno], r - fdata->startrec[fileno], buf, how);
}

// The write of fm_writerecord_nolock; `held` keeps mutex 3 across the
// transfer (pages of the free-record structure). Anything but a write from
// the record's own image leaves the record without one.
int write_nolock(RECORD r, const void* buf, bool held, How how = {}) {
  fileconfig& f = fm_fcnf();
  if (how.kind != How::some) fm_image_drop(r);
  if (r >= f.max_record)
    cor::error("fm_writerecord(): record: %u beyond database size limit: %u\n", r + 1, f.max_record);
  UINT n = fm_getfileno(r);
  while (n == FM_MAXFILES) {
    if (f.filecount >= FM_MAXFILES) return FM_TOO_MANY_FILES;
    UINT last = f.filecount - 1;
    UINT nf = f.filecount;
    int rc = start_file(nf);
    if (rc != 0) return rc;
    f.file[last].used = drive_avail(last);
    fdata->startrec[nf] = fdata->startrec[last] + f.file[last].used;
    f.file[nf].used = 0;
    f.filecount = nf + 1;
    n = fm_getfileno(r);
  }
  FmSide& side = fm_side();
  if (side.end_inflight && r > side.end_rec) side.end_passed = true;
  if (r < f.recordcount) {
    if (held) return physwrite(n, r, buf, how);
    FSFD h = fdata->db_filedes[n];
    DBREC phys = r - fdata->startrec[n];
    cormut_unlock(FM_MUTEX);
    int rc = db_write(h, phys, buf);
    cormut_lock(FM_MUTEX);
    return rc;
  }
  // The end of the database. The write's retries may take 45 s: record
  // allocation goes on meanwhile unless the write is of the structure's own
  // pages or another end write is already in flight. A record at the end
  // may lie past what its file holds: it is then written whole (past the
  // cache, as a record without an image). One its file holds has its pages
  // there, and a frame that alternates with the end record writes only
  // what changed.
  if (how.kind == How::some) {
    const int64_t size = fs_filesize(fdata->db_filedes[n]);
    const int64_t end = (static_cast<int64_t>(r - fdata->startrec[n]) + 1) * FM_RECSIZE;
    if (!held || size < end) {
      fm_image_drop(r);
      how = held ? How{How::uncached, nullptr} : How{};
    }
  }
  int rc;
  if (held || side.end_inflight) {
    rc = physwrite(n, r, buf, held ? how : How{});
  } else {
    FSFD h = fdata->db_filedes[n];
    DBREC phys = r - fdata->startrec[n];
    side.end_inflight = true;
    side.end_rec = r;
    side.end_passed = false;
    cormut_unlock(FM_MUTEX);
    rc = db_write(h, phys, buf);
    cormut_lock(FM_MUTEX);
    side.end_inflight = false;
    // Records past this one went into this file: moving its end elsewhere
    // would lose them.
    if (rc != 0 && side.end_passed) return rc;
  }
  if (rc == 0) return 0;
  f.drive[f.file[n].drive].type |= DRIVE_FULL;
  if (f.filecount > FM_MAXFILES - 1) return FM_TOO_MANY_FILES;
  UINT nf = f.filecount;
  int src = start_file(nf);
  if (src != 0) return src;
  f.file[n].used = r - fdata->startrec[n];
  fdata->startrec[nf] = r;
  f.file[nf].used = 0;
  f.filecount = nf + 1;
  return physwrite(nf, r, buf);
}

// Moves a whole record by positioned transfers, repeating partial ones.
template <typename Xfer, typename Buf>
int phys_xfer(int fd, RECORD phys_rec, Buf* buf, Xfer xfer) {
  int64_t off = static_cast<int64_t>(phys_rec) * FM_RECSIZE;
  size_t done = 0;
  while (done < FM_RECSIZE) {
    errno = 0;
    ssize_t n = xfer(fd, buf + done, FM_RECSIZE - done, off + static_cast<int64_t>(done));
    if (n < 0) return errno ? errno : EIO;
    if (n == 0) return errno ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

UINT fm_getfileno(RECORD r) {
  const fileconfig& f = fm_fcnf();
  if (r > f.recordcount) cor::error("getfileno(): record: %x GT RECORDCOUNT: %x\n", r, f.recordcount);
  UINT fc = f.filecount;
  for (UINT n = 0; n + 1 < fc; n++)
    if (fdata->startrec[n] <= r && r < fdata->startrec[n + 1]) return n;
  UINT last = fc - 1;
  if (static_cast<uint64_t>(r) < static_cast<uint64_t>(fdata->startrec[last]) + drive_avail(last)) return last;
  return FM_MAXFILES;
}

int fm_readrecord(RECORD record, void* buf) {
  FSFD h;
  DBREC phys;
  {
    CorMutexGuard g(FM_MUTEX);
    UINT n = fm_getfileno(record);
    if (n == FM_MAXFILES) cor::error("fm_readrecord(): not mapped: record %x\n", record);
    h = fdata->db_filedes[n];
    phys = record - fdata->startrec[n];
  }
  corthr_record(record, IO_RD);
  int rc = fs_read(h, phys, buf);
  corthr_errcode(record, static_cast<UINT>(rc));
  return rc;
}

int fm_readrecord_nolock(RECORD record, void* buf) {
  UINT n = fm_getfileno(record);
  if (n == FM_MAXFILES) cor::error("fm_readrecord_nolock(): not mapped: record: %x\n", record);
  return fs_read(fdata->db_filedes[n], record - fdata->startrec[n], buf);
}

int fm_writerecord(RECORD record, const void* buf) {
  CorMutexGuard g(FM_MUTEX);
  corthr_record(record, IO_WR);
  int rc = fm_writerecord_nolock(record, buf);
  corthr_errcode(record, static_cast<UINT>(rc));
  return rc;
}

int fm_writerecord_nolock(RECORD record, const void* buf) { return write_nolock(record, buf, false); }


int fm_writerecord_holding(RECORD record, const void* buf) {
  corthr_record(record, IO_WR);
  int rc = write_nolock(record, buf, true);
  corthr_errcode(record, static_cast<UINT>(rc));
  return rc;
}

int fm_writerecord_pages_holding(RECORD record, const void* buf, const uint64_t* pages, UINT io) {
  corthr_record(record, io);
  int rc = write_nolock(record, buf, true, How{How::some, pages});
  corthr_errcode(record, static_cast<UINT>(rc));
  return rc;
}

int fm_writerecord_uncached_holding(RECORD record, const void* buf, UINT io) {
  corthr_record(record, io);
  int rc = write_nolock(record, buf, true, How{How::uncached, nullptr});
  corthr_errcode(record, static_cast<UINT>(rc));
  return rc;
}

int fm_updaterecord(RECORD* record, const void* buf) {
  CorMutexGuard g(FM_MUTEX);
  RECORD cur = *record;
  RECORD nr = fm_newrecord_nolock();
  int changed = 0;
  if (cur == 0 || cur > fm_fcnf().recordcount) {
    changed = 1;
  } else if (nr < cur) {
    // The last checkpoint may still name the old record: it is freed only
    // once the next checkpoint has committed.
    fm_side().deferred.push_back(cur);
    changed = 1;
  } else {
    fm_freerecord_nolock(nr);
    nr = cur;
  }
  corthr_record(nr, IO_UP);
  int rc = fm_writerecord_nolock(nr, buf);
  corthr_errcode(nr, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_updaterecord(): write failed: %d\n", rc);
  *record = nr;
  return changed;
}

void fm_truncdb(RECORD record) {
  fileconfig& f = fm_fcnf();
  fm_images_clear();
  UINT n = fm_getfileno(record);
  // Records taken at the end but never written lie beyond the last file:
  // every file holds only records below them, so nothing is cut.
  if (n == FM_MAXFILES) return;
  RECORD keep = record + 1 - fdata->startrec[n];
  if (fs_truncate(fdata->db_filedes[n], keep) != 0)
    cor::error("fm_truncdb(): error: %d when truncating file: %x to: %x\n", errno, n,
               static_cast<unsigned>(static_cast<uint64_t>(keep) * FM_RECSIZE));
  UINT fc = f.filecount;
  for (UINT m = n + 1; m < fc; m++) {
    if (fs_truncate(fdata->db_filedes[m], 0) != 0) cor::error("fm_truncdb(): error: %d when zeroing file: %u\n", errno, m);
    f.file[m].used = 0;
    // An emptied file is started afresh when the database grows into it again.
    fs_close(fdata->db_filedes[m]);
    fdata->db_filedes[m] = FS_BADFD;
    fdata->startrec[m] = 0;
  }
  if (fc > n + 1) f.nextdrive = f.file[n + 1].drive;
  f.file[n].used = keep;
  f.filecount = n + 1;
  fs_dbfile_resync(n, keep);
}

int fm_readphyrec(int fd, RECORD phys_rec, void* buf) {
  return phys_xfer(fd, phys_rec, static_cast<char*>(buf), cor::pread);
}

int fm_writephyrec(int fd, RECORD phys_rec, const void* buf) {
  return phys_xfer(fd, phys_rec, static_cast<const char*>(buf), cor::pwrite);
}

int fm_closetmpfile() {
  int fd;
  RECORD left;
  {
    CorMutexGuard g(FM_TMPMUTEX);
    fd = fdata->tmpfiledes;
    fdata->tmpfiledes = -1;
    left = fdata->tmprecount;
  }
  if (left != 0) return -1;
  if (fd >= 0) close(fd);
  return 0;
}

RECORD fm_newtmprec() {
  CorMutexGuard g(FM_TMPMUTEX);
  uint32_t* v = fdata->vtoc;
  UINT words = FM_MAXTMPREC / 32;
  UINT last = fdata->tmprecount / 32;
  UINT w = 0;
  while (w <= last && w < words && v[w] == 0xFFFFFFFFu) w++;
  UINT bit = 0;
  if (w <= last && w < words) {
    while (v[w] & (1u << bit)) bit++;
  }
  RECORD rec = w * 32 + bit + 1;
  UINT limit = fm_fcnf().tmpfdrive.avail;
  if (w >= words || rec > limit) return 0;
  v[w] |= 1u << bit;
  if (rec > fdata->tmprecount) fdata->tmprecount = rec;
  return rec;
}

void fm_freetmprec(RECORD record) {
  CorMutexGuard g(FM_TMPMUTEX);
  if (record == 0 || record > FM_MAXTMPREC) cor::error("fm_freetmprec(): bad record: %u\n", record);
  uint32_t* v = fdata->vtoc;
  UINT b = record - 1;
  v[b / 32] &= ~(1u << (b % 32));
  if (record != fdata->tmprecount) return;
  RECORD top = 0;
  for (int64_t w = static_cast<int64_t>(b / 32); w >= 0 && top == 0; w--)
    if (v[w]) top = static_cast<RECORD>(w * 32 + (31 - __builtin_clz(v[w])) + 1);
  fdata->tmprecount = top;
  if (fdata->tmpfilesiz > top + 128 && fdata->tmpfiledes >= 0) {
    (void)cor::ftruncate(fdata->tmpfiledes, static_cast<int64_t>(top) * FM_RECSIZE);
    fdata->tmpfilesiz = top;
  }
}

int fm_readtmprec(RECORD tmprec, void* buf) {
  int fd;
  {
    CorMutexGuard g(FM_TMPMUTEX);
    if (tmprec == 0 || tmprec > fdata->tmprecount)
      cor::error("fm_readtmprec(): tmprec: %x GT TMPRECOUNT: %x\n", tmprec, fdata->tmprecount);
    fd = fdata->tmpfiledes;
  }
  corthr_record(tmprec, IO_RT);
  int rc = fm_readphyrec(fd, tmprec - 1, buf);
  corthr_errcode(tmprec, static_cast<UINT>(rc));
  return rc;
}

int fm_writetmprec(RECORD tmprec, const void* buf) {
  int fd;
  {
    CorMutexGuard g(FM_TMPMUTEX);
    if (tmprec == 0 || tmprec > fdata->tmprecount) return 0;
    fd = fdata->tmpfiledes;
  }
  corthr_record(tmprec, IO_WT);
  int rc = fm_writephyrec(fd, tmprec - 1, buf);
  corthr_errcode(tmprec, static_cast<UINT>(rc));
  if (rc == 0) {
    CorMutexGuard g(FM_TMPMUTEX);
    if (tmprec > fdata->tmpfilesiz) fdata->tmpfilesiz = tmprec;
  }
  return rc;
}

const char* fm_tmpfile_path() { return fdata ? fdata->tmpname : ""; }

int fm_disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG ? 1 : 0; }
