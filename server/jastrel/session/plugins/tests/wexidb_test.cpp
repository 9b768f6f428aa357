// Plug-ins stored in the catalog, over the catalog's test double, the real
// plug-in manager and the test plug-ins: installation, loading a row that
// names a file, the objects and their parameters, and the SUPPORT rule.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/session/plugins/testing/storedplugin.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/lib/wexi/testing/wexitest.h"

namespace {

using bridge_test::Bridge;

std::string bytesOf(const char* path) { return read_file(path); }

const CatFakeValue& at(const char* table, const CatFakeRow& row, const char* column) {
  return row[static_cast<size_t>(catColumnIndex(catTableDef(table), column))];
}

WexiTestState* stateOf(const char* plugin) {
  WexiPlugIn* p = WexiManagerGet(plugin);
  if (!p) return nullptr;
  auto fn = reinterpret_cast<WexiTestStateFn>(dlsym(p->pInternal, WEXI_TEST_STATE_NAME));
  return fn ? fn() : nullptr;
}

int64_t commits() {
  int64_t n = 0;
  for (const FakeCall& c : fakeCalls()) n += c.name == "internal_xcommit";
  return n;
}

class WexiDb : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    user_.lIsoLevel = 1001;
    user_.trncor = 7;
    harness_setenv(("SUPPORT:" + support_.path()).c_str());
    catFakeInit(&env_);
    catMakeBootstrapQeps(&env_);
    g_pJastrelInstallPlugIn = nullptr;
  }
  void TearDown() override {
    WexiDbFreeObjects();
    WexiManagerFreeAll();
    catFakeOnRun(nullptr);
    catFakeFini(&env_);
    harness_setenv(nullptr);
    Bridge::TearDown();
  }
  std::vector<CatFakeRow>& plugins() { return catFakeTable("plugins"); }
  // The object "LOGIN" of plug-in 1 with parameter SERVICE.
  void addLoginObject() {
    wexiTestAddParam(1, 10, "OBJECT_NAME", "LOGIN");
    wexiTestAddParam(1, 10, "SERVICE", "x");
    wexiTestAddParam(1, 10, "USER:ann", "pw1");
  }
  TempDir support_;
};

// ---- Installation -------------------------------------------------------------------

TEST_F(WexiDb, InstallStoresOneRowPerRunWithTheNextIdentifier) {
  level(XTRC_INFO);
  g_pJastrelInstallPlugIn = WEXITEST_PARAMS;
  EXPECT_EQ(WexiDbInit(&env_), 0);
  EXPECT_EQ(g_pJastrelInstallPlugIn, nullptr);
  ASSERT_EQ(plugins().size(), 1u);
  const CatFakeRow& r = plugins()[0];
  EXPECT_EQ(at("plugins", r, "PLUGINID").i, 1);
  EXPECT_EQ(at("plugins", r, "INTERFACE_VERSION").i, 3);
  EXPECT_EQ(at("plugins", r, "NAME").s, "PARAMS");
  EXPECT_EQ(at("plugins", r, "DESC").s, "authenticates from its parameters");
  EXPECT_EQ(at("plugins", r, "VERSION_HIGH").d, 1.5);
  EXPECT_EQ(at("plugins", r, "VERSION_LOW").d, 0.25);
  EXPECT_EQ(at("plugins", r, "CAPACITIES").i, 1);
  EXPECT_EQ(at("plugins", r, "OS").s, "Win32");
  EXPECT_EQ(at("plugins", r, "OS_VER_BASE").d, 5.0);
  EXPECT_EQ(at("plugins", r, "OS_VER_TOP").d, 10.0);
  const std::string image = bytesOf(WEXITEST_PARAMS);
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(at("plugins", r, "DATA").s == image);
  EXPECT_EQ(at("plugins", r, "DATASIZE").i, static_cast<int64_t>(image.size()));
  EXPECT_EQ(commits(), 1);
  EXPECT_EQ(env_.sysman, 0);
  // Not kept installed: the catalog is where it is loaded from.
  EXPECT_EQ(g_pWexiManager_Head, nullptr);

  // A later run with the option: the next identifier; none without it.
  g_pJastrelInstallPlugIn = WEXITEST_TWIN;
  WexiDbInit(&env_);
  WexiDbInit(&env_);
  ASSERT_EQ(plugins().size(), 2u);
  EXPECT_EQ(at("plugins", plugins()[1], "PLUGINID").i, 2);
  EXPECT_EQ(at("plugins", plugins()[1], "DESC").s, "twin");
  EXPECT_EQ(bridge_test::traced, "");
}

