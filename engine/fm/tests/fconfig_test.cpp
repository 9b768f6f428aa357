/*
 * Checks the CONFIG record, which is record 0 of data file 0, from its byte layout to its use
 * under a mount. The first tests build a record in memory with fm_initconfig, change single fields
 * and look at the bytes, the validation result or the drive names. The MountedConfig tests put
 * such a record into a file, mount it and give a private copy to fm_set_config; state changes go
 * into that copy and through to the file, which is then read back directly. The live copy has to
 * outlast its registration, so it is withdrawn before the files are closed.
 */
#include "engine/fm/fconfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/tmutex.h"

namespace {

// Turns pairs of hex digits into bytes; spaces may stand between pairs but not inside one. The
// digits must come in whole pairs, because the extra step after each pair would otherwise carry
// the loop past the terminator.
std::vector<uint8_t> hex(const char* s) {
  std::vector<uint8_t> out;
  for (; *s; s++) {
    if (*s == ' ') continue;
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(s, 2), nullptr, 16)));
    s++;
  }
  return out;
}

// Record of a new database, created at 0x12345678 with 256 records per file,
// byte by byte from the layout.
TEST(ConfigRecord, NewRecordBytes) {
  ConfigBuf c;
  memset(c.get(), 0xAB, FM_RECSIZE);  // nothing of the old contents survives
  fm_initconfig(c.get(), 0x12345678, 0x100);
  // Starts as zeros, so the comparison also demands zero in every byte that no call below places.
  std::vector<uint8_t> want(FM_RECSIZE, 0);
  auto place = [&](size_t off, const char* bytes) {
    auto b = hex(bytes);
    std::copy(b.begin(), b.end(), want.begin() + static_cast<long>(off));
  };
  // Numbers are stored low byte first: 78563412 is 0x12345678, and 00900100 further down is
  // 0x00019000, or 102400.
  place(8544,
        "78563412 00000000"                  // check_time, check_count
        "e4e4e4e4"                           // byte_order
        "382e312e33343938 0000000000000000"  // revision "8.1.3498"
        "1e000000 01000000 78563412"         // comp_id 30, serial_no 1, created
        "02000000 00000000 00001000"         // dbstate 2, SQLidcase, pagesize
        "00000000 00000000 00000000");       // max_record, reserved, SQLcollate
  place(8656, "02000000 00000000 00900100");  // endptr, journaling, jrnl_max 102400
  place(8736, "01000000 01000000");           // filecount, drivecount
  place(42556, "00010000 00000000 00000000"); // drive 0: avail 256, type, name 0
  place(42976, "2e00");                       // names: "."
  auto* got = reinterpret_cast<const uint8_t*>(c.get());
  // Stops at the first wrong byte, as one shifted field would otherwise report a failure for much
  // of the record.
  for (size_t i = 0; i < FM_RECSIZE; i++) ASSERT_EQ(got[i], want[i]) << "offset " << i;
}

// Setting the last element of an array exposes a wrong array size or padding before it. For
// example, hfrmmap starts at 12 and its entry 2047 lies at 12 + 8188 = 8200, while pdb[4][15] at
// 8540 fills the last four bytes before check_time at 8544. Values with four different bytes show
// the byte order as well.
TEST(ConfigRecord, FieldsLandAtTheirOffsets) {
  ConfigBuf c;
  wdbconfig* w = c.get();
  w->mcnf.framecount = 0x01020304;
  w->mcnf.hfrmmap[2047] = 0x0A0B0C0D;
  w->mcnf.pdb[4][15] = 0x11223344;
  w->fcnf.recordcount = 0x55667788;
  w->fcnf.ixrec[0] = 0x99;
  w->fcnf.file[4095].used = 7;
  w->fcnf.tmpfdrive.name = 9;
  struct Case {
    size_t off;
    const char* bytes;
  } cases[] = {{0, "04030201"},     {12 + 2047 * 4, "0d0c0b0a"}, {8540, "44332211"},
               {8756, "88776655"},  {8764, "99000000"},          {42552, "07000000"},
               {42972, "09000000"}};
  auto* raw = reinterpret_cast<const uint8_t*>(w);
  for (const auto& k : cases) {
    auto b = hex(k.bytes);
    EXPECT_EQ(std::vector<uint8_t>(raw + k.off, raw + k.off + 4), b) << k.off;
  }
}

