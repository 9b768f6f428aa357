// corvcheck's snapshot road: the TREE-file lookup of the open check, the
// mount through the snapshot layer, the record report's mark and the
// packing of a snapshot's UPDATE file.
//
// The packed file is written beside the old one under a work name and
// renamed over it while the old one is held exclusively: a kill at any write
// leaves the old file whole (and a work file the next run removes), never a
// file whose map names a record another move clobbered. The TREE file is
// not touched.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/tmutex.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

namespace {

constexpr UINT TREE_RECORDS_READ = FS_MAXSNAPS;

bool read_whole(int fd, void* buf, size_t len, off_t off) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(fd, p + done, len - done, off + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string folder_of_root() {
  const std::string& root = ck_run().root;
  size_t slash = root.rfind('/');
  return slash == std::string::npos ? std::string() : root.substr(0, slash + 1);
}

// Physical records of the packed snapshot's UPDATE file, found while mounted.
struct SnapPack {
  bool due = false;
  FSFILE head{};
  std::vector<UINT> map;
  std::vector<bool> freed;
};
SnapPack& pack_state() {
  static SnapPack p;
  return p;
}

void pack_failed(const char* what) {
  CkRun& r = ck_run();
  report_fatal(15, "cannot %s file: '%s'\n", what, r.snapfile.c_str());
  report_fatal(14, "Could not pack snapshot '%u'", r.snapshot);
}

}  // namespace

bool ck_snapshot_lookup() {
  CkRun& r = ck_run();
  std::string tree = r.root + ".tree";
  int fd = open(tree.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    report_fatal(6, "cannot open tree file: '%s'\n", tree.c_str());
    return false;
  }
  uint32_t count = 0;
  if (!read_whole(fd, &count, sizeof count, 0)) {
    close(fd);
    report_fatal(7, "cannot read tree file: '%s'\n", tree.c_str());
    return false;
  }
  bool found = false;
  SNAPINFO node{};
  // Bounded whatever the count says; a name without its terminator makes the
  // file unreadable, never a name read past the record.
  UINT n = count < TREE_RECORDS_READ ? count : TREE_RECORDS_READ;
  for (UINT i = 0; i < n && !found; i++) {
    if (!read_whole(fd, &node, sizeof node, FS_TREE_HEAD + static_cast<off_t>(i) * sizeof node)) break;
    if (memchr(node.pathname, 0, sizeof node.pathname) == nullptr) {
      close(fd);
      report_fatal(7, "cannot read tree file: '%s'\n", tree.c_str());
      return false;
    }
    found = (node.snapshot >> 16) == r.snapshot;
  }
  close(fd);
  if (!found) {
    report_fatal(8, "could not find snapshot %u in tree file\n", r.snapshot);
    return false;
  }
  std::string dir = node.pathname[0] ? std::string(node.pathname) : folder_of_root();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  char ext[16];
  snprintf(ext, sizeof ext, ".U%02x", r.snapshot);
  r.snapfile = dir + r.name + ext;
  int u = open(r.snapfile.c_str(), O_RDONLY | O_CLOEXEC);
  if (u < 0) {
    report_fatal(2, "Snapshot file-open error");
    return false;
  }
  close(u);
  return true;
}

int ck_snapshot_use() {
  CkRun& r = ck_run();
  FSENV e{};
  e.mode = 2;
  // Not the master: the TEMPORARY file and its host entry go at the end of
  // the run instead of becoming an UPDATE file.
  e.master = 0;
  if (fs_init(&e) != 0) return -1;
  return fs_use_snapshot(r.root.c_str(), r.snapflag ? r.snapshot : 0, 0);
}

void ck_snapshot_end_mount() {
  if (fdata && fdata->fm_mounted) fm_crash();
  // The snapshot layer closes its layers and drops this run's TEMPORARY
  // file and host entry; nothing of the database is written.
  if (fsdata && fsdata->fs_mode != 0 && fsdata->file_count != 0) fs_dismount();
}

char ck_snapshot_mark(RECORD r) {
  if (!ck_run().snapflag || !fsdata) return ' ';
  CorMutexGuard g(FS_SNAP_MUTEX);
  const PRECDATA* e = fs_prec_getrec(r);
  return e && e->ndx != FS_NOLAYER ? '*' : ' ';
}

void ck_snapshot_find_free() {
  CkRun& r = ck_run();
  SnapPack& p = pack_state();
  p = SnapPack{};
  int fd;
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    fd = fs_openlock(r.snapfile.c_str(), 0, 0, 0);
  }
  if (fd < 0) {
    pack_failed("open");
    return;
  }
  p.head.fd = fd;
  bool ok;
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    ok = fs_updf_readhead(&p.head) == 1 && p.head.ufile.reccnt >= 0;
  }
  if (!ok) {
    close(fd);
    pack_failed("read");
    return;
  }
  UINT n = static_cast<UINT>(p.head.ufile.reccnt);
  if (n == 0) {
    close(fd);
    return;
  }
  p.map.resize(n);
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    fs_updf_read(&p.head, p.map.data(), n);
  }
  close(fd);
  p.head.fd = -1;
  uint64_t size = uint64_t{fm_fcnf().recordcount} + 1;
  std::vector<CkUse> t(size, CkUse{U_ORPHAN, 0});
  UINT walked = ck_walk_free_records(t);
  p.freed.assign(n, false);
  UINT freed = 0;
  for (UINT i = 0; i < n; i++) {
    UINT rec = p.map[i];
    if (rec == 0) continue;
    // A record past the count (grown, then rolled back or cut) is never read
    // again: dropped like a free one, so the file holds only records its
    // count covers.
    bool dead = rec != FS_NOREC && rec >= size;
    if (dead || (walked != 0 && (rec == FS_NOREC || t[rec].use == U_FREE))) {
      p.freed[i] = true;
      freed++;
    }
  }
  if (freed == 0) {
    report_line("no free records to pack in snapshot '%u'\n", r.snapshot);
    return;
  }
  p.due = true;
}

