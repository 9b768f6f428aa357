// The program's window without a display: the command line's script in the
// grid with its rows' colours, the menu's enabling and choices, the
// toolbar, the accelerators, the editor's box and the close sequence.
#include <gtest/gtest.h>

#include <functional>

#include "loadsim/lsframe.h"
#include "loadsim/testing/frameinput.h"
#include "loadsim/tests/fixtures.h"

namespace {

class Frame : public LoadSimRegistryFolder {
 protected:
  void SetUp() override {
    LoadSimRegistryFolder::SetUp();
    AfxWinInit();
    Write("d.txt", "1,one\n2,skp\n3,thr\n");
    m_Script = Write("s.tyld", "IMPORT @" + Path("d.txt") +
                                   " {\nRECORD {\n a * ,\n b 3 \\n\n}\nSKIPIF b == 'skp'\nTABLE t { x a y b }\n}");
  }
  void Open(CMainFrame& f) {
    const char* argv[] = {"corvloadsim", m_Script.c_str()};
    ASSERT_TRUE(f.Create(700, 400, 2, argv));
  }
  static std::string Cell(CMainFrame& f, int row, int col) {
    const auto* c = dynamic_cast<const CExTextCell*>(f.Grid().GetCell(row, col));
    return c != nullptr ? c->GetText() : "<none>";
  }
  static COLORREF Colour(CMainFrame& f, int row) {
    const auto* c = dynamic_cast<const CExTextCell*>(f.Grid().GetCell(row, 1));
    return c != nullptr ? c->GetTXTColor() : 0xFFFFFFFFu;
  }
  static std::string Pane(CMainFrame& f, int i) { return f.StatusBar().Parts()[static_cast<size_t>(i)].text.str(); }
  void Key(CMainFrame& f, int key) { CWnd::AfxDispatchInput(&f, WM_KEYDOWN, static_cast<WPARAM>(key), 0); }
  std::string m_Script;
  ChoosingMenus m_Menus;
  HeldKeys m_Keys;
};

TEST_F(Frame, TheCommandLineScriptShowsItsRowsInTheGrid) {
  CMainFrame f;
  Open(f);
  CString caption;
  f.GetWindowText(caption);
  EXPECT_EQ(caption.str(), "Vorn Load Simulator - [" + m_Script + "]");
  ASSERT_EQ(f.Grid().GetRowCount(), 4);
  EXPECT_EQ(Cell(f, 1, 1), "1");
  EXPECT_EQ(Cell(f, 3, 2), "thr");
  EXPECT_EQ(Colour(f, 1), CLR_NONE);
  EXPECT_EQ(Colour(f, 2), CMainFrame::kRejectedColour);  // the SKIPIF row
  ASSERT_EQ(f.StatusBar().Parts().size(), 4u);
  EXPECT_EQ(Pane(f, 0), "Ready");
  EXPECT_EQ(Pane(f, 1), "Record");
  EXPECT_TRUE(f.Grid().IsWindowVisible());
  EXPECT_FALSE(f.TextBox().IsWindowVisible());
  // Nothing to undo yet; deleting the current row enables it.
  ASSERT_NE(f.ToolbarButton(ID_EDIT_UNDO), nullptr);
  EXPECT_FALSE(f.ToolbarButton(ID_EDIT_UNDO)->IsWindowEnabled());
  f.ToolbarButton(ID_DELETE)->Click();
  EXPECT_EQ(f.Grid().GetRowCount(), 3);
  EXPECT_TRUE(f.ToolbarButton(ID_EDIT_UNDO)->IsWindowEnabled());
}

TEST_F(Frame, MenusAskTheViewAndRunTheChosenCommand) {
  CMainFrame f;
  const char* argv[] = {"corvloadsim"};
  ASSERT_TRUE(f.Create(700, 400, 1, argv));
  f.ShowMenu(0);  // File, nothing open
  EXPECT_TRUE(m_Menus.greyed.count(ID_FILE_CLOSE));
  EXPECT_TRUE(m_Menus.greyed.count(ID_EXTRACT_TO));
  EXPECT_FALSE(m_Menus.greyed.count(ID_FILE_OPEN));
  EXPECT_FALSE(m_Menus.greyed.count(ID_APP_EXIT));
  EXPECT_EQ(f.Grid().GetRowCount(), 1);
  // The script opened once is in the recent files; its command opens it.
  f.View().pendingPath = m_Script;
  ASSERT_TRUE(f.RunCommand(ID_FILE_OPEN));
  ASSERT_TRUE(f.RunCommand(ID_FILE_CLOSE));
  EXPECT_EQ(f.Grid().GetRowCount(), 1);
  m_Menus.choose = 65535;
  f.ShowMenu(0);
  EXPECT_EQ(f.Grid().GetRowCount(), 4);
  // View > Table: the table's columns.
  m_Menus.choose = ID_VIEW_TABLE;
  f.ShowMenu(2);
  EXPECT_EQ(Pane(f, 1), "Table");
  EXPECT_EQ(Cell(f, 0, 1), "x");
  EXPECT_EQ(Cell(f, 0, 2), "y");
}

TEST_F(Frame, AcceleratorsFollowTheirModifiers) {
  CMainFrame f;
  Open(f);
  Key(f, 0x74);  // F5: the first rejected row
  CFFEdWnd* d = f.View().DataView();
  EXPECT_EQ(d->pageStart + d->currentRow - 1, 1);
  EXPECT_EQ(Pane(f, 2), "Row 1");
  RecordingHelp help;
  Key(f, VK_F1);  // the contents of the help file, owned by the window
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0].caller, f.GetSafeHwnd());
  EXPECT_EQ(help.shown[0].file, "corvloadsim.chm");
  EXPECT_EQ(help.shown[0].command, HH_DISPLAY_TOC);
  m_Keys.down = {VK_CONTROL};
  Key(f, 'E');  // Ctrl+E: the script in the editor's box
  EXPECT_EQ(f.View().shown, CChildView::kEditor);
  EXPECT_TRUE(f.TextBox().IsWindowVisible());
  CString text;
  f.TextBox().GetWindowText(text);
  EXPECT_EQ(text.str(), Read(m_Script));
  // What is typed in the box is what Save writes.
  f.TextBox().SetWindowText("IMPORT @x {}");
  Key(f, 'S');
  EXPECT_EQ(Read(m_Script), "IMPORT @x {}");
}

