// The import's settings object and its loader settings editor, driven
// headless: the working copy applied, rolled back and regenerating the
// script; the module's one editor; the pages the import adapts.
#include <gtest/gtest.h>

#include <vector>

#include "tasks/flatimporttask/tests/ffimport_fixtures.h"

namespace {

class NoFeedback final : public CMainSetupItemDlgA::CFeedbackA {
 public:
  bool ExpressionWizard(CString&) override { return false; }
  bool UpdateCommonSettings(const CTaskSettingsObjectSet*) override { return true; }
};

class ImportSettingsTest : public FFImportTest {
 protected:
  void SetUp() override {
    AfxWinInit();
    CBasicPropertyDlg::m_strLastPageName = "";
    CBasicPropertyDlg::m_nLastPage = 0;
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 640, 600), nullptr, 0));
  }
  void TearDown() override {
    host_.DestroyWindow();
    CBasicPropertyDlg::m_strLastPageName = "";
    CBasicPropertyDlg::m_nLastPage = 0;
  }
  static CFFImportSettings& Settings(CFFImportTask& t) {
    return *static_cast<CFFImportSettings*>(t.GetTaskSettings());
  }
  // The module's editor over the tasks, as the main setup dialog opens it.
  CFFImportCORVLOADSettingsDlg& Open(std::vector<CFFImportTask*> tasks) {
    CTaskSettingsArray items;
    for (CFFImportTask* t : tasks) {
      EXPECT_TRUE(t->InitTaskSettings());
      items.Add(&Settings(*t));
    }
    auto* editor = static_cast<CFFImportCORVLOADSettingsDlg*>(Settings(*tasks[0]).GetSetupDlg());
    EXPECT_TRUE(editor->Create(&host_));
    editor->MoveWindow(CRect(0, 0, 600, 560));
    EXPECT_TRUE(editor->SetParams(items, &feedback_));
    return *editor;
  }
  static void Click(CButton& b) {
    b.Click();
    AfxPumpMessages();
  }
  static void Type(CEdit& w, const char* text) {
    w.SetFocus();
    w.SetSel(0, -1);
    for (const char* p = text; *p != 0; ++p) CWnd::AfxDispatchInput(&w, WM_CHAR, static_cast<WPARAM>(*p), 1);
    AfxPumpMessages();
  }
  CWnd host_;
  NoFeedback feedback_;
};

TEST_F(ImportSettingsTest, CancelKeepsTheTaskAndApplyRegeneratesTheScript) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  ASSERT_TRUE(t.InitTYLDScript(true));
  t.GetSetup().m_bAppend = false;
  ASSERT_TRUE(t.InitTaskSettings());
  CFFImportSettings& s = Settings(t);
  EXPECT_TRUE(s.GetWorkingCopy() == t.GetSetup());
  EXPECT_EQ(s.GetDlgItem()->GetSettings(), &s.GetWorkingCopy());

  // Cancel: the task as it was, the working copy reloaded from it.
  const CCORVLOADSettings before = t.GetSetup();
  s.GetWorkingCopy().m_bRowsToProcess = true;
  s.GetWorkingCopy().m_nRowsToProcess = 12;
  s.GetData().m_strName = "renamed";
  ASSERT_TRUE(s.RollBack());
  EXPECT_TRUE(t.GetSetup() == before);
  EXPECT_TRUE(s.GetWorkingCopy() == before);
  EXPECT_EQ(s.GetData().m_strName, t.GetName());
  EXPECT_FALSE(t.IsDirty());

  // OK: written into the task, dirty, the script made again at once.
  s.GetWorkingCopy().m_bRowsToProcess = true;
  s.GetWorkingCopy().m_nRowsToProcess = 12;
  ASSERT_TRUE(s.ApplyChanges());
  EXPECT_TRUE(t.GetSetup() == s.GetWorkingCopy());
  EXPECT_TRUE(t.IsDirty());
  EXPECT_NE(t.GetTYLDScript().Find("\nPROCESS 12\n"), -1) << t.GetTYLDScript().str();
  EXPECT_FALSE(t.IsDestTableAddRows());
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportSettingsTest, OneEditorPerModulePointedAtTheAskingTask) {
  CFFImportTask a, b(true);
  b.SetDestination(true);
  CMainSetupItemDlgA* first = Settings(a).GetSetupDlg();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, FFImportSettingsDlg());
  EXPECT_EQ(FFImportSettingsDlg()->GetTask(), &a);
  EXPECT_EQ(Settings(b).GetSetupDlg(), first);
  EXPECT_EQ(FFImportSettingsDlg()->GetTask(), &b);
  EXPECT_TRUE(FFImportSettingsDlg()->IsParallelLoaderLocked());
  EXPECT_FALSE(FFImportSettingsDlg()->IsReducedSetup());
  {
    CFFImportTask gone;
  }
  // Any settings object that goes takes the editor with it.
  EXPECT_EQ(FFImportSettingsDlg(), nullptr);
  EXPECT_NE(Settings(a).GetSetupDlg(), nullptr);
  EXPECT_FALSE(FFImportSettingsDlg()->IsParallelLoaderLocked());

  // Only the import's settings have an item; a foreign task is refused.
  CTaskSettings other(&a);
  EXPECT_EQ(FFImportSettingsDlg()->GetSettingsDlgItem(&other), nullptr);
  EXPECT_EQ(FFImportSettingsDlg()->GetSettingsDlgItem(&Settings(a)), Settings(a).GetDlgItem());
  CFFImportTask c;
  EXPECT_FALSE(Settings(a).InitFromTask(&c));
  EXPECT_EQ(Reports(), 2);
}

