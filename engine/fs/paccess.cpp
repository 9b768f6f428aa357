// Database file names and locked access.
//
// Sharing modes are open-file-description locks on bytes far beyond any data
// offset, so that they are held per open (not per process) and survive other
// descriptors of the same file being closed. Every open takes shared locks on
// the bytes that describe it (what it reads or writes, what it refuses), then
// looks for locks of other opens on the opposite bytes. Two opens that
// conflict can never both succeed: the later of the two checks sees the
// earlier one's lock.
#include "engine/fs/paccess.h"
#include "engine/fs/ptree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

namespace {

// The four sharing bytes lie at 2^62 to 2^62 + 3, which a signed 64-bit off_t still holds as
// positive offsets.
constexpr off_t SHARE_BASE = off_t{1} << 62;
// The values are byte offsets from SHARE_BASE as well as indexes into own[] and opposite[] in
// share_take. Processes that number them differently would not see each other's locks.
enum : int { HAS_R = 0, HAS_W, DENY_R, DENY_W };

// Refuses a name rather than cutting it short, since a shortened name could mean another file.
// FM_PATHLEN is 260, so 259 characters fit with the terminating null and 260 do not.
bool put(char* bufp, const std::string& s) {
  if (s.size() >= FM_PATHLEN) {
    bufp[0] = 0;
    return false;
  }
  memcpy(bufp, s.c_str(), s.size() + 1);
  return true;
}

int put_rc(char* bufp, const std::string& s) { return put(bufp, s) ? 0 : -1; }

struct flock share_byte(short type, int which) {
  // The zeroed structure matters: open-file-description locks require l_pid to be 0 and otherwise
  // fail with EINVAL.
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = SHARE_BASE + which;
  fl.l_len = 1;
  return fl;
}

// Does not wait. The lock is a shared one, so any number of opens can hold the same byte, and a
// read-only descriptor is enough to take it.
bool lock_byte(int fd, int which) {
  struct flock fl = share_byte(F_RDLCK, which);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Another open holds the byte.
bool held_elsewhere(int fd, int which) {
  // Asks about a write lock because it would conflict with a shared lock of any other open, while
  // this descriptor's own locks do not count. A failed query is reported as held, so that the open
  // is refused.
  struct flock fl = share_byte(F_WRLCK, which);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

// Locks first and looks afterwards; the other order would let two opens both look before either
// had locked. When two conflicting opens race, both may fail. After a failure the bytes already
// locked stay held until the caller closes fd.
bool share_take(int fd, bool writes, bool deny_read, bool deny_write) {
  bool own[4] = {true, writes, deny_read, deny_write};
  for (int b = 0; b < 4; b++)
    if (own[b] && !lock_byte(fd, b)) return false;
  // Indexed like own[]: a reader looks for DENY_R, a writer for DENY_W, and a refusal looks for
  // the opens it refuses. Two access 0 opens hold HAS_R and DENY_W, look for DENY_R and HAS_W, and
  // so coexist.
  constexpr int opposite[4] = {DENY_R, DENY_W, HAS_R, HAS_W};
  for (int b = 0; b < 4; b++)
    if (own[b] && held_elsewhere(fd, opposite[b])) return false;
  return true;
}

std::string dbpathname() {
  if (!fsdata->dbpath[0]) return fsdata->dbname;
  std::string p = fsdata->dbpath;
  if (p.back() != '/') p += '/';
  return p + fsdata->dbname;
}

// A drive folder: one beginning with "." lies in the database's own folder.
std::string drive_folder(const char* name) {
  // With dbpath "/db", "." gives "/db", "./d1" gives "/db/d1" and "../d1" gives "/db/../d1".
  // Without a dbpath the name is kept and resolves against the current folder.
  std::string n = name;
  if (n.empty() || n[0] != '.' || !fsdata->dbpath[0]) return n;
  std::string base = fsdata->dbpath;
  if (n == "." || n == "./") return base;
  if (n.compare(0, 2, "./") == 0) n.erase(0, 2);
  if (base.back() != '/') base += '/';
  return base + n;
}

// An empty name is used on purpose by callers that want a folder ending in exactly one added '/';
// an empty dir leaves the name relative.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

int fs_gen_dbpathname(char* bufp) { return put_rc(bufp, dbpathname()); }

int fs_gen_treefilename(char* bufp) { return put_rc(bufp, dbpathname() + ".tree"); }

int fs_gen_masterfname(char* bufp) { return put_rc(bufp, dbpathname() + ".master"); }

int fs_gen_updfname(char* bufp, SNAPNUM snapshot) {
  const SNAPINFO* n = fs_tree_getnode(snapshot, 1);
  std::string dir = n->pathname;
  char letter = 'U';
  // The flag is bit 30, outside the major field, so the number survives it: 0x00030000 gives
  // ".U03" and 0x40030000 gives ".M03". Only renumbered snapshots prefer snapshotpath to the
  // node's own folder.
  if (snapshot & FS_RENUMBERED) {
    if (fsdata->snapshotpath[0]) dir = fsdata->snapshotpath;
    letter = 'M';
  } else if (snapshot == 0) {
    return put_rc(bufp, join(dir, std::string(fsdata->dbname) + ".N00"));
  }
  // The major number has 14 bits, so the longest extension is ".U3fff", which fits with its null.
  char ext[8];
  snprintf(ext, sizeof ext, ".%c%02x", letter, fs_snap_major(snapshot));
  return put_rc(bufp, join(dir, fsdata->dbname + std::string(ext)));
}

int fs_gen_tmpfname(char* bufp, UINT major) {
  for (UINT i = 0; i < fsdata->host_count; i++) {
    const HOSTINFO* h = fsdata->hostary[i];
    if (h->major != major) continue;
    char ext[16];
    snprintf(ext, sizeof ext, ".T%02x", major);
    // Plain concatenation is enough here, because a host's pathname is either empty or ends in
    // '/'.
    return put_rc(bufp, std::string(h->pathname) + fsdata->dbname + ext);
  }
  cor::error("fs_gen_tmpfname(): no host node exists for snapshot: %u\n", major);
}

int fs_gen_chgfname(char* changefile, const char* basename) {
  if (!basename) return 1;
  FSDATA* f = fsdata;
  // The TEMPORARY file is the last entry of fileary. With no files, or an unset end checkpoint,
  // the value is 0xFFFFFFFF and the name ends in ".C-1".
  UINT checkpoint = f->file_count ? f->fileary[f->file_count - 1].ufile.checkpoint1 : 0xFFFFFFFFu;
  int rc = basename[0] ? 1 : 0;
  std::string base = (!basename[0] || !strcmp(basename, " ")) ? dbpathname() : basename;
  char ext[16];
  snprintf(ext, sizeof ext, ".C%d", static_cast<int>(checkpoint));
  if (put_rc(changefile, base + ext) != 0) return -1;
  return rc;
}

int fs_gen_indexfname(char* bufp, const char* filename, UINT num) {
  return put_rc(bufp, std::string(filename) + "I" + std::to_string(num));
}

int fs_gen_dbfilename(char* bufp, const char* dbfilename, UINT filenum) {
  const wdbconfig* cnf = fs_cnf();
  char fname[FM_PATHLEN];
  // The range test comes before the file table is indexed. The folder comes from the drive alone;
  // only the base name of dbfilename is used, so "/a/pv.db" with file 10 ends in "pv.N0a".
  const char* folder = filenum < FM_MAXFILES ? fm_drivename(cnf, cnf->fcnf.file[filenum].drive) : nullptr;
  if (!folder || fs_splitpath(dbfilename, nullptr, nullptr, fname, nullptr) != 0) {
    bufp[0] = 0;
    return -1;
  }
  char ext[8];
  snprintf(ext, sizeof(ext), ".%c%02x", 'N', filenum);
  return put_rc(bufp, join(drive_folder(folder), std::string(fname) + ext));
}

char* fs_gen_snapnum(char* bufp, SNAPNUM snapshot) {
  // Tested first, because the fields of FS_NOSNAP would print as "16383.65535". That is also the
  // longest text a number can give: 11 characters and the null.
  if (snapshot == FS_NOSNAP)
    strcpy(bufp, "(none)");
  else if (fs_snap_minor(snapshot) == 0)
    sprintf(bufp, "%u", fs_snap_major(snapshot));
  else
    sprintf(bufp, "%u.%u", fs_snap_major(snapshot), fs_snap_minor(snapshot));
  return bufp;
}

int64_t fs_getfilesize(const char* filename) {
  struct stat st;
  if (stat(filename, &st) != 0) return -1;
  return st.st_size;
}

void fs_syncdir(const char* filename) {
  std::string d = filename;
  size_t slash = d.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".". A folder that cannot be opened is
  // skipped without a report.
  d = slash == std::string::npos ? "." : slash == 0 ? "/" : d.substr(0, slash);
  int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fs_io_sync(fd, FS_IO_SYNCDIR);
  close(fd);
}

namespace {

// Opens (creating a missing file when asked) and takes the sharing bytes;
// -1 with errno (EACCES on a sharing conflict).
int open_sharing(const char* filename, bool writes, bool create, bool deny_read, bool deny_write,
                 bool* created) {
  int flags = O_CLOEXEC | (writes ? O_RDWR : O_RDONLY);
  *created = false;
  int fd = open(filename, flags);
  if (fd < 0 && create && errno == ENOENT) {
    // O_EXCL lets just one process be the creator, so `created` is true for one of them. The loser
    // gets EEXIST and opens the winner's file instead.
    fd = open(filename, flags | O_CREAT | O_EXCL, 0600);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(filename, flags);
  }
  if (fd < 0) return -1;
  if (!share_take(fd, writes, deny_read, deny_write)) {
    // Closing drops whatever sharing bytes were taken. errno is set afterwards because close may
    // change it.
    close(fd);
    errno = EACCES;
    return -1;
  }
  if (*created) fs_syncdir(filename);
  return fd;
}

}  // namespace

int fs_openlock(const char* filename, UINT create_arg, UINT access_arg, UINT) {
  if (access_arg > 1) cor::error("fs_openlock(): bad access: %u\n", access_arg);
  bool create = create_arg == 2 || create_arg == 3;
  bool created;
  // Creating forces read and write access even with access 0. Such an open refuses other writers
  // and also conflicts with access 0 readers, which refuse writers, but it coexists with readers
  // from fs_openshared.
  int fd = open_sharing(filename, create || access_arg == 1, create, access_arg == 1, true, &created);
  // Only after the sharing check may an existing file be emptied.
  if (fd >= 0 && create_arg == 3 && !created && ::ftruncate(fd, 0) != 0) {
    // Keeps the truncation's error for the caller, since close may overwrite errno.
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int fs_openshared(const char* filename, bool writes, bool create) {
  bool created;
  return open_sharing(filename, writes, create, false, false, &created);
}

int fs_openlockDIO(const char* filename, UINT create_arg, UINT access_arg) {
  return fs_openlock(filename, create_arg, access_arg, 1);
}

void fs_closelock(int fd) {
  // A negative descriptor is ignored, so the result of a failed open can be passed in. The close
  // also gives up the sharing bytes.
  if (fd >= 0) close(fd);
}

int fs_accessfile(const char* filename, UINT flag) {
  if (flag == 0) return fs_getfilesize(filename) >= 0 ? 1 : 0;
  if (flag > 2) return 0;
  // Flag 1 becomes access 0 and flag 2 becomes access 1. Everything taken is released before
  // returning, so a result of 1 reserves nothing for the caller.
  int fd = fs_openlock(filename, 0, flag - 1, 0);
  if (fd < 0) return 0;
  bool ok = flag == 1 || cor_flock_nt(fd, 1) == 0;
  close(fd);
  return ok ? 1 : 0;
}

// Returns 1 when the file was removed and 0 otherwise, a missing file included; fs_rename uses 0
// and -1 instead.
int fs_remove(const char* filename) {
  int fd = fs_openlock(filename, 0, 1, 0);
  if (fd < 0) return 0;
  bool locked = cor_flock_nt(fd, 1) == 0;
  close(fd);
  if (!locked || unlink(filename) != 0) return 0;
  fs_syncdir(filename);
  return 1;
}

int fs_rename(const char* newpath, const char* oldpath) {
  int fd = fs_openlock(newpath, 0, 1, 0);
  if (fd >= 0) {
    bool locked = cor_flock_nt(fd, 1) == 0;
    close(fd);
    if (locked) unlink(newpath);
  }
  // rename() would silently replace an existing file, so a target that could not be removed above
  // has to be caught here. A target that never existed fails the open and passes this test.
  if (fs_getfilesize(newpath) >= 0) {
    errno = EEXIST;
    return -1;
  }
  int rc = rename(oldpath, newpath);
  if (rc == 0) fs_syncdir(newpath);
  return rc;
}

int fs_read_configrec(wdbconfig* xcnfp, const char* dbname) {
  int fd = fs_openlock(dbname, 0, 0, 0);
  if (fd < 0) return -1;
  auto* p = reinterpret_cast<char*>(xcnfp);
  size_t got = 0;
  // pread may return less than asked or be interrupted, so it goes on until the record is full.
  // End of file or an error leaves it short and gives -1, with xcnfp possibly partly overwritten.
  while (got < FM_RECSIZE) {
    ssize_t n = pread(fd, p + got, FM_RECSIZE - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == FM_RECSIZE ? 0 : -1;
}

int fs_getrealpath(char* bufp, const char* filename) {
  char drive[4], dir[FM_PATHLEN];
  if (searchpath_nt(filename, drive, dir) == 0) return put_rc(bufp, dir);
  if (fs_splitpath(filename, nullptr, dir, nullptr, nullptr) != 0) {
    bufp[0] = 0;
    return -1;
  }
  // Reached when the search gave no folder. "pv" and "./pv" resolve to the current folder, while
  // "sub/pv" is refused with an emptied buffer.
  if (!dir[0] || !strcmp(dir, ".") || !strcmp(dir, "./") || !strcmp(dir, ".\\")) {
    char cwd[FM_PATHLEN];
    // The size is one less than the buffer to leave room for the added '/': at most 258
    // characters, the slash and the null make 260.
    if (!getcwd(cwd, sizeof(cwd) - 1)) cor::error("fs_getrealpath(): getcwd() error: %d\n", errno);
    return put_rc(bufp, join(cwd, ""));
  }
  bufp[0] = 0;
  return -1;
}

int fs_getdrivepath(char* bufp) {
  if (fsdata->dbpath[0]) return put_rc(bufp, join(fsdata->dbpath, ""));
  const char* d0 = fm_drivename(fs_cnf(), 0);
  if (!d0) {
    bufp[0] = 0;
    return -1;
  }
  return fs_getrealpath(bufp, d0);
}

int intcmp(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  // Compares instead of subtracting, because x - y can overflow for values of opposite sign.
  return x < y ? -1 : x > y ? 1 : 0;
}

int fs_search_indexfiles(int* ndxary, const char* tfname, UINT sortf) {
  char dir[FM_PATHLEN], fname[FM_PATHLEN], ext[FM_PATHLEN];
  if (fs_splitpath(tfname, nullptr, dir, fname, ext) != 0) return 0;
  // The reverse of fs_gen_indexfname: for "/t/pv.T01" the prefix is "pv.T01I", and "pv.T01I12"
  // yields 12.
  std::string prefix = std::string(fname) + ext + "I";
  DIR* d = opendir(dir[0] ? dir : ".");
  if (!d) return 0;
  int count = 0;
  while (struct dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    // Only "I<digits>": a half-written INDEX file ("I<n>.new") is no version.
    const char* d = e->d_name + prefix.size();
    if (!*d || strspn(d, "0123456789") != strlen(d)) continue;
    // ndxary needs room for FS_MAXINDEX entries. Beyond that, which files are reported depends on
    // the folder's read order, as sorting comes later.
    if (count == static_cast<int>(FS_MAXINDEX)) break;
    ndxary[count++] = atoi(strrchr(e->d_name, 'I') + 1);
  }
  closedir(d);
  if (sortf) qsort(ndxary, static_cast<size_t>(count), sizeof(int), intcmp);
  return count;
}

int fs_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  // Works on a copy, so an output may be the same buffer as path. "/d/pv.x.N00" splits into "/d/",
  // "pv.x" and ".N00"; ".db" has an empty fname and the ext ".db".
  std::string p = path;
  size_t slash = p.rfind('/');
  std::string d = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string e = dot == std::string::npos ? "" : name.substr(dot);
  if (dot != std::string::npos) name.erase(dot);
  if (drive) drive[0] = 0;
  bool ok = true;
  // The &= keeps going after a part that does not fit, so each requested output is still written
  // or emptied.
  if (dir) ok &= put(dir, d);
  if (fname) ok &= put(fname, name);
  if (ext) ok &= put(ext, e);
  return ok ? 0 : -1;
}

int fs_makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  std::string p = drive ? drive : "";
  // Adds the '/' that dir may lack, as the '.' is added to ext below: "a", "b" and "c" make
  // "a/b.c".
  if (dir && dir[0]) p = join(p + dir, "");
  if (fname) p += fname;
  if (ext && ext[0]) {
    if (ext[0] != '.') p += '.';
    p += ext;
  }
  return put_rc(path, p);
}
