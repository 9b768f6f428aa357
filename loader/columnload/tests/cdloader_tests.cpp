#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "loader/columnload/columnload.h"

using namespace loader;

namespace cdloader_tests {

int64_t g_Now = 1000;
int64_t TestClock() { return g_Now; }

std::string ReadAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  return s;
}

std::string Golden(const char* name) {
  std::ifstream in(std::string(CDL_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TimerFixture : ::testing::Test {
  void SetUp() override {
    g_Now = 1000;
    CLoadTimer::SetClock(TestClock);
    snprintf(table.name, sizeof table.name, "SALES");
    file = tmpfile();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    CLoadTimer::SetClock(nullptr);
    fclose(file);
  }
  TABLE_HEADER table{};
  FILE* file = nullptr;
};

TEST_F(TimerFixture, TimeFileMatchesGolden) {
  CLoadTimer t;
  t.Init(file, &table, 2, 3);
  t.Start(4);
  t.Start(0);
  g_Now += 2;
  EXPECT_EQ(t.Stop(0), 2);
  t.Start(1);
  g_Now += 5;
  t.Stop(1);
  t.Start(2);
  g_Now += 3;
  t.Stop(2);
  t.Start(3);
  g_Now += 1;
  t.Stop(3);
  EXPECT_EQ(t.Stop(4), 11);
  t.SetRows(5000);
  t.PrintTimeFile();
  EXPECT_EQ(ReadAll(file), Golden("timefile.txt"));
}

TEST_F(TimerFixture, RemoteTimeFileMatchesGolden) {
  CLoadTimer t;
  t.Init(file, &table, 2, 3);
  t.Start(4);
  t.Start(0);
  g_Now += 1;
  t.Stop(0);
  t.Start(1);
  g_Now += 4;
  t.Stop(1);
  t.Start(5);
  g_Now += 5;
  t.Stop(5);
  t.Stop(4);
  t.addPartitionStatistics("corvload", "n1", "srv1", 3000, 5000000000LL, 4, 0);
  t.addPartitionStatistics("corvload", "n2", "srv2", 0, 0, 0, 2);
  t.PrintRemoteTimeFile();
  EXPECT_EQ(ReadAll(file), Golden("remotetimefile.txt"));
}

// Stopped twice keeps the total; started twice restarts from the second
// start; a zero total prints 0.00 everywhere; no file writes nothing.
TEST_F(TimerFixture, EdgeCases) {
  CLoadTimer t;
  t.Init(file, &table, 1, 1);
  t.Start(1);
  g_Now += 3;
  EXPECT_EQ(t.Stop(1), 3);
  g_Now += 7;
  EXPECT_EQ(t.Stop(1), 3);
  t.Start(2);
  g_Now += 4;
  t.Start(2);
  g_Now += 2;
  EXPECT_EQ(t.Stop(2), 2);
  t.Start(2);
  g_Now += 1;
  EXPECT_EQ(t.Stop(2), 3);  // the total is kept across runs
  t.Reset(2);
  EXPECT_EQ(t.GetTotal(2), 0);
  EXPECT_EQ(t.Stop(2), 0);
  t.PrintTimeFile();
  const std::string out = ReadAll(file);
  EXPECT_NE(out.find("ACCUMULATION       ( Phase 0 ) :  3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL TIME                     :  0\n\n"), std::string::npos) << out;
  for (const char* line : {"INITIALIZATION                 :  0.00 %\n", "ACCUMULATION                   :  0.00 %\n",
                           "DOMAINS PROCESSING             :  0.00 %\n", "INVERT                         :  0.00 %\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;

  CLoadTimer none;
  none.Init(nullptr, &table, 1, 1);
  none.PrintTimeFile();
  none.PrintRemoteTimeFile();  // nothing to write to: no crash
}

}  // namespace cdloader_tests
