#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// The hooks are lambdas without captures, so they record into these globals, which SetUp resets.
// The value -2 is no file descriptor and shows that the file hook has not run.
std::string routed;
int routed_calls = 0;
std::string settings_seen;
int tracefile_seen = -2;

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    routed.clear();
    routed_calls = 0;
    settings_seen.clear();
    tracefile_seen = -2;
    XTraceEngineHooks h{[](const char* t) {
                          routed = t;
                          routed_calls++;
                        },
                        [](const char* s) { settings_seen = s; },
                        [](int fd) {
                          tracefile_seen = fd;
                          return fd;
                        }};
    XTraceSetEngineHooks(&h);
    // The server name must match the section name in corvane.ini, or TraceFileName is not found.
    strcpy(x_startup.sconfig.servename, "CORV1");
    trc_ = dir_.file("sql.trc");
    std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\nTraceFileName=" << trc_ << "\n";
    harness_setenv(("SUPPORT:" + dir_.path()).c_str());
  }
  void TearDown() override {
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
    harness_setenv(nullptr);
    // This clears maxusers as well; RequestTest raises it again in its own SetUp.
    memset(&x_startup, 0, sizeof x_startup);
  }
  // Assigning xTraceLevel alone does not open or close the file; XTraceInit brings x_TraceInfo and
  // the file in line with it.
  void set_level(int64_t level) {
    xTraceLevel = level;
    XTraceInit(nullptr);
  }
  std::string print(const char* text) {
    testing::internal::CaptureStdout();
    XTracePrintf(nullptr, "%s", text);
    return testing::internal::GetCapturedStdout();
  }
  TempDir dir_;
  std::string trc_;
};

TEST_F(Trace, OffWritesOnlyToStandardOutput) {
  EXPECT_EQ(print("hello 1\n"), "hello 1\n");
  EXPECT_EQ(x_TraceInfo.pTraceFile, nullptr);
  struct stat st;
  // With the level at 0 the file is not even created.
  EXPECT_NE(stat(trc_.c_str(), &st), 0);
}

