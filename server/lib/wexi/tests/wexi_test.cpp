// The plug-in manager over the test plug-ins (shared objects of the test
// build) and over records made here for the list's own rules.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/lib/wexi/testing/wexitest.h"
#include "server/lib/wexi/wexi.h"

// Counted by the test plug-ins' constructors and destructors.
extern "C" {
int wexiTestLoads = 0;
int wexiTestUnloads = 0;
}

namespace {

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

WexiTestState* stateOf(const WexiPlugIn* p) {
  auto fn = reinterpret_cast<WexiTestStateFn>(dlsym(p->pInternal, WEXI_TEST_STATE_NAME));
  return fn ? fn() : nullptr;
}

std::vector<std::string> installedNames() {
  std::vector<std::string> names;
  for (WexiManagerPlugInEntry* e = g_pWexiManager_Head; e; e = e->pNext) names.push_back(e->pPlugIn->pPlugInName);
  return names;
}

// A parameter list as pInitialize receives it.
struct Params {
  explicit Params(std::vector<const char*> pairs) : list(std::move(pairs)) {
    list.push_back(nullptr);
    rec.nStructureSize = sizeof rec;
    rec.ppParameters = list.data();
  }
  std::vector<const char*> list;
  WexiInitializeParams rec{};
};

int authCalls = 0;
WexiErrorCode countingAuth(void*, WexiAuthentifyParams*) {
  ++authCalls;
  return WEXI_SUCCESS;
}

class Wexi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(WexiManagerInit(), WEXI_SUCCESS);
    tmp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    WexiManagerFreeAll();
    EXPECT_EQ(g_pWexiManager_Head, nullptr);
    EXPECT_EQ(g_pWexiManager_Tail, nullptr);
    if (tmp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", tmp_.c_str(), 1);
  }
  WexiPlugIn* record(const char* name) {
    WexiPlugIn r{};
    r.nStructureSize = sizeof r;
    r.pPlugInName = name;
    records_.push_back(std::make_unique<WexiPlugIn>(r));
    return records_.back().get();
  }
  WexiPlugIn* installFile(const char* path) {
    WexiPlugIn* p = WexiManagerLoad(path);
    EXPECT_NE(p, nullptr) << path;
    if (p) {
      EXPECT_EQ(WexiManagerInstall(p), WEXI_SUCCESS);
    }
    return p;
  }
  std::vector<std::unique_ptr<WexiPlugIn>> records_;
  TempDir dir_;
  std::string tmp_;
};

// ---- The list of installed plug-ins ---------------------------------------------

