// The engine's start-up settings in CORVANE, the run mode read back, the
// snapshot check, opening and closing over the fake engine and the
// dispatch's doubles, and SET DATABASE.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/testing/ddldbfakes.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/xsem.h"
#include "common/protocol/engrequest.h"

namespace {

// Checks how the settings of a database's section in corvane.ini end up in the CORVANE variable,
// and how a database is opened, closed and switched over a fake engine. The fixture writes the ini
// file into a temporary folder and points CORVANE at it; a test then calls the function and
// compares the variable's text, the filled FSENV, the traced lines and the calls the fakes
// recorded. All of this works on process-wide state: the environment, the working directory,
// x_startup, x_dbdesc and x_bAllNewEngine. The fixture therefore sets that state before each test
// and puts it back afterwards. ini() and corvane() have to run before the open whose settings they
// give.
constexpr int64_t kSlot = 1;

class Db : public bridge_test::Bridge {
 protected:
  // The base fixture is set up first, since env_ and thread_ come from it. Slot 1 then becomes
  // database Sales, whose files lie in the temporary folder.
  void SetUp() override {
    Bridge::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    // The value is copied into a string, because a later setenv may invalidate what getenv
    // returned. The flag tells a CORVANE that was unset from one that was set but empty, which
    // TearDown has to restore differently.
    if (const char* v = getenv("CORVANE")) saved_ = v, hadCorvane_ = true;
    ddlDbFakesReset();
    // 0xFFFFFFFF as the major number stands for no snapshot named on the command line; the tests
    // that name one overwrite both numbers.
    x_startup.uiMajor = 0xFFFFFFFF;
    x_startup.uiMinor = 0;
    x_startup.pcApplyChng = nullptr;
    x_startup.uiMasterMode = 1;
    x_dbdesc[kSlot] = dbdesc{};
    strcpy(x_dbdesc[kSlot].acLocationName, "Sales");
    strcpy(x_dbdesc[kSlot].acDDFileName, "Sales");
    // The path keeps its trailing slash: the expected file names are this folder followed directly
    // by "Sales.N00" or "Sales.tree".
    snprintf(x_dbdesc[kSlot].dbpath, sizeof x_dbdesc[kSlot].dbpath, "%s/", dir_.path().c_str());
    ini("");
    corvane("");
    // The close writes its error text and the new snapshot's number into this block, so it starts
    // zeroed and is hung on the thread before a test runs.
    qv_.stApiCA = EngApiCA{};
    thread_.pstQueryValues = &qv_;
  }
  // Undoes SetUp while the fixture's members still exist. The thread's pointer goes first because
  // qv_ dies with the fixture.
  void TearDown() override {
    thread_.pstQueryValues = nullptr;
    // The descriptor holds the one pointer to the mutex used here, so the mutex is closed and its
    // memory freed before the descriptor is zeroed.
    if (x_dbdesc[kSlot].pMutex) {
      XSemMutexClose(&env_, x_dbdesc[kSlot].pMutex);
      free(x_dbdesc[kSlot].pMutex);
    }
    x_dbdesc[kSlot] = dbdesc{};
    x_startup.uiMajor = 0xFFFFFFFF;
    x_startup.uiMasterMode = 1;
    x_startup.pcApplyChng = nullptr;
    x_bAllNewEngine = 0;
    if (hadCorvane_) setenv("CORVANE", saved_.c_str(), 1);
    else unsetenv("CORVANE");
    // An open changes the working directory to the database's folder, so the old one is restored
    // for the tests that follow.
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    Bridge::TearDown();
  }
  // The section of database Sales in corvane.ini.
  void ini(const std::string& items) {
    // The file is rewritten on each call, so items replace the earlier ones. The section of
    // database Other stands first with RunMode=PERSISTENT: a lookup that ignored section names
    // would give mode 2 where a test expects 0. The temporary stream closes at the end of the
    // statement, so the text is on disk before the next read.
    std::ofstream(dir_.file("corvane.ini")) << "[Database Other]\nRunMode=PERSISTENT\n[Database Sales]\n" << items;
  }
  // CORVANE: the support folder, then extra.
  void corvane(const std::string& extra) {
    // base_ is kept so that appended() can cut this part off again; extra must bring its own
    // leading blank.
    base_ = "SUPPORT:" + dir_.path();
    setenv("CORVANE", (base_ + extra).c_str(), 1);
  }
  // What the open appended to CORVANE.
  std::string appended() const {
    // CORVANE must be set here, as a string cannot be built from null. If the text no longer
    // starts with base_, the whole value comes back in angle brackets, which no expectation
    // matches and which shows the value in the failure message.
    const std::string v = getenv("CORVANE");
    return v.compare(0, base_.size(), base_) == 0 ? v.substr(base_.size()) : "<" + v + ">";
  }
  // Writes an 8-byte file with the count in the first two bytes, low byte first, and zeros after
  // it. 0x101 becomes 01 01 00 00 and so on; bits above the low 16 of count are dropped.
  void writeTree(uint32_t count) {
    std::ofstream f(dir_.file("Sales.tree"), std::ios::binary);
    const unsigned char b[8] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8), 0, 0};
    f.write(reinterpret_cast<const char*>(b), sizeof b);
  }
  int64_t open() { return ddlOpenCorDatabase(&env_, kSlot); }
  // The path and mount mode of the engine's mount.
  void watchMount() {
    // The hook must be set before the open. It takes the newest recorded call as the one being
    // made and copies the path at once, since the caller's buffer need not outlive the call.
    fakeOnCall([this](const std::string& name) {
      if (name != "rel_mount") return;
      const FakeCall& c = fakeCalls().back();
      mountedPath_ = reinterpret_cast<const char*>(c.args[0]);
      mountedHow_ = static_cast<int64_t>(c.args[1]);
    });
  }
  // Keeps the start, mount, dismount, crash and shutdown calls in their order, so that a
  // comparison doesn't depend on the other engine calls in between.
  std::vector<std::string> engineCalls() const {
    std::vector<std::string> out;
    for (const std::string& n : fakeCallNames())
      if (n == "rel_startup" || n == "rel_mount" || n == "rel_dismount" || n == "rel_crash" || n == "rel_shutdown")
        out.push_back(n);
    return out;
  }

  TempDir dir_;
  std::string cwd_, saved_, base_;
  bool hadCorvane_ = false;
  QueryValues qv_{};
  std::string mountedPath_;
  int64_t mountedHow_ = 0;
};

