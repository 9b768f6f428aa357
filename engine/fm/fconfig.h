// The CONFIG record: record 0 of a database, the first 1 MiB of data file 0.
// `wdbconfig` sits at offset 0 of the record; the rest of the record is the
// name area of the drive folders. Integers are unsigned 32-bit little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the CONFIG record is stored in host order, which must be little-endian");

using UINT = uint32_t;
using RECORD = uint32_t;
using FRAME = uint32_t;

constexpr UINT FM_RECSIZE = 1048576;
constexpr UINT FM_COMPID = 30;
constexpr UINT FM_COMPID_OLD = 29;  // format with 256 file entries
constexpr UINT FM_MAXFILES = 4096;
constexpr UINT FM_MAXDRIVES = 32;
constexpr UINT FM_MAXRECORD = 0x80000000u;  // what max_record 0 stands for
constexpr uint8_t FM_BYTEORDER = 0xE4;

// dbstate
enum : UINT { DB_CLEAN = 0, DB_INUSE = 1, DB_CREATED = 2, DB_BACKUP = 3, DB_RESTORED = 4 };

// Refusals of the CONFIG record at mount.
constexpr int FM_BADFILECOUNT = -1003;
constexpr int FM_BADBYTEORDER = -1006;
constexpr int FM_BADFORMAT = -1007;
constexpr int FM_ISBACKUP = -1008;
// A count, or a record or frame number, of the CONFIG record or of the header
// map that cannot be right (the message names the field).
constexpr int FM_BADROOTS = -1010;

// The header map: one 1 MiB record (named by hfrmmap[0]) of header-frame
// records, one per range of FM_HDRFRAMES frames.
constexpr UINT FM_HDRFRAMES = 16384;
constexpr UINT FM_MAXHDRS = 131072;
constexpr UINT FM_MAPENTRIES = FM_RECSIZE / sizeof(RECORD);

struct DBFILE {
  UINT drive;  // index into drive[]
  UINT used;   // records the file holds
};
static_assert(sizeof(DBFILE) == 8);

struct DRIVE {
  UINT avail;  // records one data file on this drive may hold
  UINT type;   // bit 0: full, receives no new file
  UINT name;   // offset of the folder name in names
};
static_assert(sizeof(DRIVE) == 12);
constexpr UINT DRIVE_FULL = 1;

// Page manager's persistent roots.
struct memconfig {
  UINT framecount;
  FRAME freehead;
  UINT check;
  RECORD hfrmmap[2048];
  FRAME poolheads[5];
  UINT pdb[5][16];
  UINT check_time;
  UINT check_count;
};
static_assert(sizeof(memconfig) == 8552);

struct fileconfig {
  uint8_t byte_order[4];
  char revision[16];
  UINT comp_id;
  UINT serial_no;
  UINT created;
  UINT dbstate;
  UINT SQLidcase;
  UINT pagesize;
  UINT max_record;
  UINT reserved;
  UINT SQLcollate;
  UINT unused[12];
  UINT endptr;
  UINT journaling;
  UINT jrnl_max;
  UINT curr_size;
  char init_jrnl[32];
  char curr_jrnl[32];
  UINT filecount;
  UINT drivecount;
  UINT nextdrive;
  RECORD ixval;
  RECORD pageval;
  RECORD recordcount;
  UINT numfrecs;
  RECORD ixrec[256];
  DBFILE file[FM_MAXFILES];
  DRIVE drive[FM_MAXDRIVES];
  DRIVE jrnldrive;
  DRIVE bkupdrive;
  DRIVE tmpfdrive;
  char names[4];  // the name area runs on to the end of the record
};

struct wdbconfig {
  memconfig mcnf;
  fileconfig fcnf;
};

