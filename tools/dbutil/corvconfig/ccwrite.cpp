// corvconfig's W command: the edited CONFIG record into a database's first
// data file, behind a copy of the seed's data records for a new database, or
// merged with the target's own record for an existing one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/tst/tnt.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvconfig/corvconfig.h"

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool read_full(int fd, void* buf, size_t len, off_t off) {
  auto* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(fd, p + got, len - got, off + static_cast<off_t>(got));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool write_full(int fd, const void* buf, size_t len, off_t off) {
  auto* p = static_cast<const char*>(buf);
  size_t put = 0;
  while (put < len) {
    ssize_t n = pwrite(fd, p + put, len - put, off + static_cast<off_t>(put));
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// The CONFIG record goes last and is committed before the command reports.
void write_config(CcState& st, int fd, const wdbconfig* cnf, bool created) {
  if (!write_full(fd, cnf, FM_RECSIZE, 0) || fsync(fd) != 0) util_fatal("error writing CONFIG record\n");
  if (created) fs_syncdir(st.dbfile.c_str());
  st.written = true;
  st.limits_changed = false;
  st.modified = false;
}

std::string folder_of(const std::string& file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// A new database: the seed's data records, then the edited record.
void write_new(CcState& st, int fd, bool created) {
  wdbconfig* c = st.cnf();
  off_t end = FM_RECSIZE;
  if (st.seed_loaded) {
    struct stat sb;
    if (fstat(st.seed_fd, &sb) != 0) util_fatal("error reading seed database\n");
    uint64_t rest = sb.st_size > static_cast<off_t>(FM_RECSIZE) ? static_cast<uint64_t>(sb.st_size) - FM_RECSIZE : 0;
    UINT blocks = 1 + static_cast<UINT>((rest + FM_RECSIZE - 1) / FM_RECSIZE);
    // Checked before anything is copied, so a refusal leaves no half database.
    UINT avail0 = c->fcnf.drive[0].avail;
    if (st.limits_changed && avail0 != 0 && avail0 < blocks) {
      util_printf("blocks: %u  used: %u  available: %u\n", blocks, c->fcnf.file[0].used, avail0);
      util_printf(
          "\nERROR! Cannot reduce root database file size to less than the number of\n"
          "       records that are currently in use: %u\n",
          blocks);
      if (created) unlink(st.dbfile.c_str());
      return;
    }
    std::vector<char> piece(FM_RECSIZE);
    for (;;) {
      ssize_t n = pread(st.seed_fd, piece.data(), FM_RECSIZE, end);
      if (n < 0) util_fatal("error reading seed database\n");
      if (n == 0) break;
      if (pwrite(fd, piece.data(), static_cast<size_t>(n), end) != n) {
        util_printf("\nERROR! Write error copying seed database\n");
        if (created) unlink(st.dbfile.c_str());
        return;
      }
      end += n;
    }
  }
  // A foreign file written over keeps nothing of its own behind the database.
  if (!created && ftruncate(fd, end) != 0) util_fatal("error writing CONFIG record\n");
  write_config(st, fd, c, created);
}

// An existing database: its own record, with the drive layout of the edit.
void write_existing(CcState& st, int fd, const wdbconfig* target) {
  wdbconfig* edit = st.cnf();
  const fileconfig& tf = target->fcnf;
  const fileconfig& ef = edit->fcnf;
  bool mounted = tf.dbstate == DB_INUSE;
  UINT v = ef.filecount, n = tf.filecount < FM_MAXFILES ? tf.filecount : FM_MAXFILES;
  bool files = false;
  for (UINT j = v; j < n; j++)
    if (tf.file[j].used > 0) files = true;
  auto files_message = [&] {
    if (files)
      util_printf(
          "\nERROR! Cannot reduce the number of database files to less than the\n"
          "       current count of non-empty files in the target database.\n");
  };
  if (tf.comp_id != ef.comp_id) {
    util_printf("\nERROR! Target database incompatible\n");
    if (mounted) util_printf("\nERROR! Cannot overwrite the configuration of a mounted database\n");
    files_message();
    return;
  }
  if (mounted) {
    util_printf("\nERROR! Cannot overwrite the configuration of a mounted database\n");
    files_message();
    return;
  }
  if (files) {
    files_message();
    return;
  }
  UINT count = v < n ? v : n;
  for (UINT j = 0; j < count; j++) {
    UINT d = tf.file[j].drive;
    if (!(d < ef.drivecount && d < FM_MAXDRIVES) && d != CC_JRNL && d != CC_BKUP && d != CC_TMPF) {
      util_printf("\nERROR! Database file %u lies on drive %u, which the new configuration does not have\n", j + 1, d);
      return;
    }
  }

  // Everything the database's life wrote stays as the target has it; the
  // editor changes only the drives, the tempfile folder and the name space.
  std::vector<uint64_t> outmem(FM_RECSIZE / 8);
  auto* out = reinterpret_cast<wdbconfig*>(outmem.data());
  memcpy(out, target, FM_RECSIZE);
  fileconfig& of = out->fcnf;
  of.drivecount = ef.drivecount;
  of.nextdrive = ef.nextdrive;
  memcpy(of.drive, ef.drive, sizeof of.drive);
  of.jrnldrive.name = ef.jrnldrive.name;
  of.bkupdrive.name = ef.bkupdrive.name;
  of.tmpfdrive = ef.tmpfdrive;
  of.endptr = ef.endptr;
  memcpy(fm_names(out), fm_names(edit), FM_NAMES_LEN);
  if (count < n) {
    memset(&of.file[count], 0, sizeof(DBFILE) * (n - count));
    of.filecount = count;
  }
  for (UINT j = 0; j < count; j++) {
    UINT d = tf.file[j].drive;
    if (d < FM_MAXDRIVES) of.drive[d].type = tf.drive[d].type;
  }

  for (UINT j = 1; j < count; j++) {
    UINT d = tf.file[j].drive;
    const char* olddir = cc_path(target, d);
    const char* newdir = cc_path(out, d);
    if (strcmp(olddir, newdir) != 0)
      util_printf("\nWARNING: Database file %u: '%s%s%s.%c%02x' must be moved to '%s%s%s.%c%02x'\n", j, olddir, "/",
                  st.dbbase.c_str(), 'N', j, newdir, "/", st.dbbase.c_str(), 'N', j);
  }
  write_config(st, fd, out, false);
  memcpy(edit, out, FM_RECSIZE);
}

// A file whose first MiB is a CONFIG record of this system's byte order.
bool holds_database(int fd, wdbconfig* into) {
  return read_full(fd, into, FM_RECSIZE, 0) && into->fcnf.byte_order[0] == FM_BYTEORDER;
}

}  // namespace

int check_no_snapshots(const CcState& st) {
  std::string tree = folder_of(st.dbfile) + st.dbbase + ".tree";
  int fd = open(tree.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint8_t b[4];
  bool ok = read_full(fd, b, 4, 0);
  close(fd);
  if (!ok) util_fatal("error reading TREE file\n");
  uint32_t count = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  if (count > 1) {
    util_printf("Cannot write new configuration; snapshots exist\n");
    return 1;
  }
  return 0;
}

void cc_write(CcState& st) {
  char a[CC_ANSWER];
  util_printf("File to write (%s):", st.dbfile.c_str());
  usr_fgets(st, a);
  std::string name = a;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  if (!name.empty() && !cc_set_names(st, name.c_str())) {
    util_printf("  Unable to open file '%s'\n", name.c_str());
    return;
  }
  if (check_no_snapshots(st)) return;

  Fd f;
  bool created = false;
  f.fd = open(st.dbfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (f.fd >= 0) {
    created = true;
    st.newdb = true;
  } else if (errno == EEXIST) {
    util_printf("Overwrite old configuration? (y/n): ");
    for (;;) {
      if (!read_answer(st, a)) return;
      char c = static_cast<char>(toupper(static_cast<unsigned char>(a[0])));
      if (c == 'N') return;
      if (c == 'Y') break;
      util_printf("  Invalid response, try again (y/n): ");
    }
    f.fd = open(st.dbfile.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (f.fd < 0) {
    util_printf("  Unable to open file '%s'\n", st.dbfile.c_str());
    return;
  }
  if (cor_flock_nt(f.fd, 1) != 0) {
    util_printf("  Unable to obtain exclusive lock on file '%s'\n", st.dbfile.c_str());
    if (created) unlink(st.dbfile.c_str());
    return;
  }

  // What the file holds decides, never the flag alone: a database is merged,
  // only a missing, empty or foreign file gets the seed's records.
  std::vector<uint64_t> target(FM_RECSIZE / 8);
  auto* tcnf = reinterpret_cast<wdbconfig*>(target.data());
  if (!created && holds_database(f.fd, tcnf)) {
    write_existing(st, f.fd, tcnf);
  } else {
    write_new(st, f.fd, created);
  }
}
