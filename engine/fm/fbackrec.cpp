// Backup images of a database and restore from one.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// Writes a database into a backup image and starts a restore from one. An image is a file of
// records with the CONFIG record first: fm_startbackup opens it and writes a provisional CONFIG,
// fm_backuprecord and fm_backupdata append records, and fm_endbackup writes the final CONFIG over
// record 0. Between start and end, the CONFIG buffer describes the image, while the database's own
// copy waits in bk_cnf. The open file in bk_filedes is shared under FM_BKMUTEX, which is taken
// before FM_MUTEX wherever both are needed.
constexpr size_t CNF_LEN = sizeof(wdbconfig);

// Folder of a drive of the CONFIG buffer; one beginning with "." lies in the
// database's folder.
std::string drive_folder(const DRIVE& d) {
  const char* name = fm_drivename_of(fm_cnf(), d);
  std::string n = name ? name : ".";
  // With the database in /db, a drive named "./bk" gives /db/bk and "." gives /db. Other names, or
  // an empty dbpath, are used as they stand.
  if (n.empty() || n[0] != '.' || !fdata->dbpath[0]) return n;
  std::string base = fdata->dbpath;
  if (n == "." || n == "./") return base;
  if (n.compare(0, 2, "./") == 0) n.erase(0, 2);
  return base + "/" + n;
}

bool exists_in(const std::string& folder, const std::string& name) {
  struct stat st;
  return stat((folder + "/" + name).c_str(), &st) == 0;
}

void write_image_config(int fd) {
  corthr_record(0, IO_BK);
  int rc = fm_writephyrec(fd, 0, fdata->cnf_buf);
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_endbackup(): write error: %d\n", rc);
}

// The record number follows from the file's length, so the caller must hold FM_BKMUTEX or two
// appends could get the same number. With CONFIG as record 0, the first appended record is 1.
RECORD append(const char* who, const void* buf) {
  int fd = fdata->bk_filedes;
  if (fd < 0) cor::error("%s(): backup file not open\n", who);
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) cor::error("%s(): error: %d\n", who, errno);
  RECORD rec = static_cast<RECORD>(end / FM_RECSIZE);
  corthr_record(rec, IO_BK);
  int rc = fm_writephyrec(fd, rec, buf);
  corthr_errcode(rec, static_cast<UINT>(rc));
  if (rc != 0) cor::error("%s(): error: %d\n", who, rc);
  return rec;
}

}  // namespace

// Counts the three characters after the last '.' in 0-9 then a-z, the last
// one fastest; "zzz" is followed by "000".
void fm_step_extension(char* name) {
  char* dot = strrchr(name, '.');
  if (!dot) return;
  // Example: ".019" becomes ".01a", and ".0zz" becomes ".100" as both z's turn to 0 and carry to
  // the left.
  size_t len = strnlen(dot + 1, 3);
  for (size_t i = len; i-- > 0;) {
    char& c = dot[1 + i];
    if (c == '9') {
      c = 'a';
      return;
    }
    if (c == 'z') {
      c = '0';
      continue;
    }
    if ((c >= '0' && c < '9') || (c >= 'a' && c < 'z')) {
      c++;
      return;
    }
    // Any other character, such as a capital, restarts at 0 without a carry.
    c = '0';
    return;
  }
}

