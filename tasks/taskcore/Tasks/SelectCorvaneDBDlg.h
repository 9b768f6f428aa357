// The database chooser: the product's configured data sources in a
// sortable list; the caller passes the connection text chosen before and
// the map, and reads back the chosen key.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/tablegate/tablegate.h"

class CSelectCorvaneDBDlg : public CDlgWithHelp {
 public:
  explicit CSelectCorvaneDBDlg(CWnd* parent = nullptr) : CDlgWithHelp(27129, parent) {}
  // The preset "database - connection" from the connection text. True.
  bool SetData(const CString& connection, const CCorvaneDBs* databases);
  CCorDBKey GetData() const { return m_Key; }
  CString GetPresetText() const { return m_strPreset; }
  CSortedListCtrl& GetList() { return m_ctrlList; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  bool FillList();
  void OnDblclkList(NMHDR*, LRESULT* result);
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnHelp() { OnHelpID(10); }

  CSortedListCtrl m_ctrlList;
  CString m_strPreset;
  const CCorvaneDBs* m_pDatabases = nullptr;
  CCorDBKey m_Key;
  DECLARE_MESSAGE_MAP()
};

// "database - connection"
CString CorvaneDBText(const CString& database, const CString& connection);
