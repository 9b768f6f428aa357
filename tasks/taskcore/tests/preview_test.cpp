// The script result previews over the scripted driver: the grid's rows,
// states, cut values and row messages; the list variant; the dialog's
// title, status, refusal, placement and script window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mfc/standard/tests/griddriver.h"
#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

// Supplies the script in two forms with different texts, so a test can tell which one the script
// window shows. Both getters succeed, so a script that fails to start does so through the fake
// driver.
class PreviewSettings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "IMPORT";
    return true;
  }
  bool GetShownScript(CString& s) override {
    s = "IMPORT @data.txt {}";
    return true;
  }
  bool IsRecordSection() override { return record; }
  // Chooses the section named in the dialog's title: TABLE when false, RECORD when true.
  bool record = false;
};

// Counts only the reports of wrong use. Boxes with a message for the user, such as a row's error,
// are left out, so tests can check the two kinds apart.
int PreviewReports(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

std::string CellText(const CExCellGrid& grid, int row, int col) {
  const auto* cell = dynamic_cast<const CExTextCell*>(grid.GetCell(row, col));
  return cell != nullptr ? cell->GetText() : "<none>";
}

// The cell holds the picture of that bitmap resource.
bool ShowsBitmap(const CExCellGrid& grid, int row, UINT id) {
  const auto* cell = dynamic_cast<const CExBitmapCell*>(grid.GetCell(row, 0));
  if (cell == nullptr || cell->GetBitmap() == nullptr) return false;
  CBitmap expected;
  expected.LoadBitmap(GetTaskcoreInstance(), id);
  // The expected bitmap is loaded separately, so the pixels are compared and not the objects. A
  // resource that fails to load gives false instead of a match.
  return expected.Data() != nullptr && cell->GetBitmap()->Data()->pixels == expected.Data()->pixels;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    char tmpl[] = "/tmp/previewXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Registry data goes under the test's own folder. Tests therefore start without a stored
    // placement, and one of them can check that nothing was stored by looking for an empty folder.
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 600, 400), nullptr, 0));
    fake_.names = {"id", "name"};
    ASSERT_TRUE(InitTaskcore());
  }
  void TearDown() override {
    DoneTaskcore();
    // The hooks capture locals of the test by reference, so none may stay set once the test is
    // over.
    CDialog::SetModalHook(nullptr);
    host_.DestroyWindow();
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Creates the grid as a child of the host window. The false given to SetData postpones the
  // reading, so each test can set up the driver and call UpdateCtrl itself.
  void MakeGrid(CTYLDResultPreviewGridCtrl& grid) {
    ASSERT_TRUE(grid.Create(CRect(0, 0, 560, 360), &host_, 5));
    ASSERT_TRUE(grid.SetData(&settings_, false));
  }
  std::string dir_;
  GridHost host_;
  RecordingBoxes boxes_;
  FakeDriver fake_;
  PreviewSettings settings_;
};

