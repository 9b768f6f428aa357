// The main view's commands over real scripts: opening, the editor's
// template and saves, the close sequence's questions, modes, the rejected
// search's mask, the text pane's content, and the enabling rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "loadsim/childview.h"
#include "loadsim/tests/fixtures.h"

namespace {

// Sends CChildView the command ids a menu would send and checks which pane is shown, the caption
// and what is enabled. No real dialog opens: pendingPath carries the file to open, the run...
// hooks act for dialogs, and m_Boxes.answer replies to questions. The answer must therefore be set
// before the command that asks.
class MainView : public LoadSimRegistryFolder {
 protected:
  void SetUp() override {
    LoadSimRegistryFolder::SetUp();
    // Three rows, of which only row 1, "2,skp", meets the SKIPIF rule.
    Write("d.txt", "1,one\n2,skp\n3,thr\n");
    m_Script = Write("s.tyld", "IMPORT @" + Path("d.txt") +
                                   " {\nRECORD {\n a * ,\n b 3 \\n\n}\nSKIPIF b == 'skp'\nTABLE t { x a y b }\n}");
  }
  // The path has to be in place before the command runs, since the command itself carries none.
  bool OpenScript(CChildView& v, const std::string& path) {
    v.pendingPath = path;
    return v.OnCommand(ID_FILE_OPEN);
  }
  std::string m_Script;
};

TEST_F(MainView, OpeningShowsTheDataAndRemembersTheScript) {
  CChildView v(8, 5);
  EXPECT_FALSE(v.IsEnabled(ID_FILE_CLOSE));
  ASSERT_TRUE(OpenScript(v, m_Script));
  EXPECT_EQ(v.shown, CChildView::kData);
  EXPECT_EQ(v.caption, "Vorn Load Simulator - [" + m_Script + "]");
  EXPECT_EQ(v.Settings().recent[0].path, m_Script);
  EXPECT_TRUE(v.IsEnabled(ID_EXTRACT_TO));
  EXPECT_TRUE(v.IsRadio(ID_VIEW_RECORD));
  // Next Rejected waits for a First Rejected; a SKIPIF-only script searches
  // at once with mask 1.
  EXPECT_FALSE(v.IsEnabled(ID_NEXT_REJECTED));
  // The hook fails the test if the view asks for a kind although only one is possible.
  v.runRejectedDialog = [](CFindRejMaskDlg&) {
    ADD_FAILURE() << "no dialog for one kind";
    return false;
  };
  ASSERT_TRUE(v.OnCommand(ID_FIRST_REJECTED));
  EXPECT_EQ(v.lastRejectedMask, 1);
  // Grid row 0 holds the headers, so a data row is pageStart + currentRow - 1. The sum is 1
  // whether the search stayed on page 0 with grid row 2 or moved the page to 1 with grid row 1.
  EXPECT_EQ(v.DataView()->pageStart + v.DataView()->currentRow - 1, 1);
  EXPECT_TRUE(v.IsEnabled(ID_NEXT_REJECTED));
  // Table mode: extraction is off.
  ASSERT_TRUE(v.OnCommand(ID_VIEW_TABLE));
  EXPECT_FALSE(v.IsEnabled(ID_EXTRACT_TO));
  EXPECT_FALSE(v.IsEnabled(ID_SAVE_DATA_AS));
  EXPECT_EQ(v.statusPane[1], "Table");
  // The text pane shows the read buffer up to its last line feed.
  ASSERT_TRUE(v.OnCommand(ID_VIEW_ASCII));
  EXPECT_EQ(v.asciiText, "1,one\n2,skp\n3,thr");
  EXPECT_EQ(v.caption, "Vorn Load Simulator - [" + Path("d.txt") + "]");
  EXPECT_EQ(v.statusPane[1], "ASCII");
}

TEST_F(MainView, AScriptWhoseDataCannotBeReadOpensInTheEditor) {
  const std::string broken = Write("b.tyld", "IMPORT @nowhere { RECORD { a * \\n }");
  CChildView v(8, 5);
  // True here means that the command did its work, not that data was read; shown tells which pane
  // came up.
  ASSERT_TRUE(OpenScript(v, broken));
  EXPECT_EQ(v.shown, CChildView::kEditor);
  ASSERT_NE(v.Editor(), nullptr);
  EXPECT_EQ(v.Editor()->text, "IMPORT @nowhere { RECORD { a * \\n }");
  EXPECT_FALSE(m_Boxes.shown.empty());  // the script's own message
}

TEST_F(MainView, NewAsksOnlyForUnsavedRowEditsAndCancelKeepsEverything) {
  CChildView v(8, 5);
  ASSERT_TRUE(OpenScript(v, m_Script));
  // Deleting a row is what makes the data unsaved; without it, New would have nothing to ask.
  v.DataView()->SelectRow(1);
  v.DataView()->DeleteRows();
  m_Boxes.answer = IDCANCEL;
  EXPECT_FALSE(v.OnCommand(ID_FILE_NEW));
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, "Save changes to d.txt?");
  EXPECT_EQ(v.shown, CChildView::kData);
  // No drops the deletion and lets New go on, where Cancel made the command return false.
  m_Boxes.answer = IDNO;
  ASSERT_TRUE(v.OnCommand(ID_FILE_NEW));
  EXPECT_EQ(v.shown, CChildView::kEditor);
  EXPECT_EQ(v.Editor()->text, CChildView::kTemplate);
  EXPECT_EQ(v.caption, "Vorn Load Simulator - [New Tyld Document.tyld]");
  // New again with only the editor: the template, no question.
  v.Editor()->text = "changed";
  // Clears the earlier questions so that an empty list proves no new one was asked.
  m_Boxes.shown.clear();
  ASSERT_TRUE(v.OnCommand(ID_FILE_NEW));
  EXPECT_TRUE(m_Boxes.shown.empty());
  EXPECT_EQ(v.Editor()->text, CChildView::kTemplate);
}

