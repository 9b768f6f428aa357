#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

using Answer = int (*)();

TEST(Libraries, OneLibraryUnderEveryName) {
  std::string base = std::string(CLIENT_TESTLIB_DIR) + "/libcorvclitest";
  for (const char* ending : {"", ".so", ".dll", ".DLL"}) {
    void* handle = CliLibraryOpen((base + ending).c_str());
    ASSERT_NE(handle, nullptr) << ending;
    auto answer = reinterpret_cast<Answer>(CliLibraryGetProc(handle, "CorvaneTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(CliLibraryGetProc(handle, "NoSuchEntry"), nullptr);
    EXPECT_EQ(CliLibraryGetProc(handle, nullptr), nullptr);
    errno = EDOM;
    CliLibraryClose(handle);
    EXPECT_EQ(errno, EDOM);
  }
  // The exact name only with the keep-name option.
  EXPECT_EQ(CliLibraryOpenEx((base + ".dll").c_str(), 1, 0), nullptr);
  EXPECT_EQ(CliLibraryOpen(nullptr), nullptr);
  EXPECT_EQ(CliLibraryOpen(""), nullptr);
  EXPECT_EQ(CliLibraryGetProc(nullptr, "CorvaneTestAnswer"), nullptr);
  CliLibraryClose(nullptr);
  CliLibraryClose(kCliLibraryTls);
  CliLibraryClose(kCliLibraryCrypto);
}

TEST(Libraries, ReservedHandlesFindOnlyLoadedLibraries) {
  // The library links OpenSSL, so both are loaded: found, and nothing more loaded.
  EXPECT_NE(CliLibraryGetProc(kCliLibraryTls, "SSL_new"), nullptr);
  EXPECT_NE(CliLibraryGetProc(kCliLibraryCrypto, "BN_bin2bn"), nullptr);
  EXPECT_EQ(CliLibraryGetProc(kCliLibraryTls, "NoSuchEntry"), nullptr);
}

TEST(Libraries, MissingLibraryLeavesTheLoadersText) {
  TempDir dir;
  CliConfigCacheReset();
  CliSysTraceReset();
  std::ofstream(dir.file("corvane.ini")) << "[Trace]\nSystemTrace=1\nTraceDestination=" << dir.path() << "\n";
  {
    EnvScope corvane("CORVANE", ("SUPPORT: " + dir.path()).c_str());
    EXPECT_EQ(CliLibraryOpen("/nonexistent/libnothing"), nullptr);
    CliSysTraceReset();
  }
  CliConfigCacheReset();
  std::ifstream in(dir.file("system.trc"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("dlopen"), std::string::npos) << text;
  EXPECT_NE(text.find("/nonexistent/libnothing.so: cannot open shared object file"), std::string::npos) << text;
}

}  // namespace