// ---- Settings -------------------------------------------------------------------

TEST_F(Db, SettingsOfTheDatabaseSectionBecomeTokensAndFields) {
  // One row gives the inputs, then the text expected after them and the FSENV fields expected
  // beside it. The text is compared whole, so the order of the tokens counts too.
  struct Case {
    const char* name;
    const char* section;  // items of [Database Sales]
    const char* initial;  // CORVANE after SUPPORT
    uint32_t major, minor;  // the command line's snapshot (0xFFFFFFFF none)
    const char* appended;
    int64_t mode;
    uint32_t master, mtfs, mtfr, pathf, dio, deltmp;
    const char* tfpath;
    const char* lockPath;
    const char* realdbname;
  };
  constexpr uint32_t kNone = 0xFFFFFFFF;
  // The text for virtual mode with Sales as its own primary: the name is written in lower case,
  // and both delta limits appear even when they are 0.
  const char* kVirtual = " CS:128 PVDB:1 NPSODB:sales MASTER:1 TF:. MTFS:0 MTFR:0";
  // A cache of 10 or 200000 falls back to CS:128, while 512 is taken. A token already in CORVANE
  // is not appended again: with " MTFS:9" given, the MTFS token is missing from the new text, yet
  // the field still gets 5000 from the ini. A ratio of 150 becomes 0, one of 50 stands.
  // PrimaryDB=SALES equals Sales in any case and leaves the instance master; Main or a given
  // NPSODB:Other makes it MASTER:0, and the name comes back in lower case. LF:/other beats
  // NfsLockPath in the field as well.
  const Case cases[] = {
      {"no run mode", "", "", kNone, 0, " CS:128", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"CS given", "", " CS:64", kNone, 0, "", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"CP given", "CP=300\n", "", kNone, 0, "", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"cache too small", "Cache=10\n", "", kNone, 0, " CS:128", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"cache too large", "Cache=200000\n", "", kNone, 0, " CS:128", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"cache", "Cache=512\n", "", kNone, 0, " CS:512", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"virtual in lower case", "RunMode=virtual\n", "", kNone, 0, kVirtual, 1, 1, 0, 0, 0, 0, 0, ".", "", "Sales"},
      {"run mode 2 is Real", "RunMode=2\n", "", kNone, 0, " CS:128", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"unknown run mode", "RunMode=fast\n", "", kNone, 0, " CS:128", 0, 1, 0, 0, 0, 0, 0, "", "", "Sales"},
      {"primary elsewhere", "RunMode=Virtual\nPrimaryDB=Main\n", "", kNone, 0,
       " CS:128 PVDB:1 NPSODB:main MASTER:0 TF:. MTFS:0 MTFR:0", 1, 0, 0, 0, 0, 0, 0, ".", "", "main"},
      {"primary is this database", "RunMode=Virtual\nPrimaryDB=SALES\n", "", kNone, 0, kVirtual, 1, 1, 0, 0, 0, 0, 0,
       ".", "", "Sales"},
      {"NPSODB given", "RunMode=Virtual\n", " NPSODB:Other", kNone, 0,
       " CS:128 PVDB:1 MASTER:0 TF:. MTFS:0 MTFR:0", 1, 0, 0, 0, 0, 0, 0, ".", "", "other"},
      {"snapshot path wins", "RunMode=PERSISTENT\nDeltaPath=/delta\nSnapshotPath=/snap\n", "", kNone, 0,
       " CS:128 PVDB:2 NPSODB:sales MASTER:1 TF:/snap MTFS:0 MTFR:0", 2, 1, 0, 0, 1, 0, 0, "/snap", "", "Sales"},
      {"delta path", "RunMode=PERSISTENT\nDeltaPath=/delta\n", "", kNone, 0,
       " CS:128 PVDB:2 NPSODB:sales MASTER:1 TF:/delta MTFS:0 MTFR:0", 2, 1, 0, 0, 0, 0, 0, "/delta", "", "Sales"},
      {"delta sizes", "RunMode=virtual\nMaxDeltaFileSize=5000\nMaxDeltaFileRatio=150\n", " MTFS:9", kNone, 0,
       " CS:128 PVDB:1 NPSODB:sales MASTER:1 TF:. MTFR:0", 1, 1, 5000, 0, 0, 0, 0, ".", "", "Sales"},
      {"delta ratio", "RunMode=virtual\nMaxDeltaFileRatio=50\nTmpAutoDelete=1\n", " DIO:1", kNone, 0,
       " CS:128 PVDB:1 NPSODB:sales MASTER:1 TF:. MTFS:0 MTFR:50", 1, 1, 0, 50, 0, 1, 1, ".", "", "Sales"},
      {"lock path", "RunMode=virtual\nNfsLockPath=/locks\n", "", kNone, 0,
       " CS:128 PVDB:1 NPSODB:sales MASTER:1 TF:. MTFS:0 MTFR:0 LF:/locks", 1, 1, 0, 0, 0, 0, 0, ".", "/locks",
       "Sales"},
      {"LF replaces the lock path", "RunMode=virtual\nNfsLockPath=/locks\n", " LF:/other", kNone, 0, kVirtual, 1, 1, 0,
       0, 0, 0, 0, ".", "/other", "Sales"},
      {"mode 4 with a snapshot", "RunMode=4\nMaster=1\n", "", 3, 2,
       " CS:128 PVDB:4 NPSODB:sales MASTER:1 TF:. MTFS:0 MTFR:0 SNAP:3.2", 4, 1, 0, 0, 0, 0, 0, ".", "", "Sales"},
      {"mode 3 without master", "RunMode=3\n", "", 3, 2, " CS:128 PVDB:3 NPSODB:sales MASTER:0 TF:. MTFS:0 MTFR:0", 3,
       0, 0, 0, 0, 0, 0, ".", "", "Sales"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ini(c.section);
    corvane(c.initial);
    x_startup.uiMajor = c.major;
    x_startup.uiMinor = c.minor;
    // 7 is none of the expected master values, so the comparison below shows that the call itself
    // stores the mode.
    x_startup.uiMasterMode = 7;
    FSENV fs;
    // The struct is filled with junk so that a field the call leaves alone fails its comparison;
    // reserved, too, must come back as 0.
    memset(&fs, 0x5a, sizeof fs);
    // Room for a name of 36 characters and its terminator. The old content must be overwritten in
    // each mode, Real included.
    char real[37] = "stale";
    EXPECT_EQ(SetCorvaneEnv(&env_, "Sales", &fs, real), c.mode);
    // appended() returns what follows the support folder, so the tokens given at the start must
    // still be there, unchanged and in front of the new ones.
    EXPECT_EQ(appended(), std::string(c.initial) + c.appended);
    EXPECT_EQ(fs.mode, static_cast<uint32_t>(c.mode));
    EXPECT_EQ(fs.master, c.master);
    EXPECT_EQ(x_startup.uiMasterMode, c.master);
    EXPECT_EQ(fs.mtfs, c.mtfs);
    EXPECT_EQ(fs.mtfr, c.mtfr);
    EXPECT_EQ(fs.pathf, c.pathf);
    EXPECT_EQ(fs.dio, c.dio);
    EXPECT_EQ(fs.deltmpflag, c.deltmp);
    EXPECT_EQ(fs.reserved, 0u);
    EXPECT_STREQ(fs.tfpath, c.tfpath);
    EXPECT_STREQ(fs.NfsLockPath, c.lockPath);
    EXPECT_STREQ(real, c.realdbname);
    // Reads the mode back out of the text just written; without a PVDB token the answer is 0, the
    // same as Real.
    EXPECT_EQ(ddlGetRunMode(), c.mode == 0 ? 0 : c.mode);
  }
}

// Without a Cache setting the engine's cache holds about 4 MiB per session
// beside the data's 64 MiB: what MaxUsers needs, never below 128 MiB. A
// Cache setting or CS given stands.
TEST_F(Db, TheDefaultCacheGrowsWithMaxUsers) {
  struct Case {
    int64_t maxusers;
    const char* section;
    const char* initial;
    const char* appended;
  };
  // Worked out for 64 users: 64 + 4 * 64 = 320. 127 users give 572 and 511 give 2108. 16 users
  // land exactly on 128, while 10 would give 104 and are raised to 128.
  const Case cases[] = {
      {10, "", "", " CS:128"},        {16, "", "", " CS:128"},  {64, "", "", " CS:320"},
      {127, "", "", " CS:572"},       {511, "", "", " CS:2108"}, {64, "Cache=100\n", "", " CS:100"},
      {64, "", " CS:96", ""},
  };
  // SetUp does not reset maxusers, so the test has to put the value back itself or later tests
  // would get another default cache.
  const int64_t saved = x_startup.maxusers;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxusers) + " " + c.section + c.initial);
    ini(c.section);
    corvane(c.initial);
    x_startup.maxusers = c.maxusers;
    x_startup.uiMajor = 0xFFFFFFFF;
    FSENV fs;
    char real[37] = "";
    SetCorvaneEnv(&env_, "Sales", &fs, real);
    EXPECT_EQ(appended(), std::string(c.initial) + c.appended);
  }
  x_startup.maxusers = saved;
}