TEST_F(PreviewTest, GridShowsTheRowsReadWithTheirStatesAndMessages) {
  const std::string v150(150, 'x'), v100(100, 'y');
  // Each row is a result code and its values. Code 0 is a row read, and 111 a rejected row after
  // which reading goes on; other tests use 108 for an error that ends the reading.
  fake_.rows = {{0, {"1", v150}}, {111, {"2", "b"}}, {0, {"3", v100}}};
  CTYLDResultPreviewGridCtrl grid;
  MakeGrid(grid);
  ASSERT_TRUE(grid.UpdateCtrl());
  EXPECT_TRUE(grid.IsStatusValid());
  // The rejected row is counted too, and it does not make the status invalid.
  EXPECT_EQ(grid.GetStatusStr(), "3 rows were loaded successfully.");
  // One heading row and ten data rows: the grid is sized by the maximum, 10 by default, and not by
  // the three rows read. The three columns are the state column and the two fields.
  EXPECT_EQ(grid.GetRowCount(), 11);
  EXPECT_EQ(grid.GetColCount(), 3);
  EXPECT_EQ(CellText(grid, 0, 0), "    ");
  EXPECT_EQ(CellText(grid, 0, 1), "id");
  EXPECT_EQ(CellText(grid, 0, 2), "name");
  EXPECT_TRUE(ShowsBitmap(grid, 1, IDB_TYLD_ROW_OK));
  EXPECT_TRUE(ShowsBitmap(grid, 2, IDB_TYLD_ROW_REJECTED));
  // The 150 characters are cut to 97 and three dots, 100 in all. The value of exactly 100 in row 3
  // stays whole.
  EXPECT_EQ(CellText(grid, 1, 2), std::string(97, 'x') + "...");
  EXPECT_EQ(CellText(grid, 2, 1), "");  // a rejected row's values are empty
  EXPECT_EQ(CellText(grid, 3, 2), v100);
  EXPECT_EQ(grid.GetCell(4, 0), nullptr);  // rows not read stay empty
  EXPECT_EQ(grid.GetCell(4, 1), nullptr);
  // The driver is closed once for the one run.
  EXPECT_EQ(fake_.doneCalls, 1);

  // A click on the rejected row's status cell explains it; a good row's
  // shows nothing; a click on a value shows nothing either.
  CRect cell;
  ASSERT_TRUE(grid.GetCellRect(1, 0, &cell));
  // Clicks are aimed at the middle of the cell, taken from its rectangle, so the test does not
  // depend on column widths.
  Click(grid, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  EXPECT_TRUE(boxes_.boxes.empty());
  ASSERT_TRUE(grid.GetCellRect(2, 0, &cell));
  Click(grid, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "ERROR 30115: input data mismatch");
  // The mask keeps the icon bits of the box type and leaves out the buttons.
  EXPECT_EQ(boxes_.boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
  ASSERT_TRUE(grid.GetCellRect(2, 1, &cell));
  Click(grid, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  EXPECT_EQ(boxes_.boxes.size(), 1u);

  // Tab leaves the grid.
  EXPECT_EQ(grid.SendMessage(WM_GETDLGCODE) & DLGC_WANTTAB, 0);
  // The arrow keys are still claimed by the grid, so the dialog does not use them to change the
  // focus.
  EXPECT_NE(grid.SendMessage(WM_GETDLGCODE) & DLGC_WANTARROWS, 0);
}

TEST_F(PreviewTest, GridKeepsTheRowsReadWhenReadingFails) {
  fake_.rows = {{0, {"1", "a"}}, {108, {"2", "b"}}, {0, {"3", "c"}}};
  CTYLDResultPreviewGridCtrl grid;
  MakeGrid(grid);
  // The maximum of 2 is set without an update, so the reading happens once, in the call below.
  ASSERT_TRUE(grid.SetSourceLineMaxCount(2, false));
  ASSERT_TRUE(grid.UpdateCtrl());
  EXPECT_FALSE(grid.IsStatusValid());
  EXPECT_EQ(grid.GetStatusStr(), "ERROR 30102: seek error on back scan");
  // The grid keeps its full size of one heading and two data rows. The first row read stays
  // visible, while the failed one has no cells, not even a state picture.
  EXPECT_EQ(grid.GetRowCount(), 3);
  EXPECT_EQ(CellText(grid, 1, 2), "a");
  EXPECT_EQ(grid.GetCell(2, 0), nullptr);

  // The maximum counts: two rows of three.
  fake_.rows = {{0, {"1", "a"}}, {0, {"2", "b"}}, {0, {"3", "c"}}};
  // The same grid is filled again, and the error of the run before must not remain in the status.
  ASSERT_TRUE(grid.UpdateCtrl());
  EXPECT_EQ(grid.GetStatusStr(), "2 rows were loaded successfully.");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PreviewTest, ValuesAreCutAtACharacterBoundary) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string(150, 'x'), std::string(97, 'x') + "..."},
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(101, 'x'), std::string(97, 'x') + "..."},
      {std::string(96, 'x') + e + e + std::string(10, 'x'), std::string(96, 'x') + e + "..."},
  };
  // Length is counted in characters, not bytes. The last case has 108 characters, so 97 are kept:
  // 96 times x and one two-byte character, 98 bytes in all. A cut after 97 bytes would split that
  // character.
  for (const Case& c : cases) EXPECT_EQ(TYLD_CutPreviewValue(c.in.c_str()).str(), c.out) << c.in.size();
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += e;  // 100 characters, 200 bytes
  // At 200 bytes but only 100 characters the text is within the limit and comes back unchanged.
  EXPECT_EQ(TYLD_CutPreviewValue(wide.c_str()).str(), wide);
}

