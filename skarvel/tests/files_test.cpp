// The manager's files and lines, in process.
#include <gtest/gtest.h>

#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/srvcfg.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

// The calls of a test share the global cvt, so open() comes first: it points the environment at
// the site, writes the ini and only then allocates cvt. TearDown runs before site_ is destroyed,
// so the files are closed while their folder still exists.
class Files : public testing::Test {
 protected:
  // mainLines land inside [SKARVEL TEST]. `others` follows them on a new line, so it can open a
  // section of its own.
  void open(const std::string& mainLines, const std::string& others = "") {
    site_.apply();
    site_.writeIni("[SKARVEL TEST]\nEVENTLOG=FALSE\n" + mainLines + "\n" + others);
    ASSERT_EQ(CvtAlloc(), 0);
    // The bare name, without the SKARVEL prefix that the ini header carries.
    std::snprintf(cvt->Section, sizeof cvt->Section, "TEST");
  }
  void TearDown() override {
    // Closes before the free because the handles live in cvt. A test may already have closed the
    // files itself, so FilesClose has to bear a second call.
    FilesClose();
    CvtFree();
  }
  skh::Site site_;
};

TEST_F(Files, NamesFollowTheKeyTheDatabaseNameAndThePath) {
  open("");
  // FileName runs here without FilesOpen before it, so the ini path is filled in by hand.
  std::snprintf(cvt->IniFile, sizeof cvt->IniFile, "%s", site_.iniFile().c_str());
  struct Case {
    const char* lines;
    const char* want;
  };
  // An absolute name, with a leading slash or a drive letter, ignores DATABASEPATH. A relative one
  // is joined to it with a forward slash, even after D:\db. With neither a path nor an absolute
  // name the result is empty.
  const Case cases[] = {
      {"LOGFILE=server\nDATABASEPATH=/d/db", "/d/db/server.otl"},
      {"LOGFILE=/logs/x\nDATABASEPATH=/d/db", "/logs/x.otl"},
      {"LOGFILE=server\nDATABASEPATH=D:\\db", "D:\\db/server.otl"},
      {"LOGFILE=C:\\logs\\x", "C:\\logs\\x.otl"},
      {"DATABASEPATH=/d/db", "/d/db/mydb.otl"},  // no key: the database name
      {"LOGFILE=server", ""},                     // relative, no path
  };
  std::snprintf(cvt->DatabaseName, sizeof cvt->DatabaseName, "mydb");
  for (const Case& c : cases) {
    // The ini is rewritten on each pass, so FileName must answer from the current text and not
    // from values of the pass before.
    site_.writeIni(std::string("[SKARVEL TEST]\n") + c.lines + "\n");
    char out[256];
    FileName(out, "LOGFILE", "otl");
    EXPECT_STREQ(out, c.want) << c.lines;
  }
}

