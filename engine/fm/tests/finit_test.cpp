// Mount, dismount, crash and checkpoint ends; record I/O over several files
// and drives; temporary records.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"

namespace {

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

int64_t size_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Takes a record and writes a stamped page into it.
RECORD put(uint32_t stamp) {
  RECORD r = fm_newrecord();
  auto b = stamped(r, stamp);
  EXPECT_EQ(fm_writerecord(r, b.data()), 0) << r;
  return r;
}

bool holds(RECORD r, uint32_t stamp) {
  std::vector<char> b(FM_RECSIZE);
  return fm_readrecord(r, b.data()) == 0 && has_stamp(b, r, stamp);
}

class FmMount : public FmTest {
 public:
  UINT state_of(const std::string& db) {
    auto b = record_of(db, 0);
    return b.empty() ? ~0u : reinterpret_cast<const wdbconfig*>(b.data())->fcnf.dbstate;
  }
};

TEST_F(FmMount, MountUseDismount) {
  std::string db = create("acct", {{".", 1000}}, DB_CREATED);
  mount(db);
  char name[FM_PATHLEN];
  fm_dbname(name);
  EXPECT_STREQ(name, "acct");
  char crash[FM_PATHLEN];
  tst_crashname(crash, sizeof(crash));
  EXPECT_STREQ(crash, "acct");
  EXPECT_EQ(fm_getdbstate(), DB_CREATED);  // mount leaves the state as read
  EXPECT_EQ(mc.check_time, 1000u);
  // The temporary-record file has no name while it is open; the side copy
  // of CONFIG writes is there until the dismount.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"acct.N00", "acct.N00.config"}));
  RECORD a = put(1), b = put(2);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(holds(a, 1));
  EXPECT_TRUE(holds(b, 2));
  UINT ps, rc, fc, frc;
  fm_db_sizes(&ps, &rc, &fc, &frc);
  EXPECT_EQ(ps, FM_RECSIZE);
  EXPECT_EQ(rc, 2u);
  fm_freerecord(b);  // the end of the database shrinks
  fm_dismount();
  fm_db_sizes(&ps, &rc, &fc, &frc);
  EXPECT_EQ(rc, 0u);
  fm_dbname(name);
  EXPECT_STREQ(name, "noname");
  tst_crashname(crash, sizeof(crash));
  EXPECT_STREQ(crash, "noname");
  EXPECT_EQ(state_of(db), DB_CLEAN);
  EXPECT_EQ(size_of(db), int64_t{2} * FM_RECSIZE);  // cut to the record count
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"acct.N00"});
  mount(db);
  EXPECT_TRUE(holds(a, 1));
  fm_dismount();
}

TEST_F(FmMount, CrashLeavesStateInUse) {
  std::string db = create();
  mount(db);
  put(1);
  checkpoint(1);
  put(2);
  fm_crash();
  EXPECT_EQ(state_of(db), DB_INUSE);
  mount(db);
  EXPECT_EQ(fm_getdbstate(), DB_INUSE);
  EXPECT_EQ(mc.check, 1u);
  EXPECT_EQ(fm_config()->fcnf.recordcount, 1u);  // the checkpoint's count
  fm_dismount();
}

