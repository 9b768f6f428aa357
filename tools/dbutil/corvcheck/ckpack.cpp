// Free-record packing: every record in use above the new end is moved into a
// free record below it, the header frames and the header map are rewritten
// to name the new places, and the end of the run commits the new layout.
//
// Two CONFIG writes make it safe to kill at any point. The first drops the
// free-record set: from then on no record is free, so nothing can hand out
// a record a rewritten header names, and the set's own pages and free
// records are named by nothing and may be written. The moves then write
// only such unnamed records; a header rewritten in place names a copy that
// is already on disk, and the source it named before stays intact until the
// cut. The second write (`fm_endpack`) commits the new record count; the
// cut follows it. Orphans (records nothing names) are packed away like free
// records: an interrupted packing leaves its work as orphans, and the next
// packing gives the same files as an uninterrupted one.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/mm/mm.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

namespace {

bool is_free_kind(UINT u) { return u == U_ORPHAN || u == U_IXREC || u == U_IXPAGE || u == U_FREE; }

// The headers wait in a file of their own, one slot per header record, while
// one of them is in memory. It has no name at any time: nothing another
// process placed in the folder is followed or truncated.
int open_headers_file() {
  std::string dir = fdata->dbpath[0] ? fdata->dbpath : ".";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/hdrs.tmp";
  fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

[[noreturn]] void temp_error(const char* what) {
  int err = errno;
  report_fatal(1, "temp file %s error: %d", what, err);
  ck_exit(ck_run().first_status ? ck_run().first_status : 1);
}

void slot_write(int fd, UINT i, const void* buf) {
  if (pwrite(fd, buf, FM_RECSIZE, static_cast<off_t>(i) * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE))
    temp_error("write");
}

void slot_read(int fd, UINT i, void* buf) {
  if (pread(fd, buf, FM_RECSIZE, static_cast<off_t>(i) * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE))
    temp_error("read");
}

void ckpack_read_rec(RECORD r, void* buf) {
  if (int rc = fm_readrecord(r, buf); rc != 0) util_fatal("readrec_err(): read error: %d\n", rc);
}

void write_rec(RECORD r, const void* buf) {
  if (int rc = fm_writerecord(r, buf); rc != 0) util_fatal("writerec_err(): write error: %d\n", rc);
}

}  // namespace

void pack_free_records(const std::vector<CkUse>& t, RECORD newcount) {
  CkRun& run = ck_run();
  RECORD* map = run.hfrmmap;
  RECORD mapr = fm_cnf()->mcnf.hfrmmap[0];
  RECORD count = fm_fcnf().recordcount;
  UINT H = ck_header_count();
  CkBuf hbuf, dbuf;
  std::vector<uint8_t> modified(H, 0);
  int fd = open_headers_file();
  if (fd < 0) report_fatal(12, "cannot create temp file");
  for (UINT i = 0; i < H; i++) {
    ckpack_read_rec(map[i], hbuf.bytes());
    slot_write(fd, i, hbuf.bytes());
  }
  run.pack_end = true;
  run.pack_count = newcount;
  run.pack_map = mapr;

  // Every record of the free kind at or below the new end takes one record
  // in use above it: the counts match, since the end leaves out exactly the
  // free and orphaned records. Ascending, whatever their kind, so that a
  // packing repeated after a kill picks the same targets.
  std::vector<RECORD> fl, ml;
  for (RECORD r = 1; r <= newcount; r++)
    if (is_free_kind(t[r].use)) fl.push_back(r);
  for (size_t r = size_t{newcount} + 1; r < t.size(); r++)
    if (!is_free_kind(t[r].use) && t[r].use != U_CONFIG) ml.push_back(static_cast<RECORD>(r));
  UINT K = static_cast<UINT>(fl.size());
  if (K == 0) {
    report_line("no FREE RECORDs to pack\n");
    close(fd);
    return;
  }
  report_line("%u RECORDs will be moved\n", K);
  std::stable_sort(ml.begin(), ml.end(), [&](RECORD a, RECORD b) { return t[a].frame < t[b].frame; });
  size_t m = std::min(ml.size(), fl.size());
  fm_packstart();

  UINT data_moves = 0, header_moves = 0, map_moves = 0;
  time_t last = time(nullptr);
  UINT shown = 0;
  bool printed = false;
  int loaded = -1;
  for (size_t e = 0; e < m; e++) {
    RECORD s = ml[e], to = fl[e];
    UINT use = t[s].use;
    FRAME f = t[s].frame;
    if (use == U_HFRMMAP) {
      run.pack_map = to;
      map_moves++;
    } else if (use == U_HEADER) {
      UINT i = (f - 1) / FM_HDRFRAMES;
      map[i] = to;
      modified[i] = 1;
      header_moves++;
    } else {
      ckpack_read_rec(s, dbuf.bytes());
      write_rec(to, dbuf.bytes());
      int h = static_cast<int>((f - 1) / FM_HDRFRAMES);
      if (h != loaded) {
        if (loaded >= 0) slot_write(fd, static_cast<UINT>(loaded), hbuf.bytes());
        slot_read(fd, static_cast<UINT>(h), hbuf.bytes());
        loaded = h;
      }
      FHDR& x = reinterpret_cast<FHDR*>(hbuf.bytes())[(f - 1) % FM_HDRFRAMES];
      if (x.d.before == s) x.d.before = to;
      if (x.d.after == s) x.d.after = to;
      if (x.d.garbage == s) x.d.garbage = to;
      modified[h] = 1;
      data_moves++;
    }
    time_t now = time(nullptr);
    UINT pct = static_cast<UINT>(uint64_t{data_moves + header_moves + map_moves} * 100 / m);
    if (now != last && pct > shown) {
      report_line("\r%2u %% records", pct);
      shown = pct;
      last = now;
      printed = true;
    }
  }
  if (printed) report_line("\r100 %% records\n");
  report_line("\n%6u DATA-FRAME   RECORDs were moved\n", data_moves);
  report_line("%6u HEADER-FRAME RECORDs were moved\n", header_moves);
  report_line("%6u HDRFRAME MAP RECORDs were moved\n", map_moves);
  report_line("%6u FREE RECORDs were released\n", count - newcount);
  if (loaded >= 0) slot_write(fd, static_cast<UINT>(loaded), hbuf.bytes());

  // Moved data before the headers that name it, headers before the map that
  // names them: each on disk before what points at it.
  fm_flushfiles(0);
  for (UINT i = 0; i < H; i++) {
    if (!modified[i]) continue;
    slot_read(fd, i, hbuf.bytes());
    write_rec(map[i], hbuf.bytes());
  }
  if (run.pack_map != 0 && (header_moves != 0 || map_moves != 0)) {
    fm_flushfiles(0);
    write_rec(run.pack_map, map);
  }
  close(fd);
}
