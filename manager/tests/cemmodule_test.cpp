// The snap-in module as the console loads it: registration with the
// console's layout and its removal, the snap-in in corvconsole's host, and
// where the module's output goes. This program links no client library:
// the module brings talvojni.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "explorer/console/consolehost.h"
#include "manager/cemtables.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/registry/registry.h"
#include "platform/win/wnd.h"

namespace fs = std::filesystem;

namespace {

// Copies the text and frees the task memory that the module's getter handed over.
std::u16string Take(LPOLESTR text) {
  std::u16string s(text != nullptr ? text : u"");
  CoTaskMemFree(text);
  return s;
}

// ---------------------------------------------------------------- the module

HKEY ConsoleRoot() { return geteuid() == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The order of the dumps fixes the order of the expected rows. The type library comes last, so
// that the test can cut it off.
std::vector<std::string> DumpRegistration() {
  std::vector<std::string> out;
  comtest::DumpKeys(ConsoleRoot(), "Software\\Microsoft\\MMC", &out);
  for (const char* k : {"Cem.1", "Cem", "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}",
                        "TypeLib\\{862BBE31-6B3A-11D5-9B2B-0080C8700000}"})
    comtest::DumpKeys(HKEY_CLASSES_ROOT, k, &out);
  return out;
}

// The module loaded once for the program: its output redirected to a
// private state folder, the test's own streams given back.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/corvmanager_stateXXXXXX";
    s_state = mkdtemp(tmpl);
    setenv("XDG_STATE_HOME", s_state.c_str(), 1);
    // Loading the module redirects descriptors 1 and 2, so copies are kept to bring the test's
    // streams back afterwards.
    int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
    // Sends text still buffered to the test's own output before the descriptor changes. The flush
    // after loading does the reverse: anything printed during the load goes to the module's file.
    fflush(stdout);
    // RTLD_NOW resolves all functions at once, so a missing one fails here and not in the middle
    // of a test. RTLD_LOCAL keeps the module's names to itself, and Entry finds its functions by
    // name. A null result is left for the tests to assert.
    s_module = dlopen(comtest::BesideProgram("libcorvmanager.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    fflush(stdout);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    unsetenv("XDG_STATE_HOME");
  }
  static void TearDownTestSuite() { fs::remove_all(s_state); }
  // F is a function type such as HRESULT(), so the caller gets a pointer it can call directly, or
  // null when the module exports no such name.
  template <class F>
  F* Entry(const char* name) {
    return reinterpret_cast<F*>(dlsym(s_module, name));
  }
  static void* s_module;
  static std::string s_state;
};
void* ModuleTest::s_module = nullptr;
std::string ModuleTest::s_state;

TEST_F(ModuleTest, RegistrationWritesTheConsolesRowsAndRemovalLeavesNone) {
  ASSERT_NE(s_module, nullptr) << dlerror();
  // Takes the place of the real registry before anything is written, so registering here does not
  // touch the user's own entries.
  comtest::PrivateRegistry registry;
  auto* reg = Entry<HRESULT()>("DllRegisterServer");
  auto* unreg = Entry<HRESULT()>("DllUnregisterServer");
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  const std::string path = comtest::BesideProgram("libcorvmanager.so");
  // The module registers its path with links resolved, so the expected path is resolved as well.
  const std::string module = fs::canonical(path).string();
  // An indented row is a value of the key above it, as name=text (size), and an empty name is the
  // key's default value. The size counts the closing null: "VORN Enterprise Manager" has 23
  // characters and shows 24, and a braced class id has 38 and shows 39.
  const std::vector<std::string> golden = {
      "Software\\Microsoft\\MMC",
      "Software\\Microsoft\\MMC\\NodeTypes",
      "Software\\Microsoft\\MMC\\NodeTypes\\{862BBE31-6B3A-11D5-9B2B-0080C870000C}",
      "Software\\Microsoft\\MMC\\NodeTypes\\{862BBE31-6B3A-11D5-9B2B-0080C870000D}",
      "Software\\Microsoft\\MMC\\SnapIns",
      "Software\\Microsoft\\MMC\\SnapIns\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}",
      "  =VORN Enterprise Manager (24)",
      "  NameString=VORN Enterprise Manager (24)",
      "  About={862BBE31-6B3A-11D5-9B2B-0080C8700001} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\NodeTypes",
      "Software\\Microsoft\\MMC\\SnapIns\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\NodeTypes\\{862BBE31-6B3A-11D5-"
      "9B2B-0080C870000C}",
      "  ={862BBE31-6B3A-11D5-9B2B-0080C870000C} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\NodeTypes\\{862BBE31-6B3A-11D5-"
      "9B2B-0080C870000D}",
      "  ={862BBE31-6B3A-11D5-9B2B-0080C870000D} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\StandAlone",
      "Cem.1",
      "  =VORN Enterprise Manager (24)",
      "Cem.1\\CLSID",
      "  ={862BBE31-6B3A-11D5-9B2B-0080C8700001} (39)",
      "Cem",
      "  =VORN Enterprise Manager (24)",
      "Cem\\CLSID",
      "  ={862BBE31-6B3A-11D5-9B2B-0080C8700001} (39)",
      "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}",
      "  =VORN Enterprise Manager (24)",
      "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\InprocServer32",
      "  =" + module + " (" + std::to_string(module.size() + 1) + ")",
      "  ThreadingModel=Apartment (10)",
      "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\ProgID",
      "  =Cem.1 (6)",
      "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\TypeLib",
      "  ={862BBE31-6B3A-11D5-9B2B-0080C8700000} (39)",
      "CLSID\\{862BBE31-6B3A-11D5-9B2B-0080C8700001}\\VersionIndependentProgID",
      "  =Cem (4)",
  };
  std::vector<std::string> got = DumpRegistration();
  // Cuts the dump at the first type library key. The rows from there on are not compared one by
  // one; the check below just looks for the library's name among them.
  std::vector<std::string> withoutTypeLib(got.begin(), std::find_if(got.begin(), got.end(), [](const std::string& k) {
                                            return k.rfind("TypeLib\\", 0) == 0;
                                          }));
  EXPECT_EQ(withoutTypeLib, golden);
  EXPECT_NE(std::find(got.begin(), got.end(), "  =Corvane Enterprise Manager 3.0 (31)"), got.end());
  // The module registers this second class too. DumpRegistration does not cover it, so its path
  // and threading model are checked on their own.
  const std::string logKey = "CLSID\\{626E2388-0E50-11D5-9B18-0080C87E5AFB}";
  EXPECT_EQ(comtest::ClassText(logKey + "\\InprocServer32"), module);
  EXPECT_EQ(comtest::ClassText(logKey + "\\InprocServer32", "ThreadingModel"), "Apartment");

  // The console lists it, makes it through the class root and asks for its root.
  AfxWinInit();
  {
    ConsoleHost host;
    std::vector<SnapinEntry> listed = ConsoleListSnapins();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "VORN Enterprise Manager");
    EXPECT_TRUE(listed[0].standAlone);
    // Without the Java machine's settings the root fails after its message
    // and the console goes on without the snap-in.
    std::string error;
    EXPECT_FALSE(host.AddSnapin(CLSID_Cem, &error));
    std::vector<std::string> shown = host.TakeMessages();
    ASSERT_EQ(shown.size(), 2u);  // no installation: the help key first, then the settings
    EXPECT_EQ(shown[0], "message: Cannot read \"HELP\" registry key. -> ok");
    // Compares the beginning only, because the message goes on with the key's name.
    EXPECT_EQ(shown[1].rfind("message: Cannot read java startup info from key '", 0), 0u) << shown[1];
    EXPECT_EQ(host.SnapinCount(), 0u);
    ComPtr<ISnapinAbout> about;
    // The failed root does not spoil the class: its About side can still be created and answers
    // without the Java machine.
    ASSERT_EQ(CoCreateInstance(CLSID_Cem, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapinAbout, about.outVoid()), S_OK);
    LPOLESTR text = nullptr;
    ASSERT_EQ(about->GetSnapinVersion(&text), S_OK);
    EXPECT_EQ(Take(text), u"Version 8.1");
    ASSERT_EQ(about->GetSnapinDescription(&text), S_OK);
    EXPECT_EQ(Take(text), u"Graphical \ntool for remote control of VORN Analytic Server operations.");
    // Gives up the last reference to the module's object before the host closes and the class is
    // unregistered.
    about = ComPtr<ISnapinAbout>();
    host.Close();
  }

  ASSERT_EQ(unreg(), S_OK);
  // Removal takes the module's own rows but keeps the three console keys, which other snap-ins
  // share.
  EXPECT_EQ(DumpRegistration(), (std::vector<std::string>{"Software\\Microsoft\\MMC", "Software\\Microsoft\\MMC\\NodeTypes",
                                                           "Software\\Microsoft\\MMC\\SnapIns"}));
  EXPECT_EQ(comtest::ClassText(logKey), "<none>");
  EXPECT_EQ(unreg(), S_OK);  // twice: nothing left to remove
}

TEST_F(ModuleTest, TheModulesOutputGoesToTheUsersStateFolder) {
  ASSERT_NE(s_module, nullptr);
  const fs::path dir = fs::path(s_state) / "corvane" / "corvmanager";
  // The mask leaves just the permission bits to compare. The folder must be 0700 and the two files
  // 0600, open to their owner and nobody else.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* name : {"stdout.txt", "stderr.txt"})
    EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << name;
}

// A copy of the module loaded by a child in a folder holding a link named
// stdout.txt: the link's target keeps its bytes, the output lands in the
// state folder.
TEST(ModuleOutputTest, ALinkNamedStdoutInTheCurrentFolderIsLeftAlone) {
  char tmpl[] = "/tmp/corvmanager_linkXXXXXX";
  const fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "work");
  fs::create_directories(root / "copy");
  { std::ofstream(root / "precious") << "keep"; }
  // Both names lead to the same file, so output written to either one in the current folder would
  // show up as a change in precious.
  fs::create_symlink(root / "precious", root / "work" / "stdout.txt");
  fs::create_symlink(root / "precious", root / "work" / "stderr.txt");
  // The child inherits whatever this process has already loaded. A copy is a different file, so
  // dlopen loads it afresh and runs its start code instead of returning the module already in
  // memory.
  fs::copy_file(comtest::BesideProgram("libcorvmanager.so"), root / "copy" / "libcorvmanager.so");
  // Without this, text still buffered would be duplicated by the fork, and the child's own flush
  // would write it into the state folder and break the exact comparison below.
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child alone, so the parent's environment stays as it was.
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // Exit code 2 means the folder could not be entered, 3 that the module did not load. _exit
    // leaves at once, without running the exit handlers inherited from the test program.
    if (chdir((root / "work").c_str()) != 0) _exit(2);
    void* module = dlopen((root / "copy" / "libcorvmanager.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) _exit(3);
    printf("to the state folder\n");
    // _exit does not flush stdio, so without this line the text would be lost.
    fflush(stdout);
    _exit(0);
  }
  int status = 0;
  // Waits for the child to end, so its output is complete before the files are read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::stringstream precious, out;
  precious << std::ifstream(root / "precious").rdbuf();
  EXPECT_EQ(precious.str(), "keep");
  const fs::path dir = root / "state" / "corvane" / "corvmanager";
  out << std::ifstream(dir / "stdout.txt").rdbuf();
  EXPECT_EQ(out.str(), "to the state folder\n");
  EXPECT_EQ(fs::status(dir / "stderr.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(root);
}

}  // namespace