// Refusals: each leaves nothing open, so a good mount follows.
TEST_F(FmMount, MountRefusals) {
  struct Case {
    const char* what;
    void (*spoil)(wdbconfig*);
    int want;
  } cases[] = {
      {"byte order", [](wdbconfig* c) { c->fcnf.byte_order[0] = 0x4E; }, -1006},
      {"component", [](wdbconfig* c) { c->fcnf.comp_id = 31; }, -1007},
      {"record size", [](wdbconfig* c) { c->fcnf.pagesize = 4096; }, -1007},
      {"backup image", [](wdbconfig* c) { c->fcnf.dbstate = DB_BACKUP; }, -1008},
      {"no files", [](wdbconfig* c) { c->fcnf.filecount = 0; }, -1003},
      {"missing file 1", [](wdbconfig* c) {
         c->fcnf.filecount = 2;
         c->fcnf.file[1].drive = 1;
         c->fcnf.drivecount = 2;
         c->fcnf.drive[1].name = 100;
         strcpy(fm_names(c) + 100, "/nonexistent-folder/x");
       },
       -1005},
  };
  for (const Case& c : cases) {
    std::string db = create();
    auto rec = record_of(db, 0);
    c.spoil(reinterpret_cast<wdbconfig*>(rec.data()));
    int fd = open(db.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, rec.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
    close(fd);
    EXPECT_EQ(fm_mount(db.c_str(), &mc, 0), c.want) << c.what;
    EXPECT_EQ(fdata->fm_mounted, 0u);
    EXPECT_EQ(fsdata->fdary[0], FS_NOFILE) << c.what;
  }
  EXPECT_EQ(fm_mount(dir.file("none.N00").c_str(), &mc, 0), FM_MOUNT_FS);
  mount(create());
  fm_dismount();
}

TEST_F(FmMount, LockedFileZeroIsRefused) {
  std::string db = create();
  int fd = open(db.c_str(), O_RDWR);
  ASSERT_EQ(cor_flock_nt(fd, 1), 0);
  EXPECT_EQ(fm_mount(db.c_str(), &mc, 0), COR_FLOCK_FAILED);
  EXPECT_EQ(fsdata->fdary[0], FS_NOFILE);
  close(fd);
  mount(db);
  fm_dismount();
}

// Two drives of three records a file: the database grows file by file,
// alternating drives; a four-file database is cut back to three files.
TEST_F(FmMount, GrowthOverTwoDrivesAndTruncation) {
  ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
  std::string db = create("acct", {{".", 3}, {dir.file("two"), 3}});
  mount(db);
  std::vector<RECORD> recs;
  for (uint32_t i = 0; i < 11; i++) recs.push_back(put(100 + i));
  const fileconfig& f = fm_fcnf();
  EXPECT_EQ(f.recordcount, 11u);
  EXPECT_EQ(f.filecount, 4u);
  EXPECT_EQ(f.file[1].drive, 1u);
  EXPECT_EQ(f.file[2].drive, 0u);
  EXPECT_EQ(f.file[3].drive, 1u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"acct.N00", "acct.N00.config", "acct.N02", "two"}));
  EXPECT_EQ(names_in(dir.file("two")), (std::vector<std::string>{"acct.N01", "acct.N03"}));
  EXPECT_EQ(size_of(dir.file("acct.N02")), int64_t{3} * FM_RECSIZE);
  // Record 7 is the second record of file 2 (records 6 to 8).
  auto b = record_of(dir.file("acct.N02"), 1);
  EXPECT_TRUE(has_stamp(b, 7, 106));
  for (size_t i = 0; i < recs.size(); i++) EXPECT_TRUE(holds(recs[i], 100 + static_cast<uint32_t>(i)));
  for (RECORD r = 11; r > 8; r--) fm_freerecord(r);  // the database shrinks
  EXPECT_EQ(f.recordcount, 8u);
  {
    CorMutexGuard g(3);
    fm_truncdb(8);  // the last record of file 2
  }
  EXPECT_EQ(f.filecount, 3u);
  EXPECT_EQ(f.file[2].used, 3u);
  EXPECT_EQ(f.nextdrive, 1u);
  EXPECT_EQ(size_of(dir.file("two/acct.N03")), 0);
  fm_dismount();
}

// A write at the end of the database that fails (the drive is full) starts
// a new file on the other drive and the record lands in its first slot.
TEST_F(FmMount, DriveFullMovesToNextDrive) {
  ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
  std::string db = create("acct", {{".", 100}, {dir.file("two"), 100}});
  mount(db);
  put(1);
  put(2);
  RECORD r = fm_newrecord();
  IoPlan plan;
  plan.at = 1;
  plan.times = 10;  // every attempt of one record write
  plan.fault = IoFault::enospc;
  iofault_arm(plan);
  auto b = stamped(r, 3);
  EXPECT_EQ(fm_writerecord(r, b.data()), 0);
  iofault_disarm();
  const fileconfig& f = fm_fcnf();
  EXPECT_EQ(f.filecount, 2u);
  EXPECT_EQ(f.file[0].used, 3u);
  EXPECT_EQ(f.file[1].drive, 1u);
  EXPECT_TRUE(f.drive[0].type & DRIVE_FULL);
  EXPECT_TRUE(has_stamp(record_of(dir.file("two/acct.N01"), 0), 3, 3));
  EXPECT_TRUE(holds(r, 3));
  // Both drives full: 1001. A new file whose first record cannot be written
  // anywhere: 1000.
  RECORD s = fm_newrecord();
  iofault_arm(plan);
  EXPECT_EQ(fm_writerecord(s, b.data()), FM_DRIVES_FULL);
  iofault_disarm();
  fm_fcnf().drive[0].type = 0;
  plan.times = 0;
  iofault_arm(plan);
  EXPECT_EQ(fm_writerecord(s, b.data()), FM_NEWFILE_WRITE);
  iofault_disarm();
  fm_freerecord(s);
  fm_dismount();
}

