// The destination of an import: a schema and a table of the open
// connection, existing or new, with a warning before a system schema; and
// the compressed column file destination.
#pragma once

#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/Tasks/ResizableDlg.h"

// Warns that system schemas keep the server's own objects (template 27109).
class CConfirmSelectSystemSchemaDlg : public CDlgWithHelp {
 public:
  explicit CConfirmSelectSystemSchemaDlg(CWnd* parent = nullptr) : CDlgWithHelp(27109, parent) {}
  // "Don't show me this again" was ticked.
  bool IsDontShowAgain() const { return m_nDontShow != 0; }
  CButton& GetDontShowCheck() { return m_btnDontShow; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  CButton m_btnDontShow;
  int m_nDontShow = 0;
};

// A sortable report list whose order starts as the insertion order.
class CInsertionSortedListCtrl : public CSortedListCtrl {
 public:
  CInsertionSortedListCtrl() { m_nSortColumn = -1; }
};

// The destination schema and table (template 27128), resizable.
class CSelectDestTableNameDlg : public CResizableDlg {
 public:
  enum EFilter { fTables, fViews, fSysTables, fAliases, fSynonyms, fOther, fCount };

  explicit CSelectDestTableNameDlg(CWnd* parent = nullptr)
      : CResizableDlg(27128, parent, "SelectDestTableNameDlg", CRect(100, 100, 600, 450), CSize(350, 350)) {}
  // Registry folder of the window placement (under HKEY_CURRENT_USER).
  // Presets; the maps come from the connection, which must have read its
  // catalogue (else an internal error and false).
  bool SetData(const CString& table, const CString& schema, const CDBClient* client, bool warn);
  // The warn flag comes back cleared after "Don't show me this again".
  bool GetData(CString& table, CString& schema, bool& warn) const;
  static bool IsValidTableName(const CString& name) { return !name.IsEmpty(); }

  CComboBox& GetSchemaCombo() { return m_ctrlSchema; }
  CEdit& GetTableEdit() { return m_editTable; }
  CSortedListCtrl& GetList() { return m_ctrlList; }
  CButton& GetFilterButton(EFilter filter) { return m_btnFilter[filter]; }
  bool IsFilterOn(EFilter filter) const { return m_bFilter[filter]; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  bool FillSchemas();
  bool FillTables();
  bool IsListed(const CTable& table) const;
  void OnSelchangeSchema();
  void OnFilter(EFilter filter);
  void OnFilterTables() { OnFilter(fTables); }
  void OnFilterViews() { OnFilter(fViews); }
  void OnFilterSysTables() { OnFilter(fSysTables); }
  void OnDblclkList(NMHDR* header, LRESULT* result);
  void OnHelp() { OnHelpID(12); }

  CComboBox m_ctrlSchema;
  CEdit m_editTable;
  CInsertionSortedListCtrl m_ctrlList;
  CButton m_btnFilter[fCount];
  CString m_strTable, m_strSchema;
  const CDBClient* m_pClient = nullptr;
  const CSchemas* m_pSchemas = nullptr;
  const CTables* m_pTables = nullptr;
  bool m_bWarn = true;
  bool m_bFilter[fCount] = {true, false, false, true, true, true};
  DECLARE_MESSAGE_MAP()
};

// A compressed column file and its schema and table (template 103). The
// caller sets and reads the public members.
class CSelectKVFDestinationDlg : public CDlgWithHelp {
 public:
  explicit CSelectKVFDestinationDlg(CWnd* parent = nullptr) : CDlgWithHelp(103, parent) {}
  CString m_strFileName;
  CString m_strSchemaName;
  CString m_strTableName;
  CString m_strDefaultFolder;
  bool m_bShowSchemaAndTable = true;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnBrowse();
  DECLARE_MESSAGE_MAP()
};
