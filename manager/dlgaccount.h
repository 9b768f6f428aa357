// "Account settings" (template 256): the management account (number 1,
// its password locked) or the service's own account (2) edited through a
// lock of the service.
#pragma once

#include "manager/cem.h"

constexpr UINT IDD_ACCOUNT = 256;
constexpr int IDC_ACCOUNT_DOMAIN = 502, IDC_ACCOUNT_USER = 507, IDC_ACCOUNT_CONFIRM = 512,
              IDC_ACCOUNT_PASSWORD = 542;

class CDlgAccountSetting : public CDlgTalvo {
 public:
  // DoModal: IDOK when something was changed and stored, else IDCANCEL.
  CDlgAccountSetting(CAccountManager* accounts, int32_t number, bool passwordEditable, CWnd* parent = nullptr);
  // 1 "Management Account", 2 "Built in account for VORN Enterprise Service".
  static const char* DisplayName(int32_t number);

  CString m_domain, m_userName, m_password, m_confirm;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnPasswordEdited();
  DECLARE_MESSAGE_MAP()

 private:
  CAccountManager* m_accounts;
  int32_t m_number;
  bool m_passwordEditable;
  bool m_filling = false;
};