TEST_F(FmMount, FileLimitGives1002) {
  std::string db = create("acct", {{".", 4}});
  mount(db);
  for (int i = 0; i < 3; i++) put(1);
  // Pretend the database already has its last possible file.
  fileconfig& f = fm_fcnf();
  UINT last = FM_MAXFILES - 1;
  f.file[last].drive = 0;
  fdata->db_filedes[last] = fdata->db_filedes[0];
  fdata->startrec[last] = 0;
  f.filecount = FM_MAXFILES;
  auto b = stamped(3, 1);
  // The end of the last file fails: no further file may start.
  IoPlan plan;
  plan.at = 1;
  plan.times = 10;
  plan.fault = IoFault::enospc;
  iofault_arm(plan);
  EXPECT_EQ(fm_writerecord(3, b.data()), FM_TOO_MANY_FILES);
  iofault_disarm();
  RECORD s = fm_newrecord();  // beyond the last file's four records
  EXPECT_EQ(fm_writerecord(s, b.data()), FM_TOO_MANY_FILES);
  fdata->db_filedes[last] = FS_BADFD;
  f.filecount = 1;
  fm_fcnf().drive[0].type = 0;
  fm_freerecord(s);
  fm_dismount();
}

// A record written from its image: its first write goes whole, a later
// one only the pages that changed, an unchanged one not at all; any other
// write of the record, and a cut of the files, leave it without an image.
TEST_F(FmMount, ARecordsImageLetsOnlyItsChangedPagesBeWritten) {
  mount(create());
  RECORD r = put(1);
  put(2);  // r is no longer the end of the database
  const auto write = [&](const std::vector<char>& b) {
    uint8_t* buf;
    uint64_t pages[FS_RECPAGES / 64];
    const bool known = fm_image_take(r, b.data(), &buf, pages);
    iofault_arm(IoPlan{}, true);
    cormut_lock(FM_MUTEX);
    EXPECT_EQ(fm_image_write_holding(r, buf, known, pages), 0);
    cormut_unlock(FM_MUTEX);
    std::vector<size_t> sizes;
    for (const IoEvent& e : iofault_log())
      if (e.op == IOF_WRITE) sizes.push_back(e.nbytes);
    iofault_disarm();
    std::vector<char> back(FM_RECSIZE);
    EXPECT_EQ(fm_readrecord(r, back.data()), 0);
    EXPECT_TRUE(back == b);
    return std::make_pair(known, sizes);
  };
  auto b = stamped(r, 3);
  EXPECT_EQ(write(b), std::make_pair(false, std::vector<size_t>{FM_RECSIZE}));
  EXPECT_EQ(fm_image_count(), 1u);
  b[5000] ^= 1;
  b[700000] ^= 1;
  EXPECT_EQ(write(b), std::make_pair(true, std::vector<size_t>{4096, 4096}));
  EXPECT_EQ(write(b), std::make_pair(true, std::vector<size_t>{}));
  EXPECT_EQ(fm_writerecord(r, stamped(r, 4).data()), 0);
  EXPECT_EQ(fm_image_count(), 0u);
  b = stamped(r, 5);
  EXPECT_FALSE(write(b).first);
  cormut_lock(FM_MUTEX);
  fm_truncdb(fm_fcnf().recordcount);
  cormut_unlock(FM_MUTEX);
  EXPECT_EQ(fm_image_count(), 0u);
  // The end of the database: its file holds it once written, and its image
  // then lets only the changed pages be written as anywhere else.
  r = fm_newrecord();
  ASSERT_EQ(r, fm_fcnf().recordcount);
  b = stamped(r, 6);
  EXPECT_EQ(write(b), std::make_pair(false, std::vector<size_t>{FM_RECSIZE}));
  b[300000] ^= 1;
  EXPECT_EQ(write(b), std::make_pair(true, std::vector<size_t>{4096}));
  fm_dismount();
}