// With the variable missing, the call returns its own code but still fills in the database's name
// and master 1. It must not create the variable as a side effect.
TEST_F(Db, WithoutCorvaneNothingIsRead) {
  unsetenv("CORVANE");
  FSENV fs{};
  char real[37] = "";
  EXPECT_EQ(SetCorvaneEnv(&env_, "Sales", &fs, real), DDL_CORVANE_UNSET);
  EXPECT_STREQ(real, "Sales");
  EXPECT_EQ(fs.master, 1u);
  EXPECT_EQ(getenv("CORVANE"), nullptr);
  EXPECT_EQ(ddlGetRunMode(), 0);
}

TEST_F(Db, RunModeIsTheFirstPvdbTokenFound) {
  struct Case {
    const char* value;
    int64_t mode;
  };
  // A digit outside the known modes, such as 9, and a token without a digit both read as 0. With
  // PVDB:2 before PVDB:1 the answer is 1, so the token standing first in the text does not win.
  for (const Case& c : {Case{"SUPPORT:/x", 0}, Case{"PVDB:3 CS:1", 3}, Case{"A:1 PVDB:5", 5}, Case{"PVDB:9", 0},
                        Case{"PVDB:", 0}, Case{"PVDB:2 PVDB:1", 1}}) {
    setenv("CORVANE", c.value, 1);
    EXPECT_EQ(ddlGetRunMode(), c.mode) << c.value;
  }
}

