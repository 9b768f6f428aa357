// The access layer: row headers, classification, error and rejected-row
// searches, edits of fields and records, and extraction with its filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadsim/ffaccess.h"
#include "loadsim/tests/fixtures.h"

namespace {

// Runs a CFFAccess over a script and a data file that Open writes into the fixture's folder. A
// test opens first, then places the access with SetRow, and ReadCurrentRow or ClassifyCurrentRow
// reports on that row. Searches and extraction work over the data without a SetRow before them.
// View mode 0 judges records alone, while mode 1 also evaluates the table's columns, so the same
// row can pass in one and fail in the other.
class Access : public LoadSimFolder {
 protected:
  // Wraps body in an IMPORT of d.txt. The script text sits in a member because Open gets a bare
  // pointer to it, so the bytes stay valid for the whole test. A failure prints the error number
  // and the last message box.
  bool Open(const std::string& body, const std::string& data) {
    Write("d.txt", data);
    m_Script = "IMPORT @" + Path("d.txt") + " {\n" + body + "\n}";
    int error = 0;
    const bool ok = m_Access.Open(m_Script.data(), static_cast<int64_t>(m_Script.size()), 4096, &error, &m_Desc);
    EXPECT_TRUE(ok) << error << " " << (m_Boxes.shown.empty() ? "" : m_Boxes.shown.back().text);
    return ok;
  }
  // Takes the current settings first, so only viewMode differs when they are applied.
  void Mode(int32_t mode) {
    FFAccessSettings s;
    m_Access.GetSettings(&s);
    s.viewMode = mode;
    m_Access.ApplySettings(s);
  }
  static std::string Slice(const CFFRowHdr::CHDR& h) { return h.pText ? std::string(h.pText, h.nLength) : "<none>"; }
  // Covers rows 0 to 0x7fffffff, leaving the filter alone to decide what is written. Returns the
  // number of rows, or -1 when the file cannot be opened.
  int64_t Extract(const char* name, bool append, uint32_t filter) {
    CPointsRgnList all;
    all.InsertRange(0, 0x7fffffff, 1, 0);
    return m_Access.ExtractRows(all, Path(name).c_str(), append, filter);
  }
  std::string m_Script;
  OdbcImportDescription m_Desc;
  CFFAccess m_Access;
};

// With kRows this gives one row of each kind, counted from 0: rows 0 and 4 are clean, row 1 meets
// NULLIF, row 2 meets SKIPIF and row 3 does not fit the record.
const char kRules[] =
    "RECORD {\n a * , NULLIF a == 'n'\n b 3 \\n\n}\nSKIPIF b == 'skp'\nTABLE t { x a y b }";
// Row 3 has a longer second field than its three bytes and the line end.
const char kRows[] = "1,one\nn,two\n3,skp\nbad,broken\n5,fiv\n";

TEST_F(Access, RowHeadersKeepTheRawTextAndSlicesOnlyForReadableRows) {
  ASSERT_TRUE(Open(kRules, kRows));
  EXPECT_EQ(m_Access.FieldCount(), 2);
  EXPECT_EQ(m_Access.ColumnCount(), 2);
  EXPECT_EQ(m_Access.AllowedOperations(), kOpSkipIf | kOpNullIf);
  EXPECT_EQ(m_Access.FieldAttributes(0).trailing, ",");
  CFFRowHdr row;
  ASSERT_EQ(m_Access.SetRow(3), 3);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_TRUE(row.status.IsError());
  EXPECT_EQ(std::string(row.fields.buffer.get(), static_cast<size_t>(row.fields.length)), "bad,broken\n");
  // Even "bad", which ends properly at its comma, gets no slice once the record as a whole fails.
  EXPECT_EQ(Slice(row.Field(0)), "<none>");
  ASSERT_EQ(m_Access.SetRow(2), 2);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(row.status.code, kRowRejectedSkipIf);
  EXPECT_EQ(Slice(row.Field(1)), "skp");
  // A longer row replaces the buffer, a shorter one keeps it.
  const char* kept = row.fields.buffer.get();
  // The buffer has held row 3's 11 bytes, so row 0's 6 bytes fit without a new one.
  ASSERT_EQ(m_Access.SetRow(0), 0);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(row.fields.buffer.get(), kept);
  EXPECT_EQ(Slice(row.Field(1)), "one");
  // The script has fields 0 and 1, so index 2 is the first one out of range.
  try {
    m_Access.FieldAttributes(2);
    ADD_FAILURE();
  } catch (CException* e) {
    // MFC exceptions are thrown by pointer; the catcher releases them with Delete, not with the
    // delete operator.
    e->Delete();
  }
}

TEST_F(Access, ClassificationFlagsTheRulesThatChangedFields) {
  ASSERT_TRUE(Open(kRules, kRows));
  struct Case {
    int32_t row;
    int32_t code;
    uint32_t rowFlags, field0;
  };
  const Case cases[] = {
      {0, kRowClean, 0, 0},
      {1, kRowClean, kOpNullIf, kOpNullIf},
      {2, kRowRejectedSkipIf, 0, 0},  // record mode clears a rejected row's flags
      {3, kRowMismatch, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m_Access.SetRow(c.row), c.row);
    CFFRecRTMInfo info;
    ASSERT_TRUE(m_Access.ClassifyCurrentRow(&info));
    EXPECT_EQ(info.status.code, c.code) << c.row;
    EXPECT_EQ(info.rowFlags, c.rowFlags) << c.row;
    EXPECT_EQ(info.flags[0], c.field0) << c.row;
  }
  Mode(1);
  ASSERT_EQ(m_Access.SetRow(2), 2);
  CFFRecRTMInfo info;
  ASSERT_TRUE(m_Access.ClassifyCurrentRow(&info));
  EXPECT_EQ(info.rowFlags, 1u);  // table mode keeps the SKIPIF mark
}

TEST_F(Access, TableModeShowsColumnValuesAndAFailingColumn) {
  // VALI needs a number: "7" passes and "q" fails column 0, although both records are cut without
  // trouble.
  ASSERT_TRUE(Open("RECORD {\n a * ,\n b * \\n\n}\nTABLE t { x VALI(a) y b }", "7,p\nq,r\n"));
  Mode(1);
  CFFRowHdr row;
  ASSERT_EQ(m_Access.SetRow(0), 0);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(row.status.code, kRowClean);
  EXPECT_EQ(Slice(row.Column(0)), "7");
  EXPECT_EQ(Slice(row.Column(1)), "p");
  ASSERT_EQ(m_Access.SetRow(1), 1);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(row.status.code, kRowColumnFailed);
  EXPECT_EQ(row.status.column, 0);
  // In table mode the error search also stops at a failing column.
  EXPECT_EQ(m_Access.FirstError(&row), 1);
  Mode(0);
  EXPECT_EQ(m_Access.FirstError(&row), -1);
}

TEST_F(Access, SearchesForErrorsAndRejectedRows) {
  // The two added rows are row 5, a second SKIPIF match, and row 6, which has no comma to end
  // field a. Errors are thus at 3 and 6, rejected rows at 2 and 5.
  ASSERT_TRUE(Open(kRules, kRows + std::string("7,skp\nx\n")));
  CFFRowHdr row;
  EXPECT_EQ(m_Access.NextRejected(&row), -1);  // no first search yet
  EXPECT_EQ(m_Access.FirstError(&row), 3);
  EXPECT_EQ(std::string(row.fields.buffer.get(), static_cast<size_t>(row.fields.length)), "bad,broken\n");
  EXPECT_EQ(m_Access.NextError(&row), 6);
  EXPECT_EQ(m_Access.NextError(&row), -1);
  EXPECT_EQ(m_Access.FirstRejected(&row, kOpPicture), -1);  // not used by the script
  EXPECT_EQ(m_Access.FirstRejected(&row, kOpSkipIf | kOpPicture), 2);
  // Only the asked kinds that the script uses stay in the mask: PICTURE drops out, and
  // NextRejected goes on with SKIPIF.
  EXPECT_EQ(m_Access.RejectedMask(), kOpSkipIf);
  EXPECT_EQ(m_Access.NextRejected(&row), 5);
  EXPECT_EQ(m_Access.NextRejected(&row), -1);
}

TEST_F(Access, FieldEditsRebuildTheRecordAndUndoPutsItBack) {
  ASSERT_TRUE(Open(kRules, kRows));
  ASSERT_EQ(m_Access.SetRow(0), 0);
  FFStatus st;
  // A null entry leaves that field as it is; the record is put together again with its comma and
  // line feed.
  ASSERT_TRUE(m_Access.ReplaceCurrentRowFields({nullptr, "uno"}, &st));
  CFFRowHdr row;
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(std::string(row.fields.buffer.get(), static_cast<size_t>(row.fields.length)), "1,uno\n");
  // A raw record the script cannot cut is refused.
  ASSERT_EQ(m_Access.SetRow(3), 3);
  EXPECT_FALSE(m_Access.ReplaceCurrentRowText("still broken\n", 13));
  EXPECT_TRUE(m_Access.ReplaceCurrentRowText("4,fou\n", 6));
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(row.status.code, kRowClean);
  EXPECT_TRUE(m_Access.CanUndo());
  // Two edits were accepted, so two undos reach row 0's old text; the refused edit must not have
  // left a step of its own.
  ASSERT_TRUE(m_Access.Undo());
  ASSERT_TRUE(m_Access.Undo());
  ASSERT_EQ(m_Access.SetRow(0), 0);
  ASSERT_TRUE(m_Access.ReadCurrentRow(&row));
  EXPECT_EQ(Slice(row.Field(1)), "one");
}

TEST_F(Access, ExtractionFilters) {
  ASSERT_TRUE(Open(kRules, kRows));
  // No rule changes any value here but NULLIF on row 1, which is rebuilt.
  EXPECT_EQ(Extract("other.txt", false, kFilterOther), 3);
  EXPECT_EQ(Read(Path("other.txt")), "1,one\n\x7F,two\n5,fiv\n");
  EXPECT_EQ(Extract("errors.txt", false, kFilterError), 1);
  EXPECT_EQ(Read(Path("errors.txt")), "bad,broken\n");
  // With "Rejected by SKIPIF" SKIPIF is not tested: its rows are like the others.
  EXPECT_EQ(Extract("skip.txt", false, kFilterOther | kFilterRejectedSkipIf), 4);
  EXPECT_EQ(Read(Path("skip.txt")), "1,one\n\x7F,two\n3,skp\n5,fiv\n");
  // Appending keeps the file's content.
  EXPECT_EQ(Extract("errors.txt", true, kFilterError), 1);
  EXPECT_EQ(Read(Path("errors.txt")), "bad,broken\nbad,broken\n");
  // -1 keeps a file that cannot be opened apart from an extraction that wrote 0 rows.
  EXPECT_EQ(Extract("no/such/folder.txt", false, kFilterOther), -1);
}

TEST_F(Access, ExtractionWithoutValueRulesWritesRowsAsRead) {
  ASSERT_TRUE(Open("RECORD {\n a * ,\n b 3 \\n\n}\nSKIPIF b == 'skp'\nTABLE t { x a }", kRows));
  EXPECT_EQ(Extract("x.txt", false, kFilterOther), 3);
  EXPECT_EQ(Read(Path("x.txt")), "1,one\nn,two\n5,fiv\n");
  CPointsRgnList some;
  // Both ends belong to the range, so rows 1 and 2 are taken.
  some.InsertRange(1, 2, 1, 0);
  EXPECT_EQ(m_Access.ExtractRows(some, Path("y.txt").c_str(), false, kFilterOther | kFilterRejectedSkipIf), 2);
  EXPECT_EQ(Read(Path("y.txt")), "n,two\n3,skp\n");
}

}  // namespace
