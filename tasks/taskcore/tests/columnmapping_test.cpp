// The column mapping dialog and its pages headless: the table page's
// commands on the data alone, then the dialog run modally over the mapping
// double with the test in place of the user and of the 200 ms clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mfc/standard/tests/griddriver.h"
#include "platform/win/testing/testclock.h"
#include "tasks/taskcore/testing/fakedriver.h"
#include "tasks/taskcore/testing/mappingdata.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

using S = CColumnMappingData;

// Takes the place of the application's help service while it lives and collects the requested
// topics. The constructor keeps the service it replaced and the destructor puts it back, so nested
// instances must end in reverse order.
class MappingHelp final : public CHtmlHelpServiceA {
 public:
  MappingHelp() { m_prev = AfxSetHtmlHelpService(this); }
  ~MappingHelp() { AfxSetHtmlHelpService(m_prev); }
  // Only HH_HELP_CONTEXT carries a topic number in data. Other commands are answered with true and
  // leave no record.
  bool Show(HWND, const char*, UINT command, DWORD_PTR data) override {
    if (command == HH_HELP_CONTEXT) topics.push_back(static_cast<DWORD>(data));
    return true;
  }
  std::vector<DWORD> topics;

 private:
  CHtmlHelpServiceA* m_prev;
};

std::vector<std::string> Names(const CColumnArray& columns) {
  std::vector<std::string> v;
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) v.push_back(columns[i].m_strName.str());
  return v;
}

CColumnInfoWAlias SourceColumn(const char* name) {
  CColumnInfo c;
  c.m_strName = name;
  c.m_nSQLType = 12;
  c.m_nPrecision = 20;
  return CColumnInfoWAlias(c);
}

// The tab set depends on two answers: a missing destination table adds the DDL tab, and SQL
// support adds the SQL tab. A tab's position and its page ID are independent, as SQL Script stands
// second with ID 3.
TEST(ColumnMappingTabs, FollowTheDataAnswers) {
  struct Case {
    bool destExists, sql;
    std::vector<std::pair<std::string, int>> tabs;
  };
  const Case cases[] = {
      {true, false, {{"Column Mapping", 0}, {"Tyld Script", 1}, {"Result Preview", 4}}},
      {true, true, {{"Column Mapping", 0}, {"SQL Script", 3}, {"Tyld Script", 1}, {"Result Preview", 4}}},
      {false, false, {{"Column Mapping", 0}, {"DDL Script", 2}, {"Tyld Script", 1}, {"Result Preview", 4}}},
      {false, true,
       {{"Column Mapping", 0}, {"SQL Script", 3}, {"DDL Script", 2}, {"Tyld Script", 1}, {"Result Preview", 4}}},
  };
  for (const Case& c : cases) {
    MappingDataDouble data;
    data.destExists = c.destExists;
    data.sqlSupported = c.sql;
    std::vector<std::pair<std::string, int>> got;
    for (const CColumnMappingTab& t : GetColumnMappingTabs(data)) got.emplace_back(t.m_pszText, t.m_nPageID);
    EXPECT_EQ(got, c.tabs) << c.destExists << c.sql;
  }
}

// --- the table page's commands on the data ------------------------------------------

class TablePage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(page_.SetData(&data_)); }
  // Declared first so that it is in place while the data and the page are built and outlives both.
  // page_ comes after data_ because it works on that object and must be destroyed before it.
  RecordingBoxes boxes_;
  MappingDataDouble data_;
  CColumnMappingTableDlg page_;
};

