// TEMPORARY files with the host table of the TREE file, and the MASTER file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/pstate.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

namespace {

constexpr size_t MASTER_NAME = 260;
constexpr size_t MASTER_LEN = MASTER_NAME + 4;

std::string master_name() {
  char m[FM_PATHLEN];
  if (fs_gen_masterfname(m) != 0) return "";
  return m;
}

std::string tmpf_name_of(UINT major) {
  char t[FM_PATHLEN];
  if (fs_gen_tmpfname(t, major) != 0) return "";
  return t;
}

bool this_host(const HOSTINFO* h) {
  char me[256] = {};
  cor_gethostname_nt(me);
  return strcasecmp(h->hostname, me) == 0;
}

// The number after the last 'T' of a TEMPORARY file name; -1 without one.
UINT major_of(const char* name) {
  const char* t = strrchr(name, 'T');
  if (!t) return 0xFFFFFFFFu;
  return static_cast<UINT>(strtoul(t + 1, nullptr, 16));
}

// The MASTER file names the file a server removes or writes: accept only a
// TEMPORARY file of this database, "<dbname>.T<hex digits>".
bool master_name_ok(const char* name) {
  if (!memchr(name, 0, MASTER_NAME)) return false;
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  std::string want = std::string(fsdata->dbname) + ".T";
  if (strncmp(base, want.c_str(), want.size()) != 0) return false;
  const char* d = base + want.size();
  if (!*d) return false;
  for (; *d; d++)
    if (!isxdigit(static_cast<unsigned char>(*d))) return false;
  return true;
}

// Reads the MASTER file's name field; false (nothing changed) when it is
// short or names no TEMPORARY file of this database.
bool read_master_name(int fd, char* out) {
  char buf[MASTER_NAME];
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_read_all(fd, buf, sizeof buf, 0);
  }
  if (!ok || !master_name_ok(buf)) return false;
  memcpy(out, buf, MASTER_NAME);
  return true;
}

bool remove_if_present(const std::string& name) { return !fs_accessfile(name.c_str(), 0) || fs_remove(name.c_str()); }

}  // namespace

int fs_delhostnode(UINT major) {
  FSDATA* f = fsdata;
  for (UINT i = 0; i < f->host_count; i++) {
    if (f->hostary[i]->major != major) continue;
    HOSTINFO* h = f->hostary[i];
    for (UINT k = i; k + 1 < f->host_count; k++) f->hostary[k] = f->hostary[k + 1];
    f->hostary[--f->host_count] = h;  // kept for reuse
    return 1;
  }
  return 0;
}

void fs_tmpf_setpath(const char* tfpath) {
  FSDATA* f = fsdata;
  f->tmpf_name[0] = 0;
  if (!tfpath || !tfpath[0]) return;
  std::string p = tfpath;
  if (p.back() != '/') p += '/';
  if (fs_getfilesize(p.c_str()) < 0 || fs_getrealpath(f->tmpf_name, p.c_str()) != 0)
    cor::error("fs_tmpf_setpath(): '%s' is not accessible\n", tfpath);
}

UINT fs_tmpf_create() {
  FSDATA* f = fsdata;
  char host[256] = {};
  cor_gethostname_nt(host);
  std::string tried;
  while (f->host_count < FS_MAXHOSTS) {
    UINT major = 1;
    for (bool taken = true; taken;) {
      taken = false;
      for (UINT i = 0; i < f->host_count && !taken; i++) taken = f->hostary[i]->major == major;
      if (taken) major++;
    }
    HOSTINFO* h = f->hostary[f->host_count] ? f->hostary[f->host_count]
                                             : static_cast<HOSTINFO*>(cor_gethmem(&f->hostblk, sizeof(HOSTINFO)));
    memset(h, 0, sizeof *h);
    h->major = major;
    std::string dir = f->tmpf_name;
    if (dir.empty() && f->dbpath[0]) {
      dir = f->dbpath;
      if (dir.back() != '/') dir += '/';
    }
    if (dir.size() >= sizeof h->pathname) cor::error("fs_tmpf_create(): folder too long: '%s'\n", dir.c_str());
    memcpy(h->pathname, dir.c_str(), dir.size() + 1);
    snprintf(h->hostname, sizeof h->hostname, "%s", host);
    f->hostary[f->host_count++] = h;
    tried = tmpf_name_of(major);
    // A file of that number left by someone keeps its number taken.
    if (!fs_accessfile(tried.c_str(), 0)) return major;
  }
  cor::error("fs_tmpf_create(): could not create TEMPORARY-file '%s'\n", tried.c_str());
}