// The text stops growing after the first open, however often the engine is
// started again.
TEST_F(Db, TenVirtualCyclesLeaveCorvaneAsTheFirstOpenMadeIt) {
  ini("RunMode=virtual\nNfsLockPath=/locks\n");
  x_startup.uiMasterMode = 1;
  ASSERT_EQ(open(), 0);
  // A copy is needed, since the text behind getenv may change with the next open.
  const std::string first = getenv("CORVANE");
  EXPECT_EQ(appended(), " CS:128 PVDB:1 NPSODB:sales MASTER:1 TF:. MTFS:0 MTFR:0 LF:/locks");
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, nullptr, 0), 0);
  for (int i = 0; i < 9; i++) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, nullptr, 0), 0);
  }
  // From the second open on, CORVANE already holds each token, so nothing is added. The file layer
  // is still initialised once per open, ten times in all, and the last one still gets the lock
  // path.
  EXPECT_EQ(getenv("CORVANE"), first);
  EXPECT_EQ(ddlDbFakes().inits.size(), 10u);
  EXPECT_EQ(ddlDbFakes().inits.back().mode, 1u);
  EXPECT_STREQ(ddlDbFakes().inits.back().NfsLockPath, "/locks");
}

// Settings that do not fit are not half passed: the open fails and the
// engine is never started.
TEST_F(Db, SettingsThatDoNotFitFailTheOpen) {
  ini("RunMode=virtual\n");
  // " X:" takes 3 characters, so the filler brings the value to exactly 1010 characters whatever
  // the folder's length. The virtual settings would add another 55.
  corvane(" X:" + std::string(1010 - base_.size() - 3, 'x'));
  const std::string before = getenv("CORVANE");
  ASSERT_EQ(before.size(), 1010u);
  FSENV fs{};
  char real[37] = "";
  EXPECT_EQ(SetCorvaneEnv(&env_, "Sales", &fs, real), DDL_CORVANE_TOO_LONG);
  // Even the tokens that might still have fitted must not be left behind: the variable is written
  // whole or not at all.
  EXPECT_EQ(getenv("CORVANE"), before);
  // The message has to appear at trace level 0 too, since the open's return code alone doesn't
  // name the database.
  level(0);
  EXPECT_EQ(open(), DDL_CORVANE_TOO_LONG);
  EXPECT_EQ(getenv("CORVANE"), before);
  EXPECT_NE(bridge_test::traced.find("CORVANE too long for the settings of database Sales\n"), std::string::npos)
      << bridge_test::traced;
  EXPECT_TRUE(engineCalls().empty());
  EXPECT_TRUE(ddlDbFakes().calls.empty());
}