// Partial transfers are continued, never reported as success half done.
TEST_F(FmMount, PartialTransfersComplete) {
  mount(create());
  RECORD r = fm_newrecord();
  put(2);  // r is no longer the end of the database
  IoPlan plan;
  plan.at = 1;
  plan.times = 3;
  plan.fault = IoFault::partial;
  plan.partial_bytes = 1000;
  iofault_arm(plan);
  auto b = stamped(r, 9);
  EXPECT_EQ(fm_writerecord(r, b.data()), 0);
  EXPECT_EQ(iofault_faulted(), 3u);
  plan.op = IOF_READ;
  iofault_arm(plan);
  EXPECT_TRUE(holds(r, 9));
  iofault_disarm();
  // Temporary records use the same transfers.
  RECORD t = fm_newtmprec();
  plan.op = IOF_WRITE;
  iofault_arm(plan);
  EXPECT_EQ(fm_writetmprec(t, b.data()), 0);
  iofault_disarm();
  std::vector<char> back(FM_RECSIZE);
  EXPECT_EQ(fm_readtmprec(t, back.data()), 0);
  EXPECT_EQ(back, b);
  plan.fault = IoFault::eio;
  plan.times = 0;
  iofault_arm(plan);
  EXPECT_EQ(fm_writetmprec(t, b.data()), EIO);
  EXPECT_EQ(fm_writerecord(r, b.data()), EIO);
  iofault_disarm();
  fm_freetmprec(t);
  fm_dismount();
}

