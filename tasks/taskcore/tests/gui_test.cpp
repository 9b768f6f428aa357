// The script result preview on a virtual display (xvfb-run, started by
// CTest): it opens for real over the scripted driver, with a rejected row
// and the script window open, and is saved as a screenshot (a smoke test,
// not a pixel comparison).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mfc/standard/tests/recording.h"
#include "platform/win/qtwin.h"
#include "tasks/taskcore/testing/fakedriver.h"
#include "tasks/taskcore/testing/mappingdata.h"
#include "tasks/taskcore/tests/host/taskhost.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include <signal.h>

namespace {

// Tells that a picture was written and is more than a stub of 100 bytes; its content is not looked
// at.
bool Saved(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_size > 100;
}

// Supplies two separate texts, a bare word as the script and a readable, multi-line one as the
// script to show.
class Settings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& s) override {
    s = "IMPORT";
    return true;
  }
  bool GetShownScript(CString& s) override {
    s = "IMPORT @orders.txt {\n RECORD { id * ',', name * '\\n' }\n TABLE orders { id INT(id) name name }\n}";
    return true;
  }
  bool IsRecordSection() override { return false; }
};

TEST(TaskcoreGui, ResultPreviewWithARejectedRowAndTheScript) {
  // Declared before the dialog, so the scripted driver outlives it.
  FakeDriver fake;
  fake.names = {"id", "name", "amount"};
  fake.rows = {{0, {"1", "Alice", "12.50"}}, {111, {"x", "", ""}}, {0, {"3", "Carol", "7.00"}}};
  Settings settings;
  CTYLDResultPreviewDlg dlg;
  dlg.SetRegistry("Software\\Corvane\\GuiTest");
  ASSERT_TRUE(dlg.SetData(&settings));
  CDialog::SetModalHook([&](CDialog&) {
    // Opens the script window. The events are processed before the grab so that both windows have
    // painted.
    dlg.GetScriptButton().Click();
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&dlg, "preview_dialog.png"));
    // If the script window did not open, the grab is skipped and the check for preview_script.png
    // at the end fails instead.
    if (dlg.GetScriptWnd() != nullptr) {
      EXPECT_TRUE(AfxQtGrab(dlg.GetScriptWnd(), "preview_script.png"));
    }
    // Without this DoModal would not return; IDCANCEL is also the result expected from it.
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved("preview_dialog.png"));
  EXPECT_TRUE(Saved("preview_script.png"));
}

// Five relations take the five states in turn, one row each, and row 3 holds an expression in
// place of a plain source column. The grid gets its data before its window is created.
TEST(TaskcoreGui, TheColumnsGridWithEachStatePicture) {
  MappingDataDouble data;
  data.AddColumnRelate(CColumnRelate(0, 0));
  data.AddColumnRelate(CColumnRelate(1, 1));
  data.relates.ElementAt(3).m_strExpression = "UCASE([A])";
  using S = CColumnMappingData;
  data.statuses = {{0, S::crsNotComputed}, {1, S::crsValid}, {2, S::crsInvalid}, {3, S::crsWarning},
                   {4, S::crsWarningAccepted}};
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Column Mapping", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 940, 220),
                            nullptr, 0));
  CColumnsGridCtrl grid;
  ASSERT_TRUE(grid.SetData(&data));
  ASSERT_TRUE(grid.CreateCtrl(&host, 32000));
  CRect client;
  host.GetClientRect(&client);
  grid.MoveWindow(client);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxQtGrab(&host, "columns_grid.png"));
  EXPECT_TRUE(Saved("columns_grid.png"));
  // The child window goes before its host, and both go while data is still alive.
  grid.DestroyWindow();
  host.DestroyWindow();
}

// Accepts several items at once, so a single instance can serve the group and its three tasks in
// the main setup test.
class GuiSetupEditor final : public CBasicPropertyDlg {
 public:
  bool DoesSupportMultiItemSetup() const override { return true; }
};

