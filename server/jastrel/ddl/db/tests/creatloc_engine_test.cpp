// Database creation over the real engine from the build's seed, in an empty
// folder under ./var of a private folder: a creation killed after the first
// objects leaves a database the next start refuses. The catalog's double
// kills it at its first step; the finished creation over the real layers is
// creatloc_real_test's.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/testing/catalogfake.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

class EngineCreate : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    user_.pstDiag = &diag_;
    user_.hCtx = -1;
    user_.lIsoLevel = 1001;
    env_.xactive = &user_;
    env_.pstThisThread = &thread_;
    ddlCatalogFakesReset();
    var_ = dir_.file("var");
    ASSERT_EQ(mkdir(var_.c_str(), 0700), 0);
    {
      std::ifstream seed(CORVANE_SEED, std::ios::binary);
      ASSERT_TRUE(seed) << CORVANE_SEED;
      std::ofstream(dir_.file("qdb.N00"), std::ios::binary) << seed.rdbuf();
    }
    std::ofstream(dir_.file("corvane.ini")) << "[Database corvane]\nCache=256\n";
    harness_setenv(("SUPPORT:" + dir_.path() + " CP:512").c_str());
    x_dbdesc[0] = dbdesc{};
    strcpy(x_dbdesc[0].acLocationName, "corvane");
    strcpy(x_dbdesc[0].acDDFileName, "corvane");
    snprintf(x_dbdesc[0].dbpath, sizeof x_dbdesc[0].dbpath, "%s/", var_.c_str());
    x_dbdesc[0].LocId = 0;
    ddSetServices(ddlEngineOpenServices());
    alSetServices(ddlEngineCommitServices());
    // The trace goes to standard error (death tests read it there).
    XTraceEngineHooks h{[](const char* t) { fputs(t, stderr); }, [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&h);
    xTraceLevel = XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
  }
  void TearDown() override {
    if (user_.pvTempPool) TempPoolDestroy(&env_);
    user_.pvTempPool = nullptr;
    if (user_.hCtx >= 0) utlDetachCorvane(&env_, 0);
    if (x_dbdesc[0].pMutex) ddlCloseCorDatabase(&env_, 0, nullptr, 0);
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    ddSetServices(nullptr);
    alSetServices(nullptr);
    x_dbdesc[0] = dbdesc{};
    harness_setenv(nullptr);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    RequestTest::TearDown();
  }
  int64_t create() {
    strcpy(path_, var_.c_str());
    strcpy(name_, "corvane");
    info_ = ModifyDatabaseInfo{};
    info_.pszDatabasePath = path_;
    info_.pszDatabaseName = name_;
    info_.DbId = -1;
    ddlInitModDbInfo(&env_, &info_);
    return ddlcreatdb(&env_, &info_);
  }
  // A later start: the database mounted afresh and the user attached.
  void reopen() {
    ASSERT_GE(ddlOpenCorDatabase(&env_, 0), 0);
    utlAttachCorvane(&env_);
    user_.pvTempPool = TempPoolInitialize(&env_);
  }

  TempDir dir_;
  std::string cwd_, var_;
  char path_[130] = {};
  char name_[37] = {};
  ModifyDatabaseInfo info_{};
  userctrl user_{};
  diagHeader diag_{};
  ThreadInfo thread_;
};

// A creation killed right after the first objects were written and reopened
// leaves relations with no version tuple: the next start refuses it.
TEST_F(EngineCreate, ACreationKilledAfterTheFirstObjectsIsNeverServed) {
  EXPECT_EXIT(
      {
        ddlCatalogFakes().onCall = [](envblock*, const std::string&) { raise(SIGKILL); };
        create();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  struct stat st{};
  ASSERT_EQ(stat((var_ + "/corvane.N00").c_str(), &st), 0);
  EXPECT_EXIT(
      {
        reopen();
        if (ddlCheckForCatalog(&env_) != 0) _exit(3);  // relation 131 is there with its 9 attributes
        ddlCheckCatVersion(&env_);
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "Database creation did not finish: remove the database files\n");
}

}  // namespace
