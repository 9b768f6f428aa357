// The run-result dialog headless over the test host's runs: the General
// page's texts and controls for each state, the size limits of its pages,
// the remembered tab, and updates sent from a run thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/tests/host/taskhost.h"

namespace {

// Reads the window's own WS_VISIBLE bit. IsWindowVisible would also answer no while a parent is
// hidden, so a control on a page that is not in front would count as hidden whatever its own
// state.
bool ShownPage(CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }

// A dialog of the plug-ins' kind: General, a "Log" file page, a script.
class LogRunDlg final : public CBasicRunPropertyDlg {
 public:
  explicit LogRunDlg(bool withPages) : m_bWithPages(withPages) {}
  using CBasicRunPropertyDlg::GetTaskRunI;

 protected:
  // The base class goes first so that General stays page 0; the tests reach the log as page 1 and
  // the script as page 2. Each page gets its window before it is added, and the first failure
  // makes the whole creation fail.
  bool CreateAllPages() override {
    if (!CBasicRunPropertyDlg::CreateAllPages()) return false;
    if (!m_bWithPages) return true;
    auto* log = afx_new<CRunPropertyFilePageDlg>();
    log->SetName("Log");
    log->SetFileName("/out/P/Orders.log");
    log->SetText("line 1\nline 2");
    if (!log->CreateDlg(this) || !AddPage(log)) return false;
    auto* script = afx_new<ScriptPage>();
    return script->CreateDlg(this) && AddPage(script);
  }

 private:
  class ScriptPage final : public CRunPropertyTextPageDlg {
   public:
    CString GetName() const override { return "Script"; }
    // The text is supplied inside UpdateCtrls instead of being stored beforehand as for the log
    // page, so another call simply sets the same text again.
    bool UpdateCtrls() override { return SetText("IMPORT\n@a.txt"); }
  };
  bool m_bWithPages;
};

class RunResult : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // Both fields are static and so shared by all the dialogs of the program. Without this reset
    // the tab left by one test would decide where the dialogs of the next one open.
    CBasicRunPropertyDlg::m_nLastPage = 0;
    CBasicRunPropertyDlg::m_strLastPageName = "";
    task_.SetName("Orders");
    // The bare line feed is there for the General page, which has to show it as "\r\n".
    task_.SetShortDescription("Loads\nthe orders");
  }
  void TearDown() override {
    CBasicRunPropertyDlg::m_nLastPage = 0;
    CBasicRunPropertyDlg::m_strLastPageName = "";
  }
  static CString Text(CWnd& dlg, int id) { return dlg.GetDlgItem(id)->GetWindowText(); }
  // The cast is unchecked, so this may be called only after CreateDlg has succeeded and while
  // General is page 0.
  static CRunPropertyGeneralPageDlg& General(CBasicRunPropertyDlg& dlg) {
    return *static_cast<CRunPropertyGeneralPageDlg*>(dlg.GetPage(0));
  }
  CHostTask task_;
  RecordingBoxes boxes_;
};