TEST_F(Wexi, InstallAppendsFindsByExactNameAndRefusesASecondOfOneName) {
  WexiPlugIn* a = record("ALPHA");
  WexiPlugIn* b = record("BETA");
  WexiPlugIn* c = record("GAMMA");
  for (WexiPlugIn* p : {a, b, c}) ASSERT_EQ(WexiManagerInstall(p), WEXI_SUCCESS);
  EXPECT_EQ(WexiManagerGet("ALPHA"), a);
  EXPECT_EQ(WexiManagerGet("BETA"), b);
  EXPECT_EQ(WexiManagerGet("GAMMA"), c);
  EXPECT_EQ(WexiManagerGet("beta"), nullptr);
  EXPECT_EQ(WexiManagerGet("BET"), nullptr);
  EXPECT_EQ(WexiManagerInstall(record("BETA")), WEXI_ALREADY_INSTALLED);
  EXPECT_EQ(WexiManagerGet("BETA"), b);
  EXPECT_EQ(installedNames(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  WexiManagerPlugInEntry* prev = nullptr;
  ASSERT_NE(WexiManagerGetE("GAMMA", &prev), nullptr);
  EXPECT_EQ(prev->pPlugIn, b);
  ASSERT_NE(WexiManagerGetE("ALPHA", &prev), nullptr);
  EXPECT_EQ(prev, nullptr);
}

TEST_F(Wexi, UninstallKeepsHeadTailAndPredecessorRight) {
  struct Case {
    const char* removed;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"A", {"B", "C", "D"}}, {"B", {"A", "C", "D"}}, {"C", {"A", "B", "D"}}, {"NONE", {"A", "B", "C", "D"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    for (const char* n : {"A", "B", "C"}) ASSERT_EQ(WexiManagerInstall(record(n)), WEXI_SUCCESS);
    EXPECT_EQ(WexiManagerUninstall(c.removed), strcmp(c.removed, "NONE") == 0 ? WEXI_NO_SUCH_PLUGIN : WEXI_SUCCESS);
    // The tail is right when the next install lands behind the last one left.
    ASSERT_EQ(WexiManagerInstall(record("D")), WEXI_SUCCESS);
    EXPECT_EQ(installedNames(), c.left);
    EXPECT_STREQ(g_pWexiManager_Tail->pPlugIn->pPlugInName, "D");
    for (const std::string& n : c.left) EXPECT_EQ(WexiManagerUninstall(n.c_str()), WEXI_SUCCESS);
    EXPECT_EQ(g_pWexiManager_Head, nullptr);
    EXPECT_EQ(g_pWexiManager_Tail, nullptr);
  }
}

// ---- Handles over a loaded plug-in -------------------------------------------------

TEST_F(Wexi, HandlesCountOnTheEntryAndTheLastReleaseDestroys) {
  WexiPlugIn* p = installFile(WEXITEST_PARAMS);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pPlugInDesc, "authenticates from its parameters");
  EXPECT_EQ(p->pInternalName, nullptr);
  WexiTestState* s = stateOf(p);
  ASSERT_NE(s, nullptr);
  Params params({"OBJECT_NAME", "LOGIN", "USER:ann", "pw1", "DBA:ann", "1", "USER:bo", "pw2"});
  WexiHandle h = nullptr;
  ASSERT_EQ(WexiInitialize("PARAMS", &params.rec, &h), WEXI_SUCCESS);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->nRefCount, 1u);
  EXPECT_EQ(h->pPlugIn, p);
  EXPECT_STREQ(s->params, "OBJECT_NAME=LOGIN;USER:ann=pw1;DBA:ann=1;USER:bo=pw2;");
  WexiManagerPlugInEntry* e = WexiManagerGetE("PARAMS", nullptr);
  EXPECT_EQ(e->nRefCount, 1u);
  EXPECT_EQ(WexiManagerUninstall("PARAMS"), WEXI_IN_USE);
  EXPECT_EQ(WexiManagerUninstall("ELSE"), WEXI_NO_SUCH_PLUGIN);

  struct Case {
    const char* user;
    const char* password;
    WexiErrorCode rc;
    uint32_t privileges;
  };
  const Case cases[] = {{"ann", "pw1", WEXI_SUCCESS, WEXI_PRIV_DBA},
                        {"bo", "pw2", WEXI_SUCCESS, 0},
                        {"bo", "pw1", WEXI_FAILURE, 0},
                        {"cy", "", WEXI_FAILURE, 0}};
  for (const Case& c : cases) {
    WexiAuthentifyParams req{};
    req.nStructureSize = WEXI_AUTHENTIFY_STRUCTURE_SIZE;
    snprintf(req.pUserName, sizeof req.pUserName, "%s", c.user);
    snprintf(req.pPassword, sizeof req.pPassword, "%s", c.password);
    EXPECT_EQ(WexiAuthentify(h, &req), c.rc) << c.user;
    EXPECT_EQ(req.nPrivileges, c.privileges) << c.user;
  }
  EXPECT_EQ(s->auths, 4);
  EXPECT_EQ(WexiIsOnLine(h), WEXI_SUCCESS);
  EXPECT_EQ(s->onlines, 1);

  EXPECT_EQ(WexiRetain(h), 2u);
  EXPECT_EQ(WexiRelease(h), 1u);
  EXPECT_EQ(s->destroys, 0);
  EXPECT_EQ(WexiRelease(h), 0u);
  EXPECT_EQ(s->destroys, 1);
  EXPECT_EQ(e->nRefCount, 0u);
  EXPECT_EQ(WexiManagerUninstall("PARAMS"), WEXI_SUCCESS);
  EXPECT_EQ(WexiManagerFree(p), WEXI_SUCCESS);
}

TEST_F(Wexi, FailedInitializeDestroysAReturnedHandleAndSuccessWithoutOneFails) {
  WexiPlugIn* fail = installFile(WEXITEST_INITFAIL);
  WexiPlugIn* params = installFile(WEXITEST_PARAMS);
  ASSERT_TRUE(fail && params);
  Params none({});
  WexiHandle h = reinterpret_cast<WexiHandle>(&none);  // overwritten with null
  EXPECT_EQ(WexiInitialize("INITFAIL", &none.rec, &h), WEXI_FAILURE);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(stateOf(fail)->inits, 1);
  EXPECT_EQ(stateOf(fail)->destroys, 1);
  EXPECT_EQ(WexiManagerGetE("INITFAIL", nullptr)->nRefCount, 0u);

  Params noHandle({"NOHANDLE", "1"});
  EXPECT_EQ(WexiInitialize("PARAMS", &noHandle.rec, &h), WEXI_FAILURE);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(stateOf(params)->inits, 1);
  EXPECT_EQ(stateOf(params)->destroys, 0);
  EXPECT_EQ(WexiManagerGetE("PARAMS", nullptr)->nRefCount, 0u);
  EXPECT_EQ(WexiInitialize("ABSENT", &none.rec, &h), WEXI_NO_SUCH_PLUGIN);
  // The second of one name is refused; the first stays found.
  WexiPlugIn* twin = WexiManagerLoad(WEXITEST_TWIN);
  ASSERT_NE(twin, nullptr);
  EXPECT_STREQ(twin->pPlugInDesc, "twin");
  EXPECT_EQ(WexiManagerInstall(twin), WEXI_ALREADY_INSTALLED);
  EXPECT_EQ(WexiManagerGet("PARAMS"), params);
  WexiManagerFree(twin);
}

TEST_F(Wexi, AuthenticationNeedsTheCapabilityAndAnEntryInsideTheRecord) {
  struct Case {
    const char* what;
    uint32_t capacities;
    uint32_t size;
    bool entry;
    WexiErrorCode rc;
  };
  const Case cases[] = {
      {"whole record", WEXI_CAP_AUTHENTIFY, sizeof(WexiPlugIn), true, WEXI_SUCCESS},
      {"no capability", 0, sizeof(WexiPlugIn), true, WEXI_FAILURE},
      {"record ends before pAuthentify", WEXI_CAP_AUTHENTIFY, offsetof(WexiPlugIn, pAuthentify), true, WEXI_FAILURE},
      {"record ends inside pAuthentify", WEXI_CAP_AUTHENTIFY, offsetof(WexiPlugIn, pAuthentify) + 4, true,
       WEXI_FAILURE},
      {"null entry", WEXI_CAP_AUTHENTIFY, sizeof(WexiPlugIn), false, WEXI_FAILURE},
  };
  for (const Case& c : cases) {
    WexiPlugIn* p = record("SYNTH");
    p->nCapacities = c.capacities;
    p->nStructureSize = c.size;
    p->pAuthentify = c.entry ? countingAuth : nullptr;
    WexiInternalHandle h{p, nullptr, 1};
    WexiAuthentifyParams req{};
    authCalls = 0;
    EXPECT_EQ(WexiAuthentify(&h, &req), c.rc) << c.what;
    EXPECT_EQ(authCalls, c.rc == WEXI_SUCCESS ? 1 : 0) << c.what;
    EXPECT_EQ(WexiIsOnLine(&h), WEXI_FAILURE) << c.what;  // no pIsOnLine in any
  }
  WexiAuthentifyParams req{};
  EXPECT_EQ(WexiAuthentify(nullptr, &req), WEXI_FAILURE);
}

// ---- Loading --------------------------------------------------------------------

TEST_F(Wexi, AnObjectWithoutWexiSetupIsRefusedAndUnloaded) {
  wexiTestLoads = wexiTestUnloads = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(WexiManagerLoad(WEXITEST_NOSETUP), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wexi Error: Shared object is not a Wexi-compliant object.\n");
  EXPECT_EQ(wexiTestLoads, 1);
  EXPECT_EQ(wexiTestUnloads, 1);

  const std::string missing = dir_.file("absent.so");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WexiManagerLoad(missing.c_str()), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Wexi Error: Function LoadLibrary returned 0 (", 0), 0u) << err;
  EXPECT_NE(err.find("absent.so"), std::string::npos) << err;
}

TEST_F(Wexi, LoadFileReadsWholeFilesAndReportsWhatItCannot) {
  const std::string f = dir_.file("image");
  const std::string bytes("\x7f" "ELF\0\1\2", 7);
  FILE* out = fopen(f.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  char* got = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(WexiManagerLoadFile(f.c_str(), &got, &n));
  EXPECT_EQ(std::string(got, n), bytes);
  WexiManagerFreeFile(got);

  struct Case {
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {dir_.file("absent"), "Wexi Error: Function CreateFile returned 2 (No such file or directory)\n"},
      {dir_.path(), "Wexi Error: Function ReadFile returned 22 (Invalid argument)\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WexiManagerLoadFile(c.path.c_str(), &got, &n));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(n, 0u);
  }
}

int openDescriptors() { return static_cast<int>(listing("/proc/self/fd").size()); }

TEST_F(Wexi, LoadingFromMemoryLeavesNoFileAndKeepsItsOwnCopy) {
  char* image = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(WexiManagerLoadFile(WEXITEST_PARAMS, &image, &n));
  const std::set<std::string> before = listing(dir_.path());
  const int fds = openDescriptors();
  WexiPlugIn* p = WexiManagerLoadIM(image, n);
  ASSERT_NE(p, nullptr);
  memset(image, 0, n);  // the catalog's bytes change after the load
  WexiManagerFreeFile(image);
  EXPECT_EQ(listing(dir_.path()), before);
  ASSERT_NE(p->pInternalName, nullptr);
  const std::string name = p->pInternalName;
  ASSERT_EQ(name.rfind("/proc/self/fd/", 0), 0u) << name;
  const int fd = atoi(name.c_str() + 14);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  ASSERT_EQ(WexiManagerInstall(p), WEXI_SUCCESS);
  Params params({"USER:ann", "pw1"});
  WexiHandle h = nullptr;
  ASSERT_EQ(WexiInitialize("PARAMS", &params.rec, &h), WEXI_SUCCESS);
  WexiAuthentifyParams req{};
  snprintf(req.pUserName, sizeof req.pUserName, "ann");
  snprintf(req.pPassword, sizeof req.pPassword, "pw1");
  EXPECT_EQ(WexiAuthentify(h, &req), WEXI_SUCCESS);
  EXPECT_EQ(WexiRelease(h), 0u);
  ASSERT_EQ(WexiManagerUninstall("PARAMS"), WEXI_SUCCESS);
  EXPECT_EQ(WexiManagerFree(p), WEXI_SUCCESS);
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(listing(dir_.path()), before);
}

TEST_F(Wexi, ThePrivateFolderFormIsOwnerOnlyAndRemovedWithThePlugIn) {
  char* image = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(WexiManagerLoadFile(WEXITEST_PARAMS, &image, &n));
  WexiPlugIn* p = WexiManagerLoadIMFile(image, n);
  WexiManagerFreeFile(image);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->pInternalName, nullptr);
  const std::string file = p->pInternalName;
  const std::string folder = file.substr(0, file.rfind('/'));
  EXPECT_EQ(folder.rfind(dir_.path() + "/WexiIm", 0), 0u) << folder;
  struct stat st{};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(WexiManagerFree(p), WEXI_SUCCESS);
  EXPECT_TRUE(listing(dir_.path()).empty());
}

TEST_F(Wexi, ABadImageIsRefusedAndLeavesNothingBehind) {
  const std::string junk(4096, 'j');
  const int fds = openDescriptors();
  for (auto load : {WexiManagerLoadIM, WexiManagerLoadIMFile}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(junk.data(), static_cast<uint32_t>(junk.size())), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Wexi Error: Function LoadLibrary returned 0 (", 0), 0u) << err;
    EXPECT_TRUE(listing(dir_.path()).empty());
    EXPECT_EQ(openDescriptors(), fds);
  }
}

// ---- Threads ----------------------------------------------------------------------

TEST_F(Wexi, HandlesAndAuthenticationsOnSeveralThreadsAtOnce) {
  ASSERT_NE(installFile(WEXITEST_PARAMS), nullptr);
  Params params({"USER:ann", "pw1"});
  WexiHandle shared = nullptr;
  ASSERT_EQ(WexiInitialize("PARAMS", &params.rec, &shared), WEXI_SUCCESS);
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  std::vector<int> accepted(kThreads, 0);
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; i++) {
        WexiRetain(shared);
        WexiAuthentifyParams req{};
        snprintf(req.pUserName, sizeof req.pUserName, "ann");
        snprintf(req.pPassword, sizeof req.pPassword, "%s", i % 2 ? "pw1" : "no");
        if (WexiAuthentify(shared, &req) == WEXI_SUCCESS) accepted[t]++;
        WexiRelease(shared);
        WexiHandle own = nullptr;
        if (WexiInitialize("PARAMS", &params.rec, &own) == WEXI_SUCCESS) WexiRelease(own);
        WexiManagerGet("PARAMS");
      }
    });
  for (std::thread& t : threads) t.join();
  for (int a : accepted) EXPECT_EQ(a, kRounds / 2);
  EXPECT_EQ(shared->nRefCount, 1u);
  EXPECT_EQ(WexiManagerGetE("PARAMS", nullptr)->nRefCount, 1u);
  EXPECT_EQ(WexiRelease(shared), 0u);
}

}  // namespace
