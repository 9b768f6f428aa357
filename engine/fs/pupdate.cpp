// UPDATE files.
#include "engine/fs/pupdate.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/ptree.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

namespace {

constexpr int64_t MIB = FM_RECSIZE;
constexpr int64_t V4_OFFSET = sizeof(UFILE);

int64_t map_bytes(uint64_t entries) { return static_cast<int64_t>(entries) * 4; }
int64_t map_area(uint64_t entries) { return (map_bytes(entries) + MIB - 1) / MIB * MIB; }

// Version after the last 'V' of the identification; 0 when there is none.
UINT version_of(const UFILE& u) {
  char id[sizeof u.fileid + 1] = {};
  memcpy(id, u.fileid, sizeof u.fileid);
  const char* v = strrchr(id, 'V');
  if (!v || v[1] < '0' || v[1] > '9') return 0;
  return static_cast<UINT>(atoi(v + 1));
}

void clear_head(FSFILE* fp) {
  memset(&fp->ufile, 0, sizeof fp->ufile);
  fp->ufile.prev_snapshot = FS_NOSNAP;
  fp->ufile.checkpoint0 = 0xFFFFFFFFu;
  fp->ufile.checkpoint1 = 0xFFFFFFFFu;
}

// A record count the file cannot hold is as bad as an unreadable header.
bool reccnt_fits(const FSFILE* fp) {
  int32_t n = fp->ufile.reccnt;
  if (n == -1 || n == 0) return true;
  if (n < 0) return false;
  struct stat sb;
  if (fstat(fp->fd, &sb) != 0) return false;
  return static_cast<int64_t>(sb.st_size) >= fp->offset + n * MIB + map_bytes(static_cast<uint64_t>(n));
}

int transfer(FSFILE* fp, void* buf, UINT physrec, bool write) {
  int64_t off = fp->offset + physrec * MIB;
  auto* p = static_cast<char*>(buf);
  SnapMutexReleased unlocked;
  for (int64_t done = 0; done < MIB;) {
    ssize_t n = write ? cor::pwrite(fp->fd, p + done, static_cast<size_t>(MIB - done), off + done)
                      : cor::pread(fp->fd, p + done, static_cast<size_t>(MIB - done), off + done);
    if (n < 0) {
      int err = errno;
      cor_perror_nt(write ? "fs_write(): pwrite" : "fs_updf_readrec: pread");
      return err ? err : EIO;
    }
    // Nothing moved: past the end, or a position the call cannot use.
    if (n == 0) return EIO;
    if (n > MIB - done) cor::error(write ? "fs_updf_writerec(): unknown error\n" : "fs_updf_readrec(): unknown error\n");
    done += n;
  }
  return 1;
}

// The record count of the data files' own CONFIG record; `fallback` when it
// cannot be read (the mount refuses that file itself).
UINT base_recordcount(UINT fallback) {
  char name[FM_PATHLEN];
  if (fs_gen_updfname(name, 0) != 0) return fallback;
  int fd = fs_openlock(name, 0, 0, 0);
  if (fd < 0) return fallback;
  UINT got = 0;
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_read_all(fd, &got, sizeof got, static_cast<int64_t>(offsetof(wdbconfig, fcnf.recordcount)));
  }
  close(fd);
  return ok ? got : fallback;
}