// The column mapping of a new table with SQL support, one picture per tab
// (a relation without source makes the mapping invalid on the loader-script tab).
TEST(TaskcoreGui, TheColumnMappingDialogOnEachTab) {
  FakeDriver fake;
  fake.names = {"A", "B", "C"};
  fake.rows = {{0, {"x", "1", "first"}}, {0, {"y", "2", "second"}}};
  MappingDataDouble data;
  data.sqlSupported = true;
  data.sql = "SELECT A, B, C FROM ORDERS";
  CColumnMappingsDlg dlg;
  ASSERT_TRUE(dlg.SetData(&data));
  dlg.SetRegistry("Software\\Corvane\\GuiTest");
  CDialog::SetModalHook([&](CDialog& d) {
    // The hook is called for any dialog that turns modal, so others are let through untouched.
    if (&d != &dlg) return;
    const char* shots[] = {"mapping_table.png", "mapping_sql.png", "mapping_ddl.png", "mapping_tyld.png",
                           "mapping_preview.png"};
    // There are five file names, so the index must not pass 4. With fewer tabs the loop ends early
    // and the check of the saved files fails.
    for (int i = 0; i < dlg.GetTabCtrl().GetItemCount() && i < 5; ++i) {
      if (i >= 3) {
        // On tab 3 the relation loses its source, which makes the mapping invalid for that
        // picture. On tab 4 it gets source 2 back, so the preview works on a valid mapping.
        data.relates.ElementAt(2).m_nSource = i == 3 ? -1 : 2;
        data.UpdateColumnRelateStatus(2);
        // The data was changed behind the dialog's back, so it has to be told before the tab is
        // shown.
        dlg.SendMessage(WM_COLUMNMAPPING_CHANGED);
        dlg.SendMessage(32000);
        dlg.SendMessage(32000);
      }
      dlg.GetTabCtrl().SetCurSel(i);
      // SetCurSel does not send TCN_SELCHANGE, so the test sends the notification itself; without
      // it the tab would change but not the page. The struct may live on the stack because
      // SendMessage returns only after it has been handled.
      NMHDR n{dlg.GetTabCtrl().GetSafeHwnd(), 27257, TCN_SELCHANGE};
      dlg.SendMessage(WM_NOTIFY, 27257, reinterpret_cast<LPARAM>(&n));
      AfxQtProcessEvents();
      EXPECT_TRUE(AfxQtGrab(&dlg, shots[i]));
    }
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  for (const char* shot : {"mapping_table.png", "mapping_sql.png", "mapping_ddl.png", "mapping_tyld.png",
                           "mapping_preview.png"})
    EXPECT_TRUE(Saved(shot)) << shot;
}

TEST(TaskcoreGui, TheMainSetupDialogOverAGroupOfThreeTasks) {
  GuiSetupEditor editor;
  // Answers with the same editor whatever id is asked for. It holds a reference, so editor is
  // declared before the group.
  CHostEditorChoice choice = [&](UINT) -> CMainSetupItemDlgA* { return &editor; };
  CHostSetupGroup group("G", "Nightly load", choice);
  group.AddSubTask(afx_new<CHostSetupTask>(1, "T1", "Load orders", choice));
  group.AddSubTask(afx_new<CHostSetupTask>(1, "T2", "Load items", choice));
  group.AddSubTask(afx_new<CHostSetupTask>(1, "T3", "Load prices", choice));
  // Has to come before the settings of the group and its tasks are collected below.
  ASSERT_TRUE(CMainSetupDlg::InitTaskSettings(&group));
  // top holds what the dialog shows, the whole group, and select what is marked at first, index 1,
  // which is T2.
  CTaskSettingsArray top, select;
  top.Add(group.GetTaskSettings());
  select.Add(group.GetSubTask(1)->GetTaskSettings());
  CMainSetupDlg dlg;
  dlg.SetTitle("Settings");
  dlg.SetData(&top, false);
  dlg.SetSelectedItem(&select);
  CDialog::SetModalHook([&](CDialog& d) {
    if (&d != &dlg) return;
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&dlg, "main_setup.png"));
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved("main_setup.png"));
}

// A loading task as a plug-in keeps it, and the plug-in's editor.
class GuiLoaderTask final : public CTaskSettings, public CCORVLOADSettingsDlgItem {
 public:
  GuiLoaderTask() : CTaskSettings(nullptr) {}
  // Gives out the record itself and not a copy, so the values set by the test are those the editor
  // reads.
  CCORVLOADSettings* GetSettings() override { return &record; }
  bool IsDestTableExist() override { return true; }
  CCORVLOADSettings record;
};

class GuiLoaderEditor final : public CCORVLOADSettingsDlg {
 public:
  CCORVLOADSettingsDlgItem* GetSettingsDlgItem(CTaskSettingsI* item) override {
    // An item that is not a GuiLoaderTask gives null.
    return dynamic_cast<GuiLoaderTask*>(item);
  }
  bool IsReducedSetup() override { return false; }
  bool IsParallelLoaderLocked() override { return false; }
};

// Answers the editor without a surrounding dialog: the expression wizard is declined and updates
// of the common settings are accepted.
class GuiNoFeedback final : public CMainSetupItemDlgA::CFeedbackA {
 public:
  bool ExpressionWizard(CString&) override { return false; }
  bool UpdateCommonSettings(const CTaskSettingsObjectSet*) override { return true; }
};

// The tasks agree on the parallel loader and on the use of a null string but differ in thread
// count, 4 against 8, and in the null value. The pictures thus show fields with a common value
// beside fields without one.
TEST(TaskcoreGui, LoaderSettingsOfTwoDifferingTasksOnEachLoaderTab) {
  GuiLoaderTask one, two;
  one.GetData().m_strName = "Load orders";
  two.GetData().m_strName = "Load items";
  one.record.m_bParallelLoader = two.record.m_bParallelLoader = true;
  one.record.m_nThreadCount = 4;
  two.record.m_nThreadCount = 8;
  two.record.m_bExclusive = false;
  one.record.m_bNullString = two.record.m_bNullString = true;
  // The value contains a tab, a character that cannot be shown as it is.
  one.record.m_NullValue.Set(CString("N\tA"));
  two.record.m_NullValue.Set(CString("NULL"));
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Loader settings", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 660, 640),
                            nullptr, 0));
  GuiLoaderEditor editor;
  ASSERT_TRUE(editor.Create(&host));
  CRect client;
  host.GetClientRect(&client);
  editor.MoveWindow(client);
  editor.ShowWindow(SW_SHOW);
  CTaskSettingsArray items;
  items.Add(&one);
  items.Add(&two);
  GuiNoFeedback feedback;
  ASSERT_TRUE(editor.SetParams(items, &feedback));
  const char* shots[] = {"loader_corvload.png", "loader_convert.png", "loader_output.png", "loader_addoptions.png"};
  for (int i = 0; i < 4; ++i) {
    // The loader's own tabs come after those of the framework, so i counts from the first of them.
    ASSERT_TRUE(editor.SetCurrentTab(editor.GetFrameworkPageCount() + i));
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&host, shots[i]));
    EXPECT_TRUE(Saved(shots[i])) << shots[i];
  }
  editor.DestroyWindow();
  host.DestroyWindow();
  // The name is static and would otherwise carry the last page shown here over to the next
  // property dialog.
  CBasicPropertyDlg::m_strLastPageName = "";
}