TEST_F(Files, ALogFileThatCannotBeNamedOrAMissingSectionFails) {
  open("LOGFILE=server");
  testing::internal::CaptureStderr();
  // LOGFILE is relative and there is no DATABASEPATH, so the name comes out empty. That is why
  // nothing follows the colon in the message.
  EXPECT_EQ(FilesOpen(1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "O0095E Invalid LOGFILE: \n");
  std::snprintf(cvt->Section, sizeof cvt->Section, "X");
  testing::internal::CaptureStderr();
  EXPECT_EQ(FilesOpen(1), -2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(skh::Has(err, "O0111E Unable to find section ->SKARVEL X<- in file " + site_.iniFile())) << err;
}

TEST_F(Files, LogLinesAreFramedAndOnlyErrorsReachStandardError) {
  open("DATABASEPATH=" + site_.databasePath() + "\nDATABASENAME=corvane");
  ASSERT_EQ(FilesOpen(1), 0);
  ASSERT_EQ(FilesOpen(0), 0);
  EXPECT_EQ(std::string(cvt->LogFile), site_.databasePath() + "/corvane.otl");
  testing::internal::CaptureStderr();
  // The bare LF and the CR LF pair each start a continuation line. The empty line between the two
  // CR LF pairs is dropped, so three lines are logged and not four.
  LogWrite("O0001I first\nsecond\r\n\r\nthird");
  LogWrite("O0302W The remote agent on machine m is not responding and will be marked as STOPPED.");
  LogWrite("O0305E an error");
  LogWrite("Fatal error :no code\n");
  std::string err = testing::internal::GetCapturedStderr();
  std::string log = site_.databaseFile("corvane.otl");
  // "YYYY/MM/DD HH:MM:SS " then the message.
  auto lines = skh::LinesWith(log, "O0001I");
  ASSERT_EQ(lines.size(), 1u) << log;
  // The date and time take 19 characters. LinesWith splits at LF only, so the CR stays at the end
  // of the line.
  EXPECT_EQ(lines[0].substr(19), " O0001I first\r");
  EXPECT_TRUE(skh::Has(log, "O0001I first\r\n\t\t\t   --> second\r\n\t\t\t   --> third\r\n")) << log;
  EXPECT_TRUE(skh::Has(log, "O0302W The remote agent")) << log;
  EXPECT_TRUE(skh::Has(log, "Fatal error :no code\r\n")) << log;
  EXPECT_FALSE(skh::Has(err, "O0302W")) << err;
  EXPECT_FALSE(skh::Has(err, "O0001I")) << err;
  EXPECT_TRUE(skh::Has(err, "O0305E an error\n")) << err;
  EXPECT_TRUE(skh::Has(log, "O0305E an error\r\n")) << log;
  EXPECT_TRUE(skh::Has(err, "Fatal error :no code\n")) << err;
  FilesClose();
  testing::internal::CaptureStderr();
  LogWrite("O0007I after the close");
  EXPECT_TRUE(skh::Has(testing::internal::GetCapturedStderr(), " O0007I after the close\n"));
}

TEST_F(Files, TraceLinesFollowTheMask) {
  open("DATABASEPATH=" + site_.databasePath());
  ASSERT_EQ(FilesOpen(1), 0);
  ASSERT_EQ(FilesOpen(0), 0);
  // The mask is also the printed argument, so the text shows which pass wrote a line. Mask 0
  // writes nothing and mask 3 lets the two Routine lines through, which makes two lines in all.
  // Neither mask admits the process event.
  for (int mask : {0, 3}) {
    cvt->TraceLevel = mask;
    TRACE_IN("Routine(%d) Start:\n", mask);
    TRACE_OUT("Routine() End: rc = %d", mask);
    LogTrace(TRACE_PROCESS, "a process event\n");
  }
  cvt->TraceLevel = 255;
  LogTrace(TRACE_DETAIL, "%s", std::string(20000, 'x').c_str());
  // The ini names neither a trace file nor a database, and the file takes the section's name.
  std::string trace = site_.databaseFile("TEST.otc");
  auto lines = skh::LinesWith(trace, "Routine");
  ASSERT_EQ(lines.size(), 2u) << trace;
  EXPECT_TRUE(skh::Has(trace, " Routine(3) Start:\r\n")) << trace;
  EXPECT_TRUE(skh::Has(trace, " Routine() End: rc = 3\r\n")) << trace;
  EXPECT_FALSE(skh::Has(trace, "process event")) << trace;
  auto longLine = skh::LinesWith(trace, "xxxx");
  ASSERT_EQ(longLine.size(), 1u);
  // The size gets one more for the LF that LinesWith removed. Of the 17400 characters, 17398 are
  // left for the prefix and the text.
  EXPECT_EQ(longLine[0].size() + 1, 17400u);  // cut, CR LF kept
  EXPECT_EQ(longLine[0].back(), '\r');
}

TEST_F(Files, StatisticsFilesOpenAndTheOptimizerOnlyWhenAsked) {
  open("DATABASEPATH=" + site_.databasePath() + "\nOPTIMIZELOG=yes\nSTATFILE=/nonexistent/dir/s");
  ASSERT_EQ(FilesOpen(1), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(FilesOpen(0), 0);  // a stat file that cannot be opened is not fatal
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(skh::Has(err, "O0103E Unable to open stat file: /nonexistent/dir/s.sta")) << err;
  // Only the handle of the file that failed is -1; the other two files still open after it.
  EXPECT_EQ(cvt->StatHandle, -1);
  EXPECT_GE(cvt->CstatHandle, 0);
  EXPECT_GE(cvt->OptimizerHandle, 0);
  EXPECT_EQ(cvt->OptimizeLog, 1);
  OptimizerWrite("q,%d", 7);
  auto lines = skh::LinesWith(site_.databaseFile("TEST.zer"), ",q,7");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 19u + 5u);  // "YYYY/MM/DD HH:MM:SS,q,7\r"
}

// The sleep hook is a plain function without a context argument, so its count has to be a global.
int sleeps = 0;
void countSleep(int) { ++sleeps; }

// Marks contexts with a star, so that one comparison checks names, order and kind together.
std::vector<std::string> userNames() {
  std::vector<std::string> out;
  for (BoundUser* u = cvt->BoundUsers; u; u = u->Next) out.push_back(std::string(u->Name) + (u->IsContext ? "*" : ""));
  return out;
}

TEST_F(Files, NonPersistentChangeUsers) {
  open("NONPERSISTENTCHANGEUSERS=a, b,,c");
  char* error = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadNonPersistentChangeUsers("SKARVEL TEST", site_.iniFile().c_str(), &error), 1);
  testing::internal::GetCapturedStderr();
  // Names from the ini key are trimmed and put in upper case, and the empty one between the two
  // commas is dropped.
  EXPECT_EQ(userNames(), (std::vector<std::string>{"A", "B", "C"}));
  // A context made at run time stays, first, through a reload.
  auto* ctx = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
  ctx->Name = strdup("SESS_17");
  ctx->IsContext = 1;
  // Linked in second place, giving A, SESS_17, B, C, so that its move to the front in the reload
  // shows.
  ctx->Next = cvt->BoundUsers->Next;
  cvt->BoundUsers->Next = ctx;
  std::string users = site_.path() + "/users.txt";
  std::FILE* f = std::fopen(users.c_str(), "w");
  std::fputs(" x \nY\n", f);
  std::fclose(f);
  site_.writeIni("[SKARVEL TEST]\nNONPERSISTENTCHANGEUSERSCONFIGFILE=" + users + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadNonPersistentChangeUsers(nullptr, nullptr, &error), 1);
  testing::internal::GetCapturedStderr();
  // A, B and C are replaced by the file's names. These are trimmed too, but keep their case: x
  // stays small.
  EXPECT_EQ(userNames(), (std::vector<std::string>{"SESS_17*", "x", "Y"}));
  // A users file that cannot be opened leaves the list alone, after the
  // retries (not waited for here).
  std::remove(users.c_str());
  sleeps = 0;
  ProfileSetSleep(countSleep);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadNonPersistentChangeUsers(nullptr, nullptr, &error), 0);
  testing::internal::GetCapturedStderr();
  // The hook is taken out before ASSERT_NE, which can leave the test early, so later tests do not
  // run with it.
  ProfileSetSleep(nullptr);
  EXPECT_EQ(sleeps, 90);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), "Error Opening file " + users + ". errno = 2 No such file or directory");
  // The message belongs to the caller, who frees it.
  std::free(error);
  EXPECT_EQ(userNames(), (std::vector<std::string>{"SESS_17*", "x", "Y"}));
}

}  // namespace
