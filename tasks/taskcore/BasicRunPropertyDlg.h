// The run-result dialogs: a modeless tabbed window a run's
// GetRunningStateWnd makes, whose General page shows the run's name,
// description, kind, state with a progress bar and result, refreshed on
// message 27109 from the run; derived dialogs add file and text pages. The
// window keeps a minimum size at which every page fits and cannot be
// resized when no page can grow. The last tab shown is remembered by its
// text for the next such dialog of the process.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskRunI.h"

// The tab a tabbed dialog opens on: the one whose text is lastName (any
// case; lastPage becomes its index), else lastPage within the tabs (0 when
// negative).
int ChooseStartTab(const CTabCtrl& tab, int& lastPage, const CString& lastName);

// What a page needs of the window: a minimum size, and whether it can grow.
class CMinMaxLimits {
 public:
  CMinMaxLimits() = default;
  CMinMaxLimits(int width, int height, bool fixed) : m_nMinWidth(width), m_nMinHeight(height), m_bFixed(fixed) {}
  // The larger width and height; fixed only when both are.
  CMinMaxLimits& operator+=(const CMinMaxLimits& o);
  bool operator==(const CMinMaxLimits&) const = default;
  int32_t m_nMinWidth = 0;
  int32_t m_nMinHeight = 0;
  bool m_bFixed = true;
};

// A page: its limits are its window's size at initialisation, fixed.
class CRunPropertyPageDlg : public CDialog {
 public:
  explicit CRunPropertyPageDlg(UINT templateID = 27124, CWnd* parent = nullptr) : CDialog(templateID, parent) {}
  ~CRunPropertyPageDlg() override = default;
  virtual CString GetName() const { return "INTERNAL ERROR"; }
  virtual bool GetMinMaxLimits(CMinMaxLimits& limits) const {
    limits = m_MinMaxLimits;
    return true;
  }
  virtual bool Update() { return true; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(CDataExchange*) override {}
  CMinMaxLimits m_MinMaxLimits;
};

// The General page (template 27123).
class CRunPropertyGeneralPageDlg : public CRunPropertyPageDlg {
 public:
  CRunPropertyGeneralPageDlg() : CRunPropertyPageDlg(27123) {}
  CString GetName() const override { return "General"; }
  bool Update() override { return UpdateCtrls(); }
  bool SetData(CTaskRunI* run);
  bool CreateDlg(CWnd* parent) { return Create(27123, parent) != FALSE; }
  // The run's name, description, kind, state, progress and result; does
  // nothing without a run.
  bool UpdateCtrls();
  CProgressCtrl& GetProgress() { return m_ctrlProgress; }
  CButton& GetExplanationButton() { return m_btnExplanation; }
  CEdit& GetResultEdit() { return m_editResult; }
  CStatic& GetResultLabel() { return m_ctrlResultLabel; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool InitCtrls();
  void OnButtonExplanation();
  void OnSize(UINT type, int cx, int cy);

  CEdit m_editKind, m_editDescription, m_editName, m_editResult;
  CButton m_btnExplanation;
  CStatic m_ctrlResultLabel;
  CProgressCtrl m_ctrlProgress;
  CString m_strDescription, m_strKind, m_strName, m_strState, m_strResult;
  CTaskRunI* m_pRun = nullptr;
  DECLARE_MESSAGE_MAP()
};

// A file's name and text (template 27122); it can grow.
class CRunPropertyFilePageDlg : public CRunPropertyPageDlg {
 public:
  CRunPropertyFilePageDlg() : CRunPropertyPageDlg(27122) {}
  CString GetName() const override { return m_strName; }
  bool SetName(const CString& name) {
    m_strName = name;
    return true;
  }
  bool SetFileName(const CString& name);
  // Line feeds become CR LF.
  bool SetText(const CString& text);
  bool CreateDlg(CWnd* parent) { return Create(27122, parent) != FALSE; }
  CRichEditCtrl& GetRichEdit() { return m_ctrlText; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSize(UINT type, int cx, int cy);
  void Layout(int cx, int cy);
  void Transfer();

  CRichEditCtrl m_ctrlText;
  CEdit m_editFileName;
  CString m_strFileName, m_strText, m_strName;
  int m_nRightMargin = 0, m_nBottomMargin = 0;
  DECLARE_MESSAGE_MAP()
};

// A text (template 27127); it can grow. Derived pages fetch their text in
// UpdateCtrls and call SetText.
class CRunPropertyTextPageDlg : public CRunPropertyPageDlg {
 public:
  CRunPropertyTextPageDlg() : CRunPropertyPageDlg(27127) {}
  bool Update() override { return UpdateCtrls(); }
  virtual bool UpdateCtrls();
  // Line feeds become CR LF; the page must have its window.
  bool SetText(const CString& text);
  // A null font or one never made is an internal error.
  bool SetTextFont(CFont* font);
  bool CreateDlg(CWnd* parent) { return Create(27127, parent) != FALSE; }
  CRichEditCtrl& GetRichEdit() { return m_ctrlText; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSize(UINT type, int cx, int cy);
  void Layout(int cx, int cy);

  CRichEditCtrl m_ctrlText;
  CString m_strText;
  CRect m_rectMargins;  // left, top, right, bottom distances to the client
  CFont* m_pFont = nullptr;
  DECLARE_MESSAGE_MAP()
};

// The run-result dialog (template 27100, a child dialog made modeless).
class CBasicRunPropertyDlg : public CDialog {
 public:
  explicit CBasicRunPropertyDlg(CWnd* parent = nullptr) : CDialog(27100, parent) {}
  ~CBasicRunPropertyDlg() override;

