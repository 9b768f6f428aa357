#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "loader/driver/driver.h"

namespace {

using namespace loader;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MessageTable, TextsAndClasses) {
  EXPECT_STREQ(MessageText(0), "Successful Completion\n");
  EXPECT_STREQ(MessageText(123), "ERROR 30182: Error reading information from login info file.\n");
  EXPECT_STREQ(MessageText(126), "Inverting all domains at %s");
  for (int32_t c : {1, 2, 25, 74, 118, 119, 120, 124, 125, -1, 127}) EXPECT_STREQ(MessageText(c), "") << c;
  int warnings = 0;
  for (int32_t c = 0; c < kMessageCount; ++c) {
    bool warn = IsWarningClass(c);
    warnings += warn;
    if (warn && c != 43 && c != 44 && c != 45) {
      EXPECT_NE(std::string(MessageText(c)).find("WARNING"), std::string::npos) << c;
    }
  }
  EXPECT_EQ(warnings, 15);
  EXPECT_FALSE(IsWarningClass(103));  // its text says WARNING, its class is "always"
}

TEST(ExitCodes, ByStatus) {
  struct Case {
    int32_t status, exitCode;
  } cases[] = {{0, 0},   {112, 0}, {28, 3},  {43, 3},  {105, 3}, {41, 4},  {44, 4},  {108, 4},
               {3, 5},   {9, 5},   {21, 5},  {22, 5},  {25, 5},  {27, 5},  {70, 5},  {81, 5},
               {119, 5}, {10, 6},  {12, 6},  {19, 6},  {66, 6},  {114, 6}, {123, 6}, {-1, 6},
               {122, 6}, {500, 6}};
  for (const Case& c : cases) EXPECT_EQ(ExitCodeForStatus(c.status), c.exitCode) << c.status;
}

// A failed row outranks a width warning whichever comes first; the listed
// ranks keep their order.
TEST(SetStatus, SeverityRanks) {
  struct Case {
    int32_t first, second, worst, exitCode;
  } cases[] = {{28, 81, 81, 5}, {81, 28, 81, 5}, {70, 81, 70, 5}, {101, 94, 94, 5}, {16, 49, 16, 6},
               {49, 16, 16, 6}, {11, 28, 11, 6}, {28, 41, 28, 3}, {41, 28, 28, 3}, {0, 28, 28, 3},
               {80, 81, 80, 5}, {-1, 70, -1, 6}};
  for (const Case& c : cases) {
    CDataLoader l;
    l.SetStatus(c.first);
    EXPECT_EQ(l.SetStatus(c.second), c.worst) << c.first << " then " << c.second;
    EXPECT_EQ(l.m_nLastStatus, c.second);
    EXPECT_EQ(ExitCodeForStatus(l.m_nWorstStatus), c.exitCode);
  }
}

template <class... A>
void Fmt(char* out, size_t size, const char* format, A... a) {
  MsgArg args[] = {MsgArg(0), MsgArg(a)...};
  FormatMessageText(out, size, format, args + 1, sizeof...(a));
}

TEST(FormatMessage, IntegersReachTheirConversionAtTheirWidth) {
  char out[256];
  uint32_t row = 4000000000u;
  Fmt(out, sizeof out, MessageText(29), row, 7u, "NAME", 5);
  EXPECT_STREQ(out, "WARNING 30128: input record 4000000000: width (7) of field NAME is too long - column width is defined as 5\n");
  Fmt(out, sizeof out, MessageText(61), 5, "42000 bad text");
  EXPECT_STREQ(out, "ERROR 42000\n");
  Fmt(out, sizeof out, MessageText(27), "12345678901234567", "SKIP");
  EXPECT_STREQ(out, "ERROR 30127: '1234567890123' is not a valid number for SKIP option\n");
  Fmt(out, sizeof out, "%I64u rows, %I64d, %5.5d|%x|%2.1f%%", uint64_t{1} << 40, int64_t{-3}, 42, 255u, 2.25);
  EXPECT_STREQ(out, "1099511627776 rows, -3, 00042|ff|2.2%");
  Fmt(out, sizeof out, "%lu %s");  // missing arguments
  EXPECT_STREQ(out, "0 ");
  Fmt(out, 8, "%s", "a long text");
  EXPECT_STREQ(out, "a long ");
}

TEST(PrintMessage, WarningsOffKeepsTheQuestionAndTheLimit) {
  CDataLoader l;
  l.m_bWarningsOn = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(l.PrintMessage(false, 41, "E"), 41);
  l.PrintMessage(false, 43, 7u);
  l.PrintMessage(false, 90);
  l.PrintMessage(false, 12);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nWARNING 30142: Found 7 error(s) during IMPORT.  Keep going? Yes/No "
            "WARNING 30154: maximum # of errors reached, stopping load"
            "ERROR 30112: processing interrupted\n");
  testing::internal::CaptureStdout();
  l.PrintMessageOut(false, 56, 3, "T");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3 row(s) loaded into table 'T'\n");
}