TEST_F(MainView, TableAfterSavingTheScriptReadsTheDataWithTheSavedScript) {
  CChildView v(8, 5);
  ASSERT_TRUE(OpenScript(v, m_Script));
  ASSERT_TRUE(v.OnCommand(ID_SPEC_FILE));
  EXPECT_EQ(v.shown, CChildView::kEditor);
  EXPECT_EQ(v.statusPane[1], "Spec File");
  // A reference to the editor's own text, so the replacement below is an edit there: it adds a
  // third column z, taken from field a.
  std::string& text = v.Editor()->text;
  text.replace(text.find("y b"), 3, "y b z a");
  ASSERT_TRUE(v.OnCommand(ID_FILE_SAVE_SCRIPT));
  ASSERT_TRUE(v.OnCommand(ID_VIEW_TABLE));
  EXPECT_EQ(v.shown, CChildView::kData);
  EXPECT_EQ(v.DataView()->headers, (std::vector<std::string>{"", "x", "y", "z"}));
  EXPECT_EQ(v.Editor()->saved, 0);
}

TEST_F(MainView, SaveDataOnCloseAndRecentFiles) {
  CChildView v(8, 5);
  ASSERT_TRUE(OpenScript(v, m_Script));
  v.DataView()->SelectRow(3);
  v.DataView()->DeleteRows();
  m_Boxes.answer = IDYES;
  // Runs the dialog's own OnOK after filling in the path, so its checks and its filter still take
  // part in the save.
  v.runSaveDataDialog = [&](CSaveToDlg& d) {
    d.path = Path("kept.txt");
    return d.OnOK();
  };
  ASSERT_TRUE(v.OnCommand(ID_FILE_CLOSE));
  // The dialog starts with "Rejected by SKIPIF" checked; the deleted row is gone.
  EXPECT_EQ(Read(Path("kept.txt")), "1,one\n2,skp\n");
  EXPECT_EQ(v.shown, CChildView::kNone);
  EXPECT_EQ(v.caption, "Vorn Load Simulator");
  // The list's first entry got number 65535 when the script was opened.
  ASSERT_TRUE(v.OnCommand(65535));  // the first recent file
  EXPECT_EQ(v.shown, CChildView::kData);
  // 32811 belongs to a second entry, and the list holds just one.
  EXPECT_FALSE(v.IsEnabled(32811));
}

TEST_F(MainView, TheCommandLineOpensOneScriptAndAReloadReadsItAgain) {
  CChildView v(8, 5);
  const char* three[] = {"corvloadsim", m_Script.c_str(), "extra"};
  // A second argument after the program's name makes the call refuse and leave the view empty.
  EXPECT_FALSE(v.OpenFromCommandLine(3, three));
  EXPECT_EQ(v.shown, CChildView::kNone);
  const char* two[] = {"corvloadsim", m_Script.c_str()};
  ASSERT_TRUE(v.OpenFromCommandLine(2, two));
  EXPECT_EQ(v.shown, CChildView::kData);
  Write("d.txt", "9,new\n");
  ASSERT_TRUE(v.Reload());
  // Cell 0 is the row number, so cell 1 is field a of the first row.
  EXPECT_EQ(v.DataView()->grid[1].cells[1], "9");
}

}  // namespace