TEST_F(Frame, ClosingAsksAboutChangedRowsAndCancelKeepsTheWindow) {
  CMainFrame f;
  Open(f);
  f.RunCommand(ID_DELETE);
  m_Boxes.answer = IDCANCEL;
  f.SendMessage(WM_CLOSE);
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, "Save changes to d.txt?");
  EXPECT_FALSE(f.Closed());
  EXPECT_NE(f.GetSafeHwnd(), nullptr);
  m_Boxes.answer = IDNO;
  f.SendMessage(WM_CLOSE);
  EXPECT_TRUE(f.Closed());
  EXPECT_EQ(f.GetSafeHwnd(), nullptr);
  EXPECT_EQ(Read(Path("d.txt")), "1,one\n2,skp\n3,thr\n");
}

// A click on a row makes it the current row; a drag over two rows is the
// range Delete removes.
TEST_F(Frame, TheGridsSelectionIsTheRowsDeleteRemoves) {
  CMainFrame f;
  Open(f);
  auto press = [&](UINT message, int row) {
    CRect r;
    ASSERT_TRUE(f.Grid().GetCellRect(row, 1, &r));
    CWnd::AfxDispatchInput(&f.Grid(), message, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  };
  press(WM_LBUTTONDOWN, 3);
  press(WM_LBUTTONUP, 3);
  AfxPumpMessages();
  EXPECT_EQ(Pane(f, 2), "Row 2");
  press(WM_LBUTTONDOWN, 1);
  press(WM_MOUSEMOVE, 2);
  press(WM_LBUTTONUP, 2);
  AfxPumpMessages();
  EXPECT_EQ(Pane(f, 3), "Selected 0 : 1");
  ASSERT_TRUE(f.RunCommand(ID_DELETE));
  ASSERT_EQ(f.Grid().GetRowCount(), 2);
  EXPECT_EQ(Cell(f, 1, 2), "thr");
}

// The edit box above the grid: a click shows the cell, a double click
// makes it editable, Enter commits into the grid, Escape puts the text back.
TEST_F(Frame, TheCellEditBoxCommitsOnEnterAndCancelsOnEscape) {
  CMainFrame f;
  Open(f);
  CRect r;
  ASSERT_TRUE(f.Grid().GetCellRect(1, 2, &r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    CWnd::AfxDispatchInput(&f.Grid(), m, 0, at);
  AfxPumpMessages();
  CString text;
  f.CellEdit().GetWindowText(text);
  EXPECT_EQ(text.str(), "one");
  ASSERT_FALSE(f.CellEdit().GetStyle() & ES_READONLY);
  f.CellEdit().SetWindowText("uno");
  Key(f, VK_ESCAPE);  // the frame's keys reach the box only with its focus
  EXPECT_FALSE(f.CellEdit().GetStyle() & ES_READONLY);
  CWnd::AfxDispatchInput(&f.CellEdit(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Cell(f, 1, 2), "uno");
  EXPECT_TRUE(f.CellEdit().GetStyle() & ES_READONLY);
  EXPECT_TRUE(f.ToolbarButton(ID_EDIT_UNDO)->IsWindowEnabled());
  for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    CWnd::AfxDispatchInput(&f.Grid(), m, 0, at);
  AfxPumpMessages();
  f.CellEdit().SetWindowText("eins");
  CWnd::AfxDispatchInput(&f.CellEdit(), WM_KEYDOWN, VK_ESCAPE, 0);
  f.CellEdit().GetWindowText(text);
  EXPECT_EQ(text.str(), "uno");
  EXPECT_EQ(Cell(f, 1, 2), "uno");
}

// The text panes. Find: F3 finds the selection again and never goes round
// to the top; the find dialog searches from the selection's end.
TEST_F(Frame, FindInTheTextPaneStopsAtTheEnd) {
  CMainFrame f;
  Open(f);
  // The hexadecimal pane dumps the same bytes.
  ASSERT_TRUE(f.RunCommand(ID_VIEW_HEX));
  CString dump;
  f.TextBox().GetWindowText(dump);
  EXPECT_EQ(dump.str(),
            "00000000  31 2C 6F 6E 65 0A 32 2C 73 6B 70 0A 33 2C 74 68  1,one.2,skp.3,th\r\n"
            "00000010  72                                               r\r\n");
  ASSERT_TRUE(f.RunCommand(ID_VIEW_ASCII));
  int start = 0, end = 0;
  f.TextBox().SetSel(2, 5);  // "one"
  ASSERT_TRUE(f.RunCommand(ID_FIND_NEXT));
  f.TextBox().GetSel(start, end);
  EXPECT_EQ(start, 2);  // no second "one": the selection stays
  m_Keys.down = {VK_CONTROL};
  Key(f, 'F');
  ASSERT_NE(f.FindDialog(), nullptr);
  EXPECT_FALSE(f.FindDialog()->GetDlgItem(1056)->IsWindowVisible());  // no Up in the text view
  f.FindDialog()->GetDlgItem(1152)->SetWindowText(",");
  for (int expected : {7, 13, 13}) {  // the last comma stays: no round to the first
    f.FindDialog()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    f.TextBox().GetSel(start, end);
    EXPECT_EQ(start, expected);
  }
}

// The dialogs' windows, driven as the user would: each step sees one
// window as it opens, sets its controls and presses a button.
class FrameDialogs : public Frame {
 protected:
  void SetUp() override {
    Frame::SetUp();
    CDialog::SetModalHook([this](CDialog& d) {
      AfxPumpMessages();
      ASSERT_FALSE(m_Steps.empty()) << "an unexpected dialog";
      auto step = m_Steps.front();
      m_Steps.erase(m_Steps.begin());
      step(d);
    });
  }
  void TearDown() override {
    CDialog::SetModalHook(nullptr);
    EXPECT_TRUE(m_Steps.empty());
    Frame::TearDown();
  }
  static CButton& Button(CDialog& d, int id) { return *dynamic_cast<CButton*>(d.GetDlgItem(id)); }
  static std::string Text(CDialog& d, int id) {
    CString t;
    d.GetDlgItem(id)->GetWindowText(t);
    return t.str();
  }
  static void Press(CDialog& d, int id) { d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::vector<std::function<void(CDialog&)>> m_Steps;
};

TEST_F(FrameDialogs, GoToAndOptions) {
  CMainFrame f;
  Open(f);
  m_Steps.push_back([](CDialog& d) {
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(caption.str(), "Go To");
    EXPECT_EQ(Text(d, 1030), "0");
    d.GetDlgItem(1030)->SetWindowText("2");
    Press(d, IDOK);
  });
  ASSERT_TRUE(f.RunCommand(ID_GO_TO));
  EXPECT_EQ(Pane(f, 2), "Row 2");
  // A SKIPIF-only script: the other operations are off; NULLIF's box makes
  // the null text editable; Cancel changes nothing, OK keeps the choices.
  m_Steps.push_back([](CDialog& d) {
    EXPECT_TRUE(Button(d, 1012).IsWindowEnabled());
    EXPECT_EQ(Button(d, 1012).GetCheck(), BST_CHECKED);
    EXPECT_FALSE(Button(d, 1010).IsWindowEnabled());
    EXPECT_EQ(Button(d, 1073).GetCheck(), BST_CHECKED);  // Record
    Button(d, 1074).Click();                              // Table
    Button(d, 1019).Click();                              // leading blanks: Remove
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(f.RunCommand(ID_OPTIONS));
  EXPECT_EQ(f.View().display.settings.leadingBlanks, 0);
  m_Steps.push_back([](CDialog& d) {
    Button(d, 1074).Click();
    Button(d, 1019).Click();
    Button(d, 1017).Click();  // unprintable: Keep
    Press(d, IDOK);
  });
  ASSERT_TRUE(f.RunCommand(ID_OPTIONS));
  EXPECT_EQ(f.View().display.settings.leadingBlanks, 1);
  EXPECT_EQ(f.View().display.settings.unprintable, 0);
  EXPECT_EQ(f.View().Settings().defaultViewMode, 1);
}

TEST_F(FrameDialogs, SaveDataAsRefusesAnEmptyPathAndWritesTheFilteredRows) {
  CMainFrame f;
  Open(f);
  const std::string out = Path("out.txt");
  m_Steps.push_back([&](CDialog& d) {
    EXPECT_EQ(Button(d, 1061).GetCheck(), BST_CHECKED);    // Other
    EXPECT_EQ(Button(d, 1058).GetCheck(), BST_UNCHECKED);  // Error
    EXPECT_FALSE(Button(d, 1064).IsWindowEnabled());       // PICTURE: not in the script
    EXPECT_FALSE(Button(d, 1064).GetStyle() & WS_TABSTOP);
    Press(d, IDOK);  // no path yet
    EXPECT_FALSE(d.IsModalEnded());
    d.GetDlgItem(1056)->SetWindowText(out.c_str());
    Button(d, 1060).Click();  // without the rows SKIPIF rejects
    Press(d, IDOK);
  });
  ASSERT_TRUE(f.RunCommand(ID_SAVE_DATA_AS));
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, "Invalid file path.");
  EXPECT_EQ(Read(out), "1,one\n3,thr\n");
}

// Extract To with a selected range: From and To are off until Selected is
// cleared; a typed existing file asks before it is replaced, No keeps the
// dialog open.
TEST_F(FrameDialogs, ExtractToTakesTheSelectionOrTheTypedRange) {
  CMainFrame f;
  Open(f);
  f.View().DataView()->SelectRow(1);
  f.View().DataView()->ExtendSelection(2);
  const std::string out = Write("out.txt", "old\n");
  m_Steps.push_back([&](CDialog& d) {
    EXPECT_EQ(Button(d, 1053).GetCheck(), BST_CHECKED);
    EXPECT_FALSE(d.GetDlgItem(1048)->IsWindowEnabled());
    d.GetDlgItem(1056)->SetWindowText(out.c_str());
    Press(d, IDOK);  // the replace question: No
    EXPECT_FALSE(d.IsModalEnded());
    Button(d, 1053).Click();
    EXPECT_TRUE(d.GetDlgItem(1048)->IsWindowEnabled());
    d.GetDlgItem(1048)->SetWindowText("2");
    d.GetDlgItem(1047)->SetWindowText("-1");
    Button(d, 1065).Click();  // append
    Press(d, IDOK);
  });
  m_Boxes.answer = IDNO;
  ASSERT_TRUE(f.RunCommand(ID_EXTRACT_TO));
  ASSERT_EQ(m_Boxes.shown.size(), 1u);
  EXPECT_EQ(m_Boxes.shown[0].text, out + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(Read(out), "old\n3,thr\n");
  EXPECT_EQ(f.View().lastExtractFrom, 2);
  EXPECT_EQ(Pane(f, 0), "1 rows written");
}

// Two kinds of rejection: First Rejected asks which through its window;
// Cancel keeps the kinds chosen last.
TEST_F(FrameDialogs, RejectedByChoosesTheKindsFirstRejectedLooksFor) {
  Write("p.txt", "1,123\n2,skp\n");
  const std::string script = Write("p.tyld", "IMPORT @" + Path("p.txt") +
                                                 " {\nRECORD {\n a * ,\n b 3 \\n PIC \"999\"\n}\nSKIPIF b == 'skp'\n"
                                                 "TABLE t { x a y b }\n}");
  CMainFrame f;
  const char* argv[] = {"corvloadsim", script.c_str()};
  ASSERT_TRUE(f.Create(700, 400, 2, argv));
  ASSERT_EQ(f.View().shown, CChildView::kData) << (m_Boxes.shown.empty() ? "" : m_Boxes.shown[0].text);
  m_Steps.push_back([](CDialog& d) {
    EXPECT_EQ(Button(d, 1024).GetCheck(), BST_CHECKED);
    EXPECT_EQ(Button(d, 1025).GetCheck(), BST_CHECKED);
    Button(d, 1024).Click();  // PICTURE only
    Press(d, IDOK);
  });
  ASSERT_TRUE(f.RunCommand(ID_FIRST_REJECTED));
  EXPECT_EQ(f.View().lastRejectedMask, 8);
  m_Steps.push_back([](CDialog& d) { Press(d, IDCANCEL); });
  EXPECT_FALSE(f.RunCommand(ID_FIRST_REJECTED));
  EXPECT_EQ(f.View().lastRejectedMask, 8);
}

}  // namespace
