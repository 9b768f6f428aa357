// The data view's behaviour over a script file: the page and its texts,
// paging with the progress count and Escape, table and record modes,
// deletion and undo with the scroll position, editing, extraction.
#include <gtest/gtest.h>

#include <string>

#include "loadsim/ffedwnd.h"
#include "loadsim/tests/fixtures.h"

namespace {

class DataView : public LoadSimFolder {
 protected:
  // 100 rows "i,name"; every 10th row from 5 on has a bad second field
  // (longer than its three bytes), row 7's first field is "n" (NULLIF).
  void SetUp() override {
    LoadSimFolder::SetUp();
    std::string data;
    for (int i = 0; i < 100; ++i) {
      if (i == 7) data += "n,sev\n";
      else if (i % 10 == 5) data += std::to_string(i) + ",toolong\n";
      else data += std::to_string(i) + ",r" + std::to_string(i % 10) + "x\n";
    }
    Write("d.txt", data);
    Write("s.tyld", "IMPORT @" + Path("d.txt") +
                        " {\nRECORD {\n id * , NULLIF id == 'n'\n name 3 \\n\n}\nTABLE t { x id y LEFT(name, 2) }\n}");
  }
  bool Open(int32_t buffer = 4096) {
    int error = 0;
    return m_View.Open(Path("s.tyld"), m_Options, buffer, &error, nullptr);
  }
  FFDisplaySettings m_Options;
  CFFEdWnd m_View{8, 5};  // a page of 20 rows, 5 shown
};

TEST_F(DataView, ThePageShowsRowsWithTheirKindsAndTheStatusPanes) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(m_View.grid.size(), 21u);
  EXPECT_TRUE(m_View.HasRowsAfter());
  EXPECT_FALSE(m_View.HasRowsBefore());
  EXPECT_EQ(m_View.headers, (std::vector<std::string>{"", "id", "name"}));
  EXPECT_EQ(m_View.grid[1].cells, (std::vector<std::string>{"0", "0", "r0x"}));
  EXPECT_EQ(m_View.grid[8].cells[1], "<D_NULL>");
  // An error row: a red bar with only its number; the tooltip explains it.
  EXPECT_EQ(m_View.grid[6].kind, CFFEdWnd::kError);
  EXPECT_EQ(m_View.grid[6].cells, (std::vector<std::string>{"5", "", ""}));
  EXPECT_EQ(m_View.Tooltip(6, 2), "Input data mismatch at 6.");
  EXPECT_EQ(m_View.Tooltip(8, 1), "Affected by NULLIF.");
  EXPECT_EQ(m_View.pane[1], "Record");
  EXPECT_EQ(m_View.pane[2], "Row 0");
  m_View.ExtendSelection(3);
  EXPECT_EQ(m_View.pane[3], "Selected 0 : 2");
}

TEST_F(DataView, PagingTheEndAndEscape) {
  ASSERT_TRUE(Open());
  m_View.PageDown();
  EXPECT_EQ(m_View.pageStart, 15);
  EXPECT_EQ(m_View.topRow, 6);
  m_View.GoEnd();
  EXPECT_FALSE(m_View.HasRowsAfter());
  EXPECT_EQ(m_View.grid.back().visible, 99);
  EXPECT_EQ(m_View.pane[2], "Row 99");
  m_View.GoHome();
  EXPECT_EQ(m_View.pageStart, 0);
  EXPECT_TRUE(m_View.GoToRow(50));
  EXPECT_EQ(m_View.pageStart, 50);
  EXPECT_FALSE(m_View.GoToRow(-1));
  EXPECT_EQ(m_View.beeps, 1);
}

TEST_F(DataView, EndOnALargeReadCountsRowsAndEscapeStopsIt) {
  ASSERT_TRUE(Open(64));  // a few rows per buffer load
  std::vector<std::string> seen;
  int calls = 0;
  m_View.escapePressed = [&] {
    seen.push_back(m_View.pane[0]);
    return ++calls == 3;
  };
  m_View.pane[0] = "Ready";
  m_View.GoEnd();
  // The page after the stop reads on to its rows, asking again.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].rfind("Going through: ", 0), 0u);
  EXPECT_NE(seen[0], seen[2]);  // a growing count
  EXPECT_EQ(m_View.pane[0], "Ready");
  EXPECT_LT(m_View.grid.back().visible, 99);  // stopped before the end
  m_View.escapePressed = nullptr;
  m_View.GoEnd();
  EXPECT_EQ(m_View.grid.back().visible, 99);
}

