// The wizard and the variables dialogs headless: the test stands in for the
// user at each modal dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "mfc/standard/tests/recording.h"
#include "tasks/usertask/CustomWizard.h"
#include "tasks/usertask/tests/usertask_testing.h"

namespace {

namespace fs = std::filesystem;

class ScriptedFiles final : public CFileDialogServiceA {
 public:
  ScriptedFiles() { m_prev = AfxSetFileDialogService(this); }
  ~ScriptedFiles() { AfxSetFileDialogService(m_prev); }
  bool Choose(const AfxFileDialogRequest& r, CString& path) override {
    requests.push_back(r);
    path = answer;
    return !answer.IsEmpty();
  }
  std::vector<AfxFileDialogRequest> requests;
  CString answer;

 private:
  CFileDialogServiceA* m_prev;
};

class UserInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    char pattern[] = "/tmp/usertaskuiXXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    CDialog::SetModalHook(nullptr);
    fs::remove_all(dir_);
  }
  // Each modal dialog, as it shows, goes to the next step.
  void Script(std::vector<std::function<void(CDialog&)>> steps) {
    steps_ = std::move(steps);
    CDialog::SetModalHook([this](CDialog& d) {
      AfxPumpMessages();
      ASSERT_FALSE(steps_.empty()) << "an unexpected dialog";
      auto step = steps_.front();
      steps_.erase(steps_.begin());
      step(d);
    });
  }
  static CCustomMainPageSetupDlg& Page(CDialog& d) {
    auto& wizard = static_cast<CWizardDlg&>(d);
    return *static_cast<CCustomMainPageSetupDlg*>(wizard.GetPage(0)->GetPageSetupDlg());
  }
  static void Press(CWnd& parent, UINT id) {
    static_cast<CButton*>(parent.GetDlgItem(static_cast<int>(id)))->Click();
    AfxPumpMessages();
  }
  static void Tick(CDialog& d) {
    d.SendMessage(WM_TASKCORE_IDLEUPDATE);
    AfxPumpMessages();
  }
  std::string dir_;
  std::vector<std::function<void(CDialog&)>> steps_;
  RecordingBoxes boxes_;
};

TEST_F(UserInterfaceTest, TheWizardFillsThePageAndWritesTheTask) {
  CCustomTask task;
  task.SetName("Daily load");
  task.SetArgs("-v");
  const std::string out = dir_ + "/o.txt";
  ScriptedFiles files;
  files.answer = out.c_str();
  Script({[&](CDialog& d) {
    EXPECT_EQ(d.GetWindowText(), "Custom Task Wizard - [Daily load]");
    EXPECT_FALSE(d.GetDlgItem(27117)->IsWindowEnabled());
    CCustomMainPageSetupDlg& page = Page(d);
    EXPECT_EQ(page.Edit(CCustomMainPageSetupDlg::kArgs).GetWindowText(), "-v");
    EXPECT_EQ(page.Edit(CCustomMainPageSetupDlg::kAppPath).GetLimitText(), 256u);
    // Next (here Finish) waits for a path that names something; a folder does.
    Tick(d);
    EXPECT_FALSE(d.GetDlgItem(27201)->IsWindowEnabled());
    page.Edit(CCustomMainPageSetupDlg::kAppPath).SetWindowText(dir_.c_str());
    Tick(d);
    EXPECT_TRUE(d.GetDlgItem(27201)->IsWindowEnabled());
    page.Edit(CCustomMainPageSetupDlg::kAppPath).SetWindowText("/bin/true");
    // The pipe-out file proposed after the task's name.
    Press(page, CCustomMainPageSetupDlg::kBrowseOut);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].fileName, "Daily_load_output.txt");
    EXPECT_EQ(page.Edit(CCustomMainPageSetupDlg::kPipeOut).GetWindowText(), out.c_str());
    // A missing pipe-in asks; Cancel keeps the wizard, OK goes on.
    page.Edit(CCustomMainPageSetupDlg::kPipeIn).SetWindowText((dir_ + "/none").c_str());
    boxes_.answers = {IDCANCEL, IDOK};
    Press(d, 27201);
    EXPECT_FALSE(d.IsModalEnded());
    Press(d, 27201);
  }});
  EXPECT_TRUE(task.Setup(nullptr));
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(task.GetAppPath(), "/bin/true");
  EXPECT_EQ(task.GetPipeOutPath(), out.c_str());
  EXPECT_EQ(task.GetPipeInPath(), (dir_ + "/none").c_str());
  EXPECT_FALSE(task.IsPipeInExisted());
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text, "The input pipe file specified does not exist, continue anyway?");
  EXPECT_EQ(boxes_.boxes[0].caption, "Warning");
}

