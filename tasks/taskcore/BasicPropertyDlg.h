// The task property dialogs: a tabbed item editor whose first tab is the
// General page (name, alias, description, run condition, information) and
// whose derived editors add their own pages; the general settings as
// edited for several tasks at once, and the check of a task's alias. The
// last tab shown is remembered by its text for the next editor.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/Setup/MainSetupDlg.h"
#include "tasks/taskcore/TaskSettings.h"

enum ETaskSettingsField : int {
  tsfName = 0,
  tsfShortDescription,
  tsfAliasName,
  tsfExpression,
  tsfEnableExpression,
  tsfLongDescription,
  tsfFieldCount
};

// The general settings of a selection: the values all tasks share, a flag
// pair per field (same; changed by the user).
class CTaskSettingsObjectSet : public CTaskSettingsObject {
 public:
  CTaskSettingsObjectSet() = default;
  CTaskSettingsObjectSet(const CTaskSettingsObjectSet&) = default;
  CTaskSettingsObjectSet& operator=(const CTaskSettingsObjectSet&) = default;

  // The task's values, every field the same and unchanged.
  bool Set(const CTaskSettingsObject& settings);
  // Merges one more task: a differing text is emptied, a differing
  // expression flag becomes true; both lose their same flag.
  bool Add(const CTaskSettingsObject& settings);
  // Writes the changed fields only.
  bool SetTo(CTaskSettingsObject& settings) const;

  CMultiEditFlag& Flag(ETaskSettingsField field) { return m_Flags[field]; }
  const CMultiEditFlag& Flag(ETaskSettingsField field) const { return m_Flags[field]; }
  CMultiEditFlag m_Flags[tsfFieldCount];
};

// The words an alias may not be (any case): the run conditions' operators
// and result names OR, AND, OK, FAILED, SKIPPED, PARTIAL.
class CCheckAliasKeyword : public CCheckKeyword {
 public:
  bool IsKeyword(const CString& name) const override;
};

// An empty alias passes; otherwise a name of at most 64 characters that is
// no reserved word. False with message = "The alias "<alias>" is invalid
// (<the name check's reason>)."
bool CheckTaskAlias(const CString& alias, CString* message);

// A page of a tabbed editor: a child dialog with its tab's text. Enter and
// Escape never close it.
class CPropertyPageDlg : public CDlgWithHelp {
 public:
  CPropertyPageDlg(UINT templateID, CWnd* parent) : CDlgWithHelp(templateID, parent) {}
  ~CPropertyPageDlg() override = default;
  virtual CString GetName() const { return "NOT DEFINED"; }
  void SetPageIndex(int index) { m_nPageIndex = index; }
  // The page's tab index; -1 until added.
  int GetPageIndex() const { return m_nPageIndex; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(CDataExchange*) override {}

 private:
  int m_nPageIndex = -1;
};

// The General page (template 27135). Enable flags: bit 0 the name, bit 1
// the alias, bit 2 the description, bit 3 the condition (Wizard button,
// Expression box, expression edit); a cleared bit makes the edit
// read-only with a static edge.
class CPropertyCommonTaskPageDlg : public CPropertyPageDlg {
 public:
  class CFeedbackA {
   public:
    virtual bool ExpressionWizard(CString& expression) = 0;
    virtual bool UpdateCommonSettings(const CTaskSettingsObjectSet& set) = 0;

   protected:
    ~CFeedbackA() = default;
  };

