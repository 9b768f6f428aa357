// The script driver calls over small scripts and data files: the statuses
// of sdInit and sdGetRow, column and field mode, the reject file.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader/base/tests/tempdir.h"
#include "client/library/clisupport.h"
#include "loader/script/script.h"

using namespace loader;

namespace {

class ScriptDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearScriptText();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.str().c_str()), 0);
  }
  void TearDown() override {
    sdDone();
    ASSERT_EQ(chdir(old_), 0);
  }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static SD_PARAMS Params(int columnMode = 1) {
    SD_PARAMS p{};
    p.pszFieldSeparator = "\x7F";
    p.nReadBufferSize = 1 << 16;
    p.nProcess = -1;
    p.nColumnMode = columnMode;
    return p;
  }
  // Every row until the end: each delivered row as "v1|v2|...", else "#status".
  static std::vector<std::string> Rows(int limit) {
    std::vector<std::string> out;
    int32_t n = 0;
    SD_COLUMN* c = sdGetColumns(&n);
    for (int i = 0; i < limit; ++i) {
      int r = sdGetRow();
      if (r != 0) {
        out.push_back("#" + std::to_string(r));
        continue;
      }
      std::string row;
      for (int32_t k = 0; k < n; ++k) row += (k ? "|" : "") + std::string(c[k].pData, static_cast<size_t>(c[k].nLength));
      out.push_back(row);
    }
    return out;
  }
  int Init(const std::string& script, SD_PARAMS p = Params()) {
    Write("s.ctl", script);
    return sdInit("s.ctl", &p);
  }
  std::string Error() {
    char text[16384];
    sdGetScriptError(text);
    return text;
  }
  loader_test::TempDir dir_;
  char old_[4096] = {};
};

const char kRecord[] = "RECORD {\n a * ,\n b * \\n\n}\n";

TEST_F(ScriptDriverTest, InitStatuses) {
  Write("d.txt", "1,x\n2,y\n3,z\n");
  Write("e.txt", "4,w\n");
  struct Case {
    std::string script;
    int result;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"#include @missing.ctl\n", 101, "Error opening 'missing.ctl'"},
      {"EXPORT @out.txt { RECORD {\n a 5\n}\n", 103,
       "TYLDERROR 0256. Invalid script operation. Only IMPORT and ODBCIMPORT allowed."},
      {std::string("IMPORT @d.txt { SKIP 5 PROCESS 5 ") + kRecord + "TABLE t { x a }\n}", 114, ""},
      {std::string("IMPORT @d.txt @e.txt { IGNORE 2 ") + kRecord + "TABLE t { x a }\n}", 115, ""},
      {std::string("IMPORT @d.txt { SKIP 2 ") + kRecord + "TABLE t { x a }\n}", 0, ""},
      {std::string("IMPORT @d.txt { SKIP 3 ") + kRecord + "TABLE t { x a }\n}", 0, ""},
      {std::string("IMPORT @d.txt { SKIP 4 ") + kRecord + "TABLE t { x a }\n}", 109, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    EXPECT_EQ(Init(c.script), c.result);
    EXPECT_EQ(Error(), c.error);
    sdDone();
  }
  SD_PARAMS p = Params();
  EXPECT_EQ(sdInit("nothere.ctl", &p), 101);
  EXPECT_EQ(Error(), "Error opening 'nothere.ctl'");
  sdDone();
  mkdir("dir.ctl", 0700);
  EXPECT_EQ(sdInit("dir.ctl", &p), 102);
  EXPECT_EQ(Error(), "Error reading 'dir.ctl'");
  sdDone();
  // A second driver, and a LibInit that refuses.
  ASSERT_EQ(Init(std::string("IMPORT @d.txt { ") + kRecord + "TABLE t { x a }\n}"), 0);
  EXPECT_EQ(sdInit("s.ctl", &p), 100);
  EXPECT_EQ(Error(), "Cannot initialize Tyld Script Driver twice");
  sdDone();
  EXPECT_EQ(Init("IMPORT @d.txt {\nLIBRARY @" + std::string(LOADER_SCRIPT_USERLIB) +
                 " { INT AddInt(INT, INT) }\nINIT { LIBRARY @" + LOADER_SCRIPT_USERLIB + " ('fail') }\n" +
                 kRecord + "TABLE t { x a }\n}"),
            122);
  sdDone();
  // SKIP 2 starts at the third row; "#" counts the skipped rows.
  ASSERT_EQ(Init(std::string("IMPORT @d.txt { SKIP 2 ") + kRecord + "TABLE t { x a n # }\n}"), 0);
  EXPECT_EQ(Rows(2), (std::vector<std::string>{"3|3", "#109"}));
}