TEST_F(DataView, TableAndRecordRebuildTheColumnsAndKeepThePageStart) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(m_View.GoToRow(30));
  FFDisplaySettings table = m_View.GetOptions();
  table.viewMode = 1;
  m_View.ApplyOptions(table);
  EXPECT_EQ(m_View.headers, (std::vector<std::string>{"", "x", "y"}));
  EXPECT_EQ(m_View.pageStart, 30);
  EXPECT_EQ(m_View.grid[1].cells, (std::vector<std::string>{"30", "30", "r0"}));
  EXPECT_EQ(m_View.pane[1], "Table");
  // A column computed without a source field cannot be edited.
  EXPECT_TRUE(m_View.CanEdit(1, 1));
  EXPECT_FALSE(m_View.CanEdit(1, 2));
}

TEST_F(DataView, UndoAfterDeletingBringsTheRowsAndTheScrollPositionBack) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(m_View.GoToRow(50));
  ASSERT_EQ(m_View.pageStart, 50);
  m_View.SelectRow(2);
  m_View.ExtendSelection(4);
  m_View.DeleteRows();
  EXPECT_EQ(m_View.grid[2].cells[1], "54");
  m_View.GoHome();
  m_View.Undo();
  EXPECT_EQ(m_View.pageStart, 50);
  EXPECT_EQ(m_View.grid[2].cells[1], "51");
  EXPECT_EQ(m_View.currentRow, 4);  // where the selection's end was
  m_View.Redo();  // back to the state undo left: the first page
  EXPECT_EQ(m_View.pageStart, 0);
  ASSERT_TRUE(m_View.GoToRow(50));
  EXPECT_EQ(m_View.grid[2].cells[1], "54");
  EXPECT_TRUE(m_View.CanUndoOrRedo());
}

TEST_F(DataView, EditingFieldsAndBadRecords) {
  ASSERT_TRUE(Open());
  // NULLIF changed row 7's id: not editable; its name is.
  EXPECT_FALSE(m_View.CanEdit(8, 1));
  EXPECT_TRUE(m_View.CanEdit(8, 2));
  m_View.SelectRow(2);
  m_View.SetCurrentColumn(2);
  m_View.ShowCell(2, 2);
  ASSERT_TRUE(m_View.BeginEdit());
  EXPECT_EQ(m_View.editText, "r1x");
  ASSERT_TRUE(m_View.CommitEdit("new"));
  EXPECT_EQ(m_View.grid[2].cells[2], "new");
  EXPECT_TRUE(m_View.editReadOnly);
  // Too long for its three bytes: refused, the stored text shown again.
  m_View.ShowCell(2, 2);
  ASSERT_TRUE(m_View.BeginEdit());
  EXPECT_FALSE(m_View.CommitEdit("toolong"));
  EXPECT_EQ(m_View.editText, "new");
  // Escape puts back the stored text.
  ASSERT_TRUE(m_View.BeginEdit());
  m_View.editText = "typed";
  m_View.CancelEdit();
  EXPECT_EQ(m_View.editText, "new");
  // An error row in record mode: the raw record, the bad byte selected.
  m_View.ShowCell(6, 1);
  EXPECT_EQ(m_View.editCol, -1);
  EXPECT_EQ(m_View.editText, "5,toolong\n");
  EXPECT_EQ(m_View.editSelStart, 4);
  EXPECT_EQ(m_View.editSelEnd, 5);
  ASSERT_TRUE(m_View.BeginEdit());
  ASSERT_TRUE(m_View.CommitEdit("5,ok!\n"));
  EXPECT_EQ(m_View.grid[6].kind, CFFEdWnd::kClean);
}

TEST_F(DataView, ExtractionReportsItsCountAndAFileThatCannotBeOpened) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(m_View.Extract(0, 9, Path("ten.txt"), false, kFilterOther), 9);  // row 5 is an error
  EXPECT_EQ(m_View.pane[0], "9 rows written");
  EXPECT_EQ(m_View.SaveData(Path("all.txt"), kFilterError), 10);
  EXPECT_EQ(Read(Path("all.txt")).substr(0, 10), "5,toolong\n");
  EXPECT_EQ(m_View.Extract(0, 1, Path("none/x.txt"), false, kFilterOther), -1);
  ASSERT_FALSE(m_Boxes.shown.empty());
  EXPECT_EQ(m_Boxes.shown.back().text, "Unable to open file \"" + Path("none/x.txt") + "\".");
  EXPECT_EQ(m_Boxes.shown.back().caption, "Extract To File");
}

TEST_F(DataView, AScriptThatCannotBeReadIsNamed) {
  int error = 0;
  EXPECT_FALSE(m_View.Open(Path("missing.tyld"), m_Options, 4096, &error, nullptr));
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, "Unable to open file " + Path("missing.tyld") + ".");
}

}  // namespace