int fs_tmpf_init(char* tmpfilename, UINT* tmpmajor, UINT recoverf) {
  if (!recoverf) {
    UINT major = fs_tmpf_create();
    snprintf(tmpfilename, FM_PATHLEN, "%s", tmpf_name_of(major).c_str());
    *tmpmajor = major;
    return 0;
  }
  std::string m = master_name();
  if (!fs_accessfile(m.c_str(), 0)) {
    *tmpmajor = 0xFFFFFFFFu;
    return FS_ERR_NOMASTER;
  }
  char name[MASTER_NAME];
  fs_master_read(m.c_str(), name, MASTER_NAME);
  snprintf(tmpfilename, FM_PATHLEN, "%s", name);
  *tmpmajor = major_of(tmpfilename);
  return 0;
}

int fs_tmpf_open(const char* filename, UINT minorf) {
  FSDATA* f = fsdata;
  if (f->file_count >= FS_MAXUPDF) return FS_ERR_TMPOPEN;
  UINT access = (f->master && minorf) ? 0 : 1;
  int fd = fs_openlockDIO(filename, 2, access);
  if (fd < 0) return FS_ERR_TMPOPEN;
  if (f->fs_mode == 2 && f->fs_deltmpf) unlink(filename);
  FSFILE* fp = &f->fileary[f->file_count++];
  memset(fp, 0, sizeof *fp);
  fp->fd = fd;
  return 0;
}

void fs_tmpf_readhead(UINT recoverf) {
  FSDATA* f = fsdata;
  FSFILE* fp = &f->fileary[f->file_count - 1];
  if (!recoverf) {
    fs_updf_sethead(fp, f->fs_major, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return;
  }
  if (!fs_updf_readhead(fp)) cor::error("fs_tmpf_readhead(): could not read TEMPORARY-file\n");
}

void fs_tmpf_writehead(UINT checkpoint) {
  FSDATA* f = fsdata;
  FSFILE* fp = &f->fileary[f->file_count - 1];
  fs_updf_sethead(fp, f->fs_major, checkpoint, 0xFFFFFFFFu);
  fp->ufile.reccnt = 0;
  if (!fs_updf_writehead(fp)) cor::error("fs_tmpf_writehead(): could not write header\n");
  if (!fs_updf_write(fp, nullptr, 0)) cor::error("fs_tmpf_writehead(): could not write to TEMPORARY-file\n");
}

void fs_tmpf_delete(UINT major) {
  if (major == 0xFFFFFFFFu || fsdata->host_count == 0) return;
  if (!remove_if_present(tmpf_name_of(major))) return;
  if (!fs_delhostnode(major)) cor::error("fs_tmpf_delete(): unable to remove host node: %u\n", major);
}

void fs_tmpf_zero(UINT tmpmajor) {
  FSDATA* f = fsdata;
  if (tmpmajor == 0xFFFFFFFFu) return;
  // Under the exclusive hold, the tree as it is on disk now: what other
  // servers committed since this one loaded it stays.
  bool opened = f->user_count == 0;
  if (opened && fs_tree_open() != 0) return;
  if (!opened) f->user_count++;
  bool mine = false;
  for (UINT i = 0; i < f->host_count && !mine; i++) mine = f->hostary[i]->major == tmpmajor;
  if (mine && remove_if_present(tmpf_name_of(tmpmajor))) fs_delhostnode(tmpmajor);
  fs_tree_close(1);
}

void fs_tmpf_delunused() {
  FSDATA* f = fsdata;
  UINT a = 0xFFFFFFFFu;
  std::string m = master_name();
  if (fs_accessfile(m.c_str(), 1)) {
    int fd = fs_openlock(m.c_str(), 0, 0, 0);
    char name[MASTER_NAME];
    if (fd >= 0 && read_master_name(fd, name)) a = major_of(name);
    fs_closelock(fd);
  }
  for (UINT i = f->host_count; i-- > 0;) {
    HOSTINFO* h = f->hostary[i];
    UINT b = h->major;
    if (b == a || b == 0xFFFFFFFFu || !this_host(h)) continue;
    if (remove_if_present(tmpf_name_of(b))) fs_delhostnode(b);
  }
}

void fs_tree_deletefiles() {
  FSDATA* f = fsdata;
  std::string m = master_name();
  // What a master killed before its first MASTER file was in place left (a
  // live one holds it, and its removal is refused).
  std::string beside = m + ".new";
  if (!m.empty() && fs_accessfile(beside.c_str(), 0)) fs_remove(beside.c_str());
  if (!fs_accessfile(m.c_str(), 2)) return;
  int fd = fs_openlock(m.c_str(), 0, 0, 0);
  char name[MASTER_NAME];
  bool ok = fd >= 0 && read_master_name(fd, name);
  fs_closelock(fd);
  // A MASTER file that names anything but this database's TEMPORARY file is
  // corrupt: nothing it names is touched.
  if (!ok) return;
  UINT a = major_of(name);
  fs_state_remove_leftovers(name);
  std::vector<int> minors(FS_MAXINDEX);
  int n = fs_search_indexfiles(minors.data(), name, 0);
  for (int i = 0; i < n; i++) {
    char ix[FM_PATHLEN];
    if (fs_gen_indexfname(ix, name, static_cast<UINT>(minors[i])) == 0) fs_remove(ix);
  }
  if (!fs_accessfile(name, 0) || fs_remove(name)) fs_delhostnode(a);
  if (fs_remove(m.c_str()) && f->masterfd >= 0) f->masterfd = -1;
}

// The MASTER file is never written in place: a kill would leave it empty or
// torn, and every later mode-5 start would read it. A master holds it open
// for writing (no other server may open it refusing writers); while none
// exists yet, the hold is on the file beside it, which the first write
// renames into place.
int fs_master_open(const char* masterfilename) {
  FSDATA* f = fsdata;
  if (f->masterfd >= 0) return -1;
  if (fs_accessfile(masterfilename, 0)) {
    if (!fs_accessfile(masterfilename, 2)) return -1;
    int fd = fs_openlock(masterfilename, 2, 0, 0);
    if (fd < 0) return -1;
    f->masterfd = fd;
    return fd;
  }
  std::string tmp = std::string(masterfilename) + ".new";
  int fd = fs_openlock(tmp.c_str(), 3, 1, 0);
  if (fd < 0) return -1;
  // Another master may have put its file in place since the test above: its
  // hold refuses this one.
  if (fs_accessfile(masterfilename, 0) && !fs_accessfile(masterfilename, 2)) {
    unlink(tmp.c_str());
    close(fd);
    return -1;
  }
  f->masterfd = fd;
  return fd;
}

int fs_master_write(const char* tmpfilename, UINT major, int fd) {
  FSDATA* f = fsdata;
  char buf[MASTER_LEN] = {};
  snprintf(buf, MASTER_NAME, "%s", tmpfilename);
  memcpy(buf + MASTER_NAME, &major, 4);
  std::string m = master_name();
  std::string tmp = m + ".new";
  bool ok = fd >= 0 && !m.empty();
  // The held descriptor is the file beside the MASTER file while none is in
  // place; otherwise a new one is made beside it.
  int nfd = -1;
  if (ok) {
    struct stat held, beside;
    bool is_beside = fstat(fd, &held) == 0 && stat(tmp.c_str(), &beside) == 0 && held.st_dev == beside.st_dev &&
                     held.st_ino == beside.st_ino;
    nfd = is_beside ? fd : fs_openlock(tmp.c_str(), 3, 1, 0);
    ok = nfd >= 0;
  }
  if (ok) {
    SnapMutexReleased unlocked;
    ok = fs_write_all(nfd, buf, sizeof buf, 0) && fs_io_sync(nfd, FS_IO_FLUSH) == 0;
  }
  ok = ok && rename(tmp.c_str(), m.c_str()) == 0;
  if (!ok) cor::error("fs_master_write(): write failed: file '%s'\n", m.c_str());
  fs_syncdir(m.c_str());
  if (nfd != fd) {
    fs_closelock(fd);
    if (f->masterfd == fd) f->masterfd = nfd;
  }
  return 0;
}

namespace {

int open_master_for_reading(const char* name, const char* who) {
  int fd = fs_openlock(name, 0, 0, 0);
  // A live master holds it open for writing: read it without sharing rules.
  if (fd < 0) fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) cor::error("%s(): could not open MASTER-file: '%s'\n", who, name);
  return fd;
}

}  // namespace

