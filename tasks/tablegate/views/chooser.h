// The data-source chooser SetConnection prompts with: the product's data
// sources, a user and a password (never shown; never logged).
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/tablegate/dbclient.h"

class CDataSourceDlg : public CDialog {
 public:
  CDataSourceDlg(const CCorvaneDBs& sources, CDBConnectInfo& info, CWnd* parent);
  CListCtrl& GetList() { return m_ctrlList; }
  CEdit& GetUserEdit() { return m_editUser; }
  CEdit& GetPasswordEdit() { return m_editPassword; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  const CCorvaneDBs& m_sources;
  CDBConnectInfo& m_info;
  CListCtrl m_ctrlList;
  CEdit m_editUser, m_editPassword;
};