#define FM_AT(field, off) static_assert(offsetof(wdbconfig, field) == (off))
FM_AT(mcnf.hfrmmap, 12);
FM_AT(mcnf.poolheads, 8204);
FM_AT(mcnf.pdb, 8224);
FM_AT(mcnf.check_time, 8544);
FM_AT(fcnf.byte_order, 8552);
FM_AT(fcnf.revision, 8556);
FM_AT(fcnf.comp_id, 8572);
FM_AT(fcnf.dbstate, 8584);
FM_AT(fcnf.SQLidcase, 8588);
FM_AT(fcnf.pagesize, 8592);
FM_AT(fcnf.max_record, 8596);
FM_AT(fcnf.SQLcollate, 8604);
FM_AT(fcnf.unused, 8608);
FM_AT(fcnf.endptr, 8656);
FM_AT(fcnf.jrnl_max, 8664);
FM_AT(fcnf.init_jrnl, 8672);
FM_AT(fcnf.curr_jrnl, 8704);
FM_AT(fcnf.filecount, 8736);
FM_AT(fcnf.recordcount, 8756);
FM_AT(fcnf.numfrecs, 8760);
FM_AT(fcnf.ixrec, 8764);
FM_AT(fcnf.file, 9788);
FM_AT(fcnf.drive, 42556);
FM_AT(fcnf.jrnldrive, 42940);
FM_AT(fcnf.bkupdrive, 42952);
FM_AT(fcnf.tmpfdrive, 42964);
FM_AT(fcnf.names, 42976);
#undef FM_AT
static_assert(sizeof(wdbconfig) == 42980);

constexpr size_t FM_NAMES_OFF = offsetof(wdbconfig, fcnf.names);
constexpr size_t FM_NAMES_LEN = FM_RECSIZE - FM_NAMES_OFF;

// The name area of a CONFIG record that fills a whole 1 MiB buffer.
inline char* fm_names(wdbconfig* cnf) { return reinterpret_cast<char*>(cnf) + FM_NAMES_OFF; }
inline const char* fm_names(const wdbconfig* cnf) {
  return reinterpret_cast<const char*>(cnf) + FM_NAMES_OFF;
}

// Folder name of drive d, or null when d is not a drive of the record or its
// name does not lie (terminated) inside the name area.
const char* fm_drivename(const wdbconfig* cnf, UINT d);
const char* fm_drivename_of(const wdbconfig* cnf, const DRIVE& drv);

// A new database's record (the whole 1 MiB buffer): one data file on one
// drive whose folder is "." (the database's own folder), each file of that
// drive holding up to `avail` records; state "created, never mounted".
void fm_initconfig(wdbconfig* cnf, UINT created, UINT avail);

// Checks a record read at mount: max_record 0 becomes 0x80000000, then 0 or
// one of the refusals above. Free records beyond the record count are fatal.
int fm_checkconfig(wdbconfig* cnf);

// Checks the roots of a record that passed fm_checkconfig: counts of files
// and drives within their tables, record numbers within recordcount, which
// must lie below max_record, frame numbers within framecount, framecount
// within the header map. 0, or FM_BADROOTS with the reason in `why`.
int fm_checkroots(const wdbconfig* cnf, char* why, size_t len);
// Checks the header map (FM_MAPENTRIES records) of a record that passed
// fm_checkroots: one non-zero record up to recordcount for each range of
// frames, zeros after them. 0, or FM_BADROOTS with the reason in `why`.
int fm_checkhdrmap(const wdbconfig* cnf, const RECORD* map, char* why, size_t len);
// A header frame's entries as the page manager stores them: 64 bytes a
// frame (frame f of range (f - 1) / FM_HDRFRAMES at entry (f - 1) %
// FM_HDRFRAMES), its records `after` and `before` at these offsets.
constexpr size_t FM_HDRENTRY = 64;
constexpr size_t FM_HDRAFTER = 4;
constexpr size_t FM_HDRBEFORE = 8;
// Checks header frame `range` (1 MiB at `frame`) of a header map that passed
// fm_checkhdrmap: never all zeros; in a database dismounted cleanly (or
// created) no entry's `after` or `before` lies beyond recordcount or names
// the header map's record or a header frame's. 0, or FM_BADROOTS with the
// reason in `why`.
int fm_checkhdrframe(const wdbconfig* cnf, const RECORD* map, UINT range, const void* frame, char* why, size_t len);

// The record-file manager's CONFIG buffer (1 MiB, guarded by mutex 3). Mount
// hands it over; null detaches it.
void fm_set_config(wdbconfig* cnf);
wdbconfig* fm_config();

// Writes the CONFIG buffer as record 0 of data file 0 and flushes it. The
// caller holds mutex 3 and read-write lock 0 shared. Write errors are fatal.
void fm_writeconfig();
// The same after every data file is flushed (fm_flushfiles(0)): the CONFIG
// record commits what they hold. The side copy is written and synced on a
// thread of its own meanwhile, so one sync's wait goes.
void fm_flush_and_writeconfig();

// State and SQL fields of the CONFIG buffer (mutex 3).
UINT fm_getdbstate();
void fm_setdbstate(UINT state);
UINT fm_SQLidcase();
UINT fm_SQLcollation();
