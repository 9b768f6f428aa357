// "New Database" (template 252): a new database entry's name, location and
// Time Travel Mode, the location chosen on the service's folders.
#pragma once

#include "manager/cem.h"

class CItemTalvo;

constexpr UINT IDD_NEW_DATABASE = 252;
constexpr int IDC_NEWDB_BROWSE = 511, IDC_NEWDB_NAME = 515, IDC_NEWDB_LOCATION = 517, IDC_NEWDB_TIME_TRAVEL = 522;

class CDlgNewDB : public CDlgTalvo {
 public:
  // entry: locked by the caller, filled at OK (DoModal IDOK); node: its
  // session's folders are browsed.
  CDlgNewDB(CDatabaseEntry* entry, CItemTalvo* node, CWnd* parent = nullptr);

  CString m_name, m_location;
  int m_timeTravel = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnFieldEdited();
  void OnBrowse();
  DECLARE_MESSAGE_MAP()

 private:
  CDatabaseEntry* m_entry;
  CItemTalvo* m_node;
};