TEST_F(TablePage, AddTakesTheLowestFreeSourceOrMakesADefaultColumn) {
  // Every source used: no source, "Column<count + 1>".
  EXPECT_EQ(page_.FindFreeSourceColumn(), -1);
  // The return value is the index of the new relation: three exist, so it is 3. Its pair is {-1,
  // 3}, where -1 means no source.
  EXPECT_EQ(page_.AddColumn(), 3);
  EXPECT_EQ(RelatePairs(data_.relates).back(), std::make_pair(-1, 3));
  EXPECT_EQ(Names(data_.dest.m_arrColumns), (std::vector<std::string>{"A", "B", "C", "Column4"}));
  EXPECT_FALSE(data_.relates[3].m_bWarningAccepted);
  EXPECT_TRUE(data_.relates[3].m_strExpression.IsEmpty());
  // The new relation's status entry is there and not computed.
  data_.statusCalls = 0;
  S::EColumnRelateStatus status = S::crsNotComputed;
  // Reading through the cache computes the missing entry: the relation has neither source nor
  // expression, so the double answers crsInvalid, the call returns false and one status call is
  // counted.
  EXPECT_FALSE(data_.GetColumnRelateStatusCached(3, &status, nullptr));
  EXPECT_EQ(status, S::crsInvalid);
  EXPECT_EQ(data_.statusCalls, 1);

  // Sources 0 and 2 of four used: the new relation takes source 1 and a
  // copy of it as its column.
  MappingDataDouble four;
  four.source.m_arrColumns.Add(SourceColumn("D"));
  four.relates.RemoveAll();
  four.relates.Add(CColumnRelate(0, 0));
  four.relates.Add(CColumnRelate(2, 1));
  // Dropping B leaves the destination columns A and C, which match the two relations just added.
  // Relation k must belong to column k before the page gets the data.
  four.dest.m_arrColumns.RemoveAt(1);
  // The relations were replaced after the constructor's Init, so it runs again before the page
  // takes the data.
  four.Init();
  CColumnMappingTableDlg page;
  ASSERT_TRUE(page.SetData(&four));
  EXPECT_EQ(page.FindFreeSourceColumn(), 1);
  EXPECT_EQ(page.AddColumn(), 2);
  EXPECT_EQ(RelatePairs(four.relates), (std::vector<std::pair<int, int>>{{0, 0}, {2, 1}, {1, 2}}));
  EXPECT_EQ(four.dest.m_arrColumns[2].m_strName, "B");
  EXPECT_EQ(four.dest.m_arrColumns[2].m_nSQLType, 4);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Deleting relation 1 from (0,0), (1,1), (2,2) leaves (0,0), (2,2), and the last pair becomes
// (2,1) because its column C moves up. Sources keep their numbers; only destinations shift.
TEST_F(TablePage, DeleteRenumbersSoThatRelationKKeepsColumnK) {
  EXPECT_FALSE(page_.CanDelete(-1));
  EXPECT_FALSE(page_.CanDelete(3));
  ASSERT_TRUE(page_.DeleteColumn(1));
  EXPECT_EQ(RelatePairs(data_.relates), (std::vector<std::pair<int, int>>{{0, 0}, {2, 1}}));
  EXPECT_EQ(Names(data_.dest.m_arrColumns), (std::vector<std::string>{"A", "C"}));
  ASSERT_TRUE(page_.DeleteColumn(0));
  EXPECT_EQ(RelatePairs(data_.relates), (std::vector<std::pair<int, int>>{{2, 0}}));
  // One relation always remains.
  EXPECT_FALSE(page_.CanDelete(0));
  EXPECT_FALSE(page_.DeleteColumn(0));
  EXPECT_EQ(data_.relates.GetSize(), 1);
  EXPECT_EQ(data_.dest.m_arrColumns.GetSize(), 1);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(TablePage, GetInfoFromSourceCopiesTheTypeOnlyWithASource) {
  // The reference stays usable because this test neither adds nor removes destination columns.
  // Type, precision and name are all altered first, so the checks show that the first two are
  // restored and the name is left alone.
  CColumnInfo& b = data_.dest.m_arrColumns.ElementAt(1);
  b.m_nSQLType = 1;
  b.m_nPrecision = 99;
  b.m_strName = "Renamed";
  ASSERT_TRUE(page_.CanGetInfoFromSource(1));
  ASSERT_TRUE(page_.GetInfoFromSource(1));
  EXPECT_EQ(b.m_nSQLType, 4);
  EXPECT_EQ(b.m_nPrecision, 10);
  EXPECT_EQ(b.m_strName, "Renamed");
  data_.relates.ElementAt(2).m_nSource = -1;
  EXPECT_FALSE(page_.CanGetInfoFromSource(2));
  EXPECT_FALSE(page_.GetInfoFromSource(2));
  EXPECT_EQ(page_.DescribeSource(2), "<ignore>");
  EXPECT_EQ(page_.DescribeSource(0), "A(10)");
}

TEST_F(TablePage, AnExistingTableRefusesEveryCommand) {
  data_.destExists = true;
  // The answer changed after SetUp had handed the data over, so the page is given it again before
  // it is asked.
  ASSERT_TRUE(page_.SetData(&data_));
  EXPECT_FALSE(page_.IsEditable());
  EXPECT_FALSE(page_.CanAdd());
  EXPECT_EQ(page_.AddColumn(), -1);
  EXPECT_FALSE(page_.DeleteColumn(1));
  EXPECT_FALSE(page_.GetInfoFromSource(1));
  EXPECT_EQ(data_.relates.GetSize(), 3);
  EXPECT_EQ(data_.dest.m_arrColumns.GetSize(), 3);
  // Refused commands report through their return values, -1 or false, and show no box. Only the
  // null data below brings one up.
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_FALSE(page_.SetData(nullptr));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "INTERNAL ERROR");
}

// --- the dialog ---------------------------------------------------------------------------

class MappingDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    fake_.names = {"id", "name"};
    fake_.rows = {{0, {"1", "a"}}, {0, {"2", "b"}}, {0, {"3", "c"}}};
  }
  // The hook is static and its lambda refers to locals of the test. It must not survive the test,
  // even one that sets a hook itself and does not clear it.
  void TearDown() override { CDialog::SetModalHook(nullptr); }
  // Runs the dialog modally with `drive` in place of the user; a dialog
  // still open afterwards is cancelled.
  INT_PTR Run(std::function<void(CColumnMappingsDlg&)> drive, const char* folder = "Software\\Corvane\\MappingTest") {
    // Each run has a new dialog, so only the fixture's data, the registry and kept_ carry anything
    // over to the next one.
    CColumnMappingsDlg dlg;
    // EXPECT instead of ASSERT because Run returns a value, and the fatal assertions need a
    // function returning void.
    EXPECT_TRUE(dlg.SetData(&data_));
    dlg.SetRegistry(folder);
    CDialog::SetModalHook([&](CDialog&) {
      // Messages posted while the dialog opened are delivered first, so that drive starts from a
      // settled dialog.
      AfxPumpMessages();
      drive(dlg);
      if (!dlg.IsModalEnded()) dlg.EndDialog(IDCANCEL);
    });
    const INT_PTR result = dlg.DoModal();
    CDialog::SetModalHook(nullptr);
    // Read after DoModal, since the dialog stores its placement when it closes.
    kept_ = dlg.GetWindowRectKept();
    return result;
  }
  // One full period of the dialog's check timer. A test that looks just before the tick splits it
  // into 199 and 1.
  void Tick() { clock_.Advance(200, 200); }
  // The window must be a button, as the cast is unchecked. Pumping afterwards lets work that the
  // click posted finish before the test looks.
  static void Press(CWnd& button) {
    static_cast<CButton&>(button).Click();
    AfxPumpMessages();
  }
  static void Press(CWnd& parent, UINT id) { Press(*parent.GetDlgItem(static_cast<int>(id))); }
  static std::vector<std::string> TabTexts(CColumnMappingsDlg& d) {
    std::vector<std::string> v;
    for (int i = 0; i < d.GetTabCtrl().GetItemCount(); ++i) v.push_back(d.GetTabCtrl().GetItemText(i).str());
    return v;
  }
  // Clicks the middle of the tab instead of setting the selection, because a tab control sends no
  // change notification for a selection set by message and the dialog would not switch pages.
  static void SelectTab(CColumnMappingsDlg& d, const char* text) {
    CTabCtrl& tab = d.GetTabCtrl();
    for (int i = 0; i < tab.GetItemCount(); ++i) {
      if (tab.GetItemText(i) != text) continue;
      CRect r;
      ASSERT_TRUE(tab.GetItemRect(i, &r));
      Click(tab, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      AfxPumpMessages();
      return;
    }
    ADD_FAILURE() << "no tab " << text;
  }
  // An edit of relation `index` as the grid makes one: the cached status
  // cleared and the change posted.
  void Edit(CColumnMappingsDlg& d, int index, int source) {
    data_.relates.ElementAt(index).m_nSource = source;
    data_.UpdateColumnRelateStatus(index);
    d.GetTablePage()->PostMessage(WM_COLUMNMAPPING_CHANGED);
    AfxPumpMessages();
  }
  // Leaves out the boxes of internal errors, so a test that provokes a failure can count just the
  // messages meant for the user.
  std::vector<RecordedBox> UserBoxes() const {
    std::vector<RecordedBox> v;
    for (const RecordedBox& b : boxes_.boxes)
      if (b.text != "INTERNAL ERROR") v.push_back(b);
    return v;
  }

  // Members are built from the top down and destroyed from the bottom up: registry, library start
  // and box recorder are ready before the driver and the data, and go after them.
  TempRegistry registry_;
  TaskcoreStarted started_;
  RecordingBoxes boxes_;
  wintest::TestClock clock_{10000};
  FakeDriver fake_;
  MappingDataDouble data_;
  CRect kept_;
};