TEST_F(Trace, FileFollowsTheLevel) {
  set_level(XTRC_PARSER);
  ASSERT_NE(x_TraceInfo.pTraceFile, nullptr);
  struct stat st;
  ASSERT_EQ(stat(trc_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(print("parse: select 1\n"), "parse: select 1\n");
  // The file is read while tracing still has it open, so printed text must have been flushed by
  // then.
  EXPECT_EQ(read_file(trc_), "parse: select 1\n");
  // Another non-zero level keeps the file.
  set_level(XTRC_PARSER | XTRC_INFO);
  print("more\n");
  EXPECT_EQ(read_file(trc_), "parse: select 1\nmore\n");
  set_level(0);
  EXPECT_EQ(x_TraceInfo.pTraceFile, nullptr);
  EXPECT_EQ(x_TraceInfo.lTraceLevel, 0);
  print("not in the file\n");
  EXPECT_EQ(read_file(trc_), "parse: select 1\nmore\n");
  // On again: the file starts empty.
  set_level(XTRC_PARSER);
  EXPECT_EQ(read_file(trc_), "");
}

TEST_F(Trace, NoFileNameLeavesTheFileOff) {
  // Rewriting the file drops the TraceFileName entry that SetUp wrote. The level still takes
  // effect, only without a file.
  std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\n";
  set_level(XTRC_INFO);
  EXPECT_EQ(x_TraceInfo.pTraceFile, nullptr);
  EXPECT_EQ(x_TraceInfo.lTraceLevel, XTRC_INFO);
  EXPECT_EQ(print("x\n"), "x\n");
}

TEST_F(Trace, RoutingBitSendsTextToTheEngineOnly) {
  set_level(XTRC_PARSER | XTRC_ENGINE_ROUTE);
  EXPECT_EQ(print("routed\n"), "");
  EXPECT_EQ(routed, "routed\n");
  EXPECT_EQ(read_file(trc_), "");
  // One oversized text reaches the hook cut to its first XTRC_ROUTED_MAX characters.
  std::string big(40000, 'r');
  EXPECT_EQ(print(big.c_str()), "");
  EXPECT_EQ(routed.size(), XTRC_ROUTED_MAX);
  EXPECT_EQ(routed, big.substr(0, XTRC_ROUTED_MAX));
  // Clearing the bit brings the file and the standard output back.
  set_level(XTRC_PARSER);
  EXPECT_EQ(print("back\n"), "back\n");
  EXPECT_EQ(read_file(trc_), "back\n");
}

TEST_F(Trace, StatementTextsNeverReachStandardOutput) {
  testing::internal::CaptureStdout();
  XTraceStmtPrintf(nullptr, "%s\n", "create user u password 'secret'");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The first half ran with tracing off; now the statement must appear in the file while standard
  // output stays empty.
  set_level(XTRC_PARSER);
  testing::internal::CaptureStdout();
  XTraceStmtPrintf(nullptr, "%s\n", "create user u password 'secret'");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_file(trc_), "create user u password 'secret'\n");
}

TEST_F(Trace, InitPDHandsTheEngineSettingsAndFile) {
  xTraceLevel = XTRC_INFO;
  XTraceInitPD(nullptr, "DE:2");
  EXPECT_EQ(settings_seen, "DE:2");
  ASSERT_NE(x_TraceInfo.pTraceFile, nullptr);
  EXPECT_EQ(tracefile_seen, fileno(x_TraceInfo.pTraceFile));
}

TEST_F(Trace, ConnectionSettingsAreRead) {
  std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\nCHECKSEMDEADLOCK=yes\nEMPTY=\n";
  char buf[260] = "junk";
  EXPECT_EQ(XGetEnvironString("CHECKSEMDEADLOCK", buf), 1);
  EXPECT_STREQ(buf, "yes");
  // An empty value counts as not set, and the old buffer contents are cleared.
  EXPECT_EQ(XGetEnvironString("EMPTY", buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(XGetEnvironString("UNLIMITEDHEAP", buf), 0);
  // A setting given in the environment string is found although the ini file has no such key.
  harness_setenv(("SUPPORT:" + dir_.path() + " UNLIMITEDHEAP:1").c_str());
  EXPECT_EQ(XGetEnvironString("UNLIMITEDHEAP", buf), 1);
  EXPECT_STREQ(buf, "1");
}

using Blob = RequestTest;

TEST_F(Blob, FetchCopiesAndTerminates) {
  standinBlobPut(11, std::string("0123456789", 10));
  char* p = blobFetch(&env_, 11, 10);
  EXPECT_EQ(std::string(p), "0123456789");
  // The descriptor lies in the 16 bytes directly before the returned text, so p is not the start
  // of the block.
  auto* desc = reinterpret_cast<CapBlobData*>(p - 16);
  EXPECT_EQ(desc->liBytes, 10);
  // At most the requested size; a shorter blob leaves the rest zero.
  p = blobFetch(&env_, 11, 4);
  EXPECT_EQ(std::string(p), "0123");
  p = blobFetch(&env_, 11, 20);
  EXPECT_EQ(std::string(p), "0123456789");
  // For a request of 20, indexes 10 to 20 are zero: the unused part and one terminator beyond the
  // requested size.
  for (int i = 10; i < 21; i++) EXPECT_EQ(p[i], 0);
  EXPECT_TRUE(holdsCallHeap(kUser));
  // The fetched text lives in the user's call heap, so p must not be used after this.
  hpFreeAll(&env_, x_CallHeap);
  EXPECT_FALSE(holdsCallHeap(kUser));
}

// Without a catalog reader the fetch refuses; with one, an unknown id raises.
TEST_F(Blob, MissingBlobOrCatalogRaises) {
  // The first pass has no blob and thus no catalog. The second stores blob 11 to set one up and
  // asks for 99; the reset at the end of the pass removes it again.
  for (bool catalog : {false, true}) {
    if (catalog) standinBlobPut(11, "x");
    excStatus_t st;
    std::string message;
    excTry(
        &stack_, st, [&] { blobFetch(&env_, 99, 10); },
        [&](excStatus_t& s) {
          // The text is copied out before peType is cleared on the next line.
          if (s.eType == excERROR) message = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    EXPECT_EQ(message, catalog ? "blob not found in system.blobs" : "catalog not set up");
    standinBlobReset();
  }
}

}  // namespace
