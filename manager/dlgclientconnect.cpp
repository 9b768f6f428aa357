// The database authorization dialog and the credentials it remembers.
#include "manager/dlgclientconnect.h"

#include <iterator>

#include "mfc/standard/RegItem.h"
#include "platform/win/ctrls.h"

namespace {

const AfxDlgItem kDlgclientconnectItems[] = {
    {"STATIC", "&User name:", IDC_STATIC, 7, 9, 50, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CLIENT_USER, 60, 7, 120, 12, kCemEdit, 0},
    {"STATIC", "&Password:", IDC_STATIC, 7, 25, 50, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CLIENT_PASSWORD, 60, 23, 120, 12, kCemEdit | ES_PASSWORD, 0},
    {"BUTTON", "&Remember Password", IDC_CLIENT_REMEMBER, 60, 40, 120, 10, kCemCheck, 0},
    {"BUTTON", "OK", IDOK, 76, 58, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 130, 58, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kDlgclientconnectTemplate{"Database Authorization Required", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 187,
                               79, nullptr, 0, kDlgclientconnectItems, static_cast<int>(std::size(kDlgclientconnectItems))};

// The product settings key's item; false without one.
bool OpenBelowProduct(CRegItem& reg, const CString& path) {
  return !reg.GetBasePath().IsEmpty() && reg.CreateKey(path);
}

}  // namespace

CDlgClientConnect::CDlgClientConnect(CTalvo* talvo, const CString& host, const CString& database,
                                     const CString& instance, CWnd* parent)
    : CDlgTalvo(IDD_CLIENT_CONNECT, parent), m_talvo(talvo), m_host(host), m_database(database), m_instance(instance) {
  InitModalIndirect(&kDlgclientconnectTemplate, parent);
}

CString CDlgClientConnect::KeyPath() const {
  CString path;
  path.Format("%s\\%s\\%s\\%s", kCemInstancesKey, m_host.GetString(), m_database.GetString(),
              m_instance.GetString());
  return path;
}

void CDlgClientConnect::LoadCredentials() {
  m_userName.Empty();
  m_password.Empty();
  m_remember = 0;
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  if (!OpenBelowProduct(reg, KeyPath())) return;
  if (reg.KeyExisted()) {
    reg.QueryValue("User Name", &m_userName);
    reg.GetValue("Remember Password", &m_remember, 0);
    m_remember = m_remember != 0;
    CString stored;
    if (m_remember && reg.QueryValue("Code", &stored) && !stored.IsEmpty()) {
      CString code = CemOpenCode(stored);
      if (!code.IsEmpty()) m_password = CemFromJava(m_talvo->decryptPassword(CemToJava(code).c_str()));
    }
  }
  reg.CloseKey();
}

void CDlgClientConnect::SaveCredentials() {
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  if (!OpenBelowProduct(reg, KeyPath())) return;
  if (reg.KeyExisted()) {
    CString stored;
    if (m_remember && !m_password.IsEmpty() &&
        !CemSealCode(CemFromJava(m_talvo->encryptPassword(CemToJava(m_password).c_str())), &stored))
      stored.Empty();
    reg.SetValue("User Name", m_userName.GetString());
    reg.SetValue("Remember Password", m_remember ? 1 : 0);
    reg.SetValue("Code", stored.GetString());
  }
  reg.CloseKey();
}

BOOL CDlgClientConnect::OnInitDialog() {
  LoadCredentials();
  return CDlgTalvo::OnInitDialog();  // the values to the controls
}

void CDlgClientConnect::DoDataExchange(CDataExchange* dx) {
  RequireText(dx, IDC_CLIENT_USER, m_userName);
  DDX_Text(dx, IDC_CLIENT_PASSWORD, m_password);
  DDX_Check(dx, IDC_CLIENT_REMEMBER, m_remember);
}

void CDlgClientConnect::OnOK() {
  if (!UpdateData(TRUE)) return;
  SaveCredentials();
  EndDialog(IDOK);
}

bool DeleteDatabaseCredentials(const std::u16string& host, const std::u16string& database) {
  const CString databaseName(AfxUtf8FromUtf16(database));
  CString hostPath, databasePath;
  hostPath.Format("%s\\%s", kCemInstancesKey, AfxUtf8FromUtf16(host).c_str());
  databasePath.Format("%s\\%s", hostPath.GetString(), databaseName.GetString());
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  // Looked at before it is opened: opening would make it.
  if (!OpenBelowProduct(reg, "") || !reg.IsFolderExist(databasePath)) return false;
  reg.CloseKey();
  if (!reg.CreateKey(databasePath)) return false;
  CString name;
  for (DWORD i = 0; reg.EnumKey(i, &name);)
    if (!reg.DeleteFolder(name)) ++i;  // left in place: the next one is at i + 1
  reg.CloseKey();
  if (reg.CreateKey(hostPath)) {
    reg.DeleteFolder(databaseName);
    reg.CloseKey();
  }
  return true;
}
