#include "engine/fs/pops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/tst/harness/iofault.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tnt.h"

namespace pops_test {
namespace {

std::vector<uint32_t> slept;
void record_sleep(uint32_t s) { slept.push_back(s); }

TEST_F(FsTest, StartupMapsTheStateBlock) {
  uint64_t before = cor_mapmem_total();
  fs_shutdown();
  EXPECT_EQ(fsdata, nullptr);
  EXPECT_EQ(cor_mapmem_total(), before - FSDATA_LEN);
  ASSERT_EQ(fs_startup(), 1);
  EXPECT_EQ(cor_mapmem_total(), before);
  EXPECT_EQ(fsdata->fs_major, FS_NOSNAP);
  EXPECT_EQ(fsdata->fs_minor, FS_NOMINOR);
  EXPECT_EQ(fsdata->treefd, -1);
  EXPECT_EQ(fsdata->masterfd, -1);
  EXPECT_EQ(fsdata->fdary[4095], FS_NOFILE);
  SNAPNUM v = 7;
  fs_getversion(&v);
  EXPECT_EQ(v, 0u);
}

TEST_F(FsTest, SettingsByMode) {
  FSENV e{};
  e.mode = 6;
  e.dio = 1;
  e.master = 1;
  EXPECT_EQ(fs_init(&e), -1);
  EXPECT_EQ(fsdata->fs_directf, 1u);
  EXPECT_EQ(fsdata->fs_mode, 0u);
  EXPECT_EQ(fsdata->master, 0u);

  e = FSENV{};
  EXPECT_EQ(fs_init(&e), 0);  // mode 0 takes only the direct flag
  EXPECT_EQ(fsdata->fs_directf, 0u);

  e.mode = 5;
  e.master = 0;
  strcpy(e.NFSlockpath, "/nfs/lock");
  memset(e.tfpath, 't', sizeof(e.tfpath));  // unterminated: not taken
  EXPECT_EQ(fs_init(&e), 0);
  EXPECT_EQ(fsdata->fs_mode, 4u);
  EXPECT_STREQ(fsdata->nfslockpath, "/nfs/lock");
  EXPECT_EQ(fsdata->fsenvback.mode, 5u);
  EXPECT_STREQ(fsdata->tmpf_name, "");

}

TEST(FsLimits, TemporaryFileLimitIsAShareOfTheDatabase) {
  struct Case {
    UINT records, mtfr, mtfs, limit;
  } cases[] = {{1000, 50, 0, 500},
               {1000, 50, 0x90000000u, 0x80000000u},
               {0, 50, 0, 0},
               {1000, 50, 77, 77},
               {1000, 0, 0, 0},
               {100000000, 50, 0, 50000000},        // the product passes 32 bits
               {4000000000u, 200, 0, 0x80000000u}};  // capped
  for (const auto& c : cases) {
    FSENV e{};
    e.mtfr = c.mtfr;
    e.mtfs = c.mtfs;
    EXPECT_EQ(fs_maxrecord(&e, c.records), c.limit) << c.records << " " << c.mtfr << " " << c.mtfs;
  }
}

TEST_F(FsTest, MountReadsTheConfigRecord) {
  std::string db = make_db(dir, "sales", 12, 0, [](wdbconfig* c) { c->fcnf.SQLcollate = 9; });
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  EXPECT_EQ(fs_cnf()->fcnf.SQLcollate, 9u);
  EXPECT_EQ(fs_recordcount(), 12u);
  EXPECT_EQ(fs_pagesize(), FM_RECSIZE);
  EXPECT_EQ(fs_freecount(), 0u);
  EXPECT_STREQ(fsdata->dbname, "sales");
  EXPECT_EQ(std::string(fsdata->dbpath), dir.path());
  EXPECT_EQ(fsdata->fs_snapshot_set, 1u);
  EXPECT_EQ(fsdata->fs_directf, 0u);
  fs_dismount();
  EXPECT_EQ(fsdata->fs_snapshot_set, 0u);

  // Direct I/O beyond 131072 records.
  for (UINT rc : {131072u, 131073u}) {
    std::string big = make_db(dir, ("big" + std::to_string(rc)).c_str(), rc);
    ASSERT_EQ(fs_mount(big.c_str()), 0);
    EXPECT_EQ(fsdata->fs_directf, rc > 131072 ? 1u : 0u);
    fs_dismount();
  }
  // Missing or short record 0.
  EXPECT_EQ(fs_mount(dir.file("none.N00").c_str()), FS_ERR_MOUNT);
  fs_dismount();
  ASSERT_EQ(truncate(db.c_str(), 4096), 0);
  EXPECT_EQ(fs_mount(db.c_str()), FS_ERR_MOUNT);
  fs_dismount();
}

TEST_F(FsTest, SelectedSnapshotNamesTheDatabase) {
  std::string db = make_db(dir, "picked", 2);
  EXPECT_EQ(fs_use_snapshot(db.c_str(), 0, 0), 0);
  EXPECT_STREQ(fsdata->dbname, "picked");
  EXPECT_EQ(fsdata->fs_snapshot_set, 1u);
  // The mount keeps the selection's names.
  strcpy(fsdata->dbname, "kept");
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  EXPECT_STREQ(fsdata->dbname, "kept");
  EXPECT_EQ(fs_recordcount(), 2u);
  fs_dismount();
  fs_crash();
  EXPECT_EQ(fsdata->fs_crashf, 1u);
}

TEST_F(FsTest, TreeWithSnapshotsRefusesMode0) {
  std::string db = make_db(dir, "snap", 1);
  for (uint8_t count : {1, 2}) {
    std::ofstream(dir.file("snap.tree"), std::ios::binary) << static_cast<char>(count) << std::string(3, '\0');
    EXPECT_EQ(fs_mount(db.c_str()), count > 1 ? FS_ERR_MOUNT : 0);
    fs_dismount();
  }
}

TEST_F(FsTest, OldFormatIsConvertedAtMount) {
  std::string db = make_db(dir, "old", 3, 0, [](wdbconfig* c) {
    // Format 29: the drive table, the special drives and the names follow
    // file entry 255.
    auto* base = reinterpret_cast<char*>(c);
    size_t old_drive = offsetof(wdbconfig, fcnf.file) + 256 * 8;
    DRIVE d[35] = {};
    d[0] = {64, 0, 0};
    d[1] = {32, 1, 2};
    d[34] = {5, 0, 0};  // tmpfdrive
    memset(base + offsetof(wdbconfig, fcnf.drive), 0, FM_RECSIZE - offsetof(wdbconfig, fcnf.drive));
    memcpy(base + old_drive, d, sizeof(d));
    memcpy(base + old_drive + 420, ".\0/d2", 6);
    c->fcnf.endptr = 6;
    c->fcnf.drivecount = 2;
    c->fcnf.comp_id = 29;
    c->fcnf.max_record = 5;
  });
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  wdbconfig* c = fs_cnf();
  EXPECT_EQ(c->fcnf.comp_id, 30u);
  EXPECT_EQ(c->fcnf.max_record, 0x80000000u);
  EXPECT_EQ(c->fcnf.drive[1].avail, 32u);
  EXPECT_EQ(c->fcnf.drive[1].type, 1u);
  EXPECT_EQ(c->fcnf.tmpfdrive.avail, 5u);
  EXPECT_STREQ(fm_drivename(c, 1), "/d2");
  EXPECT_STREQ(fm_drivename(c, 0), ".");
  EXPECT_EQ(c->fcnf.file[256].drive, 0u);  // vacated entries are clean
  EXPECT_EQ(c->fcnf.file[256].used, 0u);
  fs_dismount();
}

class DataFiles : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    db = make_db(dir, "sales", 3, 2);
    ASSERT_EQ(fs_mount(db.c_str()), 0);
    ASSERT_EQ(fs_open(db.c_str()), 0u);
  }
  void TearDown() override {
    for (FSFD n = 0; n < 4; n++) fs_close(n);
    fs_dismount();
    FsTest::TearDown();
  }
  std::string db;
};

