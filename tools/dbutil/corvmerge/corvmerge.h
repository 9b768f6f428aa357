// corvmerge: administration of a database's snapshot tree while no server
// has the database mounted. One job per run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/pdata.h"


// Display flags of -v (and -t's table).
enum : UINT {
  CM_SNAP = 1,
  CM_PARENT = 2,
  CM_CHKPT = 4,
  CM_CUR = 8,
  CM_MARKS = 16,
  CM_TIME = 32,
  CM_SIZE = 64,
  CM_LOC = 128,
  CM_USER = 256,
  CM_Q0 = 512,
  CM_Q1 = 1024,
  CM_Q2 = 2048,
  CM_TEMP = 4096,
};
constexpr int CM_CURRENT_MARK = -4098;  // -m/-p/-s: the current snapshot is the source
constexpr UINT CM_QUICK = 4096;         // -m/-p/-s: extend database files quickly
constexpr int CM_FAIL = -1;             // exit status 255

struct CmArgs {
  char option = 0;
  int first_number = -1;
  int second_number = -1;
  UINT display_flags = 0;
  std::string file_or_text;
  std::string database;
};

// The whole program; returns its exit status.
int corvmerge_main(int argc, char** argv);
// The command line: 0 and the parsed record, or the run ends (usage text,
// -h) through the usage exit.
void cm_parse(int argc, char** argv, CmArgs& a);

// Jobs. Each returns the run's status; the TREE file must exist unless said.
int display_tree(UINT flags, UINT start);  // the tree open; closes it unwritten
int cm_create_tree();                      // -c
int cm_delete_branch(UINT major);          // -d
int cm_set_current(UINT major);            // -e
int cm_comment(UINT major, const std::string& text);  // -t
int cm_move_files(int major, const std::string& folder);  // -l (-1: every file)
int cm_renumber();                         // -r
int cm_rebuild_tree();                     // -u
int cm_write_text(const std::string& file);            // -g
int cm_read_text(const std::string& file, UINT choice);  // -w
// A snapshot number as text ("3", "3.2"), and its UPDATE file's name (a
// snapshot missing from the tree is fatal).
std::string cm_snapnum(SNAPNUM s);
std::string cm_updname(SNAPNUM s);
// The whole tree held in memory written back under the TREE file's hold.
int cm_tree_update();

// Merges (-m, -p, -s): the target resolved from the command line, then
// merge_snapshots; the run's status.
int cm_merge(const CmArgs& a);

// One record's worth of memory.
struct CmBuf {
  std::unique_ptr<uint64_t[]> p{new uint64_t[FM_RECSIZE / 8]};
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(p.get()); }
};

// An entry of a chain's record list: the database record, its physical
// record and the UPDATE file that holds it.
struct CmRecInfo {
  RECORD dbrec;
  UINT physrec;
  FSFILE* fp;
};
// The records the chain `files` (newest first) changed, ascending, each
// from the newest file holding it, the records free in the chain's CONFIG
// record left out. Failures are fatal. Lock 2 held.
std::vector<CmRecInfo> cm_create_updary(FSFILE* files, UINT count);

// Merge into the database (target 0) through the RECOVERY file; restartable.
// `files`: the chain from the source up to the topmost snapshot. 0 or -1.
int merge_into_database(FSFILE* files, UINT count, int share, bool quick);
