// Source tables of a connected database, chosen by check boxes.
#pragma once

#include <map>

#include "mfc/standard/standard.h"
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/Tasks/ResizableDlg.h"

// Table keys: the exchange form of checked tables.
class CTableKeysArr : public CUIntArray {};

class CSelectSourceTablesDlg : public CResizableDlg {
 public:
  explicit CSelectSourceTablesDlg(CWnd* parent = nullptr)
      : CResizableDlg(27130, parent, "SelectSourceTablesDlg", CRect(100, 100, 610, 450), CSize(500, 350)) {}
  // The connection's table map and its server, database and user; false
  // without a connection or a catalogue.
  bool SetParam(const CDBClient* client);
  // Every table unchecked, then the keys checked; a key that names no
  // table is an internal error and false.
  bool SetSelectedTables(const CTableKeysArr& keys);
  // The checked tables' keys in the map's order. True.
  bool GetSelectedTables(CTableKeysArr& keys) const;

  CSortedListCtrl& GetList() { return m_ctrlList; }
  CString GetSelectedText() const { return GetDlgItemText(27180); }
  CString GetPositionText() const { return GetDlgItemText(27190); }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CString GetDlgItemText(int id) const;
  bool FillList();
  void UpdateCounters();
  const CTable* TableOfRow(int row) const;
  void OnItemchanged(NMHDR* header, LRESULT* result);
  void OnClickList(NMHDR* header, LRESULT* result);
  void OnDblclkList(NMHDR* header, LRESULT* result);
  void OnSelectAll() { m_ctrlList.CheckAll(true); }
  void OnDeselectAll() { m_ctrlList.CheckAll(false); }
  void OnPreview();

  CSortedListCtrl m_ctrlList;
  CImageList m_images;
  CFont m_fontBold;
  const CDBClient* m_pClient = nullptr;
  const CTables* m_pTables = nullptr;
  CString m_strServer, m_strDatabase, m_strUser;
  std::map<UINT, bool> m_checked;
  bool m_bGuard = true;      // refuses checks of invalid tables
  bool m_bTracking = false;  // row changes are stored
  DECLARE_MESSAGE_MAP()
};
