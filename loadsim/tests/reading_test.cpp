// The reading engine over real scripts and data files: buffer loads, rows
// across loads and files, random access, deletions, edits, undo, and the
// script adapter's refusals, settings and rebuilt rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loadsim/ffdoc.h"
#include "loadsim/tests/fixtures.h"

namespace {

class Reading : public LoadSimFolder {
 protected:
  // Opens the script over the data with the given read buffer size.
  int Open(const std::string& record, const std::string& data, int32_t buffer = 4096,
           const std::string& table = "TABLE t { x a }") {
    Write("d.txt", data);
    m_Script = "IMPORT @" + Path("d.txt") + " { RECORD {\n" + record + "\n}\n" + table + "\n}";
    return m_Doc.Open(m_Script.data(), static_cast<int64_t>(m_Script.size()), buffer, &m_Desc);
  }
  // The visible row's raw text, or "-" when it cannot be reached.
  std::string Row(int32_t v) {
    if (m_Doc.SetRowPtr(v) != v) return "-";
    loader::CRowImage* image = m_Doc.NewFieldImage();
    std::vector<char> buf(CFFDoc::kWorkSize);
    FFStatus st;
    std::string text;
    if (m_Doc.GetRow(image, buf.data(), static_cast<int64_t>(buf.size()), &st, false))
      text.assign(image->pText, static_cast<size_t>(image->nLength));
    m_Doc.FreeFieldImage(image);
    return text;
  }
  std::string m_Script;
  OdbcImportDescription m_Desc;
  CFFDoc m_Doc;
};

TEST_F(Reading, AnEmptyFileHasNoRow) {
  ASSERT_EQ(Open("a * \\n", ""), 0);
  EXPECT_EQ(m_Doc.SetRowPtr(0), -1);
  EXPECT_TRUE(m_Doc.GetDriver().Kept().IsEmpty());
}

// Random access through buffer loads of 64 bytes agrees with the lines of
// the file; rows that straddle a load's end start the next load.
TEST_F(Reading, RandomAccessThroughSmallBufferLoadsMatchesTheLines) {
  std::vector<std::string> lines;
  std::string data;
  for (int i = 0; i < 200; ++i) {
    lines.push_back(std::to_string(i * 7919 % 1000) + "," + std::string(static_cast<size_t>(i % 13), 'x') + "\n");
    data += lines.back();
  }
  ASSERT_EQ(Open("a * ,\n b * \\n", data, 64), 0);
  for (int v : {0, 1, 199, 57, 3, 120, 198, 0, 199})
    EXPECT_EQ(Row(v), lines[static_cast<size_t>(v)]) << v;
  const CFFDriver& d = m_Doc.GetDriver();
  ASSERT_GT(d.Regions().size(), 10u);
  for (size_t i = 1; i < d.Regions().size(); ++i) {
    EXPECT_EQ(d.Regions()[i].first, d.Regions()[i - 1].last + 1);
    EXPECT_EQ(d.Regions()[i].position, d.Regions()[i - 1].position + d.Regions()[i - 1].length);
  }
  // Beyond the end: the last row.
  EXPECT_EQ(m_Doc.SetRowPtr(5000), 199);
}

TEST_F(Reading, ALastRecordWithoutNewlineIsARowAndFilesDoNotShareRows) {
  Write("e.txt", "z\n");
  Write("d.txt", "p\nq");
  m_Script = "IMPORT @" + Path("d.txt") + " @" + Path("e.txt") + " { RECORD { a * \\n } TABLE t { x a } }";
  ASSERT_EQ(m_Doc.Open(m_Script.data(), static_cast<int64_t>(m_Script.size()), 4096, &m_Desc), 0);
  EXPECT_EQ(Row(0), "p\n");
  EXPECT_EQ(Row(1), "q");
  EXPECT_EQ(Row(2), "z\n");
  EXPECT_EQ(m_Doc.SetRowPtr(3), 2);
}

TEST_F(Reading, ADataFileThatCannotBeOpenedIsReportedWith128) {
  // A named pipe passes the script's check of its name but is no data file
  // (opening it would wait for a writer).
  mkfifo(Path("folder").c_str(), 0600);
  m_Script = "IMPORT @" + Path("folder") + " { RECORD { a * \\n } TABLE t { x a } }";
  EXPECT_EQ(m_Doc.Open(m_Script.data(), static_cast<int64_t>(m_Script.size()), 4096, &m_Desc), 128);
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, "Data file \"" + Path("folder") + "\" opening error.");
  EXPECT_EQ(m_Boxes.shown[0].style & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(Reading, DeleteEditUndoAndRedoKeepTheNumbering) {
  ASSERT_EQ(Open("a * \\n", "r0\nr1\nr2\nr3\nr4\n", 8), 0);
  ASSERT_EQ(m_Doc.SetRowPtr(2), 2);
  ASSERT_EQ(m_Doc.DeleteRows(1, 2), 1);
  EXPECT_EQ(Row(1), "r3\n");  // the row that now has that number
  EXPECT_EQ(m_Doc.SetRowPtr(10), 2);
  ASSERT_EQ(m_Doc.SetRowPtr(0), 0);
  ASSERT_EQ(m_Doc.SaveRow("e0\n", 3), 1);
  EXPECT_EQ(Row(0), "e0\n");
  // An edited row is found with its edited text.
  auto isE0 = [](int32_t, loader::CRowImage* image, const FFStatus&, void*) {
    return image->nLength == 3 && std::string(image->pText, 3) == "e0\n" ? 1 : 0;
  };
  ASSERT_EQ(m_Doc.SetRowPtr(0), 0);
  EXPECT_EQ(m_Doc.FindNext(isE0, nullptr), 0);
  ASSERT_TRUE(m_Doc.CanUndo());
  ASSERT_EQ(m_Doc.Undo(), 1);
  EXPECT_EQ(Row(0), "r0\n");
  ASSERT_EQ(m_Doc.Undo(), 1);
  EXPECT_EQ(Row(1), "r1\n");
  EXPECT_EQ(Row(4), "r4\n");
  EXPECT_FALSE(m_Doc.CanUndo());
  ASSERT_EQ(m_Doc.Redo(), 1);
  ASSERT_EQ(m_Doc.Redo(), 1);
  EXPECT_EQ(Row(0), "e0\n");
  EXPECT_EQ(Row(1), "r3\n");
  EXPECT_FALSE(m_Doc.CanRedo());
}

TEST_F(Reading, DeletingBeyondTheKnownRowsReadsForwardFirst) {
  ASSERT_EQ(Open("a * \\n", "r0\nr1\nr2\nr3\n", 8), 0);
  EXPECT_EQ(m_Doc.DeleteRows(1, 9), 0);  // fewer rows than that: nothing deleted
  EXPECT_EQ(Row(3), "r3\n");
  ASSERT_EQ(m_Doc.SetRowPtr(0), 0);
  ASSERT_EQ(m_Doc.DeleteRows(3, 3), 1);
  EXPECT_EQ(m_Doc.SetRowPtr(3), 2);
}

TEST_F(Reading, ErrorRowsEndAtTheirNewlineWithTheEngineStatus) {
  // Three bytes and a line end wanted, four given: the row is cut to its line end.
  ASSERT_EQ(Open("a 3 \\n", "abc\nabcd\nxyz\n"), 0);
  ASSERT_EQ(m_Doc.SetRowPtr(1), 1);
  loader::CRowImage* image = m_Doc.NewFieldImage();
  std::vector<char> buf(CFFDoc::kWorkSize);
  FFStatus st;
  ASSERT_EQ(m_Doc.GetRow(image, buf.data(), static_cast<int64_t>(buf.size()), &st, true), 1);
  EXPECT_NE(st.code, 0);
  EXPECT_EQ(std::string(image->pText, static_cast<size_t>(image->nLength)), "abcd\n");
  EXPECT_EQ(st.position, 3);
  m_Doc.FreeFieldImage(image);
  EXPECT_EQ(Row(2), "xyz\n");
}

// ------------------------------------------------------------ the adapter

TEST_F(Reading, ScriptsTheSimulatorCannotShowAreRefusedWithTheirMessage) {
  Write("d.txt", "1\n");
  struct Case {
    std::string script;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"EXPORT @" + Path("o.txt") + " { RECORD { a 5 \\n } select a from t }", 0x1000000,
       "TYLDERROR 0256. Invalid script operation. Only IMPORT allowed.\n"},
      {"IMPORT @" + Path("d.txt") + " { INIT { LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k' } }"
       " RECORD { a * \\n } TABLE t { x LOOKUP('L', 'x', 'none', 'k', a) } }",
       0x300000, "TYLDERROR 0048. Invalid script operation. LOOKUP functions not supported.\n"},
  };
  for (const Case& c : cases) {
    m_Boxes.shown.clear();
    CScriptHdr h;
    EXPECT_EQ(h.Parse(c.script.data(), static_cast<int64_t>(c.script.size()), nullptr, nullptr), c.code) << c.script;
    ASSERT_EQ(m_Boxes.shown.size(), 1u) << c.script;
    EXPECT_EQ(m_Boxes.shown[0].text, c.message);
  }
}

TEST_F(Reading, SettingsAreMaskedByTheRulesTheScriptUses) {
  ASSERT_EQ(Open("a * , NULLIF a == 'n'\n b * \\n", "1,2\n"), 0);
  CScriptHdr& h = *m_Doc.Script();
  EXPECT_EQ(h.GetRuleMask(), kOpNullIf);
  FFSettings s = h.Settings();
  snprintf(s.nullText, sizeof s.nullText, "%s", "NULL");
  EXPECT_EQ(h.ApplySettings(s), 4u);
  s.ops = 15 & ~kOpPicture;  // not used by the script: nothing changes
  EXPECT_EQ(h.ApplySettings(s), 0u);
  s.ops = 0;
  EXPECT_EQ(h.ApplySettings(s), 8u);
  EXPECT_EQ(h.GetActiveRules(), 0u);
}

TEST_F(Reading, RebuildingAFixedWidthFieldThatGrewNamesTheField) {
  ASSERT_EQ(Open("a 3\n b * \\n", "abcxy\n"), 0);
  CScriptHdr& h = *m_Doc.Script();
  ASSERT_EQ(m_Doc.SetRowPtr(0), 0);
  loader::CRowImage* image = m_Doc.NewFieldImage();
  std::vector<char> buf(CFFDoc::kWorkSize), out(256);
  FFStatus st;
  ASSERT_EQ(m_Doc.GetRow(image, buf.data(), static_cast<int64_t>(buf.size()), &st, false), 1);
  int64_t length = 0;
  image->Fields()[0].pText = const_cast<char*>("ab");
  image->Fields()[0].nLength = 2;
  ASSERT_EQ(h.RebuildRow(image, out.data(), 256, &length, &st), 0);
  EXPECT_EQ(std::string(out.data(), static_cast<size_t>(length)), "ab xy\n");
  image->Fields()[0].pText = const_cast<char*>("abcd");
  image->Fields()[0].nLength = 4;
  EXPECT_EQ(h.RebuildRow(image, out.data(), 256, &length, &st), 2);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(st.field, h.Field(0));
  m_Doc.FreeFieldImage(image);
}

}  // namespace