TEST_F(MappingDialog, TabsCarryTheirPagesAndEveryPageIsMade) {
  data_.sqlSupported = true;
  Run([&](CColumnMappingsDlg& d) {
    EXPECT_EQ(TabTexts(d),
              (std::vector<std::string>{"Column Mapping", "SQL Script", "DDL Script", "Tyld Script", "Result Preview"}));
    // Page IDs in tab order, which is not numeric order. Each tab carries its page's ID in lParam,
    // so the dialog can find the page whatever tabs are left out.
    const int ids[] = {0, 3, 2, 1, 4};
    for (int i = 0; i < 5; ++i) {
      TCITEMA item{};
      item.mask = TCIF_PARAM;
      ASSERT_TRUE(d.GetTabCtrl().SendMessage(TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
      EXPECT_EQ(item.lParam, ids[i]);
    }
    EXPECT_EQ(d.GetDlgItem(27184)->GetWindowText(), "orders.txt");
    EXPECT_EQ(d.GetDlgItem(27165)->GetWindowText(), "PUBLIC.ORDERS");
    EXPECT_EQ(d.GetCurrentPageID(), 0);
    EXPECT_TRUE(d.GetTablePage()->IsWindowVisible());
    SelectTab(d, "Tyld Script");
    EXPECT_EQ(d.GetCurrentPageID(), 1);
    EXPECT_TRUE(d.GetTYLDScriptPage()->IsWindowVisible());
    EXPECT_FALSE(d.GetTablePage()->IsWindowVisible());
    // Help anywhere is the dialog's topic.
    MappingHelp help;
    Press(d, IDHELP);
    // The command is sent to a page, not to the dialog, and must still end at the dialog's own
    // topic. That gives the second of the two equal entries.
    d.GetTYLDScriptPage()->SendMessage(WM_COMMAND, IDHELP);
    AfxPumpMessages();
    EXPECT_EQ(help.topics, (std::vector<DWORD>{12, 12}));
  });
  // An existing table has no DDL tab, but the page is made all the same.
  data_.destExists = true;
  data_.sqlSupported = false;
  Run([&](CColumnMappingsDlg& d) {
    EXPECT_EQ(TabTexts(d), (std::vector<std::string>{"Column Mapping", "Tyld Script", "Result Preview"}));
    for (CWnd* page : {static_cast<CWnd*>(d.GetTablePage()), static_cast<CWnd*>(d.GetTYLDScriptPage()),
                       static_cast<CWnd*>(d.GetSQLPage()), static_cast<CWnd*>(d.GetDDLPage()),
                       static_cast<CWnd*>(d.GetResultPreviewPage())})
      EXPECT_NE(page->GetSafeHwnd(), nullptr);
  });
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, EditsAreCheckedOnTheTickAndShownOnTheNext) {
  Run([&](CColumnMappingsDlg& d) {
    ASSERT_TRUE(d.IsValidState());
    // Opening the dialog has already made one check, before any tick. The later counts build on
    // this 1.
    EXPECT_EQ(data_.scriptChecks, 1);
    Tick();
    EXPECT_TRUE(d.AreStateBitmapsLoaded());
    EXPECT_TRUE(d.GetShownValidity());
    EXPECT_FALSE(d.GetStateButton()->IsWindowEnabled());
    // Each of the three pictures: the magenta corner transparent, the ink not.
    for (int image = 0; image < 3; ++image) {
      // The bitmap is declared before the device context, so the context is destroyed first and
      // the bitmap is no longer selected when it is deleted. The fill colour shows the difference:
      // a transparent pixel keeps RGB(1, 2, 3), a drawn one does not.
      CBitmap surface;
      surface.CreateBitmap(20, 14, 1, 32, nullptr);
      CDC dc;
      dc.CreateCompatibleDC(nullptr);
      dc.SelectObject(&surface);
      dc.FillSolidRect(CRect(0, 0, 20, 14), RGB(1, 2, 3));
      ASSERT_TRUE(d.GetStateButton()->GetImageList()->Draw(&dc, image, CPoint(0, 0), ILD_TRANSPARENT));
      EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3)) << image;
      EXPECT_NE(dc.GetPixel(2, 2), RGB(1, 2, 3)) << image;
    }
    EXPECT_FALSE(d.IsCheckPending());

    // Ten edits within one period: one check.
    for (int i = 0; i < 10; ++i) Edit(d, 1, 1);
    // The edits only mark a check as pending. The count stays at 1 until the tick makes it 2, and
    // the next tick finds nothing pending and leaves it there.
    EXPECT_TRUE(d.IsCheckPending());
    EXPECT_EQ(data_.scriptChecks, 1);
    Tick();
    EXPECT_EQ(data_.scriptChecks, 2);
    Tick();
    EXPECT_EQ(data_.scriptChecks, 2);

    // An invalid relation: nothing before the tick, the flag on it, the
    // button's picture on the one after.
    Edit(d, 2, -1);
    // 199 ms is one short of the period, so the old result still stands. The last millisecond runs
    // the check, but the button goes on showing the earlier state until one more period has
    // passed.
    clock_.Advance(199, 199);
    EXPECT_TRUE(d.IsValidState());
    clock_.Advance(1, 1);
    EXPECT_FALSE(d.IsRelatesValid());
    EXPECT_TRUE(d.GetShownValidity());
    Tick();
    EXPECT_FALSE(d.GetShownValidity());
    EXPECT_TRUE(d.GetStateButton()->IsWindowEnabled());
    EXPECT_EQ(data_.scriptChecks, 2);  // no script check while relations fail
  });
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, TheScriptFlagKeepsItsValueWhileTheRelationsFail) {
  data_.scriptValid = false;
  Run([&](CColumnMappingsDlg& d) {
    EXPECT_TRUE(d.IsRelatesValid());
    EXPECT_FALSE(d.IsScriptValid());
    EXPECT_EQ(d.GetCheckText(), "Script error");
    // The script is good from here on, but relation 0 loses its source at the same time. With no
    // script check on that tick the flag keeps its old false; once the source is back, the next
    // tick checks both.
    data_.scriptValid = true;
    Edit(d, 0, -1);
    Tick();
    EXPECT_FALSE(d.IsRelatesValid());
    EXPECT_FALSE(d.IsScriptValid());
    Edit(d, 0, 0);
    Tick();
    EXPECT_TRUE(d.IsValidState());
  });
}