void ck_snapshot_pack() {
  CkRun& r = ck_run();
  SnapPack& p = pack_state();
  if (!p.due) return;
  CorMutexGuard g(FS_SNAP_MUTEX);
  // Held alone until the rename: nobody opens the old file meanwhile.
  FSFILE old = p.head;
  old.fd = fs_openlockDIO(r.snapfile.c_str(), 0, 1);
  if (old.fd < 0) {
    cormut_unlock(FS_SNAP_MUTEX);
    pack_failed("open");
    cormut_lock(FS_SNAP_MUTEX);
    return;
  }
  UINT n = static_cast<UINT>(p.map.size());
  // The file must still be the one whose records were judged.
  std::vector<UINT> again(n);
  bool same = fs_updf_readhead(&old) == 1 && old.ufile.reccnt == static_cast<int32_t>(n);
  if (same) {
    fs_updf_read(&old, again.data(), n);
    same = again == p.map;
  }
  std::string work = r.snapfile + ".tmp";
  int wfd = -1;
  if (same) {
    if (fs_accessfile(work.c_str(), 0) && fs_accessfile(work.c_str(), 2)) unlink(work.c_str());
    wfd = open(work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  bool ok = wfd >= 0;
  const char* what = same ? "write" : "read";
  FSFILE out{};
  out.fd = wfd;
  std::vector<UINT> kept;
  if (ok) {
    fs_syncdir(work.c_str());
    fs_updf_sethead(&out, old.ufile.prev_snapshot, old.ufile.checkpoint0, old.ufile.checkpoint1);
    ok = fs_updf_writehead(&out) == 1;
  }
  CkBuf buf;
  for (UINT i = 0; ok && i < n; i++) {
    if (p.freed[i]) continue;
    if (fs_updf_readrec(&old, buf.bytes(), i) != 1) {
      ok = false;
      what = "read";
      break;
    }
    ok = fs_updf_writerec(&out, buf.bytes(), static_cast<UINT>(kept.size())) == 1;
    kept.push_back(p.map[i]);
  }
  // The map and the header that names it, each flushed, before the rename.
  ok = ok && fs_updf_write(&out, kept.data(), static_cast<UINT>(kept.size())) == 1;
  ok = ok && rename(work.c_str(), r.snapfile.c_str()) == 0;
  if (wfd >= 0) close(wfd);
  if (ok) fs_syncdir(r.snapfile.c_str());
  fs_closelock(old.fd);
  cormut_unlock(FS_SNAP_MUTEX);
  if (!ok) {
    if (wfd >= 0) unlink(work.c_str());
    pack_failed(what);
  } else {
    report_line("Snapshot '%u' packed successfully", r.snapshot);
  }
  cormut_lock(FS_SNAP_MUTEX);
}