// A map is outside input, and an entry moved past every record the layer can
// hold would hide the record it named behind its parent's older version. A
// layer is written by one session over its parent's view, which started at
// `*below` records (the newest CONFIG copy beneath it, or the data file's).
// Past that the database grew one record at a time, and each record taken is
// written into the layer (or given back at once, shrinking the database
// again), so no record past `*below` plus the layer's physical records is
// ever named. Records past the layer's own CONFIG copy's count are legal:
// grown, then rolled back or cut. 0, or -3243 with the refusal set; `*below`
// becomes the count this layer leaves to the next.
int check_map(FSFILE* fp, const char* name, UINT* below) {
  int32_t n = fp->ufile.reccnt;
  if (n <= 0) return 0;
  std::vector<UINT> map(static_cast<size_t>(n));
  fs_updf_read(fp, map.data(), static_cast<UINT>(n));
  uint64_t top = uint64_t{*below} + static_cast<uint64_t>(n);
  UINT own = *below;
  for (UINT i = static_cast<UINT>(n); i-- > 0;) {
    if (map[i] != 0) continue;
    // The newest copy of record 0 wins, as in the record map.
    bool ok;
    {
      SnapMutexReleased unlocked;
      ok = fs_read_all(fp->fd, &own, sizeof own,
                       fp->offset + i * MIB + static_cast<int64_t>(offsetof(wdbconfig, fcnf.recordcount)));
    }
    if (!ok) {
      fs_set_refusal(FS_ERR_UPDHEAD, "UPDATE file %s: its CONFIG record (physical record %u) cannot be read", name, i);
      return FS_ERR_UPDHEAD;
    }
    top = std::max(top, uint64_t{own});
    break;
  }
  // The record map holds no record past its chunks.
  top = std::min(top, uint64_t{FS_PRP_CHUNKS} * FS_PRP_CHUNK - 1);
  for (UINT i = 0; i < static_cast<UINT>(n); i++) {
    if (map[i] == FS_NOREC || map[i] <= top) continue;
    fs_set_refusal(FS_ERR_UPDHEAD,
                   "UPDATE file %s: map entry %u names record %u, past record %u, the last its layer can hold "
                   "(recordcount %u beneath it, %d physical records)",
                   name, i, map[i], static_cast<UINT>(top), *below, n);
    return FS_ERR_UPDHEAD;
  }
  *below = own;
  return 0;
}

}  // namespace

void fs_updf_sethead(FSFILE* fp, SNAPNUM snapshot, UINT checkpoint0, UINT checkpoint1) {
  memset(fp->ufile.fileid, 0, sizeof fp->ufile.fileid);
  strncpy(fp->ufile.fileid, UPDATE_FILE_ID, sizeof fp->ufile.fileid - 1);
  fp->ufile.prev_snapshot = snapshot;
  fp->ufile.checkpoint0 = checkpoint0;
  fp->ufile.checkpoint1 = checkpoint1;
  memset(fp->ufile.filler, 0, sizeof fp->ufile.filler);
  fp->version = 5;
  fp->offset = MIB;
}

int fs_updf_readhead(FSFILE* fp) {
  std::vector<char> block(MIB);
  bool ok = false;
  {
    SnapMutexReleased unlocked;
    for (int attempt = 0; attempt < FS_HEAD_ATTEMPTS && !ok; attempt++) {
      ssize_t n = cor::pread(fp->fd, block.data(), MIB, 0);
      ok = n == MIB || n == V4_OFFSET;
    }
  }
  if (!ok) return 0;
  memcpy(&fp->ufile, block.data(), sizeof fp->ufile);
  fp->version = version_of(fp->ufile);
  if (fp->version == 5)
    fp->offset = MIB;
  else if (fp->version == 4)
    fp->offset = V4_OFFSET;
  else
    return 0;
  return 1;
}

int fs_updf_writehead(FSFILE* fp) {
  // A version-4 file's records start right behind the header: only the
  // header's own bytes may be written there.
  int64_t len = fp->version == 4 ? V4_OFFSET : MIB;
  std::vector<char> block(static_cast<size_t>(len), 0);
  memcpy(block.data(), &fp->ufile, sizeof fp->ufile);
  SnapMutexReleased unlocked;
  for (int attempt = 0; attempt < FS_HEAD_ATTEMPTS; attempt++)
    if (fs_write_all(fp->fd, block.data(), static_cast<uint64_t>(len), 0)) return 1;
  return 0;
}

int32_t fs_updf_readreccnt(const FSFILE* fp) { return fp->ufile.reccnt; }

int fs_updf_fits(const FSFILE* fp) { return reccnt_fits(fp) ? 1 : 0; }

UINT fs_updf_maxrec(const FSFILE* fpary, UINT filecnt) {
  uint64_t sum = 1;
  for (UINT i = 0; i < filecnt; i++)
    if (fpary[i].ufile.reccnt > 1) sum += static_cast<uint64_t>(fpary[i].ufile.reccnt) - 1;
  if (sum > FM_MAXRECORD)
    cor::error("fs_updf_maxrec(): record count: %u exceeded maximum record count: %u\n", static_cast<UINT>(sum),
               FM_MAXRECORD);
  return static_cast<UINT>(sum);
}

int64_t fs_updf_prec2offs(const FSFILE* fp, UINT physrec) {
  return physrec * MIB + (fp ? fp->offset : MIB);
}