TEST_F(DataFiles, ReadWriteAndStartRecords) {
  std::vector<char> buf(FM_RECSIZE);
  ASSERT_EQ(fs_read(0, 2, buf.data()), 0);
  EXPECT_EQ(buf, record_of('b'));
  auto rec = record_of('Q');
  rec[17] = 'x';
  ASSERT_EQ(fs_write(0, 1, rec.data()), 0);
  ASSERT_EQ(fs_read(0, 1, buf.data()), 0);
  EXPECT_EQ(buf, rec);
  std::string disk = read_file(db);
  EXPECT_EQ(disk.substr(FM_RECSIZE, FM_RECSIZE), std::string(rec.begin(), rec.end()));

  // A second data file is created and starts after the first one's records.
  std::string f1 = dir.file("sales.N01");
  EXPECT_EQ(fs_open(f1.c_str()), FS_BADFD);  // opens never create unless asked
  EXPECT_EQ(fs_getfilesize(f1.c_str()), -1);
  fs_set_io_hook(iofault_hook);
  iofault_arm(IoPlan{}, true);
  ASSERT_EQ(fs_open(f1.c_str(), true), 1u);
  // The new file's folder reaches the disk before the file is used.
  ASSERT_EQ(iofault_log().size(), 1u);
  EXPECT_EQ(iofault_log()[0].op, IOF_SYNCDIR);
  EXPECT_EQ(fsdata->startrec[1], 3u);
  EXPECT_EQ(fs_getfilesize(f1.c_str()), 0);
  ASSERT_EQ(fs_write(1, 4, rec.data()), 0);
  EXPECT_EQ(fs_getfilesize(f1.c_str()), 5 * int64_t{FM_RECSIZE});
  iofault_arm(IoPlan{}, true);
  fs_dbflush(1);
  fs_flush();  // mode 0 keeps no snapshot layers: nothing more to force
  ASSERT_EQ(iofault_log().size(), 1u);
  EXPECT_EQ(iofault_log()[0].op, IOF_FLUSH);
  EXPECT_EQ(iofault_log()[0].fd, fsdata->fdary[1]);
  iofault_disarm();
  fs_set_io_hook(nullptr);

  // Closing frees the lowest slot for the next open.
  fs_close(0);
  EXPECT_EQ(fs_open(db.c_str()), 0u);
  EXPECT_EQ(fs_open(dir.file("nodir/x.N02").c_str()), FS_BADFD);

  // Truncation cuts the file and forgets later start records.
  EXPECT_EQ(fs_truncate(0, 2), 0);
  EXPECT_EQ(fs_getfilesize(db.c_str()), 2 * int64_t{FM_RECSIZE});
  EXPECT_EQ(fsdata->startrec[1], 0u);
  EXPECT_EQ(fs_truncate(4096, 2), 1);
}