// Takes one open dialog through READY, RUNNING, DONE and back to READY. The controls are compared
// after message 27109 has been sent, not straight after the run was changed.
TEST_F(RunResult, GeneralPageFollowsTheRunsState) {
  CBasicRunPropertyDlg dlg;
  ASSERT_TRUE(dlg.SetTaskRunI(&task_.m_run));
  ASSERT_TRUE(dlg.CreateDlg(nullptr));
  ASSERT_EQ(dlg.GetPageCount(), 1);
  EXPECT_EQ(dlg.GetTabCtrl().GetItemText(0), "General");
  CRunPropertyGeneralPageDlg& g = General(dlg);
  EXPECT_EQ(Text(g, 27171), "Orders");
  EXPECT_EQ(Text(g, 27164), "Loads\r\nthe orders");
  EXPECT_EQ(Text(g, 27170), "Simple task");
  EXPECT_EQ(Text(g, 27179), "READY");
  EXPECT_FALSE(ShownPage(g.GetProgress()));
  EXPECT_FALSE(ShownPage(g.GetResultEdit()));

  task_.m_run.SetStateRun(RUNNING, false);
  // The run counts its work as a fraction and the bar counts in hundredths, so 0.45 has to appear
  // as position 45.
  task_.m_run.SetPercentOfWorkDone(0.45);
  dlg.SendMessage(27109);
  EXPECT_EQ(Text(g, 27179), "RUNNING");
  EXPECT_TRUE(ShownPage(g.GetProgress()));
  EXPECT_EQ(g.GetProgress().GetPos(), 45);

  task_.m_run.SetStateRun(DONE, false);
  // A result without a description shows the label and the result text but no explanation button;
  // the button appears once the description below is set.
  task_.m_run.SetStateResult(FAILED, false);
  dlg.SendMessage(27109);
  EXPECT_FALSE(ShownPage(g.GetProgress()));
  EXPECT_TRUE(ShownPage(g.GetResultLabel()));
  EXPECT_TRUE(ShownPage(g.GetResultEdit()));
  EXPECT_EQ(Text(g, 27178), "FAILED");
  EXPECT_FALSE(ShownPage(g.GetExplanationButton()));

  task_.m_run.SetResultDescription("The table is locked.");
  dlg.SendMessage(27109);
  ASSERT_TRUE(ShownPage(g.GetExplanationButton()));
  g.GetExplanationButton().Click();
  // Handles whatever the click left in the queue before the boxes are counted.
  AfxPumpMessages();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "The table is locked.");
  // The mask drops the button and modality bits, so the comparison concerns the icon alone.
  EXPECT_EQ(boxes_.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes_.boxes[0].owner, &g);

  // The test clears neither the FAILED result nor its description, so it is the READY state that
  // has to hide their controls.
  task_.m_run.SetStateRun(READY, false);
  dlg.SendMessage(27109);
  EXPECT_FALSE(ShownPage(g.GetProgress()));
  EXPECT_FALSE(ShownPage(g.GetResultLabel()));
  EXPECT_FALSE(ShownPage(g.GetExplanationButton()));
  dlg.DestroyWindow();
}

TEST_F(RunResult, AGroupNamesItsCount) {
  CHostGroupTask group;
  for (int i = 0; i < 3; ++i) {
    auto* t = afx_new<CHostTask>();
    t->SetSelected(true);
    // The group takes over the sub-task and deletes it, so the test frees none of them.
    group.AddSubTask(t);
  }
  CBasicRunPropertyDlg dlg;
  dlg.SetTaskRunI(&group.m_run);
  ASSERT_TRUE(dlg.CreateDlg(nullptr));
  EXPECT_EQ(Text(General(dlg), 27170), "The group of 3 tasks");
  dlg.DestroyWindow();
}

TEST_F(RunResult, OnlyPagesThatGrowMakeItResizable) {
  CBasicRunPropertyDlg fixed;
  fixed.SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(fixed.CreateDlg(nullptr));
  EXPECT_TRUE(fixed.GetMinMaxLimits().m_bFixed);
  // Starts as all zeros, so the positive, equal sizes compared below must have been filled in by
  // the dialog.
  MINMAXINFO info{};
  fixed.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMaxTrackSize, info.ptMinTrackSize);
  EXPECT_GT(info.ptMinTrackSize.x, 0);

  LogRunDlg grows(true);
  grows.SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(grows.CreateDlg(nullptr));
  ASSERT_EQ(grows.GetPageCount(), 3);
  EXPECT_FALSE(grows.GetMinMaxLimits().m_bFixed);
  // The expected limits are added up from the pages themselves, starting from a default value,
  // which keeps pixel sizes out of the test.
  CMinMaxLimits largest;
  for (int i = 0; i < 3; ++i) {
    CMinMaxLimits one;
    ASSERT_TRUE(grows.GetPage(i)->GetMinMaxLimits(one));
    largest += one;
  }
  EXPECT_EQ(grows.GetMinMaxLimits(), largest);
  MINMAXINFO open{};
  // A dialog that can grow must leave this maximum as it finds it, whereas the fixed one above
  // lowers its maximum to its minimum.
  open.ptMaxTrackSize = CPoint(5000, 5000);
  grows.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&open));
  EXPECT_EQ(open.ptMaxTrackSize, CPoint(5000, 5000));

  // The file and text pages show their texts and fill the page.
  auto* log = static_cast<CRunPropertyFilePageDlg*>(grows.GetPage(1));
  EXPECT_EQ(log->GetRichEdit().GetText(), "line 1\nline 2");
  EXPECT_EQ(Text(*log, 27169), "/out/P/Orders.log");
  grows.Update();
  auto* script = static_cast<CRunPropertyTextPageDlg*>(grows.GetPage(2));
  EXPECT_EQ(script->GetRichEdit().GetText(), "IMPORT\n@a.txt");
  // A font object that was never created must be refused with a message. The count of one also
  // shows that nothing before it in this test put up a box.
  CFont none;
  EXPECT_FALSE(script->SetTextFont(&none));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  fixed.DestroyWindow();
  grows.DestroyWindow();
}