TEST(ConfigRecord, ValidationAtMount) {
  struct Case {
    const char* what;
    void (*edit)(wdbconfig*);
    int result;
  } cases[] = {
      {"valid", [](wdbconfig*) {}, 0},
      {"byte order", [](wdbconfig* c) { c->fcnf.byte_order[0] = 0x1B; }, FM_BADBYTEORDER},
      {"only the first byte-order byte counts", [](wdbconfig* c) { c->fcnf.byte_order[3] = 0; }, 0},
      {"byte order before format",
       [](wdbconfig* c) {
         // Both fields are wrong here, and the result tells which is checked first. The order
         // matters because comp_id is itself a multi-byte number that reads wrongly in a foreign
         // byte order.
         c->fcnf.byte_order[0] = 0;
         c->fcnf.comp_id = 1;
       },
       FM_BADBYTEORDER},
      {"component", [](wdbconfig* c) { c->fcnf.comp_id = 29; }, FM_BADFORMAT},
      {"page size", [](wdbconfig* c) { c->fcnf.pagesize = 4096; }, FM_BADFORMAT},
      {"backup image", [](wdbconfig* c) { c->fcnf.dbstate = DB_BACKUP; }, FM_ISBACKUP},
      {"backup before file count",
       [](wdbconfig* c) {
         c->fcnf.dbstate = DB_BACKUP;
         c->fcnf.filecount = 0;
       },
       FM_ISBACKUP},
      {"in use", [](wdbconfig* c) { c->fcnf.dbstate = DB_INUSE; }, 0},
      {"restored", [](wdbconfig* c) { c->fcnf.dbstate = DB_RESTORED; }, 0},
      {"no files", [](wdbconfig* c) { c->fcnf.filecount = 0; }, FM_BADFILECOUNT},
      {"4095 files", [](wdbconfig* c) { c->fcnf.filecount = 4095; }, 0},
      {"4096 files", [](wdbconfig* c) { c->fcnf.filecount = 4096; }, FM_BADFILECOUNT},
      {"free records within the count",
       [](wdbconfig* c) {
         // Equality is the limit: 10 free of 10 passes, while more free records than records is
         // fatal and has its own test.
         c->fcnf.recordcount = 10;
         c->fcnf.numfrecs = 10;
       },
       0},
  };
  // Each case edits a fresh valid record, so nothing carries over and only the named change
  // decides the result.
  for (const auto& k : cases) {
    ConfigBuf c;
    fm_initconfig(c.get(), 1, 1);
    k.edit(c.get());
    EXPECT_EQ(fm_checkconfig(c.get()), k.result) << k.what;
  }
}

// fm_checkconfig also changes its argument: the max_record of 0 in a new record becomes
// 0x80000000, while a limit already set, such as 5000, stays.
TEST(ConfigRecord, RecordLimit) {
  ConfigBuf c;
  fm_initconfig(c.get(), 1, 1);
  EXPECT_EQ(fm_checkconfig(c.get()), 0);
  EXPECT_EQ(c->fcnf.max_record, 0x80000000u);  // records up to 2147483647
  c->fcnf.max_record = 5000;
  fm_checkconfig(c.get());
  EXPECT_EQ(c->fcnf.max_record, 5000u);
}

TEST(ConfigRecord, FreeRecordsBeyondTheCountAreFatal) {
  ConfigBuf c;
  fm_initconfig(c.get(), 1, 1);
  c->fcnf.recordcount = 4;
  c->fcnf.numfrecs = 5;
  EXPECT_FATAL(fm_checkconfig(c.get()), "fm_mount\\(\\): FRS out-of-sync: NUMFRECS: 5 RECORDCOUNT: 4");
}

// A drive name is returned only if the index is below both drivecount and 32, the name's offset
// lies inside the name area, and a terminator follows before the record ends. Otherwise the result
// is null.
TEST(ConfigRecord, DriveNamesStayInsideTheRecord) {
  ConfigBuf c;
  fm_initconfig(c.get(), 1, 1);
  EXPECT_STREQ(fm_drivename(c.get(), 0), ".");
  EXPECT_EQ(fm_drivename(c.get(), 1), nullptr);  // one drive in use
  // A count above the table size must not open it up: 32 is below 40 and still refused.
  c->fcnf.drivecount = 40;
  EXPECT_EQ(fm_drivename(c.get(), 32), nullptr);
  c->fcnf.drive[3].name = FM_NAMES_LEN - 1;  // the record's last byte: an empty name
  EXPECT_STREQ(fm_drivename(c.get(), 3), "");
  c->fcnf.drive[3].name = FM_NAMES_LEN;
  EXPECT_EQ(fm_drivename(c.get(), 3), nullptr);
  c->fcnf.drive[3].name = 0xFFFFFFFF;
  EXPECT_EQ(fm_drivename(c.get(), 3), nullptr);
  // The offset is in range, but the three bytes up to the record's end hold no terminator.
  memset(fm_names(c.get()) + FM_NAMES_LEN - 3, 'q', 3);
  c->fcnf.drive[3].name = FM_NAMES_LEN - 3;
  EXPECT_EQ(fm_drivename(c.get(), 3), nullptr);
}

