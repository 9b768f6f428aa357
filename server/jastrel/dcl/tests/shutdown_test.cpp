// SHUTDOWN through the real parser, the snapshot version cache and the
// snapshot error texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/testing/standin.h"
#include "common/protocol/engrequest.h"

namespace {

// Runs SHUTDOWN from SQL text to the recorded request, then checks the version cache and the error
// texts on their own. The shutdown helper parses, runs dclShutdown inside an exception frame and
// hands back the raised code, so a test reads the outcome from q_ and the two globals. SetUp makes
// the user an administrator, and TearDown frees the change file name so that no test starts with
// another's.
class Shutdown : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    user_.pstDiag = &diag_;
    env_.xactive = &user_;
    env_.pstThisThread = &thread_;
    thread_.pstQueryValues = &q_;
    env_.sysman = 1;
  }
  void TearDown() override {
    std::free(g_szKeepChange);
    g_szKeepChange = nullptr;
    g_bShutdownSetCurrent = 0;
    RequestTest::TearDown();
  }
  // Parses sql and runs the statement: the code it raised, or 0.
  int64_t shutdown(const std::string& sql) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    // 2502 is also the statement tag that dclShutdown asserts on the root node.
    EXPECT_EQ(ParseSQL(&env_, sql.c_str(), &chunks, &pcb), 2502) << sql;
    memBeginReadingChunks(&env_, chunks);
    int64_t code = 0;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { dclShutdown(&env_, chunks); },
        [&](excStatus_t& s) {
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    // Reached after a raise too, because the handler above ends it, so what the parser made is
    // released either way.
    memEndReadingChunks(&env_, chunks);
    memDestroyChunkSource(&env_, chunks);
    mobFree(&env_, pcb.Mob, false);
    mobFree(&env_, pcb.Headings, false);
    return code;
  }
  userctrl user_{};
  diagHeader diag_{};
  ThreadInfo thread_;
  QueryValues q_{};
};

TEST_F(Shutdown, ModesAndChangeFiles) {
  const std::string longName(300, 'c');
  const struct {
    std::string sql;
    int32_t mode;
    const char* keep;  // null: none
    int64_t setCurrent;
  } cases[] = {
      {"shutdown", 486, nullptr, 0},
      {"shutdown immediate", 486, nullptr, 0},
      {"shutdown deferred", 529, nullptr, 0},
      {"shutdown keep change", 486, "", 0},
      {"shutdown deferred keep change 'day1.chg' set current", 529, "day1.chg", 1},
      {"shutdown keep change set current", 486, "", 1},
      {"shutdown keep change '" + longName + "'", 486, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Set to a value the statement must overwrite, so that the 0 expected below shows a write.
    q_.lLong1 = 99;
    q_.iInteger1 = 0;
    ASSERT_EQ(shutdown(c.sql), 0);
    EXPECT_EQ(q_.iInteger1, c.mode);
    EXPECT_EQ(q_.lLong1, 0);
    EXPECT_EQ(g_bShutdownSetCurrent, c.setCurrent);
    EXPECT_EQ(q_.pcString1, g_szKeepChange);
    // The long name's row has null in keep because its expected text is computed: 300 characters
    // go into a 256-byte buffer, leaving 255 and the NUL.
    if (&c == &cases[6]) {
      ASSERT_NE(g_szKeepChange, nullptr);
      EXPECT_EQ(std::string(g_szKeepChange), longName.substr(0, 255));
    } else if (c.keep) {
      ASSERT_NE(g_szKeepChange, nullptr);
      EXPECT_STREQ(g_szKeepChange, c.keep);
    } else {
      EXPECT_EQ(g_szKeepChange, nullptr);
    }
  }
}

TEST_F(Shutdown, OnlyAnAdministratorMayStopTheServer) {
  env_.sysman = 0;
  // A marker: the refusal has to come before anything is recorded.
  q_.iInteger1 = 7;
  EXPECT_EQ(shutdown("shutdown keep change 'x'"), -91);
  EXPECT_EQ(standinLastCond().sqlstate, "42400");
  EXPECT_EQ(q_.iInteger1, 7);
  EXPECT_EQ(g_szKeepChange, nullptr);
}

TEST_F(Shutdown, VersionCache) {
  dclFakesReset();
  // From an empty cache 5.2 is stored; 5.1 is lower and changes nothing; 6.0 restarts the minor;
  // 6.4 raises it; 4.9 leaves major 6 but lifts the minor to 9, as the minor is compared whatever
  // the major.
  const struct {
    uint32_t major, minor, cachedMajor, cachedMinor;
  } steps[] = {{5, 2, 5, 2}, {5, 1, 5, 2}, {6, 0, 6, 0}, {6, 4, 6, 4}, {4, 9, 6, 9}};
  for (const auto& s : steps) {
    UpdateFSVersion(s.major, s.minor);
    EXPECT_EQ(FS_Major, s.cachedMajor);
    EXPECT_EQ(FS_Minor, s.cachedMinor);
  }
  // Known: answered from the cache, major in the high half.
  env_.curdb = -1;
  // The cache keeps the minor whole, and the reading masks it to 16 bits: 7 << 16 | 0xFFFF.
  UpdateFSVersion(7, 0x1FFFF);
  uint32_t v = 0;
  al_fs_getversion(&env_, &v);
  EXPECT_EQ(v, 7u * 65536 + 0xFFFF);
}

TEST_F(Shutdown, SnapshotErrorTexts) {
  const struct {
    int64_t code;
    const char* text;
  } cases[] = {
      {-3000, "ERROR 3000: cannot open temporary file"},
      {-3013, "ERROR 3013: SNAPSHOT PACK failed; read-write error"},
      {-3211, "ERROR 3211: KEEP CHANGE not executed; incorrect database name"},
      {-3231, "ERROR 3231: APPLY CHANGE failed; unable to open database"},
      {-3249, "ERROR 3249: invalid RunMode"},
      {-3100, "Unknown error"},
      {-3232, "Unknown error"},
      {0, "Unknown error"},
  };
  for (const auto& c : cases) {
    char* text = nullptr;
    dclGetPvdbErrMsg(&env_, c.code, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.code;
    hpFree(&env_, x_CallHeap, text);
  }
  // Every code of the table reads as its own number.
  int known = 0;
  // Of the 250 codes walked, 204 have no entry and give the default text. For the others, a match
  // at position 0 makes the number a prefix, not just a part.
  for (int64_t code = -3000; code >= -3249; code--) {
    char* text = nullptr;
    dclGetPvdbErrMsg(&env_, code, &text);
    if (strcmp(text, "Unknown error") != 0) {
      known++;
      EXPECT_EQ(std::string(text).rfind("ERROR " + std::to_string(-code) + ": ", 0), 0u) << text;
    }
    hpFree(&env_, x_CallHeap, text);
  }
  EXPECT_EQ(known, 46);
}

}  // namespace
