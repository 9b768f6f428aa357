// The five pages of the column mapping dialog, each a child dialog filled
// from the mapping's data when its tab is selected: the relations with the
// columns grid and its Add, Delete and "Get info from source" commands; the
// loader script; the DDL; the source SQL statement; the result preview.
// Only the table page changes data: the relations and destination columns
// the data hands out, in place. The table page's commands also work
// without a window (tests and callers alike).
#pragma once

#include <memory>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewGridCtrl.h"
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnsGridCtrl.h"

// The pages' base: Enter and Escape close nothing; Help goes to the
// dialog as its own command 9.
class CColumnMappingTemplateDlg : public CDlgWithHelp {
 public:
  // The hidden child from the page's template.
  bool CreateDlg(CWnd* parent) { return Create(m_nIDTemplate, parent) != FALSE; }

 protected:
  explicit CColumnMappingTemplateDlg(UINT templateID) : CDlgWithHelp(templateID, nullptr) {}
  void OnOK() override {}
  void OnCancel() override {}
  void OnHelp();
  void OnSize(UINT type, int cx, int cy);
  // The page's controls for a client of cx by cy.
  virtual void OnSizeWorking(int cx, int cy) = 0;
  // A read-only text page's look: button-face background, the preview font.
  static bool PrepareScriptEdit(CRichEditCtrl& edit);
  DECLARE_MESSAGE_MAP()
};

class CColumnMappingTableDlg : public CColumnMappingTemplateDlg {
 public:
  CColumnMappingTableDlg();
  ~CColumnMappingTableDlg() override;

  // Keeps the data (not owned), its relations and both column arrays;
  // editable while the destination table does not exist. With a window,
  // Add and Delete follow the editable flag and the grid is refilled.
  bool SetData(CColumnMappingData* data);
  // The grid selects the first relation whose cached status is invalid.
  bool HilightError();

  bool IsEditable() const { return m_bEditable; }
  bool CanAdd() const { return HasData() && m_bEditable; }
  bool CanDelete(int selected) const;
  bool CanGetInfoFromSource(int selected) const;
  // The lowest source column no relation uses; -1 when all are used.
  int FindFreeSourceColumn() const;
  // The new destination column: a copy of the source column, or a default
  // one named "Column<destination count + 1>" without one.
  CColumnInfo MakeDestinationColumn(int source) const;
  // The commands on the data alone; each says whether it changed it. Add
  // answers the new relation's index (-1 when refused).
  int AddColumn();
  // Relation k of a new table keeps destination column k.
  bool DeleteColumn(int index);
  bool GetInfoFromSource(int index);
  // The "Source column:" text for a relation.
  CString DescribeSource(int index);

