// The external-program task's user interface: the one-page wizard that
// Setup shows (program path, arguments, variables, pipe-in and pipe-out
// files) and the two dialogs that edit the task's environment variables.
// None of the classes owns the task.
#pragma once

#include "tasks/taskcore/taskcore.h"

class CCustomTask;

class CCustomPageSetupDlg : public CPageSetupDlg {
 public:
  explicit CCustomPageSetupDlg(UINT templateID = 27121) : CPageSetupDlg(templateID) {}
  ~CCustomPageSetupDlg() override = default;
  bool SetTask(CCustomTask* task) {
    m_pTask = task;
    return true;
  }
  CCustomTask* GetTask() const { return m_pTask; }

 protected:
  CCustomTask* m_pTask = nullptr;
};

// The main setup page (template 27711).
class CCustomMainPageSetupDlg final : public CCustomPageSetupDlg {
 public:
  enum : UINT {
    IDD = 27711, kAppPath = 27709, kBrowseApp = 27701, kArgs = 27712, kVars = 27706, kEditVars = 27702,
    kPipeIn = 27710, kBrowseIn = 27703, kPipeOut = 27711, kBrowseOut = 27704,
  };
  CCustomMainPageSetupDlg() : CCustomPageSetupDlg(IDD) {}
  ~CCustomMainPageSetupDlg() override = default;
  UINT GetResourceID() const override { return IDD; }
  // The program path (its first 255 characters) names a file or folder.
  bool IsReadyToDoNext() override;
  bool IsReadyToDoPrev() override { return false; }
  bool OnSetData(bool forward) override;
  // A pipe-in path naming nothing asks whether to go on; Cancel keeps the
  // page. The variables are the variables dialog's to write.
  bool OnGetData(bool forward) override;
  CEdit& Edit(UINT id);

 protected:
  BOOL OnInitDialog() override;
  void OnBrowseApp();
  void OnBrowseIn();
  void OnBrowseOut();
  void OnEditVars();
  void ShowVariables();
  CString Read(UINT id);

  CEdit m_edApp, m_edArgs, m_edVars, m_edIn, m_edOut;
  DECLARE_MESSAGE_MAP()
};

class CCustomPageInfoWnd final : public CTaskcorePageInfoWnd {
 public:
  CCustomPageInfoWnd();
  ~CCustomPageInfoWnd() override = default;
};

class CCustomPageDlg : public CWizardPageDlg {
 public:
  CCustomPageDlg() = default;
  ~CCustomPageDlg() override = default;
  // Keeps the task and hands it to the setup page; false when that page is
  // not one of this library's.
  bool SetTask(CCustomTask* task);
  CCustomTask* GetTask() const { return m_pTask; }
  virtual UINT GetBitmapID() const { return 27700; }
  CPageSetupDlg* CreatePageSetupDlg() override;
  CPageInfoWnd* CreatePageInfoWnd() override;

 protected:
  BOOL OnInitDialog() override;
  CCustomTask* m_pTask = nullptr;
};

class CCustomMainPageDlg final : public CCustomPageDlg {
 public:
  CCustomMainPageDlg() { SetName("MainPageDlg SetName"); }
  ~CCustomMainPageDlg() override = default;
  UINT GetHelpID() const override { return 22; }
  CPageSetupDlg* CreatePageSetupDlg() override;

 protected:
  BOOL OnInitDialog() override;
};

class CCustomWizard final : public CWizardDlg {
 public:
  enum : UINT { kSettings = 27117 };
  explicit CCustomWizard(CWnd* parent = nullptr) : CWizardDlg(parent) {}
  ~CCustomWizard() override = default;
  bool SetTask(CCustomTask* task) {
    m_pTask = task;
    return true;
  }
  bool SetDataToPage(int index, bool forward) override;
  // "Custom Task Wizard - [" name "]".
  CString GetTitle() const override;
  virtual bool AddPages();

 protected:
  int OnCreate(CREATESTRUCT* cs);
  BOOL OnInitDialog() override;
  void OnUpdateSettings(CCmdUI* ui);
  CCustomTask* m_pTask = nullptr;
  DECLARE_MESSAGE_MAP()
};

// "Edit Variables" (template 27713): the task's variables, and on request
// the program's own for reference (item data 1, never stored).
class CEditVariablesDlg final : public CDlgWithHelp {
 public:
  enum : UINT { IDD = 27713, kList = 27724, kShowSystem = 27725, kNew = 3, kEdit = 4, kDelete = 5 };
  explicit CEditVariablesDlg(CCustomTask* task, CWnd* parent = nullptr) : CDlgWithHelp(IDD, parent), m_pTask(task) {}
  ~CEditVariablesDlg() override = default;
  CListCtrl& GetList() { return m_List; }
  CButton& GetShowSystem() { return m_btnShowSystem; }
  // Splits an entry at its first "=" that is not its first character; name
  // and value cut at 2,047 characters each.
  static void SplitEntry(const char* entry, CString* name, CString* value);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnShowSystem();
  void OnNew();
  void OnEdit();
  void OnDelete();
  void OnDblClk(NMHDR* header, LRESULT* result);
  // The first selected row, -1 for none; a system row: the refusal shown, -1.
  int EditableSelection();
  void AddRow(const char* entry, DWORD_PTR kind);

  CCustomTask* m_pTask;
  CButton m_btnShowSystem;
  CListCtrl m_List;
  DECLARE_MESSAGE_MAP()
};

// "New | Edit Variable" (template 27712).
class CEditVariableDlg final : public CDlgWithHelp {
 public:
  enum : UINT { IDD = 27712, kName = 27724, kValue = 27722 };
  // row -1: a new variable.
  CEditVariableDlg(CListCtrl* list, int row, CWnd* parent = nullptr)
      : CDlgWithHelp(IDD, parent), m_pList(list), m_nRow(row) {}
  ~CEditVariableDlg() override = default;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  CListCtrl* m_pList;
  int m_nRow;
};
