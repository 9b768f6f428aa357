// Shared set-up of the record-file manager tests: a started manager, a
// private folder, databases made to measure, and I/O fault injection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"

struct DriveSpec {
  std::string folder;  // "." for the database's own folder
  UINT avail;
};

class FmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a new database "<dir>/<name>.N00" whose CONFIG has the given
  // drives (file 0 on drive 0) and state; `recordcount` records are taken
  // without writing (the file is sparse).
  std::string create(const std::string& name, const std::vector<DriveSpec>& drives, UINT dbstate = DB_INUSE,
                     UINT recordcount = 0);
  std::string create(UINT avail = 1000) { return create("acct", {{".", avail}}); }
  // Mounts `db` (no reclaim unless asked) and checks the result.
  void mount(const std::string& db, UINT reclaimf = 0);
  // A checkpoint end with checkpoint number `check`.
  void checkpoint(UINT check);
  // Reads the CONFIG record of a data file 0 from disk.
  std::vector<char> record_of(const std::string& path, RECORD phys);

  TempDir dir;
  memconfig mc{};
};

// 1 MiB filled with a pattern of the record number and a stamp.
std::vector<char> stamped(RECORD r, uint32_t stamp);
bool has_stamp(const std::vector<char>& buf, RECORD r, uint32_t stamp);
