/*
 * Runs the real server-wide allocation and release again and again in one process, with a
 * temporary ini file as the connection section and fakes for the database dismounts. Each test
 * fills a start record, allocates, and looks at the global tables and variables directly. The
 * release drops the tables but leaves heaps, caches and the audit file, so the fixture's teardown
 * removes those itself. Tests that allocate more than once release in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tnt.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/util/xtrace.h"

namespace {

class GlobalAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    excStackInit(&stack_);
    env_.ulThreadId = WdbGetThreadId();
    env_.exceptions = &stack_;
    env_.curdb = -1;
    ini("");
    dclFakesReset();
  }
  // Also runs after tests that have already released, so the release must accept missing tables.
  // The audit file is closed separately because the release only stops the writing. The caches go
  // before the global heaps.
  void TearDown() override {
    internal_xgblfree(&env_, nullptr, 0);
    AuditFinalize(&env_);
    hpSetSystemAllocator(nullptr);
    ddGlobalFree(&env_);
    catGlobalFree(&env_);
    utlDestroyGlobalHeaps(&env_);
    harness_setenv(nullptr);
    xTraceLevel = 0;
    XTraceReset();
    memset(&x_startup, 0, sizeof x_startup);
  }
  // Replaces the whole section. The stream is a temporary, so the file is closed before the
  // environment is pointed at its directory. Call it before the allocation that should see the
  // items.
  void ini(const std::string& items) {
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n" << items;
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
  }
  // The servename must match the section name that ini() writes. memmode is deliberately not 0, so
  // that a test can see it being cleared.
  static startinfo record(int64_t users = 16, int64_t dbs = 4, int64_t queries = 128) {
    startinfo s{};
    s.wSize = sizeof s;
    s.maxmemory = 77;
    s.memmode = 3;
    s.maxusers = users;
    s.maxdbs = dbs;
    s.maxquery = queries;
    strcpy(s.tmppath, "/tmp/");
    strcpy(s.wdbpath, "/db/");
    strcpy(s.sconfig.servename, "CORV1");
    return s;
  }
  // Takes the record by value, so the adjusted copy is dropped; tests that check what is written
  // back call internal_xgblalloc themselves.
  int64_t alloc(startinfo s) { return internal_xgblalloc(&env_, &s); }
  TempDir dir_;
  excStack_t stack_;
  envblock env_{};
};

TEST_F(GlobalAlloc, StartRecordIsCutAndCopiedBack) {
  // One more than the limit, so the cut to 511 shows both in x_startup and in the caller's record.
  startinfo s = record(512);
  ASSERT_EQ(internal_xgblalloc(&env_, &s), 256);
  EXPECT_EQ(x_startup.maxusers, 511);
  EXPECT_EQ(s.maxusers, 511);
  EXPECT_EQ(s.memmode, 0);
  EXPECT_EQ(x_startup.maxmemory, 77);
  EXPECT_STREQ(x_syspth, "/db/");
  EXPECT_STREQ(x_tmpath, "/tmp/");
  // With 511 users, index 510 is the last user's entry, marked unused by -1. Index 511 is one
  // extra entry that stays zeroed, so the table has maxusers + 1 entries.
  EXPECT_EQ(x_active[510].hCtx, -1);
  EXPECT_EQ(x_active[511].hCtx, 0);
}

TEST_F(GlobalAlloc, RecordSizesOnEitherSide) {
  // A larger sender: only our size is read and written back; the rest of its
  // record is left as it was.
  struct Bigger {
    startinfo s;
    char tail[64];
  } big{};
  big.s = record();
  big.s.wSize = sizeof big;
  // A pattern behind the known part of the record; a write-back that trusted the sender's wSize
  // would overwrite it.
  memset(big.tail, 0x5a, sizeof big.tail);
  ASSERT_EQ(internal_xgblalloc(&env_, &big.s), 256);
  EXPECT_EQ(x_startup.wSize, static_cast<int64_t>(sizeof(startinfo)));
  EXPECT_EQ(big.s.wSize, static_cast<int64_t>(sizeof(startinfo)));
  for (char c : big.tail) EXPECT_EQ(c, 0x5a);
  internal_xgblfree(&env_, nullptr, 0);

  // A smaller sender: only its bytes are read and written back.
  const size_t own = offsetof(startinfo, tmppath);
  struct Smaller {
    startinfo s;
  } small{};
  small.s = record();
  // The record ends just before tmppath, so that field lies outside what may be read or written.
  small.s.wSize = own;
  memset(small.s.tmppath, 0x33, sizeof small.s.tmppath);
  ASSERT_EQ(internal_xgblalloc(&env_, &small.s), 256);
  EXPECT_EQ(x_startup.wSize, static_cast<int64_t>(own));
  // The first allocation of this test put "/tmp/" here. An empty path shows that the bytes the
  // short record does not cover are cleared and not left over.
  EXPECT_EQ(x_startup.tmppath[0], 0);
  EXPECT_EQ(small.s.tmppath[0], 0x33);
  EXPECT_EQ(small.s.memmode, 0);
}

TEST_F(GlobalAlloc, TablesHaveTheirSizes) {
  struct Case {
    int64_t queries, longs;
  } cases[] = {{9999, 157}, {128, 2}, {64, 1}, {65, 2}};
  // A mask row has one bit per query in 64-bit words, rounded up: 64 queries take 1 word, 65 take
  // 2, and 9999 take 157, as 156 words hold only 9984.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queries);
    ASSERT_EQ(alloc(record(16, 3, c.queries)), 256);
    EXPECT_EQ(qepQdUserMask(1) - qepQdUserMask(0), c.longs);  // a row of masks
    // 16 users give 17 rows, 0 to 16, matching the extra entry of x_active; index 17 is out of
    // range and gives null.
    EXPECT_NE(qepQdUserMask(16), nullptr);
    EXPECT_EQ(qepQdUserMask(17), nullptr);
    for (int64_t u = 0; u < 16; u++) {
      EXPECT_EQ(x_active[u].dbid, -1);
      EXPECT_EQ(x_active[u].hCtx, -1);
      EXPECT_EQ(x_active[u].receipt, 0);
    }
    userctrl zero{};
    EXPECT_EQ(memcmp(&x_active[16], &zero, sizeof zero), 0);
    for (int64_t q = 0; q < c.queries; q++) ASSERT_EQ(qepQdGet(q), nullptr);
    for (int64_t u = 0; u <= 16; u++) ASSERT_TRUE(qepQdOpenOf(u).empty());
    for (int64_t d = 0; d < 3; d++) EXPECT_EQ(x_dbdesc[d].relfd, 0);
    EXPECT_NE(x_DDCache, nullptr);
    EXPECT_NE(x_RoutineCache, nullptr);
    EXPECT_NE(x_QEPCache, nullptr);
    EXPECT_NE(x_CallHeap, nullptr);
    EXPECT_EQ(x_InServerMutex.ulSemId, mtxBusy);
    EXPECT_EQ(x_ReceiptMutex.ulSemId, mtxReceipt);
    EXPECT_EQ(internal_xgblfree(&env_, nullptr, 0), 0);
    EXPECT_EQ(x_active, nullptr);
    EXPECT_EQ(x_dbdesc, nullptr);
    EXPECT_EQ(qepQdUserMask(0), nullptr);  // no table, no masks
  }
}

// Fails the n-th system allocation and every one after it.
std::atomic<int> allocations{0};
std::atomic<int> failFrom{0};
// Counts from 1: with failFrom 3, calls 1 and 2 get memory and call 3 and later ones get null.
// Both counters must be set before this is installed.
void* countingAlloc(size_t size) { return ++allocations >= failFrom ? nullptr : std::malloc(size); }

TEST_F(GlobalAlloc, EveryAllocationFailureFreesTheTables) {
  // Each run fails one more allocation in; the heaps and caches made by an
  // earlier run stay, so later runs reach further.
  for (int n = 1; n <= 40; n++) {
    SCOPED_TRACE(n);
    allocations = 0;
    failFrom = n;
    hpSystemAllocator failing{countingAlloc, std::free};
    hpSetSystemAllocator(&failing);
    const int64_t rc = alloc(record());
    // Restored at once: the allocator record is local to this pass, and the recovery below needs
    // working memory.
    hpSetSystemAllocator(nullptr);
    // Once n exceeds the number of allocations still made, the call succeeds; it is released and
    // the next pass begins.
    if (rc == 256) {
      internal_xgblfree(&env_, nullptr, 0);
      continue;
    }
    EXPECT_EQ(rc, -10);
    EXPECT_EQ(x_active, nullptr);
    EXPECT_EQ(x_dbdesc, nullptr);
    EXPECT_EQ(qepQdUserMask(0), nullptr);  // no table, no masks
    // A failed attempt must leave nothing that blocks the next one, so a full allocation has to
    // succeed straight away.
    ASSERT_EQ(alloc(record()), 256);
    internal_xgblfree(&env_, nullptr, 0);
  }
}

TEST_F(GlobalAlloc, AuditFileThatCannotBeOpenedFails) {
  // Naming a directory makes the open fail after the tables exist, so this also checks that they
  // are freed on the audit path.
  ini("AUDITLOGFILE=" + dir_.path() + "\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(alloc(record()), -40);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed to create or open audit log file: " + dir_.path() + "\n");
  EXPECT_EQ(x_active, nullptr);
  EXPECT_EQ(x_dbdesc, nullptr);
  EXPECT_FALSE(AuditInitialized());

  ini("AUDITLOGFILE=" + dir_.file("audit.csv") + "\n");
  EXPECT_EQ(alloc(record()), 256);
  EXPECT_TRUE(AuditInitialized());
}

TEST_F(GlobalAlloc, FreeClosesMountedSlotsInOrder) {
  ini("AUDITLOGFILE=" + dir_.file("audit.csv") + "\n");
  ASSERT_EQ(alloc(record(16, 4)), 256);
  AuditStart(&env_);
  // A nonzero relfd marks a slot as mounted. Slots 0 and 2 stay unmounted and must be skipped.
  x_dbdesc[1].relfd = 1;
  x_dbdesc[3].relfd = 1;
  x_dbdesc[3].opennum = 1;  // a session never closed: the free still dismounts
  // The first close fails with -7 and the second returns 5. The release must go on after the
  // failure and return the last result, 5.
  dclFakes().dismountResults = {-7, 5};
  EXPECT_EQ(internal_xgblfree(&env_, "keep.chg", 1), 5);
  ASSERT_EQ(dclFakes().dismounts.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const DclFakes::Dismount& c = dclFakes().dismounts[i];
    EXPECT_EQ(c.slot, i == 0 ? 1 : 3);
    // The fake notes curdb at the time of the call, which shows that the slot was made current
    // before its dismount.
    EXPECT_EQ(c.envCurdb, c.slot);
    EXPECT_EQ(c.keep, "keep.chg");
    EXPECT_EQ(c.setCurrent, 1);
  }
  EXPECT_FALSE(AuditStarted());
  EXPECT_TRUE(AuditInitialized());
  EXPECT_EQ(x_active, nullptr);

  ASSERT_EQ(alloc(record()), 256);
  dclFakesReset();
  EXPECT_EQ(internal_xgblfree(&env_, nullptr, 0), 0);
  EXPECT_TRUE(dclFakes().dismounts.empty());
}

// ---- Server variables ----------------------------------------------------------

int64_t zevuze() { return x_bHandleZevuzeDate.load(); }

// Each row writes one ini text, allocates and reads one global through a function without
// captures, so it fits a plain pointer. The rows sit on the limits: a division scale of 51 or -1
// falls back to 0 while 50 is kept, JoinLimit counts from 16384, and CpuCount=64 is cut to 32.
// ZEVUZE_DATE and CHECKSEMDEADLOCK are switched on by being present, even with nothing after the
// equals sign. InitialTraceLevel=65 packs two values into 65001: level 65 and lTraceLevel 1.
TEST_F(GlobalAlloc, ServerVariables) {
  struct Case {
    const char* items;
    int64_t (*read)();
    int64_t want;
  } cases[] = {
      {"IntegerDivisionScale=51\n", [] { return x_iIntDivScale; }, 0},
      {"IntegerDivisionScale=-1\n", [] { return x_iIntDivScale; }, 0},
      {"IntegerDivisionScale=50\n", [] { return x_iIntDivScale; }, 50},
      {"CommitGC=1000001\n", [] { return x_CommitGC; }, 0},
      {"CommitGC=5\n", [] { return x_CommitGC * 1000 + x_CommitGC_Cnt; }, 5000},
      {"JoinLimit=16383\n", [] { return x_JoinLimit; }, 0},
      {"JoinLimit=16384\n", [] { return x_JoinLimit; }, 16384},
      {"CpuCount=64\n", [] { return x_CpuCount; }, 32},
      {"CpuCount=3\n", [] { return x_CpuCount; }, 3},
      {"COMPATIBILITY=ansi\n", [] { return x_iGlobalCompat; }, 2},
      {"COMPATIBILITY=sqlds\n", [] { return x_iGlobalCompat; }, 4},
      {"COMPATIBILITY=xyz\n", [] { return x_iGlobalCompat; }, -1},
      {"ZEVUZE_DATE=\n", zevuze, 1},
      {"", zevuze, 0},
      {"CHECKSEMDEADLOCK=\n", [] { return iCheckSemaphoreDeadlock; }, 1},
      {"TIMEOUT=30\n", [] { return x_iGlobalTimeout; }, 30},
      {"", [] { return x_iGlobalTimeout; }, -1},
      {"", [] { return x_sPivotYear; }, 2000},
      {"PIVOTYEAR=1950\n", [] { return x_sPivotYear; }, 1950},
      {"UNLIMITEDHEAP=1\n", [] { return x_UnlimitedHeap; }, 1},
      {"InitialTraceLevel=65\n", [] { return xTraceLevel * 1000 + x_TraceInfo.lTraceLevel; }, 65001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    // A leftover count: the CommitGC=5 row expects 5 * 1000 + 0, so reading the variables must
    // also reset the counter. Without the reset it would read 5009.
    x_CommitGC_Cnt = 9;
    ini(c.items);
    ASSERT_EQ(alloc(record()), 256);
    EXPECT_EQ(c.read(), c.want);
    internal_xgblfree(&env_, nullptr, 0);
    // The trace row raises the level for the whole process; it is lowered here so that the
    // following rows do not trace.
    xTraceLevel = 0;
    XTraceReset();
  }
  // The fixture's teardown does not touch this global, so the test clears it.
  iCheckSemaphoreDeadlock = 0;
  ini("");
  GetWdbConfVars(&env_);
  // Without a CpuCount item the machine's processor count is used, at least 1 and at most 32: a
  // machine with 48 gives 32.
  EXPECT_EQ(x_CpuCount, std::min<int64_t>(std::max<uint32_t>(cor_cpucnt_nt(), 1), 32));
}

}  // namespace