int fm_startbackup() {
  CorMutexGuard g5(FM_BKMUTEX);
  CorMutexGuard g3(FM_MUTEX);
  fileconfig& f = fm_fcnf();
  char name[64];
  char jrnl[sizeof(f.curr_jrnl)];
  // A journal that is still empty is kept; only one with content is followed by a new file.
  bool stepjrnl = f.journaling && f.curr_size;
  if (f.journaling) {
    memcpy(jrnl, f.curr_jrnl, sizeof(jrnl));
    jrnl[sizeof(jrnl) - 1] = 0;
    if (stepjrnl) {
      std::string jf = drive_folder(f.jrnldrive);
      do fm_step_extension(jrnl);
      while (exists_in(jf, jrnl));
    }
    memcpy(name, jrnl, sizeof(jrnl));
    char* dot = strrchr(name, '.');
    // The image takes the journal's name with an n before the dot, so both begin from the same
    // extension.
    if (dot && dot > name) dot[-1] = 'n';
  } else {
    unsigned t = static_cast<unsigned>(time(nullptr)) & 0xFFFFu;
    snprintf(name, sizeof(name), "%.3s%04xn.000", fdata->dbname, t);
  }
  std::string bf = drive_folder(f.bkupdrive);
  while (exists_in(bf, name)) fm_step_extension(name);
  std::string path = bf + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  // The new journal name is taken over only once the image file is open, so a failed open leaves
  // the CONFIG unchanged.
  if (stepjrnl) {
    memcpy(f.init_jrnl, jrnl, sizeof(jrnl));
    memcpy(f.curr_jrnl, jrnl, sizeof(jrnl));
  }
  fdata->bk_filedes = fd;
  // The copy must come after the journal step and before the state changes: fm_endbackup puts it
  // back, which keeps the new journal name but drops the backup state and the cleared map.
  memcpy(fdata->bk_cnf, fdata->cnf_buf, CNF_LEN);
  f.dbstate = DB_BACKUP;
  fm_cnf()->mcnf.hfrmmap[0] = 0;
  corthr_record(0, IO_BK);
  int rc = fm_writephyrec(fd, 0, fdata->cnf_buf);
  corthr_errcode(0, static_cast<UINT>(rc));
  if (rc != 0) {
    // The image could not even begin: the database keeps its own record.
    memcpy(fdata->cnf_buf, fdata->bk_cnf, CNF_LEN);
    fdata->bk_filedes = -1;
    close(fd);
    unlink(path.c_str());
    return 1;
  }
  return 0;
}

// Returns the record's number in the image, which may differ from oldrec. The lock also covers
// bk_buf, which holds the record between reading and appending.
RECORD fm_backuprecord(RECORD oldrec) {
  CorMutexGuard g5(FM_BKMUTEX);
  if (fdata->bk_filedes < 0) cor::error("fm_backuprecord(): backup file not open\n");
  int rc = fm_readrecord(oldrec, fdata->bk_buf);
  if (rc != 0) cor::error("fm_backuprecord(): record: %x read error: %d\n", oldrec, rc);
  return append("fm_backuprecord", fdata->bk_buf);
}

RECORD fm_backupdata(const void* buf) {
  CorMutexGuard g5(FM_BKMUTEX);
  return append("fm_backupdata", buf);
}

void fm_endbackup(memconfig* mcnf) {
  // Locked by hand because it is released before the function ends, ahead of fm_writeconfig.
  cormut_lock(FM_BKMUTEX);
  CorMutexGuard g3(FM_MUTEX);
  int fd = fdata->bk_filedes;
  fdata->bk_filedes = -1;
  if (fd < 0) cor::error("fm_endbackup(): backup file not open\n");
  fileconfig& f = fm_fcnf();
  memcpy(&fm_cnf()->mcnf, mcnf, sizeof(memconfig));
  fm_initbackupFRS(fm_cnf());
  f.dbstate = DB_BACKUP;
  struct stat st;
  if (fstat(fd, &st) != 0) cor::error("fm_endbackup(): error: %d\n", errno);
  // CONFIG itself is not counted: an image of 11 records has a recordcount of 10.
  f.recordcount = static_cast<RECORD>(st.st_size / FM_RECSIZE) - 1;
  f.file[0].used = f.recordcount;
  write_image_config(fd);
  fs_io_sync(fd, FS_IO_FLUSH);
  close(fd);
  // From here on the buffer describes the database again, so everything set above exists only in
  // the image.
  memcpy(fdata->cnf_buf, fdata->bk_cnf, CNF_LEN);
  cormut_unlock(FM_BKMUTEX);
  // The copy put back still has the size from the start of the backup, so this holds when the
  // journal was stepped then, and the new name is now saved.
  if (f.journaling && f.curr_size) {
    corrwl_rdlock(FM_IORWLOCK);
    fm_writeconfig();
    corrwl_unlock(FM_IORWLOCK);
  }
  // The caller's structure went into the image and now receives the database's own values.
  memcpy(mcnf, &fm_cnf()->mcnf, sizeof(memconfig));
}

