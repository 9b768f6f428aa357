// "Database Authorization Required" (template 251): the database user and
// password the console acts with on one instance, remembered per instance.
//
// Below the product settings key (HKEY_CURRENT_USER), key
// "Instances List\<host>\<database>\<instance>" (the names as given: a "\"
// in one nests keys, alike for saving, loading and deleting) holds "User
// Name" (REG_SZ), "Remember Password" (REG_BINARY, 4 bytes, 0 or 1) and
// "Code": the service's encrypted password while remembered, sealed for
// the user (CemSealCode), else empty.
#pragma once

#include <string>

#include "manager/cem.h"

constexpr UINT IDD_CLIENT_CONNECT = 251;
constexpr int IDC_CLIENT_USER = 507, IDC_CLIENT_PASSWORD = 509, IDC_CLIENT_REMEMBER = 581;

inline constexpr char kCemInstancesKey[] = "Instances List";

class CDlgClientConnect : public CDlgTalvo {
 public:
  CDlgClientConnect(CTalvo* talvo, const CString& host, const CString& database, const CString& instance,
                    CWnd* parent = nullptr);

  // After IDOK: the user and the clear password.
  CString m_userName, m_password;
  int m_remember = 0;

  // The remembered values (the password decrypted by the service), or all
  // cleared. Needs no window.
  void LoadCredentials();
  // Into the instance's key when it existed on opening.
  void SaveCredentials();
  // The instance's key below the product settings key.
  CString KeyPath() const;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 private:
  CTalvo* m_talvo;
  CString m_host, m_database, m_instance;
};

// Removes what is remembered for every instance of a deleted database and
// then its key; true when the database's key existed.
bool DeleteDatabaseCredentials(const std::u16string& host, const std::u16string& database);
