// The CONFIG record: creation values, validation at mount, and the
// record-file manager's in-memory copy with its SQL fields. Nothing here does
// I/O: the snapshot file system below uses this layout too.
#include "engine/fm/fconfig.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT FM_MUTEX = 3;

wdbconfig* fm_cnf;  // mounted database's record (mutex 3); null: none

// Runs with mutex 3 held by the caller. The getters dereference the result at once, so the null
// case relies on cor::error ending the call.
wdbconfig* need_config(const char* who) {
  if (!fm_cnf) cor::error("%s(): no CONFIG record\n", who);
  return fm_cnf;
}

// Formats the reason and yields the code in one statement for the checks below. A reason longer
// than `len` is cut, still terminated.
int refuse(char* why, size_t len, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, len, fmt, ap);
  va_end(ap);
  return FM_BADROOTS;
}

// Rounds up without adding to framecount first, which could wrap: 16384 frames give 1 range, 16385
// give 2. Zero needs its own case, since 0 - 1 would wrap to a huge count.
UINT header_ranges(UINT framecount) { return framecount ? (framecount - 1) / FM_HDRFRAMES + 1 : 0; }

}  // namespace

const char* fm_drivename_of(const wdbconfig* cnf, const DRIVE& drv) {
  // Comes first so that the length given to memchr cannot wrap below zero.
  if (drv.name >= FM_NAMES_LEN) return nullptr;
  const char* name = fm_names(cnf) + drv.name;
  if (!memchr(name, 0, FM_NAMES_LEN - drv.name)) return nullptr;
  return name;
}

const char* fm_drivename(const wdbconfig* cnf, UINT d) {
  // Both bounds count: drivecount is read from the record and may exceed the table if
  // fm_checkroots has not passed it.
  if (d >= FM_MAXDRIVES || d >= cnf->fcnf.drivecount) return nullptr;
  return fm_drivename_of(cnf, cnf->fcnf.drive[d]);
}

void fm_initconfig(wdbconfig* cnf, UINT created, UINT avail) {
  // Clears the whole 1 MiB, not just sizeof(wdbconfig). The zeros left standing matter: max_record
  // 0 means the default limit, and drive[0].name 0 points at the "." stored below.
  memset(cnf, 0, FM_RECSIZE);
  memconfig& m = cnf->mcnf;
  fileconfig& f = cnf->fcnf;
  m.check_time = created;
  memset(f.byte_order, FM_BYTEORDER, sizeof(f.byte_order));
  strcpy(f.revision, COR_REVISION);
  f.comp_id = FM_COMPID;
  f.serial_no = 1;
  f.created = created;
  f.dbstate = DB_CREATED;
  f.pagesize = FM_RECSIZE;
  f.jrnl_max = 102400;
  f.filecount = 1;
  f.drivecount = 1;
  f.drive[0].avail = avail;
  strcpy(fm_names(cnf), ".");
  f.endptr = 2;
}

int fm_checkconfig(wdbconfig* cnf) {
  fileconfig& f = cnf->fcnf;
  // Changes the caller's buffer even when a later test refuses the record.
  if (f.max_record == 0) f.max_record = FM_MAXRECORD;
  if (f.recordcount < f.numfrecs)
    cor::error("fm_mount(): FRS out-of-sync: NUMFRECS: %u RECORDCOUNT: %u\n", f.numfrecs, f.recordcount);
  // Tested before comp_id and pagesize, whose multi-byte values mean nothing in another byte
  // order.
  if (f.byte_order[0] != FM_BYTEORDER) return FM_BADBYTEORDER;
  if (f.comp_id != FM_COMPID || f.pagesize != FM_RECSIZE) return FM_BADFORMAT;
  if (f.dbstate == DB_BACKUP) return FM_ISBACKUP;
  if (f.filecount == 0 || f.filecount > FM_MAXFILES - 1) return FM_BADFILECOUNT;
  return 0;
}

int fm_checkroots(const wdbconfig* cnf, char* why, size_t len) {
  const fileconfig& f = cnf->fcnf;
  const memconfig& m = cnf->mcnf;
  if (f.drivecount == 0 || f.drivecount > FM_MAXDRIVES)
    return refuse(why, len, "drivecount %u is not 1 to %u", f.drivecount, FM_MAXDRIVES);
  for (UINT n = 0; n < f.filecount; n++)
    if (f.file[n].drive >= f.drivecount)
      return refuse(why, len, "file[%u].drive %u is not below drivecount %u", n, f.file[n].drive, f.drivecount);
  // Summed in 64 bits because thousands of 32-bit counts could wrap. The last file is left out, as
  // no file starts after it. Three files with 0x40000000 records used each pass: the third starts
  // at exactly 0x80000000, which is not past the limit.
  uint64_t start = 0;
  for (UINT n = 0; n + 1 < f.filecount; n++) {
    start += f.file[n].used;
    if (start > FM_MAXRECORD)
      return refuse(why, len, "file[%u].used %u puts the next file's start past %u records", n, f.file[n].used,
                    FM_MAXRECORD);
  }
  UINT limit = f.max_record ? f.max_record : FM_MAXRECORD;
  // recordcount is itself a valid record number, as the tests below accept it, so it must stay
  // strictly under the limit.
  if (f.recordcount >= limit) return refuse(why, len, "recordcount %u is not below max_record %u", f.recordcount, limit);
  struct {
    const char* name;
    RECORD r;
  } recs[] = {{"ixval", f.ixval}, {"pageval", f.pageval}, {"ixrec[0]", f.ixrec[0]}, {"hfrmmap[0]", m.hfrmmap[0]}};
  for (const auto& x : recs)
    if (x.r > f.recordcount)
      return refuse(why, len, "%s %u is beyond recordcount %u", x.name, x.r, f.recordcount);
  // 131072 ranges of 16384 frames allow 2147483648 frames; one more is refused. This also keeps
  // the loops of fm_checkhdrmap inside the map.
  if (header_ranges(m.framecount) > FM_MAXHDRS)
    return refuse(why, len, "framecount %u needs more than %u header frames", m.framecount, FM_MAXHDRS);
  if (m.framecount && m.hfrmmap[0] == 0) return refuse(why, len, "hfrmmap[0] is 0 while framecount is %u", m.framecount);
  // Frames are numbered from 1, so a value equal to framecount is valid, and 0 passes too.
  if (m.freehead > m.framecount)
    return refuse(why, len, "freehead %u is beyond framecount %u", m.freehead, m.framecount);
  for (UINT p = 0; p < 5; p++)
    if (m.poolheads[p] > m.framecount)
      return refuse(why, len, "poolheads[%u] %u is beyond framecount %u", p, m.poolheads[p], m.framecount);
  return 0;
}