int fm_restore(const char* dbname, const char* backup_file) {
  fm_images_clear();
  {
    CorMutexGuard g4(FM_TMPMUTEX);
    fdata->tmpfiledes = -1;
    fdata->tmprecount = 0;
  }
  char path0[FM_PATHLEN];
  char base[FM_PATHLEN];
  if (fm_parse_dbname(path0, base, dbname) != 0) return 6;
  fm_set_config(fdata->cnf_buf);
  cormut_lock(FM_BKMUTEX);
  bool bk_held = true;
  cormut_lock(FM_MUTEX);
  memcpy(fdata->dbname, base, sizeof(base));
  memcpy(fdata->dbpath, path0, sizeof(path0));
  fm_parse_dbpath(fdata->dbpath, fdata->dbname);
  // Every handle is invalid until make fills it, so no handle of an earlier database remains in
  // the table.
  for (FSFD& h : fdata->db_filedes) h = FS_BADFD;
  int rc = 0;
  int img = open(backup_file, O_RDONLY | O_CLOEXEC);
  // Creates or empties the file, then opens it again through fs_open, whose handle is stored under
  // the file's number.
  auto make = [&](const char* name, UINT n) {
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    FSFD h = fs_open(name);
    if (h == FS_BADFD) return false;
    fdata->db_filedes[n] = h;
    return true;
  };
  fileconfig& f = fm_fcnf();
  if (img < 0) {
    rc = 1;
  } else if (!make(path0, 0)) {
    rc = 6;
  } else if (fm_readphyrec(img, 0, fdata->cnf_buf) != 0) {
    rc = 3;
  } else if (f.dbstate != DB_BACKUP) {
    rc = 12;
  } else if (f.byte_order[0] != FM_BYTEORDER || f.comp_id != FM_COMPID || f.filecount == 0 ||
             f.filecount > FM_MAXFILES - 1 || f.drivecount == 0 || f.drivecount > FM_MAXDRIVES) {
    rc = 1;
  } else {
    if (f.max_record == 0) f.max_record = FM_MAXRECORD;
    char name[FM_PATHLEN];
    for (UINT n = 1; n < f.filecount && rc == 0; n++)
      if (!fm_datafile_name(name, n) || !make(name, n)) rc = 6;
    if (rc == 0) {
      RECORD rem = f.recordcount;
      UINT n = 0;
      // Stops at the file where the remaining records fit, or at the last one. The subtraction
      // ends at 0 instead of going below it.
      while (n + 1 < f.filecount && rem > f.drive[f.file[n].drive % FM_MAXDRIVES].avail) {
        rem = rem > f.file[n].used ? rem - f.file[n].used : 0;
        n++;
      }
      f.file[n].used = rem;
      fm_init_startrec();
      if (f.recordcount == 0) {
        cormut_unlock(FM_BKMUTEX);
        // Tells the common exit that FM_BKMUTEX is already released, so that it isn't unlocked
        // twice.
        bk_held = false;
        f.dbstate = DB_RESTORED;
        corrwl_rdlock(FM_IORWLOCK);
        fm_writeconfig();
        corrwl_unlock(FM_IORWLOCK);
      } else {
        corthr_record(1, IO_BK);
        int r = fm_readphyrec(img, 1, fdata->bk_buf);
        corthr_errcode(1, static_cast<UINT>(r));
        if (r != 0) {
          rc = 3;
        } else {
          corthr_record(1, IO_WR);
          r = fm_writerecord_nolock(1, fdata->bk_buf);
          corthr_errcode(1, static_cast<UINT>(r));
          // 4 reports that record 1 has been written; 0 is returned only for an image without
          // records.
          rc = r != 0 ? r : 4;
        }
      }
    }
  }
  if (img >= 0) close(img);
  fm_closefiles();
  cormut_unlock(FM_MUTEX);
  if (bk_held) cormut_unlock(FM_BKMUTEX);
  fm_set_config(nullptr);
  return rc;
}