TEST_F(MappingDialog, OkWhileInvalidExplainsAndPointsAtTheFault) {
  // Relations fail: message 82, then the table tab with the first invalid
  // relation selected; the dialog stays.
  data_.relates.ElementAt(2).m_nSource = -1;
  INT_PTR result = Run([&](CColumnMappingsDlg& d) {
    // Starts on another tab, so that the jump back to tab 0 on OK can be seen.
    SelectTab(d, "Tyld Script");
    EXPECT_EQ(d.GetTYLDScriptPage()->GetText(),
              "The destination table structure is defined incorrectly.\r\nOn the Column Mapping tab, please re-map your "
              "columns to define the destination table structure.\r\n");
    Press(d, IDOK);
    EXPECT_FALSE(d.IsModalEnded());
    EXPECT_EQ(d.GetTabCtrl().GetCurSel(), 0);
    EXPECT_EQ(d.GetCurrentPageID(), 0);
    EXPECT_EQ(d.GetTablePage()->GetGrid()->GetSelectedColumnRelate(), 2);
    // The state button does the same without message 82.
    d.GetTablePage()->GetGrid()->SelectColumnRelate(0);
    // The selection was moved to 0 to show that the button brings it back to 2. The tick comes
    // before the press because the button is disabled as long as it shows a valid state.
    Tick();
    Press(*d.GetStateButton());
    EXPECT_EQ(d.GetTablePage()->GetGrid()->GetSelectedColumnRelate(), 2);
  });
  EXPECT_EQ(result, IDCANCEL);
  std::vector<RecordedBox> shown = UserBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, GetTaskcoreMsg(82).str());
  // 0xF0 keeps the icon bits of the box type, so the buttons of the box do not matter to the
  // comparison.
  EXPECT_EQ(shown[0].type & 0xF0, MB_ICONEXCLAMATION);

  // The script fails: message 82, then the check's text.
  boxes_.boxes.clear();
  data_.relates.ElementAt(2).m_nSource = 2;
  data_.scriptValid = false;
  data_.scriptError = "Line 3: unknown field";
  result = Run([&](CColumnMappingsDlg& d) {
    Press(d, IDOK);
    EXPECT_FALSE(d.IsModalEnded());
  });
  EXPECT_EQ(result, IDCANCEL);
  shown = UserBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, GetTaskcoreMsg(82).str());
  EXPECT_EQ(shown[1].text, "Line 3: unknown field");
  EXPECT_EQ(shown[1].type & 0xF0, MB_ICONEXCLAMATION);

  // Valid: OK ends the dialog.
  boxes_.boxes.clear();
  data_.scriptValid = true;
  // The dialog has already ended when the hook looks at it, so Run does not cancel it and IDOK
  // comes through.
  EXPECT_EQ(Run([&](CColumnMappingsDlg& d) { Press(d, IDOK); }), IDOK);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, ScriptPagesShowTheGeneratedTextsOrTheMessages) {
  // Both texts use bare line feeds, while an edit control needs CR LF to break a line. The DDL
  // text has no final line break and must not gain one.
  data_.script = "IMPORT @orders.txt {\n  TABLE x\n}\n";
  data_.ddl = "CREATE TABLE ORDERS (\n A CHAR(10))";
  Run([&](CColumnMappingsDlg& d) {
    SelectTab(d, "Tyld Script");
    EXPECT_EQ(d.GetTYLDScriptPage()->GetText(), "IMPORT @orders.txt {\r\n  TABLE x\r\n}\r\n");
    SelectTab(d, "DDL Script");
    EXPECT_EQ(d.GetDDLPage()->GetText(), "CREATE TABLE ORDERS (\r\n A CHAR(10))");
    SelectTab(d, "Result Preview");
    EXPECT_TRUE(d.GetResultPreviewPage()->GetMessage().IsEmpty());
    EXPECT_TRUE(d.GetResultPreviewPage()->GetGridCtrl().IsWindowVisible());

    Edit(d, 0, -1);
    Tick();
    // The messages replace the scripts only in an invalid state, so the rest proves nothing unless
    // this holds.
    ASSERT_FALSE(d.IsValidState());
    SelectTab(d, "DDL Script");
    EXPECT_EQ(d.GetDDLPage()->GetText(), ReplaceNToNR(GetTaskcoreMsg(83)));
    SelectTab(d, "Result Preview");
    CColumnMappingPageResultPreviewDlg& preview = *d.GetResultPreviewPage();
    EXPECT_EQ(preview.GetMessage(), ReplaceNToNR(GetTaskcoreMsg(84)));
    EXPECT_TRUE(preview.GetMessageEdit().IsWindowVisible());
    // The page shows either the message or the grid with its status line, so both of those must be
    // hidden while the message is up.
    EXPECT_FALSE(preview.GetGridCtrl().IsWindowVisible());
    EXPECT_FALSE(preview.GetStatusEdit().IsWindowVisible());
  });
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, ThePreviewRunsTheScriptOverTheSource) {
  Run([&](CColumnMappingsDlg& d) {
    SelectTab(d, "Result Preview");
    CTYLDResultPreviewGridCtrl& grid = d.GetResultPreviewPage()->GetGridCtrl();
    EXPECT_EQ(grid.GetSourceLineMaxCount(), 10);
    // After loading, the whole first row is selected: from column 1 to the last one, but not row
    // 2.
    EXPECT_TRUE(grid.GetSelectedRange().InRange(1, 1));
    EXPECT_TRUE(grid.GetSelectedRange().InRange(1, grid.GetColCount() - 1));
    EXPECT_FALSE(grid.GetSelectedRange().InRange(2, 1));
    EXPECT_EQ(d.GetResultPreviewPage()->GetStatusEdit().GetText(), "3 rows were loaded successfully.");
    EXPECT_FALSE(d.GetResultPreviewPage()->GetMessageEdit().IsWindowVisible());
    // This is the text the driver read from its script file: the data's script with its line feed
    // turned into CR LF.
    EXPECT_EQ(fake_.scriptText, "IMPORT @orders.txt {}\r\n");

    // A script the driver refuses: message 96 with the reason, in a stop box.
    fake_.initCode = 103;
    fake_.errorText = "syntax error in line 2";
    // The preview runs when its tab is entered, so leaving and returning makes the driver answer
    // with the new code. The first run's success showed no box, which is why one is expected in
    // all.
    SelectTab(d, "Tyld Script");
    SelectTab(d, "Result Preview");
  });
  const std::vector<RecordedBox> shown = UserBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Wasn't able to show Tyld script result preview.\nReason:\nsyntax error in line 2");
  EXPECT_EQ(shown[0].type & 0xF0, MB_ICONSTOP);
}

