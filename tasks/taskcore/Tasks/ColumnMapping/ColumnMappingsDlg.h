// The column mapping dialog: a task plug-in's source columns mapped onto
// a destination table over the plug-in's CColumnMappingData, with the
// generated loader script, DDL and source statement, and a result preview.
// Every edit goes straight into the data's objects (the caller keeps
// copies to restore on Cancel). Edits are re-checked on the dialog's
// 200 ms tick, at most once per tick; OK ends the dialog only while the
// relations and the loader script pass.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnMappingPages.h"

// The pages by ID, each tab carrying its page's ID.
enum EColumnMappingPage : int {
  cmpTable = 0,
  cmpTYLDScript = 1,
  cmpDDL = 2,
  cmpSQL = 3,
  cmpResultPreview = 4,
};
struct CColumnMappingTab {
  const char* m_pszText;
  int m_nPageID;
};
// The tabs the data asks for, in order: "Column Mapping", "SQL Script"
// (SQL supported), "DDL Script" (new table), "Tyld Script", "Result Preview".
std::vector<CColumnMappingTab> GetColumnMappingTabs(CColumnMappingData& data);

// Bitmaps of the state button (magenta transparent): the mapping passes;
// it does not.
constexpr UINT IDB_COLUMNMAPPING_VALID = 27102, IDB_COLUMNMAPPING_INVALID = 27113;

class CColumnMappingsDlg : public CDlgWithHelp {
 public:
  explicit CColumnMappingsDlg(CWnd* parent = nullptr);
  ~CColumnMappingsDlg() override;

  // Not owned; its status cache is sized here. Null: internal-error
  // report, false.
  bool SetData(CColumnMappingData* data);
  // The placement is kept as "rectWindow" under
  // HKEY_CURRENT_USER\<folder>\ColumnMappingsDlg; empty keeps nothing.
  bool SetRegistry(const CString& folder) {
    m_strRegistry = folder;
    return true;
  }
  // Everything is in the data's objects already. True.
  bool GetData() const { return true; }

  bool IsValidPointers() const { return m_pData != nullptr; }
  bool IsValidState() const { return m_bRelatesValid && m_bScriptValid; }
  bool IsRelatesValid() const { return m_bRelatesValid; }
  bool IsScriptValid() const { return m_bScriptValid; }
  bool IsCheckPending() const { return m_bCheckPending; }
  // The validity the state button's image shows (once loaded).
  bool GetShownValidity() const { return m_bLastValidShown; }
  bool AreStateBitmapsLoaded() const { return m_bStateBitmapsLoaded; }
  const CString& GetCheckText() const { return m_strCheckText; }
  int GetCurrentPageID() const { return m_nCurrentPageID; }
  CTabCtrl& GetTabCtrl() { return m_ctrlTab; }
  CExBitmapButton* GetStateButton() const { return m_pStateButton.get(); }
  CColumnMappingTableDlg* GetTablePage() const { return m_pTablePage.get(); }
  CColumnMappingTYLDScriptDlg* GetTYLDScriptPage() const { return m_pTYLDPage.get(); }
  CColumnMappingSQLScriptDlg* GetSQLPage() const { return m_pSQLPage.get(); }
  CColumnMappingPageDDLDlg* GetDDLPage() const { return m_pDDLPage.get(); }
  CColumnMappingPageResultPreviewDlg* GetResultPreviewPage() const { return m_pPreviewPage.get(); }
  const CRect& GetWindowRectKept() const { return m_rectWindow; }

  // Selects the tab of the page and the page, its error shown.
  bool SelectPageAndHilightError(int pageID);
  BOOL DestroyWindow() override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  bool InsertTabs();
  bool CreatePages();
  CRect PageRect();
  bool SelectPage(int pageID, bool hilight);
  CColumnMappingTemplateDlg* Page(int pageID) const;
  void OnCheckState();
  void OnStaticState();
  bool IORegistry(bool load);
  void OnSizeWorking(int cx, int cy);

  void OnTimer(UINT_PTR id);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
  LRESULT OnNeedCheckState(WPARAM, LPARAM);
  void OnUpdateState(CCmdUI* cmd);
  void OnUpdateResultPreview(CCmdUI* cmd);
  void OnButtonState();
  void OnResultPreview();
  void OnHelp();
  void OnSelchangeTabCtrl(NMHDR*, LRESULT* result);
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);

  CButton m_btnOK;
  CButton m_btnHelp;
  CButton m_btnCancel;
  CStatic m_ctrlLine;
  CEdit m_editSource;
  CEdit m_editDestination;
  CButton m_btnResultPreview;
  CTabCtrl m_ctrlTab;
  CString m_strDestination;
  CString m_strSource;
  CSizeBox m_sizeBox;
  CColumnMappingData* m_pData = nullptr;
  std::unique_ptr<CColumnMappingTableDlg> m_pTablePage;
  std::unique_ptr<CColumnMappingTYLDScriptDlg> m_pTYLDPage;
  std::unique_ptr<CColumnMappingSQLScriptDlg> m_pSQLPage;
  std::unique_ptr<CColumnMappingPageDDLDlg> m_pDDLPage;
  std::unique_ptr<CColumnMappingPageResultPreviewDlg> m_pPreviewPage;
  CColumnMappingTemplateDlg* m_pCurrentPage = nullptr;
  int m_nCurrentPageID = -1;
  std::unique_ptr<CExBitmapButton> m_pStateButton;
  bool m_bLastValidShown = false;
  bool m_bStateBitmapsLoaded = false;
  bool m_bRelatesValid = false;
  bool m_bScriptValid = false;
  CString m_strCheckText;
  bool m_bCheckPending = false;
  CString m_strRegistry;
  CRect m_rectWindow{100, 100, 600, 500};
  DECLARE_MESSAGE_MAP()
};
