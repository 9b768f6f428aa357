/*
 * Checks the debug switches and the routines that print through them. A test passes tokens to
 * test_set_debug, then asks testd or reads cor_debugary and tdata directly to see what was
 * switched on. Output tests put a pipe in place of the trace file and compare the bytes that
 * printd, test_print and db wrote. The switches and descriptors live in shared tdata, so the
 * fixture and the capture class must undo their changes or later tests would inherit them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

class Debug : public ::testing::Test {
 protected:
  void SetUp() override { test_set_debug("**0 ", 1); }
  void TearDown() override {
    test_set_debug("**0 ", 1);
    test_set_debug("**0 ", 0);
  }
};

TEST_F(Debug, TokensSwitchPairsAndRows) {
  // A token is major letter, minor letter, level; testd then accepts levels up to the one set, so
  // MC3 passes 3 and refuses 4.
  test_set_debug("MC3 MH1", 1);
  // An entry is the row's index plus one, 0 meaning that nothing in the row prints. Upper and
  // lower case letters share the row.
  EXPECT_EQ(cor_debugary['M'], 2u);
  EXPECT_EQ(cor_debugary['m'], 2u);
  EXPECT_EQ(testd('M', 'C', 3), 1);
  EXPECT_EQ(testd('m', 'c', 4), 0);
  EXPECT_EQ(testd('M', 'H', 1), 1);
  EXPECT_EQ(testd('M', 'A', 1), 0);
  EXPECT_EQ(cor_debugary['V'], 0u);

  test_set_debug("**0 ", 1);
  for (int c = 0; c < 256; c++) EXPECT_EQ(cor_debugary[c], 0u) << c;
}

TEST_F(Debug, WildcardsLevelsAndSecondLevel) {
  test_set_debug("*S18,C*2", 1);  // level 18 is 2 modulo 16
  EXPECT_EQ(testd('V', 'S', 2), 1);
  EXPECT_EQ(testd('W', 'S', 3), 0);
  EXPECT_EQ(testd('C', 'W', 2), 1);
  // The `*` major switched on W's row as well.
  EXPECT_EQ(cor_debugary['w'], 26u);

  // The second level does not switch printing on.
  test_set_debug("**0 ", 1);
  test_set_debug("AM5", 0);
  EXPECT_EQ(cor_debugary['A'], 0u);
  EXPECT_EQ(tdata->debug_ctl[3][1].bpl, 5u);
  EXPECT_EQ(tdata->debug_ctl[3][1].max, 1u);
  EXPECT_EQ(tdata->debug_ctl[3][1].cnt, 1u);
}

// While T U is on, T M is refused even at a level its own token allows. Calls add to the switches
// already set, which is why the second call, without TU1, changes nothing.
TEST_F(Debug, ThreadUnitSwitchWinsOverThreadCreation) {
  test_set_debug("TU1 TM2", 1);
  EXPECT_EQ(testd('T', 'U', 1), 1);
  EXPECT_EQ(testd('T', 'M', 1), 0);
  test_set_debug("TM2", 1);  // T U still set
  EXPECT_EQ(testd('T', 'M', 1), 0);
}

// Captures what the output routines write to the trace file.
class TraceCapture {
 public:
  // debugfd must be -1 before test_set_tfile accepts the pipe; the second call returns -1 because
  // a trace file is then in place. Nothing reads the pipe before take, so a test's output has to
  // fit the pipe's own buffer or the writer blocks.
  TraceCapture() {
    EXPECT_EQ(pipe(fds_), 0);
    saved_ = tdata->debugfd;
    tdata->debugfd = -1;
    EXPECT_EQ(test_set_tfile(fds_[1]), fds_[1]);
    EXPECT_EQ(test_set_tfile(fds_[1]), -1);
    pdq();
  }
  ~TraceCapture() {
    tdata->debugfd = saved_;
    pde();
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string take() {
    // The write end is closed first so that read reports end of file; otherwise the loop would
    // block on the emptied pipe. This makes take a one-time call.
    close(fds_[1]);
    fds_[1] = -1;
    std::string s;
    char b[4096];
    for (ssize_t n; (n = read(fds_[0], b, sizeof b)) > 0;) s.append(b, static_cast<size_t>(n));
    return s;
  }

 private:
  int fds_[2];
  int saved_;
};

TEST_F(Debug, PrintdWritesHeaderAndConnectionLine) {
  TraceCapture cap;
  test_set_debug("MC3", 1);
  // printd wants the row index, hence the entry less one.
  UINT m = cor_debugary['M'] - 1;
  printd(m, 'c', 3, "hello %d\n", 7);
  printd(m, 'C', 4, "too detailed\n");
  printd(m, 'C', 1, "%s", "");
  harness_attach(5);
  printd(m, 'C', 2, "conn\n");
  harness_detach();
  std::string out = cap.take();
  // The 17th character is the M of the next header, so neither the refused level 4 print nor the
  // empty one left any output in between.
  EXPECT_EQ(out.substr(0, 17), "MC3 127 hello 7\nM");
  EXPECT_EQ(count_of(out, "too detailed"), 0u);
  size_t p = out.find("MC2 005 conn\n");
  ASSERT_NE(p, std::string::npos);
  // Second line: "<seconds> (u.ms:s.ms) (reads:writes)".
  EXPECT_NE(out.find(") (", p), std::string::npos);
}

TEST_F(Debug, PrintdLimitIsBufferLessHeader) {
  test_set_debug("MC9 MH10", 1);
  UINT m = cor_debugary['M'] - 1;
  {
    TraceCapture cap;
    // The header "MC9 127 " takes 8 characters, and one byte of the buffer is kept for the
    // terminator.
    std::string fits(TST_LINE - 1 - 8, 'x');  // 8-character header
    printd(m, 'C', 9, "%s", fits.c_str());
    EXPECT_EQ(cap.take().size(), TST_LINE - 1);
  }
  std::string over(TST_LINE - 8, 'x');
  EXPECT_FATAL(printd(m, 'C', 9, "%s", over.c_str()), "printd\\(\\): internal buffer overflow");
  // Two-digit levels give a 9-character header.
  std::string over9(TST_LINE - 9, 'x');
  EXPECT_FATAL(printd(m, 'H', 10, "%s", over9.c_str()), "printd\\(\\): internal buffer overflow");
}

TEST_F(Debug, TestPrintRefuses512Characters) {
  TraceCapture cap;
  std::string s511(511, 'y');
  EXPECT_EQ(test_print("%s", s511.c_str()), 511);
  EXPECT_EQ(test_print("%s", ""), 0);
  EXPECT_EQ(cap.take(), s511);
  std::string s512(512, 'y');
  EXPECT_FATAL(test_print("%s", s512.c_str()), "test_print\\(\\): internal buffer overflow");
}

TEST_F(Debug, CrashRoutingKeepsOtherConnectionsOnTheirOutputs) {
  TraceCapture cap;
  int crash[2];
  ASSERT_EQ(pipe(crash), 0);
  tdata->crashfd = crash[1];
  // Output of the connection named in errcnum goes to crashfd; other connections keep the trace
  // file.
  tdata->errcnum = 5;
  std::thread t5([] {
    harness_attach(5);
    test_print("from five\n");
    harness_detach();
  });
  t5.join();
  std::thread t6([] {
    harness_attach(6);
    test_print("from six\n");
    harness_detach();
  });
  t6.join();
  tdata->crashfd = -1;
  tdata->errcnum = TST_NOCONN_ERR;
  close(crash[1]);
  char b[64] = {};
  ASSERT_GT(read(crash[0], b, sizeof b - 1), 0);
  close(crash[0]);
  EXPECT_STREQ(b, "from five\n");
  EXPECT_EQ(cap.take(), "from six\n");
}

TEST_F(Debug, HexDumpLinesAreAligned) {
  TraceCapture cap;
  alignas(16) unsigned char bytes[32];
  for (int i = 0; i < 32; i++) bytes[i] = static_cast<unsigned char>('A' + i);
  bytes[20] = 0;
  // The dump starts at offset 2, so the first line leaves two columns blank and shows offsets 2 to
  // 15; offsets 16 to 21 follow on the second.
  db(bytes + 2, 20);
  std::string out = cap.take();
  ASSERT_EQ(count_of(out, "\n"), 2u);
  // The first 15 characters of a line are skipped because they hold the address, which varies from
  // run to run.
  std::string first = out.substr(15, out.find('\n') - 15);
  EXPECT_EQ(first, "      43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50   CDEFGH IJKLMNOP");
  std::string second = out.substr(out.find('\n') + 16);
  EXPECT_EQ(second.substr(0, 18), "51 52 53 54 00 56 ");
  // The hex part is 16 columns of 3 characters plus the gap in the middle, 49 in all. The zero
  // byte shows as a dot.
  EXPECT_EQ(second.substr(49), "QRST.V           \n");
}

}  // namespace