TEST_F(RunResult, TheNextDialogOpensOnTheLastTab) {
  LogRunDlg first(true);
  first.SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(first.CreateDlg(nullptr));
  EXPECT_EQ(first.GetCurrentTab(), 0);
  ASSERT_TRUE(first.SetCurrentTab(1));
  EXPECT_TRUE(ShownPage(*first.GetPage(1)));
  EXPECT_FALSE(ShownPage(*first.GetPage(0)));
  first.DestroyWindow();
  // The remembered name outlives the window, which is already destroyed here; the second dialog
  // finds its tab through it.
  EXPECT_EQ(CBasicRunPropertyDlg::m_strLastPageName, "Log");

  LogRunDlg second(true);
  second.SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(second.CreateDlg(nullptr));
  EXPECT_EQ(second.GetCurrentTab(), 1);
  second.DestroyWindow();
  // Without that tab: the index, limited to the tabs.
  LogRunDlg plain(false);
  plain.SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(plain.CreateDlg(nullptr));
  // This dialog has just the General tab, so neither the name "Log" nor index 1 fits and the index
  // is cut down to 0.
  EXPECT_EQ(plain.GetCurrentTab(), 0);
  plain.DestroyWindow();
}

TEST_F(RunResult, WithoutARunItDoesNotOpen) {
  CBasicRunPropertyDlg dlg;
  dlg.CreateDlg(nullptr);
  EXPECT_EQ(dlg.GetPageCount(), 0);
  EXPECT_TRUE(dlg.IsModalEnded());
  EXPECT_FALSE(boxes_.boxes.empty());
  // The refused creation may or may not have left a window, and the test accepts either.
  if (dlg.GetSafeHwnd() != nullptr) dlg.DestroyWindow();
}

TEST_F(RunResult, UpdatesSentFromTheRunThread) {
  CHostFeedback feedback;
  task_.m_run.SetFeedback(&feedback);
  // Allocated on the heap because the run takes the window over below; a local object would be
  // destroyed a second time at the end of the test.
  auto* dlg = afx_new<CBasicRunPropertyDlg>();
  dlg->SetTaskRunI(&task_.m_run);
  ASSERT_TRUE(dlg->CreateDlg(nullptr));
  task_.m_run.aSetRunningStateWnd(dlg);  // the run owns the window now
  // Written by the runner and read by this thread, hence atomic. This thread pumps messages until
  // it is set instead of joining at once: a message sent across threads waits for the window's own
  // thread, so a bare join could leave both waiting for each other.
  std::atomic<bool> done{false};
  std::thread runner([&] {
    task_.m_run.SetPercentOfWorkDone(0.5);
    task_.m_run.SetStateRun(RUNNING, false);
    done = true;
  });
  while (!done) AfxPumpMessages();
  runner.join();
  CRunPropertyGeneralPageDlg& g = General(*dlg);
  EXPECT_EQ(Text(g, 27179), "RUNNING");
  EXPECT_EQ(g.GetProgress().GetPos(), 50);
  task_.m_run.aSetRunningStateWnd(nullptr);
}

}  // namespace
