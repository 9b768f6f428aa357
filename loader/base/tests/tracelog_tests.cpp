/*
 * Checks the process-wide trace log by writing through it and reading the file back line by line.
 * Each test opens the log in its own scratch folder, and the fixture resets the shared instance
 * afterwards, so no level or file carries over. The first line of a file is the log's own opening
 * message, which is why the expected line counts are one higher than the number of writes. Covered
 * are the line layout, the level threshold, an empty and an unwritable file name, and writes from
 * several threads at once.
 */
#include <regex.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/base/base.h"
#include "loader/base/tests/tempdir.h"

namespace {

using namespace loader;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class TraceLog : public testing::Test {
 protected:
  // Runs before the members are destroyed, so the log is reset while its folder still exists.
  void TearDown() override { CLoaderLog::Instance().ResetForTests(); }
  loader_test::TempDir dir_;
};

TEST_F(TraceLog, LinesHaveTheLayoutAndLevelNames) {
  std::string path = dir_ / "trace.txt";
  CLoaderLog::Instance().Open(path.c_str(), 100);
  // The last value, 7, is not one of the named levels and has to appear as seven question marks.
  // The threshold of 100 lets the whole list through.
  int32_t levels[] = {kTraceError, kTraceWarning, kTraceInfo, kTraceFine, kTraceFiner, kTraceFinest, 7};
  for (int32_t l : levels) CLoaderLog::Instance().Write(l, 42, "/x/y/unit.cpp", "hello");
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 8u);  // the opening line first
  EXPECT_NE(lines[0].find("|INFO   |Opening trace file " + path + ", level=100|"), std::string::npos);
  const char* names[] = {"ERROR  ", "WARNING", "INFO   ", "FINE   ", "FINER  ", "FINEST ", "???????"};
  regex_t re;
  ASSERT_EQ(regcomp(&re,
                    "^[0-9]{4}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}:[0-9]{2}:[0-9]{2}\\|[0-9]{5,}\\.0x[0-9a-f]+\\|"
                    "[A-Z? ]{7}\\|hello\\|unit\\.cpp\\.42$",
                    REG_EXTENDED | REG_NOSUB),
            0);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(regexec(&re, lines[i + 1].c_str(), 0, nullptr, 0), 0) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find(std::string("|") + names[i] + "|"), std::string::npos) << lines[i + 1];
  }
  regfree(&re);
  char pid[16];
  // The process id is padded with zeros to at least five digits: 42 would be written as 00042.
  snprintf(pid, sizeof pid, "|%5.5d.0x", static_cast<int>(getpid()));
  EXPECT_NE(lines[1].find(pid), std::string::npos);
}

TEST_F(TraceLog, ThresholdIsTestedBeforeFormatting) {
  std::string path = dir_ / "t.txt";
  CLoaderLog::Instance().Open(path.c_str(), 10);
  int evaluated = 0;
  // Counts how often a trace argument is evaluated. The fine message lies above the threshold of
  // 10, so its argument must not be evaluated, which leaves 3 calls from 4 traces.
  auto arg = [&] { return ++evaluated; };
  LOADER_TRACE(kTraceFine, "fine %d", arg());
  LOADER_TRACE(kTraceInfo, "info %d", arg());
  LOADER_TRACE(kTraceWarning, "warning %d", arg());
  LOADER_TRACE(kTraceError, "error %d", arg());
  EXPECT_EQ(evaluated, 3);
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  for (auto& l : lines) EXPECT_EQ(l.find("FINE"), std::string::npos) << l;
}

TEST_F(TraceLog, EmptyNameWritesNothing) {
  CLoaderLog::Instance().Open("", 100);
  // With an empty name the level stays 0, which turns off even error messages, so callers need no
  // separate test for a missing file.
  EXPECT_EQ(CLoaderLog::Instance().Level(), 0);
  EXPECT_FALSE(CLoaderLog::Instance().Enabled(kTraceError));
}

TEST_F(TraceLog, UnwritableFileEndsTheProcess) {
  // The parent folders do not exist, so the file cannot be created and Open ends the process with
  // -1, seen by the parent as 255.
  std::string path = dir_ / "no/such/dir.txt";
  EXPECT_EXIT(
      {
        CLoaderLog::Instance().Open(path.c_str(), 10);
      },
      testing::ExitedWithCode(255), "\nCannot open log file " + path + "\nAborting\n");
}

TEST_F(TraceLog, ThreadsNeverInterleaveInsideALine) {
  std::string path = dir_ / "mt.txt";
  CLoaderLog::Instance().Open(path.c_str(), 10);
  std::string text(1500, 'a');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes one letter of its own, a to d, so a line mixed from two writers would
      // contain two different letters.
      std::string mine(1500, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) CLoaderLog::Instance().Write(kTraceInfo, 1, "f.cpp", mine.c_str());
    });
  for (auto& th : threads) th.join();
  auto lines = Lines(path);
  // One opening line plus 4 times 200 messages.
  ASSERT_EQ(lines.size(), 801u);
  for (size_t i = 1; i < lines.size(); ++i) {
    // The level field with its two bars is 9 characters long, so this is the position of the first
    // letter of the message.
    auto first = lines[i].find("|INFO   |") + 9;
    char c = lines[i][first];
    EXPECT_EQ(lines[i].substr(first, 1500), std::string(1500, c));
  }
}

}  // namespace