TEST_F(ScriptDriverTest, RowStatuses) {
  struct Case {
    std::string data;
    std::string columns;
    std::vector<std::string> rows;
    int32_t buffer = 1 << 16;
    int32_t unprintable = 0;
  };
  const std::vector<Case> cases = {
      {"1,x\n2,y\n", "x a y b", {"1|x", "2|y", "#109", "#109"}},
      {"1,x\n2,y", "x a y b", {"1|x", "#110", "#110"}},
      // A row longer than the read buffer, also after moving it to the start.
      {"1,x\n22222,yyyyyyyy\n", "x a y b", {"1|x", "#110"}, 8},
      {"1,x\n22,y\n3,z\n", "x a y b", {"1|x", "22|y", "3|z", "#109"}, 6},
      {"1,x\n", "x INT(a) y FLOAT(a) z NULL w b", {"1|1|\x7F|x", "#109"}},
      {",  \n", "x INT(a) y b", {"\x7F|", "#109"}},
      {"x,1\n", "x INT(a)", {"#117"}},
      {"x,1\n", "x VALI(a)", {"#119"}},
      {"x,1\n", "x VALI(a) IF ERROR THEN SET TO 7", {"7", "#109"}},
      {"99999999999,1\n", "x VALI(a)", {"#118"}},
      // A text past the 16,613,376 bytes a column holds already fails in
      // its expression (error 5), so it never reaches the length check.
      {"x,1\n", "x STRING(10000000, 'y') + STRING(10000000, 'y')", {"#118"}},
      {"x,1\n", "x STRING(16613377, 'y') IF ERROR THEN SET TO 'short'", {"short", "#109"}},
      // A control character the cutter refuses.
      {"1,x\x01y\n", "x a", {"#113"}, 1 << 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " / " + c.columns);
    Write("d.txt", c.data);
    SD_PARAMS p = Params();
    p.nReadBufferSize = c.buffer;
    p.nUnprintable = c.unprintable;
    ASSERT_EQ(Init(std::string("IMPORT @d.txt { PROCESS ") + std::to_string(c.rows.size()) + " " + kRecord +
                       "TABLE t { " + c.columns + " }\n}",
                   p),
              0)
        << Error();
    EXPECT_EQ(Rows(static_cast<int>(c.rows.size())), c.rows);
    sdDone();
  }
}

TEST_F(ScriptDriverTest, ReadErrors) {
  // The process's memory file opens for reading, but reading its first
  // page (never mapped) fails: 108, also from the rows SKIP reads.
  ASSERT_EQ(Init(std::string("IMPORT @/proc/self/mem { ") + kRecord + "TABLE t { x a }\n}"), 0) << Error();
  EXPECT_EQ(Rows(2), (std::vector<std::string>{"#108", "#108"}));
  sdDone();
  EXPECT_EQ(Init(std::string("IMPORT @/proc/self/mem { SKIP 1 ") + kRecord + "TABLE t { x a }\n}"), 108);
}

TEST_F(ScriptDriverTest, NextInputMissing) {
  // A file of the list that went away before its turn ends the rows with 107.
  Write("a.txt", "1,x\n");
  Write("b.txt", "2,y\n");
  ASSERT_EQ(Init(std::string("IMPORT @a.txt @b.txt { ") + kRecord + "TABLE t { x a }\n}"), 0);
  unlink("b.txt");
  EXPECT_EQ(Rows(3), (std::vector<std::string>{"1", "#107", "#107"}));
}

