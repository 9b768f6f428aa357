// The result view's History rows and statement log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "worksheet/results/resultview.h"

namespace {

TEST(ResultViewHistory, RowsStateMessageAndDurations) {
  // The three times are the start, the end of execution and the end of the whole. Execution takes
  // 3661.999 seconds, cut down to 3661, which is 01:01:01. The whole takes 90000 seconds, 25
  // hours, shown as one day and one hour.
  HistoryRow ok = MakeHistoryRow("select 1", "1 row\r\nfetched", false, 1000, 1000 + 3661 * 1000 + 999, 1000 + 90000000);
  EXPECT_EQ(ok.state, "Information");
  EXPECT_EQ(ok.icon, 2);
  EXPECT_EQ(ok.message, "1 rowfetched");
  EXPECT_EQ(ok.execution, "01:01:01");
  EXPECT_EQ(ok.total, "1 Days, 01:00:00");
  // Below a minute the text is in seconds, and 59999 milliseconds give 59, not 60. From there on
  // the clock form is used, as for the two hours.
  HistoryRow quick = MakeHistoryRow("x", "", false, 0, 59999, 7200000);
  EXPECT_EQ(quick.execution, "59 Seconds");
  EXPECT_EQ(quick.total, "02:00:00");
  // A failure shows zero for both durations, although 5 and 9 seconds went by.
  HistoryRow failed = MakeHistoryRow("bad", "syntax", true, 0, 5000, 9000);
  EXPECT_EQ(failed.state, "Error");
  EXPECT_EQ(failed.icon, 0);
  EXPECT_EQ(failed.execution, "0 Seconds");
  EXPECT_EQ(failed.total, "0 Seconds");
}

// Reads in binary so that the CR LF endings can be compared exactly.
std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ResultViewHistory, TheLogOpensTheTemporaryFileAndAppends) {
  char dir[] = "/tmp/rvlogXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string temp = std::string(dir) + "/history.tmp", named = std::string(dir) + "/named.log";
  ResultViewSettings s{};
  s.historyHandle = s.tempHandle = kNoLogHandle;
  snprintf(s.tempFileName, sizeof s.tempFileName, "%s", temp.c_str());
  snprintf(s.HistoryFileName, sizeof s.HistoryFileName, "%s", named.c_str());
  ASSERT_TRUE(AppendToHistoryLog(s, "select 1"));
  // The first append opens the file and leaves the handle in the settings, where the next append
  // finds it again.
  EXPECT_NE(s.tempHandle, kNoLogHandle);
  EXPECT_EQ(s.historyHandle, kNoLogHandle);
  ASSERT_TRUE(AppendToHistoryLog(s, "select 2"));
  EXPECT_EQ(Read(temp.c_str()), "select 1\r\nselect 2\r\n");
  close(s.tempHandle);
  // Opened again: never truncated, appended at the end.
  s.tempHandle = kNoLogHandle;
  ASSERT_TRUE(AppendToHistoryLog(s, "select 3"));
  EXPECT_EQ(Read(temp.c_str()), "select 1\r\nselect 2\r\nselect 3\r\n");
  close(s.tempHandle);
  // The named file when HistoryFile is set.
  s.tempHandle = kNoLogHandle;
  // The flag switches both the name and the handle that are used, so the log handle is now found
  // in historyHandle.
  s.HistoryFile = 1;
  ASSERT_TRUE(AppendToHistoryLog(s, "named"));
  EXPECT_NE(s.historyHandle, kNoLogHandle);
  EXPECT_EQ(Read(named.c_str()), "named\r\n");
  close(s.historyHandle);
  // A file that cannot be opened: nothing logged, the handle stays none.
  ResultViewSettings bad{};
  bad.historyHandle = bad.tempHandle = kNoLogHandle;
  // The directories on this path do not exist and the log does not create them, so opening fails.
  snprintf(bad.tempFileName, sizeof bad.tempFileName, "%s/no/such/dir/log", dir);
  EXPECT_FALSE(AppendToHistoryLog(bad, "lost"));
  EXPECT_EQ(bad.tempHandle, kNoLogHandle);
  unlink(temp.c_str());
  unlink(named.c_str());
  rmdir(dir);
}

}  // namespace