TEST_F(MappingDialog, TheTablePageAddsAndDeletesByKeyAndButton) {
  Run([&](CColumnMappingsDlg& d) {
    CColumnMappingTableDlg& page = *d.GetTablePage();
    CColumnsGridCtrl& grid = *page.GetGrid();
    Tick();
    EXPECT_TRUE(page.GetDlgItem(ID_ADD_COLUMN)->IsWindowVisible());
    EXPECT_TRUE(page.GetDlgItem(ID_ADD_COLUMN)->IsWindowEnabled());
    // All three sources are in use, so the new relation gets none and the source field reads
    // "<ignore>". The new row is also the selected one.
    Key(grid, VK_INSERT);
    AfxPumpMessages();
    ASSERT_EQ(data_.relates.GetSize(), 4);
    EXPECT_EQ(grid.GetSelectedColumnRelate(), 3);
    EXPECT_EQ(page.GetDlgItem(27183)->GetWindowText(), "<ignore>");
    EXPECT_TRUE(d.IsCheckPending());
    Tick();
    EXPECT_FALSE(d.IsRelatesValid());  // the new relation has no source
    // Ins on another window is no command.
    Key(*page.GetDlgItem(27183), VK_INSERT);
    AfxPumpMessages();
    EXPECT_EQ(data_.relates.GetSize(), 4);

    grid.SelectColumnRelate(1);
    AfxPumpMessages();
    EXPECT_EQ(page.GetDlgItem(27183)->GetWindowText(), "B(10)");
    // The grid's menu commands reach the page: the type back from the source.
    data_.dest.m_arrColumns.ElementAt(1).m_nSQLType = 1;
    grid.SendMessage(WM_COMMAND, ID_GET_INFO_FROM_SOURCE);
    AfxPumpMessages();
    EXPECT_EQ(data_.dest.m_arrColumns[1].m_nSQLType, 4);
    EXPECT_TRUE(d.IsCheckPending());
    // Row 1 is selected. From (0,0), (1,1), (2,2), (-1,3) the key removes (1,1), and the two
    // relations behind it move up by one destination.
    Key(grid, VK_DELETE);
    AfxPumpMessages();
    EXPECT_EQ(RelatePairs(data_.relates), (std::vector<std::pair<int, int>>{{0, 0}, {2, 1}, {-1, 2}}));
    // Deletes the higher index first, so the lower one still means the same relation. (-1,2) goes,
    // then (0,0), and (2,1) becomes (2,0).
    for (int selected : {2, 0}) {
      grid.SelectColumnRelate(selected);
      AfxPumpMessages();
      Press(page, ID_DELETE_COLUMN);
    }
    EXPECT_EQ(RelatePairs(data_.relates), (std::vector<std::pair<int, int>>{{2, 0}}));
    Tick();
    // The last relation may not go: the button is disabled, and the key, which does not pass
    // through the button, has to be refused as well.
    EXPECT_FALSE(page.GetDlgItem(ID_DELETE_COLUMN)->IsWindowEnabled());
    Key(grid, VK_DELETE);
    AfxPumpMessages();
    EXPECT_EQ(data_.relates.GetSize(), 1);
    Tick();
    // The one relation left has a source, so the mapping is valid again although two columns are
    // gone.
    EXPECT_TRUE(d.IsValidState());
  });
  // Cancelled: the edits stay in the data (restoring is the caller's).
  EXPECT_EQ(RelatePairs(data_.relates), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(Names(data_.dest.m_arrColumns), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(boxes_.boxes.empty());

  // An existing table: no Add or Delete, and Ins and Del do nothing.
  data_.destExists = true;
  Run([&](CColumnMappingsDlg& d) {
    CColumnMappingTableDlg& page = *d.GetTablePage();
    EXPECT_FALSE(page.GetDlgItem(ID_ADD_COLUMN)->IsWindowVisible());
    EXPECT_FALSE(page.GetDlgItem(ID_DELETE_COLUMN)->IsWindowVisible());
    Key(*page.GetGrid(), VK_INSERT);
    Key(*page.GetGrid(), VK_DELETE);
    AfxPumpMessages();
    EXPECT_EQ(data_.relates.GetSize(), 1);
    // An ignored key must not post a change either, or the dialog would check again for nothing.
    EXPECT_FALSE(d.IsCheckPending());
  });
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, TheSQLPageFollowsTheDataOptions) {
  data_.sqlSupported = true;
  data_.sql = "SELECT A FROM T";
  // Support decides whether the box is visible, this answer whether it is enabled. Here it must be
  // seen and be disabled.
  data_.selectAllEnabled = false;
  Run([&](CColumnMappingsDlg& d) {
    SelectTab(d, "SQL Script");
    CColumnMappingSQLScriptDlg& page = *d.GetSQLPage();
    EXPECT_TRUE(page.GetSelectAllCheck().IsWindowVisible());
    EXPECT_FALSE(page.GetSelectAllCheck().IsWindowEnabled());
    EXPECT_EQ(page.GetText(), "SELECT A FROM T");
    Press(page.GetPreviewButton());
    ASSERT_EQ(data_.previewed.GetSize(), 1);
    EXPECT_EQ(data_.previewed[0], "SELECT A FROM T");
  });
  data_.selectAllEnabled = true;
  Run([&](CColumnMappingsDlg& d) {
    SelectTab(d, "SQL Script");
    CColumnMappingSQLScriptDlg& page = *d.GetSQLPage();
    EXPECT_TRUE(page.GetSelectAllCheck().IsWindowEnabled());
    // The double does not build its SQL from the option, so the new text is set before the press.
    // The page shows it only if it asks the data again after the box is checked.
    data_.sql = "SELECT * FROM T";
    Press(page.GetSelectAllCheck());
    EXPECT_TRUE(data_.selectAll);
    EXPECT_EQ(page.GetText(), "SELECT * FROM T");
  });
  // Without support the box is hidden.
  CColumnMappingSQLScriptDlg page;
  data_.sqlSupported = false;
  ASSERT_TRUE(page.SetData(&data_));
  // The page is created on a bare host window here, without the dialog, and is destroyed before
  // its parent.
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 800, 400), nullptr, 0));
  ASSERT_TRUE(page.CreateDlg(&host));
  EXPECT_FALSE(page.GetSelectAllCheck().IsWindowVisible());
  page.DestroyWindow();
  host.DestroyWindow();
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MappingDialog, ThePlacementIsStoredOnCloseAndReused) {
  CRect opened;
  Run([&](CColumnMappingsDlg& d) {
    d.GetWindowRect(&opened);
    // The default placement is 500 by 400, the same as the smallest size the dialog lets the user
    // drag it to.
    EXPECT_EQ(opened, CRect(100, 100, 600, 500));
    MINMAXINFO info{};
    d.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 500);
    EXPECT_EQ(info.ptMinTrackSize.y, 400);
    d.MoveWindow(CRect(50, 60, 750, 660));
  });
  EXPECT_EQ(kept_, CRect(50, 60, 750, 660));
  // A new dialog with the same folder: the rectangle can only come from what the first one stored
  // on closing.
  Run([&](CColumnMappingsDlg& d) {
    CRect r;
    d.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(50, 60, 750, 660));
    // The layout follows the size.
    CRect client, cancel, tab;
    d.GetClientRect(&client);
    // Window rectangles are in screen coordinates and are converted before they are compared with
    // the client area. The layout keeps 10 units to the edges and 5 between the tab control and
    // the buttons.
    d.GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
    d.ScreenToClient(&cancel);
    d.GetTabCtrl().GetWindowRect(&tab);
    d.ScreenToClient(&tab);
    EXPECT_EQ(cancel.right, client.right - 10);
    EXPECT_EQ(cancel.bottom, client.bottom - 10);
    EXPECT_EQ(tab.right, client.right - 10);
    EXPECT_EQ(tab.bottom, cancel.top - 5);
  });
  // Without a folder nothing is kept.
  Run([&](CColumnMappingsDlg& d) { d.MoveWindow(CRect(10, 10, 610, 510)); }, "");
  // The run before moved its window but had no folder. Finding the older rectangle shows that it
  // did not overwrite the stored one.
  Run([&](CColumnMappingsDlg& d) {
    CRect r;
    d.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(50, 60, 750, 660));
  });
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Does not use Run, which expects data to be accepted. The hook would set shown if the dialog ever
// became modal; DoModal must give up before that.
TEST_F(MappingDialog, WithoutDataItCannotOpen) {
  CColumnMappingsDlg dlg;
  EXPECT_FALSE(dlg.SetData(nullptr));
  bool shown = false;
  CDialog::SetModalHook([&](CDialog&) { shown = true; });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_FALSE(shown);
  // One box comes from SetData with null, the other from DoModal on a dialog that has no data.
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  for (const RecordedBox& b : boxes_.boxes) EXPECT_EQ(b.text, "INTERNAL ERROR");
}

}  // namespace