TEST_F(FmMount, TemporaryRecords) {
  mount(create());
  std::vector<RECORD> t;
  for (int i = 0; i < 40; i++) t.push_back(fm_newtmprec());
  for (int i = 0; i < 40; i++) EXPECT_EQ(t[i], static_cast<RECORD>(i + 1));
  fm_freetmprec(5);
  EXPECT_EQ(fm_newtmprec(), 5u);  // the lowest free number first
  // Freeing the highest record shrinks the file when it then reaches more
  // than 128 records past the highest one still allocated.
  std::vector<char> b(FM_RECSIZE, 't');
  for (auto [behind, shrinks] : {std::pair{100u, false}, std::pair{200u, true}}) {
    RECORD top = 0;
    while ((top = fm_newtmprec()) < 40 + behind) {
    }
    EXPECT_EQ(fm_writetmprec(top, b.data()), 0);
    for (RECORD r = 41; r < top; r++) fm_freetmprec(r);
    EXPECT_EQ(fdata->tmprecount, top);
    fm_freetmprec(top);
    EXPECT_EQ(fdata->tmprecount, 40u);
    EXPECT_EQ(fdata->tmpfilesiz, shrinks ? 40u : top) << behind;
    struct stat st;
    ASSERT_EQ(fstat(fdata->tmpfiledes, &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(shrinks ? 40 : top) * FM_RECSIZE);
  }
  EXPECT_EQ(fm_writetmprec(41, b.data()), 0);  // not allocated: not written
  EXPECT_FATAL(fm_readtmprec(41, b.data()), "fm_readtmprec\\(\\): tmprec: 29 GT TMPRECOUNT: 28");
  EXPECT_FATAL(fm_closefiles(), "fm_closefiles\\(\\): TEMPRECs exist: 28");
  for (RECORD r : t) fm_freetmprec(r);
  fm_dismount();
}

TEST_F(FmMount, UpdateRecordMovesForward) {
  mount(create());
  std::vector<RECORD> r;
  for (int i = 0; i < 6; i++) r.push_back(put(1));
  checkpoint(1);
  auto b = stamped(0, 5);
  RECORD x = 0;
  EXPECT_EQ(fm_updaterecord(&x, b.data()), 1);  // number 0 always takes a new record
  EXPECT_EQ(x, 7u);
  fm_freerecord(2);
  fm_freerecord(3);
  RECORD y = 6;
  EXPECT_EQ(fm_updaterecord(&y, b.data()), 1);
  EXPECT_LT(y, 6u);
  EXPECT_EQ(fm_deferred_count(), 1u);  // record 6 waits for the next checkpoint
  RECORD z = 1;
  EXPECT_EQ(fm_updaterecord(&z, b.data()), 0);  // nothing lower is free
  EXPECT_EQ(z, 1u);
  // Record 6 is not handed out before the next checkpoint.
  std::vector<RECORD> got;
  for (RECORD t = 0; (t = fm_newrecord()) < 8;) got.push_back(t);
  EXPECT_EQ(std::count(got.begin(), got.end(), 6u), 0);
  for (RECORD t : got) fm_freerecord(t);
  EXPECT_TRUE(holds(6, 1));
  checkpoint(2);
  EXPECT_EQ(fm_deferred_count(), 0u);
  got.clear();
  for (RECORD t = 0; (t = fm_newrecord()) < 9;) got.push_back(t);
  EXPECT_EQ(std::count(got.begin(), got.end(), 6u), 1);
  fm_dismount();
}

// Every record a checkpoint names, in file 0 too, reaches the disk before the
// CONFIG record that commits it.
TEST_F(FmMount, CheckpointFlushesFileZeroBeforeConfig) {
  mount(create());
  for (int i = 0; i < 6; i++) put(1);
  for (RECORD r = 1; r < 5; r++) fm_freerecord(r);
  IoPlan plan;  // nothing faulted: the log only
  iofault_arm(plan, true);
  checkpoint(1);
  int fd0 = fsdata->fdary[0];
  const auto& log = iofault_log();
  int64_t last_data = -1, flush = -1, config = -1;
  for (size_t i = 0; i < log.size(); i++) {
    const IoEvent& e = log[i];
    if (e.fd != fd0) continue;
    if (e.op == IOF_WRITE && e.offset == 0 && config < 0) config = static_cast<int64_t>(i);
    if (e.op == IOF_WRITE && e.offset != 0) last_data = static_cast<int64_t>(i);
    if (e.op == IOF_FLUSH && config < 0) flush = static_cast<int64_t>(i);
  }
  iofault_disarm();
  ASSERT_GE(last_data, 0);  // the free-record pages were written
  ASSERT_GE(config, 0);
  EXPECT_GT(flush, last_data);
  EXPECT_LT(flush, config);
  fm_dismount();
}

// The ends of a rollback and of a dismount flush every data file before the
// CONFIG record; a rollback cuts the files only after it.
TEST_F(FmMount, RollbackEndAndDismountFlushBeforeConfig) {
  struct Case {
    const char* what;
    void (*end)(const memconfig*);
    bool cut_after_config;
  } cases[] = {
      {"rollback end", [](const memconfig* m) { fm_endrollback(m); }, true},
      {"dismount", [](const memconfig*) { fm_dismount(); }, false},
  };
  for (const Case& c : cases) {
    std::string db = create("acct", {{".", 3}});
    mount(db);
    for (uint32_t i = 1; i <= 7; i++) put(i);  // three files
    checkpoint(1);
    put(8);
    put(9);
    fm_freerecord(9);
    fm_freerecord(8);
    fm_freerecord(7);  // the end moves back into file 2
    std::vector<int> fds;
    for (UINT n = 0; n < fm_fcnf().filecount; n++) fds.push_back(fsdata->fdary[n]);
    ASSERT_EQ(fds.size(), 4u) << c.what;
    iofault_arm(IoPlan{}, true);
    c.end(&mc);
    std::vector<IoEvent> log = iofault_log();
    iofault_disarm();
    size_t config = log.size();
    for (size_t i = 0; i < log.size() && config == log.size(); i++)
      if (log[i].op == IOF_WRITE && log[i].fd == fds[0] && log[i].offset == 0) config = i;
    ASSERT_LT(config, log.size()) << c.what;
    // Files emptied by the cut leave the database: only those that stay count.
    UINT kept = fdata->cnf_buf->fcnf.filecount;
    ASSERT_GE(kept, 3u) << c.what;
    for (UINT n = 0; n < kept; n++) {
      bool flushed = false;
      for (size_t i = 0; i < config; i++) flushed |= log[i].op == IOF_FLUSH && log[i].fd == fds[n];
      EXPECT_TRUE(flushed) << c.what << ": file " << n;
    }
    size_t cuts = 0;
    for (size_t i = 0; i < log.size(); i++) {
      if (log[i].op != IOF_TRUNCATE) continue;
      cuts++;
      if (c.cut_after_config) {
        EXPECT_GT(i, config) << c.what;
      }
    }
    EXPECT_GT(cuts, 0u) << c.what;
    if (fdata->fm_mounted) fm_dismount();
    ASSERT_EQ(unlink(db.c_str()), 0);
  }
}

// A new data file's folder entry is on disk before the first record goes in.
TEST_F(FmMount, NewFileFolderIsSyncedBeforeUse) {
  mount(create("acct", {{".", 3}}));
  for (uint32_t i = 1; i <= 2; i++) put(i);
  iofault_arm(IoPlan{}, true);
  put(3);  // starts file 1
  std::vector<IoEvent> log = iofault_log();
  iofault_disarm();
  int fd1 = fsdata->fdary[1];
  size_t sync = log.size(), first = log.size();
  for (size_t i = 0; i < log.size(); i++) {
    if (log[i].op == IOF_SYNCDIR && sync == log.size()) sync = i;
    if (log[i].op == IOF_WRITE && log[i].fd == fd1 && first == log.size()) first = i;
  }
  ASSERT_LT(first, log.size());
  EXPECT_LT(sync, first);
  fm_dismount();
}

TEST_F(FmMount, CrashReportSection) {
  harness_setenv(("CDFPATH:" + dir.path()).c_str());
  mount(create());
  put(1);
  checkpoint(4);
  EXPECT_FATAL(cor::error("test(): boom\n"), "boom");
  std::string cdf = read_file(dir.file("acct.cdf"));
  EXPECT_NE(cdf.find("\nFM STATE\n"), std::string::npos) << cdf;
  EXPECT_NE(cdf.find("checknum:             4\n"), std::string::npos);
  EXPECT_NE(cdf.find("record count:         1\n"), std::string::npos);
  EXPECT_NE(cdf.find("FM working FRS variables\n"), std::string::npos);
  EXPECT_NE(cdf.find("checkpointing"), std::string::npos);
  fm_dismount();
  harness_setenv(nullptr);
}

}  // namespace

