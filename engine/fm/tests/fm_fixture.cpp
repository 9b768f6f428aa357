/*
 * Runs each test between a start and a shutdown of the manager, with retry waits stubbed out and
 * the fault hook installed but disarmed. Databases are made by writing a CONFIG record straight
 * into file 0, so a test must mount the returned path before using it. Records can be read back
 * from the file itself, past the manager.
 */
#include "engine/fm/tests/fm_fixture.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "engine/fs/pops.h"
#include "engine/tst/tmutex.h"

namespace {
void no_sleep(uint32_t) {}
}  // namespace

void FmTest::SetUp() {
  harness_start();
  ASSERT_EQ(fm_startup(), 1);
  fs_set_retry_sleep(no_sleep);
  iofault_disarm();
  fs_set_io_hook(iofault_hook);
}

void FmTest::TearDown() {
  // Disarmed first, so a plan that a test left armed cannot fire during the teardown's own I/O.
  iofault_disarm();
  fs_set_io_hook(nullptr);
  fs_set_retry_sleep(nullptr);
  if (fdata && fdata->fm_mounted) fm_crash();
  fm_set_commit_hook(nullptr);
  fm_set_frs_capacity(0);
  fm_shutdown();
}

std::string FmTest::create(const std::string& name, const std::vector<DriveSpec>& drives, UINT dbstate,
                           UINT recordcount) {
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  fm_initconfig(c, 1000, drives[0].avail);
  fileconfig& f = c->fcnf;
  f.drivecount = static_cast<UINT>(drives.size());
  char* names = fm_names(c);
  UINT off = 0;
  for (size_t d = 0; d < drives.size(); d++) {
    f.drive[d].avail = drives[d].avail;
    f.drive[d].name = off;
    strcpy(names + off, drives[d].folder.c_str());
    // The extra byte keeps each terminating NUL: folders "." and "/a" start at 0 and 2, and endptr
    // becomes 5.
    off += static_cast<UINT>(drives[d].folder.size()) + 1;
  }
  f.tmpfdrive.avail = 1000;
  f.tmpfdrive.name = 0;
  f.bkupdrive.name = 0;
  f.jrnldrive.name = 0;
  f.endptr = off;
  f.nextdrive = drives.size() > 1 ? 1 : 0;
  f.dbstate = dbstate;
  f.recordcount = recordcount;
  f.file[0].used = recordcount + 1;
  std::string path = dir.file(name + ".N00");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, c, FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  if (recordcount) {
    // With recordcount 4 the file becomes five records long, as CONFIG takes position 0.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(recordcount + 1) * FM_RECSIZE), 0);
  }
  close(fd);
  return path;
}

void FmTest::mount(const std::string& db, UINT reclaimf) { ASSERT_EQ(fm_mount(db.c_str(), &mc, reclaimf), 0); }

void FmTest::checkpoint(UINT check) {
  mc.check = check;
  fm_endcheckpoint(&mc);
}

std::vector<char> FmTest::record_of(const std::string& path, RECORD phys) {
  std::vector<char> b(FM_RECSIZE);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  ssize_t n = pread(fd, b.data(), FM_RECSIZE, static_cast<off_t>(phys) * FM_RECSIZE);
  close(fd);
  // A short read gives an empty vector, which has_stamp rejects.
  if (n != static_cast<ssize_t>(FM_RECSIZE)) return {};
  return b;
}

std::vector<char> stamped(RECORD r, uint32_t stamp) {
  // Fill bytes can coincide: record 2 with stamp 10 and record 3 with stamp 3 both give 24, so the
  // exact values at both ends tell them apart.
  std::vector<char> b(FM_RECSIZE, static_cast<char>(r * 7 + stamp));
  memcpy(b.data(), &r, 4);
  memcpy(b.data() + 4, &stamp, 4);
  memcpy(b.data() + FM_RECSIZE - 8, &r, 4);
  memcpy(b.data() + FM_RECSIZE - 4, &stamp, 4);
  return b;
}

bool has_stamp(const std::vector<char>& buf, RECORD r, uint32_t stamp) { return buf == stamped(r, stamp); }