TEST_F(WexiDb, FilesThatAreNoPlugInStoreNothing) {
  struct Case {
    std::string path;
    const char* trace;
  };
  const Case cases[] = {
      {support_.file("absent.so"), "Unable to load plug-in.\n"},
      {WEXITEST_NOSETUP, "Unable to link plug-in.\n"},
  };
  for (const Case& c : cases) {
    level(XTRC_INFO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WexiDbInstall(&env_, c.path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bridge_test::traced, c.trace) << c.path;
    EXPECT_EQ(err.rfind("Wexi Error: ", 0), 0u) << err;
    EXPECT_TRUE(plugins().empty());
    EXPECT_EQ(commits(), 0);
  }
}

TEST_F(WexiDb, AnErrorOfTheCatalogStatementsIsTracedAndSwallowed) {
  catFakeOnRun([](envblock* env, int64_t id) {
    if (id == WEXIDB_SET_DATA_QUERY) excJump(env->exceptions, excError(env, -7, "disk full"));
  });
  level(XTRC_INFO);
  EXPECT_EQ(WexiDbInstall(&env_, WEXITEST_PARAMS), 0);
  EXPECT_EQ(bridge_test::traced, "error found in WexiDbInstall:108\n");
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(g_pWexiManager_Head, nullptr);
  // Without the information bit there is no line; another exception goes on.
  level(0);
  WexiDbInstall(&env_, WEXITEST_PARAMS);
  EXPECT_EQ(bridge_test::traced, "");
  catFakeOnRun([](envblock* env, int64_t id) {
    if (id == WEXIDB_INSERT_QUERY) excJump(env->exceptions, excCatalog(env, 1, "plugins", "broken"));
  });
  bool raised = false;
  excStatus_t st;
  excTry(
      &stack_, st, [&] { WexiDbInstall(&env_, WEXITEST_PARAMS); },
      [&](excStatus_t& s) {
        raised = s.peType && s.peType->eType == excCATALOG;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_TRUE(raised);
  EXPECT_EQ(env_.sysman, 0);
}

// ---- Objects ----------------------------------------------------------------------

TEST_F(WexiDb, AnObjectIsInitialisedWithItsParametersOnceAndThenAnsweredFromTheList) {
  wexiTestStorePlugIn(1, "PARAMS", WEXITEST_PARAMS);
  addLoginObject();
  wexiTestAddParam(1, 11, "OBJECT_NAME", "OTHER");
  WexiHandle h = WexiDbGet(&env_, "LOGIN");
  ASSERT_NE(h, nullptr);
  WexiTestState* s = stateOf("PARAMS");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->params, "OBJECT_NAME=LOGIN;SERVICE=x;USER:ann=pw1;");
  EXPECT_EQ(s->inits, 1);
  ASSERT_NE(g_pWexiDbHead, nullptr);
  EXPECT_STREQ(g_pWexiDbHead->pName, "LOGIN");
  EXPECT_EQ(catFakeCounts().openSlots, 0);

  // Answered from the list: no catalog query, even after the rows changed.
  catFakeTable("pluginparams").clear();
  plugins().clear();
  const size_t runs = catFakeRunIds().size();
  EXPECT_EQ(WexiDbGet(&env_, "LOGIN"), h);
  EXPECT_EQ(catFakeRunIds().size(), runs);
  EXPECT_EQ(s->inits, 1);
  WexiAuthentifyParams req{};
  snprintf(req.pUserName, sizeof req.pUserName, "ann");
  snprintf(req.pPassword, sizeof req.pPassword, "pw1");
  EXPECT_EQ(WexiAuthentify(h, &req), WEXI_SUCCESS);

  // No object of that name: null.
  EXPECT_EQ(WexiDbGet(&env_, "ABSENT"), nullptr);
}

TEST_F(WexiDb, ASecondObjectOfAnInstalledPlugInLoadsNothingAgain) {
  wexiTestStorePlugIn(1, "PARAMS", WEXITEST_PARAMS);
  addLoginObject();
  wexiTestAddParam(1, 11, "OBJECT_NAME", "OTHER");
  wexiTestAddParam(1, 11, "NOHANDLE", "1");  // its initialisation gives no handle
  WexiHandle login = WexiDbGet(&env_, "LOGIN");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(WexiDbGet(&env_, "OTHER"), nullptr);
  EXPECT_EQ(stateOf("PARAMS")->inits, 2);
  EXPECT_EQ(g_pWexiManager_Head, g_pWexiManager_Tail);  // one plug-in loaded
  EXPECT_EQ(WexiDbLoad(&env_, 1), WEXI_SUCCESS);
  EXPECT_EQ(WexiDbLoad(&env_, 99), WEXI_NO_SUCH_PLUGIN);
}

TEST_F(WexiDb, ARowWithoutItsImageLoadsItsFileOnceAndThenFromTheCatalog) {
  const std::string image = bytesOf(WEXITEST_PARAMS);
  const std::string file = support_.file("auth.so");
  std::ofstream(file, std::ios::binary) << image;
  wexiTestAddPlugInRow(1, "PARAMS", "auth.so", 0);
  addLoginObject();
  const int64_t before = commits();
  ASSERT_NE(WexiDbGet(&env_, "LOGIN"), nullptr);
  EXPECT_TRUE(at("plugins", plugins()[0], "DATA").s == image);
  EXPECT_EQ(at("plugins", plugins()[0], "DATASIZE").i, static_cast<int64_t>(image.size()));
  EXPECT_EQ(commits(), before + 1);
  EXPECT_EQ(env_.sysman, 0);

  // The server starts again without the file: the image is the catalog's.
  unlink(file.c_str());
  WexiDbFreeObjects();
  WexiManagerFreeAll();
  ASSERT_NE(WexiDbGet(&env_, "LOGIN"), nullptr);
  EXPECT_EQ(commits(), before + 1);
}

TEST_F(WexiDb, AStoredPathLoadsOnlyInsideTheSupportFolder) {
  const std::string image = bytesOf(WEXITEST_PARAMS);
  std::ofstream(support_.file("inside.so"), std::ios::binary) << image;
  TempDir elsewhere;
  std::ofstream(elsewhere.file("outside.so"), std::ios::binary) << image;
  ASSERT_EQ(symlink(elsewhere.file("outside.so").c_str(), support_.file("link.so").c_str()), 0);
  ASSERT_EQ(mkdir(support_.file("sub").c_str(), 0700), 0);
  struct Case {
    std::string stored;
    bool loads;
    const char* trace;
  };
  const Case cases[] = {
      {"inside.so", true, ""},
      {support_.file("inside.so"), true, ""},
      {"sub/../inside.so", true, ""},
      {"/etc/passwd", false, "Unable to load plug-in.\n"},
      {"../x", false, "Unable to load plug-in.\n"},
      {"sub/../../" + elsewhere.path().substr(elsewhere.path().rfind('/') + 1) + "/outside.so", false,
       "Unable to load plug-in.\n"},
      {elsewhere.file("outside.so"), false, "Unable to load plug-in.\n"},
      {"link.so", false, "Unable to load plug-in.\n"},
      {"", false, "Unable to load plug-in.\n"},
      {"absent.so", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WexiDbFreeObjects();
    WexiManagerFreeAll();
    plugins().clear();
    catFakeTable("pluginparams").clear();
    wexiTestAddPlugInRow(1, "PARAMS", c.stored, 0);
    addLoginObject();
    level(XTRC_INFO);
    testing::internal::CaptureStderr();
    const bool loaded = WexiDbGet(&env_, "LOGIN") != nullptr;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(bridge_test::traced, c.trace);
    EXPECT_EQ(at("plugins", plugins()[0], "DATASIZE").i, c.loads ? static_cast<int64_t>(image.size()) : 0);
    if (c.stored == "absent.so") {
      EXPECT_NE(err.find("Wexi Error: Failed to load file: \"" + support_.file("absent.so") + "\" (wexidb.cpp:"),
                std::string::npos)
          << err;
    }
  }
}

}  // namespace