// Reads the file itself, not the manager's copy. A failed ASSERT leaves only this helper: the test
// is marked failed, but the caller goes on with `out` unchanged.
void read_record0(const std::string& path, wdbconfig* out) {
  std::string all = read_file(path);
  ASSERT_GE(all.size(), size_t{FM_RECSIZE});
  memcpy(out, all.data(), FM_RECSIZE);
}

// A mounted database with data file 0 open in slot 0 and the record-file
// manager's buffer set.
class MountedConfig : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    fm_initconfig(buf.get(), 500, 64);
    // Values other than the zeros of a new record, so that the getters prove they read these
    // fields.
    buf->fcnf.SQLidcase = 2;
    buf->fcnf.SQLcollate = 7;
    db = dir.file("cfg.N00");
    // The temporary stream is closed at the end of this statement, so the record is in the file
    // before the mount reads it.
    std::ofstream(db, std::ios::binary).write(reinterpret_cast<const char*>(buf.get()), FM_RECSIZE);
    ASSERT_EQ(fs_mount(db.c_str()), 0);
    ASSERT_EQ(fs_open(db.c_str()), 0u);
    memcpy(buf.get(), fs_cnf(), FM_RECSIZE);
    ASSERT_EQ(fm_checkconfig(buf.get()), 0);
    fm_set_config(buf.get());
  }
  // Undoes SetUp in reverse; the record is withdrawn first because buf is destroyed with the
  // fixture.
  void TearDown() override {
    fm_set_config(nullptr);
    fs_close(0);
    fs_dismount();
    FsTest::TearDown();
  }
  ConfigBuf buf;
  std::string db;
};

TEST_F(MountedConfig, StateAndSqlFields) {
  EXPECT_EQ(fm_getdbstate(), DB_CREATED);
  EXPECT_EQ(fm_SQLidcase(), 2u);
  EXPECT_EQ(fm_SQLcollation(), 7u);
  fm_setdbstate(DB_INUSE);
  EXPECT_EQ(fm_getdbstate(), DB_INUSE);
  // Written through: the file holds the whole new record.
  ConfigBuf back;
  read_record0(db, back.get());
  // A reader that refuses writers must wait for the mounted database.
  EXPECT_EQ(fs_read_configrec(back.get(), db.c_str()), -1);
  EXPECT_EQ(back->fcnf.dbstate, DB_INUSE);
  EXPECT_EQ(memcmp(back.get(), buf.get(), FM_RECSIZE), 0);
  EXPECT_EQ(fm_checkconfig(back.get()), 0);
  // The thread slot recorded a finished CONFIG write.
  EXPECT_EQ(corthrs[corkey_get(1)].where, static_cast<UINT>(IO_WC));
  EXPECT_EQ(corthrs[corkey_get(1)].errcode, 0u);
}

TEST_F(MountedConfig, WriteErrorIsFatal) {
  // Retries of the failing write then cost no waiting time.
  fs_set_retry_sleep([](uint32_t) {});
  int ro = open(db.c_str(), O_RDONLY);
  // Writing through a read-only descriptor fails with EBADF, the 9 in the expected message.
  fsdata->fdary[0] = ro;
  EXPECT_FATAL(fm_setdbstate(DB_CLEAN), "fm_writeconfig\\(\\): write error: 9");
  // Emptied before the close, so that fs_close in TearDown does not close the same descriptor
  // number again.
  fsdata->fdary[0] = -1;
  close(ro);
  fm_set_config(nullptr);
  EXPECT_FATAL(fm_getdbstate(), "fm_getdbstate\\(\\): no CONFIG record");
}

