// The kernel module: its start with and without a language bundle, and
// registration of the real libruxkernel.so.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "explorer/kernel/ruxkernel_ui.h"
#include "explorer/kernel/ruxmodule.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/lang/lang.h"

namespace {

namespace fs = std::filesystem;

// Keeps whether a caption was given, not its text.
struct Box {
  std::string text;
  bool captioned;
  UINT style;
};
// Collects over the whole attach test, so the sizes checked there are running totals.
std::vector<Box> g_boxes;
int recordBox(HWND, const char* text, const char* caption, UINT style) {
  g_boxes.push_back({text, caption != nullptr, style});
  return IDOK;
}
const RuxKernelUi kRecorder = {recordBox, nullptr};

// The directory is created by mkdtemp and is left to the caller to remove.
std::string tempDir() {
  char tmpl[] = "/tmp/ruxkernelXXXXXX";
  return mkdtemp(tmpl);
}

TEST(RuxModuleAttachTest, ABundleIsNeededOutsideRegistration) {
  RuxSetUi(&kRecorder);
  std::string dir = tempDir();
  std::string module = dir + "/libruxkernel.so";
  // LC_ALL and LC_MESSAGES take precedence over LANG, so they are unset to let LANG decide the
  // language.
  setenv("LANG", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // A successful start is remembered for the process, so whatever an earlier test left is
  // forgotten first.
  RuxModuleReset();
  EXPECT_EQ(RuxModuleAttach(module), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  // With no bundle to read from, the message still comes in the user's language; 0x07 is the
  // primary language id of German.
  EXPECT_EQ(g_boxes[0].text, RuxNoLanguageText(0x07));
  EXPECT_FALSE(g_boxes[0].captioned);
  EXPECT_EQ(g_boxes[0].style, MB_ICONERROR | MB_TOPMOST);
  setenv("LANG", "C", 1);
  EXPECT_EQ(RuxModuleAttach(module), E_FAIL);  // a later entry point tries again
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1].text, "A valid language file could not be found.");

  // Registration needs none.
  RuxSetRegistering(true);
  // While registering, the attach succeeds without a bundle, shows no box and leaves the resource
  // module null.
  EXPECT_EQ(RuxModuleAttach(module), S_OK);
  EXPECT_EQ(RuxResourceModule(), nullptr);
  RuxSetRegistering(false);
  // Without this reset the start just made would stand, and the attach below would return before
  // looking for a bundle.
  RuxModuleReset();

  // A German user with only the English bundle gets the English one.
  setenv("LANG", "de_DE.UTF-8", 1);
  // The temporary stream closes at the end of this statement, so the bundle is complete on disk
  // before the attach looks for it. The 09 in the name is the primary language id of English.
  std::ofstream(dir + "/libruxkernel.09.lang") << "STRING 101 \"Working\"\n";
  EXPECT_EQ(RuxModuleAttach(module), S_OK);
  EXPECT_EQ(LangBundlePath(RuxResourceModule()), dir + "/libruxkernel.09.lang");
  // Still the two boxes from before: falling back to English shows no message.
  EXPECT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(RuxModuleAttach(module), S_OK);  // once started, nothing more
  unsetenv("LANG");
  RuxSetUi(nullptr);
  fs::remove_all(dir);
}

// The real module, copied where no bundle lies beside it.
class RuxModuleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDir();
    module_ = dir_ + "/libruxkernel.so";
    fs::copy_file(comtest::BesideProgram("libruxkernel.so"), module_);
    setenv("LANG", "C", 1);
  }
  // The library is unloaded before its file goes. handle_ is null when the test didn't load it or
  // loading failed.
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
    fs::remove_all(dir_);
  }
  // Kept out of SetUp so that a test can put a bundle beside the module first.
  void Load() {
    handle_ = dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  // Gives null for a name that isn't exported, so callers check the result before they call it.
  template <class F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  // Being a member, it is in place before SetUp and lasts until after TearDown, which covers the
  // registering and unregistering in between.
  comtest::PrivateRegistry registry_;
  std::string dir_, module_;
  void* handle_ = nullptr;
};

