// The import's run-result dialog headless: its tabs before and after the
// run, the rejected-rows page's chooser and layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/flatimporttask/FFImportRunPropertyDlg.h"
#include "tasks/flatimporttask/tests/ffimport_fixtures.h"

namespace {

// Each test sets a state on the run interface of task_ and then looks at the dialog which that
// interface holds, so the run owns the state and the fixture keeps no dialog pointer of its own.
class ImportRunDlgTest : public FFImportTest {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(InitTaskcore());  // the preview font
    // These are static and outlive a test; resetting both keeps one test's last page from leaking
    // into the next.
    CBasicRunPropertyDlg::m_nLastPage = 0;
    CBasicRunPropertyDlg::m_strLastPageName = "";
    BuildTwoColumnTask(task_);
    ASSERT_TRUE(task_.InitTYLDScript(true));
  }
  void TearDown() override {
    // task_ is destroyed only after TearDown, so the window is dropped here, while the task core
    // is still initialised.
    Run().aSetRunningStateWnd(nullptr);
    DoneTaskcore();
  }
  CFFImportTaskRun& Run() { return *dynamic_cast<CFFImportTaskRun*>(task_.GetRunInterface()); }
  CFFImportRunPropertyDlg* Dialog() {
    // Null if the window is of another type, hence the ASSERT_NE after each first call in a test.
    return dynamic_cast<CFFImportRunPropertyDlg*>(static_cast<CWnd*>(Run().GetRunningStateWnd()));
  }
  static std::vector<std::string> Tabs(CFFImportRunPropertyDlg* dlg) {
    std::vector<std::string> tabs;
    for (int i = 0; i < dlg->GetTabCtrl().GetItemCount(); ++i) tabs.push_back(dlg->GetTabCtrl().GetItemText(i).str());
    return tabs;
  }
  // Searched by type because the position varies: "Bad" is the fifth tab when "DDL" is shown and
  // the fourth when it is not.
  CRunPropertyBadFilePageDlg* BadPage(CFFImportRunPropertyDlg* dlg) {
    for (int i = 0; i < dlg->GetPageCount(); ++i)
      if (auto* p = dynamic_cast<CRunPropertyBadFilePageDlg*>(dlg->GetPage(i))) return p;
    return nullptr;
  }
  // A state change as a run reports it to its window.
  void State(TRunningState state) {
    // The state goes in first, so that the window update finds the new one.
    Run().SetStateRun(state, false);
    Run().UpdateRunningStateWnd();
  }
  CFFImportTask task_;
};

TEST_F(ImportRunDlgTest, ResultTabsComeOnceAfterTheRun) {
  const struct {
    bool exists;
    std::vector<std::string> before;
  } cases[] = {{false, {"General", "TYLD", "DDL"}}, {true, {"General", "TYLD"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exists);
    task_.SetDestTableExist(c.exists);
    Run().SetStateRun(READY, false);
    CFFImportRunPropertyDlg* dlg = Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Tabs(dlg), c.before);
    // The script page shows what the task generates, with CR LF ends.
    dlg->SetCurrentTab(1);
    EXPECT_EQ(static_cast<CRunPropertyTextPageDlg*>(dlg->GetPage(1))->GetRichEdit().GetText(), task_.GetTYLDScript());
    State(RUNNING);
    EXPECT_EQ(Tabs(dlg), c.before);
    State(DONE);
    // Reporting DONE a second time must not append the three result tabs again.
    State(DONE);
    std::vector<std::string> after = c.before;
    after.insert(after.end(), {"Log", "Bad", "Timing"});
    EXPECT_EQ(Tabs(dlg), after);
    // The same window for the run until it is dropped.
    EXPECT_EQ(Dialog(), dlg);
    // Both cases share task_; without this the second would be handed the first one's dialog,
    // result tabs included.
    Run().aSetRunningStateWnd(nullptr);
  }
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportRunDlgTest, TheRejectsPageChoosesAFileAndGrows) {
  CCORVLOADResultFiles& files = Run().GetResultFiles();
  files.m_Log.SetFileName("/out/T.log");
  files.m_Log.SetData("loaded\n");
  files.m_Rejects.SetSize(2);
  files.m_Rejects[0].SetFileName("/out/a.bad");
  files.m_Rejects[0].SetData("first\n");
  files.m_Rejects[1].SetFileName("/out/b.bad");
  files.m_Rejects[1].SetData("second\nrow\n");
  // The result files are filled before DONE is set and the dialog is first fetched, so the page
  // has them from the start.
  Run().SetStateRun(DONE, false);
  CFFImportRunPropertyDlg* dlg = Dialog();
  ASSERT_NE(dlg, nullptr);
  CRunPropertyBadFilePageDlg* bad = BadPage(dlg);
  ASSERT_NE(bad, nullptr);
  CComboBox& chooser = bad->GetChooser();
  ASSERT_EQ(chooser.GetCount(), 2);
  EXPECT_TRUE(chooser.IsWindowEnabled());
  EXPECT_EQ(bad->GetTextView().GetText(), "first\n");
  chooser.SetCurSel(1);
  // SetCurSel sends no CBN_SELCHANGE, so the test sends the notification itself, with the control
  // id in the low word and the code in the high word.
  bad->SendMessage(WM_COMMAND, MAKEWPARAM(27815, CBN_SELCHANGE), reinterpret_cast<LPARAM>(chooser.GetSafeHwnd()));
  EXPECT_EQ(bad->GetTextView().GetText(), "second\nrow\n");

  CRect client, before = GetChildRect(bad, bad->GetTextView()), chooserBefore = GetChildRect(bad, chooser);
  bad->GetClientRect(&client);
  // WM_SIZE only reports a size: a 300 by 200 client is announced as 340 by 230, and the text view
  // must take up the whole difference.
  bad->SendMessage(WM_SIZE, 0, MAKELPARAM(client.Width() + 40, client.Height() + 30));
  const CRect after = GetChildRect(bad, bad->GetTextView()), chooserAfter = GetChildRect(bad, chooser);
  EXPECT_EQ(after.Width(), before.Width() + 40);
  EXPECT_EQ(after.Height(), before.Height() + 30);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(chooserAfter.Width(), chooserBefore.Width() + 40);
  // The chooser follows the width only; extra height goes to the text view.
  EXPECT_EQ(chooserAfter.Height(), chooserBefore.Height());
  EXPECT_EQ(Reports(), 0);
}

// m_Rejects is left unfilled here, yet the page must still exist after DONE.
TEST_F(ImportRunDlgTest, NoRejectsLeaveTheChooserDisabledAndEmpty) {
  Run().SetStateRun(DONE, false);
  CFFImportRunPropertyDlg* dlg = Dialog();
  ASSERT_NE(dlg, nullptr);
  CRunPropertyBadFilePageDlg* bad = BadPage(dlg);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->GetChooser().GetCount(), 0);
  EXPECT_FALSE(bad->GetChooser().IsWindowEnabled());
  EXPECT_EQ(bad->GetTextView().GetText(), "");
  EXPECT_EQ(Reports(), 0);
}

}  // namespace