// Creates a file set of two data files on two drives, mounts it without
// snapshots and moves records through both files.
TEST_F(FsTest, CreateMountAndUseADatabase) {
  ConfigBuf c;
  fm_initconfig(c.get(), 1700000000, 4);
  std::string second = dir.file("disk2");
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  // The name "." and its terminator take bytes 0 and 1, so the second name starts at 2, the offset
  // given to drive 1 below.
  strcpy(fm_names(c.get()) + 2, second.c_str());
  c->fcnf.drivecount = 2;
  c->fcnf.drive[1] = {4, 0, 2};
  c->fcnf.filecount = 2;
  // File 0 holds 4 records, so file 1 starts at database record 4, the last of the 5 counted
  // below.
  c->fcnf.file[0] = {0, 4};
  c->fcnf.file[1] = {1, 0};
  c->fcnf.recordcount = 5;
  c->fcnf.dbstate = DB_CLEAN;
  std::string db0 = dir.file("acct.N00");
  int fd = fs_openlock(db0.c_str(), 3, 1, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, c.get(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  ASSERT_EQ(ftruncate(fd, 4 * off_t{FM_RECSIZE}), 0);
  fs_closelock(fd);

  ASSERT_EQ(fs_mount(dir.file("acct.N05").c_str()), FS_ERR_MOUNT);  // data file 0 is named by the caller
  fs_dismount();
  ASSERT_EQ(fs_mount(db0.c_str()), 0);
  ConfigBuf mine;
  memcpy(mine.get(), fs_cnf(), FM_RECSIZE);
  ASSERT_EQ(fm_checkconfig(mine.get()), 0);
  fm_set_config(mine.get());
  char name[FM_PATHLEN];
  std::vector<FSFD> slots;
  // Opened in order of their numbers, so that slot and file number agree. acct.N01 does not exist
  // until its open here, and `name` keeps its path for the checks below.
  for (UINT n = 0; n < mine->fcnf.filecount; n++) {
    ASSERT_EQ(fs_gen_dbfilename(name, db0.c_str(), n), 0);
    slots.push_back(fs_open(name, true));
    ASSERT_EQ(slots.back(), n);
  }
  EXPECT_EQ(std::string(name), second + "/acct.N01");
  EXPECT_EQ(fs_lock_file(0), 0);
  EXPECT_EQ(fsdata->startrec[1], 4u);
  std::vector<char> rec(FM_RECSIZE, 'r'), back(FM_RECSIZE);
  ASSERT_EQ(fs_write(1, 0, rec.data()), 0);  // database record 4
  ASSERT_EQ(fs_write(0, 3, rec.data()), 0);
  ASSERT_EQ(fs_read(1, 0, back.data()), 0);
  EXPECT_EQ(back, rec);
  mine->fcnf.dbstate = DB_INUSE;
  {
    // fm_writeconfig is called with mutex 3 held, which guards the CONFIG buffer, and with
    // read-write lock 0 held shared, as for other database writes.
    CorMutexGuard g(3);
    corrwl_rdlock(0);
    fm_writeconfig();
    corrwl_unlock(0);
  }
  fm_set_config(nullptr);
  for (FSFD s : slots) fs_close(s);
  fs_dismount();
  EXPECT_EQ(fs_getfilesize(name), int64_t{FM_RECSIZE});
  // Read back by a fresh mount: the state written is the state found.
  ASSERT_EQ(fs_mount(db0.c_str()), 0);
  EXPECT_EQ(fs_cnf()->fcnf.dbstate, DB_INUSE);
  EXPECT_EQ(fm_checkconfig(fs_cnf()), 0);
  fs_dismount();
}

// A writer killed at any point leaves a record that still validates, holding
// one of the states it wrote.
TEST_F(MountedConfig, KilledWriterLeavesAValidRecord) {
  // The kill comes about 2, 9 and 16 ms after the signal from the child, to hit different points
  // of its writing.
  for (int round = 0; round < 3; round++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      for (UINT i = 0;; i++) {
        buf->mcnf.check = i;
        fm_setdbstate(i & 1);
        // Sent once the write with check 2 has returned, which is why the parent may demand at
        // least 2 after the kill.
        if (i == 2) (void)!write(ready[1], "r", 1);
      }
    }
    // With the parent's write end closed, a child that dies early ends the read below instead of
    // leaving it blocked.
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    usleep(static_cast<useconds_t>(2000 + round * 7000));
    kill(pid, SIGKILL);
    int st;
    // The writer must be gone before the file is read, or the record could still change.
    waitpid(pid, &st, 0);
    close(ready[0]);
    ConfigBuf back;
    read_record0(db, back.get());
    EXPECT_EQ(fm_checkconfig(back.get()), 0);
    EXPECT_LE(back->fcnf.dbstate, 1u);
    EXPECT_GE(back->mcnf.check, 2u);
    EXPECT_EQ(back->fcnf.SQLcollate, 7u);
  }
}

}  // namespace
