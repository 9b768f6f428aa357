// The account settings dialog.
#include "manager/dlgaccount.h"

#include <iterator>
#include <memory>

#include "platform/win/ctrls.h"

namespace {

const AfxDlgItem kItems[] = {
    {"STATIC", "&Domain:", IDC_STATIC, 7, 9, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_ACCOUNT_DOMAIN, 80, 7, 120, 12, kCemEdit, 0},
    {"STATIC", "User &Name:", IDC_STATIC, 7, 25, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_ACCOUNT_USER, 80, 23, 120, 12, kCemEdit, 0},
    {"STATIC", "&Password:", IDC_STATIC, 7, 41, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_ACCOUNT_PASSWORD, 80, 39, 120, 12, kCemEdit | ES_PASSWORD, 0},
    {"STATIC", "&Confirm Password:", IDC_STATIC, 7, 57, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_ACCOUNT_CONFIRM, 80, 55, 120, 12, kCemEdit | ES_PASSWORD, 0},
    {"BUTTON", "OK", IDOK, 96, 76, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 150, 76, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kTemplate{"Account settings", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 207, 97, nullptr, 0,
                               kItems, static_cast<int>(std::size(kItems))};

}  // namespace

BEGIN_MESSAGE_MAP(CDlgAccountSetting, CDlgTalvo)
ON_EN_CHANGE(IDC_ACCOUNT_PASSWORD, OnPasswordEdited)
END_MESSAGE_MAP()

CDlgAccountSetting::CDlgAccountSetting(CAccountManager* accounts, int32_t number, bool passwordEditable, CWnd* parent)
    : CDlgTalvo(IDD_ACCOUNT, parent), m_accounts(accounts), m_number(number), m_passwordEditable(passwordEditable) {
  InitModalIndirect(&kTemplate, parent);
}

const char* CDlgAccountSetting::DisplayName(int32_t number) {
  switch (number) {
    case 1: return "Management Account";
    case 2: return "Built in account for VORN Enterprise Service";
    default: return "";
  }
}

BOOL CDlgAccountSetting::OnInitDialog() {
  m_filling = true;
  CDlgTalvo::OnInitDialog();
  SetWindowText(DisplayName(m_number));
  std::unique_ptr<CAccountEntry> entry(m_accounts->getAccount(m_number));
  if (entry) {
    m_domain = CemFromJava(entry->getDomainName());
    m_userName = CemFromJava(entry->getName());
    if (m_passwordEditable) m_password = m_confirm = CemFromJava(entry->getPassword());
  }
  GetDlgItem(IDC_ACCOUNT_PASSWORD)->EnableWindow(m_passwordEditable);
  GetDlgItem(IDC_ACCOUNT_CONFIRM)->EnableWindow(m_passwordEditable);
  UpdateData(FALSE);
  m_filling = false;
  GetDlgItem(IDC_ACCOUNT_PASSWORD)->SetFocus();
  return FALSE;
}

void CDlgAccountSetting::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_ACCOUNT_DOMAIN, m_domain);
  DDX_Text(dx, IDC_ACCOUNT_USER, m_userName);
  DDX_Text(dx, IDC_ACCOUNT_PASSWORD, m_password);
  DDX_Text(dx, IDC_ACCOUNT_CONFIRM, m_confirm);
}

void CDlgAccountSetting::OnPasswordEdited() {
  if (!m_filling) GetDlgItem(IDC_ACCOUNT_CONFIRM)->SetWindowText("");
}

void CDlgAccountSetting::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_passwordEditable && (m_password.IsEmpty() || m_password != m_confirm)) {
    ShowMessageBox(u"Please, enter and confirm password.", u"Warning", MB_ICONEXCLAMATION);
    auto* password = static_cast<CEdit*>(GetDlgItem(IDC_ACCOUNT_PASSWORD));
    password->SetFocus();
    password->SetSel(0, -1);
    return;
  }
  std::unique_ptr<CAccountEntry> entry(m_accounts->lockAccount(m_number));
  if (!entry) {
    CString text;
    text.Format("Cannot lock %s", DisplayName(m_number));
    ShowMessageBox(CemToJava(text).c_str(), u"Warning", MB_ICONEXCLAMATION);
    return;
  }
  bool changed = false;
  try {
    changed = CemFromJava(entry->getDomainName()) != m_domain || CemFromJava(entry->getName()) != m_userName ||
              (m_passwordEditable && CemFromJava(entry->getPassword()) != m_password);
    if (changed) {
      entry->setDomainName(CemToJava(m_domain).c_str());
      entry->setName(CemToJava(m_userName).c_str());
      if (m_passwordEditable) entry->setPassword(CemToJava(m_password).c_str());
    }
  } catch (const CTalvoError&) {
    // The lock goes back unchanged before the error ends the dialog.
    try {
      m_accounts->unlockAccount(m_number, entry.get(), false);
    } catch (const CTalvoError&) {
    }
    throw;
  }
  m_accounts->unlockAccount(m_number, entry.get(), changed);
  EndDialog(changed ? IDOK : IDCANCEL);
}
