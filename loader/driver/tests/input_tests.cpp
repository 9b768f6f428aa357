/*
 * Checks how the loader opens its inputs, previews rows, ends a load through its target session
 * and prints its statistics. Most tests fill the fields of a CDataLoader by hand, call one step
 * such as OpenInput, Preview, FinishLoad or PrintStatistics, and compare the status and the
 * captured console text to the letter. The Input fixture makes a scratch folder the current one,
 * so relative input, reject and target names resolve there. Scripted rows, a recording session and
 * a scripted server stand in for the row reader, the target session and the database. The
 * statistics tests need no files, because they set row ranges and counters directly.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/testing/doubles.h"
#include "loader/driver/units.h"

namespace input_tests {

using namespace loader;
using loader::testing::RecordingSession;
using loader::testing::ScriptedRows;

// A file that cannot be opened gives an empty string, so a comparison with "" cannot tell a
// missing file from an empty one; use exists() for that.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder that is the current folder (reject files lie there) and
// the loader's error log.
class Input : public ::testing::Test {
 protected:
  // mkdtemp writes the folder's name into tmpl, which therefore has to be a writable array. The
  // log gets its full path, so it does not depend on the current folder, and the name must be set
  // before OpenErrorLog.
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadinXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    l_.m_ErrorLogName = dir_ + "/log.tyld";
    l_.OpenErrorLog();
  }
  // Inputs and logs are closed while their folder still exists, and the old current folder is
  // restored before the scratch one is removed. CORVANE belongs to the whole process, so a value
  // left set would reach the tests that run next.
  void TearDown() override {
    CloseInput(l_);
    l_.CloseLogs();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    unsetenv("CORVANE");
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the test goes on to open it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  // Replaces the list instead of adding to it, because tests with several cases reuse l_ and
  // OpenInput itself drops entries it cannot find.
  void Inputs(std::vector<std::string> names) {
    l_.m_Inputs.clear();
    for (auto& n : names) l_.m_Inputs.push_back(InputFile{n});
  }
  // The loader still holds the log open, so its buffered text must be flushed before the file is
  // read by name. The log must be open when this is called.
  std::string Log() {
    fflush(l_.m_pErrorLog);
    return FileText(dir_ + "/log.tyld");
  }
  std::string dir_;
  std::filesystem::path old_;
  CDataLoader l_;
};

TEST_F(Input, MissingFilesAreDroppedAndReported) {
  l_.m_op_code = A_IMPORT;
  l_.m_bBatch = true;
  Inputs({"m1.txt", "m2.txt", "m3.txt"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenInput(l_), 66);
  // The closing step and the final report run inside the same capture, so the exact comparison
  // below also proves that neither prints the three messages again.
  l_.CloseInputStep(66);
  EXPECT_EQ(l_.FinalReport(66), 66);
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string three = "ERROR 30101: IMPORT file 'm1.txt' not found\nERROR 30101: IMPORT file 'm2.txt' not found\n"
                            "ERROR 30101: IMPORT file 'm3.txt' not found\n";
  EXPECT_EQ(err, three);
  EXPECT_NE(Log().find(three), std::string::npos);
  EXPECT_EQ(ExitCodeForStatus(66), 6);

  // One missing of two: reported, the other is read.
  CDataLoader k;
  // This loader has no error log opened, unlike l_, so the message is checked on stderr alone.
  k.m_op_code = A_IMPORT;
  k.m_bBatch = true;
  Write("here.txt", "a\n");
  k.m_Inputs = {InputFile{"gone.txt"}, InputFile{"here.txt"}};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenInput(k), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR 30101: IMPORT file 'gone.txt' not found\n");
  EXPECT_EQ(k.m_CurrentInput, "here.txt");
  // The missing file has left the list, so later steps that walk m_Inputs meet just here.txt.
  EXPECT_EQ(k.m_Inputs.size(), 1u);
  // The limit was not set by the test: batch mode puts 1048576 there, while a run without batch
  // gets 1, as the preview test below shows.
  EXPECT_EQ(k.m_nMaxErrors, 1048576);
  CloseInput(k);
}

// The file has ten bytes. Skipping exactly ten is accepted and leaves the input at its end; eleven
// is past the end and gives status 11. The "Skipping" line is printed in the refused cases too.
TEST_F(Input, IgnoredBytes) {
  Write("d.txt", "0123456789");
  struct Case {
    int64_t ignore;
    int32_t status;
  } cases[] = {{3, 0}, {10, 0}, {11, 11}, {100, 11}};
  for (const Case& c : cases) {
    CDataLoader l;
    l.m_op_code = A_IMPORT;
    l.m_bBatch = true;
    l.m_nIgnoreBytes = c.ignore;
    l.m_Inputs = {InputFile{"d.txt"}};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenInput(l), c.status) << c.ignore;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Skipping " + std::to_string(c.ignore) + " bytes\n");
    if (c.status == 0) {
      char b = 0;
      // Reads straight from the loader's descriptor to see where it stands: after 3 ignored bytes
      // the next one is '3', after 10 read() returns 0 for end of file.
      EXPECT_EQ(read(l.m_hInput, &b, 1), c.ignore < 10 ? 1 : 0);
      if (c.ignore == 3) {
        EXPECT_EQ(b, '3');
      }
    }
    CloseInput(l);
  }
  // Standard input that cannot seek (a pipe) gives 33.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Descriptor 0 is shared by the whole test program, so the real standard input is kept aside
  // here and put back once the pipe has been tried.
  int saved = dup(0);
  dup2(p[0], 0);
  CDataLoader s;
  s.m_op_code = A_IMPORT;
  s.m_bBatch = true;
  s.m_bInputStdin = true;
  s.m_nIgnoreBytes = 5;
  s.m_Inputs = {InputFile{"std_input"}};
  EXPECT_EQ(OpenInput(s), 33);
  CloseInput(s);
  EXPECT_NE(fcntl(0, F_GETFD), -1);  // standard input is not closed
  dup2(saved, 0);
  close(saved);
  close(p[0]);
  close(p[1]);
}

// Inputs whose reject names are equal share one stream, closed and removed
// once; an unused one leaves nothing behind.
TEST_F(Input, RejectFilesSharedByName) {
  std::filesystem::create_directories("d1");
  std::filesystem::create_directories("d2");
  Write("d1/x.csv", "a\n");
  Write("d2/x.csv", "b\n");
  Write("y.txt", "c\n");
  l_.m_op_code = A_IMPORT;
  l_.m_bBatch = true;
  Inputs({"d1/x.csv", "d2/x.csv", "y.txt"});
  ASSERT_EQ(OpenInput(l_), 0);
  // Reject names come from the input's base name and lie in the current folder: both x.csv files
  // lead to x.BAD and y.txt to y.BAD, so three inputs need two entries.
  ASSERT_EQ(l_.m_RejectFiles.size(), 2u);
  EXPECT_EQ(l_.m_Inputs[0].nReject, l_.m_Inputs[1].nReject);
  EXPECT_TRUE(WriteToNamedFile(l_, "row a\n", 6, "d1/x.csv"));
  EXPECT_TRUE(WriteToNamedFile(l_, "row b\n", 6, "D2/X.CSV"));  // names match ignoring case
  EXPECT_FALSE(WriteToNamedFile(l_, "row\n", 4, "other.csv"));
  // The reject text is checked after the close, when the shared stream has been written out and
  // the unused y.BAD is gone.
  CloseInput(l_);
  EXPECT_EQ(FileText("x.BAD"), "row a\nrow b\n");
  EXPECT_FALSE(std::filesystem::exists("y.BAD"));
  EXPECT_EQ(FileText("d1/x.csv"), "a\n");
}

// A reject file that is an input is refused before anything is written.
TEST_F(Input, RejectFileThatIsAnInputIsRefused) {
  // The clash is found however the name is spelled: an input that is its own reject file, one
  // given as ./x.BAD, and one given by its full path. The unchanged text at the end matters
  // because opening the reject file for writing would already have emptied it.
  Write("x.BAD", "keep me\n");
  Write("x.csv", "row\n");
  for (std::vector<std::string> names : {std::vector<std::string>{"x.BAD"},
                                         std::vector<std::string>{"x.csv", "./x.BAD"},
                                         std::vector<std::string>{"./x.csv", dir_ + "/x.BAD"}}) {
    CDataLoader l;
    l.m_op_code = A_IMPORT;
    l.m_bBatch = true;
    for (auto& n : names) l.m_Inputs.push_back(InputFile{n});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenInput(l), 19);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR 30119: cannot open file 'x.BAD'\n");
    EXPECT_EQ(l.FinalReport(19), 19);
    CloseInput(l);
    EXPECT_EQ(FileText("x.BAD"), "keep me\n");
  }
}

// With function code 1 an existing target gives 99 without a message, whether it is named directly
// or through the KVF entry of CORVANE, and a missing folder gives 103 with a warning. With
// function code 0 the same existing target is no obstacle, and EXECSQL refuses the option with 21.
TEST_F(Input, ThreePhaseTargetChecks) {
  Write("old.kvf", "k");
  struct Case {
    std::string target, corvane;
    int op;
    int32_t funcCode, status;
    std::string err;
  } cases[] = {
      {"old.kvf", "", A_IMPORT, 1, 99, ""},
      {"", "KVF: old.kvf", A_IMPORT, 1, 99, ""},
      {"nodir/t.kvf", "", A_IMPORT, 1, 103, "WARNING 30166: path to KVF file doesn't exist:'nodir/t.kvf', skipped\n"},
      {"new.kvf", "", A_IMPORT, 1, 0, ""},
      {"old.kvf", "", A_IMPORT, 0, 0, ""},
      {"old.kvf", "", A_EXECSQL, 1, 21, "ERROR 30121: K is not a valid EXECSQL option\n"},
  };
  Write("d.txt", "a\n");
  for (const Case& c : cases) {
    // The variable outlives a loop pass, so it is removed for cases without a value; otherwise the
    // second case's target would still be in force for later ones.
    if (c.corvane.empty()) unsetenv("CORVANE");
    else setenv("CORVANE", c.corvane.c_str(), 1);
    l_.m_op_code = c.op;
    l_.m_nFuncCode = c.funcCode;
    l_.m_bBatch = true;
    l_.m_target_filename = c.target;
    Inputs({"d.txt"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenInput(l_), c.status) << c.target;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    CloseInput(l_);
  }
  EXPECT_NE(Log().find("WARNING 30166"), std::string::npos);
}

TEST_F(Input, PipeInputFailureIsReportedWithItsName) {
  setenv("CORVANE", ("PIPE_DIR: " + dir_).c_str(), 1);
  l_.m_op_code = A_IMPORT;
  l_.m_bBatch = true;
  l_.m_bInputPipe = true;
  Inputs({"\\\\.\\pipe\\nobody"});
  // The interrupt is already pending when the input is opened. The result is still 66, the status
  // of an input not found, and not the 12 of an interrupted load.
  l_.m_RunFlags = kRunInterrupt;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenInput(l_), 66);
  l_.CloseInputStep(66);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR 30101: IMPORT file '\\\\.\\pipe\\nobody' not found\n");
  ::testing::internal::GetCapturedStdout();
}

// Keys typed ahead on a pipe stand for the console.
int Keys(const char* text) {
  int p[2];
  if (pipe(p) != 0) return -1;
  // Nothing reads the pipe yet, so the text has to fit into the pipe's buffer or this write would
  // block.
  if (write(p[1], text, strlen(text)) < 0) return -1;
  // With the write end closed, a read past the last key returns end of file instead of waiting for
  // ever. The caller closes the returned read end.
  close(p[1]);
  return p[0];
}

TEST_F(Input, PreviewOfTwoRowsAsksAndNStops) {
  ScriptedRows rows;
  rows.names = {"A", "B"};
  // Four ways a field is shown: trailing blanks are cut from "x  ", the single byte 0x7F appears
  // as <null>, a field of no length as <empty string>, and trailing zero bytes are cut from "y".
  // The explicit length 3 keeps those zero bytes in the string.
  rows.rows = {{{"x  ", std::string("\x7F", 1)}}, {{"", std::string("y\0\0", 3)}}};
  l_.m_pPreviewRows = &rows;
  // One blank answers the key prompt after each of the two rows, and n answers the closing
  // question, which turns into status 12.
  l_.m_nKeyFd = Keys("  n");
  ::testing::internal::CaptureStdout();
  int32_t status = Preview(l_);
  std::string out = ::testing::internal::GetCapturedStdout();
  close(l_.m_nKeyFd);
  EXPECT_EQ(status, 12);
  EXPECT_EQ(ExitCodeForStatus(status), 6);
  EXPECT_EQ(out,
            "    PREVIEW\nFIELD A = x\nFIELD B = <null>\n\nPress any key to continue\n\n"
            "    PREVIEW\nFIELD A = <empty string>\nFIELD B = y\n\nPress any key to continue\n\n"
            "Data Formatted Correctly ? Y/N \n");
  // The order matters: the reader's state is saved before the filters go off, and afterwards
  // filters, state and position are put back, so that a load can start again at the first row.
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"save", "filters off", "filters on", "restore", "rewind"}));
  EXPECT_EQ(l_.m_RunFlags.load() & kRunPreview, 0);
}

TEST_F(Input, PreviewEndings) {
  struct Case {
    std::vector<loader::testing::ScriptedRow> rows;
    const char* keys;
    int32_t status;
    int shown;
    bool asked;
  } cases[] = {
      {{}, "", 11, 0, false},                                     // nothing to show
      {{{{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}, {{"e"}}}, "xxxy", 0, 4, true},  // four rows at most
      {{{{"a"}}, {{}, 18}}, "xY", 0, 1, true},                    // early end of buffer: the question
      {{{{"a"}}, {{}, 15}}, "x", 15, 1, false},                   // a reading error ends it
      {{{{"a"}}, {{"b"}, 0, 1}}, "xn", 12, 1, true},              // the next input ends the rows
  };
  for (const Case& c : cases) {
    ScriptedRows rows;
    rows.names = {"F"};
    rows.rows = c.rows;
    // A row that just carries an ending status is written without fields above; it gets one empty
    // field here to match the single name F.
    for (auto& r : rows.rows)
      if (r.fields.empty()) r.fields = {""};
    CDataLoader l;
    l.m_pPreviewRows = &rows;
    l.m_nKeyFd = Keys(c.keys);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Preview(l), c.status) << c.keys;
    std::string out = ::testing::internal::GetCapturedStdout();
    close(l.m_nKeyFd);
    size_t shown = 0;
    // Moving one past each hit keeps find from returning the same heading again.
    for (size_t at = 0; (at = out.find("    PREVIEW\n", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, static_cast<size_t>(c.shown)) << c.keys;
    EXPECT_EQ(out.find("Data Formatted Correctly ? Y/N ") != std::string::npos, c.asked) << c.keys;
    // This holds for every ending in the table, including no rows at all and a reading error: the
    // filters are on again and the reader is rewound last.
    EXPECT_TRUE(rows.filtersOn);
    EXPECT_EQ(rows.calls.back(), "rewind");
  }
}

TEST_F(Input, OpenInputShowsThePreviewUnlessBatch) {
  Write("d.txt", "a\n");
  ScriptedRows rows;
  rows.names = {"F"};
  rows.rows = {{{"a"}}};
  for (bool batch : {true, false}) {
    // Both passes share one row source, so its call list and position are reset before each.
    rows.calls.clear();
    rows.next = 0;
    CDataLoader l;
    l.m_op_code = A_IMPORT;
    l.m_bBatch = batch;
    l.m_Inputs = {InputFile{"d.txt"}};
    l.m_nScriptColumns = 3;
    l.m_pPreviewRows = &rows;
    l.m_nKeyFd = Keys("xy");
    // A count other than 0 makes the preview's effect visible: without batch the rows it read are
    // not counted and the counter ends at 0, while in batch mode the 5 stays.
    l.m_nRowsRead = 5;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenInput(l), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    close(l.m_nKeyFd);
    EXPECT_EQ(out.empty(), batch);
    EXPECT_EQ(rows.calls.empty(), batch);
    EXPECT_EQ(l.m_ColumnCounters.size(), 3u);
    EXPECT_EQ(l.m_nRowsRead, batch ? 5 : 0);
    EXPECT_EQ(l.m_nMaxErrors, batch ? 1048576 : 1);
    CloseInput(l);
  }
}

// Status 0 commits, and another status rolls back if the session asks for it; the session is ended
// even when either is refused, with 115 or 116 as the result. Statuses 107, 108 and 113 leave the
// session entirely alone.
TEST_F(Input, FinishingAThreePhaseLoad) {
  struct Case {
    int32_t status;
    bool asks;
    int32_t commitRc, rollbackRc;
    int32_t result;
    std::vector<std::string> calls;
    const char* out;
  } cases[] = {
      {0, true, 0, 0, 0, {"commit", "end"}, "\nCommitting...\n"},
      {0, true, -5, 0, 115, {"commit", "end"}, "\nCommitting...\n"},
      {12, true, 0, 0, 12, {"rollback", "end"}, ""},
      {12, true, 0, -3, 116, {"rollback", "end"}, ""},
      {12, false, 0, 0, 12, {"end"}, ""},
      {107, true, 0, 0, 107, {}, ""},
      {108, true, 0, 0, 108, {}, ""},
      {113, true, 0, 0, 113, {}, ""},
  };
  for (const Case& c : cases) {
    RecordingSession s;
    s.asksRollback = c.asks;
    s.commitResult = {c.commitRc, "HY000", "commit refused"};
    s.rollbackResult = {c.rollbackRc, "HY000", "rollback refused"};
    CDataLoader l;
    l.m_op_code = A_IMPORT;
    l.m_nFuncCode = 1;
    // The loader keeps a plain pointer to the session; s is declared first and therefore outlives
    // l.
    l.m_pTargetSession = &s;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FinishLoad(l, c.status), c.result) << c.status;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(s.calls, c.calls) << c.status;
    // The last status stays the one passed in: after a refused commit FinishLoad returns 115 but
    // this field holds 0.
    EXPECT_EQ(l.m_nLastStatus, c.status);
    EXPECT_EQ(err.find("refused") != std::string::npos, c.result == 115 || c.result == 116) << err;
  }
  // Not three-phase, or an export: the session is not touched.
  for (int op : {A_IMPORT, A_EXPORT}) {
    // Two ways to miss the condition: an import with function code 0, and an export with function
    // code 1.
    RecordingSession s;
    CDataLoader l;
    l.m_op_code = op;
    l.m_nFuncCode = op == A_EXPORT ? 1 : 0;
    l.m_pTargetSession = &s;
    EXPECT_EQ(FinishLoad(l, 0), 0);
    EXPECT_TRUE(s.calls.empty());
  }
}

// The same on a real DCL session against a scripted server: what the
// server is asked, and the status.
TEST_F(Input, FinishingADclSession) {
  namespace dt = loader::dcltesting;
  struct Case {
    int32_t status;
    bool commitRefused;
    int32_t result;
    std::vector<int> sent;  // after the login
    bool open;
  } cases[] = {
      {0, false, 0, {EngApiCommitCmd, EngApiLogoutCmd}, false},
      {0, true, 115, {EngApiCommitCmd, EngApiLogoutCmd}, false},
      {12, false, 12, {EngApiRollbakCmd, EngApiLogoutCmd}, false},
      {107, false, 107, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<FakeRule> rules;
    if (c.commitRefused)
      rules.push_back({EngApiCommitCmd, "", dt::RefusalReply(EngApiCommitCmd, -120, "40001", "commit refused")});
    dt::DclPeer peer(dir_, rules);
    TABLE_HEADER table{};
    SESSION_PARAMS s;
    s.Init("main", "db", "bob", "pw-Distinct9");
    s.Table = &table;
    DCL_PARAMS p{};
    p.Flags = kDclServerTarget | kDclImport | kDclCallerTable;
    p.szTable = "T";
    ASSERT_EQ(DCL_Begin(&s, nullptr, &p), 0) << s.szError;
    DclTargetSession target(&s);
    l_.m_op_code = A_IMPORT;
    l_.m_nFuncCode = 1;
    l_.m_pTargetSession = &target;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FinishLoad(l_, c.status), c.result) << c.status;
    std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.find("commit refused") != std::string::npos, c.commitRefused) << err;
    EXPECT_EQ(s.Handle != nullptr, c.open) << c.status;
    // After 107 the session is still logged in, so the test ends it, which sends a logout of its
    // own.
    if (s.Handle) DCL_End(&s);
    std::vector<int> sent = peer.Commands();
    ASSERT_FALSE(sent.empty());
    // The first command is the login made by DCL_Begin. For 107 the server saw a login and the
    // test's logout; with both removed the list is empty, as the case expects.
    sent.erase(sent.begin());
    if (c.open) sent.pop_back();  // the test's own end
    EXPECT_EQ(sent, c.sent) << c.status;
  }
}

// Both ends of the range count, so 1 to 10 is ten rows, and row numbers run on from one file to
// the next. The reject and skip counters are left for the test to set.
InputFile Rows(const char* name, int64_t first, int64_t last) {
  InputFile f{name};
  f.nFirstRow = first;
  f.nLastRow = last;
  return f;
}

TEST(Statistics, SkipIsUsedUpFileByFile) {
  std::vector<InputFile> two = {Rows("a", 1, 10), Rows("b", 11, 20)};
  // The arguments after the files are the rows to skip, the run's rows loaded and whether several
  // threads read. Of the 15 skipped rows, a uses up 10 and the remaining 5 come off b: 10 - 5 = 5
  // loaded.
  auto s = ComputeFileStatistics(two, 15, 5, false);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].read, 10);
  EXPECT_EQ(s[0].loaded, 0);
  EXPECT_EQ(s[1].read, 10);
  EXPECT_EQ(s[1].loaded, 5);

  // Three files: empty lines count as read and as rejected; with several
  // threads no file nor the sum goes above the run's rows loaded.
  std::vector<InputFile> three = {Rows("a", 1, 4), Rows("b", 5, 10), Rows("c", 11, 20)};
  // Empty lines lie outside the row range and are added to it: rows 1 to 4 plus 2 empty lines make
  // 6 read.
  three[0].nEmpty = 2;
  three[1].nSkipIf = 1;
  three[1].nPicture = 1;
  three[1].nRejected = 1;
  three[2].nRejected = 20;
  auto t = ComputeFileStatistics(three, 3, 100, false);
  EXPECT_EQ(t[0].read, 6);
  EXPECT_EQ(t[0].loaded, 1);  // 6 - 3 skipped - 2 empty
  EXPECT_EQ(t[1].loaded, 3);
  EXPECT_EQ(t[2].loaded, 0);  // more rejected than read
  auto m = ComputeFileStatistics(three, 0, 5, true);
  EXPECT_EQ(m[0].loaded, 3);  // 6 read capped at 5, less 2 empty
  EXPECT_EQ(m[1].loaded, 2);  // 5 - 3 rejected; the sum stays at 5
  EXPECT_EQ(m[2].loaded, 0);
}

// The first report has 10 numbered rows and 1 empty line, so 11 read, less 1 empty and 2 rejected,
// which gives 8 loaded.
TEST(Statistics, Texts) {
  CDataLoader l;
  l.m_op_code = A_IMPORT;
  l.m_TableName = "T1";
  l.m_Inputs = {Rows("a.txt", 1, 10)};
  l.m_Inputs[0].nRejected = 2;
  l.m_Inputs[0].nEmpty = 1;
  // Index into m_RejectFiles, from which the report takes the name a.BAD.
  l.m_Inputs[0].nReject = 0;
  l.m_RejectFiles = {RejectFile{"a.BAD"}};
  l.m_nRowsLoaded = 8;
  ::testing::internal::CaptureStdout();
  PrintStatistics(l, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nIMPORT DATA STATISTICS\n-----------------------\n"
            "11 row(s) read   from file(s)  'a.txt'\n8 row(s) loaded into table 'T1'\n"
            "2 row(s) not loaded, see file 'a.BAD'\n1 row(s) skipped in file 'a.txt' due to empty line\n"
            "\nSee 'log.tyld' for import session information\n");
  l.m_RejectFiles.clear();

  CDataLoader two;
  two.m_op_code = A_EXECSQL;
  two.m_TableName = "T";
  two.m_Inputs = {Rows("a", 1, 10), Rows("b", 11, 20)};
  two.m_Inputs[1].nSkipIf = 3;
  two.m_Inputs[1].nPicture = 1;
  // The skip covers all 10 rows of a and 5 of b; b then loses 3 to SKIPIF and 1 to PICTURE, which
  // leaves 1. With two inputs the report has a block per file and totals at the end.
  two.m_nSkipRows = 15;
  two.m_nRowsLoaded = 1;
  two.m_ErrorLogName = "e.log";
  ::testing::internal::CaptureStdout();
  PrintStatistics(two, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nIMPORT DATA STATISTICS\n-----------------------\n"
            "10 row(s) read   from file(s)  'a'\n0 row(s) loaded into table 'T'\n"
            "-----------------------\n10 row(s) read   from file(s)  'b'\n1 row(s) loaded into table 'T'\n"
            "3 row(s) rejected by SKIPIF\n1 row(s) rejected by PICTURE\n"
            "\nTotal rows read: 20\nTotal rows loaded: 1\n\nSee 'e.log' for import session information\n");

  CDataLoader kvf;
  kvf.m_op_code = A_KVFIMPORT;
  kvf.m_TableName = "S.T";
  // These inputs have no row ranges, so the report lists both names under one figure, and rows
  // read and rows loaded both show m_nRowsLoaded.
  kvf.m_Inputs = {InputFile{"a.kvf"}, InputFile{"b.kvf"}};
  kvf.m_nRowsLoaded = 30;
  ::testing::internal::CaptureStdout();
  PrintStatistics(kvf, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nKVF IMPORT DATA STATISTICS\n-----------------------\n30 row(s) read   from file(s)  'a.kvf'\n"
            "                            'b.kvf'\n30 row(s) loaded into table 'S.T'\n");

  CDataLoader ex;
  ex.m_op_code = A_EXPORT;
  ex.m_nRowsOutput = 4;
  ::testing::internal::CaptureStdout();
  PrintStatistics(ex, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nEXPORT DATA STATISTICS\n----------------------\nLast output row = 4\n");

  // Nothing for a satellite or the statuses that end without statistics.
  CDataLoader sat;
  // The three calls share one capture, so a single comparison with "" covers the satellite, the
  // export ending with 114 and the KVF import ending with 108.
  sat.m_op_code = A_IMPORT;
  sat.m_bSatellite = true;
  ::testing::internal::CaptureStdout();
  PrintStatistics(sat, 0);
  PrintStatistics(ex, 114);
  PrintStatistics(kvf, 108);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Standard input is named so.
  CDataLoader in;
  in.m_op_code = A_IMPORT;
  // This flag makes the report say 'standard input' in place of the stored name std_input.
  in.m_bInputStdin = true;
  in.m_Inputs = {Rows("std_input", 1, 2)};
  ::testing::internal::CaptureStdout();
  PrintStatistics(in, 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("2 row(s) read   from file(s)  'standard input'\n"),
            std::string::npos);
}

}  // namespace input_tests