// ---- Snapshots and opening -----------------------------------------------------------

TEST_F(Db, SnapshotsExistWhenTheTreeCountsMoreThanOne) {
  // No Sales.tree has been written yet; a missing file counts as no snapshots.
  EXPECT_FALSE(ddlCheckForExistingSnapshots(kSlot));
  writeTree(1);
  EXPECT_FALSE(ddlCheckForExistingSnapshots(kSlot));
  writeTree(2);
  EXPECT_TRUE(ddlCheckForExistingSnapshots(kSlot));
  // 0x101 is 257, stored as 01 01. A reader that took the low byte alone would see 1 and answer
  // false.
  writeTree(0x101);  // little-endian
  EXPECT_TRUE(ddlCheckForExistingSnapshots(kSlot));
  std::ofstream(dir_.file("Sales.tree"), std::ios::binary) << "\x02";  // too short to hold a count
  EXPECT_FALSE(ddlCheckForExistingSnapshots(kSlot));
}

TEST_F(Db, ARealOpenMountsTheFirstDataFileInItsFolder) {
  watchMount();
  // A leftover value, so that the 0 expected below proves that the open clears the field.
  user_.trncor = 9;
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_startup", "rel_mount"}));
  EXPECT_EQ(mountedPath_, dir_.path() + "/Sales.N00");
  EXPECT_EQ(mountedHow_, 418);
  EXPECT_EQ(user_.trncor, 0u);
  EXPECT_EQ(env_.curdb, kSlot);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The open moves the process into the database's folder. getcwd gives no trailing slash, so one
  // is added to match dbpath.
  EXPECT_EQ(std::string(cwd) + "/", x_dbdesc[kSlot].dbpath);
  EXPECT_EQ(ddlDbFakes().calls, (std::vector<std::string>{"al_fs_init"}));
  // The file layer is initialised in Real mode as well, with mode 0 and before any mount.
  EXPECT_EQ(ddlDbFakes().inits[0].mode, 0u);
  EXPECT_EQ(appended(), " CS:128");
}

TEST_F(Db, RealAndVirtualStartsRefuseKeptSnapshots) {
  // In this style the child process runs the test again from its start. The exit happens in that
  // child, so this process has opened nothing when the last open comes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  writeTree(2);
  EXPECT_EXIT(open(), testing::ExitedWithCode(253), "Cannot startup in Real mode: snapshots exist\n");
  ini("RunMode=Virtual\n");
  EXPECT_EXIT(open(), testing::ExitedWithCode(253), "Cannot startup in Virtual mode: snapshots exist\n");
  // A count of 1 is no kept snapshot, so the same virtual open now goes through.
  writeTree(1);
  ini("RunMode=Virtual\n");
  EXPECT_EQ(open(), 0);
}