int fs_master_whole(const char* masterfilename) {
  return fs_getfilesize(masterfilename) >= static_cast<int64_t>(MASTER_LEN) ? 1 : 0;
}

void fs_master_read(const char* masterfilename, char* tmpfilename, UINT len) {
  int fd = open_master_for_reading(masterfilename, "fs_master_read");
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_read_all(fd, tmpfilename, len, 0);
  }
  close(fd);
  if (!ok) cor::error("fs_master_read(): could not read MASTER-file: '%s'\n", masterfilename);
  if (len >= MASTER_NAME && !master_name_ok(tmpfilename))
    cor::error("fs_master_read(): MASTER-file '%s' is corrupted\n", masterfilename);
}

UINT fs_master_read_major() {
  std::string m = master_name();
  int fd = open_master_for_reading(m.c_str(), "fs_master_read_major");
  UINT major = 0;
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_read_all(fd, &major, 4, MASTER_NAME);
  }
  close(fd);
  if (!ok) cor::error("fs_master_read_major(): could not read MASTER-file: '%s'\n", m.c_str());
  return major;
}

void fs_master_close() {
  FSDATA* f = fsdata;
  if (f->masterfd < 0) return;
  fs_closelock(f->masterfd);
  f->masterfd = -1;
  std::string m = master_name();
  if (unlink(m.c_str()) != 0) cor::error("fs_master_close(): could not remove MASTER-file\n");
  fs_syncdir(m.c_str());
}