TEST_F(PreviewTest, RefusalsAndAScriptThatDoesNotStart) {
  CTYLDResultPreviewGridCtrl grid;
  // A maximum of zero, null settings and an update without settings are each refused with one
  // report, three in all. The refused zero leaves the default maximum of 10 in place.
  EXPECT_FALSE(grid.SetSourceLineMaxCount(0, false));
  EXPECT_FALSE(grid.SetData(nullptr, false));
  EXPECT_FALSE(grid.UpdateCtrl());  // no settings, no window
  EXPECT_EQ(PreviewReports(boxes_), 3);
  EXPECT_EQ(grid.GetSourceLineMaxCount(), 10);

  MakeGrid(grid);
  // The script now fails when it starts. That is an ordinary error: its text becomes the status,
  // and the number of reports stays at 3.
  fake_.initCode = 103;
  fake_.errorText = "syntax error in line 2";
  EXPECT_FALSE(grid.UpdateCtrl());
  EXPECT_FALSE(grid.IsStatusValid());
  EXPECT_EQ(grid.GetStatusStr(), "syntax error in line 2");
  EXPECT_EQ(PreviewReports(boxes_), 3);

  // The dialog opens no window: a box with the reason, then Cancel.
  bool shown = false;
  // The hook runs when a dialog becomes modal, so shown stays false only if no window was opened.
  CDialog::SetModalHook([&](CDialog&) { shown = true; });
  CTYLDResultPreviewDlg dlg(&host_);
  EXPECT_FALSE(dlg.SetSourceLineMaxCount(0));
  EXPECT_FALSE(dlg.SetData(nullptr));
  EXPECT_EQ(PreviewReports(boxes_), 5);
  ASSERT_TRUE(dlg.SetData(&settings_));
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_FALSE(shown);
  // Five reports of wrong use, three from the grid and two from the dialog, and then the box with
  // the reason.
  ASSERT_EQ(boxes_.boxes.size(), 6u);
  EXPECT_EQ(boxes_.boxes.back().text,
            "Wasn't able to show Tyld script result preview.\nReason:\nsyntax error in line 2");
  EXPECT_EQ(boxes_.boxes.back().type & 0xF0u, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(PreviewTest, DialogShowsTheStatusAndKeepsItsPlacement) {
  // Stands in for the real time, so the timer steps below need no waiting.
  wintest::TestClock clock;
  fake_.rows = {{0, {"1", "a"}}, {111, {"2", "b"}}};
  const CRect moved(40, 50, 640, 450);
  // The first run opens at the default place and is moved before it ends. The second must open
  // where the first was left, and it also covers the other title.
  for (int run = 0; run < 2; ++run) {
    settings_.record = run == 1;
    CTYLDResultPreviewDlg dlg(&host_);
    // The path ends in a space and a backslash on purpose. Both are trimmed before the dialog adds
    // its own key, as the paths checked below show.
    dlg.SetRegistry("Software\\Corvane\\Import \\");
    ASSERT_TRUE(dlg.SetData(&settings_));
    CDialog::SetModalHook([&](CDialog&) {
      EXPECT_EQ(dlg.GetWindowText(), run == 0 ? "Tyld script result preview (TABLE section)"
                                              : "Tyld script result preview (RECORD section)");
      EXPECT_EQ(dlg.GetStatusCtrl().GetText(), "2 rows were loaded successfully.");
      // The icon marks a failed read only. A rejected row leaves the status valid, so it stays
      // hidden.
      EXPECT_FALSE(dlg.GetStatusIcon().IsWindowVisible());
      EXPECT_EQ(dlg.GetGridCtrl().GetDlgCtrlID(), 27196);
      CRect r;
      dlg.GetWindowRect(&r);
      EXPECT_EQ(r, run == 0 ? CRect(100, 100, 500, 500) : moved);
      // The structure starts zeroed, so the minimum size of 300 by 200 can only come from the
      // dialog.
      MINMAXINFO mmi{};
      dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      EXPECT_EQ(mmi.ptMinTrackSize, CPoint(300, 200));
      if (run == 0) {
        // The script window, and the button following its visibility one
        // timer tick later.
        dlg.GetScriptButton().Click();
        // The script window exists and is visible as soon as the button is clicked, with no timer
        // step in between.
        ASSERT_NE(dlg.GetScriptWnd(), nullptr);
        EXPECT_TRUE(dlg.GetScriptWnd()->IsWindowVisible());
        EXPECT_EQ(dlg.GetScriptWnd()->GetPreviewCtrl().GetText(), "IMPORT @data.txt {}");
        EXPECT_EQ(dlg.GetScriptWnd()->GetWindowText(), "TYLD-script...");
        // The shared fixed-pitch preview font.
        ASSERT_EQ(dlg.GetScriptWnd()->GetPreviewCtrl().GetFont(), GetPreviewFont());
        LOGFONT lf{};
        ASSERT_NE(GetPreviewFont()->GetLogFont(&lf), 0);
        EXPECT_STREQ(lf.lfFaceName, "Courier New");
        EXPECT_EQ(lf.lfHeight, 16);
        EXPECT_EQ(lf.lfPitchAndFamily, 0x31);
        EXPECT_EQ(dlg.GetScriptWnd()->GetPlacementPath(),
                  "Software\\Corvane\\Import\\TYLDResultPreview\\CStringPreviewDlg");
        // The button is unchecked by hand while the window is still visible. The next tick checks
        // it again, so it follows the window and not its own last state.
        dlg.GetScriptButton().SetCheck(BST_UNCHECKED);
        // Moving the clock forward makes the timer due; running the due timers and pumping the
        // messages then lets the dialog handle the tick.
        clock.now += 200;
        AfxRunDueTimers();
        AfxPumpMessages();
        EXPECT_EQ(dlg.GetScriptButton().GetCheck(), BST_CHECKED);
        dlg.GetScriptWnd()->CloseDlg();  // the user closes it
        clock.now += 200;
        AfxRunDueTimers();
        AfxPumpMessages();
        EXPECT_EQ(dlg.GetScriptButton().GetCheck(), BST_UNCHECKED);
        // Moved just before the end, because the place at closing is the one that is stored.
        dlg.MoveWindow(moved);
      }
      dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  CRegItem reg(HKEY_CURRENT_USER, "Software\\Corvane\\Import\\TYLDResultPreview");
  ASSERT_TRUE(reg.CreateKey(""));
  // The placement is stored as a whole CRect: four coordinates of four bytes each.
  EXPECT_EQ(reg.GetSize("rectWindow"), 16u);
  CRect stored;
  EXPECT_TRUE(reg.QueryValue("rectWindow", &stored));
  EXPECT_EQ(stored, moved);
  reg.CloseKey();
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PreviewTest, DialogWithAFailedReadShowsTheIconAndStoresNothingWithoutAPath) {
  // The second row fails the reading and carries no values, so the status is the error and the
  // icon appears.
  fake_.rows = {{0, {"1", "a"}}, {108, {}}};
  CTYLDResultPreviewDlg dlg(&host_);
  ASSERT_TRUE(dlg.SetData(&settings_));
  CDialog::SetModalHook([&](CDialog&) {
    EXPECT_TRUE(dlg.GetStatusIcon().IsWindowVisible());
    EXPECT_EQ(dlg.GetStatusCtrl().GetText(), "ERROR 30102: seek error on back scan");
    EXPECT_EQ(dlg.GetRegistryKey(), "");
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // No registry path was given, so closing the dialog must leave the folder that holds the
  // registry data empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PreviewTest, ListShowsFullTextsWithTheStateImages) {
  const std::string v150(150, 'x');
  fake_.rows = {{0, {"1", v150}}, {111, {"2", "b"}}, {0, {"3", "c"}}};
  CTYLDResultPreviewListCtrl list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 500, 300), &host_, 6));
  ASSERT_NE(list.GetImageList(LVSIL_SMALL), nullptr);
  EXPECT_EQ(list.GetImageList(LVSIL_SMALL)->GetImageCount(), 4);
  ASSERT_TRUE(list.SetData(&settings_, false));
  // The maximum was never set.
  EXPECT_FALSE(list.UpdateCtrl());
  // Unlike the grid, the list has no default maximum, so an update before one is set is reported
  // as wrong use and adds no rows.
  EXPECT_EQ(PreviewReports(boxes_), 1);
  EXPECT_EQ(list.GetItemCount(), 0);
  // The true asks for an update at once, so the status is there without a call of UpdateCtrl.
  ASSERT_TRUE(list.SetSourceLineMaxCount(10, true));
  EXPECT_EQ(list.GetStatusStr(), "3 rows were loaded successfully.");
  // Only the two fields are columns. The state is the image of the row's item and needs no column
  // of its own.
  ASSERT_EQ(list.GetColumnCount(), 2);
  LVCOLUMN col{};
  col.mask = LVCF_FMT | LVCF_TEXT;
  char heading[16] = {};
  // GetColumn copies the heading into this buffer, so both the pointer and the size must be set
  // before the call.
  col.pszText = heading;
  col.cchTextMax = sizeof heading;
  ASSERT_TRUE(list.GetColumn(1, &col));
  EXPECT_STREQ(heading, "name");
  EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  EXPECT_EQ(list.GetColumnWidth(1), list.GetStringWidth(v150.c_str()) + 12);  // sized to the contents
  ASSERT_EQ(list.GetItemCount(), 3);
  // The list keeps all 150 characters, where the grid would cut them.
  EXPECT_EQ(list.GetItemText(0, 1), v150.c_str());
  int images[3];
  for (int row = 0; row < 3; ++row) {
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ASSERT_TRUE(list.GetItem(&item));
    images[row] = item.iImage;
  }
  EXPECT_EQ(images[0], 0);
  // Image 3 marks the rejected row and image 0 the good ones.
  EXPECT_EQ(images[1], 3);
  EXPECT_EQ(images[2], 0);

  // A click on the rejected row's image explains it.
  CRect icon;
  ASSERT_TRUE(list.GetItemRect(1, &icon, LVIR_ICON));
  // A press and a release at the middle of the image make the click. The earlier report is still
  // in the boxes, so the explanation is the second one.
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2));
  list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2));
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text, "ERROR 30115: input data mismatch");

  // A script that does not start: its errors in a box at once.
  fake_.initCode = 103;
  fake_.errorText = "bad script";
  // The grid only keeps such an error as its status, while the list also shows it itself.
  EXPECT_FALSE(list.UpdateCtrl());
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_EQ(boxes_.boxes[2].text, "bad script");
  // Reset removes the columns as well.
  EXPECT_TRUE(list.Reset());
  EXPECT_EQ(list.GetColumnCount(), 0);
}

}  // namespace