// A page in the library's look: its title and text over the setup page.
class GuiWizardPage final : public CWizardPageDlg {
 public:
  explicit GuiWizardPage(int n) : m_n(n) {}
  // Title and text are set before the window is created. If creation fails, the object is freed
  // here and null is returned; otherwise the pointer passes to the caller.
  CPageInfoWnd* CreatePageInfoWnd() override {
    auto* info = afx_new<CTaskcorePageInfoWnd>();
    info->SetTitle(StringFormat("Step %d", m_n));
    info->SetText("What this step asks of the user,\nin two lines.");
    if (!info->CreateWnd(WS_CHILD | WS_VISIBLE, CRect(0, 0, 9, 9), this, 32001)) {
      afx_delete(info);
      return nullptr;
    }
    return info;
  }

 private:
  int m_n;
};

// Adds its three pages while its window is being created, after the base class has done its own
// part. OnCreate is reached through the message map below, so the ON_WM_CREATE entry must stay.
class GuiWizard final : public CWizardDlg {
 protected:
  int OnCreate(CREATESTRUCT* cs) {
    const int r = CWizardDlg::OnCreate(cs);
    for (int i = 1; i <= 3; ++i) AddPage(afx_new<GuiWizardPage>(i));
    return r;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(GuiWizard, CWizardDlg)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(TaskcoreGui, AThreePageWizardOnItsSecondPage) {
  GuiWizard wizard;
  CDialog::SetModalHook([&](CDialog&) {
    // This click leads from the first page to the second, the one to be pictured.
    static_cast<CButton*>(wizard.GetDlgItem(27201))->Click();
    AfxQtProcessEvents();
    wizard.SendMessage(32000);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&wizard, "wizard_page2.png"));
    wizard.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(wizard.DoModal(), IDCANCEL);
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved("wizard_page2.png"));
}

TEST(TaskcoreGui, RunResultWhileRunningAndAfterAFailure) {
  CHostTask task;
  task.SetName("Load orders");
  task.SetShortDescription("Orders of the day into SALES.ORDERS");
  CBasicRunPropertyDlg dlg;
  // The run is set before the window is created. It belongs to task, which is declared first and
  // so outlives the dialog.
  dlg.SetTaskRunI(&task.m_run);
  ASSERT_TRUE(dlg.CreateDlg(nullptr));
  dlg.MoveWindow(CRect(60, 60, 460, 340));
  dlg.ShowWindow(SW_SHOW);
  task.m_run.SetStateRun(RUNNING, false);
  task.m_run.SetPercentOfWorkDone(0.45);
  // Sent after the run has changed and before the grab, so the picture shows the new state and the
  // 0.45 of work done.
  dlg.SendMessage(27109);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxQtGrab(&dlg, "runresult_running.png"));
  // The run is done first and then gets its result and description; the dialog is told once, after
  // all three.
  task.m_run.SetStateRun(DONE, false);
  task.m_run.SetStateResult(FAILED, false);
  task.m_run.SetResultDescription("The table SALES.ORDERS is locked.");
  dlg.SendMessage(27109);
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxQtGrab(&dlg, "runresult_failed.png"));
  dlg.DestroyWindow();
  EXPECT_TRUE(Saved("runresult_running.png"));
  EXPECT_TRUE(Saved("runresult_failed.png"));
}