void fs_updf_read(FSFILE* fp, UINT* updrecp, UINT prec) {
  int64_t need = map_bytes(prec), area = map_area(prec);
  std::vector<char> buf(static_cast<size_t>(area));
  int64_t off = fp->offset + prec * MIB;
  bool ok = false;
  int err = 0;
  {
    SnapMutexReleased unlocked;
    for (int attempt = 0; attempt < FS_HEAD_ATTEMPTS && !ok; attempt++) {
      ssize_t n = cor::pread(fp->fd, buf.data(), static_cast<size_t>(area), off);
      ok = n >= need;
      if (n < 0) err = errno;
    }
  }
  if (!ok)
    cor::error("fs_updf_read(): read UPDATE-file: read: %ld  expected: %ld errno: %d\n", -1L, static_cast<long>(need),
               err);
  memcpy(updrecp, buf.data(), static_cast<size_t>(need));
}

void fs_updf_readtail(UINT findex) {
  FSFILE* fp = &fsdata->fileary[findex];
  int32_t n = fp->ufile.reccnt;
  if (n <= 0) return;
  std::vector<UINT> map(static_cast<size_t>(n));
  fs_updf_read(fp, map.data(), static_cast<UINT>(n));
  for (UINT i = 0; i < static_cast<UINT>(n); i++)
    if (map[i] != FS_NOREC) fs_prec_maprec(map[i], i, findex, 0);
}

int fs_updf_configrec(FSFILE* fp, void* cnf_buf) {
  int32_t n = fp->ufile.reccnt;
  if (n <= 0) return 0;
  std::vector<UINT> map(static_cast<size_t>(n));
  fs_updf_read(fp, map.data(), static_cast<UINT>(n));
  for (UINT i = 0; i < static_cast<UINT>(n); i++)
    if (map[i] == 0) return fs_updf_readrec(fp, cnf_buf, i);
  return 0;
}

int fs_updf_write(FSFILE* fp, const UINT* updrecp, UINT numrecs) {
  int64_t end = fp->offset + numrecs * MIB;
  if (numrecs > 0) {
    // The map is on disk before any header names it: a header never points
    // at a map of zeros, which would read as copies of record 0.
    int64_t need = map_bytes(numrecs), area = map_area(numrecs);
    std::vector<char> buf(static_cast<size_t>(area), 0);
    memcpy(buf.data(), updrecp, static_cast<size_t>(need));
    bool ok = false;
    int err = 0;
    {
      SnapMutexReleased unlocked;
      for (int attempt = 0; attempt < FS_HEAD_ATTEMPTS && !ok; attempt++) {
        ok = fs_write_all(fp->fd, buf.data(), static_cast<uint64_t>(area), end);
        if (!ok) err = errno;
      }
      ok = ok && fs_io_sync(fp->fd, FS_IO_FLUSH) == 0;
    }
    if (!ok)
      cor::error("fs_updf_write(): write UPDATE-file: wrote: %ld expected: %ld errno: %d\n", -1L,
                 static_cast<long>(need), err);
    end += area;
  }
  fp->ufile.reccnt = static_cast<int32_t>(numrecs);
  if (!fs_updf_writehead(fp)) cor::error("fs_updf_write(): fs_updf_writehead");
  SnapMutexReleased unlocked;
  if (fs_io_sync(fp->fd, FS_IO_FLUSH) != 0) cor::error("fs_updf_write(): fs_updf_writehead");
  if (numrecs == 0) return 1;
  return fs_io_truncate(fp->fd, end) == 0 ? 1 : 0;
}

void fs_updf_writetail(UINT findex, UINT numrecs, SNAPNUM minor) {
  if (numrecs == 0) return;
  std::vector<UINT> map(numrecs, FS_NOREC);
  UINT found = 0;
  for (UINT k = 0; k < FS_PRP_CHUNKS && found < numrecs; k++) {
    const PRECDATA* chunk = fsdata->prpary[k];
    if (!chunk) continue;
    for (UINT i = 0; i < FS_PRP_CHUNK && found < numrecs; i++) {
      const PRECDATA& e = chunk[i];
      if (e.ndx != findex || e.minor != minor || e.physrec >= numrecs) continue;
      map[e.physrec] = k * FS_PRP_CHUNK + i;
      found++;
    }
  }
  if (fs_updf_write(&fsdata->fileary[findex], map.data(), numrecs) == 0)
    cor::error("fs_updf_writetail(): could not write RECORD array\n");
}

int fs_updf_readrec(FSFILE* fp, void* buf, UINT physrec) { return transfer(fp, buf, physrec, false); }