  explicit CPropertyCommonTaskPageDlg(CWnd* parent = nullptr) : CPropertyPageDlg(27135, parent) {}
  ~CPropertyCommonTaskPageDlg() override = default;
  CString GetName() const override { return "General"; }
  bool CreateDlg(CWnd* parent) { return Create(27135, parent) != FALSE; }
  bool SetData(const CTaskSettingsObjectSet& set);
  // False (the alias selected, a box with the reason) for an invalid alias.
  bool GetData(CTaskSettingsObjectSet& set);
  bool SetEnableFlags(UINT flags);
  UINT GetEnableFlags() const { return m_nEnableFlags; }
  bool SetFeedback(CFeedbackA* feedback) {
    m_pFeedback = feedback;
    return true;
  }
  // x a character offset, y a length (-1: from x to 0).
  bool HilightExpressionError(CPoint error);
  CEdit& GetNameEdit() { return m_editName; }
  CEdit& GetAliasEdit() { return m_editAlias; }
  CEdit& GetDescriptionEdit() { return m_editDescription; }
  CEdit& GetExpressionEdit() { return m_editExpression; }
  CButton& GetExpressionCheck() { return m_btnExpression; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool InitCtrls();
  bool UpdateCtrls();
  LRESULT OnCtlColorEdit(WPARAM wParam, LPARAM lParam);
  void OnCheckExpression();
  void OnChangeEditAliasName();
  void OnChangeEditExpression();
  void OnChangeEditDescription();
  void OnChangeEditName();
  void OnButtonChange();

  CButton m_btnWizard;
  CButton m_btnExpression;
  CEdit m_editName;
  CEdit m_editExpression;
  CEdit m_editDescription;
  CEdit m_editAlias;
  CString m_strAlias, m_strDescription, m_strExpression, m_strInfo, m_strName;
  int m_nCheck = 0;
  CTaskSettingsObjectSet m_Set;
  UINT m_nEnableFlags = 15;
  CFeedbackA* m_pFeedback = nullptr;
  bool m_bFilled = false;
  DECLARE_MESSAGE_MAP()
};

// The tabbed item editor (template 27136, a child of the main setup
// dialog). Pages are owned; the General page is always the first.
class CBasicPropertyDlg : public CDlgWithHelp, public CMainSetupItemDlgExA {
 public:
  explicit CBasicPropertyDlg(CWnd* parent = nullptr);
  ~CBasicPropertyDlg() override;

  virtual bool CreateDlg(CWnd* parent);
  // CWndA's window operations on this dialog.
  bool Create(CWnd* parent) override { return CreateDlg(parent); }
  using CDlgWithHelp::Create;
  HWND GetSafeHwnd() const override { return CDlgWithHelp::GetSafeHwnd(); }

  CPropertyCommonTaskPageDlg* GetGeneralPage() const { return m_pGeneralPage; }
  CTabCtrl& GetTabCtrl() { return m_ctrlTab; }
  int GetPageCount() const { return static_cast<int>(m_arrPages.size()); }
  CPropertyPageDlg* GetCurrentPage() const { return m_pCurrentPage; }
  int GetCurrentTab() const { return m_ctrlTab.GetSafeHwnd() != nullptr ? m_ctrlTab.GetCurSel() : -1; }
  bool SetCurrentTab(int index);
  static int m_nLastPage;
  static CString m_strLastPageName;

 protected:
  // Passes the General page's requests to the item feedback.
  class CFeedback final : public CPropertyCommonTaskPageDlg::CFeedbackA {
   public:
    explicit CFeedback(CBasicPropertyDlg* dlg) : m_pDlg(dlg) {}
    bool ExpressionWizard(CString& expression) override;
    bool UpdateCommonSettings(const CTaskSettingsObjectSet& set) override;

   private:
    CBasicPropertyDlg* m_pDlg;
  };

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}
  virtual bool CreateAllPages();
  virtual bool RemoveAllPages();
  virtual bool OnChangeCurrentPage();
  // CRect(): the client area.
  virtual bool OnSizeWorking(CRect rect);
  bool UpdateControls() override;
  bool UpdateSettings() override;
  // Takes ownership; the new tab index, -1 on failure (the page is deleted).
  int AddPage(CPropertyPageDlg* page);
  bool RemovePage(CPropertyPageDlg* page);
  int AddGeneralPage();
  // A tab at the end for a page the array holds already; its index or -1.
  int TabAddPage(CPropertyPageDlg* page);
  bool SetData(const CTaskSettingsObjectSet& set);
  bool GetData(CTaskSettingsObjectSet& set);
  bool InitTabCtrl();
  void OnSize(UINT type, int cx, int cy);
  void OnSelChangeTab(NMHDR* header, LRESULT* result);

  CTabCtrl m_ctrlTab;
  CTaskSettingsObjectSet m_Set;
  std::vector<std::unique_ptr<CPropertyPageDlg>> m_arrPages;
  int m_nCurrentPage = -1;
  CPropertyPageDlg* m_pCurrentPage = nullptr;
  CPropertyCommonTaskPageDlg* m_pGeneralPage = nullptr;
  CFeedback m_Feedback{this};
  DECLARE_MESSAGE_MAP()
};