  CColumnsGridCtrl* GetGrid() const { return m_pGrid.get(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSizeWorking(int cx, int cy) override;
  bool HasData() const { return m_pData != nullptr && m_pRelates != nullptr && m_pSource != nullptr && m_pDest != nullptr; }
  bool CreateGrid();
  void UpdateControls();
  void UpdateGrid();
  // Refilled grid, the mapping told to the dialog.
  void AfterChange(bool selectLast);
  void NotifyParent();
  int Selected() const;

  void OnAdd();
  void OnDelete();
  void OnGetInfoFromSource();
  void OnUpdateAdd(CCmdUI* cmd);
  void OnUpdateDelete(CCmdUI* cmd);
  void OnUpdateGetInfoFromSource(CCmdUI* cmd);
  LRESULT OnRelateSelected(WPARAM index, LPARAM);
  LRESULT OnMappingChanged(WPARAM, LPARAM);

  CStatic m_ctrlSourceLabel;
  CStatic m_ctrlSpaceLabel;
  CButton m_btnDelete;
  CButton m_btnAdd;
  CEmptyListCtrl m_ctrlPlaceholder;
  CEdit m_editSource;
  std::unique_ptr<CColumnsGridCtrl> m_pGrid;
  HACCEL m_hAccelTable = nullptr;
  CColumnMappingData* m_pData = nullptr;
  CColumnRelateArray* m_pRelates = nullptr;
  CColumnArrayWAlias* m_pSource = nullptr;
  CColumnArray* m_pDest = nullptr;
  bool m_bEditable = false;
  DECLARE_MESSAGE_MAP()
};

// The loader-script and DDL pages: one read-only rich edit each.
class CColumnMappingScriptPageDlg : public CColumnMappingTemplateDlg {
 public:
  // Lone line feeds become CR LF; shown at once when the window exists.
  void SetText(const CString& text);
  const CString& GetText() const { return m_strText; }
  CRichEditCtrl& GetEdit() { return m_editText; }

 protected:
  CColumnMappingScriptPageDlg(UINT templateID, UINT editID) : CColumnMappingTemplateDlg(templateID), m_nEditID(editID) {}
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSizeWorking(int cx, int cy) override;

  CRichEditCtrl m_editText;
  CString m_strText;
  UINT m_nEditID;
};

class CColumnMappingTYLDScriptDlg : public CColumnMappingScriptPageDlg {
 public:
  CColumnMappingTYLDScriptDlg();
};

class CColumnMappingPageDDLDlg : public CColumnMappingScriptPageDlg {
 public:
  CColumnMappingPageDDLDlg();
};

class CColumnMappingSQLScriptDlg : public CColumnMappingTemplateDlg {
 public:
  CColumnMappingSQLScriptDlg();
  // Keeps the data (not owned): the statement, and the check box's value
  // when the option is supported.
  bool SetData(CColumnMappingData* data);
  const CString& GetText() const { return m_strText; }
  CButton& GetSelectAllCheck() { return m_btnSelectAll; }
  CButton& GetPreviewButton() { return m_btnPreview; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSizeWorking(int cx, int cy) override;
  void UpdateSelectAllCheck();
  void OnSelectAll();
  void OnPreview();

  CButton m_btnPreview;
  CButton m_btnSelectAll;
  CRichEditCtrl m_editText;
  CString m_strText;
  int m_nSelectAll = 0;
  CColumnMappingData* m_pData = nullptr;
  DECLARE_MESSAGE_MAP()
};

// The result preview's settings: the loader script and its display form.
class CColumnMappingTYLDEmulatorSettings final : public CTYLDEmulatorSettingsI {
 public:
  bool GetScript(CString& script) override {
    script = m_strScript;
    return true;
  }
  bool GetShownScript(CString& script) override {
    script = m_strScriptForGUI;
    return true;
  }
  bool IsRecordSection() override { return false; }
  CString m_strScript;
  CString m_strScriptForGUI;
};

class CColumnMappingPageResultPreviewDlg : public CColumnMappingTemplateDlg {
 public:
  CColumnMappingPageResultPreviewDlg();
  ~CColumnMappingPageResultPreviewDlg() override;
  // A text in place of the preview (lone line feeds widened); empty shows
  // the preview again.
  bool SetMessage(const CString& text);
  // Runs the preview over the two texts. One that did not run shows why
  // in a stop box (catalogue message 96).
  bool RunPreview(const CString& script, const CString& scriptForGUI);

  CTYLDResultPreviewGridCtrl& GetGridCtrl() { return m_ctrlGrid; }
  CEdit& GetMessageEdit() { return m_editMessage; }
  CRichEditCtrl& GetStatusEdit() { return m_editStatus; }
  const CString& GetMessage() const { return m_strMessage; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSizeWorking(int cx, int cy) override;
  void ShowForMessage();

  CEdit m_editMessage;
  CRichEditCtrl m_editStatus;
  CStatic m_ctrlLabel;
  CStatic m_ctrlIcon;
  CString m_strStatus;
  CTYLDResultPreviewGridCtrl m_ctrlGrid;
  std::unique_ptr<CColumnMappingTYLDEmulatorSettings> m_pSettings;
  CString m_strMessage;
  int m_nGridGap = 3;  // between the label and the status edit, from the template
};