// Reads all FM_MAPENTRIES entries, so `map` must be a full record. With framecount 20000, entries
// 0 and 1 must name records and entries from 2 on must be zero.
int fm_checkhdrmap(const wdbconfig* cnf, const RECORD* map, char* why, size_t len) {
  UINT ranges = header_ranges(cnf->mcnf.framecount);
  RECORD top = cnf->fcnf.recordcount;
  for (UINT r = 0; r < ranges; r++)
    if (map[r] == 0 || map[r] > top)
      return refuse(why, len, "header map entry %u (record %u) is not a record 1 to recordcount %u for framecount %u", r,
                    map[r], top, cnf->mcnf.framecount);
  for (UINT r = ranges; r < FM_MAPENTRIES; r++)
    if (map[r] != 0)
      return refuse(why, len, "header map entry %u (record %u) lies beyond framecount %u", r, map[r],
                    cnf->mcnf.framecount);
  return 0;
}

int fm_checkhdrframe(const wdbconfig* cnf, const RECORD* map, UINT range, const void* frame, char* why, size_t len) {
  const auto* bytes = static_cast<const unsigned char*>(frame);
  RECORD own = map[range];
  UINT first = range * FM_HDRFRAMES;
  // `range` must be below the number of ranges, or the subtraction wraps. With framecount 20000,
  // range 1 starts at 16384 and has 3616 entries in use.
  UINT entries = cnf->mcnf.framecount - first < FM_HDRFRAMES ? cnf->mcnf.framecount - first : FM_HDRFRAMES;
  bool zero = true;
  for (size_t i = 0; i < FM_RECSIZE && zero; i++) zero = bytes[i] == 0;
  if (zero)
    return refuse(why, len, "header frame %u (record %u) is all zeros while framecount is %u", range, own,
                  cnf->mcnf.framecount);
  // A database in use may hold header frames written after its CONFIG
  // record (records it took since, entries not yet committed): only one
  // dismounted cleanly is held to the rest.
  UINT state = cnf->fcnf.dbstate;
  if (state != DB_CLEAN && state != DB_CREATED) return 0;
  RECORD top = cnf->fcnf.recordcount;
  UINT ranges = header_ranges(cnf->mcnf.framecount);
  for (UINT e = 0; e < entries; e++) {
    const unsigned char* h = bytes + size_t{e} * FM_HDRENTRY;
    RECORD rec[2];
    memcpy(&rec[0], h + FM_HDRAFTER, sizeof(RECORD));
    memcpy(&rec[1], h + FM_HDRBEFORE, sizeof(RECORD));
    // Entry 0 of range 1 is frame 16385.
    UINT frame_no = first + e + 1;
    for (int k = 0; k < 2; k++) {
      RECORD r = rec[k];
      // Zero names no record, so there is nothing to compare.
      if (r == 0) continue;
      const char* field = k == 0 ? "after" : "before";
      if (r > top)
        return refuse(why, len, "header frame %u (record %u): frame %u has %s %u beyond recordcount %u", range, own,
                      frame_no, field, r, top);
      if (r == cnf->mcnf.hfrmmap[0])
        return refuse(why, len, "header frame %u (record %u): frame %u has %s %u, the header map's record", range, own,
                      frame_no, field, r);
      for (UINT q = 0; q < ranges; q++)
        if (r == map[q])
          return refuse(why, len, "header frame %u (record %u): frame %u has %s %u, the record of header frame %u",
                        range, own, frame_no, field, r, q);
    }
  }
  return 0;
}

void fm_set_config(wdbconfig* cnf) {
  CorMutexGuard g(FM_MUTEX);
  // Keeps the pointer, not a copy: the buffer must stay valid until another call replaces or
  // detaches it.
  fm_cnf = cnf;
}

// Takes no lock, since fm_setdbstate calls it with mutex 3 already held.
wdbconfig* fm_config() { return fm_cnf; }

UINT fm_getdbstate() {
  CorMutexGuard g(FM_MUTEX);
  // The guard covers both the lookup and the read, so the buffer cannot be detached between them.
  return need_config("fm_getdbstate")->fcnf.dbstate;
}

UINT fm_SQLidcase() {
  CorMutexGuard g(FM_MUTEX);
  return need_config("fm_SQLidcase")->fcnf.SQLidcase;
}

UINT fm_SQLcollation() {
  CorMutexGuard g(FM_MUTEX);
  return need_config("fm_SQLcollation")->fcnf.SQLcollate;
}
