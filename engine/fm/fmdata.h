// State of the record-file manager, shared by its units.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fs/pdata.h"

constexpr UINT FM_MUTEX = 3;      // FMDATA, the CONFIG buffer, the free records
constexpr UINT FM_TMPMUTEX = 4;   // temporary records
constexpr UINT FM_BKMUTEX = 5;    // backup file
constexpr UINT FM_IORWLOCK = 0;   // database writes, shared
constexpr UINT FM_MAXTMPREC = 4194304;

struct FMDATA {
  wdbconfig* cnf_buf;
  FSFD db_filedes[FM_MAXFILES];  // FS_BADFD: not open
  RECORD startrec[FM_MAXFILES];
  char dbname[FM_PATHLEN];
  char dbpath[FM_PATHLEN];
  UINT fm_mounted;
  UINT ixflag;
  UINT pageflag;
  UINT checkpointing;
  UINT numfrecs;
  UINT lowwater;
  UINT minixpage;
  RECORD ixrec[256];
  RECORD* fixpage;
  RECORD* frecpage;
  RECORD* chkpage;
  int tmpfiledes;
  RECORD tmpfilesiz;
  RECORD tmprecount;
  uint32_t* vtoc;
  int bk_filedes;
  char* bk_buf;
  wdbconfig* bk_cnf;
  char tmpname[FM_PATHLEN];  // the temporary-record file's name (unlinked at its open)
};

// The mapped state; null before fm_startup and after fm_shutdown.
extern FMDATA* fdata;

// Buffers, one mapping: CONFIG, index page, current page, checkpoint page,
// backup transfer, saved CONFIG (1 MiB each), then the temporary bitmap.
constexpr uint64_t FM_BUFLEN = 6815744;

// What does not live in the mapping: reset at every mount.
struct FmSide {
  UINT frs_cap = FM_FRS_CAPACITY;
  // Homes of the last committed checkpoint's free-record structure, and
  // those of them whose contents a reopen reads (never written before the
  // next commit).
  std::vector<RECORD> named;
  std::vector<RECORD> protect;
  // Records to free once the next checkpoint has committed.
  std::vector<RECORD> deferred;
  // recordcount of the CONFIG record that names the stored structure.
  RECORD stored_count = 0;
  void (*commit_hook)() = nullptr;
  // A write at the end of the database in flight without mutex 3: its record,
  // and whether a record past it has been written meanwhile (the failed
  // write may then not move the end onto a new file).
  bool end_inflight = false;
  RECORD end_rec = 0;
  bool end_passed = false;
};
FmSide& fm_side();

// Lock helpers: mutex 3 taken and given up by hand across physical writes.
inline wdbconfig* fm_cnf() { return fdata->cnf_buf; }
inline fileconfig& fm_fcnf() { return fdata->cnf_buf->fcnf; }

// fdevio internals.
// File number of record r (fatal above recordcount), FM_MAXFILES beyond the
// last file.
UINT fm_getfileno(RECORD r);
int fm_closetmpfile();
// The bytes written from record images so far (fm_commit_figures).
void fm_image_bytes(uint64_t* pages, uint64_t* whole);
// Folder-qualified name of data file n in `buf` (FM_PATHLEN); false when it
// does not fit or the drive is bad.
bool fm_datafile_name(char* buf, UINT filenum);
// Flushes data files from..filecount-1.
void fm_flushfiles(UINT from);

// ffree internals.
void fm_frs_commit();
// At dismount, under mutex 3 and read-write lock 0: stores what changed since
// the last commit (frees released after it), so that the CONFIG record about
// to be written agrees with the stored structure.
void fm_dismountFRS();
void fm_frs_reset();

// fconfigio internals, under mutex 3. At mount, once file 0 (path0, slot h0)
// is locked and its record 0 read into cnf: opens the side copy of CONFIG
// writes and, when a write it was made for left record 0 part old, part
// new, takes the new image as record 0 (written, flushed, and in cnf). 1 when it did, 0 when not, -1
// when that write failed. Nothing where records are not written in place.
int fm_config_side_open(const char* path0, FSFD h0, wdbconfig* cnf);
// At the end of a mount: the side copy is closed, and removed when empty.
void fm_config_side_close();
// The side copy's check sum of n bytes, continued from h (FM_SIDE_SUM_SEED
// to begin): its head holds that of the new bytes, then the old ones.
inline constexpr uint64_t FM_SIDE_SUM_SEED = 0xcbf29ce484222325ull;
uint64_t fm_config_side_sum(uint64_t h, const void* p, size_t n);
