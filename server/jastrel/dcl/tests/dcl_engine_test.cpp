// Opening and closing over the real engine: a fresh database in Real mode,
// mounted by the first of two sessions, kept mounted after both close,
// dismounted by the global free's close with a change file; the snapshot
// calls' refusals end the process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dcl/testing/dclfakes.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/fresh_database.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

int mounts = 0;
int64_t countedMount(envblock* env, int64_t slot) {
  mounts++;
  return ddlOpenCorDatabase(env, slot);
}
void noCache(envblock*, int64_t) {}

constexpr dclServices kEngine{dclFakeOpenInfo, countedMount, ddlCloseCorDatabase};

struct Session {
  explicit Session(int64_t user) : request(user) {
    u.hCtx = -1;
    u.dbid = -1;
    u.lIsoLevel = 1001;
    u.pstDiag = &diag;
    request.env.xactive = &u;
    request.env.curdb = -1;
    request.env.pstThisThread = &thread;
    thread.pstQueryValues = &q;
  }
  ThreadRequest request;
  userctrl u{};
  diagHeader diag{};
  ThreadInfo thread;
  QueryValues q{};
  envblock* env() { return &request.env; }
};

class EngineOpen : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    const std::string var = dir_.file("var");
    ASSERT_EQ(mkdir(var.c_str(), 0700), 0);
    writeFreshDatabase(var + "/corvane.N00");
    std::ofstream(dir_.file("corvane.ini")) << "[Database corvane]\nCache=256\n";
    harness_setenv(("SUPPORT:" + dir_.path() + " CP:512").c_str());
    XSemMutexOpen(&env_, &x_DbDescMutex, mtxDbDesc);
    savedMaxdbs_ = x_startup.maxdbs;
    x_startup.maxdbs = 4;
    for (int i = 0; i < 4; i++) x_dbdesc[i] = dbdesc{};
    dclFakesReset();
    dclFakes().databases = {{"corvane", {1, 0, var + "/"}}};
    dclSetServices(&kEngine);
    dd_ = ddDefaultServices();
    dd_.ddlPopulateCache = noCache;
    ddSetServices(&dd_);
    mounts = 0;
  }
  void TearDown() override {
    for (int i = 0; i < 4; i++) x_dbdesc[i] = dbdesc{};
    ddSetServices(nullptr);
    dclSetServices(nullptr);
    x_startup.maxdbs = savedMaxdbs_;
    XSemMutexClose(&env_, &x_DbDescMutex);
    harness_setenv(nullptr);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    RequestTest::TearDown();
  }
  TempDir dir_;
  std::string cwd_;
  ddServices dd_{};
  int64_t savedMaxdbs_ = 0;
};

// Each session runs on its own thread, as engine threads run requests: an
// engine connection belongs to the thread that attached it.
TEST_F(EngineOpen, OneMountServesBothSessionsUntilTheGlobalFree) {
  Session a(1);
  std::promise<void> opened, closeNow;
  std::thread other([&] {
    Session b(2);
    EXPECT_EQ(xopen0(b.env(), "corvane"), 1);
    EXPECT_GE(b.u.hCtx, 0);
    opened.set_value();
    closeNow.get_future().wait();
    EXPECT_EQ(xclose0(b.env(), 0), 0);
    utlDetachCorvane(b.env(), 0);
  });
  opened.get_future().wait();
  ASSERT_EQ(xopen0(a.env(), "corvane"), 1);
  EXPECT_EQ(a.env()->curdb, 0);
  EXPECT_GE(a.u.hCtx, 0);  // attached to the engine
  EXPECT_EQ(mounts, 1);
  EXPECT_EQ(x_dbdesc[0].opennum, 2);
  EXPECT_NE(x_dbdesc[0].pMutex, nullptr);

  // The version cache reads the file system once, under the slot's lock.
  uint32_t v1 = 0, v2 = 1;
  al_fs_getversion(a.env(), &v1);
  EXPECT_NE(FS_Major, 0xFFFFFFFFu);
  al_fs_getversion(a.env(), &v2);
  EXPECT_EQ(v1, v2);

  EXPECT_EQ(xclose0(a.env(), 0), 0);
  utlDetachCorvane(a.env(), 0);
  closeNow.set_value();
  other.join();
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  EXPECT_EQ(x_dbdesc[0].relfd, 1);
  ASSERT_EQ(xopen0(a.env(), "corvane"), 1);
  EXPECT_EQ(mounts, 1);  // still mounted: no second mount
  EXPECT_EQ(xclose0(a.env(), 0), 0);
  utlDetachCorvane(a.env(), 0);

  // Real mode keeps no change file: the dismount runs and the commit's
  // refusal comes back with its text.
  a.env()->curdb = 0;
  EXPECT_EQ(xclose00(a.env(), 0, "keep.chg", 0), -3210);
  EXPECT_STREQ(a.q.stApiCA.acHardError, "ERROR 3210: KEEP CHANGE cannot be used in Real Mode");
  EXPECT_EQ(x_dbdesc[0].relfd, 0);
  EXPECT_EQ(x_dbdesc[0].pMutex, nullptr);
}

// Logins open and close the database at once on their own threads, as the
// defaults step of every login does: the count of opens ends at the one
// session still holding it, none lost (ThreadSanitizer sees the count's
// every change under the descriptors' lock).
TEST_F(EngineOpen, ConcurrentOpensAndClosesKeepTheCount) {
  Session keeper(1);
  ASSERT_EQ(xopen0(keeper.env(), "corvane"), 1);
  std::vector<std::thread> threads;
  for (int64_t user = 2; user < 6; ++user) {
    threads.emplace_back([user] {
      Session s(user);
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(xopen0(s.env(), "corvane"), 1);
        EXPECT_EQ(xclose0(s.env(), 0), 0);
      }
      utlDetachCorvane(s.env(), 0);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(x_dbdesc[0].opennum, 1);
  EXPECT_EQ(mounts, 1);
  EXPECT_EQ(xclose0(keeper.env(), 0), 0);
  utlDetachCorvane(keeper.env(), 0);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  keeper.env()->curdb = 0;
  EXPECT_EQ(xclose00(keeper.env(), 0, nullptr, 0), 0);  // the dismount
}

// In a death test's child the trace goes to standard error.
void traceToStderr() {
  XTraceEngineHooks h{[](const char* t) { fputs(t, stderr); }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&h);
  xTraceLevel = XTRC_ENGINE_ROUTE;
}

TEST_F(EngineOpen, RefusedSnapshotsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = dir_.file("var") + "/corvane.N00";
  EXPECT_EXIT(
      {
        Session a(1);
        traceToStderr();
        if (xopen0(a.env(), "corvane") != 1) _exit(3);
        al_fs_applyupdate(a.env(), file.c_str(), "changes.kc");
        _exit(0);
      },
      testing::ExitedWithCode(32), "ERROR 3220: APPLY CHANGE cannot be used in Real or Persistent Mode\n");
  EXPECT_EXIT(
      {
        Session a(1);
        traceToStderr();
        if (xopen0(a.env(), "corvane") != 1) _exit(3);
        FSENV persistent{};
        persistent.mode = 2;
        snprintf(persistent.tfpath, sizeof persistent.tfpath, "%s/", dir_.path().c_str());
        al_fs_init(a.env(), &persistent);
        al_fs_use_snapshot(a.env(), dir_.file("missing.N00").c_str(), 3, 1);
        _exit(0);
      },
      testing::ExitedWithCode(31), "ERROR 3241: invalid snapshot number\nsnapshot 3 is not in the TREE file\n");
}

}  // namespace