namespace {

// A write at the end of the database does not hold mutex 3 while it waits
// for the disk, so allocation goes on; when it fails after a later record
// went into the same file, the end stays where it is and the error is
// returned.
TEST_F(FmMount, EndWriteLeavesAllocationFree) {
  ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
  mount(create("acct", {{".", 100}, {dir.file("two"), 100}}));
  put(1);
  RECORD e = fm_newrecord();
  int got = -1;
  IoPlan plan;
  plan.at = 1;
  plan.action = [&] {
    got = cormut_trylock(3);
    if (got == 1) cormut_unlock(3);
  };
  iofault_arm(plan);
  auto b = stamped(e, 1);
  EXPECT_EQ(fm_writerecord(e, b.data()), 0);
  EXPECT_EQ(got, 1);  // mutex 3 was free during the transfer
  // Now the write fails at every attempt while another thread writes the
  // record after it.
  RECORD f = fm_newrecord();
  RECORD g = 0;
  plan.times = 10;
  plan.fault = IoFault::enospc;
  plan.action = [&] {
    if (g) return;
    std::thread t([&] {
      corthr_bind();
      g = fm_newrecord();
      auto c = stamped(g, 2);
      EXPECT_EQ(fm_writerecord(g, c.data()), 0);
      corthr_free(corthr_bind());  // the slot this thread holds
    });
    t.join();
  };
  iofault_arm(plan);
  auto bf = stamped(f, 3);
  EXPECT_EQ(fm_writerecord(f, bf.data()), ENOSPC);
  iofault_disarm();
  EXPECT_EQ(g, f + 1);
  EXPECT_EQ(fm_fcnf().filecount, 1u);  // no file was started
  EXPECT_TRUE(holds(g, 2));
  EXPECT_EQ(fm_writerecord(f, bf.data()), 0);
  fm_dismount();
}

// A record that fm_updaterecord moves away from stays intact until the next
// checkpoint has committed: a crash before it rolls back to a state that
// still reads it.
TEST_F(FmMount, MovedRecordSurvivesACrash) {
  std::string db = create();
  mount(db);
  for (uint32_t i = 1; i <= 6; i++) put(i);
  for (RECORD r = 2; r <= 4; r++) fm_freerecord(r);  // homes 2 and 3, record 4 free
  checkpoint(1);
  int rc = crash_fork([] {
    RECORD y = 6;
    auto b = stamped(6, 66);
    if (fm_updaterecord(&y, b.data()) != 1 || y != 4) _exit(3);
    // Everything free is taken and overwritten, up to the end.
    for (RECORD t = 0; (t = fm_newrecord()) <= 7;) {
      auto junk = stamped(t, 77);
      if (fm_writerecord(t, junk.data()) != 0) _exit(4);
    }
    _exit(0);
  });
  EXPECT_EQ(rc, 0);
  fm_crash();
  mount(db);
  EXPECT_TRUE(holds(6, 6));
  fm_dismount();
}

}  // namespace