TEST_F(Db, APersistentOpenRunsOnTheNewestSnapshotOrTheNamedOne) {
  ini("RunMode=Persistent\n");
  writeTree(3);  // snapshots are what this mode runs on
  // The version packs the major number in the upper 16 bits and the minor in the lower: (4 << 16)
  // | 7 is printed as 4.7.
  ddlDbFakes().version = (4u << 16) | 7u;
  testing::internal::CaptureStderr();
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " Persistent Mode\n  Using snapshot 4.7\n");
  ASSERT_EQ(ddlDbFakes().uses.size(), 1u);
  EXPECT_EQ(ddlDbFakes().uses[0].file, dir_.path() + "/Sales.N00");
  // No snapshot was named, so both numbers are passed as 0xFFFFFFFF, although x_startup.uiMinor is
  // 0. The version actually used is then asked for with al_fs_getversion.
  EXPECT_EQ(ddlDbFakes().uses[0].major, 0xFFFFFFFFu);
  EXPECT_EQ(ddlDbFakes().uses[0].minor, 0xFFFFFFFFu);
  EXPECT_EQ(ddlDbFakes().calls,
            (std::vector<std::string>{"al_fs_init", "al_fs_use_snapshot", "al_fs_getversion"}));
  EXPECT_EQ(ddlDbFakes().inits[0].mode, 2u);
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, nullptr, 0), 0);

  ddlDbFakesReset();
  ini("RunMode=5\nMaster=1\n");
  // The first open left PVDB:2 and its other tokens in CORVANE. Tokens found there stand, so they
  // are dropped before mode 5 is tried.
  corvane("");
  x_startup.uiMajor = 3;
  x_startup.uiMinor = 2;
  testing::internal::CaptureStderr();
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " Mode 5\n  Using snapshot 3.2\n");
  ASSERT_EQ(ddlDbFakes().uses.size(), 1u);
  EXPECT_EQ(ddlDbFakes().uses[0].major, 3u);
  EXPECT_EQ(ddlDbFakes().uses[0].minor, 2u);
  // With 3.2 named, the number printed is the one given, and the file layer is not asked for its
  // version.
  EXPECT_EQ(ddlDbFakes().calls, (std::vector<std::string>{"al_fs_init", "al_fs_use_snapshot"}));
}

TEST_F(Db, AVirtualOpenAppliesTheChangeFileNamed) {
  ini("RunMode=virtual\n");
  // The change file's name is handed on as written, without the database's folder, while the data
  // file goes with its full path. It is applied after the file layer's initialisation.
  x_startup.pcApplyChng = "changes.kc";
  testing::internal::CaptureStderr();
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  Virtual Mode\n");
  ASSERT_EQ(ddlDbFakes().applies.size(), 1u);
  EXPECT_EQ(ddlDbFakes().applies[0].file, dir_.path() + "/Sales.N00");
  EXPECT_EQ(ddlDbFakes().applies[0].change, "changes.kc");
  EXPECT_EQ(ddlDbFakes().calls, (std::vector<std::string>{"al_fs_init", "al_fs_applyupdate"}));
}

// ---- Closing -------------------------------------------------------------------------

TEST_F(Db, ARealCloseDismountsAtTheCollectionLevel) {
  ASSERT_EQ(open(), 0);
  // Drops the calls recorded by the open, so that the comparison below covers the close alone.
  fakeReset();
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, nullptr, 0), 0);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_dismount", "rel_shutdown"}));
  // Takes the arguments of the first rel_gc_init, or an empty list if there was none; the size
  // check then fails cleanly instead of an index running past the end.
  const std::vector<uint64_t> gc = [] {
    for (const FakeCall& c : fakeCalls())
      if (c.name == "rel_gc_init") return c.args;
    return std::vector<uint64_t>{};
  }();
  ASSERT_GE(gc.size(), 2u);
  EXPECT_EQ(gc[1], 20u);
  // A null third argument means no KEEP CHANGE, so no commit is tried.
  EXPECT_TRUE(ddlDbFakes().commits.empty());
}

TEST_F(Db, KeepChangeOnAnInstanceThatIsNotMasterKeepsNothing) {
  ini("RunMode=Virtual\nPrimaryDB=main\n");
  ASSERT_EQ(open(), 0);
  // Checks the precondition: PrimaryDB=main differs from Sales, so the open made this instance a
  // non-master.
  ASSERT_EQ(x_startup.uiMasterMode, 0u);
  fakeReset();
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, "", 0), -3212);
  // A non-master instance ends with rel_crash in place of rel_dismount, with or without KEEP
  // CHANGE; the difference is the error code and its text.
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_crash", "rel_shutdown"}));
  EXPECT_STREQ(qv_.stApiCA.acHardError, "ERROR 3212: Cannot execute KEEP CHANGE for a non-master instance");
  EXPECT_TRUE(ddlDbFakes().commits.empty());
  // Without KEEP CHANGE a snapshot mode's instance stops as well, with no error.
  ASSERT_EQ(open(), 0);
  fakeReset();
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, nullptr, 0), 0);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_crash", "rel_shutdown"}));
}

