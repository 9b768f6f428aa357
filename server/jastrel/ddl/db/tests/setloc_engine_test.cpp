// Opening and closing a database over the real engine and its snapshot
// layer: the server's default database under ./var of a private folder, in
// Real mode opened, closed and opened again; in Persistent mode a kept
// change becomes the snapshot the next open runs on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "server/jastrel/util/corvane/tests/fresh_database.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "common/protocol/engrequest.h"

namespace {

class EngineOpen : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    user_.pstDiag = &diag_;
    user_.hCtx = -1;
    user_.lIsoLevel = 1001;
    user_.trncor = 5;
    env_.xactive = &user_;
    env_.pstThisThread = &thread_;
    thread_.pstQueryValues = &request_;
    x_startup.uiMajor = 0xFFFFFFFF;  // no snapshot asked: the newest
    const std::string var = dir_.file("var");
    ASSERT_EQ(mkdir(var.c_str(), 0700), 0);
    writeFreshDatabase(var + "/corvane.N00");
    std::ofstream(dir_.file("corvane.ini")) << "[Database corvane]\nCache=256\n";
    harness_setenv(("SUPPORT:" + dir_.path() + " CP:512").c_str());
    x_dbdesc[0] = dbdesc{};
    strcpy(x_dbdesc[0].acLocationName, "corvane");
    strcpy(x_dbdesc[0].acDDFileName, "corvane");
    snprintf(x_dbdesc[0].dbpath, sizeof x_dbdesc[0].dbpath, "%s/", var.c_str());
  }
  void TearDown() override {
    x_dbdesc[0] = dbdesc{};
    x_startup.uiMajor = 0;
    harness_setenv(nullptr);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    RequestTest::TearDown();
  }
  TempDir dir_;
  std::string cwd_;
  userctrl user_{};
  diagHeader diag_{};
  ThreadInfo thread_;
  QueryValues request_{};
};

TEST_F(EngineOpen, TheDefaultDatabaseOpensAndClosesInRealMode) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    EXPECT_GE(ddlOpenCorDatabase(&env_, 0), 0);
    EXPECT_EQ(env_.curdb, 0);
    EXPECT_EQ(user_.trncor, 0u);
    EXPECT_NE(x_dbdesc[0].pMutex, nullptr);
    EXPECT_EQ(ddlGetRunMode(), 0);
    EXPECT_EQ(ddlCloseCorDatabase(&env_, 0, nullptr, 0), 0);
    EXPECT_EQ(x_dbdesc[0].pMutex, nullptr);
  }
  // CP was given: the cache token is left out and the text never grows.
  EXPECT_EQ(std::string(getenv("CORVANE")), "SUPPORT:" + dir_.path() + " CP:512");
}

// Persistent mode: the first open runs on the database itself (snapshot
// 0.0); a close keeping the change names the new version; the next open runs
// on it; a close without KEEP CHANGE stops the engine without a dismount and
// leaves nothing of the mount behind.
TEST_F(EngineOpen, PersistentModeRunsOnTheKeptSnapshot) {
  std::ofstream(dir_.file("corvane.ini")) << "[Database corvane]\nCache=256\nRunMode=persistent\n";
  testing::internal::CaptureStderr();
  ASSERT_GE(ddlOpenCorDatabase(&env_, 0), 0);
  EXPECT_EQ(ddlGetRunMode(), DDL_MODE_PERSISTENT);
  EXPECT_EQ(ddlCloseCorDatabase(&env_, 0, "day1", 0), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(request_.stApiCA.acFiller), "Snapshot: 1.0");
  EXPECT_EQ(x_dbdesc[0].pMutex, nullptr);

  ASSERT_GE(ddlOpenCorDatabase(&env_, 0), 0);
  EXPECT_EQ(ddlCloseCorDatabase(&env_, 0, nullptr, 0), 0);
  EXPECT_EQ(x_dbdesc[0].pMutex, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " Persistent Mode\n  Using snapshot 0.0\n Persistent Mode\n  Using snapshot 1.0\n");
  // The snapshot tree now holds two versions: a Real start is refused.
  EXPECT_TRUE(ddlCheckForExistingSnapshots(0));
}

}  // namespace