namespace {

// The end of a rollback commits the checkpoint's state again and cuts the
// files back to its record count.
TEST_F(FmMount, EndRollbackCutsBack) {
  ASSERT_EQ(mkdir(dir.file("two").c_str(), 0700), 0);
  std::string db = create("acct", {{".", 3}, {dir.file("two"), 3}});
  mount(db);
  for (uint32_t i = 1; i <= 2; i++) put(i);
  checkpoint(1);
  for (uint32_t i = 3; i <= 7; i++) put(i);  // into files 1 and 2
  fm_crash();
  EXPECT_EQ(size_of(dir.file("acct.N02")), int64_t{2} * FM_RECSIZE);
  mount(db);
  EXPECT_EQ(fm_fcnf().filecount, 1u);  // the checkpoint knew file 0 only
  EXPECT_EQ(fm_fcnf().recordcount, 2u);
  memconfig m = mc;
  m.check = 1;
  fm_endrollback(&m);
  EXPECT_EQ(fm_getdbstate(), DB_INUSE);
  EXPECT_EQ(size_of(db), int64_t{3} * FM_RECSIZE);
  EXPECT_EQ(put(8), 3u);  // the database grows into file 1 again
  EXPECT_EQ(fm_fcnf().filecount, 2u);
  EXPECT_TRUE(holds(3, 8));
  fm_dismount();
}

}  // namespace

namespace {

// A checkpoint after frees have shrunk the database below the start of its
// last file records that file as empty, not as a wrapped-around count.
TEST_F(FmMount, CheckpointAfterShrinkBelowLastFile) {
  std::string db = create("acct", {{".", 3}});
  mount(db);
  for (uint32_t i = 1; i <= 4; i++) put(i);  // record 3 starts file 1
  EXPECT_EQ(fm_fcnf().filecount, 2u);
  fm_freerecord(4);
  fm_freerecord(3);
  fm_freerecord(2);  // the database now ends at record 1, inside file 0
  checkpoint(1);
  EXPECT_EQ(fm_fcnf().file[1].used, 0u);
  fm_crash();
  mount(db);
  EXPECT_EQ(fm_fcnf().recordcount, 1u);
  EXPECT_EQ(put(9), 2u);
  EXPECT_TRUE(holds(1, 1));
  fm_dismount();
}

}  // namespace

namespace {

// Records taken past the last file but never written do not stop a
// dismount; the first write of one starts the next file.
TEST_F(FmMount, UnwrittenRecordsPastTheLastFile) {
  std::string db = create("acct", {{".", 3}});
  mount(db);
  for (int i = 0; i < 5; i++) fm_newrecord();  // records 3 to 5 lie past file 0
  fm_dismount();
  EXPECT_EQ(size_of(db), int64_t{1} * FM_RECSIZE);  // nothing was written
  mount(db);
  EXPECT_EQ(fm_fcnf().recordcount, 5u);
  auto b = stamped(4, 4);
  EXPECT_EQ(fm_writerecord(4, b.data()), 0);
  EXPECT_EQ(fm_fcnf().filecount, 2u);
  EXPECT_TRUE(holds(4, 4));
  fm_dismount();
}

}  // namespace

namespace {

std::string whole(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return s;
  char b[65536];
  for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) s.append(b, static_cast<size_t>(n));
  close(fd);
  return s;
}