int fs_updf_writerec(FSFILE* fp, const void* buf, UINT physrec) {
  return transfer(fp, const_cast<void*>(buf), physrec, true);
}

int fs_updf_trunc(FSFILE* fp, UINT physrec) {
  int64_t area = map_area(physrec);
  if (area < MIB) area = MIB;
  return fs_io_truncate(fp->fd, fp->offset + physrec * MIB + area) == 0 ? 1 : 0;
}

void fs_updf_close() {
  for (UINT i = 0; i < fsdata->file_count && i < FS_MAXUPDF; i++) {
    fs_closelock(fsdata->fileary[i].fd);
    fsdata->fileary[i].fd = -1;
  }
  fsdata->file_count = 0;
}

int fs_updf_open(SNAPNUM major) {
  FSDATA* f = fsdata;
  fs_updf_close();
  if (major == 0) return 0;
  // The chain's length; a chain longer than the tree is a cycle.
  UINT count = 0;
  for (SNAPNUM s = major; s != 0; s = fs_tree_getparent(s)) {
    if (++count > f->snap_count || count >= FS_MAXUPDF)
      cor::error("fs_updf_open(): snapshot chain of %s is corrupted\n", fs_gen_snapnum(f->filname, major));
  }
  f->file_count = count;
  for (UINT i = 0; i < count; i++) f->fileary[i].fd = -1;
  SNAPNUM s = major;
  std::vector<std::string> names(count);
  std::vector<SNAPNUM> parents(count);
  std::vector<bool> repair(count, false);
  for (UINT i = count; i-- > 0; s = fs_tree_getparent(s)) {
    FSFILE* fp = &f->fileary[i];
    char name[FM_PATHLEN];
    char num[16];
    if (fs_gen_updfname(name, s) != 0) {
      fs_set_refusal(FS_ERR_UPDOPEN, "the UPDATE file name of snapshot %s does not fit", fs_gen_snapnum(num, s));
      return FS_ERR_UPDOPEN;
    }
    names[i] = name;
    fp->fd = fs_openlockDIO(name, 0, 0);
    if (fp->fd < 0) {
      fs_set_refusal(FS_ERR_UPDOPEN, "UPDATE file %s of snapshot %s cannot be opened: %s", name,
                     fs_gen_snapnum(num, s), strerror(errno));
      return FS_ERR_UPDOPEN;
    }
    clear_head(fp);
    if (!fs_updf_readhead(fp)) {
      fs_set_refusal(FS_ERR_UPDHEAD, "UPDATE file %s: its header cannot be read or is not of version 4 or 5", name);
      return FS_ERR_UPDHEAD;
    }
    if (!reccnt_fits(fp)) {
      fs_set_refusal(FS_ERR_UPDHEAD, "UPDATE file %s: reccnt %d is more than the file holds", name, fp->ufile.reccnt);
      return FS_ERR_UPDHEAD;
    }
    SNAPNUM parent = fs_tree_getnode(s, 1)->prev_snapshot;
    parents[i] = parent;
    repair[i] = fp->ufile.prev_snapshot != parent;
  }
  // The maps, oldest first, before anything is written.
  UINT below = base_recordcount(FS_PRP_CHUNKS * FS_PRP_CHUNK - 1);
  for (UINT i = 0; i < count; i++) {
    int bad = check_map(&f->fileary[i], names[i].c_str(), &below);
    if (bad != 0) return bad;
  }
  int rc = 0;
  for (UINT i = 0; i < count; i++) {
    if (!repair[i]) continue;
    // The tree wins: repair the header where the file can be taken alone.
    FSFILE* fp = &f->fileary[i];
    const char* name = names[i].c_str();
    fp->ufile.prev_snapshot = parents[i];
    fs_closelock(fp->fd);
    fp->fd = fs_openlockDIO(name, 0, 1);
    if (fp->fd >= 0) {
      if (!fs_updf_writehead(fp) || fs_io_sync(fp->fd, FS_IO_FLUSH) != 0) rc = FS_ERR_UPDREPAIR;
      fs_closelock(fp->fd);
    }
    fp->fd = fs_openlockDIO(name, 0, 0);
    if (fp->fd < 0) {
      fs_set_refusal(FS_ERR_UPDOPEN, "UPDATE file %s cannot be opened again: %s", name, strerror(errno));
      return FS_ERR_UPDOPEN;
    }
  }
  return rc;
}