  // Every page's Update in order. True.
  virtual bool Update();
  bool SetTaskRunI(CTaskRunI* run) {
    m_pTaskRun = run;
    return true;
  }
  // Modeless; template 27100 as a child of parent, or, without a parent
  // (the host places it), the same dialog as a window of its own.
  bool CreateDlg(CWnd* parent);
  CTabCtrl& GetTabCtrl() { return m_ctrlTab; }
  int GetPageCount() const { return static_cast<int>(m_arrPages.size()); }
  CRunPropertyPageDlg* GetPage(int index) const { return m_arrPages[static_cast<size_t>(index)].get(); }
  CRunPropertyPageDlg* GetCurrentPage() const { return m_pCurrentPage; }
  const CMinMaxLimits& GetMinMaxLimits() const { return m_MinMaxLimits; }
  bool SetCurrentTab(int index);
  int GetCurrentTab() const { return m_ctrlTab.GetSafeHwnd() != nullptr ? m_ctrlTab.GetCurSel() : -1; }
  // The tab's text (at most 255 characters).
  static CString GetTabPageName(const CTabCtrl& tab, int index);
  static int m_nLastPage;
  static CString m_strLastPageName;

 protected:
  virtual CTaskRunI* GetTaskRunI() { return m_pTaskRun; }
  // The General page; derived dialogs call it first, then AddPage theirs.
  virtual bool CreateAllPages();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}

  // Takes the page (made with the dialog as parent) and gives it a tab.
  bool AddPage(CRunPropertyPageDlg* page);
  bool AddGeneralPage();
  bool InitTabCtrl();
  bool OnChangeCurrentPage();
  bool CalculateMinMaxLimits();
  bool RemoveAll();
  void OnSizeWorking(int cx, int cy);
  void OnSizeWorking(CRect rect);
  void OnSize(UINT type, int cx, int cy);
  void OnSelchangeTab(NMHDR* header, LRESULT* result);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  LRESULT OnUpdateProperty(WPARAM, LPARAM);

  CTabCtrl m_ctrlTab;
  CTaskRunI* m_pTaskRun = nullptr;
  std::vector<std::unique_ptr<CRunPropertyPageDlg>> m_arrPages;
  int m_nCurrentPage = -1;
  CRunPropertyPageDlg* m_pCurrentPage = nullptr;
  CMinMaxLimits m_MinMaxLimits;
  DECLARE_MESSAGE_MAP()
};