// Each chooser over a server with schema S (T1, V1), shown and saved.
TEST(TaskcoreGui, TheDatabaseAndTableChoosers) {
  // Records every box from here on; the loop near the end turns any of them into a failure with
  // its text.
  RecordingBoxes boxes;
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  e2e::LayOdbcSettings(folder, VORNODBC_PATH);
  // The variables must point to the test's folder before the client connects. The last argument 1
  // replaces a value already set.
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  CDBClient client(&g_DBManager);
  CDBConnectInfo login;
  login.m_strServer = "corvane";
  login.m_strUser = "DBA";
  ASSERT_TRUE(client.Open(login, false, nullptr));
  // The order matters: the table needs its schema and the view its table. The catalogue is read
  // afterwards so that it contains them.
  for (const char* sql : {"CREATE SCHEMA S", "CREATE TABLE S.T1 (A INTEGER)", "CREATE VIEW S.V1 AS SELECT A FROM S.T1"})
    ASSERT_TRUE(client.ExecuteSQL(sql, nullptr, true));
  ASSERT_TRUE(client.ReadCatalogue(nullptr));
  // Shows one chooser, grabs it and cancels it. The hook refers to the dialog passed in and is
  // removed before the lambda returns.
  auto shoot = [](CDialog& dlg, const char* file) {
    CDialog::SetModalHook([&dlg, file](CDialog& shown) {
      if (&shown != &dlg) return;
      AfxQtProcessEvents();
      EXPECT_TRUE(AfxQtGrab(&dlg, file));
      dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    CDialog::SetModalHook(nullptr);
    EXPECT_TRUE(Saved(file)) << file;
  };
  // Fills the list whose address the first chooser gets just below.
  ASSERT_TRUE(g_DBManager.UpdateCorvaneDBList());
  CSelectCorvaneDBDlg databases;
  databases.SetData("DATABASE=corvane;CONNECTION=CORVANE", &g_DBManager.GetCorvaneDBs());
  shoot(databases, "select_database.png");
  CSelectDestTableNameDlg dest;
  dest.SetRegistry("Software\\Corvane\\GuiTest");
  dest.SetData("ORDERS", "S", &client, true);
  shoot(dest, "select_dest_table.png");
  CSelectSourceTablesDlg sources;
  sources.SetRegistry("Software\\Corvane\\GuiTest");
  sources.SetParam(&client);
  shoot(sources, "select_source_tables.png");
  CGetSQLStatementDlg sql;
  sql.SetRegistry("Software\\Corvane\\GuiTest");
  sql.SetParam(&client, nullptr);
  sql.SetSQL("SELECT A\nFROM S.T1\nWHERE A > 1");
  shoot(sql, "sql_statement.png");
  CSelectKVFDestinationDlg kvf;
  kvf.m_strFileName = "/data/out/orders.kvf";
  kvf.m_strSchemaName = "S";
  kvf.m_strTableName = "ORDERS";
  shoot(kvf, "kvf_destination.png");
  for (const RecordedBox& b : boxes.boxes) ADD_FAILURE() << b.text;
  // The client lets go of its connection before the server is stopped.
  client.Close(true);
  server.stop(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // mkdtemp writes the real name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tcguiXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  // Set before anything else starts, so that registry entries such as window places end up in the
  // temporary folder.
  setenv("CORVANE_REGISTRY", tmpl, 1);
  // The display comes up before the library and goes down after it. The result of the tests is
  // kept until that is done and the folder is removed.
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  if (!InitTaskcore()) return 1;
  int r = RUN_ALL_TESTS();
  DoneTaskcore();
  AfxQtStop();
  std::filesystem::remove_all(tmpl);
  return r;
}