TEST(PrintApiError, TheFourRules) {
  struct Case {
    int32_t rc;
    const char* state;
    const char* text;
    const char* statement;
    const char* shown;
  } cases[] = {
      {-1, "42000", "syntax error", "", "ERROR 42000 syntax error\n"},
      {-1, "", "lost connection", nullptr, "lost connection\n"},
      {-1, "42000", "", "", "Unspecified API error\n"},
      {-5, nullptr, nullptr, nullptr, "Unspecified API error\n"},
      {0, "01004", "string data, right truncated", "", "string data, right truncated\n"},
      {0, "02000", "no data", "", ""},
      {0, "00000", "fine", "SELECT 1", ""},
      {0, "", "text", "", ""},
      {1, nullptr, "text", "", ""},
      {-1, "08S01", "gone", "SELECT a FROM t", "SELECT a FROM t\nERROR 08S01 gone\n"},
  };
  for (const Case& c : cases) {
    CDataLoader l;
    testing::internal::CaptureStderr();
    EXPECT_EQ(l.PrintApiError(c.rc, c.state, c.text, c.statement), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown) << c.rc << " " << (c.state ? c.state : "null");
  }
  // The free form writes the log too.
  FILE* log = tmpfile();
  testing::internal::CaptureStderr();
  PrintApiError(log, -1, "", "", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unspecified API error\n");
  rewind(log);
  char buffer[64] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer - 1, log), 22u);
  EXPECT_STREQ(buffer, "Unspecified API error\n");
  fclose(log);
}

class ErrorLog : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/loaderdriverXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ErrorLog, AppendedOrOverwritten) {
  std::string path = dir_ + "/e.log";
  std::ofstream(path) << "old\n";
  {
    CDataLoader l;
    l.m_ErrorLogName = path;
    l.OpenErrorLog();
    ASSERT_NE(l.m_pErrorLog, nullptr);
    testing::internal::CaptureStderr();
    l.PrintMessage(true, 12);
    l.PrintMessage(false, 11);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(ReadAll(path), "old\nERROR 30112: processing interrupted\n");
  {
    CDataLoader l;
    l.m_ErrorLogName = path;
    l.m_bOverwriteLog = true;
    l.OpenErrorLog();
  }
  EXPECT_EQ(ReadAll(path), "");
}

TEST_F(ErrorLog, LinesOfTheParseReachTheLogWhenItOpens) {
  std::string path = dir_ + "/k.log";
  CDataLoader l;
  l.m_ErrorLogName = path;
  testing::internal::CaptureStderr();
  l.PrintMessage(true, 91);
  l.OpenErrorLog();
  l.PrintMessage(true, 44);
  testing::internal::GetCapturedStderr();
  l.CloseLogs();
  EXPECT_EQ(ReadAll(path),
            "WARNING 30155: defaulting -k option to 32 threads\n"
            "WARNING 30143: User specified zero rows to process.\n");
}

TEST_F(ErrorLog, UnopenableLogPrints30119AndTheRunGoesOn) {
  std::string path = dir_ + "/missing/e.log";
  CDataLoader l;
  l.m_ErrorLogName = path;
  testing::internal::CaptureStderr();
  l.OpenErrorLog();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR 30119: cannot open file '" + path + "'\n");
  EXPECT_EQ(l.m_pErrorLog, nullptr);
  l.PrintBanner();  // nothing to write into
}

TEST_F(ErrorLog, BannerByOperation) {
  struct Case {
    int32_t op;
    const char* head;
  } cases[] = {{A_IMPORT, "IMPORTING DATA  on "},         {A_ODBCIMPORT, "IMPORTING DATA from ODBC on "},
               {A_KVFIMPORT, "IMPORTING DATA from KVF on "}, {A_EXPORT, "EXPORTING DATA  on "},
               {A_EXECSQL, "EXPORTING DATA  on "},          {A_KVFEXPORT, "EXPORTING DATA  on "}};
  for (const Case& c : cases) {
    std::string path = dir_ + "/b.log";
    CDataLoader l;
    l.m_ErrorLogName = path;
    l.m_bOverwriteLog = true;
    l.m_op_code = c.op;
    l.OpenErrorLog();
    l.PrintBanner();
    l.CloseLogs();
    std::string text = ReadAll(path);
    std::string prefix = std::string("\n==========================================\n\n") + c.head;
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << c.op;
    EXPECT_EQ(text.size(), prefix.size() + 25) << text;  // the ctime text with its line end
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(ClientCallbacks, MallocOfZeroAndTheFatalExit) {
  void* p = LoaderMalloc(0);
  EXPECT_NE(p, nullptr);
  free(p);
  SetClientCallbacks();
  ClientCallbacks cb = GetClientCallbacks();
  EXPECT_EQ(cb.alloc, &LoaderMalloc);
  EXPECT_EXIT(LoaderFatal("client gave up: %d", 7), testing::ExitedWithCode(9), "");
}

}  // namespace