TEST_F(ImportSettingsTest, TheEditorAdaptsItsPagesToTheTasks) {
  CFFImportTask kvf(true), table, other;
  kvf.SetDestination(true);
  BuildTwoColumnTask(table);
  table.SetDestTableExist(true);
  other.SetDestTableExist(true);
  {
    CFFImportCORVLOADSettingsDlg& editor = Open({&kvf});
    EXPECT_FALSE(editor.GetCORVLOADPage()->GetParallelCheck().IsWindowEnabled());
    EXPECT_TRUE(editor.GetCORVLOADPage()->GetSkipCheck().IsWindowEnabled());
    EXPECT_EQ(editor.GetTabCtrl().GetItemCount(), 4);  // no existing table
    EXPECT_EQ(editor.GetGeneralPage()->GetEnableFlags(), 15u);
    editor.DestroyWindow();
  }
  {
    CFFImportCORVLOADSettingsDlg& editor = Open({&table, &kvf});
    EXPECT_EQ(editor.GetTabCtrl().GetItemCount(), 4);  // one table is new
    editor.DestroyWindow();
  }
  {
    table.EnableGeneralPage(false);
    CFFImportCORVLOADSettingsDlg& editor = Open({&table, &other});
    ASSERT_EQ(editor.GetTabCtrl().GetItemCount(), 5);
    EXPECT_EQ(editor.GetTabCtrl().GetItemText(4), "Add options");
    EXPECT_TRUE(editor.GetCORVLOADPage()->GetParallelCheck().IsWindowEnabled());
    EXPECT_EQ(editor.GetGeneralPage()->GetEnableFlags(), 4u);

    // Rows to process switched on and applied: the script shows it at once.
    CCORVLOADSetupCORVLOADPageDlg& load = *editor.GetCORVLOADPage();
    Click(load.GetRowsCheck());
    Type(load.GetRowsEdit(), "25");
    ASSERT_TRUE(editor.GetParams());
    EXPECT_TRUE(Settings(table).GetWorkingCopy().m_bRowsToProcess);
    EXPECT_EQ(table.GetTYLDScript().Find("PROCESS"), -1);
    ASSERT_TRUE(editor.ApplyChanges());
    EXPECT_NE(table.GetTYLDScript().Find("\nPROCESS 25\n"), -1) << table.GetTYLDScript().str();
    EXPECT_EQ(table.GetSetup().m_nRowsToProcess, 25);
    editor.DestroyWindow();
  }
  EXPECT_EQ(Reports(), 0);
}

}  // namespace