TEST_F(RuxModuleServerTest, RegistersItsThreeClassesWithoutABundle) {
  Load();
  auto reg = Entry<DllRegisterServerFn>("DllRegisterServer");
  auto unreg = Entry<DllRegisterServerFn>("DllUnregisterServer");
  ASSERT_TRUE(reg && unreg && Entry<void*>("GetRuxDataSources"));
  ASSERT_EQ(reg(), S_OK);
  // Registering over an existing registration has to succeed as well.
  ASSERT_EQ(reg(), S_OK);
  struct Class {
    const char* progid;
    const char* clsid;
    const char* description;
  };
  const Class classes[] = {
      {"ruxkernel.RuxDataSources", "{5F318ED2-2871-4107-8F2B-5E51C3B661A9}", "Corvane Explorer Data Sources"},
      {"ruxkernel.RuxErrors", "{5F318ED2-2871-4107-8F2B-5E51C3B661BE}", "Corvane Explorer Errors"},
      {"ruxkernel.RuxError", "{5F318ED2-2871-4107-8F2B-5E51C3B661BF}", "Corvane Explorer Error"},
  };
  // The path is expected with links resolved, as the temporary directory may itself be reached
  // through one.
  std::string real = fs::canonical(module_).string();
  for (const Class& c : classes) {
    // Each class has two names: the one ending in ".1" carries the version, and the plain one
    // points to it through CurVer.
    std::string p = c.progid, k = std::string("CLSID\\") + c.clsid;
    EXPECT_EQ(comtest::ClassText(p + ".1"), c.description);
    EXPECT_EQ(comtest::ClassText(p + ".1\\CLSID"), c.clsid);
    EXPECT_EQ(comtest::ClassText(p + "\\CLSID"), c.clsid);
    EXPECT_EQ(comtest::ClassText(p + "\\CurVer"), p + ".1");
    EXPECT_EQ(comtest::ClassText(k), c.description);
    EXPECT_EQ(comtest::ClassText(k + "\\ProgID"), p + ".1");
    EXPECT_EQ(comtest::ClassText(k + "\\VersionIndependentProgID"), p);
    EXPECT_TRUE(comtest::ClassKeyExists(k + "\\Programmable"));
    EXPECT_EQ(comtest::ClassText(k + "\\InprocServer32"), real);
    EXPECT_EQ(comtest::ClassText(k + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(comtest::ClassText(k + "\\TypeLib"), "{9EA25036-3291-4073-8775-653418C06629}");
  }
  EXPECT_EQ(comtest::ClassText("TypeLib\\{9EA25036-3291-4073-8775-653418C06629}\\1.0"),
            "Vorn Analytic Explorer Kernel");
  // Unregistering must take away both names, the class key and the type library.
  ASSERT_EQ(unreg(), S_OK);
  for (const Class& c : classes) {
    EXPECT_FALSE(comtest::ClassKeyExists(c.progid));
    EXPECT_FALSE(comtest::ClassKeyExists(std::string(c.progid) + ".1"));
    EXPECT_FALSE(comtest::ClassKeyExists(std::string("CLSID\\") + c.clsid));
  }
  EXPECT_FALSE(comtest::ClassKeyExists("TypeLib\\{9EA25036-3291-4073-8775-653418C06629}"));
}

TEST_F(RuxModuleServerTest, WithoutABundleTheModuleRefusesToStart) {
  Load();
  auto get = Entry<DllGetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(get, nullptr);
  // Starts non-null, so the null checked at the end shows that a failing call clears its result.
  void* factory = reinterpret_cast<void*>(1);
  // No UI hooks are set in this copy of the module, and its message arrives on stderr, where it is
  // captured.
  testing::internal::CaptureStderr();
  EXPECT_EQ(get(CLSID_RuxErrors, IID_IClassFactory, &factory), E_FAIL);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("A valid language file could not be found."), std::string::npos) << shown;
  EXPECT_EQ(factory, nullptr);
}

TEST_F(RuxModuleServerTest, ClassObjectsOfTheCreatableClassesOnly) {
  // Written before the module is loaded, because the entry points need a bundle to start.
  std::ofstream(dir_ + "/libruxkernel.09.lang") << "STRING 1 \"A valid language file could not be found.\"\n";
  Load();
  auto get = Entry<DllGetClassObjectFn>("DllGetClassObject");
  auto canUnload = Entry<DllCanUnloadNowFn>("DllCanUnloadNow");
  for (const CLSID* c : {&CLSID_RuxDataSources, &CLSID_RuxErrors, &CLSID_RuxError}) {
    // Released at the end of each round, so no class object is outstanding when DllCanUnloadNow is
    // asked below.
    ComPtr<IClassFactory> f;
    EXPECT_EQ(get(*c, IID_IClassFactory, f.outVoid()), S_OK);
  }
  ComPtr<IClassFactory> none;
  // Connections have a class id, but they can't be created from outside through a class object.
  EXPECT_EQ(get(CLSID_RuxConnection, IID_IClassFactory, none.outVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(canUnload(), S_OK);
}

TEST(RuxKernelRegisterTest, PrintsTheVersion) {
  std::string cmd = comtest::BesideProgram("ruxkernel-register") + " --version";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  EXPECT_EQ(pclose(p), 0);
  // fgets keeps the line end, so the expected text has one too.
  EXPECT_STREQ(line, "Vorn Analytic Explorer Kernel 8.1.3498.0\n");
}

}  // namespace
