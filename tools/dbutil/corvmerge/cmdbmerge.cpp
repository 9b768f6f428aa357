// Merge into the database: the newest version of every record the chain
// changed is written into the data files, then the snapshot's CONFIG record
// (with the database's own file and drive tables) becomes the database's.
//
// The RECOVERY file ("<db>.RCV") holds the position the copy restarts at,
// the snapshot the chain is based on and the database's CONFIG record as it
// was. While the database is in state 3 the same merge run again resumes;
// it trusts the RECOVERY file only where it agrees with the database: its
// CONFIG copy must equal the database's record 0 and its position must lie
// in the record list. Files are truncated only when this run created them
// and the database has not yet been marked.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pops.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/tnt.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

// Stored in the database's CONFIG record while a merge is under way; finding it there is what
// makes a run a restart.
constexpr UINT DB_MERGING = 3;
constexpr UINT PROGRESS_EVERY = 1000;
// Signed and 64 bits wide, so that a record number times the record size gives a file offset
// without overflow in 32 bits.
constexpr int64_t MIB = FM_RECSIZE;

// One data file of the merge. It holds the database records from `first` up to, but not including,
// `first` plus the file's `used`.
struct DbFile {
  int fd = -1;
  RECORD first = 0;
  UINT state = 0;  // 0 not in use, 1 opened, 2 created by this run
};

// Head of the RECOVERY file as it lies on disk, followed at offset 8 by the CONFIG copy of one
// record. `next` is an index into the record list, not a record number.
struct Rcv {
  UINT next;
  SNAPNUM snapshot;
};
static_assert(sizeof(Rcv) == 8);

wdbconfig* cfg_of(CmBuf& b) { return reinterpret_cast<wdbconfig*>(b.bytes()); }