TEST_F(ScriptDriverTest, ColumnsAndFields) {
  Write("d.txt", "1,x\n");
  ASSERT_EQ(Init(std::string("IMPORT @d.txt { ") + kRecord +
                 "TABLE t { t b i INT(a) f FLOAT(a) n NULL k GENKEY(b) }\n}"),
            0);
  int32_t n = 0;
  SD_COLUMN* c = sdGetColumns(&n);
  ASSERT_EQ(n, 5);
  const std::vector<std::pair<int, std::string>> types = {{1, "t"}, {2, "i"}, {3, "f"}, {1, "n"}, {1, "k"}};
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(c[i].nType, types[static_cast<size_t>(i)].first);
    EXPECT_STREQ(c[i].pszName, types[static_cast<size_t>(i)].second.c_str());
  }
  sdDone();
  ASSERT_EQ(Init(std::string("IMPORT @d.txt { ") + kRecord + "TABLE t { x a }\n}", Params(0)), 0);
  c = sdGetColumns(&n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(c[1].pszName, "b");
  EXPECT_EQ(Rows(2), (std::vector<std::string>{"1|x", "#109"}));
}

TEST_F(ScriptDriverTest, RejectFiles) {
  // A row the cutter refuses goes to the BAD file unchanged.
  Write("d2.txt", "1,x\n\"b\"z,q\n3,z\n");
  Write("s.txt", "1,x\n");
  const std::string csv = " { RECORD {\n CSVFORMAT(NUMBEROFFIELDS: 2)\n}\nTABLE t { x F1 }\n}";
  ASSERT_EQ(Init("IMPORT @s.txt @d2.txt" + csv, Params(0)), 0) << Error();
  EXPECT_EQ(Rows(5), (std::vector<std::string>{"1|x", "1|x", "3|z", "#109", "#109"}));
  sdDone();
  EXPECT_EQ(Read("d2.BAD"), "\"b\"z,q\n");
  EXPECT_NE(access("s.BAD", F_OK), 0);  // no bad rows: no file
  ASSERT_EQ(Init("IMPORT @d2.txt { PROCESS 2" + csv.substr(2), Params(0)), 0);
  EXPECT_EQ(Rows(3), (std::vector<std::string>{"1|x", "#111", "#109"}));
  sdDone();
  // Reading ./x.BAD keeps it: the reject file would be the input itself.
  Write("x.BAD", "1,x\n\"b\"z,q\n");
  ASSERT_EQ(Init("IMPORT @x.BAD" + csv, Params(0)), 0);
  EXPECT_EQ(Rows(2), (std::vector<std::string>{"1|x", "#109"}));
  sdDone();
  EXPECT_EQ(Read("x.BAD"), "1,x\n\"b\"z,q\n");
}

TEST_F(ScriptDriverTest, OdbcImportCallOrder) {
  // The import library's calls in their order, over the recording stand-in.
  void* fake = CliLibraryOpen(LOADER_SCRIPT_FAKEODBC);
  ASSERT_NE(fake, nullptr);
  auto columns = reinterpret_cast<void (*)(const char*, int)>(CliLibraryGetProc(fake, "FakeOdbcScript"));
  auto rows = reinterpret_cast<void (*)(const char*)>(CliLibraryGetProc(fake, "FakeOdbcRows"));
  auto calls = reinterpret_cast<const char* (*)()>(CliLibraryGetProc(fake, "FakeOdbcCalls"));
  SetOdbcLibraryPath(LOADER_SCRIPT_FAKEODBC);
  columns("id,name", 1);
  // NULL values arrive as the indicator, the six bytes of the default.
  rows("1\x7F" "Ada\n\xFF\xFE\xFD\xFC\xFB\xFA\x7F" "Bob\n");
  calls();
  ASSERT_EQ(Init("ODBCIMPORT { DSNSTR {DSN=x} SELECT id, name FROM t;\nTABLE t { i INT(id) n name }\n}"), 0) << Error();
  EXPECT_EQ(Rows(3), (std::vector<std::string>{"1|Ada", "\x7F|Bob", "#109"}));
  sdDone();
  EXPECT_STREQ(calls(), "Connect GetColsNumb GetColInfo GetColInfo ImportInit ImportBuffer ImportBuffer ImportDone "
                        "Disconnect");
  rows("");
  SetOdbcLibraryPath(nullptr);
  CliLibraryClose(fake);
}

}  // namespace
