// corvconfig: the console editor of a database's CONFIG record, and the
// creator of new databases from the seed database of the support folder.
// It edits its own copy of the record and never mounts the database.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"

constexpr UINT CC_NAMES_MAX = 1005596;       // highest endptr the name area takes
constexpr UINT CC_TMPF_MAX = 4194304;        // tempfile limit, and "no limit"
constexpr UINT CC_DEFAULT_LIMIT = 100;       // record limit without a seed
constexpr UINT CC_SEED_DRIVE_AVAIL = 1048576;  // records per data file in the seed
constexpr UINT CC_NSTRINGS = FM_MAXDRIVES + 3;  // drives 0-31, backup, journal, tempfile
constexpr UINT CC_JRNL = 0xFFFFFFFF;
constexpr UINT CC_BKUP = 0xFFFFFFFE;
constexpr UINT CC_TMPF = 0xFFFFFFFD;
constexpr const char* CC_SEED_NAME = "corvdb";

// The program's state: one run of the editor.
struct CcState {
  std::vector<uint64_t> mem = std::vector<uint64_t>(FM_RECSIZE / 8);  // the CONFIG buffer
  std::string dbfile = "db.n00";
  std::string dbbase = "db";
  UINT limit = 0;  // L: what block counts are checked against
  bool newdb = true;
  bool modified = false;
  bool written = false;
  bool limits_changed = false;
  bool seed_loaded = false;
  UINT seed_check = 0;
  UINT seed_framecount = 0;
  UINT seed_used0 = 0;
  int seed_fd = -1;
  FILE* in = stdin;

  wdbconfig* cnf() { return reinterpret_cast<wdbconfig*>(mem.data()); }
  void mark_modified() {
    modified = true;
    written = false;
  }
};

// Name area: the 35 strings of drives 0-31, the backup, journal and tempfile
// drive, each at its drive's `name` offset; `d` is 0-31 or CC_JRNL, CC_BKUP,
// CC_TMPF. A record laid out otherwise (several drives sharing one string)
// is first brought into that order by cc_layout_names.
DRIVE* cc_drive(wdbconfig* cnf, UINT d);
const char* cc_path(const wdbconfig* cnf, UINT d);
void cc_layout_names(wdbconfig* cnf);
// 0, or -1 (nothing changed) when the area would pass CC_NAMES_MAX.
int set_config_string(wdbconfig* cnf, const char* text, UINT d);
int set_tmpdir_string(wdbconfig* cnf, const char* text);

void default_config(CcState& st, time_t now);
int read_current_config(CcState& st);
int copy_seed_database(CcState& st);
// Sets the file and base name from a name the user gave; false when it does
// not fit.
bool cc_set_names(CcState& st, const char* name);

// Answers: one line of at most 1024 characters. read_answer is false at the
// end of input; usr_fgets makes that fatal.
bool read_answer(CcState& st, char* buf);
void usr_fgets(CcState& st, char* buf);
constexpr size_t CC_ANSWER = 1026;

void cc_report(CcState& st);
void cc_write(CcState& st);
int check_no_snapshots(const CcState& st);

// The whole program; returns its exit status.
int corvconfig_main(int argc, char** argv);

// The seed database's record (the whole 1 MiB buffer): a new database of one
// data file on drive "." and no frames, created at time 0.
void cc_seed_record(wdbconfig* cnf);