void put_whole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// An offline packer's end over three files: flushed files, then the CONFIG
// record, then the cut. Killed at any write, flush or cut, the database
// mounts as it was or as packed, and a second end completes the cut.
TEST_F(FmMount, EndPackCommitsBeforeItCuts) {
  std::string db = create("acct", {{".", 3}});
  std::string n1 = dir.file("acct.N01"), n2 = dir.file("acct.N02");
  mount(db);
  for (uint32_t i = 1; i <= 7; i++) put(i);  // files 0 to 2
  fm_freerecord(2);
  fm_freerecord(3);
  checkpoint(1);
  fm_dismount();
  const std::string before[3] = {whole(db), whole(n1), whole(n2)};
  auto restore = [&] {
    put_whole(db, before[0]);
    put_whole(n1, before[1]);
    put_whole(n2, before[2]);
  };
  auto end_pack = [&] {
    if (fm_mount(db.c_str(), &mc, 0) != 0) _exit(3);
    fm_endpack(4, 0);
  };
  // The order, from an uninterrupted end.
  mount(db);
  std::vector<int> fds;
  for (UINT n = 0; n < 3; n++) fds.push_back(fsdata->fdary[n]);
  iofault_arm(IoPlan{}, true);
  fm_endpack(4, 0);
  std::vector<IoEvent> log = iofault_log();
  iofault_disarm();
  size_t config = log.size(), first_cut = log.size();
  for (size_t i = 0; i < log.size(); i++) {
    if (log[i].op == IOF_WRITE && log[i].fd == fds[0] && log[i].offset == 0 && config == log.size()) config = i;
    if (log[i].op == IOF_TRUNCATE && first_cut == log.size()) first_cut = i;
  }
  ASSERT_LT(config, first_cut);
  ASSERT_LT(first_cut, log.size());
  for (UINT n = 0; n < 2; n++) {
    bool flushed = false;
    for (size_t i = 0; i < config; i++) flushed |= log[i].op == IOF_FLUSH && log[i].fd == fds[n];
    EXPECT_TRUE(flushed) << "file " << n;
  }
  const std::string packed[3] = {whole(db), whole(n1), whole(n2)};
  EXPECT_EQ(size_of(n1), int64_t{2} * FM_RECSIZE);  // records 3 and 4
  EXPECT_EQ(size_of(n2), 0);
  mount(db);
  EXPECT_EQ(fm_fcnf().recordcount, 4u);
  EXPECT_EQ(fm_fcnf().filecount, 2u);
  EXPECT_EQ(fm_fcnf().numfrecs, 0u);
  EXPECT_TRUE(holds(4, 4));
  fm_crash();
  EXPECT_TRUE(whole(db) == packed[0]) << "a crash of a dismounted database writes nothing";

  for (int op : {IOF_WRITE, IOF_FLUSH, IOF_TRUNCATE}) {
    uint64_t total = 0;
    for (const IoEvent& e : log) total += e.op == op;
    for (uint64_t at = 1; at <= total; at++) {
      SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(at));
      restore();
      int rc = crash_fork([&] {
        fs_set_io_hook(iofault_hook);
        IoPlan plan;
        plan.op = op;
        plan.at = at;
        plan.fault = at % 2 ? IoFault::crash : IoFault::crash_after;
        iofault_arm(plan);
        end_pack();
      });
      ASSERT_EQ(rc, IOF_CRASH_EXIT);
      mount(db);
      const fileconfig& f = fm_fcnf();
      if (f.recordcount == 7) {
        EXPECT_TRUE(holds(7, 7));
      } else {
        EXPECT_EQ(f.recordcount, 4u);
        EXPECT_EQ(f.numfrecs, 0u);
      }
      EXPECT_TRUE(holds(1, 1));
      EXPECT_TRUE(holds(4, 4));
      fm_crash();
      ASSERT_EQ(crash_fork(end_pack), 0);
      EXPECT_TRUE(whole(db) == packed[0]);
      EXPECT_TRUE(whole(n1) == packed[1]);
      EXPECT_TRUE(whole(n2) == packed[2]);
    }
  }
}

}  // namespace

namespace {

// A packer's start leaves a database without free records that mounts with
// every record as it was.
TEST_F(FmMount, PackStartDropsTheFreeRecords) {
  std::string db = create();
  mount(db);
  for (uint32_t i = 1; i <= 6; i++) put(i);
  checkpoint(1);
  fm_freerecord(2);
  fm_freerecord(3);
  checkpoint(2);
  checkpoint(3);
  fm_dismount();
  mount(db);
  ASSERT_GT(fm_fcnf().numfrecs + fm_fcnf().ixval + fm_fcnf().pageval, 0u);
  fm_packstart();
  fm_crash();
  auto c = record_of(db, 0);
  const fileconfig& f = reinterpret_cast<const wdbconfig*>(c.data())->fcnf;
  EXPECT_EQ(f.numfrecs, 0u);
  EXPECT_EQ(f.ixval, 0u);
  EXPECT_EQ(f.pageval, 0u);
  EXPECT_EQ(f.ixrec[0], 0u);
  EXPECT_EQ(f.recordcount, 6u);
  EXPECT_EQ(f.dbstate, DB_CLEAN);
  mount(db);
  EXPECT_TRUE(holds(6, 6));
  EXPECT_EQ(fm_newrecord(), 7u);  // nothing below the end is free
  fm_crash();
}

}  // namespace