TEST_F(UserInterfaceTest, VariablesEditedInTheDialogStayWhenTheWizardIsCancelled) {
  CCustomTask task;
  task.SetAppPath("/bin/true");
  task.SetEnvVars("A=1\0B=x=y\0");
  ::setenv("UT_SYSTEM", "s", 1);
  auto list = [](CDialog& d) -> CListCtrl& { return static_cast<CEditVariablesDlg&>(d).GetList(); };
  Script({
      [&](CDialog& wizard) {
        CCustomMainPageSetupDlg& page = Page(wizard);
        EXPECT_EQ(page.Edit(CCustomMainPageSetupDlg::kVars).GetWindowText(), "A=1 | B=x=y");
        page.Edit(CCustomMainPageSetupDlg::kArgs).SetWindowText("changed");
        Press(page, CCustomMainPageSetupDlg::kEditVars);
        EXPECT_EQ(page.Edit(CCustomMainPageSetupDlg::kVars).GetWindowText(), "C=3 | A=1");
        Press(wizard, IDCANCEL);
      },
      [&](CDialog& d) {
        CListCtrl& l = list(d);
        ASSERT_EQ(l.GetItemCount(), 2);
        EXPECT_EQ(l.GetItemText(1, 0), "B");
        EXPECT_EQ(l.GetItemText(1, 1), "x=y");
        // System variables come and go without touching the task's.
        auto& show = static_cast<CEditVariablesDlg&>(d).GetShowSystem();
        show.Click();
        AfxPumpMessages();
        EXPECT_GT(l.GetItemCount(), 2);
        const int last = l.GetItemCount() - 1;
        EXPECT_EQ(l.GetItemData(last), 1u);
        // A system row is refused for editing and deleting.
        l.SetItemState(last, LVIS_SELECTED, LVIS_SELECTED);
        Press(d, CEditVariablesDlg::kDelete);
        EXPECT_EQ(boxes_.boxes.back().text, "System variables cannot be modified or deleted");
        l.SetItemState(last, 0, LVIS_SELECTED);
        // A new variable goes first; an empty value changes nothing.
        Press(d, CEditVariablesDlg::kNew);
        Press(d, CEditVariablesDlg::kNew);
        EXPECT_EQ(l.GetItemText(0, 0), "C");
        EXPECT_EQ(l.GetItemData(0), 0u);
        show.Click();
        AfxPumpMessages();
        EXPECT_EQ(l.GetItemCount(), 3);
        l.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
        Press(d, CEditVariablesDlg::kDelete);
        Press(d, IDOK);
      },
      [&](CDialog& d) {
        d.GetDlgItem(CEditVariableDlg::kName)->SetWindowText("C");
        d.GetDlgItem(CEditVariableDlg::kValue)->SetWindowText("3");
        Press(d, IDOK);
      },
      [&](CDialog& d) {
        d.GetDlgItem(CEditVariableDlg::kName)->SetWindowText("D");
        Press(d, IDOK);
      },
  });
  EXPECT_FALSE(task.Setup(nullptr));
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(task.GetEnvEntries(), (std::vector<CString>{"C=3", "A=1"}));
  EXPECT_EQ(task.GetArgs(), "");
  ::unsetenv("UT_SYSTEM");
}

TEST(EditVariables, EntriesSplitAtTheirFirstInnerEqualsSign) {
  const struct {
    const char* entry;
    const char* name;
    const char* value;
  } cases[] = {{"A=1", "A", "1"}, {"=C:=x", "=C:", "x"}, {"B=x=y", "B", "x=y"}, {"N", "N", ""}};
  for (const auto& c : cases) {
    CString name, value;
    CEditVariablesDlg::SplitEntry(c.entry, &name, &value);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
  std::string longValue = "L=" + std::string(3000, 'v');
  CString name, value;
  CEditVariablesDlg::SplitEntry(longValue.c_str(), &name, &value);
  EXPECT_EQ(value.GetLength(), 2047);
}

}  // namespace
