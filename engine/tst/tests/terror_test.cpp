/*
 * Checks the crash report that cor::error leaves behind. The fatal call runs in a death test's
 * child process, while the parent reads the report back from a temporary folder named by CDFPATH.
 * Hooks and locks that a test needs are set inside the child, so they vanish with it. Reports are
 * appended to the file, so a test that crashes twice counts records.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = "CP:64 CDFPATH:" + dir_.path();
    harness_setenv(env_.c_str());
  }
  void TearDown() override {
    harness_setenv(nullptr);
    tst_set_crashname(nullptr);
  }
  // "noname" is the file's base name as long as tst_set_crashname has given none.
  std::string cdf(const char* name = "noname") const { return read_file(dir_.file(std::string(name) + ".cdf")); }

  TempDir dir_;
  std::string env_;
};

// Positions of `parts` in `text`, which must appear in this order.
void expect_in_order(const std::string& text, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* p : parts) {
    size_t f = text.find(p, at);
    ASSERT_NE(f, std::string::npos) << "missing or out of order: " << p;
    at = f + 1;
  }
}

TEST_F(Crash, ReportHasItsSectionsInOrder) {
  EXPECT_FATAL(cor::error("t(): x\n"), "FATAL ERROR: t\\(\\): x");
  std::string r = cdf();
  expect_in_order(r, {"===== BEGIN CRASH DUMP RECORD =====\n", "Time of crash:      ",
                      "Error message:      t(): x\n", "Virtual memory MB:  0\n", "Mapped  memory MB:  ",
                      "Environment:        CP:64 CDFPATH:", "Cache pages:        0\n", "Page size:          0x100000\n",
                      "PID:                ", "DBCNUM:             127\n", "Revision:           8.1.3498\n",
                      "Byte order:         0xe4\n", "\nLIBRARY CONFIGURATION\n",
                      "     RPU:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n", "     CPU:", "     TPU:", "     STR:",
                      "    MATH:", "    TEST:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n", "RPU not attached\n",
                      "mutex      count state owner\n", "FM not mounted\n", "MM not started\n", "VM not attached\n",
                      "===== END CRASH DUMP RECORD =====\n"});
  // No thread holds read-write lock 0 here, so the report has nothing to wait for.
  EXPECT_EQ(r.find("waiting for I/O's"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(dir_.file("noname.cdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Crash, SecondCrashAppendsARecord) {
  // Set in the parent, so both crashes use this name and write to the same file.
  tst_set_crashname("salesdb");
  EXPECT_FATAL(cor::error("a(): one\n"), "a\\(\\): one");
  EXPECT_FATAL(cor::error("b(): two\n"), "b\\(\\): two");
  std::string r = cdf("salesdb");
  EXPECT_EQ(count_of(r, "===== BEGIN CRASH DUMP RECORD ====="), 2u);
  EXPECT_EQ(count_of(r, "===== END CRASH DUMP RECORD ====="), 2u);
  expect_in_order(r, {"BEGIN", "a(): one", "END", "BEGIN", "b(): two", "END"});
}

TEST_F(Crash, FolderWithOrWithoutTrailingSlashNamesTheSameFile) {
  std::string env = "CDFPATH:" + dir_.path() + "/";
  EXPECT_FATAL(
      {
        harness_setenv(env.c_str());
        cor::error("c(): slash\n");
      },
      "slash");
  // The fixture's setting has no slash at the end, yet the record lands in the same noname.cdf.
  EXPECT_EQ(count_of(cdf(), "c(): slash"), 1u);
}

TEST_F(Crash, ConnectionNumberOfTheFailingThread) {
  // The thread attaches inside the child, since the report takes the number from the thread that
  // fails.
  EXPECT_FATAL(
      {
        harness_attach(9);
        cor::error("d(): conn\n");
      },
      "conn");
  EXPECT_NE(cdf().find("DBCNUM:             9\n"), std::string::npos);
}

// Both shared holds belong to the failing thread itself, so waiting for them to be released would
// never end.
TEST_F(Crash, HeldLocksDoNotHangTheReport) {
  // The record-file manager's mutex and a shared hold of read-write lock 0:
  // the report neither takes the one nor waits for the other.
  EXPECT_FATAL(
      {
        cormut_lock(3);
        corrwl_rdlock(0);
        corrwl_rdlock(0);
        cor::error("e(): locked\n");
      },
      "locked");
  std::string r = cdf();
  // Mutex 3 is listed with its count and state while still held.
  EXPECT_NE(r.find("    3          1  lock 99999\n"), std::string::npos);
  EXPECT_EQ(count_of(r, "END CRASH DUMP RECORD"), 1u);

  // Fatal errors while printing (mutex 1 held) report too.
  const char* floating = "%f";
  EXPECT_FATAL(cor_printf(floating, 0), "unsupported conversion");
  // The second record comes from the failed print, appended after the one above.
  EXPECT_EQ(count_of(cdf(), "END CRASH DUMP RECORD"), 2u);
}

// The writer gives up its hold only once the report has reached its file
// manager section, or after a bounded wait; a report that does not wait for
// the hold reaches that section while the writer still holds it.
std::mutex writer_mu;
// These are globals because the fm_dump hook is a plain function pointer, so its lambda cannot
// capture anything.
std::condition_variable writer_cv;
// Read and written only under writer_mu.
bool section_reached;
std::atomic<bool> writer_released;

TEST_F(Crash, ReportWaitsForWritersOfOtherThreads) {
  EXPECT_FATAL(
      {
        std::atomic<bool> held{false};
        tst_hooks.fm_dump = [] {
          // Prints 1 if the report waited for the writer, 0 if it got here while the lock was
          // still held.
          test_print("writer released: %d\n", writer_released.load() ? 1 : 0);
          std::lock_guard<std::mutex> g(writer_mu);
          section_reached = true;
          writer_cv.notify_all();
        };
        std::thread writer([&] {
          corrwl_rdlock(0);
          held = true;
          {
            std::unique_lock<std::mutex> g(writer_mu);
            // When the report waits as it must, section_reached cannot become true yet and this
            // runs into its one-second limit. The limit is what keeps the two threads from waiting
            // for each other forever.
            writer_cv.wait_for(g, std::chrono::seconds(1), [] { return section_reached; });
          }
          // Set before the unlock: the report may go on the moment the lock is free, and the hook
          // would otherwise still read false.
          writer_released = true;
          corrwl_unlock(0);
        });
        writer.detach();  // still running when the fatal error ends the process
        while (!held) corthr_yield();
        cor::error("f(): wait\n");
      },
      "wait");
  std::string r = cdf();
  expect_in_order(r, {"waiting for I/O's to complete\n", "writer released: 1\n"});
}

TEST_F(Crash, SettingsOfTheReport) {
  // The number after DE is handed to mm_disp, and DC:0 brings in the cache dump.
  std::string env = env_ + " DE:3 DC:0";
  EXPECT_FATAL(
      {
        harness_setenv(env.c_str());
        tst_hooks.mm_disp = [](UINT d) { test_print("MM disp %u\n", d); };
        tst_hooks.dump_cache = [] { test_print("CACHE DUMP\n"); };
        cor::error("g(): settings\n");
      },
      "settings");
  std::string r = cdf();
  EXPECT_NE(r.find("MM disp 3\n"), std::string::npos);
  EXPECT_NE(r.find("CACHE DUMP\n"), std::string::npos);
}

TEST_F(Crash, UnopenableCrashFileSendsTheReportToTheConsole) {
  // The folder does not exist, so opening the crash file fails and the whole report, up to its END
  // line, goes to standard output instead.
  std::string env = "CDFPATH:" + dir_.path() + "/missing/folder";
  EXPECT_EXIT(
      {
        harness_setenv(env.c_str());
        // Route the console to standard error so the death test sees it.
        dup2(2, 1);
        cor::error("h(): console\n");
      },
      ::testing::ExitedWithCode(1), "test_logerr: cdf open:.*END CRASH DUMP RECORD");
}

TEST_F(Crash, NestedFatalErrorEndsTheProcess) {
  // The hook fails while the outer report is being written. The nested error adds its message to
  // the open record and ends the process; it starts no report of its own, which would call the
  // same hook again.
  EXPECT_FATAL(
      {
        tst_hooks.vm_dump = [] { cor::error("vm_dump(): broken\n"); };
        cor::error("i(): outer\n");
      },
      "during crash report.*vm_dump\\(\\): broken");
  std::string r = cdf();
  EXPECT_EQ(count_of(r, "BEGIN CRASH DUMP RECORD"), 1u);
  EXPECT_NE(r.find("FATAL ERROR (during crash report): vm_dump(): broken\n"), std::string::npos);
}

}  // namespace