TEST_F(Db, KeepChangeInPersistentModeReportsTheNewSnapshot) {
  ini("RunMode=PERSISTENT\n");
  ASSERT_EQ(open(), 0);
  fakeReset();
  level(XTRC_INFO);
  // The commit reports its version packed like the open's: (1 << 16) | 2 comes back to the client
  // as "Snapshot: 1.2".
  ddlDbFakes().commitVersion = (1u << 16) | 2u;
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, "kept", 1), 0);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_dismount", "rel_shutdown"}));
  ASSERT_EQ(ddlDbFakes().commits.size(), 1u);
  EXPECT_EQ(ddlDbFakes().commits[0].file, dir_.path() + "/Sales.N00");
  EXPECT_EQ(ddlDbFakes().commits[0].keep, "kept");
  // The fourth argument of the close goes through to the commit unchanged.
  EXPECT_EQ(ddlDbFakes().commits[0].setCurrent, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(qv_.stApiCA.acFiller), "Snapshot: 1.2");
  EXPECT_NE(bridge_test::traced.find("uiMajor = 1 uiMinor = 2 \n"), std::string::npos) << bridge_test::traced;
}

TEST_F(Db, AFailedCommitReturnsItsCodeWithItsText) {
  ASSERT_EQ(open(), 0);  // Real mode
  fakeReset();
  level(XTRC_INFO);
  // The fake refuses the commit. The close still dismounts and shuts the engine down, then returns
  // the commit's code, with no snapshot text in acFiller.
  ddlDbFakes().commitResult = -3210;
  EXPECT_EQ(ddlCloseCorDatabase(&env_, kSlot, "kc", 0), -3210);
  EXPECT_STREQ(qv_.stApiCA.acHardError, "ERROR 3210: KEEP CHANGE cannot be used in Real Mode");
  EXPECT_EQ(qv_.stApiCA.acFiller[0], 0);
  const std::string line = "Error -3210 - fs_commitupdate(\"" + dir_.path() + "/Sales.N00\", \"kc\", 0)\n";
  EXPECT_NE(bridge_test::traced.find(line), std::string::npos) << bridge_test::traced;
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"rel_dismount", "rel_shutdown"}));
  // The failing path must not leave the user holding the call heap.
  EXPECT_FALSE(holdsCallHeap(env_.curusr));
}

// ---- SET DATABASE ----------------------------------------------------------------------

class SetDatabase : public Db {
 protected:
  // Slot 0 becomes the current database Main beside Sales in slot 1. User id 42 marks the old user
  // record, so that a switch to the new one shows.
  void SetUp() override {
    Db::SetUp();
    env_.curdb = 0;
    strcpy(x_dbdesc[0].acLocationName, "Main");
    user_.userID = 42;
  }
  void TearDown() override {
    x_dbdesc[0] = dbdesc{};
    Db::TearDown();
  }
  // Runs SET DATABASE with a statement record of the two names (null: none);
  // "" when it returns, else the raised code and text.
  std::string run(const char* db, const char* schema) {
    // Three leading words hold the statement code and the two names' offsets; 40 more words, 320
    // bytes, hold the text. The longest pair used, "Sales" with 129 letters, needs 136 bytes.
    std::vector<int64_t> words(3 + 40, 0);
    char* text = reinterpret_cast<char*>(words.data() + 3);
    words[0] = 2504;
    size_t at = 3 * sizeof(int64_t);
    for (int slot = 1; slot <= 2; slot++) {
      const char* s = slot == 1 ? db : schema;
      if (!s) continue;
      // Offsets count bytes from the record's start: "Sales" goes to 24 and "mine" to 30. A name
      // passed as null keeps offset 0, which stands for no name.
      words[slot] = static_cast<int64_t>(at);
      strcpy(reinterpret_cast<char*>(words.data()) + at, s);
      at += strlen(s) + 1;
    }
    (void)text;
    // The record comes first and its chunk header last, so the header is copied behind the final
    // word.
    std::vector<char> chunk(words.size() * sizeof(int64_t) + sizeof(prsChunkHdr));
    memcpy(chunk.data(), words.data(), words.size() * sizeof(int64_t));
    prsChunkHdr hdr{0, 0};  // base and root at the chunk's first byte
    memcpy(chunk.data() + words.size() * sizeof(int64_t), &hdr, sizeof hdr);
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memWriteChunk(&env_, src, chunk.data(), static_cast<int64_t>(chunk.size()));
    // Writing has to be ended before reading begins, and the statement is run while the source is
    // open for reading.
    memEndWritingChunks(&env_, src);
    memBeginReadingChunks(&env_, src);
    std::string out;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { ddlSetDatabase(&env_, src); },
        [&](excStatus_t& s) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          // Code and text are copied out before peType is cleared, as the error is reached through
          // it.
          out = std::to_string(e->error) + " " + e->head.acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    // Reached after a normal return and after a caught error alike, so the source is released both
    // ways.
    memEndReadingChunks(&env_, src);
    memDestroyChunkSource(&env_, src);
    return out;
  }
};

