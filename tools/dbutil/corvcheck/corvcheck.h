// corvcheck: the offline checker of a dismounted database's records, frames
// and vectors, and its reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"

using UINT = uint32_t;

enum : UINT { CK_RECORD = 1, CK_FRAME = 2, CK_VECTOR = 4 };       // check levels
enum : UINT { CK_DR = 1, CK_DF = 2, CK_DV = 4 };                  // reports

// The run's state: set by the command line, counted by the checks.
struct CkRun {
  UINT level = 0;
  UINT reports = 0;
  bool cont = false;
  bool pack = false;
  bool snapflag = false;
  UINT snapshot = 0xFFFFFFFF;
  UINT errors = 0;
  UINT warnings = 0;
  UINT vectors = 0;
  int first_status = 0;  // with -c, the status the run ends with
  std::string name;
  std::string root;
  std::string snapfile;  // -s: the snapshot's UPDATE file
  RECORD* hfrmmap = nullptr;  // 1 MiB, entry i names header frame i's record
  // A packing ends the mount with its new record count and header map
  // instead of closing it unwritten.
  bool pack_end = false;
  RECORD pack_count = 0;
  RECORD pack_map = 0;
};
CkRun& ck_run();

// The whole program; returns its exit status.
int corvcheck_main(int argc, char** argv);

void report_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// End the run with `status` unless -c is given; 9 to 12 end it always.
void report_error(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void report_fatal(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void ck_exit(int status);

// Record uses, as the record check finds them and the packing reads them.
enum : UINT { U_ORPHAN, U_CONFIG, U_HFRMMAP, U_HEADER, U_BEFORE, U_AFTER, U_BEFAFT, U_PENDING, U_IXREC, U_IXPAGE, U_FREE };
struct CkUse {
  UINT use, frame;
};

// One record's worth of memory.
struct CkBuf {
  std::unique_ptr<uint64_t[]> p{new uint64_t[FM_RECSIZE / 8]};
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(p.get()); }
};

// The checks of a mounted database.
void ck_record_check();
void ck_frame_check();  // also the vector check when its level is set
UINT ck_header_count();

// Moves every record in use above the new end into free records below it;
// `uses` covers records 0 to recordcount, `newcount` is recordcount less
// the free-record set. Writes only records the mounted CONFIG record calls
// free; the new layout is committed by the end of the run (`pack_end`).
void pack_free_records(const std::vector<CkUse>& uses, RECORD newcount);

// Marks the free-record set in `t` (records 0 to recordcount); the number
// of index, page and free entries walked.
UINT ck_walk_free_records(std::vector<CkUse>& t);

// The snapshot road (-s). The lookup of the snapshot in the TREE file and
// its UPDATE file (false: reported, statuses 2, 6, 7, 8); the snapshot layer
// set up for the mount (0, or the layer's error); the end of a snapshot
// mount, which leaves no TEMPORARY file or host entry; the record report's
// mark ('*': the record lies in the snapshot's layers).
bool ck_snapshot_lookup();
int ck_snapshot_use();
void ck_snapshot_end_mount();
char ck_snapshot_mark(RECORD r);
// Snapshot packing: the physical records to drop are found while mounted,
// the file is rewritten after the dismount (the mount holds it open).
void ck_snapshot_find_free();
void ck_snapshot_pack();

// The demonstration database's vectors, made in a mounted database through
// the page manager: a compound root at frame 2 offset 0 with a map, a byte
// vector and a compound child, that one with a bit vector and a large map.
struct CkDemoVector {
  UINT frame, offset, type, esz, length;
};
void ck_demo_fill(std::vector<CkDemoVector>& made);