// Writes of some pages of a record leave the others as the file holds them
// (pages a gap of at most FS_PAGE_GAP apart go in one transfer, the gap's
// from the buffer); a whole record written past the kernel's cache reads
// back as written, aligned or not, with a hook or without.
TEST_F(DataFiles, PagesAndUncachedWritesStoreTheirBytes) {
  constexpr size_t kPage = FM_RECSIZE / FS_RECPAGES;
  auto* buf = static_cast<char*>(aligned_alloc(kPage, FM_RECSIZE + kPage));
  ASSERT_NE(buf, nullptr);
  const auto q = record_of('q');
  memcpy(buf, q.data(), FM_RECSIZE);
  ASSERT_EQ(fs_write_uncached(0, 1, buf), 0);
  std::vector<char> back(FM_RECSIZE);
  ASSERT_EQ(fs_read(0, 1, back.data()), 0);
  EXPECT_EQ(back, q);

  memset(buf, 'z', FM_RECSIZE + kPage);  // every page differs from the file's
  uint64_t pages[FS_RECPAGES / 64] = {};
  for (size_t p : {size_t{3}, size_t{3 + FS_PAGE_GAP + 1}, size_t{200}, size_t{255}}) pages[p / 64] |= uint64_t{1} << (p % 64);
  fs_set_io_hook(iofault_hook);
  iofault_arm(IoPlan{}, true);
  ASSERT_EQ(fs_write_pages(0, 1, buf, pages), 0);
  std::vector<std::pair<int64_t, size_t>> writes;
  for (const IoEvent& e : iofault_log())
    if (e.op == IOF_WRITE) writes.emplace_back(e.offset - int64_t{FM_RECSIZE}, e.nbytes);
  const std::vector<std::pair<int64_t, size_t>> want = {
      {3 * kPage, (FS_PAGE_GAP + 2) * kPage}, {200 * kPage, kPage}, {255 * kPage, kPage}};
  EXPECT_EQ(writes, want);
  // With a hook the uncached write goes the usual way, which the hook sees.
  iofault_arm(IoPlan{}, true);
  ASSERT_EQ(fs_write_uncached(0, 2, buf + 1), 0);
  EXPECT_EQ(iofault_log().size(), 1u);
  iofault_disarm();
  fs_set_io_hook(nullptr);

  ASSERT_EQ(fs_read(0, 1, back.data()), 0);
  for (size_t p = 0; p < FS_RECPAGES; p++) {
    const bool written = (p >= 3 && p <= 3 + FS_PAGE_GAP + 1) || p == 200 || p == 255;
    EXPECT_EQ(memcmp(back.data() + p * kPage, (written ? buf : q.data()) + p * kPage, kPage), 0) << "page " << p;
  }
  ASSERT_EQ(fs_read(0, 2, back.data()), 0);
  EXPECT_EQ(memcmp(back.data(), buf + 1, FM_RECSIZE), 0);
  free(buf);
}

