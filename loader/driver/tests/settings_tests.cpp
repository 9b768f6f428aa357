/*
 * Checks how the loader turns the CORVANE variable, qel.ini and control scripts into fields of a
 * CDataLoader, calling the settings functions directly. Those functions read process-wide
 * variables, so the fixture saves CORVANE, gives the test a scratch folder and cleans both up
 * afterwards. Where a test runs a table of cases, each round builds a fresh CDataLoader, so no
 * field carries over from the round before. The checks compare the returned status, the fields
 * left behind and, where there is one, the captured console text.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"

namespace settings_tests {

using namespace loader;

// A scratch folder, and CORVANE for the test's duration.
class Settings : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/corvloadsetXXXXXX";
    dir_ = mkdtemp(tmpl);
    const char* old = getenv("CORVANE");
    // Tells an unset CORVANE from one set to an empty text; TearDown unsets the first and sets the
    // second again.
    hadCorvane_ = old != nullptr;
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    if (old) oldCorvane_ = old;
  }
  void TearDown() override {
    if (hadCorvane_) setenv("CORVANE", oldCorvane_.c_str(), 1);
    else unsetenv("CORVANE");
    unsetenv("RECOVERY_TEST");
    unsetenv("QEL_INI_DIR");
    std::filesystem::remove_all(dir_);
  }
  void Corvane(const std::string& v) { setenv("CORVANE", v.c_str(), 1); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. An existing file of that name is replaced.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
  std::string dir_;
  bool hadCorvane_ = false;
  std::string oldCorvane_;
};

TEST_F(Settings, ControlScriptIncludesAndTheirRefusals) {
  Write("inc.ctl", "RECORD {\n");
  Write("main.ctl", "IMPORT @d {\n#include @" + dir_ + "/inc.ctl\n}\n");
  CDataLoader l;
  l.m_desc_name = dir_ + "/main.ctl";
  ASSERT_EQ(LoadControlScript(l), 0);
  // The include line gives way to the text of its file, its own line break included: "RECORD {" is
  // followed directly by "}" with no blank line between.
  EXPECT_EQ(l.m_ScriptText, "IMPORT @d {\nRECORD {\n}\n");
  EXPECT_EQ(l.m_nParsePos, 0);

  // The script including itself, and two includes that include each other.
  Write("self.ctl", "IMPORT @d {\n  #INCLUDE @" + dir_ + "/self.ctl\n}\n");
  Write("a.ctl", "#include @" + dir_ + "/b.ctl\n");
  Write("b.ctl", "#include @" + dir_ + "/a.ctl\n");
  // cycle.ctl is not part of the loop it enters (cycle, a, b, a), so comparing includes with the
  // starting script alone would not catch it.
  Write("cycle.ctl", "#include @" + dir_ + "/a.ctl\n");
  for (const char* name : {"self.ctl", "cycle.ctl"}) {
    CDataLoader r;
    r.m_desc_name = dir_ + "/" + name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadControlScript(r), 19);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nRecursive use of #INCLUDE directive to self-reference a file: " + r.m_desc_name + "\n");
    EXPECT_EQ(ExitCodeForStatus(19), 6);
  }
  // An include that cannot be read is named, not the script.
  Write("bad.ctl", "IMPORT @d {\n#include @" + dir_ + "/missing.ctl\n");
  CDataLoader b;
  b.m_desc_name = dir_ + "/bad.ctl";
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadControlScript(b), 19);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR 30119: cannot open file '" + dir_ + "/missing.ctl'\n");
  EXPECT_EQ(b.m_nLastStatus, 19);
}

TEST_F(Settings, TemporaryFileSettings) {
  struct Case {
    const char* corvane;
    int32_t status;
    // Expected values are in bytes: TEMPPAGE is scaled by 1024, the two cache sizes by 1024 x
    // 1024. An async cache of 8 over a cache of 4 is refused with page 4096 but accepted with page
    // 64, so that check depends on the page size too.
    int32_t page;
    int64_t cache, async;
  } cases[] = {
      {"X: 1", 0, 32768, 0, 0},
      {"TEMPPAGE: 0", 9, 0, 0, 0},
      {"TEMPPAGE: 4096 TEMPCACHE: 4 TEMPASYNCCACHE: 8", 9, 4096 << 10, 4 << 20, 8 << 20},
      {"TEMPPAGE: 4096 TEMPCACHE: 4 TEMPASYNCCACHE: 2", 0, 4096 << 10, 4 << 20, 2 << 20},
      {"TEMPPAGE: 64 TEMPCACHE: 4 TEMPASYNCCACHE: 8", 0, 64 << 10, 4 << 20, 8 << 20},
      {"TEMPASYNCCACHE: 8", 0, 32768, 0, 0},  // read only with a cache
      {"TEMPCACHE: -1", 9, 32768, -(1 << 20), 0},
  };
  for (const Case& c : cases) {
    Corvane(c.corvane);
    CDataLoader l;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadTempSettings(l), c.status) << c.corvane;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.status ? "Invalid temporary file settings.\n" : "");
    // The fields are compared for refused cases as well: they keep the scaled values, as TEMPCACHE
    // -1 leaves -1048576.
    EXPECT_EQ(l.m_nTempPage, c.page) << c.corvane;
    EXPECT_EQ(l.m_nTempCache, c.cache) << c.corvane;
    EXPECT_EQ(l.m_nTempAsyncCache, c.async) << c.corvane;
    EXPECT_EQ(l.m_TempDrive, ".");
  }
  EXPECT_EQ(ExitCodeForStatus(9), 5);
}

TEST_F(Settings, TempDriveList) {
  std::filesystem::create_directory(dir_ + "/t1");
  std::filesystem::create_directory(dir_ + "/t2");
  // Another name for t1: the second case expects it to be dropped as a duplicate without a warning
  // status, so paths are compared by the directory they reach, not by spelling.
  std::filesystem::create_directory_symlink(dir_ + "/t1", dir_ + "/link");
  const std::string t1 = dir_ + "/t1", t2 = dir_ + "/t2", missing = dir_ + "/none";
  // Status 106 means that some paths were dropped, 104 that none was valid. With 104 the list
  // stays as given, so a later report can still name it.
  struct Case {
    std::string list;
    int32_t status;
    std::string kept;
  } cases[] = {
      {t1 + ";" + missing + ";" + t2, 106, t1 + ";" + t2},
      {t1 + ";" + dir_ + "/link;" + t2 + ";" + t1, 0, t1 + ";" + t2},
      {dir_ + "/T1;" + t1, 106, t1},  // T1 does not exist here: dropped, not a duplicate
      {missing + ";" + missing + "2", 104, missing + ";" + missing + "2"},
  };
  for (const Case& c : cases) {
    CDataLoader l;
    l.m_TempDrive = c.list;
    EXPECT_EQ(CheckTempDrives(l), c.status) << c.list;
    EXPECT_EQ(l.m_TempDrive, c.kept) << c.list;
  }
  // Through the run: 30169 warns and the run goes on; none valid stops with 30167.
  Corvane("TEMPDRIVE: " + t1 + ";" + missing);
  CDataLoader w;
  testing::internal::CaptureStderr();
  EXPECT_EQ(w.CheckTempSettings(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING 30169: One or more TEMPDRIVE paths do not exist.\n");
  EXPECT_EQ(w.m_TempDrive, t1);
  Corvane("TEMPDRIVE: " + missing);
  CDataLoader n;
  EXPECT_EQ(n.CheckTempSettings(), 104);
  // Capturing starts after CheckTempSettings has returned, so the text compared below comes from
  // FinalReport alone.
  testing::internal::CaptureStderr();
  n.FinalReport(104);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR 30167: No valid TEMPDRIVE path was found or access denied: " + missing + "\n");
}

TEST_F(Settings, InputBufferSizes) {
  // The first case asks for 1,024,000 bytes and gets 67,584,000, which is 66 times that and the
  // first multiple not below 67,043,328. In the last, 3 MiB is already three times the 1 MiB asked
  // for. With recovery on, a request of 4 MiB still ends at 65,488.
  struct Case {
    int64_t buffer, read;
    int32_t funcCode;
    bool pipe, recovery;
    int64_t size, readAfter;
  } cases[] = {
      {1000 * 1024, 0, 0, false, false, 67584000, 67043328},  // -f 1000
      {0, 0, 0, false, false, 67043328, 67043328},
      {0, 0, 0, true, false, 1048576, 1048576},
      {0, 0, 1, false, false, 1048576, 1048576},
      {0, 0, 1, false, true, 65488, 65488},
      {4096 * 1024, 0, 1, false, true, 65488, 65488},
      {1024 * 1024, 3 * 1024 * 1024, 0, false, false, 3 * 1024 * 1024, 3 * 1024 * 1024},
  };
  for (const Case& c : cases) {
    // Cleared as well as set, since the variable outlives a round: the last case would otherwise
    // run with the setting of the recovery cases before it.
    if (c.recovery) setenv("RECOVERY_TEST", "", 1);
    else unsetenv("RECOVERY_TEST");
    CDataLoader l;
    l.m_nBufferSize = c.buffer;
    l.m_nReadSize = c.read;
    l.m_nFuncCode = c.funcCode;
    l.m_bInputPipe = c.pipe;
    EXPECT_EQ(InputBufferSize(l), c.size) << c.buffer << " " << c.funcCode;
    // InputBufferSize also writes the read size: a 0 going in comes back as the size chosen.
    EXPECT_EQ(l.m_nReadSize, c.readAfter) << c.buffer << " " << c.funcCode;
  }
}

TEST_F(Settings, ReadingThreadsAndChunkRows) {
  CDataLoader l;
  l.m_nReadThreads = 1;
  EXPECT_EQ(ReadingThreads(l), 2);
  l.m_nReadThreads = 40;
  EXPECT_EQ(ReadingThreads(l), 32);
  // The upper limit is stored back into the field, not just returned.
  EXPECT_EQ(l.m_nReadThreads, 32);
  l.m_bThreadPerFile = true;
  // With a thread per file the number of inputs decides, 3 here, and the 32 left in m_nReadThreads
  // is ignored. Without inputs the result is 2 again, the same as for one requested thread.
  l.m_Inputs.resize(3);
  EXPECT_EQ(ReadingThreads(l), 3);
  l.m_Inputs.clear();
  EXPECT_EQ(ReadingThreads(l), 2);
  // Widths 10 + (5 + 4 -> 12) = 22, at least 32: 1,048,576 / (2 x 84) = 6241.
  l.m_bThreadPerFile = false;
  l.m_nReadThreads = 1;
  EXPECT_EQ(CapChunkRows(l, 1048576, {{1, 10}, {23, 5}}, 100000), 6241);
  // The cap can lower the row count but does not raise it: 100 is far below 6241 and stays.
  EXPECT_EQ(CapChunkRows(l, 1048576, {{1, 10}, {23, 5}}, 100), 100);
  // The second width is 30 + 4 = 34, rounded up to 36. The sum 136 is above the minimum of 32, and
  // with 52 more a row takes 188: 1,048,576 / 376 = 2788.
  EXPECT_EQ(CapChunkRows(l, 1048576, {{1, 100}, {23, 30}}, 100000), 1048576 / (2 * (100 + 36 + 52)));
  EXPECT_GT(LargestAllocation(), 0);
  EXPECT_LE(LargestAllocation(), 939524096);
}

TEST_F(Settings, SessionSettings) {
  CDataLoader l;
  l.m_ConnectionName = "conn";
  l.m_DatabaseName = "db";
  snprintf(l.m_UserName, sizeof l.m_UserName, "scott");
  snprintf(l.m_Password, sizeof l.m_Password, "tiger");
  Corvane("KVFFILE: out.kvf LOAD: 2 NOTARGET: 1 SESSIONTRACE: 4096 DatePic: dd.mm.yyyy");
  // Without the source flag the login goes into block 1, and block 0 must stay empty.
  ASSERT_EQ(InitSession(l, false), 0);
  EXPECT_EQ(l.m_nSessionBlock, 1);
  EXPECT_STREQ(l.m_Sessions[1].connection, "conn");
  EXPECT_STREQ(l.m_Sessions[1].password, "tiger");
  EXPECT_STREQ(l.m_Sessions[0].user, "");
  EXPECT_EQ(l.m_target_filename, "out.kvf");
  EXPECT_EQ(l.m_nLoadMode, 2);
  EXPECT_EQ(l.m_nNoTarget, 1);
  EXPECT_EQ(l.m_nSessionTrace, 4096);
  EXPECT_EQ(l.m_DatePicture.kind, 7);
  // The source flag fills the first block; KVF stands in for KVFFILE.
  CDataLoader e;
  snprintf(e.m_UserName, sizeof e.m_UserName, "u");
  Corvane("KVF: other.kvf");
  ASSERT_EQ(InitSession(e, true), 0);
  EXPECT_EQ(e.m_nSessionBlock, 0);
  EXPECT_STREQ(e.m_Sessions[0].user, "u");
  EXPECT_EQ(e.m_target_filename, "other.kvf");
  // -1 stands for no LOAD setting.
  EXPECT_EQ(e.m_nLoadMode, -1);
  Corvane("LOAD: 1 DDL: x.ddl");
  CDataLoader d;
  testing::internal::CaptureStdout();
  EXPECT_EQ(InitSession(d, false), 9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n LOAD and DDL environment variables can not be combined.\n");
}

TEST_F(Settings, KeySettings) {
  // Makes ReadKeySettings look for qel.ini in the scratch folder.
  setenv("QEL_INI_DIR", dir_.c_str(), 1);
  const std::string key32 = "00112233445566778899AABBCCDDEEFF";
  // Accepted keys here are 32 uppercase hex digits; lowercase, 33 or 66 digits give 117. The last
  // two cases hold a refused key but return 0 with size and level still -1: with no target file,
  // or for A_EXPORT, the key is not looked at.
  struct Case {
    std::string ini;
    int op;
    bool target;
    int32_t status, size, level;
    uint8_t first;
  } cases[] = {
      {"[COMMON]\nCRYPTOKEY=" + key32 + "\nCRYPTOLEVEL=2\n", A_IMPORT, true, 0, 128, 2, 0x00},
      {"[COMMON]\nCRYPTOKEY=FF" + key32.substr(2) + "\n", A_KVFEXPORT, true, 0, 128, 0, 0xFF},
      {"[COMMON]\nCRYPTOKEY=" + std::string(32, 'a') + "\n", A_IMPORT, true, 117, 128, 0, 0},
      {"[COMMON]\nCRYPTOKEY=" + std::string(66, 'A') + "\n", A_IMPORT, true, 117, 128, 0, 0},
      {"[COMMON]\nCRYPTOKEY=" + key32 + "A\n", A_IMPORT, true, 117, 128, 0, 0},
      {"[COMMON]\nCRYPTOKEY=\n", A_IMPORT, true, 0, 0, 0, 0},
      {"[COMMON]\nCRYPTOKEY=" + std::string(32, 'a') + "\n", A_IMPORT, false, 0, -1, -1, 0},
      {"[COMMON]\nCRYPTOKEY=" + std::string(32, 'a') + "\n", A_EXPORT, true, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    Write("qel.ini", c.ini);
    // Rewriting an existing file keeps its mode, so the later writes of qel.ini need no chmod.
    chmod((dir_ + "/qel.ini").c_str(), 0600);
    CDataLoader l;
    l.m_op_code = c.op;
    if (c.target) l.m_target_filename = "t.kvf";
    EXPECT_EQ(ReadKeySettings(l), c.status) << c.ini;
    EXPECT_EQ(l.m_nKeySize, c.size) << c.ini;
    EXPECT_EQ(l.m_nKeyLevel, c.level) << c.ini;
    if (c.status == 0 && c.size == 128) {
      EXPECT_EQ(l.m_Key[0], c.first);
      // The last digit pair, FF, lands in byte 15. Byte 16 lies past a 128-bit key and must stay
      // untouched.
      EXPECT_EQ(l.m_Key[15], 0xFF);
      EXPECT_EQ(l.m_Key[16], 0);
    }
  }
  // An unset size is the key's own: 24 and 32 bytes are 192 and 256 bits.
  for (const auto& [digits, bits] : {std::pair<size_t, int32_t>{48, 192}, {64, 256}}) {
    Write("qel.ini", "[COMMON]\nCRYPTOKEY=" + std::string(digits, 'C') + "\n");
    CDataLoader k;
    k.m_op_code = A_IMPORT;
    k.m_target_filename = "t.kvf";
    EXPECT_EQ(ReadKeySettings(k), 0) << digits;
    EXPECT_EQ(k.m_nKeySize, bits) << digits;
    // Two digits make a byte, so this is the last one of the key: index 23 for 48 digits, 31 for
    // 64.
    EXPECT_EQ(k.m_Key[digits / 2 - 1], 0xCC) << digits;
  }
  // The script's key wins; no file gives size and level 0.
  Write("qel.ini", "[COMMON]\nCRYPTOKEY=" + key32 + "\n");
  CDataLoader s;
  s.m_op_code = A_IMPORT;
  s.m_target_filename = "t.kvf";
  s.m_bScriptKey = true;
  // Differs from the 128 that the key in qel.ini would give, so the check below also shows that
  // the size was not taken from the file.
  s.m_nKeySize = 0;
  s.m_Key[0] = 9;
  EXPECT_EQ(ReadKeySettings(s), 0);
  EXPECT_EQ(s.m_Key[0], 9);
  EXPECT_EQ(s.m_nKeySize, 0);
  // QEL_INI_DIR still points to the folder, now without the file. Unlike the skipped cases above,
  // which keep -1, this one must set size and level to 0.
  std::filesystem::remove(dir_ + "/qel.ini");
  CDataLoader none;
  none.m_op_code = A_IMPORT;
  none.m_target_filename = "t.kvf";
  EXPECT_EQ(ReadKeySettings(none), 0);
  EXPECT_EQ(none.m_nKeySize, 0);
  EXPECT_EQ(none.m_nKeyLevel, 0);
}

}  // namespace settings_tests