// Goes on after a short write. A return of 0 counts as failure, so the loop cannot spin without
// progress.
bool write_all(int fd, const void* buf, size_t len, int64_t off) {
  auto* p = static_cast<const char*>(buf);
  for (size_t done = 0; done < len;) {
    ssize_t n = cor::pwrite(fd, p + done, len - done, off + static_cast<int64_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The end of the file counts as failure, so an empty or cut-off RECOVERY file is never taken for a
// complete one.
bool read_all(int fd, void* buf, size_t len, int64_t off) {
  auto* p = static_cast<char*>(buf);
  for (size_t done = 0; done < len;) {
    ssize_t n = cor::pread(fd, p + done, len - done, off + static_cast<int64_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string db_path_name() {
  char db[FM_PATHLEN];
  if (fs_gen_dbpathname(db) != 0) util_fatal("Invalid database name:\n");
  return db;
}

// The RECOVERY file: exclusive, never through a link, a regular file.
int open_recovery(const std::string& name) {
  // This open creates the file if needed, with access for the owner only, and fails on a symbolic
  // link.
  int probe = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (probe < 0) return -1;
  close(probe);
  int fd = fs_openlock(name.c_str(), 2, 1, 0);
  if (fd < 0) return -1;
  // fs_openlock opened the file by name a second time, so compare what is locked with what the
  // name stands for now. lstat does not follow links, so a link shows its own inode and does not
  // match.
  struct stat a, b;
  if (fstat(fd, &a) != 0 || lstat(name.c_str(), &b) != 0 || !S_ISREG(a.st_mode) || a.st_ino != b.st_ino ||
      a.st_dev != b.st_dev) {
    fs_closelock(fd);
    return -1;
  }
  fs_syncdir(name.c_str());
  return fd;
}

}  // namespace

// Opens data file k and returns its descriptor, or -1 with `created` false when nothing could be
// opened. A drive path starting with "." is taken relative to the database's directory: with
// dbpath "/db", "." gives "/db/", "./x" gives "/db/x/" and "../x" gives "/db/../x/". Other paths
// are used as they are. The checks rely on util_fatal not returning.
int merge_open_dbfile(const wdbconfig* config, UINT k, bool create, bool* created) {
  const fileconfig& fc = config->fcnf;
  if (k > fc.filecount || k >= FM_MAXFILES) util_fatal("merge_open_dbfile(): bad file: file#: %u\n", k);
  UINT d = fc.file[k].drive;
  if (d >= fc.drivecount || d >= FM_MAXDRIVES) util_fatal("merge_open_dbfile(): bad drive: file#: %u drive: %u\n", k, d);
  const char* dn = fm_drivename(config, d);
  if (!dn) util_fatal("merge_open_dbfile(): bad drive: file#: %u drive: %u\n", k, d);
  std::string dir = dn;
  FSDATA* f = fsdata;
  if (!dir.empty() && dir[0] == '.' && f->dbpath[0]) {
    std::string base = f->dbpath;
    if (base.back() != '/') base += '/';
    if (dir == "." || dir == "./")
      dir = base;
    else
      dir = base + (dir.compare(0, 2, "./") == 0 ? dir.substr(2) : dir);
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  char ext[8];
  // The file number is written as two hex digits, so file 10 ends in ".N0a".
  snprintf(ext, sizeof ext, ".N%02x", k);
  std::string name = dir + f->dbname + ext;
  if (created) *created = false;
  // Tried without O_CREAT first, so that a file already there is never reported as created by this
  // run.
  int fd = open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && create && errno == ENOENT) {
    // Created here, and only then this run's to truncate.
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (created) *created = true;
      fs_syncdir(name.c_str());
    }
  }
  return fd;
}

// Adds up to `records` records to file k, bounded by its drive's limit per file. Returns the
// number added, 0 when the file is full, or -1 on failure. `used` is raised only after success,
// also when the file was already long enough on disk.
int extend_dbfile(const wdbconfig* image, wdbconfig* config, std::vector<DbFile>& table, UINT k, uint64_t records,
                  bool quick) {
  fileconfig& fc = config->fcnf;
  UINT d = fc.file[k].drive;
  uint64_t used = fc.file[k].used;
  uint64_t avail = fc.drive[d].avail;
  // With a limit of 100, 90 used and 25 wanted, 10 are added and the caller has to place the other
  // 15 in further files.
  uint64_t add = avail > used ? avail - used : 0;
  if (records < add) add = records;
  int fd = table[k].fd;
  if (add == 0) return 0;
  // The last byte of the extended file; if it can be read, the file has its full length already.
  int64_t last = static_cast<int64_t>((used + add) * MIB) - 1;
  char probe;
  bool ok = true;
  // Only a file that really ends short is extended: on a restart a file
  // whose probe fails may hold copied records that no later pass rewrites.
  ssize_t got = cor::pread(fd, &probe, 1, last);
  if (got < 0) {
    util_printf("Unable to read database file no: %u error: %d\n", k, errno);
    return -1;
  }
  if (got != 1) {
    // Quick mode writes only the last byte and leaves the space between to the file system.
    // Otherwise each new record is written in full, so that a full disk shows here, before the
    // database is marked.
    if (quick) {
      ok = write_all(fd, "0", 1, last);
    } else {
      for (uint64_t r = used; ok && r < used + add; r++) ok = write_all(fd, image, MIB, static_cast<int64_t>(r * MIB));
    }
    ok = ok && fs_io_sync(fd, FS_IO_FLUSH) == 0;
  }
  if (!ok) {
    util_printf("No disk space available on drive: %u\n", d);
    return -1;
  }
  fc.file[k].used = static_cast<UINT>(used + add);
  return static_cast<int>(add);
}

// Flushes the open files and stops at the first failure. The merge calls it before anything is
// written that promises the copied records are on disk: a progress record or the final CONFIG
// record.
bool sync_dbfiles(const std::vector<DbFile>& table) {
  for (UINT k = 0; k < table.size(); k++) {
    if (table[k].fd < 0 || fs_io_sync(table[k].fd, FS_IO_FLUSH) == 0) continue;
    util_printf("Unable to flush data file: %u error: %d\n", k, errno);
    return false;
  }
  return true;
}

namespace {

// The files of a merge, closed at the end whatever happens.
struct Files {
  // Sized for the maximum at once, so files added during the merge need no reallocation. Closing
  // the first file on the way out also gives up the database lock.
  std::vector<DbFile> table = std::vector<DbFile>(FM_MAXFILES);
  ~Files() {
    for (DbFile& e : table)
      if (e.fd >= 0) close(e.fd);
  }
};

}  // namespace

// Returns 0 when the merge is complete, else -1. The order carries the recovery: RECOVERY file
// flushed, files extended, database marked, records copied and flushed, new CONFIG record written,
// RECOVERY file removed. Stopped before the mark, the next run starts anew; after it, the next run
// resumes. `count` must be at least 1, as files[0] is read at once.
int merge_into_database(FSFILE* files, UINT count, int share, bool quick) {
  FSFILE& src = files[0];
  std::string db = db_path_name();
  std::string first_file = db + ".N00";
  CmBuf dbbuf, copybuf, snapbuf, newbuf;
  wdbconfig* dbcfg = cfg_of(dbbuf);
  if (fs_read_configrec(dbcfg, first_file.c_str()) != 0) {
    util_printf("Could not read database CONFIG RECORD\n");
    return -1;
  }
  // A chain that ends before the database's own checkpoint would take it back in time. Equal
  // numbers are accepted.
  if (src.ufile.checkpoint1 < dbcfg->mcnf.check) {
    util_printf("Invalid checkpoint: UPDATE-file: %u database: %u\n", src.ufile.checkpoint1, dbcfg->mcnf.check);
    return -1;
  }
  // Converted before the copy for the RECOVERY file is taken, so that copy and the record later
  // written as the mark are the same bytes.
  if (dbcfg->fcnf.comp_id != FM_COMPID) fs_updateconfig(dbcfg);

  std::string rcvname = db + ".RCV";
  int rcv = open_recovery(rcvname);
  if (rcv < 0) {
    util_printf("Unable to open RECOVERY-file: '%s'\n", rcvname.c_str());
    return -1;
  }
  // Closes and unlocks the RECOVERY file on each early return but leaves it on disk, where a
  // restart needs it.
  struct RcvHold {
    int fd;
    ~RcvHold() {
      if (fd >= 0) fs_closelock(fd);
    }
  } hold{rcv};
  Rcv head{0, src.ufile.prev_snapshot};
  // Decided by the database alone; a RECOVERY file left beside an unmarked database is simply
  // written over.
  bool restart = dbcfg->fcnf.dbstate == DB_MERGING;
  if (restart) {
    if (!read_all(rcv, &head, sizeof head, 0)) {
      util_printf("Unable to read recovery info from RECOVERY-file: error: %d\n", errno);
      return -1;
    }
    if (!read_all(rcv, copybuf.bytes(), MIB, sizeof head)) {
      util_printf("Unable to read configuration data from RECOVERY-file: error: %d\n", errno);
      return -1;
    }
    if (head.snapshot != src.ufile.prev_snapshot) {
      util_printf("Unable to restart from RECOVERY-file:");
      util_printf("bad snapshot number: RCV: %u, SNAPSHOT: %u\n", fs_snap_major(head.snapshot),
                  fs_snap_major(src.ufile.prev_snapshot));
      return -1;
    }
    // The copy was written before the database was marked with it: any
    // other content is not this merge's.
    CmBuf own;
    if (fs_read_configrec(cfg_of(own), first_file.c_str()) != 0 || memcmp(own.bytes(), copybuf.bytes(), MIB) != 0) {
      util_printf("Unable to restart from RECOVERY-file:");
      util_printf("configuration data differs from the database\n");
      return -1;
    }
    memcpy(dbbuf.bytes(), copybuf.bytes(), MIB);
  } else {
    memcpy(copybuf.bytes(), dbbuf.bytes(), MIB);
    // The copy already carries the merging state, so it equals record 0 as it will be after the
    // mark. The restart's byte comparison depends on this.
    cfg_of(copybuf)->fcnf.dbstate = DB_MERGING;
    if (!write_all(rcv, &head, sizeof head, 0)) {
      util_printf("Unable to write recovery info to RECOVERY-file: error: %d\n", errno);
      return -1;
    }
    // Must be on disk before the database is marked, or a crash could leave a marked database with
    // nothing to resume from.
    if (!write_all(rcv, copybuf.bytes(), MIB, sizeof head) || fs_io_sync(rcv, FS_IO_FLUSH) != 0) {
      util_printf("Unable to write configuration data to RECOVERY-file: error: %d\n", errno);
      return -1;
    }
  }

  std::vector<CmRecInfo> list = cm_create_updary(files, count);
  // A position equal to the list's size is valid: all records are copied and only the final steps
  // remain.
  if (head.next > list.size()) {
    util_printf("Unable to restart from RECOVERY-file:");
    util_printf("bad position: %u of %u\n", head.next, static_cast<UINT>(list.size()));
    return -1;
  }
  // The list must begin with record 0, the snapshot's CONFIG record, and the copy loop below
  // relies on ascending record numbers.
  if (list.empty() || list[0].dbrec != 0 || fs_updf_readrec(list[0].fp, snapbuf.bytes(), list[0].physrec) != 1) {
    util_printf("Unable to read configuration data from snapshot\n");
    return -1;
  }
  // The new CONFIG record is the snapshot's, but with the database's own file and drive tables,
  // because the data stays in the files this database has. It is written last, and its clean state
  // then ends the merge.
  memcpy(newbuf.bytes(), snapbuf.bytes(), MIB);
  wdbconfig* nc = cfg_of(newbuf);
  nc->fcnf.filecount = dbcfg->fcnf.filecount;
  nc->fcnf.drivecount = dbcfg->fcnf.drivecount;
  nc->fcnf.nextdrive = dbcfg->fcnf.nextdrive;
  memcpy(nc->fcnf.file, dbcfg->fcnf.file, sizeof nc->fcnf.file);
  memcpy(nc->fcnf.drive, dbcfg->fcnf.drive, sizeof nc->fcnf.drive);
  nc->fcnf.tmpfdrive = dbcfg->fcnf.tmpfdrive;
  nc->fcnf.dbstate = DB_CLEAN;
  // The counts index fixed-size tables below, and drivecount is also a divisor when a drive is
  // chosen for a new file.
  if (nc->fcnf.filecount == 0 || nc->fcnf.filecount > FM_MAXFILES || nc->fcnf.drivecount == 0 ||
      nc->fcnf.drivecount > FM_MAXDRIVES) {
    util_printf("Unable to open database\n");
    return -1;
  }

  Files files_held;
  std::vector<DbFile>& table = files_held.table;
  bool failed = false;
  auto fail_before_mark = [&]() {
    // Only files this run made, and only while the database is unmarked.
    if (!restart)
      for (DbFile& e : table)
        if (e.state == 2 && e.fd >= 0) fs_io_truncate(e.fd, 0);
    return -1;
  };
  // File 0 is never created here: it holds the CONFIG record that was just read.
  table[0].fd = merge_open_dbfile(nc, 0, false, nullptr);
  if (table[0].fd < 0) {
    util_printf("Unable to open database\n");
    return -1;
  }
  table[0].state = 1;
  if (cor_flock_nt(table[0].fd, share ? 0 : 1) != 0) {
    util_printf("Unable to obtain %s lock on the database\n", share ? "a share" : "an exclusive");
    return -1;
  }
  for (UINT k = 1; k < nc->fcnf.filecount; k++) {
    // Running sum of the sizes: files with 100 and 50 records give `first` values of 0, 100 and
    // 150.
    table[k].first = table[k - 1].first + nc->fcnf.file[k - 1].used;
    table[k].fd = merge_open_dbfile(nc, k, false, nullptr);
    if (table[k].fd < 0) {
      util_printf("Unable to open database file no: %u\n", k);
      return -1;
    }
    table[k].state = 1;
  }
  uint64_t want = uint64_t{nc->fcnf.recordcount};
  UINT last = nc->fcnf.filecount - 1;
  uint64_t end = uint64_t{table[last].first} + nc->fcnf.file[last].used;
  if (want >= end) {
    // recordcount is the highest record number, so it needs a place itself: with end 150 and
    // recordcount 160, records 150 to 160 are missing, which is 11.
    uint64_t need = want - end + 1;
    int got = extend_dbfile(nc, nc, table, last, need, quick);
    if (got < 0) return fail_before_mark();
    need -= static_cast<uint64_t>(got);
    while (need > 0 && nc->fcnf.filecount < FM_MAXFILES) {
      UINT k = nc->fcnf.filecount;
      nc->fcnf.file[k].used = 0;
      // New files go round the drives: with 3 drives, a file on drive 2 is followed by one on
      // drive 0.
      nc->fcnf.file[k].drive = (nc->fcnf.file[k - 1].drive + 1) % nc->fcnf.drivecount;
      bool created = false;
      nc->fcnf.filecount++;
      table[k].first = table[k - 1].first + nc->fcnf.file[k - 1].used;
      table[k].fd = merge_open_dbfile(nc, k, true, &created);
      if (table[k].fd < 0) {
        util_printf("Cannot create database file no: %u\n", k);
        return fail_before_mark();
      }
      // A file found already there gets state 1, so a failure does not truncate it.
      table[k].state = created ? 2 : 1;
      got = extend_dbfile(nc, nc, table, k, need, quick);
      if (got < 0) return fail_before_mark();
      need -= static_cast<uint64_t>(got);
    }
    if (need > 0) {
      util_printf("No disk space available on drive: %u\n", nc->fcnf.file[nc->fcnf.filecount - 1].drive);
      return fail_before_mark();
    }
  }
  // From here the database is marked: a failure leaves it for the restart.
  dbcfg->fcnf.dbstate = DB_MERGING;
  if (!write_all(table[0].fd, dbbuf.bytes(), MIB, 0) || fs_io_sync(table[0].fd, FS_IO_FLUSH) != 0) {
    util_printf("Unable to write configuration data to database: error: %d\n", errno);
    return -1;
  }
  restart = true;

  CmBuf rec;
  UINT handled = 0;
  UINT nfiles = nc->fcnf.filecount;
  for (UINT i = head.next; i < list.size(); i++) {
    RECORD r = list[i].dbrec;
    // Records beyond the snapshot's highest number are no longer part of the database; as the list
    // ascends, none after this one is needed.
    if (r > nc->fcnf.recordcount) break;
    // Record 0 is held back until the end, because writing it would remove the merging state.
    if (r != 0) {
      if (fs_updf_readrec(list[i].fp, rec.bytes(), list[i].physrec) != 1) {
        util_printf("Unable to read record: %x from snapshot\n", r);
        // The loop goes on with the other records, but no more progress is saved and the run ends
        // with -1, so a restart returns to a position before the unread record.
        failed = true;
      } else {
        // Takes the last file that starts at or before r. With `first` values 0, 100 and 150,
        // record 120 goes to file 1, at offset 20 MiB.
        UINT k = 0;
        while (k + 1 < nfiles && table[k + 1].first <= r) k++;
        if (table[k].fd < 0) {
          util_printf("Bad file descriptor for file: %u\n", k);
          util_printf("Unable to write record: %x\n", r);
          return -1;
        }
        if (r < table[k].first) {
          util_printf("Incorrect file: %u for record: %x\n", k, r);
          util_printf("Unable to write record: %x\n", r);
          return -1;
        }
        if (!write_all(table[k].fd, rec.bytes(), MIB, static_cast<int64_t>(r - table[k].first) * MIB)) {
          util_printf("Could not write record: %x to file: %u error: %d\n", r, k, errno);
          util_printf("Unable to write record: %x\n", r);
          return -1;
        }
      }
    }
    // The counter fires on the 1001st record: starting from 0, first at i = 1000. The saved
    // position is i itself, so a restart copies that record once more, with the same content.
    if (!failed && ++handled > PROGRESS_EVERY) {
      handled = 0;
      // A progress record promises every record before it is on disk: a
      // failed flush stops the run with the record unwritten.
      if (!sync_dbfiles(table)) return -1;
      Rcv progress{i, head.snapshot};
      if (!write_all(rcv, &progress, sizeof progress, 0) || fs_io_sync(rcv, FS_IO_FLUSH) != 0) {
        util_printf("Unable to write to RECOVERY-file: %s after record: %x: error: %d\n", rcvname.c_str(), i, errno);
        failed = true;
      }
    }
  }
  // The records must be on disk before the clean CONFIG record, which would otherwise vouch for
  // data that a crash could still lose.
  if (failed || !sync_dbfiles(table)) return -1;
  if (!write_all(table[0].fd, newbuf.bytes(), MIB, 0) || fs_io_sync(table[0].fd, FS_IO_FLUSH) != 0) {
    util_printf("Unable to write configuration data to database: error: %d\n", errno);
    return -1;
  }
  // Only now, with the new CONFIG record flushed, can the RECOVERY file go. It is emptied first,
  // so if the unlink fails, just an empty file stays and the merge still counts as done.
  fs_io_truncate(rcv, 0);
  fs_closelock(rcv);
  // Keeps the destructor of `hold` from closing the descriptor a second time.
  hold.fd = -1;
  if (unlink(rcvname.c_str()) == 0) fs_syncdir(rcvname.c_str());
  return 0;
}