TEST_F(DataFiles, FailedFlushIsFatal) {
  fs_dbflush(0);
  IoPlan plan;
  plan.op = IOF_FLUSH;
  plan.at = 1;
  plan.fault = IoFault::eio;
  EXPECT_FATAL(
      {
        fs_set_io_hook(iofault_hook);
        iofault_arm(plan);
        fs_dbflush(0);
      },
      "fs_dbflush\\(\\): fsync error: 5");
  // With a hook that only watches, the real fsync runs and its failure counts
  // too: a pipe cannot be synced (EINVAL).
  EXPECT_FATAL(
      {
        int p[2];
        if (pipe(p) != 0) _exit(3);
        fs_set_io_hook(iofault_hook);
        iofault_arm(IoPlan{}, true);
        fsdata->fdary[0] = p[0];
        fs_dbflush(0);
      },
      "fs_dbflush\\(\\): fsync error: 22");
}

TEST_F(DataFiles, OpenDataFilesCountForSharing) {
  // Data file 0 is open for writing: it cannot be removed or read by an open
  // that refuses writers.
  EXPECT_EQ(fs_remove(db.c_str()), 0);
  EXPECT_EQ(fs_accessfile(db.c_str(), 1), 0);
  EXPECT_EQ(fs_accessfile(db.c_str(), 2), 0);
  EXPECT_EQ(fs_getfilesize(db.c_str()), 3 * int64_t{FM_RECSIZE});
  // An exclusive open keeps a data file from being opened.
  std::string f1 = dir.file("sales.N01");
  int x = fs_openlock(f1.c_str(), 2, 1, 0);
  ASSERT_GE(x, 0);
  EXPECT_EQ(fs_open(f1.c_str()), FS_BADFD);
  fs_closelock(x);
  EXPECT_EQ(fs_open(f1.c_str()), 1u);
}

TEST_F(DataFiles, WholeFileLockIsExclusiveInMode0) {
  EXPECT_EQ(fs_lock_file(0), 0);
  int other = open(db.c_str(), O_RDONLY);
  EXPECT_EQ(cor_flock_nt(other, 0), COR_FLOCK_FAILED);
  close(other);
  EXPECT_EQ(fs_accessfile(db.c_str(), 2), 0);
  EXPECT_EQ(fs_lock_file(9), COR_FLOCK_FAILED);  // empty slot
}