TEST_F(SetDatabase, TheCurrentDatabaseInAnyCaseOnlySwitchesTheParser) {
  EXPECT_EQ(run("mAIN", nullptr), "");
  // The name matches the current database, so nothing is opened or closed, yet the flag for the
  // new engine is still set.
  EXPECT_TRUE(ddlDbFakes().calls.empty());
  EXPECT_EQ(x_bAllNewEngine, 1);
  EXPECT_EQ(env_.curdb, 0);
}

TEST_F(SetDatabase, SwitchesSlotAndUserRecordAsOneStep) {
  EXPECT_EQ(run("Sales", "mine"), "");
  // The new database is opened before the old one is closed, so a failing open leaves the old
  // session whole.
  EXPECT_EQ(ddlDbFakes().calls, (std::vector<std::string>{"internal_xopen", "internal_xclose"}));
  ASSERT_EQ(ddlDbFakes().opens.size(), 1u);
  EXPECT_EQ(ddlDbFakes().opens[0].name, "Sales");
  // The schema's name reaches the open in upper case, the database's name as it was written.
  EXPECT_EQ(ddlDbFakes().opens[0].schema, "MINE");
  // The old database is closed as the old user record saw it.
  ASSERT_EQ(ddlDbFakes().closes.size(), 1u);
  EXPECT_EQ(ddlDbFakes().closes[0].slot, 0);
  EXPECT_EQ(ddlDbFakes().closes[0].userId, 42);
  EXPECT_EQ(env_.curdb, 1);
  // 77 is the user id that comes with the fake open; the old 42 was still in place for the close.
  EXPECT_EQ(user_.userID, 77);
  EXPECT_EQ(x_bAllNewEngine, 1);
}

TEST_F(SetDatabase, RefusalsLeaveTheSessionWhereItWas) {
  struct Case {
    const char* name;
    const char* db;
    const char* schema;
    int64_t openResult;
    // Answers for the closes in their order: {-16} fails the first close, and the cleanup's close
    // after it gets no listed failure.
    std::vector<int64_t> closeResults;
    const char* raised;
    std::vector<std::string> calls;
  };
  // The rows keep pointers into these strings, so the strings must live as long as the table. 36
  // characters get as far as the open, 37 are refused before it.
  const std::string long36(36, 'd'), long37(37, 'd'), long129(129, 's');
  const Case cases[] = {
      {"name too long", long37.c_str(), nullptr, 1, {}, "-279 Database name too long", {}},
      {"schema too long", "Sales", long129.c_str(), 1, {}, "-279 Schema name too long", {}},
      {"open fails", "Sales", nullptr, -97, {}, "-97 Open DB error", {"internal_xopen"}},
      {"close fails", "Sales", nullptr, 1, {-16}, "-16 Close DB error",
       {"internal_xopen", "internal_xclose", "internal_xclose"}},
      {"36 characters", long36.c_str(), nullptr, -2, {}, "-2 Open DB error", {"internal_xopen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ddlDbFakesReset();
    ddlDbFakes().openResult = c.openResult;
    ddlDbFakes().closeResults = c.closeResults;
    // The flag is cleared for each row, so that a refusal which set it by mistake would show.
    x_bAllNewEngine = 0;
    EXPECT_EQ(run(c.db, c.schema), c.raised);
    EXPECT_EQ(ddlDbFakes().calls, c.calls);
    EXPECT_EQ(env_.curdb, 0);
    EXPECT_EQ(user_.userID, 42);
    EXPECT_EQ(x_bAllNewEngine, 0);
  }
  // The failed close's cleanup closed the new database as the new user.
  ddlDbFakesReset();
  ddlDbFakes().closeResults = {-16};
  // The result is dropped here, since the row above already checked it; this run is for the closes
  // it records.
  run("Sales", nullptr);
  ASSERT_EQ(ddlDbFakes().closes.size(), 2u);
  EXPECT_EQ(ddlDbFakes().closes[1].slot, 1);
  EXPECT_EQ(ddlDbFakes().closes[1].userId, 77);
}

}  // namespace
