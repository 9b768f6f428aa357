// The statement log in a test folder: a missing folder and a log another
// process holds, the copy of the temporary log and its question, chunked
// copying, earlier entries kept, the start after a connection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/dlg.h"
#include "platform/win/win.h"
#include "worksheet/app/testing/recordingboxes.h"
#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsoptions.h"

namespace {

// Runs the statement log on files in a fresh folder and checks which log is open afterwards, what
// the files hold and which message boxes came up. The fixture points the temporary folder and the
// registry at that directory. ApplyLogSettings switches between a named log, held in
// historyHandle, and a temporary one, held in tempHandle; CopyTemporaryLog appends the second to
// the first. Tests that go through a PreferencesSheet work on the sheet's own options block
// instead of o_, so they close its log files themselves.
class StatementLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wslogXXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and is copied only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("TMPDIR", dir_.c_str(), 1);
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
    o_ = WorksheetOptions{};
    // Zeroed handles would read as descriptor 0, which is a valid one, so both are set to the
    // value for no log.
    o_.view.historyHandle = o_.view.tempHandle = kNoLogHandle;
  }
  void TearDown() override {
    // Closes whatever log the test left open in o_ before its folder is removed.
    CloseLogFiles(o_);
    unsetenv("TMPDIR");
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps each "\r\n" as written. A file that does not open reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  void Append(int fd, const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  std::string dir_;
  WorksheetOptions o_;
};

TEST_F(StatementLog, AMissingFolderSaysSoAndLoggingGoesOnInANewTemporaryFile) {
  RecordingBoxes boxes;
  const std::string path = dir_ + "/nosuch/statements.log";
  ApplyLogSettings(o_, true, path.c_str());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, path + "\nPath does not exist.\nPlease verify that the correct path was given.");
  EXPECT_EQ(boxes.shown[0].caption, "SQL Worksheet - Log File Error");
  EXPECT_EQ(boxes.shown[0].style, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  EXPECT_FALSE(boxes.shown[0].owned);
  EXPECT_EQ(o_.view.historyHandle, kNoLogHandle);
  // The failed named log does not end logging: a temporary file takes its place.
  ASSERT_NE(o_.view.tempHandle, kNoLogHandle);
  const std::string temp = o_.view.tempFileName;
  // Finding the prefix at position 0 means that the name starts with it, so the file lies in
  // TMPDIR.
  EXPECT_EQ(temp.rfind(dir_ + "/cwk", 0), 0u) << temp;
  // The mask leaves the nine access bits, which must come to 0600: nobody but the owner can read
  // the logged statements.
  EXPECT_EQ(std::filesystem::status(temp).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Switching off starts another temporary log; the first stays on disk.
  ApplyLogSettings(o_, false, "");
  EXPECT_EQ(o_.view.HistoryFile, 0u);
  EXPECT_NE(std::string(o_.view.tempFileName), temp);
  EXPECT_TRUE(std::filesystem::exists(temp));
}

TEST_F(StatementLog, ALogAnotherProcessHoldsIsInUseAndTheHistoryPageDropsTheFlag) {
  const std::string path = dir_ + "/held.log";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Record locks set with fcntl belong to a process and do not conflict within it, so the lock has
  // to be held by a second one.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock lock{};
    // Start and length stay 0, which with SEEK_SET locks the whole file however far it grows.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The child leaves with _exit, so it runs neither the fixture's cleanup nor the exit handlers
    // it inherited from the test program.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    // The lock lasts as long as the process that owns it, so the child sleeps until it is killed.
    pause();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has its lock; without this the sheet could open the log first.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  {
    RecordingBoxes boxes;
    AfxWinInit();
    PreferencesSheet sheet(WorksheetModule());
    CRecentlyUsedList scripts(nullptr, false, 4), connections(nullptr, false, 4), queries(nullptr, false, 20);
    sheet.Setup(nullptr, nullptr, &scripts, &connections, &queries);
    // DoModalAtPage blocks until the sheet ends, so the user's steps are handed over beforehand as
    // a hook. The hook that was there before is put back afterwards.
    auto before = CDialog::SetModalHook([&](CDialog& d) {
      HWND page = reinterpret_cast<HWND>(d.SendMessage(PSM_GETCURRENTPAGEHWND));
      // The box that turns logging on comes first, since the path field is disabled until it is
      // checked.
      dynamic_cast<CButton*>(CWnd::FromHandle(GetDlgItem(page, 1027)))->Click();
      SetDlgItemTextA(page, 1029, path.c_str());
      d.SendMessage(WM_COMMAND, IDOK);
    });
    sheet.DoModalAtPage(nullptr, kPrefHistory);
    CDialog::SetModalHook(before);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The document " + path + " is in use by another application and cannot be accessed");
    EXPECT_EQ(sheet.Options().view.HistoryFile, 0u);  // dropped when the page closed
    // Logging goes on in a temporary file, although the flag for the named log was dropped.
    EXPECT_NE(sheet.Options().view.tempHandle, kNoLogHandle);
    CloseLogFiles(sheet.Options());
  }
  kill(holder, SIGKILL);
  int status = 0;
  // Collects the killed child, so that it does not remain as a zombie.
  waitpid(holder, &status, 0);
}

TEST_F(StatementLog, TheCopyQuestionOnlyForAFilledTemporaryLogAndNoKeepsTheNamedLog) {
  RecordingBoxes boxes;
  const std::string path = dir_ + "/named.log";
  Write(path, "earlier session\r\n");
  ASSERT_TRUE(OpenTemporaryLog(o_));
  ApplyLogSettings(o_, true, path.c_str());  // empty: no question
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_NE(o_.view.historyHandle, kNoLogHandle);
  EXPECT_EQ(o_.view.tempHandle, kNoLogHandle);
  // Switching the named log off opens a new temporary one. The next line writes to it through its
  // descriptor, which gives the question a reason to appear.
  ApplyLogSettings(o_, false, "");
  Append(o_.view.tempHandle, "select 1\r\n");
  boxes.answer = IDNO;
  ApplyLogSettings(o_, true, path.c_str());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "Executed statements have already been logged to a temporary file.\nAdd these statements to the log file?");
  EXPECT_EQ(boxes.shown[0].caption, "SQL Worksheet - Copy temporary file?");
  EXPECT_EQ(boxes.shown[0].style, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
  // After No the new statement is not in the named log, and what was there before is untouched.
  EXPECT_EQ(Read(path), "earlier session\r\n");
  // The answer decides on the copying alone: the named log is opened either way.
  EXPECT_NE(o_.view.historyHandle, kNoLogHandle);
}

TEST_F(StatementLog, ATemporaryLogIsAppendedInChunksBehindEarlierEntries) {
  RecordingBoxes boxes;
  boxes.answer = IDYES;
  const std::string path = dir_ + "/named.log";
  Write(path, "earlier\r\n");
  // Exactly two chunks of 4096 bytes, so both reads come back full and only a third one, returning
  // 0, can show the end of the file.
  Write(dir_ + "/cwk8192", std::string(8192, 's'));
  std::strcpy(o_.view.HistoryFileName, path.c_str());
  std::strcpy(o_.view.tempFileName, (dir_ + "/cwk8192").c_str());
  std::vector<long> reads;
  // The results seen here are 0 for a finished copy, 1 when the question is answered with No and 3
  // when the temporary file does not open.
  EXPECT_EQ(CopyTemporaryLog(o_, &reads), 0);
  EXPECT_EQ(reads, (std::vector<long>{4096, 4096, 0}));
  EXPECT_EQ(Read(path), "earlier\r\n" + std::string(8192, 's'));
  boxes.answer = IDNO;
  EXPECT_EQ(CopyTemporaryLog(o_), 1);
  std::strcpy(o_.view.tempFileName, (dir_ + "/gone").c_str());
  EXPECT_EQ(CopyTemporaryLog(o_), 3);
  EXPECT_EQ(boxes.shown.size(), 2u);  // no question when a file does not open
}

TEST_F(StatementLog, AfterAConnectTheNamedLogOrTheSheetAtItsHistoryPage) {
  RecordingBoxes boxes;
  AfxWinInit();
  CRecentlyUsedList scripts(nullptr, false, 4), connections(nullptr, false, 4), queries(nullptr, false, 20);
  PreferencesSheet sheet(WorksheetModule());
  sheet.Setup(nullptr, nullptr, &scripts, &connections, &queries);
  const std::string path = dir_ + "/named.log";
  // HistoryFile stands for this session and HistoryFile2 for every start; the saved flag becomes 1
  // only when both are set.
  sheet.Options().view.HistoryFile = sheet.Options().view.HistoryFile2 = 1;
  std::strcpy(sheet.Options().view.HistoryFileName, path.c_str());
  sheet.SaveOptions();
  OpenStatementLog(sheet, nullptr);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_NE(sheet.Options().view.historyHandle, kNoLogHandle);
  EXPECT_TRUE(std::filesystem::exists(path));
  CloseLogFiles(sheet.Options());
  // A named log that cannot open: the message, the sheet at its History page.
  std::strcpy(sheet.Options().view.HistoryFileName, (dir_ + "/nosuch/x.log").c_str());
  sheet.SaveOptions();
  HWND shownPage = nullptr, historyPage = nullptr;
  // The window handles are taken while the sheet is open and compared after it has closed.
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    shownPage = reinterpret_cast<HWND>(d.SendMessage(PSM_GETCURRENTPAGEHWND));
    historyPage = sheet.Pages()[kPrefHistory]->GetHwnd();
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  OpenStatementLog(sheet, nullptr);
  CDialog::SetModalHook(before);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("Path does not exist."), std::string::npos);
  EXPECT_EQ(shownPage, historyPage);
  EXPECT_EQ(sheet.Options().view.historyHandle, kNoLogHandle);
  // Even after Cancel, statements have somewhere to go: a temporary log is open.
  EXPECT_NE(sheet.Options().view.tempHandle, kNoLogHandle);
  CloseLogFiles(sheet.Options());
}

}  // namespace