TEST_F(DataFiles, FailedTransfersRetryWithGrowingPauses) {
  fs_set_retry_sleep(record_sleep);
  std::vector<char> buf(FM_RECSIZE);
  slept.clear();
  // Beyond the end of the file: every attempt comes back short.
  EXPECT_EQ(fs_read(0, 40, buf.data()), EIO);
  EXPECT_EQ(slept, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A descriptor that cannot write: the system error of the last attempt.
  int ro = open(db.c_str(), O_RDONLY);
  int saved = fsdata->fdary[0];
  fsdata->fdary[0] = ro;
  slept.clear();
  EXPECT_EQ(fs_write(0, 0, buf.data()), EBADF);
  EXPECT_EQ(slept.size(), 10u);
  fsdata->fdary[0] = saved;
  close(ro);
  EXPECT_EQ(fs_read(4096, 0, buf.data()), EBADF);
}

// The pause after a short first attempt appends the rest of the record and
// changes its first half: a continued read keeps the old first half, a
// direct one rereads it.
std::string growing_file;
void grow(uint32_t) {
  std::fstream f(growing_file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(2 * int64_t{FM_RECSIZE});
  std::string half(FM_RECSIZE / 2, 'L');
  f.write(half.data(), static_cast<std::streamsize>(half.size()));  // first half, changed
  f.write(half.data(), static_cast<std::streamsize>(half.size()));  // second half
}

TEST_F(DataFiles, PartialReadContinuesOrRepeats) {
  fs_set_retry_sleep(grow);
  growing_file = db;
  for (bool direct : {false, true}) {
    ASSERT_EQ(truncate(db.c_str(), 2 * int64_t{FM_RECSIZE} + FM_RECSIZE / 2), 0);
    std::string top(FM_RECSIZE / 2, 'F');
    int fd = open(db.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, top.data(), top.size(), 2 * int64_t{FM_RECSIZE}), static_cast<ssize_t>(top.size()));
    close(fd);
    fsdata->fs_directf = direct;
    std::vector<char> buf(FM_RECSIZE);
    ASSERT_EQ(fs_read(0, 2, buf.data()), 0);
    EXPECT_EQ(buf[0], direct ? 'L' : 'F') << direct;
    EXPECT_EQ(buf[FM_RECSIZE - 1], 'L');
  }
}

TEST_F(FsTest, PositionedTransfers) {
  int fd = open(dir.file("p").c_str(), O_RDWR | O_CREAT, 0600);
  EXPECT_EQ(cor::pwrite(fd, "hello", 5, 10), 5);
  char b[5];
  EXPECT_EQ(cor::pread(fd, b, 5, 10), 5);
  EXPECT_EQ(memcmp(b, "hello", 5), 0);
  EXPECT_EQ(cor::pread(fd, b, 5, -1), 0);
  EXPECT_EQ(cor::pread(-1, b, 5, 0), -1);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(cor::pwrite(p[1], "x", 1, 0), 0);  // cannot be positioned
  close(p[0]);
  close(p[1]);
  close(fd);
}

TEST_F(FsTest, SnapshotModeOpensNewFilesInTheLayers) {
  std::string db = make_db(dir, "lay", 3, 1);
  std::string f1 = dir.file("lay.N01");
  std::ofstream(f1) << "x";
  ASSERT_EQ(fs_mount(db.c_str()), 0);  // mode 0 mount fills the CONFIG copy
  FSENV e{};
  e.mode = 2;
  fs_init(&e);
  fileconfig& fc = fs_cnf()->fcnf;
  fc.filecount = 2;
  fc.drivecount = 3;
  fc.drive[0].avail = 100;
  fc.drive[1].type = DRIVE_FULL;
  fc.drive[2].avail = 50;
  fc.nextdrive = 1;
  fc.file[1].drive = 0;
  ASSERT_EQ(fs_open(db.c_str()), 0u);
  ASSERT_EQ(fs_open(f1.c_str()), 1u);
  EXPECT_EQ(fsdata->startrec[1], 2u);  // file 0 holds 2 whole records
  EXPECT_EQ(write(fsdata->fdary[1], "y", 1), -1);  // read-only in the layers
  ASSERT_EQ(fs_open("anything"), 2u);
  EXPECT_EQ(fsdata->fdary[2], FS_LAYERFD);
  EXPECT_EQ(fs_lock_file(2), COR_FLOCK_FAILED);  // no descriptor behind it
  EXPECT_EQ(fc.file[1].used, 100u);
  EXPECT_EQ(fc.file[2].drive, 2u);  // drive 1 is full
  EXPECT_EQ(fc.nextdrive, 0u);
  EXPECT_EQ(fc.filecount, 3u);
  EXPECT_EQ(fsdata->startrec[2], 102u);
  // The next one follows file 2's drive capacity, back on drive 0.
  ASSERT_EQ(fs_open("next"), 3u);
  EXPECT_EQ(fsdata->startrec[3], 152u);
  EXPECT_EQ(fc.file[3].drive, 0u);

  // Resync in the snapshot modes.
  ConfigBuf mine;
  fs_drive_resync(&mine->fcnf);
  EXPECT_EQ(mine->fcnf.file[2].drive, 2u);
  std::vector<RECORD> starts(FM_MAXFILES, 9);
  fs_startrec_resync(starts.data());
  EXPECT_EQ(fsdata->startrec[0], 0u);
  EXPECT_EQ(fsdata->startrec[4095], 9u);
  EXPECT_EQ(fs_lock_file(0), 0);  // shared in the layers
  int other = open(db.c_str(), O_RDONLY);
  EXPECT_EQ(cor_flock_nt(other, 0), 0);
  close(other);
  for (FSFD n = 0; n < 4; n++) fs_close(n);
  fs_dismount();
}

TEST_F(FsTest, ResyncInMode0) {
  std::string db = make_db(dir, "rs", 3);
  ASSERT_EQ(fs_mount(db.c_str()), 0);
  ConfigBuf mine;
  mine->fcnf.file[0].drive = 5;
  fs_drive_resync(&mine->fcnf);  // only in the snapshot modes
  EXPECT_EQ(mine->fcnf.file[0].drive, 5u);
  std::vector<RECORD> starts(FM_MAXFILES, 9);
  fs_startrec_resync(starts.data());
  EXPECT_EQ(fsdata->startrec[1], 0u);
  fs_dbfile_resync(2, 77);
  EXPECT_EQ(fs_cnf()->fcnf.file[2].used, 77u);
  EXPECT_EQ(fs_cnf()->fcnf.filecount, 3u);
  memconfig m{};
  m.check = 41;
  fs_endcheckpoint(&m);
  EXPECT_EQ(fs_cnf()->mcnf.check, 41u);
  fs_dismount();
}

}  // namespace
}  // namespace pops_test
