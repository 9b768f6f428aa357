/*
 * Drives the audit trail through its public calls and compares the text that lands in a file, on
 * the captured standard output or in the trace. The fixture pins the clock and time zone and
 * builds a request context by hand, so whole lines can be compared byte for byte. Writing needs
 * AuditInitialize and then AuditStart; the helper open() does both. The trail's settings are
 * process-wide, so the teardown puts them back for the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr time_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC
const char* kStamp = "2023-11-14 22:13:20";

class Audit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamp is compared as text, so the zone must be fixed and reloaded with tzset() before
    // the first line is formatted.
    setenv("TZ", "UTC0", 1);
    tzset();
    AuditSetClock([] { return kNow; });
    env_.ulThreadId = WdbGetThreadId();
    // Wider than 32 bits on purpose: a line shows only the low eight hex digits, so 0x1234000abcde
    // is expected as 000abcde.
    user_.receipt = 0x1234000abcdeLL;
    env_.xactive = &user_;
    qv_.iRealQueryId = 42;
    thread_.pstQueryValues = &qv_;
    env_.pstThisThread = &thread_;
    file_ = dir_.file("audit.csv");
  }
  // Masked mode, the clock, PCI_Enabled, the trace level and x_startup are globals, not fixture
  // members. A value left behind would change the lines or results of later tests.
  void TearDown() override {
    AuditHide(&env_, false);
    AuditFinalize(&env_);
    AuditSetClock(nullptr);
    PCI_Enabled = 0;
    xTraceLevel = 0;
    XTraceReset();
    harness_setenv(nullptr);
    memset(&x_startup, 0, sizeof x_startup);
  }
  // ASSERT_EQ leaves only this helper on failure; the calling test runs on.
  void open() {
    ASSERT_EQ(AuditInitialize(&env_, file_.c_str()), 0);
    AuditStart(&env_);
  }
  std::string text() { return read_file(file_); }
  TempDir dir_;
  std::string file_;
  envblock env_{};
  userctrl user_{};
  QueryValues qv_{};
  ThreadInfo thread_;
};

// Covers the shape of a line. With a start of kNow - 3 the duration is 3; without one the field
// stays empty. SQLSTATE 00000 is left out, and a message "Error state 23500.  text" is split into
// the state and the text when no state is passed. The failed login shows receipt 00000000 although
// a user is set. The cut case keeps 4096 characters: the 4100-byte buffer less three dots and the
// terminator.
TEST_F(Audit, Lines) {
  const time_t start = kNow - 3;
  const int64_t rows = 1;
  const std::string many(5000, 'x');
  struct Case {
    const char* name;
    int64_t cmd, rc;
    const time_t* start;
    const char* p1;
    const char* p2;
    const int64_t* rows;
    const char* msg;
    const char* state;
    std::string want;  // after the date
  } cases[] = {
      {"command", 23, 0, &start, "insert into t values ('a,b')", "BOB", &rows, nullptr, "00000",
       ",000abcde,42,command,0,3,1,\"insert into t values ('a,b')\",BOB,,\n"},
      {"doubled quotes", 24, 0, nullptr, "select \"c\" from t", "BOB", nullptr, nullptr, nullptr,
       ",000abcde,42,execute,0,,,\"select \"\"c\"\" from t\",BOB,,\n"},
      {"newline and CR", 25, 0, nullptr, "select 1\r\nfrom t", "", nullptr, nullptr, nullptr,
       ",000abcde,42,prepare,0,,,\"select 1\nfrom t\",\"\",,\n"},
      {"completion code", 23, 10040, nullptr, "shutdown", nullptr, nullptr, nullptr, nullptr,
       ",000abcde,,command,10040,,,shutdown,,,\n"},
      {"failed login", 6, -93, nullptr, "bob", "bob", nullptr, "Invalid user name or password.", "28000",
       ",00000000,,login,-93,,,bob,bob,28000,Invalid user name or password.\n"},
      {"error state", 2, -1, nullptr, nullptr, nullptr, nullptr, "Error state 23500.  Unique constraint violated",
       nullptr, ",000abcde,,rollback,-1,,,,,23500,Unique constraint violated\n"},
      {"short error state", 8, -1, nullptr, nullptr, nullptr, nullptr, "Error state 23500.", "",
       ",000abcde,,commit,-1,,,,,23500,\n"},
      {"other command", 12, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ",000abcde,,,0,,,,,,\n"},
      {"cut", 23, 0, nullptr, many.c_str(), nullptr, nullptr, nullptr, nullptr,
       ",000abcde,42,command,0,,," + std::string(4096, 'x') + "...,,,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trail appends, so without the removal the text would also hold the lines of the earlier
    // cases.
    std::remove(file_.c_str());
    open();
    EXPECT_EQ(AuditWrite(&env_, c.cmd, c.rc, c.start, c.p1, c.p2, c.rows, c.msg, c.state), 0);
    EXPECT_EQ(text(), kStamp + c.want);
  }
}

TEST_F(Audit, HardErrorReplacesTheMessageAndNoUserGivesZeroReceipt) {
  open();
  // Fills the array to its last byte, so the writer has to stop at the array's size and not look
  // for a terminator; 128 characters are expected.
  memset(qv_.stApiCA.acHardError, 'h', sizeof qv_.stApiCA.acHardError);  // unterminated
  env_.xactive = nullptr;
  AuditWrite(&env_, 9, 1, nullptr, "bob", "bob", nullptr, "ignored", nullptr);
  EXPECT_EQ(text(), std::string(kStamp) + ",00000000,,logout,1,,,bob,bob,," + std::string(128, 'h') + "\n");
}

TEST_F(Audit, MaskedModeHidesEveryLiteral) {
  open();
  AuditHide(&env_, true);
  // The doubled quote in 'it''s' does not end the literal, so it becomes one '*', not two.
  AuditWrite(&env_, 23, 0, nullptr, "x = 'abc' or y = 'it''s'", "BOB", nullptr, nullptr, nullptr);
  EXPECT_EQ(text(), std::string(kStamp) + ",000abcde,42,command,0,,,x = '*' or y = '*',BOB,,\n");
  bool quote;
  char buf[16];
  // The comma and the double quote lie inside the literal and vanish with it, so the field needs
  // no quoting. Unmasked, the same text keeps both and does.
  EXPECT_STREQ(AuditCSV(&quote, buf, sizeof buf, "a 'x,\"y' b", true), "a '*' b");
  EXPECT_FALSE(quote);
  EXPECT_STREQ(AuditCSV(&quote, buf, sizeof buf, "a 'x,\"y' b", false), "a 'x,\"\"y' b");
  EXPECT_TRUE(quote);
  // A 16-byte buffer keeps 16 - 4 = 12 characters, then three dots and the terminator fill it
  // exactly.
  EXPECT_STREQ(AuditCSV(&quote, buf, sizeof buf, "0123456789abcdef", false), "0123456789ab...");
  EXPECT_STREQ(AuditCSV(&quote, buf, sizeof buf, nullptr, false), "");
  EXPECT_FALSE(quote);
}

TEST_F(Audit, NothingBeforeStartAndStandardOutput) {
  ASSERT_EQ(AuditInitialize(&env_, file_.c_str()), 0);
  EXPECT_TRUE(AuditInitialized());
  EXPECT_FALSE(AuditStarted());
  AuditWrite(&env_, 23, 0, nullptr, "select 1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(text(), "");
  AuditStart(&env_);
  AuditStop(&env_);
  AuditWrite(&env_, 23, 0, nullptr, "select 1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(text(), "");

  // Switching to another target also stops writing, hence the new AuditStart.
  ASSERT_EQ(AuditInitialize(&env_, "stdout"), 0);
  AuditStart(&env_);
  testing::internal::CaptureStdout();
  AuditWrite(&env_, 23, 0, nullptr, "select 1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kStamp) + ",000abcde,42,command,0,,,select 1,,,\n");
  AuditFinalize(&env_);
  EXPECT_FALSE(AuditInitialized());
  EXPECT_NE(fprintf(stdout, "%s", ""), -1);  // the process's stream stays open
}

TEST_F(Audit, PasswordsNeverReachTheFileOrTheTrace) {
  const std::string trc = dir_.file("sql.trc");
  // The temporary stream is closed at the end of this statement, so the ini file is complete
  // before the trace reads it.
  std::ofstream(dir_.file("corvane.ini")) << "[Connection CORV1]\nTraceFileName=" << trc << "\n";
  harness_setenv(("SUPPORT:" + dir_.path()).c_str());
  strcpy(x_startup.sconfig.servename, "CORV1");
  xTraceLevel = 1;
  XTraceInit(&env_);
  testing::internal::CaptureStdout();
  open();
  // The caller masks the password, as masked mode is off here and AuditWrite would copy a literal
  // as it stands.
  const std::string masked = prsMaskSecrets("create authorization bob password 'secret'");
  AuditWrite(&env_, 23, 0, nullptr, masked.c_str(), "BOB", nullptr, nullptr, nullptr);
  // A directory cannot be opened for appending, which forces the failure and its trace line.
  ASSERT_EQ(AuditInitialize(&env_, dir_.path().c_str()), -40);  // traces only the name
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(text().find("******"), std::string::npos);
  EXPECT_EQ(text().find("secret"), std::string::npos);
  EXPECT_EQ(read_file(trc).find("secret"), std::string::npos);
  EXPECT_NE(read_file(trc).find("Failed to create or open audit log file"), std::string::npos);
  EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(Audit, FailedWriteIsTracedAndFailsUnderPci) {
  // Opening /dev/full succeeds but writing to it reports a full device, so the error appears in
  // AuditWrite and not in AuditInitialize.
  ASSERT_EQ(AuditInitialize(&env_, "/dev/full"), 0);
  AuditStart(&env_);
  // The second pass writes without a new AuditStart: a failed write does not stop the trail.
  for (int64_t pci : {0, 1}) {
    SCOPED_TRACE(pci);
    PCI_Enabled = pci;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AuditWrite(&env_, 23, 0, nullptr, "select 1", nullptr, nullptr, nullptr, nullptr), pci ? -40 : 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to write the audit log file /dev/full: "), std::string::npos) << out;
  }
}

}  // namespace
